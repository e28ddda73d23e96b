#include "document/book_colors.h"

#include "document/cad_document.h"
#include "entities/entity.h"
#include "tables/name_key.h"

namespace dwgforge {
namespace {

bool present(const std::optional<std::string>& s) { return s.has_value() && !s->empty(); }

std::optional<std::string> non_empty(std::string_view s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

}  // namespace

std::optional<std::string> join_with_dollar(const std::optional<std::string>& book,
                                            const std::optional<std::string>& color) {
  if (present(book)) return *book + "$" + (present(color) ? *color : std::string());
  if (present(color)) return *color;
  return std::nullopt;
}

std::pair<std::optional<std::string>, std::optional<std::string>> split_at_dollar(std::string_view text) {
  const std::size_t at = text.find('$');
  if (at == std::string_view::npos) return {std::nullopt, non_empty(text)};
  return {non_empty(text.substr(0, at)), non_empty(text.substr(at + 1))};
}

void collect_book_color_fix(const CadDocument& document, std::vector<BookColorFix>& fixes, Handle entity_handle,
                            std::optional<std::size_t> attribute_index, const EntityCommon& common) {
  if (!present(common.color_name)) return;
  if (common.color_book_handle) {
    const CadObject* object = document.object(*common.color_book_handle);
    const DbColor* book = object != nullptr ? object->get_if<DbColor>() : nullptr;
    if (book != nullptr) {
      const auto joined = join_with_dollar(book->book_name, book->color_name);
      if (joined && eq_ignore_ascii_case(*joined, *common.color_name) && book->color == common.color) return;
    }
  }
  fixes.push_back(BookColorFix{entity_handle, attribute_index, common.color, *common.color_name});
}

}  // namespace dwgforge
