/*
 * Drives the import dialog through its public form fields and checks the missing input it names,
 * the request it builds, its result lines and the frames it draws. Tests that draw create an
 * ImGuiTestContext first and call Draw inside its frames, with a null window because no file
 * dialog is opened. Popups need more than one frame to open, settle or close, so those tests draw
 * several frames before they look at the flags that Draw leaves in the dialog.
 */
#include "app/import/photo_import_dialog.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

using photoimport::ImportPhase;

// MissingInput names one gap at a time, so each step fills the field just reported and the next
// key shows the order of the checks.
TEST(PhotoImportDialog, MissingInputsOfTheGenericTable) {
  PhotoImportDialog d;
  d.SelectFormatByLabel("lmtr.photo.fmt.bingo");
  ASSERT_TRUE(d.IsGenericSelected());
  // With cameraMode 1 the focal length and the pixel size are required; both start at 0, which
  // counts as not entered.
  d.cameraMode = 1;
  EXPECT_EQ(d.MissingInput(), "lmtr.photo.focal_mm");
  d.focalMm = 100;
  EXPECT_EQ(d.MissingInput(), "lmtr.photo.pixel_um");
  d.pixelUm = 4;
  EXPECT_EQ(d.MissingInput(), "lmtr.photo.eo");
  d.secondaryText = "/eo.txt";
  // heightsChoice starts at -1, so the operator has to choose; 0 is a real answer and not an empty
  // one.
  EXPECT_EQ(d.MissingInput(), "lmtr.photo.heights");
  d.heightsChoice = 1;
  EXPECT_EQ(d.MissingInput(), "lmtr.photo.heights_crs");  // "EPSG:" alone
  // Heights above the sea need no coordinate system, so the unfinished "EPSG:" no longer holds the
  // form back.
  d.heightsChoice = 0;
  EXPECT_EQ(d.MissingInput(), "lmtr.photo.images");
  d.imagesText = "/img";
  // derivedMode 1 adds one more required input, reported after the images; going back to 0
  // withdraws it.
  d.derivedMode = 1;
  EXPECT_EQ(d.MissingInput(), "lmtr.photo.cache_pick");
  d.derivedMode = 0;
  EXPECT_FALSE(d.MissingInput());

  // The generic table carries its orientation file in secondaryText, which is why the primary path
  // of a complete request is empty.
  const auto request = d.BuildRequest();
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->primaryPath.empty());
  EXPECT_EQ(request->focalMm, 100);
  EXPECT_EQ(request->heights, photoimport::kHeightsAboveSea);
  // Choice 0 leaves the rotation not given. Choices 1 to 4 stand for 0, 90, 180 and 270 degrees:
  // choice 3 gives 90 * 3 - 90 = 180.
  EXPECT_FALSE(request->rotationGiven);
  for (int choice = 1; choice <= 4; ++choice) {
    d.rotationChoice = choice;
    EXPECT_EQ(d.BuildRequest()->rotationDeg, 90 * choice - 90);
  }
}

TEST(PhotoImportDialog, ImageStationCrsAndMetashapeCrsFile) {
  PhotoImportDialog d;
  d.SelectFormatByLabel("lmtr.photo.fmt.imagestation");
  d.primaryText = "/isat";
  EXPECT_EQ(d.MissingInput(), "lmtr.photo.imagestation_crs");
  // An emptied field counts as an answer for this format, while the untouched "EPSG:" counts as an
  // unfinished one.
  d.crsText[0] = '\0';
  EXPECT_EQ(d.MissingInput(), "lmtr.photo.images");

  TestFolder dir;
  d.SelectFormatByLabel("lmtr.photo.fmt.metashape");
  d.primaryText = "/cams.xml";
  d.imagesText = "/img";
  // crsMode 1 takes the coordinate system from a file, so a path is required before the form is
  // complete.
  d.crsMode = 1;
  EXPECT_EQ(d.MissingInput(), "lmtr.photo.crs_pick");
  d.crsFileText = (dir / "missing.prj").string();
  // A path that is entered but cannot be read is found when the request is built: no request comes
  // back and the result window gets a single failure line.
  EXPECT_FALSE(d.BuildRequest());
  EXPECT_TRUE(d.showResult);
  EXPECT_FALSE(d.lastOk);
  ASSERT_EQ(d.resultLines.size(), 1u);
}

