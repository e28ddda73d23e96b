// The project's preview picture: the block's photographs cast on the ground,
// made on a worker thread whenever the active block.json is newer than it.
#include <atomic>
#include <chrono>
#include <cstdio>

#include "app/foundation/log.h"
#include "app/shell/app_shell.h"
#include "app/shell/project_preview.h"
#include "app/shell/shell_clock.h"
#include "app/shell/shell_text.h"
#include "base/worker.h"
#include "pg/block_mosaic.h"
#include "project/layout.h"
#include "project/storage.h"

namespace lumetra {

namespace fs = std::filesystem;

struct AppShell::PreviewJob {
  std::atomic<bool> done{false};
  bool written = false;
  std::string message;
};

namespace {

void RenderPreview(const std::shared_ptr<AppShell::PreviewJob>& job, const pg::PhotoBlock& block, double ground,
                   const fs::path& file) {
  const double t0 = SteadySeconds();
  std::string error;
  const pg::BlockMosaic mosaic = pg::RenderBlockMosaic(block, ground, 640, 360, {}, &error);
  if (mosaic.ok) {
    // The picture writer takes the rows bottom first.
    const size_t row = static_cast<size_t>(mosaic.width) * 4;
    std::vector<uint8_t> flipped(mosaic.rgba.size());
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

void AppShell::UpdatePreview() {
  if (previewJob) {
    if (!previewJob->done) return;
    if (previewJob->written) {
      LogInfo("[preview] %s", previewJob->message.c_str());
    } else {
      LogError("preview", "%s", previewJob->message.c_str());
    }
    previewJob.reset();
  }
  const pg::PhotoBlock* block = stereo->Block();
  if (!project || !stereo->HasBlock() || !block) return;
  const fs::path folder = project->folder;
  std::error_code ec;
  const fs::file_time_type blockTime =
      fs::last_write_time(project::ProjectLayout::ActiveBlockJsonPath(folder), ec);
  if (ec) return;
  const std::string key = PathText(folder) + "|" + std::to_string(blockTime.time_since_epoch().count());
  if (key == previewKey) return;
  const fs::path file = ProjectPreviewPath(folder);
  const fs::file_time_type previewTime = fs::last_write_time(file, ec);
  if (!ec && previewTime >= blockTime) {
    previewKey = key;
    return;
  }
  const std::optional<double> ground = stereo->NavigationHeight();
  if (!ground) return;
  previewKey = key;
  auto job = std::make_shared<PreviewJob>();
  previewJob = job;
  // Detached: the worker keeps its own reference to the record and a copy of
  // the block, and touches nothing else but the preview file.
  lumetra::base::Worker::StartDetached("preview", [job, copy = *block, z = *ground, file] { RenderPreview(job, copy, z, file); });
}

}  // namespace lumetra
