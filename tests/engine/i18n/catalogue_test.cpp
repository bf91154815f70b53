// The message catalogue: loading the locales folder, the lookup chain over
// game and built-in bundles, language selection and the system language.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/i18n/catalogue.h"
#include "engine/platform/system_languages.h"
#include "tests/support/environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using orvex::i18n::Catalogue;
using orvex::testkit::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds catalogues from a temporary locales folder or from in-memory sources and checks which
// text each id yields. Most cases take the same path: create the catalogue with load or
// from_sources, switch with select_language where needed, then read texts with tr. Where log lines
// matter, a LogCapture is created before the call that should log them. The SystemLanguages
// fixture clears the locale variables before each of its cases and puts them back afterwards, so
// those results do not depend on the machine's own settings.
TEST(Catalogue, LoadsFilesAndFoldersAndSkipsWhatIsNotALanguage) {
  TempDir dir;
  const fs::path locales = dir.path() / "locales";
  // Within a folder the file whose path sorts first defines a repeated id.
  dir.write("locales/en/b.ftl", "greeting = from b\nonly-b = B\n");
  // Written after b.ftl, yet its greeting is the one expected below, so the order of creation has
  // no say.
  dir.write("locales/en/a.ftl", "greeting = from a\n");
  // Neither this file nor the upper-case .FTL one is read: tr gives back the bare ids "notes" and
  // "upper", its answer for an id it cannot find.
  dir.write("locales/en/notes.txt", "notes = ignored\n");
  dir.write("locales/en/upper.FTL", "upper = ignored\n");
  // A single file names its language by its stem, a folder by its own name: es.ftl gives "es",
  // pt-BR/main.ftl gives "pt-BR".
  dir.write("locales/es.ftl", "\xEF\xBB\xBFgreeting = hola\nbroken = {\nafter = sigue\n");
  dir.write("locales/pt-BR/main.ftl", "greeting = olá\n");
  // The underscore makes the stem an invalid id, so the language is left out of the list and a log
  // line says so.
  dir.write("locales/en_GB.ftl", "greeting = hello\n");
  dir.write("locales/README", "not a language file\n");
  // A link to nothing cannot be opened (where this system makes links).
  std::error_code link_error;
  // The error_code form does not throw where links are refused; the code it leaves decides whether
  // the dangling.ftl log line is expected further down.
  fs::create_symlink(locales / "en" / "missing-target", locales / "en" / "dangling.ftl", link_error);

  // Has to exist before load, since the lines checked at the end are logged while the folder is
  // read.
  orvex::testkit::LogCapture log("debug");
  Catalogue c = Catalogue::load(locales, "en");
  EXPECT_THAT(c.languages(), ElementsAre("en", "es", "pt-BR"));
  EXPECT_EQ(c.current(), "en");
  EXPECT_EQ(c.tr("greeting"), "from a");
  EXPECT_EQ(c.tr("only-b"), "B");
  EXPECT_EQ(c.tr("notes"), "notes");
  EXPECT_EQ(c.tr("upper"), "upper");
  // Fatal on failure, because the Spanish texts below would otherwise be looked up in English.
  ASSERT_TRUE(c.select_language("es"));
  // The byte-order mark does not cost the first message; the broken entry
  // does not cost the next one.
  EXPECT_EQ(c.tr("greeting"), "hola");
  EXPECT_EQ(c.tr("after"), "sigue");
  ASSERT_TRUE(c.select_language("pt-BR"));
  EXPECT_EQ(c.tr("greeting"), "olá");

  const auto lines = log.texts();
  EXPECT_THAT(lines, Contains("i18n: en_GB is not a language id"));
  if (!link_error) {
    EXPECT_THAT(lines, Contains("i18n: " + (locales / "en" / "dangling.ftl").string() +
                                ": No such file or directory"));
  }
  // Only the start of the line is matched, which leaves the parser's own wording after "parse
  // error " open.
  EXPECT_THAT(lines, Contains(HasSubstr("i18n: " + (locales / "es.ftl").string() + ": parse error ")));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("no locales found"))));
}

