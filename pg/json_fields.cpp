/*
 * Turns members of a JSON object into checked C++ values or throws std::runtime_error. The Get and
 * Require readers look the key up through Find and hand the value to one of the conversions, with
 * the key as its name in messages. Only an absent key yields the fallback; a member that holds
 * null still throws.
 */
#include "pg/json_fields.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace lumetra::pg::json_fields {

namespace {

// Being noreturn, it lets ToInt end in a failure without a return value.
[[noreturn]] void Fail(std::string text) { throw std::runtime_error(std::move(text)); }

[[noreturn]] void WrongType(std::string_view what, std::string_view expected, const json& value) {
  Fail("'" + std::string(what) + "' must be " + std::string(expected) + ", but is " +
       value.type_name());
}

}  // namespace

const json* Find(const json& object, std::string_view key) {
  if (!object.is_object()) WrongType("object", "an object", object);
  const auto it = object.find(key);
  // The pointer refers into `object`, so it holds only while that object lives and keeps the
  // member.
  return it == object.end() ? nullptr : &*it;
}

const json& Require(const json& object, std::string_view key) {
  const json* value = Find(object, key);
  if (!value) Fail("key '" + std::string(key) + "' not found");
  return *value;
}

double ToDouble(const json& value, std::string_view what) {
  // A JSON boolean is not a number here, so true is refused although ToInt takes it.
  if (!value.is_number()) WrongType(what, "a number", value);
  return value.get<double>();
}

int ToInt(const json& value, std::string_view what) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) {
    // Unsigned values are compared as unsigned first: read as int64, 18446744073709551615 would
    // become -1 and pass the range check below.
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        Fail("'" + std::string(what) + "' is out of range");
      return static_cast<int>(u);
    }
    const auto i = value.get<std::int64_t>();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
      Fail("'" + std::string(what) + "' is out of range");
    return static_cast<int>(i);
  }
  if (value.is_number_float()) {
    const double t = std::trunc(value.get<double>());
    // Written as a negation so that NaN fails too; converting a value outside the range of int
    // would be undefined. Truncation comes first, so 2147483647.9 still fits.
    if (!(t >= std::numeric_limits<int>::min() && t <= std::numeric_limits<int>::max()))
      Fail("'" + std::string(what) + "' is out of range");
    return static_cast<int>(t);
  }
  WrongType(what, "an integer", value);
}

bool ToBool(const json& value, std::string_view what) {
  if (!value.is_boolean()) WrongType(what, "a boolean", value);
  return value.get<bool>();
}

std::string ToString(const json& value, std::string_view what) {
  if (!value.is_string()) WrongType(what, "a string", value);
  return value.get<std::string>();
}

const json& ToArray(const json& value, std::string_view what) {
  if (!value.is_array()) WrongType(what, "an array", value);
  // Hands back the argument itself, not a copy, so the result lives no longer than `value`.
  return value;
}

const json& ToObject(const json& value, std::string_view what) {
  if (!value.is_object()) WrongType(what, "an object", value);
  return value;
}

double GetDouble(const json& object, std::string_view key, double fallback) {
  const json* v = Find(object, key);
  return v ? ToDouble(*v, key) : fallback;
}

int GetInt(const json& object, std::string_view key, int fallback) {
  const json* v = Find(object, key);
  return v ? ToInt(*v, key) : fallback;
}

bool GetBool(const json& object, std::string_view key, bool fallback) {
  const json* v = Find(object, key);
  return v ? ToBool(*v, key) : fallback;
}

std::string GetString(const json& object, std::string_view key, std::string_view fallback) {
  const json* v = Find(object, key);
  return v ? ToString(*v, key) : std::string(fallback);
}

double RequireDouble(const json& object, std::string_view key) {
  return ToDouble(Require(object, key), key);
}

int RequireInt(const json& object, std::string_view key) { return ToInt(Require(object, key), key); }

void ReadNumbers(const json& value, std::string_view what, std::span<double> out, bool exact) {
  ToArray(value, what);
  // The length is checked before anything is written. An element of the wrong type throws later,
  // when the elements before it are already in `out`.
  if (value.size() < out.size() || (exact && value.size() != out.size()))
    Fail("'" + std::string(what) + "' needs " + std::to_string(out.size()) + " numbers, has " +
         std::to_string(value.size()));
  for (size_t i = 0; i < out.size(); ++i) out[i] = ToDouble(value[i], what);
}

}  // namespace lumetra::pg::json_fields
