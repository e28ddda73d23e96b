/*
 * Ranks library codes against a typed query, makes strata from the initials of codes that have
 * none, and cuts prefix text into tokens. SearchCodes folds the query and the code, names, alias
 * and layer alike, gives each code the best tier it reaches and sorts by tier and library
 * position. GroupCodesByInitial is the one that changes the library: it gathers the letters first,
 * then adds the groups, and assigns the codes last.
 */
#include "app/features/code_search.h"

#include <algorithm>
#include <cstdint>

namespace lumetra::features {
namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The pattern with its first "%s" replaced and "%%" read as "%"; other
// directives stay as written, so a translated text can never act as a format.
std::string FormatName(const std::string& pattern, const std::string& letter) {
  std::string out;
  // Only the first "%s" is filled in. With the letter X, "%n%d %s 100%%" becomes "%n%d X 100%".
  bool used = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (pattern[i + 1] == 's' && !used) {
        out += letter;
        used = true;
        ++i;
        continue;
      }
    }
    // A second "%s", another directive or a "%" at the very end is copied as it is.
    out += pattern[i];
  }
  // The limit counts bytes, not characters.
  if (out.size() > 159) out.resize(159);
  return out;
}

}  // namespace

std::vector<const FeatureCode*> SearchCodes(const CodeLibrary& library, const std::string& query,
                                            const std::string& language, size_t maxResults) {
  std::string q = FoldForSearch(query);
  const size_t a = q.find_first_not_of(' ');
  // Trims spaces only: for " 01 " the first other character is at 1 and the last at 2, which
  // leaves "01". A query of spaces alone becomes empty.
  q = a == std::string::npos ? std::string() : q.substr(a, q.find_last_not_of(' ') - a + 1);
  std::vector<const FeatureCode*> out;
  if (q.empty()) {
    for (size_t i = 0; i < library.codes.size() && out.size() < maxResults; ++i) out.push_back(&library.codes[i]);
    return out;
  }
  std::vector<std::pair<int64_t, const FeatureCode*>> found;
  for (size_t i = 0; i < library.codes.size(); ++i) {
    const FeatureCode& c = library.codes[i];
    const std::string code = FoldForSearch(c.code);
    const std::string name = FoldForSearch(LookupName(c.names, language, c.code));
    // The Italian name is searched besides the one in the chosen language, whatever that language
    // is.
    const std::string nameIt = FoldForSearch(LookupName(c.names, "it", c.code));
    const std::string alias = FoldForSearch(c.alias);
    const std::string layer = FoldForSearch(c.layer);
    // -1 means no match. The tests below run from best to worst, and the first that holds decides.
    int64_t tier = -1;
    if (code == q) tier = 0;
    else if (StartsWith(code, q)) tier = 100000;
    else if (name == q || nameIt == q || (!alias.empty() && StartsWith(alias, q))) tier = 200000;
    else if (ContainsWordStart(name, q) || ContainsWordStart(nameIt, q)) tier = 300000;
    else if (Contains(code, q) || Contains(name, q) || Contains(nameIt, q) || Contains(layer, q)) tier = 400000;
    else if (StartsWith(c.classCode, q)) tier = 500000;
    // Adding the position keeps library order inside a tier and makes each key unique, so a plain
    // sort is enough. The code at index 7 in tier 100000 gets 100007; the tiers stay apart as long
    // as positions are below 100000.
    if (tier >= 0) found.emplace_back(tier + static_cast<int64_t>(i), &c);
  }
  std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (size_t i = 0; i < found.size() && i < maxResults; ++i) out.push_back(found[i].second);
  return out;
}

int GroupCodesByInitial(CodeLibrary& library, const std::string& language, const std::string& namePattern) {
  std::vector<std::string> letters;
  for (const auto& c : library.codes) {
    // The empty check also guards the read of the first character.
    if (c.code.empty() || library.StratumOf(c)) continue;
    char first = c.code[0];
    // Only a to z are raised, so a01 and A01 share the group A.
    if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
    const std::string letter(1, first);
    if (std::find(letters.begin(), letters.end(), letter) == letters.end()) letters.push_back(letter);
  }
  std::sort(letters.begin(), letters.end());
  for (const auto& letter : letters) {
    library.AddGroup(language, FormatName(namePattern, letter));
    // Relies on AddGroup having put the new group at the end of the list.
    library.groups.back().prefixes = {letter};
  }
  // Runs once all the prefixes are in place, since they decide which stratum a code gets.
  library.AssignStrataByPrefix();
  return static_cast<int>(letters.size());
}

std::vector<std::string> SplitPrefixText(const std::string& text) {
  std::vector<std::string> out;
  std::string token;
  // Drops empty tokens and repeats; the token is cleared either way.
  auto flush = [&] {
    if (!token.empty() && std::find(out.begin(), out.end(), token) == out.end()) out.push_back(token);
    token.clear();
  };
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    if (c == ',' || c == ';' || c == ' ' || (c >= '\t' && c <= '\r'))
      flush();
    else
      token += ch;
  }
  // The last token has no separator after it.
  flush();
  return out;
}

}  // namespace lumetra::features
