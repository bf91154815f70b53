#pragma once
// A parser for Fluent 1.0 resources (FTL). It never fails as a whole: an
// entry that does not parse becomes Junk (with one ParseError), and parsing
// resumes at the next line that can start an entry. A leading byte-order mark
// is removed first; otherwise it would break the first entry.

#include <string_view>

#include "engine/i18n/fluent/ast.h"

namespace orvex::i18n::fluent {

Resource parse(std::string_view source);

}  // namespace orvex::i18n::fluent
