#pragma once
// Stores a code library as a "lumetra-features" file. A library over a base
// catalogue keeps only what it adds to or changes in the catalogue; the file
// is replaced atomically through "<name>.tmp".
#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>

#include "app/features/feature_code.h"

namespace lumetra::features {

bool WriteCodeLibrary(const CodeLibrary& library, const std::filesystem::path& target, std::string& error);
nlohmann::json CodeToJson(const FeatureCode& code, bool fullForm, bool ownStratum = false);
nlohmann::json AttributeDefToJson(const AttributeDef& def);
nlohmann::json NamesToJson(const LanguageTexts& names);

}  // namespace lumetra::features
