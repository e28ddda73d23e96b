/*
 * Keeps a project's dataset.json and description in step with its active block file. Update runs
 * on the frame's thread: it judges the state by project folder and block write time, starts a
 * worker on a copy of the block, and a later call takes the result and hands it to Publish. The
 * worker and the frame share one Description, whose flag says when the frame may read it. A
 * wizard's summary that arrives before there is an orientation is held in memory and serves as the
 * earlier description later.
 */
#include "app/shell/dataset_after_import.h"

#include <atomic>
#include <optional>
#include <system_error>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/import/dataset_description.h"
#include "app/shell/shell_clock.h"
#include "app/shell/stereo_link.h"
#include "base/status.h"
#include "pg/import/dataset_summary.h"
#include "pg/import/summarize_block.h"
#include "pg/photo_block.h"
#include "project/layout.h"
#include "project/path_rules.h"

namespace lumetra {

namespace fs = std::filesystem;

DatasetAfterImport::DatasetAfterImport(Host host) : host_(std::move(host)) {}
DatasetAfterImport::~DatasetAfterImport() = default;

void DatasetAfterImport::KeepForFirstBlock(std::shared_ptr<const photoimport::DatasetSummary> summary,
                                           const fs::path& folder) {
  pending_ = std::move(summary);
  pendingFolder_ = folder;
}

// A null summary still drops whatever was kept before, so an older project's description cannot
// linger.
void DatasetAfterImport::Keep(const photoimport::DatasetSummary* summary, const fs::path& folder) {
  pending_.reset();
  pendingFolder_.clear();
  if (!summary) return;
  const fs::path file =
      project::ProjectLayout::InActiveOrientation(folder, project::ProjectLayout::DatasetJsonPath);
  if (file.empty()) {
    // No orientation yet: the description waits for the first block.
    pending_ = std::make_shared<const photoimport::DatasetSummary>(*summary);
    // Update compares this folder with the open project's before using the kept summary.
    pendingFolder_ = folder;
    return;
  }
  // The error code is not looked at: a folder that could not be made shows as the failed write
  // below.
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::string error;
  if (!photoimport::WriteDatasetSummary(*summary, file, &error))
    LogError("new-project", "dataset.json not written: %s", error.c_str());
}

namespace {

// Sources that return false here, such as Images, let the new estimate replace the earlier height.
bool GroundFromOrientation(photoimport::GroundSource source) {
  using photoimport::GroundSource;
  return source == GroundSource::TiePoints || source == GroundSource::ControlPoints ||
         source == GroundSource::Triangulated;
}

// The summary of the block, with what only the import knew taken from the
// earlier description. Pure: runs on the describing worker.
photoimport::DatasetSummary Describe(const pg::PhotoBlock& block,
                                     const std::optional<photoimport::DatasetSummary>& previous,
                                     std::optional<double> estimatedGround) {
  photoimport::SummaryOptions options;
  // With an earlier description the dates are copied from it below, so the photographs need not be
  // opened again.
  options.readExifDates = !previous;
  options.exifSeconds = 1.0;
  options.groundZ = estimatedGround;
  const bool groundFromPrevious = previous && previous->groundZ && GroundFromOrientation(previous->groundSource);
  // With an estimate of 123.5, an earlier 77.25 from Triangulated is handed in as 77.25; the same
  // height from Images leaves 123.5.
  if (groundFromPrevious) options.groundZ = previous->groundZ;
  photoimport::DatasetSummary summary = photoimport::SummarizeBlock(block, options);
  // The block's own points come before a given ground; only a ground that
  // came from the earlier description takes its source with it.
  if (groundFromPrevious && summary.groundSource == photoimport::GroundSource::Images)
    summary.groundSource = previous->groundSource;
  if (previous) {
    // The dates were read from the photographs at the import; the block does not carry them.
    summary.dateFirst = previous->dateFirst;
    summary.dateLast = previous->dateLast;
    summary.imagesDated = previous->imagesDated;
    summary.imagesDateRead = previous->imagesDateRead;
    // The block's own reference system wins; name and code are filled in separately, each only
    // where the block gave none.
    if (summary.crsName.empty()) summary.crsName = previous->crsName;
    if (!summary.epsg) summary.epsg = previous->epsg;
  }
  return summary;
}

}  // namespace

// The block described again on a worker: what it was handed, and the summary
// that the frame takes once `done` is set.
struct DatasetAfterImport::Description {
  std::atomic<bool> done{false};
  std::filesystem::path folder;
  // Fixed at the start, so the result goes to the orientation it was made for even if another
  // becomes active.
  std::filesystem::path datasetFile;
  photoimport::DatasetSummary summary;
  double seconds = 0;
};

void DatasetAfterImport::Update() {
  if (job_) {
    // Nothing new is judged while a summary is running, so there is one job at a time.
    if (!job_->done) return;
    worker_.Join();
    const std::shared_ptr<Description> done = std::move(job_);
    job_.reset();
    // A description of a project that went meanwhile is not its successor's.
    if (project::SamePath(done->folder, host_.projectFolder())) Publish(*done);
  }
  StereoLink* stereo = host_.stereo();
  const pg::PhotoBlock* block = stereo->Block();
  const fs::path folder = host_.projectFolder();
  // The early returns down to the ground estimate leave the key alone, so a later frame tries
  // again.
  if (folder.empty() || !stereo->HasBlock() || !block || host_.modalJobRunning()) return;
  const fs::path blockFile = project::ProjectLayout::ActiveBlockJsonPath(folder);
  if (blockFile.empty() || !project::SamePath(stereo->BlockFile(), blockFile)) return;
  std::error_code ec;
  const fs::file_time_type blockTime = fs::last_write_time(blockFile, ec);
  if (ec) return;
  const std::string key = PathText(folder) + "|" + std::to_string(blockTime.time_since_epoch().count());
  if (key == key_) return;
  const fs::path datasetFile = project::ProjectLayout::ActiveDatasetJsonPath(folder);
  const fs::file_time_type datasetTime = fs::last_write_time(datasetFile, ec);
  // Equal times count as up to date. A missing dataset.json sets the error code and so leads to a
  // new description.
  if (!ec && datasetTime >= blockTime) {
    key_ = key;
    return;
  }
  if (!stereo->GroundEstimateFinished()) return;
  // Set before the work starts, so a refused thread or failed write is not repeated every frame
  // for the same state.
  key_ = key;

  std::optional<photoimport::DatasetSummary> previous = photoimport::ReadDatasetSummary(datasetFile);
  // A description on disk comes before the kept one, which is dropped below in either case.
  if (!previous && pending_ && project::SamePath(pendingFolder_, folder)) previous = *pending_;
  pending_.reset();
  pendingFolder_.clear();

  // The summary reads photographs and intersects tie points: never in the frame.
  auto job = std::make_shared<Description>();
  job->folder = folder;
  job->datasetFile = datasetFile;
  const base::Status started =
      worker_.Start("dataset summary", [job, block = *block, previous, ground = stereo->EstimatedGround()] {
        const double t0 = SteadySeconds();
        job->summary = Describe(block, previous, ground);
        job->seconds = SteadySeconds() - t0;
        // Must stay last: once the flag is set, the frame reads the summary and the seconds.
        job->done = true;
      });
  if (!started) {
    LogThreadRefused("dataset", "the description of the dataset after the import", started.message());
    return;
  }
  job_ = std::move(job);
}

bool DatasetAfterImport::Describing() const { return job_ != nullptr; }

// The file comes first; if it cannot be written, the project's description stays as it was.
void DatasetAfterImport::Publish(const Description& done) {
  std::string error;
  if (!photoimport::WriteDatasetSummary(done.summary, done.datasetFile, &error)) {
    LogError("dataset", "dataset.json not written: %s", error.c_str());
    return;
  }
  const std::string text =
      photoimport::DatasetDescriptionText(done.summary, photoimport::DatasetFormatLabel(done.summary));
  if (!host_.setDescription(text, &error)) LogError("dataset", "%s", error.c_str());
  host_.described();
  LogInfo("[dataset] described after the import (%.2f s): %s", done.seconds,
          photoimport::DatasetSummaryText(done.summary).c_str());
}

void DatasetAfterImport::WriteDescription(const std::string& description, const std::string& tag) {
  if (description.empty()) return;
  std::string error;
  if (host_.setDescription(description, &error)) return;
  LogError(tag.c_str(), "project description not written: %s", error.c_str());
  host_.showError(error);
}

}  // namespace lumetra
