/*
 * Stores key state as bit sets indexed by key code and reduces keys, pad buttons and sticks to one
 * set of flags per frame. Events change the sets at once, while the flags change in begin_frame
 * and are blanked by focus loss or consume_frame_input. Gestures are played as key presses through
 * key_down, so bindings and capture treat them like real keys. Such a key waits in synthetic_
 * until end_frame moves it to synthetic_pending_, and the next frame start releases it.
 */
#include "engine/input/input_state.h"

#include <chrono>
#include <cmath>

#include "engine/core/log.h"

namespace orvex::input {
namespace {

// Stick slots read by the direction actions.
constexpr std::size_t kStickHorizontal = 0;
constexpr std::size_t kStickVertical = 1;
// How much one axis must dominate the other before it counts as a direction.
constexpr float kDirectionMargin = 0.125f;

// The position in this table becomes digit_index_, so the order matters.
constexpr std::array<Key, 10> kDigitKeys = {Key::Digit1, Key::Digit2, Key::Digit3, Key::Digit4, Key::Digit5,
                                            Key::Digit6, Key::Digit7, Key::Digit8, Key::Digit9, Key::Digit0};

std::size_t index_of(Action action) { return static_cast<std::size_t>(action); }

// Appends the characters of UTF-8 text that are not control characters
// (below U+0020 and U+007F to U+009F). Malformed bytes are dropped so that
// the typed text stays valid UTF-8.
void append_printable(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text drops everything from its lead byte on; nothing is
    // carried over to the next call.
    if (i + length > text.size()) break;
    bool valid = true;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0xE9.
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (valid && ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                  (length == 4 && (code < 0x10000 || code > 0x10FFFF)))) {
      valid = false;
    }
    if (!valid) {
      // Skips one byte only, so a good character after a broken lead survives: C3 41 still yields
      // "A".
      ++i;
      continue;
    }
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    if (!control) out.append(text.substr(i, length));
    i += length;
  }
}

}  // namespace

// The slot numbers are PadButton values: 12 to 15 are PadUp to PadRight, 0 is South and 1 is East.
std::array<std::vector<Binding>, kActionCount> default_action_bindings() {
  std::array<std::vector<Binding>, kActionCount> table;
  table[index_of(Action::Up)] = {Key::ArrowUp, Key::KeyW, Key::Numpad8, PadSlot{12}};
  table[index_of(Action::Down)] = {Key::ArrowDown, Key::KeyS, Key::Numpad5, PadSlot{13}};
  table[index_of(Action::Left)] = {Key::ArrowLeft, Key::KeyA, Key::Numpad4, PadSlot{14}};
  table[index_of(Action::Right)] = {Key::ArrowRight, Key::KeyD, Key::Numpad6, PadSlot{15}};
  table[index_of(Action::Back)] = {Key::Escape, Key::Backspace, PadSlot{1}};
  table[index_of(Action::Confirm)] = {Key::Enter, Key::NumpadEnter, Key::Space, PadSlot{0}};
  return table;
}

std::vector<GestureBinding> default_gesture_bindings() {
  return {
      {Tap{1}, Key::Enter},
      {LongPress{1}, Key::Space},
      {Swipe{1, SwipeDir::Up}, Key::ArrowUp},
      {Swipe{1, SwipeDir::Down}, Key::ArrowDown},
      {Swipe{1, SwipeDir::Left}, Key::ArrowLeft},
      {Swipe{1, SwipeDir::Right}, Key::ArrowRight},
      {Tap{2}, Key::Escape},
      {LongPress{2}, Key::Tab},
      {Swipe{2, SwipeDir::Left}, Key::Backspace},
      {Swipe{2, SwipeDir::Right}, Key::Tab},
      {Swipe{2, SwipeDir::Up}, Key::Home},
      {Swipe{2, SwipeDir::Down}, Key::End},
      {Tap{3}, Key::F1},
      {Swipe{3, SwipeDir::Up}, Key::PageUp},
      {Swipe{3, SwipeDir::Down}, Key::PageDown},
  };
}

InputState::InputState()
    : clock_([] { return Clock::now(); }),
      bindings_(default_action_bindings()),
      gesture_bindings_(default_gesture_bindings()) {}

InputState::InputState(InputState&&) noexcept = default;
InputState& InputState::operator=(InputState&&) noexcept = default;
InputState::~InputState() = default;

void InputState::set_clock(ClockFn clock) {
  // Calling an empty std::function throws, so an empty clock is replaced by the monotonic one.
  clock_ = clock ? std::move(clock) : ClockFn([] { return Clock::now(); });
}

void InputState::set_gamepad_service(std::unique_ptr<GamepadService> service) {
  pad_service_ = std::move(service);
}

