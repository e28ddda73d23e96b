// The stub objects written from their fields: the subclass marker of each kind's
// head and the body after it, by output version.
#pragma once
#include <optional>
#include <string_view>

#include "io/dxf/writer/pair_writer.h"
#include "model/dwg_version.h"
#include "objects/stub_records.h"

namespace dwgforge::io::dxf {

// The subclass marker of a stub kind's head: empty for the document options, which
// have none; nullopt for the empty kind, which has no name and no form here.
std::optional<std::string_view> stub_head_marker(StubObjectKind kind);

// Whether a record of `kind` has the same groups written for both versions: the render
// settings' class version and predefined flag and the view styles' display name and
// flags differ between some; an unknown version is taken as the same.
bool stub_layout_same(StubObjectKind kind, DwgVersion a, DwgVersion b);

// The groups after the head of a stub object of `kind` holding `data`.
void write_stub_body(PairWriter& out, DwgVersion version, StubObjectKind kind, const StubObjectData& data);

}  // namespace dwgforge::io::dxf
