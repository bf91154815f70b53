#pragma once
// Names the calling thread for debuggers and system tools ("speech",
// "audio-paced"). Best effort: failures are ignored. Any thread.

#include <string_view>

namespace orvex::platform {

void set_current_thread_name(std::string_view name);

}  // namespace orvex::platform
