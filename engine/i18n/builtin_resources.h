#pragma once
// The engine's own messages (widget roles, menus, text fields, settings, high
// scores), compiled into the program as FTL source in English, Spanish and
// Portuguese.

#include <string_view>

namespace orvex::i18n {

struct BuiltinResource {
  std::string_view language;
  std::string_view source;
};

// "en", "es", "pt", in that order.
const BuiltinResource* builtin_resources_begin();
const BuiltinResource* builtin_resources_end();

}  // namespace orvex::i18n
