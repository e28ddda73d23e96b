#include "app/cadhost/command_catalog.h"

#include <gtest/gtest.h>

namespace {

TEST(CadCommandCatalog, HasBothTables) {
  EXPECT_EQ(CadCommandCatalog().size(), 101u);
  EXPECT_STREQ(CadCommandCatalog().back().name, "AREA");
  EXPECT_EQ(CadItalianCommandNames().size(), 34u);
  EXPECT_STREQ(CadCommandName(5094), "DIVIDE");
  EXPECT_EQ(CadCommandName(7), nullptr);
}

TEST(CadCommandCatalog, FindsTypedCommands) {
  struct Case {
    const char* typed;
    const char* name;
    uint32_t number;
  };
  const Case cases[] = {
      {"l", "LINE", 205},
      {"line 10,10", "LINE", 205},
      {"  Pline", "PLINE", 209},
      {"co", "COPY", 312},  // aliases compare whole: not COLOR
      {"Dividi in parti", "DIVIDIINPARTI", 5094},
      {"dividi", "DIVIDI", 5094},
      {"copia proprieta'", "COPIAPROPRIETA", 5080},
      {"copia", "COPIA", 312},
  };
  for (const Case& c : cases) {
    const auto row = FindCadCommand(c.typed);
    ASSERT_TRUE(row) << c.typed;
    EXPECT_STREQ(row->name, c.name) << c.typed;
    EXPECT_EQ(row->number, c.number) << c.typed;
  }
  EXPECT_FALSE(FindCadCommand("   \t "));
  EXPECT_FALSE(FindCadCommand(""));
  EXPECT_FALSE(FindCadCommand("nonsense"));
  // The region-area tool (963) runs from its menu entry; it has no typed
  // name, so a feature code AR stays a feature code.
  EXPECT_FALSE(FindCadCommand("ar"));
}

TEST(CadCommandCatalog, FirstWordUpperLeavesNonAsciiBytes) {
  EXPECT_EQ(FirstWordUpper("\t\r\nabc def"), "ABC");
  EXPECT_EQ(FirstWordUpper("caf\xc3\xa9 x"), "CAF\xc3\xa9");
  EXPECT_EQ(FirstWordUpper("   "), "");
}

}  // namespace
