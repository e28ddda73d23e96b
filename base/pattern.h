#pragma once
// Regular expressions of the ECMAScript grammar (std::regex), compiled once
// each. The standard library's regex machinery is compiled here alone, not in
// every file that matches a name or masks a path.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace lumetra::base {

class Pattern {
 public:
  // Throws std::regex_error for an expression the grammar does not accept.
  explicit Pattern(const std::string& expression, bool ignoreCase = false);
  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;
  ~Pattern();

  // Whether the pattern matches somewhere in `text` (std::regex_search). On a
  // match, `groups` gets the whole match and then each group ("" for a group
  // that took no part), and `position` the offset of the whole match.
  bool Search(const std::string& text, std::vector<std::string>* groups = nullptr,
              std::size_t* position = nullptr) const;
  // `text` with every match replaced by `format`, where $1, $2, ... stand for
  // the groups (std::regex_replace).
  std::string Replace(const std::string& text, const std::string& format) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace lumetra::base
