/*
 * Tests the keyboard side of InputState, frame by frame. Events arrive between frames,
 * begin_frame() makes the flags for the new frame, the test reads them, and end_frame() drops
 * presses and typed text while held keys carry over. Tables build a new state for each row, so
 * keys held in one row cannot affect the next. Tests that measure time use a manual clock attached
 * in SetUp().
 */
#include "engine/input/input_state.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/input/test_clock.h"

namespace orvex::input {
namespace {

// The six navigation flags of a frame, for comparing against tables.
struct Nav {
  // The defaults let a table row name only the flags it expects, and make Nav{} mean "no
  // navigation".
  bool up = false, down = false, left = false, right = false, back = false, confirm = false;
  bool operator==(const Nav&) const = default;
};
Nav nav_of(const InputState& input) {
  // Must follow the field order of Nav. All six are bool, so a swapped pair would still compile.
  return {input.up(), input.down(), input.left(), input.right(), input.back(), input.confirm()};
}
// GoogleTest uses this to print readable flags when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Nav& n) {
  return os << "{up " << n.up << " down " << n.down << " left " << n.left << " right " << n.right << " back "
            << n.back << " confirm " << n.confirm << "}";
}

class InputStateTest : public ::testing::Test {
 protected:
  void SetUp() override { clock.attach(input); }

  void press(std::initializer_list<Key> keys) {
    // `false` marks a real press; `true` would be an auto-repeat of a key already down.
    for (const Key key : keys) input.key_down(key, false);
  }
  // One frame step around the screen update: begin, (the test reads), end.
  void begin() { input.begin_frame(); }
  void end() { input.end_frame(); }

