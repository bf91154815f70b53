/*
 * Runs a whole App inside the headless harness and checks its frame step, focus handling,
 * quitting, start-up choices and input recording. A test owns an Events struct, entry_for wraps it
 * in the callback that builds the first ScriptedScreen, and that screen writes what happens to it
 * back into the struct. The screens keep a plain pointer, so Events is declared before the Harness
 * and outlives it. Start-up is steered by environment entries and temporary folders that must be
 * ready before the Harness is constructed. Results that appear when the App is destroyed are
 * checked after the Harness leaves its scope.
 */
#include "engine/app/app.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "tests/support/harness.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_sounds.h"

namespace orvex::app {
namespace {

namespace fs = std::filesystem;
using input::Key;
using input::load_recording;
using input::RecordingPlayer;
using testkit::Harness;
using testkit::HarnessOptions;
using testkit::LogCapture;

// A screen that records what happens to it and can be scripted.
struct Events {
  // Entries such as "child.exit", in call order. A parent and its child write to the same list, so
  // the order between screens can be checked as well.
  std::vector<std::string> log;
  // Starts as true so that a test expecting false fails if on_focus_lost is never called.
  bool key_held_at_focus_loss = true;
  std::vector<float> dts;
};

class ScriptedScreen : public screens::Screen {
 public:
  // The Events object is borrowed, not owned; a pushed child receives the same pointer.
  ScriptedScreen(std::string name, Events* events) : name_(std::move(name)), events_(events) {}
  std::string name() const override { return name_; }
  void on_enter(screens::Context&) override { events_->log.push_back(name_ + ".enter"); }
  void on_exit(screens::Context&) override { events_->log.push_back(name_ + ".exit"); }
  // The frame length is noted before the keys are looked at, so a frame that pushes or quits is
  // counted too.
  screens::Transition update(screens::Context& ctx) override {
    events_->dts.push_back(ctx.dt);
    if (ctx.input.key_pressed(Key::KeyP))
      return screens::push(std::make_unique<ScriptedScreen>("child", events_));
    if (ctx.input.key_pressed(Key::KeyQ)) return screens::quit();
    return screens::stay();
  }
  // Reads the key state at the moment of the call, which shows whether the keys had been released
  // by then.
  screens::Transition on_focus_lost(screens::Context& ctx) override {
    events_->key_held_at_focus_loss = ctx.input.key_held(Key::ArrowLeft);
    events_->log.push_back(name_ + ".focus_lost");
    // Popping from here shows that a transition returned outside update is carried out as well.
    return name_ == "child" ? screens::pop() : screens::stay();
  }

