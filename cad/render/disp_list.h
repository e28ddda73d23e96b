// The display list: the pre-projected copy of the drawing that painting,
// picking and extents read instead of the drawing model. A display layer holds
// one record (CDispItem) per entity; a record holds a chain of primitives
// (CDispEntity subclasses). Vertex primitives keep three point sets: display
// points (view projection with the overlay parallax), left-eye and right-eye
// points (host eye projection, or the parallax shift; model x and y for
// dynamic-Z primitives). Hit tests and extents work on display x and y.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/vd_base.h"
#include "render/planar_tests.h"

class CDisplay;
class CEntity;
class CDispLayer;
class CDispLtype;

// Display primitive type codes.
enum : int {
  kDispPoint = 1, kDispLine = 2, kDispPolyline = 3, kDispPolyPolyline = 4, kDispPolygon = 5,
  kDispPolyPolygon = 6, kDispImage = 10, kDispHatch = 11, kDispXLine = 12, kDispQuad = 13,
  kDispNull = 20, kDispPlineMark = 1777,
};

// The three point sets of a vertex primitive. Without stereo parallax, host
// eye projection or dynamic Z the eye points are the display points exactly;
// they are then stored once, and the eye sets read the display points.
struct vdPointSets {
  vdPointSets() = default;
  // All three sets are these points.
  explicit vdPointSets(std::vector<MPOINT> points) : disp(std::move(points)) {}
  // Eye sets of another size than the display set (none given) read the display points.
  vdPointSets(std::vector<MPOINT> display, const std::vector<MPOINT>& left, const std::vector<MPOINT>& right);
  vdPointSets(vdPointSets&&) = default;
  vdPointSets& operator=(vdPointSets&&) = default;

  int Count() const { return int(disp.size()); }
  const MPOINT* Left() const { return eyes ? eyes.get() : disp.data(); }
  const MPOINT* Right() const { return eyes ? eyes.get() + disp.size() : disp.data(); }
  bool OwnEyes() const { return eyes != nullptr; }
  // New eye storage for the current count (left then right), for filling in place.
  MPOINT* MakeEyes();
  // The stored eye points (left then right); null while they are the display points.
  MPOINT* EyeData() { return eyes.get(); }
  // Appends a copy of the first point to all three sets.
  void RepeatFirst();
  void Clear();

  std::vector<MPOINT> disp;

 private:
  std::unique_ptr<MPOINT[]> eyes;  // left points then right points, when they differ from disp
};

// Points per path of a primitive; a single path, the usual case, is kept inline.
class vdPathCounts {
 public:
  vdPathCounts() = default;
  vdPathCounts(const std::vector<int>& counts) { assign(counts.data(), counts.size()); }  // NOLINT: implicit
  vdPathCounts(vdPathCounts&&) = default;
  vdPathCounts& operator=(vdPathCounts&&) = default;
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  int operator[](size_t i) const { return data()[i]; }
  const int* data() const { return many_ ? many_.get() : &one_; }
  const int* begin() const { return data(); }
  const int* end() const { return data() + n_; }
  void clear();
  void assign(size_t n, int value);
  void assign(const int* counts, size_t n);

 private:
  int one_ = 0;
  std::uint32_t n_ = 0;
  std::unique_ptr<int[]> many_;
};

class CDispEntity {
 public:
  explicit CDispEntity(int type) : type(type) {}
  virtual ~CDispEntity() = default;
  virtual void CalcExtents() = 0;
  virtual void Draw(CDisplay* d, CEntity* owner) = 0;
  virtual int ContainsPoint(double x, double y) const;
  virtual int HitPolygon(const MPOINT* pts, int n) const;
  virtual int HitRect(double l, double t, double r, double b) const;
  virtual int HitFence(const MPOINT* pts, int n) const;
  virtual int HasVertices() const { return 0; }
  virtual int GetNumPoints(int path) const;
  virtual bool GetPoint(int index, MPOINT* out) const;
  // Nearest point to (x, y) within the pick rectangle.
  virtual bool Nearest(double x, double y, double l, double t, double r, double b, MPOINT* out) const;

