// The print settings of the process, which the print dialog and the print stamp
// both read, and the way a print figure is written.
#pragma once
#include <string>

// The print settings, kept for the process.
struct vdPrintJob {
  int area_kind = 1;            // 1 extents, 2 page, 4 current view, 5 picked window
  double area[4] = {0, 0, 0, 0};  // left, top, right, bottom in drawing units
  double scale = 1;             // paper millimetres per drawing unit
  double paper_value = 1, drawing_value = 1;
  int inches = 0, fit = 1, centre = 1;
  double offset[2] = {0, 0};    // millimetres from the sheet's lower left corner
  int copies = 1, monochrome = 0, scale_lw = 0;
  float printable_w = 210, printable_h = 297;  // millimetres
  double paper[4] = {0, 0, 0, 0};      // left, right, top, bottom of the sheet in drawing units
  double printable[4] = {0, 0, 0, 0};  // left, top, right, bottom: the sheet clipped to the area
  int empty = 1;
  int to_printer = 0;           // 0 a PDF file, 1 the spooler (lpr)
  std::string queue;            // lpr queue; empty: the default one
  std::string file;             // the PDF file written when not to the spooler
};
vdPrintJob& vdPrintJobSettings();

// A print figure: at most 4 decimals, trailing zeros trimmed, '.' as the decimal mark.
std::string vdDlgNum4(double v);
