// The status bar, the coordinate readout of the stereo eyes, the mono image
// window and the orientation triad of the drawing canvas.
#include "app/shell/status_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/foundation/log.h"
#include "app/foundation/overlay_renderer.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/shell_text.h"
#include "app/stereo/stereo_view_geometry.h"
#include "project/storage.h"

namespace lumetra {

std::string CoordinateText(double x, double y, std::optional<double> z) {
  char text[160];
  if (z && !std::isnan(*z)) return TranslateFormat("status.coord_fmt", x, y, *z);
  std::snprintf(text, sizeof text, "X %.3f   Y %.3f   Z  ---.---", x, y);
  return text;
}

const char* StereoFollowStatusKey(int followState) {
  switch (followState) {
    case 1:
      return "lmtr.stereo.follow_locked";
    case 2:
      return "lmtr.stereo.follow_no_roaming";
    case 3:
      return "lmtr.stereo.follow_no_pair";
    default:
      return nullptr;
  }
}

int SurfaceProgressPercent(int64_t done, int64_t total) {
  if (total <= 0) return 0;
  return static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total));
}

std::string FolderDisplayName(const std::filesystem::path& folder) {
  std::filesystem::path p = folder;
  while (!p.empty() && p.filename().empty() && p.has_relative_path()) p = p.parent_path();
  return PathText(p.filename());
}

bool TriadFits(float width, float height) { return width >= 260 && height >= 160; }

PixelRect EyeReadoutBox(const PixelRect& viewport, float h, float s, float widest) {
  const float width = std::lround(24 * s + widest + 10);
  const float height = std::lround(0.72f * h + 10 + 0.35f * 0.45f * h + 2 * (h + 0.45f * h) + 2 * h + 0.45f * h + 10);
  PixelRect box;
  box.x = viewport.x + 6;
  box.y = viewport.y + 6;
  box.width = static_cast<int32_t>(std::min<float>(width, float(viewport.width - 8)));
  box.height = static_cast<int32_t>(std::min<float>(height, float(viewport.height - 8)));
  return box;
}

void DrawEyeCoordinateReadout(const StereoMarkStyle& style, const PixelRect& viewport, float scale, int /*eye*/,
                              int surfaceHeight, double x, double y, double z) {
  if (!style.coordsEnabled || viewport.Empty()) return;
  const float h = std::clamp(style.coordsHeightPx, 8.0f, 80.0f);
  const float s = scale > 0 ? scale : 1.0f;
  char lines[3][48];
  std::snprintf(lines[0], sizeof lines[0], "X %.3f", x);
  std::snprintf(lines[1], sizeof lines[1], "Y %.3f", y);
  std::snprintf(lines[2], sizeof lines[2], "Z %.3f", z);
  float widest = 0;
  for (const char* line : lines) widest = std::max(widest, StrokeTextWidth(h, s, line));
  const PixelRect box = EyeReadoutBox(viewport, h, s, widest);
  const int32_t W = viewport.x + viewport.width;
  const int32_t H = surfaceHeight;
  DrawOverlayQuad(box, W, H, 0, false, true, false, 0.04f, 0.05f, 0.09f, 0.78f, 0, 0, 1, 1, -1);
  const auto& c = style.coordsColor;
  const float left = viewport.x + 12 * s;
  // Baselines from the top of the box; the renderer's y runs upwards.
  const float labelBase = box.y + 5 + 0.72f * h;
  const float xBase = labelBase + 0.35f * 0.45f * h + h;
  const float yBase = xBase + 1.45f * h;
  const float zBase = yBase + 2.45f * h;
  auto up = [H](float top) { return static_cast<float>(H) - top; };
  const std::optional<PixelRect> clip = box;
  DrawStrokeText(W, H, left, up(labelBase), 0.72f * h, s, 1, std::max(0.12f * 0.72f * h, 1.6f), c[0], c[1], c[2],
                 0.55f * c[3], "WCS", clip);
  DrawStrokeText(W, H, left, up(xBase), h, s, 1, std::max(0.12f * h, 2.0f), c[0], c[1], c[2], c[3], lines[0], clip);
  DrawStrokeText(W, H, left, up(yBase), h, s, 1, std::max(0.12f * h, 2.0f), c[0], c[1], c[2], c[3], lines[1], clip);
  DrawStrokeText(W, H, left, up(zBase), 2 * h, s, 1, std::max(0.24f * h, 2.5f), c[0], c[1], c[2], c[3], lines[2],
                 clip);
}

