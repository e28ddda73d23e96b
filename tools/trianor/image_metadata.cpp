/*
 * Picks out image files by extension and turns each path into one record of size, camera fields,
 * position and georeference. ReadAllMetadata spreads the paths over worker threads that call
 * ReadImageMetadata, which opens a dataset, passes its metadata strings through the small parsers
 * and closes it again. The parsers answer absent or non-finite text with an empty result, so a bad
 * field stays at its default and does not fail the record. A drone position replaces an EXIF one,
 * and a georeferenced centre is worked out when there is no EXIF position. GDAL's drivers must be
 * registered before the first read, since this code does not do it.
 */
#include "tools/trianor/image_metadata.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <gdal.h>
#include <ogr_spatialref.h>

#include "pg/gdal_quiet.h"
#include "base/parallel_for.h"

namespace lumetra::at {

namespace fs = std::filesystem;

std::string LowerExtension(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name == "." || name == "..") return {};
  const size_t dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".jpg" gives "", while "e.jpg.bak" gives
  // ".bak".
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot);
  // Folds ASCII letters by hand, so the result does not depend on the locale.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

namespace {

bool IsImageExtension(const std::string& ext) {
  return ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff" || ext == ".ecw";
}

// Strips blanks at both ends, not tabs or line breaks; null and all-blank text both give "".
std::string Trim(const char* raw) {
  if (!raw) return {};
  std::string s = raw;
  while (!s.empty() && s.back() == '\0') s.pop_back();
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// The decimal numbers of an EXIF value, with parentheses read as blanks.
std::vector<double> Numbers(const char* raw) {
  std::vector<double> out;
  if (!raw) return out;
  std::string s = raw;
  std::replace(s.begin(), s.end(), '(', ' ');
  std::replace(s.begin(), s.end(), ')', ' ');
  const char* p = s.c_str();
  // strtod skips leading blanks, so "(45) (30) (36)" yields 45, 30, 36. The first thing that is
  // not a finite number ends the list, and the values before it are kept.
  while (true) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // "nan" and "inf" (a rational over zero) are no value either.
    if (end == p || !std::isfinite(v)) break;
    out.push_back(v);
    p = end;
  }
  return out;
}

// Degrees, minutes and seconds to signed decimal degrees: 45, 30, 36 with "S" gives -(45 + 0.5 +
// 0.01) = -45.51. Missing minutes or seconds count as zero, and a missing reference leaves the
// sign as it is.
std::optional<double> Angle(const char* value, const char* ref) {
  const std::vector<double> n = Numbers(value);
  if (n.empty()) return std::nullopt;
  double deg = n[0];
  if (n.size() > 1) deg += n[1] / 60;
  if (n.size() > 2) deg += n[2] / 3600;
  const std::string r = Trim(ref);
  if (!r.empty() && (r[0] == 'S' || r[0] == 'W')) deg = -deg;
  return deg;
}

// Looks for the attribute form name="value" first, then for the element form <name>value</name>.
// The added lengths step over the prefix (10 characters, 11 with "<"), the name, and then =" or
// the closing bracket.
std::optional<double> XmpNumber(const std::string& xmp, const std::string& name) {
  size_t at = xmp.find("drone-dji:" + name + "=\"");
  size_t start;
  if (at != std::string::npos) {
    start = at + 10 + name.size() + 2;
  } else {
    at = xmp.find("<drone-dji:" + name + ">");
    if (at == std::string::npos) return std::nullopt;
    start = at + 11 + name.size() + 1;
  }
  const char* p = xmp.c_str() + start;
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  // "nan", "inf" and overflowing figures are no value.
  if (end == p || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The projected form of a dataset's spatial reference (owned by the caller).
std::unique_ptr<OGRSpatialReference> ProjectedForm(const OGRSpatialReference* srs) {
  if (!srs) return nullptr;
  if (srs->IsProjected()) return std::make_unique<OGRSpatialReference>(*srs);
  const char* name = srs->GetName();
  if (!name) return nullptr;
  // A reference that is not marked as projected may still carry its code in its name; "EPSG:32632"
  // there gives 32632. Text without digits after the colon gives 0 and is refused.
  const char* tag = std::strstr(name, "EPSG:");
  if (!tag) return nullptr;
  const int code = std::atoi(tag + 5);
  if (code <= 0) return nullptr;
  auto projected = std::make_unique<OGRSpatialReference>();
  // A geographic code such as 4326 imports well but has no map plane, so it is refused too.
  if (projected->importFromEPSG(code) != OGRERR_NONE || !projected->IsProjected()) return nullptr;
  return projected;
}

}  // namespace

std::optional<std::vector<fs::path>> ListImageFiles(const fs::path& folder, bool recursive) {
  std::vector<fs::path> files;
  std::error_code ec;
  auto consider = [&files](const fs::directory_entry& entry) {
    // A separate error code: an entry whose status cannot be read is left out without ending the
    // listing.
    std::error_code sec;
    if (entry.is_regular_file(sec) && IsImageExtension(LowerExtension(entry.path()))) files.push_back(entry.path());
  };
  if (!recursive) {
    fs::directory_iterator it(folder, ec), end;
    if (ec) return std::nullopt;
    for (; it != end; it.increment(ec)) {
      if (ec) return std::nullopt;
      consider(*it);
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the check inside it can run. This check is what reports the failure instead of a partial
    // list.
    if (ec) return std::nullopt;
    return files;
  }
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::directory_entry& entry = *it;
    std::error_code sec;
    // Must come before the next increment, which is what would enter the folder. The start folder
    // is not an entry of itself, so it is listed even when it bears this name.
    if (entry.is_directory(sec) && !entry.is_symlink(sec) && entry.path().filename() == "immagini_ecw") {
      it.disable_recursion_pending();
      continue;
    }
    consider(entry);
  }
  if (ec) return std::nullopt;
  return files;
}

// Fills each group of fields on its own and leaves a group untouched when it is incomplete. True
// means that the prefix was found, not that a field was read; callers look at the has... flags.
bool ParseDroneXmp(const std::string& xmp, DroneXmp& drone) {
  if (xmp.size() < 10 || xmp.find("drone-dji:") == std::string::npos) return false;
  // The bound keeps the cast to int defined: a finite 1e300 would not fit.
  if (const auto flag = XmpNumber(xmp, "RtkFlag"); flag && std::abs(*flag) <= 1e6) {
    drone.hasRtkFlag = true;
    drone.rtkFlag = static_cast<int>(*flag);
  }
  const auto lon = XmpNumber(xmp, "RtkStdLon"), lat = XmpNumber(xmp, "RtkStdLat"), hgt = XmpNumber(xmp, "RtkStdHgt");
  // All three deviations must be present and positive; a zero counts as not given.
  if (lon && lat && hgt && *lon > 0 && *lat > 0 && *hgt > 0) {
    drone.hasRtkStd = true;
    drone.rtkStdLon = *lon;
    drone.rtkStdLat = *lat;
    drone.rtkStdHgt = *hgt;
  }
  const auto gLat = XmpNumber(xmp, "GpsLatitude"), gLon = XmpNumber(xmp, "GpsLongitude");
  // The pair 0, 0 stands for no fix; a single zero, on the equator or the prime meridian, is
  // accepted.
  if (gLat && gLon && !(*gLat == 0 && *gLon == 0)) {
    drone.hasGpsPosition = true;
    drone.gpsLatitude = *gLat;
    drone.gpsLongitude = *gLon;
  }
  const size_t word = xmp.find("DewarpData");
  if (word != std::string::npos) {
    const size_t semi = xmp.find(';', word);
    // The numbers follow a short prefix that ends in ";". The distance limit, counted from the
    // start of the word, keeps a semicolon far away in the packet from being taken for it.
    if (semi != std::string::npos && semi - word < 64) {
      const char* p = xmp.c_str() + semi + 1;
      std::array<double, 9> values{};
      int count = 0;
      while (count < 9) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p || !std::isfinite(v)) break;
        values[count++] = v;
        p = end;
        // Skips a single comma, so an empty place as in "1,,2" stops the reading there and the
        // count falls short of nine.
        if (*p == ',') ++p;
      }
      if (count == 9 && values[0] > 0) {
        drone.hasDewarp = true;
        drone.dewarp = values;
      }
    }
  }
  return true;
}

