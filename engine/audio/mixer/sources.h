#pragma once
// The mixer's three sources: a sample read with a Catmull-Rom cubic, a tone
// and noise. Each renders one voice's raw signal into a scratch row; the
// envelopes, filters and placement come after, the same for every source.
// Render thread only; nothing here allocates.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/audio/mixer/voice.h"

namespace orvex::audio::mixer {

// The highest playback rate: finite but extreme pitch values must not
// overflow the read position.
inline constexpr double MAX_RATE = 65536.0;
inline constexpr float MAX_TONE_FREQUENCY = 1.0e6f;

// Seconds on the clock to a frame index, rounded, saturating at both ends.
inline std::uint64_t to_frame(double seconds, double rate) {
  const double f = std::round(seconds * rate);
  if (!(f > 0.0)) return 0;
  if (f >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(f);
}

inline float catmull_rom(float x0, float x1, float x2, float x3, float t) {
  return x1 + t * ((x2 - x0) * 0.5f +
                   t * (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3 + t * (1.5f * (x1 - x2) + 0.5f * (x3 - x0))));
}

// The loop region a sample voice renders with: the start inside the sound,
// the end at least one frame past the start and otherwise no further than
// the voice's end. Taps past the last frame read the last frame.
struct LoopRegion {
  double start;
  double end;
};
inline LoopRegion loop_region(double loop_start, double loop_end, double end, double frames) {
  const double start = std::clamp(loop_start, 0.0, frames);
  return {start, std::max(start + 1.0, std::min(end, loop_end))};
}

// Sets up the source a request asks for, at output rate `rate`.
Source make_source(const PlayRequest& request, double rate);
// Moves the loop points of a playing sample source, in seconds of the sound
// (loop_end 0 or less: the end of the sound).
void set_loop(SampleSource& source, float loop_start, float loop_end, double rate);

// Renders n frames from frame `offset` of `out` at a rate gliding from r0 to
// r1: interleaved stereo when `stereo`, mono otherwise (other channel
// counts are averaged). Returns true when the source ended.
bool render_sample(SampleSource& source, bool looping, bool stereo, float* out, std::size_t offset,
                   std::size_t n, float r0, float r1);
// A tone at half scale, its frequency stepped by one block of `block_time`
// seconds.
void render_tone(ToneSource& source, float* out, std::size_t offset, std::size_t n, float r0, float r1,
                 float block_time, double rate);
void render_noise(NoiseSource& source, float* out, std::size_t offset, std::size_t n);

// The frames a generated source of `duration` (none: endless) still plays
// of the next n, having rendered `done`; sets `ended` when it ends within them.
inline std::size_t generated_frames(const std::optional<std::uint64_t>& duration, std::uint64_t done,
                                    std::size_t n, bool& ended) {
  if (!duration) return n;
  const std::uint64_t left = *duration > done ? *duration - done : 0;
  if (left > n) return n;
  ended = true;
  return static_cast<std::size_t>(left);
}

}  // namespace orvex::audio::mixer
