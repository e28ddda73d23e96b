/*
 * Walks the photograph search window through a wrong and then a right folder, one small piece per
 * call of Step. Each phase hands over at most one folder, then waits over later calls for the
 * window's message or count before it checks and moves on. Steps measure the short waits inside a
 * phase, while a steady clock bounds the phases that depend on the window. The block file on disk
 * is read at the end, so the result is judged by what was saved as well as by what the window
 * reports.
 */
#include "app/selftest/smoke_relink_scenario.h"

#include <system_error>
#include <utility>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/shell/photo_relink.h"
#include "app/stereo/image_stereo_panel.h"
#include "pg/photo_block.h"
#include "project/layout.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

constexpr auto kPhaseLimit = std::chrono::seconds(120);
// Serves both as the folder's name and as the text looked for in the window's messages, so phases
// 2 and 3 depend on it being the same word.
constexpr const char* kEmptyFolder = "vuota";

}  // namespace

int RelinkMissingCount(const AppShell& shell) {
  return shell.projectWindows.relink.MissingAsked();
}

bool ImagesInsideFolder(const fs::path& blockJson, const fs::path& folder, int& inside, int& enabled) {
  // Cleared before the read, so a block that cannot be read leaves both counts at 0.
  inside = enabled = 0;
  const std::optional<pg::PhotoBlock> block = pg::ReadPhotoBlock(blockJson);
  if (!block) return false;
  std::error_code ec;
  // Both sides are made canonical, which resolves ".." and links even where the last parts do not
  // exist; otherwise the comparison below would go by spelling.
  const fs::path root = fs::weakly_canonical(folder, ec);
  for (const pg::BlockImage& image : block->images) {
    if (!image.enabled) continue;
    ++enabled;
    const std::string& path = image.stereoPath.empty() ? image.sourcePath : image.stereoPath;
    const fs::path relative = fs::weakly_canonical(PathFromUtf8(path), ec).lexically_relative(root);
    // With the root /p/foto, /p/foto/b.tif gives "b.tif" and counts, while /p/b.tif gives
    // "../b.tif" and does not. An empty result means the two paths share no root.
    if (!relative.empty() && relative.native()[0] != '.') ++inside;
  }
  return true;
}

SmokeRelinkScenario::SmokeRelinkScenario(fs::path shots, fs::path project, fs::path photographs)
    : shots_(std::move(shots)), project_(std::move(project)), photographs_(std::move(photographs)) {
  verdict = true;
}

// Clearing the action flag here is what lets the next phase hand over its own folder once.
void SmokeRelinkScenario::EnterPhase(int phase) {
  phase_ = phase;
  phaseStartStep_ = steps_;
  phaseStart_ = std::chrono::steady_clock::now();
  actionDone_ = false;
}

void SmokeRelinkScenario::Check(const std::string& text, bool pass) {
  LogInfo("[smoke-relink] %s: %s", text.c_str(), pass ? "PASS" : "FAIL");
  if (!pass) verdict = false;
}

void SmokeRelinkScenario::Shot(const char* name) { screenshotRequest = PathToUtf8(shots_ / name); }

bool SmokeRelinkScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  ++steps_;
  // Phases 1 to 4 wait on conditions that may never come true, and this limit turns such a wait
  // into a failure.
  if (phase_ >= 1 && phase_ <= 4 && std::chrono::steady_clock::now() - phaseStart_ > kPhaseLimit) {
    Check("within 2 minutes (phase " + std::to_string(phase_) + ")", false);
    return true;
  }
  const int inPhase = steps_ - phaseStartStep_;
  const bool searching = shell.projectWindows.relink.Searching();
  const std::string& message = shell.projectWindows.relink.Message();
  switch (phase_) {
    case 0: {
      if (steps_ < 3) return false;
      if (!OpenScenarioCopy(shell, "smoke-relink", project_)) {
        verdict = false;
        return true;
      }
      std::error_code ec;
      // Creates the shots folder as well, being its parent.
      fs::create_directories(shots_ / kEmptyFolder, ec);
      EnterPhase(1);
      return false;
    }
    case 1: {
      if (!shell.projectWindows.relink.IsOpen()) return false;
      if (!actionDone_) {
        // The phase counts from the step that first saw the window.
        actionDone_ = true;
        // Only the step count restarts; the two-minute limit still runs from the entry into the
        // phase.
        phaseStartStep_ = steps_;
        return false;
      }
      // Asked for two steps before the phase can end, so the picture shows the window before any
      // folder is given.
      if (inPhase == 6) Shot("01_domanda.bmp");
      if (inPhase < 8) return false;
      const int missing = RelinkMissingCount(shell);
      Check("the photographs not found, the window asks where they are (" + std::to_string(missing) + " missing)",
            missing > 0);
      EnterPhase(2);
      return false;
    }
    case 2: {
      if (!actionDone_) {
        actionDone_ = true;
        shell.projectWindows.relink.FolderChosen(shots_ / kEmptyFolder);
        return false;
      }
      if (searching || message.empty() || inPhase < 60) return false;
      Shot("02_cartella_sbagliata.bmp");
      // The count must still be at least 1, which also rejects the -1 of an unknown count.
      Check("an empty folder: said, nothing changed: " + message,
            message.find(kEmptyFolder) != std::string::npos && RelinkMissingCount(shell) >= 1);
      EnterPhase(3);
      return false;
    }
    case 3: {
      if (!actionDone_) {
        actionDone_ = true;
        shell.projectWindows.relink.FolderChosen(photographs_);
        return false;
      }
      // A message that still names the empty folder is left over from phase 2 and must not end
      // this wait.
      if (searching || message.empty() || message.find(kEmptyFolder) != std::string::npos) return false;
      Check("the folder with the photographs: " + message, true);
      EnterPhase(4);
      return false;
    }
    case 4: {
      const int missing = RelinkMissingCount(shell);
      // Waits for exactly 0, as -1 would mean not known; photographs that stay missing end in the
      // time limit.
      if (missing != 0 || inPhase < 90) return false;
      Shot("03_foto_ritrovate.bmp");
      int inside = 0, enabled = 0;
      const bool read =
          ImagesInsideFolder(project::ProjectLayout::ActiveBlockJsonPath(project_), photographs_, inside, enabled);
      // Without the test for at least one enabled image, a block with none would pass as 0 of 0.
      Check("block.json of the copy points to the folder given (" + std::to_string(inside) + " of " +
                std::to_string(enabled) + ")",
            read && enabled > 0 && inside == enabled);
      Check("no photograph missing, the stereo has its pair", missing == 0 && shell.stereo.panel->HasPair());
      EnterPhase(5);
      return false;
    }
    default:
      // A few more frames, so that the last picture is written.
      return steps_ - phaseStartStep_ > 2;
  }
}

}  // namespace lumetra::selftest
