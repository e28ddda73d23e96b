/*
 * Turns the result files of a params folder into a PhotoBlock. ReadPix4D runs ReadParamsFolder,
 * which needs the camera file and the offset, then adds images with shared cameras, tie points and
 * control points. Files are found by name suffix, and the map from image label to image index
 * links the later files to the images, so the camera file has to be read first. Ground points come
 * from the text export and are completed from the project file, which is searched for in the
 * params folder and its parents. Listing failures travel as filesystem_error and are caught in the
 * public readers.
 */
#include "pg/import/pix4d.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <locale>
#include <map>
#include <sstream>
#include <system_error>

#include <pugixml.hpp>

#include "pg/import/reader_common.h"
#include "pg/orientation_table_spec.h"
#include "pg/rotation.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCameraSuffix = "_calibrated_camera_parameters.txt";

// The classic locale keeps the point as decimal separator whatever the global locale is. A file
// that cannot be opened gives a failed stream, so the first read from it fails and no separate
// check is made.
std::ifstream OpenText(const fs::path& path) {
  std::ifstream in(path);
  in.imbue(std::locale::classic());
  return in;
}

std::string WholeText(const fs::path& path) {
  std::optional<std::string> text = ReadWholeFile(path);
  return text ? *text : std::string();
}

}  // namespace

// The order of directory entries is unspecified, so when several names match, any of them may be
// returned. The comparison is case-sensitive.
std::optional<fs::path> FindFileWithSuffix(const fs::path& folder, const std::string& suffix) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return entry.path();
    }
  }
  return std::nullopt;
}

// Extraction skips line breaks, so the numbers may spread over several lines. On failure the
// values before the bad one have already been stored.
bool ReadNumbers(std::istream& in, int count, double* values) {
  for (int i = 0; i < count; ++i)
    if (!(in >> values[i])) return false;
  return true;
}

bool SameCalibration(const pg::FrameCamera& a, const pg::FrameCamera& b) {
  return a.widthPx == b.widthPx && a.heightPx == b.heightPx && a.fxPx == b.fxPx &&
         a.fyPx == b.fyPx && a.skewPx == b.skewPx && a.cxPx == b.cxPx && a.cyPx == b.cyPx &&
         a.k1 == b.k1 && a.k2 == b.k2 && a.k3 == b.k3 && a.p1 == b.p1 && a.p2 == b.p2;
}

bool ReadPix4DOffset(const Pix4DRequest& request, double offset[3]) {
  std::optional<fs::path> file;
  try {
    file = FindFileWithSuffix(request.paramsFolder, "_offset.xyz");
  } catch (const fs::filesystem_error&) {
    return false;
  }
  if (!file) return false;
  std::ifstream in = OpenText(*file);
  // Read into a local array first, so the caller's offset stays untouched when fewer than three
  // numbers are found.
  double values[3];
  if (!ReadNumbers(in, 3, values)) return false;
  std::copy(values, values + 3, offset);
  return true;
}

