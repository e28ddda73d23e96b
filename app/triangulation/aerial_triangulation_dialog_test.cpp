#include "app/triangulation/aerial_triangulation_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gdal.h>

#include "app/foundation/file_dialog.h"
#include "app/platform/imgui_test_frame.h"
#include "app/platform/scripted_file_chooser.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "base/atomic_file.h"
#include "project/layout.h"
#include "tests/support/test_folder.h"

namespace lumetra::triangulation {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every window of the dialog in each of its states draws a whole frame (the
// interface library checks its begin and end pairs at the end of a frame).
TEST(AerialTriangulationDialogWindows, DrawInEveryState) {
  ImGuiTestContext context;
  AerialTriangulationDialog dialog;
  dialog.settings.images = "/nowhere";
  dialog.settings.gcpFile = "/g.txt";
  dialog.openRequest = true;
  context.Frame([&] { dialog.Draw(nullptr); });
  EXPECT_TRUE(dialog.showSettings);
  EXPECT_FALSE(dialog.StartBlocker().empty());

  // Running: a process record that has not started never finishes.
  dialog.process = ChildProcess::Create();
  dialog.showRunning = true;
  dialog.follow.Reset(Clock::now());
  dialog.follow.Take("PROGRESS matching 3 10 pair 3 of 10", Clock::now());
  dialog.follow.Take("a message line", Clock::now());
  for (int i = 0; i < 2; ++i) context.Frame([&] { dialog.Draw(nullptr); });
  EXPECT_NE(dialog.StatusText().find(" 3/10"), std::string::npos);
  dialog.process.reset();

  AtResult good;
  good.ok = true;
  good.images = 3;
  good.oriented = 2;
  good.rmsPx = 0.4;
  good.check = {3, 0.05, 0.07};
  good.reasons = {{"weak", "two images weak", 1, 0, 0},
                  {"gsd", "finer images would help", 0, 0, 0},
                  {"not_oriented", "IMG_7", 1, 1, 3},
                  {"sigma0", "", 1, 1.9, 1.6},
                  {"calibration_held", "DMC", 2, 0, 0}};
  good.recovered = 2;
  good.recoveredAlone = 1;
  good.leftOutGnss = 1;
  good.adjustSeconds = 30;
  good.leftOutLabels = {"IMG_7"};
  good.crossValidation = {4, 0.02, 0.03};
  AtResult ortho;
  ortho.orthophotos = 9;
  ortho.orthoOverlap = 0.066;
  AtResult failed;
  failed.message = "no pairs";
  for (const AtResult& r : {good, ortho, failed}) {
    dialog.result = r;
    dialog.showResult = true;
    context.Frame([&] { dialog.Draw(nullptr); });
    EXPECT_TRUE(dialog.showResult);
  }
  // Reopened from the result on the images left out: the settings show them
  // and open their Advanced section for a few frames.
  dialog.settings.excluded = {"IMG_7"};
  dialog.revealExcludedFrames = 2;
  dialog.revealAdvancedFrames = 2;
  dialog.openRequest = true;
  dialog.showResult = false;
  for (int i = 0; i < 3; ++i) context.Frame([&] { dialog.Draw(nullptr); });
  EXPECT_EQ(dialog.revealExcludedFrames, 0);
  EXPECT_EQ(dialog.revealAdvancedFrames, 0);
  EXPECT_TRUE(dialog.StatusText().empty());
}

// A failed run offers its settings again under the button "Change the
// settings"; pressing it closes the result and reopens the settings window.
TEST(AerialTriangulationDialogResult, FailureOffersTheSettingsAgain) {
  ImGuiTestContext context;
  AerialTriangulationDialog dialog;
  AtResult failed;
  failed.message = "no pairs";
  dialog.result = failed;
  dialog.showResult = true;
  const auto draw = [&] { dialog.Draw(nullptr); };
  for (int i = 0; i < 2; ++i) context.Frame(draw);  // the window takes the size of its contents
  const ImVec2 at = context.FindItem("###AtResult", "Change the settings", draw);
  ASSERT_GE(at.x, 0);
  context.Click(at, draw);
  context.Frame(draw);
  EXPECT_FALSE(dialog.showResult);
  EXPECT_TRUE(dialog.showSettings);
}

// What the result window says of a finished run, from the summary trianor
// left in the run's folder to the text of the window: which view, which good
// lines, which table rows and in which group each reason stands.
TEST(AerialTriangulationDialogResult, TheWindowSaysWhatTheSummarySays) {
  struct Case {
    const char* summary;
    int exitCode;
    bool projectRun;
    std::vector<std::string> shown;   // in this order
    std::vector<std::string> hidden;
  };
  const Case cases[] = {
      {R"({"ok": true, "images": 120, "oriented": 118, "rms_px": 0.62, "points": 84000, "sigma0": 0.914,
           "gsd_m": 0, "crs": "EPSG:32633"})",
       0, false,
       {"Orientation done: 118 of 120 images oriented.", "0.62 px mean error on the images: under one pixel.",
        "84000 tie points hold the block together.", "118 / 120", "0.914", "0.620 px", "Create project"},
       {"Median GSD", "Control points", "Check points", "Cross-validation", "being imported"}},
      {R"({"ok": true, "images": 40, "oriented": 40, "rms_px": 1.2, "gsd_m": 0.03,
           "control": {"points": 6, "rms_m": [0.03, 0.04, 0.05]}, "check": {"points": 2, "rms_m": [0.03, 0.04]},
           "cross_validation": {"points": 0, "rms_m": [0.01, 0.01, 0.01]}})",
       0, true,
       {"Orientation done: all 40 images are oriented.", "Median GSD", "3.00 cm", "Control points (plan / height)",
        "5.0 / 5.0 cm  (6)", "Check points (plan / height)", "0.0 / 0.0 cm  (2)",
        "The oriented block is being imported into the project."},
       {"under one pixel", "tie points hold", "Cross-validation", "Create project"}},
      // Reasons in their groups, in the order of the file; a held calibration
      // among the good lines before the table, whatever its severity.
      {R"({"ok": true, "images": 10, "oriented": 10, "gsd_m": 0.03, "reasons": [
             {"code": "free_datum", "severity": 0},
             {"code": "check_points", "severity": 2, "value": 0.045},
             {"code": "calibration_held", "detail": "DMC", "severity": 3},
             {"code": "sigma0", "severity": 1, "value": 1.9}]})",
       0, false,
       {"calibrated camera DMC: focal length and principal point held", "Images oriented", "To address",
        "RMS of the check points 4.5 cm (1.5 GSD)", "sigma zero 1.90", "To improve further", "free block"},
       {}},
      {R"({"ok": true, "images": 60, "oriented": 53, "left_out_gnss": 7, "adjust_s": 30,
           "left_out_labels": ["A", "B"]})",
       0, false,
       {"7 images with GNSS stayed out. The deep recovery may bring them in (about 1 min more).",
        "Again with the deep recovery...", "Exclude the 2 images not oriented and run again"},
       {"The deep recovery was used"}},
      // A time beyond any count of minutes is not wrapped into a short one.
      {R"({"ok": true, "images": 60, "oriented": 53, "left_out_gnss": 7, "adjust_s": 1e300})", 0, false,
       {"(about 2147483647 min more)"}, {"about 1 min"}},
      {R"({"ok": true, "images": 60, "oriented": 53, "left_out_gnss": 7, "deep_recovery": true})", 0, false,
       {"The deep recovery was used for the images left out."},
       {"Again with the deep recovery", "stayed out"}},
      {R"({"ok": false, "error": "not frames", "orthophotos": 40, "orthophotos_pixel_m": 0.25,
           "orthophotos_overlap": 0.034})",
       1, false,
       {"40 images read: map tiles with 0.25 m pixels in -.", "they overlap at most 3%", "To do:",
        "Change the settings"},
       {"did not finish"}},
      // Cancelled, whatever the summary says; "ok" with an exit code is no success.
      {R"({"ok": true, "images": 5, "oriented": 5})", 3, false,
       {"The orientation did not finish.", "Cancelled by the operator.", "Open the log", "Change the settings"},
       {"Orientation done"}},
      {R"({"ok": true, "images": 5, "oriented": 5})", 1, false, {"The orientation did not finish."},
       {"Orientation done"}},
      // A folder of orthophotos told by a summary that is cancelled or
      // unreadable further on: the failure says which.
      {R"({"ok": false, "orthophotos": 40, "orthophotos_pixel_m": 0.25})", 3, false,
       {"The orientation did not finish.", "Cancelled by the operator."}, {"map tiles"}},
      {R"({"ok": false, "orthophotos": 40, "orthophotos_pixel_m": 0.25, "images": "forty"})", 1, false,
       {"The orientation did not finish.", "summary.json not readable (exit 1)"}, {"map tiles"}},
      {R"({"ok": true, "images": "five"})", 0, false,
       {"The orientation did not finish.", "summary.json not readable (exit 0)"}, {"Orientation done"}},
  };
  ImGuiTestContext context;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    TestFolder folder;
    PutFile(folder / "at" / "summary.json", c.summary);
    PutFile(folder / "at" / "trianor.log", "");
    AerialTriangulationDialog dialog;
    dialog.settings.selfCalibration = true;
    dialog.atFolder = folder / "at";
    dialog.logFile = folder / "at" / "trianor.log";
    dialog.runImages = folder / "images";
    if (c.projectRun) dialog.runProjectFolder = folder / "project";
    dialog.follow.Reset(Clock::now());
    dialog.FinishRun(c.exitCode);
    // A project run that succeeded hands its block over once.
    EXPECT_EQ(dialog.TakeImportOrder().has_value(), c.projectRun);
    EXPECT_FALSE(dialog.TakeImportOrder());
    for (int i = 0; i < 2; ++i) context.Frame([&] { dialog.Draw(nullptr); });
    std::string shown;
    context.Frame([&] { shown = ImGuiTestContext::LoggedText([&] { dialog.Draw(nullptr); }); });
    size_t at = 0;
    for (const std::string& text : c.shown) {
      const size_t found = shown.find(text, at);
      EXPECT_NE(found, std::string::npos) << text << "\n" << shown;
      if (found != std::string::npos) at = found + text.size();
    }
    for (const std::string& text : c.hidden) EXPECT_EQ(shown.find(text), std::string::npos) << text << "\n" << shown;
  }
}

