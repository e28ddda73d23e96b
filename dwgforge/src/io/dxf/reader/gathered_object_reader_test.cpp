// Wrapper and tracker objects of other applications kept whole: their pairs typed by
// group code, the object read from and written back to DXF (text and binary) and to
// DWG, where it travels as a proxy object carrying the class record.
#include "io/dxf/reader/gathered_object_reader.h"

#include <gtest/gtest.h>

#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dxf/reader/reader_test_support.h"
#include "objects/cad_object.h"

namespace dwgforge::io::dxf {
namespace {

using testing::objects_text;
using testing::Pairs;
using SvKind = SemanticValue::Kind;

// The object gathered from pairs that follow its code-0 pair.
GatheredDxfObject gather_text(std::string_view name, const Pairs& pairs) {
  return testing::read_before_next<GatheredDxfObject>(
      pairs, [&](DxfStreamReader& reader) { return gather_dxf_object(reader, name); });
}

SemanticProperty semantic(std::string subclass, std::int32_t code, SvKind kind, std::int64_t i = 0, std::string text = {}) {
  SemanticProperty p;
  p.subclass = std::move(subclass);
  p.code = code;
  p.value.kind = kind;
  p.value.integer = i;
  p.value.text = std::move(text);
  return p;
}

TEST(DxfGatheredObject, CommonFieldsAndTypedPairs) {
  const GatheredDxfObject o = gather_text(
      "NPOCOLLECTION", {{5, "1A"}, {102, "{ACAD_REACTORS"}, {330, "1B"}, {102, "}"}, {330, "1C"},
                        {100, "AcDbObject"}, {90, "3"}, {1001, "APP"}, {1000, "x"}});
  EXPECT_EQ(o.handle, 0x1Au);
  EXPECT_EQ(o.reactors, std::vector<Handle>{0x1B});
  EXPECT_EQ(o.owner_handle, 0x1Cu);
  EXPECT_EQ(o.dxf_name, "NPOCOLLECTION");
  EXPECT_EQ(o.cpp_class_name, "AcDbImpNonPersistentObjectsCollection");
  EXPECT_EQ(o.properties, (std::vector<SemanticProperty>{semantic("AcDbObject", 90, SvKind::Int32, 3),
                                                          semantic("AcDbObject", 1001, SvKind::Text, 0, "APP"),
                                                          semantic("AcDbObject", 1000, SvKind::Text, 0, "x")}));
  EXPECT_EQ(o.payload.bit_count, 0u);
  EXPECT_TRUE(o.object_ids.empty());

  // A second owner is kept as a handle, a second handle as its text; values are cut to their
  // code's width or take its default; a 360 in another group is kept; a group named
  // "{" alone stays open until its "}".
  const GatheredDxfObject k = gather_text(
      "AEC_REFEDIT_STATUS_TRACKER",
      {{5, "0"}, {5, "2F"}, {330, "3"}, {330, "4"}, {5, "9"}, {280, "300"}, {70, "abc"}, {310, "0aZZ1"},
       {102, "{BLKREFS"}, {360, "7"}, {102, "}"}, {102, "{"}, {330, "8"}, {360, "6"}, {102, "}"}, {360, "5"}});
  EXPECT_EQ(k.handle, 0x2Fu);  // a code 5 that gives 0 is parsed again
  EXPECT_EQ(k.owner_handle, 0x3u);
  EXPECT_EQ(k.cpp_class_name, "AecDbRefEditStatusTracker");
  EXPECT_FALSE(k.xdictionary_handle);
  ASSERT_EQ(k.properties.size(), 9u);
  const auto& p = k.properties;
  EXPECT_EQ(p[0].value.kind, SvKind::Handle);
  EXPECT_EQ(p[0].value.handle, 0x4u);
  EXPECT_EQ(p[1].value.kind, SvKind::Text);  // code 5 is a text code like 0 to 9
  EXPECT_EQ(p[1].value.text, "9");
  EXPECT_EQ(p[2].value.kind, SvKind::Byte);
  EXPECT_EQ(p[2].value.integer, 44);
  EXPECT_EQ(p[3].value.kind, SvKind::Int16);
  EXPECT_EQ(p[3].value.integer, 0);
  EXPECT_EQ(p[4].value.kind, SvKind::Binary);
  EXPECT_EQ(p[4].value.bytes, std::vector<std::uint8_t>{0x0A});
  EXPECT_EQ(p[5].code, 360);
  EXPECT_EQ(p[5].value.handle, 0x7u);
  EXPECT_EQ(p[6].value.handle, 0x8u);  // 330 inside "{" is no reactor
  EXPECT_EQ(p[7].value.handle, 0x6u);
  EXPECT_EQ(p[8].value.handle, 0x5u);
  // The kept pairs are the file's, but for the one that gave the handle.
  ASSERT_TRUE(k.raw_dxf_codes);
  EXPECT_EQ(k.raw_dxf_codes->size(), 15u);
  EXPECT_EQ(k.raw_dxf_codes->front(), (std::pair<std::int32_t, std::string>{5, "0"}));

  // A 102 pair with an empty text opens no group: the 330 after it is the owner.
  const GatheredDxfObject e = gather_text("MCDBCONTAINER2", {{5, "1A"}, {102, ""}, {330, "1C"}, {90, "3"}});
  EXPECT_EQ(e.owner_handle, 0x1Cu);
  EXPECT_EQ(e.properties, (std::vector<SemanticProperty>{semantic("", 90, SvKind::Int32, 3)}));

  // An object that ends with the data is complete.
  std::string text = "5\nAB\n330\nC\n90\n7\n";
  auto opened = open_dxf_stream(text);
  ASSERT_TRUE(std::holds_alternative<DxfStream>(opened));
  auto read = gather_dxf_object(*std::get<DxfStream>(opened).reader, "XrefPanelObject");
  ASSERT_TRUE(std::holds_alternative<GatheredDxfObject>(read));
  EXPECT_EQ(std::get<GatheredDxfObject>(read).handle, 0xABu);
  EXPECT_EQ(std::get<GatheredDxfObject>(read).properties.size(), 1u);
}

TEST(DxfGatheredObject, ClassNamesAndRoutedNames) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ls definition", "AcDbObject"},          {"lsdefinition", "AcDbLSDefinition"},
      {"XrefPanelObject", "ExAcXREFPanelObject"}, {"exacxrefpanelobject", "ExAcXREFPanelObject"},
      {"WALL", "PtDbWall"},                     {"McDbContainer2", "McDbContainer2"},
      {"ACAD_PROXY_ENTITY_WRAPPER", "AcDbProxyEntityWrapper"},
  };
  for (const auto& [name, cls] : cases) EXPECT_EQ(class_name_for_record(name), cls) << name;
  EXPECT_TRUE(is_gathered_object_name("NpoCollection"));
  EXPECT_TRUE(is_gathered_object_name("acad_proxy_object_wrapper"));
  EXPECT_FALSE(is_gathered_object_name("LSDEFINITION"));
  EXPECT_FALSE(is_gathered_object_name("ACAD_PROXY_OBJECT"));
}

