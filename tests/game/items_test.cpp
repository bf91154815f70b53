/*
 * Checks what the digit-key items do to a round, how bonus sounds are drawn and how the items
 * screen reads out the stock. The key tests use PhaseRig, whose small screen calls use_item_keys
 * every frame; they press keys, then compare the session's save, the spoken lines, the voice-bus
 * clips and the screen's RoundItemState. The speed, stretching and drawing functions are also
 * called directly. All rigs share one folder of clips and messages, and the messages echo their
 * ids and arguments, so an expected line shows exactly which count was passed.
 */
#include "game/items.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/audio/mixer/engine.h"
#include "engine/audio/mixer/voice.h"
#include "game/save/save.h"
#include "game/screens/items.h"
#include "game/screens/round.h"
#include "tests/game/game_support.h"
#include "tests/game/screen_fixture.h"
#include "tests/support/harness.h"

namespace {

using orvex::input::Key;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using zumbel::RoundItemState;
using zumbel::save::Save;

// Clip names with their lengths in seconds. Most are very short so that a whole row can be read
// quickly; start2 lasts 4 s, longer than the 2 s phase, so its voice is still playing when a test
// looks at its speed.
const std::map<std::string, double>& clips() {
  static const std::map<std::string, double> table = [] {
    std::map<std::string, double> t = {{"points", 0.2}, {"ko", 0.1}, {"nasi", 0.1},
                                       {"start2", 4.0}, {"a1", 0.1}, {"a2", 0.1},
                                       {"a3", 0.1},     {"a4", 0.1}, {"a5", 0.1}};
    for (int i = 1; i <= 6; ++i) t["ii" + std::to_string(i)] = 0.2;
    for (const char* n : game_support::kNumberClips) t[n] = 0.1;
    return t;
  }();
  return table;
}

const std::string kMessages = std::string(R"(items-points = items-points {$count}
items-line = items-line {$name} {$count}
item-sounds = sounds
)") + std::string(game_support::kItemMessages);

const screen_test::ClipFolder& assets() {
  // Built on the first call, which comes from a running test, so kMessages has already been
  // initialised by then.
  static const screen_test::ClipFolder folder(clips(), kMessages);
  return folder;
}

using MakeScreen = std::function<orvex::screens::ScreenPtr()>;

class Rig : public screen_test::ClipRig {
 public:
  Rig(const Save& save, MakeScreen make) : ClipRig(assets(), std::move(make), save) {}

  // The clips heard on the voice bus.
  std::vector<std::string> voice_heard() const {
    // Keeps the order in which the clips were heard and leaves out the other buses, such as the
    // music bus that carries start2.
    std::vector<std::string> out;
    for (const auto& h : heard()) {
      if (h.bus == orvex::audio::BUS_VOICE) out.push_back(h.name);
    }
    return out;
  }
};

// Stands in for the round's items phase: every frame it spends the items of
// the digit keys pressed, as the round does.
class ItemsPhase final : public orvex::screens::Screen {
 public:
  explicit ItemsPhase(RoundItemState state) : state(std::move(state)) {}
  std::string name() const override { return "items-phase"; }
  void on_enter(orvex::screens::Context& ctx) override {
    orvex::audio::PlayOptions options;
    options.bus = orvex::audio::Bus::Music;
    state.start2 = ctx.audio.play("start2", options);
    // The phase lasts 2 s from entry unless a speed item moves its end.
    state.items_end = ctx.audio.now() + 2.0;
  }
  orvex::screens::Transition update(orvex::screens::Context& ctx) override {
    // Read before use_item_keys, which may move items_end; the old value would be lost afterwards.
    const double end = state.items_end;
    const double t = ctx.audio.now();
    const auto spent = zumbel::use_item_keys(ctx, state, t);
    // Only a frame that spent something overwrites the pair, so later idle frames leave it alone
    // for the test to read.
    if (!spent.empty()) {
      end_before = end;
      now = t;
    }
    used.insert(used.end(), spent.begin(), spent.end());
    return orvex::screens::stay();
  }

