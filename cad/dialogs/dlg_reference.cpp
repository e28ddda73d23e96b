// The reference line transform dialog: the values and entity ids of the two y
// and the two x references that the selection's points are brought onto.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/tool_dialogs.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_reference.h"
#include "editor/dwg_edit.h"

namespace {

struct Slot {
  int value, id, pick;
  const char* label;
};
const Slot kSlots[4] = {{101, 111, 151, "First y reference"},
                        {102, 112, 152, "Second y reference"},
                        {121, 131, 161, "First x reference"},
                        {122, 132, 162, "Second x reference"}};

}  // namespace

int vdAskReferenceTransform(CDwgEdit* d, HWND wnd, int selected) {
  double values[4];
  uint32_t ids[4];
  for (int i = 0; i < 4; ++i) values[i] = d->geo_value[i], ids[i] = d->geo_entity[i];
  for (;;) {
    vdDlgForm f(1991, vdDlgLabel(27464, "Reference Line Transform"));
    for (int i = 0; i < 4; ++i) {
      const Slot& s = kSlots[i];
      char value[64], id[32];
      std::snprintf(value, sizeof value, "%.4f", values[i]);
      std::snprintf(id, sizeof id, "%d", int(ids[i]));
      f.Separator(vdDlgLabel(27467 + i, s.label));
      f.Text(s.value, vdDlgLabel(27471, "Value"), value);
      f.Text(s.id, vdDlgLabel(27472, "Entity"), id, CAD_DLG_SAME_LINE);
      f.Button(s.pick, vdDlgLabel(27473, "Pick <"), CAD_DLG_SAME_LINE);
    }
    f.Separator();
    f.Label(171, selected > 0 ? vdDlgFill(vdDlgLabel(27465, "%d entities selected"), selected)
                              : vdDlgLabel(27466, "Nothing is selected"));
    const int answer = vdDlgAsk(d, wnd, f);
    if (answer == kVdDlgCancel || answer == kVdDlgClosed || answer < 0) {
      d->modified = 1;  // Cancel marks the drawing modified even when nothing changed
      return kVdDlgCancel;
    }
    // Typed values that do not read keep the old ones.
    for (int i = 0; i < 4; ++i) {
      double v = 0;
      if (std::sscanf(f.TextOf(kSlots[i].value).substr(0, 11).c_str(), "%lf", &v) == 1) values[i] = v;
      int id = 0;
      if (std::sscanf(f.TextOf(kSlots[i].id).substr(0, 7).c_str(), "%d", &id) == 1) ids[i] = uint32_t(id);
    }
    if (answer == kVdDlgOk && selected <= 0) continue;  // OK waits for a selection
    for (int i = 0; i < 4; ++i) d->geo_value[i] = values[i], d->geo_entity[i] = ids[i];
    return answer;
  }
}
