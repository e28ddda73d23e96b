// CDisplay: the drawing context of one editor. It owns the display lists, the
// view projection (CView3D), the mapping from display coordinates to the pixels
// of the current output, the output (a drawing context for the GDI targets 0
// window and 3 2D window; the current GL context of the shim for targets 1 left
// eye, 2 right eye and 4 stereo window), and the small drawing states used
// while records are built and painted.
// Single-threaded: the process-wide work buffers, settings and the polyline
// batch (vdRender(), render/render_context.h) are used from the thread that paints.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "db/vd_base.h"
#include "platform/win_types.h"
#include "render/disp_list.h"
#include "render/paint_batch.h"
#include "render/print_stamp.h"
#include "render/view3d.h"

class CLinetype;

// A pixel position or length held within a billion pixels (well inside LONG and
// int) before it is converted: huge or broken extents give far larger ones, and
// NaN gives 0. The fraction is dropped.
inline long long vdClampPixel(double v) {
  if (std::isnan(v)) return 0;
  return (long long)(std::clamp(v, -1e9, 1e9));
}

// Paint callbacks of CDisplay::DrawPage.
using vdCheckFn = int (*)();
using vdBeforeDrawFn = void (*)(HDC dc, const RECT* client);
using vdPerPrimitiveFn = void (*)(CEntity* owner, HDC dc);
// Host fill of an area (pixel rings); returns nonzero when the host filled it.
using vdPolyFillFn = int (*)(CEntity* owner, HDC dc, const POINT* pts, const int* counts, int rings,
                             COLORREF color, int highlighted);

// A 3D view as the editor keeps it: type (0..25 standard views, 30 three
// angles), the angles in radians, the target and the direction point.
struct vdView3DRecord {
  int type = 0;
  double angles[3] = {0, 0, 0};
  MPOINT target{};
  MPOINT direction{0, 0, 1};
};

struct vdWindow5 {
  double left = 0, right = 100, bottom = 0, top = 100, scale = 1;
};

class CDisplay {
 public:
  static CDisplay* Create();
  static void Destroy(CDisplay* d);
  CDisplay();
  ~CDisplay();
  CDisplay(const CDisplay&) = delete;
  CDisplay& operator=(const CDisplay&) = delete;

  // --- output and target
  void SetView(HDC dc, const RECT* client, const double view[4]);
  HDC GetDC() const { return dc; }
  void SetDC(HDC d) { dc = d; }
  int GetDrawTarget() const { return view.drawTarget; }
  void SetDrawTarget(int t) { view.drawTarget = t; }
  void SetTargetWindow() { view.drawTarget = 0; }
  void SetTargetLeftEye() { view.drawTarget = 1; }
  void SetTargetRightEye() { view.drawTarget = 2; }
  void SetTargetCad2d() { view.drawTarget = 3; }
  static int HasHostEyeProjection(const CDisplay* d) { return d && d->view.project ? 1 : 0; }
  static int GetEyeSign(const CDisplay* d) { return d ? d->view.eyeSign : 0; }
  bool IsGdiTarget() const { return view.drawTarget == 0 || view.drawTarget == 3; }
  bool HostEyeInUse() const { return view.project && (view.drawTarget == 1 || view.drawTarget == 2); }

  // --- accessors
  double GetDispZ() const { return view.currentZ; }
  void SetDispZ(double z) { view.currentZ = z; }
  void SetNoPlaneProjection(int v) { view.noPlane = v; }
  void GetViewRect(double out[4]) const;    // left, top, right, bottom of window 1
  void GetVisibleRect(double out[4]) const; // nothing for null
  int SetMonochrome(int flag);
  void SetLineweightDisplay(int flag, int percent);
  void SetIncludeHiddenLayers(int flag) { includeHidden = flag ? 1 : 0; }
  int GetPickLayer() const { return pickLayer; }
  void SetPickLayer(int id) { pickLayer = id; }
  void SetPolygonPattern(int v) { polygonPattern = v; }
  void SetOverrideColor(int v) { overrideColor = v; }
  void SetDrawColor(unsigned c);
  void SetDrawColorWeight(unsigned c, short w);
  void GetDrawColorWeight(int* c, short* w) const;
  void SetGLLineWidth(float w) { glLineWidth = w; }

