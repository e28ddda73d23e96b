/*
 * Matches the "BOOK$COLOR" names of entities with the DBCOLOR objects of the document, either to
 * report or to repair. `collect_book_color_fix` only appends the mismatches it finds.
 * `link_entity_book_colors` gathers the objects as records through `book_color_record`, sorts them
 * by handle and runs `apply_book_color` over the entities and their attributes. Both directions
 * spell a name through `join_with_dollar`.
 */
#include "document/book_colors.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "document/cad_document.h"
#include "document/shared_entity_registry.h"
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
  // The "$" stays after a book without a colour, or splitting the text again would take the book
  // for a colour.
  if (present(book)) return *book + "$" + (present(color) ? *color : std::string());
  if (present(color)) return *color;
  return std::nullopt;
}

std::pair<std::optional<std::string>, std::optional<std::string>> split_at_dollar(std::string_view text) {
  const std::size_t at = text.find('$');
  if (at == std::string_view::npos) return {std::nullopt, non_empty(text)};
  // In "BOOK1$" `at + 1` equals the length, for which `substr` gives an empty view and does not
  // throw; the colour is then absent.
  return {non_empty(text.substr(0, at)), non_empty(text.substr(at + 1))};
}

void collect_book_color_fix(const CadDocument& document, std::vector<BookColorFix>& fixes, Handle entity_handle,
                            std::optional<std::size_t> attribute_index, const EntityCommon& common) {
  if (!present(common.extras().color_name)) return;
  // No handle, a handle without an object and one naming another kind of object all fall through
  // to the fix.
  if (common.extras().color_book_handle) {
    const CadObject* object = document.object(*common.extras().color_book_handle);
    const DbColor* book = object != nullptr ? object->get_if<DbColor>() : nullptr;
    if (book != nullptr) {
      const auto joined = join_with_dollar(book->book_name, book->color_name);
      // Names match in any ASCII case but colours must be equal: a red of 201 against the object's
      // 200 makes a fix.
      if (joined && eq_ignore_ascii_case(*joined, *common.extras().color_name) && book->color == common.color) return;
    }
  }
  fixes.push_back(BookColorFix{entity_handle, attribute_index, common.color, *common.extras().color_name});
}

bool apply_book_color(const std::vector<BookColorRecord>& records, EntityCommon& common) {
  const BookColorRecord* match = nullptr;
  if (common.extras().color_book_handle) {
    for (const BookColorRecord& r : records) {
      if (r.handle == *common.extras().color_book_handle) {
        match = &r;
        break;
      }
    }
  }
  // Reached without a handle and also with one that no record has, so a stale handle is replaced
  // through the name.
  if (match == nullptr) {
    if (!common.extras().color_name) return false;
    const auto [book, color] = split_at_dollar(*common.extras().color_name);
    // A name needs both parts to match here: "RED" or "BOOK1$" alone links to nothing.
    if (!book || !color) return false;
    for (const BookColorRecord& r : records) {
      if (r.book_name && r.color_name && eq_ignore_ascii_case(*r.book_name, *book) &&
          eq_ignore_ascii_case(*r.color_name, *color)) {
        match = &r;
        break;
      }
    }
    if (match == nullptr) return false;
  }
  const std::optional<Handle> handle = match->handle;
  // A ByLayer colour in the record counts as none and leaves the entity its own.
  const Color color = match->color.kind == ColorKind::ByLayer ? common.color : match->color;
  const std::optional<std::string> name = join_with_dollar(match->book_name, match->color_name);
  const EntityExtras& extras = common.extras();
  // The name is compared exactly here, unlike in the search: "book1$red" linked to BOOK1 and RED
  // is rewritten as "BOOK1$RED" and counts as a change.
  if (extras.color_book_handle == handle && common.color == color && extras.color_name == name) return false;
  common.edit_extras().color_book_handle = handle;
  common.color = color;
  common.edit_extras().color_name = name;
  return true;
}

std::optional<BookColorRecord> book_color_record(const CadObject& o, Handle h) {
  if (const DbColor* c = o.get_if<DbColor>()) return BookColorRecord{c->book_name, h, c->color, c->color_name};
  const UnknownObject* u = o.get_if<UnknownObject>();
  if (u == nullptr || !u->raw_dxf_codes || !eq_ignore_ascii_case(u->dxf_name, "DBCOLOR")) return std::nullopt;
  BookColorRecord r;
  r.handle = h;
  // Later pairs overwrite earlier ones, so with 62 before 420 the RGB value stands.
  for (const auto& [code, text] : *u->raw_dxf_codes) {
    if (code == 62) r.color = Color::from_aci(static_cast<std::int16_t>(std::strtol(text.c_str(), nullptr, 10)));
    if (code == 420) {
      // The value packs red, green and blue from the high byte down: 13107200 is 0xC80000 and
      // gives (200, 0, 0).
      const auto v = static_cast<std::uint32_t>(std::strtoll(text.c_str(), nullptr, 10));
      r.color = Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
    }
    if (code == 430) std::tie(r.book_name, r.color_name) = split_at_dollar(text);
  }
  return r;
}

void link_entity_book_colors(CadDocument& d) {
  std::vector<BookColorRecord> records;
  for (const auto& [h, o] : d.objects()) {
    if (auto r = book_color_record(o, h)) records.push_back(std::move(*r));
  }
  if (records.empty()) return;
  // A holder of the document's entities on this thread keeps them as they stand now:
  // once registered, an entity is shared, and a change below goes to a copy.
  if (const auto registry = shared_entity_registry(d)) {
    for (std::size_t i = 0; i < d.entity_count(); ++i) {
      const Handle h = d.entity_at(i).handle();
      register_shared_entity(*registry, h, d.shared_entity(h));
    }
  }
  // The object map has no order of its own: the lowest handle wins between equal names.
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.handle < b.handle; });
  auto link = [&records](Entity& e) {
    bool changed = apply_book_color(records, e.common());
    if (Insert* insert = e.get_if<Insert>()) {
      // The call stands before `|| changed` so that it runs for each attribute; the other way
      // round, the first change would keep the rest from being linked.
      for (AttributeEntity& a : insert->attributes) changed = apply_book_color(records, a.common) || changed;
    }
    return changed;
  };
  for (std::size_t i = 0; i < d.entity_count(); ++i) {
    // Tried on a copy first, because `entity_mut_at` drops the entity's raw record and may copy a
    // shared entity even when nothing changes. The real entity is then linked the same way.
    Entity probe = d.entity_at(i);
    if (link(probe)) link(*d.entity_mut_at(i));
  }
}

}  // namespace dwgforge
