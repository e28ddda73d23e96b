// Text DXF reader of cartex: the whole file as group-code pairs, then the
// sections in a fixed order into a DxfModel.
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
};

// 0 success; 1 the pairs could not be read (reason in error); 2 empty DXF or no
// ENTITIES section. The model is reset first.
int ParseDxf(const std::filesystem::path& path, DxfModel& model, std::string& error,
             const DxfProgressFn& progress);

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
void ReadDxfAcisData(const DxfPairs& pairs, DxfRange range, DxfHeader& header);

std::string UpperCaseInPlace(std::string& text);

}  // namespace lumetra::cartex
