#pragma once
// The whole game in the headless harness, played the way a player hears it:
// an assets folder with every sound the game names as a short WAV of known
// length and the game's own message files, the game's real entry and
// configuration, a seeded generator and the fake speech backend. A record of
// every voice the mixer starts lets a script find out which hand the
// computer throws (the hand clip that follows the throw's music) and answer
// it inside the answer window, as a player would by ear.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/audio/mixer/engine.h"
#include "engine/audio/mixer/voice.h"
#include "game/save/save.h"
#include "game/screens/boot.h"
#include "game/screens/main_menu.h"
#include "game/screens/round.h"
#include "game/screens/shop.h"
#include "game/zumbel.h"
#include "tests/game/game_support.h"
#include "tests/support/harness.h"
#include "tests/support/heard_voices.h"
#include "tests/support/test_sounds.h"
#include "game/sound_names.h"
#include "source_paths.h"

namespace e2e {

using game_support::losing_key;
using game_support::winning_key;
using orvex::input::Key;
using zumbel::Hand;

inline constexpr int kWavRate = 8000;
inline constexpr double kFrameDt = 1.0 / 60.0;
// Every clip not listed in clip_lengths() lasts this long.
inline constexpr double kClip = 0.1;
// How long after the computer's hand starts the scripted player answers:
// past the quarter-second guard, well before the deadline.
inline constexpr double kAnswerDelay = 0.3;

// Clips whose length the scenarios lean on, in seconds.
inline const std::map<std::string, double>& clip_lengths() {
  static const std::map<std::string, double> lengths = {
      {"loadbgm", 1.0}, {"intoro", 2.0}, {"topm", 0.5},  {"menu", 8.0},   {"exit", 0.3},   {"start", 0.3},
      {"start2", 0.4},  {"janken", 0.3}, {"guu", 0.3},   {"choki", 0.3},  {"paa", 0.3},    {"bgm1", 1.0},
      {"bgm2", 1.0},    {"bgm3", 1.0},   {"bgm4", 1.0},  {"bgm5", 1.0},   {"ufobgm", 2.0}, {"ufo1", 0.5},
      {"ufo2", 0.2},    {"looz", 0.2},   {"final", 0.2}, {"shopout", 0.2}};
  return lengths;
}

inline double clip_length(const std::string& name) {
  const auto it = clip_lengths().find(name);
  return it == clip_lengths().end() ? kClip : it->second;
}

inline void write_wav(const std::filesystem::path& path, double seconds) {
  orvex::testkit::write_wav(path, seconds, kWavRate);
}

// The assets folder, made once per test program: every name the game plays
// and the message files the game ships.
inline const std::filesystem::path& assets_folder() {
  static orvex::testkit::TempDir dir;
  static bool made = false;
  if (!made) {
    made = true;
    for (const std::string& name : zumbel::assets::all_sound_names()) {
      write_wav(dir.path() / "sounds" / (name + ".wav"), clip_length(name));
    }
    std::filesystem::copy(std::filesystem::path(ORVEX_SOURCE_DIR) / "assets" / "locales",
                          dir.path() / "locales", std::filesystem::copy_options::recursive);
  }
  return dir.path();
}

struct StartOptions {
  std::uint64_t seed = 1;
  // Written as save.json before start-up when given.
  std::optional<nlohmann::json> save;
  // The data folder; empty: a fresh one owned by the player.
  std::filesystem::path data_dir;
  // Forces English through ORVEX_LANG (which also hides the language
  // setting); off, the language comes from the stored setting.
  bool force_english = true;
  std::vector<std::pair<std::string, std::string>> env;

