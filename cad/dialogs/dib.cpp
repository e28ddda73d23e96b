/*
 * Builds an uncompressed bitmap in memory, saves it as a BMP, and decodes BMP data into 32-bit
 * pixels. Create fills the info header, palette and pixel buffer together, and WriteBmp puts a
 * file header in front of them, unless the host takes the picture first. The decoder is
 * independent of the class and checks sizes and offsets against the data length before it reads
 * palette or pixels. Header numbers go through byte-wise little-endian helpers, so the layout
 * doesn't depend on the machine's byte order.
 */
#include "dialogs/dib.h"

#include <algorithm>
#include <cstring>

#include "db/events.h"
#include "base/atomic_file.h"

namespace {
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
// Put16 keeps only the low 16 bits, so v can be passed whole for the lower half.
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
constexpr uint32_t kPixelsPerMetre = 5905;
constexpr int kMaxSide = 65536;
}  // namespace

void CDib::Clear() {
  std::memset(m_info, 0, sizeof m_info);
  std::memset(m_palette, 0, sizeof m_palette);
  m_pixels.clear();
  m_pixels.shrink_to_fit();
  m_rowSize = 0;
  m_bits = 0;
}

// Gives 0 both for 24 bits and for an empty picture, whose m_bits is 0.
int CDib::PaletteEntries() const { return m_bits == 1 ? 2 : m_bits == 4 ? 16 : m_bits == 8 ? 256 : 0; }

int CDib::Create(int width, int height, int bits, const uint32_t* palette, const void* pixels) {
  // Clearing comes first, so a refused call also drops the previous picture.
  Clear();
  if (width <= 1 || height <= 1 || width > kMaxSide || height > kMaxSide) return 0;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 0;
  // Rows are padded to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8
  // words, 32 bytes.
  const int64_t row = ((int64_t(width) * bits + 31) / 32) * 4;
  // The file header counts the whole file in 32 bits: a larger picture has no BMP.
  if (row * height + 54 + 4 * 256 > int64_t(UINT32_MAX)) return 0;
  m_bits = bits;
  m_rowSize = int(row);
  const uint32_t image = uint32_t(row * height);
  Put32(m_info, 40);
  Put32(m_info + 4, uint32_t(width));
  Put32(m_info + 8, uint32_t(height));
  Put16(m_info + 12, 1);
  Put16(m_info + 14, uint32_t(bits));
  Put32(m_info + 20, image);
  Put32(m_info + 24, kPixelsPerMetre);
  Put32(m_info + 28, kPixelsPerMetre);
  // PaletteEntries reads m_bits, which therefore has to be set before this copy.
  if (palette) std::memcpy(m_palette, palette, size_t(PaletteEntries()) * 4);
  m_pixels.assign(image, 0);
  if (pixels) std::memcpy(m_pixels.data(), pixels, image);
  return 1;
}

// Create resets both fields to the default, so call this after it.
void CDib::SetResolution(int pixelsPerMetre) {
  Put32(m_info + 24, uint32_t(pixelsPerMetre));
  Put32(m_info + 28, uint32_t(pixelsPerMetre));
}

std::string CDib::FileHeader() const {
  uint8_t h[14] = {'B', 'M'};
  // Pixels start after 14 + 40 header bytes and the palette: at 62 for 1 bit, 1078 for 8 bits, 54
  // for 24 bits.
  const uint32_t offset = 54 + 4 * uint32_t(PaletteEntries());
  Put32(h + 2, offset + uint32_t(m_pixels.size()));
  Put32(h + 10, offset);
  return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

int CDib::WriteBmp(CDwgEdit* host_context, const std::string& path) const {
  if (m_pixels.empty()) return 0;
  const std::string header = FileHeader();
  // The bitmap as the host sees it: the info header followed by the palette.
  std::string bitmap(reinterpret_cast<const char*>(m_info), sizeof m_info);
  for (int i = 0; i < PaletteEntries(); ++i) {
    uint8_t e[4];
    Put32(e, m_palette[i]);
    bitmap.append(reinterpret_cast<const char*>(e), 4);
  }
  if (host_context && vdFireSaveDib(host_context, path.c_str(), header.data(), bitmap.data(), m_pixels.data()))
    return 1;
  std::string file = header + bitmap;
  file.append(reinterpret_cast<const char*>(m_pixels.data()), m_pixels.size());
  return lumetra::base::WriteFileAtomic(path, file).ok() ? 1 : 0;
}

namespace {
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }
}  // namespace

bool vdDibDecode(const void* data, size_t size, std::vector<uint32_t>* pixels, int* width, int* height) {
  const auto* b = static_cast<const uint8_t*>(data);
  if (!b || size < 14 + 40 || b[0] != 'B' || b[1] != 'M') return false;
  const uint32_t offset = Get32(b + 10), info = Get32(b + 14);
  if (info < 40 || info > size - 14) return false;
  const int32_t w = int32_t(Get32(b + 18)), h_signed = int32_t(Get32(b + 22));
  const uint32_t bits = Get16(b + 28), compression = Get32(b + 30);
  if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) return false;
  const bool top_down = h_signed < 0;
  // Widened before negating, because the negative of the lowest 32-bit value doesn't fit in 32
  // bits.
  const int64_t h = top_down ? -int64_t(h_signed) : int64_t(h_signed);
  constexpr int kMaxDecodedSide = 16384;
  if (w <= 0 || h <= 0 || w > kMaxDecodedSide || h > kMaxDecodedSide) return false;
  // The palette follows the info header: its used count, or all entries when 0.
  uint32_t colours = 0;
  if (bits <= 8) {
    colours = Get32(b + 46);
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
  }
  const uint64_t palette_at = 14 + uint64_t(info);
  if (palette_at + uint64_t(colours) * 4 > size) return false;
  const uint64_t row = ((uint64_t(w) * bits + 31) / 32) * 4;
  // The offset is compared with size first, so that size - offset can't wrap around.
  if (offset < palette_at + uint64_t(colours) * 4 || offset > size || row * uint64_t(h) > size - offset) return false;
  std::vector<uint32_t> out(size_t(w) * size_t(h));
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* r = b + offset + row * uint64_t(top_down ? y : h - 1 - y);
    for (int32_t x = 0; x < w; ++x) {
      uint32_t rgb;
      if (bits >= 24) {
        const uint8_t* px = r + size_t(x) * (bits / 8);
        rgb = uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
      } else {
        const uint32_t bit = uint32_t(x) * bits;
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 gives bit 12, so byte 1 is
        // shifted by 0 and its low half is the index.
        const uint32_t index = (r[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // An index beyond a short palette takes the last entry instead of reading past it.
        const uint8_t* e = b + palette_at + 4 * std::min(index, colours - 1);
        rgb = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
      }
      // Alpha is always opaque; the fourth byte of a 32-bit pixel is ignored.
      out[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | rgb;
    }
  }
  *pixels = std::move(out);
  *width = int(w);
  *height = int(h);
  return true;
}
