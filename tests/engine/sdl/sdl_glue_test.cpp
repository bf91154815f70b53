// The SDL glue without a window: SDL events are plain values, built here and
// handed to the same functions the event loop calls. Scancodes onto key
// codes, finger positions scaled by the window's size, focus changes told
// once, input after focus returns, and the error line when SDL's video
// cannot start.

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sdl/sdl_app.h"
#include "engine/sdl/sdl_input.h"
#include "tests/support/case_name.h"
#include "tests/support/environment.h"
#include "tests/support/harness.h"
#include "tests/support/log_capture.h"

namespace orvex::sdl {
namespace {

using input::Key;

// --- Scancodes ---------------------------------------------------------------

struct ScancodeCase {
  const char* name;
  int scancode;
  std::optional<Key> key;
};

class ScancodeTable : public ::testing::TestWithParam<ScancodeCase> {};

TEST_P(ScancodeTable, MapsThePhysicalKey) {
  EXPECT_EQ(key_from_scancode(GetParam().scancode), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ScancodeTable,
    ::testing::Values(ScancodeCase{"letter", SDL_SCANCODE_A, Key::KeyA},
                      ScancodeCase{"digit_zero_after_nine", SDL_SCANCODE_0, Key::Digit0},
                      ScancodeCase{"return", SDL_SCANCODE_RETURN, Key::Enter},
                      // Two scancodes share one key.
                      ScancodeCase{"second_return", SDL_SCANCODE_RETURN2, Key::Enter},
                      ScancodeCase{"non_us_hash_is_backslash", SDL_SCANCODE_NONUSHASH, Key::Backslash},
                      ScancodeCase{"keypad_enter", SDL_SCANCODE_KP_ENTER, Key::NumpadEnter},
                      ScancodeCase{"left_gui_is_meta", SDL_SCANCODE_LGUI, Key::MetaLeft},
                      ScancodeCase{"international3_is_yen", SDL_SCANCODE_INTERNATIONAL3, Key::IntlYen},
                      ScancodeCase{"bookmarks_are_favorites", SDL_SCANCODE_AC_BOOKMARKS,
                                   Key::BrowserFavorites},
                      ScancodeCase{"unknown", SDL_SCANCODE_UNKNOWN, std::nullopt},
                      ScancodeCase{"no_w3c_name", SDL_SCANCODE_KP_000, std::nullopt},
                      ScancodeCase{"below_the_table", -1, std::nullopt},
                      ScancodeCase{"past_the_table", SDL_NUM_SCANCODES, std::nullopt}),
    testkit::CaseName{});

// --- Events as values -----------------------------------------------------------

SDL_Event key_event(Uint32 type, SDL_Scancode scancode, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = scancode;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

SDL_Event finger_event(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

SDL_Event window_event(Uint8 what, int data1 = 0, int data2 = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  e.window.data1 = data1;
  e.window.data2 = data2;
  return e;
}

SDL_Event text_event(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, text, sizeof e.text.text);
  return e;
}

TEST(DeliverInputEvent, KeysRepeatsAndTextReachTheInputState) {
  input::InputState input;
  EXPECT_TRUE(deliver_input_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_SPACE), input, 640, 400));
  EXPECT_TRUE(input.key_pressed(Key::Space));
  EXPECT_TRUE(input.key_held(Key::Space));
  EXPECT_TRUE(deliver_input_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_SPACE, true), input, 640, 400));
  EXPECT_TRUE(input.key_repeated(Key::Space));
  EXPECT_TRUE(deliver_input_event(key_event(SDL_KEYUP, SDL_SCANCODE_SPACE), input, 640, 400));
  EXPECT_FALSE(input.key_held(Key::Space));
  EXPECT_TRUE(input.key_released(Key::Space));

  input.set_capture(true);
  EXPECT_TRUE(deliver_input_event(text_event("é"), input, 640, 400));
  // A key with no code is taken (it was a key event) and changes nothing.
  EXPECT_TRUE(deliver_input_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_KP_000), input, 640, 400));
  EXPECT_EQ(input.take_captured(), (std::vector<input::RecordedEvent>{input::RecordedText{"é"}}));

  SDL_Event other{};
  other.type = SDL_MOUSEMOTION;
  EXPECT_FALSE(deliver_input_event(other, input, 640, 400));
}

// A finger's x is scaled by the width and its y by the height: on a 640 x 400
// window (swipes from 24 px) a move of 5 % across is 32 px, a swipe; 5 %
// down is 20 px, a tap.
struct FingerCase {
  const char* name;
  float dx, dy;
  float width, height;
  Key key;  // the key the gesture presses
};

class FingerScaling : public ::testing::TestWithParam<FingerCase> {};

