#pragma once
// The aerial triangulation as the window program offers it: the settings of
// the next run, trianor started in the background and followed step by step,
// and the outcome read from its summary with the report one click away. In a
// project every run gets an orientation folder of the current block, and the
// oriented block is handed to the shell to import.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/settings.h"
#include "app/triangulation/at_run.h"
#include "app/triangulation/images_folder_scan.h"
#include "base/child_process.h"

struct GLFWwindow;

namespace lumetra::triangulation {

using base::ChildProcess;

// The oriented block of a finished project run, for the shell to import.
struct BlockImportOrder {
  std::filesystem::path projectFolder;
  std::filesystem::path colmapFolder;
  std::filesystem::path imagesFolder;
  std::string orientationName;
  std::string description;
};

class AerialTriangulationDialog {
 public:
  AerialTriangulationDialog() = default;
  // Ends a trianor still running (the main program is closing).
  ~AerialTriangulationDialog();
  AerialTriangulationDialog(const AerialTriangulationDialog&) = delete;
  AerialTriangulationDialog& operator=(const AerialTriangulationDialog&) = delete;

  // Opens the settings for a project (or none) on an images folder; while a
  // run lasts it only shows the running window again. False, with `message`
  // saying why and nothing opened, for a folder whose name is not UTF-8.
  bool LoadSettings(const std::filesystem::path& project, const std::filesystem::path& images);

  // The inputs of a run on a GNSS file with its omega, phi, kappa (camera
  // from a calibration file without distortion, no ground points) and of a
  // run on the images' own GNSS with a ground-points file that holds both the
  // points and their measurements, as the settings window's fields take them;
  // heights -1 not said, 0 above the sea, 1 ellipsoidal. The camera is not
  // probed over for these images.
  void PresetCalibratedGnssFile(const std::filesystem::path& images, const std::filesystem::path& outFolder,
                                const std::filesystem::path& cameraFile, const std::filesystem::path& gnssFile,
                                const std::string& gnssCrs, int heights);
  void PresetCalibratedGroundPoints(const std::filesystem::path& images, const std::filesystem::path& outFolder,
                                    const std::filesystem::path& cameraFile,
                                    const std::filesystem::path& groundPointsFile, int heights);

  // The self-test scenarios' start: while a run lasts only its window comes
  // back; otherwise the settings open again outside a project, with no image
  // left out, the operator's defaults copied in, the deep recovery off and
  // the Advanced section closed.
  void ResetForScenario();
  // A run outside a project on the images into the results folder, with the
  // size limit (kept as the last run's too), the camera self-calibrated, the
  // GNSS from the EXIF, the automatic UTM, no deep recovery and the extra
  // arguments after trianor's others.
  void PresetScenarioRun(const std::filesystem::path& images, const std::filesystem::path& outFolder, int sizeLimit,
                         const std::vector<std::string>& extraArguments);
  // A scripted Start: the settings window closes on its next frame and the
  // run starts (the caller has checked CanStart).
  void StartScripted();

  // A fixed result in the result window, for its pictures: a block of that
  // many images with the given number oriented (five named ones left out),
  // GNSS positions left out and the run's and the adjustment's seconds; the
  // rest as a typical UAV flight. Nothing is offered for import.
  void ShowDemoResult(int images, int oriented, int leftOutGnss, double runSeconds, double adjustSeconds);

  // The translated reason why the settings cannot run, empty when they can.
  std::string StartBlocker() const;
  bool CanStart(std::string* message) const;
  // Scans the images folder when it changed since the last scan; the scan
  // decides `subfolders` (images only in subfolders: one camera per folder).
  void ScanImagesFolder();
  // Once the folder is scanned, and only when it changed: a calibration file
  // beside at most 3 images becomes the camera, a known aerial camera gives
  // typed values, georeferenced images without GPS give their own EPSG code.
  void ProbeCameraFile();

  // Starts trianor on the settings (the caller has checked CanStart).
  void RunTriangulation();

  // The operator's defaults in the application settings (GNSS sigmas and
  // weights, coordinate system, the three limits, self-calibration): copied
  // in at every opening, the limits of the project's last run first; written
  // back and saved when a run is started from the window.
  AppSettings* appSettings = nullptr;
  std::function<void(const char* reason)> saveAppSettings;
  void CopyOperatorDefaults();
  void KeepOperatorDefaults();
  // The limits of the last run's "at_settings.json", 0 when it did not say.
  std::int32_t savedMaxSize = 0, savedMaxFeatures = 0, savedNeighbours = 0;

  // Once per frame: the run's output taken, then the three windows.
  void Draw(GLFWwindow* owner);
  // Starts the run by itself once the images folder is scanned and nothing
  // keeps it from starting (the new project's "Orient and create"); the
  // settings window stays open with the reason otherwise.
  bool startWhenReady = false;
  void PollRun();
  // signal and peakMemoryBytes: how the program ended (0: it exited).
  void FinishRun(int exitCode, int signal = 0, long long peakMemoryBytes = 0);
  void RequestCancel();

