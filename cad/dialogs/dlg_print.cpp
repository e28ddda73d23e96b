// The print dialog: the area of the drawing, the scale (paper millimetres or
// inches for drawing units, or fitted), the place on the paper (offsets or
// centred), copies, colour and lineweights. The sheet is written as a PDF page:
// into a file the user names, or handed to the print spooler (lpr).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "dialogs/print_files.h"
#include "platform/gdi.h"
#include "editor/print_area.h"
#include "base/private_folder.h"
#include "base/process.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_print.h"
#include "dialogs/dlg_stamp.h"
#include "db/styles.h"
#include "editor/dwg_edit.h"
#include "db/file_utils.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

const char* const kAreaKinds[4] = {"Drawing extents", "Current view", "Page", "Window"};
const int kAreaKindOf[4] = {1, 4, 2, 5};

// The area kinds offered: the page only when the current page has a paper size.
std::vector<int> OfferedAreaKinds(CDwgEdit* d) {
  std::vector<int> kinds;
  for (int kind : kAreaKindOf)
    if (kind != 2 || vdIsPaperPage(d)) kinds.push_back(kind);
  return kinds;
}

int AreaItem(const std::vector<int>& kinds, int kind) {
  for (size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == kind) return int(i);
  return 0;
}

// The printable size of the chosen paper in its orientation, millimetres: the
// whole sheet, a page having no margins of its own.
void TakePaper(vdPrintJob& j) {
  const vdPrintParams& p = vdPrintSettings();
  const double a = std::min(p.paper_w, p.paper_h), b = std::max(p.paper_w, p.paper_h);
  j.printable_w = float(p.orient == 2 ? b : a);
  j.printable_h = float(p.orient == 2 ? a : b);
}

// The area of the kind in drawing units: left, top, right, bottom. The page
// area turns the paper the way the page lies.
void TakeArea(CDwgEdit* d, vdPrintJob& j) {
  CDisplay* disp = vdDisplayOf(d);
  if (j.area_kind == 1 && disp) {
    disp->GetExtents(int(d->cur_page_id), j.area);  // left, top, right, bottom already
  } else if (j.area_kind == 4 && disp) {
    disp->GetViewRect(j.area);
  } else if (j.area_kind == 2) {
    // The paper page in page millimetres (the sheet has no unprintable margins);
    // the paper turns the way the page lies.
    double w = j.printable_w, h = j.printable_h;
    if (const CPage* page = d->GetCurPage(); page && page->m_width > 1 && page->m_height > 1) {
      vdPrintSettings().orient = page->m_width > page->m_height ? 2 : 1;
      TakePaper(j);
      w = page->m_width, h = page->m_height;
    }
    j.area[0] = 0, j.area[1] = h, j.area[2] = w, j.area[3] = 0;
  }
}

void Fit(vdPrintJob& j) {
  const double w = j.area[2] - j.area[0], h = j.area[1] - j.area[3];
  if (!(w > 0) || !(h > 0)) return;
  vdPrintJobTakeScale(j, std::min((j.printable_w - 0.4) / w, (j.printable_h - 0.4) / h));
}

void Centre(vdPrintJob& j) {
  j.offset[0] = (j.printable_w - (j.area[2] - j.area[0]) * j.scale) / 2;
  j.offset[1] = (j.printable_h - (j.area[1] - j.area[3]) * j.scale) / 2;
}

void ReadScale(const vdDlgForm& f, vdPrintJob& j) {
  if (j.fit) return;
  double v = 0;
  if (vdParseValue(f.TextOf(142), &v) && v > 0) j.paper_value = v;
  if (vdParseValue(f.TextOf(144), &v) && v > 0) j.drawing_value = v;
  j.scale = j.paper_value / j.drawing_value * (j.inches ? 25.4 : 1);
}

