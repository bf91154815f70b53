#pragma once
// Shared set-up for the widget and engine-screen tests: an assets folder with
// a few short interface sounds (each of its own length, so a started voice
// tells which sound it is) and three small locales, a host screen that the
// test drives, and a log of the sounds the mixer started.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "engine/audio/commands.h"
#include "engine/audio/mixer/engine.h"
#include "engine/screens/context.h"
#include "engine/screens/screen.h"
#include "tests/support/harness.h"

namespace orvex::ui::test {

using input::Key;
using screens::Context;
using screens::Transition;
using settings::SettingDecl;

inline constexpr std::uint32_t kRate = 48000;

// The sounds written into the test assets, by name and length in frames.
inline const std::map<std::string, std::uint64_t>& test_sounds() {
  static const std::map<std::string, std::uint64_t> sounds = {
      {"ui/move", 9600},    {"ui/confirm", 10080}, {"ui/back", 10560},
      {"test/ding", 11040}, {"test/long", 96000},  {"test/long2", 96480},
  };
  return sounds;
}

inline void write_wav(const std::filesystem::path& path, std::uint64_t frames) {
  std::filesystem::create_directories(path.parent_path());
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> samples(frames, 0.1f);
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct AssetOptions {
  bool sounds = true;
  // Languages with game resources (each gets a locale-name).
  std::vector<std::string> languages = {"en"};
  // Extra FTL text per language.
  std::map<std::string, std::string> extra;
};

inline void write_assets(const std::filesystem::path& root, const AssetOptions& options) {
  if (options.sounds) {
    for (const auto& [name, frames] : test_sounds()) write_wav(root / "sounds" / (name + ".wav"), frames);
  }
  static const std::map<std::string, std::string> names = {
      {"en", "English"}, {"es", "Español"}, {"pt", "Português"}};
  for (const std::string& language : options.languages) {
    std::string text = "locale-name = " + names.at(language) + "\n";
    if (auto extra = options.extra.find(language); extra != options.extra.end()) text += extra->second;
    write_text(root / "locales" / (language + ".ftl"), text);
  }
}

// A gamepad that the test presses by hand.
class FakePads : public input::GamepadService {
 public:
  explicit FakePads(std::shared_ptr<input::PadReading> pad) : pad_(std::move(pad)) {}
  void read_pads(std::vector<input::PadReading>& pads) override { pads = {*pad_}; }

 private:
  std::shared_ptr<input::PadReading> pad_;
};

// The first screen: the test hands it a screen to push, or hooks.
class HostScreen : public screens::Screen {
 public:
  std::string name() const override { return "host"; }
  void on_enter(Context& ctx) override {
    if (enter_hook) enter_hook(ctx);
  }
  void on_resume(Context& ctx) override {
    ++resumed;
    if (resume_hook) resume_hook(ctx);
  }
  Transition update(Context& ctx) override {
    if (pending_push) return screens::push(std::move(pending_push));
    if (update_hook) return update_hook(ctx);
    return screens::stay();
  }

  // Pushed by the next update.
  screens::ScreenPtr pending_push;
  std::function<void(Context&)> enter_hook;
  std::function<void(Context&)> resume_hook;
  std::function<Transition(Context&)> update_hook;
  int resumed = 0;
};

class UiTest : public ::testing::Test {
 protected:
  // Builds the app with the host screen as its first screen.
  void start(AssetOptions assets = {}, std::vector<std::pair<std::string, std::string>> env = {},
             std::vector<SettingDecl> decls = {}) {
    // A second start in one test replaces the whole program.
    harness_.reset();
    seen_.clear();
    assets_ = std::make_unique<testkit::TempDir>();
    write_assets(assets_->path(), assets);
    testkit::HarnessOptions options;
    options.assets = assets_->path();
    options.env = std::move(env);
    app::AppConfig config = testkit::test_config();
    config.setting_decls = std::move(decls);
    harness_ = std::make_unique<testkit::Harness>(
        std::move(config),
        [this](Context&) {
          auto screen = std::make_unique<HostScreen>();
          host_ = screen.get();
          if (host_setup_) host_setup_(*host_);
          return screen;
        },
        options);
    tick();
    played();
  }

  // Pushes a screen from the host and lets its entry settle.
  void push(screens::ScreenPtr screen) {
    host_->pending_push = std::move(screen);
    tick();
    // The frame whose navigation the new screen suppresses.
    tick();
  }
  // Pushes a screen on top of whatever is on top.
  void push_on_top(screens::ScreenPtr screen) {
    h().app().stack().push(ctx(), std::move(screen));
    tick();
  }

  testkit::Harness& h() { return *harness_; }
  Context& ctx() { return harness_->ctx(); }

  void tick() { harness_->tick(); }
  void press(Key key) { harness_->press(key); }
  void type(std::string_view text) { harness_->type(text); }
  // A key held down that the system repeats `repeats` times, one per frame.
  void hold(Key key, int repeats) {
    harness_->app().key_down(key, false);
    tick();
    for (int i = 0; i < repeats; ++i) {
      harness_->app().key_down(key, true);
      tick();
    }
    harness_->app().key_up(key);
    tick();
  }
  void press_with_shift(Key key) {
    harness_->app().key_down(Key::ShiftLeft, false);
    press(key);
    harness_->app().key_up(Key::ShiftLeft);
    tick();
  }

  // What was spoken since the last call, forgetting it.
  std::vector<std::string> said() {
    auto out = harness_->spoken();
    harness_->clear_spoken();
    return out;
  }

  // The names of the sounds started since the last call, on the "ui" bus
  // (other buses are reported with a "bus:" prefix).
  std::vector<std::string> played() {
    std::vector<std::string> names;
    ctx().audio.inspect_engine([&](const audio::AudioEngine& engine) {
      for (const audio::Voice& voice : engine.voices()) {
        if (!seen_.insert(voice.id).second) continue;
        std::string name = "?";
        for (const auto& [n, frames] : test_sounds()) {
          if (frames == voice.sample_frames()) name = n;
        }
        if (voice.bus != audio::BUS_UI) name = "bus:" + name;
        names.push_back(name);
      }
    });
    return names;
  }

  // Voices still sounding outside the "ui" bus, by name.
  std::multiset<std::string> sounding() {
    std::multiset<std::string> names;
    ctx().audio.inspect_engine([&](const audio::AudioEngine& engine) {
      for (const audio::Voice& voice : engine.voices()) {
        for (const auto& [n, frames] : test_sounds()) {
          if (frames == voice.sample_frames() && !voice.stopping && voice.bus != audio::BUS_UI)
            names.insert(n);
        }
      }
    });
    return names;
  }

  std::function<void(HostScreen&)> host_setup_;
  HostScreen* host_ = nullptr;

 private:
  std::unique_ptr<testkit::TempDir> assets_;
  std::unique_ptr<testkit::Harness> harness_;
  std::set<std::uint64_t> seen_;
};

using Strings = std::vector<std::string>;

}  // namespace orvex::ui::test
