/*
 * Draws the row of drafting aids and keeps two copies of each choice in step: the live one in the
 * view or engine, and the stored one in the settings. DrawSnapBar writes both when the user clicks
 * and reports the change, while RestoreSnapAndPointStyle carries the stored copy into a drawing.
 * The point style takes a path of its own through ApplyCadPointStyleTo, which needs just a
 * function table and a drawing handle, so it also works without a view. Engine entries for XY only
 * and the edge vertex are optional and are tested for null before use.
 */
#include "app/cadhost/panels/snap_bar.h"

#include <imgui.h>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"

using lumetra::AppSettings;
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"

using qv3d::cadviews::MainMonoWcsView;

namespace {

struct SnapMode {
  uint32_t bit;
  const char* shortKey;
  const char* nameKey;
};

// Rows stand in display order, not bit order. Each has one distinct bit, and the mask is their
// sum: 40 is 8 + 32, center and intersection.
constexpr SnapMode kModes[] = {
    {2, "cad.snap.endpoint.short", "cad.snap.endpoint"},
    {4, "cad.snap.midpoint.short", "cad.snap.midpoint"},
    {8, "cad.snap.center.short", "cad.snap.center"},
    {32, "cad.snap.intersection.short", "cad.snap.intersection"},
    {16, "cad.snap.nearest.short", "cad.snap.nearest"},
    {1, "cad.snap.point.short", "cad.snap.point"},
    {64, "cad.snap.perpendicular.short", "cad.snap.perpendicular"},
    {128, "cad.snap.tangent.short", "cad.snap.tangent"},
};

constexpr const char* kEdgeChoices[3][2] = {
    {"menu.snap.edge_vertex_off", "menu.snap.edge_vertex_off_tooltip"},
    {"menu.snap.edge_vertex_2d", "menu.snap.edge_vertex_2d_tooltip"},
    {"menu.snap.edge_vertex_3d", "menu.snap.edge_vertex_3d_tooltip"},
};

// The bar's tooltips wait for the short hover delay.
void SnapTip(const char* text) {
  if (ItemHoveredForShortDelay()) ShowTextTooltip(text);
}

}  // namespace

// Folds unknown numbers to 0, which also keeps the result a valid index into kEdgeChoices.
int EdgeVertexChoice(int stored) { return (stored == 1 || stored == 2) ? stored : 0; }

