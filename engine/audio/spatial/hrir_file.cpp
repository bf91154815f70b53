/*
 * Converts a set of impulse responses to and from its byte form and loads one from disk. Reading
 * goes from read_hrir_file, which gathers the bytes under a size cap, to decode_hrir, which checks
 * the header, then the total length, then each value as it is stored. That order matters, because
 * the byte reader does no bounds checks of its own. The encoder writes the fields in the same
 * order as the decoder reads them, so the two must change together.
 */
#include "engine/audio/spatial/hrir_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

namespace orvex::audio::spatial {

namespace {

// Shifting puts the low byte first whatever the host's byte order: 256 becomes 0, 1, 0, 0.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_f32(std::vector<std::uint8_t>& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }

// Reads values in sequence, starting just after the magic. The caller must make sure that enough
// bytes remain, as u32() indexes the span unchecked.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
  }
  float f32() { return std::bit_cast<float>(u32()); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = sizeof(HRIR_MAGIC);
};

// False when either value is NaN, so callers that test !near(...) refuse NaN too.
bool near(float a, float b) { return std::fabs(a - b) <= 1e-3f; }

std::unexpected<Error> invalid(std::string message) {
  return fail(ErrorCode::InvalidData, std::move(message));
}

}  // namespace

// Does not check the set against the reader's limits. Delays or taps missing from a short vector
// are written as 0, so the length still agrees with the header.
std::vector<std::uint8_t> encode_hrir(const HrirSet& set) {
  std::vector<std::uint8_t> out(std::begin(HRIR_MAGIC), std::end(HRIR_MAGIC));
  const std::size_t d = set.directions();
  // Each direction takes four floats (16 bytes) plus two ears of 4-byte taps (8 * taps).
  out.reserve(HRIR_HEADER_BYTES + 16 * d + 8 * set.taps * d);
  put_u32(out, HRIR_VERSION);
  put_u32(out, set.rate);
  put_u32(out, set.azimuths);
  put_u32(out, set.elevations);
  put_f32(out, set.azimuth_step);
  put_f32(out, set.elevation_min);
  put_f32(out, set.elevation_step);
  put_u32(out, set.taps);
  put_u32(out, static_cast<std::uint32_t>(d));
  for (std::size_t i = 0; i < d; ++i) {
    put_f32(out, set.azimuth_of(i));
    put_f32(out, set.elevation_of(i));
    put_f32(out, i * 2 < set.delays.size() ? set.delays[2 * i] : 0.0f);
    put_f32(out, i * 2 + 1 < set.delays.size() ? set.delays[2 * i + 1] : 0.0f);
  }
  for (std::size_t i = 0; i < 2 * set.taps * d; ++i)
    put_f32(out, i < set.filters.size() ? set.filters[i] : 0.0f);
  return out;
}

