/*
 * Drives the settings screen with key presses in a running app and checks that a change reaches
 * the stored setting, the speech, the save file and the mixer. Tests start the app, then choose a
 * language or value, and only then open the screen, because the menu is built from the context it
 * is given. Speech and sounds pile up until said() or played() collects them, so a test drains
 * them before the key press it judges. The screen pointers handed out belong to the stack and die
 * with the screen.
 */
#include "engine/ui/settings_screen.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/screens/settings_link.h"
#include "engine/ui/list_screen.h"
#include "tests/engine/ui/ui_fixture.h"
#include "tests/support/case_name.h"

namespace orvex::ui::test {
namespace {

// The key also forms the id of the label: "settings-" plus the key, as in the extra texts below.
const char* const kGameSwitch = "announce-throws";

AssetOptions three_languages() {
  AssetOptions assets;
  assets.languages = {"en", "es", "pt"};
  assets.extra["en"] = "settings-announce-throws = Announce throws\n";
  assets.extra["es"] = "settings-announce-throws = Anunciar jugadas\n";
  assets.extra["pt"] = "settings-announce-throws = Anunciar jogadas\n";
  return assets;
}

class SettingsScreenTest : public UiTest {
 protected:
  // The default declarations pair a toggle that gets a menu item with a slider whose last argument
  // keeps it out of the menu, so the expected item counts leave "hidden-thing" out.
  void start_settings(AssetOptions assets = three_languages(),
                      std::vector<std::pair<std::string, std::string>> env = {},
                      std::vector<SettingDecl> decls = {
                          SettingDecl::toggle(kGameSwitch, false),
                          SettingDecl::slider("hidden-thing", 0, 1, 0.1, 0.5, true)}) {
    start(std::move(assets), std::move(env), std::move(decls));
  }

  // Selects a language as the settings screen would have left it.
  void use_language(const std::string& key) {
    // The value must be stored first, because apply_settings works from the settings in the
    // context.
    ctx().settings.set("language", key);
    screens::apply_settings(ctx());
  }

  SettingsScreen* open_settings() {
    auto screen = make_settings_screen(ctx());
    // Taken before the move, which leaves `screen` empty and hands ownership to the stack.
    SettingsScreen* raw = screen.get();
    push(std::move(screen));
    return raw;
  }

  // Writes the index directly, so no arrow key is pressed on the way. A failed ASSERT leaves only
  // this helper, not the calling test, and needs the void return type.
  void focus(SettingsScreen* screen, std::string_view key) {
    auto at = screen->menu().index_of(key);
    ASSERT_TRUE(at.has_value()) << key;
    screen->menu().index = *at;
  }

  // Gives null when there is no save file and also when the file holds no settings. Parsing
  // without exceptions turns broken text into a discarded value, for which contains() is false.
  nlohmann::json saved_settings() {
    std::ifstream in(h().data_dir() / "save.json");
    if (!in) return nullptr;
    nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    return document.contains("settings") ? document["settings"] : nlohmann::json();
  }

