#pragma once
// The per-frame input record. Window events (keys, text, touch, focus, size)
// arrive through the entry points as they happen; begin_frame turns them and
// the gamepads into this frame's navigation flags; screens read the queries;
// end_frame forgets this frame's presses, releases and text.
//
// Main thread only. The instants of key presses come from an injectable
// clock (the monotonic clock by default) so that tests control press leads.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/input/gamepad.h"
#include "engine/input/gestures.h"
#include "engine/input/keys.h"
#include "engine/input/recorded_event.h"

namespace orvex::input {

enum class Action : std::uint8_t { Up, Down, Left, Right, Back, Confirm };
inline constexpr std::size_t kActionCount = 6;

// A gamepad button slot of the merged state (0..23).
struct PadSlot {
  std::uint8_t slot = 0;
  bool operator==(const PadSlot&) const = default;
};
// A binding is a key code or a gamepad button slot.
using Binding = std::variant<Key, PadSlot>;

struct GestureBinding {
  Gesture gesture;
  Key key{};
};

// The default tables built when the input system starts.
std::array<std::vector<Binding>, kActionCount> default_action_bindings();
std::vector<GestureBinding> default_gesture_bindings();

class InputState {
 public:
  using ClockFn = std::function<Instant()>;

  InputState();
  InputState(InputState&&) noexcept;
  InputState& operator=(InputState&&) noexcept;
  InputState(const InputState&) = delete;
  InputState& operator=(const InputState&) = delete;
  ~InputState();

  // --- Entry points for the main loop -------------------------------------

  void key_down(Key key, bool repeat);
  void key_up(Key key);
  // Text typed with a key press (also on auto-repeat), UTF-8.
  void text_input(std::string_view text);
  // x and y in window pixels.
  void touch(std::uint64_t id, TouchPhase phase, float x, float y);
  void focus_changed(bool focused);
  void window_resized(float width, float height);
  void begin_frame();
  void end_frame();

  // --- Queries for screens (this frame) -----------------------------------

  bool key_held(Key key) const { return held_.test(key_code(key)); }
  bool key_pressed(Key key) const { return pressed_.test(key_code(key)); }
  bool key_released(Key key) const { return released_.test(key_code(key)); }
  bool key_repeated(Key key) const { return repeated_.test(key_code(key)); }
  bool key_pressed_or_repeated(Key key) const { return key_pressed(key) || key_repeated(key); }
  // Whether any key at all is in the pressed set.
  bool any_key_pressed() const { return pressed_.any(); }
  // Seconds between the key's press and the frame start (0 when the press
  // came after the frame start); nothing when it was not pressed this frame.
  std::optional<double> press_lead(Key key) const;
  bool shift_held() const { return key_held(Key::ShiftLeft) || key_held(Key::ShiftRight); }
  const std::string& typed_text() const { return typed_text_; }

  bool up() const { return up_; }
  bool down() const { return down_; }
  bool left() const { return left_; }
  bool right() const { return right_; }
  bool back() const { return back_; }
  bool confirm() const { return confirm_; }
  bool enter_key() const { return enter_key_; }
  bool space_key() const { return space_key_; }
  bool home_key() const { return home_key_; }
  bool end_key() const { return end_key_; }
  bool digit_key() const { return digit_key_; }
  // Digit1..Digit9 give 0..8, Digit0 gives 9.
  std::uint8_t digit_index() const { return digit_index_; }
  bool focused() const { return focused_; }

  // Merged gamepad state of this frame.
  const MergedGamepad& gamepad() const { return pad_; }
  bool pad_pressed(std::uint8_t slot) const { return slot < kPadButtonSlots && pad_pressed_.test(slot); }
  bool pad_released(std::uint8_t slot) const { return slot < kPadButtonSlots && pad_released_.test(slot); }

  // --- Operations for screens ---------------------------------------------

  // Forgets this frame's presses, repeats, text, pad edges and navigation
  // flags, so a screen shown in the same frame does not act on them again.
  void consume_frame_input();
  // Blanks navigation flags and typed text for the next `frames` frames.
  void suppress_navigation(std::uint8_t frames) { suppress_ = frames; }
  std::uint8_t suppress_counter() const { return suppress_; }

  // --- Set-up ---------------------------------------------------------------

  // The gamepad service; without one the pad step of begin_frame is skipped.
  void set_gamepad_service(std::unique_ptr<GamepadService> service);
  bool has_gamepad_service() const { return pad_service_ != nullptr; }
  // Replaces the clock used for press instants and frame starts.
  void set_clock(ClockFn clock);
  Instant now() const { return clock_(); }

  const std::vector<Binding>& bindings(Action action) const {
    return bindings_[static_cast<std::size_t>(action)];
  }
  void set_bindings(Action action, std::vector<Binding> bindings) {
    bindings_[static_cast<std::size_t>(action)] = std::move(bindings);
  }
  const std::vector<GestureBinding>& gesture_bindings() const { return gesture_bindings_; }
  void set_gesture_bindings(std::vector<GestureBinding> table) { gesture_bindings_ = std::move(table); }
  float swipe_threshold() const { return gestures_.threshold(); }

  // --- Event capture for input recording ----------------------------------

  // While on, every key_down, key_up and text_input is appended to the
  // capture list before it is applied.
  void set_capture(bool on) { capture_ = on; }
  bool capturing() const { return capture_; }
  // Moves the events captured since the last call out of the input state.
  // The main loop calls it right before begin_frame. It first does the part
  // of begin_frame that makes key events (releasing last frame's gesture keys,
  // a long press that has come due), so that those events are recorded in the
  // frame they act in and a replay reproduces them there.
  std::vector<RecordedEvent> take_captured();

 private:
  using KeySet = std::bitset<256>;

  void apply_gesture(const Gesture& gesture);
  void start_of_frame_keys(Instant now);
  bool action_active(Action action) const;
  bool freshly_pressed(Action action) const;
  void clear_frame_flags();
  void read_gamepads();

  ClockFn clock_;
  KeySet held_;
  KeySet pressed_;
  KeySet repeated_;
  KeySet released_;
  std::array<std::optional<Instant>, 256> press_time_{};
  Instant frame_start_{};
  std::string typed_text_;
  std::vector<Key> synthetic_;
  std::vector<Key> synthetic_pending_;

  std::array<bool, kActionCount> nav_held_{};
  bool up_ = false, down_ = false, left_ = false, right_ = false, back_ = false, confirm_ = false;
  bool enter_key_ = false, space_key_ = false, home_key_ = false, end_key_ = false;
  bool digit_key_ = false;
  std::uint8_t digit_index_ = 0;
  bool focused_ = true;
  std::uint8_t suppress_ = 0;

  std::array<std::vector<Binding>, kActionCount> bindings_;
  std::vector<GestureBinding> gesture_bindings_;
  GestureRecognizer gestures_;

  std::unique_ptr<GamepadService> pad_service_;
  std::vector<PadReading> pad_readings_;
  MergedGamepad pad_{};
  std::bitset<kPadButtonSlots> pad_prev_down_;
  std::bitset<kPadButtonSlots> pad_pressed_;
  std::bitset<kPadButtonSlots> pad_released_;

  bool capture_ = false;
  std::vector<RecordedEvent> captured_;
};

}  // namespace orvex::input
