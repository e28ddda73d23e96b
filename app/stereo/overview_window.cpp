/*
 * Draws a plan of the block's image footprints and turns the pointer's actions on it into moves of
 * the stereo mark, pair choices and view changes. DrawOverviewWindow runs one frame: it renews
 * stale footprints, lays out the canvas, then lets each step read or draw in a fixed order. The
 * steps share an OverviewCanvas that lives for that frame, while OverviewWindowState keeps what
 * must last between frames. The canvas has to be laid out first, since it supplies the pointer's
 * world position and the conversion to pixels. What the caller should do next comes back as one
 * answer code, which a later step may overwrite.
 */
#include "app/stereo/overview_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/pair_catalogue.h"
#include "pg/stereo_pair.h"
#include "pg/tie_points.h"

namespace lumetra {

namespace {

using ToCanvas = std::function<ImVec2(pg::Vec2)>;

// Polygons with fewer than three points are skipped, which covers the empty footprints of disabled
// images and of those without a camera. A fill of 0 draws the outline alone; a filled polygon must
// be convex.
void DrawOverviewPolygon(ImDrawList* list, const ToCanvas& toCanvas, const pg::Polygon& polygon, ImU32 outline,
                         float thickness, ImU32 fill = 0) {
  if (polygon.size() < 3) return;
  std::vector<ImVec2> points;
  points.reserve(polygon.size());
  for (const pg::Vec2& p : polygon) points.push_back(toCanvas(p));
  if (fill) list->AddConvexPolyFilled(points.data(), static_cast<int>(points.size()), fill);
  list->AddPolyline(points.data(), static_cast<int>(points.size()), outline, ImDrawFlags_Closed, thickness);
}

void DashedLine(ImDrawList* list, ImVec2 a, ImVec2 b, ImU32 colour, float thickness) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A line of no length would divide by zero below.
  if (length <= 0) return;
  // Dashes of 4 pixels alternate with gaps of 4, the last one cut at the end: a length of 10 gives
  // 0 to 4 and 8 to 10.
  for (float s = 0; s < length; s += 8) {
    const float e = std::min(s + 4, length);
    list->AddLine(ImVec2(a.x + dx * s / length, a.y + dy * s / length),
                  ImVec2(a.x + dx * e / length, a.y + dy * e / length), colour, thickness);
  }
}

double Distance(pg::Vec2 a, pg::Vec2 b) { return pg::Length(a - b); }

}  // namespace

// The scale is world units per pixel, and y is turned over because world y runs up and screen y
// down. With centre (0, 0), scale 2 and a 400 x 300 canvas at origin (0, 0), the point (100, 50)
// lands on (250, 125).
pg::Vec2 OverviewWorldToCanvas(const OverviewWindowState& s, pg::Vec2 p, pg::Vec2 origin, double width,
                               double height) {
  return {(p.x - s.centreX) / s.scale + width / 2 + origin.x, height / 2 + origin.y - (p.y - s.centreY) / s.scale};
}

// The exact inverse of OverviewWorldToCanvas, so the two must change together: (250, 125) in the
// same example gives (100, 50) again.
pg::Vec2 OverviewCanvasToWorld(const OverviewWindowState& s, pg::Vec2 c, pg::Vec2 origin, double width,
                               double height) {
  return {(c.x - origin.x - width / 2) * s.scale + s.centreX, (height / 2 + origin.y - c.y) * s.scale + s.centreY};
}

