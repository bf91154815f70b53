/*
 * Decides when frame steps are due from two instants: last_ anchors the cadence, and prev_, the
 * time of the latest step, gives the measured length.
 */
#include "engine/app/frame_pacer.h"

#include <cmath>

namespace orvex::app {

FramePacer::FramePacer(std::uint32_t fps) {
  double seconds = fps == 0 ? 1.0 / 60.0 : 1.0 / static_cast<double>(fps);
  interval_ = Duration(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

void FramePacer::start(Instant now) {
  if (!last_) {
    last_ = now;
    prev_ = now;
  }
}

std::optional<FramePacer::Duration> FramePacer::poll(Instant now) {
  // Before start, the deadline moves along with now, so no step comes due.
  Instant deadline = last_.value_or(now) + interval_;
  if (now < deadline) return std::nullopt;
  Instant reference = prev_ ? *prev_ : last_.value_or(now);
  Duration measured = now > reference ? now - reference : Duration::zero();
  prev_ = now;
  Duration late = now - deadline;
  // With a 10 ms interval and a deadline at 20, a poll at 23 keeps 20 and the next is due at 30; a
  // poll at 35 restarts from 35.
  last_ = late > interval_ ? now : deadline;
  return measured;
}

FramePacer::Instant FramePacer::next_wake(Instant now) const { return last_.value_or(now) + interval_; }

float duration_to_seconds(FramePacer::Duration d) {
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  auto nanos = (d - whole).count();
  return static_cast<float>(whole.count()) + static_cast<float>(nanos) / 1e9f;
}

}  // namespace orvex::app
