/*
 * Passes progress, log lines and failures of a run to optional callbacks, and measures two
 * properties of an image block. An unset callback is skipped, so callers need not test for it. The
 * block tests read images, cameras and tracks without changing them.
 */
#include "tools/trianor/adjust/run_reporting.h"

#include <cmath>

#include "tools/trianor/text_format.h"

namespace lumetra::at {

void ReportProgress(const AtCallbacks& callbacks, const std::string& key, int count, int total,
                    const std::string& text) {
  if (callbacks.progress) callbacks.progress(key, count, total, text);
}

// A null flag means the run cannot be cancelled.
bool IsCancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// The constant false lets a caller store the error and leave in one return statement.
bool FailRun(AtRun& run, const AtCallbacks& callbacks, const std::string& message) {
  run.error = message;
  if (callbacks.log) callbacks.log("error: " + message);
  return false;
}

// The progress callback gets the index as given, the log line counts from 1.
void ReportEcwProgress(const AtCallbacks& callbacks, int index, int total, const std::string& name) {
  ReportProgress(callbacks, "ecw", index, total, name);
  if (!name.empty() && callbacks.log)
    callbacks.log("ECW " + std::to_string(index + 1) + "/" + std::to_string(total) + ": " + name);
}

std::vector<std::string> UnconvergedStages(const std::vector<AdjustStageResult>& stages) {
  std::vector<std::string> out;
  for (const AdjustStageResult& stage : stages)
    if (!stage.converged)
      out.push_back(Format("%s: the solve did not converge (stopped after %d iterations)", stage.name.c_str(),
                           stage.iterations));
  return out;
}

bool IsNadirBlock(const std::vector<AtImage>& images) {
  const double limit = std::cos(20 * 0.017453292519943295);
  int n = 0, tilted = 0;
  for (const AtImage& image : images) {
    if (!image.oriented) continue;
    ++n;
    // The absolute value accepts a viewing axis pointing either way along the vertical; below cos
    // 20° = 0.940 the image counts as tilted.
    if (std::fabs(image.rotation[8]) < limit) ++tilted;
  }
  // The comparison is strict: 1 tilted image of 100 passes, 2 do not, and with 50 or fewer a
  // single one fails the block.
  return n > 0 && tilted < 0.02 * n;
}

double CornerReachFraction(const std::vector<AtCamera>& cameras, const std::vector<AtImage>& images,
                           const std::vector<Track>& tracks) {
  long looked = 0, reached = 0;
  for (const Track& track : tracks)
    for (const TrackObservation& o : track.observations) {
      // Observations without a valid image and camera are left out of both counts, so they do not
      // dilute the share.
      if (o.imageIndex < 0 || o.imageIndex >= static_cast<int>(images.size())) continue;
      const int c = images[o.imageIndex].cameraIndex;
      if (c < 0 || c >= static_cast<int>(cameras.size())) continue;
      const double w = cameras[c].widthPx, h = cameras[c].heightPx;
      ++looked;
      // For a 1000 x 800 frame the half diagonal is 640.3 px and the limit 576.3 px.
      if (std::hypot(o.x - w / 2, o.y - h / 2) > 0.9 * std::hypot(w / 2, h / 2)) ++reached;
    }
  return looked ? static_cast<double>(reached) / static_cast<double>(looked) : 0;
}

}  // namespace lumetra::at
