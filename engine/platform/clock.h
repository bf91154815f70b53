#pragma once
// The wall clock at the finest resolution the OS offers (the random seed of
// a run is taken from it, so two runs started in the same millisecond still
// differ). Any thread.

#include <cstdint>

namespace orvex::platform {

// Nanoseconds since 1970-01-01 UTC.
std::int64_t wall_clock_nanoseconds();

}  // namespace orvex::platform
