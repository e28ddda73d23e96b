#include "pg/import/metashape.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <system_error>

#include <pugixml.hpp>

#include "pg/import/crs.h"
#include "pg/import/reader_common.h"
#include "pg/import/table_fields.h"
#include "pg/orientation_table_spec.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

std::vector<double> ParseNumberList(const std::string& text) {
  std::vector<double> numbers;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    double v = 0;
    if (!ParseStrictNumber(token, v) || !std::isfinite(v)) break;
    numbers.push_back(v);
  }
  return numbers;
}

bool IsGeographicWkt(const std::string& wkt) {
  auto starts = [&](const char* prefix) { return wkt.rfind(prefix, 0) == 0; };
  if (starts("GEOGCS") || starts("GEOGCRS")) return true;
  return (starts("COMPD_CS") || starts("COMPOUNDCRS")) &&
         wkt.find("PROJCS") == std::string::npos && wkt.find("PROJCRS") == std::string::npos;
}

bool HasVerticalCrs(const std::string& wkt) {
  return wkt.find("VERT_CS") != std::string::npos || wkt.find("VERTCRS") != std::string::npos;
}

namespace {

struct ChunkTransform {
  pg::Mat3 r;
  pg::Vec3 t;
  double s = 1.0;
  bool present = false;

  pg::Vec3 Apply(const pg::Vec3& p) const { return s * (r * p) + t; }
};

std::vector<pugi::xml_node> CollectChildrenWithGroups(pugi::xml_node node, const char* name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node child : node.children(name)) out.push_back(child);
  for (pugi::xml_node group : node.children("group"))
    for (pugi::xml_node child : group.children(name)) out.push_back(child);
  return out;
}

double ChildNumber(pugi::xml_node node, const char* name) {
  const pugi::xml_node child = node.child(name);
  return child ? child.text().as_double(0) : 0;
}

bool IsImageFile(const std::string& lowerExtension) {
  return lowerExtension == ".jpg" || lowerExtension == ".jpeg" || lowerExtension == ".tif" ||
         lowerExtension == ".tiff" || lowerExtension == ".png";
}

struct ImageIndex {
  std::map<std::string, std::vector<fs::path>> exact;
  std::map<std::string, std::vector<fs::path>> lower;

  explicit ImageIndex(const fs::path& folder) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code typeError;
      if (!it->is_regular_file(typeError)) continue;
      const fs::path& p = it->path();
      if (!IsImageFile(LowerCopy(Utf8OfPath(p.extension())))) continue;
      const std::string stem = Utf8OfPath(p.stem());
      exact[stem].push_back(p);
      lower[LowerCopy(stem)].push_back(p);
    }
  }

  const std::vector<fs::path>* Candidates(const std::string& label) const {
    if (const auto it = exact.find(label); it != exact.end()) return &it->second;
    if (const auto it = lower.find(LowerCopy(label)); it != lower.end()) return &it->second;
    const std::size_t dot = label.rfind('.');
    if (dot != std::string::npos && IsImageFile(LowerCopy(label.substr(dot)))) {
      if (const auto it = lower.find(LowerCopy(label.substr(0, dot))); it != lower.end())
        return &it->second;
    }
    return nullptr;
  }
};

fs::path PickImageBySize(const std::vector<fs::path>& candidates, const pg::FrameCamera& camera,
                         MetashapeReport& report) {
  if (candidates.size() == 1) return candidates[0];
  ++report.duplicates;
  std::size_t best = 0;
  long long bestPixels = -1;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::int32_t w = 0, h = 0;
    if (!ProbeImageSize(candidates[i], w, h)) w = h = 0;
    if (w == camera.widthPx && h == camera.heightPx) return candidates[i];
    if (static_cast<long long>(w) * h > bestPixels) {
      bestPixels = static_cast<long long>(w) * h;
      best = i;
    }
  }
  return candidates[best];
}

pg::Mat3 Flip(pg::Mat3 r) {
  for (int i = 0; i < 3; ++i) {
    r.m[i][1] = -r.m[i][1];
    r.m[i][2] = -r.m[i][2];
  }
  return r;
}

pg::Mat3 Times(const pg::Mat3& a, const pg::Mat3& b) { return pg::Mat3::Multiply(a, b); }

}  // namespace

