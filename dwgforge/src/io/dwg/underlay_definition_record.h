// The definition behind a PDF, DWF or DGN underlay: the file and the page or sheet.
#pragma once
#include <optional>
#include <string_view>

#include "io/dwg/object_readers.h"
#include "objects/underlay_definition.h"

namespace dwgforge::io::dwg {

// The underlay kind of a definition record's class name; nothing for other names.
std::optional<UnderlayType> underlay_definition_kind(std::string_view class_name);

// The body of a definition record; failures stay in the streams.
UnderlayDefinition read_underlay_definition(ObjectBody& in, UnderlayType kind);

}  // namespace dwgforge::io::dwg
