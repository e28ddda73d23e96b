// The ground points window: the point table with import, export and the
// offsets between orientation and survey on the left; the selected point, its
// commands, the image strip and the image chip in which it is measured on the
// right.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gdal_priv.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/triangulation/ground_points_panel.h"
#include "base/text.h"
#include "pg/frame_camera.h"
#include "pg/gdal_quiet.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

const ImVec4 kDim(0.62f, 0.66f, 0.71f, 1);
const ImVec4 kGreen(0.35f, 0.85f, 0.60f, 1);
const ImVec4 kRed(0.95f, 0.45f, 0.40f, 1);
const ImVec4 kOrange(1.00f, 0.75f, 0.30f, 1);
const ImVec4 kYellow(0.94f, 0.78f, 0.24f, 1);

// A positive zoom n averages n by n image pixels into one texture pixel; a negative one reads a
// smaller area that is then stretched. The range 0 to 6 is written out in ZoomIndex and in the
// wheel handling of DrawChip, so a changed length must be carried there too.
constexpr int kZooms[] = {-4, -2, 1, 2, 4, 8, 16};
// Above this residual the rays of a point count as disagreeing: its offset is no longer shown in
// the table or counted in the mean, and a warning replaces it beside the selected point.
constexpr double kWindowRayTolerancePx = 5.0;

const ImU32 kChipBackground = IM_COL32(20, 20, 20, 255);
const ImU32 kOtherPoints = IM_COL32(200, 200, 200, 230);
const ImU32 kExpectedSpot = IM_COL32(60, 200, 220, 230);
const ImU32 kExpectedName = IM_COL32(60, 200, 220, 255);
const ImU32 kManual = IM_COL32(90, 230, 140, 255);
const ImU32 kAutomatic = IM_COL32(240, 200, 60, 255);
const ImU32 kLabelBox = IM_COL32(0, 0, 0, 170);

void Wrapped(const ImVec4& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void Coloured(const ImVec4& colour, const char* text) { ImGui::TextColored(colour, "%s", text); }

// Gives the place of a zoom in kZooms so that the wheel can step to its neighbour; a value not in
// the list is treated as 1:1, index 2.
int ZoomIndex(int zoom) {
  for (int i = 0; i < 7; ++i)
    if (kZooms[i] == zoom) return i;
  return 2;
}

void DrawCross(ImDrawList* draw, ImVec2 p, float reach, ImU32 colour) {
  draw->AddLine(ImVec2(p.x - reach, p.y), ImVec2(p.x + reach, p.y), colour, 1.5f);
  draw->AddLine(ImVec2(p.x, p.y - reach), ImVec2(p.x, p.y + reach), colour, 1.5f);
}

// Names placed beside their points without covering one another.
struct LabelPlacer {
  // Grows with each placed name and is never emptied, so one placer serves one drawing of the
  // chip.
  std::vector<ImVec4> boxes;  // left, top, right, bottom

  // The comparisons are strict, so two boxes that merely share an edge count as free.
  bool Free(const ImVec4& b) const {
    for (const ImVec4& o : boxes)
      if (b.x < o.z && o.x < b.z && b.y < o.w && o.y < b.w) return false;
    return true;
  }

  // Tries the four corners around the point, upper right first, then moves down in steps below the
  // lower right corner. The order of calls matters: names placed earlier get the better spots.
  void Place(ImDrawList* draw, ImVec2 p, const std::string& text, float size, ImU32 colour) {
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
    const float a = size + 3, w = extent.x, h = extent.y;
    // The box is the text's extent with 2 pixels added at the sides and 1 above and below; the
    // same box is tested, filled and remembered.
    const auto box = [&](ImVec2 c) { return ImVec4(c.x - 2, c.y - 1, c.x + w + 2, c.y + h + 1); };
    const ImVec2 candidates[] = {{p.x + a, p.y - a - h}, {p.x + a, p.y + a}, {p.x - a - w, p.y - a - h},
                                 {p.x - a - w, p.y + a}};
    std::optional<ImVec2> chosen;
    for (const ImVec2& c : candidates)
      if (Free(box(c))) {
        chosen = c;
        break;
      }
    if (!chosen) {
      // Each step moves by the text height plus 4, while a box is the text height plus 2, so
      // successive tries do not overlap each other. After ten steps the last spot is kept even if
      // it is covered, so a name is always drawn.
      for (int k = 1; k <= 10; ++k) {
        chosen = ImVec2(p.x + a, p.y + a + k * (h + 4));
        if (Free(box(*chosen))) break;
      }
    }
    // The corner candidates lie no lower than p.y + a, so this holds just for names moved down by
    // the loop; those get a line back to their point.
    if (chosen->y > p.y + a + 1) draw->AddLine(p, ImVec2(chosen->x, chosen->y + h / 2), colour, 1.0f);
    const ImVec4 b = box(*chosen);
    draw->AddRectFilled(ImVec2(b.x, b.y), ImVec2(b.z, b.w), kLabelBox, 3.0f);
    draw->AddText(font, size, *chosen, colour, text.c_str());
    boxes.push_back(b);
  }
};

}  // namespace

