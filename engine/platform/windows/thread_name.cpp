#include "engine/platform/thread_name.h"

#include <windows.h>

#include "engine/platform/windows/utf16.h"

namespace orvex::platform {

void set_current_thread_name(std::string_view name) {
  // SetThreadDescription exists from Windows 10 1607; found at run time so
  // the game still starts on older systems and on Wine versions without it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<SetDescription>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
                  : nullptr;
  }();
  if (set_description) set_description(GetCurrentThread(), windows::widen(name).c_str());
}

}  // namespace orvex::platform