  int painted = 0;
  int ownProps = 0;
  int extentsFlag = 1;
  int invisible = 0;
  int mode = 0;
  int type;
  int overrideColor = 0;
  MPOINT emin{}, emax{};
  float size = 0;
  short color = 7;
  short lweight = 0;
  CDispEntity* next = nullptr;
  CDispLayer* ownLayer = nullptr;
  std::uint8_t dynZ = 0;
  // The entity the primitive was generated for (not owned): a block member's
  // primitives name the member, while their record names the reference.
  CEntity* owner = nullptr;
};

// Primitives whose geometry is one or more paths of a point set.
class CDispPaths : public CDispEntity {
 public:
  CDispPaths(int type, vdPointSets pts, const std::vector<int>& counts);
  void CalcExtents() override;
  int HasVertices() const override { return int(counts.size()); }
  int GetNumPoints(int path) const override;
  bool GetPoint(int index, MPOINT* out) const override;
  int HitRect(double l, double t, double r, double b) const override;
  int HitPolygon(const MPOINT* poly, int n) const override;
  int HitFence(const MPOINT* poly, int n) const override;
  bool Nearest(double x, double y, double l, double t, double r, double b, MPOINT* out) const override;
  // Start index of a path in the point sets.
  int PathStart(int path) const;
  vdPointSets pts;
  vdPathCounts counts;  // points per path
  bool closedPaths = false;
};

class CDispPolyline : public CDispPaths {
 public:
  CDispPolyline(vdPointSets pts, const std::vector<std::uint8_t>& flags);
  void Draw(CDisplay* d, CEntity* owner) override;
  int ContainsPoint(double x, double y) const override;
  // The flag byte of each vertex; null when all are 0, which is how most polylines are.
  const std::uint8_t* Flags() const { return flags.get(); }
  std::uint8_t Flag(int i) const { return flags ? flags[size_t(i)] : 0; }
  CDispLtype* ltype = nullptr;
  double width = 0;

 private:
  std::unique_ptr<std::uint8_t[]> flags;
};

class CDispPolyPolyline : public CDispPaths {
 public:
  CDispPolyPolyline(vdPointSets pts, const std::vector<int>& counts, const MPOINT* box3x4 = nullptr);
  void Draw(CDisplay* d, CEntity* owner) override;
  void CalcExtents() override;  // of the box when there are no paths
  // The four box corners of a set: 0 display, 1 left eye, 2 right eye.
  const MPOINT* Box(int set) const { return set == 0 || !eyeBox ? box : eyeBox.get() + (set - 1) * 4; }
  bool hasBox = false;
  float boxSize = 0;
  CDispLtype* ltype = nullptr;

 private:
  MPOINT box[4] = {};
  std::unique_ptr<MPOINT[]> eyeBox;  // left then right corners, when they differ from the display corners
};

class CDispPolygon : public CDispPaths {
 public:
  explicit CDispPolygon(vdPointSets pts);  // closes the ring when needed
  void Draw(CDisplay* d, CEntity* owner) override;
  int ContainsPoint(double x, double y) const override;
  int pattern = 0;
};

class CDispPolyPolygon : public CDispPolyPolyline {
 public:
  CDispPolyPolygon(vdPointSets pts, const std::vector<int>& counts, const MPOINT* box3x4 = nullptr);
  void Draw(CDisplay* d, CEntity* owner) override;
  int ContainsPoint(double x, double y) const override;
};

class CDispHatch : public CDispPaths {
 public:
  explicit CDispHatch(std::vector<MPOINT> pairs);
  void Draw(CDisplay* d, CEntity* owner) override;
  // The fill's segments are no vertex paths and give no nearest point.
  int HasVertices() const override { return 0; }
  int GetNumPoints(int) const override { return 0; }
  bool GetPoint(int, MPOINT*) const override { return false; }
  int HitRect(double l, double t, double r, double b) const override;
  bool Nearest(double, double, double, double, double, double, MPOINT*) const override { return false; }
};

class CDispPlineMark : public CDispPaths {
 public:
  CDispPlineMark(std::vector<MPOINT> points, int a, int b, int c);
  void Draw(CDisplay* d, CEntity* owner) override;
  // A mark is never picked, snapped to or measured as vertices.
  int HasVertices() const override { return 0; }
  int GetNumPoints(int) const override { return 0; }
  bool GetPoint(int, MPOINT*) const override { return false; }
  int HitRect(double, double, double, double) const override { return 0; }
  int HitPolygon(const MPOINT*, int) const override { return 0; }
  int HitFence(const MPOINT*, int) const override { return 0; }
  bool Nearest(double, double, double, double, double, double, MPOINT*) const override { return false; }
  int markId = 0;
  int markColor = 0, markWidth = 1, markFlag = 0;  // RGB, pen width, last value normalised
};

