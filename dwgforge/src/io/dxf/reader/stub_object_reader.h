// Objects of the classes the model keeps as stub objects (sun, sun study, light list,
// rendering, point clouds, view representations and others): the kind a DXF record
// name stands for, and the reader of one such record.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "io/dxf/reader/dxf_stream.h"
#include "model/dwg_version.h"
#include "objects/stub_records.h"
#include "objects/unknown_object.h"

namespace dwgforge::io::dxf {

// The stub kind of a record name (compared exactly; several kinds take more than
// one name); none for other names.
std::optional<StubObjectKind> stub_kind_of_record(std::string_view name);

// Whether this reader fills the kind's own fields; records of the other kinds are
// kept whole by the OBJECTS reader until their fields are read.
bool stub_fields_read(StubObjectKind kind);

// One stub record after its code-0 pair: the common object values, the kind's fields
// and, so that writing it again loses nothing, every pair as it stood. A record whose
// content the kind cannot hold (a data table column of an unknown value type) comes
// back whole as an unknown object, with the reason in `note`.
std::variant<StubObject, UnknownObject, CadError> read_stub_object(DxfStreamReader& reader, StubObjectKind kind,
                                                                  DwgVersion version, std::string* note = nullptr);

}  // namespace dwgforge::io::dxf
