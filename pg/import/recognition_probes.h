#pragma once
// Probes of the dataset recognition: each looks at one file or folder, reads
// as little as it can, and either recognises a dataset of its format as a
// candidate or gives nothing. Probes never report errors upwards.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pg/import/recognition_records.h"

namespace lumetra::photoimport {

class FolderScan;

std::optional<DatasetCandidate> ProbeColmapFolder(const std::filesystem::path& folder);
std::optional<DatasetCandidate> ProbeMetashapeXml(const std::filesystem::path& file);
std::optional<DatasetCandidate> ProbePix4dParameters(const std::filesystem::path& file, const FolderScan& scan);
// lowerName ends with ".q3xt", ".srf", ".orvs", ".vsl" or ".pdx".
std::optional<DatasetCandidate> ProbeMakerProject(const std::filesystem::path& file, const std::string& lowerName);
std::optional<DatasetCandidate> ProbeLegacyProject(const std::filesystem::path& file);

// Image names of the ORIA lines of a BINGO orientation file.
std::optional<std::vector<std::string>> ReadOriaImageNames(const std::filesystem::path& file);

struct OpalsNames {
  bool found = false;
  std::vector<std::string> names;
  bool hasInteriorColumns = false;
};
OpalsNames ReadOpalsImageNames(const std::filesystem::path& file);

// v, w, ps and ppx lines of two words each in the first 4096 bytes.
bool IsBccCameraFile(const std::filesystem::path& file);

// Completes a candidate whose images are spread over several folders (at most
// 8 further folders); BINGO names are also tried as .jpg, .jpeg and .tiff.
void FindExtraImageFolders(const FolderScan& scan, DatasetCandidate& candidate,
                           const std::vector<std::string>& names, bool isGeneric);

}  // namespace lumetra::photoimport
