// Checks the game's message files and sound names against what the code
// asks for. Message ids are read from the sources at test time (every
// tr("...") call, and every id-shaped literal that some message file
// defines), and from the game's own tables for the ids it builds at run
// time; each must exist in English, Spanish and Portuguese with the same
// arguments, none of them beyond what the code passes. Sound names come from
// the game's tables and from the play calls in the sources; each must be one
// the asset generator writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/highscores/highscores.h"
#include "engine/i18n/builtin_resources.h"
#include "engine/i18n/bundle.h"
#include "engine/i18n/catalogue.h"
#include "engine/i18n/fluent/ast.h"
#include "engine/i18n/fluent/parser.h"
#include "engine/settings/settings.h"
#include "game/items.h"
#include "game/numbers.h"
#include "game/scoring.h"
#include "game/screens/boot.h"
#include "game/screens/items.h"
#include "game/screens/learn.h"
#include "game/screens/main_menu.h"
#include "game/screens/round.h"
#include "game/screens/ufo.h"
#include "game/zumbel.h"
#include "game/sound_names.h"
#include "source_paths.h"

namespace {

namespace fs = std::filesystem;
namespace fluent = orvex::i18n::fluent;

const fs::path kRoot = ORVEX_SOURCE_DIR;
const fs::path kLocales = kRoot / "assets" / "locales";
constexpr std::array<std::string_view, 3> kLanguages = {"en", "es", "pt"};

using Names = std::set<std::string>;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string join(const Names& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return "{" + out + "}";
}

// ---------------------------------------------------------------------------
// Message files

void collect_variables(const fluent::Pattern& pattern, Names& out);

void collect_variables(const fluent::ExpressionPtr& expression, Names& out) {
  if (!expression) return;
  using Kind = fluent::Expression::Kind;
  switch (expression->kind) {
    case Kind::VariableReference:
      out.insert(expression->value);
      break;
    case Kind::SelectExpression:
      collect_variables(expression->selector, out);
      for (const auto& variant : expression->variants) collect_variables(variant.value, out);
      break;
    case Kind::Placeable:
      collect_variables(expression->inner, out);
      break;
    case Kind::FunctionReference:
    case Kind::TermReference:
      if (expression->arguments) {
        for (const auto& arg : expression->arguments->positional) collect_variables(arg, out);
        for (const auto& [name, arg] : expression->arguments->named) collect_variables(arg, out);
      }
      break;
    default:
      break;
  }
}

void collect_variables(const fluent::Pattern& pattern, Names& out) {
  for (const auto& element : pattern.elements) collect_variables(element.placeable, out);
}

// One language as the game sees it: the messages of its game file, then the
// engine's built-in ones for ids the game file does not define.
struct Language {
  std::string key;
  fluent::Resource game;
  fluent::Resource builtin;
  std::map<std::string, const fluent::Message*> game_messages;
  std::map<std::string, const fluent::Message*> messages;  // game first, then built-in

  const fluent::Message* find(std::string_view id) const {
    auto it = messages.find(std::string(id));
    return it == messages.end() ? nullptr : it->second;
  }

  // The variables a message uses, with those of the messages it references.
  Names variables(std::string_view id) const {
    Names out;
    std::set<std::string> seen;
    add_variables(std::string(id), out, seen);
    return out;
  }

 private:
  void add_variables(const std::string& id, Names& out, std::set<std::string>& seen) const {
    if (!seen.insert(id).second) return;
    const fluent::Message* message = find(id);
    if (message == nullptr) return;
    Names own;
    if (message->value) collect_variables(*message->value, own);
    for (const auto& attribute : message->attributes) collect_variables(attribute.value, own);
    out.insert(own.begin(), own.end());
    Names references;
    if (message->value) collect_references(*message->value, references);
    for (const auto& ref : references) add_variables(ref, out, seen);
  }