  StartOptions& with_seed(std::uint64_t value) {
    seed = value;
    return *this;
  }
  StartOptions& with_save(nlohmann::json document) {
    save = std::move(document);
    return *this;
  }
  StartOptions& in_folder(std::filesystem::path folder) {
    data_dir = std::move(folder);
    return *this;
  }
  StartOptions& language_from_save() {
    force_english = false;
    return *this;
  }
  StartOptions& with_env(std::string name, std::string value) {
    env.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// One voice the mixer started, in the order they were first seen.
struct Heard {
  std::string name;
  orvex::audio::BusIndex bus = 0;
  double start = 0.0;  // audio-clock seconds, as scheduled
  float speed = 1.0f;
  float pan = 0.0f;  // the pan the voice is heading for
  std::uint64_t id = 0;
};

// The computer's hand of one throw, as heard.
struct HeardThrow {
  Hand hand = Hand::Guu;
  double hand_at = 0.0;  // when the hand clip starts
  float speed = 1.0f;    // the rate the throw's clips play at
};

inline std::optional<Hand> hand_of_clip(const std::string& name) {
  for (Hand hand : {Hand::Guu, Hand::Choki, Hand::Paa}) {
    if (zumbel::hand_clip(hand) == name) return hand;
  }
  return std::nullopt;
}

inline nlohmann::json read_json_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return nullptr;
  return nlohmann::json::parse(in, nullptr, false);
}

// A save file holding this progress under "save".
inline nlohmann::json save_with(nlohmann::json progress) { return {{"save", std::move(progress)}}; }

class Player {
 public:
  explicit Player(StartOptions options = {}) {
    if (options.data_dir.empty()) {
      own_data_ = std::make_unique<orvex::testkit::TempDir>();
      options.data_dir = own_data_->path();
    }
    data_dir_ = options.data_dir;
    if (options.save) std::ofstream(data_dir_ / "save.json") << options.save->dump();
    orvex::testkit::HarnessOptions h;
    h.assets = assets_folder();
    h.seed = options.seed;
    h.data_dir = data_dir_;
    h.env = options.env;
    if (options.force_english) h.env.emplace_back("ORVEX_LANG", "en");
    harness_ = std::make_unique<orvex::testkit::Harness>(zumbel::make_config(), zumbel::enter, h);
  }

  orvex::testkit::Harness& harness() { return *harness_; }
  orvex::app::App& app() { return harness_->app(); }
  orvex::screens::Context& ctx() { return harness_->ctx(); }
  zumbel::save::Session& session() { return zumbel::save::session(ctx()); }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::string top_name() { return harness_->top_name(); }
  template <typename T>
  T* top() {
    return dynamic_cast<T*>(app().stack().top());
  }
  std::size_t depth() { return app().stack().size(); }
  double now() { return ctx().audio.now(); }
  bool quit() { return app().quit_requested(); }

  // --- Driving -------------------------------------------------------------

  void tick(double dt = kFrameDt) {
    harness_->tick(static_cast<float>(dt));
    record();
  }
  void run_for(double seconds) {
    for (double t = 0.0; t + 1e-9 < seconds && !quit(); t += kFrameDt) tick();
  }
  // Down for one frame, then up for one frame.
  void press(Key key) {
    app().key_down(key, false);
    tick();
    app().key_up(key);
    tick();
  }
  void hold(Key key) { app().key_down(key, false); }
  void release(Key key) { app().key_up(key); }
  void type(std::string_view text) {
    app().text_input(text);
    tick();
  }
  // Ticks until pred holds or `seconds` of frames have passed.
  template <typename Pred>
  bool until(Pred pred, double seconds = 30.0) {
    for (double t = 0.0; t < seconds; t += kFrameDt) {
      if (pred()) return true;
      if (quit()) return pred();
      tick();
    }
    return pred();
  }

  // --- What was said and heard ---------------------------------------------

  std::vector<std::string> spoken() { return harness_->spoken(); }
  void clear_spoken() { harness_->clear_spoken(); }
  std::size_t said_count(const std::string& text) {
    const auto lines = spoken();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
  }
  bool said(const std::string& text) { return said_count(text) > 0; }
  // A message in the current language, as the game formats it.
  std::string tr(std::string_view id, const orvex::i18n::Args& args = {}) {
    return ctx().messages.tr(id, args);
  }

