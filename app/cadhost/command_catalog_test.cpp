#include "app/cadhost/command_catalog.h"

#include <gtest/gtest.h>

namespace {

TEST(CadCommandCatalog, HasBothTables) {
  EXPECT_EQ(CadCommandCatalog().size(), 102u);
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
      {"ar", "AREAREGION", 963},  // the areas of the regions around clicks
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
}

TEST(CadCommandCatalog, FirstWordUpperLeavesNonAsciiBytes) {
  EXPECT_EQ(FirstWordUpper("\t\r\nabc def"), "ABC");
  EXPECT_EQ(FirstWordUpper("caf\xc3\xa9 x"), "CAF\xc3\xa9");
  EXPECT_EQ(FirstWordUpper("   "), "");
}

}  // namespace
