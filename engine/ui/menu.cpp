/*
 * Runs a spoken list: one call to Menu::update per frame turns input into a new focus or value,
 * speech, a sound and one MenuEvent for the owning screen. update first brings index into range,
 * then hands the frame to the text, number or plain handler according to the focused item's
 * fields; these share move and activate. A handler returns at the first input that matches, so the
 * order of its checks is the priority of the keys. Number fields keep typed characters apart from
 * the value until the player confirms or moves away.
 */
#include "engine/ui/menu.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "engine/core/utf8.h"
#include "engine/i18n/catalogue.h"
#include "engine/screens/context.h"

namespace orvex::ui {

namespace {

using input::Key;

// When lo is greater than hi the result is hi; std::clamp would be undefined there.
double clamp_range(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    // Empty parts are skipped so that no stray separator is spoken: "Play", "" and "1 of 3" give
    // "Play, 1 of 3".
    if (part.empty()) continue;
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

// The first character of a text, lower-cased; nothing for an empty text.
std::optional<char32_t> first_char_lower(std::string_view text) {
  // Decoding first keeps a multi-byte letter whole, so "É" and "é" compare equal after
  // lower-casing.
  const std::u32string chars = utf8::to_code_points(text);
  if (chars.empty()) return std::nullopt;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(chars.front())));
}

}  // namespace

std::string_view role_message_id(Role role) {
  switch (role) {
    case Role::Button:
      return "role-button";
    case Role::Edit:
      return "role-edit";
    case Role::Selector:
      return "role-selector";
    case Role::Slider:
      return "role-slider";
    case Role::Tab:
      return "role-tab";
    case Role::Number:
      return "role-number";
    case Role::Checkbox:
      return "role-checkbox";
    case Role::None:
      break;
  }
  return {};
}

std::string_view to_string(MenuEventKind kind) {
  switch (kind) {
    case MenuEventKind::None:
      return "None";
    case MenuEventKind::Moved:
      return "Moved";
    case MenuEventKind::Activated:
      return "Activated";
    case MenuEventKind::Changed:
      return "Changed";
    case MenuEventKind::Back:
      return "Back";
    case MenuEventKind::Left:
      return "Left";
    case MenuEventKind::Right:
      return "Right";
  }
  // Reached only by a value outside the enumeration, since the named kinds all return above.
  return "?";
}

// --- NumberField ------------------------------------------------------------

std::string NumberField::text() const {
  if (typed) return *typed;
  std::string out = fmt::format("{:.{}f}", value, decimals);
  // Zeros are cut only behind a decimal point: with two decimals "2.50" becomes "2.5" and "3.00"
  // becomes "3", but with none "10" must stay "10".
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  // A small negative value can round to this: -0.04 with one decimal prints "-0.0", which is cut
  // to "-0" above.
  if (out == "-0") out = "0";
  if (!unit.empty()) out += " " + unit;
  return out;
}

double NumberField::fit(double target) const {
  const double scale = std::pow(10.0, static_cast<double>(decimals));
  const double rounded = std::round(clamp_range(target, min, max) * scale) / scale;
  // Rounding can step outside the range again: with max 0.25 and one decimal, 0.25 rounds to 0.3
  // and is brought back to 0.25.
  return clamp_range(rounded, min, max);
}

bool NumberField::commit() {
  if (!typed) return false;
  const std::string text = std::move(*typed);
  // Moving the string out leaves the optional engaged, so it needs a reset. The typed text is gone
  // from here on, even when parsing fails and the old value stays.
  typed.reset();
  double parsed = 0.0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::fixed);
  // The whole text must be one finite number: "1-2" stops at the minus sign and is refused, as is
  // an empty text.
  if (error != std::errc() || end != last || !std::isfinite(parsed)) return false;
  const double before = value;
  value = fit(parsed);
  return value != before;
}

// --- MenuItem ---------------------------------------------------------------

