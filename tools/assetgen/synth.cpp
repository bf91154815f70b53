/*
 * Builds and edits the float buffers that the sound generator mixes. The render functions and
 * resample return mono vectors, which Audio::add mixes into an interleaved buffer; the loop, fade
 * and length functions then work on that buffer in place. Positions are counted in frames, so an
 * index into samples is frame times channels plus channel. Randomness comes from Rng alone, so
 * equal seeds give equal noise.
 */
#include "tools/assetgen/synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zumbel::assetgen {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A table sine: thousands of notes are rendered per run, and std::sin on every
// partial of every sample would dominate the generation time.
class SineTable {
 public:
  SineTable() {
    // One entry more than kSize: the last interval, index 4095, interpolates towards entry 4096,
    // which closes the turn.
    for (int i = 0; i <= kSize; ++i)
      table_[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(kTwoPi * i / kSize));
  }
  // `cycles` is the phase in turns; any real value.
  float operator()(double cycles) const {
    // Floor, unlike truncation, also wraps negative phases upwards: -0.25 turns becomes 0.75,
    // table position 3072.
    double wrapped = cycles - std::floor(cycles);
    double pos = wrapped * kSize;
    auto index = static_cast<int>(pos);
    float frac = static_cast<float>(pos - index);
    float a = table_[static_cast<std::size_t>(index)];
    float b = table_[static_cast<std::size_t>(index + 1)];
    return a + (b - a) * frac;
  }

 private:
  static constexpr int kSize = 4096;
  std::array<float, kSize + 1> table_{};
};

// Filled by its constructor at program start, so a static initialiser in another source file that
// renders a sweep could find it still zero.
const SineTable kSine;

const SineTable& sine() { return kSine; }

// At least one frame, so the renderers can divide by the count even for a zero length. 0.002 s is
// 88.2 frames and gives 88.
std::int64_t frames_for(double seconds) { return std::max<std::int64_t>(1, std::llround(seconds * kRate)); }

}  // namespace

Audio Audio::silence(int channels, std::int64_t frames) {
  Audio audio;
  audio.channels = channels;
  audio.samples.assign(static_cast<std::size_t>(frames * channels), 0.0f);
  return audio;
}

void Audio::ensure_frames(std::int64_t wanted) {
  if (frames() < wanted) samples.resize(static_cast<std::size_t>(wanted * channels), 0.0f);
}

// A signal with a negative start is dropped whole, not clipped to frame 0. The buffer grows before
// the mixing loops index it, and a mono buffer ignores pan.
void Audio::add(std::span<const float> mono, std::int64_t at, float gain, float pan) {
  if (at < 0) return;
  ensure_frames(at + static_cast<std::int64_t>(mono.size()));
  if (channels == 1) {
    for (std::size_t i = 0; i < mono.size(); ++i) samples[static_cast<std::size_t>(at) + i] += mono[i] * gain;
    return;
  }
  // Constant-power panning.
  double angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0) * std::numbers::pi / 4.0;
  // The factor of sqrt 2 makes the centre neutral: pan 0 gives an angle of 45 degrees and a gain
  // of 1 on both sides. Hard left gives about 1.414 on the left and 0 on the right.
  auto left = static_cast<float>(std::cos(angle) * std::numbers::sqrt2) * gain;
  auto right = static_cast<float>(std::sin(angle) * std::numbers::sqrt2) * gain;
  auto base = static_cast<std::size_t>(at * channels);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    samples[base + i * static_cast<std::size_t>(channels)] += mono[i] * left;
    samples[base + i * static_cast<std::size_t>(channels) + 1] += mono[i] * right;
  }
}

float Audio::peak() const {
  float p = 0.0f;
  for (float s : samples) p = std::max(p, std::abs(s));
  return p;
}

// The state must never be zero, because the shifts and xors in next would keep it there and return
// zeros for good. The four discarded steps mix the bits of neighbouring seeds further apart.
Rng::Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL) {
  if (state_ == 0) state_ = 0x2545F4914F6CDD1DULL;
  for (int i = 0; i < 4; ++i) next();
}

std::uint64_t Rng::next() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 0x2545F4914F6CDD1DULL;
}

