/*
 * Plays through the shop screen frame by frame, from the greeting to the farewell, and checks what
 * is spoken, which clips start and what happens to the session and to save.json. A Shop opens the
 * screen over a holder, on one shared folder of clips whose messages repeat their arguments. Its
 * helpers build on each other: open_list() brings the screen to the item list, ask() activates an
 * item there and answer() goes on through the confirmation. They expect the phase that the step
 * before them leads to, so their order matters.
 */
#include "game/screens/shop.h"

#include <algorithm>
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

#include "engine/core/random.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/mixer/voice.h"
#include "game/items.h"
#include "game/save/save.h"
#include "game/screens/ufo.h"
#include "tests/game/game_support.h"
#include "tests/game/screen_fixture.h"
#include "tests/support/harness.h"

namespace {

using orvex::input::Key;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;
using zumbel::ShopScreen;
using Phase = zumbel::ShopScreen::Phase;
using screen_test::ClipRigOptions;

// One frame, the same step as ClipRig::tick takes. Pauses are checked to within two of them,
// because a test sees a phase change between frames and not at its exact time.
constexpr double kDt = 1.0 / 60.0;

// Clip lengths of the test assets, in seconds.
const std::map<std::string, double>& clips() {
  static const std::map<std::string, double> table = [] {
    std::map<std::string, double> t = {
        {"shop", 0.3},    {"points", 0.2}, {"shop1", 3.0},   {"shop2", 2.0}, {"shop3", 2.0},
        {"shop4", 2.0},   {"no", 0.3},     {"in", 0.05},     {"msel", 0.05}, {"out", 0.05},
        {"by1", 0.3},     {"by2", 0.3},    {"motteru", 0.2}, {"zero", 0.2},  {"sasiage", 0.2},
        {"shopout", 0.4}, {"ufobgm", 2.0}, {"ug1", 0.2},     {"ug8", 1.0},   {"coin", 0.1},
        {"ug6", 0.2},     {"ug7", 0.2},    {"ufo1", 0.5},    {"ufo2", 0.3},  {"ufook", 0.2},
        {"ufook2", 0.2},  {"ufobad", 0.2}, {"ug3", 0.2},     {"ug4", 0.2},   {"ug5", 0.2},
    };
    // The item clips come from SHOP_ITEMS itself, so an item added there gets its clip here
    // without a second list to keep in step.
    for (const auto& item : zumbel::SHOP_ITEMS) t[std::string(item.clip)] = 0.2;
    for (const char* n : game_support::kNumberClips) t[n] = 0.1;
    return t;
  }();
  return table;
}

// Messages that repeat their arguments, so that tests see both.
const std::string kMessages = std::string(R"(shop-points = shop-points {$points}
shop-item = {$name} {$price} {$about}
shop-confirm = shop-confirm {$name} {$price}
shop-too-dear = shop-too-dear {$points}
shop-bought = shop-bought {$name} {$points}
item-bonus = bonus
item-ufo = ufo
item-secret = secret
)") + std::string(game_support::kItemMessages);

const screen_test::ClipFolder& assets() {
  // Built on the first call from a test, when kMessages has been initialised, and then shared, so
  // the clips are written once per run.
  static const screen_test::ClipFolder folder(clips(), kMessages);
  return folder;
}

ClipRigOptions shop_options(std::uint64_t seed, bool enter_held) {
  ClipRigOptions options;
  options.seed = seed;
  if (enter_held) options.held = {Key::Enter};
  return options;
}

class Shop : public screen_test::ClipRig {
 public:
  // The base constructor already runs the frame in which the holder opens the screen, so a test
  // can look at the greeting straight away. The seed decides random draws such as the thank-you
  // clip.
  explicit Shop(zumbel::save::Save save, std::uint64_t seed = 3, bool enter_held = false)
      : ClipRig(
            assets(), [] { return std::make_unique<ShopScreen>(); }, std::move(save),
            shop_options(seed, enter_held)) {}

