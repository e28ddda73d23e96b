/*
 * Turns the layers of a GIS source into plain records of vertices, heights and attributes, in the
 * project's coordinate system when one is given. SurveyLayers runs first over one open dataset,
 * reports the layers it picks and cuts the work into items; ReadAllItems then spreads these over
 * threads and returns the results in item order. For an item, ReadItem opens its own dataset,
 * transformation and surface, and ConvertGeometry breaks each geometry down to curves whose
 * vertices are first transformed and then given heights. The workers share the context, whose
 * atomic counter feeds the progress report.
 */
#include "tools/gisvex/gis_reader.h"

#include <algorithm>

#include "base/parallel_for.h"
#include "base/text.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "tools/cartex/converter_output.h"

namespace lumetra::gisvex {

void DatasetCloser::operator()(GDALDataset* dataset) const { GDALClose(dataset); }

namespace {

using cartex::ReportFraction;

constexpr int64_t kItemFeatures = 4096;

struct TransformDeleter {
  void operator()(OGRCoordinateTransformation* t) const { OGRCoordinateTransformation::DestroyCT(t); }
};
using TransformPtr = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

// A transformation between copies of both systems in easting-first order.
TransformPtr MakeTransform(const OGRSpatialReference& from, const OGRSpatialReference& to) {
  // Copied because the axis order is changed here, while the originals are const and the project's
  // is shared by all workers. Without that order a system such as EPSG:4326 would take latitude
  // first, swapping x and y.
  OGRSpatialReference a(from), b(to);
  a.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  b.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return TransformPtr(OGRCreateCoordinateTransformation(&a, &b));
}

// Looks up heights in the first band of a raster. Each work item has its own sampler, since one
// GDAL dataset must not be used by several threads at once; band_ points into dataset_ and is
// valid only as long as that is open.
class SurfaceSampler {
 public:
  bool Open(const std::string& path, const OGRSpatialReference* project) {
    // A raster held before is closed first; a failed open leaves the sampler closed.
    band_ = nullptr;
    transform_.reset();
    dataset_.reset();
    dataset_.reset(static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                                        nullptr, nullptr)));
    if (!dataset_ || dataset_->GetRasterCount() < 1 || dataset_->GetGeoTransform(gt_) != CE_None) {
      dataset_.reset();
      return false;
    }
    band_ = dataset_->GetRasterBand(1);
    int has = 0;
    noData_ = band_->GetNoDataValue(&has);
    hasNoData_ = has != 0;
    const OGRSpatialReference* srs = dataset_->GetSpatialRef();
    // The direction is project to raster, because Sample is asked in project coordinates. When
    // either system is unknown, positions are used as they are.
    if (srs && project && !srs->IsSame(project)) transform_ = MakeTransform(*project, *srs);
    return true;
  }
  bool IsOpen() const { return band_ != nullptr; }
  bool Sample(double x, double y, double& value) const {
    if (transform_ && !transform_->Transform(1, &x, &y)) return false;
    // The geotransform gives x and y from column and row; this solves it the other way round. With
    // {1000, 2, 0, 5000, 0, -2} and the position 1005, 4993, det is -4, the column is floor(-10 /
    // -4) = 2 and the row floor(-14 / -4) = 3.
    double det = gt_[1] * gt_[5] - gt_[2] * gt_[4];
    if (det == 0) return false;
    // Floor, not a cast, so that -0.5 becomes -1 and is rejected instead of landing in cell 0.
    double col = std::floor((gt_[5] * (x - gt_[0]) - gt_[2] * (y - gt_[3])) / det);
    double row = std::floor((gt_[1] * (y - gt_[3]) - gt_[4] * (x - gt_[0])) / det);
    // Written as a negation so that NaN is rejected too, before the casts to int below.
    if (!(col >= 0 && row >= 0 && col < band_->GetXSize() && row < band_->GetYSize())) return false;
    double v = 0;
    if (band_->RasterIO(GF_Read, static_cast<int>(col), static_cast<int>(row), 1, 1, &v, 1, 1, GDT_Float64, 0, 0,
                        nullptr) != CE_None)
      return false;
    // A no-data value of NaN never equals itself, so the isfinite test has to catch it.
    if ((hasNoData_ && v == noData_) || !std::isfinite(v)) return false;
    value = v;
    return true;
  }

