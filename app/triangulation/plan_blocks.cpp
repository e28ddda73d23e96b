/*
 * Finds the blocks of a project with their extents, tells which one lies under a point, and works
 * out the views to show. ReadBlockExtents builds the list, BlockExtentsCache keeps it for a
 * limited time, and the lookup functions work on whatever list they are given. NearBlockFramer
 * collects state over many calls: Add takes each drawing entity in turn, and Finish then decides
 * whether the far ones stay out of the frame.
 */
#include "app/triangulation/plan_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/foundation/paths.h"
#include "pg/import/dataset_summary.h"
#include "project/layout.h"

namespace lumetra::triangulation {

namespace Layout = project::ProjectLayout;

std::string ShownBlockId(const std::string& id) { return Layout::BlockIdFromFolderName(id); }

// Blocks without an active orientation, a readable summary or an extent are left out, so the list
// can be shorter than the project's list of blocks.
std::vector<BlockExtent> ReadBlockExtents(const std::filesystem::path& project) {
  std::vector<BlockExtent> records;
  if (project.empty()) return records;
  for (const std::string& id : Layout::ListBlocks(project)) {
    const std::filesystem::path orientation = Layout::ActiveOrientationFolder(project, id);
    if (orientation.empty()) continue;
    const auto summary = photoimport::ReadDatasetSummary(Layout::DatasetJsonPath(orientation));
    if (!summary || !summary->hasExtent) continue;
    // Negated so that a NaN bound fails too; an extent of zero width or height passes.
    if (!(summary->maxX >= summary->minX && summary->maxY >= summary->minY)) continue;
    records.push_back({id, BlockBox{summary->minX, summary->minY, summary->maxX, summary->maxY}});
  }
  return records;
}

// The reference points at the cache's own list, which a later call may clear and refill.
const std::vector<BlockExtent>& BlockExtentsCache::Get(const std::filesystem::path& project, std::int64_t nowNs) {
  // An empty list is kept like any other, so a project without extents is not read from disk again
  // until the age limit has passed.
  if (!project.empty() && project == folder_ && builtNs_ != kNever && nowNs - builtNs_ <= kMaxAgeNs) return records_;
  records_.clear();
  builtNs_ = nowNs;
  folder_ = project;
  if (!project.empty()) records_ = ReadBlockExtents(project);
  return records_;
}

// The pointer leads into `records` and lasts only as long as that vector stays unchanged.
const BlockExtent* FindBlock(const std::vector<BlockExtent>& records, const std::string& id) {
  for (const BlockExtent& r : records)
    if (r.id == id) return &r;
  return nullptr;
}

std::optional<BlockBox> UnionOfBlocks(const std::vector<BlockExtent>& records) {
  if (records.empty()) return std::nullopt;
  BlockBox u = records.front().box;
  for (const BlockExtent& r : records) {
    u.xmin = std::min(u.xmin, r.box.xmin);
    u.ymin = std::min(u.ymin, r.box.ymin);
    u.xmax = std::max(u.xmax, r.box.xmax);
    u.ymax = std::max(u.ymax, r.box.ymax);
  }
  return u;
}

namespace {
// Edges count as inside; mx and my widen the box on each side.
bool Holds(const BlockBox& b, double x, double y, double mx = 0, double my = 0) {
  return x >= b.xmin - mx && x <= b.xmax + mx && y >= b.ymin - my && y <= b.ymax + my;
}
}  // namespace

std::optional<std::string> BlockUnderViewCentre(const std::vector<BlockExtent>& records,
                                                const std::string& currentId, double x, double y) {
  if (records.size() < 2) return std::nullopt;
  if (const BlockExtent* current = FindBlock(records, currentId)) {
    const BlockBox& b = current->box;
    // The current block holds on for a tenth of its size beyond each edge, so the choice does not
    // flip back and forth at a shared border. A block from 0 to 1000 stays current from -100 to
    // 1100, even where a neighbour begins.
    if (Holds(b, x, y, 0.1 * (b.xmax - b.xmin), 0.1 * (b.ymax - b.ymin))) return std::nullopt;
  }
  // Where blocks overlap, the first in list order wins. This is also reached when currentId has no
  // extent in the list.
  for (const BlockExtent& r : records) {
    if (r.id == currentId) continue;
    if (Holds(r.box, x, y)) return r.id;
  }
  return std::nullopt;
}

std::string NewBlockFolderName(std::size_t existing) { return "blocco_" + std::to_string(existing + 1); }

std::string CurrentBlockKey(const std::filesystem::path& project, const std::string& currentId) {
  if (project.empty()) return {};
  return PathText(project) + "|" + currentId;
}

bool IsOtherBlockOfSameProject(const std::string& previousKey, const std::string& newKey,
                               const std::filesystem::path& project) {
  if (previousKey.empty() || newKey.empty() || previousKey == newKey || project.empty()) return false;
  // The separator belongs to the prefix: without it, project "/p/a" would also match a key of
  // "/p/ab".
  const std::string prefix = PathText(project) + "|";
  return previousKey.rfind(prefix, 0) == 0 && newKey.rfind(prefix, 0) == 0;
}

bool DrawingShouldMove(const std::string& drawingRef, const std::string& lastFailedTarget) {
  std::string ref = drawingRef;
  // References may be written with either slash; both compare alike after this.
  std::replace(ref.begin(), ref.end(), '\\', '/');
  const std::string target = Layout::ProjectDrawingRef();
  if (ref == target || ref.rfind("dataset/", 0) != 0) return false;
  // A target that has just failed is not tried again.
  return target != lastFailedTarget;
}

void PlanViewHistory::Push(const BlockBox& view) {
  views_.push_back(view);
  // Beyond kMax the oldest view is dropped, so Pop still returns the latest ones in reverse order.
  if (views_.size() > kMax) views_.erase(views_.begin());
}

std::optional<BlockBox> PlanViewHistory::Pop() {
  if (views_.empty()) return std::nullopt;
  const BlockBox last = views_.back();
  views_.pop_back();
  return last;
}

// Scales about the centre: x from 0 to 100 with factor 2 becomes -50 to 150.
BlockBox ScaleView(const BlockBox& v, double factor) {
  const double cx = 0.5 * (v.xmin + v.xmax), cy = 0.5 * (v.ymin + v.ymax);
  const double hw = 0.5 * (v.xmax - v.xmin) * factor, hh = 0.5 * (v.ymax - v.ymin) * factor;
  return {cx - hw, cy - hh, cx + hw, cy + hh};
}

std::optional<BlockBox> ZoomWindowBox(const BlockBox& view, int imageWidth, int imageHeight, double x0, double y0,
                                      double x1, double y1) {
  if (imageWidth <= 0 || imageHeight <= 0) return std::nullopt;
  if (!(view.xmax > view.xmin && view.ymax > view.ymin)) return std::nullopt;
  // A drag under 4 pixels in either direction is not taken as a window.
  if (std::fabs(x1 - x0) < 4 || std::fabs(y1 - y0) < 4) return std::nullopt;
  auto wx = [&](double px) { return view.xmin + px / imageWidth * (view.xmax - view.xmin); };
  // Image rows grow downwards and y grows upwards: with y from 0 to 100 over 200 rows, row 50 is y
  // 75.
  auto wy = [&](double py) { return view.ymax - py / imageHeight * (view.ymax - view.ymin); };
  // The drag may start at any corner; the minimum and maximum put the sides in order.
  const double ax = wx(x0), bx = wx(x1), ay = wy(y0), by = wy(y1);
  return BlockBox{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

const char* PlanEntityKindName(int kind) {
  switch (kind) {
    case 1: return "point";
    case 2: return "line";
    case 3: return "polyline";
    case 4: return "arc";
    case 5: return "text";
    case 6: return "block";
    case 10: return "image";
    default: return "other";
  }
}

namespace {
// An inverted box is the neutral start for Grow: the first box added replaces every side.
constexpr double kEmptyMin = 1e300, kEmptyMax = -1e300;
void Grow(BlockBox& a, const BlockBox& b) {
  a.xmin = std::min(a.xmin, b.xmin);
  a.ymin = std::min(a.ymin, b.ymin);
  a.xmax = std::max(a.xmax, b.xmax);
  a.ymax = std::max(a.ymax, b.ymax);
}
}  // namespace

NearBlockFramer::NearBlockFramer(const BlockBox& blocks)
    : blocks_(blocks),
      near_(blocks),
      far_{kEmptyMin, kEmptyMin, kEmptyMax, kEmptyMax},
      farReference_{kEmptyMin, kEmptyMin, kEmptyMax, kEmptyMax} {
  // Ten times the longer side, but at least 5000: a 200 x 300 extent gets 5000, a 2000 x 800 one
  // gets 20000.
  margin_ = std::max(10.0 * std::max(blocks.xmax - blocks.xmin, blocks.ymax - blocks.ymin), 5000.0);
}

bool NearBlockFramer::Add(int kind, const BlockBox& box, const std::function<std::string()>& layer,
                          const std::string& blockDefinition, bool reference) {
  const double d = margin_;
  // Overlap with the widened blocks is enough, so a long entity that only reaches into the margin
  // is near and extends the near frame by its whole box.
  const bool isNear = box.xmax >= blocks_.xmin - d && box.xmin <= blocks_.xmax + d && box.ymax >= blocks_.ymin - d &&
                      box.ymin <= blocks_.ymax + d;
  if (isNear) {
    Grow(near_, box);
    ++nearCount_;
    return true;
  }
  // Far references are counted apart, so they have no say in the near and far comparison and add
  // no layer name.
  if (reference) {
    Grow(farReference_, box);
    ++farReferenceCount_;
    return false;
  }
  Grow(far_, box);
  ++farCount_;
  // The layer is asked for only here, so near entities and references do not cost a lookup.
  const std::string name = layer ? layer() : std::string("?");
  ++farLayers_[name];
  // Only the first 20 get a log line; the counts and layers go on.
  if (farLines_.size() < 20) {
    char line[1024];
    std::snprintf(line, sizeof line, "[plan] far from the block: %s on layer %s, %.3f %.3f .. %.3f %.3f%s%s",
                  PlanEntityKindName(kind), name.c_str(), box.xmin, box.ymin, box.xmax, box.ymax,
                  blockDefinition.empty() ? "" : ", in the definition of block ", blockDefinition.c_str());
    farLines_.emplace_back(line);
  }
  return false;
}

NearBlockFramer::Result NearBlockFramer::Finish() const {
  Result r;
  r.nearCount = nearCount_;
  r.farCount = farCount_;
  r.farReferenceCount = farReferenceCount_;
  const double bcx = 0.5 * (blocks_.xmin + blocks_.xmax), bcy = 0.5 * (blocks_.ymin + blocks_.ymax);
  if (farReferenceCount_ > 0) {
    r.referenceKilometres = std::hypot(0.5 * (farReference_.xmin + farReference_.xmax) - bcx,
                                       0.5 * (farReference_.ymin + farReference_.ymax) - bcy) /
                            1000.0;
  }
  // Returns before the centre of far_ is taken: still inverted, it would give a false position at
  // 0, 0.
  if (farCount_ == 0) {
    // Only references lie far: the blocks and what is near them.
    if (farReferenceCount_ > 0) r.frame = near_;
    return r;
  }
  r.farX = 0.5 * (far_.xmin + far_.xmax);
  r.farY = 0.5 * (far_.ymin + far_.ymax);
  r.kilometres = std::hypot(r.farX - bcx, r.farY - bcy) / 1000.0;
  for (const auto& [name, count] : farLayers_) {
    if (!r.layers.empty()) r.layers += ", ";
    r.layers += name;
  }
  // Stray entities at the origin of a project in real coordinates go whatever the counts.
  const bool strayAtOrigin = far_.xmin > -1000 && far_.xmax < 1000 && far_.ymin > -1000 && far_.ymax < 1000 &&
                             std::hypot(bcx, bcy) > 100000;
  // A tie favours the near side: 3 near and 3 far leave the far ones out, 3 near and 4 far keep
  // them.
  if (!strayAtOrigin && (nearCount_ == 0 || nearCount_ < farCount_)) {
    // The operator's own far objects count; far references never do.
    if (farReferenceCount_ > 0) {
      // The frame is spelled out only when far references exist, to take in the far entities
      // without those references.
      BlockBox all = near_;
      Grow(all, far_);
      r.frame = all;
    }
    return r;
  }
  // near_ started as the blocks' own box, so this frame contains them even if nothing near was
  // added.
  r.frame = near_;
  r.farLeftOut = true;
  return r;
}

}  // namespace lumetra::triangulation