void ReadAll(const vdDlgForm& f, vdPrintJob& j) {
  ReadScale(f, j);
  if (j.centre) {
    Centre(j);
  } else {
    double v = 0;
    const double unit = j.inches ? 25.4 : 1;
    if (vdParseValue(f.TextOf(153), &v)) j.offset[0] = v * unit;
    if (vdParseValue(f.TextOf(155), &v)) j.offset[1] = v * unit;
  }
  int copies = 0;
  if (std::sscanf(f.TextOf(162).c_str(), "%d", &copies) == 1 && copies >= 1 && copies <= kVdMaxCopies) j.copies = copies;
  if (j.to_printer) j.queue = vdDlgCut(f.TextOf(104), 127);
  else j.file = f.TextOf(105);
  vdPrintSheet(j);
}

}  // namespace

void vdPrintSheet(vdPrintJob& j) {
  // The printable area is the whole sheet here: no physical offsets.
  const double s = j.scale;
  if (!(s > 0)) {
    j.empty = 1;
    return;
  }
  j.paper[0] = j.area[0] - j.offset[0] / s;          // left
  j.paper[1] = j.paper[0] + j.printable_w / s;       // right
  j.paper[2] = j.area[3] - j.offset[1] / s + j.printable_h / s;  // top
  j.paper[3] = j.paper[2] - j.printable_h / s;       // bottom
  j.printable[0] = std::max(j.paper[0], j.area[0]);
  j.printable[1] = std::min(j.paper[2], j.area[1]);
  j.printable[2] = std::min(j.paper[1], j.area[2]);
  j.printable[3] = std::max(j.paper[3], j.area[3]);
  j.empty = j.printable[0] < j.printable[2] && j.printable[1] > j.printable[3] ? 0 : 1;
}

void vdPrintJobTakeScale(vdPrintJob& j, double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return;
  j.scale = scale;
  j.drawing_value = j.paper_value / scale * (j.inches ? 25.4 : 1);
}

void vdPrintJobToSettings(const vdPrintJob& j) {
  vdPrintParams& p = vdPrintSettings();
  p.copies = j.copies, p.monochrome = j.monochrome, p.scale = j.scale, p.scale_lw = j.scale_lw;
  p.rect[0] = j.area[0], p.rect[1] = j.area[3], p.rect[2] = j.area[2], p.rect[3] = j.area[1];
  // The job's offset runs from the sheet's lower left corner, the settings' from its top left.
  p.offset_x = j.offset[0];
  p.offset_y = j.printable_h - j.offset[1] - (j.area[1] - j.area[3]) * j.scale;
}

bool vdPrintPageToPdf(CDwgEdit* d, const std::string& path) {
  double pw, ph;
  vdPrintPaperSize(&pw, &ph);
  const int dpi = std::clamp(vdPrintSettings().dpi, 50, 600);
  const int w = std::max(1, int(std::lround(pw / 25.4 * dpi))), hh = std::max(1, int(std::lround(ph / 25.4 * dpi)));
  HBITMAP sheet = vdCreateBitmap32(w, hh, RGB(255, 255, 255));
  HDC page = sheet ? vdCreateBitmapDC(sheet) : nullptr;
  bool done = false;
  if (page) {
    vdSetDeviceDpi(page, dpi);
    int pw_px = 0, ph_px = 0;
    done = vdPrintOnto(d, page) &&
           vdWritePdfPage(path, vdTargetPixels(page, &pw_px, &ph_px), w, hh, pw, ph, vdPrintDocumentName(d));
    DeleteDC(page);
  }
  DeleteObject(sheet);
  return done;
}

int vdPrintJobRun(CDwgEdit* d, const vdPrintJob& j, const std::string& pdf_path) {
  if (j.empty) return 0;
  vdPrintJobToSettings(j);
  return vdPrintPageToPdf(d, pdf_path) ? 1 : 0;
}

bool vdPrintRefusedInStereo(CDwgEdit* d, bool preview) {
  if (!d || vdViewOf(d)->stereoType == -1) return false;
  vdMessageBox(nullptr, vdLoadString(preview ? 50175 : 50174), "Quorvane Engineering", kMbIconWarning);
  return true;
}

