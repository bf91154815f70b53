#include "game/zumbel.h"

#include "engine/app/log.h"

namespace zumbel {
namespace {

// The first screen until the boot screen takes its place: it says the
// title and waits for Escape.
class FirstScreen final : public orvex::screens::Screen {
 public:
  std::string name() const override { return "boot"; }
  void on_enter(orvex::screens::Context& ctx) override { ctx.speech.speak(ctx.messages.tr("window-title"), true); }
  orvex::screens::Transition update(orvex::screens::Context& ctx) override {
    if (ctx.input.back()) return orvex::screens::quit();
    return orvex::screens::stay();
  }
};

}  // namespace

orvex::app::AppConfig make_config() {
  orvex::app::AppConfig config("zumbel", "Zumbel");
  config.speak_title = false;
  config.lazy_sounds = true;
  config.spatial.mode = orvex::audio::SpatialMode::Stereo;
  config.assets_fallback = std::filesystem::path(ZUMBEL_ASSETS_DIR);
  config.setting_decls.push_back(orvex::ui::SettingDecl::slider("volume-music", 0.0, 1.0, 0.1, 1.0));
  config.setting_decls.push_back(orvex::ui::SettingDecl::toggle("announce-throws", true));
  return config;
}

orvex::screens::ScreenPtr enter(orvex::screens::Context&) { return std::make_unique<FirstScreen>(); }

}  // namespace zumbel
