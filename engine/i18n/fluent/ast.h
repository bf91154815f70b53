#pragma once
// The syntax tree of a Fluent resource. Immutable once parsed; child
// expressions are shared so that trees copy cheaply.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvex::i18n::fluent {

struct Expression;
using ExpressionPtr = std::shared_ptr<const Expression>;

// One piece of a pattern: literal text, or a placeable holding an expression.
struct PatternElement {
  std::string text;
  ExpressionPtr placeable;  // null for text
  bool is_text() const { return placeable == nullptr; }
};

struct Pattern {
  std::vector<PatternElement> elements;
};

struct CallArguments {
  std::vector<ExpressionPtr> positional;
  std::vector<std::pair<std::string, ExpressionPtr>> named;
};

struct VariantKey {
  bool is_number = false;
  std::string name;  // identifier, or the number literal as written
};

struct Variant {
  VariantKey key;
  Pattern value;
  bool is_default = false;
};

struct Expression {
  enum class Kind {
    StringLiteral,      // value: the unescaped text
    NumberLiteral,      // value: the literal as written
    VariableReference,  // value: the name without "$"
    MessageReference,   // value: id; attribute
    TermReference,      // value: id without "-"; attribute; arguments
    FunctionReference,  // value: the function name; arguments
    SelectExpression,   // selector; variants
    Placeable,          // inner
  };
  Kind kind = Kind::StringLiteral;
  std::string value;
  std::string raw;                         // string literals: as written
  std::string attribute;                   // empty when none
  std::optional<CallArguments> arguments;  // terms and functions
  ExpressionPtr selector;                  // select expressions
  std::vector<Variant> variants;           // select expressions
  ExpressionPtr inner;                     // nested placeables
};

struct Attribute {
  std::string id;
  Pattern value;
};

struct Comment {
  enum class Level { Comment, Group, Resource };
  Level level = Level::Comment;
  std::string content;
};

struct Message {
  std::string id;
  std::optional<Pattern> value;
  std::vector<Attribute> attributes;
  std::optional<std::string> comment;
};

struct Term {
  std::string id;  // without the leading "-"
  Pattern value;
  std::vector<Attribute> attributes;
  std::optional<std::string> comment;
};

// Source text skipped because it did not parse.
struct Junk {
  std::string content;
};

struct Entry {
  enum class Kind { Message, Term, Comment, Junk };
  Kind kind = Kind::Junk;
  Message message;
  Term term;
  Comment comment;
  Junk junk;
};

struct ParseError {
  std::string message;     // for example "expected \"=\""
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, in bytes
  std::string to_string() const;
};

struct Resource {
  std::vector<Entry> body;
  std::vector<ParseError> errors;  // one per junk entry
};

}  // namespace orvex::i18n::fluent
