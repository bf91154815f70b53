/*
 * Checks a screen that reads lines of text aloud, first through key presses in a running app and
 * then by building readers straight from a message catalogue. In the app tests, entering already
 * speaks, so said() is called to drop that speech before a key is judged. The catalogue tests need
 * no app, because from_messages returns a finished reader whose title and lines can be inspected
 * directly.
 */
#include "engine/ui/text_reader.h"

#include <gtest/gtest.h>

#include "engine/i18n/catalogue.h"
#include "tests/engine/ui/ui_fixture.h"

namespace orvex::ui::test {
namespace {

const char* const kHint = "Use the arrows to read line by line, or Enter to read everything.";

class TextReaderTest : public UiTest {
 protected:
  TextReader* open_reader(std::vector<std::string> lines, bool read_all = false) {
    auto reader = std::make_unique<TextReader>("Help", std::move(lines));
    // Must be set before the push, because entering the screen already depends on it.
    reader->read_all_on_enter = read_all;
    TextReader* raw = reader.get();
    push(std::move(reader));
    return raw;
  }
};

TEST_F(TextReaderTest, EnteringReadsTitleFirstLineAndHint) {
  start();
  TextReader* reader = open_reader({"One", "Two", "Three"});
  EXPECT_EQ(h().top_name(), "text");
  EXPECT_EQ(said(), (Strings{"Help", "One", kHint}));
  EXPECT_EQ(reader->index, 0u);
}

TEST_F(TextReaderTest, ArrowsReadLineByLineAndStopAtTheEnds) {
  start();
  TextReader* reader = open_reader({"One", "Two", "Three"});
  said();
  const struct {
    Key key;
    std::size_t index;
    const char* spoken;
  } steps[] = {
      {Key::ArrowDown, 1, "Two"}, {Key::ArrowDown, 2, "Three"}, {Key::ArrowDown, 2, "Three"},
      {Key::ArrowUp, 1, "Two"},   {Key::ArrowUp, 0, "One"},     {Key::ArrowUp, 0, "One"},
  };
  for (const auto& step : steps) {
    press(step.key);
    EXPECT_EQ(reader->index, step.index);
    EXPECT_EQ(said(), Strings{step.spoken});
    // Opening the reader must be silent too: only its speech was dropped above, so a sound from
    // entering would show up in the first step.
    EXPECT_EQ(played(), Strings{"ui/move"});
  }
}

TEST_F(TextReaderTest, HomeEndAndDigitsJumpWithoutSound) {
  start();
  TextReader* reader = open_reader({"One", "Two", "Three"});
  said();
  const struct {
    Key key;
    std::size_t index;
    std::vector<std::string> spoken;
  } steps[] = {
      {Key::End, 2, {"Three"}}, {Key::Home, 0, {"One"}},     {Key::Digit2, 1, {"Two"}},
      {Key::Digit5, 1, {}},     {Key::Digit3, 2, {"Three"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(input::key_name(step.key));
    press(step.key);
    EXPECT_EQ(reader->index, step.index);
    EXPECT_EQ(said(), step.spoken);
  }
  EXPECT_TRUE(played().empty());
}

class ReadAllKeyTest : public TextReaderTest, public ::testing::WithParamInterface<Key> {};

TEST_P(ReadAllKeyTest, ReadsTitleAndEveryLineKeepingTheIndex) {
  start();
  TextReader* reader = open_reader({"One", "Two", "Three"});
  // Leaves the first line, so that the check below can tell a kept index from one reset to 0.
  press(Key::ArrowDown);
  said();
  press(GetParam());
  EXPECT_EQ(said(), (Strings{"Help", "One", "Two", "Three"}));
  EXPECT_EQ(reader->index, 1u);
  EXPECT_EQ(h().top_name(), "text");
}

INSTANTIATE_TEST_SUITE_P(Keys, ReadAllKeyTest,
                         ::testing::Values(Key::KeyR, Key::Space, Key::Enter, Key::NumpadEnter),
                         [](const auto& info) { return std::string(input::key_name(info.param)); });

TEST_F(TextReaderTest, GamepadConfirmDoesNotReadEverything) {
  start();
  open_reader({"One", "Two"});
  // The test and the fake service share this reading, so changing it here is what presses and
  // releases the button.
  auto pad = std::make_shared<input::PadReading>();
  ctx().input.set_gamepad_service(std::make_unique<FakePads>(pad));
  // One frame with the button up, so that the press below arrives as a new one.
  tick();
  said();
  pad->down[static_cast<std::size_t>(input::PadButton::South)] = true;
  tick();
  pad->down[static_cast<std::size_t>(input::PadButton::South)] = false;
  tick();
  EXPECT_TRUE(said().empty());
}

TEST_F(TextReaderTest, WithoutLinesOnlyBackActs) {
  start();
  open_reader({});
  // The hint is spoken even without lines; only the line between title and hint is missing.
  EXPECT_EQ(said(), (Strings{"Help", kHint}));
  for (Key key : {Key::ArrowDown, Key::ArrowUp, Key::Home, Key::End, Key::Enter, Key::Digit1}) press(key);
  EXPECT_TRUE(said().empty());
  EXPECT_TRUE(played().empty());
  press(Key::Escape);
  EXPECT_EQ(h().top_name(), "host");
  EXPECT_EQ(played(), Strings{"ui/back"});
}

TEST_F(TextReaderTest, ReadAllOnEnterReadsEverythingWithoutHint) {
  start();
  auto reader = std::make_unique<TextReader>("High scores", Strings{"1. Ann 300", "2. Bob 200"});
  reader->read_all_on_enter = true;
  reader->set_name("highscores");
  push(std::move(reader));
  EXPECT_EQ(h().top_name(), "highscores");
  // Waits up to five seconds for pending speech to reach the fake backend, since its list of calls
  // is read directly below.
  ASSERT_TRUE(ctx().speech.flush(std::chrono::seconds(5)));
  Strings speaks;
  for (const std::string& call : h().fake_speech().calls()) {
    if (call.starts_with("speak")) speaks.push_back(call);
  }
  // The raw calls are compared because they show the "!" that only the title carries. The exact
  // list also proves that no hint follows.
  EXPECT_EQ(speaks,
            (Strings{"speak! fake: High scores", "speak fake: 1. Ann 300", "speak fake: 2. Bob 200"}));
}

TEST_F(TextReaderTest, ResumingStartsAgainFromTheTitle) {
  start();
  TextReader* reader = open_reader({"One", "Two"});
  press(Key::ArrowDown);
  ASSERT_EQ(reader->index, 1u);
  // The reader is on top here, so the new screen goes straight onto the stack instead of through
  // the host.
  push_on_top(std::make_unique<TextReader>("Other", Strings{}));
  said();
  press(Key::Escape);
  EXPECT_EQ(h().top_name(), "text");
  // Returning does not keep the place: the index goes from 1 back to 0, and the hint is read
  // again.
  EXPECT_EQ(reader->index, 0u);
  EXPECT_EQ(said(), (Strings{"Help", "One", kHint}));
}

// --- Lines from the catalogue ----------------------------------------------------

std::string numbered(std::size_t from, std::size_t to) {
  std::string text = "help-title = How to play\n";
  for (std::size_t n = from; n <= to; ++n)
    text += "help-" + std::to_string(n) + " = Line " + std::to_string(n) + "\n";
  return text;
}

TEST(TextReaderMessages, StopsAtTheFirstMissingNumber) {
  auto messages = i18n::Catalogue::from_sources({{"en", numbered(1, 2) + "help-4 = Four\n"}});
  auto reader = TextReader::from_messages(messages, "help-title", "help");
  EXPECT_EQ(reader->title, "How to play");
  // "help-4" exists but lies behind the gap at 3, so it is never reached.
  EXPECT_EQ(reader->lines, (Strings{"Line 1", "Line 2"}));
  EXPECT_EQ(reader->name(), "text");
}

TEST(TextReaderMessages, KeepsAtMost199Lines) {
  auto messages = i18n::Catalogue::from_sources({{"en", numbered(1, 201)}});
  auto reader = TextReader::from_messages(messages, "help-title", "help");
  // The source has 201 lines without a gap, so the limit ends the list here, not a missing number.
  ASSERT_EQ(reader->lines.size(), 199u);
  EXPECT_EQ(reader->lines.back(), "Line 199");
}

TEST(TextReaderMessages, UsesTheLookupChainOfTheCurrentLanguage) {
  // Spanish lacks help-2; the chain falls back to English for it.
  auto messages = i18n::Catalogue::from_sources(
      {{"en", numbered(1, 3)}, {"es", "help-title = Cómo jugar\nhelp-1 = Línea 1\nhelp-3 = Línea 3\n"}});
  ASSERT_TRUE(messages.select_language("es"));
  auto reader = TextReader::from_messages(messages, "help-title", "help");
  EXPECT_EQ(reader->title, "Cómo jugar");
  // A number counts as missing only when the whole chain lacks it, so the Spanish gap at 2 is
  // filled in English and reading goes on to 3.
  EXPECT_EQ(reader->lines, (Strings{"Línea 1", "Line 2", "Línea 3"}));
}

TEST(TextReaderMessages, NoLinesWhenThePrefixIsUnknown) {
  i18n::Catalogue messages;
  auto reader = TextReader::from_messages(messages, "missing-title", "missing");
  EXPECT_TRUE(reader->lines.empty());
  // A title that is not found comes back as its own id.
  EXPECT_EQ(reader->title, "missing-title");
}

}  // namespace
}  // namespace orvex::ui::test
