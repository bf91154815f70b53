// Faults while the game runs: no audio device at all, a speech backend that
// never returns, and a window that loses focus in the middle of a throw.

#include <chrono>
#include <expected>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "engine/audio/output/device_hook.h"
#include "tests/faults/fault_fixture.h"
#include "tests/support/case_name.h"

namespace faults {
namespace {

using namespace std::chrono_literals;
using orvex::testkit::TempDir;

// The game started through the real start-up without the harness, for the
// faults the harness papers over: the device mode the game ships with, and a
// speech layer that is already stuck when the game starts.
class DirectStart {
 public:
  DirectStart() {
    auto sounds = game_sounds();
    // Short loading music and introduction keep real-time waits short.
    sounds["loadbgm"] = 0.2;
    sounds["intoro"] = 0.2;
    for (const auto& [name, seconds] : sounds) {
      screen_test::write_wav(assets_.path() / "sounds" / (name + ".wav"), seconds);
    }
    write_bytes(assets_.path() / "locales" / "en.ftl", screen_test::kMessages);
    fake_->set_available(orvex::speech::FakeBackendSpec{});
  }

  orvex::speech::FakeSpeech& speech() { return *fake_; }

  std::unique_ptr<orvex::app::App> start(std::uint8_t audio_mode) {
    auto env = std::make_shared<std::map<std::string, std::string>>(std::map<std::string, std::string>{
        {"ORVEX_ASSETS", assets_.path().string()}, {"ORVEX_LANG", "en"}, {"ORVEX_LOG", "warn"}});
    orvex::app::AppConfig config = zumbel::make_config();
    config.audio_mode = audio_mode;
    config.data_dir = data_.path();
    config.keep_transcript = true;
    config.speech_provider_factory = fake_->factory();
    config.getenv = [env](const char* name) -> const char* {
      auto it = env->find(name);
      return it == env->end() ? nullptr : it->second.c_str();
    };
    auto app = orvex::app::run(std::move(config), zumbel::enter);
    app->window_created(orvex::app::FramePacer::Clock::now(), 640.0f, 400.0f);
    return app;
  }

  // Frame steps until the main menu plays its music, at most `limit` of real
  // time. With `real_dt` each step is as long as the real time since the
  // previous one (a mixer paced by its own thread); otherwise 1/60 s.
  static bool run_to_menu(orvex::app::App& app, bool real_dt,
                          std::chrono::seconds limit = std::chrono::seconds(15)) {
    auto in_menu = [&] {
      auto* top = app.stack().top();
      return top && top->name() == "menu" && zumbel::save::session(app.context()).music.has_value();
    };
    auto last = std::chrono::steady_clock::now();
    const auto deadline = last + limit;
    while (!in_menu() && std::chrono::steady_clock::now() < deadline) {
      const auto now = std::chrono::steady_clock::now();
      app.tick(real_dt ? std::chrono::duration<float>(now - last).count() : 1.0f / 60.0f);
      last = now;
      std::this_thread::yield();
    }
    return in_menu();
  }

