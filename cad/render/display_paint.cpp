// The painter of the display lists: one page into the current target.
#include <algorithm>
#include <cmath>

#include "platform/gdi.h"
#include "platform/glshim.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/display.h"

int vdGetShowEmptyMarker();

namespace {

// COLORREF channels run 0 to 255 and Color3d takes 0 to 1, so a channel of 51 becomes 0.2.
void SetGlColor(COLORREF c) { gls::Color3d(GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0); }

// All four tests are strict: a box that touches the window's border counts as not inside, so the
// painters turn clipping on for it.
bool StrictInside(const MPOINT& mn, const MPOINT& mx, const vdWindow5& w) {
  return mn.x > w.left && w.right > mx.x && mn.y > w.bottom && w.top > mx.y;
}

// Strict here too: a box that only touches the window from outside is left out, while a zero-size
// box inside the window still overlaps.
bool Overlaps(const MPOINT& mn, const MPOINT& mx, const vdWindow5& w) {
  return mx.x > w.left && w.right > mn.x && mx.y > w.bottom && w.top > mn.y;
}

// The GDI states every paint sets, each after flushing batched lines.
void PaintStates(HDC dc) {
  // The OpenGL targets can paint without a device context, so null is accepted and nothing is set.
  if (!dc) return;
  vdFlushPolylines();
  SetTextAlign(dc, TA_BASELINE);
  vdFlushPolylines();
  SetPolyFillMode(dc, ALTERNATE);
  vdFlushPolylines();
  SetBkMode(dc, TRANSPARENT);
  vdFlushPolylines();
  SetBkColor(dc, vdGetColorRGB(0));
}

// The view window, the size thresholds and the guard window, which a paint into another
// rectangle changes and puts back when it is done.
struct ScaleState {
  vdWindow5 win;
  double minEnt, minChar, minCharFill;
  double guard[4];
  // windowHeight is not part of this snapshot. A caller whose paint refits window 1 has to keep it
  // separately, as DrawMagnified does.
  explicit ScaleState(const CDisplay& d)
      : win(d.win1), minEnt(d.minEnt), minChar(d.minChar), minCharFill(d.minCharFill) {
    std::copy(d.guard, d.guard + 4, guard);
  }
  void Restore(CDisplay& d) const {
    d.win1 = win;
    d.minEnt = minEnt;
    d.minChar = minChar;
    d.minCharFill = minCharFill;
    std::copy(guard, guard + 4, d.guard);
  }
};

}  // namespace

// Window 1 or 2 (by target) fitted to a view rectangle on W x H pixels, and the guard window.
void CDisplay::FitWindow(const double v[4], double W, double H) {
  // v holds left, top, right, bottom. Target 2, the right eye, changes neither window 1 nor the
  // guard window, so it goes on using what the left eye was fitted to.
  const int t = view.drawTarget;
  // At least one pixel each way keeps the divisions below defined for an empty rectangle.
  W = std::max(W, 1.0);
  H = std::max(H, 1.0);
  double cx = (v[0] + v[2]) / 2, cy = (v[1] + v[3]) / 2;
  // The larger of the two units-per-pixel ratios is taken, so the whole view rectangle fits and
  // the other direction gets a margin. For v = {0, 10, 20, 0} on 100 x 100 pixels, p = max(0.2,
  // 0.1) = 0.2 and the window spans 0 to 20 across and -5 to 15 up.
  double p = std::max(std::fabs(v[2] - v[0]) / W, std::fabs(v[1] - v[3]) / H);
  vdWindow5 w{cx - p * W / 2, cx + p * W / 2, cy - p * H / 2, cy + p * H / 2, p};
  if (t == 3 || t == 4) {
    win2 = w;
    screenHeight2 = GetSystemMetrics(SM_CYSCREEN);
  } else if (t != 2) {
    win1 = w;
    windowHeight = int(H + 0.5);
    screenHeight1 = GetSystemMetrics(SM_CYSCREEN);
  }
  if (t != 2) {
    // The guard window is the view widened by 32 pixels on each side, in the order left, top,
    // right, bottom. At p = 0.2 that is 6.4 units a side.
    guard[0] = w.left - 32 * p;
    guard[1] = w.top + 32 * p;
    guard[2] = w.right + 32 * p;
    guard[3] = w.bottom - 32 * p;
  }
}

