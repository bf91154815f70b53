// The game's music, written as scores for General MIDI instruments: menu
// and loading loops, one clip per throw, the bonus stage loop and the short
// pieces around a game.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "game/sound_names.h"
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

void chord(Score& s, int channel, double beat, double beats, const Chord& c, int velocity,
           int transpose = 0) {
  for (int tone : c.tones) s.note(channel, beat, beats, tone + transpose, velocity);
}

// --- one throw -------------------------------------------------------------

// Beats 0, 1 and 2 carry the call, beat 3 the computer's hand: every level
// marks those four beats with a drum, and keeps the middle register sparse
// there so the voices cut through. The second bar carries the tune. Each
// level adds a layer and a brighter sound: marimba and soft hats at 1, up to a
// four-on-the-floor band with a synth lead at 5.
Audio make_throw(const SoundFont& font, int level) {
  static constexpr std::array<std::array<Chord, 2>, 5> kChords = {{
      {kC, kG},
      {kAm, kF},
      {kC, kEm},
      {kAm, kF},
      {kDm, kG},
  }};
  const auto& chords = kChords[static_cast<std::size_t>(level - 1)];
  Score s(kThrowBeatFrames);
  s.drums(100 + 4 * level, 25);
  // The bass grows louder with the level, so the weight of the music rises
  // with its energy.
  const int bass = s.part(level >= 5   ? gm::SynthBass
                          : level >= 3 ? gm::PickBass
                                       : gm::FingerBass,
                          0.0f, 85 + 8 * level);
  const int pad = s.part(level >= 3 ? gm::Strings : gm::WarmPad, -0.2f, 50 + 6 * level, 60);

  for (int bar = 0; bar < 2; ++bar) {
    const Chord& c = chords[static_cast<std::size_t>(bar)];
    const double b0 = bar * 4.0;
    chord(s, pad, b0, 3.8, c, 60 + 4 * level);
    // Bass: half notes at first, walking eighths from level 3.
    if (level < 3) {
      s.note(bass, b0, 1.4, c.bass, 100);
      s.note(bass, b0 + 2.0, 0.9, c.bass + (bar == 0 ? 7 : 12), 90);
      s.note(bass, b0 + 3.0, 0.5, c.bass, 85);
    } else {
      static constexpr std::array<int, 8> kWalk = {0, 12, 0, 7, 0, 12, 10, 7};
      for (int e = 0; e < 8; ++e) {
        s.note(bass, b0 + e * 0.5, 0.4, c.bass + kWalk[static_cast<std::size_t>(e)], e % 2 == 0 ? 105 : 80);
      }
    }
    // Kick: the downbeats, both halves of the bar from level 2, every beat
    // at level 5.
    for (int beat = 0; beat < 4; ++beat) {
      bool on = beat == 0 || (level >= 2 && beat == 2) || level >= 5;
      if (on) s.hit(b0 + beat, gm::Kick, 110);
    }
    // The pulse under the call: every beat, softly, from the first level.
    for (int beat = 0; beat < 4; ++beat) {
      s.hit(b0 + beat, level >= 2 ? gm::PedalHat : gm::ClosedHat, beat == 0 ? 70 : 90);
      if (beat == 1 || beat == 2) s.hit(b0 + beat, gm::SideStick, bar == 0 ? 75 : 55);
    }
    if (level >= 2) {
      int steps = (level >= 4 && bar == 1) ? 16 : 8;
      double step = 4.0 / steps;
      for (int h = 0; h < steps; ++h) {
        if (std::fmod(h * step, 1.0) == 0.0) continue;  // the pulse has the beats
        s.hit(b0 + h * step, gm::ClosedHat, 55 + 6 * level);
      }
    }
    if (level >= 5) {
      for (int beat = 0; beat < 4; ++beat) s.hit(b0 + beat + 0.5, gm::OpenHat, 60);
    }
    // Back beat: a soft clap under the call, a full snare in the second bar.
    if (level >= 3) {
      if (bar == 0) {
        s.hit(1.0, gm::Clap, 55);
      } else {
        s.hit(5.0, gm::Snare, 100);
        s.hit(7.0, gm::Snare, 100);
        if (level >= 4) {
          s.hit(7.5, gm::Snare, 60);
          s.hit(7.75, gm::Snare, 75);
        }
      }
    }
  }
  // A side stick marks the beat the hand lands on.
  s.hit(3.0, gm::SideStick, 100);
  if (level >= 5) s.hit(4.0, gm::Crash, 80);

  const Chord& second = chords[1];
  // The answer phrase after the window, on a brighter instrument each level.
  static constexpr std::array<int, 5> kAnswer = {gm::Marimba, gm::Vibraphone, gm::Vibraphone,
                                                 gm::Glockenspiel, gm::SawLead};
  const int answer = s.part(kAnswer[static_cast<std::size_t>(level - 1)], 0.3f, level >= 5 ? 70 : 95, 50);
  s.note(answer, 5.0, 0.45, second.tones[2] + 12, 90);
  s.note(answer, 5.5, 0.45, second.tones[1] + 12, 80);
  s.note(answer, 6.0, 0.9, second.tones[0] + 12, 85);
  if (level >= 2) {
    const int keys = s.part(level >= 3 ? gm::MutedGuitar : gm::ElectricPiano, -0.4f, 80);
    for (double at : {4.5, 5.5, 6.5, 7.5}) chord(s, keys, at, 0.3, second, 70);
  }
  if (level >= 4) {
    const int harp = s.part(gm::Harp, -0.5f, 85, 60);
    for (int e = 0; e < 8; ++e) {
      int tone = second.tones[static_cast<std::size_t>(e % 3)] + (e >= 4 ? 12 : 0);
      s.note(harp, 4.0 + e * 0.5, 0.45, tone, 75);
    }
  }
  if (level >= 5) {
    const int brass = s.part(gm::SynthBrass, 0.1f, 85, 40);
    static constexpr std::array<std::pair<double, int>, 5> kTune = {
        {{5.5, 74}, {6.0, 77}, {6.5, 79}, {7.0, 81}, {7.5, 83}}};
    for (auto [beat, key] : kTune) s.note(brass, beat, 0.45, key, 90);
  }

  Audio out = font.render(s, 1.0);
  set_length(out, kThrowBeats * kThrowBeatFrames);
  fade_out(out, 441);
  return out;
}

