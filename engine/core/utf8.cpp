#include "engine/core/utf8.h"

#include <cstdint>

#include <unicode/utf8.h>

namespace orvex::utf8 {

namespace {

// Calls `f` with each character's code point, or with a negative value for
// each ill-formed sequence, until `f` returns false; true when it never did.
template <class F>
bool decode(std::string_view text, F&& f) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (!f(c)) return false;
  }
  return true;
}

}  // namespace

bool is_valid(std::string_view text) {
  return decode(text, [](UChar32 c) { return c >= 0; });
}

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  decode(text, [&](UChar32 c) {
    if (c >= 0) out.push_back(static_cast<char32_t>(c));
    return true;
  });
  return out;
}

std::string from_code_points(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
    if (!error) out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
  }
  return out;
}

}  // namespace orvex::utf8
