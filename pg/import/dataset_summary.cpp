/*
 * Saves a dataset summary as JSON, loads it back and renders it as one log line. Writing builds a
 * JSON tree, encodes it in memory and only then hands the text to the atomic writer. Reading
 * parses the file, turns away newer format versions and fills a default record key by key; the
 * checks on the way throw json exceptions, which ReadDatasetSummary turns into an error text.
 * ToJson and FromJson must change together, since each spells out the same keys and nothing ties
 * them at compile time.
 */
#include "pg/import/dataset_summary.h"
#include "base/atomic_file.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/json.h"
#include "pg/metadata_text.h"

namespace lumetra::photoimport {
namespace {

using nlohmann::json;

// Indexed by the value of GroundSource, so the order must follow the enum, with "unknown" last
// because the reader's search stops before it. The file stores these strings too: renaming one
// makes existing files read back as Unknown.
constexpr const char* kGroundSourceNames[] = {"tie-points", "control-points", "triangulated",
                                              "images",     "assumed-zero",   "unknown"};

// An empty value keeps its key and is written as null. A NaN ends up the same way, because the
// library dumps numbers that are not finite as null.
json Optional(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

// The library keeps object keys sorted, so the order of the assignments here does not shape the
// file.
json ToJson(const DatasetSummary& s) {
  json root = json::object();
  root["areaM2"] = Optional(s.areaM2);
  json cameras = json::array();
  for (const DatasetCameraSummary& c : s.cameras) {
    cameras.push_back({{"focalMm", Optional(c.focalMm)},
                       {"focalPx", c.focalPx},
                       {"heightPx", c.heightPx},
                       {"images", c.images},
                       {"name", c.name},
                       {"pixelSizeUm", Optional(c.pixelSizeUm)},
                       {"widthPx", c.widthPx}});
  }
  root["cameras"] = std::move(cameras);
  root["crsName"] = s.crsName;
  root["dateFirst"] = s.dateFirst;
  root["dateLast"] = s.dateLast;
  root["epsg"] = s.epsg ? json(*s.epsg) : json(nullptr);
  // hasExtent has no key of its own: an object stands for true and null for false, and FromJson
  // derives the flag from that.
  root["extent"] = s.hasExtent ? json{{"maxX", s.maxX}, {"maxY", s.maxY}, {"minX", s.minX}, {"minY", s.minY}}
                               : json(nullptr);
  root["flightBearingDeg"] = Optional(s.flightBearingDeg);
  root["flightImageAxis"] = s.flightImageAxis;
  root["flyingHeightM"] = Optional(s.flyingHeightM);
  root["format"] = s.format;
  // Tied to the version check in ReadDatasetSummary, which refuses 2 and above; raising this
  // number means moving that limit as well.
  root["formatVersion"] = 1;
  root["forwardOverlap"] = Optional(s.forwardOverlap);
  root["groundSource"] = GroundSourceName(s.groundSource);
  root["groundZ"] = Optional(s.groundZ);
  root["gsdM"] = Optional(s.gsdM);
  root["images"] = s.images;
  root["imagesDateRead"] = s.imagesDateRead;
  root["imagesDated"] = s.imagesDated;
  root["imagesEnabled"] = s.imagesEnabled;
  root["imagesInStrips"] = s.imagesInStrips;
  root["imagesOblique"] = s.imagesOblique;
  root["imagesWithoutFile"] = s.imagesWithoutFile;
  // Without satellite data the key is left out altogether, unlike the optional numbers, which are
  // written as null. The reader takes both forms as absent.
  if (s.satellite) {
    const SatelliteDatasetSummary& t = *s.satellite;
    root["satellite"] = {{"geometry", t.geometry}, {"levels", t.levels},     {"nameOnly", t.nameOnly},
                         {"operators", t.operators}, {"passGroups", t.passGroups}, {"scenes", t.scenes},
                         {"sensors", t.sensors},   {"unknown", t.unknown},   {"withRigorous", t.withRigorous},
                         {"withRpc", t.withRpc}};
  }
  root["sideOverlap"] = Optional(s.sideOverlap);
  root["sourcePath"] = s.sourcePath;
  root["strips"] = s.strips;
  return root;
}

// A missing key leaves the field at its default, while a present value of the wrong kind makes get
// throw. For 32-bit integers and lists of them the overloads further down are chosen instead of
// this template, and that is what brings in their stricter checks.
template <typename T>
void Take(const json& object, const char* key, T& out) {
  const auto it = object.find(key);
  if (it != object.end()) out = it->get<T>();
}

// A JSON number: the library would take true as 1 where an integer is read.
double NumberOf(const json& value) {
  if (!value.is_number()) {
    throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
  }
  return value.get<double>();
}

// A count or a code: a JSON number within the 32-bit range. The library
// would cast a number beyond the range without a check.
std::int32_t Int32Of(const json& value) {
  // A double holds every 32-bit integer exactly, so the comparison loses nothing. 4294967297 is
  // refused here, where a plain cast would leave 1.
  const double v = NumberOf(value);
  if (!(v >= INT32_MIN && v <= INT32_MAX)) {
    throw json::out_of_range::create(406, "number out of the range of a 32-bit integer", &value);
  }
  // A number written with a fraction is accepted and cut towards zero, so 3.7 is read as 3.
  return value.is_number_float() ? static_cast<std::int32_t>(v) : value.get<std::int32_t>();
}

void Take(const json& object, const char* key, std::int32_t& out) {
  const auto it = object.find(key);
  if (it != object.end()) out = Int32Of(*it);
}

void Take(const json& object, const char* key, std::vector<std::int32_t>& out) {
  const auto it = object.find(key);
  if (it == object.end()) return;
  out.clear();
  // get_ref throws if the value is not an array. A bad element throws midway, and the half-filled
  // record is dropped together with the exception.
  for (const json& v : it->get_ref<const json::array_t&>()) out.push_back(Int32Of(v));
}

// Assigns only when a number came back, so otherwise the field keeps what it had.
void TakeOptional(const json& object, const char* key, std::optional<double>& out) {
  if (std::optional<double> value = pg::JsonOptionalNumber(object, key)) out = value;
}

DatasetSummary FromJson(const json& root) {
  // find on a JSON value that is not an object reports nothing found, so without this check a file
  // holding [1, 2] would read as an empty summary. The cameras are checked for the same reason.
  if (!root.is_object()) {
    throw json::type_error::create(302, "the root is not an object", &root);
  }
  DatasetSummary s;
  TakeOptional(root, "areaM2", s.areaM2);
  if (const auto it = root.find("cameras"); it != root.end()) {
    for (const json& c : it->get_ref<const json::array_t&>()) {
      if (!c.is_object()) throw json::type_error::create(302, "a camera is not an object", &c);
      DatasetCameraSummary cam;
      Take(c, "name", cam.name);
      Take(c, "widthPx", cam.widthPx);
      Take(c, "heightPx", cam.heightPx);
      Take(c, "focalPx", cam.focalPx);
      TakeOptional(c, "focalMm", cam.focalMm);
      TakeOptional(c, "pixelSizeUm", cam.pixelSizeUm);
      Take(c, "images", cam.images);
      s.cameras.push_back(std::move(cam));
    }
  }
  Take(root, "crsName", s.crsName);
  Take(root, "dateFirst", s.dateFirst);
  Take(root, "dateLast", s.dateLast);
  // Null means no code. Any other value has to be a number in range, so false throws instead of
  // becoming EPSG 0.
  if (const auto it = root.find("epsg"); it != root.end() && !it->is_null()) s.epsg = Int32Of(*it);
  // More lenient than the fields around it: null, an empty array or anything else that is not an
  // object simply means no extent.
  if (const auto it = root.find("extent"); it != root.end() && it->is_object()) {
    s.hasExtent = true;
    Take(*it, "minX", s.minX);
    Take(*it, "minY", s.minY);
    Take(*it, "maxX", s.maxX);
    Take(*it, "maxY", s.maxY);
  }
  TakeOptional(root, "flightBearingDeg", s.flightBearingDeg);
  Take(root, "flightImageAxis", s.flightImageAxis);
  TakeOptional(root, "flyingHeightM", s.flyingHeightM);
  Take(root, "format", s.format);
  TakeOptional(root, "forwardOverlap", s.forwardOverlap);
  if (const auto it = root.find("groundSource"); it != root.end()) {
    const std::string name = it->get<std::string>();
    // Stops before index 5, "unknown". That name and any unrecognised one, such as "lidar", match
    // nothing and leave the default, Unknown.
    for (int v = 0; v < 5; ++v) {
      if (name == kGroundSourceNames[v]) s.groundSource = static_cast<GroundSource>(v);
    }
  }
  TakeOptional(root, "groundZ", s.groundZ);
  TakeOptional(root, "gsdM", s.gsdM);
  Take(root, "images", s.images);
  Take(root, "imagesDateRead", s.imagesDateRead);
  Take(root, "imagesDated", s.imagesDated);
  Take(root, "imagesEnabled", s.imagesEnabled);
  Take(root, "imagesInStrips", s.imagesInStrips);
  Take(root, "imagesOblique", s.imagesOblique);
  Take(root, "imagesWithoutFile", s.imagesWithoutFile);
  if (const auto it = root.find("satellite"); it != root.end() && it->is_object()) {
    SatelliteDatasetSummary t;
    Take(*it, "geometry", t.geometry);
    Take(*it, "levels", t.levels);
    Take(*it, "nameOnly", t.nameOnly);
    Take(*it, "operators", t.operators);
    Take(*it, "passGroups", t.passGroups);
    Take(*it, "scenes", t.scenes);
    Take(*it, "sensors", t.sensors);
    Take(*it, "unknown", t.unknown);
    Take(*it, "withRigorous", t.withRigorous);
    Take(*it, "withRpc", t.withRpc);
    s.satellite = std::move(t);
  }
  TakeOptional(root, "sideOverlap", s.sideOverlap);
  Take(root, "sourcePath", s.sourcePath);
  Take(root, "strips", s.strips);
  return s;
}

// Appends one formatted piece, cut to 511 bytes like every piece of the line.
void Append(std::string& out, const char* format, ...) {
  // vsnprintf ends the buffer with a zero even when it cuts the text. The arguments carry no type
  // here, so each caller has to match them to its format.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out += buffer;
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
  return out;
}

}  // namespace

std::string GroundSourceName(GroundSource source) {
  // An enum variable can hold a cast number that is no enumerator, so the index is checked before
  // the table is read.
  const int v = static_cast<int>(source);
  return (v >= 0 && v <= 5) ? kGroundSourceNames[v] : "unknown";
}

bool WriteDatasetSummary(const DatasetSummary& summary, const std::filesystem::path& path,
                         std::string* error) {
  std::string text;
  bool encodable = true;
  try {
    // The strict handler makes dump throw on text that is not UTF-8. Encoding is finished before
    // the file is touched.
    text = ToJson(summary).dump(2, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    encodable = false;  // a text that is not UTF-8: reported as a failed write
  }
  // A summary that cannot be encoded leaves the previous one in place.
  if (!encodable) {
    if (error) *error = "write failed: " + path.string();
    return false;
  }
  base::AtomicWriteError failure;
  if (base::WriteFileAtomic(path, text, &failure)) return true;
  // The step tells a temporary file that could not be created from a failure later in the write.
  if (error) {
    *error = (failure.step == base::AtomicWriteStep::kCreateTemp ? "cannot write " : "write failed: ") +
             path.string() + ": " + failure.systemMessage;
  }
  return false;
}

std::optional<DatasetSummary> ReadDatasetSummary(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path.string();
    return std::nullopt;
  }
  try {
    const json root = json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (root.is_object()) {
      // Any version from 2 on, however large, is a newer writer's.
      const auto version = root.find("formatVersion");
      // Runs before FromJson, so a newer file whose fields have changed type is still reported as
      // newer. The number is read as a double because 1e12 would fail the 32-bit check and look
      // like a broken file. A missing version, or one below 2, passes.
      if (version != root.end() && NumberOf(*version) >= 2) {
        if (error) *error = "dataset.json written by a newer Lumetra";
        return std::nullopt;
      }
    }
    return FromJson(root);
  } catch (const json::exception& e) {
    if (error) *error = std::string("dataset.json: ") + e.what();
    return std::nullopt;
  }
}

// Builds the line from left to right and leaves out most absent figures, while the ground height,
// CRS and dates have wording for the missing case. Numbers go through Append; names and dates that
// may be long are partly added directly and are then not subject to its cut.
std::string DatasetSummaryText(const DatasetSummary& s) {
  std::string line;
  Append(line, "%s: %d images (%d enabled, %d without file), %zu camera(s)", s.format.c_str(), s.images,
         s.imagesEnabled, s.imagesWithoutFile, s.cameras.size());
  for (const DatasetCameraSummary& c : s.cameras) {
    Append(line, " [%s %dx%d f=%.1fpx", c.name.c_str(), c.widthPx, c.heightPx, c.focalPx);
    // The pixel size is shown only beside a focal length in millimetres, and prints as 0.00 when
    // it is missing.
    if (c.focalMm) Append(line, " %.2fmm pix=%.2fum", *c.focalMm, c.pixelSizeUm.value_or(0.0));
    line += " x" + std::to_string(c.images) + "]";
  }
  Append(line, "; %d strips (%d images), flight axis image %s", s.strips, s.imagesInStrips,
         s.flightImageAxis.c_str());
  if (s.flightBearingDeg) Append(line, " bearing %.0f deg", *s.flightBearingDeg);
  if (s.groundZ) {
    Append(line, "; ground Z %.1f (%s)", *s.groundZ, GroundSourceName(s.groundSource).c_str());
  } else {
    line += "; ground unknown";
  }
  if (s.flyingHeightM) Append(line, ", flying height %.0f m", *s.flyingHeightM);
  if (s.gsdM) Append(line, ", GSD %.3f m", *s.gsdM);
  // Overlaps are stored as fractions: 0.6 prints as 60%.
  if (s.forwardOverlap) Append(line, ", forward %.0f%%", *s.forwardOverlap * 100);
  if (s.sideOverlap) Append(line, ", side %.0f%%", *s.sideOverlap * 100);
  if (s.hasExtent) Append(line, "; extent %.0f x %.0f m", s.maxX - s.minX, s.maxY - s.minY);
  // Square metres to square kilometres: 1.2e6 prints as 1.200.
  if (s.areaM2) Append(line, ", area %.3f km2", *s.areaM2 / 1000000);
  if (s.imagesOblique > 0) line += ", " + std::to_string(s.imagesOblique) + " oblique left out";
  line += "; CRS ";
  line += s.epsg ? "EPSG:" + std::to_string(*s.epsg) : std::string("-");
  if (!s.crsName.empty()) line += " " + s.crsName;
  // The pair in brackets is images with a date over images looked at, for example (3/4). An
  // undated satellite set prints neither branch, as its dates follow below as "acquired".
  if (s.imagesDated > 0) {
    line += "; dates " + s.dateFirst + " .. " + s.dateLast + " (" + std::to_string(s.imagesDated) + "/" +
            std::to_string(s.imagesDateRead) + ")";
  } else if (!s.satellite) {
    line += "; no EXIF dates (" + std::to_string(s.imagesDateRead) + " read)";
  }
  if (!s.satellite) return line;
  const SatelliteDatasetSummary& t = *s.satellite;
  line += "; satellite " + (t.sensors.empty() ? std::string("not recognised") : Join(t.sensors, " + "));
  line += ", " + std::to_string(t.withRpc) + "/" + std::to_string(t.scenes) + " with RPC, geometry " +
          (t.geometry.empty() ? std::string("not said") : t.geometry) + ", " +
          std::to_string(t.passGroups.size()) + " same-pass group(s)";
  if (!s.dateFirst.empty()) {
    line += ", acquired " + s.dateFirst;
    // A set taken at one moment shows a single time instead of a range with equal ends.
    if (s.dateLast != s.dateFirst) line += " .. " + s.dateLast;
  }
  return line;
}

}  // namespace lumetra::photoimport