// The result's buttons that lead back to the settings keep the run's
// settings: the deep recovery ticked with Advanced opened, or the images not
// oriented joining those already excluded, each once.
TEST(AerialTriangulationDialogResult, TheButtonsReopenTheSettingsOnWhatTheyAsk) {
  ImGuiTestContext context;
  AerialTriangulationDialog dialog;
  AtResult r;
  r.ok = true;
  r.images = 60;
  r.oriented = 53;
  r.leftOutGnss = 7;
  r.adjustSeconds = 30;
  r.leftOutLabels = {"A", "B"};
  const auto draw = [&] { dialog.Draw(nullptr); };
  const auto press = [&](const char* label) {
    dialog.result = r;
    dialog.showResult = true;
    dialog.showSettings = false;
    dialog.settings.selfCalibration = true;
    for (int i = 0; i < 2; ++i) context.Frame(draw);
    const ImVec2 at = context.FindItem("###AtResult", label, draw);
    ASSERT_GE(at.x, 0) << label;
    context.Click(at, draw);
    context.Frame(draw);
    EXPECT_FALSE(dialog.showResult) << label;
    EXPECT_TRUE(dialog.showSettings) << label;
  };
  press("Again with the deep recovery...");
  EXPECT_TRUE(dialog.settings.deepRecovery);
  EXPECT_GT(dialog.revealAdvancedFrames, 0);
  dialog.settings.excluded = {"B"};
  press("Exclude the 2 images not oriented and run again");
  EXPECT_EQ(dialog.settings.excluded, (std::vector<std::string>{"B", "A"}));
  EXPECT_GT(dialog.revealExcludedFrames, 0);
  EXPECT_FALSE(dialog.IsRunning());  // the run waits for Start
}