MenuItem MenuItem::button(std::string id, std::string label) {
  MenuItem item;
  item.id = std::move(id);
  item.label = std::move(label);
  item.role = Role::Button;
  return item;
}

MenuItem MenuItem::checkbox(std::string id, std::string label, bool checked) {
  MenuItem item;
  item.id = std::move(id);
  item.label = std::move(label);
  item.role = Role::Checkbox;
  item.checked = checked;
  return item;
}

MenuItem MenuItem::selector(std::string id, std::string label, std::vector<std::string> options,
                            std::size_t option_index) {
  MenuItem item;
  item.id = std::move(id);
  item.label = std::move(label);
  item.role = Role::Selector;
  item.options = std::move(options);
  item.option_index = option_index;
  return item;
}

MenuItem MenuItem::number_field(std::string id, std::string label, NumberField field, Role role) {
  MenuItem item;
  item.id = std::move(id);
  item.label = std::move(label);
  item.role = role;
  item.number = std::move(field);
  return item;
}

MenuItem MenuItem::text_field(std::string id, std::string label, TextEntry entry) {
  MenuItem item;
  item.id = std::move(id);
  item.label = std::move(label);
  item.role = Role::Edit;
  item.text = std::move(entry);
  return item;
}

// --- Menu -------------------------------------------------------------------

void play_ui_sound(screens::Context& ctx, std::string_view name) {
  // An empty name means silence, so a screen can switch off a menu sound by clearing its name.
  if (name.empty() || !ctx.audio.library().contains(name)) return;
  audio::PlayOptions options;
  options.bus = audio::Bus::Ui;
  ctx.audio.play(name, options);
}

Menu::Menu(std::string title_text, std::vector<MenuItem> menu_items)
    : title(std::move(title_text)), items(std::move(menu_items)) {}

MenuItem* Menu::focused() { return index < items.size() ? &items[index] : nullptr; }
const MenuItem* Menu::focused() const { return index < items.size() ? &items[index] : nullptr; }

std::optional<std::size_t> Menu::index_of(std::string_view id) const {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].id == id) return i;
  }
  return std::nullopt;
}

MenuItem* Menu::find(std::string_view id) {
  const auto i = index_of(id);
  return i ? &items[*i] : nullptr;
}

const MenuItem* Menu::find(std::string_view id) const {
  const auto i = index_of(id);
  return i ? &items[*i] : nullptr;
}

std::optional<std::string> Menu::value_text(const i18n::Catalogue& messages, std::size_t item_index) const {
  if (item_index >= items.size()) return std::nullopt;
  const MenuItem& item = items[item_index];
  std::optional<std::string> value;
  // The first field present in this order supplies the value, so a number hides any options or
  // fixed text set on the same item.
  if (item.number) {
    value = item.number->text();
  } else if (item.checked) {
    value = messages.tr(*item.checked ? "checkbox-checked" : "checkbox-unchecked");
  } else if (item.text) {
    value = item.text->content.empty() ? messages.tr("text-empty") : item.text->content;
  } else if (!item.options.empty()) {
    // option_index is public and may be too large; index 7 of three options reads the third one.
    // The branch condition rules out an empty list, so size() - 1 cannot wrap round.
    value = item.options[std::min(item.option_index, item.options.size() - 1)];
  } else if (item.value_text) {
    value = *item.value_text;
  }
  if (!item.available) {
    // Added behind an existing value, or spoken alone when the item has none.
    const std::string unavailable = messages.tr("menu-unavailable");
    value = value ? *value + ", " + unavailable : unavailable;
  }
  return value;
}

std::string Menu::item_text(const i18n::Catalogue& messages, std::size_t item_index) const {
  if (item_index >= items.size()) return {};
  const MenuItem& item = items[item_index];
  std::vector<std::string> parts;
  parts.push_back(item.label);
  if (say_roles && item.role != Role::None) parts.push_back(messages.tr(role_message_id(item.role)));
  if (auto value = value_text(messages, item_index)) parts.push_back(std::move(*value));
  if (say_position) {
    // Positions are spoken from one: index 0 of three items passes 1 and 3 to the message.
    parts.push_back(messages.tr("menu-position", {{"index", item_index + 1}, {"total", items.size()}}));
  }
  return join(parts);
}

