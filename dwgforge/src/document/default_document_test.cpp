/*
 * Pins a new document to literal counts and handles, so that a record or object moved to another
 * handle shows up here. The first test goes from the named-object dictionary to the objects it
 * lists, then to the header and the space records, which must agree on the same numbers. The
 * second reads a bare header that no document has filled in. The third contrasts the two ways into
 * a table: add refuses a held name, insert replaces its record. Each test builds its own document
 * or header, so handles drawn or records changed in one do not reach another.
 */
#include "document/default_document.h"

#include <gtest/gtest.h>

#include "objects/dictionary.h"
#include "objects/image_objects.h"
#include "objects/layout.h"
#include "objects/multileader_style.h"
#include "objects/style_objects.h"
#include "objects/table_style.h"

namespace dwgforge {
namespace {

TEST(NewDocument, RecordsObjectsAndClasses) {
  CadDocument d = new_default_document();
  EXPECT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.line_types.size(), 3u);
  EXPECT_EQ(d.text_styles.size(), 1u);
  EXPECT_EQ(d.block_records.size(), 2u);
  EXPECT_EQ(d.dim_styles.size(), 1u);
  EXPECT_EQ(d.app_ids.size(), 4u);
  EXPECT_EQ(d.vports.size(), 1u);
  // The sizes are unsigned, so the sum is zero only when each of the three tables is empty.
  EXPECT_EQ(d.views.size() + d.ucss.size() + d.vx_table.size(), 0u);
  EXPECT_EQ(d.classes.size(), 260u);
  ASSERT_EQ(d.objects().size(), 17u);
  EXPECT_NE(d.object(0x0C), nullptr);
  // These sixteen handles and the dictionary at 0x0C make up the seventeen objects counted above.
  // The handle stored in each object must equal the one it is filed under, and its owner must
  // itself be an object, not a table record or an entity.
  for (Handle h = 0x21; h <= 0x30; ++h) {
    ASSERT_NE(d.object(h), nullptr) << h;
    EXPECT_EQ(d.object(h)->handle(), h);
    EXPECT_NE(d.object(d.object(h)->owner_handle()), nullptr) << "owner of " << h;
  }

  const Dictionary& root = *d.object(0x0C)->get_if<Dictionary>();
  const char* names[] = {"ACAD_GROUP",    "ACAD_MLINESTYLE", "ACAD_LAYOUT",      "ACAD_PLOTSETTINGS",
                         "ACAD_PLOTSTYLENAME", "ACAD_MATERIAL", "ACAD_COLOR", "ACAD_VISUALSTYLE",
                         "ACAD_MLEADERSTYLE", "ACAD_TABLESTYLE"};
  ASSERT_EQ(root.entries.size(), 10u);
  // The order of the entries is checked along with their names: entry i must name handle 0x21 + i,
  // so entry 4, ACAD_PLOTSTYLENAME, names 0x25 and entry 9, ACAD_TABLESTYLE, names 0x2A.
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(root.entries[i].first, names[i]);
    EXPECT_EQ(root.entries[i].second, 0x21 + i);
  }
  EXPECT_EQ(root.cloning_flag, 1);
  const HeaderVariables& h = d.header;
  EXPECT_EQ(h.named_objects_dictionary_handle, 0x0Cu);
  EXPECT_EQ(h.group_dictionary_handle, 0x21u);
  EXPECT_EQ(h.visual_styles_dictionary_handle, 0x28u);
  EXPECT_EQ(h.current_mlstyle_handle, 0x2Bu);
  EXPECT_EQ(h.current_linetype_handle, 0x12u);
  EXPECT_EQ(h.dim_linetype_handle, 0x13u);
  EXPECT_EQ(h.continuous_linetype_handle, 0x11u);

