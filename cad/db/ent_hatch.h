// CEntHatch: an area bounded by closed loops, filled solid or with a pattern of
// families of parallel dashed lines.
#pragma once
#include <cstdint>
#include <vector>

#include "db/entity.h"

// One line family of a pattern (114 bytes in the drawing file).
struct vdPatternLine {
  double angle = 0;  // radians, relative to the hatch angle
  double x0 = 0, y0 = 0;
  double dx = 0, dy = 0;
  uint16_t dash_count = 0;  // 0..8
  double dash[8] = {};      // > 0 drawn, < 0 gap, 0 dot
  double length = 0;        // sum of the absolute dash values
};

class CEntHatch : public CEntity {
 public:
  static constexpr int kMaxPatternLines = 22;

  explicit CEntHatch(uint32_t id);
  CEntHatch(uint32_t id, const CEntHatch& src);

  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;
  void ShowProps(CDrawing* dwg) override;
  int SetProp(CDrawing* dwg, int prop_id, const char* text) override;
  int GetNumGrips() override { return 1; }
  void GetGrips(MPOINT* pts) override { pts[0] = m_ref; }
  int GetGrip(int index, MPOINT* pt, int* kind) override;
  void MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) override;
  void MoveGrips(CDisplay* disp, const int* indexes, int count, double dx, double dy, double dz) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) override;
  void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& factors) override;
  void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntHatch(new_id, *this); }

  // Loops of world points (sizes[i] points each) become the boundary, in the OCS.
  int SetBoundary(const MPOINT* pts, const int32_t* sizes, int loops);
  void PutSeedPoints(const MPOINT* pts, int count);
  void PutAngle(double radians);  // within -6.283..6.283
  void PutScale(double scale);    // within 1e-4..1000

  // Pattern: from a named pattern of a pattern file, or (no file) a definition text.
  // 0 when the file was given and the pattern is not in it (the hatch unchanged).
  int PutPattern(const char* file, const char* name_or_definition);
  // Records from a definition text; false (and a solid hatch) for a text of at most two characters.
  bool ParsePattern(const char* text);
  double GetSize() const;
  // Pattern segments as pairs of world points; count receives the number of points.
  void GetPatternSegments(MPOINT* pts, int* count, int capacity) const;

  // Old boundary paths of files of version 630 and below.
  bool HasOldPaths() const { return !m_oldPath.empty(); }
  // Flattens the old paths: with loop_sizes, only fills pts and the sizes; without,
  // moves the points by the old placement and makes them the boundary.
  int ConvertOldPaths(std::vector<MPOINT>* pts, std::vector<int32_t>* loop_sizes);
  void GetOldPathsCentre();

  char m_name[64] = {};
  uint8_t m_first = 1, m_solid = 1;
  int16_t m_word1 = 0, m_word2 = 1;
  double m_angle = 0, m_scale = 1;
  uint8_t m_flag2 = 0;
  double m_factor = 1;
  std::vector<MPOINT> m_seeds;
  std::vector<vdPatternLine> m_lines;
  std::vector<MPOINT> m_verts;    // all loops, OCS of the normal
  std::vector<int32_t> m_loops;   // vertex count of each loop
  MPOINT m_ref{};                 // the grip: mean of the vertices
  std::vector<uint8_t> m_oldPath;
  MPOINT m_oldPivot{}, m_oldTarget{};
  double m_oldRotation = 0, m_oldScale = 1;

 private:
  struct Shape {
    std::vector<MPOINT> verts;
    MPOINT ref;
    double scale;
  };
  void Finish(CDisplay* disp, const Shape& before);
  void Translate(double dx, double dy);
  void UpdateRef();
};

// Registers the hatch class with the layer reader and the display.
void vdRegisterHatchType();
