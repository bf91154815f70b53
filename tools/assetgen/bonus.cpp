// The bonus jingles: a short tune per id, drawn from a generator seeded with
// the id, so every run makes the same 999 tunes.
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
  int midi;
  float velocity;
  Instrument instrument;
};

struct Jingle {
  std::vector<JingleNote> notes;
  double length = 0.0;      // seconds, 1 to 3
  double echo_delay = 0.0;  // seconds, 0 for none
};

constexpr std::array<std::array<int, 7>, 6> kScales = {{
    {0, 2, 4, 5, 7, 9, 11},    // major
    {0, 2, 4, 7, 9, 12, 14},   // major pentatonic
    {0, 3, 5, 7, 10, 12, 15},  // minor pentatonic
    {0, 2, 3, 5, 7, 9, 10},    // dorian
    {0, 2, 4, 5, 7, 9, 10},    // mixolydian
    {0, 2, 4, 6, 7, 9, 11},    // lydian
}};

constexpr std::array<Instrument, 6> kLeads = {
    Instrument::Bell,    Instrument::Keys, Instrument::Pluck,
    Instrument::Marimba, Instrument::Lead, Instrument::Brass,
};

int notes_per_octave(const std::array<int, 7>& scale) { return scale[5] == 12 ? 5 : 7; }

// The pitch of a scale degree (any integer, negative goes down octaves).
int pitch(const std::array<int, 7>& scale, int root, int degree) {
  const int per_octave = notes_per_octave(scale);
  int octave = degree >= 0 ? degree / per_octave : -((-degree + per_octave - 1) / per_octave);
  int index = degree - octave * per_octave;
  return root + octave * 12 + scale[static_cast<std::size_t>(index)];
}

Jingle design(std::uint32_t id) {
  Rng rng(0xB0B5ULL * 1000003ULL + id);
  Jingle j;
  const auto& scale = kScales[static_cast<std::size_t>(rng.range(0, static_cast<int>(kScales.size()) - 1))];
  const int root = 55 + rng.range(0, 12);
  const Instrument lead = kLeads[static_cast<std::size_t>(rng.range(0, static_cast<int>(kLeads.size()) - 1))];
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
  const double tail = 0.4;
  step = std::clamp(step, 0.6 / total_steps, 2.3 / total_steps);

  double t = 0.0;
  for (auto [d, len] : melody) {
    float velocity = static_cast<float>(rng.between(0.22, 0.32));
    j.notes.push_back({t, len * step * 0.9, pitch(scale, root, d), velocity, lead});
    t += len * step;
  }
  const double end_of_tune = t - melody.back().second * step;

  // A bass note under the start, and the home chord under the last note.
  const bool backing = rng.uniform() < 0.8;
  if (backing) {
    const Instrument chord_voice = rng.uniform() < 0.5 ? Instrument::Pad : Instrument::Keys;
    j.notes.push_back({0.0, end_of_tune * 0.9, root - 12, 0.22f, Instrument::Bass});
    for (int d : {0, 2, 4}) {
      j.notes.push_back({end_of_tune, 4 * step, pitch(scale, root - 12, d), 0.12f, chord_voice});
    }
    j.notes.push_back({end_of_tune, 4 * step, root - 12, 0.22f, Instrument::Bass});
  }
  if (rng.uniform() < 0.5) j.echo_delay = step * (rng.uniform() < 0.5 ? 2 : 3);
  j.length = std::clamp(t + tail, 1.0, 3.0);
  return j;
}

}  // namespace

Audio make_bonus(std::uint32_t id) {
  const Jingle j = design(id);
  Audio out = Audio::silence(1, std::llround(j.length * kRate));
  for (const auto& note : j.notes) {
    // Nothing past the jingle's end is heard, so nothing past it is rendered.
    double room = j.length - note.start;
    if (room <= 0.0) continue;
    out.add(render_note(note.instrument, note.midi, note.hold, room), std::llround(note.start * kRate),
            note.velocity);
  }
  if (j.echo_delay > 0.0) add_echo(out, std::llround(j.echo_delay * kRate), 0.4f, 0.25f, 2);
  set_length(out, std::llround(j.length * kRate));
  fade_out(out, std::llround(0.08 * kRate));
  normalize_peak(out, kTargetPeak);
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
  for (const auto& n : j.notes) {
    mix(static_cast<std::uint64_t>(std::llround(n.start * kRate)));
    mix(static_cast<std::uint64_t>(std::llround(n.hold * kRate)));
    mix(static_cast<std::uint64_t>(n.midi));
    mix(static_cast<std::uint64_t>(n.instrument));
    mix(static_cast<std::uint64_t>(std::llround(n.velocity * 1000.0f)));
  }
  mix(static_cast<std::uint64_t>(std::llround(j.echo_delay * kRate)));
  return h;
}

}  // namespace zumbel::assetgen
