/*
 * Looks up one drawn entity by its id and sums it up as a kind, a closed flag, a vertex count and
 * a height range. Both public functions go through ReadShape: one hands on the shape, the other
 * reduces the range to a single height. Engine entries are tested before they are called, because
 * the table may hold null ones.
 */
#include "app/features/entity_shape.h"

#include <algorithm>
#include <cmath>

#include "app/cadhost/drafcore_api.h"

namespace lumetra::features {

namespace {

// The shape, and whether any height was read into its range.
EntityShape ReadShape(const DrafcoreApi& api, CadDwg drawing, uint32_t id, bool& anyZ) {
  EntityShape shape;
  anyZ = false;
  if (!drawing || !api.CadGetEntityByID || !api.CadEntityGetType) return shape;
  CadEnt e = api.CadGetEntityByID(drawing, id);
  if (!e) return shape;
  // Each height read is one vertex of the shape.
  auto gather = [&](double z) {
    // The first height sets both ends, so the initial zMin and zMax never enter the range.
    shape.zMin = anyZ ? std::min(shape.zMin, z) : z;
    shape.zMax = anyZ ? std::max(shape.zMax, z) : z;
    anyZ = true;
    ++shape.vertexCount;
  };
  double x = 0, y = 0, z = 0;
  switch (api.CadEntityGetType(e)) {
    case 1:
      shape.kind = 1;
      if (api.CadPointGetCoord) {
        api.CadPointGetCoord(e, &x, &y, &z);
        gather(z);
      }
      break;
    case 2:
      shape.kind = 2;
      if (api.CadLineGetPoint1 && api.CadLineGetPoint2) {
        api.CadLineGetPoint1(e, &x, &y, &z);
        gather(z);
        api.CadLineGetPoint2(e, &x, &y, &z);
        gather(z);
      }
      break;
    case 3: {
      shape.closed = api.CadPlineGetClosed && api.CadPlineGetClosed(e) != 0;
      shape.kind = shape.closed ? 3 : 2;
      const int n = api.CadPlineGetNumVers ? std::max(0, api.CadPlineGetNumVers(e)) : 0;
      for (int i = 0; i < n && api.CadPlineGetVer; ++i) {
        int flag = 0;
        api.CadPlineGetVer(e, i, &x, &y, &z, &flag);
        gather(z);
      }
      break;
    }
    case 4: {
      // Without CadArcGetType the entity counts as an arc, which is an open line.
      const bool arc = !api.CadArcGetType || api.CadArcGetType(e) == 2;
      shape.kind = arc ? 2 : 3;
      shape.closed = !arc;
      // No height is read here, so anyZ stays false and EntityHeightOf gives none. The fixed 3
      // meets a minVertices of up to 3.
      shape.vertexCount = 3;
      break;
    }
    case 6:
      // A block insertion stands on its insertion point, as a dressed point does.
      shape.kind = 1;
      shape.vertexCount = 1;
      break;
    default: break;
  }
  return shape;
}

}  // namespace

EntityShape EntityShapeOf(const DrafcoreApi& api, CadDwg drawing, uint32_t id) {
  bool anyZ = false;
  return ReadShape(api, drawing, id, anyZ);
}

std::optional<double> EntityHeightOf(const DrafcoreApi& api, CadDwg drawing, uint32_t id) {
  bool anyZ = false;
  const EntityShape shape = ReadShape(api, drawing, id, anyZ);
  // The negated comparison also rejects a NaN spread, which inf - inf gives. Ends at 10.0 and
  // 10.02 spread 0.02, so that line has no height.
  if (!anyZ || !(shape.zMax - shape.zMin <= 1e-6) || !std::isfinite(shape.zMin)) return std::nullopt;
  return shape.zMin;
}

}  // namespace lumetra::features