// Returns true only in the frame in which the reorientation button is pressed; the caller has to
// act on it then. While the window is closed nothing below runs, so a path chosen in the file
// dialog waits until the window is open again.
bool GroundPointsPanel::Draw(bool* open, GLFWwindow* window, const pg::PhotoBlock* block, unsigned stamp) {
  if (!open || !*open) return false;
  if (!pendingImportPath.empty()) {
    const fs::path path = PathFromUtf8(pendingImportPath);
    // Cleared before the import so that one choice is imported once. The block may still be null
    // at this point, as it is checked further down.
    pendingImportPath.clear();
    Import(path, block);
  }
  if (!pendingDeletion.empty()) {
    // Deletion asked for in the last frame is done here, before any drawing code holds a reference
    // or an index into the points.
    const std::string name = std::move(pendingDeletion);
    pendingDeletion.clear();
    DeletePoint(name);
  }
  // Stands ahead of the early returns below, so it is reached in every frame with the window open,
  // even when it is collapsed or has no block.
  FinishTransfer();
  const float em = ImGui::GetFontSize();
  ImGui::SetNextWindowSize(ImVec2(80 * em, 38 * em), ImGuiCond_FirstUseEver);
  // ImGui forms the window's identity from the part after ### alone, so its position and size
  // survive a change of the translated title.
  const std::string title = std::string(Translate("lmtr.gcp.title")) + "###GroundPoints";
  if (!ImGui::Begin(title.c_str(), open)) {
    // ImGui wants End for each Begin, even when Begin reports a collapsed window.
    ImGui::End();
    return false;
  }
  if (projectFolder.empty() || !block || block->images.empty()) {
    Coloured(kDim, Translate("lmtr.gcp.no_block"));
    ImGui::End();
    return false;
  }
  bool reorient = false;
  ImGui::BeginChild("##gcplist", ImVec2(38 * em, 0), true);
  DrawPointList(*block, window, &reorient);
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##gcpmeasure", ImVec2(0, 0), true);
  // The index can be out of range, with -1 for no selection. DrawSelectedPoint indexes the points
  // without a test of its own and relies on this one.
  if (selectedPoint < 0 || selectedPoint >= static_cast<int>(points.size())) {
    Coloured(kDim, Translate(points.empty() ? "lmtr.gcp.hint_import" : "lmtr.gcp.hint_select"));
  } else {
    DrawSelectedPoint(*block, stamp);
  }
  ImGui::EndChild();
  ImGui::End();
  return reorient;
}

