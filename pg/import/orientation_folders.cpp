/*
 * Gathers what is known about each orientation folder of a project into OrientationInfo records.
 * ListOrientations calls ReadOrientationInfo for each name, which combines the description file,
 * the photo block and, for a triangulation, the run's summary and settings. Missing or malformed
 * JSON leaves the defaults in place, so one damaged folder still appears in the list. The block is
 * also reduced to a fingerprint of its rounded geometry, which allows two orientations to be
 * compared without comparing their files.
 */
#include "pg/import/orientation_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "base/json.h"

#include "base/atomic_file.h"
#include "base/atomic_folder.h"
#include "project/layout.h"
#include "pg/photo_block.h"

namespace lumetra::photoimport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

// Returns the fallback when the key is absent or its value cannot be converted, so a null where
// text is expected counts as absent.
template <typename T>
T Field(const json& object, const char* key, T fallback) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  // A value of another kind keeps the default rather than stopping the program.
  try {
    return it->get<T>();
  } catch (const json::exception&) {
    return fallback;
  }
}

// A 64-bit running hash that xors in each byte and then multiplies. The result depends on the
// order of the calls, so reordering the fields in BlockFingerprint changes every fingerprint.
class Fnv {
 public:
  void Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ULL;
  }
  // Bytes are taken from the lowest up by shifting, which makes the result independent of the
  // machine's byte order.
  void Int(std::int64_t v) {
    unsigned char b[8];
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
    Bytes(b, 8);
  }
  // Hashes the nearest whole number of steps: 1.23456 at step 1e-4 enters as 12346. Noise far
  // below the step usually vanishes, but two close values on either side of a rounding border
  // still differ.
  void Quantised(double v, double step) { Int(static_cast<std::int64_t>(std::llround(v / step))); }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0x14650fb0739d0383ULL;
};

}  // namespace

json ReadJsonFile(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return json(nullptr);
  // The two false arguments turn off exceptions and comment support. Callers test is_object(),
  // which fails for null and discarded values alike.
  return json::parse(in, nullptr, false, false);
}

bool WriteJsonFile(const fs::path& path, const json& value) {
  std::string text;
  try {
    // Strict handling throws on text that is not valid UTF-8, so such a value returns false before
    // the file is touched.
    text = value.dump(2, ' ', false, json::error_handler_t::strict) + "\n";
  } catch (const json::exception&) {
    return false;
  }
  return base::WriteFileAtomic(path, text).ok();
}

std::string FileTimeUtcText(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  std::tm tm{};
  const std::time_t t = st.st_mtime;
  if (!gmtime_r(&t, &tm)) return {};
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// Names of cameras, source paths, enabled flags and tie points stay out, so switching an image off
// keeps the fingerprint. The order of cameras and images does count.
std::string BlockFingerprint(const pg::PhotoBlock& block) {
  Fnv h;
  h.Int(static_cast<std::int64_t>(block.cameras.size()));
  for (const pg::FrameCamera& c : block.cameras) {
    h.Int(c.widthPx);
    h.Int(c.heightPx);
    for (double v : {c.fxPx, c.fyPx, c.cxPx, c.cyPx, c.skewPx}) h.Quantised(v, 1e-4);
    for (double v : {c.k1, c.k2, c.k3, c.k4, c.p1, c.p2}) h.Quantised(v, 1e-10);
    // Nodes of a camera without a positive step are ignored, so leftovers there make no
    // difference.
    if (c.radialStep > 0)
      for (double v : c.radialNodes) h.Quantised(v, 1e-10);
  }
  h.Int(static_cast<std::int64_t>(block.images.size()));
  for (const pg::BlockImage& image : block.images) {
    h.Bytes(image.label.data(), image.label.size());
    h.Int(static_cast<std::int64_t>(image.label.size()));
    h.Int(image.camera);
    h.Quantised(image.pose.center.x, 1e-4);
    h.Quantised(image.pose.center.y, 1e-4);
    h.Quantised(image.pose.center.z, 1e-4);
    for (const auto& row : image.pose.rotation.m)
      for (double v : row) h.Quantised(v, 1e-9);
  }
  // Sixteen digits and the terminating zero; the format pads small values with leading zeros.
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, h.value());
  return text;
}

