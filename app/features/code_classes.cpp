/*
 * Writes a class's prefixes as text and moves codes into a class when they start with one of its
 * prefixes.
 */
#include "app/features/code_classes.h"

#include <algorithm>

namespace lumetra::features {

std::string JoinPrefixes(const std::vector<std::string>& prefixes) {
  std::string text;
  for (const std::string& p : prefixes) text += (text.empty() ? "" : ", ") + p;
  return text;
}

int MoveCodesByClassPrefixes(CodeLibrary& library, const std::string& classCode) {
  const CodeGroup* group = library.FindGroup(classCode);
  if (!group) return 0;
  const std::vector<std::string> prefixes = group->prefixes;
  int moved = 0;
  for (FeatureCode& code : library.codes) {
    if (code.strato == classCode) continue;
    // Prefix RAI takes Rail, since its 3 characters fit and match without case; the code ra is too
    // short and stays. An empty prefix would match every code, so it is ruled out.
    const bool matches = std::any_of(prefixes.begin(), prefixes.end(), [&code](const std::string& p) {
      return !p.empty() && p.size() <= code.code.size() && EqualsIgnoreCase(p, code.code.substr(0, p.size()));
    });
    if (!matches) continue;
    code.SetStratum(classCode);
    ++moved;
  }
  return moved;
}

}  // namespace lumetra::features
