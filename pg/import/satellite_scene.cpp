/*
 * Turns a satellite delivery on disk into a photo block whose images carry an RPC, an equivalent
 * frame camera and a pose. Files are first narrowed to candidates, each candidate is read into a
 * scene from the first RPC source that works, and the scenes then become the block. While the
 * block is built, scenes, images and cameras share one index, so none of the three lists may be
 * reordered or thinned out. The geographic grid has to be attached before terrain is measured or a
 * sensor is made. Failures return an empty result, with the reason written through an optional
 * pointer.
 */
#include "pg/import/satellite_scene.h"

#include "base/path_text.h"
#include "base/read_file.h"
#include "pg/import/alos_prism.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include <cpl_string.h>
#include <gdal.h>

#include "pg/import/recognition_records.h"
#include "pg/import/rpc_checks.h"
#include "pg/import/rpc_formats.h"
#include "pg/import/rpc_sidecar.h"
#include "pg/import/rpc_text.h"
#include "pg/import/satellite_dimap.h"
#include "pg/import/satellite_text.h"
#include "pg/import/scene_recognition.h"
#include "pg/import/sensor_library.h"
#include "pg/equivalent_camera.h"
#include "pg/gdal_quiet.h"
#include "pg/geoid.h"
#include "pg/rpc_eval.h"
#include "pg/rpc_fit.h"
#include "pg/rpc_sensor.h"
#include "pg/satellite_geo.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& p) { return base::PathText(p); }
std::string FileName(const fs::path& p) { return Utf8(p.filename()); }



// Registers the drivers only when there are none yet, so a program that has set up GDAL itself
// keeps its own set.
void RegisterGdal() {
  if (GDALGetDriverCount() == 0) GDALAllRegister();
}

// The tiled product that an image belongs to, when it is one of its tiles.
fs::path TiledProductOf(const fs::path& image) {
  // A DIM file beside the image is not enough: its list of data files must contain this very
  // image. Otherwise the result is empty and the image is read as one that stands alone.
  const fs::path dim = FindDimFile(image);
  if (dim.empty()) return {};
  for (const fs::path& tile : DimDataFiles(dim))
    if (base::SameFileOnDisk(tile, image)) return dim;
  return {};
}

}  // namespace

// ---- RPC of a raster ---------------------------------------------------------------

bool ReadRpcCoefficients(char** rpc, const char* key, double* destination, std::string* error) {
  // The destination is written only after exactly 20 numbers have been read, so a failed call
  // leaves the caller's array as it was.
  const char* value = CSLFetchNameValue(rpc, key);
  if (!value) {
    if (error) *error = std::string("RPC field ") + key + " missing";
    return false;
  }
  const std::string text = value;
  std::vector<double> numbers;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) break;
    std::size_t used = 0;
    // A number must be followed by white space or the end of the text, so "1.5x" ends the list
    // too. When the fifth entry is bad, 4 numbers remain and the message says "has 4 coefficients
    // instead of 20".
    const double v = ReadDecimal(text, i, &used);
    // A number out of the range of a double does not read as one: the list
    // ends there.
    if (used == 0 || !std::isfinite(v) ||
        (i + used < text.size() && !std::isspace(static_cast<unsigned char>(text[i + used]))))
      break;
    numbers.push_back(v);
    i += used;
  }
  if (numbers.size() != 20) {
    if (error)
      *error = std::string("RPC field ") + key + " has " + std::to_string(numbers.size()) +
               " coefficients instead of 20";
    return false;
  }
  std::copy(numbers.begin(), numbers.end(), destination);
  return true;
}

