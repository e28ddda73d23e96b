/*
 * Checks how ground point and measurement lines are parsed and how an import writes them to the
 * lists in project/dataset. The line readers are driven by a table of literal lines. The other
 * tests share a fixture that lays out a small Pix4D source, or an ImageStation one, in a test
 * folder, calls WriteDatasetGroundPoints and then compares the return value, the densified count,
 * the log lines and the files on disk. The two lists are expected to appear together or not at
 * all.
 */
#include "pg/import/ground_point_files.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

TEST(GroundPointFiles, PointLines) {
  struct Case {
    // The expected numbers count only when read is true; rejected lines carry zeros that are not
    // compared.
    const char* line;
    bool ignoreCase;
    bool read;
    // With ignoreCase false an upper-case CHECK is still read but gives a plain control point,
    // while with true it sets check.
    bool check, off;
    // Lines without usable sigmas expect sx 0.02 and sh 0.03, so 0.05 and 0.1 in a result prove
    // that the sigmas were taken from the line.
    double x, sx, sh;
  } cases[] = {
      {"P1 10 20 30 check", false, true, true, false, 10, 0.02, 0.03},
      {"P1;10;20;30", false, true, false, false, 10, 0.02, 0.03},
      {"P1\t10,20 30 gcp", false, true, false, false, 10, 0.02, 0.03},
      {"P1 10 20", false, false, false, false, 0, 0, 0},
      {"P1 10 20 30 0.05 0.05 0.1 gcp off", false, true, false, true, 10, 0.05, 0.1},
      {"P1 10 20 30 CHECK", false, true, false, false, 10, 0.02, 0.03},
      {"P1 10 20 30 CHECK", true, true, true, false, 10, 0.02, 0.03},
      {"P1 10 20 30 cp OFF", true, true, true, true, 10, 0.02, 0.03},
      {"# P1 10 20 30", false, false, false, false, 0, 0, 0},
      {"P1 1x 20 30 gcp", false, false, false, false, 0, 0, 0},
      {"P1 nan 20 30 gcp", false, false, false, false, 0, 0, 0},
      {"P1 10 20 inf", false, false, false, false, 0, 0, 0},
      {"P1 10 20 30 1e999 0.05 0.1 gcp", false, true, false, false, 10, 0.02, 0.03},  // three numbers only
  };
  for (const Case& c : cases) {
    const auto p = ReadGroundPointLine(c.line, c.ignoreCase);
    ASSERT_EQ(static_cast<bool>(p), c.read) << c.line;
    // A rejected line has no value to dereference, and its rejection was already confirmed above.
    if (!p) continue;
    EXPECT_EQ(p->check, c.check) << c.line;
    EXPECT_EQ(p->off, c.off) << c.line;
    // The doubles are compared exactly, which works because "0.05" in the text and 0.05 in the
    // table round to the same double.
    EXPECT_EQ(p->x, c.x);
    EXPECT_EQ(p->sx, c.sx);
    EXPECT_EQ(p->sh, c.sh);
  }
  const auto m = ReadMeasureLine("P1 IMG_0001.JPG 1234.5 678.25 auto");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->automatic);
  EXPECT_EQ(m->image, "IMG_0001.JPG");
  EXPECT_EQ(m->y, 678.25);
  EXPECT_FALSE(ReadMeasureLine("P1 IMG_0001.JPG 12x 678.25"));
  // Not-a-number, infinity and a value beyond the range of double (1e400) must each reject the
  // whole measurement, in either coordinate.
  for (const char* corrupt : {"P1 IMG_0001.JPG nan 678.25", "P1 IMG_0001.JPG 12 -inf", "P1 IMG_0001.JPG 1e400 5"})
    EXPECT_FALSE(ReadMeasureLine(corrupt)) << corrupt;
}

