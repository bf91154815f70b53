#pragma once
// The program's random generator, the one the game and the mixer's jitter
// draw from. Seeded once at start-up (from the recording seed when input is
// recorded, so a replay draws the same numbers). Main thread only.

#include <cstdint>
#include <random>

namespace orvex::random {

using Generator = std::mt19937_64;

Generator& generator();
void seed(std::uint64_t value);
// A seed from the clock, for runs that are not recorded.
std::uint64_t clock_seed();

// A uniform integer in [lo, hi] and a uniform float in [lo, hi).
std::int64_t uniform_int(std::int64_t lo, std::int64_t hi);
double uniform_real(double lo, double hi);

}  // namespace orvex::random
