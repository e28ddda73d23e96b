#pragma once
// A plain-text listing of the drawing's entities (layer, colours, geometry in
// world coordinates) written after each tutorial scene in verification runs,
// so that an outside tool can check what the scene drew.
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/cadhost/drafcore_api.h"

struct VerifyFrame {
  bool worldCoordinates = true;
  double originX = 0, originY = 0, originZ = 0;
};

// Passes every entity when the name is empty, else those whose layer has
// exactly that name.
struct VerifyLayerFilter {
  std::string name;
  const DrafcoreApi* api = nullptr;
  CadDwg drawing = nullptr;
  bool Accepts(CadEnt entity) const;
};

// "%.4f %.4f %.4f".
std::string FormatVerifyPoint3(double a, double b, double c);

// Lists the last `limit` non-erased entities that pass the layer filter into
// `path`. True with the summary "<N> entities, listed <L>" in `text`, else
// false with the reason there. The engine's angle unit is put back after.
bool DumpDrawingForVerify(const DrafcoreApi& api, CadDwg drawing, const VerifyFrame& frame,
                          const std::filesystem::path& path, int32_t limit, const std::string& layerFilter,
                          std::string& text);
