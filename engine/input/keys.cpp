/*
 * Translates between key codes, names and Key values through arrays expanded from the header's key
 * list. A code is an index into them, so lookups by code are a bounds check and a read, while
 * lookups by name binary-search a sorted copy.
 */
#include "engine/input/keys.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orvex::input {
namespace {

constexpr std::array<std::string_view, kKeyCount> kNames = {
#define ORVEX_INPUT_KEY_NAME(name) std::string_view{#name},
    ORVEX_INPUT_KEYS(ORVEX_INPUT_KEY_NAME)
#undef ORVEX_INPUT_KEY_NAME
};

constexpr std::array<Key, kKeyCount> kKeys = {
#define ORVEX_INPUT_KEY_VALUE(name) Key::name,
    ORVEX_INPUT_KEYS(ORVEX_INPUT_KEY_VALUE)
#undef ORVEX_INPUT_KEY_VALUE
};

// Names sorted once, for lookups by name.
const std::array<std::pair<std::string_view, Key>, kKeyCount>& sorted_names() {
  // Built on the first call and shared by later ones; the language makes this initialisation
  // thread-safe.
  static const auto table = [] {
    std::array<std::pair<std::string_view, Key>, kKeyCount> t{};
    for (std::size_t i = 0; i < kKeyCount; ++i) t[i] = {kNames[i], kKeys[i]};
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

std::string_view key_name(Key key) {
  const auto code = static_cast<std::size_t>(key);
  // A Key cast from a number past the list yields an empty view instead of an out-of-bounds read.
  return code < kKeyCount ? kNames[code] : std::string_view{};
}

std::optional<Key> key_from_name(std::string_view name) {
  const auto& table = sorted_names();
  const auto it = std::lower_bound(table.begin(), table.end(), name,
                                   [](const auto& entry, std::string_view n) { return entry.first < n; });
  // lower_bound finds the first name not less than the request: "KeyAA" lands on "KeyB", so
  // equality must still be checked.
  if (it == table.end() || it->first != name) return std::nullopt;
  return it->second;
}

std::optional<Key> key_from_code(std::uint8_t code) {
  if (code >= kKeyCount) return std::nullopt;
  return kKeys[code];
}

std::span<const Key> all_keys() { return kKeys; }

}  // namespace orvex::input
