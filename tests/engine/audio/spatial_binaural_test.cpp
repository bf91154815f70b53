// The binaural renderer: the direction grid and its interpolation (with a
// made-up set of filters whose values name their own direction), the KEMAR
// set rendering a side source louder in the near ear, and the engine-wide
// system that loads the set on a worker and pools the effects.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "engine/app/log.h"
#include "engine/audio/spatial/binaural.h"

namespace orvex::audio::spatial {
namespace {

// Tap 0 of the left filter holds the azimuth, tap 0 of the right one the
// elevation of the grid point, so interpolation can be read off directly.
std::unique_ptr<Hrtf> labelled_grid() {
  return Hrtf::from_function(48000, [](float az, float el, float* l, float* r) {
    l[0] = az;
    r[0] = el;
  });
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
  std::vector<float> l(HRTF_TAPS), r(HRTF_TAPS);
  hrtf->interpolate(c.direction, l.data(), r.data());
  EXPECT_NEAR(l[0], c.azimuth, 1e-3f) << c.what;
  EXPECT_NEAR(r[0], c.elevation, 1e-3f) << c.what;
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
                                    0}));

// A second of seeded noise, rendered block by block from one direction.
struct Ears {
  double left = 0.0;
  double right = 0.0;
};

Ears render_noise(BinauralEffect& effect, const Vec3& direction, float blend,
                  std::vector<float>* left_out = nullptr, std::vector<float>* input_out = nullptr) {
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
    if (input_out) input_out->insert(input_out->end(), in.begin(), in.end());
  }
  return e;
}

class Kemar : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(DEFAULT_SOFA_PATH)) return;
    // 44.1 kHz is the set's own rate, so loading it needs no resampling.
    auto loaded = Hrtf::load(DEFAULT_SOFA_PATH, 44100);
    ASSERT_TRUE(loaded) << loaded.error();
    hrtf_ = std::move(*loaded);
  }
  static void TearDownTestSuite() { hrtf_.reset(); }
  void SetUp() override {
    if (!hrtf_) GTEST_SKIP() << "no " << DEFAULT_SOFA_PATH;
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

class Warnings {
 public:
  Warnings() : sink_(std::make_shared<Sink>()) { log::add_sink(sink_); }
  ~Warnings() { log::remove_sink(sink_); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex lines_mutex;
    std::vector<std::string> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      if (msg.logger_name != log::kAudioEngine) return;
      std::lock_guard lock(lines_mutex);
      lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

bool wait_settled(const BinauralSystem& s) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!s.settled()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(BinauralSystem, AnUnsupportedRateWarnsOnceAndNeverLoads) {
  Warnings w;
  BinauralSystem system(22050);
  EXPECT_EQ(
      w.lines(),
      std::vector<std::string>{
          "audio: binaural HRTF needs 44.1/48 kHz output, device is 22050 Hz; using built-in binaural"});
  EXPECT_EQ(system.take(), nullptr);
  system.poll(true);
  EXPECT_TRUE(system.settled());
  EXPECT_FALSE(system.ready());
  EXPECT_EQ(w.lines().size(), 1u);
}

TEST(BinauralSystem, AMissingFileWarnsAndLeavesTheHeadModel) {
  Warnings w;
  const std::string path = (std::filesystem::temp_directory_path() / "orvex-no-such.sofa").string();
  BinauralSystem system(48000, path);
  EXPECT_EQ(system.take(), nullptr);  // asks for the load
  system.poll();
  ASSERT_TRUE(wait_settled(system));
  EXPECT_FALSE(system.ready());
  EXPECT_EQ(system.take(), nullptr);
  ASSERT_EQ(w.lines().size(), 1u);
  EXPECT_TRUE(w.lines()[0].starts_with("audio: binaural HRTF failed: cannot read " + path)) << w.lines()[0];
  EXPECT_TRUE(w.lines()[0].ends_with("; using built-in binaural")) << w.lines()[0];
}

TEST(BinauralSystem, LoadsOnlyWhenAskedAndPoolsUpToNinetySixEffects) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows build has no SOFA reader (libmysofa)";
#endif
  if (!std::filesystem::exists(DEFAULT_SOFA_PATH)) GTEST_SKIP() << "no " << DEFAULT_SOFA_PATH;
  Warnings w;
  BinauralSystem system(44100);
  system.poll();
  EXPECT_FALSE(system.settled());  // nobody asked yet
  EXPECT_EQ(system.take(), nullptr);
  system.poll();
  ASSERT_TRUE(wait_settled(system));
  ASSERT_TRUE(system.ready());
  EXPECT_EQ(w.lines(), std::vector<std::string>{"audio: binaural HRTF ready (48 effects pooled)"});
  EXPECT_EQ(system.pooled(), EFFECT_POOL_INITIAL);

  std::vector<std::unique_ptr<BinauralEffect>> taken;
  for (int i = 0; i < 100; ++i) {
    taken.push_back(system.take());
    ASSERT_NE(taken.back(), nullptr);  // beyond the pool, made on demand
  }
  EXPECT_EQ(system.pooled(), 0u);
  for (auto& e : taken) system.give_back(std::move(e));
  EXPECT_EQ(system.pooled(), EFFECT_POOL_MAX);
}

}  // namespace
}  // namespace orvex::audio::spatial
