// The gathered object record and the stub objects read from it.
#include "io/dxf/reader/stub_object_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "io/dxf/reader/raw_object.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;

// The record after a code-0 pair, gathered from text pairs.
GatheredObject gather(const Pairs& pairs, bool keep_pairs = false) {
  std::string text;
  for (const auto& [c, v] : pairs) text += std::to_string(c) + "\n" + v + "\n";
  text += "0\nNEXT\n";
  auto opened = open_dxf_stream(text);
  EXPECT_TRUE(std::holds_alternative<DxfStream>(opened));
  DxfStream& stream = std::get<DxfStream>(opened);
  auto g = read_raw_object(*stream.reader, keep_pairs);
  EXPECT_TRUE(std::holds_alternative<GatheredObject>(g));
  // The next object's name is left for the OBJECTS loop.
  PairRead next = stream.reader->read_pair();
  EXPECT_TRUE(next.pair && next.pair->is(0, "NEXT"));
  return std::move(std::get<GatheredObject>(g));
}

TEST(DxfRawObject, GatheringFilesValuesBySubclassAndTakesTheCommonOnes) {
  GatheredObject g = gather({{5, "0"},
                             {5, "2A"},
                             {5, "77"},
                             {7, "before"},
                             {102, "{ACAD_REACTORS"},
                             {330, "10"},
                             {330, "11"},
                             {102, "}"},
                             {330, "12"},
                             {330, "13"},
                             {360, "14"},
                             {102, "{ACAD_XDICTIONARY"},
                             {360, "15"},
                             {102, "}"},
                             {100, "AcDbSun"},
                             {90, "1"},
                             {90, " 7 "},
                             {70, "  -12 "},
                             {70, "1.5"},
                             {70, "+"},
                             {70, "70000"},
                             {40, "1e3"},
                             {40, "1,5"},
                             {310, "AB"},
                             {310, "CD"},
                             {1001, "ACAD"}},
                            true);
  // A handle of 0 is looked past; a second nonzero 5 is filed.
  EXPECT_EQ(g.header.handle, 0x2Au);
  EXPECT_EQ(g.header.reactors, (std::vector<Handle>{0x10, 0x11}));
  EXPECT_EQ(g.header.owner, std::optional<Handle>(0x12));
  EXPECT_EQ(g.header.xdictionary, std::optional<Handle>(0x15));
  DxfRawObject& r = g.record;
  EXPECT_EQ(r.take_handle("", 5), 0x77u);
  EXPECT_EQ(r.take_text("", 7), "before");
  EXPECT_EQ(r.take_handle("", 330), 0x13u);
  EXPECT_EQ(r.take_handle("", 360), 0x14u);
  EXPECT_EQ(r.take_i32("AcDbSun", 90), 1);
  EXPECT_TRUE(r.has_value("AcDbSun", 90));
  EXPECT_EQ(r.take_i32("AcDbSun", 90), 7);
  EXPECT_FALSE(r.has_value("AcDbSun", 90));
  EXPECT_EQ(r.take_i32("AcDbSun", 90), 0);
  EXPECT_EQ(r.take_i16("AcDbSun", 70), -12);
  EXPECT_EQ(r.take_i16("AcDbSun", 70), 0);
  EXPECT_EQ(r.take_i16("AcDbSun", 70), 0);
  EXPECT_EQ(r.take_i16("AcDbSun", 70), 0);
  EXPECT_EQ(r.take_real("AcDbSun", 40), 1000.0);
  EXPECT_EQ(r.take_real("AcDbSun", 40), 0.0);
  EXPECT_EQ(r.take_binary_chunks("AcDbSun"), (std::vector<std::string>{"AB", "CD"}));
  EXPECT_FALSE(r.has_value("AcDbSun", 310));
  EXPECT_EQ(r.take_text("acdbsun", 1001), "");  // markers are compared with their case
  EXPECT_EQ(r.take_text("AcDbSun", 1001), "ACAD");
  // Kept for writing back: every pair but the handle.
  ASSERT_EQ(g.pairs.size(), 24u);
  EXPECT_EQ(g.pairs.front(), (std::pair<std::int32_t, std::string>{5, "77"}));
  EXPECT_EQ(g.pairs.back(), (std::pair<std::int32_t, std::string>{1001, "ACAD"}));
}

std::string objects_file(const std::string& body) {
  Pairs pairs;
  std::string text = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1027\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n";
  text += "0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n281\n1\n";
  return text + body + "0\nENDSEC\n0\nEOF\n";
}

const StubObject* stub_at(const CadDocument& d, Handle h) {
  const CadObject* o = d.object(h);
  return o != nullptr ? o->get_if<StubObject>() : nullptr;
}

