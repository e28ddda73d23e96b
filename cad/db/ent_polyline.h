// CEntPolyline: vertex polylines (subtypes 1, 2), polygon meshes (3) and polyface
// meshes (4), with the outline generators of its fit kinds.
#pragma once
#include <cstddef>
#include <vector>

#include "db/entity.h"
#include "db/pool_alloc.h"
#include "db/side_record.h"

class CEntPolyline;

struct vdVertex {
  double x = 0, y = 0, z = 0;
  double bulge = 0;
  float start_width = 0, end_width = 0;
  uint8_t flag = 0;
};
// The position of a vertex.
inline MPOINT vdVertexPoint(const vdVertex& v) { return MPOINT{v.x, v.y, v.z}; }

// A polyline's own vertices, in the engine's pool: a drawing of a million
// polylines would otherwise ask the heap a million times and clear the pages of
// each array before the file's bytes fill it.
using vdVertexList = std::vector<vdVertex, vdPoolAllocator<vdVertex>>;

struct vdFace {
  uint8_t count = 0;
  int32_t idx[4] = {0, 0, 0, 0};
};

struct vdHandle {
  float in_angle = 0, in_length = 0, out_angle = 0, out_length = 0;
};

// What a polyline holds beside its vertices that nearly every polyline leaves at
// the defaults: the spline and mesh values, the constant width, the end tangents of
// a tangent-fitted curve, two spare reals, and the knots, mesh faces and curve
// handles (these only while the fit kind is 8).
struct vdPolylineExtra {
  MPOINT start_tan{}, end_tan{};
  double spare_a = 0, spare_b = 0;
  double const_width = 0;
  uint32_t degree = 0;
  int32_t mesh_m = 1, mesh_n = 1;
  int16_t dens_m = 16, dens_n = 16;
  std::vector<double> knots;
  std::vector<vdFace> faces;
  std::vector<vdHandle> handles;
  bool IsDefault() const;  // by the bytes of the values: a negative zero is kept
};

// The regular-polygon record of the polygon tool: vertex k at start + k 2pi / sides from the
// centre at the radius; not inscribed: radius / cos(pi / sides), start + pi / sides.
struct vdPolygonParams {
  uint32_t sides = 5;
  uint8_t flag = 0;
  MPOINT centre{};
  uint8_t angle_fixed = 0;
  double start_angle = 0;
  uint8_t radius_fixed = 0;
  double radius = 1.0;
  uint8_t inscribed = 1;
};
// (CDwgEdit::AddRegularPolygon builds the polygon from these values.)

// The host's vertex list of a polyline (properties row 505); the exports install it.
using vdPolylineVerticesListFn = void (*)(CDrawing* dwg, CEntPolyline* pline);
void vdSetPolylineVerticesListFn(vdPolylineVerticesListFn fn);
// The vertex dialog (properties button 504, grip action 333); the dialogs install it.
using vdPolylineVertexDialogFn = int (*)(CDrawing* dwg, CEntPolyline* pline, int index);
void vdSetPolylineVertexDialogFn(vdPolylineVertexDialogFn fn);