  // --- coordinate conversions (target-dependent pixel mapping)
  MPOINT CoordModelToDisp(const MPOINT& p) const;
  MPOINT CoordDispToModel(double x, double y, int planeStep) const;
  POINT CoordDispToWin(const MPOINT& p) const;
  MPOINT CoordWinToDisp(POINT p) const;
  MPOINT CoordWinToModel(POINT p, int planeStep) const;
  POINT CoordModelToWin(const MPOINT& p) const;
  MPOINT ModelToScreen(const MPOINT& p) const { return view.ModelToDisplay(p.x, p.y, p.z); }
  MPOINT ScreenToModel(const MPOINT& p) const { return view.DisplayToModel(p.x, p.y, p.z, false); }
  MPOINT ModelToLeftEyeDisp(const MPOINT& p) const { return view.ModelToLeftEye(p); }
  MPOINT ModelToRightEyeDisp(const MPOINT& p) const { return view.ModelToRightEye(p); }
  MPOINT LeftEyeDispToModel(double x, double y, double h) const;
  MPOINT RightEyeDispToModel(double x, double y, double h) const;
  double DistWinToDisp(int n) const;
  int DistDispToWin(double d) const;
  double DistDispToModel(double d) const;
  double DistModelToDisp(double d) const;
  double DistWinToModel(int n) const;
  int DistModelToWin(double d) const;
  double GetViewDepth(double x, double y, double z) const { return view.ModelToDisplay(x, y, z).z; }
  void SetUCS(const MPOINT& origin, const double matrix[9]) { view.SetUCS(origin, matrix); }
  const double* GetUCS() const;
  void SetStereoView(long long a, long long b, const MPOINT& p);
  // Sets the projection from a 3D view record (types up to 30; larger ones
  // change nothing) and writes the direction point and the three angles back.
  void ApplyView3D(vdView3DRecord* r);
  long long GetLeftStereoDelta() const { return view.leftDelta; }
  void SetLeftStereoDelta(long long v) { view.leftDelta = v; }
  long long GetRightStereoDelta() const { return view.rightDelta; }
  void SetRightStereoDelta(long long v) { view.rightDelta = v; }
  // The stereo-pro eye offsets start again from (0, 0) at every switch of the stereo output.
  void ResetStereoDeltas() { view.leftDelta = view.rightDelta = 0; }
  MPOINT GetLeftEyeOrigin() const { return leftOrigin; }
  void SetLeftEyeOrigin(const MPOINT& p) { leftOrigin = p; }
  double GetLeftEyeScale() const { return leftScale; }
  void SetLeftEyeScale(double s) { leftScale = s; }
  MPOINT GetRightEyeOrigin() const { return rightOrigin; }
  void SetRightEyeOrigin(const MPOINT& p) { rightOrigin = p; }
  double GetRightEyeScale() const { return rightScale; }
  void SetRightEyeScale(double s) { rightScale = s; }
  // Eye point of a model point for the current eye target (1 left, other right).
  MPOINT EyePoint(const MPOINT& model) const;

  // --- clipping to the guard window
  int ClipSegment(const MPOINT& a, const MPOINT& b, MPOINT* oa, MPOINT* ob) const;
  MPOINT* ClipPolygon(const MPOINT* pts, const std::uint8_t* flags, int count, int* outCount, bool closed);
  void TrackCorners(const MPOINT& p, const MPOINT& q);