  Strings ids(SettingsScreen* screen) {
    Strings out;
    for (const MenuItem& item : screen->menu().items) out.push_back(item.id);
    return out;
  }
};

TEST_F(SettingsScreenTest, OneItemPerVisibleSettingWithLanguageLast) {
  start_settings();
  use_language("en");
  SettingsScreen* screen = open_settings();
  EXPECT_EQ(h().top_name(), "settings");
  EXPECT_EQ(ids(screen), (Strings{"volume-master", "volume-sfx", "volume-music", "volume-ui", "volume-voice",
                                  kGameSwitch, "language"}));
  const Menu& menu = screen->menu();
  EXPECT_EQ(menu.title, "Settings");
  EXPECT_EQ(menu.items[0].role, Role::Slider);
  EXPECT_EQ(menu.items[5].role, Role::Selector);
  EXPECT_EQ(menu.items[6].role, Role::Selector);
  // The item has no options list, yet its text below still reads "English".
  EXPECT_TRUE(menu.items[6].options.empty());
  EXPECT_EQ(said(), (Strings{"Settings", "Master volume, slider, 100%, 1 of 7"}));
  // item_text takes an index from 0 while the spoken position counts from 1, so index 3 reads "4
  // of 7".
  EXPECT_EQ(menu.item_text(ctx(), 3), "Interface volume, slider, 50%, 4 of 7");
  EXPECT_EQ(menu.item_text(ctx(), 5), "Announce throws, selector, off, 6 of 7");
  EXPECT_EQ(menu.item_text(ctx(), 6), "Language, selector, English, 7 of 7");
}

struct LanguageItemCase {
  const char* name;
  std::vector<std::string> languages;
  std::vector<std::pair<std::string, std::string>> env;
};

class LanguageItemTest : public SettingsScreenTest, public ::testing::WithParamInterface<LanguageItemCase> {};

TEST_P(LanguageItemTest, LanguageItemIsAbsent) {
  AssetOptions assets = three_languages();
  assets.languages = GetParam().languages;
  start_settings(assets, GetParam().env);
  SettingsScreen* screen = open_settings();
  EXPECT_FALSE(screen->menu().index_of("language").has_value());
  // Five volumes and the game switch remain. The forced case still offers three languages, so
  // there the environment entry alone removes the item.
  EXPECT_EQ(screen->menu().items.size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageItemTest,
    ::testing::Values(LanguageItemCase{"one_language", {"en"}, {}},
                      LanguageItemCase{"forced_language", {"en", "es", "pt"}, {{"ORVEX_LANG", "es"}}}),
    testkit::CaseName{});

// `start` and `expected` are JSON values so that one table can hold slider numbers, switch states
// and language keys. `spoken` is also the expected value text of the item.
struct ChangeCase {
  const char* name;
  const char* key;
  nlohmann::json start;
  Key press;
  nlohmann::json expected;
  const char* spoken;
};

class ChangeTest : public SettingsScreenTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeTest, ChangesAppliesSavesAndSpeaks) {
  const ChangeCase& c = GetParam();
  start_settings();
  use_language("en");
  // Comes after use_language, so that the language case replaces the stored "en" with its own "pt"
  // while the other cases keep English value names.
  ctx().settings.set(c.key, c.start);
  SettingsScreen* screen = open_settings();
  focus(screen, c.key);
  said();
  played();
  press(c.press);
  EXPECT_EQ(*ctx().settings.get(c.key), c.expected);
  EXPECT_EQ(said(), Strings{c.spoken});
  EXPECT_EQ(screen->menu().find(c.key)->value_text, c.spoken);
  // The move sound only has to be among the sounds started; others do not fail the test.
  const Strings sounds = played();
  EXPECT_NE(std::find(sounds.begin(), sounds.end(), "ui/move"), sounds.end());
  // Saved to the file at once.
  const nlohmann::json saved = saved_settings();
  // Must stop the test on null, because reading a key from a const JSON value that is not an
  // object throws.
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved[c.key], c.expected);
  // No case changes this key, so finding it shows that the save holds more than the setting just
  // changed.
  EXPECT_EQ(saved["mix-defaults"], 0.5);
  EXPECT_EQ(h().top_name(), "settings");
}

// At either end a slider keeps its value but still speaks, sounds and saves. Enter steps a slider
// up, and both arrows flip a switch. The comparison is exact: plain 0.2 + 0.1 in doubles gives
// 0.30000000000000004, which would not equal the 0.3 expected by "slider_activate".
INSTANTIATE_TEST_SUITE_P(
    Keys, ChangeTest,
    ::testing::Values(ChangeCase{"slider_right", "volume-ui", 0.5, Key::ArrowRight, 0.6, "60%"},
                      ChangeCase{"slider_left", "volume-ui", 0.5, Key::ArrowLeft, 0.4, "40%"},
                      ChangeCase{"slider_at_max", "volume-ui", 1.0, Key::ArrowRight, 1.0, "100%"},
                      ChangeCase{"slider_at_min", "volume-master", 0.0, Key::ArrowLeft, 0.0, "0%"},
                      ChangeCase{"slider_activate", "volume-sfx", 0.2, Key::Enter, 0.3, "30%"},
                      ChangeCase{"switch_right", kGameSwitch, false, Key::ArrowRight, true, "on"},
                      ChangeCase{"switch_left", kGameSwitch, false, Key::ArrowLeft, true, "on"},
                      ChangeCase{"switch_activate", kGameSwitch, true, Key::Enter, false, "off"},
                      ChangeCase{"language_wraps", "language", "pt", Key::ArrowRight, "en", "English"}),
    testkit::CaseName{});

TEST_F(SettingsScreenTest, VolumeChangeReachesTheMixer) {
  start_settings();
  SettingsScreen* screen = open_settings();
  focus(screen, "volume-music");
  press(Key::ArrowLeft);
  // Gives the change time to arrive in the mixer before the engine is inspected.
  h().run_for(0.2);
  float volume = -1.0f;
  ctx().audio.inspect_engine(
      [&](const audio::AudioEngine& engine) { volume = engine.bus(audio::BUS_MUSIC).volume; });
  EXPECT_FLOAT_EQ(volume, 0.9f);
}

// Each volume setting reaches its own bus and "volume-master" the master
// volume; applied at start-up they hold from the next block, without a glide.
TEST_F(SettingsScreenTest, VolumeSettingsReachTheirBusesAndTheMaster) {
  start_settings();
  struct Case {
    const char* key;
    double value;
    std::optional<audio::BusIndex> bus;  // none: the master volume
  };
  // All five values differ, so a volume sent to the wrong bus shows up as a mismatch.
  const Case cases[] = {{"volume-master", 0.2, std::nullopt},
                        {"volume-sfx", 0.3, audio::BUS_SFX},
                        {"volume-music", 0.4, audio::BUS_MUSIC},
                        {"volume-ui", 0.5, audio::BUS_UI},
                        {"volume-voice", 0.6, audio::BUS_VOICE}};
  for (const Case& c : cases) ASSERT_TRUE(ctx().settings.set(c.key, c.value)) << c.key;
  screens::apply_settings(ctx(), true);
  ctx().audio.advance(0.01);
  ctx().audio.inspect_engine([&](const audio::AudioEngine& engine) {
    for (const Case& c : cases) {
      const audio::Smoothed& gain = c.bus ? engine.bus(*c.bus).gain : engine.master_volume();
      // The master has no separate volume field here, so the target of its gain stands in for it.
      // For a bus, the gain is used only to check that no glide is left.
      const float volume = c.bus ? engine.bus(*c.bus).volume : gain.target;
      EXPECT_FLOAT_EQ(volume, static_cast<float>(c.value)) << c.key;
      EXPECT_EQ(gain.remaining, 0.0f) << c.key;
    }
  });
}

TEST_F(SettingsScreenTest, LanguageChangeRebuildsTheMenuBeforeSpeaking) {
  start_settings();
  use_language("es");
  SettingsScreen* screen = open_settings();
  EXPECT_EQ(screen->menu().title, "Opciones");
  focus(screen, "language");
  said();
  press(Key::ArrowRight);
  EXPECT_EQ(ctx().messages.current(), "pt");
  EXPECT_EQ(ctx().settings.get_text("language"), "pt");
  // One utterance is expected: the new value under its own name, without the title or the item
  // being read again.
  EXPECT_EQ(said(), Strings{"Português"});
  const Menu& menu = screen->menu();
  EXPECT_EQ(menu.title, "Configurações");
  EXPECT_EQ(menu.item_text(ctx(), 0), "Volume geral, controle deslizante, 100%, 1 de 7");
  EXPECT_EQ(menu.item_text(ctx(), 5), "Anunciar jogadas, seletor, desativado, 6 de 7");
  EXPECT_EQ(menu.item_text(ctx(), 6), "Idioma, seletor, Português, 7 de 7");
  EXPECT_EQ(saved_settings()["language"], "pt");
}

TEST_F(SettingsScreenTest, ReturningRereadsLabelsInTheCurrentLanguage) {
  start_settings();
  use_language("en");
  SettingsScreen* screen = open_settings();
  // Something above the screen changed the language meanwhile.
  push_on_top(std::make_unique<ListScreen>("Other", std::vector<ListEntry>{}, "other"));
  use_language("es");
  // Drops what was said while the other screen was on top, so that the check below sees only the
  // speech of the return.
  said();
  press(Key::Escape);
  EXPECT_EQ(h().top_name(), "settings");
  EXPECT_EQ(said(), (Strings{"Opciones", "Volumen general, control deslizante, 100%, 1 de 7"}));
  EXPECT_EQ(screen->menu().title, "Opciones");
}

TEST_F(SettingsScreenTest, BackPopsWithoutChangingAnything) {
  start_settings();
  open_settings();
  press(Key::Escape);
  EXPECT_EQ(h().top_name(), "host");
  // Null here means that opening and leaving the screen stored no settings.
  EXPECT_EQ(saved_settings(), nullptr);
}

}  // namespace
}  // namespace orvex::ui::test
