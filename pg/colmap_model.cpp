/*
 * Turns a COLMAP text model folder into a PhotoBlock. Cameras are read first, then images, then
 * points, because each step looks up the ids recorded by the one before; rolling-shutter lines
 * find their image by name. Poses change from COLMAP's world-to-camera form into a centre and a
 * rotation, and centres and tie points go through the same optional flip and offset so that they
 * stay in one frame. Bad camera or image lines end the import with an error, while the remaining
 * files are optional and their unusable lines are skipped.
 */
#include "pg/colmap_model.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "base/atomic_folder.h"
#include "pg/relative_name.h"
#include "pg/rotation.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

namespace {

void Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Leading blanks do not hide a comment: an indented # line is skipped as well.
bool IsContentLine(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  return first != std::string::npos && line[first] != '#';
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.pop_back();
  return text;
}

// Fills the camera from the model's parameter list and returns an empty string, or returns the
// reason for refusing it. The parameters are positional, so their number is checked before one is
// indexed; extra ones are ignored.
std::string CameraReason(const std::string& model, const std::vector<double>& p,
                         pg::FrameCamera& camera) {
  static const std::map<std::string, std::size_t> kNeeded = {
      {"SIMPLE_PINHOLE", 3}, {"PINHOLE", 4}, {"SIMPLE_RADIAL", 4},
      {"RADIAL", 5},         {"OPENCV", 8},  {"FULL_OPENCV", 12}};
  const auto needed = kNeeded.find(model);
  if (needed == kNeeded.end()) {
    return "camera model " + model + " is not supported (fisheye / thin-prism models)";
  }
  if (p.size() < needed->second) {
    return model + ": " + std::to_string(needed->second) + " parameters expected";
  }
  if (model == "SIMPLE_PINHOLE" || model == "SIMPLE_RADIAL" || model == "RADIAL") {
    camera.fxPx = camera.fyPx = p[0];
    camera.cxPx = p[1];
    camera.cyPx = p[2];
    if (model != "SIMPLE_PINHOLE") camera.k1 = p[3];
    if (model == "RADIAL") camera.k2 = p[4];
    return {};
  }
  // The terms k4..k6 form the denominator of the rational distortion model. When they are all zero
  // the model reduces to k1, k2, k3, p1, p2, which the camera can hold.
  if (model == "FULL_OPENCV" && (p[9] != 0 || p[10] != 0 || p[11] != 0)) {
    return "FULL_OPENCV with rational terms (k4..k6) is not supported";
  }
  camera.fxPx = p[0];
  camera.fyPx = p[1];
  camera.cxPx = p[2];
  camera.cyPx = p[3];
  if (model != "PINHOLE") {
    camera.k1 = p[4];
    camera.k2 = p[5];
    camera.p1 = p[6];
    camera.p2 = p[7];
  }
  if (model == "FULL_OPENCV") camera.k3 = p[8];
  return {};
}

// The folder becomes part of the label, so equal file names from two folders stay apart:
// "f1/a/DSC_1.JPG" gives "f1_a_DSC_1". A name that starts with its only dot, such as ".jpg", is
// kept whole.
std::string LabelOf(const std::string& name) {
  const std::size_t slash = name.find_last_of("\\/");
  std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot != std::string::npos && dot > 0) file.resize(dot);
  if (slash == std::string::npos) return file;
  std::string folder = name.substr(0, slash);
  for (char& c : folder)
    if (c == '/' || c == '\\') c = '_';
  return folder + "_" + file;
}

// A half turn about the x axis: handedness is kept, and applying it twice gives the input back.
pg::Vec3 Flip(const pg::Vec3& v) { return {v.x, -v.y, -v.z}; }

