// The print settings of the process and the rendering of a page's area into a
// raster, which printing, the bitmap export and the print preview share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CDwgEdit;

struct vdPrintParams {
  int monochrome = 0, copies = 1, scale_lw = 0;
  double offset_x = 0, offset_y = 0;
  double rect[4] = {0, 0, 0, 0};  // xmin, ymin, xmax, ymax; empty: the page's extents
  double scale = 1;
  int stamp = 0, stamp_color = 7, stamp_pos = 0;
  float stamp_size = 3;
  std::string stamp_text[2];
  double paper_w = 210, paper_h = 297;  // millimetres, portrait
  int orient = 1;                        // 1 portrait, 2 landscape
  int dpi = 150;
};
vdPrintParams& vdPrintSettings();

// Renders the model rectangle (xmin, ymin, xmax, ymax) of the current page into
// width x height BGRA pixels (top row first); false without a drawing context.
bool vdRenderArea(CDwgEdit* d, const double rect[4], int width, int height, std::vector<uint32_t>* pixels);