// The level start: a count-in of two bars at the throw's tempo that leads
// into the first throw; digit keys use items while it plays.
Audio make_level_start(const SoundFont& font) {
  Score s(kThrowBeatFrames);
  s.drums(110);
  const int pad = s.part(gm::Strings, 0.0f, 70, 60);
  const int marimba = s.part(gm::Marimba, 0.2f, 110);
  const int bass = s.part(gm::FingerBass, 0.0f, 110);
  chord(s, pad, 0.0, 3.8, kF, 70);
  chord(s, pad, 4.0, 3.6, kG, 80);
  static constexpr std::array<int, 8> kRise = {60, 65, 69, 72, 62, 67, 71, 74};
  for (int e = 0; e < 8; ++e) s.note(marimba, e * 0.5, 0.45, kRise[static_cast<std::size_t>(e)], 95);
  s.note(bass, 0.0, 3.5, kF.bass, 100);
  s.note(bass, 4.0, 3.5, kG.bass, 100);
  for (int beat = 4; beat < 8; ++beat) s.hit(beat, gm::SideStick, 70 + 12 * (beat - 4));
  s.hit(0.0, gm::Kick, 100);
  s.hit(4.0, gm::Kick, 100);
  s.hit(7.5, gm::Snare, 70);
  Audio out = font.render(s, 1.0);
  set_length(out, kThrowBeats * kThrowBeatFrames);
  fade_out(out, 441);
  return out;
}

// --- looping music -----------------------------------------------------------

// A loop is rendered on its own and everything that rings past its end is
// folded back onto its start, so that it joins itself without a seam.
Audio render_loop(const SoundFont& font, const Score& s, std::int64_t length) {
  Audio out = font.render(s, 3.0);
  fold_loop_tail(out, 0, length);
  return out;
}

