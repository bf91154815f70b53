// Whole-game play-throughs: each test starts the real game from its entry,
// plays a short script of keys and waits, and checks what was spoken, which
// sounds started and what save.json holds afterwards.

#include "engine/core/random.h"
#include "engine/audio/commands.h"
#include "game/items.h"
#include "game/numbers.h"
#include "game/screens/ufo.h"
#include "tests/e2e/play_fixture.h"

namespace {

using namespace e2e;
using orvex::audio::BUS_MUSIC;
using orvex::audio::BUS_SFX;
using orvex::audio::BUS_VOICE;
using zumbel::ShopScreen;

// The names heard from position `from` on, in order.
std::vector<std::string> names_from(const Player& p, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < p.heard().size(); ++i) out.push_back(p.heard()[i].name);
  return out;
}

// Whether `part` occurs in `all` in this order (not necessarily adjacent).
bool in_order(const std::vector<std::string>& all, const std::vector<std::string>& part) {
  std::size_t k = 0;
  for (const auto& name : all) {
    if (k < part.size() && name == part[k]) ++k;
  }
  return k == part.size();
}

// --- Boot, two levels, a loss and the entrance again ----------------------

TEST(Play, BootTwoLevelsALossAndTheMenuEntranceAgain) {
  Player p;
  ASSERT_NO_FATAL_FAILURE(p.wait_for_preload());
  // The loading music starts with the boot screen and ends when the
  // introduction begins.
  auto* boot = p.top<zumbel::BootScreen>();
  ASSERT_NE(boot, nullptr);
  ASSERT_TRUE(boot->loading_music().has_value());
  const orvex::audio::SoundHandle loading = *boot->loading_music();
  EXPECT_EQ(loading.name(), "loadbgm");
  ASSERT_TRUE(p.until([&] { return p.heard_count("intoro") > 0; }, 5.0));
  EXPECT_TRUE(loading.finished());
  EXPECT_EQ(p.spoken(), (std::vector<std::string>{p.tr("boot-title"), p.tr("boot-skip")}));

  // Enter skips the introduction at once.
  const Heard intro = p.heard("intoro")[0];
  p.run_for(0.5);
  p.press(Key::Enter);
  ASSERT_EQ(p.top_name(), "menu");
  EXPECT_FALSE(p.playing(intro));
  ASSERT_EQ(p.heard_count("topm"), 1u);
  ASSERT_EQ(p.heard_count("menu"), 1u);
  EXPECT_EQ(p.heard("menu")[0].bus, BUS_MUSIC);
  EXPECT_EQ(p.said_count(p.tr("menu-title")), 1u);
  EXPECT_TRUE(p.said(p.tr("menu-hint")));
  ASSERT_NO_FATAL_FAILURE(p.skip_entrance());

  // A new player's collection is empty: the entry only says so.
  ASSERT_NO_FATAL_FAILURE(p.choose("collection"));
  p.run_for(0.2);
  EXPECT_EQ(p.top_name(), "menu");
  EXPECT_EQ(p.spoken().back(), p.tr("collection-empty"));

  ASSERT_NO_FATAL_FAILURE(p.open("start", "game"));
  EXPECT_TRUE(p.said(p.tr("game-start")));
  ASSERT_NO_FATAL_FAILURE(p.win_levels(2));
  const auto clear_one = p.tr("level-clear", {{"level", 1}, {"score", 5}, {"points", 6}});
  const auto clear_two = p.tr("level-clear", {{"level", 2}, {"score", 10}, {"points", 7}});

  // The first throw of level 3 is lost with the wrong hand.
  const std::size_t before_loss = p.heard().size();
  ASSERT_NO_FATAL_FAILURE(p.answer(false));
  EXPECT_TRUE(p.said(clear_one));
  EXPECT_TRUE(p.said(clear_two));
  for (int level = 1; level <= 3; ++level) {
    EXPECT_TRUE(p.said(p.tr("level-start", {{"level", level}, {"score", 5 * (level - 1)}}))) << level;
  }
  EXPECT_EQ(p.spoken().back(), p.tr("game-over", {{"level", 3}, {"score", 10}}));
  EXPECT_TRUE(p.said(p.tr("lost-wrong")));
  // Five throws a level, each with its own music.
  std::vector<std::string> music;
  for (const auto& h : p.heard()) {
    if (h.name.starts_with("bgm")) music.push_back(h.name);
  }
  EXPECT_EQ(music, (std::vector<std::string>{"bgm1", "bgm2", "bgm3", "bgm4", "bgm5", "bgm1", "bgm2", "bgm3",
                                             "bgm4", "bgm5", "bgm1"}));
  // Each level clear was saved at once.
  ASSERT_TRUE(p.stored_save().has_value());
  EXPECT_EQ(p.stored_save()->points, 7);

  // The closing sounds, then the menu's whole entrance again.
  ASSERT_NO_FATAL_FAILURE(p.await_menu());
  std::vector<std::string> closing{"looz", "final"};
  for (const auto& clip : zumbel::number_clips(10)) closing.push_back(clip);
  EXPECT_TRUE(in_order(names_from(p, before_loss), closing));
  ASSERT_EQ(p.heard_count("looz"), 1u);
  ASSERT_EQ(p.heard_count("final"), 1u);
  EXPECT_NEAR(p.heard("final")[0].start - p.heard("looz")[0].start, 3.0, 0.05);
  EXPECT_EQ(p.heard_count("topm"), 2u);
  EXPECT_EQ(p.heard_count("menu"), 2u);
  EXPECT_EQ(p.said_count(p.tr("menu-title")), 2u);
  EXPECT_TRUE(std::holds_alternative<zumbel::MenuIntro>(p.top<zumbel::MainMenuScreen>()->phase()));
  EXPECT_EQ(p.session().score, 10);
  EXPECT_EQ(p.session().saved.points, 7);
  EXPECT_EQ(p.depth(), 1u);
}

