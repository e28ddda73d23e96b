// CEntDim: a dimension (linear, aligned, angular, radius, diameter, ordinate)
// stored as its definition points; the lines, arcs and text are generated when it
// is drawn. CEntDimEx is the same entity with a value set from outside.
#pragma once
#include <cstdint>

#include "db/entity.h"

class CDimStyle;

enum : uint8_t {
  kDimRotated = 0, kDimAligned = 1, kDimAngular2L = 2, kDimDiameter = 3, kDimRadius = 4, kDimAngular3P = 5,
  kDimOrdinate = 6, kDimNone = 7,
};
constexpr uint8_t kDimOrdinateX = 0x40;  // kind byte: an ordinate dimension measures X

// Placement flag bits of the dimension text.
enum : uint8_t { kDimTextDefault = 0x01, kDimTextOnLine = 0x02 };

// The number format of the value text, filled by the drawing routine from the style.
// Its 64-byte form (little-endian): unit format i32, precision i32, round-off f64,
// trim u32, separator i16, prefix char[16], suffix char[18], scale f64.
struct vdDimNumFormat {
  int32_t unit_format = 2;
  int32_t precision = 2;
  double round_off = 0;
  uint32_t trim = 0;
  int16_t separator = '.';
  char prefix[16] = {};
  char suffix[18] = {};
  double scale = 1;

  static constexpr int kSize = 64;
  void ToBytes(uint8_t out[kSize]) const;
  static vdDimNumFormat FromBytes(const uint8_t in[kSize]);
};

// Finds the circle, arc or ellipse under a model point of the active editor (the
// picking side installs it): 1 with its centre and horizontal radius in the plane
// of the point's coordinates, 0 when nothing of that type is there.
using vdCircleAtPointFn = int (*)(const MPOINT& pt, MPOINT* centre, double* radius);
void vdSetCircleAtPoint(vdCircleAtPointFn fn);

class CEntDim : public CEntity {
 public:
  CEntDim(uint32_t id, int kind, uint8_t type = kEntDim);
  CEntDim(uint32_t id, const CEntDim& src);

  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;  // P5 both corners; 0
  void ShowProps(CDrawing* dwg) override;
  int SetProp(CDrawing* dwg, int prop_id, const char* text) override;
  int GetNumGrips() override;
  void GetGrips(MPOINT* pts) override;  // world coordinates
  int GetGrip(int index, MPOINT* pt, int* kind) override;
  void MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) override;
  void MoveGrips(CDisplay* disp, const int* indexes, int count, double dx, double dy, double dz) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) override;
  void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& factors) override;
  void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntDim(new_id, *this); }
  int GetKind() const override { return m_kind & 7; }
  // Measures the value (and the direction, bisector, vertex and side) from the points.
  virtual void CalcValue();

  // The point of an exported index for the kind ((0,0,0) for an unlisted index), and
  // storing it with the re-measuring and text rules of the kind.
  MPOINT GetPoint(int index) const;
  void PutPoint(int index, const MPOINT& p);
  void PutP1(const MPOINT& p) { m_p[1] = p; SetModified(1); }
  void PutP2(const MPOINT& p) { m_p[2] = p; SetModified(1); }
  void PutP3(const MPOINT& p) { m_p[3] = p; SetModified(1); }
  void PutP4(const MPOINT& p) { m_p[4] = p; SetModified(1); }
  void PutP5(const MPOINT& p) { m_p[5] = p; SetModified(1); }
  void PutP6(const MPOINT& p) { m_p[6] = p; SetModified(1); }
  void PutRotation(double a) { m_rotation = a; SetModified(1); }
  void PutStyleID(uint32_t id) { m_styleId = id; SetModified(1); }
  // Stores at most the first 31 bytes of a multibyte text ("" or null: none).
  void PutText(const char* text);
  // The public type number: 1 horizontal, 2 rotated, 3 aligned, 4 X / 5 Y ordinate,
  // 6 three-point angular, 7 two-line angular, 8 radius, 9 diameter, 0 none.
  int GetPublicType() const;

  // Ends of the dimension line of the linear kinds (else (0,0,0) and (10,10,10)).
  void GetDimLine(MPOINT* f1, MPOINT* f2) const;

  // Text rules.
  void PlaceTextDefault();
  void SnapText();
  void KeepTextPlace();
  void SnapToCircle();

  // Geometry for drawing (object coordinates unless stated).
  int GetExtLine(int side, MPOINT* start, MPOINT* end) const;
  // The dimension arc of the angular kinds in world points (at most 300); 0 points otherwise.
  void GetArcPoints(MPOINT* pts, int* count, int quality) const;
  void GetOrdinateLeader(MPOINT leader[4], double step, double half_text, MPOINT* text_pt,
                         double* text_angle) const;
  int NeedsTextLeader(double text_height) const;
  // The shown text, at most kMaxShownText - 1 UTF-16 units (out holds kMaxShownText).
  static constexpr int kMaxShownText = 256;
  void FormatValue(char16_t* out, const vdDimNumFormat& fmt) const;

  uint8_t m_kind;
  uint8_t m_reservedByte = 0;
  MPOINT m_p[7] = {};
  uint8_t m_reserved1[8] = {};
  double m_rotation = 0, m_direction = 0;
  uint8_t m_reserved2[8] = {}, m_reserved3[8] = {};
  int16_t m_reserved4 = 1, m_reserved5 = 2;
  double m_reserved6 = 0.5;
  double m_value = 0;
  uint32_t m_blockId = 0, m_styleId = 0;
  uint8_t m_reserved7[8] = {};
  char m_text[32] = {};
  uint8_t m_place = 0;
  // Derived, not stored.
  double m_bisector = 0;
  MPOINT m_vertex{};
  uint8_t m_side = 0;
  double m_blockScale = 1, m_blockRotation = 0;

 protected:
  struct State;
  State SaveState() const;
  void RestoreState(const State& s);
  void FinishEdit(CDisplay* disp, const State& before);
  void ApplyGrip(int index, const MPOINT& d, const MPOINT* orig_p2p3);
  const CDimStyle* Style() const;
  void ArcCentre(MPOINT* c, MPOINT* q) const;
};

class CEntDimEx : public CEntDim {
 public:
  CEntDimEx(uint32_t id, int kind) : CEntDim(id, kind, kEntDimEx) {}
  CEntDimEx(uint32_t id, const CEntDimEx& src) : CEntDim(id, src) {}
  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntDimEx(new_id, *this); }
  void CalcValue() override {}
};

// Registers the dimension classes with the layer reader and the display.
void vdRegisterDimTypes();
