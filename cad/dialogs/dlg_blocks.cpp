// The block dialogs: make block, the block manager with its delete confirmation,
// and the import of blocks from another drawing file.
#include "dialogs/dlg_blocks.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/tool_dialogs.h"
#include "db/block.h"
#include "db/codepage.h"
#include "db/ent_insert.h"
#include "db/entity.h"
#include "db/table.h"
#include "db/engine_context.h"
#include "dialogs/dlg_frame.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/regeneration.h"
#include "platform/host_provider.h"
#include "render/display.h"

namespace {

std::string Format(int id, const char* fallback, const std::string& arg) {
  const std::string fmt = vdDlgLabel(id, fallback);
  const size_t at = fmt.find("%s");
  return at == std::string::npos ? fmt : fmt.substr(0, at) + arg + fmt.substr(at + 2);
}

// Any record of that name, ignoring case, deleted ones included. A record keeps
// the first kVdNameSize - 2 bytes of a name (cut between letters): a longer
// name is the one its record would have.
CBlock* BlockNamed(CDwgEdit* d, const std::string& name) {
  char kept[kVdNameSize];
  vdStrCopyN(kept, name.c_str(), kVdNameSize - 2);
  for (CTableRec* r = d->blocks()->First(); r; r = CTable::Next(r))
    if (vdStrICmp(r->GetName(), kept) == 0) return static_cast<CBlock*>(r);
  return nullptr;
}

// Blocks shown in the manager and the import: not deleted, not of an external reference.
std::vector<CBlock*> ListedBlocks(CDwgEdit* d) {
  std::vector<CBlock*> out;
  for (CTableRec* r : vdDlgTableRecords(d->blocks())) {
    auto* b = static_cast<CBlock*>(r);
    if (b->m_xrefId == 0) out.push_back(b);
  }
  return out;
}

}  // namespace

std::vector<uint32_t> vdBlockPreview(CDwgEdit* d, const CBlock* block, bool show_base) {
  const bool drawn = d && block && block->MemberCount() > 0;
  return vdDlgPreviewPicture(kVdBlockPreviewWidth, kVdBlockPreviewHeight, [&](CDisplay* disp) {
    if (drawn) vdRegenBlockPreview(d, block, show_base, disp);
  });
}

namespace {
// The selected objects in a display seen as the editor's view shows them (in the plane of the
// window, not an eye of the stereo).
void SelectionPreview(CDwgEdit* d, CDisplay* disp) {
  if (const CDisplay* shown = d->display) {
    disp->view = shown->view;
    disp->view.drawTarget = 0;
    disp->view.eyeSign = 0;
  }
  vdRegenEntityList(d, disp);
}

void AddPreview(vdDlgForm& f, std::vector<uint32_t> pixels) {
  f.Picture(kVdBlockPreviewField, std::move(pixels), kVdBlockPreviewWidth, kVdBlockPreviewHeight);
}
}  // namespace

bool& vdBlockShowBasePoint() {
  static bool show = true;
  return show;
}

int vdCountBlockRefs(CDwgEdit* d, uint32_t block_id) { return d ? int(d->CountBlockUses(block_id)) : 0; }

bool vdSelectionRefersToBlock(CDwgEdit* d, const char* name) {
  for (CEntity* e : vdCmdOf(d)->selection) {
    if (!e || (e->GetType() != kEntInsBlock && e->GetType() != kEntXrefInsert)) continue;
    const CBlock* b = d->GetBlockByID(uint32_t(static_cast<CEntInsBlock*>(e)->m_blockId));
    if (!b) {
      // A reference whose block is gone may be the one to redefine: refuse, and say why.
      const std::string text = vdDlgLabel(50010, "A selected block reference refers to a missing block.");
      vdMessageBox(nullptr, text.c_str(), vdMessageTitle(), kMbIconError | kMbTopmost | kMbTaskModal);
      return true;
    }
    if (vdStrICmp(b->GetName(), name) == 0 || b->RefersToBlock(d, name)) return true;
  }
  return false;
}

int vdPurgeBlocks(CDwgEdit* d) {
  int n = 0;
  for (CBlock* b : ListedBlocks(d))
    if (vdCountBlockRefs(d, b->GetID()) <= 0) {
      b->SetDeleted(1);
      ++n;
    }
  if (n) d->modified = 1;
  return n;
}

// ---- make block

