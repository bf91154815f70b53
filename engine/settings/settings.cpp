/*
 * Keeps a list of declarations beside a JSON object of current values, and every read, step, save
 * and effect starts from that pair. Declaring a key puts its default into the values, so keys have
 * to be declared before load or set will accept them. Values are stored without a type check, and
 * the typed getters fall back when the type is wrong. Changing or loading a value only alters the
 * stored JSON; nothing reaches the mixer, catalogue or speech until apply runs.
 */
#include "engine/settings/settings.h"

#include <algorithm>
#include <cmath>

#include "engine/i18n/catalogue.h"

namespace orvex::settings {

namespace {

// Snaps v to a whole number of steps. Dividing by the inverse step when it
// is a whole number keeps decimal steps exact (0.6, not 0.6000000000000001),
// so saved values read as the player heard them.
double snap_to_step(double v, double step) {
  // A zero, negative or NaN step means no snapping, which also keeps the divisions below away from
  // zero.
  if (!(step > 0.0)) return v;
  const double count = std::round(v / step);
  const double inverse = 1.0 / step;
  const double whole_inverse = std::round(inverse);
  // Step 0.25 has the inverse 4, so 0.75 becomes 3 / 4. Step 5 has the inverse 0.2, which rounds
  // to 0, so it takes the multiplication below.
  if (whole_inverse >= 1.0 && std::abs(inverse - whole_inverse) < 1e-6) return count / whole_inverse;
  return count * step;
}

}  // namespace

SettingDecl SettingDecl::slider(std::string key, double min, double max, double step, double default_value,
                                bool hidden) {
  return SettingDecl{std::move(key), Slider{min, max, step}, Json(default_value), hidden};
}

SettingDecl SettingDecl::toggle(std::string key, bool default_value, bool hidden) {
  return SettingDecl{std::move(key), Switch{}, Json(default_value), hidden};
}

SettingDecl SettingDecl::choice(std::string key, std::vector<std::string> options, std::string default_value,
                                bool hidden) {
  return SettingDecl{std::move(key), Choice{std::move(options)}, Json(std::move(default_value)), hidden};
}

Settings::Settings() {
  declare(SettingDecl::slider("volume-master", 0.0, 1.0, 0.1, 1.0));
  declare(SettingDecl::slider("volume-sfx", 0.0, 1.0, 0.1, 1.0));
  declare(SettingDecl::slider("volume-music", 0.0, 1.0, 0.1, 1.0));
  declare(SettingDecl::slider("volume-ui", 0.0, 1.0, 0.1, 0.5));
  declare(SettingDecl::slider("volume-voice", 0.0, 1.0, 0.1, 1.0));
  // With no options listed, change leaves this setting alone; its value comes from set or load.
  declare(SettingDecl::choice("language", {}, "", true));
}

void Settings::declare(SettingDecl decl) {
  auto found =
      std::find_if(decls_.begin(), decls_.end(), [&](const SettingDecl& d) { return d.key == decl.key; });
  if (found == decls_.end()) {
    // The default is copied before the declaration is moved into the list, because the move
    // empties decl.
    values_[decl.key] = decl.default_value;
    decls_.push_back(std::move(decl));
    return;
  }
  auto value = values_.find(decl.key);
  // Compared with the old default, so this must run before the declaration is overwritten. If a
  // default goes from 0.5 to 0.7, a value still at 0.5 follows to 0.7, while one at 0.8 stays.
  if (value == values_.end() || *value == found->default_value) values_[decl.key] = decl.default_value;
  *found = std::move(decl);
}

void Settings::load(const storage::Storage& storage) {
  const Json* stored = storage.get("settings");
  if (stored == nullptr || !stored->is_object()) return;
  for (const auto& [key, value] : stored->items()) {
    // Undeclared keys are dropped, and declared keys absent from the save keep the value they
    // have.
    if (decl(key) != nullptr) values_[key] = value;
  }
}

void Settings::save(storage::Storage& storage) const {
  // Works on a copy so that the extra key never enters values_.
  Json document = values_;
  document["mix-defaults"] = MIX_DEFAULTS;
  storage.set("settings", std::move(document));
}

// The pointer leads into decls_, so declaring another key can invalidate it.
const SettingDecl* Settings::decl(std::string_view key) const {
  auto found = std::find_if(decls_.begin(), decls_.end(), [&](const SettingDecl& d) { return d.key == key; });
  return found == decls_.end() ? nullptr : &*found;
}

const Json* Settings::get(std::string_view key) const {
  auto found = values_.find(key);
  return found == values_.end() ? nullptr : &*found;
}

std::string Settings::get_text(std::string_view key) const {
  const Json* value = get(key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool Settings::get_bool(std::string_view key, bool fallback) const {
  const Json* value = get(key);
  return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

double Settings::get_number(std::string_view key, double fallback) const {
  const Json* value = get(key);
  return value != nullptr && value->is_number() ? value->get<double>() : fallback;
}

bool Settings::set(std::string_view key, Json value) {
  if (decl(key) == nullptr) return false;
  values_[std::string(key)] = std::move(value);
  return true;
}

std::string Settings::value_text(std::string_view key, const SettingsText& text) const {
  const SettingDecl* d = decl(key);
  if (d == nullptr) return {};
  const auto tr = [&](std::string_view id) { return text.tr ? text.tr(id) : std::string(id); };
  if (const auto* slider = std::get_if<Slider>(&d->kind)) {
    const double v = get_number(key, 0.0);
    // A range up to 1 is read as a fraction, so 0.7 gives 70%. A larger range is measured against
    // its maximum, so 5 out of 20 gives 25%.
    const double percent = slider->max <= 1.0 ? v * 100.0 : v / slider->max * 100.0;
    return std::to_string(static_cast<long long>(std::llround(percent))) + "%";
  }
  if (std::holds_alternative<Switch>(d->kind)) return tr(get_bool(key) ? "settings-on" : "settings-off");
  if (key == "language") {
    // The catalogue's own language wins over the stored tag, since apply may have had that tag
    // refused.
    const std::string current = text.current_language ? text.current_language() : get_text(key);
    if (text.language_name) {
      if (auto name = text.language_name(current)) return *name;
    }
    return current;
  }
  const std::string value = get_text(key);
  // Key "speed" with value "fast" looks up "settings-speed-fast"; without such a message the raw
  // value is returned.
  const std::string id = "settings-" + std::string(key) + "-" + value;
  if (text.has_message && text.has_message(id)) return tr(id);
  return value;
}

void Settings::change(std::string_view key, int d) {
  const SettingDecl* decl_ptr = decl(key);
  if (decl_ptr == nullptr) return;
  const std::string name(key);
  if (const auto* slider = std::get_if<Slider>(&decl_ptr->kind)) {
    double v = get_number(key, 0.0);
    // Clamping comes first, so stepping past an end stays there: 1.0 plus 0.1 returns to 1.0.
    v = std::clamp(v + d * slider->step, slider->min, slider->max);
    v = snap_to_step(v, slider->step);
    values_[name] = v;
  } else if (std::holds_alternative<Switch>(decl_ptr->kind)) {
    const Json* value = get(key);
    // The direction is ignored for a switch, and a value that is not a bool becomes true.
    values_[name] = value != nullptr && value->is_boolean() ? !value->get<bool>() : true;
  } else if (const auto* choice = std::get_if<Choice>(&decl_ptr->kind)) {
    const auto n = static_cast<long long>(choice->options.size());
    // Leaving here also avoids a remainder by zero below.
    if (n == 0) return;
    const std::string current = get_text(key);
    const auto at = std::find(choice->options.begin(), choice->options.end(), current);
    // A value missing from the options counts as the first one, so a step of +1 moves to the
    // second.
    const long long i = at == choice->options.end() ? 0 : at - choice->options.begin();
    // Adding n undoes the negative remainder C++ gives. With three options, stepping back from
    // index 0 gives (3 + -1) % 3 = 2, the last one. This needs the signed n.
    const long long next = (n + (i + d) % n) % n;
    values_[name] = choice->options[static_cast<std::size_t>(next)];
  }
}

void Settings::apply(const SettingsEffects& effects) const {
  for (const SettingDecl& d : decls_) {
    const std::string_view key = d.key;
    if (key.starts_with("volume-")) {
      const Json* value = get(key);
      if (!effects.set_bus_volume || value == nullptr || !value->is_number()) continue;
      double v = value->get<double>();
      // A tampered save file must not turn a bus up past its range.
      if (const auto* slider = std::get_if<Slider>(&d.kind)) v = std::clamp(v, slider->min, slider->max);
      // Cuts off the seven characters of "volume-", so "volume-sfx" sets the bus "sfx".
      effects.set_bus_volume(key.substr(7), static_cast<float>(v));
    } else if (key == "language") {
      const std::string tag = get_text(key);
      if (tag.empty() || !effects.select_language) continue;
      // Speech follows only when the catalogue accepts the tag, so the two do not drift apart.
      if (effects.select_language(tag) && effects.set_speech_language) effects.set_speech_language(tag);
    }
  }
}

SettingsText settings_text(const i18n::Catalogue& catalogue) {
  const i18n::Catalogue* messages = &catalogue;
  // The functions are matched to SettingsText by position, so their order must follow its fields.
  return SettingsText{[messages](std::string_view id) { return messages->tr(id); },
                      [messages](std::string_view id) { return messages->has(id); },
                      [messages] { return messages->current(); },
                      [messages](std::string_view key) -> std::optional<std::string> {
                        for (auto& [language, name] : messages->language_names()) {
                          if (language == key) return name;
                        }
                        return std::nullopt;
                      }};
}

std::string Settings::value_text(std::string_view key, const i18n::Catalogue& catalogue) const {
  return value_text(key, settings_text(catalogue));
}

}  // namespace orvex::settings