// Needs the ten offsets and scales and the four coefficient lists; one missing field refuses the
// whole model, while the two error estimates may be absent. GDAL keeps ownership of the metadata
// list, so it is not freed here and has to be read while the dataset is open.
std::optional<pg::RpcModel> RpcFromRasterMetadata(GDALDatasetH dataset, std::string* error) {
  char** rpc = GDALGetMetadata(dataset, "RPC");
  if (!rpc || CSLCount(rpc) == 0) {
    if (error) *error = "no RPC metadata";
    return std::nullopt;
  }
  pg::RpcModel m;
  // GDAL gives the 20 terms of its RPC domain in RPC00B order, and this flag tells the evaluation
  // to take them that way.
  m.orderB = true;
  const std::pair<const char*, double*> singles[] = {
      {"LINE_OFF", &m.lineOff},     {"SAMP_OFF", &m.sampOff},     {"LAT_OFF", &m.latOff},
      {"LONG_OFF", &m.longOff},     {"HEIGHT_OFF", &m.heightOff}, {"LINE_SCALE", &m.lineScale},
      {"SAMP_SCALE", &m.sampScale}, {"LAT_SCALE", &m.latScale},   {"LONG_SCALE", &m.longScale},
      {"HEIGHT_SCALE", &m.heightScale}};
  // CPLAtof reads a point as the decimal sign whatever the locale of the program is.
  for (const auto& [key, field] : singles) {
    const char* value = CSLFetchNameValue(rpc, key);
    if (!value) {
      if (error) *error = std::string("RPC field ") + key + " missing";
      return std::nullopt;
    }
    *field = CPLAtof(value);
  }
  const std::pair<const char*, double*> lists[] = {{"LINE_NUM_COEFF", m.lineNum.data()},
                                                   {"LINE_DEN_COEFF", m.lineDen.data()},
                                                   {"SAMP_NUM_COEFF", m.sampNum.data()},
                                                   {"SAMP_DEN_COEFF", m.sampDen.data()}};
  for (const auto& [key, field] : lists)
    if (!ReadRpcCoefficients(rpc, key, field, error)) return std::nullopt;
  if (const char* v = CSLFetchNameValue(rpc, "ERR_BIAS")) m.errBias = CPLAtof(v);
  if (const char* v = CSLFetchNameValue(rpc, "ERR_RAND")) m.errRand = CPLAtof(v);
  // GDAL's offsets count from the centre of the first pixel, the block's from its outer corner. An
  // offset of 511.5 thus becomes 512, and leaving this out would shift each projected point by
  // half a pixel both ways.
  m.lineOff += 0.5;
  m.sampOff += 0.5;
  std::string reason;
  // The check runs on the shifted model, the one that is returned.
  if (!pg::ValidateRpc(m, &reason)) {
    if (error) *error = reason;
    return std::nullopt;
  }
  return m;
}

// ---- one scene ------------------------------------------------------------------------