void BuildOverviewFootprints(OverviewWindowState& s, const ImageStereoPanel& panel, const pg::PhotoBlock& block,
                             double z) {
  s.block = &block;
  // The address, the image count and this label together are how OverviewNeedsRebuild recognises
  // the block, so a new block at the same address can still be noticed.
  s.firstLabel = block.images.empty() ? std::string() : block.images.front().label;
  s.footprintZ = z;
  const size_t count = block.images.size();
  s.footprints.assign(count, OverviewFootprint{});
  const std::vector<int> labels = block.StripLabels(panel.choice.stripsAlongCameraY);
  int stripCount = 0;
  for (const int l : labels) stripCount = std::max(stripCount, l + 1);
  // The bounds start inside out. If no image has a footprint they stay so, and the fit, which asks
  // for maxX > minX, does not take place.
  s.minX = s.minY = 1e300;
  s.maxX = s.maxY = -1e300;
  for (size_t i = 0; i < count; ++i) {
    OverviewFootprint& f = s.footprints[i];
    const pg::BlockImage& image = block.images[i];
    // Position and strip are set before the test that skips an image, so footprints keeps one
    // entry per block image with the same index, and disabled images still take part in their
    // strip.
    f.position = pg::ImagePlanPosition(block, static_cast<int>(i));
    f.strip = i < labels.size() ? labels[i] : -1;
    const pg::FrameCamera* camera = block.CameraOf(static_cast<int>(i));
    if (!image.enabled || !camera) continue;
    f.polygon = pg::ImageFootprint(*camera, image.pose, z, 0);
    for (const pg::Vec2& v : f.polygon) {
      s.minX = std::min(s.minX, v.x);
      s.minY = std::min(s.minY, v.y);
      s.maxX = std::max(s.maxX, v.x);
      s.maxY = std::max(s.maxY, v.y);
    }
  }
  s.strips.assign(static_cast<size_t>(stripCount), {});
  for (size_t i = 0; i < count; ++i) {
    if (s.footprints[i].strip >= 0) s.strips[static_cast<size_t>(s.footprints[i].strip)].push_back(static_cast<int>(i));
  }
  // Each strip is put in order along its own direction, from its first image to the one farthest
  // from it, whatever way it runs. With images at 0, 100 and -300 on a line the axis points to
  // -300, and the order becomes 100, 0, -300.
  for (std::vector<int>& strip : s.strips) {
    if (strip.size() < 2) continue;
    const pg::Vec2 first = s.footprints[static_cast<size_t>(strip.front())].position;
    pg::Vec2 farthest = first;
    for (const int i : strip) {
      const pg::Vec2 p = s.footprints[static_cast<size_t>(i)].position;
      if (Distance(p, first) > Distance(farthest, first)) farthest = p;
    }
    const pg::Vec2 axis = farthest - first;
    std::stable_sort(strip.begin(), strip.end(), [&](int a, int b) {
      return pg::Dot(s.footprints[static_cast<size_t>(a)].position - first, axis) <
             pg::Dot(s.footprints[static_cast<size_t>(b)].position - first, axis);
    });
  }
  LogInfo("[overview] %zu images, %d strips, footprints at z %.2f", count, stripCount, z);
}

bool OverviewNeedsRebuild(const OverviewWindowState& s, const pg::PhotoBlock& block, double d, bool* newBlock) {
  const std::string first = block.images.empty() ? std::string() : block.images.front().label;
  const bool other = s.block != &block || s.footprints.size() != block.images.size() || first != s.firstLabel;
  if (newBlock) *newBlock = other;
  if (other) return true;
  // Footprints are built again when the ground height has changed by over 1 % of the first image's
  // height above ground, and at least 0.01. With 1000 m of flying height that is a change of more
  // than 10 m.
  const double flying = block.images.empty() ? 1.0 : std::abs(block.images.front().pose.center.z - d);
  return std::abs(d - s.footprintZ) > 0.01 * std::max(1.0, flying);
}

namespace {

// What the steps of one frame of the overview share: the canvas's place and
// size, its drawing list, the pointer in world units and what lies under it.
struct OverviewCanvas {
  ImVec2 origin, end;
  float width = 0, height = 0;
  // The same point as origin in double precision, as the two conversion functions take it.
  pg::Vec2 o;
  ImDrawList* list = nullptr;
  ToCanvas toCanvas;
  pg::Vec2 mouse;
  bool leftDrag = false;
  // Set by DriveOverviewMark and read afterwards by the tooltips and the panning, so that step has
  // to run before them.
  bool middleDown = false;
  int hoveredImage = -1;
  int hoveredGround = -1;
  // Set while drawing the marks, for the tooltips that follow.
  bool arming = false;
};

// The line above the canvas: fit, pair selection, the block's figures and the
// last message.
void DrawOverviewToolbar(OverviewWindowState& s, ImageStereoPanel& panel, const pg::PhotoBlock& block, double d) {
  // The toolbar runs before the canvas is laid out, so the new fit shows in this same frame.
  if (ImGui::Button(Translate("lmtr.stereo.fit"))) s.fitted = false;
  ImGui::SameLine();
  ImGui::BeginDisabled(!panel.HasPair());
  if (ImGui::Checkbox(Translate("lmtr.overview.select_pair"), &s.selecting)) {
    // Switching the mode on or off drops a half-made selection and its message.
    s.firstImage = -1;
    s.message.clear();
  }
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTextTooltip(Translate("lmtr.overview.select_pair_tip"));
  ImGui::SameLine();
  int count = 0, oblique = 0;
  for (const pg::BlockImage& image : block.images) {
    if (!imagestereo::UsableForStereo(image)) continue;
    ++count;
    if (image.pose.rotation.m[2][2] < 0.866) ++oblique;
  }
  // The oblique text needs a strict majority: 3 of 5 images give 6 > 5, while 2 of 4 give 4 > 4
  // and keep the text with the strip count.
  ImGui::TextUnformatted(2 * oblique > count
                             ? TranslateFormat("lmtr.overview.info_oblique", count, oblique, d)
                             : TranslateFormat(CountKey("lmtr.overview.info", static_cast<long long>(s.strips.size())).c_str(),
                                               count, static_cast<int>(s.strips.size()), d));
  if (!s.message.empty()) ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.4f, 1.0f), "%s", s.message.c_str());
}

