/*
 * Tests how touches turn into key presses. Touch events go into an InputState, a recognised
 * gesture puts its key down, and the next frame reports that key as pressed. Time comes from a
 * manual clock, so tests set hold lengths exactly by advancing it between the touches and the
 * frame. The last test drives the recognizer directly and passes the instants in itself.
 */
#include "engine/input/gestures.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/input/input_state.h"
#include "tests/engine/input/test_clock.h"

namespace orvex::input {
namespace {

class GestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.attach(input);
    input.window_resized(640.0f, 400.0f);  // threshold 24 px
  }

  // Puts `fingers` fingers down side by side, moves them all by (dx, dy) in
  // ten steps, waits `hold` seconds and lifts them.
  void gesture(int fingers, float dx, float dy, double hold = 0.1) {
    // All the fingers go down before any of them moves, so a swipe is recognised with its full
    // finger count.
    for (int f = 0; f < fingers; ++f) input.touch(100 + f, TouchPhase::Started, 300.0f + 10.0f * f, 200.0f);
    // A 60 px swipe moves 6 px a step and reaches the 24 px threshold on step 4, while the fingers
    // are still down.
    for (int step = 1; step <= 10; ++step) {
      for (int f = 0; f < fingers; ++f) {
        input.touch(100 + f, TouchPhase::Moved, 300.0f + 10.0f * f + dx * step / 10, 200.0f + dy * step / 10);
      }
    }
    clock.advance(hold);
    for (int f = 0; f < fingers; ++f)
      input.touch(100 + f, TouchPhase::Ended, 300.0f + 10.0f * f + dx, 200.0f + dy);
  }

  // The keys in the pressed set of the next frame.
  std::vector<Key> pressed_next_frame() {
    input.begin_frame();
    std::vector<Key> keys;
    // Scans all the keys instead of looking for the expected one, so an extra key fails the
    // comparison too.
    for (const Key key : all_keys()) {
      if (input.key_pressed(key)) keys.push_back(key);
    }
    input.end_frame();
    return keys;
  }

  testing::ManualClock clock;
  InputState input;
};

TEST_F(GestureTest, DefaultTableTurnsGesturesIntoKeys) {
  struct Case {
    int fingers;
    float dx, dy;
    double hold;
    std::vector<Key> keys;
  };
  // Distances of 60 px lie well over the 24 px threshold. Holds of 0.1 s and 0.6 s lie on either
  // side of the long-press time, which LongPressWhileHoldingFiresOnce places above 0.45 s and at
  // most 0.5 s.
  const Case cases[] = {
      {1, 0, 0, 0.1, {Key::Enter}},
      {1, 0, 0, 0.6, {Key::Space}},  // a long press released before a frame ran
      {1, 0, -60, 0.1, {Key::ArrowUp}},
      {1, 0, 60, 0.1, {Key::ArrowDown}},
      {1, -60, 0, 0.1, {Key::ArrowLeft}},
      {1, 60, 0, 0.1, {Key::ArrowRight}},
      {1, 40, -30, 0.1, {Key::ArrowRight}},  // the larger component decides
      {2, 0, 0, 0.1, {Key::Escape}},
      {2, 0, 0, 0.6, {Key::Tab}},
      {2, -60, 0, 0.1, {Key::Backspace}},
      {2, 60, 0, 0.1, {Key::Tab}},
      {2, 0, -60, 0.1, {Key::Home}},
      {2, 0, 60, 0.1, {Key::End}},
      {3, 0, 0, 0.1, {Key::F1}},
      {3, 0, -60, 0.1, {Key::PageUp}},
      {3, 0, 60, 0.1, {Key::PageDown}},
      {3, -60, 0, 0.1, {}},  // no entry: nothing
      {3, 0, 0, 0.6, {}},
      {4, 0, 0, 0.1, {}},
      {1, 10, 10, 0.1, {Key::Enter}},  // a wobble below the threshold is a tap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fingers) + " fingers, " + std::to_string(c.dx) + "," +
                 std::to_string(c.dy) + ", " + std::to_string(c.hold) + " s");
    gesture(c.fingers, c.dx, c.dy, c.hold);
    EXPECT_EQ(pressed_next_frame(), c.keys);
    // One `input` serves all the rows, so this also shows that no press is left over for the next
    // row.
    EXPECT_TRUE(pressed_next_frame().empty());
  }
}

TEST_F(GestureTest, TapKeyIsDownForExactlyOneFrame) {
  gesture(1, 0, 0);
  // The key goes down as the finger lifts, before any frame begins.
  EXPECT_TRUE(input.key_held(Key::Enter));
  input.begin_frame();
  EXPECT_TRUE(input.key_pressed(Key::Enter));
  EXPECT_TRUE(input.enter_key());
  EXPECT_TRUE(input.confirm());
  input.end_frame();
  input.begin_frame();
  EXPECT_FALSE(input.key_held(Key::Enter));
  // No event arrives between the two frames; the key comes up by itself and the second frame
  // reports it.
  EXPECT_TRUE(input.key_released(Key::Enter));
  input.end_frame();
}

