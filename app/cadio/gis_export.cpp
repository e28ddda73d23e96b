/*
 * Exports a CAD drawing to GIS layers by walking the engine's layers and turning entities into
 * point, line or polygon features. ExportDrawingGis drives the run: it resolves the coordinate
 * system, records which entities belong to blocks, builds the attribute schema, then converts and
 * writes one entity at a time. GisLayerWriter owns the GDAL dataset and creates its layers on
 * demand, so the schema must be set before the first feature is written. BuildGisAttributeSchema
 * gives the attribute fields names that fit the format. A failed write or a drawing with nothing
 * to export discards the output.
 */
#include "app/cadio/gis_export.h"

#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <system_error>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadio/cad_io_jobs.h"
#include "app/cadio/dxf_export.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/tools/drawing_editor.h"
#include "base/text.h"
#include "pg/proj_data.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

namespace {

// The features are read through the engine's table.
using GisReadApi = DrafcoreApi;

using Point = std::array<double, 3>;

// One geometry on its way to the writer. A point needs one entry in points, and a polygon holds an
// open ring whose first vertex is not repeated at the end, because Write closes it.
struct Feature {
  int kind = 0;  // 0 point, 1 line, 2 polygon
  const char* entity = "";
  std::vector<Point> points;
  std::string text;
  double textHeight = 0, angle = 0;
  bool hasText = false;
  std::string block;
};

// GDAL keeps its last error until it is reset, so the calls whose failure is reported through this
// are preceded by CPLErrorReset; otherwise an older message could be shown.
std::string GdalMessage() {
  const char* m = CPLGetLastErrorMsg();
  return m && *m ? m : "no message";
}

// Changes the bytes a to z and nothing else, so multi-byte UTF-8 characters pass through intact.
// Names that differ in the case of a non-ASCII letter therefore stay different.
std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

const char* GisFieldTypeName(int kind) {
  switch (kind) {
    case 1: return "Integer";
    case 2: return "Real";
    case 3: return "Boolean";
    case 4: return "Date";
    default: return "Text";
  }
}

// Wraps one output dataset. The order is SetSchema, Create, SetProvenance, Write for the features,
// then Close or Discard. kind_ is the format (1 Shapefile, 2 GeoPackage), while the kind passed to
// Written and LayerFor is the geometry (0 to 2) and indexes the arrays. A geometry kind that gets
// no feature gets no layer either.
class GisLayerWriter {
 public:
  GisLayerWriter(int kind, fs::path path, OGRSpatialReferenceH srs) : kind_(kind), path_(std::move(path)), srs_(srs) {}
  // Closing commits an open transaction, so a writer that goes out of scope without Discard keeps
  // what it has written. Errors are dropped here.
  ~GisLayerWriter() { Close(nullptr); }

  // Must run before the first Write, since a layer takes its attribute fields at the moment it is
  // created.
  void SetSchema(std::vector<GisFieldDef> schema) {
    schema_ = std::move(schema);
    attributesOn_ = true;
    index_.clear();
    for (size_t i = 0; i < schema_.size(); ++i) index_.emplace(schema_[i].name, i);
  }
  // A Shapefile's field names end at 10 bytes; FEATURE_CODE has 12, hence the shorter name there.
  const char* CodeField() const { return kind_ == 1 ? "FEAT_CODE" : "FEATURE_CODE"; }
  int Unmatched() const { return unmatched_; }

  bool Create(std::string* why) {
    GDALAllRegister();
    const char* driverName = kind_ == 1 ? "ESRI Shapefile" : "GPKG";
    GDALDriverH driver = GDALGetDriverByName(driverName);
    if (!driver) return Fail(why, std::string("GDAL has no ") + driverName + " driver");
    std::error_code ec;
    if (kind_ == 2) {
      // The old GeoPackage goes first so that the export does not mix with its layers. The
      // removal's own error is not tested; GDALCreate below decides whether the run goes on.
      fs::remove(path_, ec);
    } else {
      // A folder that already exists is no error here, so exporting again to the same target
      // works.
      fs::create_directories(path_, ec);
      if (ec) return Fail(why, "cannot create folder " + path_.string() + ": " + ec.message());
      // Old files of the three geometry kinds are removed, because a kind without features this
      // time is not rewritten and its former file would pass for current data. For a folder "plan"
      // the first name is plan/plan_points.shp.
      for (const char* part : {"_points", "_lines", "_polygons"})
        for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg", ".qix", ".sbn", ".sbx"})
          fs::remove(path_ / (path_.filename().string() + part + ext), ec);
    }
    CPLErrorReset();
    // Zero size, zero bands and an unknown pixel type are GDAL's way to ask for a vector dataset.
    ds_ = GDALCreate(driver, path_.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds_) return Fail(why, "cannot create " + path_.string() + ": " + GdalMessage());
    // One transaction around the whole export spares SQLite a commit per feature. If it cannot be
    // started the export still goes on, and Close then skips the commit.
    if (kind_ == 2) transaction_ = GDALDatasetStartTransaction(ds_, FALSE) == OGRERR_NONE;
    return true;
  }

