#pragma once
// The ECW header reader: recognises the classic and the box form of the file and
// reads the image header, georeference, stage (level) records and tile index into
// one CodestreamHeader, checking every count and size against the file first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ecw_error.h"
#include "file_source.h"

namespace lumetra::tilewave {

enum class ColourModel : uint8_t { None = 0, Grey = 1, Yuv = 2, Multi = 3, Rgb = 4 };
const char* ColourModelName(ColourModel model);
// "unknown colour model N" for 5 and above.
Result<ColourModel> ParseColourModel(uint8_t value);

struct StageRecord {
  uint32_t width = 0;  // stage grid (subband plane) size
  uint32_t height = 0;
  uint32_t blocks_across = 0;
  uint32_t blocks_down = 0;
  std::vector<uint32_t> bin_sizes;  // one quantisation step per band
};

struct TileLocation {
  uint64_t offset = 0;  // absolute file offset
  uint64_t bytes = 0;   // 0: the tile has no data (all coefficients zero)
};

struct GeoTags {
  std::optional<double> scale_x, scale_y;
  std::optional<double> tie_x, tie_y;
  std::optional<uint16_t> epsg;
  bool geographic = false;
};

struct CodestreamHeader {
  uint8_t version = 0;  // 1 or 2 classic, 3 box form
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t band_count = 0;
  ColourModel colour_model = ColourModel::None;
  uint8_t stage_count = 0;
  uint32_t block_width = 0;
  uint32_t block_height = 0;
  uint16_t target_ratio = 1;
  double cell_size_x = 1, cell_size_y = 1;
  uint8_t units = 0;  // 2: degrees
  double origin_x = 0, origin_y = 0;
  std::string datum, projection;
  std::optional<uint16_t> epsg;
  uint16_t divisor = 1;
  std::vector<StageRecord> stages;  // level 0 (coarsest) first
  std::vector<uint64_t> tile_bases;
  uint64_t tile_count = 0;
  // Box form: one location per tile. Classic form: data base and tile count + 1 offsets.
  std::vector<TileLocation> tile_table;
  bool has_directory = false;
  uint64_t directory_base = 0;
  std::vector<uint64_t> directory_offsets;
  FileSource source;

  // Where tile `index` lies; "tile index out of range" beyond the index.
  Result<TileLocation> Tile(uint64_t index) const;
};

Result<CodestreamHeader> ReadCodestreamHeader(const FileSource& source);

// Stage records from `start`, which must end by `limit`; also returns the end position.
struct StageRecordsRead {
  std::vector<StageRecord> records;
  uint64_t end = 0;
};
Result<StageRecordsRead> ReadStageRecords(const FileSource& source, uint64_t start, uint64_t limit,
                                          const CodestreamHeader& geometry);
// Tile base of every stage and the total (saturating, so absurd grids fail the size checks).
void ComputeTileBases(const std::vector<StageRecord>& stages, std::vector<uint64_t>& bases, uint64_t& count);
Result<std::vector<uint64_t>> ReadTileDirectory(const FileSource& source, uint64_t start, uint64_t end,
                                                uint64_t wanted);
Result<GeoTags> ReadGeoTags(const FileSource& source, uint64_t start, uint64_t end);
// A 16-byte name field: bytes up to the first NUL, invalid UTF-8 replaced by U+FFFD.
std::string ReadFixedName(const uint8_t* field);
uint32_t ReadBigEndianU32(const uint8_t* bytes, size_t index);

}  // namespace lumetra::tilewave
