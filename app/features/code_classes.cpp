#include "app/features/code_classes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

namespace lumetra::features {

std::vector<std::string> ParsePrefixes(const std::string& text) {
  std::vector<std::string> prefixes;
  std::string piece;
  auto flush = [&] {
    if (!piece.empty() && std::find(prefixes.begin(), prefixes.end(), piece) == prefixes.end()) {
      prefixes.push_back(piece);
    }
    piece.clear();
  };
  for (const char c : text) {
    if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else {
      piece += c;
    }
  }
  flush();
  return prefixes;
}

std::string JoinPrefixes(const std::vector<std::string>& prefixes) {
  std::string text;
  for (const std::string& p : prefixes) text += (text.empty() ? "" : ", ") + p;
  return text;
}

int ClassesByFirstCharacter(CodeLibrary& library, const std::string& language, const std::string& labelPattern) {
  std::set<char> firsts;
  for (const FeatureCode& code : library.codes) {
    if (!code.code.empty() && !library.StratumOf(code)) {
      firsts.insert(static_cast<char>(std::toupper(static_cast<unsigned char>(code.code[0]))));
    }
  }
  for (const char first : firsts) {
    const std::string character(1, first);
    char label[256];
    std::snprintf(label, sizeof label, labelPattern.c_str(), character.c_str());
    const std::string name = library.AddGroup(language, label);
    for (CodeGroup& group : library.groups) {
      if (group.code == name) group.prefixes = {character};
    }
  }
  library.AssignStrataByPrefix();
  return static_cast<int>(firsts.size());
}

int MoveCodesByClassPrefixes(CodeLibrary& library, const std::string& classCode) {
  const CodeGroup* group = library.FindGroup(classCode);
  if (!group) return 0;
  const std::vector<std::string> prefixes = group->prefixes;
  int moved = 0;
  for (FeatureCode& code : library.codes) {
    if (code.strato == classCode) continue;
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
