// CEntCustom: an entity whose shape and behaviour belong to the host. The engine
// stores a host type number and an opaque block of bytes; everything else is asked
// of the host through the "CEnt..." event callbacks (vdGetEventFn), each skipped
// when the host did not register it.
#pragma once
#include <vector>

#include "db/entity.h"

// Host callbacks; every one receives the entity's drawing and the entity first.
using vdCEntNumGripsFn = void (*)(void* dwg, void* ent, int* count);
using vdCEntGetGripFn = void (*)(void* dwg, void* ent, int index, double* x, double* y, double* z);
using vdCEntGetExtsFn = void (*)(void* dwg, void* ent, double* x0, double* y0, double* z0, double* x1, double* y1,
                                 double* z1);
using vdCEntNotifyFn = void (*)(void* dwg, void* ent);  // GetName, GetProps
using vdCEntPutPropFn = void (*)(void* dwg, void* ent, int row, const char* text);
using vdCEntMoveFn = void (*)(void* dwg, void* ent, double dx, double dy, double dz);
using vdCEntMoveGripFn = void (*)(void* dwg, void* ent, int index, double dx, double dy, double dz);
using vdCEntRotateFn = void (*)(void* dwg, void* ent, double cx, double cy, double cz, double angle, double ax,
                                double ay, double az);
using vdCEntScaleFn = void (*)(void* dwg, void* ent, double bx, double by, double bz, double fx, double fy,
                               double fz);
using vdCEntMirrorFn = void (*)(void* dwg, void* ent, double slope, double intercept, double* normal);
using vdCEntDisplayFn = void (*)(void* dwg, void* ent, int mode, void* display);

class CEntCustom : public CEntity {
 public:
  CEntCustom(uint32_t id, int type, CDrawing* dwg);
  CEntCustom(uint32_t id, const CEntCustom& src);  // owns its own copy of the bytes

  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;
  void BindDrawing(CDrawing* dwg) override { m_dwg = dwg; }
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;
  void ShowProps(CDrawing* dwg) override;
  int SetProp(CDrawing* dwg, int prop_id, const char* text) override;
  int GetNumGrips() override;
  void GetGrips(MPOINT* pts) override;
  int GetGrip(int index, MPOINT* pt, int* kind) override;
  void MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) override;
  void MoveGrips(CDisplay* disp, const int* indexes, int count, double dx, double dy, double dz) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) override;
  void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) override;
  void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntCustom(new_id, *this); }

  int PutData(const void* bytes, uint32_t size);
  const std::vector<uint8_t>& GetData() const { return m_data; }
  int GetCustomType() const { return m_customType; }
  // The host's name for the entity (host text 28529 when it gives none); buf holds 512 bytes.
  void GetName(char* buf) const;
  // Draws the entity through the host's display callback.
  void Draw(CDisplay* disp, int mode);
  // Row index handed to the host for a property id of 10000 and up.
  static int RowIndex(int prop_id);

  CDrawing* m_dwg;
  int32_t m_customType;

 private:
  template <class F>
  void Edit(CDisplay* disp, F&& call);
  std::vector<uint8_t> m_data;
};