// The sentences of trianor's reasons: numbers in their decimals, long details
// cut, the ground points' GSD figure 0 without a GSD, unknown codes as they are.
TEST(AerialTriangulationDialogResult, ReasonSentencesAndExclusions) {
  EXPECT_EQ(AtReasonText({"check_points", "", 1, 0.045, 0}, 0.03), "RMS of the check points 4.5 cm (1.5 GSD)");
  EXPECT_EQ(AtReasonText({"check_points", "", 1, 0.045, 0}, 0), "RMS of the check points 4.5 cm (0.0 GSD)");
  EXPECT_EQ(AtReasonText({"sigma0", "", 1, 1.8985, 1.6}, 0),
            "sigma zero 1.90 outside 0.6-1.6: the a-priori weights do not match the residuals");
  EXPECT_EQ(AtReasonText({"not_oriented", "IMG_0557", 1, 1, 17}, 0),
            "1 of 17 images did not tie to the block: IMG_0557. You can recover or exclude them with the buttons below");
  const std::string detail(200, 'a');
  const std::string weak = AtReasonText({"weak_images", detail, 1, 3, 0}, 0);
  std::string cut(140, 'a');
  cut.append("...");
  EXPECT_NE(weak.find(cut), std::string::npos);
  EXPECT_EQ(weak.find(std::string(141, 'a')), std::string::npos);
  // A cut that would fall inside a character keeps the whole characters before it.
  const std::string accented = AtReasonText({"weak_images", std::string(139, 'a') + "\xC3\xA9" + "b", 1, 3, 0}, 0);
  EXPECT_NE(accented.find(std::string(139, 'a') + "..."), std::string::npos);
  EXPECT_EQ(accented.find('\xC3'), std::string::npos);
  EXPECT_EQ(AtReasonText({"something_new", "x", 1, 0, 0}, 0), "something_new");

  AerialTriangulationDialog dialog;
  dialog.settings.excluded = {"B"};
  dialog.ExcludeLeftOut({"A", "B"});
  EXPECT_EQ(dialog.settings.excluded, (std::vector<std::string>{"B", "A"}));
}

// The fixed result of the result window's pictures: the figures given, the
// five images left out in its one reason, nothing to import, and a whole frame.
TEST(AerialTriangulationDialogResult, DemoResultForThePictures) {
  ImGuiTestContext context;
  AerialTriangulationDialog dialog;
  dialog.runProjectFolder = "/project";
  dialog.message = "an earlier failure";
  dialog.settings.selfCalibration = false;
  dialog.ShowDemoResult(152, 147, 2, 734.5, 41.2);
  ASSERT_TRUE(dialog.result);
  const AtResult& r = *dialog.result;
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.verdict, "check");
  ASSERT_EQ(r.reasons.size(), 1u);
  EXPECT_EQ(r.reasons[0].code, "not_oriented");
  EXPECT_EQ(r.reasons[0].severity, 1);
  EXPECT_EQ(r.reasons[0].value, 5);
  EXPECT_EQ(r.reasons[0].limit, 152);
  EXPECT_EQ(AtReasonText(r.reasons[0], r.gsdM),
            "5 of 152 images did not tie to the block: DSC00081, DSC00082, DSC00083, DSC00138, DSC00147. You can "
            "recover or exclude them with the buttons below");
  EXPECT_EQ(r.images, 152);
  EXPECT_EQ(r.oriented, 147);
  EXPECT_EQ(r.leftOutGnss, 2);
  EXPECT_DOUBLE_EQ(r.adjustSeconds, 41.2);
  EXPECT_DOUBLE_EQ(dialog.runSeconds, 734.5);
  EXPECT_EQ(r.recovered + r.recoveredAlone, 0);
  EXPECT_FALSE(r.deepRecoveryUsed);
  EXPECT_EQ(r.cameras, 1);
  EXPECT_EQ(r.points, 251693);
  EXPECT_DOUBLE_EQ(r.sigma0, 1.362);
  EXPECT_DOUBLE_EQ(r.rmsPx, 0.406);
  EXPECT_DOUBLE_EQ(r.gsdM, 0.015);
  EXPECT_EQ(r.crs, "EPSG:32633");
  EXPECT_TRUE(dialog.message.empty());
  EXPECT_TRUE(dialog.settings.selfCalibration);
  EXPECT_TRUE(dialog.runProjectFolder.empty());
  EXPECT_TRUE(dialog.showResult);
  context.Frame([&] { dialog.Draw(nullptr); });
  EXPECT_TRUE(dialog.showResult);
  EXPECT_FALSE(dialog.TakeImportOrder());
}