// The top 53 bits fill a double's precision exactly; scaled by 2 to the power of -53, the largest
// result is still below 1.
double Rng::uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

// hi must not be below lo. For range(1, 6) the span is 6, the remainder 0 to 5, and the result 1
// to 6.
int Rng::range(int lo, int hi) {
  auto span = static_cast<std::uint64_t>(hi - lo + 1);
  return lo + static_cast<int>(next() % span);
}

double Rng::between(double lo, double hi) { return lo + (hi - lo) * uniform(); }

float Rng::noise() { return static_cast<float>(uniform() * 2.0 - 1.0); }

// Note 69 is 440 Hz and twelve notes double the frequency, so 81 gives 880 Hz. Fractional notes
// work too.
double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// The pitch moves by equal ratios in equal times: from 400 to 1600 Hz it passes 800 Hz halfway.
// Both frequencies must be above zero for the ratio and its power to make sense.
std::vector<float> render_sweep(double from_hz, double to_hz, double seconds, double decay_per_s,
                                double harmonic_mix) {
  const auto& sin = sine();
  std::int64_t n = frames_for(seconds);
  std::vector<float> out(static_cast<std::size_t>(n));
  double phase = 0.0;
  double ratio = to_hz / from_hz;
  for (std::int64_t i = 0; i < n; ++i) {
    double x = static_cast<double>(i) / static_cast<double>(n);
    double t = static_cast<double>(i) / kRate;
    double f = from_hz * std::pow(ratio, x);
    // Phase is summed sample by sample, since multiplying the moving frequency by the time would
    // give the wrong pitch.
    phase += f / kRate;
    // A 2 ms rise from zero and a 4 ms fall at the end keep the sweep from clicking, even when the
    // decay has not yet died away.
    float attack = static_cast<float>(std::min(1.0, t / 0.002));
    float release = static_cast<float>(std::min(1.0, (static_cast<double>(n - i)) / (0.004 * kRate)));
    float v = sin(phase) + static_cast<float>(harmonic_mix) * sin(2.0 * phase);
    out[static_cast<std::size_t>(i)] = v * static_cast<float>(std::exp(-t * decay_per_s)) * attack * release;
  }
  return out;
}

std::vector<float> render_noise_sweep(double from_hz, double to_hz, double seconds, std::uint64_t seed) {
  Rng rng(seed);
  std::int64_t n = frames_for(seconds);
  std::vector<float> out(static_cast<std::size_t>(n));
  // State-variable filter, band-pass output.
  double low = 0.0;
  double band = 0.0;
  // The damping of the filter: a smaller value rings longer and narrows the band.
  const double q = 0.25;
  for (std::int64_t i = 0; i < n; ++i) {
    double x = static_cast<double>(i) / static_cast<double>(n);
    double f = from_hz * std::pow(to_hz / from_hz, x);
    // Tuning coefficient for the current centre frequency. The cap at 8000 Hz holds it to about
    // 1.08, because this filter form becomes unstable when the coefficient grows too large.
    double k = 2.0 * std::sin(std::numbers::pi * std::min(f, 8000.0) / kRate);
    double input = rng.noise();
    low += k * band;
    double high = input - low - q * band;
    band += k * high;
    double env = std::sin(std::numbers::pi * x);
    out[static_cast<std::size_t>(i)] = static_cast<float>(band * env);
  }
  return out;
}

void fold_loop_tail(Audio& audio, std::int64_t loop_start, std::int64_t end) {
  const std::int64_t length = end - loop_start;
  if (length <= 0) return;
  audio.ensure_frames(end);
  for (std::int64_t i = end; i < audio.frames(); ++i) {
    // The remainder lets a tail longer than the loop wrap several times. With a loop from 100 to
    // 500, frame 500 lands on 100 and frame 950 on 150. Targets stay below end, so the tail still
    // to be read is not changed.
    std::int64_t target = loop_start + (i - end) % length;
    for (int ch = 0; ch < audio.channels; ++ch) {
      audio.samples[static_cast<std::size_t>(target * audio.channels + ch)] +=
          audio.samples[static_cast<std::size_t>(i * audio.channels + ch)];
    }
  }
  audio.samples.resize(static_cast<std::size_t>(end * audio.channels));
}