const Pairs kWrappers = {
    {0, "NPOCOLLECTION"}, {5, "30"}, {102, "{ACAD_XDICTIONARY"}, {360, "31"}, {102, "}"}, {330, "C"},
    {100, "AcDbImpNonPersistentObjectsCollection"}, {90, "2"}, {330, "C"}, {40, "2.5"}, {1001, "ACAD"},
    {1000, "kept"},
    {0, "DICTIONARY"}, {5, "31"}, {330, "30"}, {100, "AcDbDictionary"}, {281, "1"},
    {0, "AEC_REFEDIT_STATUS_TRACKER"}, {5, "32"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
    {100, "AcDbObject"}, {100, "AecDbRefEditStatusTracker"}, {90, "1"}, {310, "00FF10"}, {290, "1"},
};

TEST(DxfGatheredObject, ReadAndWrittenBackInPlace) {
  const CadDocument d = testing::read_bytes_ok(objects_text(kWrappers));
  const auto wrappers = testing::objects_of<RegisteredClassObject>(d);
  ASSERT_EQ(wrappers.size(), 2u);
  const RegisteredClassObject& npo = wrappers.at(0x30);
  EXPECT_EQ(npo.xdictionary_handle, std::optional<Handle>(0x31));
  EXPECT_EQ(d.xdictionary_of(0x30), std::optional<Handle>(0x31));
  EXPECT_EQ(npo.properties.size(), 5u);
  // With its properties it goes to DWG as a proxy object, which needs no class.
  EXPECT_TRUE(d.object(0x30)->dxf_name().empty());
  EXPECT_TRUE(gathered_kept_pairs_current(npo));
  for (DwgVersion version : {DwgVersion::AC1015, DwgVersion::AC1024, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(binary ? "binary " : "text ") + std::string(dwg_version_code(version)));
      const CadDocument back = testing::write_and_read(d, version, binary);
      const auto again = testing::objects_of<RegisteredClassObject>(back);
      ASSERT_EQ(again.size(), 2u);
      for (const auto& [h, o] : wrappers) {
        const RegisteredClassObject& b = again.at(h);
        EXPECT_EQ(b.owner_handle, o.owner_handle);
        EXPECT_EQ(b.reactors, o.reactors);
        EXPECT_EQ(b.xdictionary_handle, o.xdictionary_handle);
        EXPECT_EQ(b.dxf_name, o.dxf_name);
        EXPECT_EQ(b.properties, o.properties);
        if (!binary) {
          EXPECT_EQ(b.raw_dxf_codes, o.raw_dxf_codes);  // each pair in its place, markers included
        }
      }
    }
  }
}

