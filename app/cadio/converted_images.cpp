/*
 * Turns the converter's JSON list of raster images into placed image records, or into messages for
 * images that cannot be placed. LoadConvertedImages first checks the side file as a whole, and a
 * failure there returns before the caller's record is touched. It then takes the entries in order:
 * small readers pull out text and numbers with defaults, ResolveImagePath looks for the file on
 * disk, and an axis test chooses between images and notLoaded. The side file is deleted after the
 * last entry.
 */
#include "app/cadio/converted_images.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>

#include "base/json.h"

#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "base/text.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

namespace {

// The converter writes one small record per image; a larger file is not one
// of its side files.
constexpr uintmax_t kMaxImagesSideFile = 64u << 20;

bool IsFile(const fs::path& p) {
  // The error_code overload does not throw, so a path that cannot be examined simply counts as no
  // file.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// One log line, cut at 639 bytes like the program's other bounded lines.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  // The cut covers only what is formatted here; a prefix that the caller puts in front comes on
  // top of it.
  std::string text = base::FormatString(format, args...);
  if (text.size() > 639) text.resize(639);
  return text;
}

struct Xyz {
  double v[3] = {0, 0, 0};
  size_t count = 3;  // how many numbers the member held (3 for the default)
};

// A coordinate array member; a missing or non-array member is the default,
// and only its leading numbers count.
Xyz ReadNumbers(const nlohmann::json& item, const char* key, size_t defaultCount) {
  Xyz out;
  out.count = defaultCount;
  const auto it = item.find(key);
  // A missing member passes the caller's count test with zeros: without "ins" the image sits at
  // 0,0, while without "u" the zero length gets it refused with a message. A short array such as
  // [0.5] gives count 1, and the caller drops that entry without a message.
  if (it == item.end() || !it->is_array()) return out;
  out.count = 0;
  for (const nlohmann::json& n : *it) {
    // Stopping at three keeps the write below inside v.
    if (!n.is_number() || out.count == 3) break;
    out.v[out.count++] = n.get<double>();
  }
  return out;
}

std::string ReadText(const nlohmann::json& item, const char* key, const char* fallback) {
  const auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

}  // namespace

fs::path ResolveImagePath(const std::string& file, const fs::path& sourceFolder) {
  std::string text = file;
  for (char& c : text)
    if (c == '\\') c = '/';
  while (text.rfind("./", 0) == 0) text.erase(0, 2);
  const fs::path p = PathFromUtf8(text);
  if (p.empty()) return {};
  // An absolute name that does not exist here falls through to the lookup by last component, so
  // /gone/away/b.tif can still be found as b.tif in the DXF's folder.
  if (p.is_absolute()) {
    if (IsFile(p)) return p;
  } else if (IsFile(sourceFolder / p)) {
    return sourceFolder / p;
  }
  const fs::path name = p.filename();
  if (!name.empty() && IsFile(sourceFolder / name)) return sourceFolder / name;
  return {};
}

bool LoadConvertedImages(const fs::path& drawing, const fs::path& source, qv3d::cad::CadIoImportedImages& imported,
                         const LogCallback& log) {
  const fs::path side = drawing.string() + ".images.json";
  if (!IsFile(side)) return true;
  // Called only ahead of the entry loop, which is what keeps imported unchanged whenever the
  // result is false.
  auto fail = [&](const std::string& why) {
    if (log) log("[cad-io] ERROR step=images reason=cannot read " + PathText(side) + ": " + why);
    return false;
  };
  std::error_code ec;
  const uintmax_t size = fs::file_size(side, ec);
  if (ec) return fail(ec.message());
  // Checked before parsing, because the parser builds the whole document in memory.
  if (size > kMaxImagesSideFile) return fail("the file is larger than an image list can be");
  nlohmann::json doc;
  try {
    std::ifstream in(side, std::ios::binary);
    if (!in) return fail("the file cannot be opened");
    in >> doc;  // one value from the start; what follows it is ignored
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!doc.is_object()) return fail("the file does not hold an object");
  const auto list = doc.find("images");
  // An object without "images" is valid and counts as an empty list.
  if (list != doc.end() && !list->is_array()) return fail("\"images\" is not a list");

  const fs::path folder = source.parent_path();
  if (list != doc.end()) {
    for (const nlohmann::json& item : *list) {
      if (!item.is_object()) continue;
      const std::string file = ReadText(item, "file", "");
      const std::string layer = ReadText(item, "layer", "0");
      const Xyz ins = ReadNumbers(item, "ins", 3), u = ReadNumbers(item, "u", 3), v = ReadNumbers(item, "v", 3),
                sz = ReadNumbers(item, "size", 2);
      if (ins.count < 2 || u.count < 2 || v.count < 2 || sz.count < 2) continue;

      const fs::path path = file.empty() ? fs::path() : ResolveImagePath(file, folder);
      // Tested before the axes, so an entry lacking both file and axes is reported as missing, not
      // as rotated.
      if (path.empty()) {
        const std::string name = file.empty() ? "?" : file;
        imported.notLoaded.push_back(TranslateFormat("cadio.import.image_missing", name.c_str(), layer.c_str()));
        if (log)
          log("[cad-io] WARN step=image " + Format("%s (layer %s): file not found", name.c_str(), layer.c_str()));
        continue;
      }
      const double uLen = std::hypot(u.v[0], u.v[1]), vLen = std::hypot(v.v[0], v.v[1]);
      // Sizes beyond a 32-bit pixel count are no image this program can hold.
      constexpr double kMaxPixels = std::numeric_limits<int32_t>::max();
      // The tolerance is relative to the axis length: with u = [0.5, y], a y of 1e-12 passes and
      // 1e-6 does not, the limit being 5e-10. The upper bounds are tested on the rounded sizes,
      // which keeps the casts to int32_t below in range.
      const bool accepted = uLen > 0 && vLen > 0 && std::abs(u.v[1]) <= 1e-9 * uLen &&
                            std::abs(v.v[0]) <= 1e-9 * vLen && u.v[0] > 0 && v.v[1] > 0 && sz.v[0] >= 1 &&
                            sz.v[1] >= 1 && std::round(sz.v[0]) <= kMaxPixels && std::round(sz.v[1]) <= kMaxPixels;
      if (!accepted) {
        imported.notLoaded.push_back(TranslateFormat("cadio.import.image_rotated", file.c_str(), layer.c_str()));
        if (log)
          log("[cad-io] WARN step=image " +
              Format("%s (layer %s): rotated or mirrored, not loaded", file.c_str(), layer.c_str()));
        continue;
      }
      qv3d::cad::CadIoImage image;
      image.file = path;
      image.width = static_cast<int32_t>(std::round(sz.v[0]));
      image.height = static_cast<int32_t>(std::round(sz.v[1]));
      // The insertion point is the lower left corner, but the transform starts at the top row and
      // steps down. With y = 2000, a pixel height of 0.5 and 1000 rows, the origin is 2000 + 0.5 *
      // 1000 = 2500 and the row step -0.5.
      const double gt[6] = {ins.v[0], u.v[0], 0, ins.v[1] + v.v[1] * image.height, 0, -v.v[1]};
      std::copy(gt, gt + 6, image.geoTransform);
      image.layer = layer;
      if (log)
        log(Format("[cad-io] step=image file=%s layer=%s pixels=%dx%d gt=%.4f,%.6f,%.4f,%.6f", PathText(path).c_str(),
                   layer.c_str(), image.width, image.height, gt[0], gt[1], gt[3], gt[5]));
      imported.images.push_back(std::move(image));
    }
  }
  // Reached even if entries were refused or skipped; a failed removal does not change the result.
  fs::remove(side, ec);
  return true;
}

}  // namespace lumetra::cadio
