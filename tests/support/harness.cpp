/*
 * Builds a real App around substitutes and steps it by hand. The constructor settles folders,
 * environment and fake speech first, because app::run takes the finished config. Input then goes
 * straight to the App, and press, type, run_for and replay all advance it through tick. Speech is
 * read back from the App's transcript or from the fake backend's records.
 */
#include "tests/support/harness.h"

#include <atomic>
#include <chrono>
#include <map>
#include <random>

#include "engine/core/random.h"

namespace orvex::testkit {

app::AppConfig test_config() {
  app::AppConfig config("orvex-test", "Test");
  config.audio_mode = 2;
  config.speak_title = false;
  config.keep_transcript = true;
  return config;
}

Harness::Harness(app::AppConfig config, const app::GameEntry& entry, HarnessOptions options) {
  if (options.data_dir.empty()) {
    temp_data_ = std::make_unique<TempDir>();
    data_dir_ = temp_data_->path();
  } else {
    data_dir_ = options.data_dir;
  }
  if (options.assets.empty()) {
    temp_assets_ = std::make_unique<TempDir>();
    options.assets = temp_assets_->path();
  }
  fake_ = speech::FakeSpeech::make();
  speech::FakeBackendSpec spec;
  spec.name = "fake";
  fake_->set_available(spec);

  // The lambda below shares ownership of this map, so the c_str() pointers it hands out stay valid
  // while the lambda lives.
  auto env = std::make_shared<std::map<std::string, std::string>>();
  for (auto& [k, v] : options.env) (*env)[k] = v;
  (*env)["ORVEX_ASSETS"] = options.assets.string();
  if (!env->contains("ORVEX_LOG")) (*env)["ORVEX_LOG"] = "warn";
  config.getenv = [env](const char* name) -> const char* {
    auto it = env->find(name);
    return it == env->end() ? nullptr : it->second.c_str();
  };
  config.audio_mode = 2;
  config.keep_transcript = true;
  config.data_dir = data_dir_;
  config.speech_provider_factory = fake_->factory();
  // Seeded before run, so random draws during start-up repeat too.
  random::seed(options.seed);
  app_ = app::run(std::move(config), entry);
  app_->window_created(app::FramePacer::Clock::now(), 640.0f, 400.0f);
}

// The App goes first, while the folders and fake speech it was given still exist.
Harness::~Harness() { app_.reset(); }

void Harness::tick(float dt) { app_->tick(dt); }

void Harness::run_for(double seconds, float dt) {
  double t = 0.0;
  // A part step counts as a whole frame: 0.6 seconds at dt 0.25 runs three.
  while (t + 1e-9 < seconds && !app_->quit_requested()) {
    tick(dt);
    t += dt;
  }
}

void Harness::press(input::Key key) {
  app_->key_down(key, false);
  tick();
  app_->key_up(key);
  tick();
}

void Harness::type(std::string_view text) {
  app_->text_input(text);
  tick();
}

std::size_t Harness::replay(input::RecordingPlayer& player) {
  std::size_t frames = 0;
  while (auto dt = player.feed_next(ctx().input)) {
    tick(*dt);
    ++frames;
  }
  return frames;
}

std::vector<std::string> Harness::spoken() const { return app_->context().speech.transcript(); }

void Harness::clear_spoken() { app_->context().speech.clear_transcript(); }

std::vector<std::string> Harness::speech_calls() {
  app_->context().speech.flush(std::chrono::seconds(10));
  std::vector<std::string> out;
  for (std::string& call : fake_->calls()) {
    // The prefix matches both "speak " and "speak! "; volume, stop and the other lines drop out.
    if (call.starts_with("speak")) out.push_back(std::move(call));
  }
  return out;
}

std::string Harness::top_name() {
  auto* top = app_->stack().top();
  return top ? top->name() : std::string();
}

}  // namespace orvex::testkit
