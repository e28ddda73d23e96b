// The tools' dialogs (typed text, text, block insertion, hatch) as forms the
// host draws, for when no tool-dialog handler is installed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/tool_dialogs.h"
#include "db/ent_text.h"
#include "db/table.h"
#include "dialogs/dlg_attrib.h"
#include "dialogs/dlg_blocks.h"
#include "api/settings.h"
#include "dialogs/dlg_export.h"
#include "dialogs/dlg_print.h"
#include "dialogs/dlg_reference.h"
#include "dialogs/dlg_files.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_geometry.h"
#include "platform/host_provider.h"
#include "editor/dwg_edit.h"

namespace {

int AskInputString(vdDialogRequest* r) {
  if (!r->text || r->text_len < 2) return kVdDlgCancel;
  vdDlgForm f(kVdDlgInputString, r->title ? r->title : vdDlgLabel(5601, "Input"));
  f.Text(101, r->prompt ? r->prompt : "", r->text);
  const int answer = vdDlgAsk(r->dwg, r->wnd, f);
  if (answer == kVdDlgOk) std::snprintf(r->text, size_t(r->text_len), "%s", f.TextOf(101).c_str());
  return answer;
}

int AskText(vdDialogRequest* r) {
  vdTextParams* tp = r->text_params;
  if (!r->text || r->text_len < 2 || !tp || !r->dwg) return kVdDlgCancel;
  const std::vector<CTableRec*> styles = vdDlgTableRecords(r->dwg->tstyles());
  std::vector<std::string> names;
  int row = 0;
  for (size_t i = 0; i < styles.size(); ++i) {
    names.push_back(styles[i]->GetName());
    if (styles[i]->GetID() == tp->style_id) row = int(i);
  }
  vdDlgForm f(kVdDlgText, vdDlgLabel(5621, "Text"));
  f.Text(101, vdDlgLabel(5622, "Text"), r->text);
  f.Choice(102, vdDlgLabel(5623, "Style"), names, row);
  f.Number(103, vdDlgLabel(5624, "Height"), tp->height);
  f.Number(104, vdDlgLabel(5625, "Rotation (degrees)"), tp->rotation * kVdRadToDeg);
  f.Number(105, vdDlgLabel(5626, "Width factor"), tp->width);
  const int answer = vdDlgAsk(r->dwg, r->wnd, f);
  if (answer != kVdDlgOk) return answer;
  std::snprintf(r->text, size_t(r->text_len), "%s", f.TextOf(101).c_str());
  const int s = f.ValueOf(102, -1);
  if (s >= 0 && s < int(styles.size())) tp->style_id = styles[size_t(s)]->GetID();
  const double h = f.NumberOf(103, tp->height), w = f.NumberOf(105, tp->width);
  if (h > 0) tp->height = h;
  if (w > 0) tp->width = w;
  tp->rotation = f.NumberOf(104, tp->rotation * kVdRadToDeg) * kVdDegToRad;
  return answer;
}

int AskInsert(vdDialogRequest* r) {
  vdInsertParams* p = r->insert_params;
  if (!p || !r->dwg) return kVdDlgCancel;
  std::vector<CTableRec*> blocks;
  for (CTableRec* b : vdDlgTableRecords(r->dwg->blocks()))
    if (!b->IsTemporary()) blocks.push_back(b);
  std::vector<std::string> names;
  int row = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    names.push_back(blocks[i]->GetName());
    if (blocks[i]->GetID() == p->block_id) row = int(i);
  }
  vdDlgForm f(kVdDlgInsBlock, vdDlgLabel(5641, "Insert Block"));
  if (blocks.empty()) f.Label(100, vdDlgLabel(5642, "The drawing has no blocks."));
  f.Choice(101, vdDlgLabel(5643, "Block"), names, row);
  f.Number(102, vdDlgLabel(5644, "Scale X"), p->scale_x);
  f.Number(103, vdDlgLabel(5645, "Scale Y"), p->scale_y);
  f.Number(104, vdDlgLabel(5646, "Scale Z"), p->scale_z);
  f.Check(105, vdDlgLabel(5647, "Uniform scale"), p->uniform != 0);
  f.Number(106, vdDlgLabel(5648, "Rotation (degrees)"), p->angle * kVdRadToDeg);
  const int answer = vdDlgAsk(r->dwg, r->wnd, f);
  if (answer != kVdDlgOk) return answer;
  if (blocks.empty()) return kVdDlgCancel;
  const int b = f.ValueOf(101, -1);
  if (b >= 0 && b < int(blocks.size())) p->block_id = blocks[size_t(b)]->GetID();
  const double sx = f.NumberOf(102, p->scale_x), sy = f.NumberOf(103, p->scale_y), sz = f.NumberOf(104, p->scale_z);
  if (sx != 0) p->scale_x = sx;
  if (sy != 0) p->scale_y = sy;
  if (sz != 0) p->scale_z = sz;
  p->uniform = f.ValueOf(105) ? 1 : 0;
  p->scale_typed = 1;
  p->angle = f.NumberOf(106, p->angle * kVdRadToDeg) * kVdDegToRad;
  p->angle_typed = 1;
  return answer;
}