// The canvas below it, fitted to the footprints the first time, and the image
// under the pointer.
void LayOutOverviewCanvas(OverviewWindowState& s, const pg::PhotoBlock& block, OverviewCanvas& c) {
  c.origin = ImGui::GetCursorScreenPos();
  const ImVec2 origin = c.origin;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The lower bound keeps the button's size and the fit's divisors above zero in a very small
  // window.
  c.width = std::max(avail.x, 50.0f);
  c.height = std::max(avail.y, 50.0f);
  const float width = c.width, heightPx = c.height;
  if (!s.fitted && s.maxX > s.minX) {
    s.centreX = (s.minX + s.maxX) / 2;
    s.centreY = (s.minY + s.maxY) / 2;
    // The tighter direction decides, with 5 % to spare: 2000 x 500 units on 400 x 300 pixels give
    // 1.05 * max(5, 1.67) = 5.25 units per pixel.
    s.scale = 1.05 * std::max((s.maxX - s.minX) / width, (s.maxY - s.minY) / heightPx);
    s.fitted = true;
  }
  c.list = ImGui::GetWindowDrawList();
  c.end = ImVec2(origin.x + width, origin.y + heightPx);
  c.list->AddRectFilled(origin, c.end, IM_COL32(22, 35, 49, 255));
  // The invisible button claims the three mouse buttons, so a drag on the canvas does not move the
  // window, and the item stays active when the pointer leaves it with a button held.
  ImGui::InvisibleButton("##overviewCanvas", ImVec2(width, heightPx),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  s.hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  const ImGuiIO& io = ImGui::GetIO();
  // While a pair is being selected the left button picks images, so it must not count as a drag
  // that moves the mark.
  c.leftDrag = !s.selecting && active && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  c.o = pg::Vec2{origin.x, origin.y};
  // The function refers to s and c instead of copying them. It follows a later change of centre or
  // scale, but c must stay where it is for as long as the function is used.
  c.toCanvas = [&s, &c](pg::Vec2 p) {
    const pg::Vec2 q = OverviewWorldToCanvas(s, p, c.o, c.width, c.height);
    return ImVec2(static_cast<float>(q.x), static_cast<float>(q.y));
  };
  c.mouse = OverviewCanvasToWorld(s, {io.MousePos.x, io.MousePos.y}, c.o, width, heightPx);
  const pg::Vec2 mouse = c.mouse;
  s.canvasOrigin[0] = origin.x;
  s.canvasOrigin[1] = origin.y;
  s.canvasWidth = width;
  s.canvasHeight = heightPx;
  s.canvasFrame = ImGui::GetFrameCount();

  c.hoveredImage = -1;
  if (s.hovered) {
    // Footprints overlap, so among those that contain the pointer the image whose position is
    // nearest to it wins.
    double best = 1e300;
    for (size_t i = 0; i < s.footprints.size(); ++i) {
      const OverviewFootprint& f = s.footprints[i];
      if (f.polygon.size() < 3 || !block.images[i].enabled || !pg::PolygonContains(f.polygon, mouse)) continue;
      const double dist = Distance(f.position, mouse);
      if (dist < best) {
        best = dist;
        c.hoveredImage = static_cast<int>(i);
      }
    }
  }
}

// Drive: the mark follows a resting pointer.
void DriveOverviewMark(OverviewWindowState& s, ImageStereoPanel& panel, OverviewCanvas& c, bool driveAllowed,
                       bool centre, int& answer) {
  const ImGuiIO& io = ImGui::GetIO();
  const pg::Vec2 mouse = c.mouse;
  const bool leftDrag = c.leftDrag;
  const bool menuOpen = ImGui::IsPopupOpen("##overviewMenu");
  c.middleDown = ImGui::IsMouseDown(ImGuiMouseButton_Middle);
  const bool middleDown = c.middleDown;
  // Another use of the pointer, such as a drag, panning, the menu or pair selection, rules driving
  // out, and the mark then stays where it is.
  const bool driveCandidate = driveAllowed && s.hovered && !s.selecting && !leftDrag && !s.panning &&
                              panel.GeometrySetUp() && !menuOpen && !middleDown;
  const double dt = io.DeltaTime > 0 ? io.DeltaTime : 1.0 / 60;
  double moved = 0;
  // A stored position at or below -1e8 means there is no earlier one, and the first frame counts
  // as no movement.
  if (s.lastPointer[0] > -1e8f) moved = std::hypot(io.MousePos.x - s.lastPointer[0], io.MousePos.y - s.lastPointer[1]);
  s.lastPointer[0] = io.MousePos.x;
  s.lastPointer[1] = io.MousePos.y;
  // The speed is smoothed with a time constant of 0.08 s, which makes it independent of the frame
  // rate: at 60 frames per second each frame takes in about 19 % of the difference.
  s.pointerSpeed += (moved / dt - s.pointerSpeed) * (1 - std::exp(-dt / 0.08));
  if (!driveCandidate) {
    if (s.driving) LogInfo("[overview] drive off");
    s.driving = false;
    s.restTime = 0;
  } else if (!s.driving) {
    // Driving starts after 0.2 s below 60 pixels per second, about 12 frames at 60 per second. One
    // faster frame sets the wait back to zero.
    s.restTime = s.pointerSpeed < 60 ? s.restTime + dt : 0;
    if (s.restTime >= 0.2) {
      s.driving = true;
      LogInfo("[overview] drive on at %.3f %.3f", mouse.x, mouse.y);
    }
  }
  // On the frame that starts driving the pointer may be still, so the full rest time also lets the
  // mark jump to it. After that restTime is zero and only movement counts.
  if (s.driving && (moved > 0 || s.restTime >= 0.2)) {
    s.restTime = 0;
    const std::optional<pg::Vec3> mark = panel.geometry.CursorWorldPoint();
    // Moves of up to half a pixel are left out, so a mark already under the pointer is not sent
    // again.
    if (!mark || Distance({mark->x, mark->y}, mouse) > s.scale / 2) {
      // The pointer gives no height, so the mark keeps its own, or takes MarkHeight when it has no
      // world point.
      panel.MoveToPlanCursor({mouse.x, mouse.y, mark ? mark->z : panel.geometry.MarkHeight()}, centre);
      answer = kOverviewFollow;
    }
  }
}

// Go and follow with the left button.
void FollowLeftButton(OverviewWindowState& s, const OverviewCanvas& c, int& answer) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 origin = c.origin, end = c.end;
  const bool leftDrag = c.leftDrag;
  if (leftDrag) {
    // A held drag can leave the canvas; the point is kept on its edge.
    const float cx = std::clamp(io.MousePos.x, origin.x, end.x), cy = std::clamp(io.MousePos.y, origin.y, end.y);
    const pg::Vec2 p = OverviewCanvasToWorld(s, {cx, cy}, c.o, c.width, c.height);
    // The press itself is a go and the drag after it a follow, sent once the point is more than
    // half a pixel from the last one sent.
    if (!s.leftHeld) {
      s.goPoint = p;
      s.goRequested = true;
      answer = kOverviewGo;
      s.lastSent = p;
      LogInfo("[overview] left button at %.3f %.3f", p.x, p.y);
    } else if (Distance(p, s.lastSent) > s.scale / 2) {
      s.goPoint = p;
      s.goRequested = true;
      answer = kOverviewFollow;
      s.lastSent = p;
    }
  }
  // Stored on frames without a drag too, so the next press counts as a new one.
  s.leftHeld = leftDrag;
}

