/*
 * Tests how gamepad readings become input, one layer at a time: the dead zone for a single axis,
 * the merge of several pads, then a whole InputState reading a fake service. A fixture test edits
 * the `pads` vector, runs a frame and checks the flags; the fake holds a pointer to that vector,
 * so the next frame sees the edit. Pressed and released flags last for one frame, which is why the
 * order of edits and frames matters throughout.
 */
#include "engine/input/gamepad.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/input/input_state.h"

namespace orvex::input {
namespace {

// A gamepad service whose pads the test sets directly.
class FakePads final : public GamepadService {
 public:
  // The vector is not owned and must be valid at every read_pads() call.
  explicit FakePads(std::vector<PadReading>* pads) : pads_(pads) {}
  // Assignment replaces whatever `out` held, so an emptied vector reads as no pads connected.
  void read_pads(std::vector<PadReading>& out) override { out = *pads_; }

 private:
  std::vector<PadReading>* pads_;
};

// Negative y is up: the navigation table below expects "up" from stick(0, -1).
PadReading stick(float x, float y) {
  PadReading pad;
  pad.axes[0] = x;
  pad.axes[1] = y;
  return pad;
}

PadReading button(std::size_t slot) {
  PadReading pad;
  pad.down[slot] = true;
  return pad;
}

class GamepadTest : public ::testing::Test {
 protected:
  void SetUp() override { input.set_gamepad_service(std::make_unique<FakePads>(&pads)); }
  // Ends the running frame before it begins the next, so tests call begin_frame() themselves once
  // before the first use.
  void frame() {
    input.end_frame();
    input.begin_frame();
  }
  // Declared before `input`, so it is destroyed after the service that points to it.
  std::vector<PadReading> pads;
  InputState input;
};

TEST(DeadZone, RescalesOutsideAndZeroesInside) {
  // These values fit a dead zone of 0.1875 with the remainder stretched to the full range:
  // (0.59375 - 0.1875) / (1 - 0.1875) = 0.40625 / 0.8125 = 0.5. The edge itself still gives 0.
  const std::pair<float, float> cases[] = {
      {0.0f, 0.0f}, {0.18f, 0.0f},  {-0.18f, 0.0f},   {0.1875f, 0.0f},
      {1.0f, 1.0f}, {-1.0f, -1.0f}, {0.59375f, 0.5f}, {-0.59375f, -0.5f},
  };
  for (const auto& [raw, expected] : cases) EXPECT_FLOAT_EQ(apply_dead_zone(raw), expected) << raw;
}

TEST(MergePads, ButtonsOrValuesSumSticksClamp) {
  PadReading a;
  a.down[0] = true;
  a.value[6] = 0.7f;
  a.has_value[6] = true;
  a.axes[0] = 1.0f;
  a.axes[3] = 0.59375f;
  PadReading b;
  b.down[1] = true;
  b.value[6] = 0.6f;
  b.has_value[6] = true;
  b.axes[0] = 1.0f;
  b.axes[3] = -1.0f;
  const MergedGamepad merged = merge_pads({a, b});
  EXPECT_TRUE(merged.down[0]);
  EXPECT_TRUE(merged.down[1]);
  EXPECT_FALSE(merged.down[2]);
  EXPECT_FLOAT_EQ(merged.value[0], 1.0f);  // no analog value: from the down flag
  EXPECT_FLOAT_EQ(merged.value[6], 1.0f);  // 0.7 + 0.6 capped
  EXPECT_FLOAT_EQ(merged.sticks[0], 1.0f);
  // The dead zone applies to each pad before the sum: 0.59375 becomes 0.5, and 0.5 - 1 = -0.5.
  // Summing first would give -0.40625, which rescales to about -0.27.
  EXPECT_FLOAT_EQ(merged.sticks[3], -0.5f);
  EXPECT_EQ(merge_pads({}).sticks, (std::array<float, kPadSticks>{}));
}

TEST_F(GamepadTest, PadsDriveNavigation) {
  struct Case {
    std::vector<PadReading> pads;
    const char* expected;  // the one flag set, or "" for none
  };
  const Case cases[] = {
      {{stick(0, -1)}, "up"},
      {{stick(0, 1)}, "down"},
      {{stick(-1, 0)}, "left"},
      {{stick(1, 0)}, "right"},
      {{stick(0.3f, 0.35f)}, ""},    // neither axis dominates
      {{stick(0.18f, -0.18f)}, ""},  // inside the dead zone
      {{stick(0.5f, 0.9f)}, "down"},
      {{button(12)}, "up"},
      {{button(13)}, "down"},
      {{button(14)}, "left"},
      {{button(15)}, "right"},
      {{button(1)}, "back"},
      {{button(0)}, "confirm"},
      {{button(3)}, ""},
      {{stick(0, -0.5f), stick(0, -0.5f)}, "up"},  // two half-tilted pads add up
      {{stick(0, -1), stick(0, 1)}, ""},           // and cancel out
  };
  for (const Case& c : cases) {
    InputState fresh;
    std::vector<PadReading> current = c.pads;
    fresh.set_gamepad_service(std::make_unique<FakePads>(&current));
    fresh.begin_frame();
    std::string got;
    for (const auto& [flag, name] : {std::pair{fresh.up(), "up"},
                                     {fresh.down(), "down"},
                                     {fresh.left(), "left"},
                                     {fresh.right(), "right"},
                                     {fresh.back(), "back"},
                                     {fresh.confirm(), "confirm"}}) {
      // Joins all the set flags, so an unwanted second one shows up as "up,confirm" and fails the
      // comparison.
      if (flag) got += got.empty() ? name : std::string(",") + name;
    }
    EXPECT_EQ(got, c.expected) << "case " << (&c - cases);
    // The pads stay as they were, so this second frame checks that a held stick or button gives no
    // further step.
    fresh.end_frame();
    fresh.begin_frame();
    EXPECT_FALSE(fresh.up() || fresh.down() || fresh.left() || fresh.right() || fresh.back() ||
                 fresh.confirm());
  }
}

TEST_F(GamepadTest, KeyboardDirectionOverridesTheStick) {
  pads = {stick(0, -1)};
  input.key_down(Key::ArrowDown, false);
  input.begin_frame();
  EXPECT_TRUE(input.down());
  EXPECT_FALSE(input.up());
}

TEST_F(GamepadTest, ButtonEdgesAndDisconnect) {
  input.begin_frame();
  pads = {button(0)};
  frame();
  EXPECT_TRUE(input.confirm());
  EXPECT_TRUE(input.pad_pressed(0));
  frame();
  EXPECT_FALSE(input.confirm());
  EXPECT_FALSE(input.pad_pressed(0));
  EXPECT_TRUE(input.gamepad().down[0]);
  // An empty reading must count as a release; otherwise button 0 would stay down and the press
  // after reconnecting would give no new confirm.
  pads.clear();  // the pad is unplugged
  frame();
  EXPECT_FALSE(input.gamepad().down[0]);
  EXPECT_TRUE(input.pad_released(0));
  pads = {button(0)};
  frame();
  EXPECT_TRUE(input.confirm());
}

TEST_F(GamepadTest, SuppressAndConsumeClearPadEdges) {
  input.begin_frame();
  pads = {button(0)};
  // The count has to outlast the end_frame() inside frame() and be spent by the begin_frame() that
  // follows.
  input.suppress_navigation(1);
  frame();
  EXPECT_FALSE(input.confirm());
  EXPECT_FALSE(input.pad_pressed(0));
  pads = {button(1)};
  frame();
  // Stops the test if the flag was never set, since the checks after consuming would then pass
  // without proving anything.
  ASSERT_TRUE(input.back());
  input.consume_frame_input();
  EXPECT_FALSE(input.back());
  EXPECT_FALSE(input.pad_pressed(1));
}

}  // namespace
}  // namespace orvex::input
