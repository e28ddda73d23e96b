// Polylines (plain, 2D, 3D, lightweight), polyface and polygon meshes and the
// subdivision mesh.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "entities/transform/kind_rules.h"

namespace dwgforge::entities::kinds {
namespace {

// The getter hides that each vertex type names its position differently. An empty list yields
// whatever a BoxBuilder returns when nothing was added, so callers that convert the box further
// check for that first.
template <typename List, typename Get>
BoundingBox point_box(const List& list, Get get) {
  BoxBuilder b;
  for (const auto& item : list) b.add(get(item));
  return b.box();
}

// The bulge sign follows the orientation of the matrix.
bool reverses(const Matrix4& m) { return m.linear_determinant() < 0.0; }

}  // namespace

BoundingBox box(const Polyline& r) {
  return point_box(r.vertices, [](const Vertex3D& v) { return v.location; });
}
void translate(Polyline& r, const Vector3& d) {
  for (Vertex3D& v : r.vertices) v.location = v.location + d;
}
void transform(Polyline& r, const Matrix4& m) {
  for (Vertex3D& v : r.vertices) v.location = transform_point(m, v.location);
}
DWGFORGE_REFLECT_AS_TRANSFORM(Polyline)

BoundingBox box(const Polyline3D& r) {
  return point_box(r.vertices, [](const Vertex3DPolyline& v) { return v.position; });
}
void translate(Polyline3D& r, const Vector3& d) {
  for (Vertex3DPolyline& v : r.vertices) v.position = v.position + d;
}
void transform(Polyline3D& r, const Matrix4& m) {
  for (Vertex3DPolyline& v : r.vertices) v.position = transform_point(m, v.position);
}
DWGFORGE_REFLECT_AS_TRANSFORM(Polyline3D)

// 2D polyline: OCS vertices, z included; the elevation field is left alone.
BoundingBox box(const Polyline2D& r) {
  // Leaves before the conversion, which would otherwise be given a box built from no points.
  if (r.vertices.empty()) return {};
  // The box is formed in the OCS and then converted, so for a tilted normal it can be larger than
  // the vertices need. Bulges are not measured: an arc segment may reach outside.
  return ocs_box_to_world(point_box(r.vertices, [](const Vertex2D& v) { return v.location; }), r.normal);
}
void translate(Polyline2D& r, const Vector3& d) {
  // World and OCS share their origin, so a shift converts like a point. With the normal (0,0,-1)
  // the OCS x axis is (-1,0,0), and a shift by (5,1,0) becomes (-5,1,0).
  const Vector3 o = arbitrary_axis(r.normal).from_world(d);
  for (Vertex2D& v : r.vertices) v.location = v.location + o;
}
void transform(Polyline2D& r, const Matrix4& m) {
  const Vector3 n2 = transform_direction(m, r.normal);
  // The transition needs the old normal and the new one, so the record's normal may only be
  // replaced after this.
  const OcsTransition ocs = ocs_transition(r.normal, n2);
  const bool flip = reverses(m);
  for (Vertex2D& v : r.vertices) {
    v.location = ocs.carry(m, v.location);
    // A bulge is positive for a counterclockwise arc. Mirroring x turns a half circle of bulge 1
    // into a clockwise one of bulge -1; without the change of sign it would bow to the other side.
    if (flip) v.bulge = -v.bulge;
  }
  r.normal = n2;
}
DWGFORGE_REFLECT_AS_TRANSFORM(Polyline2D)

// Lightweight polyline: 2D vertices at one elevation in the OCS.
BoundingBox box(const LwPolyline& r) {
  if (r.vertices.empty()) return {};
  return ocs_box_to_world(
      point_box(r.vertices, [&](const LwVertex& v) { return Vector3{v.location.x, v.location.y, r.elevation}; }),
      r.normal);
}
void translate(LwPolyline& r, const Vector3& d) {
  // The vertices hold no height of their own, so the part of the shift along the normal goes to
  // the shared elevation. With the normal +Z, a shift by (1,2,3) adds (1,2) to the vertices and 3
  // to the elevation.
  const Vector3 o = arbitrary_axis(r.normal).from_world(d);
  for (LwVertex& v : r.vertices) v.location = {v.location.x + o.x, v.location.y + o.y};
  r.elevation += o.z;
}
void transform(LwPolyline& r, const Matrix4& m) {
  const Vector3 n2 = transform_direction(m, r.normal);
  const OcsTransition ocs = ocs_transition(r.normal, n2);
  const bool flip = reverses(m);
  const double e = r.elevation;
  // Starting from the carried OCS origin gives an outline without vertices a new elevation too.
  // Each vertex is carried from the old elevation e, and the last one supplies the value stored
  // for all.
  Vector3 last = ocs.carry(m, {0.0, 0.0, e});
  for (LwVertex& v : r.vertices) {
    last = ocs.carry(m, {v.location.x, v.location.y, e});
    v.location = {last.x, last.y};
    if (flip) v.bulge = -v.bulge;
  }
  r.elevation = last.z;
  r.normal = n2;
}
DWGFORGE_REFLECT_AS_TRANSFORM(LwPolyline)

// Polyface mesh: world vertices and faces by vertex number; reflections reverse
// the winding of every face.
BoundingBox box(const PolyfaceMesh& r) {
  return point_box(r.vertices, [](const PolyfaceVertex& v) { return v.location; });
}
void translate(PolyfaceMesh& r, const Vector3& d) {
  for (PolyfaceVertex& v : r.vertices) v.location = v.location + d;
}
void transform(PolyfaceMesh& r, const Matrix4& m) {
  for (PolyfaceVertex& v : r.vertices) v.location = transform_point(m, v.location);
  r.normal = transform_direction(m, r.normal);
}
// The winding is reversed on each call without looking at the determinant, since transform leaves
// the faces alone.
void reflect(PolyfaceMesh& r, const Matrix4& m, Reflection) {
  transform(r, m);
  for (PolyfaceFace& f : r.faces) {
    // A fourth index of 0, or one that repeats the third, marks a triangle. Magnitudes are
    // compared because a negative index only marks a hidden edge. The quad 1,2,3,4 becomes 4,3,2,1
    // and the triangle 1,2,3,0 becomes 3,2,1,0, so the 0 stays last.
    if (f.index4 != 0 && std::abs(f.index4) != std::abs(f.index3)) {
      std::swap(f.index1, f.index4);
      std::swap(f.index2, f.index3);
    } else {
      std::swap(f.index1, f.index3);
    }
  }
}

BoundingBox box(const PolygonMesh& r) {
  return point_box(r.vertices, [](const PolygonMeshVertex& v) { return v.location; });
}
void translate(PolygonMesh& r, const Vector3& d) {
  for (PolygonMeshVertex& v : r.vertices) v.location = v.location + d;
}
void transform(PolygonMesh& r, const Matrix4& m) {
  for (PolygonMeshVertex& v : r.vertices) v.location = transform_point(m, v.location);
}
DWGFORGE_REFLECT_AS_TRANSFORM(PolygonMesh)

// Subdivision mesh: world vertices; reflections reverse every face's index list.
BoundingBox box(const Mesh& r) {
  return point_box(r.vertices, [](const Vector3& v) { return v; });
}
void translate(Mesh& r, const Vector3& d) {
  for (Vector3& v : r.vertices) v = v + d;
}
void transform(Mesh& r, const Matrix4& m) {
  for (Vector3& v : r.vertices) v = transform_point(m, v);
}
void reflect(Mesh& r, const Matrix4& m, Reflection) {
  transform(r, m);
  // Vertices keep their places in the list, so the indices stay valid and only their order
  // changes: 0,1,2,3 becomes 3,2,1,0. This works for faces of any length.
  for (MeshFace& f : r.faces) std::reverse(f.vertices.begin(), f.vertices.end());
}

}  // namespace dwgforge::entities::kinds