// The settings window with its Advanced section open, in the states that
// enable and disable the models of the GNSS: every frame closes what it opened.
TEST(AerialTriangulationDialogWindows, SettingsModelsInEveryState) {
  ImGuiTestContext context;
  AerialTriangulationDialog dialog;
  dialog.settings.images = "/nowhere";
  struct State {
    bool ignoreGnss;
    int gnssSource;
    bool gnssOpk;
    int cameraMode;
  };
  for (const State state : {State{false, 0, false, 0}, State{false, 1, false, 1}, State{false, 1, true, 2},
                            State{true, 1, true, 1}}) {
    dialog.settings.ignoreGnss = state.ignoreGnss;
    dialog.settings.gnssSource = state.gnssSource;
    dialog.settings.gnssOpk = state.gnssOpk;
    dialog.settings.cameraMode = state.cameraMode;
    dialog.openRequest = true;
    dialog.revealAdvancedFrames = 1;
    context.Frame([&] {
      dialog.Draw(nullptr);
      EXPECT_EQ(ImGui::GetCurrentContext()->DisabledStackSize, 0);
    });
    EXPECT_TRUE(dialog.showSettings);
  }
  // A zero or negative GNSS sigma typed in comes back as the smallest one trianor takes.
  dialog.settings.ignoreGnss = false;
  dialog.settings.sigmaH = 0;
  dialog.settings.sigmaV = -2;
  context.Frame([&] { dialog.Draw(nullptr); });
  EXPECT_FLOAT_EQ(dialog.settings.sigmaH, 0.001f);
  EXPECT_FLOAT_EQ(dialog.settings.sigmaV, 0.001f);
  // Every label and tip of the window has its text in the table.
  for (const char* key :
       {"lmtr.at.images_tip", "lmtr.at.out_tip", "lmtr.at.out_project_tip", "lmtr.at.camera_file_path",
        "lmtr.at.gnss_file_path", "lmtr.at.gcp_points", "lmtr.at.gcp_points_tip", "lmtr.at.gcp_measures_tip",
        "lmtr.at.gnss", "lmtr.at.gnss_heights", "lmtr.at.gnss_heights_exif", "lmtr.at.gnss_ellipsoid_tip",
        "lmtr.at.sigma_tip", "lmtr.at.gcp", "lmtr.at.gcp_clear", "lmtr.at.control_rules", "lmtr.at.control_rules_tip",
        "lmtr.at.cross_validation_tip", "lmtr.at.excluded_count", "lmtr.at.start_tip", "lmtr.at.camera_exif_tip",
        "lmtr.at.camera_file_tip", "lmtr.at.camera_typed_tip", "lmtr.at.gnss_crs_tip", "lmtr.at.max_size_tip",
        "lmtr.at.max_features_tip", "lmtr.at.neighbours_tip", "lmtr.photo.heights_tip", "lmtr.photo.heights_sea_tip"})
    EXPECT_STRNE(Translate(key), key);
}

// Outside a project the results folder is proposed beside the images, named
// after them (or after the flight when the folder is only called "images"),
// until the operator chooses one; in a project nothing is proposed.
TEST(AerialTriangulationDialogWindows, ResultsFolderProposedBesideTheImages) {
  struct Case {
    const char* images;
    const char* proposal;
  };
  for (const Case c : {Case{"/survey/flight12", "/survey/flight12_AT"},
                       Case{"/survey/flight12/IMG", "/survey/flight12/flight12_AT"},
                       Case{"/survey/flight12/Immagini/", "/survey/flight12/flight12_AT"},
                       Case{"/survey/flight12/jpg_raw", "/survey/flight12/jpg_raw_AT"},
                       Case{"/images", "/images_AT"}})
    EXPECT_EQ(ProposedResultsFolder(c.images), c.proposal) << c.images;

  ImGuiTestContext context;
  AerialTriangulationDialog dialog;
  dialog.settings.images = "/survey/flight12/images";
  dialog.openRequest = true;
  context.Frame([&] { dialog.Draw(nullptr); });
  EXPECT_EQ(dialog.settings.outFolder, "/survey/flight12/flight12_AT");
  dialog.settings.images = "/survey/flight13";
  context.Frame([&] { dialog.Draw(nullptr); });
  EXPECT_EQ(dialog.settings.outFolder, "/survey/flight13_AT");  // still the proposal: it follows
  dialog.settings.outFolder = "/mine";                           // chosen with Browse
  dialog.settings.images = "/survey/flight14";
  context.Frame([&] { dialog.Draw(nullptr); });
  EXPECT_EQ(dialog.settings.outFolder, "/mine");

  AerialTriangulationDialog inProject;
  inProject.projectFolder = "/project";
  inProject.settings.outFolder = "/project/dataset/orientamenti";
  inProject.settings.images = "/survey/flight12";
  inProject.openRequest = true;
  context.Frame([&] { inProject.Draw(nullptr); });
  EXPECT_EQ(inProject.settings.outFolder, "/project/dataset/orientamenti");
}