namespace {

void Piece(const std::string& text) {
  ImGui::SameLine(0, 0);
  ImGui::TextUnformatted(text.c_str());
}

}  // namespace

std::optional<StatusPoint> AppShell::StatusBarPoint() const {
  const imagestereo::StereoViewGeometry* geometry = stereo->Geometry();
  const bool linked = StereoLinked();
  std::optional<pg::Vec3> world;
  if (linked && geometry) world = geometry->CursorWorldPoint();
  // The mark's height wins over every other height while it is known.
  std::optional<double> z;
  if (linked && world) {
    z = world->z;
  } else if (stereoOffHeight.heightChosenWithStereoOff) {
    z = stereoOffHeight.chosenHeight;
  }
  if (drawingPanel.State().planMouseValid) {
    return StatusPoint{drawingPanel.State().planMouseX, drawingPanel.State().planMouseY, z || linked ? z : PlanMouseDsmHeight()};
  }
  if (linked && world) {
    const PlanPoint d = WorldToDrawing(world->x, world->y);
    return StatusPoint{d.x, d.y, world->z};
  }
  return std::nullopt;
}

void AppShell::DrawStatusBar() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float height = ImGui::GetFrameHeight();
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x, viewport->Pos.y + viewport->Size.y - height));
  ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 2));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_MenuBarBg));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus;
  const bool open = ImGui::Begin("##StatusBar", nullptr, flags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  if (open) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::PushClipRect(start, ImVec2(viewport->Pos.x + viewport->Size.x - 12, start.y + height), true);
    ImGui::TextUnformatted("");
    const bool linked = StereoLinked();
    if (DrawingReady()) {
      const std::optional<StatusPoint> point = StatusBarPoint();
      Piece(point ? CoordinateText(point->x, point->y, point->z) : std::string(kNoCoordinateText));
      terrainWindows.DrawMapSystemStatus();
      Piece("  |  " + FolderDisplayName(project->folder));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", PathText(project->folder).c_str());
      const std::string& message = cadView->LastStatus();
      if (!message.empty()) Piece("  |  " + message);
    } else {
      Piece(Translate("lmtr.status.no_project"));
    }
    if (linked) {
      Piece("  |");
      ImGui::SameLine(0, 0);
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 0));
      const std::string label =
          std::string(TranslateFormat("lmtr.stereo.zoom_status", stereo->MagnificationText().c_str())) +
          "##stereoZoom";
      if (ImGui::SmallButton(label.c_str())) {
        stereo->ZoomOneToOne();
        if (settings.stereoPlanSync) {
          if (const imagestereo::StereoViewGeometry* g = stereo->Geometry()) {
            SetPlanScale(g->metresPerPixel * stereo->PlanToStereoRatio(), 0);
          }
        }
      }
      ImGui::PopStyleVar();
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.stereo.zoom_status_tip"));
      if (const char* key = StereoFollowStatusKey(stereo->FollowState())) {
        ImGui::SameLine(0, 0);
        ImGui::TextColored(ImVec4(1, 0.75f, 0.3f, 1), "  %s", Translate(key));
      }
    }
    if (stereoEnabled && stereoOutputLink->Presenting()) {
      for (const std::string& line : {stereo->StatusText(), stereo->AutoZStatusText()}) {
        if (!line.empty()) Piece("  |  " + line);
      }
    }
    long long surfaceDone = 0, surfaceTotal = 0;
    const bool surfaceRunning = surfaces.SurfaceJobRunning(&surfaceDone, &surfaceTotal);
    const bool stereoLoading = stereoEnabled && stereo->Loading();
    if (stereoLoading && !surfaceRunning) Piece(std::string("  |  ") + Translate("lmtr.stereo.waiting_ground"));
    if (surfaceRunning) {
      const int percent = surfaceTotal > 0 ? static_cast<int>(surfaceDone * 100 / surfaceTotal) : 0;
      Piece(std::string("  |  ") +
            TranslateFormat(stereoLoading ? "lmtr.stereo.waiting_surface" : "lmtr.surface.status_running", percent));
    }
    if (!statusText.empty()) Piece("  |  " + statusText);
    ImGui::PopClipRect();
  }
  ImGui::End();
}

