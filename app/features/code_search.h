#pragma once
// Code picker search, grouping of unclassified codes by initial, and the
// splitting of a stratum's prefixes text.
#include <string>
#include <vector>

#include "app/features/feature_code.h"

namespace lumetra::features {

// Codes matching the query, best first (code, name, alias, layer, class), at most
// `maxResults`. An empty query lists the first codes. Pointers stay valid until
// the library's code list changes.
std::vector<const FeatureCode*> SearchCodes(const CodeLibrary& library, const std::string& query,
                                            const std::string& language, size_t maxResults);
// Makes one stratum per initial of the unclassified codes, named by `namePattern`
// with its "%s" replaced by the letter; returns how many were made.
int GroupCodesByInitial(CodeLibrary& library, const std::string& language, const std::string& namePattern);
// Distinct tokens separated by commas, semicolons or white space, in order.
std::vector<std::string> SplitPrefixText(const std::string& text);

}  // namespace lumetra::features