// Photographs whose EXIF gives no focal length cannot be oriented with the
// camera "from the EXIF": the run waits for a camera, and says so.
TEST(AerialTriangulationDialogStart, NoFocalLengthInTheExifAsksForTheCamera) {
  AerialTriangulationDialog dialog;
  dialog.settings.images = fs::temp_directory_path().string();
  dialog.settings.outFolder = "/out";
  dialog.scan.scannedFolder = dialog.settings.images;
  dialog.scan.scanDone = true;
  dialog.scan.exifFocal = false;
  std::string message;
  EXPECT_FALSE(dialog.CanStart(&message));
  EXPECT_EQ(message, Translate("lmtr.at.need_camera"));
  dialog.settings.cameraMode = 2;  // typed: the camera is given
  dialog.settings.focalMm = 8.8f;
  dialog.settings.pixelUm = 2.4f;
  EXPECT_TRUE(dialog.CanStart(&message)) << message;
  dialog.settings.cameraMode = 0;
  dialog.scan.exifFocal = true;
  EXPECT_TRUE(dialog.CanStart(&message)) << message;
  dialog.scan.exifFocal = false;
  dialog.scan.scannedFolder = "/another";  // not this folder's answer yet
  EXPECT_TRUE(dialog.CanStart(&message)) << message;
}

// The guide "What the images say": nothing before the scan, then one line per
// fact in its order; the coordinate-system line names the images' own system.
TEST(AerialTriangulationDialogGuide, LinesFollowTheScanAndTheSettings) {
  using Tone = AerialTriangulationDialog::GuideLine::Tone;
  AerialTriangulationDialog dialog;
  EXPECT_TRUE(dialog.GuideLines().empty());
  dialog.scan.scanDone = true;
  dialog.scan.exifFocal = true;
  dialog.scan.exifCamera = "FC6310";
  dialog.scan.imagesGeoreferenced = true;
  dialog.scan.imagesEpsg = 32632;
  dialog.scan.imagesGsdM = 0.05;
  dialog.settings.crsMode = 1;
  dialog.settings.epsg = 32632;
  std::vector<AerialTriangulationDialog::GuideLine> lines = dialog.GuideLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, TranslateToString("lmtr.at.guide.camera_exif").replace(
                               TranslateToString("lmtr.at.guide.camera_exif").find("%s"), 2, "FC6310"));
  EXPECT_EQ(lines[0].tone, Tone::Green);
  EXPECT_EQ(lines[1].tone, Tone::Amber);  // no GNSS in the images, but they are georeferenced
  EXPECT_EQ(lines[2].text, Translate("lmtr.at.no_gcp_warning"));
  EXPECT_TRUE(lines[3].bullet);
  EXPECT_EQ(lines[3].tone, Tone::Green);
  EXPECT_NE(lines[3].text.find("EPSG:32632 WGS 84 / UTM zone 32N"), std::string::npos) << lines[3].text;
  EXPECT_EQ(lines[4].text, Translate("lmtr.at.guide.next"));

  // In a project the guide warns that the orientation in use is replaced; a
  // result system other than the images' has no line of its own.
  dialog.projectFolder = "/project";
  dialog.settings.epsg = 25832;
  dialog.settings.gcpFile = "/g.txt";
  lines = dialog.GuideLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].text, Translate("lmtr.at.replaces_orientation"));
  EXPECT_EQ(lines[3].text, Translate("lmtr.at.guide.next"));
}

// Ellipsoidal heights need the geoid grid that brings them above the sea: a
// run that would fail on it is refused before it starts, with the reason.
TEST(AerialTriangulationDialogStart, EllipsoidalHeightsNeedTheGeoid) {
  AerialTriangulationDialog dialog;
  dialog.settings.images = fs::temp_directory_path().string();
  dialog.settings.outFolder = "/out";
  bool geoid = false;
  dialog.geoidAvailable = [&geoid] { return geoid; };
  struct Case {
    int gnssSource;
    int heights;
    bool ignoreGnss;
    bool geoid;
    const char* refusal;  // nullptr: the run can start
  };
  for (const Case c : {Case{0, 1, false, false, "lmtr.at.need_geoid"}, Case{0, 1, false, true, nullptr},
                       Case{0, 0, false, false, nullptr}, Case{0, 1, true, false, nullptr},
                       Case{1, 1, false, false, "lmtr.at.need_geoid"}}) {
    dialog.settings.gnssSource = c.gnssSource;
    dialog.settings.gnssFile = c.gnssSource == 1 ? "/gnss.txt" : "";
    dialog.settings.gnssHeights = c.heights;
    dialog.settings.ignoreGnss = c.ignoreGnss;
    geoid = c.geoid;
    EXPECT_EQ(dialog.StartBlocker(), c.refusal ? Translate(c.refusal) : "")
        << c.gnssSource << " " << c.heights << " " << c.ignoreGnss << " " << c.geoid;
  }
}

// The operator's defaults come from the application settings at every
// opening (the limits of the project's last run first) and go back, saved,
// when a run is started.
TEST(AerialTriangulationDialogStart, OperatorDefaultsComeAndGoWithTheApplicationSettings) {
  AppSettings app;
  app.atSigmaH = 0.05;
  app.atCrsMode = 1;
  app.atEpsg = 32633;
  app.atMaxSize = 2000;
  app.atNeighbours = 8;
  app.atSelfCalibration = false;
  AerialTriangulationDialog dialog;
  dialog.appSettings = &app;
  std::vector<std::string> saved;
  dialog.saveAppSettings = [&saved](const char* reason) { saved.push_back(reason); };
  dialog.settings.maxSize = 1200;
  dialog.LoadSettings({}, {});
  EXPECT_FLOAT_EQ(dialog.settings.sigmaH, 0.05f);
  EXPECT_EQ(dialog.settings.crsMode, 1);
  EXPECT_EQ(dialog.settings.epsg, 32633);
  EXPECT_EQ(dialog.settings.maxSize, 2000);
  EXPECT_EQ(dialog.settings.neighbours, 8);
  EXPECT_FALSE(dialog.settings.selfCalibration);
  // A limit that the last run said wins over the default; one it did not say does not.
  dialog.savedMaxSize = 1600;
  dialog.CopyOperatorDefaults();
  EXPECT_EQ(dialog.settings.maxSize, 1600);
  EXPECT_EQ(dialog.settings.neighbours, 8);

  dialog.settings.sigmaV = 0.25f;
  dialog.settings.maxFeatures = 4000;
  dialog.settings.selfCalibration = true;
  dialog.KeepOperatorDefaults();
  EXPECT_NEAR(app.atSigmaV, 0.25, 1e-6);
  EXPECT_EQ(app.atMaxFeatures, 4000);
  EXPECT_EQ(app.atMaxSize, 1600);
  EXPECT_TRUE(app.atSelfCalibration);
  EXPECT_EQ(saved, (std::vector<std::string>{"aerial triangulation settings"}));
}

