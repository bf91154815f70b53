#pragma once
// The application: the per-frame context, the screen stack, the recording
// and the frame pacer. Start-up (`run`) builds it; the platform's event loop
// (`run_app`) feeds it events and calls `tick` at the pacer's rate. Tests
// drive the same entry points and `tick` directly, without a window.
//
// Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/frame_pacer.h"
#include "engine/input/recording.h"
#include "engine/screens/context.h"
#include "engine/screens/screen_stack.h"
#include "engine/speech/backend.h"
#include "engine/settings/settings.h"

namespace orvex::app {

// What the game hands to the engine at start.
struct AppConfig {
  AppConfig(std::string app_id, std::string title) : app_id(std::move(app_id)), title(std::move(title)) {}

  std::string app_id;
  std::string title;
  std::string version = "0.1.0";
  std::vector<settings::SettingDecl> setting_decls;
  std::string default_language = "en";
  std::optional<std::filesystem::path> assets_fallback;
  std::optional<std::string> startup_sound;
  std::optional<std::filesystem::path> data_dir;
  audio::CompressorSettings compressor{1.0f, -12.0f, 0.003f, 0.125f, 12.0f, 12.0f};
  audio::SpatialSettings spatial{1, 700.0f, 1.0f, 1.0f, true, audio::SpatialMode::Binaural};
  std::uint32_t fps = 60;
  bool keep_transcript = false;
  bool speak_title = true;
  bool speech_muted = false;
  bool lazy_sounds = false;
  // With lazy_sounds: names decoded beside the start-up, as soon as the
  // sounds folder is registered, so that the first screen's first sound
  // plays without waiting for its decode.
  std::vector<std::string> early_sounds;
  std::uint8_t audio_mode = 0;

  // Not part of the game's configuration: lets tests and tools replace the
  // speech backend (a fake that records what it is asked to say) and the
  // environment the start-up reads.
  speech::ProviderFactory speech_provider_factory;
  std::function<const char*(const char*)> getenv;
};

// The game's entry: puts the game's records into the state store and returns
// the first screen.
using GameEntry = std::function<screens::ScreenPtr(screens::Context&)>;

class App {
 public:
  App(screens::Context context, std::optional<input::Recording> recording, std::uint32_t fps,
      bool stepped_audio);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  screens::Context& context() { return *context_; }
  screens::ScreenStack& stack() { return stack_; }
  FramePacer& pacer() { return pacer_; }
  std::optional<input::Recording>& recording() { return recording_; }
  const std::string& window_title() const { return window_title_; }
  // The catalogue's window-title, or the app id when it has none.
  void compute_window_title();

  // One frame step: time, recording, input, the top screen's update, the
  // transition, input end, stepped audio.
  void tick(float dt);

  // Window event entry points.
  void key_down(input::Key key, bool repeat) { context_->input.key_down(key, repeat); }
  void key_up(input::Key key) { context_->input.key_up(key); }
  void text_input(std::string_view text) { context_->input.text_input(text); }
  void touch(std::uint64_t id, input::TouchPhase phase, float x, float y) {
    context_->input.touch(id, phase, x, y);
  }
  void window_resized(float width, float height) { context_->input.window_resized(width, height); }
  void focus_changed(bool focused);
  void close_requested() { context_->quit_requested = true; }
  // The window was created: start the cadence and tell speech.
  void window_created(FramePacer::Instant now, float width, float height);

  // Saves the recording, if any, and forgets it.
  void save_recording();

  bool quit_requested() const { return context_->quit_requested; }

  // Runs before the context's subsystems are released.
  void on_destroy(std::function<void()> hook) { destroy_hooks_.push_back(std::move(hook)); }

 private:
  std::unique_ptr<screens::Context> context_;
  screens::ScreenStack stack_;
  std::optional<input::Recording> recording_;
  FramePacer pacer_;
  bool stepped_audio_;
  std::string window_title_;
  std::vector<std::function<void()>> destroy_hooks_;
};

// Runs the start-up sequence and returns the application, first screen pushed.
std::unique_ptr<App> run(AppConfig config, const GameEntry& entry);

// Clamps a frame length to [0, 0.25] seconds (NaN gives 0).
float clamp_dt(float dt);

}  // namespace orvex::app
