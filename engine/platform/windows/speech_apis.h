#pragma once
// Windows' side of the speech layer: NVDA's controller client, JAWS's
// automation object, UI Automation notifications and SAPI 5, behind the
// speech layer's interfaces.

#include <memory>

#include "engine/speech/backends/windows_provider.h"

namespace orvex::platform {

// Call on the speech thread: it initialises COM there (multithreaded) for as
// long as the result lives. Nothing when COM cannot be used at all.
std::unique_ptr<speech::WindowsSpeechApis> make_windows_speech_apis();

}  // namespace orvex::platform
