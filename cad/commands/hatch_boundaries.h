// Outlines of entities as hatch boundaries, collected per drawing for the next
// hatch, shared by the hatch tools and the creation and selection exports.
#pragma once
#include <vector>

#include "db/vd_base.h"

class CDwgEdit;
class CEntity;

// The world outline of a line, polyline or arc-family entity (at most 500,000
// points); empty for other kinds.
std::vector<MPOINT> vdEntityOutline(const CEntity* e);
// Adds the outline of e to the drawing's boundaries for the next hatch: 1 added
// (or not coplanar with the current UCS, after a warning), 0 nothing added.
int vdCollectHatchBoundary(CDwgEdit* d, const CEntity* e);
void vdForgetHatchBoundaries(const CDwgEdit* d);
// The elevation (in the plane of the current UCS) of the last outline given,
// which the next hatch takes; 0 before any.
double vdHatchElevation(const CDwgEdit* d);
// Forgets the drawing's hatch elevation when the drawing goes.
void vdForgetHatchElevation(const CDwgEdit* d);
// The collected boundaries (world points), left collected.
const std::vector<std::vector<MPOINT>>& vdHatchBoundaries(const CDwgEdit* d);
// The collected boundaries, which the drawing then no longer holds.
std::vector<std::vector<MPOINT>> vdTakeHatchBoundaries(const CDwgEdit* d);
