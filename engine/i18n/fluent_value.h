#pragma once
// Message arguments: a name and a value that is text or a number. Call sites
// stay short: `messages.tr("level-start", {{"level", 3}})`.

#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvex::i18n {

class FluentValue {
 public:
  FluentValue() : value_(std::string()) {}
  FluentValue(std::string text) : value_(std::move(text)) {}
  FluentValue(std::string_view text) : value_(std::string(text)) {}
  FluentValue(const char* text) : value_(std::string(text ? text : "")) {}
  template <typename T>
  requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>) FluentValue(T number)
      : value_(static_cast<double>(number)) {}
  template <typename T>
  requires std::floating_point<T> FluentValue(T number) : value_(static_cast<double>(number)) {}

  bool is_number() const { return std::holds_alternative<double>(value_); }
  bool is_string() const { return !is_number(); }
  double number() const { return is_number() ? std::get<double>(value_) : 0.0; }
  const std::string& text() const;

  bool operator==(const FluentValue&) const = default;

 private:
  std::variant<std::string, double> value_;
};

using Args = std::vector<std::pair<std::string, FluentValue>>;

// Numbers as the catalogue writes them: no digit grouping, no locale
// separators, integers without a fraction (1000 -> "1000", 1.5 -> "1.5"),
// at least `min_fraction_digits` digits after the point.
std::string format_number(double value, int min_fraction_digits = 0);

}  // namespace orvex::i18n
