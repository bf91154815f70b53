// The bonus jingles: a short tune per id on real instruments, drawn from a
// generator seeded with the id, so every run makes the same 999 tunes.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "tools/assetgen/sounds.h"

namespace zumbel::assetgen {
namespace {

struct JingleNote {
  double start;  // seconds
  double hold;   // seconds
  int key;
  int velocity;
  int voice;  // 0 lead, 1 chords, 2 bass, 3 percussion
};

struct Jingle {
  std::array<int, 3> programs{};  // lead, chords, bass
  int reverb = 40;
  std::vector<JingleNote> notes;
  double length = 0.0;  // seconds, 1 to 3
};

constexpr std::array<std::array<int, 7>, 6> kScales = {{
    {0, 2, 4, 5, 7, 9, 11},    // major
    {0, 2, 4, 7, 9, 12, 14},   // major pentatonic
    {0, 3, 5, 7, 10, 12, 15},  // minor pentatonic
    {0, 2, 3, 5, 7, 9, 10},    // dorian
    {0, 2, 4, 5, 7, 9, 10},    // mixolydian
    {0, 2, 4, 6, 7, 9, 11},    // lydian
}};

constexpr auto kLeads = std::to_array<int>({
    gm::Piano,      gm::ElectricPiano, gm::Celesta,   gm::Glockenspiel, gm::MusicBox,
    gm::Vibraphone, gm::Marimba,       gm::Xylophone, gm::NylonGuitar,  gm::Harp,
    gm::Trumpet,    gm::FrenchHorn,    gm::AltoSax,   gm::Clarinet,     gm::Flute,
    gm::PanFlute,   gm::SquareLead,    gm::Banjo,     gm::Kalimba,      gm::SteelDrums,
});
constexpr auto kChordVoices = std::to_array<int>(
    {gm::Strings, gm::WarmPad, gm::Piano, gm::ElectricPiano, gm::NylonGuitar, gm::Choir, gm::Harp});
constexpr auto kBasses = std::to_array<int>(
    {gm::AcousticBass, gm::FingerBass, gm::FretlessBass, gm::SynthBass, gm::Pizzicato, gm::Tuba});
constexpr auto kFinishes =
    std::to_array<int>({gm::OpenTriangle, gm::Tambourine, gm::Splash, gm::Crash, gm::Shaker});

int notes_per_octave(const std::array<int, 7>& scale) { return scale[5] == 12 ? 5 : 7; }

// The pitch of a scale degree (any integer, negative goes down octaves).
int pitch(const std::array<int, 7>& scale, int root, int degree) {
  const int per_octave = notes_per_octave(scale);
  int octave = degree >= 0 ? degree / per_octave : -((-degree + per_octave - 1) / per_octave);
  int index = degree - octave * per_octave;
  return root + octave * 12 + scale[static_cast<std::size_t>(index)];
}

template <typename T, std::size_t N>
T pick(Rng& rng, const std::array<T, N>& from) {
  return from[static_cast<std::size_t>(rng.range(0, static_cast<int>(N) - 1))];
}

Jingle design(std::uint32_t id) {
  Rng rng(0xB0B5ULL * 1000003ULL + id);
  Jingle j;
  const auto& scale = kScales[static_cast<std::size_t>(rng.range(0, static_cast<int>(kScales.size()) - 1))];
  const int root = 55 + rng.range(0, 12);
  j.programs = {pick(rng, kLeads), pick(rng, kChordVoices), pick(rng, kBasses)};
  j.reverb = rng.range(20, 80);
  double step = rng.between(0.08, 0.14);
  const int count = rng.range(5, 9);

  // A melody that wanders by small steps and comes home to the tonic.
  std::vector<std::pair<int, int>> melody;  // (degree, length in steps)
  static constexpr std::array<int, 6> kLengths = {1, 1, 1, 2, 2, 3};
  int degree = rng.range(0, 4);
  for (int i = 0; i < count - 1; ++i) {
    melody.emplace_back(degree, kLengths[static_cast<std::size_t>(rng.range(0, 5))]);
    int move = rng.range(-2, 3);
    if (move == 0) move = rng.uniform() < 0.5 ? 4 : -3;
    degree = std::clamp(degree + move, -3, 10);
  }
  melody.emplace_back(rng.uniform() < 0.6 ? notes_per_octave(scale) : 0, 4);

  int total_steps = 0;
  for (auto [d, len] : melody) total_steps += len;
  // Keep the tune, its last note and its tail within 1 to 3 seconds.
  const double tail = 0.5;
  step = std::clamp(step, 0.6 / total_steps, 2.3 / total_steps);

  double t = 0.0;
  for (auto [d, len] : melody) {
    j.notes.push_back({t, len * step * 0.9, pitch(scale, root, d), rng.range(85, 115), 0});
    t += len * step;
  }
  const double end_of_tune = t - melody.back().second * step;

  // A bass note under the start, the home chord under the last note, and
  // now and then a shimmer of percussion on it.
  if (rng.uniform() < 0.8) {
    j.notes.push_back({0.0, end_of_tune * 0.9, root - 12, 90, 2});
    for (int d : {0, 2, 4}) j.notes.push_back({end_of_tune, 4 * step, pitch(scale, root - 12, d), 70, 1});
    j.notes.push_back({end_of_tune, 4 * step, root - 24, 95, 2});
  }
  if (rng.uniform() < 0.5) j.notes.push_back({end_of_tune, 0.2, pick(rng, kFinishes), 70, 3});
  j.length = std::clamp(t + tail, 1.0, 3.0);
  return j;
}

}  // namespace

Audio make_bonus(std::uint32_t id, const SoundFont& font) {
  const Jingle j = design(id);
  Score s(kRate);  // beats of one second
  const int lead = s.part(j.programs[0], 0.0f, 110, j.reverb);
  const int chords = s.part(j.programs[1], 0.0f, 75, j.reverb);
  const int bass = s.part(j.programs[2], 0.0f, 95, j.reverb);
  s.drums(90, j.reverb);
  for (const auto& n : j.notes) {
    const int channel = n.voice == 0   ? lead
                        : n.voice == 1 ? chords
                        : n.voice == 2 ? bass
                                       : Score::kDrumChannel;
    s.note(channel, n.start, n.hold, n.key, n.velocity);
  }
  Audio out = to_mono(font.render(s, j.length));
  set_length(out, std::llround(j.length * kRate));
  fade_out(out, std::llround(0.08 * kRate));
  return out;
}

std::uint64_t bonus_signature(std::uint32_t id) {
  const Jingle j = design(id);
  // FNV-1a over everything that shapes the sound.
  std::uint64_t h = 1469598103934665603ULL;
  auto mix = [&h](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (i * 8)) & 0xFF;
      h *= 1099511628211ULL;
    }
  };
  for (int program : j.programs) mix(static_cast<std::uint64_t>(program));
  mix(static_cast<std::uint64_t>(j.reverb));
  for (const auto& n : j.notes) {
    mix(static_cast<std::uint64_t>(std::llround(n.start * kRate)));
    mix(static_cast<std::uint64_t>(std::llround(n.hold * kRate)));
    mix(static_cast<std::uint64_t>(n.key));
    mix(static_cast<std::uint64_t>(n.voice));
    mix(static_cast<std::uint64_t>(n.velocity));
  }
  return h;
}

}  // namespace zumbel::assetgen
