// The output stream's format: which configuration the device is opened with
// and how the mixer's floats become the stream's samples.

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/output/stream_config.h"
#include "tests/support/case_name.h"

namespace orvex::audio {
namespace {

// Checks the two decisions behind an output stream: which of the offered configurations is opened,
// and how mixed floats are written in its sample format. Each offered range gets a cost, the
// lowest cost wins, and the rate is then taken from inside the winning range; a default
// configuration counts only when no range is usable. Conversion is tested first for single samples
// and then for whole buffers, where the byte count must fit the format exactly. All the functions
// are plain calls without shared state, so tables of cases cover most of it.
struct ChoiceCase {
  const char* what;
  std::vector<StreamConfigRange> ranges;
  std::optional<StreamConfig> default_config;
  std::optional<StreamConfig> expected;
};

class StreamConfigChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Both sides are optionals, so a case may also expect that no configuration is found.
TEST_P(StreamConfigChoice, PicksTheCheapestRangeAtItsClosestRate) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(choose_stream_config(c.ranges, c.default_config), c.expected) << c.what;
}

constexpr auto F32 = SampleFormat::F32;
constexpr auto S16 = SampleFormat::S16;

// The tie rows rest on distance from 48000: 44100 and 51900 are both 3900 away, so the first
// stays, while 51899 is 3899 away and wins. In the upside-down row the bounds must be put in order
// before clamping, since `std::clamp` is undefined when the low bound exceeds the high one.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamConfigChoice,
    ::testing::Values(
        ChoiceCase{
            "only mono 44.1 kHz s16", {{1, S16, 44100, 44100}}, std::nullopt, StreamConfig{1, S16, 44100}},
        ChoiceCase{"only 96 kHz", {{2, F32, 96000, 96000}}, std::nullopt, StreamConfig{2, F32, 96000}},
        ChoiceCase{"two float ranges: 48 kHz inside the first",
                   {{2, F32, 44100, 48000}, {2, F32, 96000, 96000}},
                   std::nullopt,
                   StreamConfig{2, F32, 48000}},
        ChoiceCase{"6-channel float beats stereo 16-bit",
                   {{2, S16, 48000, 48000}, {6, F32, 48000, 48000}},
                   std::nullopt,
                   StreamConfig{6, F32, 48000}},
        ChoiceCase{"a range wide enough is clamped to 48 kHz",
                   {{2, F32, 8000, 192000}},
                   std::nullopt,
                   StreamConfig{2, F32, 48000}},
        ChoiceCase{"equal cost keeps the first range",
                   {{2, F32, 44100, 44100}, {2, F32, 51900, 51900}},
                   std::nullopt,
                   StreamConfig{2, F32, 44100}},
        ChoiceCase{"a strictly cheaper later range wins",
                   {{2, F32, 44100, 44100}, {2, F32, 51899, 51899}},
                   std::nullopt,
                   StreamConfig{2, F32, 51899}},
        ChoiceCase{"zero-channel ranges are skipped",
                   {{0, F32, 48000, 48000}, {1, S16, 22050, 22050}},
                   std::nullopt,
                   StreamConfig{1, S16, 22050}},
        ChoiceCase{"no range: the default configuration",
                   {},
                   StreamConfig{2, F32, 44100},
                   StreamConfig{2, F32, 44100}},
        ChoiceCase{"only zero-channel ranges: the default configuration",
                   {{0, F32, 48000, 48000}},
                   StreamConfig{4, S16, 32000},
                   StreamConfig{4, S16, 32000}},
        ChoiceCase{"nothing at all", {}, std::nullopt, std::nullopt},
        ChoiceCase{"a range given upside down",
                   {{2, F32, 96000, 44100}},
                   std::nullopt,
                   StreamConfig{2, F32, 48000}}),
    testkit::CaseName{});

TEST(StreamConfigCost, AddsTheChannelAndFormatPenalties) {
  EXPECT_EQ(stream_config_cost({2, F32, 48000, 48000}), 0u);
  EXPECT_EQ(stream_config_cost({6, F32, 48000, 48000}), 100000u);
  EXPECT_EQ(stream_config_cost({2, S16, 48000, 48000}), 1000000u);
  // All three parts add up: 1000000 for a format other than float, 100000 for a channel count
  // other than two (mono counts as well as six), and 48000 - 44100 = 3900 for the rate.
  EXPECT_EQ(stream_config_cost({1, SampleFormat::U16, 44100, 44100}), 1103900u);
}

