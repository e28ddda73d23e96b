/*
 * Checks the network wrapper's array steps on hand-made logits, then the whole roof edge pass on a
 * synthetic scene. The first tests feed ScreenSamMasks, SuppressSamDuplicates, SamPromptPoints and
 * SamInputFrame directly and need no network; the load test relies on the model files not lying
 * next to the test program. The scene tests call SamRoofEdgesWith with a replaceable SamSegmenter
 * and a photograph written to a scratch folder, so the surface, the image and the mask agree by
 * construction. Each scene test starts from a fresh fixture, but runs within one test share its
 * cancel flag, call count and progress list.
 */
#include "tools/densor/surface/sam_edges.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "pg/frame_camera.h"
#include "pg/rotation.h"
#include "tools/densor/surface/sam_model.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;
constexpr float kRoofNoData = -9999.0f;
constexpr int kMaskCells = SamSegment::kSide * SamSegment::kSide;

// Goes through ScreenSamMasks rather than filling the fields, so box, area and bytes are made as
// in real use. Both corners are inclusive: 0, 0, 9, 9 gives 100 cells. Logits of 5 and -5 leave no
// cell between -1 and 1, so only an iou at or under the limit can drop the mask.
SamSegment SegmentWithBox(int x0, int y0, int x1, int y1, float iou) {
  std::vector<float> logits(kMaskCells, -5.0f);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) logits[y * SamSegment::kSide + x] = 5.0f;
  }
  std::vector<SamSegment> out;
  ScreenSamMasks(logits.data(), &iou, 1, SamOptions{}, out);
  EXPECT_EQ(out.size(), 1u);
  return out.empty() ? SamSegment{} : out[0];
}

TEST(SamModel, PromptGridAndItsMask) {
  SamOptions options;
  options.pointsPerSide = 1;  // at least a 4 x 4 grid
  std::vector<float> points = SamPromptPoints(options);
  // 16 points with an x and a y each. The spacing is 1024 / 4 = 256 and the first point sits half
  // a step in, at 128.
  ASSERT_EQ(points.size(), 32u);
  EXPECT_FLOAT_EQ(points[0], 128.0f);
  EXPECT_FLOAT_EQ(points[1], 128.0f);
  EXPECT_FLOAT_EQ(points[2], 384.0f);  // the row runs first
  // Index 8 starts the fifth point, the first of the second row; adding 1 takes its y.
  EXPECT_FLOAT_EQ(points[1 + 2 * 4], 384.0f);

  std::vector<uint8_t> wrongLength(15, 1);
  options.pointMask = &wrongLength;
  EXPECT_EQ(SamPromptPoints(options).size(), 32u);  // ignored: every point asked
  std::vector<uint8_t> mask(16, 0);
  mask[6] = 1;  // row 1, column 2
  options.pointMask = &mask;
  points = SamPromptPoints(options);
  ASSERT_EQ(points.size(), 2u);
  // Column 2 gives 2.5 * 256 = 640 and row 1 gives 1.5 * 256 = 384.
  EXPECT_FLOAT_EQ(points[0], 640.0f);
  EXPECT_FLOAT_EQ(points[1], 384.0f);
}

