/*
 * Draws the tone controls and the panel's tone window for one frame without input and checks that
 * the tones keep their values.
 */
#include "app/stereo/tone_controls.h"

#include <gtest/gtest.h>

#include "app/platform/imgui_test_frame.h"
#include "app/stereo/image_stereo_panel.h"

namespace lumetra::imagestereo {
namespace {

TEST(ToneControls, AValueBeyondTheSlidersStaysUntilMoved) {
  ImGuiTestContext ui;
  ImageTone tone{0.7f, 5.0f};
  bool changed = false;
  // Starts true, so the check below also proves that the controls ran. Brightness 0.7 is 70 %,
  // past the slider's 50, and contrast 5 is past its 3.
  bool now = true;
  ui.Frame([&] {
    ImGui::Begin("tone");
    now = ToneControls("##t", tone, changed);
    ImGui::End();
  });
  EXPECT_FALSE(now);
  EXPECT_FALSE(changed);
  EXPECT_FLOAT_EQ(tone.brightness, 0.7f);
  EXPECT_FLOAT_EQ(tone.contrast, 5.0f);
}

TEST(ToneControls, TheToneWindowDrawsWithoutAPair) {
  ImGuiTestContext ui;
  ImageStereoPanel panel;
  panel.toneAll = {0.1f, 1.2f};
  ui.Frame([&] {
    ImGui::Begin("tones");
    panel.DrawToneWindow();
    ImGui::End();
  });
  EXPECT_FLOAT_EQ(panel.toneAll.brightness, 0.1f);
}

}  // namespace
}  // namespace lumetra::imagestereo
