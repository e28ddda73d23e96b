/*
 * Drives the windows that carry an ask button through a simulated click and checks how the
 * assistant and the asking window react. Step is called once per frame and runs at most one phase
 * per call; Enter picks the next phase and restarts its wait. A row goes from opening its window
 * through press, release, checks and closing, then the next row starts at phase 0. Failed checks
 * are counted without stopping the run, and the count decides the verdict after the last row.
 */
#include "app/selftest/smoke_ask_ai_scenario.h"

#include <imgui.h>

#include <cstring>
#include <system_error>

#include "app/assistant/assistant_window.h"
#include "app/assistant/project_triage_panel.h"
#include "app/assistant/sensor_library_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/import/new_project_dialog.h"
#include "app/import/photo_import_dialog.h"
#include "app/shell/app_shell.h"
#include "app/shell/app_shell_assistant.h"
#include "app/triangulation/aerial_triangulation_dialog.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

// The name goes into log labels and picture names; modal chooses whether the window must step
// aside and return, or stay open.
struct AskRow {
  const char* name;
  AskTopic topic;
  bool modal;
};
// The order is part of the logic: OpenRowWindow and CloseRowWindow switch on the index, row 0 also
// prepares the folder and project, and kStereoMenuRow points at the last entry. A new row needs
// all of these and kRowCount updated.
constexpr AskRow kRows[] = {
    {"import", AskTopic::Import, true},       {"new_project", AskTopic::NewProject, true},
    {"orientation", AskTopic::Orientation, true}, {"dense", AskTopic::Dense, false},
    {"accuracy", AskTopic::Accuracy, false},   {"satellite", AskTopic::Satellite, false},
    {"stereo_menu", AskTopic::Stereo, false},
};
constexpr int kRowCount = 7;
constexpr int kStereoMenuRow = 6;

// How long each phase waits before it acts, in seconds.
double PhaseWait(int phase, int row) {
  switch (phase) {
    // Row 0 waits this second twice when the scenario creates its own project, because phase 0 is
    // then entered again.
    case 0: return row == 0 ? 1.0 : 0.4;
    case 1: return 0.3;
    case 2: return 0.6;
    case 3: return 0.3;
    case 4: return 0.1;
    case 5: return 0.8;
    case 6: return 0.3;
    case 7: return 0.8;
    case 8: return 0.3;
    case 10: return 0.3;
    case 11: return 0.1;
    case 12: return 0.3;
    case 13: return 0.4;
    default: return 0;
  }
}

std::string QuestionField(const AppShell& shell) {
  if (!shell.assistant) return {};
  const char* input = shell.assistant->window.input;
  // The length is bounded by the buffer size, so a field without a terminator is not read past its
  // end.
  return std::string(input, strnlen(input, sizeof shell.assistant->window.input));
}

bool AssistantWindowOpen(const AppShell& shell) { return shell.assistant && shell.assistant->window.open; }

}  // namespace

void PressLeftWherePointerIs(AppShell& shell, bool down) {
  if (!shell.simulated.mouse) {
    // The real pointer's place, not the last one the scenario put it at (or
    // none, when the pointer is outside the window).
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    shell.simulated.mouseX = pointer.x;
    shell.simulated.mouseY = pointer.y;
  }
  // Turning the simulated mouse on here makes the following release reuse the same place, so press
  // and release form one click.
  shell.simulated.mouse = true;
  shell.simulated.leftDown = down;
}

bool StepsAside(const AppShell& shell, AskTopic topic) {
  switch (topic) {
    case AskTopic::Import: return shell.projectWindows.blocks.PhotoImport().asideForAssistant;
    case AskTopic::NewProject: return shell.projectWindows.newProjectFlow.Dialog().asideForAssistant;
    case AskTopic::Orientation: return shell.triangulationWindows.Dialog() && shell.triangulationWindows.Dialog()->asideForAssistant;
    default: return false;
  }
}

