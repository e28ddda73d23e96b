/*
 * Chooses where a project's preview picture lies and writes that picture. The path is made from
 * the canonical project path, so it is stable between calls, and the writer shrinks, flips and
 * encodes the image in memory before the file is touched.
 */
#include "app/shell/project_preview.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <string>
#include <vector>

#include "app/foundation/paths.h"
#include "app/shell/drawing_canvas.h"
#include "base/atomic_file.h"

namespace lumetra {

namespace fs = std::filesystem;

fs::path ProjectPreviewPath(const fs::path& project) {
  std::error_code ec;
  // weakly_canonical also accepts a path whose last parts do not exist, so "sub/../site" and
  // "site" give the same hash. On an error the path is used as given.
  fs::path canonical = fs::weakly_canonical(project, ec);
  if (ec) canonical = project;
  if (fs::is_directory(canonical, ec)) return canonical / "preview.png";
  try {
    const fs::path cache = AppDataFolder() / "thumbs";
    fs::create_directories(cache, ec);
    char name[32];
    // The same FNV-1a as the raster cache keys, without a version.
    std::snprintf(name, sizeof name, "%016llx.png",
                  static_cast<unsigned long long>(RasterCacheKey(canonical.string(), 0)));
    return cache / name;
  } catch (const std::exception&) {
    return canonical.parent_path() / (canonical.stem().string() + "_preview.png");
  }
}

bool SavePreviewPng(const fs::path& path, const uint8_t* rgba, int width, int height) {
  if (!rgba || width < 1 || height < 1) return false;
  const int outWidth = std::min(width, 512);
  // The height follows the width's scale: 1024 x 576 gives 512 x 288. For 2000 x 1 the result
  // 0.256 rounds to 0 and is raised to 1.
  const int outHeight = std::max(1, static_cast<int>(std::lround(double(outWidth) / width * height)));
  std::vector<uint8_t> out(static_cast<size_t>(outWidth) * outHeight * 3);
  for (int y = 0; y < outHeight; ++y) {
    // The rows come bottom first: the picture's top is the last row.
    const int row = height - 1 - std::min(height * y / outHeight, height - 1);
    // Nearest pixel, without averaging: at 1024 to 512, column x reads source column 2x.
    for (int x = 0; x < outWidth; ++x) {
      const int column = std::min(width * x / outWidth, width - 1);
      const uint8_t* p = rgba + (static_cast<size_t>(row) * width + column) * 4;
      uint8_t* q = &out[(static_cast<size_t>(y) * outWidth + x) * 3];
      q[0] = p[0], q[1] = p[1], q[2] = p[2];
    }
  }
  std::string png;
  // The encoder may deliver the file in several pieces, so each call appends.
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
  };
  if (!stbi_write_png_to_func(append, &png, outWidth, outHeight, 3, out.data(), outWidth * 3)) return false;
  return base::WriteFileAtomic(path, png).ok();
}

}  // namespace lumetra
