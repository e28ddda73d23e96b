// Extended data of entities and objects: per-application records of typed values,
// and the raw DWG blocks as the reader found them. Equality is exact and ordered.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge {

// The fourteen kinds of value, in tag order. Kinds with the same payload type are
// distinct alternatives, so a Real never equals a Distance.
enum class ExtendedDataKind : std::uint16_t {
  String, ControlString, LayerName, BinaryData, Handle, Point3D, Position3D, Displacement3D, Direction3D,
  Real, Distance, ScaleFactor, Integer16, Integer32,
};

struct ExtendedDataValue {
  ExtendedDataKind kind = ExtendedDataKind::String;
  std::string text;                 // String, ControlString, LayerName
  std::vector<std::uint8_t> bytes;  // BinaryData
  Handle handle = kNoHandle;        // Handle
  Vector3 point;                    // Point3D .. Direction3D
  double real = 0.0;                // Real, Distance, ScaleFactor
  std::int32_t integer = 0;         // Integer16 (held widened), Integer32

  static ExtendedDataValue string(ExtendedDataKind kind, std::string text);
  static ExtendedDataValue binary(std::vector<std::uint8_t> bytes);
  static ExtendedDataValue of_handle(Handle h);
  static ExtendedDataValue vector(ExtendedDataKind kind, Vector3 p);
  static ExtendedDataValue number(ExtendedDataKind kind, double v);
  static ExtendedDataValue int16(std::int16_t v);
  static ExtendedDataValue int32(std::int32_t v);

  // Tags first, then the payload of that kind only.
  bool operator==(const ExtendedDataValue& o) const;
};

struct ExtendedDataRecord {
  std::string application_name;
  std::vector<ExtendedDataValue> values;
  bool operator==(const ExtendedDataRecord&) const = default;
};

struct ExtendedData {
  std::vector<ExtendedDataRecord> records;
  // The application handle and the raw bytes of its extended data, as read from DWG.
  std::vector<std::pair<Handle, std::vector<std::uint8_t>>> raw_dwg_eed;
  bool operator==(const ExtendedData&) const = default;
};

namespace xdata {

// Folds `record` into the records so that its application's data is updated, not
// held twice: the application's record (names compared byte for byte) moves to the
// end. A record whose second value opens a group ("{") replaces the first group of
// that name, or is added after the values when there is none; any other record
// overwrites, in order, the next value of the same kind, adding what has none.
void merge_record(std::vector<ExtendedDataRecord>& records, const ExtendedDataRecord& record);

}  // namespace xdata
}  // namespace dwgforge