// The fallback may name a language that was not loaded: the list holds just "en" and "en" is
// current, while fallback() still reports the "es" that was asked for.
TEST(Catalogue, AMissingFolderLeavesAnEmptyEnglishBundle) {
  TempDir dir;
  orvex::testkit::LogCapture log("debug");
  Catalogue c = Catalogue::load(dir.path() / "nowhere", "es");
  EXPECT_THAT(log.texts(), Contains("i18n: no locales found in " + (dir.path() / "nowhere").string()));
  EXPECT_THAT(c.languages(), ElementsAre("en"));
  EXPECT_EQ(c.current(), "en");
  EXPECT_EQ(c.fallback(), "es");
  // current "en" first, then the fallback's engine texts.
  EXPECT_EQ(c.tr("role-button"), "button");
}

// Without any game files the engine's own English texts are available, and arguments are filled in
// as usual: index 3 and total 5 give "3 of 5".
TEST(Catalogue, DefaultCatalogueSpeaksTheEngineTexts) {
  const Catalogue c;
  EXPECT_EQ(c.tr("role-button"), "button");
  EXPECT_EQ(c.tr("menu-position", {{"index", 3}, {"total", 5}}), "3 of 5");
  EXPECT_THAT(c.languages(), ElementsAre("en"));
}

// A failed lookup returns the id as passed, including the dotted attribute form, so
// "title.nothing" comes back whole. has() tells a found text from such an echo.
TEST(Catalogue, MissingIdsAndArguments) {
  orvex::testkit::LogCapture log("debug");
  const Catalogue c =
      Catalogue::from_sources({{"en", "title = Zumbel\n    .hint = Press Enter\nbare =\n    .attr = A\n"}});
  EXPECT_EQ(c.tr("no-such-message"), "no-such-message");
  EXPECT_FALSE(c.has("no-such-message"));
  EXPECT_EQ(c.tr("title.hint"), "Press Enter");
  EXPECT_TRUE(c.has("title.hint"));
  EXPECT_EQ(c.tr("title.nothing"), "title.nothing");
  EXPECT_EQ(c.tr("bare"), "bare");  // a message without a value counts as absent
  EXPECT_EQ(c.tr("bare.attr"), "A");
  // A message that exists but lacks an argument is still formatted: the known index becomes 2, the
  // unknown one stays visible as {$total}, and the log names both message and variable.
  EXPECT_EQ(c.tr("menu-position", {{"index", 2}}), "2 of {$total}");
  const auto lines = log.texts();
  EXPECT_THAT(lines, Contains("i18n: missing key no-such-message"));
  EXPECT_THAT(lines, Contains("i18n: menu-position: unknown variable: $total"));
}

// The order shown is the current language's game text, its engine text, then the fallback's game
// text. From Spanish, "only-en" is found at the third step, while the English "game button" is not
// reached because the second step already has "botón".
TEST(Catalogue, LookupChainAcrossLanguagesAndSources) {
  Catalogue c = Catalogue::from_sources({
      {"es", "only-es = solo es\nmenu-position = { $index } sobre { $total }\n"},
      {"en", "only-en = english only\nrole-button = game button\n"},
  });
  ASSERT_TRUE(c.select_language("es"));
  EXPECT_EQ(c.tr("only-es"), "solo es");             // game bundle of the current language
  EXPECT_EQ(c.tr("role-edit"), "campo de edición");  // engine bundle of the current language
  EXPECT_EQ(c.tr("only-en"), "english only");        // game bundle of the fallback
  EXPECT_EQ(c.tr("role-button"), "botón");           // the current language's engine text first
  // Both the Spanish game source and the engine define this id; the game's wording "sobre" wins
  // within Spanish.
  EXPECT_EQ(c.tr("menu-position", {{"index", 3}, {"total", 5}}), "3 sobre 5");
  ASSERT_TRUE(c.select_language("en"));
  // A game's redefinition of an engine id changes that language only.
  EXPECT_EQ(c.tr("menu-position", {{"index", 3}, {"total", 5}}), "3 of 5");
  EXPECT_EQ(c.tr("role-button"), "game button");
}

// With "en" not among the sources, the first loaded language becomes current even though the
// fallback is English.
TEST(Catalogue, OnlySpanishWithEnglishFallback) {
  Catalogue c = Catalogue::from_sources({{"es", "title = Zumbel\n"}}, "en");
  EXPECT_THAT(c.languages(), ElementsAre("es"));
  EXPECT_EQ(c.current(), "es");
  // The result can be a language that is not loaded: nothing matches en_US, so the fallback id is
  // returned. Callers must therefore check what select_language returns; here it refuses and "es"
  // stays current.
  EXPECT_EQ(c.initial_language_for("en_US"), "en");
  EXPECT_FALSE(c.select_language(c.initial_language_for("en_US")));
  EXPECT_EQ(c.current(), "es");
  EXPECT_EQ(c.tr("settings-title"), "Opciones");
}