// The main menu: a warm band piece at 116 beats per minute. Its two-bar
// introduction is rendered apart and fades out under the loop's first
// downbeat, so that every pass of the loop, the first included, is the
// same.
Audio make_menu(const SoundFont& font) {
  Score intro(kMenuBeatFrames);
  {
    const int pad = intro.part(gm::Strings, 0.0f, 80, 70);
    const int celesta = intro.part(gm::Celesta, 0.3f, 100, 60);
    const int harp = intro.part(gm::Harp, -0.3f, 90, 60);
    chord(intro, pad, 0.0, 3.8, kF, 70);
    chord(intro, pad, 4.0, 3.5, kG, 80);
    static constexpr std::array<int, 8> kIntro = {65, 69, 72, 76, 67, 71, 74, 79};
    for (int e = 0; e < 8; ++e) intro.note(celesta, e, 0.9, kIntro[static_cast<std::size_t>(e)], 85);
    for (int e = 0; e < 8; ++e) intro.note(harp, 6.0 + e * 0.25, 0.3, 55 + 2 * e + (e > 3 ? 1 : 0), 75);
  }
  Audio out = font.render(intro, 0.0);
  set_length(out, kMenuLoopStartFrame);
  fade_out(out, std::llround(0.03 * kRate));

  // The loop: eight bars, C Am F G twice; a guitar the first time, a
  // vibraphone tune the second.
  Score loop(kMenuBeatFrames);
  loop.drums(95, 35);
  const int bass = loop.part(gm::FingerBass, 0.0f, 105);
  const int keys = loop.part(gm::ElectricPiano, -0.35f, 80, 50);
  const int pad = loop.part(gm::Strings, 0.2f, 55, 70);
  const int guitar = loop.part(gm::NylonGuitar, 0.4f, 85, 50);
  const int vibes = loop.part(gm::Vibraphone, 0.15f, 105, 60);
  static constexpr std::array<Chord, 8> kBars = {kC, kAm, kF, kG, kC, kAm, kF, kG};
  for (int bar = 0; bar < 8; ++bar) {
    const Chord& c = kBars[static_cast<std::size_t>(bar)];
    const double b0 = bar * 4.0;
    chord(loop, pad, b0, 3.8, c, 60);
    loop.note(bass, b0, 1.4, c.bass, 100);
    loop.note(bass, b0 + 1.5, 0.4, c.bass + 12, 70);
    loop.note(bass, b0 + 2.0, 1.4, c.bass + 7, 90);
    loop.hit(b0, gm::Kick, 95);
    loop.hit(b0 + 2.0, gm::Kick, 85);
    loop.hit(b0 + 1.0, gm::SideStick, 70);
    loop.hit(b0 + 3.0, gm::SideStick, 70);
    for (int h = 0; h < 8; ++h) loop.hit(b0 + h * 0.5, gm::ClosedHat, h % 2 ? 55 : 40);
    chord(loop, keys, b0 + 0.5, 0.4, c, 60, 12);
    chord(loop, keys, b0 + 2.5, 0.4, c, 55, 12);
    if (bar < 4) {
      for (int e = 0; e < 8; ++e) {
        int tone = c.tones[static_cast<std::size_t>(e % 3)] + (e % 4 == 3 ? 12 : 0);
        loop.note(guitar, b0 + e * 0.5, 0.5, tone, 70);
      }
    }
  }
  // The tune ends before the loop point, so that the join is soft.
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
  for (auto [beat, key] : kTune) loop.note(vibes, beat, 0.9, key, 95);
  Audio body = render_loop(font, loop, 32 * kMenuBeatFrames);
  out.samples.insert(out.samples.end(), body.samples.begin(), body.samples.end());
  fade_in(out, 441);
  return out;
}

// The loading loop: a music box over soft strings.
Audio make_loading(const SoundFont& font) {
  constexpr std::int64_t kBeat = 22050;
  Score s(kBeat);
  const int pad = s.part(gm::Strings, -0.2f, 70, 70);
  const int box = s.part(gm::MusicBox, 0.25f, 110, 70);
  const int bass = s.part(gm::Pizzicato, 0.0f, 95, 50);
  static constexpr std::array<Chord, 4> kBars = {kF, kG, kEm, kAm};
  for (int bar = 0; bar < 4; ++bar) {
    const Chord& c = kBars[static_cast<std::size_t>(bar)];
    const double b0 = bar * 4.0;
    chord(s, pad, b0, 3.8, c, 65);
    s.note(bass, b0, 1.0, c.bass + 12, 95);
    s.note(bass, b0 + 2.0, 1.0, c.bass + 19, 80);
    for (int e = 0; e < 8; ++e) {
      int tone = c.tones[static_cast<std::size_t>(e % 3)] + 12 + (e / 3) * 12;
      s.note(box, b0 + e * 0.5, 0.45, std::min(tone, 96), 80);
    }
  }
  return render_loop(font, s, 16 * kBeat);
}