bool ModalTopicWindowShown(const AppShell& shell, AskTopic topic) {
  switch (topic) {
    case AskTopic::Import: {
      const PhotoImportDialog* w = &shell.projectWindows.blocks.PhotoImport();
      // Import is judged by its two open flags alone, without asideForAssistant as in the other
      // two cases. Phase 5 therefore needs both flags down while the dialog is aside.
      return w && (w->openPending || w->formOpen);
    }
    case AskTopic::NewProject:
      return shell.projectWindows.newProjectFlow.Dialog().open && !shell.projectWindows.newProjectFlow.Dialog().asideForAssistant;
    case AskTopic::Orientation: {
      const triangulation::AerialTriangulationDialog* w = shell.triangulationWindows.Dialog();
      return w && (w->openRequest || w->showSettings) && !w->asideForAssistant;
    }
    // For a topic without a modal window the check in phase 2 rests on the button having been
    // found.
    default: return true;
  }
}

SmokeAskAiScenario::SmokeAskAiScenario(fs::path folder)
    : folder_(std::move(folder)), phaseStart_(std::chrono::steady_clock::now()) {}

void SmokeAskAiScenario::Check(const std::string& label, bool passed, const std::string& detail) {
  // The separator appears only with a detail text, so a plain result ends right after PASS or
  // FAIL.
  LogInfo("[smoke-ask-ai] %s: %s%s%s", label.c_str(), passed ? "PASS" : "FAIL", detail.empty() ? "" : " - ",
          detail.c_str());
  if (!passed) ++failed_;
}

void SmokeAskAiScenario::Shot(const std::string& name) {
  // Numbers start at 1: row 0 with "import_window" gives 1_import_window.bmp.
  const fs::path path = folder_ / (std::to_string(row_ + 1) + "_" + name + ".bmp");
  // The request lasts until the next Step clears it, so the caller has to pick it up between two
  // calls.
  screenshotRequest = PathToUtf8(path);
  LogInfo("[smoke-ask-ai] %s", screenshotRequest.c_str());
}

// Entering the current phase again is allowed and simply restarts its wait and frame count.
void SmokeAskAiScenario::Enter(int phase) {
  phase_ = phase;
  phaseStart_ = std::chrono::steady_clock::now();
  framesInPhase_ = 0;
}

// Returns true when a click is still needed to open the row, which sends Step through phases 10
// and 11; the other rows open directly.
bool SmokeAskAiScenario::OpenRowWindow(AppShell& shell) {
  // The analysis window that a new project opens is not one of the rows.
  shell.projectWindows.triageWindow.Hide();
  switch (row_) {
    case 0: {
      shell.projectWindows.blocks.PhotoImport().Open(folder_ / "project");
      break;
    }
    case 1: shell.projectWindows.newProjectFlow.Dialog().Open(folder_); break;
    case 2: shell.triangulationWindows.Open(fs::path()); break;
    case 3: shell.denseWindows.SetPanelOpen(true); break;
    case 4:
      shell.terrainWindows.OpenAccuracy();
      break;
    case 5: shell.projectWindows.sensorLibrary.Open(); break;
    default:
      // Without a recorded title position the simulated mouse is left alone, and the press in
      // phase 10 takes the real pointer's place.
      if (shell.stereo.menuTitle.stereoMenuTitleDrawn) {
        shell.simulated.mouse = true;
        shell.simulated.mouseX = shell.stereo.menuTitle.stereoMenuTitleX;
        shell.simulated.mouseY = shell.stereo.menuTitle.stereoMenuTitleY;
      }
      return true;
  }
  return false;
}

