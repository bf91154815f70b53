#include "engine/platform/thread_name.h"

#include <pthread.h>

#include <string>

namespace orvex::platform {

void set_current_thread_name(std::string_view name) {
  // Linux limits names to 15 bytes plus the terminator.
  std::string shortened(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortened.c_str());
}

}  // namespace orvex::platform
