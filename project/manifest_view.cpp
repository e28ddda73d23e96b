// The view-state sections of manifest.json: visualization, view, stereo,
// stereoUcs and cloudAoi.
#include <algorithm>
#include <cmath>

#include "project/manifest_json.h"

namespace lumetra::project::manifest_json {
namespace {

// ReadEnum and EnumText are given only the table, so a text's position stands for the enumerator's
// value. Reordering or inserting in the middle changes what saved manifests mean; a new text goes
// at the end, together with its enumerator. The first text is also the fallback: "height" or "RGB"
// reads as sourceCloud.
const char* const kColorModes[] = {"sourceCloud",    "elevation", "rgb",
                                   "intensity",      "classification", "uniform",
                                   "classification_tint"};
const char* const kPalettes[] = {"jet", "grayscale", "terrain", "cool"};
// Matching is case-sensitive here as well: "Stereo" is not in the table and reads as mono.
const char* const kStereoModes[] = {"mono", "stereo"};
const char* const kStereoOutputs[] = {"side-by-side", "top-bottom", "quad-buffer", "anaglyph",
                                      "dual-monitor"};

// Two decimals, halves away from zero (std::round).
double RoundTwoDecimals(double value) { return std::round(value * 100.0) / 100.0; }

// The bounds stay unset when their keys are absent, which is different from a bound of 0.
// VisualizationToJson relies on that to leave them out again.
ElevationRamp ReadRamp(const json& object) {
  ElevationRamp ramp;
  ramp.autoRange = Defaulted<bool>(object, "auto", true);
  // A "palette" key decides alone, even when its text is unknown: {"grayscale": true, "palette":
  // "cool"} gives Cool, and {"palette": "sepia"} gives Jet. The older switch is looked at only
  // when there is no palette.
  if (const json* palette = Optional(object, "palette")) {
    ramp.palette = ReadEnum<RampPalette>(*palette, kPalettes);
  } else {
    // Older manifests carried only a grayscale switch.
    ramp.palette =
        Defaulted<bool>(object, "grayscale", false) ? RampPalette::Grayscale : RampPalette::Jet;
  }
  // An integer is accepted and widened, so -3 becomes -3.0; a value that is not a number makes get
  // throw a type_error.
  if (const json* v = Optional(object, "minZ")) ramp.minZ = v->get<double>();
  if (const json* v = Optional(object, "maxZ")) ramp.maxZ = v->get<double>();
  return ramp;
}

// The id is the one key without a default, since a style means nothing without its dataset. An
// absent colorRgb stays unset instead of becoming some default colour.
DatasetStyle ReadDatasetStyle(const json& object) {
  DatasetStyle style;
  style.datasetId = Required<int32_t>(object, "datasetId");
  style.visible = Defaulted<bool>(object, "visible", true);
  style.opacity = Defaulted<double>(object, "opacity", 1.0);
  if (const json* rgb = Optional(object, "colorRgb")) style.colorRgb = ReadNumbers<3>(*rgb);
  return style;
}

// The fallbacks are the struct's own initial values, so an empty object reads as SavedStereoUcs{}
// and a default is changed in one place, the struct.
SavedStereoUcs ReadSavedUcs(const json& object) {
  SavedStereoUcs ucs;
  ucs.name = Defaulted<std::string>(object, "name", ucs.name);
  ucs.kind = Defaulted<std::string>(object, "kind", ucs.kind);
  ucs.cardinal = Defaulted<std::string>(object, "cardinal", ucs.cardinal);
  ucs.useViewCenterOrigin = Defaulted<bool>(object, "useViewCenterOrigin", ucs.useViewCenterOrigin);
  if (const json* p = Optional(object, "originLocal")) ucs.originLocal = ReadPoint(*p);
  if (const json* p = Optional(object, "lineP1Local")) ucs.lineP1Local = ReadPoint(*p);
  if (const json* p = Optional(object, "lineP2Local")) ucs.lineP2Local = ReadPoint(*p);
  if (const json* p = Optional(object, "lineP3Local")) ucs.lineP3Local = ReadPoint(*p);
  if (const json* v = Optional(object, "volume")) {
    // Starts from the UcsVolume defaults so that a partial object keeps the rest:
    // {"lateralMargin": 2} gives 2, 5 and 20.
    UcsVolume volume;
    volume.lateralMargin = Defaulted<double>(*v, "lateralMargin", volume.lateralMargin);
    volume.depthBehindCursor = Defaulted<double>(*v, "depthBehindCursor", volume.depthBehindCursor);
    volume.depthAheadCursor = Defaulted<double>(*v, "depthAheadCursor", volume.depthAheadCursor);
    ucs.volume = volume;
  }
  return ucs;
}

}  // namespace

// Needed before a range-for over a json value: nlohmann would also iterate an object, giving its
// member values, or a single number as one element, and those would then be read as entries. The
// id 302 is the one the library itself uses for a wrong type, so a handler sees this error like
// one from get.
void RequireArray(const json& value) {
  if (!value.is_array()) {
    throw nlohmann::detail::type_error::create(
        302, std::string("type must be array, but is ") + value.type_name(), &value);
  }
}

// All three coordinates go through Required, so a point has no partial form; PointToJson writes
// the same three keys.
ManifestPoint ReadPoint(const json& value) {
  return {Required<double>(value, "x"), Required<double>(value, "y"),
          Required<double>(value, "z")};
}

json PointToJson(const ManifestPoint& point) {
  return json{{"x", point.x}, {"y", point.y}, {"z", point.z}};
}

// Every key of the section is optional, so an empty object gives a complete set of defaults.
VisualizationSettings ReadVisualization(const json& section) {
  VisualizationSettings v;
  // An absent key and an unknown text end differently: without the key the struct's initial mode,
  // Elevation, stays, while a text outside the table becomes SourceCloud.
  if (const json* mode = Optional(section, "defaultColorMode")) {
    v.defaultColorMode = ReadEnum<CloudColorMode>(*mode, kColorModes);
  }
  v.pointSize = Defaulted<double>(section, "pointSize", 3.0);
  if (const json* ramp = Optional(section, "elevationRamp")) v.elevationRamp = ReadRamp(*ramp);
  if (const json* styles = Optional(section, "datasetStyles")) {
    RequireArray(*styles);
    // Entries keep the order of the file, and two entries with the same datasetId are both kept.
    for (const json& entry : *styles) v.datasetStyles.push_back(ReadDatasetStyle(entry));
  }
  if (const json* streaming = Optional(section, "streaming")) {
    v.streaming.enabled = Defaulted<bool>(*streaming, "enabled", true);
    v.streaming.cacheTiles = Defaulted<int32_t>(*streaming, "cacheTiles", 96);
  }
  if (const json* rgb = Optional(section, "uniformColor")) v.uniformColor = ReadNumbers<3>(*rgb);
  // These three factors are rounded but not limited to a range: 0.125 becomes 12.5, then 13, then
  // 0.13, and a gain of -0.125 becomes -0.13.
  v.classTintStrength = RoundTwoDecimals(Defaulted<double>(section, "classTintStrength", 0.5));
  v.colorGain = RoundTwoDecimals(Defaulted<double>(section, "colorGain", 1.0));
  v.colorGamma = RoundTwoDecimals(Defaulted<double>(section, "colorGamma", 1.0));
  return v;
}

ViewState ReadView(const json& section) {
  ViewState v;
  v.preset = Defaulted<std::string>(section, "preset", "top");
  // The clamp is applied after the default, so it covers whatever the file holds: -3 becomes 0 and
  // 25 becomes 20. Here 0 is a legal value and also the default.
  v.cadMonoLineweightScale =
      std::clamp(Defaulted<int32_t>(section, "cadMonoLineweightScale", 0), 0, 20);
  // A camera is read whole or not at all: its three points are required and only parallelScale has
  // a default. Without the key v.camera stays empty, which ViewToJson turns back into an absent
  // key.
  if (const json* camera = Optional(section, "camera")) {
    ViewCamera c;
    c.position = ReadPoint(Required<json>(*camera, "position"));
    c.focalPoint = ReadPoint(Required<json>(*camera, "focalPoint"));
    c.viewUp = ReadPoint(Required<json>(*camera, "viewUp"));
    c.parallelScale = Defaulted<double>(*camera, "parallelScale", 1.0);
    v.camera = c;
  }
  return v;
}

StereoSettings ReadStereo(const json& section) {
  StereoSettings s;
  if (const json* mode = Optional(section, "mode")) s.mode = ReadEnum<StereoMode>(*mode, kStereoModes);
  if (const json* output = Optional(section, "output")) {
    s.output = ReadEnum<StereoOutput>(*output, kStereoOutputs);
  }
  s.eyeSeparation = Defaulted<double>(section, "eyeSeparation", 0.065);
  s.parallax = Defaulted<double>(section, "parallax", 0.03);
  s.swapEyes = Defaulted<bool>(section, "swapEyes", false);
  s.anaglyphRedBlue = Defaulted<bool>(section, "anaglyphRedBlue", false);
  // The lower limit is 1, unlike the mono scale in ReadView: 0 becomes 1, 35 becomes 20, and an
  // absent key gives 10.
  s.cadLineweightScale = std::clamp(Defaulted<int32_t>(section, "cadLineweightScale", 10), 1, 20);
  return s;
}

// The index is kept as read and not compared with the number of saved entries: 7 with two entries
// stays 7. Code that indexes with it has to check the range first; the default is -1.
StereoUcsState ReadStereoUcs(const json& section) {
  StereoUcsState s;
  if (const json* saved = Optional(section, "saved")) {
    RequireArray(*saved);
    for (const json& entry : *saved) s.saved.push_back(ReadSavedUcs(entry));
  }
  s.activeSavedIndex = Defaulted<int32_t>(section, "activeSavedIndex", -1);
  s.clipBoxEnabled = Defaulted<bool>(section, "clipBoxEnabled", true);
  return s;
}

// The numbers are stored as they come: minimum and maximum are neither compared nor swapped, and
// valid and hasZ are read from their own keys, not worked out from the bounds.
CloudAoi ReadCloudAoi(const json& section) {
  CloudAoi a;
  a.enabled = Defaulted<bool>(section, "enabled", false);
  a.valid = Defaulted<bool>(section, "valid", false);
  a.minX = Defaulted<double>(section, "minX", 0.0);
  a.maxX = Defaulted<double>(section, "maxX", 0.0);
  a.minY = Defaulted<double>(section, "minY", 0.0);
  a.maxY = Defaulted<double>(section, "maxY", 0.0);
  a.hasZ = Defaulted<bool>(section, "hasZ", false);
  a.minZ = Defaulted<double>(section, "minZ", 0.0);
  a.maxZ = Defaulted<double>(section, "maxZ", 0.0);
  a.applyToCad = Defaulted<bool>(section, "applyToCad", false);
  a.cadCrossing = Defaulted<bool>(section, "cadCrossing", false);
  return a;
}

// Values are written as held, since rounding belongs to reading. The older "grayscale" key is not
// written, so a manifest that had it carries "palette" after the next save.
json VisualizationToJson(const VisualizationSettings& v) {
  json ramp{{"auto", v.elevationRamp.autoRange},
            {"palette", EnumText(v.elevationRamp.palette, kPalettes)}};
  if (v.elevationRamp.minZ) ramp["minZ"] = *v.elevationRamp.minZ;
  if (v.elevationRamp.maxZ) ramp["maxZ"] = *v.elevationRamp.maxZ;
  // Starts as an array so that an empty list is written as []; a default-constructed json would be
  // written as null.
  json styles = json::array();
  for (const DatasetStyle& s : v.datasetStyles) {
    json style{{"datasetId", s.datasetId}, {"visible", s.visible}, {"opacity", s.opacity}};
    if (s.colorRgb) style["colorRgb"] = NumbersToJson(*s.colorRgb);
    styles.push_back(std::move(style));
  }
  return json{{"defaultColorMode", EnumText(v.defaultColorMode, kColorModes)},
              {"pointSize", v.pointSize},
              {"elevationRamp", std::move(ramp)},
              {"datasetStyles", std::move(styles)},
              {"streaming", {{"enabled", v.streaming.enabled}, {"cacheTiles", v.streaming.cacheTiles}}},
              {"uniformColor", NumbersToJson(v.uniformColor)},
              {"classTintStrength", v.classTintStrength},
              {"colorGain", v.colorGain},
              {"colorGamma", v.colorGamma}};
}

// An unset camera is left out altogether, because ReadView requires all three points once the key
// is there.
json ViewToJson(const ViewState& v) {
  json out{{"preset", v.preset}, {"cadMonoLineweightScale", v.cadMonoLineweightScale}};
  if (v.camera) {
    out["camera"] = json{{"position", PointToJson(v.camera->position)},
                         {"focalPoint", PointToJson(v.camera->focalPoint)},
                         {"viewUp", PointToJson(v.camera->viewUp)},
                         {"parallelScale", v.camera->parallelScale}};
  }
  return out;
}

// No clamp here: a scale of 99 set in memory is written as 99 and becomes 20 when ReadStereo next
// reads it.
json StereoToJson(const StereoSettings& s) {
  return json{{"mode", EnumText(s.mode, kStereoModes)},
              {"output", EnumText(s.output, kStereoOutputs)},
              {"eyeSeparation", s.eyeSeparation},
              {"parallax", s.parallax},
              {"swapEyes", s.swapEyes},
              {"anaglyphRedBlue", s.anaglyphRedBlue},
              {"cadLineweightScale", s.cadLineweightScale}};
}

// Each entry gets all nine keys, defaults included, so the file does not depend on the struct's
// initial values staying the same.
json StereoUcsToJson(const StereoUcsState& s) {
  json saved = json::array();
  for (const SavedStereoUcs& u : s.saved) {
    saved.push_back(json{{"name", u.name},
                         {"kind", u.kind},
                         {"cardinal", u.cardinal},
                         {"useViewCenterOrigin", u.useViewCenterOrigin},
                         {"originLocal", PointToJson(u.originLocal)},
                         {"lineP1Local", PointToJson(u.lineP1Local)},
                         {"lineP2Local", PointToJson(u.lineP2Local)},
                         {"lineP3Local", PointToJson(u.lineP3Local)},
                         {"volume",
                          {{"lateralMargin", u.volume.lateralMargin},
                           {"depthBehindCursor", u.volume.depthBehindCursor},
                           {"depthAheadCursor", u.volume.depthAheadCursor}}}});
  }
  return json{{"saved", std::move(saved)},
              {"activeSavedIndex", s.activeSavedIndex},
              {"clipBoxEnabled", s.clipBoxEnabled}};
}

// All eleven keys are written even when enabled, valid or hasZ is false, so bounds that are
// switched off survive a save and a load.
json CloudAoiToJson(const CloudAoi& a) {
  return json{{"enabled", a.enabled},       {"valid", a.valid},         {"minX", a.minX},
              {"maxX", a.maxX},             {"minY", a.minY},           {"maxY", a.maxY},
              {"hasZ", a.hasZ},             {"minZ", a.minZ},           {"maxZ", a.maxZ},
              {"applyToCad", a.applyToCad}, {"cadCrossing", a.cadCrossing}};
}

}  // namespace lumetra::project::manifest_json
