/*
 * Looks up an environment variable as UTF-16, telling an unset variable from an empty one.
 */
#include "engine/platform/environment.h"

#include <windows.h>

#include "engine/platform/windows/utf16.h"

namespace orvex::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring key = windows::widen(name);
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // This size includes the terminator, the next one does not: "abc" gives 4, then 3.
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(key.c_str(), value.data(), size);
  value.resize(size);
  return windows::narrow(value);
}

}  // namespace orvex::platform
