/*
 * Draws all numbers from one shared generator, seeded from the clock on first use until seed()
 * restarts its sequence.
 */
#include "engine/core/random.h"

#include "engine/platform/clock.h"

namespace orvex::random {

Generator& generator() {
  static Generator g(clock_seed());
  return g;
}

void seed(std::uint64_t value) { generator().seed(value); }

std::uint64_t clock_seed() {
  const std::int64_t ns = platform::wall_clock_nanoseconds();
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
  return ns < 0 ? kMix : (static_cast<std::uint64_t>(ns) ^ kMix);
}

std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) {
  if (hi < lo) return lo;
  return std::uniform_int_distribution<std::int64_t>(lo, hi)(generator());
}

double uniform_real(double lo, double hi) {
  // The negated test also returns lo when either bound is NaN, which the distribution must not be
  // given.
  if (!(hi > lo)) return lo;
  return std::uniform_real_distribution<double>(lo, hi)(generator());
}

}  // namespace orvex::random