std::string Menu::item_text(const screens::Context& ctx, std::size_t item_index) const {
  return item_text(ctx.messages, item_index);
}

void Menu::speak_focused(screens::Context& ctx, bool interrupt) const {
  if (index >= items.size()) return;
  ctx.speech.speak(item_text(ctx.messages, index), interrupt);
}

void Menu::play(screens::Context& ctx, const std::string& sound) const { play_ui_sound(ctx, sound); }

void Menu::open(screens::Context& ctx) {
  // The screen may have shortened the list since the menu was last used.
  if (!items.empty() && index >= items.size()) index = items.size() - 1;
  if (announce_title && !title.empty()) {
    ctx.speech.speak(title, !queue_open);
    // Queued, because interrupting here would cut off the title just started.
    speak_focused(ctx, false);
  } else {
    speak_focused(ctx, !queue_open);
  }
  ctx.input.suppress_navigation(1);
}

MenuEvent Menu::move(screens::Context& ctx, int d) {
  const std::size_t n = items.size();
  if (n == 0) return MenuEvent::none();
  std::size_t i = index;
  // At most n steps, so the loop ends even when no item is available; with wrap it is then back at
  // the starting item.
  for (std::size_t tries = 0; tries < n; ++tries) {
    if (wrap) {
      // Adding n before subtracting keeps the unsigned value from going below zero: from item 0 of
      // 4, (0 + 4 - 1) % 4 is 3.
      i = d < 0 ? (i + n - 1) % n : (i + 1) % n;
    } else if (d < 0) {
      i = i == 0 ? 0 : i - 1;
    } else {
      i = std::min(i + 1, n - 1);
    }
    if (items[i].available) break;
  }
  index = i;
  play(ctx, move_sound);
  speak_focused(ctx, true);
  return MenuEvent::moved(items[index].id);
}

MenuEvent Menu::jump(screens::Context& ctx, std::size_t k) {
  if (items.empty()) return MenuEvent::none();
  // Unlike move, a jump does not skip unavailable items; the item is read with its unavailable
  // text, and activate refuses it.
  index = std::min(k, items.size() - 1);
  play(ctx, move_sound);
  speak_focused(ctx, true);
  return MenuEvent::moved(items[index].id);
}

MenuEvent Menu::activate(screens::Context& ctx) {
  MenuItem* item = focused();
  if (item == nullptr) return MenuEvent::none();
  if (!item->available) {
    speak_focused(ctx, true);
    return MenuEvent::none();
  }
  if (item->checked) {
    // The menu flips the box itself and reports Changed, not Activated, so the screen must only
    // read the new state and not toggle it again.
    item->checked = !*item->checked;
    play(ctx, move_sound);
    ctx.speech.speak(ctx.messages.tr(*item->checked ? "checkbox-checked" : "checkbox-unchecked"), true);
    return MenuEvent::changed(item->id);
  }
  // A sound that is present but empty is used as it is and silences this item's activation.
  play(ctx, item->sound ? *item->sound : confirm_sound);
  return MenuEvent::activated(item->id);
}

MenuEvent Menu::adjust(screens::Context& ctx, int d) {
  MenuItem* item = focused();
  if (item == nullptr) return MenuEvent::none();
  if (item->available && !item->options.empty()) {
    const std::size_t last = item->options.size() - 1;
    const std::size_t current = std::min(item->option_index, last);
    const std::size_t next = d < 0 ? (current == 0 ? 0 : current - 1) : std::min(current + 1, last);
    // Compared with the stored index, not the clamped one, so correcting an index that was out of
    // range also counts as a change.
    const bool changed = next != item->option_index;
    item->option_index = next;
    if (changed) play(ctx, move_sound);
    // Spoken even at either end, where the index stays put and the event is None: Right on the
    // last of three options repeats that option.
    ctx.speech.speak(item->options[next], true);
    return changed ? MenuEvent::changed(item->id) : MenuEvent::none();
  }
  // Items without options leave the meaning of left and right to the screen.
  return d < 0 ? MenuEvent::left(item->id) : MenuEvent::right(item->id);
}