// Georeferenced images without GPS give the result their own coordinate
// system; the application's default that every opening copies in does not
// take it away when the window is opened again on the same images.
TEST(AerialTriangulationDialogStart, ReopeningOnGeoreferencedImagesKeepsTheirSystem) {
  TestFolder images;
  AppSettings app;
  app.atCrsMode = 0;
  AerialTriangulationDialog dialog;
  dialog.appSettings = &app;
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    dialog.LoadSettings({}, images.path());
    EXPECT_EQ(dialog.settings.crsMode, 0);  // the default, until the images are looked at
    dialog.scan.scannedFolder = dialog.settings.images;
    dialog.scan.scanDone = true;
    dialog.scan.exifFocal = true;
    dialog.scan.imagesGeoreferenced = true;
    dialog.scan.imagesEpsg = 32632;
    dialog.ProbeCameraFile();
    EXPECT_EQ(dialog.settings.crsMode, 1);
    EXPECT_EQ(dialog.settings.epsg, 32632);
  }
}

// A file name is bytes here, and images copied from another system may hold
// names that are not UTF-8 (a Latin-1 "\xe9"): their subfolders are listed and
// read, a calibration file so named is not taken into the settings, and a
// folder the settings cannot name is refused with its reason.
TEST(AerialTriangulationDialogSettings, NamesThatAreNotUtf8AreScannedOrRefused) {
  TestFolder dir;
  const fs::path images = dir / "foto";
  fs::create_directories(images / "volo_\xe9");
  GDALAllRegister();
  GDALDatasetH tif = GDALCreate(GDALGetDriverByName("GTiff"), (images / "volo_\xe9" / "IMG_\xe9.tif").c_str(), 64, 48,
                                1, GDT_Byte, nullptr);
  ASSERT_NE(tif, nullptr);
  GDALClose(tif);
  std::ofstream(images / "cam_\xe9.bcc") << "not a camera\n";

  AerialTriangulationDialog dialog;
  ASSERT_TRUE(dialog.LoadSettings({}, images));
  dialog.ScanImagesFolder();
  ASSERT_EQ(dialog.scan.subfolderRows.size(), 1u);
  EXPECT_EQ(dialog.scan.subfolderRows[0].name, "volo_\xe9");
  EXPECT_EQ(dialog.scan.subfolderRows[0].imageCount, 1);
  ASSERT_TRUE(dialog.scan.scanDone);
  EXPECT_EQ(dialog.scan.refWidthPx, 64);
  EXPECT_EQ(dialog.scan.refHeightPx, 48);
  dialog.ProbeCameraFile();
  EXPECT_NE(dialog.settings.cameraMode, 1);
  EXPECT_TRUE(dialog.settings.cameraFile.empty());
  EXPECT_EQ(dialog.unusedCameraFile, "cam_\xe9.bcc");
  ImGuiTestContext ui;
  ui.Frame([&] { dialog.Draw(nullptr); });

  const fs::path project = dir / "progetto";
  fs::create_directories(project);
  for (const auto& [folder, oddImages] : {std::pair{dir / "progetto_\xe9", images}, {project, dir / "foto_\xe9"}}) {
    AerialTriangulationDialog refused;
    EXPECT_FALSE(refused.LoadSettings(folder, oddImages));
    EXPECT_EQ(refused.message, TranslateFormat("lmtr.at.folder_name", (oddImages == images ? folder : oddImages).c_str()));
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_TRUE(refused.settings.images.empty());
  }
  EXPECT_FALSE(fs::exists(AtImagesJsonPath(project)));
}

// The opening in a project takes the latest orientation's settings: its
// camera keeps the automatic camera choice away only when the file names a
// camera, and a choice of subfolders only when it names one.
TEST(AerialTriangulationDialogSettings, OpeningInAProjectTakesOnlyTheGroupsTheLastRunSaved) {
  TestFolder project;
  const fs::path images = project / "flight";
  fs::create_directories(images);
  const auto saveRun = [&](const std::string& name, const std::string& text) {
    const fs::path orientation = project::ProjectLayout::OrientationsFolder(project.path()) / name;
    const fs::path at = project::ProjectLayout::AtFolder(orientation);
    fs::create_directories(at);
    ASSERT_TRUE(base::WriteFileAtomic(at / "at_settings.json", text).ok());
  };
  struct Case {
    const char* saved;
    bool cameraKept;
    int cameraMode;
    bool subfolders;
    int gnssStrips;
  };
  const Case cases[] = {
      {R"({"gnssStrips": 7, "maxSize": 3200})", false, 2, true, 2},
      {R"({"cameraMode": 1, "cameraFile": "/cam.bcc", "subfolders": false, "gnssStrips": -3})", true, 1, false, 0},
      // A choice of subfolders that cannot be read ends the reading after the
      // scan of the folder, whose images are not in subfolders.
      {R"({"subfolders": 1, "gnssStrips": 2})", false, 2, false, 0},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    saveRun("2026010" + std::to_string(++run) + "-000000_at", c.saved);
    AerialTriangulationDialog dialog;
    dialog.settings.cameraMode = 2;
    dialog.settings.subfolders = true;
    dialog.settings.maxSize = 1000;
    dialog.revealAdvancedFrames = 3;
    dialog.LoadSettings(project.path(), images);
    EXPECT_EQ(dialog.cameraProbeFolder == dialog.settings.images, c.cameraKept);
    EXPECT_EQ(dialog.settings.cameraMode, c.cameraMode);
    EXPECT_EQ(dialog.settings.subfolders, c.subfolders);
    EXPECT_EQ(dialog.settings.gnssStrips, c.gnssStrips);
    EXPECT_EQ(dialog.savedMaxSize, 0);
    EXPECT_EQ(dialog.proposedForImages, dialog.settings.images);
    EXPECT_EQ(dialog.revealAdvancedFrames, 0);
    EXPECT_TRUE(dialog.openRequest);
  }
}

