// The mixer's signal pieces on their own: glides, filter responses, the
// compressor's makeup and soft clip, the stepped output's frame counts.

#include <cmath>
#include <complex>
#include <vector>
#include <cstdint>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/audio/dsp.h"
#include "engine/audio/output/output.h"
#include "tests/support/case_name.h"

namespace orvex::audio {
namespace {

// Checks the mixer's signal-processing pieces one at a time, with no engine, device or thread
// around them. The stateful ones (glide, biquad filter, compressor) are configured first and then
// fed samples or time steps, since what they carry from call to call is much of what is tested.
// The stateless ones (soft clip, distance gain, frame count) are plain calls compared with known
// values. Where a piece has a closed formula the expected numbers come from it, and bad input such
// as NaN, infinity or a zero range must give a finite, defined result.
constexpr float kRate = 48000.0f;
constexpr float kBlock = 256.0f / kRate;

TEST(Smoothed, GlideIsLinearAndEndsExactlyOnTarget) {
  Smoothed s(0.0f);
  // Four blocks of glide from 0 to 1 make each step add a quarter. The fifth step lies past the
  // end and must stay on the target.
  s.glide_to(1.0f, 4 * kBlock);
  const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
  for (float e : expected) EXPECT_NEAR(s.step(kBlock), e, 1e-6f);
  // Exact equality on purpose: the last step has to land on the target itself, because summed
  // increments could miss it by a rounding error and leave the glide unfinished.
  EXPECT_EQ(s.current, 1.0f);
  EXPECT_EQ(s.remaining, 0.0f);
}

TEST(Smoothed, ZeroGlideJumpsAtTheNextStep) {
  Smoothed s(2.0f);
  s.glide_to(-1.0f, 0.0f);
  // A glide of no length still changes nothing by itself; the new value shows only once `step`
  // runs, and it must get there without dividing by the zero duration.
  EXPECT_EQ(s.current, 2.0f);
  EXPECT_EQ(s.step(kBlock), -1.0f);
}

// Steady-state amplitude of a sine of `freq` through the filter.
float response(Biquad f, float freq) {
  // The filter arrives by value, so this run never touches the caller's history. One second of
  // sine is fed in and only the second half is measured, when the start-up transient has died
  // away.
  float peak = 0.0f;
  const int n = static_cast<int>(kRate);
  for (int i = 0; i < n; ++i) {
    const float x = std::sin(2.0f * std::numbers::pi_v<float> * freq * static_cast<float>(i) / kRate);
    const float y = f.process(x);
    if (i > n / 2) peak = std::max(peak, std::fabs(y));
  }
  return peak;
}

// Magnitude of H(e^jw) from the coefficients, computed apart from the filter.
float magnitude(const Biquad& f, float freq) {
  // Evaluates (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) on the unit circle. This takes
  // the coefficients as already divided by a0, and a1 and a2 as subtracted in the filter's
  // recursion. Doubles keep the nearly cancelling sums at a notch or a low frequency accurate.
  const double w = 2.0 * std::numbers::pi * freq / kRate;
  const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
  const double b0 = f.b0, b1 = f.b1, b2 = f.b2, a1 = f.a1, a2 = f.a2;
  return static_cast<float>(std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2)));
}

struct FilterCase {
  FilterType type;
  float freq, q, gain_db;
  float probe;     // frequency at which the response is checked
  float expected;  // linear magnitude there
};

void PrintTo(const FilterCase& c, std::ostream* os) {
  // Indexed by the enum's numeric value, so the names must stay in the order in which `FilterType`
  // declares its members.
  static constexpr const char* kTypes[] = {"LowPass", "HighPass", "BandPass",  "Notch",
                                           "Peak",    "LowShelf", "HighShelf", "AllPass"};
  *os << kTypes[static_cast<int>(c.type)] << " " << c.freq << " Hz q " << c.q << " gain " << c.gain_db
      << " dB at " << c.probe << " Hz";
}