bool AppShell::BeginCanvasOverlay(const char* id, float x, float y, float pivotX, float pivotY) {
  ImGuiWindow* parent = ImGui::GetCurrentWindow();
  overlayLayout_.cursorPos[0] = parent->DC.CursorPos.x;
  overlayLayout_.cursorPos[1] = parent->DC.CursorPos.y;
  overlayLayout_.prevLine[0] = parent->DC.CursorPosPrevLine.x;
  overlayLayout_.prevLine[1] = parent->DC.CursorPosPrevLine.y;
  overlayLayout_.maxPos[0] = parent->DC.CursorMaxPos.x;
  overlayLayout_.maxPos[1] = parent->DC.CursorMaxPos.y;
  overlayLayout_.lineSize[0] = parent->DC.CurrLineSize.y;
  overlayLayout_.lineSize[1] = parent->DC.PrevLineSize.y;
  overlayLayout_.lineOffset[0] = parent->DC.CurrLineTextBaseOffset;
  overlayLayout_.lineOffset[1] = parent->DC.PrevLineTextBaseOffset;
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID(id);
  const float w = storage->GetFloat(key + 1, 0), h = storage->GetFloat(key + 2, 0);
  ImGui::SetCursorScreenPos(ImVec2(x - pivotX * w, y - pivotY * h));
  ImVec4 background = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
  background.w = 0.55f;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, background);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, ImGui::GetStyle().WindowRounding);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, ImGui::GetStyle().WindowBorderSize);
  // A child window cannot size itself to its content here: it takes the size
  // its content had in the previous frame (a pixel before the first one, so
  // that it never spreads over the canvas).
  // Named by its text id, so that its window name holds it ("##OrientTriad").
  const bool open = ImGui::BeginChild(id, ImVec2(std::max(w, 1.0f), std::max(h, 1.0f)), true,
                                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  return open;
}

void AppShell::EndCanvasOverlay(const char* id) {
  const ImGuiWindow* child = ImGui::GetCurrentWindow();
  const ImVec2 padding = child->WindowPadding;
  const ImVec2 size(child->DC.CursorMaxPos.x - child->DC.CursorStartPos.x + 2 * padding.x,
                    child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y + 2 * padding.y);
  ImGui::EndChild();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID(id);
  storage->SetFloat(key + 1, size.x);
  storage->SetFloat(key + 2, size.y);
  ImGuiWindow* parent = ImGui::GetCurrentWindow();
  parent->DC.CursorPos = ImVec2(overlayLayout_.cursorPos[0], overlayLayout_.cursorPos[1]);
  parent->DC.CursorPosPrevLine = ImVec2(overlayLayout_.prevLine[0], overlayLayout_.prevLine[1]);
  parent->DC.CursorMaxPos = ImVec2(overlayLayout_.maxPos[0], overlayLayout_.maxPos[1]);
  parent->DC.CurrLineSize.y = overlayLayout_.lineSize[0];
  parent->DC.PrevLineSize.y = overlayLayout_.lineSize[1];
  parent->DC.CurrLineTextBaseOffset = overlayLayout_.lineOffset[0];
  parent->DC.PrevLineTextBaseOffset = overlayLayout_.lineOffset[1];
}

