// The print stamp: the composition of its first text and its dialog. The stamp
// record is the print settings' (editor/print_area.h); the page render draws it.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "render/print_stamp.h"

class CDwgEdit;
struct vdPrintJob;

// The stamp of the print settings.
vdPrintStamp& vdStampSettings();

// The first text from the chosen parts in order (file name, date and time,
// printer, paper, scale), joined by a comma and two blanks; at most 255 bytes.
std::string vdBuildStampText(CDwgEdit* d, const vdPrintStamp& s, const vdPrintJob& j, const std::tm& now);

// The dialog's sample of a stamp position (0 to 11): the word "Stamp" at that
// place of a white box with a black frame, turned a quarter left on the side
// edges (0xAARRGGBB, rows top down).
constexpr int kVdStampPreviewWidth = 120, kVdStampPreviewHeight = 90;
std::vector<uint32_t> vdStampPreview(int position, int width = kVdStampPreviewWidth,
                                     int height = kVdStampPreviewHeight);

// Edits the stamp; OK composes the first text and answers 1, otherwise the
// stamp goes back as it was and the answer is 0.
int vdDlgStamp(CDwgEdit* d, HWND wnd);