TEST_F(GestureTest, LongPressWhileHoldingFiresOnce) {
  input.touch(7, TouchPhase::Started, 50, 50);
  clock.advance(0.45);
  EXPECT_TRUE(pressed_next_frame().empty());
  // Brings the hold to 0.5 s. The finger is still down, so the frame itself has to notice the long
  // press.
  clock.advance(0.05);
  EXPECT_EQ(pressed_next_frame(), std::vector<Key>{Key::Space});
  // Thirty frames add another 0.5 s, enough for a second long press if the timer started over.
  for (int frame = 0; frame < 30; ++frame) {
    clock.advance(1.0 / 60);
    EXPECT_TRUE(pressed_next_frame().empty());
  }
  // Lifting the finger must not add a tap or a second long press.
  input.touch(7, TouchPhase::Ended, 50, 50);
  EXPECT_TRUE(pressed_next_frame().empty());
}

TEST_F(GestureTest, SwipeFiresWhileMovingAndOnlyOnce) {
  input.touch(1, TouchPhase::Started, 100, 100);
  // 23 px, one short of the threshold.
  input.touch(1, TouchPhase::Moved, 123, 100);
  EXPECT_FALSE(input.key_held(Key::ArrowRight));
  input.touch(1, TouchPhase::Moved, 124, 100);  // reaches 24 px
  EXPECT_TRUE(input.key_held(Key::ArrowRight));
  // Now 200 px down against 24 px right. This would give ArrowDown if the gesture had not already
  // fired.
  input.touch(1, TouchPhase::Moved, 124, 300);
  input.touch(1, TouchPhase::Ended, 124, 300);
  EXPECT_EQ(pressed_next_frame(), std::vector<Key>{Key::ArrowRight});
}

TEST_F(GestureTest, ThresholdFollowsTheWindowSize) {
  struct Case {
    float width, height, threshold;
  };
  // The rows fit 6% of the shorter side with a minimum of 24: 1080 gives 64.8 and 1000 gives 60,
  // while 100 would give 6 and is raised to 24.
  const Case cases[] = {{640, 400, 24}, {1920, 1080, 64.8f}, {100, 3000, 24}, {2000, 1000, 60}};
  for (const Case& c : cases) {
    input.window_resized(c.width, c.height);
    EXPECT_FLOAT_EQ(input.swipe_threshold(), c.threshold) << c.width << "x" << c.height;
  }
  EXPECT_FLOAT_EQ(InputState().swipe_threshold(), 48.0f);  // before any size is known
}

TEST_F(GestureTest, CancelledGestureGivesNothing) {
  input.touch(1, TouchPhase::Started, 10, 10);
  // With Ended here instead, this short still touch would be a tap and give Enter.
  input.touch(1, TouchPhase::Cancelled, 10, 10);
  EXPECT_TRUE(pressed_next_frame().empty());
}

TEST_F(GestureTest, OnlyTheFirstFingerSteersASwipe) {
  input.touch(1, TouchPhase::Started, 100, 100);
  input.touch(2, TouchPhase::Started, 200, 100);
  // Moves 100 px, far past the threshold, but finger 1 stays put. The whole gesture therefore ends
  // as a two-finger tap, which is Escape.
  input.touch(2, TouchPhase::Moved, 300, 100);  // the second finger alone
  input.touch(2, TouchPhase::Ended, 300, 100);
  input.touch(1, TouchPhase::Ended, 100, 100);
  EXPECT_EQ(pressed_next_frame(), std::vector<Key>{Key::Escape});
}

TEST_F(GestureTest, GestureKeyAlreadyHeldIsNotPressedAgain) {
  input.key_down(Key::Enter, false);
  // This frame uses up the keyboard's own press, so an Enter seen later could only come from the
  // tap.
  input.begin_frame();
  input.end_frame();
  gesture(1, 0, 0);
  EXPECT_TRUE(pressed_next_frame().empty());
  EXPECT_TRUE(input.key_held(Key::Enter));  // the keyboard still holds it
}

TEST_F(GestureTest, FocusLossDropsTheGestureInProgress) {
  input.touch(1, TouchPhase::Started, 10, 10);
  input.focus_changed(false);
  input.focus_changed(true);
  // Longer than a long press needs, so a gesture that survived the focus loss would give Space
  // here.
  clock.advance(1.0);
  EXPECT_TRUE(pressed_next_frame().empty());
  input.touch(1, TouchPhase::Ended, 10, 10);
  EXPECT_TRUE(pressed_next_frame().empty());
}

TEST(GestureRecognizer, ReportsFingerCountsAndKinds) {
  GestureRecognizer r;
  const Instant t0{};
  r.set_threshold(24);
  EXPECT_FALSE(r.touch(1, TouchPhase::Started, 0, 0, t0));
  EXPECT_FALSE(r.touch(2, TouchPhase::Started, 5, 0, t0));
  EXPECT_FALSE(r.touch(2, TouchPhase::Ended, 5, 0, t0));
  // Three touches in total, but never more than two at once; the reported count is that peak.
  EXPECT_FALSE(r.touch(3, TouchPhase::Started, 5, 0, t0));  // max stays 2
  EXPECT_FALSE(r.touch(3, TouchPhase::Ended, 5, 0, t0));
  // The tap is reported only when the last finger lifts.
  const auto g = r.touch(1, TouchPhase::Ended, 0, 0, t0);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(*g, Gesture(Tap{2}));
  EXPECT_EQ(describe(*g), "tap/2");
  // Unknown touch ids are ignored.
  EXPECT_FALSE(r.touch(9, TouchPhase::Moved, 100, 100, t0));
  EXPECT_FALSE(r.touch(9, TouchPhase::Ended, 100, 100, t0));
  EXPECT_FALSE(r.in_progress());
}

}  // namespace
}  // namespace orvex::input
