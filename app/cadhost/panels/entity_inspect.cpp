/*
 * Turns one engine entity into a record of display texts and, for the selected entity, its
 * vertices. DescribeSelectedEntity chooses the entity, has DescribeEntity fill a fresh record,
 * then adds vertices for lines and polylines and lets PickEntityVertex mark one. Engine calls go
 * through a table whose entries may be null, so a missing entry drops its property instead of
 * failing the read-out. The display offset is added to shown points and stored vertices, but not
 * to lengths, radii or angles.
 */
#include "app/cadhost/panels/entity_inspect.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view.h"

namespace {

// Values of CadEntityGetType that have a read-out here; another value ends in the default case of
// DescribeEntity, which names the number.
constexpr int kPoint = 1, kLine = 2, kPolylineKind = 3, kArc = 4, kText = 5;

// Three decimals, so 2.71828 gives "2.718". snprintf cuts a text longer than the buffer instead of
// writing past it.
std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

// The offset in a form that can be added without a test: noOffset leaves all three parts at 0,
// whatever x, y and z hold.
struct Shift {
  double x = 0, y = 0, z = 0;
  explicit Shift(const CadDisplayOffset& o) {
    if (!o.noOffset) x = o.x, y = o.y, z = o.z;
  }
};

void AddPoint(CadEntityInspectInfo& out, const char* name, const Shift& s, double x, double y, double z) {
  out.properties.emplace_back(name, FormatPoint3(x + s.x, y + s.y, z + s.z));
}

// Kind 3 is an ellipse, 2 an arc, and anything else, including the 0 used when the type entry is
// missing, is shown as a circle. The minor radius is given for an ellipse only, and the angles for
// an arc only.
void DescribeArc(const DrafcoreApi& api, CadEnt e, const Shift& s, CadEntityInspectInfo& out) {
  const int kind = api.CadArcGetType ? api.CadArcGetType(e) : 0;
  out.typeName = kind == 3 ? "Ellipse" : kind == 2 ? "Arc" : "Circle";
  if (api.CadArcGetCenter) {
    double x, y, z;
    qv3d::cadviews::ArcCenterWorld(api, e, x, y, z);
    AddPoint(out, "Center", s, x, y, z);
  }
  if (api.CadArcGetRadius) out.properties.emplace_back("Radius", Number(api.CadArcGetRadius(e)));
  if (kind == 3 && api.CadArcGetRadHor) out.properties.emplace_back("Radius (minor)", Number(api.CadArcGetRadHor(e)));
  if (kind != 2) return;
  // The angles are read in degrees whatever unit the engine works in.
  const EngineDegreesScope degrees(api);
  if (api.CadArcGetStartAngle) out.properties.emplace_back("Start angle", Number(api.CadArcGetStartAngle(e)) + " deg");
  if (api.CadArcGetAngle) out.properties.emplace_back("Included angle", Number(api.CadArcGetAngle(e)) + " deg");
}

void DescribeText(const DrafcoreApi& api, CadEnt e, const Shift& s, CadEntityInspectInfo& out) {
  out.typeName = "Text";
  if (api.CadTextGetText) out.properties.emplace_back("Text", lumetra::cadhost::EngineEntityText(api, e));
  if (api.CadTextGetX && api.CadTextGetY && api.CadTextGetZ) {
    AddPoint(out, "Position", s, api.CadTextGetX(e), api.CadTextGetY(e), api.CadTextGetZ(e));
  }
  if (api.CadTextGetHeight) out.properties.emplace_back("Height", Number(api.CadTextGetHeight(e)));
  if (api.CadTextGetAngle) out.properties.emplace_back("Angle", Number(api.CadTextGetAngle(e)));
}

// A requested index in range wins at once. Otherwise the nearest vertex is taken, provided the
// window position is not negative, grips are selected and there are vertices; if not, pickedVertex
// keeps the -1 set by the caller.
void PickEntityVertex(const DrafcoreApi& api, CadDwg drawing, const Shift& s, CadEntityInspectInfo& out,
                      int requested, int wx, int wy) {
  const int count = static_cast<int>(out.vertices.size());
  if (requested >= 0 && requested < count) {
    out.pickedVertex = requested;
    return;
  }
  if (wx < 0 || wy < 0 || !api.CadCoordWinToModel || !api.CadCountSelGrips) return;
  if (api.CadCountSelGrips(drawing) <= 0 || count == 0) return;
  double X = 0, Y = 0, Z = 0;
  api.CadCoordWinToModel(drawing, wx, wy, &X, &Y, &Z);
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < count; ++i) {
    const auto& v = out.vertices[static_cast<size_t>(i)];
    // The stored vertices carry the display offset while the window position converts to plain
    // drawing coordinates, so the offset is taken off first. With offset (10, 0, 0), vertices (10,
    // 0, 0) and (13, 4, 0) and a model point (3, 3, 0), the distances are about 4.243 and 1, so
    // vertex 1 is picked.
    const double d = std::hypot(v[0] - s.x - X, v[1] - s.y - Y, v[2] - s.z - Z);
    // The strict comparison keeps the lower index when two vertices are equally near, as with
    // coinciding ends.
    if (d < best) best = d, out.pickedVertex = i;
  }
}

}  // namespace

std::string FormatPoint3(double x, double y, double z) {
  char text[128];
  std::snprintf(text, sizeof text, "%.3f, %.3f, %.3f", x, y, z);
  return text;
}