// --- Bonus sounds ---------------------------------------------------------

// Plays six levels with a seed from boot and returns the session's
// collection afterwards.
std::vector<std::uint32_t> collection_after_six_levels(std::uint64_t seed) {
  Player p(StartOptions().with_seed(seed));
  p.boot_to_menu();
  p.open("start", "game");
  p.win_levels(6);
  p.await_throw();
  return p.session().saved.collection;
}

TEST(Play, TheThirdLevelClearBringsANewBonusSoundAndTheSixthAKnownOne) {
  constexpr std::uint64_t kSeed = 11;
  // A first run with the seed finds which ids the two bonuses draw; the
  // second run starts with the second id already collected.
  const auto drawn = collection_after_six_levels(kSeed);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(drawn.size(), 2u) << "the seed must draw two different ids";
  const std::uint32_t first = drawn[0];
  const std::uint32_t second = drawn[1];

  Player p(StartOptions().with_seed(kSeed).with_save(
      save_with({{"collection", nlohmann::json::array({second})}})));
  ASSERT_NO_FATAL_FAILURE(p.boot_to_menu());
  ASSERT_NO_FATAL_FAILURE(p.open("start", "game"));
  ASSERT_NO_FATAL_FAILURE(p.win_levels(3));
  const std::string first_sound = "b" + std::to_string(first);
  ASSERT_TRUE(p.until([&] { return p.heard_count(first_sound) > 0; }, 5.0));
  ASSERT_EQ(p.heard_count(first_sound), 1u);
  EXPECT_EQ(p.heard(first_sound)[0].bus, BUS_SFX);
  EXPECT_TRUE(p.said(p.tr("bonus-new", {{"total", 2}})));
  ASSERT_TRUE(p.stored_save().has_value());
  EXPECT_EQ(p.stored_save()->collection, (std::vector<std::uint32_t>{second, first}));
  EXPECT_EQ(p.stored_save()->points, 8);
  // The level after the bonus plays one step faster.
  const auto fourth = p.await_throw();
  ASSERT_TRUE(fourth.has_value());
  EXPECT_NEAR(fourth->speed, 47100.0 / 44100.0, 1e-4);
  ASSERT_TRUE(p.until([&] { return p.now() >= fourth->hand_at + kAnswerDelay; }));
  p.press(winning_key(fourth->hand));
  ASSERT_NO_FATAL_FAILURE(p.win_throws(4));

  // Levels 5 and 6; the sixth clear draws the id the player already has.
  ASSERT_NO_FATAL_FAILURE(p.win_levels(2));
  const std::string second_sound = "b" + std::to_string(second);
  ASSERT_TRUE(p.until([&] { return p.heard_count(second_sound) > 0; }, 5.0));
  EXPECT_TRUE(p.said(p.tr("bonus-known")));
  EXPECT_TRUE(p.said(p.tr("level-clear", {{"level", 6}, {"score", 30}, {"points", 11}})));
  EXPECT_EQ(p.session().saved.collection, (std::vector<std::uint32_t>{second, first}));
  EXPECT_EQ(p.session().saved.points, 11);
  // A clear with a known bonus is saved too, with its point.
  ASSERT_TRUE(p.stored_save().has_value());
  EXPECT_EQ(p.stored_save()->points, 11);
}

