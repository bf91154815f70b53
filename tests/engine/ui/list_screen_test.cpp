/*
 * Simulated key presses drive a list screen, and the tests compare what is spoken, which sounds
 * are live or finished, and which screen is on top. Each test calls start() and then open_list(),
 * which pushes the screen and hands back a plain pointer to it. Activating an entry runs its
 * callback, and the callback stores the new sound handles in the fixture, where a test can set
 * them against the screen's own list. Output gathered before the step under test is dropped by
 * calling said() or speech_calls() once without using the result.
 */
#include "engine/ui/list_screen.h"

#include <gtest/gtest.h>

#include "tests/engine/ui/ui_fixture.h"
#include "tests/support/case_name.h"

namespace orvex::ui::test {
namespace {

class ListScreenTest : public UiTest {
 protected:
  // Three entries: two that play a long sound each, one with no description.
  ListScreen* open_list() {
    std::vector<ListEntry> entries;
    entries.push_back(
        {"Guu", "Rock beats scissors", [this](Context& c) { return start_sound(c, "test/long"); }});
    entries.push_back(
        {"Choki", "Scissors beat paper", [this](Context& c) { return start_sound(c, "test/long2"); }});
    entries.push_back({"Paa", std::nullopt, nullptr});
    auto screen = std::make_unique<ListScreen>("Learn", std::move(entries), "learn");
    // Taken before the move empties `screen`. push() receives the ownership, so the pointer must
    // not be used once the screen has been destroyed.
    ListScreen* raw = screen.get();
    push(std::move(screen));
    return raw;
  }

  // A failed play returns an empty list and records nothing, so the positions in `handles` follow
  // the order of successful plays: 0 is the first sound started, 1 the second.
  std::vector<audio::SoundHandle> start_sound(Context& c, const char* name) {
    audio::PlayOptions options;
    auto handle = c.audio.play(name, options);
    if (!handle) return {};
    handles.push_back(*handle);
    return {*handle};
  }

  // Speech calls recorded by the fake backend ("speak" queued, "speak!" interrupting).
  Strings speech_calls() {
    // Queued speech has to reach the backend before its calls are read. EXPECT is used because
    // ASSERT would need a function returning void.
    EXPECT_TRUE(ctx().speech.flush(std::chrono::seconds(5)));
    Strings speaks;
    for (const std::string& call : h().fake_speech().calls()) {
      if (call.starts_with("speak")) speaks.push_back(call);
    }
    h().fake_speech().clear_calls();
    return speaks;
  }