  // The GeoPackage's dataset metadata names where the data came from.
  void SetProvenance(const std::string& text) {
    // Needs the open dataset, so it has an effect only between Create and Close.
    if (kind_ == 2 && ds_ && !text.empty()) GDALSetMetadataItem(ds_, "ALVENTOKITS_PROVENANCE", text.c_str(), nullptr);
  }

  bool Write(const Feature& f, const std::string& layer, int colour, uint32_t id,
             const lumetra::features::FeatureEntry* attributes, std::string* why) {
    // The layer comes first because the feature is built from the layer's field definition.
    OGRLayerH l = LayerFor(f.kind, why);
    if (!l) return false;
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(l));
    // A field the layer lacks is skipped silently, which lets the same calls serve the three
    // layers. The C++ type of the value picks the setter: double, C string, or else 64-bit
    // integer, so strings must be passed as const char*.
    auto set = [&](const char* name, auto value) {
      const int i = OGR_F_GetFieldIndex(feature, name);
      if (i < 0) return;
      using T = decltype(value);
      if constexpr (std::is_same_v<T, double>) {
        OGR_F_SetFieldDouble(feature, i, value);
      } else if constexpr (std::is_same_v<T, const char*>) {
        OGR_F_SetFieldString(feature, i, value);
      } else {
        OGR_F_SetFieldInteger64(feature, i, static_cast<GIntBig>(value));
      }
    };
    // The start values lie outside real heights, so the first vertex replaces both. Heights 10, 12
    // and 17 give z 13, z_min 10 and z_max 17; z is the mean over the vertices, not over the
    // length.
    double zSum = 0, zMin = 1e300, zMax = -1e300;
    for (const Point& p : f.points) {
      zSum += p[2];
      zMin = std::min(zMin, p[2]);
      zMax = std::max(zMax, p[2]);
    }
    set("layer", layer.c_str());
    set("color", static_cast<int64_t>(colour));
    set("entity", f.entity);
    set("id", static_cast<int64_t>(id));
    set("z", f.points.empty() ? 0.0 : zSum / static_cast<double>(f.points.size()));
    if (attributes && attributesOn_) {
      set(CodeField(), attributes->code.c_str());
      // Values are matched by catalogue name and then stored under the field name, which may have
      // been shortened or renamed.
      for (const auto& [name, value] : attributes->values) {
        auto it = index_.find(name);
        if (it == index_.end()) {
          // Counts values, not names: an entity written as several features adds to it once per
          // feature.
          ++unmatched_;
          continue;
        }
        const int i = OGR_F_GetFieldIndex(feature, schema_[it->second].fieldName.c_str());
        if (i < 0) continue;
        // An empty value becomes NULL, so it can be told from a real zero or text. Other values
        // are handed over as text, and OGR converts them to the field's type.
        if (value.empty())
          OGR_F_SetFieldNull(feature, i);
        else
          OGR_F_SetFieldString(feature, i, value.c_str());
      }
    }
    OGRGeometryH g = nullptr;
    // The first vertex is read unchecked here and in the polygon branch, so the caller must not
    // pass a feature without points.
    if (f.kind == 0) {
      g = OGR_G_CreateGeometry(wkbPoint25D);
      OGR_G_AddPoint(g, f.points[0][0], f.points[0][1], f.points[0][2]);
      if (f.hasText) {
        set("text", f.text.c_str());
        set("text_h", f.textHeight);
        set("angle", f.angle);
      }
      if (!f.block.empty()) {
        set("block", f.block.c_str());
        set("angle", f.angle);
      }
    } else {
      OGRGeometryH line = OGR_G_CreateGeometry(f.kind == 1 ? wkbLineString25D : wkbLinearRing);
      for (const Point& p : f.points) OGR_G_AddPoint(line, p[0], p[1], p[2]);
      if (f.kind == 2) {
        // Repeats the first vertex to close the ring: a square arrives with 4 points and is
        // written with 5. The length below thus includes the closing edge.
        OGR_G_AddPoint(line, f.points[0][0], f.points[0][1], f.points[0][2]);
        g = OGR_G_CreateGeometry(wkbPolygon25D);
        // The polygon takes ownership of the ring. The handle stays valid for the length below as
        // long as the polygon lives, and must not be destroyed separately.
        OGR_G_AddGeometryDirectly(g, line);
        set("area", OGR_G_Area(g));
        set("length", OGR_G_Length(line));
      } else {
        g = line;
        set("length", OGR_G_Length(line));
      }
      set("z_min", zMin);
      set("z_max", zMax);
    }
    // The feature now owns the geometry, so the single destroy below frees both, whether or not
    // the write succeeds.
    OGR_F_SetGeometryDirectly(feature, g);
    CPLErrorReset();
    const bool ok = OGR_L_CreateFeature(l, feature) == OGRERR_NONE;
    OGR_F_Destroy(feature);
    if (!ok) return Fail(why, "cannot write a feature: " + GdalMessage());
    // Counted after the layer has accepted the feature, so the totals match what was written.
    ++written_[f.kind];
    return true;
  }