// The form of every format, in each of its choices, draws whole frames (every
// begin has its end, nothing is left disabled), and every label and tip it
// shows has its text in the table.
TEST(PhotoImportDialog, EveryFormatDrawsItsFieldsAndTips) {
  ImGuiTestContext ui;
  PhotoImportDialog d;
  const auto frames = [&] {
    for (int i = 0; i < 2; ++i)
      ui.Frame([&] {
        EXPECT_EQ(d.Draw(nullptr), nullptr);
        EXPECT_EQ(ImGui::GetCurrentContext()->DisabledStackSize, 0);
      });
    EXPECT_TRUE(d.formOpen) << d.formatIndex;
  };
  // formatIndex counts the rows of Rows(), not the format value held in a row, so the row number
  // is assigned directly.
  for (size_t row = 0; row < PhotoImportDialog::Rows().size(); ++row) {
    d.Open("/project");
    d.formatIndex = static_cast<std::int32_t>(row);
    // Even rows draw with derivedMode 0 and odd rows with 1, so both forms of that choice are
    // drawn in one pass.
    d.derivedMode = static_cast<std::int32_t>(row % 2);
    d.extraFolders = {"/more/nadir"};
    frames();
  }
  d.SelectFormatByLabel("lmtr.photo.fmt.bingo");
  // The pairs cover no heights chosen, heights above the sea, and ellipsoid heights, which bring
  // up the coordinate-system field.
  for (const auto& [camera, heights] : {std::pair{0, -1}, std::pair{1, 0}, std::pair{1, 1}}) {
    d.cameraMode = camera, d.heightsChoice = heights;
    frames();
  }
  d.SelectFormatByLabel("lmtr.photo.fmt.metashape");
  d.crsMode = 1;
  frames();
  // Translate gives back the key itself when the table has no text for it, so an unchanged key
  // means a missing text.
  for (const char* key :
       {"lmtr.photo.oriva3d_tip", "lmtr.photo.crs_tip", "lmtr.photo.opals_obs_tip", "lmtr.photo.q3xt_images_tip",
        "lmtr.photo.photoscan_images_tip", "lmtr.photo.imagestation_images_tip", "lmtr.photo.imagestation_crs_tip",
        "lmtr.photo.camera_bcc_tip", "lmtr.photo.camera_typed_tip", "lmtr.photo.focal_mm_tip", "lmtr.photo.pixel_um_tip",
        "lmtr.photo.rotation_tip", "lmtr.photo.heights_tip", "lmtr.photo.heights_sea_tip",
        "lmtr.photo.heights_ellipsoid_tip", "lmtr.photo.heights_crs_tip", "lmtr.photo.extra_images_tip",
        "lmtr.photo.cache_tip", "lmtr.photo.q3xt_file", "lmtr.photo.cache_pick"})
    EXPECT_STRNE(Translate(key), key);
}

// The window's tips wrap at 26 font sizes, the heights' as well as its own: a
// long tip fills a tooltip wider than the interface's usual 24.
TEST(PhotoImportDialog, TipsWrapAtTwentySixFontSizes) {
  // The window is looked up by its English title below, so the language has to be fixed first.
  SetUiLanguage("en");
  ImGuiTestContext ui;
  PhotoImportDialog d;
  d.Open("/project");
  d.SelectFormatByLabel("lmtr.photo.fmt.bingo");
  d.cameraMode = 1;
  d.heightsChoice = 1;
  const auto draw = [&] { d.Draw(nullptr); };
  for (int i = 0; i < 2; ++i) ui.Frame(draw);  // the form has its place and size
  for (const char* label : {"lmtr.photo.camera_typed", "lmtr.photo.heights_ellipsoid"}) {
    const ImVec2 at = ui.FindItem("Import photogrammetric dataset###PhotoImport", Translate(label), draw);
    ASSERT_GE(at.x, 0) << label;
    ui.Frame(draw);
    // ImGui names its first tooltip window this way, whichever item the tip belongs to.
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_TRUE(tip && tip->Active) << label;
    const float font = ImGui::GetFontSize();
    // One font size of slack on either side allows for padding and for lines that words do not
    // fill: with a 20 pixel font the width must lie between 500 and 540.
    EXPECT_GT(tip->Size.x, 25 * font) << label;
    EXPECT_LT(tip->Size.x, 27 * font) << label;
  }
}

// A coordinate-system file that does not read shows its message over the
// form, which stays open with what was entered; closing the message goes back
// to the form.
TEST(PhotoImportDialog, RefusedCrsFileShowsItsMessageOverTheOpenForm) {
  ImGuiTestContext ui;
  TestFolder dir;
  PhotoImportDialog d;
  const auto frame = [&] {
    ui.Frame([&] {
      // Cleared before each draw, so a true value afterwards can only come from the Draw of this
      // frame.
      d.formOpen = false;
      EXPECT_EQ(d.Draw(nullptr), nullptr);
    });
  };
  d.Open(dir.path());
  d.SelectFormatByLabel("lmtr.photo.fmt.metashape");
  d.primaryText = "/cams.xml";
  d.imagesText = "/img";
  d.crsMode = 1;
  d.crsFileText = (dir / "missing.prj").string();
  frame();
  ASSERT_TRUE(d.formOpen);
  EXPECT_FALSE(d.BuildRequest());  // what the Import button does
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(d.resultOpen);
  EXPECT_TRUE(d.formOpen);
  // Takes the place of pressing Close; Draw acts on the flag in the next frames.
  d.closeResultRequested = true;
  for (int i = 0; i < 2; ++i) frame();
  EXPECT_FALSE(d.resultOpen);
  EXPECT_TRUE(d.formOpen);
  EXPECT_EQ(d.crsFileText, (dir / "missing.prj").string());

  // Escape on the message closes the message alone; a second Escape, the form.
  ImGuiIO& io = ImGui::GetIO();
  // The key map tells ImGui which entry of KeysDown is Escape; the helper below has to press the
  // same index, 256.
  io.KeyMap[ImGuiKey_Escape] = 256;
  // One frame with the key down and one with it up, so the next call is a new press and not a key
  // still held.
  const auto escape = [&] {
    io.KeysDown[256] = true;
    frame();
    io.KeysDown[256] = false;
    frame();
  };
  // The file is still missing, so building the request again brings the message back.
  EXPECT_FALSE(d.BuildRequest());
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(d.resultOpen);
  escape();
  EXPECT_FALSE(d.resultOpen);
  EXPECT_TRUE(d.formOpen);
  escape();
  EXPECT_FALSE(d.formOpen);
}

