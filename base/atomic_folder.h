#pragma once
// Folders that appear whole or not at all: the counterpart of AtomicFile for
// outputs made of several files. The writer fills "<target>.part" beside the
// target and Commit() swaps it into place; until then an existing folder at
// the target is untouched, so a failed or killed run leaves the previous
// output as it was (and at most a stale "<target>.part", removed by the next
// Open).
#include <filesystem>

#include "base/status.h"

namespace lumetra::base {

// "<target>.part".
std::filesystem::path PartPathFor(const std::filesystem::path& target);

class AtomicFolder {
 public:
  AtomicFolder() = default;
  ~AtomicFolder();
  AtomicFolder(const AtomicFolder&) = delete;
  AtomicFolder& operator=(const AtomicFolder&) = delete;

  // Creates the target's parent folders when missing and an empty
  // "<target>.part" (removing a stale one). Fails when the target exists and
  // is not a folder, or a folder cannot be made.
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
};

}  // namespace lumetra::base