// The bonus stage: a driving minor groove with a spacey lead.
Audio make_ufo_music(const SoundFont& font) {
  constexpr std::int64_t kBeat = 20000;
  Score s(kBeat);
  s.drums(100, 40);
  const int bass = s.part(gm::SynthBass, 0.0f, 100, 20);
  const int pad = s.part(gm::HaloPad, -0.3f, 75, 80);
  const int sparkle = s.part(gm::Crystal, 0.4f, 70, 80);
  const int lead = s.part(gm::SquareLead, -0.1f, 75, 70);
  static constexpr std::array<Chord, 4> kBars = {kAm, kF, kDm, kE};
  for (int bar = 0; bar < 4; ++bar) {
    const Chord& c = kBars[static_cast<std::size_t>(bar)];
    const double b0 = bar * 4.0;
    chord(s, pad, b0, 3.8, c, 70, -12);
    for (int e = 0; e < 8; ++e) s.note(bass, b0 + e * 0.5, 0.35, c.bass + (e % 2 ? 12 : 0), e % 2 ? 80 : 105);
    for (int e = 0; e < 4; ++e) {
      s.note(sparkle, b0 + e + 0.75, 0.25, c.tones[static_cast<std::size_t>(e % 3)] + 24, 60);
    }
    s.hit(b0, gm::Kick, 110);
    s.hit(b0 + 2.0, gm::Kick, 100);
    s.hit(b0 + 2.5, gm::Kick, 70);
    s.hit(b0 + 1.0, gm::Clap, 90);
    s.hit(b0 + 3.0, gm::Clap, 90);
    for (int h = 0; h < 8; ++h) s.hit(b0 + h * 0.5 + 0.25, gm::ClosedHat, 60);
    s.hit(b0 + 1.5, gm::Tambourine, 50);
  }
  s.hit(0.0, gm::Crash, 70);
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
  for (auto [beat, key] : kTune) s.note(lead, beat, 1.7, key, 80);
  return render_loop(font, s, 16 * kBeat);
}

// --- pieces around a game ---------------------------------------------------

// Ends a piece after `seconds` with a short fade: screens wait for the
// whole clip, so long tails would only add silence.
Audio finish(const SoundFont& font, const Score& s, double seconds) {
  Audio out = font.render(s, seconds);
  if (out.frames() > std::llround(seconds * kRate)) set_length(out, std::llround(seconds * kRate));
  fade_out(out, std::llround(0.3 * kRate));
  return out;
}

// The opening of a game: a trumpet call over timpani.
Audio make_start(const SoundFont& font) {
  Score s(kThrowBeatFrames);
  s.drums(110, 50);
  const int trumpet = s.part(gm::Trumpet, 0.1f, 110, 60);
  const int brass = s.part(gm::BrassSection, -0.2f, 90, 60);
  const int timpani = s.part(gm::Timpani, 0.0f, 110, 60);
  const int strings = s.part(gm::Strings, 0.0f, 80, 70);
  for (int i = 0; i < 3; ++i) s.note(trumpet, i / 3.0, 0.3, 67, 100);
  s.note(trumpet, 1.0, 1.8, 72, 115);
  chord(s, brass, 1.0, 1.8, kC, 95);
  chord(s, strings, 1.0, 2.5, kC, 80);
  s.note(timpani, 1.0, 1.0, 36, 110);
  for (int i = 0; i < 4; ++i) s.note(timpani, i * 0.25, 0.2, 43, 60 + 12 * i);
  s.hit(1.0, gm::Crash, 90);
  s.hit(1.0, gm::Kick, 100);
  return finish(font, s, 2.6);
}

// Played with "start" and "in" when a game begins: a rising sweep into a
// brass hit.
Audio make_go(const SoundFont& font) {
  Score s(kRate);  // beats of one second
  s.drums(110, 40);
  const int brass = s.part(gm::BrassSection, 0.0f, 115, 40);
  s.chord(brass, 0.33, 0.15, {67, 72, 79}, 115);
  s.hit(0.33, gm::Kick, 120);
  s.hit(0.33, gm::Splash, 90);
  Audio out = font.render(s, 0.5);
  auto sweep = render_noise_sweep(300.0, 6000.0, 0.35, 7);
  Audio noise = Audio::silence(2, 0);
  noise.add(sweep, 0, 0.08f, -0.2f);
  out.ensure_frames(noise.frames());
  for (std::size_t i = 0; i < noise.samples.size(); ++i) out.samples[i] += noise.samples[i];
  set_length(out, std::llround(0.8 * kRate));
  fade_out(out, std::llround(0.15 * kRate));
  return out;
}

