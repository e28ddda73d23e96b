/*
 * Turns an OPALS orientation table, and optionally its per-image observation files, into a photo
 * block. The header is checked first, since the column positions and angle unit found there decide
 * how the later rows are read. A usable row then adds one image and, when its interior orientation
 * is new, one camera, whose size comes from the first of its image files that can be measured.
 * Observations come last because they refer to images by their index in the block. Unusable rows
 * and missing image files are merely counted, while contradictory image sizes and non-zero
 * distortion end the import with an error.
 */
#include "pg/import/opals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <system_error>
#include <tuple>

#include "pg/import/reader_common.h"
#include "pg/import/table_fields.h"
#include "pg/camera_file.h"
#include "pg/orientation_table_spec.h"
#include "pg/rotation.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

namespace {

// Index of the first column named so from the eighth column on, or -1.
int ExtraColumn(const OpalsHeader& header, const char* name) {
  // Indices 1 and 2 hold the x0 and y0 of the projection centre, so a search from the start would
  // return those instead of the principal point.
  for (std::size_t i = 7; i < header.names.size(); ++i)
    if (header.names[i] == name) return static_cast<int>(i);
  return -1;
}

// A principal point or measurement of OPALS image coordinates in block pixels.
pg::Vec2 ToBlockPixels(double x, double y) { return {x + 0.5, 0.5 - y}; }

}  // namespace

// The comparison is case-sensitive, which suits the lower-case units that ParseOpalsHeader stores.
// For an unknown unit kind keeps its old value.
bool OpalsAngleUnit(const std::string& unit, std::int32_t& kind) {
  if (unit.empty() || unit == "rad") kind = 0;
  else if (unit == "deg") kind = 1;
  else if (unit == "gon" || unit == "grad") kind = 2;
  else return false;
  return true;
}

std::optional<OpalsHeader> ParseOpalsHeader(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line[first] != '#') return std::nullopt;
  std::string text = line;
  // With the hash sign blanked, "#label" and "# label" both split with the label as token 0, so
  // the fixed columns keep their places.
  text[first] = ' ';
  OpalsHeader header;
  for (const std::string& token : SplitWhitespace(text)) {
    const std::string lower = LowerCopy(token);
    const std::size_t open = lower.find('[');
    if (open == std::string::npos) {
      header.names.push_back(lower);
      header.units.emplace_back();
    } else {
      // For "omega[deg]" open is 5 and close is 9, so the unit is the 3 characters from index 6.
      // Without a closing bracket the unit runs to the end of the token, so "kappa[deg" also gives
      // "deg".
      const std::size_t close = lower.find(']', open);
      header.names.push_back(lower.substr(0, open));
      header.units.push_back(lower.substr(open + 1, close == std::string::npos
                                                        ? std::string::npos
                                                        : close - open - 1));
    }
  }
  static const char* kColumns[] = {"x0", "y0", "z0", "omega", "phi", "kappa"};
  // Guards the indexing below. The name of column 0 is free; the six after it must match in this
  // order.
  if (header.names.size() < 7) return std::nullopt;
  for (int i = 0; i < 6; ++i)
    if (header.names[i + 1] != kColumns[i]) return std::nullopt;
  return header;
}

bool ProbeOpalsHeader(const std::string& line, bool* hasInteriorOrientation) {
  const std::optional<OpalsHeader> header = ParseOpalsHeader(line);
  if (!header) return false;
  // The pointer may be null when just the validity matters. An invalid header has already
  // returned, leaving the flag untouched.
  if (hasInteriorOrientation) {
    *hasInteriorOrientation = ExtraColumn(*header, "c") >= 0 && ExtraColumn(*header, "x0") >= 0 &&
                              ExtraColumn(*header, "y0") >= 0;
  }
  return true;
}