std::optional<SatelliteScene> ReadSatelliteScene(const fs::path& path, std::string* message) {
  // The RPC is looked for in a fixed order: a tiled product through its DIM file, the raster's own
  // metadata, the DIM file opened as a raster, an RPC derived from the DIMAP model, and last a
  // sidecar. A later source is tried only while there is no model yet, so the raster's own RPC
  // wins over a sidecar.
  RegisterGdal();
  if (IsDimFile(path)) return ReadTiledDimap(path, message);
  // A single tile handed in gives the scene of the whole product, not of that tile.
  if (const fs::path dim = TiledProductOf(path); !dim.empty()) return ReadTiledDimap(dim, message);

  pg::QuietGdalErrors quiet;
  SatelliteScene scene;
  GDALDatasetH ds = GDALOpen(Utf8(path).c_str(), GA_ReadOnly);
  if (!ds) {
    if (message) *message = "GDAL cannot open " + Utf8(path);
    return std::nullopt;
  }
  scene.image = path;
  scene.width = GDALGetRasterXSize(ds);
  scene.height = GDALGetRasterYSize(ds);
  scene.bands = GDALGetRasterCount(ds);
  std::string reason;
  std::optional<pg::RpcModel> rpc = RpcFromRasterMetadata(ds, &reason);
  // The size and the model have been copied out by now; the metadata list must not be used after
  // the close.
  GDALClose(ds);
  scene.rpcSource = "raster";

  if (!rpc) {
    const fs::path dim = FindDimFile(path);
    if (!dim.empty()) {
      if (GDALDatasetH dimDs = GDALOpen(Utf8(dim).c_str(), GA_ReadOnly)) {
        std::string dimReason;
        rpc = RpcFromRasterMetadata(dimDs, &dimReason);
        // An RPC counts the lines and samples of the raster it was made for. If the DIM opens as
        // 20000 x 20000 and the image is 10000 x 20000, the model would place the wrong pixels, so
        // it is dropped.
        if (rpc && (GDALGetRasterXSize(dimDs) != scene.width || GDALGetRasterYSize(dimDs) != scene.height)) {
          rpc.reset();
          dimReason = "the DIMAP raster size differs from the image's (a tiled product: not handled yet)";
        }
        GDALClose(dimDs);
        if (rpc) {
          scene.rpcSource = "DIMAP " + FileName(dim);
          // The outcomes of the two comparisons only go into the source text that ends up in the
          // report; neither refuses the model.
          if (const std::string check = CheckDimapCorners(dim, scene.width, scene.height, *rpc); !check.empty())
            scene.rpcSource += " (" + check + ")";
          if (const std::string compare = CompareDimapRigorousWithRpc(dim, *rpc); !compare.empty())
            scene.rpcSource += "; " + compare;
        } else {
          reason = dimReason;
        }
      }
      // Reached both when the DIM file does not open as a raster and when it opens but gives no
      // usable RPC. The reasons are strung together, so the final message tells of both attempts.
      if (!rpc) {
        std::string text, error;
        rpc = DimapEquivalentRpc(dim, scene.width, scene.height, &text, &error);
        if (rpc) scene.rpcSource = text;
        else reason += (reason.empty() ? "" : "; ") + error;
      }
    }
  }
  if (!rpc) {
    std::string sidecarError;
    const auto sidecar = ReadRpcSidecar(path, scene.width, scene.height, RpcFormatsToTry(), &sidecarError);
    if (!sidecar) {
      reason += "; " + sidecarError;
    } else {
      rpc = sidecar->model;
      // The heights of the description that read the model, not of another
      // one of the same id.
      if (sidecar->heights == RpcHeights::Geoid) {
        // The other sources are taken as ellipsoidal, so geoid heights are raised by the
        // undulation at the model's centre: an offset of 100 m with an undulation of 48 m becomes
        // 148 m. Only the offset moves, by one value for the whole scene. Without an undulation
        // the scene is refused, since its heights would be off by that amount.
        std::string geoidError;
        const auto n = pg::GeoidUndulationAt(rpc->latOff, rpc->longOff, &geoidError);
        if (!n) {
          if (message) *message = FileName(path) + ": the RPC heights are on the geoid: " + geoidError;
          return std::nullopt;
        }
        rpc->heightOff += *n;
      }
      // A description that read a scene gets this use recorded with its residuals, provided the
      // current library still has the format. The outcome of the recording is not looked at, so
      // the scene is returned either way.
      if (const auto library = CurrentSensorLibrary(); library && library->HasFormat(sidecar->formatId)) {
        VerificationRecord check;
        check.sensor = RecognizeScene(path, "").missionCode;
        check.width = scene.width;
        check.height = scene.height;
        check.roundTripPx = sidecar->roundTripPx;
        check.cornerResidualPx = sidecar->cornerPx;
        check.exactCorners = ReadSceneCorners(path, scene.width, scene.height).exact;
        check.notes = sidecar->notes;
        library->AddVerification(sidecar->formatId, check, nullptr);
      }
      scene.rpcSource = "description " + sidecar->formatId + " " + FileName(sidecar->rpcFile);
      for (const std::string& note : sidecar->notes) scene.rpcSource += "; " + note;
    }
  }
  if (!rpc) {
    if (message) *message = FileName(path) + ": " + reason;
    return std::nullopt;
  }
  scene.rpc = *rpc;
  return scene;
}

// ---- scenes of a delivery -------------------------------------------------------------

