/*
 * Turns the text lists of a run into ground points with image measurements and into GNSS positions
 * stored on the images. Both readers load the whole file, cut its lines into fields, convert the
 * numeric ones and find images through a table of lowercased names. A line of the wrong shape is
 * passed over, while a sigma that is not positive ends the read with an error. The points come
 * before their measurements, because a measurement is attached through the name of a point already
 * read. ReadGnssFile writes to the images line by line, so an error leaves the lines before it
 * applied.
 */
#include "tools/trianor/control_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "base/read_file.h"

#include "pg/geoid.h"
#include "tools/trianor/geodesy.h"
#include "base/text.h"

namespace lumetra::at {

std::optional<std::string> ReadRunTextFile(const std::filesystem::path& path) {
  constexpr std::uint64_t kLargestList = 256ull << 20;
  base::Result<std::string> text = base::ReadFile(path, kLargestList);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line) {
    // A run of separators counts as one, so an empty column vanishes and the later ones move left:
    // "P1,,20" gives two fields. Carriage return is a separator too, which keeps Windows line ends
    // out of the last field.
    const bool blank = c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r' || c == '\n' ||
                       c == '\v' || c == '\f';
    if (blank) {
      if (!field.empty()) fields.push_back(std::move(field));
      // A moved-from string has no guaranteed content; clearing it makes the next field start
      // empty.
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  if (!field.empty()) fields.push_back(std::move(field));
  return fields;
}

bool CompleteNumber(const std::string& field, double& value) {
  if (field.empty()) return false;
  char* end = nullptr;
  // strtod also takes "nan" and "inf", so callers that need a finite value test for it themselves.
  // `value` is written only on success.
  const double v = std::strtod(field.c_str(), &end);
  if (end == field.c_str() || *end != '\0') return false;
  value = v;
  return true;
}

std::unordered_map<std::string, int> BuildImageTable(const std::vector<AtImage>& images) {
  std::unordered_map<std::string, int> table;
  for (size_t i = 0; i < images.size(); ++i) {
    // An image IMG_0001 with raster /data/IMG_0001.JPG gets two keys, "img_0001" and
    // "img_0001.jpg". Lookups must lowercase their text the same way.
    table[base::AsciiLower(images[i].name)] = static_cast<int>(i);
    const std::string file = std::filesystem::path(images[i].rasterPath).filename().string();
    if (!file.empty()) table[base::AsciiLower(file)] = static_cast<int>(i);
  }
  return table;
}

void GeoidTally::Add(double n) {
  // The first value sets both ends; otherwise the initial 0 would stay as the minimum of a set of
  // positive undulations.
  minimum = count ? std::min(minimum, n) : n;
  maximum = count ? std::max(maximum, n) : n;
  ++count;
}

std::string GeoidTally::Note(const char* format) const {
  char text[256];
  // snprintf cuts a note longer than 255 characters instead of writing past the buffer.
  std::snprintf(text, sizeof text, format, minimum, maximum, count);
  return text;
}

namespace {

// SplitFields yields no empty field, so the first character exists. Blanks before the "#" are
// already gone.
bool IsComment(const std::vector<std::string>& fields) { return !fields.empty() && fields[0][0] == '#'; }

}  // namespace

bool ReadGroundPoints(const std::filesystem::path& pointsFile, const std::filesystem::path& measuresFile,
                      const std::vector<AtImage>& images, std::vector<GroundPoint>& points,
                      std::string* error) {
  points.clear();
  const std::optional<std::string> pointsText = ReadRunTextFile(pointsFile);
  if (!pointsText) {
    if (error) *error = "ground points file not readable: " + pointsFile.string();
    return false;
  }
  std::istringstream in(*pointsText);
  std::unordered_map<std::string, int> byName;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = SplitFields(line);
    if (f.size() < 4 || IsComment(f)) continue;
    double numbers[6];
    // Counts the unbroken run of numbers after the name, six at most. "P2 10 20 check" stops at 2
    // and is skipped; "P3 10 20 30 0.5 check" stops at 4, which is enough for the position but not
    // for the sigmas.
    size_t count = 0;
    while (count < 6 && 1 + count < f.size() && CompleteNumber(f[1 + count], numbers[count])) ++count;
    if (count < 3) continue;
    // The role is whatever stands last. On a line without one this is a number, which matches no
    // role and leaves an ordinary control point.
    const std::string role = base::AsciiLower(f.back());
    // Tested before the values, so a point switched off may hold unusable numbers. Its
    // measurements then find no name and are dropped.
    if (role == "off") continue;
    GroundPoint g;
    g.name = f[0];
    g.surveyed = {numbers[0], numbers[1], numbers[2]};
    // "nan" and "inf" read as numbers, but no survey gives them: the point
    // would carry them through the transform into the adjustment.
    if (!std::isfinite(numbers[0]) || !std::isfinite(numbers[1]) || !std::isfinite(numbers[2])) {
      if (error)
        *error = "ground point " + g.name + ": its coordinates must be finite (" + f[1] + " " + f[2] + " " + f[3] + ")";
      return false;
    }
    if (count == 6) {
      g.sigma = {numbers[3], numbers[4], numbers[5]};
      // A sigma of zero would give the point an infinite weight.
      if (!(g.sigma[0] > 0) || !(g.sigma[1] > 0) || !(g.sigma[2] > 0)) {
        if (error) *error = "ground point " + g.name + ": its sigmas must be positive (" + f[4] + " " + f[5] + " " + f[6] + ")";
        return false;
      }
    }
    g.isCheck = role == "check" || role == "cp";
    // Of two points with the same name both stay in the list, but the name now leads to the later
    // one, which gets the measurements.
    byName[g.name] = static_cast<int>(points.size());
    points.push_back(std::move(g));
  }
  const auto table = BuildImageTable(images);
  const std::optional<std::string> measuresText = ReadRunTextFile(measuresFile);
  if (!measuresText) {
    if (error) *error = "image measurements file not readable: " + measuresFile.string();
    return false;
  }
  std::istringstream measures(*measuresText);
  while (std::getline(measures, line)) {
    const std::vector<std::string> f = SplitFields(line);
    if (f.size() < 4 || IsComment(f)) continue;
    const auto point = byName.find(f[0]);
    // Point names must match in case; image names need not.
    const auto image = table.find(base::AsciiLower(f[1]));
    double x = 0, y = 0;
    if (point == byName.end() || image == table.end() || !CompleteNumber(f[2], x) || !CompleteNumber(f[3], y) ||
        !std::isfinite(x) || !std::isfinite(y))
      continue;
    points[point->second].measurements.push_back({image->second, -1, x, y});
  }
  return true;
}

bool ReadGnssFile(const AtOptions& options, std::vector<AtImage>& images, std::vector<std::string>& notes,
                  std::string* error) {
  if (options.gnssFile.empty()) return true;
  std::string crsError;
  // Opened before the file is read, so an unusable system is reported first.
  const auto crs = OpenCrs(options.gnssCrs, &crsError);
  if (!crs) {
    if (error) *error = "GNSS file: " + crsError;
    return false;
  }
  const std::optional<std::string> gnssText = ReadRunTextFile(options.gnssFile);
  if (!gnssText) {
    if (error) *error = "GNSS file not readable: " + options.gnssFile.string();
    return false;
  }
  std::istringstream in(*gnssText);
  const auto table = BuildImageTable(images);
  // The name and three coordinates make 4 columns, three angles make 7, and three sigmas more make
  // 7 or 10.
  const size_t needed = options.gnssOpk ? 7 : 4;
  const size_t withSigmas = options.gnssOpk ? 10 : 7;
  int notRead = 0, noImage = 0;
  GeoidTally geoid;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> f = SplitFields(line);
    if (f.empty() || IsComment(f)) continue;
    if (f.size() < needed) {
      ++notRead;
      continue;
    }
    // v[k] holds field k, so v[0] stays unused and the position is v[1] to v[3].
    double v[11] = {};
    // Columns beyond withSigmas are not looked at: a remark after the sigmas does no harm, but one
    // in place of the first sigma makes the line unread.
    bool numeric = true;
    // "nan" and "inf" are no position, attitude or sigma: such a line is not read.
    for (size_t k = 1; k < std::min(f.size(), withSigmas); ++k)
      numeric &= CompleteNumber(f[k], v[k]) && std::isfinite(v[k]);
    if (!numeric) {
      ++notRead;
      continue;
    }
    const auto image = table.find(base::AsciiLower(f[0]));
    if (image == table.end()) {
      ++noImage;
      continue;
    }
    double latitude = v[1], longitude = v[2];
    double height = v[3];
    // Only the latitude and longitude are taken from the conversion; the height stays as the file
    // gives it.
    if (!crs->geographic) {
      const auto g = crs->ToWgs84(v[1], v[2], v[3]);
      if (!g) {
        ++notRead;
        continue;
      }
      latitude = (*g)[0];
      longitude = (*g)[1];
    }
    if (options.gnssEllipsoidal) {
      std::string reason;
      // Height above the sea is the ellipsoidal height less the undulation: 200 m with 47.5 m
      // gives 152.5 m. A position without an undulation stops the read, so the block never mixes
      // two height references.
      const auto n = pg::GeoidUndulationAt(latitude, longitude, &reason);
      if (!n) {
        if (error) *error = "GNSS file, ellipsoidal heights: " + reason;
        return false;
      }
      height -= *n;
      geoid.Add(*n);
    }
    // A second line for the same image overwrites the first.
    AtImage& target = images[image->second];
    target.hasGnss = true;
    target.gnssRaw = {latitude, longitude, height};
    const size_t sigmaAt = options.gnssOpk ? 7 : 4;
    // An incomplete set of sigmas is ignored, and the line falls back on those of the options.
    if (f.size() >= withSigmas) {
      target.gnssSigma = {v[sigmaAt], v[sigmaAt + 1], v[sigmaAt + 2]};
      if (!(target.gnssSigma[0] > 0) || !(target.gnssSigma[1] > 0) || !(target.gnssSigma[2] > 0)) {
        if (error) *error = "GNSS file: the sigmas of image " + f[0] + " must be positive";
        return false;
      }
      target.gnssClass = 4;
    } else {
      target.gnssSigma = options.gnssSigma;
      target.gnssClass = 0;
    }
    if (options.gnssOpk) {
      target.hasAttitude = true;
      target.attitudeDeg = {v[4], v[5], v[6]};
      // The angles stay in degrees but their sigmas are stored in radians. They come from the
      // options even when the line has sigmas, which belong to the position.
      for (int k = 0; k < 3; ++k) target.attitudeSigma[k] = options.imuSigmaDeg[k] * kDegToRad;
    }
  }
  if (notRead) notes.push_back(std::to_string(notRead) + " lines of the GNSS file not read");
  if (noImage) notes.push_back(std::to_string(noImage) + " lines of the GNSS file name no image of the folder");
  if (geoid.count)
    notes.push_back(geoid.Note(
        "GNSS heights on the ellipsoid brought above the sea with the EGM2008 geoid: %.2f to %.2f m on %d images"));
  return true;
}

}  // namespace lumetra::at
