#pragma once
// The polygon a dense run is limited to, traced on the plan: the operator's
// clicks and keys while tracing, its drawing on the plan and the area file
// densor reads with --area-file. Used from the user-interface thread only.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/foundation/pixel_rect.h"
#include "base/vec3.h"

struct ImDrawList;

namespace lumetra {

namespace pg {
struct StereoPair;
}
namespace imagestereo {
struct EyeWindow;
}
namespace surface {
struct CoarseSurface;
}

class AreaPolygonTool {
 public:
  // World X, Y of the project; Z the floating mark's height at the click.
  std::vector<base::Vec3> vertices;
  bool tracing = false;  // clicks add vertices
  bool closed = false;   // the polygon is complete (3 vertices or more)

  // The polygon limits a run only when it is closed with 3 vertices or more.
  bool Usable() const { return closed && vertices.size() >= 3; }

  void BeginTrace();
  bool AddVertex(const base::Vec3& point);
  bool RemoveLastVertex();
  // Ends the trace: closed with 3 vertices or more, else dropped.
  bool Close();
  // Stops a trace; a closed polygon survives.
  void Cancel();
  // The whole vertex list at once: closed with 3 vertices or more, the trace
  // ended; 1 or 2 vertices stay, not closed.
  void SetPolygon(std::vector<base::Vec3> points);
  // Empties the polygon (back to the whole block).
  void Clear();

  // World X, Y to screen pixels; false for a point that cannot be placed.
  using PlanProjection = std::function<bool(double x, double y, float& sx, float& sy)>;
  void DrawPlan(ImDrawList* draw, const PlanProjection& project, const base::Vec3* cursor) const;

  // One eye of the stereo view: its screen of eyeWidth x eyeHeight pixels
  // (the eye window's frame), shown in rect of a render target of
  // targetWidth x targetHeight pixels.
  struct EyeViewport {
    int eyeWidth = 0, eyeHeight = 0;
    PixelRect rect;
    int targetWidth = 0, targetHeight = 0;
  };
  // An edge of the polygon in the eye's screen pixels (origin top left).
  struct EyeSegment {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  // The edges seen by one eye: the closing edge when the polygon is closed or
  // a trace with the cursor holds three points or more; each end on the coarse
  // surface where it has a height, else at its own Z; an edge is left out
  // unless both its ends project into the eye's image.
  std::vector<EyeSegment> StereoEyeSegments(const pg::StereoPair& pair, int eye, const imagestereo::EyeWindow& window,
                                            const base::Vec3* cursor, const surface::CoarseSurface* surface) const;
  // Draws those edges into the eye's viewport, 2 px wide, orange while open
  // and cyan when closed.
  void DrawStereoEye(const pg::StereoPair& pair, int eye, const imagestereo::EyeWindow& window,
                     const EyeViewport& viewport, const base::Vec3* cursor,
                     const surface::CoarseSurface* surface) const;

  // The header line and one "X Y" line per vertex, four decimals.
  bool WriteAreaFile(const std::filesystem::path& path, std::string* error) const;
};

// The dense run's area under the name its callers know.
using DenseArea = AreaPolygonTool;

}  // namespace lumetra
