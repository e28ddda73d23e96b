// Writing a parsed DXF drawing into an engine drawing, and its side files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "drafcore.h"
#include "tools/cartex/dxf_model.h"

namespace lumetra::cartex {

constexpr uint32_t kXdataTagBase = 0xA5000000u;
constexpr size_t kMaxXdataEntries = 0xFFFFFF;

// One conversion's writer state: the model, the linetype id cache and the
// extended-data list (entry n belongs to the entity tagged kXdataTagBase | n).
class DrawingWriter {
 public:
  DrawingWriter(CadDwg drawing, DxfModel& model) : drawing_(drawing), model_(model) {}

  // Angle unit, point display; then the layers of the model. Returns hidden layers.
  int PrepareAndCreateLayers();
  // Adds every primitive, freeing each kind's records once they are in the
  // drawing (the peak is the drawing plus the largest kind, not the whole file);
  // returns how many were handed to the engine. With a block they become its
  // members instead of entities of the drawing.
  int WriteEntities(CadBlock block = nullptr);
  // Each of the model's block definitions as a block of the drawing with its
  // base point at the origin; returns how many entities they hold.
  int WriteBlocks();

  CadLayer ResolveLayer(const std::string& name, int color);
  uint32_t ResolveLinetype(const std::string& name, double scale);
  const std::vector<std::vector<DxfXdataApp>>& xdata() const { return xdata_; }

 private:
  void ApplyEntityProperties(CadEnt entity, DxfEntityCommon& primitive);

  CadDwg drawing_;
  DxfModel& model_;
  std::unordered_map<std::string, uint32_t> linetypeIds_;
  std::vector<std::vector<DxfXdataApp>> xdata_;
};

// Side files beside the drawing: ".images.json" and ".xdata.json" appended to
// its path. An older file of that name is always removed; nothing to list writes
// none. False on a write failure (its line printed).
bool WriteImagesSideFile(const std::filesystem::path& drawing, const DxfModel& model);
bool WriteXdataSideFile(const std::filesystem::path& drawing, const std::vector<std::vector<DxfXdataApp>>& xdata);

}  // namespace lumetra::cartex
