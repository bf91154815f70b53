// Interface and game effects.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "tools/assetgen/sound_names.h"
#include "tools/assetgen/sounds.h"

namespace zumbel::assetgen {
namespace {

std::int64_t at(double seconds) { return std::llround(seconds * kRate); }

Audio mono() { return Audio::silence(1, 0); }

// Notes one after another, `step` seconds apart.
Audio arpeggio(Instrument instrument, std::initializer_list<double> notes, double step, double hold,
               float velocity) {
  Audio out = mono();
  double t = 0.0;
  for (double n : notes) {
    out.add(render_note(instrument, n, hold, hold + 0.6), at(t), velocity);
    t += step;
  }
  return out;
}

// The UFO's hum: a warbling tone whose every component repeats a whole
// number of times in the loop, so the loop has no seam.
Audio ufo_hum() {
  const std::int64_t frames = 5 * 4410;  // 0.5 s
  Audio out = Audio::silence(1, frames);
  const double base = 220.0;  // 110 cycles per loop
  const double wobble = 8.0;  // 4 cycles per loop
  const double depth = 30.0;  // Hz of frequency swing
  for (std::int64_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / kRate;
    double lfo = std::sin(2.0 * std::numbers::pi * wobble * t);
    double phase =
        2.0 * std::numbers::pi * base * t - depth / wobble * std::cos(2.0 * std::numbers::pi * wobble * t);
    double v = std::sin(phase) + 0.3 * std::sin(2.0 * phase) + 0.15 * std::sin(3.0 * phase);
    v *= 0.8 + 0.2 * lfo;
    out.samples[static_cast<std::size_t>(i)] = static_cast<float>(v);
  }
  return out;
}

// Clock ticks four times a second for two and a half seconds.
Audio ticks() {
  Audio out = Audio::silence(1, at(2.5));
  for (int i = 0; i < 10; ++i) {
    auto tick = render_drum(Drum::Rim, static_cast<std::uint64_t>(i) + 11);
    out.add(tick, at(i * 0.25), i % 4 == 0 ? 0.9f : 0.55f);
  }
  set_length(out, at(2.5));
  fade_out(out, 220);
  return out;
}

std::optional<Audio> build(std::string_view name) {
  if (name == "ui/move") {
    Audio out = mono();
    out.add(render_sweep(1400.0, 1250.0, 0.045, 60.0), 0, 0.6f);
    return out;
  }
  if (name == "ui/confirm") return arpeggio(Instrument::Marimba, {79, 86}, 0.06, 0.08, 0.6f);
  if (name == "ui/back") return arpeggio(Instrument::Marimba, {84, 77}, 0.06, 0.08, 0.6f);
  if (name == "msel") return arpeggio(Instrument::Marimba, {91, 96}, 0.035, 0.05, 0.5f);
  if (name == "in") {
    Audio out = mono();
    out.add(render_noise_sweep(400.0, 3500.0, 0.3, 21), 0, 0.8f);
    out.add(render_sweep(500.0, 1100.0, 0.3, 6.0), 0, 0.25f);
    return out;
  }
  if (name == "out") {
    Audio out = mono();
    out.add(render_noise_sweep(3500.0, 400.0, 0.3, 22), 0, 0.8f);
    out.add(render_sweep(1100.0, 500.0, 0.3, 6.0), 0, 0.25f);
    return out;
  }
  if (name == "coin") {
    Audio out = mono();
    out.add(render_sweep(midi_hz(83), midi_hz(83), 0.08, 5.0, 0.5), 0, 0.5f);
    out.add(render_sweep(midi_hz(88), midi_hz(88), 0.45, 6.0, 0.5), at(0.08), 0.5f);
    return out;
  }
  if (name == "ufo1") return ufo_hum();
  if (name == "ufo2") {
    // A falling whistle, then a soft landing.
    Audio out = mono();
    out.add(render_sweep(1800.0, 300.0, 1.0, 0.5), 0, 0.4f);
    out.add(render_drum(Drum::Kick, 5), at(1.0), 0.8f);
    out.add(render_noise_sweep(800.0, 200.0, 0.4, 23), at(1.0), 0.5f);
    return out;
  }
  if (name == "ufook") return arpeggio(Instrument::Bell, {72, 76, 79, 84}, 0.1, 0.5, 0.35f);
  if (name == "ufook2") {
    Audio out = arpeggio(Instrument::Bell, {72, 76, 79, 84, 88, 91}, 0.09, 0.6, 0.3f);
    out.add(render_drum(Drum::Crash, 9), at(0.45), 0.25f);
    out.add(render_note(Instrument::Brass, 72, 0.8), at(0.45), 0.2f);
    out.add(render_note(Instrument::Brass, 79, 0.8), at(0.45), 0.2f);
    return out;
  }
  if (name == "ufobad") {
    Audio out = mono();
    out.add(render_note(Instrument::Brass, 50, 0.35), 0, 0.4f);
    out.add(render_note(Instrument::Brass, 49, 0.7), at(0.4), 0.4f);
    out.add(render_sweep(160.0, 90.0, 0.9, 2.0, 0.6), at(0.4), 0.25f);
    return out;
  }
  if (name == "exit") return arpeggio(Instrument::Bell, {84, 79, 76, 72}, 0.16, 0.5, 0.35f);
  if (name == "a1") {
    Audio out = mono();
    out.add(render_sweep(900.0, 250.0, 0.6, 1.5, 0.4), 0, 0.5f);
    return out;
  }
  if (name == "a2") {
    Audio out = mono();
    for (double n : {72.0, 76.0, 79.0, 83.0}) out.add(render_note(Instrument::Bell, n, 0.5), 0, 0.22f);
    out.add(render_noise_sweep(2000.0, 6000.0, 0.5, 24), 0, 0.3f);
    return out;
  }
  if (name == "a3") return arpeggio(Instrument::Bell, {81, 88}, 0.08, 0.35, 0.4f);
  if (name == "a4") return arpeggio(Instrument::Bell, {81, 85, 88, 93}, 0.07, 0.4, 0.35f);
  if (name == "a5") {
    Audio out = mono();
    out.add(render_sweep(900.0, 120.0, 1.0, 0.8, 0.5), 0, 0.5f);
    out.add(render_sweep(600.0, 80.0, 1.0, 0.8), at(0.05), 0.3f);
    return out;
  }
  if (name == "aa2") {
    Audio out = arpeggio(Instrument::Keys, {67, 72, 76}, 0.05, 0.4, 0.3f);
    out.add(render_noise_sweep(1000.0, 5000.0, 0.4, 25), 0, 0.25f);
    return out;
  }
  if (name == "aa3") return arpeggio(Instrument::Marimba, {96}, 0.0, 0.2, 0.5f);
  if (name == "aa4") return arpeggio(Instrument::Marimba, {96, 100}, 0.07, 0.2, 0.45f);
  if (name == "wait25") return ticks();
  return std::nullopt;
}

}  // namespace

std::optional<Audio> make_effect(std::string_view name) {
  auto out = build(name);
  if (!out) return std::nullopt;
  if (name != "ufo1" && name != "wait25") fade_out(*out, 220);
  // Interface clicks sit well below the voices they accompany.
  const bool quiet = name.starts_with("ui/") || name == "msel";
  normalize_peak(*out, quiet ? kTargetPeak * 0.5f : kTargetPeak);
  return out;
}

}  // namespace zumbel::assetgen
