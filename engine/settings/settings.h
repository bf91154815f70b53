#pragma once
// The settings registry: declared settings with kinds, ranges and defaults,
// their values as one JSON object (sorted by key) stored under "settings" in
// the save document, the text the settings screen speaks for a value, change
// by one step, and applying every setting's effect through the functions it
// is given (engine/screens/settings_link.h wires them to the running
// program). Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/storage/storage.h"

namespace orvex::i18n {
class Catalogue;
}

namespace orvex::settings {

using Json = nlohmann::json;

struct Slider {
  double min = 0.0;
  double max = 1.0;
  double step = 0.1;
};
struct Switch {};
struct Choice {
  std::vector<std::string> options;
};
using SettingKind = std::variant<Slider, Switch, Choice>;

struct SettingDecl {
  std::string key;
  SettingKind kind;
  Json default_value;  // a number for sliders, a bool for switches, a string for choices
  bool hidden = false;

  static SettingDecl slider(std::string key, double min, double max, double step, double default_value,
                            bool hidden = false);
  static SettingDecl toggle(std::string key, bool default_value, bool hidden = false);
  static SettingDecl choice(std::string key, std::vector<std::string> options, std::string default_value,
                            bool hidden = false);
};

// What value texts need from the message catalogue.
struct SettingsText {
  // The message for an id in the current language.
  std::function<std::string(std::string_view id)> tr;
  // Whether any bundle of the lookup chain defines the id.
  std::function<bool(std::string_view id)> has_message;
  // The catalogue's current language key.
  std::function<std::string()> current_language;
  // The display name of a language key, when it has one.
  std::function<std::optional<std::string>(std::string_view key)> language_name;
};

// Where apply pushes the settings' effects. Missing functions are skipped.
struct SettingsEffects {
  // The mixer volume of a bus ("master", "sfx", "music", "ui", "voice").
  std::function<void(std::string_view bus, float volume)> set_bus_volume;
  // Selects the catalogue's language; false when the catalogue lacks it.
  std::function<bool(std::string_view tag)> select_language;
  // Sends SetLanguage to the speech thread.
  std::function<void(std::string_view tag)> set_speech_language;
};

inline constexpr double MIX_DEFAULTS = 0.5;

// The texts of a message catalogue, which must outlive the returned
// functions.
SettingsText settings_text(const i18n::Catalogue& catalogue);

class Settings {
 public:
  // Holds the engine's declarations: the five volumes and the hidden language.
  Settings();

  // Adds a declaration, or replaces the one with the same key in place.
  void declare(SettingDecl decl);

  // Takes stored values of declared keys from the save document's "settings".
  void load(const storage::Storage& storage);
  // Writes the values plus "mix-defaults" as the document's "settings".
  void save(storage::Storage& storage) const;

  const std::vector<SettingDecl>& decls() const { return decls_; }
  const SettingDecl* decl(std::string_view key) const;
  const Json& values() const { return values_; }

  // The value of a declared key, or nothing.
  const Json* get(std::string_view key) const;
  // A string value, or "" for a missing or non-string value.
  std::string get_text(std::string_view key) const;
  // A bool value, or fallback for a missing or non-bool value.
  bool get_bool(std::string_view key, bool fallback = false) const;
  // A number value, or fallback for a missing or non-number value.
  double get_number(std::string_view key, double fallback = 0.0) const;
  // Stores a value for a declared key (as is); false for an undeclared key.
  bool set(std::string_view key, Json value);

  // What the settings screen speaks as the value.
  std::string value_text(std::string_view key, const SettingsText& text) const;
  // Steps the value by d (-1 or +1).
  void change(std::string_view key, int d);
  // Pushes every setting's effect into the running program.
  void apply(const SettingsEffects& effects) const;

  // The same against a message catalogue.
  std::string value_text(std::string_view key, const i18n::Catalogue& catalogue) const;

 private:
  std::vector<SettingDecl> decls_;
  Json values_ = Json::object();
};

}  // namespace orvex::settings
