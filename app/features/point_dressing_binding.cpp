/*
 * Binds the point dressing's engine functions to one drawing by wrapping entries of the engine's
 * function table in closures. Each closure first checks that the entries it needs are present,
 * converts names through EngineName, and turns the engine's handles into ids, with 0 or false
 * standing for failure. The closures share nothing but the table pointer and the drawing handle,
 * so they can be called in any order. The free functions below them read and set the drawing's
 * current point style straight from the table, with the same checks for absent entries.
 */
#include "app/features/point_dressing_binding.h"

#include <cmath>
#include <numbers>

#include "app/cadhost/drafcore_api.h"
#include "base/text.h"

namespace lumetra::features {

namespace {

// The engine of this platform takes its names in UTF-8; a name that is not
// valid UTF-8 cannot be converted and reaches it empty.
std::string EngineName(const std::string& utf8) { return lumetra::base::IsValidUtf8(utf8) ? utf8 : std::string(); }

}  // namespace

// The closures copy the table's address and the drawing handle, not the table itself, so an entry
// is looked up when the function runs. Another drawing needs another binding.
PointDressingEngine BindDrafcorePointDressing(const DrafcoreApi& api, CadDwg drawing) {
  const DrafcoreApi* a = &api;
  PointDressingEngine e;
  e.findBlock = [a, drawing](const std::string& name) -> uint32_t {
    if (!a->CadGetBlockByName || !a->CadBlockGetID) return 0;
    CadBlock block = a->CadGetBlockByName(drawing, EngineName(name).c_str());
    return block ? a->CadBlockGetID(block) : 0;
  };
  e.createBlock = [a, drawing](const std::string& name, const SymbolGeometry& g) -> uint32_t {
    // CadAddLine is required even for a symbol made of circles alone, because the octagon below is
    // drawn with it. Checking before CadAddBlock means that an engine lacking one of these entries
    // leaves no empty block behind.
    if (!a->CadAddBlock || !a->CadBlockAddEntity || !a->CadBlockGetID || !a->CadAddLine) return 0;
    CadBlock block = a->CadAddBlock(drawing, EngineName(name).c_str(), 0, 0, 0);
    if (!block) return 0;
    // An entity the engine could not make is passed over, so the block keeps the others and its id
    // is still returned.
    const auto add = [&](CadEnt entity) {
      if (entity) a->CadBlockAddEntity(block, entity);
    };
    for (const auto& s : g.segments) add(a->CadAddLine(drawing, s.x1, s.y1, 0, s.x2, s.y2, 0));
    for (const auto& c : g.circles) {
      if (a->CadAddCircleA) {
        const double normal[3] = {0, 0, 1};
        add(a->CadAddCircleA(drawing, c.cx, c.cy, 0, c.r, normal));
        continue;
      }
      // Without circles in the engine: a regular octagon from angle 0.
      for (int i = 0; i < 8; ++i) {
        // Corners lie on the circle, 45 degrees apart. With centre (10, 20) and radius 2, the
        // first side runs from (12, 20) to about (11.41, 21.41), and the side for i = 7 ends at
        // the start again.
        const double t0 = i * std::numbers::pi / 4, t1 = (i + 1) * std::numbers::pi / 4;
        add(a->CadAddLine(drawing, c.cx + c.r * std::cos(t0), c.cy + c.r * std::sin(t0), 0,
                          c.cx + c.r * std::cos(t1), c.cy + c.r * std::sin(t1), 0));
      }
    }
    return a->CadBlockGetID(block);
  };
  e.findPointStyle = [a, drawing](const std::string& name) -> uint32_t {
    if (!a->CadGetPntStyleByName || !a->CadPntStyleGetID) return 0;
    CadPntStyle style = a->CadGetPntStyleByName(drawing, EngineName(name).c_str());
    return style ? a->CadPntStyleGetID(style) : 0;
  };
  e.updatePointStyle = [a, drawing](uint32_t styleId, uint32_t blockId, double scale, double height) {
    const auto byId = a->CadGetPntStyleByID;
    const auto putBlock = a->CadPntStylePutBlockID;
    // Every required entry is checked before the first put, so a style is never left with a new
    // block but its old scale or height. The text width is not among them: it is put only where
    // the engine offers it.
    if (!byId || !putBlock || !a->CadPntStylePutBlockScale || !a->CadPntStylePutTextHeight) return false;
    CadPntStyle style = byId(drawing, styleId);
    if (!style) return false;
    putBlock(style, blockId);
    a->CadPntStylePutBlockScale(style, scale);
    a->CadPntStylePutTextHeight(style, height);
    if (a->CadPntStylePutTextWidth) a->CadPntStylePutTextWidth(style, 1.0);
    return true;
  };
  e.createPointStyle = [a, drawing](const std::string& name, uint32_t blockId, double scale,
                                    double height) -> uint32_t {
    if (!a->CadAddPntStyle || !a->CadPntStyleGetID) return 0;
    CadPntStyle style = a->CadAddPntStyle(drawing, EngineName(name).c_str(), blockId, scale, "Arial", height, 1.0);
    return style ? a->CadPntStyleGetID(style) : 0;
  };
  return e;
}

uint32_t CurrentPointStyleId(const DrafcoreApi& api, CadDwg drawing) {
  const auto current = api.CadGetCurPntStyle;
  if (!current || !api.CadPntStyleGetID || !drawing) return 0;
  CadPntStyle style = current(drawing);
  return style ? api.CadPntStyleGetID(style) : 0;
}

bool SetCurrentPointStyle(const DrafcoreApi& api, CadDwg drawing, uint32_t styleId) {
  const auto set = api.CadSetCurPntStyleByID;
  if (!set || !drawing) return false;
  set(drawing, styleId);
  // True tells that the engine was asked, not that the drawing has a style with this id. The
  // variant by name does look at the engine's answer.
  return true;
}

bool SetCurrentPointStyleByName(const DrafcoreApi& api, CadDwg drawing, const std::string& name) {
  const auto set = api.CadSetCurPntStyleByName;
  return set && drawing && set(drawing, EngineName(name).c_str()) != nullptr;
}

}  // namespace lumetra::features
