#pragma once
// The game's screens in the headless harness: an assets folder of short WAV
// clips of known lengths (and, where a test asks, broken or blocking files),
// a message file that echoes ids and arguments, and a record of every voice
// the mixer started, by sound name and bus. Rig starts the game through its
// entry or a chosen first screen; ClipRig opens one screen alone, on a
// folder of clips of the test's choosing.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/commands.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/mixer/voice.h"
#include "game/save/save.h"
#include "game/screens/boot.h"
#include "game/zumbel.h"
#include "tests/game/game_support.h"
#include "tests/support/driving.h"
#include "tests/support/harness.h"
#include "tests/support/heard_voices.h"
#include "tests/support/test_sounds.h"

namespace screen_test {

using orvex::input::Key;

inline constexpr int kWavRate = 8000;
inline constexpr double kClip = 0.1;

inline void write_wav(const std::filesystem::path& path, double seconds) {
  orvex::testkit::write_wav(path, seconds, kWavRate);
}

// Every message the screens format, echoing its id and arguments.
inline constexpr const char* kMessages = R"(collection-item = collection-item {$index} {$total}
scores-line = scores-line {$score}
gameover-saved = gameover-saved {$rank} {$pos} {$score}
gameover-not-ranked = gameover-not-ranked
gameover-name-required = gameover-name-required
gameover-name = gameover-name
gameover-save = gameover-save
highscores-title = highscores-title
highscores-entry = highscores-entry {$rank} {$name} {$score}
highscores-empty = highscores-empty
help-title = help-title
help-1 = help-1
help-2 = help-2
)";

// The sounds every test has: the preload list, the boot and menu clips,
// the scores clips and a few bonus sounds.
inline std::map<std::string, double> default_sounds() {
  std::map<std::string, double> sounds;
  for (std::string_view name : zumbel::assets::kPreloadNames) sounds[std::string(name)] = kClip;
  sounds["menu"] = 8.0;
  sounds["loadbgm"] = 2.0;
  sounds["intoro"] = 2.0;
  sounds["topm"] = 1.0;
  sounds["exit"] = 0.5;
  for (const char* name : {"score_hi", "score_lo", "fanfa", "score1"}) sounds[name] = kClip;
  for (int id = 1; id <= 45; ++id) sounds["b" + std::to_string(id)] = kClip;
  return sounds;
}

struct RigOptions {
  std::map<std::string, double> sounds = default_sounds();
  // Files written as they are (undecodable sounds), by name with extension.
  std::map<std::string, std::string> raw_files;
  // Named pipes made in the sounds folder, by name with extension: opening
  // one for reading blocks until a writer comes, like a decode that hangs.
  std::vector<std::string> pipes;
  // Written as save.json before start-up when given.
  std::optional<std::string> save_file;
  // The first screen; empty: the game's own entry.
  std::function<orvex::screens::ScreenPtr(orvex::screens::Context&)> first;
};

// One voice the mixer started.
struct Heard {
  std::string name;
  orvex::audio::BusIndex bus = 0;
  std::uint64_t start_frame = 0;
  std::uint64_t id = 0;
  float speed = 1.0f;
  // As the play request asked.
  float volume = 1.0f;
  bool looping = false;
  std::optional<float> pan;
};

inline Heard heard_voice(std::string name, const orvex::audio::Voice& voice) {
  Heard h;
  h.name = std::move(name);
  h.bus = voice.bus;
  h.start_frame = voice.start_frame;
  h.id = voice.id;
  h.speed = voice.speed;
  if (voice.request) {
    h.volume = voice.request->volume;
    h.looping = voice.request->looping;
    h.pan = voice.request->pan;
  }
  return h;
}

class Rig : public orvex::testkit::Driving<Rig> {
 public:
  explicit Rig(RigOptions options = {}) : Driving(2000) {
    const auto sounds_dir = assets_.path() / "sounds";
    std::filesystem::create_directories(sounds_dir);
    for (const auto& [name, seconds] : options.sounds) {
      write_wav(sounds_dir / (name + ".wav"), seconds);
      names_.insert(name);
    }
    for (const auto& [file, bytes] : options.raw_files) std::ofstream(sounds_dir / file) << bytes;
    for (const auto& file : options.pipes) {
      const std::string command = "mkfifo '" + (sounds_dir / file).string() + "'";
      pipes_ok_ = pipes_ok_ && std::system(command.c_str()) == 0;
    }
    std::filesystem::create_directories(assets_.path() / "locales");
    std::ofstream(assets_.path() / "locales" / "en.ftl") << kMessages;
    if (options.save_file) std::ofstream(data_.path() / "save.json") << *options.save_file;

    orvex::testkit::HarnessOptions h;
    h.assets = assets_.path();
    h.data_dir = data_.path();
    h.env = {{"ORVEX_LANG", "en"}};
    orvex::app::GameEntry entry = zumbel::enter;
    if (options.first) {
      entry = [first = options.first](orvex::screens::Context& ctx) -> orvex::screens::ScreenPtr {
        zumbel::save::create_session(ctx);
        return first(ctx);
      };
    }
    harness_ = std::make_unique<orvex::testkit::Harness>(zumbel::make_config(), entry, h);
  }

