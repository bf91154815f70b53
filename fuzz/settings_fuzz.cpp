// The settings reader on an arbitrary save document, with the engine's
// declarations plus a game switch and choice. Whatever is stored, the
// read-out, steps and effects must cope, and volumes stay within range.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/settings/settings.h"
#include "fuzz/fuzz_support.h"

using orvex::settings::SettingDecl;
using orvex::settings::Settings;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvex::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto storage = orvex::fuzz::storage_from_bytes(orvex::fuzz::as_text(data, size));

  Settings settings;
  // The same two declarations are repeated for `reread`; keep both places alike, or the final
  // comparison may differ for reasons other than storage.
  settings.declare(SettingDecl::toggle("announce-throws", true));
  settings.declare(SettingDecl::choice("difficulty", {"easy", "normal", "hard"}, "normal"));
  settings.load(storage);

  // The second callback says yes only to ids of even length, so both answers can occur; the last
  // one knows just "en" and gives nothing for other keys.
  const orvex::settings::SettingsText text{[](std::string_view id) { return std::string(id); },
                                           [](std::string_view id) { return id.size() % 2 == 0; },
                                           [] { return std::string("en"); },
                                           [](std::string_view key) -> std::optional<std::string> {
                                             if (key == "en") return std::string("English");
                                             return std::nullopt;
                                           }};
  orvex::settings::SettingsEffects effects;
  // The check sits in the callback, so it covers the volumes passed by both apply calls: values as
  // loaded and values after the steps.
  effects.set_bus_volume = [](std::string_view, float volume) {
    ORVEX_FUZZ_CHECK(volume >= 0.0f && volume <= 1.0f);
  };
  // Accepts only "en"; the next callback then fails the run if a refused tag is still handed to
  // speech.
  effects.select_language = [](std::string_view tag) { return tag == "en"; };
  effects.set_speech_language = [](std::string_view tag) { ORVEX_FUZZ_CHECK(tag == "en"); };
  settings.apply(effects);

  for (const SettingDecl& decl : settings.decls()) (void)settings.value_text(decl.key, text);
  // One step up and two down probe both ends: a slider at 1 is asked to go above it, and one at 0
  // goes up, back and is then asked to go below.
  for (int d : {1, -1, -1}) {
    for (const SettingDecl& decl : settings.decls()) settings.change(decl.key, d);
  }
  // A step always leaves a slider inside its range, whatever it held before.
  for (const char* volume : {"volume-master", "volume-sfx", "volume-music", "volume-ui", "volume-voice"}) {
    // The fallback of -1 lies outside the range, so a missing volume fails the check too, as does
    // NaN.
    const double v = settings.get_number(volume, -1.0);
    ORVEX_FUZZ_CHECK(v >= 0.0 && v <= 1.0);
  }
  settings.apply(effects);

  orvex::storage::Storage out;
  settings.save(out);
  Settings reread;
  reread.declare(SettingDecl::toggle("announce-throws", true));
  reread.declare(SettingDecl::choice("difficulty", {"easy", "normal", "hard"}, "normal"));
  reread.load(out);
  ORVEX_FUZZ_CHECK(reread.values() == settings.values());
  return 0;
}