 private:
  DatasetPtr dataset_;
  GDALRasterBand* band_ = nullptr;
  double gt_[6] = {0, 1, 0, 0, 0, 1};
  double noData_ = 0;
  bool hasNoData_ = false;
  TransformPtr transform_;
};

// What one work item needs while it converts geometries.
struct ItemState {
  OGRCoordinateTransformation* transform = nullptr;
  const SurfaceSampler* sampler = nullptr;
  double densify = 0;
  LayerReadResult* result = nullptr;
};

struct FeatureHeight {
  double value = 0;
  bool fromField = false;
};

// Picks in this order: the field's value, the vertex's own Z in a 3D geometry, the surface, the
// constant. So with --z-const 12 and a surface, a 2D vertex outside the raster gets 12 and is
// counted as missed.
double VertexHeight(const ItemState& s, double x, double y, double ownZ, bool curve3d, const FeatureHeight& h) {
  if (curve3d && !h.fromField) return ownZ;
  if (h.fromField || !s.sampler) return h.value;
  double v;
  if (s.sampler->Sample(x, y, v)) return v;
  ++s.result->dsmMissedVertices;
  return h.value;
}

GisPart AppendCurveVertices(const ItemState& s, const OGRSimpleCurve& curve, bool closed, const FeatureHeight& h,
                            int32_t kind) {
  GisPart part;
  part.kind = kind;
  int n = curve.getNumPoints();
  std::vector<double> x(n), y(n), z(n);
  for (int i = 0; i < n; ++i) {
    x[i] = curve.getX(i);
    y[i] = curve.getY(i);
    z[i] = curve.getZ(i);
  }
  // Done before any height is looked up, since the sampler and the densify step both work in
  // project coordinates. Z is not passed, so a vertex keeps its own elevation.
  if (s.transform && n > 0) s.transform->Transform(n, x.data(), y.data());
  // A ring repeats its first vertex at the end, but the writer closes kind 2 by a flag: a square
  // of five points is kept as four.
  if (closed && n >= 2 && x[0] == x[n - 1] && y[0] == y[n - 1]) --n;
  bool is3d = curve.Is3D();
  bool densify = s.sampler && s.densify > 0 && !is3d && !h.fromField;
  for (int i = 0; i < n; ++i) {
    part.xyz.insert(part.xyz.end(), {x[i], y[i], VertexHeight(s, x[i], y[i], z[i], is3d, h)});
    bool follows = i + 1 < n || (closed && n >= 3);
    if (!densify || !follows) continue;
    int j = (i + 1) % n;
    double dx = x[j] - x[i], dy = y[j] - y[i];
    // The segment is cut into k equal pieces: 10 units with a step of 2.5 give k = 4 and three new
    // vertices, at 2.5, 5 and 7.5. Below 2 there is nothing to insert, and the negated test stops
    // NaN as well.
    double k = std::floor(std::hypot(dx, dy) / s.densify);
    if (!(k >= 2)) continue;
    long long steps = k > 1e7 ? 10000000LL : static_cast<long long>(k);  // a bound against absurd steps
    for (long long m = 1; m < steps; ++m) {
      double t = static_cast<double>(m) / steps, X = x[i] + t * dx, Y = y[i] + t * dy, Z;
      if (!s.sampler->Sample(X, Y, Z)) {
        Z = h.value;
        ++s.result->dsmMissedVertices;
      }
      part.xyz.insert(part.xyz.end(), {X, Y, Z});
    }
  }
  return part;
}

