/*
 * The code runs a spoken shop as a state machine: phase_ decides what update() does with the keys
 * and with the end of a sound. sequence_ carries the clips whose end moves the shop on, while
 * voice_ holds the one spoken clip that a newer one replaces. A purchase goes from the list
 * through ask, select and buy, with pending_ carrying the item's index. Points, items and the
 * purchase counter live in the session, and changes are stored as they happen. The screen closes
 * only from the farewell, which leave() reaches directly or by way of a gift.
 */
#include "game/screens/shop.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/random.h"
#include "game/items.h"
#include "game/save/save.h"
#include "game/screens/round.h"
#include "game/screens/ufo.h"

namespace zumbel {

using orvex::screens::Context;
using orvex::screens::Transition;

namespace {

constexpr orvex::audio::Bus SFX_BUS = orvex::audio::Bus::Sfx;

// The handle is dropped, so stop_voice() does not cut these sounds off.
void play_sfx(Context& ctx, std::string_view name) {
  orvex::audio::PlayOptions options;
  options.bus = SFX_BUS;
  ctx.audio.play(name, options);
}

}  // namespace

void ShopScreen::on_enter(Context& ctx) {
  // The key that opened the shop may still be down; it must not skip the
  // greeting.
  read_presses(held_mask_, ctx);
  ctx.speech.speak(ctx.messages.tr("shop-enter"), true);
  sequence_ = ClipSequence();
  sequence_.play("shop");
  phase_ = Phase::Greeting;
}

// Whatever phase was left behind, the shop returns to the list. After the UFO stage that phase is
// still Choice, with its question already answered.
void ShopScreen::on_resume(Context& ctx) { show_list(ctx, true, true); }

Transition ShopScreen::update(Context& ctx) {
  // The keys are read in every phase, even those that ignore them, to keep held_mask_ current.
  // Otherwise a key pressed during the points and still held would count as a new press in
  // Waiting.
  const Presses presses = read_presses(held_mask_, ctx);
  const std::uint32_t mask = presses.mask;
  switch (phase_) {
    case Phase::Greeting:
      // The comparison asks for Enter alone: Enter and Left in the same reading give 33, which
      // does not skip the greeting.
      if (mask == PRESS_ENTER) {
        sequence_.cancel();
        announce_points(ctx);
      } else if (sequence_.update(ctx)) {
        announce_points(ctx);
      }
      break;
    case Phase::Points:
      if (sequence_.update(ctx)) {
        play_voice(ctx, "shop1");
        phase_ = Phase::Waiting;
      }
      break;
    case Phase::Waiting:
      if (mask != 0) {
        stop_voice();
        show_list(ctx, true, true);
      }
      break;
    case Phase::List: {
      const orvex::ui::MenuEvent event = menu_->update(ctx);
      if (event.is(orvex::ui::MenuEventKind::Back)) {
        leave(ctx);
      } else if (event.is(orvex::ui::MenuEventKind::Moved)) {
        if (const auto i = menu_->index; i < SHOP_ITEMS.size()) play_voice(ctx, SHOP_ITEMS[i].clip);
      } else if (event.is(orvex::ui::MenuEventKind::Activated)) {
        // An Enter that activates the item was already taken by read_presses above, so the same
        // press is not an answer in Confirm.
        if (const auto i = menu_->index_of(event.id)) ask(ctx, *i);
      }
      break;
    }
    case Phase::Confirm:
      // The question says Left for yes and Right for no: the first key
      // already counts as that answer, and Escape or Backspace as no.
      if (cancel_pressed(ctx, mask)) {
        cancel(ctx);
      } else if (mask != 0) {
        play_sfx(ctx, "msel");
        // Any press without Right selects yes, Enter included; Left and Right together give 5,
        // which contains Right and means no. This only selects: buying takes a further Enter in
        // Choice.
        select(ctx, (mask & PRESS_RIGHT) == 0);
      }
      break;
    case Phase::Choice:
      if (cancel_pressed(ctx, mask)) {
        cancel(ctx);
      } else if (mask & PRESS_ENTER) {
        stop_voice();
        // The transition is passed on because buy() may push the UFO stage.
        if (yes_) return buy(ctx);
        play_sfx(ctx, "out");
        // Answering no with Enter goes back through the points announcement, while cancel()
        // returns straight to the list.
        announce_points(ctx);
      } else if ((mask & PRESS_RIGHT) && yes_) {
        // Testing yes_ keeps a press for the answer already selected from playing it again.
        play_sfx(ctx, "msel");
        select(ctx, false);
      } else if ((mask & PRESS_LEFT) && !yes_) {
        play_sfx(ctx, "msel");
        select(ctx, true);
      }
      break;
    case Phase::Bought:
    case Phase::Owned:
      if (sequence_.update(ctx)) show_list(ctx, true, true);
      break;
    case Phase::NoPoints:
      if (sequence_.update(ctx)) leave(ctx);
      break;
    case Phase::Gift:
      if (sequence_.update(ctx)) {
        save::Session& session = save::session(ctx);
        // The gift is handed over only when its clip has ended, and the count towards the next one
        // restarts even if add_bonus_sound adds nothing.
        session.purchase_counter = 0;
        add_bonus_sound(session.saved.collection);
        save::store_save(ctx);
        say_farewell(ctx);
      }
      break;
    case Phase::Farewell:
      if (mask == PRESS_ENTER) {
        sequence_.cancel();
        return orvex::screens::pop();
      }
      if (sequence_.update(ctx)) return orvex::screens::pop();
      break;
  }
  return orvex::screens::stay();
}

// With no points the shop does not reach the list: NoPoints waits for the clip and its pause, then
// leaves. Otherwise the sum is heard and Waiting follows.
void ShopScreen::announce_points(Context& ctx) {
  const std::int32_t points = save::session(ctx).saved.points;
  sequence_ = ClipSequence();
  if (points < 1) {
    ctx.speech.speak(ctx.messages.tr("shop-no-points"), true);
    sequence_.start("zero").pause(NO_POINTS_PAUSE);
    phase_ = Phase::NoPoints;
    return;
  }
  ctx.speech.speak(ctx.messages.tr("shop-points", {{"points", points}}), true);
  ctx.speech.speak(ctx.messages.tr("shop-hint"), false);
  sequence_.play("points").number(points);
  phase_ = Phase::Points;
}

void ShopScreen::show_list(Context& ctx, bool rebuild, bool play_msel) {
  if (rebuild || !menu_) {
    std::vector<orvex::ui::MenuItem> items;
    items.reserve(SHOP_ITEMS.size());
    for (const ShopItem& item : SHOP_ITEMS) {
      orvex::ui::MenuItem entry;
      entry.id = std::string(item.name);
      entry.label = ctx.messages.tr("shop-item", {{"name", item_name_text(ctx.messages, item.name)},
                                                  {"price", item.price},
                                                  {"about", item_about_text(ctx.messages, item.name)}});
      items.push_back(std::move(entry));
    }
    // The focus stays on the item last looked at when the list comes back.
    const std::size_t index = menu_ ? menu_->index : 0;
    // emplace destroys the old menu, which is why its index was copied beforehand.
    menu_.emplace(ctx.messages.tr("shop-title"), std::move(items));
    menu_->index = std::min(index, SHOP_ITEMS.size() - 1);
  }
  phase_ = Phase::List;
  // The callers that pass play_msel as false have just spoken a message, so the list's opening is
  // queued behind it. The flag is cleared again after this one opening.
  menu_->queue_open = !play_msel;
  menu_->open(ctx);
  menu_->queue_open = false;
  if (menu_->index < SHOP_ITEMS.size()) play_voice(ctx, SHOP_ITEMS[menu_->index].clip);
  if (play_msel) play_sfx(ctx, "msel");
}

void ShopScreen::select(Context& ctx, bool yes) {
  yes_ = yes;
  play_voice(ctx, yes ? "shop3" : "shop4");
  ctx.speech.speak(ctx.messages.tr(yes ? "shop-yes" : "shop-no"), true);
  phase_ = Phase::Choice;
}

// Backspace is not among the keys in the mask, so it is asked for separately.
bool ShopScreen::cancel_pressed(const Context& ctx, std::uint32_t mask) {
  return (mask & PRESS_ESCAPE) != 0 || ctx.input.key_pressed(orvex::input::Key::Backspace);
}

void ShopScreen::cancel(Context& ctx) {
  stop_voice();
  play_sfx(ctx, "out");
  ctx.speech.speak(ctx.messages.tr("shop-no"), true);
  // Without a rebuild the existing menu is reopened with its focus where it was.
  show_list(ctx, false, false);
}

void ShopScreen::ask(Context& ctx, std::size_t index) {
  if (index >= SHOP_ITEMS.size()) return;
  const ShopItem& item = SHOP_ITEMS[index];
  const std::int32_t points = save::session(ctx).saved.points;
  // Points equal to the price are enough: 30 points buy an item at 30, 29 do not. A refusal leaves
  // phase_ at List, so the player can move on at once.
  if (points >= item.price) {
    play_sfx(ctx, "in");
    play_voice(ctx, "shop2");
    ctx.speech.speak(ctx.messages.tr("shop-confirm", {{"name", item_name_text(ctx.messages, item.name)},
                                                      {"price", item.price}}),
                     true);
    pending_ = index;
    phase_ = Phase::Confirm;
  } else {
    play_voice(ctx, "no");
    ctx.speech.speak(ctx.messages.tr("shop-too-dear", {{"points", points}}), true);
  }
}

// Each kind of item is handed over first and paid for at the end. A path that returns early
// therefore takes no points and does not count as a purchase here.
Transition ShopScreen::buy(Context& ctx) {
  if (!pending_ || *pending_ >= SHOP_ITEMS.size()) {
    show_list(ctx, true, true);
    return orvex::screens::stay();
  }
  const std::size_t index = *pending_;
  const ShopItem& item = SHOP_ITEMS[index];
  save::Session& session = save::session(ctx);

  // The field is a pointer to the member of the saved data that counts this item; it is null for
  // items not kept as a count.
  if (const CountField field = item_count_field(index)) {
    session.saved.*field += 1;
  } else if (index == ITEM_BONUS) {
    if (!add_bonus_sound(session.saved.collection)) {
      ctx.speech.speak(ctx.messages.tr("shop-all-owned"), true);
      show_list(ctx, false, false);
      return orvex::screens::stay();
    }
  } else if (index == ITEM_UFO) {
    // The stage takes its price itself once its result is known.
    return orvex::screens::push(std::make_unique<UfoScreen>(item.price));
  } else if (index == ITEM_SECRET) {
    // The secret is owned at most once, so a second attempt ends here, before payment.
    if (std::ranges::find(session.saved.collection, SECRET_ID) != session.saved.collection.end()) {
      ctx.speech.speak(ctx.messages.tr("shop-owned"), true);
      sequence_ = ClipSequence();
      sequence_.start("motteru").pause(OWNED_PAUSE);
      phase_ = Phase::Owned;
      return orvex::screens::stay();
    }
    session.saved.collection.push_back(SECRET_ID);
  }

  session.purchase_counter += 1;
  // ask() has checked the price, and nothing in this class changes the points in between, so they
  // do not fall below 0. With 50 points and a price of 30, 20 are stored and spoken.
  session.saved.points -= item.price;
  save::store_save(ctx);

  ctx.speech.speak(ctx.messages.tr("shop-bought", {{"name", item_name_text(ctx.messages, item.name)},
                                                   {"points", session.saved.points}}),
                   true);
  if (index == ITEM_SECRET) ctx.speech.speak(ctx.messages.tr("shop-secret-how"), false);

  sequence_ = ClipSequence();
  sequence_.play(orvex::random::uniform_int(0, 1) == 0 ? "by1" : "by2");
  phase_ = Phase::Bought;
  return orvex::screens::stay();
}

void ShopScreen::leave(Context& ctx) {
  stop_voice();
  save::store_save(ctx);
  // A count below the threshold is not reset here, so purchases can add up over several visits.
  if (save::session(ctx).purchase_counter < PURCHASES_PER_GIFT) {
    say_farewell(ctx);
    return;
  }
  ctx.speech.speak(ctx.messages.tr("shop-thanks"), true);
  sequence_ = ClipSequence();
  sequence_.start("sasiage").pause(GIFT_PAUSE);
  phase_ = Phase::Gift;
}

void ShopScreen::say_farewell(Context& ctx) {
  ctx.speech.speak(ctx.messages.tr("shop-leave"), true);
  sequence_ = ClipSequence();
  sequence_.play("shopout");
  phase_ = Phase::Farewell;
}

void ShopScreen::play_voice(Context& ctx, std::string_view clip) {
  // Stopping the previous clip first keeps two spoken clips from overlapping when the player moves
  // quickly through the list.
  stop_voice();
  orvex::audio::PlayOptions options;
  options.bus = VOICE_BUS;
  voice_ = ctx.audio.play(clip, options);
}

void ShopScreen::stop_voice() {
  if (voice_) voice_->stop(0.0f);
  voice_.reset();
}

}  // namespace zumbel
