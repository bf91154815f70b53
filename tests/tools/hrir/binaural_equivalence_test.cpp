// The binaural renderer against the direct convolution it replaced: the
// KEMAR set read straight from the SOFA file, 256 taps after the delay all
// filters share, interpolated bilinearly and convolved in full, the old
// filters cross-faded into the new ones when the source moves. Both render
// the same moving source (seeded noise circling the listener with a slow
// rise and fall); their outputs are compared in third-octave bands per ear,
// in level difference between the ears, and in time difference between the
// ears. The figures are printed for BENCHMARKS.md.
//
// The renderer with the converter's short, shaped filters is also compared
// with the same renderer given the longer filters the converter used to
// write (the minimum-phase responses cut at 144 taps), on a table of still
// and moving sources: the difference of the outputs relative to the signal,
// and the band levels.
//
// Also checks the converter: the file it writes reads back, and its
// filters, and those of the files the build made, stay within 1 dB of the
// full responses.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/spatial/binaural.h"
#include "engine/audio/spatial/hrir_file.h"
#include "tools/hrir/convert.h"
#include "source_paths.h"

namespace orvex::tools::hrir {
namespace {

using audio::BLOCK_FRAMES;
using audio::Vec3;

constexpr const char* kSofa = "/usr/share/libmysofa/default.sofa";
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kOldTaps = 256;

// The renderer as it was: full filters, no separate delays.
class DirectConvolution {
 public:
  explicit DirectConvolution(const GridResponses& grid)
      : filters_(GRID_AZIMUTHS * GRID_ELEVATIONS * 2 * kOldTaps) {
    const std::size_t n = grid.length;
    const std::size_t count = GRID_AZIMUTHS * GRID_ELEVATIONS * 2;
    float peak = 0.0f;
    for (const float v : grid.filters) peak = std::max(peak, std::fabs(v));
    std::size_t onset = n;
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t k = 0; k < n; ++k) {
        if (std::fabs(grid.filters[f * n + k]) > 0.01f * peak) {
          onset = std::min(onset, k);
          break;
        }
      }
    }
    const std::size_t start = onset > 4 ? onset - 4 : 0;
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t k = 0; k < kOldTaps; ++k) {
        float v = start + k < n ? grid.filters[f * n + start + k] : 0.0f;
        if (k >= kOldTaps - 32) {
          const float t = static_cast<float>(kOldTaps - k) / 32.0f;
          v *= 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * t);
        }
        filters_[f * kOldTaps + k] = v;
      }
    }
  }

  void apply(const float* in, const Vec3& dir, float* out_left, float* out_right) {
    std::copy(in, in + BLOCK_FRAMES, history_.begin() + kOldTaps - 1);
    std::array<float, kOldTaps> l{}, r{};
    interpolate(dir, l.data(), r.data());
    const float* x = history_.data() + kOldTaps - 1;
    convolve(left_.data(), right_.data(), x, out_left, out_right);
    if (primed_) {
      std::array<float, BLOCK_FRAMES> nl{}, nr{};
      convolve(l.data(), r.data(), x, nl.data(), nr.data());
      for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
        const float t = static_cast<float>(n + 1) / BLOCK_FRAMES;
        out_left[n] += (nl[n] - out_left[n]) * t;
        out_right[n] += (nr[n] - out_right[n]) * t;
      }
    } else {
      convolve(l.data(), r.data(), x, out_left, out_right);
      primed_ = true;
    }
    left_ = l;
    right_ = r;
    std::copy(history_.end() - static_cast<std::ptrdiff_t>(kOldTaps - 1), history_.end(), history_.begin());
  }

 private:
  void interpolate(const Vec3& d, float* l, float* r) const {
    const float front = -d.z, leftward = -d.x, up = d.y;
    float az = std::atan2(leftward, front) * 180.0f / std::numbers::pi_v<float>;
    if (az < 0.0f) az += 360.0f;
    const float el =
        std::clamp(std::atan2(up, std::hypot(front, leftward)) * 180.0f / std::numbers::pi_v<float>,
                   GRID_ELEVATION_MIN, 90.0f);
    const float fa = az / GRID_AZIMUTH_STEP;
    const std::size_t a0 = static_cast<std::size_t>(std::floor(fa)) % GRID_AZIMUTHS;
    const std::size_t a1 = (a0 + 1) % GRID_AZIMUTHS;
    const float ta = fa - std::floor(fa);
    const float fe = (el - GRID_ELEVATION_MIN) / GRID_ELEVATION_STEP;
    const std::size_t e0 = std::min<std::size_t>(static_cast<std::size_t>(fe), GRID_ELEVATIONS - 2);
    const float te = std::clamp(fe - static_cast<float>(e0), 0.0f, 1.0f);
    const float w[4] = {(1 - ta) * (1 - te), ta * (1 - te), (1 - ta) * te, ta * te};
    const std::size_t at[4] = {e0 * GRID_AZIMUTHS + a0, e0 * GRID_AZIMUTHS + a1,
                               (e0 + 1) * GRID_AZIMUTHS + a0, (e0 + 1) * GRID_AZIMUTHS + a1};
    for (std::size_t k = 0; k < kOldTaps; ++k) {
      l[k] = r[k] = 0.0f;
      for (int i = 0; i < 4; ++i) {
        l[k] += w[i] * filters_[(2 * at[i]) * kOldTaps + k];
        r[k] += w[i] * filters_[(2 * at[i] + 1) * kOldTaps + k];
      }
    }
  }
  static void convolve(const float* hl, const float* hr, const float* x, float* yl, float* yr) {
    std::fill_n(yl, BLOCK_FRAMES, 0.0f);
    std::fill_n(yr, BLOCK_FRAMES, 0.0f);
    for (std::size_t k = 0; k < kOldTaps; ++k)
      for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
        // x has taps - 1 samples of history before its first one.
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(k);
        yl[n] += hl[k] * x[at];
        yr[n] += hr[k] * x[at];
      }
  }

  std::vector<float> filters_;
  std::array<float, kOldTaps - 1 + BLOCK_FRAMES> history_{};
  std::array<float, kOldTaps> left_{}, right_{};
  bool primed_ = false;
};

