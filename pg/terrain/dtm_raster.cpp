/*
 * Keeps a terrain grid in memory, answers height queries on it, and stores it as two GeoTIFFs:
 * heights in dtm.tif and provenance in dtm_mask.tif. In memory row 0 is the southernmost and the
 * origin is the south-west corner, while the files run from north to south, so loading and saving
 * both flip the rows. Both work through blocks of rows, checking for cancellation before each
 * block. Loading validates the files before it touches the caller's raster, and saving writes part
 * files that are renamed only after both have closed without error.
 */
#include "pg/terrain/dtm_raster.h"

#include <gdal_priv.h>

#include <cmath>
#include <system_error>

#include "pg/gdal_quiet.h"
#include "pg/image_pyramid.h"

namespace lumetra::terrain {
namespace fs = std::filesystem;

namespace {

// Marks a missing height in files this code writes. The reader uses the no-data value declared by
// the file instead, and missing heights become NaN in memory.
constexpr float kFileNoData = -32767.0f;
// Rows moved per read or write; this bounds the buffers and sets how often cancellation and
// progress are handled.
constexpr int kBlockRows = 512;

// Registers only if no driver is present, leaving an existing set alone. It has to run before a
// dataset is opened or a driver looked up.
void EnsureDrivers() {
  if (GDALGetDriverCount() == 0) GDALAllRegister();
}

using DatasetPtr = pg::GdalDatasetPtr;

// Gives an empty pointer when the file cannot be opened, which each caller checks.
DatasetPtr OpenReadOnly(const fs::path& path) {
  return DatasetPtr(static_cast<GDALDataset*>(GDALOpen(path.string().c_str(), GA_ReadOnly)));
}

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

}  // namespace

void GroundDtmRaster::Reset() {
  valid = false;
  originX = originY = 0;
  cellSize = 0.5;
  width = height = 0;
  heights.clear();
  provenance.clear();
}

// The west and south edges belong to the grid, the east and north edges do not: with origin 100, 5
// columns and 2 m cells, x = 100 is inside and x = 110 outside. Writing the cell size test as a
// negation also rejects NaN.
bool GroundDtmRaster::Contains(double x, double y) const {
  if (!Usable() || !(cellSize > 0) || !std::isfinite(x) || !std::isfinite(y)) return false;
  return x >= originX && x < originX + width * cellSize && y >= originY && y < originY + height * cellSize;
}

// Blends the four surrounding cell centres bilinearly. Within half a cell of the border there are
// not four of them, so the answer is false there even though Contains says true. On failure z is
// 0.
bool GroundDtmRaster::HeightAt(double x, double y, double& z) const {
  z = 0;
  if (!Contains(x, y)) return false;
  // Heights belong to cell centres, hence the half-cell shift. With origin 100 and 2 m cells, x =
  // 104 gives u = 1.5, midway between the centres of columns 1 and 2 at 103 and 105.
  const double u = (x - originX) / cellSize - 0.5;
  const double v = (y - originY) / cellSize - 0.5;
  // Rounding down matters just inside the west and south edges: a plain cast would turn -0.3 into
  // 0 and let the point pass the next test.
  const int i = static_cast<int>(std::floor(u));
  const int j = static_cast<int>(std::floor(v));
  if (i < 0 || j < 0 || i + 1 >= width || j + 1 >= height) return false;
  const size_t k = static_cast<size_t>(j) * width + i;
  const float h00 = heights[k], h10 = heights[k + 1], h01 = heights[k + width], h11 = heights[k + width + 1];
  // One missing corner voids the result; no height is made up from the other three.
  if (!HasHeight(h00) || !HasHeight(h10) || !HasHeight(h01) || !HasHeight(h11)) return false;
  const double fu = u - i, fv = v - j;
  z = ((1 - fu) * h00 + fu * h10) * (1 - fv) + ((1 - fu) * h01 + fu * h11) * fv;
  return true;
}

fs::path DtmTifPath(const fs::path& folder) { return folder / "dtm.tif"; }
fs::path DtmMaskTifPath(const fs::path& folder) { return folder / "dtm_mask.tif"; }

namespace {

// Rows running west to east and columns north to south, without rotation:
// the only layout the terrain reads.
// A north-up grid of finite numbers: a place or a cell that is no number puts
// the terrain nowhere.
bool IsNorthUpGrid(const double gt[6]) {
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(gt[i])) return false;
  return gt[2] == 0 && gt[4] == 0 && gt[5] < 0 && gt[1] > 0;
}

}  // namespace

