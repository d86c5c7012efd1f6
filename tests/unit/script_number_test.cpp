// script_number: every double printed in the scanner's fixed-point form reads back to the same bits, with the fewest digits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "grammar.hpp"
#include "script/parser.h"
#include "script/script_number.h"

namespace {

class NoActions : public ScriptActions {
 public:
  void block_finished(const Fractal&, int32_t) override {}
  void wait_for_key(int32_t) override {}
  void unaccepted_character(unsigned char) override { ++unaccepted; }
  int unaccepted = 0;
};

// The text must be exactly one NUM token, whose value is returned in `value`.
::testing::AssertionResult one_number_token(const std::string& text, double& value) {
  TextInput input(text);
  NoActions actions;
  Scanner scanner(input, actions);
  TokenValue token{};
  const int first = scanner.next_token(token);
  value = token.number;
  TokenValue rest{};
  const int second = scanner.next_token(rest);
  if (first != NUM || second != FILE_EOF || actions.unaccepted != 0)
    return ::testing::AssertionFailure() << "'" << text << "' is not one number token";
  return ::testing::AssertionSuccess();
}

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// The significant digits of a fixed-point text.
size_t significant_digits(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  const size_t last = digits.find_last_not_of('0');
  return last - first + 1;
}

double float_spacing(double v) {
  const float f = std::fabs(static_cast<float>(v));
  return static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity())) - f;
}

// Windows the explorer and the zoom write: ends near 0 and near 2, widths down
// to the single-precision limit (a pixel as wide as the spacing of floats),
// reversed and negative ranges, and the extremes of a double.
std::vector<double> table() {
  std::vector<double> values = {0.0,  -0.0, 1.0,   -1.0,  0.1,  -2.1,   0.7,   -1.25, 1.25, 2.0, 0.5,
                                1e-5, 1e21, 1e22,  1e23,  123456789012345678.0, 0.3, 2.0 / 3.0,
                                std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                std::nextafter(2.0, 0.0), std::nextafter(2.0, 3.0), std::nextafter(0.0, 1.0)};
  // Near 0: windows a few pixels from the origin at every depth.
  for (double width = 4.0; width > 1e-30; width /= 7.3) {
    values.push_back(-width / 2);
    values.push_back(width / 1024 * 3);
  }
  // Near 2 and near the seahorse valley, down to the single-precision limit.
  for (double centre : {2.0, -2.0, 1.9999, -0.7453, 0.1125, -1.25}) {
    const double limit = 1024 * float_spacing(centre);
    for (double width = 1.0; width >= limit / 2; width /= 3.1) {
      values.push_back(centre - width / 2);
      values.push_back(centre + width / 2);
      values.push_back(centre + width / 1024);
    }
    values.push_back(centre - limit / 2);
    values.push_back(centre + limit / 2);
  }
  return values;
}

TEST(ScriptNumber, ReadsBackToTheSameBitsThroughTheScanner) {
  const std::regex fixed_point("-?[0-9]+(\\.[0-9]+)?");
  for (double v : table()) {
    const std::string text = script_number(v);
    EXPECT_TRUE(std::regex_match(text, fixed_point)) << text;
    double read = 0;
    ASSERT_TRUE(one_number_token(text, read)) << v;
    EXPECT_EQ(bits(read), bits(v)) << text;
    EXPECT_EQ(bits(number_value(text.c_str())), bits(v)) << text;
  }
}

TEST(ScriptNumber, UsesTheFewestDigits) {
  for (double v : table()) {
    if (v == 0) continue;
    const std::string text = script_number(v);
    const size_t digits = significant_digits(text);
    if (digits <= 1) continue;
    // One significant digit fewer, however rounded, reads back to another double.
    char shorter[64];
    std::snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(digits) - 2, v);
    EXPECT_NE(bits(std::strtod(shorter, nullptr)), bits(v)) << text << " could be " << shorter;
  }
}

TEST(ScriptNumber, WritesPlainDigits) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},           {-0.0, "-0"},     {1.0, "1"},          {-2.1, "-2.1"},
      {1e-5, "0.00001"},    {1.5e-7, "0.00000015"},                {1e21, "1000000000000000000000"},
      {-0.7453, "-0.7453"}, {100.25, "100.25"}, {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const Case& c : cases) EXPECT_EQ(script_number(c.value), c.text);
  EXPECT_EQ(script_number(std::numeric_limits<double>::denorm_min()), "0." + std::string(323, '0') + "5");
}

TEST(ScriptNumber, InfinityReadsBackAsInfinity) {
  for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    double read = 0;
    ASSERT_TRUE(one_number_token(script_number(v), read));
    EXPECT_EQ(bits(read), bits(v));
  }
}

TEST(ScriptNumber, RandomDoublesReadBack) {
  std::mt19937_64 random(20261213);
  for (int k = 0; k < 20000; ++k) {
    const double v = std::bit_cast<double>(random());
    if (!std::isfinite(v)) continue;
    const std::string text = script_number(v);
    ASSERT_EQ(bits(number_value(text.c_str())), bits(v)) << text;
  }
}

}  // namespace
