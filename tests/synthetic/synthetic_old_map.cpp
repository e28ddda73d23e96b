/*
 * Reads a surface model, resamples it to a lowered 1 m raster, traces contours on that raster and
 * writes them as DXF text, followed by spot heights and boundary lines. The order of writing
 * matters, because features are numbered by their position and the displaced spots are recorded by
 * that number. The text is built in memory and written at the very end, so a failure before then
 * leaves the DXF path untouched.
 */
#include "synthetic_old_map.h"

#include <cstdio>
#include <vector>

#include "base/atomic_file.h"
#include "pg/mapupdate/map_measures.h"
#include "pg/terrain/contours.h"

namespace lumetra::synthetic {

namespace {
// Always returns false, so a caller can set the reason and leave in one statement; a null error is
// accepted.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}
}  // namespace

bool WriteSyntheticOldMap(const std::filesystem::path& dsm, const std::filesystem::path& dxf, SyntheticOldMap& map,
                          std::string* error) {
  mapupdate::DsmGrid grid;
  if (!mapupdate::LoadDsmGrid(grid, dsm.string())) return Fail(error, "cannot read the surface model " + dsm.string());
  const double west = grid.originX, north = grid.originY;
  // The pixel height is negative in a north-up model: a north edge at 200 with 100 rows of -0.5
  // puts the south edge at 150.
  const double east = west + grid.width * grid.pixelWidth, south = north + grid.height * grid.pixelHeight;
  // Clears whatever the caller passed in, heightError included, which goes back to its default of
  // 0.6.
  map = SyntheticOldMap{};

  // The ground as the map drew it, on a 1 m raster inside the model.
  terrain::GroundDtmRaster drawn;
  drawn.valid = true;
  // Two cells in from the model's edge, where every sample has its neighbours.
  drawn.originX = west + 2;
  // Row 0 of this raster is the southern one and rows run north, the reverse of the model's grid.
  drawn.originY = south + 2;
  drawn.cellSize = 1;
  drawn.width = static_cast<int>(east - west) - 4;
  drawn.height = static_cast<int>(north - south) - 4;
  if (drawn.width < 40 || drawn.height < 40) return Fail(error, "the surface model is too small for a map");
  drawn.heights.assign(static_cast<size_t>(drawn.width) * drawn.height, 0.f);
  for (int r = 0; r < drawn.height; ++r)
    for (int c = 0; c < drawn.width; ++c) {
      double z = 0;
      // Sampled at the cell centre. A single hole ends the whole map here, whereas the spot
      // heights below just skip one.
      if (!grid.Sample(drawn.originX + c + 0.5, drawn.originY + r + 0.5, &z)) return Fail(error, "the surface model has holes");
      drawn.heights[static_cast<size_t>(r) * drawn.width + c] = static_cast<float>(z - map.heightError);
    }
  terrain::ContourParams params;
  params.interval = 2;
  params.minLength = 30;
  params.simplifyTolerance = 0;
  std::vector<terrain::ContourLine> lines;
  terrain::ContourStats stats;
  std::string traceError;
  if (!terrain::TraceContours(drawn, params, lines, stats, traceError)) return Fail(error, traceError);

  std::string s = "0\nSECTION\n2\nENTITIES\n";
  char b[160];
  for (const terrain::ContourLine& line : lines) {
    std::snprintf(b, sizeof b, "0\nLWPOLYLINE\n8\nCURVE_LIVELLO\n70\n%d\n38\n%.3f\n", line.closed ? 1 : 0, line.level);
    s += b;
    for (const auto& v : line.points) {
      std::snprintf(b, sizeof b, "10\n%.3f\n20\n%.3f\n", v[0], v[1]);
      s += b;
    }
  }
  // Must be set before the spot heights, whose feature numbers start after the contours: with 20
  // contours, spots 11 and 40 are recorded as 31 and 60.
  map.contours = static_cast<int>(lines.size());
  // Spot heights: the 11th stands where the ground has since been dug (3 m
  // too high on the map), the 40th carries a wrong figure (2.5 m too low).
  for (double y = south + 8; y < north - 8; y += 12)
    for (double x = west + 8; x < east - 8; x += 12) {
      double z = 0;
      if (!grid.Sample(x, y, &z)) continue;
      const int spot = ++map.spotHeights;
      // On ground at 100 m an ordinary spot is drawn at 99.4, the 11th at 102.4 and the 40th at
      // 96.9.
      const double extra = spot == 11 ? 3.0 : spot == 40 ? -2.5 : 0.0;
      if (extra != 0) map.displaced.insert(map.contours + spot);
      std::snprintf(b, sizeof b, "0\nPOINT\n8\nPUNTI_QUOTATI\n10\n%.3f\n20\n%.3f\n30\n%.3f\n", x, y,
                    z - map.heightError + extra);
      s += b;
    }
  // The minimum of 60 spots also ensures that both displaced ones, the 11th and the 40th, exist.
  if (map.contours < 5 || map.spotHeights < 60) return Fail(error, "the surface model gives too few features");
  for (int k = 0; k < 4; ++k, ++map.boundaries) {
    // Spreads four slanting lines over the width: on a model 100 m wide they start 10, 30, 50 and
    // 70 m from the west edge, and the last ends at 90.
    const double x = west + 10 + (east - west - 40) * k / 3;
    std::snprintf(b, sizeof b, "0\nLINE\n8\nCONFINI\n10\n%.3f\n20\n%.3f\n30\n0.0\n11\n%.3f\n21\n%.3f\n31\n0.0\n", x,
                  south + 5, x + 20, north - 5);
    s += b;
  }
  s += "0\nENDSEC\n0\nEOF\n";
  const base::Status written = base::WriteFileAtomic(dxf, s);
  return written.ok() ? true : Fail(error, written.message());
}

}  // namespace lumetra::synthetic