void AppShell::DrawOrientationTriad(float left, float top, float width, float height) {
  if (!DrawingReady() || !TriadFits(width, height)) return;
  static constexpr const char* kId = "##OrientTriad";
  if (BeginCanvasOverlay(kId, left + 8, top + 8, 0, 0)) {
    const float f = ImGui::GetFontSize();
    const float e = 5 * f;
    ImGui::InvisibleButton("##triadPlan", ImVec2(e, e));
    if (ImGui::IsItemClicked() && view3dOn) ToggleView3d();
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s", Translate(view3dOn ? "lmtr.triad.to_plan" : "lmtr.triad.plan"));
    }
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec2 c(0.5f * (min.x + max.x), 0.5f * (min.y + max.y));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The world axes on the screen's right R and up U: in plan X and Y, with
    // Z at the viewer; in the 3D view the camera's. The axis nearest the
    // viewer is drawn last.
    Vec3d R{1, 0, 0}, U{0, 1, 0};
    if (view3dOn && oblique) oblique->ScreenAxes(R, U);
    const Vec3d toViewer{R[1] * U[2] - R[2] * U[1], R[2] * U[0] - R[0] * U[2], R[0] * U[1] - R[1] * U[0]};
    struct Axis {
      const char* label;
      float ax, ay;
      ImU32 colour;
      double depth;
    };
    Axis axes[3];
    const ImU32 colours[3] = {IM_COL32(230, 70, 70, 255), IM_COL32(80, 200, 90, 255), IM_COL32(80, 140, 240, 255)};
    const char* labels[3] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k)
      axes[k] = {labels[k], static_cast<float>(R[k]), static_cast<float>(U[k]), colours[k], toViewer[k]};
    std::stable_sort(axes, axes + 3, [](const Axis& a, const Axis& b) { return a.depth < b.depth; });
    for (const Axis& a : axes) {
      if (std::hypot(a.ax, a.ay) < 0.15f) {
        draw->AddCircleFilled(c, 3.5f, a.colour);
        draw->AddText(ImVec2(c.x + 5, c.y + 2), a.colour, a.label);
        continue;
      }
      const ImVec2 tip(c.x + 0.38f * e * a.ax, c.y - 0.38f * e * a.ay);
      draw->AddLine(c, tip, a.colour, 2.5f);
      draw->AddCircleFilled(tip, 3, a.colour);
      draw->AddText(ImVec2(tip.x + (a.ax >= 0 ? 3 : -0.7f * f), tip.y - 0.5f * f), a.colour, a.label);
    }
    ImGui::SameLine();
    ImGui::BeginGroup();
    const char* sides[4] = {"panel.orientation_triad.front", "panel.orientation_triad.back",
                            "panel.orientation_triad.left", "panel.orientation_triad.right"};
    for (int i = 0; i < 4; ++i) {
      if (i % 2 == 1) ImGui::SameLine();
      if (ImGui::Button(Translate(sides[i]), ImVec2(5.2f * f, 1.5f * f))) {
        if (!view3dOn) ToggleView3d();
        if (view3dOn && oblique) oblique->EnterSideView(i);
      }
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", Translate("panel.orientation_triad.side_tooltip"));
      }
    }
    ImGui::EndGroup();
  }
  EndCanvasOverlay(kId);
}