  orvex::testkit::Harness& harness() { return *harness_; }
  orvex::app::App& app() { return harness_->app(); }
  orvex::screens::Context& ctx() { return harness_->ctx(); }
  zumbel::save::Session& session() { return zumbel::save::session(ctx()); }
  const std::filesystem::path& assets() const { return assets_.path(); }
  bool pipes_ok() const { return pipes_ok_; }
  // Lets a reader blocked on a pipe go on: a writer opens it and closes it
  // at once, so the reader sees an empty file.
  void release_pipe(const std::string& file) { std::ofstream(assets_.path() / "sounds" / file).close(); }
  const std::filesystem::path& data_dir() const { return data_.path(); }
  std::string top_name() { return harness_->top_name(); }
  template <typename T>
  T* top() {
    return dynamic_cast<T*>(harness_->app().stack().top());
  }
  std::size_t depth() { return harness_->app().stack().size(); }

  void tick(float dt = 1.0f / 60.0f) {
    harness_->tick(dt);
    record();
  }
  void type(std::string_view text) {
    harness_->type(text);
    record();
  }

  // Waits (in real time, bounded) for the boot screen's preloading worker
  // to finish, without ticking.
  bool wait_for_preload(std::chrono::seconds limit = std::chrono::seconds(10)) {
    return game_support::wait_for_preload(top<zumbel::BootScreen>(), limit);
  }

  // From the game's entry to the main menu taking input.
  void boot_to_menu() { game_support::boot_to_menu(*this, Key::Space, 1000); }

  std::vector<std::string> spoken() { return harness_->spoken(); }
  void clear_spoken() { harness_->clear_spoken(); }
  // What the speech backend was told, with "!" for interrupting texts (see
  // Harness::speech_calls); forgotten with forget_speech_calls.
  std::vector<std::string> speech_calls() {
    auto calls = harness_->speech_calls();
    calls.erase(calls.begin(),
                calls.begin() + static_cast<std::ptrdiff_t>(std::min(calls_seen_, calls.size())));
    return calls;
  }
  void forget_speech_calls() { calls_seen_ = harness_->speech_calls().size(); }
  bool said(const std::string& text) {
    const auto lines = spoken();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  const std::vector<Heard>& heard() const { return heard_.all(); }
  std::vector<Heard> heard(const std::string& name) const { return heard_.named(name); }
  std::vector<std::string> heard_names() const { return heard_.names(); }
  void forget_heard() { heard_.clear(); }

  // The volume the mixer is taking a voice to, or nothing when it has ended.
  std::optional<float> volume_target(const orvex::audio::SoundHandle& handle) {
    return orvex::testkit::read_voice(ctx().audio, handle.id(),
                                      [](const orvex::audio::Voice& v) { return v.volume.target; });
  }

 private:
  void record() {
    auto& library = ctx().audio.library();
    ctx().audio.inspect_engine([&](const orvex::audio::AudioEngine& engine) {
      for (const auto& voice : engine.voices()) {
        if (!seen_.insert(voice.id).second) continue;
        const orvex::audio::Sound* sound = voice.request ? voice.request->sound.get() : nullptr;
        std::string name = "?";
        for (const auto& candidate : names_) {
          if (library.is_loaded(candidate) && library.get(candidate).get() == sound) {
            name = candidate;
            break;
          }
        }
        heard_.add(heard_voice(name, voice));
      }
    });
  }

  orvex::testkit::TempDir assets_;
  orvex::testkit::TempDir data_;
  std::unique_ptr<orvex::testkit::Harness> harness_;
  std::set<std::string> names_;
  bool pipes_ok_ = true;
  std::size_t calls_seen_ = 0;
  std::set<std::uint64_t> seen_;
  orvex::testkit::HeardLog<Heard> heard_;
};

// An assets folder of silent clips of known lengths (at the headless
// mixer's rate) and an English message file, for a ClipRig. Made once per
// test program: hold it in a function-local static.
class ClipFolder {
 public:
  ClipFolder(std::map<std::string, double> clips, std::string_view messages) : clips_(std::move(clips)) {
    for (const auto& [name, seconds] : clips_) {
      orvex::testkit::write_wav(dir_.path() / "sounds" / (name + ".wav"), seconds, kClipRate);
    }
    std::filesystem::create_directories(dir_.path() / "locales");
    std::ofstream(dir_.path() / "locales" / "en.ftl") << messages;
  }
  const std::filesystem::path& path() const { return dir_.path(); }
  const std::map<std::string, double>& clips() const { return clips_; }

