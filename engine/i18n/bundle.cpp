/*
 * Resolves parsed Fluent patterns into plain text for one language. A Bundle copies messages and
 * terms out of parsed resources; format then sets up a Formatter for one call, which walks the
 * pattern and follows references back into the same bundle. Each placeable becomes a Value, which
 * stays a number for as long as it can, so that select can still pick a plural form, and turns
 * into text when it is written out. Problems do not stop the work: they are added to the error
 * list and a placeholder takes the failed part's place.
 */
#include "engine/i18n/bundle.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

namespace orvex::i18n {

const std::string& FluentValue::text() const {
  // The function returns a reference, so a number needs a string that outlives the call.
  static const std::string empty;
  return is_number() ? empty : std::get<std::string>(value_);
}

// Writes the shortest plain decimal that reads back as the same double, without exponent or digit
// grouping, then pads with zeros: 1.5 with a minimum of 2 gives "1.50", and 3 with a minimum of 1
// gives "3.0". Digits beyond the minimum are kept, not rounded.
std::string format_number(double value, int min_fraction_digits) {
  if (value == 0.0) value = 0.0;  // no "-0"
  // Large enough for any double in fixed notation: the biggest has 309 digits before the point,
  // and tiny ones need over 300 zeros after it.
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0");
  // Infinity and NaN come out as words, so they get no point or zeros.
  if (min_fraction_digits > 0 && std::isfinite(value)) {
    auto point = text.find('.');
    int have = 0;
    if (point == std::string::npos) {
      text += '.';
    } else {
      have = static_cast<int>(text.size() - point - 1);
    }
    if (have < min_fraction_digits) text.append(static_cast<std::size_t>(min_fraction_digits - have), '0');
  }
  return text;
}

namespace {

using fluent::Expression;
using fluent::Pattern;

// More placeables than this in one formatting are refused: references can
// otherwise multiply a short message into an enormous text.
constexpr int MAX_PLACEABLES = 100;

// The result of one expression. None marks a failed one: its placeholder is still printed, but
// select does not match it against variants. min_fraction travels with a number because it affects
// both the digits shown and the plural category.
struct Value {
  enum class Kind { None, String, Number } kind = Kind::None;
  std::string text;  // the string, or the placeholder for None
  double number = 0.0;
  int min_fraction = 0;

  static Value none(std::string placeholder) { return {Kind::None, std::move(placeholder), 0.0, 0}; }
  static Value string(std::string s) { return {Kind::String, std::move(s), 0.0, 0}; }
  static Value num(double n, int fraction = 0) { return {Kind::Number, {}, n, fraction}; }
};

// Counts the digits as written, so "1.50" gives 2 although its value is 1.5.
int fraction_digits(std::string_view literal) {
  auto point = literal.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int>(literal.size() - point - 1);
}

// from_chars ignores the process locale, so the point is the decimal sign everywhere. Text it
// cannot read leaves the value at 0.
double parse_double(std::string_view literal) {
  double value = 0.0;
  std::from_chars(literal.data(), literal.data() + literal.size(), value);
  return value;
}

}  // namespace

// Kept out of the header so that users of Bundle do not need ICU's headers. rules is null when ICU
// offers none for the locale.
struct Bundle::Icu {
  icu::Locale locale;
  std::unique_ptr<icu::PluralRules> rules;
};

// The state of a single format call. active is the stack of patterns now being written, and
// placeables counts across all nested patterns, not per pattern.
struct Bundle::Formatter {
  const Bundle& bundle;
  const Args* args;
  std::vector<std::string>& errors;
  std::vector<const Pattern*> active;
  int placeables = 0;

  void pattern(const Pattern& p, std::string& out) {
    // Patterns are told apart by address. Only one that is still being written counts as a cycle;
    // using the same message twice in a row is fine, because it has left the stack by then.
    if (std::find(active.begin(), active.end(), &p) != active.end()) {
      errors.push_back("cyclic reference");
      out += "{???}";
      return;
    }
    active.push_back(&p);
    for (const fluent::PatternElement& element : p.elements) {
      if (element.is_text()) {
        out += element.text;
        continue;
      }
      if (++placeables > MAX_PLACEABLES) {
        errors.push_back("too many placeables");
        // Breaking out, not returning, lets pop_back run. The enclosing patterns stop at their own
        // next placeable, since the counter is already past the limit; text written so far stays.
        break;
      }
      out += text(expression(*element.placeable));
    }
    active.pop_back();
  }

  static std::string text(const Value& v) {
    if (v.kind == Value::Kind::Number) return format_number(v.number, v.min_fraction);
    return v.text;
  }