  // A second call does nothing and succeeds. The dataset is closed even when the commit fails. The
  // layer handles die with it and are not cleared, so no Write may follow.
  bool Close(std::string* why) {
    if (!ds_) return true;
    bool ok = true;
    if (transaction_ && GDALDatasetCommitTransaction(ds_) != OGRERR_NONE) {
      ok = Fail(why, "cannot commit the GeoPackage: " + GdalMessage());
    }
    transaction_ = false;
    GDALClose(ds_);
    ds_ = nullptr;
    return ok;
  }

  // Closes first, since the files must be released before they are deleted. For a Shapefile the
  // last remove targets the folder, and it succeeds only if the folder is empty, so a folder
  // holding other files stays.
  void Discard() {
    Close(nullptr);
    std::error_code ec;
    if (kind_ == 1) {
      for (const char* part : {"_points", "_lines", "_polygons"})
        for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
          fs::remove(path_ / (path_.filename().string() + part + ext), ec);
    }
    fs::remove(path_, ec);
  }

  int Written(int kind) const { return written_[kind]; }

 private:
  // Returns false in every case, so callers can store the reason and leave in one statement. A
  // null why drops the text.
  static bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
  }

  // Creates the layer on first use and caches it once its fields all exist; a failed attempt
  // returns null with the reason set.
  OGRLayerH LayerFor(int kind, std::string* why) {
    if (layers_[kind]) return layers_[kind];
    static const char* names[] = {"points", "lines", "polygons"};
    const std::string name = kind_ == 1 ? path_.filename().string() + "_" + names[kind] : names[kind];
    const OGRwkbGeometryType type = kind == 0 ? wkbPoint25D : kind == 1 ? wkbLineString25D : wkbPolygon25D;
    char** options = nullptr;
    // Tells the Shapefile driver to store the attribute text as UTF-8.
    if (kind_ == 1) options = CSLSetNameValue(options, "ENCODING", "UTF-8");
    CPLErrorReset();
    OGRLayerH l = GDALDatasetCreateLayer(ds_, name.c_str(), srs_, type, options);
    CSLDestroy(options);
    if (!l) {
      Fail(why, "cannot create layer " + name + ": " + GdalMessage());
      return nullptr;
    }
    // The definition is copied by the layer and destroyed here. TRUE lets the driver adjust a
    // field it cannot store exactly instead of refusing it. The && chains below stop at the first
    // failure, so GDAL's last error belongs to that field.
    auto field = [&](const char* fname, OGRFieldType t, int width) {
      OGRFieldDefnH d = OGR_Fld_Create(fname, t);
      if (width > 0) OGR_Fld_SetWidth(d, width);
      const bool ok = OGR_L_CreateField(l, d, TRUE) == OGRERR_NONE;
      OGR_Fld_Destroy(d);
      return ok;
    };
    bool ok = field("layer", OFTString, 128) && field("color", OFTInteger, 0) && field("entity", OFTString, 16) &&
              field("id", OFTInteger64, 0) && field("z", OFTReal, 0);
    if (kind >= 1) ok = ok && field("z_min", OFTReal, 0) && field("z_max", OFTReal, 0) && field("length", OFTReal, 0);
    if (kind == 2) ok = ok && field("area", OFTReal, 0);
    if (kind == 0)
      ok = ok && field("text", OFTString, 254) && field("text_h", OFTReal, 0) && field("angle", OFTReal, 0) &&
           field("block", OFTString, 128);
    if (attributesOn_) ok = ok && field(CodeField(), OFTString, 64);
    // Schema fields follow the fixed ones. Their names were chosen beforehand to avoid clashes
    // with these.
    for (size_t i = 0; ok && attributesOn_ && i < schema_.size(); ++i) ok = SchemaField(l, schema_[i]);
    if (!ok) {
      Fail(why, "cannot create the fields of " + name + ": " + GdalMessage());
      return nullptr;
    }
    layers_[kind] = l;
    return l;
  }

  // Maps a catalogue type to an OGR field. A width of 0 means that none was declared.
  bool SchemaField(OGRLayerH l, const GisFieldDef& def) const {
    OGRFieldType type = OFTString;
    int width = 0;
    switch (def.kind) {
      case 1:
        // Nine digits fit a 32-bit integer (999999999 is below 2147483647), ten may not. An
        // undeclared width could hold anything, so it takes 64 bits too.
        type = def.width == 0 || def.width > 9 ? OFTInteger64 : OFTInteger;
        width = def.width;
        break;
      case 2: type = OFTReal; width = def.width; break;
      case 3: type = OFTInteger; break;
      case 4: type = OFTDate; break;
      default:
        // A Shapefile's text field holds at most 254 bytes, which also serves as the width when
        // none is declared. In a GeoPackage 0 stays 0 and leaves the text unbounded.
        width = kind_ == 1 ? (def.width > 0 ? std::min(def.width, 254) : 254) : def.width;
        break;
    }
    OGRFieldDefnH d = OGR_Fld_Create(def.fieldName.c_str(), type);
    if (width > 0) OGR_Fld_SetWidth(d, width);
    // Decimals are passed on only with a declared width, as the two together describe the number's
    // layout.
    if (def.kind == 2 && def.width > 0) OGR_Fld_SetPrecision(d, def.decimals);
    // OGR has no boolean base type; it is an integer with a subtype.
    if (def.kind == 3) OGR_Fld_SetSubType(d, OFSTBoolean);
    const bool ok = OGR_L_CreateField(l, d, TRUE) == OGRERR_NONE;
    OGR_Fld_Destroy(d);
    return ok;
  }

  int kind_;
  fs::path path_;
  OGRSpatialReferenceH srs_;
  GDALDatasetH ds_ = nullptr;
  bool transaction_ = false;
  OGRLayerH layers_[3] = {};
  int written_[3] = {};
  std::vector<GisFieldDef> schema_;
  std::map<std::string, size_t> index_;  // by catalogue name
  bool attributesOn_ = false;
  int unmatched_ = 0;
};

}  // namespace

