/*
 * Tests the round trip of plot layout flags, the equality of cell styles and line-style payloads,
 * and the class and record names a CadObject reports. The names test builds its objects first,
 * then runs them through one table of expected names.
 */
#include "objects/object_records.h"

#include "objects/cad_object.h"

#include <gtest/gtest.h>

namespace dwgforge {
namespace {

TEST(ObjectRecords, PlotLayoutFlagsKeepTwoRawBits) {
  // 65536 has neither a flag nor a kept place, so it is the one input bit that must vanish from
  // compose below.
  const PlotLayoutFlags f = PlotLayoutFlags::from_raw(256 | 32768 | 1 | 1024 | 65536);
  EXPECT_TRUE(f.plot_viewport_borders);
  EXPECT_TRUE(f.model_type);
  EXPECT_FALSE(f.plot_centered);
  EXPECT_EQ(f.raw_value, 256 | 32768);
  EXPECT_EQ(f.compose(), 256 | 32768 | 1 | 1024);  // bits without a flag are not kept
  // Bits 0, 2, 4 and 6 with the two raw bits: their flags, and none of bits 9 to 14.
  const PlotLayoutFlags h = PlotLayoutFlags::from_raw(0x8155);
  // 0x8155 is 32768 + 256 + 64 + 16 + 4 + 1; the first two make 0x8100.
  EXPECT_EQ(h.raw_value, 0x8100);
  EXPECT_TRUE(h.plot_viewport_borders && h.plot_centered && h.use_standard_scale && h.scale_lineweights);
  EXPECT_FALSE(h.show_plot_styles || h.plot_hidden || h.plot_plot_styles || h.print_lineweights);
  EXPECT_FALSE(h.draw_viewports_first || h.model_type || h.update_paper || h.zoom_to_paper_on_update ||
               h.initializing || h.prev_plot_init);
  PlotLayoutFlags g = f;
  // Only raw_value now differs from f, so the inequality shows that comparison covers it as well
  // as the flags.
  g.raw_value = 0;
  EXPECT_NE(f, g);
  g.plot_centered = true;
  // Bits 1 and 1024 come from the flags copied from f and 4 from the one just set; with raw_value
  // zero, 256 and 32768 are gone.
  EXPECT_EQ(g.compose(), 1 | 4 | 1024);
}

TEST(ObjectRecords, CellStyleBordersCompareInFull) {
  TableStyleCellStyle six;
  // The writer's limit of six borders plays no part in equality: a seventh default border is
  // enough to make the styles differ.
  six.borders.resize(6);
  TableStyleCellStyle seven = six;
  seven.borders.push_back(TableStyleBorder{});
  EXPECT_NE(six, seven);
  LineStyleComponentData a = LineStyleShape1{{{1, 2.0}}};
  LineStyleComponentData b = LineStyleShape1{{{1, 2.0}}};
  EXPECT_EQ(a, b);
  // Variants holding different alternatives are unequal whatever their contents.
  EXPECT_NE(a, LineStyleComponentData(LineStyleShape0{}));
}

// The class names an object's record needs: none for the kinds under a fixed type
// code, the stored name, or the pair an associative class may go by.
TEST(ObjectRecords, ClassNamesFollowHowTheRecordIsTyped) {
  using Names = std::vector<std::string>;
  AssocObject network;
  network.dxf_name = "ASSOCNETWORK";
  ContextData ordinate;
  ordinate.kind = ContextDataClass::OrdinateDimension;
  UnderlayDefinition dgn;
  dgn.kind = UnderlayType::Dgn;
  UnknownObject raw;
  raw.dxf_name = "TABLECONTENT";
  UnknownObject raw_layout;
  raw_layout.dxf_name = "Layout";
  UnknownObject unrecognised;
  unrecognised.dxf_name = "SOMEVENDOR_THING";
  RegisteredClassObject bare;
  bare.dxf_name = "NPOCOLLECTION";
  RegisteredClassObject with_properties = bare;
  // One property is enough to change the expected class names from NPOCOLLECTION to none, while
  // the record name, checked at the end, stays the same.
  with_properties.properties.push_back(SemanticProperty{"AcDbImpNonPersistentObjectsCollection", 90, {}});
  const std::pair<CadObject, Names> cases[] = {
      {CadObject(Dictionary{}), {}},
      {CadObject(XRecord{}), {}},
      {CadObject(MLineStyle{}), {}},
      {CadObject(Group{}), {}},
      {CadObject(Layout{}), {}},
      {CadObject(PlaceHolder{}), {}},
      {CadObject(ProxyObject{}), {}},
      {CadObject(network), {"ASSOCNETWORK", "ACDBASSOCNETWORK"}},
      {CadObject(ordinate), {"ACDB_ORDDIMOBJECTCONTEXTDATA_CLASS"}},
      {CadObject(dgn), {"DGNDEFINITION"}},
      {CadObject(raw), {"TABLECONTENT"}},
      {CadObject(raw_layout), {}},
      {CadObject(unrecognised), {}},
      {CadObject(bare), {"NPOCOLLECTION"}},
      {CadObject(with_properties), {}},
      {CadObject(new_auxiliary(AuxiliaryKind::Dummy)), {}},
      {CadObject(new_auxiliary(AuxiliaryKind::LongTransaction)), {}},
      {CadObject(new_auxiliary(AuxiliaryKind::Index)), {"INDEX"}},
      {CadObject(*StubObject::make(StubObjectKind::VbaProject)), {}},
      {CadObject(*StubObject::make(StubObjectKind::SectionManager)), {"SECTION_MANAGER"}},
  };
  for (const auto& [object, names] : cases) {
    // The streamed record name tells which row failed, since all rows share this one check.
    EXPECT_EQ(object.dxf_name(), names) << object.record_name();
  }
  // The record names stay what the OBJECTS section calls them.
  EXPECT_EQ(CadObject(Dictionary{}).record_name(), "DICTIONARY");
  EXPECT_EQ(CadObject(Group{}).record_name(), "GROUP");
  EXPECT_EQ(CadObject(Layout{}).record_name(), "LAYOUT");
  EXPECT_EQ(CadObject(unrecognised).record_name(), "SOMEVENDOR_THING");
  EXPECT_EQ(CadObject(ProxyObject{}).record_name(), "ACAD_PROXY_OBJECT");
  EXPECT_EQ(CadObject(new_auxiliary(AuxiliaryKind::Dummy)).record_name(), "DUMMY");
  EXPECT_EQ(CadObject(*StubObject::make(StubObjectKind::VbaProject)).record_name(), "VBA_PROJECT");
  EXPECT_EQ(CadObject(with_properties).record_name(), "NPOCOLLECTION");
}

}  // namespace
}  // namespace dwgforge
