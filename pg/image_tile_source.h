// An image file read as a read-only pyramid of 256 x 256 tiles, always
// delivered as 8-bit RGBA. The only way the stereo view, its height
// measurements and densor read image pixels.
//
// A source is opened once, shared by shared pointer and never changes after
// Open; any number of threads may call ReadTile at the same time. It holds no
// GDAL handle itself: every reading thread keeps its own open dataset per path,
// closed when that thread ends, and opens it again for a source of a file
// that was replaced or rewritten at that path since.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumetra::imagestereo {

inline constexpr int kTileSize = 256;

class ImageTileSource {
 public:
  struct Level {
    int width = 0;   // pixels
    int height = 0;
    double scaleX = 1;  // base-level pixels per pixel of this level
    double scaleY = 1;
  };
  // An 8-bit value is (sample - offset) * scale, clamped to 0..255.
  struct Stretch {
    double offset = 0;
    double scale = 1;
  };

  // Opens any raster GDAL can read. Level 0 is the file's full resolution less
  // baseLevel finest levels (clamped to the levels there are; BaseLevel() tells
  // how many were skipped); further levels are the overviews, widest first.
  // Null on failure, with "cannot open " + path in *error when given.
  static std::shared_ptr<const ImageTileSource> Open(const std::string& path,
                                                     std::string* error = nullptr,
                                                     int baseLevel = 0);

  // Tile (tx, ty) of a level: pixels tx * 256 .. tx * 256 + 255 across, never
  // padded (edge tiles come at their real size). rgba becomes width * height
  // RGBA pixels, rows top down, alpha 255, grey sources with R = G = B. False
  // with the reason in *error ("tile out of range", "cannot open <path>",
  // "missing band or overview", "read error in <path>"); rgba is then not a
  // tile.
  bool ReadTile(int level, int tx, int ty, std::vector<std::uint8_t>& rgba, int& width,
                int& height, std::string* error = nullptr) const;

  const std::string& Path() const { return path_; }
  const std::vector<Level>& Levels() const { return levels_; }
  int LevelCount() const { return static_cast<int>(levels_.size()); }
  int Bands() const { return bands_; }          // 3, or 1 for grey
  int BaseLevel() const { return baseLevel_; }  // file levels skipped at Open
  bool ByteData() const { return byteData_; }
  const Stretch& BandStretch(int band) const { return stretch_[band]; }

  // Tile columns and rows of a level (0 for a level that does not exist).
  int TileColumns(int level) const;
  int TileRows(int level) const;

 private:
  ImageTileSource() = default;

  std::string path_;
  std::vector<Level> levels_;
  int bands_ = 1;
  int baseLevel_ = 0;
  bool byteData_ = true;
  Stretch stretch_[3];
  // The file as Open found it (device, inode, size, modification time); all
  // zero for a path the system cannot stat (GDAL's virtual files).
  std::array<std::int64_t, 5> file_{};
};

}  // namespace lumetra::imagestereo
