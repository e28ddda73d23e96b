#pragma once
// Test helpers: an exported model read by COLMAP (Debian's colmap, an
// independent reader). Its point filter reprojects every observation with
// COLMAP's own camera model and pose convention and keeps those within a
// threshold; the filtered model comes back as text. The poses COLMAP read are
// then compared with orientations_opk.txt.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "tools/trianor/at_types.h"
#include "tools/trianor/camera_model.h"

namespace lumetra::at::testing {

inline bool ColmapAvailable() { return base::RunProcess({"colmap", "help"}).Succeeded(); }

// The lines of a text file that are not comments.
inline std::vector<std::string> ColmapDataLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.empty() || line[0] != '#') lines.push_back(line);
  return lines;
}

struct ColmapPoint {
  double error = 0;   // COLMAP's mean reprojection error of the point, pixels
  size_t track = 0;   // observations left to it
};

// points3D.txt by POINT3D_ID.
inline std::map<long, ColmapPoint> ReadColmapPoints(const std::filesystem::path& points3D) {
  std::map<long, ColmapPoint> points;
  for (const std::string& line : ColmapDataLines(points3D)) {
    std::istringstream in(line);
    long id = 0;
    double skip = 0;
    ColmapPoint p;
    in >> id;
    for (int k = 0; k < 6; ++k) in >> skip;  // X Y Z R G B
    in >> p.error;
    for (long image, index; in >> image >> index;) ++p.track;
    points[id] = p;
  }
  return points;
}

// Runs COLMAP's point filter on `model` with `thresholdPx` and returns the
// folder of the filtered model as text (under `scratch`), empty on failure.
inline std::filesystem::path FilterWithColmap(const std::filesystem::path& model, const std::filesystem::path& scratch,
                                              double thresholdPx) {
  namespace fs = std::filesystem;
  const fs::path filtered = scratch / "colmap_filtered", text = scratch / "colmap_text";
  fs::create_directories(filtered);
  fs::create_directories(text);
  const base::ProcessResult filter = base::RunProcess(
      {"colmap", "point_filtering", "--input_path", model.string(), "--output_path", filtered.string(),
       "--min_track_len", "2", "--max_reproj_error", std::to_string(thresholdPx), "--min_tri_angle", "0"});
  if (!filter.Succeeded()) {
    ADD_FAILURE() << "colmap point_filtering: " << filter.output << filter.errors;
    return {};
  }
  const base::ProcessResult convert = base::RunProcess({"colmap", "model_converter", "--input_path",
                                                        filtered.string(), "--output_path", text.string(),
                                                        "--output_type", "TXT"});
  if (!convert.Succeeded()) {
    ADD_FAILURE() << "colmap model_converter: " << convert.output << convert.errors;
    return {};
  }
  return text;
}

// Every line of orientations_opk.txt against the pose COLMAP gives the image
// of the same label in images.txt: the centre -R^T T, and
// Rx(omega) Ry(phi) Rz(kappa) = R^T diag(1, -1, -1) (camera y up, looking
// along -z). Returns the number of lines compared.
inline size_t ExpectOpkMatchesColmap(const std::filesystem::path& opk, const std::filesystem::path& colmapText,
                                     const std::vector<AtImage>& images, double centreTolerance) {
  std::map<long, std::array<double, 7>> poses;  // QW QX QY QZ TX TY TZ by IMAGE_ID
  const std::vector<std::string> imageLines = ColmapDataLines(colmapText / "images.txt");
  for (size_t n = 0; n + 1 < imageLines.size(); n += 2) {
    std::istringstream in(imageLines[n]);
    long id = 0;
    std::array<double, 7> pose{};
    in >> id;
    for (double& v : pose) in >> v;
    poses[id] = pose;
  }
  size_t compared = 0;
  for (const std::string& line : ColmapDataLines(opk)) {
    std::istringstream in(line);
    std::string label;
    Vec3d c{}, angle{};
    in >> label >> c[0] >> c[1] >> c[2] >> angle[0] >> angle[1] >> angle[2];
    long id = 0;
    for (size_t i = 0; i < images.size(); ++i)
      if (images[i].name == label) id = static_cast<long>(i) + 1;
    if (poses.count(id) != 1) {
      ADD_FAILURE() << label << ": no pose in COLMAP's images.txt";
      continue;
    }
    const auto& [w, x, y, z, tx, ty, tz] = poses[id];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    const double t[3] = {tx, ty, tz};
    const double sign[3] = {1, -1, -1};
    const double o = angle[0] * kDegToRad, p = angle[1] * kDegToRad, k = angle[2] * kDegToRad;
    const Mat9 rx = {1, 0, 0, 0, std::cos(o), -std::sin(o), 0, std::sin(o), std::cos(o)};
    const Mat9 ry = {std::cos(p), 0, std::sin(p), 0, 1, 0, -std::sin(p), 0, std::cos(p)};
    const Mat9 rz = {std::cos(k), -std::sin(k), 0, std::sin(k), std::cos(k), 0, 0, 0, 1};
    const Mat9 m = Multiply(Multiply(rx, ry), rz);
    for (int i = 0; i < 3; ++i) {
      double centre = 0;
      for (int j = 0; j < 3; ++j) {
        centre -= r[j][i] * t[j];
        EXPECT_NEAR(m[static_cast<size_t>(i * 3 + j)], r[j][i] * sign[j], 1e-6) << label << " " << i << j;
      }
      EXPECT_NEAR(c[i], centre, centreTolerance) << label << " " << i;
    }
    ++compared;
  }
  return compared;
}

}  // namespace lumetra::at::testing