TEST(SamModel, MasksScreenedByQualityAndStability) {
  struct Case {
    const char* name;
    float inside, outside, iou;
    bool kept;
  };
  // The last two cases carry a high iou, so it is the mask itself that rejects them. In the
  // unstable one no cell exceeds 1 while all 65536 exceed -1, a stability of 0.
  const Case cases[] = {
      {"clear mask", 5.0f, -5.0f, 0.9f, true},
      {"quality not above the limit", 5.0f, -5.0f, 0.8f, false},
      {"no cell above zero", 0.0f, -5.0f, 0.95f, false},
      {"unstable: most cells between -1 and 1", 0.5f, -0.5f, 0.95f, false},
  };
  for (const Case& c : cases) {
    std::vector<float> logits(kMaskCells, c.outside);
    for (int y = 10; y < 20; ++y) {
      for (int x = 30; x < 50; ++x) logits[y * 256 + x] = c.inside;
    }
    std::vector<SamSegment> out;
    ScreenSamMasks(logits.data(), &c.iou, 1, SamOptions{}, out);
    ASSERT_EQ(out.size(), c.kept ? 1u : 0u) << c.name;
    if (!c.kept) continue;
    // 20 columns by 10 rows; the box limits below are the last cells inside, not one past them.
    EXPECT_EQ(out[0].area, 200) << c.name;
    EXPECT_EQ(out[0].x0, 30);
    EXPECT_EQ(out[0].x1, 49);
    EXPECT_EQ(out[0].y0, 10);
    EXPECT_EQ(out[0].y1, 19);
    EXPECT_EQ(out[0].mask[0], -50);
  }
  // Stored bytes: logit * 10, halves away from zero, clamped.
  std::vector<float> logits(kMaskCells, 30.0f);
  // These three cells barely touch the stability, 65533 / 65535, so the mask still passes and its
  // bytes can be read.
  logits[1] = -0.25f, logits[2] = 0.25f, logits[3] = -40.0f;
  const float iou = 0.99f;
  std::vector<SamSegment> out;
  ScreenSamMasks(logits.data(), &iou, 1, SamOptions{}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mask[0], 127);
  EXPECT_EQ(out[0].mask[1], -3);
  EXPECT_EQ(out[0].mask[2], 3);
  EXPECT_EQ(out[0].mask[3], -127);
}

TEST(SamModel, DuplicatesSuppressedAndLogitsInterpolated) {
  std::vector<SamSegment> segments;
  segments.push_back(SegmentWithBox(0, 0, 9, 9, 0.85f));
  segments.push_back(SegmentWithBox(0, 0, 9, 9, 0.95f));      // same box, better: kept
  segments.push_back(SegmentWithBox(100, 100, 199, 199, 0.9f));  // apart: kept, largest first
  segments.push_back(SegmentWithBox(100, 100, 190, 199, 0.86f));  // overlap 0.91 with the one above
  // Boxes are visited by falling iou: 0.95, 0.9, 0.86, 0.85. The third shares 91 x 100 cells with
  // the second's 100 x 100, and the last equals the first, so both go.
  SuppressSamDuplicates(segments, 0.7);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].area, 10000);
  EXPECT_FLOAT_EQ(segments[1].iou, 0.95f);

  const SamSegment& s = segments[1];
  EXPECT_FLOAT_EQ(s.LogitAt(0, 0), 5.0f);          // the first cell
  EXPECT_FLOAT_EQ(s.LogitAt(-300, -300), 5.0f);    // outside: the border cell
  EXPECT_FLOAT_EQ(s.LogitAt(2000, 2000), -5.0f);
  // A mask cell spans 4 frame pixels: 40 / 4 - 0.5 = 9.5, the mean of 5 and -5.
  EXPECT_FLOAT_EQ(s.LogitAt(40, 2), 0.0f);  // half way between cells 9 and 10
}

TEST(SamModel, InputFrameStretchedAndNormalised) {
  // Two columns, red on the left and blue on the right, 8 rows.
  std::vector<uint8_t> rgb(8 * 2 * 3, 0);
  // A row has 6 bytes: byte 0 is the red of the left pixel, byte 5 the blue of the right one.
  for (int r = 0; r < 8; ++r) rgb[r * 6 + 0] = 255, rgb[r * 6 + 5] = 255;
  std::vector<float> frame;
  SamInputFrame(rgb.data(), 2, 8, frame);
  ASSERT_EQ(frame.size(), 3u * 1024 * 1024);
  const size_t plane = 1024 * 1024;
  EXPECT_NEAR(frame[0], (1 - 0.485) / 0.229, 1e-5);                  // red at the left edge
  // The looser tolerance is needed because the column is clamped to 0.999, which mixes in a
  // thousandth of the left pixel.
  EXPECT_NEAR(frame[2 * plane + 1023], (1 - 0.406) / 0.225, 1e-2);  // blue at the right edge
  EXPECT_NEAR(frame[plane + 500 * 1024 + 300], -0.456 / 0.224, 1e-5);  // no green anywhere
}

