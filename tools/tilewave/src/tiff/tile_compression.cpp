#include "tile_compression.h"

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lumetra::tilewave {

namespace {

struct JpegFailure {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  std::longjmp(failure->jump, 1);
}
void SilentJpegMessage(j_common_ptr) {}

// Kept apart from C++ objects with destructors: longjmp must skip none.
bool CompressJpeg(const uint8_t* pixels, uint32_t size, uint32_t bands, int quality, unsigned char** out,
                  unsigned long* out_size) {
  jpeg_compress_struct info;
  JpegFailure failure;
  info.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = OnJpegError;
  failure.mgr.output_message = SilentJpegMessage;
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, out_size);
  info.image_width = size;
  info.image_height = size;
  // Grey and RGB as usual (RGB becomes YCbCr 4:2:0). With an extra sample the
  // components are stored as they come, none subsampled, and no colour marker is
  // written, as TIFF expects for JPEG tiles that are not YCbCr.
  info.input_components = static_cast<int>(bands);
  info.in_color_space = bands == 1 ? JCS_GRAYSCALE : bands == 3 ? JCS_RGB : JCS_UNKNOWN;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (bands == 3) {
    info.comp_info[0].h_samp_factor = 2;
    info.comp_info[0].v_samp_factor = 2;
    info.comp_info[1].h_samp_factor = info.comp_info[1].v_samp_factor = 1;
    info.comp_info[2].h_samp_factor = info.comp_info[2].v_samp_factor = 1;
  }
  info.restart_interval = 0;
  jpeg_start_compress(&info, TRUE);
  const uint32_t stride = size * bands;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(info.next_scanline) * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

EncodedTile EncodeTileOrThrow(uint64_t column, const uint8_t* strip, uint64_t rows, uint64_t width, uint32_t bands,
                              uint64_t T, const TileCompression& compression) {
  EncodedTile result;
  // Every byte of the tile is written below, so it needs no clearing; raw tiles are
  // built in the result itself, the others in a buffer each thread keeps, so that
  // no tile costs a fresh (and, at this size, freshly mapped) allocation.
  thread_local std::vector<uint8_t> scratch;
  const bool raw = compression.kind == TileCompression::Kind::None;
  std::vector<uint8_t>& tile = raw ? result.bytes : scratch;
  tile.resize(T * T * bands);
  const uint64_t row_bytes = width * bands;
  for (uint64_t u = 0; u < T; ++u) {
    const uint8_t* src = strip + std::min(u, rows - 1) * row_bytes;
    uint8_t* dst = tile.data() + u * T * bands;
    const uint64_t first = column * T;
    const uint64_t inside = first < width ? std::min(T, width - first) : 0;
    std::memcpy(dst, src + first * bands, inside * bands);
    const uint8_t* last = src + (width - 1) * bands;
    for (uint64_t j = inside; j < T; ++j) std::memcpy(dst + j * bands, last, bands);
  }
  switch (compression.kind) {
    case TileCompression::Kind::None:
      break;
    case TileCompression::Kind::Deflate: {
      z_stream z{};
      const int level = static_cast<int>(std::min<uint32_t>(compression.deflate_level, 9));
      if (deflateInit(&z, level) != Z_OK) {
        result.error = "deflate init";
        break;
      }
      z.next_in = tile.data();
      z.avail_in = static_cast<uInt>(tile.size());
      unsigned char staging[32768];
      int rc = Z_OK;
      do {
        z.next_out = staging;
        z.avail_out = sizeof staging;
        rc = deflate(&z, Z_FINISH);
        result.bytes.insert(result.bytes.end(), staging, staging + (sizeof staging - z.avail_out));
      } while (rc == Z_OK || rc == Z_BUF_ERROR);
      deflateEnd(&z);
      if (rc != Z_STREAM_END) result.error = "deflate";
      break;
    }
    case TileCompression::Kind::Jpeg: {
      if (bands < 1 || bands > 4) {
        result.error = "jpeg encode";
        break;
      }
      unsigned char* out = nullptr;
      unsigned long out_size = 0;
      if (!CompressJpeg(tile.data(), static_cast<uint32_t>(T), bands, compression.jpeg_quality, &out, &out_size)) {
        result.error = "jpeg encode";
      } else {
        result.bytes.assign(out, out + out_size);
      }
      std::free(out);
      break;
    }
  }
  return result;
}

}  // namespace

EncodedTile EncodeTile(uint64_t column, const uint8_t* strip, uint64_t rows, uint64_t width, uint32_t bands,
                       uint64_t T, const TileCompression& compression) {
  try {
    return EncodeTileOrThrow(column, strip, rows, width, bands, T, compression);
  } catch (const std::bad_alloc&) {
    return {{}, "out of memory"};
  }
}

}  // namespace lumetra::tilewave