TEST(DxfStubObjects, SunSunStudyAndLightListFields) {
  const std::string body =
      // The sun of example_2013.dxf (libredwg's sample), its true colour beside index 7.
      "0\nSUN\n5\n761\n330\n25A\n100\nAcDbSun\n90\n1\n290\n1\n63\n7\n421\n16777215\n40\n1.0\n291\n1\n91\n2458383\n"
      "92\n54000000\n292\n0\n70\n0\n71\n256\n280\n1\n1001\nACAD\n1000\nAcDbSavedByObjectVersion\n1070\n0\n"
      "0\nSUN\n5\n762\n100\nAcDbSun\n63\n256\n"
      // Output type 1: the first 290 is the first hour; the date count is cut at 10000.
      "0\nSUNSTUDY\n5\n770\n100\nAcDbSunStudy\n90\n3\n1\nsetup\n2\nwhat\n70\n1\n291\n1\n91\n20000\n"
      "90\n2458000\n90\n3600\n292\n1\n93\n10\n94\n20\n95\n5\n91\n2\n290\n1\n290\n0\n74\n4\n75\n5\n76\n6\n77\n7\n"
      "40\n2.5\n293\n1\n294\n0\n340\nA1\n341\nA2\n342\nA3\n343\nA4\n"
      // Two lights announced, three in the file.
      "0\nLIGHTLIST\n5\n780\n100\nAcDbLightList\n90\n1\n90\n2\n5\nB1\n1\nOne\n5\nB2\n1\nTwo\n5\nB3\n1\nThree\n"
      "0\nACMESCOPE\n5\n790\n330\nC\n100\nAcDbWhatever\n90\n9\n"
      // An alias name stays whole under its own name.
      "0\nPOINTCLOUDDEF_REACTOR\n5\n7A0\n100\nAcDbPointCloudDefReactor\n90\n2\n"
      "0\nACDBPOINTCLOUDDEF_REACTOR\n5\n7A1\n";
  const CadDocument d = testing::read_bytes_ok(objects_file(body));

  const StubObject* sun = stub_at(d, 0x761);
  ASSERT_NE(sun, nullptr);
  EXPECT_EQ(sun->kind, StubObjectKind::Sun);
  EXPECT_EQ(sun->owner_handle, 0x25Au);
  const Sun& s = std::get<Sun>(sun->data);
  EXPECT_EQ(s.class_version, 1u);
  EXPECT_TRUE(s.is_on);
  EXPECT_EQ(s.color, Color::rgb(255, 255, 255));
  EXPECT_EQ(s.intensity, 1.0);
  EXPECT_TRUE(s.has_shadow);
  EXPECT_EQ(s.julian_day, 2458383u);
  EXPECT_EQ(s.milliseconds, 54000000u);
  EXPECT_EQ(s.shadow_map_size, 256);
  EXPECT_EQ(s.shadow_softness, 1);
  EXPECT_EQ(std::get<Sun>(stub_at(d, 0x762)->data).color, Color::by_layer());

  const SunStudy& st = std::get<SunStudy>(stub_at(d, 0x770)->data);
  EXPECT_EQ(st.setup_name, "setup");
  EXPECT_EQ(st.output_type, 1u);
  EXPECT_FALSE(st.use_subset);
  EXPECT_EQ(st.dates.size(), 10000u);
  EXPECT_EQ(st.dates[0].julian_day, 2458000u);
  EXPECT_EQ(st.dates[0].milliseconds, 3600u);
  EXPECT_EQ(st.hours, (std::vector<bool>{true, false}));
  EXPECT_EQ(st.column_count, 7u);
  EXPECT_EQ(st.spacing, 2.5);
  EXPECT_EQ(st.text_style, 0xA4u);

  const LightList& l = std::get<LightList>(stub_at(d, 0x780)->data);
  ASSERT_EQ(l.lights.size(), 2u);
  EXPECT_EQ(l.lights[1].light, 0xB2u);
  EXPECT_EQ(l.lights[1].name, "Two");

  const StubObject* scope = stub_at(d, 0x790);
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->kind, StubObjectKind::AcmeScope);
  EXPECT_EQ(scope->owner_handle, 0xCu);
  EXPECT_EQ(stub_at(d, 0x7A0), nullptr);
  const StubObject* reactor = stub_at(d, 0x7A1);
  ASSERT_NE(reactor, nullptr);
  EXPECT_EQ(std::get<PointCloudDefReactor>(reactor->data).class_version, 0u);

  // Written back pair for pair, extended data included, and read again the same.
  auto bytes = write_dxf_bytes(d, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::string& text = std::get<std::string>(bytes);
  EXPECT_NE(text.find("AcDbSavedByObjectVersion"), std::string::npos);
  EXPECT_NE(text.find("POINTCLOUDDEF_REACTOR\n  5\n7A0"), std::string::npos);
  const CadDocument back = testing::read_bytes_ok(text);
  for (Handle h : {0x761, 0x762, 0x770, 0x780, 0x790, 0x7A1}) {
    ASSERT_NE(stub_at(back, h), nullptr) << h;
    EXPECT_EQ(*stub_at(back, h), *stub_at(d, h)) << h;
  }
}

// Every sun of the shared drawings is read as a stub and written back as it stood.
TEST(DxfStubObjects, SharedDrawingsSunsRoundTrip) {
  const auto dir = lumetra::testing::SharedFile("data/dxf");
  if (dir.empty()) GTEST_SKIP() << "shared drawings not found";
  int suns = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const auto doc = testing::read_corpus_dxf(entry.path());
    if (!doc) continue;
    std::vector<Handle> mine;
    for (const auto& [h, o] : doc->objects()) {
      if (const StubObject* s = o.get_if<StubObject>(); s != nullptr && s->kind == StubObjectKind::Sun) mine.push_back(h);
    }
    if (mine.empty()) continue;
    const CadDocument back = testing::write_and_read(*doc, doc->version, false);
    for (Handle h : mine) {
      ++suns;
      ASSERT_NE(stub_at(back, h), nullptr) << entry.path() << " " << h;
      EXPECT_EQ(*stub_at(back, h), *stub_at(*doc, h)) << entry.path();
    }
  }
  // 51 SUN objects in 20 of the shared drawings, as ezdxf counts them.
  EXPECT_EQ(suns, 51);
}

}  // namespace
}  // namespace dwgforge::io::dxf
