/*
 * Checks the decoding, validating and encoding of UTF-8 and the readable names of C++ types. One
 * table of byte strings drives all three UTF-8 functions, and valid rows must also encode back to
 * the same bytes.
 */
#include <string>
#include <string_view>
#include <typeinfo>

#include <gtest/gtest.h>

#include "engine/core/type_name.h"
#include "engine/core/utf8.h"

namespace orvex {
namespace {

struct Utf8Case {
  const char* what;
  std::string_view bytes;
  std::u32string code_points;
  bool valid;
};

TEST(Utf8, DecodesAndSkipsInvalidBytes) {
  // "a\x80" is closed before "b" because a hex escape swallows every hex digit after it.
  const Utf8Case cases[] = {
      {"empty", "", U"", true},
      {"ascii", "ab", U"ab", true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB2", U"\u00E9\u20AC\U0001F3B2", true},
      {"a stray continuation byte",
       "a\x80"
       "b",
       U"ab", false},
      {"a truncated sequence at the end", "a\xE2\x82", U"a", false},
      {"an overlong encoding",
       "\xC0\xAF"
       "z",
       U"z", false},
      {"an encoded surrogate",
       "\xED\xA0\x80"
       "z",
       U"z", false},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(utf8::to_code_points(c.bytes), c.code_points) << c.what;
    EXPECT_EQ(utf8::is_valid(c.bytes), c.valid) << c.what;
    // Decoding drops invalid bytes, so only valid rows can make the round trip.
    if (c.valid) {
      EXPECT_EQ(utf8::from_code_points(c.code_points), c.bytes) << c.what;
    }
  }
}

TEST(Utf8, LeavesOutCodePointsThatCannotBeEncoded) {
  // One past the last code point, U+10FFFF; the next line uses a surrogate.
  EXPECT_EQ(utf8::from_code_points(std::u32string{U'a', char32_t{0x110000}, U'b'}), "ab");
  EXPECT_EQ(utf8::from_code_points(std::u32string{U'a', char32_t{0xD800}, U'b'}), "ab");
}

struct Recorded {};

TEST(TypeName, NamesTheTypeAsWritten) {
#if defined(__GNUC__) || defined(__clang__)
  EXPECT_EQ(core::type_name(typeid(Recorded)), "orvex::(anonymous namespace)::Recorded");
#else
  // Other compilers spell the scope differently, so only the bare name is required.
  EXPECT_NE(core::type_name(typeid(Recorded)).find("Recorded"), std::string::npos);
#endif
}

}  // namespace
}  // namespace orvex
