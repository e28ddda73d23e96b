#pragma once
// The orientation folders of the project's current block: who made each one,
// when, from what and how well, listed newest first; with the small JSON and
// file-time helpers that the conversion of old projects shares.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumetra::pg {
struct PhotoBlock;
}

namespace lumetra::photoimport {

struct OrientationInfo {
  std::string name;
  std::filesystem::path folder;
  bool isActive = false;
  bool hasBlock = false;
  std::string fingerprint;  // BlockFingerprint of the folder's block.json
  std::string origin;       // "at" for a triangulation, else the import's format
  std::string sourceFormat;
  std::string sourcePath;
  bool madeByTriangulation = false;
  std::uint32_t imageCount = 0;
  std::int32_t enabledImageCount = 0;
  std::string madeUtc;  // "%Y-%m-%dT%H:%M:%SZ"
  std::filesystem::path reportPath;
  std::string verdict;
  double sigma0 = -1;
  double rmsPx = -1;
  std::int32_t oriented = -1;
  std::string gnss;  // "ignored", "georef", "file", "exif" or empty
  std::string gnssFile;
  std::string gcpFile;
  // Why the triangulation's results are not read (a run stopped while it
  // published them, and they cannot be completed); empty when they were.
  std::string atRefused;
};

// Every orientation of the current block, in descending name order (newest
// first, since names begin with a time stamp). Empty when there is none.
std::vector<OrientationInfo> ListOrientations(const std::filesystem::path& project);
OrientationInfo ReadOrientationInfo(const std::filesystem::path& project, const std::string& name);
// Fills the triangulation fields from a run folder ("at"); a folder whose
// published set is refused fills atRefused alone.
void ReadAtRunSummary(const std::filesystem::path& atFolder, OrientationInfo& info);

// Last-write time of a file in UTC; empty when it cannot be examined.
std::string FileTimeUtcText(const std::filesystem::path& path);
// 16 lower-case hexadecimal digits of the block's cameras and poses.
std::string BlockFingerprint(const pg::PhotoBlock& block);

// An object or array on success; null for a file that does not open, a
// discarded value for text that does not parse.
nlohmann::json ReadJsonFile(const std::filesystem::path& path);
// Two-space indented with a final line feed, through "<path>.tmp" and a rename.
bool WriteJsonFile(const std::filesystem::path& path, const nlohmann::json& value);

}  // namespace lumetra::photoimport
