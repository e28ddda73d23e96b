// The page manager and the page selection dialog.
#pragma once
#include "platform/win_types.h"

class CDwgEdit;
class CPage;

// A paper size offered by its code and name; its millimetres are the paper
// table's (`vdFindPaperSize`).
struct vdPaperChoice {
  int code;
  const char* name;
};
// The paper sizes offered, in the order shown (the user size last).
extern const vdPaperChoice kVdPaperSizes[32];

// Gives the page the size of a row of the paper sizes in its present orientation
// (the user size becomes 1 x 1); model space keeps its size.
void vdPageTakeSize(CPage* p, int row);
// The page manager; 1 after OK, 0 after Cancel (the pages table put back as it was).
int vdDlgPages(CDwgEdit* d, HWND wnd);
// Picks the current page; 1 after OK.
int vdDlgSelectPage(CDwgEdit* d, HWND wnd);
