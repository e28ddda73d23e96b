#pragma once
// The project name that the new-project wizard proposes for dropped data, the
// check that a name can be a folder name on every system the project may be
// copied to, and the numbering of a taken name.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace lumetra::photoimport {

// Lower-case folder names that say nothing about a dataset ("images", "sparse", ...).
const std::set<std::string>& GenericFolderNames();

// A telling folder name near the dropped paths; may be empty.
std::string SuggestProjectName(const std::vector<std::filesystem::path>& dropped);

// Replaces characters a folder cannot have, trims, cuts to 100 bytes on a
// character boundary and guards the reserved device names (CON, COM1, ...).
std::string SanitizeFileName(const std::string& name);

// name, else name_2 .. name_999: the first that names nothing non-empty in folder.
std::string UniqueName(const std::filesystem::path& folder, const std::string& name);

}  // namespace lumetra::photoimport
