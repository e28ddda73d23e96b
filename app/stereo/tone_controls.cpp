/*
 * Draws two sliders and a reset button that edit the caller's tone in place. Each slider works on
 * a local copy, written back only in a frame where it moves.
 */
#include "app/stereo/tone_controls.h"

#include <imgui.h>

#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/stereo/stereo_state_file.h"

namespace lumetra::imagestereo {

bool ToneControls(const char* id, ImageTone& tone, bool& changed) {
  bool now = false;
  ImGui::PushID(id);
  const float width = ImGui::GetFontSize() * 12;

  float percent = tone.brightness * 100;
  ImGui::SetNextItemWidth(width);
  if (ImGui::SliderFloat(Translate("lmtr.stereo.tone_brightness"), &percent, -50, 50, "%+.0f%%")) {
    tone.brightness = percent / 100;
    now = true;
  }
  // Asks about the last item, so it must directly follow its slider. The flag is only ever set
  // here; clearing it is up to the caller.
  if (ImGui::IsItemDeactivatedAfterEdit()) changed = true;
  ShowKeyTooltip("lmtr.stereo.tone_brightness_tip");

  float contrast = tone.contrast;
  ImGui::SetNextItemWidth(width);
  if (ImGui::SliderFloat(Translate("lmtr.stereo.tone_contrast"), &contrast, 0.5f, 3.0f, "x%.2f",
                         ImGuiSliderFlags_Logarithmic)) {
    tone.contrast = contrast;
    now = true;
  }
  if (ImGui::IsItemDeactivatedAfterEdit()) changed = true;
  ShowKeyTooltip("lmtr.stereo.tone_contrast_tip");

  ImGui::BeginDisabled(ToneNeutral(tone));
  if (ImGui::Button(Translate("lmtr.stereo.tone_reset"))) {
    tone = {};
    // A click has no edit to end, so reset raises both flags at once.
    changed = true;
    now = true;
  }
  ImGui::EndDisabled();
  ImGui::PopID();
  return now;
}

}  // namespace lumetra::imagestereo
