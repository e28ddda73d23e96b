// The thumbnail picture a DWG file carries for file browsers, as stored.
#pragma once
#include <cstdint>
#include <vector>

namespace dwgforge {

enum class PreviewFormat : std::uint8_t { Bmp = 0, Wmf = 1, Png = 2 };

struct PreviewImage {
  PreviewFormat format = PreviewFormat::Bmp;
  std::vector<std::uint8_t> bytes;

  bool operator==(const PreviewImage&) const = default;
};

}  // namespace dwgforge
