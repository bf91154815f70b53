#include "engine/screens/settings_link.h"

#include "engine/screens/context.h"

namespace orvex::screens {

void apply_settings(Context& ctx, bool at_once) {
  settings::SettingsEffects effects;
  // "volume-master" is the master volume, "volume-<bus>" that bus's; the
  // sliders glide over 0.05 s, or hold from the next block at start-up.
  effects.set_bus_volume = [&ctx, at_once](std::string_view bus, float volume) {
    constexpr float kSettingFade = 0.05f;
    if (bus == "master")
      ctx.audio.set_master_volume(volume, kSettingFade, at_once);
    else if (const auto b = audio::bus_from_name(bus))
      ctx.audio.set_bus_volume(*b, volume, kSettingFade, at_once);
  };
  effects.select_language = [&ctx](std::string_view tag) { return ctx.messages.select_language(tag); };
  effects.set_speech_language = [&ctx](std::string_view tag) { ctx.speech.set_language(tag); };
  ctx.settings.apply(effects);
}

}  // namespace orvex::screens