void InputState::key_down(Key key, bool repeat) {
  // Recorded before the checks below, so a replay passes through the same filtering.
  if (capture_) captured_.emplace_back(RecordedDown{key, repeat});
  const std::uint8_t code = key_code(key);
  if (repeat) {
    // An auto-repeat only counts for a key we saw go down.
    if (held_.test(code)) repeated_.set(code);
    return;
  }
  // A second down without an up in between is no new press and must not overwrite the first press
  // time.
  if (held_.test(code)) return;
  const Instant at = clock_();
  held_.set(code);
  pressed_.set(code);
  press_time_[code] = at;
  ORVEX_DEBUG(log::kInput, "input: key {} down at {:.6f}", key_name(key),
              std::chrono::duration<double>(at.time_since_epoch()).count());
}

void InputState::key_up(Key key) {
  if (capture_) captured_.emplace_back(RecordedUp{key});
  const std::uint8_t code = key_code(key);
  // Ignores keys not known to be down, such as those dropped by a focus loss. The pressed bit
  // stays set, so a tap within one frame shows as both pressed and released.
  if (!held_.test(code)) return;
  held_.reset(code);
  released_.set(code);
}

void InputState::text_input(std::string_view text) {
  if (capture_) captured_.emplace_back(RecordedText{std::string(text)});
  append_printable(typed_text_, text);
}

void InputState::touch(std::uint64_t id, TouchPhase phase, float x, float y) {
  if (const auto gesture = gestures_.touch(id, phase, x, y, clock_())) apply_gesture(*gesture);
}

// The first row that matches decides, even when its key turns out to be held already.
void InputState::apply_gesture(const Gesture& gesture) {
  for (const GestureBinding& binding : gesture_bindings_) {
    if (binding.gesture != gesture) continue;
    // A key that is already down must not enter synthetic_, or the automatic release would lift it
    // while the user still holds it.
    if (key_held(binding.key)) return;
    ORVEX_DEBUG(log::kInput, "input: gesture {} -> {}", describe(gesture), key_name(binding.key));
    key_down(binding.key, false);
    synthetic_.push_back(binding.key);
    return;
  }
}

// Losing focus forgets all held keys, since their releases may go to another window.
// pad_prev_down_ is kept, so a pad button that stays down does not count as newly pressed
// afterwards. Gaining focus only sets the flag.
void InputState::focus_changed(bool focused) {
  focused_ = focused;
  if (focused) return;
  held_.reset();
  pressed_.reset();
  repeated_.reset();
  released_.reset();
  press_time_.fill(std::nullopt);
  typed_text_.clear();
  synthetic_.clear();
  synthetic_pending_.clear();
  gestures_.reset();
  pad_pressed_.reset();
  pad_released_.reset();
  nav_held_.fill(false);
  clear_frame_flags();
}

// The new threshold also applies to a gesture already in progress.
void InputState::window_resized(float width, float height) {
  gestures_.set_threshold(swipe_threshold_for(width, height));
}

bool InputState::action_active(Action action) const {
  for (const Binding& binding : bindings_[index_of(action)]) {
    if (const Key* key = std::get_if<Key>(&binding)) {
      // A key pressed and released again before this frame started still
      // counts: a quick tap must not be lost.
      if (key_held(*key) || key_pressed(*key)) return true;
    } else {
      const std::uint8_t slot = std::get<PadSlot>(binding).slot;
      // A binding can carry any slot up to 255, so the range is checked before indexing.
      if (slot < kPadButtonSlots && pad_.down[slot]) return true;
    }
  }
  return false;
}

// Unlike action_active this ignores keys and buttons that are merely held, which lets begin_frame
// notice a new press during an active action.
bool InputState::freshly_pressed(Action action) const {
  for (const Binding& binding : bindings_[index_of(action)]) {
    if (const Key* key = std::get_if<Key>(&binding)) {
      if (key_pressed(*key)) return true;
    } else {
      const std::uint8_t slot = std::get<PadSlot>(binding).slot;
      if (pad_pressed(slot)) return true;
    }
  }
  return false;
}

void InputState::read_gamepads() {
  pad_service_->read_pads(pad_readings_);
  pad_ = merge_pads(pad_readings_);
  std::bitset<kPadButtonSlots> down;
  for (std::size_t slot = 0; slot < kPadButtonSlots; ++slot) down[slot] = pad_.down[slot];
  // Edges come from comparing with the previous reading: slot 0 down before and slot 1 down now
  // gives slot 1 pressed and slot 0 released. The previous state must be replaced last.
  pad_pressed_ = down & ~pad_prev_down_;
  pad_released_ = ~down & pad_prev_down_;
  pad_prev_down_ = down;
}

// Releases come first because apply_gesture skips held keys; a long press could otherwise not
// press a key that a gesture pressed last frame. The pending list is emptied as it is read, so
// when begin_frame follows take_captured it does not release those keys twice.
void InputState::start_of_frame_keys(Instant now) {
  // Keys pressed by gestures stay down for exactly one frame.
  for (const Key key : std::exchange(synthetic_pending_, {})) key_up(key);
  if (const auto gesture = gestures_.poll_long_press(now)) apply_gesture(*gesture);
}

std::vector<RecordedEvent> InputState::take_captured() {
  start_of_frame_keys(clock_());
  return std::exchange(captured_, {});
}

