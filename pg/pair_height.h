// The height under one point of a stereo pair, by correlation along the
// epipolar line: the parallax range of the height range is searched coarse to
// fine over the image pyramid, the best peak is judged (correlation, second
// peak, width, texture, left-right consistency), optionally refined by
// least-squares matching, and the two rays are intersected.
#pragma once

#include "pg/height_match.h"

namespace lumetra::imagestereo {

// point: the left eye's epipolar position (level-0 pixels); left and right
// sample the images of eye 0 and eye 1; params.zMin, zMax bound the search.
// The result's reason says why a point was refused; a refused result keeps the
// quality values computed up to the refusal. Read-only on the pair; samplers
// may be shared with other threads.
HeightMatchResult MeasurePairHeight(const pg::StereoPair& pair, EpipolarSampler& left,
                                    EpipolarSampler& right, pg::Vec2 point,
                                    const HeightMatchParams& params);

}  // namespace lumetra::imagestereo
