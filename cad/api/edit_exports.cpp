// Exports of the host's picking tools.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "api/api_common.h"
#include "commands/pick_tools.h"
#include "db/entity.h"
#include "editor/cmd_state.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"

extern "C" {

}  // extern "C"

// ------------------------------------------------------------------ picking tools

namespace {

// Runs the host's picking commands to completion and copies what they picked into caller memory.
// Most exports resolve the drawing handle, run a numbered tool through vdRunToolModal, then read
// the drawing's shared vdPickResults, returning 1 on success and 0 otherwise. Fixed-size results
// go through Put3, which skips null outputs. Variable-length ones are malloc blocks owned by the
// caller until the next call with the same variables frees them, so those variables must start as
// null and 0.
void Put3(double* out, const MPOINT& p) {
  if (!out) return;
  out[0] = p.x, out[1] = p.y, out[2] = p.z;
}

// Frees an array handed out before (count records of `each` doubles) and empties it.
void FreeArray(double*** arr, int* count) {
  // The count must be the one stored with this array: it bounds the inner frees, so a smaller
  // value leaks records and a larger one reads past the pointer table.
  if (*arr) {
    for (int i = 0; i < *count; ++i) std::free((*arr)[i]);
    std::free(*arr);
  }
  *arr = nullptr;
  *count = 0;
}

// A new array of n records, each a new block of `each` doubles from src.
bool NewArray(double*** arr, int n, int each, const MPOINT* src) {
  auto** a = static_cast<double**>(std::calloc(size_t(n), sizeof(double*)));
  if (!a) return false;
  for (int i = 0; i < n; ++i) {
    a[i] = static_cast<double*>(std::malloc(sizeof(double) * size_t(each)));
    if (!a[i]) {
      // Undoes the partial allocation. *arr is assigned only after full success, so callers keep
      // the null that FreeArray left.
      for (int k = 0; k < i; ++k) std::free(a[k]);
      std::free(a);
      return false;
    }
    // Each record takes each / 3 consecutive points. With each = 6, record 2 is filled from src[4]
    // and src[5].
    for (int k = 0; k < each / 3; ++k) Put3(a[i] + 3 * k, src[i * (each / 3) + k]);
  }
  *arr = a;
  return true;
}

}  // namespace

extern "C" {

CAD_API void CadSetMessagePump(int (*pump)(void* user), void* user) { vdSetMessagePump(pump, user); }

CAD_API int CadToolGetPickedPoint(CadDwg h, double* x, double* y, double* z) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  vdPickResults& r = vdPickResultsOf(d);
  // Cleared before the run so that a point left from an earlier pick cannot pass for a new one.
  r.has_point = false;
  if (!vdRunToolModal(d, 5000) || !r.has_point) return 0;
  if (x) *x = r.point.x;
  if (y) *y = r.point.y;
  if (z) *z = r.point.z;
  r.has_point = false;
  return 1;
}

CAD_API int CadToolGetPickedLine(CadDwg h, const double* first, double* out1, double* out2) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  const MPOINT f = first ? MPOINT{first[0], first[1], first[2]} : MPOINT{};
  const int ok = vdRunToolModal(d, 5067, [&] {
    if (first) vdPickLineSetFirst(d, f);
  });
  vdPickResults& r = vdPickResultsOf(d);
  if (!ok || r.line_count < 2) return 0;
  Put3(out1, r.line[0]);
  Put3(out2, r.line[1]);
  return 1;
}

CAD_API int CadToolGetPickedRect(CadDwg h, double* c1, double* c2) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  const int ok = vdRunToolModal(d, 5001);
  vdPickResults& r = vdPickResultsOf(d);
  if (!ok || r.rect_count < 2) return 0;
  Put3(c1, r.rect[0]);
  Put3(c2, r.rect[1]);
  return 1;
}

// point is both input and output: its x and y give the centre when flag is nonzero, and on success
// it receives square_lo, z included. On failure it is left unchanged.
CAD_API int CadToolGetPickedSquare(CadDwg h, double* point, double* out, int flag) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  const MPOINT c = point ? MPOINT{point[0], point[1], 0} : MPOINT{};
  const int ok = vdRunToolModal(d, 5051, [&] {
    if (flag && point) vdPickSquareSetCentre(d, c);
  });
  vdPickResults& r = vdPickResultsOf(d);
  if (!ok || !r.square) return 0;
  Put3(point, r.square_lo);
  Put3(out, r.square_hi);
  return 1;
}

CAD_API int CadToolGetPickedPoly(CadDwg h, double*** pts, int* count) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !pts || !count) return 0;
  FreeArray(pts, count);
  const int ok = vdRunToolModal(d, 5002);
  const std::vector<MPOINT>& p = vdPickResultsOf(d).poly;
  // At least three points are needed. NewArray stands last so that nothing is allocated for a
  // rejected pick.
  if (!ok || p.size() <= 2 || !NewArray(pts, int(p.size()), 3, p.data())) return 0;
  *count = int(p.size());
  return 1;
}

CAD_API int CadToolGetPickedPointsCouples(CadDwg h, double*** couples, int* count) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !couples || !count) return 0;
  FreeArray(couples, count);
  const int ok = vdRunToolModal(d, 5008);
  vdPickResults& r = vdPickResultsOf(d);
  // Two points make a couple; an odd last point is dropped, so 5 points give 2 couples.
  const int n = int(r.couples.size() / 2);
  if (!ok || !r.couples_confirmed || n == 0 || !NewArray(couples, n, 6, r.couples.data())) return 0;
  *count = n;
  return 1;
}

// Runs a selection command and hands out what it selected (of the listed entity
// types when any are listed), in an array the next call releases.
CAD_API int CadToolGetSelectedEntities(CadDwg h, const int* types, unsigned nTypes, unsigned command, CadEnt** out,
                                       unsigned* count) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !out || !count) return 0;
  std::free(*out);
  *out = nullptr;
  *count = 0;
  vdRunToolModal(d, int(command));
  std::vector<CadEnt> found;
  for (CEntity* e : vdCmdOf(d)->selection) {
    // A null or zero-length type list lets everything through.
    if (nTypes > 0 && types && std::find(types, types + nTypes, e->GetType()) == types + nTypes) continue;
    found.push_back(vdToHandle(e));
  }
  // Clears the selection only after its handles have been collected in found.
  vdSelClear(d, 0);
  vdInvalidate(d, vdViewOf(d)->wnd);
  // An empty selection still succeeds, with a null array and count 0; 0 is returned for bad
  // arguments or failed allocation.
  if (found.empty()) return 1;
  *out = static_cast<CadEnt*>(std::malloc(found.size() * sizeof(CadEnt)));
  if (!*out) return 0;
  std::copy(found.begin(), found.end(), *out);
  *count = unsigned(found.size());
  return 1;
}

CAD_API int CadToolArrangeRect(CadDwg h, const double* base, double width, double height, double angle,
                               double* out) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  const MPOINT b = base ? MPOINT{base[0], base[1], base[2]} : MPOINT{};
  // Passes null rather than the zero point when no base was given, which keeps "no base" distinct
  // from a base at the origin.
  const int ok = vdRunToolModal(d, 5066, [&] { vdArrangeRectSetup(d, base ? &b : nullptr, width, height, angle); });
  vdPickResults& r = vdPickResultsOf(d);
  if (!ok || !r.arranged) return 0;
  Put3(out, r.arranged_point);
  return 1;
}

}  // extern "C"
