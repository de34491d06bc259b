#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "mutil/text.h"

namespace vespra {
namespace {

TEST(Text, TrimTrailingBlanks) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"   ", ""}, {"a.dat", "a.dat"}, {"a.dat   ", "a.dat"}, {"  a b  ", "  a b"}, {"a\t", "a\t"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_trailing_blanks(in), out) << '"' << in << '"';
}

TEST(Text, DecimalToFloatRoundsOnceAndKeepsToTheFloatRange) {
  const float fmax = std::numeric_limits<float>::max();
  struct Case {
    const char* text;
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
  const std::optional<float> negtiny = decimal_to_float("-1e-400");
  ASSERT_TRUE(negtiny);
  EXPECT_EQ(*negtiny, 0.0f);
  EXPECT_TRUE(std::signbit(*negtiny));
}

}  // namespace
}  // namespace vespra
