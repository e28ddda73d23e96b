/*
 * Posts a deferred save for each marked change; taking the layouts' text clears the flag.
 */
#include "app/shell/cad_ui_layouts.h"

#include <imgui.h>

#include "app/shell/frame_actions.h"

namespace lumetra {

void CadUiLayouts::MarkChanged() {
  changed_ = true;
  host_.frameActions->Post(
      "cad-ui.save",
      [this] {
        // A Take before this point clears the flag, so no save follows.
        if (changed_) host_.save("CAD interface changed");
      },
      [] { return ImGui::GetCurrentContext() == nullptr || !ImGui::IsMouseDown(ImGuiMouseButton_Left); });
}

std::string CadUiLayouts::Take() {
  changed_ = false;
  return CadUiStateToJson(state_);
}

}  // namespace lumetra
