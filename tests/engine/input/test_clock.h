#pragma once
// A hand-driven clock for input tests, so press leads and long presses do not
// depend on how fast the test runs.

#include <chrono>

#include "engine/input/input_state.h"

namespace orvex::input::testing {

struct ManualClock {
  Instant now{};
  void advance(double seconds) {
    now += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  void attach(InputState& input) {
    input.set_clock([this] { return now; });
  }
};

}  // namespace orvex::input::testing