TEST(SamModel, WithoutItsFilesTheLoadFailsForGood) {
  std::string error;
  EXPECT_FALSE(SamModel::Instance().Load(&error));
  EXPECT_EQ(error, "missing sam2_encoder.onnx next to the executable");
  // Starts with one element to show that a failed call empties the list.
  std::vector<SamSegment> segments(1);
  std::vector<uint8_t> rgb(16 * 16 * 3, 0);
  error.clear();
  EXPECT_FALSE(SamModel::Instance().Segment(rgb.data(), 16, 16, SamOptions{}, segments, &error));
  EXPECT_TRUE(segments.empty());
  // The same text again, now from the stored result of the first attempt.
  EXPECT_EQ(error, "missing sam2_encoder.onnx next to the executable");
  EXPECT_EQ(SamModel::Instance().Describe(), "");
}

// A 60 m square surface model at 0.25 m with one flat roof 6 m up whose
// edges sag over 0.75 m, and a nadir photograph from 100 m (0.1 m pixels)
// in which the roof is white. The stand-in network finds the white area.
class RoofEdgeScene : public ::testing::Test {
 protected:
  // 240 cells of 0.25 m make the 60 m side.
  static constexpr int kSide = 240;
  static constexpr double kCell = 0.25;

  void SetUp() override {
    GDALAllRegister();
    folder_ = ScratchPath("sam_edges");
    fs::create_directories(folder_);
    block_.cameras.push_back(TestCamera(1200, 1200, 1000));
    pg::ImagePose pose;
    pose.center = {30, 30, 100};
    pose.rotation = pg::RotationZ(0);
    pg::BlockImage image;
    image.label = "a";
    image.camera = 0;
    image.pose = pose;
    image.stereoPath = (folder_ / "a.tif").string();
    block_.images.push_back(image);
    WritePhoto();

    dsm_.assign(kSide * kSide, 0.0f);
    for (int r = 0; r < kSide; ++r) {
      for (int c = 0; c < kSide; ++c) {
        // Cell centres, with row 0 at the top edge y = 60, matching the origin that Run passes.
        const double x = (c + 0.5) * kCell, y = 60 - (r + 0.5) * kCell;
        if (x < kRoofX0 || x > kRoofX1 || y < kRoofY0 || y > kRoofY1) continue;
        const double edge = std::min({x - kRoofX0, kRoofX1 - x, y - kRoofY0, kRoofY1 - y});
        // Cell centres lie 0.125, 0.375 and 0.625 m inside the border, so the three outer rings
        // stand at about 3.92, 4.75 and 5.58 m.
        dsm_[r * kSide + c] = static_cast<float>(edge >= 0.75 ? 6.0 : 3.5 + 2.5 * edge / 0.75);
      }
    }
    // One ground cell without data, which the pass has to leave as it is.
    dsm_[5] = kRoofNoData;
    network_.load = [](std::string*) { return true; };
    network_.describe = [] { return std::string("stand-in"); };
    network_.segment = [this](const uint8_t* rgb, int w, int h, const SamOptions& options,
                              std::vector<SamSegment>& out, std::string* error, double* ms, int* points) {
      ++calls_;
      out.clear();
      *points = static_cast<int>(SamPromptPoints(options).size() / 2);
      *ms = 1;
      if (!segmentError_.empty()) {
        *error = segmentError_;
        return false;
      }
      // Raised during the call, while a usable mask is still returned, so the pass has to notice
      // the flag after the network answers.
      if (cancelInNetwork_) cancel_ = true;
      std::vector<float> logits(kMaskCells);
      for (int j = 0; j < 256; ++j) {
        for (int i = 0; i < 256; ++i) {
          // Frame pixel 4i + 2, near the middle of mask cell i, scaled back to the crop: with w =
          // 1024, cell 10 reads column 42.
          const int c = std::clamp(static_cast<int>((4 * i + 2 + 0.5) * w / 1024), 0, w - 1);
          const int r = std::clamp(static_cast<int>((4 * j + 2 + 0.5) * h / 1024), 0, h - 1);
          // The threshold separates the roof's 230 from the background's 60 that WritePhoto
          // paints.
          logits[j * 256 + i] = rgb[(r * w + c) * 3] > 128 ? 8.0f : -8.0f;
        }
      }
      const float iou = 0.95f;
      ScreenSamMasks(logits.data(), &iou, 1, options, out);
      return true;
    };
  }
  void TearDown() override { fs::remove_all(folder_); }

