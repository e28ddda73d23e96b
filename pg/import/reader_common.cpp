/*
 * Looks up the images and sidecar files a delivery names, turns its text into UTF-8 lines and
 * numbers, and appends oriented images to a photo block. Lookups go through FolderListingCache,
 * whose lower-cased keys let a name written on Windows match on a case-sensitive disk; ListedFile
 * then prefers an exact spelling. The same cache does not list a folder twice, so files created
 * after the first lookup do not appear in its listing. The cache has no lock.
 */
#include "pg/import/reader_common.h"

#include "base/text.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/path_text.h"
#include "pg/import/archive_reader.h"
#include "pg/import/fiducial.h"
#include "pg/orientation_table_spec.h"
#include "pg/rotation.h"
#include "base/read_file.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

// The reference stays valid while the cache lives, even as more folders are added, because
// std::map does not move its elements.
const FolderListingCache::Listing& FolderListingCache::Get(const fs::path& folder) {
  // Keyed by the folder as spelled: on this system two folders whose names
  // differ only in case are two folders.
  const std::string key = Utf8OfPath(folder);
  if (const auto it = folders_.find(key); it != folders_.end()) return it->second;
  // The entry is made before the folder is opened, so a folder that cannot be opened is remembered
  // as empty and not tried again.
  Listing& listing = folders_[key];
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return listing;
  for (const fs::directory_entry& entry : it) {
    std::error_code typeError;
    if (!entry.is_regular_file(typeError)) continue;
    listing[LowerCopy(Utf8OfPath(entry.path().filename()))] = entry.path();
  }
  return listing;
}