// --- Shop helpers -----------------------------------------------------------

ShopScreen* shop(Player& p) { return p.top<ShopScreen>(); }

// From the main menu into the shop's list, past its greeting and points.
void enter_shop_list(Player& p) {
  ASSERT_NO_FATAL_FAILURE(p.open("shop", "shop"));
  ASSERT_TRUE(p.until([&] { return shop(p) && shop(p)->phase() == ShopScreen::Phase::Waiting; }, 10.0));
  p.press(Key::Space);
  ASSERT_EQ(shop(p)->phase(), ShopScreen::Phase::List);
}

void await_list(Player& p) {
  ASSERT_TRUE(p.until([&] { return shop(p) && shop(p)->phase() == ShopScreen::Phase::List; }, 10.0))
      << p.top_name();
  // The list ignores navigation for one frame after it opens.
  p.tick();
}

// Focuses an item and asks for it.
void ask_for(Player& p, std::size_t index) {
  ASSERT_NO_FATAL_FAILURE(p.focus([&] { return shop(p)->menu()->index; }, index));
  p.press(Key::Enter);
}

// Asks for an item, answers the question and waits for the list again.
void buy(Player& p, std::size_t index, bool yes = true) {
  ASSERT_NO_FATAL_FAILURE(ask_for(p, index));
  ASSERT_EQ(shop(p)->phase(), ShopScreen::Phase::Confirm);
  // As the question asks: Left arrow for yes, Right arrow for no, then Enter.
  p.press(yes ? Key::ArrowLeft : Key::ArrowRight);
  p.press(Key::Enter);
  if (index == zumbel::ITEM_UFO && yes) return;
  if (!yes) {
    ASSERT_TRUE(p.until([&] { return shop(p)->phase() == ShopScreen::Phase::Waiting; }, 10.0));
    p.press(Key::Space);
  }
  ASSERT_NO_FATAL_FAILURE(await_list(p));
}

// Back in the list: the farewell, which Enter cuts short, and the menu.
void leave_shop(Player& p) {
  p.press(Key::Escape);
  ASSERT_TRUE(p.until([&] { return shop(p)->phase() == ShopScreen::Phase::Farewell; }, 10.0));
  p.press(Key::Enter);
  ASSERT_EQ(p.top_name(), "menu");
}

std::string item_text(Player& p, std::size_t index) {
  return p.tr(zumbel::item_name_id(zumbel::SHOP_ITEMS[index].name));
}

// --- Items bought, used and restored ---------------------------------------