  // --- display list building
  int AddLayer(int id, int color, int off, int locked, int printable, int makeCurrent);
  int AddPage(int id, const char* name, int width, int height);
  int AddLinetype(int id, std::vector<CDispLtype::Element> pattern);
  int SetCurrentLayer(int id);
  int SetEntityLayer(int id);
  int SetCurrentLinetype(int id);
  int SetCurrentPage(int id);
  CDispLayer* SetLayerVisible(int id, int visible);
  CDispLayer* SetLayerLocked(int id, int locked);
  CDispLayer* SetLayerOrder(int id, int order);
  void SortLayers();
  void ClearDisplayLists();
  void ClearLinetypes();
  void ClearPages();
  int CountPrimitives() const;
  int ComputePageExtents();
  // Picks in the display lists of the current page, on layers that pass the
  // pick layer filter, are shown (or all layers are), and are neither locked nor
  // hidden; records of invisible entities only when asked. A record counts when
  // its extents lie inside the pick box, or when one of its primitives lies
  // inside it, crosses its border or (at a point, with pick-inside-areas on)
  // contains the point. The box: `size` pixels each way around the point.
  // Each fills at most `max` entities; 1 when one was found.
  int PickAtPoint(const MPOINT& model, int size, CEntity** out, int* count, int max, int unselectable,
                  int offLayers);
  // The same with the rectangle of two display corners, and no point test; the
  // first 30 records found are kept for later searches.
  int PickInRect(double x0, double y0, double x1, double y1, CEntity** out, int* count, int max, int unselectable);
  // Of the records meeting the pick box, the one whose primitives come nearest
  // the point (the squared distance to their segments, a polygon's and a
  // hatch's closing one included; a point by its place; half the box diagonal
  // when nothing measures); a later record of a layer wins a tie, an earlier
  // layer keeps it. With a box of size 0, or with `inside`, a record one of
  // whose primitives holds the point wins at once. Null when none.
  CEntity* PickNearest(const MPOINT& model, int size, int inside);
  // The crossings of the display segment A-B with the lines, polylines,
  // poly-polylines and quads of the records a pick may find (only those of the
  // last rectangle pick while it remembers some; at most 200),
  // taken by their distance from A: the first within `size` pixels of the
  // display point p. 1 with it in out, else 0.
  int SnapIntersectionNear(const MPOINT& a, const MPOINT& b, const MPOINT& p, int size, MPOINT* out);
  // The crossings of every drawn segment of record 1 (construction lines and
  // the rings of regions too, not a hatch's fill) with the lines, construction
  // lines, polylines and polygons of record 2 (at most 200), taken by their
  // distance from the start of record 1's segment: the first within `size`
  // pixels of the display point p; its x-y distance from p when asked. 1
  // found, else 0.
  int SnapIntersection(const CDispItem* r1, const CDispItem* r2, const MPOINT& p, int size, MPOINT* out,
                       double* dist = nullptr);
  // Selection through the host's answer: the records the display point hits
  // (within `size` pixels), or with `window` those inside the rectangle of
  // the box around it, are offered to `accept` (editor, entity, 1 select / 0
  // release; nonzero takes it) by the mode: add (no flag) offers the unmarked
  // ones for selection; remove the marked ones for release; both flags toggle;
  // exclusive adds, then offers every marked record that was not hit for
  // release. A last call with no entity closes the batch. The number changed.
  using vdSelectFn = int (*)(void* editor, CEntity* entity, int select);
  int SelectAtPoint(const MPOINT& p, int size, int window, int crossing, int remove, int exclusive, void* editor,
                    vdSelectFn accept);
  // The same in a rectangle (left, top, right, bottom): the records inside it,
  // and with `crossing` also those a primitive of which lies inside or crosses it.
  int SelectInWindow(const double rect[4], int crossing, int remove, int exclusive, void* editor, vdSelectFn accept);
  // The nearest crossing, from p towards q, of a line or polyline segment on
  // the current page (shown layers only), 1 when one was found. The hit point
  // goes to hit and the crossed segment's ends to a and b, the one to the right
  // of p -> q in b. In corner mode 0 only segments that reach to the right of
  // p -> q count; a segment that ends at q counts with q as its hit when it
  // turns off the line there.
  int FindNearestCrossing(const MPOINT& p, const MPOINT& q, MPOINT* a, MPOINT* hit, MPOINT* b, int cornerMode) const;
  // The closed outline around a display point over the lines and polylines of
  // the current page (first point repeated at the end, at most maxPoints); 1
  // when one holds the point, else 0 with out empty.
  int TraceBoundary(const MPOINT& p, std::vector<MPOINT>* out, int maxPoints) const;
  CDispItem* BeginItem(int page, CEntity* ent, unsigned color, short lweight, int highlight, int insert);
  CVertex* AddVertex(double x, double y, double z, std::uint8_t flag);
  void ClearVertices();
  void SetHighlight(CDispItem* item, int value);
  int GetSelectionExtents(double out[4]) const;
  void GetExtents(int page, double out[4]) const;
  void AddPoint(int dynZ, CEntity* ent, int mode, double size, const MPOINT* shape, const int* counts, int shapes);
  void AddLine(int dynZ, CEntity* ent);
  void DrawPolyline(int dynZ, const void* style, int closed, double width);
  void AddPolyPolyline(int dynZ, const int* counts, int rings, const MPOINT* frame4);
  void DrawPolygon(int dynZ);
  void AddPolyPolygon(int dynZ, const int* counts, int rings, const MPOINT* frame4);
  void AddQuad(int dynZ, double width);
  void AddHatch(int dynZ);
  void AddXLine(int dynZ, CEntity* ent, bool ray);
  // Framed (cornersMode 1): the first four vertices are the corners, any further
  // ones the clip polygon; point-size (0): the first vertex, the second holding
  // the half pixel width and height.
  void AddImage(int dynZ, CEntity* ent, double value, vdImageDrawFn fn, const char* name, int cornersMode,
                const MPOINT& normal);
  void AddNull(int dynZ, CEntity* ent, const MPOINT& p, const char* text);
  int SetPolylineMark(int page, CEntity* ent, int markId, CDispItem* item, double start, double length, int a,
                      int b, int c, MPOINT* out, int* outCount);
  CDispItem* CurrentItem() const { return curItem; }

