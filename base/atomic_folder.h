#pragma once
// Folders that appear whole or not at all: the counterpart of AtomicFile for
// outputs made of several files. The writer fills a staging folder of its own
// beside the target, "<target>.part.XXXXXX" (locked while in use, so two
// writers never share or remove each other's), and Commit() swaps it into
// place; until then an existing folder at the target is untouched, so a
// failed or killed run leaves the previous output as it was (and at most a
// stale staging folder, removed by the next Open).
#include <filesystem>
#include <string>
#include <vector>

#include "base/status.h"

namespace lumetra::base {

// "<target>.part": the stem of the staging folders' names (and the name of the
// staging folder of earlier versions, removed as stale by Open).
std::filesystem::path PartPathFor(const std::filesystem::path& target);

class AtomicFolder {
 public:
  AtomicFolder() = default;
  ~AtomicFolder();
  AtomicFolder(const AtomicFolder&) = delete;
  AtomicFolder& operator=(const AtomicFolder&) = delete;

  // Creates the target's parent folders when missing and an empty staging
  // folder (removing stale ones). Fails when the target exists and is not a
  // folder, or a folder cannot be made.
  Status Open(const std::filesystem::path& target);
  // Where the files go until Commit().
  const std::filesystem::path& path() const { return part_; }
  // Syncs the part folder and puts it at the target: an atomic exchange with
  // an existing target where the file system offers one (its old contents are
  // then removed), else a rename. The files in it must be complete and synced
  // (AtomicFile does both).
  Status Commit();
  // Removes the part folder; the target stays as it was.
  void Abandon();

 private:
  std::filesystem::path target_;
  std::filesystem::path part_;
  bool open_ = false;
  int lock_ = -1;  // holds the staging folder's lock
};

// The files of one run, published together into an output folder that also
// holds files of other kinds (caches, work folders of a resumable run) which
// stay where they are. The run writes its files under a staging folder of its
// own inside the output folder, "<folder>/.staging.XXXXXX"; Commit() moves
// them all over the previous ones. Until the commit begins the previous files
// stand untouched as a set; the commit first records the moves in
// "<folder>/.publish" (synced), and while that record stands the folder holds
// a set that is half moved: readers call OpenOutputSetForReading, which
// completes it from the record or refuses it, and the next run opening the
// folder completes it too. Commits into one folder are serialised under a
// lock on the folder, so two runs at once each publish a whole set and the
// later one's stands. A staging folder of a killed run is removed by the next
// Open.
class OutputSet {
 public:
  OutputSet() = default;
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Creates folder (and its parents) when missing and the staging folder.
  // Fails, with the reason, when folder is not a folder, cannot be made or
  // does not take files.
  Status Open(const std::filesystem::path& folder);
  // Where the files go until Commit(); files and sub-folders under it keep
  // their relative paths when published.
  const std::filesystem::path& staging() const { return staging_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The published path of a file written at staged (or given relative).
  std::filesystem::path Published(const std::filesystem::path& staged) const;
  bool is_open() const { return lock_ >= 0; }
  // A message that names staged paths, naming the published ones instead.
  std::string Unstaged(std::string text) const;
  // A file of the set (relative to the folder) to be moved after all others,
  // in the order of these calls: the one whose change readers watch goes
  // last, so that when it is new the rest of the set is new too.
  void PublishLast(const std::filesystem::path& relative);
  // A file of an earlier set (given relative to the folder) that this run
  // does not make: it goes when the set is published, with the others.
  void Remove(const std::filesystem::path& relative);
  // Syncs the staged files and moves them over those of the folder. When a
  // move fails, the record and the files not moved stay (readers refuse the
  // set until the next run or reader completes it).
  Status Commit();
  // Removes the staging folder; the folder stays as it was.
  void Abandon();

 private:
  std::filesystem::path folder_;
  std::filesystem::path staging_;
  std::vector<std::filesystem::path> removed_;
  std::vector<std::filesystem::path> last_;
  int lock_ = -1;  // holds the staging folder's lock
};

// Makes an output folder ready before a run computes anything: creates it
// (and its parents) when missing, and fails, naming the cause, when it is not
// a folder, cannot be made or does not take files (a read-only file system,
// no permission). The messages: "<folder> exists and is not a folder",
// "cannot create the folder <folder>: <reason>", "cannot write in the folder
// <folder>: <reason>".
Status PrepareOutputFolder(const std::filesystem::path& folder);

// What every reader of an output folder calls before it reads the set's
// files. When a run was stopped while it published its set (its record
// stands), the set is completed from the record if every file of it is still
// staged or already moved; else nothing is changed and the folder is refused:
// "the results in <folder> were left half published by a run that was
// stopped, and they cannot be completed (<reason>): run it again to make them
// anew". A folder without such a record (or no folder at all) passes at once;
// a publication under way is waited for.
Status OpenOutputSetForReading(const std::filesystem::path& folder);

}  // namespace lumetra::base
