/*
 * Shows the visible settings as menu items and changes them through the settings registry. The
 * items carry neither options nor a check state, so the menu hands left, right and activation back
 * as events, and update passes them to change. An item's id is the setting's key, which links
 * menu, registry and message texts.
 */
#include "engine/ui/settings_screen.h"

#include <variant>

#include "engine/screens/context.h"
#include "engine/screens/settings_link.h"

namespace orvex::ui {

namespace {

constexpr std::string_view kLanguageKey = "language";

Role role_of(const settings::SettingDecl& decl) {
  return std::holds_alternative<settings::Slider>(decl.kind) ? Role::Slider : Role::Selector;
}

MenuItem item_for(const settings::SettingDecl& decl) {
  MenuItem item;
  item.id = decl.key;
  item.role = role_of(decl);
  // No options: left and right reach the screen as Left and Right events.
  item.value_text = std::string();
  return item;
}

}  // namespace

SettingsScreen::SettingsScreen(const screens::Context& ctx) {
  std::vector<MenuItem> items;
  const settings::SettingDecl* language = nullptr;
  for (const settings::SettingDecl& decl : ctx.settings.decls()) {
    if (decl.hidden) continue;
    if (decl.key == kLanguageKey) {
      language = &decl;
      continue;
    }
    items.push_back(item_for(decl));
  }
  if (language != nullptr) items.push_back(item_for(*language));
  // Title and labels are still empty here; refresh_texts fills them from the ids.
  menu_ = Menu(std::string(), std::move(items));
  refresh_texts(ctx);
}

void SettingsScreen::refresh_texts(const screens::Context& ctx) {
  const settings::SettingsText text = settings::settings_text(ctx.messages);
  menu_.title = ctx.messages.tr("settings-title");
  for (MenuItem& item : menu_.items) {
    // The key is part of the message id: "language" looks up "settings-language".
    item.label = ctx.messages.tr("settings-" + item.id);
    item.value_text = ctx.settings.value_text(item.id, text);
  }
}

void SettingsScreen::on_enter(screens::Context& ctx) {
  // Values or the language may have changed since the texts were last built.
  refresh_texts(ctx);
  menu_.open(ctx);
}

void SettingsScreen::on_resume(screens::Context& ctx) {
  refresh_texts(ctx);
  menu_.open(ctx);
}

screens::Transition SettingsScreen::update(screens::Context& ctx) {
  const MenuEvent event = menu_.update(ctx);
  switch (event.kind) {
    case MenuEventKind::Left:
      change(ctx, event.id, -1);
      break;
    case MenuEventKind::Right:
    case MenuEventKind::Activated:
      change(ctx, event.id, +1);
      break;
    case MenuEventKind::Back:
      return screens::pop();
    default:
      break;
  }
  return screens::stay();
}

void SettingsScreen::change(screens::Context& ctx, const std::string& key, int d) {
  ctx.settings.change(key, d);
  screens::apply_settings(ctx);
  // Every change is written at once: leaving the screen saves nothing more.
  ctx.settings.save(ctx.storage);
  // Storage::save logs a failed write itself, so its status is not used here and the new value
  // stays in effect.
  ctx.storage.save();
  // Comes after the settings are applied, so that the texts are looked up in the new language.
  if (key == kLanguageKey) refresh_texts(ctx);
  MenuItem* item = menu_.find(key);
  const std::string value = ctx.settings.value_text(key, settings::settings_text(ctx.messages));
  // The key comes from the caller and may have no item in this menu.
  if (item != nullptr) item->value_text = value;
  play_ui_sound(ctx, "ui/move");
  ctx.speech.speak(value, true);
}

std::unique_ptr<SettingsScreen> make_settings_screen(const screens::Context& ctx) {
  return std::make_unique<SettingsScreen>(ctx);
}

}  // namespace orvex::ui
