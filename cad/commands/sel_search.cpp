/*
 * Finds entities by text, layer, id or user value and passes the matches to vdSelectEntity with
 * the caller's select switch. No search here clears the selection first, so matches add to or are
 * taken from what is already selected. The prompt forms ask for a value, run their search and then
 * report the count of the whole selection, which can differ from the number of matches.
 */
#include "commands/sel_search.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/tool_dialogs.h"
#include "db/codepage.h"
#include "db/ent_point.h"
#include "db/ent_text.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/table.h"
#include "db/text_convert.h"
#include "editor/cmd_access.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"

namespace {

// Entities inside a block are passed over like deleted ones, so a search reaches only those
// standing directly in the drawing.
bool Live(const CEntity* e) { return !e->IsDeleted() && !e->IsInBlock(); }

// The count message: text 124 with the number, in an information box.
void CountMessage(CDwgEdit* d, HWND wnd, int count) {
  const std::string text = vdFormatInts(vdLoadString(124), {count});
  vdMessageBox(wnd ? wnd : vdViewOf(d)->wnd, text.c_str(), vdMessageTitle(),
               MB_OK | MB_ICONINFORMATION | MB_TOPMOST | MB_TASKMODAL);
}

// The value of one search from the text dialog, into its own answer, which the
// next use offers again.
bool Ask(CDwgEdit* d, HWND wnd, int prompt, char* answer, int size) {
  // The answer buffer is both the offered text and the result. Callers pass a static one, so its
  // content outlives the call and is shared by all drawings.
  const std::string title = vdLoadString(123), asked = vdLoadString(prompt);
  return vdDlgInputString(d, wnd, title.c_str(), asked.c_str(), answer, size) != 0;
}

}  // namespace

int vdSelectByText(CDwgEdit* d, const char* text, int select) {
  if (!d || !text || !*text) return 0;
  // At most 59 characters of the search text (a place of 60 with its end),
  // whatever their encoded length.
  const std::u16string wide = vdtext::Utf8ToUtf16(text);
  // The cut is made in UTF-16, before encoding, so accented letters do not shorten the search: 59
  // letters of two bytes each keep all 118 bytes. Case is folded on both sides, here once and for
  // each entity in the loop.
  const std::string needle =
      vdtext::FoldCase(vdtext::Utf16ToUtf8(std::u16string_view(wide).substr(0, vdtext::Utf16Prefix(wide, 59))));
  int n = 0;
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
    auto* l = static_cast<CLayer*>(r);
    if (l->IsDeleted()) continue;
    for (CVdObj* o = l->Entities().head; o; o = o->next) {
      auto* e = static_cast<CEntity*>(o);
      if (!Live(e)) continue;
      std::u16string w;
      if (e->GetRawType() == kEntText) w = static_cast<CEntText*>(e)->GetTextW();
      else if (e->GetRawType() == kEntPoint) w = static_cast<CEntPoint*>(e)->GetLabelW();
      else continue;
      // A match has to lie wholly within the first 2000 units; one that begins inside and runs
      // past them is not found.
      if (vdtext::FoldCase(vdU16ToAnsi(w.substr(0, 2000))).find(needle) == std::string::npos) continue;
      vdSelectEntity(d, e, select ? 1 : 0);
      ++n;
    }
  }
  return n;
}

int vdSelectByLayer(CDwgEdit* d, HWND wnd, int message, int select) {
  CLayer* l = d ? d->GetCurLayer() : nullptr;
  if (!l) return 0;
  int n = 0;
  for (CVdObj* o = l->Entities().head; o; o = o->next) {
    auto* e = static_cast<CEntity*>(o);
    if (!Live(e)) continue;
    vdSelectEntity(d, e, select ? 1 : 0);
    ++n;
  }
  // Shows the selection's size, not n. Deselecting a layer's 3 entities out of 5 selected shows 2
  // and returns 3.
  if (message) CountMessage(d, wnd, vdSelCount(d));
  if (wnd && vdSelCount(d) > 0) vdZoomSelection(d, wnd);
  return n;
}

int vdSelectByIdPrompt(CDwgEdit* d, HWND wnd, int message, int select) {
  static char answer[30];
  if (!d || !Ask(d, wnd, 125, answer, int(sizeof answer))) return 0;
  // Input without leading digits reads as 0, and "12abc" reads as 12.
  const uint32_t id = uint32_t(std::strtoul(answer, nullptr, 10));
  CEntity* found = nullptr;
  for (CTableRec* r = d->layers()->First(); r && !found; r = CTable::Next(r)) {
    if (r->IsDeleted()) continue;
    for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next)
      if (o->GetID() == id) {
        found = static_cast<CEntity*>(o);
        break;
      }
  }
  // An entity that is found but not live stays unselected, yet the result is still 1.
  if (found && Live(found)) vdSelectEntity(d, found, select ? 1 : 0);
  if (message) CountMessage(d, wnd, vdSelCount(d));
  if (found && wnd) vdZoomEntity(d, wnd, found);
  return found ? 1 : 0;
}

int vdSelectByTextPrompt(CDwgEdit* d, HWND wnd, int message, int select) {
  static char answer[60 * 4 + 1];  // 60 characters of UTF-8
  if (!d || !Ask(d, wnd, 127, answer, int(sizeof answer))) return 0;
  const int n = vdSelectByText(d, answer, select);
  if (message) CountMessage(d, wnd, vdSelCount(d));
  // Unlike the layer search, this one zooms only when selecting.
  if (select && wnd && vdSelCount(d) > 0) vdZoomSelection(d, wnd);
  return n;
}

int vdSelectByUserDataPrompt(CDwgEdit* d, HWND wnd, int message, int select) {
  static char answer[30];
  if (!d || !Ask(d, wnd, 126, answer, int(sizeof answer))) return 0;
  const int32_t value = int32_t(std::strtol(answer, nullptr, 10));
  // The drawing itself holds the position of this walk, so nothing in the loop may start another
  // one on it.
  for (CEntity* e = d->GetFirstEntity(); e; e = d->GetNextEntity())
    if (Live(e) && e->UserData() == value) vdSelectEntity(d, e, select ? 1 : 0);
  if (message) CountMessage(d, wnd, vdSelCount(d));
  vdInvalidate(d, wnd);
  // Entities selected earlier count as well: with no match but a selection left from before, the
  // answer is 1.
  return vdSelCount(d) > 0 ? 1 : 0;
}