  static void collect_references(const fluent::Pattern& pattern, Names& out) {
    for (const auto& element : pattern.elements) collect_references(element.placeable, out);
  }
  static void collect_references(const fluent::ExpressionPtr& expression, Names& out) {
    if (!expression) return;
    using Kind = fluent::Expression::Kind;
    if (expression->kind == Kind::MessageReference) out.insert(expression->value);
    if (expression->kind == Kind::Placeable) collect_references(expression->inner, out);
    if (expression->kind == Kind::SelectExpression) {
      for (const auto& variant : expression->variants) collect_references(variant.value, out);
    }
  }
};

std::string_view builtin_source(std::string_view key) {
  for (auto* r = orvex::i18n::builtin_resources_begin(); r != orvex::i18n::builtin_resources_end(); ++r) {
    if (r->language == key) return r->source;
  }
  return {};
}

std::map<std::string, const fluent::Message*> messages_of(const fluent::Resource& resource) {
  std::map<std::string, const fluent::Message*> out;
  for (const auto& entry : resource.body) {
    if (entry.kind == fluent::Entry::Kind::Message) out.emplace(entry.message.id, &entry.message);
  }
  return out;
}

// Loaded once: the three message files and the built-in resources.
const std::map<std::string, Language>& languages() {
  static const auto* loaded = [] {
    auto* all = new std::map<std::string, Language>();
    for (std::string_view key : kLanguages) {
      Language& language = (*all)[std::string(key)];
      language.key = key;
      language.game = fluent::parse(read_text(kLocales / (std::string(key) + ".ftl")));
      language.builtin = fluent::parse(builtin_source(key));
      language.game_messages = messages_of(language.game);
      language.messages = language.game_messages;
      for (const auto& [id, message] : messages_of(language.builtin)) language.messages.emplace(id, message);
    }
    return all;
  }();
  return *loaded;
}

// ---------------------------------------------------------------------------
// Source scanning

// The code of a source file with comments blanked out (string literals kept,
// raw strings blanked), so that ids in comments do not count.
std::string strip_comments(const std::string& text) {
  std::string out = text;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < n; ++k) {
      if (out[k] != '\n') out[k] = ' ';
    }
  };
  while (i < n) {
    const char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      const std::size_t end = text.find('\n', i);
      blank(i, end == std::string::npos ? n : end);
      i = end == std::string::npos ? n : end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? n : end + 2;
      blank(i, stop);
      i = stop;
    } else if (c == 'R' && i + 1 < n && text[i + 1] == '"' &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
      const std::size_t open = text.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(close, open);
      const std::size_t stop = end == std::string::npos ? n : end + close.size();
      blank(i, stop);
      i = stop;
    } else if (c == '"' || c == '\'') {
      std::size_t k = i + 1;
      while (k < n && text[k] != c && text[k] != '\n') k += text[k] == '\\' ? 2 : 1;
      i = k + 1;
    } else {
      ++i;
    }
  }
  return out;
}

struct SourceFile {
  fs::path path;
  std::string code;
};