int vdAskCreBlock(CDwgEdit* d, HWND wnd, vdBlockParams* p, int selected) {
  if (!d || !p) return kVdDlgCancel;
  static int previous = 0;
  // The base point comes from the selection's extents unless the dialog comes back from a pick:
  // the top left corner of the preview, as the editor's view shows it, on the working plane.
  if (previous != 102 && previous != 106 && selected > 0) {
    CDisplay* disp = CDisplay::Create();
    SelectionPreview(d, disp);
    if (!disp->listsEmpty) {
      double ext[4];
      disp->GetExtents(disp->curPage, ext);
      p->base = disp->CoordDispToModel(ext[0], ext[1], 1);
    }
    vdForgetPreview(disp);
    CDisplay::Destroy(disp);
  }
  std::vector<CBlock*> all;
  std::vector<std::string> names;
  for (CTableRec* r = d->blocks()->First(); r; r = CTable::Next(r)) {
    all.push_back(static_cast<CBlock*>(r));
    names.push_back(r->GetName());
  }
  // The preview: the selected objects; without them the block chosen in the list.
  const CBlock* previewed = nullptr;
  for (;;) {
    vdDlgForm f(kVdDlgCreBlock, vdDlgLabel(3101, "Make block"));
    f.Text(101, vdDlgLabel(3102, "Name"), p->name);
    int row = -1;
    for (size_t i = 0; i < all.size(); ++i)
      if (vdStrICmp(names[i].c_str(), p->name) == 0) row = int(i);
    f.Choice(113, vdDlgLabel(3112, "Existing blocks"), names, row, CAD_DLG_NOTIFY);
    f.Text(112, vdDlgLabel(3103, "Description"), p->descr);
    f.Separator(vdDlgLabel(3105, "Base point"));
    f.Button(102, vdDlgLabel(3104, "Pick point <"));
    f.Text(103, "X", vdDlgFixed(p->base.x, 4));
    f.Text(104, "Y", vdDlgFixed(p->base.y, 4));
    f.Text(105, "Z", vdDlgFixed(p->base.z, 4));
    f.Separator(vdDlgLabel(3110, "Objects"));
    f.Button(106, vdDlgLabel(3106, "Select objects <"));
    f.Label(110, selected > 0 ? vdDlgFill(vdDlgLabel(27465, "%d objects selected"), selected)
                              : vdDlgLabel(27466, "No objects selected"));
    f.Choice(107, vdDlgLabel(3111, "The selected objects"),
             {vdDlgLabel(3107, "Retain"), vdDlgLabel(3108, "Convert to block"), vdDlgLabel(3109, "Delete")},
             std::clamp(int(p->mode), 0, 2));
    if (selected > 0)
      AddPreview(f, vdDlgPreviewPicture(kVdBlockPreviewWidth, kVdBlockPreviewHeight,
                                        [d](CDisplay* disp) { SelectionPreview(d, disp); }));
    else
      AddPreview(f, vdBlockPreview(d, previewed, vdBlockShowBasePoint()));
    const int answer = vdDlgAsk(d, wnd, f);
    // Reading the fields.
    const auto read = [&] {
      double v = 0;
      if (vdScanTypedValue(f.TextOf(103), 13, &v)) p->base.x = v;
      if (vdScanTypedValue(f.TextOf(104), 13, &v)) p->base.y = v;
      if (vdScanTypedValue(f.TextOf(105), 13, &v)) p->base.z = v;
      vdStrCopyN(p->descr, f.TextOf(112).c_str(), sizeof p->descr - 1);
      vdStrCopyN(p->name, f.TextOf(101).c_str(), sizeof p->name - 1);
      const CBlock* b = BlockNamed(d, p->name);
      p->block_id = b ? b->GetID() : 0;
      const int mode = f.ValueOf(107, p->mode);
      if (mode >= 0 && mode <= 2) p->mode = uint8_t(mode);
    };
    if (answer == 113) {  // an existing block chosen
      read();
      const int i = f.ValueOf(113, -1);
      if (i >= 0 && i < int(all.size())) {
        vdStrCopyN(p->name, all[size_t(i)]->GetName(), sizeof p->name - 1);
        p->block_id = all[size_t(i)]->GetID();
        vdStrCopyN(p->descr, all[size_t(i)]->m_descr, sizeof p->descr - 1);
        if (selected <= 0) p->base = all[size_t(i)]->m_base, previewed = all[size_t(i)];
      }
      continue;
    }
    if (answer == 102 || answer == 106) {
      read();
      previous = answer;
      return answer;
    }
    if (answer != kVdDlgOk) {
      previous = answer;
      return answer;
    }
    read();
    if (!p->name[0]) {
      vdDlgWarn(d, vdDlgLabel(27468, "Type a name for the block."));
      continue;
    }
    CBlock* existing = BlockNamed(d, p->name);
    if (selected > 0) {
      if (existing) {
        if (!vdDlgAskYesNo(d, Format(27470, "The block %s exists already. Redefine it?", p->name), true)) continue;
        if (vdSelectionRefersToBlock(d, p->name)) {
          vdDlgWarn(d, Format(27471, "The selection refers to the block %s: it cannot be redefined with it.", p->name));
          continue;
        }
      }
    } else {
      if (!existing) {
        vdDlgWarn(d, Format(27469, "There is no block %s and no objects are selected.", p->name));
        continue;
      }
      vdStrCopyN(existing->m_descr, p->descr, sizeof existing->m_descr - 1);
      d->modified = 1;
    }
    previous = answer;
    return answer;
  }
}