class CEntPolyline : public CEntity {
 public:
  CEntPolyline(uint32_t id, int subtype);
  CEntPolyline(uint32_t id, const CEntPolyline& src);

  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;
  void ShowProps(CDrawing* dwg) override;
  int SetProp(CDrawing* dwg, int prop_id, const char* text) override;
  // Grips: the vertices, then by fit kind the bulge arc midpoints (0), the handle
  // points in and out of each vertex (8) or the two tangent points (99).
  int GetNumGrips() override;
  void GetGrips(MPOINT* pts) override;
  int GetGrip(int index, MPOINT* pt, int* kind) override;
  void MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) override;
  void MoveGrips(CDisplay* disp, const int* indexes, int count, double dx, double dy, double dz) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) override;
  void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& factors) override;
  // Mirrors about y = slope x + intercept in the plane of the entity's normal.
  void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr) override;
  // Display distance to the generated outline (1e10 without an active editor or points).
  double GetDist(const MPOINT& pt, MPOINT* nearest) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntPolyline(new_id, *this); }
  int GetKind() const override { return m_subtype; }

  // Replaces the vertices; with remove_dups consecutive equal points are dropped and a
  // single vertex is doubled.
  void SetVertices(const vdVertex* v, int count, bool remove_dups);
  const vdVertexList& Vertices() const { return m_verts; }
  // A copy of the vertices for callers that keep or edit them apart from the entity.
  std::vector<vdVertex> CopyVertices() const { return {m_verts.begin(), m_verts.end()}; }
  // No records or count <= 0 empties the faces without marking the entity modified.
  void PutFaces(const vdFace* f, int count);
  // Stores the kind as given (the file reader and the copies); PutFit normalises it.
  void PutFitKind(int16_t kind);
  void PutClosed(int closed) { m_closed = closed ? 1 : 0; SetModified(1); }

  // Setters of the exports. An index outside the vertex count is ignored; values
  // outside a setter's range change nothing.
  void PutFit(int kind);                       // 5, 6, 8, 99, 201, 202, anything else 0
  void PutPrm(int index, double bulge);        // fit kind 0, |bulge| <= 1000; below 0.01 stored as 0
  void PutRadius(double r);                    // fit kind 201: every vertex
  void PutVerRadius(int index, double r);      // fit kind 201
  void PutVerOnCurve(int index, int32_t on);   // fit kind 202
  void PutStartW(int index, double w);
  void PutEndW(int index, double w);
  void PutWidth(double w);                     // w > 0: constant width of every vertex
  int PutNumVers(int n);                       // n >= 2: n zeroed vertices, returns n; else 0
  void PutVer(int index, const vdVertex& v);
  void PutVerPoint(int index, const MPOINT& p);
  void PutX(int index, double v);
  void PutY(int index, double v);
  void PutZ(int index, double v);
  void PutVerFlag(int index, int flag);
  // The tangents at the ends of a tangent-fitted curve (fit kind 99); zero for others.
  const MPOINT& StartTan() const { return Extra().start_tan; }
  const MPOINT& EndTan() const { return Extra().end_tan; }
  void PutStartTan(const MPOINT& t) { SetTangents(t, EndTan()); SetModified(1); }
  void PutEndTan(const MPOINT& t) { SetTangents(StartTan(), t); SetModified(1); }
  void PutHandle(int index, const vdHandle& h);  // fit kind 8
  void PutDegree(uint32_t p) { m_extra.Change([&](vdPolylineExtra& x) { x.degree = p > 7 ? 7 : p; }); SetModified(1); }
  void PutRational(uint8_t v) { m_rational = v; SetModified(1); }
  void PutConstWidthFlag(uint8_t v) { m_constFlag = v; SetModified(1); }
  void PutVaryingWidthFlag(uint8_t v) { m_varyFlag = v; SetModified(1); }
  void PutKnots(const double* values, int k);  // null values: k knots of 1.0
  void PutSpareRealA(double v);                // v >= 0
  void PutSpareRealB(double v);
  double SpareRealA() const { return Extra().spare_a; }
  double SpareRealB() const { return Extra().spare_b; }
  void PutMeshMDensity(int16_t v) { m_extra.Change([&](vdPolylineExtra& x) { x.dens_m = v; }); SetModified(1); }
  void PutMeshNDensity(int16_t v) { m_extra.Change([&](vdPolylineExtra& x) { x.dens_n = v; }); SetModified(1); }
  void PutMeshM(int32_t v) { m_extra.Change([&](vdPolylineExtra& x) { x.mesh_m = v; }); SetModified(1); }
  void PutMeshN(int32_t v) { m_extra.Change([&](vdPolylineExtra& x) { x.mesh_n = v; }); SetModified(1); }
  // The spline and mesh values, arrays, width and tangents; EditExtra for a change
  // makes the polyline its own record of them, which it keeps.
  const vdPolylineExtra& Extra() const { return m_extra.Get(); }
  vdPolylineExtra& EditExtra() { return m_extra.Edit(); }
  void PutElevation(double z) { m_elevation = z; SetModified(1); }
  int GetVerFlag(int index) const;
  // The face of index (below the face count), else an empty face.
  vdFace GetFace(int index) const;
  int GetNumVers() const { return static_cast<int>(m_verts.size()); }

  // Vertex insertion after index (x, y at the middle of the next segment, or half a
  // segment beyond the last vertex) and deletion; 1 when done, 0 when refused.
  int InsertVer(int index);
  int DeleteVer(int index);

  // Geometry queries; points in world coordinates unless stated.
  int GetSegMidPoint(int index, MPOINT* pt) const;   // zero point when the segment does not exist
  int GetSnapMidPoint(int index, MPOINT* pt) const;  // fit kind 0 only
  double BulgeFromArcPoint(int index, const MPOINT& ocs_pt) const;
  void GetStartTanPoint(MPOINT* pt) const;
  void GetEndTanPoint(MPOINT* pt) const;
  // Feet of the perpendiculars from a display point on the straight chords (model points).
  int GetPerpPoints(const MPOINT& disp_pt, MPOINT* out, int* count, int capacity) const;
  // Strictly inside the generated outline by the even-odd rule; ucs null or world: world x, y.
  int ContainPoint(double x, double y, const class CCADUCS* ucs) const;
  // Editor commands 331 insert, 332 delete, 333 vertex dialog; 0 when not handled.
  int GripCommand(void* window, int command, int index);

  // A fit curve (spline, rounded, handle or outline kinds): its outline carries no
  // per-point widths or vertex flags.
  bool IsFitCurve() const;
  // Generated outline in world coordinates (never more than capacity points).
  void Gen(int quality, MPOINT* pts, int* count, int capacity, float* widths, const MPOINT& normal,
           uint8_t* flags) const;
  // The knot-vector spline of hatch boundary edges (degree, knots, weights in the bulges).
  void EvalSpline(int quality, MPOINT* pts, int* count, int capacity) const;
  double GetLength() const;
  double GetArea() const;
  int HasBulges() const;
  int IsAtElevation() const;
  int GetLastVertex(MPOINT* p) const;
  double GetLastAngle() const;

  // Bytes, then shorts, words and doubles: no gaps (see CEntity).
  uint8_t m_subtype;
  uint8_t m_closed = 0, m_rational = 0;
  uint8_t m_spare = 1;
  uint8_t m_constFlag = 0, m_varyFlag = 0;
  uint8_t m_meshFlag = 0;
  int16_t m_fit = 0;
  double m_elevation = 0;

 private:
  struct Shape;
  void SetTangents(const MPOINT& start, const MPOINT& end);
  void PutVertexWidth(int index, double w, bool end);
  Shape SaveShape() const;
  void Finish(CDisplay* disp, const Shape& before);
  void ApplyGrip(CDisplay* disp, int index, const MPOINT& d, std::vector<MPOINT>& ocs, bool multi);
  void TangentRubberLine(CDisplay* disp, MPOINT a, MPOINT b) const;
  int SegmentCount() const;
  void BuildDefaultHandles();
  vdVertexList m_verts;
  vdSideRecord<vdPolylineExtra> m_extra;
};
