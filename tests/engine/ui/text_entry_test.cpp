/*
 * Checks a text field inside a menu by typing and pressing editing keys, then comparing its
 * content, cursor, speech and change events. Each test builds a TextEntry in a chosen state and
 * puts it in a one-item form, whose opening speech start_entry discards. From then on the tests
 * read and judge the menu's own entry, not the one passed in. Cursor positions and length limits
 * count code points, not bytes.
 */
#include "engine/ui/text_entry.h"

#include <gtest/gtest.h>

#include "tests/engine/ui/menu_fixture.h"
#include "tests/support/case_name.h"

namespace orvex::ui::test {
namespace {

class TextEntryTest : public MenuTest {
 protected:
  void start_entry(TextEntry entry = {}) {
    start_menu(Menu("Form", {MenuItem::text_field("name", "Name", std::move(entry))}));
    said();
  }
  TextEntry& entry() { return *menu_.items[0].text; }
  // Whether the last frames reported a change of the field.
  bool changed() {
    // Only the newest event counts, so a change followed by another event in the same list gives
    // false.
    const auto list = events();
    return !list.empty() && list.back() == MenuEvent::changed("name");
  }
};

TextEntry with_content(std::string_view text) {
  TextEntry entry;
  entry.set_content(text);
  return entry;
}

// --- Typing ---------------------------------------------------------------------

struct TypeCase {
  const char* name;
  TextEntry entry;
  const char* typed;
  const char* content;
  std::vector<std::string> spoken;
};

class TypingTest : public TextEntryTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypingTest, InsertsAcceptedCharactersAndSpeaksThem) {
  const TypeCase& c = GetParam();
  start_entry(c.entry);
  type(c.typed);
  EXPECT_EQ(entry().content, c.content);
  EXPECT_EQ(said(), c.spoken);
  EXPECT_EQ(changed(), !c.spoken.empty());
}

TextEntry uppercase() {
  TextEntry entry;
  entry.uppercase = true;
  return entry;
}

TextEntry allowed_abc() {
  TextEntry entry;
  entry.allowed = "ABC";
  return entry;
}

TextEntry full_of(std::size_t count, std::size_t max) {
  TextEntry entry;
  entry.set_content(std::string(count, 'x'));
  entry.max_chars = max;
  return entry;
}

// Sets both fields directly instead of calling set_content, which would put the cursor at the end.
// This also allows a cursor beyond the text.
TextEntry cursor_at(std::string_view text, std::size_t cursor) {
  TextEntry entry;
  entry.content = std::string(text);
  entry.cursor = cursor;
  return entry;
}

// Characters are uppercased before the `allowed` check, so "c" passes "ABC" as "C". "ß" would
// become "SS" in full, but only the first letter is kept. Rejected characters are dropped one by
// one: with "xx" and a limit of 3, "yz" adds and speaks only "y". "日本語" is nine bytes but three
// characters, so a limit of 2 keeps the first two whole.
INSTANTIATE_TEST_SUITE_P(
    Characters, TypingTest,
    ::testing::Values(TypeCase{"one_letter", {}, "a", "a", {"a"}},
                      TypeCase{"two_letters_one_utterance", {}, "ab", "ab", {"ab"}},
                      TypeCase{"space_is_named", {}, " ", " ", {"space"}},
                      TypeCase{"uppercase", uppercase(), "q", "Q", {"Q"}},
                      TypeCase{"uppercase_full_mapping_first_char", uppercase(), "ß", "S", {"S"}},
                      TypeCase{"uppercase_accented", uppercase(), "é", "É", {"É"}},
                      TypeCase{"uppercase_keeps_digits", uppercase(), "7", "7", {"7"}},
                      TypeCase{"not_allowed", allowed_abc(), "d", "", {}},
                      TypeCase{"allowed_filters_each", allowed_abc(), "AxB", "AB", {"AB"}},
                      TypeCase{"allowed_after_uppercase",
                               [] {
                                 TextEntry e = allowed_abc();
                                 e.uppercase = true;
                                 return e;
                               }(),
                               "c",
                               "C",
                               {"C"}},
                      TypeCase{"full_field", full_of(20, 20), "z", "xxxxxxxxxxxxxxxxxxxx", {}},
                      TypeCase{"fills_to_limit", full_of(2, 3), "yz", "xxy", {"y"}},
                      TypeCase{"inserts_at_cursor", cursor_at("ac", 1), "b", "abc", {"b"}},
                      TypeCase{"cursor_past_end_appends", cursor_at("ab", 99), "c", "abc", {"c"}},
                      TypeCase{"counts_characters_not_bytes", full_of(0, 2), "日本語", "日本", {"日本"}}),
    testkit::CaseName{});

TEST_F(TextEntryTest, CursorCountsCodePoints) {
  start_entry(with_content("ab"));
  type("é");
  // Four bytes but three code points, which is why the cursor stands at 3.
  EXPECT_EQ(entry().content, "abé");
  EXPECT_EQ(entry().char_count(), 3u);
  EXPECT_EQ(entry().cursor, 3u);
  press(Key::ArrowLeft);
  EXPECT_EQ(entry().cursor, 2u);
  said();
  press(Key::Backspace);
  // From cursor 2, Backspace removes the code point before it, "b", and leaves the two-byte "é"
  // whole.
  EXPECT_EQ(entry().content, "aé");
  EXPECT_EQ(said(), Strings{"deleted b"});
}

TEST_F(TextEntryTest, TypedTextWinsOverEditingKeysInTheSameFrame) {
  start_entry(with_content("xy"));
  // Both inputs are queued before a single tick, so the field sees them in one frame. Had
  // Backspace acted as well, the result could not be "xyz".
  h().app().key_down(Key::Backspace, false);
  h().app().text_input("z");
  tick();
  EXPECT_EQ(entry().content, "xyz");
  EXPECT_EQ(said(), Strings{"z"});
}

TEST_F(TextEntryTest, FullFieldStillDeletesInTheSameFrame) {
  start_entry(full_of(20, 20));
  h().app().key_down(Key::Backspace, false);
  h().app().text_input("q");
  tick();
  // The limit rejects "q", so nothing was typed in this frame and Backspace takes effect.
  EXPECT_EQ(entry().char_count(), 19u);
  EXPECT_EQ(said(), Strings{"deleted x"});
  EXPECT_TRUE(changed());
}

// --- Editing keys ------------------------------------------------------------------

TEST_F(TextEntryTest, EditingWalkThrough) {
  start_entry(with_content("xyz"));
  struct Step {
    Key key;
    const char* content;
    std::size_t cursor;
    const char* spoken;
    bool changed;
  };
  // Each step starts from the state the previous one left. Backspace names the removed character;
  // the other keys speak the character now at the cursor, or "blank" at the end. Delete at cursor
  // 1 of "xy" leaves "x" with the cursor at its end, hence "blank". Keys that can do nothing still
  // speak but report no change.
  const Step steps[] = {
      {Key::Backspace, "xy", 2, "deleted z", true},
      {Key::ArrowLeft, "xy", 1, "y", false},
      {Key::Home, "xy", 0, "x", false},
      {Key::ArrowLeft, "xy", 0, "x", false},
      {Key::ArrowRight, "xy", 1, "y", false},
      {Key::Delete, "x", 1, "blank", true},
      {Key::End, "x", 1, "blank", false},
      {Key::Delete, "x", 1, "blank", false},
      {Key::ArrowRight, "x", 1, "blank", false},
      {Key::Home, "x", 0, "x", false},
      {Key::Delete, "", 0, "blank", true},
      {Key::Backspace, "", 0, "blank", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(input::key_name(step.key)) + " -> " + step.content);
    press(step.key);
    EXPECT_EQ(entry().content, step.content);
    EXPECT_EQ(entry().cursor, step.cursor);
    EXPECT_EQ(said(), Strings{step.spoken});
    EXPECT_EQ(changed(), step.changed);
  }
}

TEST_F(TextEntryTest, DeleteSpeaksTheCharacterThatMovedUnderTheCursor) {
  start_entry(cursor_at("a b", 0));
  press(Key::Delete);
  EXPECT_EQ(entry().content, " b");
  EXPECT_EQ(said(), Strings{"space"});
}

TEST_F(TextEntryTest, BackspaceAndArrowsFollowKeyRepeatHomeAndEndDoNot) {
  start_entry(with_content("abcdef"));
  // The first key-down acts too, so two repeats make three deletions: "abcdef" becomes "abc". In
  // the same way one repeat below moves the cursor by two, from 3 to 1, and then deletes two
  // characters.
  hold(Key::Backspace, 2);
  EXPECT_EQ(entry().content, "abc");
  hold(Key::ArrowLeft, 1);
  EXPECT_EQ(entry().cursor, 1u);
  hold(Key::Delete, 1);
  EXPECT_EQ(entry().content, "a");

  start_entry(cursor_at("abc", 3));
  hold(Key::Home, 3);
  // Three repeats add nothing: a held Home speaks once.
  EXPECT_EQ(said(), Strings{"a"});
  press(Key::ArrowRight);
  said();
  hold(Key::End, 3);
  EXPECT_EQ(said(), Strings{"blank"});
}

TEST_F(TextEntryTest, CursorPastTheEndCountsAsTheEnd) {
  start_entry(cursor_at("abc", 50));
  // Cursor 50 is taken as 3, so "c" is removed and the cursor is stored as 2.
  press(Key::Backspace);
  EXPECT_EQ(entry().content, "ab");
  EXPECT_EQ(entry().cursor, 2u);
  start_entry(cursor_at("abc", 50));
  press(Key::ArrowLeft);
  EXPECT_EQ(entry().cursor, 2u);
  EXPECT_EQ(said(), Strings{"c"});
}

TEST_F(TextEntryTest, StateSurvivesMovingToAnotherItemAndBack) {
  start_menu(Menu("Form",
                  {MenuItem::text_field("name", "Name", with_content("abc")), MenuItem::button("ok", "OK")}));
  press(Key::ArrowLeft);
  press(Key::ArrowDown);
  press(Key::ArrowUp);
  said();
  press(Key::ArrowLeft);
  // The cursor was left at 2, so one more step reaches "b". Had it gone back to the end, "c" would
  // be read.
  EXPECT_EQ(said(), Strings{"b"});
}

TEST(TextEntryStandalone, SetContentPutsTheCursorAtTheEnd) {
  TextEntry entry;
  entry.set_content("日本");
  // Two code points, although the text is six bytes long.
  EXPECT_EQ(entry.cursor, 2u);
  EXPECT_EQ(entry.content, "日本");
}

}  // namespace
}  // namespace orvex::ui::test
