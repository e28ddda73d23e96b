/*
 * These tests run the dense exports through the controller with real files in a temporary folder
 * and real worker threads. A job is started, then panel frames are drawn until the export row has
 * collected it, and the status text and the files on disk are checked. The step and size
 * arithmetic of the CAD dialog is tested directly, without a job. Each test that compares status
 * texts sets the language to English first, since the expected words are written out here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "app/dense/dense_controller.h"
#include "app/platform/imgui_test_frame.h"
#include "app/foundation/translate.h"
#include "pg/terrain/dtm_raster.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// Collects the finished export job the way the panel does: one frame per poll.
std::string FinishExport(DenseCloudController& controller, ImGuiTestContext& ui) {
  // The export row clears the job in the same call that sets the status, so a null job means that
  // the message is ready to read.
  lumetra::testing::WaitUntil(
      [&] { return !controller.ExportJob(); },
      [&] {
        ui.Frame([&] {
          ImGui::Begin("panel");
          controller.DrawExportRow();
          ImGui::End();
        });
      },
      std::chrono::milliseconds(10));
  return controller.StatusMessage();
}

// A full grid without gaps, row by row, with 0.5 m cells and smooth heights between 196 and 204 m,
// so the simplification has slopes to work on.
terrain::GroundDtmRaster Hills(int w, int h) {
  terrain::GroundDtmRaster raster;
  raster.valid = true;
  raster.originX = 500000;
  raster.originY = 4500000;
  raster.cellSize = 0.5;
  raster.width = w;
  raster.height = h;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) raster.heights.push_back(static_cast<float>(200 + 4 * std::sin(c * 0.1) * std::cos(r * 0.13)));
  raster.provenance.assign(raster.heights.size(), static_cast<uint8_t>(terrain::DtmProvenance::Measured));
  return raster;
}

TEST(DenseExports, DialogProposesAStepForAboutAHundredThousandNodes) {
  // 3 million cells over 100,000 is 30, its root 5.48 is rounded up to 6 cells, and 6 * 0.5 m is 3
  // m.
  EXPECT_DOUBLE_EQ(DtmCadDefaultStep(2000, 1500, 0.5), 3.0);
  // A grid already below the limit keeps its own cell size as the step.
  EXPECT_DOUBLE_EQ(DtmCadDefaultStep(100, 100, 0.25), 0.25);
  double entities = 0, megabytes = 0;
  DtmCadGridEstimate(2000, 1500, 0.5, 3.0, true, entities, megabytes);
  // 250 rows by 333.3 columns make 83,333 nodes, with two faces each; at 190 bytes a face that is
  // 31.7 MB.
  EXPECT_EQ(std::lround(entities), 166667);
  EXPECT_EQ(std::lround(megabytes), 32);
  DtmCadGridEstimate(2000, 1500, 0.5, 3.0, false, entities, megabytes);
  EXPECT_EQ(std::lround(entities), 83333);
}

TEST(DenseExports, TerrainBecomesADrawingInEachFormOrStopsWithoutAFile) {
  SetUiLanguage("en");
  TestFolder dir;
  const fs::path layer = dir / "densa";
  fs::create_directories(layer);
  std::string error;
  ASSERT_TRUE(terrain::SaveTerrain(layer, Hills(120, 90), {}, nullptr, error)) << error;
  DenseCloudController controller;
  ImGuiTestContext ui;
  ASSERT_TRUE(controller.OpenDtmCad(layer));
  EXPECT_TRUE(controller.DtmCadOpen());

  struct Case {
    int mode;
    const char* layerName;
    const char* file;
  } cases[] = {{0, "DTM_TIN", "tin.dxf"}, {1, "DTM_FACE", "faces.dxf"}, {2, "DTM_POINT", "points.dxf"}};
  for (const Case& c : cases) {
    DenseCloudController::DtmCadOptions options;
    options.mode = c.mode;
    options.tolerance = 0.05;
    // Four cells of 0.5 m; only the two grid forms use it, as the tolerance matters to the
    // simplified form alone.
    options.step = 2.0;
    controller.StartDtmDxf(layer, dir / c.file, options);
    const std::string status = FinishExport(controller, ui);
    // rfind at position 0 tests the start only, because the simplified form adds its triangle
    // figures after the path.
    EXPECT_EQ(status.rfind("Exported: " + (dir / c.file).string(), 0), 0u) << status;
    const std::string text = ReadWholeFile(dir / c.file);
    // A DXF file has each value on a line of its own, so the line breaks make this match the whole
    // layer name.
    EXPECT_NE(text.find(std::string("\n") + c.layerName + "\n"), std::string::npos) << c.mode;
    if (c.mode == 0) {
      // "N triangles instead of 21600 (...)": two per cell of the full grid.
      EXPECT_NE(status.find(" triangles instead of 21600 ("), std::string::npos) << status;
    }
  }

  // A stop before the work leaves no file and says so.
  DenseCloudController::DtmCadOptions options;
  controller.StartDtmDxf(layer, dir / "stopped.dxf", options);
  // Set straight on the shared record, as the Stop button does, without drawing a frame first.
  controller.ExportJob()->stop = true;
  const std::string stopped = FinishExport(controller, ui);
  EXPECT_FALSE(controller.StatusIsNotice());
  EXPECT_EQ(stopped, Translate("lmtr.dense.dtm_dxf_stopped"));
  EXPECT_FALSE(fs::exists(dir / "stopped.dxf"));
  // A stopped export must not leave a partial file under the temporary name either.
  EXPECT_FALSE(fs::exists(dir / "stopped.dxf.part"));

  // A layer without a ground model gives its reason.
  controller.StartDtmDxf(dir / "nothing", dir / "none.dxf", options);
  EXPECT_EQ(FinishExport(controller, ui).rfind("Not exported: ", 0), 0u);
}

TEST(DenseExports, CopiesReplaceTheTargetOrReportTheSystemsReason) {
  SetUiLanguage("en");
  TestFolder dir;
  WriteWholeFile(dir / "dsm.tif", "new bytes");
  WriteWholeFile(dir / "copy.tif", "old");
  DenseCloudController controller;
  ImGuiTestContext ui;
  controller.StartExportCopy(dir / "dsm.tif", dir / "copy.tif");
  EXPECT_EQ(FinishExport(controller, ui), "Exported: " + (dir / "copy.tif").string());
  EXPECT_EQ(ReadWholeFile(dir / "copy.tif"), "new bytes");

  // Copying does not create missing folders, so the system refuses this target. Its reason varies
  // in wording, hence the check of the prefix alone.
  controller.StartExportCopy(dir / "dsm.tif", dir / "no" / "such" / "folder.tif");
  const std::string failed = FinishExport(controller, ui);
  EXPECT_EQ(failed.rfind("Not exported: ", 0), 0u) << failed;
  EXPECT_FALSE(controller.StatusIsNotice());
}

}  // namespace
}  // namespace lumetra