const std::vector<SourceFile>& sources() {
  static const auto* files = [] {
    auto* all = new std::vector<SourceFile>();
    for (const char* folder : {"game", "engine/ui", "engine/highscores"}) {
      std::error_code ec;
      for (const auto& entry : fs::recursive_directory_iterator(kRoot / folder, ec)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        all->push_back({entry.path(), strip_comments(read_text(entry.path()))});
      }
    }
    std::sort(all->begin(), all->end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return all;
  }();
  return *files;
}

std::vector<std::string> literals_in(std::string_view code) {
  static const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
  std::vector<std::string> out;
  const std::string text(code);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator();
       ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

// The top-level arguments of the call whose "(" is at `open`.
std::vector<std::string> call_arguments(const std::string& code, std::size_t open) {
  std::vector<std::string> args;
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t i = open; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"' || c == '\'') {
      std::size_t k = i + 1;
      while (k < code.size() && code[k] != c && code[k] != '\n') k += code[k] == '\\' ? 2 : 1;
      i = k;
      continue;
    }
    if (c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if (c == ')' || c == '}' || c == ']') {
      if (--depth == 0) {
        args.push_back(code.substr(start, i - start));
        return args;
      }
    } else if (c == ',' && depth == 1) {
      args.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

std::string trim(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool is_message_id(std::string_view text) {
  static const std::regex shape("[a-z][a-z0-9]*(-[a-z0-9]+)+");
  return std::regex_match(text.begin(), text.end(), shape);
}

// A message the code formats: its id, where, and the argument names it
// passes (nothing when the scan cannot tell).
struct MessageUse {
  std::string id;
  std::string where;
  std::optional<Names> args;
};

std::string where(const SourceFile& file, std::size_t offset) {
  const auto line =
      std::count(file.code.begin(), file.code.begin() + static_cast<std::ptrdiff_t>(offset), '\n') + 1;
  return fs::relative(file.path, kRoot).generic_string() + ":" + std::to_string(line);
}

// Every tr(...) call whose id is a literal (both ids of a `? :` choice
// count); ids built with "+" are left to the table of run-time ids.
std::vector<MessageUse> tr_calls() {
  static const std::regex call(R"re((^|[^A-Za-z0-9_])tr\s*\()re");
  static const std::regex named_arg(R"re(\{\s*"([A-Za-z_][A-Za-z0-9_-]*)"\s*,)re");
  std::vector<MessageUse> out;
  for (const auto& file : sources()) {
    const std::string& code = file.code;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), call); it != std::sregex_iterator(); ++it) {
      const std::size_t open = static_cast<std::size_t>(it->position(0) + it->length(0) - 1);
      const auto args = call_arguments(code, open);
      if (args.empty() || args.front().find('+') != std::string::npos) continue;
      std::optional<Names> passed = Names{};
      if (args.size() > 1) {
        const std::string second = trim(args[1]);
        if (second.starts_with("{")) {
          for (auto a = std::sregex_iterator(second.begin(), second.end(), named_arg);
               a != std::sregex_iterator(); ++a) {
            passed->insert((*a)[1].str());
          }
        } else {
          passed.reset();
        }
      }
      for (const auto& literal : literals_in(args.front())) {
        if (is_message_id(literal)) out.push_back({literal, where(file, open), passed});
      }
    }
  }
  return out;
}

// Id-shaped literals anywhere in the code (tables of ids, ids handed on to
// a helper that formats them later); most are message ids, some are setting
// keys or item names.
std::map<std::string, std::string> id_literals() {
  static const std::regex literal(R"re("([a-z][a-z0-9]*(?:-[a-z0-9]+)+)")re");
  std::map<std::string, std::string> out;
  for (const auto& file : sources()) {
    const std::string& code = file.code;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), literal); it != std::sregex_iterator();
         ++it) {
      out.emplace((*it)[1].str(), where(file, static_cast<std::size_t>(it->position(0))));
    }
  }
  return out;
}

