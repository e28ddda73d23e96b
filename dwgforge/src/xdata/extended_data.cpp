#include "xdata/extended_data.h"

namespace dwgforge {

ExtendedDataValue ExtendedDataValue::string(ExtendedDataKind kind, std::string text) {
  ExtendedDataValue v;
  v.kind = kind;
  v.text = std::move(text);
  return v;
}

ExtendedDataValue ExtendedDataValue::binary(std::vector<std::uint8_t> bytes) {
  ExtendedDataValue v;
  v.kind = ExtendedDataKind::BinaryData;
  v.bytes = std::move(bytes);
  return v;
}

ExtendedDataValue ExtendedDataValue::of_handle(Handle h) {
  ExtendedDataValue v;
  v.kind = ExtendedDataKind::Handle;
  v.handle = h;
  return v;
}

ExtendedDataValue ExtendedDataValue::vector(ExtendedDataKind kind, Vector3 p) {
  ExtendedDataValue v;
  v.kind = kind;
  v.point = p;
  return v;
}

ExtendedDataValue ExtendedDataValue::number(ExtendedDataKind kind, double d) {
  ExtendedDataValue v;
  v.kind = kind;
  v.real = d;
  return v;
}

ExtendedDataValue ExtendedDataValue::int16(std::int16_t i) {
  ExtendedDataValue v;
  v.kind = ExtendedDataKind::Integer16;
  v.integer = i;
  return v;
}

ExtendedDataValue ExtendedDataValue::int32(std::int32_t i) {
  ExtendedDataValue v;
  v.kind = ExtendedDataKind::Integer32;
  v.integer = i;
  return v;
}

bool ExtendedDataValue::operator==(const ExtendedDataValue& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case ExtendedDataKind::String:
    case ExtendedDataKind::ControlString:
    case ExtendedDataKind::LayerName: return text == o.text;
    case ExtendedDataKind::BinaryData: return bytes == o.bytes;
    case ExtendedDataKind::Handle: return handle == o.handle;
    case ExtendedDataKind::Point3D:
    case ExtendedDataKind::Position3D:
    case ExtendedDataKind::Displacement3D:
    case ExtendedDataKind::Direction3D: return point == o.point;
    case ExtendedDataKind::Real:
    case ExtendedDataKind::Distance:
    case ExtendedDataKind::ScaleFactor: return real == o.real;
    case ExtendedDataKind::Integer16:
    case ExtendedDataKind::Integer32: return integer == o.integer;
  }
  return false;
}

}  // namespace dwgforge
