// The tools' dialogs (typed text, text, block insertion, hatch) as forms the
// host draws, for when no tool-dialog handler is installed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/tool_dialogs.h"
#include "drafcore.h"
#include "db/ent_text.h"
#include "db/file_utils.h"
#include "db/table.h"
#include "db/text_convert.h"
#include "dialogs/dlg_attrib.h"
#include "dialogs/dlg_blocks.h"
#include "db/engine_context.h"
#include "dialogs/dlg_export.h"
#include "dialogs/dlg_print.h"
#include "dialogs/dlg_reference.h"
#include "dialogs/dlg_files.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/prop_wnd.h"
#include "dialogs/dlg_geometry.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "editor/dwg_edit.h"
#include "editor/regeneration.h"

namespace {

int AskInputString(vdDialogRequest* r) {
  if (!r->text || r->text_len < 2) return kVdDlgCancel;
  vdDlgForm f(kVdDlgInputString, r->title ? r->title : vdDlgLabel(5601, "Input"));
  // Placed by its caller: around a screen point both of whose coordinates are
  // positive, or at the mouse pointer; else where the host puts it.
  if (r->place.x > 0 && r->place.y > 0) f.PlaceAround(r->place);
  else if (r->place.x == CAD_DLG_AT_POINTER || r->place.x == CAD_DLG_ABOVE_POINTER) f.PlaceAt(r->place);
  else f.CentreAlways();
  f.Label(101, r->prompt ? r->prompt : "");
  f.Text(102, "", r->text);
  const int answer = vdDlgAsk(r->dwg, r->wnd, f);
  // A text longer than the field shows stays whole unless it was edited.
  if (answer == kVdDlgOk && f.Edited(102, r->text)) {
    // Cut to the buffer between letters, never inside an accented one.
    const std::string typed = f.TextOf(102);
    const size_t keep = vdtext::Utf8Prefix(typed, size_t(r->text_len) - 1);
    std::memcpy(r->text, typed.data(), keep);
    r->text[keep] = 0;
  }
  return answer;
}

// The nine justifications of a text, in the order of its alignment code.
const char* const kJustifications[9] = {"Left", "Center", "Right", "Aligned", "Middle",
                                        "Fit",  "Top left", "Top center", "Top right"};

int AskText(vdDialogRequest* r) {
  vdTextParams* tp = r->text_params;
  if (!r->text || r->text_len < 2 || !tp || !r->dwg) return kVdDlgCancel;
  // The styles as the table holds them, the standard style first.
  const std::vector<CTableRec*> styles = vdDlgTableRecordsInTableOrder(r->dwg->tstyles());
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
  // At most the buffer less its end, cut between letters.
  if (f.Edited(101, r->text)) {
    const std::string typed = vdDlgCut(f.TextOf(101), size_t(r->text_len) - 1);
    std::memcpy(r->text, typed.data(), typed.size());
    r->text[typed.size()] = 0;
  }
  // The number each field starts with, of its first 12 characters: one that does
  // not read keeps its value; an angle that does not read is 0.
  auto number = [&f](int id, double* v) { vdScanTypedValue(f.TextOf(id), 12, v); };
  auto angle = [&f](int id) {
    double v = 0;
    return vdScanTypedValue(f.TextOf(id), 12, &v) ? v * 0.0174532925199433 : 0.0;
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

// The block insertion dialog works on a copy of the parameters: the blocks
// (those whose name does not begin with '*'), the point, scales and angle typed
// or picked in the drawing afterwards, the repeat counts and spacings. After OK
// the copy is written back, the scales made uniform or 1 and the angle 0 where
// the dialog says so.
int AskInsert(vdDialogRequest* r) {
  if (!r->insert_params || !r->dwg) return kVdDlgCancel;
  vdInsertParams p = *r->insert_params;
  for (;;) {
    std::vector<CTableRec*> blocks;
    // In the table's order: the blocks as they were defined or read.
    for (CTableRec* b : vdDlgTableRecordsInTableOrder(r->dwg->blocks()))
      if (!b->IsTemporary() && b->GetName()[0] != '*') blocks.push_back(b);
    std::vector<std::string> names;
    int row = 0;
    const CTableRec* current = p.block_id ? r->dwg->blocks()->GetByID(p.block_id) : nullptr;
    for (size_t i = 0; i < blocks.size(); ++i) {
      names.push_back(blocks[i]->GetName());
      if (current && blocks[i] == current) row = int(i);
    }
    if (!blocks.empty()) p.block_id = blocks[size_t(row)]->GetID();
    if (p.uniform) p.scale_y = p.scale_z = p.scale_x;
    const int point_ro = p.point_typed ? 0 : CAD_DLG_READONLY, scale_ro = p.scale_typed ? 0 : CAD_DLG_READONLY;
    const int yz_ro = p.scale_typed && !p.uniform ? 0 : CAD_DLG_READONLY, angle_ro = p.angle_typed ? 0 : CAD_DLG_READONLY;
    vdDlgForm f(kVdDlgInsBlock, vdDlgLabel(4601, "Insert Block"));
    f.Choice(101, vdDlgLabel(4602, "Block"), names, row).flags |= CAD_DLG_NOTIFY;
    f.Button(102, vdDlgLabel(4603, "Blocks..."), CAD_DLG_SAME_LINE);
    f.Label(136, vdDlgLabel(4617, "Blocks in the list:"));
    f.Label(171, blocks.empty() ? vdDlgLabel(4614, "empty") : std::to_string(blocks.size())).flags |= CAD_DLG_SAME_LINE;
    f.Separator(vdDlgLabel(4604, "Insertion point"));
    f.Check(103, vdDlgLabel(4605, "Pick in the drawing"), !p.point_typed, CAD_DLG_NOTIFY);
    f.Text(104, "X", vdDlgFixed(p.point.x, 4), point_ro);
    f.Text(105, "Y", vdDlgFixed(p.point.y, 4), point_ro);
    f.Text(106, "Z", vdDlgFixed(p.point.z, 4), point_ro);
    f.Separator(vdDlgLabel(4606, "Scale"));
    f.Check(107, vdDlgLabel(4605, "Pick in the drawing"), !p.scale_typed, CAD_DLG_NOTIFY);
    f.Text(108, "X", vdDlgFixed(p.scale_x, 4), scale_ro);
    f.Text(109, "Y", vdDlgFixed(p.scale_y, 4), yz_ro);
    f.Text(110, "Z", vdDlgFixed(p.scale_z, 4), yz_ro);
    f.Check(111, vdDlgLabel(4607, "Uniform scale"), p.uniform != 0, CAD_DLG_NOTIFY);
    f.Separator(vdDlgLabel(4608, "Rotation"));
    f.Check(112, vdDlgLabel(4605, "Pick in the drawing"), !p.angle_typed, CAD_DLG_NOTIFY);
    f.Text(113, vdDlgLabel(4609, "Angle (degrees)"), vdDlgFixed(p.angle * 57.29577951308232, 4), angle_ro);
    f.Check(114, vdDlgLabel(4610, "Ask again in the drawing"), p.dialog_switch != 0);
    f.Separator(vdDlgLabel(4611, "Repeat"));
    f.Text(118, vdDlgLabel(4612, "Columns"), std::to_string(p.cols));
    f.Text(121, vdDlgLabel(4613, "Column spacing"), vdDlgFixed(p.col_dist, 4));
    f.Text(117, vdDlgLabel(4615, "Rows"), std::to_string(p.rows));
    f.Text(120, vdDlgLabel(4616, "Row spacing"), vdDlgFixed(p.row_dist, 4));
    f.Button(9, vdDlgLabel(3003, "Help"));
    const int answer = vdDlgAsk(r->dwg, r->wnd, f);
    const int picked = f.ValueOf(101, row);
    if (picked >= 0 && picked < int(blocks.size())) p.block_id = blocks[size_t(picked)]->GetID();
    // The number each field starts with: one that does not read keeps its value;
    // an angle that does not read is 0. A count is the whole number of its first
    // five characters.
    auto number = [&f](int id, double* v) { vdScanTypedValue(f.TextOf(id), 12, v); };
    auto count = [&f](int id, uint32_t* v) {
      int c = 0;
      if (vdScanTypedCount(f.TextOf(id), 5, &c) && c >= 1 && c <= 32767) *v = uint32_t(c);
    };
    number(104, &p.point.x);
    number(105, &p.point.y);
    number(106, &p.point.z);
    number(108, &p.scale_x);
    number(109, &p.scale_y);
    number(110, &p.scale_z);
    number(121, &p.col_dist);
    number(120, &p.row_dist);
    count(118, &p.cols);
    count(117, &p.rows);
    double degrees = 0;
    p.angle = vdScanTypedValue(f.TextOf(113), 12, &degrees) ? degrees * 0.0174532925199433 : 0.0;
    p.dialog_switch = f.ValueOf(114) ? 1 : 0;
    switch (answer) {
      case 101:
      case 9:  // the insertion has no help page: the dialog stays as it is
        continue;
      case 102:
        vdDlgBlocks(r->dwg, r->wnd, true);
        continue;
      case 103: p.point_typed = f.ValueOf(103) ? 0 : 1; continue;
      case 107: p.scale_typed = f.ValueOf(107) ? 0 : 1; continue;
      case 112: p.angle_typed = f.ValueOf(112) ? 0 : 1; continue;
      case 111: vdSetUniformScale(&p, f.ValueOf(111) != 0); continue;
      default: break;
    }
    if (answer != kVdDlgOk) return answer;
    if (blocks.empty()) return kVdDlgCancel;
    // Zero scales would make the insert vanish: they stay as they were.
    if (p.scale_x == 0) p.scale_x = r->insert_params->scale_x;
    if (p.scale_y == 0) p.scale_y = r->insert_params->scale_y;
    if (p.scale_z == 0) p.scale_z = r->insert_params->scale_z;
    if (p.uniform) p.scale_y = p.scale_z = p.scale_x;
    if (!p.angle_typed) p.angle = 0;
    if (!p.scale_typed) p.scale_x = p.scale_y = p.scale_z = 1;
    *r->insert_params = p;
    return answer;
  }
}

// The pattern list keeps its item for the process; another file starts at item 0.
int AskHatch(vdDialogRequest* r) {
  vdHatchChoice* h = r->hatch;
  if (!h) return kVdDlgCancel;
  // The properties window does not follow the drawing while the dialog is up.
  const vdPropWndSuspend suspended(r->dwg);
  static int item = 0;
  // What is typed stays across a change of pattern; it is taken on OK.
  std::string angleText = std::to_string(int(h->angle_deg)), scaleText;
  char scale[32];
  std::snprintf(scale, sizeof scale, "%.3f", h->scale);
  scaleText = scale;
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
    f.Choice(103, vdDlgLabel(4302, "Pattern"), items, item).flags |= CAD_DLG_NOTIFY;
    // A solid fill has no angle or scale.
    const int patterned = item == 0 ? CAD_DLG_READONLY : 0;
    f.Text(105, vdDlgLabel(4303, "Angle (degrees)"), angleText, patterned);
    f.Text(106, vdDlgLabel(4304, "Scale"), scaleText, patterned);
    // The chosen pattern as it fills a box, repeated about five times across.
    const std::string shown = item == 0 ? std::string() : items[size_t(item)];
    f.Picture(104,
              vdDlgPreviewPicture(kVdHatchPreviewWidth, kVdHatchPreviewHeight,
                                  [&](CDisplay* disp) {
                                    vdRegenHatchPreview(r->dwg, h->file, shown.c_str(), kVdHatchPreviewWidth + 1,
                                                        kVdHatchPreviewHeight + 1, disp);
                                  }),
              kVdHatchPreviewWidth, kVdHatchPreviewHeight);
    // Ends the dialog with 107: the hatch tool asks for the boundaries in the
    // drawing and opens the dialog again.
    f.Button(107, vdDlgLabel(4307, "Pick boundaries <"));
    f.Button(9, vdDlgLabel(3003, "Help"), CAD_DLG_SAME_LINE);
    const int answer = vdDlgAsk(r->dwg, r->wnd, f);
    // The edits read at most 7 and 11 characters.
    angleText = f.TextOf(105).substr(0, 7);
    scaleText = f.TextOf(106).substr(0, 11);
    if (answer == 103) {
      item = f.ValueOf(103, item);
      continue;
    }
    if (answer == 9) {
      CadHelp(vdToHandle(r->wnd), "");  // the host's help, with no topic
      continue;
    }
    if (answer == 102) {
      // The pattern files the engine ships with; text 16 is the host's filter.
      std::string path;
      if (vdOpenEngineFile(r->wnd, vdDlgLabel(3051, "Open"),
                           vdDlgLabel(16, "Hatch patterns (*.pat)|*.pat|All files (*.*)|*.*"), "pat", 256, &path)) {
        std::snprintf(h->file, sizeof h->file, "%s", path.c_str());
        item = 0;
      }
      continue;
    }
    // The pattern shown is the choice however the dialog ends: the hatch of the
    // selection made after a cancel takes it too (a new file starts solid).
    if (answer == kVdDlgOk || answer == 107) item = f.ValueOf(103, item);
    if (item < 0 || item >= int(items.size())) item = 0;
    std::snprintf(h->name, sizeof h->name, "%s", item == 0 ? "" : items[size_t(item)].c_str());
    if (answer != kVdDlgOk && answer != 107) return answer;
    // A number that does not read counts as 0; values out of range keep the previous one.
    const double angle = std::atoi(angleText.c_str());
    if (angle >= -359 && angle <= 359) h->angle_deg = angle;
    const double s = std::atof(scaleText.c_str());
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