class CDispPoint : public CDispEntity {
 public:
  CDispPoint(const MPOINT pos[3], int flags, float size, vdPointSets figure, std::vector<int> counts);
  void CalcExtents() override;
  void Draw(CDisplay* d, CEntity* owner) override;
  int HitFence(const MPOINT* poly, int n) const override;
  MPOINT pos[3];
  vdPointSets figure;
  std::vector<int> counts;
  int flags = 0;
  float msize = 0;
};

class CDispLine : public CDispEntity {
 public:
  explicit CDispLine(const MPOINT p[6]);  // display a, b; left a, b; right a, b
  void CalcExtents() override;
  void Draw(CDisplay* d, CEntity* owner) override;
  int HitRect(double l, double t, double r, double b) const override;
  int HitPolygon(const MPOINT* poly, int n) const override;
  int HitFence(const MPOINT* poly, int n) const override;
  int HasVertices() const override { return 1; }
  int GetNumPoints(int) const override { return 2; }
  bool GetPoint(int index, MPOINT* out) const override;
  bool Nearest(double x, double y, double l, double t, double r, double b, MPOINT* out) const override;
  MPOINT p[6];
  CDispLtype* ltype = nullptr;
};

class CDispQuad : public CDispEntity {
 public:
  explicit CDispQuad(const MPOINT c[3][4], double width);
  void CalcExtents() override;
  void Draw(CDisplay* d, CEntity* owner) override;
  int ContainsPoint(double x, double y) const override;
  int HitRect(double l, double t, double r, double b) const override;
  int HitPolygon(const MPOINT* poly, int n) const override;
  int HitFence(const MPOINT* poly, int n) const override;
  int HasVertices() const override { return 1; }
  int GetNumPoints(int) const override { return 5; }
  bool GetPoint(int index, MPOINT* out) const override;
  MPOINT c[3][5];
  MPOINT mid[3][2];
  double width = 0;
};

class CDispXLine : public CDispEntity {
 public:
  CDispXLine(const MPOINT& base, const MPOINT& second, bool ray);
  void CalcExtents() override {}
  void Draw(CDisplay* d, CEntity* owner) override;
  int HitRect(double l, double t, double r, double b) const override;
  int HitPolygon(const MPOINT* poly, int n) const override;
  bool Nearest(double x, double y, double l, double t, double r, double b, MPOINT* out) const override;
  int HasVertices() const override { return 1; }
  int GetNumPoints(int) const override { return 2; }
  bool GetPoint(int index, MPOINT* out) const override;
  MPOINT base, second;
  bool ray;
};

class CDispNull : public CDispEntity {
 public:
  CDispNull(const MPOINT& pos, const char* text);
  void CalcExtents() override;
  void Draw(CDisplay* d, CEntity* owner) override;
  int HitFence(const MPOINT* poly, int n) const override;
  char text[32] = {};
  MPOINT pos;
};

// Draw callback of image primitives: returns 0 when the raster was drawn.
using vdImageDrawFn = int (*)(CEntity* image, void* dc, const void* clipRect, void* raster, const void* clipPixels,
                              int clipCount, double param);

// A length of n pixels in display units at the drawing context's current
// scale (CDisplay::DistWinToDisp); the display defines it.
double vdDistWinToDisp(const CDisplay* d, int n);

class CDispImage : public CDispEntity {
 public:
  CDispImage(std::vector<MPOINT> outline, std::vector<MPOINT> clip, bool framed, int halfW, int halfH, double param,
             vdImageDrawFn fn, const char* name, const MPOINT& normal);
  void CalcExtents() override;
  void Draw(CDisplay* d, CEntity* owner) override;
  int ContainsPoint(double x, double y) const override;
  int HitPolygon(const MPOINT* poly, int n) const override;
  int HitRect(double l, double t, double r, double b) const override;
  int HitFence(const MPOINT* poly, int n) const override;
  // The pixel rectangle of a point-size image in display units at the drawing
  // context's current scale, closed (five corners); false without a context.
  bool PixelRect(MPOINT out[5]) const;
  std::vector<MPOINT> outline, clip;
  bool framed;
  int halfW, halfH;
  const CDisplay* context = nullptr;  // the drawing context that made a point-size image
  double param;
  vdImageDrawFn fn;
  std::string name;
  MPOINT normal;
};

