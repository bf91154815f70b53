// Sample buffers and the few signals the generator makes itself: a seeded
// random generator, sweeps, loop folding, fades and resampling.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zumbel::assetgen {

inline constexpr double kRate = 44100.0;

// Interleaved float samples.
struct Audio {
  int channels = 1;
  std::vector<float> samples;

  static Audio silence(int channels, std::int64_t frames);
  std::int64_t frames() const {
    return channels == 0 ? 0 : static_cast<std::int64_t>(samples.size()) / channels;
  }
  // Makes the buffer at least this many frames long.
  void ensure_frames(std::int64_t frames);
  // Adds a mono signal at a frame with a stereo position (-1 left … 1 right),
  // growing the buffer when the signal runs past its end.
  void add(std::span<const float> mono, std::int64_t at, float gain, float pan = 0.0f);
  float peak() const;
};

// xorshift64*: small, fast and identical on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed);
  std::uint64_t next();
  double uniform();           // [0, 1)
  int range(int lo, int hi);  // [lo, hi]
  double between(double lo, double hi);
  float noise();  // [-1, 1)

 private:
  std::uint64_t state_;
};

double midi_hz(double note);

// A sine sweep with an exponential decay; used by the interface effects.
std::vector<float> render_sweep(double from_hz, double to_hz, double seconds, double decay_per_s,
                                double harmonic_mix = 0.0);
// Noise through a resonant band-pass whose centre moves from one frequency to
// another.
std::vector<float> render_noise_sweep(double from_hz, double to_hz, double seconds, std::uint64_t seed);

// Folds everything past `end` back onto the frames from `loop_start`, then
// cuts the buffer to `end` frames: a note that rings over the loop end
// continues at the loop start, so the loop has no seam.
void fold_loop_tail(Audio& audio, std::int64_t loop_start, std::int64_t end);

void fade_in(Audio& audio, std::int64_t frames);
void fade_out(Audio& audio, std::int64_t frames);
// Cuts or pads with silence to exactly `frames` frames.
void set_length(Audio& audio, std::int64_t frames);

// Converts a mono signal from `from_rate` to 44100 Hz with a windowed-sinc
// interpolator whose cut-off lies below the lower of the two Nyquist
// frequencies.
std::vector<float> resample(std::span<const float> in, double from_rate);

}  // namespace zumbel::assetgen
