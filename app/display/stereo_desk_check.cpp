/*
 * Asks the operator once per desk whether each eye gets the right picture, and keeps the answer in
 * the settings. Advance is a small state machine run from Draw in each frame: it reads the desk
 * facts when a situation is new, waits, then opens the question by setting askedKey and showing
 * the calibration pattern. Later and RecordAnswer both end in Dismiss, which closes the question.
 * RecordAnswer also leaves an explanation, which stays on screen until it is acknowledged. A
 * non-empty askedKey or explanation is what makes the window appear.
 */
#include "app/display/stereo_desk_check.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/display/layout_availability.h"
#include "app/display/monitor_list.h"
#include "app/display/stereo_output_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/platform/gl_entries.h"

namespace lumetra {

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

DeskCheckFacts ReadDeskCheckFacts(const StereoOutputController& c, GLFWmonitor* monitor, int level) {
  DeskCheckFacts f;
  // The entry may be null and GL strings can only be read with a current context, so both are
  // tested first. Otherwise gpu keeps its default and version stays null.
  const auto getString = platform::CurrentGl().getString;
  const char* version = nullptr;
  if (GlContextCurrent() && getString) {
    if (const GLubyte* r = getString(GL_RENDERER)) f.gpu = reinterpret_cast<const char*>(r);
    if (const GLubyte* v = getString(GL_VERSION)) version = reinterpret_cast<const char*>(v);
  }
  f.driver = DriverVersionFromGlVersion(version);
  f.panel = PanelNameFromMonitorText(MonitorDisplayName(monitor));
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  f.hz = mode ? mode->refreshRate : 0;
  f.layout = DisplayLayoutName(c.EffectiveLayout());
  f.family = level;
  if (level == 2) ReadNvidiaStereoFacts(f);
  return f;
}

StereoDeskCheck::StereoDeskCheck() : factsSource(ReadDeskCheckFacts) {}

bool StereoDeskCheck::Advance(StereoOutputController& c, AppSettings& settings) {
  const int level = c.DeskCheckLevel();
  // A level of 0, another level or another monitor ends the situation. An open question is
  // withdrawn unanswered and firstSeen = -1 makes the facts be read again. The explanation is left
  // alone, so an answer given just before can still be read.
  if (level == 0 || level != facts.family || c.stereoMonitor != factsMonitor) {
    if (patternByCheck) c.SetCalibrationPattern(false);
    patternByCheck = false;
    askedKey.clear();
    firstSeen = -1;
  }
  if (level != 0) {
    const double now = Desk().now();
    if (firstSeen < 0) {
      firstSeen = now;
      factsMonitor = c.stereoMonitor;
      facts = factsSource(c, c.stereoMonitor, level);
      // Set here as well, because a replaced factsSource might leave family different from level,
      // and the test above would then restart the wait in every frame.
      facts.family = level;
      const std::string key = DeskCheckKey(facts);
      // seenKeys holds two kinds of entry: plain keys already logged, and keys prefixed with
      // "later" and a tab for postponed questions. It lives only in this object, so a postponed
      // desk is asked again by a new one.
      if (!Contains(seenKeys, key)) {
        seenKeys.push_back(key);
        const std::string stored = FindDeskCheckAnswer(settings.stereoDeskChecks, key);
        LogInfo("%s checked=%s", FormatDeskCheckFacts(facts, "panel").c_str(),
                stored.empty() ? "never" : stored.c_str());
      }
    } else {
      const std::string key = DeskCheckKey(facts);
      // The situation must have lasted 1.5 seconds: first seen at 10.0, a frame at 11.0 does
      // nothing and one at 11.6 asks. A trial, an unread explanation, a postponement or a stored
      // answer holds the question back.
      if (askedKey.empty() && !Contains(seenKeys, "later\t" + key) && explanation.empty() && !c.trialActive &&
          now - firstSeen >= 1.5 && FindDeskCheckAnswer(settings.stereoDeskChecks, key).empty()) {
        askedKey = key;
        // Must be read before the pattern is switched on. It records whether the check owns the
        // pattern, so that one the operator had already enabled survives Dismiss.
        patternByCheck = !c.calibrationPattern;
        c.SetCalibrationPattern(true);
        LogInfo("%s", FormatDeskCheckFacts(facts, "asked").c_str());
      }
    }
  }
  return !askedKey.empty() || !explanation.empty();
}

void StereoDeskCheck::Draw(StereoOutputController& c, AppSettings& settings, const Saver& saver) {
  if (!Advance(c, settings)) return;
  const ImGuiIO& io = ImGui::GetIO();
  // The pivot centres the window horizontally and hangs it from 22% of the height: x = 960 on a
  // display 1920 wide.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.22f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(640, 100000));
  ImGui::SetNextWindowBgAlpha(0.96f);
  const std::string title = std::string(Translate("stereo.deskcheck.title")) + "##StereoDeskCheck";
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                       ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
    if (!askedKey.empty()) {
      ImGui::TextUnformatted(Translate("stereo.deskcheck.question"));
      ImGui::Spacing();
      const float width = ImGui::GetFontSize() * 26;
      const char* answers[3] = {"stereo.deskcheck.answer.ok", "stereo.deskcheck.answer.swapped",
                                "stereo.deskcheck.answer.same"};
      int chosen = -1;
      for (int a = 0; a < 3; ++a) {
        // The position in the array is the answer number handed to RecordAnswer, so reordering the
        // buttons changes what is stored.
        if (ImGui::Button(Translate(answers[a]), ImVec2(width, 0))) chosen = a;
      }
      ImGui::Spacing();
      if (ImGui::Button(Translate("stereo.deskcheck.later"))) {
        Later(c);
      } else if (chosen >= 0) {
        RecordAnswer(c, settings, saver, chosen);
      }
    } else {
      ImGui::TextUnformatted(explanation.c_str());
      if (ImGui::Button(Translate("common.ok"), ImVec2(120, 0))) explanation.clear();
    }
    ImGui::PopTextWrapPos();
  }
  // ImGui needs End after every Begin, even when Begin returns false.
  ImGui::End();
}

