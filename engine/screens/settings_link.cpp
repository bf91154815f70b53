#include "engine/screens/settings_link.h"

#include "engine/screens/context.h"

namespace orvex::screens {

void apply_settings(Context& ctx, bool at_once) {
  ui::SettingsEffects effects;
  effects.set_bus_volume = [&ctx, at_once](std::string_view bus, float volume) {
    ctx.audio.apply_volume_setting("volume-" + std::string(bus), volume, at_once);
  };
  effects.select_language = [&ctx](std::string_view tag) { return ctx.messages.select_language(tag); };
  effects.set_speech_language = [&ctx](std::string_view tag) { ctx.speech.set_language(tag); };
  ctx.settings.apply(effects);
}

}  // namespace orvex::screens