MenuEvent Menu::update(screens::Context& ctx) {
  // The handlers below use items[index] directly and rely on this. With an empty list focused() is
  // null and the plain handler runs, which copes with no items.
  if (!items.empty() && index >= items.size()) index = items.size() - 1;
  const MenuItem* item = focused();
  // An unavailable field takes no typing; it goes to the plain handler, so the player can still
  // move off it.
  if (item != nullptr && item->available) {
    if (item->text) return update_text_field(ctx);
    if (item->number) return update_number_field(ctx);
  }
  return update_plain(ctx);
}

MenuEvent Menu::update_text_field(screens::Context& ctx) {
  const input::InputState& in = ctx.input;
  // Keys other than the arrows that are bound to up and down (such as W)
  // type text here; without any key (gamepad, touch) the flags still move.
  const bool no_key = !in.any_key_pressed();
  if (in.up() && (no_key || in.key_pressed(Key::ArrowUp))) return move(ctx, -1);
  if (in.down() && (no_key || in.key_pressed(Key::ArrowDown))) return move(ctx, +1);
  // Backspace must reach the text entry to delete a character, even when it is bound to back;
  // Space below is likewise kept for typing.
  if (in.back() && !in.key_pressed(Key::Backspace)) {
    play(ctx, back_sound);
    return MenuEvent::back();
  }
  if (in.confirm() && !in.key_pressed(Key::Space)) return activate(ctx);
  MenuItem& item = items[index];
  if (item.text->update(ctx)) return MenuEvent::changed(item.id);
  return MenuEvent::none();
}

MenuEvent Menu::update_number_field(screens::Context& ctx) {
  const input::InputState& in = ctx.input;
  const bool no_key = !in.any_key_pressed();
  // Copied because move changes index, and a commit on leaving must be reported for the field that
  // was left.
  const std::string id = items[index].id;

  const bool up = in.up() && (no_key || in.key_pressed(Key::ArrowUp));
  const bool down = in.down() && (no_key || in.key_pressed(Key::ArrowDown));
  if (up || down) {
    const bool committed = items[index].number->commit();
    MenuEvent moved = move(ctx, up ? -1 : +1);
    // Only one event fits in a frame, so a committed change takes the place of the move. The focus
    // has moved all the same.
    return committed ? MenuEvent::changed(id) : moved;
  }

  if (in.confirm() && !in.key_pressed(Key::Space)) {
    NumberField& field = *items[index].number;
    // The first confirm takes over a typed number that changes the value. With nothing typed, or
    // text that is invalid or equal to the current value, the confirm activates the item.
    if (field.commit()) {
      ctx.speech.speak(field.text(), true);
      return MenuEvent::changed(id);
    }
    return activate(ctx);
  }

  NumberField& field = *items[index].number;
  if (in.back() && !in.key_pressed(Key::Backspace)) {
    // The first back only drops the typed text and reads the old value; with none pending it
    // leaves the menu.
    if (field.typed) {
      field.typed.reset();
      ctx.speech.speak(field.text(), true);
      return MenuEvent::none();
    }
    play(ctx, back_sound);
    return MenuEvent::back();
  }

  std::string kept;
  // The filter looks at single characters, not their order, so "1-2" can be typed and is refused
  // only by commit. A minus needs a range that reaches below zero, a point needs decimals.
  for (char c : in.typed_text()) {
    const bool digit = c >= '0' && c <= '9';
    const bool minus = c == '-' && field.min < 0.0;
    const bool point = c == '.' && field.decimals > 0;
    if (digit || minus || point) kept.push_back(c);
  }
  if (!kept.empty()) {
    // Typing starts from an empty text, not from the digits of the current value.
    if (!field.typed) field.typed.emplace();
    *field.typed += kept;
    ctx.speech.speak(kept, true);
    return MenuEvent::none();
  }

  if (in.key_pressed_or_repeated(Key::Backspace) && field.typed && !field.typed->empty()) {
    // One byte is one character here, since the filter above keeps only ASCII. Deleting the last
    // one leaves typed present but empty.
    const char removed = field.typed->back();
    field.typed->pop_back();
    ctx.speech.speak(ctx.messages.tr("text-deleted") + " " + std::string(1, removed), true);
    return MenuEvent::none();
  }

  std::optional<double> target;
  // Shift makes steps ten times larger; fit then limits the result, so value 8 with step 1 and max
  // 10 aims at 18 and lands on 10.
  const double factor = in.shift_held() ? 10.0 : 1.0;
  if (in.key_pressed_or_repeated(Key::ArrowLeft)) {
    target = field.value - field.step * factor;
  } else if (in.key_pressed_or_repeated(Key::ArrowRight)) {
    target = field.value + field.step * factor;
  } else if (in.key_pressed(Key::Home)) {
    target = field.min;
  } else if (in.key_pressed(Key::End)) {
    target = field.max;
  }
  if (target) {
    const double before = field.value;
    const bool committed = field.commit();
    field.value = field.fit(*target);
    field.typed.reset();
    // The value is read even at a limit, where nothing changes and neither the sound nor a Changed
    // event follows.
    ctx.speech.speak(field.text(), true);
    if (committed || field.value != before) {
      play(ctx, move_sound);
      return MenuEvent::changed(id);
    }
  }
  return MenuEvent::none();
}

