#pragma once
// Drawing files judged and merged through private instances of the CAD engine:
// the summary that tells an empty conversion from a good one and decides
// between replacing and merging, the one log line per import step, and the
// merge of a converted drawing into the project drawing.
#include <filesystem>
#include <string>
#include <vector>

#include "app/cadio/cad_io_types.h"

struct DrafcoreApi;

namespace lumetra::cadio {

// Opens the file in an engine drawing of its own and counts what it holds; the
// summary that was not made when the engine is missing, the path has 256
// characters or more, or the file does not open. The walks stop after 16384
// layers and 5,000,000 entities.
CadFileSummary SummarizeDrawingFile(const std::filesystem::path& path);
int32_t CountLiveEntities(const std::filesystem::path& path);
int32_t CountDrawingEntities(const std::filesystem::path& path);

// The summary's line for the log ("[cad-import] step=...").
std::string ImportStepLine(const std::string& step, const std::filesystem::path& path, const CadFileSummary& s);
void LogImportStep(const LogCallback& log, const std::string& step, const std::filesystem::path& path,
                   const CadFileSummary& s);

// A drawing that holds only what a new project puts in it: 1 to 8 entities
// inside the square from -1 to 150.
bool IsPlaceholderDrawing(const CadFileSummary& s);

// The engine's absolute narrow path of a file; empty when it has 256
// characters or more.
std::string EngineFilePath(const std::filesystem::path& path);

// Opens the project drawing in a private engine drawing, merges the converted
// file into it, checks by entity counts that something arrived and saves it.
// The project drawing on disk is untouched on every failure.
// The tags of the merged entities are resolved into records (when given).
bool MergeIntoProjectDrawing(const std::filesystem::path& projectDrawing, const std::filesystem::path& tempVec,
                             std::string* error, const LogCallback& log,
                             const XdataTagMap& tags = {},
                             std::vector<qv3d::cad::CadXdataRecord>* records = nullptr);

// Binds a private function table of the engine found beside the program; false
// with "drafcore.dll not found" style reasons in error.
bool BindPrivateEngine(DrafcoreApi& api, std::string* error);

}  // namespace lumetra::cadio
