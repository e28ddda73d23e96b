// CEntImage: a raster image placed in the drawing (a file or a host placeholder
// picture): pixels of a size in drawing units at an insertion point, turned by an
// angle in its plane, with an optional clip polygon in pixel coordinates.
#pragma once
#include <vector>

#include "db/entity.h"

enum : uint8_t { kImgPlaceholder = 0x01, kImgUnscaled = 0x02 };

class CEntImage : public CEntity {
 public:
  // flags: 1 placeholder; 0x10, 0x20, 0x40 are kept as given.
  CEntImage(uint32_t id, uint32_t placeholder, uint8_t flags, CDrawing* dwg);
  CEntImage(uint32_t id, const CEntImage& src);

  void SetNormal(double x, double y, double z) override;
  int Write(CVecStream* s) override;  // 0 for a file image without a path
  int Read(CVecStream* s, CDrawing* dwg) override;
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;  // unturned rectangle
  void ShowProps(CDrawing* dwg) override;
  int SetProp(CDrawing* dwg, int prop_id, const char* text) override;
  int GetNumGrips() override { return IsUnscaled() ? 1 : 4; }
  void GetGrips(MPOINT* pts) override;  // lower left, upper left, upper right, lower right
  int GetGrip(int index, MPOINT* pt, int* kind) override;
  void MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) override;
  void MoveGrips(CDisplay* disp, const int* indexes, int count, double dx, double dy, double dz) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) override;
  void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& factors) override;
  void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntImage(new_id, *this); }
  virtual void SetFile(const char* path);  // null: unchanged; marks modified

  bool IsUnscaled() const { return (m_flags2 & kImgUnscaled) != 0; }
  bool IsPlaceholder() const { return (m_flags2 & kImgPlaceholder) != 0; }
  void PutFile(const char* path);
  const char* GetFile() const { return m_file; }
  void SetClipCount(int n);  // n < 3: no clip polygon
  void SetPixelSizeX(double v);  // <= 0: unscaled, both sizes 0
  void SetPixelSizeY(double v);
  void SetXAxis(const MPOINT& x);
  MPOINT GetXAxis() const { return {m_axes.m[0], m_axes.m[3], m_axes.m[6]}; }
  MPOINT GetYAxis() const { return {m_axes.m[1], m_axes.m[4], m_axes.m[7]}; }

  // Scale of the exports: 1 / pixel size, 1 when unscaled; setters take scale > 0.
  double GetScaleX() const { return m_psx > 0 ? 1 / m_psx : 1; }
  double GetScaleY() const { return m_psy > 0 ? 1 / m_psy : 1; }
  void PutScale(double s);
  void PutScaleX(double s);
  void PutScaleY(double s);

  MPOINT ImageToModel(const MPOINT& local) const;
  MPOINT ModelToImage(const MPOINT& model) const;
  MPOINT PixelToModel(int px, int py) const;
  // Closed outline (first point repeated): the clip polygon when clipping is on.
  std::vector<MPOINT> GetOutline(bool use_clip) const;
  double Width() const { return IsUnscaled() ? m_pixW : m_pixW * m_psx; }
  double Height() const { return IsUnscaled() ? m_pixH : m_pixH * m_psy; }

  CDrawing* m_dwg;
  MPOINT m_ins{};
  double m_pixW = 10, m_pixH = 10;
  double m_psx = 1, m_psy = 1;
  double m_angle = 0;
  uint32_t m_placeholder;
  uint8_t m_flags2;
  uint8_t m_switch = 0, m_clipShown = 0, m_clipOn = 0;
  std::vector<double> m_clipX, m_clipY;
  char m_file[256] = {};
  vdMat3 m_axes{}, m_invAxes{};

 private:
  struct Shape {
    MPOINT ins;
    double angle, psx, psy;
  };
  void Finish(CDisplay* disp, const Shape& s);
  void SetPixelSize(double* size, double v);
  MPOINT Turned(double u, double v) const;
  void UpdateInverse();
  void NameCustom();
};

// Places a placeholder image on the current layer with the current properties
// (body of CadAddImagePlace): sizes <= 0 make it unscaled. Null without a layer.
CEntImage* vdAddImagePlace(CDrawing* dwg, uint32_t placeholder, double pix_w, double pix_h, const MPOINT& ins,
                           double psx, double psy, double angle, const MPOINT& normal, const MPOINT& x_axis);

// Registers the image class with the layer reader and the display.
void vdRegisterImageType();
