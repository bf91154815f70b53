#pragma once
// The spoken list widget that every choice is built on. A screen owns a
// `Menu`, calls `open` when it becomes active and `update` once per frame,
// and acts on the returned `MenuEvent`. Nothing is drawn: each move speaks
// the focused item as its label, role, value and position joined with ", ",
// and plays short interface sounds on the "ui" bus (only sounds the library
// knows; an unknown name is silent).
//
// Items are plain buttons, check boxes, option selectors, number fields
// (used for sliders) and text fields; behaviour follows the item's fields,
// the role only changes what is spoken. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/text_entry.h"

namespace orvex::screens {
struct Context;
}
namespace orvex::i18n {
class Catalogue;
}

namespace orvex::ui {

// The spoken role of an item.
enum class Role : std::uint8_t { None, Button, Edit, Selector, Slider, Tab, Number, Checkbox };

// The message id of a role ("role-button", …); empty for Role::None.
std::string_view role_message_id(Role role);

// A number that the player types or steps with the arrows.
struct NumberField {
  double value = 0.0;
  double min = 0.0;
  double max = 1.0;
  double step = 1.0;
  std::uint32_t decimals = 0;
  std::string unit;
  // Digits typed but not yet committed.
  std::optional<std::string> typed;

  // The spoken number: `value` with `decimals` digits, trailing zeros and a
  // trailing point removed, "-0" as "0", then " " and `unit` when there is
  // one. While `typed` is present, the typed text itself.
  std::string text() const;
  // Takes `typed` away; when it parses as a decimal number, sets `value` to
  // it (clamped, rounded to `decimals` places, clamped again). True when
  // `value` changed.
  bool commit();
  // clamp(round(clamp(target) × 10^decimals) / 10^decimals) within min…max.
  double fit(double target) const;
};

struct MenuItem {
  // Returned in events; never spoken.
  std::string id;
  // First part of the spoken text.
  std::string label;
  Role role = Role::None;
  // False: read with "unavailable" and cannot be used.
  bool available = true;
  // Present: a check box with this state.
  std::optional<bool> checked;
  // Non-empty: a selector; `option_index` is kept below the option count.
  std::vector<std::string> options;
  std::size_t option_index = 0;
  // Fixed value text for items without options.
  std::optional<std::string> value_text;
  // Played on activation instead of the menu's confirm sound.
  std::optional<std::string> sound;
  // Present: a text field.
  std::optional<TextEntry> text;
  // Present: a number field.
  std::optional<NumberField> number;

  // Shorthands for the common kinds (every other field keeps its default).
  static MenuItem button(std::string id, std::string label);
  static MenuItem checkbox(std::string id, std::string label, bool checked);
  static MenuItem selector(std::string id, std::string label, std::vector<std::string> options,
                           std::size_t option_index = 0);
  static MenuItem number_field(std::string id, std::string label, NumberField field,
                               Role role = Role::Slider);
  static MenuItem text_field(std::string id, std::string label, TextEntry entry = {});
};

// The result of one menu update.
enum class MenuEventKind : std::uint8_t { None, Moved, Activated, Changed, Back, Left, Right };

struct MenuEvent {
  MenuEventKind kind = MenuEventKind::None;
  // The item's id (empty for None and Back).
  std::string id;

  static MenuEvent none() { return {}; }
  static MenuEvent moved(std::string id) { return {MenuEventKind::Moved, std::move(id)}; }
  static MenuEvent activated(std::string id) { return {MenuEventKind::Activated, std::move(id)}; }
  static MenuEvent changed(std::string id) { return {MenuEventKind::Changed, std::move(id)}; }
  static MenuEvent back() { return {MenuEventKind::Back, {}}; }
  static MenuEvent left(std::string id) { return {MenuEventKind::Left, std::move(id)}; }
  static MenuEvent right(std::string id) { return {MenuEventKind::Right, std::move(id)}; }

  bool is(MenuEventKind k) const { return kind == k; }
  bool is(MenuEventKind k, std::string_view item_id) const { return kind == k && id == item_id; }
  explicit operator bool() const { return kind != MenuEventKind::None; }
  bool operator==(const MenuEvent&) const = default;
};

// The name of an event kind ("Moved"), for logs and test messages.
std::string_view to_string(MenuEventKind kind);

class Menu {
 public:
  Menu() = default;
  Menu(std::string title, std::vector<MenuItem> items);

  // Screens may change any field after construction.
  std::string title;
  std::vector<MenuItem> items;
  std::size_t index = 0;
  std::string move_sound = "ui/move";
  std::string confirm_sound = "ui/confirm";
  std::string back_sound = "ui/back";
  bool say_position = true;
  bool say_roles = true;
  bool wrap = true;
  bool announce_title = true;
  // When opening, queue behind current speech instead of interrupting.
  bool queue_open = false;

  // Speaks the title and the focused item and suppresses navigation for one
  // frame, so the key that opened the menu does not act in it.
  void open(screens::Context& ctx);
  // Once per frame while the menu is active.
  MenuEvent update(screens::Context& ctx);

  // The spoken text of an item: label, role, value and position joined with
  // ", ". Empty for an index out of range.
  std::string item_text(const i18n::Catalogue& messages, std::size_t item_index) const;
  std::string item_text(const screens::Context& ctx, std::size_t item_index) const;
  // The value part of an item's text (with "unavailable" for an unavailable
  // item), or nothing.
  std::optional<std::string> value_text(const i18n::Catalogue& messages, std::size_t item_index) const;

  // Speaks the focused item (nothing for an empty menu).
  void speak_focused(screens::Context& ctx, bool interrupt) const;

  // The focused item, or null when the menu is empty.
  MenuItem* focused();
  const MenuItem* focused() const;
  // The item with this id, or null.
  MenuItem* find(std::string_view id);
  const MenuItem* find(std::string_view id) const;
  // The position of the item with this id, or nothing.
  std::optional<std::size_t> index_of(std::string_view id) const;

 private:
  MenuEvent move(screens::Context& ctx, int d);
  MenuEvent jump(screens::Context& ctx, std::size_t k);
  MenuEvent activate(screens::Context& ctx);
  MenuEvent adjust(screens::Context& ctx, int d);
  MenuEvent update_text_field(screens::Context& ctx);
  MenuEvent update_number_field(screens::Context& ctx);
  MenuEvent update_plain(screens::Context& ctx);
  void play(screens::Context& ctx, const std::string& sound) const;
};

// Plays a named sound on the "ui" bus with default parameters when the
// sound library knows the name; otherwise nothing is heard.
void play_ui_sound(screens::Context& ctx, std::string_view name);

}  // namespace orvex::ui
