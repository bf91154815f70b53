#pragma once
// The headless harness: a real App built without a window, with stepped
// audio, a temporary data folder, a chosen assets folder and a fake speech
// backend, driven through the same entry points as the event loop and
// tick(dt) frame by frame. Shared by every test of screens.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/app.h"
#include "tests/support/fake_speech_backend.h"
#include "tests/support/temp_dir.h"

namespace orvex::testkit {

// The screen below the one under test, as a menu is: at its first update it
// pushes the screen `open` makes, then waits below it; reopen() has it push
// a new one at its next update.
class Holder final : public screens::Screen {
 public:
  using Open = std::function<screens::ScreenPtr(screens::Context&)>;
  explicit Holder(Open open) : open_(std::move(open)) {}
  std::string name() const override { return "holder"; }
  void on_enter(screens::Context&) override {}
  screens::Transition update(screens::Context& ctx) override {
    if (opened_) return screens::stay();
    opened_ = true;
    return screens::push(open_(ctx));
  }
  void reopen() { opened_ = false; }

 private:
  Open open_;
  bool opened_ = false;
};

struct HarnessOptions {
  // Assets folder; empty: an empty temporary one.
  std::filesystem::path assets;
  // Seed of the program's random generator.
  std::uint64_t seed = 1;
  // Environment seen by start-up (name, value); unset names read as absent.
  std::vector<std::pair<std::string, std::string>> env;
  // Data folder; empty: a fresh temporary folder.
  std::filesystem::path data_dir;
};

class Harness {
 public:
  Harness(app::AppConfig config, const app::GameEntry& entry, HarnessOptions options = {});
  ~Harness();

  app::App& app() { return *app_; }
  // Hands the App over (to the platform's event loop); the harness keeps
  // its folders and fake speech, and must not be driven any more.
  std::unique_ptr<app::App> take_app() { return std::move(app_); }
  screens::Context& ctx() { return app_->context(); }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  speech::FakeSpeech& fake_speech() { return *fake_; }

  // One frame step of dt seconds.
  void tick(float dt = 1.0f / 60.0f);
  // Frame steps of dt until `seconds` have passed.
  void run_for(double seconds, float dt = 1.0f / 60.0f);
  // Key down, one frame, key up, one frame.
  void press(input::Key key);
  void type(std::string_view text);

  // Feeds a recording's frames through the input entry points, one frame
  // step each with the recorded dt. Returns the number of frames played.
  std::size_t replay(input::RecordingPlayer& player);

  // What was given to speech so far, in order, and forgetting it.
  std::vector<std::string> spoken() const;
  void clear_spoken();
  // The texts the speech backend was given so far, once the speech thread
  // has handled everything sent before this call: "speak! <backend>: text"
  // for a text that cut off what was being said, "speak <backend>: text"
  // for one queued after it.
  std::vector<std::string> speech_calls();
  std::string top_name();

 private:
  std::unique_ptr<TempDir> temp_data_;
  std::unique_ptr<TempDir> temp_assets_;
  std::filesystem::path data_dir_;
  std::shared_ptr<speech::FakeSpeech> fake_;
  std::unique_ptr<app::App> app_;
};

// A config with the engine's defaults as a test app uses them.
app::AppConfig test_config();

}  // namespace orvex::testkit
