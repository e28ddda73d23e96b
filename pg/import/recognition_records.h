#pragma once
// Records of the dataset recognition (problems, candidates, the result handed
// to the new-project wizard) and the name and path helpers that every part of
// the recognition shares. File names are compared as lower-case UTF-8, paths
// through PathKey.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pg/import/dataset_request.h"

namespace lumetra::photoimport {

enum class RecognitionProblemKind : std::int32_t {
  nothing = 0,
  ambiguous = 1,
  no_images = 2,
  some_missing = 3,
  eo_ambiguous = 4,
  camera_missing = 5,
  camera_ambiguous = 6,
  not_aligned = 7,
  interior_missing = 8,
  truncated = 9,
  projects_skipped = 10,
  satellite = 11,
  cancelled = 12,
};

struct RecognitionProblem {
  RecognitionProblemKind kind = RecognitionProblemKind::nothing;
  std::vector<std::string> args;  // UTF-8; paths in full
};

// English text of a problem ("?" for an unknown kind).
std::string ProblemText(const RecognitionProblem& problem);
// Argument `index`, or "?" when there are fewer.
std::string ProblemArg(const RecognitionProblem& problem, size_t index);
// The arguments joined with "; " (no separator before the first non-empty text).
std::string JoinProblemArgs(const RecognitionProblem& problem);

// One dataset found: the import request followed by what the recognition knows.
struct DatasetCandidate : DatasetImportRequest {
  std::string label;
  std::int32_t listedCount = 0;
  std::int32_t foundCount = 0;
  std::int32_t mainFolderCount = 0;
  std::string detail;
  std::vector<std::string> imageNames;  // as the orientation writes them
  bool namesAreStems = false;
  bool usable = true;
  std::int32_t preference = 0;  // lower first among equals
  std::vector<std::filesystem::path> searchFolders;
  std::vector<RecognitionProblem> problems;
  bool imagesKnown = false;  // no images-folder search
};

struct FoundDataset {
  DatasetImportRequest request;
  std::string label;
  std::int32_t listedCount = 0;
  std::int32_t foundCount = 0;
  std::int32_t mainFolderCount = 0;
  std::string detail;
};

struct RecognitionResult {
  bool ok = false;
  DatasetImportRequest request;
  std::string label;
  std::string suggestedName;
  std::int32_t listedCount = 0;
  std::int32_t foundCount = 0;
  std::int32_t mainFolderCount = 0;
  std::vector<FoundDataset> candidates;
  std::vector<RecognitionProblem> problems;
  std::filesystem::path unorientedFolder;
  std::int32_t unorientedImages = 0;
  std::int32_t unorientedFolders = 0;
  std::uint64_t entries = 0;
  double seconds = 0;
};

// Paths written on Windows reach us too (dropped lists, orientation files):
// their backslashes separate like slashes. The lexically normal form.
std::filesystem::path NormalPath(const std::filesystem::path& path);
// Lexically normal, UTF-8, '/' separators, no trailing '/' (but "c:/" and "/"
// keep theirs), ASCII lower case.
std::string PathKey(const std::filesystem::path& path);
std::string LowerFileName(const std::filesystem::path& path);
// The file name in UTF-8, ASCII upper case.
std::string UpperFileName(const std::filesystem::path& path);
// Whether anything is at the path; an error reading it counts as nothing.
inline bool PathExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}
bool EndsWith(const std::string& text, const std::string& ending);
// Not empty and wholly consumed by the text-to-double conversion.
bool IsNumber(const std::string& word);
std::vector<std::string> SplitWords(const std::string& line);
// Up to `count` first bytes; empty when the file does not open.
std::string ReadFileHead(const std::filesystem::path& path, size_t count);
// Elements of the two paths not shared by their common beginning (case-blind).
int FolderDistance(const std::filesystem::path& a, const std::filesystem::path& b);
bool IsImageFileName(const std::string& lowerName);
bool IsNeverDatasetFile(const std::string& lowerName);
int FormatPreference(int format);

}  // namespace lumetra::photoimport