TEST_P(FingerScaling, PositionsAreScaledToTheWindow) {
  const FingerCase& c = GetParam();
  input::InputState input;
  input.window_resized(c.width, c.height);
  deliver_input_event(finger_event(SDL_FINGERDOWN, 7, 0.5f, 0.5f), input, c.width, c.height);
  deliver_input_event(finger_event(SDL_FINGERMOTION, 7, 0.5f + c.dx, 0.5f + c.dy), input, c.width, c.height);
  EXPECT_TRUE(
      deliver_input_event(finger_event(SDL_FINGERUP, 7, 0.5f + c.dx, 0.5f + c.dy), input, c.width, c.height));
  for (Key key : {Key::ArrowRight, Key::ArrowDown, Key::Enter}) {
    EXPECT_EQ(input.key_pressed(key), key == c.key) << input::key_name(key);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moves, FingerScaling,
    ::testing::Values(FingerCase{"across_is_a_swipe", 0.05f, 0.0f, 640, 400, Key::ArrowRight},
                      FingerCase{"down_is_a_tap", 0.0f, 0.05f, 640, 400, Key::Enter},
                      FingerCase{"down_on_a_tall_window", 0.0f, 0.05f, 400, 640, Key::ArrowDown},
                      FingerCase{"across_on_a_tall_window", 0.05f, 0.0f, 400, 640, Key::Enter}),
    testkit::CaseName{});

// --- Window events to the App ---------------------------------------------------------

// Records what reaches it: focus losses and the keys pressed in each step.
struct Seen {
  int focus_lost = 0;
  std::vector<std::string> presses;
};

class WatchingScreen final : public screens::Screen {
 public:
  explicit WatchingScreen(Seen* seen) : seen_(seen) {}
  std::string name() const override { return "watching"; }
  void on_enter(screens::Context&) override {}
  screens::Transition update(screens::Context& ctx) override {
    for (Key key : {Key::Space, Key::Enter}) {
      if (ctx.input.key_pressed(key)) seen_->presses.emplace_back(input::key_name(key));
    }
    return screens::stay();
  }
  screens::Transition on_focus_lost(screens::Context&) override {
    ++seen_->focus_lost;
    return screens::stay();
  }

 private:
  Seen* seen_;
};

class WindowEvents : public ::testing::Test {
 protected:
  Seen seen;
  testkit::Harness h{testkit::test_config(), [this](screens::Context&) -> screens::ScreenPtr {
                       return std::make_unique<WatchingScreen>(&seen);
                     }};
  float width = 640, height = 400;

  void send(const SDL_Event& e) { handle_event(h.app(), e, width, height); }
};

TEST_F(WindowEvents, QuitAndCloseRequestQuitting) {
  EXPECT_FALSE(h.app().quit_requested());
  send(window_event(SDL_WINDOWEVENT_CLOSE));
  EXPECT_TRUE(h.app().quit_requested());
  h.ctx().quit_requested = false;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  send(quit);
  EXPECT_TRUE(h.app().quit_requested());
}

TEST_F(WindowEvents, AResizeChangesTheSizeFingersAreScaledBy) {
  send(window_event(SDL_WINDOWEVENT_RESIZED, 400, 640));
  EXPECT_EQ(width, 400.0f);
  EXPECT_EQ(height, 640.0f);
  send(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 1000, 500));
  EXPECT_EQ(width, 1000.0f);
  EXPECT_EQ(height, 500.0f);
  // 4 % of 1000 px is a swipe at this size's 30 px threshold.
  send(finger_event(SDL_FINGERDOWN, 1, 0.5f, 0.5f));
  send(finger_event(SDL_FINGERMOTION, 1, 0.54f, 0.5f));
  send(finger_event(SDL_FINGERUP, 1, 0.54f, 0.5f));
  EXPECT_TRUE(h.ctx().input.key_pressed(Key::ArrowRight));
}

TEST_F(WindowEvents, RepeatedFocusEventsAreToldOnce) {
  send(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
  send(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
  EXPECT_EQ(seen.focus_lost, 1);
  EXPECT_FALSE(h.ctx().focused);
  EXPECT_FALSE(h.ctx().input.focused());
  send(window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
  send(window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
  EXPECT_TRUE(h.ctx().focused);
  EXPECT_TRUE(h.ctx().input.focused());
  send(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
  EXPECT_EQ(seen.focus_lost, 2);
}

// A key held when focus goes is forgotten; once focus is back its release
// is no event, and the next press reaches the screen as usual.
TEST_F(WindowEvents, InputAfterFocusReturnsStartsAfresh) {
  send(key_event(SDL_KEYDOWN, SDL_SCANCODE_SPACE));
  send(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
  EXPECT_FALSE(h.ctx().input.key_held(Key::Space));
  h.tick();
  send(window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
  send(key_event(SDL_KEYUP, SDL_SCANCODE_SPACE));
  EXPECT_FALSE(h.ctx().input.key_released(Key::Space));
  h.tick();
  send(key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN));
  h.tick();
  EXPECT_EQ(seen.presses, std::vector<std::string>{"Enter"});
  EXPECT_EQ(seen.focus_lost, 1);
}

// --- Start-up failure -------------------------------------------------------------------

// SDL's video refuses to start with a driver it does not have: the error
// line names SDL's message and the loop never runs.
TEST(RunApp, AVideoStartFailureLogsTheWindowError) {
  const char* old = SDL_getenv("SDL_VIDEODRIVER");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  testkit::set_env("SDL_VIDEODRIVER", "no-such-driver");
  int steps = 0;
  testkit::Harness h(testkit::test_config(), [&steps](screens::Context&) -> screens::ScreenPtr {
    struct Counting final : screens::Screen {
      explicit Counting(int* n) : n(n) {}
      int* n;
      std::string name() const override { return "counting"; }
      void on_enter(screens::Context&) override {}
      // Should a window open after all, the loop ends at its first step.
      screens::Transition update(screens::Context&) override {
        ++*n;
        return screens::quit();
      }
    };
    return std::make_unique<Counting>(&steps);
  });
  testkit::LogCapture logs;
  run_app(h.take_app());
  const std::string sdl_error = SDL_GetError();
  if (saved) {
    testkit::set_env("SDL_VIDEODRIVER", saved->c_str());
  } else {
    testkit::unset_env("SDL_VIDEODRIVER");
  }
  EXPECT_FALSE(sdl_error.empty());
  EXPECT_EQ(logs.texts(spdlog::level::err, log::kApp), std::vector<std::string>{"window: " + sdl_error});
  EXPECT_EQ(steps, 0);
}

}  // namespace
}  // namespace orvex::sdl
