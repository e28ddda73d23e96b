// DXF reader of cartex (text and binary DXF): one pass that finds the sections and
// keeps the pairs of those read before the entities, then the entity sections read
// again from the file as they stream by, into a DxfModel. The pairs come from
// dwgforge's raw pair reader (io/dxf/reader/raw_pair_reader.h), values as bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/cartex/dxf_model.h"

namespace lumetra::cartex {

struct DxfPair {
  int32_t code = 0;
  std::string value;  // trimmed, bytes as in the file
};

using DxfPairs = std::vector<DxfPair>;
using DxfRange = std::pair<size_t, size_t>;  // [begin, end); (0, 0) = absent
using DxfProgressFn = std::function<void(const char* key, double fraction)>;

struct DxfHeader {
  int version = 1009;
  int codePage = 1252;
  double ltscale = 1.0;
  std::unordered_map<std::string, std::vector<uint8_t>> acisData;  // upper-case handle -> body
  // Arrow size and overall scale of leaders: the header's, and those of each
  // dimension style by upper-case name. The drawn size is their product.
  struct DimArrow {
    double size = 0.18;
    double scale = 1.0;
  };
  DimArrow dimArrow;
  std::unordered_map<std::string, DimArrow> dimStyleArrows;
};

// What block references may place while the blocks are expanded, and again in the
// drawing itself: nesting multiplies, so a file of a few kilobytes could otherwise
// ask for billions of primitives. 0: two million, or 64 per pair of the file when
// that is more (a large drawing keeps what its size makes likely).
struct DxfReadLimits {
  long long placedThroughReferences = 0;
  // Keep the named block definitions in the model's blocks as well.
  bool keepBlocks = false;
};

// 0 success; 1 the pairs could not be read (reason in error); 2 empty DXF or no
// ENTITIES section. The model is reset first.
int ParseDxf(const std::filesystem::path& path, DxfModel& model, std::string& error,
             const DxfProgressFn& progress, const DxfReadLimits& limits = {});

bool LoadDxfPairs(const std::filesystem::path& path, DxfPairs& pairs, std::string& error,
                  const DxfProgressFn& progress);
std::string TrimDxfLine(const std::string& line);
DxfRange FindDxfSection(const DxfPairs& pairs, const std::string& name);
DxfRange FindDxfTable(const DxfPairs& pairs, DxfRange section, const std::string& name);
DxfHeader ReadDxfHeader(const DxfPairs& pairs, DxfRange range);

// Leading white space, optional sign, digits; no digits or out of 32 bits gives def.
int ParseDxfInt(const std::string& value, int def);
// strtod rules; no number or out of range gives 0.
double ParseDxfReal(const std::string& value);

void ReadDxfLayerTable(const DxfPairs& pairs, DxfRange range, DxfModel& model);
void ReadDxfLinetypeTable(const DxfPairs& pairs, DxfRange range, double scale, DxfModel& model);
void ReadDxfDimStyleTable(const DxfPairs& pairs, DxfRange range, DxfHeader& header);
void ReadDxfAcisData(const DxfPairs& pairs, DxfRange range, DxfHeader& header);

std::string UpperCaseInPlace(std::string& text);

}  // namespace lumetra::cartex
