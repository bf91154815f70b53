// The engine's own head model: time and level differences between the ears
// and the head shadow for sources around the listener.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/spatial/head_model.h"
#include "tests/support/case_name.h"

namespace orvex::audio::spatial {
namespace {

// Renders an impulse followed by silence and returns both ears.
struct EarOutput {
  std::vector<float> left, right;
};

// The impulse sits only in the first block. The model keeps its delay lines and filters between
// blocks, so the silent blocks after it bring out whatever is still ringing, and one model must be
// used for the whole run.
EarOutput render_impulse(HeadModel& model, const HeadModelInput& in, int blocks) {
  EarOutput out;
  std::array<float, BLOCK_FRAMES> mono{};
  mono[0] = 1.0f;
  for (int b = 0; b < blocks; ++b) {
    // Zeroed again for each block, so the samples collected below belong to that block whether
    // render adds to the bus or overwrites it.
    std::array<float, 2 * BLOCK_FRAMES> bus{};
    model.render(mono.data(), in, 1.0f, 1.0f, bus.data());
    for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
      out.left.push_back(bus[2 * k]);
      out.right.push_back(bus[2 * k + 1]);
    }
    mono[0] = 0.0f;
  }
  return out;
}

// Compares magnitudes, since a filtered impulse may have its largest swing below zero. The first
// of several equal peaks wins.
std::size_t peak_index(const std::vector<float>& x) {
  return static_cast<std::size_t>(std::distance(
      x.begin(),
      std::max_element(x.begin(), x.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); })));
}

double energy(const std::vector<float>& x) {
  double e = 0.0;
  for (float v : x) e += static_cast<double>(v) * v;
  return e;
}

TEST(HeadModel, DelayLinesHoldTwoMillisecondsAndEightSamples) {
  // 48000 × 0.002 = 96, plus 8 gives 104. At 44.1 kHz the product is 88.2, and the fraction is
  // dropped before the 8 is added.
  EXPECT_EQ(HeadModel(48000).line_length(), 104u);
  EXPECT_EQ(HeadModel(44100).line_length(), 96u);
}

struct SideCase {
  const char* what;
  float right;  // +1 right, −1 left
  // Ear indices as the model counts them: 0 is left, 1 is right.
  std::size_t near, far;
};

class HeadModelSide : public ::testing::TestWithParam<SideCase> {};

