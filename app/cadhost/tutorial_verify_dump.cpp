// The tutorial's verification listing of the drawing.
#include "app/cadhost/tutorial_verify_dump.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/cadhost/engine_text.h"
#include "app/cadhost/tools/drawing_editor.h"

namespace {

// This limit and the next make the walks end even if the engine's entity chain or selection list
// loops back on itself. Erased entities count towards this one too, because the counter rises
// before they are skipped.
constexpr size_t kMaxVisited = 5000000;
constexpr size_t kMaxSelectionSteps = 100000;
constexpr size_t kMaxTextBytes = 4096;

// A text entity's string, cut after kMaxTextBytes bytes (on a character's
// start). The engine's own length counts UTF-16 units and it fills no buffer
// smaller than the whole text, so the whole text is read first.
std::string DumpText(const DrafcoreApi& api, CadEnt e) {
  std::string text = lumetra::cadhost::EngineEntityText(api, e);
  if (text.size() <= kMaxTextBytes) return text;
  // Index 4096 is the first byte to drop, and the size test above makes it a valid index. If it
  // holds a UTF-8 continuation byte (10xxxxxx), the cut moves back to the lead byte, so the whole
  // character goes. With "è" (C3 A8) at bytes 4095 and 4096, the result is 4095 bytes long.
  size_t cut = kMaxTextBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// An unresolved layer gives "?" with color -1 rather than an error, so the entity is still listed.
// VerifyLayerFilter::Accepts rejects such an entity, so this case arises in unfiltered listings.
std::string LayerNameOf(const DrafcoreApi& api, CadDwg drawing, CadEnt entity, bool& found, int& color) {
  found = false;
  color = -1;
  if (!api.CadEntityGetLayerID || !api.CadGetLayerByID || !api.CadLayerGetName) return "?";
  CadLayer layer = api.CadGetLayerByID(drawing, api.CadEntityGetLayerID(entity));
  if (!layer) return "?";
  found = true;
  if (api.CadLayerGetColor) color = api.CadLayerGetColor(layer);
  return lumetra::cadhost::EngineLayerName(api, layer);
}

}  // namespace

// The empty name is tested first, so an unfiltered listing works without the layer entries of the
// API. Once a name is set, a missing entry or an unresolved layer rejects the entity. The
// comparison is case-sensitive.
bool VerifyLayerFilter::Accepts(CadEnt entity) const {
  if (name.empty()) return true;
  if (!api || !api->CadEntityGetLayerID || !api->CadGetLayerByID || !api->CadLayerGetName) return false;
  CadLayer layer = api->CadGetLayerByID(drawing, api->CadEntityGetLayerID(entity));
  if (!layer) return false;
  return name == lumetra::cadhost::EngineLayerName(*api, layer);
}

std::string FormatVerifyPoint3(double a, double b, double c) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%.4f %.4f %.4f", a, b, c);
  return buffer;
}