class FilterResponse : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterResponse, MatchesTheKnownMagnitude) {
  const auto& c = GetParam();
  Biquad f;
  f.configure(c.type, c.freq, c.q, c.gain_db, kRate);
  // The two checks separate the causes of a failure: wrong coefficients break both, a wrong
  // recursion only the second. The second tolerance is wider because a measured peak can fall
  // between samples; at 15000 Hz there are just 3.2 samples in a period.
  EXPECT_NEAR(magnitude(f, c.probe), c.expected, 0.01f);
  EXPECT_NEAR(response(f, c.probe), c.expected, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(
    Cookbook, FilterResponse,
    ::testing::Values(
        // A low-pass passes low frequencies and has gain Q at its cutoff.
        FilterCase{FilterType::LowPass, 1000.0f, 0.70710677f, 0.0f, 50.0f, 1.0f},
        FilterCase{FilterType::LowPass, 1000.0f, 0.70710677f, 0.0f, 1000.0f, 0.70710677f},
        FilterCase{FilterType::LowPass, 1000.0f, 2.0f, 0.0f, 1000.0f, 2.0f},
        FilterCase{FilterType::HighPass, 1000.0f, 0.70710677f, 0.0f, 1000.0f, 0.70710677f},
        FilterCase{FilterType::HighPass, 1000.0f, 0.70710677f, 0.0f, 15000.0f, 1.0f},
        FilterCase{FilterType::BandPass, 2000.0f, 1.0f, 0.0f, 2000.0f, 1.0f},
        FilterCase{FilterType::Notch, 2000.0f, 1.0f, 0.0f, 2000.0f, 0.0f},
        // A peak of +6 dB doubles the level at its centre (10^(6/20)).
        FilterCase{FilterType::Peak, 3000.0f, 1.0f, 6.0f, 3000.0f, 1.9952623f},
        FilterCase{FilterType::LowShelf, 200.0f, 0.70710677f, -12.0f, 20.0f, 0.25118864f},
        FilterCase{FilterType::HighShelf, 4000.0f, 0.70710677f, 12.0f, 18000.0f, 3.9810717f},
        FilterCase{FilterType::AllPass, 1000.0f, 0.70710677f, 0.0f, 3000.0f, 1.0f}),
    testkit::CaseName{});

TEST(Biquad, NonFiniteOutputIsReplacedByZero) {
  Biquad f;
  f.configure(FilterType::LowPass, 1000.0f, 0.7f, 0.0f, kRate);
  EXPECT_EQ(f.process(std::numeric_limits<float>::infinity()), 0.0f);
  // The stored output has to be the replacement as well. An infinity kept in `y1` would feed back
  // into every later output.
  EXPECT_EQ(f.y1, 0.0f);
  // The history holds the infinite input for two samples; afterwards the
  // filter runs normally again.
  f.process(0.0f);
  f.process(0.0f);
  // By this third zero the infinity has moved through `x1` and `x2` and out, and the outputs it
  // spoiled were stored as 0, so the result is exactly 0.
  EXPECT_EQ(f.process(0.0f), 0.0f);
  EXPECT_GT(f.process(1.0f), 0.0f);
}

TEST(Biquad, RetuningKeepsHistoryAndTurningOnClearsIt) {
  Biquad f;
  f.configure(FilterType::LowPass, 1000.0f, 0.7f, 0.0f, kRate);
  // A run of ones leaves a clearly non-zero history, so that keeping it and clearing it can be
  // told apart.
  for (int i = 0; i < 100; ++i) f.process(1.0f);
  const float y1 = f.y1;
  f.configure(FilterType::LowPass, 2000.0f, 0.7f, 0.0f, kRate);
  EXPECT_EQ(f.y1, y1);
  // An empty type switches the filter off. Switching it on again must start from zeros, as samples
  // from before the pause have nothing to do with the new signal.
  f.configure(std::nullopt, 2000.0f, 0.7f, 0.0f, kRate);
  f.configure(FilterType::LowPass, 2000.0f, 0.7f, 0.0f, kRate);
  EXPECT_EQ(f.y1, 0.0f);
  EXPECT_EQ(f.x1, 0.0f);
}

// A block filtered at once gives what the samples one by one give, the
// replacement of non-finite output included, and leaves the same state.
TEST(Biquad, ABlockAtOnceMatchesSampleBySample) {
  Biquad one, block;
  one.configure(FilterType::LowPass, 700.0f, 0.5f, 0.0f, kRate);
  // Copying after `configure` gives both filters the same coefficients and the same empty history.
  block = one;
  std::vector<float> in(256);
  for (std::size_t n = 0; n < in.size(); ++n) in[n] = std::sin(0.07f * static_cast<float>(n));
  in[40] = std::numeric_limits<float>::infinity();
  in[90] = std::numeric_limits<float>::quiet_NaN();
  // The second pass starts from the history the first one left and runs with the 3000 Hz
  // coefficients set at the end of the loop, so carried state and retuning are compared too.
  for (int b = 0; b < 2; ++b) {
    std::vector<float> out = in;
    block.process_block(out.data(), out.size());
    // A NaN equals nothing, so this also fails if either path lets one through.
    for (std::size_t n = 0; n < in.size(); ++n) ASSERT_FLOAT_EQ(out[n], one.process(in[n])) << b << " " << n;
    EXPECT_FLOAT_EQ(block.x1, one.x1);
    EXPECT_FLOAT_EQ(block.x2, one.x2);
    EXPECT_FLOAT_EQ(block.y1, one.y1);
    EXPECT_FLOAT_EQ(block.y2, one.y2);
    one.configure(FilterType::LowPass, 3000.0f, 0.5f, 0.0f, kRate);
    block.configure(FilterType::LowPass, 3000.0f, 0.5f, 0.0f, kRate);
  }
}

struct MakeupCase {
  CompressorSettings settings;
  float expected;
};

void PrintTo(const MakeupCase& c, std::ostream* os) {
  const CompressorSettings& s = c.settings;
  *os << "pre " << s.pre_gain << " threshold " << s.threshold_db << " knee " << s.knee_db << " ratio "
      << s.ratio;
}

class CompressorMakeup : public ::testing::TestWithParam<MakeupCase> {};

// Makeup is the reduction at 0 dB, turned into a linear factor and raised to the power 0.6. With
// 15.75 dB that is 6.13^0.6, about 2.97; the default settings' 1.462 corresponds to 5.5 dB. A
// threshold of 0 dB reduces nothing at that level, so the factor is 1.
TEST_P(CompressorMakeup, FollowsTheReductionAtZeroDecibels) {
  Compressor c;
  c.configure(GetParam().settings);
  EXPECT_NEAR(c.makeup, GetParam().expected, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CompressorMakeup,
    ::testing::Values(MakeupCase{CompressorSettings{}, 1.4621771f},
                      MakeupCase{CompressorSettings{1.0f, 0.0f, 0.003f, 0.125f, 12.0f, 12.0f}, 1.0f},
                      // Above the knee: R = (1 - 1/4) × (24 - 3) = 15.75 dB.
                      MakeupCase{CompressorSettings{1.0f, -24.0f, 0.003f, 0.125f, 6.0f, 4.0f},
                                 static_cast<float>(std::pow(std::pow(10.0, 15.75 / 20.0), 0.6))},
                      // A ratio below 1 is raised to 1: no reduction, no makeup.
                      MakeupCase{CompressorSettings{1.0f, -24.0f, 0.003f, 0.125f, 6.0f, 0.5f}, 1.0f}),
    testkit::CaseName{});

TEST(Compressor, ClampsItsSettings) {
  Compressor c;
  // Zero attack and release rise to their floors of 0.0001 and 0.001, the negative knee becomes 0
  // and the ratio 1. The pre-gain is valid and passes unchanged.
  c.configure({2.0f, -6.0f, 0.0f, 0.0f, -3.0f, 0.2f});
  EXPECT_EQ(c.settings.pre_gain, 2.0f);
  EXPECT_EQ(c.settings.attack, 0.0001f);
  EXPECT_EQ(c.settings.release, 0.001f);
  EXPECT_EQ(c.settings.knee_db, 0.0f);
  EXPECT_EQ(c.settings.ratio, 1.0f);
}

TEST(Compressor, LoudInputStaysBelowOneAndSilenceStaysSilent) {
  Compressor c;
  c.configure({});
  std::vector<float> block(2 * 4800);
  for (std::size_t k = 0; k < 4800; ++k) {
    const float x =
        2.0f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * static_cast<float>(k) / kRate);
    block[2 * k] = x;
    block[2 * k + 1] = -x;
  }
  c.process(block.data(), 4800, kRate);
  float peak = 0.0f;
  for (float y : block) peak = std::max(peak, std::fabs(y));
  // The upper bound is strict although the input peaks at 2.0; the lower one catches a compressor
  // that squashes the signal to almost nothing.
  EXPECT_LT(peak, 1.0f);
  EXPECT_GT(peak, 0.5f);

  // A threshold far below any level must not turn silence into NaN.
  c.configure({1.0f, -1e6f, 0.003f, 0.125f, 12.0f, 12.0f});
  // By the makeup rule above, this threshold means a reduction of 11/12 × (1000000 - 6), about
  // 916661 dB. Its linear factor is beyond any float, and infinity times a zero sample would be
  // NaN.
  std::vector<float> silence(512, 0.0f);
  c.process(silence.data(), 256, kRate);
  for (float y : silence) EXPECT_EQ(y, 0.0f);
}

// A loud block: a 440 Hz sine at twice full scale, opposite in the two channels.
std::vector<float> loud_block(std::size_t frames) {
  std::vector<float> block(2 * frames);
  for (std::size_t k = 0; k < frames; ++k) {
    const float x =
        2.0f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * static_cast<float>(k) / kRate);
    block[2 * k] = x;
    block[2 * k + 1] = -x;
  }
  return block;
}

// A sample that is not a number or infinite leaves the envelope as a silent
// sample would: the block it came in is finite and the loud block after it
// is compressed exactly as when the bad sample had been silence.
TEST(Compressor, RecoversFromANonFiniteSampleWithinItsBlock) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::size_t index;  // interleaved sample replaced
    float value;
  };
  // Even indices are left samples and odd ones right: 200 is frame 100 on the left, 511 the right
  // sample of the last frame. Index 0 covers a bad sample with no good one before it.
  const Case cases[] = {{"NaN left", 200, kNaN},
                        {"NaN right", 201, -kNaN},
                        {"+inf left", 10, kInf},
                        {"-inf right", 511, -kInf},
                        {"NaN first sample", 0, kNaN}};
  for (const Case& c : cases) {
    Compressor bad, clean;
    bad.configure({});
    clean.configure({});
    std::vector<float> quiet(512);
    for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = 0.1f * std::sin(0.05f * static_cast<float>(i));
    std::vector<float> with_bad = quiet, with_zero = quiet;
    with_bad[c.index] = c.value;
    with_zero[c.index] = 0.0f;
    bad.process(with_bad.data(), 256, kRate);
    clean.process(with_zero.data(), 256, kRate);
    // Comparing with the silenced copy also proves the output holds no NaN, since a NaN would make
    // the vectors unequal.
    EXPECT_EQ(with_bad, with_zero) << c.what;
    EXPECT_EQ(bad.envelope, clean.envelope) << c.what;

    // The envelope carries over from the quiet block, so any trace the bad sample left would
    // change the gain here.
    std::vector<float> loud_bad = loud_block(4800), loud_clean = loud_bad;
    bad.process(loud_bad.data(), 4800, kRate);
    clean.process(loud_clean.data(), 4800, kRate);
    EXPECT_EQ(loud_bad, loud_clean) << c.what;
  }
  // An envelope that went bad in any other way is reset on the next block.
  Compressor c;
  c.configure({});
  // An envelope is built from its own previous value, so without a reset a NaN would stay in it
  // for good.
  c.envelope = kNaN;
  std::vector<float> block = loud_block(256);
  c.process(block.data(), 256, kRate);
  EXPECT_TRUE(std::isfinite(c.envelope));
  for (float y : block) EXPECT_TRUE(std::isfinite(y));
}