std::vector<SatelliteScene> FindSatelliteScenes(const fs::path& path, std::vector<std::string>* skipped,
                                                std::string* error, const SatelliteReadOptions& options) {
  // A path that is a file becomes the only candidate whatever its name or extension; the name
  // filters, the tile rules and the sorting below apply to folders only.
  std::vector<fs::path> candidates;
  std::vector<fs::path> alosFolders;
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    candidates.push_back(path);
  } else {
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // Entries of the given folder itself have depth 0. A file in 1/2/3/4 has depth 4 and is
      // still looked at, but a folder at depth 4 is not entered, so 1/2/3/4/5 is left out.
      if (it.depth() >= 5) {
        it.disable_recursion_pending();
        continue;
      }
      std::error_code typeError;
      if (!it->is_regular_file(typeError)) {
        if (it.depth() >= 4) it.disable_recursion_pending();
        continue;
      }
      const std::string name = ToUpperBytes(FileName(it->path()));
      const std::string ext = ToUpperBytes(Utf8(it->path().extension()));
      // The folder is noted once however many such files it holds, and is read after the other
      // candidates by AppendAlosPrismScenes.
      if (name.rfind("LED-ALPSM", 0) == 0 && name.find("-O1B1") != std::string::npos) {
        if (std::find(alosFolders.begin(), alosFolders.end(), it->path().parent_path()) == alosFolders.end())
          alosFolders.push_back(it->path().parent_path());
      }
      static const std::set<std::string> kExtensions = {".TIF", ".TIFF", ".JP2", ".NTF", ".NITF", ".TIL"};
      // Names are compared in upper case, so "icon_x.tif" is passed over just as "ICON_X.TIF" is.
      if (kExtensions.count(ext) && name.rfind("PREVIEW", 0) != 0 && name.rfind("ICON", 0) != 0 &&
          name.find("_MSK") == std::string::npos)
        candidates.push_back(it->path());
    }
    // The order in which a folder is listed is not fixed. Sorting makes the order of scenes,
    // labels and messages the same on each run.
    std::sort(candidates.begin(), candidates.end());
    std::vector<fs::path> tilFolders;
    // A .TIL file stands for the tiles beside it, so the other rasters of its own folder go;
    // rasters in subfolders of it stay.
    for (const fs::path& c : candidates)
      if (ToUpperBytes(Utf8(c.extension())) == ".TIL") tilFolders.push_back(c.parent_path());
    if (!tilFolders.empty())
      candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                      [&tilFolders](const fs::path& c) {
                                        return ToUpperBytes(Utf8(c.extension())) != ".TIL" &&
                                               std::find(tilFolders.begin(), tilFolders.end(), c.parent_path()) !=
                                                   tilFolders.end();
                                      }),
                       candidates.end());
    // Tiles of one DIMAP product all turn into the same DIM path, and only the first is kept, at
    // the place of the first tile. Without this the product would be read once per tile.
    std::vector<fs::path> folded;
    for (const fs::path& c : candidates) {
      fs::path chosen = c;
      if (const fs::path dim = TiledProductOf(c); !dim.empty()) chosen = dim;
      if (std::find(folded.begin(), folded.end(), chosen) == folded.end()) folded.push_back(chosen);
    }
    candidates = std::move(folded);
  }

  std::vector<SatelliteScene> scenes;
  for (const fs::path& c : candidates) {
    std::string message;
    if (auto scene = ReadSatelliteScene(c, &message)) scenes.push_back(std::move(*scene));
    else if (skipped) skipped->push_back(message);
  }
  AppendAlosPrismScenes(alosFolders, options, skipped, scenes);
  // One single-band scene is enough to leave out all the scenes with another band count; without
  // one, the list stays as it is. The order of the kept scenes does not change.
  if (std::any_of(scenes.begin(), scenes.end(), [](const SatelliteScene& s) { return s.bands == 1; })) {
    std::vector<SatelliteScene> kept;
    for (SatelliteScene& s : scenes) {
      if (s.bands == 1) {
        kept.push_back(std::move(s));
      } else if (skipped) {
        skipped->push_back(FileName(s.image) + ": " + std::to_string(s.bands) +
                           " bands (the panchromatic scenes are used)");
      }
    }
    scenes = std::move(kept);
  }
  if (scenes.empty() && error)
    *error = skipped && !skipped->empty() ? "no satellite scene could be read: " + skipped->front()
                                          : std::string("no image with an RPC model was found");
  return scenes;
}

// ---- the block ---------------------------------------------------------------------------

std::string DefaultUtmCrs(double latitude, double longitude) {
  // Longitudes counted 0..360 east come back to -180..180; anything else the
  // model checks let through is held to the range before the conversion (NaN
  // counts as the first zone).
  if (longitude > 180 && longitude <= 360) longitude -= 360;
  // Written as a negated comparison because any comparison with NaN is false, which sends NaN to
  // -180 as well. The cast to int below would be undefined for NaN or for a huge value.
  if (!(longitude >= -180)) longitude = -180;
  if (longitude > 180) longitude = 180;
  // Longitude 7.6 gives floor(187.6 / 6) + 1 = 32. Exactly 180 gives 61, which the clamp brings
  // back to 60.
  int zone = static_cast<int>(std::floor((longitude + 180) / 6)) + 1;
  zone = std::clamp(zone, 1, 60);
  return "EPSG:" + std::to_string((latitude >= 0 ? 32600 : 32700) + zone);
}