  // Null while another screen is on top, such as the holder or the ufo. until_phase tests for
  // that, so it can wait across a change of screen.
  ShopScreen* shop() { return dynamic_cast<ShopScreen*>(top_screen()); }

  bool until_phase(Phase phase) {
    return until([&] { return shop() && shop()->phase() == phase; });
  }

  // From the greeting to the item list: Enter skips the greeting, any key
  // after the points opens the list.
  void open_list() {
    // Needs at least one point: with none the shop goes from the greeting to NoPoints and does not
    // reach Waiting. A failed ASSERT leaves just this helper, and the test goes on.
    ASSERT_TRUE(until_phase(Phase::Greeting));
    press(Key::Enter);
    ASSERT_TRUE(until_phase(Phase::Waiting));
    press(Key::Space);
    ASSERT_EQ(shop()->phase(), Phase::List);
  }
  // Moves the focus to the item and activates it.
  void ask(std::size_t index) {
    // Waiting here lets a test ask again right after a purchase or a refusal, while the shop is
    // still on its way back to the list.
    ASSERT_TRUE(until_phase(Phase::List));
    tick();  // the list ignores keys in the frame after it opens
    // The cap of 20 presses ends the search when the index is not reached, and the check below
    // then reports it.
    for (int guard = 0; shop()->menu()->index != index && guard < 20; ++guard) press(Key::ArrowDown);
    ASSERT_EQ(shop()->menu()->index, index);
    press(Key::Enter);
  }
  // Asks for the item, answers the confirmation as it asks (Left for yes,
  // Right for no) and presses Enter on the choice.
  void answer(std::size_t index, bool yes) {
    // The points must cover the price; otherwise ask() ends in the list and the check for Confirm
    // stops this helper.
    ask(index);
    ASSERT_EQ(shop()->phase(), Phase::Confirm);
    press(yes ? Key::ArrowLeft : Key::ArrowRight);
    ASSERT_EQ(shop()->phase(), Phase::Choice);
    ASSERT_EQ(shop()->yes_selected(), yes);
    press(Key::Enter);
  }