TEST(SoftClip, IsIdentityBelowTheKneeAndBoundedAbove) {
  EXPECT_EQ(soft_clip(0.5f), 0.5f);
  EXPECT_EQ(soft_clip(-0.95f), -0.95f);
  // The knee is at 0.95 and the remaining 0.05 is approached exponentially: at 1.0 the result is
  // 0.95 + 0.05 × 0.632 = 0.9816.
  EXPECT_NEAR(soft_clip(1.0f), 0.95f + 0.05f * (1.0f - std::exp(-1.0f)), 1e-6f);
  // Far above the knee the exponential vanishes and 0.95f + 0.05f rounds to exactly 1.0f, so this
  // strict bound does not follow from the curve alone.
  EXPECT_LT(soft_clip(100.0f), 1.0f);
  EXPECT_GT(soft_clip(-100.0f), -1.0f);
}

struct AttenuationCase {
  Attenuation model;
  float distance;
  float gain;
};

void PrintTo(const AttenuationCase& c, std::ostream* os) {
  // Indexed by the numeric value of `kind`, so the order must match the enum's.
  static constexpr const char* kKinds[] = {"curve", "linear", "inverse", "fixed"};
  *os << kKinds[static_cast<int>(c.model.kind)];
  for (float p : c.model.params) *os << " " << p;
  *os << " at " << c.distance;
}

