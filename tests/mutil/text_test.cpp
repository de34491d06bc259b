// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "mutil/text.h"

namespace vespra {
namespace {

TEST(Text, TrimTrailingBlanks) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"   ", ""}, {"a.dat", "a.dat"}, {"a.dat   ", "a.dat"}, {"  a b  ", "  a b"}, {"a\t", "a\t"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_trailing_blanks(in), out) << '"' << in << '"';
}

// Hundreds of digits whose written exponent points the other way from the
// value: about 1e390 and 1e-401.
const std::string kHugeWithNegativeExponent = "1" + std::string(400, '0') + "e-10";
const std::string kTinyWithoutExponent = "0." + std::string(400, '0') + "1";

TEST(Text, DecimalToFloatRoundsOnceAndKeepsToTheFloatRange) {
  const float fmax = std::numeric_limits<float>::max();
  struct Case {
    std::string text;
    std::optional<float> value;
  } cases[] = {
      {"1.5", 1.5f},
      {"-0.1", -0.1f},
      {"3.4028235e38", fmax},    // the largest float
      {"3.5e38", std::nullopt},  // beyond it
      {"1e400", std::nullopt},   // beyond double as well
      {"1e-40", static_cast<float>(1e-40)},  // a subnormal
      {"1e-50", 0.0f},           // below the smallest subnormal
      {"1e-400", 0.0f},          // below double as well
      {kHugeWithNegativeExponent, std::nullopt},
      {kTinyWithoutExponent, 0.0f},
      {"1" + std::string(400, '0') + "e-395", 1e5f},  // long, and in range
      {"1.5x", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<float> v = decimal_to_float(c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
      EXPECT_EQ(*v, *c.value) << c.text;
    }
  }
  const std::optional<float> negtiny = decimal_to_float("-" + kTinyWithoutExponent);
  ASSERT_TRUE(negtiny);
  EXPECT_EQ(*negtiny, 0.0f);
  EXPECT_TRUE(std::signbit(*negtiny));
}

// Beyond the double range is an infinity of the sign, below it a zero of the
// sign, decided by the value and not by the sign of the written exponent.
TEST(Text, DecimalToDoubleTellsOverflowFromUnderflowByTheValue) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<std::string, double> cases[] = {
      {"1e400", inf},
      {"-1e400", -inf},
      {kHugeWithNegativeExponent, inf},
      {"-" + kHugeWithNegativeExponent, -inf},
      {"0.001e310", 1e307},
      {"1e-400", 0.0},
      {kTinyWithoutExponent, 0.0},
      {"-" + kTinyWithoutExponent, -0.0},
      {"0." + std::string(400, '0') + "1e+402", 10.0},
      {"1e99999999999999999999999", inf},
      {"1e-99999999999999999999999", 0.0},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    const std::optional<double> v = decimal_to_double(text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, value);
    EXPECT_EQ(std::signbit(*v), std::signbit(value));
  }
}

}  // namespace
}  // namespace vespra