struct Rendering {
  std::vector<float> left, right;
};

// Listener space (x right, y up, z back) from azimuth (clockwise from
// ahead) and elevation, in radians.
Vec3 toward(float azimuth, float elevation) {
  return {std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
          -std::cos(elevation) * std::cos(azimuth)};
}

// Seeded noise circling the listener once in two seconds, rising to 40°
// and falling to −30° on the way.
Vec3 circling(float t) {
  const float az = 2.0f * std::numbers::pi_v<float> * t;
  return toward(az, 0.61f * std::sin(2.0f * az) - 0.09f);
}

// Two seconds of seeded noise from the direction `path(t)`, t from 0 to 1.
template <class Render>
Rendering render_path(const std::function<Vec3(float)>& path, Render&& render) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  Rendering out;
  std::vector<float> in(BLOCK_FRAMES), l(BLOCK_FRAMES), r(BLOCK_FRAMES);
  const std::size_t blocks = 2 * kRate / BLOCK_FRAMES;
  for (std::size_t b = 0; b < blocks; ++b) {
    for (auto& x : in) x = noise(rng);
    const float t = static_cast<float>(b) / static_cast<float>(blocks);
    render(in.data(), path(t), l.data(), r.data());
    out.left.insert(out.left.end(), l.begin(), l.end());
    out.right.insert(out.right.end(), r.begin(), r.end());
  }
  return out;
}

// The lag (in samples, positive when the left ear hears later) that best
// lines up the two ears over a window.
int interaural_lag(const float* l, const float* r, std::size_t n) {
  int best = 0;
  double best_value = -1e300;
  for (int lag = -48; lag <= 48; ++lag) {
    double sum = 0.0;
    for (std::size_t i = 64; i + 64 < n; ++i)
      sum += static_cast<double>(l[static_cast<std::ptrdiff_t>(i) + lag]) * r[i];
    if (sum > best_value) {
      best_value = sum;
      best = lag;
    }
  }
  return best;
}

struct Differences {
  double band_rms_db = 0.0;  // per ear and band, over all windows
  double band_p95_db = 0.0;
  double ild_rms_db = 0.0;  // level difference between the ears, per band
  double ild_p95_db = 0.0;
  int itd_max_samples = 0;  // time difference between the ears
  double itd_mean_samples = 0.0;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}
double rms(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return std::sqrt(s / static_cast<double>(v.size()));
}

