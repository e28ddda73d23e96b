// Level-of-detail mode: a thinned copy of an existing drawing.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "base/console.h"
#include "cad/include/drafcore.h"
#include "tools/cartex/cartex_run.h"
#include "tools/cartex/converter_output.h"

namespace lumetra::cartex {

// Marks the vertices to keep by the Douglas-Peucker method, with a stack of index ranges instead
// of recursion. Distances are measured in x and y only; z plays no part. Both ends are always
// kept.
std::vector<bool> SimplifyPolyline(const std::vector<DxfXyz>& v, double tolerance) {
  size_t n = v.size();
  std::vector<bool> keep(n, false);
  if (n <= 2) {
    keep.assign(n, true);
    return keep;
  }
  keep[0] = keep[n - 1] = true;
  double tol2 = tolerance * tolerance;
  std::vector<std::pair<size_t, size_t>> stack{{0, n - 1}};
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    if (a + 1 >= b) continue;
    double dx = v[b].x - v[a].x, dy = v[b].y - v[a].y, d2 = dx * dx + dy * dy;
    double best = -1;
    size_t e = a + 1;
    for (size_t i = a + 1; i < b; ++i) {
      double ex = v[i].x - v[a].x, ey = v[i].y - v[a].y;
      // Squared distance from the line through a and b, or from a itself when both coincide, as in
      // a ring that repeats its first point. For (0,0), (5,1), (10,0) the cross product is -10 and
      // d2 is 100, so m is 1.
      double m = d2 <= 0 ? ex * ex + ey * ey : (ex * dy - ey * dx) * (ex * dy - ey * dx) / d2;
      if (m > best) {
        best = m;
        e = i;
      }
    }
    // Strictly greater: a vertex exactly at the tolerance is dropped.
    if (tol2 < best) {
      keep[e] = true;
      stack.push_back({a, e});
      stack.push_back({e, b});
    }
  }
  return keep;
}

