// Plan positions of images and the intersection of tie points.
// PhotoBlock::TriangulateTiePoints is declared in photo_block.h and defined
// with these.
#pragma once

#include "pg/photo_block.h"

namespace lumetra::pg {

// Plan position (E, N) of an image: its projection centre, or for an image
// with an RPC model and a camera the point its centre pixel sees at the RPC's
// height offset. (0, 0) for an index outside the block.
Vec2 ImagePlanPosition(const PhotoBlock& block, int image);

}  // namespace lumetra::pg