// Reads the size and cell size from the file's description without loading any heights. The
// outputs are left untouched when it returns false.
bool ProbeDtmTif(const fs::path& folder, int& width, int& height, double& cellSize) {
  EnsureDrivers();
  pg::QuietGdalErrors quiet;
  DatasetPtr ds = OpenReadOnly(DtmTifPath(folder));
  double gt[6];
  if (!ds || ds->GetGeoTransform(gt) != CE_None || !IsNorthUpGrid(gt)) return false;
  width = ds->GetRasterXSize();
  height = ds->GetRasterYSize();
  cellSize = gt[1];
  return true;
}

// A missing or unreadable dsm.tif gives an empty string, which the save treats as no projection to
// write.
std::string ReadDsmProjection(const fs::path& folder) {
  EnsureDrivers();
  pg::QuietGdalErrors quiet;
  std::error_code ec;
  const fs::path dsm = folder / "dsm.tif";
  if (!fs::exists(dsm, ec)) return {};
  DatasetPtr ds = OpenReadOnly(dsm);
  if (!ds) return {};
  const char* wkt = ds->GetProjectionRef();
  return wkt ? std::string(wkt) : std::string();
}

// Both files must exist. If octree metadata is present too, the terrain must not be older than it;
// equal times count as current, and a time that cannot be read counts as outdated.
bool SavedTerrainIsCurrent(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(DtmTifPath(folder), ec) || !fs::exists(DtmMaskTifPath(folder), ec)) return false;
  const fs::path meta = folder / "octree" / "octree_metadata.json";
  if (!fs::exists(meta, ec)) return true;
  const auto dtmTime = fs::last_write_time(DtmTifPath(folder), ec);
  if (ec) return false;
  const auto metaTime = fs::last_write_time(meta, ec);
  if (ec) return false;
  return !(metaTime > dtmTime);
}

bool LoadSavedTerrain(const fs::path& folder, GroundDtmRaster& raster, const TerrainProgress& progress,
                      const std::atomic<bool>* cancel, std::string& error) {
  return ReadTerrainFiles(DtmTifPath(folder), DtmMaskTifPath(folder), raster, progress, cancel, error);
}