// The image size of the last run comes back unless it was the old default,
// which gives way to the operator's.
TEST(AerialTriangulationDialogSettings, TheLastRunsImageSizeUnlessItWasTheOldDefault) {
  TestFolder project;
  const fs::path images = project / "flight";
  fs::create_directories(images);
  const fs::path at = project::ProjectLayout::AtFolder(
      project::ProjectLayout::OrientationsFolder(project.path()) / "20260101-000000_at");
  fs::create_directories(at);
  AppSettings app;
  app.atMaxSize = 2000;
  app.atNeighbours = 8;
  const struct {
    const char* saved;
    int maxSize, neighbours;
  } cases[] = {{R"({"maxSize": 3200, "neighbours": 12})", 2000, 12},
               {R"({"maxSize": 1600, "neighbours": 0})", 1600, 8},
               {R"({"maxSize": -5})", 2000, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    ASSERT_TRUE(base::WriteFileAtomic(at / "at_settings.json", c.saved).ok());
    AerialTriangulationDialog dialog;
    dialog.appSettings = &app;
    dialog.LoadSettings(project.path(), images);
    EXPECT_EQ(dialog.settings.maxSize, c.maxSize);
    EXPECT_EQ(dialog.settings.neighbours, c.neighbours);
  }
}

// The settings window is modal: a click on another window does not reach it;
// while another modal is up the settings wait for it instead of closing it.
TEST(AerialTriangulationDialogWindows, TheSettingsAreModalAndWaitForAnotherModal) {
  ImGuiTestContext context;
  AerialTriangulationDialog dialog;
  dialog.settings.images = "/nowhere";
  int pressed = 0;
  bool busy = false;
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(900, 650));
    ImGui::Begin("Other");
    if (ImGui::Button("Press")) ++pressed;
    ImGui::End();
    if (busy) {
      if (!ImGui::IsPopupOpen("Busy")) ImGui::OpenPopup("Busy");
      if (ImGui::BeginPopupModal("Busy", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("working");
        ImGui::EndPopup();
      }
    }
    dialog.Draw(nullptr);
  };
  const ImVec2 button = context.FindItem("Other", "Press", draw);
  ASSERT_GE(button.x, 0);
  context.Click(button, draw);
  ASSERT_EQ(pressed, 1);
  dialog.openRequest = true;
  for (int i = 0; i < 3; ++i) context.Frame(draw);
  ImGuiWindow* settings = ImGui::FindWindowByName("Image orientation###AerialTriangulation");
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(settings->Active);
  ASSERT_FALSE(settings->Rect().Contains(button)) << "the button stays clear of the settings";
  context.Click(button, draw);
  EXPECT_EQ(pressed, 1) << "the click stays with the settings";
  EXPECT_TRUE(dialog.showSettings);

  // Closed, then opened again while another modal is up: the settings wait.
  dialog.showSettings = false;
  context.Frame(draw);
  EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
  busy = true;
  dialog.openRequest = true;
  for (int i = 0; i < 3; ++i) context.Frame(draw);
  ImGuiWindow* other = ImGui::FindWindowByName("Busy");
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->Active) << "the other modal stays up";
  EXPECT_FALSE(settings->Active);
  busy = false;
  for (int i = 0; i < 3; ++i) context.Frame(draw);
  EXPECT_TRUE(settings->Active) << "opened once the other modal has gone";
}

