#pragma once
// The engine's own file of head-related impulse responses (".hrir"), made at
// build time from a SOFA set by tools/hrir and read by the binaural renderer
// on every platform, so that the game needs no SOFA reader at run time.
//
// Layout, all numbers little-endian (u32 unsigned, f32 IEEE single):
//
//   offset  size  field
//   0       8     magic "ORVXHRIR"
//   8       4     u32 version (1)
//   12      4     u32 sample rate the filters are made for (Hz)
//   16      4     u32 azimuth count A (columns of the grid)
//   20      4     u32 elevation count E (rows of the grid)
//   24      4     f32 azimuth step (degrees; A × step = 360)
//   28      4     f32 lowest elevation (degrees)
//   32      4     f32 elevation step (degrees)
//   36      4     u32 taps per filter T
//   40      4     u32 direction count D (= A × E)
//   44      16·D  directions, row by row from the lowest elevation, azimuth
//                 counter-clockwise from ahead (90° is the left): f32
//                 azimuth°, f32 elevation°, f32 left-ear delay and f32
//                 right-ear delay in samples at the recorded rate
//   44+16·D 8·T·D filters in the same order, left ear then right ear, T f32
//                 taps each
//
// The filters are minimum phase: each ear's arrival time is carried by its
// delay, not by leading zeros in the filter. Nothing follows the filters;
// a file of any other length is refused.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engine/core/error.h"

namespace orvex::audio::spatial {

inline constexpr char HRIR_MAGIC[8] = {'O', 'R', 'V', 'X', 'H', 'R', 'I', 'R'};
inline constexpr std::uint32_t HRIR_VERSION = 1;
inline constexpr std::size_t HRIR_HEADER_BYTES = 44;
// Bounds a reader accepts: anything beyond them is a damaged file.
inline constexpr std::uint32_t HRIR_MAX_TAPS = 256;
inline constexpr std::uint32_t HRIR_MAX_AZIMUTHS = 360;
inline constexpr std::uint32_t HRIR_MAX_ELEVATIONS = 181;
inline constexpr float HRIR_MAX_DELAY = 128.0f;
inline constexpr float HRIR_MAX_TAP = 64.0f;

struct HrirSet {
  std::uint32_t rate = 0;
  std::uint32_t azimuths = 0;
  std::uint32_t elevations = 0;
  float azimuth_step = 0.0f;
  float elevation_min = 0.0f;
  float elevation_step = 0.0f;
  std::uint32_t taps = 0;
  // Per direction, in file order: left and right delay in samples.
  std::vector<float> delays;
  // Per direction, in file order: T left taps, then T right taps.
  std::vector<float> filters;

  std::size_t directions() const { return static_cast<std::size_t>(azimuths) * elevations; }
  float azimuth_of(std::size_t direction) const {
    return static_cast<float>(direction % azimuths) * azimuth_step;
  }
  float elevation_of(std::size_t direction) const {
    return elevation_min + static_cast<float>(direction / azimuths) * elevation_step;
  }
};

// The file's bytes for a set (the tool and tests write files with it).
std::vector<std::uint8_t> encode_hrir(const HrirSet& set);
// Checks everything a damaged file could get wrong: magic, version, sizes,
// the grid, finite and bounded values. The error message says what is wrong;
// the code is UnsupportedFormat for another version, else InvalidData.
std::expected<HrirSet, Error> decode_hrir(std::span<const std::uint8_t> bytes);
// As decode_hrir, with the path before the message; Io when the file cannot
// be opened.
std::expected<HrirSet, Error> read_hrir_file(const std::filesystem::path& path);

// The file holding the filters for `rate` inside the HRTF folder.
std::filesystem::path hrir_file_for(const std::filesystem::path& folder, std::uint32_t rate);

}  // namespace orvex::audio::spatial