// Every check up to the size limit comes before the raster is reset, so those errors leave the
// caller's data as it was. A later cancel or read error leaves it partly filled, with valid still
// false.
bool ReadTerrainFiles(const fs::path& heightFile, const fs::path& maskFile, GroundDtmRaster& raster,
                      const TerrainProgress& progress, const std::atomic<bool>* cancel, std::string& error) {
  EnsureDrivers();
  pg::QuietGdalErrors quiet;
  DatasetPtr hds = OpenReadOnly(heightFile);
  DatasetPtr mds = OpenReadOnly(maskFile);
  if (!hds || !mds || hds->GetRasterCount() < 1 || mds->GetRasterCount() < 1) {
    error = "cannot open the saved terrain";
    return false;
  }
  double gt[6];
  if (hds->GetGeoTransform(gt) != CE_None || !IsNorthUpGrid(gt)) {
    error = "the saved terrain is not a north-up grid";
    return false;
  }
  const int w = hds->GetRasterXSize(), h = hds->GetRasterYSize();
  // Cells of the two files are paired by index alone, so the sizes must match; the position is
  // taken from the height file.
  if (w != mds->GetRasterXSize() || h != mds->GetRasterYSize()) {
    error = "the terrain and its mask differ in size";
    return false;
  }
  if (!RasterSizeReadable(w, h)) {
    error = "the saved terrain is too large to read (" + std::to_string(w) + " x " + std::to_string(h) + " cells)";
    return false;
  }
  raster.Reset();
  raster.width = w;
  raster.height = h;
  raster.cellSize = gt[1];
  raster.originX = gt[0];
  // The file gives the top edge and a negative row step; adding all rows leads to the south edge.
  // A top of 208 with 4 rows of -2 gives 200.
  raster.originY = gt[3] + h * gt[5];
  const size_t cells = static_cast<size_t>(w) * h;
  raster.heights.assign(cells, 0.0f);
  raster.provenance.assign(cells, 0);
  GDALRasterBand* hb = hds->GetRasterBand(1);
  GDALRasterBand* mb = mds->GetRasterBand(1);
  int hasNoData = 0;
  const double noData = hb->GetNoDataValue(&hasNoData);
  // The declared value arrives as a double. It is narrowed so that it compares equal to the float
  // cells even when it has no exact float form.
  const float noDataF = static_cast<float>(noData);
  std::vector<float> hbuf;
  std::vector<uint8_t> mbuf;
  for (int row0 = 0; row0 < h; row0 += kBlockRows) {
    if (Cancelled(cancel)) {
      error = "cancelled";
      return false;
    }
    const int rows = std::min(kBlockRows, h - row0);
    hbuf.resize(static_cast<size_t>(w) * rows);
    mbuf.resize(static_cast<size_t>(w) * rows);
    if (hb->RasterIO(GF_Read, 0, row0, w, rows, hbuf.data(), w, rows, GDT_Float32, 0, 0) != CE_None ||
        mb->RasterIO(GF_Read, 0, row0, w, rows, mbuf.data(), w, rows, GDT_Byte, 0, 0) != CE_None) {
      error = "cannot read the saved terrain";
      return false;
    }
    for (int k = 0; k < rows; ++k) {
      // File row row0 + k becomes the row counted from the south: with h = 4, file row 0 lands in
      // row 3.
      const size_t dst = static_cast<size_t>(h - 1 - (row0 + k)) * w;
      for (int c = 0; c < w; ++c) {
        float v = hbuf[static_cast<size_t>(k) * w + c];
        if (hasNoData && v == noDataF) v = std::numeric_limits<float>::quiet_NaN();
        raster.heights[dst + c] = v;
        raster.provenance[dst + c] = mbuf[static_cast<size_t>(k) * w + c];
      }
    }
    if (progress) progress(static_cast<float>(row0 + rows) / h);
  }
  // Set last, so a raster whose reading stopped midway is never marked valid.
  raster.valid = true;
  return true;
}

