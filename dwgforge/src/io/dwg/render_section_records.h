// Render settings (the plain, mental ray and rapid forms), the render environment,
// global render options, render history entries, and the section manager and
// section settings, in their DWG form. Each is read into its typed record and
// written back from it.
#pragma once
#include <functional>
#include <optional>
#include <string_view>

#include "io/dwg/bit_writer.h"
#include "io/dwg/object_readers.h"
#include "model/dwg_version.h"
#include "objects/stub_records.h"

namespace dwgforge::io::dwg {

// The kind of a class name of these records ("RENDERGLOBAL", ...); none for others.
std::optional<StubObjectKind> render_section_record_kind(std::string_view dxf_name);

// The runtime class of a kind of these records; empty for other kinds.
std::string_view render_section_record_class(StubObjectKind kind);

// The record of the kind, its body read; the head is the caller's to fill. A damaged
// body leaves its failure in the streams.
StubObject read_render_section_record(ObjectBody& in, StubObjectKind kind);

// The body of a stub object of one of these kinds for the target version; `kept`
// gives the handle to write for a reference (none for a record not written).
void write_render_section_record_body(BitWriter& data, BitWriter& handles, DwgVersion target, const StubObject& object,
                                      const std::function<Handle(Handle)>& kept);

}  // namespace dwgforge::io::dwg