TEST_P(HeadModelSide, TheFarEarHearsLaterQuieterAndDuller) {
  const SideCase& c = GetParam();
  HeadModel model(48000);
  const HeadModelInput side{0.0f, c.right, 0.0f, 1.0f, 1.0f, 1.0f};
  const EarOutput out = render_impulse(model, side, 2);

  // Ears 0.0762 m either side of a source 1 m away: (1.0762 − 0.9238) m at
  // 343 m/s is 21.33 samples at 48 kHz, all of it on the far ear.
  EXPECT_NEAR(model.delay(c.far), 0.1524f / 343.0f * 48000.0f, 0.01f);
  EXPECT_FLOAT_EQ(model.delay(c.near), 0.0f);
  // The level drop alone makes the near ear 1 / 0.45² ≈ 4.9 times stronger in energy, which is why
  // the factor of 4 further down holds even before the shadow filter takes its share.
  EXPECT_FLOAT_EQ(model.ear_gain(c.far), 0.45f);
  EXPECT_FLOAT_EQ(model.ear_gain(c.near), 1.0f);
  // Head shadow: the near ear stays open, the far one is cut to
  // 2250.66 + 17749.34 × (1 − 0.7071) / 1.7071.
  EXPECT_NEAR(model.shadow(c.near).freq, 20000.0f, 0.01f);
  // Comes to about 5296 Hz, against 20 kHz at the open ear.
  EXPECT_NEAR(model.shadow(c.far).freq, 2250.6563f + 17749.3437f * 0.29289322f / 1.7071068f, 0.05f);

  const auto& near = c.near == 0 ? out.left : out.right;
  const auto& far = c.far == 0 ? out.left : out.right;
  const std::size_t near_peak = peak_index(near);
  const std::size_t far_peak = peak_index(far);
  // The window of 19 to 24 samples surrounds the 21.33 sample delay. It leaves room for the
  // fractional part and for the lower cutoff of the far ear to shift the peak.
  EXPECT_GE(far_peak, near_peak + 19) << c.what;
  EXPECT_LE(far_peak, near_peak + 24) << c.what;
  EXPECT_GT(energy(near), 4.0 * energy(far)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, HeadModelSide,
                         ::testing::Values(SideCase{"right", 1.0f, 1, 0}, SideCase{"left", -1.0f, 0, 1}),
                         testkit::CaseName{});

TEST(HeadModel, ASourceAheadOrCentredReachesBothEarsAlike) {
  for (const HeadModelInput in : {HeadModelInput{1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
                                  HeadModelInput{-1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
                                  // At the listener: blend 0, no cues at all.
                                  HeadModelInput{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}}) {
    // A new model for each input, because a used one would glide from the previous position and
    // blur the comparison.
    HeadModel model(48000);
    const EarOutput out = render_impulse(model, in, 2);
    // Exact equality on purpose: with the same settings both ears must go through the same
    // arithmetic, sample for sample.
    EXPECT_EQ(out.left, out.right);
    EXPECT_FLOAT_EQ(model.delay(0), 0.0f);
    EXPECT_FLOAT_EQ(model.ear_gain(0), 1.0f);
    // Two silent ears would also be equal, so this makes sure that the impulse came through.
    EXPECT_GT(energy(out.left), 0.1);
  }
}

TEST(HeadModel, ElevationMovesTheNotchAndTiltsTheShelf) {
  HeadModel model(48000);
  std::array<float, BLOCK_FRAMES> mono{};
  std::array<float, 2 * BLOCK_FRAMES> bus{};
  // The input is silent because only the filter settings are read. The third field is the upward
  // direction, here straight up and below straight down.
  model.render(mono.data(), {0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 1.0f, bus.data());
  EXPECT_FLOAT_EQ(model.notch(0).freq, 10500.0f);
  EXPECT_FLOAT_EQ(model.shelf(1).gain_db, 8.0f);
  model.render(mono.data(), {0.0f, 0.0f, -1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 1.0f, bus.data());
  // Fully at the new value after a single block, unlike the ear gain and delay in the next test,
  // which are still on their way. The two frequencies lie 2500 Hz either side of 8 kHz.
  EXPECT_FLOAT_EQ(model.notch(1).freq, 5500.0f);
  EXPECT_FLOAT_EQ(model.shelf(0).gain_db, -8.0f);
}

TEST(HeadModel, MovingSourcesGlideAfterTheFirstBlock) {
  HeadModel model(48000);
  std::array<float, BLOCK_FRAMES> mono{};
  std::array<float, 2 * BLOCK_FRAMES> bus{};
  // The first block takes its targets directly: ahead means gain 1 and delay 0 at both ears. The
  // glide below starts from there, towards a source on the right with the left ear as the far one.
  model.render(mono.data(), {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 1.0f, bus.data());
  ASSERT_TRUE(model.initialised());
  model.render(mono.data(), {0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 1.0f, bus.data());
  // One block of 5.33 ms covers that fraction of a 20 ms glide.
  EXPECT_NEAR(model.ear_gain(0), 1.0f - 0.55f * (256.0f / 48000.0f / 0.02f), 1e-5f);
  // The delay is only bounded: it has left 0 but is still short of its 21.33 sample target.
  EXPECT_GT(model.delay(0), 0.0f);
  EXPECT_LT(model.delay(0), 21.0f);
}

TEST(HeadModel, NonFiniteGeometryNeverReachesTheOutput) {
  HeadModel model(48000);
  std::array<float, BLOCK_FRAMES> mono;
  mono.fill(0.5f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Both inputs go through the same model, so a NaN left behind in a filter or delay line by the
  // first would show up in the second.
  for (const HeadModelInput in :
       {HeadModelInput{nan, nan, nan, nan, nan, nan}, HeadModelInput{inf, -inf, inf, inf, 1.0f, inf}}) {
    std::array<float, 2 * BLOCK_FRAMES> bus{};
    model.render(mono.data(), in, 1.0f, 1.0f, bus.data());
    for (float v : bus) ASSERT_TRUE(std::isfinite(v));
  }
}

}  // namespace
}  // namespace orvex::audio::spatial