int vdPrintDialog(CDwgEdit* d, HWND wnd, int area_kind) {
  vdPrintJob& j = vdPrintJobSettings();
  TakePaper(j);
  if (area_kind > 0) j.area_kind = area_kind;
  if (j.area_kind == 5 && area_kind != 5 && !(j.area[2] > j.area[0])) j.area_kind = 1;
  const std::vector<int> kinds = OfferedAreaKinds(d);
  if (std::find(kinds.begin(), kinds.end(), j.area_kind) == kinds.end()) j.area_kind = 1;
  TakeArea(d, j);
  if (j.fit) Fit(j);
  if (j.centre) Centre(j);
  int answer = kVdDlgCancel;
  POINT place{-1, -1};  // centred when it opens, then where the user leaves it
  for (;;) {
    TakeArea(d, j);
    vdDlgForm f(1903, vdDlgLabel(5301, "Print"));
    f.PlaceAt(place);
    f.Separator(vdDlgLabel(5302, "Printer"));
    f.Choice(103, vdDlgLabel(5303, "Output"), {vdDlgLabel(5326, "PDF file"), vdDlgLabel(5327, "Printer (lpr)")},
             j.to_printer ? 1 : 0)
        .flags |= CAD_DLG_NOTIFY;
    f.Button(112, vdDlgLabel(5309, "Printer set-up..."), CAD_DLG_SAME_LINE);
    if (j.to_printer) f.Text(104, vdDlgLabel(5328, "Printer queue (empty: the default)"), j.queue);
    else f.Text(105, vdDlgLabel(5332, "PDF file"), j.file);
    const int dpi = vdPrintSettings().dpi;
    f.Label(106, vdDlgLabel(5304, "Resolution: ") + std::to_string(dpi) + " x " + std::to_string(dpi) + " dpi");
    const std::string unit = j.inches ? vdDlgLabel(27153, "in") : vdDlgLabel(27154, "mm");
    const double u = j.inches ? 25.4 : 1;
    const double pw = j.printable_w, ph = j.printable_h;
    char paper[160], printable[160];
    std::snprintf(paper, sizeof paper, "%.2f x %.2f %s,  %s", std::round(pw) / u, std::round(ph) / u, unit.c_str(),
                  pw > ph ? vdDlgLabel(27151, "Landscape").c_str() : vdDlgLabel(27152, "Portrait").c_str());
    std::snprintf(printable, sizeof printable, "%.2f x %.2f %s", pw / u, ph / u, unit.c_str());
    f.Label(107, vdDlgLabel(5305, "Paper: ") + paper);
    f.Label(109, vdDlgLabel(5306, "Printable area: ") + printable);
    f.Choice(110, "", {vdDlgLabel(5308, "Millimetres"), vdDlgLabel(5307, "Inches")}, j.inches ? 1 : 0).flags |=
        CAD_DLG_NOTIFY;
    f.Separator(vdDlgLabel(5310, "Area"));
    std::vector<std::string> area_items;
    for (int kind : kinds) {
      const int i = int(std::find(std::begin(kAreaKindOf), std::end(kAreaKindOf), kind) - std::begin(kAreaKindOf));
      area_items.push_back(vdDlgLabel(5311 + i, kAreaKinds[i]));
    }
    f.Choice(121, "", area_items, AreaItem(kinds, j.area_kind)).flags |= CAD_DLG_NOTIFY;
    f.Button(125, vdDlgLabel(5315, "Pick window <"), j.area_kind == 5 ? 0 : CAD_DLG_READONLY);
    f.Separator(vdDlgLabel(5316, "Scale"));
    // A typed scale is taken as soon as its edit ends, and the offsets shown again.
    f.Text(142, unit, vdDlgNum4(j.paper_value), j.fit ? CAD_DLG_READONLY : CAD_DLG_COMMIT);
    f.Text(144, vdDlgLabel(5317, "= drawing units"), vdDlgNum4(j.drawing_value),
           CAD_DLG_SAME_LINE | (j.fit ? CAD_DLG_READONLY : CAD_DLG_COMMIT));
    f.Check(146, vdDlgLabel(5318, "Fit to the paper"), j.fit != 0).flags |= CAD_DLG_NOTIFY;
    f.Check(147, vdDlgLabel(5319, "Scale lineweights"), j.scale_lw != 0);
    f.Separator(vdDlgLabel(5320, "Offset"));
    f.Check(152, vdDlgLabel(5321, "Centre on the paper"), j.centre != 0).flags |= CAD_DLG_NOTIFY;
    auto shown = [&](double mm) { return j.fit && std::fabs(mm) < 0.7 ? 0.0 : mm / u; };
    f.Text(153, "X " + unit, vdDlgFixed(shown(j.offset[0]), 2), j.centre ? CAD_DLG_READONLY : 0);
    f.Text(155, "Y " + unit, vdDlgFixed(shown(j.offset[1]), 2), CAD_DLG_SAME_LINE | (j.centre ? CAD_DLG_READONLY : 0));
    f.Separator();
    f.Text(162, vdDlgLabel(5322, "Copies"), std::to_string(j.copies));
    f.Check(163, vdDlgLabel(5323, "Monochrome"), j.monochrome != 0);
    f.Button(171, vdDlgLabel(5324, "Preview"));
    f.Button(172, vdDlgLabel(5325, "Stamp..."), CAD_DLG_SAME_LINE);
    answer = vdDlgAsk(d, wnd, f);
    place = f.place();
    if (answer < 0 || answer == kVdDlgClosed || answer == kVdDlgCancel) break;
    j.scale_lw = f.ValueOf(147) ? 1 : 0;
    j.monochrome = f.ValueOf(163) ? 1 : 0;
    ReadAll(f, j);
    if (answer == kVdDlgOk || answer == 125 || answer == 171) break;
    if (answer == 103) {
      j.to_printer = f.ValueOf(103) == 1 ? 1 : 0;
    } else if (answer == 110) {
      const bool inches = f.ValueOf(110) == 1;
      if (inches != bool(j.inches)) {
        j.paper_value = 1;
        j.inches = inches ? 1 : 0;
        vdPrintJobTakeScale(j, j.scale);
      }
    } else if (answer == 121) {
      const int item = f.ValueOf(121, 0);
      if (item >= 0 && item < int(kinds.size())) j.area_kind = kinds[size_t(item)];
      TakeArea(d, j);
      if (j.fit) Fit(j);
      if (j.centre) Centre(j);
    } else if (answer == 146) {
      j.fit = f.ValueOf(146) ? 1 : 0;
      if (j.fit) Fit(j);
      if (j.centre) Centre(j);
    } else if (answer == 112) {
      // Another paper or orientation: the area, the fitted scale and the centred
      // offsets follow it.
      if (vdPrintSetupDialog(wnd ? wnd : vdViewOf(d)->wnd)) {
        TakePaper(j);
        TakeArea(d, j);
        if (j.fit) Fit(j);
        if (j.centre) Centre(j);
      }
    } else if (answer == 172) {
      vdDlgStamp(d, wnd);
    } else if (answer == 152) {
      j.centre = f.ValueOf(152) ? 1 : 0;
      if (j.centre) Centre(j);
    }
  }
  if (answer == kVdDlgClosed) answer = kVdDlgCancel;  // the close box cancels
  vdPrintJobToSettings(j);
  // The drawing may have gone into a stereo display while the dialog was open
  // (between the pick of a window and the dialog's return).
  if (answer == kVdDlgOk && vdPrintRefusedInStereo(d, false)) answer = kVdDlgCancel;
  else if (answer == kVdDlgOk) answer = vdPrintJobOutput(d, wnd, j) ? 1 : kVdDlgCancel;
  // The preview shows the sheet as the dialog set it up.
  if (answer == 171 && !vdPrintRefusedInStereo(d, true)) {
    vdViewOf(d)->printRefresh = 1;
    vdPrintPreviewOn(d, wnd);
  }
  vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
  return answer;
}