// The mask is written only if the raster has provenance, whereas loading requires both files.
bool SaveTerrain(const fs::path& folder, const GroundDtmRaster& raster, const TerrainProgress& progress,
                 const std::atomic<bool>* cancel, std::string& error) {
  if (!raster.Usable()) {
    error = "no terrain to save";
    return false;
  }
  EnsureDrivers();
  pg::QuietGdalErrors quiet;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  if (!driver) {
    error = "GeoTIFF driver missing";
    return false;
  }
  const bool withMask = raster.HasProvenance();
  const fs::path heightPart = folder / "dtm.tif.part";
  const fs::path maskPart = folder / "dtm_mask.tif.part";
  auto removeParts = [&] {
    std::error_code ec;
    fs::remove(heightPart, ec);
    fs::remove(maskPart, ec);
  };
  const int w = raster.width, h = raster.height;
  char** hopts = nullptr;
  hopts = CSLSetNameValue(hopts, "COMPRESS", "DEFLATE");
  hopts = CSLSetNameValue(hopts, "TILED", "YES");
  hopts = CSLSetNameValue(hopts, "BIGTIFF", "IF_SAFER");
  // Copied before the predictor is added: predictor 3 is for floating-point samples and does not
  // suit the byte mask.
  char** mopts = CSLDuplicate(hopts);
  hopts = CSLSetNameValue(hopts, "PREDICTOR", "3");
  DatasetPtr hds(driver->Create(heightPart.string().c_str(), w, h, 1, GDT_Float32, hopts));
  DatasetPtr mds;
  if (withMask) mds.reset(driver->Create(maskPart.string().c_str(), w, h, 1, GDT_Byte, mopts));
  CSLDestroy(hopts);
  CSLDestroy(mopts);
  if (!hds || (withMask && !mds)) {
    hds.reset();
    mds.reset();
    const std::string why = CPLGetLastErrorMsg();
    removeParts();
    error = "cannot create dtm.tif.part: " + why;
    return false;
  }
  // The reverse of what the reader does: the top edge is the origin plus all rows, 200 + 4 * 2 =
  // 208, and the row step is negative.
  double gt[6] = {raster.originX, raster.cellSize, 0, raster.originY + h * raster.cellSize, 0, -raster.cellSize};
  const std::string wkt = ReadDsmProjection(folder);
  hds->SetGeoTransform(gt);
  if (!wkt.empty()) hds->SetProjection(wkt.c_str());
  hds->GetRasterBand(1)->SetNoDataValue(kFileNoData);
  if (mds) {
    mds->SetGeoTransform(gt);
    if (!wkt.empty()) mds->SetProjection(wkt.c_str());
  }
  std::vector<float> hbuf;
  std::vector<uint8_t> mbuf;
  for (int row0 = 0; row0 < h; row0 += kBlockRows) {
    if (Cancelled(cancel)) {
      // Both datasets are closed before their part files are removed, since some platforms refuse
      // to delete an open file.
      hds.reset();
      mds.reset();
      removeParts();
      error = "cancelled";
      return false;
    }
    const int rows = std::min(kBlockRows, h - row0);
    hbuf.resize(static_cast<size_t>(w) * rows);
    if (mds) mbuf.resize(static_cast<size_t>(w) * rows);
    for (int k = 0; k < rows; ++k) {
      const size_t src = static_cast<size_t>(h - 1 - (row0 + k)) * w;
      for (int c = 0; c < w; ++c) {
        const float v = raster.heights[src + c];
        // Missing heights are swapped for the declared no-data value here; the raster itself stays
        // unchanged.
        hbuf[static_cast<size_t>(k) * w + c] = HasHeight(v) ? v : kFileNoData;
        if (mds) mbuf[static_cast<size_t>(k) * w + c] = raster.provenance[src + c];
      }
    }
    bool ok = hds->GetRasterBand(1)->RasterIO(GF_Write, 0, row0, w, rows, hbuf.data(), w, rows, GDT_Float32, 0,
                                              0) == CE_None;
    if (ok && mds)
      ok = mds->GetRasterBand(1)->RasterIO(GF_Write, 0, row0, w, rows, mbuf.data(), w, rows, GDT_Byte, 0, 0) ==
           CE_None;
    if (!ok) {
      // The message is fetched before the datasets are closed, because closing may replace it.
      const std::string why = CPLGetLastErrorMsg();
      hds.reset();
      mds.reset();
      removeParts();
      error = "cannot write dtm.tif.part: " + why;
      return false;
    }
    // Writing the blocks reaches 0.95; the last step is reported only after closing and renaming.
    if (progress) progress(0.95f * static_cast<float>(row0 + rows) / h);
  }
  std::string why;
  // GDAL may hold back blocks until a dataset closes, so a full disk can first show here. Each
  // close has its own statement, so the mask is closed even if the heights failed.
  const bool heightsClosed = pg::CloseWrittenDataset(hds, &why);
  const bool maskClosed = !mds || pg::CloseWrittenDataset(mds, &why);
  if (!heightsClosed || !maskClosed) {
    removeParts();
    error = "cannot write dtm.tif.part: " + why;
    return false;
  }
  std::error_code ec;
  // Nothing has replaced the earlier files up to this point, so a cancelled or failed write leaves
  // the previous terrain in place. The mask follows only if the heights were renamed.
  fs::rename(heightPart, DtmTifPath(folder), ec);
  if (!ec && withMask) fs::rename(maskPart, DtmMaskTifPath(folder), ec);
  if (ec) {
    error = "cannot rename the terrain files: " + ec.message();
    removeParts();
    return false;
  }
  if (progress) progress(1.0f);
  return true;
}

}  // namespace lumetra::terrain
