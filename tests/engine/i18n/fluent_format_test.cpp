// Formatting of Fluent patterns: plurals through the language's rules, exact
// keys, terms, references, literals and the placeholders for what is missing.

#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/i18n/bundle.h"
#include "engine/i18n/fluent/parser.h"
#include "tests/support/case_name.h"

namespace {

using orvex::i18n::Args;
using orvex::i18n::Bundle;
using orvex::i18n::format_number;
using orvex::i18n::fluent::Entry;
using orvex::i18n::fluent::parse;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Runs FTL source through the parser and a Bundle, then checks the resulting text together with
// the reported errors. Most cases use the format helper, which builds a fresh bundle for each
// call, so nothing carries over between them. Text and errors are returned side by side because
// formatting goes on past a missing part, leaving a placeholder in the text and a message in the
// list. The FluentParse cases at the end skip formatting and inspect the parsed entries and error
// positions directly.
struct Formatted {
  std::string text;
  std::vector<std::string> errors;
};

// Takes source that parses without errors; the list it returns holds formatting errors only. The
// id must name a message with a value.
Formatted format(const std::string& language, const std::string& ftl, const std::string& id,
                 const Args& args = {}) {
  Bundle bundle(language);
  const auto resource = parse(ftl);
  // Not fatal: the case is marked as failed, but formatting still runs, so its result shows up in
  // the output too.
  EXPECT_THAT(resource.errors, IsEmpty()) << ftl;
  bundle.add_resource(resource);
  Formatted out;
  const auto* pattern = bundle.find(id);
  if (!pattern) {
    // ADD_FAILURE with a return, since gtest's fatal assertions work only in functions returning
    // void.
    ADD_FAILURE() << "no message " << id;
    return out;
  }
  out.text = bundle.format(*pattern, args, out.errors);
  return out;
}

// Has an exact key and no "many" variant, so it shows both the precedence of [0] and the step to
// the default.
const char* const kItems = R"(items = { $n ->
    [0] no items
    [one] { $n } item
   *[other] { $n } items
})";

// Each variant prints its own category, which makes the rule's choice directly visible.
const char* const kMany = R"(count = { $n ->
    [one] one
    [few] few
    [many] many
   *[other] other
})";

// The source in ftl must start with the message id followed by a space, because the test takes the
// id from there.
struct PluralCase {
  const char* language;
  const char* ftl;
  double n;
  const char* expected;
};

// Found by gtest through the argument's namespace and used in failure output; without it the
// struct would be printed as raw bytes.
void PrintTo(const PluralCase& c, std::ostream* os) { *os << c.language << " " << c.n << " " << c.expected; }

class PluralTest : public ::testing::TestWithParam<PluralCase> {};

TEST_P(PluralTest, SelectsTheVariantOfTheLanguagesPluralRule) {
  const PluralCase& c = GetParam();
  // Cuts at the first space: "items = { $n ->" gives "items".
  const std::string id = std::string(c.ftl).substr(0, std::string(c.ftl).find(' '));
  const Formatted f = format(c.language, c.ftl, id, {{"n", c.n}});
  EXPECT_EQ(f.text, c.expected);
  EXPECT_THAT(f.errors, IsEmpty());
}

// Russian goes by the final digits, so 21 counts as "one" like 1 does. Japanese has a single
// category, so even 1 is "other". The same language can differ by region: 0 is "one" in pt but
// "other" in pt-PT.
INSTANTIATE_TEST_SUITE_P(Languages, PluralTest,
                         ::testing::Values(
                             // An exact key wins over the category when it comes first.
                             PluralCase{"en", kItems, 0, "no items"}, PluralCase{"en", kItems, 1, "1 item"},
                             PluralCase{"en", kItems, 2, "2 items"},
                             PluralCase{"en", kItems, 1.5, "1.5 items"},
                             PluralCase{"es", kItems, 1, "1 item"}, PluralCase{"es", kItems, 5, "5 items"},
                             // Portuguese (Brazil's rules are the language's): 0 and 1 are "one".
                             PluralCase{"pt", kMany, 0, "one"}, PluralCase{"pt", kMany, 1, "one"},
                             PluralCase{"pt", kMany, 2, "other"}, PluralCase{"pt-PT", kMany, 0, "other"},
                             // Spanish millions are "many"; a file without that variant falls to the default.
                             PluralCase{"es", kMany, 1000000, "many"},
                             PluralCase{"es", kItems, 1000000, "1000000 items"},
                             PluralCase{"pl", kMany, 3, "few"}, PluralCase{"pl", kMany, 5, "many"},
                             PluralCase{"ru", kMany, 21, "one"}, PluralCase{"ja", kMany, 1, "other"}),
                         orvex::testkit::CaseName{});

