#pragma once
// Names for the cases of parameterised tests, so ctest and failure lines say
// which case ran instead of an index and the parameter's bytes. Header-only:
// test programs that do not link the test kit use it too.
//
//   INSTANTIATE_TEST_SUITE_P(Table, Suite, ::testing::Values(...), testkit::CaseName{});
//
// A case is named by its `name`, `label` or `what` field, or else by what
// PrintTo (or operator<<) writes about it.

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace orvex::testkit {

// `text` as a test name: letters and digits kept, a minus sign before a
// digit written "minus", every other run of characters one '_'.
inline std::string case_name(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c) != 0 && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == '-' && i + 1 < text.size() &&
               std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0) {
      if (!out.empty() && out.back() != '_') out += '_';
      out += "minus";
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "case" : out;
}

struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    const Param& p = info.param;
    if constexpr (requires { std::string_view(p.name); }) {
      return case_name(p.name);
    } else if constexpr (requires { std::string_view(p.label); }) {
      return case_name(p.label);
    } else if constexpr (requires { std::string_view(p.what); }) {
      return case_name(p.what);
    } else {
      return case_name(::testing::PrintToString(p));
    }
  }
};

}  // namespace orvex::testkit
