/*
 * Builds a menu with one line per ITEMS_ROWS entry and speaks the focused row with recorded clips.
 * on_enter fixes the labels once, while start_row reads the count again whenever a row gets the
 * focus. update drives the running clips and the menu side by side, and compares menu_.index with
 * row_ to notice a move.
 */
#include "game/screens/items.h"

#include <array>
#include <vector>

#include "game/items.h"

namespace zumbel {

using orvex::screens::Context;
using orvex::screens::Transition;

// kCounts must keep the order of the first six ITEMS_ROWS: row 2 is "gcp" and reads Save::gcp. Row
// 6, one past the array, is the collection.
std::int64_t items_row_count(const save::Session& session, std::size_t row) {
  // The rows before the last read a count of the saved record; the last
  // counts the bonus sounds held.
  static constexpr std::array<CountField, 6> kCounts{&save::Save::points,       &save::Save::speed_down,
                                                     &save::Save::gcp,          &save::Save::pointer,
                                                     &save::Save::mega_pointer, &save::Save::mega_speed};
  if (row < kCounts.size()) return session.saved.*kCounts[row];
  if (row == kCounts.size()) return static_cast<std::int64_t>(session.saved.collection.size());
  return 0;
}

// Row 1 with a count of 3 gives "ii1", the number, "ko" and a pause; with 0 it gives "ii1", "nasi"
// and a pause. A row past the table gives an empty sequence.
ClipSequence items_row_sequence(std::size_t row, std::int64_t count) {
  ClipSequence sequence;
  if (row >= ITEMS_ROWS.size()) return sequence;
  sequence.play(std::string(ITEMS_ROWS[row].clip));
  if (count != 0) {
    sequence.number(count);
    // The points are a sum, not a number of things, so they take no counter.
    if (row != 0) sequence.start("ko").pause(0.5f);
  } else {
    sequence.start("nasi").pause(0.5f);
  }
  return sequence;
}

void ItemsScreen::on_enter(Context& ctx) {
  const save::Session& session = save::session(ctx);
  std::vector<orvex::ui::MenuItem> items;
  items.reserve(ITEMS_ROWS.size());
  for (std::size_t row = 0; row < ITEMS_ROWS.size(); ++row) {
    const std::int64_t count = items_row_count(session, row);
    std::string label;
    if (row == 0) {
      label = ctx.messages.tr("items-points", {{"count", count}});
    } else {
      label = ctx.messages.tr("items-line",
                              {{"name", item_name_text(ctx.messages, ITEMS_ROWS[row].id)}, {"count", count}});
    }
    orvex::ui::MenuItem item;
    item.id = std::string(ITEMS_ROWS[row].id);
    item.label = std::move(label);
    items.push_back(std::move(item));
  }
  menu_ = orvex::ui::Menu(ctx.messages.tr("items-title"), std::move(items));
  menu_.open(ctx);
  row_ = menu_.index;
  start_row(ctx);
}

void ItemsScreen::on_exit(Context&) { sequence_.cancel(); }

Transition ItemsScreen::update(Context& ctx) {
  sequence_.update(ctx);
  const orvex::ui::MenuEvent event = menu_.update(ctx);
  if (event.is(orvex::ui::MenuEventKind::Back)) return orvex::screens::pop();
  // Only a change of focus restarts the clips; staying on a row lets them play out.
  if (menu_.index != row_) {
    row_ = menu_.index;
    start_row(ctx);
  }
  return orvex::screens::stay();
}

void ItemsScreen::start_row(Context& ctx) {
  // The old row's clips are cancelled before their sequence is replaced, and the new one gets its
  // first update in the same frame.
  sequence_.cancel();
  sequence_ = items_row_sequence(row_, items_row_count(save::session(ctx), row_));
  sequence_.update(ctx);
}

}  // namespace zumbel