// Works in two passes: columns of the same name are first merged across the layers, then the
// merged fields get names that are legal and unique in the output. The result keeps the order in
// which names first appear.
std::vector<GisFieldDef> BuildGisAttributeSchema(const qv3d::cad::CadEntityAttributeSource& source,
                                                 const std::vector<std::string>& layers, int kind,
                                                 std::vector<std::string>* notes) {
  auto note = [&](const std::string& text) {
    if (notes) notes->push_back(text);
  };
  std::vector<GisFieldDef> schema;
  std::map<std::string, size_t> byName;
  for (const std::string& layer : layers) {
    for (const qv3d::cad::AttributeColumn& c : source.LayerColumns(layer)) {
      // The key ignores ASCII case, so "Width" and "WIDTH" become one field, which keeps the
      // spelling met first.
      const std::string key = UpperAscii(c.name);
      auto it = byName.find(key);
      if (it == byName.end()) {
        byName.emplace(key, schema.size());
        schema.push_back({c.name, c.kind, c.width, c.decimals, c.name});
        continue;
      }
      GisFieldDef& f = schema[it->second];
      if (f.kind == c.kind) {
        // For text, 0 means unbounded and wins: widths 20 and 50 give 50, but 20 and 0 give 0.
        // Other types take the larger width.
        f.width = f.kind == 0 && (f.width == 0 || c.width == 0) ? 0 : std::max(f.width, c.width);
        f.decimals = std::max(f.decimals, c.decimals);
      } else {
        note("field " + f.name + " is " + GisFieldTypeName(f.kind) + " and " + GisFieldTypeName(c.kind) +
             " on different layers: written as Text");
        // Text can hold the values of both types. Width 0 drops the limit that belonged to the
        // former type.
        f.kind = 0;
        f.width = 0;
        f.decimals = 0;
      }
    }
  }
  // The fixed field names in upper case, to match the UpperAscii lookups. Both code field names
  // are reserved whichever format is written.
  const std::set<std::string> reserved = {"LAYER", "COLOR", "ENTITY", "ID",   "Z",     "Z_MIN",        "Z_MAX",    "LENGTH",
                                "AREA",  "TEXT",  "TEXT_H", "ANGLE", "BLOCK", "FEATURE_CODE", "FEAT_CODE"};
  std::set<std::string> used = reserved;
  const size_t limit = kind == 1 ? 10 : 63;
  // The name's first bytes within the limit, never half a character: a field
  // name cut inside a UTF-8 sequence would not read back.
  auto head = [](const std::string& name, size_t bytes) { return name.substr(0, lumetra::base::Utf8Fit(name, bytes)); };
  for (GisFieldDef& f : schema) {
    std::string candidate = head(f.name, limit);
    // Two bytes are held back for the suffix, so the name stays within the limit: "Layer" becomes
    // "Layer_A".
    if (reserved.count(UpperAscii(candidate))) candidate = head(f.name, limit - 2) + "_A";
    // The comparison ignores case because column names in SQLite do. In a Shapefile ELEVATION_TOP
    // is cut to ELEVATION_; ELEVATION_BASE would give the same and becomes ELEVATIO_2, with the
    // stem shortened to make room for the number.
    for (int k = 2; used.count(UpperAscii(candidate)); ++k) {
      const std::string suffix = "_" + std::to_string(k);
      candidate = head(f.name, limit - suffix.size()) + suffix;
    }
    used.insert(UpperAscii(candidate));
    f.fieldName = candidate;
    if (candidate != f.name) note("field " + f.name + " -> " + candidate);
  }
  return schema;
}