// The namespace has to be written out here and at the calls below: the argument's type lives in
// pg, so a plain name would also find the function there and be ambiguous.
bool AttachSatelliteGeo(pg::PhotoBlock& block, std::string* error) { return pg::AttachSatelliteGeo(block, error); }

std::optional<pg::PhotoBlock> ReadSatelliteBlock(const fs::path& folder, const std::string& crsText,
                                                 bool heightsAboveSea, SatelliteReadReport* report,
                                                 std::string* error, const SatelliteReadOptions& options) {
  const auto fail = [error](const std::string& message) -> std::optional<pg::PhotoBlock> {
    if (error) *error = message;
    return std::nullopt;
  };
  std::vector<std::string> skipped;
  std::string findError;
  std::vector<SatelliteScene> scenes = FindSatelliteScenes(folder, &skipped, &findError, options);
  // Handed over before the first possible failure, so the caller learns which files were skipped
  // even when no block is made.
  if (report) report->skipped = skipped;
  if (scenes.empty()) return fail(findError);
  if (scenes.size() == 1) return fail("one satellite scene only: a stereo pair needs two");

  std::string crs = crsText;
  if (crs.empty()) {
    // One zone serves all scenes, taken at the mean of their RPC centres.
    double lat = 0, lon = 0;
    for (const SatelliteScene& s : scenes) lat += s.rpc.latOff, lon += s.rpc.longOff;
    crs = DefaultUtmCrs(lat / static_cast<double>(scenes.size()), lon / static_cast<double>(scenes.size()));
  }
  pg::PhotoBlock block;
  block.sourceFormat = "satellite";
  block.sourcePath = Utf8(folder);
  if (crs.rfind("EPSG:", 0) == 0) block.epsg = std::atoi(crs.c_str() + 5);
  else block.crsWkt = crs;
  block.heightsAboveSea = heightsAboveSea;

  std::set<std::string> stems;
  for (const SatelliteScene& s : scenes) {
    pg::FrameCamera camera;
    // Only a placeholder with the image size, one per image; the fit at the end replaces it.
    camera.name = "rpc-equivalent";
    camera.widthPx = s.width;
    camera.heightPx = s.height;
    block.cameras.push_back(camera);
    pg::BlockImage image;
    const std::string stem = Utf8(s.image.stem());
    // The first scene with a stem keeps it, a later one gets its folder in front: A/scene.tif and
    // B/scene.tif become "scene" and "B_scene".
    image.label = stems.insert(stem).second ? stem : FileName(s.image.parent_path()) + "_" + stem;
    image.sourcePath = Utf8(s.image);
    image.camera = static_cast<int>(block.cameras.size()) - 1;
    image.enabled = true;
    image.rpc = std::make_shared<const pg::RpcModel>(s.rpc);
    block.images.push_back(std::move(image));
  }
  std::string geoError;
  if (!importers::AttachSatelliteGeo(block, &geoError)) return fail(geoError);

  // Needs the RPCs and the grid already in the block, because the callback measures on it. A
  // description-only read never calls it.
  if (options.measureTerrain && !options.describeOnly) {
    bool refitted = false;
    const std::optional<double> terrain = options.measureTerrain(block);
    if (!terrain) {
      if (report) report->lines.push_back("terrain not measured on the images: the RPC kept as it was");
    } else {
      const double T = *terrain;
      for (std::size_t i = 0; i < block.images.size(); ++i) {
        pg::BlockImage& image = block.images[i];
        SatelliteScene& scene = scenes[i];
        // A copy, so the old model is still there for the fit and the report after image.rpc has
        // been replaced.
        const pg::RpcModel current = *image.rpc;
        // N stays 0 when the block's heights are ellipsoidal. Otherwise the terrain is above the
        // sea and is carried to the ellipsoid: T = 120 and N = 48 give E = 168.
        double N = 0;
        if (block.geoGrid && block.heightsAboveSea)
          if (const auto at = block.geoGrid->Locate(current.latOff, current.longOff))
            N = block.geoGrid->Interpolate(at->x, at->y).z;
        const double E = T + N;
        // A scene with a rigorous model is always fitted again. Any other only when the terrain is
        // further from the RPC's middle than a quarter of its height scale, and at least 300 m: a
        // scale of 500 m gives a limit of 300, one of 2000 m a limit of 500.
        const bool due = scene.rigorous != nullptr ||
                         std::fabs(current.heightOff - E) > std::max(0.25 * std::fabs(current.heightScale), 300.0);
        if (!due) continue;
        pg::RpcFitReport fit;
        std::string fitError;
        std::optional<pg::RpcModel> refit;
        if (scene.rigorous) {
          refit = pg::FitRpcToPushbroom(*scene.rigorous, E - 1000, E + 1000, &fit, &fitError);
        } else {
          // Without a rigorous model the old RPC itself is inverted at the new heights, and the
          // new one is fitted to those ground points.
          const auto inverse = [&current](double sample, double line, double h) {
            return pg::RpcImageToGround(current, {sample, line}, h, 0.0001);
          };
          refit = pg::FitRpc(inverse, scene.width, scene.height, E - 1000, E + 1000, &fit, &fitError);
        }
        // A fit that misses by more than half a pixel anywhere it was checked is not used; the
        // image then keeps its RPC, and the report says so.
        if (refit && fit.maxErrorPx <= 0.5) {
          image.rpc = std::make_shared<const pg::RpcModel>(*refit);
          scene.rpcSource += "; fitted again over the measured terrain";
          refitted = true;
          if (report)
            report->lines.push_back(image.label + ": terrain measured on the images at " + FixedText(T, 1) +
                                    " m (the RPC's middle " + FixedText(current.heightOff - N, 1) +
                                    " m), RPC fitted again over " + FixedText(E - 1000, 1) + ".." + FixedText(E + 1000, 1) +
                                    " m (ellipsoidal), max " + FixedText(fit.maxErrorPx, 3) + " px");
        } else if (report) {
          report->lines.push_back(image.label + ": terrain " + FixedText(T, 1) + " m measured, the RPC over it not fitted (" +
                                  (refit ? std::string("misses its model") : fitError) + "): the RPC kept as it was");
        }
      }
    }
    // Attached again only when an RPC has changed, and before any sensor is made from the new
    // models.
    if (refitted && !importers::AttachSatelliteGeo(block, &geoError)) return fail(geoError);
  }

  for (std::size_t i = 0; i < block.images.size(); ++i) {
    const auto sensor = pg::MakeRpcSensor(block, static_cast<int>(i));
    pg::BlockImage& image = block.images[i];
    if (!sensor) return fail(image.label + ": equivalent camera: the scene has no RPC sensor");
    // The camera is fitted over the RPC's own height range: a reference of 150 m with a scale of
    // 500 m gives -350 to 650 m.
    const double reference = sensor->HeightAboveGrid();
    const double scale = std::fabs(image.rpc->heightScale);
    std::string fitError;
    const auto fitted = pg::FitEquivalentCamera(*sensor, reference - scale, reference + scale, &fitError);
    if (!fitted) return fail(image.label + ": " + fitError);
    block.cameras[static_cast<std::size_t>(image.camera)] = fitted->camera;
    image.pose = fitted->pose;
    if (report) {
      // Stays 0 in the report when the grid does not locate the RPC's centre.
      double gsd = 0;
      if (const auto at = block.geoGrid->Locate(image.rpc->latOff, image.rpc->longOff))
        gsd = sensor->GroundPixelSize({at->x, at->y, reference});
      const SatelliteScene& s = scenes[i];
      report->lines.push_back(image.label + ": " + std::to_string(s.width) + " x " + std::to_string(s.height) + " px, " +
                              std::to_string(s.bands) + " band(s), RPC from " + s.rpcSource + ", ground pixel " +
                              FixedText(gsd, 3) + " m, reference elevation " + FixedText(reference, 3) +
                              " m, equivalent camera rms " + FixedText(fitted->rmsPx, 3) + " px (max " +
                              FixedText(fitted->maxPx, 3) + ")");
    }
  }
  if (report) {
    // Recognition gets one path per scene: the metadata file if there is one, else the first tile,
    // else the image. The hints go by the same index.
    std::vector<fs::path> paths;
    std::vector<std::string> hints;
    for (const SatelliteScene& s : scenes) {
      paths.push_back(!s.metadataFile.empty() ? s.metadataFile : !s.tiles.empty() ? s.tiles.front() : s.image);
      hints.push_back(s.readerHint);
    }
    for (const std::string& line : RecognitionReportText(RecognizeFolder(paths, hints)))
      report->lines.push_back("recognised: " + line);
  }
  return block;
}

}  // namespace lumetra::importers
