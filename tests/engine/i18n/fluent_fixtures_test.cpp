// Checks the FTL parser against the Fluent project's own syntax fixtures: each
// fixture's expected syntax tree (without source positions) must equal ours,
// Junk entries with their exact skipped text.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/i18n/fluent/parser.h"
#include "source_paths.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace orvex::i18n::fluent;

// Converts parsed entries to JSON in the fixtures' shape so that whole trees can be compared with
// ==. The to_json overloads call one another: entries hold patterns, patterns hold expressions,
// and the variants of a select expression hold patterns again. fixture_names supplies the pairs of
// .ftl and .json files to both tests, which skip when it finds none. The first test compares
// trees; the second needs only the .ftl text and compares the number of Junk entries with the
// number of errors.
json identifier(const std::string& name) { return {{"type", "Identifier"}, {"name", name}}; }

// Declared ahead of its definition because variants in the Expression overload need it, while the
// Pattern overload in turn calls that one.
json to_json(const Pattern& p);

// A braced list whose items are all pairs starting with a string becomes a JSON object, which is
// why the nodes can be written as plain nested braces.
json to_json(const Expression& e) {
  auto arguments = [](const std::optional<CallArguments>& a) -> json {
    // A missing argument list becomes null, while an empty one becomes an object with two empty
    // arrays, so { -t } and { -t() } stay distinct.
    if (!a) return nullptr;
    // json::array() gives [] even when nothing is added; a default json would be null and differ
    // from the fixture.
    json positional = json::array();
    for (const auto& x : a->positional) positional.push_back(to_json(*x));
    json named = json::array();
    for (const auto& [name, value] : a->named) {
      named.push_back({{"type", "NamedArgument"}, {"name", identifier(name)}, {"value", to_json(*value)}});
    }
    return {{"type", "CallArguments"}, {"positional", positional}, {"named", named}};
  };
  // An empty string marks a reference without an attribute, which the tree shows as null.
  auto attribute = [](const std::string& a) -> json { return a.empty() ? json(nullptr) : identifier(a); };
  switch (e.kind) {
    case Expression::Kind::StringLiteral:
      return {{"type", "StringLiteral"}, {"value", e.raw}};
    case Expression::Kind::NumberLiteral:
      // The number stays a string, so "1.0" and "1" count as different literals.
      return {{"type", "NumberLiteral"}, {"value", e.value}};
    case Expression::Kind::VariableReference:
      return {{"type", "VariableReference"}, {"id", identifier(e.value)}};
    case Expression::Kind::MessageReference:
      return {
          {"type", "MessageReference"}, {"id", identifier(e.value)}, {"attribute", attribute(e.attribute)}};
    case Expression::Kind::TermReference:
      return {{"type", "TermReference"},
              {"id", identifier(e.value)},
              {"attribute", attribute(e.attribute)},
              {"arguments", arguments(e.arguments)}};
    case Expression::Kind::FunctionReference:
      return {
          {"type", "FunctionReference"}, {"id", identifier(e.value)}, {"arguments", arguments(e.arguments)}};
    case Expression::Kind::SelectExpression: {
      json variants = json::array();
      for (const Variant& v : e.variants) {
        // key.name holds the text in both cases; is_number alone decides the node type, for
        // example [0] against [one].
        json key =
            v.key.is_number ? json{{"type", "NumberLiteral"}, {"value", v.key.name}} : identifier(v.key.name);
        variants.push_back(
            {{"type", "Variant"}, {"key", key}, {"value", to_json(v.value)}, {"default", v.is_default}});
      }
      return {{"type", "SelectExpression"}, {"selector", to_json(*e.selector)}, {"variants", variants}};
    }
    // Braces nested within braces, as in { { $x } }. The outer pair is written by the Pattern
    // overload.
    case Expression::Kind::Placeable:
      return {{"type", "Placeable"}, {"expression", to_json(*e.inner)}};
  }
  // Reached only if kind holds none of the values above; the null then fails the comparison.
  return nullptr;
}

// An element is either text or a placeable, so the pointer is followed only once is_text() has
// ruled text out.
json to_json(const Pattern& p) {
  json elements = json::array();
  for (const PatternElement& e : p.elements) {
    if (e.is_text()) {
      elements.push_back({{"type", "TextElement"}, {"value", e.text}});
    } else {
      elements.push_back({{"type", "Placeable"}, {"expression", to_json(*e.placeable)}});
    }
  }
  return {{"type", "Pattern"}, {"elements", elements}};
}