void ReadAtRunSummary(const fs::path& atFolder, OrientationInfo& info) {
  // Comes before any result is read, so that values from a half-published run do not reach info.
  if (const base::Status readable = base::OpenOutputSetForReading(atFolder); !readable) {
    info.atRefused = readable.message();
    return;
  }
  const json summary = ReadJsonFile(atFolder / "summary.json");
  if (summary.is_object()) {
    info.verdict = Field<std::string>(summary, "verdict", "");
    // A value of -1 marks a figure that the summary does not give.
    info.sigma0 = Field<double>(summary, "sigma0", -1);
    info.rmsPx = Field<double>(summary, "rms_px", -1);
    info.oriented = Field<std::int32_t>(summary, "oriented", -1);
  }
  std::error_code ec;
  if (fs::exists(atFolder / "report.html", ec)) info.reportPath = atFolder / "report.html";
  const json settings = ReadJsonFile(atFolder / "at_settings.json");
  if (!settings.is_object()) return;
  // The first match wins: ignoreGnss beats gnssFrom, which beats gnssSource. Settings with
  // "georef" and gnssSource 1 therefore give "georef", and settings with none of the keys give
  // "exif". Without a settings object gnss stays empty.
  if (Field<bool>(settings, "ignoreGnss", false)) {
    info.gnss = "ignored";
  } else if (Field<std::string>(settings, "gnssFrom", "") == "georef") {
    info.gnss = "georef";
  } else if (Field<std::int32_t>(settings, "gnssSource", 0) == 1) {
    info.gnss = "file";
  } else {
    info.gnss = "exif";
  }
  info.gnssFile = Field<std::string>(settings, "gnssFile", "");
  info.gcpFile = Field<std::string>(settings, "gcpFile", "");
}

OrientationInfo ReadOrientationInfo(const fs::path& project, const std::string& name) {
  OrientationInfo info;
  info.name = name;
  info.folder = Layout::OrientationFolder(project, name);
  info.isActive = name == Layout::CurrentActiveOrientation(project);
  const json description = ReadJsonFile(Layout::OrientationJsonPath(info.folder));
  if (description.is_object()) info.origin = Field<std::string>(description, "origin", "");
  if (const auto block = pg::ReadPhotoBlock(Layout::BlockJsonPath(info.folder))) {
    info.hasBlock = true;
    info.fingerprint = BlockFingerprint(*block);
    info.sourceFormat = block->sourceFormat;
    info.sourcePath = block->sourcePath;
    info.imageCount = static_cast<std::uint32_t>(block->images.size());
    info.enabledImageCount = static_cast<std::int32_t>(
        std::count_if(block->images.begin(), block->images.end(), [](const pg::BlockImage& i) { return i.enabled; }));
  }
  const fs::path at = Layout::AtFolder(info.folder);
  std::error_code ec;
  // Either sign is enough, so a run that left no summary still counts through its origin, and a
  // folder without a description counts through its summary.
  info.madeByTriangulation = info.origin == "at" || fs::exists(at / "summary.json", ec);
  if (info.madeByTriangulation) {
    ReadAtRunSummary(at, info);
    info.madeUtc = FileTimeUtcText(at / "summary.json");
  }
  // Reached for imports, and for triangulations whose summary has no readable file time. The
  // description's madeUtc is preferred, with createdUtc as its fallback.
  if (info.madeUtc.empty() && description.is_object()) {
    info.madeUtc = Field<std::string>(description, "madeUtc", Field<std::string>(description, "createdUtc", ""));
  }
  return info;
}

std::vector<OrientationInfo> ListOrientations(const fs::path& project) {
  std::vector<std::string> names;
  // A folder that cannot be listed gives an empty result instead of an exception.
  try {
    names = Layout::OrientationNames(project);
  } catch (const fs::filesystem_error&) {
    names.clear();
  }
  // Sorting through reverse iterators gives descending order: a, c, b becomes c, b, a.
  std::sort(names.rbegin(), names.rend());
  std::vector<OrientationInfo> list;
  for (const std::string& name : names) list.push_back(ReadOrientationInfo(project, name));
  return list;
}

}  // namespace lumetra::photoimport