  void WritePhoto() {
    const pg::FrameCamera& camera = block_.cameras[0];
    // The corners are projected at roof height, 6 m, so the white patch lies where this camera
    // sees the roof and not where its footprint on the ground would appear.
    const auto a = pg::WorldToPixel(camera, block_.images[0].pose, {kRoofX0, kRoofY1, 6}, false);
    const auto b = pg::WorldToPixel(camera, block_.images[0].pose, {kRoofX1, kRoofY0, 6}, false);
    ASSERT_TRUE(a && b);
    std::vector<uint8_t> pixels(1200 * 1200 * 3, 60);
    for (int y = 0; y < 1200; ++y) {
      for (int x = 0; x < 1200; ++x) {
        // Min and max make the test independent of the direction in which the pixel axes run.
        if (x + 0.5 < std::min(a->x, b->x) || x + 0.5 > std::max(a->x, b->x) || y + 0.5 < std::min(a->y, b->y) ||
            y + 0.5 > std::max(a->y, b->y)) {
          continue;
        }
        for (int k = 0; k < 3; ++k) pixels[(y * 1200 + x) * 3 + k] = 230;
      }
    }
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), block_.images[0].stereoPath.c_str(), 1200, 1200, 3,
                                 GDT_Byte, nullptr);
    ASSERT_NE(ds, nullptr);
    // Interleaved pixels: 3 bytes to the next pixel, one row of 3600 to the next line, 1 to the
    // next band.
    ASSERT_EQ(GDALDatasetRasterIO(ds, GF_Write, 0, 0, 1200, 1200, pixels.data(), 1200, 1200, GDT_Byte, 3, nullptr, 3,
                                  1200 * 3, 1),
              CE_None);
    // Closing writes the file out; the pass opens it by path later.
    GDALClose(ds);
  }

  // Both vectors are changed in place, so tests pass copies and keep dsm_ as the reference.
  SamRoofEdgeReport Run(std::vector<float>& dsm, std::vector<uint8_t>& mask, int side = kSide) {
    return SamRoofEdgesWith(network_, dsm, mask, side, side, kCell, 0, 60, kRoofNoData, block_, SamRoofEdgeOptions{},
                            &cancel_, [this](int done, int total) { progress_.push_back({done, total}); });
  }

  static constexpr double kRoofX0 = 22, kRoofX1 = 34, kRoofY0 = 25, kRoofY1 = 35;
  fs::path folder_;
  pg::PhotoBlock block_;
  std::vector<float> dsm_;
  SamSegmenter network_;
  int calls_ = 0;
  std::string segmentError_;
  bool cancelInNetwork_ = false;
  std::atomic<bool> cancel_{false};
  std::vector<std::pair<int, int>> progress_;
};

