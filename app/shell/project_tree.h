#pragma once
// The project tree: what lies in the open project folder as rows (the
// manifest, the dataset with its images and cameras, the orientations with
// their products, drawings, other folders), built from the disk on a worker
// thread, and the small helpers that turn files into rows.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lumetra::pg {
struct PhotoBlock;
}
namespace lumetra::photoimport {
struct OrientationInfo;
}

namespace lumetra {

struct ProjectTreeNode {
  std::string label;
  std::string detail;
  std::filesystem::path path;  // empty for information rows
  bool isFolder = false;
  bool missing = false;
  bool warning = false;
  bool openByDefault = false;
  bool deletable = false;  // a previous orientation
  std::vector<std::filesystem::path> productFolders;
  std::vector<ProjectTreeNode> children;
};

// A row for a file or folder, with its size (a folder's file count and bytes)
// or the missing mark.
ProjectTreeNode MakeTreeNode(const std::string& label, const std::filesystem::path& path);
// A row without a path: the key's text and the detail.
ProjectTreeNode MakeInfoNode(const char* key, const std::string& detail, bool warning);

struct FolderTotals {
  uint64_t bytes = 0;
  uint64_t files = 0;
};
// Every regular file below the folder; links to folders are not entered and
// folders that cannot be entered are skipped.
FolderTotals FolderStats(const std::filesystem::path& folder);
// Decimal units: "999 B", "1 KB", "1.5 MB", "2.0 GB", "1.00 TB".
std::string FormatSize(uint64_t bytes);
// "2025-03-14T09:05:00Z" (UTC) as local "14/03/2025 10:05"; anything else unchanged.
std::string FormatIsoDate(const std::string& text);
// The deepest folder holding the folder of every path; empty when they share
// no folder below a root, or for no path.
std::filesystem::path CommonFolder(const std::vector<std::filesystem::path>& paths);

// Who made an orientation, and its detail rows under the orientation's node.
std::string OrientationSourceName(const photoimport::OrientationInfo& info);
void AddOrientationDetails(const photoimport::OrientationInfo& info, ProjectTreeNode& node);

// What the tree needs of the stereo view's photo block, copied on the
// interface thread before the worker starts.
struct ProjectTreeBlockCopy {
  struct Camera {
    std::string name;
    int32_t widthPx = 0, heightPx = 0;
    double fxPx = 0, pixelSizeMm = 0;
  };
  struct Image {
    std::string label;
    std::filesystem::path sourcePath;
    bool enabled = false;
  };
  bool loaded = false;
  std::string sourceFormat;
  std::string crsText;
  bool hasMetricFrame = false;
  double k = 1.0;
  std::vector<Camera> cameras;
  std::vector<Image> images;
};
std::shared_ptr<const ProjectTreeBlockCopy> MakeBlockCopy(const pg::PhotoBlock* block);

ProjectTreeNode BuildProjectTree(const std::filesystem::path& folder, const ProjectTreeBlockCopy& block,
                                 const std::filesystem::path& shownProductFolder);
ProjectTreeNode MakeProductNode(const std::filesystem::path& shownFolder, const std::filesystem::path& productFolder);
ProjectTreeNode MakeDrawingNode(const std::filesystem::path& projectFolder, const std::filesystem::path& drawing,
                                const char* labelKey);

}  // namespace lumetra
