/*
 * Reads and writes the intrinsic parameters by index through one pointer table, whose order has to
 * match kIntrinsicNames and the bits of the hold masks.
 */
#include "tools/trianor/at_types.h"

namespace lumetra::at {

const char* const kIntrinsicNames[9] = {"f", "cx", "cy", "k1", "k2", "k3", "p1", "p2", "b1"};

namespace {
double* Slot(CameraParams& p, int i) {
  double* slots[9] = {&p.f, &p.cx, &p.cy, &p.k1, &p.k2, &p.k3, &p.p1, &p.p2, &p.b1};
  return i >= 0 && i < 9 ? slots[i] : nullptr;
}
}  // namespace

double CameraParams::Intrinsic(int i) const {
  // The const_cast only lets both accessors share Slot; nothing is written through the pointer
  // here.
  const double* slot = Slot(const_cast<CameraParams&>(*this), i);
  return slot ? *slot : 0;
}

void CameraParams::SetIntrinsic(int i, double value) {
  if (double* slot = Slot(*this, i)) *slot = value;
}

const char* GeoreferenceName(Georeference g) {
  switch (g) {
    case Georeference::Gnss: return "GNSS";
    case Georeference::GroundPoints: return "ground points";
    default: return "none (free block)";
  }
}

}  // namespace lumetra::at
