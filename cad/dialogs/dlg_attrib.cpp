// The attribute dialogs: the attribute editor of one block reference, the
// attribute manager of a block's definitions (with its synchronisation options)
// and the template of a new attribute definition. The editor and the manager
// write each attribute as soon as it is left, so Cancel only drops the edits of
// the attribute on screen.
#include "dialogs/dlg_attrib.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "commands/tool_dialogs.h"
#include "db/block.h"
#include "db/codepage.h"
#include "db/ent_attrib.h"
#include "db/ent_insert.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/table.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_tables.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/display_generators_a.h"

namespace {

std::string Utf8(const std::u16string& s) { return vdU16ToAnsi(s); }

std::vector<std::string> AlignItems() {
  static const char* kNames[9] = {"Left",       "Centre",      "Right",    "Middle left", "Middle centre",
                                  "Middle right", "Top left", "Top centre", "Top right"};
  std::vector<std::string> out;
  for (int i = 0; i < 9; ++i) out.push_back(vdDlgLabel(29601 + i, kNames[i]));
  return out;
}

// The records of a table and their names, in table order.
struct Records {
  std::vector<CTableRec*> recs;
  std::vector<std::string> names;
  int IndexOf(uint32_t id) const {
    for (size_t i = 0; i < recs.size(); ++i)
      if (recs[i]->GetID() == id) return int(i);
    return -1;
  }
};
Records RecordsOf(std::vector<CTableRec*> recs) {
  Records r;
  r.recs = std::move(recs);
  for (const CTableRec* rec : r.recs) r.names.push_back(rec->GetName());
  return r;
}
Records RecordsOf(const CTable* t, bool with_deleted) {
  std::vector<CTableRec*> recs;
  for (CTableRec* rec = t ? t->First() : nullptr; rec; rec = CTable::Next(rec))
    if (with_deleted || !rec->IsDeleted()) recs.push_back(rec);
  return RecordsOf(std::move(recs));
}

std::vector<std::string> LineweightItems() {
  std::vector<std::string> out;
  for (int w : vdDlgLineweightItems()) out.push_back(vdDlgLineweightName(w));
  return out;
}

// The number a field starts with, of its first max_chars characters; a field
// that does not read leaves the property as it was.
bool NumberField(const vdDlgForm& f, int id, double* out, size_t max_chars = 11) {
  return vdScanTypedValue(f.TextOf(id), max_chars, out);
}

// The text page (alignment, style, sizes, flags) shared by the editor and the manager.
void ShowTextPage(vdDlgForm& f, CDwgEdit* d, const CEntAttrib* a, const Records& styles) {
  f.Separator(vdDlgLabel(6241, "Text options"));
  f.Choice(114, vdDlgLabel(6242, "Justification"), AlignItems(), std::clamp(int(a->m_tp.align), 0, 8));
  int style = -1;
  if (const CTableRec* s = d->tstyles()->GetByID(a->m_tp.style_id))
    for (size_t i = 0; i < styles.names.size(); ++i)
      if (vdStrICmp(styles.names[i].c_str(), s->GetName()) == 0) style = int(i);
  f.Choice(116, vdDlgLabel(6243, "Text style"), styles.names, style);
  f.Text(118, vdDlgLabel(6244, "Height"), vdFormatValue(a->m_tp.height));
  f.Text(120, vdDlgLabel(6245, "Rotation"), vdFormatValue(a->m_tp.rotation * kVdRadToDeg));
  f.Text(122, vdDlgLabel(6248, "Width factor"), vdFormatValue(a->m_tp.width));
  f.Text(124, vdDlgLabel(6249, "Oblique angle"), vdFormatValue(a->m_tp.oblique * kVdRadToDeg));
  f.Check(125, vdDlgLabel(6250, "Upside down"), (a->m_tp.flags & 0x04) != 0);
  f.Check(126, vdDlgLabel(6251, "Backwards"), (a->m_tp.flags & 0x02) != 0, CAD_DLG_SAME_LINE);
}

void SaveTextPage(const vdDlgForm& f, CEntAttrib* a, const Records& styles) {
  double v = 0;
  if (NumberField(f, 118, &v) && v > 0) a->PutHeight(v);
  if (NumberField(f, 120, &v)) a->PutAngle(v * kVdDegToRad);
  if (NumberField(f, 124, &v)) a->PutOblique(v * kVdDegToRad);
  if (NumberField(f, 122, &v) && v > 0) a->PutWidth(v);
  a->PutUpsideDown(f.ValueOf(125));
  a->PutBackward(f.ValueOf(126));
  const int s = f.ValueOf(116, -1);
  if (s >= 0 && s < int(styles.recs.size())) a->PutStyleID(styles.recs[size_t(s)]->GetID());
  const int align = f.ValueOf(114, -1);
  if (align >= 0 && align <= 8) a->PutAlign(align);
}

struct EntityLists {
  Records layers, linetypes;
};

// The samples beside the linetype, colour and lineweight choices: what the
// attribute is drawn with, ByLayer standing for the values of its own layer.
constexpr int kSampleOffset = 1000;

void ShowEntityPage(vdDlgForm& f, CDwgEdit* d, const CEntAttrib* a, const EntityLists& l) {
  const CLayer* layer = d->GetLayerByID(a->m_layerId);
  f.Separator(vdDlgLabel(6261, "Properties"));
  vdDlgLayerRows(f, f.Choice(133, vdDlgLabel(6262, "Layer"), l.layers.names, l.layers.IndexOf(a->m_layerId)), d,
                 l.layers.recs);
  CadDlgField& linetypes =
      f.Choice(135, vdDlgLabel(6263, "Linetype"), l.linetypes.names, l.linetypes.IndexOf(a->m_ltypeId));
  vdDlgLinetypeRows(f, linetypes, d, l.linetypes.recs, layer);
  const CLinetype* lt = d->GetLinetypeByID(a->m_ltypeId);
  if (lt && lt->m_kind == 1) lt = layer ? d->GetLinetypeByID(layer->m_ltypeId) : nullptr;
  f.Picture(135 + kSampleOffset, vdLinetypeSample(d, lt, kVdLineweightSampleWidth * 2, kVdLineweightSampleHeight),
            kVdLineweightSampleWidth * 2, kVdLineweightSampleHeight, CAD_DLG_SAME_LINE);
  f.Color(137, vdDlgLabel(6264, "Colour"), a->m_color, vdDlgByLayerColor(d, a), CAD_DLG_COLOR_LIST);
  // A layer that is off keeps its colour negated; ByBlock shows palette colour 0.
  const int drawn = a->m_color == 256 ? (layer ? std::abs(int(layer->m_color)) : 7) : a->m_color;
  vdDlgSwatch(f, 137 + kSampleOffset, drawn);
  CadDlgField& weights =
      f.Choice(139, vdDlgLabel(6265, "Lineweight"), LineweightItems(), vdDlgSelectLineweight(a->m_lweight));
  vdDlgLineweightRows(f, weights, d, vdDlgLineweightItems(), layer);
  f.Picture(139 + kSampleOffset,
            vdLineweightSample(a->m_lweight, d->lw_default, int(d->lw_scale), kVdLineweightSampleWidth,
                               kVdLineweightSampleHeight, layer ? layer->m_lweight : 0),
            kVdLineweightSampleWidth, kVdLineweightSampleHeight, CAD_DLG_SAME_LINE);
}

void SaveEntityPage(const vdDlgForm& f, CEntAttrib* a, const EntityLists& l) {
  const int layer = f.ValueOf(133, -1), ltype = f.ValueOf(135, -1), lw = f.ValueOf(139, -1);
  const int colour = f.ValueOf(137, a->m_color);
  if (colour >= 0 && colour <= 256) a->PutColor(int16_t(colour));
  if (layer >= 0 && layer < int(l.layers.recs.size())) a->m_layerId = l.layers.recs[size_t(layer)]->GetID();
  if (ltype >= 0 && ltype < int(l.linetypes.recs.size())) a->PutLinetypeID(l.linetypes.recs[size_t(ltype)]->GetID());
  const std::vector<int> weights = vdDlgLineweightItems();
  if (lw >= 0 && lw < int(weights.size())) a->PutLineweight(int16_t(weights[size_t(lw)]));
}

// The tab texts are padded with two blanks on either side.
std::string TabText(int id, const char* fallback) { return "  " + vdDlgCut(vdDlgLabel(id, fallback), 31) + "  "; }

// The tab each dialog opens on: the one chosen last (the first at load); 0 the
// editor's, 1 the manager's.
int& RememberedTab(int dialog) {
  static int tabs[2] = {0, 0};
  return tabs[dialog ? 1 : 0];
}
int& EditorTab() { return RememberedTab(0); }
int& ManagerTab() { return RememberedTab(1); }

void AddTabs(vdDlgForm& f, const std::vector<std::string>& tabs, int tab) {
  f.Choice(kVdDlgPageField, "", tabs, tab).flags |= CAD_DLG_NOTIFY;
}

// The tab chosen on the form, or the shown one for a choice out of range.
int ChosenTab(const vdDlgForm& f, int shown, int count) {
  const int next = f.ValueOf(kVdDlgPageField, shown);
  return next >= 0 && next < count ? next : shown;
}

// The layer and linetype lists as the table-record lists of every dialog show
// them: the records not deleted, in the table's display order.
EntityLists ListsOf(CDwgEdit* d) {
  return {RecordsOf(vdDlgTableRecords(d->layers())), RecordsOf(vdDlgTableRecords(d->linetypes()))};
}

// The help button of the attribute dialogs carries its text and does nothing:
// the dialog stays open with what was typed in it.
constexpr int kHelpButton = 9;
void AddHelpButton(vdDlgForm& f, int flags = CAD_DLG_SAME_LINE) { f.Button(kHelpButton, vdDlgLabel(3003, "Help"), flags); }
int AskPastHelp(CDwgEdit* d, HWND wnd, vdDlgForm& f) {
  int answer = vdDlgAsk(d, wnd, f);
  while (answer == kHelpButton) answer = vdDlgAsk(d, wnd, f);
  return answer;
}

// Invisible, constant and preset; verify is always dropped.
int ModeOf(const vdDlgForm& f) { return (f.ValueOf(179) ? 1 : 0) | (f.ValueOf(180) ? 2 : 0) | (f.ValueOf(181) ? 8 : 0); }

std::vector<CEntAttrib*> DefinitionsOf(const CBlock* b) {
  std::vector<CEntAttrib*> out;
  for (const CVdObj* o = b ? b->Members().head : nullptr; o; o = o->next) {
    CEntity* e = static_cast<const CPtrEntity*>(o)->entity;
    if (e && !e->IsDeleted() && e->GetType() == kEntAttrib) out.push_back(static_cast<CEntAttrib*>(e));
  }
  return out;
}

std::vector<CBlock*> BlocksWithDefinitions(CDwgEdit* d) {
  std::vector<CBlock*> out;
  for (CTableRec* r = d->blocks()->First(); r; r = CTable::Next(r))
    if (!r->IsDeleted() && !DefinitionsOf(static_cast<CBlock*>(r)).empty()) out.push_back(static_cast<CBlock*>(r));
  return out;
}

}  // namespace

