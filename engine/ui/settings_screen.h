#pragma once
// The generic settings screen: a spoken menu with one item per visible
// setting of the registry (the language last). Left and right (and
// activation, as +1) change the focused setting; each change is applied and
// saved at once and the new value is spoken. A language change rebuilds the
// whole menu in the new language first. Back pops it. Main thread only.

#include <memory>
#include <string>

#include "engine/screens/screen.h"
#include "engine/ui/menu.h"
#include "engine/settings/settings.h"

namespace orvex::ui {

class SettingsScreen : public screens::Screen {
 public:
  // Builds the menu from the context's settings and messages.
  explicit SettingsScreen(const screens::Context& ctx);

  std::string name() const override { return "settings"; }
  void on_enter(screens::Context& ctx) override;
  void on_resume(screens::Context& ctx) override;
  screens::Transition update(screens::Context& ctx) override;

  const Menu& menu() const { return menu_; }
  Menu& menu() { return menu_; }

  // Changes one setting by d (-1 or +1), applies and saves the settings,
  // refreshes the item (every item and the title after a language change),
  // plays "ui/move" and speaks the new value.
  void change(screens::Context& ctx, const std::string& key, int d);

 private:
  // Recomputes the title and every item's label and value text.
  void refresh_texts(const screens::Context& ctx);

  Menu menu_;
};

// The settings screen, ready to push.
std::unique_ptr<SettingsScreen> make_settings_screen(const screens::Context& ctx);

}  // namespace orvex::ui
