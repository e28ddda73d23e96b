/*
 * Reads an ImageStation project folder into a pg::PhotoBlock with cameras, oriented images, tie
 * points and control points. ReadImageStation first loads the project settings and cameras, then
 * runs through the photo file as a small state machine that hands each finished parameter block to
 * AddImageStationPhoto and stores measurements by photo name. Only after that are control and
 * triang loaded and the measurements turned into pixel observations, because these need the final
 * image indices and cameras. A Reader struct carries the shared state between the steps.
 * ProbeImageStationPhotoFile is a lighter pass over the same photo file that only recognises it
 * and lists image names.
 */
#include "pg/import/imagestation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "pg/import/reader_common.h"
#include "pg/import/table_fields.h"
#include "pg/camera_file.h"
#include "pg/orientation_table_spec.h"
#include "pg/rotation.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

namespace {

// The error_code overload reports a missing or unreadable path as false instead of throwing.
bool IsPlainFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The carriage return is cut only at the end, where a file with Windows line ends may leave one
// behind a value.
std::string TrimKey(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The longest convertible prefix; the field keeps its value when none converts.
void LeadingNumber(const std::string& token, double& field) { ParseWholeDouble(token, field); }

// The integer at the start of the token (digits after an optional sign, 0
// when none), held at the int32 limits so that a huge value never wraps onto
// an orientation that is read.
std::int32_t LeadingInteger(const std::string& token) {
  std::size_t at = 0;
  const bool negative = !token.empty() && token[0] == '-';
  if (!token.empty() && (token[0] == '-' || token[0] == '+')) at = 1;
  std::int64_t value = 0;
  for (; at < token.size() && token[at] >= '0' && token[at] <= '9'; ++at) {
    // Capping at 2^32 in each round keeps value * 10 far inside int64 however many digits follow,
    // and still leaves the value above the int32 limit for the clamp.
    value = std::min<std::int64_t>(value * 10 + (token[at] - '0'), std::int64_t{1} << 32);
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

bool IsOn(const std::vector<std::string>& values) {
  return !values.empty() && LowerCopy(values[0]) == "on";
}

// Splits at both kinds of slash, since a path recorded on Windows has backslashes that fs::path
// does not treat as separators on other systems. "D:\flight\img_01.tif" gives "img_01.tif"; a path
// ending in a slash gives an empty name.
std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One image measurement in photo coordinates: millimetres from the principal point with y upwards,
// turned into pixels only after all photos are read.
struct Measurement {
  std::string point;
  double x = 0, y = 0;
};

// Collects the lines of one photo block until its "end"; each "begin" replaces it with a fresh
// one.
struct PhotoState {
  std::string name;
  std::string camera;
  std::string imagePath;
  std::vector<double> eo;  // six values when the orientation is valid
};

// Working state of one ReadImageStation call. The references point to locals of that call, so a
// Reader must not outlive it. The three maps are keyed by the names used in the files and lead to
// positions in block.cameras and block.images, which therefore may only grow at the end.
struct Reader {
  const ImageStationRequest& request;
  const ImageStationProject& project;
  const std::map<std::string, ImageStationCamera>& cameras;
  pg::PhotoBlock& block;
  ImageStationReport& report;
  std::map<std::string, int> cameraIndex;
  std::map<std::string, bool> cameraTurned;
  std::map<std::string, int> photoIndex;
};

}  // namespace

// Splits at the first colon only, so a later one, as in "image_id: C:\a.tif", stays in the values.
// True with empty values is possible, so callers must check the count before they index.
bool SplitKeyValues(const std::string& line, std::string& key, std::vector<std::string>& values) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  key = LowerCopy(TrimKey(line.substr(0, colon)));
  if (key.empty()) return false;
  values = SplitWhitespace(line.substr(colon + 1));
  return true;
}

std::string ValueAfterColon(const std::string& line) {
  const std::size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : TrimKey(line.substr(colon + 1));
}

std::map<std::string, ImageStationCamera> ReadImageStationCameras(const fs::path& path) {
  std::map<std::string, ImageStationCamera> cameras;
  bool opened = false;
  ImageStationCamera* open = nullptr;
  for (const std::string& line : ReadTextLines(path, &opened)) {
    const std::vector<std::string> tokens = SplitWhitespace(line);
    if (tokens.size() >= 2 && tokens[0] == "begin" && tokens[1] == "camera_parameters") {
      // A std::map never moves its elements, so this pointer stays valid while further cameras are
      // added. A second block with the same name continues to fill the first entry.
      open = &cameras[tokens.size() >= 3 ? tokens[2] : std::string()];
      continue;
    }
    if (!tokens.empty() && tokens[0] == "end") {
      open = nullptr;
      continue;
    }
    std::string key;
    std::vector<std::string> v;
    // Lines outside a camera block, without a key or without a value are skipped, so a field keeps
    // its default.
    if (!open || !SplitKeyValues(line, key, v) || v.empty()) continue;
    ImageStationCamera& c = *open;
    if (key == "camera_type") {
      c.frame = LowerCopy(v[0]) == "frame";
    } else if (key == "focal_length") {
      LeadingNumber(v[0], c.focalMm);
    } else if (key == "pixel_size") {
      LeadingNumber(v[0], c.pixelUm);
    } else if (key == "image_size_in_pixels" && v.size() >= 2) {
      double w = 0, h = 0;
      // The bound keeps the casts to int32 in range, and a NaN fails the comparison too. Both
      // sizes are set together or not at all.
      if (ParseWholeDouble(v[0], w) && ParseWholeDouble(v[1], h) && std::fabs(w) < 2e9 && std::fabs(h) < 2e9) {
        c.width = static_cast<std::int32_t>(w);
        c.height = static_cast<std::int32_t>(h);
      }
    } else if (key == "photo_coord_sys_origin" && v.size() >= 2) {
      double x = 0, y = 0;
      if (ParseWholeDouble(v[0], x) && ParseWholeDouble(v[1], y)) {
        c.originX = x;
        c.originY = y;
        c.originGiven = true;
      }
    } else if (key == "scanline_orientation") {
      c.scanlineOrientation = LeadingInteger(v[0]);
    } else if (key == "lens_distortion_flag") {
      c.lensDistortion = IsOn(v);
    } else if (key == "post_correction_grids_enabled") {
      c.correctionGrids = IsOn(v);
    }
  }
  return cameras;
}

ImageStationProject ReadImageStationProject(const fs::path& path) {
  ImageStationProject p;
  bool opened = false;
  for (const std::string& line : ReadTextLines(path, &opened)) {
    std::string key;
    std::vector<std::string> v;
    if (!SplitKeyValues(line, key, v) || v.empty()) continue;
    const std::string value = LowerCopy(v[0]);
    if (key == "linear_units") {
      p.linearUnits = value;
      // An unknown unit is only recorded here; ReadImageStation turns it into an error that quotes
      // the text.
      p.linearAccepted = value == "meters" || value == "metres" || value == "meter";
    } else if (key == "angular_units") {
      p.angularUnits = value;
      p.angularAccepted = true;
      // The codes are those pg::AngleToRadians takes: 0 radians, 1 degrees, 2 grads. For an
      // unknown unit the code stays as it was and angularAccepted stops the read.
      if (value == "degrees") p.angleUnit = 1;
      else if (value == "radians") p.angleUnit = 0;
      else if (value == "grads" || value == "gons" || value == "gradians") p.angleUnit = 2;
      else p.angularAccepted = false;
    } else if (key == "curvature_flag") {
      p.curvature = value == "on";
    } else if (key == "atmospheric_flag") {
      p.atmospheric = value == "on";
    } else if (key == "earth_radius") {
      LeadingNumber(v[0], p.earthRadius);
    } else if (key == "average_elev_grnd") {
      // Only a whole number gives the elevation; "12m" leaves the earlier one.
      double elevation = 0;
      if (ParseWholeDouble(v[0], elevation)) {
        p.averageElevation = elevation;
        p.averageElevationGiven = true;
      }
    }
  }
  return p;
}

// Adds to points rather than replacing the map, so several files can be read one after the other;
// a point named again takes the place of the earlier one.
void ReadImageStationControlPoints(const fs::path& path,
                                   std::map<std::string, photoimport::DatasetGroundPoint>& points) {
  bool opened = false;
  bool inside = false;
  for (const std::string& line : ReadTextLines(path, &opened)) {
    const std::vector<std::string> tokens = SplitWhitespace(line);
    if (tokens.size() >= 2 && tokens[0] == "begin" && tokens[1] == "control_points") {
      inside = true;
      continue;
    }
    if (!tokens.empty() && tokens[0] == "end") {
      inside = false;
      continue;
    }
    photoimport::DatasetGroundPoint point;
    // Needs a name and three whole numbers; anything else in the block is passed over without a
    // message.
    if (!inside || tokens.size() < 4 || !ParseWholeDouble(tokens[1], point.x) ||
        !ParseWholeDouble(tokens[2], point.y) || !ParseWholeDouble(tokens[3], point.z)) {
      continue;
    }
    point.name = tokens[0];
    // Zero stands for "not given" and replaces the struct's default of 0.02, so that a later step
    // can tell a stated sigma from a missing one.
    point.sigmaXY = 0;
    point.sigmaZ = 0;
    for (std::size_t i = 4; i < tokens.size(); ++i) {
      const std::string option = LowerCopy(tokens[i]);
      double v = 0;
      if ((option.rfind("/sx=", 0) == 0 || option.rfind("/sy=", 0) == 0) &&
          ParseWholeDouble(option.substr(4), v)) {
        // There is one sigma for both plan axes, so the larger wins: /sx=0.03 /sy=0.05 gives 0.05,
        // and /sx alone counts for both.
        point.sigmaXY = std::max(point.sigmaXY, v);
      } else if (option.rfind("/sz=", 0) == 0 && ParseWholeDouble(option.substr(4), v)) {
        point.sigmaZ = v;
      } else if (option.rfind("/pt=", 0) == 0) {
        point.check = option.find("check") != std::string::npos;
      }
    }
    // The description may contain blanks and so be spread over several tokens; it is therefore
    // searched in the whole line, from "/desc=" onwards.
    const std::string lower = LowerCopy(line);
    const std::size_t desc = lower.size() > 5 ? lower.find("/desc=") : std::string::npos;
    point.densified = desc != std::string::npos && lower.find("densified", desc) != std::string::npos;
    // std::move by itself moves nothing, so the name is still intact when it serves as the key;
    // the contents go over in the assignment.
    points[point.name] = std::move(point);
  }
}

// Looks for a zone name and for the false easting that belongs to it, and accepts the zone only
// when both are in the file. *names is set only on a match.
std::int32_t EpsgFromCsf(const fs::path& folder, std::string* names) {
  std::ifstream in(folder / "csf" / "project.csf", std::ios::binary);
  if (!in) return 0;
  std::string data;
  char chunk[4096];
  // Reads at most 1 MiB. The last read may come up short and set the fail state, but gcount still
  // gives its bytes, and the next round then gets 0 and stops.
  while (data.size() < 1048576) {
    in.read(chunk, sizeof chunk);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    data.append(chunk, static_cast<std::size_t>(got));
  }
  std::vector<std::string> words;
  std::string word;
  // Takes the data as 16-bit characters, low byte first, at even offsets. A letter, digit or
  // underscore with a zero high byte extends the word and any other pair ends it.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto low = static_cast<unsigned char>(data[i]);
    const bool wordByte = (low >= '0' && low <= '9') || (low >= 'A' && low <= 'Z') ||
                          (low >= 'a' && low <= 'z') || low == '_';
    if (data[i + 1] == 0 && wordByte) {
      word += static_cast<char>(low);
    } else {
      if (word.size() > 3) words.push_back(word);
      word.clear();
    }
  }
  for (const std::string& w : words) {
    std::string upper = w;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The shortest match, such as "GK3_DHDN", has 8 characters; the size test comes first so that
    // upper[2] is there to read. Text after the match is allowed.
    if (upper.size() <= 7 || upper.rfind("GK", 0) != 0 || upper[2] < '2' || upper[2] > '5' ||
        upper.compare(3, 5, "_DHDN") != 0) {
      continue;
    }
    const int zone = upper[2] - '0';
    // The usual Gauss-Krueger false easting with the zone number in front: zone 3 gives 3500000.
    const double easting = zone * 1000000.0 + 500000.0;
    std::uint64_t bits;
    std::memcpy(&bits, &easting, 8);
    std::string pattern;
    // Builds the eight bytes of the double lowest first, whatever the byte order of the machine.
    // The pattern may hold zero bytes, which std::string::find handles because it goes by length.
    for (int i = 0; i < 8; ++i) pattern += static_cast<char>((bits >> (8 * i)) & 0xFF);
    if (data.find(pattern) != std::string::npos) {
      if (names) *names = w;
      // Zone 3 gives 31467.
      return 31464 + zone;
    }
  }
  return 0;
}

namespace {

// The step at the "end" of a photo's parameters; false with the message.
bool AddImageStationPhoto(Reader& r, const PhotoState& photo, std::string& message) {
  const auto camera = r.cameras.find(photo.camera);
  if (camera == r.cameras.end()) {
    message = "photo " + photo.name + ": camera '" + photo.camera + "' is not in the camera file";
    return false;
  }
  const ImageStationCamera& c = camera->second;
  if (!c.frame) return true;
  ++r.report.photos;
  if (photo.eo.size() < 6) {
    ++r.report.withoutOrientation;
    return true;
  }
  // A camera is checked and added with its first oriented photo, so unsupported settings of a
  // camera that no such photo uses do not stop the import.
  if (!r.cameraIndex.count(photo.camera)) {
    const std::string& name = photo.camera;
    if (c.lensDistortion || c.correctionGrids) {
      message = "camera " + name +
                ": lens distortion or correction grids are on - not read yet (no dataset to verify them)";
      return false;
    }
    if (c.scanlineOrientation != 4 && c.scanlineOrientation != 7) {
      message = "camera " + name + ": scanline_orientation " +
                std::to_string(c.scanlineOrientation) +
                " not known yet (4 and 7 are read; no dataset to verify the others)";
      return false;
    }
    // Written as !(x > 0) so that a NaN is refused as well; these values are divided by or used as
    // sizes below.
    if (!(c.focalMm > 0) || !(c.pixelUm > 0) || c.width <= 0 || c.height <= 0) {
      message = "camera " + name + ": focal length, pixel size or image size missing";
      return false;
    }
    pg::FrameCamera frame;
    frame.name = name;
    frame.widthPx = c.width;
    frame.heightPx = c.height;
    frame.pixelSizeMm = c.pixelUm / 1000;
    // With a pixel size of 10 um, or 0.01 mm, a focal length of 153.2 mm becomes 15320 pixels.
    frame.fxPx = frame.fyPx = c.focalMm / frame.pixelSizeMm;
    // Half a pixel leads from counting at pixel centres to the corner origin of the block. An
    // origin of 49.5 gives 50, the same as the fallback for a width of 100.
    const double u = c.originGiven ? c.originX + 0.5 : c.width / 2.0;
    const double v = c.originGiven ? c.originY + 0.5 : c.height / 2.0;
    const bool turned = c.scanlineOrientation == 7;
    // Orientation 7 means an image turned by 180 degrees, so the principal point is mirrored in
    // both axes: width 100 and u 40.5 give 59.5. The rotation below and the signs in
    // ReadImageStation belong to the same turn and must change with it.
    frame.cxPx = turned ? c.width - u : u;
    frame.cyPx = turned ? c.height - v : v;
    // The index is taken before the push_back, so it is the position the new camera gets.
    r.cameraIndex[name] = static_cast<int>(r.block.cameras.size());
    r.cameraTurned[name] = turned;
    r.block.cameras.push_back(std::move(frame));
  }
  const bool turned = r.cameraTurned[photo.camera];
  const std::string fileName = FileNameOf(photo.imagePath);
  pg::BlockImage image;
  // This label also names the image in the measures of the ground points, so the two must stay the
  // same text.
  image.label = fileName.empty() ? photo.name : Utf8OfPath(fs::path(fileName).stem());
  fs::path file;
  // The folder chosen in the request comes before the path recorded in the project, which may date
  // from another machine.
  if (!r.request.imagesFolder.empty() && !fileName.empty() &&
      IsPlainFile(r.request.imagesFolder / fileName)) {
    file = r.request.imagesFolder / fileName;
  } else if (!photo.imagePath.empty() && IsPlainFile(fs::path(photo.imagePath))) {
    file = fs::path(photo.imagePath);
  } else {
    ++r.report.imagesMissing;
    // A photo without its image file stays in the block, disabled, so its orientation and
    // measurements are kept; the path shows where the file was expected.
    image.enabled = false;
    file = r.request.imagesFolder.empty() ? fs::path(photo.imagePath)
                                          : r.request.imagesFolder / fileName;
  }
  image.sourcePath = Utf8OfPath(file);
  image.camera = r.cameraIndex[photo.camera];
  image.pose.center = {photo.eo[0], photo.eo[1], photo.eo[2]};
  const int unit = r.project.angleUnit;
  image.pose.rotation = pg::RotationFromAngles(pg::AngleToRadians(photo.eo[3], unit),
                                               pg::AngleToRadians(photo.eo[4], unit),
                                               pg::AngleToRadians(photo.eo[5], unit), 0);
  if (turned) {
    // Multiplied on the right, the half turn acts on the image's own axes and leaves the
    // projection centre alone.
    image.pose.rotation = pg::Mat3::Multiply(image.pose.rotation, pg::RotationZ(M_PI));
    ++r.report.turned180;
  }
  // If a photo name occurs twice, measurements go to the later image.
  r.photoIndex[photo.name] = static_cast<int>(r.block.images.size());
  r.block.images.push_back(std::move(image));
  return true;
}

}  // namespace

std::optional<pg::PhotoBlock> ReadImageStation(const ImageStationRequest& request,
                                               ImageStationReport* reportOut,
                                               std::string* error) {
  // Only these two files are required here; no such check is made for project, control and triang.
  for (const char* name : {"photo", "camera"}) {
    if (!IsPlainFile(request.folder / name)) {
      SetError(error, std::string("the ImageStation file '") + name + "' is not in " +
                          Utf8OfPath(request.folder));
      return std::nullopt;
    }
  }
  const ImageStationProject project = ReadImageStationProject(request.folder / "project");
  if (!project.linearAccepted) {
    SetError(error, "linear units '" + project.linearUnits + "': only meters are read");
    return std::nullopt;
  }
  if (!project.angularAccepted) {
    SetError(error, "angular units '" + project.angularUnits +
                        "' not known (degrees, radians, grads)");
    return std::nullopt;
  }
  const std::map<std::string, ImageStationCamera> cameras =
      ReadImageStationCameras(request.folder / "camera");
  ImageStationReport report;
  pg::PhotoBlock block;
  block.sourceFormat = "imagestation";
  block.sourcePath = Utf8OfPath(request.folder);
  Reader reader{request, project, cameras, block, report, {}, {}, {}};

  enum class State { None, Parameters, Measurements } state = State::None;
  PhotoState photo;
  // Kept by photo name because a measurement block may stand before the parameters of its photo,
  // when there is no image index yet.
  std::map<std::string, std::vector<Measurement>> measurements;
  std::vector<Measurement>* selected = nullptr;
  bool opened = false;
  for (const std::string& line : ReadTextLines(request.folder / "photo", &opened)) {
    const std::vector<std::string> tokens = SplitWhitespace(line);
    if (tokens.size() >= 3 && tokens[0] == "begin" &&
        (tokens[1] == "photo_parameters" || tokens[1] == "photo_measurements")) {
      photo = PhotoState{tokens[2], {}, {}, {}};
      if (tokens[1] == "photo_parameters") {
        state = State::Parameters;
      } else {
        // Points into the map, whose elements stay in place when other photos are added. It is
        // read only in the Measurements state, which is entered right after it is set.
        selected = &measurements[tokens[2]];
        state = State::Measurements;
      }
      continue;
    }
    if (!tokens.empty() && tokens[0] == "end") {
      std::string message;
      // A photo enters the block only here, at its "end"; a parameter block cut short by the end
      // of the file or by another "begin" is dropped.
      if (state == State::Parameters && !AddImageStationPhoto(reader, photo, message)) {
        SetError(error, message);
        return std::nullopt;
      }
      state = State::None;
      continue;
    }
    if (state == State::Measurements) {
      Measurement m;
      if (tokens.size() >= 3 && ParseWholeDouble(tokens[1], m.x) && ParseWholeDouble(tokens[2], m.y)) {
        m.point = tokens[0];
        selected->push_back(std::move(m));
      }
      continue;
    }
    std::string key;
    std::vector<std::string> v;
    if (state != State::Parameters || !SplitKeyValues(line, key, v)) continue;
    if (key == "camera_name" && !v.empty()) {
      photo.camera = v[0];
    } else if (key == "image_id") {
      photo.imagePath = ValueAfterColon(line);
    } else if (key == "eo_parameters" && v.size() >= 6) {
      // All six values or none: one that does not convert empties the vector, and the photo then
      // counts as without orientation.
      photo.eo.assign(6, 0);
      for (int i = 0; i < 6; ++i) {
        if (!ParseWholeDouble(v[i], photo.eo[i])) {
          photo.eo.clear();
          break;
        }
      }
    } else if (key == "camera_orientation" && !v.empty() && v[0] != "1") {
      SetError(error, "photo " + photo.name + ": camera_orientation " + v[0] +
                          " not known yet (1 is read; no dataset to verify the others)");
      return std::nullopt;
    }
  }
  if (block.images.empty()) {
    SetError(error, report.photos == 0
                        ? "no frame photo in the photo file"
                        : "no photo of the photo file has an adjusted orientation (EO_parameters)");
    return std::nullopt;
  }

  std::map<std::string, photoimport::DatasetGroundPoint> control;
  // The order matters: a point in control_trig/control.txt replaces the one of the same name from
  // control.
  for (const fs::path& file : {request.folder / "control",
                               request.folder / "control_trig" / "control.txt"}) {
    if (IsPlainFile(file)) ReadImageStationControlPoints(file, control);
  }
  std::map<std::string, pg::Vec3> triang;
  for (const std::string& line : ReadTextLines(request.folder / "triang", &opened)) {
    const std::vector<std::string> t = SplitWhitespace(line);
    pg::Vec3 p;
    // Expects "POINT:", the name and three coordinates; the positions serve the tie points and, if
    // needed, the mean ground height below.
    if (t.size() >= 5 && t[0] == "POINT:" && ParseWholeDouble(t[2], p.x) && ParseWholeDouble(t[3], p.y) &&
        ParseWholeDouble(t[4], p.z)) {
      triang[t[1]] = p;
    }
  }

  std::map<std::string, std::size_t> controlIndex, tieIndex;
  for (const auto& [photoName, list] : measurements) {
    const auto image = reader.photoIndex.find(photoName);
    // Photos that were left out have no image, so their measurements are dropped.
    if (image == reader.photoIndex.end()) continue;
    const pg::BlockImage& blockImage = block.images[image->second];
    const pg::FrameCamera& camera = block.cameras[blockImage.camera];
    const bool turned = reader.cameraTurned[camera.name];
    const double s = camera.pixelSizeMm;
    for (const Measurement& m : list) {
      // Divides millimetres by the pixel size and flips y, as rows count downwards. With 0.01 mm
      // pixels and a principal point of (50, 40), the measurement (0.1, 0.2) becomes (60, 20), or
      // (40, 60) when turned.
      const pg::Vec2 pixel = turned ? pg::Vec2{camera.cxPx - m.x / s, camera.cyPx + m.y / s}
                                    : pg::Vec2{camera.cxPx + m.x / s, camera.cyPx - m.y / s};
      const pg::TieObservation observation{image->second, pixel};
      // A name found in the control files makes the point a control point, even if triang lists it
      // too.
      if (const auto gcp = control.find(m.point); gcp != control.end()) {
        // The size before the push_back is the index of a new point; for a known name emplace
        // changes nothing and returns the first entry.
        auto [entry, isNew] = controlIndex.emplace(m.point, block.controlPoints.size());
        if (isNew) {
          pg::TiePoint point;
          point.position = {gcp->second.x, gcp->second.y, gcp->second.z};
          point.triangulated = true;
          block.controlPoints.push_back(std::move(point));
        }
        block.controlPoints[entry->second].observations.push_back(observation);
        gcp->second.measures.push_back({blockImage.label, pixel.x, pixel.y});
      } else {
        auto [entry, isNew] = tieIndex.emplace(m.point, block.tiePoints.size());
        if (isNew) {
          pg::TiePoint point;
          // Only points listed in triang get a position and the flag here; the others carry just
          // their observations.
          if (const auto known = triang.find(m.point); known != triang.end()) {
            point.position = known->second;
            point.triangulated = true;
          }
          block.tiePoints.push_back(std::move(point));
        }
        block.tiePoints[entry->second].observations.push_back(observation);
        ++report.observations;
      }
    }
  }
  // Comes after the loop, which looks points up in control and fills their measures. The map gives
  // name order, and points nobody measured are included.
  for (auto& [name, point] : control) report.groundPoints.push_back(std::move(point));

  std::string csfNames;
  report.epsg = EpsgFromCsf(request.folder, &csfNames);
  report.csfNames = csfNames;
  if (report.epsg > 0) block.epsg = report.epsg;

  if (project.curvature || project.atmospheric) {
    pg::MetricFrame frame;
    frame.active = true;
    for (const pg::BlockImage& image : block.images) {
      frame.e0 += image.pose.center.x;
      frame.n0 += image.pose.center.y;
    }
    // Puts the origin at the mean of the projection centres. The division is defined because an
    // empty image list has already returned.
    frame.e0 /= static_cast<double>(block.images.size());
    frame.n0 /= static_cast<double>(block.images.size());
    // The factor of the drop d*d/(2R) at distance d: with a radius of 6378000 it is about 0.078 m
    // at 1000 m. A radius of zero or less gives 0 instead of a division by it.
    frame.curvature =
        project.curvature && project.earthRadius > 0 ? 1 / (2 * project.earthRadius) : 0;
    frame.refraction = project.atmospheric;
    if (project.averageElevationGiven) {
      frame.groundZ = project.averageElevation;
    } else if (!triang.empty()) {
      std::vector<double> heights;
      for (const auto& [name, p] : triang) heights.push_back(p.z);
      // Takes the median, which a few stray points hardly move. For an even count it is the upper
      // middle one: 10, 20, 30, 40 gives 30.
      std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
      frame.groundZ = heights[heights.size() / 2];
    }
    block.SetMetricFrame(frame);
    block.adjustedWithRefraction = project.atmospheric;
  }
  report.earthCurvature = project.curvature;
  report.refraction = project.atmospheric;
  report.earthRadius = project.earthRadius;
  // Handed over only on success, so the caller's report stays untouched after any error.
  if (reportOut) *reportOut = std::move(report);
  return block;
}

bool ProbeImageStationPhotoFile(const fs::path& path, std::vector<std::string>* imageNames) {
  if (!IsPlainFile(path.parent_path() / "camera")) return false;
  bool opened = false;
  const std::vector<std::string> lines = ReadTextLines(path, &opened);
  bool first = true;
  std::map<std::string, ImageStationCamera> cameras;
  std::string camera, image;
  for (const std::string& line : lines) {
    const std::vector<std::string> tokens = SplitWhitespace(line);
    if (tokens.empty()) continue;
    // The first line that is not blank decides. Without imageNames the answer is given right there
    // and the camera file is not parsed.
    if (first) {
      if (tokens.size() < 2 || tokens[0] != "begin" ||
          (tokens[1] != "photo_measurements" && tokens[1] != "photo_parameters")) {
        return false;
      }
      if (!imageNames) return true;
      cameras = ReadImageStationCameras(path.parent_path() / "camera");
      first = false;
    }
    const std::string head = LowerCopy(tokens[0]);
    if (head == "begin") {
      camera.clear();
      image.clear();
    } else if (head == "camera_name:" && tokens.size() >= 2) {
      camera = tokens[1];
    } else if (head == "image_id:") {
      image = FileNameOf(ValueAfterColon(line));
    } else if (head == "end" && tokens.size() >= 2 && tokens[1] == "photo_parameters") {
      // Decided at the end of the block because camera_name and image_id may come in either order.
      // Names are appended, with no look at the orientation, so photos ReadImageStation would
      // leave out can be listed.
      const auto c = cameras.find(camera);
      if (!image.empty() && c != cameras.end() && c->second.frame) imageNames->push_back(image);
    }
  }
  // Still true when there was no line with text, so an empty file is not recognised.
  return !first;
}

}  // namespace lumetra::importers
