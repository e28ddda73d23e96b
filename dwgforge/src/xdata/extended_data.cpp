/*
 * Builds and compares tagged extended-data values, and folds one application's record into a list
 * of records. The builders fill the payload field that goes with the kind and leave the others at
 * their defaults; equality reads that one field alone. merge_record takes the held record out of
 * the list, edits its values as one braced group or value by value, and appends the result. It
 * finds a group's name by full equality but pairs single values by kind alone.
 */
#include "xdata/extended_data.h"

#include <algorithm>
#include <string_view>

namespace dwgforge {

// The kind is taken as given; under one that holds no text, operator== would ignore this field.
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
  // Reached only by a kind outside the enumeration, which is then unequal even to itself.
  return false;
}

namespace xdata {
namespace {

bool is_control(const ExtendedDataValue& v, std::string_view text) {
  return v.kind == ExtendedDataKind::ControlString && v.text == text;
}

// The values of a group record replace the first group of the same name: from the
// name through the "}" that closes its "{", nested groups included. A value equal
// to the name that opens no group is an ordinary value and stays. True when done.
bool replace_group(std::vector<ExtendedDataValue>& base, const std::vector<ExtendedDataValue>& group) {
  auto name = base.begin();
  // The test against end() comes before name[1], so a name held last is not read past.
  while (name != base.end() && !(*name == group.front() && name + 1 != base.end() && is_control(name[1], "{"))) {
    ++name;
  }
  if (name == base.end()) return false;
  int depth = 0;
  for (auto it = name + 1; it != base.end(); ++it) {
    if (is_control(*it, "{")) {
      ++depth;
    } else if (is_control(*it, "}")) {
      if (depth == 1) {
        // The range ends after the "}", and erase returns the place of the value that followed, so
        // the new group goes in where the old one stood.
        const auto at = base.erase(name, it + 1);
        base.insert(at, group.begin(), group.end());
        return true;
      }
      --depth;
    }
  }
  // No "}" brought the depth back to 0: base is untouched and the caller appends the group.
  return false;
}

}  // namespace

void merge_record(std::vector<ExtendedDataRecord>& records, const ExtendedDataRecord& record) {
  ExtendedDataRecord base;
  const auto held = std::find_if(records.begin(), records.end(), [&](const ExtendedDataRecord& r) {
    return r.application_name == record.application_name;
  });
  if (held != records.end()) {
    base = std::move(*held);
    records.erase(held);
  } else {
    base.application_name = record.application_name;
  }
  std::vector<ExtendedDataValue>& values = base.values;
  const std::vector<ExtendedDataValue>& update = record.values;
  if (update.size() >= 2 && is_control(update[1], "{")) {
    if (!replace_group(values, update)) values.insert(values.end(), update.begin(), update.end());
  } else {
    // Search starts after the last value written, so none is overwritten twice. Integers 7, 8, 9
    // over (int 1, real 2, int 3) land at 0 and 2, and 9 is appended.
    std::size_t from = 0;
    for (const ExtendedDataValue& v : update) {
      const auto same = std::find_if(values.begin() + static_cast<std::ptrdiff_t>(from), values.end(),
                                     [&](const ExtendedDataValue& b) { return b.kind == v.kind; });
      if (same != values.end()) {
        *same = v;
        from = static_cast<std::size_t>(same - values.begin()) + 1;
      } else {
        values.push_back(v);
        // After one append the search range is empty, so the rest of the update is appended too,
        // even where a value of its kind was passed over earlier.
        from = values.size();
      }
    }
  }
  records.push_back(std::move(base));
}

}  // namespace xdata
}  // namespace dwgforge
