/*
 * Checks how colour-book names are joined and split, when `collect_book_color_fix` reports an
 * entity, and what the standard multiline style holds.
 */
#include "document/book_colors.h"

#include <gtest/gtest.h>

#include "document/cad_document.h"
#include "entities/entity_common.h"

namespace dwgforge {
namespace {

using Opt = std::optional<std::string>;

TEST(BookColors, JoinAndSplit) {
  EXPECT_EQ(join_with_dollar("BOOK1", "RED"), Opt("BOOK1$RED"));
  EXPECT_EQ(join_with_dollar("", "RED"), Opt("RED"));
  EXPECT_EQ(join_with_dollar("BOOK1", ""), Opt("BOOK1$"));
  EXPECT_EQ(join_with_dollar("", std::nullopt), std::nullopt);
  EXPECT_EQ(split_at_dollar("BOOK1$RED"), std::make_pair(Opt("BOOK1"), Opt("RED")));
  EXPECT_EQ(split_at_dollar("$RED"), std::make_pair(Opt(), Opt("RED")));
  EXPECT_EQ(split_at_dollar("BOOK1$"), std::make_pair(Opt("BOOK1"), Opt()));
  EXPECT_EQ(split_at_dollar("A$B$C"), std::make_pair(Opt("A"), Opt("B$C")));
  // Both parts around the "$" are empty, so both are absent, the same result as for an empty text.
  EXPECT_EQ(split_at_dollar("$"), std::make_pair(Opt(), Opt()));
  EXPECT_EQ(split_at_dollar(""), std::make_pair(Opt(), Opt()));
  EXPECT_EQ(split_at_dollar("RED"), std::make_pair(Opt(), Opt("RED")));
}

TEST(BookColors, CollectFix) {
  CadDocument doc;
  DbColor book;
  book.handle = 0x50;
  book.book_name = "BOOK1";
  book.color_name = "RED";
  book.color = Color::rgb(200, 0, 0);
  doc.set_object(0x50, book);
  doc.set_object(0x51, Dictionary{});

  // "book1$red" differs from the object's names in letter case only and the colour is equal, so
  // nothing is reported.
  EntityCommon c;
  c.color = Color::rgb(200, 0, 0);
  c.edit_extras().color_name = "book1$red";
  c.edit_extras().color_book_handle = 0x50;
  std::vector<BookColorFix> fixes;
  collect_book_color_fix(doc, fixes, 1, std::nullopt, c);
  EXPECT_TRUE(fixes.empty());

  // One step of red is enough for a fix, which carries the entity's colour and spelling, not the
  // object's, and passes the attribute index 3 through.
  c.color = Color::rgb(201, 0, 0);
  collect_book_color_fix(doc, fixes, 2, 3, c);
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(fixes[0], (BookColorFix{2, 3, Color::rgb(201, 0, 0), "book1$red"}));

  // The list is appended to and not cleared between calls: one fix from before, one each for 0x51
  // and 0x99, and none for the empty name make three.
  c.edit_extras().color_book_handle = 0x51;  // not a DBCOLOR
  collect_book_color_fix(doc, fixes, 4, std::nullopt, c);
  c.edit_extras().color_book_handle = 0x99;  // missing
  collect_book_color_fix(doc, fixes, 5, std::nullopt, c);
  c.edit_extras().color_name = "";
  collect_book_color_fix(doc, fixes, 6, std::nullopt, c);
  EXPECT_EQ(fixes.size(), 3u);
}

TEST(MLineStyle, Standard) {
  const MLineStyle s = MLineStyle::standard();
  EXPECT_EQ(s.name, "Standard");
  ASSERT_EQ(s.elements.size(), 2u);
  EXPECT_EQ(s.elements[0].offset, 0.5);
  EXPECT_EQ(s.elements[1].offset, -0.5);
  EXPECT_EQ(s.elements[1].linetype, "BYLAYER");
  EXPECT_EQ(s.elements[0].color, Color::by_layer());
  // Only the agreement of the two angles is checked, not their value.
  EXPECT_EQ(s.start_angle, s.end_angle);
}

}  // namespace
}  // namespace dwgforge