// ---- the synchronisation options

bool& vdAttSyncFlag(int index) {
  static bool flags[kVdAttSyncCount] = {};
  return flags[std::clamp(index, 0, kVdAttSyncCount - 1)];
}

int vdDlgAttSync(CDwgEdit* d, HWND wnd, const CEntAttrib* def) {
  // Check box ids in the order of the flags.
  static const int kIds[kVdAttSyncCount] = {104, 105, 106, 107, 113, 114, 115, 116,
                                            108, 117, 109, 110, 111, 112, 118, 119};
  static const char* kLabels[kVdAttSyncCount] = {"Tag",        "Prompt",   "Default",      "Mode",
                                                 "Layer",      "Colour",   "Lineweight",   "Linetype",
                                                 "Text style", "Justification", "Height", "Rotation",
                                                 "Oblique angle", "Width factor", "Upside down", "Backwards"};
  static const int kLabelIds[kVdAttSyncCount] = {6218, 6220, 6223, 6211, 6262, 6264, 6265, 6263,
                                                 6243, 6242, 6244, 6245, 6249, 6248, 6250, 6251};
  // It opens with its bottom edge 24 pixels below the mouse pointer, then
  // stays where it is left while it is asked again.
  POINT place{CAD_DLG_ABOVE_POINTER, 24};
  for (;;) {
    const std::string head = vdDlgFill(
        vdDlgLabel(6291, "Copy to the attributes of every reference from the definition %s:"),
        def ? Utf8(def->TagW()) : std::string());
    vdDlgForm f(kVdDlgAttSync, vdDlgLabel(6204, "Synchronise attributes"));
    f.PlaceAt(place);
    f.Label(101, head);
    for (int i = 0; i < kVdAttSyncCount; ++i)
      f.Check(kIds[i], vdDlgLabel(kLabelIds[i], kLabels[i]), vdAttSyncFlag(i), (i % 4) ? CAD_DLG_SAME_LINE : 0);
    f.Button(120, vdDlgLabel(6294, "Select all"));
    f.Button(121, vdDlgLabel(6295, "Clear all"), CAD_DLG_SAME_LINE);
    const int answer = vdDlgAsk(d, wnd, f);
    place = f.place();
    if (answer == 120 || answer == 121) {
      for (int i = 0; i < kVdAttSyncCount; ++i) vdAttSyncFlag(i) = answer == 120;
      continue;
    }
    if (answer == kVdDlgOk)
      for (int i = 0; i < kVdAttSyncCount; ++i) vdAttSyncFlag(i) = f.ValueOf(kIds[i]) != 0;
    return answer;
  }
}

