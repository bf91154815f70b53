#pragma once
// The process environment. Values are UTF-8 on every OS (Windows keeps the
// environment in UTF-16; the narrow getenv there loses characters outside
// the ANSI code page, such as a data folder named in Japanese). Any thread,
// as long as nothing changes the environment meanwhile.

#include <optional>
#include <string>
#include <string_view>

namespace orvex::platform {

// The variable's value; nothing when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace orvex::platform
