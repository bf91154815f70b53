#pragma once
// A Fluent bundle: the messages and terms of one language, with that
// language's plural rules, and the formatter that resolves their patterns.
// Placeables are never wrapped in Unicode isolation marks: the text goes to
// speech. Immutable once filled; formatting is const.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/i18n/fluent/ast.h"
#include "engine/i18n/fluent_value.h"

namespace orvex::i18n {

class Bundle {
 public:
  explicit Bundle(std::string language);
  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  const std::string& language() const { return language_; }

  // Adds the resource's messages and terms. An id that the bundle already
  // has keeps its first definition; the later one is dropped.
  void add_resource(const fluent::Resource& resource);

  const fluent::Message* message(std::string_view id) const;

  // The pattern a catalogue id names: "message.attribute" is the attribute
  // when the message has it; otherwise the whole id is a message id, and a
  // message without a value counts as absent.
  const fluent::Pattern* find(std::string_view id) const;

  // Formats a pattern of this bundle. Each problem met on the way (a missing
  // variable, message or term, a cycle, an unknown function) is appended to
  // `errors` and the failed part is written as Fluent's placeholder, such as
  // "{$name}".
  std::string format(const fluent::Pattern& pattern, const Args& args,
                     std::vector<std::string>& errors) const;

  // The plural category ("zero", "one", "two", "few", "many", "other") of a
  // number in this language, shown with at least `min_fraction_digits`
  // fraction digits.
  std::string plural_category(double number, int min_fraction_digits = 0) const;

 private:
  struct Formatter;
  struct Icu;

  std::string language_;
  std::unordered_map<std::string, fluent::Message> messages_;
  std::unordered_map<std::string, fluent::Term> terms_;
  std::unique_ptr<Icu> icu_;
};

}  // namespace orvex::i18n