// The gain runs from 0 on the first frame to just under 1. Zero frames leaves the buffer alone,
// and a fade longer than the buffer is shortened to fit it.
void fade_in(Audio& audio, std::int64_t frames) {
  frames = std::min(frames, audio.frames());
  for (std::int64_t i = 0; i < frames; ++i) {
    float g = static_cast<float>(i) / static_cast<float>(frames);
    for (int ch = 0; ch < audio.channels; ++ch)
      audio.samples[static_cast<std::size_t>(i * audio.channels + ch)] *= g;
  }
}

// Mirror of fade_in, counted back from the end, so the very last frame becomes zero.
void fade_out(Audio& audio, std::int64_t frames) {
  const std::int64_t n = audio.frames();
  frames = std::min(frames, n);
  for (std::int64_t i = 0; i < frames; ++i) {
    float g = static_cast<float>(i) / static_cast<float>(frames);
    std::int64_t at = n - 1 - i;
    for (int ch = 0; ch < audio.channels; ++ch)
      audio.samples[static_cast<std::size_t>(at * audio.channels + ch)] *= g;
  }
}

void set_length(Audio& audio, std::int64_t frames) {
  audio.samples.resize(static_cast<std::size_t>(frames * audio.channels), 0.0f);
}

std::vector<float> resample(std::span<const float> in, double from_rate) {
  if (from_rate == kRate) return {in.begin(), in.end()};
  // Each output sample sums the inputs within kHalf input periods of its
  // position, weighted by a Blackman-windowed sinc read from a table.
  constexpr int kHalf = 24;
  constexpr int kPerUnit = 512;
  // When the input rate is higher, the cut-off drops to avoid aliasing: 48000 Hz gives about
  // 0.873, while 22050 Hz keeps 0.95.
  const double cutoff = 0.95 * std::min(1.0, kRate / from_rate);  // of the input Nyquist
  // The entries from kHalf on stay zero, so tap can read its upper neighbour right up to the edge
  // of the window.
  std::vector<double> kernel(kHalf * kPerUnit + 2);
  for (std::size_t k = 0; k < kernel.size(); ++k) {
    const double x = static_cast<double>(k) / kPerUnit;
    if (x >= kHalf) continue;
    const double arg = std::numbers::pi * x * cutoff;
    const double sinc = arg < 1e-12 ? 1.0 : std::sin(arg) / arg;
    kernel[k] = sinc * (0.42 + 0.5 * std::cos(std::numbers::pi * x / kHalf) +
                        0.08 * std::cos(2.0 * std::numbers::pi * x / kHalf));
  }
  auto tap = [&](double x) {
    const double pos = std::abs(x) * kPerUnit;
    const auto k = static_cast<std::size_t>(pos);
    const double frac = pos - static_cast<double>(k);
    return kernel[k] + (kernel[k + 1] - kernel[k]) * frac;
  };
  const double step = from_rate / kRate;
  const auto n = static_cast<std::int64_t>(in.size());
  const auto frames = static_cast<std::int64_t>(std::floor(static_cast<double>(n) / step));
  std::vector<float> out(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)));
  for (std::int64_t i = 0; i < frames; ++i) {
    const double pos = static_cast<double>(i) * step;
    const auto centre = static_cast<std::int64_t>(std::floor(pos));
    double acc = 0.0;
    double weight = 0.0;
    for (std::int64_t j = centre - kHalf + 1; j <= centre + kHalf; ++j) {
      const double x = pos - static_cast<double>(j);
      if (std::abs(x) >= kHalf) continue;
      const double h = tap(x);
      // Positions outside the input count towards the weight but add no signal, so the edges act
      // as if surrounded by silence. Dividing by the weight keeps a steady level unchanged at
      // every fractional position.
      weight += h;
      if (j >= 0 && j < n) acc += h * in[static_cast<std::size_t>(j)];
    }
    out[static_cast<std::size_t>(i)] = static_cast<float>(weight != 0.0 ? acc / weight : 0.0);
  }
  return out;
}

}  // namespace zumbel::assetgen
