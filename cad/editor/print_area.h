// The print settings of the process, the printed page and the rendering of a
// page's area into a raster, which printing, the bitmap export and the print
// preview share.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "render/print_stamp.h"

class CDwgEdit;

struct vdPrintParams {
  int monochrome = 0, copies = 1, scale_lw = 0;
  double offset_x = 0, offset_y = 0;  // millimetres from the printable area's top-left corner
  double rect[4] = {0, 0, 0, 0};  // xmin, ymin, xmax, ymax; empty: the page's extents
  double scale = 1;               // paper millimetres per drawing unit
  int area_source = 0;            // 0 not fitted yet, 2 the paper page, 4 the current view (the first fit's)
  vdPrintStamp stamp;
  double paper_w = 210, paper_h = 297;  // millimetres, portrait
  int orient = 1;                        // 1 portrait, 2 landscape
  // The print page's pixels per inch: 300, where the printed lineweights (11.8
  // pixels a millimetre) keep their width on the paper.
  int dpi = 300;
};
vdPrintParams& vdPrintSettings();

// The paper of the print settings in the present orientation, millimetres.
void vdPrintPaperSize(double* w, double* h);

// Renders the model rectangle (xmin, ymin, xmax, ymax) of the current page into
// width x height BGRA pixels (top row first); false without a drawing context.
bool vdRenderArea(CDwgEdit* d, const double rect[4], int width, int height, std::vector<uint32_t>* pixels);

// Prints the current page of the drawing onto a page context with the print
// settings (rectangle, offset, scale, lineweight scaling, colour and, when on,
// the stamp); without a print rectangle the page's extents are centred on the
// paper. With a preview context the page is shown there instead, `zoom`
// preview pixels a page pixel, the paper's top-left corner at the origin; the
// page context then only tells the paper's size and resolution. 1 printed, 0 not.
int vdPrintOnto(CDwgEdit* d, HDC page, HDC preview = nullptr, int originX = 0, int originY = 0, double zoom = 1);

// The name a printed page goes out under: the drawing file's name without its
// folder and extension (empty for a drawing not saved yet).
std::string vdPrintDocumentName(CDwgEdit* d);

// Tells that the print went out ("Document has been sent to printer
// successfully.", the program's title, the information icon); returns 1.
int vdPrintDone(CDwgEdit* d);

// Writes an image of width x height BGRA pixels (top row first) handed over
// as bits per pixel, with its resolution in pixels per metre; nonzero written.
using vdImageWriterFn =
    std::function<int(int width, int height, int bits, const std::uint32_t* bgra, int pixelsPerMetre)>;
// Renders the area (xmin, ymin, xmax, ymax) of the current page at `factor`
// pixels per drawing unit into a 24-bit image for the writer: floor(width x
// factor) by floor(height x factor) pixels. 0 when a side is below 2 pixels,
// when the image would pass 2e9 bytes or cannot be made; else the writer's answer.
int vdRasterizeToBitmap(CDwgEdit* d, const double rect[4], double factor, const vdImageWriterFn& write);