void InputState::begin_frame() {
  frame_start_ = clock_();

  start_of_frame_keys(frame_start_);

  if (pad_service_) read_gamepads();

  // Keys and buttons override the stick with a full deflection. Down wins over Up, and Right over
  // Left, when both are active.
  const float vertical = action_active(Action::Down) ? 1.0f
                         : action_active(Action::Up) ? -1.0f
                                                     : pad_.sticks[kStickVertical];
  const float horizontal = action_active(Action::Right)  ? 1.0f
                           : action_active(Action::Left) ? -1.0f
                                                         : pad_.sticks[kStickHorizontal];
  std::array<bool, kActionCount> active{};
  // At most one direction is active per frame. A stick at (0.75, 0.5) gives Right, but (0.6, 0.5)
  // differs by less than the margin and gives none, as do Right and Down held together.
  if (std::fabs(horizontal) - std::fabs(vertical) >= kDirectionMargin) {
    active[index_of(horizontal >= 0.0f ? Action::Right : Action::Left)] = true;
  } else if (std::fabs(vertical) - std::fabs(horizontal) >= kDirectionMargin) {
    active[index_of(vertical >= 0.0f ? Action::Down : Action::Up)] = true;
  }
  active[index_of(Action::Back)] = action_active(Action::Back);
  active[index_of(Action::Confirm)] = action_active(Action::Confirm);
  // A fresh press of a bound key starts the action again even when the
  // action was already active (released and pressed within one frame).
  const auto edge = [&](Action action) {
    return active[index_of(action)] && (!nav_held_[index_of(action)] || freshly_pressed(action));
  };
  up_ = edge(Action::Up);
  down_ = edge(Action::Down);
  left_ = edge(Action::Left);
  right_ = edge(Action::Right);
  back_ = edge(Action::Back);
  confirm_ = edge(Action::Confirm);
  // Must come after the edge calls, which compare against the previous frame. It stores the active
  // state, not the edges, so a held key fires once.
  nav_held_ = active;

  enter_key_ = key_pressed(Key::Enter) || key_pressed(Key::NumpadEnter);
  space_key_ = key_pressed(Key::Space);
  home_key_ = key_pressed(Key::Home);
  end_key_ = key_pressed(Key::End);
  digit_key_ = false;
  digit_index_ = 0;
  // With several digits pressed in one frame the last in the table wins: Digit1 and Digit0
  // together give index 9.
  for (std::size_t i = 0; i < kDigitKeys.size(); ++i) {
    if (key_pressed(kDigitKeys[i])) {
      digit_key_ = true;
      digit_index_ = static_cast<std::uint8_t>(i);
    }
  }

  // Runs after nav_held_ is updated, so an action held through the blanked frames does not fire
  // when they end. A count of 2 blanks this frame and the next. The key sets stay, so key_pressed
  // still answers.
  if (suppress_ > 0) {
    --suppress_;
    typed_text_.clear();
    pad_pressed_.reset();
    const std::uint8_t index = digit_index_;
    clear_frame_flags();
    digit_index_ = index;
  }
}

void InputState::end_frame() {
  // Gesture keys are handed on here rather than released, so that they stay held for the whole
  // frame in which they act.
  synthetic_pending_.insert(synthetic_pending_.end(), synthetic_.begin(), synthetic_.end());
  synthetic_.clear();
  // pressed_ tells which press times to forget, so this loop must run before it is reset.
  for (std::size_t code = 0; code < pressed_.size(); ++code) {
    if (pressed_.test(code)) press_time_[code].reset();
  }
  pressed_.reset();
  repeated_.reset();
  released_.reset();
  typed_text_.clear();
}

// Leaves held_, nav_held_ and released_ alone: a key still down stays held and does not start its
// action again next frame. Gesture keys also stay queued for their release.
void InputState::consume_frame_input() {
  for (std::size_t code = 0; code < pressed_.size(); ++code) {
    if (pressed_.test(code)) press_time_[code].reset();
  }
  pressed_.reset();
  repeated_.reset();
  typed_text_.clear();
  pad_pressed_.reset();
  pad_released_.reset();
  // clear_frame_flags zeroes the index, so it is saved and restored; only digit_key_ turns false.
  const std::uint8_t index = digit_index_;
  clear_frame_flags();
  digit_index_ = index;
}

void InputState::clear_frame_flags() {
  up_ = down_ = left_ = right_ = back_ = confirm_ = false;
  enter_key_ = space_key_ = home_key_ = end_key_ = digit_key_ = false;
  digit_index_ = 0;
}

std::optional<double> InputState::press_lead(Key key) const {
  const std::uint8_t code = key_code(key);
  if (!pressed_.test(code) || !press_time_[code]) return std::nullopt;
  const std::chrono::duration<double> lead = frame_start_ - *press_time_[code];
  // A press at 10.000 with a frame start at 10.012 gives 0.012. A long press fired inside
  // begin_frame is timed after frame_start_, and its negative lead becomes 0.
  return lead.count() > 0.0 ? lead.count() : 0.0;
}

}  // namespace orvex::input
