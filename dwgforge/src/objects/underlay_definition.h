// The definition behind PDF, DWF and DGN underlays: the file and the page or sheet
// inside it.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "entities/placed_entities.h"
#include "model/handle.h"

namespace dwgforge {

struct UnderlayDefinition {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  UnderlayType kind = UnderlayType::Pdf;
  std::string file;
  std::string name;  // the page or sheet
  bool not_loaded = false;  // extended data "ACAD" / "NOLOAD"
  bool operator==(const UnderlayDefinition&) const = default;
};

}  // namespace dwgforge