  // This entry of the root is not a plain dictionary: it also carries a default handle, here the
  // last of the sixteen, which must name a placeholder.
  const auto* plot_styles = d.object(0x25)->get_if<DictionaryWithDefault>();
  ASSERT_NE(plot_styles, nullptr);
  EXPECT_EQ(plot_styles->default_handle, 0x30u);
  EXPECT_NE(d.object(0x30)->get_if<PlaceHolder>(), nullptr);
  EXPECT_EQ(d.object(0x2B)->get_if<MLineStyle>()->elements.size(), 2u);
  const auto* mleader = d.object(0x2C)->get_if<MultiLeaderStyle>();
  ASSERT_NE(mleader, nullptr);
  // 0x14 is the handle of the text style "Standard", seen again on the replaced record in the last
  // test; the title row of the table style points at it too.
  EXPECT_EQ(mleader->text_style, std::optional<Handle>(0x14));
  EXPECT_EQ(mleader->text_top_attachment, std::optional<std::int16_t>(4));
  const auto* table = d.object(0x2D)->get_if<TableStyle>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->description, "Standard");
  EXPECT_EQ(table->title_row.text_style_handle, std::optional<Handle>(0x14));
  // The stored long of every new table style, the readers' too.
  EXPECT_EQ(table->stored_long, 101u);
  EXPECT_EQ(TableStyle("Other").stored_long, 101u);

  // The layouts and the space records name each other.
  const Layout& model = *d.object(0x2E)->get_if<Layout>();
  const Layout& sheet = *d.object(0x2F)->get_if<Layout>();
  EXPECT_EQ(model.name, "Model");
  EXPECT_EQ(model.tab_order, 0);
  EXPECT_EQ(model.layout_flags, 1);
  EXPECT_EQ(sheet.name, "Layout1");
  EXPECT_EQ(sheet.tab_order, 1);
  EXPECT_EQ(sheet.layout_flags, 0);
  EXPECT_EQ(model.block_record_handle, 0x15u);
  EXPECT_EQ(sheet.block_record_handle, 0x18u);
  EXPECT_EQ(d.block_records.get("*Model_Space")->layout_handle, 0x2Eu);
  EXPECT_EQ(d.block_records.get("*Paper_Space")->layout_handle, 0x2Fu);
  EXPECT_EQ(model.extents_max, (Vector3{12, 9, 0}));

  // One past the last standard object at 0x30. The first draw returns the seed itself, so the
  // document's counter and the header's seed must start level.
  EXPECT_EQ(d.header.handseed, 0x31u);
  EXPECT_EQ(d.allocate_handle(), 0x31u);
  EXPECT_EQ(d.allocate_handle(), 0x32u);
}

// A header of its own, before any record is made: the handle seed stands at 1 and
// the extents start inverted while the limits start at the origin.
TEST(NewDocument, HeaderBeforeTheRecords) {
  const HeaderVariables h;
  EXPECT_EQ(h.handseed, 1u);
  // With the corners inverted, the first point folded in by min and max becomes both of them: for
  // x = 5, min(1e20, 5) and max(-1e20, 5) are both 5.
  for (const Vector3& low : {h.extmin, h.pextmin}) EXPECT_EQ(low, (Vector3{1e20, 1e20, 1e20}));
  for (const Vector3& high : {h.extmax, h.pextmax}) EXPECT_EQ(high, (Vector3{-1e20, -1e20, -1e20}));
  for (const Vector2& limit : {h.limmin, h.limmax, h.plimmin, h.plimmax}) EXPECT_EQ(limit, (Vector2{0, 0}));
  EXPECT_EQ(h.measurement, 1);
  EXPECT_EQ(h.insunits, 0);
  EXPECT_EQ(h.lunits, 2);
  EXPECT_EQ(h.ctablestyle, "Standard");
  EXPECT_EQ(h.cmleaderstyle, "Standard");
  EXPECT_EQ(h.cannoscale, "1:1");
  EXPECT_EQ(h.cannoscalevalue, 1.0);
  EXPECT_EQ(h.cecolor, Color::by_layer());
  EXPECT_EQ(h.dimclrd, Color::by_block());
}

// A held name is found whatever its letter case, and the refusal quotes the name as the caller
// wrote it: adding "acad" reports 'acad' although the table holds "ACAD".
TEST(NewDocument, TableAddsRefuseHeldNames) {
  CadDocument d = new_default_document();
  struct Case {
    std::optional<CadError> result;
    const char* name;
  };
  LineTypeRecord bylayer;
  bylayer.name = "BYLAYER";
  AppIdRecord acad;
  acad.name = "acad";
  BlockRecord model;
  model.name = "*model_space";
  // The adds run here, in the order written, while the array is built; the sizes checked after the
  // loop show that none of them left a record behind.
  const Case refused[] = {{d.line_types.add(bylayer), "BYLAYER"},
                          {d.app_ids.add(acad), "acad"},
                          {d.block_records.add(model), "*model_space"}};
  for (const Case& c : refused) {
    ASSERT_TRUE(c.result.has_value()) << c.name;
    EXPECT_EQ(c.result->text, std::string("Entry '") + c.name + "' already exists in table");
  }
  EXPECT_EQ(d.line_types.size(), 3u);
  EXPECT_EQ(d.app_ids.size(), 4u);
  AppIdRecord mine;
  mine.name = "MyApp";
  // An empty result means the record went in; walking the table then meets it after the four
  // standard ids.
  EXPECT_FALSE(d.app_ids.add(mine).has_value());
  std::vector<std::string> names;
  for (const auto& entry : d.app_ids) names.push_back(entry.record.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ACAD", "AcadAnnotative", "AcCmTransparency", "AcAecLayerStandard", "MyApp"}));

  // A text style stored under a held name replaces the default in place and
  // hands the default back; the table keeps one record.
  TextStyleRecord other;
  other.name = "STANDARD";
  other.font_file = "romans.shx";
  const std::optional<TextStyleRecord> replaced = d.text_styles.insert(other);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->font_file, "txt");
  EXPECT_EQ(replaced->handle, 0x14u);
  EXPECT_EQ(d.text_styles.size(), 1u);
  EXPECT_EQ(d.text_styles.get("Standard")->font_file, "romans.shx");
}

}  // namespace
}  // namespace dwgforge
