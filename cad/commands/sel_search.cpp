#include "commands/sel_search.h"

#include <string>

#include "commands/tool_create.h"
#include "commands/tool_dialogs.h"
#include "db/codepage.h"
#include "db/ent_point.h"
#include "db/ent_text.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/table.h"
#include "db/text_convert.h"
#include "editor/cmd_access.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"

int vdSelectByText(CDwgEdit* d, const char* text, int select) {
  if (!d || !text || !*text) return 0;
  const std::string needle = vdtext::FoldCase(std::string(text, vdtext::Utf8Prefix(text, 59)));
  int n = 0;
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
    auto* l = static_cast<CLayer*>(r);
    if (l->IsDeleted()) continue;
    for (CVdObj* o = l->Entities().head; o; o = o->next) {
      auto* e = static_cast<CEntity*>(o);
      if (e->IsDeleted() || e->IsInBlock()) continue;
      std::u16string w;
      if (e->GetRawType() == kEntText) w = static_cast<CEntText*>(e)->GetTextW();
      else if (e->GetRawType() == kEntPoint) w = static_cast<CEntPoint*>(e)->GetLabelW();
      else continue;
      if (vdtext::FoldCase(vdU16ToAnsi(w.substr(0, 2000))).find(needle) == std::string::npos) continue;
      vdSelectEntity(d, e, select ? 1 : 0);
      ++n;
    }
  }
  return n;
}

int vdSelectByLayer(CDwgEdit* d, int select) {
  CLayer* l = d ? d->GetCurLayer() : nullptr;
  if (!l) return 0;
  int n = 0;
  for (CVdObj* o = l->Entities().head; o; o = o->next) {
    auto* e = static_cast<CEntity*>(o);
    if (e->IsDeleted() || e->IsInBlock()) continue;
    vdSelectEntity(d, e, select ? 1 : 0);
    ++n;
  }
  return n;
}

namespace {

// The answer of each question, offered again the next time it is asked.
struct Answers {
  char id[32] = {}, text[62] = {}, user[32] = {};  // 30, 60 and 30 characters
};
Answers& Asked() {
  static Answers a;
  return a;
}

void ShowCount(CDwgEdit* d) {
  const std::string text = vdFormatInts(vdLoadString(124), {vdSelCount(d)});
  vdMessageBox(d->main_window, text.c_str(), vdMessageTitle(), kMbIconInfo | kMbTopmost | kMbTaskModal);
}

// The live entity of that id outside block definitions: the first layer holding the id decides.
CEntity* EntityOfId(CDwgEdit* d, uint32_t id) {
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
    auto* l = static_cast<CLayer*>(r);
    if (l->IsDeleted()) continue;
    for (CVdObj* o = l->Entities().head; o; o = o->next) {
      auto* e = static_cast<CEntity*>(o);
      if (e->GetID() == id) return e->IsDeleted() || e->IsInBlock() ? nullptr : e;
    }
  }
  return nullptr;
}

}  // namespace

int vdSelectByInput(CDwgEdit* d, HWND wnd, int command) {
  if (!d) return 0;
  if (!wnd) wnd = vdViewOf(d)->wnd;
  if (command == 508) {
    const int n = vdSelectByLayer(d, 1);
    ShowCount(d);
    if (wnd && vdSelCount(d) > 0) vdZoomSelection(d, wnd);
    return n;
  }
  Answers& a = Asked();
  char* answer = command == 507 ? a.id : command == 509 ? a.text : command == 510 ? a.user : nullptr;
  if (!answer) return 0;
  const int size = command == 509 ? int(sizeof a.text) : int(sizeof a.id);
  const int prompt = command == 507 ? 125 : command == 509 ? 127 : 126;
  if (!vdDlgInputString(d, wnd, vdLoadString(123), vdLoadString(prompt), answer, size)) return 0;
  int value = 0;
  switch (command) {
    case 507: {
      CEntity* e = vdParseInt(answer, &value) ? EntityOfId(d, uint32_t(value)) : nullptr;
      if (e) vdSelectEntity(d, e, 1);
      ShowCount(d);
      if (e) vdZoomEntity(d, wnd, e);
      return e ? 1 : 0;
    }
    case 509: {
      const int n = vdSelectByText(d, answer, 1);
      ShowCount(d);
      if (wnd && vdSelCount(d) > 0) vdZoomSelection(d, wnd);
      return n;
    }
    default: {
      if (vdParseInt(answer, &value))
        for (CEntity* e = d->GetFirstEntity(); e; e = d->GetNextEntity())
          if (e->m_userData == value) vdSelectEntity(d, e, 1);
      ShowCount(d);
      vdInvalidate(d, wnd);
      return vdSelCount(d) > 0 ? 1 : 0;
    }
  }
}