Differences compare(const Rendering& a, const Rendering& b) {
  constexpr std::size_t kWindow = 4096;
  std::vector<double> bands, ilds;
  std::vector<int> itds;
  std::vector<float> w(kWindow);
  for (std::size_t i = 0; i < kWindow; ++i)
    w[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kWindow);
  auto windowed = [&](const std::vector<float>& x, std::size_t at) {
    std::vector<float> y(kWindow);
    for (std::size_t i = 0; i < kWindow; ++i) y[i] = x[at + i] * w[i];
    return y;
  };
  for (std::size_t at = kWindow; at + kWindow <= a.left.size(); at += kWindow / 2) {
    const auto al = band_levels_db(windowed(a.left, at).data(), kWindow, kRate);
    const auto ar = band_levels_db(windowed(a.right, at).data(), kWindow, kRate);
    const auto bl = band_levels_db(windowed(b.left, at).data(), kWindow, kRate);
    const auto br = band_levels_db(windowed(b.right, at).data(), kWindow, kRate);
    for (std::size_t k = 0; k < al.size(); ++k) {
      bands.push_back(al[k] - bl[k]);
      bands.push_back(ar[k] - br[k]);
      ilds.push_back((al[k] - ar[k]) - (bl[k] - br[k]));
    }
    itds.push_back(interaural_lag(&a.left[at], &a.right[at], kWindow) -
                   interaural_lag(&b.left[at], &b.right[at], kWindow));
  }
  Differences d;
  std::vector<double> abs_bands, abs_ilds;
  for (double x : bands) abs_bands.push_back(std::fabs(x));
  for (double x : ilds) abs_ilds.push_back(std::fabs(x));
  d.band_rms_db = rms(bands);
  d.band_p95_db = percentile(abs_bands, 0.95);
  d.ild_rms_db = rms(ilds);
  d.ild_p95_db = percentile(abs_ilds, 0.95);
  double sum = 0.0;
  for (int x : itds) {
    d.itd_max_samples = std::max(d.itd_max_samples, std::abs(x));
    sum += std::abs(x);
  }
  d.itd_mean_samples = sum / static_cast<double>(itds.size());
  return d;
}

// The set the build converted (assets/hrtf), when assets were made.
std::filesystem::path built_file(std::uint32_t rate) {
  return audio::spatial::hrir_file_for(std::filesystem::path(ORVEX_SOURCE_DIR) / "assets" / "hrtf", rate);
}

// The build's file, with the reader's message as the converter's error text.
std::expected<audio::spatial::HrirSet, std::string> read_built_file(std::uint32_t rate) {
  auto set = audio::spatial::read_hrir_file(built_file(rate));
  if (!set) return std::unexpected(set.error().message);
  return std::move(*set);
}

class KemarSofa : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(kSofa)) return;
    auto grid = read_sofa_grid(kSofa, kRate);
    ASSERT_TRUE(grid) << grid.error();
    grid_ = std::make_unique<GridResponses>(std::move(*grid));
  }
  static void TearDownTestSuite() {
    grid_.reset();
    set_.reset();
    long_set_.reset();
  }
  void SetUp() override {
    if (!grid_) GTEST_SKIP() << "no " << kSofa;
  }
  // The converted set: the build's file when there is one (the conversion
  // takes most of a minute), else converted here.
  static const audio::spatial::HrirSet& converted() {
    if (!set_) {
      auto set = std::filesystem::exists(built_file(kRate)) ? read_built_file(kRate)
                                                            : make_hrir_set(*grid_, {.tolerance_db = 1.0});
      EXPECT_TRUE(set) << set.error();
      set_ = std::make_unique<audio::spatial::HrirSet>(std::move(*set));
    }
    return *set_;
  }
  // The minimum-phase responses cut plainly at the length the converter
  // used before it shaped them.
  static const audio::spatial::HrirSet& long_filters() {
    if (!long_set_) {
      auto set = make_hrir_set(*grid_, {.tolerance_db = 1.0, .refine = false, .taps = kLongTaps});
      EXPECT_TRUE(set) << set.error();
      long_set_ = std::make_unique<audio::spatial::HrirSet>(std::move(*set));
    }
    return *long_set_;
  }
  static constexpr std::uint32_t kLongTaps = 144;
  static std::unique_ptr<GridResponses> grid_;
  static std::unique_ptr<audio::spatial::HrirSet> set_;
  static std::unique_ptr<audio::spatial::HrirSet> long_set_;
};
std::unique_ptr<GridResponses> KemarSofa::grid_;
std::unique_ptr<audio::spatial::HrirSet> KemarSofa::set_;
std::unique_ptr<audio::spatial::HrirSet> KemarSofa::long_set_;

