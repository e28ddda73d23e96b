#pragma once
// Internal to the manifest model: the reading rules shared by every section of
// manifest.json, and the readers and writers of the view-state sections.
#include <cstddef>
#include <limits>
#include <string>
#include <type_traits>

#include "base/json.h"

#include "project/manifest.h"

namespace lumetra::project::manifest_json {

using nlohmann::json;

// A value as T; an integer field given as a real outside T's range (a damaged
// file's 1e308) is out_of_range 406 instead of an undefined conversion. Every
// integer field, the unsigned point count included, takes a boolean as 0 or 1.
template <typename T>
T Converted(const json& value) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    if (value.is_boolean()) return value.get<bool>() ? T{1} : T{0};
    if (value.is_number_float()) {
      const double d = value.get<double>();
      if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) &&
            d < static_cast<double>(std::numeric_limits<T>::max()) + 1.0)) {
        throw nlohmann::detail::out_of_range::create(406, "number out of range", &value);
      }
    }
  }
  return value.get<T>();
}

// Required key: out_of_range 403 when missing, type_error 304 on a non-object.
template <typename T>
T Required(const json& object, const char* key) {
  return Converted<T>(object.at(key));
}

// Defaulted key: type_error 306 on a non-object, strict conversion when present.
template <typename T>
T Defaulted(const json& object, const char* key, const T& fallback) {
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end()) return Converted<T>(*it);
  }
  return object.value(key, fallback);
}

// Optional key: looked at only when there.
inline const json* Optional(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// type_error 302 unless the value is an array.
void RequireArray(const json& value);

// The first `count` elements of an array as numbers (401 for a short array).
template <size_t N>
std::array<double, N> ReadNumbers(const json& value) {
  RequireArray(value);
  std::array<double, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = value.at(i).get<double>();
  return out;
}

template <size_t N>
json NumbersToJson(const std::array<double, N>& values) {
  json out = json::array();
  for (double v : values) out.push_back(v);
  return out;
}

// An object of "x", "y", "z", all required numbers.
ManifestPoint ReadPoint(const json& value);
json PointToJson(const ManifestPoint& point);

// Enumerations by their text tables: the first equal text wins, anything else
// gives the first row; writing a value outside the table gives the first row.
template <typename E, size_t N>
E ReadEnum(const json& value, const char* const (&texts)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (value == texts[i]) return static_cast<E>(i);
  }
  return static_cast<E>(0);
}

template <typename E, size_t N>
const char* EnumText(E value, const char* const (&texts)[N]) {
  auto index = static_cast<size_t>(value);
  return index < N ? texts[index] : texts[0];
}

// The view-state sections. Each reader returns a fresh record read from a
// present section; the caller replaces the manifest's section with it.
VisualizationSettings ReadVisualization(const json& section);
ViewState ReadView(const json& section);
StereoSettings ReadStereo(const json& section);
StereoUcsState ReadStereoUcs(const json& section);
CloudAoi ReadCloudAoi(const json& section);

json VisualizationToJson(const VisualizationSettings& value);
json ViewToJson(const ViewState& value);
json StereoToJson(const StereoSettings& value);
json StereoUcsToJson(const StereoUcsState& value);
json CloudAoiToJson(const CloudAoi& value);

}  // namespace lumetra::project::manifest_json
