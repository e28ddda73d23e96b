// The tip of the day (tips from a text file, '*' lines between them) and the
// simple list dialog.
#pragma once
#include <cstddef>
#include <string>

#include "platform/win_types.h"

class CDwgEdit;

constexpr int kVdDlgTip = 27903, kVdDlgSimpleList = 1987;
// The longest tip kept (longer ones are cut).
constexpr size_t kVdTipMax = 511;

// Tip index (from 0) of the file: the lines after its separator up to the next
// one; 0 with the host's text when the file cannot be read or the tip has no
// separator after it.
int vdReadTip(const char* path, unsigned index, std::string* text);
// Shows the tip of *index (tip 0 when there is none); Next steps on, wrapping to
// tip 0; the Close button moves the index on by one. The index after it.
int vdTipOfTheDay(void* parent, const char* path, int* show, unsigned* index);
// The engine's list dialog: three entries; 1 after OK. It changes nothing.
int vdSimpleListDialog(CDwgEdit* d, HWND wnd);
