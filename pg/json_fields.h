// Typed access to the members of a JSON object for the readers of this folder.
// Every accessor throws std::runtime_error with a short description when a
// required member is missing or a value has the wrong type.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/json.h"

namespace lumetra::pg::json_fields {

using nlohmann::json;

// The member, or null when absent. Throws when `object` is not an object.
const json* Find(const json& object, std::string_view key);
const json& Require(const json& object, std::string_view key);

// Conversions of one value: numbers convert between integer and floating
// point (floating point truncated toward zero into an int); an int also takes
// true and false. `what` names the value in messages.
double ToDouble(const json& value, std::string_view what);
int ToInt(const json& value, std::string_view what);
bool ToBool(const json& value, std::string_view what);
std::string ToString(const json& value, std::string_view what);
const json& ToArray(const json& value, std::string_view what);
const json& ToObject(const json& value, std::string_view what);

double GetDouble(const json& object, std::string_view key, double fallback);
int GetInt(const json& object, std::string_view key, int fallback);
bool GetBool(const json& object, std::string_view key, bool fallback);
std::string GetString(const json& object, std::string_view key, std::string_view fallback);
double RequireDouble(const json& object, std::string_view key);
int RequireInt(const json& object, std::string_view key);

// Fills `out` from the first out.size() elements of an array; fails when the
// array is shorter, or (exact) when its length differs.
void ReadNumbers(const json& value, std::string_view what, std::span<double> out, bool exact);

}  // namespace lumetra::pg::json_fields
