// The binaural renderer: the HRIR file reader (a damaged file is refused),
// the direction grid and its interpolation (with a made-up set whose values
// name their own direction), the toy head of the fixture file rendering
// level and time differences, the KEMAR set made by the build rendering a
// side source louder in the near ear, and the engine-wide system that
// loads the set on a worker and pools the effects.

#include <bit>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/audio/spatial/binaural.h"
#include "engine/audio/spatial/hrir_file.h"
#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "source_paths.h"

namespace orvex::audio::spatial {
namespace {

const std::filesystem::path kFixtureFolder = std::filesystem::path(ORVEX_TEST_FIXTURES) / "hrtf";
// The set the build converts from the SOFA file, when assets were made.
const std::filesystem::path kBuiltFolder = std::filesystem::path(ORVEX_SOURCE_DIR) / "assets" / "hrtf";

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 5° × 10° grid from −40° to +90° filled by `response(azimuth°,
// elevation°, set, direction)`.
HrirSet grid_set(std::uint32_t taps,
                 const std::function<void(float, float, float*, float*, float&, float&)>& response) {
  HrirSet set;
  set.rate = 48000;
  set.azimuths = 72;
  set.elevations = 14;
  set.azimuth_step = 5.0f;
  set.elevation_min = -40.0f;
  set.elevation_step = 10.0f;
  set.taps = taps;
  set.delays.resize(2 * set.directions());
  set.filters.resize(2 * taps * set.directions());
  for (std::size_t i = 0; i < set.directions(); ++i)
    response(set.azimuth_of(i), set.elevation_of(i), &set.filters[2 * i * taps],
             &set.filters[(2 * i + 1) * taps], set.delays[2 * i], set.delays[2 * i + 1]);
  return set;
}

// ------------------------------------------------------------------ file

TEST(HrirFile, WhatIsWrittenIsReadBack) {
  const HrirSet set = grid_set(16, [](float az, float el, float* l, float* r, float& dl, float& dr) {
    for (std::size_t k = 0; k < 16; ++k) {
      l[k] = az / 360.0f - static_cast<float>(k) * 0.01f;
      r[k] = el / 90.0f + static_cast<float>(k) * 0.02f;
    }
    dl = az / 10.0f;
    dr = (el + 40.0f) / 10.0f;
  });
  const auto bytes = encode_hrir(set);
  ASSERT_EQ(bytes.size(), HRIR_HEADER_BYTES + set.directions() * (16 + 8 * 16));
  auto back = decode_hrir(bytes);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->rate, set.rate);
  EXPECT_EQ(back->taps, set.taps);
  EXPECT_EQ(back->azimuths, set.azimuths);
  EXPECT_EQ(back->elevations, set.elevations);
  EXPECT_EQ(back->delays, set.delays);
  EXPECT_EQ(back->filters, set.filters);
}

// Damages to the fixture file: each must be refused with its reason.
struct Damage {
  const char* what;
  std::function<void(std::vector<std::uint8_t>&)> apply;
  const char* reason;  // part of the error text
  ErrorCode code = ErrorCode::InvalidData;
};

void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_f32(std::vector<std::uint8_t>& b, std::size_t at, float v) {
  put_u32(b, at, std::bit_cast<std::uint32_t>(v));
}

class HrirFileDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(HrirFileDamage, IsRefused) {
  auto bytes = read_bytes(kFixtureFolder / "default-44100.hrir");
  ASSERT_EQ(bytes.size(), 684u);
  ASSERT_TRUE(decode_hrir(bytes)) << "the fixture itself must be good";
  GetParam().apply(bytes);
  auto set = decode_hrir(bytes);
  ASSERT_FALSE(set) << GetParam().what;
  EXPECT_NE(set.error().message.find(GetParam().reason), std::string::npos) << set.error().message;
  EXPECT_EQ(set.error().code, GetParam().code) << set.error().message;
}

const float kNan = std::numeric_limits<float>::quiet_NaN();
// Offsets in the fixture: directions from 44, filters from 44 + 16 × 8.
constexpr std::size_t kFirstDirection = 44;
constexpr std::size_t kFirstFilter = 44 + 16 * 8;

INSTANTIATE_TEST_SUITE_P(
    Table, HrirFileDamage,
    ::testing::Values(
        Damage{"empty", [](auto& b) { b.clear(); }, "too short"},
        Damage{"cut in the header", [](auto& b) { b.resize(30); }, "too short"},
        Damage{"cut in the filters", [](auto& b) { b.resize(b.size() - 1); }, "where 684 were expected"},
        Damage{"a byte too many", [](auto& b) { b.push_back(0); }, "where 684 were expected"},
        Damage{"another magic", [](auto& b) { b[0] = 'X'; }, "not an HRIR file"},
        Damage{"a later version", [](auto& b) { put_u32(b, 8, 2); }, "version 2",
               ErrorCode::UnsupportedFormat},
        Damage{"no taps", [](auto& b) { put_u32(b, 36, 0); }, "0 taps"},
        Damage{"too many taps", [](auto& b) { put_u32(b, 36, 100000); }, "100000 taps"},
        Damage{"a huge grid", [](auto& b) { put_u32(b, 16, 0x40000000); }, "grid of"},
        Damage{"azimuths that do not go round", [](auto& b) { put_f32(b, 24, 80.0f); }, "go round"},
        Damage{"elevations past the pole", [](auto& b) { put_f32(b, 32, 200.0f); }, "elevations"},
        Damage{"a count that does not fit the grid", [](auto& b) { put_u32(b, 40, 9); }, "9 directions"},
        Damage{"a direction off the grid", [](auto& b) { put_f32(b, kFirstDirection + 16, 45.0f); },
               "direction 1 is off the grid"},
        Damage{"a NaN delay", [](auto& b) { put_f32(b, kFirstDirection + 8, kNan); }, "delay of nan"},
        Damage{"a negative delay", [](auto& b) { put_f32(b, kFirstDirection + 12, -1.0f); }, "delay of -1"},
        Damage{"a NaN tap", [](auto& b) { put_f32(b, kFirstFilter + 4, kNan); }, "unusable value"},
        Damage{"an infinite tap", [](auto& b) { put_f32(b, b.size() - 4, INFINITY); }, "unusable value"}),
    testkit::CaseName{});

// ------------------------------------------------------------------ grid

// Tap 0 of the left filter holds the azimuth, tap 0 of the right one the
// elevation of the grid point, so interpolation can be read off directly;
// the delays hold a tenth of each.
std::unique_ptr<Hrtf> labelled_grid() {
  auto h = Hrtf::from_set(grid_set(8,
                                   [](float az, float el, float* l, float* r, float& dl, float& dr) {
                                     l[0] = az;
                                     r[0] = el;
                                     dl = az / 10.0f;
                                     dr = (el + 40.0f) / 10.0f;
                                   }),
                          48000);
  EXPECT_TRUE(h);
  return std::move(*h);
}

struct DirectionCase {
  const char* what;
  Vec3 direction;  // listener space: x right, y up, z back
  float azimuth;   // counter-clockwise from ahead, as the grid counts
  float elevation;
};

class HrtfInterpolation : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(HrtfInterpolation, FindsTheDirectionOnTheGrid) {
  const DirectionCase& c = GetParam();
  auto hrtf = labelled_grid();
  HrirPair pair;
  hrtf->interpolate(c.direction, pair);
  EXPECT_NEAR(pair.left[0], c.azimuth, 1e-3f) << c.what;
  EXPECT_NEAR(pair.right[0], c.elevation, 1e-3f) << c.what;
  EXPECT_NEAR(pair.delay_left, c.azimuth / 10.0f, 1e-3f) << c.what;
  EXPECT_NEAR(pair.delay_right, (c.elevation + 40.0f) / 10.0f, 1e-3f) << c.what;
}

const float kHalf = std::sqrt(0.5f);

INSTANTIATE_TEST_SUITE_P(
    Table, HrtfInterpolation,
    ::testing::Values(DirectionCase{"ahead", {0, 0, -1}, 0, 0}, DirectionCase{"left", {-1, 0, 0}, 90, 0},
                      DirectionCase{"behind", {0, 0, 1}, 180, 0}, DirectionCase{"right", {1, 0, 0}, 270, 0},
                      DirectionCase{"zero length is ahead", {0, 0, 0}, 0, 0},
                      DirectionCase{"not unit length", {0, 0, -7}, 0, 0},
                      DirectionCase{"45 degrees up ahead", {0, kHalf, -kHalf}, 0, 45},
                      DirectionCase{"below the lowest row is clamped", {0, -1, -0.01f}, 0, -40},
                      // 2.5° right of ahead lies halfway between 355° and 0°.
                      DirectionCase{"between the last and first column",
                                    {std::sin(0.0436332f), 0, -std::cos(0.0436332f)},
                                    177.5f,
                                    0}),
    testkit::CaseName{});

TEST(Hrtf, ASetForAnotherRateIsRefused) {
  auto set = grid_set(8, [](float, float, float*, float*, float&, float&) {});
  auto hrtf = Hrtf::from_set(set, 44100);
  ASSERT_FALSE(hrtf);
  EXPECT_EQ(hrtf.error().message, "made for 48000 Hz, not 44100 Hz");
  EXPECT_EQ(hrtf.error().code, ErrorCode::InvalidData);
}

// ------------------------------------------------------------------ rendering

// Blocks of seeded noise, rendered from one direction.
struct Ears {
  double left = 0.0;
  double right = 0.0;
};

Ears render_noise(BinauralEffect& effect, const Vec3& direction, float blend,
                  std::vector<float>* left_out = nullptr, std::vector<float>* input_out = nullptr,
                  std::vector<float>* right_out = nullptr) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  Ears e;
  std::vector<float> in(BLOCK_FRAMES), l(BLOCK_FRAMES), r(BLOCK_FRAMES);
  for (int b = 0; b < 40; ++b) {
    for (auto& x : in) x = noise(rng);
    effect.apply(in.data(), direction, blend, l.data(), r.data());
    for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
      e.left += static_cast<double>(l[n]) * l[n];
      e.right += static_cast<double>(r[n]) * r[n];
    }
    if (left_out) left_out->insert(left_out->end(), l.begin(), l.end());
    if (right_out) right_out->insert(right_out->end(), r.begin(), r.end());
    if (input_out) input_out->insert(input_out->end(), in.begin(), in.end());
  }
  return e;
}

