/*
 * Adds points, polylines and a label style to a view's open drawing through a table of engine
 * functions, and reads point labels and entity frames back. Entries of that table can be null, so
 * each method first tests the ones it cannot do without and passes over the optional ones.
 * Creating an entity switches to the wanted layer and then restores what was current. Callers make
 * their changes first and call Commit once at the end to show them and mark the drawing modified.
 */
#include "app/cadhost/tools/drawing_editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/drawing_style.h"

namespace lumetra::cadtools {
namespace {

// It returns false so that a caller can fail in one statement; a null error pointer just drops the
// text.
bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

std::array<double, 3> Normalised(const std::array<double, 3>& v) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Written as a negated test so that a NaN length also ends here. The zero vector stands for "no
  // direction", which ArbitraryAxisFrame checks for.
  if (!(len > 0)) return {0, 0, 0};
  return {v[0] / len, v[1] / len, v[2] / len};
}

std::array<double, 3> Cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

constexpr const char* kContourStyle = "Contour Elevation";

}  // namespace

const DrafcoreApi* DrawingEditor::Api() const { return view_ ? view_->Api() : nullptr; }
CadDwg DrawingEditor::Drawing() const { return view_ ? view_->Drawing() : nullptr; }

// The order matters: the view is tested for null before it is asked anything.
bool DrawingEditor::IsReady() const { return view_ && view_->IsOpen() && Api() && Drawing(); }

bool DrawingEditor::CreatePoint(const Point3& point, const std::string& text, const std::string& layerName,
                                int layerColour, uint32_t styleId, const std::optional<std::array<double, 2>>& textOffset,
                                uint32_t* newId, std::string* error) {
  // Cleared before the first test, so a failure at any step leaves the caller with 0 and not an
  // old id.
  if (newId) *newId = 0;
  if (!IsReady()) return Fail(error, "no drawing");
  const DrafcoreApi& api = *Api();
  CadDwg d = Drawing();
  if (!api.CadAddPoint || !api.CadPointPutText) return Fail(error, "Drafcore lacks the point/text creation API");
  // From here to RestoreCurrent there must be no early return, or the drawing would be left on
  // this layer. That is why a failed creation is reported only after the restore.
  const SavedCurrent saved = UseDrawLayer(api, d, layerName, layerColour);
  CadEnt e = api.CadAddPoint(d, point.x, point.y, point.z);
  if (e) {
    if (styleId != 0 && api.CadPointPutStyleID) api.CadPointPutStyleID(e, styleId);
    api.CadPointPutText(e, text.c_str());
    // Style and offset are extras: if the engine lacks either entry, the point is still created
    // and counts as a success.
    if (textOffset && api.CadPointPutTextOffset) api.CadPointPutTextOffset(e, (*textOffset)[0], (*textOffset)[1], 0);
    if (newId && api.CadEntityGetID) *newId = api.CadEntityGetID(e);
  }
  RestoreCurrent(api, d, saved);
  return e ? true : Fail(error, "failed to create the point");
}

bool DrawingEditor::CreatePolyline(const std::vector<Point3>& points, bool closed, const std::string& layerName,
                                   int layerColour, uint32_t* newId, std::string* error) {
  if (newId) *newId = 0;
  if (!IsReady()) return Fail(error, "no drawing");
  const DrafcoreApi& api = *Api();
  CadDwg d = Drawing();
  if (!api.CadAddPolyline || !api.CadAddVertex || !api.CadClearVertices)
    return Fail(error, "Drafcore lacks the polyline creation API");
  if (points.size() < 2) return Fail(error, "polyline needs at least 2 vertices");
  const SavedCurrent saved = UseDrawLayer(api, d, layerName, layerColour);
  // The vertex list belongs to the engine and not to a drawing, so vertices left from earlier work
  // would otherwise join this polyline.
  api.CadClearVertices();
  for (const Point3& p : points) api.CadAddVertex(p.x, p.y, p.z, 0);
  CadEnt e = api.CadAddPolyline(d, 0, closed ? 1 : 0);
  if (e && newId && api.CadEntityGetID) *newId = api.CadEntityGetID(e);
  RestoreCurrent(api, d, saved);
  return e ? true : Fail(error, "the engine refused the polyline");
}

