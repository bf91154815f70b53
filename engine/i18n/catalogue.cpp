/*
 * Finds the text for a message id across the game's languages and the engine's built-in ones. load
 * and from_sources start from an empty catalogue, add the game's text language by language, and
 * end with finish, which settles the language list and the current language. After that, tr and
 * has walk the bundles in the order chain gives, and the first one that knows the id answers. Bad
 * folders, files and entries are logged and skipped, so loading still returns a catalogue that can
 * be used.
 */
#include "engine/i18n/catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unicode/uloc.h>

#include "engine/core/log.h"
#include "engine/i18n/builtin_resources.h"
#include "engine/i18n/bundle.h"
#include "engine/i18n/fluent/parser.h"

#include "engine/platform/system_languages.h"

namespace orvex::i18n {
namespace fs = std::filesystem;

namespace {

using EngineBundles = std::map<std::string, std::shared_ptr<const Bundle>>;

// Parsed once, on the first call. Catalogues copy the map but share the bundles behind it, which
// are const from then on.
const EngineBundles& engine_bundles() {
  static const EngineBundles bundles = [] {
    EngineBundles out;
    for (auto* r = builtin_resources_begin(); r != builtin_resources_end(); ++r) {
      auto bundle = std::make_shared<Bundle>(std::string(r->language));
      bundle->add_resource(fluent::parse(r->source));
      out.emplace(std::string(r->language), std::move(bundle));
    }
    return out;
  }();
  return bundles;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> read_file(const fs::path& path, std::string& error) {
  std::error_code ec;
  // Checked first because on some systems a directory opens like a file and fails only when read.
  if (fs::is_directory(path, ec)) {
    error = std::make_error_code(std::errc::is_a_directory).message();
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The stream need not set errno when opening fails, so a general I/O error stands in when it
    // is zero.
    error = std::generic_category().message(errno ? errno : EIO);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Tests the input stream and not `text`: copying an empty file sets the fail state on the output
  // side, yet an empty file is valid and adds no messages.
  if (in.bad()) {
    error = std::generic_category().message(EIO);
    return std::nullopt;
  }
  return std::move(text).str();
}

}  // namespace

bool is_language_id(std::string_view key) {
  if (key.empty() || key.size() > 64) return false;
  for (char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  // Extensions and private-use parts (introduced by a one-character subtag)
  // belong to full locale tags, not to language identifiers.
  std::size_t start = 0;
  // Runs while start equals the size too, so that a trailing hyphen is seen: "en-" leaves an empty
  // last part and is refused, as are "en--US" and "x-foo".
  while (start <= key.size()) {
    auto end = key.find('-', start);
    if (end == std::string_view::npos) end = key.size();
    if (end - start <= 1) return false;
    start = end + 1;
  }
  const std::string tag(key);
  char buffer[ULOC_FULLNAME_CAPACITY];
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  uloc_forLanguageTag(tag.c_str(), buffer, sizeof buffer, &parsed, &status);
  // ICU stops at the first part it cannot accept and reports how far it got, so success alone is
  // not enough: the whole tag must have been consumed.
  return U_SUCCESS(status) && parsed == static_cast<int32_t>(tag.size());
}

// Sets up the engine's bundles and nothing else. finish has to run before the catalogue is used,
// since it fills the language list and the current language.
Catalogue::Catalogue(Empty) : engine_(engine_bundles()) {}

Catalogue::Catalogue() : Catalogue(Empty{}) { finish(nullptr); }

// The destructor and moves are defaulted here, where Bundle is complete, as the pointers in game_
// own their bundles.
Catalogue::~Catalogue() = default;
Catalogue::Catalogue(Catalogue&&) noexcept = default;
Catalogue& Catalogue::operator=(Catalogue&&) noexcept = default;

// A parse error does not reject the text: the entries that were read are still added. Texts with
// the same key share one bundle, where the first definition of an id stays.
void Catalogue::add_game_text(const std::string& key, const std::string& name, std::string_view text) {
  fluent::Resource resource = fluent::parse(text);
  for (const fluent::ParseError& error : resource.errors) {
    ORVEX_WARN(log::kI18n, "i18n: {}: parse error {}", name, error.to_string());
  }
  auto& bundle = game_[key];
  if (!bundle) bundle = std::make_unique<Bundle>(key);
  bundle->add_resource(resource);
}

Catalogue Catalogue::load(const fs::path& locales_folder, std::string_view fallback) {
  Catalogue catalogue{Empty{}};
  catalogue.fallback_ = std::string(fallback);

  std::vector<fs::path> entries;
  std::error_code ec;
  // A folder that cannot be opened ends the loop at once and gives no entries; finish then reports
  // that no locales were found.
  for (fs::directory_iterator it(locales_folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes it repeatable which definition of a duplicate id
  // comes first and wins.
  std::sort(entries.begin(), entries.end());

  for (const fs::path& entry : entries) {
    // The stem makes the folder "es" and the file "es.ftl" the same language. The folder sorts
    // first, so its definitions win over those in the file.
    const std::string key = entry.filename().stem().string();
    if (!is_language_id(key)) {
      ORVEX_WARN(log::kI18n, "i18n: {} is not a language id", key);
      continue;
    }
    std::vector<fs::path> files;
    std::error_code entry_ec;
    if (fs::is_directory(entry, entry_ec)) {
      for (fs::directory_iterator it(entry, entry_ec), end; !entry_ec && it != end; it.increment(entry_ec)) {
        // Looks one level deep: a subfolder is not entered, even if its name ends in .ftl.
        if (it->path().extension() == ".ftl" && !it->is_directory()) files.push_back(it->path());
      }
      std::sort(files.begin(), files.end());
    } else if (entry.extension() == ".ftl") {
      files.push_back(entry);
    }
    // An entry without any FTL file (a stray README, an empty folder) adds
    // no language.
    for (const fs::path& file : files) {
      std::string error;
      auto text = read_file(file, error);
      if (!text) {
        ORVEX_WARN(log::kI18n, "i18n: {}: {}", file.string(), error);
        continue;
      }
      catalogue.add_game_text(key, file.string(), *text);
    }
  }
  const std::string folder = locales_folder.string();
  catalogue.finish(&folder);
  return catalogue;
}

Catalogue Catalogue::from_sources(const std::vector<Source>& sources, std::string_view fallback) {
  Catalogue catalogue{Empty{}};
  catalogue.fallback_ = std::string(fallback);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Source& source = sources[i];
    if (!is_language_id(source.language)) {
      ORVEX_WARN(log::kI18n, "i18n: {} is not a language id", source.language);
      continue;
    }
    // Memory sources have no path, so log lines name them by language and position, such as "es#1"
    // for the second source in the list.
    catalogue.add_game_text(source.language, source.language + "#" + std::to_string(i), source.text);
  }
  const std::string folder = "<memory>";
  catalogue.finish(&folder);
  return catalogue;
}

// Guarantees at least one language. Without game text it adds an empty "en" bundle, so that
// front() below has an element and lookups go on to the engine's text. A null folder skips the
// warning, for a catalogue that was never meant to have game text.
void Catalogue::finish(const std::string* folder_for_log) {
  if (game_.empty()) {
    if (folder_for_log) ORVEX_WARN(log::kI18n, "i18n: no locales found in {}", *folder_for_log);
    game_.emplace("en", std::make_unique<Bundle>("en"));
  }
  languages_.clear();
  for (const auto& [key, bundle] : game_) languages_.push_back(key);
  current_ = game_.contains(fallback_) ? fallback_ : languages_.front();
}

const Bundle* Catalogue::game_bundle(const std::string& key) const {
  auto it = game_.find(key);
  return it == game_.end() ? nullptr : it->second.get();
}

const Bundle* Catalogue::engine_bundle(const std::string& key) const {
  auto it = engine_.find(key);
  return it == engine_.end() ? nullptr : it->second.get();
}

// With current "es" and fallback "en" the order is game es, engine es, game en, engine en; the
// fifth candidate repeats the fourth and is dropped. Keys are matched exactly, and languages
// without a bundle leave no gap.
std::vector<const Bundle*> Catalogue::chain() const {
  std::vector<const Bundle*> out;
  for (const Bundle* b : {game_bundle(current_), engine_bundle(current_), game_bundle(fallback_),
                          engine_bundle(fallback_), engine_bundle("en")}) {
    if (b && std::find(out.begin(), out.end(), b) == out.end()) out.push_back(b);
  }
  return out;
}

std::string Catalogue::tr(std::string_view id, const Args& args) const {
  // The first bundle with the id settles the result, even if formatting it meets errors; later
  // bundles are not tried for a better one. An id found nowhere is returned as it is, so the gap
  // shows in the output.
  for (const Bundle* bundle : chain()) {
    const fluent::Pattern* pattern = bundle->find(id);
    if (!pattern) continue;
    std::vector<std::string> errors;
    std::string text = bundle->format(*pattern, args, errors);
    for (const std::string& error : errors) ORVEX_DEBUG(log::kI18n, "i18n: {}: {}", id, error);
    return text;
  }
  ORVEX_DEBUG(log::kI18n, "i18n: missing key {}", id);
  return std::string(id);
}

bool Catalogue::has(std::string_view id) const {
  for (const Bundle* bundle : chain()) {
    if (bundle->find(id)) return true;
  }
  return false;
}

// The key must be spelled as in the game's files, including case. An unknown key leaves the
// current language as it was.
bool Catalogue::select_language(std::string_view key) {
  const std::string wanted(key);
  if (!game_.contains(wanted)) return false;
  current_ = wanted;
  return true;
}

std::vector<std::pair<std::string, std::string>> Catalogue::language_names() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& key : languages_) {
    std::string name = key;
    // Asks the language's own game bundle and not the chain, which could answer with another
    // language's name. Without a "locale-name" message the key itself is shown.
    if (const Bundle* bundle = game_bundle(key)) {
      if (const fluent::Pattern* pattern = bundle->find("locale-name")) {
        std::vector<std::string> errors;
        name = bundle->format(*pattern, {}, errors);
      }
    }
    out.emplace_back(key, std::move(name));
  }
  return out;
}

std::string Catalogue::initial_language_for(std::string_view system_language) const {
  if (system_language.empty()) return fallback_;
  const std::string lowered = ascii_lower(system_language);
  if (game_.contains(lowered)) return lowered;
  // Cuts at the first underscore or hyphen, so "es_MX" is tried as "es_mx" and then as "es".
  const std::string primary = lowered.substr(0, lowered.find_first_of("_-"));
  if (game_.contains(primary)) return primary;
  return fallback_;
}

std::string Catalogue::initial_language() const {
  const std::vector<std::string> preferred = platform::system_languages();
  // Only the system's first choice is considered; an empty list becomes an empty name, which gives
  // the fallback.
  return initial_language_for(preferred.empty() ? std::string_view() : std::string_view(preferred.front()));
}

}  // namespace orvex::i18n