  // --- painting
  int DrawPage(HDC dc, const RECT* client, const double view4[4], int pageId, int checkStep, vdCheckFn check,
               vdBeforeDrawFn before, int highlightColor, int keepView, int drawItems, vdPerPrimitiveFn perPrim);
  void DrawMagnified(HDC dc, const RECT* target, const MPOINT& centre, int halfWidth, int pageId);
  void DrawSelection(HDC dc, const RECT* target, const double view4[4], int pageId, COLORREF background,
                     COLORREF frame, double lwScale);
  void DrawDispPoint(const CDispPoint* p);
  void DrawDispLine(const CDispLine* p);
  void DrawDispPolyline(const CDispPolyline* p);
  void DrawDispPolyPolyline(const CDispPolyPolyline* p);
  void DrawDispPolygon(const CDispPolygon* p, CEntity* owner);
  void DrawDispPolyPolygon(const CDispPolyPolyline* p, CEntity* owner, HBRUSH brush);
  void DrawDispQuad(const CDispQuad* p);
  void DrawDispHatch(const CDispHatch* p);
  void DrawDispXLine(const CDispXLine* p);
  void DrawDispNull(const CDispNull* p);
  void DrawDispImage(const CDispImage* p, CEntity* owner);
  void DrawDispPlineMark(const CDispPlineMark* p);
  void DrawLinetype(const CDispLtype* lt, const MPOINT* pts, int n, double halfWidth, int color, int continuous,
                    double scale);
  void DrawWidePolyline(const CDispPolyline* p, double half);
  void DrawFilledQuad(const MPOINT q[5], int color);
  void DrawDisplayLine(const MPOINT& a, const MPOINT& b);
  void DrawModelLine(const MPOINT& a, const MPOINT& b);
  // Rubber band on a window's surface (XOR, so a second draw erases it): from
  // display points, or from model points through the current eye's projection.
  // A crossing rectangle uses the dotted pen style; markers their own colour.
  void XorDisplayLine(HWND wnd, const MPOINT& a, const MPOINT& b, int style = PS_SOLID,
                      COLORREF colour = RGB(255, 255, 255)) const;
  void XorDisplayLine(HDC dc, const MPOINT& a, const MPOINT& b, int style = PS_SOLID,
                      COLORREF colour = RGB(255, 255, 255)) const;
  void XorRubberLine(HWND wnd, const MPOINT& a, const MPOINT& b) const;
  // The same for a run of model points (closed: back to the first), joints drawn once.
  void XorRubberPolyline(HWND wnd, const MPOINT* model, int n, bool closed,
                         COLORREF colour = RGB(255, 255, 255)) const;
  // Into a drawing context, with a pen of the colour given (white by default).
  void XorRubberPolyline(HDC dc, const MPOINT* model, int n, bool closed, COLORREF colour = RGB(255, 255, 255)) const;
  // The clip flag, stored as 0 or 1; returns the value it had.
  int SetClipFlag(int flag);
  // Model points drawn at once into the current output (the eye's projection on
  // the eye targets), clipped to the guard window for the call; each returns the
  // clip flag it found and put back.
  int DrawRubberLine(const MPOINT& a, const MPOINT& b);
  int DrawPoint(const MPOINT& p, int mode, double size, const MPOINT* shape, const int* counts, int shapes);
  int DrawRubberPolyline(const MPOINT* model, int n);
  int DrawRubberPolyPolyline(const MPOINT* model, const int* rings, int nrings);
  // The rectangle between two display points, corners in either order, with the
  // selected pen (GDI only); the result of the polyline call, 0 without a context.
  int DrawDispRect(const MPOINT& a, const MPOINT& b);
  // A w x h pixel square mark around a model point (halves by integer division)
  // with the selected pen (GDI only).
  void DrawPointMark(const MPOINT& p, unsigned w, unsigned h);
  void DrawDisplayPolyline(const MPOINT* pts, int n);
  void DrawModelPolyline(const MPOINT* pts, int n);
  // Direct draws from display points, model points or the vertex list (the
  // vertex list is released afterwards unless vdKeepVertices asked to keep it).
  void DrawDisplayPolyPolyline(const MPOINT* pts, const int* runs, int nruns);
  // Filled rings of display points, in the draw colour (the same points stand for both eyes).
  void DrawDisplayPolyPolygon(const MPOINT* pts, const int* rings, int nrings, CEntity* owner, HBRUSH brush);
  void DrawModelPolyPolyline(const MPOINT* pts, const int* runs, int nruns);
  void DrawVertexPolyline();
  void DrawVertexPolyPolyline(const int* runs, int nruns);
  // The vertex list as runs of model points appended to out (counted by runs,
  // or one run when runs is null), released as the direct draws release it.
  void TakeVertexRuns(const int* runs, int nruns, std::vector<std::vector<MPOINT>>* out);
  // Filled rings of model points, taken into the current target (an eye of a
  // stereo view included), in the draw colour.
  void DrawModelPolyPolygon(const MPOINT* model, const int* rings, int nrings, CEntity* owner, HBRUSH brush);
  void DrawVertexPolyPolygon(const int* rings, int nrings, HBRUSH brush);
  void DrawVertexPolygon(CEntity* owner);
  void Draw3DCross(const MPOINT& model);
  void DrawDot(const MPOINT& p);
  void DrawGripBox(const MPOINT& p);
  // Redraws the record's primitives boldly: a pen of the record's lineweight
  // scaled by the lineweight scale, 2 to 3 pixels, in the record's colour; a
  // colour index and width given override both. A null record draws nothing.
  void DrawItemEmphasized(CDispItem* item, int colorIndex = -1, int width = 0);
  // The record that receives an entity's primitives between BeginScratchItem and
  // EndScratchItem, outside the display lists (nothing paints, picks or measures
  // it); FreeScratch drops it.
  CDispItem* BeginScratchItem(CEntity* ent, int layerId, unsigned color, short lweight);
  void EndScratchItem();
  void FreeScratch() { scratch.FreeItems(); }
  void DrawModelPoint(const MPOINT& p, int flags, double size, const MPOINT* figure, const int* runs, int nruns);
  // Renders the print rectangle (left, top, right, bottom, drawing units) of a
  // page onto a print page context at `scale` paper millimetres per drawing
  // unit, its top-left corner `offX`, `offY` millimetres from the printable
  // area's top-left corner, and draws the stamp when one is given. Lines are
  // 11.8 pixels per millimetre of lineweight (times the scale with
  // `scaleLw`); palette 0 prints white and 7 black. 1 done, 0 without a
  // context or with a scale that is not positive. With a preview context the
  // page is drawn there instead, `zoom` preview pixels a printer pixel with
  // the paper's top-left corner at (originX, originY): the sheet with its
  // shadow, then the page.
  int PrintPage(HDC pageDc, const char* docName, const double rect[4], int pageId, double offX, double offY,
                double scale, int scaleLw, const vdPrintStamp* stamp, HDC preview = nullptr, int originX = 0,
                int originY = 0, double zoom = 1);
  // The stamp on the current context's page of W x H pixels at dpiY pixels per inch.
  void DrawStamp(const vdPrintStamp& s, int W, int H, int dpiY);
  void DrawPageSheet(double w, double h);
  // A sheet of paper on the device context, in pixels: a grey shadow 7 pixels
  // right and down, the paper colour and a black border.
  void DrawPaperSheet(const RECT& sheet);
  HBRUSH GetFillBrush(int index);