  nlohmann::json stored() {
    std::ifstream in(harness().data_dir() / "save.json");
    // Null stands for no save file as well as for a file without a "save" entry, so is_null()
    // tells a caller that no progress could be read.
    if (!in) return nullptr;
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    return doc.is_object() && doc.contains("save") ? doc["save"] : nlohmann::json();
  }
};

zumbel::save::Save with_points(std::int32_t points) {
  zumbel::save::Save save;
  save.points = points;
  return save;
}

TEST(Shop, GreetsAnnouncesThePointsAndListsTheItems) {
  Shop s(with_points(12));
  EXPECT_EQ(s.shop()->phase(), Phase::Greeting);
  EXPECT_THAT(s.spoken(), ElementsAre("shop-enter"));
  // Without a key the greeting plays to its end, then the points are read.
  ASSERT_TRUE(s.until_phase(Phase::Points));
  EXPECT_THAT(s.spoken(), ElementsAre("shop-enter", "shop-points 12", "shop-hint"));
  ASSERT_TRUE(s.until_phase(Phase::Waiting));
  EXPECT_THAT(s.heard_names(), ElementsAre("shop", "points", "10", "2", "shop1"));
  // Keys that read_presses does not report leave the shop waiting.
  s.press(Key::KeyA);
  EXPECT_EQ(s.shop()->phase(), Phase::Waiting);

  s.clear();
  s.press(Key::ArrowDown);
  ASSERT_EQ(s.shop()->phase(), Phase::List);
  const auto& menu = *s.shop()->menu();
  ASSERT_EQ(menu.items.size(), zumbel::SHOP_ITEMS.size());
  EXPECT_EQ(menu.items[3].id, "mega-pointer");
  EXPECT_EQ(menu.items[3].label, "mega-pointer 15 item-mega-pointer-about");
  EXPECT_EQ(menu.items[7].label, "secret 100 item-secret-about");
  EXPECT_EQ(s.spoken().front(), "shop-title");
  // The key that opened the list did not also move the focus: the first item's "i1" is heard, not
  // "i2".
  EXPECT_THAT(s.heard_names(), ElementsAre("i1", "msel"));

  // Moving the focus replaces the shop voice with the item's clip.
  const auto first = *s.shop()->shop_voice();
  s.clear();
  s.press(Key::ArrowDown);
  s.press(Key::ArrowDown);
  EXPECT_THAT(s.heard_names(), ElementsAre("i2", "i3"));
  EXPECT_TRUE(first.finished());
}

TEST(Shop, EnterSkipsTheGreetingButNotTheEnterThatOpenedTheShop) {
  Shop s(with_points(3), 3, /*enter_held=*/true);
  // The greeting clip lasts 0.3 s, so after 0.1 s and the release it is still playing. Had the
  // held Enter or its release counted, the phase would already be Points.
  s.run_for(0.1);
  EXPECT_EQ(s.shop()->phase(), Phase::Greeting);
  s.up(Key::Enter);
  s.tick();
  EXPECT_EQ(s.shop()->phase(), Phase::Greeting);
  s.press(Key::Enter);
  EXPECT_EQ(s.shop()->phase(), Phase::Points);
  EXPECT_THAT(s.spoken(), ElementsAre("shop-enter", "shop-points 3", "shop-hint"));
}

TEST(Shop, WithNoPointsSaysSoWaitsAndLeavesWithoutAList) {
  Shop s(with_points(0));
  ASSERT_TRUE(s.until_phase(Phase::NoPoints));
  const double start = s.now();
  EXPECT_THAT(s.spoken(), ElementsAre("shop-enter", "shop-no-points"));
  ASSERT_TRUE(s.until_phase(Phase::Farewell));
  // start is taken as soon as NoPoints is seen, so this measures the whole pause. No key is
  // pressed in this test: the shop also leaves by itself.
  EXPECT_NEAR(s.now() - start, zumbel::NO_POINTS_PAUSE, 2 * kDt);
  EXPECT_THAT(s.heard_names(), Contains("zero"));
  EXPECT_FALSE(s.shop()->menu().has_value());
  EXPECT_EQ(s.spoken().back(), "shop-leave");
  ASSERT_TRUE(s.until([&] { return s.top_name() == "holder"; }));
  EXPECT_THAT(s.heard_names(), Contains("shopout"));
}

TEST(Shop, AnItemDearerThanThePointsIsRefused) {
  // One point short of the price of 15. Together with the test of exact prices this fixes the
  // boundary: an equal amount is enough, one less is not.
  Shop s(with_points(14));
  s.open_list();
  s.clear();
  s.ask(zumbel::ITEM_MEGA_POINTER);
  EXPECT_EQ(s.shop()->phase(), Phase::List);
  EXPECT_EQ(s.spoken().back(), "shop-too-dear 14");
  EXPECT_EQ(s.heard_names().back(), "no");
  EXPECT_EQ(s.session().saved.points, 14);
  EXPECT_EQ(s.session().saved.mega_pointer, 0);
}

TEST(Shop, ConfirmationByEar) {
  Shop s(with_points(10));
  s.open_list();
  s.ask(zumbel::ITEM_GCP);
  ASSERT_EQ(s.shop()->phase(), Phase::Confirm);
  EXPECT_EQ(s.spoken().back(), "shop-confirm gcp 10");
  EXPECT_THAT(s.heard_names(), testing::IsSupersetOf({"in", "shop2"}));
  s.clear();
  s.press(Key::Space);
  EXPECT_TRUE(s.shop()->yes_selected());
  EXPECT_THAT(s.heard_names(), ElementsAre("msel", "shop3"));
  EXPECT_THAT(s.spoken(), ElementsAre("shop-yes"));
  s.clear();
  // Left while yes is selected and Space do nothing; Right selects no, Left yes.
  s.press(Key::ArrowLeft);
  s.press(Key::Space);
  EXPECT_TRUE(s.shop()->yes_selected());
  EXPECT_TRUE(s.heard_names().empty());
  s.press(Key::ArrowRight);
  EXPECT_FALSE(s.shop()->yes_selected());
  s.press(Key::ArrowRight);
  s.press(Key::ArrowLeft);
  EXPECT_TRUE(s.shop()->yes_selected());
  // The second ArrowRight leaves no trace: from yes, the keys Right, Right, Left give one change
  // to no and one back to yes, with two clips for each change.
  EXPECT_THAT(s.heard_names(), ElementsAre("msel", "shop4", "msel", "shop3"));
  EXPECT_THAT(s.spoken(), ElementsAre("shop-no", "shop-yes"));
}

// What the player's keys do to the confirmation from its first key on:
// Left is yes, Right is no, Escape and Backspace are no and go back to the
// list; only yes and Enter buy.
TEST(Shop, TheConfirmationFollowsTheKeysItNames) {
  enum class Ends { Bought, PointsAgain, List };
  struct Case {
    const char* name;
    std::vector<Key> keys;  // after the question
    Ends ends;
  };
  const std::vector<Case> cases = {
      {"Left, Enter", {Key::ArrowLeft, Key::Enter}, Ends::Bought},
      {"Right, Enter", {Key::ArrowRight, Key::Enter}, Ends::PointsAgain},
      {"Right, Left, Enter", {Key::ArrowRight, Key::ArrowLeft, Key::Enter}, Ends::Bought},
      {"Left, Right, Enter", {Key::ArrowLeft, Key::ArrowRight, Key::Enter}, Ends::PointsAgain},
      {"Space selects the offered yes", {Key::Space, Key::Enter}, Ends::Bought},
      {"Escape", {Key::Escape}, Ends::List},
      {"Backspace", {Key::Backspace}, Ends::List},
      {"Left, Escape", {Key::ArrowLeft, Key::Escape}, Ends::List},
      {"Right, Backspace", {Key::ArrowRight, Key::Backspace}, Ends::List},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shop s(with_points(12));
    s.open_list();
    s.ask(zumbel::ITEM_POINTER);
    ASSERT_EQ(s.shop()->phase(), Phase::Confirm);
    s.clear();
    for (Key key : c.keys) s.press(key);
    const bool bought = c.ends == Ends::Bought;
    // The pointer costs 5, so buying it takes 12 points to 7. The other endings leave the points,
    // the item count and the purchase counter as they were.
    EXPECT_EQ(s.session().saved.points, bought ? 7 : 12);
    EXPECT_EQ(s.session().saved.pointer, bought ? 1 : 0);
    EXPECT_EQ(s.session().purchase_counter, bought ? 1u : 0u);
    switch (c.ends) {
      case Ends::Bought:
        EXPECT_EQ(s.shop()->phase(), Phase::Bought);
        break;
      case Ends::PointsAgain:
        EXPECT_EQ(s.shop()->phase(), Phase::Points);
        EXPECT_THAT(s.heard_names(), Contains("out"));
        break;
      case Ends::List:
        // Back on the item asked for, after a spoken no.
        EXPECT_EQ(s.shop()->phase(), Phase::List);
        EXPECT_EQ(s.shop()->menu()->index, zumbel::ITEM_POINTER);
        EXPECT_THAT(s.heard_names(), Contains("out"));
        EXPECT_THAT(s.spoken(), Contains("shop-no"));
        EXPECT_EQ(s.heard_names().back(), "i3");
        break;
    }
    // stored() is null when nothing has been written, which counts as the 12 points of the start.
    // If a save does exist, its points must agree with the session.
    EXPECT_EQ(s.stored().is_null() ? 12 : s.stored()["points"].get<int>(), bought ? 7 : 12);
  }
}

TEST(Shop, ChoosingNoPlaysOutAndAnnouncesThePointsAgain) {
  Shop s(with_points(10));
  s.open_list();
  s.clear();
  s.answer(zumbel::ITEM_POINTER, false);
  EXPECT_EQ(s.shop()->phase(), Phase::Points);
  EXPECT_THAT(s.heard_names(), Contains("out"));
  EXPECT_EQ(s.spoken().back(), "shop-hint");
  EXPECT_THAT(s.spoken(), Contains("shop-points 10"));
  EXPECT_EQ(s.session().saved.points, 10);
  EXPECT_EQ(s.session().saved.pointer, 0);
  EXPECT_EQ(s.session().purchase_counter, 0u);
  // Back to the list through the points, then out without a gift.
  ASSERT_TRUE(s.until_phase(Phase::Waiting));
  s.press(Key::Space);
  s.clear();
  s.press(Key::Escape);
  EXPECT_EQ(s.shop()->phase(), Phase::Farewell);
  EXPECT_THAT(s.spoken(), ElementsAre("shop-leave"));
  // Enter cuts the farewell short: "shopout" lasts 0.4 s, yet the holder is on top right after the
  // press.
  s.press(Key::Enter);
  EXPECT_EQ(s.top_name(), "holder");
}

TEST(Shop, BuyingAnItemPricedExactlyThePointsLeft) {
  struct Case {
    std::size_t index;
    std::int32_t zumbel::save::Save::*count;
    const char* stored_key;
  };
  const std::vector<Case> cases = {
      {zumbel::ITEM_SPEED_DOWN, &zumbel::save::Save::speed_down, "speed_down"},
      {zumbel::ITEM_GCP, &zumbel::save::Save::gcp, "gcp"},
      {zumbel::ITEM_POINTER, &zumbel::save::Save::pointer, "pointer"},
      {zumbel::ITEM_MEGA_POINTER, &zumbel::save::Save::mega_pointer, "mega_pointer"},
      {zumbel::ITEM_MEGA_SPEED, &zumbel::save::Save::mega_speed, "mega_speed"},
  };
  for (const auto& c : cases) {
    const auto& item = zumbel::SHOP_ITEMS[c.index];
    SCOPED_TRACE(std::string(item.name));
    auto save = with_points(item.price);
    // Starting the count at 2 and expecting 3 shows that a purchase adds to it and does not just
    // set it to 1. The pointer to member lets one loop do this for the five counted items.
    save.*c.count = 2;
    Shop s(save);
    s.open_list();
    s.clear();
    s.answer(c.index, true);
    ASSERT_EQ(s.shop()->phase(), Phase::Bought);
    EXPECT_EQ(s.session().saved.points, 0);
    EXPECT_EQ(s.session().saved.*c.count, 3);
    EXPECT_EQ(s.session().purchase_counter, 1u);
    EXPECT_EQ(s.stored()["points"], 0);
    EXPECT_EQ(s.stored()[c.stored_key], 3);
    EXPECT_EQ(s.spoken().back(), "shop-bought " + std::string(item.name) + " 0");
    ASSERT_TRUE(s.until_phase(Phase::List));
    // Exactly one of the two thank-you clips plays. Which one depends on the seed, so their counts
    // are added up.
    const auto heard = s.heard_names();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "by1") + std::count(heard.begin(), heard.end(), "by2"),
              1);
    // The list comes back focused on the item just bought.
    EXPECT_EQ(s.shop()->menu()->index, c.index);
  }
}