// ---- delete confirmation and import

namespace {

int AskDelete(CDwgEdit* d, HWND wnd, CBlock* b, bool* purge) {
  *purge = false;
  vdDlgForm f(kVdDlgBlockDelete, vdDlgLabel(3141, "Delete block"));
  f.Label(101, vdDlgLabel(3142, "Delete the block"));
  f.Label(102, b->GetName()).flags |= CAD_DLG_SAME_LINE;
  f.Check(105, vdDlgLabel(3145, "Purge every block without references instead"), false);
  const int answer = vdDlgAsk(d, wnd, f);
  *purge = f.ValueOf(105) != 0;
  return answer;
}

}  // namespace

int vdDlgImportBlocks(CDwgEdit* d, HWND wnd) {
  char path[256] = {};
  if (!vdHostOpenFile(wnd, vdDlgLabel(3150, "Import blocks").c_str(), "Drawings (*.vec)|*.vec|All files|*.*", path,
                      sizeof path))
    return 0;
  const uint32_t version = vdEngine().file_version;
  CDwgEdit other(1);
  const int opened = other.FileOpen(path, 1);
  vdEngine().file_version = version;
  vdEngine().active_editor = d;
  if (!opened) {
    vdDlgWarn(d, Format(3155, "The drawing %s could not be read.", path));
    return 0;
  }
  const std::vector<CBlock*> blocks = ListedBlocks(&other);
  std::string file = path;
  if (size_t s = file.find_last_of("/\\"); s != std::string::npos) file = file.substr(s + 1);
  // One choice per listed block; "choose all" and "choose none" set them all
  // and ask again with the rest of the form as it was.
  std::vector<bool> chosen(blocks.size(), false);
  size_t current = 0;  // the row clicked last, whose block the preview shows
  for (;;) {
    vdDlgForm f(kVdDlgImportBlocks, vdDlgLabel(3151, "Import blocks from") + " " + file);
    f.CentreAlways();  // the import opens where its template places it, not where it was left
    const int count = int(std::count(chosen.begin(), chosen.end(), true));
    f.Label(111, vdDlgLabel(3152, "Blocks: ") + std::to_string(blocks.size()));
    f.Label(112, std::to_string(count)).flags |= CAD_DLG_SAME_LINE;
    if (!blocks.empty()) f.Label(113, std::to_string(current + 1) + "/" + std::to_string(blocks.size()));
    for (size_t i = 0; i < blocks.size(); ++i) f.Check(1000 + int(i), blocks[i]->GetName(), chosen[i], CAD_DLG_NOTIFY);
    const int ro = blocks.empty() ? CAD_DLG_READONLY : 0;
    f.Button(114, vdDlgLabel(3153, "Choose all"), ro);
    f.Button(115, vdDlgLabel(3154, "Choose none"), CAD_DLG_SAME_LINE | ro);
    AddPreview(f, vdBlockPreview(&other, blocks.empty() ? nullptr : blocks[current], false));
    const int answer = vdDlgAsk(d, wnd, f);
    if (answer >= 1000 && answer < 1000 + int(blocks.size())) current = size_t(answer - 1000);
    for (size_t i = 0; i < blocks.size(); ++i) chosen[i] = f.ValueOf(1000 + int(i)) != 0;
    if (answer == 114 || answer == 115) chosen.assign(blocks.size(), answer == 114);
    if (answer == 114 || answer == 115 || (answer >= 1000 && answer < 1000 + int(blocks.size()))) continue;
    if (answer != kVdDlgOk) return 0;
    break;
  }
  int taken = 0;
  vdSelClear(d, 0);
  for (size_t i = 0; i < blocks.size(); ++i)
    if (chosen[i] && d->AddBlockCopy(blocks[i], &other, 0)) ++taken;
  vdEngine().active_editor = d;
  if (taken) {
    d->modified = 1;
    vdRegen(d, nullptr, true);
  }
  return taken;
}

// ---- the block manager