std::optional<pg::PhotoBlock> ReadMetashapeCameras(const MetashapeRequest& request,
                                                   MetashapeReport* reportOut,
                                                   std::string* error) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_file(request.xmlPath.c_str());
  if (!parsed) {
    SetError(error, std::string("XML not readable: ") + parsed.description());
    return std::nullopt;
  }
  MetashapeReport report;
  // Written back on every return from here on.
  struct Publish {
    MetashapeReport& from;
    MetashapeReport* to;
    ~Publish() {
      if (to) *to = from;
    }
  } publish{report, reportOut};
  auto fail = [&](const std::string& text) -> std::optional<pg::PhotoBlock> {
    SetError(error, text);
    return std::nullopt;
  };

  const pugi::xml_node root = doc.child("document") ? doc.child("document") : doc;
  const pugi::xml_node chunk = root.child("chunk");
  if (!chunk) return fail("not a Metashape cameras XML (no <document><chunk>)");
  const std::vector<pugi::xml_node> cameraNodes =
      CollectChildrenWithGroups(chunk.child("cameras"), "camera");
  report.cameras = static_cast<std::int32_t>(cameraNodes.size());
  pg::PhotoBlock block;
  block.sourceFormat = "metashape";
  block.sourcePath = Utf8OfPath(request.xmlPath);

  std::map<int, int> sensorIndex;
  for (pugi::xml_node sensor : chunk.child("sensors").children("sensor")) {
    const std::string type = sensor.attribute("type").as_string("frame");
    const std::string label = sensor.attribute("label").as_string("");
    if (type != "frame") {
      return fail("sensor type '" + type + "' is not supported (frame cameras only)");
    }
    const pugi::xml_node calibration = sensor.child("calibration");
    if (!calibration) return fail("sensor " + label + " has no calibration");
    pugi::xml_node resolution = calibration.child("resolution");
    if (!resolution) resolution = sensor.child("resolution");
    const int width = resolution.attribute("width").as_int(0);
    const int height = resolution.attribute("height").as_int(0);
    const double f = ChildNumber(calibration, "f");
    pg::FrameCamera camera;
    camera.name = label;
    camera.widthPx = width;
    camera.heightPx = height;
    camera.fxPx = f + ChildNumber(calibration, "b1");
    camera.fyPx = f;
    camera.skewPx = ChildNumber(calibration, "b2");
    camera.cxPx = ChildNumber(calibration, "cx") + width * 0.5;
    camera.cyPx = ChildNumber(calibration, "cy") + height * 0.5;
    camera.k1 = ChildNumber(calibration, "k1");
    camera.k2 = ChildNumber(calibration, "k2");
    camera.k3 = ChildNumber(calibration, "k3");
    camera.k4 = ChildNumber(calibration, "k4");
    camera.p1 = ChildNumber(calibration, "p2");
    camera.p2 = ChildNumber(calibration, "p1");
    for (pugi::xml_node property : sensor.children("property")) {
      if (std::string(property.attribute("name").as_string()) == "pixel_width") {
        camera.pixelSizeMm = property.attribute("value").as_double(0);
      }
    }
    if (width < 1 || height < 1 || !(f > 0)) {
      return fail("sensor " + label + " has no resolution or focal length");
    }
    sensorIndex[sensor.attribute("id").as_int(0)] = static_cast<int>(block.cameras.size());
    block.cameras.push_back(std::move(camera));
  }

  ChunkTransform chunkTransform;
  if (const pugi::xml_node t = chunk.child("transform")) {
    const std::vector<double> rotation = ParseNumberList(t.child("rotation").text().as_string());
    const std::vector<double> translation =
        ParseNumberList(t.child("translation").text().as_string());
    if (rotation.size() == 9 && translation.size() == 3) {
      for (int i = 0; i < 9; ++i) chunkTransform.r.m[i / 3][i % 3] = rotation[i];
      chunkTransform.t = {translation[0], translation[1], translation[2]};
      const pugi::xml_node scale = t.child("scale");
      chunkTransform.s = scale ? scale.text().as_double(1.0) : 1.0;
      chunkTransform.present = true;
    }
  }

  const std::string reference = chunk.child("reference").text().as_string();
  const bool local = reference.empty() || reference.rfind("LOCAL_CS", 0) == 0;
  const bool geographic = chunkTransform.present && !local && IsGeographicWkt(reference);
  std::string target = request.targetCrs;
  if (geographic && target.empty()) {
    if (request.projectCrs.empty() || IsGeographicWkt(request.projectCrs)) {
      pg::Vec3 sum;
      int count = 0;
      for (pugi::xml_node camera : cameraNodes) {
        const std::vector<double> m = ParseNumberList(camera.child("transform").text().as_string());
        if (m.size() != 16) continue;
        sum = sum + chunkTransform.Apply({m[3], m[7], m[11]});
        ++count;
      }
      if (count > 0) {
        const pg::Vec3 mean = (1.0 / count) * sum;
        const double lat =
            std::atan2(mean.z, std::hypot(mean.x, mean.y) * 0.99330562000986) * 180 / M_PI;
        const double lon = std::atan2(mean.y, mean.x) * 180 / M_PI;
        const int zone = std::clamp(static_cast<int>(std::floor((lon + 180) / 6)) + 1, 1, 60);
        int code = (lat >= 0 ? 32600 : 32700) + zone;
        if (lat >= 0 && zone >= 28 && zone <= 38 &&
            (reference.find("ETRS") != std::string::npos ||
             reference.find("European_Terrestrial") != std::string::npos)) {
          code = 25800 + zone;
        }
        target = EpsgToWkt(code);
        report.convertedInto = "EPSG:" + std::to_string(code);
        if (target.empty()) {
          return fail("the block is in degrees and EPSG:" + std::to_string(code) +
                      " is unknown to PROJ");
        }
      }
    } else {
      target = request.projectCrs;
      report.convertedInto = "project";
    }
    if (!report.convertedInto.empty()) report.heightsEllipsoidal = !HasVerticalCrs(target);
  }
  block.crsWkt = target.empty() ? reference : target;

  std::unique_ptr<GeocentricTransform> transform;
  if (chunkTransform.present && !local) {
    if (IsGeographicWkt(block.crsWkt)) {
      return fail("the block would be in geographic coordinates (degrees): choose a projected CRS for the project");
    }
    std::string message;
    transform = MakeGeocentricTransform(reference, block.crsWkt, &message);
    if (!transform) return fail(message);
    block.crsFromSource = true;
    report.crs = transform->Description();
  }

  const ImageIndex images(request.imagesFolder);
  std::map<int, int> imageIndex;
  for (pugi::xml_node node : cameraNodes) {
    const std::vector<double> m = ParseNumberList(node.child("transform").text().as_string());
    const auto sensor = sensorIndex.find(node.attribute("sensor_id").as_int(0));
    if (m.size() != 16 || sensor == sensorIndex.end()) {
      ++report.withoutTransform;
      continue;
    }
    const std::string label = node.attribute("label").as_string("");
    pg::Mat3 rc;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) rc.m[i][j] = m[i * 4 + j];
    const pg::Vec3 c = {m[3], m[7], m[11]};
    pg::Vec3 centre = c;
    if (transform) {
      const auto world = transform->Apply(chunkTransform.Apply(c));
      if (!world) return fail("coordinate transformation failed for camera " + label);
      centre = *world;
    } else if (chunkTransform.present && local) {
      centre = chunkTransform.Apply(c);
    }
    pg::Mat3 rw = chunkTransform.present ? Times(chunkTransform.r, rc) : rc;
    if (transform) {
      const auto j = transform->Jacobian(chunkTransform.Apply(c));
      if (!j) return fail("coordinate transformation failed (Jacobian)");
      rw = Times(*j, rw);
    }
    pg::BlockImage image;
    image.label = label;
    image.camera = sensor->second;
    // A number (0 off) or, as Metashape writes its other flags, "true" / "false".
    const std::string enabled = node.attribute("enabled").as_string("1");
    image.enabled = enabled == "true" || (enabled != "false" && node.attribute("enabled").as_int(1) != 0);
    image.pose.center = centre;
    image.pose.rotation = Flip(Orthonormalize(rw));
    if (const std::vector<fs::path>* candidates = images.Candidates(label)) {
      image.sourcePath =
          Utf8OfPath(PickImageBySize(*candidates, block.cameras[sensor->second], report));
    } else {
      ++report.notFound;
    }
    imageIndex[node.attribute("id").as_int(0)] = static_cast<int>(block.images.size());
    block.images.push_back(std::move(image));
  }
  if (block.images.empty()) return fail("no aligned camera (with a transform) in the XML");

  std::map<int, pg::TiePoint> markers;
  for (pugi::xml_node marker : CollectChildrenWithGroups(chunk.child("markers"), "marker")) {
    const pugi::xml_node ref = marker.child("reference");
    if (!ref || !ref.attribute("x")) continue;
    pg::TiePoint point;
    point.position = {ref.attribute("x").as_double(0), ref.attribute("y").as_double(0),
                      ref.attribute("z").as_double(0)};
    point.triangulated = true;
    point.error = -1;
    markers[marker.attribute("id").as_int(0)] = point;
  }
  if (geographic && transform && !markers.empty()) {
    std::vector<pg::Vec3> positions;
    for (const auto& [id, point] : markers) positions.push_back(point.position);
    bool converted = ToGeocentric(positions, reference, nullptr);
    for (std::size_t i = 0; converted && i < positions.size(); ++i) {
      const auto world = transform->Apply(positions[i]);
      if (world) positions[i] = *world;
      converted = world.has_value();
    }
    if (converted) {
      std::size_t i = 0;
      for (auto& [id, point] : markers) point.position = positions[i++];
    } else {
      report.markersNotConvertible = static_cast<std::int32_t>(markers.size());
      markers.clear();
    }
  }
  for (pugi::xml_node frame : chunk.child("frames").children("frame")) {
    for (pugi::xml_node marker : CollectChildrenWithGroups(frame.child("markers"), "marker")) {
      const auto kept = markers.find(marker.attribute("marker_id").as_int(0));
      if (kept == markers.end()) continue;
      for (pugi::xml_node location : marker.children("location")) {
        const auto image = imageIndex.find(location.attribute("camera_id").as_int(0));
        if (image == imageIndex.end()) continue;
        kept->second.observations.push_back(
            {image->second,
             {location.attribute("x").as_double(0), location.attribute("y").as_double(0)}});
      }
    }
  }
  for (auto& [id, point] : markers)
    if (!point.observations.empty()) block.controlPoints.push_back(std::move(point));
  report.markers = static_cast<std::int32_t>(block.controlPoints.size());
  return block;
}

}  // namespace lumetra::importers