TEST(Shop, ThankYouClipIsDrawnFromBoth) {
  std::set<std::string> clips_heard;
  // The seed picks the clip, so new shops are opened until both have been heard, with 12 seeds as
  // the limit. The set is sorted, which settles the order for the final check.
  for (std::uint64_t seed = 1; seed <= 12 && clips_heard.size() < 2; ++seed) {
    Shop s(with_points(5), seed);
    s.open_list();
    s.answer(zumbel::ITEM_SPEED_DOWN, true);
    ASSERT_TRUE(s.until_phase(Phase::List));
    for (const auto& name : s.heard_names()) {
      if (name == "by1" || name == "by2") clips_heard.insert(name);
    }
  }
  EXPECT_THAT(clips_heard, ElementsAre("by1", "by2"));
}

TEST(Shop, TheSecretIsSoldOnce) {
  // 250 points pay for the secret at 100 and leave 150, enough for a second one. The second sale
  // is therefore refused because the secret is held, not for want of points, and the refusal comes
  // after the confirmation has been answered with yes.
  Shop s(with_points(250));
  s.open_list();
  s.clear();
  s.answer(zumbel::ITEM_SECRET, true);
  EXPECT_EQ(s.shop()->phase(), Phase::Bought);
  EXPECT_THAT(s.session().saved.collection, ElementsAre(zumbel::SECRET_ID));
  EXPECT_EQ(s.session().saved.points, 150);
  const auto after_first = s.spoken();
  ASSERT_GE(after_first.size(), 2u);
  EXPECT_EQ(after_first[after_first.size() - 2], "shop-bought secret 150");
  EXPECT_EQ(after_first.back(), "shop-secret-how");

  s.clear();
  s.answer(zumbel::ITEM_SECRET, true);
  EXPECT_EQ(s.shop()->phase(), Phase::Owned);
  EXPECT_EQ(s.spoken().back(), "shop-owned");
  const double start = s.now();
  ASSERT_TRUE(s.until_phase(Phase::List));
  EXPECT_NEAR(s.now() - start, zumbel::OWNED_PAUSE, 2 * kDt);
  EXPECT_THAT(s.heard_names(), Contains("motteru"));
  EXPECT_THAT(s.session().saved.collection, ElementsAre(zumbel::SECRET_ID));
  EXPECT_EQ(s.session().saved.points, 150);
  EXPECT_EQ(s.session().purchase_counter, 1u);
}

