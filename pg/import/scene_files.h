#pragma once
// The small files that describe a satellite scene (metadata beside the image,
// the delivery's documentation a level or two above it; never an image, a
// preview or an archive), classified and pre-selected within size limits, for
// the assistant to read or for a delivery sample to the maker.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::importers {

enum class SceneFileKind : std::int32_t { Pdf = 0, Text = 1, Xml = 2, Html = 3 };

struct SceneFile {
  std::filesystem::path path;
  SceneFileKind kind = SceneFileKind::Text;
  std::int64_t size = -1;
  std::int32_t pass = 0;  // 0 by name, 1 by content, 2 by extension
  bool selected = false;
};

struct SceneFileLimits {
  std::int64_t perFileCap = 2 << 20;
  std::int64_t pdfMax = 15 << 20;
  std::int64_t totalMax = 18 << 20;
  std::int32_t maxFiles = 40;
};

std::vector<SceneFile> GatherSceneFiles(const std::filesystem::path& image, const SceneFileLimits& limits);
std::vector<SceneFile> ListDeliveryDocuments(const std::filesystem::path& path);
std::int64_t SelectedBytes(const std::vector<SceneFile>& files, const SceneFileLimits& limits);
std::optional<SceneFileKind> ClassifyMetadataName(const std::string& upperName);
bool IsImageOrArchiveName(const std::string& upperName);
bool IsTextFile(const std::filesystem::path& path);
bool IsNumericText(const std::filesystem::path& path);
std::vector<std::filesystem::path> ListRegularFiles(const std::filesystem::path& folder);

}  // namespace lumetra::importers
