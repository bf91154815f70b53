// Parses arbitrary FTL into a bundle and formats every message and attribute
// it defines, with a few arguments of each kind. References, selectors and
// functions then run on whatever the input builds, including cycles.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/i18n/bundle.h"
#include "engine/i18n/fluent/parser.h"
#include "fuzz/fuzz_support.h"

namespace fluent = orvex::i18n::fluent;
using orvex::i18n::Args;
using orvex::i18n::Bundle;

namespace {

// Languages with different plural rules; the first input byte picks one.
constexpr std::array<const char*, 6> kLanguages{"en", "de", "ru", "ar", "ja", "cy"};

void format_all(const Bundle& bundle, const fluent::Resource& resource, const Args& args, std::size_t size) {
  // At most a hundred placeables are expanded per call, each into a pattern
  // of the input or a number, so the result stays within this bound.
  const std::size_t bound = 101 * (size + 400);
  const auto check = [&](const fluent::Pattern& pattern) {
    std::vector<std::string> errors;
    const std::string text = bundle.format(pattern, args, errors);
    ORVEX_FUZZ_CHECK(text.size() <= bound);
  };
  for (const fluent::Entry& entry : resource.body) {
    if (entry.kind != fluent::Entry::Kind::Message) continue;
    const fluent::Message* message = bundle.message(entry.message.id);
    ORVEX_FUZZ_CHECK(message != nullptr);
    if (message->value) check(*message->value);
    for (const fluent::Attribute& attribute : message->attributes) {
      check(attribute.value);
      ORVEX_FUZZ_CHECK(bundle.find(message->id + "." + attribute.id) != nullptr);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvex::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* language = kLanguages[data[0] % kLanguages.size()];
  const std::string_view source = orvex::fuzz::as_text(data + 1, size - 1);
  const fluent::Resource resource = fluent::parse(source);
  Bundle bundle(language);
  bundle.add_resource(resource);

  format_all(bundle, resource, {}, size);
  const Args numbers{{"n", 1}, {"count", 2.5}, {"name", 0}, {"level", -3}, {"score", 1e21}};
  format_all(bundle, resource, numbers, size);
  const Args texts{{"n", "one"}, {"count", "other"}, {"name", "Zumbel"}, {"level", ""}, {"score", "few"}};
  format_all(bundle, resource, texts, size);
  return 0;
}
