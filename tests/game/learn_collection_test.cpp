// Learn mode and the collection, driven through the headless harness.

#include <ostream>
#include "engine/audio/commands.h"
#include "engine/ui/list_screen.h"
#include "game/items.h"
#include "game/screens/collection.h"
#include "game/screens/learn.h"
#include "tests/game/screen_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace screen_test;
using orvex::audio::BUS_SFX;
using zumbel::CollectionScreen;

// --- Learn -----------------------------------------------------------------

RigOptions learn_first() {
  RigOptions options;
  // The rig calls this factory with its own context, which puts the learn screen first without
  // going through another screen.
  options.first = [](orvex::screens::Context& ctx) { return zumbel::make_learn_screen(ctx); };
  return options;
}

TEST(Learn, ListsTheCallAndTheThreeHands) {
  Rig rig(learn_first());
  rig.tick();
  auto* list = rig.top<orvex::ui::ListScreen>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(rig.top_name(), "learn");
  EXPECT_EQ(rig.spoken().front(), "learn-title");
  // The size has to be asserted before the four entries are read by index.
  ASSERT_EQ(list->entries.size(), 4u);
  // The hands are named with the same messages that announce a throw.
  EXPECT_EQ(list->entries[0].label, "learn-janken");
  EXPECT_EQ(list->entries[1].label, "throw-guu");
  EXPECT_EQ(list->entries[2].label, "throw-choki");
  EXPECT_EQ(list->entries[3].label, "throw-paa");
}

TEST(Learn, EachEntryPlaysItsSoundAtNormalSpeedWithItsDescription) {
  RigOptions options = learn_first();
  // The sounds go into the options before the rig is built from them, one under the name of each
  // entry.
  for (const auto& entry : zumbel::LEARN_ENTRIES) options.sounds[std::string(entry.sound)] = 2.0;
  Rig rig(options);
  rig.tick();
  // Stays empty for the first entry, so the fade check starts with the second one.
  std::optional<orvex::audio::SoundHandle> previous;
  for (std::size_t i = 0; i < zumbel::LEARN_ENTRIES.size(); ++i) {
    const auto& entry = zumbel::LEARN_ENTRIES[i];
    SCOPED_TRACE(std::string(entry.sound));
    // The cursor begins on entry 0, so only the later entries need a step down.
    if (i > 0) rig.press(Key::ArrowDown);
    rig.press(Key::Enter);
    // Only the last line is compared, so anything said while moving to the entry does not matter.
    EXPECT_EQ(rig.spoken().back(), std::string(entry.description));
    const auto heard = rig.heard(std::string(entry.sound));
    // Exactly one start means that Enter plays the sound and moving onto the entry does not;
    // otherwise there would be two.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].bus, BUS_SFX);
    EXPECT_FLOAT_EQ(heard[0].speed, 1.0f);
    auto* list = rig.top<orvex::ui::ListScreen>();
    // The list keeps only the newest handle, even while the earlier sound is still fading.
    ASSERT_EQ(list->playing.size(), 1u);
    if (previous) {
      // The earlier sound fades out over 0.05 s.
      EXPECT_FALSE(previous->finished());
      // Twice the fade time: long enough for the earlier sound to end, while the new one must
      // still be running.
      rig.run_for(0.1);
      EXPECT_TRUE(previous->finished());
      EXPECT_FALSE(list->playing[0].finished());
    }
    // The handle is copied because the list replaces its own at the next Enter.
    previous = list->playing[0];
  }
}

// --- Collection ----------------------------------------------------------

RigOptions collection_of(std::vector<std::uint32_t> ids) {
  RigOptions options;
  // The ids are captured by value, since the parameter is gone by the time the rig calls the
  // factory. The session is filled before the screen is made, so the screen finds the collection
  // in place.
  options.first = [ids](orvex::screens::Context& ctx) -> orvex::screens::ScreenPtr {
    zumbel::save::session(ctx).saved.collection = ids;
    return std::make_unique<CollectionScreen>();
  };
  return options;
}

// Makes the index predictable: index i holds id i + 1, so its sound is "b" followed by i + 1.
std::vector<std::uint32_t> ids_1_to(std::uint32_t n) {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 1; i <= n; ++i) ids.push_back(i);
  return ids;
}

TEST(Collection, EnteringReadsTitleHintAndTheFirstSound) {
  // The ids are deliberately out of numeric order. Entry 1 of 2 must be id 7, which shows that the
  // stored order is kept.
  Rig rig(collection_of({7, 3}));
  rig.tick();
  EXPECT_EQ(rig.spoken(),
            (std::vector<std::string>{"collection-title", "collection-hint", "collection-item 1 2"}));
  // The entry waits for the title and the key hint instead of cutting them off.
  EXPECT_EQ(rig.speech_calls(),
            (std::vector<std::string>{"speak! fake: collection-title", "speak fake: collection-hint",
                                      "speak fake: collection-item 1 2"}));
  const auto heard = rig.heard("b7");
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].bus, BUS_SFX);
}

