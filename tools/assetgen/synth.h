// A small synthesiser for the generated music and effects: sample buffers,
// a seeded random generator, a few instruments, drums and an echo.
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

enum class Instrument { Bell, Keys, Pluck, Marimba, Bass, Lead, Pad, Brass };

// Renders one note of an instrument: `seconds` is how long the key is held;
// the result includes the release, cut at `max_seconds`.
std::vector<float> render_note(Instrument instrument, double midi, double seconds, double max_seconds = 10.0);

enum class Drum { Kick, Snare, ClosedHat, OpenHat, Crash, Rim, Clap };
std::vector<float> render_drum(Drum drum, std::uint64_t seed);

// A sine sweep with an exponential decay; used by the interface effects.
std::vector<float> render_sweep(double from_hz, double to_hz, double seconds, double decay_per_s,
                                double harmonic_mix = 0.0);
// Noise through a resonant band-pass whose centre moves from one frequency to
// another.
std::vector<float> render_noise_sweep(double from_hz, double to_hz, double seconds, std::uint64_t seed);

// A ping-pong echo of `repeats` taps added to the buffer; stereo buffers
// alternate sides. The buffer grows by the tail.
void add_echo(Audio& audio, std::int64_t delay_frames, float feedback, float mix, int repeats);

// Folds everything past `end` back onto the frames from `loop_start`, then
// cuts the buffer to `end` frames: a note that rings over the loop end
// continues at the loop start, so the loop has no seam.
void fold_loop_tail(Audio& audio, std::int64_t loop_start, std::int64_t end);

// Scales the buffer so that its peak is `peak` (a silent buffer stays silent).
void normalize_peak(Audio& audio, float peak);
void fade_in(Audio& audio, std::int64_t frames);
void fade_out(Audio& audio, std::int64_t frames);
// Cuts or pads with silence to exactly `frames` frames.
void set_length(Audio& audio, std::int64_t frames);

// Doubles the sample rate of a mono signal with a windowed-sinc half-band
// interpolator.
std::vector<float> upsample_2x(std::span<const float> in);

}  // namespace zumbel::assetgen
