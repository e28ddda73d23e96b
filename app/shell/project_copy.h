#pragma once
// The whole copy of a project folder behind "Save project as": counted first,
// checked against the free space of the target's disk, then copied file by
// file (a file already present in the target is an error), and the copy's
// manifest given the name of its folder. Runs on a worker thread; the texts
// are the operator's (translated).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/foundation/background_job.h"

namespace lumetra {

// The space free for the user on the disk of `folder`; nothing when unknown.
using FreeSpaceProbe = std::function<std::optional<uint64_t>(const std::filesystem::path& folder)>;
std::optional<uint64_t> FreeSpaceOf(const std::filesystem::path& folder);

// Progress: (text, fraction; negative for no fraction).
using CopyProgress = std::function<void(const std::string& text, float fraction)>;

// ok with the number of files in value, or the reason in message. The target
// folder is created when missing; what was made is left for the caller to
// remove on failure.
BackgroundJob::Result CopyProjectFolder(const std::filesystem::path& source, const std::filesystem::path& target,
                                        const CopyProgress& progress, const FreeSpaceProbe& freeSpace = FreeSpaceOf);

// A relative path that leads down into its base: non-empty, its first piece
// neither "." nor "..".
bool PathLeadsDown(const std::filesystem::path& relative);

// Where a copy cannot go: inside the project or around it. Paths are compared
// after resolving the links of their existing part.
bool CopyTargetInsideOrAround(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace lumetra
