// densor --spike-files and --straighten-files: the needle filter and the
// building outline straightening of the dense build run on a saved surface model.
#include <gdal.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/densor/surface/edge_file.h"
#include "tools/densor/surface/needles.h"
#include "tools/densor/surface/outlines.h"
#include "tools/densor/surface/tool_raster.h"

namespace lumetra::dense {

bool ReadToolDsm(const std::string& path, ToolDsm& dsm, std::FILE* log) {
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  if (!ds) {
    if (log) std::fprintf(log, "FAIL cannot open %s\n", path.c_str());
    return false;
  }
  dsm.width = GDALGetRasterXSize(ds);
  dsm.height = GDALGetRasterYSize(ds);
  GDALGetGeoTransform(ds, dsm.transform);
  const char* wkt = GDALGetProjectionRef(ds);
  dsm.projection = wkt ? wkt : "";
  GDALRasterBandH band = GDALGetRasterCount(ds) > 0 ? GDALGetRasterBand(ds, 1) : nullptr;
  const uint64_t cells = static_cast<uint64_t>(dsm.width) * static_cast<uint64_t>(dsm.height);
  // A raster this tool cannot hold in memory is refused before allocating.
  bool read = band && dsm.width > 0 && dsm.height > 0 && cells <= (uint64_t{1} << 31);
  if (read) {
    dsm.heights.assign(cells, 0.0f);
    read = GDALRasterIO(band, GF_Read, 0, 0, dsm.width, dsm.height, dsm.heights.data(), dsm.width, dsm.height,
                        GDT_Float32, 0, 0) == CE_None;
    if (read) NormaliseNodata(dsm.heights, band);
  }
  GDALClose(ds);
  if (!read && log) std::fprintf(log, "FAIL read\n");
  return read;
}

int SpikeFiles(const std::string& dsmPath, const std::string& out, std::FILE* log) {
  ToolDsm dsm;
  if (!ReadToolDsm(dsmPath, dsm, log)) return 1;
  const NeedleStats s =
      RemoveNeedles(dsm.heights, dsm.width, dsm.height, dsm.transform[1], -9999.0f, NeedleSettings{5.0, 1.5});
  std::fprintf(log, "needles emptied: %lld sticking out, %lld sunk; %.1f s\n", static_cast<long long>(s.up),
               static_cast<long long>(s.down), s.seconds);
  return WriteToolRaster(out, dsm.width, dsm.height, dsm.transform, dsm.projection, GDT_Float32, dsm.heights.data(),
                         true)
             ? 0
             : 1;
}

}  // namespace lumetra::dense

namespace lumetra::dense {

int StraightenFiles(const std::string& dsmPath, const std::string& out, std::FILE* log) {
  ToolDsm dsm;
  if (!ReadToolDsm(dsmPath, dsm, log)) return 1;
  const StraightenResult s =
      StraightenBuildingOutlines(dsm.heights, dsm.width, dsm.height, dsm.transform[1], -9999.0f, 0);
  const std::filesystem::path folder = std::filesystem::path(out).parent_path();
  WriteEdgeFile(folder / "dsm_edges.bin", s.runs, dsm.transform[0], dsm.transform[3], dsm.transform[1]);
  std::fprintf(log, "edges: %d straight runs, %.0f m; %lld cells to the roof, %lld to the ground; %.1f s\n",
               static_cast<int>(s.runCount), s.lengthM, static_cast<long long>(s.cellsToRoof),
               static_cast<long long>(s.cellsToGround), s.seconds);
  const bool written =
      WriteToolRaster(out, dsm.width, dsm.height, dsm.transform, dsm.projection, GDT_Float32, dsm.heights.data(), true);
  std::fprintf(log, "%s %s\n", written ? "STRAIGHTENED" : "FAIL cannot write", out.c_str());
  return written ? 0 : 1;
}

}  // namespace lumetra::dense
