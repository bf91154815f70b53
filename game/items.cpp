/*
 * Spends the player's items on a running round and draws new bonus sounds for the collection.
 * Pressed digit keys go through use_item_keys to use_item, which takes one from a count in the
 * session's saved record, plays the item's sound, changes the RoundItemState and speaks what is
 * left. Counts change in memory here, so they reach the save file only when the session's record
 * is stored.
 */
#include "game/items.h"

#include <algorithm>
#include <unordered_set>

#include "engine/core/random.h"
#include "engine/i18n/catalogue.h"
#include "engine/screens/context.h"
#include "game/numbers.h"
#include "game/screens/round.h"

namespace zumbel {

std::string item_name_id(std::string_view name) { return "item-" + std::string(name); }

std::string item_about_id(std::string_view name) { return "item-" + std::string(name) + "-about"; }

std::string item_name_text(const orvex::i18n::Catalogue& messages, std::string_view name) {
  return messages.tr(item_name_id(name));
}

std::string item_about_text(const orvex::i18n::Catalogue& messages, std::string_view name) {
  return messages.tr(item_about_id(name));
}

// The result is a pointer to member, to be applied to a Save with .*; test it for null first.
CountField item_count_field(std::size_t shop_index) {
  switch (shop_index) {
    case ITEM_SPEED_DOWN:
      return &save::Save::speed_down;
    case ITEM_GCP:
      return &save::Save::gcp;
    case ITEM_POINTER:
      return &save::Save::pointer;
    case ITEM_MEGA_POINTER:
      return &save::Save::mega_pointer;
    case ITEM_MEGA_SPEED:
      return &save::Save::mega_speed;
    default:
      return nullptr;
  }
}

std::optional<std::uint32_t> add_bonus_sound(std::vector<std::uint32_t>& collection) {
  // The set makes each of the 999 lookups cheap; duplicates or ids above the range in the
  // collection do no harm.
  const std::unordered_set<std::uint32_t> held(collection.begin(), collection.end());
  std::vector<std::uint32_t> candidates;
  candidates.reserve(MAX_COLLECTION_ID);
  for (std::uint32_t id = 1; id <= MAX_COLLECTION_ID; ++id) {
    if (!held.contains(id)) candidates.push_back(id);
  }
  if (candidates.empty()) return std::nullopt;
  // Both bounds are inclusive, hence the minus 1, and the empty check has to come first. With 1
  // and 3 held the candidates are 2, 4, 5 and so on, so a pick of 1 gives id 4.
  const auto pick = orvex::random::uniform_int(0, static_cast<std::int64_t>(candidates.size()) - 1);
  const std::uint32_t id = candidates[static_cast<std::size_t>(pick)];
  collection.push_back(id);
  return id;
}

namespace {

std::int32_t floor_item_speed(std::int64_t speed) {
  if (speed < ITEM_MIN_SPEED + 1) return ITEM_MIN_SPEED;
  return static_cast<std::int32_t>(std::min<std::int64_t>(speed, INT32_MAX));
}

}  // namespace

std::int32_t speed_after_speed_down(std::int32_t speed) {
  // Widened before subtracting, so a very low speed cannot overflow. 44100 gives 41100; 3050 gives
  // 50, which is raised to 100.
  return floor_item_speed(static_cast<std::int64_t>(speed) - SPEED_DOWN_STEP);
}

std::int32_t speed_after_mega_speed(std::int32_t speed) { return floor_item_speed(speed / 2); }

double stretched_end(double now, double end, std::int32_t old_speed, std::int32_t new_speed) {
  // A phase that is already over has no time left to stretch and ends at now. With now 10, end 14
  // and a rate ratio of 2, the 4 seconds left become 8 and the end is 18.
  return now + std::max(end - now, 0.0) * rate(old_speed) / rate(new_speed);
}

bool use_item(orvex::screens::Context& ctx, std::size_t usable_index, RoundItemState& state, double now) {
  if (usable_index >= USABLE_ITEMS.size()) return false;
  const UsableItem& item = USABLE_ITEMS[usable_index];
  // A reference into the live session record, so the decrement below changes the player's own
  // count.
  std::int32_t& count = save::session(ctx).saved.*(item.count);
  if (count <= 0) return false;
  count -= 1;
  const std::int32_t left = count;

  orvex::audio::PlayOptions options;
  options.bus = VOICE_BUS;
  ctx.audio.play(item.sound, options);

  // Kept because the switch overwrites state.speed, and stretching the phase needs both speeds.
  const std::int32_t old_speed = state.speed;
  switch (item.effect) {
    case ItemEffect::SpeedDown:
      state.speed = speed_after_speed_down(state.speed);
      break;
    case ItemEffect::MegaSpeed:
      state.speed = speed_after_mega_speed(state.speed);
      break;
    case ItemEffect::Gcp:
      state.gcp_on = true;
      break;
    case ItemEffect::Pointer:
      state.pointer_on = true;
      break;
    case ItemEffect::MegaPointer:
      // Added rather than set, so a second use extends the first: 3 clears become 6.
      state.mega_pointer_levels += MEGA_POINTER_CLEARS;
      break;
  }
  if (item.effect == ItemEffect::SpeedDown || item.effect == ItemEffect::MegaSpeed) {
    state.throw_speed = state.speed;
    // The rest of the level's opening plays at the new rate, so the end of
    // the phase moves by the same factor.
    state.items_end = stretched_end(now, state.items_end, old_speed, state.speed);
    if (state.start2) state.start2->set_speed(static_cast<float>(rate(state.speed)), 0.0f);
  }

  const std::string name = item_name_text(ctx.messages, item.name);
  ctx.speech.speak(ctx.messages.tr("item-used", {{"item", name}, {"left", left}}), true);
  return true;
}

std::vector<std::size_t> use_item_keys(orvex::screens::Context& ctx, RoundItemState& state, double now) {
  std::vector<std::size_t> used;
  // Items spent in one frame build on each other: with 1 and 5 pressed together, 44100 drops to
  // 41100 and is then halved to 20550.
  for (std::size_t i = 0; i < USABLE_ITEMS.size(); ++i) {
    if (!ctx.input.key_pressed(USABLE_ITEMS[i].key)) continue;
    if (use_item(ctx, i, state, now)) used.push_back(i);
  }
  return used;
}

}  // namespace zumbel