TEST(Shop, TheBonusItemGivesOnlyIdsNotHeld) {
  // Every id but one is held: the bonus item must give that one, above the
  // ids a level clear can give.
  auto save = with_points(30);
  for (std::uint32_t id = 1; id <= zumbel::MAX_COLLECTION_ID; ++id) {
    // With 777 as the one id left, the draw has a single possible result whatever the seed.
    if (id != 777) save.collection.push_back(id);
  }
  Shop s(save);
  s.open_list();
  s.answer(zumbel::ITEM_BONUS, true);
  EXPECT_EQ(s.shop()->phase(), Phase::Bought);
  EXPECT_EQ(s.session().saved.collection.back(), 777u);
  EXPECT_EQ(s.session().saved.collection.size(), zumbel::MAX_COLLECTION_ID);
  EXPECT_EQ(s.session().saved.points, 20);
  EXPECT_EQ(s.stored()["collection"].size(), zumbel::MAX_COLLECTION_ID);

  // Now everything is held: nothing is added and nothing is paid.
  ASSERT_TRUE(s.until_phase(Phase::List));
  // The 20 points left still cover the price of 10, so the sale stops for lack of a new id. The
  // steps of answer() are spelled out to clear the record between choosing yes and pressing Enter
  // on it.
  s.ask(zumbel::ITEM_BONUS);
  s.press(Key::Space);
  ASSERT_EQ(s.shop()->phase(), Phase::Choice);
  s.clear();
  s.press(Key::Enter);
  EXPECT_EQ(s.shop()->phase(), Phase::List);
  ASSERT_GE(s.spoken().size(), 2u);
  EXPECT_EQ(s.spoken()[0], "shop-all-owned");
  EXPECT_EQ(s.spoken()[1], "shop-title");
  EXPECT_THAT(s.heard_names(), ElementsAre("i5"));
  EXPECT_EQ(s.session().saved.points, 20);
  EXPECT_EQ(s.session().purchase_counter, 1u);
}