  std::vector<audio::SoundHandle> handles;
};

TEST_F(ListScreenTest, BuildsOneButtonPerEntry) {
  start();
  ListScreen* list = open_list();
  ASSERT_EQ(list->menu.items.size(), 3u);
  EXPECT_EQ(list->menu.items[1].id, "1");
  EXPECT_EQ(list->menu.items[1].label, "Choki");
  EXPECT_EQ(list->menu.title, "Learn");
  EXPECT_EQ(h().top_name(), "learn");
  EXPECT_EQ(said(), (Strings{"Learn", "Guu, button, 1 of 3"}));
}

struct ListenerCase {
  bool y_down;
  float yaw;
};

void PrintTo(const ListenerCase& c, std::ostream* os) {
  *os << (c.y_down ? "y down" : "y up") << " yaw " << c.yaw;
}

class ListenerTest : public ListScreenTest, public ::testing::WithParamInterface<ListenerCase> {};

// The listener starts away from the origin, so the zeros below can only come from opening the
// screen.
TEST_P(ListenerTest, EnteringFacesTheListenerUp) {
  start();
  audio::SpatialSettings spatial = ctx().audio.spatial();
  spatial.y_down = GetParam().y_down;
  ctx().audio.set_spatial(spatial);
  ctx().audio.set_listener(3.0f, 4.0f, 5.0f, 0.0f);
  open_list();
  const audio::Listener listener = ctx().audio.listener();
  EXPECT_EQ(listener.x, 0.0f);
  EXPECT_EQ(listener.y, 0.0f);
  EXPECT_EQ(listener.z, 0.0f);
  EXPECT_EQ(listener.yaw, GetParam().yaw);
}

INSTANTIATE_TEST_SUITE_P(Axes, ListenerTest,
                         ::testing::Values(ListenerCase{true, -1.5707964f}, ListenerCase{false, 1.5707964f}),
                         testkit::CaseName{});

TEST_F(ListScreenTest, ActivationQueuesTheDescriptionAndPlaysTheEntry) {
  start();
  ListScreen* list = open_list();
  speech_calls();
  press(Key::Enter);
  EXPECT_EQ(speech_calls(), Strings{"speak fake: Rock beats scissors"});
  ASSERT_EQ(list->playing.size(), 1u);
  EXPECT_EQ(sounding(), (std::multiset<std::string>{"test/long"}));
  EXPECT_EQ(played(), (Strings{"ui/confirm", "bus:test/long"}));
}

TEST_F(ListScreenTest, EntryWithoutDescriptionReadsItsLabel) {
  start();
  ListScreen* list = open_list();
  press(Key::Enter);
  said();
  press(Key::Digit3);
  press(Key::Enter);
  EXPECT_EQ(said(), (Strings{"Paa, button, 3 of 3", "Paa"}));
  // The previous entry's sound was stopped even though this one plays none.
  EXPECT_TRUE(list->playing.empty());
  // The sound fades out rather than ending at once, so time must pass before finished() holds.
  h().run_for(0.1);
  EXPECT_TRUE(handles[0].finished());
}

TEST_F(ListScreenTest, SecondActivationFadesOutTheFirstSound) {
  start();
  ListScreen* list = open_list();
  press(Key::Enter);
  ASSERT_EQ(sounding(), (std::multiset<std::string>{"test/long"}));
  press(Key::ArrowDown);
  // One frame with the key still down, so the state is checked while the fade is running.
  h().app().key_down(Key::Enter, false);
  tick();
  // The first sound is fading, not cut; the second one plays.
  EXPECT_EQ(sounding(), (std::multiset<std::string>{"test/long2"}));
  EXPECT_FALSE(handles[0].finished());
  h().app().key_up(Key::Enter);
  h().run_for(0.1);
  EXPECT_TRUE(handles[0].finished());
  EXPECT_FALSE(handles[1].finished());
  ASSERT_EQ(list->playing.size(), 1u);
  EXPECT_EQ(list->playing[0].id(), handles[1].id());
}

TEST_F(ListScreenTest, BackStopsEverySoundAndPops) {
  start();
  open_list();
  press(Key::Enter);
  ASSERT_FALSE(handles.empty());
  press(Key::Escape);
  EXPECT_EQ(h().top_name(), "host");
  h().run_for(0.1);
  EXPECT_TRUE(handles[0].finished());
  EXPECT_TRUE(sounding().empty());
}

TEST_F(ListScreenTest, ResumingReopensTheMenuOnTheSameItem) {
  start();
  open_list();
  press(Key::ArrowDown);
  push_on_top(std::make_unique<ListScreen>("Other", std::vector<ListEntry>{}, "other"));
  said();
  press(Key::Escape);
  EXPECT_EQ(h().top_name(), "learn");
  EXPECT_EQ(said(), (Strings{"Learn", "Choki, button, 2 of 3"}));
}

// "+1" is read as index 1 and speaks Choki's description. "7" lies past the three entries and "x"
// is not a number, so both stay silent.
TEST_F(ListScreenTest, ActivatedIdsThatNameNoEntryDoNothing) {
  start();
  ListScreen* list = open_list();
  list->menu.items.push_back(MenuItem::button("+1", "Plus one"));
  list->menu.items.push_back(MenuItem::button("7", "Seven"));
  list->menu.items.push_back(MenuItem::button("x", "Letter"));
  said();
  list->menu.index = 3;
  press(Key::Enter);
  EXPECT_EQ(said(), Strings{"Scissors beat paper"});
  for (std::size_t i : {4u, 5u}) {
    list->menu.index = i;
    press(Key::Enter);
    EXPECT_TRUE(said().empty());
  }
}

}  // namespace
}  // namespace orvex::ui::test
