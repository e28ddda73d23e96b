#pragma once
// A small writer of the open drawing for parts of the program outside the CAD
// views (terrain contours, self-test scenarios): points with a text and a point
// style, polylines on a named layer, the contour label style, counting and
// erasing by id, and the commit. Every creation leaves the drawing's current
// layer, colour and lineweight as it found them; nothing here regenerates until
// Commit. Texts are UTF-8. Failures are a false (or 0) result with an optional
// error text; nothing is logged.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/cadhost/tools/tool_types.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra::cadtools {

class DrawingEditor {
 public:
  explicit DrawingEditor(qv3d::cadviews::MainMonoWcsView* view) : view_(view) {}

  // A view that is open with its table and drawing.
  bool IsReady() const;
  // A point entity with a text (and a style when styleId is not 0) on the layer.
  bool CreatePoint(const Point3& point, const std::string& text, const std::string& layerName, int layerColour,
                   uint32_t styleId, const std::optional<std::array<double, 2>>& textOffset = std::nullopt,
                   uint32_t* newId = nullptr, std::string* error = nullptr);
  bool CreatePolyline(const std::vector<Point3>& points, bool closed, const std::string& layerName, int layerColour,
                      uint32_t* newId = nullptr, std::string* error = nullptr);
  // The id of the point style "Contour Elevation" for that text height (a height
  // not above 0 counts as 1), created or updated; 0 on failure. The drawing's
  // current point style stays as it was, so that the points drawn later keep
  // the drawing's own point display.
  uint32_t EnsureContourLabelStyle(double textHeight, std::string* error = nullptr);
  // How many of the ids (0 skipped) name a live entity.
  unsigned CountLive(const std::vector<uint32_t>& ids) const;
  // Erases the live entities of the ids; the number erased.
  unsigned EraseEntities(const std::vector<uint32_t>& ids);
  // Regenerates, marks modified, repaints.
  void Commit();

 private:
  const DrafcoreApi* Api() const;
  CadDwg Drawing() const;

  qv3d::cadviews::MainMonoWcsView* view_ = nullptr;
};

// The text a point entity shows beside it through its point style (a
// contour's elevation, a spot height's label): the text as the engine holds
// it, where it starts (the point moved by its text offset), its height (the
// style's text height) and its rotation in the API's angle unit. None for a
// point without a style or without a text, or when the engine lacks an entry.
struct PointLabel {
  std::string text;
  std::array<double, 3> at{0, 0, 0};
  double height = 1;
  double rotation = 0;
};
std::optional<PointLabel> PointLabelOf(const DrafcoreApi& api, CadDwg drawing, CadEnt point);

// The object coordinate frame of an entity from its normal (the DXF arbitrary
// axis algorithm); the world frame when the normal is +Z, missing or unreadable.
struct OcsFrame {
  bool isWorld = true;
  std::array<double, 3> xAxis{1, 0, 0}, yAxis{0, 1, 0}, zAxis{0, 0, 1};
};
OcsFrame EntityOcs(const DrafcoreApi& api, CadEnt entity);
// A point of the entity's own frame in world coordinates: x X + y Y + z Z,
// unchanged in the world frame.
void OcsToWorld(const OcsFrame& frame, double x, double y, double z, double& wx, double& wy, double& wz);

// The arbitrary axis frame of a unit normal (world frame for +Z).
OcsFrame ArbitraryAxisFrame(const std::array<double, 3>& normal);

}  // namespace lumetra::cadtools
