#pragma once
// A one-line text field that a player fills without seeing it. Every change
// is confirmed by speech: a typed character is spoken, a deleted one is
// announced as deleted, and moving the cursor speaks the character under it.
// It lives inside a menu item; the menu hands it the frame's keys after it
// has taken those that move between items, activate or go back.
//
// Characters are Unicode code points: the cursor, `max_chars` and every
// deletion count code points, never bytes. Main thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::screens {
struct Context;
}
namespace orvex::i18n {
class Catalogue;
}

namespace orvex::ui {

inline constexpr std::size_t TEXT_ENTRY_MAX_CHARS = 24;

struct TextEntry {
  // The text typed so far (UTF-8).
  std::string content;
  // Insertion point as a character index; a value past the end counts as the end.
  std::size_t cursor = 0;
  // The most characters `content` may hold.
  std::size_t max_chars = TEXT_ENTRY_MAX_CHARS;
  // When present, only characters that occur in it can be typed.
  std::optional<std::string> allowed;
  // Typed letters are turned into capitals.
  bool uppercase = false;

  // Puts a text into the field and the cursor after its last character.
  void set_content(std::string_view text);
  // The number of characters (code points) of `content`.
  std::size_t char_count() const;

  // One frame of typing and editing keys. True when `content` changed.
  bool update(screens::Context& ctx);
};

// The spoken name of one character: the `text-space` message for a space,
// otherwise the character itself.
std::string character_name(const i18n::Catalogue& messages, char32_t c);

}  // namespace orvex::ui
