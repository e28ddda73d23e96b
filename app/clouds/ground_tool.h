#pragma once
// The ground classification window of the Cloud menu: the sensor of the cloud,
// a dry-run switch, the run with its progress and cancel, and the outcome.
// Update runs once per frame on the user-interface thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/clouds/ground_classify.h"

namespace lumetra::clouds {

class GroundClassifyTool {
 public:
  // Opens the window on the cloud in folder (the product folder holding the
  // octree); an empty folder shows why nothing can run.
  void Open(const std::filesystem::path& folder);
  // Draws the window and follows the job; status receives one line when a run ends.
  void Update(const std::function<void(const std::string&)>& status);
  // Stops a running job and waits for it (shut-down, project closed).
  void Close();

  bool open = false;
  std::filesystem::path cloudFolder;
  int engine = 1;  // 1 SMRF, 2 the cloth engine
  int sensor = 2;  // 1 LiDAR, 2 photogrammetry
  bool dryRun = false;
  bool raisedIslands = false;  // photogrammetry only
  bool membraneFill = true;
  std::string message;  // outcome of the last run, shown under the buttons
  bool lastOk = false;
  std::unique_ptr<GroundClassifyJob> job;

  // False with the reason when the folder holds no octree.
  bool CanRun(std::string* why) const;
  void Start();
  // Takes the outcome of a finished job.
  void FinishJob(const std::function<void(const std::string&)>& status);
};

}  // namespace lumetra::clouds
