#pragma once
// Numbers read from text as a whole: the values of the programs' command lines
// and of the fields that hold nothing but a number. The C library's
// conversions take a valid prefix and drop the rest ("12abc" is 12, "abc" is 0,
// an overflow saturates or wraps); these take the whole text or nothing, and
// the option readers also check the value's range and say what was wrong in
// words that name the option.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace lumetra::base {

// An optional "+" or "-" and one or more decimal digits, nothing before or
// after, within the range of int64_t.
std::optional<int64_t> ParseWholeInteger(std::string_view text);

// The length of the decimal number at the start of text, in the syntax that
// ParseWholeReal takes (an exponent only when digits follow its "e"); 0 when
// text does not start with one.
size_t DecimalNumberLength(std::string_view text);

// A finite decimal number, the whole text: an optional sign, digits with an
// optional fraction, an optional exponent ("12", "-0.5", "+3.", ".25", "1e-3").
// Hexadecimal, "inf", "nan", blanks and a value beyond the range of double
// are refused. The same in every locale.
std::optional<double> ParseWholeReal(std::string_view text);

// The value of an integer option within [minimum, maximum], or the failure
// "<option> must be a whole number from <minimum> to <maximum> (not "<text>")".
Result<int64_t> ParseIntegerOption(std::string_view option, std::string_view text, int64_t minimum,
                                   int64_t maximum);

// Whether a real option's lower bound is itself a valid value.
enum class LowerBound { kIncluded, kExcluded };

// The value of a real option within [minimum, maximum] (above minimum when it
// is excluded), or the failure "<option> must be a number from <minimum> to
// <maximum> (not "<text>")" ("... above <minimum> and at most <maximum> ...").
Result<double> ParseRealOption(std::string_view option, std::string_view text, double minimum, double maximum,
                               LowerBound lower = LowerBound::kIncluded);

// An integer option's value stored into `field` of type T (int, uint32_t, ...),
// which must hold [minimum, maximum]; the failure as ParseIntegerOption's.
template <typename T>
Status ReadIntegerOption(std::string_view option, std::string_view text, int64_t minimum, int64_t maximum,
                         T& field) {
  Result<int64_t> value = ParseIntegerOption(option, text, minimum, maximum);
  if (!value) return value.status();
  field = static_cast<T>(*value);
  return {};
}

// A real option's value stored into `field` (double or float).
template <typename T>
Status ReadRealOption(std::string_view option, std::string_view text, double minimum, double maximum, T& field,
                      LowerBound lower = LowerBound::kIncluded) {
  Result<double> value = ParseRealOption(option, text, minimum, maximum, lower);
  if (!value) return value.status();
  field = static_cast<T>(*value);
  return {};
}

// The most worker threads a command line may ask for: far more than any
// machine the suite runs on has cores, few enough that every one can start.
inline constexpr int64_t kMaxThreadsOption = 1024;

}  // namespace lumetra::base
