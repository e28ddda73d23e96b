/*
 * Checks the two selection functions on small inputs, and the view table's lookup by upper-cased
 * name.
 */
#include "tables/writer_selections.h"

#include <gtest/gtest.h>

#include "document/cad_document.h"

namespace dwgforge {
namespace {

TEST(WriterSelections, LegacyDictionaryEntries) {
  // ACAD_LAYOUT falls to the name list, ACAD_GROUP to its handle 0 and GONE to the callback, which
  // refuses 99. The lower-case acad_layout stays because names are compared exactly.
  const std::vector<std::pair<std::string, Handle>> entries = {
      {"ACAD_LAYOUT", 1}, {"acad_layout", 2}, {"ACAD_GROUP", 0}, {"ACAD_MLINESTYLE", 3}, {"GONE", 99}};
  const auto kept = legacy_dictionary_entries(entries, [](Handle h) { return h != 99; });
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, Handle>>{{"acad_layout", 2}, {"ACAD_MLINESTYLE", 3}}));
}

TEST(WriterSelections, CellStyleTextStyleFallback) {
  CadDocument doc;
  EXPECT_EQ(cell_style_text_style_fallback(doc, 0x40), kNoHandle);
  // Notes comes first but has no handle, so the last fallback has to pass over it to reach Titles.
  doc.text_styles.insert(TextStyleRecord{"Notes", 0});
  doc.text_styles.insert(TextStyleRecord{"Titles", 0x31});
  doc.text_styles.insert(TextStyleRecord{"Standard", 0});
  EXPECT_EQ(cell_style_text_style_fallback(doc, 0x31), 0x31u);        // existing style kept
  EXPECT_EQ(cell_style_text_style_fallback(doc, 0x40), 0x31u);        // Standard has no handle
  doc.text_styles.get("STANDARD")->handle = 0x11;
  EXPECT_EQ(cell_style_text_style_fallback(doc, 0x40), 0x11u);
  EXPECT_EQ(cell_style_text_style_fallback(doc, 0), 0x11u);
}

TEST(WriterSelections, ViewLookupByUpperCasedName) {
  CadDocument doc;
  // The key of this name is STRASSE, one letter longer than the name itself.
  doc.views.insert(ViewRecord{"Straße", 0x50});
  doc.views.insert(ViewRecord{"Standard", 0x51});
  EXPECT_EQ(doc.views.get("STRASSE")->handle, 0x50u);
  EXPECT_EQ(doc.views.get("standard")->handle, 0x51u);
  EXPECT_EQ(doc.views.get("sTaNdArD")->handle, 0x51u);
  EXPECT_EQ(doc.views.get("Standard "), nullptr);
}

}  // namespace
}  // namespace dwgforge
