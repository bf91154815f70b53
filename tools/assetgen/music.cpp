// The game's music: menu and loading loops, one clip per throw, the bonus
// stage loop and the short jingles around a game.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "tools/assetgen/sound_names.h"
#include "tools/assetgen/sounds.h"

namespace zumbel::assetgen {
namespace {

using assets::kMenuBeatFrames;
using assets::kMenuLoopStartFrame;
using assets::kThrowBeatFrames;
using assets::kThrowBeats;

struct Chord {
  int bass;                  // MIDI note of the root, two octaves down
  std::array<int, 3> tones;  // close voicing around middle C
};

constexpr Chord kC{36, {60, 64, 67}};
constexpr Chord kG{43, {59, 62, 67}};
constexpr Chord kAm{45, {60, 64, 69}};
constexpr Chord kF{41, {60, 65, 69}};
constexpr Chord kDm{38, {62, 65, 69}};
constexpr Chord kEm{40, {59, 64, 67}};
constexpr Chord kE{40, {59, 64, 68}};

// A stereo score on a beat grid of a whole number of frames.
class Score {
 public:
  explicit Score(std::int64_t beat_frames) : beat_frames_(beat_frames) { audio_ = Audio::silence(2, 0); }

  std::int64_t frame(double beat) const { return std::llround(beat * static_cast<double>(beat_frames_)); }
  double seconds(double beats) const { return beats * static_cast<double>(beat_frames_) / kRate; }

  void note(double beat, double beats, Instrument instrument, double midi, float velocity, float pan = 0.0f) {
    auto samples = render_note(instrument, midi, seconds(beats));
    audio_.add(samples, frame(beat), velocity, pan);
  }
  void chord(double beat, double beats, Instrument instrument, const Chord& c, float velocity,
             int transpose = 0) {
    float pan = -0.3f;
    for (int tone : c.tones) {
      note(beat, beats, instrument, tone + transpose, velocity, pan);
      pan += 0.3f;
    }
  }
  void drum(double beat, Drum kind, float velocity, float pan = 0.0f) {
    auto samples = render_drum(kind, seed_++);
    audio_.add(samples, frame(beat), velocity, pan);
  }

  Audio& audio() { return audio_; }
  std::int64_t beat_frames() const { return beat_frames_; }

