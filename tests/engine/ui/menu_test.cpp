/*
 * Key presses, typed text and gamepad buttons go into a menu, and the tests compare its spoken
 * text, sounds, events and final state. The text and number formatting tests build a Menu or
 * NumberField directly and need no running program. The others hand the menu to start_menu(),
 * which moves it into the fixture, so from then on menu_ is the live object to read or change. Its
 * host screen updates the menu and stores the resulting events until events() takes them. Calling
 * said() after the start drops the opening announcement, so later comparisons see just the step
 * under test.
 */
#include "engine/ui/menu.h"

#include <gtest/gtest.h>

#include "engine/i18n/catalogue.h"
#include "tests/engine/ui/menu_fixture.h"
#include "tests/support/case_name.h"

namespace orvex::ui::test {
namespace {

// Takes the item by value and returns the changed copy, so it can wrap a factory call inside a
// table or a menu's item list.
MenuItem unavailable(MenuItem item) {
  item.available = false;
  return item;
}

// --- Spoken text --------------------------------------------------------------

struct TextCase {
  const char* name;
  MenuItem item;
  std::size_t position;  // where the item stands among `total` plain buttons
  std::size_t total;
  bool say_roles;
  bool say_position;
  const char* expected;
};

class ItemTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ItemTextTest, JoinsLabelRoleValueAndPosition) {
  const TextCase& c = GetParam();
  std::vector<MenuItem> items;
  // Placeholders fill the menu so that the position text has a real total. The item under test
  // then replaces one of them, which needs position < total: position 1 of 4 is read as "2 of 4".
  for (std::size_t i = 0; i < c.total; ++i)
    items.push_back(MenuItem::button("b" + std::to_string(i), "Other"));
  items[c.position] = c.item;
  Menu menu("Title", items);
  menu.say_roles = c.say_roles;
  menu.say_position = c.say_position;
  i18n::Catalogue messages;
  EXPECT_EQ(menu.item_text(messages, c.position), c.expected);
}

// The number tests below share these limits. Their expected values depend on the start of 0.5, the
// step of 0.05, the range 0 to 1 and the two decimals, so a change here means new numbers in those
// tables.
NumberField volume_field() {
  NumberField field;
  field.value = 0.5;
  field.min = 0.0;
  field.max = 1.0;
  field.step = 0.05;
  field.decimals = 2;
  return field;
}

// A slider without a NumberField: the spoken value is the ready-made value_text.
MenuItem fixed_value() {
  MenuItem item = MenuItem::button("v", "Volume");
  item.role = Role::Slider;
  item.value_text = "50%";
  return item;
}

// The role keeps its default, for which no role word is spoken even when say_roles is on.
MenuItem plain_none() {
  MenuItem item;
  item.id = "t";
  item.label = "Just text";
  return item;
}

MenuItem filled_text_field() {
  TextEntry entry;
  entry.set_content("Bo");
  return MenuItem::text_field("name", "Name", entry);
}

// The parts come in a fixed order: label, role, value, "unavailable", position. A selector index
// past the end reads the last option, so index 7 of two options gives "Hard". An empty text field
// is read as "blank" instead of leaving a gap.
INSTANTIATE_TEST_SUITE_P(
    Items, ItemTextTest,
    ::testing::Values(
        TextCase{"button_two_of_four", MenuItem::button("play", "Play"), 1, 4, true, true,
                 "Play, button, 2 of 4"},
        TextCase{"no_roles", MenuItem::button("play", "Play"), 1, 4, false, true, "Play, 2 of 4"},
        TextCase{"no_position", MenuItem::button("play", "Play"), 1, 4, true, false, "Play, button"},
        TextCase{"role_none", plain_none(), 0, 1, true, true, "Just text, 1 of 1"},
        TextCase{"checkbox_unchecked", MenuItem::checkbox("m", "Music", false), 0, 1, true, true,
                 "Music, check box, not checked, 1 of 1"},
        TextCase{"selector", MenuItem::selector("d", "Level", {"Easy", "Hard"}, 1), 0, 2, true, true,
                 "Level, selector, Hard, 1 of 2"},
        TextCase{"selector_index_past_end", MenuItem::selector("d", "Level", {"Easy", "Hard"}, 7), 0, 1, true,
                 false, "Level, selector, Hard"},
        TextCase{"fixed_value", fixed_value(), 0, 1, true, true, "Volume, slider, 50%, 1 of 1"},
        TextCase{"number", MenuItem::number_field("v", "Volume", volume_field()), 0, 1, true, true,
                 "Volume, slider, 0.5, 1 of 1"},
        TextCase{"empty_text_field", MenuItem::text_field("name", "Name"), 0, 1, true, true,
                 "Name, edit field, blank, 1 of 1"},
        TextCase{"text_field", filled_text_field(), 0, 1, true, true, "Name, edit field, Bo, 1 of 1"},
        TextCase{"unavailable_without_value", unavailable(MenuItem::button("shop", "Shop")), 1, 3, true, true,
                 "Shop, button, unavailable, 2 of 3"},
        TextCase{"unavailable_with_value", unavailable(MenuItem::checkbox("m", "Music", true)), 0, 1, true,
                 true, "Music, check box, checked, unavailable, 1 of 1"}),
    testkit::CaseName{});

// The source given here holds just the locale name, so the Spanish role and state words do not
// come from it. The title and labels are passed in Spanish already.
TEST(ItemText, FollowsTheCatalogueLanguage) {
  i18n::Catalogue messages = i18n::Catalogue::from_sources({{"es", "locale-name = Español\n"}});
  ASSERT_TRUE(messages.select_language("es"));
  Menu menu("Menú", {MenuItem::button("a", "Jugar"), MenuItem::checkbox("b", "Música", true)});
  EXPECT_EQ(menu.item_text(messages, 1), "Música, casilla, marcada, 2 de 2");
  // Index 2 is one past the last of the two items and gives an empty text.
  EXPECT_EQ(menu.item_text(messages, 2), "");
}

// --- Number fields without a running program -----------------------------------

struct NumberTextCase {
  double value;
  std::uint32_t decimals;
  const char* unit;
  const char* expected;
};

void PrintTo(const NumberTextCase& c, std::ostream* os) {
  *os << c.value << " to " << c.decimals << " places " << c.unit;
}

class NumberTextTest : public ::testing::TestWithParam<NumberTextCase> {};

// The value is rounded to the given places, then trailing zeros and a bare point are dropped:
// 3.14159 at 3 places gives "3.142" and 1.0 at 2 places gives "1". Zeros before the point stay, as
// in "100". -0.001 at 2 places rounds to zero and must not keep its minus sign. A unit follows
// after a space.
TEST_P(NumberTextTest, FormatsWithDecimalsTrimmed) {
  const auto& c = GetParam();
  NumberField field;
  // Wide enough to hold each value in the table, so the limits play no part in the result.
  field.min = -1000;
  field.max = 1000;
  field.value = c.value;
  field.decimals = c.decimals;
  field.unit = c.unit;
  EXPECT_EQ(field.text(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberTextTest,
    ::testing::Values(NumberTextCase{0.5, 2, "", "0.5"}, NumberTextCase{1.0, 2, "", "1"},
                      NumberTextCase{0.55, 2, "", "0.55"}, NumberTextCase{100.0, 0, "", "100"},
                      NumberTextCase{120.0, 1, "", "120"}, NumberTextCase{3.14159, 3, "", "3.142"},
                      NumberTextCase{-0.001, 2, "", "0"}, NumberTextCase{-2.5, 1, "", "-2.5"},
                      NumberTextCase{10.0, 0, "dB", "10 dB"}),
    testkit::CaseName{});

// Text being typed is shown exactly as entered. Trimming would turn "0." into "0" and hide the
// point the user has just typed.
TEST(NumberField, TypedTextIsReadAsIs) {
  NumberField field = volume_field();
  field.typed = "0.";
  EXPECT_EQ(field.text(), "0.");
}

struct CommitCase {
  const char* typed;
  double expected;
  // What commit() returns: whether the value differs from the one before, not whether the text
  // could be parsed.
  bool changed;
};

// Spelled out, so that "", "." and "-" each name a case of their own.
void PrintTo(const CommitCase& c, std::ostream* os) {
  // "0.7" is spelled "typed 0 point 7" and an empty text "typed nothing".
  std::string spelled;
  for (const char* p = c.typed; *p != '\0'; ++p) {
    spelled += *p == '.' ? std::string(" point ") : *p == '-' ? std::string(" minus ") : std::string(1, *p);
  }
  *os << "typed " << (spelled.empty() ? std::string("nothing") : spelled);
}

class CommitTest : public ::testing::TestWithParam<CommitCase> {};

// The field starts at 0.5 with a range of 0 to 1 and two decimals. "5" is clamped to 1.0 and
// "0.123" rounds to 0.12. Text that is no number, such as "1.2.3", leaves the value alone and
// returns false. The typed text is cleared in each case, so a failed entry does not linger.
TEST_P(CommitTest, ParsesClampsAndRounds) {
  const auto& c = GetParam();
  NumberField field = volume_field();
  field.typed = c.typed;
  EXPECT_EQ(field.commit(), c.changed);
  EXPECT_DOUBLE_EQ(field.value, c.expected);
  EXPECT_FALSE(field.typed.has_value());
}

INSTANTIATE_TEST_SUITE_P(Typed, CommitTest,
                         ::testing::Values(CommitCase{"0.7", 0.7, true}, CommitCase{"5", 1.0, true},
                                           CommitCase{"0.123", 0.12, true}, CommitCase{"0.5", 0.5, false},
                                           CommitCase{"", 0.5, false}, CommitCase{".", 0.5, false},
                                           CommitCase{"1.2.3", 0.5, false}, CommitCase{"-", 0.5, false}),
                         testkit::CaseName{});

// --- Moving -----------------------------------------------------------------------

Menu play_shop_exit(bool wrap) {
  // The unavailable item sits in the middle, at index 1, so a step down from 0 has to pass over it
  // to reach 2.
  Menu menu("Main", {MenuItem::button("play", "Play"), unavailable(MenuItem::button("shop", "Shop")),
                     MenuItem::button("exit", "Exit")});
  menu.wrap = wrap;
  return menu;
}

struct MoveCase {
  const char* name;
  bool wrap;
  std::size_t from;
  Key key;
  std::size_t to;
  const char* spoken;
};

class MoveTest : public MenuTest, public ::testing::WithParamInterface<MoveCase> {};

// At an edge without wrapping the index stays put, yet the item is read again and the move sound
// and the moved event still come. A screen must therefore not take a moved event as proof that the
// index changed.
TEST_P(MoveTest, SkipsUnavailableItemsAndWrapsOnlyWhenAsked) {
  const MoveCase& c = GetParam();
  Menu menu = play_shop_exit(c.wrap);
  menu.index = c.from;
  start_menu(std::move(menu));
  said();
  press(c.key);
  EXPECT_EQ(menu_.index, c.to);
  EXPECT_EQ(said(), Strings{c.spoken});
  EXPECT_EQ(played(), Strings{"ui/move"});
  EXPECT_EQ(events(), just(MenuEvent::moved(menu_.items[c.to].id)));
}

INSTANTIATE_TEST_SUITE_P(
    Menus, MoveTest,
    ::testing::Values(MoveCase{"down_skips_to_exit", true, 0, Key::ArrowDown, 2, "Exit, button, 3 of 3"},
                      MoveCase{"down_wraps_to_play", true, 2, Key::ArrowDown, 0, "Play, button, 1 of 3"},
                      MoveCase{"up_wraps_to_exit", true, 0, Key::ArrowUp, 2, "Exit, button, 3 of 3"},
                      MoveCase{"up_skips_to_play", true, 2, Key::ArrowUp, 0, "Play, button, 1 of 3"},
                      MoveCase{"up_at_top_rereads", false, 0, Key::ArrowUp, 0, "Play, button, 1 of 3"},
                      MoveCase{"down_at_bottom_rereads", false, 2, Key::ArrowDown, 2, "Exit, button, 3 of 3"},
                      MoveCase{"down_skips_without_wrap", false, 0, Key::ArrowDown, 2,
                               "Exit, button, 3 of 3"}),
    testkit::CaseName{});

// With nothing available to land on, the search ends where it began. The item is still read and
// reported as moved, and the search has to stop instead of circling for ever.
TEST_F(MenuTest, MoveOverOnlyUnavailableItemsStopsAndReadsUnavailable) {
  start_menu(
      Menu("Main", {unavailable(MenuItem::button("a", "Alpha")), unavailable(MenuItem::button("b", "Beta")),
                    unavailable(MenuItem::button("c", "Gamma"))}));
  said();
  press(Key::ArrowDown);
  EXPECT_EQ(menu_.index, 0u);
  EXPECT_EQ(said(), Strings{"Alpha, button, unavailable, 1 of 3"});
  EXPECT_EQ(events(), just(MenuEvent::moved("a")));
}

// With the sounds left out of the library the same three events arrive. Missing sounds cost only
// the audio.
TEST_F(MenuTest, SoundsThatTheLibraryDoesNotKnowAreSilent) {
  AssetOptions assets;
  assets.sounds = false;
  start_menu(play_shop_exit(true), assets);
  said();
  press(Key::ArrowDown);
  press(Key::Enter);
  press(Key::Escape);
  EXPECT_EQ(events(), (std::vector<MenuEvent>{MenuEvent::moved("exit"), MenuEvent::activated("exit"),
                                              MenuEvent::back()}));
  EXPECT_TRUE(played().empty());
}

// The arrow, Home, digit, Enter and letter paths must each cope with an empty item list, where
// index 0 names no item. Opening still reads the title.
TEST_F(MenuTest, EmptyMenuIgnoresEverythingButBack) {
  start_menu(Menu("Nothing", {}));
  EXPECT_EQ(said(), Strings{"Nothing"});
  press(Key::ArrowDown);
  press(Key::Home);
  press(Key::Digit1);
  press(Key::Enter);
  press(Key::ArrowRight);
  type("a");
  EXPECT_TRUE(events().empty());
  press(Key::Escape);
  EXPECT_EQ(events(), just(MenuEvent::back()));
}

// --- Opening ----------------------------------------------------------------------

struct OpenCase {
  const char* name;
  bool announce_title;
  bool queue_open;
  std::vector<std::string> calls;
};

class OpenTest : public MenuTest, public ::testing::WithParamInterface<OpenCase> {};

// The first utterance interrupts current speech unless queue_open is set. The item after the title
// is queued in both modes, since an interrupting call there would cut the title off. Without a
// title the item itself is the first utterance and takes over the interrupting role.
TEST_P(OpenTest, SpeaksTitleThenFocusedItem) {
  const OpenCase& c = GetParam();
  Menu menu("Main", {MenuItem::button("play", "Play"), MenuItem::button("exit", "Exit")});
  menu.index = 1;
  menu.announce_title = c.announce_title;
  menu.queue_open = c.queue_open;
  start_menu(std::move(menu));
  // Waits for the queued speech to reach the backend; otherwise the recorded calls could be
  // incomplete.
  ASSERT_TRUE(ctx().speech.flush(std::chrono::seconds(5)));
  std::vector<std::string> speaks;
  for (const std::string& call : h().fake_speech().calls()) {
    if (call.starts_with("speak")) speaks.push_back(call);
  }
  EXPECT_EQ(speaks, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, OpenTest,
    ::testing::Values(
        OpenCase{"title_interrupts", true, false, {"speak! fake: Main", "speak fake: Exit, button, 2 of 2"}},
        OpenCase{"queued", true, true, {"speak fake: Main", "speak fake: Exit, button, 2 of 2"}},
        OpenCase{"no_title", false, false, {"speak! fake: Exit, button, 2 of 2"}},
        OpenCase{"no_title_queued", false, true, {"speak fake: Exit, button, 2 of 2"}}),
    testkit::CaseName{});

TEST_F(MenuTest, OpeningSuppressesTheKeyThatOpenedIt) {
  start_menu(Menu("Main", {MenuItem::button("play", "Play"), MenuItem::button("exit", "Exit")}));
  said();
  // Opened again while Enter is down: that frame's confirm must not act.
  h().app().key_down(Key::Enter, false);
  // Placed between the key press and the tick, so the press is still waiting to be handled when
  // the menu opens.
  menu_.open(ctx());
  tick();
  h().app().key_up(Key::Enter);
  tick();
  EXPECT_TRUE(events().empty());
}

// --- Jumps ------------------------------------------------------------------------

struct JumpCase {
  const char* name;
  std::size_t count;
  std::size_t from;
  Key key;
  // Where the key lands, or nullopt if the menu has no such item and must stay silent.
  std::optional<std::size_t> to;
};

class JumpTest : public MenuTest, public ::testing::WithParamInterface<JumpCase> {};

// Unlike the arrows, a jump does not skip unavailable items, so that a digit keeps naming the same
// position. Item 2 is made unavailable, and Digit3 in a menu of five still lands on it.
TEST_P(JumpTest, LandsOnTheIndexEvenWhenUnavailable) {
  const JumpCase& c = GetParam();
  std::vector<MenuItem> items;
  for (std::size_t i = 0; i < c.count; ++i) {
    MenuItem item = MenuItem::button("i" + std::to_string(i), "Item " + std::to_string(i + 1));
    item.available = i != 2;
    items.push_back(item);
  }
  Menu menu("Jumps", items);
  menu.index = c.from;
  start_menu(std::move(menu));
  said();
  press(c.key);
  if (c.to) {
    EXPECT_EQ(menu_.index, *c.to);
    EXPECT_EQ(events(), just(MenuEvent::moved("i" + std::to_string(*c.to))));
    EXPECT_EQ(said().size(), 1u);
    EXPECT_EQ(played(), Strings{"ui/move"});
  } else {
    EXPECT_EQ(menu_.index, c.from);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(said().empty());
  }
}

// Digit0 stands for the tenth item, index 9. With nine items it has no target, and it does not
// fall back to the last one.
INSTANTIATE_TEST_SUITE_P(Keys, JumpTest,
                         ::testing::Values(JumpCase{"digit3_of_two", 2, 0, Key::Digit3, std::nullopt},
                                           JumpCase{"digit3_of_five", 5, 0, Key::Digit3, 2},
                                           JumpCase{"digit1", 5, 4, Key::Digit1, 0},
                                           JumpCase{"digit0_is_tenth", 10, 0, Key::Digit0, 9},
                                           JumpCase{"digit0_of_nine", 9, 0, Key::Digit0, std::nullopt},
                                           JumpCase{"home", 5, 3, Key::Home, 0},
                                           JumpCase{"end", 5, 1, Key::End, 4}),
                         testkit::CaseName{});

TEST_F(MenuTest, JumpReadsTheItemItLandsOn) {
  start_menu(Menu("Main", {MenuItem::button("a", "Alpha"), MenuItem::button("b", "Beta"),
                           unavailable(MenuItem::button("c", "Gamma"))}));
  said();
  press(Key::End);
  EXPECT_EQ(said(), Strings{"Gamma, button, unavailable, 3 of 3"});
}

struct LetterCase {
  const char* name;
  std::size_t from;
  const char* typed;
  std::optional<std::size_t> to;
};

class FirstLetterTest : public MenuTest, public ::testing::WithParamInterface<LetterCase> {};

// The search starts after the focused item, wraps round and tries the focused item last. From 3,
// "s" passes "Exit", "Play" and the unavailable "shop", then stops at 2. From 0, "p" comes all the
// way back to 0 and still reports a move. Case is ignored but accents count: "e" passes over
// "Écran" at 4 and finds "Exit" at 5.
TEST_P(FirstLetterTest, FindsTheNextAvailableItemAfterTheFocusedOne) {
  const LetterCase& c = GetParam();
  Menu menu("Main", {MenuItem::button("play", "Play"), unavailable(MenuItem::button("shop", "shop")),
                     MenuItem::button("sound", "Sound"), MenuItem::button("settings", "settings"),
                     MenuItem::button("screen", "Écran"), MenuItem::button("exit", "Exit")});
  menu.index = c.from;
  start_menu(std::move(menu));
  said();
  type(c.typed);
  if (c.to) {
    EXPECT_EQ(menu_.index, *c.to);
    EXPECT_EQ(events(), just(MenuEvent::moved(menu_.items[*c.to].id)));
  } else {
    EXPECT_EQ(menu_.index, c.from);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(said().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Letters, FirstLetterTest,
                         ::testing::Values(LetterCase{"skips_unavailable", 0, "s", 2},
                                           LetterCase{"capital_matches", 2, "S", 3},
                                           LetterCase{"wraps_round", 3, "s", 2},
                                           LetterCase{"focused_item_is_last_candidate", 0, "p", 0},
                                           LetterCase{"accented", 0, "É", 4},
                                           LetterCase{"only_first_character", 0, "ex", 5},
                                           LetterCase{"no_match", 0, "z", std::nullopt}),
                         testkit::CaseName{});

// Letters whose keys are also bound to navigation (W, A, S, D) search by
// first letter like any other letter; the arrows still move and adjust.
TEST_F(MenuTest, NavigationLettersJumpByFirstLetterAndArrowsStillNavigate) {
  struct Case {
    const char* name;
    Key key;
    const char* text;  // typed with the key; empty for none
    std::size_t to;
    std::optional<MenuEvent> event;
  };
  const std::vector<Case> cases = {
      {"s jumps to Settings", Key::KeyS, "s", 3, MenuEvent::moved("settings")},
      {"S jumps too", Key::KeyS, "S", 3, MenuEvent::moved("settings")},
      {"w matches no item and does not move", Key::KeyW, "w", 1, std::nullopt},
      {"a jumps to About", Key::KeyA, "a", 2, MenuEvent::moved("about")},
      {"d matches no item and does not adjust", Key::KeyD, "d", 1, std::nullopt},
      {"ArrowDown moves", Key::ArrowDown, "", 2, MenuEvent::moved("about")},
      {"ArrowUp moves", Key::ArrowUp, "", 0, MenuEvent::moved("play")},
      {"ArrowRight adjusts", Key::ArrowRight, "", 1, MenuEvent::right("level")},
  };
  // The menu is started afresh for each case with the focus on "Level", so no case depends on
  // where the one before ended.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Menu menu("Main", {MenuItem::button("play", "Play"), MenuItem::button("level", "Level"),
                       MenuItem::button("about", "About"), MenuItem::button("settings", "Settings")});
    menu.index = 1;
    start_menu(std::move(menu));
    events();
    // Letters send the key and its text in one frame, which is where the navigation binding and
    // the letter search could both act. Arrows type nothing, so a plain press is enough.
    if (*c.text) {
      key_with_text(c.key, c.text);
    } else {
      press(c.key);
    }
    EXPECT_EQ(menu_.index, c.to);
    EXPECT_EQ(events(), c.event ? just(*c.event) : std::vector<MenuEvent>{});
  }
}

// --- Activation, back and adjusting ---------------------------------------------

TEST_F(MenuTest, ActivationPlaysTheItemSoundOrTheConfirmSound) {
  MenuItem ding = MenuItem::button("ding", "Ding");
  ding.sound = "test/ding";
  MenuItem missing = MenuItem::button("missing", "Missing");
  missing.sound = "test/not-there";
  start_menu(Menu("Main", {MenuItem::button("play", "Play"), ding, missing}));
  said();

  press(Key::Enter);
  EXPECT_EQ(events(), just(MenuEvent::activated("play")));
  EXPECT_EQ(played(), Strings{"ui/confirm"});

  // Setting the index directly causes no speech, move sound or event, so the checks see the
  // activation alone.
  menu_.index = 1;
  press(Key::Enter);
  EXPECT_EQ(events(), just(MenuEvent::activated("ding")));
  EXPECT_EQ(played(), Strings{"test/ding"});

  menu_.index = 2;
  press(Key::Space);
  EXPECT_EQ(events(), just(MenuEvent::activated("missing")));
  EXPECT_TRUE(played().empty());
  EXPECT_TRUE(said().empty());
}

TEST_F(MenuTest, ActivatingAnUnavailableItemRereadsIt) {
  start_menu(Menu("Main", {unavailable(MenuItem::button("shop", "Shop"))}));
  said();
  press(Key::Enter);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(said(), Strings{"Shop, button, unavailable, 1 of 1"});
  EXPECT_TRUE(played().empty());
}

// A check box reports changed, not activated, and plays the move sound. Just the new state is
// spoken, because the label was already read when the item got the focus.
TEST_F(MenuTest, CheckBoxFlipsOnActivation) {
  start_menu(Menu("Options", {MenuItem::checkbox("music", "Music", true)}));
  said();
  press(Key::Enter);
  EXPECT_EQ(events(), just(MenuEvent::changed("music")));
  EXPECT_EQ(said(), Strings{"not checked"});
  EXPECT_EQ(played(), Strings{"ui/move"});
  EXPECT_FALSE(*menu_.items[0].checked);
  press(Key::Enter);
  EXPECT_EQ(said(), Strings{"checked"});
  EXPECT_TRUE(*menu_.items[0].checked);
}

// Backspace goes back as well as Escape here, since no field is taking text.
TEST_F(MenuTest, BackPlaysTheBackSound) {
  start_menu(Menu("Main", {MenuItem::button("play", "Play")}));
  said();
  press(Key::Escape);
  press(Key::Backspace);
  EXPECT_EQ(events(), (std::vector<MenuEvent>{MenuEvent::back(), MenuEvent::back()}));
  EXPECT_EQ(played(), (Strings{"ui/back", "ui/back"}));
}

struct AdjustCase {
  const char* name;
  std::size_t start;
  Key key;
  std::size_t end;
  bool changed;
};

class SelectorTest : public MenuTest, public ::testing::WithParamInterface<AdjustCase> {};

// At the first or last option the current one is read again, but without a sound or an event, so a
// screen hears of real changes only. That differs from moving between items, where an edge still
// sends an event.
TEST_P(SelectorTest, StepsWithoutWrapping) {
  const AdjustCase& c = GetParam();
  start_menu(Menu("Options", {MenuItem::selector("level", "Level", {"Easy", "Normal", "Hard"}, c.start)}));
  said();
  press(c.key);
  EXPECT_EQ(menu_.items[0].option_index, c.end);
  EXPECT_EQ(said(), Strings{menu_.items[0].options[c.end]});
  if (c.changed) {
    EXPECT_EQ(events(), just(MenuEvent::changed("level")));
    EXPECT_EQ(played(), Strings{"ui/move"});
  } else {
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(played().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Options, SelectorTest,
                         ::testing::Values(AdjustCase{"right", 0, Key::ArrowRight, 1, true},
                                           AdjustCase{"left", 1, Key::ArrowLeft, 0, true},
                                           AdjustCase{"left_at_first", 0, Key::ArrowLeft, 0, false},
                                           AdjustCase{"right_at_last", 2, Key::ArrowRight, 2, false}),
                         testkit::CaseName{});

// Left and right on a button, or on a selector that is unavailable, are passed on with the item's
// id for the screen to handle. The selector keeps its option and nothing is spoken.
TEST_F(MenuTest, LeftAndRightOnOtherItemsGoToTheScreen) {
  start_menu(Menu("Main", {MenuItem::button("play", "Play"),
                           unavailable(MenuItem::selector("level", "Level", {"Easy", "Hard"}))}));
  said();
  press(Key::ArrowLeft);
  menu_.index = 1;
  press(Key::ArrowRight);
  EXPECT_EQ(events(), (std::vector<MenuEvent>{MenuEvent::left("play"), MenuEvent::right("level")}));
  EXPECT_EQ(menu_.items[1].option_index, 0u);
  EXPECT_TRUE(said().empty());
}

// --- Number fields --------------------------------------------------------------

class NumberMenuTest : public MenuTest {
 protected:
  // The second item gives the tests somewhere to move to, away from the number field.
  void start_number(NumberField field = volume_field()) {
    start_menu(
        Menu("Options", {MenuItem::number_field("vol", "Volume", field), MenuItem::button("ok", "OK")}));
    said();
  }
  // A reference into the live menu, so tests can read or replace the field in place. It needs item
  // 0 to hold a number, and it must not be kept across another start_menu().
  NumberField& field() { return *menu_.items[0].number; }
};

struct StepCase {
  const char* name;
  double start;
  Key key;
  bool shift;
  double expected;
  const char* spoken;
};

class NumberStepTest : public NumberMenuTest, public ::testing::WithParamInterface<StepCase> {};

// A plain arrow moves by one step, 0.5 to 0.55. With Shift the step is larger and stops at the
// limits: 0.3 goes to 0.0, not below. On a number field Home and End set the lowest and highest
// value instead of moving through the menu.
TEST_P(NumberStepTest, ArrowsHomeAndEndSetTheValue) {
  const StepCase& c = GetParam();
  NumberField f = volume_field();
  f.value = c.start;
  start_number(f);
  if (c.shift) {
    press_with_shift(c.key);
  } else {
    press(c.key);
  }
  EXPECT_DOUBLE_EQ(field().value, c.expected);
  EXPECT_EQ(said(), Strings{c.spoken});
  // An exact comparison is fine here: a case without a change repeats the same literal for both
  // numbers.
  if (c.expected != c.start) {
    EXPECT_EQ(events(), just(MenuEvent::changed("vol")));
    EXPECT_EQ(played(), Strings{"ui/move"});
  } else {
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(played().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, NumberStepTest,
                         ::testing::Values(StepCase{"right", 0.5, Key::ArrowRight, false, 0.55, "0.55"},
                                           StepCase{"left", 0.5, Key::ArrowLeft, false, 0.45, "0.45"},
                                           StepCase{"shift_right", 0.5, Key::ArrowRight, true, 1.0, "1"},
                                           StepCase{"shift_left_clamps", 0.3, Key::ArrowLeft, true, 0.0, "0"},
                                           StepCase{"end", 0.5, Key::End, false, 1.0, "1"},
                                           StepCase{"home", 0.5, Key::Home, false, 0.0, "0"},
                                           StepCase{"right_at_max", 1.0, Key::ArrowRight, false, 1.0, "1"}),
                         testkit::CaseName{});

// The press and its two repeats make three steps: 0.5 + 3 * 0.05 = 0.65.
TEST_F(NumberMenuTest, ArrowsFollowKeyRepeat) {
  start_number();
  hold(Key::ArrowRight, 2);
  EXPECT_DOUBLE_EQ(field().value, 0.65);
}

// Typing is spoken and shows up in the item text, but the value and the events wait for Enter.
// That Enter is used up by the commit and does not also activate the item.
TEST_F(NumberMenuTest, TypedDigitsCommitWithEnter) {
  start_number();
  type("0.7");
  EXPECT_EQ(said(), Strings{"0.7"});
  EXPECT_EQ(field().typed, "0.7");
  EXPECT_EQ(menu_.item_text(ctx(), 0), "Volume, slider, 0.7, 1 of 2");
  EXPECT_TRUE(events().empty());
  press(Key::Enter);
  EXPECT_DOUBLE_EQ(field().value, 0.7);
  EXPECT_EQ(said(), Strings{"0.7"});
  EXPECT_EQ(events(), just(MenuEvent::changed("vol")));
  // Nothing typed and nothing to commit: Enter activates the item.
  press(Key::Enter);
  EXPECT_EQ(events(), just(MenuEvent::activated("vol")));
}

// 0.456 rounds to 0.46 at two decimals. After the commit the next digit starts a new text, so "7"
// is read alone and clamped to 1.0.
TEST_F(NumberMenuTest, TypedValueIsClampedAndRounded) {
  start_number();
  type("0.456");
  press(Key::Enter);
  EXPECT_DOUBLE_EQ(field().value, 0.46);
  type("7");
  press(Key::Enter);
  EXPECT_DOUBLE_EQ(field().value, 1.0);
}

// A minus needs a range that reaches below zero, and a point needs decimals. Other characters are
// dropped one by one rather than rejecting the whole text, so "-4.2x" leaves "42", and the speech
// has just what was kept.
TEST_F(NumberMenuTest, MinusAndPointAreKeptOnlyWhenTheFieldAllowsThem) {
  NumberField whole;
  whole.min = 0;
  whole.max = 100;
  whole.value = 5;
  start_number(whole);
  type("-");
  type(".");
  EXPECT_FALSE(field().typed.has_value());
  EXPECT_TRUE(said().empty());
  type("-4.2x");
  EXPECT_EQ(field().typed, "42");
  EXPECT_EQ(said(), Strings{"42"});

  NumberField signed_field;
  signed_field.min = -10;
  signed_field.max = 10;
  signed_field.decimals = 1;
  // Replacing the field also discards the "42" still being typed, so the next text starts empty.
  field() = signed_field;
  type("-2.5");
  EXPECT_EQ(field().typed, "-2.5");
  press(Key::Enter);
  EXPECT_DOUBLE_EQ(field().value, -2.5);
}

// Escape works in two stages. While text is being typed it drops that text and reads the old
// value, with no event and no back sound; the next press leaves the menu. The single "ui/back" at
// the end confirms that the first press did not count as back.
TEST_F(NumberMenuTest, EscapeDiscardsTypedTextBeforeGoingBack) {
  start_number();
  type("3");
  said();
  press(Key::Escape);
  EXPECT_FALSE(field().typed.has_value());
  EXPECT_DOUBLE_EQ(field().value, 0.5);
  EXPECT_EQ(said(), Strings{"0.5"});
  EXPECT_TRUE(events().empty());
  press(Key::Escape);
  EXPECT_EQ(events(), just(MenuEvent::back()));
  EXPECT_EQ(played(), Strings{"ui/back"});
}

// The third Backspace finds nothing left to delete, yet it does not go back. The typed text is
// then empty rather than absent, so the field is still being edited and a further digit would
// continue there.
TEST_F(NumberMenuTest, BackspaceDeletesTypedDigits) {
  start_number();
  type("12");
  said();
  press(Key::Backspace);
  EXPECT_EQ(field().typed, "1");
  EXPECT_EQ(said(), Strings{"deleted 2"});
  press(Key::Backspace);
  press(Key::Backspace);
  EXPECT_EQ(field().typed, "");
  EXPECT_TRUE(events().empty());
}

// The move commits 0.9 first. The focus does reach the next item, but the one event reported is
// changed, not moved, so a screen that tracks the focus by events alone would miss this step.
TEST_F(NumberMenuTest, MovingAwayCommitsAndReportsTheChange) {
  start_number();
  type("0.9");
  press(Key::ArrowDown);
  EXPECT_DOUBLE_EQ(field().value, 0.9);
  EXPECT_EQ(menu_.index, 1u);
  EXPECT_EQ(events(), just(MenuEvent::changed("vol")));
  menu_.index = 0;
  // Nothing is typed now, so this is an ordinary move. Up from the first item wraps to the last.
  press(Key::ArrowUp);
  EXPECT_EQ(events(), just(MenuEvent::moved("ok")));
}

// The typed 0.9 is thrown away, not committed: 0.5 - 0.05 = 0.45, where stepping from the text
// would give 0.85.
TEST_F(NumberMenuTest, ArrowStepsFromTheValueBeforeTheTypedText) {
  start_number();
  type("0.9");
  press(Key::ArrowLeft);
  EXPECT_DOUBLE_EQ(field().value, 0.45);
  EXPECT_FALSE(field().typed.has_value());
}

// The key and its text arrive in one frame. As a jump, Digit2 would have moved the focus to index
// 1.
TEST_F(NumberMenuTest, DigitKeysTypeInsteadOfJumping) {
  start_number();
  key_with_text(Key::Digit2, "2");
  EXPECT_EQ(menu_.index, 0u);
  EXPECT_EQ(field().typed, "2");
}

TEST_F(NumberMenuTest, GamepadMovesButCannotChangeTheNumber) {
  start_number();
  // Shared with the fake pad service, so changing `down` here is what the input reads on the next
  // tick.
  auto pad = std::make_shared<input::PadReading>();
  ctx().input.set_gamepad_service(std::make_unique<FakePads>(pad));
  tick();
  // Press and release each get a frame of their own, so that every call counts as a new press.
  const auto press_pad = [&](input::PadButton button) {
    pad->down[static_cast<std::size_t>(button)] = true;
    tick();
    pad->down[static_cast<std::size_t>(button)] = false;
    tick();
  };
  // Right and left would cancel out in the value, so the empty event list is what shows that
  // neither of them changed it.
  press_pad(input::PadButton::PadRight);
  press_pad(input::PadButton::PadLeft);
  EXPECT_DOUBLE_EQ(field().value, 0.5);
  EXPECT_TRUE(events().empty());
  press_pad(input::PadButton::PadDown);
  EXPECT_EQ(menu_.index, 1u);
  EXPECT_EQ(events(), just(MenuEvent::moved("ok")));
}

// --- Text fields inside the menu ---------------------------------------------------

class TextMenuTest : public MenuTest {
 protected:
  void start_text() {
    start_menu(Menu("Form", {MenuItem::text_field("name", "Name"), MenuItem::button("ok", "OK")}));
    said();
  }
  TextEntry& entry() { return *menu_.items[0].text; }
};

// Unlike a number field, a text field reports each edit at once and has no commit step.
TEST_F(TextMenuTest, TypingChangesTheField) {
  start_text();
  type("a");
  EXPECT_EQ(events(), just(MenuEvent::changed("name")));
  EXPECT_EQ(said(), Strings{"a"});
  EXPECT_EQ(menu_.item_text(ctx(), 0), "Name, edit field, a, 1 of 2");
}

// W and S are also bound to navigation. The unchanged index and the two changed events show that
// each key was taken as text and nothing else.
TEST_F(TextMenuTest, LetterKeysBoundToNavigationTypeText) {
  start_text();
  key_with_text(Key::KeyW, "w");
  key_with_text(Key::KeyS, "s");
  EXPECT_EQ(menu_.index, 0u);
  EXPECT_EQ(entry().content, "ws");
  EXPECT_EQ(events(), (std::vector<MenuEvent>{MenuEvent::changed("name"), MenuEvent::changed("name")}));
}

// In a text field Space does not activate and Backspace does not go back; both edits are reported
// as changed. A space is spoken by name, as it would otherwise be silent.
TEST_F(TextMenuTest, SpaceTypesAndBackspaceDeletes) {
  start_text();
  key_with_text(Key::Space, " ");
  EXPECT_EQ(said(), Strings{"space"});
  press(Key::Backspace);
  EXPECT_EQ(said(), Strings{"deleted space"});
  EXPECT_EQ(events(), (std::vector<MenuEvent>{MenuEvent::changed("name"), MenuEvent::changed("name")}));
}

// Enter activates the field and Escape leaves straight away, as there is no uncommitted text to
// discard first.
TEST_F(TextMenuTest, ArrowsEnterAndEscapeStillNavigate) {
  start_text();
  press(Key::ArrowDown);
  EXPECT_EQ(menu_.index, 1u);
  press(Key::ArrowUp);
  press(Key::Enter);
  press(Key::Escape);
  EXPECT_EQ(events(), (std::vector<MenuEvent>{MenuEvent::moved("ok"), MenuEvent::moved("name"),
                                              MenuEvent::activated("name"), MenuEvent::back()}));
  EXPECT_EQ(played(), (Strings{"ui/move", "ui/move", "ui/confirm", "ui/back"}));
}

// "b" begins neither "Name" nor "OK", so the letter search finds no target and sends no event. A
// changed event here would mean that the disabled field had still taken the letter.
TEST_F(TextMenuTest, UnavailableTextFieldBehavesLikeAPlainItem) {
  start_text();
  menu_.items[0].available = false;
  type("b");
  EXPECT_TRUE(entry().content.empty());
  // The typed letter searches for an item instead.
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace orvex::ui::test