void ConvertGeometry(const ItemState& s, const OGRGeometry& g, const FeatureHeight& h, GisFeatureRecord& rec,
                     int depth = 0) {
  if (depth > 64) return;  // nesting of collections deep enough to be hostile
  LayerReadResult& r = *s.result;
  OGRwkbGeometryType type = wkbFlatten(g.getGeometryType());
  if (type == wkbPoint) {
    const auto& p = *g.toPoint();
    if (p.IsEmpty()) return;  // a collection's empty member has no vertex to draw
    OGRLineString line;
    if (p.Is3D()) line.addPoint(p.getX(), p.getY(), p.getZ());
    else line.addPoint(p.getX(), p.getY());
    GisPart part = AppendCurveVertices(s, line, false, h, 0);
    if (!part.xyz.empty()) {
      rec.parts.push_back(std::move(part));
      ++r.points;
    }
  } else if (type == wkbLineString || type == wkbLinearRing) {
    GisPart part = AppendCurveVertices(s, *static_cast<const OGRSimpleCurve*>(&g), false, h, 1);
    if (part.xyz.size() >= 6) {
      rec.parts.push_back(std::move(part));
      ++r.lines;
    }
  } else if (type == wkbPolygon || type == wkbTriangle) {
    for (const OGRLinearRing* ring : *g.toPolygon()) {
      GisPart part = AppendCurveVertices(s, *ring, true, h, 2);
      // Nine values are three vertices, counted after the closing one was dropped. Holes become
      // closed rings of their own, like the outline.
      if (part.xyz.size() >= 9) {
        rec.parts.push_back(std::move(part));
        ++r.polygonRings;
      }
    }
  } else if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
    for (const OGRGeometry* member : *g.toGeometryCollection())
      if (member) ConvertGeometry(s, *member, h, rec, depth + 1);
  } else if (type == wkbPolyhedralSurface || type == wkbTIN) {
    // Surfaces of faces (a multipatch reads as TINs): each face as its rings.
    for (const OGRPolygon* face : *g.toPolyhedralSurface())
      if (face) ConvertGeometry(s, *face, h, rec, depth + 1);
  } else {
    // Curved types are approximated by straight segments and tried again. For a type it cannot
    // straighten, GDAL returns a copy of the same type; comparing the types keeps that from
    // recursing and counts it as not drawn.
    std::unique_ptr<OGRGeometry> linear(g.getLinearGeometry());
    if (linear && wkbFlatten(linear->getGeometryType()) != type) ConvertGeometry(s, *linear, h, rec, depth + 1);
    else ++r.notDrawnTypes[OGRGeometryTypeToName(g.getGeometryType())];
  }
}

// Text of a table whose code page is not declared (a DBF without .cpg and
// without a language driver byte) reaches us as its raw bytes; the drivers
// recode every declared one to UTF-8. Undeclared bytes that are not UTF-8 are
// read as Windows-1252, the code page such tables are written in here.
std::string TextAsUtf8(std::string text) {
  if (lumetra::base::IsValidUtf8(text)) return text;
  return lumetra::base::Windows1252ToUtf8(text);
}

// An empty result stands for unset and null alike; ReadItem leaves such values out of the
// attributes.
std::string FormatFieldValue(const OGRFeature& f, int i) {
  if (!f.IsFieldSetAndNotNull(i)) return {};
  const OGRFieldDefn* def = f.GetFieldDefnRef(i);
  char buf[64];
  switch (def->GetType()) {
    case OFTInteger:
      if (def->GetSubType() == OFSTBoolean) return f.GetFieldAsInteger(i) != 0 ? "1" : "0";
      return std::to_string(f.GetFieldAsInteger(i));
    case OFTInteger64: return std::to_string(f.GetFieldAsInteger64(i));
    case OFTReal:
      std::snprintf(buf, sizeof buf, "%.15g", f.GetFieldAsDouble(i));
      return buf;
    case OFTDate:
    case OFTDateTime: {
      int y, mo, d, h, mi, tz;
      float sec;
      if (!f.GetFieldAsDateTime(i, &y, &mo, &d, &h, &mi, &sec, &tz)) return f.GetFieldAsString(i);
      // A time whose seconds are not a clock's (a damaged file) is given as the file has it.
      if (!(sec >= 0.0f && sec < 61.0f)) return TextAsUtf8(f.GetFieldAsString(i));
      if (def->GetType() == OFTDate) std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
      else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, static_cast<int>(sec));
      return buf;
    }
    default: return TextAsUtf8(f.GetFieldAsString(i));
  }
}

