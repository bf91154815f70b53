#include "engine/platform/console.h"

#include <windows.h>

#include <cstdio>

namespace orvex::platform {

void attach_parent_console() {
  // Started with standard error redirected (a file, a pipe, a test runner):
  // that handle already works.
  HANDLE current = GetStdHandle(STD_ERROR_HANDLE);
  if (current != nullptr && current != INVALID_HANDLE_VALUE && GetFileType(current) != FILE_TYPE_UNKNOWN)
    return;
  // A windowed program started from Explorer has no console to attach to.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (std::freopen("CONOUT$", "w", stderr) == nullptr) return;
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  // The colour sink of the logger writes to this handle, not to stderr.
  if (console != INVALID_HANDLE_VALUE) SetStdHandle(STD_ERROR_HANDLE, console);
}

}  // namespace orvex::platform