void CDisplay::TinyDot(const MPOINT& p, POINT* lastDot) {
  POINT px = CoordDispToWin(p);
  // Many tiny records in a row can fall on one pixel. Only the immediately preceding dot is
  // remembered, so this saves repeated output but does not remove every duplicate.
  if (px.x == lastDot->x && px.y == lastDot->y) return;
  *lastDot = px;
  if (IsGdiTarget()) {
    if (!dc) return;
    // SetPixel bypasses the polyline batch, so lines batched earlier go out first to keep the
    // drawing order. The dot takes the colour of the selected pen, which is why callers run
    // ItemPen before coming here.
    vdFlushPolylines();
    HPEN pen = dc->pen;
    SetPixel(dc, px.x, px.y, pen ? pen->color : vdGetColorRGB(7));
  } else {
    gls::Begin(gls::kPoints);
    gls::Vertex2i(px.x, px.y);
    gls::End();
  }
}

// Selects colour and width for a record or primitive, skipping the work when *curColor and
// *curWidth show they are already in force. Pass 2 leaves the highlight pen alone and only resets
// the OpenGL line width.
void CDisplay::ItemPen(int pass, int colorIndex, int lweight, int* curColor, int* curWidth, bool glWidth) {
  if (pass == 2) {
    if (!IsGdiTarget()) gls::LineWidth(glLineWidth);
    return;
  }
  if (!IsGdiTarget()) {
    int width = 1;
    // Integer arithmetic truncates: lweight 25 at lwScale 30 gives 750 / 100 = 7. The result is
    // then raised to at least glLineWidth.
    if (showLw) width = (lweight * lwScale) / 100;
    width = std::max(width, int(glLineWidth));
    if (glWidth) gls::LineWidth(float(std::max(1, width)));
    if (colorIndex != *curColor) {
      *curColor = monochrome ? 7 : colorIndex;
      SetGlColor(vdGetColorRGB(unsigned(*curColor)));
    }
    return;
  }
  // With lineweights off, the width stays at whatever *curWidth holds, so only a colour change
  // leads to a new selection.
  int width = *curWidth;
  bool changed = false;
  if (showLw) {
    width = std::max(0, (lweight * lwScale) / 100);
    unsigned idx = unsigned(monochrome ? 7 : colorIndex);
    // The pens belong to the shared colour table, so an entry's pen may have another width than
    // the one wanted now, even when colour and width match the last call.
    changed = idx < kVdColorCount && vdColors().entries[idx].pen && vdColors().entries[idx].penWidth != width;
  }
  if (colorIndex != *curColor || changed || width != *curWidth) {
    *curColor = monochrome ? 7 : colorIndex;
    *curWidth = width;
    // An index outside the table falls back to entry 7. Pen, brush and text colour are set
    // together so that outlines, fills and text of one record match.
    unsigned idx = unsigned(*curColor) < kVdColorCount ? unsigned(*curColor) : 7;
    vdColors().SelectPen(dc, idx, std::max(1, width));
    vdSelectObject(dc, vdColors().GetBrush(idx));
    SetTextColor(dc, vdGetColorRGB(idx));
  }
}

