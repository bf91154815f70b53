#pragma once
// UTF-8 <-> UTF-16 for the wide Windows calls. Invalid input is replaced
// (U+FFFD), never dropped silently.

#include <string>
#include <string_view>

namespace orvex::platform::windows {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace orvex::platform::windows