// Ids the code builds at run time or keeps in tables, with the arguments
// it passes.
std::vector<MessageUse> run_time_ids() {
  std::vector<MessageUse> out;
  auto add = [&out](std::string id, std::string where, Names args = {}) {
    out.push_back({std::move(id), std::move(where), std::move(args)});
  };
  for (const auto& item : zumbel::SHOP_ITEMS) {
    add(zumbel::item_name_id(item.name), "SHOP_ITEMS");
    add(zumbel::item_about_id(item.name), "SHOP_ITEMS");
  }
  for (std::size_t row = 1; row < zumbel::ITEMS_ROWS.size(); ++row) {
    add(zumbel::item_name_id(zumbel::ITEMS_ROWS[row].id), "ITEMS_ROWS");
  }
  for (const auto& item : zumbel::USABLE_ITEMS) add(zumbel::item_name_id(item.name), "USABLE_ITEMS");
  for (const auto& entry : zumbel::MAIN_MENU_ENTRIES) add(std::string(entry.label), "MAIN_MENU_ENTRIES");
  for (const auto& entry : zumbel::LEARN_ENTRIES) {
    add(std::string(entry.label), "LEARN_ENTRIES");
    add(std::string(entry.description), "LEARN_ENTRIES");
  }
  for (const auto& row : zumbel::UFO_RESULTS) add(std::string(row.message), "UFO_RESULTS");
  for (auto hand : {zumbel::Hand::Guu, zumbel::Hand::Choki, zumbel::Hand::Paa}) {
    add(std::string(zumbel::hand_message(hand)), "hand_message");
  }
  for (auto id :
       {"lost-early", "lost-late", "lost-wrong", "gameover-name-required", "window-title", "locale-name"}) {
    add(id, "round, scores and start-up");
  }
  // Setting labels: "settings-" + key for the engine's settings and the game's.
  orvex::settings::Settings settings;
  const auto config = zumbel::make_config();
  for (const auto& decl : config.setting_decls) settings.declare(decl);
  for (const auto& decl : settings.decls()) add("settings-" + decl.key, "settings screen");
  // The high-score read-out, with the arguments the table passes.
  orvex::highscores::Highscores table;
  table.capacity = 10;
  for (const auto& message : table.messages()) add(message.id, "highscores");
  table.insert({"Ana", 12, nullptr});
  for (const auto& message : table.messages()) {
    Names args;
    for (const auto& [name, value] : message.args) args.insert(name);
    add(message.id, "highscores", args);
  }
  return out;
}

// ---------------------------------------------------------------------------

class MessageFiles : public ::testing::Test {
 protected:
  static const Language& lang(std::string_view key) { return languages().at(std::string(key)); }

  // Fails for an id missing in a language, for arguments that differ
  // between languages, and for arguments the code does not pass.
  static void expect_in_every_language(const MessageUse& use) {
    std::optional<Names> first;
    for (std::string_view key : kLanguages) {
      const Language& language = lang(key);
      if (language.find(use.id) == nullptr) {
        ADD_FAILURE() << "message \"" << use.id << "\" (used at " << use.where << ") is missing in " << key;
        continue;
      }
      const Names used = language.variables(use.id);
      if (first && used != *first) {
        ADD_FAILURE() << "message \"" << use.id << "\" uses " << join(used) << " in " << key << " but "
                      << join(*first) << " in " << kLanguages.front();
      }
      if (!first) first = used;
      if (use.args) {
        for (const auto& name : used) {
          if (!use.args->contains(name)) {
            ADD_FAILURE() << "message \"" << use.id << "\" in " << key << " uses $" << name << ", which "
                          << use.where << " does not pass (it passes " << join(*use.args) << ")";
          }
        }
      }
    }
  }
};

TEST_F(MessageFiles, ParseWithoutErrorsAndDefineTheSameIdsWithTheSameArguments) {
  for (std::string_view key : kLanguages) {
    const Language& language = lang(key);
    ASSERT_TRUE(fs::exists(kLocales / (std::string(key) + ".ftl"))) << key;
    for (const auto& error : language.game.errors) ADD_FAILURE() << key << ".ftl: " << error.to_string();
    EXPECT_GT(language.game_messages.size(), 50u) << key;
  }
  const Language& english = lang("en");
  for (std::size_t k = 1; k < kLanguages.size(); ++k) {
    const std::string_view key = kLanguages[k];
    const Language& other = lang(key);
    for (const auto& [id, message] : english.game_messages) {
      if (!other.game_messages.contains(id)) {
        ADD_FAILURE() << "\"" << id << "\" is in en.ftl but not in " << key << ".ftl";
      } else {
        EXPECT_EQ(join(english.variables(id)), join(other.variables(id)))
            << "arguments of \"" << id << "\" in " << key;
      }
    }
    for (const auto& [id, message] : other.game_messages) {
      if (!english.game_messages.contains(id))
        ADD_FAILURE() << "\"" << id << "\" is in " << key << ".ftl but not in en.ftl";
    }
  }
}

