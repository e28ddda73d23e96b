#pragma once
// The dataset's description after an import: whenever the active block.json
// is newer than its dataset.json (and the stereo has estimated the ground),
// the dataset is described again from the block, keeping what only the import
// knew (the photographs' dates), and the project's description follows. The
// new-project wizard's description waits here for a project's first block.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/worker.h"

namespace lumetra {

namespace photoimport {
struct DatasetSummary;
}
class StereoLink;

class DatasetAfterImport {
 public:
  struct Host {
    std::function<StereoLink*()> stereo;                    // never null
    std::function<std::filesystem::path()> projectFolder;  // empty while no project is open
    std::function<bool()> modalJobRunning;
    // The project's description in the manifest; false with the reason.
    std::function<bool(const std::string&, std::string*)> setDescription;
    // The description changed (the start screen's cards show it).
    std::function<void()> described;
    std::function<void(const std::string&)> showError;
  };
  explicit DatasetAfterImport(Host host);
  ~DatasetAfterImport();

  // The wizard's description of a new project in folder: written beside the
  // active orientation, or kept for the first block when it has none yet.
  void Keep(const photoimport::DatasetSummary* summary, const std::filesystem::path& folder);
  // Once per frame: dataset.json made again when the active block.json is
  // newer. The block is summarised on a worker; a later frame takes the
  // summary, writes dataset.json and the project's description.
  void Update();
  // A summary is being made on the worker.
  bool Describing() const;
  // The project's description in the manifest; a failure is logged under the
  // tag of the work that brought the description and shown.
  void WriteDescription(const std::string& description, const std::string& tag = "new-project");

  // The state last judged ("<project folder>|<block.json time>"); forgotten, the same state is judged again.
  const std::string& JudgedKey() const { return key_; }
  void ForgetJudged() { key_.clear(); }
  // The description kept for the first block of the project in folder.
  void KeepForFirstBlock(std::shared_ptr<const photoimport::DatasetSummary> summary,
                         const std::filesystem::path& folder);
  const std::shared_ptr<const photoimport::DatasetSummary>& KeptForFirstBlock() const { return pending_; }

 private:
  struct Description;
  void Publish(const Description& done);

  Host host_;
  std::string key_;
  std::shared_ptr<const photoimport::DatasetSummary> pending_;
  std::filesystem::path pendingFolder_;
  std::shared_ptr<Description> job_;
  base::Worker worker_;  // last member: joined before the rest goes
};

}  // namespace lumetra
