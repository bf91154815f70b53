#pragma once
// Setting and clearing environment variables from tests on every OS.
// Header-only: test programs that do not link the test kit use it too.

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvex::testkit {

inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
  // _putenv_s removes a variable given an empty value; the OS call keeps it
  // set and empty (the engine reads the OS's copy).
  if (*value == '\0') {
    SetEnvironmentVariableA(name, "");
  } else {
    _putenv_s(name, value);
  }
#else
  ::setenv(name, value, 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
  SetEnvironmentVariableA(name, nullptr);
#else
  ::unsetenv(name);
#endif
}

}  // namespace orvex::testkit
