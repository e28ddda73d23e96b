/*
 * Turns a text table of exterior orientations into a photo block, and works out which column holds
 * what. DetectOrientationTableLayout fills an OrientationTableSpec, which the caller may adjust
 * before handing it to ImportOrientationTable. The import reads the camera, then the table,
 * indexes the image folders by file stem and builds one image per usable row. A camera given by
 * focal length and pixel size is completed last, because its image size comes from the images the
 * rows led to. Both halves split lines with SplitTableFields, so column numbers found by the
 * detection hold for the import.
 */
#include "pg/import/orientation_table.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>
#include <vector>

#include "pg/import/reader_common.h"
#include "pg/import/table_fields.h"
#include "pg/camera_file.h"
#include "pg/rotation.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

namespace {

// Expects the extension in lower case and with its dot. ECW is absent here, so the folder index
// holds no ECW files.
bool IsFrameImageExtension(const std::string& lowerExtension) {
  return lowerExtension == ".tif" || lowerExtension == ".tiff" || lowerExtension == ".jpg" ||
         lowerExtension == ".jpeg";
}

// Folder 0 is the images folder; folder n above 0 is spec.extraFolders[n - 1].
struct IndexedImage {
  fs::path path;
  int folder = 0;
};

// Stem (lower case) -> first image of that stem over the images folder and the
// further folders, in that order.
std::map<std::string, IndexedImage> IndexFolders(const OrientationTableSpec& spec) {
  std::map<std::string, IndexedImage> index;
  std::vector<fs::path> folders = {spec.imagesFolder};
  for (const ExtraImageFolder& extra : spec.extraFolders) folders.push_back(extra.folder);
  for (std::size_t f = 0; f < folders.size(); ++f) {
    std::error_code ec;
    // The error_code forms do not throw: a folder that is missing or fails midway just contributes
    // what was read so far, and the next one starts with a fresh code. Subfolders are not entered.
    for (fs::directory_iterator it(folders[f], ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = Utf8OfPath(it->path().filename());
      const std::size_t dot = name.rfind('.');
      if (dot == std::string::npos || !IsFrameImageExtension(LowerCopy(name.substr(dot)))) continue;
      // emplace keeps the entry already there, so the images folder wins over the further ones.
      // Between a.tif and A.jpg in one folder the winner is whichever the directory lists first,
      // an order the standard leaves open.
      index.emplace(LowerCopy(name.substr(0, dot)), IndexedImage{it->path(), static_cast<int>(f)});
    }
  }
  return index;
}

// rfind with position 0 can match only at the start of the text. An empty prefix matches every
// text, so one in spec.commentPrefixes would drop all rows.
bool StartsWithAny(const std::string& text, const std::vector<std::string>& prefixes) {
  for (const std::string& prefix : prefixes)
    if (text.rfind(prefix, 0) == 0) return true;
  return false;
}

// Finds the size of the camera typed by hand from the block's images.
bool SizeForTypedCamera(const pg::PhotoBlock& block, std::int32_t& w, std::int32_t& h,
                        std::string* error) {
  // One camera has one size, so every enabled image is probed and must agree with the first; a
  // single unreadable image also ends the import.
  bool found = false;
  for (const pg::BlockImage& image : block.images) {
    if (!image.enabled) continue;
    std::int32_t iw = 0, ih = 0;
    const fs::path path = fs::path(image.sourcePath);
    if (!ProbeImageSize(path, iw, ih)) {
      SetError(error, "image not readable for its size: " + image.sourcePath);
      return false;
    }
    if (!found) {
      w = iw;
      h = ih;
      found = true;
    } else if (iw != w || ih != h) {
      SetError(error, "images of different sizes (" + std::to_string(w) + "x" + std::to_string(h) +
                          " and " + std::to_string(iw) + "x" + std::to_string(ih) + " in " +
                          image.sourcePath + "): one camera typed by hand cannot fit them");
      return false;
    }
  }
  // With no enabled image, an ECW file beside a missing one can still give the size: for "p/a.tif"
  // it looks for "p/a.ecw". The first that answers is taken, without comparing the rest.
  if (!found) {
    for (const pg::BlockImage& image : block.images) {
      if (image.enabled || image.sourcePath.empty()) continue;
      fs::path ecw = fs::path(image.sourcePath);
      ecw.replace_extension(".ecw");
      std::error_code ec;
      if (fs::is_regular_file(ecw, ec) && EcwImageSize(ecw, w, h, nullptr)) {
        found = true;
        break;
      }
    }
  }
  if (!found) SetError(error, "no image found to read the camera's image size from");
  return found;
}

}  // namespace

// The principal point is half the width and height. The pixel size must not be zero because the
// focal length is divided by it; the import calls this only with both values above zero.
pg::FrameCamera TypedCamera(double focalMm, double pixelUm, std::int32_t widthPx,
                            std::int32_t heightPx) {
  pg::FrameCamera camera;
  camera.name = "manual";
  camera.widthPx = widthPx;
  camera.heightPx = heightPx;
  // Micrometres to millimetres, so that the division below yields pixels: 50 mm at 5 um gives 50 /
  // 0.005 = 10000.
  camera.pixelSizeMm = pixelUm / 1000;
  camera.fxPx = camera.fyPx = focalMm / camera.pixelSizeMm;
  camera.cxPx = widthPx * 0.5;
  camera.cyPx = heightPx * 0.5;
  return camera;
}

std::optional<pg::PhotoBlock> ImportOrientationTable(const OrientationTableSpec& spec,
                                                     OrientationTableStats* stats,
                                                     std::string* error) {
  // Both values must be positive for a typed camera; with just one of them the camera file is read
  // as usual.
  const bool typed = spec.focalMm > 0 && spec.pixelUm > 0;
  pg::FrameCamera mainCamera;
  if (!typed) {
    std::optional<pg::FrameCamera> camera = ReadCameraFile(spec.cameraFile, error);
    if (!camera) return std::nullopt;
    mainCamera = std::move(*camera);
  }
  bool opened = false;
  const std::vector<std::string> lines = ReadTextLines(spec.tableFile, &opened);
  if (!opened) {
    SetError(error, "orientation file not readable");
    return std::nullopt;
  }
  pg::PhotoBlock block;
  block.sourceFormat = "generic";
  block.sourcePath = Utf8OfPath(spec.tableFile);
  // Pushed before any row is handled so that the main camera has index 0. For a typed camera this
  // is an empty placeholder, replaced after the loop.
  block.cameras.push_back(std::move(mainCamera));

  const std::map<std::string, IndexedImage> index = IndexFolders(spec);
  OrientationTableImport cameras{spec, block, {}, {}};
  OrientationTableStats counts;
  // Number of fields a row must have to reach the highest column: with columns 0 to 6 that is 7.
  // Extra fields at the end do no harm.
  const int needed = 1 + std::max({spec.nameColumn, spec.xColumn, spec.yColumn, spec.zColumn,
                                   spec.omegaColumn, spec.phiColumn, spec.kappaColumn});
  // The order fixes the meaning of v below: 0 to 2 are the centre, 3 to 5 omega, phi and kappa.
  const int columns[6] = {spec.xColumn,     spec.yColumn,   spec.zColumn,
                          spec.omegaColumn, spec.phiColumn, spec.kappaColumn};
  bool header = spec.headerLine;
  std::map<std::string, bool> labels;
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = SplitTableFields(line);
    // Blank and comment lines are dropped before the header test, so a comment above the header
    // does not use up the header flag.
    if (fields.empty() || StartsWithAny(fields[0], spec.commentPrefixes)) continue;
    if (header) {
      header = false;
      continue;
    }
    // The lower bound matters as well: a column left negative makes every row unusable instead of
    // indexing before the first field.
    bool usable = static_cast<int>(fields.size()) >= needed &&
                  std::min({spec.nameColumn, columns[0], columns[1], columns[2], columns[3],
                            columns[4], columns[5]}) >= 0;
    double v[6] = {};
    // usable is tested before fields is indexed, so a short row is never read past its end, and
    // the first field that is no number stops the loop.
    for (int i = 0; usable && i < 6; ++i) usable = ParseWholeDouble(fields[columns[i]], v[i]);
    // For an unusable row the name column may not exist, so the reference is bound to the whole
    // line; the test below then skips the row without looking at it.
    const std::string& name = usable ? fields[spec.nameColumn] : line;
    // A name that would lead out of the images folder is no usable row.
    if (!usable || !StaysInsideFolder(name)) {
      ++counts.rowsSkipped;
      continue;
    }
    const std::string extension = LowerCopy(Utf8OfPath(fs::path(name).extension()));
    std::string label = name, fileName = name;
    if (IsFrameImageExtension(extension) || extension == ".ecw") {
      label = name.substr(0, name.size() - extension.size());
    } else {
      // An unknown ending counts as part of the name: "p.001" keeps that label and gets the
      // default extension appended.
      fileName = name + spec.imageExtension;
    }
    // Compared after the extension is cut, so "img2" and "img2.tif" are one image and the first
    // row stays. Case counts here, unlike in the folder index.
    if (!labels.emplace(label, true).second) {
      ++counts.duplicateRows;
      continue;
    }
    ++counts.rowsRead;
    pg::BlockImage image;
    image.label = label;
    fs::path path = spec.imagesFolder / fs::path(fileName);
    int folder = 0;
    std::error_code ec;
    // The exact path comes first and the index is the fallback. symlink_status does not follow a
    // link, so a link counts as present whatever its target; an error counts as absent.
    if (!fs::exists(fs::symlink_status(path, ec))) {
      const auto hit = index.find(LowerCopy(label));
      // With a typed camera the index result is not used, so an image must lie under its exact
      // name in the images folder or it is switched off.
      if (hit == index.end() || typed) {
        ++counts.imagesMissing;
        image.enabled = false;
      } else {
        path = hit->second.path;
        folder = hit->second.folder;
        if (folder > 0) ++counts.imagesInExtraFolders;
      }
    }
    image.sourcePath = Utf8OfPath(path);
    // A further folder can bring its own camera file. If that fails, the whole import ends, even
    // when earlier rows were fine.
    image.camera = FolderCameraIndex(cameras, folder);
    if (image.camera < 0) {
      SetError(error, cameras.message);
      return std::nullopt;
    }
    image.pose.center = {v[0], v[1], v[2]};
    // The offset is multiplied on the right of the row's rotation; swapping the factors gives
    // another result unless the two happen to commute. It is in degrees whatever unit the table's
    // angles have.
    image.pose.rotation = pg::Mat3::Multiply(
        pg::RotationFromAngles(pg::AngleToRadians(v[3], spec.angleUnit),
                               pg::AngleToRadians(v[4], spec.angleUnit),
                               pg::AngleToRadians(v[5], spec.angleUnit), spec.rotationOrder),
        pg::RotationZ(spec.kappaOffsetDeg * M_PI / 180));
    block.images.push_back(std::move(image));
  }
  if (block.images.empty()) {
    // The counts go out on this failure too, so the caller can see how many rows were skipped.
    if (stats) *stats = counts;
    SetError(error, "no orientation rows recognised (check the column settings)");
    return std::nullopt;
  }
  if (typed) {
    std::int32_t w = 0, h = 0;
    if (!SizeForTypedCamera(block, w, h, error)) return std::nullopt;
    block.cameras[0] = TypedCamera(spec.focalMm, spec.pixelUm, w, h);
    counts.typedWidth = w;
    counts.typedHeight = h;
  }
  if (stats) *stats = counts;
  return block;
}