// Keep the action in view: the mark, or the extent, back inside the canvas.
void KeepOverviewActionInView(OverviewWindowState& s, ImageStereoPanel& panel, const OverviewCanvas& c,
                              const std::vector<pg::Vec2>& extent, const OverviewOverlay& overlay) {
  const ImVec2 origin = c.origin;
  const float width = c.width, heightPx = c.height;
  // The view moves by itself only while the pointer is elsewhere; otherwise the plan would slip
  // away under the user's hand.
  if (!s.hovered && !s.panning && s.fitted) {
    std::optional<pg::Vec2> target;
    if (overlay.stereoShown) {
      if (const auto mark = panel.geometry.CursorWorldPoint()) target = pg::Vec2{mark->x, mark->y};
    } else if (extent.size() >= 4) {
      // Corners 0 and 2 lie opposite each other, so their mean is the middle of the extent.
      target = 0.5 * (extent[0] + extent[2]);
    }
    if (target) {
      const pg::Vec2 q = OverviewWorldToCanvas(s, *target, c.o, width, heightPx);
      // A target in the outer tenth of the canvas is brought to the centre. On a canvas 400 pixels
      // wide, 40 to 360 from its left edge is left alone.
      if (q.x < origin.x + 0.1 * width || q.x > origin.x + 0.9 * width || q.y < origin.y + 0.1 * heightPx ||
          q.y > origin.y + 0.9 * heightPx) {
        s.centreX = target->x;
        s.centreY = target->y;
      }
    }
  }
}