  static constexpr int kClipRate = 48000;

 private:
  orvex::testkit::TempDir dir_;
  std::map<std::string, double> clips_;
};

struct ClipRigOptions {
  std::uint64_t seed = 1;
  // Keys already down when the first frame runs.
  std::vector<Key> held;
  // How many frames until() waits when not told (1800: 30 s).
  int until_frames = 1800;
};

// One screen alone in the headless harness, with the engine's test
// configuration and a folder of clips: it opens over a holder (leaving it
// shows "holder") in the first frame, and every voice the mixer starts is
// recorded by the name of its clip, in the order of the play requests.
class ClipRig : public orvex::testkit::Driving<ClipRig> {
 public:
  using Open = std::function<orvex::screens::ScreenPtr()>;

  // `save`: the session's saved progress.
  ClipRig(const ClipFolder& assets, Open open, zumbel::save::Save save, ClipRigOptions options = {})
      : Driving(options.until_frames) {
    orvex::testkit::HarnessOptions h;
    h.assets = assets.path();
    h.seed = options.seed;
    h.env = {{"ORVEX_LANG", "en"}};
    harness_ = std::make_unique<orvex::testkit::Harness>(
        orvex::testkit::test_config(),
        [save = std::move(save),
         open = std::move(open)](orvex::screens::Context& ctx) -> orvex::screens::ScreenPtr {
          zumbel::save::create_session(ctx).saved = save;
          return std::make_unique<orvex::testkit::Holder>(
              [open](orvex::screens::Context&) { return open(); });
        },
        h);
    for (const auto& [name, length] : assets.clips()) {
      if (auto sound = ctx().audio.library().get(name)) names_[sound.get()] = name;
    }
    for (Key key : options.held) app().key_down(key, false);
    tick();  // the holder opens the screen
  }

  orvex::testkit::Harness& harness() { return *harness_; }
  orvex::app::App& app() { return harness_->app(); }
  orvex::screens::Context& ctx() { return harness_->ctx(); }
  zumbel::save::Session& session() { return zumbel::save::session(ctx()); }
  orvex::screens::Screen* top_screen() { return harness_->app().stack().top(); }
  std::string top_name() { return harness_->top_name(); }
  double now() { return ctx().audio.now(); }

  void tick() {
    harness_->tick(static_cast<float>(1.0 / 60.0));
    std::map<std::uint64_t, Heard> fresh;  // by id: the order of the play requests
    ctx().audio.inspect_engine([&](const orvex::audio::AudioEngine& engine) {
      for (const auto& voice : engine.voices()) {
        if (!voice.request || !voice.started || seen_.contains(voice.id)) continue;
        seen_.insert(voice.id);
        const auto it = names_.find(voice.request->sound.get());
        fresh[voice.id] = heard_voice(it == names_.end() ? "?" : it->second, voice);
      }
    });
    for (auto& [id, heard] : fresh) heard_.add(std::move(heard));
  }
  void down(Key key) { harness_->app().key_down(key, false); }
  void up(Key key) { harness_->app().key_up(key); }

  std::vector<std::string> spoken() { return harness_->spoken(); }
  const std::vector<Heard>& heard() const { return heard_.all(); }
  std::vector<Heard> heard(const std::string& name) const { return heard_.named(name); }
  std::vector<std::string> heard_names() const { return heard_.names(); }
  // Forgets what was said and heard so far.
  void clear() {
    harness_->clear_spoken();
    heard_.clear();
  }

 private:
  std::unique_ptr<orvex::testkit::Harness> harness_;
  std::map<const orvex::audio::Sound*, std::string> names_;
  std::set<std::uint64_t> seen_;
  orvex::testkit::HeardLog<Heard> heard_;
};

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace screen_test