bool vdSpoolTempPdf(std::string* path) {
  const lumetra::base::Result<std::filesystem::path> folder = lumetra::base::PrivateTempFolder();
  if (!folder) return false;
  *path = (*folder / ("drafcore-print-" + std::to_string(::getpid()) + ".pdf")).string();
  return true;
}

void vdSpoolDone(const std::string& path) {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove(path, ec);
}

bool vdSpoolPdf(const std::string& pdf, const std::string& queue, int copies, std::string* why,
                const std::string& name) {
  // lpr is started with an argument vector, no shell; each copy is a job of its own.
  lumetra::base::ProcessOptions o;
  o.argv = {"lpr"};
  if (!queue.empty()) o.argv.insert(o.argv.end(), {"-P", queue});
  if (!name.empty()) o.argv.insert(o.argv.end(), {"-T", name});
  o.argv.push_back(pdf);
  o.timeLimit = std::chrono::seconds(60);
  for (int copy = 0; copy < std::clamp(copies, 1, kVdMaxCopies); ++copy) {
    const lumetra::base::ProcessResult r = lumetra::base::RunProcess(o);
    if (r.Succeeded()) continue;
    if (why) *why = !r.started ? r.error : r.errors.substr(0, 200);
    return false;
  }
  return true;
}

int vdPrintSetupDialog(HWND wnd) {
  if (!wnd) return 0;
  vdPrintJob& j = vdPrintJobSettings();
  vdPrintParams& p = vdPrintSettings();
  int to_printer = j.to_printer;
  for (;;) {
    vdDlgForm f(1906, vdDlgLabel(5340, "Print Setup"));
    f.Choice(103, vdDlgLabel(5303, "Output"), {vdDlgLabel(5326, "PDF file"), vdDlgLabel(5327, "Printer (lpr)")},
             to_printer)
        .flags |= CAD_DLG_NOTIFY;
    if (to_printer) f.Text(104, vdDlgLabel(5328, "Printer queue (empty: the default)"), j.queue);
    f.Separator(vdDlgLabel(5341, "Paper"));
    f.Number(111, vdDlgLabel(5342, "Width mm"), std::min(p.paper_w, p.paper_h));
    f.Number(112, vdDlgLabel(5343, "Height mm"), std::max(p.paper_w, p.paper_h), CAD_DLG_SAME_LINE);
    f.Choice(113, vdDlgLabel(5344, "Orientation"), {vdDlgLabel(27152, "Portrait"), vdDlgLabel(27151, "Landscape")},
             p.orient == 2 ? 1 : 0);
    const int answer = vdDlgAsk(nullptr, wnd, f);
    if (answer == 103) {
      to_printer = f.ValueOf(103) == 1 ? 1 : 0;
      continue;
    }
    // Cancelled: the printer chosen before stays.
    if (answer != kVdDlgOk) return 1;
    j.to_printer = to_printer;
    if (to_printer) j.queue = vdDlgCut(f.TextOf(104), 127);
    // A paper from 10 mm to 5 m a side; other sizes keep the one before.
    const double w = f.NumberOf(111, p.paper_w), h = f.NumberOf(112, p.paper_h);
    if (w >= 10 && w <= 5000 && h >= 10 && h <= 5000) p.paper_w = std::min(w, h), p.paper_h = std::max(w, h);
    p.orient = f.ValueOf(113) == 1 ? 2 : 1;
    return 1;
  }
}

