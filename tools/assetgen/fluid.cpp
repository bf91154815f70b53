/*
 * Turns a list of timed notes into audio with FluidSynth. A Score collects parts and notes,
 * converting beats to absolute frames as they are added. SoundFont::load keeps the settings, a
 * holder synthesiser and the font it owns; each render then borrows that font for a temporary
 * synthesiser, sets up the channels, and alternates between producing samples and sending note
 * events in time order. Parts should be created before their notes, since note() needs the channel
 * they return.
 */
#include "tools/assetgen/fluid.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace zumbel::assetgen {

namespace {

// Centre 0 maps to 64, full left to 1 and full right to 127; the clamp catches pans outside -1 to
// 1.
int midi_pan(float pan) { return std::clamp(static_cast<int>(std::lround(64.0f + pan * 63.0f)), 0, 127); }

// The library warns about every SoundFont quirk on the standard error; the
// generator only wants its errors.
void quiet_logging() {
  static std::once_flag once;
  // Log handlers are global to the library, so setting them once is enough. A null handler
  // silences a level; the error level keeps its default.
  std::call_once(once, [] {
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  });
}

}  // namespace

int Score::part(int program, float pan, int volume, int reverb) {
  int channel = static_cast<int>(parts_.size());
  // Steps over the percussion channel: the first nine melodic parts get 0 to 8 and the tenth gets
  // 10. A drum part takes up an entry as well, which may leave a channel unused but never gives
  // one out twice. The synthesiser is set up with 16 channels, so the result has to stay at 15 or
  // below.
  if (channel >= kDrumChannel) ++channel;
  parts_.push_back({channel, program, midi_pan(pan), volume, reverb});
  return channel;
}

int Score::drums(int volume, int reverb) {
  parts_.push_back({kDrumChannel, 0, 64, volume, reverb});
  return kDrumChannel;
}

std::int64_t Score::frame(double beat) const { return std::llround(beat * beat_frames_); }

void Score::note(int channel, double beat, double beats, int key, int velocity) {
  std::int64_t on = frame(beat);
  // The end beat is rounded by itself rather than adding a rounded length, so a note ends on the
  // very frame where the next one begins. Each note lasts at least one frame, even with a zero
  // length.
  std::int64_t off = std::max(on + 1, frame(beat + beats));
  // Velocity stops at 1 because MIDI treats a note-on with velocity 0 as a release.
  notes_.push_back({on, off, channel, key, std::clamp(velocity, 1, 127)});
}

void Score::chord(int channel, double beat, double beats, std::initializer_list<int> keys, int velocity) {
  for (int key : keys) note(channel, beat, beats, key, velocity);
}

std::unique_ptr<SoundFont> SoundFont::load(const std::string& path) {
  quiet_logging();
  // Owned from the start, so each early return below runs the destructor, which frees whatever has
  // been created so far.
  std::unique_ptr<SoundFont> font(new SoundFont());
  font->settings_ = new_fluid_settings();
  if (font->settings_ == nullptr) return nullptr;
  fluid_settings_setnum(font->settings_, "synth.sample-rate", kRate);
  fluid_settings_setint(font->settings_, "synth.polyphony", 256);
  fluid_settings_setint(font->settings_, "synth.midi-channels", 16);
  fluid_settings_setint(font->settings_, "synth.reverb.active", 1);
  fluid_settings_setnum(font->settings_, "synth.reverb.room-size", 0.45);
  fluid_settings_setnum(font->settings_, "synth.reverb.damp", 0.4);
  fluid_settings_setnum(font->settings_, "synth.reverb.width", 0.8);
  fluid_settings_setnum(font->settings_, "synth.reverb.level", 0.7);
  fluid_settings_setint(font->settings_, "synth.chorus.active", 0);
  fluid_settings_setnum(font->settings_, "synth.gain", 0.4);
  font->holder_ = new_fluid_synth(font->settings_);
  if (font->holder_ == nullptr) return nullptr;
  int id = fluid_synth_sfload(font->holder_, path.c_str(), 1);
  if (id == FLUID_FAILED) return nullptr;
  // A borrowed pointer: the font lives as long as the holder synthesiser.
  font->font_ = fluid_synth_get_sfont_by_id(font->holder_, id);
  if (font->font_ == nullptr) return nullptr;
  return font;
}

SoundFont::~SoundFont() {
  // The synthesiser goes first, as it was created from the settings; the loaded font goes with it.
  if (holder_ != nullptr) delete_fluid_synth(holder_);
  if (settings_ != nullptr) delete_fluid_settings(settings_);
}

