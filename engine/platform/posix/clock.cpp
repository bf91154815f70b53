/*
 * Combines the real-time clock's seconds and nanoseconds into one 64-bit nanosecond count.
 */
#include "engine/platform/clock.h"

#include <time.h>

namespace orvex::platform {

std::int64_t wall_clock_nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace orvex::platform
