/*
 * Draws random numbers from one generator shared by the whole process, seeded from the clock on
 * first use; reseeding it affects every later draw.
 */
#include "engine/app/random.h"

#include <chrono>

namespace orvex::random {

Generator& generator() {
  static Generator g(clock_seed());
  return g;
}

void seed(std::uint64_t value) { generator().seed(value); }

std::uint64_t clock_seed() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
  return ns < 0 ? kMix : (static_cast<std::uint64_t>(ns) ^ kMix);
}

std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) {
  // Both bounds can be drawn. A reversed range would break the distribution's precondition, so it
  // yields lo without a draw.
  if (hi < lo) return lo;
  return std::uniform_int_distribution<std::int64_t>(lo, hi)(generator());
}

double uniform_real(double lo, double hi) {
  // Written as a negation so that a NaN bound also returns lo.
  if (!(hi > lo)) return lo;
  return std::uniform_real_distribution<double>(lo, hi)(generator());
}

}  // namespace orvex::random