// The block: the map under it, the footprints, strips, image centres and
// labels, the excluded pairs, the current pair and its model, the extent.
void DrawOverviewBlock(const OverviewWindowState& s, ImageStereoPanel& panel, const pg::PhotoBlock& block, double d,
                       const OverviewCanvas& c, const std::vector<pg::Vec2>& extent, const OverviewOverlay& overlay) {
  ImDrawList* list = c.list;
  const ToCanvas& toCanvas = c.toCanvas;
  // The map goes first because later drawing covers earlier drawing. A texture of 0 means no map.
  if (overlay.texture) {
    list->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(overlay.texture)),
                   toCanvas({overlay.left, overlay.top}), toCanvas({overlay.right, overlay.bottom}), ImVec2(0, 0),
                   ImVec2(1, 1), IM_COL32(255, 255, 255, 210));
  }
  for (const OverviewFootprint& f : s.footprints) DrawOverviewPolygon(list, toCanvas, f.polygon, IM_COL32(111, 168, 160, 112), 1);
  for (const std::vector<int>& strip : s.strips) {
    for (size_t k = 1; k < strip.size(); ++k) {
      list->AddLine(toCanvas(s.footprints[static_cast<size_t>(strip[k - 1])].position),
                    toCanvas(s.footprints[static_cast<size_t>(strip[k])].position), IM_COL32(111, 168, 160, 80), 1);
    }
  }
  const ImU32 dot = IM_COL32(176, 216, 210, 192);
  for (size_t i = 0; i < s.footprints.size(); ++i) {
    // Disabled images get no dot or label, though the strip lines above still pass through their
    // positions.
    if (!block.images[i].enabled) continue;
    const OverviewFootprint& f = s.footprints[i];
    const ImVec2 at = toCanvas(f.position);
    list->AddCircleFilled(at, 2, dot);
    if (f.polygon.size() >= 3) {
      const ImVec2 a = toCanvas(f.polygon[0]), b = toCanvas(f.polygon[2]);
      const float diagonal = std::hypot(b.x - a.x, b.y - a.y);
      const std::string& label = block.images[i].label;
      // A label appears once the footprint's diagonal is at least three times its width, so a 40
      // pixel label needs 120 pixels. This keeps a zoomed-out plan readable.
      if (3 * ImGui::CalcTextSize(label.c_str()).x <= diagonal) list->AddText(ImVec2(at.x + 4, at.y + 2), dot, label.c_str());
    }
  }
  for (const pg::ImagePair& p : panel.excludedPairs) {
    // Both indices are checked against the footprints, since the excluded pairs are kept by the
    // panel and not by this window.
    if (p.first < 0 || p.second < 0 || p.first >= static_cast<int>(s.footprints.size()) ||
        p.second >= static_cast<int>(s.footprints.size())) {
      continue;
    }
    DashedLine(list, toCanvas(s.footprints[static_cast<size_t>(p.first)].position),
               toCanvas(s.footprints[static_cast<size_t>(p.second)].position), IM_COL32(255, 64, 64, 192), 2);
  }
  if (panel.HasPair()) {
    for (const int i : {panel.currentImages.first, panel.currentImages.second}) {
      if (i >= 0 && i < static_cast<int>(s.footprints.size())) {
        DrawOverviewPolygon(list, toCanvas, s.footprints[static_cast<size_t>(i)].polygon, IM_COL32(255, 0, 255, 255), 2,
                            IM_COL32(255, 170, 255, 40));
      }
    }
    DrawOverviewPolygon(list, toCanvas, panel.currentPair->ModelArea(d, 0.1), IM_COL32(255, 216, 48, 224), 2);
  }
  if (extent.size() >= 4) DrawOverviewPolygon(list, toCanvas, extent, IM_COL32(61, 230, 211, 192), 1.5f);
}

