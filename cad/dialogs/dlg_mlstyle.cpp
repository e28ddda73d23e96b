// The multiline style manager: the drawing's multiline styles (name, joint and
// cap flags, the elements) and the justification and scale of new multilines.
// Styles and elements change at once and stay after Cancel; the justification
// and the scale reach the drawing on OK or after a deletion.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/table.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_styles.h"
#include "dialogs/dlg_tables.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/regeneration.h"

namespace {

struct FlagBox {
  int id;
  uint16_t bit;
  int text;
  const char* fallback;
};
const FlagBox kFlags[] = {{105, 2, 5006, "Show joints"},
                          {111, 16, 27548, "Line cap at the start"},
                          {112, 64, 27549, "Round cap at the start"},
                          {113, 256, 27550, "Line cap at the end"},
                          {114, 1024, 27551, "Round cap at the end"}};

std::string ElementRow(const CDwgEdit* d, const vdMlineElement& e) {
  const CTableRec* lt = d->linetypes()->GetByID(e.ltype_id);
  return vdFormatValue(e.offset) + "   " + vdDlgColorName(e.color) + "   " + (lt ? lt->GetName() : "ByLayer");
}

}  // namespace

int vdDlgMlineStyles(CDwgEdit* d, HWND wnd) {
  vdRestoreScreen(d, wnd);
  int just = vdDrawingState(d)->mline_just;
  std::string scale = [&] {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", vdDrawingState(d)->mline_scale);
    return std::string(buf);
  }();
  CMlineStyle* shown = d->GetCurMlineStyle();
  bool deleted = false;
  // The element delete button: off whenever a style is shown anew, on when a row
  // of a style of more than two elements is chosen, or after an addition to a
  // style that had more than two.
  bool element_delete = false;
  // Whether the style is shown anew, its elements sorted by offset, largest
  // first. An edit of an offset only repaints the rows: the row being edited
  // stays where it is until the style is shown again.
  bool show = true;
  int answer = kVdDlgCancel;
  for (;;) {
    const std::vector<CTableRec*> recs = vdDlgTableRecords(d->mlinestyles());
    std::vector<std::string> names;
    int row = -1;
    for (size_t i = 0; i < recs.size(); ++i) {
      names.push_back(recs[i]->GetName());
      if (recs[i] == shown) row = int(i);
    }
    if (row < 0) shown = nullptr;
    if (shown && show) shown->Sort();
    show = false;
    const std::vector<CTableRec*> ltypes = vdDlgTableRecords(d->linetypes());
    bool linetypeListed = true;  // whether the list holds the chosen element's linetype

    vdDlgForm f(1921, vdDlgLabel(5001, "Multiline Styles"));
    const CTableRec* cur = d->GetCurMlineStyle();
    f.Label(101, vdDlgFill(vdDlgLabel(5002, "Current style: %s"), cur ? cur->GetName() : ""));
    f.List(102, vdDlgLabel(5005, "Styles"), names, row).flags |= CAD_DLG_NOTIFY;
    f.Button(133, vdDlgLabel(5012, "New"));
    f.Button(134, vdDlgLabel(5013, "Delete"), CAD_DLG_SAME_LINE | (shown && !shown->IsStandard() ? 0 : CAD_DLG_READONLY));
    f.Button(135, vdDlgLabel(5014, "Set current"), CAD_DLG_SAME_LINE);
    if (shown) {
      f.Separator(vdDlgLabel(5007, "Selected style"));
      f.Text(104, vdDlgLabel(5008, "Name"), shown->GetName(), shown->IsStandard() ? CAD_DLG_READONLY : 0);
      for (const FlagBox& b : kFlags) f.Check(b.id, vdDlgLabel(b.text, b.fallback), (shown->m_drawMode & b.bit) != 0);
      f.Separator(vdDlgLabel(5015, "Elements"));
      std::vector<std::string> rows;
      for (int i = 0; i < shown->m_count; ++i) rows.push_back(ElementRow(d, shown->m_elems[i]));
      if (vdEngine().mline_element >= shown->m_count) vdEngine().mline_element = -1;
      f.List(127, vdDlgLabel(5016, "Offset   Colour   Linetype"), rows, vdEngine().mline_element).flags |= CAD_DLG_NOTIFY;
      f.Button(128, vdDlgLabel(5020, "Add"), shown->m_count >= 10 ? CAD_DLG_READONLY : 0);
      f.Button(129, vdDlgLabel(5021, "Delete"),
               CAD_DLG_SAME_LINE | (element_delete && shown->m_count > 2 && vdEngine().mline_element >= 0 ? 0 : CAD_DLG_READONLY));
      if (vdEngine().mline_element >= 0) {
        const vdMlineElement& e = shown->m_elems[vdEngine().mline_element];
        f.Text(161, vdDlgLabel(27547, "Offset"), vdFormatValue(e.offset));
        f.Color(162, vdDlgLabel(5018, "Colour"), e.color, vdDlgByLayerColor(d, nullptr));
        std::vector<std::string> ltNames;
        int ltRow = -1;
        for (size_t i = 0; i < ltypes.size(); ++i) {
          ltNames.push_back(ltypes[i]->GetName());
          if (ltypes[i]->GetID() == e.ltype_id) ltRow = int(i);
        }
        linetypeListed = ltRow >= 0;
        vdDlgLinetypeRows(f, f.Choice(163, vdDlgLabel(5019, "Linetype"), ltNames, ltRow < 0 ? 0 : ltRow), d, ltypes,
                          nullptr);
      }
    }
    // Each change is taken at once and the sample drawn again.
    f.NotifyEdits();
    f.Picture(122,
              vdDlgPreviewPicture(kVdMlineStylePreviewWidth, kVdMlineStylePreviewHeight,
                                  [d, shown](CDisplay* disp) { vdRegenMlineStylePreview(d, shown, disp); }),
              kVdMlineStylePreviewWidth, kVdMlineStylePreviewHeight);
    f.Separator(vdDlgLabel(5003, "New multilines"));
    f.Text(141, vdDlgLabel(5004, "Scale"), scale);
    f.Choice(142, vdDlgLabel(27542, "Justification"),
             {vdDlgLabel(27543, "Top"), vdDlgLabel(27544, "Zero"), vdDlgLabel(27545, "Bottom")}, just);
    answer = vdDlgAsk(d, wnd, f);
    if (answer < 0 || answer == kVdDlgClosed) break;
    scale = f.TextOf(141);
    const int j = f.ValueOf(142, just);
    if (j >= 0 && j <= 2) just = j;
    if (shown) {
      const std::string name = vdDlgCut(f.TextOf(104), 128);
      if (!name.empty() && name != shown->GetName()) shown->PutName(name.c_str());
      for (const FlagBox& b : kFlags)
        shown->m_drawMode = uint16_t(f.ValueOf(b.id) ? shown->m_drawMode | b.bit : shown->m_drawMode & ~b.bit);
      if (vdEngine().mline_element >= 0 && vdEngine().mline_element < shown->m_count) {
        vdMlineElement& e = shown->m_elems[vdEngine().mline_element];
        // At most 30 characters of the offset are read; one that is not a number
        // is taken as its leading part (0 when none). An offset left as shown
        // keeps its own value, not the five decimals of its text.
        if (f.Edited(161, vdFormatValue(e.offset)))
          shown->PutOffset(vdEngine().mline_element, std::strtod(f.TextOf(161).substr(0, 30).c_str(), nullptr));
        const int color = f.ValueOf(162, e.color);
        if (color >= 0 && color <= 256) e.color = int16_t(color);
        // A linetype the list does not hold (shown as its first row) stays until
        // another row is chosen.
        const int lt = f.ValueOf(163, -1);
        if (lt >= 0 && lt < int(ltypes.size()) && (linetypeListed || lt != 0)) e.ltype_id = ltypes[size_t(lt)]->GetID();
      }
    }
    if (answer == kVdDlgOk || answer == kVdDlgCancel) break;
    if (answer != 127) element_delete = false;
    if (answer == 102) {
      const int picked = f.ValueOf(102, -1);
      CTableRec* r = picked >= 0 && picked < int(names.size()) ? d->mlinestyles()->GetByName(names[size_t(picked)].c_str())
                                                               : nullptr;
      if (r) shown = static_cast<CMlineStyle*>(r), vdEngine().mline_element = -1, show = true;
      else vdDlgWarn(d, "Impossibile aprire lo Stile delle Multilinee");
      if (f.DoubleClicked(102) && shown) {  // then as "set current"
        d->mlinestyles()->SetCurrent(shown);
        vdEngine().mline_element = -1;
        show = true;
      }
    } else if (answer == 135 && shown) {
      d->mlinestyles()->SetCurrent(shown);
      vdEngine().mline_element = -1;  // shown again, no element chosen
      show = true;
    } else if (answer == 127) {
      vdEngine().mline_element = f.ValueOf(127, -1);
      element_delete = shown && shown->m_count > 2;
    } else if (answer == 128 && shown) {
      const int before = shown->m_count;
      const int added = shown->AddElement();
      if (added >= 0) vdEngine().mline_element = added;  // the last row once sorted
      element_delete = before > 2;
      show = true;
    } else if (answer == 129 && shown && vdEngine().mline_element >= 0) {
      if (shown->DeleteElement(vdEngine().mline_element)) vdEngine().mline_element = -1;
      show = true;
    } else if (answer == 133) {
      // Made as "new", then named "style N"; nothing when "new" exists. The list
      // filled again shows the current style.
      if (CMlineStyle* made = d->AddMlineStyleNamed("new")) {
        const std::string name = vdDlgFreeName(d->mlinestyles(), "style");
        if (!name.empty()) {
          made->SetName(name.c_str());
          shown = d->GetCurMlineStyle();
          vdEngine().mline_element = -1;
          show = true;
        }
      }
    } else if (answer == 134 && shown) {
      if (d->DeleteMlineStyle(shown->GetID())) {
        deleted = true;
        shown = d->GetCurMlineStyle();
        vdEngine().mline_element = -1;
        show = true;
      } else {
        vdDlgWarnLastError(d);
      }
    }
  }
  if (answer == kVdDlgOk || deleted) {
    vdDrawingState(d)->mline_just = int16_t(just);
    double s = 0;
    if (vdParseValue(scale, &s) && s >= 0.0001 && s <= 10000) vdDrawingState(d)->mline_scale = s;
    d->modified = 1;
  }
  vdRegen(d, nullptr, true);
  vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
  return answer == kVdDlgOk;
}