// The pattern list keeps its item for the process; another file starts at item 0.
int AskHatch(vdDialogRequest* r) {
  vdHatchChoice* h = r->hatch;
  if (!h) return kVdDlgCancel;
  static int item = 0;
  for (;;) {
    std::vector<std::string> items{"  *SOLID*"};
    if (h->file[0]) {
      const std::vector<std::string> names = vdReadPatternNames(h->file);
      items.insert(items.end(), names.begin(), names.end());
    }
    if (item < 0 || item >= int(items.size())) item = 0;
    vdDlgForm f(kVdDlgHatch, vdDlgLabel(4301, "Hatch"));
    f.Label(101, h->file[0] ? h->file : vdDlgLabel(4308, "(no pattern file)"));
    f.Button(102, vdDlgLabel(4309, "Pattern file..."), CAD_DLG_SAME_LINE);
    f.Choice(103, vdDlgLabel(4302, "Pattern"), items, item);
    f.Text(105, vdDlgLabel(4303, "Angle (degrees)"), std::to_string(int(h->angle_deg)));
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.3f", h->scale);
    f.Text(106, vdDlgLabel(4304, "Scale"), scale);
    const int answer = vdDlgAsk(r->dwg, r->wnd, f);
    if (answer == 102) {
      char path[256] = {};
      if (vdHostOpenFile(r->wnd, vdDlgLabel(16, "Hatch pattern files").c_str(), "Hatch patterns (*.pat)|*.pat", path,
                         sizeof path)) {
        std::snprintf(h->file, sizeof h->file, "%s", path);
        item = 0;
      }
      continue;
    }
    if (answer != kVdDlgOk && answer != 107) return answer;
    item = f.ValueOf(103, 0);
    if (item < 0 || item >= int(items.size())) item = 0;
    std::snprintf(h->name, sizeof h->name, "%s", item == 0 ? "" : items[size_t(item)].c_str());
    // A number that does not read counts as 0; values out of range keep the previous one.
    const double angle = std::atoi(f.TextOf(105).c_str());
    if (angle >= -359 && angle <= 359) h->angle_deg = angle;
    const double s = std::atof(f.TextOf(106).c_str());
    if (s >= 0.001 && s <= 1000) h->scale = s;
    return answer;
  }
}

}  // namespace

int vdAskToolDialogForm(vdDialogRequest* r) {
  if (!r || !vdGetDialogProvider()) return kVdDlgCancel;
  switch (r->id) {
    case kVdDlgInputString: return AskInputString(r);
    case kVdDlgText: return AskText(r);
    case kVdDlgInsBlock: return AskInsert(r);
    case kVdDlgHatch: return AskHatch(r);
    case kVdDlgPolygon: return vdAskPolygon(r->dwg, r->wnd, r->polygon);
    case kVdDlgCreBlock: return vdAskCreBlock(r->dwg, r->wnd, r->block, r->selection_count);
    case kVdDlgAttEdit: return vdAskAttEdit(r->dwg, r->wnd, r->insert);
    case kVdDlgAttMan: return vdAskAttMan(r->dwg, r->wnd, r->insert);
    case kVdDlgAttdef: return vdAskAttdef(r->dwg, r->wnd, r->attrib);
    case kVdDlgLatLong: return vdAskReferenceTransform(r->dwg, r->wnd, r->selection_count);
    case kVdDlgPrint:
      if (r->window && r->window->set) {
        vdPrintJob& j = vdPrintJobSettings();
        const double w[4] = {r->window->left, r->window->top, r->window->right, r->window->bottom};
        std::memcpy(j.area, w, sizeof w);
        return vdPrintDialog(r->dwg, r->wnd, 5);
      }
      return vdPrintDialog(r->dwg, r->wnd, -1);
    case kVdDlgExportBmp:
      if (r->window && r->window->set) {
        const double w[4] = {r->window->left, r->window->top, r->window->right, r->window->bottom};
        std::memcpy(vdDrawingState(r->dwg)->bmp_export.window, w, sizeof w);
      }
      return vdDlgExportBitmap(r->dwg, r->wnd);
    default: return kVdDlgCancel;
  }
}
