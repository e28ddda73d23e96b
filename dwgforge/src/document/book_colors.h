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
class CadObject;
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

// One DBCOLOR object: its names, handle and colour.
struct BookColorRecord {
  std::optional<std::string> book_name;
  Handle handle = kNoHandle;
  Color color;
  std::optional<std::string> color_name;
};

// The DBCOLOR record an object holds: a DbColor, or a DBCOLOR object kept as the
// pairs of its record (62 and 420 the colour, 430 "BOOK$COLOR"); none for any other.
std::optional<BookColorRecord> book_color_record(const CadObject& object, Handle handle);

// Links the common data to its DBCOLOR record: the one its color_book_handle names,
// else the one whose book and colour names match the "BOOK$COLOR" colour name (ASCII
// case-insensitive). The match gives its handle, its colour (unless it holds none) and
// its spelling of the name. True when the common data changed.
bool apply_book_color(const std::vector<BookColorRecord>& records, EntityCommon& common);

// Every entity (and every attribute of a block reference) that names a colour-book
// colour is linked to its DBCOLOR object. Nothing without DBCOLOR objects; only the
// entities that change are touched.
void link_entity_book_colors(CadDocument& document);

}  // namespace dwgforge
