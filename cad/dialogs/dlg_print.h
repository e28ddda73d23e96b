// The print dialog and the printing of a sheet as a PDF page (into a file or
// through the print spooler).
#pragma once
#include <string>

#include "platform/win_types.h"

class CDwgEdit;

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

// Computes the sheet and its part that holds the area, from the area, the scale and the offsets.
void vdPrintSheet(vdPrintJob& j);
// Renders the sheet and writes it as a one-page PDF; 0 when the sheet is empty or on failure.
int vdPrintJobRun(CDwgEdit* d, const vdPrintJob& j, const std::string& pdf_path);
// Writes the sheet where the settings say; 1 when it went out.
int vdPrintJobOutput(CDwgEdit* d, HWND wnd, const vdPrintJob& j);
// The dialog; area_kind > 0 chooses the area (5 with j.area already set). 1 printed,
// 2 cancelled (or not printed), 16 closed, 125 pick a window.
int vdPrintDialog(CDwgEdit* d, HWND wnd, int area_kind);
// A print figure: at most 4 decimals, trailing zeros trimmed, '.' as the decimal mark.
std::string vdDlgNum4(double v);
