// Polylines (heavy 2D and 3D, lightweight), polyface and polygon meshes and the
// subdivision mesh. Vertex lists hold exactly what was read, in order.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/entity_common.h"
#include "entities/simple_entities.h"
#include "model/flag_set.h"
#include "model/vector.h"

namespace dwgforge {

// Smoothing kinds keep the file's number; an enum with a fixed underlying type also
// holds numbers that have no name.
enum class SmoothSurfaceType : std::uint8_t { None = 0, QuadraticBSpline = 5, CubicBSpline = 6, Bezier = 8 };

using PolylineFlags = FlagSet<struct PolylineFlagsTag>;
using VertexFlags = FlagSet<struct VertexFlagsTag>;

// Comparison of vertex lists is by position, so the same vertices in another order make unequal
// polylines.
struct Vertex3D {
  Vector3 location;
  VertexFlags flags;
  bool operator==(const Vertex3D&) const = default;
};

struct Polyline {
  EntityCommon common;
  PolylineFlags flags;
  std::vector<Vertex3D> vertices;
  bool operator==(const Polyline&) const = default;
};

struct Vertex2D {
  Vector3 location;
  VertexFlags flags;
  double start_width = 0.0;
  double end_width = 0.0;
  // The tangent of a quarter of the arc's included angle: 0 gives a straight segment and 1 a half
  // circle, since tan(180/4 degrees) is 1.
  double bulge = 0.0;
  double curve_tangent = 0.0;
  std::int32_t id = 0;
  Handle handle = kNoHandle;  // none: a DXF read numbers it, else the writers give one
  bool operator==(const Vertex2D&) const = default;
};

// Holds widths of its own beside those of each vertex; the two aren't merged here, so a change to
// the polyline's widths leaves its vertices as they were.
struct Polyline2D {
  EntityCommon common;
  PolylineFlags flags;
  SmoothSurfaceType smooth_surface = SmoothSurfaceType::None;
  double start_width = 0.0;
  double end_width = 0.0;
  double thickness = 0.0;
  double elevation = 0.0;
  Vector3 normal = kZAxis;
  std::vector<Vertex2D> vertices;
  std::optional<Handle> seqend_handle;
  bool operator==(const Polyline2D&) const = default;
};

// Separate bools, so the type doesn't exclude combinations such as is_3d_mesh together with
// is_polyface_mesh. Code that branches on them has to pick an order of tests.
struct Polyline3DFlags {
  bool closed = false;
  bool spline_fit = false;
  bool is_3d = false;
  bool is_3d_mesh = false;
  bool mesh_closed_n = false;
  bool is_polyface_mesh = false;
  bool linetype_continuous = false;
  bool operator==(const Polyline3DFlags&) const = default;
};

struct Vertex3DPolyline {
  Handle handle = kNoHandle;
  std::string layer;
  Vector3 position;
  // A raw integer, unlike the VertexFlags of the other polyline vertices, so masks are applied by
  // hand.
  std::int32_t flags = 0;
  bool operator==(const Vertex3DPolyline&) const = default;
};

struct Polyline3D {
  EntityCommon common;
  Polyline3DFlags flags;
  SmoothSurfaceType smooth_type = SmoothSurfaceType::None;
  double default_start_width = 0.0;
  double default_end_width = 0.0;
  // Stored beside the vertices, not derived from them; adding or removing a vertex leaves both
  // counts unchanged.
  std::uint16_t mesh_m_count = 0;
  std::uint16_t mesh_n_count = 0;
  std::uint16_t smooth_m_density = 0;
  std::uint16_t smooth_n_density = 0;
  double elevation = 0.0;
  Vector3 normal = kZAxis;
  std::vector<Vertex3DPolyline> vertices;
  std::optional<Handle> seqend_handle;
  bool operator==(const Polyline3D&) const = default;
};

// The location is 2D; the height is held once, in the elevation of LwPolyline.
struct LwVertex {
  Vector2 location;
  double bulge = 0.0;
  double start_width = 0.0;
  double end_width = 0.0;
  std::int32_t vertex_id = 0;
  bool operator==(const LwVertex&) const = default;
};

struct LwPolyline {
  EntityCommon common;
  std::vector<LwVertex> vertices;
  bool is_closed = false;
  bool plinegen = false;
  // Separate from the start and end widths in each LwVertex; setting it doesn't rewrite them.
  double constant_width = 0.0;
  double elevation = 0.0;
  double thickness = 0.0;
  Vector3 normal = kZAxis;
  bool operator==(const LwPolyline&) const = default;
};

using PolyfaceMeshFlags = FlagSet<struct PolyfaceMeshFlagsTag>;
using PolyfaceVertexFlags = FlagSet<struct PolyfaceVertexFlagsTag>;

// Each vertex carries a full EntityCommon of its own, as faces do, so copying a mesh copies that
// data for every element.
struct PolyfaceVertex {
  EntityCommon common;
  Vector3 location;
  PolyfaceVertexFlags flags;
  double bulge = 0.0;
  double start_width = 0.0;
  double end_width = 0.0;
  double curve_tangent = 0.0;
  std::int32_t id = 0;
  bool operator==(const PolyfaceVertex&) const = default;
};

// Faces refer to vertices by number, so take the magnitude and subtract one before indexing. With
// 1, 2, -3, 4 the third corner is vertices[2] and the edge from it to the fourth is invisible. The
// default 0 names no vertex and must be skipped, or the subtraction gives -1.
struct PolyfaceFace {
  EntityCommon common;
  PolyfaceVertexFlags flags;
  // Vertex numbers from 1; a negative number marks the edge after it invisible.
  std::int16_t index1 = 0, index2 = 0, index3 = 0, index4 = 0;
  // Empty means the face has no colour of its own stored, which differs from holding a default
  // Color.
  std::optional<Color> color;
  bool operator==(const PolyfaceFace&) const = default;
};

struct PolyfaceMesh {
  EntityCommon common;
  double elevation = 0.0;
  PolyfaceMeshFlags flags;
  Vector3 normal = kZAxis;
  double start_width = 0.0;
  double end_width = 0.0;
  SmoothSurfaceType smooth_surface = SmoothSurfaceType::None;
  double thickness = 0.0;
  // Order matters: inserting or removing a vertex shifts the numbers that faces use, so they must
  // be renumbered with it.
  std::vector<PolyfaceVertex> vertices;
  std::vector<PolyfaceFace> faces;
  std::optional<Handle> seqend_handle;
  bool operator==(const PolyfaceMesh&) const = default;
};

using PolygonMeshFlags = FlagSet<struct PolygonMeshFlagsTag>;

struct PolygonMeshVertex {
  EntityCommon common;
  Vector3 location;
  std::uint16_t flags = 0;
  bool operator==(const PolygonMeshVertex&) const = default;
};

struct PolygonMesh {
  EntityCommon common;
  PolygonMeshFlags flags;
  // Widen before multiplying the two counts: std::uint16_t promotes to int, and 50000 * 50000 is
  // 2,500,000,000, which overflows a 32-bit int. The product can also differ from vertices.size().
  std::uint16_t m_vertex_count = 0;
  std::uint16_t n_vertex_count = 0;
  std::uint16_t m_smooth_density = 0;
  std::uint16_t n_smooth_density = 0;
  SmoothSurfaceType smooth_type = SmoothSurfaceType::None;
  double elevation = 0.0;
  Vector3 normal = kZAxis;
  std::vector<PolygonMeshVertex> vertices;
  std::optional<Handle> seqend_handle;
  bool operator==(const PolygonMesh&) const = default;
};

// A face may list any number of vertices. The indexes are unsigned, so they carry no
// invisible-edge sign as PolyfaceFace does; check each against the size of Mesh::vertices before
// use.
struct MeshFace {
  std::vector<std::uint64_t> vertices;  // indexes into Mesh::vertices
  bool operator==(const MeshFace&) const = default;
};

struct MeshEdge {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // No crease and a crease of 0.0 are different states and compare unequal.
  std::optional<double> crease;
  bool operator==(const MeshEdge&) const = default;
};

struct Mesh {
  EntityCommon common;
  std::int16_t version = 0;
  bool blend_crease = false;
  std::int32_t subdivision_level = 0;
  std::vector<Vector3> vertices;
  // Faces and edges are stored separately; changing one list doesn't rebuild the other.
  std::vector<MeshFace> faces;
  std::vector<MeshEdge> edges;
  std::int32_t override_option = 0;
  bool operator==(const Mesh&) const = default;
};

}  // namespace dwgforge
