#pragma once
// Turns a SOFA set of head-related impulse responses into the engine's own
// HRIR file (see engine/audio/spatial/hrir_file.h): the set is sampled on
// the renderer's grid of directions at one output rate, each filter is made
// minimum phase with its arrival time kept as a delay, and all filters are
// cut to the shortest length that keeps every magnitude response within the
// given tolerance of the full one.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "engine/audio/spatial/hrir_file.h"

namespace orvex::tools::hrir {

// The renderer's grid: azimuth every 5° all round, elevation every 10°
// from −40° to +90°.
inline constexpr std::uint32_t GRID_AZIMUTHS = 72;
inline constexpr std::uint32_t GRID_ELEVATIONS = 14;
inline constexpr float GRID_AZIMUTH_STEP = 5.0f;
inline constexpr float GRID_ELEVATION_MIN = -40.0f;
inline constexpr float GRID_ELEVATION_STEP = 10.0f;

// The SOFA set on the grid as libmysofa gives it, resampled to `rate`:
// per direction the left then the right filter, `length` taps each, with
// any delay the file keeps apart from the filters put back in front.
struct GridResponses {
  std::uint32_t rate = 0;
  std::size_t length = 0;
  std::vector<float> filters;
};
std::expected<GridResponses, std::string> read_sofa_grid(const std::string& path, std::uint32_t rate);

// Differences are measured between a cut filter's magnitude response and
// the full one's, in third-octave bands from 200 Hz to 18 kHz (the hearing
// resolves no finer), with bands more than 20 dB below that ear's loudest
// counted at that floor (the exact depth of a deep notch is not worth taps;
// below 200 Hz the recording itself has next to nothing).
struct ConversionReport {
  std::uint32_t taps = 0;
  double worst_db = 0.0;   // the largest difference of any filter
  std::size_t within = 0;  // filters within the tolerance in every band
  std::size_t filters = 0;
};

// The levels of the first `n` (at most 8192) samples of `x` in those bands.
std::vector<double> band_levels_db(const float* x, std::size_t n, std::uint32_t rate);

struct ConversionOptions {
  double tolerance_db = 1.0;
  // Shape each short filter to its full response's band levels (see
  // convert.cpp); off, the minimum-phase filters are only cut.
  bool refine = true;
  // A fixed length; 0 for the shortest that fits.
  std::uint32_t taps = 0;
};

// Minimum-phase filters with delays, cut to the shortest multiple of 8 taps
// that keeps 99% of them within the tolerance in every band (or to the
// given length).
std::expected<audio::spatial::HrirSet, std::string> make_hrir_set(const GridResponses& grid,
                                                                  const ConversionOptions& options,
                                                                  ConversionReport* report = nullptr);

}  // namespace orvex::tools::hrir
