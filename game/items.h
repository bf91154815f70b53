#pragma once
// The items: what the shop sells, what each costs, which of them the player
// can spend with the digit keys at the start of a level and what they do to
// the round, and the bonus-sound draw shared by the shop and the bonus stage.
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/input/keys.h"
#include "game/save/save.h"

namespace orvex::screens {
struct Context;
}
namespace orvex::i18n {
class Catalogue;
}

namespace zumbel {

// One entry of the shop's item table; the index is the item's shop number.
struct ShopItem {
  std::string_view name;  // also the stem of its messages ("item-" + name)
  std::string_view clip;  // the voice clip the shop plays for it
  std::int32_t price;     // in points
};

inline constexpr std::size_t ITEM_SPEED_DOWN = 0;
inline constexpr std::size_t ITEM_GCP = 1;
inline constexpr std::size_t ITEM_POINTER = 2;
inline constexpr std::size_t ITEM_MEGA_POINTER = 3;
inline constexpr std::size_t ITEM_BONUS = 4;
inline constexpr std::size_t ITEM_MEGA_SPEED = 5;
inline constexpr std::size_t ITEM_UFO = 6;
inline constexpr std::size_t ITEM_SECRET = 7;

inline constexpr std::array<ShopItem, 8> SHOP_ITEMS{{
    {"speed-down", "i1", 5},
    {"gcp", "i2", 10},
    {"pointer", "i3", 5},
    {"mega-pointer", "i4", 15},
    {"bonus", "i5", 10},
    {"mega-speed", "i7", 20},
    {"ufo", "i8", 7},
    {"secret", "i6", 100},
}};

// The collection id that the secret item adds; holding it opens random mode.
inline constexpr std::uint32_t SECRET_ID = 45;
// Bonus sounds bought in the shop or won in the bonus stage come from 1 to this.
inline constexpr std::uint32_t MAX_COLLECTION_ID = 999;

// "item-" + name: the item's spoken name.
std::string item_name_id(std::string_view name);
// "item-" + name + "-about": the item's description.
std::string item_about_id(std::string_view name);
// The texts of those messages.
std::string item_name_text(const orvex::i18n::Catalogue& messages, std::string_view name);
std::string item_about_text(const orvex::i18n::Catalogue& messages, std::string_view name);

// A count field of the saved record.
using CountField = std::int32_t save::Save::*;

// The count field of the saved record that buying an item adds to; null for the
// bonus, ufo and secret items and for indices past the table.
CountField item_count_field(std::size_t shop_index);

// Appends one bonus id, drawn uniformly from the ids 1 … MAX_COLLECTION_ID
// the collection does not hold, through the program's random generator.
// Returns it, or nothing (and draws nothing) when every id is held.
std::optional<std::uint32_t> add_bonus_sound(std::vector<std::uint32_t>& collection);

// --- Items used in a round ------------------------------------------------

enum class ItemEffect : std::uint8_t { SpeedDown, Gcp, Pointer, MegaPointer, MegaSpeed };

// The items the digit keys spend at the start of a level, in key order.
struct UsableItem {
  orvex::input::Key key;
  ItemEffect effect;
  std::string_view name;   // message stem, as in SHOP_ITEMS
  std::string_view sound;  // played on the voice bus when used
  CountField count;
};

inline constexpr std::array<UsableItem, 5> USABLE_ITEMS{{
    {orvex::input::Key::Digit1, ItemEffect::SpeedDown, "speed-down", "a1", &save::Save::speed_down},
    {orvex::input::Key::Digit2, ItemEffect::Gcp, "gcp", "a2", &save::Save::gcp},
    {orvex::input::Key::Digit3, ItemEffect::Pointer, "pointer", "a3", &save::Save::pointer},
    {orvex::input::Key::Digit4, ItemEffect::MegaPointer, "mega-pointer", "a4", &save::Save::mega_pointer},
    {orvex::input::Key::Digit5, ItemEffect::MegaSpeed, "mega-speed", "a5", &save::Save::mega_speed},
}};

// A speed-down takes this much off the speed.
inline constexpr std::int32_t SPEED_DOWN_STEP = 3000;
// A mega-pointer lasts for this many more level clears.
inline constexpr std::uint32_t MEGA_POINTER_CLEARS = 3;
// Speed items never take the speed below this (a result below 101 becomes 100).
inline constexpr std::int32_t ITEM_MIN_SPEED = 100;

// The speed after a speed-down: speed − 3000, a result below 101 giving 100.
std::int32_t speed_after_speed_down(std::int32_t speed);
// The speed after a mega-speed: speed / 2 (toward zero), below 101 giving 100.
std::int32_t speed_after_mega_speed(std::int32_t speed);
// The end of the items phase once the speed changed at `now`: the time left
// stretched by rate(old) / rate(new).
double stretched_end(double now, double end, std::int32_t old_speed, std::int32_t new_speed);

// The round's fields the items change.
struct RoundItemState {
  std::int32_t speed = 44100;
  std::int32_t throw_speed = 44100;
  bool gcp_on = false;
  bool pointer_on = false;
  std::uint32_t mega_pointer_levels = 0;
  double items_end = 0.0;  // the end of the items phase, audio clock seconds
  // The level's opening sound; its rate follows speed changes.
  std::optional<orvex::audio::SoundHandle> start2;
};

// Spends the items whose digit keys are in this frame's pressed set, in key
// order: a count of 0 or less does nothing and says nothing; otherwise the
// count drops by 1, its round sound plays on the voice bus at once, the
// effect is applied to `state` (speed items also set the throw speed,
// stretch `items_end` and re-rate `start2`) and "item-used" is spoken with
// $item and $left, interrupting. `now` is the audio clock at the frame.
// Returns the indices into USABLE_ITEMS of the items spent.
std::vector<std::size_t> use_item_keys(orvex::screens::Context& ctx, RoundItemState& state, double now);

// Spends one item of USABLE_ITEMS by index as above, whatever the keys.
// Returns whether it was spent.
bool use_item(orvex::screens::Context& ctx, std::size_t usable_index, RoundItemState& state, double now);

}  // namespace zumbel
