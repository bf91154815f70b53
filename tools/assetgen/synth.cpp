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
    for (int i = 0; i <= kSize; ++i)
      table_[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(kTwoPi * i / kSize));
  }
  // `cycles` is the phase in turns; any real value.
  float operator()(double cycles) const {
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

const SineTable kSine;

const SineTable& sine() { return kSine; }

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

void Audio::add(std::span<const float> mono, std::int64_t at, float gain, float pan) {
  if (at < 0) return;
  ensure_frames(at + static_cast<std::int64_t>(mono.size()));
  if (channels == 1) {
    for (std::size_t i = 0; i < mono.size(); ++i) samples[static_cast<std::size_t>(at) + i] += mono[i] * gain;
    return;
  }
  // Constant-power panning.
  double angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0) * std::numbers::pi / 4.0;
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

double Rng::uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

int Rng::range(int lo, int hi) {
  auto span = static_cast<std::uint64_t>(hi - lo + 1);
  return lo + static_cast<int>(next() % span);
}

double Rng::between(double lo, double hi) { return lo + (hi - lo) * uniform(); }

float Rng::noise() { return static_cast<float>(uniform() * 2.0 - 1.0); }

double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

namespace {

// A table oscillator with a 32-bit phase: one addition and one lookup per
// sample, which keeps the thousand jingles cheap.
class Osc {
 public:
  Osc() = default;
  explicit Osc(double hz) { set(hz); }
  void set(double hz) {
    inc_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(hz / kRate * 4294967296.0));
  }
  // The current value, shifted by `offset` turns; then advance.
  float next(double offset = 0.0) {
    std::uint32_t p = phase_ + static_cast<std::uint32_t>(static_cast<std::int64_t>(offset * 4294967296.0));
    phase_ += inc_;
    return sine()(static_cast<double>(p) * (1.0 / 4294967296.0));
  }

 private:
  std::uint32_t phase_ = 0;
  std::uint32_t inc_ = 0;
};

}  // namespace

