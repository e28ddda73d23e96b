/*
 * Turns a folder of images into the cameras and images of a run, with a note for the operator on
 * what was left out, lent or approximated. LoadInputs drives the helpers in a fixed order: list,
 * sort, exclude, replace ECW files by TIFFs, sort again, read the metadata, then build cameras and
 * images in one pass. From the second sort on, the file list, the metadata and the folder labels
 * are parallel arrays sharing one index, while the run's image list skips unreadable files and so
 * has its own. Checks over the whole set, on orthophotos, the GNSS file and positions from
 * georeferences, come after that pass. Helpers that can fail return false with a reason, which
 * ends the loading.
 */
#include "tools/trianor/input_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include "base/text.h"
#include "pg/ecw_convert.h"
#include "pg/geoid.h"
#include "tools/trianor/control_files.h"
#include "tools/trianor/image_metadata.h"
#include "tools/trianor/text_format.h"

namespace lumetra::at {

namespace fs = std::filesystem;

namespace {

// Any one of the four fields is enough. The focal lengths are tested as !(x > 0), so zero, a
// negative value and NaN all count as absent.
bool HasCameraData(const ImageMetadata& m) {
  return !(m.make.empty() && m.model.empty() && !(m.focalMm > 0) && !(m.focal35Mm > 0));
}

// The factor from the pixels the EXIF speaks of to those of the raster: 1
// unless the EXIF gives another size of the same shape (the file was resized
// after the camera wrote it, and its focal plane resolution is that of the
// original). A raster of another shape was cropped or turned, not resized.
double ResizedScale(const ImageMetadata& m) {
  if (m.exifWidthPx <= 0 || m.exifHeightPx <= 0 || m.widthPx <= 0 || m.heightPx <= 0) return 1;
  if (m.exifWidthPx == m.widthPx && m.exifHeightPx == m.heightPx) return 1;
  // EXIF 8000x6000 on a 4000x3000 raster gives 0.5 and 0.5, so 0.5 is returned. Turned to
  // 6000x8000 it gives 0.75 and 1.33, which differ by more than 1 %, so the result is 1. The
  // tolerance leaves room for sides rounded to whole pixels.
  const double sx = double(m.widthPx) / m.exifWidthPx, sy = double(m.heightPx) / m.exifHeightPx;
  return std::abs(sx - sy) <= 0.01 * std::max(sx, sy) ? sx : 1;
}

// Falls back to the plain absolute path when the links cannot be resolved, so a file system error
// never throws here.
fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? fs::absolute(p, ec) : c;
}

// A found file's canonical path: its folder resolved, its own name kept (an
// image that is a link to elsewhere still belongs where it was found).
fs::path CanonicalFile(const fs::path& file) { return Canonical(file.parent_path()) / file.filename(); }

// Makes a sub-folder label usable inside a name: "north/a" becomes "north_a". Image names and the
// long keys of the exclude file both go through here, which keeps the two spellings alike.
std::string Underscored(std::string text) {
  for (char& c : text)
    if (c == '/' || c == '\\') c = '_';
  return text;
}

// The sub-folder of a found path relative to the image folder, "" when none.
std::string SubFolderLabel(const fs::path& found, const fs::path& canonicalRoot) {
  // The root must already have gone through Canonical. The file's folder is resolved here, and the
  // comparison is purely textual, so an unresolved root would give a label with ".." in it. With
  // root /data/img, /data/img/a/b/x.jpg yields "a/b".
  const fs::path rel = CanonicalFile(found).lexically_relative(canonicalRoot);
  const fs::path parent = rel.parent_path();
  if (parent.empty() || parent == ".") return {};
  return parent.string();
}

// The carriage return is stripped at the end as well, so that names from a file with Windows line
// ends still match. A line of blanks comes back empty.
std::string TrimLine(std::string line) {
  size_t a = 0;
  while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) ++a;
  size_t b = line.size();
  while (b > a && (line[b - 1] == '\r' || line[b - 1] == ' ' || line[b - 1] == '\t')) --b;
  return line.substr(a, b - a);
}