int vdAttSynchronise(CDwgEdit* d, const CEntAttrib* def, uint32_t block_id, const std::u16string& old_tag) {
  if (!d || !def) return 0;
  auto on = [](int i) { return vdAttSyncFlag(i); };
  int changed = 0;
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
    for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next) {
      auto* e = static_cast<CEntity*>(o);
      if (e->GetType() != kEntInsBlock) continue;
      const bool of_block = uint32_t(static_cast<CEntInsBlock*>(e)->m_blockId) == block_id;
      for (CVdObj* ao = static_cast<CEntInsBlock*>(e)->Attribs().head; ao; ao = ao->next) {
        auto* a = static_cast<CEntAttrib*>(ao);
        // References carry the definition's id; those of this block also match by the old tag.
        if (a->GetID() != def->GetID() && !(of_block && !old_tag.empty() && a->TagW() == old_tag)) continue;
        if (on(0)) a->PutTagW(def->TagW().c_str());
        if (on(1)) a->PutPromptW(def->PromptW().c_str());
        if (on(2)) a->PutDefValueW(def->DefValueW().c_str());
        if (on(3)) a->PutMode(def->m_mode);
        if (on(4)) a->m_layerId = def->m_layerId;
        if (on(5)) a->PutColor(def->m_color);
        if (on(6)) a->PutLineweight(def->m_lweight);
        if (on(7)) a->PutLinetypeID(def->m_ltypeId);
        if (on(8)) a->PutStyleID(def->m_tp.style_id);
        if (on(9)) a->PutAlign(def->m_tp.align);
        if (on(10)) a->PutHeight(def->m_tp.height);
        if (on(11)) a->PutAngle(def->m_tp.rotation);
        if (on(12)) a->PutOblique(def->m_tp.oblique);
        if (on(13)) a->PutWidth(def->m_tp.width);
        if (on(14)) a->PutUpsideDown((def->m_tp.flags & 0x04) != 0);
        if (on(15)) a->PutBackward((def->m_tp.flags & 0x02) != 0);
        a->SetModified(1);
        e->SetModified(1);
        ++changed;
      }
    }
  }
  vdRegen(d, nullptr, true);
  return changed;
}

