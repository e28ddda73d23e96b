// The external file of a point cloud (ACDBPOINTCLOUDDEF and its _EX form) and the
// reactor that ties it to the point clouds using it, in their DWG form: the class
// version, the file's name, whether it is loaded, its point count as eight raw bytes
// (two raw longs, low half first) and its extents; the reactor holds its class
// version only.
#pragma once
#include <optional>
#include <string_view>

#include "io/dwg/bit_writer.h"
#include "io/dwg/object_readers.h"
#include "objects/stub_records.h"

namespace dwgforge::io::dwg {

// The kind of a DXF name of these records ("ACDBPOINTCLOUDDEF", ...); none for others.
std::optional<StubObjectKind> point_cloud_record_kind(std::string_view dxf_name);

// The runtime class of a kind of these records; empty for other kinds.
std::string_view point_cloud_record_class(StubObjectKind kind);

// The body of a stub object of one of these kinds; nothing for other data.
void write_point_cloud_record_body(BitWriter& data, const StubObject& object);

// The record of the kind, its body read; the head is the caller's to fill.
StubObject read_point_cloud_record(ObjectBody& in, StubObjectKind kind);

}  // namespace dwgforge::io::dwg