json attributes_json(const std::vector<Attribute>& attributes) {
  json out = json::array();
  for (const Attribute& a : attributes) {
    out.push_back({{"type", "Attribute"}, {"id", identifier(a.id)}, {"value", to_json(a.value)}});
  }
  return out;
}

// For a comment attached to a message or term; standalone comments, with their three levels, are
// handled as entries below.
json comment_json(const std::optional<std::string>& c) {
  return c ? json{{"type", "Comment"}, {"content", *c}} : json(nullptr);
}

json to_json(const Entry& e) {
  switch (e.kind) {
    case Entry::Kind::Message:
      return {{"type", "Message"},
              {"id", identifier(e.message.id)},
              {"value", e.message.value ? to_json(*e.message.value) : json(nullptr)},
              {"attributes", attributes_json(e.message.attributes)},
              {"comment", comment_json(e.message.comment)}};
    case Entry::Kind::Term:
      return {{"type", "Term"},
              {"id", identifier(e.term.id)},
              {"value", to_json(e.term.value)},
              {"attributes", attributes_json(e.term.attributes)},
              {"comment", comment_json(e.term.comment)}};
    case Entry::Kind::Comment: {
      const char* type = e.comment.level == Comment::Level::Comment ? "Comment"
                         : e.comment.level == Comment::Level::Group ? "GroupComment"
                                                                    : "ResourceComment";
      return {{"type", type}, {"content", e.comment.content}};
    }
    case Entry::Kind::Junk:
      // Annotations are left empty whatever the parser reported; the tests compare errors by
      // number instead.
      return {{"type", "Junk"}, {"annotations", json::array()}, {"content", e.junk.content}};
  }
  return nullptr;
}

// Binary mode keeps CRLF intact on Windows, where translation would alter the Junk text and the
// offsets of the cuts. A file that cannot be opened reads as an empty string.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path fixtures_dir() { return fs::path(ORVEX_SHARED_DIR) / "fluent-syntax-fixtures"; }

std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms make an absent folder end the loop at once, so the list is empty and the
  // tests skip without an exception.
  for (fs::directory_iterator it(fixtures_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    // replace_extension changes its path in place, hence the temporary copy. An .ftl file without
    // a matching .json is left out.
    if (it->path().extension() == ".ftl" && fs::exists(fs::path(it->path()).replace_extension(".json"))) {
      names.push_back(it->path().stem().string());
    }
  }
  // Directory order is unspecified; sorting makes runs and their failures repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FluentFixtures, EveryFixtureParsesToItsExpectedTree) {
  const std::vector<std::string> names = fixture_names();
  if (names.empty()) GTEST_SKIP() << "no Fluent syntax fixtures at " << fixtures_dir();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path ftl = fixtures_dir() / (name + ".ftl");
    const Resource resource = parse(read_bytes(ftl));
    const json expected = json::parse(read_bytes(fs::path(ftl).replace_extension(".json")));
    const json& body = expected.at("body");
    // Fatal because the loop indexes both lists by the expected size and could run past the end of
    // a shorter parse result.
    ASSERT_EQ(resource.body.size(), body.size());
    std::size_t junk = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
      EXPECT_EQ(to_json(resource.body[i]), body[i]) << "entry " << i;
      if (body[i].at("type") == "Junk") ++junk;
    }
    EXPECT_EQ(resource.errors.size(), junk);
  }
}

// Every cut-off prefix of every fixture must parse without harm, reporting
// exactly one error per Junk entry.
TEST(FluentFixtures, TruncatedFixturesParse) {
  const std::vector<std::string> names = fixture_names();
  if (names.empty()) GTEST_SKIP() << "no Fluent syntax fixtures at " << fixtures_dir();
  for (const std::string& name : names) {
    const std::string text = read_bytes(fixtures_dir() / (name + ".ftl"));
    // The bound is inclusive, so both the empty text and the whole file are parsed: 10 bytes give
    // 11 runs. Cuts fall at byte positions and may split a UTF-8 character or a CRLF pair.
    for (std::size_t length = 0; length <= text.size(); ++length) {
      const Resource resource = parse(std::string_view(text).substr(0, length));
      const auto junk = std::count_if(resource.body.begin(), resource.body.end(),
                                      [](const Entry& e) { return e.kind == Entry::Kind::Junk; });
      // Stops at the first bad length, as a single fault could otherwise be reported for thousands
      // of cuts.
      ASSERT_EQ(resource.errors.size(), static_cast<std::size_t>(junk)) << name << " cut at " << length;
    }
  }
}

}  // namespace