TEST(DxfGatheredObject, ChangedRecordWrittenFromItsFields) {
  CadDocument d = testing::read_bytes_ok(objects_text(kWrappers));
  auto* o = d.object_mut(0x32)->get_if<RegisteredClassObject>();
  ASSERT_NE(o, nullptr);
  o->properties[0].value.integer = 5;  // 90 under AecDbRefEditStatusTracker
  o->object_ids = {{0x30, ProxyReferenceKind::HardPointer}};
  EXPECT_FALSE(gathered_kept_pairs_current(*o));
  auto bytes = write_dxf_bytes(d);
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::string& text = std::get<std::string>(bytes);
  // The full head, then each value under its marker (a marker without values of its
  // own is not repeated), then the references.
  EXPECT_NE(text.find("AEC_REFEDIT_STATUS_TRACKER\r\n  5\r\n32\r\n102\r\n{ACAD_REACTORS\r\n330\r\nC\r\n102\r\n}\r\n330\r\nC\r\n"
                      "100\r\nAecDbRefEditStatusTracker\r\n 90\r\n     5\r\n310\r\n00FF10\r\n290\r\n     1\r\n340\r\n30\r\n 94\r\n"),
            std::string::npos)
      << text;
  const CadDocument back = testing::read_bytes_ok(text);
  const auto* b = back.object(0x32)->get_if<RegisteredClassObject>();
  ASSERT_NE(b, nullptr);
  // The references follow the properties, then 94 with 0.
  ASSERT_GE(b->properties.size(), 2u);
  EXPECT_EQ(b->properties[b->properties.size() - 2].code, 340);
  EXPECT_EQ(b->properties[b->properties.size() - 2].value.handle, 0x30u);
  EXPECT_EQ(b->properties.back().code, 94);
}