std::vector<float> render_note(Instrument instrument, double midi, double seconds, double max_seconds) {
  const double f = midi_hz(midi);
  // attack, decay, sustain, release (seconds / level).
  double attack = 0.004, decay = 0.5, sustain = 0.7, release = 0.08;
  switch (instrument) {
    case Instrument::Bell:
      attack = 0.002;
      decay = 0.35;
      sustain = 0.0;
      release = 0.3;
      break;
    case Instrument::Keys:
      attack = 0.004;
      decay = 0.35;
      sustain = 0.25;
      release = 0.12;
      break;
    case Instrument::Pluck:
      attack = 0.002;
      decay = 0.3;
      sustain = 0.15;
      release = 0.08;
      break;
    case Instrument::Marimba:
      attack = 0.001;
      decay = 0.14;
      sustain = 0.0;
      release = 0.05;
      break;
    case Instrument::Bass:
      attack = 0.004;
      decay = 0.4;
      sustain = 0.7;
      release = 0.04;
      break;
    case Instrument::Lead:
      attack = 0.01;
      decay = 0.3;
      sustain = 0.7;
      release = 0.06;
      break;
    case Instrument::Pad:
      attack = 0.25;
      decay = 1.0;
      sustain = 0.8;
      release = 0.25;
      break;
    case Instrument::Brass:
      attack = 0.025;
      decay = 0.3;
      sustain = 0.75;
      release = 0.07;
      break;
  }
  // Exponentials advance by one multiplication per sample.
  auto per_sample = [](double time_constant) { return std::exp(-1.0 / (time_constant * kRate)); };
  const double decay_step = per_sample(decay);
  const double release_step = per_sample(release);
  const double fast_step = per_sample(1.0 / 6.0);   // brightness of bells, keys, brass
  const double tine_step = per_sample(1.0 / 30.0);  // the marimba's overtone

  const std::int64_t held = std::max<std::int64_t>(1, std::llround(seconds * kRate));
  const std::int64_t attack_frames = std::max<std::int64_t>(1, std::llround(attack * kRate));
  // Until the release has fallen 60 dB.
  const std::int64_t limit =
      std::min<std::int64_t>(held + std::llround(release * 6.9 * kRate),
                             std::max<std::int64_t>(1, std::llround(max_seconds * kRate)));
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(limit));

  // Oscillators: [0] the fundamental, the rest partials or modulators.
  std::array<Osc, 8> osc;
  std::array<double, 8> amp{};
  switch (instrument) {
    case Instrument::Bell:
      osc[0].set(f);
      osc[1].set(3.5 * f);
      osc[2].set(2.0 * f);
      break;
    case Instrument::Keys:
      osc[0].set(f);
      osc[1].set(f);
      break;
    case Instrument::Pluck:
      for (std::size_t k = 0; k < 6; ++k) {
        osc[k].set(f * static_cast<double>(k + 1));
        amp[k] = 1.0 / static_cast<double>(k + 1);
      }
      break;
    case Instrument::Marimba:
      osc[0].set(f);
      osc[1].set(3.9 * f);
      break;
    case Instrument::Bass:
    case Instrument::Brass:
      for (std::size_t k = 0; k < 4; ++k) osc[k].set(f * static_cast<double>(k + 1));
      break;
    case Instrument::Lead:
      osc[0].set(f);
      osc[1].set(2.0 * f);
      osc[2].set(3.0 * f);
      osc[3].set(5.5);
      break;
    case Instrument::Pad:
      for (std::size_t k = 0; k < 4; ++k) {
        osc[2 * k].set(f * static_cast<double>(k + 1) * 1.003);
        osc[2 * k + 1].set(f * static_cast<double>(k + 1) * 0.997);
        amp[k] = 0.5 / static_cast<double>((k + 1) * (k + 1));
      }
      break;
  }
  std::array<double, 6> partial_step{};
  for (std::size_t k = 0; k < partial_step.size(); ++k) {
    partial_step[k] = per_sample(1.0 / (2.0 + 3.0 * static_cast<double>(k + 1)));
  }

  double fall = 1.0;    // decay from the attack peak
  double rel = 1.0;     // release after the key is let go
  double bright = 1.0;  // fast decay for timbre
  double tine = 1.0;
  const std::int64_t vibrato_start = std::llround(0.12 * kRate);
  for (std::int64_t i = 0; i < limit; ++i) {
    double env;
    if (i < attack_frames) {
      env = static_cast<double>(i) / static_cast<double>(attack_frames);
    } else {
      env = sustain + (1.0 - sustain) * fall;
      fall *= decay_step;
    }
    if (i >= held) {
      env *= rel;
      rel *= release_step;
    }
    double v = 0.0;
    switch (instrument) {
      case Instrument::Bell: {
        double mod = osc[1].next();
        v = osc[0].next((0.05 + 0.3 * bright) * mod) + 0.3 * osc[2].next() * bright;
        break;
      }
      case Instrument::Keys: {
        double mod = osc[1].next();
        v = osc[0].next((0.03 + 0.2 * bright) * mod);
        break;
      }
      case Instrument::Pluck:
        for (std::size_t k = 0; k < 6; ++k) {
          v += osc[k].next() * amp[k];
          amp[k] *= partial_step[k];
        }
        break;
      case Instrument::Marimba:
        v = osc[0].next() + 0.25 * osc[1].next() * tine;
        break;
      case Instrument::Bass: {
        double s = osc[0].next() + 0.35 * osc[1].next() + 0.12 * osc[2].next();
        v = s / (1.0 + 0.3 * std::abs(s));
        break;
      }
      case Instrument::Lead: {
        double wobble = osc[3].next();
        double ratio = i > vibrato_start ? 1.0 + 0.004 * wobble : 1.0;
        osc[0].set(f * ratio);
        osc[1].set(2.0 * f * ratio);
        osc[2].set(3.0 * f * ratio);
        v = osc[0].next() + 0.15 * osc[1].next() + 0.2 * osc[2].next();
        break;
      }
      case Instrument::Pad:
        for (std::size_t k = 0; k < 4; ++k) v += (osc[2 * k].next() + osc[2 * k + 1].next()) * amp[k];
        break;
      case Instrument::Brass: {
        double b = 0.4 + 0.6 * bright;
        v = osc[0].next() + b * (0.5 * osc[1].next() + 0.3 * osc[2].next() + 0.15 * osc[3].next());
        break;
      }
    }
    bright *= fast_step;
    tine *= tine_step;
    out.push_back(static_cast<float>(v * env));
    // Decaying instruments stop once they are inaudible.
    if (sustain == 0.0 && i > attack_frames && env < 1e-3) break;
  }
  return out;
}

