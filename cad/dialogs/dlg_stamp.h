// The print stamp: its settings, the composed line and the dialog.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/win_types.h"

class CDwgEdit;
struct vdPrintJob;

struct vdStamp {
  int enabled = 0;
  int date_time = 0, file_name = 0, printer = 0, paper_size = 0, scale = 0;
  std::string composed;  // the line made of the items, at most 319 bytes
  std::string text;      // the stamp's own text, at most 255 bytes
  float height = 3;      // millimetres
  int position = 0;      // 0..5 top and bottom edges, 6..11 left and right edges
};
vdStamp& vdStampSettings();

// The ticked items in order (file, date and time, printer, paper, scale), joined by ",  ".
std::string vdBuildStampText(CDwgEdit* d, const vdStamp& s, const vdPrintJob& j, const std::tm& now);
// The printed line: the composed items, then the stamp's own text.
std::string vdStampLine(const vdStamp& s);
// Draws the stamp line in black on a printed sheet of BGRA pixels (rows top
// down) at dpi: at its position, 2 mm inside the sheet's edge, turned by 90
// degrees on the left and right edges. Nothing when the stamp is off or empty.
void vdDrawStamp(const vdStamp& s, std::vector<uint32_t>* pixels, int width, int height, int dpi);

// Edits the stamp settings; OK composes the line and answers 1, otherwise the
// settings go back as they were and the answer is 0.
int vdDlgStamp(CDwgEdit* d, HWND wnd);