// No prefix matching and no case folding: "pt" and "pt-br" both miss "pt-BR". A refused selection
// leaves the current language as it was.
TEST(Catalogue, SelectLanguageIsExact) {
  Catalogue c = Catalogue::from_sources({{"en", "a = A\n"}, {"pt-BR", "a = Á\n"}});
  EXPECT_FALSE(c.select_language("pt"));
  EXPECT_FALSE(c.select_language("pt-br"));
  EXPECT_FALSE(c.select_language(""));
  EXPECT_EQ(c.current(), "en");
  EXPECT_TRUE(c.select_language("pt-BR"));
  EXPECT_EQ(c.current(), "pt-BR");
  EXPECT_EQ(c.tr("a"), "Á");
}

// Unlike select_language, this match is loose: case is ignored, an underscore counts as a hyphen,
// and a region may be dropped. Sources with empty text still count as available languages.
TEST(Catalogue, InitialLanguageFromTheSystemLanguage) {
  const Catalogue c = Catalogue::from_sources({{"en", ""}, {"pt", ""}, {"zh-hant", ""}}, "en");
  struct Case {
    const char* system;
    const char* expected;
  };
  // pt_BR has no exact match, so its region is dropped and "pt" is found. zh-Hans-CN finds neither
  // its script nor a plain "zh" and ends at the fallback "en". The id returned is spelled as in
  // the sources, hence "zh-hant".
  for (const Case& k : std::vector<Case>{{"pt-BR", "pt"},
                                         {"pt_BR", "pt"},
                                         {"PT", "pt"},
                                         {"zh-Hant", "zh-hant"},
                                         {"zh-Hans-CN", "en"},
                                         {"de-DE", "en"},
                                         {"", "en"}}) {
    EXPECT_EQ(c.initial_language_for(k.system), k.expected) << k.system;
  }
}

// A language without a locale-name message is listed under its id, as "en" is here. The pairs come
// sorted by id, although the sources name "es" first.
TEST(Catalogue, LanguageNamesUseLocaleName) {
  const Catalogue c = Catalogue::from_sources({{"es", "locale-name = Español\n"}, {"en", "other = x\n"}});
  EXPECT_THAT(c.language_names(), ElementsAre(std::pair<std::string, std::string>{"en", "en"},
                                              std::pair<std::string, std::string>{"es", "Español"}));
}

TEST(Catalogue, EveryEngineMessageResolvesInEveryBuiltInLanguage) {
  // An id added to the engine texts is covered by this test only once it is listed here.
  const std::vector<const char*> ids = {"role-button",
                                        "role-edit",
                                        "role-selector",
                                        "role-slider",
                                        "role-tab",
                                        "role-number",
                                        "role-checkbox",
                                        "checkbox-checked",
                                        "checkbox-unchecked",
                                        "menu-position",
                                        "menu-unavailable",
                                        "text-deleted",
                                        "text-empty",
                                        "text-space",
                                        "text-hint",
                                        "settings-title",
                                        "settings-on",
                                        "settings-off",
                                        "settings-language",
                                        "settings-volume-master",
                                        "settings-volume-sfx",
                                        "settings-volume-music",
                                        "settings-volume-ui",
                                        "settings-volume-voice",
                                        "highscores-title",
                                        "highscores-empty",
                                        "highscores-entry",
                                        "gameover-name",
                                        "gameover-save",
                                        "gameover-name-required",
                                        "gameover-saved",
                                        "gameover-not-ranked"};
  // The fallback is the language itself, so nothing can come from English by way of it.
  for (const char* language : {"en", "es", "pt"}) {
    // A fresh capture for each language, so a logged line is blamed on the right one.
    orvex::testkit::LogCapture log("debug");
    // The empty source makes the language available without any game text, so whatever is found
    // comes from the engine's bundle.
    const Catalogue c = Catalogue::from_sources({{language, ""}}, language);
    for (const char* id : ids) {
      // One argument set serves all the messages; those a message does not use cause no log line.
      // A message with a new variable needs it added here, or the brace check below fails.
      const std::string text =
          c.tr(id, {{"index", 1}, {"total", 2}, {"rank", 3}, {"name", "Ana"}, {"score", 40}});
      // An absent text comes back as its own id, and an unresolved variable leaves a brace such as
      // {$total}; the two checks tell these cases apart.
      EXPECT_NE(text, id) << language << " " << id;
      EXPECT_THAT(text, Not(HasSubstr("{"))) << language << " " << id;
    }
    EXPECT_THAT(log.texts(), Not(Contains(HasSubstr("i18n:")))) << language;
  }
  const Catalogue es = Catalogue::from_sources({{"es", ""}}, "es");
  const Catalogue en = Catalogue::from_sources({{"en", ""}}, "en");
  EXPECT_EQ(es.tr("gameover-saved", {{"rank", 2}}), "Puntuación guardada. Puesto 2 en la tabla de récords.");
  // Catches a Spanish entry that merely repeats the English text, which the loop above would
  // accept.
  EXPECT_NE(es.tr("text-hint"), en.tr("text-hint"));
}