// Browse on an empty file row starts beside the images folder, with the row's
// filter and all files; the choice fills the row, a cancel leaves it.
TEST(AerialTriangulationDialogWindows, BrowseOnAnEmptyFileRowStartsBesideTheImages) {
  ImGuiTestContext context;
  ScriptedFileChooser chooser;
  TestFolder folder;
  fs::create_directories(folder / "flight");
  WriteWholeFile(folder / "gnss.txt", "IMG_1 1 2 3\n");
  chooser.AnswerRun(0, (folder / "gnss.txt").string() + "\n");
  chooser.AnswerRun(1, "", 1);
  AerialTriangulationDialog dialog;
  dialog.settings.images = (folder / "flight").string();
  dialog.settings.gnssSource = 1;
  dialog.openRequest = true;
  const auto draw = [&] { dialog.Draw(nullptr); };
  for (int i = 0; i < 3; ++i) context.Frame(draw);
  const std::string title = std::string(Translate("lmtr.at.title")) + "###AerialTriangulation";
  ImGuiWindow* settings = ImGui::FindWindowByName(title.c_str());
  ASSERT_NE(settings, nullptr);
  const ImGuiID row = ImHashStr("lmtr.at.gnss_file_path", 0, settings->ID);
  const ImVec2 browse = context.FindItemById(title.c_str(), ImHashStr(Translate("lmtr.at.browse"), 0, row), draw);
  ASSERT_GE(browse.x, 0);
  context.Click(browse, draw);
  RunDeferredFileDialogs();
  ASSERT_EQ(chooser.Runs(), 1);
  EXPECT_THAT(chooser.Arguments(0),
              ElementsAre("--file-selection", std::string("--title=") + Translate("lmtr.at.gnss_file_path"),
                          "--filename=" + folder.path().string() + "/",
                          "--file-filter=Text | *.[tT][xX][tT] *.[cC][sS][vV]", "--file-filter=*.* | *"));
  EXPECT_EQ(fs::path(dialog.settings.gnssFile), folder / "gnss.txt");

  // Now the row holds a file: the next browse starts in its folder, and a cancel keeps it.
  context.Click(browse, draw);
  RunDeferredFileDialogs();
  ASSERT_EQ(chooser.Runs(), 2);
  EXPECT_THAT(chooser.Arguments(1), Contains(HasSubstr("--filename=" + folder.path().string() + "/")));
  EXPECT_EQ(fs::path(dialog.settings.gnssFile), folder / "gnss.txt");
}

// The name of a typed coordinate system stands on its own line under its
// field, starting at the left of the window, not beside the field.
TEST(AerialTriangulationDialogWindows, TheCrsNameStandsUnderItsField) {
  ImGuiTestContext context;
  AerialTriangulationDialog dialog;
  dialog.settings.images = "/nowhere";
  dialog.settings.crsMode = 1;
  dialog.settings.epsg = 0;  // unknown: the name is drawn in red
  dialog.openRequest = true;
  const auto draw = [&] { dialog.Draw(nullptr); };
  for (int i = 0; i < 3; ++i) context.Frame(draw);
  const std::string title = std::string(Translate("lmtr.at.title")) + "###AerialTriangulation";
  const ImVec2 field = context.FindItem(title.c_str(), "##epsg", draw);
  ASSERT_GE(field.x, 0);
  context.Frame(draw);
  const ImU32 red = ImGui::ColorConvertFloat4ToU32(ImVec4(0.95f, 0.45f, 0.40f, 1.0f));
  const float font = ImGui::GetFontSize();
  float left = 1e9f;
  int vertices = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == red && v.pos.y > field.y - font && v.pos.y < field.y + 3 * font) {
        left = std::min(left, v.pos.x);
        ++vertices;
      }
  ASSERT_GT(vertices, 0) << "no unknown-CRS name near the EPSG field";
  EXPECT_LT(left, field.x) << "the name is drawn beside the field";
}

// The self-test scenarios' presets and their scripted Start: the settings
// window closes on its next frame whether or not the program starts.
TEST(AerialTriangulationDialogScenario, PresetsAndAScriptedStart) {
  ImGuiTestContext context;
  TestFolder folder;
  fs::create_directories(folder / "flight");
  AppSettings app;
  app.atCrsMode = 1;
  app.atEpsg = 32633;
  app.atSelfCalibration = false;
  AerialTriangulationDialog dialog;
  dialog.appSettings = &app;
  dialog.projectFolder = folder / "project";
  dialog.settings.excluded = {"IMG_7.JPG"};
  dialog.settings.deepRecovery = true;
  dialog.revealAdvancedFrames = 3;
  dialog.ResetForScenario();
  EXPECT_TRUE(dialog.projectFolder.empty());
  EXPECT_TRUE(dialog.settings.excluded.empty());
  EXPECT_FALSE(dialog.settings.deepRecovery);
  EXPECT_EQ(dialog.revealAdvancedFrames, 0);
  EXPECT_TRUE(dialog.openRequest);
  EXPECT_EQ(dialog.settings.epsg, 32633) << "the operator's defaults copied in";

  dialog.PresetScenarioRun(folder / "flight", folder / "out", 1600, {"--seed", "7"});
  EXPECT_EQ(dialog.settings.images, PathToUtf8(folder / "flight"));
  EXPECT_EQ(dialog.settings.outFolder, PathToUtf8(folder / "out"));
  EXPECT_EQ(dialog.settings.maxSize, 1600);
  EXPECT_EQ(dialog.savedMaxSize, 1600);
  EXPECT_TRUE(dialog.settings.selfCalibration);
  EXPECT_EQ(dialog.settings.crsMode, 0);
  EXPECT_EQ(dialog.settings.gnssSource, 0);
  EXPECT_EQ(dialog.settings.extraArguments, (std::vector<std::string>{"--seed", "7"}));

  context.Frame([&] { dialog.Draw(nullptr); });
  ASSERT_TRUE(dialog.showSettings);
  dialog.programPath = folder / "no trianor here";
  dialog.StartScripted();
  EXPECT_TRUE(dialog.closeRequest);
  EXPECT_TRUE(dialog.showResult) << "the missing program is shown";
  context.Frame([&] { dialog.Draw(nullptr); });
  EXPECT_FALSE(dialog.showSettings);
  EXPECT_FALSE(dialog.closeRequest);

  // While a run lasts the reset only brings its window back.
  dialog.process = ChildProcess::Create();
  dialog.showRunning = false;
  dialog.projectFolder = folder / "project";
  dialog.ResetForScenario();
  EXPECT_TRUE(dialog.showRunning);
  EXPECT_EQ(dialog.projectFolder, folder / "project");
  dialog.process.reset();
}

}  // namespace
}  // namespace lumetra::triangulation