TEST(PhotoImportDialog, ProgressAndResultLines) {
  // A total of 0 must give an empty bar and not a division by zero.
  EXPECT_FLOAT_EQ(PhotoImportDialog::PhaseFraction(ImportPhase::Reading, 0, 0, false), 0.0f);
  EXPECT_FLOAT_EQ(PhotoImportDialog::PhaseFraction(ImportPhase::Reading, 5, 10, true), 0.425f);
  // The phases share one bar: a finished Preparing stops at 0.97 because CheckingPrepared still
  // has the rest to fill.
  EXPECT_FLOAT_EQ(PhotoImportDialog::PhaseFraction(ImportPhase::Preparing, 10, 10, false), 0.97f);
  EXPECT_NEAR(PhotoImportDialog::PhaseFraction(ImportPhase::CheckingPrepared, 1, 1, true), 1.0f, 1e-6);

  SetUiLanguage("en");
  PhotoImportDialog d;
  photoimport::DatasetImportResult r;
  r.ok = true;
  r.notVerified = true;
  // Both counts are 2, so the wrong-size line already accounts for the images that were not
  // prepared.
  r.resizedImages = 2;
  r.imagesNotPrepared = 2;
  d.TakeResult(r, {});
  ASSERT_EQ(d.firstNoteLine, 1u);
  EXPECT_EQ(d.resultLines.size(), 3u);  // done, not verified, wrong size (no not-prepared line)

  photoimport::DatasetImportResult failed;
  failed.failure = photoimport::ImportFailure::OrientationMismatch;
  failed.mismatchMedianPx = 1e9;
  // The second result must replace the first completely: three lines become one and the index of
  // the first note is dropped.
  d.TakeResult(failed, {});
  EXPECT_FALSE(d.lastOk);
  ASSERT_EQ(d.resultLines.size(), 1u);
  EXPECT_FALSE(d.firstNoteLine);
}

// The result window keeps 36 font sizes of width however short its lines,
// and its height holds them all down to the Close button.
TEST(PhotoImportDialog, ResultWindowIsThirtySixFontSizesWide) {
  SetUiLanguage("en");
  ImGuiTestContext ui;
  PhotoImportDialog d;
  photoimport::DatasetImportResult ok;
  ok.ok = true;
  photoimport::DatasetImportResult failed;
  failed.failure = photoimport::ImportFailure::NoImageFiles;
  photoimport::DatasetImportResult notes = ok;
  notes.notVerified = true;
  notes.imagesLeftOut = 3;
  notes.rowsNotRead = 2;
  // One dialog shows all three in turn, so each message also has to open after the one before it
  // was closed.
  for (const photoimport::DatasetImportResult* r : {&failed, &ok, &notes}) {
    d.TakeResult(*r, {});
    // Enough frames for the wait set in resultHoldFrames and for the window to settle at its final
    // height.
    for (int i = 0; i < 8; ++i) ui.Frame([&] { d.Draw(nullptr); });
    ASSERT_TRUE(d.resultOpen) << d.resultLines[0];
    const ImGuiWindow* w = ImGui::FindWindowByName("Photogrammetric dataset###PhotoImportResult");
    ASSERT_TRUE(w);
    const float font = ImGui::GetFontSize();
    EXPECT_FLOAT_EQ(w->Size.x, 36 * font) << d.resultLines[0];
    // The height must hold the content, the title bar and the padding above and below, with half a
    // pixel for rounding; the next check allows less than one font size of empty space beyond
    // that.
    EXPECT_GE(w->Size.y + 0.5f, w->ContentSize.y + w->TitleBarHeight() + 2 * w->WindowPadding.y) << d.resultLines[0];
    EXPECT_LT(w->Size.y, w->ContentSize.y + w->TitleBarHeight() + 2 * w->WindowPadding.y + font) << d.resultLines[0];
    d.closeResultRequested = true;
    for (int i = 0; i < 2; ++i) ui.Frame([&] { d.Draw(nullptr); });
    EXPECT_FALSE(d.resultOpen);
  }
}

}  // namespace
}  // namespace lumetra
