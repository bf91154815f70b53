// Interface and game effects: struck instruments and drums from the
// SoundFont, sweeps and hums made here.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "game/sound_names.h"
#include "tools/assetgen/sounds.h"

namespace zumbel::assetgen {
namespace {

// Rounds to the nearest frame, so mix offsets and lengths given in seconds land on whole frames:
// 0.08 s becomes 3528 at 44100 frames a second.
std::int64_t at(double seconds) { return std::llround(seconds * kRate); }

// Starts with no frames at all; the finished length comes from the layers that are added to it.
Audio mono() { return Audio::silence(1, 0); }

// Notes of one instrument one after another, `step` seconds apart.
Audio arpeggio(const SoundFont& font, int program, std::initializer_list<int> keys, double step, double hold,
               int velocity = 100) {
  Score s(kRate);  // beats of one second
  const int part = s.part(program, 0.0f, 110, 20);
  double t = 0.0;
  // Only the start moves by `step`, so notes overlap whenever `hold` is longer. For "ufook" the
  // four notes start at 0, 0.1, 0.2 and 0.3 s and hold 0.5 s each: the last release is at 0.8 s,
  // and the 0.8 s tail makes 1.6 s before trimming.
  for (int key : keys) {
    s.note(part, t, hold, key, velocity);
    t += step;
  }
  return to_mono(font.render(s, 0.8));
}

// Cuts the near-silence a rendered tail leaves at the end.
void trim_tail(Audio& audio) {
  // Relative to the loudest sample, so quiet and loud effects are cut at the same depth. In an
  // all-zero buffer the threshold is 0 and the comparison still holds for each sample, which
  // leaves an empty buffer. The scan uses frame numbers as sample indices, so the audio has to be
  // mono.
  const float threshold = audio.peak() * 0.01f;  // -40 dB
  std::int64_t end = audio.frames();
  while (end > 0 && std::abs(audio.samples[static_cast<std::size_t>(end - 1)]) <= threshold) --end;
  set_length(audio, end);
}

// The UFO's hum: a warbling tone whose every component repeats a whole
// number of times in the loop, so the loop has no seam.
Audio ufo_hum() {
  // The length and the two frequencies below belong together: 0.5 s times 220 Hz and times 8 Hz
  // are both whole numbers. Changing one of them alone, say the wobble to 9 Hz (4.5 cycles), would
  // put a jump at the loop point.
  const std::int64_t frames = 5 * 4410;  // 0.5 s
  Audio out = Audio::silence(1, frames);
  const double base = 220.0;  // 110 cycles per loop
  const double wobble = 8.0;  // 4 cycles per loop
  const double depth = 30.0;  // Hz of frequency swing
  for (std::int64_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / kRate;
    double lfo = std::sin(2.0 * std::numbers::pi * wobble * t);
    // The integral of a frequency of base + depth * lfo, which swings between 190 and 250 Hz.
    // Putting the swinging frequency straight into sin(2 pi f t) would make the deviation grow
    // with t; dividing depth by wobble keeps it bounded and periodic.
    double phase =
        2.0 * std::numbers::pi * base * t - depth / wobble * std::cos(2.0 * std::numbers::pi * wobble * t);
    double v = std::sin(phase) + 0.3 * std::sin(2.0 * phase) + 0.15 * std::sin(3.0 * phase);
    // Loudness follows the same wobble, from 0.6 at the lowest pitch to 1.0 at the highest, so it
    // closes with the loop too.
    v *= 0.8 + 0.2 * lfo;
    out.samples[static_cast<std::size_t>(i)] = static_cast<float>(v);
  }
  return out;
}

// Clock ticks four times a second for two and a half seconds, on wood
// blocks.
Audio ticks(const SoundFont& font) {
  Score s(kRate);
  s.drums(110, 20);
  for (int i = 0; i < 10; ++i) {
    // Ticks 0, 4 and 8 are accented, one at the start of each second; the last tick falls at 2.25
    // s.
    s.hit(i * 0.25, i % 4 == 0 ? gm::HighWoodBlock : gm::LowWoodBlock, i % 4 == 0 ? 110 : 80);
  }
  Audio out = to_mono(font.render(s, 0.3));
  // The render runs to 2.8 s: the last hit ends at 2.5 s and the tail adds 0.3 s. Cutting it gives
  // the exact length, and the short fade keeps the cut from clicking.
  set_length(out, at(2.5));
  fade_out(out, 220);
  return out;
}

// Makes the raw sound for a name, or nothing for an unknown one. Trimming and the final fade are
// left to make_effect, so the branches can use generous tails.
std::optional<Audio> build(std::string_view name, const SoundFont& font) {
  if (name == "ui/move") {
    Audio out = mono();
    out.add(render_sweep(1400.0, 1250.0, 0.045, 60.0), 0, 0.6f);
    return out;
  }
  if (name == "ui/confirm") return arpeggio(font, gm::Marimba, {79, 86}, 0.06, 0.08);
  if (name == "ui/back") return arpeggio(font, gm::Marimba, {84, 77}, 0.06, 0.08);
  if (name == "msel") return arpeggio(font, gm::Xylophone, {91, 96}, 0.035, 0.05, 90);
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
    // Equal start and end frequencies give a steady note. The second one enters at 0.08 s, just as
    // the first ends.
    out.add(render_sweep(midi_hz(83), midi_hz(83), 0.08, 5.0, 0.5), 0, 0.5f);
    out.add(render_sweep(midi_hz(88), midi_hz(88), 0.45, 6.0, 0.5), at(0.08), 0.5f);
    return out;
  }
  if (name == "ufo1") return ufo_hum();
  if (name == "ufo2") {
    // A falling whistle, then a landing on a low drum.
    Score s(kRate);
    s.drums(120, 40);
    // One beat is one second here, so the drum lands when the one-second whistle mixed in below
    // has finished. The two times have to change together.
    s.hit(1.0, gm::Kick, 127);
    s.hit(1.0, gm::Splash, 70);
    Audio out = to_mono(font.render(s, 0.8));
    out.add(render_sweep(1800.0, 300.0, 1.0, 0.5), 0, 0.2f);
    out.add(render_noise_sweep(800.0, 200.0, 0.4, 23), at(1.0), 0.1f);
    return out;
  }
  if (name == "ufook") return arpeggio(font, gm::Glockenspiel, {72, 76, 79, 84}, 0.1, 0.5);
  if (name == "ufook2") {
    Score s(kRate);
    const int glock = s.part(gm::Glockenspiel, 0.0f, 110, 40);
    const int brass = s.part(gm::BrassSection, 0.0f, 100, 40);
    s.drums(100, 40);
    double t = 0.0;
    for (int key : {72, 76, 79, 84, 88, 91}) {
      s.note(glock, t, 0.6, key, 100);
      t += 0.09;
    }
    // 0.45 s is five steps of 0.09 s, so the chord and the crash arrive with the sixth and last
    // bell note.
    s.chord(brass, 0.45, 0.8, {60, 67, 72}, 110);
    s.hit(0.45, gm::Crash, 90);
    return to_mono(font.render(s, 1.0));
  }
  if (name == "ufobad") {
    Score s(kRate);
    const int trombone = s.part(gm::Trombone, 0.0f, 110, 30);
    s.note(trombone, 0.0, 0.35, 50, 100);
    s.note(trombone, 0.4, 0.7, 49, 100);
    Audio out = to_mono(font.render(s, 0.5));
    // Offset to start with the second, lower trombone note, which it darkens from below.
    out.add(render_sweep(160.0, 90.0, 0.9, 2.0, 0.6), at(0.4), 0.08f);
    return out;
  }
  if (name == "exit") return arpeggio(font, gm::Celesta, {84, 79, 76, 72}, 0.16, 0.5);
  if (name == "a1") {
    Audio out = mono();
    out.add(render_sweep(900.0, 250.0, 0.6, 1.5, 0.4), 0, 0.5f);
    return out;
  }
  if (name == "a2") {
    Score s(kRate);
    const int bells = s.part(gm::Vibraphone, 0.0f, 110, 50);
    s.chord(bells, 0.0, 0.5, {72, 76, 79, 83}, 95);
    Audio out = to_mono(font.render(s, 0.8));
    out.add(render_noise_sweep(2000.0, 6000.0, 0.5, 24), 0, 0.03f);
    return out;
  }
  if (name == "a3") return arpeggio(font, gm::Glockenspiel, {81, 88}, 0.08, 0.35);
  if (name == "a4") return arpeggio(font, gm::Glockenspiel, {81, 85, 88, 93}, 0.07, 0.4);
  if (name == "a5") {
    Audio out = mono();
    out.add(render_sweep(900.0, 120.0, 1.0, 0.8, 0.5), 0, 0.5f);
    // Starts 0.05 s late and so also ends later, stretching the effect to 1.05 s.
    out.add(render_sweep(600.0, 80.0, 1.0, 0.8), at(0.05), 0.3f);
    return out;
  }
  if (name == "aa2") {
    Audio out = arpeggio(font, gm::ElectricPiano, {67, 72, 76}, 0.05, 0.4);
    out.add(render_noise_sweep(1000.0, 5000.0, 0.4, 25), 0, 0.03f);
    return out;
  }
  if (name == "aa3") return arpeggio(font, gm::Marimba, {96}, 0.0, 0.2);
  if (name == "aa4") return arpeggio(font, gm::Marimba, {96, 100}, 0.07, 0.2);
  if (name == "wait25") return ticks(font);
  return std::nullopt;
}

}  // namespace

std::optional<Audio> make_effect(std::string_view name, const SoundFont& font) {
  auto out = build(name, font);
  if (!out) return std::nullopt;
  // These two keep the exact length they were built with: trimming or fading the hum would break
  // its seamless loop, and the ticks have to fill 2.5 s and already carry a fade. For the others
  // the fade comes after the trim, because the trim may stop on a sample just above the threshold
  // and the new end needs smoothing.
  if (name != "ufo1" && name != "wait25") {
    trim_tail(*out);
    fade_out(*out, 220);
  }
  return out;
}

}  // namespace zumbel::assetgen