// The order of the image list: element by element (root, then each folder
// and the file name), each element by its UTF-16 code units, so that case
// counts and a character beyond U+FFFF sorts below U+E000..U+FFFF. Names that
// are not UTF-8 and decode alike fall back to their bytes.
bool PathBefore(const fs::path& a, const fs::path& b) {
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    const std::string& ea = ia->native();
    const std::string& eb = ib->native();
    if (ea == eb) continue;
    const std::u16string ua = base::Utf8ToUtf16(ea), ub = base::Utf8ToUtf16(eb);
    if (ua != ub) return ua < ub;
    return ea < eb;
  }
  // With all shared elements equal, the path that ends first sorts first. Equal paths give false
  // both ways, as std::sort requires.
  return ia == a.end() && ib != b.end();
}

// Positive only for a footprint with maxX > minX and maxY > minY. DetectOrthophotoTiles checks
// this for every tile before it divides by the area.
double FootprintArea(const MapFootprint& f) { return (f.maxX - f.minX) * (f.maxY - f.minY); }

struct CameraDraft {
  double f = 0, pixelSize = 0, cx = 0, cy = 0;
};

}  // namespace

// Decides from the footprints alone: at least three tiles, one map grid text, one pixel size
// within 0.5 %, and no two tiles overlapping by 35 % or more. A single tile or pair that breaks a
// rule makes the answer nullopt.
std::optional<OrthoTileSet> DetectOrthophotoTiles(const std::vector<MapFootprint>& tiles) {
  if (tiles.size() < 3) return std::nullopt;
  const MapFootprint& f0 = tiles[0];
  // The conditions are written negated so that a NaN pixel size or extent fails them too. The
  // first tile is also compared with itself, which is how its own pixel size and extent get
  // checked.
  for (const MapFootprint& f : tiles)
    if (f.crsText != f0.crsText || !(f.pixelSize > 0) || std::abs(f.pixelSize - f0.pixelSize) > 0.005 * f0.pixelSize ||
        !(f.maxX > f.minX) || !(f.maxY > f.minY))
      return std::nullopt;
  double largest = 0;
  for (std::size_t a = 0; a < tiles.size(); ++a)
    for (std::size_t b = a + 1; b < tiles.size(); ++b) {
      const MapFootprint& p = tiles[a];
      const MapFootprint& q = tiles[b];
      const double w = std::min(p.maxX, q.maxX) - std::max(p.minX, q.minX);
      const double h = std::min(p.maxY, q.maxY) - std::max(p.minY, q.minY);
      // The shared area is measured against the smaller tile, so a small tile lying inside a large
      // one counts as 1. Two 100 m squares shifted by 90 m share 10 x 100 m, an overlap of 0.10;
      // shifted by 60 m they reach 0.40 and end the search. Tiles that only touch have w or h at 0
      // and count as no overlap.
      const double overlap = w > 0 && h > 0 ? w * h / std::min(FootprintArea(p), FootprintArea(q)) : 0;
      largest = std::max(largest, overlap);
      if (overlap >= 0.35) return std::nullopt;
    }
  return OrthoTileSet{static_cast<int>(tiles.size()), f0.pixelSize, largest, f0.crsText};
}

