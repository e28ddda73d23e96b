#pragma once
// The code library file (JSON, format "lumetra-features"): a library standing
// alone or layered over a base catalogue. LoadCodeLibrary also opens the older
// feature files (shortcut files, code tables, feature macros).
#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "app/features/feature_code.h"

namespace lumetra::features {

// Reads any library file. `codesFolders` are searched, after the library's own
// folder, for the base catalogue it names. On failure `error` says why and the
// library is not to be used.
bool LoadCodeLibrary(const std::filesystem::path& path, const std::vector<std::filesystem::path>& codesFolders,
                     CodeLibrary& library, std::string& error);
// Layers a parsed "lumetra-features" document over its base catalogue.
bool ReadCodeLibraryDocument(const std::filesystem::path& path, const nlohmann::json& root,
                             const std::vector<std::filesystem::path>& codesFolders, CodeLibrary& library,
                             std::string& error);
// Applies one "codes" entry's definitions to a library code; problems become warnings.
void ApplyCodeDefinition(const nlohmann::json& entry, FeatureCode& code, std::vector<std::string>& warnings);
AttributeDef ReadAttributeDef(const nlohmann::json& element);
// The first JSON value of the file; bytes after it are not examined.
bool ReadJsonFile(const std::filesystem::path& path, nlohmann::json& value, std::string& error);

}  // namespace lumetra::features
