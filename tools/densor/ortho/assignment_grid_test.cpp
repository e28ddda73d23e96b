#include "tools/densor/ortho/assignment_grid.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "pg/frame_camera.h"
#include "pg/rotation.h"
#include "tools/densor/ortho/seams.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

TEST(AssignmentGrid, CellSizeFromTheSurfaceAndTheBlindDistance) {
  EXPECT_EQ(AssignmentGridFactor(0.5, 5, 400.0 * 400.0), 1);
  EXPECT_EQ(AssignmentGridFactor(0.5, 20, 400.0 * 400.0), 4);
  EXPECT_EQ(AssignmentGridFactor(1.0, 5, 1e10), 16);  // a 100 km square: sqrt(1e10 / 4e7) = 15.8
}

// Two downward images 100 m above (x, y) of each centre, one camera, with its
// distortion-free copy.
void AddTwoImages(pg::PhotoBlock& block, std::vector<pg::FrameCamera>& cameras, const pg::Vec2 (&centres)[2]) {
  block.cameras.push_back(TestCamera(1000, 1000, 500));
  for (const pg::Vec2& centre : centres) {
    pg::BlockImage image;
    image.camera = 0;
    image.pose.center = {centre.x, centre.y, 100};
    block.images.push_back(image);
  }
  cameras.push_back(pg::IdealCamera(block.cameras[0]));
}

// Flat ground at 0 on 1 m cells, 100 x 100 m, with a 20 m block over x 30..35;
// camera A over (20, 50) and camera B over (80, 50), both 100 m up, looking down.
struct Scene {
  MosaicSurface surface;
  pg::PhotoBlock block;
  std::vector<pg::FrameCamera> cameras;
  std::vector<int> images{0, 1};
  Scene() {
    surface.width = surface.height = 100;
    surface.cellSize = 1;
    surface.originX = 0;
    surface.originY = 100;
    surface.heights.assign(100 * 100, 0.0f);
    for (int r = 0; r < 100; ++r) {
      for (int c = 30; c < 35; ++c) surface.heights[r * 100 + c] = 20.0f;
    }
    surface.Prepare(0);
    AddTwoImages(block, cameras, {{20, 50}, {80, 50}});
  }
};

TEST(AssignmentGrid, HiddenGroundGoesToTheImageThatSeesIt) {
  Scene scene;
  AssignmentGrid grid;
  PrepareAssignmentGrid(scene.surface, 1, 0, 99, 0, 99, grid);
  HiddenZoneRaster raster;
  int64_t hidden = 0;
  BuildHiddenZoneRaster(grid, scene.cameras[0], scene.block.images[0].pose, 0.5, 5, raster, hidden);
  ASSERT_FALSE(raster.Empty());
  auto code = [&](int row, int column) {
    return raster.codes[static_cast<size_t>(row - raster.firstRow) * raster.columns + (column - raster.firstColumn)];
  };
  EXPECT_EQ(code(50, 36), 254);  // behind the block as A sees it
  EXPECT_EQ(code(50, 10), 200);  // open ground far from any hidden cell
  EXPECT_GT(hidden, 0);
  // The first visible cell east of the shadow lies 1 cell from it: 1 m of 5, code 40.
  int column = 36;
  while (code(50, column) == 254) ++column;
  EXPECT_EQ(code(50, column), 40);

  // A camera looking at the horizon has no footprint on the ground.
  pg::ImagePose sideways = scene.block.images[0].pose;
  sideways.rotation = pg::RotationFromAngles(1.6, 0, 0, 0);
  BuildHiddenZoneRaster(grid, scene.cameras[0], sideways, 0.5, 5, raster, hidden);
  EXPECT_TRUE(raster.Empty());

  AssignmentStats stats;
  ASSERT_TRUE(BuildAssignment(scene.surface, scene.block, scene.cameras, scene.images, 0.5, 5, 0, 2, nullptr,
                              grid, stats));
  EXPECT_EQ(stats.rasters, 2);
  EXPECT_DOUBLE_EQ(stats.penalty, 60.0);  // the median spacing of the image centres
  EXPECT_EQ(grid.assignment[50 * 100 + 36], 1);  // A is nearer but cannot see it
  EXPECT_EQ(grid.assignment[50 * 100 + 10], 0);
  EXPECT_EQ(grid.assignment[50 * 100 + 90], 1);
  EXPECT_GT(stats.notNearestArea, 0);
}