uint32_t DrawingEditor::EnsureContourLabelStyle(double textHeight, std::string* error) {
  // The comma drops the false that Fail returns and gives 0, the failure value of this method.
  if (!IsReady()) return Fail(error, "no drawing"), 0;
  const DrafcoreApi& api = *Api();
  CadDwg d = Drawing();
  if (!api.CadAddPoint || !api.CadPointPutText || !api.CadPointPutStyleID || !api.CadAddLine || !api.CadAddBlock ||
      !api.CadBlockAddEntity || !api.CadBlockGetID || !api.CadAddPntStyle || !api.CadGetPntStyleByName ||
      !api.CadPntStyleGetID || !api.CadSetCurLayer || !api.CadAddLayer)
    return Fail(error, "Drafcore lacks the spot-height creation API"), 0;
  // The negated test also catches NaN: 0, -2 and NaN all become 1.
  if (!(textHeight > 0)) textHeight = 1;
  // A new point style draws both its symbol and its points' labels (draw mode 3);
  // this style has no symbol block, so its points show their elevations.
  if (CadPntStyle style = api.CadGetPntStyleByName(d, kContourStyle)) {
    // A style found by name is resized in place and keeps its id. The block scale is a tenth of
    // the text height, so 2.5 gives 0.25, the same ratio as for a new style.
    if (api.CadPntStylePutBlockScale) api.CadPntStylePutBlockScale(style, 0.1 * textHeight);
    if (api.CadPntStylePutTextHeight) api.CadPntStylePutTextHeight(style, textHeight);
    return api.CadPntStyleGetID(style);
  }
  // The engine makes the first point style of a drawing its current one: the
  // style that was current (none, as a rule) is put back.
  const CadPntStyle current = api.CadGetCurPntStyle ? api.CadGetCurPntStyle(d) : nullptr;
  const uint32_t currentId = current ? api.CadPntStyleGetID(current) : 0;
  CadPntStyle style = api.CadAddPntStyle(d, kContourStyle, 0, 0.1 * textHeight, "Courier New", textHeight, 1.0);
  // This comes before the test for a failed creation, so the current style is put back in both
  // cases. An id of 0 stands for no current style.
  if (api.CadSetCurPntStyleByID) api.CadSetCurPntStyleByID(d, currentId);
  if (!style) return Fail(error, "failed to create the elevation point style"), 0;
  return api.CadPntStyleGetID(style);
}

std::optional<PointLabel> PointLabelOf(const DrafcoreApi& api, CadDwg drawing, CadEnt point) {
  if (!drawing || !point || !api.CadPointGetStyleID || !api.CadGetPntStyleByID || !api.CadPntStyleGetTextHeight ||
      !api.CadPointGetTextSized || !api.CadPointGetCoord)
    return std::nullopt;
  const int styleId = api.CadPointGetStyleID(point);
  // The sign is tested before the cast, since -1 would turn into a huge unsigned id.
  CadPntStyle style = styleId > 0 ? api.CadGetPntStyleByID(drawing, static_cast<uint32_t>(styleId)) : nullptr;
  if (!style) return std::nullopt;
  // The bytes the text needs, its zero included, and the text read whole.
  const int need = api.CadPointGetTextSized(point, nullptr, 0);
  // The count includes the closing zero, so 1 means an empty text.
  if (need <= 1) return std::nullopt;
  PointLabel label;
  // The buffer is capped at 65536 bytes. For "12.5" the engine asks for 5 bytes, and the resize
  // below cuts the string to its 4 characters.
  label.text.assign(static_cast<size_t>(std::min(need, 1 << 16)), '\0');
  api.CadPointGetTextSized(point, label.text.data(), static_cast<int>(label.text.size()));
  label.text.resize(std::strlen(label.text.c_str()));
  if (label.text.empty()) return std::nullopt;
  double x = 0, y = 0, z = 0, dx = 0, dy = 0, dz = 0;
  api.CadPointGetCoord(point, &x, &y, &z);
  // If the offset entry is missing, the offsets stay 0 and the label starts at the point itself.
  if (api.CadPointGetTextOffset) api.CadPointGetTextOffset(point, &dx, &dy, &dz);
  label.at = {x + dx, y + dy, z + dz};
  const double height = api.CadPntStyleGetTextHeight(style);
  label.height = std::isfinite(height) && height > 0 ? height : 1;
  label.rotation = api.CadPointGetTextAngle ? api.CadPointGetTextAngle(point) : 0;
  if (!std::isfinite(label.rotation)) label.rotation = 0;
  return label;
}

