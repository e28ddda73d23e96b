/*
 * Finds the DIM description of a satellite image and turns a tiled DIMAP product into one scene
 * with an RPC. ReadTiledDimap drives the rest: it takes the tile list from the DIM, lets GDAL open
 * the DIM as a mosaic, and compares tiles and size with what the DIM states. An RPC from the
 * raster metadata is then aligned with the DIM's corners and compared with the rigorous model;
 * without one, an RPC is fitted to that model. The functions share no mutable state and pass the
 * DIM on by its path, so it is parsed more than once.
 */
#include "pg/import/satellite_dimap.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include <cpl_string.h>
#include <gdal.h>
#include <pugixml.hpp>

#include "base/path_text.h"
#include "base/read_file.h"
#include "pg/import/dimap_rigorous.h"
#include "pg/import/recognition_records.h"
#include "pg/import/satellite_text.h"
#include "pg/gdal_quiet.h"
#include "pg/rpc_eval.h"
#include "pg/rpc_fit.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

// A DIM larger than this is not a product description.
constexpr std::uintmax_t kDimLimit = 64u << 20;


// Fails alike for a file that is missing, too large or not well-formed XML; callers learn no
// reason. The size is asked first so that an oversized file is not parsed at all.
bool LoadDim(const fs::path& dim, pugi::xml_document& doc) {
  std::error_code ec;
  const auto size = fs::file_size(dim, ec);
  if (ec || size > kDimLimit) return false;
  return static_cast<bool>(doc.load_file(dim.c_str()));
}




}  // namespace

// Compares without regard to case, so "dim_x.xml" counts as well as "DIM_X.XML". The content is
// not looked at.
bool IsDimFile(const fs::path& path) {
  return ToUpperBytes(base::PathText(path.stem())).rfind("DIM_", 0) == 0 &&
         ToUpperBytes(base::PathText(path.extension())) == ".XML";
}

// A DIM leads to itself. For an image the names are tried in order: IMG_P_R1C2 looks for
// DIM_P_R1C2 first, then for DIM_P. An empty path means that the stem lacks "IMG_" or no candidate
// exists.
fs::path FindDimFile(const fs::path& image) {
  if (IsDimFile(image)) return image;
  const std::string S = base::PathText(image.stem());
  // Positions found in this upper-cased copy are used to cut S, so both must keep the same length.
  const std::string SU = ToUpperBytes(S);
  if (SU.rfind("IMG_", 0) != 0) return {};
  std::vector<std::string> names = {S.substr(4)};
  const std::size_t r = SU.find("_R");
  // Position 4 is where the product name starts; a suffix found there would leave that name empty.
  if (r != std::string::npos && r > 4) {
    std::size_t i = r + 2;
    const std::size_t rowStart = i;
    while (i < SU.size() && std::isdigit(static_cast<unsigned char>(SU[i]))) ++i;
    if (i > rowStart && i < SU.size() && SU[i] == 'C') {
      const std::size_t colStart = ++i;
      while (i < SU.size() && std::isdigit(static_cast<unsigned char>(SU[i]))) ++i;
      // Only a whole tile suffix ("_R<digits>C<digits>" to the end) names the product without it.
      if (i > colStart && i == SU.size()) names.push_back(S.substr(4, r - 4));
    }
  }
  for (const std::string& n : names)
    for (const char* ext : {".XML", ".xml"}) {
      const fs::path candidate = image.parent_path() / fs::u8path("DIM_" + n + ext);
      std::error_code ec;
      if (fs::exists(candidate, ec)) return candidate;
    }
  return {};
}

std::vector<fs::path> DimDataFiles(const fs::path& dim) {
  pugi::xml_document doc;
  if (!LoadDim(dim, doc)) return {};
  std::vector<fs::path> files;
  // One unacceptable path refuses the whole product, since a list with a gap would pass for a
  // complete one. Entries without an href are merely passed over.
  for (const pugi::xpath_node& node : doc.select_nodes("//Raster_Data/Data_Access/Data_Files/Data_File/DATA_FILE_PATH")) {
    std::string href = node.node().attribute("href").value();
    if (href.empty()) continue;
    // Products written on Windows separate with backslashes and may name a
    // drive ("C:") or a network share ("\\server\share").
    std::replace(href.begin(), href.end(), '\\', '/');
    // Tested by hand because std::filesystem knows drive names only on Windows; elsewhere
    // "d:a.JP2" is an ordinary relative name.
    const bool drive = href.size() >= 2 && href[1] == ':' && std::isalpha(static_cast<unsigned char>(href[0]));
    const fs::path p = fs::u8path(href);
    // A product that points outside its folder is not read as tiles.
    if (drive || p.has_root_name() || p.has_root_directory() || (!p.empty() && *p.begin() == "..")) return {};
    bool climbs = false;
    // A ".." is refused at any depth, even in "x/../a.JP2", which would stay inside the folder.
    for (const fs::path& part : p) climbs = climbs || part == "..";
    if (climbs) return {};
    files.push_back(dim.parent_path() / p);
  }
  if (files.size() < 2) return {};
  return files;
}