  // A referenced pattern comes back as a string even when it holds just a number, so a select on
  // it compares text and never uses plural categories.
  Value pattern_value(const Pattern& p) {
    std::string out;
    pattern(p, out);
    return Value::string(std::move(out));
  }

  Value from_argument(const FluentValue& v) {
    return v.is_number() ? Value::num(v.number()) : Value::string(v.text());
  }

  Value expression(const Expression& e) {
    switch (e.kind) {
      case Expression::Kind::StringLiteral:
        return Value::string(e.value);
      case Expression::Kind::NumberLiteral:
        // The digits as written are kept: a literal 1.0 prints as "1.0" and takes the plural
        // category of "1.0", not of "1".
        return Value::num(parse_double(e.value), fraction_digits(e.value));
      case Expression::Kind::VariableReference: {
        if (args) {
          for (const auto& [name, value] : *args) {
            if (name == e.value) return from_argument(value);
          }
        }
        errors.push_back("unknown variable: $" + e.value);
        return Value::none("{$" + e.value + "}");
      }
      case Expression::Kind::MessageReference:
        return message_reference(e);
      case Expression::Kind::TermReference:
        return term_reference(e);
      case Expression::Kind::FunctionReference:
        return function_call(e);
      case Expression::Kind::SelectExpression:
        return select(e);
      case Expression::Kind::Placeable:
        return e.inner ? expression(*e.inner) : Value::none("{???}");
    }
    return Value::none("{???}");
  }

  // References stay within this bundle; a message that exists only in another language or in the
  // engine's texts counts as unknown.
  Value message_reference(const Expression& e) {
    const fluent::Message* m = bundle.message(e.value);
    if (!m) {
      errors.push_back("unknown message: " + e.value);
      return Value::none("{" + e.value + "}");
    }
    if (!e.attribute.empty()) {
      for (const fluent::Attribute& a : m->attributes) {
        if (a.id == e.attribute) return pattern_value(a.value);
      }
      errors.push_back("unknown attribute: " + e.value + "." + e.attribute);
      return Value::none("{" + e.value + "." + e.attribute + "}");
    }
    if (!m->value) {
      errors.push_back("no value: " + e.value);
      return Value::none("{" + e.value + "}");
    }
    return pattern_value(*m->value);
  }

  Value term_reference(const Expression& e) {
    auto it = bundle.terms_.find(e.value);
    const std::string placeholder = "{-" + e.value + (e.attribute.empty() ? "" : "." + e.attribute) + "}";
    if (it == bundle.terms_.end()) {
      errors.push_back("unknown term: -" + e.value);
      return Value::none(placeholder);
    }
    const Pattern* target = &it->second.value;
    if (!e.attribute.empty()) {
      target = nullptr;
      for (const fluent::Attribute& a : it->second.attributes) {
        if (a.id == e.attribute) target = &a.value;
      }
      if (!target) {
        errors.push_back("unknown attribute: -" + e.value + "." + e.attribute);
        return Value::none(placeholder);
      }
    }
    // A term sees only the arguments its reference passes, never the
    // message's own variables.
    Args term_args;
    // Evaluated while args still points to the caller's variables, so a reference can pass one of
    // them on to the term.
    if (e.arguments) {
      for (const auto& [name, value] : e.arguments->named) {
        Value v = expression(*value);
        if (v.kind == Value::Kind::Number) {
          term_args.emplace_back(name, FluentValue(v.number));
        } else {
          term_args.emplace_back(name, FluentValue(v.text));
        }
      }
    }
    const Args* saved = args;
    args = &term_args;
    Value result = pattern_value(*target);
    // The caller's variables must be back before the rest of its pattern is written. The result is
    // finished text by now, so it does not depend on term_args, which ends with this call.
    args = saved;
    return result;
  }

  // NUMBER is the one function known here, and minimumFractionDigits the one option it reads;
  // other options are ignored. With that option at 2, the number 3 prints as "3.00", and select
  // uses the category of "3.00" as well.
  Value function_call(const Expression& e) {
    if (e.value == "NUMBER" && e.arguments && !e.arguments->positional.empty()) {
      Value v = expression(*e.arguments->positional.front());
      if (v.kind != Value::Kind::Number) {
        errors.push_back("NUMBER(): the argument is not a number");
        return Value::none("{NUMBER()}");
      }
      for (const auto& [name, option] : e.arguments->named) {
        if (name == "minimumFractionDigits" && option->kind == Expression::Kind::NumberLiteral) {
          v.min_fraction = std::clamp(static_cast<int>(parse_double(option->value)), 0, 20);
        }
      }
      return v;
    }
    errors.push_back("unknown function: " + e.value + "()");
    return Value::none("{" + e.value + "()}");
  }