// One ground cell centred on (0.5, 0.5) and two images seeing it: P 30 m east
// of it, Q 26 m north. The cheapest image wins unless the nearest one costs
// less than a quarter of the penalty more.
TEST(AssignmentGrid, NearestImageWinsWithinAQuarterOfThePenalty) {
  struct Case {
    const char* name;
    uint8_t codeP, codeQ;
    double penalty;
    int32_t want;
    bool wantNotNearest;
  };
  const int32_t P = 0, Q = 1;
  for (const Case& c : std::vector<Case>{
           {"P costs 30, Q 36: 5 is not more than 6", 200, 100, 20, P, true},
           {"P costs 30, Q 31: Q is nearest and within 5", 200, 150, 20, Q, false},
           {"Q cheapest and nearest", 100, 200, 20, Q, false},
           {"Q hidden, P farther", 200, 254, 20, P, false},
           {"Q outside its frame, P hidden", 254, 255, 20, -1, false}}) {
    AssignmentGrid grid;
    grid.cell = 1;
    grid.columns = grid.rows = 1;
    grid.boxRow0 = grid.boxRow1 = grid.boxColumn0 = grid.boxColumn1 = 0;
    grid.originX = 0, grid.originY = 1;
    grid.minHeight = grid.maxHeight = {0.0f};
    grid.rasters.resize(2);
    for (const auto& [image, code] : {std::pair{P, c.codeP}, std::pair{Q, c.codeQ}}) {
      grid.rasters[static_cast<size_t>(image)].columns = grid.rasters[static_cast<size_t>(image)].rows = 1;
      grid.rasters[static_cast<size_t>(image)].codes = {code};
    }
    pg::PhotoBlock block;
    block.images.resize(2);
    block.images[P].pose.center = {30.5, 0.5, 100};
    block.images[Q].pose.center = {0.5, 26.5, 100};
    AssignmentStats stats;
    AssignNearestVisibleImage(grid, block, {P, Q}, c.penalty, 2, stats);
    EXPECT_EQ(grid.assignment[0], c.want) << c.name;
    EXPECT_EQ(stats.assignedArea, c.want >= 0 ? 1.0 : 0.0) << c.name;
    EXPECT_EQ(stats.notNearestArea, c.wantNotNearest ? 1.0 : 0.0) << c.name;
  }
}

TEST(AssignmentGrid, LoneCellsJoinTheirSurroundingsAndBandsBlend) {
  Scene scene;
  AssignmentGrid grid;
  PrepareAssignmentGrid(scene.surface, 1, 0, 99, 0, 99, grid);
  grid.rasters.assign(2, {});
  for (int k = 0; k < 2; ++k) {
    int64_t hidden = 0;
    BuildHiddenZoneRaster(grid, scene.cameras[0], scene.block.images[static_cast<size_t>(k)].pose, 0.5, 5,
                          grid.rasters[static_cast<size_t>(k)], hidden);
  }
  grid.assignment.assign(100 * 100, 0);
  grid.assignment[20 * 100 + 15] = 1;  // one cell of B inside A's ground, which A sees
  const std::vector<int32_t> smooth = SmoothAssignmentBoundaries(grid, grid.assignment, 2);
  EXPECT_EQ(smooth[20 * 100 + 15], 0);

  // Columns 0..59 to A, 60.. to B: a band of radius 4 around the boundary.
  for (int r = 0; r < 100; ++r) {
    for (int c = 0; c < 100; ++c) grid.assignment[r * 100 + c] = c < 60 ? 0 : 1;
  }
  BuildBlendBand(grid, 4, 1, 2);
  EXPECT_EQ(grid.imageB[50 * 100 + 40], -1);  // far from the boundary
  EXPECT_EQ(grid.weightA[50 * 100 + 40], 255);
  // Column 58: window columns 54..62, 6 of A and 3 of B.
  EXPECT_EQ(grid.imageA[50 * 100 + 58], 0);
  EXPECT_EQ(grid.imageB[50 * 100 + 58], 1);
  EXPECT_EQ(grid.weightA[50 * 100 + 58], 170);

  // That seam lies where both images see the ground: two columns of seam
  // cells, none outside the overlap. Where A cannot see column 60 and B
  // cannot see column 59 (rows 10..19), the seam there is outside it.
  SeamPlacement placement = MeasureSeamPlacement(grid);
  EXPECT_EQ(placement.seamCells, 200);
  EXPECT_EQ(placement.outsideOverlap, 0);
  for (int r = 10; r < 20; ++r) {
    for (int k = 0; k < 2; ++k) {
      HiddenZoneRaster& z = grid.rasters[static_cast<size_t>(k)];
      z.codes[static_cast<size_t>(r - z.firstRow) * z.columns + (60 - k - z.firstColumn)] = 255;
    }
  }
  placement = MeasureSeamPlacement(grid);
  EXPECT_EQ(placement.seamCells, 200);
  EXPECT_EQ(placement.outsideOverlap, 20);
}

