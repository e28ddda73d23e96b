// The print stamp dialog: one line of text along an edge of the printed sheet,
// made of the ticked items and the stamp's own text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "dialogs/dlg_frame.h"
#include "dialogs/print_job.h"
#include "dialogs/dlg_stamp.h"
#include "editor/dwg_edit.h"
#include "db/file_utils.h"
#include "platform/font_raster.h"

vdStamp& vdStampSettings() {
  static vdStamp s;
  return s;
}

std::string vdBuildStampText(CDwgEdit* d, const vdStamp& s, const vdPrintJob& j, const std::tm& now) {
  std::string out;
  auto add = [&](const std::string& item) {
    if (!out.empty()) out += ",  ";
    out += item;
  };
  if (s.file_name && d) add(d->GetFileName());
  if (s.date_time) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d %02d:%02d", now.tm_mday, now.tm_mon + 1, (now.tm_year + 1900 - 2000) % 100,
                  now.tm_hour, now.tm_min);
    add(buf);
  }
  if (s.printer) add(j.to_printer ? (j.queue.empty() ? "lpr" : j.queue) : "PDF");
  if (s.paper_size) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %dx%d mm.", int(j.printable_w + 0.5f), int(j.printable_h + 0.5f));
    add(vdDlgLabel(27184, "Paper") + buf);
  }
  if (s.scale) add(vdDlgLabel(27185, "Scale") + " " + vdDlgNum4(j.paper_value) + ":" + vdDlgNum4(j.drawing_value));
  return out.substr(0, 319);
}

int vdDlgStamp(CDwgEdit* d, HWND wnd) {
  vdStamp& s = vdStampSettings();
  const vdStamp copy = s;
  const bool inches = vdPrintJobSettings().inches != 0;
  int answer = kVdDlgCancel;
  std::string text = s.text, height;
  {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", inches ? s.height / 25.4 : s.height);
    height = buf;
  }
  for (;;) {
    vdDlgForm f(1904, vdDlgLabel(5351, "Print Stamp"));
    f.Check(101, vdDlgLabel(5353, "Print a stamp"), s.enabled != 0).flags |= CAD_DLG_NOTIFY;
    const int ro = s.enabled ? 0 : CAD_DLG_READONLY;
    f.Separator(vdDlgLabel(5354, "Items"));
    f.Check(103, vdDlgLabel(5355, "Drawing file name"), s.file_name != 0).flags |= ro;
    f.Check(104, vdDlgLabel(5356, "Date and time"), s.date_time != 0).flags |= ro;
    f.Check(105, vdDlgLabel(5357, "Printer"), s.printer != 0).flags |= ro;
    f.Check(106, vdDlgLabel(5358, "Paper size"), s.paper_size != 0).flags |= ro;
    f.Check(107, vdDlgLabel(5359, "Print scale"), s.scale != 0).flags |= ro;
    f.Text(111, vdDlgLabel(5361, "Text"), text, ro);
    f.Text(113, vdDlgLabel(5362, "Height") + " (" + (inches ? vdDlgLabel(27153, "in") : vdDlgLabel(27154, "mm")) + ")",
           height, ro);
    std::vector<std::string> positions;
    static const char* const kPositions[12] = {
        "Top left",       "Top centre",     "Top right",         "Bottom left",     "Bottom centre",  "Bottom right",
        "Left edge, top", "Left edge, middle", "Left edge, bottom", "Right edge, top", "Right edge, middle",
        "Right edge, bottom"};
    for (int i = 0; i < 12; ++i) positions.push_back(vdDlgLabel(27161 + i, kPositions[i]).substr(0, 30));
    f.Choice(121, vdDlgLabel(5352, "Position"), positions, s.position >= 0 && s.position < 12 ? s.position : 0)
        .flags |= ro;
    answer = vdDlgAsk(d, wnd, f);
    if (answer < 0 || answer == kVdDlgClosed || answer == kVdDlgCancel) break;
    // Read-only fields come back as they were given.
    s.enabled = f.ValueOf(101) ? 1 : 0;
    s.file_name = f.ValueOf(103) ? 1 : 0;
    s.date_time = f.ValueOf(104) ? 1 : 0;
    s.printer = f.ValueOf(105) ? 1 : 0;
    s.paper_size = f.ValueOf(106) ? 1 : 0;
    s.scale = f.ValueOf(107) ? 1 : 0;
    const int pos = f.ValueOf(121, s.position);
    if (pos >= 0 && pos < 12) s.position = pos;
    text = f.TextOf(111).substr(0, 255);
    height = f.TextOf(113);
    if (answer == kVdDlgOk) {
      s.text = text;
      // A height that is not a number stores 0.
      double h = 0;
      if (!vdParseValue(height, &h)) h = 0;
      s.height = float(inches ? h * 25.4 : h);
      const std::time_t t = std::time(nullptr);
      std::tm now{};
      localtime_r(&t, &now);
      s.composed = vdBuildStampText(d, s, vdPrintJobSettings(), now);
      return 1;
    }
  }
  s = copy;
  return 0;
}

std::string vdStampLine(const vdStamp& s) {
  if (s.composed.empty()) return s.text;
  return s.text.empty() ? s.composed : s.composed + ",  " + s.text;
}

void vdDrawStamp(const vdStamp& s, std::vector<uint32_t>* pixels, int width, int height, int dpi) {
  const std::string line = vdStampLine(s);
  if (!s.enabled || line.empty() || !pixels || width <= 0 || height <= 0 ||
      pixels->size() < size_t(width) * size_t(height))
    return;
  const double mm = dpi / 25.4;
  const int cell = std::clamp(int(std::lround(std::max(0.5f, s.height) * mm)), 6, 2000);
  const int margin = int(std::lround(2 * mm));
  const vdTextMetrics m = vdMeasureText(line.c_str(), int(line.size()), cell);
  if (m.width <= 0) return;
  const int pos = s.position >= 0 && s.position < 12 ? s.position : 0;
  const bool turned = pos >= 6;
  // Along the edge the text runs over `along` pixels and is `across` high.
  const int along = turned ? height : width, across = m.ascent + m.descent;
  const int slot = turned ? (pos - 6) % 3 : pos % 3;  // start, middle or end of its edge
  const int start = slot == 0 ? margin : slot == 1 ? (along - m.width) / 2 : along - margin - m.width;
  auto plot = [&](int x, int y) {
    // (x, y): the text's own pixel, pen at (start, ascent) of a horizontal line.
    int px = x, py = y;
    if (!turned) {
      py += pos < 3 ? margin : height - margin - across;
    } else if (pos <= 8) {  // left edge: read from the bottom up
      px = margin + y;
      py = height - 1 - x;
    } else {  // right edge: read from the top down
      px = width - 1 - margin - y;
      py = x;
    }
    if (px >= 0 && py >= 0 && px < width && py < height) (*pixels)[size_t(py) * size_t(width) + size_t(px)] = 0xFF000000u;
  };
  vdRenderText(line.c_str(), int(line.size()), cell, start, m.ascent, plot);
}
