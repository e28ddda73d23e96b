// The look of the stereo's floating mark, edited from the Stereo menu.
#include <imgui.h>

#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"

namespace lumetra {

void AppShell::DrawMarkControls() {
  StereoMarkStyle& m = settings.stereoMarkStyle;
  bool changed = false;
  const char* shapes[5] = {"lmtr.mark.point", "lmtr.mark.point_cross", "lmtr.mark.point_x", "lmtr.mark.cross",
                           "lmtr.mark.x"};
  for (int i = 0; i < 5; ++i) {
    if (ImGui::RadioButton(Translate(shapes[i]), static_cast<int>(m.shape) == i)) {
      m.shape = static_cast<MarkShape>(i);
      changed = true;
    }
  }
  changed |= ImGui::Checkbox(Translate("lmtr.mark.ring"), &m.ring);
  ImGui::Separator();
  ImGui::ColorEdit4(Translate("lmtr.mark.color"), m.color.data(), ImGuiColorEditFlags_AlphaBar);
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SliderFloat(Translate("lmtr.mark.dot"), &m.radiusPx, 0, 10, "%.1f px");
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SliderFloat(Translate("lmtr.mark.size"), &m.crossArmHalfPx, 4, 48, "%.0f px");
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SliderFloat(Translate("lmtr.mark.thickness"), &m.thicknessPx, 1, 8, "%.1f px");
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  ImGui::Separator();
  changed |= ImGui::Checkbox(Translate("lmtr.mark.coords"), &m.coordsEnabled);
  ImGui::SliderFloat(Translate("lmtr.mark.coords_height"), &m.coordsHeightPx, 5, 80, "%.0f px");
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  if (changed) SaveSettings("stereo mark look changed from the Stereo menu");
}

}  // namespace lumetra
