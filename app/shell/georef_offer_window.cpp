/*
 * Offers a computed georeferencing in a small window and applies it on request. Draw polls first
 * and then works from offer_, the one state that Poll, Draw and Apply share. The buttons either
 * put the offer off or run Apply, which writes the new orientation, reloads the block, saves the
 * project and reports the outcome. The host's callbacks are called without a test, so they must be
 * set before the first frame.
 */
#include "app/shell/georef_offer_window.h"

#include <imgui.h>

#include <chrono>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/platform/user_name.h"
#include "pg/import/georef_apply.h"

namespace lumetra {

// Without an open drawing, or while a modal job runs, only the offered flag is cleared; the poll
// times in offer_ stay as they were.
void GeorefOfferWindow::Poll() {
  if (!host_.drawingReady() || host_.modalJobRunning()) {
    offer_.offered = false;
    return;
  }
  // The steady clock keeps the poll interval unaffected when the system time is changed.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  triangulation::PollGeorefOffer(offer_, host_.projectFolder(),
                                 std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

void GeorefOfferWindow::Draw() {
  Poll();
  if (!offer_.offered) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float font = ImGui::GetFontSize();
  const float width = 34 * font;
  // The 0.5 pivot centres the window across the viewport; the position is set only as it appears,
  // so the operator can move it afterwards.
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.3f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0));
  // Equal smallest and largest widths fix the width for the wrapped text, and the automatic resize
  // is left to find the height.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, viewport->Size.y));
  bool open = true;
  // ImGui builds the window's id from the part after ### alone, so the window stays the same one
  // in every language.
  const std::string title = std::string(Translate("lmtr.georef.title")) + "###GeorefOffer";
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextWrapped("%s", Translate("lmtr.georef.intro"));
    ImGui::Separator();
    ImGui::TextWrapped("%s", offer_.operationLine.c_str());
    if (!offer_.residualLine.empty()) ImGui::TextWrapped("%s", offer_.residualLine.c_str());
    ImGui::Separator();
    ImGui::TextWrapped("%s", Translate("lmtr.georef.what"));
    const int entities = host_.drawingEntities();
    if (entities > 0) {
      ImGui::Separator();
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.95f, 0.65f, 0.25f, 1.0f));
      ImGui::TextWrapped("%s", TranslateFormat("lmtr.georef.drawing_fmt", entities));
      ImGui::PopStyleColor();
    }
    ImGui::Separator();
    // Held in a variable so that BeginDisabled and EndDisabled are called as a pair.
    const bool canApply = entities == 0 && !host_.modalJobRunning();
    if (!canApply) ImGui::BeginDisabled();
    const bool apply = ImGui::Button(Translate("lmtr.georef.apply"));
    if (!canApply) ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.georef.later"))) open = false;
    if (apply && canApply) {
      // Begin needs its End on this path too, and it comes before Apply changes the offer and
      // reloads the block.
      ImGui::End();
      Apply();
      return;
    }
  }
  ImGui::End();
  // Reached by the Later button and by the close cross in the title bar alike.
  if (!open) triangulation::PutOffGeorefOffer(offer_);
}

void GeorefOfferWindow::Apply() {
  const std::filesystem::path folder = host_.projectFolder();
  if (folder.empty()) return;
  const photoimport::GeoreferenceOutcome outcome =
      photoimport::ApplyProjectGeoreference(folder, platform::SystemUserName());
  // Forgotten before the outcome is looked at, so the window also goes away after a refusal.
  triangulation::ForgetGeorefOffer(offer_);
  if (!outcome.applied) {
    // The code completes the translation key: "conversion-not-supported" gives
    // "lmtr.georef.err.conversion-not-supported".
    const std::string reason = Translate(("lmtr.georef.err." + outcome.code).c_str());
    LogError("georef", "not applied: %s %s", outcome.code.c_str(), outcome.detail.c_str());
    host_.showError(TranslateFormat("lmtr.georef.failed_fmt", reason.c_str()));
    return;
  }
  LogInfo("[georef] applied: orientation %s active (previous %s), %d images", outcome.orientation.c_str(),
          outcome.previousOrientation.c_str(), outcome.images);
  // An applied outcome may still carry a code; it is logged and the remaining steps go on.
  if (!outcome.code.empty()) LogError("georef", "%s: %s", outcome.code.c_str(), outcome.detail.c_str());
  host_.reloadBlock();
  std::string error;
  // A failed save is only logged, and the status line still names the applied orientation.
  if (!host_.saveProject(&error)) LogError("georef", "project not saved after the georeferencing: %s", error.c_str());
  host_.setStatus(TranslateFormat("lmtr.georef.applied_fmt", outcome.orientation.c_str()));
}

}  // namespace lumetra
