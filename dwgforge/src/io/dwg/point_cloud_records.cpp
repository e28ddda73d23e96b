/*
 * One table links DXF names, kinds and runtime classes, and both lookups scan it. The writer and
 * the reader mirror each other field by field; the body holds no tags, so a change of order or
 * encoding must be made in both. The writer picks its layout from the type held in the data, the
 * reader from the kind it is given, so these two must agree.
 */
#include "io/dwg/point_cloud_records.h"

#include <cstdint>

namespace dwgforge::io::dwg {
namespace {

using StubKind = StubObjectKind;

struct PointCloudRecordClass {
  std::string_view dxf_name;
  StubObjectKind kind;
  std::string_view cpp_class;
};

// Names match exactly, case included.
constexpr PointCloudRecordClass kClasses[] = {
    {"ACDBPOINTCLOUDDEF", StubKind::PointCloudDef, "AcDbPointCloudDef"},
    {"ACDBPOINTCLOUDDEF_EX", StubKind::PointCloudDefEx, "AcDbPointCloudDefEx"},
    {"ACDBPOINTCLOUDDEF_REACTOR", StubKind::PointCloudDefReactor, "AcDbPointCloudDefReactor"},
    {"ACDBPOINTCLOUDDEF_REACTOR_EX", StubKind::PointCloudDefReactorEx, "AcDbPointCloudDefReactorEx"},
};

}  // namespace

std::optional<StubObjectKind> point_cloud_record_kind(std::string_view dxf_name) {
  for (const PointCloudRecordClass& c : kClasses) {
    if (c.dxf_name == dxf_name) return c.kind;
  }
  return std::nullopt;
}

std::string_view point_cloud_record_class(StubObjectKind kind) {
  for (const PointCloudRecordClass& c : kClasses) {
    if (c.kind == kind) return c.cpp_class;
  }
  return {};
}

void write_point_cloud_record_body(BitWriter& data, const StubObject& s) {
  if (const auto* r = std::get_if<PointCloudDefReactor>(&s.data)) {
    data.write_bit_long(static_cast<std::int32_t>(r->class_version));
    return;
  }
  const auto* d = std::get_if<PointCloudDef>(&s.data);
  // Data of another type leaves the stream untouched.
  if (d == nullptr) return;
  data.write_bit_long(static_cast<std::int32_t>(d->class_version));
  data.write_text(d->source_file);
  data.write_bit(d->is_loaded);
  // A count of 0x8000000000000001 goes out as 1, then 0x80000000.
  data.write_raw_long(static_cast<std::uint32_t>(d->point_count & 0xFFFFFFFFu));
  data.write_raw_long(static_cast<std::uint32_t>(d->point_count >> 32));
  data.write_3bit_double(d->extents_min);
  data.write_3bit_double(d->extents_max);
}

StubObject read_point_cloud_record(ObjectBody& in, StubObjectKind kind) {
  BitReader& r = in.data;
  StubObject s;
  s.kind = kind;
  // Every kind but these two is read with the definition layout.
  if (kind == StubKind::PointCloudDefReactor || kind == StubKind::PointCloudDefReactorEx) {
    s.data = PointCloudDefReactor{static_cast<std::uint32_t>(r.read_bitlong())};
    return s;
  }
  PointCloudDef d;
  d.class_version = static_cast<std::uint32_t>(r.read_bitlong());
  d.source_file = r.read_text();
  d.is_loaded = r.read_bit();
  // Eight bytes, least significant first: a body cut among them keeps the bytes it
  // still holds.
  d.point_count = 0;
  // The cast widens each byte before the shift, as shifting a 32-bit int by 32 or more is
  // undefined.
  for (int i = 0; i < 8; ++i) d.point_count |= static_cast<std::uint64_t>(r.read_byte()) << (8 * i);
  d.extents_min = r.read_3bd();
  d.extents_max = r.read_3bd();
  s.data = std::move(d);
  return s;
}

}  // namespace dwgforge::io::dwg
