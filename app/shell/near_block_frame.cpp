/*
 * Sorts the drawing's entities into those near the blocks and those far from them, and turns the
 * outcome into a frame, a message and a warning. Find does the work: it takes drawing and blocks
 * from the host's callbacks, measures entities with EntityPlanExtent, feeds them to a
 * NearBlockFramer and stores the outcome in check_. Frame and FarReferenceStep both go through
 * Find, so they share one stored result and calling them every frame costs little while nothing
 * changes. FarReferenceStep also remembers the names it last handled, to notice when they change.
 */
#include "app/shell/near_block_frame.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/drawing_tree.h"
#include "app/cadhost/tools/drawing_levels.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace lumetra {

// False leaves the box untouched: the kind is not handled, an engine function is absent, or no
// usable point came back. Points, texts, block inserts and images count by a single point, so
// their boxes have no width or height.
bool EntityPlanExtent(const DrafcoreApi& api, CadEnt entity, PlanRect* box) {
  if (!api.CadEntityGetType) return false;
  // The box starts inverted: the first point added sets both corners, and a box that got no point
  // still has its maximum below its minimum at the end.
  double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300;
  auto add = [&](double x, double y) {
    xmin = std::min(xmin, x), ymin = std::min(ymin, y), xmax = std::max(xmax, x), ymax = std::max(ymax, y);
  };
  double x = 0, y = 0, z = 0;
  switch (api.CadEntityGetType(entity)) {
    case 1:
      if (api.CadPointGetCoord) api.CadPointGetCoord(entity, &x, &y, &z), add(x, y);
      break;
    case 2:
      if (api.CadLineGetPoint1 && api.CadLineGetPoint2) {
        api.CadLineGetPoint1(entity, &x, &y, &z), add(x, y);
        api.CadLineGetPoint2(entity, &x, &y, &z), add(x, y);
      }
      break;
    case 3:
      if (api.CadPlineGetNumVers && api.CadPlineGetVer) {
        const int n = api.CadPlineGetNumVers(entity);
        for (int i = 0; i < n; ++i) {
          int flags = 0;
          api.CadPlineGetVer(entity, i, &x, &y, &z, &flags);
          add(x, y);
        }
      }
      break;
    case 4:
      if (api.CadArcGetCenter && api.CadArcGetRadius) {
        // The full circle's box, whatever the sweep, about the world centre.
        qv3d::cadviews::ArcCenterWorld(api, entity, x, y, z);
        // The absolute value keeps the corners in order for a negative radius. A centre at 10, 5
        // with radius 2 gives the box 8, 3 to 12, 7.
        const double r = std::fabs(api.CadArcGetRadius(entity));
        add(x - r, y - r), add(x + r, y + r);
      }
      break;
    case 5:
      if (api.CadTextGetX && api.CadTextGetY) add(api.CadTextGetX(entity), api.CadTextGetY(entity));
      break;
    case 6:
      if (api.CadInsBlockGetPoint) api.CadInsBlockGetPoint(entity, &x, &y, &z), add(x, y);
      break;
    case 10:
      if (api.CadImageGetPoint) api.CadImageGetPoint(entity, &x, &y, &z), add(x, y);
      break;
    default:
      break;
  }
  // Equal corners pass, so a single point is an extent.
  if (!(xmax >= xmin && ymax >= ymin)) return false;
  *box = {xmin, ymin, xmax, ymax};
  return true;
}

// The callbacks are called without a test for being set, and an empty std::function throws, so the
// host must fill in every one.
NearBlockFrame::NearBlockFrame(Host host) : host_(std::move(host)) {}

// The message is overwritten even when there is nothing to tell, which clears a caller's older
// text. An empty result means there is no special frame to use.
std::optional<PlanRect> NearBlockFrame::Frame(std::string* message) {
  const Check& check = Find();
  if (message) *message = check.message;
  return check.frame;
}