int vdPrintJobOutput(CDwgEdit* d, HWND, const vdPrintJob& j) {
  if (j.empty) {
    vdDlgWarn(d, vdDlgLabel(5329, "The area lies outside the paper: nothing to print."));
    return 0;
  }
  if (!j.to_printer) {
    if (j.file.empty()) {
      vdDlgWarn(d, vdDlgLabel(5333, "Give the name of the PDF file."));
      return 0;
    }
    if (vdPrintJobRun(d, j, j.file)) return vdPrintDone(d);
    vdDlgWarn(d, vdDlgLabel(5330, "The PDF file could not be written."));
    return 0;
  }
  // The spooler gets a PDF page.
  std::string pdf, why;
  if (!vdSpoolTempPdf(&pdf) || !vdPrintJobRun(d, j, pdf)) {
    vdSpoolDone(pdf);
    vdDlgWarn(d, vdDlgLabel(5330, "The print could not be prepared."));
    return 0;
  }
  const bool taken = vdSpoolPdf(pdf, j.queue, j.copies, &why, vdPrintDocumentName(d));
  vdSpoolDone(pdf);
  if (!taken) {
    vdDlgWarn(d, vdDlgLabel(5331, "The printer did not take the print: ") + why);
    return 0;
  }
  return vdPrintDone(d);
}

