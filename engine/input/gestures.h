#pragma once
// Touch gestures: taps, long presses and swipes with one or more fingers,
// recognised from raw touch events and the window size.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace orvex::input {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };
enum class SwipeDir : std::uint8_t { Up, Down, Left, Right };

struct Tap {
  std::uint8_t fingers = 1;
  bool operator==(const Tap&) const = default;
};
struct LongPress {
  std::uint8_t fingers = 1;
  bool operator==(const LongPress&) const = default;
};
struct Swipe {
  std::uint8_t fingers = 1;
  SwipeDir dir = SwipeDir::Up;
  bool operator==(const Swipe&) const = default;
};
using Gesture = std::variant<Tap, LongPress, Swipe>;

// "tap/1", "swipe-left/2", ... for log lines and test names.
std::string describe(const Gesture& gesture);

inline constexpr double LONG_PRESS_SECONDS = 0.5;
inline constexpr float INITIAL_SWIPE_THRESHOLD = 48.0f;

// Swipe distance for a window: the larger of 6 % of the smaller side and 24 px.
float swipe_threshold_for(float width, float height);

class GestureRecognizer {
 public:
  // Feeds one touch event; returns the gesture it completes, if any.
  std::optional<Gesture> touch(std::uint64_t id, TouchPhase phase, float x, float y, Instant now);
  // A long press while the finger is still down; called once per frame.
  std::optional<Gesture> poll_long_press(Instant now);
  void set_threshold(float pixels) { threshold_ = pixels; }
  float threshold() const { return threshold_; }
  // Forgets the gesture in progress (focus loss).
  void reset();
  bool in_progress() const { return !touches_.empty(); }

 private:
  struct Point {
    float x = 0.0f;
    float y = 0.0f;
  };
  std::unordered_map<std::uint64_t, Point> touches_;
  std::uint64_t first_id_ = 0;
  Point start_{};
  Instant start_time_{};
  Point farthest_{};
  float farthest_distance_ = 0.0f;
  std::uint8_t max_fingers_ = 0;
  bool fired_ = false;
  bool active_ = false;
  float threshold_ = INITIAL_SWIPE_THRESHOLD;
};

}  // namespace orvex::input
