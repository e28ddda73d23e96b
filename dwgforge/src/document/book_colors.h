// Colour-book colour names: "BOOK$COLOR" texts, and the check that finds entities
// whose colour name has no matching DBCOLOR object.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/color.h"
#include "model/handle.h"

namespace dwgforge {

class CadDocument;
struct EntityCommon;

// Book and colour joined by "$"; an empty text counts as absent: (B, C) -> "B$C",
// (B, -) -> "B$", (-, C) -> "C", (-, -) -> none.
std::optional<std::string> join_with_dollar(const std::optional<std::string>& book,
                                            const std::optional<std::string>& color);

// Split at the first "$"; empty parts are absent. Without "$" the text is the colour.
std::pair<std::optional<std::string>, std::optional<std::string>> split_at_dollar(std::string_view text);

struct BookColorFix {
  Handle entity_handle = kNoHandle;
  std::optional<std::size_t> attribute_index;  // an attribute of a block reference
  Color color;
  std::string color_name;
  bool operator==(const BookColorFix&) const = default;
};

// Appends a fix when the common data names a colour that its DBCOLOR object (by
// color_book_handle) does not match in name (ASCII case-insensitive) and colour.
void collect_book_color_fix(const CadDocument& document, std::vector<BookColorFix>& fixes, Handle entity_handle,
                            std::optional<std::size_t> attribute_index, const EntityCommon& common);

}  // namespace dwgforge