// One pass over the layers in list order, later ones drawing over earlier ones. Pass 1 paints the
// records that are not highlighted and counts the highlighted ones; pass 2 paints those. Colour,
// width and last dot come in by pointer, so DrawPage carries them from one pass to the next.
void CDisplay::PaintItems(int pass, int pageId, int drawItems, bool hostEye, bool boxCull, const double cull[4],
                          int checkStep, vdCheckFn check, vdPerPrimitiveFn perPrim, const RECT* client,
                          int* highlighted, bool* stopped, int* curColor, int* curWidth, POINT* lastDot) {
  const double minEntSize = vdGetMinEntSize();
  for (CVdObj* o = layers.head; o && !*stopped; o = o->next) {
    CDispLayer* layer = static_cast<CDispLayer*>(o);
    if (pickLayer != 0 && std::uint32_t(pickLayer) != layer->GetID()) continue;
    if (!(includeHidden || !layer->off)) continue;
    layers.cursor = layer;
    for (CDispItem* it = layer->first; it && !*stopped; it = it->next) {
      if (!drawItems) continue;
      // A record drawn whatever its extents (a construction line has none) is
      // never outside the view; a hidden entity's record is always invisible.
      if (viewChanged && !hostEye)
        it->invisible = it->entityHidden || (!it->fixedSize && !Overlaps(it->emin, it->emax, win1));
      // The flag is recomputed above only while viewChanged is set; otherwise the result of an
      // earlier paint is reused. Code that moves the view must therefore set viewChanged, or
      // records stay culled for the old view.
      if (it->invisible) continue;
      // cull holds min x, min y, max x, max y. Records with empty extents (max below min) and
      // those starting with a construction line are kept, because their box says nothing about
      // where they draw.
      if (boxCull && !it->fixedSize && it->emax.x >= it->emin.x && it->emax.y >= it->emin.y &&
          !(it->first && it->first->type == kDispXLine) &&
          (cull[0] > it->emax.x || it->emin.x > cull[2] || cull[1] > it->emax.y || it->emin.y > cull[3]))
        continue;
      if (pass == 1) {
        it->painted = 0;
        // The count only decides whether DrawPage runs pass 2. It is taken before the page and
        // erased tests, which pass 2 applies again.
        if (it->highlight) {
          ++*highlighted;
          continue;
        }
      } else if (!it->highlight) {
        continue;
      }
      if (it->pageId != pageId || it->erased || !(it->fixedSize || !it->invisible)) continue;
      it->painted = 1;
      ItemPen(pass, it->color, it->lweight, curColor, curWidth);
      // minEnt is the magnitude of the setting in model units; its sign picks the treatment. With
      // a setting of -2 and a scale of 0.5, minEnt is 1 and a record of size 0.6 becomes a single
      // dot; with +2 it is left out. A size of exactly 0 is drawn normally.
      if (it->size > 0 && it->size < minEnt && !it->fixedSize) {
        // A layer drawn only because hidden layers are included leaves its tiny records out.
        if (minEntSize < 0 && !layer->off && !layer->hidden) TinyDot(it->emin, lastDot);
        continue;
      }
      // A record strictly inside the window cannot have primitives that need clipping, so the test
      // for each primitive is made only for records reaching the border or beyond. Under a host
      // eye no clipping is done here.
      bool needClip = !hostEye && !StrictInside(it->emin, it->emax, win1);
      if (!needClip) clip = 0;
      for (CDispEntity* p = it->first; p; p = p->next) {
        if (p->invisible) continue;
        if (p->ownProps && p->ownLayer && (p->ownLayer->off && !includeHidden)) continue;
        // Construction lines are exempt because their extents do not bound what they draw.
        if (p->type != kDispXLine && !hostEye && !Overlaps(p->emin, p->emax, win1)) continue;
        p->painted = 1;
        // In pass 2 this is skipped, so primitives with properties of their own still appear in
        // the highlight colour.
        if (pass == 1 && (p->ownProps || p->type == kDispPolyPolygon)) {
          const bool boxed = p->type == kDispPolyPolygon && static_cast<CDispPolyPolygon*>(p)->boxSize != 0;
          // A glyph's box outline keeps the line width in force.
          ItemPen(1, p->ownProps ? p->color : it->color, boxed ? 0 : p->lweight, curColor, curWidth, !boxed);
        }
        // Unlike the record test above, a positive setting does not drop a tiny primitive: inside
        // a record large enough to draw, it is drawn in full.
        if (p->size < minEnt && p->extentsFlag == 1 && minEntSize < 0) {
          TinyDot(p->emin, lastDot);
          continue;
        }
        if (needClip) clip = !StrictInside(p->emin, p->emax, win1);
        paintClip = client;
        p->Draw(this, it->entity);
        // Called after the primitive is drawn, and not for those reduced to a dot or culled.
        if (perPrim && p->owner) perPrim(p->owner, dc);
        paintClip = nullptr;
      }
      // The check runs between records, so a stop does not cut a record in half. With checkStep
      // 100 and records that add 60 each, it comes after the second, at 120, and the count
      // restarts from 0. Batched lines are flushed first so that the output is up to date when
      // check runs.
      if (checkStep >= 1 && primitivesDrawn >= checkStep) {
        if (check) {
          vdFlushPolylines();
          if (check()) {
            *stopped = true;
            break;
          }
        }
        primitivesDrawn = 0;
      }
    }
  }
}

