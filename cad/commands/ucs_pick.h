// The vertical UCS of the host's picking tool (5090) and its plane fit.
#pragma once
#include "db/vd_base.h"

class CCADUCS;
class CDwgEdit;

// Least-squares plane through the points: unit normal (the direction of least
// spread), the plane's point nearest the world origin, two unit axes in the
// plane; the root mean square distance of the points (0 for none).
double vdPlaneFitRms(int n, const MPOINT* pts, MPOINT* origin, MPOINT* normal, MPOINT* axis1, MPOINT* axis2);
// Hands a copy of the UCS to the host's EvaluateUCS callback and destroys the
// UCS; the callback's result (0 without a callback).
int vdFireUcsPick(CDwgEdit* dwg, CCADUCS* ucs);
