/*
 * Copies the block's metric frame into the poses and resolves image numbers to cameras, with null
 * for an index out of range.
 */
#include "pg/photo_block.h"

namespace lumetra::pg {

void PhotoBlock::SetMetricFrame(const MetricFrame& frame) {
  metricFrame = frame;
  for (BlockImage& image : images) image.pose.metricFrame = frame;
}

bool PhotoBlock::IsSatellite() const {
  for (const BlockImage& image : images)
    if (image.rpc) return true;
  return false;
}

const FrameCamera* PhotoBlock::CameraOf(int image) const {
  if (image < 0 || image >= static_cast<int>(images.size())) return nullptr;
  const int c = images[static_cast<size_t>(image)].camera;
  if (c < 0 || c >= static_cast<int>(cameras.size())) return nullptr;
  // Points into the vector, so adding cameras can invalidate it.
  return &cameras[static_cast<size_t>(c)];
}

}  // namespace lumetra::pg
