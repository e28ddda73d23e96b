#pragma once
// The bounded walk of the folders dropped on the new-project wizard and the
// index of what it saw (folders and files by key, file names by folder), with
// the searches for the images folder, the OPALS observation folder and the
// camera file of a folder that work on that index without reading the disk.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lumetra::photoimport {

class FolderScan {
 public:
  static constexpr std::uint64_t kEntryCap = 20000;
  using CancelQuery = std::function<bool()>;

  explicit FolderScan(const CancelQuery* cancelQuery = nullptr) : cancelQuery(cancelQuery) {}

  // Walks one folder: hidden folders and project folders (with "manifest.json")
  // below it are not entered; folders at the depth limit are not entered.
  void Walk(const std::filesystem::path& folder, int depth, int depthLimit);
  void AddFile(const std::filesystem::path& file);
  void AddFolder(const std::string& key, const std::filesystem::path& path);
  // Asks the cancel query when `entries` is a multiple of 64.
  bool IsCancelled();

  std::map<std::string, std::filesystem::path> folders;
  std::map<std::string, std::vector<std::string>> filesByFolder;  // lower-case names
  std::vector<std::filesystem::path> files;
  std::set<std::string> fileKeys;
  std::set<std::string> visited;  // "<key>|<remaining depth>"
  std::uint64_t entries = 0;
  bool truncated = false;
  std::int32_t skippedProjects = 0;
  const CancelQuery* cancelQuery = nullptr;  // not owned
  bool cancelled = false;

 private:
  bool AskCancel();
};

struct FolderSearchResult {
  std::filesystem::path folder;  // empty when nothing matched
  std::int32_t count = 0;
};

// The folder under which most distinct references (names, or relative paths
// whose folder parts must match the folders above) are found.
FolderSearchResult FindImagesFolder(const FolderScan& scan, const std::vector<std::string>& references);
// Same for references that are image stems; every folder above credits them.
FolderSearchResult FindImagesFolderByStem(const FolderScan& scan, const std::vector<std::string>& stems);
// The folder with the most "<stem>_obs.txt" files; empty when none.
std::filesystem::path FindObservationFolder(const FolderScan& scan, const std::vector<std::string>& references);
int PathDepth(const std::filesystem::path& path);
// A camera file in the folder itself, else one whose name contains the folder's name.
std::filesystem::path FindCameraFileForFolder(const std::filesystem::path& folder,
                                              const std::vector<std::filesystem::path>& cameraFiles);
bool CameraDistanceBefore(const std::pair<int, std::filesystem::path>& a,
                          const std::pair<int, std::filesystem::path>& b);

}  // namespace lumetra::photoimport