std::string CrsText(const OGRSpatialReference* srs) {
  if (!srs) return "none";
  const char* auth = srs->GetAuthorityName(nullptr);
  const char* code = srs->GetAuthorityCode(nullptr);
  if (auth && code) return std::string(auth) + ":" + code;
  const char* name = srs->GetName();
  return name ? name : "?";
}

}  // namespace

LayerSurvey SurveyLayers(void* handle, const GisConvertOptions& o, const OGRSpatialReference* project) {
  auto* ds = static_cast<GDALDataset*>(handle);
  LayerSurvey survey;
  for (int li = 0; li < ds->GetLayerCount(); ++li) {
    OGRLayer* layer = ds->GetLayer(li);
    if (!layer) continue;
    std::string name = layer->GetName();
    if (!o.layers.empty() && !o.layers.count(name)) continue;
    OGRwkbGeometryType type = layer->GetGeomType();
    if (wkbFlatten(type) == wkbNone) {
      std::fprintf(stderr, "skipped layer=%s reason=no geometry\n", name.c_str());
      continue;
    }
    ++survey.selectedLayers;
    GIntBig count = layer->GetFeatureCount(TRUE);
    const OGRSpatialReference* srs = layer->GetSpatialRef();
    bool degrees = false;
    OGREnvelope env;
    // A geographic system is doubted when the extent cannot be degrees, such as a MaxX of 500000.
    // If the extent cannot be had, the declaration is believed.
    if (srs && srs->IsGeographic() && layer->GetExtent(&env, TRUE) == OGRERR_NONE)
      degrees = env.MinX < -360 || env.MaxX > 360 || env.MinY < -90 || env.MaxY > 90;
    // This word is only for the report; ReadItem makes the same choice on its own from
    // degreesMismatch and IsSame, so the two have to be changed together.
    const char* action = "as_is";
    if (project) {
      if (!srs || degrees) action = "assumed_project";
      else action = srs->IsSame(project) ? "same" : "transformed";
    }
    if (degrees)
      std::fprintf(stderr,
                   "WARNING layer=%s reason=declared in degrees but the coordinates are not: taken in the project's "
                   "system\n",
                   name.c_str());
    std::fprintf(stderr, "layer name=%s features=%lld geometry=%s crs=%s crs_action=%s\n", name.c_str(),
                 static_cast<long long>(count), OGRGeometryTypeToName(type), CrsText(srs).c_str(), action);
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    if (!o.layerField.empty() && defn->GetFieldIndex(o.layerField.c_str()) < 0)
      std::fprintf(stderr, "WARNING layer=%s reason=no field %s: the CAD layer is the GIS layer\n", name.c_str(),
                   o.layerField.c_str());
    if (!o.zField.empty() && defn->GetFieldIndex(o.zField.c_str()) < 0)
      std::fprintf(stderr, "WARNING layer=%s reason=no field %s: elevation as without it\n", name.c_str(),
                   o.zField.c_str());
    // Splitting pays only when the driver can jump to a feature; otherwise each item would read
    // past all those before it. 10000 features become items at 0, 4096 and 8192, the last with
    // 1808.
    if (count > kItemFeatures && layer->TestCapability(OLCFastSetNextByIndex)) {
      for (int64_t first = 0; first < count; first += kItemFeatures)
        survey.items.push_back({name, first, std::min<int64_t>(kItemFeatures, count - first), degrees});
    } else {
      survey.items.push_back({name, 0, -1, degrees});
    }
    if (count > 0) survey.expected += count;
  }
  return survey;
}