bool DescribeEntity(const DrafcoreApi& api, CadDwg drawing, const CadDisplayOffset& offset, CadEnt e,
                    CadEntityInspectInfo& out) {
  if (!e || !api.CadEntityGetType) return false;
  if (api.CadEntityGetDeleted && api.CadEntityGetDeleted(e)) return false;
  const Shift s(offset);
  // Reset comes after the refusals above, so a false return leaves the caller's record as it was.
  out.Reset();
  out.valid = true;
  if (api.CadEntityGetID) out.entityId = static_cast<int>(api.CadEntityGetID(e));
  if (api.CadEntityGetColor) out.color = api.CadEntityGetColor(e);
  if (api.CadEntityGetLayerID && api.CadGetLayerByID && api.CadLayerGetName) {
    if (CadLayer layer = api.CadGetLayerByID(drawing, api.CadEntityGetLayerID(e))) {
      out.layer = lumetra::cadhost::EngineLayerName(api, layer);
      // The layer's lineweight is a stopgap: the entity's own value replaces it below when the
      // engine has that entry.
      if (api.CadLayerGetLineweight) out.lineweight = api.CadLayerGetLineweight(layer);
    }
  }
  if (api.CadEntityGetLineweight) out.lineweight = api.CadEntityGetLineweight(e);

  const int type = api.CadEntityGetType(e);
  double x = 0, y = 0, z = 0;
  switch (type) {
    case kPoint:
      out.typeName = "Point";
      if (api.CadPointGetCoord) {
        api.CadPointGetCoord(e, &x, &y, &z);
        AddPoint(out, "Position", s, x, y, z);
      }
      break;
    case kLine: {
      out.typeName = "Line";
      double a[3] = {}, b[3] = {};
      if (api.CadLineGetPoint1) {
        api.CadLineGetPoint1(e, &a[0], &a[1], &a[2]);
        AddPoint(out, "Start", s, a[0], a[1], a[2]);
      }
      if (api.CadLineGetPoint2) {
        api.CadLineGetPoint2(e, &b[0], &b[1], &b[2]);
        AddPoint(out, "End", s, b[0], b[1], b[2]);
      }
      if (api.CadLineGetPoint1 && api.CadLineGetPoint2) {
        // Measured between the unshifted ends; the offset would cancel out in the differences
        // anyway. Ends (0, 0, 0) and (3, 4, 0) give "5.000".
        out.properties.emplace_back("Length", Number(std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2])));
      }
      break;
    }
    case kPolylineKind:
      out.typeName = "Polyline";
      if (api.CadPlineGetNumVers) out.properties.emplace_back("Vertices", std::to_string(api.CadPlineGetNumVers(e)));
      if (api.CadPlineGetClosed) out.properties.emplace_back("Closed", api.CadPlineGetClosed(e) ? "yes" : "no");
      if (api.CadPlineGetLength) out.properties.emplace_back("Length", Number(api.CadPlineGetLength(e)));
      break;
    case kArc:
      DescribeArc(api, e, s, out);
      break;
    case kText:
      DescribeText(api, e, s, out);
      break;
    default:
      out.typeName = "Entity (type " + std::to_string(type) + ")";
  }
  return true;
}

bool DescribeSelectedEntity(const DrafcoreApi& api, CadDwg drawing, const CadDisplayOffset& offset,
                            CadEntityInspectInfo& out, int requestedVertex, int windowX, int windowY) {
  if (!drawing) return false;
  CadEnt e = api.CadGetPickEntity ? api.CadGetPickEntity(drawing) : nullptr;
  if (!e) {
    // The selection list is consulted only when there is no pick entity, and it needs both
    // entries: one gives a node, the other turns the node into an entity.
    if (!api.CadSelGetFirstPtr || !api.CadGetEntityByPtr) return false;
    CadNode node = api.CadSelGetFirstPtr(drawing);
    e = node ? api.CadGetEntityByPtr(node) : nullptr;
  }
  if (!e) return false;
  // Filled apart from out, so that a refusal by DescribeEntity cannot leave the caller with half a
  // record.
  CadEntityInspectInfo fresh;
  if (!DescribeEntity(api, drawing, offset, e, fresh)) return false;
  out = std::move(fresh);
  out.vertices.clear();
  out.pickedVertex = -1;
  const Shift s(offset);
  const int type = api.CadEntityGetType(e);
  if (type == kPolylineKind && api.CadPlineGetNumVers && api.CadPlineGetVer) {
    const int n = api.CadPlineGetNumVers(e);
    for (int i = 0; i < n; ++i) {
      double x = 0, y = 0, z = 0;
      // The engine writes the flag as an int: not asked for.
      api.CadPlineGetVer(e, i, &x, &y, &z, nullptr);
      out.vertices.push_back({x + s.x, y + s.y, z + s.z});
    }
  } else if (type == kLine && api.CadLineGetPoint1 && api.CadLineGetPoint2) {
    double x = 0, y = 0, z = 0;
    api.CadLineGetPoint1(e, &x, &y, &z);
    out.vertices.push_back({x + s.x, y + s.y, z + s.z});
    api.CadLineGetPoint2(e, &x, &y, &z);
    out.vertices.push_back({x + s.x, y + s.y, z + s.z});
  } else {
    // Entities without a vertex list still count as read; they skip the picking and keep
    // pickedVertex at -1.
    return true;
  }
  PickEntityVertex(api, drawing, s, out, requestedVertex, windowX, windowY);
  return true;
}
