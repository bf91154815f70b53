#pragma once
// Setting and clearing environment variables from tests on every OS.
// Header-only: test programs that do not link the test kit use it too.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvex::testkit {

#ifdef _WIN32
// Values are UTF-8, as the engine reads them: they are set through the wide
// API so that no code page stands between the test and the engine.
inline std::wstring widen_utf8(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
  wide.resize(wide.size() - 1);
  return wide;
}
#endif

inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
  const std::wstring key = widen_utf8(name);
  // _wputenv_s removes a variable given an empty value; the OS call keeps it
  // set and empty (the engine reads the OS's copy).
  if (*value == '\0') {
    SetEnvironmentVariableW(key.c_str(), L"");
  } else {
    _wputenv_s(key.c_str(), widen_utf8(value).c_str());
  }
#else
  ::setenv(name, value, 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
  const std::wstring key = widen_utf8(name);
  _wputenv_s(key.c_str(), L"");
  SetEnvironmentVariableW(key.c_str(), nullptr);
#else
  ::unsetenv(name);
#endif
}

// Whether this process can make symbolic links in `folder`: Windows lets
// only privileged or developer-mode users make them, Wine not at all.
inline bool can_make_symlinks(const std::filesystem::path& folder) {
  const auto link = folder / ".orvex-link-probe";
  std::error_code ec;
  std::filesystem::create_symlink(folder / ".orvex-link-target", link, ec);
  if (ec) return false;
  std::filesystem::remove(link, ec);
  return true;
}

}  // namespace orvex::testkit
