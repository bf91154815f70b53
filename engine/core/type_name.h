#pragma once
// A type's name as written in the source ("zumbel::save::Session"), for messages
// about a type; the compiler's own form where it offers no demangler.

#include <string>
#include <typeinfo>

namespace orvex::core {

std::string type_name(const std::type_info& type);

}  // namespace orvex::core
