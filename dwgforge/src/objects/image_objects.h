// The objects that go with raster images and wipeouts: the image definition (the
// file and its size), the reactor that ties a definition to one image, the drawing's
// raster and wipeout display variables, and the placeholder.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

struct ImageDefinition {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string file_name;
  std::uint32_t width_pixels = 0;
  std::uint32_t height_pixels = 0;
  double pixel_width = 0.0;  // drawing units per pixel
  double pixel_height = 0.0;
  std::int32_t class_version = 0;
  bool loaded = false;
  std::uint8_t resolution_units = 0;  // 0 none, 2 centimetres, 5 inches
  bool operator==(const ImageDefinition&) const = default;
};

struct ImageDefinitionReactor {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::int32_t class_version = 0;
  Handle image_handle = kNoHandle;  // the image the reactor serves
  bool operator==(const ImageDefinitionReactor&) const = default;
};

struct RasterVariables {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::int32_t class_version = 0;
  std::int16_t frame_display = 1;
  std::int16_t image_quality = 1;
  std::int16_t units = 0;
  bool operator==(const RasterVariables&) const = default;
};

struct WipeoutVariables {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::int16_t frame_display = 1;
  bool operator==(const WipeoutVariables&) const = default;
};

struct PlaceHolder {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  bool operator==(const PlaceHolder&) const = default;
};

}  // namespace dwgforge
