#pragma once
// Reading LAS point clouds (versions 1.0 to 1.4, point formats 0 to 10): the
// header and the points' coordinates, intensity, classification and colour.
// Compressed (LAZ) files are recognised and refused with a clear message.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace lumetra::pg {

struct LasFileInfo {
  int versionMajor = 1;
  int versionMinor = 2;
  int pointFormat = 0;
  uint16_t recordLength = 0;
  uint32_t pointOffset = 0;
  uint64_t pointCount = 0;  // the 64-bit count of LAS 1.4 when present
  double scale[3] = {1, 1, 1};
  double offset[3] = {0, 0, 0};
  double min[3] = {0, 0, 0};
  double max[3] = {0, 0, 0};
  bool hasRgb = false;  // formats 2, 3, 5, 7, 8, 10
  // The coordinate system the file declares in its records of
  // "LASF_Projection": the OGC WKT (record 2112) when there is one, else
  // "EPSG:<code>" of the GeoTIFF keys' projected (3072) or geographic (2048)
  // system (record 34735); empty when it declares none.
  std::string crs;
};

// One point as the readers hand it on; raw attribute values.
struct LasPoint {
  double x = 0, y = 0, z = 0;
  uint16_t intensity = 0;
  uint8_t classification = 0;  // low 5 bits in formats 0-5, the whole byte from 6 on
  uint16_t red = 0, green = 0, blue = 0;
};

class LasFileReader {
 public:
  LasFileReader() = default;
  ~LasFileReader();
  LasFileReader(const LasFileReader&) = delete;
  LasFileReader& operator=(const LasFileReader&) = delete;

  // False with the reason: "cannot open <path>", "not a LAS file: <path>",
  // "LAZ files cannot be read: LAZ decompression is not available in this
  // build (<path>)", an unsupported version or point format, "LAS header
  // holds an unusable scale factor or offset: <path>" (a zero or non-finite
  // scale, a non-finite offset), or "LAS file truncated: header says N points
  // of M bytes ..." when the points the header announces are not all in the
  // file (checked before anything is sized from the count).
  bool Open(const std::filesystem::path& path, std::string* error);
  const LasFileInfo& info() const { return info_; }
  // The last Open refused the file as compressed (LAZ).
  bool Compressed() const { return compressed_; }

  // Appends the points [first, first + count) (cut at the header's count);
  // false with "LAS read failed: <path>" when the file ends early.
  bool Read(uint64_t first, uint64_t count, std::vector<LasPoint>& out, std::string* error);

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  LasFileInfo info_;
  bool compressed_ = false;
  int rgbOffset_ = -1;
  int classOffset_ = 15;
  std::vector<uint8_t> buffer_;
};

}  // namespace lumetra::pg