LayerReadResult LayerReaderContext::ReadItem(const LayerWorkItem& item) {
  LayerReadResult r;
  DatasetPtr ds(static_cast<GDALDataset*>(
      GDALOpenEx(options_.Source().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  if (!ds) {
    r.error = "cannot open " + options_.input;
    return r;
  }
  OGRLayer* layer = ds->GetLayerByName(item.layerName.c_str());
  if (!layer) {
    r.error = "layer not found: " + item.layerName;
    return r;
  }
  TransformPtr transform;
  const OGRSpatialReference* srs = layer->GetSpatialRef();
  if (project_ && !item.degreesMismatch && srs && !srs->IsSame(project_)) {
    transform = MakeTransform(*srs, *project_);
    if (!transform) {
      // Convert looks for the word "transformation" in this text to choose the exit code for a bad
      // coordinate system, so it must stay in the message.
      r.error = "no transformation from the layer's coordinate system to the project's";
      return r;
    }
  }
  SurfaceSampler sampler;
  if (!options_.surface.empty() && options_.zField.empty() && !sampler.Open(options_.surface.string(), project_)) {
    r.error = "cannot read the surface " + options_.surface.string();
    return r;
  }
  OGRFeatureDefn* defn = layer->GetLayerDefn();
  int layerField = options_.layerField.empty() ? -1 : defn->GetFieldIndex(options_.layerField.c_str());
  int zField = options_.zField.empty() ? -1 : defn->GetFieldIndex(options_.zField.c_str());
  double base = options_.zConstGiven ? options_.zConst : 0.0;
  bool hasSource = zField >= 0 || sampler.IsOpen() || options_.zConstGiven;
  ItemState state{transform.get(), sampler.IsOpen() ? &sampler : nullptr, options_.densify, &r};

  layer->ResetReading();
  // Must follow ResetReading, which would put the cursor back to the start.
  if (item.firstFeature > 0) layer->SetNextByIndex(item.firstFeature);
  int64_t taken = 0;
  while (item.featureCount < 0 || taken < item.featureCount) {
    std::unique_ptr<OGRFeature> f(layer->GetNextFeature());
    if (!f) break;
    ++taken;
    GisFeatureRecord rec;
    rec.cadLayer = rec.featureCode = item.layerName;
    if (layerField >= 0) {
      std::string v = FormatFieldValue(*f, layerField);
      if (!v.empty()) rec.cadLayer = rec.featureCode = v;
    }
    for (int i = 0; i < defn->GetFieldCount(); ++i) {
      std::string v = FormatFieldValue(*f, i);
      if (!v.empty()) rec.attributes.emplace_back(TextAsUtf8(defn->GetFieldDefn(i)->GetNameRef()), std::move(v));
    }
    FeatureHeight h{base, false};
    if (zField >= 0) {
      // A feature whose field is null falls back to its own Z or the base height; no surface is
      // open when a field was named.
      if (f->IsFieldSetAndNotNull(zField)) h = {f->GetFieldAsDouble(zField), true};
      else ++r.zFieldMissing;
    }
    const OGRGeometry* g = f->GetGeometryRef();
    if (!g || g->IsEmpty()) {
      ++r.emptyGeometry;
    } else {
      if (!g->Is3D() && !hasSource) ++r.flat2d;
      ConvertGeometry(state, *g, h, rec);
    }
    ++r.featuresRead;
    if (!rec.parts.empty()) r.features.push_back(std::move(rec));
    // fetch_add returns the count before this feature, so n differs for every feature across all
    // workers and a report comes once in 256 of them. expected_ is at least 1, so the division
    // holds.
    uint64_t n = featuresRead_.fetch_add(1) + 1;
    // A layer that counts fewer features than it gives (or none) never carries the
    // fraction past the whole.
    if (n % 256 == 0)
      ReportFraction("gis_read", std::min(1.0, static_cast<double>(n) / static_cast<double>(expected_)));
  }
  return r;
}

std::vector<LayerReadResult> ReadAllItems(const std::vector<LayerWorkItem>& items, LayerReaderContext& context) {
  std::vector<LayerReadResult> results(items.size());
  const unsigned t = std::thread::hardware_concurrency();
  // Two threads are left free: 8 give 6. An unknown count comes as 0 and, like 1 or 2, gives one
  // thread, since subtracting would leave none or wrap the unsigned value.
  const unsigned threads = t >= 3 ? t - 2 : 1;
  // Each call writes only its own slot of a vector sized beforehand, so no lock is needed.
  base::ParallelFor(items.size(), threads, [&](size_t i) { results[i] = context.ReadItem(items[i]); });
  return results;
}

}  // namespace lumetra::gisvex
