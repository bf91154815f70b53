/*
 * Turns the text of a Fluent resource into a list of entries plus one error for each stretch that
 * did not parse. A recursive-descent parser walks a single cursor over the source, and a main loop
 * picks comment, term or message from the first character of the line. Parse steps return false on
 * failure after recording what they expected; a caller that can go on puts the cursor back itself,
 * otherwise the main loop turns the entry into Junk and resumes at a later line. Pattern text is
 * first collected raw and stripped of its common indentation once the whole pattern is known.
 */
#include "engine/i18n/fluent/parser.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace orvex::i18n::fluent {

std::string ParseError::to_string() const {
  return message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

namespace {

// Deeply nested placeables and call arguments recurse; past this depth the
// entry is rejected instead of exhausting the stack.
constexpr int MAX_DEPTH = 64;

// These tests are plain ASCII comparisons, so they do not depend on the C locale, and bytes of
// multi-byte UTF-8 characters never count as letters.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_id_char(char c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-'; }

void append_utf8(std::string& out, std::uint32_t cp) {
  // Surrogates and values past U+10FFFF cannot be encoded; they become U+FFFD.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Two bytes carry 5 + 6 bits: U+00E9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Four bytes carry 3 + 6 + 6 + 6 bits: U+1F600 becomes F0 9F 98 80.
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A pattern before indentation is removed: text runs, placeables, and the
// line breaks plus indentation that start each continuation line.
struct RawElement {
  enum class Kind { Text, Indent, Placeable } kind;
  std::string text;
  // Set for Indent only: the line ends crossed to reach the line, blank lines included, and the
  // spaces in front of its first character.
  std::size_t newlines = 0;
  std::size_t width = 0;
  ExpressionPtr expression;
};

// Holds the state of one pass, so an instance serves a single run(). It only views the source,
// which must outlive that run; the resulting tree owns copies of its strings.
class Parser {
 public:
  explicit Parser(std::string_view src) : src_(src) {}

  Resource run() {
    Resource resource;
    // Index of a comment entry that the next message or term may take over,
    // and of a comment that the next comment line of the same level extends.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t open_comment = kNone;
    while (pos_ < src_.size()) {
      const std::size_t start = pos_;
      // A blank line closes the open comment, so a comment followed by an empty line stays an
      // entry of its own instead of attaching to the message below.
      if (skip_blank_line()) {
        open_comment = kNone;
        continue;
      }
      // Failures are also recorded by attempts that were given up inside an entry that parsed in
      // the end, so each entry must start with a clean record or it could report an older error.
      failure_pos_ = start;
      failure_what_.clear();
      depth_ = 0;
      Entry entry;
      bool ok = false;
      const char c = src_[pos_];
      if (c == '#') {
        ok = parse_comment(entry.comment);
        entry.kind = Entry::Kind::Comment;
      } else if (c == '-') {
        ok = parse_term(entry.term);
        entry.kind = Entry::Kind::Term;
      } else if (is_alpha(c)) {
        ok = parse_message(entry.message);
        entry.kind = Entry::Kind::Message;
      } else {
        fail("expected an entry");
      }
      if (!ok) {
        // The failed step may have left the cursor lines further on. Junk has to start at the
        // entry's first line, and skipping at least that whole line guarantees that the loop moves
        // forward.
        pos_ = start;
        skip_junk();
        // Drops whatever the failed step had already filled in, so a Junk entry carries no
        // half-parsed message or term.
        entry = Entry{};
        entry.kind = Entry::Kind::Junk;
        entry.junk.content = std::string(src_.substr(start, pos_ - start));
        resource.errors.push_back(error_at(failure_pos_, failure_what_));
        resource.body.push_back(std::move(entry));
        open_comment = kNone;
        continue;
      }
      if (entry.kind == Entry::Kind::Comment) {
        // Adjacent comment lines of one level merge into a single entry; a change of level starts
        // a new one.
        if (open_comment != kNone) {
          Entry& previous = resource.body[open_comment];
          if (previous.comment.level == entry.comment.level) {
            previous.comment.content += "\n" + entry.comment.content;
            continue;
          }
        }
        resource.body.push_back(std::move(entry));
        open_comment = resource.body.size() - 1;
        continue;
      }
      // Only single "#" comments attach; group and resource comments stay in the body. An open
      // comment is always the last element of the body, which is why pop_back removes exactly that
      // one. "# a", "# b", "foo = x" on three lines give one entry: message foo with the comment
      // "a\nb".
      if (open_comment != kNone && resource.body[open_comment].comment.level == Comment::Level::Comment) {
        std::string text = std::move(resource.body[open_comment].comment.content);
        resource.body.pop_back();
        if (entry.kind == Entry::Kind::Message) {
          entry.message.comment = std::move(text);
        } else {
          entry.term.comment = std::move(text);
        }
      }
      open_comment = kNone;
      resource.body.push_back(std::move(entry));
    }
    return resource;
  }

 private:
  bool at_end() const { return pos_ >= src_.size(); }
  // The '\0' returned at the end equals no syntax character, so callers can compare without a
  // bounds check.
  char cur() const { return at_end() ? '\0' : src_[pos_]; }
  char peek(std::size_t ahead) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }

  // A line end is "\n" or "\r\n"; a lone "\r" is ordinary text.
  std::size_t newline_length(std::size_t at) const {
    if (at < src_.size() && src_[at] == '\n') return 1;
    if (at + 1 < src_.size() && src_[at] == '\r' && src_[at + 1] == '\n') return 2;
    return 0;
  }
  bool at_newline() const { return newline_length(pos_) > 0; }
  bool at_line_end() const { return at_end() || at_newline(); }
  bool consume_newline() {
    const std::size_t n = newline_length(pos_);
    pos_ += n;
    return n > 0;
  }

  // Always returns false, so that callers can write "return fail(...)".
  bool fail(const char* what) {
    // The error reported for an entry is the first one met at the furthest
    // position reached.
    if (pos_ > failure_pos_ || failure_what_.empty()) {
      failure_pos_ = pos_;
      failure_what_ = what;
    }
    return false;
  }

  ParseError error_at(std::size_t at, const std::string& what) const {
    ParseError e;
    e.message = what.empty() ? "unexpected input" : what;
    e.line = 1;
    std::size_t line_start = 0;
    // Lines are counted from the start of the source for each error, which spares the parser from
    // tracking them while it moves back and forth.
    for (std::size_t i = 0; i < at && i < src_.size(); ++i) {
      if (src_[i] == '\n') {
        ++e.line;
        line_start = i + 1;
      }
    }
    // For the failure at offset 8 of a first line this gives column 9.
    e.column = at - line_start + 1;
    return e;
  }

  // Only the space character counts as blank. A tab is ordinary text, so a line indented by tabs
  // alone has width 0 and cannot continue a pattern.
  std::size_t skip_blank_inline() {
    const std::size_t start = pos_;
    while (cur() == ' ' && !at_end()) ++pos_;
    return pos_ - start;
  }

  // A line holding nothing but spaces, with its line end (or the end).
  bool skip_blank_line() {
    const std::size_t start = pos_;
    skip_blank_inline();
    if (at_end()) return true;
    if (consume_newline()) return true;
    pos_ = start;
    return false;
  }

  // Any number of blank lines; returns how many line ends were consumed.
  std::size_t skip_blank_block() {
    std::size_t count = 0;
    while (true) {
      const std::size_t start = pos_;
      skip_blank_inline();
      if (consume_newline()) {
        ++count;
        continue;
      }
      // Gives back the spaces of the first line that is not blank, so that the caller can measure
      // its indentation.
      pos_ = start;
      return count;
    }
  }

  // Spaces and line ends.
  void skip_blank() {
    while (true) {
      if (cur() == ' ' && !at_end()) {
        ++pos_;
      } else if (!consume_newline()) {
        return;
      }
    }
  }

  // Junk runs from the broken entry's first line up to the next line that
  // starts with a character that can begin an entry.
  void skip_junk() {
    while (true) {
      while (!at_end() && src_[pos_] != '\n') ++pos_;
      if (at_end()) return;
      ++pos_;
      if (at_end()) return;
      const char c = src_[pos_];
      if (c == '#' || c == '-' || is_alpha(c)) return;
    }
  }

  bool parse_identifier(std::string& out) {
    if (!is_alpha(cur())) return fail("expected an identifier");
    const std::size_t start = pos_;
    while (!at_end() && is_id_char(src_[pos_])) ++pos_;
    out = std::string(src_.substr(start, pos_ - start));
    return true;
  }

  bool parse_comment(Comment& out) {
    std::size_t level = 0;
    // Stops after three signs; a fourth one then fails the check for a space below.
    while (cur() == '#' && level < 3) {
      ++pos_;
      ++level;
    }
    out.level = level == 1   ? Comment::Level::Comment
                : level == 2 ? Comment::Level::Group
                             : Comment::Level::Resource;
    if (cur() == ' ' && !at_end()) {
      // Just one space belongs to the sign; further spaces are kept as content.
      ++pos_;
      const std::size_t start = pos_;
      while (!at_line_end()) ++pos_;
      out.content = std::string(src_.substr(start, pos_ - start));
    } else if (!at_line_end()) {
      return fail("expected a space after the comment sign");
    }
    consume_newline();
    return true;
  }

  bool parse_message(Message& out) {
    if (!parse_identifier(out.id)) return false;
    skip_blank_inline();
    if (cur() != '=') return fail("expected \"=\"");
    ++pos_;
    skip_blank_inline();
    Pattern value;
    if (!parse_pattern(value)) return false;
    // An empty pattern leaves the value unset, which is how a message with attributes only is told
    // apart from one that has text.
    if (!value.elements.empty()) out.value = std::move(value);
    if (!parse_attributes(out.attributes)) return false;
    if (!out.value && out.attributes.empty()) return fail("expected a value or an attribute");
    // This also catches what parse_pattern could not read: it stops in front of a stray "}" or a
    // broken placeable and reports success, so the leftover is found here and the entry becomes
    // Junk.
    if (!at_line_end()) return fail("expected the end of the line");
    consume_newline();
    return true;
  }

  bool parse_term(Term& out) {
    ++pos_;  // "-"
    if (!parse_identifier(out.id)) return false;
    skip_blank_inline();
    if (cur() != '=') return fail("expected \"=\"");
    ++pos_;
    skip_blank_inline();
    if (!parse_pattern(out.value)) return false;
    // Unlike a message, a term cannot consist of attributes alone.
    if (out.value.elements.empty()) return fail("expected a value for the term");
    if (!parse_attributes(out.attributes)) return false;
    if (!at_line_end()) return fail("expected the end of the line");
    consume_newline();
    return true;
  }

  // Attributes are tried one by one; one that does not parse ends the list
  // and is left for the next entry (where it becomes Junk).
  bool parse_attributes(std::vector<Attribute>& out) {
    while (true) {
      const std::size_t start = pos_;
      if (!consume_newline()) return true;
      // Skips blank lines as well, so an attribute may follow empty lines, and it needs no
      // indentation.
      skip_blank();
      Attribute attribute;
      bool ok = cur() == '.';
      if (ok) {
        ++pos_;
        ok = parse_identifier(attribute.id);
      } else {
        fail("expected \".\"");
      }
      if (ok) {
        skip_blank_inline();
        ok = cur() == '=' ? true : fail("expected \"=\"");
      }
      if (ok) {
        ++pos_;
        skip_blank_inline();
        ok = parse_pattern(attribute.value);
        if (ok && attribute.value.elements.empty()) ok = fail("expected a value for the attribute");
      }
      if (!ok) {
        // Back to the line end before the failed attribute. The message or term parsed so far is
        // kept, since its caller then finds the line end it asks for.
        pos_ = start;
        return true;
      }
      out.push_back(std::move(attribute));
    }
  }

  // The index must lie inside the text. Braces and line ends stop a text run; everything else is
  // literal, including a quote or a lone "\r".
  static bool is_text_char_at(std::string_view s, std::size_t at) {
    const char c = s[at];
    if (c == '{' || c == '}' || c == '\n') return false;
    if (c == '\r' && at + 1 < s.size() && s[at + 1] == '\n') return false;
    return true;
  }

  // A pattern may be empty here; callers decide whether that is allowed.
  // Returns false only when the source is broken in a way no caller can
  // recover from (the caller's entry becomes Junk either way).
  bool parse_pattern(Pattern& out) {
    std::vector<RawElement> raw;
    while (!at_end()) {
      if (is_text_char_at(src_, pos_)) {
        const std::size_t start = pos_;
        while (!at_end() && is_text_char_at(src_, pos_)) ++pos_;
        raw.push_back({RawElement::Kind::Text, std::string(src_.substr(start, pos_ - start)), 0, 0, nullptr});
        continue;
      }
      if (cur() == '{') {
        const std::size_t start = pos_;
        ExpressionPtr expression;
        if (!parse_placeable(expression)) {
          // A broken placeable ends the pattern at its "{" instead of failing it. The callers'
          // checks for an empty value or a line end then reject the entry, with the error already
          // recorded inside the placeable.
          pos_ = start;
          break;
        }
        raw.push_back({RawElement::Kind::Placeable, {}, 0, 0, std::move(expression)});
        continue;
      }
      if (!at_newline()) break;
      // A continuation line: indented text, or a placeable at any indent.
      const std::size_t start = pos_;
      const std::size_t newlines = skip_blank_block();
      const std::size_t width = skip_blank_inline();
      const char c = cur();
      // On an indented line "[", "*" and "." start a variant or an attribute, so they end the
      // pattern here. A "}" is no text character and ends it too, which lets a select expression
      // close. Text in column 1 belongs to the next entry.
      if (!at_end() && width > 0 && is_text_char_at(src_, pos_) && c != '[' && c != '*' && c != '.') {
        raw.push_back({RawElement::Kind::Indent, {}, newlines, width, nullptr});
        continue;
      }
      if (c == '{') {
        ExpressionPtr expression;
        if (parse_placeable(expression)) {
          // The indent is added only once the placeable has parsed, so a failed attempt leaves
          // nothing behind in the raw list.
          raw.push_back({RawElement::Kind::Indent, {}, newlines, width, nullptr});
          raw.push_back({RawElement::Kind::Placeable, {}, 0, 0, std::move(expression)});
          continue;
        }
      }
      pos_ = start;
      break;
    }
    finish_pattern(raw, out);
    return true;
  }

  // Removes the indentation common to all continuation lines, drops the line
  // ends before the first line and the spaces after the last.
  static void finish_pattern(std::vector<RawElement>& raw, Pattern& out) {
    std::size_t common = std::numeric_limits<std::size_t>::max();
    for (const RawElement& e : raw) {
      // Text on the same line as the "=" has no Indent element and so does not count. A placeable
      // in column 1 counts as width 0, and then no indentation is removed at all.
      if (e.kind == RawElement::Kind::Indent) common = std::min(common, e.width);
    }
    for (std::size_t i = 0; i < raw.size(); ++i) {
      RawElement& e = raw[i];
      if (e.kind == RawElement::Kind::Placeable) {
        out.elements.push_back({{}, std::move(e.expression)});
        continue;
      }
      std::string text;
      if (e.kind == RawElement::Kind::Indent) {
        // An Indent in first place means that the value starts below the "=", and those line ends
        // are not part of it.
        if (i > 0) text.append(e.newlines, '\n');
        text.append(e.width - common, ' ');
      } else {
        text = std::move(e.text);
      }
      // Joins neighbouring runs, so two text elements never stand side by side in the finished
      // pattern.
      if (!out.elements.empty() && out.elements.back().is_text()) {
        out.elements.back().text += text;
      } else {
        out.elements.push_back({std::move(text), nullptr});
      }
    }
    // Trailing spaces survive only inside a placeable, as in {" "}, because then the last element
    // is not text.
    if (!out.elements.empty() && out.elements.back().is_text()) {
      std::string& last = out.elements.back().text;
      while (!last.empty() && (last.back() == ' ' || last.back() == '\n')) last.pop_back();
    }
    // An indent before a leading placeable can leave an empty text. Removing it also lets callers
    // take an empty element list to mean that there is no value.
    std::erase_if(out.elements, [](const PatternElement& e) { return e.is_text() && e.text.empty(); });
  }

  // Counts one level for as long as it lives, so that each early return restores the depth.
  struct DepthGuard {
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    int& depth;
  };

  // Message references and nested placeables cannot select, and a term can do so only through one
  // of its attributes.
  static bool valid_selector(const Expression& e) {
    switch (e.kind) {
      case Expression::Kind::StringLiteral:
      case Expression::Kind::NumberLiteral:
      case Expression::Kind::VariableReference:
      case Expression::Kind::FunctionReference:
        return true;
      case Expression::Kind::TermReference:
        return !e.attribute.empty();
      default:
        return false;
    }
  }

  bool parse_placeable(ExpressionPtr& out) {
    // Placeables and call arguments share this counter, so mixed nesting is limited as a whole:
    // the 64th level still parses, the 65th is refused.
    DepthGuard guard(depth_);
    if (depth_ > MAX_DEPTH) return fail("placeables nested too deeply");
    ++pos_;  // "{"
    skip_blank();
    ExpressionPtr expression;
    if (!parse_inline_expression(expression)) return false;
    skip_blank();
    if (cur() == '-' && peek(1) == '>') {
      if (!valid_selector(*expression)) return fail("this expression cannot be a selector");
      pos_ += 2;
      skip_blank_inline();
      auto select = std::make_shared<Expression>();
      select->kind = Expression::Kind::SelectExpression;
      select->selector = std::move(expression);
      if (!parse_variants(select->variants)) return false;
      // parse_variants has consumed the line end after the last variant; what remains before "}"
      // is indentation and blank lines.
      skip_blank();
      expression = std::move(select);
    } else if (expression->kind == Expression::Kind::TermReference && !expression->attribute.empty()) {
      return fail("term attributes can only be selectors");
    }
    if (cur() != '}') return fail("expected \"}\"");
    ++pos_;
    out = std::move(expression);
    return true;
  }

  // Starts right behind "->" and its spaces. Each variant must begin on a new line, so a list that
  // starts on the same line is reported as having no variant.
  bool parse_variants(std::vector<Variant>& out) {
    int defaults = 0;
    while (true) {
      const std::size_t start = pos_;
      if (!consume_newline()) break;
      skip_blank();
      Variant variant;
      if (cur() == '*') {
        variant.is_default = true;
        ++pos_;
      }
      if (cur() != '[') {
        if (variant.is_default) return fail("expected \"[\"");
        // Without "*" or "[" the list is over. Going back to the line end matters because the
        // check after the loop requires one there.
        pos_ = start;
        break;
      }
      ++pos_;
      skip_blank();
      if (is_digit(cur()) || cur() == '-') {
        ExpressionPtr number;
        if (!parse_number(number)) return false;
        variant.key.is_number = true;
        variant.key.name = number->value;
      } else if (!parse_identifier(variant.key.name)) {
        return false;
      }
      skip_blank();
      if (cur() != ']') return fail("expected \"]\"");
      ++pos_;
      skip_blank_inline();
      if (!parse_pattern(variant.value)) return false;
      if (variant.value.elements.empty()) return fail("expected a value for the variant");
      if (variant.is_default) ++defaults;
      out.push_back(std::move(variant));
    }
    if (out.empty()) return fail("expected a variant");
    // Exactly one default is required so that a select expression has a variant to use when no key
    // matches.
    if (defaults != 1) return fail("expected exactly one default variant");
    // The closing "}" must stand on a later line: "*[other] b }" stops the pattern at the brace
    // with no line end before it and is refused.
    if (!at_newline()) return fail("expected the end of the line after the variants");
    consume_newline();
    return true;
  }

  bool parse_number(ExpressionPtr& out) {
    const std::size_t start = pos_;
    if (cur() == '-') ++pos_;
    if (!is_digit(cur())) return fail("expected a digit");
    while (is_digit(cur())) ++pos_;
    // The point is taken only with a digit after it; for "1." the number is "1" and the point is
    // left to the caller.
    if (cur() == '.' && is_digit(peek(1))) {
      ++pos_;
      while (is_digit(cur())) ++pos_;
    }
    auto e = std::make_shared<Expression>();
    e->kind = Expression::Kind::NumberLiteral;
    // Kept as text, so "1.0" and "1" stay distinct.
    e->value = std::string(src_.substr(start, pos_ - start));
    out = std::move(e);
    return true;
  }

  bool parse_string(ExpressionPtr& out) {
    ++pos_;  // opening quote
    const std::size_t raw_start = pos_;
    std::string value;
    while (true) {
      // A string literal cannot span lines.
      if (at_line_end()) return fail("unterminated string literal");
      const char c = src_[pos_];
      if (c == '"') {
        ++pos_;
        break;
      }
      // Braces have no special meaning inside the quotes, so {"{"} is a way to put a literal brace
      // into a pattern.
      if (c != '\\') {
        value += c;
        ++pos_;
        continue;
      }
      const char e = peek(1);
      if (e == '\\' || e == '"') {
        value += e;
        pos_ += 2;
        continue;
      }
      if (e == 'u' || e == 'U') {
        const std::size_t digits = e == 'u' ? 4 : 6;
        std::uint32_t cp = 0;
        for (std::size_t i = 0; i < digits; ++i) {
          const char h = peek(2 + i);
          if (!is_hex(h)) {
            // Moves to the offending character so that the error column points at it and not at
            // the backslash.
            pos_ += 2 + i;
            return fail("expected a hexadecimal digit");
          }
          // Setting bit 0x20 turns "A" to "F" into lower case: "F" becomes "f", and 'f' - 'a' + 10
          // is 15.
          cp = cp * 16 + static_cast<std::uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        append_utf8(value, cp);
        pos_ += 2 + digits;
        continue;
      }
      ++pos_;
      return fail("unknown escape sequence");
    }
    auto result = std::make_shared<Expression>();
    result->kind = Expression::Kind::StringLiteral;
    result->value = std::move(value);
    // The cursor is already past the closing quote, hence the 1 less.
    result->raw = std::string(src_.substr(raw_start, pos_ - raw_start - 1));
    out = std::move(result);
    return true;
  }

  static bool is_function_name(const std::string& id) {
    if (id.empty() || !(id[0] >= 'A' && id[0] <= 'Z')) return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-'; });
  }

  // Looks past blanks for "(": the call arguments of a function or a term.
  bool call_follows() {
    const std::size_t start = pos_;
    skip_blank();
    const bool found = cur() == '(';
    // The cursor is restored in either case; a caller that takes the call skips the blanks again
    // itself.
    pos_ = start;
    return found;
  }

  bool parse_inline_expression(ExpressionPtr& out) {
    const char c = cur();
    if (at_end()) return fail("expected an expression");
    if (c == '"') return parse_string(out);
    // Must come before the term case, as both can start with "-": "-5" is a number, "-brand" a
    // term.
    if (is_digit(c) || (c == '-' && is_digit(peek(1)))) return parse_number(out);
    if (c == '{') {
      auto e = std::make_shared<Expression>();
      e->kind = Expression::Kind::Placeable;
      if (!parse_placeable(e->inner)) return false;
      out = std::move(e);
      return true;
    }
    if (c == '$') {
      ++pos_;
      auto e = std::make_shared<Expression>();
      e->kind = Expression::Kind::VariableReference;
      if (!parse_identifier(e->value)) return false;
      out = std::move(e);
      return true;
    }
    if (c == '-') {
      ++pos_;
      auto e = std::make_shared<Expression>();
      e->kind = Expression::Kind::TermReference;
      if (!parse_identifier(e->value)) return false;
      if (cur() == '.') {
        ++pos_;
        if (!parse_identifier(e->attribute)) return false;
      }
      if (call_follows()) {
        skip_blank();
        // Arguments are set even for empty parentheses, so "-brand()" remains distinguishable from
        // "-brand".
        e->arguments.emplace();
        if (!parse_call_arguments(*e->arguments)) return false;
      }
      out = std::move(e);
      return true;
    }
    if (is_alpha(c)) {
      auto e = std::make_shared<Expression>();
      if (!parse_identifier(e->value)) return false;
      if (cur() == '.') {
        ++pos_;
        if (!parse_identifier(e->attribute)) return false;
      }
      if (call_follows()) {
        if (!e->attribute.empty()) return fail("message attributes cannot be called");
        // A name followed by "(" is never read as a message reference, so a lower-case call is an
        // error and not a reference with text after it.
        if (!is_function_name(e->value)) return fail("function names must be upper case");
        skip_blank();
        e->kind = Expression::Kind::FunctionReference;
        e->arguments.emplace();
        if (!parse_call_arguments(*e->arguments)) return false;
      } else {
        e->kind = Expression::Kind::MessageReference;
      }
      out = std::move(e);
      return true;
    }
    return fail("expected an expression");
  }

  bool parse_call_arguments(CallArguments& out) {
    DepthGuard guard(depth_);
    if (depth_ > MAX_DEPTH) return fail("calls nested too deeply");
    ++pos_;  // "("
    skip_blank();
    // Unclosed parentheses cannot loop forever: at the end of the source parse_inline_expression
    // fails. A comma before ")" is accepted, because the loop tests for ")" again after it.
    while (cur() != ')') {
      ExpressionPtr argument;
      if (!parse_inline_expression(argument)) return false;
      skip_blank();
      if (cur() == ':') {
        // An argument name is first read as an expression, and a bare identifier comes out as a
        // message reference whose value is that name. In "NUMBER($n, minimumFractionDigits: 2)"
        // the first argument is positional and the second becomes the named pair
        // "minimumFractionDigits" and "2".
        if (argument->kind != Expression::Kind::MessageReference || !argument->attribute.empty()) {
          return fail("expected an argument name before \":\"");
        }
        ++pos_;
        skip_blank();
        ExpressionPtr value;
        if (cur() == '"') {
          if (!parse_string(value)) return false;
        } else if (is_digit(cur()) || cur() == '-') {
          if (!parse_number(value)) return false;
        } else {
          return fail("named arguments take a string or a number");
        }
        for (const auto& [name, existing] : out.named) {
          if (name == argument->value) return fail("named arguments must be unique");
        }
        out.named.emplace_back(argument->value, std::move(value));
      } else {
        if (!out.named.empty()) return fail("positional arguments must come before named ones");
        out.positional.push_back(std::move(argument));
      }
      skip_blank();
      if (cur() == ',') {
        ++pos_;
        skip_blank();
        continue;
      }
      if (cur() != ')') return fail("expected \",\" or \")\"");
    }
    ++pos_;  // ")"
    return true;
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  // Where the furthest failure of the current entry occurred, with its text below; an empty text
  // means that none is recorded yet.
  std::size_t failure_pos_ = 0;
  std::string failure_what_;
  int depth_ = 0;
};

}  // namespace

// Always returns a resource: broken input shows up as Junk entries with their errors, and an empty
// source gives an empty body.
Resource parse(std::string_view source) {
  // A leading UTF-8 byte order mark would otherwise make the first entry Junk. Error columns on
  // the first line are counted without it.
  if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
  return Parser(source).run();
}

}  // namespace orvex::i18n::fluent