struct ConversionCase {
  float x;
  std::int16_t s16;
  std::uint16_t u16;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  // Spelled out: a case name keeps letters and digits only.
  if (std::isinf(c.x)) {
    *os << (c.x < 0 ? "minus infinity" : "infinity");
  } else {
    *os << c.x;
  }
}

class SampleConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(SampleConversion, ClampsScalesAndTruncatesTowardZero) {
  const ConversionCase& c = GetParam();
  EXPECT_EQ(sample_to_s16(c.x), c.s16) << c.x;
  EXPECT_EQ(sample_to_u16(c.x), c.u16) << c.x;
}

// The signed values are x × 32767, so -1 gives -32767 and -32768 never appears. The unsigned ones
// fit (x + 1) × 32767.5 cut to an integer: 0.5 gives 49151.25, hence 49151. NaN passes through an
// ordinary clamp and its cast to an integer is undefined, so it has to be turned into the value of
// silence, 0 or 32767.
INSTANTIATE_TEST_SUITE_P(
    Table, SampleConversion,
    ::testing::Values(ConversionCase{0.0f, 0, 32767}, ConversionCase{1.0f, 32767, 65535},
                      ConversionCase{-1.0f, -32767, 0}, ConversionCase{2.5f, 32767, 65535},
                      ConversionCase{-7.0f, -32767, 0}, ConversionCase{0.5f, 16383, 49151},
                      ConversionCase{-0.5f, -16383, 16383},
                      // 0.00002 × 32767 = 0.65: truncated toward zero on both sides.
                      ConversionCase{0.00002f, 0, 32768}, ConversionCase{-0.00002f, 0, 32766},
                      ConversionCase{std::numeric_limits<float>::infinity(), 32767, 65535},
                      ConversionCase{-std::numeric_limits<float>::infinity(), -32767, 0},
                      ConversionCase{std::numeric_limits<float>::quiet_NaN(), 0, 32767}),
    testkit::CaseName{});

TEST(ConvertSamples, WritesEachFormatInMachineOrder) {
  const std::vector<float> in{0.25f, -1.0f, 1.0f};

  std::vector<std::byte> f32(in.size() * 4);
  ASSERT_TRUE(convert_samples(in, SampleFormat::F32, f32));
  std::vector<float> back(in.size());
  // The bytes are copied out rather than read through a cast pointer, which would break the
  // aliasing rules.
  std::memcpy(back.data(), f32.data(), f32.size());
  EXPECT_EQ(back, in);

  std::vector<std::byte> s16(in.size() * 2);
  ASSERT_TRUE(convert_samples(in, SampleFormat::S16, s16));
  std::vector<std::int16_t> s(in.size());
  std::memcpy(s.data(), s16.data(), s16.size());
  // 0.25 × 32767 = 8191.75, truncated to 8191.
  EXPECT_EQ(s, (std::vector<std::int16_t>{8191, -32767, 32767}));

  std::vector<std::byte> u16(in.size() * 2);
  ASSERT_TRUE(convert_samples(in, SampleFormat::U16, u16));
  std::vector<std::uint16_t> u(in.size());
  std::memcpy(u.data(), u16.data(), u16.size());
  // 1.25 × 32767.5 = 40959.375, truncated to 40959.
  EXPECT_EQ(u, (std::vector<std::uint16_t>{40959, 0, 65535}));
}

TEST(ConvertSamples, RefusesOtherFormatsAndWrongSizes) {
  const std::vector<float> in{0.25f, -1.0f};
  // The fill pattern makes a partial write visible: a refused call must leave the buffer
  // untouched.
  std::vector<std::byte> out(8, std::byte{0x5a});
  EXPECT_FALSE(convert_samples(in, SampleFormat::S32, out));
  // Two bytes is the right size for two U8 samples, as eight is for S32 above, so these two calls
  // can be refused only for their format. The S16 call below has a supported format but three
  // bytes instead of four.
  EXPECT_FALSE(convert_samples(in, SampleFormat::U8, std::span(out).first(2)));
  EXPECT_FALSE(convert_samples(in, SampleFormat::S16, std::span(out).first(3)));
  EXPECT_EQ(out, std::vector<std::byte>(8, std::byte{0x5a}));
}

}  // namespace
}  // namespace orvex::audio
