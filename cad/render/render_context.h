// The renderer's process-wide state in one place: the settings the host tunes,
// the polyline batch, the work buffers the clipper and the projections share,
// the clipper's corner tracker and the font choices. Reached through vdRender();
// used from the thread that paints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/vd_base.h"
#include "platform/win_types.h"

class CFontList;
class CVecFont;

// Asks the person at the program which loaded font stands in for a missing one
// (the list, the name asked for, the alternate name or empty); null when nobody
// chose. Installed with the dialogs; none in programs without them.
using vdFontAskFn = CVecFont* (*)(CFontList* list, const std::string& asked, const std::string& alt);

struct vdRenderSettings {
  double crossSize = 5, minCharFill = 15, minChar = 5, minEnt = -2;
  int gripSize = 3, imageBorder = 0, selLine = 2;
  double miter = 10;
  int pickInsidePolylines = 0, hatchSelected = 0, pickInsideAreas = 1, showEmpty = 0;
  void* drawCallback = nullptr;  // the host's area fill (vdPolyFillFn) and its mode
  int drawCallbackMode = 0;
};

// Polylines drawn with one pen are gathered and drawn together while a batch is open.
struct vdPolylineBatch {
  HDC dc = nullptr;
  HPEN pen = nullptr;
  int depth = 0;
  long total = 0;
  struct Bucket {
    HPEN pen;
    std::vector<POINT> pts;
    std::vector<DWORD> counts;
  };
  std::vector<Bucket> buckets;
};

// The vertex buffers of clipping and projection, allocated on first use.
struct vdDisplayBuffers {
  std::vector<MPOINT> clip;
  std::vector<std::uint8_t> kinds, flags, breaks;
  std::vector<POINT> pixels;
};

// The corners of the guard window a closed outline winds around while it is clipped.
struct vdClipCorners {
  struct Corner {
    MPOINT p;
    int id;
  };
  int bits[5] = {};  // per corner 1..4: bit 0 vertical extension, bit 1 horizontal
  Corner list[32];
  int n = 0;
};

class CEntity;
struct CDispItem;

// What the picks of the display lists leave for later: the records of the last
// rectangle pick (the first 30; forgotten when display lists are cleared) and
// the primitive that the last nearest pick hit. With `piece` set, the nearest
// pick cuts a piece instead of finding an entity.
struct vdPickMemory {
  CDispItem* rect[30] = {};
  int rectCount = 0;
  int subIndex = 0;
  CEntity* nearest = nullptr;
  std::vector<MPOINT>* piece = nullptr;
};

struct vdRenderContext {
  vdRenderSettings settings;
  vdPolylineBatch batch;
  vdDisplayBuffers buffers;
  vdClipCorners corners;
  int keep_vertices = 0;      // the next rebuild keeps the vertex list
  int invisible_default = 0;  // new display items start invisible
  int char_quality = 3;       // the spline samples of outline characters (CadSetCharQuality)
  vdFontAskFn font_ask = nullptr;  // the host's choice of a replacement for a missing font
  vdPickMemory pick;
  // While an image's draw callback runs: where the paint shows the image, as the
  // pixels of its lower-left, upper-left, upper-right and lower-right corners (a
  // point-size image: its pixel box), and the angle of its upper side on the
  // output; a block member's place is that of its reference's copy.
  const POINT* image_place = nullptr;
  double image_angle = 0;
};

// Empties the corner tracker of the clipper.
void vdResetCorners();

// The renderer's state; made on first use and kept for the process.
vdRenderContext& vdRender();
