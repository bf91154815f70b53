// Music through FluidSynth: scores of notes on General MIDI instruments,
// rendered offline (no audio driver) with a SoundFont.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/assetgen/synth.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_sfont_t fluid_sfont_t;

namespace zumbel::assetgen {

// General MIDI programs and percussion keys the scores use.
namespace gm {
enum Program : int {
  Piano = 0,
  ElectricPiano = 4,
  Celesta = 8,
  Glockenspiel = 9,
  MusicBox = 10,
  Vibraphone = 11,
  Marimba = 12,
  Xylophone = 13,
  TubularBells = 14,
  NylonGuitar = 24,
  MutedGuitar = 28,
  AcousticBass = 32,
  FingerBass = 33,
  PickBass = 34,
  FretlessBass = 35,
  SynthBass = 38,
  Pizzicato = 45,
  Harp = 46,
  Timpani = 47,
  Strings = 48,
  SynthStrings = 50,
  Choir = 52,
  Trumpet = 56,
  Trombone = 57,
  Tuba = 58,
  MutedTrumpet = 59,
  FrenchHorn = 60,
  BrassSection = 61,
  SynthBrass = 62,
  AltoSax = 65,
  Clarinet = 71,
  Flute = 73,
  PanFlute = 75,
  SquareLead = 80,
  SawLead = 81,
  WarmPad = 89,
  HaloPad = 94,
  Crystal = 98,
  Banjo = 105,
  Kalimba = 108,
  SteelDrums = 114,
};
enum Drum : int {
  Kick = 36,
  SideStick = 37,
  Snare = 38,
  Clap = 39,
  ClosedHat = 42,
  PedalHat = 44,
  OpenHat = 46,
  Crash = 49,
  Ride = 51,
  Tambourine = 54,
  Splash = 55,
  Cowbell = 56,
  Shaker = 70,
  Claves = 75,
  HighWoodBlock = 76,
  LowWoodBlock = 77,
  MuteTriangle = 80,
  OpenTriangle = 81,
};
}  // namespace gm

// A piece of music: parts on MIDI channels and their notes, timed in beats
// of a whole number of frames.
class Score {
 public:
  explicit Score(double beat_frames) : beat_frames_(beat_frames) {}

  // A new part playing a General MIDI program; returns its channel. Pan is
  // -1 (left) … 1 (right); volume and reverb are MIDI values 0 … 127.
  int part(int program, float pan = 0.0f, int volume = 100, int reverb = 40);
  // The percussion part (General MIDI channel 10).
  int drums(int volume = 100, int reverb = 30);

  void note(int channel, double beat, double beats, int key, int velocity);
  void chord(int channel, double beat, double beats, std::initializer_list<int> keys, int velocity);
  void hit(double beat, int drum, int velocity) { note(kDrumChannel, beat, 0.25, drum, velocity); }

  std::int64_t frame(double beat) const;
  double beat_frames() const { return beat_frames_; }

  struct Part {
    int channel;
    int program;
    int pan;  // MIDI 0 … 127
    int volume;
    int reverb;
  };
  struct Note {
    std::int64_t on;
    std::int64_t off;
    int channel;
    int key;
    int velocity;
  };
  const std::vector<Part>& parts() const { return parts_; }
  const std::vector<Note>& notes() const { return notes_; }

  static constexpr int kDrumChannel = 9;

 private:
  double beat_frames_;
  std::vector<Part> parts_;
  std::vector<Note> notes_;
};

// A General MIDI SoundFont loaded once and shared by the synthesisers of
// one thread: every piece gets a fresh synthesiser, so what it sounds like
// never depends on the pieces rendered before it.
class SoundFont {
 public:
  // Nothing when the file cannot be loaded.
  static std::unique_ptr<SoundFont> load(const std::string& path);
  ~SoundFont();
  SoundFont(const SoundFont&) = delete;
  SoundFont& operator=(const SoundFont&) = delete;

  // Renders a score in stereo: every note, then `tail_seconds` for the
  // releases and the reverb to die away.
  Audio render(const Score& score, double tail_seconds = 2.0) const;

 private:
  SoundFont() = default;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* holder_ = nullptr;  // owns the loaded font
  fluid_sfont_t* font_ = nullptr;
};

// Where the build expects the SoundFont.
std::string default_soundfont_path();

// Mixes a stereo buffer down to mono.
Audio to_mono(const Audio& stereo);

}  // namespace zumbel::assetgen