 private:
  std::string name_;
  Events* events_;
};

// The pointer is captured by value, so the returned callback stays usable after this function
// ends, as long as the Events object lives.
GameEntry entry_for(Events* events) {
  return [events](screens::Context&) { return std::make_unique<ScriptedScreen>("first", events); };
}

// Frame lengths are held to 0 to 0.25 seconds, and a NaN counts as 0. The cases run in one App, so
// time adds up to 0.516 over the five frames.
TEST(App, FrameStepClampsAndAccumulatesTime) {
  Events events;
  Harness h(testkit::test_config(), entry_for(&events));
  struct Case {
    float dt;
    float clamped;
  } cases[] = {{0.016f, 0.016f}, {2.0f, 0.25f}, {-1.0f, 0.0f}, {std::nanf(""), 0.0f}, {0.25f, 0.25f}};
  double time = 0.0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    h.tick(cases[i].dt);
    time += cases[i].clamped;
    EXPECT_FLOAT_EQ(h.ctx().dt, cases[i].clamped) << i;
    EXPECT_EQ(events.dts.back(), cases[i].clamped) << i;
    EXPECT_DOUBLE_EQ(h.ctx().time, time) << i;
    // Frames of zero length, such as those from -1 and NaN, still count as frames.
    EXPECT_EQ(h.ctx().frame_count, i + 1);
  }
  // Stepped audio follows the clamped frame lengths (the clock moves in
  // whole blocks of 256 frames).
  EXPECT_NEAR(h.ctx().audio.now(), time, 256.0 / 48000.0);
}

TEST(App, FocusLossReleasesKeysBeforeTheTopScreenHearsOfIt) {
  Events events;
  Harness h(testkit::test_config(), entry_for(&events));
  h.press(Key::KeyP);  // pushes "child"
  ASSERT_EQ(h.top_name(), "child");
  // The key goes down and a frame passes with no key_up, so ArrowLeft is still held when focus
  // goes.
  h.app().key_down(Key::ArrowLeft, false);
  h.tick();
  h.app().focus_changed(false);
  EXPECT_FALSE(events.key_held_at_focus_loss);
  EXPECT_FALSE(h.ctx().focused);
  // child's on_focus_lost returned Pop: it is gone, first is on top.
  EXPECT_EQ(h.top_name(), "first");
  // The whole list is compared: "first" hears nothing of the focus loss, and it gets no second
  // enter when the child above it is popped.
  EXPECT_EQ(events.log,
            (std::vector<std::string>{"first.enter", "child.enter", "child.focus_lost", "child.exit"}));
  h.app().focus_changed(true);
  EXPECT_TRUE(h.ctx().focused);
}

TEST(App, QuitAndCloseEndTheLoopWithoutExitCalls) {
  Events events;
  {
    // The inner scope destroys the Harness, and the App with it, while events is still alive to be
    // read.
    Harness h(testkit::test_config(), entry_for(&events));
    h.press(Key::KeyP);
    h.app().close_requested();
    EXPECT_TRUE(h.app().quit_requested());
  }
  // The harness dropped the App: the screens went without on_exit.
  EXPECT_EQ(events.log, (std::vector<std::string>{"first.enter", "child.enter"}));

  Events quitting;
  Harness h(testkit::test_config(), entry_for(&quitting));
  h.press(Key::KeyQ);
  EXPECT_TRUE(h.app().quit_requested());
}

// An entry that returns no screen is not an error: construction succeeds, and the request to quit
// appears with the first frame.
TEST(App, EmptyEntryQuitsAtTheFirstStep) {
  Harness h(testkit::test_config(), [](screens::Context&) { return screens::ScreenPtr(); });
  EXPECT_FALSE(h.app().quit_requested());
  h.tick();
  EXPECT_TRUE(h.app().quit_requested());
}

TEST(Startup, LogsAssetsAndScreenLinesAtTheirLevels) {
  Events events;
  testkit::TempDir assets;
  fs::create_directories(assets.path() / "locales");
  {
    // The capture has to exist before the Harness, because the start-up lines are logged during
    // construction.
    LogCapture capture;
    HarnessOptions options;
    options.assets = assets.path();
    // A general level followed by a level for one logger: orvex::app also shows debug lines, while
    // the rest stays at info.
    options.env = {{"ORVEX_LOG", "info,orvex::app=debug"}};
    Harness h(testkit::test_config(), entry_for(&events), options);
    h.press(Key::KeyP);
    std::string text = capture.text();
    EXPECT_NE(text.find("info orvex::app: orvex-test 0.1.0: assets at " + assets.path().string()),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("warning orvex::app: no sounds directory at " + (assets.path() / "sounds").string()),
              std::string::npos);
    EXPECT_NE(text.find("debug orvex::app: screen: enter first"), std::string::npos);
    EXPECT_NE(text.find("debug orvex::app: screen: enter child"), std::string::npos);
  }
  {
    LogCapture capture;
    HarnessOptions options;
    options.assets = assets.path();
    // Without the entry for orvex::app the screen lines, which are at debug level, are filtered
    // out.
    options.env = {{"ORVEX_LOG", "info"}};
    Harness h(testkit::test_config(), entry_for(&events), options);
    h.press(Key::KeyP);
    EXPECT_EQ(capture.text().find("screen: enter"), std::string::npos);
  }
}

// Neither file holds audio, yet both are counted: lazy registration goes by the files and decodes
// nothing. The name is the path below "sounds" without its extension, so ui/move.wav becomes
// "ui/move".
TEST(Startup, RegistersSoundsLazily) {
  testkit::TempDir assets;
  fs::create_directories(assets.path() / "sounds" / "ui");
  std::ofstream(assets.path() / "sounds" / "ui" / "move.wav") << "not really audio";
  std::ofstream(assets.path() / "sounds" / "coin.ogg") << "nor this";
  LogCapture capture;
  HarnessOptions options;
  options.assets = assets.path();
  options.env = {{"ORVEX_LOG", "info"}};
  auto config = testkit::test_config();
  config.lazy_sounds = true;
  Events events;
  Harness h(std::move(config), entry_for(&events), options);
  EXPECT_NE(capture.text().find("audio: registered 2 sounds from " + (assets.path() / "sounds").string()),
            std::string::npos)
      << capture.text();
  EXPECT_TRUE(h.ctx().audio.library().contains("ui/move"));
}

TEST(Startup, DecodesTheEarlySoundsBeforeTheFirstScreen) {
  testkit::TempDir assets;
  testkit::write_wav(assets.path() / "sounds" / "loading.wav", 0.5, 22050);
  testkit::write_wav(assets.path() / "sounds" / "later.wav", 0.5, 22050);
  std::ofstream(assets.path() / "sounds" / "broken.wav") << "not audio";
  struct Case {
    const char* what;
    std::vector<std::string> early;
    bool loading_loaded;
  } cases[] = {
      {"early name", {"loading"}, true},
      {"no early names", {}, false},
      {"unknown and broken names are harmless", {"missing", "broken", "loading"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HarnessOptions options;
    options.assets = assets.path();
    auto config = testkit::test_config();
    config.lazy_sounds = true;
    config.early_sounds = c.early;
    // Written by the entry callback through a reference, so it must be declared before the
    // Harness.
    bool loaded_at_entry = false;
    Harness h(
        std::move(config),
        [&](screens::Context& ctx) {
          // Sampled inside the entry, the moment when a first screen would be built. A check after
          // construction could not tell whether the sound was decoded in time.
          loaded_at_entry = ctx.audio.library().is_loaded("loading");
          return screens::ScreenPtr();
        },
        options);
    EXPECT_EQ(loaded_at_entry, c.loading_loaded);
    EXPECT_TRUE(h.ctx().audio.library().contains("later"));
    // A sound not named as early is registered but stays undecoded.
    EXPECT_FALSE(h.ctx().audio.library().is_loaded("later"));
  }
}

TEST(Startup, RecordingSeedsTheGeneratorOnlyWhenThePathIsNotEmpty) {
  testkit::TempDir tmp;
  Events events;
  {
    HarnessOptions options;
    options.seed = 42;
    // The variable is set but empty, which counts as no recording.
    options.env = {{"ORVEX_RECORD", ""}};
    Harness h(testkit::test_config(), entry_for(&events), options);
    EXPECT_FALSE(h.app().recording().has_value());
    // Not reseeded: the harness's seed still rules.
    random::Generator expected(42);
    // One draw from each: they agree only if the program's generator stands at the start of the
    // sequence for seed 42, with nothing drawn during start-up.
    EXPECT_EQ(random::generator()(), expected());
  }
  // The test never makes the "rec" folder, so saving has to create it.
  auto path = tmp.path() / "rec" / "run.json";
  {
    LogCapture capture;
    HarnessOptions options;
    options.env = {{"ORVEX_RECORD", path.string()}, {"ORVEX_LOG", "info"}};
    Harness h(testkit::test_config(), entry_for(&events), options);
    ASSERT_TRUE(h.app().recording().has_value());
    // No seed was given in the options, so the expected sequence is built from the seed that the
    // recording holds.
    std::uint64_t seed = h.app().recording()->seed;
    EXPECT_NE(capture.text().find("replay: recording input to " + path.string() + " (seed " +
                                  std::to_string(seed) + ")"),
              std::string::npos);
    random::Generator expected(seed);
    EXPECT_EQ(random::generator()(), expected());
    // Two ticks give two recorded frames, and the press arrives before the first, so frame 0 must
    // carry an event.
    h.app().key_down(Key::KeyA, false);
    h.tick(0.02f);
    h.app().key_up(Key::KeyA);
    h.tick(0.02f);
  }
  // Dropping the App saved the recording.
  auto loaded = load_recording(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(loaded->frames.size(), 2u);
  EXPECT_FALSE(loaded->frames[0].events.empty());
}

// A non-empty ORVEX_LANG comes first and hides the setting, even when its language does not exist.
// With "fr" forced and only en and es present, the stored "es" is passed over and the result is
// "en".
TEST(Startup, LanguageChoice) {
  testkit::TempDir assets;
  fs::create_directories(assets.path() / "locales");
  std::ofstream(assets.path() / "locales" / "en.ftl") << "window-title = Game\n";
  std::ofstream(assets.path() / "locales" / "es.ftl") << "window-title = Juego\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::string stored;  // stored value of the language setting
    std::string language;
    bool hidden;
  } cases[] = {
      {"forced", {{"ORVEX_LANG", "es"}, {"LANGUAGE", "en"}}, "", "es", true},
      {"forced but missing", {{"ORVEX_LANG", "fr"}, {"LANGUAGE", "en"}}, "es", "en", true},
      {"stored", {{"LANGUAGE", "en"}}, "es", "es", false},
      {"empty forced is not forced", {{"ORVEX_LANG", ""}}, "es", "es", false},
  };
  for (const auto& c : cases) {
    // A fresh data folder for each case, so that a stored language cannot leak into the next one.
    testkit::TempDir data;
    if (!c.stored.empty()) {
      // Written before the Harness is built, because the stored setting is read at start-up. For
      // "es" the file holds {"settings": {"language": "es"}}.
      std::ofstream(data.path() / "save.json") << R"({"settings": {"language": ")" << c.stored << R"("}})";
    }
    HarnessOptions options;
    options.assets = assets.path();
    options.env = c.env;
    options.data_dir = data.path();
    Events events;
    Harness h(testkit::test_config(), entry_for(&events), options);
    EXPECT_EQ(h.ctx().messages.current(), c.language) << c.what;
    const auto* decl = h.ctx().settings.decl("language");
    ASSERT_NE(decl, nullptr) << c.what;
    EXPECT_EQ(decl->hidden, c.hidden) << c.what;
    EXPECT_EQ(h.app().window_title(), c.language == "es" ? "Juego" : "Game") << c.what;
  }
}

// With a single locale there is nothing to choose, so the setting is hidden. The locale defines no
// window-title, so the app id serves as the title.
TEST(Startup, OneLanguageHidesTheSettingAndTitleFallsBackToTheAppId) {
  testkit::TempDir assets;
  fs::create_directories(assets.path() / "locales");
  std::ofstream(assets.path() / "locales" / "en.ftl") << "hello = Hi\n";
  HarnessOptions options;
  options.assets = assets.path();
  Events events;
  Harness h(testkit::test_config(), entry_for(&events), options);
  EXPECT_TRUE(h.ctx().settings.decl("language")->hidden);
  EXPECT_EQ(h.app().window_title(), "orvex-test");
}

}  // namespace
}  // namespace orvex::app

namespace orvex::app {
namespace {

// Draws from the program's generator on every key and says what it drew, so
// a replay matches only when keys, frame lengths and the seed all match.
class DiceScreen : public screens::Screen {
 public:
  std::string name() const override { return "dice"; }
  void on_enter(screens::Context&) override {}
  screens::Transition update(screens::Context& ctx) override {
    if (ctx.input.any_key_pressed() || !ctx.input.typed_text().empty()) {
      // Draw, text and time go into one spoken line, so a difference in any of them changes the
      // string that is compared later.
      ctx.speech.speak(std::to_string(random::uniform_int(1, 1000000)) + " " + ctx.input.typed_text() + " " +
                           std::to_string(ctx.time),
                       false);
    }
    // Checked after speaking, so the frame that quits still leaves its line. The test counts on
    // this for its fifth line.
    if (ctx.input.back()) return screens::quit();
    return screens::stay();
  }
};

TEST(Replay, ARecordedRunReplaysToTheSameOutcome) {
  testkit::TempDir tmp;
  auto path = tmp.path() / "run.json";
  auto entry = [](screens::Context&) { return std::make_unique<DiceScreen>(); };
  std::vector<std::string> original;
  {
    HarnessOptions options;
    options.env = {{"ORVEX_RECORD", path.string()}};
    Harness h(testkit::test_config(), entry, options);
    // Ten ticks go round these five values twice. 0.3 lies above the 0.25 limit, so a clamped
    // frame is part of the recording too.
    const float dts[] = {0.016f, 0.02f, 0.0167f, 0.3f, 0.01f};
    int i = 0;
    for (Key key : {Key::KeyA, Key::ArrowDown, Key::Digit3, Key::Space, Key::Escape}) {
      h.app().key_down(key, false);
      if (key == Key::KeyA) h.app().text_input("a");
      h.tick(dts[i++ % 5]);
      h.app().key_up(key);
      h.tick(dts[i++ % 5]);
    }
    EXPECT_TRUE(h.app().quit_requested());
    // Copied out while the Harness lives. Leaving the scope then destroys the App, which saves the
    // recording read below.
    original = h.spoken();
  }
  ASSERT_EQ(original.size(), 5u);
  auto recording = load_recording(path);
  ASSERT_TRUE(recording.has_value()) << recording.error().message;
  RecordingPlayer player(*recording);
  HarnessOptions options;
  // The seed goes in at construction, so the replayed run draws the same numbers as the recorded
  // one.
  options.seed = player.seed();
  Harness replayed(testkit::test_config(), entry, options);
  // Five keys with two frames each. Escape asks to quit in the ninth frame, and the tenth is still
  // replayed.
  EXPECT_EQ(replayed.replay(player), 10u);
  EXPECT_EQ(replayed.spoken(), original);
  EXPECT_TRUE(replayed.app().quit_requested());

  // A broken file is refused with a reason naming it, never replayed.
  std::ofstream(tmp.path() / "broken.json") << R"({"seed":1,"fps":60,"frames":[{"dt":"x"}]})";
  auto broken = load_recording(tmp.path() / "broken.json");
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().message.find("broken.json"), std::string::npos);
}

}  // namespace
}  // namespace orvex::app