// ---- the attribute editor

int vdAskAttEdit(CDwgEdit* d, HWND wnd, CEntInsBlock* ins) {
  if (!d || !ins) return kVdDlgCancel;
  std::vector<CEntAttrib*> atts = ins->GetAttribsSorted();
  if (atts.empty()) return kVdDlgCancel;
  const Records styles = RecordsOf(d->tstyles(), false);
  const EntityLists lists = ListsOf(d);
  const CTableRec* block = d->blocks()->GetByID(uint32_t(ins->m_blockId));
  size_t cur = 0;
  for (;;) {
    CEntAttrib* a = atts[cur];
    std::vector<std::string> tags;
    for (CEntAttrib* t : atts) tags.push_back(Utf8(t->TagW()));
    vdDlgForm f(kVdDlgAttEdit, vdDlgLabel(6202, "Edit attributes"));
    f.Label(102, vdDlgLabel(6267, "Block: ") + (block ? block->GetName() : ""));
    f.List(105, vdDlgLabel(6216, "Attributes"), tags, int(cur)).flags |= CAD_DLG_NOTIFY;
    f.Text(109, vdDlgLabel(6218, "Tag"), Utf8(a->TagW()), CAD_DLG_READONLY);
    f.Text(111, vdDlgLabel(6221, "Value"), Utf8(a->ValueW()));
    // Two tabs: the text options, the entity's properties.
    const int tab = EditorTab();
    AddTabs(f, {TabText(6241, "Text options"), TabText(6261, "Properties")}, tab);
    if (tab == 0) ShowTextPage(f, d, a, styles);
    else ShowEntityPage(f, d, a, lists);
    f.Button(103, vdDlgLabel(6268, "Pick another block..."));
    AddHelpButton(f);
    const int answer = AskPastHelp(d, wnd, f);
    if (answer != kVdDlgOk && answer != 103 && answer != 105 && answer != kVdDlgPageField) return answer;
    // A value longer than the field shows is kept whole unless it was edited.
    if (f.Edited(111, Utf8(a->ValueW()))) a->PutValue(f.TextOf(111).c_str(), 0);
    if (tab == 0) SaveTextPage(f, a, styles);
    else SaveEntityPage(f, a, lists);
    a->SetModified(1);
    ins->SetModified(1);
    if (answer == kVdDlgPageField) {
      EditorTab() = ChosenTab(f, tab, 2);
      continue;
    }
    if (answer == 105) {
      const int row = f.ValueOf(105, int(cur));
      if (row >= 0 && row < int(atts.size())) cur = size_t(row);
      continue;
    }
    if (answer == 103) vdRegen(d, nullptr, false);
    return answer;
  }
}

