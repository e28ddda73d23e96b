// block.json: reader and writer of a photo block.
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "base/json.h"

#include "base/atomic_file.h"
#include "base/text.h"
#include "pg/json_fields.h"
#include "pg/photo_block.h"
#include "pg/rpc_model.h"

namespace lumetra::pg {

namespace fs = std::filesystem;
namespace jf = json_fields;
using nlohmann::json;

namespace {

// Written into each file as a note on how to read the numbers. ReadPhotoBlock does not look at it,
// so changing the text changes the output but not how older files are taken.
constexpr const char* kConventions =
    "rotation camera->world, R = Rx(omega) Ry(phi) Rz(kappa); camera x right y up looking -z; pixels corner-origin; distortion Brown/OpenCV on normalised x right y down";

// Callers may pass null when they do not want the message.
void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

json Vec3ToJson(Vec3 v) { return json::array({v.x, v.y, v.z}); }

// The name in `what` goes along for the error message. An array of two numbers ends the whole read
// with an error.
Vec3 Vec3FromJson(const json& value, std::string_view what) {
  double v[3];
  jf::ReadNumbers(value, what, v, false);
  return {v[0], v[1], v[2]};
}

// There is no entry for `active`: the presence of the "metricFrame" object stands for it. Values
// at their defaults are left out, and MetricFrameFromJson puts the same defaults back. A curvature
// of -1 is not written and reads back as 0.
json MetricFrameToJson(const MetricFrame& f) {
  json o = {{"e0", f.e0}, {"n0", f.n0}, {"k", f.k}};
  if (f.curvature > 0) o["curvature"] = f.curvature;
  if (f.refraction) o["refraction"] = true;
  // The ground height is kept only along with refraction or curvature; without both it reads back
  // as 0.
  if (f.refraction || f.curvature > 0) o["groundZ"] = f.groundZ;
  // The pair is written whole as soon as one of the two is not 0.
  if (f.kE != 0 || f.kN != 0) {
    o["kE"] = f.kE;
    o["kN"] = f.kN;
  }
  return o;
}

MetricFrame MetricFrameFromJson(const json& o) {
  jf::ToObject(o, "metricFrame");
  MetricFrame f;
  f.active = true;
  f.e0 = jf::GetDouble(o, "e0", 0);
  f.n0 = jf::GetDouble(o, "n0", 0);
  // A missing scale has to mean 1, not 0, since it is a factor.
  f.k = jf::GetDouble(o, "k", 1);
  f.curvature = jf::GetDouble(o, "curvature", 0);
  f.refraction = jf::GetBool(o, "refraction", false);
  f.groundZ = jf::GetDouble(o, "groundZ", 0);
  f.kE = jf::GetDouble(o, "kE", 0);
  f.kN = jf::GetDouble(o, "kN", 0);
  return f;
}

json CameraToJson(const FrameCamera& c) {
  json distortion = {{"k1", c.k1}, {"k2", c.k2}, {"k3", c.k3},
                     {"k4", c.k4}, {"p1", c.p1}, {"p2", c.p2}};
  // A step of 0 means no radial table, and its nodes are then not written.
  if (c.radialStep > 0) {
    distortion["radialStep"] = c.radialStep;
    distortion["radialNodes"] = c.radialNodes;
  }
  return {{"name", c.name},       {"widthPx", c.widthPx}, {"heightPx", c.heightPx},
          {"pixelSizeMm", c.pixelSizeMm}, {"fxPx", c.fxPx}, {"fyPx", c.fyPx},
          {"skewPx", c.skewPx},   {"cxPx", c.cxPx},       {"cyPx", c.cyPx},
          {"distortion", std::move(distortion)}};
}

FrameCamera CameraFromJson(const json& o) {
  jf::ToObject(o, "camera");
  FrameCamera c;
  c.name = jf::GetString(o, "name", "");
  c.widthPx = jf::RequireInt(o, "widthPx");
  c.heightPx = jf::RequireInt(o, "heightPx");
  c.pixelSizeMm = jf::GetDouble(o, "pixelSizeMm", 0);
  c.fxPx = jf::RequireDouble(o, "fxPx");
  c.fyPx = jf::RequireDouble(o, "fyPx");
  c.skewPx = jf::GetDouble(o, "skewPx", 0);
  c.cxPx = jf::RequireDouble(o, "cxPx");
  c.cyPx = jf::RequireDouble(o, "cyPx");
  // The object itself must be there, but each entry may be missing: {} reads as all coefficients
  // 0.
  const json& d = jf::ToObject(jf::Require(o, "distortion"), "distortion");
  c.k1 = jf::GetDouble(d, "k1", 0);
  c.k2 = jf::GetDouble(d, "k2", 0);
  c.k3 = jf::GetDouble(d, "k3", 0);
  c.k4 = jf::GetDouble(d, "k4", 0);
  c.p1 = jf::GetDouble(d, "p1", 0);
  c.p2 = jf::GetDouble(d, "p2", 0);
  c.radialStep = jf::GetDouble(d, "radialStep", 0);
  if (const json* nodes = jf::Find(d, "radialNodes"))
    jf::ReadNumbers(*nodes, "radialNodes", c.radialNodes, false);
  return c;
}

json ImageToJson(const BlockImage& image) {
  const Mat3& r = image.pose.rotation;
  json o = {{"label", image.label},
            {"sourcePath", image.sourcePath},
            {"camera", image.camera},
            {"enabled", image.enabled},
            {"stereoPath", image.stereoPath},
            {"center", Vec3ToJson(image.pose.center)},
            {"rotation", json::array({Vec3ToJson(r.Row(0)), Vec3ToJson(r.Row(1)),
                                      Vec3ToJson(r.Row(2))})}};
  if (image.hasRollingShutter) {
    json depths = json::array();
    // Each float is widened to double, so 0.001f appears as 0.0010000000474974513; narrowing it on
    // reading gives the same float back.
    for (float v : image.inverseDepth) depths.push_back(static_cast<double>(v));
    o["rollingShutter"] = {{"translation", Vec3ToJson(image.rsTranslation)},
                           {"rotation", Vec3ToJson(image.rsRotation)},
                           {"gridW", image.gridW},
                           {"gridH", image.gridH},
                           {"inverseDepth", std::move(depths)}};
  }
  // A block is a satellite block through its images' RPC models, so this entry goes together with
  // format version 2 in PhotoBlock::Write.
  if (image.rpc) o["rpc"] = RpcModelToJson(*image.rpc);
  return o;
}

BlockImage ImageFromJson(const json& o) {
  jf::ToObject(o, "image");
  BlockImage image;
  image.label = jf::GetString(o, "label", "");
  image.sourcePath = jf::GetString(o, "sourcePath", "");
  // The index is not compared with the number of cameras here: 5 or -1 is kept as it stands, and
  // users of the image must expect an index without a camera.
  image.camera = jf::RequireInt(o, "camera");
  image.enabled = jf::GetBool(o, "enabled", true);
  image.stereoPath = jf::GetString(o, "stereoPath", "");
  image.pose.center = Vec3FromJson(jf::Require(o, "center"), "center");
  const json& rows = jf::ToArray(jf::Require(o, "rotation"), "rotation");
  // Rows beyond the third are ignored; fewer than three would make the loop below read past the
  // array.
  if (rows.size() < 3) throw std::runtime_error("'rotation' needs 3 rows");
  for (int i = 0; i < 3; ++i) {
    const Vec3 row = Vec3FromJson(rows[static_cast<size_t>(i)], "rotation");
    image.pose.rotation.m[i][0] = row.x;
    image.pose.rotation.m[i][1] = row.y;
    image.pose.rotation.m[i][2] = row.z;
  }
  if (const json* rs = jf::Find(o, "rollingShutter")) {
    jf::ToObject(*rs, "rollingShutter");
    // The presence of the object sets the flag, just as ImageToJson writes the object only when
    // the flag is set.
    image.hasRollingShutter = true;
    image.rsTranslation = Vec3FromJson(jf::Require(*rs, "translation"), "translation");
    image.rsRotation = Vec3FromJson(jf::Require(*rs, "rotation"), "rotation");
    image.gridW = jf::GetInt(*rs, "gridW", 0);
    image.gridH = jf::GetInt(*rs, "gridH", 0);
    if (const json* depths = jf::Find(*rs, "inverseDepth")) {
      jf::ToArray(*depths, "inverseDepth");
      image.inverseDepth.reserve(depths->size());
      for (const json& v : *depths)
        image.inverseDepth.push_back(static_cast<float>(jf::ToDouble(v, "inverseDepth")));
    }
  }
  // The model is held as shared and const, so copies of an image share one model instead of
  // copying its coefficients.
  if (const json* rpc = jf::Find(o, "rpc"))
    image.rpc = std::make_shared<const RpcModel>(RpcModelFromJson(jf::ToObject(*rpc, "rpc")));
  return image;
}

// Prepared stereo images are looked for again in the "cache" folder beside the
// block file, so a moved or copied project folder still finds them.
void ReanchorStereoImages(PhotoBlock& block, const fs::path& blockFile) {
  std::error_code ec;
  // Made absolute first, because a bare "block.json" has no parent folder to build on.
  const fs::path cache = fs::absolute(blockFile, ec).parent_path() / "cache";
  if (ec || !fs::is_directory(cache, ec)) return;
  for (BlockImage& image : block.images) {
    if (image.stereoPath.empty()) continue;
    const fs::path p(image.stereoPath);
    // A path may be moved when it is relative or its folder is named "cache" in any letter case:
    // "/old/cache/a.tif" may, "/data/out/a.tif" may not unless the file is gone.
    const bool relocatable = p.is_relative() || lumetra::base::AsciiLower(p.parent_path().filename().string()) == "cache";
    const bool exists = fs::exists(p, ec);
    if (!relocatable && exists) continue;
    const fs::path candidate = cache / p.filename();
    // The path already names the file in this cache, so its stored spelling stays. A path that
    // exists in another project's cache goes on, so a copied project uses its own images.
    if (relocatable && exists && fs::equivalent(p, candidate, ec)) continue;
    // Only a file that is really there replaces the path; otherwise the old one stays, even if it
    // leads nowhere.
    if (fs::is_regular_file(candidate, ec)) image.stereoPath = candidate.lexically_normal().string();
  }
}

// Walks arrays and objects to any depth. Only floating-point values are tested, as integers are
// always finite.
bool AllNumbersFinite(const json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured())
    for (const json& child : value)
      if (!AllNumbersFinite(child)) return false;
  return true;
}

}  // namespace