// Over the block: the pair the pointer would take, the ground points, the
// remembered point, the stereo view and its mark, the selection's images and
// the help line.
void DrawOverviewMarks(OverviewWindowState& s, ImageStereoPanel& panel, double d, OverviewCanvas& c,
                       bool driveAllowed, const OverviewOverlay& overlay) {
  const ImGuiIO& io = ImGui::GetIO();
  ImDrawList* list = c.list;
  const ToCanvas& toCanvas = c.toCanvas;
  const ImVec2 origin = c.origin, end = c.end;
  const pg::Vec2 mouse = c.mouse;
  const int hoveredImage = c.hoveredImage;
  // True between the first moment of rest and the start of driving. It reads the restTime that
  // DriveOverviewMark has just updated.
  c.arming = s.hovered && driveAllowed && !s.driving && !s.selecting && s.restTime > 0;
  if (c.arming) {
    // Shows beforehand which pair the panel would choose at the pointer, taken at the ground
    // height d.
    const pg::ImagePair next = panel.RoamingChoice({mouse.x, mouse.y, d});
    for (const int i : {next.first, next.second}) {
      if (i >= 0 && i < static_cast<int>(s.footprints.size())) {
        DrawOverviewPolygon(list, toCanvas, s.footprints[static_cast<size_t>(i)].polygon, IM_COL32(255, 255, 0, 255), 1.5f);
      }
    }
    // The arc starts at the top and closes as the wait runs out: 0.1 s of the 0.2 s is half a
    // circle.
    const float sweep = static_cast<float>(std::min(s.restTime / 0.2, 1.0) * 2 * IM_PI);
    list->PathArcTo(io.MousePos, 11, -IM_PI / 2, -IM_PI / 2 + sweep, 24);
    list->PathStroke(IM_COL32(255, 255, 0, 255), 0, 2.5f);
  }
  c.hoveredGround = -1;
  // A ground point counts as hit within 9 pixels. The limit shrinks to the best distance so far,
  // and at equal distance the later point, drawn on top, wins.
  double nearest = 9;
  for (size_t i = 0; i < overlay.groundPoints.size(); ++i) {
    const OverviewGroundPoint& g = overlay.groundPoints[i];
    const ImVec2 at = toCanvas({g.x, g.y});
    const ImU32 fill = g.flagged ? IM_COL32(64, 208, 255, 255) : IM_COL32(64, 255, 96, 255);
    const ImVec2 apex(at.x, at.y - 5), left(at.x - 4.5f, at.y + 3.5f), right(at.x + 4.5f, at.y + 3.5f);
    list->AddTriangleFilled(apex, left, right, fill);
    list->AddTriangle(apex, left, right, IM_COL32(0, 0, 0, 200), 1);
    const double dist = std::hypot(at.x - io.MousePos.x, at.y - io.MousePos.y);
    if (s.hovered && dist <= nearest) {
      nearest = dist;
      c.hoveredGround = static_cast<int>(i);
    }
  }
  if (overlay.rememberedShown) list->AddCircle(toCanvas(overlay.rememberedPoint), 9, IM_COL32(255, 224, 106, 255), 24, 2);
  if (overlay.stereoShown && panel.GeometrySetUp()) {
    // With an output size the outline is that of the picture shown there, where the mark may be
    // fixed; otherwise it is the panel's own viewport.
    const std::vector<pg::Vec2> view =
        overlay.outputWidth > 0 && overlay.outputHeight > 0
            ? panel.geometry.ScreenRectCorners(overlay.outputWidth, overlay.outputHeight, overlay.fixedMark)
            : panel.geometry.ViewportCorners();
    DrawOverviewPolygon(list, toCanvas, view, IM_COL32(255, 255, 255, 112), 1);
    if (const auto mark = panel.geometry.CursorWorldPoint()) {
      const ImVec2 m = toCanvas({mark->x, mark->y});
      const ImU32 colour = IM_COL32(255, 64, 255, 255);
      list->AddCircle(m, 6, colour, 20, 2);
      list->AddLine(ImVec2(m.x - 10, m.y), ImVec2(m.x + 10, m.y), colour, 1.5f);
      list->AddLine(ImVec2(m.x, m.y - 10), ImVec2(m.x, m.y + 10), colour, 1.5f);
    }
  }
  // Returns a reference and does not check the index, so the callers below test for a negative one
  // first.
  const auto footprintOf = [&](int i) -> const pg::Polygon& { return s.footprints[static_cast<size_t>(i)].polygon; };
  if (s.selecting) {
    if (s.firstImage >= 0) {
      DrawOverviewPolygon(list, toCanvas, footprintOf(s.firstImage), IM_COL32(0, 255, 0, 255), 2, IM_COL32(0, 128, 0, 80));
    }
    if (hoveredImage >= 0 && s.firstImage < 0) {
      DrawOverviewPolygon(list, toCanvas, footprintOf(hoveredImage), IM_COL32(0, 255, 0, 255), 1.5f);
    } else if (hoveredImage >= 0 && hoveredImage != s.firstImage) {
      // The second image is tried before the click: yellow and orange when the two form a model,
      // red when they do not.
      const bool model = panel.PairHasModel(s.firstImage, hoveredImage, d);
      DrawOverviewPolygon(list, toCanvas, footprintOf(hoveredImage),
                          model ? IM_COL32(255, 255, 0, 255) : IM_COL32(180, 0, 0, 255), 2,
                          model ? IM_COL32(255, 128, 0, 80) : IM_COL32(255, 0, 0, 64));
    }
  } else if (hoveredImage >= 0) {
    DrawOverviewPolygon(list, toCanvas, footprintOf(hoveredImage), IM_COL32(111, 245, 228, 255), 1.5f);
  }
  const char* how = Translate("lmtr.overview.how");
  const ImVec2 size = ImGui::CalcTextSize(how);
  const ImVec2 at(origin.x + 6, end.y - 5 - size.y);
  list->AddRectFilled(ImVec2(at.x - 3, at.y - 2), ImVec2(at.x + size.x + 3, at.y + size.y + 2), IM_COL32(16, 24, 36, 200), 3);
  list->AddText(at, IM_COL32(232, 244, 242, 255), how);
}

