#pragma once
// The blocks of a project on the plan: their plan boxes (read from each
// block's dataset description and cached), which block the plan is over, the
// folder name of a new block, the key that tells a change of block within one
// project, the drawing that still lives inside an orientation, the plan's
// previous views, and the decision to frame only the blocks and the drawing
// near them when a few entities lie far away.
//
// Everything here is plain state and arithmetic for the user-interface
// thread; the window code (AppShell) draws and acts on it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "project/session.h"

namespace lumetra::triangulation {

using BlockBox = project::PlanRect;

// One block with a plan box.
struct BlockExtent {
  std::string id;
  BlockBox box;
};

// The id as the operator sees it ("" -> "1", "blocco_2" -> "2").
std::string ShownBlockId(const std::string& id);

// The boxes of the project's blocks, in ProjectLayout::ListBlocks order: a
// block without an active orientation, or whose dataset.json cannot be read
// or has no extent, is left out.
std::vector<BlockExtent> ReadBlockExtents(const std::filesystem::path& project);

// The boxes cached for at most two seconds and for one project folder.
class BlockExtentsCache {
 public:
  // nowNs: steady clock. An empty project gives an empty list.
  const std::vector<BlockExtent>& Get(const std::filesystem::path& project, std::int64_t nowNs);
  // The next Get reads the files again.
  void Invalidate() { builtNs_ = kNever; }

 private:
  static constexpr std::int64_t kNever = INT64_MIN / 2;
  static constexpr std::int64_t kMaxAgeNs = 1'999'999'999;
  std::vector<BlockExtent> records_;
  std::filesystem::path folder_;
  std::int64_t builtNs_ = kNever;
};

const BlockExtent* FindBlock(const std::vector<BlockExtent>& records, const std::string& id);
// The union of all boxes; nothing without a record.
std::optional<BlockBox> UnionOfBlocks(const std::vector<BlockExtent>& records);

// The block that becomes current with the plan's view centre at (x, y):
// nothing (the current block stays) with fewer than two records, while the
// centre lies within the current box grown by 10 % of its size on each side,
// or when no other box holds it; else the first other block, in list order,
// whose box holds the centre (bounds included).
std::optional<std::string> BlockUnderViewCentre(const std::vector<BlockExtent>& records,
                                                const std::string& currentId, double x, double y);

// "blocco_<existing + 1>": the folder of a block added to `existing` blocks.
std::string NewBlockFolderName(std::size_t existing);

// "<project as UTF-8>|<current block>", or "" without a project.
std::string CurrentBlockKey(const std::filesystem::path& project, const std::string& currentId);
// The key changed to another block of the same project (not an open or close).
bool IsOtherBlockOfSameProject(const std::string& previousKey, const std::string& newKey,
                               const std::filesystem::path& project);

// The project's drawing still lives inside a block's orientation ("dataset/...")
// and should move to "cad/drawing.vec", unless that move failed last time.
bool DrawingShouldMove(const std::string& drawingRef, const std::string& lastFailedTarget);

// The plan's previous views, oldest first, at most 50.
class PlanViewHistory {
 public:
  static constexpr std::size_t kMax = 50;
  void Push(const BlockBox& view);
  std::optional<BlockBox> Pop();
  std::size_t Size() const { return views_.size(); }
  void Clear() { views_.clear(); }

 private:
  std::vector<BlockBox> views_;
};

// Half-width and half-height scaled by `factor` about the centre.
BlockBox ScaleView(const BlockBox& view, double factor);

// The box a zoom window spans: two points in plan image pixels (origin top
// left) turned into world coordinates through the view shown; nothing when
// the drag spans fewer than 4 pixels on either axis or the image is empty.
std::optional<BlockBox> ZoomWindowBox(const BlockBox& view, int imageWidth, int imageHeight, double x0, double y0,
                                      double x1, double y1);

// Entity kinds of the drawing engine that have a plan box.
const char* PlanEntityKindName(int kind);

// Whether the zoom to the drawing's extents frames only the blocks and the
// drawing near them. Entities are added one by one in the engine's order.
class NearBlockFramer {
 public:
  explicit NearBlockFramer(const BlockBox& blocks);
  // layer gives the entity's layer name (called only for far entities);
  // blockDefinition is the name of the definition holding it, or empty. An
  // entity of a reference drawing (a read-only level beside the operator's
  // drawing) that lies far never decides the frame: it is left out whatever
  // the counts. True when the entity lies near the blocks.
  bool Add(int kind, const BlockBox& box, const std::function<std::string()>& layer,
           const std::string& blockDefinition, bool reference = false);

  struct Result {
    std::optional<BlockBox> frame;  // frame this box; nothing: the whole drawing
    // The operator's own far entities are left out of frame (false when they
    // decide for the whole drawing, which a frame without the far references
    // then holds).
    bool farLeftOut = false;
    int nearCount = 0, farCount = 0;
    double kilometres = 0, farX = 0, farY = 0;
    std::string layers;  // the far entities' layers, ", " joined in name order
    // Far entities of reference drawings, and how far their centre lies from the blocks.
    int farReferenceCount = 0;
    double referenceKilometres = 0;
  };
  Result Finish() const;
  // The log lines of the first 20 far entities.
  const std::vector<std::string>& FarLines() const { return farLines_; }
  double Margin() const { return margin_; }

 private:
  BlockBox blocks_;
  double margin_ = 0;
  BlockBox near_, far_, farReference_;
  int nearCount_ = 0, farCount_ = 0, farReferenceCount_ = 0;
  std::map<std::string, int> farLayers_;
  std::vector<std::string> farLines_;
};

}  // namespace lumetra::triangulation
