#include "db/engine_context.h"

#include <algorithm>

namespace {

constexpr double kPolarIncrements[8] = {90, 45, 30, 22.5, 18, 15, 10, 5};

}  // namespace

EngineContext& vdEngine() {
  // The one context of the process, made on the first call from whichever thread.
  // Never destroyed: drawings and callbacks may still reach it while the process ends.
  static EngineContext* const engine = new EngineContext;
  return *engine;
}

vdSettings& vdGlobalSettings() { return vdEngine().settings; }
vdPlatformState& vdPlatform() { return vdEngine().platform; }

vdDrawingSettings* vdDrawingState(const CDwgEdit* d) {
  if (!d) return nullptr;
  auto& slot = vdEngine().drawings[d];
  if (!slot) slot = std::make_unique<vdDrawingSettings>();
  return slot.get();
}

void vdCopyFileSnapSettings(const vdDrawingSettings& from, vdDrawingSettings* to) {
  to->snap_on = from.snap_on;
  to->snap_mode = from.snap_mode;
  to->polar_on = from.polar_on;
  to->polar_inc = from.polar_inc;
  to->polar_add_on = from.polar_add_on;
  to->polar_rel = from.polar_rel;
  to->polar_dist_on = from.polar_dist_on;
  to->polar_dist = from.polar_dist;
  to->polar_angles = from.polar_angles;
}

double vdPolarIncrement(int code) { return kPolarIncrements[code >= 0 && code <= 7 ? code : 0]; }

std::vector<double> vdPolarTrackingList(const vdDrawingSettings& s) {
  const double step = vdPolarIncrement(s.polar_inc);
  std::vector<double> list;
  for (int i = 0; i * step < 360; ++i) list.push_back(i * step);
  if (!s.polar_add_on) return list;
  const size_t multiples = list.size();
  for (double a : s.polar_angles) {
    const double wide = double(float(a));
    if (std::find(list.begin(), list.begin() + long(multiples), wide) == list.begin() + long(multiples)) list.push_back(wide);
  }
  std::sort(list.begin(), list.end());
  return list;
}