std::vector<float> render_drum(Drum drum, std::uint64_t seed) {
  Rng rng(seed);
  const auto& sin = sine();
  double length = 0.3;
  switch (drum) {
    case Drum::Kick:
      length = 0.4;
      break;
    case Drum::Snare:
      length = 0.3;
      break;
    case Drum::ClosedHat:
      length = 0.08;
      break;
    case Drum::OpenHat:
      length = 0.35;
      break;
    case Drum::Crash:
      length = 1.6;
      break;
    case Drum::Rim:
      length = 0.06;
      break;
    case Drum::Clap:
      length = 0.25;
      break;
  }
  std::int64_t n = frames_for(length);
  std::vector<float> out(static_cast<std::size_t>(n));
  double phase = 0.0;
  float hp_prev_in = 0.0f;
  float hp_prev_out = 0.0f;
  float hp2_prev_in = 0.0f;
  float hp2_prev_out = 0.0f;
  // Two one-pole high-passes make noise bright enough for cymbals.
  auto highpass = [&](float x, float k) {
    float y = k * (hp_prev_out + x - hp_prev_in);
    hp_prev_in = x;
    hp_prev_out = y;
    float z = k * (hp2_prev_out + y - hp2_prev_in);
    hp2_prev_in = y;
    hp2_prev_out = z;
    return z;
  };
  for (std::int64_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / kRate;
    float v = 0.0f;
    switch (drum) {
      case Drum::Kick: {
        double f = 44.0 + 110.0 * std::exp(-t * 28.0);
        phase += f / kRate;
        v = sin(phase) * static_cast<float>(std::exp(-t * 8.0));
        if (t < 0.004) v += 0.3f * rng.noise() * static_cast<float>(1.0 - t / 0.004);
        break;
      }
      case Drum::Snare: {
        float tone = sin(185.0 * t) * static_cast<float>(std::exp(-t * 25.0));
        float noise = highpass(rng.noise(), 0.9f) * static_cast<float>(std::exp(-t * 16.0));
        v = 0.5f * tone + 0.9f * noise;
        break;
      }
      case Drum::ClosedHat:
        v = highpass(rng.noise(), 0.6f) * static_cast<float>(std::exp(-t * 55.0));
        break;
      case Drum::OpenHat:
        v = highpass(rng.noise(), 0.6f) * static_cast<float>(std::exp(-t * 11.0));
        break;
      case Drum::Crash:
        v = 0.7f * highpass(rng.noise(), 0.7f) * static_cast<float>(std::exp(-t * 2.6)) *
            static_cast<float>(std::min(1.0, t / 0.003));
        break;
      case Drum::Rim:
        v = (sin(1700.0 * t) * 0.6f + highpass(rng.noise(), 0.7f) * 0.4f) *
            static_cast<float>(std::exp(-t * 70.0));
        break;
      case Drum::Clap: {
        // Three quick bursts, then a short diffuse tail.
        double burst = std::fmod(t, 0.011);
        double gate = t < 0.033 ? std::exp(-burst * 300.0) : std::exp(-(t - 0.033) * 18.0);
        v = highpass(rng.noise(), 0.85f) * static_cast<float>(gate);
        break;
      }
    }
    out[static_cast<std::size_t>(i)] = v;
  }
  return out;
}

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
    phase += f / kRate;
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
  const double q = 0.25;
  for (std::int64_t i = 0; i < n; ++i) {
    double x = static_cast<double>(i) / static_cast<double>(n);
    double f = from_hz * std::pow(to_hz / from_hz, x);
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

void add_echo(Audio& audio, std::int64_t delay_frames, float feedback, float mix, int repeats) {
  if (delay_frames <= 0 || repeats <= 0) return;
  const Audio dry = audio;
  const std::int64_t n = dry.frames();
  audio.ensure_frames(n + delay_frames * repeats);
  float gain = mix;
  for (int r = 1; r <= repeats; ++r) {
    std::int64_t offset = delay_frames * r;
    bool swap = audio.channels == 2 && (r % 2 == 1);
    for (std::int64_t i = 0; i < n; ++i) {
      for (int ch = 0; ch < audio.channels; ++ch) {
        int from = swap ? 1 - ch : ch;
        audio.samples[static_cast<std::size_t>((i + offset) * audio.channels + ch)] +=
            gain * dry.samples[static_cast<std::size_t>(i * dry.channels + from)];
      }
    }
    gain *= feedback;
  }
}

void fold_loop_tail(Audio& audio, std::int64_t loop_start, std::int64_t end) {
  const std::int64_t length = end - loop_start;
  if (length <= 0) return;
  audio.ensure_frames(end);
  for (std::int64_t i = end; i < audio.frames(); ++i) {
    std::int64_t target = loop_start + (i - end) % length;
    for (int ch = 0; ch < audio.channels; ++ch) {
      audio.samples[static_cast<std::size_t>(target * audio.channels + ch)] +=
          audio.samples[static_cast<std::size_t>(i * audio.channels + ch)];
    }
  }
  audio.samples.resize(static_cast<std::size_t>(end * audio.channels));
}

void normalize_peak(Audio& audio, float peak) {
  float current = audio.peak();
  if (current <= 0.0f) return;
  float gain = peak / current;
  for (float& s : audio.samples) s *= gain;
}

void fade_in(Audio& audio, std::int64_t frames) {
  frames = std::min(frames, audio.frames());
  for (std::int64_t i = 0; i < frames; ++i) {
    float g = static_cast<float>(i) / static_cast<float>(frames);
    for (int ch = 0; ch < audio.channels; ++ch)
      audio.samples[static_cast<std::size_t>(i * audio.channels + ch)] *= g;
  }
}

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

std::vector<float> upsample_2x(std::span<const float> in) {
  // Odd output samples fall halfway between inputs; a 32-tap windowed sinc
  // fills them in.
  constexpr int kHalf = 16;
  std::array<double, 2 * kHalf> taps{};
  double sum = 0.0;
  for (int k = 0; k < 2 * kHalf; ++k) {
    double x = (k - kHalf + 0.5);
    double sinc = std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    double window = 0.42 + 0.5 * std::cos(std::numbers::pi * x / kHalf) +
                    0.08 * std::cos(2.0 * std::numbers::pi * x / kHalf);
    taps[static_cast<std::size_t>(k)] = sinc * window;
    sum += taps[static_cast<std::size_t>(k)];
  }
  for (double& t : taps) t /= sum;
  const auto n = static_cast<std::int64_t>(in.size());
  std::vector<float> out(static_cast<std::size_t>(n * 2));
  for (std::int64_t i = 0; i < n; ++i) {
    out[static_cast<std::size_t>(2 * i)] = in[static_cast<std::size_t>(i)];
    double acc = 0.0;
    for (int k = 0; k < 2 * kHalf; ++k) {
      std::int64_t j = i + k - kHalf + 1;
      if (j >= 0 && j < n) acc += taps[static_cast<std::size_t>(k)] * in[static_cast<std::size_t>(j)];
    }
    out[static_cast<std::size_t>(2 * i + 1)] = static_cast<float>(acc);
  }
  return out;
}

}  // namespace zumbel::assetgen