// Tooltips: a ground point's name, else the image under the pointer.
void ShowOverviewTooltips(const OverviewWindowState& s, const pg::PhotoBlock& block, const OverviewCanvas& c,
                          const OverviewOverlay& overlay) {
  const int hoveredGround = c.hoveredGround, hoveredImage = c.hoveredImage;
  const bool arming = c.arming, middleDown = c.middleDown;
  // A ground point takes precedence over the image beneath it. While driving no tooltip shows, as
  // it would hide the place being followed.
  if (hoveredGround >= 0 && !s.driving) {
    ShowTextTooltip(overlay.groundPoints[static_cast<size_t>(hoveredGround)].name.c_str());
  } else if (hoveredImage >= 0 && !s.driving && !arming && !middleDown) {
    // Strips are counted from 1 for the reader, so an image without a strip shows 0.
    ShowTextTooltip(TranslateFormat("lmtr.overview.image_tip", block.images[static_cast<size_t>(hoveredImage)].label.c_str(),
                                    s.footprints[static_cast<size_t>(hoveredImage)].strip + 1));
  }
}

// Wheel and panning.
void ZoomAndPanOverview(OverviewWindowState& s, const OverviewCanvas& c) {
  const ImGuiIO& io = ImGui::GetIO();
  const pg::Vec2 mouse = c.mouse;
  const bool middleDown = c.middleDown;
  if (s.hovered && io.MouseWheel != 0) {
    // One notch forward multiplies the scale by 0.8, and the centre moves so that the point under
    // the pointer stays put. With centre 100 and pointer at 200 the new centre is 120: the
    // distance 80 at 0.8 of the scale is as many pixels as before.
    const double f = std::pow(0.8, io.MouseWheel);
    s.centreX = (s.centreX - mouse.x) * f + mouse.x;
    s.centreY = (s.centreY - mouse.y) * f + mouse.y;
    s.scale *= f;
  }
  // Panning has to begin on the canvas but lasts until the button is released, even outside it.
  if (s.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) s.panning = true;
  if (s.panning) {
    if (middleDown) {
      s.centreX -= io.MouseDelta.x * s.scale;
      // The signs differ because screen y runs down while world y runs up.
      s.centreY += io.MouseDelta.y * s.scale;
    } else {
      s.panning = false;
    }
  }
}

// Pair selection: the first image, then the second one makes the pair.
void SelectOverviewPair(OverviewWindowState& s, ImageStereoPanel& panel, const pg::PhotoBlock& block,
                        const OverviewCanvas& c, int& answer) {
  const ImGuiIO& io = ImGui::GetIO();
  const int hoveredImage = c.hoveredImage;
  if (s.selecting) {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
      s.selecting = false;
      s.firstImage = -1;
    } else if (s.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && hoveredImage >= 0) {
      // A click on the first image again keeps it as the first, so an image is never paired with
      // itself.
      if (s.firstImage < 0 || s.firstImage == hoveredImage) {
        s.firstImage = hoveredImage;
      } else {
        // Holding Shift at the second click asks for the pair to be locked.
        const bool lock = io.KeyShift;
        const int first = s.firstImage;
        if (panel.SelectPairByImages(first, hoveredImage, lock)) {
          answer = kOverviewGo;
          LogInfo("[overview] pair selected %s - %s%s", block.images[static_cast<size_t>(first)].label.c_str(),
                  block.images[static_cast<size_t>(hoveredImage)].label.c_str(), lock ? " (locked)" : "");
          s.message.clear();
          s.selecting = false;
          s.firstImage = -1;
        } else {
          // The first image stays chosen after a refusal, so another second image can be tried at
          // once.
          s.message = Translate("lmtr.overview.not_a_model");
        }
      }
    }
  }
}

