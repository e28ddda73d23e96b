#include "dialogs/dib.h"

#include <cstring>

#include "db/events.h"
#include "base/atomic_file.h"

namespace {
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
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

int CDib::PaletteEntries() const { return m_bits == 1 ? 2 : m_bits == 4 ? 16 : m_bits == 8 ? 256 : 0; }

int CDib::Create(int width, int height, int bits, const uint32_t* palette, const void* pixels) {
  Clear();
  if (width <= 1 || height <= 1 || width > kMaxSide || height > kMaxSide) return 0;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 0;
  m_bits = bits;
  m_rowSize = int(((int64_t(width) * bits + 31) / 32) * 4);
  const uint32_t image = uint32_t(m_rowSize) * uint32_t(height);
  Put32(m_info, 40);
  Put32(m_info + 4, uint32_t(width));
  Put32(m_info + 8, uint32_t(height));
  Put16(m_info + 12, 1);
  Put16(m_info + 14, uint32_t(bits));
  Put32(m_info + 20, image);
  Put32(m_info + 24, kPixelsPerMetre);
  Put32(m_info + 28, kPixelsPerMetre);
  if (palette) std::memcpy(m_palette, palette, size_t(PaletteEntries()) * 4);
  m_pixels.assign(image, 0);
  if (pixels) std::memcpy(m_pixels.data(), pixels, image);
  return 1;
}

void CDib::SetResolution(int pixelsPerMetre) {
  Put32(m_info + 24, uint32_t(pixelsPerMetre));
  Put32(m_info + 28, uint32_t(pixelsPerMetre));
}

std::string CDib::FileHeader() const {
  uint8_t h[14] = {'B', 'M'};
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
  if (vdFireSaveDib(host_context, path.c_str(), header.data(), bitmap.data(), m_pixels.data()))
    return 1;
  std::string file = header + bitmap;
  file.append(reinterpret_cast<const char*>(m_pixels.data()), m_pixels.size());
  return lumetra::base::WriteFileAtomic(path, file).ok() ? 1 : 0;
}