std::optional<std::string> ReadWholeFile(const fs::path& path, std::uintmax_t maxBytes) {
  lumetra::base::Result<std::string> bytes = lumetra::base::ReadFile(path, maxBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::string AnsiToUtf8(const std::string& text) { return base::Utf8OrWindows1252(text); }

// Each line is converted by itself, so one line in Windows-1252 does not change how the UTF-8
// lines around it are read. The text "a\r\n\r\nb\n" gives a, an empty line and b: after the final
// line feed start equals the size, and the loop ends without one more empty line.
std::vector<std::string> ReadTextLines(const fs::path& path, bool* opened) {
  std::vector<std::string> lines;
  const std::optional<std::string> bytes = ReadWholeFile(path);
  if (opened) *opened = bytes.has_value();
  if (!bytes || bytes->empty()) return lines;
  std::size_t start = 0;
  while (start < bytes->size()) {
    std::size_t end = bytes->find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = bytes->size();
    std::size_t stop = end;
    while (stop > start && ((*bytes)[stop - 1] == '\r' || (*bytes)[stop - 1] == '\n')) --stop;
    lines.push_back(stop > start ? AnsiToUtf8(bytes->substr(start, stop - start)) : std::string());
    start = end + 1;
  }
  return lines;
}

// The text "12.5mm" gives 12.5 and false, since strtod stops before the unit. Comparing with the
// text's size also refuses a zero byte in the middle. An overflow is not refused: 1e999 gives
// infinity and true.
bool ParseStrictNumber(const std::string& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  return end != begin && end == begin + text.size();
}

std::vector<std::string> SplitWhitespace(const std::string& line) {
  std::vector<std::string> tokens;
  std::istringstream in(line);
  std::string token;
  while (in >> token) tokens.push_back(std::move(token));
  return tokens;
}

// K is taken in pixels with its last element 1: K10 and the bottom row are not read, and nothing
// is scaled by the pixel size, which is only stored.
pg::FrameCamera MakeFrameCamera(const std::string& name, std::int32_t widthPx,
                                std::int32_t heightPx, const pg::Mat3& k, double k1,
                                double k2, double k3, double p1, double p2,
                                double pixelSizeMm) {
  pg::FrameCamera camera;
  camera.name = name;
  camera.widthPx = widthPx;
  camera.heightPx = heightPx;
  camera.pixelSizeMm = pixelSizeMm;
  camera.fxPx = k.m[0][0];
  camera.skewPx = k.m[0][1];
  camera.cxPx = k.m[0][2];
  camera.fyPx = k.m[1][1];
  camera.cyPx = k.m[1][2];
  camera.k1 = k1;
  camera.k2 = k2;
  camera.k3 = k3;
  camera.p1 = p1;
  camera.p2 = p2;
  return camera;
}

std::string StoredFileName(const std::string& storedPath) {
  const std::size_t slash = storedPath.find_last_of("\\/");
  return slash == std::string::npos ? storedPath : storedPath.substr(slash + 1);
}

namespace {

// The file of a listing for a name: a file spelled exactly so wins over its
// namesakes in another case, which on this system are other files.
std::optional<fs::path> ListedFile(const FolderListingCache::Listing& listing, const fs::path& folder,
                                   const std::string& name) {
  const auto it = listing.find(LowerCopy(name));
  if (it == listing.end()) return std::nullopt;
  if (Utf8OfPath(it->second.filename()) == name) return it->second;
  std::error_code ec;
  fs::path exact;
  // The listing keeps one path per lower-cased name. With IMG_1.tif and img_1.tif in the folder it
  // may hold the second, so the exact spelling is asked of the disk before the listed file is
  // returned.
  try {
    exact = folder / base::PathFromUtf8(name);
  } catch (const std::system_error&) {
    return it->second;
  }
  return fs::is_regular_file(exact, ec) ? exact : it->second;
}

}  // namespace

fs::path FindImageFile(FolderListingCache& cache, const std::string& storedPath,
                       const std::vector<fs::path>& folders) {
  const std::size_t slash = storedPath.find_last_of("\\/");
  const std::string name = StoredFileName(storedPath);
  if (slash != std::string::npos) {
    fs::path stored;
    try {
      stored = base::PathFromUtf8(storedPath);
    } catch (const std::system_error&) {
      stored.clear();
    }
    std::error_code ec;
    if (!stored.empty() && fs::is_regular_file(stored, ec)) {
      // The stored file itself, spelled as its folder lists it (which differs
      // only where the folder's file system ignores case).
      const FolderListingCache::Listing& listing = cache.Get(stored.parent_path());
      const auto it = listing.find(LowerCopy(Utf8OfPath(stored.filename())));
      return it != listing.end() && fs::equivalent(it->second, stored, ec) ? it->second : stored;
    }
    // File names on Linux are case-sensitive: a stored name that differs from
    // the disk only in case is still the stored file.
    if (!stored.empty() && stored.has_parent_path()) {
      const FolderListingCache::Listing& listing = cache.Get(stored.parent_path());
      if (auto found = ListedFile(listing, stored.parent_path(), Utf8OfPath(stored.filename()))) return *found;
    }
  }
  if (name.empty()) return {};
  for (const fs::path& folder : folders) {
    if (auto found = ListedFile(cache.Get(folder), folder, name)) return *found;
  }
  return {};
}

void AddImageOfCamera(pg::PhotoBlock& block, const fs::path& image, int camera, const pg::Vec3& centre,
                      const pg::Mat3& rotation) {
  pg::BlockImage entry;
  entry.label = Utf8OfPath(image.stem());
  entry.sourcePath = Utf8OfPath(image);
  entry.camera = camera;
  entry.pose.center = centre;
  entry.pose.rotation = rotation;
  entry.enabled = true;
  block.images.push_back(std::move(entry));
}

void AddOrientedImage(pg::PhotoBlock& block, const fs::path& image,
                      const pg::FrameCamera& camera, const pg::Vec3& centre,
                      const pg::Mat3& rotation) {
  // The comparison is exact, which suits cameras read from the same text; a difference in the last
  // digit adds a camera. An equal camera under another name is not added, and the image uses the
  // first one with its name.
  int index = -1;
  for (std::size_t i = 0; i < block.cameras.size(); ++i) {
    const pg::FrameCamera& c = block.cameras[i];
    if (c.widthPx == camera.widthPx && c.heightPx == camera.heightPx && c.fxPx == camera.fxPx &&
        c.fyPx == camera.fyPx && c.cxPx == camera.cxPx && c.cyPx == camera.cyPx &&
        c.skewPx == camera.skewPx && c.pixelSizeMm == camera.pixelSizeMm &&
        c.k1 == camera.k1 && c.k2 == camera.k2 && c.k3 == camera.k3 && c.p1 == camera.p1 &&
        c.p2 == camera.p2) {
      index = static_cast<int>(i);
      break;
    }
  }
  if (index < 0) {
    block.cameras.push_back(camera);
    index = static_cast<int>(block.cameras.size() - 1);
  }
  AddImageOfCamera(block, image, index, centre, rotation);
}

// Going through three angles gives a matrix that is orthogonal up to rounding in double, even when
// the nine numbers came shortened from a file.
pg::Mat3 RebuildRotation(const pg::Mat3& rotation) {
  const pg::OpkAngles a = pg::AnglesFromRotation(rotation);
  return pg::RotationFromAngles(a.omega, a.phi, a.kappa, 0);
}

// A delivery made on Windows writes IMG_1.EST beside IMG_1.JPG.
fs::path SidecarBeside(FolderListingCache& cache, const fs::path& image, const char* ext) {
  fs::path sidecar = image;
  sidecar.replace_extension(ext);
  std::error_code ec;
  if (fs::is_regular_file(sidecar, ec)) return sidecar;
  // An image given as a bare file name has an empty parent path, which cannot be listed; the dot
  // stands for the working directory.
  const fs::path folder = image.has_parent_path() ? image.parent_path() : fs::path(".");
  return ListedFile(cache.Get(folder), folder, Utf8OfPath(sidecar.filename())).value_or(fs::path());
}

bool ReadImageSidecars(const fs::path& image, pg::FrameCamera& camera, pg::Vec3& centre,
                       pg::Mat3& rotation, std::string& reason) {
  FolderListingCache beside;
  const fs::path est = SidecarBeside(beside, image, ".est");
  const fs::path intFile = est.empty() ? fs::path() : SidecarBeside(beside, image, ".int");
  if (est.empty() || intFile.empty()) {
    reason = "no .int/.est beside the image";
    return false;
  }
  std::optional<SidecarOrientation> oriented = OrientFromSidecars(est, &reason, intFile);
  if (!oriented) return false;
  // Camera, centre and rotation are written only after both sidecars were accepted; on false they
  // keep what the caller had.
  camera = std::move(oriented->camera);
  centre = {oriented->exterior.x, oriented->exterior.y, oriented->exterior.z};
  rotation = oriented->exterior.Rotation();
  return true;
}

// A name that does not convert is read as Windows-1252, and the text may then no longer lead back
// to the file; listings keep the path itself beside the key for opening.
std::string Utf8OfPath(const fs::path& path) {
  try {
    return base::PathToUtf8(path);
  } catch (const std::system_error&) {
    return AnsiToUtf8(path.string());
  }
}

}  // namespace lumetra::importers