// Returns 1 when the page was painted to the end, 0 when the page does not exist or check stopped
// the paint. v is read unless a host eye is in use, so it must then be valid. The dc member is set
// for the duration of the call only.
int CDisplay::DrawPage(HDC hdc, const RECT* client, const double v[4], int pageId, int checkStep, vdCheckFn check,
                       vdBeforeDrawFn before, int highlightColor, int keepView, int drawItems,
                       vdPerPrimitiveFn perPrim) {
  vdBeginPolylineBatch();
  const int t = view.drawTarget;
  if (client) {
    if (t == 1) leftRect = *client;
    else if (t == 2) rightRect = *client;
    else if (t == 3) rect2d = *client;
  }
  const vdWindow5 saved1 = win1;
  const int savedHeight = windowHeight;
  const bool hostEye = HostEyeInUse();
  bool boxCull = false;
  double cull[4] = {0, 0, 0, 0};
  if (hostEye) {
    if (cullValid) {
      const MPOINT c[4] = {{cull1.x, cull1.y, 0}, {cull2.x, cull1.y, 0}, {cull2.x, cull2.y, 0}, {cull1.x, cull2.y, 0}};
      boxCull = true;
      for (int i = 0; i < 4; ++i) {
        // Each corner of the cull rectangle is projected at the current height and 1000 above it.
        // If the two land apart, the view is tilted and height shifts the picture, so a flat box
        // cannot decide what is outside and culling is switched off. A turn in the plane passes,
        // since the box takes the extremes of all four corners.
        MPOINT a = view.ModelToCurrentEye(MPOINT{c[i].x, c[i].y, view.currentZ});
        MPOINT b = view.ModelToCurrentEye(MPOINT{c[i].x, c[i].y, view.currentZ + 1000});
        if (std::fabs(a.x - b.x) > 1e-6 || std::fabs(a.y - b.y) > 1e-6) boxCull = false;
        cull[0] = i ? std::min(cull[0], a.x) : a.x;
        cull[1] = i ? std::min(cull[1], a.y) : a.y;
        cull[2] = i ? std::max(cull[2], a.x) : a.x;
        cull[3] = i ? std::max(cull[3], a.y) : a.y;
      }
    }
  } else if (std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]), std::fabs(v[3])}) > 10000) {
    SetView(hdc, client, v);
  } else if (client) {
    // Without a client rectangle the previous window stays in force. A rectangle from 0 to 101
    // counts as 100 pixels here.
    FitWindow(v, std::fabs(double(client->right - client->left - 1)),
              std::fabs(double(client->bottom - client->top - 1)));
  }
  dc = hdc;
  PaintStates(dc);
  int result = 1;
  CDispPage* page = static_cast<CDispPage*>(pages.FindByID(std::uint32_t(pageId)));
  // The palette is shared by all drawing, so entries 0 and 7 are remembered before a paper page
  // replaces them.
  COLORREF saved0 = vdGetColorRGB(0), saved7 = vdGetColorRGB(7);
  bool paper = false;
  bool stopped = false;
  if (!page) {
    result = 0;
  } else {
    paper = page->hasPaper != 0;
    if (paper) {
      if (dc) SetBkColor(dc, vdGetColorRGB(257));
      // The sheet goes down before entries 0 and 7 are swapped, so everything painted after it
      // sees white as 0 and the colour of entry 259 as 7.
      DrawPageSheet(page->width, page->height);
      vdSetColorRGB(0, RGB(255, 255, 255));
      vdSetColorRGB(7, vdGetColorRGB(259));
    }
    primitivesDrawn = 0;
    const double p = win1.scale;
    // The settings are in pixels; times units per pixel they become model sizes comparable with
    // the extents. Under a host eye they are zero, which turns the size tests off.
    minEnt = hostEye ? 0 : std::fabs(vdGetMinEntSize()) * p;
    minChar = hostEye ? 0 : vdGetMinCharSize() * p;
    minCharFill = hostEye ? 0 : vdGetMinCharFillSize() * p;
    if (before) {
      vdFlushPolylines();
      before(dc, client);
      // The callback may leave other alignment, fill or background states in the device context,
      // so they are set again.
      PaintStates(dc);
    }
    if (listsEmpty && !paper) {
      if (vdGetShowEmptyMarker() && dc && IsGdiTarget()) {
        UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_CENTER);
        vdColors().SelectPen(dc, 1, 1);
        SetTextColor(dc, vdGetColorRGB(1));
        POINT a = CoordDispToWin(MPOINT{0, 0, 0}), b = CoordDispToWin(MPOINT{100, 100, 0});
        POINT r[5] = {a, {b.x, a.y}, b, {a.x, b.y}, a};
        vdFlushPolylines();
        Polyline(dc, r, 5);
        TextOutA(dc, (a.x + b.x) / 2, (a.y + b.y) / 2, "E M P T Y", 9);
        SetTextAlign(dc, oldAlign);
      }
    } else {
      rasters.clear();
      if (t != 3) {
        for (CVdObj* o = layers.head; o; o = o->next) {
          CDispLayer* l = static_cast<CDispLayer*>(o);
          if (pickLayer != 0 && std::uint32_t(pickLayer) != l->GetID()) continue;
          for (CDispItem* it = l->first; it; it = it->next) {
            // A record that is an insert is searched even on a layer that is off. An entity is
            // listed once for each image primitive found, so it can appear more than once.
            if (!((includeHidden || !l->off) || it->insert) || it->invisible || it->pageId != pageId || it->erased)
              continue;
            for (CDispEntity* pr = it->first; pr; pr = pr->next)
              if (pr->type == kDispImage && !pr->invisible && !(pr->ownProps && pr->ownLayer && pr->ownLayer->off))
                rasters.push_back(it->entity);
          }
        }
      }
      // -1 matches no colour index, so the first record painted selects its pen.
      int curColor = -1, curWidth = 0, highlighted = 0;
      POINT lastDot{-1, -1};
      PaintItems(1, pageId, drawItems, hostEye, boxCull, cull, checkStep, check, perPrim, client, &highlighted,
                 &stopped, &curColor, &curWidth, &lastDot);
      if (!stopped && highlighted) {
        HGDIOBJ oldPen = nullptr, oldBrush = nullptr;
        if (highlightColor) {
          COLORREF c = vdGetColorRGB(261);
          if (!IsGdiTarget()) {
            SetGlColor(c);
          } else if (dc) {
            int style = vdGetSelLineStyle() == 0 ? PS_SOLID : vdGetSelLineStyle() == 1 ? PS_DASH : PS_DOT;
            // selPen is more than a handle to free: DrawDispXLine reads it to draw construction
            // lines in colour 261, so it must be null outside the highlight pass.
            selPen = CreatePen(style, 1, c);
            selBrush = CreateHatchBrush(HS_DIAGCROSS, c);
            oldPen = vdSelectObject(dc, selPen);
            oldBrush = vdSelectObject(dc, selBrush);
            SetTextColor(dc, c);
          }
        }
        PaintItems(2, pageId, drawItems, hostEye, boxCull, cull, checkStep, check, perPrim, client, &highlighted,
                   &stopped, &curColor, &curWidth, &lastDot);
        if (!IsGdiTarget()) {
          gls::Disable(gls::kLineStipple);
        } else if (dc && selPen) {
          // Lines batched during the pass must go out while the highlight pen is still selected.
          // The old objects are then put back before deletion, since GDI does not delete a pen or
          // brush that is selected in a device context.
          vdFlushPolylines();
          if (oldPen) vdSelectObject(dc, oldPen);
          if (oldBrush) vdSelectObject(dc, oldBrush);
          DeleteObject(selPen);
          DeleteObject(selBrush);
          selPen = nullptr;
          selBrush = nullptr;
        }
      }
      if (!stopped)
        for (CDispItem* it = marks.first; it; it = it->next)
          if (it->first) it->first->Draw(this, it->entity);
    }
  }
  if (stopped) {
    result = 0;
  } else if (page) {
    // This leaves the thresholds at one pixel of the view just painted, so it has to come before
    // keepView puts the former window back.
    minEnt = minChar = minCharFill = win1.scale;
    if (keepView) {
      win1 = saved1;
      windowHeight = savedHeight;
    }
    // A stopped paint leaves viewChanged set, because some records were not reached and their
    // invisible flags still belong to the old view.
    if (!hostEye) viewChanged = 0;
  }
  // This runs for stopped paints as well; otherwise the paper colours would remain in the shared
  // palette.
  if (paper) {
    vdSetColorRGB(0, saved0);
    vdSetColorRGB(7, saved7);
  }
  clip = 0;
  // The last batched lines need the device context, so they are flushed before it is dropped.
  vdFlushPolylines();
  dc = nullptr;
  vdEndPolylineBatch();
  return result;
}