TEST(ToyHead, ARightSourceReachesTheLeftEarLaterAndQuieter) {
  auto hrtf = Hrtf::load(kFixtureFolder / "default-44100.hrir", 44100);
  ASSERT_TRUE(hrtf) << hrtf.error().message;
  ASSERT_EQ((*hrtf)->taps(), 8u);
  BinauralEffect effect(**hrtf);
  std::vector<float> left, right, input;
  // Straight right at elevation 0 lies between the rows at −40° and +50°,
  // which hold the same filters.
  render_noise(effect, {1, 0, 0}, 1.0f, &left, &input, &right);
  // Each ear is the input through (1, 0.25), scaled and delayed: the right
  // ear by the renderer's own latency, the left 20 samples more.
  constexpr std::size_t lag = BinauralEffect::DELAY_OFFSET;
  for (std::size_t n = 40; n < input.size(); ++n) {
    const float expected = input[n - lag] + 0.25f * input[n - lag - 1];
    ASSERT_NEAR(right[n], expected, 1e-5f) << n;
    ASSERT_NEAR(left[n], (input[n - lag - 20] + 0.25f * input[n - lag - 21]) / 3.0f, 1e-5f) << n;
  }
}

// Partly binaural output is the fully binaural one mixed with the input by
// the blend, which glides from the last block's value to this block's
// across the block: out = b·wet + (1 − b)·dry with b at sample n of the
// block = b0 + (b1 − b0)·(n + 1)/BLOCK_FRAMES. Checked on a source that
// moves (so the ears' delays glide too), for steady and changing blends.
struct BlendCase {
  const char* what;
  std::vector<float> blends;  // per block
};