namespace {

// The text export's points, then those only the project file has.
void ReadGroundPointFiles(const Pix4DRequest& request,
                          std::vector<photoimport::DatasetGroundPoint>& points) {
  if (const auto text =
          FindFileWithSuffix(request.paramsFolder, "_measured_estimated_gcps_position.txt")) {
    std::ifstream in = OpenText(*text);
    std::string line;
    while (std::getline(in, line)) {
      // Commas become blanks so that stream extraction can split the row: "G1,110,190,50" reads as
      // G1, 110, 190 and 50. Rows without a name and three numbers are skipped.
      std::replace(line.begin(), line.end(), ',', ' ');
      std::istringstream fields(line);
      fields.imbue(std::locale::classic());
      photoimport::DatasetGroundPoint point;
      if (fields >> point.name >> point.x >> point.y >> point.z) points.push_back(std::move(point));
    }
  }
  const auto cameras = FindFileWithSuffix(request.paramsFolder, kCameraSuffix);
  if (!cameras) return;
  const std::string fileName = cameras->filename().string();
  // 33 is the length of kCameraSuffix, so "proj_calibrated_camera_parameters.txt" gives
  // "proj.p4d". Both have to change together.
  const std::string project = fileName.substr(0, fileName.size() - 33) + ".p4d";
  std::optional<fs::path> projectFile;
  // Climbed as an absolute path without a closing separator: the parent of
  // "params/" is "params" itself, and that of a relative "params" is empty.
  std::error_code absoluteError;
  fs::path folder = fs::absolute(request.paramsFolder, absoluteError).lexically_normal();
  if (absoluteError) folder = request.paramsFolder;
  if (folder.has_parent_path() && folder.filename().empty()) folder = folder.parent_path();
  // Looks in the params folder itself and then in three parents, and stops at the nearest match.
  for (int level = 0; level < 4 && !projectFile; ++level) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder / project, ec))) projectFile = folder / project;
    folder = folder.parent_path();
  }
  if (!projectFile) return;
  pugi::xml_document doc;
  if (!doc.load_file(projectFile->c_str())) return;
  const pugi::xml_node root = doc.child("pix4dmapper");
  if (!root) return;
  // Holds positions in the vector rather than pointers, because points still grows while the GCP
  // elements are read.
  std::map<int, std::size_t> byId;
  const pugi::xml_node gcps = root.select_node(".//gcps").node();
  for (pugi::xml_node gcp : gcps.children("GCP")) {
    if (gcp.attribute("tiePoint3D").as_bool(false)) continue;
    std::string label = gcp.attribute("label").as_string("");
    if (label.empty()) continue;
    // Names from the text export end at whitespace, so the label "G 2" becomes "G_2" before it is
    // compared with them.
    for (char& c : label)
      if (std::isspace(static_cast<unsigned char>(c))) c = '_';
    auto record = std::find_if(points.begin(), points.end(),
                               [&](const auto& p) { return p.name == label; });
    // A point known from the text export keeps its coordinates; the project file only adds
    // accuracy, the check flag and measures to it.
    if (record == points.end()) {
      photoimport::DatasetGroundPoint point;
      point.name = label;
      point.x = gcp.attribute("x").as_double(0);
      point.y = gcp.attribute("y").as_double(0);
      point.z = gcp.attribute("z").as_double(0);
      points.push_back(std::move(point));
      record = points.end() - 1;
    }
    // The present value serves as the default, so a missing accuracy attribute leaves it
    // unchanged.
    record->sigmaXY = gcp.attribute("accuracyXY").as_double(record->sigmaXY);
    record->sigmaZ = gcp.attribute("accuracyZ").as_double(record->sigmaZ);
    record->check = LowerCopy(gcp.attribute("type").as_string("")).find("check") != std::string::npos;
    byId[gcp.attribute("id").as_int(-1)] = static_cast<std::size_t>(record - points.begin());
  }
  for (const pugi::xpath_node& node : root.select_nodes(".//image[imageGCP]")) {
    const pugi::xml_node image = node.node();
    std::string name = image.attribute("path").as_string("");
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    // Cuts at the first dot, so "D:\flight\IMG_1.JPG" ends as "IMG_1", the form in which measures
    // are matched with image labels.
    name = name.substr(0, name.find('.'));
    for (pugi::xml_node measure : image.children("imageGCP")) {
      const auto id = byId.find(measure.attribute("id").as_int(-1));
      if (id == byId.end()) continue;
      points[id->second].measures.push_back({name, measure.attribute("x").as_double(0) + 0.5,
                                             measure.attribute("y").as_double(0) + 0.5});
    }
  }
}

}  // namespace

std::vector<photoimport::DatasetGroundPoint> ReadPix4DGroundPoints(const Pix4DRequest& request) {
  std::vector<photoimport::DatasetGroundPoint> points;
  try {
    ReadGroundPointFiles(request, points);
  } catch (const fs::filesystem_error&) {
    // A folder that cannot be listed gives the points found so far.
  }
  return points;
}