// Averages the difference between the DIM's corner positions and the RPC's projection of the same
// ground points, and moves the RPC by that mean rounded to half pixels. A DIM that cannot be read,
// has fewer than three vertices, or has a vertex without H, ROW or COL gives an empty text and an
// unchanged RPC.
std::string CheckDimapCorners(const fs::path& dim, int width, int height, pg::RpcModel& rpc) {
  pugi::xml_document doc;
  if (!LoadDim(dim, doc)) return {};
  struct Vertex {
    double lon, lat, h, row, col;
  };
  std::vector<Vertex> vertices;
  for (const pugi::xpath_node& node : doc.select_nodes("//Dataset_Extent/Vertex")) {
    const pugi::xml_node v = node.node();
    if (!v.child("H") || !v.child("ROW") || !v.child("COL")) return {};
    const auto number = [&v](const char* name) {
      const char* text = v.child_value(name);
      char* end = nullptr;
      const double value = std::strtod(text, &end);
      return end == text || !std::isfinite(value) ? 0.0 : value;
    };
    vertices.push_back({number("LON"), number("LAT"), number("H"), number("ROW"), number("COL")});
  }
  if (vertices.size() < 3) return {};
  // Vertex rows and columns may be counted in different conventions; the shifts bring them to the
  // RPC's pixel positions before any comparison.
  const auto [rowOffset, colOffset] = CornerPixelShifts(vertices, width, height);
  if (!rowOffset || !colOffset) return "corners not checked (vertex rows/cols do not span the image)";
  double sumR = 0, sumC = 0;
  for (const Vertex& v : vertices) {
    const pg::Vec2 p = pg::RpcGroundToImage(rpc, v.lat, v.lon, v.h);
    sumR += v.row + *rowOffset - p.y;
    sumC += v.col + *colOffset - p.x;
  }
  const double mr = sumR / static_cast<double>(vertices.size()), mc = sumC / static_cast<double>(vertices.size());
  if (!std::isfinite(mr) || !std::isfinite(mc)) return {};
  // Doubling, rounding and halving gives steps of half a pixel: a mean of 0.2 becomes 0, a mean of
  // 0.3 becomes 0.5. What is left over is reported as residual and not applied.
  const double orr = std::round(2 * mr) / 2, oc = std::round(2 * mc) / 2;
  if (orr == 0 && oc == 0) return "corners match within " + FixedText(mr, 2) + ", " + FixedText(mc, 2) + " px";
  // The offsets are added to the projected line and sample, so raising them by the mean difference
  // moves the projections onto the vertices.
  rpc.lineOff += orr;
  rpc.sampOff += oc;
  return "corners: first-pixel convention corrected by " + FixedText(orr, 2) + " line, " + FixedText(oc, 2) +
         " sample; residual " + FixedText(mr - orr, 2) + ", " + FixedText(mc - oc, 2) + " px";
}

// Empty when the DIM yields no rigorous model or the comparison gives no result; the reason is
// dropped because this check is optional.
std::string CompareDimapRigorousWithRpc(const fs::path& dim, const pg::RpcModel& rpc) {
  const auto rigorous = ReadDimapRigorousModel(dim, nullptr);
  if (!rigorous) return {};
  const auto check = pg::CompareRpcWithPushbroom(rigorous->model, rpc);
  if (!check) return {};
  const double d = check->maxErrorPx;
  // Three decimals below a pixel, one from there on: 0.4 prints as 0.400, 2.5 as 2.5.
  std::string text = "rigorous model vs RPC: max " + FixedText(d, d < 1 ? 3 : 1) + " px";
  if (d > 1) text += " (the supplier's RPC is refined beyond its orbit and attitude)";
  return text;
}