// Context menu.
void OverviewContextMenu(OverviewWindowState& s, ImageStereoPanel& panel, const OverviewCanvas& c, int& answer) {
  const pg::Vec2 mouse = c.mouse;
  if (s.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
    ImGui::OpenPopup("##overviewMenu");
    // The point is kept from the moment the menu opens, since the pointer has moved to the menu
    // entry by the time it is clicked.
    s.menuPoint = mouse;
  }
  if (ImGui::BeginPopup("##overviewMenu")) {
    if (ImGui::MenuItem(Translate("lmtr.overview.visit_here"))) {
      s.goPoint = s.menuPoint;
      s.goRequested = true;
      answer = kOverviewGo;
    }
    if (ImGui::MenuItem(Translate("lmtr.menu.stereo.visit_point"))) s.visitRequested = true;
    if (ImGui::MenuItem(Translate("lmtr.menu.stereo.lock_pair"), nullptr, panel.pairLocked, panel.HasPair())) {
      panel.pairLocked = !panel.pairLocked;
    }
    // Changing or excluding a pair is greyed out while the pair is locked.
    const bool pairCommands = panel.GeometrySetUp() && !panel.pairLocked;
    if (ImGui::MenuItem(Translate("lmtr.menu.stereo.change_pair"), nullptr, false, pairCommands)) panel.NextPairAtCursor();
    if (ImGui::MenuItem(Translate("lmtr.menu.stereo.exclude_pair"), nullptr, false, pairCommands)) {
      panel.ExcludeCurrentPair();
    }
    ImGui::EndPopup();
  }
}

}  // namespace

int DrawOverviewWindow(OverviewWindowState& s, ImageStereoPanel& panel, unsigned dockNode,
                       const std::vector<pg::Vec2>& extent, bool centre, bool driveAllowed,
                       const OverviewOverlay& overlay) {
  // The interface library has no docking: the window floats where it was left.
  (void)dockNode;
  // The part after ### alone gives the window its identity, so position and size survive a change
  // of language.
  const std::string title = std::string(Translate("lmtr.overview.title")) + "###Overview";
  if (s.bringUp) {
    s.bringUp = false;
    ImGui::SetNextWindowCollapsed(false);
    ImGui::SetNextWindowFocus();
  }
  if (!ImGui::Begin(title.c_str())) {
    // ImGui requires End after Begin even when Begin returns false, so each early return here
    // calls it.
    ImGui::End();
    return kOverviewNothing;
  }
  int answer = kOverviewNothing;
  if (!panel.block) {
    ImGui::TextWrapped("%s", Translate("lmtr.stereo.no_block"));
    // Forgetting the block makes the next one count as new, with a fresh fit and selection.
    s.block = nullptr;
    ImGui::End();
    return answer;
  }
  const pg::PhotoBlock& block = *panel.block;
  const std::optional<double> height = panel.NavigationHeight();
  if (!height) {
    ImGui::TextWrapped("%s", Translate(panel.EstimatedGround().done ? "lmtr.overview.no_ground" : "lmtr.overview.measuring"));
    ImGui::End();
    return answer;
  }
  const double d = *height;
  bool newBlock = false;
  if (OverviewNeedsRebuild(s, block, d, &newBlock)) {
    BuildOverviewFootprints(s, panel, block, d);
    // A change of height alone keeps the view and the selection. With a new block they must go,
    // because firstImage is an index into the old one.
    if (newBlock) {
      s.fitted = false;
      s.selecting = false;
      s.firstImage = -1;
    }
  }

  DrawOverviewToolbar(s, panel, block, d);
  OverviewCanvas canvas;
  LayOutOverviewCanvas(s, block, canvas);
  DriveOverviewMark(s, panel, canvas, driveAllowed, centre, answer);
  FollowLeftButton(s, canvas, answer);
  // Centring again comes before the drawing, so the moved view is already used in this frame; zoom
  // and panning come after it and show in the next.
  KeepOverviewActionInView(s, panel, canvas, extent, overlay);
  // Footprints can reach far beyond the canvas, and the clip keeps them off the rest of the
  // window. It is taken away before the tooltips.
  canvas.list->PushClipRect(canvas.origin, canvas.end, true);
  DrawOverviewBlock(s, panel, block, d, canvas, extent, overlay);
  DrawOverviewMarks(s, panel, d, canvas, driveAllowed, overlay);
  canvas.list->PopClipRect();
  ShowOverviewTooltips(s, block, canvas, overlay);
  ZoomAndPanOverview(s, canvas);
  SelectOverviewPair(s, panel, block, canvas, answer);
  OverviewContextMenu(s, panel, canvas, answer);
  ImGui::End();
  return answer;
}

}  // namespace lumetra
