#pragma once
// The point dressing's engine functions for one drawing of the CAD engine, and
// the small engine queries used beside them. The records hold the engine table
// and the drawing by reference: build them for the open drawing and drop them
// after use. User-interface thread only.
#include <cstdint>
#include <string>

#include "app/features/point_dressing.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace lumetra::features {

using alventokits::dressing::PointDressingEngine;
using alventokits::dressing::SymbolGeometry;

// Each function gives 0 (false) when the engine lacks an entry it needs.
PointDressingEngine BindDrafcorePointDressing(const DrafcoreApi& api, CadDwg drawing);
// The id of the drawing's current point style; 0 without one or without the entries.
uint32_t CurrentPointStyleId(const DrafcoreApi& api, CadDwg drawing);
// Makes the point style current; false without the engine entry.
bool SetCurrentPointStyle(const DrafcoreApi& api, CadDwg drawing, uint32_t styleId);
bool SetCurrentPointStyleByName(const DrafcoreApi& api, CadDwg drawing, const std::string& name);

}  // namespace lumetra::features
