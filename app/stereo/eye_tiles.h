// Which image tiles one eye of the stereo view needs and where they land on
// the screen. The tiles are in the eye's raw image (the file as stored); the
// view shows the eye's epipolar image; the pair maps between the two (a
// homography for frame pairs, the sensor models for satellite pairs).
#pragma once

#include <vector>

#include "app/stereo/stereo_view_geometry.h"
#include "app/stereo/tile_cache.h"

namespace lumetra::imagestereo {

// A tile as a screen quad of the eye's viewport (pixels, x right, y down),
// corners top-left, top-right, bottom-right, bottom-left of the tile, with
// projective texture coordinates (u / w, v / w, 1 / w) of (u, v) = (0, 0),
// (1, 0), (1, 1), (0, 1): dividing per fragment reproduces the homography
// exactly inside the tile.
struct TileQuad {
  TileKey key;
  float corners[4][2] = {};
  float uvw[4][3] = {};
  bool operator==(const TileQuad&) const = default;
};

// What the tile program draws: a quad and its texture (0 when not resident).
struct TileDraw : TileQuad {
  unsigned texture = 0;
  bool operator==(const TileDraw&) const = default;
};

// The coarsest level of the source whose pixels are not larger than what one
// screen pixel covers in the raw image (GL then only reduces); 0 when that
// cannot be told.
int ChooseTileLevel(const pg::StereoPair& pair, int eye, const ImageTileSource& source,
                    const EyeWindow& window);

// The level's tiles under the window, nearest to the viewport's centre first;
// imageIndex (the source's index in the tile cache) goes into every key.
std::vector<TileQuad> BuildTileQuads(const pg::StereoPair& pair, int eye,
                                     const ImageTileSource& source, int imageIndex, int level,
                                     const EyeWindow& window);

}  // namespace lumetra::imagestereo
