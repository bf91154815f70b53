#pragma once
// Fixed-rate frame pacing for an event-driven loop. A plain class: the loop
// hands it the current instant and it says whether a frame step is due, how
// long that step was, and when to wake next.

#include <chrono>
#include <cstdint>
#include <optional>

namespace orvex::app {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  using Instant = Clock::time_point;
  using Duration = std::chrono::nanoseconds;

  explicit FramePacer(std::uint32_t fps);

  // The window exists: start the cadence from now (if not started yet).
  void start(Instant now);

  // A frame step is due at now: returns its measured length and advances the
  // cadence. A loop more than one interval late restarts its cadence from
  // now instead of catching up.
  std::optional<Duration> poll(Instant now);

  // When the loop should wake for the next step.
  Instant next_wake(Instant now) const;

  Duration interval() const { return interval_; }
  std::optional<Instant> last() const { return last_; }
  std::optional<Instant> prev() const { return prev_; }

 private:
  Duration interval_;
  std::optional<Instant> last_;
  std::optional<Instant> prev_;
};

// Seconds as a 32-bit float: whole seconds plus nanoseconds / 1e9.
float duration_to_seconds(FramePacer::Duration d);

}  // namespace orvex::app
