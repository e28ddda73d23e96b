// The status bar and the coordinate readout of the stereo eyes.
#include "app/shell/status_bar.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/foundation/overlay_renderer.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/shell/shell_text.h"
#include "app/stereo/stereo_navigation.h"
#include "app/stereo/stereo_view_geometry.h"
#include "project/storage.h"

namespace lumetra {

// A missing height and a NaN take the same path: x 1234.5 and y 20 without a height read "X
// 1234.500   Y 20.000   Z  ---.---".
std::string CoordinateText(double x, double y, std::optional<double> z) {
  char text[160];
  if (z && !std::isnan(*z)) return TranslateFormat("status.coord_fmt", x, y, *z);
  // snprintf cuts the text at the buffer's size and still terminates it, however many digits a
  // huge coordinate has.
  std::snprintf(text, sizeof text, "X %.3f   Y %.3f   Z  ---.---", x, y);
  return text;
}

// Computed in double, so 100 * done cannot overflow the integer type. 2 of 3 gives 66, not 67, and
// the result is not capped at 100.
int SurfaceProgressPercent(int64_t done, int64_t total) {
  if (total <= 0) return 0;
  return static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total));
}

std::string FolderDisplayName(const std::filesystem::path& folder) {
  // filename() is empty for a path that ends in a separator, so these go first: "/data/site/"
  // gives "site".
  return PathText(WithoutTrailingSeparators(folder).filename());
}

bool TriadFits(float width, float height) { return width >= 260 && height >= 160; }

PixelRect EyeReadoutBox(const PixelRect& viewport, float h, float s, float widest) {
  const float width = std::lround(24 * s + widest + 10);
  // Adds up the small label, its gap, two lines of height h, the Z line of height 2h, the spacing
  // of 0.45h after each line and the margins. With h = 20 the sum is 144.55, rounded to 145.
  // DrawEyeCoordinateReadout places its baselines by the same factors, so change both together.
  const float height = std::lround(0.72f * h + 10 + 0.35f * 0.45f * h + 2 * (h + 0.45f * h) + 2 * h + 0.45f * h + 10);
  PixelRect box;
  box.x = viewport.x + 6;
  box.y = viewport.y + 6;
  // The box starts 6 pixels in and loses 8 in width, so at full size it ends 2 pixels before the
  // viewport's right edge.
  box.width = static_cast<int32_t>(std::min<float>(width, float(viewport.width - 8)));
  box.height = static_cast<int32_t>(std::min<float>(height, float(viewport.height - 8)));
  return box;
}

// Formats the three lines first, since the widest one sizes the box, then draws the translucent
// background and the texts over it, clipped to the box.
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
  // With h = 20 and the box at y = 6 the baselines lie at 25.4 for the label, 48.55 for X, 77.55
  // for Y and 126.55 for Z. The last step is 2.45h instead of 1.45h because the Z text is twice as
  // high.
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

// Continues the current line without a gap, so separators belong in the text itself. The text is
// not used as a format, so a percent sign in a folder name or message is shown as it stands.
void Piece(const std::string& text) {
  ImGui::SameLine(0, 0);
  ImGui::TextUnformatted(text.c_str());
}

}  // namespace

StatusBar::StatusBar(Host host) : host_(std::move(host)) {}

std::vector<std::string> StatusBar::Lines() const {
  std::vector<std::string> lines;
  for (const std::string& line : host_.presentedLines()) {
    if (!line.empty()) lines.push_back(line);
  }
  // Only this callback may be left unset here; calling an empty std::function throws, so the host
  // must set the others. The jobs' lines stay in a list of their own for the comparison with the
  // status text below.
  const std::vector<std::string> jobs = host_.jobLines ? host_.jobLines() : std::vector<std::string>();
  for (const std::string& line : jobs) {
    if (!line.empty()) lines.push_back(line);
  }
  long long surfaceDone = 0, surfaceTotal = 0;
  const bool surfaceRunning = host_.surfaceJob(&surfaceDone, &surfaceTotal);
  const bool stereoLoading = host_.stereoLoading();
  // The wait for the surface gets one line at most: this text while no surface job runs, otherwise
  // the job's line below with the percentage.
  if (stereoLoading && !surfaceRunning) lines.push_back(Translate("lmtr.stereo.waiting_ground"));
  if (surfaceRunning) {
    const int percent = SurfaceProgressPercent(surfaceDone, surfaceTotal);
    lines.push_back(TranslateFormat(stereoLoading ? "lmtr.stereo.waiting_surface" : "lmtr.surface.status_running", percent));
  }
  // A job that keeps the status text on its own line is not shown twice.
  const std::string status = host_.message();
  // Only an exact match with a whole job line suppresses the status text.
  if (!status.empty() && std::find(jobs.begin(), jobs.end(), status) == jobs.end()) lines.push_back(status);
  return lines;
}

void StatusBar::Draw() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float height = ImGui::GetFrameHeight();
  // Measured from the viewport's own position, which need not be 0, 0: with a viewport at y = 0,
  // 1080 high, and a bar of 24, the bar starts at 1056. Position and size must be set before
  // Begin, which uses them up.
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x, viewport->Pos.y + viewport->Size.y - height));
  ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 2));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_MenuBarBg));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus;
#ifdef IMGUI_HAS_DOCK
  flags |= ImGuiWindowFlags_NoDocking;  // the bar stays along the bottom in a docking build too
#endif
  const bool open = ImGui::Begin("##StatusBar", nullptr, flags);
  // Popped right after Begin, whether the window is open or not, so the stack stays balanced and
  // the bar's padding and colour do not reach the tooltips opened below.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  if (open) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::PushClipRect(start, ImVec2(viewport->Pos.x + viewport->Size.x - 12, start.y + height), true);
    // An empty first item, so that the SameLine in each Piece has a line to continue.
    ImGui::TextUnformatted("");
    // The point, the folder and the drawing's message are asked for only while a drawing is ready.
    if (host_.drawingReady()) {
      const std::optional<StatusPoint> point = host_.point();
      Piece(point ? CoordinateText(point->x, point->y, point->z) : std::string(kNoCoordinateText));
      host_.drawMapSystemStatus();
      const std::filesystem::path folder = host_.projectFolder();
      Piece("  |  " + FolderDisplayName(folder));
      // The hover test refers to the last item drawn, so it must directly follow the folder's
      // piece.
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", PathText(folder).c_str());
      const std::string message = host_.drawingMessage();
      if (!message.empty()) Piece("  |  " + message);
    } else {
      Piece(Translate("lmtr.status.no_project"));
    }
    if (host_.stereoLinked()) {
      Piece("  |");
      ImGui::SameLine(0, 0);
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 0));
      // The part after ## is not shown; it only enters the button's id.
      const std::string label =
          std::string(TranslateFormat("lmtr.stereo.zoom_status", host_.magnification().c_str())) + "##stereoZoom";
      if (ImGui::SmallButton(label.c_str())) host_.zoomOneToOne();
      ImGui::PopStyleVar();
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.stereo.zoom_status_tip"));
      // A null key means there is nothing to report about following, and no text is added.
      if (const char* key = StereoFollowStatusKey(host_.followState())) {
        ImGui::SameLine(0, 0);
        ImGui::TextColored(ImVec4(1, 0.75f, 0.3f, 1), "  %s", Translate(key));
      }
    }
    for (const std::string& line : Lines()) Piece("  |  " + line);
    ImGui::PopClipRect();
  }
  // ImGui requires End for every Begin, even when Begin returned false.
  ImGui::End();
}

}  // namespace lumetra