// Six numbers split off the end of a rolling-shutter line, last first.
bool SplitRollingShutter(std::string line, std::string& name, double values[6]) {
  line = TrimRight(line);
  // Works from the end because the image name may contain spaces: "my photo.jpg 1 2 3 4 5 6"
  // leaves "my photo.jpg". With fewer than six numbers, a word of the name reaches strtod and the
  // line is refused.
  for (int i = 5; i >= 0; --i) {
    const std::size_t gap = line.find_last_of(" \t");
    const std::string token = gap == std::string::npos ? line : line.substr(gap + 1);
    if (token.empty()) return false;
    char* end = nullptr;
    values[i] = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size()) return false;
    line = gap == std::string::npos ? std::string() : line.substr(0, gap);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  }
  name = line;
  return true;
}

}  // namespace

std::optional<pg::PhotoBlock> ReadColmapModel(const ColmapReadOptions& options,
                                              std::string* error) {
  pg::PhotoBlock block;
  block.sourceFormat = options.oriva3dExport ? "oriva3d-colmap" : "colmap";
  block.sourcePath = options.sparseFolder.string();
  const fs::path& folder = options.sparseFolder;
  // A model of the suite's triangulation is a file set published into its
  // output folder, the model in its "colmap" folder: one that a stopped run
  // left half published is completed first, or not read at all.
  for (const fs::path& set : {folder, folder.parent_path()}) {
    // A relative folder of a single component has an empty parent, which names no set to open.
    if (set.empty()) continue;
    if (lumetra::base::Status readable = lumetra::base::OpenOutputSetForReading(set); !readable) {
      Fail(error, readable.message());
      return std::nullopt;
    }
  }
  // The ids in the files need not be consecutive, so these maps lead from an id or name to a
  // position in the block's lists. points2d runs parallel to block.images.
  std::map<std::int32_t, int> cameraIndex, imageIndex;
  std::map<std::string, int> nameIndex;
  std::vector<std::vector<pg::Vec2>> points2d;
  std::string line;

  std::ifstream cameras(folder / "cameras.txt");
  if (!cameras) {
    Fail(error, "cameras.txt not found in the sparse folder");
    return std::nullopt;
  }
  while (std::getline(cameras, line)) {
    if (!IsContentLine(line)) continue;
    std::istringstream in(line);
    std::int32_t id = 0, width = 0, height = 0;
    std::string model;
    std::vector<double> params;
    // A line without a readable id leaves the model name empty, and CameraReason then refuses it;
    // an unreadable size leaves the parameter list empty, with the same outcome.
    if (!(in >> id)) id = 0;
    if (in && in >> model && in >> width && in >> height) {
      double v = 0;
      while (in >> v) params.push_back(v);
    }
    pg::FrameCamera camera;
    camera.name = "colmap-" + std::to_string(id);
    camera.widthPx = width;
    camera.heightPx = height;
    const std::string reason = CameraReason(model, params, camera);
    if (!reason.empty()) {
      Fail(error, "camera " + std::to_string(id) + ": " + reason);
      return std::nullopt;
    }
    cameraIndex[id] = static_cast<int>(block.cameras.size());
    block.cameras.push_back(std::move(camera));
  }

  // Needs cameraIndex, so it comes after the cameras. A line with fewer values than nodes leaves
  // the remaining nodes as they were.
  if (std::ifstream radial(folder / "radial_table.txt"); radial) {
    while (std::getline(radial, line)) {
      if (!IsContentLine(line)) continue;
      std::istringstream in(line);
      std::int32_t id = 0;
      double step = 0;
      if (!(in >> id)) continue;
      if (!(in >> step)) step = 0;
      const auto it = cameraIndex.find(id);
      if (it == cameraIndex.end()) continue;
      pg::FrameCamera& camera = block.cameras[it->second];
      camera.radialStep = step;
      double node = 0;
      for (std::size_t i = 0; i < camera.radialNodes.size() && in >> node; ++i)
        camera.radialNodes[i] = node;
    }
  }

  std::ifstream images(folder / "images.txt");
  if (!images) {
    Fail(error, "images.txt not found in the sparse folder");
    return std::nullopt;
  }
  while (std::getline(images, line)) {
    if (!IsContentLine(line)) continue;
    std::istringstream in(line);
    std::int32_t id = 0, cameraId = 0;
    double q[4], t[3];
    std::string name;
    bool ok = static_cast<bool>(in >> id >> q[0] >> q[1] >> q[2] >> q[3] >> t[0] >> t[1] >> t[2] >>
                                cameraId);
    if (ok) {
      // Takes the rest of the line instead of one word, so names with spaces survive. When nothing
      // follows the camera id the name stays empty and the line is refused below.
      std::getline(in >> std::ws, name);
      name = TrimRight(name);
    }
    // Computed only when all the numbers were read. A quaternion of any other positive, finite
    // length is accepted and scaled to unit length below: (2, 0, 0, 0) becomes the identity.
    const double norm = ok ? std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) : 0;
    if (!ok || name.empty() || !(norm > 0) || !std::isfinite(norm)) {
      Fail(error, "invalid image line in images.txt: " + line.substr(0, 80));
      return std::nullopt;
    }
    std::string pointsLine;
    // Each image takes two lines, and the second may be empty. It is consumed here even when
    // points are not wanted; otherwise the loop would parse it as the next image.
    if (!std::getline(images, pointsLine)) pointsLine.clear();
    const auto camera = cameraIndex.find(cameraId);
    if (camera == cameraIndex.end()) {
      Fail(error, "image " + name + " refers to an unknown camera");
      return std::nullopt;
    }
    // Tested before the name is joined to the images folder further down.
    if (!StaysInsideFolder(name)) {
      Fail(error, "image " + name + " lies outside the images folder");
      return std::nullopt;
    }
    // The scalar part comes first in the file. A quarter turn about z has w = z = 0.7071, which
    // gives r.m[0][0] = 0 and r.m[1][0] = 1.
    const double w = q[0] / norm, x = q[1] / norm, y = q[2] / norm, z = q[3] / norm;
    pg::Mat3 r;
    r.m[0][0] = 1 - 2 * (y * y + z * z);
    r.m[0][1] = 2 * (x * y - w * z);
    r.m[0][2] = 2 * (x * z + w * y);
    r.m[1][0] = 2 * (x * y + w * z);
    r.m[1][1] = 1 - 2 * (x * x + z * z);
    r.m[1][2] = 2 * (y * z - w * x);
    r.m[2][0] = 2 * (x * z - w * y);
    r.m[2][1] = 2 * (y * z + w * x);
    r.m[2][2] = 1 - 2 * (x * x + y * y);
    // COLMAP maps a world point X to R * X + t, so the centre, where that is zero, is -R^T * t.
    // With no rotation, t = (1, 2, 3) puts the camera at (-1, -2, -3).
    pg::Vec3 centre = -r.TransposeTimes({t[0], t[1], t[2]});
    pg::Mat3 rotation = pg::RotationFromCvConvention(r);
    if (options.oriva3dExport) {
      centre = Flip(centre);
      // Negating rows 1 and 2 applies to the rotation the same turn of the world axes that Flip
      // applies to the centre. One without the other would make the cameras look away from their
      // points.
      for (int c = 0; c < 3; ++c) {
        rotation.m[1][c] = -rotation.m[1][c];
        rotation.m[2][c] = -rotation.m[2][c];
      }
    }
    std::string relative = name;
    for (char& c : relative)
      if (c == '\\') c = '/';
    pg::BlockImage image;
    image.label = LabelOf(name);
    image.sourcePath = (options.imagesFolder / fs::path(relative)).string();
    image.camera = camera->second;
    // The offset is added after the flip: a centre of (1, 2, 3) with offset (100, 200, 300) ends
    // at (101, 198, 297).
    image.pose.center = centre + options.offset;
    image.pose.rotation = rotation;
    const int index = static_cast<int>(block.images.size());
    block.images.push_back(std::move(image));
    imageIndex[id] = index;
    // Keyed by the name as written, before the backslashes are replaced, since rolling_shutter.txt
    // is matched against this spelling.
    nameIndex[name] = index;
    // Added even when points are not read, to keep the list parallel to block.images.
    points2d.emplace_back();
    if (options.readPoints) {
      std::istringstream pts(pointsLine);
      double px = 0, py = 0;
      // Read only to step over it; the links come from the tracks in the points file. Points
      // without a 3D point are stored too, because the tracks count positions over the full list.
      long long point3d = 0;
      while (pts >> px >> py >> point3d) points2d.back().push_back({px, py});
    }
  }
  if (block.images.empty()) {
    Fail(error, "no images in images.txt");
    return std::nullopt;
  }

  if (options.readPoints) {
    std::ifstream points(folder / "points3D.txt");
    // The lower-case spelling is tried only when the usual file does not exist. With neither
    // present the block simply gets no tie points.
    if (!points && !fs::exists(folder / "points3D.txt")) points.open(folder / "points3d.txt");
    while (points && std::getline(points, line)) {
      if (!IsContentLine(line)) continue;
      std::istringstream in(line);
      long long id = 0;
      double px = 0, py = 0, pz = 0, err = 0;
      std::int32_t red = 0, green = 0, blue = 0;
      if (!(in >> id >> px >> py >> pz >> red >> green >> blue >> err)) continue;
      pg::TiePoint tie;
      tie.position = {px, py, pz};
      if (options.oriva3dExport) tie.position = Flip(tie.position);
      tie.position = tie.position + options.offset;
      tie.triangulated = true;
      tie.error = err;
      std::int32_t imageId = 0, pointIndex = 0;
      while (in >> imageId >> pointIndex) {
        const auto it = imageIndex.find(imageId);
        // A track entry for an unknown image or position is dropped by itself, and the rest of the
        // track is still used.
        if (it == imageIndex.end() || pointIndex < 0) continue;
        const auto& list = points2d[it->second];
        if (static_cast<std::size_t>(pointIndex) >= list.size()) continue;
        tie.observations.push_back({it->second, list[pointIndex]});
      }
      // Counts the observations that were resolved, so a point whose track shrinks to one image is
      // left out.
      if (tie.observations.size() >= 2) block.tiePoints.push_back(std::move(tie));
    }
  }

  if (std::ifstream crs(folder / "crs.txt"); crs && std::getline(crs, line)) {
    // "EPSG:32632" gives 32632. The first line is not added to the WKT, which starts at the
    // second.
    if (line.rfind("EPSG:", 0) == 0) block.epsg = std::atoi(line.c_str() + 5);
    while (std::getline(crs, line)) block.crsWkt += line + "\n";
    block.crsFromSource = true;
  }

  if (std::ifstream models(folder / "at_models.txt"); models) {
    // Pairs of a word and an integer; reading stops at the first pair that does not fit, and keys
    // other than "refraction" are passed over.
    std::string key;
    std::int32_t value = 0;
    while (models >> key >> value)
      if (key == "refraction") block.adjustedWithRefraction = value != 0;
  }

  if (std::ifstream shutter(folder / "rolling_shutter.txt"); shutter) {
    bool any = false;
    while (std::getline(shutter, line)) {
      if (!IsContentLine(line)) continue;
      std::string name;
      double v[6];
      // Lines that do not end in six numbers, or that name an image absent from the block, are
      // skipped without an error.
      if (!SplitRollingShutter(line, name, v)) continue;
      const auto it = nameIndex.find(name);
      if (it == nameIndex.end()) continue;
      pg::BlockImage& image = block.images[it->second];
      image.hasRollingShutter = true;
      image.rsTranslation = {v[0], v[1], v[2]};
      image.rsRotation = {v[3], v[4], v[5]};
      any = true;
    }
    // Runs once, after the loop has stored the values of all matched images, and not at all when
    // none matched.
    if (any) block.BuildInverseDepthGrids(24, 16, 30);
  }
  return block;
}

}  // namespace lumetra::importers