std::expected<HrirSet, Error> decode_hrir(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < HRIR_HEADER_BYTES) return invalid(fmt::format("{} bytes is too short", bytes.size()));
  if (std::memcmp(bytes.data(), HRIR_MAGIC, sizeof(HRIR_MAGIC)) != 0) return invalid("not an HRIR file");
  Reader r(bytes);
  const std::uint32_t version = r.u32();
  if (version != HRIR_VERSION)
    return fail(ErrorCode::UnsupportedFormat, fmt::format("version {} is not supported", version));
  HrirSet set;
  set.rate = r.u32();
  set.azimuths = r.u32();
  set.elevations = r.u32();
  set.azimuth_step = r.f32();
  set.elevation_min = r.f32();
  set.elevation_step = r.f32();
  set.taps = r.u32();
  const std::uint32_t count = r.u32();
  if (set.rate < 8000 || set.rate > 384000) return invalid(fmt::format("rate {} Hz", set.rate));
  // These limits come before any size is computed from the counts. A zero azimuth count would also
  // make azimuth_of() divide by zero.
  if (set.azimuths == 0 || set.azimuths > HRIR_MAX_AZIMUTHS || set.elevations < 2 ||
      set.elevations > HRIR_MAX_ELEVATIONS)
    return invalid(fmt::format("grid of {} × {} directions", set.azimuths, set.elevations));
  // For example, 72 azimuths need a step of 5 degrees.
  if (!(std::isfinite(set.azimuth_step) && near(set.azimuth_step * static_cast<float>(set.azimuths), 360.0f)))
    return invalid("the azimuths do not go round");
  // The top row is elevations - 1 steps above the lowest: -45 with 10 rows of 15 degrees ends at
  // 90. The extra 0.001 in the limits leaves room for float rounding.
  const float top = set.elevation_min + set.elevation_step * static_cast<float>(set.elevations - 1);
  if (!(std::isfinite(set.elevation_min) && std::isfinite(set.elevation_step) && set.elevation_step > 0.0f &&
        set.elevation_min >= -90.001f && top <= 90.001f))
    return invalid("elevations outside −90° … 90°");
  if (set.taps == 0 || set.taps > HRIR_MAX_TAPS) return invalid(fmt::format("{} taps", set.taps));
  if (count != set.directions())
    return invalid(fmt::format("{} directions for a grid of {}", count, set.directions()));
  const std::size_t d = count;
  const std::size_t expected = HRIR_HEADER_BYTES + 16 * d + 8 * static_cast<std::size_t>(set.taps) * d;
  // An exact match here is what keeps every later read inside the span, and it comes before the
  // vectors are sized.
  if (bytes.size() != expected)
    return invalid(fmt::format("{} bytes where {} were expected", bytes.size(), expected));

  set.delays.resize(2 * d);
  for (std::size_t i = 0; i < d; ++i) {
    const float az = r.f32();
    const float el = r.f32();
    // With 72 azimuths of 5 degrees, direction 73 must be stored as azimuth 5 in the second row.
    if (!near(az, set.azimuth_of(i)) || !near(el, set.elevation_of(i)))
      return invalid(fmt::format("direction {} is off the grid", i));
    for (int ear = 0; ear < 2; ++ear) {
      const float delay = r.f32();
      // Written as a negated range so that NaN, which fails every comparison, is refused; the tap
      // check below does the same.
      if (!(delay >= 0.0f && delay <= HRIR_MAX_DELAY))
        return invalid(fmt::format("direction {} has a delay of {}", i, delay));
      set.delays[2 * i + static_cast<std::size_t>(ear)] = delay;
    }
  }
  set.filters.resize(2 * d * set.taps);
  for (auto& v : set.filters) {
    v = r.f32();
    if (!(std::fabs(v) <= HRIR_MAX_TAP)) return invalid("a filter holds an unusable value");
  }
  return set;
}

std::expected<HrirSet, Error> read_hrir_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(ErrorCode::Io, fmt::format("cannot open {}", path.string()));
  // The size of the largest grid with the longest filters. Checking it after each chunk limits
  // memory use to about one chunk beyond it.
  constexpr std::size_t kLargest =
      HRIR_HEADER_BYTES + (16 + 8 * std::size_t{HRIR_MAX_TAPS}) * HRIR_MAX_AZIMUTHS * HRIR_MAX_ELEVATIONS;
  std::vector<std::uint8_t> bytes;
  char chunk[65536];
  while (in) {
    in.read(chunk, sizeof(chunk));
    // The last read usually comes up short and ends the loop, but gcount() still tells how many
    // bytes arrived.
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (bytes.size() > kLargest) return invalid(fmt::format("{} is too large", path.string()));
  }
  auto set = decode_hrir(bytes);
  if (!set) return fail(set.error().code, fmt::format("{}: {}", path.string(), set.error().message));
  return set;
}

// Only builds the name, such as default-48000.hrir; it does not look whether the file exists.
std::filesystem::path hrir_file_for(const std::filesystem::path& folder, std::uint32_t rate) {
  return folder / fmt::format("default-{}.hrir", rate);
}

}  // namespace orvex::audio::spatial
