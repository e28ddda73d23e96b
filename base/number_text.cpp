/*
 * Reads numbers from complete texts and words the errors for options. ParseWholeInteger and
 * ParseWholeReal check the form by hand before std::from_chars converts, so spaces, trailing
 * characters, "inf" and "nan" are refused. The option functions add a range, and give a malformed
 * text and a value outside the range the same message, built with RealText and Quoted.
 */
#include "base/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace lumetra::base {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of digits from text[at] on.
size_t DigitRun(std::string_view text, size_t at) {
  size_t n = 0;
  while (at + n < text.size() && IsDigit(text[at + n])) ++n;
  return n;
}

// The shortest text that reads back to the value, for the messages: plain
// decimals for the values people type, an exponent only for the very large
// and the very small.
std::string RealText(double value) {
  char buffer[64];
  const double size = std::fabs(value);
  // Besides being readable, the bounds keep fixed notation within the buffer; 1e300 written that
  // way would need 301 digits.
  const bool plain = size == 0 || (size >= 1e-4 && size < 1e15);
  const std::to_chars_result r = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                                       : std::to_chars(buffer, buffer + sizeof buffer, value);
  return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("?");
}

// The value as the user typed it, cut to a readable length.
std::string Quoted(std::string_view text) {
  constexpr size_t kShown = 40;
  std::string shown(text.substr(0, kShown));
  if (text.size() > kShown) shown += "...";
  return "\"" + shown + "\"";
}

}  // namespace

std::optional<int64_t> ParseWholeInteger(std::string_view text) {
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) at = 1;
  // The first test refuses an empty text and a lone sign, the second anything but digits after the
  // sign.
  if (at >= text.size() || DigitRun(text, at) != text.size() - at) return std::nullopt;
  // from_chars takes the minus sign itself; a plus sign it does not.
  const char* first = text.data() + (negative ? 0 : at);
  int64_t value = 0;
  const std::from_chars_result r = std::from_chars(first, text.data() + text.size(), value);
  // Digits alone do not ensure a fit: "9223372036854775808" is one above the int64_t range and is
  // refused here.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Measures the number at the start of the text and leaves what follows to the caller; 0 means
// there is none. For "-1.5e3x" the sign and whole part end at 2, the fraction at 4 and the
// exponent at 6, so the result is 6.
size_t DecimalNumberLength(std::string_view text) {
  size_t at = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) at = 1;
  const size_t whole = DigitRun(text, at);
  size_t end = at + whole;
  size_t fraction = 0;
  if (end < text.size() && text[end] == '.') {
    fraction = DigitRun(text, end + 1);
    // The dot counts even without digits after it, so "5." has length 2.
    end += 1 + fraction;
  }
  // One digit on either side of the dot is enough, so ".5" passes while ".", "-" and "e5" do not.
  if (whole + fraction == 0) return 0;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    size_t e = end + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    // The exponent mark belongs to the number only when digits follow: "2e+" has length 1, which
    // makes ParseWholeReal refuse it.
    if (const size_t exponent = DigitRun(text, e); exponent > 0) end = e + exponent;
  }
  return end;
}

std::optional<double> ParseWholeReal(std::string_view text) {
  // The empty text needs its own test: its length 0 would equal its size, and text[0] is read
  // next.
  if (text.empty() || DecimalNumberLength(text) != text.size()) return std::nullopt;
  const bool negative = text[0] == '-';
  const size_t at = text[0] == '+' || text[0] == '-' ? 1 : 0;
  // from_chars accepts a minus sign but no plus sign, so only the plus is stepped over.
  const char* first = text.data() + (negative ? 0 : at);
  double value = 0;
  const std::from_chars_result r =
      std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
  // A well-formed number can still be too large for a double, such as "1e999", and gives no value.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

Result<int64_t> ParseIntegerOption(std::string_view option, std::string_view text, int64_t minimum,
                                   int64_t maximum) {
  const std::optional<int64_t> value = ParseWholeInteger(text);
  // Both limits are allowed values.
  if (value && *value >= minimum && *value <= maximum) return *value;
  return Result<int64_t>::Fail(std::string(option) + " must be a whole number from " + std::to_string(minimum) +
                               " to " + std::to_string(maximum) + " (not " + Quoted(text) + ")");
}

Result<double> ParseRealOption(std::string_view option, std::string_view text, double minimum, double maximum,
                               LowerBound lower) {
  const std::optional<double> value = ParseWholeReal(text);
  // Stays false without a value, so the comparison with the maximum below never reads an empty
  // optional. With kExcluded and a minimum of 0, "0" is refused and the message says "above 0".
  const bool aboveMinimum = value && (lower == LowerBound::kExcluded ? *value > minimum : *value >= minimum);
  if (aboveMinimum && *value <= maximum) return *value;
  const std::string range = lower == LowerBound::kExcluded
                                ? "above " + RealText(minimum) + " and at most " + RealText(maximum)
                                : "from " + RealText(minimum) + " to " + RealText(maximum);
  return Result<double>::Fail(std::string(option) + " must be a number " + range + " (not " + Quoted(text) + ")");
}

}  // namespace lumetra::base