// The display record of one entity.
struct CDispItem {
  int painted = 0, erased = 0, highlight = 0, highlightLock = 0, fixedSize = 0, insert = 0, blink = 0,
      invisible = 0;
  int selMark = 0;  // marked by the selections of the display (CDisplay::SelectInWindow)
  // The entity is hidden (vdSetInvisible): the record stays invisible whatever
  // a paint's re-cull finds, which sets `invisible` for records outside the view.
  int entityHidden = 0;
  CEntity* entity = nullptr;
  int pageId = 1;
  MPOINT emin{}, emax{};
  float size = 0;
  short color = 7, lweight = 0;
  bool hasFill = false;
  bool bare = false;  // primitives dropped once the extents were taken
  CDispEntity* first = nullptr;
  CDispItem* next = nullptr;
  CDispLayer* owner = nullptr;

  CDispItem() = default;
  ~CDispItem() { FreePrimitives(); }
  CDispItem(const CDispItem&) = delete;
  CDispItem& operator=(const CDispItem&) = delete;
  void FreePrimitives();
  // Drops the primitives and keeps the extents (and the place in its layer).
  void DropPrimitives();
  void MergeExtents(const CDispEntity* prim);
  bool InsidePolygon(const MPOINT* pts, int n) const;

  // Queries and marks of a record; a null record answers 0 and changes nothing.
  // The extents as left, top, right, bottom.
  static void GetExtents(const CDispItem* item, double out[4]);
  // The paths of all primitives, and one by its running index over them.
  static int GetNumPaths(const CDispItem* item);
  static int GetPathSize(const CDispItem* item, int index);
  // The vertex with a running index over all paths of all primitives; null
  // outputs are skipped; false when there is no such vertex.
  static bool GetPathVertex(const CDispItem* item, int index, double* x, double* y);
  // The record no longer stands for its entity: erased, and neither highlighted,
  // locked nor painted.
  static void MarkErased(CDispItem* item);
  static void SetErased(CDispItem* item, int value);
  static int GetHighlight(const CDispItem* item);
  static void SetBlink(CDispItem* item, int value);
};

class CDispLayer : public CVdObj {
 public:
  CDispLayer(std::uint32_t id, int color, int off, int locked, int printable);
  ~CDispLayer() override;
  CDispItem* NewItem();
  CDispEntity* AppendPrimitive(CDispEntity* prim);
  void FreeItems();
  // Unlinks the record wherever it stands (regeneration passes the first one)
  // and frees it with its primitives.
  void RemoveFirstItem(CDispItem* item);
  int CountPrimitives() const;

  CDispItem* first = nullptr;
  CDispItem* last = nullptr;
  CDispEntity** append = nullptr;
  short color = 7;
  std::uint8_t hidden = 0, off = 0, locked = 0, notPrintable = 0;
  int order = 0;
};

class CDispLtype : public CVdObj {
 public:
  struct Element {
    double length = 0;  // > 0 dash, < 0 gap, 0 dot
    std::vector<MPOINT> shape;
    std::vector<int> runs;
    std::uint8_t filled = 0;
  };
  CDispLtype(std::uint32_t id, std::vector<Element> elements);
  double patternLength = 0;
  std::vector<Element> elements;  // at most 15
};

class CDispPage : public CVdObj {
 public:
  CDispPage(std::uint32_t id, const char* name, int width, int height);
  void ResetExtents();
  void MergeExtents(const CDispItem& item);
  char name[64] = {};
  int width = 0, height = 0;
  int hasPaper = 0;
  double xmin = 0, ymin = 0, xmax = 100, ymax = 100;
  int started = 0;
};

class CVertex : public CVdObj {
 public:
  CVertex(double x, double y, double z, std::uint8_t flag) : x(x), y(y), z(z), flag(flag) {}
  double x, y, z;
  std::uint8_t flag;
};

// Whether a pick inside a closed polyline's outline finds it (a display setting).
void vdSetPickInsidePolylines(int v);
int vdGetPickInsidePolylines();
