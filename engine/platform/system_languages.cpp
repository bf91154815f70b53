/*
 * On Windows, turns the system's preferred UI languages into UTF-8 names, keeping their order;
 * elsewhere it compiles to nothing.
 */
#include "engine/platform/system_languages.h"

#ifdef _WIN32
#include <windows.h>

namespace orvex::platform {

std::vector<std::string> preferred_ui_languages() {
  ULONG count = 0;
  ULONG size = 0;
  // Without a buffer the call only reports the size needed, in wide characters including the
  // nulls.
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
  std::wstring buffer(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) return {};
  // The answer is a list of names, each ended by a null, the list by another.
  std::vector<std::string> out;
  std::size_t start = 0;
  // With "pt-BR", null, "en-US", null, null, the names start at 0 and 6; the null at 12 ends the
  // loop.
  while (start < buffer.size() && buffer[start] != L'\0') {
    std::size_t end = buffer.find(L'\0', start);
    if (end == std::wstring::npos) end = buffer.size();
    const int wide_length = static_cast<int>(end - start);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, buffer.data() + start, wide_length, nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      std::string name(static_cast<std::size_t>(bytes), '\0');
      WideCharToMultiByte(CP_UTF8, 0, buffer.data() + start, wide_length, name.data(), bytes, nullptr,
                          nullptr);
      out.push_back(std::move(name));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace orvex::platform
#endif