// Subtags are joined by hyphens and letter case is free. Digits may appear after the first subtag
// ("es-419") but not start it ("1en"). Single-letter subtags are refused, which rules out
// private-use and extension forms such as "en-x-private".
TEST(Catalogue, LanguageIds) {
  for (const char* good : {"en", "pt-BR", "es-419", "zh-Hant-TW", "sr-Latn", "de-CH-1996", "EN"}) {
    EXPECT_TRUE(orvex::i18n::is_language_id(good)) << good;
  }
  for (const char* bad : {"", "e", "en_US", "en-", "-en", "en--US", "1en", "en US", "english!",
                          "en-x-private", "en-u-ca-gregory", "toolonglanguage", "ä"}) {
    EXPECT_FALSE(orvex::i18n::is_language_id(bad)) << bad;
  }
}

// The locale variables, saved and restored around each case.
class SystemLanguages : public ::testing::Test {
 protected:
  // Listed from strongest to weakest, as the cases below show. The index is shared: saved_[i] and
  // values[i] belong to kNames[i], so reordering one means reordering all.
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // Copied into a string because getenv's pointer may not survive later changes to the
      // environment. An unset variable is kept as nullopt, apart from one set to "".
      saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
      orvex::testkit::unset_env(name);
    }
  }
  void TearDown() override {
    // Bounded by saved_, so only variables whose old value was recorded are touched.
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        orvex::testkit::set_env(kNames[i], saved_[i]->c_str());
      } else {
        orvex::testkit::unset_env(kNames[i]);
      }
    }
  }
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(SystemLanguages, ReadsTheLocaleEnvironmentInOrder) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows reports the preferred UI languages, not the locale environment";
#endif
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::vector<std::string> expected;
  };
  // Only the first entry of the LANGUAGE list is used, and an empty LANGUAGE is passed over.
  // Codeset and modifier are cut: "fr_FR.UTF-8@euro" gives "fr_FR". A C or POSIX locale ends the
  // search with an empty list, so LC_ALL=C.UTF-8 hides the German LANG.
  const std::vector<Case> cases = {
      {"pt_BR:en", "es_ES.UTF-8", nullptr, "de_DE.UTF-8", {"pt_BR"}},
      {"", "es_ES.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", {"es_ES"}},
      {nullptr, nullptr, "fr_FR.UTF-8@euro", "de_DE.UTF-8", {"fr_FR"}},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de_DE"}},
      {nullptr, "C.UTF-8", nullptr, "de_DE.UTF-8", {}},
      {nullptr, nullptr, nullptr, "POSIX", {}},
      {nullptr, nullptr, nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    const char* values[] = {c.language, c.lc_all, c.lc_messages, c.lang};
    for (std::size_t i = 0; i < 4; ++i) {
      // Null unsets the variable, while "" sets it to empty. Unsetting also clears what the
      // previous case left behind.
      if (values[i]) {
        orvex::testkit::set_env(kNames[i], values[i]);
      } else {
        orvex::testkit::unset_env(kNames[i]);
      }
    }
    EXPECT_EQ(orvex::platform::system_languages(), c.expected)
        << (c.language ? c.language : "-") << " " << (c.lc_all ? c.lc_all : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST_F(SystemLanguages, PortugueseBrazilPicksPortuguese) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows reports the preferred UI languages, not the locale environment";
#endif
  // Must come before initial_language, which depends on the environment: the codeset is cut to
  // leave pt_BR, then the region is dropped to reach the available "pt".
  orvex::testkit::set_env("LANG", "pt_BR.UTF-8");
  const Catalogue c = Catalogue::from_sources({{"en", ""}, {"pt", ""}});
  EXPECT_EQ(c.initial_language(), "pt");
}

}  // namespace
