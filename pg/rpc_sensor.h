#pragma once
// A satellite image's RPC bound to its block's geographic grid, so that image
// positions map to and from project coordinates (X, Y in the block's projected
// CRS, Z a project height). The RPC height of a project point is Z plus the grid's
// undulation there when the grid's heightsAboveSea is set, else Z.
// Read-only after construction; shared between blocks, pairs and threads.

#include <memory>
#include <optional>
#include <span>

#include "pg/geo_grid.h"
#include "pg/photo_block.h"
#include "pg/rpc_model.h"

namespace lumetra::pg {

class RpcSensor {
 public:
  RpcSensor(const RpcModel& model, std::shared_ptr<const GeoGrid> grid, int widthPx, int heightPx);

  const RpcModel& Model() const { return model_; }
  const GeoGrid& Grid() const { return *grid_; }
  int WidthPx() const { return widthPx_; }
  int HeightPx() const { return heightPx_; }

  // (sample, line) of a project point; empty unless both are finite.
  std::optional<Vec2> GroundToImage(Vec3 ground) const;
  // The project point seen at an image position at project height z (returned
  // unchanged as the point's z); empty when the RPC inverse or the grid location
  // fails, or the undulation does not settle within six attempts.
  std::optional<Vec3> ImageToGround(Vec2 image, double z) const;
  // The RPC's height offset as a project height.
  double HeightAboveGrid() const;
  // Metres of ground per image pixel at a project point (mean of the two image
  // axes, plan distances); 0 when it cannot be measured.
  double GroundPixelSize(Vec3 ground) const;

 private:
  double Undulation(double x, double y) const;

  RpcModel model_;
  std::shared_ptr<const GeoGrid> grid_;
  int widthPx_ = 0;
  int heightPx_ = 0;
};

// The sensor of image `image` of a block: null when the index is out of range, the
// block has no grid, the image has no RPC or no camera (which gives its size).
std::shared_ptr<const RpcSensor> MakeRpcSensor(const PhotoBlock& block, int image);

// One measurement of a ground point in one scene.
struct RpcObservation {
  const RpcSensor* sensor = nullptr;
  double sample = 0;
  double line = 0;
};

// The project point that best fits two or more observations (Gauss-Newton, at most
// 20 steps, from the first scene's ray at its height offset). *rmsPx, when given,
// receives the RMS image residual. Empty for fewer than two observations, a failed
// start, a projection that is not finite or singular normal equations.
std::optional<Vec3> IntersectRpcObservations(std::span<const RpcObservation> observations,
                                             double* rmsPx = nullptr);

}  // namespace lumetra::pg
