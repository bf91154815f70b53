#pragma once
// The user's preferred interface languages as the operating system reports
// them, most preferred first ("pt-BR", "en-US"). Only Windows has this call;
// elsewhere the message catalogue reads the locale environment itself.

#include <string>
#include <vector>

namespace orvex::platform {

#ifdef _WIN32
std::vector<std::string> preferred_ui_languages();
#endif

}  // namespace orvex::platform
