#pragma once
// The whole game started through its real entry in the headless harness,
// with an assets folder, a data folder and an environment that a test can
// damage before start-up, and a record of every warning logged meanwhile.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "game/save/save.h"
#include "game/screens/main_menu.h"
#include "game/screens/round.h"
#include "tests/game/game_support.h"
#include "tests/game/screen_fixture.h"
#include "tests/support/driving.h"
#include "tests/support/harness.h"
#include "tests/support/log_capture.h"

namespace faults {

namespace fs = std::filesystem;
using orvex::input::Key;

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The screen tests' clips, with throw music long enough to hold the call,
// the hand and the answer window, as the game's own music does.
inline std::map<std::string, double> game_sounds() {
  auto sounds = screen_test::default_sounds();
  for (int i = 1; i <= 5; ++i) sounds["bgm" + std::to_string(i)] = 1.5;
  return sounds;
}

struct GameOptions {
  // Sound clips of these lengths (seconds), written as WAV files.
  std::map<std::string, double> sounds = game_sounds();
  // Files of the sounds folder written as they are, by name with extension.
  std::map<std::string, std::string> sound_files;
  // Files of the locales folder, by path relative to it.
  std::map<std::string, std::string> locale_files = {{"en.ftl", screen_test::kMessages}};
  // Runs on the assets folder after the files above were written.
  std::function<void(const fs::path&)> prepare_assets;
  // The data folder; empty: a fresh temporary one.
  fs::path data_dir;
  // Written as save.json into the temporary data folder when given.
  std::optional<std::string> save_file;
  std::vector<std::pair<std::string, std::string>> env = {{"ORVEX_LANG", "en"}};
  std::uint64_t seed = 3;
};

class FaultGame : public orvex::testkit::Driving<FaultGame> {
 public:
  explicit FaultGame(GameOptions options = {}) : Driving(3000) {
    const auto sounds = assets_.path() / "sounds";
    fs::create_directories(sounds);
    for (const auto& [name, seconds] : options.sounds)
      screen_test::write_wav(sounds / (name + ".wav"), seconds);
    for (const auto& [file, bytes] : options.sound_files) write_bytes(sounds / file, bytes);
    fs::create_directories(assets_.path() / "locales");
    for (const auto& [file, bytes] : options.locale_files)
      write_bytes(assets_.path() / "locales" / file, bytes);
    if (options.prepare_assets) options.prepare_assets(assets_.path());
    data_dir_ = options.data_dir.empty() ? own_data_.path() : options.data_dir;
    if (options.save_file) write_bytes(own_data_.path() / "save.json", *options.save_file);

    orvex::testkit::HarnessOptions h;
    h.assets = assets_.path();
    h.data_dir = data_dir_;
    h.env = options.env;
    h.seed = options.seed;
    harness_ = std::make_unique<orvex::testkit::Harness>(zumbel::make_config(), zumbel::enter, h);
  }

  orvex::testkit::Harness& harness() { return *harness_; }
  orvex::app::App& app() { return harness_->app(); }
  orvex::screens::Context& ctx() { return harness_->ctx(); }
  zumbel::save::Session& session() { return zumbel::save::session(ctx()); }
  const fs::path& assets() const { return assets_.path(); }
  const fs::path& data_dir() const { return data_dir_; }
  const orvex::testkit::LogCapture& log() const { return log_; }
  std::string top_name() { return harness_->top_name(); }
  template <typename T>
  T* top() {
    return dynamic_cast<T*>(app().stack().top());
  }

  void tick() {
    harness_->tick(1.0f / 60.0f);
    record_voices();
  }

  // Waits, in real time and bounded, for the boot screen's decoding worker.
  bool wait_for_preload(std::chrono::seconds limit = std::chrono::seconds(10)) {
    return game_support::wait_for_preload(top<zumbel::BootScreen>(), limit);
  }

  // From the entry to the main menu taking input.
  void boot_to_menu() {
    // A letter with no entry ends the entrance and does nothing else.
    ASSERT_NO_FATAL_FAILURE(game_support::boot_to_menu(*this, Key::KeyA, 3000));
    auto* menu = top<zumbel::MainMenuScreen>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(std::holds_alternative<zumbel::MenuActive>(menu->phase()));
  }

  // Moves the active main menu to the entry `id` and opens it.
  bool open_entry(const std::string& id) {
    auto* menu = top<zumbel::MainMenuScreen>();
    if (!menu) return false;
    for (std::size_t i = 0; i < menu->menu().items.size(); ++i) {
      const auto* item = menu->menu().focused();
      if (item && item->id == id) {
        press(Key::Enter);
        return true;
      }
      press(Key::ArrowDown);
    }
    return false;
  }

  // From the active main menu into the first throw of a game.
  const zumbel::RoundScreen::Throw* start_game() {
    if (!open_entry("start")) return nullptr;
    if (!until([&] { return top_name() == "game"; })) return nullptr;
    const zumbel::RoundScreen::Throw* th = nullptr;
    until([&] {
      th = current_throw();
      return th != nullptr;
    });
    return th;
  }
  const zumbel::RoundScreen::Throw* current_throw() {
    auto* round = top<zumbel::RoundScreen>();
    return round ? std::get_if<zumbel::RoundScreen::Throw>(&round->phase()) : nullptr;
  }

  // Every sound the mixer has started a voice of, in order.
  const std::vector<orvex::audio::SoundPtr>& played() const { return played_; }

  std::vector<std::string> spoken() { return harness_->spoken(); }
  bool said(const std::string& text) {
    const auto lines = spoken();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

 private:
  void record_voices() {
    ctx().audio.inspect_engine([&](const orvex::audio::AudioEngine& engine) {
      for (const auto& voice : engine.voices()) {
        if (!seen_.insert(voice.id).second) continue;
        if (voice.request && voice.request->sound) played_.push_back(voice.request->sound);
      }
    });
  }

  // Declared first: start-up logs before the harness exists.
  orvex::testkit::LogCapture log_;
  orvex::testkit::TempDir assets_;
  orvex::testkit::TempDir own_data_;
  fs::path data_dir_;
  std::unique_ptr<orvex::testkit::Harness> harness_;
  std::set<std::uint64_t> seen_;
  std::vector<orvex::audio::SoundPtr> played_;
};

}  // namespace faults