std::optional<pg::PhotoBlock> ReadOpalsOrientation(const OpalsRequest& request,
                                                   OpalsReport* reportOut, std::string* error) {
  bool opened = false;
  const std::vector<std::string> lines = ReadTextLines(request.orientationFile, &opened);
  if (!opened) {
    SetError(error, "orientation file not readable");
    return std::nullopt;
  }
  // Blank lines before the header are passed over; at then marks the header, and the rows start at
  // at + 1.
  std::size_t at = 0;
  while (at < lines.size() && lines[at].find_first_not_of(" \t\r") == std::string::npos) ++at;
  const std::optional<OpalsHeader> header =
      at < lines.size() ? ParseOpalsHeader(lines[at]) : std::nullopt;
  if (!header) {
    SetError(error, "not an OPALS orientation file: the first line must be the header (#label X0 Y0 Z0 omega phi kappa ...)");
    return std::nullopt;
  }
  std::int32_t unit = 0;
  // Index 4 is omega, 5 phi and 6 kappa. The units are compared as text, so "gon" beside "grad" is
  // refused although both map to 2.
  if (!OpalsAngleUnit(header->units[4], unit) || header->units[5] != header->units[4] ||
      header->units[6] != header->units[4]) {
    SetError(error, "angle unit [" + header->units[4] +
                        "] not known or not the same for the three angles (deg, rad, gon)");
    return std::nullopt;
  }
  const int cColumn = ExtraColumn(*header, "c");
  const int xColumn = ExtraColumn(*header, "x0");
  const int yColumn = ExtraColumn(*header, "y0");
  if (cColumn < 0 || xColumn < 0 || yColumn < 0) {
    SetError(error, "the orientation file has no interior orientation (c, x0, y0 columns): use the adjustment output that carries them");
    return std::nullopt;
  }
  const int distortion[4] = {ExtraColumn(*header, "a3"), ExtraColumn(*header, "a4"),
                             ExtraColumn(*header, "a5"), ExtraColumn(*header, "a6")};
  // One more than the highest column index in use, so a row with this many tokens can be indexed
  // without further checks. Absent distortion columns are -1 and do not raise it; with a3 at index
  // 10 a row needs 11 tokens.
  const std::size_t needed = static_cast<std::size_t>(
      1 + std::max({6, cColumn, xColumn, yColumn, distortion[0], distortion[1], distortion[2],
                    distortion[3]}));

  OpalsReport report;
  pg::PhotoBlock block;
  block.sourceFormat = "opals";
  block.sourcePath = Utf8OfPath(request.orientationFile);
  // Maps an interior orientation to its index in block.cameras. The values are compared exactly,
  // so the smallest difference in c, x0 or y0 makes another camera.
  std::map<std::tuple<double, double, double>, int> cameras;
  for (std::size_t li = at + 1; li < lines.size(); ++li) {
    const std::vector<std::string> tokens = SplitWhitespace(lines[li]);
    if (tokens.empty() || tokens[0][0] == '#') continue;
    double v[6], c = 0, x0 = 0, y0 = 0;
    bool usable = tokens.size() >= needed;
    // The length test comes first and stops the parsing of short rows, which keeps the token
    // accesses here and below in range.
    for (int i = 0; usable && i < 6; ++i) usable = ParseWholeDouble(tokens[i + 1], v[i]);
    usable = usable && ParseWholeDouble(tokens[cColumn], c) && ParseWholeDouble(tokens[xColumn], x0) &&
             ParseWholeDouble(tokens[yColumn], y0) && c > 0;
    const std::string& label = tokens[0];
    // A non-zero term ends the whole import, because dropping it would give wrong image geometry
    // without notice. Rows already found unusable are not tested, and d + 3 gives the column name,
    // so d = 0 reports a3.
    for (int d = 0; usable && d < 4; ++d) {
      if (distortion[d] < 0) continue;
      double a = 0;
      usable = ParseWholeDouble(tokens[distortion[d]], a);
      if (usable && a != 0) {
        SetError(error, "image " + label + ": lens distortion a" + std::to_string(d + 3) +
                            " is not zero - the OPALS distortion model is not converted yet (no dataset to validate it)");
        return std::nullopt;
      }
    }
    // A label that would lead out of the images folder is no usable row.
    if (!usable || !StaysInsideFolder(label)) {
      ++report.skipped;
      continue;
    }
    fs::path file = request.imagesFolder / fs::path(label);
    std::error_code ec;
    // A label without an extension takes the first existing file in the order listed, so a .jpg
    // wins over a .tif of the same name. When none exists, file keeps the bare name and the image
    // counts as missing below.
    if (!fs::path(label).has_extension()) {
      for (const char* extension : {".jpg", ".tif", ".tiff", ".jpeg", ".png"}) {
        const fs::path candidate = request.imagesFolder / fs::path(label + extension);
        if (fs::exists(candidate, ec)) {
          file = candidate;
          break;
        }
      }
    }
    // The size before the push is the index the new camera will get. For a known key emplace
    // changes nothing and returns the stored index.
    auto [it, added] = cameras.emplace(std::make_tuple(c, x0, y0), static_cast<int>(block.cameras.size()));
    if (added) {
      pg::FrameCamera camera;
      camera.name = "opals_" + std::to_string(block.cameras.size() + 1);
      camera.fxPx = camera.fyPx = c;
      const pg::Vec2 pp = ToBlockPixels(x0, y0);
      camera.cxPx = pp.x;
      camera.cyPx = pp.y;
      block.cameras.push_back(std::move(camera));
    }
    // Taken after the push_back above, which may move the cameras and would leave an earlier
    // reference dangling.
    pg::FrameCamera& camera = block.cameras[it->second];
    pg::BlockImage image;
    std::int32_t width = 0, height = 0;
    // An image that is absent or cannot be measured stays in the block, switched off, and says
    // nothing about the camera size. The first measured image sets the size and later ones must
    // agree with it.
    if (!fs::exists(file, ec) || !ProbeImageSize(file, width, height)) {
      ++report.imagesMissing;
      image.enabled = false;
    } else if (camera.widthPx <= 0 && camera.heightPx <= 0) {
      camera.widthPx = width;
      camera.heightPx = height;
    } else if (camera.widthPx != width || camera.heightPx != height) {
      SetError(error, "image " + label + " is " + std::to_string(width) + "x" +
                          std::to_string(height) + ", the other images of its camera " +
                          std::to_string(camera.widthPx) + "x" + std::to_string(camera.heightPx));
      return std::nullopt;
    }
    image.label = Utf8OfPath(fs::path(label).stem());
    image.sourcePath = Utf8OfPath(file);
    image.camera = it->second;
    image.pose.center = {v[0], v[1], v[2]};
    image.pose.rotation =
        pg::RotationFromAngles(pg::AngleToRadians(v[3], unit), pg::AngleToRadians(v[4], unit),
                               pg::AngleToRadians(v[5], unit), 0);
    block.images.push_back(std::move(image));
    ++report.rows;
  }
  if (block.images.empty()) {
    SetError(error, "no orientation rows recognised");
    return std::nullopt;
  }
  // A single camera without any measured image fails the import, even when the other cameras have
  // their sizes.
  for (const pg::FrameCamera& camera : block.cameras) {
    if (camera.widthPx <= 0 || camera.heightPx <= 0) {
      SetError(error, "the size of the images is unknown: no image of the file was found in the images folder");
      return std::nullopt;
    }
  }
  if (!request.observationsFolder.empty()) {
    // Declared outside the image loop, so the same id in two observation files leads to one tie
    // point seen from both images.
    std::map<long long, std::size_t> points;
    for (std::size_t i = 0; i < block.images.size(); ++i) {
      const std::vector<std::string> obs = ReadTextLines(
          request.observationsFolder / fs::path(block.images[i].label + "_obs.txt"), &opened);
      if (!opened) continue;
      ++report.obsFiles;
      for (const std::string& line : obs) {
        const std::vector<std::string> tokens = SplitWhitespace(line);
        double id = 0, x = 0, y = 0;
        // The negated comparison also rejects NaN. The limit lies just below the largest long
        // long, about 9.22e18, beyond which the cast below would be undefined.
        if (tokens.size() < 3 || !ParseWholeDouble(tokens[0], id) || !ParseWholeDouble(tokens[1], x) ||
            !ParseWholeDouble(tokens[2], y) || !(std::fabs(id) < 9.2e18)) {
          continue;
        }
        // Ids are cut to whole numbers, so 12.7 and 12 name the same point. As with the cameras,
        // the size before the insertion serves as the index of a new point.
        const auto [entry, isNew] =
            points.emplace(static_cast<long long>(std::trunc(id)), block.tiePoints.size());
        if (isNew) block.tiePoints.emplace_back();
        block.tiePoints[entry->second].observations.push_back(
            {static_cast<int>(i), ToBlockPixels(x, y)});
        ++report.observations;
      }
    }
  }
  if (reportOut) *reportOut = report;
  return block;
}

}  // namespace lumetra::importers
