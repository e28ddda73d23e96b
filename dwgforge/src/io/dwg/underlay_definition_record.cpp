/*
 * Matches a class name exactly to an underlay kind, and reads a definition's body, which takes its
 * kind from the caller.
 */
#include "io/dwg/underlay_definition_record.h"

namespace dwgforge::io::dwg {

std::optional<UnderlayType> underlay_definition_kind(std::string_view class_name) {
  if (class_name == "PDFDEFINITION") return UnderlayType::Pdf;
  if (class_name == "DWFDEFINITION") return UnderlayType::Dwf;
  if (class_name == "DGNDEFINITION") return UnderlayType::Dgn;
  return std::nullopt;
}

UnderlayDefinition read_underlay_definition(ObjectBody& in, UnderlayType kind) {
  UnderlayDefinition d;
  d.kind = kind;
  // The file precedes the name in the data stream; swapping these reads would exchange them.
  d.file = in.data.read_text();
  d.name = in.data.read_text();
  return d;
}

}  // namespace dwgforge::io::dwg