TEST_F(RoofEdgeScene, SaggingEavesLiftedOntoTheRoofPlane) {
  std::vector<float> dsm = dsm_;
  std::vector<uint8_t> mask;  // resized by the pass
  const SamRoofEdgeReport report = Run(dsm, mask);
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.model, "stand-in");
  EXPECT_NEAR(report.samPixel, 0.1, 1e-9);
  EXPECT_EQ(report.tiles, 1);
  EXPECT_EQ(report.tilesSkipped + report.tilesNoImage, 0);
  EXPECT_EQ(report.segments, 1);
  EXPECT_EQ(report.roofs, 1);
  EXPECT_EQ(report.pointsFull, 32 * 32);
  EXPECT_GT(report.points, 0);
  // Under 256 of the 1024 grid points.
  EXPECT_LT(report.points, 32 * 32 / 4);  // only prompts near the building are asked
  ASSERT_EQ(mask.size(), dsm.size());
  int64_t lifted = 0;
  double worst = 0;
  for (size_t i = 0; i < dsm.size(); ++i) {
    // Looks at roof cells only. The third ring stays about 0.42 m low because that is within the
    // 0.5 m margin, hence the limit of 0.55 below.
    if (dsm_[i] > 0 && dsm_[i] != kRoofNoData) worst = std::max(worst, 6.0 - dsm[i]);
    if (dsm[i] != dsm_[i]) {
      ++lifted;
      EXPECT_EQ(mask[i], 5);
      EXPECT_NEAR(dsm[i], 6.0, 0.05);
      EXPECT_LT(dsm_[i], 5.5f);  // only cells more than 0.5 m under the plane move
    } else {
      EXPECT_EQ(mask[i], 0);
    }
  }
  EXPECT_EQ(lifted, report.cellsRaised);
  // The two outer rings of the 48 x 40 cell roof hold 336 cells.
  EXPECT_GT(lifted, 200);
  EXPECT_NEAR(report.raisedM2, lifted * kCell * kCell, 1e-9);
  EXPECT_LE(worst, 0.55);  // the eaves sagged 2.5 m
  EXPECT_EQ(progress_.back(), std::make_pair(1, 1));

  // A lifted cell with a byte already set keeps it.
  std::vector<float> again = dsm_;
  std::vector<uint8_t> marked(dsm.size(), 3);
  Run(again, marked);
  EXPECT_EQ(std::count(marked.begin(), marked.end(), 5), 0);
}

TEST_F(RoofEdgeScene, FlatGroundAndFailuresLeaveTheModelAlone) {
  std::vector<float> flat(kSide * kSide, 1.0f);
  std::vector<uint8_t> mask(flat.size(), 0);
  SamRoofEdgeReport report = Run(flat, mask);
  EXPECT_TRUE(report.ok);
  EXPECT_EQ(report.tilesSkipped, 1);
  // With nothing standing above the ground, the tile is skipped before the network is asked.
  EXPECT_EQ(calls_, 0);
  EXPECT_EQ(report.cellsRaised, 0);

  std::vector<float> dsm = dsm_;
  segmentError_ = "SAM encoder: out of memory";
  report = Run(dsm, mask);
  // A failing network call still leaves ok set; only the error text tells of it.
  EXPECT_TRUE(report.ok);
  EXPECT_EQ(report.error, "SAM encoder: out of memory");
  EXPECT_EQ(dsm, dsm_);

  segmentError_.clear();
  cancelInNetwork_ = true;
  progress_.clear();
  report = Run(dsm, mask);
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(dsm, dsm_);
  EXPECT_EQ(report.roofs, 0);
  EXPECT_EQ(progress_.back(), std::make_pair(1, 1));
  // The flag outlives a run, so the ones below would otherwise start cancelled.
  cancel_ = false;

  std::vector<float> narrow(7 * 7, 0.0f);
  report = Run(narrow, mask, 7);
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.error, "empty DSM");

  block_.images[0].stereoPath.clear();
  report = Run(dsm, mask);
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.error, "no frame images over the DSM");

  network_.load = [](std::string* error) {
    *error = "missing sam2_decoder.onnx next to the executable";
    return false;
  };
  // The image still has no path, yet the load text is reported: loading is tried before images are
  // looked for.
  report = Run(dsm, mask);
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.error, "missing sam2_decoder.onnx next to the executable");
  EXPECT_EQ(report.seconds, 0);
}

TEST_F(RoofEdgeScene, TileWithoutAPhotographCountsAsWithoutImage) {
  std::vector<float> dsm = dsm_;
  std::vector<uint8_t> mask;
  fs::remove(block_.images[0].stereoPath);  // the photograph holds the tile but cannot be read
  SamRoofEdgeReport report = Run(dsm, mask);
  EXPECT_TRUE(report.ok);
  EXPECT_EQ(report.tilesNoImage, 1);

  block_.images[0].pose.center = {300, 300, 100};  // far away: the tile is in no photograph
  report = Run(dsm, mask);
  EXPECT_TRUE(report.ok);
  EXPECT_EQ(report.tilesNoImage, 1);
  // Neither run reached the network, since there were no pixels to give it.
  EXPECT_EQ(calls_, 0);
  EXPECT_EQ(dsm, dsm_);
}

}  // namespace
}  // namespace lumetra::dense