TEST(Shop, ThreePurchasesEarnAGiftOnLeaving) {
  // At 5 points each, three purchases take 16 down to 11, 6 and 1.
  Shop s(with_points(16));
  s.open_list();
  for (int i = 0; i < 3; ++i) {
    s.answer(zumbel::ITEM_SPEED_DOWN, true);
    if (i < 2) {
      ASSERT_TRUE(s.until_phase(Phase::List));
    }
  }
  EXPECT_EQ(s.session().purchase_counter, 3u);
  EXPECT_EQ(s.session().saved.points, 1);
  // The last purchase leaves 1 point, short of every price.
  ASSERT_TRUE(s.until_phase(Phase::List));
  // Passes the frame in which a newly opened list ignores keys; without it Escape could be lost.
  s.tick();
  s.clear();
  s.press(Key::Escape);
  ASSERT_EQ(s.shop()->phase(), Phase::Gift);
  EXPECT_THAT(s.spoken(), ElementsAre("shop-thanks"));
  // The gift is announced before it is given: the collection is still empty when the pause starts
  // and holds its one id when Farewell begins.
  EXPECT_TRUE(s.session().saved.collection.empty());
  const double start = s.now();
  ASSERT_TRUE(s.until_phase(Phase::Farewell));
  EXPECT_NEAR(s.now() - start, zumbel::GIFT_PAUSE, 2 * kDt);
  EXPECT_THAT(s.heard_names(), Contains("sasiage"));
  ASSERT_EQ(s.session().saved.collection.size(), 1u);
  EXPECT_GE(s.session().saved.collection[0], 1u);
  EXPECT_LE(s.session().saved.collection[0], zumbel::MAX_COLLECTION_ID);
  EXPECT_EQ(s.session().purchase_counter, 0u);
  EXPECT_EQ(s.stored()["collection"], nlohmann::json::array({s.session().saved.collection[0]}));
  EXPECT_EQ(s.stored()["speed_down"], 3);
  EXPECT_THAT(s.spoken(), ElementsAre("shop-thanks", "shop-leave"));
  ASSERT_TRUE(s.until([&] { return s.top_name() == "holder"; }));
  EXPECT_THAT(s.heard_names(), Contains("shopout"));
}

