#pragma once
// Importers of older feature definitions into a code library: the legacy
// shortcut file, code tables ("CODE=C:colour,geometry,description;...") and
// the sibling product's feature macros. Each replaces the whole library and
// records what it does not carry over in the library's warnings.
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

#include "app/features/feature_code.h"
#include "app/features/legacy_shortcut_file.h"

namespace lumetra::features {

void ImportLegacyShc(const std::vector<LegacyCategory>& categories, const std::string& libraryName,
                     CodeLibrary& library);
// False with `message` set on the first bad line; the library keeps what was added before.
bool ImportCodeTable(const std::string& text, const std::string& libraryName, CodeLibrary& library,
                     std::string& message);
// `macros` is the value of "cadMacros". Elements of the wrong JSON type are
// skipped with a warning.
bool ImportFeatureMacros(const nlohmann::json& macros, CodeLibrary& library, std::string& message);
// Whether the first significant line of the text is a code-table line.
bool LooksLikeCodeTable(const std::string& text);
// Without C isspace white space at both ends (bytes from 0x80 up are kept).
std::string TrimSpaces(const std::string& text);

}  // namespace lumetra::features
