/*
 * Sends one changed setting through Settings::apply into a message catalogue and a running speech
 * thread with a fake backend, then checks both ends. The steps depend on their order: declare,
 * change, apply, and last a flush, so that the commands have reached the fake before its call list
 * is read.
 */
#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/audio/audio.h"
#include "engine/i18n/catalogue.h"
#include "tests/support/fake_speech_backend.h"
#include "engine/speech/speech.h"
#include "engine/ui/settings.h"

namespace orvex::ui {
namespace {

using ::testing::ElementsAre;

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
  auto speech = speech::SpeechHandle::start({}, fake->factory());
  auto catalogue = two_languages();
  audio::Audio audio;

  Settings settings;
  settings.declare(SettingDecl::choice("language", {"en", "es"}, "en", true));
  settings.declare(SettingDecl::choice("speed", {"slow", "fast"}, "fast"));
  // One step on from the default "en" lands on "es", the second choice.
  settings.change("language", +1);
  settings.apply(audio, catalogue, speech);
  settings.set("language", "de");  // not in the catalogue: neither changes
  settings.apply(audio, catalogue, speech);

  EXPECT_EQ(catalogue.current(), "es");
  EXPECT_EQ(settings.value_text("language", catalogue), "Español");
  // The game's value message is found through the lookup chain's fallback.
  EXPECT_EQ(settings.value_text("speed", catalogue), "Fast");
  ASSERT_TRUE(speech.flush(std::chrono::seconds(5)));
  std::vector<std::string> languages;
  for (const auto& line : fake->calls()) {
    if (line.starts_with("set_language")) languages.push_back(line);
  }
  // One line although apply ran twice: the second apply must bring the backend nothing new.
  EXPECT_THAT(languages, ElementsAre("set_language reader es"));
}

}  // namespace
}  // namespace orvex::ui
