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

// The nine justifications of a text, in the order of its alignment code.
const char* const kJustifications[9] = {"Left", "Center", "Right", "Aligned", "Middle",
                                        "Fit",  "Top left", "Top center", "Top right"};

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
  std::vector<std::string> justifications;
  for (int i = 0; i < 9; ++i) justifications.push_back(vdDlgLabel(29601 + i, kJustifications[i]));
  vdDlgForm f(kVdDlgText, vdDlgLabel(4501, "Text"));
  f.Text(101, vdDlgLabel(4502, "Text"), r->text);
  f.Choice(102, vdDlgLabel(4503, "Justification"), justifications, tp->align >= 0 && tp->align < 9 ? tp->align : 0);
  f.Choice(103, vdDlgLabel(4504, "Style"), names, row);
  f.Text(104, vdDlgLabel(4505, "Height"), vdDlgFixed(tp->height, 4));
  f.Text(105, vdDlgLabel(4506, "Rotation (degrees)"), vdDlgFixed(tp->rotation * 57.29577951308232, 4));
  f.Text(106, vdDlgLabel(4507, "Width factor"), vdDlgFixed(tp->width, 4));
  f.Text(107, vdDlgLabel(4508, "Oblique (degrees)"), vdDlgFixed(tp->oblique * 57.29577951308232, 4));
  f.Separator(vdDlgLabel(4509, "Insertion point"));
  f.Text(110, "X", vdDlgFixed(r->point.x, 4));
  f.Text(111, "Y", vdDlgFixed(r->point.y, 4));
  f.Text(112, "Z", vdDlgFixed(r->point.z, 4));
  f.Check(113, vdDlgLabel(4510, "Upside down"), (tp->flags & 4) != 0);
  f.Check(114, vdDlgLabel(4511, "Backward"), (tp->flags & 2) != 0, CAD_DLG_SAME_LINE);
  const int answer = vdDlgAsk(r->dwg, r->wnd, f);
  if (answer != kVdDlgOk) return answer;
  // A style name that is no longer in the table keeps the style.
  const int s = f.ValueOf(103, -1);
  if (s >= 0 && s < int(styles.size())) tp->style_id = styles[size_t(s)]->GetID();
  const int j = f.ValueOf(102, -1);
  if (j >= 0 && j < 9) tp->align = j;
  std::snprintf(r->text, size_t(r->text_len), "%s", f.TextOf(101).c_str());
  // A number that does not read keeps its value; an angle that does not read is 0.
  auto number = [&f](int id, double* v) {
    const std::string t = f.TextOf(id).substr(0, 12);
    vdParseValue(t, v);
  };
  auto angle = [&f](int id) {
    double v = 0;
    return vdParseValue(f.TextOf(id).substr(0, 12), &v) ? v * 0.0174532925199433 : 0.0;
  };
  // A height or width factor of zero or less would make the text vanish: kept as it was.
  double height = tp->height, width = tp->width;
  number(104, &height);
  number(106, &width);
  if (height > 0) tp->height = height;
  if (width > 0) tp->width = width;
  number(110, &r->point.x);
  number(111, &r->point.y);
  number(112, &r->point.z);
  tp->rotation = angle(105);
  tp->oblique = angle(107);
  tp->flags = uint8_t((tp->flags & ~6) | (f.ValueOf(113) ? 4 : 0) | (f.ValueOf(114) ? 2 : 0));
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