// ---- the attribute manager

int vdAskAttMan(CDwgEdit* d, HWND wnd, CEntInsBlock* ins) {
  if (!d) return kVdDlgCancel;
  std::vector<CBlock*> blocks = BlocksWithDefinitions(d);
  if (blocks.empty()) return kVdDlgCancel;
  size_t b = 0;
  if (ins)
    for (size_t i = 0; i < blocks.size(); ++i)
      if (blocks[i]->GetID() == uint32_t(ins->m_blockId)) b = i;
  size_t cur = 0;
  const Records styles = RecordsOf(d->tstyles(), false);
  const EntityLists lists = ListsOf(d);
  std::map<uint32_t, std::u16string> first_tags;  // each definition's tag when the dialog opened
  for (;;) {
    std::vector<CEntAttrib*> defs = DefinitionsOf(blocks[b]);
    if (defs.empty()) return kVdDlgCancel;
    if (cur >= defs.size()) cur = 0;
    CEntAttrib* a = defs[cur];
    std::vector<std::string> block_names, tags;
    for (CBlock* bl : blocks) block_names.push_back(bl->GetName());
    for (CEntAttrib* t : defs) tags.push_back(Utf8(t->TagW()));
    vdDlgForm f(kVdDlgAttMan, vdDlgLabel(6203, "Attribute manager"));
    f.Choice(102, vdDlgLabel(6267, "Block"), block_names, int(b)).flags |= CAD_DLG_NOTIFY;
    f.Label(162, vdDlgFill(vdDlgLabel(6281, "References: %d"), int(d->CountBlockUses(blocks[b]->GetID()))));
    f.List(105, vdDlgLabel(6216, "Definitions"), tags, int(cur)).flags |= CAD_DLG_NOTIFY;
    // Three tabs: the attribute's texts and mode, the text options, the entity's properties.
    const int tab = ManagerTab();
    AddTabs(f, {TabText(6215, "Attribute"), TabText(6241, "Text options"), TabText(6261, "Properties")}, tab);
    if (tab == 0) {
      f.Separator(vdDlgLabel(6217, "Attribute"));
      f.Text(173, vdDlgLabel(6218, "Tag"), Utf8(a->TagW()));
      f.Text(175, vdDlgLabel(6220, "Prompt"), Utf8(a->PromptW()));
      f.Text(177, vdDlgLabel(6223, "Default"), Utf8(a->DefValueW()));
      f.Separator(vdDlgLabel(6211, "Mode"));
      f.Check(179, vdDlgLabel(6212, "Invisible"), (a->m_mode & 1) != 0);
      f.Check(180, vdDlgLabel(6213, "Constant"), (a->m_mode & 2) != 0, CAD_DLG_SAME_LINE);
      f.Check(181, vdDlgLabel(6214, "Preset"), (a->m_mode & 8) != 0, CAD_DLG_SAME_LINE);
    } else if (tab == 1) {
      ShowTextPage(f, d, a, styles);
    } else {
      ShowEntityPage(f, d, a, lists);
    }
    f.Separator();
    f.Choice(164, vdDlgLabel(6282, "Attributes shown"),
             {vdDlgLabel(6271, "None"), vdDlgLabel(6272, "All but invisible ones"), vdDlgLabel(6273, "All")},
             vdGetAttribMode(d));
    f.Button(103, vdDlgLabel(6268, "Pick a block reference..."));
    f.Button(165, vdDlgLabel(6283, "Synchronise..."), CAD_DLG_SAME_LINE);
    AddHelpButton(f);
    const int answer = AskPastHelp(d, wnd, f);
    if (answer != kVdDlgOk && answer != 103 && answer != 105 && answer != 102 && answer != 165 &&
        answer != kVdDlgPageField)
      return answer;
    // The shown definition is written before anything else happens.
    const std::u16string old_tag = first_tags.emplace(a->GetID(), a->TagW()).first->second;
    if (tab == 0) {
      // Texts longer than their fields show are kept whole unless edited.
      std::string tag = f.TextOf(173);
      if (!tag.empty() && f.Edited(173, Utf8(a->TagW()))) a->PutTag(tag.c_str(), 0);
      if (f.Edited(175, Utf8(a->PromptW()))) a->PutPrompt(f.TextOf(175).c_str(), 0);
      if (f.Edited(177, Utf8(a->DefValueW()))) a->PutDefValue(f.TextOf(177).c_str(), 0);
      a->PutMode(ModeOf(f));
    } else if (tab == 1) {
      SaveTextPage(f, a, styles);
    } else {
      SaveEntityPage(f, a, lists);
    }
    // A definition written from any tab loses its verify bit, as from the mode boxes.
    if (tab != 0) a->PutMode(a->m_mode & ~4);
    a->SetModified(1);
    const int mode = f.ValueOf(164, -1);
    if (mode >= 0 && mode <= 2) vdSetAttribMode(d, mode);
    if (answer == kVdDlgPageField) {
      ManagerTab() = ChosenTab(f, tab, 3);
      continue;
    }
    if (answer == 105) {
      const int row = f.ValueOf(105, int(cur));
      if (row >= 0 && row < int(defs.size())) cur = size_t(row);
      continue;
    }
    if (answer == 102) {
      const int row = f.ValueOf(102, int(b));
      if (row >= 0 && row < int(blocks.size())) b = size_t(row), cur = 0;
      continue;
    }
    if (answer == 165) {
      if (vdDlgAttSync(d, wnd, a) == kVdDlgOk) vdAttSynchronise(d, a, blocks[b]->GetID(), old_tag);
      continue;
    }
    if (answer == 103) vdRegen(d, nullptr, false);
    return answer;
  }
}

