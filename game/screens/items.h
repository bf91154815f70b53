#pragma once
// The items screen: a list that reads out the player's points, how many of
// each usable item they own and how many bonus sounds they have collected,
// each row also in recorded voice (the row's clip, then the count).
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/screens/context.h"
#include "engine/screens/screen.h"
#include "engine/ui/menu.h"
#include "game/numbers.h"
#include "game/save/save.h"

namespace zumbel {

// One row of the items screen.
struct ItemsRow {
  std::string_view id;    // the menu item's id; also the message stem for rows 1 … 6
  std::string_view clip;  // the row's voice clip
};

inline constexpr std::array<ItemsRow, 7> ITEMS_ROWS{{
    {"points", "points"},
    {"speed-down", "ii1"},
    {"gcp", "ii2"},
    {"pointer", "ii3"},
    {"mega-pointer", "ii4"},
    {"mega-speed", "ii5"},
    {"sounds", "ii6"},
}};

// The count row `row` reads from the session (0 for rows past the table).
std::int64_t items_row_count(const save::Session& session, std::size_t row);
// The clips of a row: its voice clip, then the count and "ko", or "nasi".
ClipSequence items_row_sequence(std::size_t row, std::int64_t count);

class ItemsScreen final : public orvex::screens::Screen {
 public:
  ItemsScreen() = default;

  std::string name() const override { return "items"; }
  void on_enter(orvex::screens::Context& ctx) override;
  void on_exit(orvex::screens::Context& ctx) override;
  orvex::screens::Transition update(orvex::screens::Context& ctx) override;

  const orvex::ui::Menu& menu() const { return menu_; }
  const ClipSequence& sequence() const { return sequence_; }

 private:
  void start_row(orvex::screens::Context& ctx);

  orvex::ui::Menu menu_;
  ClipSequence sequence_;
  std::size_t row_ = 0;
};

}  // namespace zumbel
