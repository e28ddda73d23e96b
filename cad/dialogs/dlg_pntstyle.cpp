// The point style manager: the drawing's point styles, and for the first row
// ("no style") the drawing's plain point display mode and size. Edits go into
// the records at once and stay after Cancel.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "db/block.h"
#include "db/file_utils.h"
#include "db/font_registry.h"
#include "db/layer.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/engine_context.h"
#include "db/events.h"
#include "dialogs/dlg_frame.h"
#include "render/display.h"
#include "render/vector_font.h"
#include "dialogs/dlg_styles.h"
#include "dialogs/dlg_tables.h"
#include "drafcore.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/regeneration.h"

const int kVdPointDisplayModes[19] = {0, 2, 3, 4, 33, 32, 34, 35, 36, 65, 64, 66, 67, 68, 97, 96, 98, 99, 100};

namespace {

std::vector<std::string> DisplayModeNames() {
  const std::string dot = vdDlgLabel(27514, "Dot"), circle = vdDlgLabel(27518, "Circle"),
                    square = vdDlgLabel(27519, "Square");
  const std::string marks[3] = {vdDlgLabel(27515, "Plus"), vdDlgLabel(27516, "Cross"), vdDlgLabel(27517, "Tick")};
  std::vector<std::string> out{dot, marks[0], marks[1], marks[2]};
  for (const std::string& frame : {circle, square, circle + " & " + square}) {
    out.push_back(frame);
    out.push_back(frame + " & " + dot);
    for (const std::string& m : marks) out.push_back(frame + " & " + m);
  }
  return out;
}

int DisplayModeEntry(int mode) {
  for (int i = 0; i < 19; ++i)
    if (kVdPointDisplayModes[i] == mode) return i;
  return 0;
}

// The styles the filter lets through, in display order; the first row (no style) is not among them.
std::vector<CPntStyle*> Rows(const CDwgEdit* d) {
  std::vector<CPntStyle*> out;
  for (CTableRec* r : vdDlgTableRecords(d->pntstyles(), vdEngine().pntstyle_filter))
    out.push_back(static_cast<CPntStyle*>(r));
  return out;
}

std::vector<CTableRec*> SavedBlocks(const CDwgEdit* d) {
  std::vector<CTableRec*> out;
  for (CTableRec* r : vdDlgTableRecords(d->blocks()))
    if (r->CanBeSaved()) out.push_back(r);
  return out;
}

// The name of a loaded font; empty for an id the font list does not hold.
std::string FontName(uint32_t id) {
  CFontList& list = vdFontList();
  for (int i = 0; i < list.Count(); ++i)
    if (list.At(i)->GetID() == id) return list.At(i)->name;
  return std::string();
}

// A size of a list row: at most four decimals, trailing zeros dropped.
std::string RowNumber(double v) { return vdNumToStr(v, 4, true, 0, '.'); }

// One list row: the style's name, then its settings in short, the marks of
// its two flags while they are clear (the point shown, a size that scales),
// and its layer.
std::string RowText(const CDwgEdit* d, const CPntStyle* s) {
  static const char* const kModes[4] = {"-", "B", "L", "BL"};
  const CTableRec* block = s->m_blockId ? d->blocks()->GetByID(s->m_blockId) : nullptr;
  const CLayer* layer = s->m_layerId ? d->GetLayerByID(s->m_layerId) : nullptr;
  std::string row = std::string(s->GetName()) + "   [" + kModes[s->m_drawMode & 3] + "]  " +
                    (block ? block->GetName() : "--none--") + " x" + RowNumber(s->m_blockScale) + "  " +
                    FontName(s->m_fontId) + " " + RowNumber(s->m_textHeight) + "/" + RowNumber(s->m_textWidth);
  if ((s->m_flags & 1) == 0) row += "  " + vdDlgLabel(27488, "point");
  if ((s->m_flags & 2) == 0) row += "  " + vdDlgLabel(27489, "scaled");
  if (layer) row += std::string("  ") + layer->GetName();
  return row;
}

// The ids of the loaded fonts, in the order of the font list.
std::vector<uint32_t> FontIds() {
  CFontList& list = vdFontList();
  if (list.Count() == 0) list.EnsureDefaultFont();
  std::vector<uint32_t> ids;
  for (int i = 0; i < list.Count(); ++i) ids.push_back(list.At(i)->GetID());
  return ids;
}

// The row of a font id among them, 0 when it is not loaded.
int FontRow(const std::vector<uint32_t>& fonts, uint32_t id) {
  for (size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i] == id) return int(i);
  return 0;
}