bool DumpDrawingForVerify(const DrafcoreApi& api, CadDwg drawing, const VerifyFrame& frame,
                          const std::filesystem::path& path, int32_t limit, const std::string& layerFilter,
                          std::string& text) {
  // Without these entries there is nothing to walk. The test comes before the file is opened, so
  // this failure neither creates a file nor empties an existing one.
  if (!drawing || !api.CadGetFirstEntity || !api.CadGetNextEntity || !api.CadEntityGetType) {
    text = "no_cad_drawing_or_read_api";
    return false;
  }
  // Opening before the walk reports an unwritable path early. Binary mode keeps "\n" as one byte
  // on every platform, so the outside tool reads the same bytes everywhere.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    text = "cannot_write_" + path.string();
    return false;
  }
  const VerifyLayerFilter filter{layerFilter, &api, drawing};
  std::vector<CadEnt> entities;
  size_t visited = 0;
  for (CadEnt e = api.CadGetFirstEntity(drawing); e && visited < kMaxVisited; e = api.CadGetNextEntity(drawing, e)) {
    ++visited;
    if (api.CadEntityGetDeleted && api.CadEntityGetDeleted(e) != 0) continue;
    if (filter.Accepts(e)) entities.push_back(e);
  }
  // Lives until the function returns, so the angles below are read in degrees and the engine's
  // unit is put back on the failed-write path as well.
  const EngineDegreesScope degrees(api);

  const double ox = frame.worldCoordinates ? 0.0 : frame.originX;
  const double oy = frame.worldCoordinates ? 0.0 : frame.originY;
  const double oz = frame.worldCoordinates ? 0.0 : frame.originZ;
  // The offset goes on at the last moment, so P takes CAD coordinates. Adding the origin to a
  // value before passing it here would count it twice.
  const auto P = [&](double x, double y, double z) { return FormatVerifyPoint3(x + ox, y + oy, z + oz); };
  // A null reader is not called. The point listed is then 0,0,0 plus the offset.
  const auto point = [&](void (*reader)(CadEnt, double*, double*, double*), CadEnt e) {
    double x = 0, y = 0, z = 0;
    if (reader) reader(e, &x, &y, &z);
    return P(x, y, z);
  };

  const size_t n = entities.size();
  // A limit of zero or less gives cap 0: no entity is listed, yet the totals are still written.
  // With 5 entities and a limit of 2, skipped is 3 and the loop below writes #4 and #5.
  const size_t cap = limit > 0 ? static_cast<size_t>(limit) : 0;
  const size_t skipped = n > cap ? n - cap : 0;
  std::ostringstream s;
  s << "frame: world; "
    << (frame.worldCoordinates ? "CAD coordinates already world (cadUsesWorldCoordinates=1), no offset added"
                               : "CAD + sharedView.sceneOrigin")
    << "\n";
  s << "sceneOrigin: " << FormatVerifyPoint3(frame.originX, frame.originY, frame.originZ) << "\n";
  s << "angles: degrees\n";
  s << "entities_total: " << n << " (non-deleted, CadGetFirstEntity/Next order)\n";
  if (api.CadGetNumEntities) s << "CadGetNumEntities(incl. deleted): " << api.CadGetNumEntities(drawing) << "\n";
  s << "listed: " << (n - skipped) << " (last " << limit << ")\n";

  for (size_t k = skipped; k < n; ++k) {
    CadEnt e = entities[k];
    bool layerFound = false;
    int layerColor = -1;
    const std::string layerName = LayerNameOf(api, drawing, e, layerFound, layerColor);
    // The number is the place among the entities that passed the filter, not the place in the
    // drawing, so it changes with the filter but not with the limit. The first colour is the
    // entity's own and the second its layer's; -1 means it could not be read.
    s << "#" << (k + 1) << " id=" << (api.CadEntityGetID ? api.CadEntityGetID(e) : 0u) << " layer=\"" << layerName
      << "\" color=" << (api.CadEntityGetColor ? api.CadEntityGetColor(e) : -1) << " layerColor=" << layerColor;
    const int type = api.CadEntityGetType(e);
    switch (type) {
      case 1:
        s << " type=point\n  p " << point(api.CadPointGetCoord, e) << "\n";
        break;
      case 2:
        s << " type=line\n  p1 " << point(api.CadLineGetPoint1, e) << "\n  p2 " << point(api.CadLineGetPoint2, e)
          << "\n";
        break;
      case 3: {
        const int verts = api.CadPlineGetNumVers ? api.CadPlineGetNumVers(e) : 0;
        const bool closed = api.CadPlineGetClosed && api.CadPlineGetClosed(e) != 0;
        const int faces = api.CadPlineGetNumFaces ? api.CadPlineGetNumFaces(e) : 0;
        // Polyfaces and polylines share one engine type code, and a face count above zero tells
        // them apart.
        s << " type=" << (faces > 0 ? "polyface" : "polyline") << " closed=" << (closed ? 1 : 0)
          << " nverts=" << verts;
        if (faces > 0) s << " nfaces=" << faces;
        s << "\n";
        for (int i = 0; i < verts && api.CadPlineGetVer; ++i) {
          double x = 0, y = 0, z = 0;
          int flag = 0;
          api.CadPlineGetVer(e, i, &x, &y, &z, &flag);
          s << "  v" << i << " " << P(x, y, z) << (flag != 0 ? " penUp=1" : "") << "\n";
        }
        break;
      }
      case 4: {
        double cx = 0, cy = 0, cz = 0;
        if (api.CadArcGetCenter) api.CadArcGetCenter(e, &cx, &cy, &cz);
        const lumetra::cadtools::OcsFrame ocs = lumetra::cadtools::EntityOcs(api, e);
        // The centre is read in the entity's own axes and has to be turned into world axes before
        // P adds the offset. The result is x times xAxis plus y times yAxis plus z times zAxis.
        // With xAxis -1,0,0 and yAxis 0,1,0, as for a normal pointing down, a centre of -10,20,0
        // becomes 10,20,0.
        if (!ocs.isWorld) {
          const double wx = cx * ocs.xAxis[0] + cy * ocs.yAxis[0] + cz * ocs.zAxis[0];
          const double wy = cx * ocs.xAxis[1] + cy * ocs.yAxis[1] + cz * ocs.zAxis[1];
          const double wz = cx * ocs.xAxis[2] + cy * ocs.yAxis[2] + cz * ocs.zAxis[2];
          cx = wx, cy = wy, cz = wz;
        }
        const int kind = api.CadArcGetType ? api.CadArcGetType(e) : 1;
        const double radius = api.CadArcGetRadius ? api.CadArcGetRadius(e) : 0.0;
        const double start = api.CadArcGetStartAngle ? api.CadArcGetStartAngle(e) : 0.0;
        const double sweep = api.CadArcGetAngle ? api.CadArcGetAngle(e) : 360.0;
        char line[220];
        if (kind == 2) {
          // The end angle is a plain sum and is not wrapped: a start of 350 with a sweep of 20 is
          // listed as 370.
          std::snprintf(line, sizeof line, " type=arc radius=%.4f startAngle=%.4f sweep=%.4f endAngle=%.4f", radius,
                        start, sweep, start + sweep);
        } else if (kind == 3) {
          // The horizontal radius falls back to the general one, while a vertical radius that
          // cannot be read shows as -1.
          std::snprintf(line, sizeof line,
                        " type=ellipse CadArcGetRadius=%.4f CadArcGetRadHor=%.4f CadArcGetRadVer=%.4f startAngle=%.4f "
                        "sweep=%.4f",
                        radius, api.CadArcGetRadHor ? api.CadArcGetRadHor(e) : radius,
                        api.CadArcGetRadVer ? api.CadArcGetRadVer(e) : -1.0, start, sweep);
        } else {
          std::snprintf(line, sizeof line, " type=circle radius=%.4f", radius);
        }
        s << line << "\n  center " << P(cx, cy, cz) << "\n";
        break;
      }
      case 5: {
        const double x = api.CadTextGetX ? api.CadTextGetX(e) : 0.0;
        const double y = api.CadTextGetY ? api.CadTextGetY(e) : 0.0;
        const double z = api.CadTextGetZ ? api.CadTextGetZ(e) : 0.0;
        s << " type=text height=" << (api.CadTextGetHeight ? api.CadTextGetHeight(e) : 0.0)
          << " angle=" << (api.CadTextGetAngle ? api.CadTextGetAngle(e) : 0.0) << " text=\""
          << DumpText(api, e)
          << "\"\n  p " << P(x, y, z) << "\n";
        break;
      }
      case 6:
        s << " type=insert\n  p " << point(api.CadInsBlockGetPoint, e) << "\n";
        break;
      default:
        // An unknown type keeps its block and shows its raw code, so the numbering has no gaps.
        s << " type=unreadable(code " << type << ")\n";
        break;
    }
  }

  s << "selection: ";
  // The selection is listed whole, whatever the layer filter and the limit. The count comes from
  // the engine and the ids from the walk.
  if (api.CadSelCount && api.CadSelGetFirstPtr && api.CadSelGetNextPtr && api.CadGetEntityByPtr && api.CadEntityGetID) {
    s << api.CadSelCount(drawing) << " ids=";
    size_t steps = 0;
    for (CadNode node = api.CadSelGetFirstPtr(drawing); node && steps < kMaxSelectionSteps;
         node = api.CadSelGetNextPtr(drawing, node), ++steps) {
      if (CadEnt e = api.CadGetEntityByPtr(node)) s << api.CadEntityGetID(e) << " ";
    }
    s << "\n";
  } else {
    s << "n/a (selection API missing)\n";
  }
  out << s.str();
  // The stream buffers its output, so a full disk may show only when the buffer is pushed out.
  // Without this flush the test below could pass on a listing that is not yet written.
  out.flush();
  // A listing the disk did not take whole is no listing.
  if (!out) {
    text = "cannot_write_" + path.string();
    return false;
  }
  text = std::to_string(n) + " entities, listed " + std::to_string(n - skipped);
  return true;
}