  // --- fields (public: the editor and the exports read and write them)
  CObjList vertices, layers, pages, linetypes;
  CDispLayer* curLayer = nullptr;
  CDispLayer* entLayer = nullptr;
  CDispLayer marks{0, 0, 0, 0, 0};
  CDispLayer scratch{0, 0, 0, 0, 0};
  int curPage = 0;
  int drawColor = 0;
  short drawWeight = 0;
  CDispLtype* curLtype = nullptr;
  CView3D view;
  int windowHeight = 1;
  int screenHeight1 = 1080, screenHeight2 = 1080;
  const RECT* paintClip = nullptr;
  int listsEmpty = 1;
  double minEnt = 0, minChar = 0, minCharFill = 0;
  CDispItem* curItem = nullptr;
  int drawColorSet = 0;
  int polygonPattern = 0;
  int overrideColor = 0;
  int pickLayer = 0;
  vdWindow5 win1, win2;
  MPOINT leftOrigin{}, rightOrigin{};
  double leftScale = 1, rightScale = 1;
  RECT leftRect{0, 0, 1, 1}, rightRect{0, 0, 1, 1};
  float glLineWidth = 1.0f;
  RECT rect2d{0, 0, 1, 1};
  std::vector<CEntity*> rasters;
  int viewChanged = 0;
  int cullValid = 0;
  MPOINT cull1{}, cull2{};
  int parallaxInWin1 = 0;
  int optimizeImagesClip = 1;
  int primitivesDrawn = 0;
  HDC dc = nullptr;
  HPEN selPen = nullptr;
  HBRUSH selBrush = nullptr;
  // The fill brush override of the host (CadDrawSet type 2): the colour table
  // entry whose brush fills the polygons, or -1. Kept as the entry, not the
  // brush, so a recoloured entry fills with its new brush.
  int fillOverrideColor = -1;
  HBRUSH FillOverride() const;
  int clip = 0;
  double guard[4] = {0, 0, 0, 0};    // left, top, right, bottom
  double visible[4] = {0, 0, 0, 0};  // left, top, right, bottom
  int clipEmpty = 0;
  std::uint8_t monochrome = 0, showLw = 0, includeHidden = 0, fillSwitch1 = 0, fillSwitch2 = 0;
  int lwScale = 0;

