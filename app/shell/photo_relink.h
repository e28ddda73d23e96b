#pragma once
// Finding the project's photographs again after the project was copied or
// the photographs moved: the stereo images of the block that no longer lead
// to files are looked for by file name in a folder and its subfolders, and
// the block's paths are rewritten to where they were found.
#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lumetra::pg {
struct PhotoBlock;
}

namespace lumetra {

// One search, shared by the interface thread and the search thread.
struct PhotoRelinkJob {
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};
  std::atomic<int> foldersSearched{0};
  std::atomic<int> found{0};
  std::filesystem::path root;
  std::filesystem::path projectFolder;
  std::vector<std::string> wanted;  // distinct keys, ascending
  std::vector<std::pair<std::string, std::filesystem::path>> results;  // in the order found; final once done
};

// The file name of the path as UTF-8 (its bytes when they are not) with A-Z lowered.
std::string PhotoFileKey(const std::filesystem::path& path);

// The finished check of the places of the block's photographs, made in the
// background for the block shown: the key of the block it examined (its
// project folder and the time of its block.json), how many of the enabled
// photographs were not found, of how many, and the folder of the first.
struct PhotoCheckSummary {
  std::string key;
  int missing = 0;
  int total = 0;
  std::filesystem::path firstMissingFolder;
};
// The keys of those missing stereo images, distinct and ascending.
std::vector<std::string> MissingPhotoKeys(const pg::PhotoBlock& block);

// Walks job.root (every subfolder, folders that cannot be entered skipped)
// until every wanted name is found, the walk ends or stop is set; then done.
void RunPhotoRelinkSearch(PhotoRelinkJob& job);

// Rewrites the stereo paths of block.json that lead nowhere to the matches,
// keeping the file's write time. False with the reason when the block cannot
// be read or written; notWritten tells the second case.
bool RelinkBlockFile(const std::filesystem::path& blockJson,
                     const std::vector<std::pair<std::string, std::filesystem::path>>& matches, int* rewritten,
                     std::string* error, bool* notWritten = nullptr);

}  // namespace lumetra
