/*
 * Walks three windows (photo import, orientation, new project) through states in which their
 * button must be held back or let go, and compares the reason they give with the expected one.
 * Step waits for the phase's pause, then calls Act, which returns the next phase. Most phases
 * first photograph and check what the phase before filled in, then fill in the next state, so the
 * window has time in between to take it up. Failures add up in failed_, and the verdict can be
 * true only once finished_ is set as well.
 */
#include "app/selftest/smoke_heights_scenario.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/import/new_project_dialog.h"
#include "app/import/photo_import_dialog.h"
#include "app/shell/app_shell.h"
#include "app/triangulation/aerial_triangulation_dialog.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

// Phase numbers are never negative, so -1 can stand for the end of the run in Act's result.
constexpr int kEnd = -1;

// Cuts the text to 63 bytes to leave room for the closing zero; bytes after that zero keep their
// old content.
void SetCrsText(char (&target)[64], const std::string& text) {
  const std::string cut = text.substr(0, sizeof target - 1);
  std::copy(cut.begin(), cut.end(), target);
  target[cut.size()] = '\0';
}

}  // namespace

SmokeHeightsScenario::SmokeHeightsScenario(fs::path workFolder, fs::path cameraFile, fs::path orientationFile,
                                           fs::path imagesFolder)
    : workFolder_(std::move(workFolder)),
      cameraFile_(std::move(cameraFile)),
      orientationFile_(std::move(orientationFile)),
      imagesFolder_(std::move(imagesFolder)) {}

// The verdict stays false until finished_ is set, even when all checks so far passed, so a run cut
// short does not count as passed.
void SmokeHeightsScenario::Check(const std::string& label, bool ok, const std::string& detail) {
  if (!ok) ++failed_;
  LogInfo("[smoke-heights] %s (%s): %s", label.c_str(), detail.c_str(), ok ? "PASS" : "FAIL");
  verdict = Passed();
}

// screenshotRequest holds a single path, so a second call within the same step would replace the
// first picture.
void SmokeHeightsScenario::Shot(const std::string& name) {
  screenshotRequest = PathToUtf8(workFolder_ / (name + ".bmp"));
  LogInfo("[smoke-heights] %s", screenshotRequest.c_str());
}

// The least time in seconds between entering a phase and acting in it; phases not named here wait
// one second.
double SmokeHeightsScenario::Pause() const {
  switch (phase_) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 7:
      return 0.5;
    case 5:
      return 1.5;
    case 10:
      return 0.3;
    default:
      return 1.0;
  }
}

// The import window's format, its three path fields (camera or project file,
// orientation file, images folder), the height reference and the CRS text.
void SmokeHeightsScenario::FillImport(AppShell& shell, const char* format, const std::string& first,
                                      const std::string& second, int heights, const char* crs) {
  PhotoImportDialog& window = shell.projectWindows.blocks.PhotoImport();
  // A null format keeps the one chosen before, while the fields below are overwritten in all
  // cases. So a caller has to pass again the values it wants to keep.
  if (format) window.SelectFormatByLabel(format);
  window.primaryText = first;
  window.secondaryText = second;
  window.imagesText = PathToUtf8(imagesFolder_);
  window.heightsChoice = heights;
  SetCrsText(window.crsText, crs);
}

// A null expected means that no reason may be given. The reason is compared as an untranslated
// key, unlike in CheckOrientation, which compares translated text.
void SmokeHeightsScenario::CheckImport(AppShell& shell, const std::string& label, const char* expected) {
  const PhotoImportDialog& window = shell.projectWindows.blocks.PhotoImport();
  const std::optional<std::string> reason = window.MissingInput();
  bool ok = expected ? reason == std::string(expected) : !reason.has_value();
  // The first check also needs the window to be there (or about to be).
  if (phase_ == 11) ok = ok && (window.formOpen || window.openPending);
  Check(label, ok, reason ? *reason : "(nothing)");
}

