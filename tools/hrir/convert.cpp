#include "tools/hrir/convert.h"

#include <mysofa.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <tuple>
#include <utility>

namespace orvex::tools::hrir {

namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;
// Large enough that the cepstrum of a 654-tap filter does not alias.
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
// A filter's shaping stops once it is this share of the tolerance off.
constexpr double kGoodEnoughShare = 0.5;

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

// The minimum-phase filter, `n` taps long, with the magnitude response
// `magnitude` (bins 0 to kFftSize / 2), by the homomorphic method: the
// folded real cepstrum of the log magnitude.
std::vector<double> minimum_phase(const std::vector<double>& magnitude, std::size_t n) {
  double peak = 0.0;
  for (const double m : magnitude) peak = std::max(peak, m);
  const double floor = std::max(peak * 1e-5, 1e-30);
  std::vector<Complex> a(kFftSize);
  for (std::size_t k = 0; k < kFftSize; ++k)
    a[k] = std::log(std::max(magnitude[k <= kFftSize / 2 ? k : kFftSize - k], floor));
  fft(a, true);
  for (std::size_t k = 1; k < kFftSize / 2; ++k) {
    a[k] *= 2.0;
    a[kFftSize - k] = 0.0;
  }
  fft(a, false);
  for (auto& x : a) x = std::exp(x);
  fft(a, true);
  std::vector<double> out(n);
  for (std::size_t k = 0; k < n && k < kFftSize; ++k) out[k] = a[k].real();
  return out;
}

std::vector<double> magnitude_of(const std::vector<Complex>& a) {
  std::vector<double> m(kFftSize / 2 + 1);
  for (std::size_t k = 0; k < m.size(); ++k) m[k] = std::abs(a[k]);
  return m;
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

// The worst band difference between a filter's levels and the target's.
double worst_difference(const std::vector<double>& db, const std::vector<double>& target) {
  double worst = 0.0;
  for (std::size_t k = 0; k < db.size(); ++k) worst = std::max(worst, std::fabs(db[k] - target[k]));
  return worst;
}

// Shapes a short filter to a full response's band levels. Cutting a
// minimum-phase filter short smears its response over about the inverse of
// its length, which moves the low bands most; so the magnitude the short
// filter is made from is corrected, round after round, by the part of each
// band's error not yet made up (interpolated between band centres on a
// logarithmic frequency scale, so the correction has no steps that would
// lengthen the filter). The best round is kept.
class Refiner {
 public:
  explicit Refiner(std::uint32_t rate) : rate_(rate) {
    std::vector<double> centres;
    for (double low = kLowestHz; low < kHighestHz; low *= std::exp2(1.0 / 3.0))
      centres.push_back(std::sqrt(low * std::min(low * std::exp2(1.0 / 3.0), kHighestHz)));
    const double bin_hz = static_cast<double>(rate) / kFftSize;
    place_.resize(kFftSize / 2 + 1);
    for (std::size_t k = 0; k < place_.size(); ++k) {
      const double hz = std::max(static_cast<double>(k) * bin_hz, 1.0);
      Place& p = place_[k];
      if (hz <= centres.front()) {
        p = {0, 0.0};
      } else if (hz >= centres.back()) {
        p = {centres.size() - 2, 1.0};
      } else {
        std::size_t b = 0;
        while (centres[b + 1] < hz) ++b;
        p = {b, std::log(hz / centres[b]) / std::log(centres[b + 1] / centres[b])};
      }
    }
  }

  // The cut filter and its worst band difference from `target`.
  std::pair<std::vector<float>, double> fit(std::vector<double> magnitude, const std::vector<double>& target,
                                            std::size_t taps, double good_enough_db) const {
    std::vector<float> best;
    double best_worst = 1e300;
    for (std::size_t round = 0; round <= kRounds; ++round) {
      auto h = cut(minimum_phase(magnitude, taps), taps);
      const auto db = levels_db(spectrum(h.data(), taps), rate_);
      const double worst = worst_difference(db, target);
      if (worst < best_worst) {
        best_worst = worst;
        best = std::move(h);
      }
      if (best_worst <= good_enough_db || round == kRounds) break;
      for (std::size_t k = 0; k < place_.size(); ++k) {
        const Place& p = place_[k];
        const double error = (1.0 - p.t) * (target[p.band] - db[p.band]) +
                             (p.t > 0.0 ? p.t * (target[p.band + 1] - db[p.band + 1]) : 0.0);
        magnitude[k] *= std::pow(10.0, kStep * error / 20.0);
      }
    }
    return {std::move(best), best_worst};
  }

 private:
  // Rounds of correction, and the share of the remaining error each makes
  // up (less than all of it, so that the rounds settle instead of
  // overshooting).
  static constexpr std::size_t kRounds = 8;
  static constexpr double kStep = 0.8;
  struct Place {
    std::size_t band;
    double t;
  };
  std::uint32_t rate_;
  std::vector<Place> place_;
};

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
                                                                  const ConversionOptions& options,
                                                                  ConversionReport* report) {
  const std::size_t directions = std::size_t{GRID_AZIMUTHS} * GRID_ELEVATIONS;
  const std::size_t n = grid.length;
  if (n == 0 || grid.filters.size() != directions * 2 * n) return std::unexpected(std::string("no filters"));
  const std::size_t filters = directions * 2;

  std::vector<std::vector<double>> magnitude(filters);
  std::vector<std::vector<double>> target(filters);
  std::vector<double> arrival(filters);
  for (std::size_t f = 0; f < filters; ++f) {
    const float* h = &grid.filters[f * n];
    const auto a = spectrum(h, n);
    magnitude[f] = magnitude_of(a);
    target[f] = levels_db(a, grid.rate);
    arrival[f] = onset(h, n);
  }

  // Per length: the filters, how many stray beyond the tolerance in some
  // band, and the largest difference found. A length is given up as soon
  // as too many stray.
  const std::size_t allowed = static_cast<std::size_t>(kStrayShare * static_cast<double>(filters));
  const Refiner refiner(grid.rate);
  struct Fit {
    std::vector<std::vector<float>> filters;
    std::size_t over = 0;
    double worst = 0.0;
  };
  auto fit_at = [&](std::size_t taps, bool give_up) {
    Fit fit;
    fit.filters.resize(filters);
    for (std::size_t f = 0; f < filters; ++f) {
      double worst = 0.0;
      if (options.refine) {
        std::tie(fit.filters[f], worst) =
            refiner.fit(magnitude[f], target[f], taps, options.tolerance_db * kGoodEnoughShare);
      } else {
        fit.filters[f] = cut(minimum_phase(magnitude[f], taps), taps);
        worst = worst_difference(levels_db(spectrum(fit.filters[f].data(), taps), grid.rate), target[f]);
      }
      if (worst > options.tolerance_db && ++fit.over > allowed && give_up) return fit;
      fit.worst = std::max(fit.worst, worst);
    }
    return fit;
  };
  const std::size_t longest = std::min<std::size_t>(n, audio::spatial::HRIR_MAX_TAPS);
  std::size_t taps = options.taps != 0 ? std::min<std::size_t>(options.taps, longest) : 8;
  Fit fit = fit_at(taps, options.taps == 0);
  // The shortest multiple of 8 taps that keeps all but kStrayShare of the
  // filters within the tolerance.
  while (options.taps == 0 && fit.over > allowed && taps + 8 <= longest) {
    taps += 8;
    fit = fit_at(taps, taps + 8 <= longest);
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
  // The arrival time is the original's onset less the short filter's own.
  for (std::size_t f = 0; f < filters; ++f) arrival[f] -= onset(fit.filters[f].data(), taps);
  const double earliest = *std::min_element(arrival.begin(), arrival.end());
  for (std::size_t f = 0; f < filters; ++f) {
    set.delays[f] = static_cast<float>(arrival[f] - earliest);
    std::copy(fit.filters[f].begin(), fit.filters[f].end(),
              set.filters.begin() + static_cast<std::ptrdiff_t>(f * taps));
  }
  if (report) *report = ConversionReport{set.taps, fit.worst, filters - fit.over, filters};
  return set;
}

}  // namespace orvex::tools::hrir
