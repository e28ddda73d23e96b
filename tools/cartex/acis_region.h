// Regions: the binary modeler body of a REGION ("ASM BinaryFile4") walked from
// body to coedge rings, each loop drawn as a polygon through its vertices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cartex/dxf_model.h"

namespace lumetra::cartex {

struct SabRecord {
  std::string typeName;
  std::string subTypeName;
  std::vector<int32_t> pointers;  // position 0 is the attribute pointer
  std::vector<bool> logicals;
  bool hasPosition = false;
  DxfXyz position;
};

struct RegionLoops {
  std::vector<std::vector<DxfXyz>> loops;
  int32_t chordCount = 0;  // edges that were not straight, drawn as chords
};

bool ParseSabRecords(const std::vector<uint8_t>& bytes, std::vector<SabRecord>& records, std::string& error);
// Parses and walks one body; false with the reason in error.
bool ReadAsmBody(const std::vector<uint8_t>& bytes, RegionLoops& loops, std::string& error);

}  // namespace lumetra::cartex