// Flat ground on 1 m cells, 40 x 40 m; image 0 colours columns 0..19 and
// image 1 columns 20..39, both seeing everything unless a test hides a cell.
// The images have no files, so the two sides never differ in colour.
struct SeamScene {
  MosaicSurface surface;
  pg::PhotoBlock block;
  std::vector<pg::FrameCamera> cameras;
  std::vector<std::string> paths{"", ""};
  std::vector<double> gains = std::vector<double>(6, 1.0);
  AssignmentGrid grid;
  SeamScene() {
    surface.width = surface.height = 40;
    surface.cellSize = 1;
    surface.originY = 40;
    surface.heights.assign(40 * 40, 0.0f);
    surface.Prepare(0);
    AddTwoImages(block, cameras, {{10, 20}, {30, 20}});
    PrepareAssignmentGrid(surface, 1, 0, 39, 0, 39, grid);
    grid.rasters.assign(2, {});
    for (HiddenZoneRaster& raster : grid.rasters) {
      raster.columns = raster.rows = 40;
      raster.codes.assign(40 * 40, 200);
    }
    grid.assignment.assign(40 * 40, 0);
    for (int r = 0; r < 40; ++r) {
      for (int c = 20; c < 40; ++c) grid.assignment[static_cast<size_t>(r) * 40 + c] = 1;
    }
  }
  SeamStats Run(const OrthoOptions& options, std::atomic<bool>* cancel = nullptr) {
    return BuildSeams(grid, surface, block, cameras, paths, gains, options, 1, cancel);
  }
};

TEST(Seams, CellsSeenByOneImageOnlyEndWithItAfterTheCut) {
  // A band cell on image 0's side that only image 1 sees: the growth cannot
  // give it to image 0, but image 0's front can close it off from image 1.
  const int cells[3][2] = {{20, 18}, {5, 17}, {33, 19}};
  OrthoOptions options;
  SeamScene cut;
  for (const auto& [r, c] : cells) cut.grid.rasters[0].codes[static_cast<size_t>(r) * 40 + c] = 255;
  const SeamStats stats = cut.Run(options);
  EXPECT_GT(stats.cutCells, 0);
  for (const auto& [r, c] : cells) EXPECT_EQ(cut.grid.assignment[static_cast<size_t>(r) * 40 + c], 1) << r << "," << c;
  // Every cell still has an image its image sees.
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 40; ++c) {
      const int32_t image = cut.grid.assignment[static_cast<size_t>(r) * 40 + c];
      ASSERT_GE(image, 0);
      EXPECT_TRUE(cut.grid.ImageSeesCell(image, r, c)) << r << "," << c;
    }
  }

  // Without the cut, or with the cut cancelled, the growth's assignment stands
  // and no cut is reported.
  options.seamCut = false;
  SeamScene growth;
  for (const auto& [r, c] : cells) growth.grid.rasters[0].codes[static_cast<size_t>(r) * 40 + c] = 255;
  EXPECT_EQ(growth.Run(options).cutCells, 0);
  options.seamCut = true;
  std::atomic<bool> cancel{true};
  SeamScene cancelled;
  for (const auto& [r, c] : cells) cancelled.grid.rasters[0].codes[static_cast<size_t>(r) * 40 + c] = 255;
  EXPECT_EQ(cancelled.Run(options, &cancel).cutCells, 0);
  EXPECT_EQ(cancelled.grid.assignment, growth.grid.assignment);
}