// Returns the number of entities, not of features: a mesh with 12 faces counts once but adds 12
// polygons. The result is filled only on success.
int32_t ExportDrawingGis(const DrafcoreApi& api, CadDwg drawing, const fs::path& path, int32_t epsg,
                         const std::string& wkt, const qv3d::cad::CadEntityAttributeSource* attributes,
                         const std::function<void(float)>& progress,
                         const std::function<void(const std::string&)>& log, GisExportResult* result,
                         std::string* error, const std::array<double, 3>& shift,
                         const std::string& provenance) {
  auto fail = [&](const char* step, const std::string& why) {
    CadIoFail(error, step, why, log);
    return -1;
  };
  const int kind = GisExportKind(path);
  if (kind == 0) return fail("gis_format", "not a .shp or .gpkg target: " + path.string());
  const GisReadApi& r = api;
  if (!drawing || !HasEntityReadApi(r)) return fail("gis_api", "this Drafcore lacks the entity read API");

  // The guard holds a reference, so it sees the handle assigned further down and releases it on
  // each return path. It is declared before the writer and thus destroyed after it, which keeps
  // the reference system alive until the dataset is closed.
  OGRSpatialReferenceH srs = nullptr;
  struct SrsGuard {
    OGRSpatialReferenceH& h;
    ~SrsGuard() {
      if (h) OSRRelease(h);
    }
  } guard{srs};
  // A valid EPSG code takes precedence over the WKT. A code or text that cannot be read ends the
  // export, whereas having neither is just logged.
  if (epsg >= 1) {
    srs = OSRNewSpatialReference(nullptr);
    if (OSRImportFromEPSG(srs, epsg) != OGRERR_NONE)
      return fail("gis_crs", "EPSG:" + std::to_string(epsg) + " not known to PROJ");
  } else if (!wkt.empty()) {
    srs = OSRNewSpatialReference(nullptr);
    if (!pg::ReadCrsText(wkt, *OGRSpatialReference::FromHandle(srs)))
      return fail("gis_crs", "the project WKT is not readable by GDAL");
  } else if (log) {
    log("[cad-io] WARNING step=gis_crs reason=the project declares no coordinate system: the GIS export goes out "
        "without one");
  }
  // Without this GDAL follows the authority's axis order, which for EPSG:4326 is latitude first,
  // while the coordinates here are written as x, y.
  if (srs) OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
  // Text angles, arc angles and ellipse turns read in degrees; the caller's unit comes back on return.
  const EngineDegreesScope degrees(r);

  // Block members are written through their inserts only.
  std::unordered_set<void*> members;
  std::map<uint32_t, std::string> blockNames;
  // If one of these calls is absent, both tables stay empty and inserts get "?" as their block
  // name.
  if (r.CadGetFirstBlock && r.CadGetNextBlock && r.CadBlockGetFirstPtr && r.CadBlockGetNextPtr &&
      r.CadGetEntityByPtr && r.CadBlockGetName && r.CadBlockGetID) {
    // One step count over blocks and members bounds the walk of a damaged list.
    size_t steps = 0;
    for (CadBlock b = r.CadGetFirstBlock(drawing); b && steps < 1000000; b = r.CadGetNextBlock(drawing, b), ++steps) {
      for (CadNode n = r.CadBlockGetFirstPtr(b); n && steps < 5000000; n = r.CadBlockGetNextPtr(b, n), ++steps)
        if (CadEnt e = r.CadGetEntityByPtr(n)) members.insert(e);
      // A deleted block keeps its members out of the export but lends its name to no insert.
      if (!(r.CadBlockGetDeleted && r.CadBlockGetDeleted(b))) blockNames[r.CadBlockGetID(b)] = cadhost::EngineBlockName(r, b);
    }
  }

  // For "out/plan.shp" the target is the folder "out/plan", which holds the three Shapefiles.
  const fs::path out = kind == 1 ? path.parent_path() / path.stem() : path;
  GisLayerWriter writer(kind, out, srs);

  std::map<std::string, int> skipped, approximated;
  int total = 0, seen = 0, exported = 0, coded = 0;
  std::vector<CadLayer> layers;
  std::vector<std::string> layerNames;
  // The layers are collected up front because the schema and the progress total are needed before
  // the first entity is written. The cap ends the walk of a list that loops.
  for (CadLayer l = r.CadGetFirstLayer(drawing); l && layers.size() < 65536; l = r.CadGetNextLayer(drawing, l)) {
    if (r.CadLayerGetDeleted && r.CadLayerGetDeleted(l)) continue;
    layers.push_back(l);
    layerNames.push_back(cadhost::EngineExportLayerName(r, l));
    if (r.CadLayerCountEntities) total += std::max(0, r.CadLayerCountEntities(l));
  }
  if (attributes && !r.CadEntityGetID) attributes = nullptr;  // no way to ask for an entity's attributes
  if (attributes) {
    std::vector<std::string> notes;
    std::vector<GisFieldDef> schema = BuildGisAttributeSchema(*attributes, layerNames, kind, &notes);
    if (log) {
      log(std::string("[cad-io] gis attributes code_field=") + writer.CodeField() +
          " fields=" + std::to_string(schema.size()));
      for (const std::string& n : notes) log("[cad-io] gis " + n);
    }
    // Precedes the first Write so that the layers are created with these fields.
    writer.SetSchema(std::move(schema));
  }
  std::string why;
  if (!writer.Create(&why)) return fail("gis_create", why);
  writer.SetProvenance(provenance);
  if (progress) progress(0);
  for (CadLayer l : layers) {
    const std::string layerName = cadhost::EngineExportLayerName(r, l);
    int layerColour = r.CadLayerGetColor ? r.CadLayerGetColor(l) : 7;
    // Colours outside 1 to 255 are no palette entries; the layer then falls back to 7.
    if (layerColour < 1 || layerColour > 255) layerColour = 7;
    size_t guard2 = 0;
    for (CadEnt e = r.CadLayerGetFirstEntity(l); e && guard2 < 50000000; e = r.CadLayerGetNextEntity(l, e), ++guard2) {
      if (members.count(e)) continue;
      // Reports once per 256 entities to keep the callback cheap. Without a known total it passes
      // -1, and the cap at 1 covers a layer count that was too low.
      if (++seen % 256 == 0 && progress) progress(total >= 1 ? std::min(1.0f, float(seen) / float(total)) : -1.0f);
      if (r.CadEntityGetDeleted && r.CadEntityGetDeleted(e)) continue;
      int colour = r.CadEntityGetColor ? r.CadEntityGetColor(e) : 0;
      // An entity colour outside the palette, such as 256, takes the layer's colour, so the
      // written value lies between 1 and 255.
      if (colour < 1 || colour > 255) colour = layerColour;
      const uint32_t id = r.CadEntityGetID ? r.CadEntityGetID(e) : 0;
      std::vector<Feature> features;
      Feature f;
      const int type = r.CadEntityGetType(e);
      if (type == 1) {
        Point p{};
        r.CadPointGetCoord(e, &p[0], &p[1], &p[2]);
        f.entity = "POINT";
        f.points = {p};
        // The text the point shows through its style goes with it.
        if (const std::optional<cadtools::PointLabel> label = cadtools::PointLabelOf(r, drawing, e)) {
          f.text = label->text;
          for (char& c : f.text)
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
          f.hasText = true;
          f.textHeight = label->height;
          f.angle = label->rotation;
        }
        features.push_back(f);
      } else if (type == 2) {
        Point a{}, b{};
        r.CadLineGetPoint1(e, &a[0], &a[1], &a[2]);
        r.CadLineGetPoint2(e, &b[0], &b[1], &b[2]);
        f.kind = 1;
        f.entity = "LINE";
        f.points = {a, b};
        features.push_back(f);
      } else if (type == 3) {
        const int n = r.CadPlineGetNumVers(e);
        // A single vertex spans no line, so the entity is counted as skipped.
        if (n < 2) {
          ++skipped["POLYLINE_EMPTY"];
        } else {
          std::vector<Point> vertices(static_cast<size_t>(n));
          std::vector<double> bulges(static_cast<size_t>(n), 0.0);
          bool arcs = false;
          for (int i = 0; i < n; ++i) {
            int flag = 0;
            r.CadPlineGetVer(e, i, &vertices[i][0], &vertices[i][1], &vertices[i][2], &flag);
            const double b = r.CadPlineGetPrm ? r.CadPlineGetPrm(e, i) : 0.0;
            // A bulge is the tangent of a quarter of the arc's angle, and 0 is a straight segment.
            // A value that is not finite counts as straight, since it would spoil the computed arc
            // points.
            bulges[i] = std::isfinite(b) ? b : 0.0;
            arcs = arcs || std::fabs(bulges[i]) > 1e-12;
          }
          const int faces = r.CadPlineGetNumFaces && r.CadPlineGetFace ? r.CadPlineGetNumFaces(e) : 0;
          // With faces present the vertices are a mesh's shared corners and not a path, so they
          // must not be joined in order.
          if (faces != 0) {
            // A polyface mesh: one polygon per face of three or four vertices.
            bool any = false;
            for (int j = 0; j < faces && j < (1 << 24); ++j) {
              int idx[4] = {0, 0, 0, 0}, count = 0;
              r.CadPlineGetFace(e, j, &idx[0], &idx[1], &idx[2], &idx[3], &count);
              if (count <= 2) continue;
              Feature face = f;
              face.entity = "POLYFACE";
              face.kind = 2;
              for (int k = 0; k < (count >= 4 ? 4 : 3); ++k) {
                // Face indices count from 1, and a negative sign marks an invisible edge, so -3
                // refers to vertices[2]. Numbers out of range are dropped, and the check below
                // rejects a face left with fewer than 3 corners.
                const int number = std::abs(idx[k]);
                if (number >= 1 && number <= n) face.points.push_back(vertices[static_cast<size_t>(number - 1)]);
              }
              if (face.points.size() < 3) continue;
              features.push_back(std::move(face));
              any = true;
            }
            if (!any) ++skipped["POLYFACE_NO_FACE"];
          } else {
            f.entity = "POLYLINE";
            const bool closed = r.CadPlineGetClosed && r.CadPlineGetClosed(e);
            if (arcs) {
              f.points = SegmentBulgedPolyline(vertices, bulges, closed);
              ++approximated["POLYLINE_ARCS_AS_SEGMENTS"];
            } else {
              f.points = std::move(vertices);
            }
            // Some closed polylines repeat the first vertex at the end. As Write adds it again, A
            // B C A is cut to A B C here.
            if (closed && f.points.size() > 3 && f.points.back() == f.points.front()) f.points.pop_back();
            // Tested after the arcs are segmented, so two vertices joined by two arcs can still
            // become a polygon, while two joined by straight segments become a line.
            f.kind = closed && f.points.size() > 2 ? 2 : 1;
            if (closed && f.kind == 1) ++approximated["CLOSED_POLYLINE_UNDER_3_VERTICES_AS_LINE"];
            features.push_back(f);
          }
        }
      } else if (type == 4) {
        // Segments of at most 5 degrees in the entity's own plane, then into the world.
        const int sub = r.CadArcGetType ? r.CadArcGetType(e) : 1;
        ++approximated["ARC_AS_SEGMENTS"];
        Point c{};
        r.CadArcGetCenter(e, &c[0], &c[1], &c[2]);
        const double radius = r.CadArcGetRadius(e);
        if (sub == 2) {
          f.entity = "ARC";
          f.kind = 1;
          // Start and sweep are passed in degrees, which relies on the degrees scope opened above.
          f.points = SegmentEllipseArc(c[0], c[1], c[2], radius, radius, 0,
                                       r.CadArcGetStartAngle ? r.CadArcGetStartAngle(e) : 0.0,
                                       r.CadArcGetAngle ? r.CadArcGetAngle(e) : 360.0);
        } else {
          double rx = radius, ry = radius, rotation = 0;
          f.entity = "CIRCLE";
          if (sub == 3 && r.CadArcGetRadHor && r.CadArcGetRadVer) {
            f.entity = "ELLIPSE";
            rx = r.CadArcGetRadHor(e);
            ry = r.CadArcGetRadVer(e);
            rotation = r.CadArcGetRotAngle ? r.CadArcGetRotAngle(e) : 0.0;
          }
          f.kind = 2;
          f.points = SegmentEllipseArc(c[0], c[1], c[2], rx, ry, rotation, 0, 360);
          f.points.pop_back();  // the ring closes on its first point
        }
        const cadtools::OcsFrame frame = cadtools::EntityOcs(r, e);
        if (!frame.isWorld) {
          for (Point& p : f.points) {
            // A copy is needed because each world coordinate mixes the three local ones. With axes
            // (-1,0,0), (0,1,0) and (0,0,-1) the local point (5,2,1) becomes (-5,2,-1).
            const Point local = p;
            for (int k = 0; k < 3; ++k)
              p[k] = frame.xAxis[k] * local[0] + frame.yAxis[k] * local[1] + frame.zAxis[k] * local[2];
          }
        }
        features.push_back(f);
      } else if (type == 5) {
        std::string text = cadhost::EngineEntityText(r, e);
        for (char& c : text)
          if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        f.entity = "TEXT";
        f.points = {{r.CadTextGetX ? r.CadTextGetX(e) : 0, r.CadTextGetY ? r.CadTextGetY(e) : 0,
                     r.CadTextGetZ ? r.CadTextGetZ(e) : 0}};
        f.text = text;
        f.hasText = true;
        f.textHeight = r.CadTextGetHeight ? r.CadTextGetHeight(e) : 0;
        f.angle = r.CadTextGetAngle ? r.CadTextGetAngle(e) : 0;
        features.push_back(f);
      } else if (type == 6) {
        Point p{};
        if (r.CadInsBlockGetPoint) r.CadInsBlockGetPoint(e, &p[0], &p[1], &p[2]);
        f.entity = "INSERT";
        f.points = {p};
        ++approximated["INSERT_AS_POINT"];
        auto it = r.CadInsBlockGetBlockID ? blockNames.find(r.CadInsBlockGetBlockID(e)) : blockNames.end();
        // Write leaves the block field unset for an empty name, so "?" keeps an insert with an
        // unknown block recognisable as an insert.
        f.block = it == blockNames.end() || it->second.empty() ? "?" : it->second;
        features.push_back(f);
      } else {
        // The entity adds no feature, so it goes uncounted in the export, but its type shows up in
        // the summary.
        ++skipped[type == 10 ? "IMAGE" : "TYPE_" + std::to_string(type)];
      }
      lumetra::features::FeatureEntry entry;
      // Asked once per entity; the features made from it share the same entry.
      const bool hasAttributes = attributes && !features.empty() && attributes->EntityAttributes(id, entry);
      if (hasAttributes) ++coded;
      for (Feature& one : features) {
        // The shift is added after the turn into world axes, so it applies in world coordinates.
        for (Point& p : one.points)
          for (int k = 0; k < 3; ++k) p[k] += shift[k];
        if (!writer.Write(one, layerName, colour, id, hasAttributes ? &entry : nullptr, &why)) {
          // One failed write drops the whole output rather than leaving a partial export that
          // looks complete.
          writer.Discard();
          return fail("gis_write", why);
        }
      }
      if (!features.empty()) ++exported;
    }
  }
  std::string listing;
  int skippedTotal = 0;
  for (const auto& [code, n] : skipped) {
    if (n <= 0) continue;
    listing += (listing.empty() ? "" : ",") + code + "=" + std::to_string(n);
    skippedTotal += n;
  }
  std::string approximations;
  for (const auto& [code, n] : approximated)
    if (n > 0) approximations += (approximations.empty() ? "" : ",") + code + "=" + std::to_string(n);
  // Removes the dataset and any folder left empty, so a failed run leaves no empty target behind.
  // The skipped types go into the error to explain why nothing came out.
  if (exported == 0) {
    writer.Discard();
    return fail("gis_empty", "the drawing has no point, line, polygon or text to export" +
                                 (listing.empty() ? std::string() : " (not exportable: " + listing + ")"));
  }
  GisExportResult res;
  res.points = writer.Written(0);
  res.lines = writer.Written(1);
  res.polygons = writer.Written(2);
  // Closed explicitly because a failed commit shows up here, and the destructor would discard that
  // error.
  if (!writer.Close(&why)) return fail("gis_close", why);
  if (log && writer.Unmatched() > 0)
    log("[cad-io] WARNING step=gis_attributes reason=" + std::to_string(writer.Unmatched()) +
        " values have no field in their layer's schema: not written");
  res.skipped = skippedTotal;
  res.outputPath = out;
  res.summary = "points=" + std::to_string(res.points) + " lines=" + std::to_string(res.lines) +
                " polygons=" + std::to_string(res.polygons) + " skipped=" + std::to_string(skippedTotal) +
                (listing.empty() ? "" : " (" + listing + ")") +
                (approximations.empty() ? "" : " approximated=" + approximations) +
                (attributes ? " coded=" + std::to_string(coded) : "");
  res.coded = coded;
  if (log) {
    log("[cad-io] gis format=" + std::string(kind == 1 ? "shp" : "gpkg") + " crs=" +
        (epsg > 0 ? "EPSG:" + std::to_string(epsg) : srs ? "wkt" : "none") + " " + res.summary +
        " out=" + out.string());
  }
  if (result) *result = res;
  if (progress) progress(1);
  return exported;
}

}  // namespace lumetra::cadio