 private:
  std::int64_t beat_frames_;
  Audio audio_;
  std::uint64_t seed_ = 1;
};

// --- one throw -------------------------------------------------------------

// Beats 0, 1 and 2 carry the call, beat 3 the computer's hand; the hand and
// the answer fill the rest of the first bar and the start of the second. The
// mid-range stays sparse there so the voices cut through; the second bar
// carries the tune. Every level of intensity adds a layer.
Audio make_throw(int intensity) {
  static constexpr std::array<std::array<Chord, 2>, 5> kChords = {{
      {kC, kG},
      {kAm, kF},
      {kC, kEm},
      {kAm, kF},
      {kDm, kG},
  }};
  const auto& chords = kChords[static_cast<std::size_t>(intensity - 1)];
  Score s(kThrowBeatFrames);

  for (int bar = 0; bar < 2; ++bar) {
    const Chord& c = chords[static_cast<std::size_t>(bar)];
    double b0 = bar * 4.0;
    s.chord(b0, 3.6, Instrument::Pad, c, 0.05f + 0.008f * static_cast<float>(intensity));
    // Bass.
    if (intensity < 3) {
      s.note(b0, 0.9, Instrument::Bass, c.bass, 0.32f);
      s.note(b0 + 2.0, 0.9, Instrument::Bass, c.bass + (bar == 0 ? 7 : 12), 0.28f);
      s.note(b0 + 3.0, 0.5, Instrument::Bass, c.bass, 0.26f);
    } else {
      static constexpr std::array<int, 8> kWalk = {0, 12, 0, 7, 0, 12, 10, 7};
      for (int e = 0; e < 8; ++e) {
        s.note(b0 + e * 0.5, 0.4, Instrument::Bass, c.bass + kWalk[static_cast<std::size_t>(e)],
               e % 2 == 0 ? 0.32f : 0.22f);
      }
    }
    // Kick.
    for (int beat = 0; beat < 4; ++beat) {
      bool on = beat == 0 || (intensity >= 2 && beat == 2) || intensity >= 5;
      if (on) s.drum(b0 + beat, Drum::Kick, 0.55f);
    }
    // Hats.
    if (intensity >= 2) {
      int steps = (intensity >= 4 && bar == 1) ? 16 : 8;
      double step = 4.0 / steps;
      for (int h = 0; h < steps; ++h) {
        float v = (h % 2 == 0 ? 0.10f : 0.16f) + 0.02f * static_cast<float>(intensity - 2);
        s.drum(b0 + h * step, Drum::ClosedHat, v, 0.35f);
      }
    }
    if (intensity >= 5) {
      for (int beat = 0; beat < 4; ++beat) s.drum(b0 + beat + 0.5, Drum::OpenHat, 0.08f, -0.4f);
    }
    // Back beat: soft claps under the call, a full snare in the second bar.
    if (intensity >= 3) {
      if (bar == 0) {
        s.drum(1.0, Drum::Clap, 0.14f, -0.1f);
      } else {
        s.drum(5.0, Drum::Snare, 0.4f);
        s.drum(7.0, Drum::Snare, 0.4f);
        if (intensity >= 4) s.drum(7.75, Drum::Snare, 0.18f);
      }
    }
  }
  // A rim click marks the beat the hand lands on.
  s.drum(3.0, Drum::Rim, 0.22f, 0.2f);

  const Chord& second = chords[1];
  if (intensity >= 2) {
    // A little answer phrase after the window.
    s.note(5.0, 0.4, Instrument::Bell, second.tones[2] + 12, 0.12f, 0.3f);
    s.note(5.5, 0.4, Instrument::Bell, second.tones[1] + 12, 0.10f, -0.3f);
    s.note(6.0, 0.9, Instrument::Bell, second.tones[0] + 12, 0.10f, 0.1f);
  }
  if (intensity >= 4) {
    // Arpeggio through the second bar.
    for (int e = 0; e < 8; ++e) {
      int tone = second.tones[static_cast<std::size_t>(e % 3)] + (e >= 4 ? 12 : 0);
      s.note(4.0 + e * 0.5, 0.4, Instrument::Pluck, tone, 0.14f, e % 2 == 0 ? -0.4f : 0.4f);
    }
  }
  if (intensity >= 5) {
    static constexpr std::array<std::pair<double, int>, 5> kTune = {
        {{5.5, 74}, {6.0, 77}, {6.5, 79}, {7.0, 81}, {7.5, 83}}};
    for (auto [beat, midi] : kTune) s.note(beat, 0.45, Instrument::Lead, midi, 0.11f, 0.1f);
  }

  Audio out = std::move(s.audio());
  add_echo(out, kThrowBeatFrames * 3 / 4, 0.35f, 0.18f, 3);
  set_length(out, kThrowBeats * kThrowBeatFrames);
  fade_out(out, 441);
  return out;
}

// The level start: a count-in of two bars at the throw's tempo that leads
// into the first throw; digit keys use items while it plays.
Audio make_level_start() {
  Score s(kThrowBeatFrames);
  s.chord(0.0, 3.8, Instrument::Pad, kF, 0.08f);
  s.chord(4.0, 3.6, Instrument::Pad, kG, 0.09f);
  static constexpr std::array<int, 8> kRise = {60, 65, 69, 72, 62, 67, 71, 74};
  for (int e = 0; e < 8; ++e) {
    s.note(e * 0.5, 0.45, Instrument::Marimba, kRise[static_cast<std::size_t>(e)], 0.3f,
           e % 2 == 0 ? -0.3f : 0.3f);
  }
  s.note(0.0, 3.5, Instrument::Bass, kF.bass, 0.3f);
  s.note(4.0, 3.5, Instrument::Bass, kG.bass, 0.3f);
  for (int beat = 4; beat < 8; ++beat) s.drum(beat, Drum::Rim, 0.2f + 0.05f * static_cast<float>(beat - 4));
  s.drum(0.0, Drum::Kick, 0.5f);
  s.drum(4.0, Drum::Kick, 0.5f);
  Audio out = std::move(s.audio());
  set_length(out, kThrowBeats * kThrowBeatFrames);
  fade_out(out, 441);
  return out;
}

// --- looping music -----------------------------------------------------------

Audio make_menu() {
  Score s(kMenuBeatFrames);
  // Introduction: two bars that swell into the loop.
  s.chord(0.0, 3.8, Instrument::Pad, kF, 0.10f);
  s.chord(4.0, 3.8, Instrument::Pad, kG, 0.11f);
  static constexpr std::array<int, 8> kIntro = {65, 69, 72, 76, 67, 71, 74, 79};
  for (int e = 0; e < 8; ++e)
    s.note(e, 0.9, Instrument::Bell, kIntro[static_cast<std::size_t>(e)], 0.12f, e % 2 ? 0.4f : -0.4f);

  // The loop: eight bars, C Am F G twice, with a tune the second time.
  constexpr double kLoop = 8.0;
  static constexpr std::array<Chord, 8> kBars = {kC, kAm, kF, kG, kC, kAm, kF, kG};
  for (int bar = 0; bar < 8; ++bar) {
    const Chord& c = kBars[static_cast<std::size_t>(bar)];
    double b0 = kLoop + bar * 4.0;
    s.chord(b0, 3.7, Instrument::Pad, c, 0.07f);
    s.note(b0, 1.4, Instrument::Bass, c.bass, 0.3f);
    s.note(b0 + 1.5, 0.4, Instrument::Bass, c.bass + 12, 0.2f);
    s.note(b0 + 2.0, 1.4, Instrument::Bass, c.bass + 7, 0.26f);
    s.drum(b0, Drum::Kick, 0.45f);
    s.drum(b0 + 2.0, Drum::Kick, 0.4f);
    s.drum(b0 + 1.0, Drum::Rim, 0.12f, -0.2f);
    s.drum(b0 + 3.0, Drum::Rim, 0.12f, -0.2f);
    for (int h = 0; h < 8; ++h) s.drum(b0 + h * 0.5, Drum::ClosedHat, h % 2 ? 0.09f : 0.05f, 0.4f);
    // Keys comp on the off-beats.
    s.chord(b0 + 0.5, 0.35, Instrument::Keys, c, 0.06f, 12);
    s.chord(b0 + 2.5, 0.35, Instrument::Keys, c, 0.06f, 12);
  }
  // A tune over the second half, ending before the loop point so that the
  // join is soft.
  static constexpr std::array<std::pair<double, int>, 16> kTune = {{
      {16.0, 76},
      {17.0, 79},
      {18.0, 81},
      {19.5, 79},
      {20.0, 76},
      {21.0, 72},
      {22.0, 74},
      {23.0, 76},
      {24.0, 77},
      {25.0, 76},
      {26.0, 74},
      {27.0, 72},
      {28.0, 74},
      {29.0, 71},
      {30.0, 67},
      {31.0, 74},
  }};
  for (auto [beat, midi] : kTune) s.note(kLoop + beat, 0.85, Instrument::Bell, midi, 0.14f, 0.15f);

  Audio out = std::move(s.audio());
  add_echo(out, kMenuBeatFrames * 3 / 4, 0.4f, 0.22f, 4);
  const std::int64_t end = kMenuLoopStartFrame + static_cast<std::int64_t>(32) * kMenuBeatFrames;
  fold_loop_tail(out, kMenuLoopStartFrame, end);
  fade_in(out, 441);
  return out;
}

Audio make_loading() {
  constexpr std::int64_t kBeat = 22050;
  Score s(kBeat);
  static constexpr std::array<Chord, 4> kBars = {kF, kG, kEm, kAm};
  for (int bar = 0; bar < 4; ++bar) {
    const Chord& c = kBars[static_cast<std::size_t>(bar)];
    double b0 = bar * 4.0;
    s.chord(b0, 3.8, Instrument::Pad, c, 0.1f);
    s.note(b0, 3.5, Instrument::Bass, c.bass + 12, 0.18f);
    for (int e = 0; e < 8; ++e) {
      int tone = c.tones[static_cast<std::size_t>(e % 3)] + (e / 3) * 12;
      s.note(b0 + e * 0.5, 0.4, Instrument::Marimba, tone, 0.22f, e % 2 ? 0.35f : -0.35f);
    }
    s.drum(b0, Drum::Kick, 0.3f);
  }
  Audio out = std::move(s.audio());
  add_echo(out, kBeat * 3 / 4, 0.35f, 0.2f, 3);
  fold_loop_tail(out, 0, 16 * kBeat);
  return out;
}

Audio make_ufo_music() {
  constexpr std::int64_t kBeat = 20000;
  Score s(kBeat);
  static constexpr std::array<Chord, 4> kBars = {kAm, kF, kDm, kE};
  for (int bar = 0; bar < 4; ++bar) {
    const Chord& c = kBars[static_cast<std::size_t>(bar)];
    double b0 = bar * 4.0;
    s.chord(b0, 3.8, Instrument::Pad, c, 0.09f, -12);
    for (int e = 0; e < 8; ++e) s.note(b0 + e * 0.5, 0.3, Instrument::Bass, c.bass + (e % 2 ? 12 : 0), 0.24f);
    for (int e = 0; e < 16; ++e) {
      int tone = c.tones[static_cast<std::size_t>((e * 2) % 3)] + 12;
      s.note(b0 + e * 0.25, 0.2, Instrument::Bell, tone, 0.05f, std::sin(e * 0.8) * 0.7f);
    }
    s.drum(b0, Drum::Kick, 0.4f);
    s.drum(b0 + 2.0, Drum::Kick, 0.35f);
    s.drum(b0 + 1.0, Drum::Clap, 0.18f);
    s.drum(b0 + 3.0, Drum::Clap, 0.18f);
    for (int h = 0; h < 8; ++h) s.drum(b0 + h * 0.5 + 0.25, Drum::ClosedHat, 0.07f, 0.3f);
  }
  static constexpr std::array<std::pair<double, int>, 8> kTune = {{
      {0.0, 76},
      {2.0, 81},
      {4.0, 77},
      {6.0, 72},
      {8.0, 74},
      {10.0, 77},
      {12.0, 76},
      {14.0, 80},
  }};
  for (auto [beat, midi] : kTune) s.note(beat, 1.7, Instrument::Lead, midi, 0.08f, -0.15f);
  Audio out = std::move(s.audio());
  add_echo(out, kBeat * 3 / 4, 0.45f, 0.25f, 4);
  fold_loop_tail(out, 0, 16 * kBeat);
  return out;
}

// --- jingles around a game ---------------------------------------------------

// Adds a light echo and ends the jingle after `seconds` with a short fade:
// screens wait for the whole clip, so long tails would only add silence.
Audio finish(Score& s, double seconds, double echo_beats = 0.75) {
  Audio out = std::move(s.audio());
  add_echo(out, std::llround(static_cast<double>(s.beat_frames()) * echo_beats), 0.3f, 0.15f, 3);
  if (out.frames() > std::llround(seconds * kRate)) set_length(out, std::llround(seconds * kRate));
  fade_out(out, std::llround(0.3 * kRate));
  return out;
}

// The opening of a game.
Audio make_start() {
  Score s(kThrowBeatFrames);
  s.note(0.0, 0.3, Instrument::Brass, 67, 0.25f, -0.2f);
  s.note(1.0 / 3.0, 0.3, Instrument::Brass, 67, 0.25f, -0.1f);
  s.note(2.0 / 3.0, 0.3, Instrument::Brass, 67, 0.25f, 0.0f);
  s.note(1.0, 1.8, Instrument::Brass, 72, 0.3f, 0.1f);
  s.chord(1.0, 2.5, Instrument::Pad, kC, 0.1f);
  s.note(1.0, 2.5, Instrument::Bass, kC.bass, 0.3f);
  s.drum(1.0, Drum::Kick, 0.5f);
  s.drum(1.0, Drum::Crash, 0.2f);
  for (int i = 0; i < 4; ++i) s.drum(i * 0.25, Drum::Snare, 0.12f + 0.05f * static_cast<float>(i));
  return finish(s, 2.6);
}

// Played with "start" and "in" when a game begins: a rising sweep into a hit.
Audio make_go() {
  Audio out = Audio::silence(2, 0);
  auto sweep = render_noise_sweep(300.0, 6000.0, 0.35, 7);
  out.add(sweep, 0, 0.6f, -0.2f);
  auto hit = render_note(Instrument::Brass, 79, 0.15);
  out.add(hit, std::llround(0.33 * kRate), 0.3f, 0.2f);
  auto low = render_note(Instrument::Brass, 67, 0.15);
  out.add(low, std::llround(0.33 * kRate), 0.3f, -0.2f);
  auto kick = render_drum(Drum::Kick, 3);
  out.add(kick, std::llround(0.33 * kRate), 0.5f);
  fade_out(out, 441);
  return out;
}

// The first place in the high-score table.
Audio make_fanfare() {
  Score s(kThrowBeatFrames);
  static constexpr std::array<std::pair<double, int>, 6> kCall = {{
      {0.0, 67},
      {1.0 / 3.0, 67},
      {2.0 / 3.0, 67},
      {1.0, 72},
      {2.0, 70},
      {2.5, 74},
  }};
  for (auto [beat, midi] : kCall) s.note(beat, 0.3, Instrument::Brass, midi, 0.25f);
  s.note(3.0, 2.5, Instrument::Brass, 79, 0.28f, 0.1f);
  s.note(3.0, 2.5, Instrument::Brass, 76, 0.22f, -0.1f);
  s.note(3.0, 2.5, Instrument::Brass, 72, 0.2f);
  s.chord(1.0, 2.0, Instrument::Pad, kF, 0.08f);
  s.chord(3.0, 3.0, Instrument::Pad, kC, 0.1f);
  s.note(1.0, 1.8, Instrument::Bass, kF.bass, 0.3f);
  s.note(3.0, 2.5, Instrument::Bass, kC.bass, 0.35f);
  for (int i = 0; i < 8; ++i) s.drum(2.0 + i * 0.125, Drum::Snare, 0.08f + 0.03f * static_cast<float>(i));
  s.drum(3.0, Drum::Crash, 0.25f);
  s.drum(3.0, Drum::Kick, 0.55f);
  return finish(s, 4.0);
}

// Closes a game, before the score is read out: a calm cadence.
Audio make_final() {
  Score s(26460);  // 100 beats per minute
  s.chord(0.0, 1.0, Instrument::Keys, kF, 0.16f);
  s.chord(1.0, 1.0, Instrument::Keys, kG, 0.16f);
  s.chord(2.0, 2.2, Instrument::Keys, kC, 0.18f);
  s.note(0.0, 1.0, Instrument::Bass, kF.bass, 0.25f);
  s.note(1.0, 1.0, Instrument::Bass, kG.bass, 0.25f);
  s.note(2.0, 2.0, Instrument::Bass, kC.bass, 0.28f);
  s.note(0.0, 0.9, Instrument::Bell, 81, 0.12f, 0.2f);
  s.note(1.0, 0.9, Instrument::Bell, 79, 0.12f, -0.2f);
  s.note(2.0, 2.0, Instrument::Bell, 84, 0.14f);
  return finish(s, 3.5, 0.5);
}

// The loss: a falling "wah wah" on a muted horn.
Audio make_lose() {
  Score s(kThrowBeatFrames);
  static constexpr std::array<int, 3> kSteps = {67, 66, 65};
  for (int i = 0; i < 3; ++i) s.note(i, 0.8, Instrument::Brass, kSteps[static_cast<std::size_t>(i)], 0.3f);
  s.note(3.0, 2.2, Instrument::Lead, 64, 0.22f);
  s.note(3.0, 2.2, Instrument::Brass, 52, 0.22f);
  s.drum(3.0, Drum::Crash, 0.1f);
  s.note(3.0, 2.2, Instrument::Bass, 40, 0.3f);
  return finish(s, 3.2);
}

}  // namespace

std::optional<Audio> make_music(std::string_view name) {
  Audio out;
  if (name.starts_with("bgm") && name.size() == 4 && name[3] >= '1' && name[3] <= '5') {
    // The five throws share one gain, so that the growing intensity is
    // also heard as growing loudness.
    static const std::array<Audio, 5> throws = [] {
      std::array<Audio, 5> all;
      float peak = 0.0f;
      for (int i = 0; i < 5; ++i) {
        all[static_cast<std::size_t>(i)] = make_throw(i + 1);
        peak = std::max(peak, all[static_cast<std::size_t>(i)].peak());
      }
      for (auto& a : all) {
        for (float& v : a.samples) v *= kTargetPeak / peak;
      }
      return all;
    }();
    out = throws[static_cast<std::size_t>(name[3] - '1')];
    return out;
  }
  if (name == "menu")
    out = make_menu();
  else if (name == "loadbgm")
    out = make_loading();
  else if (name == "ufobgm")
    out = make_ufo_music();
  else if (name == "start")
    out = make_start();
  else if (name == "start2")
    out = make_level_start();
  else if (name == "go")
    out = make_go();
  else if (name == "fanfa")
    out = make_fanfare();
  else if (name == "final")
    out = make_final();
  else if (name == "looz")
    out = make_lose();
  else
    return std::nullopt;
  normalize_peak(out, kTargetPeak);
  return out;
}

}  // namespace zumbel::assetgen