std::optional<PhotoBlock> ReadPhotoBlock(const fs::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, "block file not found");
    return std::nullopt;
  }
  try {
    // Parse errors are thrown, and comments in the file count as errors.
    const json root = json::parse(in, nullptr, true, false);
    if (!root.is_object())
      throw std::runtime_error(std::string("the top level must be an object, but is ") +
                               root.type_name());
    // A missing version reads as 0 and is refused along with the unknown ones.
    const int version = jf::GetInt(root, "formatVersion", 0);
    if (version != 1 && version != 2) {
      SetError(error, "unsupported block format version");
      return std::nullopt;
    }
    PhotoBlock block;
    // Without this object the block keeps its default; an object without the key means true.
    if (const json* sat = jf::Find(root, "satellite"))
      block.heightsAboveSea = jf::GetBool(jf::ToObject(*sat, "satellite"), "heightsAboveSea", true);
    block.sourceFormat = jf::GetString(root, "sourceFormat", "");
    block.sourcePath = jf::GetString(root, "sourcePath", "");
    if (const json* epsg = jf::Find(root, "epsg")) block.epsg = jf::ToInt(*epsg, "epsg");
    block.crsWkt = jf::GetString(root, "crsWkt", "");
    if (const json* frame = jf::Find(root, "metricFrame"))
      block.metricFrame = MetricFrameFromJson(*frame);
    for (const json& c : jf::ToArray(jf::Require(root, "cameras"), "cameras"))
      block.cameras.push_back(CameraFromJson(c));
    for (const json& i : jf::ToArray(jf::Require(root, "images"), "images"))
      block.images.push_back(ImageFromJson(i));
    ReanchorStereoImages(block, path);
    // Has to come after the images are read, since it hands the frame to each image's pose. Called
    // earlier, it would leave the poses without a frame.
    block.SetMetricFrame(block.metricFrame);
    return block;
  } catch (const std::exception& e) {
    // Parse errors, missing keys and wrong types all end here; the half-filled block is dropped
    // and the caller gets only the message.
    SetError(error, std::string("invalid block file: ") + e.what());
    return std::nullopt;
  }
}