TEST_F(MessageFiles, EveryIdTheCodeFormatsExistsWithTheArgumentsItPasses) {
  const auto calls = tr_calls();
  // The scan must see the game's calls; an empty result means it is broken.
  ASSERT_GT(calls.size(), 40u);
  for (const auto& use : calls) expect_in_every_language(use);
  for (const auto& use : run_time_ids()) expect_in_every_language(use);
}

TEST_F(MessageFiles, IdLiteralsThatNameAMessageAnywhereNameItEverywhere) {
  std::size_t checked = 0;
  for (const auto& [id, place] : id_literals()) {
    bool somewhere = false;
    for (std::string_view key : kLanguages) somewhere = somewhere || lang(key).find(id) != nullptr;
    if (!somewhere) continue;  // a setting key, an item name, a save key
    ++checked;
    expect_in_every_language({id, place, std::nullopt});
  }
  EXPECT_GT(checked, 40u);
}

TEST_F(MessageFiles, HelpHasTheSameNumberedLinesInEveryLanguage) {
  // The help screen reads help-1, help-2, … up to the first missing number.
  std::optional<std::size_t> count;
  for (std::string_view key : kLanguages) {
    const Language& language = lang(key);
    std::size_t n = 0;
    while (language.find("help-" + std::to_string(n + 1)) != nullptr) ++n;
    EXPECT_GE(n, 5u) << key;
    if (count) {
      EXPECT_EQ(n, *count) << "help lines in " << key;
    }
    count = n;
    for (std::size_t k = 1; k <= n; ++k) {
      EXPECT_TRUE(language.variables("help-" + std::to_string(k)).empty()) << key << " help-" << k;
    }
    // A gap would hide the lines after it.
    for (const auto& [id, message] : language.game_messages) {
      if (!id.starts_with("help-") || id == "help-title") continue;
      const std::string number = id.substr(5);
      EXPECT_TRUE(
          std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c) != 0; }) &&
          std::stoul(number) <= n)
          << key << ": " << id << " is not read";
    }
  }
}

TEST_F(MessageFiles, EveryMessageFormatsWithoutErrorsForCountsThatSelectPlurals) {
  for (std::string_view key : kLanguages) {
    const Language& language = lang(key);
    orvex::i18n::Bundle bundle{std::string(key)};
    bundle.add_resource(language.game);
    bundle.add_resource(language.builtin);
    for (const auto& [id, message] : language.game_messages) {
      const fluent::Pattern* pattern = bundle.find(id);
      ASSERT_NE(pattern, nullptr) << key << " " << id;
      for (double count : {0.0, 1.0, 2.0, 5.0, 21.0, 1000000.0}) {
        orvex::i18n::Args args;
        for (const auto& name : language.variables(id)) args.emplace_back(name, count);
        std::vector<std::string> errors;
        const std::string text = bundle.format(*pattern, args, errors);
        EXPECT_TRUE(errors.empty()) << key << " " << id << ": " << (errors.empty() ? "" : errors.front());
        EXPECT_FALSE(trim(text).empty()) << key << " " << id;
      }
    }
  }
}