std::optional<double> ParseCaptureTime(const std::string& dateTime, const std::string& subSeconds) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double s = 0;
  if (std::sscanf(dateTime.c_str(), "%d:%d:%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
  // Seconds of "nan" would give a time that sorts with no other.
  if (y < 1900 || mo < 1 || mo > 12 || d < 1 || d > 31 || !std::isfinite(s)) return std::nullopt;
  // Sub-seconds are the digits after the decimal point, so "045" is 0.045 and not 45. Without a
  // digit the text stays "0." and the fraction is 0.
  std::string digits = "0.";
  for (char c : subSeconds)
    if (c >= '0' && c <= '9') digits.push_back(c);
  const double fraction = digits.size() > 2 ? std::strtod(digits.c_str(), nullptr) : 0;
  // Days from the civil date, March-based years in 400-year eras.
  const long long yy = mo <= 2 ? y - 1 : y;
  // For 2023:05:17 the era is 5, the year of the era 23, the day of the March-based year 61 + 16 =
  // 77 and the day of the era 8477. That makes 5 * 146097 + 8477 - 719468 = 19494 days since 1970.
  const long long era = (yy >= 0 ? yy : yy - 399) / 400;
  const long long yoe = yy - era * 400;
  const long long doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = era * 146097 + doe - 719468;
  // No time zone enters: the camera's clock is counted as if it were UTC.
  return static_cast<double>(days) * 86400 + h * 3600.0 + mi * 60.0 + s + fraction;
}

// Failure is told through ok and error, not by an exception for an unreadable file. The fields are
// filled while the dataset is open, with EXIF first, then XMP, then the georeference, because the
// later steps depend on hasGps.
ImageMetadata ReadImageMetadata(const std::string& pathUtf8) {
  ImageMetadata m;
  const pg::QuietGdalErrors quiet;  // an unreadable file is a value, not a message
  GDALDatasetH ds = GDALOpenEx(pathUtf8.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!ds) {
    m.error = "not readable";
    return m;
  }
  m.widthPx = GDALGetRasterXSize(ds);
  m.heightPx = GDALGetRasterYSize(ds);
  // The returned text belongs to the dataset, so it is copied or parsed before GDALClose.
  auto item = [ds](const char* key) { return GDALGetMetadataItem(ds, key, ""); };
  m.make = Trim(item("EXIF_Make"));
  m.model = Trim(item("EXIF_Model"));
  m.dateTimeOriginal = Trim(item("EXIF_DateTimeOriginal"));
  m.subSecTimeOriginal = Trim(item("EXIF_SubSecTimeOriginal"));
  m.bodySerial = Trim(item("EXIF_BodySerialNumber"));
  // A serial with fewer than four letters or digits, such as "---", is a filler that would not
  // tell two cameras apart, so it is dropped.
  if (std::count_if(m.bodySerial.begin(), m.bodySerial.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }) < 4)
    m.bodySerial.clear();
  auto first = [&](const char* key) {
    const std::vector<double> n = Numbers(item(key));
    return n.empty() ? 0.0 : n[0];
  };
  m.focalMm = first("EXIF_FocalLength");
  m.focal35Mm = first("EXIF_FocalLengthIn35mmFilm");
  m.focalPlaneXResolution = first("EXIF_FocalPlaneXResolution");
  const double unit = first("EXIF_FocalPlaneResolutionUnit");
  // The range is checked before the cast, as a double too large for int has no defined result.
  m.focalPlaneUnit = unit >= 0 && unit <= 1000 ? static_cast<int>(unit) : 0;
  auto dimension = [&](const char* key) {
    const double v = first(key);
    return v >= 1 && v <= 1e6 ? static_cast<int>(v) : 0;
  };
  m.exifWidthPx = dimension("EXIF_PixelXDimension");
  m.exifHeightPx = dimension("EXIF_PixelYDimension");
  const auto lat = Angle(item("EXIF_GPSLatitude"), item("EXIF_GPSLatitudeRef"));
  const auto lon = Angle(item("EXIF_GPSLongitude"), item("EXIF_GPSLongitudeRef"));
  const std::vector<double> alt = Numbers(item("EXIF_GPSAltitude"));
  // A position needs its altitude too; latitude and longitude alone leave hasGps false.
  if (lat && lon && !alt.empty() && !(*lat == 0 && *lon == 0)) {
    m.hasGps = true;
    m.latitude = *lat;
    m.longitude = *lon;
    const std::string ref = Trim(item("EXIF_GPSAltitudeRef"));
    m.altitude = ref == "0x01" || ref == "1" ? -alt[0] : alt[0];
  }
  if (char** xmp = GDALGetMetadata(ds, "xml:XMP"); xmp && xmp[0]) {
    ParseDroneXmp(xmp[0], m.drone);
    // Replaces latitude and longitude but keeps the EXIF altitude.
    if (m.hasGps && m.drone.hasGpsPosition) {
      m.latitude = m.drone.gpsLatitude;
      m.longitude = m.drone.gpsLongitude;
    }
  }
  double g[6];
  const bool hasTransform = GDALGetGeoTransform(ds, g) == CE_None;
  const auto* srs = reinterpret_cast<const OGRSpatialReference*>(GDALGetSpatialRef(ds));
  const std::unique_ptr<OGRSpatialReference> projected = ProjectedForm(srs);
  const double w = m.widthPx, h = m.heightPx;
  if (!m.hasGps && projected && hasTransform) {
    // The root of the pixel's area on the ground, which also holds for a rotated raster: 0.2 by
    // -0.2 gives 0.2.
    const double s = std::sqrt(std::abs(g[1] * g[5] - g[2] * g[4]));
    // A linear unit of 1.0 is the metre; rasters in feet get no centre, so geoGsd is in metres.
    if (s > 0 && projected->GetLinearUnits() == 1.0) {
      double x = g[0] + g[1] * w / 2 + g[2] * h / 2;
      double y = g[3] + g[4] * w / 2 + g[5] * h / 2;
      OGRSpatialReference wgs;
      wgs.SetWellKnownGeogCS("WGS84");
      // Both references are set to x before y. Otherwise the authority's axis order could apply
      // and latitude and longitude could come out swapped.
      wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      projected->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      std::unique_ptr<OGRCoordinateTransformation, void (*)(OGRCoordinateTransformation*)> ct(
          OGRCreateCoordinateTransformation(projected.get(), &wgs), OGRCoordinateTransformation::DestroyCT);
      if (ct && ct->Transform(1, &x, &y)) {
        m.hasGeoCentre = true;
        m.geoCentre = {y, x, 0};
        m.geoGsd = s;
      }
    }
  }
  // North-up rasters only: a rotated one would not fill its bounding rectangle.
  if (hasTransform && g[2] == 0 && g[4] == 0 && g[1] > 0 && g[5] < 0) {
    m.hasFootprint = true;
    MapFootprint& f = m.footprint;
    f.minX = g[0];
    f.maxX = g[0] + w * g[1];
    f.maxY = g[3];
    f.minY = g[3] + h * g[5];
    f.pixelSize = std::sqrt(-g[5] * g[1]);
    const OGRSpatialReference* named = projected ? projected.get() : srs;
    if (named && named->GetName()) f.crsText = named->GetName();
    if (projected) {
      const char* authority = projected->GetAuthorityName(nullptr);
      const char* code = projected->GetAuthorityCode(nullptr);
      if (authority && code) f.crsText += std::string(", ") + authority + ":" + code;
    }
  }
  // Closed last, because srs still points into the dataset; projected is a copy of its own.
  GDALClose(ds);
  if (m.widthPx > 0 && m.heightPx > 0) {
    m.ok = true;
  } else {
    m.ok = false;
    m.error = "no raster";
  }
  return m;
}

std::vector<ImageMetadata> ReadAllMetadata(const std::vector<std::string>& paths,
                                           const std::function<void(int, int)>& progress) {
  std::vector<ImageMetadata> records(paths.size());
  // hardware_concurrency may return 0 when the number is unknown; the clamp makes that one thread.
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
  std::atomic<int> finished{0};
  std::mutex progressMutex;
  const int total = static_cast<int>(paths.size());
  base::ParallelFor(paths.size(), static_cast<unsigned>(threads), [&](size_t i) {
    // Each call writes its own slot of a vector that is already full size, so the records need no
    // lock and keep the path order.
    records[i] = ReadImageMetadata(paths[i]);
    finished.fetch_add(1);
    if (progress) {
      // The count is read under the lock, so that the calls never go back.
      std::lock_guard lock(progressMutex);
      // Reads that finish while another holds the lock are already counted, so a number may be
      // skipped or repeated; the last call gives the total.
      progress(finished.load(), total);
    }
  });
  return records;
}

}  // namespace lumetra::at