TEST(FluentFormat, VariantsAreTriedInSourceOrder) {
  // "other" written before [0] takes 0 in English.
  const char* ftl = "m = { $n ->\n   *[other] many\n    [0] zero\n}\n";
  EXPECT_EQ(format("en", ftl, "m", {{"n", 0}}).text, "many");
  // With [0] written first it takes the zero before the category is considered. The key is
  // compared by value, so the double 0.0 matches as well.
  const char* exact_first = "m = { $n ->\n    [0] zero\n   *[other] many\n}\n";
  EXPECT_EQ(format("en", exact_first, "m", {{"n", 0}}).text, "zero");
  EXPECT_EQ(format("en", exact_first, "m", {{"n", 0.0}}).text, "zero");
}

TEST(FluentFormat, SelectsOnStrings) {
  const char* ftl = "m = { $who ->\n    [she] her turn\n    [he] his turn\n   *[other] their turn\n}\n";
  EXPECT_EQ(format("en", ftl, "m", {{"who", "she"}}).text, "her turn");
  EXPECT_EQ(format("en", ftl, "m", {{"who", "he"}}).text, "his turn");
  // Passed as a string, "one" is not treated as a plural category; it is compared with the keys as
  // text and falls to the default.
  EXPECT_EQ(format("en", ftl, "m", {{"who", "one"}}).text, "their turn");
  // A number never matches a key as text, only by its category.
  EXPECT_EQ(format("en", ftl, "m", {{"who", 1}}).text, "their turn");
  const Formatted missing = format("en", ftl, "m");
  // A missing selector does not put a placeholder in the text: the default variant is used and
  // only the error list tells of it.
  EXPECT_EQ(missing.text, "their turn");
  EXPECT_THAT(missing.errors, ::testing::ElementsAre("unknown variable: $who"));
}

TEST(FluentFormat, NumbersArePlain) {
  struct Case {
    Args args;
    const char* expected;
  };
  // No digit grouping, no trailing zeros, and negative zero loses its sign. 4000000000 does not
  // fit in 32 bits and so shows that wide integers are kept. A string passes through unchanged.
  const std::vector<Case> cases = {
      {{{"v", 1000}}, "1000"},   {{{"v", 1234567}}, "1234567"}, {{{"v", 1.5}}, "1.5"},
      {{{"v", 3.0}}, "3"},       {{{"v", -2}}, "-2"},           {{{"v", 0.1}}, "0.1"},
      {{{"v", -0.0}}, "0"},      {{{"v", 2.25f}}, "2.25"},      {{{"v", 4000000000LL}}, "4000000000"},
      {{{"v", "text"}}, "text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format("en", "m = { $v }", "m", c.args).text, c.expected);
  }
  // A literal keeps the fraction digits it was written with, so 1.50 stays, while leading zeros
  // go: 007 gives 7.
  EXPECT_EQ(format("en", "m = { 1.50 } { -3 } { 007 }", "m").text, "1.50 -3 7");
  // The option sets a minimum, so the integer 3 is padded to 3.00; format_number's second argument
  // pads 0.5 to 0.500 in the same way.
  EXPECT_EQ(format("en", "m = { NUMBER($v, minimumFractionDigits: 2) }", "m", {{"v", 3}}).text, "3.00");
  EXPECT_EQ(format("en", "m = { NUMBER($v) }", "m", {{"v", 1000}}).text, "1000");
  EXPECT_EQ(format_number(0.5, 3), "0.500");
}

// English "one" needs a number without visible fraction digits. 1.0 shows one and takes [other];
// the literal 1 shows none and takes [one].
TEST(FluentFormat, LiteralFractionDigitsCountForPlurals) {
  // "1.0" is "other" in English although it equals 1.
  const char* ftl =
      "m = { 1.0 ->\n    [one] one\n   *[other] other\n}\nn = { 1 ->\n    [one] one\n   *[other] other\n}\n";
  EXPECT_EQ(format("en", ftl, "m").text, "other");
  EXPECT_EQ(format("en", ftl, "n").text, "one");
}

TEST(FluentFormat, TermsTakeTheirOwnArguments) {
  // The term reads $case from its own call. { -brand } passes nothing and gets the default
  // nominative, while case: "genitive" picks the other variant. An attribute such as .gender can
  // serve as a selector.
  const char* ftl = R"(-brand = { $case ->
    [genitive] Zumbel's
   *[nominative] Zumbel
}
    .gender = neuter
-greeting = Hello { $name }
nominative = { -brand } starts
genitive = { -brand(case: "genitive") } score
gender = { -brand.gender ->
    [neuter] it
   *[other] they
}
leak = { -greeting }
)";
  EXPECT_EQ(format("en", ftl, "nominative").text, "Zumbel starts");
  EXPECT_EQ(format("en", ftl, "genitive").text, "Zumbel's score");
  EXPECT_EQ(format("en", ftl, "gender").text, "it");
  // The message's own variables do not reach into a term.
  const Formatted leak = format("en", ftl, "leak", {{"name", "Ana"}});
  // The unresolved variable appears in its source form, even though the caller did pass a name.
  EXPECT_EQ(leak.text, "Hello {$name}");
  EXPECT_THAT(leak.errors, ::testing::ElementsAre("unknown variable: $name"));
}