// Gives each test its own source folder, request and captured log. The request starts out as
// Pix4D, and tests of other formats overwrite format and primaryPath before the call.
class DatasetGroundPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    params_ = dir_ / "src" / "params";
    fs::create_directories(params_);
    WriteWholeFile(params_ / "proj_measured_estimated_gcps_position.txt", "G1,110,190,50\n");
    request_.format = kFormatPix4d;
    request_.primaryPath = params_;
    request_.projectFolder = dir_ / "project";
    // The lambda holds this, so the callbacks may be used only while the fixture lives.
    callbacks_.log = [this](const std::string& line) { log_.push_back(line); };
  }
  fs::path Dataset() const { return dir_ / "project" / "dataset"; }

  TestFolder dir_;
  fs::path params_;
  DatasetImportRequest request_;
  DatasetImportCallbacks callbacks_;
  std::vector<std::string> log_;
};

TEST_F(DatasetGroundPoints, WrittenOnceFromTheSource) {
  // Starts at -1 so that the 0 expected below shows the call really set it.
  std::int32_t densified = -1;
  EXPECT_EQ(WriteDatasetGroundPoints(request_, callbacks_, &densified), 1);
  EXPECT_EQ(densified, 0);
  const std::string points = ReadWholeFile(Dataset() / "gcp_points.txt");
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(points.rfind("# Lumetra ground points: name x y h sx sy sh gcp|check (project CRS)\n", 0), 0u);
  // The blank after 50.0000 shows that another field follows; the sigmas themselves are left open
  // here.
  EXPECT_NE(points.find("G1 110.0000 190.0000 50.0000 "), std::string::npos) << points;
  EXPECT_EQ(ReadWholeFile(Dataset() / "gcp_measures.txt").rfind("# Lumetra ground point measurements:", 0), 0u);
  EXPECT_EQ(log_.back(), "ground points: 1 points and 0 measurements from the Pix4D project");
  EXPECT_FALSE(fs::exists(Dataset() / "gcp_points.txt.tmp"));

  // The project's own list (even an empty one) is never replaced.
  WriteWholeFile(Dataset() / "gcp_points.txt", "");
  // The return value is the number of points written, so 0 here means the existing file was
  // respected.
  EXPECT_EQ(WriteDatasetGroundPoints(request_, callbacks_, &densified), 0);
  EXPECT_EQ(ReadWholeFile(Dataset() / "gcp_points.txt"), "");
}

TEST_F(DatasetGroundPoints, FailedRenameLeavesNothing) {
  // A non-empty folder under the name of the measures list makes the rename onto it fail, whatever
  // rights the test runs with.
  fs::create_directories(Dataset() / "gcp_measures.txt" / "blocker");
  std::int32_t densified = 0;
  EXPECT_EQ(WriteDatasetGroundPoints(request_, callbacks_, &densified), 0);
  EXPECT_EQ(log_.back().rfind("ground points: the project's lists could not be written: ", 0), 0u) << log_.back();
  // The points list must not remain without its measures, since a later import would take it for
  // the project's own list.
  EXPECT_FALSE(fs::exists(Dataset() / "gcp_points.txt"));
  EXPECT_FALSE(fs::exists(Dataset() / "gcp_points.txt.tmp"));
  EXPECT_FALSE(fs::exists(Dataset() / "gcp_measures.txt.tmp"));
}

// An ImageStation project of one photo with the control points given.
void WriteImageStation(const fs::path& folder, const std::string& control) {
  fs::create_directories(folder);
  WriteWholeFile(folder / "camera",
                 "begin camera_parameters c1\n camera_type: FRAME\n focal_length: 153.2mm\n pixel_size: 10\n"
                 " image_size_in_pixels: 100 80\n scanline_orientation: 4\nend camera_parameters\n");
  // No linear_units line is given, so the reader stays with its default of meters; the upper-case
  // unit also exercises the lower-casing.
  WriteWholeFile(folder / "project", "angular_units: GONS\n");
  WriteWholeFile(folder / "photo",
                 "begin photo_parameters p1\n camera_name: c1\n image_id: img_01.tif\n"
                 " eo_parameters: 1000 2000 500 0 0 0\nend photo_parameters\n"
                 "begin photo_measurements p1\n G1 1 2\n G2 3 4\n G3 5 6\nend\n");
  // Each control line passed in must end with a newline, or "end" would not start a line of its
  // own and the block would stay open.
  WriteWholeFile(folder / "control", "begin control_points\n" + control + "end\n");
}