int vdDlgBlocks(CDwgEdit* d, HWND wnd, bool from_insert) {
  if (!d || !vdGetDialogProvider()) return 0;
  uint32_t current = 0;  // the block shown, 0 for the drawing's own row
  for (;;) {
    const std::vector<CBlock*> blocks = ListedBlocks(d);
    std::vector<std::string> rows{vdDlgLabel(27475, "(this drawing)")};
    int row = 0;
    CBlock* sel = nullptr;
    for (CBlock* b : blocks) {
      char line[200];
      std::snprintf(line, sizeof line, "%s  (%u / %d)", b->GetName(), b->MemberCount(), vdCountBlockRefs(d, b->GetID()));
      if (b->GetID() == current) row = int(rows.size()), sel = b;
      rows.push_back(line);
    }
    if (!sel) current = 0;
    vdDlgForm f(kVdDlgBlocks, vdDlgLabel(3121, "Blocks"));
    f.KeepParentPicture();
    f.List(103, vdDlgLabel(3122, "Blocks (members / references)"), rows, row).flags |= CAD_DLG_NOTIFY;
    const int refs = sel ? vdCountBlockRefs(d, sel->GetID()) : 0;
    f.Label(105, vdDlgLabel(3124, "References: ") + (sel ? std::to_string(refs) : std::string(" ")));
    f.Label(107, vdDlgLabel(3125, "Objects: ") +
                     std::to_string(sel ? int(sel->MemberCount()) : int(d->CountEntities())));
    f.Check(109, vdDlgLabel(3127, "Show the base point"), vdBlockShowBasePoint(), CAD_DLG_NOTIFY | (sel ? 0 : CAD_DLG_READONLY));
    AddPreview(f, vdBlockPreview(d, sel, vdBlockShowBasePoint()));
    // Buttons a row cannot use are not offered.
    if (sel) f.Button(112, vdDlgLabel(3128, "Rename..."));
    if (!from_insert) f.Button(113, vdDlgLabel(3129, "Redefine..."), sel ? CAD_DLG_SAME_LINE : 0);
    f.Button(114, vdDlgLabel(3130, "Import..."), CAD_DLG_SAME_LINE);
    if (sel && refs <= 0) f.Button(115, vdDlgLabel(3005, "Delete"), CAD_DLG_SAME_LINE);
    if (sel && sel->MemberCount() > 0 && !from_insert) f.Button(116, vdDlgLabel(3131, "Insert"), CAD_DLG_SAME_LINE);
    const int answer = vdDlgAsk(d, wnd, f);
    const int chosen = f.ValueOf(103, row);
    if (answer == 103) {
      current = (chosen > 0 && chosen <= int(blocks.size())) ? blocks[size_t(chosen - 1)]->GetID() : 0;
      continue;
    }
    if (answer == 109) {
      vdBlockShowBasePoint() = f.ValueOf(109) != 0;
      continue;
    }
    if (answer == 112 && sel) {
      // The new name is typed in at most 250 bytes (the buffer holds one more for its end); the
      // record keeps its first kVdNameSize - 2, the part that BlockNamed looks up.
      constexpr int kMaxName = 250;
      char name[kMaxName + 1];
      vdStrCopyN(name, sel->GetName(), kMaxName);
      const std::string title = vdDlgLabel(27476, "Rename block");
      while (vdDlgInputString(d, wnd, title.c_str(),
                              vdDlgLabel(27477, "New name:").c_str(), name, kMaxName + 1)) {
        if (!name[0]) break;
        if (BlockNamed(d, name)) {
          vdDlgWarn(d, vdDlgLabel(27478, "A block of this name exists already."), title);
          continue;
        }
        sel->SetName(name);
        d->modified = 1;
        break;
      }
      continue;
    }
    if (answer == 114) {
      vdDlgImportBlocks(d, wnd);
      continue;
    }
    if (answer == 115 && sel) {
      bool purge = false;
      if (AskDelete(d, wnd, sel, &purge) == kVdDlgOk) {
        if (purge) {
          const int n = vdPurgeBlocks(d);
          const std::string text = vdDlgFill(vdDlgLabel(27479, "%d blocks purged."), n);
          vdMessageBox(nullptr, text.c_str(), vdMessageTitle(), kMbIconInfo | kMbTopmost | kMbTaskModal);
        } else {
          sel->SetDeleted(1);
          d->modified = 1;
        }
        vdSelClear(d, 0);
        current = 0;
      }
      continue;
    }
    if (answer == 116 && sel) {
      d->insert_params.block_id = sel->GetID();
      vdStartTool(d, wnd, 252, 0);
      return 1;
    }
    if (answer == 113) {
      // The make-block tool on the chosen block; from the drawing's own row on the record as it is.
      if (sel) {
        vdStrCopyN(d->block_params.name, sel->GetName(), sizeof d->block_params.name - 1);
        d->block_params.base = sel->m_base;
        d->block_params.block_id = sel->GetID();
      }
      vdStartTool(d, wnd, 257, 0);
      return 1;
    }
    return 0;
  }
}
