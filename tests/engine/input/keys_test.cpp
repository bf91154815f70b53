/*
 * Tests the mapping between keys, their names and their numeric codes in both directions. Names
 * must be unique and match exactly, and unknown input gives an empty result.
 */
#include "engine/input/keys.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace orvex::input {
namespace {

TEST(Keys, EveryCodeRoundTripsThroughItsName) {
  std::set<std::string_view> names;
  for (const Key key : all_keys()) {
    const std::string_view name = key_name(key);
    ASSERT_FALSE(name.empty()) << "code " << int(key_code(key));
    // insert() reports false in `second` when the name is already in the set.
    EXPECT_TRUE(names.insert(name).second) << "duplicate name " << name;
    const auto back = key_from_name(name);
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(*back, key) << name;
    EXPECT_EQ(key_from_code(key_code(key)), key);
  }
  // Also fails if all_keys() leaves a key out.
  EXPECT_EQ(names.size(), kKeyCount);
}

TEST(Keys, NamesAreTheW3CCodeValues) {
  // The round trip above would accept any unique names, so this table pins the spelling.
  const std::pair<Key, std::string_view> cases[] = {
      {Key::KeyA, "KeyA"},
      {Key::ArrowLeft, "ArrowLeft"},
      {Key::Enter, "Enter"},
      {Key::Escape, "Escape"},
      {Key::Digit0, "Digit0"},
      {Key::Numpad8, "Numpad8"},
      {Key::NumpadEnter, "NumpadEnter"},
      {Key::F24, "F24"},
      {Key::ShiftRight, "ShiftRight"},
      {Key::Space, "Space"},
      {Key::Backquote, "Backquote"},
      {Key::AudioVolumeMute, "AudioVolumeMute"},
  };
  for (const auto& [key, name] : cases) {
    EXPECT_EQ(key_name(key), name);
    EXPECT_EQ(key_from_name(name), key);
  }
}

TEST(Keys, UnknownNamesAndCodesGiveNothing) {
  // Wrong case, a bare prefix and a trailing space must all fail.
  for (const char* name : {"", "keya", "KEYA", "Key", "ArrowLeft ", "F25", "Unidentified"}) {
    EXPECT_FALSE(key_from_name(name).has_value()) << '"' << name << '"';
  }
  // The key count itself is tested to catch an off-by-one in the range check.
  EXPECT_FALSE(key_from_code(static_cast<std::uint8_t>(kKeyCount)).has_value());
  EXPECT_FALSE(key_from_code(255).has_value());
}

}  // namespace
}  // namespace orvex::input