TEST(Play, ItemsBoughtInTheShopAreUsedInTheNextGameAndComeBackAfterTheLoss) {
  Player p(StartOptions().with_save(save_with({{"points", 20}})));
  ASSERT_NO_FATAL_FAILURE(p.boot_to_menu());
  ASSERT_NO_FATAL_FAILURE(enter_shop_list(p));
  ASSERT_NO_FATAL_FAILURE(buy(p, zumbel::ITEM_POINTER));
  ASSERT_NO_FATAL_FAILURE(buy(p, zumbel::ITEM_SPEED_DOWN));
  ASSERT_NO_FATAL_FAILURE(leave_shop(p));
  auto saved = p.stored_save();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->pointer, 1);
  EXPECT_EQ(saved->speed_down, 1);
  EXPECT_EQ(saved->points, 10);

  // Level 1: the pointer, with key 3, doubles every won throw.
  ASSERT_NO_FATAL_FAILURE(p.open("start", "game"));
  ASSERT_NO_FATAL_FAILURE(p.await_level_start());
  p.press(Key::Digit3);
  EXPECT_EQ(p.spoken().back(),
            p.tr("item-used", {{"item", item_text(p, zumbel::ITEM_POINTER)}, {"left", 0}}));
  ASSERT_EQ(p.heard_count("a3"), 1u);
  EXPECT_EQ(p.heard("a3")[0].bus, BUS_VOICE);
  ASSERT_NO_FATAL_FAILURE(p.win_levels(1));
  EXPECT_EQ(p.heard_count("aa3"), 5u);

  // Level 2: the speed-down, with key 1, slows the throws; the item key of
  // an item not owned does nothing.
  ASSERT_NO_FATAL_FAILURE(p.await_level_start());
  EXPECT_TRUE(p.said(p.tr("level-clear", {{"level", 1}, {"score", 10}, {"points", 11}})));
  p.clear_spoken();
  p.press(Key::Digit2);
  EXPECT_TRUE(p.spoken().empty());
  p.press(Key::Digit1);
  EXPECT_EQ(p.spoken().back(),
            p.tr("item-used", {{"item", item_text(p, zumbel::ITEM_SPEED_DOWN)}, {"left", 0}}));
  EXPECT_EQ(p.heard_count("a1"), 1u);
  EXPECT_EQ(p.session().saved.speed_down, 0);
  const auto th = p.await_throw();
  ASSERT_TRUE(th.has_value());
  EXPECT_NEAR(th->speed, (45100.0 - 3000.0) / 44100.0, 1e-4);

  // Lost in level 2: the speed-down comes back, the pointer used in the
  // cleared level does not.
  ASSERT_TRUE(p.until([&] { return p.now() >= th->hand_at + kAnswerDelay; }));
  p.press(losing_key(th->hand));
  ASSERT_NO_FATAL_FAILURE(p.await_menu());
  EXPECT_EQ(p.session().saved.speed_down, 1);
  EXPECT_EQ(p.session().saved.pointer, 0);
  EXPECT_EQ(p.session().saved.points, 11);
  saved = p.stored_save();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->speed_down, 1);
  EXPECT_EQ(saved->pointer, 0);
  EXPECT_EQ(saved->points, 11);
}

// --- The shop ---------------------------------------------------------------

