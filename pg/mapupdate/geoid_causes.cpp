/*
 * Turns geoid undulations into candidate height differences, one value per measure.
 * BuildKnownCauses gets them by two routes: MinusUndulations asks the geoid service for EGM2008,
 * and SampleGeoidGrid interpolates the named rasters, whose pairwise differences become causes.
 * GeoidKnown recomputes an EGM2008 cause at other points from its label alone, so the names
 * written by BuildKnownCauses must keep matching what IsComputableGeoidCause and GeoidCauseSign
 * look for.
 */
#include "pg/mapupdate/geoid_causes.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <memory>

#include "pg/gdal_quiet.h"
#include "pg/geoid.h"
#include "pg/proj_data.h"

namespace lumetra::mapupdate {

namespace {

// GeoidCauseSign looks for this at the very start of a label, so the cause name in
// BuildKnownCauses has to begin with the same text, letter case included.
const char kMapOnEllipsoid[] = "carta sull'ellissoide";

// -N at every (x, y) of the points (the geoid service lowers z = 0 by N).
bool MinusUndulations(const std::string& crs, std::vector<pg::Vec3>& points, std::string* error) {
  std::vector<pg::Vec3*> pointers;
  pointers.reserve(points.size());
  for (pg::Vec3& p : points) pointers.push_back(&p);
  return pg::GeoidUndulationsAt(crs, pointers, nullptr, error);
}

}  // namespace

bool IsComputableGeoidCause(const std::string& label) {
  return label.size() > 6 && label.find("EGM2008") != std::string::npos;
}

double GeoidCauseSign(const std::string& label) { return label.rfind(kMapOnEllipsoid, 0) == 0 ? -1.0 : 1.0; }

std::vector<KnownCause> BuildKnownCauses(const std::vector<MapMeasure>& measures, const std::string& crs,
                                         bool useEgm2008, const std::vector<GeoidGrid>& grids, std::string* note) {
  std::vector<KnownCause> causes;
  if (useEgm2008 && !crs.empty()) {
    std::vector<pg::Vec3> points;
    points.reserve(measures.size());
    for (const MapMeasure& m : measures) points.push_back({m.x, m.y, 0});
    std::string error;
    if (MinusUndulations(crs, points, &error)) {
      KnownCause onEllipsoid{"carta sull'ellissoide (EGM2008)", {}}, modelOnEllipsoid{"modello sull'ellissoide (EGM2008)", {}};
      for (const pg::Vec3& p : points) {
        // p.z is -N here. With N = 45 a map on the ellipsoid reads 45 m higher than the model, so
        // model minus map is -45; a model on the ellipsoid gives +45.
        onEllipsoid.values.push_back(p.z);
        modelOnEllipsoid.values.push_back(-p.z);
      }
      causes.push_back(std::move(onEllipsoid));
      causes.push_back(std::move(modelOnEllipsoid));
    } else if (note) {
      *note = "geoide EGM2008 non disponibile: " + error;
    }
  }
  std::vector<std::vector<double>> sampled(grids.size());
  for (size_t g = 0; g < grids.size(); ++g) {
    std::string error;
    // One failing grid ends the work: no pair is built, even from grids already sampled, while
    // EGM2008 causes found above are still returned.
    if (!SampleGeoidGrid(grids[g].path, crs, measures, sampled[g], &error)) {
      if (note) *note = error;
      return causes;
    }
  }
  if (grids.size() >= 2) {
    for (size_t a = 0; a < grids.size(); ++a) {
      for (size_t b = 0; b < grids.size(); ++b) {
        if (a == b) continue;
        KnownCause pair{"geoide: carta " + grids[a].name + ", modello " + grids[b].name, {}};
        pair.values.reserve(measures.size());
        // A height above a geoid is the ellipsoidal height h less N, so model minus map is (h -
        // Nb) - (h - Na) = Na - Nb.
        for (size_t i = 0; i < measures.size(); ++i) pair.values.push_back(sampled[a][i] - sampled[b][i]);
        causes.push_back(std::move(pair));
      }
    }
  }
  return causes;
}

bool SampleGeoidGrid(const std::string& gridPath, const std::string& crs, const std::vector<MapMeasure>& measures,
                     std::vector<double>& values, std::string* error) {
  const auto fail = [error](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  pg::QuietGdalErrors quiet;
  std::unique_ptr<GDALDataset, void (*)(GDALDataset*)> grid(
      static_cast<GDALDataset*>(GDALOpen(gridPath.c_str(), GA_ReadOnly)), [](GDALDataset* d) { GDALClose(d); });
  double gt[6];
  if (!grid || grid->GetRasterCount() < 1 || grid->GetGeoTransform(gt) != CE_None || gt[1] == 0 || gt[5] == 0)
    return fail("griglia non leggibile: " + gridPath);
  OGRSpatialReference source, target;
  const bool sourceRead = pg::ReadCrsText(crs, source);
  const char* wkt = grid->GetProjectionRef();
  const bool targetRead = wkt && *wkt ? target.importFromWkt(wkt) == OGRERR_NONE : target.importFromEPSG(4326) == OGRERR_NONE;
  // Both systems take x as longitude or easting; without this EPSG:4326 would expect latitude
  // first.
  source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation, void (*)(OGRCoordinateTransformation*)> transform(
      sourceRead && targetRead ? OGRCreateCoordinateTransformation(&source, &target) : nullptr,
      OGRCoordinateTransformation::DestroyCT);
  if (!transform) return fail("trasformazione verso la griglia fallita");
  GDALRasterBand* band = grid->GetRasterBand(1);
  const int width = grid->GetRasterXSize(), height = grid->GetRasterYSize();
  values.clear();
  values.reserve(measures.size());
  for (const MapMeasure& m : measures) {
    double x = m.x, y = m.y;
    if (!transform->Transform(1, &x, &y)) return fail("trasformazione verso la griglia fallita");
    // The geotransform refers to cell corners and the values to cell centres, hence the half cell.
    // With origin 9.95 and step 0.1, x = 10.5 gives u = 5, the centre of column 5.
    const double u = (x - gt[0]) / gt[1] - 0.5, v = (y - gt[3]) / gt[5] - 0.5;
    const double fi = std::floor(u), fj = std::floor(v);
    float h[4];
    // All four nodes must exist, so with 21 columns fi may run from 0 to 19. The finiteness test
    // comes first because casting NaN or infinity to int is undefined.
    if (!std::isfinite(u) || !std::isfinite(v) || fi < 0 || fj < 0 || fi + 1 >= width || fj + 1 >= height ||
        band->RasterIO(GF_Read, static_cast<int>(fi), static_cast<int>(fj), 2, 2, h, 2, 2, GDT_Float32, 0, 0,
                       nullptr) != CE_None)
      return fail("punto fuori dalla griglia " + gridPath);
    const double fu = u - fi, fv = v - fj;
    values.push_back(((1 - fu) * h[0] + fu * h[1]) * (1 - fv) + ((1 - fu) * h[2] + fu * h[3]) * fv);
  }
  return true;
}

KnownCauseFunction GeoidKnown(const std::string& label, const std::string& crs) {
  return [label, crs](const std::vector<MapPoint>& points, std::vector<double>& values) {
    if (!IsComputableGeoidCause(label) || crs.empty()) return false;
    std::vector<pg::Vec3> copies;
    copies.reserve(points.size());
    for (const MapPoint& p : points) copies.push_back({p.x, p.y, 0});
    if (!MinusUndulations(crs, copies, nullptr)) return false;
    const double sign = GeoidCauseSign(label);
    // Cleared only after the lookup has succeeded, so a false answer leaves the caller's values as
    // they were.
    values.clear();
    for (const pg::Vec3& p : copies) values.push_back(sign * -p.z);
    return true;
  };
}

}  // namespace lumetra::mapupdate
