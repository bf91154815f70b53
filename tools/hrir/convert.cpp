#include "tools/hrir/convert.h"

#include <mysofa.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

namespace orvex::tools::hrir {

namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;
// Large enough that the cepstrum of a 558-tap filter does not alias.
constexpr std::size_t kFftSize = 8192;
// Levels this far below an ear's loudest band count as this far only.
constexpr double kFloorDb = -20.0;
constexpr double kLowestHz = 200.0;
constexpr double kHighestHz = 18000.0;
// A few filters (the far ear's, at directions where it hears little) need
// much longer to settle within the tolerance; this share may stray.
constexpr double kStrayShare = 0.01;
// An onset is where the filter first reaches this part of its peak.
constexpr double kOnsetFraction = 0.1;

struct SofaCloser {
  void operator()(MYSOFA_EASY* easy) const { mysofa_close(easy); }
};

// In-place radix-2 transform; `inverse` also divides by the size.
void fft(std::vector<Complex>& a, bool inverse) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = 2.0 * kPi / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
    const Complex step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      Complex w(1.0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const Complex u = a[i + k];
        const Complex v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
  if (inverse)
    for (auto& x : a) x /= static_cast<double>(n);
}

std::vector<Complex> spectrum(const float* h, std::size_t n) {
  std::vector<Complex> a(kFftSize);
  for (std::size_t k = 0; k < n && k < kFftSize; ++k) a[k] = h[k];
  fft(a, false);
  return a;
}

// The minimum-phase filter with the magnitude response of `h` (homomorphic
// method: the folded real cepstrum of the log magnitude).
std::vector<double> minimum_phase(const float* h, std::size_t n) {
  auto a = spectrum(h, n);
  double peak = 0.0;
  for (const auto& x : a) peak = std::max(peak, std::abs(x));
  const double floor = std::max(peak * 1e-5, 1e-30);
  for (auto& x : a) x = std::log(std::max(std::abs(x), floor));
  fft(a, true);
  for (std::size_t k = 1; k < kFftSize / 2; ++k) {
    a[k] *= 2.0;
    a[kFftSize - k] = 0.0;
  }
  fft(a, false);
  for (auto& x : a) x = std::exp(x);
  fft(a, true);
  std::vector<double> out(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = a[k].real();
  return out;
}

// Where `h` first reaches kOnsetFraction of its peak, in samples, with the
// crossing interpolated between the two samples around it.
double onset(const float* h, std::size_t n) {
  double peak = 0.0;
  for (std::size_t k = 0; k < n; ++k) peak = std::max(peak, std::fabs(static_cast<double>(h[k])));
  const double level = kOnsetFraction * peak;
  for (std::size_t k = 0; k < n; ++k) {
    const double v = std::fabs(static_cast<double>(h[k]));
    if (v >= level) {
      if (k == 0) return 0.0;
      const double before = std::fabs(static_cast<double>(h[k - 1]));
      return static_cast<double>(k - 1) + (level - before) / std::max(v - before, 1e-30);
    }
  }
  return 0.0;
}

// Levels in third-octave bands from kLowestHz to kHighestHz (power summed
// over each band's bins), in dB, floored at kFloorDb below the loudest band.
std::vector<double> levels_db(const std::vector<Complex>& a, std::uint32_t rate) {
  std::vector<double> db;
  const double bin_hz = static_cast<double>(rate) / kFftSize;
  for (double low = kLowestHz; low < kHighestHz; low *= std::exp2(1.0 / 3.0)) {
    const double high = std::min(low * std::exp2(1.0 / 3.0), kHighestHz);
    const auto first = static_cast<std::size_t>(std::ceil(low / bin_hz));
    const auto last = std::max(first, static_cast<std::size_t>(std::floor(high / bin_hz)));
    double power = 0.0;
    for (std::size_t k = first; k <= last; ++k) power += std::norm(a[k]);
    db.push_back(10.0 * std::log10(std::max(power / static_cast<double>(last - first + 1), 1e-30)));
  }
  const double loudest = *std::max_element(db.begin(), db.end());
  for (auto& v : db) v = std::max(v, loudest + kFloorDb);
  return db;
}

// The first `taps` of `h`, the last few faded out so the cut adds no step.
std::vector<float> cut(const std::vector<double>& h, std::size_t taps) {
  std::vector<float> out(taps);
  const std::size_t fade = std::max<std::size_t>(taps / 8, 1);
  for (std::size_t k = 0; k < taps; ++k) {
    double v = k < h.size() ? h[k] : 0.0;
    if (k + fade >= taps) {
      const double t = static_cast<double>(taps - k) / static_cast<double>(fade + 1);
      v *= 0.5 - 0.5 * std::cos(kPi * t);
    }
    out[k] = static_cast<float>(v);
  }
  return out;
}

}  // namespace

std::vector<double> band_levels_db(const float* x, std::size_t n, std::uint32_t rate) {
  return levels_db(spectrum(x, n), rate);
}

std::expected<GridResponses, std::string> read_sofa_grid(const std::string& path, std::uint32_t rate) {
  int length = 0;
  int error = 0;
  std::unique_ptr<MYSOFA_EASY, SofaCloser> easy(
      mysofa_open(path.c_str(), static_cast<float>(rate), &length, &error));
  if (!easy || length <= 0)
    return std::unexpected(fmt::format("cannot read {} (libmysofa error {})", path, error));
  const auto n = static_cast<std::size_t>(length);
  // Room for delays the file keeps apart from the filters.
  const std::size_t pad = static_cast<std::size_t>(rate / 500);
  GridResponses grid;
  grid.rate = rate;
  grid.length = n + pad;
  grid.filters.assign(GRID_AZIMUTHS * GRID_ELEVATIONS * 2 * grid.length, 0.0f);
  std::vector<float> l(n), r(n);
  for (std::size_t e = 0; e < GRID_ELEVATIONS; ++e) {
    for (std::size_t a = 0; a < GRID_AZIMUTHS; ++a) {
      const double az = static_cast<double>(a) * GRID_AZIMUTH_STEP * kPi / 180.0;
      const double el = (GRID_ELEVATION_MIN + static_cast<double>(e) * GRID_ELEVATION_STEP) * kPi / 180.0;
      float delay_l = 0.0f;
      float delay_r = 0.0f;
      mysofa_getfilter_float(easy.get(), static_cast<float>(std::cos(el) * std::cos(az)),
                             static_cast<float>(std::cos(el) * std::sin(az)),
                             static_cast<float>(std::sin(el)), l.data(), r.data(), &delay_l, &delay_r);
      float* out = &grid.filters[(e * GRID_AZIMUTHS + a) * 2 * grid.length];
      const float* ears[2] = {l.data(), r.data()};
      const float delays[2] = {delay_l, delay_r};
      for (std::size_t ear = 0; ear < 2; ++ear) {
        const auto shift = std::min(
            static_cast<std::size_t>(std::lround(std::max(delays[ear], 0.0f) * static_cast<float>(rate))),
            pad);
        for (std::size_t k = 0; k < n; ++k) {
          const float v = ears[ear][k];
          out[ear * grid.length + shift + k] = std::isfinite(v) ? v : 0.0f;
        }
      }
    }
  }
  return grid;
}

std::expected<audio::spatial::HrirSet, std::string> make_hrir_set(const GridResponses& grid,
                                                                  double tolerance_db,
                                                                  ConversionReport* report) {
  const std::size_t directions = std::size_t{GRID_AZIMUTHS} * GRID_ELEVATIONS;
  const std::size_t n = grid.length;
  if (n == 0 || grid.filters.size() != directions * 2 * n) return std::unexpected(std::string("no filters"));
  const std::size_t filters = directions * 2;

  std::vector<std::vector<double>> minimum(filters);
  std::vector<std::vector<double>> target(filters);
  std::vector<double> onsets(filters);
  for (std::size_t f = 0; f < filters; ++f) {
    const float* h = &grid.filters[f * n];
    minimum[f] = minimum_phase(h, n);
    target[f] = levels_db(spectrum(h, n), grid.rate);
    std::vector<float> as_float(minimum[f].begin(), minimum[f].end());
    // The arrival time is the original's onset less the minimum-phase
    // filter's own.
    onsets[f] = onset(h, n) - onset(as_float.data(), n);
  }
  const double earliest = *std::min_element(onsets.begin(), onsets.end());

  // Per length: how many filters stray beyond the tolerance in some band,
  // and the largest difference found.
  struct Fit {
    std::size_t over = 0;
    double worst = 0.0;
  };
  auto fit_at = [&](std::size_t taps) {
    Fit fit;
    for (std::size_t f = 0; f < filters; ++f) {
      const auto h = cut(minimum[f], taps);
      const auto db = levels_db(spectrum(h.data(), taps), grid.rate);
      double worst = 0.0;
      for (std::size_t k = 0; k < db.size(); ++k) worst = std::max(worst, std::fabs(db[k] - target[f][k]));
      if (worst > tolerance_db) ++fit.over;
      fit.worst = std::max(fit.worst, worst);
    }
    return fit;
  };
  // The shortest multiple of 8 taps that keeps all but kStrayShare of the
  // filters within the tolerance.
  const std::size_t allowed = static_cast<std::size_t>(kStrayShare * static_cast<double>(filters));
  const std::size_t longest = std::min<std::size_t>(n, audio::spatial::HRIR_MAX_TAPS);
  std::size_t taps = 8;
  Fit fit = fit_at(taps);
  while (fit.over > allowed && taps + 8 <= longest) {
    taps += 8;
    fit = fit_at(taps);
  }

  audio::spatial::HrirSet set;
  set.rate = grid.rate;
  set.azimuths = GRID_AZIMUTHS;
  set.elevations = GRID_ELEVATIONS;
  set.azimuth_step = GRID_AZIMUTH_STEP;
  set.elevation_min = GRID_ELEVATION_MIN;
  set.elevation_step = GRID_ELEVATION_STEP;
  set.taps = static_cast<std::uint32_t>(taps);
  set.delays.resize(filters);
  set.filters.resize(filters * taps);
  for (std::size_t f = 0; f < filters; ++f) {
    set.delays[f] = static_cast<float>(onsets[f] - earliest);
    const auto h = cut(minimum[f], taps);
    std::copy(h.begin(), h.end(), set.filters.begin() + static_cast<std::ptrdiff_t>(f * taps));
  }
  if (report) *report = ConversionReport{set.taps, fit.worst, filters - fit.over, filters};
  return set;
}

}  // namespace orvex::tools::hrir
