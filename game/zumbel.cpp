/*
 * Builds the engine configuration and, on entry, sets up the save session and hands over the boot
 * screen.
 */
#include "game/zumbel.h"

#include "game/save/save.h"
#include "game/screens/boot.h"

namespace zumbel {

orvex::app::AppConfig make_config() {
  orvex::app::AppConfig config("zumbel", "Zumbel");
  config.speak_title = false;
  config.lazy_sounds = true;
  // The boot screen's loading music is the first thing the player hears.
  config.early_sounds = {"loadbgm"};
  config.spatial.mode = orvex::audio::SpatialMode::Stereo;
  // Runs from 0 to 1 in steps of 0.1 and starts at 1.
  config.setting_decls.push_back(orvex::settings::SettingDecl::slider("volume-music", 0.0, 1.0, 0.1, 1.0));
  config.setting_decls.push_back(orvex::settings::SettingDecl::toggle("announce-throws", true));
  return config;
}

orvex::screens::ScreenPtr enter(orvex::screens::Context& ctx) {
  // The session must exist before any screen asks the context for it.
  save::create_session(ctx);
  return std::make_unique<BootScreen>();
}

}  // namespace zumbel
