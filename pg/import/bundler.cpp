/*
 * Reads camera blocks from Bundler text and turns a PhotoScan export into a photo block. Both
 * readers open the file with OpenBundle and pull tokens from one forward stream: first line, two
 * counts, then 15 numbers per camera. That order is fixed, as the tokens have no names and nothing
 * is read twice. The PhotoScan import also needs a camera passport and an image folder, and pairs
 * cameras with images purely by position.
 */
#include "pg/import/bundler.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <map>
#include <system_error>

#include "pg/import/camera_passport.h"
#include "pg/orientation_table_spec.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

namespace {

// White-space separated tokens of a bundle file after its first line, read
// from the file as they are asked for: only the header and the cameras are
// read, so the point block that follows them may be of any size.
class BundleTokens {
 public:
  explicit BundleTokens(std::istream& in) : in_(in) {}

  // The first line without its line feed (at most kMaxHeader characters kept).
  std::string FirstLine() {
    std::string line;
    // The line is consumed to its end even when the kept text is full; otherwise the counts would
    // be read from the rest of the header.
    for (int c = in_.get(); c != std::char_traits<char>::eof() && c != '\n'; c = in_.get())
      if (line.size() < kMaxHeader) line += static_cast<char>(c);
    return line;
  }

  bool Integer(long long& value) {
    std::string token;
    if (!Next(token)) return false;
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it, so an old error would refuse a
    // good number. The end check refuses tokens such as "3x".
    errno = 0;
    value = std::strtoll(token.c_str(), &end, 10);
    return errno == 0 && end == token.c_str() + token.size();
  }

  bool Number(double& value) {
    std::string token;
    return Next(token) && ParseStrictNumber(token, value);
  }

  // f, k1, k2, three rotation rows, translation.
  bool Camera(BundleCamera& camera) {
    // All 15 numbers are parsed before the camera is touched. v[1] and v[2] (k1, k2) must be
    // present but are dropped.
    double v[15];
    for (double& x : v)
      if (!Number(x)) return false;
    camera.focal = v[0];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) camera.rotation.m[j][i] = v[3 + i * 3 + j];
    camera.translation = {v[12], v[13], v[14]};
    return true;
  }

 private:
  static constexpr std::size_t kMaxHeader = 65536;
  // No number of a camera is this long; a longer run is no number either.
  static constexpr std::size_t kMaxToken = 4096;

  static bool Blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

  // False at the end of the input and for an overlong run of characters.
  bool Next(std::string& token) {
    token.clear();
    int c = in_.get();
    while (c != std::char_traits<char>::eof() && Blank(c)) c = in_.get();
    for (; c != std::char_traits<char>::eof() && !Blank(c); c = in_.get()) {
      // A token of exactly 4096 characters passes; one more makes the read fail, so a long run
      // without blanks cannot fill the memory.
      if (token.size() == kMaxToken) return false;
      token += static_cast<char>(c);
    }
    return !token.empty();
  }

  std::istream& in_;
};

// The bundle file opened for reading (no newline translation); false for a
// folder or a file that cannot be opened.
bool OpenBundle(const fs::path& path, std::ifstream& in) {
  std::error_code ec;
  // Opening a folder as a stream succeeds on some platforms, so it is refused first. The error
  // code form does not throw.
  if (fs::is_directory(path, ec)) return false;
  in.open(path, std::ios::binary);
  return static_cast<bool>(in);
}

}  // namespace

std::optional<std::vector<BundleCamera>> ReadBundleCameras(const fs::path& path,
                                                           std::string* error) {
  const std::string name = Utf8OfPath(path.filename());
  std::ifstream in;
  if (!OpenBundle(path, in)) {
    SetError(error, "cannot read " + name);
    return std::nullopt;
  }
  BundleTokens tokens(in);
  tokens.FirstLine();
  long long cameras = 0, points = 0;
  // The point count must be there to keep the layout, but its value is not used.
  if (!tokens.Integer(cameras) || !tokens.Integer(points) || cameras < 0) {
    SetError(error, name + ": no camera count");
    return std::nullopt;
  }
  // Nothing is reserved from the declared count: a wrong, huge count costs no memory, as the list
  // grows with the cameras really read.
  std::vector<BundleCamera> list;
  for (long long i = 0; i < cameras; ++i) {
    BundleCamera camera;
    if (!tokens.Camera(camera)) {
      SetError(error, name + ": file ends inside the cameras");
      return std::nullopt;
    }
    list.push_back(camera);
  }
  return list;
}