class ToyHeadBlend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(ToyHeadBlend, MixesTheBinauralOutputWithTheInput) {
  auto hrtf = Hrtf::load(kFixtureFolder / "default-44100.hrir", 44100);
  ASSERT_TRUE(hrtf) << hrtf.error().message;
  BinauralEffect wet(**hrtf), mixed(**hrtf);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> in(BLOCK_FRAMES), wl(BLOCK_FRAMES), wr(BLOCK_FRAMES), ml(BLOCK_FRAMES), mr(BLOCK_FRAMES);
  const auto& blends = GetParam().blends;
  float last = blends[0];
  for (std::size_t b = 0; b < blends.size(); ++b) {
    for (auto& x : in) x = noise(rng);
    // From the right round the front to the left, a little each block.
    const float a = 1.5708f - 0.4f * static_cast<float>(b);
    const Vec3 dir{std::sin(a), 0.0f, -std::cos(a)};
    wet.apply(in.data(), dir, 1.0f, wl.data(), wr.data());
    mixed.apply(in.data(), dir, blends[b], ml.data(), mr.data());
    for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
      const float t = last + (blends[b] - last) * static_cast<float>(n + 1) / BLOCK_FRAMES;
      ASSERT_NEAR(ml[n], t * wl[n] + (1.0f - t) * in[n], 1e-5f)
          << GetParam().what << " block " << b << " " << n;
      ASSERT_NEAR(mr[n], t * wr[n] + (1.0f - t) * in[n], 1e-5f)
          << GetParam().what << " block " << b << " " << n;
    }
    last = blends[b];
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ToyHeadBlend,
                         ::testing::Values(BlendCase{"steady half", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
                                           BlendCase{"rising", {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f}},
                                           BlendCase{"falling from full", {1.0f, 1.0f, 0.3f, 0.0f, 0.0f}},
                                           BlendCase{"jumping", {1.0f, 0.0f, 1.0f, 0.2f, 0.9f}}));

// The set the build makes from the KEMAR recording.
class Kemar : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto file = hrir_file_for(kBuiltFolder, 44100);
    if (!std::filesystem::exists(file)) return;
    auto loaded = Hrtf::load(file, 44100);
    ASSERT_TRUE(loaded) << loaded.error().message;
    hrtf_ = std::move(*loaded);
  }
  static void TearDownTestSuite() { hrtf_.reset(); }
  void SetUp() override {
    if (!hrtf_) GTEST_SKIP() << "no " << kBuiltFolder.string() << " (assets not generated)";
  }
  static std::unique_ptr<Hrtf> hrtf_;
};
std::unique_ptr<Hrtf> Kemar::hrtf_;

