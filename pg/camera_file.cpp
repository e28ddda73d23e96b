#include "pg/camera_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include "base/read_file.h"
#include "base/text.h"

namespace lumetra::importers {

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// A camera file is a few dozen short lines; anything this large is no camera
// file and is not taken into memory.
constexpr std::uint64_t kMaxCameraFileBytes = 16u << 20;

}  // namespace

bool ParseWholeDouble(const std::string& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE) return false;
  value = v;
  return *end == '\0';
}

std::optional<pg::FrameCamera> ReadCameraFile(const std::filesystem::path& path,
                                              std::string* error) {
  std::string text;
  if (!base::ReadFile(path, text, kMaxCameraFileBytes)) {
    SetError(error, "camera file not readable");
    return std::nullopt;
  }
  std::map<std::string, std::string> values;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() <= 1) continue;
    const std::size_t gap = line.find("  ");
    if (gap == std::string::npos) continue;
    const std::size_t first = line.find_first_not_of(' ', gap);
    values[line.substr(0, gap)] = first == std::string::npos ? "" : line.substr(first);
  }
  auto number = [&](const char* key, double& v) {
    const auto it = values.find(key);
    return it != values.end() && ParseWholeDouble(it->second, v);
  };
  double w = 0, h = 0, ps = 0, c = 0, ppx = 0, ppy = 0;
  if (!number("w", w) || !number("h", h) || !number("ps", ps) || !number("c", c) ||
      !number("ppx", ppx) || !number("ppy", ppy) || !(ps > 0) || !(c > 0)) {
    SetError(error, "camera file without w, h, ps, c, ppx, ppy");
    return std::nullopt;
  }
  // "nan" and "inf" read as numbers but describe no camera: they would reach
  // the adjustment as its starting calibration.
  for (const double v : {w, h, ps, c, ppx, ppy}) {
    if (!std::isfinite(v)) {
      SetError(error, "camera file with a value that is not a finite number (w, h, ps, c, ppx, ppy)");
      return std::nullopt;
    }
  }
  if (!std::isfinite(c / ps) || !(c / ps > 0)) {
    SetError(error, "camera file whose focal length in pixels (c / ps) is out of range");
    return std::nullopt;
  }
  // The size is taken in whole pixels; a damaged file's 1e308 or a zero has no such size.
  constexpr double kMaxSidePx = 1'000'000;
  if (!(w >= 1 && w <= kMaxSidePx) || !(h >= 1 && h <= kMaxSidePx)) {
    SetError(error, "camera file with an image size out of range");
    return std::nullopt;
  }
  for (const char* key : {"k0", "k1", "k2", "k3", "p1", "p2"}) {
    double v = 0;
    if (number(key, v) && v != 0) {
      SetError(error, std::string("distortion term ") + key +
                          " is not zero: the Quorvane Brown model is not converted yet (no dataset to validate it)");
      return std::nullopt;
    }
  }
  pg::FrameCamera camera;
  const auto name = values.find("camera name");
  // The file comes from a Windows program: a name in its ANSI code page is
  // taken into UTF-8, as every text of the block is kept.
  camera.name = name != values.end() ? base::Utf8OrWindows1252(name->second) : "bcc";
  camera.widthPx = static_cast<int>(w);
  camera.heightPx = static_cast<int>(h);
  camera.pixelSizeMm = ps;
  camera.fxPx = camera.fyPx = c / ps;
  camera.cxPx = ppx;
  camera.cyPx = ppy;
  return camera;
}

}  // namespace lumetra::importers
