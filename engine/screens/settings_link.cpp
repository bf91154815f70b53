#include "engine/screens/settings_link.h"

#include "engine/screens/context.h"

namespace orvex::screens {

void apply_settings(Context& ctx) {
  ui::SettingsEffects effects;
  effects.set_bus_volume = [&ctx](std::string_view bus, float volume) {
    if (bus == "master") {
      ctx.audio.apply_volume_setting("volume-master", volume);
    } else {
      ctx.audio.apply_volume_setting("volume-" + std::string(bus), volume);
    }
  };
  effects.select_language = [&ctx](std::string_view tag) { return ctx.messages.select(tag); };
  effects.set_speech_language = [&ctx](std::string_view tag) { ctx.speech.set_language(tag); };
  ctx.settings.apply(effects);
}

}  // namespace orvex::screens
