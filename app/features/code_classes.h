#pragma once
// The operator's classes of a code library: prefixes as shown and moving codes
// into a class by its prefixes. Classes by first character and prefixes as
// typed are the code search's (GroupCodesByInitial, SplitPrefixText).
#include <string>
#include <vector>

#include "app/features/feature_code.h"

namespace lumetra::features {

// Joined with ", ".
std::string JoinPrefixes(const std::vector<std::string>& prefixes);
// Moves into the class every code not in it whose first characters equal one
// of the class's prefixes (ASCII, without case), codes of other classes too.
// The number moved; 0 for an unknown class.
int MoveCodesByClassPrefixes(CodeLibrary& library, const std::string& classCode);

}  // namespace lumetra::features