// On failure the reason goes to `error` and `text` stays as it was; both pointers may be null.
std::optional<pg::RpcModel> DimapEquivalentRpc(const fs::path& dim, int width, int height, std::string* text,
                                               std::string* error) {
  const auto fail = [error](const std::string& message) -> std::optional<pg::RpcModel> {
    if (error) *error = message;
    return std::nullopt;
  };
  std::string readError;
  const auto rigorous = ReadDimapRigorousModel(dim, &readError);
  if (!rigorous) return fail(readError);
  if (rigorous->model.widthPx != width || rigorous->model.heightPx != height)
    return fail("the DIMAP raster size differs from the image's (a tiled product: not handled yet)");
  // The height range of the fit in metres. Corner heights narrow it to 1000 m either side of their
  // mean, so corners at 120 m give -880..1120.
  double lo = -500, hi = 4500;
  if (rigorous->cornersHaveHeights) lo = rigorous->meanCornerHeight - 1000, hi = rigorous->meanCornerHeight + 1000;
  pg::RpcFitReport fit;
  std::string fitError;
  const auto rpc = pg::FitRpcToPushbroom(rigorous->model, lo, hi, &fit, &fitError);
  if (!rpc) return fail(fitError);
  // A fit that is off by more than half a pixel anywhere it was measured is refused rather than
  // returned with a warning.
  if (fit.maxErrorPx > 0.5) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", fit.maxErrorPx);
    return fail(std::string("the equivalent RPC misses the rigorous model by ") + buffer + " px");
  }
  if (text) {
    *text = "DIMAP rigorous model " + base::PathText(dim.filename()) + " (" + rigorous->profile +
            "; equivalent RPC over " + std::to_string(std::llround(lo)) + ".." + std::to_string(std::llround(hi)) +
            " m, max " + FixedText(fit.maxErrorPx, 3) + " px; corners " +
            std::to_string(std::llround(rigorous->cornerErrorM)) + " m" + (rigorous->cornersHaveHeights ? "" : " at 0 m") +
            ")";
    for (const std::string& note : rigorous->notes) *text += "; " + note;
    if (!rigorous->profileVerified) *text += "; first line/detector not verified on this profile";
  }
  return rpc;
}

std::optional<SatelliteScene> ReadTiledDimap(const fs::path& dim, std::string* message) {
  const std::string name = base::PathText(dim.filename());
  const auto fail = [&](const std::string& reason) -> std::optional<SatelliteScene> {
    if (message) *message = name + ": " + reason;
    return std::nullopt;
  };
  SatelliteScene scene;
  scene.image = dim;
  scene.tiles = DimDataFiles(dim);
  if (scene.tiles.empty()) return fail("not a tiled DIMAP product");
  for (const fs::path& tile : scene.tiles) {
    std::error_code ec;
    if (!fs::is_regular_file(tile, ec)) return fail("tile " + base::PathText(tile.filename()) + " missing");
  }
  // Drivers are registered only if none are yet, which leaves an application's own registration
  // alone.
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  pg::QuietGdalErrors quiet;
  GDALDatasetH ds = GDALOpen(base::PathText(dim).c_str(), GA_ReadOnly);
  if (!ds) return fail("GDAL cannot open the tiled product");
  scene.width = GDALGetRasterXSize(ds);
  scene.height = GDALGetRasterYSize(ds);
  scene.bands = GDALGetRasterCount(ds);
  std::size_t used = 0;
  if (char** list = GDALGetFileList(ds)) {
    // Counts the listed tiles that GDAL names among its files. The length of GDAL's list would not
    // do, as it may also hold the DIM and side files; the break counts a tile once.
    for (const fs::path& tile : scene.tiles)
      for (char** f = list; *f; ++f)
        if (base::SameFileOnDisk(fs::u8path(*f), tile)) {
          ++used;
          break;
        }
    CSLDestroy(list);
  }
  std::string metadataReason;
  // Must be read before GDALClose, which ends the life of the handle.
  std::optional<pg::RpcModel> rpc = RpcFromRasterMetadata(ds, &metadataReason);
  GDALClose(ds);
  const std::string count = std::to_string(scene.tiles.size());
  if (used != scene.tiles.size()) return fail("GDAL mosaics " + std::to_string(used) + " of the " + count + " tiles");
  pugi::xml_document doc;
  if (LoadDim(dim, doc)) {
    // A missing element reads as 0, and then the size comparison is skipped.
    const int rows = doc.select_node("//Raster_Dimensions/NROWS").node().text().as_int(0);
    const int cols = doc.select_node("//Raster_Dimensions/NCOLS").node().text().as_int(0);
    if (rows > 0 && cols > 0 && (rows != scene.height || cols != scene.width))
      return fail("the mosaic is " + std::to_string(scene.width) + " x " + std::to_string(scene.height) +
                  " px, the DIM says " + std::to_string(cols) + " x " + std::to_string(rows));
  }
  if (rpc) {
    scene.rpcSource = "DIMAP " + name + " (" + count + " tiles";
    // Runs before the rigorous comparison because it may shift the RPC; the comparison and the
    // scene both get the shifted one.
    if (const std::string check = CheckDimapCorners(dim, scene.width, scene.height, *rpc); !check.empty())
      scene.rpcSource += "; " + check;
    scene.rpcSource += ")";
    if (const std::string compare = CompareDimapRigorousWithRpc(dim, *rpc); !compare.empty())
      scene.rpcSource += "; " + compare;
  } else {
    std::string text, error;
    rpc = DimapEquivalentRpc(dim, scene.width, scene.height, &text, &error);
    // Both reasons are given, as either source of an RPC would have been enough.
    if (!rpc) return fail(metadataReason + "; " + error);
    scene.rpcSource = text + "; " + count + " tiles";
  }
  scene.rpc = *rpc;
  return scene;
}

}  // namespace lumetra::importers
