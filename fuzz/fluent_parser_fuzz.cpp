// Feeds arbitrary text to the FTL parser. Besides not crashing, the parser
// promises one error per junk entry and positions that lie inside the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/i18n/fluent/parser.h"
#include "fuzz/fuzz_support.h"

namespace fluent = orvex::i18n::fluent;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvex::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source = orvex::fuzz::as_text(data, size);
  const fluent::Resource resource = fluent::parse(source);

  const auto junk = std::count_if(resource.body.begin(), resource.body.end(),
                                  [](const fluent::Entry& e) { return e.kind == fluent::Entry::Kind::Junk; });
  ORVEX_FUZZ_CHECK(static_cast<std::size_t>(junk) == resource.errors.size());
  const auto lines = static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')) + 1;
  for (const fluent::ParseError& error : resource.errors) {
    ORVEX_FUZZ_CHECK(error.line >= 1 && error.line <= lines);
    ORVEX_FUZZ_CHECK(error.column >= 1);
    ORVEX_FUZZ_CHECK(!error.to_string().empty());
  }
  for (const fluent::Entry& entry : resource.body) {
    if (entry.kind == fluent::Entry::Kind::Message) ORVEX_FUZZ_CHECK(!entry.message.id.empty());
    if (entry.kind == fluent::Entry::Kind::Term) ORVEX_FUZZ_CHECK(!entry.term.id.empty());
    // Junk is a piece of the source as it stands.
    if (entry.kind == fluent::Entry::Kind::Junk) {
      ORVEX_FUZZ_CHECK(source.find(entry.junk.content) != std::string_view::npos);
    }
  }
  return 0;
}