TEST(Play, ShopTooDearNoYesTheSecretTwiceAndTheGift) {
  Player p(StartOptions().with_save(save_with({{"points", 215}})));
  ASSERT_NO_FATAL_FAILURE(p.boot_to_menu());
  const std::size_t at_entry = p.heard().size();
  ASSERT_NO_FATAL_FAILURE(enter_shop_list(p));
  EXPECT_TRUE(p.said(p.tr("shop-enter")));
  EXPECT_TRUE(p.said(p.tr("shop-points", {{"points", 215}})));
  std::vector<std::string> greeting{"shop", "points"};
  for (const auto& clip : zumbel::number_clips(215)) greeting.push_back(clip);
  greeting.push_back("shop1");
  EXPECT_TRUE(in_order(names_from(p, at_entry), greeting));

  // Yes: the secret, with the hint of how to use it.
  ASSERT_NO_FATAL_FAILURE(buy(p, zumbel::ITEM_SECRET));
  EXPECT_TRUE(p.said(p.tr("shop-bought", {{"name", item_text(p, zumbel::ITEM_SECRET)}, {"points", 115}})));
  EXPECT_TRUE(p.said(p.tr("shop-secret-how")));
  EXPECT_EQ(p.heard_count("by1") + p.heard_count("by2"), 1u);
  ASSERT_TRUE(p.stored_save().has_value());
  EXPECT_EQ(p.stored_save()->points, 115);
  EXPECT_EQ(p.stored_save()->collection, (std::vector<std::uint32_t>{zumbel::SECRET_ID}));

  // The secret a second time costs nothing.
  ASSERT_NO_FATAL_FAILURE(buy(p, zumbel::ITEM_SECRET));
  EXPECT_TRUE(p.said(p.tr("shop-owned")));
  EXPECT_EQ(p.heard_count("motteru"), 1u);
  EXPECT_EQ(p.session().saved.points, 115);
  EXPECT_EQ(p.session().purchase_counter, 1u);

  ASSERT_NO_FATAL_FAILURE(buy(p, zumbel::ITEM_MEGA_SPEED));
  EXPECT_EQ(p.session().saved.points, 95);

  // Too dear: the list stays and nothing is paid.
  ASSERT_NO_FATAL_FAILURE(ask_for(p, zumbel::ITEM_SECRET));
  EXPECT_EQ(p.spoken().back(), p.tr("shop-too-dear", {{"points", 95}}));
  EXPECT_EQ(p.heard_count("no"), 1u);
  EXPECT_EQ(shop(p)->phase(), ShopScreen::Phase::List);

  // No: "out", and the points are read out again.
  p.clear_spoken();
  ASSERT_NO_FATAL_FAILURE(buy(p, zumbel::ITEM_GCP, false));
  EXPECT_EQ(p.heard_count("out"), 1u);
  EXPECT_TRUE(p.said(p.tr("shop-no")));
  EXPECT_TRUE(p.said(p.tr("shop-points", {{"points", 95}})));
  EXPECT_EQ(p.session().saved.gcp, 0);
  EXPECT_EQ(p.session().saved.points, 95);

  // Escape while asked: no, and straight back to the list.
  ASSERT_NO_FATAL_FAILURE(ask_for(p, zumbel::ITEM_GCP));
  p.press(Key::Escape);
  EXPECT_EQ(shop(p)->phase(), ShopScreen::Phase::List);
  EXPECT_EQ(p.session().saved.gcp, 0);
  EXPECT_EQ(p.session().saved.points, 95);

  // The third purchase earns the gift on the way out.
  ASSERT_NO_FATAL_FAILURE(buy(p, zumbel::ITEM_POINTER));
  p.press(Key::Escape);
  EXPECT_EQ(p.spoken().back(), p.tr("shop-thanks"));
  EXPECT_EQ(p.heard_count("sasiage"), 1u);
  const double thanked = p.now();
  ASSERT_TRUE(p.until([&] { return shop(p)->phase() == ShopScreen::Phase::Farewell; }, 10.0));
  EXPECT_GE(p.now() - thanked, zumbel::GIFT_PAUSE - 0.05);
  EXPECT_EQ(p.spoken().back(), p.tr("shop-leave"));
  ASSERT_TRUE(p.until([&] { return p.top_name() == "menu"; }, 2.0));
  EXPECT_EQ(p.heard_count("shopout"), 1u);

  const auto saved = p.stored_save();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->points, 90);
  EXPECT_EQ(saved->mega_speed, 1);
  EXPECT_EQ(saved->pointer, 1);
  EXPECT_EQ(saved->gcp, 0);
  // The gift is one more bonus sound, never one already held.
  ASSERT_EQ(saved->collection.size(), 2u);
  EXPECT_EQ(saved->collection[0], zumbel::SECRET_ID);
  EXPECT_NE(saved->collection[1], zumbel::SECRET_ID);
  EXPECT_GE(saved->collection[1], 1u);
  EXPECT_LE(saved->collection[1], zumbel::MAX_COLLECTION_ID);
  EXPECT_EQ(p.session().purchase_counter, 0u);
}