// Draws the left side and collects the mean offset while going through the rows. The flag reorient
// is only ever set to true here, so the caller must start it as false.
void GroundPointsPanel::DrawPointList(const pg::PhotoBlock& block, GLFWwindow* window, bool* reorient) {
  const float em = ImGui::GetFontSize();
  if (ImGui::Button(Translate("lmtr.gcp.import"))) {
    FileDialogRequest request;
    request.kind = FileDialogKind::OpenFile;
    request.title = Translate("lmtr.gcp.import");
    request.defaultExtension.clear();
    request.filters = FileDialogFilterText({{"Text", "*.txt;*.csv"}, {"*.*", "*.*"}});
    // The callback just stores the path and leaves the import to the next Draw; an empty path
    // changes nothing. It captures this, so the panel must still exist when the dialog answers.
    RequestFileDialog(request, window, [this](const Win32FileDialogDeferredResult& r) {
      if (std::string path = ChosenPathUtf8(r); !path.empty()) pendingImportPath = std::move(path);
    });
  }
  ShowTooltip("lmtr.gcp.import_tip");
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.gcp.export_rivev"))) {
    std::string path;
    const std::int32_t written = ExportForCarvendo(block, &path);
    // A negative count means failure; zero is still reported as a finished export.
    exportStatus = written < 0 ? Translate("lmtr.gcp.export_rivev_failed")
                               : TranslateFormat("lmtr.gcp.export_rivev_done", written, path.c_str());
  }
  ShowTooltip("lmtr.gcp.export_rivev_tip");
  if (!exportStatus.empty()) ImGui::TextWrapped("%s", exportStatus.c_str());
  if (!importError.empty()) Wrapped(kRed, importError.c_str());
  if (!importResult.empty()) Wrapped(kDim, importResult.c_str());

  // The EPSG code is preferred; without it the first 40 characters of the WKT stand in. If both
  // are missing the text is empty and the red notice appears instead.
  const std::string crs = block.epsg ? "EPSG:" + std::to_string(*block.epsg) : block.crsWkt.substr(0, 40);
  if (!crs.empty())
    Coloured(kDim, TranslateFormat("lmtr.gcp.crs", crs.c_str()));
  else
    Wrapped(kRed, Translate("lmtr.gcp.crs_unknown"));
  ImGui::Separator();

  int meanCount = 0;
  pg::Vec3 meanOffset;
  // Leaves 7 em below the table for the mean offset, the count of usable points and the button,
  // but keeps the table at least 3 em high in a low window.
  const float tableHeight = std::max(3 * em, ImGui::GetContentRegionAvail().y - 7 * em);
  if (ImGui::BeginTable("##gcpt", 7,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_Borders |
                            ImGuiTableFlags_SizingFixedFit,
                        ImVec2(0, tableHeight))) {
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn(Translate("lmtr.gcp.col_point"));
    ImGui::TableSetupColumn(Translate("lmtr.gcp.col_type"));
    ImGui::TableSetupColumn("X");
    ImGui::TableSetupColumn("Y");
    ImGui::TableSetupColumn("Z");
    ImGui::TableSetupColumn(Translate("lmtr.gcp.col_images"));
    ImGui::TableSetupColumn(Translate("lmtr.gcp.col_offset"));
    ImGui::TableHeadersRow();
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
      const GcpPoint& p = points[i];
      // The row number makes each row's identity unique, so two points of the same name can still
      // be clicked separately.
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      if (ImGui::Selectable(p.name.c_str(), i == selectedPoint, ImGuiSelectableFlags_SpanAllColumns)) {
        selectedPoint = i;
        // Forces DrawSelectedPoint to build the image list again, even when the point clicked is
        // the one already selected.
        listedPoint = -1;
      }
      ImGui::TableNextColumn();
      if (p.off)
        Coloured(kDim, Translate("lmtr.gcp.type_off"));
      else
        ImGui::TextUnformatted(Translate(p.isCheck ? "lmtr.gcp.type_check" : "lmtr.gcp.type_gcp"));
      ImGui::TableNextColumn();
      ImGui::Text("%.3f", p.x);
      ImGui::TableNextColumn();
      ImGui::Text("%.3f", p.y);
      ImGui::TableNextColumn();
      ImGui::Text("%.3f", p.h);
      // Done for each row, including those scrolled out of view and those switched off, because
      // the mean below is gathered in this same loop.
      const GcpRayCheck check = CheckRays(block, i);
      const int count = static_cast<int>(
          std::count_if(measures.begin(), measures.end(), [&](const GcpMeasure& m) { return m.point == p.name; }));
      ImGui::TableNextColumn();
      const bool disagree = check.valid && check.maxResidual > kWindowRayTolerancePx;
      // Orange for rays that disagree, green from two measurements on, dim for none or one, since
      // a single ray gives no intersection.
      ImGui::TextColored(disagree ? kOrange : (count > 1 ? kGreen : kDim), "%d", count);
      ImGui::TableNextColumn();
      if (check.valid && check.pointValid && !disagree) {
        // The difference is the point found from the images minus the surveyed one. For (100.2,
        // 50, 12) against (100, 50, 10) the tooltip shows dX +0.200 and dZ +2.000, and the cell
        // shows the length, 2.010.
        const pg::Vec3 d = check.point - pg::Vec3{p.x, p.y, p.h};
        // Differences of 5000 or more are neither shown nor averaged, so one far-off intersection
        // cannot swamp the mean.
        if (pg::Length(d) < 5000) {
          ImGui::Text("%.3f", pg::Length(d));
          if (ImGui::IsItemHovered()) ImGui::SetTooltip("dX %+.3f   dY %+.3f   dZ %+.3f", d.x, d.y, d.z);
          // Check points take part in the mean like control points; points switched off show their
          // offset but do not count.
          if (!p.off) meanOffset = meanOffset + d, ++meanCount;
        }
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (meanCount > 0) {
    const pg::Vec3 m = (1.0 / meanCount) * meanOffset;
    Wrapped(kDim, TranslateFormat("lmtr.gcp.offset_mean", meanCount, m.x, m.y, m.z));
    // Hints at a difference in height reference when the mean is mostly vertical. For a mean of
    // (3, 4, 20) the horizontal part is 5 and three times that is 15, so the hint appears; with a
    // height of 14 it does not.
    if (std::fabs(m.z) > 5 && std::fabs(m.z) > 3 * std::hypot(m.x, m.y))
      Wrapped(kOrange, TranslateFormat("lmtr.gcp.offset_height_hint", m.z));
  }
  const int usable = UsableCount();
  Coloured(kDim, TranslateFormat("lmtr.gcp.usable", usable, static_cast<int>(points.size())));
  ImGui::BeginDisabled(usable < 1);
  // A width of -FLT_MIN makes ImGui stretch the button to the right edge.
  if (ImGui::Button(Translate("lmtr.gcp.reorient"), ImVec2(-FLT_MIN, 0))) *reorient = true;
  ImGui::EndDisabled();
  ShowTooltip("lmtr.gcp.reorient_tip");
}

// Needs a valid selectedPoint, which Draw has checked. It brings the image list up to date first,
// because the transfer button, the strip and the chip all index into it.
void GroundPointsPanel::DrawSelectedPoint(const pg::PhotoBlock& block, unsigned stamp) {
  const float em = ImGui::GetFontSize();
  // The list depends on both the point and the state of the block, so a new stamp rebuilds it
  // although the selection stayed the same.
  if (selectedPoint != listedPoint || stamp != listedStamp) {
    SelectPoint(block);
    listedStamp = stamp;
  }
  // This reference is used down to the image strip, so nothing in between may add or remove
  // points. That is why the delete button only leaves a request.
  GcpPoint& p = points[selectedPoint];
  ImGui::Text("%s  (%.3f, %.3f, %.3f)", p.name.c_str(), p.x, p.y, p.h);
  if (p.off) {
    ImGui::SameLine();
    Coloured(kDim, Translate("lmtr.gcp.type_off"));
  }
  if (ImGui::SmallButton(Translate(p.isCheck ? "lmtr.gcp.make_gcp" : "lmtr.gcp.make_check"))) {
    p.isCheck = !p.isCheck;
    Save();
  }
  ShowTooltip("lmtr.gcp.type_tip");
  ImGui::SameLine();
  if (ImGui::SmallButton(Translate("lmtr.gcp.go_there"))) {
    RefreshPlanPoints(&block, stamp);
    const auto entry =
        std::find_if(planPoints.begin(), planPoints.end(), [&](const GcpPlanPoint& q) { return q.name == p.name; });
    // A point missing from the refreshed plan points is still reachable: its surveyed coordinates
    // are used instead.
    goThere = entry != planPoints.end() ? *entry : GcpPlanPoint{p.name, p.x, p.y, p.h, p.isCheck, false};
  }
  ShowTooltip("lmtr.gcp.go_there_tip");
  ImGui::SameLine();
  if (ImGui::SmallButton(Translate(p.off ? "lmtr.gcp.activate" : "lmtr.gcp.deactivate"))) {
    p.off = !p.off;
    Save();
    LogInfo("[gcp] point %s switched %s", p.name.c_str(), p.off ? "off" : "on");
  }
  ShowTooltip("lmtr.gcp.off_tip");
  ImGui::SameLine();
  if (ImGui::SmallButton(Translate("lmtr.gcp.delete"))) ImGui::OpenPopup("###GcpDelete");
  ShowTooltip("lmtr.gcp.delete_tip");

  const int measureCount = static_cast<int>(
      std::count_if(measures.begin(), measures.end(), [&](const GcpMeasure& m) { return m.point == p.name; }));
  // The identity after ### must match the one given to OpenPopup above, and both calls must be
  // made at the same level of the ID stack, or the question would not open.
  const std::string popup = std::string(Translate("lmtr.gcp.delete_title")) + "###GcpDelete";
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (ImGui::BeginPopupModal(popup.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::PushTextWrapPos(26 * em);
    ImGui::TextUnformatted(TranslateFormat("lmtr.gcp.delete_ask", p.name.c_str(), measureCount));
    ImGui::PopTextWrapPos();
    if (ImGui::Button(Translate("lmtr.gcp.delete_yes"))) {
      // The name is kept rather than the index; the next Draw deletes the point before anything is
      // drawn.
      pendingDeletion = p.name;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.at.cancel")) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }

  const GcpRayCheck check = CheckRays(block, selectedPoint);
  const bool disagree = check.valid && check.maxResidual > kWindowRayTolerancePx;
  if (disagree) {
    // The cap at 99999 keeps a huge residual within an int when it is rounded for the message.
    Wrapped(kOrange, TranslateFormat("lmtr.gcp.rays_inconsistent", p.name.c_str(), check.worstImage.c_str(),
                                     static_cast<int>(std::lround(std::min(99999.0, check.maxResidual)))));
  } else if (check.pointValid) {
    const pg::Vec3 d = check.point - pg::Vec3{p.x, p.y, p.h};
    if (pg::Length(d) < 5000) Coloured(kDim, TranslateFormat("lmtr.gcp.offset_point", d.x, d.y, d.z));
  }
  // Without an estimated position the transfer button below is disabled. If other points served as
  // reference in that case, the yellow line tells how many.
  const auto position = EstimatePosition(block, selectedPoint, true);
  if (referenceCount > 0 && !position) Wrapped(kYellow, TranslateFormat("lmtr.gcp.estimated_from", referenceCount));

  const char* markers[] = {Translate("lmtr.gcp.marker_none"), Translate("lmtr.gcp.marker_centre"),
                           Translate("lmtr.gcp.marker_cross")};
  ImGui::SetNextItemWidth(11 * em);
  int type = markerType;
  if (ImGui::Combo(Translate("lmtr.gcp.marker"), &type, markers, 3)) {
    // The value follows the order of the combo: 0 for no marker, 1 for centre, 2 for cross. Zero
    // also switches off the refinement in MeasureAt.
    markerType = std::clamp(type, 0, 2);
    SaveMarker();
  }
  ShowTooltip("lmtr.gcp.marker_tip");
  if (markerType != 0) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(5 * em);
    int radius = markerRadius;
    if (ImGui::InputInt(Translate("lmtr.gcp.marker_radius"), &radius, 0, 0)) {
      // These limits bound the window that MeasureAt reads around a click, 4 r + 8 pixels a side:
      // 24 pixels for a radius of 4 and 248 for 60.
      markerRadius = std::clamp(radius, 4, 60);
      SaveMarker();
    }
    ShowTooltip("lmtr.gcp.marker_radius_tip");
  }

  // The job's done and progress values are read with load, as they may change while the window is
  // being drawn.
  const bool running = transferJob && !transferJob->done.load();
  ImGui::BeginDisabled(running || !position);
  if (ImGui::SmallButton(Translate("lmtr.gcp.transfer"))) {
    // The transfer starts from a manual measurement. The image chosen in the strip is taken if it
    // has one; otherwise the loop runs to its end and the last such image in the list wins. With
    // none, source stays -1 and the button does nothing.
    int source = -1;
    const auto manualOn = [&](int image) {
      const int m = FindMeasure(p.name, block.images[image].label);
      return m >= 0 && !measures[m].automatic;
    };
    if (selectedEntry >= 0 && selectedEntry < static_cast<int>(imageList.size()) &&
        manualOn(imageList[selectedEntry].imageIndex))
      source = imageList[selectedEntry].imageIndex;
    else
      for (const GcpImageEntry& e : imageList)
        if (manualOn(e.imageIndex)) source = e.imageIndex;
    if (source >= 0) StartTransfer(block, source);
  }
  ImGui::EndDisabled();
  ShowTooltip("lmtr.gcp.transfer_tip");
  ImGui::SameLine();
  if (transferJob && !transferJob->done.load())
    Coloured(kDim, TranslateFormat("lmtr.gcp.transfer_running", transferJob->progress.load(), transferJob->total));
  else if (!transferStatus.empty())
    Coloured(kDim, transferStatus.c_str());
  else
    ImGui::NewLine();

  if (imageList.empty()) {
    Coloured(kRed, Translate("lmtr.gcp.no_images"));
    return;
  }
  ImGui::BeginChild("##gcpimgs", ImVec2(0, 2.6f * em), false, ImGuiWindowFlags_HorizontalScrollbar);
  for (int e = 0; e < static_cast<int>(imageList.size()); ++e) {
    const std::string& label = block.images[imageList[e].imageIndex].label;
    const int m = FindMeasure(p.name, label);
    int colours = 0;
    if (m >= 0) {
      // Red for the image with the worst residual outranks the difference between automatic
      // (yellow) and manual (green).
      const ImVec4 colour =
          disagree && label == check.worstImage ? kRed : (measures[m].automatic ? kYellow : kGreen);
      ImGui::PushStyleColor(ImGuiCol_Text, colour);
      colours = 1;
    }
    if (e > 0) ImGui::SameLine();
    ImGui::PushID(e);
    // A Selectable without a width fills the whole line; the width of the text lets the labels
    // stand side by side.
    const ImVec2 size(ImGui::CalcTextSize(label.c_str()).x, 0);
    if (ImGui::Selectable(label.c_str(), e == selectedEntry, 0, size)) {
      selectedEntry = e;
      // No image has index -1, so DrawChip loads the chip anew; dropping the pending centre lets
      // the new image open at its own measurement or expected spot.
      chipImage = -1;
      pendingCentreSet = false;
    }
    ImGui::PopID();
    ImGui::PopStyleColor(colours);
  }
  ImGui::EndChild();
  DrawChip(block);
}

// --- The image chip ---

void GroundPointsPanel::ReleaseTexture() {
  // Zero stands for no texture. Deleting one needs the OpenGL context to be current; the reset
  // afterwards makes the next LoadImageChip create a new one.
  if (chipTexture != 0) {
    const GLuint texture = chipTexture;
    glDeleteTextures(1, &texture);
  }
  chipTexture = 0;
}

// Chooses a centre, cuts a square around it out of the image file, reads it reduced or at full
// size and uploads it. It leaves the origin and extent of the chip in image pixels, which DrawChip
// uses to convert between screen and image.
void GroundPointsPanel::LoadImageChip(const pg::PhotoBlock& block) {
  chipStatus.clear();
  if (selectedEntry < 0 || selectedEntry >= static_cast<int>(imageList.size())) return;
  const GcpImageEntry& entry = imageList[selectedEntry];
  const pg::BlockImage& image = block.images[entry.imageIndex];
  double cx = entry.x, cy = entry.y;
  const int m = selectedPoint >= 0 ? FindMeasure(points[selectedPoint].name, image.label) : -1;
  // A centre chosen by a drag or a wheel step holds for every later chip of
  // this entry (another zoom, a finished transfer) until another entry, point
  // or "Next image" is chosen.
  // A measurement that is no number (a list edited by hand) cannot centre the
  // chip: the expected spot does.
  if (pendingCentreSet)
    cx = pendingCentreX, cy = pendingCentreY;
  else if (m >= 0 && std::isfinite(measures[m].x) && std::isfinite(measures[m].y))
    cx = measures[m].x, cy = measures[m].y;
  // Image and zoom are noted before the file is opened. After a failure DrawChip therefore sees
  // nothing to reload and shows the status, instead of opening the bad file again in each frame.
  chipImage = entry.imageIndex;
  loadedZoom = chipZoom;
  chipCentreX = cx, chipCentreY = cy;
  RegisterRasterDrivers();
  pg::QuietGdalErrors quiet;
  std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(image.sourcePath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!dataset || dataset->GetRasterCount() < 1) {
    chipStatus = TranslateFormat("lmtr.gcp.image_unreadable", image.sourcePath.c_str());
    return;
  }
  const int n = std::max(chipZoom, 1), magnify = chipZoom < 0 ? -chipZoom : 1;
  // The side is in image pixels: zoom 4 covers 4 * 480 = 1920, zoom 1 covers 480 and zoom -4
  // covers 480 / 4 = 120.
  const int side = n * 480 / magnify;
  const int imageW = dataset->GetRasterXSize(), imageH = dataset->GetRasterYSize();
  // A centre beyond the image puts the chip at its border, as the clamp does;
  // bounding it first keeps the rounding within an integer.
  const auto start = [side](double centre, int size) {
    const int rounded = static_cast<int>(std::lround(std::clamp(centre, 0.0, static_cast<double>(size))));
    // Keeps the square inside the image. With a side of 480, a width of 4000 and a centre at 3900,
    // the start would be 3660 and is moved back to 3520. An image smaller than the side starts at
    // 0.
    return std::clamp(rounded - side / 2, 0, std::max(0, size - side));
  };
  chipX0 = start(cx, imageW);
  chipY0 = start(cy, imageH);
  const int areaW = std::min(imageW - chipX0, side), areaH = std::min(imageH - chipY0, side);
  // A strip narrower than n pixels would divide to zero, so at least one texture pixel is kept.
  const int texW = std::max(1, areaW / n), texH = std::max(1, areaH / n);
  const int bands = dataset->GetRasterCount();
  // The texture needs three channels: a single band is repeated to give grey, and with two bands
  // the first also fills the third channel.
  int bandList[3] = {1, bands >= 2 ? 2 : 1, bands >= 3 ? 3 : 1};
  std::vector<unsigned char> rgb(static_cast<size_t>(texW) * texH * 3);
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  extra.eResampleAlg = GRIORA_Average;
  // GDAL does the reduction while reading, averaging the source pixels. The spacings 3, 3 * texW
  // and 1 make it write the bands interleaved as RGB triples.
  if (dataset->RasterIO(GF_Read, chipX0, chipY0, areaW, areaH, rgb.data(), texW, texH, GDT_Byte, 3, bandList, 3,
                        3 * texW, 1, &extra) != CE_None) {
    chipStatus = TranslateFormat("lmtr.gcp.image_unreadable", image.sourcePath.c_str());
    return;
  }
  // Extents in image pixels, kept as multiples of n so that DrawChip gets the texture size back
  // exactly by dividing by n.
  chipWidth = texW * n;
  chipHeight = texH * n;
  if (!glfwGetCurrentContext()) return;  // no graphics (the self-tests without a window)
  std::vector<unsigned char> rgba(static_cast<size_t>(texW) * texH * 4);
  for (size_t i = 0; i < static_cast<size_t>(texW) * texH; ++i) {
    rgba[i * 4] = rgb[i * 3], rgba[i * 4 + 1] = rgb[i * 3 + 1], rgba[i * 4 + 2] = rgb[i * 3 + 2];
    rgba[i * 4 + 3] = 255;
  }
  GLint previous = 0;
  // The current binding is put back at the end, so other drawing code does not find a foreign
  // texture bound.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  // One texture name is reused for all chips; glTexImage2D below replaces both its size and its
  // content.
  if (chipTexture == 0) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    chipTexture = texture;
  }
  glBindTexture(GL_TEXTURE_2D, chipTexture);
  // The default minifying filter expects mipmaps, which are not made here, and the texture would
  // not be usable with it. Nearest for magnifying keeps single image pixels visible as sharp
  // squares.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texW, texH, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

// Records a click as the manual measurement of the selected point: refine it on the marker if one
// is set, store and save it, then bring the expected positions up to date and start the transfer
// to the other images. Invalid indices are ignored without a message.
void GroundPointsPanel::MeasureAt(const pg::PhotoBlock& block, int image, double x, double y) {
  if (selectedPoint < 0 || selectedPoint >= static_cast<int>(points.size())) return;
  if (image < 0 || image >= static_cast<int>(block.images.size())) return;
  const std::string name = points[selectedPoint].name;
  const pg::BlockImage& bi = block.images[image];
  measureStatus.clear();
  measureStatusError = false;
  // The measurement file separates its columns with blanks, tabs, commas and
  // semicolons: a label holding one would be read back as another line and
  // the measurement lost, so none is made.
  if (bi.label.empty() || bi.label.find_first_of(" \t\r\n\v\f,;") != std::string::npos || bi.label[0] == '#') {
    measureStatus = TranslateFormat("lmtr.gcp.label_unusable", bi.label.c_str());
    measureStatusError = true;
    LogInfo("[gcp] %s not measured on %s: the image's label cannot be written in the list", name.c_str(),
            bi.label.c_str());
    return;
  }
  pg::Vec2 position{x, y};
  if (markerType != 0) {
    const int r = markerRadius;
    GreyWindow window;
    // The window starts 2 r + 4 pixels before the click and is twice that wide, so the click lies
    // in its middle: radius 10 gives 24 before and 48 in all. If it cannot be placed or read, the
    // raw click is kept.
    const auto x0 = GreyWindowStart(x, 2 * r + 4), y0 = GreyWindowStart(y, 2 * r + 4);
    if (x0 && y0 && ReadGreyWindow(bi.sourcePath, *x0, *y0, 4 * r + 8, 4 * r + 8, &window)) {
      if (const auto refined = RefineMarkerCentre(window, position, markerType, r)) {
        measureStatus = TranslateFormat("lmtr.gcp.refined",
                                        base::FormatString("%.2f", pg::Length(*refined - position)).c_str());
        position = *refined;
      } else {
        // The click itself is still stored as the measurement; the message only tells that it was
        // not refined.
        measureStatus = Translate("lmtr.gcp.refine_failed");
        measureStatusError = true;
      }
    }
  }
  // A point has one measurement per image, so a new click replaces the old one. As automatic is
  // set to false, it also turns a transferred measurement into a manual one.
  const int existing = FindMeasure(name, bi.label);
  const GcpMeasure measure{name, bi.label, position.x, position.y, false};
  if (existing >= 0)
    measures[existing] = measure;
  else
    measures.push_back(measure);
  Save();
  LogInfo("[gcp] %s measured on %s at %.2f %.2f", name.c_str(), bi.label.c_str(), position.x, position.y);
  if (manualMode) {
    // In manual mode there are no expected positions to move. Once the measurements give a
    // position, the list is rebuilt, which can reorder the entries, so the clicked image is looked
    // up again. The transfer follows only if the rebuild has ended manual mode; until then the
    // user goes on measuring by hand.
    if (EstimatePosition(block, selectedPoint, true)) {
      SelectPoint(block);
      for (int e = 0; e < static_cast<int>(imageList.size()); ++e)
        if (imageList[e].imageIndex == image) selectedEntry = e;
      if (!manualMode) {
        chipZoom = 1;
        StartTransfer(block, image);
      }
    }
    return;
  }
  const GcpPoint& p = points[selectedPoint];
  // The target is the best position at hand: from this point's own measurements, else from other
  // points if the survey does not lie in the block, else the surveyed coordinates.
  std::optional<pg::Vec3> target = EstimatePosition(block, selectedPoint, true);
  if (!target && !surveyInBlock) target = EstimateFromOtherPoints(block, selectedPoint, nullptr);
  if (!target) target = pg::Vec3{p.x, p.y, p.h};
  for (GcpImageEntry& e : imageList) {
    const pg::FrameCamera* camera = block.CameraOf(e.imageIndex);
    if (!camera) continue;
    // An entry without a camera, or whose projection gives no pixel, keeps its earlier expected
    // position.
    if (const auto px = pg::WorldToPixel(*camera, block.images[e.imageIndex].pose, *target, true))
      e.x = px->x, e.y = px->y;
  }
  StartTransfer(block, image);
}

// Shows the chip with its markers and handles clicks, drags and the wheel on it. Drags and zooms
// only note a new centre; the chip is read again at the top of the next call.
void GroundPointsPanel::DrawChip(const pg::PhotoBlock& block) {
  if (selectedEntry < 0 || selectedEntry >= static_cast<int>(imageList.size())) return;
  const float em = ImGui::GetFontSize();
  const GcpImageEntry& entry = imageList[selectedEntry];
  if (chipImage != entry.imageIndex || chipZoom != loadedZoom) LoadImageChip(block);
  if (manualMode) Wrapped(kYellow, Translate("lmtr.gcp.manual_mode"));
  const pg::BlockImage& image = block.images[entry.imageIndex];
  Coloured(kDim, TranslateFormat("lmtr.gcp.image_line", image.label.c_str(), selectedEntry + 1,
                                 static_cast<int>(imageList.size())));
  for (int z : kZooms) {
    ImGui::SameLine();
    char label[16];
    // Turns the zoom into a ratio: -2 becomes 2:1 and 8 becomes 1:8.
    std::snprintf(label, sizeof label, "%d:%d", z < 0 ? -z : 1, z < 0 ? 1 : z);
    if (ImGui::RadioButton(label, chipZoom == z)) chipZoom = z;
  }
  if (!chipStatus.empty()) {
    Coloured(kRed, chipStatus.c_str());
    return;
  }
  const GcpPoint& selected = points[selectedPoint];
  const int own = FindMeasure(selected.name, image.label);
  if (chipTexture != 0 && chipWidth > 0 && chipHeight > 0) {
    const int n = std::max(chipZoom, 1);
    const float texW = static_cast<float>(chipWidth / n), texH = static_cast<float>(chipHeight / n);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Screen pixels per texture pixel, the same in both directions so the image is not distorted.
    // 4.5 em stay free for the buttons below. Since a magnified chip has fewer texture pixels, the
    // same space gives it a larger factor.
    const float s = std::max(0.5f, std::min(avail.y - 4.5f * em, avail.x) / std::max(texW, texH));
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    const ImVec2 size(texW * s, texH * s);
    chipRect[0] = corner.x, chipRect[1] = corner.y, chipRect[2] = corner.x + size.x, chipRect[3] = corner.y + size.y;
    // Takes the left button for itself, so a press on the chip measures instead of moving the
    // window.
    ImGui::InvisibleButton("##gcpchip", size, ImGuiButtonFlags_MouseButtonLeft);
    const bool hovered = ImGui::IsItemHovered();
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // During a drag the image and its markers shift with the mouse while the clipping rectangle
    // stays, so an empty margin shows until the new chip is read.
    ImVec2 o = corner;
    if (dragButton >= 0) o = ImVec2(corner.x + mouse.x - dragStartX, corner.y + mouse.y - dragStartY);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRect(corner, ImVec2(corner.x + size.x, corner.y + size.y), true);
    draw->AddRectFilled(corner, ImVec2(corner.x + size.x, corner.y + size.y), kChipBackground);
    draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(chipTexture)), o,
                   ImVec2(o.x + size.x, o.y + size.y));
    const auto toScreen = [&](double X, double Y) {
      // Image pixels to screen: with chipX0 = 1000, n = 4 and s = 1.5, column 1400 lies (400 / 4)
      // * 1.5 = 150 pixels right of the image's left edge. The tooltip below uses the exact
      // inverse.
      return ImVec2(o.x + static_cast<float>((X - chipX0) / n * s), o.y + static_cast<float>((Y - chipY0) / n * s));
    };
    // Positions more than a chip away are not drawn, nor one that is no
    // number (a list edited by hand): it has no place on the screen.
    const auto nearChip = [&](double X, double Y) {
      // Each comparison with NaN is false, so such a position fails the test without a check of
      // its own.
      return X >= chipX0 - chipWidth && X <= chipX0 + 2.0 * chipWidth && Y >= chipY0 - chipHeight &&
             Y <= chipY0 + 2.0 * chipHeight;
    };
    const pg::FrameCamera* camera = block.CameraOf(entry.imageIndex);
    // The markers are drawn first, the selected point's over the others; the
    // names follow over every marker, the selected point's placed first.
    struct Label {
      ImVec2 at;
      std::string text;
      float size;
      ImU32 colour;
    };
    std::vector<Label> names;
    // Measured points get a cross, the others a dot where the camera sees their surveyed position.
    // In manual mode, or without a camera, just the measured ones appear.
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
      if (i == selectedPoint) continue;
      const GcpPoint& q = points[i];
      const int m = FindMeasure(q.name, image.label);
      std::optional<pg::Vec2> at;
      if (m >= 0)
        at = pg::Vec2{measures[m].x, measures[m].y};
      else if (!manualMode && camera)
        at = pg::WorldToPixel(*camera, image.pose, {q.x, q.y, q.h}, true);
      if (!at || !nearChip(at->x, at->y)) continue;
      const ImVec2 sp = toScreen(at->x, at->y);
      if (m >= 0)
        DrawCross(draw, sp, 0.9f * em, kOtherPoints);
      else
        draw->AddCircleFilled(sp, 0.8f * em, kOtherPoints, 20);
      names.push_back({sp, q.name, 0.9f * em, kOtherPoints});
    }
    if (!manualMode) draw->AddCircleFilled(toScreen(entry.x, entry.y), 1.2f * em, kExpectedSpot, 24);
    if (own >= 0) {
      const GcpMeasure& m = measures[own];
      const ImU32 colour = m.automatic ? kAutomatic : kManual;
      if (nearChip(m.x, m.y)) {
        DrawCross(draw, toScreen(m.x, m.y), 0.9f * em, colour);
        // Goes to the front because LabelPlacer gives the first name its choice of places.
        names.insert(names.begin(), {toScreen(m.x, m.y), selected.name, 0.9f * em, colour});
      }
    } else if (!manualMode) {
      names.insert(names.begin(), {toScreen(entry.x, entry.y), selected.name, 1.2f * em, kExpectedName});
    }
    LabelPlacer labels;
    for (const Label& l : names) labels.Place(draw, l.at, l.text, l.size, l.colour);
    draw->PopClipRect();

    if (dragButton < 0 && hovered) {
      // In ImGui 1 is the right and 2 the middle button; the left one is kept for measuring. A
      // drag has to begin on the chip but may end anywhere.
      for (int button : {1, 2})
        if (ImGui::IsMouseClicked(button)) {
          dragButton = button;
          dragStartX = mouse.x, dragStartY = mouse.y;
          break;
        }
    } else if (dragButton >= 0 && ImGui::IsMouseReleased(dragButton)) {
      dragButton = -1;
      const float mx = o.x - corner.x, my = o.y - corner.y;
      if (mx != 0 || my != 0) {
        // Dragging to the right brings in what lies to the left, hence the minus. With chipX0 =
        // 1000, chipWidth = 1920, n = 4, s = 1.5 and a move of 150, the centre goes from 1960 to
        // 1560.
        pendingCentreX = chipWidth / 2.0 + chipX0 - (mx / s) * n;
        pendingCentreY = chipHeight / 2.0 + chipY0 - (my / s) * n;
        pendingCentreSet = true;
        // The zoom is unchanged after a drag, so this is what makes the next call load the chip
        // again.
        chipImage = -1;
      }
    }
    if (hovered && dragButton < 0) {
      const double X = (mouse.x - o.x) / s * n + chipX0, Y = (mouse.y - o.y) / s * n + chipY0;
      ImGui::SetTooltip("%.1f, %.1f px", X, Y);
      // The call may rebuild imageList, so the reference entry must not be used after it.
      if (clicked) MeasureAt(block, entry.imageIndex, X, Y);
      const float wheel = ImGui::GetIO().MouseWheel;
      if (wheel != 0) {
        // Turning the wheel up steps towards magnification, and the clamp stops at both ends of
        // the list.
        const int index = std::clamp(ZoomIndex(chipZoom) + (wheel > 0 ? -1 : 1), 0, 6);
        if (kZooms[index] != chipZoom) {
          chipZoom = kZooms[index];
          // The pixel under the mouse becomes the new centre. It is set only when the zoom really
          // changes, so the wheel does not move the chip at the ends of the list.
          pendingCentreX = X, pendingCentreY = Y;
          pendingCentreSet = true;
        }
      }
    }
  }
  // The entry may have moved with a click in manual mode.
  if (selectedEntry < 0 || selectedEntry >= static_cast<int>(imageList.size())) return;
  const std::string& label = block.images[imageList[selectedEntry].imageIndex].label;
  const int current = FindMeasure(selected.name, label);
  ImGui::BeginDisabled(current < 0);
  if (ImGui::Button(Translate("lmtr.gcp.remove"))) {
    const std::string name = selected.name;
    // Removes every entry for this point and image, so duplicates in the list go with it.
    std::erase_if(measures, [&](const GcpMeasure& m) { return m.point == name && m.image == label; });
    Save();
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  // The key works only while this window or a child has the focus and no text field is being typed
  // in; holding it down does not repeat.
  const bool nextKey = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::GetIO().WantTextInput &&
                       ImGui::IsKeyPressed(GLFW_KEY_N, false);
  if (ImGui::Button(Translate("lmtr.gcp.next")) || nextKey) {
    // Wraps round from the last image to the first; with five images, 4 is followed by 0. The list
    // is not empty here, as the range test above has returned otherwise.
    selectedEntry = (selectedEntry + 1) % static_cast<int>(imageList.size());
    chipImage = -1;
    pendingCentreSet = false;
    // Ends a drag in progress without moving the centre, since its distance belonged to the
    // previous image.
    dragButton = -1;
  }
  ShowTooltip("lmtr.gcp.next_tip");
  ImGui::SameLine();
  Wrapped(kDim, Translate("lmtr.gcp.legend"));
  if (!measureStatus.empty()) Wrapped(measureStatusError ? kOrange : kDim, measureStatus.c_str());
}

}  // namespace lumetra