  testing::ManualClock clock;
  InputState input;
};

TEST_F(InputStateTest, KeysGiveNavigationFlagsOnTheirFirstFrameOnly) {
  struct Case {
    std::vector<Key> keys;
    Nav expected;
  };
  const Case cases[] = {
      {{Key::ArrowUp}, {.up = true}},
      {{Key::KeyW}, {.up = true}},
      {{Key::Numpad8}, {.up = true}},
      {{Key::ArrowDown}, {.down = true}},
      {{Key::KeyS}, {.down = true}},
      {{Key::Numpad5}, {.down = true}},
      {{Key::ArrowLeft}, {.left = true}},
      {{Key::KeyA}, {.left = true}},
      {{Key::Numpad4}, {.left = true}},
      {{Key::ArrowRight}, {.right = true}},
      {{Key::KeyD}, {.right = true}},
      {{Key::Numpad6}, {.right = true}},
      {{Key::Escape}, {.back = true}},
      {{Key::Backspace}, {.back = true}},
      {{Key::Enter}, {.confirm = true}},
      {{Key::NumpadEnter}, {.confirm = true}},
      {{Key::Space}, {.confirm = true}},
      // Down wins over Up, Right over Left; a diagonal is no direction.
      {{Key::ArrowUp, Key::ArrowDown}, {.down = true}},
      {{Key::ArrowLeft, Key::ArrowRight}, {.right = true}},
      {{Key::ArrowLeft, Key::ArrowUp}, {}},
      {{Key::ArrowDown, Key::Enter, Key::Escape}, {.down = true, .back = true, .confirm = true}},
      {{Key::KeyQ}, {}},
  };
  for (const Case& c : cases) {
    InputState fresh;
    // The keys of a row all go down before the frame begins, so they meet in the same frame. That
    // is what puts Up and Down in conflict.
    for (const Key key : c.keys) fresh.key_down(key, false);
    fresh.begin_frame();
    EXPECT_EQ(nav_of(fresh), c.expected) << key_name(c.keys.front());
    fresh.end_frame();
    fresh.begin_frame();  // still held: no new step
    EXPECT_EQ(nav_of(fresh), Nav{}) << key_name(c.keys.front());
  }
}

TEST_F(InputStateTest, HoldingAKeyGivesOneStepButEveryRepeatIsSeen) {
  press({Key::ArrowDown});
  begin();
  EXPECT_TRUE(input.down());
  EXPECT_TRUE(input.key_pressed_or_repeated(Key::ArrowDown));
  end();
  int down_flags = 0;
  int repeat_frames = 0;
  for (int frame = 0; frame < 60; ++frame) {
    // Repeats arrive on frames 0, 3, 6 and so on up to 57, which is 20 of the 60 frames and the
    // count expected below.
    if (frame % 3 == 0) input.key_down(Key::ArrowDown, true);
    begin();
    // A bool adds 0 or 1, so these two count frames.
    down_flags += input.down();
    repeat_frames += input.key_pressed_or_repeated(Key::ArrowDown);
    EXPECT_FALSE(input.key_pressed(Key::ArrowDown));
    EXPECT_TRUE(input.key_held(Key::ArrowDown));
    end();
  }
  EXPECT_EQ(down_flags, 0);
  EXPECT_EQ(repeat_frames, 20);

  // Only a release followed by a new press gives another step; the repeats above gave none.
  input.key_up(Key::ArrowDown);
  begin();
  EXPECT_TRUE(input.key_released(Key::ArrowDown));
  EXPECT_FALSE(input.key_held(Key::ArrowDown));
  end();
  press({Key::ArrowDown});
  begin();
  EXPECT_TRUE(input.down());
}

TEST_F(InputStateTest, RepeatOrSecondPressOfAKeyNotHeldChangesNothing) {
  // A repeat without a press before it must not mark the key as held.
  input.key_down(Key::KeyA, true);
  begin();
  EXPECT_FALSE(input.key_held(Key::KeyA));
  EXPECT_FALSE(input.key_pressed_or_repeated(Key::KeyA));
  end();

  press({Key::KeyA});
  clock.advance(0.004);
  press({Key::KeyA});  // a second press without release keeps the first instant
  clock.advance(0.006);
  begin();
  // 0.004 + 0.006 = 0.010 s, counted from the first press. Had the second press replaced the
  // instant, this would be 0.006.
  EXPECT_NEAR(*input.press_lead(Key::KeyA), 0.010, 1e-9);
  input.key_up(Key::KeyB);  // never pressed
  EXPECT_FALSE(input.key_released(Key::KeyB));
}

TEST_F(InputStateTest, PressLeadMeasuresFromPressToFrameStart) {
  press({Key::ArrowLeft});
  clock.advance(0.0125);
  press({Key::ArrowRight});
  clock.advance(0.004);
  begin();
  // 0.0125 + 0.004 = 0.0165 s for the first key. The second went down after the first advance, so
  // only the 0.004 counts for it.
  EXPECT_NEAR(*input.press_lead(Key::ArrowLeft), 0.0165, 1e-9);
  EXPECT_NEAR(*input.press_lead(Key::ArrowRight), 0.004, 1e-9);
  // A key without a press this frame gives an empty optional, which differs from a lead of 0.
  EXPECT_FALSE(input.press_lead(Key::ArrowUp).has_value());
  // A press that reaches the state after the frame start has lead 0.
  clock.advance(0.001);
  press({Key::ArrowUp});
  // Frame start minus press would be -0.001 s here; the lead does not go below 0.
  EXPECT_EQ(input.press_lead(Key::ArrowUp), 0.0);
  end();
  begin();
  // The key is still held, but its lead ended with the frame in which it was pressed.
  EXPECT_FALSE(input.press_lead(Key::ArrowLeft).has_value());
}

TEST_F(InputStateTest, PressedAndReleasedInOneFrameStillCounts) {
  press({Key::Enter});
  // The key is already up when the frame begins, so confirm() has to come from the recorded press
  // and not from the held state.
  input.key_up(Key::Enter);
  begin();
  EXPECT_TRUE(input.key_pressed(Key::Enter));
  EXPECT_TRUE(input.key_released(Key::Enter));
  EXPECT_TRUE(input.enter_key());
  // A tap quicker than a frame still starts its action, once.
  EXPECT_TRUE(input.confirm());
  EXPECT_TRUE(input.press_lead(Key::Enter).has_value());
  input.end_frame();
  begin();
  EXPECT_FALSE(input.confirm());
}

TEST_F(InputStateTest, ReleasedAndPressedAgainWithinAFrameStartsTheActionAgain) {
  press({Key::Escape});
  begin();
  EXPECT_TRUE(input.back());
  input.end_frame();
  // Both events fall between two frames, so the key is down in each of them. Comparing held states
  // alone would miss the second press.
  input.key_up(Key::Escape);
  input.key_down(Key::Escape, false);
  begin();
  EXPECT_TRUE(input.back());
  input.end_frame();
  begin();
  EXPECT_FALSE(input.back());  // still held: one step only
}

TEST_F(InputStateTest, KeyFlagsFollowThePressedSet) {
  struct Case {
    std::vector<Key> keys;
    bool enter, space, home, end, digit;
    std::uint8_t index;
  };
  // The index follows the key row: Digit1 is 0, Digit9 is 8 and Digit0 is 9. With two digits in
  // one frame the first one pressed wins, so Digit5 then Digit2 gives 4. Rows without a digit also
  // have index 0, the same as Digit1, so the index means something only when digit_key() is true.
  // Numpad digits do not count.
  const Case cases[] = {
      {{Key::Enter}, true, false, false, false, false, 0},
      {{Key::NumpadEnter}, true, false, false, false, false, 0},
      {{Key::Space}, false, true, false, false, false, 0},
      {{Key::Home}, false, false, true, false, false, 0},
      {{Key::End}, false, false, false, true, false, 0},
      {{Key::Digit1}, false, false, false, false, true, 0},
      {{Key::Digit9}, false, false, false, false, true, 8},
      {{Key::Digit0}, false, false, false, false, true, 9},
      {{Key::Digit0, Key::Digit1}, false, false, false, false, true, 9},
      {{Key::Digit5, Key::Digit2}, false, false, false, false, true, 4},
      {{Key::Numpad3}, false, false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    InputState fresh;
    for (const Key key : c.keys) fresh.key_down(key, false);
    fresh.begin_frame();
    const std::string name(key_name(c.keys.front()));
    EXPECT_EQ(fresh.enter_key(), c.enter) << name;
    EXPECT_EQ(fresh.space_key(), c.space) << name;
    EXPECT_EQ(fresh.home_key(), c.home) << name;
    EXPECT_EQ(fresh.end_key(), c.end) << name;
    EXPECT_EQ(fresh.digit_key(), c.digit) << name;
    EXPECT_EQ(fresh.digit_index(), c.index) << name;
    fresh.end_frame();
    fresh.begin_frame();  // held, not pressed again
    EXPECT_FALSE(fresh.enter_key() || fresh.space_key() || fresh.home_key() || fresh.end_key() ||
                 fresh.digit_key())
        << name;
  }
}

TEST_F(InputStateTest, ShiftHeldFromEitherShiftKey) {
  EXPECT_FALSE(input.shift_held());
  press({Key::ShiftRight});
  // No frame has begun: held state changes as soon as the event arrives.
  EXPECT_TRUE(input.shift_held());
  input.key_up(Key::ShiftRight);
  press({Key::ShiftLeft});
  EXPECT_TRUE(input.shift_held());
}

TEST_F(InputStateTest, TypedTextDropsControlCharacters) {
  // Each row lists the pieces of text and what remains of them once joined. U+0085 and U+00A0
  // share their first byte, so the filter has to judge whole characters and not single bytes. One
  // literal is split in two because C++ would otherwise read the "b" as part of the hex escape
  // before it.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"a", "\t", "b"}, "ab"},
      {{"a\tb"}, "ab"},
      {{"\r\n\x1b\x7f"}, ""},
      {{"x\xc2\x85y"}, "xy"},      // U+0085, a C1 control
      {{"\xc2\xa0"}, "\xc2\xa0"},  // U+00A0 is not a control
      {{"é", "日本", "😀"}, "é日本😀"},
      {{"a\xff"
        "b"},
       "ab"},              // a stray byte is dropped
      {{"\xe6\x97"}, ""},  // a cut-off character is dropped
      {{" "}, " "},
  };
  for (const auto& [pieces, expected] : cases) {
    InputState fresh;
    // One call per piece; the text adds up until the frame ends.
    for (const std::string& piece : pieces) fresh.text_input(piece);
    fresh.begin_frame();
    EXPECT_EQ(fresh.typed_text(), expected) << pieces.front();
    fresh.end_frame();
    // The text is gone at end_frame() already, not only at the next begin_frame().
    EXPECT_EQ(fresh.typed_text(), "");
  }
}

TEST_F(InputStateTest, SuppressionBlanksNavigationAndTextButNotKeys) {
  // Set before the frame begins, so it covers the very next one.
  input.suppress_navigation(1);
  press({Key::Enter, Key::ArrowDown, Key::Digit4});
  input.text_input("q");
  begin();
  EXPECT_EQ(nav_of(input), Nav{});
  EXPECT_FALSE(input.enter_key());
  EXPECT_FALSE(input.digit_key());
  // Digit4 has index 3. Callers must check digit_key() first, because the index alone does not
  // show that the digit was suppressed.
  EXPECT_EQ(input.digit_index(), 3);  // the index is kept
  EXPECT_EQ(input.typed_text(), "");
  EXPECT_TRUE(input.key_pressed(Key::Enter));
  EXPECT_TRUE(input.key_held(Key::ArrowDown));
  // begin_frame() has already used up the count, although the flags of this frame stay blank.
  EXPECT_EQ(input.suppress_counter(), 0);
  end();
  // The keys were held through the suppressed frame, so they give no step now.
  press({Key::Escape});
  begin();
  EXPECT_EQ(nav_of(input), Nav{.back = true});
}

TEST_F(InputStateTest, SuppressionLastsTheGivenNumberOfFrames) {
  input.suppress_navigation(2);
  for (int frame = 0; frame < 3; ++frame) {
    // Each frame gets a new press of its own, so a blank frame can only be due to suppression.
    const Key key = frame % 2 == 0 ? Key::ArrowUp : Key::ArrowDown;
    press({key});
    begin();
    // With a count of 2, frames 0 and 1 are blank and the ArrowUp of frame 2 gets through.
    EXPECT_EQ(input.up() || input.down(), frame == 2) << frame;
    end();
    // Released before the next press, so the two directions are never down together.
    input.key_up(key);
  }
}

TEST_F(InputStateTest, ConsumeForgetsThisFramesInputOnly) {
  press({Key::Digit3, Key::Enter});
  // Adds a repeat to the press, so consuming has to clear both for key_pressed_or_repeated() to
  // turn false.
  input.key_down(Key::Enter, true);
  input.text_input("x");
  begin();
  ASSERT_TRUE(input.confirm());
  input.consume_frame_input();
  EXPECT_FALSE(input.key_pressed(Key::Digit3));
  EXPECT_FALSE(input.key_pressed_or_repeated(Key::Enter));
  EXPECT_FALSE(input.press_lead(Key::Enter).has_value());
  EXPECT_FALSE(input.any_key_pressed());
  EXPECT_EQ(input.typed_text(), "");
  EXPECT_EQ(nav_of(input), Nav{});
  EXPECT_FALSE(input.enter_key() || input.digit_key());
  // Held state survives on purpose: the key is still physically down, and forgetting that could
  // turn it into a new step in the next frame.
  EXPECT_TRUE(input.key_held(Key::Enter));
  end();
  begin();
  EXPECT_FALSE(input.confirm());  // still held, no new step
}

TEST_F(InputStateTest, LosingFocusForgetsEverything) {
  press({Key::Space, Key::ArrowDown});
  input.text_input("z");
  begin();
  ASSERT_TRUE(input.down());
  // Focus goes while a frame is open, and the checks below run before end(): everything must clear
  // at once, not at the next frame.
  input.focus_changed(false);
  EXPECT_FALSE(input.focused());
  EXPECT_FALSE(input.key_held(Key::Space));
  EXPECT_FALSE(input.key_pressed(Key::Space));
  EXPECT_EQ(input.typed_text(), "");
  EXPECT_EQ(nav_of(input), Nav{});
  end();
  // This late release belongs to a key the state has already forgotten, so the next frame must not
  // report it.
  input.key_up(Key::Space);
  input.focus_changed(true);
  EXPECT_TRUE(input.focused());
  begin();
  EXPECT_FALSE(input.key_released(Key::Space));
  end();
  // The navigation held state was forgotten too, so a new press steps again.
  press({Key::ArrowDown});
  begin();
  EXPECT_TRUE(input.down());
}

TEST_F(InputStateTest, CaptureRecordsRawEventsBeforeTheyApply) {
  input.key_down(Key::KeyA, true);  // ignored by the state, still recorded
  input.set_capture(true);
  input.key_down(Key::KeyA, false);
  input.key_down(Key::KeyA, true);
  input.text_input("a\t");
  input.key_up(Key::KeyA);
  // Four events, in order of arrival. The repeat sent before set_capture(true) is not among them.
  // The text keeps the tab that typed_text() would drop, and the repeat of KeyA is stored as its
  // own event.
  const std::vector<RecordedEvent> expected = {RecordedDown{Key::KeyA, false}, RecordedDown{Key::KeyA, true},
                                               RecordedText{"a\t"}, RecordedUp{Key::KeyA}};
  EXPECT_EQ(input.take_captured(), expected);
  // Taking the events also empties the list.
  EXPECT_TRUE(input.take_captured().empty());
  input.set_capture(false);
  press({Key::KeyB});
  EXPECT_TRUE(input.take_captured().empty());
}

TEST_F(InputStateTest, MovedStateKeepsWorking) {
  press({Key::ArrowUp});
  // The press was made before the move, and its first step must still come out of the new object.
  InputState moved = std::move(input);
  clock.attach(moved);
  moved.begin_frame();
  EXPECT_TRUE(moved.up());
  InputState other;
  // Covers move assignment, where the line above `moved` covered move construction; the held key
  // has to survive both.
  other = std::move(moved);
  EXPECT_TRUE(other.key_held(Key::ArrowUp));
}

}  // namespace
}  // namespace orvex::input