// halfWidth is in pixels of the current view. At scale 0.5, 20 pixels around (100, 50) give h = 10
// and the view {90, 60, 110, 40}; a target of 200 pixels then shows it at 0.1 units a pixel, five
// times larger.
void CDisplay::DrawMagnified(HDC hdc, const RECT* target, const MPOINT& c, int halfWidth, int pageId) {
  vdBeginPolylineBatch();
  const ScaleState saved(*this);
  const int savedHeight = windowHeight;
  const double h = halfWidth * win1.scale;
  const double v[4] = {c.x - h, c.y + h, c.x + h, c.y - h};
  DrawPage(hdc, target, v, pageId, 0, nullptr, nullptr, 1, 0, 1, nullptr);
  // DrawPage leaves the window, guard and thresholds of the magnified view behind, so all of them
  // are put back here.
  saved.Restore(*this);
  windowHeight = savedHeight;
  vdFlushPolylines();
  vdEndPolylineBatch();
}

// Paints only the highlighted records of one page into r, in their own colours rather than the
// highlight colour. A view4 of zero width or height asks for a fit to the highlighted records. r
// must not be null.
void CDisplay::DrawSelection(HDC hdc, const RECT* r, const double view4[4], int pageId, COLORREF background,
                             COLORREF frame, double lwScaleArg) {
  // A background or frame passed with this value is not drawn.
  constexpr COLORREF kNone = 0x19BE0A;
  vdBeginPolylineBatch();
  const int t = view.drawTarget;
  if (t == 1) leftRect = *r;
  else if (t == 2) rightRect = *r;
  double v[4] = {view4[0], view4[1], view4[2], view4[3]};
  if (std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]), std::fabs(v[3])}) > 10000) {
    SetView(hdc, r, v);
  } else {
    if (v[0] == v[2] || v[1] == v[3]) {
      // Fitted to every highlighted record, on whichever layer it stands.
      bool found = false;
      for (CVdObj* o = layers.head; o; o = o->next)
        for (CDispItem* it = static_cast<CDispLayer*>(o)->first; it; it = it->next) {
          if (!it->highlight || it->erased) continue;
          v[0] = found ? std::min(v[0], it->emin.x) : it->emin.x;
          v[1] = found ? std::max(v[1], it->emax.y) : it->emax.y;
          v[2] = found ? std::max(v[2], it->emax.x) : it->emax.x;
          v[3] = found ? std::min(v[3], it->emin.y) : it->emin.y;
          found = true;
        }
      // With nothing highlighted the view collapses to the origin at scale 0, and the loop below
      // finds no record to draw.
      if (!found) std::fill(v, v + 4, 0.0);
    }
    // Window 1 takes the fit whatever the target; the 2D window, which draws
    // through window 2, takes it there too.
    const int target = view.drawTarget;
    const double W = std::fabs(double(r->right - r->left)), H = std::fabs(double(r->bottom - r->top));
    // Under target 2 FitWindow would leave window 1 alone, and under 3 it would set only window 2,
    // so the target is switched to 0 for this call.
    view.drawTarget = 0;
    FitWindow(v, W, H);
    view.drawTarget = target;
    if (target == 3) FitWindow(v, W, H);
  }
  const ScaleState saved(*this);
  CDispPage* page = static_cast<CDispPage*>(pages.FindByID(std::uint32_t(pageId)));
  dc = hdc;
  if (page && dc) {
    vdFlushPolylines();
    if (background != kNone) {
      HBRUSH b = CreateSolidBrush(background);
      HGDIOBJ old = SelectObject(dc, b);
      // PatBlt stops short of left + width, so the added pixel fills the right and bottom edges on
      // which the frame is drawn.
      PatBlt(dc, r->left, r->top, r->right - r->left + 1, r->bottom - r->top + 1, PATCOPY);
      SelectObject(dc, old);
      DeleteObject(b);
    }
    if (frame != kNone) {
      HPEN pen = CreatePen(PS_SOLID, 1, frame);
      HGDIOBJ old = SelectObject(dc, pen);
      POINT q[5] = {{r->left, r->bottom}, {r->left, r->top}, {r->right, r->top}, {r->right, r->bottom},
                    {r->left, r->bottom}};
      Polyline(dc, q, 5);
      SelectObject(dc, old);
      DeleteObject(pen);
    }
    POINT corners[4] = {{r->left, r->top}, {r->right, r->top}, {r->right, r->bottom}, {r->left, r->bottom}};
    HRGN rgn = CreatePolygonRgn(corners, 4, ALTERNATE);
    // The clip region is in device coordinates and is selected before the viewport origin moves.
    // After the move, pixel (0, 0) of the fitted window falls on the top left corner of r.
    SelectClipRgn(dc, rgn);
    POINT oldOrg;
    SetViewportOrgEx(dc, r->left, r->top, &oldOrg);
    PaintStates(dc);
    COLORREF saved0 = vdGetColorRGB(0), saved7 = vdGetColorRGB(7);
    const bool paper = page->hasPaper != 0;
    if (paper) {
      vdSetColorRGB(0, RGB(255, 255, 255));
      vdSetColorRGB(7, 0);
    }
    primitivesDrawn = 0;
    const double p = win1.scale;
    minEnt = std::fabs(vdGetMinEntSize()) * p;
    minChar = vdGetMinCharSize() * p;
    minCharFill = vdGetMinCharFillSize() * p;
    int curColor = -1, curWidth = 0;
    POINT lastDot{-1, -1};
    const bool savedShow = showLw;
    const int savedScale = lwScale;
    // The pen width of a lineweight: 11.8 pixels a millimetre times the scale
    // given, else the lineweight scale of the display in percent.
    auto width = [&](int lweight) {
      // For lweight 50 and a given scale of 2 this is 50 * 2 * 11.8 / 100 + 0.5 = 12.3, so 12
      // pixels. It reads savedScale because lwScale is overwritten in the loop below.
      return lwScaleArg > 0 ? int(lweight * lwScaleArg * 11.8 / 100 + 0.5) : (lweight * savedScale) / 100;
    };
    for (CVdObj* o = layers.head; o; o = o->next) {
      CDispLayer* l = static_cast<CDispLayer*>(o);
      if (!(includeHidden || !l->off)) continue;
      for (CDispItem* it = l->first; it; it = it->next) {
        if (!it->highlight || it->pageId != pageId || it->erased) continue;
        if (!it->fixedSize && !Overlaps(it->emin, it->emax, win1)) continue;
        // With lineweights on and a scale of 100, ItemPen's own formula returns the width it is
        // handed unchanged, so the pixel widths computed above are not scaled twice.
        showLw = 1;
        lwScale = 100;
        ItemPen(1, it->color, width(it->lweight), &curColor, &curWidth);
        if (it->size > 0 && it->size < minEnt && !it->fixedSize) {
          if (vdGetMinEntSize() < 0) TinyDot(it->emin, &lastDot);
          continue;
        }
        const bool needClip = !StrictInside(it->emin, it->emax, win1);
        if (!needClip) clip = 0;
        for (CDispEntity* pr = it->first; pr; pr = pr->next) {
          if (pr->type != kDispXLine && !Overlaps(pr->emin, pr->emax, win1)) continue;
          if (pr->ownProps) ItemPen(1, pr->color, width(pr->lweight), &curColor, &curWidth);
          if (pr->size < minEnt && pr->extentsFlag == 1 && vdGetMinEntSize() < 0) {
            TinyDot(pr->emin, &lastDot);
            continue;
          }
          if (needClip) clip = !StrictInside(pr->emin, pr->emax, win1);
          paintClip = r;
          pr->Draw(this, it->entity);
          paintClip = nullptr;
        }
      }
    }
    showLw = savedShow;
    lwScale = savedScale;
    // The batch is emptied while the clip region and shifted origin still apply; flushed later,
    // the last lines would land elsewhere and unclipped.
    vdFlushPolylines();
    if (paper) {
      vdSetColorRGB(0, saved0);
      vdSetColorRGB(7, saved7);
    }
    SetViewportOrgEx(dc, oldOrg.x, oldOrg.y, nullptr);
    SelectClipRgn(dc, nullptr);
    DeleteObject(rgn);
  }
  dc = nullptr;
  clip = 0;
  saved.Restore(*this);
  vdFlushPolylines();
  vdEndPolylineBatch();
}

