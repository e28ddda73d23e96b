/*
 * Turns the blocks of a CAD drawing into plain segments and circles that can serve as symbols. For
 * a picked file, PrepareSymbolDrawing first yields a native drawing, then ReadSymbolBlocksFromFile
 * opens it, lists its block names and reads the blocks one by one; for a drawing already open, the
 * listing and the reading are called directly. The engine is reached through a table of function
 * pointers, which are tested for null before use because an engine may lack some. The reading
 * functions report failure as false with a reason.
 */
#include "app/features/symbol_blocks.h"


#include <cctype>
#include <cmath>
#include <numbers>

#include "base/private_folder.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "app/cadio/converter_runs.h"

namespace lumetra::features {

namespace {

using alventokits::dressing::AppendArcChords;
using alventokits::dressing::StudioBlock;
using alventokits::dressing::SymbolGeometry;

// Both limits count steps walked, skipped items included, so a chain that leads back to itself
// still ends.
constexpr size_t kMaxBlocks = 100000;
constexpr size_t kMaxNodes = 100000;

// Appends to g and leaves it alone for other entity types or when the getters are missing. The
// caller must have checked CadEntityGetType and must hold the engine in degrees, since arc angles
// go to the chords as they come.
void ReadEntity(const DrafcoreApi& api, CadEnt entity, double bx, double by, SymbolGeometry& g) {
  const int type = api.CadEntityGetType(entity);
  if (type == 2 && api.CadLineGetPoint1 && api.CadLineGetPoint2) {
    double x1, y1, z1, x2, y2, z2;
    api.CadLineGetPoint1(entity, &x1, &y1, &z1);
    api.CadLineGetPoint2(entity, &x2, &y2, &z2);
    g.segments.push_back({x1 - bx, y1 - by, x2 - bx, y2 - by});
  } else if (type == 3 && api.CadPlineGetNumVers && api.CadPlineGetVer) {
    const int n = api.CadPlineGetNumVers(entity);
    double fx = 0, fy = 0, px = 0, py = 0;
    for (int i = 0; i < n; ++i) {
      double x, y, z;
      int flag = 0;
      api.CadPlineGetVer(entity, i, &x, &y, &z, &flag);
      if (i == 0) {
        fx = x;
        fy = y;
      } else if (flag == 0) {
        // A vertex with a non-zero flag gets no side leading to it, but it still becomes the
        // previous point, so the next side starts there.
        g.segments.push_back({px - bx, py - by, x - bx, y - by});
      }
      px = x;
      py = y;
    }
    // With two vertices the closing side would only repeat the first one backwards. For the square
    // (1,2), (3,2), (3,4), (1,4) and base point (1,2), it runs from (0,2) to (0,0).
    if (n >= 3 && api.CadPlineGetClosed && api.CadPlineGetClosed(entity)) {
      g.segments.push_back({px - bx, py - by, fx - bx, fy - by});
    }
  } else if (type == 4 && api.CadArcGetCenter && api.CadArcGetRadius) {
    double cx, cy, cz;
    api.CadArcGetCenter(entity, &cx, &cy, &cz);
    cx -= bx;
    cy -= by;
    const double r = api.CadArcGetRadius(entity);
    // Without the type call the arc counts as type 0 and ends up as a full circle of its radius.
    const int arcType = api.CadArcGetType ? api.CadArcGetType(entity) : 0;
    if (arcType == 2) {
      const double start = api.CadArcGetStartAngle ? api.CadArcGetStartAngle(entity) : 0;
      const double sweep = api.CadArcGetAngle ? api.CadArcGetAngle(entity) : 360;
      // A missing angle call falls back to a start of 0 or a full turn of 360. A sweep of 90
      // degrees gives 6 chords.
      AppendArcChords(g.segments, cx, cy, r, start, sweep);
    } else if (arcType == 3 && api.CadArcGetRadHor && api.CadArcGetRadVer) {
      const double rh = api.CadArcGetRadHor(entity), rv = api.CadArcGetRadVer(entity);
      // 24 chords of 15 degrees. With centre (4,5) after the shift and radii 2 and 1, chord 0
      // starts at (6,5) and chord 6 at (4,6). An end and the next start come from the same
      // expression, so the chords meet exactly.
      for (int k = 0; k < 24; ++k) {
        const double a0 = k * std::numbers::pi / 12, a1 = (k + 1) * std::numbers::pi / 12;
        g.segments.push_back(
            {cx + std::cos(a0) * rh, cy + std::sin(a0) * rv, cx + std::cos(a1) * rh, cy + std::sin(a1) * rv});
      }
    } else if (r > 0) {
      // A circle of radius zero adds nothing, so a block holding just that is reported as empty.
      g.circles.push_back({cx, cy, r});
    }
  }
}

}  // namespace

std::vector<std::string> ListSymbolBlockNames(const DrafcoreApi& api, CadDwg drawing) {
  std::vector<std::string> names;
  if (!drawing || !api.CadGetFirstBlock || !api.CadGetNextBlock) return names;
  const auto deleted = api.CadBlockGetDeleted;
  size_t walked = 0;
  for (CadBlock block = api.CadGetFirstBlock(drawing); block && walked < kMaxBlocks;
       block = api.CadGetNextBlock(drawing, block), ++walked) {
    if (!api.CadBlockGetName) continue;
    if (deleted && deleted(block)) continue;
    const std::string name = cadhost::EngineBlockName(api, block);
    // The empty test must come first, as name[0] is read next. The prefix is matched with its
    // case, so "simb_lower" is still offered.
    if (name.empty() || name[0] == '*' || name.rfind("SIMB_", 0) == 0) continue;
    names.push_back(name);
  }
  return names;
}

bool ReadBlockGeometry(const DrafcoreApi& api, CadDwg drawing, const std::string& name, SymbolGeometry& out,
                       std::string& reason) {
  reason.clear();
  if (!drawing || !api.CadGetBlockByName || !api.CadBlockGetFirstPtr || !api.CadBlockGetNextPtr ||
      !api.CadGetEntityByPtr || !api.CadEntityGetType) {
    reason = "the CAD engine cannot read blocks";
    return false;
  }
  CadBlock block = api.CadGetBlockByName(drawing, name.c_str());
  if (!block) {
    reason = "block " + name + " not found";
    return false;
  }
  double bx = 0, by = 0, bz = 0;
  // Without this call the base stays at the origin and coordinates are kept as drawn.
  if (api.CadBlockGetBase) api.CadBlockGetBase(block, &bx, &by, &bz);
  // Arc angles are read in degrees, the unit of the chords; the engine's own
  // unit is radians.
  const EngineDegreesScope degrees(api);
  // Filled apart from the caller's geometry, so a failed read leaves out unchanged.
  SymbolGeometry g;
  size_t walked = 0;
  for (CadNode node = api.CadBlockGetFirstPtr(block); node && walked < kMaxNodes;
       node = api.CadBlockGetNextPtr(block, node), ++walked) {
    if (CadEnt entity = api.CadGetEntityByPtr(node)) ReadEntity(api, entity, bx, by, g);
  }
  if (g.Empty()) {
    reason = "the block " + name + " has no lines, polylines, arcs or circles";
    return false;
  }
  out = std::move(g);
  return true;
}

bool ReadSymbolBlocksFromFile(const DrafcoreApi& api, const std::filesystem::path& vec, std::vector<StudioBlock>& out,
                              std::string& reason) {
  out.clear();
  reason.clear();
  // CadDelete is required before anything is created, so that the second drawing can be released
  // on the later paths.
  if (!api.CadCreate || !api.CadFileOpen || !api.CadDelete) {
    reason = "the CAD engine cannot open a second drawing";
    return false;
  }
  CadDwg drawing = api.CadCreate(0);
  if (!drawing) {
    reason = "the CAD engine did not create a drawing";
    return false;
  }
  if (!api.CadFileOpen(drawing, nullptr, vec.string().c_str(), 0)) {
    api.CadDelete(drawing);
    reason = "the drawing could not be opened";
    return false;
  }
  for (const std::string& name : ListSymbolBlockNames(api, drawing)) {
    StudioBlock block;
    std::string ignored;
    block.name = name;
    // A block without usable geometry is left out and its reason dropped; it does not fail the
    // whole file.
    if (ReadBlockGeometry(api, drawing, name, block.geometry, ignored)) out.push_back(std::move(block));
  }
  // Names and geometry are copies by now, so they outlive the drawing.
  api.CadDelete(drawing);
  if (out.empty()) {
    reason = "the drawing has no blocks with lines, polylines, arcs or circles";
    return false;
  }
  return true;
}

// Use vec only after a true result: it is set before the last conversion runs, which may still
// fail. A ".vec" file is accepted by its extension alone, and a missing one is noticed when it is
// opened.
bool PrepareSymbolDrawing(const std::filesystem::path& picked, std::filesystem::path& vec, std::string& reason) {
  std::string extension = picked.extension().string();
  // The cast is needed because tolower is undefined for negative values, which a plain char can
  // hold for non-ASCII bytes.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".vec") {
    vec = picked;
    return true;
  }
  if (extension != ".dwg" && extension != ".dxf") {
    reason = "not a DWG, DXF or VEC file";
    return false;
  }
  const lumetra::base::Result<std::filesystem::path> folder = lumetra::base::PrivateTempFolder("lumetra_symbols");
  if (!folder) {
    reason = folder.message();
    return false;
  }
  const std::filesystem::path& work = *folder;
  // A DXF goes to the converter as picked. "Plan.dwg" first becomes "Plan.from-dwg.dxf", then
  // "Plan.symbols.vec".
  std::filesystem::path dxf = picked;
  if (extension == ".dwg") {
    dxf = work / (picked.stem().string() + ".from-dwg.dxf");
    if (!cadio::ConvertDwgToDxf(picked, dxf, &reason, nullptr)) return false;
  }
  vec = work / (picked.stem().string() + ".symbols.vec");
  // The converter keeps the drawing's block definitions, which an import
  // would only place where they are inserted.
  return cadio::ConvertDxfWithCartex(dxf, vec, &reason, nullptr, nullptr, true);
}

}  // namespace lumetra::features
