#include "engine/platform/thread_name.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace orvex::platform {

void set_current_thread_name(std::string_view name) {
#ifdef _WIN32
  std::wstring wide(name.begin(), name.end());
  SetThreadDescription(GetCurrentThread(), wide.c_str());
#else
  // Linux limits names to 15 bytes plus the terminator.
  std::string shortened(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortened.c_str());
#endif
}

}  // namespace orvex::platform