// Opens the drawing, thins it in memory and saves the result as `level`. Returns 0, or a code for
// the step that failed: 1 tolerance, 3 create, 4 open, 5 save, 6 rename.
int MakeDetailLevel(const std::filesystem::path& drawingPath, const std::filesystem::path& level, double tolerance) {
  // Written as a negation so that NaN is refused as well.
  if (!(tolerance > 0)) {
    lumetra::base::PrintStepError("lod", kToleranceNotPositive);
    return 1;
  }
  PrintStep("step=create");
  CadDwg drawing = CadCreate(0);
  if (!drawing) {
    lumetra::base::PrintStepError("lod", "CadCreate failed");
    return 3;
  }
  CadSetAngleUnit(0);
  PrintStep("step=open_begin");
  if (!CadFileOpen(drawing, nullptr, drawingPath.string().c_str(), 1)) {
    lumetra::base::PrintStepError("lod", "cannot open " + drawingPath.string());
    CadDelete(drawing);
    return 4;
  }
  // The engine opens with option 1 without building the display, and the entity
  // extents below come from the display: regenerate first.
  CadExecute(drawing, nullptr, 912);
  // Entities that belong to blocks are gathered first so that the layer walk can pass over them;
  // they are neither thinned nor counted.
  std::unordered_set<void*> inBlocks;
  for (CadBlock b = CadGetFirstBlock(drawing); b; b = CadGetNextBlock(drawing, b))
    for (CadNode node = CadBlockGetFirstPtr(b); node; node = CadBlockGetNextPtr(b, node))
      if (CadEnt e = CadGetEntityByPtr(node)) inBlocks.insert(e);
  PrintStep("step=write_begin");
  long long entities = 0, erased = 0, simplified = 0, before = 0, after = 0;
  for (CadLayer layer = CadGetFirstLayer(drawing); layer; layer = CadGetNextLayer(drawing, layer)) {
    for (CadEnt e = CadLayerGetFirstEntity(layer); e; e = CadLayerGetNextEntity(layer, e)) {
      if (CadEntityGetDeleted(e) || inBlocks.count(e)) continue;
      ++entities;
      int type = CadEntityGetType(e);
      // Counted, but exempt from the size test that would otherwise erase it.
      if (type == 1) continue;
      // Diagonal of the extents: 3 wide and 4 high gives 5. Text also goes by its height, because
      // a long line of tiny letters has a large diagonal.
      double size = std::hypot(CadEntityGetRight(e) - CadEntityGetLeft(e), CadEntityGetTop(e) - CadEntityGetBottom(e));
      if ((type == 5 && CadTextGetHeight(e) < 2 * tolerance) || size < tolerance) {
        CadEntityErase(e, 1);
        ++erased;
        continue;
      }
      if (type != 3 || CadPlineGetNumFaces(e) != 0 || CadPlineGetFit(e) != 0) continue;
      int n = CadPlineGetNumVers(e);
      std::vector<DxfXyz> vertices(n > 0 ? n : 0);
      for (int i = 0; i < n; ++i) CadPlineGetVer(e, i, &vertices[i].x, &vertices[i].y, &vertices[i].z, nullptr);
      before += n;
      bool bulged = false;
      for (int i = 0; i < n && !bulged; ++i) bulged = CadPlineGetPrm(e, i) != 0;
      // One nonzero vertex parameter keeps the whole polyline as it is, since SimplifyPolyline
      // measures straight segments only.
      if (bulged || n < 3) {
        after += n;
        continue;
      }
      std::vector<bool> keep = SimplifyPolyline(vertices, tolerance);
      int kept = 0;
      // Runs from the end because a deletion shifts the vertices after it. Going forward, `keep`
      // would no longer match the indices.
      for (int i = n - 1; i >= 0; --i) {
        if (keep[i]) ++kept;
        else CadPlineDeleteVer(e, i);
      }
      after += kept;
      if (kept < n) ++simplified;
    }
  }
  double pointSize = CadGetPointSize(drawing);
  if (pointSize > 0 && pointSize < tolerance) CadPutPointMode(drawing, 0);
  int thinned = 0;
  for (CadPntStyle s = CadGetFirstPntStyle(drawing); s; s = CadGetNextPntStyle(drawing, s)) {
    double scale = CadPntStyleGetBlockScale(s);
    // A scale of zero or less is left alone, and so is a style without a block.
    if (CadPntStyleGetBlockID(s) != 0 && scale > 0 && scale < tolerance) {
      CadPntStylePutBlockID(s, 0);
      ++thinned;
    }
  }
  std::fprintf(stderr,
               "lod tolerance=%g entities=%lld erased=%lld simplified=%lld vertices=%lld->%lld point_size=%g "
               "point_styles_thinned=%d\n",
               tolerance, entities, erased, simplified, before, after, pointSize, thinned);
  PrintStep("step=save_begin");
  std::error_code ec;
  if (level.has_parent_path()) std::filesystem::create_directories(level.parent_path(), ec);
  std::filesystem::path part = level;
  // Turns a.vec into a.part.vec in the same folder, so a failed save does not touch an existing
  // level and the rename stays within one folder.
  part.replace_extension(".part.vec");
  // Cleared so that an error left by an earlier call is not reported as the reason.
  errno = 0;
  if (!CadFileSaveAs(drawing, nullptr, part.string().c_str())) {
    // Copied at once, before building the message can change errno.
    const int reason = errno;
    lumetra::base::PrintStepError("lod", "CadFileSaveAs failed " + part.string() +
                                             (reason ? std::string(": ") + std::strerror(reason) : std::string()));
    CadDelete(drawing);
    return 5;
  }
  CadDelete(drawing);
  std::filesystem::rename(part, level, ec);
  if (ec) {
    lumetra::base::PrintStepError("lod", "rename failed " + ec.message());
    return 6;
  }
  PrintStep("step=done");
  return 0;
}

}  // namespace lumetra::cartex
