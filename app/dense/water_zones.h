#pragma once
// Water zones from the assistant: one reduced picture of the block's photo
// mosaic goes to the service, which answers with the polygons of calm water;
// they are kept in the products folder, stamped with the mosaic they came
// from, and handed to densor so that only real water is made flat.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/assistant/assistant_host.h"

class IAssistantTransport;

namespace lumetra {

// The block's photographs as one north-up picture.
struct PhotoMosaic {
  double originX = 0, originY = 0;  // world position of the upper-left corner
  double metresPerPixel = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGBA, rows from the top; alpha 0: no photo
  std::string stamp;            // equal stamps: the same mosaic
  bool Usable() const {
    return width > 0 && height > 0 && pixels.size() == static_cast<size_t>(width) * height * 4;
  }
};

struct WaterZonesAnswer {
  bool ok = false;
  bool water = false;
  std::vector<std::vector<std::array<double, 2>>> zones;  // open rings, world x, y
  std::string note;
  std::string message;
  std::string code;
  double seconds = 0;
};

// The mosaic reduced to at most longestSide pixels on its longest side (the
// mean of the photo pixels of each block), as JPEG; empty on failure.
std::vector<uint8_t> EncodeWaterZonesPicture(const PhotoMosaic& mosaic, int longestSide, int& width, int& height,
                                             double& metresPerPixel);
// The tool the service answers with.
std::string WaterZonesTool();
// The tool's input read into world zones (picture pixels: x right, y down).
WaterZonesAnswer ParseWaterZones(const std::string& input, double originX, double originY, double metresPerPixel);
// Asks the service; on the calling thread, meant for a background task.
WaterZonesAnswer RequestWaterZones(AssistantRoute route, std::shared_ptr<IAssistantTransport> transport,
                                   std::shared_ptr<const PhotoMosaic> mosaic, std::string language);

std::filesystem::path WaterZonesFilePath(const std::filesystem::path& productsFolder);
// The stamp on the first line of the file, or nothing.
std::optional<std::string> ReadWaterZonesStamp(const std::filesystem::path& file);
bool WriteWaterZonesFile(const std::filesystem::path& file, const WaterZonesAnswer& answer, const std::string& stamp);

}  // namespace lumetra
