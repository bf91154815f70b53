#include "engine/platform/clock.h"

#include <windows.h>

namespace orvex::platform {

std::int64_t wall_clock_nanoseconds() {
  // 100 ns ticks since 1601-01-01; the plain system time call moves in
  // steps of the timer interrupt (about 16 ms).
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  constexpr std::int64_t kTicksTo1970 = 116'444'736'000'000'000;
  return (ticks - kTicksTo1970) * 100;
}

}  // namespace orvex::platform
