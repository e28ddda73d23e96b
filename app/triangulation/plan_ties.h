#pragma once
// The tie points of the oriented block on the plan: for a block photographed
// obliquely (no useful orthophoto) the plan shows its tie points coloured by
// height with the cameras and the direction each one looks. The data comes
// from bundle_view.bin of the active orientation, reloaded when it changes.
#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "pg/bundle_view.h"
#include "pg/bundle_view_geometry.h"
#include "pg/photo_block.h"

struct ImDrawList;

namespace lumetra::triangulation {

// The bundle view's geometry, shared with the stereo view.
using pg::BundleImageCamera;
using pg::GroundHeightFromTies;
using pg::IsObliqueBlock;
using pg::OpticalAxis;
using pg::Quantile;

// Screen colour of a tie point at t in [0, 1] of the height ramp: blue low,
// green middle, red high (r, g, b each in 0.25..1).
void TieColour(double t, float rgb[3]);

class PlanTies {
 public:
  using ToScreen = std::function<bool(double x, double y, float& sx, float& sy)>;
  // Follows the file at `path` (empty: nothing); nowNs on the steady clock.
  void Refresh(const std::filesystem::path& path, std::int64_t nowNs);
  void Draw(ImDrawList* draw, float left, float top, float width, float height, const ToScreen& toScreen) const;

  bool Loaded() const { return loaded_; }
  bool Drawn() const { return drawn_; }
  const pg::BundleView& Data() const { return data_; }
  double ZMin() const { return zmin_; }
  double ZMax() const { return zmax_; }
  // Every how many points of the draw order one is drawn.
  std::size_t Step() const { return std::max<std::size_t>(1, order_.size() / 200000); }

 private:
  std::filesystem::path path_;
  std::filesystem::file_time_type time_{};
  bool timeKnown_ = false;
  std::int64_t lastCheckNs_ = INT64_MIN / 2;
  bool loaded_ = false, drawn_ = false;
  pg::BundleView data_;
  std::vector<std::uint32_t> order_;
  double zmin_ = 0, zmax_ = 0;
};

}  // namespace lumetra::triangulation
