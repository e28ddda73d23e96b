#pragma once
// The operator's classes of a code library: classes made by first character,
// prefixes as typed and shown, and moving codes into a class by its prefixes.
#include <string>
#include <vector>

#include "app/features/feature_code.h"

namespace lumetra::features {

// Pieces separated by commas, semicolons or white space; empty and repeated
// pieces left out, in the order written, letters as typed.
std::vector<std::string> ParsePrefixes(const std::string& text);
// Joined with ", ".
std::string JoinPrefixes(const std::vector<std::string>& prefixes);
// One new class per distinct upper-cased first character of the codes without
// a class, in sorted order, labelled with the pattern (one %s) and with that
// character as its prefix; then the codes without a class are placed by
// prefix. The number of classes made.
int ClassesByFirstCharacter(CodeLibrary& library, const std::string& language, const std::string& labelPattern);
// Moves into the class every code not in it whose first characters equal one
// of the class's prefixes (ASCII, without case), codes of other classes too.
// The number moved; 0 for an unknown class.
int MoveCodesByClassPrefixes(CodeLibrary& library, const std::string& classCode);

}  // namespace lumetra::features
