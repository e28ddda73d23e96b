// Helpers of the direct drawing exports.
#pragma once

#include "db/vd_base.h"
// Where a directly drawn text starts: alignment codes 0..8 (left, centre, right
// on the base line; then middle; then top) move the point left by half or the
// whole width and down by half or the whole height, and a nonzero angle turns
// the moved point about the given one.
MPOINT vdAlignedTextOrigin(const MPOINT& p, int align, double width, double height, double angle);