 private:
  struct ScratchSaved {
    CDispLayer *layer = nullptr, *entLayer = nullptr;
    CDispItem* item = nullptr;
    int color = 0, colorSet = 0;
    short weight = 0;
  } scratchSaved;
  template <class Sink>
  void EmitRuns(const MPOINT* src, int count, const std::uint8_t* flags, const std::uint8_t* brk, Sink&& sink,
                bool keep_single = false, bool keep_last = false);
  template <class F>
  void BuildPointSets(int dynZ, int count, bool eyes, F&& vertexAt, vdPointSets* out) const;
  // The four frame corners of a multi-ring primitive as display, left-eye and
  // right-eye points (12 entries in box); null when there is no frame.
  const MPOINT* FrameBox(int dynZ, const MPOINT* frame4, MPOINT box[12]) const;
  // Takes the drawing context's attributes, the owner (else the record's entity) and the extents.
  void Appended(CDispEntity* prim, CEntity* owner = nullptr);
  // The vertex list as points, in a buffer reused by the next call.
  const std::vector<MPOINT>& VertexPoints() const;
  mutable std::vector<MPOINT> vertexPoints;
  vdPointSets TargetSets(const MPOINT* model, int n) const;  // the same target points in all three sets
  bool HaveLayer() const { return curLayer != nullptr; }
  POINT Pix(const MPOINT& p) const { return CoordDispToWin(p); }
  const MPOINT& EyeSet(const vdPointSets& s, int i, MPOINT* tmp, std::uint8_t dynZ) const;
  void PaintItems(int pass, int pageId, int drawItems, bool hostEye, bool boxCull, const double cull[4],
                  int checkStep, vdCheckFn check, vdPerPrimitiveFn perPrim, const RECT* client, int* highlighted,
                  bool* stopped, int* curColor, int* curWidth, POINT* lastDot);
  void ItemPen(int pass, int colorIndex, int lweight, int* curColor, int* curWidth, bool glWidth = true);
  void FitWindow(const double v[4], double W, double H);
  void TinyDot(const MPOINT& p, POINT* lastDot);
  bool OffersPolyFill(CEntity* owner, const std::vector<POINT>& px, const std::vector<int>& counts, int color,
                      bool isGlyph);
  void FillRegion(const std::vector<POINT>& px, const std::vector<int>& counts, int color, HBRUSH brush,
                  bool outline, bool checker);
};

