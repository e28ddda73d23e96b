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
#include "editor/print_area.h"
#include "platform/font_raster.h"

vdPrintStamp& vdStampSettings() { return vdPrintSettings().stamp; }

std::string vdBuildStampText(CDwgEdit* d, const vdPrintStamp& s, const vdPrintJob& j, const std::tm& now) {
  std::string out;
  auto add = [&](const std::string& item) {
    if (!out.empty()) out += ",  ";
    out += item;
  };
  if (s.file_name && d) add(d->GetFileName());
  if (s.date_time) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d %02d:%02d", now.tm_mday, now.tm_mon + 1, now.tm_year % 100,
                  now.tm_hour, now.tm_min);
    add(buf);
  }
  if (s.printer) add(j.to_printer ? (j.queue.empty() ? "lpr" : j.queue) : "PDF");
  if (s.paper_size) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %dx%d mm.", int(j.printable_w + 0.5f), int(j.printable_h + 0.5f));
    add(vdDlgLabel(27184, "Paper") + buf);
  }
  if (s.scale) add(vdDlgLabel(27185, "Scale") + " " + vdDlgNum4(s.ratio[0]) + ":" + vdDlgNum4(s.ratio[1]));
  return vdDlgCut(out, 255);  // never inside a letter of an accented path
}

std::vector<uint32_t> vdStampPreview(int position, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
  std::vector<uint32_t> px(size_t(width) * size_t(height), kWhite);
  auto put = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < width && y < height) px[size_t(y) * size_t(width) + size_t(x)] = kBlack;
  };
  for (int x = 0; x < width; ++x) put(x, 0), put(x, height - 1);
  for (int y = 0; y < height; ++y) put(0, y), put(width - 1, y);
  // Per position: the point of the word (in quarters of the box: 0 the near
  // edge + 2 pixels, 2 the middle, 4 the far edge - 2 pixels), its alignment
  // along the text (0 left, 1 centre, 2 right) and across it (0 top, 1 bottom),
  // and whether it is turned a quarter left (read upwards).
  struct Place {
    int at_x, at_y, along, across;
    bool turned;
  };
  static const Place kPlaces[12] = {{0, 0, 0, 0, false}, {2, 0, 1, 0, false}, {4, 0, 2, 0, false},
                                    {0, 4, 0, 1, false}, {2, 4, 1, 1, false}, {4, 4, 2, 1, false},
                                    {0, 0, 2, 0, true},  {0, 2, 1, 0, true},  {0, 4, 0, 0, true},
                                    {4, 0, 2, 1, true},  {4, 2, 1, 1, true},  {4, 4, 0, 1, true}};
  const Place& p = kPlaces[position >= 0 && position < 12 ? position : 0];
  auto coord = [](int q, int size) { return q == 0 ? 2 : q == 2 ? size / 2 : size - 2; };
  const int ax = coord(p.at_x, width), ay = coord(p.at_y, height);
  const char* word = "Stamp";
  constexpr int kHeight = 14;
  const vdTextMetrics m = vdMeasureText(word, 5, kHeight);
  const int ru = p.along == 0 ? 0 : p.along == 1 ? m.width / 2 : m.width;  // the point in the text's own frame
  const int rv = p.across == 0 ? 0 : m.ascent + m.descent;
  vdRenderText(word, 5, kHeight, 0, m.ascent, [&](int u, int v) {
    // Along the text to the right, or upwards when turned; its top faces up, or left.
    if (p.turned) put(ax + (v - rv), ay - (u - ru));
    else put(ax + (u - ru), ay + (v - rv));
  });
  return px;
}

int vdDlgStamp(CDwgEdit* d, HWND wnd) {
  vdPrintStamp& s = vdStampSettings();
  const vdPrintStamp copy = s;
  const bool inches = vdPrintJobSettings().inches != 0;
  int answer = kVdDlgCancel;
  std::string text = s.second, height;
  {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", inches ? s.size / 25.4 : s.size);
    height = buf;
  }
  POINT place{-1, -1};  // centred at every opening; kept while it stays open
  for (;;) {
    vdDlgForm f(1904, vdDlgLabel(5351, "Print Stamp"));
    f.PlaceAt(place);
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
    for (int i = 0; i < 12; ++i) positions.push_back(vdDlgCut(vdDlgLabel(27161 + i, kPositions[i]), 30));
    f.Choice(121, vdDlgLabel(5352, "Position"), positions, s.position >= 0 && s.position < 12 ? s.position : 0)
        .flags |= ro | CAD_DLG_NOTIFY;
    f.Picture(123, vdStampPreview(s.position), kVdStampPreviewWidth, kVdStampPreviewHeight).flags |= ro;
    answer = vdDlgAsk(d, wnd, f);
    place = f.place();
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
    text = vdDlgCut(f.TextOf(111), 255);
    height = f.TextOf(113);
    if (answer == kVdDlgOk) {
      s.second = text;
      // A height that is not a number stores 0.
      double h = 0;
      if (!vdParseValue(height, &h)) h = 0;
      s.size = float(inches ? h * 25.4 : h);
      const std::time_t t = std::time(nullptr);
      std::tm now{};
      localtime_r(&t, &now);
      s.ratio[0] = vdPrintJobSettings().paper_value;
      s.ratio[1] = vdPrintJobSettings().drawing_value;
      s.first = vdBuildStampText(d, s, vdPrintJobSettings(), now);
      return 1;
    }
  }
  s = copy;
  return 0;
}