bool DrawSnapBar(MainMonoWcsView& view, AppSettings& settings) {
  if (!view.HasSnapApi()) return false;
  bool changed = false;
  bool on = view.IsSnapOn();
  if (ImGui::Checkbox(Translate("lmtr.snap.title"), &on)) {
    view.SetSnapOn(on);
    settings.snapEnabled = on;
    changed = true;
  }
  SnapTip(Translate("lmtr.snap.master_tip"));
  // Each checkbox below changes one bit of this mask and keeps the others: with 40 set, ticking
  // bit 2 gives 42 and clearing bit 8 gives 32.
  const uint32_t modes = view.GetSnapMode();
  // Uses the value after the click, so the modes grey out in the same frame. EndDisabled below
  // tests the same variable, which keeps the pair balanced.
  if (!on) ImGui::BeginDisabled();
  for (const SnapMode& mode : kModes) {
    ImGui::SameLine();
    bool set = (modes & mode.bit) != 0;
    // The bit serves as the ImGui id, so two modes whose short labels translate to the same text
    // still act as separate checkboxes.
    ImGui::PushID(static_cast<int>(mode.bit));
    if (ImGui::Checkbox(Translate(mode.shortKey), &set)) {
      const uint32_t next = set ? (modes | mode.bit) : (modes & ~mode.bit);
      view.SetSnapMode(next);
      settings.snapMode = static_cast<int32_t>(next);
      changed = true;
    }
    SnapTip(Translate(mode.nameKey));
    ImGui::PopID();
  }
  if (!on) ImGui::EndDisabled();

  ImGui::SameLine();
  ImGui::TextDisabled("|");
  ImGui::SameLine();
  bool polar = view.IsPolarOn();
  if (ImGui::Checkbox(Translate("lmtr.snap.polar"), &polar)) {
    view.SetPolarOn(polar);
    settings.polarEnabled = polar;
    changed = true;
  }
  SnapTip(Translate("lmtr.snap.polar_tip"));
  ImGui::SameLine();
  const DrafcoreApi* api = view.Api();
  CadDwg drawing = view.Drawing();
  // The checkbox edits the setting directly. Without a drawing or the engine entry the choice is
  // still kept, and a later restore can push it.
  if (ImGui::Checkbox(Translate("lmtr.snap.only_xy"), &settings.snapOnlyXY)) {
    if (api && drawing && api->CadSnapSetOnlyPlanimetric) {
      api->CadSnapSetOnlyPlanimetric(drawing, settings.snapOnlyXY ? 1 : 0);
    }
    changed = true;
  }
  SnapTip(Translate("lmtr.snap.only_xy_tip"));
  // Without this entry the edge vertex part is left out, but changes made further up must still be
  // reported.
  if (!api || !api->CadSnapSetEdgeVertex) return changed;

  ImGui::SameLine();
  ImGui::TextDisabled("|");
  ImGui::SameLine();
  ImGui::TextUnformatted(Translate("menu.snap.edge_vertex"));
  SnapTip(Translate("menu.snap.edge_vertex_tooltip"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(12 * ImGui::GetFontSize());
  // Folded for display alone; an unknown stored value stays in the settings until the user picks a
  // row.
  const int current = EdgeVertexChoice(settings.snapEdgeVertex);
  if (ImGui::BeginCombo("##edgevertex", Translate(kEdgeChoices[current][0]))) {
    for (int i = 0; i < 3; ++i) {
      if (ImGui::Selectable(Translate(kEdgeChoices[i][0]), i == current)) {
        settings.snapEdgeVertex = i;
        if (drawing) api->CadSnapSetEdgeVertex(drawing, i);
        LogInfo("[snap] edge_vertex=%d", i);
        changed = true;
      }
      SnapTip(Translate(kEdgeChoices[i][1]));
    }
    ImGui::EndCombo();
  } else {
    SnapTip(Translate("menu.snap.edge_vertex_tooltip"));
  }
  return changed;
}

void RestoreSnapAndPointStyle(MainMonoWcsView& view, const AppSettings& settings) {
  if (!view.HasSnapApi()) return;
  // A negative stored mask means no choice was stored, so the view keeps the modes it has.
  if (settings.snapMode >= 0) view.SetSnapMode(static_cast<uint32_t>(settings.snapMode));
  view.SetSnapOn(settings.snapEnabled);
  view.SetPolarOn(settings.polarEnabled);
  const DrafcoreApi* api = view.Api();
  CadDwg drawing = view.Drawing();
  if (api && drawing) {
    if (api->CadSnapSetOnlyPlanimetric) api->CadSnapSetOnlyPlanimetric(drawing, settings.snapOnlyXY ? 1 : 0);
    if (api->CadSnapSetEdgeVertex) api->CadSnapSetEdgeVertex(drawing, settings.snapEdgeVertex);
  }
  // The mode is read back from the view, so a stored -1 logs the mask really in force; the two
  // switches are logged from the settings.
  LogInfo("[snap] restored mode=%u on=%d polar=%d", view.GetSnapMode(), settings.snapEnabled ? 1 : 0,
          settings.polarEnabled ? 1 : 0);
  if (settings.cadPointStyleOn) ApplyCadPointStyle(view, settings);
}

bool ApplyCadPointStyle(MainMonoWcsView& view, const AppSettings& settings) {
  return ApplyCadPointStyleTo(view.Api(), view.Drawing(), settings, [&view] { view.RequestRepaint(); });
}

bool ApplyCadPointStyleTo(const DrafcoreApi* api, CadDwg drawing, const AppSettings& settings,
                          const std::function<void()>& repaint) {
  // Must come before the null checks: with the style switched off, a missing table or drawing is
  // no failure.
  if (!settings.cadPointStyleOn) return true;
  if (!api || !drawing || !api->CadPutPointMode || !api->CadPutPointSize) {
    LogInfo("[cad-point-style] ERROR step=apply reason=no drawing or no point style functions");
    return false;
  }
  api->CadPutPointMode(drawing, settings.cadPointMode);
  // A negative size is a percentage of the view.
  api->CadPutPointSize(drawing, settings.cadPointSizeMetres ? settings.cadPointSize : -settings.cadPointSize);
  // Runs after mode and size are both set, so one regeneration covers the pair, and the repaint
  // follows it.
  api->CadRegen(drawing);
  if (repaint) repaint();
  LogInfo("[cad-point-style] mode=%d size=%.3f%s", settings.cadPointMode, settings.cadPointSize,
          settings.cadPointSizeMetres ? " m" : " %");
  return true;
}
