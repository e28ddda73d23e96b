// The print dialog and the printing of a sheet as a PDF page (into a file or
// through the print spooler).
#pragma once
#include <string>

#include "dialogs/print_job.h"
#include "platform/win_types.h"

class CDwgEdit;

// Computes the sheet and its part that holds the area, from the area, the scale and the offsets.
void vdPrintSheet(vdPrintJob& j);
// The job's area, scale, offset, copies, colour and lineweight choice as the print settings.
void vdPrintJobToSettings(const vdPrintJob& j);
// Renders the sheet and writes it as a one-page PDF; 0 when the sheet is empty or on failure.
int vdPrintJobRun(CDwgEdit* d, const vdPrintJob& j, const std::string& pdf_path);
// Writes the sheet where the settings say; 1 when it went out.
int vdPrintJobOutput(CDwgEdit* d, HWND wnd, const vdPrintJob& j);
// The dialog; area_kind > 0 chooses the area (5 with j.area already set). 1 printed,
// 2 cancelled (or not printed), 16 closed, 125 pick a window.
int vdPrintDialog(CDwgEdit* d, HWND wnd, int area_kind);