TEST_F(KemarSofa, TheConvertedSetReadsBackAndStaysCloseToTheFullResponses) {
  ConversionReport report;
  auto set = make_hrir_set(*grid_, {.tolerance_db = 1.0}, &report);
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->taps, report.taps);
  const auto bytes = audio::spatial::encode_hrir(*set);
  auto back = audio::spatial::decode_hrir(bytes);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->filters, set->filters);
  EXPECT_EQ(back->delays, set->delays);
  // Cut well short of the recording's length and of the plainly cut
  // filters, with 99% of the filters within 1 dB in every band and none
  // far beyond.
  EXPECT_LE(report.taps, 96u);
  EXPECT_LT(report.taps, grid_->length / 6);
  EXPECT_GE(report.within, report.filters * 99 / 100);
  EXPECT_LT(report.worst_db, 1.5);
  std::printf("converter: %u taps of %zu, %zu of %zu filters within 1 dB, worst %.2f dB\n", report.taps,
              grid_->length, report.within, report.filters, report.worst_db);
}

TEST_F(KemarSofa, TheRendererSoundsLikeTheDirectConvolutionOfTheFullSet) {
  auto hrtf = audio::spatial::Hrtf::from_set(converted(), kRate);
  ASSERT_TRUE(hrtf) << hrtf.error().message;
  audio::spatial::BinauralEffect effect(**hrtf);
  DirectConvolution direct(*grid_);
  const Rendering now = render_path(circling, [&](const float* in, const Vec3& dir, float* l, float* r) {
    effect.apply(in, dir, 1.0f, l, r);
  });
  const Rendering before = render_path(
      circling, [&](const float* in, const Vec3& dir, float* l, float* r) { direct.apply(in, dir, l, r); });
  const Differences d = compare(now, before);
  std::printf(
      "binaural vs direct convolution, moving source: band level difference rms %.2f dB (95%% within %.2f "
      "dB); "
      "interaural level difference rms %.2f dB (95%% within %.2f dB); interaural time difference mean %.2f, "
      "max %d samples\n",
      d.band_rms_db, d.band_p95_db, d.ild_rms_db, d.ild_p95_db, d.itd_mean_samples, d.itd_max_samples);
  // Measured with 144-tap filters: 1.18 and 2.46 dB, 0.99 and 2.08 dB, 0.67
  // and 4 samples. Part
  // of the difference is the old renderer's own: blending four mixed-phase
  // filters whose arrival times differ smears the far ear's response.
  EXPECT_LT(d.band_rms_db, 1.5);
  EXPECT_LT(d.band_p95_db, 3.0);
  EXPECT_LT(d.ild_rms_db, 1.25);
  EXPECT_LT(d.ild_p95_db, 2.5);
  EXPECT_LT(d.itd_mean_samples, 1.0);
  EXPECT_LE(d.itd_max_samples, 5);
}

// The difference between two renderings relative to the second, in dB,
// over both ears, leaving out the first block.
double difference_db(const Rendering& a, const Rendering& b) {
  double diff = 0.0, signal = 0.0;
  for (std::size_t n = BLOCK_FRAMES; n < a.left.size(); ++n) {
    const double dl = static_cast<double>(a.left[n]) - b.left[n];
    const double dr = static_cast<double>(a.right[n]) - b.right[n];
    diff += dl * dl + dr * dr;
    signal += static_cast<double>(b.left[n]) * b.left[n] + static_cast<double>(b.right[n]) * b.right[n];
  }
  return 10.0 * std::log10(diff / signal);
}

struct PathCase {
  const char* what;
  std::function<Vec3(float)> path;
};

class ShortFilters : public KemarSofa, public ::testing::WithParamInterface<PathCase> {};