  bool IsRunning() const { return process != nullptr; }
  // One of its windows is shown or asked for, or a run goes on.
  bool IsOpen() const { return IsRunning() || openRequest || showSettings || showResult; }
  std::string StatusText() const;
  // The import order of the last successful project run, once.
  std::optional<BlockImportOrder> TakeImportOrder();

  // Settings of the next run.
  AtSettings settings;
  std::filesystem::path projectFolder;
  // The program started; empty: "trianor" beside the running program.
  std::filesystem::path programPath;

  // What the images folder holds.
  ImagesFolderScan scan;
  std::string cameraProbeFolder;  // images folder of the last camera probe
  std::string unusedCameraFile;   // a calibration file beside the images, not taken
  // Outside a project: the results folder last proposed, and the images folder
  // it was proposed for; a folder the operator chose is never replaced.
  std::string proposedOutFolder, proposedForImages;

  // Run state.
  std::unique_ptr<ChildProcess> process;
  std::filesystem::path atFolder, runImages, runProjectFolder, cancelFile, logFile;
  std::string orientationName;
  RunFollow follow;
  bool cancelRequested = false;

  // Result.
  std::optional<AtResult> result;
  std::string message;  // failure before or at the start
  double runSeconds = 0;

  // Windows.
  bool openRequest = false;
  // A scripted Close of the settings window, taken by its next frame.
  bool closeRequest = false;
  // Frames left in which the settings window opens its Advanced section or
  // scrolls to the excluded images (set by the result window's buttons).
  int revealAdvancedFrames = 0;
  int revealExcludedFrames = 0;
  bool showSettings = false;
  bool asideForAssistant = false;  // the settings stepped aside while the assistant is engaged
  bool showRunning = true;  // the running window, while a run lasts
  bool showResult = false;
  bool keepResultInFront = false;  // until the operator clicks outside the result
  // The result window asked for the bundle view of the project (taken by the shell).
  bool bundleViewRequest = false;
  // A run outside a project: its result window asked for a new project on the
  // run's results and images (taken by the shell).
  struct ProjectFromRun {
    std::filesystem::path resultsFolder, images;
  };
  std::optional<ProjectFromRun> projectFromRun;
  // Opens a file or folder with the desktop; replaceable for tests.
  std::function<bool(const std::filesystem::path&)> opener;
  // Why the last file or folder asked for did not open, with its path; shown
  // under the result's buttons.
  std::string openProblem;
  // Opens the file or folder through opener or the desktop; false and
  // openProblem set when nothing opened it.
  bool OpenPath(const std::filesystem::path& path);
  // Whether the EGM2008 grid that brings ellipsoidal heights above the sea is
  // installed; empty: the installation is asked. Replaceable for tests.
  std::function<bool()> geoidAvailable;

 private:
  // The images, the results folder and a calibration file without distortion
  // of both presets, the camera not probed over.
  void PresetCalibratedCamera(const std::filesystem::path& images, const std::filesystem::path& outFolder,
                              const std::filesystem::path& cameraFile);
  void DrawSettings(GLFWwindow* owner);
  void DrawFolderContents();
  void DrawGuide();

 public:
  // One line of the guide "What the images say", in the order shown.
  struct GuideLine {
    enum class Tone { Grey, Green, Amber, Red } tone = Tone::Grey;
    bool bullet = false;
    std::string text;
  };
  // The guide's lines for the current settings and folder scan; none before
  // the folder was scanned.
  std::vector<GuideLine> GuideLines() const;

 private:
  void DrawCrsName(const std::string& text);
  void DrawRunning();
  void DrawResult();
  // One group of the result's reasons (to address: severity above 0) under its heading.
  void DrawReasonGroup(const char* heading, bool toAddress);

 public:
  // The labels not oriented join the excluded images (each once).
  void ExcludeLeftOut(const std::vector<std::string>& labels);

 private:

  std::optional<BlockImportOrder> importOrder_;
};

// The sentence of one reason of trianor's verdict, in the interface language
// (the detail cut at 140 bytes; gsdM for the ground points' GSD figure).
std::string AtReasonText(const AtReason& reason, double gsdM);

// The results folder proposed for an images folder outside a project: beside
// it, named after it with "_AT" (after the folder above it when its own name is
// only a word for images, such as "images" or "IMG").
std::string ProposedResultsFolder(const std::string& images);

// The path of "report.html" of the project's active orientation (empty when
// none, or when the triangulation's published set is refused).
std::filesystem::path ReportHtmlPath(const std::filesystem::path& project);

}  // namespace lumetra::triangulation
