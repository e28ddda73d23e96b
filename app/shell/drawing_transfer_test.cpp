/*
 * Tests the parts of the drawing transfer that need no open drawing: the choice of the GIS system,
 * the heights raster, the extent checks and the zoom window. The free functions are called
 * directly with small values. ProjectGisCrs runs on a DrawingTransferDialogs whose Host returns
 * local variables, and is judged by both its result and its log lines.
 */
#include "app/shell/drawing_transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/shell/data_actions.h"
#include "pg/ground/coarse_surface.h"
#include "project/manifest.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

TEST(DrawingTransferTest, GisSystemFromTheManifestElseTheBlock) {
  project::ProjectManifest manifest;
  qv3d::cad::CadGisCrs crs;
  // Neither has one: code 0, no WKT.
  ChooseGisSystem(&manifest, std::nullopt, "", crs);
  EXPECT_EQ(crs.epsg, 0);
  EXPECT_TRUE(crs.wkt.empty());

  // Reset before each case, because ChooseGisSystem writes only the field it picks and a value
  // from the case before would remain.
  crs = {};
  // The block has both here, and its code is taken before its WKT.
  ChooseGisSystem(&manifest, 32633, "BLOCKWKT", crs);
  EXPECT_EQ(crs.epsg, 32633);

  crs = {};
  ChooseGisSystem(&manifest, std::nullopt, "BLOCKWKT", crs);
  EXPECT_EQ(crs.wkt, "BLOCKWKT");

  // A WKT in the manifest beats even a code of the block: 32633 is ignored and the code stays 0.
  manifest.crs = project::CrsInfo{};
  manifest.crs->wkt = "MANIFESTWKT";
  crs = {};
  ChooseGisSystem(&manifest, 32633, "", crs);
  EXPECT_EQ(crs.epsg, 0);
  EXPECT_EQ(crs.wkt, "MANIFESTWKT");

  // With both in the manifest the code wins, and the WKT is not copied along.
  manifest.crs->epsg = 6708;
  crs = {};
  ChooseGisSystem(&manifest, 32633, "", crs);
  EXPECT_EQ(crs.epsg, 6708);
  EXPECT_TRUE(crs.wkt.empty());
}

// The system and heights handed to GIS data, as the log reports them: nothing
// without a project; code 0 (with " (WKT)" only when a WKT is given) and no
// heights; a navigation surface that cannot be written leaves 2-D data at 0.
TEST(DrawingTransferTest, ProjectGisCrsAndItsLogLine) {
  using ::testing::HasSubstr;
  using ::testing::Not;
  project::ProjectManifest manifest;
  // The host's lambdas refer to these locals, so changing open, blockWkt or navigation later
  // changes what dialogs sees, even after the host has been moved into it.
  const project::ProjectManifest* open = nullptr;
  std::string blockWkt;
  const surface::CoarseSurface* navigation = nullptr;
  DrawingTransferDialogs::Host host;
  host.manifest = [&] { return open; };
  host.blockEpsg = [] { return std::optional<int>(); };
  host.blockWkt = [&] { return blockWkt; };
  host.dense = []() -> DenseCloudController* { return nullptr; };
  host.navigationSurface = [&] { return navigation; };
  host.projectFolder = [] { return fs::path(); };
  DrawingTransferDialogs dialogs(std::move(host));
  // The log goes to stderr. Each capture is ended before the next starts, so the text returned
  // belongs to this one call.
  const auto run = [&](qv3d::cad::CadGisCrs* crs) {
    ::testing::internal::CaptureStderr();
    *crs = dialogs.ProjectGisCrs();
    return ::testing::internal::GetCapturedStderr();
  };
  qv3d::cad::CadGisCrs crs;
  EXPECT_THAT(run(&crs), Not(HasSubstr("[gis-import]"))) << "no project open";
  EXPECT_EQ(crs.epsg, 0);

  open = &manifest;
  std::string log = run(&crs);
  EXPECT_THAT(log, HasSubstr("[gis-import] project system: EPSG 0, heights of 2D data from nothing\n"));
  EXPECT_EQ(crs.epsg, 0);
  EXPECT_TRUE(crs.wkt.empty());
  EXPECT_TRUE(crs.surfacePath.empty());

  blockWkt = "BLOCKWKT";
  surface::CoarseSurface grid;
  // Four heights for 2 by 2 cells pass the check for a non-empty grid, so the code gets as far as
  // looking for a place to write. The empty project folder then leaves it without one.
  grid.cols = grid.rows = 2;
  grid.step = 1;
  grid.z = {1, 2, 3, 4};
  navigation = &grid;  // no active orientation to write it into
  log = run(&crs);
  EXPECT_THAT(log, HasSubstr("[gis-import] ERROR step=surface_heights"));
  EXPECT_THAT(log, HasSubstr(": 2D data at elevation 0"));
  // The failed heights do not spoil the system: the summary still follows the error line, with the
  // block's WKT in it.
  EXPECT_THAT(log, HasSubstr("[gis-import] project system: EPSG 0 (WKT), heights of 2D data from nothing\n"));
  EXPECT_EQ(crs.wkt, "BLOCKWKT");
  EXPECT_TRUE(crs.surfacePath.empty());
}

