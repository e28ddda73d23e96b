/*
 * Turns a JSON pose file into station records, and exports the pinhole images of E57 inputs
 * together with a JSON index of their geometry and poses. The two functions share no state; both
 * return false with the reason in error. The export gathers entries in memory across the inputs
 * and writes the index last, so a failed input leaves no new index behind.
 */
#include "tools/octor/scan_poses.h"

#include <cmath>
#include <fstream>
#include <iostream>

#include "base/json.h"

#include "base/atomic_file.h"
#include "tools/octor/point_batches.h"

namespace lumetra::octree {

bool LoadPoseFile(const std::filesystem::path& path, std::vector<pg::e57src::AlignmentStation>& stations,
                  std::string* error) {
  // The vector is filled as stations are read, so after a failure it may hold the ones before the
  // bad entry; use it only after true.
  stations.clear();
  const std::string where = "pose file " + path.string();
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open the pose file " + path.string());
  try {
    const nlohmann::json doc = nlohmann::json::parse(in);
    // The test order matters: operator[] on a const json object has no defined result for a
    // missing key, so contains comes first.
    if (!doc.is_object() || doc.value("version", 0) != 1 || !doc.contains("stations") || !doc["stations"].is_array()) {
      return fail(where + ": expected version 1 with a \"stations\" array");
    }
    for (const nlohmann::json& s : doc["stations"]) {
      if (!s.is_object() || !s.contains("file") || !s.contains("q") || !s.contains("t") || !s["q"].is_array() ||
          !s["t"].is_array() || s["q"].size() != 4 || s["t"].size() != 3) {
        return fail(where + ": a station lacks file, q[4] or t[3]");
      }
      pg::e57src::AlignmentStation a;
      a.file = s["file"].get<std::string>();
      a.scan = s.value("scan", 0);
      for (int i = 0; i < 4; ++i) a.q[i] = s["q"][i].get<double>();
      for (int i = 0; i < 3; ++i) a.t[i] = s["t"][i].get<double>();
      // The absolute components of a unit quaternion add up to at least 1, so 0.5 refuses zero and
      // near-zero ones. Nothing is normalised here.
      if (std::abs(a.q[0]) + std::abs(a.q[1]) + std::abs(a.q[2]) + std::abs(a.q[3]) <= 0.5) {
        return fail(where + ": zero quaternion for " + a.file);
      }
      stations.push_back(std::move(a));
    }
  } catch (const std::exception& e) {
    // Malformed JSON and values of the wrong type, such as a text inside q, arrive here as
    // exceptions.
    return fail(where + ": " + e.what());
  }
  if (stations.empty()) return fail(where + " lists no stations");
  return true;
}

bool ExportInputImages(const BuildOptions& options, std::string* error) {
  nlohmann::ordered_json images = nlohmann::ordered_json::array();
  int64_t written = 0, skippedTotal = 0;
  for (const auto& input : options.inputs) {
    if (!IsE57Path(input)) continue;
    const std::string stem = input.stem().string();
    std::vector<pg::e57src::ImageRecord> records;
    int32_t skipped = 0;
    if (!pg::e57src::ExportImages(input, options.imagesDir / stem, records, skipped, error)) return false;
    skippedTotal += skipped;
    for (const auto& r : records) {
      // Members in ascending key order.
      nlohmann::ordered_json pinhole;
      pinhole["focalLengthM"] = r.focalLengthM;
      // Focal length in pixels: 0.02 m over a pixel 0.000005 m wide gives 4000.
      pinhole["fxPx"] = r.focalLengthM / r.pixelWidthM;
      pinhole["fyPx"] = r.focalLengthM / r.pixelHeightM;
      pinhole["height"] = r.height;
      pinhole["pixelHeightM"] = r.pixelHeightM;
      pinhole["pixelWidthM"] = r.pixelWidthM;
      pinhole["principalPointPx"] = {r.principalPointX, r.principalPointY};
      pinhole["width"] = r.width;
      nlohmann::ordered_json image;
      image["file"] = stem + "/" + r.fileName;
      image["index"] = r.index;
      image["name"] = r.name;
      image["pinhole"] = pinhole;
      image["pose"] = {{"q", {r.q[0], r.q[1], r.q[2], r.q[3]}}, {"t", {r.t[0], r.t[1], r.t[2]}}};
      image["scanGuid"] = r.scanGuid;
      image["sensorModel"] = r.sensorModel;
      image["source"] = input.filename().string();
      images.push_back(std::move(image));
      ++written;
    }
  }
  // Images that were all skipped still produce an index, with an empty list and their count.
  if (written == 0 && skippedTotal == 0) {
    std::cout << "  images=0 (nessuna sezione images2D negli input E57)" << std::endl;
    return true;
  }
  nlohmann::ordered_json index;
  index["images"] = std::move(images);
  // The camera looks along its negative z axis, so depth is -c.z: c = (1, 1, -2) with fx 1000 and
  // ppx 500 gives u = 1000.
  index["poseConvention"] =
      "camera-to-file (rotate by q, then add t); no origin removed. To project: c = R^T (p - t); visible when c.z < "
      "0; u = ppx + fx*(c.x/-c.z); v = ppy - fy*(c.y/-c.z)";
  index["skippedNonPinhole"] = skippedTotal;
  index["version"] = 1;
  std::error_code ec;
  std::filesystem::create_directories(options.imagesDir, ec);
  const std::filesystem::path path = options.imagesDir / "images.json";
  // With replace, names that are not valid UTF-8 get substitute characters; the default handler
  // would throw out of this function.
  const std::string text = index.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (base::Status s = base::WriteFileAtomic(path, text); !s) {
    if (error) *error = "cannot write " + path.string() + ": " + s.message();
    return false;
  }
  std::cout << "  images=" << written;
  if (skippedTotal > 0) std::cout << " skipped(non-pinhole)=" << skippedTotal;
  std::cout << " -> " << path.string() << std::endl;
  return true;
}

}  // namespace lumetra::octree