// Applies the detail fields to the selected style, or the point display size without one.
// Numbers that do not read or that a setter refuses leave the value as it was.
void Apply(CDwgEdit* d, const vdDlgForm& f, CPntStyle* s, const std::vector<CTableRec*>& blocks,
           const std::vector<uint32_t>& fonts) {
  if (!s) {
    double size = 0;
    if (vdParseValue(f.TextOf(154), &size)) CadPutPointSize(vdToHandle(d), size);
  } else {
    const std::string name = vdDlgCut(f.TextOf(131), 128);
    if (!name.empty() && name != s->GetName()) s->SetName(name.c_str());
    double v = 0;
    if (vdParseValue(f.TextOf(134), &v)) s->PutBlockScale(v);
    if (vdParseValue(f.TextOf(136), &v)) s->PutTextHeight(v);
    if (vdParseValue(f.TextOf(137), &v)) s->PutTextWidth(v);
    s->PutDrawMode(f.ValueOf(132, s->m_drawMode));
    const int block = f.ValueOf(133, -1);
    if (block == 0) s->m_blockId = 0;
    else if (block > 0 && block <= int(blocks.size())) s->m_blockId = blocks[size_t(block - 1)]->GetID();
    // The label font is picked from the loaded fonts; a font not among them stays until another row is picked.
    const int font = f.ValueOf(135, -1);
    if (font >= 0 && font < int(fonts.size()) && font != FontRow(fonts, s->m_fontId)) s->m_fontId = fonts[size_t(font)];
    // Box 143 shows flag bit 0 inverted; box 144 is flag bit 1 (fixed size).
    s->m_flags = uint8_t((s->m_flags & ~3) | (f.ValueOf(143, 1) ? 0 : 1) | (f.ValueOf(144) ? 2 : 0));
  }
  const int entry = f.ValueOf(153, -1);
  // An entry the user did not change leaves a mode that is not offered as it was.
  if (entry >= 0 && entry < 19 && entry != DisplayModeEntry(CadGetPointMode(vdToHandle(d))))
    CadPutPointMode(vdToHandle(d), kVdPointDisplayModes[entry]);
}

// The host names the layer made current with the style
// (CadOnEventPntStyleSetDefaultLayer); without the event nothing happens.
void AskDefaultLayer(CDwgEdit* d, CPntStyle* s) {
  using Fn = int (*)(void*, void*, uint32_t*);
  auto fn = reinterpret_cast<Fn>(vdGetEventFn("PntStyleSetDefaultLayer"));
  if (!fn) return;
  uint32_t id = s->m_layerId;
  vdClearReturn();
  if (fn(d, s, &id)) s->m_layerId = id;
}

// The picture before a style row (kVdPntStyleRowWidth x kVdPntStyleRowHeight,
// on white); the white box alone for the no-style row.
std::vector<uint32_t> RowSample(CDwgEdit* d, const CPntStyle* s) {
  constexpr int w = kVdPntStyleRowPart, h = kVdPntStyleRowHeight, c = h / 2;
  return vdDlgDrawnPicture(kVdPntStyleRowWidth, h, RGB(255, 255, 255), [&](HDC dc) {
    if (!s) return;
    auto with = [dc](COLORREF line, COLORREF fill, const std::function<void()>& draw) {
      vdDlgDrawWith(dc, line, fill, draw);
    };
    auto line = [dc](int x0, int y0, int x1, int y1) {
      MoveToEx(dc, x0, y0, nullptr);
      LineTo(dc, x1, y1);
    };
    const int mode = s->m_drawMode & 3;
    // The draw mode: a block's frame (1), a label's lines (2), both (3).
    if (mode & 1) with(RGB(0, 0, 160), RGB(255, 255, 255), [&] { Rectangle(dc, 4, c - 5, 12, c + 3); });
    if (mode & 2)
      with(RGB(160, 0, 0), RGB(160, 0, 0), [&] {
        line(8, c + 1, 17, c + 1);
        line(8, c + 4, 15, c + 4);
      });
    // The point shown while flag bit 0 is clear.
    if ((s->m_flags & 1) == 0)
      with(RGB(0, 0, 0), RGB(0, 0, 0), [&] {
        Ellipse(dc, w + 7, c - 3, w + 13, c + 3);
        line(w + 4, c, w + 16, c);
        line(w + 10, c - 6, w + 10, c + 6);
      });
    // A size that scales with the drawing while flag bit 1 is clear.
    if ((s->m_flags & 2) == 0)
      with(RGB(0, 128, 0), RGB(255, 255, 255), [&] {
        Rectangle(dc, 2 * w + 8, c - 2, 2 * w + 12, c + 2);
        Rectangle(dc, 2 * w + 4, c - 6, 2 * w + 16, c + 6);
      });
    // The associated layer: a stack of sheets, filled in the layer's colour.
    const CLayer* layer = s->m_layerId ? d->GetLayerByID(s->m_layerId) : nullptr;
    const bool has_layer = layer && !layer->IsDeleted();
    const COLORREF fill =
        has_layer ? vdGetColorRGB(unsigned(std::clamp<int>(std::abs(int(layer->m_color)), 0, 255))) : RGB(255, 255, 255);
    with(RGB(0, 0, 0), fill, [&] {
      for (int k = 2; k >= 0; --k) Rectangle(dc, 3 * w + 4 + 2 * k, c - 5 + 3 * k, 3 * w + 13 + 2 * k, c - 1 + 3 * k);
    });
  });
}

