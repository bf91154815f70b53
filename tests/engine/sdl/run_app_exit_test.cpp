// How the event loop ends when it cannot have a window: a display that is
// missing is the player's system and a normal end; a window system that
// cannot start at all is a failure the exit code reports. Either way the
// input recording is saved.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/app/app.h"
#include "engine/sdl/sdl_app.h"
#include "tests/support/environment.h"
#include "tests/support/fake_speech_backend.h"
#include "tests/support/harness.h"

namespace orvex::sdl {
namespace {

class IdleScreen : public screens::Screen {
 public:
  std::string name() const override { return "idle"; }
  void on_enter(screens::Context&) override {}
  screens::Transition update(screens::Context&) override { return screens::transition::Stay{}; }
};

// Restores one environment variable when it goes.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedEnv() {
    if (value_) {
      testkit::set_env(name_, value_->c_str());
    } else {
      testkit::unset_env(name_);
    }
  }
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};

std::unique_ptr<app::App> make_app(const std::filesystem::path& folder,
                                   const std::shared_ptr<speech::FakeSpeech>& fake) {
  app::AppConfig config("orvex-run-app-test", "Run app test");
  auto env = std::make_shared<std::map<std::string, std::string>>();
  (*env)["ORVEX_ASSETS"] = (folder / "assets").string();
  (*env)["ORVEX_RECORD"] = (folder / "run.json").string();
  (*env)["ORVEX_LOG"] = "warn";
  config.getenv = [env](const char* name) -> const char* {
    auto it = env->find(name);
    return it == env->end() ? nullptr : it->second.c_str();
  };
  std::filesystem::create_directories(folder / "assets");
  config.audio_mode = 2;
  config.data_dir = folder / "data";
  config.speech_provider_factory = fake->factory();
  return app::run(std::move(config), [](screens::Context&) { return std::make_unique<IdleScreen>(); });
}

TEST(RunAppExit, NoDisplayEndsNormallyAndAVideoSystemThatCannotStartFails) {
  SavedEnv driver("SDL_VIDEODRIVER");
  SavedEnv display("DISPLAY");
  SavedEnv wayland("WAYLAND_DISPLAY");
  testkit::unset_env("DISPLAY");
  testkit::unset_env("WAYLAND_DISPLAY");
  struct Case {
    const char* what;
    const char* video_driver;  // nothing: SDL chooses
    int exit_code;
  };
  const Case cases[] = {
      // Without a display SDL settles on its offscreen driver.
      {"no display", nullptr, 0},
      {"video cannot start", "no-such-driver", kExitStartFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.video_driver) {
      testkit::set_env("SDL_VIDEODRIVER", c.video_driver);
    } else {
      testkit::unset_env("SDL_VIDEODRIVER");
    }
    testkit::TempDir folder;
    auto fake = speech::FakeSpeech::make();
    auto app = make_app(folder.path(), fake);
    ASSERT_TRUE(app);
    EXPECT_EQ(run_app(std::move(app)), c.exit_code);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "run.json"));
  }
}

}  // namespace
}  // namespace orvex::sdl