// Image files for the seam scene: ground grey 100 in image 0 and 105 in
// image 1, which shows the ground rectangles [x0, x1) x [y0, y1) at 250 (a
// car seen in one image only, say).
void WriteSeamImages(SeamScene& scene, const std::filesystem::path& folder,
                     const std::vector<std::array<double, 4>>& objects) {
  GDALAllRegister();
  std::filesystem::create_directories(folder);
  for (int k = 0; k < 2; ++k) {
    const pg::FrameCamera& camera = scene.cameras[0];
    const pg::ImagePose& pose = scene.block.images[static_cast<size_t>(k)].pose;
    const int w = static_cast<int>(camera.widthPx), h = static_cast<int>(camera.heightPx);
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 3, k == 0 ? 100 : 105);
    for (int v = 0; v < h && k == 1; ++v) {
      for (int u = 0; u < w; ++u) {
        const auto ray = pg::PixelToRay(camera, pose, {u + 0.5, v + 0.5}, false);
        if (!ray || !(ray->z < 0)) continue;
        const double t = -pose.center.z / ray->z, x = pose.center.x + t * ray->x, y = pose.center.y + t * ray->y;
        for (const auto& o : objects) {
          if (x >= o[0] && x < o[1] && y >= o[2] && y < o[3]) {
            std::fill_n(&bytes[(static_cast<size_t>(v) * w + u) * 3], 3, 250);
          }
        }
      }
    }
    const std::filesystem::path path = folder / (std::to_string(k) + ".tif");
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), w, h, 3, GDT_Byte, nullptr);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(GDALDatasetRasterIO(ds, GF_Write, 0, 0, w, h, bytes.data(), w, h, GDT_Byte, 3, nullptr, 3, w * 3, 1),
              CE_None);
    GDALClose(ds);
    scene.paths[static_cast<size_t>(k)] = path.string();
  }
}

TEST(Seams, SmallFlatObjectsThatDifferGoWholeToTheImageAroundThem) {
  // The band of the seam at column 20 spans columns 16..23. In it: a car of
  // 6 x 3 m touching the ground of image 0 on its west side, a patch of
  // 8 x 5 m (40 m2, too large) and a strip 1 m wide and 4 m long (too narrow).
  SeamScene scene;
  const std::filesystem::path folder = ScratchPath("seam_objects");
  WriteSeamImages(scene, folder, {{16, 22, 19, 22}, {16, 24, 5, 10}, {17, 18, 31, 35}});
  OrthoOptions options;
  const SeamStats stats = scene.Run(options);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(stats.wholeObjects, 1);
  ASSERT_EQ(scene.grid.owner.size(), 40u * 40u);
  auto owner = [&](int r, int c) { return scene.grid.owner[static_cast<size_t>(r) * 40 + c]; };
  for (int r = 18; r <= 20; ++r) {
    for (int c = 16; c <= 21; ++c) {
      EXPECT_EQ(scene.grid.assignment[static_cast<size_t>(r) * 40 + c], 0) << r << "," << c;
      EXPECT_EQ(owner(r, c), 0) << r << "," << c;
    }
  }
  // The owner's ghost layer reaches one cell around the car, no farther.
  EXPECT_EQ(owner(17, 15), 0);
  EXPECT_EQ(owner(21, 22), 0);
  EXPECT_EQ(owner(16, 18), -1);
  EXPECT_EQ(owner(18, 23), -1);
  EXPECT_EQ(owner(7, 20), -1);   // the large patch
  EXPECT_EQ(owner(32, 17), -1);  // the narrow strip
}

}  // namespace
}  // namespace lumetra::dense