std::optional<pg::PhotoBlock> ReadPhotoScanBundler(const fs::path& bundlePath,
                                                   const fs::path& passportPath,
                                                   const fs::path& imageFolder,
                                                   OrientationReadReport* reportIn,
                                                   std::string* error) {
  OrientationReadReport own;
  OrientationReadReport& report = reportIn ? *reportIn : own;
  // Reset comes before the first possible failure, so a reused report never shows results of an
  // earlier import.
  report.Reset();
  std::string message;
  std::optional<pg::FrameCamera> camera = ReadCameraPassport(passportPath, &message);
  if (!camera) {
    SetError(error, "PhotoScan: camera: " + message);
    return std::nullopt;
  }
  std::map<std::string, fs::path> taken;
  std::error_code ec;
  for (fs::directory_iterator it(imageFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string extension = LowerCopy(Utf8OfPath(it->path().extension()));
    if (extension != ".jpg" && extension != ".tif") continue;
    // The lower-cased name is the key and emplace keeps the first entry, so names that differ just
    // in case count as one image.
    taken.emplace(LowerCopy(Utf8OfPath(it->path().filename())), it->path());
  }
  std::vector<fs::path> images;
  for (const auto& [lower, path] : taken) images.push_back(path);
  // The order is by text, not by number: img_1.tif, img_10.jpg, img_2.jpg. Camera i takes image i
  // of this list, so another order would give images the wrong poses. The second comparison
  // settles paths equal but for case.
  std::sort(images.begin(), images.end(), [](const fs::path& a, const fs::path& b) {
    const std::string la = LowerCopy(Utf8OfPath(a)), lb = LowerCopy(Utf8OfPath(b));
    return la != lb ? la < lb : a < b;
  });

  const std::string notBundler =
      "PhotoScan: " + Utf8OfPath(bundlePath.filename()) + " is not a Bundler v0.3 file";
  std::ifstream in;
  if (!OpenBundle(bundlePath, in)) {
    SetError(error, notBundler);
    return std::nullopt;
  }
  BundleTokens tokens(in);
  const std::string header = tokens.FirstLine();
  long long cameras = 0, points = 0;
  if (header.size() <= 10 || header.find("Bundle file") == std::string::npos ||
      !tokens.Integer(cameras) || !tokens.Integer(points)) {
    SetError(error, notBundler);
    return std::nullopt;
  }
  // With position as the sole link, one image too many or too few could shift the pairs after it.
  // A negative count also ends here, as it equals no size.
  if (cameras != static_cast<long long>(images.size())) {
    SetError(error, "PhotoScan: " + std::to_string(cameras) + " cameras in the bundle, " +
                        std::to_string(images.size()) +
                        " jpg/tif images in the folder: they must be the same");
    return std::nullopt;
  }
  report.listed = static_cast<std::int32_t>(cameras);
  pg::PhotoBlock block;
  block.sourceFormat = "photoscan-bundler";
  block.sourcePath = Utf8OfPath(bundlePath);
  // Both focal lengths become their mean, 3000 and 3002 giving 3001. The bundle's own f is not
  // taken over; it just marks cameras without orientation.
  camera->fxPx = camera->fyPx = (camera->fxPx + camera->fyPx) / 2;
  for (std::size_t i = 0; i < images.size(); ++i) {
    BundleCamera bundle;
    if (!tokens.Camera(bundle)) {
      SetError(error, "PhotoScan: the bundle ends inside camera " + std::to_string(i));
      return std::nullopt;
    }
    // The camera's numbers are already consumed and i still advances, so skipping it leaves the
    // later pairs in place.
    if (bundle.focal == 0) continue;
    ++report.oriented;
    // The file maps world to camera as x = R * X + t, so the centre, where x is 0, is -(R^T * t).
    // bundle.rotation already is R^T.
    const pg::Vec3 centre = -(bundle.rotation * bundle.translation);
    AddOrientedImage(block, images[i], *camera, centre, RebuildRotation(bundle.rotation));
  }
  if (block.images.empty()) {
    SetError(error, "PhotoScan: no oriented camera in the bundle");
    return std::nullopt;
  }
  return block;
}

}  // namespace lumetra::importers
