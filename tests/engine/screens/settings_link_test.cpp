/*
 * Follows a language setting from the settings through apply_settings to the message catalogue and
 * the speech backend. A fake backend notes the calls it gets on the speech thread, so the test
 * flushes the queue before reading them.
 */
#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/i18n/catalogue.h"
#include "engine/screens/context.h"
#include "engine/screens/settings_link.h"
#include "tests/support/fake_speech_backend.h"
#include "engine/speech/speech.h"

namespace orvex::screens {
namespace {

using settings::SettingDecl;
using ::testing::ElementsAre;

// Spanish has no text for the fast speed, so looking it up has to fall back to English.
i18n::Catalogue two_languages() {
  return i18n::Catalogue::from_sources(
      {{"en", "locale-name = English\nsettings-speed-fast = Fast\n"}, {"es", "locale-name = Español\n"}},
      "en");
}

TEST(SettingsWiring, LanguageReachesCatalogueAndSpeechThread) {
  auto fake = speech::FakeSpeech::make();
  speech::FakeBackendSpec reader;
  reader.name = "reader";
  fake->set_available(reader);
  Context ctx;
  ctx.speech = speech::SpeechHandle::start({}, fake->factory());
  ctx.messages = two_languages();

  settings::Settings& settings = ctx.settings;
  settings.declare(SettingDecl::choice("language", {"en", "es"}, "en", true));
  settings.declare(SettingDecl::choice("speed", {"slow", "fast"}, "fast"));
  // One step forward in the list of choices, from "en" to "es".
  settings.change("language", +1);
  apply_settings(ctx);
  settings.set("language", "de");  // not in the catalogue: neither changes
  apply_settings(ctx);

  EXPECT_EQ(ctx.messages.current(), "es");
  EXPECT_EQ(settings.value_text("language", ctx.messages), "Español");
  // The game's value message is found through the lookup chain's fallback.
  EXPECT_EQ(settings.value_text("speed", ctx.messages), "Fast");
  // Waits for the speech thread to catch up; otherwise the call could still be missing from the
  // list.
  ASSERT_TRUE(ctx.speech.flush(std::chrono::seconds(5)));
  std::vector<std::string> languages;
  for (const auto& line : fake->calls()) {
    if (line.starts_with("set_language")) languages.push_back(line);
  }
  // Exactly one call: the refused "de" must not reach the backend.
  EXPECT_THAT(languages, ElementsAre("set_language reader es"));
}

}  // namespace
}  // namespace orvex::screens