// Class data from a DWG proxy makes the record a proxy object that carries the class
// record; to DWG every such object goes as a proxy object that does.
TEST(DxfGatheredObject, ClassDataGoesOutAsAProxy) {
  CadDocument d = testing::read_bytes_ok(objects_text(kWrappers));
  const RegisteredClassObject given = *d.object(0x30)->get_if<RegisteredClassObject>();
  RegisteredClassObject with_data = given;
  with_data.payload = ProxyPayload::from_bytes(std::vector<std::uint8_t>{1, 2, 3}, 24, ProxyEncoding::Bits);
  d.set_object(0x30, with_data);
  EXPECT_EQ(d.object(0x30)->record_name(), "ACAD_PROXY_OBJECT");
  for (bool binary : {false, true}) {
    // Read back, the proxy is the object again, its class data whole.
    const CadDocument back = testing::write_and_read(d, DwgVersion::AC1032, binary);
    const auto* r = back.object(0x30)->get_if<RegisteredClassObject>();
    ASSERT_NE(r, nullptr) << binary;
    EXPECT_EQ(r->dxf_name, "NPOCOLLECTION");
    EXPECT_EQ(r->cpp_class_name, given.cpp_class_name);
    EXPECT_EQ(r->properties, given.properties);
    EXPECT_EQ(r->payload, with_data.payload);
    EXPECT_EQ(r->xdictionary_handle, given.xdictionary_handle);
    EXPECT_EQ(r->owner_handle, given.owner_handle);
  }
  // The record goes out as a proxy object of class 499.
  auto text = write_dxf_bytes(d);
  ASSERT_TRUE(std::holds_alternative<std::string>(text));
  const std::string& t = std::get<std::string>(text);
  const std::size_t at = t.find("ACAD_PROXY_OBJECT\r\n  5\r\n30\r\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(t.find("100\r\nAcDbProxyObject\r\n 90\r\n   499\r\n 91\r\n   499\r\n", at), std::string::npos);

  // Read from DWG, the proxy that carries the record is the object again, and goes out
  // to DXF under its own name; one with class data stays a proxy there.
  for (const RegisteredClassObject& o : {given, with_data}) {
    d.set_object(0x30, o);
    for (DwgVersion version : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
      SCOPED_TRACE(std::string(dwg_version_code(version)) + (o.payload.bit_count != 0 ? " with data" : ""));
      d.version = version;
      auto dwg = io::dwg::write_dwg_document(d);
      ASSERT_EQ(dwg.index(), 0u);
      io::dwg::DwgReader reader;
      reader.data = std::get<0>(dwg);
      auto read = io::dwg::read_dwg_document(reader);
      ASSERT_EQ(read.index(), 0u);
      const CadDocument& from_dwg = std::get<0>(read).first;
      ASSERT_NE(from_dwg.object(0x30), nullptr);
      const auto* r = from_dwg.object(0x30)->get_if<RegisteredClassObject>();
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->dxf_name, "NPOCOLLECTION");
      EXPECT_EQ(r->cpp_class_name, "AcDbImpNonPersistentObjectsCollection");
      EXPECT_EQ(r->properties, given.properties);
      EXPECT_EQ(r->payload, o.payload);
      EXPECT_EQ(r->owner_handle, given.owner_handle);
      EXPECT_EQ(r->xdictionary_handle, given.xdictionary_handle);
      EXPECT_EQ(from_dwg.xdictionary_of(0x30), given.xdictionary_handle);
      EXPECT_EQ(from_dwg.object(0x30)->dxf_name(), d.object(0x30)->dxf_name());
      auto out = write_dxf_bytes(from_dwg);
      ASSERT_TRUE(std::holds_alternative<std::string>(out));
      const std::string& t2 = std::get<std::string>(out);
      const std::string head = o.payload.bit_count != 0 ? "ACAD_PROXY_OBJECT\r\n  5\r\n30\r\n" : "NPOCOLLECTION\r\n  5\r\n30\r\n";
      EXPECT_NE(t2.find(head), std::string::npos);
      const auto twice = testing::objects_of<RegisteredClassObject>(testing::read_bytes_ok(t2));
      ASSERT_EQ(twice.count(0x30), 1u);
      EXPECT_EQ(twice.at(0x30).properties, given.properties);
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