TEST_F(DatasetGroundPoints, ImageStationSigmasAndDensifiedPoints) {
  const fs::path station = dir_ / "station";
  // One point per case: G1 has a sigma for x and height but none for y, G2 is densified and G3 is
  // a check point. The photo measures all three.
  WriteImageStation(station, "G1 10 20 30 /sx=0.05 /sz=0.1\nG2 11 21 31 /desc=densified\nG3 12 22 32 /pt=check\n");
  request_.format = kFormatImageStation;
  request_.primaryPath = station;
  std::int32_t densified = -1;
  // Three control points less the densified G2 leave two.
  EXPECT_EQ(WriteDatasetGroundPoints(request_, callbacks_, &densified), 2);
  EXPECT_EQ(densified, 1);
  const std::string points = ReadWholeFile(Dataset() / "gcp_points.txt");
  // A sigma the source gives is kept, one it leaves out is 0.02.
  EXPECT_NE(points.find("\nG1 10.0000 20.0000 30.0000 0.050 0.050 0.100 gcp\n"), std::string::npos) << points;
  EXPECT_NE(points.find("\nG3 12.0000 22.0000 32.0000 0.020 0.020 0.020 check\n"), std::string::npos) << points;
  EXPECT_EQ(points.find("G2"), std::string::npos) << points;
  const std::string measures = ReadWholeFile(Dataset() / "gcp_measures.txt");
  // The measurement of a densified point has to go with it, or the list would name a point that is
  // not there.
  EXPECT_EQ(measures.find("G2"), std::string::npos) << measures;
  // Guards the index size() - 2 below, which would wrap around on a shorter log.
  ASSERT_GE(log_.size(), 2u);
  EXPECT_EQ(log_[log_.size() - 2],
            "ground points: 1 densified points of the source not written (made by an earlier adjustment)");
  EXPECT_EQ(log_.back(), "ground points: 2 points and 2 measurements from the ImageStation project");
  // Each line the writer made reads back as it was written.
  const auto g1 = ReadGroundPointLine("G1 10.0000 20.0000 30.0000 0.050 0.050 0.100 gcp", true);
  ASSERT_TRUE(g1);
  EXPECT_EQ(g1->sy, 0.05);
  EXPECT_EQ(g1->sh, 0.1);

  // Only densified points: no list is written, the count is still said.
  fs::remove_all(Dataset());
  // The second description has more words after "densified", which must count just the same. G3 is
  // still measured but is no longer a control point.
  WriteImageStation(station, "G1 10 20 30 /desc=densified\nG2 11 21 31 /desc=densified by adjustment\n");
  log_.clear();
  EXPECT_EQ(WriteDatasetGroundPoints(request_, callbacks_, &densified), 0);
  EXPECT_EQ(densified, 2);
  EXPECT_FALSE(fs::exists(Dataset() / "gcp_points.txt"));
  EXPECT_FALSE(fs::exists(Dataset() / "gcp_measures.txt"));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "ground points: 2 densified points of the source not written (made by an earlier adjustment)");
}

TEST_F(DatasetGroundPoints, OtherFormatsHaveNone) {
  request_.format = kFormatMetashape;
  EXPECT_TRUE(GatherDatasetGroundPoints(request_).empty());
  // A null densified pointer is accepted, and not even the dataset folder is created.
  EXPECT_EQ(WriteDatasetGroundPoints(request_, callbacks_, nullptr), 0);
  EXPECT_FALSE(fs::exists(Dataset()));
}

}  // namespace
}  // namespace lumetra::photoimport
