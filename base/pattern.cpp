/*
 * Keeps one std::regex behind a pointer, compiled by the constructor and then only read by Search
 * and Replace.
 */
#include "base/pattern.h"

#include <regex>

namespace lumetra::base {

struct Pattern::Compiled {
  std::regex regex;
};

Pattern::Pattern(const std::string& expression, bool ignoreCase)
    : compiled_(std::make_unique<Compiled>(Compiled{
          std::regex(expression, ignoreCase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript)})) {}
// The moves and the destructor are defined here because unique_ptr needs the complete Compiled to
// delete it. A moved-from Pattern holds a null pointer and must be assigned again before Search or
// Replace.
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;
Pattern::~Pattern() = default;

bool Pattern::Search(const std::string& text, std::vector<std::string>* groups, std::size_t* position) const {
  if (!groups && !position) return std::regex_search(text, compiled_->regex);
  std::smatch m;
  // Without a match, groups and position keep their earlier contents.
  if (!std::regex_search(text, m, compiled_->regex)) return false;
  if (groups) {
    groups->clear();
    for (std::size_t i = 0; i < m.size(); ++i) groups->push_back(m[i].str());
  }
  if (position) *position = static_cast<std::size_t>(m.position(0));
  return true;
}

std::string Pattern::Replace(const std::string& text, const std::string& format) const {
  return std::regex_replace(text, compiled_->regex, format);
}

}  // namespace lumetra::base
