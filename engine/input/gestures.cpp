/*
 * Turns raw touch events into at most one gesture per sequence, which runs from the first finger
 * down to the last finger up. Only the first finger's path is measured; further fingers just raise
 * the finger count. A swipe comes out of touch as soon as the threshold is reached, a long press
 * out of poll_long_press while the fingers rest, and what is left is decided at the last lift.
 * Once a gesture is out, fired_ keeps that lift silent.
 */
#include "engine/input/gestures.h"

#include <algorithm>
#include <cmath>

namespace orvex::input {
namespace {

// A tie goes to the horizontal axis, so (5, 5) is Right. Positive dy is Down.
SwipeDir direction_of(float dx, float dy) {
  if (std::fabs(dx) >= std::fabs(dy)) return dx > 0.0f ? SwipeDir::Right : SwipeDir::Left;
  return dy > 0.0f ? SwipeDir::Down : SwipeDir::Up;
}

const char* dir_name(SwipeDir dir) {
  switch (dir) {
    case SwipeDir::Up:
      return "up";
    case SwipeDir::Down:
      return "down";
    case SwipeDir::Left:
      return "left";
    case SwipeDir::Right:
      return "right";
  }
  return "?";
}

}  // namespace

std::string describe(const Gesture& gesture) {
  struct Visitor {
    std::string operator()(const Tap& g) const { return "tap/" + std::to_string(g.fingers); }
    std::string operator()(const LongPress& g) const { return "long-press/" + std::to_string(g.fingers); }
    std::string operator()(const Swipe& g) const {
      return std::string("swipe-") + dir_name(g.dir) + "/" + std::to_string(g.fingers);
    }
  };
  return std::visit(Visitor{}, gesture);
}

// 1000 x 600 gives 36; 300 x 400 gives 18, which is raised to 24. A threshold that is not finite
// falls back to the initial one.
float swipe_threshold_for(float width, float height) {
  const float smaller = std::min(width, height);
  const float threshold = std::max(0.06f * smaller, 24.0f);
  return std::isfinite(threshold) ? threshold : INITIAL_SWIPE_THRESHOLD;
}

std::optional<Gesture> GestureRecognizer::touch(std::uint64_t id, TouchPhase phase, float x, float y,
                                                Instant now) {
  const auto fingers = [this] { return std::max<std::uint8_t>(max_fingers_, 1); };
  switch (phase) {
    case TouchPhase::Started: {
      if (touches_.empty()) {
        first_id_ = id;
        start_ = {x, y};
        start_time_ = now;
        farthest_ = start_;
        farthest_distance_ = 0.0f;
        max_fingers_ = 0;
        fired_ = false;
        active_ = true;
      }
      touches_[id] = {x, y};
      // Capped before narrowing so that the count cannot wrap. The peak is kept, so a two-finger
      // tap whose fingers lift one after the other still reports 2.
      const std::size_t count = std::min<std::size_t>(touches_.size(), 255);
      max_fingers_ = std::max(max_fingers_, static_cast<std::uint8_t>(count));
      return std::nullopt;
    }
    case TouchPhase::Moved: {
      const auto it = touches_.find(id);
      if (it == touches_.end()) return std::nullopt;
      it->second = {x, y};
      if (id != first_id_) return std::nullopt;
      const float dx = x - start_.x;
      const float dy = y - start_.y;
      const float distance = std::hypot(dx, dy);
      if (distance > farthest_distance_) {
        farthest_distance_ = distance;
        farthest_ = {x, y};
      }
      if (!fired_ && distance >= threshold_) {
        fired_ = true;
        return Swipe{fingers(), direction_of(dx, dy)};
      }
      return std::nullopt;
    }
    case TouchPhase::Ended:
    case TouchPhase::Cancelled: {
      // An unknown id is ignored, and nothing is decided until the last finger leaves. Only that
      // finger's phase can cancel the gesture.
      if (touches_.erase(id) == 0 || !touches_.empty()) return std::nullopt;
      active_ = false;
      if (phase == TouchPhase::Cancelled || fired_) return std::nullopt;
      const float dx = farthest_.x - start_.x;
      const float dy = farthest_.y - start_.y;
      // Moved has normally fired by now. This catches a threshold lowered during the gesture, such
      // as a farthest distance of 40 when the threshold drops from 48 to 36.
      if (std::hypot(dx, dy) >= threshold_) return Swipe{fingers(), direction_of(dx, dy)};
      const std::chrono::duration<double> lasted = now - start_time_;
      if (lasted.count() >= LONG_PRESS_SECONDS) return LongPress{fingers()};
      return Tap{fingers()};
    }
  }
  return std::nullopt;
}

std::optional<Gesture> GestureRecognizer::poll_long_press(Instant now) {
  if (!active_ || fired_ || touches_.empty()) return std::nullopt;
  const std::chrono::duration<double> lasted = now - start_time_;
  if (lasted.count() < LONG_PRESS_SECONDS) return std::nullopt;
  // A path this long is left for the lift, which reports it as a swipe.
  if (std::hypot(farthest_.x - start_.x, farthest_.y - start_.y) >= threshold_) return std::nullopt;
  fired_ = true;
  return LongPress{std::max<std::uint8_t>(max_fingers_, 1)};
}

// Fingers still down become unknown ids, so their later moves and lifts do nothing. The start
// point and time can stay, because the next first finger overwrites them.
void GestureRecognizer::reset() {
  touches_.clear();
  active_ = false;
  fired_ = false;
  max_fingers_ = 0;
  farthest_distance_ = 0.0f;
}

}  // namespace orvex::input
