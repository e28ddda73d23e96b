// The georeferencing the companion program Carvendo computed for the project:
// offered in a small window while it has not been applied, applied on request
// as a new active orientation of the current block, which is then reloaded.
#include <imgui.h>

#include <chrono>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "pg/import/georef_apply.h"
#include "app/platform/user_name.h"
#include "app/shell/app_shell.h"

namespace lumetra {

// Shows a computed georeferencing as an offer and applies it when the operator asks.
// DrawGeorefOffer polls first and draws nothing unless the poll leaves georefOffer marked as
// offered; that record is the state the polling, the window and the applying share. Applying is
// possible only while the drawing has no entities and no modal job runs, which is why the entities
// are counted while the window is drawn. ApplyCompanionGeoref drops the offer whatever the
// outcome, and on success reloads the block before it saves the session.
int AppShell::DrawingEntityCount() {
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  if (!api || !api->CadGetNumEntities || !view->Drawing()) return 0;
  const int n = api->CadGetNumEntities(view->Drawing());
  return n > 0 ? n : 0;
}

void AppShell::PollCompanionGeoref() {
  // The offer is withdrawn, not just hidden, while a job runs or the drawing is not ready; a later
  // poll has to raise it again.
  if (!ProjectOpen() || !DrawingReady() || modalJob) {
    georefOffer.offered = false;
    return;
  }
  // The steady clock never jumps when the system time is changed, so intervals measured between
  // polls stay true.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  triangulation::PollGeorefOffer(georefOffer, ProjectFolder(),
                                 std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

void AppShell::DrawGeorefOffer() {
  PollCompanionGeoref();
  if (!georefOffer.offered) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float font = ImGui::GetFontSize();
  const float width = 34 * font;
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.3f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0));
  // Equal minimum and maximum widths fix the width, so the wrapped text has a stable edge and the
  // automatic resize changes the height alone.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, viewport->Size.y));
  bool open = true;
  // The part after ### is the window's identity, which therefore survives a change of the title's
  // language.
  const std::string title = std::string(Translate("lmtr.georef.title")) + "###GeorefOffer";
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextWrapped("%s", Translate("lmtr.georef.intro"));
    ImGui::Separator();
    ImGui::TextWrapped("%s", georefOffer.operationLine.c_str());
    if (!georefOffer.residualLine.empty()) ImGui::TextWrapped("%s", georefOffer.residualLine.c_str());
    ImGui::Separator();
    ImGui::TextWrapped("%s", Translate("lmtr.georef.what"));
    const int entities = DrawingEntityCount();
    if (entities > 0) {
      ImGui::Separator();
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.95f, 0.65f, 0.25f, 1.0f));
      ImGui::TextWrapped("%s", TranslateFormat("lmtr.georef.drawing_fmt", entities));
      ImGui::PopStyleColor();
    }
    ImGui::Separator();
    const bool canApply = entities == 0 && !modalJob;
    if (!canApply) ImGui::BeginDisabled();
    const bool apply = ImGui::Button(Translate("lmtr.georef.apply"));
    if (!canApply) ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.georef.later"))) open = false;
    if (apply && canApply) {
      // End has to match Begin before this early return, and the offer is not read again because
      // applying it clears it.
      ImGui::End();
      ApplyCompanionGeoref();
      return;
    }
  }
  ImGui::End();
  if (!open) triangulation::PutOffGeorefOffer(georefOffer);
}

void AppShell::ApplyCompanionGeoref() {
  if (!ProjectOpen()) return;
  const photoimport::GeoreferenceOutcome outcome =
      photoimport::ApplyProjectGeoreference(ProjectFolder(), platform::SystemUserName());
  // Forgotten before the outcome is looked at, so a failed attempt does not leave the same offer
  // standing.
  triangulation::ForgetGeorefOffer(georefOffer);
  if (!outcome.applied) {
    const std::string reason = Translate(("lmtr.georef.err." + outcome.code).c_str());
    LogError("georef", "not applied: %s %s", outcome.code.c_str(), outcome.detail.c_str());
    ShowError(TranslateFormat("lmtr.georef.failed_fmt", reason.c_str()));
    return;
  }
  LogInfo("[georef] applied: orientation %s active (previous %s), %d images", outcome.orientation.c_str(),
          outcome.previousOrientation.c_str(), outcome.images);
  // A code can accompany a success too; it is logged and the work goes on.
  if (!outcome.code.empty()) LogError("georef", "%s: %s", outcome.code.c_str(), outcome.detail.c_str());
  ReloadCurrentBlock();
  std::string error;
  if (!session.Save(&error)) LogError("georef", "project not saved after the georeferencing: %s", error.c_str());
  SetStatus(TranslateFormat("lmtr.georef.applied_fmt", outcome.orientation.c_str()));
}

}  // namespace lumetra
