/*
 * Checks that the book-colour linking pass and the registry of shared entities work together. A
 * scope object puts a registry in force for one document on the current thread, and ending the
 * scope brings back whatever was in force before. While one is in force, the pass leaves the
 * unlinked entities in the registry and gives the document linked copies; with none, it changes
 * solely held entities in place.
 */
#include "document/shared_entity_registry.h"

#include <gtest/gtest.h>

#include <thread>

#include "document/book_colors.h"
#include "document/cad_document.h"
#include "entities/entity.h"

namespace dwgforge {
namespace {

CadDocument drawing_with_book_colour() {
  CadDocument d;
  DbColor book;
  book.handle = 0x50;
  book.book_name = "BOOK1";
  book.color_name = "RED";
  book.color = Color::rgb(200, 0, 0);
  d.set_object(0x50, book);
  for (Handle h : {Handle{0x30}, Handle{0x31}}) {
    Line l;
    l.common.handle = h;
    // Only 0x30 names a book colour, and in lower case, so the link has to ignore case to match
    // BOOK1 and RED.
    if (h == 0x30) l.common.edit_extras().color_name = "book1$red";
    d.add_entity(Entity(l));
  }
  return d;
}

// With a registry on this thread the linking pass registers every entity first: the
// holder keeps the entity as it was read, the document the linked copy.
TEST(SharedEntityRegistry, BookColourLinkKeepsTheRegisteredCopies) {
  CadDocument d = drawing_with_book_colour();
  auto registry = std::make_shared<SharedEntityRegistry>();
  Line earlier;
  earlier.common.handle = 0x31;
  earlier.common.layer = "EARLIER";
  // This entry for 0x31 is there before the pass runs, so the pass must neither replace it nor add
  // a second one: the size ends at 2.
  register_shared_entity(*registry, 0x31, std::make_shared<const Entity>(Entity(earlier)));
  {
    ScopedSharedEntityRegistry scope(d, registry);
    EXPECT_EQ(shared_entity_registry(d), registry);
    // The registry belongs to the thread as well as the document, so another thread sees none even
    // while the scope is alive.
    std::thread([&d] { EXPECT_EQ(shared_entity_registry(d), nullptr); }).join();
    link_entity_book_colors(d);
  }
  EXPECT_EQ(shared_entity_registry(d), nullptr);
  ASSERT_EQ(registry->size(), 2u);
  const auto kept = registry->find(0x30);
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(kept->common().extras().color_book_handle.has_value());
  EXPECT_EQ(kept->common().extras().color_name, std::optional<std::string>("book1$red"));
  EXPECT_EQ(d.entity(0x30)->common().extras().color_book_handle, std::optional<Handle>(0x50));
  EXPECT_EQ(d.entity(0x30)->common().extras().color_name, std::optional<std::string>("BOOK1$RED"));
  EXPECT_NE(kept.get(), d.shared_entity(0x30).get());
  EXPECT_EQ(registry->find(0x31)->common().layer, "EARLIER");  // registered before: kept
}

TEST(SharedEntityRegistry, NothingRegisteredWithoutBookColoursOrWithoutARegistry) {
  CadDocument plain;
  Line l;
  l.common.handle = 0x30;
  plain.add_entity(Entity(l));
  auto registry = std::make_shared<SharedEntityRegistry>();
  {
    ScopedSharedEntityRegistry scope(plain, registry);
    link_entity_book_colors(plain);
  }
  EXPECT_EQ(registry->size(), 0u);

  CadDocument d = drawing_with_book_colour();
  // Only the raw address is kept, because holding the shared pointer would add an owner and rule
  // out the change in place.
  const Entity* before = &*d.shared_entity(0x30);
  link_entity_book_colors(d);
  EXPECT_EQ(before, d.entity(0x30));  // sole holder: changed in place
  EXPECT_EQ(d.entity(0x30)->common().extras().color_book_handle, std::optional<Handle>(0x50));
}

TEST(SharedEntityRegistry, ScopesNestAndRestore) {
  CadDocument d;
  auto outer = std::make_shared<SharedEntityRegistry>();
  auto inner = std::make_shared<SharedEntityRegistry>();
  ScopedSharedEntityRegistry a(d, outer);
  {
    ScopedSharedEntityRegistry b(d, inner);
    EXPECT_EQ(shared_entity_registry(d), inner);
    {
      // A scope with a null registry hides the outer ones instead of falling back to them.
      ScopedSharedEntityRegistry none(d, nullptr);
      EXPECT_EQ(shared_entity_registry(d), nullptr);
    }
    EXPECT_EQ(shared_entity_registry(d), inner);
  }
  EXPECT_EQ(shared_entity_registry(d), outer);
  // Registering a null entity adds no entry.
  register_shared_entity(*outer, 0x1, nullptr);
  EXPECT_EQ(outer->size(), 0u);
}

}  // namespace
}  // namespace dwgforge
