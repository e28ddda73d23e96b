#pragma once
// A coordinate transformation between two EPSG systems through GDAL's spatial
// reference library (PROJ), in longitude-latitude order: the independent
// oracle of the tests that check our geodesy or place real images.
#include <ogr_srs_api.h>

namespace lumetra::testing {

class ProjTransform {
 public:
  ProjTransform(int fromEpsg, int toEpsg) : from_(OSRNewSpatialReference(nullptr)), to_(OSRNewSpatialReference(nullptr)) {
    if (OSRImportFromEPSG(from_, fromEpsg) != OGRERR_NONE || OSRImportFromEPSG(to_, toEpsg) != OGRERR_NONE) return;
    OSRSetAxisMappingStrategy(from_, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(to_, OAMS_TRADITIONAL_GIS_ORDER);
    transform_ = OCTNewCoordinateTransformation(from_, to_);
  }
  ~ProjTransform() {
    if (transform_) OCTDestroyCoordinateTransformation(transform_);
    OSRDestroySpatialReference(from_);
    OSRDestroySpatialReference(to_);
  }
  ProjTransform(const ProjTransform&) = delete;
  ProjTransform& operator=(const ProjTransform&) = delete;

  bool ok() const { return transform_ != nullptr; }
  // Transforms one point in place; false when PROJ cannot.
  bool Apply(double& x, double& y, double& z) const { return transform_ && OCTTransform(transform_, 1, &x, &y, &z); }

 private:
  OGRSpatialReferenceH from_;
  OGRSpatialReferenceH to_;
  OGRCoordinateTransformationH transform_ = nullptr;
};

}  // namespace lumetra::testing
