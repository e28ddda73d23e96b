#pragma once
// A surface model drawn in the plan as coloured elevation bands: the band
// rings are built on a worker thread, uploaded once, and drawn every frame
// through an ImGui draw-list callback with OpenGL 3.3 (stencil passes into an
// offscreen target, then one blended copy into the plan's clip rectangle).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pg/ground/iso_bands.h"

struct ImDrawList;

namespace lumetra {

struct DtmIsoBandsJob {
  std::atomic<bool> done{false};  // set last
  std::shared_ptr<const pg::DtmIsoBands> result;
  std::string error;
  double elapsedMs = 0;
};

// The band interval the renderer works with: below 0.01 m (or not a number) 5 m.
double NormalisedBandStep(double step);
// The first interval of the proposal table that is at least
// max(high - low, 0.5) / 12 (about a dozen bands over the relief), else 1000.
double ProposedBandStep(double low, double high);
// The status text of a finished build: "ready levels=... rings=... points=... step=... m in ... ms".
std::string BandsReadyStatus(const pg::DtmIsoBands& bands, double elapsedMs);

class DtmIsoBandsRenderer {
 public:
  DtmIsoBandsRenderer() = default;
  DtmIsoBandsRenderer(const DtmIsoBandsRenderer&) = delete;
  DtmIsoBandsRenderer& operator=(const DtmIsoBandsRenderer&) = delete;

  // heights: cols x rows, row-major, NaN where there is no height. Once per
  // frame; true when the bands are ready to draw.
  bool Update(const std::vector<float>& heights, int32_t cols, int32_t rows, double cell, double step, uint64_t key);
  // corners: the screen images of grid points (0, rows), (cols, rows), (0, 0);
  // clip: min x, min y, max x, max y in user-interface coordinates.
  void Draw(ImDrawList* draw, const float corners[6], const float clip[4], float opacity);
  // Releases the GL objects (the context must be current) and the job.
  void Reset();
  // The last failure of a queued draw, process-wide; the caller logs and empties it.
  static std::string& DrawError();
  // Every 3600 draws: the draw cost summary; the counters start again.
  static bool CostText(std::string& text);

  const std::string& Status() const { return status; }
  bool Ready() const { return ready; }

  // Used by the queued draw; corners and clip in framebuffer pixels (y from the top).
  bool Render(const float corners[6], int clipX, int clipY, int clipW, int clipH, int viewportW, int viewportH,
              float opacity, std::string& error);

  struct Payload {
    DtmIsoBandsRenderer* renderer = nullptr;
    float corners[6] = {};
    float clip[4] = {};
    float viewport[4] = {};
    float opacity = 1;
  };

 private:
  bool Upload(std::string& error);
  void ReleaseGl();

  uint32_t buffer = 0, texture = 0;
  int32_t cols = 0, rows = 0;
  int64_t firstLevel = 0;
  std::shared_ptr<const pg::DtmIsoBands> geometry;
  bool ready = false;
  std::shared_ptr<DtmIsoBandsJob> job;
  uint64_t key = 0;
  double step = 0;
  std::string status = "idle";
  Payload payload;  // one queued draw per frame
};

}  // namespace lumetra