  RoundItemState state;
  // Positions of the spent items in order of use, counted from 0: Digit1 gives 0 and Digit5 gives
  // 4.
  std::vector<std::size_t> used;
  // The phase's end just before the latest use and the time of that use. Their difference is the
  // time that was left to stretch.
  double end_before = 0.0;
  double now = 0.0;
};

Save stock(std::int32_t speed_down, std::int32_t gcp, std::int32_t pointer, std::int32_t mega_pointer,
           std::int32_t mega_speed, std::int32_t points = 5, std::vector<std::uint32_t> collection = {}) {
  // Save is filled by position, so these arguments have to follow the order of its fields.
  return Save{speed_down, gcp, pointer, mega_pointer, mega_speed, points, std::move(collection)};
}

struct PhaseRig {
  explicit PhaseRig(const Save& save, std::int32_t speed = zumbel::NORMAL_SPEED)
      : rig(save, [this, speed] {
          RoundItemState state;
          // Both speeds start out equal, so a test can see whether an item changes the two
          // together.
          state.speed = state.throw_speed = speed;
          auto screen = std::make_unique<ItemsPhase>(state);
          // The screen is handed over to the rig, and this plain pointer only observes it; it is
          // valid while that screen exists.
          phase = screen.get();
          return screen;
        }) {
    rig.clear();
  }
  // Has to stay declared before rig. Members are initialised in order of declaration, so if it
  // came later, its nullptr would overwrite a pointer that the factory had set while rig was being
  // built.
  ItemsPhase* phase = nullptr;
  Rig rig;
};

TEST(ItemSpeeds, SpeedItemsNeverGoBelowTheFloor) {
  struct Case {
    std::int32_t speed, after_speed_down, after_mega_speed;
  };
  // The floor is 100. Taking 3000 from 3100 just reaches it and from 201 would pass below it, so
  // the result is 100. Halving drops the remainder: 203 gives 101, and 201 gives 100.
  for (const Case& c : std::vector<Case>{{44100, 41100, 22050},
                                         {3100, 100, 1550},
                                         {3101, 101, 1550},
                                         {201, 100, 100},
                                         {203, 100, 101},
                                         {100, 100, 100},
                                         {45101, 42101, 22550}}) {
    SCOPED_TRACE(c.speed);
    EXPECT_EQ(zumbel::speed_after_speed_down(c.speed), c.after_speed_down);
    EXPECT_EQ(zumbel::speed_after_mega_speed(c.speed), c.after_mega_speed);
  }
}

TEST(ItemKeys, EachKeySpendsItsItemAndAppliesItsEffect) {
  struct Case {
    Key key;
    // A pointer to the Save field, so the same loop can stock, spend and check a different item in
    // each case.
    std::int32_t Save::*count;
    const char* sound;
    const char* spoken;
    std::function<void(const RoundItemState&)> check;
  };
  const std::vector<Case> cases = {
      {Key::Digit1, &Save::speed_down, "a1", "item-used speed-down 1",
       [](const RoundItemState& s) {
         EXPECT_EQ(s.speed, 41100);
         EXPECT_EQ(s.throw_speed, 41100);
       }},
      {Key::Digit2, &Save::gcp, "a2", "item-used gcp 1",
       [](const RoundItemState& s) {
         EXPECT_TRUE(s.gcp_on);
         EXPECT_EQ(s.speed, zumbel::NORMAL_SPEED);
       }},
      {Key::Digit3, &Save::pointer, "a3", "item-used pointer 1",
       [](const RoundItemState& s) { EXPECT_TRUE(s.pointer_on); }},
      {Key::Digit4, &Save::mega_pointer, "a4", "item-used mega-pointer 1",
       [](const RoundItemState& s) { EXPECT_EQ(s.mega_pointer_levels, 3u); }},
      {Key::Digit5, &Save::mega_speed, "a5", "item-used mega-speed 1",
       [](const RoundItemState& s) {
         EXPECT_EQ(s.speed, 22050);
         EXPECT_EQ(s.throw_speed, 22050);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sound);
    Save save;
    // With two in stock, one use must leave one, and the spoken line must name the number left,
    // not the number held before.
    save.*c.count = 2;
    PhaseRig p(save);
    p.rig.press(c.key);
    EXPECT_EQ(p.rig.session().saved.*c.count, 1);
    EXPECT_THAT(p.rig.spoken(), ElementsAre(c.spoken));
    EXPECT_THAT(p.rig.voice_heard(), ElementsAre(c.sound));
    c.check(p.phase->state);
    // Items are saved only by the next store_save.
    EXPECT_EQ(zumbel::save::read_save(p.rig.ctx().storage).*c.count, 0);
  }
}

TEST(ItemKeys, NothingInStockDoesNothingAndSaysNothing) {
  // A negative count is treated like an empty stock: the key does nothing, and the -2 isn't
  // changed or corrected.
  PhaseRig p(stock(0, 0, -2, 0, 0));
  p.rig.press(Key::Digit1);
  p.rig.press(Key::Digit3);
  EXPECT_THAT(p.rig.spoken(), IsEmpty());
  EXPECT_THAT(p.rig.voice_heard(), IsEmpty());
  EXPECT_THAT(p.phase->used, IsEmpty());
  EXPECT_EQ(p.rig.session().saved.pointer, -2);
  EXPECT_EQ(p.phase->state.speed, zumbel::NORMAL_SPEED);
  EXPECT_FALSE(p.phase->state.pointer_on);
}

TEST(ItemKeys, AGcpUsedTwiceSpendsTwo) {
  PhaseRig p(stock(0, 2, 0, 0, 0));
  p.rig.press(Key::Digit2);
  p.rig.press(Key::Digit2);
  // The second press spends an item although the effect is already on; the third finds none left
  // and stays silent.
  p.rig.press(Key::Digit2);
  EXPECT_EQ(p.rig.session().saved.gcp, 0);
  EXPECT_TRUE(p.phase->state.gcp_on);
  EXPECT_THAT(p.rig.spoken(), ElementsAre("item-used gcp 1", "item-used gcp 0"));
}

TEST(ItemKeys, KeysOfOneFrameAreUsedInKeyOrder) {
  PhaseRig p(stock(1, 0, 1, 0, 1));
  p.rig.press_together({Key::Digit5, Key::Digit3, Key::Digit1});
  EXPECT_THAT(p.phase->used, ElementsAre(0u, 2u, 4u));
  EXPECT_THAT(p.rig.spoken(),
              ElementsAre("item-used speed-down 0", "item-used pointer 0", "item-used mega-speed 0"));
  // The order matters for the result: (44100 - 3000) / 2 is 20550, whereas halving first would
  // give 22050 - 3000, which is 19050.
  EXPECT_EQ(p.phase->state.speed, (zumbel::NORMAL_SPEED - 3000) / 2);
}

TEST(ItemKeys, ASpeedItemStretchesTheRestOfThePhase) {
  PhaseRig p(stock(0, 0, 0, 0, 1));
  p.rig.run_for(0.5);
  p.rig.press(Key::Digit5);
  ItemsPhase& phase = *p.phase;
  // At half speed the time left doubles.
  const double left_before = phase.end_before - phase.now;
  // Makes sure that a good part of the phase was left, about 1.5 s of the 2 s, so the doubling
  // below is a real change.
  EXPECT_GT(left_before, 1.0);
  EXPECT_NEAR(phase.state.items_end - phase.now, 2.0 * left_before, 1e-9);
  // The opening sound now plays at the new rate.
  float speed = 0.0f;
  p.rig.ctx().audio.inspect_engine([&](const orvex::audio::AudioEngine& engine) {
    if (const auto* v = engine.find_voice(phase.state.start2->id())) speed = v->speed;
  });
  EXPECT_FLOAT_EQ(speed, 0.5f);

  // After the phase's end nothing is left to stretch.
  EXPECT_DOUBLE_EQ(zumbel::stretched_end(10.0, 9.0, 44100, 22050), 10.0);
  // The time comes first and the end second. One second is left here, and it grows to 44100 /
  // 41100, about 1.073 s.
  EXPECT_DOUBLE_EQ(zumbel::stretched_end(10.0, 11.0, 44100, 41100), 10.0 + 44100.0 / 41100.0);
}

TEST(BonusDraw, DrawsOnlyIdsNotHeld) {
  std::vector<std::uint32_t> collection;
  for (std::uint32_t id = 1; id <= zumbel::MAX_COLLECTION_ID; ++id) {
    // Holds back the multiples of 100, so that exactly nine ids are free and the draw has to find
    // them among all the others.
    if (id % 100 != 0) collection.push_back(id);
  }
  std::set<std::uint32_t> got;
  for (int i = 0; i < 9; ++i) {
    const auto id = zumbel::add_bonus_sound(collection);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id % 100, 0u);
    got.insert(*id);
    EXPECT_EQ(collection.back(), *id);
  }
  // Nine different ids in nine draws: each drawn id joins the collection at once and can't come up
  // again.
  EXPECT_EQ(got.size(), 9u);
  // With every id held there is nothing to draw, and the collection must not grow.
  EXPECT_EQ(zumbel::add_bonus_sound(collection), std::nullopt);
  EXPECT_EQ(collection.size(), zumbel::MAX_COLLECTION_ID);
}

TEST(ItemsScreen, ReadsEveryRowWithItsCount) {
  Rig rig(stock(2, 0, 1, 0, 13, 12, {4, 9, 30}), [] { return std::make_unique<zumbel::ItemsScreen>(); });
  auto* screen = dynamic_cast<zumbel::ItemsScreen*>(rig.top_screen());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->name(), "items");
  const auto& menu = screen->menu();
  ASSERT_EQ(menu.items.size(), 7u);
  const std::vector<std::string> labels = {
      "items-points 12",           "items-line speed-down 2",  "items-line gcp 0",   "items-line pointer 1",
      "items-line mega-pointer 0", "items-line mega-speed 13", "items-line sounds 3"};
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(menu.items[i].label, labels[i]);
  EXPECT_EQ(rig.spoken().at(0), "items-title");
  EXPECT_THAT(rig.spoken().at(1), testing::StartsWith("items-points 12"));