// The first place in the high-score table.
Audio make_fanfare(const SoundFont& font) {
  Score s(kThrowBeatFrames);
  s.drums(110, 50);
  const int trumpet = s.part(gm::Trumpet, 0.15f, 115, 60);
  const int horns = s.part(gm::FrenchHorn, -0.25f, 100, 60);
  const int brass = s.part(gm::BrassSection, 0.0f, 95, 60);
  const int timpani = s.part(gm::Timpani, 0.0f, 110, 60);
  const int strings = s.part(gm::Strings, 0.0f, 85, 70);
  static constexpr std::array<std::pair<double, int>, 6> kCall = {{
      {0.0, 67},
      {1.0 / 3.0, 67},
      {2.0 / 3.0, 67},
      {1.0, 72},
      {2.0, 70},
      {2.5, 74},
  }};
  for (auto [beat, key] : kCall) s.note(trumpet, beat, 0.3, key, 105);
  s.note(trumpet, 3.0, 2.5, 79, 120);
  chord(s, horns, 1.0, 2.0, kF, 85, -12);
  chord(s, brass, 3.0, 2.5, kC, 105);
  chord(s, strings, 3.0, 3.0, kC, 85, 12);
  s.note(timpani, 1.0, 0.5, 41, 100);
  for (int i = 0; i < 8; ++i) s.note(timpani, 2.0 + i * 0.125, 0.1, 43, 50 + 8 * i);
  s.note(timpani, 3.0, 1.0, 36, 120);
  s.hit(3.0, gm::Crash, 100);
  s.hit(3.0, gm::Kick, 110);
  return finish(font, s, 4.0);
}

// Closes a game, before the score is read out: a calm cadence.
Audio make_final(const SoundFont& font) {
  Score s(26460);  // 100 beats per minute
  const int piano = s.part(gm::Piano, -0.1f, 105, 60);
  const int strings = s.part(gm::Strings, 0.1f, 75, 70);
  const int glock = s.part(gm::Glockenspiel, 0.3f, 80, 70);
  chord(s, piano, 0.0, 1.0, kF, 80);
  chord(s, piano, 1.0, 1.0, kG, 80);
  chord(s, piano, 2.0, 2.2, kC, 90);
  s.note(piano, 0.0, 1.0, kF.bass, 85);
  s.note(piano, 1.0, 1.0, kG.bass, 85);
  s.note(piano, 2.0, 2.0, kC.bass, 90);
  chord(s, strings, 0.0, 4.0, kC, 55, -12);
  s.note(glock, 0.0, 0.9, 81, 70);
  s.note(glock, 1.0, 0.9, 79, 70);
  s.note(glock, 2.0, 2.0, 84, 80);
  return finish(font, s, 3.5);
}

// The loss: a falling "wah wah" on a muted trumpet, a tuba underneath.
Audio make_lose(const SoundFont& font) {
  Score s(kThrowBeatFrames);
  const int muted = s.part(gm::MutedTrumpet, 0.0f, 115, 50);
  const int tuba = s.part(gm::Tuba, 0.0f, 105, 40);
  static constexpr std::array<int, 3> kSteps = {67, 66, 65};
  for (int i = 0; i < 3; ++i) {
    s.note(muted, i, 0.8, kSteps[static_cast<std::size_t>(i)], 100);
    s.note(tuba, i, 0.8, kSteps[static_cast<std::size_t>(i)] - 24, 80);
  }
  s.note(muted, 3.0, 2.2, 64, 105);
  s.note(tuba, 3.0, 2.2, 40, 95);
  return finish(font, s, 3.2);
}

}  // namespace

std::optional<Audio> make_music(std::string_view name, const SoundFont& font) {
  if (name.starts_with("bgm") && name.size() == 4 && name[3] >= '1' && name[3] <= '5')
    return make_throw(font, name[3] - '0');
  if (name == "menu") return make_menu(font);
  if (name == "loadbgm") return make_loading(font);
  if (name == "ufobgm") return make_ufo_music(font);
  if (name == "start") return make_start(font);
  if (name == "start2") return make_level_start(font);
  if (name == "go") return make_go(font);
  if (name == "fanfa") return make_fanfare(font);
  if (name == "final") return make_final(font);
  if (name == "looz") return make_lose(font);
  return std::nullopt;
}

}  // namespace zumbel::assetgen