// Draws into the target already set up and does not set dc itself, so on a GDI target it does
// nothing outside a paint. It takes the record as given, without testing page, layer or erased
// state.
void CDisplay::DrawItemEmphasized(CDispItem* item, int colorIndex, int width) {
  if (!item) return;
  // Without a positive width the lineweight is held between 2 and 3 pixels: a result of 0 gives 2
  // and one of 100 gives 3.
  const int w = width > 0 ? width : std::min(3, std::max(2, (item->lweight * lwScale) / 100));
  const COLORREF c = vdGetColorRGB(unsigned(colorIndex >= 0 ? colorIndex : item->color));
  const bool gl = !IsGdiTarget();
  if (!gl && !dc) return;
  double savedColor[3] = {0, 0, 0};
  float savedWidth = 1;
  HPEN pen = nullptr;
  HGDIOBJ oldPen = nullptr;
  if (gl) {
    // OpenGL colour and line width are global state, so they are read here and put back after
    // drawing for whatever is painted next.
    gls::GetColor(savedColor);
    savedWidth = gls::GetLineWidth();
    gls::LineWidth(float(w));
    SetGlColor(c);
  } else {
    pen = CreatePen(PS_SOLID, w, c);
    oldPen = vdSelectObject(dc, pen);
  }
  for (CDispEntity* p = item->first; p; p = p->next)
    if (!p->invisible) p->Draw(this, item->entity);
  if (gl) {
    gls::LineWidth(savedWidth);
    gls::Color3d(savedColor[0], savedColor[1], savedColor[2]);
  } else {
    vdFlushPolylines();
    if (oldPen) vdSelectObject(dc, oldPen);
    vdFlushPolylines();
    DeleteObject(pen);
  }
}