TEST(Shop, PurchasesOfEarlierVisitsCountTowardsTheGift) {
  auto save = with_points(20);
  Shop s(save);
  // The counter belongs to the session and not to the Save passed in, so it is set once the shop
  // has opened. These 2 and the purchase below make 3, which earns the gift.
  s.session().purchase_counter = 2;
  s.open_list();
  s.answer(zumbel::ITEM_POINTER, true);
  ASSERT_TRUE(s.until_phase(Phase::List));
  s.tick();
  s.press(Key::Escape);
  EXPECT_EQ(s.shop()->phase(), Phase::Gift);
}

TEST(Shop, TheUfoIsHandedItsPriceAndTheListReturnsAfterIt) {
  Shop s(with_points(9));
  s.open_list();
  s.answer(zumbel::ITEM_UFO, true);
  ASSERT_EQ(s.top_name(), "ufo");
  // The pointer is good for as long as the ufo screen is open, so the last wait below looks at
  // top_name() and not at ufo.
  auto* ufo = dynamic_cast<zumbel::UfoScreen*>(s.top_screen());
  ASSERT_NE(ufo, nullptr);
  EXPECT_EQ(ufo->price(), zumbel::SHOP_ITEMS[zumbel::ITEM_UFO].price);
  // Nothing is paid or counted at the purchase.
  EXPECT_EQ(s.session().saved.points, 9);
  EXPECT_EQ(s.session().purchase_counter, 0u);

  // A quick play: start at once, drop at once; the stage takes the price.
  ASSERT_TRUE(s.until([&] { return ufo->phase() == zumbel::UfoScreen::Phase::Choose; }));
  s.press(Key::Enter);
  ASSERT_TRUE(s.until([&] { return ufo->phase() == zumbel::UfoScreen::Phase::Flying; }));
  s.press(Key::Space);
  s.clear();
  ASSERT_TRUE(s.until([&] { return s.top_name() == "shop"; }));
  // The ufo costs 7, taken during the play and not at the purchase: 9 points become 2. The play
  // does not count towards the gift either.
  EXPECT_EQ(s.session().saved.points, 2);
  EXPECT_EQ(s.session().purchase_counter, 0u);
  EXPECT_EQ(s.shop()->phase(), Phase::List);
  EXPECT_THAT(s.spoken(), Contains("shop-title"));
  EXPECT_THAT(s.heard_names(), Contains("msel"));
}

}  // namespace
