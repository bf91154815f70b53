/*
 * Checks the settings store on its own: what it declares by default, how a value is stepped and
 * put into words, and how values reach storage, the mixer and the speech language. Most tests
 * build a fresh Settings, declare or set a few keys, call change with a signed step, then read the
 * result back through get, values or value_text. FakeCatalogue stands in for the message
 * catalogue, and plain lambdas stand in for the effects of apply. Declarations must come before
 * set or load, since a key that is not declared is refused or skipped.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/storage/storage.h"
#include "engine/settings/settings.h"

namespace orvex::settings {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Message texts as a catalogue would give them.
struct FakeCatalogue {
  // There is no entry for a "slow" speed, so that option exercises the fallback to its own text.
  std::map<std::string, std::string> messages{
      {"settings-on", "on"}, {"settings-off", "off"}, {"settings-speed-fast", "Fast"}};
  // "xx" has no name here, so a current language of "xx" is shown as its bare key.
  std::map<std::string, std::string> names{{"en", "English"}, {"es", "Español"}};
  std::string current = "en";

  // The lambdas hold a pointer to this catalogue, so a later change to current shows in the next
  // text, and the catalogue must outlive the SettingsText it returns. An unknown message id comes
  // back as the id itself, so callers need the second function to tell a missing message from a
  // real one.
  SettingsText text() const {
    return SettingsText{[this](std::string_view id) {
                          auto found = messages.find(std::string(id));
                          return found == messages.end() ? std::string(id) : found->second;
                        },
                        [this](std::string_view id) { return messages.contains(std::string(id)); },
                        [this] { return current; },
                        [this](std::string_view key) -> std::optional<std::string> {
                          auto found = names.find(std::string(key));
                          if (found == names.end()) return std::nullopt;
                          return found->second;
                        }};
  }
};

// Returns keys in the order decls() holds them, so the caller can check position as well as
// presence.
std::vector<std::string> keys(const Settings& settings) {
  std::vector<std::string> out;
  for (const auto& d : settings.decls()) out.push_back(d.key);
  return out;
}

// The six built-in settings, in order. The expected values show that the ui volume starts at half
// while the other volumes start full.
TEST(Settings, EngineDeclarations) {
  Settings settings;
  EXPECT_THAT(keys(settings), ElementsAre("volume-master", "volume-sfx", "volume-music", "volume-ui",
                                          "volume-voice", "language"));
  EXPECT_EQ(settings.values(), Json::parse(R"({"volume-master": 1.0, "volume-sfx": 1.0, "volume-music": 1.0,
                                               "volume-ui": 0.5, "volume-voice": 1.0, "language": ""})"));
  for (const auto& d : settings.decls()) {
    SCOPED_TRACE(d.key);
    if (d.key == "language") {
      EXPECT_TRUE(d.hidden);
      ASSERT_TRUE(std::holds_alternative<Choice>(d.kind));
      EXPECT_TRUE(std::get<Choice>(d.kind).options.empty());
    } else {
      EXPECT_FALSE(d.hidden);
      ASSERT_TRUE(std::holds_alternative<Slider>(d.kind));
      const auto& slider = std::get<Slider>(d.kind);
      EXPECT_EQ(slider.min, 0.0);
      EXPECT_EQ(slider.max, 1.0);
      EXPECT_DOUBLE_EQ(slider.step, 0.1);
    }
  }
}

// Declaring a key again keeps its place in the list. The value moves to the new default only if it
// still equals the old one: volume-sfx goes from 1.0 to 0.8, while volume-ui, stepped from 0.5 to
// 0.6, ignores the new 0.3. A new key goes to the end.
TEST(Settings, RedeclaringReplacesInPlace) {
  Settings settings;
  settings.declare(SettingDecl::toggle("announce-throws", false));
  settings.change("volume-ui", +1);  // 0.6: no longer the default
  // The language keeps its default value, so it follows the new default.
  settings.declare(SettingDecl::choice("language", {"en", "es", "pt"}, "es", true));
  settings.declare(SettingDecl::slider("volume-ui", 0.0, 1.0, 0.1, 0.3));
  settings.declare(SettingDecl::slider("volume-sfx", 0.0, 1.0, 0.1, 0.8));
  EXPECT_THAT(keys(settings), ElementsAre("volume-master", "volume-sfx", "volume-music", "volume-ui",
                                          "volume-voice", "language", "announce-throws"));
  EXPECT_EQ(settings.get_text("language"), "es");
  EXPECT_DOUBLE_EQ(settings.get_number("volume-ui"), 0.6);  // the player's value stays
  EXPECT_DOUBLE_EQ(settings.get_number("volume-sfx"), 0.8);
  EXPECT_EQ(std::get<Choice>(settings.decl("language")->kind).options.size(), 3u);
  EXPECT_EQ(*settings.get("announce-throws"), Json(false));
}

// The step is added first, then the result is clamped and snapped. From 7.0 down one step is 6.9,
// clamped to 1.0; clamping before the step would give 0.9. From 0.34 up is 0.44, which snaps to
// 0.4.
TEST(Settings, SliderStepsClampAndValueText) {
  struct Case {
    const char* key;
    Json start;
    int d;
    double expected;
    const char* text;
  };
  const Case cases[] = {
      {"volume-ui", 0.5, +1, 0.6, "60%"},
      {"volume-ui", 1.0, +1, 1.0, "100%"},
      {"volume-master", 0.0, -1, 0.0, "0%"},
      {"volume-music", 0.3, -1, 0.2, "20%"},
      {"volume-sfx", 0.95, +1, 1.0, "100%"},     // clamped, then on the step grid
      {"volume-sfx", 0.34, +1, 0.4, "40%"},      // off-grid values snap to a step
      {"volume-voice", "loud", +1, 0.1, "10%"},  // wrong type counts from 0
      {"volume-voice", true, -1, 0.0, "0%"},
      {"volume-voice", 7.0, -1, 1.0, "100%"},  // out of range is clamped back in
  };
  FakeCatalogue catalogue;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.key << " from " << c.start.dump() << " by " << c.d);
    Settings settings;
    // set succeeds for any of these starts, even a string or a boolean: it checks that the key is
    // declared, not that the value fits, so change has to cope with the wrong type.
    ASSERT_TRUE(settings.set(c.key, c.start));
    settings.change(c.key, c.d);
    const Json* value = settings.get(c.key);
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(value->is_number());
    EXPECT_EQ(value->get<double>(), c.expected);  // exact: values stay on the decimal grid
    EXPECT_EQ(settings.value_text(c.key, catalogue.text()), c.text);
  }
}

// In doubles 7 * 0.1 is 0.7000000000000001, so a grid value built by multiplying alone would fail
// here, both in the exact comparison and in the dumped text that would end up in the save file.
TEST(Settings, StepsAccumulateWithoutDrift) {
  Settings settings;
  settings.set("volume-master", 0.0);
  for (int i = 0; i < 7; ++i) settings.change("volume-master", +1);
  EXPECT_EQ(settings.get_number("volume-master"), 0.7);
  EXPECT_EQ(settings.values()["volume-master"].dump(), "0.7");
}

// The percentage is the value over the maximum, not the raw value times 100: 50 of 200 is 25%, and
// one step of 10 makes it 60 of 200, or 30%.
TEST(Settings, SliderWithLargeRangeSpeaksAPercentOfItsMaximum) {
  Settings settings;
  settings.declare(SettingDecl::slider("speed", 0.0, 200.0, 10.0, 50.0));
  FakeCatalogue catalogue;
  EXPECT_EQ(settings.value_text("speed", catalogue.text()), "25%");
  settings.change("speed", +1);
  EXPECT_EQ(settings.get_number("speed"), 60.0);
  EXPECT_EQ(settings.value_text("speed", catalogue.text()), "30%");
}

// The sign of the step does not matter for a switch. A value that is not a boolean counts as off,
// so both "yes" and 1 turn to true, even though 1 might look like on.
TEST(Settings, SwitchFlipsEitherWay) {
  struct Case {
    Json start;
    int d;
    bool expected;
  };
  const Case cases[] = {
      {true, +1, false}, {true, -1, false}, {false, -1, true}, {"yes", +1, true}, {1, -1, true}};
  FakeCatalogue catalogue;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start.dump() << " by " << c.d);
    Settings settings;
    settings.declare(SettingDecl::toggle("announce-throws", false));
    settings.set("announce-throws", c.start);
    settings.change("announce-throws", c.d);
    EXPECT_EQ(*settings.get("announce-throws"), Json(c.expected));
    EXPECT_EQ(settings.value_text("announce-throws", catalogue.text()), c.expected ? "on" : "off");
  }
}

// The step moves the option's index and wraps at both ends: "pt" is index 2, so one up returns to
// "en". The unknown "xx" counts as index 0 and goes up to "es"; 42 also counts as index 0 and goes
// down to the last option, "pt".
TEST(Settings, ChoicesWrapRound) {
  struct Case {
    Json start;
    int d;
    const char* expected;
  };
  const Case cases[] = {
      {"es", +1, "pt"}, {"pt", +1, "en"}, {"en", -1, "pt"},
      {"es", -1, "en"}, {"xx", +1, "es"},  // an unknown value counts as the first option
      {42, -1, "pt"},                      // so does a value of the wrong type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start.dump() << " by " << c.d);
    Settings settings;
    settings.declare(SettingDecl::choice("language", {"en", "es", "pt"}, "en", true));
    settings.set("language", c.start);
    settings.change("language", c.d);
    EXPECT_EQ(settings.get_text("language"), c.expected);
  }
  Settings settings;  // the engine's language has no options until start-up adds them
  // With an empty list there is no option count to wrap by, so the value has to stay as it was.
  settings.change("language", +1);
  EXPECT_EQ(settings.get_text("language"), "");
}

// An ordinary choice looks up a message id made of the key and the option, such as
// settings-speed-fast, and falls back to the option's text. The language goes through the
// catalogue's names instead, with the bare key as its fallback.
TEST(Settings, ChoiceValueTexts) {
  FakeCatalogue catalogue;
  Settings settings;
  settings.declare(SettingDecl::choice("language", {"en", "es", "xx"}, "en", true));
  settings.declare(SettingDecl::choice("speed", {"slow", "fast"}, "fast"));
  // The language reads the catalogue's current language, not the stored value.
  settings.set("language", "xx");
  catalogue.current = "es";
  EXPECT_EQ(settings.value_text("language", catalogue.text()), "Español");
  catalogue.current = "xx";
  EXPECT_EQ(settings.value_text("language", catalogue.text()), "xx");
  EXPECT_EQ(settings.value_text("speed", catalogue.text()), "Fast");
  settings.change("speed", -1);
  EXPECT_EQ(settings.value_text("speed", catalogue.text()), "slow");
  EXPECT_EQ(settings.value_text("undeclared", catalogue.text()), "");
}

// Loading filters by declared key but not by type, so "half" is kept for a slider and reads as 0%
// until it is changed.
TEST(Settings, LoadTakesDeclaredKeysOnly) {
  storage::Storage storage;
  storage.set("settings", Json::parse(R"({"volume-music": 0.3, "volume-ui": "half", "stale-key": true,
                                          "mix-defaults": 0.5, "language": "pt"})"));
  Settings settings;
  settings.load(storage);
  EXPECT_DOUBLE_EQ(settings.get_number("volume-music"), 0.3);
  EXPECT_EQ(*settings.get("volume-ui"), Json("half"));  // tolerated as stored
  EXPECT_EQ(settings.get_text("language"), "pt");
  EXPECT_EQ(settings.get("stale-key"), nullptr);
  EXPECT_EQ(settings.get("mix-defaults"), nullptr);
  FakeCatalogue catalogue;
  EXPECT_EQ(settings.value_text("volume-ui", catalogue.text()), "0%");

  // Saving into the same storage drops the stale key, so the old settings object is not merged
  // with the new one. mix-defaults is written although get does not know it as a setting.
  settings.save(storage);
  const Json* saved = storage.get("settings");
  ASSERT_NE(saved, nullptr);
  EXPECT_FALSE(saved->contains("stale-key"));
  EXPECT_EQ(saved->at("mix-defaults"), Json(0.5));
}

// Stored settings of the wrong shape must leave the defaults untouched, just as when nothing is
// stored at all.
TEST(Settings, LoadIgnoresMissingOrNonObjectSettings) {
  for (const char* stored : {"[1, 2]", "\"volume\"", "null", "3"}) {
    SCOPED_TRACE(stored);
    storage::Storage storage;
    storage.set("settings", Json::parse(stored));
    Settings settings;
    settings.load(storage);
    EXPECT_EQ(settings.values(), Settings().values());
  }
  storage::Storage empty;
  Settings settings;
  settings.load(empty);
  EXPECT_EQ(settings.values(), Settings().values());
}

// Keys are written in alphabetical order, not in declaration order, and whole numbers keep their
// decimal point. The refused set must leave no trace in the text.
TEST(Settings, SaveFormat) {
  storage::Storage storage;
  Settings settings;
  settings.declare(SettingDecl::toggle("announce-throws", true));
  settings.change("volume-ui", +1);
  EXPECT_FALSE(settings.set("not-declared", 1));
  settings.save(storage);
  EXPECT_TRUE(storage.dirty());
  EXPECT_EQ(storage::serialise_document(storage.document()),
            "{\n"
            "  \"settings\": {\n"
            "    \"announce-throws\": true,\n"
            "    \"language\": \"\",\n"
            "    \"mix-defaults\": 0.5,\n"
            "    \"volume-master\": 1.0,\n"
            "    \"volume-music\": 1.0,\n"
            "    \"volume-sfx\": 1.0,\n"
            "    \"volume-ui\": 0.6,\n"
            "    \"volume-voice\": 1.0\n"
            "  }\n"
            "}");
  // The saved values load back unchanged.
  Settings again;
  // The default here is the opposite of the saved value, so true can only have come from storage.
  again.declare(SettingDecl::toggle("announce-throws", false));
  again.load(storage);
  EXPECT_EQ(again.values(), settings.values());
}

// Each numeric volume goes to the bus named by its key without the "volume-" prefix, in
// declaration order. The language goes to the catalogue first, and speech is told only if the
// catalogue accepts the tag.
TEST(Settings, ApplyReachesMixerCatalogueAndSpeech) {
  struct Effects {
    std::vector<std::pair<std::string, float>> volumes;
    std::vector<std::string> selected;
    std::vector<std::string> spoken_languages;
    std::vector<std::string> known{"en", "es"};

    // The lambdas write into this object, so it must stay alive while apply runs.
    SettingsEffects sinks() {
      return SettingsEffects{
          [this](std::string_view bus, float v) { volumes.emplace_back(std::string(bus), v); },
          [this](std::string_view tag) {
            // The tag is recorded before the answer is worked out, so a refused language still
            // counts as a selection attempt.
            selected.emplace_back(tag);
            return std::find(known.begin(), known.end(), tag) != known.end();
          },
          [this](std::string_view tag) { spoken_languages.emplace_back(tag); }};
    }
  };

  Settings settings;
  settings.declare(SettingDecl::toggle("announce-throws", true));
  settings.set("volume-music", 0.3);
  settings.set("volume-sfx", "broken");  // not a number: left alone
  settings.set("volume-voice", 4.0);     // out of range: clamped
  settings.set("language", "es");
  Effects effects;
  settings.apply(effects.sinks());
  EXPECT_THAT(effects.volumes,
              ElementsAre(Pair("master", 1.0f), Pair("music", 0.3f), Pair("ui", 0.5f), Pair("voice", 1.0f)));
  EXPECT_THAT(effects.selected, ElementsAre("es"));
  EXPECT_THAT(effects.spoken_languages, ElementsAre("es"));

  struct LanguageCase {
    const char* value;
    std::size_t selects;
    std::size_t speaks;
  };
  // An empty language is not even offered to the catalogue. "de" is offered once, but it is not in
  // the known list, so speech keeps its language.
  for (const LanguageCase c : {LanguageCase{"", 0, 0}, LanguageCase{"de", 1, 0}}) {
    SCOPED_TRACE(c.value);
    Effects other;
    settings.set("language", c.value);
    settings.apply(other.sinks());
    EXPECT_EQ(other.selected.size(), c.selects);
    EXPECT_EQ(other.spoken_languages.size(), c.speaks);
  }
  settings.apply(SettingsEffects{});  // nothing wired: nothing happens, nothing breaks
}

}  // namespace
}  // namespace orvex::settings