  // Each row: its clip, then the count with "ko" (not for points), or "nasi".
  const std::vector<std::vector<std::string>> row_clips = {
      {"points", "10", "2"}, {"ii1", "2", "ko"},       {"ii2", "nasi"},   {"ii3", "1", "ko"},
      {"ii4", "nasi"},       {"ii5", "10", "3", "ko"}, {"ii6", "3", "ko"}};
  for (std::size_t row = 0; row < row_clips.size(); ++row) {
    SCOPED_TRACE(row);
    // Row 0 is read out when the screen opens, so the first round of the loop listens without
    // pressing a key.
    if (row > 0) {
      rig.clear();
      rig.press(Key::ArrowDown);
    }
    rig.run_for(1.5);
    // Counts are put together from number clips: 13 is "10" then "3". The run of 1.5 s is long
    // enough for the longest row to finish.
    EXPECT_EQ(rig.voice_heard(), row_clips[row]);
    if (row > 0) {
      EXPECT_THAT(rig.spoken().at(0), testing::StartsWith(labels[row]));
    }
  }

  rig.press(Key::Escape);
  EXPECT_EQ(rig.top_screen()->name(), "holder");
}

TEST(ItemsScreen, MovingOnCutsTheRowBeingRead) {
  // A count of 1234 needs the clip "1000", which no other row uses here, so hearing it would mean
  // that the first row was read on.
  Rig rig(stock(0, 0, 0, 0, 0, 1234), [] { return std::make_unique<zumbel::ItemsScreen>(); });
  ASSERT_NE(dynamic_cast<zumbel::ItemsScreen*>(rig.top_screen()), nullptr);
  rig.tick();  // the frame in which the menu ignores keys after opening
  rig.press(Key::ArrowDown);
  rig.run_for(1.0);
  // The points clip was cut before the number began; row 1 was read instead.
  EXPECT_THAT(rig.heard_names(), Not(Contains("1000")));
  EXPECT_THAT(rig.heard_names(), Contains("ii1"));
  EXPECT_THAT(rig.heard_names(), Contains("nasi"));
}

}  // namespace
