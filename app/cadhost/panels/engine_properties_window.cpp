/*
 * Polls the engine for its property form each frame, draws the rows and hands back at most one
 * answer.
 */
#include "app/cadhost/panels/engine_properties_window.h"

#include <imgui.h>

#include <cstdio>

#include "app/cadhost/dialogs/engine_dialogs.h"
#include "app/foundation/log.h"

namespace qv3d::app {

void DrawEnginePropertiesWindow(const DrafcoreApi* api, float areaRight, float areaTop) {
  if (!api || !api->CadPropWndGetForm || !api->CadPropWndApply) return;
  int revision = 0;
  CadDlgForm* form = api->CadPropWndGetForm(&revision);
  if (!form) return;
  char title[320];
  // ImGui takes the identifier from "###" on, so a changing caption keeps the window's place and
  // size.
  std::snprintf(title, sizeof title, "%s###EnginePropertiesWindow", form->caption ? form->caption : "");
  ImGui::SetNextWindowSize(ImVec2(340, 460), ImGuiCond_FirstUseEver);
  // With areaRight 1600 the window spans 1240 to 1580, a gap of 20.
  if (areaRight > 0) ImGui::SetNextWindowPos(ImVec2(areaRight - 360, areaTop + 60), ImGuiCond_FirstUseEver);
  bool open = true;
  int answer = 0;
  if (ImGui::Begin(title, &open)) lumetra::cadhost::DrawEngineFormFields(*form, &answer);
  // Needed even when Begin returns false for a collapsed window.
  ImGui::End();
  // The form is the engine's until the next call: the answer goes back after drawing.
  if (answer != 0 && !api->CadPropWndApply(answer)) LogInfo("[cad] properties: row %d not taken", answer);
  if (!open && api->CadPropWndClose) api->CadPropWndClose();
}

}  // namespace qv3d::app
