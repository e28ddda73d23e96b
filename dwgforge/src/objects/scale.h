// The annotation scale object: paper units per drawing units.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

struct Scale {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string name;  // bytes as stored
  double paper_units = 1.0;
  double drawing_units = 1.0;
  bool is_unit_scale = false;
  bool is_temporary = false;
  std::uint64_t dwg_unknown_1 = 0;
  std::uint64_t dwg_unknown_2 = 0;

  // A unit scale when the two units differ by less than 1e-10.
  static Scale make(std::string name, double paper_units, double drawing_units);
  bool operator==(const Scale&) const = default;
};

}  // namespace dwgforge