class DistanceGain : public ::testing::TestWithParam<AttenuationCase> {};

TEST_P(DistanceGain, FollowsTheModel) {
  EXPECT_NEAR(GetParam().model.gain_at(GetParam().distance), GetParam().gain, 1e-6f);
}

// The default curve is 1 up to distance 1 and 0.0001 from 100 on, with a squared fall between: at
// 50.5, halfway, 0.0001 + 0.9999 × 0.5² = 0.250075. The inverse model gives 2 / 8 = 0.25, is
// capped at 1 close by, and at 100 its 0.02 is lifted to the floor of 0.1.
INSTANTIATE_TEST_SUITE_P(
    Models, DistanceGain,
    ::testing::Values(AttenuationCase{Attenuation{}, 0.5f, 1.0f}, AttenuationCase{Attenuation{}, 1.0f, 1.0f},
                      AttenuationCase{Attenuation{}, 50.5f, 0.250075f},
                      AttenuationCase{Attenuation{}, 100.0f, 0.0001f},
                      AttenuationCase{Attenuation{}, 1000.0f, 0.0001f},
                      AttenuationCase{Attenuation::linear(0.0f, 10.0f, 0.0f, 1.0f), 2.5f, 0.75f},
                      AttenuationCase{Attenuation::inverse(2.0f, 1.0f, 0.1f), 8.0f, 0.25f},
                      AttenuationCase{Attenuation::inverse(2.0f, 1.0f, 0.1f), 1.0f, 1.0f},
                      AttenuationCase{Attenuation::inverse(2.0f, 1.0f, 0.1f), 100.0f, 0.1f},
                      AttenuationCase{Attenuation::fixed(0.3f), 42.0f, 0.3f},
                      // A degenerate range does not divide by zero.
                      AttenuationCase{Attenuation::linear(5.0f, 5.0f, 0.2f, 1.0f), 6.0f, 0.2f}),
    testkit::CaseName{});

