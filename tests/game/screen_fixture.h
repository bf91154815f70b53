#pragma once
// The game's screens in the headless harness: an assets folder of short WAV
// clips of known lengths (and, where a test asks, broken or blocking files),
// a message file that echoes ids and arguments, and a record of every voice
// the mixer started, by sound name and bus.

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
#include "tests/support/harness.h"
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
};

class Rig {
 public:
  explicit Rig(RigOptions options = {}) {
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
  void run_for(double seconds) {
    for (double t = 0.0; t + 1e-9 < seconds && !harness_->app().quit_requested(); t += 1.0 / 60.0) tick();
  }
  // Key down for one frame, then up and one more frame.
  void press(Key key) {
    harness_->app().key_down(key, false);
    tick();
    harness_->app().key_up(key);
    tick();
  }
  // Keys that go down in the same frame.
  void press_together(std::initializer_list<Key> keys) {
    for (Key k : keys) harness_->app().key_down(k, false);
    tick();
    for (Key k : keys) harness_->app().key_up(k);
    tick();
  }
  void type(std::string_view text) {
    harness_->type(text);
    record();
  }

  // Ticks until pred holds, at most `frames` frames.
  template <typename Pred>
  bool until(Pred pred, int frames = 2000) {
    for (int i = 0; i < frames; ++i) {
      if (pred()) return true;
      tick();
    }
    return pred();
  }

  // Waits (in real time, bounded) for the boot screen's preloading worker
  // to finish, without ticking.
  bool wait_for_preload(std::chrono::seconds limit = std::chrono::seconds(10)) {
    return game_support::wait_for_preload(top<zumbel::BootScreen>(), limit);
  }

  // From the game's entry to the main menu taking input.
  void boot_to_menu() {
    ASSERT_TRUE(wait_for_preload());
    ASSERT_TRUE(until([&] { return top_name() == "menu"; }, 1000));
    press(Key::Space);  // ends the entrance
  }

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

  const std::vector<Heard>& heard() const { return heard_; }
  std::vector<Heard> heard(const std::string& name) const {
    std::vector<Heard> out;
    for (const auto& h : heard_) {
      if (h.name == name) out.push_back(h);
    }
    return out;
  }
  std::vector<std::string> heard_names() const {
    std::vector<std::string> out;
    for (const auto& h : heard_) out.push_back(h.name);
    return out;
  }
  void forget_heard() { heard_.clear(); }

  // The volume the mixer is taking a voice to, or nothing when it has ended.
  std::optional<float> volume_target(const orvex::audio::SoundHandle& handle) {
    std::optional<float> out;
    ctx().audio.inspect_engine([&](const orvex::audio::AudioEngine& engine) {
      if (const auto* v = engine.find_voice(handle.id())) out = v->volume.target;
    });
    return out;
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
        heard_.push_back({name, voice.bus, voice.start_frame, voice.id, voice.speed});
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
  std::vector<Heard> heard_;
};

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace screen_test
