#pragma once
// The localised message catalogue: every text the game speaks is looked up
// here by message id in the player's language. Two sources feed it: the
// game's FTL files under the assets' `locales` folder, and the engine's own
// built-in resources in English, Spanish and Portuguese. A game message with
// the same id as an engine message wins.
//
// Built once at start-up on the main thread; afterwards only the current
// language changes. All calls belong to the main thread.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/i18n/fluent_value.h"

namespace orvex::i18n {

class Bundle;

class Catalogue {
 public:
  // A catalogue without game texts, as after loading an empty locales
  // folder (an empty "en" game bundle, current and fallback "en") but
  // without the warning. Every engine id resolves.
  Catalogue();
  ~Catalogue();
  Catalogue(Catalogue&&) noexcept;
  Catalogue& operator=(Catalogue&&) noexcept;
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  // Loads the game's resources from the locales folder (per language one
  // `<key>.ftl` file or a folder `<key>/` of `.ftl` files) and the built-in
  // engine resources. Never fails: problems are logged as warnings.
  static Catalogue load(const std::filesystem::path& locales_folder, std::string_view fallback = "en");

  // In-memory game resources, for tests and tools: per language key, the
  // FTL texts in the order they are added (first definition of an id wins).
  // Keys are checked and logged like folder entries; the path in the log
  // lines is "<key>#<index in sources>".
  struct Source {
    std::string language;
    std::string text;
  };
  static Catalogue from_sources(const std::vector<Source>& sources, std::string_view fallback = "en");

  // The localised text. Never fails; a missing message yields the id itself.
  // "message.attribute" names an attribute when the message has it.
  std::string tr(std::string_view id, const Args& args = {}) const;

  // Whether any bundle of the lookup chain has the message (or attribute).
  bool has(std::string_view id) const;

  // True and the current language changes when the key has game resources;
  // false and nothing changes otherwise. The comparison is exact.
  bool select_language(std::string_view key);

  // The language keys that have game resources, sorted by bytes.
  const std::vector<std::string>& languages() const { return languages_; }

  // (key, display name) in languages() order: the display name is the
  // language's game message `locale-name`, or the key when that is absent.
  std::vector<std::pair<std::string, std::string>> language_names() const;

  const std::string& current() const { return current_; }
  const std::string& fallback() const { return fallback_; }

  // The language to start with from the system's preferred UI languages: the
  // first one, lower-cased, if it has game resources; else its part before
  // the first "_" or "-" if that has; else the fallback.
  std::string initial_language() const;
  // The same rule for a given system language (empty: none reported).
  std::string initial_language_for(std::string_view system_language) const;

 private:
  struct Empty {};
  explicit Catalogue(Empty);
  void finish(const std::string* folder_for_log);
  const Bundle* game_bundle(const std::string& key) const;
  const Bundle* engine_bundle(const std::string& key) const;
  std::vector<const Bundle*> chain() const;

  void add_game_text(const std::string& key, const std::string& name, std::string_view text);

  std::map<std::string, std::unique_ptr<Bundle>> game_;
  // The built-in bundles never change; every catalogue shares them.
  std::map<std::string, std::shared_ptr<const Bundle>> engine_;
  std::vector<std::string> languages_;
  std::string current_ = "en";
  std::string fallback_ = "en";
};

// Whether the key is a well-formed BCP 47 language identifier (language,
// optional script, region and variants; no extensions).
bool is_language_id(std::string_view key);

}  // namespace orvex::i18n
