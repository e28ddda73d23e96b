#pragma once
// Cutting one output tile out of a decoded strip and compressing it on its own.
#include <cstdint>
#include <string>
#include <vector>

namespace lumetra::tilewave {

struct TileCompression {
  enum class Kind : uint8_t { Jpeg = 0, Deflate = 1, None = 2 };
  Kind kind = Kind::Jpeg;
  uint8_t jpeg_quality = 87;
  uint32_t deflate_level = 6;
};

struct EncodedTile {
  std::vector<uint8_t> bytes;
  std::string error;  // empty on success ("jpeg encode" when the encoder refuses)
};

// Tile column `column` of a strip of `rows` rows of `width` pixels with `bands`
// interleaved 8-bit samples: a T x T block, the last column and row repeated past
// the image edge, then JPEG (4:2:0 for three bands, components as
// they are for two and four), zlib deflate or raw bytes.
EncodedTile EncodeTile(uint64_t column, const uint8_t* strip, uint64_t rows, uint64_t width, uint32_t bands,
                       uint64_t tile_size, const TileCompression& compression);

}  // namespace lumetra::tilewave