// ---- the attribute definition template

namespace {
// A typed text as the template keeps it: at most 510 characters, a character
// made of two halves never split.
std::u16string TemplateText(const std::string& typed) {
  constexpr size_t kMaxChars = 510;
  std::u16string w = vdAnsiToU16(typed.c_str());
  if (w.size() > kMaxChars) {
    size_t n = kMaxChars;
    if (w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
    w.resize(n);
  }
  return w;
}
}  // namespace

int vdAskAttdef(CDwgEdit* d, HWND wnd, CEntAttrib* tmpl) {
  if (!d || !tmpl) return kVdDlgCancel;
  static CEntAttrib work(0, 1);
  work.CopyFrom(*tmpl);
  const Records styles = RecordsOf(d->tstyles(), true);
  // A style the drawing does not have: the standard one.
  if (!d->tstyles()->GetByID(work.m_tp.style_id)) {
    if (d->tstyles()->GetByID(0xEE6BA7FF)) work.PutStyleID(0xEE6BA7FF);
  }
  int style = styles.IndexOf(work.m_tp.style_id);
  if (style < 0 && !styles.recs.empty()) style = 0;
  vdDlgForm f(kVdDlgAttdef, vdDlgLabel(6201, "Attribute definition"));
  f.Separator(vdDlgLabel(6211, "Mode"));
  f.Check(102, vdDlgLabel(6212, "Invisible"), (work.m_mode & 1) != 0);
  f.Check(103, vdDlgLabel(6213, "Constant"), (work.m_mode & 2) != 0, CAD_DLG_SAME_LINE);
  f.Check(104, vdDlgLabel(6214, "Preset"), (work.m_mode & 8) != 0, CAD_DLG_SAME_LINE);
  f.Separator(vdDlgLabel(6215, "Attribute"));
  f.Text(107, vdDlgLabel(6218, "Tag"), Utf8(work.TagW()));
  f.Text(109, vdDlgLabel(6220, "Prompt"), Utf8(work.PromptW()));
  f.Text(111, vdDlgLabel(6221, "Default"), Utf8(work.DefValueW()));
  f.Separator(vdDlgLabel(6231, "Insertion point"));
  f.Button(122, vdDlgLabel(6232, "Pick point <"));
  f.Text(123, "X", vdFormatValue(work.m_alignPt.x));
  f.Text(124, "Y", vdFormatValue(work.m_alignPt.y));
  f.Text(125, "Z", vdFormatValue(work.m_alignPt.z));
  f.Separator(vdDlgLabel(6241, "Text options"));
  f.Choice(133, vdDlgLabel(6242, "Justification"), AlignItems(), std::clamp(int(work.m_tp.align), 0, 8));
  f.Choice(135, vdDlgLabel(6243, "Text style"), styles.names, style);
  f.Text(137, vdDlgLabel(6246, "Height"), vdFormatValue(work.m_tp.height));
  f.Button(136, "<", CAD_DLG_SAME_LINE);
  f.Text(139, vdDlgLabel(6247, "Rotation"), vdFormatValue(work.m_tp.rotation * kVdRadToDeg));
  f.Button(138, "<", CAD_DLG_SAME_LINE);
  AddHelpButton(f, 0);
  const int answer = AskPastHelp(d, wnd, f);
  if (answer != kVdDlgOk && answer != 122 && answer != 136 && answer != 138) return answer;
  // The template's texts hold up to 510 characters each (a tag too, where the
  // manager's tag field holds 63).
  if (f.Edited(107, Utf8(work.TagW()))) work.PutTagW(TemplateText(f.TextOf(107)).c_str());
  if (f.Edited(109, Utf8(work.PromptW()))) work.PutPromptW(TemplateText(f.TextOf(109)).c_str());
  if (f.Edited(111, Utf8(work.DefValueW()))) work.PutDefValueW(TemplateText(f.TextOf(111)).c_str());
  MPOINT p = work.m_alignPt;
  double v = 0;
  if (NumberField(f, 123, &v, 13)) p.x = v;
  if (NumberField(f, 124, &v, 13)) p.y = v;
  if (NumberField(f, 125, &v, 13)) p.z = v;
  work.PutPoint(p);
  if (NumberField(f, 137, &v) && v > 0) work.PutHeight(v);
  if (NumberField(f, 139, &v)) work.PutAngle(v * kVdDegToRad);
  work.PutMode((f.ValueOf(102) ? 1 : 0) | (f.ValueOf(103) ? 2 : 0) | (f.ValueOf(104) ? 8 : 0));
  const int s = f.ValueOf(135, -1);
  if (s >= 0 && s < int(styles.names.size()))
    if (CTableRec* rec = d->tstyles()->GetByName(styles.names[size_t(s)].c_str())) work.PutStyleID(rec->GetID());
  const int align = f.ValueOf(133, -1);
  if (align >= 0 && align <= 8) work.PutAlign(align);
  tmpl->CopyFrom(work);
  return answer;
}