namespace {

// The member pointer lets one loop store each found column in its own setting. Titles are compared
// with lower-cased text and must be lower case.
struct RoleTitles {
  int OrientationTableSpec::*column;
  std::vector<const char*> titles;
};

// Tells a data row from a header. The first field is left out because an image name may itself be
// a number: "17 1 2 3 0 0 0" is data through its second field.
bool HasNumberField(const std::vector<std::string>& fields) {
  for (std::size_t i = 1; i < fields.size(); ++i) {
    double v = 0;
    if (ParseWholeDouble(fields[i], v)) return true;
  }
  return false;
}

// Splits "omega[gon]" into "omega" and "gon". The slash added at the end flushes the last piece,
// so no extra step is needed after the loop.
std::vector<std::string> TitlePieces(const std::string& title) {
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : title + "/") {
    if (c == '/' || c == '(' || c == ')' || c == '[' || c == ']') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  return pieces;
}

}  // namespace

OrientationTableSpec DetectOrientationTableLayout(const fs::path& cameraFile,
                                                  const fs::path& tableFile,
                                                  const fs::path& imagesFolder,
                                                  std::string* description) {
  bool opened = false;
  const std::vector<std::string> lines = ReadTextLines(tableFile, &opened);
  // The ORIA keyword is looked for first and decides alone, wherever it stands in the first 500
  // lines. For an unreadable file there are no lines, and the function ends in the fallback.
  for (std::size_t i = 0; i < lines.size() && i < 500; ++i) {
    const std::vector<std::string> fields = SplitTableFields(lines[i]);
    if (!fields.empty() && LowerCopy(fields[0]) == "oria") {
      if (description) *description = "BINGO (ORIA id E N H phi omega kappa, gon)";
      return OrientationTableSpec(cameraFile, tableFile, imagesFolder);
    }
  }
  OrientationTableSpec spec;
  spec.cameraFile = cameraFile;
  spec.tableFile = tableFile;
  spec.imagesFolder = imagesFolder;
  // Returns spec as it stands. Columns are written only after all seven roles are found, so a
  // header recognised in part leaves no trace.
  auto fallback = [&]() {
    if (description) *description = "id X Y Z omega phi kappa, degrees (no header)";
    return spec;
  };
  const std::string* candidate = nullptr;
  int passed = 0;
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = SplitTableFields(line);
    if (fields.empty() || StartsWithAny(fields[0], {"#", "*", "//"})) {
      // The search for the header gives up at the 50th blank or comment line; a header after 49 of
      // them is still found.
      if (++passed >= 50) break;
      continue;
    }
    candidate = &line;
    break;
  }
  if (!candidate) return fallback();
  const std::vector<std::string> fields = SplitTableFields(*candidate);
  if (fields.size() < 7 || HasNumberField(fields)) return fallback();

  const RoleTitles roles[] = {
      {&OrientationTableSpec::nameColumn,
       {"id", "name", "image", "photo", "foto", "label", "immagine"}},
      {&OrientationTableSpec::xColumn, {"x", "easting", "e", "est"}},
      {&OrientationTableSpec::yColumn, {"y", "northing", "n", "nord"}},
      {&OrientationTableSpec::zColumn, {"z", "altitude", "h", "height", "quota"}},
      {&OrientationTableSpec::omegaColumn, {"omega", "o"}},
      {&OrientationTableSpec::phiColumn, {"phi", "p", "fi"}},
      {&OrientationTableSpec::kappaColumn, {"kappa", "k"}}};
  int found[7] = {-1, -1, -1, -1, -1, -1, -1};
  bool gon = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string field = LowerCopy(fields[i]);
    if ((field.size() > 2 && field.find("gon") != std::string::npos) ||
        (field.size() > 3 && field.find("grad") != std::string::npos)) {
      // One marked column is enough: the unit applies to all three angles.
      gon = true;
    }
    const std::vector<std::string> pieces = TitlePieces(field);
    for (int r = 0; r < 7; ++r) {
      // Whole pieces are compared, so the title "h" does not match inside "photo".
      const bool matches = std::any_of(pieces.begin(), pieces.end(), [&](const std::string& p) {
        return std::any_of(roles[r].titles.begin(), roles[r].titles.end(),
                           [&](const char* t) { return p == t; });
      });
      if (!matches) continue;
      if (found[r] < 0) found[r] = static_cast<int>(i);
      // A column serves the first role it matches, even if that role is already taken. For
      // "x(image) x ..." the first column becomes the name and the second x; a later column with a
      // role already filled is ignored.
      break;
    }
  }
  for (int r = 0; r < 7; ++r)
    if (found[r] < 0) return fallback();
  for (int r = 0; r < 7; ++r) spec.*(roles[r].column) = found[r];
  spec.angleUnit = gon ? 2 : 1;
  spec.rotationOrder = 0;
  spec.headerLine = true;
  if (description) {
    *description = "header (" + *candidate + "), omega-phi-kappa, " + (gon ? "gon" : "degrees");
  }
  return spec;
}

}  // namespace lumetra::importers