// The plain projection of the window (no eye, no eye's parallax) for as long as
// it lives: for computations on display points that a tool makes whatever eye
// the display was last set to draw; the target and the eye come back after.
class vdPlainProjection {
 public:
  explicit vdPlainProjection(CDisplay* d) : m_d(d), m_target(d->GetDrawTarget()), m_eye(d->view.eyeSign) {
    d->SetTargetWindow();
    d->view.eyeSign = 0;
  }
  ~vdPlainProjection() {
    m_d->SetDrawTarget(m_target);
    m_d->view.eyeSign = m_eye;
  }
  vdPlainProjection(const vdPlainProjection&) = delete;
  vdPlainProjection& operator=(const vdPlainProjection&) = delete;

 private:
  CDisplay* m_d;
  int m_target, m_eye;
};

// Renderer-wide settings.
int vdGetCrossSize();
void vdSetCrossSize(double v);
double vdGetMinCharFillSize();
void vdSetMinCharFillSize(double v);
double vdGetMinCharSize();
void vdSetMinCharSize(double v);
double vdGetMinEntSize();
void vdSetMinEntSize(double v);
int vdGetGripSize();
void vdSetGripSize(int v);
void vdSetImageBorder(int v);
int vdGetSelLineStyle();
void vdSetSelLineStyle(int v);
void vdSetMiterLimit(double v);
// The outline of the segment p1-p2 of a wide polyline, half width hw: start
// side A, end side A, end side B, start side B and the first point again. At a
// neighbour (p0 before, p3 after; null at an open end) the side points lie on
// the corner's bisector, hw / cos of its half angle away, never more than the
// mitre length ml (a hairpin gives ml); at an open end they lie square to the
// segment. Only x and y are computed.
void vdWideSegmentOutline(const MPOINT* p0, const MPOINT& p1, const MPOINT& p2, const MPOINT* p3, double hw,
                          double ml, MPOINT out[5]);
void vdSetHatchSelectedFills(int v);
int vdGetHatchSelectedFills();
void vdSetPickInsideAreas(int v);
void vdSetShowEmptyMarker(int v);
void vdKeepVertices();
// The host's fill of areas while a paint or a print runs (null: none); with the
// mode set, filled text glyphs are offered too, otherwise only areas without a box.
void vdSetDrawCallback(vdPolyFillFn fn, int mode);
// Installs the drawer of entity previews (rubber bands of entity edits on the
// plan view of the editor that owns the drawing context); done by every new
// drawing context.
void vdInstallEntityPreviewDrawer();
void vdSetInvisible(CDispItem* item, int value);
// The invisible word every new primitive receives (vdSetInvisible with no record).
int vdGetInvisibleDefault();
// The index in its record of the primitive that the last nearest pick hit, and
// the entity it found (null when none).
int vdGetPickSubIndex();
CEntity* vdLastPickedEntity();
// While a list is set, the nearest pick finds no entity: it writes to the list
// the piece of the line, polyline or polygon under the pick box that lies
// between the two crossings with other records enclosing the pick point (the
// primitive's own end where there is none on that side). Null ends it.
void vdSetPickPieceList(std::vector<MPOINT>* list);
// Forgets the records of the last rectangle pick (their lists are going away).
void vdForgetPickedRecords();

int vdSetRotationTransform(HDC dc, POINT centre, double angle);
void vdResetWorldTransform(HDC dc, int mode);

// Process-wide work buffers (allocated at library start; the clip buffer holds
// 30,016 points of which at most 29,996 come from input segments).
constexpr int kVdClipCapacity = 30016;
constexpr int kVdClipProduced = 29996;
void vdAllocDisplayBuffers();
void vdFreeDisplayBuffers();
const std::uint8_t* vdClipKinds();  // kind per clip output point: 0 vertex, 1 border, 2 corner
const std::uint8_t* vdClipFlags();
const std::uint8_t* vdClipBreaks();  // 1 where a clipped open list leaves the window
