/*
 * Plays through Save as on a real project inside the running shell, one small part per frame. The
 * phases go forward only: open the project, add an unsaved line, try two folders that must be
 * refused, start the copy, wait for it to finish, then examine the opened copy against what was
 * noted about the original. Requests are made in one frame and their effects looked at a few
 * frames later, because the shell acts between the steps. Each failed check clears one shared
 * flag, which becomes the verdict at the end.
 */
#include "app/selftest/smoke_save_as_scenario.h"

#include <fstream>
#include "base/json.h"
#include <system_error>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/selftest/smoke_cad_scenario.h"
#include "app/shell/app_shell.h"
#include "app/shell/project_copy.h"
#include "app/shell/stereo_link.h"
#include "pg/photo_block.h"
#include "project/layout.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

// A negative waitStartedAt means that the waiting has not begun, so an active progress alone is
// not enough.
bool OpenProgressWaiting(const AppShell& shell) {
  return shell.projectWindows.openProgress.active && shell.projectWindows.openProgress.waitStartedAt >= 0;
}

// Gives -1 when there is no view or no engine API, which keeps "could not be read" apart from a
// drawing with 0 entities.
int EntitiesOnDisk(AppShell& shell, const fs::path& drawing) {
  const DrafcoreApi* api = shell.CadView() ? shell.CadView()->Api() : nullptr;
  return api ? DrawableEntitiesInFile(*api, drawing) : -1;
}

std::string NameInManifest(const fs::path& folder) {
  std::ifstream in(folder / "manifest.json", std::ios::binary);
  if (!in) return {};
  // Parsing without exceptions turns broken JSON into a value that is not an object, so a damaged
  // manifest gives an empty name like a missing one.
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object() || !doc.contains("name") || !doc["name"].is_string()) return {};
  return doc["name"].get<std::string>();
}

}  // namespace

void SetSaveAsChoice(AppShell& shell, const fs::path& folder) { shell.projectWindows.saveAs.FolderChosen(folder); }

// The session's folder goes through the same ScenarioFolder before it is compared in the phases
// below, so both sides of the comparison have the same form.
SmokeSaveAsScenario::SmokeSaveAsScenario(const fs::path& workFolder, const fs::path& projectFolder)
    : workFolder_(ScenarioFolder(workFolder)), projectFolder_(ScenarioFolder(projectFolder)) {}

// A failure is remembered and the scenario goes on, so one run logs as many results as it can.
// Nothing sets ok_ back to true here.
void SmokeSaveAsScenario::Check(bool pass, const std::string& label) {
  LogInfo("[smoke-save-as] %s: %s", label.c_str(), pass ? "PASS" : "FAIL");
  if (!pass) ok_ = false;
}

// Restarts both the frame count and the time of the phase. The next step therefore sees inPhase as
// 1, which the frame numbers in the phases count on.
void SmokeSaveAsScenario::EnterPhase(int phase) {
  phase_ = phase;
  phaseStartFrame_ = frameCount_;
  phaseStartTime_ = std::chrono::steady_clock::now();
}

bool SmokeSaveAsScenario::Finish() {
  verdict = ok_;
  return true;
}