TEST_F(Kemar, ASourceOnOneSideIsLouderInThatEar) {
  BinauralEffect effect(*hrtf_);
  const Ears right = render_noise(effect, {1, 0, 0}, 1.0f);
  EXPECT_GT(right.right, 3.0 * right.left);
  effect.reset();
  const Ears left = render_noise(effect, {-1, 0, 0}, 1.0f);
  EXPECT_GT(left.left, 3.0 * left.right);
}

TEST_F(Kemar, ASourceAheadOrBehindIsEqualInBothEars) {
  for (const Vec3 dir : {Vec3{0, 0, -1}, Vec3{0, 0, 1}}) {
    BinauralEffect effect(*hrtf_);
    const Ears e = render_noise(effect, dir, 1.0f);
    EXPECT_NEAR(e.left / e.right, 1.0, 0.15);
    EXPECT_GT(e.left, 1.0);
  }
}

TEST_F(Kemar, BlendZeroPassesTheInputToBothEars) {
  BinauralEffect effect(*hrtf_);
  std::vector<float> left, input;
  render_noise(effect, {1, 0, 0}, 0.0f, &left, &input);
  EXPECT_EQ(left, input);
}

TEST_F(Kemar, AMovingSourceIsCrossFadedWithoutAJump) {
  // A steady tone swept from hard left to hard right in one block: with the
  // cross-fade no step between two output samples exceeds what the filters
  // themselves produce for the tone.
  BinauralEffect effect(*hrtf_);
  std::vector<float> in(BLOCK_FRAMES), l(BLOCK_FRAMES), r(BLOCK_FRAMES);
  float max_step = 0.0f;
  float max_level = 0.0f;
  float last = 0.0f;
  std::size_t t = 0;
  for (int b = 0; b < 8; ++b) {
    for (auto& x : in) x = 0.3f * std::sin(2.0f * 3.14159265f * 200.0f * static_cast<float>(t++) / 44100.0f);
    const Vec3 dir = b < 4 ? Vec3{-1, 0, 0} : Vec3{1, 0, 0};
    effect.apply(in.data(), dir, 1.0f, l.data(), r.data());
    for (float v : l) {
      if (b > 0) max_step = std::max(max_step, std::fabs(v - last));
      max_level = std::max(max_level, std::fabs(v));
      last = v;
    }
  }
  // A 200 Hz sine of amplitude A changes by at most A·2π·200/44100 per sample.
  EXPECT_LT(max_step, max_level * 2.0f * 3.14159265f * 200.0f / 44100.0f * 1.5f);
}

// ------------------------------------------------------------------ system