// One key sequence on a collection of 30. The index counts from 0 but the spoken position from 1,
// so index 29 is read as "collection-item 30 30". The play count includes the play on entering:
// UpAtFirst expects 2, one for entering and one for the blocked key.
struct StepCase {
  const char* label;
  std::vector<Key> keys;
  std::uint32_t index;            // where the keys end
  std::vector<std::string> said;  // what was said after entering
  std::size_t plays;              // how often the last entry's sound was heard
};

// GoogleTest finds this by argument-dependent lookup, so it has to share the namespace of
// StepCase. Failures then show the label.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.label; }

class CollectionSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(CollectionSteps, MoveByOneAndByTwenty) {
  // With 30 entries one step of twenty fits and the second is cut short: index 0 goes to 20, then
  // to 29 instead of 40.
  Rig rig(collection_of(ids_1_to(30)));
  rig.tick();
  // Drops the title, hint and first entry from the speech log only; the sounds heard so far still
  // count.
  rig.clear_spoken();
  for (Key k : GetParam().keys) rig.press(k);
  EXPECT_EQ(rig.top<CollectionScreen>()->index(), GetParam().index);
  EXPECT_EQ(rig.spoken(), GetParam().said);
  EXPECT_EQ(rig.heard("b" + std::to_string(GetParam().index + 1)).size(), GetParam().plays);
}

// A key that cannot move at either end reads and plays the end entry again,
// so that the player hears where the list stops.
INSTANTIATE_TEST_SUITE_P(
    Keys, CollectionSteps,
    ::testing::Values(StepCase{"UpAtFirst", {Key::ArrowUp}, 0, {"collection-item 1 30"}, 2},
                      StepCase{"LeftAtFirst", {Key::ArrowLeft}, 0, {"collection-item 1 30"}, 2},
                      StepCase{"Down", {Key::ArrowDown}, 1, {"collection-item 2 30"}, 1},
                      StepCase{"RightTwice",
                               {Key::ArrowRight, Key::ArrowRight},
                               29,
                               {"collection-item 21 30", "collection-item 30 30"},
                               1},
                      StepCase{"DownAtLast",
                               {Key::ArrowRight, Key::ArrowRight, Key::ArrowDown},
                               29,
                               {"collection-item 21 30", "collection-item 30 30", "collection-item 30 30"},
                               2},
                      StepCase{"RightAtLast",
                               {Key::ArrowRight, Key::ArrowRight, Key::ArrowRight},
                               29,
                               {"collection-item 21 30", "collection-item 30 30", "collection-item 30 30"},
                               2},
                      StepCase{"RightThenLeft",
                               {Key::ArrowRight, Key::ArrowLeft},
                               0,
                               {"collection-item 21 30", "collection-item 1 30"},
                               2},
                      StepCase{"EnterRepeats", {Key::Enter}, 0, {"collection-item 1 30"}, 2}),
    orvex::testkit::CaseName{});

TEST(Collection, AMissingSoundStillSpeaksAndTheSecretExplainsItself) {
  // Id 999 stands for an entry without a sound, and the secret follows it so that one step down
  // reaches it.
  Rig rig(collection_of({999, zumbel::SECRET_ID}));
  rig.tick();
  EXPECT_EQ(rig.spoken().back(), "collection-item 1 2");
  // With no sound started there is no current handle, although the entry was read out.
  EXPECT_FALSE(rig.top<CollectionScreen>()->current().has_value());
  rig.clear_spoken();
  rig.press(Key::ArrowDown);
  // The secret adds a second line after its position; an ordinary entry says only the position.
  EXPECT_EQ(rig.spoken(), (std::vector<std::string>{"collection-item 2 2", "shop-secret-how"}));
  EXPECT_EQ(rig.heard("b45").size(), 1u);
}

TEST(Collection, BackPlaysOutAndStopsTheSound) {
  Rig rig(collection_of({5}));
  rig.tick();
  // The handle is copied out first, because the screen is popped below and can no longer be asked
  // for it.
  const auto sound = *rig.top<CollectionScreen>()->current();
  rig.harness().app().key_down(Key::Escape, false);
  // Within this one tick the screen must pop, "out" must start and the entry's sound must end.
  rig.tick();
  EXPECT_EQ(rig.depth(), 0u);
  EXPECT_EQ(rig.heard("out").size(), 1u);
  EXPECT_TRUE(sound.finished());
}

}  // namespace
