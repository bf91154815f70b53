/*
 * Picks the stream's format and turns mixed floats into it. Each range a device offers is reduced
 * to its closest rate and given a cost, and the cheapest becomes the configuration;
 * convert_samples later writes samples in that format. Nothing here keeps state between calls.
 */
#include "engine/audio/output/stream_config.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvex::audio {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32:
      return "f32";
    case SampleFormat::S16:
      return "i16";
    case SampleFormat::U16:
      return "u16";
    case SampleFormat::U8:
      return "u8";
    case SampleFormat::S8:
      return "i8";
    case SampleFormat::S32:
      return "i32";
    case SampleFormat::Unknown:
      break;
  }
  return "unknown";
}

bool sample_format_supported(SampleFormat format) {
  return format == SampleFormat::F32 || format == SampleFormat::S16 || format == SampleFormat::U16;
}

std::size_t sample_format_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32:
    case SampleFormat::S32:
      return 4;
    case SampleFormat::S16:
    case SampleFormat::U16:
      return 2;
    case SampleFormat::U8:
    case SampleFormat::S8:
      return 1;
    case SampleFormat::Unknown:
      break;
  }
  return 0;
}

std::uint32_t closest_rate(const StreamConfigRange& range) {
  // Ordering the bounds first matters because std::clamp is undefined when the low bound exceeds
  // the high one. A range of 8000 to 44100 gives 44100, and one of 44100 to 96000 gives 48000.
  const auto [lo, hi] = std::minmax(range.min_rate, range.max_rate);
  return std::clamp(PREFERRED_STREAM_RATE, lo, hi);
}

// The weights rank format before channels: stereo i16 at 48000 costs 1000000, while mono float at
// 44100 costs 3900 + 100000 = 103900 and wins. Rate can still outweigh channels, since stereo
// float at 192000 costs 144000.
std::uint64_t stream_config_cost(const StreamConfigRange& range) {
  const std::uint32_t rate = closest_rate(range);
  std::uint64_t cost =
      rate > PREFERRED_STREAM_RATE ? rate - PREFERRED_STREAM_RATE : PREFERRED_STREAM_RATE - rate;
  if (range.channels != 2) cost += 100000;
  if (range.format != SampleFormat::F32) cost += 1000000;
  return cost;
}

// Unsupported formats are not skipped, only charged like any other non-float one, so the result
// may hold a format that convert_samples refuses.
std::optional<StreamConfig> choose_stream_config(std::span<const StreamConfigRange> ranges,
                                                 std::optional<StreamConfig> default_config) {
  const StreamConfigRange* best = nullptr;
  std::uint64_t best_cost = 0;
  for (const auto& range : ranges) {
    if (range.channels == 0) continue;
    const std::uint64_t cost = stream_config_cost(range);
    // A later range must be strictly cheaper to replace an earlier one.
    if (!best || cost < best_cost) {
      best = &range;
      best_cost = cost;
    }
  }
  if (best) return StreamConfig{best->channels, best->format, closest_rate(*best)};
  // The default is taken as it stands, without moving its rate towards the preferred one.
  if (default_config && default_config->channels > 0 && default_config->rate > 0) return default_config;
  return std::nullopt;
}

std::int16_t sample_to_s16(float x) {
  // Tested first because clamp lets not-a-number through and converting it to an integer is
  // undefined.
  if (std::isnan(x)) return 0;
  // The scale is symmetric: -1 gives -32767, and 0.5 gives 16383.5, cut to 16383.
  const float v = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

std::uint16_t sample_to_u16(float x) {
  // The midpoint is silence in the unsigned format: an input of 0 gives 32767.5, cut to the same
  // 32767.
  if (std::isnan(x)) return 32767;
  const float v = (std::clamp(x, -1.0f, 1.0f) * 0.5f + 0.5f) * 65535.0f;
  return static_cast<std::uint16_t>(std::clamp(v, 0.0f, 65535.0f));
}

bool convert_samples(std::span<const float> in, SampleFormat format, std::span<std::byte> out) {
  if (!sample_format_supported(format) || out.size() != in.size() * sample_format_bytes(format)) return false;
  std::byte* o = out.data();
  switch (format) {
    case SampleFormat::F32:
      // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
      if (!in.empty()) std::memcpy(o, in.data(), in.size_bytes());
      return true;
    case SampleFormat::S16:
      for (std::size_t i = 0; i < in.size(); ++i) {
        const std::int16_t v = sample_to_s16(in[i]);
        // Copied bytewise because the output is a plain byte buffer that need not be aligned for
        // 16-bit values.
        std::memcpy(o + 2 * i, &v, 2);
      }
      return true;
    case SampleFormat::U16:
      for (std::size_t i = 0; i < in.size(); ++i) {
        const std::uint16_t v = sample_to_u16(in[i]);
        std::memcpy(o + 2 * i, &v, 2);
      }
      return true;
    default:
      return false;
  }
}

}  // namespace orvex::audio