namespace {

// The images of the folder less those the exclude file names (by file stem,
// or by "<sub-folder>_<stem>" when cameras go by folder).
bool ApplyExcludeFile(const AtOptions& options, const fs::path& root, const std::string& folderText,
                      std::vector<fs::path>& files, std::vector<std::string>& notes, std::string& error) {
  const std::optional<std::string> text = ReadRunTextFile(options.excludeFile);
  if (!text) {
    error = "exclude file not readable: " + options.excludeFile.string();
    return false;
  }
  std::istringstream in(*text);
  // Both are sets, so a name listed twice counts once, and the difference of their sizes is the
  // number of names that matched nothing.
  std::set<std::string> names, used;
  std::string line;
  while (std::getline(in, line)) {
    line = TrimLine(line);
    if (line.empty() || line[0] == '#') continue;
    // Case is folded here and in the image keys below, for ASCII letters only. The comparison is
    // with file stems, so a name listed with its extension does not match.
    names.insert(base::AsciiLower(line));
  }
  std::vector<fs::path> kept;
  int excluded = 0;
  for (const fs::path& file : files) {
    const std::string shortKey = base::AsciiLower(file.stem().string());
    // Stays empty for an image directly in the root or when cameras do not go by folder; such an
    // image can only be excluded by its stem. With folders, Flight1/IMG_7.jpg has the keys
    // "flight1_img_7" and "img_7".
    std::string longKey;
    if (options.cameraByFolder) {
      const std::string label = SubFolderLabel(file, root);
      if (!label.empty()) longKey = base::AsciiLower(Underscored(label)) + "_" + shortKey;
    }
    const std::string* match = nullptr;
    // The long key is tried first. A short name excludes the images of that stem in every
    // sub-folder, the long one those of a single folder.
    if (!longKey.empty() && names.count(longKey)) match = &longKey;
    else if (names.count(shortKey)) match = &shortKey;
    if (match) {
      used.insert(*match);
      ++excluded;
    } else {
      kept.push_back(file);
    }
  }
  // Checked before `files` is replaced, so the caller's list is untouched on failure.
  if (kept.empty()) {
    error = "no images left in " + folderText + " after the exclusions";
    return false;
  }
  notes.push_back(std::to_string(excluded) + " images excluded by the operator");
  if (used.size() < names.size())
    notes.push_back(std::to_string(names.size() - used.size()) +
                    " names of the exclude file match no image of the folder");
  files = std::move(kept);
  return true;
}

// ECW images: one of the same name in another format wins; the others are
// converted (or their up-to-date TIFF reused). foundOf maps each TIFF used to
// the ECW it stands for.
bool ResolveEcwImages(const AtOptions& options, const InputHooks& hooks, const std::string& folderText,
                      std::vector<fs::path>& files, std::vector<std::string>& notes,
                      std::map<fs::path, fs::path>& foundOf, std::string& error) {
  // Holds folder plus stem, so that only a file in the same folder replaces an ECW. The whole list
  // is gathered before any ECW is judged, because the other format may sort after it.
  std::set<fs::path> others;
  for (const fs::path& f : files)
    if (!pg::IsEcwPath(f)) others.insert(f.parent_path() / f.stem());
  std::vector<fs::path> kept, waiting;
  for (const fs::path& f : files) {
    if (!pg::IsEcwPath(f)) kept.push_back(f);
    else if (others.count(f.parent_path() / f.stem()))
      notes.push_back(f.filename().string() + ": a jpg or tif of the same name is there, that one used");
    else waiting.push_back(f);
  }
  if (!waiting.empty()) {
    // A path given by the hook takes precedence, even an empty one, which then counts as a missing
    // converter.
    const fs::path converter = hooks.converter ? *hooks.converter : pg::TilewaveBesideProgram();
    if (converter.empty()) {
      error = "ECW images in " + folderText + ", but the ECW reader (tilewave) is missing next to the program";
      return false;
    }
    const fs::path cache = options.ecwCacheDir.empty() ? options.imagesDir / "immagini_ecw" : options.ecwCacheDir;
    const int n = static_cast<int>(waiting.size());
    for (int i = 0; i < n; ++i) {
      const fs::path& ecw = waiting[i];
      // The cache repeats the sub-folders of the image folder, so that two ECW files of the same
      // name in different folders get separate TIFFs.
      const fs::path rel = ecw.parent_path().lexically_relative(options.imagesDir);
      const fs::path folder = rel.empty() || rel == "." ? cache : cache / rel;
      std::error_code ec;
      fs::create_directories(folder, ec);
      const fs::path tiff = pg::EcwTiffPath(folder, ecw);
      if (hooks.ecwProgress) hooks.ecwProgress(i, n, ecw.filename().string());
      if (!pg::ConvertedTiffIsCurrent(ecw, tiff)) {
        const pg::EcwConvertResult r = pg::ConvertEcwToTiff(ecw, tiff, {}, nullptr, converter);
        if (!r.ok) {
          // One failed conversion costs only that image and leaves a note. The stage fails further
          // down only when nothing at all is left to use.
          notes.push_back(ecw.filename().string() + ": ECW not converted (" + r.error + "), left out");
          continue;
        }
      }
      kept.push_back(tiff);
      foundOf[tiff] = ecw;
    }
    if (hooks.ecwProgress) hooks.ecwProgress(n, n, "");
    if (kept.empty()) {
      error = "no ECW image of " + folderText + " could be converted";
      return false;
    }
  }
  files = std::move(kept);
  return true;
}

// The key of an image's size group: its camera folder and pixel size.
std::string SizeKey(const std::vector<std::string>& labels, const std::vector<ImageMetadata>& meta, size_t i) {
  // Folder and size together, as in "north|4000x3000": an image without camera data is only ever
  // lent a camera from its own folder group and pixel size.
  return labels[i] + "|" + std::to_string(meta[i].widthPx) + "x" + std::to_string(meta[i].heightPx);
}

// For each size group, the first image with camera data, or -1 when the
// images of the group with camera data disagree on the camera.
std::unordered_map<std::string, int> SizeGroups(const std::vector<std::string>& labels,
                                                const std::vector<ImageMetadata>& meta) {
  std::unordered_map<std::string, int> sizeGroups;
  for (size_t i = 0; i < meta.size(); ++i) {
    const ImageMetadata& m = meta[i];
    if (!m.ok || !HasCameraData(m)) continue;
    const auto [it, inserted] = sizeGroups.emplace(SizeKey(labels, meta, i), static_cast<int>(i));
    // The -1 is final: once two images of a group disagree, later ones cannot bring the group
    // back, whatever their data. The test must come before the next line, which uses the value as
    // an index.
    if (inserted || it->second == -1) continue;
    const ImageMetadata& g = meta[it->second];
    // Focal lengths are compared exactly, so one zoom camera used at two settings already makes
    // the group ambiguous and nothing is lent from it.
    if (!(m.make == g.make && m.model == g.model && m.bodySerial == g.bodySerial && m.focalMm == g.focalMm))
      it->second = -1;
  }
  return sizeGroups;
}

// A camera from the EXIF r of its first image (label: its camera folder), its
// prior from the operator's calibration or focal length where given.
AtCamera CameraFromExif(const AtOptions& options, const ImageMetadata& r, const std::string& label,
                        std::vector<std::string>& notes) {
  const int W = r.widthPx, H = r.heightPx;
  char nameBuffer[256];
  std::snprintf(nameBuffer, sizeof nameBuffer, "%s %s %.1f mm %dx%d", r.make.empty() ? "?" : r.make.c_str(),
                r.model.empty() ? "?" : r.model.c_str(), r.focalMm, W, H);
  std::string name = nameBuffer;
  if (!r.bodySerial.empty()) name += " #" + r.bodySerial;
  if (!label.empty()) name += " [" + label + "]";
  double f = 0, s = 0;
  // First choice: the focal plane resolution, in pixels per inch (unit 2) or per centimetre (unit
  // 3), gives the pixel size in millimetres, and the focal length in pixels follows from it. Other
  // units are not used.
  if (r.focalPlaneXResolution > 0 && (r.focalPlaneUnit == 2 || r.focalPlaneUnit == 3) && r.focalMm > 0) {
    const double scale = ResizedScale(r);
    if (scale != 1)
      notes.push_back(Format("camera %s: the EXIF is for %dx%d images, the focal plane resolution scaled to %dx%d "
                             "(x %.4f)",
                             name.c_str(), r.exifWidthPx, r.exifHeightPx, W, H, scale));
    // A raster reduced by half has pixels twice as large: the scale of 0.5 doubles s and so halves
    // f.
    s = (r.focalPlaneUnit == 2 ? 25.4 : 10.0) / (r.focalPlaneXResolution * scale);
    f = r.focalMm / s;
  } else if (r.focal35Mm > 0) {
    // The 35 mm equivalent refers to the diagonal of a 36 x 24 mm frame, 43.2666 mm. For 24 mm and
    // 4000x3000 pixels the diagonal is 5000 pixels and f = 24 / 43.2666 x 5000, about 2774 pixels.
    f = r.focal35Mm / 43.2666 * std::sqrt(double(W) * W + double(H) * H);
    if (r.focalMm > 0) s = r.focalMm / f;
  }
  AtCamera camera;
  double cx = W / 2.0, cy = H / 2.0;
  bool calibrated = false;
  // The calibration goes first, but only for images of exactly its size, since its focal length
  // and principal point are in pixels. After it come the operator's focal length, then the drone's
  // dewarp data, then the EXIF values from above.
  if (options.cameraPrior && options.cameraPrior->widthPx == W && options.cameraPrior->heightPx == H) {
    f = options.cameraPrior->focalPx;
    if (options.cameraPrior->pixelSizeMm > 0) s = options.cameraPrior->pixelSizeMm;
    cx = options.cameraPrior->ppx;
    cy = options.cameraPrior->ppy;
    camera.fromCameraFile = true;
    calibrated = true;
  } else {
    if (options.focalPx > 0) f = options.focalPx;
    if (options.cameraPrior)
      notes.push_back("camera " + name + ": the calibration is for " + std::to_string(options.cameraPrior->widthPx) +
                      "x" + std::to_string(options.cameraPrior->heightPx) + " images, not used");
  }
  if (!(f > 0)) {
    notes.push_back("camera " + name + ": no focal length in the EXIF, starting from 1.2 x the image width");
    f = 1.2 * std::max(W, H);
  }
  CameraParams prior;
  prior.cx = cx;
  prior.cy = cy;
  // Dewarp data replaces the whole prior, distortion included, so it is used only when the
  // operator gave neither a matching calibration nor a focal length.
  if (!calibrated && !(options.focalPx > 0) && r.drone.hasDewarp) {
    const auto& d = r.drone.dewarp;
    camera.fromDewarpData = true;
    // The prior has a single focal length, hence the mean of the two. The next two values are
    // offsets from the image centre: with W = 5280 and d[2] = -12.5, cx is 2627.5. Note the order
    // at the end: k3 comes after p1 and p2.
    f = (d[0] + d[1]) / 2;
    prior.cx = W / 2.0 + d[2];
    prior.cy = H / 2.0 + d[3];
    prior.k1 = d[4];
    prior.k2 = d[5];
    prior.p1 = d[6];
    prior.p2 = d[7];
    prior.k3 = d[8];
  }
  prior.f = f;
  camera.name = name;
  camera.widthPx = W;
  camera.heightPx = H;
  camera.focalMm = r.focalMm;
  camera.pixelSizeMm = s;
  camera.prior = prior;
  // The working parameters start at the prior, which is kept apart as the reference.
  camera.params = prior;
  return camera;
}

// The image i of the folder (metadata own, found where foundPath says) on
// camera cameraIndex, with its EXIF time and GNSS position; false with the
// reason when an ellipsoidal EXIF height cannot be reduced.
bool ImageFromExif(const AtOptions& options, const ImageMetadata& own, const fs::path& rasterPath,
                   const fs::path& foundPath, const std::string& label, const fs::path& root, int cameraIndex,
                   GeoidTally& geoid, AtImage& image, std::string& error) {
  // Named after the file as found, so an image converted from ECW carries the name of the ECW
  // while rasterPath points to its TIFF.
  const std::string stem = foundPath.stem().string();
  image.name = label.empty() ? stem : Underscored(label) + "_" + stem;
  std::error_code ec;
  image.rasterPath = fs::absolute(rasterPath, ec).string();
  std::string rel = CanonicalFile(foundPath).lexically_relative(root).string();
  std::replace(rel.begin(), rel.end(), '\\', '/');
  image.sourcePath = rel.empty() ? foundPath.filename().string() : rel;
  image.cameraIndex = cameraIndex;
  image.widthPx = own.widthPx;
  image.heightPx = own.heightPx;
  image.captureText = own.dateTimeOriginal;
  // Time and position come from the image's own metadata, never from the image that lent it a
  // camera.
  if (const auto t = ParseCaptureTime(own.dateTimeOriginal, own.subSecTimeOriginal)) {
    image.hasTime = true;
    image.time = *t;
  }
  // With a GNSS file given, the EXIF positions are not taken at all, and neither is the accuracy
  // from the drone's flag.
  if (options.gnssFile.empty() && own.hasGps) {
    image.hasGnss = true;
    image.gnssRaw = {own.latitude, own.longitude, own.altitude};
    image.gnssSigma = options.gnssSigma;
    if (options.gnssEllipsoidal) {
      std::string reason;
      const auto n = pg::GeoidUndulationAt(own.latitude, own.longitude, &reason);
      if (!n) {
        error = "EXIF GNSS, ellipsoidal heights: " + reason;
        return false;
      }
      // Height above the sea is the ellipsoidal height less the undulation: 150 m with an
      // undulation of 45 m becomes 105 m. The tally collects the undulations for the note in
      // LoadInputs.
      image.gnssRaw[2] -= *n;
      geoid.Add(*n);
    }
    if (own.drone.hasRtkFlag) {
      const int flag = own.drone.rtkFlag;
      // Below 34 the operator's sigma stays; from 34 to 49 and from 50 up it is replaced by the
      // values here.
      if (flag < 34) {
        image.gnssClass = 1;
      } else if (flag < 50) {
        image.gnssClass = 2;
        image.gnssSigma = {0.3, 0.3, 0.5};
      } else {
        image.gnssClass = 3;
        // The recorded deviations have a floor, so 0.004 m becomes 0.01 m and a zero cannot give a
        // position unlimited weight. The order is longitude, latitude, height, whereas gnssRaw
        // starts with the latitude.
        image.gnssSigma = own.drone.hasRtkStd
                              ? Vec3d{std::max(own.drone.rtkStdLon, 0.01), std::max(own.drone.rtkStdLat, 0.01),
                                      std::max(own.drone.rtkStdHgt, 0.015)}
                              : Vec3d{0.03, 0.03, 0.05};
      }
    }
  }
  return true;
}

// A set of north-up map tiles without GNSS that barely overlap are
// orthophotos, which cannot be oriented as frames: false with the reason then.
bool RejectOrthophotoTiles(const std::vector<ImageMetadata>& meta, AtRun& run, std::string& error) {
  bool eligible = true;
  std::vector<const MapFootprint*> prints;
  for (const ImageMetadata& m : meta) {
    if (!m.ok) continue;
    // One readable image without a footprint, or with a GPS position, is enough to rule out the
    // whole set. Unreadable files have no say.
    if (!m.hasFootprint || m.hasGps) eligible = false;
    else prints.push_back(&m.footprint);
  }
  std::vector<MapFootprint> tiles;
  for (const MapFootprint* f : prints) tiles.push_back(*f);
  if (const std::optional<OrthoTileSet> set = eligible ? DetectOrthophotoTiles(tiles) : std::nullopt) {
    // The first element exists here, because a result needs at least three tiles.
    const MapFootprint& f0 = *prints[0];
    const double largest = set->largestOverlap;
    run.orthophotos = true;
    run.orthophotoCount = static_cast<int>(prints.size());
    run.orthophotoPixelM = f0.pixelSize;
    run.orthophotoOverlap = largest;
    run.orthophotoCrs = f0.crsText;
    char text[512];
    std::snprintf(text, sizeof text,
                  "the %d images are orthophotos, not frames: map tiles with %.2f m pixels in %s, at most %.0f%% "
                  "overlapping each other. The orientation needs the original frames of the flight.",
                  run.orthophotoCount, f0.pixelSize, f0.crsText.empty() ? "their map grid" : f0.crsText.c_str(),
                  100 * largest);
    error = text;
    return false;
  }
  return true;
}

// Images without GNSS but with a georeference get approximate positions from
// their footprint centre, once three or more of them make a flying height.
void PositionsFromGeoreference(const std::vector<std::pair<int, int>>& geoCandidates,
                               const std::vector<ImageMetadata>& meta, AtRun& run, std::vector<std::string>& notes) {
  // Fewer than three leave these images without a position, and no note is written.
  if (geoCandidates.size() < 3) return;
  double sum = 0;
  for (const auto& [image, m] : geoCandidates)
    sum += run.cameras[run.images[image].cameraIndex].prior.f * meta[m].geoGsd;
  // Flying height is focal length in pixels times ground pixel size, averaged over the images:
  // 4000 pixels at 0.05 m give 200 m. All candidates get this one height.
  const double H = sum / geoCandidates.size();
  // At H = 200 m the lower limits apply, 20 m and 50 m; at 1000 m the sigmas are 50 m and 100 m.
  const double plan = std::max(0.05 * H, 20.0), height = std::max(0.1 * H, 50.0);
  for (const auto& [image, m] : geoCandidates) {
    AtImage& im = run.images[image];
    im.hasGnss = true;
    im.gnssRaw = {meta[m].geoCentre[0], meta[m].geoCentre[1], H};
    im.gnssSigma = {plan, plan, height};
    im.gnssClass = 5;
  }
  char text[400];
  std::snprintf(text, sizeof text,
                "%d images without GNSS: approximate positions from their georeference (footprint centre; flying height"
                " %.0f m from the GSD and the focal length; sigma %.0f m in plan, %.0f m in height). The heights are"
                " relative to the mean ground at 0 until a ground point fixes them.",
                static_cast<int>(geoCandidates.size()), H, plan, height);
  notes.push_back(text);
}

}  // namespace

