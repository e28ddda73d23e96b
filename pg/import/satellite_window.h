// Windows of a satellite scene as 8-bit images, for matching two scenes
// around a ground point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

typedef void* GDALDatasetH;

namespace lumetra::importers {

// Band 1 of the window as 32-bit floats stretched to 8 bits between its 2nd
// and 98th percentiles; empty when the read fails.
cv::Mat ReadStretchedWindow(GDALDatasetH raster, std::int32_t x0, std::int32_t y0,
                            std::int32_t width, std::int32_t height);

// A window of side n (at most the raster's size) centred on (x, y) and kept
// inside the raster; x0, y0 receive its top-left pixel. Empty, x0 and y0
// untouched, when the centre lies outside the raster.
cv::Mat ReadCenteredWindow(std::int32_t n, GDALDatasetH raster, double x, double y,
                           std::int32_t& x0, std::int32_t& y0);

// The failure step of a computation that ends with a message: assigns it when
// the caller asked for one and gives an empty result.
template <typename Result>
std::optional<Result> FailWithMessage(std::string* error, const std::string& message) {
  if (error) *error = message;
  return std::nullopt;
}

}  // namespace lumetra::importers