bool wait_settled(const BinauralSystem& s) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!s.settled()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(BinauralSystem, AnUnsupportedRateWarnsOnceAndNeverLoads) {
  testkit::LogCapture w;
  BinauralSystem system(22050, kFixtureFolder);
  EXPECT_EQ(w.texts_of(log::kAudioEngine),
            std::vector<std::string>{"audio: binaural HRTF needs 44.1/48 kHz output, device is 22050 "
                                     "Hz; using built-in binaural"});
  EXPECT_EQ(system.take(), nullptr);
  system.poll(true);
  EXPECT_TRUE(system.settled());
  EXPECT_FALSE(system.ready());
  EXPECT_EQ(w.texts_of(log::kAudioEngine).size(), 1u);
}

// A missing, a damaged and a cut file, and one for another rate: each is
// logged once and leaves the head model.
struct BadFolder {
  const char* what;
  std::function<void(const std::filesystem::path& folder)> make;
  const char* reason;
  ErrorCode code;  // of the load the system makes
};

class BinauralSystemBadData : public ::testing::TestWithParam<BadFolder> {};

TEST_P(BinauralSystemBadData, WarnsAndLeavesTheHeadModel) {
  testkit::TempDir folder("orvex-hrtf");
  GetParam().make(folder.path());
  testkit::LogCapture w;
  BinauralSystem system(44100, folder.path());
  EXPECT_EQ(system.take(), nullptr);  // asks for the load
  system.poll();
  ASSERT_TRUE(wait_settled(system));
  EXPECT_FALSE(system.ready());
  EXPECT_EQ(system.take(), nullptr);
  ASSERT_EQ(w.texts_of(log::kAudioEngine).size(), 1u);
  const std::string line = w.texts_of(log::kAudioEngine)[0];
  EXPECT_TRUE(line.starts_with("audio: binaural HRTF failed: ")) << line;
  EXPECT_NE(line.find(GetParam().reason), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with("; using built-in binaural")) << line;
  const auto loaded = Hrtf::load(hrir_file_for(folder.path(), 44100), 44100);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().code, GetParam().code) << loaded.error().message;
}

const auto kFixtureBytes = [] { return read_bytes(kFixtureFolder / "default-44100.hrir"); };

INSTANTIATE_TEST_SUITE_P(
    Table, BinauralSystemBadData,
    ::testing::Values(BadFolder{"missing", [](const auto&) {}, "cannot open", ErrorCode::Io},
                      BadFolder{"cut short",
                                [](const auto& f) {
                                  auto b = kFixtureBytes();
                                  b.resize(500);
                                  write_bytes(f / "default-44100.hrir", b);
                                },
                                "500 bytes where 684 were expected", ErrorCode::InvalidData},
                      BadFolder{"damaged",
                                [](const auto& f) {
                                  auto b = kFixtureBytes();
                                  put_f32(b, kFirstFilter, kNan);
                                  write_bytes(f / "default-44100.hrir", b);
                                },
                                "unusable value", ErrorCode::InvalidData},
                      BadFolder{"made for another rate",
                                [](const auto& f) {
                                  auto b = kFixtureBytes();
                                  put_u32(b, 12, 48000);
                                  write_bytes(f / "default-44100.hrir", b);
                                },
                                "made for 48000 Hz, not 44100 Hz", ErrorCode::InvalidData}),
    testkit::CaseName{});

TEST(BinauralSystem, LoadsOnlyWhenAskedAndPoolsEveryEffectInAdvance) {
  testkit::LogCapture w;
  BinauralSystem system(44100, kFixtureFolder);
  system.poll();
  EXPECT_FALSE(system.settled());  // nobody asked yet
  system.request();
  system.poll();
  ASSERT_TRUE(wait_settled(system));
  ASSERT_TRUE(system.ready());
  EXPECT_EQ(w.texts_of(log::kAudioEngine),
            std::vector<std::string>{"audio: binaural HRTF ready (96 effects pooled)"});
  EXPECT_EQ(system.pooled(), EFFECT_POOL_SIZE);

  // The pool is all there is: once it is empty, voices get the head model
  // instead of an effect made on the render side.
  std::vector<std::unique_ptr<BinauralEffect>> taken;
  for (std::size_t i = 0; i < EFFECT_POOL_SIZE; ++i) {
    taken.push_back(system.take());
    ASSERT_NE(taken.back(), nullptr);
  }
  EXPECT_EQ(system.pooled(), 0u);
  EXPECT_EQ(system.take(), nullptr);
  for (auto& e : taken) system.give_back(std::move(e));
  EXPECT_EQ(system.pooled(), EFFECT_POOL_SIZE);
}

}  // namespace
}  // namespace orvex::audio::spatial