TEST(FluentFormat, MessageAndAttributeReferences) {
  const char* ftl = R"(game = Zumbel
    .short = Z
title = Welcome to { game } ({ game.short }), { $name }
)";
  EXPECT_EQ(format("en", ftl, "title", {{"name", "Ana"}}).text, "Welcome to Zumbel (Z), Ana");
}

TEST(FluentFormat, MissingPartsBecomePlaceholdersAndErrors) {
  struct Case {
    const char* ftl;
    const char* expected_text;
    const char* expected_error;
  };
  const std::vector<Case> cases = {
      {"m = a { $gone } b", "a {$gone} b", "unknown variable: $gone"},
      {"m = a { nothing } b", "a {nothing} b", "unknown message: nothing"},
      {"m = a { other.nope } b\nother = x", "a {other.nope} b", "unknown attribute: other.nope"},
      {"m = a { bare } b\nbare =\n    .attr = x", "a {bare} b", "no value: bare"},
      {"m = a { -nothing } b", "a {-nothing} b", "unknown term: -nothing"},
      {"m = a { FOO() } b", "a {FOO()} b", "unknown function: FOO()"},
      {"m = a { m } b", "a {???} b", "cyclic reference"},
      {"m = { n }\nn = { m }", "{???}", "cyclic reference"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ftl);
    const Formatted f = format("en", c.ftl, "m");
    EXPECT_EQ(f.text, c.expected_text);
    // Other errors may accompany the expected one; only its presence is required.
    EXPECT_THAT(f.errors, ::testing::Contains(std::string(c.expected_error)));
  }
}

TEST(FluentFormat, ExpansionIsBounded) {
  // Each message doubles the one before: unbounded, m20 would be a million
  // copies.
  std::string ftl = "m0 = ha\n";
  // m1 holds two copies, m2 four, and m20 would hold 2^20 = 1,048,576 copies of "ha", about 2 MB.
  for (int i = 1; i <= 20; ++i) {
    ftl +=
        "m" + std::to_string(i) + " = { m" + std::to_string(i - 1) + " }{ m" + std::to_string(i - 1) + " }\n";
  }
  const Formatted f = format("en", ftl, "m20");
  // The limit must cut the output short, not merely report an error after the full text has been
  // built.
  EXPECT_LT(f.text.size(), 1000u);
  EXPECT_THAT(f.errors, ::testing::Contains(std::string("too many placeables")));
}

TEST(FluentFormat, StringLiteralsAndEscapes) {
  const char* ftl = R"(m = {"\u0041"}{"\U01F602"}{"\\"}{"\""}{"{"}{"}"} \u0041)";
  EXPECT_EQ(format("en", ftl, "m").text, "A\xF0\x9F\x98\x82\\\"{} \\u0041");
}

// The lines of m are indented by 4, 6 and 4 spaces, so 4 are removed and "second" keeps 2. The
// blank line stays and the spaces after "third" go. Text on the id's own line, like "one", does
// not count towards the indent.
TEST(FluentFormat, MultilinePatternsLoseTheirCommonIndent) {
  const char* ftl = "m =\n    first\n      second\n\n    third   \nn = one\n    two\n";
  EXPECT_EQ(format("en", ftl, "m").text, "first\n  second\n\nthird");
  EXPECT_EQ(format("en", ftl, "n").text, "one\ntwo");
}