MenuEvent Menu::update_plain(screens::Context& ctx) {
  const input::InputState& in = ctx.input;
  const std::size_t n = items.size();
  // A key that types a letter always searches by first letter, even when it
  // is also bound to navigation (W, A, S, D): a letter then does the same in
  // every menu, whatever its items start with. Arrows, the number pad, Home
  // and End, the gamepad and touch still navigate.
  const auto letter = first_char_lower(in.typed_text());
  const bool letter_typed = letter && u_isalpha(static_cast<UChar32>(*letter));
  const auto navigates = [&](bool flag, Key arrow) {
    return flag && (!letter_typed || in.key_pressed_or_repeated(arrow));
  };
  if (navigates(in.up(), Key::ArrowUp)) return move(ctx, -1);
  if (navigates(in.down(), Key::ArrowDown)) return move(ctx, +1);
  if (in.home_key()) return jump(ctx, 0);
  // The test for an empty list keeps n - 1 from wrapping round; jump then returns None.
  if (in.end_key()) return jump(ctx, n == 0 ? 0 : n - 1);
  // A digit beyond the last item is not consumed and falls through to the checks below.
  if (in.digit_key() && in.digit_index() < n) return jump(ctx, in.digit_index());
  if (in.back()) {
    play(ctx, back_sound);
    return MenuEvent::back();
  }
  if (in.confirm()) return activate(ctx);
  if (navigates(in.left(), Key::ArrowLeft)) return adjust(ctx, -1);
  if (navigates(in.right(), Key::ArrowRight)) return adjust(ctx, +1);

  if (!letter || n == 0) return MenuEvent::none();
  // The search starts behind the focus and ends on the focused item itself, so repeating a letter
  // cycles through its matches: with four items and index 2 the order is 3, 0, 1, 2.
  for (std::size_t step = 1; step <= n; ++step) {
    const std::size_t i = (index + step) % n;
    if (items[i].available && first_char_lower(items[i].label) == letter) return jump(ctx, i);
  }
  return MenuEvent::none();
}

}  // namespace orvex::ui
