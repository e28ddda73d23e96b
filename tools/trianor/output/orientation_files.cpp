/*
 * Turns the result of an adjustment into text files: a COLMAP text model, a rolling shutter list,
 * an omega phi kappa list and a camera calibration. A writer builds its whole text in memory and
 * passes it to Store, which puts it in place in one step and words the error. Ids in the COLMAP
 * files are vector positions plus one; this shared rule ties cameras, images and points together
 * across the files. The writers keep no state between calls, and AddOrientationWriters hangs them
 * into the stages of a run.
 */
#include "tools/trianor/output/orientation_files.h"

#include <cmath>
#include <system_error>

#include "pg/output_stamp.h"
#include "tools/trianor/run.h"
#include "tools/trianor/text_format.h"
#include "tools/trianor/verdict.h"
#include "base/atomic_file.h"

namespace lumetra::at {

namespace fs = std::filesystem;

namespace {

// The leading "# " makes the stamp a comment line, so it can stand first in a file without being
// taken for data.
std::string ProvenanceLine() { return "# " + ::pg::MakeProvenanceStamp("at") + "\n"; }

// On failure the message ends with the system's reason (a full disk, a
// folder refused).
bool Store(const fs::path& path, const std::string& text, const std::string& failure, std::string* error) {
  base::AtomicWriteError detail;
  if (base::WriteFileAtomic(path, text, &detail)) return true;
  // A failure "cannot write a.txt" with the system message "Not a directory" becomes "cannot write
  // a.txt: Not a directory"; without a system message the text stands alone, with no colon left
  // hanging.
  if (error) *error = detail.systemMessage.empty() ? failure : failure + ": " + detail.systemMessage;
  return false;
}

bool StoreFile(const fs::path& path, const std::string& text, std::string* error) {
  return Store(path, text, "cannot write " + path.string(), error);
}

bool StoreInFolder(const fs::path& folder, const char* name, const std::string& text, std::string* error) {
  return Store(folder / name, text, std::string("cannot write ") + name + " in " + folder.string(), error);
}

// Null when the image has no valid camera. Otherwise the result points into `cameras` and holds
// only until that vector is resized or destroyed.
const AtCamera* CameraOf(const AtImage& image, const std::vector<AtCamera>& cameras) {
  if (image.cameraIndex < 0 || static_cast<size_t>(image.cameraIndex) >= cameras.size()) return nullptr;
  return &cameras[static_cast<size_t>(image.cameraIndex)];
}

bool ValidIndex(std::int32_t index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

std::string RadialTableValues(const CameraParams& p, const char* format) {
  std::string text = Format(format, p.radialStep);
  for (double node : p.radialNodes) text += Format(format, node);
  return text;
}

}  // namespace

std::string ColmapImageName(const AtImage& image) {
  if (!image.sourcePath.empty()) return image.sourcePath;
  // Both kinds of slash count as separators: "/data/images/a.tif" gives "a.tif", and a path
  // without a slash is used whole.
  const size_t slash = image.rasterPath.find_last_of("/\\");
  return slash == std::string::npos ? image.rasterPath : image.rasterPath.substr(slash + 1);
}

// Goes from matrix to quaternion by the trace method, then through the angle-axis vector and back,
// which settles the sign. The input must be a pure rotation, stored row by row.
std::array<double, 4> ColmapQuaternion(const Mat9& c2w) {
  // Rcolmap = diag(1, -1, -1) * transpose(c2w).
  double r[3][3];
  const double sign[3] = {1, -1, -1};
  // Index col * 3 + row reads the row-major matrix transposed, which inverts a rotation; the signs
  // then turn the y and z axes round.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) r[row][col] = sign[row] * c2w[static_cast<size_t>(col * 3 + row)];
  double w, v[3];
  const double trace = r[0][0] + r[1][1] + r[2][2];
  // Here w is at least 0.5, so the divisions by 4 w stay well away from zero.
  if (trace >= 0) {
    w = std::sqrt(1 + trace) / 2;
    v[0] = (r[2][1] - r[1][2]) / (4 * w);
    v[1] = (r[0][2] - r[2][0]) / (4 * w);
    v[2] = (r[1][0] - r[0][1]) / (4 * w);
  } else {
    // With a negative trace w may be near zero, so the largest diagonal element picks the
    // component to take the root for. That keeps t at about 1 or more. For the identity as input r
    // is diag(1, -1, -1): i = 0, t = 2, v = (1, 0, 0) and w = 0.
    int i = 0;
    if (r[1][1] > r[0][0]) i = 1;
    if (r[2][2] > r[i][i]) i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    const double t = std::sqrt(r[i][i] - r[j][j] - r[k][k] + 1);
    v[i] = t / 2;
    w = (r[k][j] - r[j][k]) / (2 * t);
    v[j] = (r[j][i] + r[i][j]) / (2 * t);
    v[k] = (r[k][i] + r[i][k]) / (2 * t);
  }
  // Through the angle-axis vector, so that w comes out not negative.
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  double a[3];
  // |v| takes the sign of w, that of a negative zero included: a half turn
  // with w = -0 comes out about the axis turned round (the same rotation).
  const double scale = n > 0 ? 2 * std::atan2(std::copysign(n, w), std::fabs(w)) / n : 2.0;
  for (int i = 0; i < 3; ++i) a[i] = v[i] * scale;
  // The second argument of atan2 is not negative, so theta is at most a half turn, and cos(theta /
  // 2) does not go below zero except by rounding.
  const double theta = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  // No rotation: sin(theta / 2) / theta would be 0 / 0, so its limit of 1 / 2 is used.
  if (theta == 0) return {1, a[0] / 2, a[1] / 2, a[2] / 2};
  const double s = std::sin(theta / 2) / theta;
  return {std::cos(theta / 2), a[0] * s, a[1] * s, a[2] * s};
}

bool WriteCameraCalibration(const fs::path& path, const std::vector<AtCamera>& cameras, std::string* error) {
  std::string text = ProvenanceLine();
  text +=
      "# Lumetra aerial triangulation: camera calibration\n"
      "# pixels, corner origin; Brown distortion on normalised coordinates x right, y down:\n"
      "#   xd = x (1 + k1 r2 + k2 r4 + k3 r6) + 2 p1 x y + p2 (r2 + 2 x2)\n"
      "#   yd = y (1 + k1 r2 + k2 r4 + k3 r6) + p1 (r2 + 2 y2) + 2 p2 x y\n"
      "#   u = cx + f xd, v = cy + f (1 + b1) yd\n"
      "# radial_table: step, then the nodes added to the radial factor (pg::RadialCorrection)\n";
  for (const AtCamera& camera : cameras) {
    text += "\n[" + camera.name + "]\n";
    text += Format("width %d\nheight %d\npixel_size_mm %.6g\n", camera.widthPx, camera.heightPx, camera.pixelSizeMm);
    // The names, Intrinsic(i) and the sigmas are three parallel lists; a change of order in one
    // has to be made in the others too.
    for (int i = 0; i < 9; ++i)
      text += Format("%s %.10g %.3g\n", kIntrinsicNames[i], camera.params.Intrinsic(i),
                     camera.sigmas[static_cast<size_t>(i)]);
    // A step above zero is what marks a camera as having a table; other cameras get no such line.
    if (camera.params.radialStep > 0) text += "radial_table" + RadialTableValues(camera.params, " %.6g") + "\n";
  }
  return StoreFile(path, text, error);
}

bool WriteColmapModel(const fs::path& folder, const std::vector<AtImage>& images,
                      const std::vector<AtCamera>& cameras, const std::vector<Track>& tracks,
                      const ProjectedBlock& block, std::string* error) {
  std::error_code ec;
  fs::create_directories(folder, ec);  // a failure shows at the first file

  std::string text = ProvenanceLine();
  text +=
      "# Camera list with one line of data per camera:\n"
      "#   CAMERA_ID, MODEL, WIDTH, HEIGHT, PARAMS[]\n"
      "# Lumetra aerial triangulation; pixel convention: corner origin\n";
  bool anyTable = false;
  // CAMERA_ID is the position plus one, the same number images.txt and radial_table.txt use.
  for (size_t c = 0; c < cameras.size(); ++c) {
    const CameraParams& p = cameras[c].params;
    // FULL_OPENCV expects fx, fy, cx, cy, k1, k2, p1, p2, k3 and then k4 to k6, hence k3 after the
    // tangential terms and three closing zeros. The affinity b1 goes into fy: f = 3500 with b1 =
    // 0.001 gives 3503.5.
    text += Format("%zu FULL_OPENCV %d %d %.10g %.10g %.10g %.10g %.10g %.10g %.10g %.10g %.10g 0 0 0\n", c + 1,
                   cameras[c].widthPx, cameras[c].heightPx, p.f, p.f * (1 + p.b1), p.cx, p.cy, p.k1, p.k2, p.p1,
                   p.p2, p.k3);
    anyTable = anyTable || p.radialStep > 0;
  }
  if (!StoreInFolder(folder, "cameras.txt", text, error)) return false;

  if (anyTable) {
    text = "# Lumetra aerial triangulation: CAMERA_ID, step, nodes (pg::RadialCorrection)\n";
    // Once one camera has a table, each camera gets a line, with its stored step and nodes even
    // where the step is zero.
    for (size_t c = 0; c < cameras.size(); ++c)
      text += std::to_string(c + 1) + RadialTableValues(cameras[c].params, " %.10g") + "\n";
    (void)base::WriteFileAtomic(folder / "radial_table.txt", text);  // optional: a failure does not stop the export
  } else {
    fs::remove(folder / "radial_table.txt", ec);  // a table of an earlier run would mislead readers
  }

  // The 2D points of each image and the track of each 3D point, on oriented images only.
  struct Point2D {
    double x, y;
    long long pointId;
  };
  // points2D is indexed by image and pointTracks by tie point. They are filled together because
  // images.txt and points3D.txt refer to each other: one gives the point of an observation, the
  // other the observation's place in its image.
  std::vector<std::vector<Point2D>> points2D(images.size());
  std::vector<std::vector<std::pair<size_t, size_t>>> pointTracks(block.tiePoints.size());
  for (size_t k = 0; k < block.tiePoints.size(); ++k) {
    const std::int32_t t = block.tiePoints[k].trackIndex;
    // A tie point without a valid track keeps its id and its line in points3D.txt, with an empty
    // track.
    if (!ValidIndex(t, tracks.size())) continue;
    for (const TrackObservation& o : tracks[static_cast<size_t>(t)].observations) {
      // This goes by the oriented flag, while the lines of images.txt come from block.images. The
      // two must agree, or a track would name an image that images.txt does not list.
      if (!ValidIndex(o.imageIndex, images.size()) || !images[static_cast<size_t>(o.imageIndex)].oriented) continue;
      auto& list = points2D[static_cast<size_t>(o.imageIndex)];
      // Must run before the push below: list.size() is then the zero-based place the new
      // observation is about to take.
      pointTracks[k].push_back({static_cast<size_t>(o.imageIndex), list.size()});
      list.push_back({o.x, o.y, static_cast<long long>(k + 1)});
    }
  }

  text = ProvenanceLine();
  text +=
      "# Image list with two lines of data per image:\n"
      "#   IMAGE_ID, QW, QX, QY, QZ, TX, TY, TZ, CAMERA_ID, NAME\n"
      "#   POINTS2D[] as (X, Y, POINT3D_ID)\n";
  // IMAGE_ID is the index in `images` plus one, not the position among the poses, so images
  // without a pose leave gaps: poses for 0, 1 and 3 get ids 1, 2 and 4.
  for (const ProjectedImage& pose : block.images) {
    if (!ValidIndex(pose.imageIndex, images.size())) continue;
    const size_t i = static_cast<size_t>(pose.imageIndex);
    const std::array<double, 4> q = ColmapQuaternion(pose.rotation);
    // T = -Rcolmap C, Rcolmap = diag(1, -1, -1) R^T.
    double t[3];
    const double sign[3] = {1, -1, -1};
    // For an identity rotation and the centre (10, 20, 30) this gives T = (-10, 20, 30).
    for (int row = 0; row < 3; ++row) {
      double sum = 0;
      for (int col = 0; col < 3; ++col)
        sum += sign[row] * pose.rotation[static_cast<size_t>(col * 3 + row)] * pose.centre[static_cast<size_t>(col)];
      t[row] = -sum;
    }
    text += Format("%d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %d ", pose.imageIndex + 1, q[0], q[1], q[2], q[3],
                   t[0], t[1], t[2], images[i].cameraIndex + 1);
    // The name closes the line because it may hold spaces, as in "strip 2/b.tif".
    text += ColmapImageName(images[i]) + "\n";
    // The order of points2D is kept, as the tracks in points3D.txt count on it. An image without
    // observations still gets its second line, left empty, since the format has two lines per
    // image.
    for (size_t n = 0; n < points2D[i].size(); ++n) {
      if (n) text += ' ';
      text += Format("%.3f %.3f %lld", points2D[i][n].x, points2D[i][n].y, points2D[i][n].pointId);
    }
    text += "\n";
  }
  if (!StoreInFolder(folder, "images.txt", text, error)) return false;

  text = ProvenanceLine();
  text +=
      "# 3D point list with one line of data per point:\n"
      "#   POINT3D_ID, X, Y, Z, R, G, B, ERROR, TRACK[] as (IMAGE_ID, POINT2D_IDX)\n";
  for (size_t k = 0; k < block.tiePoints.size(); ++k) {
    const Vec3d& p = block.tiePoints[k].position;
    // Colour and error are fixed fill-in values, a mid grey and -1; nothing is computed for them
    // here.
    text += Format("%zu %.17g %.17g %.17g 128 128 128 -1", k + 1, p[0], p[1], p[2]);
    // Image ids start at 1 but the index within the image starts at 0.
    for (const auto& [image, index] : pointTracks[k]) text += Format(" %d %zu", static_cast<int>(image) + 1, index);
    text += "\n";
  }
  return StoreInFolder(folder, "points3D.txt", text, error);
}

bool WriteRollingShutter(const fs::path& folder, const std::vector<AtImage>& images,
                         const std::vector<AtCamera>& cameras, const ProjectedBlock& block, bool* written,
                         std::string* error) {
  // Cleared first and set only after the file is stored, so a failed write also leaves it false.
  if (written) *written = false;
  std::string lines;
  for (const ProjectedImage& pose : block.images) {
    if (!ValidIndex(pose.imageIndex, images.size())) continue;
    const AtImage& image = images[static_cast<size_t>(pose.imageIndex)];
    const AtCamera* camera = CameraOf(image, cameras);
    if (!camera || !camera->rollingShutter) continue;
    double t[3];
    // Turns the velocity from block axes into camera axes with the image's own rotation, which
    // maps block to camera, unlike the pose rotation. With rows (0, 1, 0), (1, 0, 0), (0, 0, -1) a
    // velocity (0.5, 0, 0) becomes (0, 0.5, 0). The angular part is written as stored.
    for (int row = 0; row < 3; ++row)
      t[row] = image.rotation[static_cast<size_t>(row * 3)] * image.rsVelocity[0] +
               image.rotation[static_cast<size_t>(row * 3 + 1)] * image.rsVelocity[1] +
               image.rotation[static_cast<size_t>(row * 3 + 2)] * image.rsVelocity[2];
    lines += ColmapImageName(image) + Format(" %.9g %.9g %.9g %.12g %.12g %.12g\n", t[0], t[1], t[2],
                                              image.rsAngular[0], image.rsAngular[1], image.rsAngular[2]);
  }
  const fs::path path = folder / "rolling_shutter.txt";
  // Having nothing to write counts as success; the file of an earlier run goes, so that it is not
  // read together with the new poses.
  if (lines.empty()) {
    std::error_code ec;
    fs::remove(path, ec);
    return true;
  }
  std::string text = ProvenanceLine();
  text +=
      "# Lumetra aerial triangulation: rolling shutter, motion over the readout of each image\n"
      "# row v of the original image at tau = v / height - 0.5; camera frame x right, y down, z along the view\n"
      "# NAME tx ty tz (m) wx wy wz (rad, angle-axis)\n";
  text += lines;
  if (!StoreFile(path, text, error)) return false;
  if (written) *written = true;
  return true;
}

bool WriteExteriorOrientationOpk(const fs::path& path, const std::vector<AtImage>& images,
                                 const ProjectedBlock& block, std::string* error) {
  std::string text = ProvenanceLine();
  text +=
      "# Lumetra aerial triangulation: exterior orientation in the project CRS\n"
      "# R = Rx(omega) Ry(phi) Rz(kappa), camera to world, camera x right y up looking along -z (degrees)\n"
      "# label X Y Z omega phi kappa sX sY sZ somega sphi skappa\n";
  for (const ProjectedImage& pose : block.images) {
    if (!ValidIndex(pose.imageIndex, images.size())) continue;
    const Vec3d& c = pose.centre;
    // The angles are printed as the projected block holds them; they are not derived from
    // pose.rotation here, so the two must already describe the same pose.
    const Vec3d& a = pose.omegaPhiKappaDeg;
    const auto& s = pose.sigmas;  // zero without covariance
    text += Format("%s %.4f %.4f %.4f %.6f %.6f %.6f %.4f %.4f %.4f %.6f %.6f %.6f\n",
                   images[static_cast<size_t>(pose.imageIndex)].name.c_str(), c[0], c[1], c[2], a[0], a[1], a[2],
                   s[0], s[1], s[2], s[3], s[4], s[5]);
  }
  return StoreFile(path, text, error);
}

// The lambdas capture nothing and take the run at call time, so the stages may outlive any one
// run. They also turn the reference parameters of the stages into the pointers the writers expect.
void AddOrientationWriters(AtStages& stages) {
  stages.writeColmap = [](const AtRun& run, const fs::path& folder, std::string& error) {
    return WriteColmapModel(folder, run.images, run.cameras, run.tracks, run.output, &error);
  };
  stages.writeRollingShutter = [](const AtRun& run, const fs::path& folder, bool& wrote, std::string& error) {
    return WriteRollingShutter(folder, run.images, run.cameras, run.output, &wrote, &error);
  };
  stages.writeOrientationsOpk = [](const AtRun& run, const fs::path& file, std::string& error) {
    return WriteExteriorOrientationOpk(file, run.images, run.output, &error);
  };
  stages.writeCalibration = [](const AtRun& run, const fs::path& file, std::string& error) {
    return WriteCameraCalibration(file, run.cameras, &error);
  };
}

}  // namespace lumetra::at