// Texts that state a rule of the game say what the game does, in every
// language: the mega booster covers the level it is used in and the next
// two; the shop's list opens only once the points have been read, and only
// with the keys it reads; the purchases towards the gift are counted until
// the game is closed.
TEST_F(MessageFiles, TextsThatStateARuleSayWhatTheGameDoes) {
  struct Case {
    std::string language;
    std::string id;
    std::vector<std::string> says;      // phrases that state the rule
    std::vector<std::string> promises;  // phrases that promise something else
  };
  const std::vector<Case> cases = {
      {"en", "item-mega-pointer-about", {"this level and the next two"}, {"next three levels"}},
      {"es", "item-mega-pointer-about", {"en este nivel y en los dos siguientes"}, {"tres niveles"}},
      {"pt", "item-mega-pointer-about", {"neste nível e nos dois seguintes"}, {"três níveis"}},
      {"en", "shop-hint", {"When your points have been read", "arrow key, Space or Enter"}, {"any key"}},
      {"es",
       "shop-hint",
       {"Cuando termine de leer tus puntos", "una flecha, Espacio o Intro"},
       {"cualquier"}},
      {"pt", "shop-hint", {"Depois que seus pontos forem lidos", "uma seta, Espaço ou Enter"}, {"qualquer"}},
      {"en", "help-12", {"before you close the game", "counts from zero"}, {}},
      {"es", "help-12", {"antes de cerrar el juego", "empieza de cero"}, {}},
      {"pt", "help-12", {"antes de fechar o jogo", "recomeça do zero"}, {}},
  };
  auto catalogue = orvex::i18n::Catalogue::load(kLocales);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language + " " + c.id);
    ASSERT_TRUE(catalogue.select_language(c.language));
    const std::string text = catalogue.tr(c.id);
    for (const auto& phrase : c.says) EXPECT_NE(text.find(phrase), std::string::npos) << text;
    for (const auto& phrase : c.promises) EXPECT_EQ(text.find(phrase), std::string::npos) << text;
  }
}

TEST_F(MessageFiles, CatalogueLoadsTheThreeLanguagesUnderTheirOwnNames) {
  auto catalogue = orvex::i18n::Catalogue::load(kLocales);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"en", "English"}, {"es", "Español"}, {"pt", "Português"}};
  EXPECT_EQ(catalogue.language_names(), expected);
  ASSERT_TRUE(catalogue.select_language("pt"));
  EXPECT_EQ(catalogue.tr("shop-points", {{"points", 0}}), "Você tem 0 pontos.");
  EXPECT_EQ(catalogue.tr("shop-points", {{"points", 1}}), "Você tem 1 ponto.");
  ASSERT_TRUE(catalogue.select_language("es"));
  EXPECT_EQ(catalogue.tr("bonus-new", {{"total", 1}}), "¡Sonido extra nuevo! Tu colección tiene 1 sonido.");
}

// ---------------------------------------------------------------------------
// Sound names

// Literal sound names in the sources: the first argument of every call whose
// name contains "play" (or of `start`), after a leading `ctx`; literals
// assigned to names ending in sound or clip, or listed in their braces;
// loops over a list of clips.
std::map<std::string, std::string> played_literals() {
  static const std::regex call(R"re((^|[^A-Za-z0-9_])([A-Za-z_]*play[A-Za-z_0-9]*|start)\s*\()re");
  static const std::regex assigned(R"re(\b[A-Za-z_0-9]*(?:sound|clip|SOUND|CLIP)\s*=\s*"([^"]*)")re");
  static const std::regex listed(
      R"re(\b[A-Za-z_0-9]*(?:sounds?|clips?|SOUNDS?|CLIPS?)\s*=?\s*\{([^{}]*)\})re");
  static const std::regex loop(
      R"re(for\s*\([A-Za-z_0-9:<>&\s]*?\b(?:clip|sound|name)[A-Za-z_0-9]*\s*:\s*\{([^}]*)\})re");
  std::map<std::string, std::string> out;
  auto add = [&out](const std::string& name, std::string place) {
    if (!name.empty()) out.emplace(name, std::move(place));
  };
  for (const auto& file : sources()) {
    if (!fs::relative(file.path, kRoot).generic_string().starts_with("game/")) continue;
    const std::string& code = file.code;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), call); it != std::sregex_iterator(); ++it) {
      const std::size_t open = static_cast<std::size_t>(it->position(0) + it->length(0) - 1);
      auto args = call_arguments(code, open);
      if (!args.empty() && trim(args.front()).ends_with("ctx")) args.erase(args.begin());
      if (args.empty() || args.front().find('+') != std::string::npos) continue;
      for (const auto& literal : literals_in(args.front())) add(literal, where(file, open));
    }
    for (auto it = std::sregex_iterator(code.begin(), code.end(), assigned); it != std::sregex_iterator();
         ++it) {
      add((*it)[1].str(), where(file, static_cast<std::size_t>(it->position(0))));
    }
    for (auto it = std::sregex_iterator(code.begin(), code.end(), listed); it != std::sregex_iterator();
         ++it) {
      for (const auto& literal : literals_in((*it)[1].str())) {
        add(literal, where(file, static_cast<std::size_t>(it->position(0))));
      }
    }
    for (auto it = std::sregex_iterator(code.begin(), code.end(), loop); it != std::sregex_iterator(); ++it) {
      for (const auto& literal : literals_in((*it)[1].str())) {
        add(literal, where(file, static_cast<std::size_t>(it->position(0))));
      }
    }
  }
  return out;
}

