#pragma once
// UTF-8 text as code points and back. Invalid bytes are skipped; code
// points that cannot be encoded are left out. Any thread.

#include <string>
#include <string_view>

namespace orvex::utf8 {

// Whether every byte belongs to a well-formed character.
bool is_valid(std::string_view text);

std::u32string to_code_points(std::string_view text);
std::string from_code_points(std::u32string_view text);

}  // namespace orvex::utf8