  const std::vector<Heard>& heard() const { return heard_.all(); }
  std::vector<Heard> heard(const std::string& name) const { return heard_.named(name); }
  std::size_t heard_count(const std::string& name) const { return heard(name).size(); }
  std::vector<std::string> heard_names() const { return heard_.names(); }
  // Whether the mixer still has the voice (it ends, or is stopped, otherwise).
  bool playing(const Heard& voice) {
    return orvex::testkit::read_voice(ctx().audio, voice.id,
                                      [](const orvex::audio::Voice& v) { return !v.stopping; })
        .value_or(false);
  }
  // The looping voices the mixer is still playing (not stopping).
  std::vector<std::string> looping_voices() {
    std::vector<std::string> out;
    auto& library = ctx().audio.library();
    ctx().audio.inspect_engine([&](const orvex::audio::AudioEngine& engine) {
      for (const auto& voice : engine.voices()) {
        if (voice.looping && !voice.stopping) {
          out.push_back(name_of(library, voice.request ? voice.request->sound.get() : nullptr));
        }
      }
    });
    return out;
  }
  // The volume the mixer takes a voice to, or nothing once it has gone.
  std::optional<float> volume_target(const Heard& voice) {
    return orvex::testkit::read_voice(ctx().audio, voice.id,
                                      [](const orvex::audio::Voice& v) { return v.volume.target; });
  }
  std::optional<float> pan_target(const Heard& voice) {
    return orvex::testkit::read_voice(ctx().audio, voice.id,
                                      [](const orvex::audio::Voice& v) { return v.pan.target; });
  }

  // --- The save file -------------------------------------------------------

  nlohmann::json save_document() { return read_json_file(data_dir_ / "save.json"); }
  // The player's progress as the game's own reader reads it back; nothing
  // when the file or its "save" value is missing or invalid.
  std::optional<zumbel::save::Save> stored_save() {
    const nlohmann::json doc = save_document();
    if (!doc.is_object() || !doc.contains("save")) return std::nullopt;
    return zumbel::save::parse_save(doc["save"]);
  }

  // --- Boot and menus ------------------------------------------------------

  // Waits in real time (bounded, no ticks) for the boot screen's background
  // decoding, so that every run reaches the introduction on the same frame.
  void wait_for_preload() {
    ASSERT_TRUE(game_support::wait_for_preload(top<zumbel::BootScreen>(), std::chrono::seconds(20)))
        << "the preload did not finish";
  }

  // From start-up: the introduction is skipped with Enter and the menu's
  // entrance with a key, so the menu takes input.
  void boot_to_menu() {
    ASSERT_NO_FATAL_FAILURE(wait_for_preload());
    ASSERT_TRUE(until([&] { return heard_count("intoro") > 0; }, 5.0));
    press(Key::Enter);
    ASSERT_EQ(top_name(), "menu");
    skip_entrance();
  }
  // Any key ends the menu's entrance without acting.
  void skip_entrance() {
    ASSERT_EQ(top_name(), "menu");
    press(Key::Space);
    ASSERT_TRUE(std::holds_alternative<zumbel::MenuActive>(top<zumbel::MainMenuScreen>()->phase()));
  }

  // Moves a menu's focus with the down arrow until `index` reads `target`.
  template <typename Index>
  void focus(Index index, std::size_t target) {
    for (int i = 0; i < 30 && index() != target; ++i) press(Key::ArrowDown);
    ASSERT_EQ(index(), target);
  }
  // Focuses a main-menu entry and chooses it.
  void choose(std::string_view id) {
    auto* menu = top<zumbel::MainMenuScreen>();
    ASSERT_NE(menu, nullptr) << top_name();
    std::size_t target = 0;
    while (target < zumbel::MAIN_MENU_ENTRIES.size() && zumbel::MAIN_MENU_ENTRIES[target].id != id) ++target;
    ASSERT_LT(target, zumbel::MAIN_MENU_ENTRIES.size()) << id;
    ASSERT_NO_FATAL_FAILURE(focus([menu] { return menu->menu().index; }, target));
    press(Key::Enter);
  }
  // Chooses an entry and waits for the screen it opens.
  void open(std::string_view id, const std::string& screen) {
    ASSERT_NO_FATAL_FAILURE(choose(id));
    ASSERT_TRUE(until([&] { return top_name() == screen; }, 5.0)) << id << " opened " << top_name();
    // A menu that opens ignores navigation for one frame.
    tick();
  }