Audio SoundFont::render(const Score& score, double tail_seconds) const {
  // A fresh synthesiser: voices and reverb start from silence for every
  // piece, so the result depends on the score alone.
  fluid_synth_t* synth = new_fluid_synth(settings_);
  // Shares the loaded font instead of reading the file again. It has to be taken out before this
  // synthesiser is deleted.
  fluid_synth_add_sfont(synth, font_);
  const int font_id = fluid_sfont_get_id(font_);
  for (const auto& part : score.parts()) {
    // Bank 128 holds the percussion kits in a General MIDI SoundFont, bank 0 the melodic
    // instruments.
    fluid_synth_program_select(synth, part.channel, font_id, part.channel == Score::kDrumChannel ? 128 : 0,
                               part.program);
    // Controllers 7, 10, 91 and 93 are volume, pan, reverb send and chorus send; chorus stays off.
    fluid_synth_cc(synth, part.channel, 7, part.volume);
    fluid_synth_cc(synth, part.channel, 10, part.pan);
    fluid_synth_cc(synth, part.channel, 91, part.reverb);
    fluid_synth_cc(synth, part.channel, 93, 0);
  }

  struct Event {
    std::int64_t frame;
    bool on;
    int channel;
    int key;
    int velocity;
  };
  std::vector<Event> events;
  events.reserve(score.notes().size() * 2);
  std::int64_t last = 0;
  for (const auto& n : score.notes()) {
    events.push_back({n.on, true, n.channel, n.key, n.velocity});
    events.push_back({n.off, false, n.channel, n.key, 0});
    last = std::max(last, n.off);
  }
  // Releases before attacks on the same frame, so a repeated key sounds
  // again; otherwise in the order of the score.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.frame != b.frame ? a.frame < b.frame : (!a.on && b.on);
  });

  // A score without notes still gives the tail, as silence.
  const std::int64_t total = last + std::llround(tail_seconds * kRate);
  std::vector<float> left(static_cast<std::size_t>(total)), right(static_cast<std::size_t>(total));
  std::int64_t at = 0;
  // The synthesiser's clock advances only as samples are requested, so the audio before an event
  // has to be written before the event is sent. Long gaps go in pieces: 10000 frames become 4096,
  // 4096 and 1808.
  auto render_to = [&](std::int64_t end) {
    while (at < end) {
      int n = static_cast<int>(std::min<std::int64_t>(end - at, 4096));
      fluid_synth_write_float(synth, n, left.data(), static_cast<int>(at), 1, right.data(),
                              static_cast<int>(at), 1);
      at += n;
    }
  };
  for (const auto& e : events) {
    render_to(e.frame);
    if (e.on) {
      fluid_synth_noteon(synth, e.channel, e.key, e.velocity);
    } else {
      fluid_synth_noteoff(synth, e.channel, e.key);
    }
  }
  render_to(total);
  // Deleting a synthesiser also frees the fonts still attached to it, so without this the next
  // render would use a freed font.
  fluid_synth_remove_sfont(synth, font_);
  delete_fluid_synth(synth);

  Audio out = Audio::silence(2, total);
  for (std::int64_t i = 0; i < total; ++i) {
    // Output is interleaved: frame i sits at 2i for left and 2i + 1 for right.
    out.samples[static_cast<std::size_t>(2 * i)] = left[static_cast<std::size_t>(i)];
    out.samples[static_cast<std::size_t>(2 * i + 1)] = right[static_cast<std::size_t>(i)];
  }
  return out;
}

std::string default_soundfont_path() {
#ifdef ZUMBEL_SOUNDFONT
  // A path set at build time takes precedence over the usual system location.
  return ZUMBEL_SOUNDFONT;
#else
  return "/usr/share/sounds/sf2/FluidR3_GM.sf2";
#endif
}

Audio to_mono(const Audio& stereo) {
  if (stereo.channels == 1) return stereo;
  Audio out = Audio::silence(1, stereo.frames());
  for (std::int64_t i = 0; i < stereo.frames(); ++i) {
    // Averaging keeps the sum within the range of the two channels, where plain adding could
    // double the level.
    out.samples[static_cast<std::size_t>(i)] = 0.5f * (stereo.samples[static_cast<std::size_t>(2 * i)] +
                                                       stereo.samples[static_cast<std::size_t>(2 * i + 1)]);
  }
  return out;
}

}  // namespace zumbel::assetgen
