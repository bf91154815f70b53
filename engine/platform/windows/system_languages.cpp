#include "engine/platform/system_languages.h"

#include <windows.h>

#include "engine/platform/windows/utf16.h"

namespace orvex::platform {

std::vector<std::string> system_languages() {
  ULONG count = 0;
  ULONG size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
  std::wstring buffer(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) return {};
  // The answer is a list of names, each ended by a null, the list by another.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < buffer.size() && buffer[start] != L'\0') {
    std::size_t end = buffer.find(L'\0', start);
    if (end == std::wstring::npos) end = buffer.size();
    std::string name = windows::narrow(std::wstring_view(buffer).substr(start, end - start));
    if (!name.empty()) out.push_back(std::move(name));
    start = end + 1;
  }
  return out;
}

}  // namespace orvex::platform