 private:
  TempDir assets_;
  TempDir data_;
  std::shared_ptr<orvex::speech::FakeSpeech> fake_ = orvex::speech::FakeSpeech::make();
};

// ---------------------------------------------------------------------------
// No audio device

struct HostCase {
  const char* label;
  const orvex::audio::DeviceBackend* host;
  std::string warning;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.label; }

std::optional<orvex::audio::DeviceInfo> stereo_device(const std::optional<std::string>&) {
  return orvex::audio::DeviceInfo{
      "Busy card", {{2, orvex::audio::SampleFormat::F32, 48000, 48000}}, std::nullopt};
}

std::expected<std::unique_ptr<orvex::audio::DeviceStream>, orvex::Error> refuse(
    const orvex::audio::DeviceInfo&, const orvex::audio::StreamConfig&, orvex::audio::DeviceRenderer&) {
  return orvex::fail(orvex::ErrorCode::StartFailed, "build_output_stream: device is busy");
}

const orvex::audio::DeviceBackend kRefusingHost{stereo_device, refuse, nullptr};

class NoAudioDevice : public ::testing::TestWithParam<HostCase> {
 protected:
  ~NoAudioDevice() override { orvex::audio::set_device_backend(nullptr); }
};

// The device mode the game ships with, on a host without a usable device.
// The mixer then runs on its own pacing thread in real time, so frames
// follow the real clock, bounded.
TEST_P(NoAudioDevice, GameRunsPacedWithoutOne) {
  orvex::audio::set_device_backend(GetParam().host);
  orvex::testkit::LogCapture log;
  DirectStart direct;
  ASSERT_EQ(zumbel::make_config().audio_mode, 0);
  auto app = direct.start(0);
  auto& ctx = app->context();
  EXPECT_EQ(log.count(spdlog::level::warn, GetParam().warning), 1)
      << ::testing::PrintToString(log.warnings());
  EXPECT_TRUE(ctx.audio.headless());
  EXPECT_FALSE(ctx.audio.is_stepped());
  EXPECT_FALSE(ctx.audio.device_name().has_value());

  ASSERT_TRUE(DirectStart::run_to_menu(*app, true));
  // The introduction ran its course on the paced clock.
  EXPECT_GE(ctx.audio.now(), 0.2);
  EXPECT_FALSE(zumbel::save::session(ctx).music->finished());

  const auto before = std::chrono::steady_clock::now();
  app.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, NoAudioDevice,
    ::testing::Values(HostCase{"NoHostLayer", nullptr, "audio: no output device; running without one"},
                      HostCase{"DeviceRefusesTheStream", &kRefusingHost,
                               "audio: build_output_stream: device is busy; running without a device"}),
    orvex::testkit::CaseName{});

// ---------------------------------------------------------------------------
// A speech backend that hangs

TEST(SpeechFaults, BackendHangingOnEveryCallNeitherStopsTheGameNorItsExit) {
  orvex::testkit::LogCapture log;
  auto game = std::make_unique<FaultGame>();
  auto fake = game->harness().fake_speech().shared_from_this();
  // From here on every call the speech thread makes blocks.
  fake->hang();
  game->boot_to_menu();
  ASSERT_TRUE(game->open_entry("help"));
  game->press(Key::ArrowDown);
  game->press(Key::Escape);
  game->run_for(1.0);
  EXPECT_EQ(game->top_name(), "menu");
  // The screens went on speaking into the queue.
  EXPECT_TRUE(game->said("help-title"));

  const auto before = std::chrono::steady_clock::now();
  game.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_EQ(
      log.count(spdlog::level::warn, "speech: the speech thread did not stop in time; leaving it behind"), 1);
  // The thread left behind ends once its call returns.
  fake->release();
}

// A speech layer that is stuck before the game starts (a speech service
// that never answers the first connection): start-up, the boot screen and
// the menu go on, and exit does not wait for it.
TEST(SpeechFaults, BackendHangingFromTheStartNeitherStopsTheGameNorItsExit) {
  orvex::testkit::LogCapture log;
  DirectStart direct;
  direct.speech().hang();
  auto app = direct.start(2);
  ASSERT_TRUE(DirectStart::run_to_menu(*app, false));
  app->key_down(Key::ArrowDown, false);
  app->tick(1.0f / 60.0f);
  app->key_up(Key::ArrowDown);
  app->tick(1.0f / 60.0f);
  EXPECT_EQ(app->context().speech.backend_name(), "none");
  EXPECT_FALSE(app->context().speech.transcript().empty());

  const auto before = std::chrono::steady_clock::now();
  app.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_EQ(
      log.count(spdlog::level::warn, "speech: the speech thread did not stop in time; leaving it behind"), 1);
  direct.speech().release();
}

// ---------------------------------------------------------------------------
// Focus lost in the middle of a throw

struct FocusCase {
  const char* label;
  bool answer_after_regaining;
};

void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.label; }

class FocusLostMidThrow : public ::testing::TestWithParam<FocusCase> {};

// There is no pause: the throw runs on by the audio clock. A press that
// arrived in the frame the focus went is forgotten rather than taken as an
// answer; once focus is back the player can still answer in time, and
// otherwise loses late as usual. The saved progress is never touched.
TEST_P(FocusLostMidThrow, ThrowRunsOnAndForgetsThePendingPress) {
  GameOptions options;
  options.save_file = R"({"save": {"points": 12, "collection": [2]}})";
  FaultGame game(options);
  const std::string saved = read_bytes(game.data_dir() / "save.json");
  game.boot_to_menu();
  const auto* th = game.start_game();
  ASSERT_NE(th, nullptr);
  ASSERT_TRUE(game.until([&] { return game.ctx().audio.now() >= game.current_throw()->guard_end; }));
  th = game.current_throw();
  const Key answer = th->hand == zumbel::Hand::Guu     ? Key::ArrowRight
                     : th->hand == zumbel::Hand::Choki ? Key::ArrowLeft
                                                       : Key::ArrowDown;
  // The winning key goes down, then the window loses focus before the next
  // frame step.
  game.app().key_down(answer, false);
  game.app().focus_changed(false);
  EXPECT_EQ(game.top_name(), "game");
  game.tick();
  ASSERT_NE(game.current_throw(), nullptr);
  EXPECT_FALSE(game.current_throw()->resolved);
  game.app().key_up(answer);
  game.app().focus_changed(true);
  game.tick();
  EXPECT_FALSE(game.current_throw()->resolved);

  if (GetParam().answer_after_regaining) {
    ASSERT_LT(game.ctx().audio.now(), th->deadline);
    game.press(answer);
    EXPECT_TRUE(game.current_throw()->resolved);
    EXPECT_EQ(game.session().score, 1);
    game.run_for(1.0);
    EXPECT_EQ(game.top_name(), "game");
    EXPECT_FALSE(game.said("lost-late"));
  } else {
    // Nobody answers: late, then the game ends and the menu comes back.
    ASSERT_TRUE(game.until([&] { return game.top_name() == "menu"; }));
    EXPECT_TRUE(game.said("lost-late"));
    EXPECT_EQ(game.session().score, 0);
  }
  EXPECT_EQ(game.session().saved.points, 12);
  EXPECT_EQ(game.session().saved.collection, std::vector<std::uint32_t>{2});
  EXPECT_EQ(read_bytes(game.data_dir() / "save.json"), saved);
  EXPECT_FALSE(game.app().quit_requested());
}

INSTANTIATE_TEST_SUITE_P(Cases, FocusLostMidThrow,
                         ::testing::Values(FocusCase{"AnswerAfterRegaining", true},
                                           FocusCase{"NoAnswer", false}),
                         orvex::testkit::CaseName{});

}  // namespace
}  // namespace faults