// A click x pixels from the left of the picture of the row clicked last acts on
// the part under it when it lies more than 3 pixels inside both of its edges:
// the draw mode steps 0, 1, 2, 3 and back to 0; flag bit 0 or 1 flips; the host
// names the associated layer.
void ClickRowPart(CDwgEdit* d, CPntStyle* s, int x) {
  if (!s || x < 0 || x >= kVdPntStyleRowWidth) return;
  const int part = x / kVdPntStyleRowPart, inside = x - part * kVdPntStyleRowPart;
  if (inside <= 3 || kVdPntStyleRowPart - inside <= 3) return;
  switch (part) {
    case 0: s->PutDrawMode((s->m_drawMode + 1) % 4); break;
    case 1: s->m_flags ^= 1; break;
    case 2: s->m_flags ^= 2; break;
    default: AskDefaultLayer(d, s); break;
  }
}

}  // namespace

int vdDlgPntStyles(CDwgEdit* d, HWND wnd) {
  vdRestoreScreen(d, wnd);
  CPntStyle* shown = d->GetCurPntStyle();
  bool deleted = false;
  int answer = kVdDlgCancel;
  const std::vector<std::string> modes = DisplayModeNames();
  for (;;) {
    const std::vector<CPntStyle*> rows = Rows(d);
    const std::vector<CTableRec*> blocks = SavedBlocks(d);
    const std::vector<uint32_t> fonts = FontIds();
    vdDlgForm f(1920, vdDlgLabel(5201, "Point Styles"));
    const CPntStyle* cur = d->GetCurPntStyle();
    f.Label(110, vdDlgFill(vdDlgLabel(27495, "Current style: %s"),
                           cur ? std::string(cur->GetName()) : vdDlgLabel(27511, "(no style)")));
    f.Choice(102, vdDlgLabel(27490, "Show"),
             {vdDlgLabel(27491, "All styles"), vdDlgLabel(27492, "Styles in use"), vdDlgLabel(27493, "Unused styles")},
             vdEngine().pntstyle_filter)
        .flags |= CAD_DLG_NOTIFY;
    std::vector<std::string> items{vdDlgLabel(27511, "(no style)")};
    int row = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      items.push_back(RowText(d, rows[i]));
      if (rows[i] == shown) row = int(i) + 1;
    }
    if (row == 0) shown = nullptr;
    CadDlgField& list = f.List(111, vdDlgLabel(27480, "Styles"), items, row);
    list.flags |= CAD_DLG_NOTIFY;
    std::vector<std::vector<uint32_t>> samples{RowSample(d, nullptr)};
    for (const CPntStyle* s : rows) samples.push_back(RowSample(d, s));
    vdDlgPictureRows(f, list, samples, kVdPntStyleRowWidth, kVdPntStyleRowHeight);
    f.Button(103, vdDlgLabel(5202, "New"));
    f.Button(104, vdDlgLabel(5203, "Delete"), CAD_DLG_SAME_LINE | (shown ? 0 : CAD_DLG_READONLY));
    f.Button(105, vdDlgLabel(5204, "Set current"), CAD_DLG_SAME_LINE);
    f.Button(106, vdEngine().pntstyle_details ? vdDlgLabel(27496, "Hide details") : vdDlgLabel(5205, "Details"), CAD_DLG_SAME_LINE);
    if (vdEngine().pntstyle_details) {
      f.Separator(vdDlgLabel(5205, "Details"));
      if (shown) {
        f.Text(131, vdDlgLabel(5207, "Name"), shown->GetName());
        f.Choice(132, vdDlgLabel(5209, "Draw"),
                 {vdDlgLabel(27501, "Point only"), vdDlgLabel(27502, "Block"), vdDlgLabel(27503, "Label"),
                  vdDlgLabel(27504, "Block and label")},
                 shown->m_drawMode & 3);
        std::vector<std::string> blockNames{"--none--"};
        int blockRow = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
          blockNames.push_back(blocks[i]->GetName());
          if (blocks[i]->GetID() == shown->m_blockId) blockRow = int(i) + 1;
        }
        f.Choice(133, vdDlgLabel(5211, "Block"), blockNames, blockRow);
        f.Text(134, vdDlgLabel(5212, "Block scale"), vdDlgFixed(shown->m_blockScale, 4));
        std::vector<std::string> fontNames;
        for (size_t i = 0; i < fonts.size(); ++i) fontNames.push_back(vdFontList().At(int(i))->name);
        // The font names alone, without the font-type image of the other font lists.
        f.Choice(135, vdDlgLabel(5213, "Label font"), fontNames, FontRow(fonts, shown->m_fontId));
        f.Text(136, vdDlgLabel(5214, "Label height"), vdDlgFixed(shown->m_textHeight, 4));
        f.Text(137, vdDlgLabel(5215, "Label width factor"), vdDlgFixed(shown->m_textWidth, 4));
        f.Check(143, vdDlgLabel(5217, "Show the point"), (shown->m_flags & 1) == 0);
        f.Check(144, vdDlgLabel(5218, "Fixed size"), (shown->m_flags & 2) != 0);
        f.Button(145, vdDlgLabel(5219, "Default layer..."));
      }
      // The no-style row edits the drawing's plain point display instead.
      if (!shown) {
        f.Choice(153, vdDlgLabel(5208, "Point display"), modes, DisplayModeEntry(CadGetPointMode(vdToHandle(d))));
        f.Text(154, vdDlgLabel(5210, "Point size"), vdDlgFixed(CadGetPointSize(vdToHandle(d)), 4));
      }
    }
    // Each change is taken at once and the sample drawn again; the sample is
    // part of the details and hidden with them.
    f.NotifyEdits();
    if (vdEngine().pntstyle_details) {
      f.Label(141, vdDlgLabel(5216, "Sample"));
      f.Picture(142,
                vdDlgPreviewPicture(kVdPntStylePreviewWidth, kVdPntStylePreviewHeight,
                                    [d, shown](CDisplay* disp) {
                                      // The sample is drawn on the current layer, shown or not.
                                      disp->SetIncludeHiddenLayers(1);
                                      vdRegenPointStylePreview(d, shown, disp);
                                    }),
                kVdPntStylePreviewWidth, kVdPntStylePreviewHeight);
    }
    answer = vdDlgAsk(d, wnd, f);
    if (answer < 0 || answer == kVdDlgClosed) break;
    if (vdEngine().pntstyle_details) Apply(d, f, shown, blocks, fonts);
    if (answer == kVdDlgOk || answer == kVdDlgCancel) break;
    if (answer == 102) {
      const int filter = f.ValueOf(102, vdEngine().pntstyle_filter);
      if (filter >= 0 && filter <= 2) vdEngine().pntstyle_filter = filter;
      shown = d->GetCurPntStyle();  // the list filled again selects the current style
    } else if (answer == 111) {
      const int picked = f.ValueOf(111, -1);
      if (picked == 0) shown = nullptr;
      else if (picked > 0 && picked <= int(rows.size())) shown = rows[size_t(picked - 1)];
      // A click on the picture of the row clicked last acts on the part under it.
      int x = -1;
      if (shown && picked == vdEngine().pntstyle_last_row && std::sscanf(f.TextOf(111).c_str(), "click %d", &x) == 1)
        ClickRowPart(d, shown, x);
      if (picked >= 0 && picked <= int(rows.size())) vdEngine().pntstyle_last_row = picked;
      if (f.DoubleClicked(111)) d->SetCurPntStyle(shown);  // also made current, or no style
    } else if (answer == 103) {
      const std::string name = vdDlgFreeName(d->pntstyles(), "style");
      if (CPntStyle* made = d->AddPntStyle(0)) {
        if (!name.empty()) made->SetName(name.c_str());
        if (shown) {
          made->m_blockId = shown->m_blockId;
          made->m_blockScale = shown->m_blockScale;
          made->m_fontId = shown->m_fontId;
          made->m_textHeight = shown->m_textHeight;
          made->m_textWidth = shown->m_textWidth;
          made->m_drawMode = shown->m_drawMode;
          made->m_flags = uint8_t((made->m_flags & ~3) | (shown->m_flags & 3));
        } else {
          const CTableRec* firstBlock = d->blocks()->First();
          made->m_blockId = firstBlock ? firstBlock->GetID() : 0;
          if (const CTableRec* ts = d->tstyles()->First()) made->m_fontId = static_cast<const CTextStyle*>(ts)->m_fontId;
        }
        shown = made;
      }
    } else if (answer == 104 && shown) {
      if (d->DeletePntStyle(shown->GetID())) {
        deleted = true;
        shown = d->GetCurPntStyle();
      } else {
        vdDlgWarnLastError(d);
      }
    } else if (answer == 145 && shown) {
      AskDefaultLayer(d, shown);
    } else if (answer == 105) {
      d->SetCurPntStyle(shown);
    } else if (answer == 106) {
      vdEngine().pntstyle_details = !vdEngine().pntstyle_details;
    }
  }
  if (answer == kVdDlgOk || deleted) d->modified = 1;
  vdRegen(d, nullptr, true);
  vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
  return answer == kVdDlgOk;
}
