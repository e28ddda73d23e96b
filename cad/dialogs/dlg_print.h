// The print dialog and the printing of a sheet as a PDF page (into a file or
// through the print spooler).
#pragma once
#include <string>

#include "dialogs/print_job.h"
#include "platform/win_types.h"

class CDwgEdit;

// Computes the sheet and its part that holds the area, from the area, the scale and the offsets.
void vdPrintSheet(vdPrintJob& j);
// A scale of paper millimetres per drawing unit as the job's: the drawing value
// follows it, the paper value stays; a scale not above 0 changes nothing.
void vdPrintJobTakeScale(vdPrintJob& j, double scale);
// The job's area, scale, offset, copies, colour and lineweight choice as the print settings.
void vdPrintJobToSettings(const vdPrintJob& j);
// The current page as a one-page PDF of the printer's paper, by the print settings.
bool vdPrintPageToPdf(CDwgEdit* d, const std::string& path);
// Renders the sheet and writes it as a one-page PDF; 0 when the sheet is empty or on failure.
int vdPrintJobRun(CDwgEdit* d, const vdPrintJob& j, const std::string& pdf_path);
// The most copies one print sends.
constexpr int kVdMaxCopies = 999;
// A temporary PDF file for the spooler, in the user's private folder; false when there is none.
bool vdSpoolTempPdf(std::string* path);
// Removes the temporary file (an empty path: nothing).
void vdSpoolDone(const std::string& path);
// Hands the PDF to the print spooler (the queue, or the default one when empty),
// each copy (1 to kVdMaxCopies) a print job of its own named `name` (the
// spooler's default when empty); false with the reason at the first job refused.
bool vdSpoolPdf(const std::string& pdf, const std::string& queue, int copies, std::string* why,
                const std::string& name = "");
// The printer set-up: the output (a PDF file or the spooler and its queue), the
// paper and its orientation. 1 (a cancel keeps the printer chosen before), 0
// without an owner window.
int vdPrintSetupDialog(HWND wnd);
// Writes the sheet where the settings say; 1 when it went out.
int vdPrintJobOutput(CDwgEdit* d, HWND wnd, const vdPrintJob& j);
// Printing and its preview have no meaning while a stereo type shows the drawing:
// then the warning (printing or the preview) and true.
bool vdPrintRefusedInStereo(CDwgEdit* d, bool preview);
// The dialog; area_kind > 0 chooses the area (5 with j.area already set). 1 printed,
// 2 cancelled, closed or not printed, 125 pick a window, 171 the preview
// (refused with a warning, and its choices kept, while a stereo type shows the drawing).
int vdPrintDialog(CDwgEdit* d, HWND wnd, int area_kind);
