// The tip of the day and the simple list dialog.
#include "dialogs/dlg_tips.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dialogs/dlg_frame.h"
#include "drafcore.h"

int vdReadTip(const char* path, unsigned index, std::string* text) {
  text->clear();
  FILE* f = path && *path ? std::fopen(path, "r") : nullptr;
  if (!f) {
    *text = vdDlgLabel(110, "The file of tips could not be opened.");
    return 0;
  }
  char line[501];
  unsigned separators = 0;
  bool collecting = false;
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == '*') {
      if (collecting) {
        std::fclose(f);
        return 1;
      }
      if (separators == index) collecting = true;
      ++separators;
    } else if (collecting && text->size() < kVdTipMax) {
      text->append(line, std::min(std::strlen(line), kVdTipMax - text->size()));
    }
  }
  std::fclose(f);
  *text = vdDlgLabel(111, "There are no more tips.");
  return 0;
}

int vdTipOfTheDay(void* parent, const char* path, int* show, unsigned* index) {
  unsigned at = index ? *index : 0;
  bool shown = show && *show;
  std::string tip;
  if (!vdReadTip(path, at, &tip)) {
    at = 0;
    vdReadTip(path, at, &tip);
  }
  POINT place{-1, -1};  // centred at every opening; kept while it stays open
  for (;;) {
    vdDlgForm f(kVdDlgTip, vdDlgLabel(5701, "Tip of the day"));
    f.PlaceAt(place);
    f.Label(100, vdDlgLabel(109, "Did you know..."));
    f.Label(101, tip).flags |= CAD_DLG_WRAP;  // a tip is often one long line
    f.Check(102, vdDlgLabel(5702, "Show tips at start-up"), shown);
    f.Button(103, vdDlgLabel(5703, "Next tip"), CAD_DLG_SAME_LINE);
    const int answer = vdDlgAsk(nullptr, static_cast<HWND>(parent), f);
    place = f.place();
    shown = f.ValueOf(102) != 0;
    if (answer == 103) {
      if (!vdReadTip(path, ++at, &tip)) {
        at = 0;
        vdReadTip(path, at, &tip);
      }
      continue;
    }
    if (answer == kVdDlgOk) ++at;  // closing with the button moves on; the close box does not
    break;
  }
  if (show) *show = shown ? 1 : 0;
  if (index) *index = at;
  return int(at);
}

int vdSimpleListDialog(CDwgEdit* d, HWND wnd) {
  vdDlgForm f(kVdDlgSimpleList, vdDlgLabel(1987, "List"));
  f.List(101, "", {"123", "123", "123"}, 0).flags |= CAD_DLG_NOTIFY;
  for (;;) {
    const int answer = vdDlgAsk(d, wnd, f);
    if (answer == 101) continue;  // a selection change reads the entry and does nothing with it
    return answer == kVdDlgOk ? 1 : 0;
  }
}

extern "C" CAD_API int CadTipOfTheDay(CadHwnd parent, const char* path, int* show, unsigned* index) {
  return vdTipOfTheDay(parent, path, show, index);
}