void SmokeAskAiScenario::CloseRowWindow(AppShell& shell) {
  switch (row_) {
    case 0:
      shell.projectWindows.blocks.PhotoImport().closeRequested = true;
      break;
    case 1: shell.projectWindows.newProjectFlow.Dialog().closeRequested = true; break;
    case 2:
      if (shell.triangulationWindows.Dialog()) shell.triangulationWindows.Dialog()->showSettings = false;
      break;
    case 3: shell.denseWindows.SetPanelOpen(false); break;
    case 4: shell.terrainWindows.SetAccuracyOpen(false); break;
    case 5: shell.projectWindows.sensorLibrary.Close(); break;
    // The menu row has no window flag to reset.
    default: break;
  }
}

bool SmokeAskAiScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  const auto now = std::chrono::steady_clock::now();
  if (row_ >= kRowCount) {
    // The verdict is logged once; later calls just keep reporting that the scenario is finished.
    if (!ended_) {
      ended_ = true;
      verdict = failed_ == 0;
      LogInfo("[smoke-ask-ai] language %s: %s", ActiveLanguage().c_str(), verdict ? "PASS" : "FAIL");
    }
    return true;
  }
  const AskRow& row = kRows[row_];
  // A recognisable value put into dialog fields before the click and looked for again in phase 7.
  const std::string marker = PathToUtf8(folder_ / "fields_kept");
  const std::string label = row.name;
  // A phase waits its time and at least a few frames: on a loaded machine a
  // frame can take longer than the wait, and the windows answer frame by frame.
  constexpr int kPhaseFrames = 4;
  ++framesInPhase_;
  // Both conditions must be met: with kPhaseFrames at 4, the first three calls in a phase return
  // here even if the time is long over.
  if (std::chrono::duration<double>(now - phaseStart_).count() < PhaseWait(phase_, row_) ||
      framesInPhase_ < kPhaseFrames)
    return false;

  switch (phase_) {
    case 0: {
      // The pictures go into the working folder, whether or not a project was
      // open already.
      if (row_ == 0) {
        std::error_code ec;
        fs::create_directories(folder_, ec);
      }
      // projectTried_ limits this to one attempt. If creation fails, the next pass through phase 0
      // goes on to open the window instead of trying forever.
      if (row_ == 0 && !shell.ProjectOpen() && !projectTried_) {
        // The import goes into a project: the scenario's own, in its folder
        // (its windows appear on the next frames, before the modal import
        // opens over them).
        projectTried_ = true;
        // An operator who asks has read the assistant's notice once: its
        // question field is shown, not the notice.
        if (!shell.settings.assistantConsent) {
          shell.settings.assistantConsent = true;
          LogInfo("[smoke-ask-ai] the assistant's notice taken as read");
        }
        std::string error;
        if (!shell.session.Create(folder_, "project", &error))
          LogError("smoke-ask-ai", "project for the import not created: %s", error.c_str());
        Enter(0);
        break;
      }
      Enter(OpenRowWindow(shell) ? 10 : 1);
      break;
    }
    case 10:
      // Press and release sit in separate phases so that ImGui sees the button held for some
      // frames; both within one frame could go unnoticed as a click.
      PressLeftWherePointerIs(shell, true);
      Enter(11);
      break;
    case 11:
      PressLeftWherePointerIs(shell, false);
      Enter(1);
      break;
    case 1:
      // The fields are filled before the button is clicked, since phase 7 compares them with
      // marker to prove that stepping aside kept them.
      if (row.topic == AskTopic::Import) {
        PhotoImportDialog& w = shell.projectWindows.blocks.PhotoImport();
        w.primaryText = marker;
        w.secondaryText.clear();
        w.imagesText.clear();
        w.heightsChoice = -1;
        std::snprintf(w.crsText, sizeof w.crsText, "%s", "EPSG:");
      } else if (row.topic == AskTopic::Orientation && shell.triangulationWindows.Dialog()) {
        shell.triangulationWindows.Dialog()->PresetCalibratedGnssFile(PathFromUtf8(marker), {}, {}, {}, "EPSG:32633", -1);
      }
      Enter(2);
      break;
    case 2: {
      float x = 0, y = 0;
      const bool seen = AskButtonCentre(row.topic, &x, &y);
      Check(label + ": the button is drawn in its window", seen && ModalTopicWindowShown(shell, row.topic), "");
      Shot(label + "_window");
      // The pointer is placed one phase ahead of the press, giving the window frames in which to
      // notice the hover.
      if (seen) {
        shell.simulated.mouse = true;
        shell.simulated.mouseX = x;
        shell.simulated.mouseY = y;
        Enter(3);
      } else {
        // With no button to click, the row skips to closing, and its remaining phases still run so
        // that the next row starts normally.
        Enter(6);
      }
      break;
    }
    case 3:
      PressLeftWherePointerIs(shell, true);
      Enter(4);
      break;
    case 4:
      PressLeftWherePointerIs(shell, false);
      Enter(5);
      break;
    case 5: {
      // Gives the pointer back, so a later press without a set position starts from the real one
      // rather than this button.
      shell.simulated.mouse = false;
      shell.simulated.leftDown = false;
      const std::string question = AskQuestionText(row.topic);
      const std::string field = QuestionField(shell);
      Check(label + ": Velmo opens", AssistantWindowOpen(shell), "");
      Check(label + ": the question is written in the field", field == question, "\"" + field + "\"");
      // The rfind test fails a text that starts with "lmtr.", the form of an untranslated key. The
      // length is counted in bytes: 40 fails, 41 passes.
      Check(label + ": the question is in the interface language, not a missing text",
            question.rfind("lmtr.", 0) != 0 && question.size() >= 41, "");
      Check(label + ": nothing is sent", shell.assistant->HistorySize() == 0 && !shell.assistant->Busy(), "");
      // Modal rows must step aside and panels must stay visible; the menu row gets neither check.
      if (row.modal) {
        Check(label + ": the modal window steps aside",
              StepsAside(shell, row.topic) && !ModalTopicWindowShown(shell, row.topic), "");
      } else if (row_ != kStereoMenuRow) {
        Check(label + ": the window stays open beside Velmo, neither covers the other", AskingWindowBesideAssistant(),
              "");
      }
      Shot(label + "_asked");
      // The import row goes straight to closing the assistant; the other rows first pass through
      // the typing phases.
      Enter(row_ == 0 ? 6 : 12);
      break;
    }
    case 12:
      // The characters enter ImGui's input queue with no click in the field, so they reach the
      // question only if opening the assistant already gave the field keyboard focus.
      ImGui::GetIO().AddInputCharactersUTF8(" ok");
      Enter(13);
      break;
    case 13: {
      const std::string field = QuestionField(shell);
      Check(label + ": the first keys add at the end of the question", field == AskQuestionText(row.topic) + " ok",
            "\"" + field + "\"");
      Shot(label + "_typed");
      Enter(6);
      break;
    }
    case 6:
      // Only the flag is cleared here; the 0.8 second wait of phase 7 leaves the asking window
      // time to return.
      if (shell.assistant) shell.assistant->window.open = false;
      Enter(7);
      break;
    case 7: {
      if (row.modal) {
        // Stays true for the new-project row, which has no field compared; there the check covers
        // only that the window is back.
        bool kept = true;
        if (row.topic == AskTopic::Import)
          kept = shell.projectWindows.blocks.PhotoImport().primaryText == marker;
        if (row.topic == AskTopic::Orientation)
          kept = shell.triangulationWindows.Dialog() && shell.triangulationWindows.Dialog()->settings.images == marker;
        Check(label + ": back when Velmo is closed, its fields as they were",
              ModalTopicWindowShown(shell, row.topic) && !StepsAside(shell, row.topic) && kept, "");
        Shot(label + "_back");
      }
      Enter(8);
      break;
    }
    case 8:
      CloseRowWindow(shell);
      // Advanced after closing, because CloseRowWindow still needs the old index. After the last
      // row, the next Step call goes to the verdict.
      ++row_;
      Enter(0);
      break;
    default: break;
  }
  return false;
}

}  // namespace lumetra::selftest