  // Variants are tried in written order and the first match wins. For the number 1 in English both
  // [1] and [one] match, so the earlier one is taken. A failed selector goes straight to the
  // default variant.
  Value select(const Expression& e) {
    Value selector = expression(*e.selector);
    const fluent::Variant* chosen = nullptr;
    std::optional<std::string> category;
    if (selector.kind != Value::Kind::None) {
      for (const fluent::Variant& variant : e.variants) {
        if (variant.key.is_number) {
          // A numeric key matches by value and only against a number; the string "1" does not
          // select [1].
          if (selector.kind == Value::Kind::Number && parse_double(variant.key.name) == selector.number) {
            chosen = &variant;
            break;
          }
          continue;
        }
        if (selector.kind == Value::Kind::String) {
          if (variant.key.name == selector.text) {
            chosen = &variant;
            break;
          }
          continue;
        }
        // Worked out at most once per select, and not at all if a numeric key matches first.
        if (!category) category = bundle.plural_category(selector.number, selector.min_fraction);
        if (variant.key.name == *category) {
          chosen = &variant;
          break;
        }
      }
    }
    if (!chosen) {
      for (const fluent::Variant& variant : e.variants) {
        if (variant.is_default) chosen = &variant;
      }
    }
    if (!chosen) return Value::none("{???}");
    return pattern_value(chosen->value);
  }
};

Bundle::Bundle(std::string language) : language_(std::move(language)), icu_(std::make_unique<Icu>()) {
  UErrorCode status = U_ZERO_ERROR;
  icu_->locale = icu::Locale::forLanguageTag(language_, status);
  // A tag ICU rejects falls back to the root locale. The status has to be cleared, because ICU
  // functions do nothing when handed one that already holds a failure.
  if (U_FAILURE(status)) {
    icu_->locale = icu::Locale::getRoot();
    status = U_ZERO_ERROR;
  }
  icu_->rules.reset(icu::PluralRules::forLocale(icu_->locale, status));
  if (U_FAILURE(status)) icu_->rules.reset();
}

// Defined here because destroying icu_ needs the complete Icu type.
Bundle::~Bundle() = default;

void Bundle::add_resource(const fluent::Resource& resource) {
  for (const fluent::Entry& entry : resource.body) {
    if (entry.kind == fluent::Entry::Kind::Message) {
      // Copies the entry, so the parsed resource may go away afterwards. As the first definition
      // stays, the order in which resources are added decides which text wins.
      messages_.try_emplace(entry.message.id, entry.message);
    } else if (entry.kind == fluent::Entry::Kind::Term) {
      terms_.try_emplace(entry.term.id, entry.term);
    }
  }
}

const fluent::Message* Bundle::message(std::string_view id) const {
  auto it = messages_.find(std::string(id));
  return it == messages_.end() ? nullptr : &it->second;
}

// The id is split at its first dot: "volume.label" asks message "volume" for its attribute
// "label".
const fluent::Pattern* Bundle::find(std::string_view id) const {
  auto dot = id.find('.');
  if (dot != std::string_view::npos) {
    if (const fluent::Message* m = message(id.substr(0, dot))) {
      const std::string_view attribute = id.substr(dot + 1);
      for (const fluent::Attribute& a : m->attributes) {
        if (a.id == attribute) return &a.value;
      }
    }
  }
  const fluent::Message* m = message(id);
  return m && m->value ? &*m->value : nullptr;
}

std::string Bundle::format(const fluent::Pattern& pattern, const Args& args,
                           std::vector<std::string>& errors) const {
  Formatter formatter{*this, &args, errors, {}, 0};
  std::string out;
  formatter.pattern(pattern, out);
  return out;
}

std::string Bundle::plural_category(double number, int min_fraction_digits) const {
  if (!icu_->rules) return "other";
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString category;
  if (min_fraction_digits > 0) {
    // Plural rules can depend on the visible digits: in English "1" is "one" but "1.0" is "other".
    // A formatted number carries those digits, which a bare double cannot.
    auto formatted = icu::number::NumberFormatter::withLocale(icu_->locale)
                         .precision(icu::number::Precision::minFraction(min_fraction_digits))
                         .formatDouble(number, status);
    if (U_SUCCESS(status)) category = icu_->rules->select(formatted, status);
  }
  // Reached for numbers without a minimum of fraction digits, and when formatting or selecting
  // with one has failed.
  if (category.isEmpty() || U_FAILURE(status)) category = icu_->rules->select(number);
  std::string out;
  category.toUTF8String(out);
  return out;
}

}  // namespace orvex::i18n