// The renderer with the short filters against the same renderer with the
// long ones, still and moving.
TEST_P(ShortFilters, SoundLikeTheLongOnes) {
  if (!std::filesystem::exists(built_file(kRate))) GTEST_SKIP() << "no " << built_file(kRate).string();
  auto short_hrtf = audio::spatial::Hrtf::from_set(converted(), kRate);
  auto long_hrtf = audio::spatial::Hrtf::from_set(long_filters(), kRate);
  ASSERT_TRUE(short_hrtf && long_hrtf);
  ASSERT_LT((*short_hrtf)->taps(), (*long_hrtf)->taps());
  audio::spatial::BinauralEffect now(**short_hrtf);
  audio::spatial::BinauralEffect before(**long_hrtf);
  const auto& path = GetParam().path;
  const Rendering a = render_path(
      path, [&](const float* in, const Vec3& dir, float* l, float* r) { now.apply(in, dir, 1.0f, l, r); });
  const Rendering b = render_path(
      path, [&](const float* in, const Vec3& dir, float* l, float* r) { before.apply(in, dir, 1.0f, l, r); });
  const double rms_db = difference_db(a, b);
  const Differences d = compare(a, b);
  std::printf(
      "%s: %u vs %u taps: difference %.1f dB below the signal; band levels rms %.2f dB (95%% within %.2f "
      "dB); interaural level rms %.2f dB; interaural time mean %.2f, max %d samples\n",
      GetParam().what, converted().taps, long_filters().taps, -rms_db, d.band_rms_db, d.band_p95_db,
      d.ild_rms_db, d.itd_mean_samples, d.itd_max_samples);
  EXPECT_LT(rms_db, -20.0) << GetParam().what;
  EXPECT_LT(d.band_rms_db, 0.5) << GetParam().what;
  EXPECT_LT(d.band_p95_db, 1.0) << GetParam().what;
  EXPECT_LT(d.ild_rms_db, 0.5) << GetParam().what;
  EXPECT_LE(d.itd_max_samples, 1) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShortFilters,
    ::testing::Values(
        PathCase{"ahead", [](float) { return toward(0.0f, 0.0f); }},
        PathCase{"left", [](float) { return toward(-1.5708f, 0.0f); }},
        PathCase{"behind right, raised", [](float) { return toward(2.3f, 0.5f); }},
        PathCase{"below ahead", [](float) { return toward(0.3f, -0.6f); }},
        PathCase{"circling, rising and falling", circling},
        PathCase{"jumping between left and right",
                 [](float t) { return toward(static_cast<int>(t * 8.0f) % 2 == 0 ? -1.2f : 1.2f, 0.1f); }},
        PathCase{"drifting slowly across the front", [](float t) { return toward(0.6f * t - 0.3f, 0.0f); }}),
    [](const ::testing::TestParamInfo<PathCase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// The files the build made: every filter against the full response it was
// made from, in the bands the converter measures.
TEST(BuiltFiles, StayWithinOneDecibelOfTheFullResponses) {
  if (!std::filesystem::exists(kSofa)) GTEST_SKIP() << "no " << kSofa;
  for (const std::uint32_t rate : {44100u, 48000u}) {
    const auto file = built_file(rate);
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file.string() << " (assets not generated)";
    auto set = audio::spatial::read_hrir_file(file);
    ASSERT_TRUE(set) << set.error().message;
    auto grid = read_sofa_grid(kSofa, rate);
    ASSERT_TRUE(grid) << grid.error();
    ASSERT_EQ(set->directions() * 2 * grid->length, grid->filters.size());
    const std::size_t taps = set->taps;
    std::size_t within = 0;
    double worst = 0.0;
    const std::size_t filters = set->directions() * 2;
    for (std::size_t f = 0; f < filters; ++f) {
      const auto full = band_levels_db(&grid->filters[f * grid->length], grid->length, rate);
      const auto cut = band_levels_db(&set->filters[f * taps], taps, rate);
      double off = 0.0;
      for (std::size_t k = 0; k < full.size(); ++k) off = std::max(off, std::fabs(full[k] - cut[k]));
      within += off <= 1.0 ? 1 : 0;
      worst = std::max(worst, off);
    }
    std::printf("%s: %zu taps, %zu of %zu filters within 1 dB, worst %.2f dB\n", file.string().c_str(), taps,
                within, filters, worst);
    EXPECT_LT(taps, 144u) << rate;
    EXPECT_GE(within, filters * 99 / 100) << rate;
    EXPECT_LT(worst, 1.5) << rate;
  }
}

}  // namespace
}  // namespace orvex::tools::hrir