TEST(FluentFormat, NoIsolationMarksAroundPlaceables) {
  const Formatted f = format("en", "m = { $a } of { $b }", "m", {{"a", 3}, {"b", 5}});
  EXPECT_EQ(f.text, "3 of 5");
  // These bytes are U+2068 and U+2069 in UTF-8, the direction marks that Fluent formatters may put
  // around inserted values.
  EXPECT_THAT(f.text, Not(HasSubstr("\xE2\x81\xA8")));
  EXPECT_THAT(f.text, Not(HasSubstr("\xE2\x81\xA9")));
}

// Holds across resources and for terms as well: b comes from the second resource, yet its { -t }
// resolves to the first one's "term one".
TEST(FluentFormat, FirstDefinitionOfAnIdWins) {
  Bundle bundle("en");
  bundle.add_resource(parse("a = first\n-t = term one\n"));
  bundle.add_resource(parse("a = second\n-t = term two\nb = { -t }\n"));
  std::vector<std::string> errors;
  EXPECT_EQ(bundle.format(*bundle.find("a"), {}, errors), "first");
  EXPECT_EQ(bundle.format(*bundle.find("b"), {}, errors), "term one");
}

// Parser behaviour the fixtures do not cover on their own.
TEST(FluentParse, BrokenEntriesBecomeJunkAndLaterOnesParse) {
  // Junk runs on until a line that can start a new entry, so bad1 takes "  still bad" with it.
  // good3 has no default variant and is rejected whole, closing brace included.
  const char* ftl =
      "good1 = One\n"
      "bad1 = { $x\n"
      "  still bad\n"
      "bad2 = }\n"
      "# comment\n"
      "good2 = Two\n"
      "good3 = Three { $x ->\n"
      "    [a] A\n"
      "}\n"
      "good4 = Four\n";
  const auto resource = parse(ftl);
  std::vector<std::string> kinds;
  for (const Entry& e : resource.body) {
    switch (e.kind) {
      case Entry::Kind::Message:
        kinds.push_back("message " + e.message.id);
        break;
      case Entry::Kind::Term:
        kinds.push_back("term " + e.term.id);
        break;
      case Entry::Kind::Comment:
        kinds.push_back("comment");
        break;
      case Entry::Kind::Junk:
        kinds.push_back("junk " + e.junk.content);
        break;
    }
  }
  // No "comment" is listed, because the comment directly above good2 belongs to that message and
  // is not an entry of its own.
  EXPECT_THAT(kinds, ::testing::ElementsAre("message good1", "junk bad1 = { $x\n  still bad\n",
                                            "junk bad2 = }\n", "message good2",
                                            "junk good3 = Three { $x ->\n    [a] A\n}\n", "message good4"));
  // Fatal, since the lines below index three errors.
  ASSERT_EQ(resource.errors.size(), 3u);
  // Each error is placed where the parser got furthest in its entry.
  EXPECT_EQ(resource.errors[0].line, 3u);
  EXPECT_EQ(resource.errors[1].line, 4u);
  EXPECT_EQ(resource.errors[2].line, 8u);
  EXPECT_THAT(resource.errors[2].to_string(), HasSubstr("default variant"));
}

TEST(FluentParse, ByteOrderMarkAndCrlf) {
  // The mark is a literal of its own because the "f" of "first" is a hex digit and would be read
  // as part of the \xBF escape.
  const auto resource = parse(
      "\xEF\xBB\xBF"
      "first = One\r\nsecond =\r\n    two\r\n    lines\r\n");
  ASSERT_EQ(resource.body.size(), 2u);
  EXPECT_THAT(resource.errors, IsEmpty());
  EXPECT_EQ(resource.body[0].message.id, "first");
  // The line break inside the text becomes a plain \n, the indent is removed, and the final CRLF
  // is not part of the value.
  EXPECT_EQ(resource.body[1].message.value->elements.at(0).text, "two\nlines");
}

// A parser that recurses for each of the 5000 braces could exhaust the stack. A nesting limit
// turns the entry into Junk instead, and the next message still parses.
TEST(FluentParse, DeepNestingIsRejectedNotFatal) {
  const std::string ftl =
      "deep = " + std::string(5000, '{') + "1" + std::string(5000, '}') + "\nafter = ok\n";
  const auto resource = parse(ftl);
  ASSERT_EQ(resource.body.size(), 2u);
  EXPECT_EQ(resource.body[0].kind, Entry::Kind::Junk);
  EXPECT_EQ(resource.body[1].message.id, "after");
}

}  // namespace