bool LoadInputs(const AtOptions& options, AtRun& run, std::string* error, const InputHooks& hooks) {
  std::string failure;
  // The caller may pass no error string; the result is false either way.
  auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  // Everything this stage fills is reset first, so that a run can be loaded again without keeping
  // images or orthophoto findings of the previous load.
  run.cameras.clear();
  run.images.clear();
  run.inputNotes.clear();
  run.orthophotos = false;
  run.orthophotoCount = 0;
  run.orthophotoPixelM = 0;
  run.orthophotoOverlap = 0;
  run.orthophotoCrs.clear();
  std::vector<std::string>& notes = run.inputNotes;
  const std::string folderText = options.imagesDir.string();

  auto listed = ListImageFiles(options.imagesDir, options.cameraByFolder);
  if (!listed || listed->empty()) return fail("no images (jpg, tif, ecw) in " + folderText);
  std::vector<fs::path> files = std::move(*listed);
  std::sort(files.begin(), files.end(), PathBefore);
  const fs::path root = Canonical(options.imagesDir);

  if (!options.excludeFile.empty() && !ApplyExcludeFile(options, root, folderText, files, notes, failure))
    return fail(failure);
  std::map<fs::path, fs::path> foundOf;  // TIFF -> ECW
  if (!ResolveEcwImages(options, hooks, folderText, files, notes, foundOf, failure)) return fail(failure);
  // Gives the path a file was found under: the ECW for a converted TIFF, otherwise the argument
  // itself. It returns a reference, so the argument must outlive the result.
  auto found = [&foundOf](const fs::path& p) -> const fs::path& {
    const auto it = foundOf.find(p);
    return it == foundOf.end() ? p : it->second;
  };
  // Converted TIFFs were appended after the other files and lie under the cache folder. Sorting by
  // the found path puts them back where their ECW stood. `files` must keep this order from here
  // on, as `meta` and `labels` are indexed by it.
  std::sort(files.begin(), files.end(),
            [&](const fs::path& a, const fs::path& b) { return PathBefore(found(a), found(b)); });

  std::vector<std::string> paths;
  for (const fs::path& f : files) paths.push_back(f.string());
  const std::vector<ImageMetadata> meta = ReadAllMetadata(paths, hooks.inputProgress);
  std::vector<std::string> labels;
  for (const fs::path& f : files) labels.push_back(options.cameraByFolder ? SubFolderLabel(found(f), root) : "");
  const std::unordered_map<std::string, int> sizeGroups = SizeGroups(labels, meta);

  std::unordered_map<std::string, int> cameraTable;
  // Both indices are needed, since they drift apart as soon as an unreadable file is skipped.
  std::vector<std::pair<int, int>> geoCandidates;  // (image, metadata index)
  int givenOthers = 0;
  std::string givenCameraName;
  GeoidTally geoid;

  for (size_t i = 0; i < files.size(); ++i) {
    const ImageMetadata& own = meta[i];
    const fs::path& foundPath = found(files[i]);
    if (!own.ok) {
      notes.push_back(foundPath.filename().string() + ": " + own.error + ", left out");
      continue;
    }
    const ImageMetadata* data = &own;
    bool fromOthers = false;
    if (!HasCameraData(own)) {
      // The lender has the same folder and size, so the key below is the same as the lender's own
      // and the image joins that camera. Without a usable group the image keeps its empty data and
      // falls under a camera with unknown make and model.
      const auto g = sizeGroups.find(SizeKey(labels, meta, i));
      if (g != sizeGroups.end() && g->second != -1) {
        data = &meta[g->second];
        fromOthers = true;
      }
    }
    const ImageMetadata& r = *data;
    const std::string& label = labels[i];
    char key[512];
    // Images share a camera only if make, model, serial, size, focal length to three decimals and
    // folder label all agree. A zoom lens thus gives one camera for each focal length.
    std::snprintf(key, sizeof key, "%s|%s|%s|%dx%d|%.3f|%s", r.make.c_str(), r.model.c_str(), r.bodySerial.c_str(),
                  r.widthPx, r.heightPx, r.focalMm, label.c_str());
    auto cam = cameraTable.find(key);
    if (cam == cameraTable.end()) {
      cam = cameraTable.emplace(key, static_cast<int>(run.cameras.size())).first;
      run.cameras.push_back(CameraFromExif(options, r, label, notes));
    }
    AtImage image;
    if (!ImageFromExif(options, own, files[i], foundPath, label, root, cam->second, geoid, image, failure))
      return fail(failure);
    // The index is taken before the image is appended below, so it is the place the image is about
    // to get.
    if (!image.hasGnss && own.hasGeoCentre && options.gnssFile.empty())
      geoCandidates.emplace_back(static_cast<int>(run.images.size()), static_cast<int>(i));
    ++run.cameras[cam->second].imageCount;
    if (fromOthers) {
      ++givenOthers;
      if (givenCameraName.empty()) givenCameraName = run.cameras[cam->second].name;
    }
    run.images.push_back(std::move(image));
  }
  if (givenOthers)
    notes.push_back(std::to_string(givenOthers) + " images without EXIF camera data: given the camera of the others of their size (" +
                    givenCameraName + ")");
  if (geoid.count)
    notes.push_back(geoid.Note(
        "EXIF GNSS heights on the ellipsoid brought above the sea with the EGM2008 geoid: %.2f to %.2f m on %d images"));

  if (!RejectOrthophotoTiles(meta, run, failure)) return fail(failure);
  std::string gnssError;
  if (!ReadGnssFile(options, run.images, notes, &gnssError)) return fail(gnssError);
  // Needs the finished cameras, whose prior focal length gives the flying height.
  PositionsFromGeoreference(geoCandidates, meta, run, notes);
  // Tested last, when each unreadable file already has its own note with the reason.
  if (run.images.empty()) return fail("no readable image in " + folderText);
  return true;
}

}  // namespace lumetra::at
