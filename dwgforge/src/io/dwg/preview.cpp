/*
 * Scans the nine-byte entries behind the sentinel and copies out the first usable picture, turning
 * each file address into an offset within the block.
 */
#include "io/dwg/preview.h"

#include <cstring>

namespace dwgforge::io::dwg {

std::optional<PreviewImage> read_preview_image(const std::vector<std::uint8_t>& b, std::uint64_t address) {
  // More than 20 bytes are needed for the count at offset 20, and they keep the subtraction of 21
  // below from wrapping.
  if (b.size() <= 20 || std::memcmp(b.data(), kPreviewSentinel, 16) != 0) return std::nullopt;
  const std::size_t count = b[20];
  const std::size_t fitting = (b.size() - 21) / 9;
  for (std::size_t i = 0; i < count && i < fitting; ++i) {
    const std::uint8_t* e = b.data() + 21 + i * 9;
    const std::uint8_t code = e[0];
    auto le32 = [](const std::uint8_t* p) {
      return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<std::uint32_t>(p[3]) << 24);
    };
    const std::uint32_t start = le32(e + 1);
    const std::uint32_t size = le32(e + 5);
    if (code != 2 && code != 3 && code != 6) continue;
    // An address before the block ends the whole search, while an empty or overlong entry is
    // merely passed over.
    if (start < address) return std::nullopt;
    // Held in 64 bits, so that adding a 32-bit size cannot wrap past the bounds test.
    const std::uint64_t from = start - address;
    if (size == 0 || from + size > b.size()) continue;
    PreviewImage image;
    image.format = code == 2 ? PreviewFormat::Bmp : code == 3 ? PreviewFormat::Wmf : PreviewFormat::Png;
    image.bytes.assign(b.begin() + static_cast<std::ptrdiff_t>(from),
                       b.begin() + static_cast<std::ptrdiff_t>(from + size));
    return image;
  }
  return std::nullopt;
}

}  // namespace dwgforge::io::dwg