TEST(GameSounds, EveryNameTheGamePlaysOrPreloadsIsGenerated) {
  const auto generated_list = zumbel::assets::all_sound_names();
  const std::set<std::string> generated(generated_list.begin(), generated_list.end());
  std::map<std::string, std::string> used;
  auto add = [&used](std::string_view name, std::string place) {
    if (!name.empty()) used.emplace(std::string(name), std::move(place));
  };
  for (auto name : zumbel::assets::kPreloadNames) add(name, "kPreloadNames");
  for (const auto& item : zumbel::SHOP_ITEMS) add(item.clip, "SHOP_ITEMS");
  for (const auto& item : zumbel::USABLE_ITEMS) add(item.sound, "USABLE_ITEMS");
  for (const auto& row : zumbel::ITEMS_ROWS) add(row.clip, "ITEMS_ROWS");
  for (const auto& entry : zumbel::MAIN_MENU_ENTRIES) add(entry.clip, "MAIN_MENU_ENTRIES");
  for (const auto& entry : zumbel::LEARN_ENTRIES) add(entry.sound, "LEARN_ENTRIES");
  for (const auto& row : zumbel::UFO_RESULTS) {
    add(row.first_clip, "UFO_RESULTS");
    add(row.second_clip, "UFO_RESULTS");
  }
  for (auto hand : {zumbel::Hand::Guu, zumbel::Hand::Choki, zumbel::Hand::Paa})
    add(zumbel::hand_clip(hand), "hand_clip");
  for (auto name : {zumbel::GCP_SOUND, zumbel::POINTER_SOUND, zumbel::MEGA_POINTER_SOUND, zumbel::LOST_SOUND,
                    zumbel::FINAL_SOUND}) {
    add(name, "scoring");
  }
  // Spoken numbers: every clip of a spread of values, up to the largest.
  for (std::int64_t n :
       {0LL,     1LL,        7LL,         10LL,        11LL,         19LL,          20LL,   99LL,
        100LL,   101LL,      110LL,       999LL,       1000LL,       1001LL,        9999LL, 10000LL,
        12345LL, 99999999LL, 100000000LL, 123456789LL, 2147483647LL, 999999999999LL}) {
    for (const auto& clip : zumbel::number_clips(n)) add(clip, "number_clips(" + std::to_string(n) + ")");
  }
  for (std::uint32_t id = 1; id <= zumbel::MAX_COLLECTION_ID; ++id)
    add(zumbel::bonus_sound(id), "bonus_sound");
  const auto scanned = played_literals();
  // The scan must find the game's play calls; an empty result means it is broken.
  EXPECT_GT(scanned.size(), 30u);
  used.insert(scanned.begin(), scanned.end());

  for (const auto& [name, place] : used) {
    EXPECT_TRUE(generated.contains(name)) << "sound \"" << name << "\" (" << place << ") is not generated";
  }
}

}  // namespace
