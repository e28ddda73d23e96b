/*
 * Pins down what the whole-text readers accept and refuse. Two tables pair a text with the value
 * expected or nullopt, one test repeats the reading under a locale with a decimal comma, and the
 * last two cover the option readers' ranges and messages and the templates that store into a
 * field. The table loops use EXPECT, so a failing row prints its text in quotes and the rows after
 * it still run.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace lumetra::base {
namespace {

TEST(NumberText, WholeIntegers) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  // Both ends of int64_t are read exactly, while 9223372036854775808, one past the top, gives
  // nothing rather than a saturated or wrapped value.
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-4", -4},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"12abc", std::nullopt},
      {"abc", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit three
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWholeInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberText, WholeReals) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // 1e308 still fits a double, whose largest value is about 1.8e308; 1e400 does not, and must be
  // refused rather than come back as infinity.
  const Case cases[] = {
      {"0", 0.0},
      {"1.5", 1.5},
      {"-0.25", -0.25},
      {"+3.", 3.0},
      {".5", 0.5},
      {"1e-3", 1e-3},
      {"2E+2", 200.0},
      {"1e308", 1e308},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"nan", std::nullopt},
      {"NaN", std::nullopt},
      {"inf", std::nullopt},
      {"-infinity", std::nullopt},
      {"0x1p3", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"-.", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1,5", std::nullopt},
      {"1.5m", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWholeReal(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberText, RealsReadTheSameInADecimalCommaLocale) {
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because a later setlocale call may overwrite the string that the returned
  // pointer refers to.
  const std::string saved = before ? before : "C";
  // A setlocale call that fails leaves the locale as it was, so the skip has nothing to put back.
  if (!std::setlocale(LC_NUMERIC, "it_IT.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(ParseWholeReal("2.5"), 2.5);
  EXPECT_EQ(ParseWholeReal("2,5"), std::nullopt);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NumberText, OptionsOutsideTheirRangeAreRefusedWithTheOptionNamed) {
  EXPECT_EQ(*ParseIntegerOption("--threads", "8", 1, 1024), 8);
  EXPECT_EQ(*ParseIntegerOption("--threads", "1024", 1, 1024), 1024);
  const Result<int64_t> negative = ParseIntegerOption("--threads", "-4", 1, 1024);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.message(), "--threads must be a whole number from 1 to 1024 (not \"-4\")");
  EXPECT_FALSE(ParseIntegerOption("--threads", "1025", 1, 1024));
  // 99999999999 fits int64_t, so it is the range check that refuses it and not the parser.
  EXPECT_FALSE(ParseIntegerOption("--threads", "99999999999", 1, 1024));
  EXPECT_FALSE(ParseIntegerOption("--threads", "4x", 1, 1024));

  EXPECT_EQ(*ParseRealOption("--z-const", "-12.5", -1e5, 1e5), -12.5);
  const Result<double> nan = ParseRealOption("--z-const", "nan", -1e5, 1e5);
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.message(), "--z-const must be a number from -100000 to 100000 (not \"nan\")");
  const Result<double> zero = ParseRealOption("--densify", "0", 0, 1e4, LowerBound::kExcluded);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.message(), "--densify must be a number above 0 and at most 10000 (not \"0\")");
  EXPECT_EQ(*ParseRealOption("--densify", "0.5", 0, 1e4, LowerBound::kExcluded), 0.5);
  // A long value is shown cut, so that the message stays one readable line.
  const Result<double> longText = ParseRealOption("--x", std::string(500, '9'), 0, 1);
  // 500 nines are beyond the range of double, so the text is refused before the bounds matter, and
  // its message must still stay below 120 characters.
  ASSERT_FALSE(longText);
  EXPECT_LT(longText.message().size(), 120u);
}

TEST(NumberText, FieldsTakeTheValueOnlyWhenItIsValid) {
  int threads = 3;
  EXPECT_TRUE(ReadIntegerOption("--threads", "8", 0, kMaxThreadsOption, threads));
  EXPECT_EQ(threads, 8);
  // 2147483648 is one more than a 32-bit int holds. The range check refuses it before the cast, so
  // the field keeps the 8 stored above.
  EXPECT_FALSE(ReadIntegerOption("--threads", "2147483648", 0, kMaxThreadsOption, threads));
  EXPECT_EQ(threads, 8);
  float sigma = 1;
  EXPECT_TRUE(ReadRealOption("--sigma", "0.5", 0, 100, sigma, LowerBound::kExcluded));
  EXPECT_FLOAT_EQ(sigma, 0.5f);
  // 1e39 is a finite double but too large for a float; the maximum of 100 stops it before it is
  // narrowed.
  EXPECT_FALSE(ReadRealOption("--sigma", "1e39", 0, 100, sigma));
  EXPECT_FLOAT_EQ(sigma, 0.5f);
}

}  // namespace
}  // namespace lumetra::base