// The reference returned is to check_, which a later call may overwrite. Without a ready view the
// stored result is dropped, so the next ready drawing is examined afresh.
const NearBlockFrame::Check& NearBlockFrame::Find() {
  qv3d::cadviews::MainMonoWcsView* view = host_.readyView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  if (!view || !api || !api->CadGetFirstEntity || !api->CadGetNextEntity ||
      !api->CadEntityGetType) {
    check_ = {};
    return check_;
  }
  const auto blocks = host_.blocksExtent();
  CadDwg drawing = view->Drawing();
  // Slots 0 to 3 hold the drawing's extent and 4 to 7 that of the blocks. Whatever is unavailable
  // stays zero.
  std::array<double, 8> key{};
  if (api->CadGetExtentXmin && api->CadGetExtentYmin && api->CadGetExtentXmax && api->CadGetExtentYmax)
    key = {api->CadGetExtentXmin(drawing), api->CadGetExtentYmin(drawing), api->CadGetExtentXmax(drawing),
           api->CadGetExtentYmax(drawing)};
  if (blocks) {
    key[4] = blocks->xmin, key[5] = blocks->ymin, key[6] = blocks->xmax, key[7] = blocks->ymax;
  }
  const int entities = host_.drawingEntities();
  // The entity count catches edits that leave the extent as it was, such as a new entity well
  // inside it.
  if (check_.drawing == drawing && check_.entities == entities && check_.key == key) return check_;
  check_ = {};
  check_.drawing = drawing;
  check_.entities = entities;
  check_.key = key;
  // The key is already stored, so a project without blocks returns early from the comparison above
  // on later calls.
  if (!blocks) return check_;
  // A drawing whose whole extent lies near the blocks has nothing far: no walk.
  {
    const triangulation::NearBlockFramer bounds(ToBlockBox(*blocks));
    const double d = bounds.Margin();
    // The extent must have a real width and height, or the walk decides instead. With blocks from
    // 1000 to 2000 and a margin of 500, a drawing from 600 to 2400 passes in that direction, as it
    // stays within 500 to 2500.
    if (key[0] < key[2] && key[1] < key[3] && key[0] >= blocks->xmin - d && key[2] <= blocks->xmax + d &&
        key[1] >= blocks->ymin - d && key[3] <= blocks->ymax + d) {
      check_.nearDrawing = PlanRect{key[0], key[1], key[2], key[3]};
      return check_;
    }
  }

  // Which block definition holds each member entity.
  std::map<void*, std::string> membership;
  // These engine functions are optional: without them the map stays empty and entities are judged
  // without a definition name.
  if (api->CadGetFirstBlock && api->CadGetNextBlock && api->CadBlockGetFirstPtr && api->CadBlockGetNextPtr &&
      api->CadGetEntityByPtr) {
    for (CadBlock b = api->CadGetFirstBlock(drawing); b; b = api->CadGetNextBlock(drawing, b)) {
      const std::string name = api->CadBlockGetName ? cadhost::EngineBlockName(*api, b) : std::string("?");
      int members = 0;
      // The cap on members ends the loop even if the engine's chain never does.
      for (CadNode p = api->CadBlockGetFirstPtr(b); p && members < 100'000; p = api->CadBlockGetNextPtr(b, p), ++members)
        if (CadEnt e = api->CadGetEntityByPtr(p)) membership[e] = name;
    }
    LogInfo("[plan] near the block: %zu entities in block definitions", membership.size());
  }

  // The reference drawings beside the operator's: their layers carry the level's prefix.
  std::vector<std::pair<std::string, std::string>> references;  // layer prefix, level name
  const alventokits::drawingstack::DrawingTree tree =
      alventokits::drawingstack::LoadDrawingTree(host_.projectFolder(), [](const std::string&) {});
  for (const auto& level : tree.levels)
    if (level.state == alventokits::drawingstack::LevelState::Reference)
      references.emplace_back(alventokits::drawingstack::LevelLayerPrefix(level.id), level.name);
  auto layerName = [&](CadEnt e) {
    const std::string name = cadhost::EngineEntityLayerName(*api, drawing, e);
    return name.empty() ? std::string("?") : name;
  };
  // Per layer: the reference it belongs to, -1 for the operator's own layers.
  std::map<int, int> referenceOfLayer;
  // The prefix test runs once per layer, and its answer is kept even when it is -1, since many
  // entities share few layers. If several prefixes match a name, the last one wins.
  auto referenceOf = [&](CadEnt e) {
    if (references.empty() || !api->CadEntityGetLayerID) return -1;
    const int layer = static_cast<int>(api->CadEntityGetLayerID(e));
    const auto known = referenceOfLayer.find(layer);
    if (known != referenceOfLayer.end()) return known->second;
    const std::string name = layerName(e);
    int found = -1;
    for (size_t i = 0; i < references.size(); ++i)
      if (name.rfind(references[i].first, 0) == 0) found = static_cast<int>(i);
    referenceOfLayer[layer] = found;
    return found;
  };

  triangulation::NearBlockFramer framer(ToBlockBox(*blocks));
  // A named empty string lets the conditional below refer to an existing string instead of copying
  // a name for each entity.
  const std::string noDefinition;
  std::vector<bool> farReference(references.size(), false);
  int visited = 0;
  // Skipped entities count towards the cap too, as the loop header advances the counter even after
  // a continue.
  for (CadEnt e = api->CadGetFirstEntity(drawing); e && visited < 5'000'000;
       e = api->CadGetNextEntity(drawing, e), ++visited) {
    if (api->CadEntityGetDeleted && api->CadEntityGetDeleted(e)) continue;
    PlanRect box;
    if (!EntityPlanExtent(*api, e, &box)) continue;
    const auto in = membership.find(e);
    const int reference = referenceOf(e);
    // The layer name goes in as a callable, so the engine is asked for it only if the framer wants
    // it.
    const bool isNear = framer.Add(
        api->CadEntityGetType(e), ToBlockBox(box), [&] { return layerName(e); },
        in == membership.end() ? noDefinition : in->second, reference >= 0);
    if (isNear) {
      // The first near entity creates the box and later ones widen it. Near entities of reference
      // drawings are included.
      PlanRect& n = check_.nearDrawing ? *check_.nearDrawing : check_.nearDrawing.emplace(box);
      n = {std::min(n.xmin, box.xmin), std::min(n.ymin, box.ymin), std::max(n.xmax, box.xmax),
           std::max(n.ymax, box.ymax)};
    } else if (reference >= 0) {
      farReference[static_cast<size_t>(reference)] = true;
    }
  }
  for (const std::string& line : framer.FarLines()) LogInfo("%s", line.c_str());
  const auto result = framer.Finish();
  for (size_t i = 0; i < references.size(); ++i) {
    if (!farReference[i]) continue;
    if (!check_.farReferences.empty()) check_.farReferences += ", ";
    check_.farReferences += references[i].second;
  }
  check_.referenceKilometres = result.referenceKilometres;
  // With nothing far, frame and message stay empty, while nearDrawing keeps what the walk found.
  if (result.farCount == 0 && result.farReferenceCount == 0) return check_;
  if (result.farReferenceCount > 0) {
    LogInfo("[plan] %d entities of the reference drawings %s lie %.0f km from the block: left out of the frame",
            result.farReferenceCount, check_.farReferences.c_str(), result.referenceKilometres);
  }
  if (result.frame) check_.frame = ToPlanRect(*result.frame);
  // The frame may be set even here. Far entities of the operator's own layers are only logged in
  // this branch; far reference drawings alone give a message.
  if (!result.farLeftOut) {
    if (result.farCount > 0) {
      LogInfo("[plan] %d entities far from the block and %d near it: the whole drawing framed", result.farCount,
              result.nearCount);
    }
    if (result.farReferenceCount > 0)
      check_.message = TranslateFormat("lmtr.plan.far_reference", check_.farReferences.c_str(),
                                          result.referenceKilometres);
    return check_;
  }
  LogInfo("[plan] %d of %d entities far from the block (%.0f km, around %.3f %.3f, layers %s): framed without them",
          result.farCount, result.farCount + result.nearCount, result.kilometres, result.farX, result.farY,
          result.layers.c_str());
  check_.message = TranslateFormat("lmtr.plan.far_entities", result.farCount, result.kilometres,
                                      std::round(result.farX), std::round(result.farY), result.layers.c_str());
  return check_;
}

void NearBlockFrame::FarReferenceStep() {
  const Check& check = Find();
  // The joined names are compared as a whole, so an unchanged list is reported once and a list
  // that gains or loses a name is reported again.
  if (check.farReferences == warnedFarReferences_) return;
  if (!check.farReferences.empty()) {
    const std::string text =
        TranslateFormat("lmtr.plan.far_reference", check.farReferences.c_str(), check.referenceKilometres);
    host_.tell(text);
    LogInfo("[plan] told the operator: %s", text.c_str());
  } else if (!warnedFarReferences_.empty() && host_.readyView()) {
    // The far reference is gone: a plan left on its distant extent comes back
    // to the blocks.
    PlanRect shown;
    const auto blocks = host_.blocksExtent();
    if (blocks && host_.planView(&shown)) {
      // The floor of 1 keeps the size limit below above zero for blocks without width or height.
      const double size = std::max({blocks->xmax - blocks->xmin, blocks->ymax - blocks->ymin, 1.0});
      const bool overlaps = shown.xmax >= blocks->xmin && shown.xmin <= blocks->xmax && shown.ymax >= blocks->ymin &&
                            shown.ymin <= blocks->ymax;
      // Overlap alone is not enough, since a hugely zoomed-out plan still covers the blocks. For
      // blocks 500 by 300 the limit is 10000, so a plan 12000 wide is brought back.
      if (!overlaps || std::max(shown.Width(), shown.Height()) > 20 * size) {
        PlanRect box = *blocks;
        if (check.nearDrawing)
          box = {std::min(box.xmin, check.nearDrawing->xmin), std::min(box.ymin, check.nearDrawing->ymin),
                 std::max(box.xmax, check.nearDrawing->xmax), std::max(box.ymax, check.nearDrawing->ymax)};
        host_.zoomPlanToBox(box, "the far reference drawing is gone: the plan on the blocks again");
      }
    }
  }
  // Stored on both paths. When the drawing is no longer ready the list is empty and this clears
  // the memory without moving the plan, so the same reference is reported again after reopening.
  warnedFarReferences_ = check.farReferences;
}

}  // namespace lumetra
