/*
 * Offers a list of labelled actions as a spoken button menu and keeps the handles of the sounds
 * they start. A button's id is its entry's position as text, which update parses back to find the
 * entry, so menu and entries must stay in the same order. Entering and resuming share one path;
 * leaving and a new activation both go through stop.
 */
#include "engine/ui/list_screen.h"

#include <charconv>

#include "engine/screens/context.h"

namespace orvex::ui {

namespace {

// The listener faces along the screen's "up" direction, whichever way the
// y axis points.
constexpr float kQuarterTurn = 1.5707964f;

std::vector<MenuItem> entry_items(const std::vector<ListEntry>& entries) {
  std::vector<MenuItem> items;
  items.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    items.push_back(MenuItem::button(std::to_string(i), entries[i].label));
  return items;
}

// An unsigned decimal number with an optional leading "+", or nothing.
std::optional<std::size_t> parse_position(std::string_view id) {
  // std::from_chars accepts no plus sign, so it is dropped first: "+7" gives 7.
  if (id.starts_with('+')) id.remove_prefix(1);
  if (id.empty()) return std::nullopt;
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
  // Rejects overflow and left-over characters: "3x" stops at the x and gives nothing.
  if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return value;
}

}  // namespace

ListScreen::ListScreen(std::string title, std::vector<ListEntry> list_entries, std::string name)
    : menu(std::move(title), entry_items(list_entries)),
      entries(std::move(list_entries)),
      name_(std::move(name)) {}

void ListScreen::on_enter(screens::Context& ctx) { enter(ctx); }

void ListScreen::on_resume(screens::Context& ctx) { enter(ctx); }

void ListScreen::on_exit(screens::Context& ctx) { stop(ctx); }

void ListScreen::enter(screens::Context& ctx) {
  const bool y_down = ctx.audio.spatial().y_down;
  // The negative quarter turn points along -y, which is up when y grows downward.
  ctx.audio.set_listener(0.0f, 0.0f, 0.0f, y_down ? -kQuarterTurn : kQuarterTurn);
  menu.open(ctx);
}

void ListScreen::stop(screens::Context&) {
  for (const audio::SoundHandle& handle : playing) handle.stop(LIST_STOP_FADE);
  playing.clear();
}

screens::Transition ListScreen::update(screens::Context& ctx) {
  const MenuEvent event = menu.update(ctx);
  if (event.is(MenuEventKind::Back)) return screens::pop();
  if (!event.is(MenuEventKind::Activated)) return screens::stay();

  // Must run before the action, or the handles added below would be stopped too.
  stop(ctx);
  const auto position = parse_position(event.id);
  // The menu and the entries are public and can differ in length, so an id may match no entry.
  if (!position || *position >= entries.size()) return screens::stay();
  const ListEntry& entry = entries[*position];
  ctx.speech.speak(entry.description ? *entry.description : entry.label, false);
  if (entry.action) {
    std::vector<audio::SoundHandle> started = entry.action(ctx);
    playing.insert(playing.end(), started.begin(), started.end());
  }
  return screens::stay();
}

}  // namespace orvex::ui