TEST(DrawingTransferTest, HeightsComeFromTheTerrainModelBesideTheSurfaceModel) {
  TestFolder folder;
  const fs::path dsm = folder / "dsm.tif";
  // The temporary stream closes at the end of the statement, so the file exists for the next line.
  // One byte will do, as only the kind of file is looked at and not its content.
  std::ofstream(dsm).put('x');
  EXPECT_EQ(HeightsRasterOfLayer(dsm), dsm);
  // The link points to an existing regular file, so a check that followed links would accept it.
  // Getting the surface model back shows that the link itself is examined.
  fs::create_symlink(dsm, folder / "dtm.tif");
  EXPECT_EQ(HeightsRasterOfLayer(dsm), dsm);  // a link does not count
  // Removes the link and not its target. Without this step the next write would go through the
  // link into "dsm.tif".
  fs::remove(folder / "dtm.tif");
  std::ofstream(folder / "dtm.tif").put('x');
  EXPECT_EQ(HeightsRasterOfLayer(dsm), folder / "dtm.tif");
}

TEST(DrawingTransferTest, ExtentInsideTheViewIncludesTheBorders) {
  const PlanRect view{0, 0, 100, 50};
  // An extent equal to the view is inside; in the two cases below a single side beyond the border
  // is enough to be outside.
  EXPECT_TRUE(ExtentInsideView(PlanRect{0, 0, 100, 50}, view));
  EXPECT_FALSE(ExtentInsideView(PlanRect{-1, 0, 10, 10}, view));
  EXPECT_FALSE(ExtentInsideView(PlanRect{10, 10, 20, 51}, view));
}

TEST(DrawingTransferTest, AnExtentIsEmptyOnlyWhenItSpansNeitherAxis) {
  struct Case {
    const char* name;
    PlanRect extent;
    bool empty;
  };
  // The values run xmin, ymin, xmax, ymax. The last case is inverted, with each minimum above its
  // maximum, and must count as empty just like a point.
  const Case cases[] = {
      {"an area", {0, 0, 10, 5}, false},
      {"one horizontal line", {0, 7, 10, 7}, false},
      {"one vertical line", {3, 0, 3, 10}, false},
      {"one point", {5, 5, 5, 5}, true},
      {"nothing drawn", {1e20, 1e20, -1e20, -1e20}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(DrawingExtentEmpty(c.extent), c.empty) << c.name;
}

// The second argument is width over height. The side that decides grows by 5% and the other
// follows from the aspect: 100 wide becomes 105, and 105 / 2 gives 52.5 high.
TEST(DrawingTransferTest, ZoomExtentsWindowKeepsTheAspect) {
  const PlanRect wide = ZoomExtentsWindow(PlanRect{0, 0, 100, 10}, 2.0);
  EXPECT_DOUBLE_EQ(wide.xmax - wide.xmin, 105);
  EXPECT_DOUBLE_EQ(wide.ymax - wide.ymin, 52.5);
  // Here the height decides: 100 becomes 105, and the width is 105 * 2 = 210. The sum of xmin and
  // xmax stays 10, so the window is still centred on x = 5.
  const PlanRect tall = ZoomExtentsWindow(PlanRect{0, 0, 10, 100}, 2.0);
  EXPECT_DOUBLE_EQ(tall.ymax - tall.ymin, 105);
  EXPECT_DOUBLE_EQ(tall.xmax - tall.xmin, 210);
  EXPECT_DOUBLE_EQ(tall.xmin + tall.xmax, 10);
  // A point still gets a window; an aspect that is not positive counts as 1.
  const PlanRect point = ZoomExtentsWindow(PlanRect{5, 5, 5, 5}, 0);
  // The expected 1.05 is the same 5% on a side of 1, which keeps the window of a single point from
  // having no size.
  EXPECT_DOUBLE_EQ(point.xmax - point.xmin, 1.05);
  EXPECT_DOUBLE_EQ(point.ymax - point.ymin, 1.05);
}

}  // namespace
}  // namespace lumetra