// equal: the reason must be the translated key; else it must not be it (a
// null key: there must be no reason).
void SmokeHeightsScenario::CheckOrientation(AppShell& shell, const std::string& label, const char* expectedKey,
                                            bool equal) {
  // The dialog is dereferenced without a test, so phase 3, which opens it, has to come before the
  // phases that call this.
  const triangulation::AerialTriangulationDialog& window = *shell.triangulationWindows.Dialog();
  const std::string reason = window.StartBlocker();
  // With equal false an empty reason passes, and so does a reason about something else: phase 62
  // asks just that the heights are no longer the obstacle, not that Start is ready.
  bool ok = expectedKey ? (reason == Translate(expectedKey)) == equal : reason.empty();
  if (phase_ == 5) ok = ok && (window.showSettings || window.openRequest);
  Check(label, ok, reason.empty() ? "(ready)" : reason);
}

// The numbers are labels, not an order: the path is 0, 1, 11, 2, 21, 22, 23, 24, 3, 4, 5, 6, 61,
// 62, 7, 8, 9, 10. A new phase also has to be let through by the list in Step, or the run ends
// there.
int SmokeHeightsScenario::Act(AppShell& shell) {
  const std::string camera = PathToUtf8(cameraFile_), orientation = PathToUtf8(orientationFile_);
  const fs::path atFolder = workFolder_ / "at";
  switch (phase_) {
    case 0: {
      std::error_code ec;
      fs::create_directories(workFolder_, ec);
      shell.projectWindows.blocks.PhotoImport().Open(workFolder_ / "project");
      return 1;
    }
    case 1:
      // Heights -1 is the choice not yet made; 0 is above the sea and 1 on the ellipsoid, as the
      // later checks use them.
      FillImport(shell, "lmtr.photo.fmt.bingo", camera, orientation, -1, "EPSG:");
      return 11;
    case 11:
      Shot("import_heights_unset");
      CheckImport(shell, "import: Import grey for the heights", "lmtr.photo.heights");
      FillImport(shell, nullptr, camera, orientation, 1, "EPSG:32633");
      return 2;
    case 2: {
      Shot("import_heights_ellipsoid");
      CheckImport(shell, "import: Import ready on the ellipsoid, EPSG:32633", nullptr);
      PhotoImportDialog& window = shell.projectWindows.blocks.PhotoImport();
      // Switches to a typed camera with both values at zero, and the empty first path below takes
      // the camera file away, so the focal length is the reason expected next.
      window.cameraMode = 1;
      window.focalMm = 0;
      window.pixelUm = 0;
      FillImport(shell, nullptr, "", orientation, 0, "EPSG:");
      return 21;
    }
    case 21: {
      Shot("import_camera_typed_empty");
      CheckImport(shell, "import: camera typed, Import grey for the focal length", "lmtr.photo.focal_mm");
      PhotoImportDialog& window = shell.projectWindows.blocks.PhotoImport();
      window.focalMm = 83;
      window.pixelUm = 5.2f;
      return 22;
    }
    case 22:
      Shot("import_camera_typed");
      CheckImport(shell, "import: camera typed 83 mm / 5.2 um, Import ready without a .bcc", nullptr);
      // The heights go back to -1 and Import is still expected to be ready: with this format the
      // CRS is what the next two checks turn on.
      FillImport(shell, "lmtr.photo.fmt.imagestation", PathToUtf8(workFolder_), "", -1, "EPSG:2053");
      return 23;
    case 23:
      Shot("import_imagestation");
      CheckImport(shell, "import: ImageStation with EPSG:2053, Import ready", nullptr);
      // Changes the CRS alone; the empty format keeps ImageStation selected, so the reason in
      // phase 24 can be put down to the code.
      FillImport(shell, nullptr, PathToUtf8(workFolder_), "", -1, "EPSG:999999");
      return 24;
    case 24: {
      Shot("import_imagestation_bad_crs");
      CheckImport(shell, "import: ImageStation with an unknown EPSG, Import grey for it",
                  "lmtr.photo.imagestation_crs");
      // Empties the fields and asks the window to close before the orientation window is opened in
      // phase 3.
      FillImport(shell, nullptr, "", "", -1, "EPSG:");
      PhotoImportDialog& window = shell.projectWindows.blocks.PhotoImport();
      window.imagesText.clear();
      window.openPending = false;
      window.closeRequested = true;
      return 3;
    }
    case 3:
      shell.triangulationWindows.Open({});
      return 4;
    case 4:
      // Same files and CRS as the preset in phase 5, with the heights alone left at -1, so the two
      // checks differ by that one choice.
      shell.triangulationWindows.Dialog()->PresetCalibratedGnssFile(imagesFolder_, atFolder, cameraFile_, orientationFile_,
                                                    "EPSG:32633", -1);
      return 5;
    case 5:
      Shot("at_heights_unset");
      CheckOrientation(shell, "orientation: Start grey for the heights", "lmtr.at.need_gnss_heights", true);
      shell.triangulationWindows.Dialog()->PresetCalibratedGnssFile(imagesFolder_, atFolder, cameraFile_, orientationFile_,
                                                    "EPSG:32633", 1);
      return 6;
    case 6:
      Shot("at_heights_ellipsoid");
      CheckOrientation(shell, "orientation: Start ready on the ellipsoid", nullptr, true);
      shell.triangulationWindows.Dialog()->PresetCalibratedGroundPoints(imagesFolder_, atFolder, cameraFile_, orientationFile_, -1);
      return 61;
    case 61:
      Shot("at_exif_heights_unset");
      CheckOrientation(shell, "orientation: EXIF GNSS with ground points, Start grey for the heights",
                       "lmtr.at.need_exif_heights", true);
      shell.triangulationWindows.Dialog()->PresetCalibratedGroundPoints(imagesFolder_, atFolder, cameraFile_, orientationFile_, 1);
      return 62;
    case 62:
      Shot("at_exif_heights_ellipsoid");
      CheckOrientation(shell, "orientation: EXIF GNSS on the ellipsoid, the heights no longer asked",
                       "lmtr.at.need_exif_heights", false);
      // Clears both flags that CheckOrientation reads as the window being there, so that it is not
      // left open over the new project window.
      shell.triangulationWindows.Dialog()->showSettings = false;
      shell.triangulationWindows.Dialog()->openRequest = false;
      return 7;
    case 7:
      // The dataset offered is the folder that holds the camera file.
      shell.projectWindows.newProjectFlow.OpenOnDatasets({cameraFile_.parent_path()});
      return 8;
    case 8: {
      NewProjectDialog& window = shell.projectWindows.newProjectFlow.Dialog();
      // Recognised: the window has found the dataset and can import it.
      if (window.step != NewProjectDialog::Step::Found || !window.result.ok) {
        // Returning 8 keeps the phase, and Step renews phaseStart_ only on a change of phase, so
        // elapsed adds up over the repeated calls until the 30 s are gone.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - phaseStart_).count();
        if (elapsed <= 30) return 8;
        Check("new project: the BINGO dataset recognised", false, "not in 30 s");
        finished_ = true;
        verdict = false;
        return kEnd;
      }
      Shot("newproject_heights_unset");
      // Create has to be held back while no heights choice was made; the choice of 0 below is what
      // must release it in phase 9.
      Check("new project: Create grey for the heights", !window.canCreate, "");
      window.heightsChoice = 0;
      return 9;
    }
    case 9:
      Shot("newproject_heights_sea");
      Check("new project: Create ready above the sea", shell.projectWindows.newProjectFlow.Dialog().canCreate, "");
      // Has to come before Passed, which is false as long as finished_ is.
      finished_ = true;
      verdict = Passed();
      LogInfo("[smoke-heights] %s", failed_ == 0 ? "PASS" : "FAIL");
      return 10;
    default:
      return kEnd;
  }
}

bool SmokeHeightsScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - phaseStart_).count();
  // Names the phases Act knows. Phase 10 and unlisted ones end the run after 0.3 s, which leaves a
  // moment after the last picture was asked for.
  const bool listed = phase_ <= 11 || (phase_ >= 21 && phase_ <= 24) || phase_ == 61 || phase_ == 62;
  if (!listed || phase_ == 10) {
    if (elapsed <= 0.3) return false;
    verdict = Passed();
    return true;
  }
  if (elapsed < Pause()) return false;
  const int next = Act(shell);
  if (next == kEnd) return true;
  // The pause of a phase counts from here, after Act has done its work, so a slow Act does not eat
  // into the next pause.
  if (next != phase_) {
    phase_ = next;
    phaseStart_ = std::chrono::steady_clock::now();
  }
  return false;
}

}  // namespace lumetra::selftest
