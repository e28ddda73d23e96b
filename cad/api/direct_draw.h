// State of the direct drawing exports beside the published drawing context:
// the temporary-drawing flag that rubber-band callbacks raise (outlines only).
#pragma once

void vdSetDrawTemporary(int on);
int vdDrawTemporary();

#include "db/vd_base.h"
// Where a directly drawn text starts: alignment codes 0..8 (left, centre, right
// on the base line; then middle; then top) move the point left by half or the
// whole width and down by half or the whole height, and a nonzero angle turns
// the moved point about the given one.
MPOINT vdAlignedTextOrigin(const MPOINT& p, int align, double width, double height, double angle);
