// Filling the hatch boundaries collected per drawing (commands/hatch_boundaries.h):
// the hatch tool, its dialog and the creation exports share it.
#pragma once
#include <vector>

#include "commands/hatch_boundaries.h"
#include "db/vd_base.h"

class CDwgEdit;
class CEntity;

// A hatch on the current layer over the collected boundaries and the vertex
// buffer's points when it holds more than 3 (taken from it), laid in the plane
// of the current UCS at the elevation of the last outline given, open ends
// meeting within 1e-6 there chained into loops. Without a file and a pattern name it is solid (scale 1,
// angle 0); angle in radians. The pattern "ENGRAVE, Horizontal lines" makes no
// hatch: the boundaries are engraved into a new "*H<n>" block, scale the
// spacing. Null for no drawing, boundaries or current layer.
CEntity* vdAddHatch(CDwgEdit* d, const char* file, const char* name, double scale, double angle);
// Fills the boundaries with parallel lines spacing apart at angle (radians),
// reporting each to the host's Engrave event; with a block name ("*": the first
// free "*H1".."*H999") the lines also go into that new block, inserted once at the
// origin. The number of lines, or 0 (no spacing, a block name in use).
int vdEngrave(CDwgEdit* d, const std::vector<std::vector<MPOINT>>& boundaries, const char* block, double spacing,
              double angle);
// Empties the collected boundaries and collects the outline of each entity in
// order; with report, the Engrave event tells 0 before the first, 100 k / n
// after the k-th of n and 100 at the end. The number of boundaries collected.
size_t vdCollectHatchBoundaries(CDwgEdit* d, const std::vector<CEntity*>& ents, bool report);
// The host's Engrave event: phase 0 collecting outlines, 1 drawing lines, each
// with its percent done and the line's ends.
void vdReportEngrave(CDwgEdit* d, int phase, double percent, double x1 = 0, double y1 = 0, double x2 = 0,
                     double y2 = 0);
