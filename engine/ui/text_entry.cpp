/*
 * Applies one frame of input to a single line of text and says the outcome aloud. The UTF-8
 * content is decoded into code points, edited at a clamped cursor and encoded again after a
 * change. Typed characters come first: once one is accepted, the editing keys of that frame are
 * not examined. Moving the cursor speaks but reports no change.
 */
#include "engine/ui/text_entry.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "engine/core/utf8.h"
#include "engine/i18n/catalogue.h"
#include "engine/screens/context.h"

namespace orvex::ui {

namespace {

// The first character of the full upper-case mapping (so "ß" gives "S");
// a character without a mapping stays as it is.
char32_t upper_first(char32_t c) {
  UChar in[2];
  int32_t in_length = 0;
  UBool error = false;
  // A value outside the Unicode range sets the error flag and comes back unchanged; two units are
  // enough for a surrogate pair.
  U16_APPEND(in, in_length, 2, static_cast<UChar32>(c), error);
  if (error) return c;
  UChar out[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t out_length = u_strToUpper(out, 8, in, in_length, "", &status);
  if (U_FAILURE(status) || out_length <= 0) return c;
  UChar32 first = 0;
  int32_t i = 0;
  U16_NEXT(out, i, out_length, first);
  return static_cast<char32_t>(first);
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string character_name(const i18n::Catalogue& messages, char32_t c) {
  if (c == U' ') return messages.tr("text-space");
  return utf8::from_code_points(std::u32string_view(&c, 1));
}

// `max_chars`, `allowed` and `uppercase` are not applied here; they govern typing. The content is
// stored first because the cursor is counted from it.
void TextEntry::set_content(std::string_view text) {
  content = std::string(text);
  cursor = char_count();
}

std::size_t TextEntry::char_count() const { return utf8::to_code_points(content).size(); }

bool TextEntry::update(screens::Context& ctx) {
  const i18n::Catalogue& messages = ctx.messages;
  const input::InputState& in = ctx.input;
  std::u32string chars = utf8::to_code_points(content);

  // Typing: every accepted character goes in at the cursor.
  std::u32string inserted;
  std::size_t pos = std::min(cursor, chars.size());
  const std::u32string allowed_chars = allowed ? utf8::to_code_points(*allowed) : std::u32string();
  for (char32_t x : utf8::to_code_points(in.typed_text())) {
    // Capitals come before the filter, so `allowed` must list capitals: with "ABC" a typed "a"
    // enters as "A", with "abc" it is dropped.
    if (uppercase) x = upper_first(x);
    if (is_control(x)) continue;
    if (chars.size() >= max_chars) continue;
    if (allowed && allowed_chars.find(x) == std::u32string::npos) continue;
    chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(pos), x);
    // Advancing keeps the typing order: "ab" typed at 1 in "xy" gives "xaby".
    ++pos;
    inserted.push_back(x);
  }
  if (!inserted.empty()) {
    content = utf8::from_code_points(chars);
    cursor = pos;
    ctx.speech.speak(
        inserted.size() == 1 ? character_name(messages, inserted.front()) : utf8::from_code_points(inserted),
        true);
    return true;
  }

  // Editing keys: the first one that matches decides.
  const std::size_t n = chars.size();
  const std::size_t p = std::min(cursor, n);
  // Captures the cursor and `chars` by reference, so a call after an edit names what is there now.
  const auto at_cursor = [&]() {
    const std::size_t k = std::min(cursor, chars.size());
    return k == chars.size() ? messages.tr("text-empty") : character_name(messages, chars[k]);
  };
  using input::Key;
  if (in.key_pressed_or_repeated(Key::Backspace)) {
    if (p == 0) {
      ctx.speech.speak(at_cursor(), true);
      return false;
    }
    const char32_t removed = chars[p - 1];
    chars.erase(p - 1, 1);
    content = utf8::from_code_points(chars);
    cursor = p - 1;
    ctx.speech.speak(messages.tr("text-deleted") + " " + character_name(messages, removed), true);
    return true;
  }
  if (in.key_pressed_or_repeated(Key::Delete)) {
    if (p == n) {
      ctx.speech.speak(at_cursor(), true);
      return false;
    }
    // Here p < n, so the cursor was not clamped and already equals p; the next character slides
    // under it.
    chars.erase(p, 1);
    content = utf8::from_code_points(chars);
    ctx.speech.speak(at_cursor(), true);
    return true;
  }
  if (in.key_pressed_or_repeated(Key::ArrowLeft)) {
    // Stepping from p also repairs a cursor past the end: 9 in a text of 3 moves to 2.
    cursor = p == 0 ? 0 : p - 1;
  } else if (in.key_pressed_or_repeated(Key::ArrowRight)) {
    cursor = std::min(p + 1, n);
  } else if (in.key_pressed(Key::Home)) {
    cursor = 0;
  } else if (in.key_pressed(Key::End)) {
    cursor = n;
  } else {
    return false;
  }
  ctx.speech.speak(at_cursor(), true);
  return false;
}

}  // namespace orvex::ui
