/*
 * Keeps one polygon as a vertex list with two flags, and its edits move it between an open trace,
 * a finished outline and nothing. BeginTrace opens the list to AddVertex and RemoveLastVertex,
 * which otherwise refuse, until Close or Cancel ends the trace. Drawing never changes the list:
 * the plan goes through a projection from the caller, the stereo view through StereoEyeSegments,
 * whose result DrawStereoEye scales into its viewport. WriteAreaFile writes the vertices held
 * without looking at the flags, so checking Usable is left to the caller.
 */
#include "app/dense/area_polygon_tool.h"

#include <imgui.h>

#include <cstdio>

#include "app/foundation/log.h"
#include "app/foundation/overlay_renderer.h"
#include "app/stereo/stereo_view_geometry.h"
#include "base/atomic_file.h"
#include "pg/ground/coarse_surface.h"
#include "pg/stereo_pair.h"

namespace lumetra {

namespace {

const ImVec4 kOpenColour(1.0f, 0.62f, 0.15f, 1.0f);
const ImVec4 kClosedColour(0.25f, 0.85f, 0.95f, 1.0f);

}  // namespace

void AreaPolygonTool::BeginTrace() {
  // The previous polygon goes here, not at Close, so cancelling the new trace cannot bring it
  // back.
  vertices.clear();
  tracing = true;
  closed = false;
  LogInfo("[dense-area] tracing: left click adds a vertex, right click / Enter closes, Backspace removes, Esc cancels");
}

bool AreaPolygonTool::AddVertex(const base::Vec3& point) {
  if (!tracing) return false;
  vertices.push_back(point);
  return true;
}

bool AreaPolygonTool::RemoveLastVertex() {
  if (!tracing || vertices.empty()) return false;
  vertices.pop_back();
  return true;
}

bool AreaPolygonTool::Close() {
  if (!tracing) return false;
  tracing = false;
  if (vertices.size() >= 3) {
    closed = true;
    LogInfo("[dense-area] polygon closed: %zu vertices", vertices.size());
  } else {
    // Logged before the clear, or the count would read 0.
    LogInfo("[dense-area] closed with %zu vertices: dropped (3 needed)", vertices.size());
    vertices.clear();
    closed = false;
  }
  // True says that a trace ended, not that a polygon came of it: two vertices also end here, with
  // an empty list.
  return true;
}

void AreaPolygonTool::Cancel() {
  if (tracing) LogInfo("[dense-area] trace cancelled (%zu vertices)", vertices.size());
  tracing = false;
  // BeginTrace has reset closed, so an unfinished trace is emptied here.
  if (!closed) vertices.clear();
}

void AreaPolygonTool::SetPolygon(std::vector<base::Vec3> points) {
  vertices = std::move(points);
  tracing = false;
  closed = vertices.size() > 2;
}

void AreaPolygonTool::Clear() {
  vertices.clear();
  tracing = closed = false;
}

void AreaPolygonTool::DrawPlan(ImDrawList* draw, const PlanProjection& project, const base::Vec3* cursor) const {
  // Calling an empty std::function throws, so project is tested too.
  if (vertices.empty() || !draw || !project) return;
  const ImVec4 colour = closed ? kClosedColour : kOpenColour;
  const ImU32 solid = ImGui::ColorConvertFloat4ToU32(colour);
  std::vector<ImVec2> points;
  for (const base::Vec3& v : vertices) {
    float sx = 0, sy = 0;
    // A vertex that cannot be placed is skipped and its neighbours are joined directly; the stereo
    // view drops both edges instead.
    if (project(v.x, v.y, sx, sy)) points.emplace_back(sx, sy);
  }
  if (points.size() >= 2)
    draw->AddPolyline(points.data(), static_cast<int>(points.size()), solid, closed ? ImDrawFlags_Closed : 0, 2.0f);
  for (const ImVec2& p : points) draw->AddCircleFilled(p, 3.5f, solid);
  float cx = 0, cy = 0;
  // The rubber band starts at the last vertex that could be placed; from two such points on, a
  // thinner line previews the closing edge.
  if (tracing && cursor && !points.empty() && project(cursor->x, cursor->y, cx, cy)) {
    const ImU32 band = ImGui::ColorConvertFloat4ToU32(ImVec4(colour.x, colour.y, colour.z, 0.6f));
    draw->AddLine(points.back(), ImVec2(cx, cy), band, 1.5f);
    if (points.size() >= 2) draw->AddLine(ImVec2(cx, cy), points.front(), band, 1.0f);
  }
}

std::vector<AreaPolygonTool::EyeSegment> AreaPolygonTool::StereoEyeSegments(
    const pg::StereoPair& pair, int eye, const imagestereo::EyeWindow& window, const base::Vec3* cursor,
    const surface::CoarseSurface* surface) const {
  std::vector<EyeSegment> segments;
  if (vertices.empty()) return segments;
  std::vector<base::Vec3> points = vertices;
  if (tracing && cursor) points.push_back(*cursor);
  const size_t n = points.size();
  // The conditional applies to the whole || expression. Three closed vertices give 3 edges; one
  // vertex and the cursor give n = 2 and 1 edge. n is at least 1 here, so n - 1 cannot wrap.
  const size_t edges = closed || (tracing && cursor && n > 2) ? n : n - 1;
  // A vertex carries the mark's height at its click; on the ground model the
  // outline lies where the run will cut the surface.
  auto screen = [&](base::Vec3 p) -> std::optional<pg::Vec2> {
    if (surface) {
      // p is a copy, so the stored vertices keep their own Z; the cursor's point is laid on the
      // surface in the same way.
      if (const std::optional<double> z = surface->HeightAt(p.x, p.y)) p.z = *z;
    }
    const std::optional<pg::Vec2> image = pair.ProjectGround(eye, p);
    if (!image) return std::nullopt;
    return imagestereo::ImageToScreen(window, *image);
  };
  for (size_t i = 0; i < edges; ++i) {
    const std::optional<pg::Vec2> a = screen(points[i]), b = screen(points[(i + 1) % n]);
    if (a && b) segments.push_back({a->x, a->y, b->x, b->y});
  }
  return segments;
}

void AreaPolygonTool::DrawStereoEye(const pg::StereoPair& pair, int eye, const imagestereo::EyeWindow& window,
                                    const EyeViewport& viewport, const base::Vec3* cursor,
                                    const surface::CoarseSurface* surface) const {
  if (vertices.empty() || viewport.rect.Empty() || viewport.eyeWidth <= 0 || viewport.eyeHeight <= 0) return;
  const ImVec4 colour = closed ? kClosedColour : kOpenColour;
  const PixelRect& r = viewport.rect;
  const double sx = static_cast<double>(r.width) / viewport.eyeWidth;
  const double sy = static_cast<double>(r.height) / viewport.eyeHeight;
  // The render target's pixels run upward from its bottom edge.
  auto x = [&](double ex) { return static_cast<float>(r.x + ex * sx); };
  // With a target 600 high, r.y = 0 and sy = 0.5, the eye's row 200 lies 100 below the top and
  // comes out at 500.
  auto y = [&](double ey) { return static_cast<float>(viewport.targetHeight - (r.y + ey * sy)); };
  for (const EyeSegment& s : StereoEyeSegments(pair, eye, window, cursor, surface))
    DrawThickLine(viewport.targetWidth, viewport.targetHeight, x(s.x0), y(s.y0), x(s.x1), y(s.y1), 2.0f, colour.x,
                  colour.y, colour.z, 1.0f, r);
}

bool AreaPolygonTool::WriteAreaFile(const std::filesystem::path& path, std::string* error) const {
  std::string text = "# Lumetra dense reconstruction area: world X Y per vertex\n";
  char line[96];
  for (const base::Vec3& v : vertices) {
    // Z is left out: the area is a plan outline.
    std::snprintf(line, sizeof line, "%.4f %.4f\n", v.x, v.y);
    text += line;
  }
  if (!base::WriteFileAtomic(path, text).ok()) {
    if (error) *error = "cannot write the area file";
    return false;
  }
  return true;
}

}  // namespace lumetra
