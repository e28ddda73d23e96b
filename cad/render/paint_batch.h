// The paint's per-pen batching of polylines, apart from the display so that the
// colour table's pens can flush it (defined in display.cpp).
#pragma once
#include "platform/win_types.h"

int vdBatchPolyline(HDC dc, const POINT* pts, int count);
void vdFlushPolylines();
HGDIOBJ vdSelectObject(HDC dc, HGDIOBJ obj);
void vdBeginPolylineBatch();
void vdEndPolylineBatch();