namespace {

std::optional<pg::PhotoBlock> ReadParamsFolder(const Pix4DRequest& request, std::string* error) {
  // This lookup comes before ReadPix4DOffset, which turns a listing failure into plain false; here
  // the exception gets through to ReadPix4D and its reason is reported.
  const auto camerasFile = FindFileWithSuffix(request.paramsFolder, kCameraSuffix);
  if (!camerasFile) {
    SetError(error, "no *_calibrated_camera_parameters.txt in the params folder");
    return std::nullopt;
  }
  double offset[3];
  if (!ReadPix4DOffset(request, offset)) {
    SetError(error, "no *_offset.xyz in the params folder (positions would be off by the offset)");
    return std::nullopt;
  }
  pg::PhotoBlock block;
  block.sourceFormat = "pix4d";
  block.sourcePath = Utf8OfPath(request.paramsFolder);
  if (const auto wkt = FindFileWithSuffix(request.paramsFolder, "_wkt.prj")) {
    block.crsWkt = WholeText(*wkt);
  }
  std::ifstream in = OpenText(*camerasFile);
  std::string line;
  bool header = false;
  while (!header && std::getline(in, line)) {
    header = line.size() >= 12 && line.find("camera model") != std::string::npos;
  }
  if (!header) {
    SetError(error, "unexpected calibrated_camera_parameters header");
    return std::nullopt;
  }
  std::map<std::string, int> byLabel;
  while (std::getline(in, line)) {
    std::istringstream head(line);
    head.imbue(std::locale::classic());
    std::string name;
    int width = 0, height = 0;
    // Lines that do not hold a name and two integers, such as blank ones, are passed over until
    // the next image block.
    if (!(head >> name >> width >> height)) continue;
    // Layout of the 26 values: 0-8 the camera matrix by rows, 9-11 radial and 12-13 tangential
    // distortion, 14-16 the position, 17-25 the rotation by rows.
    double v[26];
    if (!ReadNumbers(in, 26, v)) {
      SetError(error, "truncated camera block for " + name);
      return std::nullopt;
    }
    std::getline(in, line);  // the rest of the last number's line
    // A refused name fails the whole import, not just this image. The name is joined to
    // imagesFolder below, and an absolute one would replace that folder.
    if (!StaysInsideFolder(name)) {
      SetError(error, "image " + name + " lies outside the images folder");
      return std::nullopt;
    }
    pg::FrameCamera camera;
    camera.widthPx = width;
    camera.heightPx = height;
    camera.fxPx = v[0];
    camera.skewPx = v[1];
    camera.cxPx = v[2] + 0.5;
    camera.fyPx = v[4];
    camera.cyPx = v[5] + 0.5;
    camera.k1 = v[9];
    camera.k2 = v[10];
    camera.k3 = v[11];
    camera.p1 = request.swapTangential ? v[13] : v[12];
    camera.p2 = request.swapTangential ? v[12] : v[13];
    int index = -1;
    // Images with exactly equal calibration share one camera. The name is given only after the
    // search, numbered from 1, so the second distinct camera becomes "pix4d-2".
    for (std::size_t i = 0; i < block.cameras.size() && index < 0; ++i)
      if (SameCalibration(block.cameras[i], camera)) index = static_cast<int>(i);
    if (index < 0) {
      camera.name = "pix4d-" + std::to_string(block.cameras.size() + 1);
      index = static_cast<int>(block.cameras.size());
      block.cameras.push_back(std::move(camera));
    }
    pg::Mat3 r;
    for (int i = 0; i < 9; ++i) r.m[i / 3][i % 3] = v[17 + i];
    pg::BlockImage image;
    image.label = Utf8OfPath(fs::path(name).stem());
    image.sourcePath =
        Utf8OfPath(request.imagesFolder.empty() ? fs::path(name) : request.imagesFolder / name);
    image.camera = index;
    image.pose.center = {v[14] + offset[0], v[15] + offset[1], v[16] + offset[2]};
    image.pose.rotation = pg::RotationFromCvConvention(r);
    // Taken before the push, so the size is the index the image is about to get. With a repeated
    // label the later image wins.
    byLabel[image.label] = static_cast<int>(block.images.size());
    block.images.push_back(std::move(image));
  }
  if (block.images.empty()) {
    SetError(error, "no images in calibrated_camera_parameters");
    return std::nullopt;
  }
  if (request.readTiePoints) {
    if (const auto tp = FindFileWithSuffix(request.paramsFolder, "_tp_pix4d.txt")) {
      std::ifstream tie = OpenText(*tp);
      std::map<long long, std::vector<pg::TieObservation>> observations;
      int current = -1;
      while (std::getline(tie, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        long long id = 0;
        double x = 0, y = 0;
        // A row that starts with an id and two numbers is an observation of the current image. Any
        // other row names the next image; even an all-digit name gets there, as it lacks x and y.
        // An unknown name sets current to -1, and its observations are dropped.
        if (fields >> id >> x >> y) {
          if (current >= 0) observations[id].push_back({current, {x + 1.0, y + 1.0}});
          continue;
        }
        std::istringstream names(line);
        std::string name;
        names >> name;
        const auto it = byLabel.find(name);
        current = it == byLabel.end() ? -1 : it->second;
      }
      for (auto& [id, list] : observations) {
        // A point seen once has no second ray to intersect, so it is left out. The map yields the
        // rest by ascending id.
        if (list.size() < 2) continue;
        pg::TiePoint point;
        point.observations = std::move(list);
        block.tiePoints.push_back(std::move(point));
      }
    }
  }
  for (const photoimport::DatasetGroundPoint& gcp : ReadPix4DGroundPoints(request)) {
    pg::TiePoint point;
    for (const photoimport::GroundMeasure& measure : gcp.measures) {
      const auto it = byLabel.find(measure.image);
      // Measures in images that are not in the block are dropped, and a point left with none is
      // not added.
      if (it != byLabel.end()) point.observations.push_back({it->second, {measure.x, measure.y}});
    }
    if (point.observations.empty()) continue;
    // Ground coordinates are used as read: unlike the camera centers, they do not get the offset
    // added.
    point.position = {gcp.x, gcp.y, gcp.z};
    point.triangulated = true;
    block.controlPoints.push_back(std::move(point));
  }
  return block;
}

}  // namespace

std::optional<pg::PhotoBlock> ReadPix4D(const Pix4DRequest& request, std::string* error) {
  try {
    return ReadParamsFolder(request, error);
  } catch (const fs::filesystem_error& e) {
    SetError(error, "the params folder cannot be listed: " + e.code().message() + " (" +
                        Utf8OfPath(request.paramsFolder) + ")");
    return std::nullopt;
  }
}

}  // namespace lumetra::importers
