// densor --compare-dsm: our surface model against a reference, cell by cell.
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tools/densor/build/covisibility.h"
#include "tools/densor/surface/tool_raster.h"

namespace lumetra::dense {

namespace {

// True when both texts name a reference system and the two differ.
bool DifferentCrs(const std::string& a, const std::string& b) {
  // A missing text counts as no difference, and so does one that cannot be parsed below.
  if (a.empty() || b.empty()) return false;
  OGRSpatialReferenceH ra = OSRNewSpatialReference(nullptr);
  OGRSpatialReferenceH rb = OSRNewSpatialReference(nullptr);
  // The import moves the pointer it is given along the text, so it works on copies with pointers
  // of their own.
  std::string ta = a, tb = b;
  char* pa = ta.data();
  char* pb = tb.data();
  bool different = false;
  if (OSRImportFromWkt(ra, &pa) == OGRERR_NONE && OSRImportFromWkt(rb, &pb) == OGRERR_NONE) {
    different = !OSRIsSame(ra, rb);
  }
  OSRDestroySpatialReference(ra);
  OSRDestroySpatialReference(rb);
  return different;
}

// Takes a copy, so the same differences can serve several quantiles whatever QuantileAt does to
// its input.
double QuantileOrNan(std::vector<double> values, double q) {
  return values.empty() ? std::numeric_limits<double>::quiet_NaN() : QuantileAt(values, q);
}

// A height of a band read as stored: not NaN, not the band's declared
// nodata, above -10000.
bool Measured(const ToolDsm& dsm, float value) {
  return !std::isnan(value) && !(dsm.hasNodata && value == dsm.nodata) && value > -10000;
}

}  // namespace

// Looks up the centre of each cell of ours in the reference cell that contains it, without
// interpolating. Returns 1 when a file cannot be opened or read, otherwise 0, however large the
// differences are.
int CompareDsm(const std::string& oursPath, const std::string& referencePath, std::FILE* log) {
  GDALDatasetH oursFile = OpenToolRaster(oursPath, log);
  // Stays null when ours failed to open as well, so the one test below covers both files.
  GDALDatasetH referenceFile = oursFile ? OpenToolRaster(referencePath, log) : nullptr;
  if (!referenceFile) {
    if (oursFile) GDALClose(oursFile);
    return 1;
  }
  const char* oursWkt = GDALGetProjectionRef(oursFile);
  const char* referenceWkt = GDALGetProjectionRef(referenceFile);
  // Done before the files are closed, since the projection texts belong to the datasets.
  if (DifferentCrs(oursWkt ? oursWkt : "", referenceWkt ? referenceWkt : "")) {
    std::fprintf(log, "WARNING the two DSMs declare different CRS: the comparison assumes the same\n");
  }
  ToolDsm ours, reference;
  const bool read = ReadToolDsm(oursFile, oursPath, ToolRead::AsStored, ours, nullptr) &&
                    ReadToolDsm(referenceFile, referencePath, ToolRead::AsStored, reference, nullptr);
  GDALClose(oursFile);
  GDALClose(referenceFile);
  if (!read) {
    std::fprintf(log, "FAIL read\n");
    return 1;
  }
  const double* g = ours.transform;
  const double* r = reference.transform;
  long long counted = 0;
  std::vector<double> dz, absDz;
  for (int j = 0; j < ours.height; ++j) {
    const double y = g[3] + (j + 0.5) * g[5];
    // Both the difference and r[5] are negative for a north-up grid: y = 98.75 with r[3] = 100 and
    // r[5] = -0.5 gives 2.5, so row 2.
    const double rowAt = std::floor((y - r[3]) / r[5]);
    if (!(rowAt >= 0 && rowAt < reference.height)) continue;
    for (int k = 0; k < ours.width; ++k) {
      const double x = g[0] + (k + 0.5) * g[1];
      const double columnAt = std::floor((x - r[0]) / r[1]);
      if (!(columnAt >= 0 && columnAt < reference.width)) continue;
      const float truth = reference.heights[static_cast<size_t>(rowAt) * reference.width + static_cast<size_t>(columnAt)];
      if (!Measured(reference, truth)) continue;
      // Counted per cell of ours, before asking whether ours is measured, so our gaps lower the
      // completeness. Under a reference twice as coarse, one of its cells can count four times.
      ++counted;
      const float value = ours.heights[static_cast<size_t>(j) * ours.width + k];
      if (!Measured(ours, value)) continue;
      // Positive where our surface lies higher.
      const float d = value - truth;
      dz.push_back(d);
      absDz.push_back(std::fabs(d));
    }
  }
  long long half = 0, one = 0;
  // The limits are inclusive and nested: 0.7 counts towards 1 m but not towards 0.5 m.
  for (double a : absDz) half += a <= 0.5, one += a <= 1.0;
  const double pairs = static_cast<double>(absDz.size());
  std::fprintf(log, "dsm compare: ours %dx%d cell %.3f m, reference %dx%d cell %.3f m\n", ours.width, ours.height,
               g[1], reference.width, reference.height, r[1]);
  std::fprintf(log, "  completeness %.1f%% (%lld of %lld reference cells inside our grid)\n",
               counted > 0 ? pairs * 100.0 / static_cast<double>(counted) : 0.0, static_cast<long long>(absDz.size()),
               counted);
  std::fprintf(log,
               "  |dz| median %.3f m, 90%% %.3f m, 95%% %.3f m; signed median %+.3f m; within 0.5 m %.1f%%, 1 m %.1f%%\n",
               QuantileOrNan(absDz, 0.5), QuantileOrNan(absDz, 0.9), QuantileOrNan(absDz, 0.95), QuantileOrNan(dz, 0.5),
               pairs > 0 ? half * 100.0 / pairs : 0.0, pairs > 0 ? one * 100.0 / pairs : 0.0);
  return 0;
}

}  // namespace lumetra::dense
