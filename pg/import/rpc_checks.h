#pragma once
// Settling a parsed RPC's term order and first-pixel convention, and checking
// the model against the image and the scene corners that metadata beside the
// image gives. Pixel positions count from the outer corner of the first pixel.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pg/import/rpc_formats.h"
#include "pg/rpc_model.h"

namespace lumetra::importers {

struct SceneCorner {
  double lat = 0, lon = 0;
  double height = 0;  // NaN when the metadata gives none
  double row = 0, col = 0;
};

struct SceneCorners {
  std::vector<SceneCorner> corners;
  bool exact = false;  // pixel convention known on both axes and every corner has a height
  std::string source;  // "<file> Dataset_Extent" or "<file> UL/UR/LR/LL"; empty without corners
};

struct RpcCheckReport {
  bool passed = false;
  std::string message;
  double roundTripPx = 0;
  double cornerPx = -1;
};

SceneCorners ReadSceneCorners(const std::filesystem::path& image, std::int32_t width, std::int32_t height);

std::optional<pg::RpcModel> DecideRpcConventions(const pg::RpcModel& model, const RpcFormatDescription& description,
                                                 const SceneCorners& corners, std::vector<std::string>& notes,
                                                 std::string* error);

// Mean distance, pixels, between the corners and their projections (infinity
// when one does not project); the mean line and sample offsets (corner minus
// projection) in the optional outputs.
double CornerResidual(const pg::RpcModel& model, const SceneCorners& corners, double* meanLine = nullptr,
                      double* meanSample = nullptr);

RpcCheckReport CheckRpcModel(const pg::RpcModel& model, std::int32_t width, std::int32_t height,
                             const SceneCorners& corners);

}  // namespace lumetra::importers
