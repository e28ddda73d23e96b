// Making an opened drawing fit for plotting: a usable current layer, every
// entity drawable, and stray entities far from the survey area erased.
#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view_impl.h"
#include "app/cadhost/main_mono_wcs_view_parts.h"
#include "app/cadhost/tools/drawing_editor.h"

namespace qv3d::cadviews {

namespace {

bool CollectBlockMembersOf(const DrafcoreApi& api, CadDwg drawing, std::unordered_set<void*>& members) {
  members.clear();
  // False means that membership could not be determined, which is not the same as a drawing
  // without block members. The set is empty in both cases, so callers must test the result, as
  // PurgeStrays does.
  if (!drawing || !api.CadGetFirstBlock || !api.CadGetNextBlock || !api.CadBlockGetFirstPtr ||
      !api.CadBlockGetNextPtr || !api.CadGetEntityByPtr) {
    return false;
  }
  // One counter serves both loops and bounds the work as a whole: a block with ten entities costs
  // eleven visits.
  long visits = 0;
  for (CadBlock block = api.CadGetFirstBlock(drawing); block && visits < 1000000;
       block = api.CadGetNextBlock(drawing, block)) {
    ++visits;
    for (CadNode ptr = api.CadBlockGetFirstPtr(block); ptr && visits < kEntityWalkLimit;
         ptr = api.CadBlockGetNextPtr(block, ptr)) {
      ++visits;
      if (CadEnt e = api.CadGetEntityByPtr(ptr)) members.insert(e);
    }
  }
  return true;
}

}  // namespace

double LargestExtentSpanOf(const DrafcoreApi& api, CadDwg drawing) {
  // A span of -1 marks a missing extent entry; PurgeStrays tests for it before comparing.
  if (!api.CadGetExtentRect) return -1;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  api.CadGetExtentRect(drawing, &x0, &y0, &x1, &y1);
  // The larger side of the extent: corners (0, 0) and (300, 120) give 300.
  return std::max(x1 - x0, y1 - y0);
}

void ArcCenterWorld(const DrafcoreApi& api, CadEnt e, double& x, double& y, double& z) {
  x = y = z = 0;
  // The outputs are then 0, 0, 0, which looks like a real centre. DistanceToEntity therefore
  // checks for the entry itself before it measures the result.
  if (!api.CadArcGetCenter) return;
  double cx = 0, cy = 0, cz = 0;
  api.CadArcGetCenter(e, &cx, &cy, &cz);
  // The engine gives the centre in the arc's own coordinate system, which can be tilted or
  // mirrored against the world, so it must be converted before it is compared with world
  // positions.
  lumetra::cadtools::OcsToWorld(lumetra::cadtools::EntityOcs(api, e), cx, cy, cz, x, y, z);
}

bool MainMonoWcsView::IsCloudBoundsLayer(CadLayer layer) const {
  return qv3d::cadviews::IsCloudBoundsLayer(*this, impl_->api, layer);
}

bool MainMonoWcsView::CollectBlockMembers(CadDwg drawing, std::unordered_set<void*>& members) const {
  return CollectBlockMembersOf(impl_->api, drawing, members);
}

double MainMonoWcsView::LargestExtentSpan() const { return LargestExtentSpanOf(impl_->api, impl_->drawing); }

bool MainMonoWcsView::EnsureUsableCurrentLayer(CadDwg drawing) {
  return qv3d::cadviews::EnsureUsableCurrentLayer(impl_->api, drawing);
}

bool EnsureUsableCurrentLayer(const DrafcoreApi& api, CadDwg drawing) {
  if (!drawing || !api.CadGetCurLayer || !api.CadSetCurLayer) return false;
  CadLayer current = api.CadGetCurLayer(drawing);
  // A current layer other than the cloud bounds layer is accepted and left untouched. The search
  // below runs only if there is none or if it is the bounds layer.
  if (current && !IsCloudBoundsLayer(api, current)) return true;
  CadLayer chosen = nullptr;
  CadLayer first = nullptr;
  if (api.CadGetFirstLayer && api.CadGetNextLayer) {
    int walked = 0;
    for (CadLayer layer = api.CadGetFirstLayer(drawing); layer && walked < kLayerWalkLimit;
         layer = api.CadGetNextLayer(drawing, layer), ++walked) {
      if (api.CadLayerGetDeleted && api.CadLayerGetDeleted(layer)) continue;
      if (IsCloudBoundsLayer(api, layer)) continue;
      // Remembers the first layer that qualifies as a fallback, while the walk goes on in search
      // of layer "0", which wins wherever it stands in the list.
      if (!first) first = layer;
      if (lumetra::cadhost::EngineLayerName(api, layer) == "0") {
        chosen = layer;
        break;
      }
    }
  }
  if (!chosen) chosen = first;
  // Used when the walk was not possible or gave no candidate: first a lookup of "0" by name, and
  // only then its creation, so that an existing layer is not added twice.
  if (!chosen && api.CadGetLayerByName) chosen = api.CadGetLayerByName(drawing, "0");
  if (!chosen && api.CadAddLayer) chosen = api.CadAddLayer(drawing, "0", 7, 0, -1);
  if (!chosen) return false;
  // The chosen layer is shown and unlocked before it becomes current, because new entities on a
  // hidden or locked layer could not be seen or edited.
  if (api.CadLayerPutVisible) api.CadLayerPutVisible(chosen, 1);
  if (api.CadLayerPutLock) api.CadLayerPutLock(chosen, 0);
  api.CadSetCurLayer(drawing, chosen);
  PrepareDrawStyle(api, drawing);
  // The layer is read back from the engine, so the result reports what is in force and not merely
  // what was requested.
  current = api.CadGetCurLayer(drawing);
  return current && !IsCloudBoundsLayer(api, current);
}

uint32_t MainMonoWcsView::SanitizeDrawablePrerequisites(CadDwg drawing, uint32_t* layersOffWithEntities) {
  return qv3d::cadviews::SanitizeDrawablePrerequisites(impl_->api, drawing, layersOffWithEntities);
}

uint32_t SanitizeDrawablePrerequisites(const DrafcoreApi& api, CadDwg drawing, uint32_t* layersOffWithEntities) {
  if (layersOffWithEntities) *layersOffWithEntities = 0;
  if (!drawing || !api.CadGetFirstLayer) return 0;
  // Page 0 means that the current page is unknown. The repair below is then skipped, as there is
  // no valid page to assign.
  uint32_t page = 0;
  if (api.CadGetCurPage && api.CadPageGetID) {
    if (CadPage p = api.CadGetCurPage(drawing)) page = api.CadPageGetID(p);
  }
  uint32_t fixes = 0, off = 0;
  int walked = 0;
  for (CadLayer layer = api.CadGetFirstLayer(drawing); layer && walked < kLayerWalkLimit;
       layer = api.CadGetNextLayer ? api.CadGetNextLayer(drawing, layer) : nullptr, ++walked) {
    if (api.CadLayerGetDeleted && api.CadLayerGetDeleted(layer)) continue;
    const bool cloud = IsCloudBoundsLayer(api, layer);
    bool hasEntities = false;
    if (api.CadLayerGetFirstEntity && api.CadLayerGetNextEntity) {
      int n = 0;
      for (CadEnt e = api.CadLayerGetFirstEntity(layer); e && n < kEntityWalkLimit;
           e = api.CadLayerGetNextEntity(layer, e), ++n) {
        if (api.CadEntityGetDeleted && api.CadEntityGetDeleted(e)) continue;
        // Set only for entities that are not deleted, so a hidden layer holding nothing but
        // deleted ones is not counted as off.
        hasEntities = true;
        if (page != 0 && api.CadEntityGetPageID && api.CadEntityPutPageID) {
          const uint32_t id = api.CadEntityGetPageID(e);
          // An entity needs repair if it has no page or names one the drawing does not have.
          // Without CadGetPageByID only the first case can be recognised.
          if (id == 0 || (api.CadGetPageByID && !api.CadGetPageByID(drawing, id))) {
            api.CadEntityPutPageID(e, page);
            ++fixes;
          }
        }
      }
    }
    // Hidden layers with content are counted and reported but not switched on, and they are not
    // part of the return value: three entities moved to the page and two such layers give 3, with
    // 2 in the output.
    if (!cloud && hasEntities && api.CadLayerGetVisible && !api.CadLayerGetVisible(layer)) ++off;
  }
  if (layersOffWithEntities) *layersOffWithEntities = off;
  // The drawing is marked as changed only after an actual repair, so one that needed none does not
  // appear modified.
  if (fixes > 0 && api.CadPutDirty) api.CadPutDirty(drawing, 1);
  return fixes;
}

double MainMonoWcsView::DistanceToEntity(CadEnt e, double x, double y, bool& found) const {
  const DrafcoreApi& api = impl_->api;
  found = false;
  double best = std::numeric_limits<double>::max();
  // Keeps the smallest distance in plan; z is ignored. From (0, 0), a line from (3, 4) to (30, 40)
  // gives min(5, 50) = 5.
  auto measure = [&](double px, double py) {
    best = std::min(best, std::hypot(px - x, py - y));
    found = true;
  };
  if (!e || !api.CadEntityGetType) return 0;
  double px = 0, py = 0, pz = 0;
  switch (api.CadEntityGetType(e)) {
    case 1:
      if (api.CadPointGetCoord) api.CadPointGetCoord(e, &px, &py, &pz), measure(px, py);
      break;
    case 2:
      if (api.CadLineGetPoint1 && api.CadLineGetPoint2) {
        api.CadLineGetPoint1(e, &px, &py, &pz), measure(px, py);
        api.CadLineGetPoint2(e, &px, &py, &pz), measure(px, py);
      }
      break;
    case 3:
      if (api.CadPlineGetNumVers && api.CadPlineGetVer) {
        const int n = api.CadPlineGetNumVers(e);
        // One vertex near the reference point is enough to make the whole polyline near. A
        // polyline without vertices leaves found false.
        for (int i = 0; i < n && i < kEntityWalkLimit; ++i) {
          api.CadPlineGetVer(e, i, &px, &py, &pz, nullptr);
          measure(px, py);
        }
      }
      break;
    case 4:
      // Only the centre is measured; the radius plays no part.
      if (api.CadArcGetCenter) ArcCenterWorld(api, e, px, py, pz), measure(px, py);
      break;
    case 5:
      if (api.CadTextGetX && api.CadTextGetY) measure(api.CadTextGetX(e), api.CadTextGetY(e));
      break;
    case 6:
      if (api.CadInsBlockGetPoint) api.CadInsBlockGetPoint(e, &px, &py, &pz), measure(px, py);
      break;
    // Other types are not measured and leave found false, so PurgeStrays does not treat them as
    // strays.
    default:
      break;
  }
  // The 0 returned for an unmeasured entity is no distance; callers must look at found first.
  return found ? best : 0;
}

uint32_t MainMonoWcsView::PurgeStrays(const OpenOptions& o) {
  Impl& m = *impl_;
  const DrafcoreApi& api = m.api;
  if (!api.CadGetFirstEntity || !api.CadGetNextEntity || !api.CadEntityGetType || !api.CadSelClear ||
      !api.CadSelectEntity || !api.CadExecute || !m.cadWindow) {
    return 0;
  }
  double cx = m.originX, cy = m.originY, span = 0;
  if (o.cloudValid && o.cloudXmax > o.cloudXmin && o.cloudYmax > o.cloudYmin) {
    // The cloud bounds are relative to the origin, so their middle is added to it: origin 500000
    // with bounds from 0 to 200 gives 500100. Without valid bounds the origin itself is the centre
    // and the span stays 0.
    cx += (o.cloudXmin + o.cloudXmax) / 2;
    cy += (o.cloudYmin + o.cloudYmax) / 2;
    span = std::max(o.cloudXmax - o.cloudXmin, o.cloudYmax - o.cloudYmin);
  }
  std::unordered_set<void*> members;
  if (!CollectBlockMembersOf(api, m.drawing, members)) {
    Log("ERROR step=purge_skipped reason=block_walk_unavailable (Drafcore lacks the block entity enumeration: nothing erased, a block member could be mistaken for a stray)");
    return 0;
  }
  // The radius is fifty times the cloud's larger side, but at least 5000: a span of 200 gives
  // 10000, while a span of 60 would give 3000 and is raised to 5000.
  const double keep = std::max(50 * span, 5000.0);
  // Strays are collected first and erased later, so the walk does not run over a list that is
  // changing and the number can be checked before anything is lost.
  std::vector<CadEnt> strays;
  int walked = 0;
  for (CadEnt e = api.CadGetFirstEntity(m.drawing); e && walked < kEntityWalkLimit;
       e = api.CadGetNextEntity(m.drawing, e), ++walked) {
    if (api.CadEntityGetDeleted && api.CadEntityGetDeleted(e)) continue;
    // Block members have coordinates relative to their block, so their distance from the survey
    // area says nothing about where they appear.
    if (members.count(e)) continue;
    bool found = false;
    const double d = DistanceToEntity(e, cx, cy, found);
    if (found && d > keep) strays.push_back(e);
  }
  if (strays.empty()) {
    Log(Format("purge: no stray entities (keepRadius=%f)", keep));
    return 0;
  }
  uint32_t live = 0;
  walked = 0;
  for (CadEnt e = api.CadGetFirstEntity(m.drawing); e && walked < kEntityWalkLimit;
       e = api.CadGetNextEntity(m.drawing, e), ++walked) {
    if (!api.CadEntityGetDeleted || !api.CadEntityGetDeleted(e)) ++live;
  }
  // At most one percent of the live entities may go, but five are allowed in any case: 2000
  // entities allow 20, and 300 allow 5 instead of 3.
  const uint32_t maxAllowed = std::max<uint32_t>(5, live / 100);
  const uint32_t count = static_cast<uint32_t>(strays.size());
  // If the drawing uses another coordinate frame than the cloud, nearly everything lies outside
  // the radius. Too many strays are taken as that sign and nothing is erased.
  if (count > maxAllowed) {
    Log(Format("[main-mono-wcs] ERROR step=purge_aborted reason=crs_mismatch_would_erase strays=%u alive=%u "
               "maxAllowed=%u keepRadius=%f (CAD likely not in cloud/UTM frame — not erasing)",
               count, live, maxAllowed, keep));
    return 0;
  }
  const double before = LargestExtentSpanOf(api, m.drawing);
  // The command below acts on the selection, so whatever was selected before must be dropped first
  // or it would be erased too.
  api.CadSelClear(m.drawing);
  for (CadEnt e : strays) api.CadSelectEntity(m.drawing, e, 1);
  const uint32_t selected = api.CadSelCount ? static_cast<uint32_t>(api.CadSelCount(m.drawing)) : count;
  api.CadExecute(m.drawing, m.cadWindow, 311);
  api.CadSelClear(m.drawing);
  // Regenerates before the extent is measured again, so that the second span reflects the drawing
  // without the strays.
  if (api.CadRegen) api.CadRegen(m.drawing);
  const double after = LargestExtentSpanOf(api, m.drawing);
  // Counts as shrunk only below half the former span: 1000 to 400 does, 1000 to 600 does not. An
  // unknown span of -1 fails the test. The outcome affects only the log text.
  const bool shrunk = after >= 0 && before > 0 && after < 0.5 * before;
  Log(Format("purge: erase stray entities found=%u selected=%u keepRadius=%f extentSpan %f -> %f%s", count, selected,
             keep, before, after, shrunk ? " (OK shrunk)" : " (WARNING erase had no effect)"));
  return count;
}

}  // namespace qv3d::cadviews
