#pragma once
// The output stream's format: the choice of a configuration among what the
// device offers, and the conversion of the mixer's float samples into the
// stream's sample format. Pure functions, free of any host audio layer, so
// that the choice and the conversions can be checked without a device.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvex::audio {

// Sample formats a host may offer. The callback writes the first three; the
// others are named only so that a refusal can say what was offered.
enum class SampleFormat : std::uint8_t { F32 = 0, S16 = 1, U16 = 2, U8 = 3, S8 = 4, S32 = 5, Unknown = 6 };

std::string_view sample_format_name(SampleFormat format);
// True for the formats the callback converts to (32-bit float, signed and
// unsigned 16-bit, all in the machine's byte order).
bool sample_format_supported(SampleFormat format);
// Bytes per sample; 0 for Unknown.
std::size_t sample_format_bytes(SampleFormat format);

// One range of configurations a device supports.
struct StreamConfigRange {
  std::uint16_t channels = 2;
  SampleFormat format = SampleFormat::F32;
  std::uint32_t min_rate = 48000;
  std::uint32_t max_rate = 48000;
};

// One concrete configuration.
struct StreamConfig {
  std::uint16_t channels = 2;
  SampleFormat format = SampleFormat::F32;
  std::uint32_t rate = 48000;

  bool operator==(const StreamConfig&) const = default;
};

// The rate every range is measured against.
inline constexpr std::uint32_t PREFERRED_STREAM_RATE = 48000;

// The rate of a range closest to the preferred one (the preferred rate
// clamped into the range; a range given upside down is read the right way).
std::uint32_t closest_rate(const StreamConfigRange& range);
// |rate − 48000| + 100000 when not stereo + 1000000 when not float.
std::uint64_t stream_config_cost(const StreamConfigRange& range);
// The cheapest range at its closest rate; ranges with no channels are
// skipped and on equal cost the earlier range wins. With no usable range the
// device's default configuration is used; with neither, nothing.
std::optional<StreamConfig> choose_stream_config(std::span<const StreamConfigRange> ranges,
                                                 std::optional<StreamConfig> default_config);

// One mixed sample in the integer formats: the sample is clamped to
// [-1, 1], scaled and truncated toward zero. Not-a-number becomes silence.
std::int16_t sample_to_s16(float x);
std::uint16_t sample_to_u16(float x);

// Converts `in` into `out`, which holds in.size() samples of `format` in the
// machine's byte order. Returns false (and writes nothing) for a format the
// callback does not write or an output of the wrong size.
bool convert_samples(std::span<const float> in, SampleFormat format, std::span<std::byte> out);

}  // namespace orvex::audio