void StereoDeskCheck::Later(StereoOutputController& c) {
  // Needs askedKey, so it must run before Dismiss clears it.
  seenKeys.push_back("later\t" + askedKey);
  LogInfo("%s", FormatDeskCheckFacts(facts, "later").c_str());
  Dismiss(c);
}

void StereoDeskCheck::RecordAnswer(StereoOutputController& c, AppSettings& settings, const Saver& saver, int answer) {
  const char* name = DeskCheckAnswerName(answer);
  StoreDeskCheckAnswer(settings.stereoDeskChecks, askedKey, name);
  std::string gl = "not_measured", rb = "not_measured";
  if (c.deskFactsMeasured) {
    gl = c.deskGlStereo ? "yes" : "no";
    rb = c.deskRightBuffer ? "yes" : "no";
  }
  LogInfo("%s result=%s gl_stereo=%s right_buffer=%s", FormatDeskCheckFacts(facts, "answer").c_str(), name,
          gl.c_str(), rb.c_str());
  // Answer 1 toggles the setting instead of setting it, because the operator judged the picture
  // with the current swap in force. Two desks answered this way in turn switch it on and then off
  // again.
  if (answer == 1) {
    const bool was = settings.stereoSwapEyes;
    settings.stereoSwapEyes = !was;
    LogInfo("%s", was ? "Stereo: left/right normal (desk check)." : "Stereo: left/right swapped (desk check).");
  }
  // Runs after the answer and the swap are in the settings, so one save covers both. An empty
  // saver is allowed.
  if (saver) saver("stereo desk check answered");
  std::string text;
  for (const std::string& key : DeskCheckExplanationKeys(facts, answer)) {
    if (!text.empty()) text += "\n\n";
    // This text alone is formatted with the GPU name and driver version; the others are plain
    // translations.
    if (key == "stereo.deskcheck.flat.driver") {
      text += TranslateFormat(key.c_str(), facts.gpu.c_str(), facts.driver.c_str());
    } else {
      text += Translate(key.c_str());
    }
  }
  explanation = text.empty() ? Translate("stereo.deskcheck.done.ok") : text;
  Dismiss(c);
}

void StereoDeskCheck::Dismiss(StereoOutputController& c) {
  if (patternByCheck) c.SetCalibrationPattern(false);
  patternByCheck = false;
  askedKey.clear();
}

}  // namespace lumetra