bool SmokeSaveAsScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  ++frameCount_;
  // Each phase has its own two minutes. Phase 0 runs before EnterPhase has set a start time, and
  // phase 7 only counts a few frames.
  if (phase_ != 0 && phase_ != 7 && std::chrono::steady_clock::now() - phaseStartTime_ > std::chrono::seconds(120)) {
    Check(false, "within 2 minutes (phase " + std::to_string(phase_) + ")");
    return Finish();
  }
  std::string ignored;
  // Worked out anew on each step, so it names the original's drawing in phase 1 and the copy's in
  // phase 6.
  const fs::path drawing = shell.project ? shell.project->CadFilePath(&ignored) : fs::path();
  const int inPhase = frameCount_ - phaseStartFrame_;
  const bool ready = shell.DrawingReady();
  switch (phase_) {
    case 0: {
      if (frameCount_ < 3) return false;
      // Must stay ahead of the removal and the writing below: a refused project ends the scenario
      // with a false verdict before anything on disk is touched.
      if (RefusesOperatorProject("smoke-save-as", projectFolder_)) {
        ok_ = false;
        return Finish();
      }
      copyFolder_ = workFolder_ / (projectFolder_.filename().native() + " - copia");
      std::error_code ec;
      // A copy left by an earlier run would make the target a folder that is not empty, the very
      // case Save as has to refuse in phase 3.
      fs::remove_all(copyFolder_, ec);
      fs::create_directories(workFolder_ / "piena", ec);
      // One file is enough to make the folder count as full; phase 3 checks that it is still
      // there.
      std::ofstream(workFolder_ / "piena" / "occupata.txt", std::ios::binary) << "x";
      shell.settings.denseAskOnOpen = false;
      shell.commandLineProject.Set(projectFolder_);
      EnterPhase(1);
      return false;
    }
    case 1: {
      if (!ready || ScenarioFolder(shell.session.FolderIfOpen()) != projectFolder_ || OpenProgressWaiting(shell) ||
          inPhase < 30)
        return false;
      // The navigation cloud starts by itself once the navigation surface is
      // there, which on a busy machine can be well after the project opened:
      // wait for that decision (a minute at most), or Save as would be tried
      // just before the cloud starts writing into the project.
      if (shell.denseWindows.Controller() && !shell.denseWindows.Controller()->NavigationTried() &&
          std::chrono::steady_clock::now() - phaseStartTime_ < std::chrono::seconds(60))
        return false;
      if (const DenseCloudController* dense = shell.denseWindows.Controller();
          dense && (dense->JobRunning() || dense->OrthoPending())) {
        // The frame in which the work was first seen is frame 0 of this small sequence: Save as is
        // tried at 1 and its answer read at 4. The phase does not go on until the work has ended,
        // because the sizes and times noted below must not change any more.
        if (denseSeenFrame_ < 0) denseSeenFrame_ = frameCount_;
        const int running = frameCount_ - denseSeenFrame_;
        if (running == 1) SetSaveAsChoice(shell, workFolder_ / "durante_la_nuvola");
        if (running == 4)
          Check(!shell.modalJob && shell.statusText.find("nuvola densa") != std::string::npos,
                "while the navigation cloud writes into the project, Save as waits and says so");
        return false;
      }
      std::error_code ec;
      originalSize_ = fs::file_size(drawing, ec);
      // Values that stand for "not read". Phase 6 accepts a size or time only if it was read
      // without error and is equal, so a failed reading here does not pass for an unchanged file.
      if (ec) originalSize_ = UINT64_MAX;
      originalTime_ = fs::last_write_time(drawing, ec);
      if (ec) originalTime_ = fs::file_time_type::min();
      originalEntities_ = EntitiesOnDisk(shell, drawing);
      Check(originalEntities_ >= 0,
            "the copy opened, its drawing read on disk (" + std::to_string(originalEntities_) + " entities)");
      EnterPhase(2);
      return false;
    }
    case 2: {
      qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
      const DrafcoreApi* api = view ? view->Api() : nullptr;
      const bool canAdd = api && view->Drawing() && api->CadAddLine;
      Check(canAdd, "engine API to add a line");
      // Ends here because the later phases compare against a drawing with exactly one added line.
      if (!canAdd) return Finish();
      api->CadAddLine(view->Drawing(), 1, 1, 0, 5, 3, 0);
      if (api->CadPutDirty) api->CadPutDirty(view->Drawing(), 1);
      RunSmokeCommand(shell, 912);
      Check(shell.session.HasUnsavedChanges(), "the line is an unsaved change");
      EnterPhase(3);
      return false;
    }
    case 3: {
      // Two attempts in turn: the inner folder is chosen at frame 1 and judged at 4, the full one
      // is chosen at 4 and judged at 7. The status text is emptied before each, so a message found
      // afterwards belongs to that attempt.
      if (inPhase == 1) {
        shell.statusText.clear();
        SetSaveAsChoice(shell, projectFolder_ / "dentro");
      } else if (inPhase == 4) {
        Check(!shell.modalJob && !fs::exists(projectFolder_ / "dentro") &&
                  shell.statusText.find("dentro il progetto") != std::string::npos,
              "a folder inside the project refused, nothing made: " + shell.statusText);
        shell.statusText.clear();
        SetSaveAsChoice(shell, workFolder_ / "piena");
      } else if (inPhase == 7) {
        Check(!shell.modalJob && fs::exists(workFolder_ / "piena" / "occupata.txt") &&
                  !fs::exists(workFolder_ / "piena" / "manifest.json") &&
                  shell.statusText.find("non è vuota") != std::string::npos,
              "a folder already full refused, nothing overwritten: " + shell.statusText);
        EnterPhase(4);
      }
      return false;
    }
    // The line is still unsaved when the copy is requested, which is what phase 6 depends on to
    // find it in the copy's file.
    case 4:
      SetSaveAsChoice(shell, copyFolder_);
      EnterPhase(5);
      return false;
    case 5: {
      if (shell.modalJob) {
        if (!jobSeen_) {
          jobSeen_ = true;
          // Counting starts again when the job is first seen, so the picture is taken two frames
          // into the job, however long it took to appear.
          phaseStartFrame_ = frameCount_;
        } else if (inPhase == 2) {
          screenshotRequest = PathToUtf8(workFolder_ / "01_copia_in_corso.bmp");
        }
        return false;
      }
      // Leaves a few frames for the job to appear. If none has been seen by then, the check below
      // fails at once and does not wait for the time limit.
      if (inPhase < 4) return false;
      Check(jobSeen_, "the copy ran in the background with its progress");
      EnterPhase(6);
      return false;
    }
    case 6: {
      if (!ready || ScenarioFolder(shell.session.FolderIfOpen()) != copyFolder_ || OpenProgressWaiting(shell) ||
          inPhase < 60)
        return false;
      screenshotRequest = PathToUtf8(workFolder_ / "02_copia_aperta.bmp");
      const std::string name = NameInManifest(copyFolder_);
      Check(name == PathToUtf8(copyFolder_.filename()) && name == shell.session.Name(),
            "the copy open, named after its folder: " + name);
      const int entities = EntitiesOnDisk(shell, drawing);
      // The unsaved line must be in the copy and nowhere else: with 10 entities noted in phase 1,
      // the copy has to show 11 and the original still 10.
      Check(entities == originalEntities_ + 1, "the copy's drawing has the unsaved line (" + std::to_string(entities) +
                                                   " entities, " + std::to_string(originalEntities_) + " before)");
      Check(!shell.session.HasUnsavedChanges(), "the copy opens with nothing to save");
      // The open project is the copy by now, so the relative path in its manifest is applied to
      // the original's folder to reach the matching drawing there.
      const fs::path original = projectFolder_ / PathFromUtf8(shell.project->manifest.cad.path);
      std::error_code ec;
      const uint64_t size = fs::file_size(original, ec);
      const bool sameSize = !ec && size == originalSize_;
      const auto time = fs::last_write_time(original, ec);
      const bool sameTime = !ec && time == originalTime_;
      Check(sameSize && sameTime && EntitiesOnDisk(shell, original) == originalEntities_,
            "the original's drawing unchanged on disk");
      int withStereo = 0, inside = 0;
      const fs::path blockJson = project::ProjectLayout::ActiveBlockJsonPath(copyFolder_);
      const std::optional<pg::PhotoBlock> block = pg::ReadPhotoBlock(blockJson);
      if (block) {
        for (const pg::BlockImage& image : block->images) {
          if (image.stereoPath.empty()) continue;
          ++withStereo;
          fs::path stereoPath = PathFromUtf8(image.stereoPath);
          // A relative stereo path is meant from the folder of the block file, not from the
          // working directory of the program.
          if (stereoPath.is_relative()) stereoPath = blockJson.parent_path() / stereoPath;
          // The comparison is on the text of the paths after "." and ".." are resolved. An image
          // that still points into the original project counts in withStereo but not here, so 11
          // of 12 would fail the check.
          if (PathLeadsDown(stereoPath.lexically_normal().lexically_relative(copyFolder_))) ++inside;
        }
      }
      // At least one stereo image is required, since 0 of 0 would otherwise pass without having
      // shown anything.
      Check(block && withStereo > 0 && inside == withStereo, "the copy's stereo images read from its own cache (" +
                                                                 std::to_string(inside) + " of " +
                                                                 std::to_string(withStereo) + ")");
      Check(shell.stereo.link && shell.stereo.link->HasPair(), "the copy's stereo has its pair");
      EnterPhase(7);
      return false;
    }
    default:
      // Lets two more frames go by with the copy open and ends on the third.
      return inPhase > 2 ? Finish() : false;
  }
}

}  // namespace lumetra::selftest