TEST(Play, BuyingDownToNoPointsThenTheShopHasNothingToSell) {
  Player p(StartOptions().with_save(save_with({{"points", 5}})));
  ASSERT_NO_FATAL_FAILURE(p.boot_to_menu());
  ASSERT_NO_FATAL_FAILURE(enter_shop_list(p));
  // An item priced exactly the points left can be bought.
  ASSERT_NO_FATAL_FAILURE(buy(p, zumbel::ITEM_POINTER));
  EXPECT_TRUE(p.said(p.tr("shop-bought", {{"name", item_text(p, zumbel::ITEM_POINTER)}, {"points", 0}})));
  ASSERT_NO_FATAL_FAILURE(leave_shop(p));
  EXPECT_FALSE(p.said(p.tr("shop-thanks")));
  ASSERT_TRUE(p.stored_save().has_value());
  EXPECT_EQ(p.stored_save()->points, 0);

  // With no points there is no list: "zero", a long pause, goodbye.
  p.run_for(0.2);
  p.clear_spoken();
  ASSERT_NO_FATAL_FAILURE(p.open("shop", "shop"));
  ASSERT_TRUE(p.until([&] { return p.heard_count("zero") > 0; }, 5.0));
  EXPECT_EQ(shop(p)->phase(), ShopScreen::Phase::NoPoints);
  EXPECT_EQ(p.spoken().back(), p.tr("shop-no-points"));
  const double from = p.now();
  ASSERT_TRUE(p.until([&] { return p.top_name() == "menu"; }, 10.0));
  EXPECT_GE(p.now() - from, zumbel::NO_POINTS_PAUSE);
  EXPECT_TRUE(p.said(p.tr("shop-leave")));
  EXPECT_FALSE(p.said(p.tr("shop-title")));
  ASSERT_TRUE(p.stored_save().has_value());
  EXPECT_EQ(p.stored_save()->points, 0);
}

// --- The UFO stage ------------------------------------------------------------

// A seed whose first draw from 0 to 99 falls in [low, high].
std::uint64_t seed_for_draw(std::int64_t low, std::int64_t high) {
  for (std::uint64_t seed = 1;; ++seed) {
    orvex::random::seed(seed);
    const std::int64_t n = orvex::random::uniform_int(0, 99);
    if (n >= low && n <= high) return seed;
  }
}

struct UfoRow {
  const char* label;
  std::int64_t low, high;  // the draws that give the row
  std::size_t added;
  const char* message;
  std::vector<std::string> clips;
};

