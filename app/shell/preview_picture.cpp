/*
 * Keeps the preview file in step with the active block by comparing file times, and renders away
 * from the frame loop. Update first collects a finished job, then judges the current folder and
 * block time, and starts a worker if the picture is missing or older. The worker and Update share
 * just the Job record.
 */
#include "app/shell/preview_picture.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "app/foundation/log.h"
#include "app/shell/project_preview.h"
#include "app/shell/shell_clock.h"
#include "app/shell/stereo_link.h"
#include "app/shell/shell_text.h"
#include "base/worker.h"
#include "pg/block_mosaic.h"
#include "project/layout.h"
#include "project/storage.h"

namespace lumetra {

namespace fs = std::filesystem;

// The worker fills written and message before it sets done, and Update reads them after seeing
// done. That order is what lets the two plain fields go without a lock.
struct PreviewPicture::Job {
  std::atomic<bool> done{false};
  bool written = false;
  std::string message;
};

namespace {

void RenderPreview(const std::shared_ptr<PreviewPicture::Job>& job, const pg::PhotoBlock& block, double ground,
                   const fs::path& file) {
  const double t0 = SteadySeconds();
  std::string error;
  const pg::BlockMosaic mosaic = pg::RenderBlockMosaic(block, ground, 640, 360, {}, &error);
  if (mosaic.ok) {
    // The picture writer takes the rows bottom first.
    const size_t row = static_cast<size_t>(mosaic.width) * 4;
    std::vector<uint8_t> flipped(mosaic.rgba.size());
    // Reverses the rows: with a height of 360, output row 0 comes from mosaic row 359 and row 359
    // from row 0.
    for (int y = 0; y < mosaic.height; ++y) {
      std::copy_n(mosaic.rgba.begin() + static_cast<ptrdiff_t>(row * (mosaic.height - 1 - y)), row,
                  flipped.begin() + static_cast<ptrdiff_t>(row * y));
    }
    job->written = SavePreviewPng(file, flipped.data(), mosaic.width, mosaic.height);
    char text[512];
    std::snprintf(text, sizeof text, "%s %s: %d images, ground z %.2f, %.2f s", job->written ? "written" : "NOT written",
                  PathText(file).c_str(), mosaic.imagesDrawn, ground, SteadySeconds() - t0);
    job->message = text;
  } else {
    job->message = "not rendered: " + error;
  }
  job->done = true;
}

}  // namespace

PreviewPicture::PreviewPicture(Host host) : host_(std::move(host)) {}
PreviewPicture::~PreviewPicture() = default;

void PreviewPicture::Update() {
  if (job_) {
    if (!job_->done) return;
    if (job_->written) {
      LogInfo("[preview] %s", job_->message.c_str());
    } else {
      LogError("preview", "%s", job_->message.c_str());
    }
    // No return here: the same call goes on to judge the block, which may have changed during the
    // rendering.
    job_.reset();
  }
  StereoLink* stereo = host_.stereo();
  const pg::PhotoBlock* block = stereo->Block();
  const fs::path folder = host_.projectFolder();
  if (folder.empty() || !stereo->HasBlock() || !block) return;
  std::error_code ec;
  const fs::file_time_type blockTime =
      fs::last_write_time(project::ProjectLayout::ActiveBlockJsonPath(folder), ec);
  if (ec) return;
  const std::string key = PathText(folder) + "|" + std::to_string(blockTime.time_since_epoch().count());
  if (key == key_) return;
  const fs::path file = ProjectPreviewPath(folder);
  const fs::file_time_type previewTime = fs::last_write_time(file, ec);
  // Equal times count as up to date. A picture that is missing or can't be read sets ec and so
  // leads to a rendering.
  if (!ec && previewTime >= blockTime) {
    key_ = key;
    return;
  }
  const std::optional<double> ground = stereo->NavigationHeight();
  // The key is not stored yet, so the next frame asks again until a height is known.
  if (!ground) return;
  // Stored before the outcome is known: a rendering that fails is not repeated every frame, but
  // waits for a new block time, another folder or ForgetJudged.
  key_ = key;
  auto job = std::make_shared<Job>();
  job_ = job;
  // Detached: the worker keeps its own reference to the record and a copy of
  // the block, and touches nothing else but the preview file.
  const lumetra::base::Status started = lumetra::base::Worker::StartDetached(
      "preview", [job, copy = *block, z = *ground, file] { RenderPreview(job, copy, z, file); });
  // The project then keeps the picture it had; the next change of the block tries again.
  if (!started) {
    LogThreadRefused("preview", "the project's preview picture", started.message());
    job_.reset();
  }
}

}  // namespace lumetra
