// The preview block a DWG file header points at: a sentinel, a size, and entries
// whose data addresses are file offsets. The picture is the first BMP, WMF or PNG
// entry whose bytes lie inside the block.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "document/preview_image.h"

namespace dwgforge::io::dwg {

inline constexpr std::uint8_t kPreviewSentinel[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                                      0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};

// `address` is the file offset of the block's first byte.
std::optional<PreviewImage> read_preview_image(const std::vector<std::uint8_t>& block, std::uint64_t address);

}  // namespace dwgforge::io::dwg