bool PhotoBlock::Write(const fs::path& path, std::string* error) const {
  // The version follows from the content, not from the file the block was read from. The two lists
  // start as arrays so that an empty block writes [] and not null, which the reader would refuse.
  // Of the tie points only the number is stored, and ReadPhotoBlock does not read it.
  json root = {{"formatVersion", IsSatellite() ? 2 : 1},
               {"sourceFormat", sourceFormat},
               {"sourcePath", sourcePath},
               {"conventions", kConventions},
               {"cameras", json::array()},
               {"images", json::array()},
               {"tiePointCount", tiePoints.size()}};
  if (IsSatellite()) root["satellite"] = {{"heightsAboveSea", heightsAboveSea}};
  if (epsg) root["epsg"] = *epsg;
  if (!crsWkt.empty()) root["crsWkt"] = crsWkt;
  if (metricFrame.active) root["metricFrame"] = MetricFrameToJson(metricFrame);
  for (const FrameCamera& c : cameras) root["cameras"].push_back(CameraToJson(c));
  for (const BlockImage& i : images) root["images"].push_back(ImageToJson(i));

  // JSON has no form for infinities and NaN; writing them as null would give
  // a file that no reader accepts, so the old file is kept instead.
  if (!AllNumbersFinite(root)) {
    SetError(error, "cannot write block file: a number is not finite");
    return false;
  }
  std::string text;
  try {
    // With the strict handler dump throws on text that is not UTF-8, and this happens before the
    // old file is touched.
    text = root.dump(1, ' ', false, json::error_handler_t::strict);
  } catch (const std::exception&) {
    SetError(error, "cannot write block file: a text is not valid UTF-8");
    return false;
  }

  base::AtomicWriteError failure;
  if (!base::WriteFileAtomic(path, text, &failure)) {
    // The step tells which message fits; failing to make the temporary file falls under the
    // default.
    switch (failure.step) {
      case base::AtomicWriteStep::kReplace:
        SetError(error, "cannot replace block file: " + failure.systemMessage);
        break;
      case base::AtomicWriteStep::kWriteTemp:
        SetError(error, "write failed: " + failure.systemMessage);
        break;
      default:
        SetError(error, "cannot write block file: " + failure.systemMessage);
        break;
    }
    return false;
  }
  return true;
}

}  // namespace lumetra::pg