TEST(Play, UfoStageSteersDropsAndGivesEveryResult) {
  const std::vector<UfoRow> rows = {
      {"two", 0, 4, 2, "ufo-two", {"ufook2", "ug5"}},
      {"one", 5, 69, 1, "ufo-one", {"ufook", "ug3"}},
      {"none", 70, 99, 0, "ufo-none", {"ufobad", "ug4"}},
  };
  Player p(StartOptions().with_save(save_with({{"points", 21}})));
  ASSERT_NO_FATAL_FAILURE(p.boot_to_menu());
  ASSERT_NO_FATAL_FAILURE(enter_shop_list(p));
  std::size_t collected = 0;
  std::int32_t points = 21;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const UfoRow& row = rows[r];
    SCOPED_TRACE(row.label);
    const std::size_t at_start = p.heard().size();
    ASSERT_NO_FATAL_FAILURE(buy(p, zumbel::ITEM_UFO));
    ASSERT_EQ(p.top_name(), "ufo");
    auto* ufo = p.top<zumbel::UfoScreen>();
    EXPECT_EQ(p.spoken().back(), p.tr("ufo-welcome"));
    ASSERT_TRUE(p.until([&] { return ufo->phase() == zumbel::UfoScreen::Phase::Choose; }, 5.0));
    EXPECT_TRUE(in_order(names_from(p, at_start), {"ufobgm", "ug1", "ug8"}));
    const Heard music = p.heard("ufobgm").back();
    EXPECT_EQ(music.bus, BUS_MUSIC);
    EXPECT_NEAR(p.volume_target(music).value_or(-1.0f), 0.3162f, 1e-3);
    // The first time the explanation is asked for; then Enter starts.
    if (r == 0) {
      p.press(Key::Space);
      EXPECT_EQ(p.spoken().back(), p.tr("ufo-explain"));
      EXPECT_EQ(p.heard_count("ug2"), 1u);
    } else {
      p.press(Key::Enter);
      EXPECT_EQ(p.spoken().back(), p.tr("ufo-begin"));
    }
    ASSERT_TRUE(p.until([&] { return ufo->phase() == zumbel::UfoScreen::Phase::Flying; }, 5.0));
    EXPECT_EQ(p.spoken().back(), p.tr("ufo-go"));
    EXPECT_TRUE(in_order(names_from(p, at_start), {"coin", "ug6", "ug7"}));

    float drop_pan = 0.0f;
    if (r == 0) {
      // Right to the edge, where it stays; released it falls silent; left
      // again starts it where it is.
      p.hold(Key::ArrowRight);
      p.run_for(1.6);
      EXPECT_FLOAT_EQ(ufo->position(), zumbel::UFO_LIMIT);
      const Heard flying = p.heard("ufo1").back();
      EXPECT_NEAR(p.pan_target(flying).value_or(-1.0f), zumbel::ufo_pan(zumbel::UFO_LIMIT), 1e-3);
      EXPECT_GT(p.pan_target(flying).value_or(-1.0f), 0.9f);
      p.release(Key::ArrowRight);
      p.run_for(0.1);
      EXPECT_FALSE(p.playing(flying));
      p.hold(Key::ArrowLeft);
      p.run_for(0.5);
      p.release(Key::ArrowLeft);
      EXPECT_EQ(p.heard_count("ufo1"), 2u);
      drop_pan = zumbel::ufo_pan(ufo->position());
      EXPECT_LT(ufo->position(), zumbel::UFO_LIMIT);
      EXPECT_GT(drop_pan, 0.5f);
    }
    // The draw is forced through the seed just before the drop.
    orvex::random::seed(seed_for_draw(row.low, row.high));
    p.press(Key::Space);
    const Heard dropped = p.heard("ufo2").back();
    EXPECT_NEAR(dropped.pan, drop_pan, 1e-3);
    ASSERT_TRUE(p.until([&] { return ufo->phase() == zumbel::UfoScreen::Phase::Result; }, 5.0));
    EXPECT_EQ(p.spoken().back(), p.tr(row.message));
    collected += row.added;
    points -= zumbel::UFO_PRICE;
    EXPECT_EQ(p.session().saved.collection.size(), collected);
    EXPECT_EQ(p.session().saved.points, points);
    ASSERT_TRUE(p.until([&] { return p.top_name() == "shop"; }, 5.0));
    EXPECT_TRUE(in_order(names_from(p, at_start), row.clips));
    EXPECT_FALSE(p.playing(music));
    ASSERT_NO_FATAL_FAILURE(await_list(p));
  }
  // The stage is not a purchase: no gift; leaving saves what it gave.
  ASSERT_NO_FATAL_FAILURE(leave_shop(p));
  EXPECT_FALSE(p.said(p.tr("shop-thanks")));
  const auto saved = p.stored_save();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->points, 0);
  EXPECT_EQ(saved->collection.size(), 3u);
}

}  // namespace