struct SteppedCase {
  double dt;
  std::uint32_t rate;
  std::uint64_t frames;
};

void PrintTo(const SteppedCase& c, std::ostream* os) { *os << c.dt << " s at " << c.rate << " Hz"; }

class SteppedFrames : public ::testing::TestWithParam<SteppedCase> {};

TEST_P(SteppedFrames, RoundsToTheNearestFrame) {
  EXPECT_EQ(stepped_frames(GetParam().dt, GetParam().rate), GetParam().frames);
}

// 0.0166 × 48000 = 796.8 rounds to 797. Negative and NaN times give no frames, and products too
// large for 64 bits saturate. Both need handling before the cast, because converting an
// out-of-range double to an integer is undefined.
INSTANTIATE_TEST_SUITE_P(
    Rounding, SteppedFrames,
    ::testing::Values(SteppedCase{0.0166, 48000, 797}, SteppedCase{0.25, 48000, 12000},
                      SteppedCase{1.4 / 48000.0, 48000, 1}, SteppedCase{1.6 / 48000.0, 48000, 2},
                      SteppedCase{0.0, 48000, 0}, SteppedCase{-0.5, 48000, 0},
                      SteppedCase{std::numeric_limits<double>::quiet_NaN(), 48000, 0},
                      SteppedCase{-std::numeric_limits<double>::infinity(), 48000, 0},
                      SteppedCase{1e300, 48000, UINT64_MAX},
                      SteppedCase{std::numeric_limits<double>::infinity(), 44100, UINT64_MAX}),
    testkit::CaseName{});

}  // namespace
}  // namespace orvex::audio