unsigned DrawingEditor::CountLive(const std::vector<uint32_t>& ids) const {
  if (!IsReady() || !Api()->CadGetEntityByID) return 0;
  const DrafcoreApi& api = *Api();
  unsigned n = 0;
  for (uint32_t id : ids) {
    if (id == 0) continue;
    CadEnt e = api.CadGetEntityByID(Drawing(), id);
    // When the engine cannot tell deleted entities, each one it finds counts as live. An id listed
    // twice is counted twice.
    if (e && !(api.CadEntityGetDeleted && api.CadEntityGetDeleted(e))) ++n;
  }
  return n;
}

unsigned DrawingEditor::EraseEntities(const std::vector<uint32_t>& ids) {
  if (!IsReady() || !Api()->CadGetEntityByID || !Api()->CadEntityErase) return 0;
  const DrafcoreApi& api = *Api();
  unsigned n = 0;
  for (uint32_t id : ids) {
    if (id == 0) continue;
    CadEnt e = api.CadGetEntityByID(Drawing(), id);
    // Entities already deleted are passed over, so the result counts only what this call erased.
    if (!e || (api.CadEntityGetDeleted && api.CadEntityGetDeleted(e))) continue;
    api.CadEntityErase(e, 1);
    ++n;
  }
  return n;
}

void DrawingEditor::Commit() {
  if (!IsReady()) return;
  // The regeneration comes before the repaint request, so that the view draws the new state.
  if (Api()->CadRegen) Api()->CadRegen(Drawing());
  if (Api()->CadPutDirty) Api()->CadPutDirty(Drawing(), 1);
  view_->RequestRepaint();
}

OcsFrame ArbitraryAxisFrame(const std::array<double, 3>& normal) {
  const std::array<double, 3> n = Normalised(normal);
  OcsFrame f;
  // A zero normal gives the default frame, which is the world frame.
  if (n == std::array<double, 3>{0, 0, 0}) return f;
  if (std::abs(n[0]) < 1e-12 && std::abs(n[1]) < 1e-12 && n[2] > 0) return f;
  f.isWorld = false;
  f.zAxis = n;
  // Close to the Z axis a cross product with Z would be nearly zero and give an unsteady
  // direction, so Y is used instead. For the normal (0, 0, -1) this gives the X axis (-1, 0, 0)
  // and below it the Y axis (0, 1, 0).
  if (std::abs(n[0]) < 1.0 / 64 && std::abs(n[1]) < 1.0 / 64) {
    f.xAxis = Normalised(Cross({0, 1, 0}, n));
  } else {
    f.xAxis = Normalised(Cross({0, 0, 1}, n));
  }
  // Both factors are unit vectors at right angles, so the result needs no normalising.
  f.yAxis = Cross(n, f.xAxis);
  return f;
}

void OcsToWorld(const OcsFrame& frame, double x, double y, double z, double& wx, double& wy, double& wz) {
  if (frame.isWorld) {
    wx = x, wy = y, wz = z;
    return;
  }
  // With the frame of the normal (0, 0, -1), the point (3, 2, 5) becomes (-3, 2, -5).
  wx = x * frame.xAxis[0] + y * frame.yAxis[0] + z * frame.zAxis[0];
  wy = x * frame.xAxis[1] + y * frame.yAxis[1] + z * frame.zAxis[1];
  wz = x * frame.xAxis[2] + y * frame.yAxis[2] + z * frame.zAxis[2];
}

OcsFrame EntityOcs(const DrafcoreApi& api, CadEnt entity) {
  if (!api.CadEntityGetNormal || !entity) return OcsFrame{};
  // Starts as +Z, so a call that writes nothing leads to the world frame.
  std::array<double, 3> n{0, 0, 1};
  api.CadEntityGetNormal(entity, &n[0], &n[1], &n[2]);
  return ArbitraryAxisFrame(n);
}

}  // namespace lumetra::cadtools