void AppShell::DrawMonoImageWindow() {
  const std::string title = std::string(Translate("lmtr.image.title")) + "###ImageMono";
  // First use: the upper part of the right column, above the overview.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float bottom = viewport->WorkSize.y - ImGui::GetFrameHeight();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.78f, viewport->WorkPos.y),
                          ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x * 0.22f, bottom * 0.45f), ImGuiCond_FirstUseEver);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
  const bool shown = ImGui::Begin(title.c_str(), &imageViewOpen, ImGuiWindowFlags_NoCollapse);
  ImGui::PopStyleVar();
  if (!shown) {
    ImGui::End();
    return;
  }
  if (!stereo->HasPair()) {
    ImGui::TextWrapped("%s", Translate("lmtr.stereo.no_block"));
    ImGui::End();
    return;
  }
  float c = ImGui::GetIO().DisplayFramebufferScale.x;
  if (!(c > 0)) c = 1;
  ImVec2 size = ImGui::GetContentRegionAvail();
  size.x = std::max(size.x, 64.0f);
  size.y = std::max(size.y, 64.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 end(origin.x + size.x, origin.y + size.y);
  const unsigned texture = stereo->RenderMono(int(size.x * c), int(size.y * c));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(origin, end, IM_COL32(22, 35, 49, 255));
  if (texture) draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), origin, end);
  ImGui::InvisibleButton("##imageCanvas", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle);
  imagestereo::StereoViewGeometry* g = stereo->Geometry();
  const ImGuiIO& io = ImGui::GetIO();
  if (g && g->ready) {
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) monoDragging_ = true;
    if (monoDragging_) {
      if (ImGui::IsMouseDown(ImGuiMouseButton_Middle)) {
        if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) g->PanPixels(io.MouseDelta.x * c, io.MouseDelta.y * c);
      } else {
        monoDragging_ = false;
      }
    }
    if (ImGui::IsItemHovered() && ImGui::IsMousePosValid()) {
      drawingPanel.State().mouseOverDrawingView = true;
      const pg::Vec2 at{(io.MousePos.x - origin.x) * c, (io.MousePos.y - origin.y) * c};
      if (at.x != g->cursor.x || at.y != g->cursor.y) g->SetCursor(at);
      if (io.MouseWheel != 0) {
        if (io.KeyShift) {
          g->StepParallax(io.MouseWheel, io.KeyCtrl, 1.0);
        } else if (settings.stereoPlanSync) {
          ZoomStereoStep(std::pow(2.0, io.MouseWheel));
        } else {
          g->SetMagnification(g->Magnification() * std::pow(2.0, io.MouseWheel));
        }
      }
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        // With a command running the click is its next point, at the ground
        // the automatic elevation finds under the mark when it measures.
        const bool command = CadView() && CadView()->HasActiveTool();
        if (command) stereo->MeasureAtClick(30);
        if (const auto p = g->CursorWorldPoint()) {
          CadMessage(TranslateFormat("lmtr.stereo.point", p->x, p->y, p->z));
          LogInfo("[stereo] point %.3f %.3f %.3f", p->x, p->y, p->z);
          if (command) FeedImageClickToCommand();
        }
      }
    }
    // The stereo cursor in the mono picture.
    const StereoMarkStyle& m = settings.stereoMarkStyle;
    const ImVec2 at(origin.x + float(g->cursor.x) / c, origin.y + float(g->cursor.y) / c);
    const ImU32 colour = ImGui::ColorConvertFloat4ToU32(ImVec4(m.color[0], m.color[1], m.color[2], m.color[3]));
    const float t = m.thicknessPx, arm = m.crossArmHalfPx, diagonal = 0.7071f * arm;
    draw->PushClipRect(origin, end, true);
    const bool straight = m.shape == MarkShape::PointCross || m.shape == MarkShape::PointX || m.shape == MarkShape::Cross;
    const bool slanted = m.shape == MarkShape::PointX || m.shape == MarkShape::X;
    const bool dot = m.shape == MarkShape::Point || m.shape == MarkShape::PointCross || m.shape == MarkShape::PointX;
    if (straight) {
      draw->AddLine(ImVec2(at.x - arm, at.y), ImVec2(at.x + arm, at.y), colour, t);
      draw->AddLine(ImVec2(at.x, at.y - arm), ImVec2(at.x, at.y + arm), colour, t);
    }
    if (slanted) {
      draw->AddLine(ImVec2(at.x - diagonal, at.y - diagonal), ImVec2(at.x + diagonal, at.y + diagonal), colour, t);
      draw->AddLine(ImVec2(at.x - diagonal, at.y + diagonal), ImVec2(at.x + diagonal, at.y - diagonal), colour, t);
    }
    if (dot && m.radiusPx > 0) {
      if (m.ring) {
        draw->AddCircle(at, m.radiusPx, colour, 16, t);
      } else {
        draw->AddCircleFilled(at, m.radiusPx, colour);
      }
    }
    draw->PopClipRect();
  }
  ImGui::End();
}

}  // namespace lumetra