  // --- Playing -------------------------------------------------------------

  // Waits for the next throw's music and returns the computer's hand, the
  // hand clip that the throw scheduled with it.
  std::optional<HeardThrow> await_throw(double seconds = 10.0) {
    std::optional<HeardThrow> out;
    until(
        [&] {
          const auto& voices = heard_.all();
          for (std::size_t i = scan_from_; i < voices.size(); ++i) {
            if (!voices[i].name.starts_with("bgm")) continue;
            for (std::size_t j = i + 1; j < voices.size(); ++j) {
              if (auto hand = hand_of_clip(voices[j].name)) {
                out = HeardThrow{*hand, voices[j].start, voices[j].speed};
                scan_from_ = j + 1;
                return true;
              }
            }
          }
          return false;
        },
        seconds);
    return out;
  }
  // Answers the next throw inside its answer window, with the hand that
  // beats the computer's or with one that loses to it.
  void answer(bool win) {
    const auto th = await_throw();
    ASSERT_TRUE(th.has_value()) << "no throw came; top " << top_name();
    ASSERT_TRUE(until([&] { return now() >= th->hand_at + kAnswerDelay; }, 5.0));
    press(win ? winning_key(th->hand) : losing_key(th->hand));
  }
  void win_throws(int n) {
    for (int i = 0; i < n; ++i) ASSERT_NO_FATAL_FAILURE(answer(true));
  }
  void win_levels(int n) { ASSERT_NO_FATAL_FAILURE(win_throws(5 * n)); }
  // Waits for the next level's opening tune ("start2"), when the item keys
  // are read.
  void await_level_start() {
    const std::size_t before = heard_count("start2");
    ASSERT_TRUE(until([&] { return heard_count("start2") > before; }, 10.0));
  }
  // After a lost throw: the closing sounds, then the menu again.
  void await_menu(double seconds = 15.0) {
    ASSERT_TRUE(until([&] { return top_name() == "menu"; }, seconds)) << top_name();
  }

 private:
  void record() {
    auto& library = ctx().audio.library();
    const double rate = static_cast<double>(ctx().audio.sample_rate());
    std::vector<Heard> fresh;
    ctx().audio.inspect_engine([&](const orvex::audio::AudioEngine& engine) {
      for (const auto& voice : engine.voices()) {
        if (!seen_.insert(voice.id).second) continue;
        const orvex::audio::Sound* sound = voice.request ? voice.request->sound.get() : nullptr;
        fresh.push_back({name_of(library, sound), voice.bus, static_cast<double>(voice.start_frame) / rate,
                         voice.speed, voice.pan.target, voice.id});
      }
    });
    // The mixer reuses the places of ended voices; ids follow the order in
    // which the sounds were asked for.
    std::sort(fresh.begin(), fresh.end(), [](const Heard& a, const Heard& b) { return a.id < b.id; });
    for (auto& h : fresh) heard_.add(std::move(h));
  }

  std::string name_of(orvex::audio::SoundLibrary& library, const orvex::audio::Sound* sound) {
    if (sound == nullptr) return "?";
    if (auto it = names_.find(sound); it != names_.end()) return it->second;
    for (const std::string& name : zumbel::assets::all_sound_names()) {
      if (library.is_loaded(name)) {
        const auto loaded = library.get(name);
        names_[loaded.get()] = name;
      }
    }
    if (auto it = names_.find(sound); it != names_.end()) return it->second;
    return "?";
  }

  std::unique_ptr<orvex::testkit::TempDir> own_data_;
  std::filesystem::path data_dir_;
  std::unique_ptr<orvex::testkit::Harness> harness_;
  std::set<std::uint64_t> seen_;
  orvex::testkit::HeardLog<Heard> heard_;
  std::map<const orvex::audio::Sound*, std::string> names_;
  std::size_t scan_from_ = 0;
};

}  // namespace e2e
