// The gathered object record and the stub objects read from it.
#include "io/dxf/reader/stub_object_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <optional>
#include <string>
#include <tuple>

#include "io/dwg/section_view_settings.h"
#include "io/dxf/reader/raw_object.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "io/dxf/writer/stub_writer.h"
#include "io/dxf/writer/writer_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;

// The record after a code-0 pair, gathered from text pairs; the next object's name is
// left for the OBJECTS loop.
GatheredObject gather(const Pairs& pairs, bool keep_pairs = false) {
  // The gather helper stops before the next code-0 pair, so each test feeds it one record's pairs.
  // With keep_pairs left false the raw pairs are not asked for; the test that checks the kept
  // pairs passes true.
  return testing::read_before_next<GatheredObject>(
      pairs, [&](DxfStreamReader& reader) { return read_raw_object(reader, keep_pairs); });
}

// Values are filed in queues by subclass marker and code, and a take call removes the front value
// of its queue. The order of the checks below therefore matters: moving one take above another on
// the same marker and code changes what both return. The empty marker stands for the part before
// the first code 100.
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
  // Code 330 has three meanings here, told apart by place: inside the {ACAD_REACTORS brackets it
  // is a reactor, the first one outside is the owner, and later ones are filed. So 10 and 11 are
  // reactors, 12 is the owner and 13 is left for a take.
  EXPECT_EQ(g.header.reactors, (std::vector<Handle>{0x10, 0x11}));
  EXPECT_EQ(g.header.owner, std::optional<Handle>(0x12));
  // The 360 inside the {ACAD_XDICTIONARY brackets is the extension dictionary, although 14 comes
  // earlier on the same code. The one outside the brackets is filed as an ordinary value.
  EXPECT_EQ(g.header.xdictionary, std::optional<Handle>(0x15));
  DxfRawObject& r = g.record;
  // This is the second nonzero code 5. Light lists and model-space sources depend on this filing,
  // since they use code 5 again for references after the object's own handle.
  EXPECT_EQ(r.take_handle("", 5), 0x77u);
  EXPECT_EQ(r.take_text("", 7), "before");
  EXPECT_EQ(r.take_handle("", 330), 0x13u);
  EXPECT_EQ(r.take_handle("", 360), 0x14u);
  EXPECT_EQ(r.take_i32("AcDbSun", 90), 1);
  // One of the two code-90 values has been taken, so one is left. The text " 7 " shows that blanks
  // around a number do not spoil it, and a take from the emptied queue gives 0 and no error.
  EXPECT_TRUE(r.has_value("AcDbSun", 90));
  EXPECT_EQ(r.take_i32("AcDbSun", 90), 7);
  EXPECT_FALSE(r.has_value("AcDbSun", 90));
  EXPECT_EQ(r.take_i32("AcDbSun", 90), 0);
  EXPECT_EQ(r.take_i16("AcDbSun", 70), -12);
  // The next three takes meet "1.5", "+" and "70000" in turn: not an integer, no digits, and past
  // the 16-bit limit of 32767. Each gives 0 and still uses up its value, so one bad number does
  // not shift the values behind it.
  EXPECT_EQ(r.take_i16("AcDbSun", 70), 0);
  EXPECT_EQ(r.take_i16("AcDbSun", 70), 0);
  EXPECT_EQ(r.take_i16("AcDbSun", 70), 0);
  EXPECT_EQ(r.take_real("AcDbSun", 40), 1000.0);
  // The text "1,5" is not a real number here, as a comma is no decimal point; the whole value
  // becomes 0.0 and is not cut to 1.
  EXPECT_EQ(r.take_real("AcDbSun", 40), 0.0);
  // The binary chunks are taken together, one string for each 310 pair in file order and still as
  // text, after which nothing is left on the code.
  EXPECT_EQ(r.take_binary_chunks("AcDbSun"), (std::vector<std::string>{"AB", "CD"}));
  EXPECT_FALSE(r.has_value("AcDbSun", 310));
  EXPECT_EQ(r.take_text("acdbsun", 1001), "");  // markers are compared with their case
  // The take under the wrongly cased marker used nothing up, so the value is still there. Extended
  // data that follows the last subclass is filed under that subclass's marker.
  EXPECT_EQ(r.take_text("AcDbSun", 1001), "ACAD");
  // Kept for writing back: every pair but the handle.
  ASSERT_EQ(g.pairs.size(), 24u);
  // Of the 26 pairs given, the two left out are the handle of 0 and the object's own handle 2A,
  // which leaves 24. The second nonzero handle, 77, is thus the first pair kept.
  EXPECT_EQ(g.pairs.front(), (std::pair<std::int32_t, std::string>{5, "77"}));
  EXPECT_EQ(g.pairs.back(), (std::pair<std::int32_t, std::string>{1001, "ACAD"}));
}

// Wraps a body in a minimal R2013 text file whose OBJECTS section begins with the dictionary C,
// which many bodies name as their owner. The body is joined on as it stands, so it must start with
// a code-0 pair and end with a line break, or the ENDSEC behind it is misread.
std::string objects_file(const std::string& body) {
  Pairs pairs;
  std::string text = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1027\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n";
  text += "0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n281\n1\n";
  return text + body + "0\nENDSEC\n0\nEOF\n";
}

// Gives null both for a handle without an object and for an object of another type. Many checks
// dereference the result at once, so for them a missing object ends the run; where the object
// itself is in question, test for null first.
const StubObject* stub_at(const CadDocument& d, Handle h) {
  const CadObject* o = d.object(h);
  return o != nullptr ? o->get_if<StubObject>() : nullptr;
}

TEST(DxfStubObjects, SunSunStudyAndLightListFields) {
  // One real date and 19999 fillers make the 20000 dates, or 40000 values of code 90, that the sun
  // study announces. The first date differs from the fillers so that a reader starting at the
  // wrong place in the queue shows up in dates[0].
  std::string dates = "90\n2458000\n90\n3600\n";
  for (int i = 1; i < 20000; ++i) dates += "90\n1\n90\n2\n";
  // Some codes serve twice in one record, so reading them in order matters. In the sun study, code
  // 91 gives first the date count and then the hour count, and code 90 gives the class version
  // before the dates.
  const std::string body =
      // The sun of example_2013.dxf (libredwg's sample), its true colour beside index 7.
      "0\nSUN\n5\n761\n330\n25A\n100\nAcDbSun\n90\n1\n290\n1\n63\n7\n421\n16777215\n40\n1.0\n291\n1\n91\n2458383\n"
      "92\n54000000\n292\n0\n70\n0\n71\n256\n280\n1\n1001\nACAD\n1000\nAcDbSavedByObjectVersion\n1070\n0\n"
      "0\nSUN\n5\n762\n100\nAcDbSun\n63\n256\n"
      // Output type 1: the first 290 is the first hour; the date count is cut at 10000.
      "0\nSUNSTUDY\n5\n770\n100\nAcDbSunStudy\n90\n3\n1\nsetup\n2\nwhat\n70\n1\n291\n1\n91\n20000\n" + dates +
      "292\n1\n93\n10\n94\n20\n95\n5\n91\n2\n290\n1\n290\n0\n74\n4\n75\n5\n76\n6\n77\n7\n"
      "40\n2.5\n293\n1\n294\n0\n340\nA1\n341\nA2\n342\nA3\n343\nA4\n"
      // Two lights announced, three in the file.
      "0\nLIGHTLIST\n5\n780\n100\nAcDbLightList\n90\n1\n90\n2\n5\nB1\n1\nOne\n5\nB2\n1\nTwo\n5\nB3\n1\nThree\n"
      "0\nACMESCOPE\n5\n790\n330\nC\n100\nAcDbWhatever\n90\n9\n"
      // Other names of a kind give that kind; their pairs are written back under the
      // name they stood under, the fields alone under the kind's own.
      "0\nPOINTCLOUDDEF_REACTOR\n5\n7A0\n100\nAcDbPointCloudDefReactor\n90\n2\n"
      "0\nACDBPOINTCLOUDDEF_REACTOR\n5\n7A1\n"
      "0\nIBL_BACKGROUND\n5\n7A2\n330\nC\n100\nAcDbIBLBackground\n90\n2\n290\n1\n1\nstudio\n40\n90\n290\n0\n"
      "340\n812\n"
      "0\nCOORDINATION_MODEL_DEFINITION\n5\n7A3\n"
      "0\nMOTIONPATH\n5\n7A4\n";
  const CadDocument d = testing::read_bytes_ok(objects_file(body));

  const StubObject* sun = stub_at(d, 0x761);
  ASSERT_NE(sun, nullptr);
  EXPECT_EQ(sun->kind, StubObjectKind::Sun);
  // No object in this file has the handle 25A; the owner is kept as the record gives it, whether
  // or not it can be found.
  EXPECT_EQ(sun->owner_handle, 0x25Au);
  const Sun& s = std::get<Sun>(sun->data);
  EXPECT_EQ(s.class_version, 1u);
  EXPECT_TRUE(s.is_on);
  // The record gives both index 7 and the true colour 16777215, which is 0xFFFFFF; the true colour
  // wins. The second sun has index 256 alone, which means by layer.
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
  // With output type 1 no sheet-set groups are expected. The first 290 has the value 1, so a
  // reader that took it for the subset flag would give true here and leave the hours one flag
  // short.
  EXPECT_FALSE(st.use_subset);
  // The dates beyond the limit stay in the code-90 queue. That does no harm to the later fields of
  // this record, since none of them is on code 90.
  EXPECT_EQ(st.dates.size(), 10000u);
  EXPECT_EQ(st.dates[0].julian_day, 2458000u);
  EXPECT_EQ(st.dates[0].milliseconds, 3600u);
  // The hour count is the second value of code 91. It is still read properly although the first
  // one, 20000, was cut down to 10000 dates.
  EXPECT_EQ(st.hours, (std::vector<bool>{true, false}));
  EXPECT_EQ(st.column_count, 7u);
  EXPECT_EQ(st.spacing, 2.5);
  EXPECT_EQ(st.text_style, 0xA4u);

  const LightList& l = std::get<LightList>(stub_at(d, 0x780)->data);
  // The announced count decides: two lights are made and the third pair of handle and name is left
  // over. Handles come from code 5 and names from code 1, matched by position, so B2 goes with
  // "Two".
  ASSERT_EQ(l.lights.size(), 2u);
  EXPECT_EQ(l.lights[1].light, 0xB2u);
  EXPECT_EQ(l.lights[1].name, "Two");

  const StubObject* scope = stub_at(d, 0x790);
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->kind, StubObjectKind::AcmeScope);
  EXPECT_EQ(scope->owner_handle, 0xCu);
  const StubObject* named_reactor = stub_at(d, 0x7A0);
  ASSERT_NE(named_reactor, nullptr);
  EXPECT_EQ(named_reactor->kind, StubObjectKind::PointCloudDefReactor);
  EXPECT_EQ(std::get<PointCloudDefReactor>(named_reactor->data).class_version, 2u);
  const StubObject* ibl = stub_at(d, 0x7A2);
  ASSERT_NE(ibl, nullptr);
  EXPECT_EQ(ibl->kind, StubObjectKind::RapidRtRenderEnvironment);
  EXPECT_EQ(ibl->owner_handle, 0xCu);
  EXPECT_EQ(std::get<RapidRtRenderEnvironment>(ibl->data).image_name, "studio");
  EXPECT_EQ(std::get<RapidRtRenderEnvironment>(ibl->data).rotation, 90.0);
  // The handle 812 belongs to no object in this file. References are stored as read and not
  // checked against the objects present.
  EXPECT_EQ(std::get<RapidRtRenderEnvironment>(ibl->data).background, 0x812u);
  ASSERT_NE(stub_at(d, 0x7A3), nullptr);
  EXPECT_EQ(stub_at(d, 0x7A3)->kind, StubObjectKind::NavisworksModelDef);
  ASSERT_NE(stub_at(d, 0x7A4), nullptr);
  EXPECT_EQ(stub_at(d, 0x7A4)->kind, StubObjectKind::MotionPath);
  const StubObject* reactor = stub_at(d, 0x7A1);
  ASSERT_NE(reactor, nullptr);
  // This record has nothing but its handle. Fields whose values are absent keep their defaults, so
  // a bare record still gives an object of its kind.
  EXPECT_EQ(std::get<PointCloudDefReactor>(reactor->data).class_version, 0u);

  // Written back pair for pair, extended data included, and read again the same.
  auto bytes = write_dxf_bytes(d, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::string& text = std::get<std::string>(bytes);
  EXPECT_NE(text.find("AcDbSavedByObjectVersion"), std::string::npos);
  // The search text starts with a line break and ends with the handle. Without them it could match
  // the tail of ACDBPOINTCLOUDDEF_REACTOR, the name under which object 7A1 is written.
  EXPECT_NE(text.find("\r\nPOINTCLOUDDEF_REACTOR\r\n  5\r\n7A0"), std::string::npos);
  EXPECT_NE(text.find("\r\nIBL_BACKGROUND\r\n  5\r\n7A2"), std::string::npos);
  const CadDocument back = testing::read_bytes_ok(text);
  // The list holds the handle of each stub in the body, so a new record added there needs its
  // handle here as well to be compared.
  for (Handle h : {0x761, 0x762, 0x770, 0x780, 0x790, 0x7A0, 0x7A1, 0x7A2, 0x7A3, 0x7A4}) {
    ASSERT_NE(stub_at(back, h), nullptr) << h;
    EXPECT_EQ(*stub_at(back, h), *stub_at(d, h)) << h;
  }

  // Without its pairs the background is written from its fields under the kind's name.
  CadDocument fields_only = d;
  // Dropping the kept pairs makes the writer build the record from its fields. The change is made
  // in a copy, so `d` and the pointer `ibl` into it still hold the first reading for the
  // comparison at the end.
  fields_only.object_mut(0x7A2)->get_if<StubObject>()->raw_dxf_codes.reset();
  auto from_fields = write_dxf_bytes(fields_only, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(from_fields));
  const std::string& written = std::get<std::string>(from_fields);
  // The subclass marker AcDbIBLBackground is still written, but it has no underscore and other
  // capitals, so it cannot match. What is checked is that the old record name is gone.
  EXPECT_EQ(written.find("IBL_BACKGROUND"), std::string::npos);
  const CadDocument read_again = testing::read_bytes_ok(written);
  const StubObject* again = stub_at(read_again, 0x7A2);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->kind, StubObjectKind::RapidRtRenderEnvironment);
  // The comparison is of the fields and not of the whole object, because the pairs kept for the
  // first object stood under another record name.
  EXPECT_EQ(again->data, ibl->data);
}

TEST(DxfStubObjects, RenderSettingsEnvironmentsAndBackgrounds) {
  // Both records store class version 2, so a difference in the results comes from the document's
  // version alone. The second one leaves out the common name and flags; its second subclass marker
  // starts new queues, so its own code-90 values are not mixed up with the common ones.
  const std::string settings =
      "0\nRENDERSETTINGS\n5\n800\n100\nAcDbRenderSettings\n90\n2\n1\nDraft\n290\n1\n290\n0\n290\n1\n290\n0\n"
      "1\npreview.png\n1\nabout\n90\n4\n290\n1\n"
      "0\nRAPIDRTRENDERSETTINGS\n5\n801\n100\nAcDbRenderSettings\n90\n2\n100\nAcDbRapidRTRenderSettings\n90\n1\n"
      "70\n2\n90\n3\n90\n4\n70\n5\n70\n6\n40\n0.5\n40\n0.75\n290\n1\n";
  const std::string rest =
      "0\nRENDERENVIRONMENT\n5\n810\n100\nAcDbRenderEnvironment\n90\n1\n290\n1\n290\n0\n280\n300\n280\n2\n280\n3\n"
      "40\n0.1\n40\n0.2\n40\n0.3\n40\n0.4\n290\n1\n1\nsky.hdr\n"
      "0\nIMAGE_BACKGROUND\n5\n811\n100\nAcDbImageBackground\n90\n1\n300\nback.jpg\n290\n1\n291\n0\n292\n1\n"
      "140\n0.5\n141\n0.25\n142\n2\n143\n3\n"
      "0\nSOLID_BACKGROUND\n5\n812\n100\nAcDbSolidBackground\n90\n1\n90\n-16777216\n"
      "0\nRAPIDRTRENDERENVIRONMENT\n5\n813\n100\nAcDbIBLBackground\n90\n2\n290\n1\n1\nstudio\n40\n90\n290\n0\n340\n812\n";
  // Builds the same kind of file as objects_file but with a version of the caller's choice, so
  // that one body can be read under several versions.
  auto with_version = [](const std::string& version, const std::string& body) {
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n" + version + "\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n" +
           "0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n" + body + "0\nENDSEC\n0\nEOF\n";
  };
  // The stored class version follows the document's version; only R2013 and later
  // drawings have the predefined flag.
  struct Case {
    // These are the expected values after reading a stored 2. For AC1027 the plain settings come
    // out as 1, one lower, and the RapidRT settings as 3, one higher; for AC1018 both stay 2. The
    // writer has to undo the same shifts, or a round trip changes the class version.
    const char* version;
    std::uint32_t settings_version, rapid_version;
    bool predefined;
  };
  for (const Case& c : {Case{"AC1027", 1, 3, true}, Case{"AC1032", 1, 2, true}, Case{"AC1018", 2, 2, false}}) {
    SCOPED_TRACE(c.version);
    const CadDocument d = testing::read_bytes_ok(with_version(c.version, settings));
    const RenderSettings& r = std::get<RenderSettings>(stub_at(d, 0x800)->data);
    EXPECT_EQ(r.class_version, c.settings_version);
    // The body ends with a 290 of 1 under every version. For AC1018 that pair is not taken as the
    // predefined flag, so the version and not the presence of the pair decides.
    EXPECT_EQ(r.has_predefined, c.predefined);
    EXPECT_EQ(r.name, "Draft");
    // Name, preview file and description share code 1 and are told apart by their order alone.
    // "about" is the third of them.
    EXPECT_EQ(r.description, "about");
    EXPECT_EQ(r.display_index, 4u);
    const RapidRtRenderSettings& rt = std::get<RapidRtRenderSettings>(stub_at(d, 0x801)->data);
    EXPECT_EQ(rt.base.class_version, c.rapid_version);
    // In the RapidRT subclass, code 90 holds 1, 3 and 4 and code 70 holds 2, 5 and 6. Render time
    // is the third value of the first queue and the filter type the third of the second.
    EXPECT_EQ(rt.render_time, 4u);
    EXPECT_EQ(rt.filter_type, 6u);
    EXPECT_EQ(rt.filter_height, 0.75);
    // Unlike the plain settings, the RapidRT record has this flag as its own last group, and it is
    // read under all three versions, AC1018 included.
    EXPECT_TRUE(rt.base.has_predefined);
  }
  const CadDocument d = testing::read_bytes_ok(with_version("AC1027", rest));
  const RenderEnvironment& env = std::get<RenderEnvironment>(stub_at(d, 0x810)->data);
  EXPECT_EQ(env.fog_red, 44);  // the low 8 bits of 300
  EXPECT_EQ(env.fog_distance_far, 0.4);
  EXPECT_EQ(env.environment_image_file, "sky.hdr");
  const ImageBackground& image = std::get<ImageBackground>(stub_at(d, 0x811)->data);
  EXPECT_EQ(image.offset, (Vector2{0.5, 0.25}));
  EXPECT_EQ(image.scale, (Vector2{2, 3}));
  EXPECT_TRUE(image.use_tiling);
  // The file gives the colour as a signed 32-bit number. The text -16777216 has the same bits as
  // 4294967296 - 16777216 = 4278190080, which is 0xFF000000.
  EXPECT_EQ(std::get<SolidBackground>(stub_at(d, 0x812)->data).color, 0xFF000000u);
  const RapidRtRenderEnvironment& ibl = std::get<RapidRtRenderEnvironment>(stub_at(d, 0x813)->data);
  EXPECT_EQ(ibl.rotation, 90.0);
  EXPECT_EQ(ibl.background, 0x812u);
  EXPECT_EQ(ibl.image_name, "studio");
}

TEST(DxfStubObjects, PointCloudsPathsImagesIndexesAndSections) {
  std::string section_types;
  // Makes six section types, two more than are kept, each with its number in the source handle and
  // file name so that a shift shows. The first one alone has a geometry settings block; the others
  // announce 0 and go straight on to the next type.
  for (int i = 0; i < 6; ++i) {
    // The text SectionTypeSettings shares code 1 with the file name behind it, and
    // SectionGeometrySettings shares code 2 with the hatch pattern. The reader has to step over
    // these bracket texts, or they would end up as the file name and the pattern.
    section_types += "90\n" + std::to_string(i + 1) + "\n91\n0\n92\n1\n330\nE" + std::to_string(i) +
                     "\n331\n0\n1\nSectionTypeSettings\n1\nfile" + std::to_string(i) + "\n93\n" +
                     (i == 0 ? "1\n90\n7\n91\n8\n92\n9\n62\n256\n8\nCut\n6\nDASHED\n40\n2\n1\nstyle\n370\n25\n"
                               "70\n1\n71\n2\n72\n3\n2\nSectionGeometrySettings\n2\nANSI31\n41\n0.5\n42\n3\n43\n4\n"
                             : "0\n");
  }
  const std::string body =
      "0\nACDBPOINTCLOUDDEF\n5\n900\n100\nAcDbPointCloudDef\n90\n1\n1\nscan.rcs\n280\n1\n160\n8589934592\n"
      "10\n1\n20\n2\n30\n3\n11\n4\n21\n5\n31\n6\n"
      "0\nACDBPOINTCLOUDCOLORMAP\n5\n901\n100\nAcDbPointCloudColorMap\n70\n1\n1\nI\n1\nE\n1\nC\n"
      "90\n2\n1\nfirst\n70\n1\n90\n1\n91\n11\n290\n1\n1\nlabel1\n1\nsecond\n70\n1\n90\n1\n91\n12\n290\n0\n1\nlabel2\n"
      "90\n1\n1\nclass\n70\n1\n90\n0\n1\nlabel3\n"
      "0\nACDBMOTIONPATH\n5\n902\n100\nAcDbMotionPath\n90\n1\n340\nA\n340\nB\n340\nD\n90\n40000\n90\n30\n290\n1\n"
      "0\nGEOMAPIMAGE\n5\n903\n100\nAcDbGeomapImage\n90\n1\n10\n1\n20\n2\n30\n0\n13\n640\n23\n480\n70\n3\n280\n1\n"
      "281\n50\n282\n60\n283\n300\n"
      "0\nSPATIAL_INDEX\n5\n904\n100\nAcDbIndex\n40\n2451545.5\n100\nAcDbSpatialIndex\n"
      "40\n1\n40\n2\n40\n3\n40\n4\n40\n5\n40\n6\n90\n0\n"
      "0\nPARTIAL_VIEWING_INDEX\n5\n905\n100\nOdDbPartialViewingIndex\n90\n0\n290\n1\n10\n1\n20\n1\n30\n1\n330\nA\n"
      "0\nSECTION_SETTINGS\n5\n906\n330\nC\n100\nAcDbSectionSettings\n90\n1\n91\n6\n" + section_types;
  const CadDocument d = testing::read_bytes_ok(objects_file(body));
  const PointCloudDef& cloud = std::get<PointCloudDef>(stub_at(d, 0x900)->data);
  // The count is 2 to the power of 33, which does not fit 32 bits. A reader that narrowed code 160
  // would give 0 here.
  EXPECT_EQ(cloud.point_count, 8589934592u);
  EXPECT_EQ(cloud.extents_max, (Vector3{4, 5, 6}));
  EXPECT_TRUE(cloud.is_loaded);
  const PointCloudColorMap& map = std::get<PointCloudColorMap>(stub_at(d, 0x901)->data);
  // All counts share code 90, whose queue is 2, 1, 1, 1, 0: two colour ramps with one entry each,
  // then one classification ramp with no entries. Reading an entry count too few or too many would
  // turn the next count into something else.
  ASSERT_EQ(map.color_ramps.size(), 2u);
  ASSERT_EQ(map.classification_ramps.size(), 1u);
  EXPECT_EQ(map.color_ramps[1].entries[0].color, 12u);
  EXPECT_EQ(map.color_ramps[1].label, "label2");
  EXPECT_EQ(map.classification_ramps[0].name, "class");
  const MotionPath& path = std::get<MotionPath>(stub_at(d, 0x902)->data);
  EXPECT_EQ(path.frame_count, 0);  // 40000 does not fit 16 bits
  // The frame count that does not fit is set to 0 but still used up. Otherwise 40000 would be
  // tried again here and the rate of 30 would be lost.
  EXPECT_EQ(path.frame_rate, 30);
  EXPECT_EQ(path.view_table, 0xDu);
  const GeoMapImage& image = std::get<GeoMapImage>(stub_at(d, 0x903)->data);
  EXPECT_EQ(image.fade, 44);
  EXPECT_EQ(image.size[1], 480.0);
  const SpatialIndex& index = std::get<SpatialIndex>(stub_at(d, 0x904)->data);
  // The index time is one real number: the whole part is the day and the fraction the time of day.
  // For 2451545.5 the half day is 0.5 * 86400000 = 43200000 milliseconds.
  EXPECT_EQ(index.julian_day, 2451545u);
  EXPECT_EQ(index.milliseconds, 43200000u);
  // The update time and the six values are all on code 40, but they stand under different subclass
  // markers. The marker keeps 2451545.5 from being counted as the first of the six.
  EXPECT_EQ(index.values[5], 6.0);
  const PartialViewingIndex& partial = std::get<PartialViewingIndex>(stub_at(d, 0x905)->data);
  // The record has a point and a handle behind a count of 0. The count rules, so they make no
  // entry, and the 290 flag is still read.
  EXPECT_TRUE(partial.entries.empty());
  EXPECT_TRUE(partial.has_entities);
  const SectionSettings& section = std::get<SectionSettings>(stub_at(d, 0x906)->data);
  // Six types are announced and present, and four are kept. The fourth still has its own file and
  // source, so the cut drops whole types from the end and leaves the kept ones as they were.
  ASSERT_EQ(section.types.size(), 4u);
  EXPECT_EQ(section.types[0].destination_file, "file0");
  EXPECT_EQ(section.types[3].destination_file, "file3");
  EXPECT_EQ(section.types[3].sources, (std::vector<Handle>{0xE3}));
  ASSERT_EQ(section.types[0].geometry_settings.size(), 1u);
  const SectionGeometrySettings& g = section.types[0].geometry_settings[0];
  EXPECT_EQ(g.color, Color::by_layer());
  EXPECT_EQ(g.hatch_pattern, "ANSI31");
  EXPECT_EQ(g.plot_style, "style");
  EXPECT_EQ(g.hatch_spacing, 4.0);
}

TEST(DxfStubObjects, DataTablesLinksAndManagers) {
  // A column's value type picks the code its cells are read from: type 1 uses code 93, type 2 code
  // 40 and type 3 code 3. Each column also brings its type on code 92 and its name on code 2.
  const std::string body =
      "0\nDATATABLE\n5\nA00\n330\nC\n100\nAcDbDataTable\n70\n2\n90\n2\n91\n2\n1\nnames\n"
      "92\n1\n2\nCount\n93\n5\n93\n6\n92\n3\n2\nLabel\n3\nfirst\n3\nsecond\n"
      "0\nDATATABLE\n5\nA01\n330\nC\n100\nAcDbDataTable\n70\n0\n90\n1\n91\n-3\n1\nempty\n92\n2\n2\nReal\n40\n1.5\n"
      // Cell values the file left out, and a row count without any.
      "0\nDATATABLE\n5\nA10\n330\nC\n100\nAcDbDataTable\n70\n0\n90\n2\n91\n3\n1\nshort\n"
      "92\n1\n2\nCount\n93\n5\n93\n6\n92\n3\n2\nLabel\n3\nfirst\n3\nsecond\n3\nthird\n"
      "0\nDATATABLE\n5\nA11\n330\nC\n100\nAcDbDataTable\n70\n0\n90\n3\n91\n100000\n1\nhollow\n"
      "92\n1\n2\nA\n92\n2\n2\nB\n92\n4\n2\nC\n"
      // A value type the kind cannot hold: the object is kept as it was read.
      "0\nDATATABLE\n5\nA02\n330\nC\n100\nAcDbDataTable\n70\n0\n90\n1\n91\n1\n1\nodd\n92\n7\n2\nX\n"
      "0\nDATATABLE\n5\nA0F\n330\nC\n100\nAcDbDataTable\n70\n0\n90\n1\n91\n1\n1\nodd\n92\n-2\n2\nX\n"
      "0\nDATALINK\n5\nA03\n330\nC\n100\nAcDbDataLink\n1\nAdapter\n300\ndesc\n301\ntip\n302\nconn\n90\n1\n91\n2\n92\n3\n"
      "170\n2020\n171\n5\n172\n6\n173\n7\n174\n8\n175\n9\n176\n10\n177\n11\n93\n4\n304\nstatus\n94\n1\n"
      "330\nB1\n304\ncustom\n360\nB2\n"
      "0\nACDBPERSSUBENTMANAGER\n5\nA04\n330\nC\n100\nAcDbPersSubentManager\n"
      "90\n2\n90\n0\n90\n3\n90\n100\n90\n1\n90\n2\n90\n11\n90\n12\n90\n1\n90\n21\n"
      "0\nCONTEXTDATAMANAGER\n5\nA05\n330\nC\n100\nAcDbContextDataManager\n340\nD1\n90\n2\n"
      "340\nD2\n91\n1\n350\nE1\n3\nACDB_ANNOTATIONSCALES\n340\nD3\n91\n0\n";
  const CadDocument d = testing::read_bytes_ok(objects_file(body));
  const DataTable& t = std::get<DataTable>(stub_at(d, 0xA00)->data);
  ASSERT_EQ(t.columns.size(), 2u);
  EXPECT_EQ(t.columns[0].cells[1].integer, 6u);
  EXPECT_EQ(t.columns[1].cells[0].text, "first");
  EXPECT_EQ(t.columns[1].name, "Label");
  const DataTable& empty = std::get<DataTable>(stub_at(d, 0xA01)->data);
  // The count is stored unsigned, so it is cast back to see the -3 of the file. A negative count
  // makes no cells, even though the record has a value of 1.5 for the column.
  EXPECT_EQ(static_cast<std::int32_t>(empty.row_count), -3);
  EXPECT_TRUE(empty.columns[0].cells.empty());
  // A column holds a cell for every row: one whose value the file left out takes the
  // cell's defaults, so that the table keeps its shape and is written again; a row
  // count without any cell values makes no cells.
  const DataTable& short_table = std::get<DataTable>(stub_at(d, 0xA10)->data);
  ASSERT_EQ(short_table.columns.size(), 2u);
  // Three rows are announced but code 93 has two values, 5 and 6. The third cell is added with
  // default values, so both columns end up with three cells.
  ASSERT_EQ(short_table.columns[0].cells.size(), 3u);
  EXPECT_EQ(short_table.columns[0].cells[1].integer, 6u);
  EXPECT_EQ(short_table.columns[0].cells[2], DataTableCell{});
  ASSERT_EQ(short_table.columns[1].cells.size(), 3u);
  EXPECT_EQ(short_table.columns[1].cells[2].text, "third");
  // A column shorter than the row count would be an error for the writer. Filling it up on reading
  // is what lets this table be written again.
  EXPECT_EQ(validate_data_table(short_table), std::nullopt);
  const DataTable& hollow = std::get<DataTable>(stub_at(d, 0xA11)->data);
  // The announced row count is kept as a number even where no cells are made for it, so code that
  // walks the rows has to go by the cells of a column and not by row_count.
  EXPECT_EQ(hollow.row_count, 100000u);
  ASSERT_EQ(hollow.columns.size(), 3u);
  for (const DataTableColumn& c : hollow.columns) EXPECT_TRUE(c.cells.empty());
  const CadObject* odd = d.object(0xA02);
  ASSERT_NE(odd, nullptr);
  ASSERT_NE(odd->get_if<UnknownObject>(), nullptr);
  EXPECT_EQ(odd->get_if<UnknownObject>()->dxf_name, "DATATABLE");
  // Comparing the result of find with 0 asks that the message begins with this text. The object is
  // kept, and the notification tells the user why it is not a typed table.
  EXPECT_NE(std::find_if(d.notifications.entries().begin(), d.notifications.entries().end(),
                         [](const Notification& n) { return n.message.find("DATATABLE cell type 7") == 0; }),
            d.notifications.entries().end());
  // The space after -2 makes sure that the number ends there. The type is reported with its sign,
  // as the file gave it.
  EXPECT_NE(std::find_if(d.notifications.entries().begin(), d.notifications.entries().end(),
                         [](const Notification& n) { return n.message.find("DATATABLE cell type -2 ") == 0; }),
            d.notifications.entries().end());
  const DataLink& link = std::get<DataLink>(stub_at(d, 0xA03)->data);
  EXPECT_EQ(link.connection_string, "conn");
  EXPECT_EQ(link.update_year, 2020);
  EXPECT_EQ(link.path_option, 11);
  // Code 304 holds the update status first and then the names of the custom data. The status must
  // be taken before the custom entries, or "status" would be paired with B1 and "custom" would be
  // left over.
  EXPECT_EQ(link.update_status, "status");
  ASSERT_EQ(link.custom_data.size(), 1u);
  // The custom handle is the first 330 under the AcDbDataLink marker. The owner C is also a 330
  // but stands before the marker, so it does not get into this list.
  EXPECT_EQ(link.custom_data[0], (std::pair<Handle, std::string>{0xB1, "custom"}));
  EXPECT_EQ(link.data_owner, 0xB2u);
  const PersSubentManager& p = std::get<PersSubentManager>(stub_at(d, 0xA04)->data);
  // All values of this record are on code 90. After the first five comes the step count 2 with 11
  // and 12, then the identifier count 1 with 21; a wrong number of leading values would turn a
  // count into a step.
  EXPECT_EQ(p.steps, (std::vector<std::uint32_t>{11, 12}));
  EXPECT_EQ(p.sub_entity_ids, (std::vector<std::uint32_t>{21}));
  const ContextDataManager& c = std::get<ContextDataManager>(stub_at(d, 0xA05)->data);
  // The context object and the sub-managers share code 340, so D1 must be taken before the list.
  // The list then has D2 with one entry and D3 with none.
  EXPECT_EQ(c.context_object, 0xD1u);
  ASSERT_EQ(c.sub_managers.size(), 2u);
  EXPECT_EQ(c.sub_managers[1].handle, 0xD3u);
  EXPECT_EQ(c.sub_managers[0].entries[0].name, "ACDB_ANNOTATIONSCALES");
  // The table kept whole goes out as it came in.
  auto bytes = write_dxf_bytes(d, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const CadDocument back = testing::read_bytes_ok(std::get<std::string>(bytes));
  EXPECT_EQ(*back.object(0xA02), *odd);
  EXPECT_EQ(*stub_at(back, 0xA03), *stub_at(d, 0xA03));
}

TEST(DxfStubObjects, DetailAndSectionViewStyles) {
  // The record stops after the identifier placement, so this also tests a style whose later groups
  // are absent. The fields behind that point are to keep what an empty queue gives.
  const std::string body =
      "0\nACDBDETAILVIEWSTYLE\n5\nB00\n330\nC\n100\nAcDbModelDocViewStyle\n70\n0\n3\nMetric50\n290\n0\n"
      "100\nAcDbDetailViewStyle\n70\n0\n71\n0\n90\n1\n71\n1\n340\n11\n62\n256\n40\n5.0\n340\n0\n62\n3\n40\n7.5\n"
      "300\nI, O\n40\n10.0\n280\n300\n";
  const std::string section =
      "0\nACDBSECTIONVIEWSTYLE\n5\nB01\n330\nC\n100\nAcDbModelDocViewStyle\n70\n0\n3\nMetric50\n290\n0\n"
      "100\nAcDbSectionViewStyle\n70\n0\n71\n0\n90\n102\n71\n1\n340\n11\n62\n256\n40\n5.0\n340\n0\n340\n0\n"
      "62\n256\n40\n5.0\n300\nI, O, Q\n40\n10.0\n90\n0\n40\n2.5\n90\n0\n71\n2\n340\n16\n90\n25\n"
      "40\n1\n40\n2\n40\n3\n40\n4\n40\n5\n40\n6\n90\n2\n90\n3\n90\n4\n300\nlabel\n300\nANSI31\n90\n0\n90\n2\n"
      "40\n0.5\n40\n1.5\n40\n2.5\n290\n1\n290\n0\n";
  const CadDocument d = testing::read_bytes_ok(objects_file(body + section));
  const DetailViewStyle& detail = std::get<DetailViewStyle>(stub_at(d, 0xB00)->data);
  EXPECT_EQ(detail.base.description, "Metric50");
  // Handles are written in hexadecimal, so the text 11 is 0x11, decimal 17.
  EXPECT_EQ(detail.identifier_style, 0x11u);
  EXPECT_EQ(detail.identifier_color, Color::by_layer());
  EXPECT_EQ(detail.identifier_height, 5.0);
  EXPECT_EQ(detail.arrow_symbol_color, Color::from_index(3));
  EXPECT_EQ(detail.arrow_symbol_size, 7.5);
  EXPECT_EQ(detail.identifier_offset, 10.0);
  EXPECT_EQ(detail.identifier_placement, 44);  // the low 8 bits of 300
  EXPECT_EQ(detail.boundary_line_color, Color::by_block());  // no value left
  const SectionViewStyle& s = std::get<SectionViewStyle>(stub_at(d, 0xB01)->data);
  EXPECT_EQ(s.flags, 102u);
  EXPECT_EQ(s.identifier_exclude_characters, "I, O, Q");
  // The plane line type is the fourth handle on code 340, after 11 and two zeros. A handle of 0 is
  // a value of its own within the body and uses up its place, otherwise 16 would move up to an
  // earlier field.
  EXPECT_EQ(s.plane_linetype, 0x16u);
  EXPECT_EQ(s.plane_line_weight, 25u);
  // The reals on code 40 run 5, 5, 10, 2.5, 1, 2, 3, 4, 5, 6 and then the angles. The end line
  // length is the seventh and the label height the eighth; as all are plain numbers, a shift by
  // one would go unnoticed without these checks.
  EXPECT_EQ(s.end_line_length, 3.0);
  EXPECT_EQ(s.view_label_text_height, 4.0);
  EXPECT_EQ(s.view_label_pattern, "label");
  EXPECT_EQ(s.hatch_pattern, "ANSI31");
  EXPECT_EQ(s.hatch_scale, 6.0);
  // The last code-90 value announces two angles while three reals follow. The third, 2.5, is left
  // unread.
  EXPECT_EQ(s.hatch_angles, (std::vector<double>{0.5, 1.5}));
  EXPECT_TRUE(s.hatch_flag1);
  // The document takes the drawing's section view settings from that style, as a DWG
  // read of it does; the detail view style gives none.
  ASSERT_TRUE(d.section_view_settings.has_value());
  EXPECT_EQ(*d.section_view_settings, io::dwg::section_view_style_settings(s));
  EXPECT_EQ(d.section_view_settings->value_1, 5.0);  // identifier height
  EXPECT_EQ(d.section_view_settings->value_4, 3.0);  // end line length
  EXPECT_EQ(d.section_view_settings->handle_1, 0u);
  EXPECT_FALSE(testing::read_bytes_ok(objects_file(body)).section_view_settings.has_value());
}

// A section view style under its shorter name is the same style: the document takes
// its section view settings from it too.
TEST(DxfStubObjects, SectionViewStyleUnderItsShortNameGivesTheSettings) {
  // This record ends after the identifier height, so most of the style has default values. The
  // settings are made all the same, and the check on them below shows that the height reached
  // them.
  const CadDocument d = testing::read_bytes_ok(objects_file(
      "0\nSECTIONVIEWSTYLE\n5\nB02\n330\nC\n100\nAcDbModelDocViewStyle\n70\n0\n3\nMetric50\n290\n0\n"
      "100\nAcDbSectionViewStyle\n70\n0\n71\n0\n90\n102\n71\n1\n340\n11\n62\n256\n40\n5.0\n"));
  const SectionViewStyle& s = std::get<SectionViewStyle>(stub_at(d, 0xB02)->data);
  ASSERT_TRUE(d.section_view_settings.has_value());
  EXPECT_EQ(*d.section_view_settings, io::dwg::section_view_style_settings(s));
  EXPECT_EQ(d.section_view_settings->value_1, 5.0);  // identifier height
}

TEST(DxfStubObjects, ViewRepresentations) {
  // The header fields are spread over several codes but all stand under one marker. Parts and tail
  // use the same codes, so the whole header has to be taken first and in file order; one value
  // missed here moves every later one on that code.
  std::string header = "100\nAcDbViewRep\n90\n1\n90\n2\n90\n3\n90\n4\n90\n5\n1\nView\n90\n6\n90\n7\n1\nSource\n"
                       "160\n8\n290\n1\n90\n9\n160\n10\n90\n11\n70\n12\n70\n13\n"
                       "280\n1\n280\n2\n280\n0\n280\n0\n280\n0\n280\n0\n280\n0\n280\n0\n280\n300\n";
  // Sixteen reals with a 1 at places 0, 5, 10 and 15 and 0 elsewhere, which is a 4 by 4 identity
  // matrix.
  for (int i = 0; i < 16; ++i) header += "40\n" + std::to_string(i % 5 == 0 ? 1 : 0) + "\n";
  // The last value here, 2, is the number of parts, and the 17 before it is the last plain header
  // value.
  header += "90\n14\n160\n15\n90\n16\n90\n17\n90\n2\n";
  // A line part (type 23) and a part of type 5, which holds no curve.
  const std::string parts =
      "90\n21\n90\n22\n90\n1\n330\nF1\n290\n1\n90\n23\n290\n0\n90\n23\n"
      "10\n1\n20\n2\n30\n3\n10\n4\n20\n5\n30\n6\n290\n1\n"
      "90\n31\n90\n32\n90\n0\n90\n33\n290\n1\n90\n5\n290\n0\n";
  const std::string tail =
      "330\nA1\n330\nA2\n340\nA3\n360\nA4\n360\nA5\n330\nA6\n330\nA7\n10\n0.5\n20\n0.25\n40\n2\n"
      "340\nA8\n290\n1\n70\n3\n330\nA9\n330\nAA\n90\n2\n1\nfirst\n70\n0\n330\nB1\n1\nsecond\n70\n2\n"
      "330\nB2\n330\nB3\n330\nB4\n90\n0\n360\nB5\n290\n0\n330\nB6\n90\n1\n90\n2\n160\n3\n90\n4\n90\n5\n160\n6\n"
      "290\n0\n91\n1\n281\n1\n280\n2\n332\nB7\n340\nB8\n";
  // Header, parts and tail are joined without a marker between them, so they form one set of
  // queues. That is why a mistake in one of them can show in a field of another.
  const std::string body = "0\nACDBVIEWREP\n5\nC00\n330\nC\n" + header + parts + tail +
                           "0\nACDBVIEWREPORIENTATION\n5\nC01\n330\nC\n100\nAcDbViewRepOrientation\n"
                           "10\n1\n20\n2\n30\n3\n210\n0\n220\n0\n230\n1\n";
  const CadDocument d = testing::read_bytes_ok(objects_file(body));
  const ViewRep& v = std::get<ViewRep>(stub_at(d, 0xC00)->data);
  EXPECT_EQ(v.header_values[4], 5u);
  EXPECT_EQ(v.source_name, "Source");
  // Eight groups of code 280 make one 64-bit value with the lowest byte first: 1 + 2 * 256 = 513 =
  // 0x0201. The ninth group is a field of its own.
  EXPECT_EQ(v.raw_value, 0x0201u);
  EXPECT_EQ(v.byte_a, 44);
  EXPECT_EQ(v.transform[5], 1.0);
  EXPECT_EQ(v.value_g, 17u);
  ASSERT_EQ(v.geometry.size(), 2u);
  // Each source is a handle from code 330 together with a flag from code 290. The next 290, with
  // the value 0, already belongs to the part itself.
  EXPECT_EQ(v.geometry[0].sources, (std::vector<std::pair<Handle, bool>>{{0xF1, true}}));
  const auto* line = std::get_if<ViewRepCurveLine>(&v.geometry[0].curve);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->end, (Vector3{4, 5, 6}));
  ASSERT_TRUE(std::holds_alternative<ViewRepCurveNone>(v.geometry[1].curve));
  // A type number without a curve is kept inside the empty curve, so that writing the part again
  // can give back 5 and not 0.
  EXPECT_EQ(std::get<ViewRepCurveNone>(v.geometry[1].curve).value, 5u);
  // The second part starts at the value right after the first part's curve type. This number shows
  // that the line used just the values that belong to it.
  EXPECT_EQ(v.geometry[1].value_a, 31u);
  EXPECT_EQ(v.owned_b, 0xA5u);
  EXPECT_EQ(v.real_b, 0.25);
  EXPECT_EQ(v.short_c, 3);
  ASSERT_EQ(v.handle_sets.size(), 2u);
  // The number on code 70 is one less than the handles that follow: 0 means one handle and 2 means
  // three. Taking it as a plain count would leave a handle behind for the next reference.
  EXPECT_EQ(v.handle_sets[0].handles, (std::vector<Handle>{0xB1}));
  EXPECT_EQ(v.handle_sets[1].handles, (std::vector<Handle>{0xB2, 0xB3, 0xB4}));
  EXPECT_FALSE(v.owned_c);  // the value before it is 0: the 360 stays untaken
  // Code 330 goes on from the last handle of the sets, B4, so the right value here depends on both
  // sets having taken the proper number.
  EXPECT_EQ(v.reference_i, 0xB6u);
  EXPECT_FALSE(v.section);  // the trailer flag is 0
  // The groups of the section trailer are in the file but are not taken, as the flag is 0. The
  // closing reference is on code 340, which the trailer does not use, so it is still found.
  EXPECT_EQ(v.reference_j, 0xB8u);
  const ViewRepOrientation& o = std::get<ViewRepOrientation>(stub_at(d, 0xC01)->data);
  EXPECT_EQ(o.point1, (Vector3{1, 2, 3}));
  // The record has one point on codes 10, 20 and 30 and the second is absent, which gives zeros.
  // The normal is on codes of its own, 210 to 230, so it is not touched by that.
  EXPECT_EQ(o.point2, (Vector3{0, 0, 0}));
  EXPECT_EQ(o.normal, (Vector3{0, 0, 1}));
}

// The curves of the arc (11) and spline (42) parts, a handle group of 20000 (10001
// handles), a view handle, a set trailer, and the model-space source, whose code 5 in
// the body is a reference while the first one is the object's own handle.
TEST(DxfStubObjects, ViewRepCurvesTrailerAndModelSpaceSource) {
  // The header here is mostly zeros, since the test looks at the curves, the long handle group and
  // the trailer. The zeros are still needed: they fill the places the header takes from each queue
  // before the parts are read.
  std::string body = "0\nACDBVIEWREP\n5\nE00\n330\nC\n100\nAcDbViewRep\n";
  // The header: codes 1, 40, 70, 160, 280 and 290 come first in their queues.
  body += "90\n0\n90\n0\n90\n0\n90\n0\n90\n0\n1\nn\n90\n0\n90\n0\n1\ns\n160\n0\n290\n0\n90\n0\n"
          "160\n0\n90\n0\n70\n0\n70\n0\n";
  for (int i = 0; i < 9; ++i) body += "280\n0\n";
  for (int i = 0; i < 16; ++i) body += "40\n0\n";
  body += "90\n0\n160\n0\n90\n0\n90\n0\n90\n2\n";  // two parts
  // The arc part takes three points, four reals and a closing flag. Points and reals have
  // different values throughout, so a swapped order would be seen.
  body += "90\n0\n90\n0\n90\n0\n90\n0\n290\n0\n90\n11\n"
          "10\n1\n20\n2\n30\n3\n10\n4\n20\n5\n30\n6\n10\n7\n20\n8\n30\n9\n";
  for (int i = 0; i < 4; ++i) body += "40\n" + std::to_string(i + 1) + "\n";
  body += "290\n1\n";
  // The spline keeps its reals on code 40 in one run: 0.5 for itself, then two knots and one
  // weight. Each list has its count on code 90 with two more values behind it, which must be taken
  // too before the next list's count.
  body += "90\n0\n90\n0\n90\n0\n90\n0\n290\n0\n90\n42\n70\n1\n70\n0\n90\n70000\n40\n0.5\n"
          "90\n2\n90\n0\n90\n0\n40\n0.25\n40\n0.75\n90\n1\n90\n0\n90\n0\n40\n1.5\n"
          "90\n1\n90\n0\n90\n0\n10\n11\n20\n12\n30\n13\n290\n0\n";
  body += "330\nA1\n330\nA2\n340\nA3\n360\nA4\n360\nA5\n330\nA6\n330\nA7\n10\n0\n20\n0\n40\n0\n"
          "340\nA8\n290\n0\n70\n0\n330\nA9\n330\nAA\n90\n1\n1\nbig\n70\n20000\n";
  // Writes 10010 handles, nine more than the group keeps, so that something is left for the
  // reference behind it. The decimal digits are read as hexadecimal: the first, "100", is 0x100,
  // and the one for i = 10000, "10100", is 0x10100.
  for (int i = 0; i < 10010; ++i) body += "330\n" + std::to_string(100 + i) + "\n";  // hexadecimal
  // The 90 with the value 1 before the 360 is what makes the owned handle present; with a 0 there
  // the 360 would stay untaken. The later 290 of 1 does the same for the trailer.
  body += "90\n1\n360\nD1\n290\n0\n90\n0\n90\n0\n160\n0\n90\n0\n90\n0\n160\n0\n290\n1\n"
          "1\ntrailer\n90\n7\n91\n2\n281\n257\n280\n3\n332\nD2\n281\n4\n280\n5\n332\nD3\n340\nD4\n";
  body += "0\nACDBVIEWREPMODELSPACESOURCE\n5\nE01\n330\nC\n100\nAcDbViewRepModelSpaceSource\n290\n1\n";
  for (int i = 0; i < 6; ++i) body += "90\n" + std::to_string(i) + "\n";
  for (int i = 0; i < 16; ++i) body += "40\n" + std::to_string(i) + "\n";
  // The E7 on code 5 is the model-space source's reference. The object's own handle E01 was the
  // first code 5 of the record and has already been taken by the common part.
  body += "90\n21\n90\n22\n5\nE7\n90\n23\n70\n24\n70\n25\n";
  for (int i = 0; i < 8; ++i) body += "280\n" + std::to_string(i + 1) + "\n";
  body += "330\nE8\n330\nE9\n90\n1\n90\n2\n350\nEA\n";
  const CadDocument d = testing::read_bytes_ok(objects_file(body));
  const ViewRep& v = std::get<ViewRep>(stub_at(d, 0xE00)->data);
  ASSERT_EQ(v.geometry.size(), 2u);
  const auto* arc = std::get_if<ViewRepCurveArc>(&v.geometry[0].curve);
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->point2, (Vector3{4, 5, 6}));
  EXPECT_EQ(arc->point3, (Vector3{7, 8, 9}));
  EXPECT_EQ(arc->real4, 4.0);
  EXPECT_TRUE(v.geometry[0].flag_b);
  const auto* spline = std::get_if<ViewRepCurveSpline>(&v.geometry[1].curve);
  ASSERT_NE(spline, nullptr);
  EXPECT_TRUE(spline->flag1);
  EXPECT_FALSE(spline->flag2);
  EXPECT_EQ(spline->real, 0.5);
  EXPECT_EQ(spline->knots, (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(spline->weights, (std::vector<double>{1.5}));
  EXPECT_EQ(spline->control_points, (std::vector<Vector3>{{11, 12, 13}}));
  ASSERT_EQ(v.handle_sets.size(), 1u);
  EXPECT_EQ(v.handle_sets[0].name, "big");
  // A count of 20000 is cut to 10000, and the one extra handle that each group has brings it to
  // 10001.
  ASSERT_EQ(v.handle_sets[0].handles.size(), 10001u);
  EXPECT_EQ(v.handle_sets[0].handles.front(), Handle{0x100});
  EXPECT_EQ(v.handle_sets[0].handles.back(), Handle{0x10100});
  EXPECT_EQ(v.owned_c, Handle{0xD1});
  EXPECT_EQ(v.reference_i, Handle{0x10101});  // the first handle after the group's
  ASSERT_TRUE(v.section);
  EXPECT_EQ(v.section->name, "trailer");
  EXPECT_EQ(v.section->value, 7u);
  // Each entry is made of codes 281, 280 and 332 by position. The 257 on code 281 keeps its low 8
  // bits, 257 - 256 = 1, as a byte field does.
  EXPECT_EQ(v.section->entries, (std::vector<ViewRepSectionEntry>{{1, 3, 0xD2}, {4, 5, 0xD3}}));
  EXPECT_EQ(v.reference_j, 0xD4u);
  const ViewRepModelSpaceSource& m = std::get<ViewRepModelSpaceSource>(stub_at(d, 0xE01)->data);
  EXPECT_TRUE(m.flag);
  EXPECT_EQ(m.values[5], 5u);
  // The reals were written as their own positions, so the last one being 15 shows that all sixteen
  // were taken in order.
  EXPECT_EQ(m.transform[15], 15.0);
  EXPECT_EQ(m.value_b, 22u);
  EXPECT_EQ(m.reference, 0xE7u);
  EXPECT_EQ(m.value_c, 23u);
  EXPECT_EQ(m.short_b, 25u);
  // The eight bytes 1 to 8 are joined with the first as the lowest, so they read backwards in the
  // hexadecimal number. The top byte of 8 also shows that the full 64 bits are used.
  EXPECT_EQ(m.raw_value, 0x0807060504030201u);
  EXPECT_EQ(m.pointer_b, 0xE9u);
  // This field comes from code 350 in the body and is not the object's owner_handle, which the
  // common part takes from the 330 of C.
  EXPECT_EQ(m.owner, 0xEAu);
}

// Counts from the file make no more entries than the record has values for: a view
// representation announcing a million parts of a million members each, and a section
// settings object announcing 100000 geometry settings, with nothing behind them.
TEST(DxfStubObjects, CountsWithoutValuesMakeNoEntries) {
  // The view representation has twelve code-90 values for its header; the thirteenth is the part
  // count of a million. Two values later a million sources are announced. The reader must stop
  // when the queues run out, or these short records would cost huge amounts of memory and time.
  const std::string body =
      std::string("0\nACDBVIEWREP\n5\nD00\n330\nC\n100\nAcDbViewRep\n") +
      "90\n0\n90\n0\n90\n0\n90\n0\n90\n0\n90\n0\n90\n0\n90\n0\n90\n0\n90\n0\n90\n0\n90\n0\n90\n1000000\n"
      "90\n0\n90\n0\n90\n1000000\n"
      "0\nSECTION_SETTINGS\n5\nD01\n330\nC\n100\nAcDbSectionSettings\n90\n1\n91\n1\n90\n1\n91\n0\n92\n0\n93\n100000\n"
      "0\nLIGHTLIST\n5\nD02\n330\nC\n100\nAcDbLightList\n90\n1\n90\n2000000000\n";
  const CadDocument d = testing::read_bytes_ok(objects_file(body));
  const ViewRep& v = std::get<ViewRep>(stub_at(d, 0xD00)->data);
  // An upper bound and not an exact number: how many parts the few values left can start is left
  // open. None of them may have sources, as the record has no handle for one.
  EXPECT_LE(v.geometry.size(), 3u);
  for (const ViewRepGeometry& g : v.geometry) EXPECT_TRUE(g.sources.empty());
  const SectionSettings& s = std::get<SectionSettings>(stub_at(d, 0xD01)->data);
  ASSERT_EQ(s.types.size(), 1u);
  // The type itself is made, since the record has values for it; it is the announced 100000
  // geometry blocks that come to nothing.
  EXPECT_TRUE(s.types[0].geometry_settings.empty());
  EXPECT_TRUE(std::get<LightList>(stub_at(d, 0xD02)->data).lights.empty());
}

// Every stub object the reader types in the shared drawings is written back and read
// again the same.
TEST(DxfStubObjects, SharedDrawingsStubsRoundTrip) {
  const auto dir = lumetra::testing::SharedFile("data/dxf");
  // Without the shared drawings the test is skipped and not failed, so a run on a machine without
  // them says nothing about these files.
  if (dir.empty()) GTEST_SKIP() << "shared drawings not found";
  std::map<StubObjectKind, int> counts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const auto doc = testing::read_corpus_dxf(entry.path());
    // An entry of the walk that gives no document is passed over, so the counts at the end are
    // what shows that drawings were really read.
    if (!doc) continue;
    std::vector<Handle> mine;
    for (const auto& [h, o] : doc->objects()) {
      if (const StubObject* s = o.get_if<StubObject>()) {
        mine.push_back(h);
        // The kinds are counted in the drawing as first read. A stub lost in writing is found by
        // the null check below and does not change these counts.
        ++counts[s->kind];
      }
    }
    if (mine.empty()) continue;
    // The drawing is written in its own version, so that kept pairs can be used again as they
    // stand.
    const CadDocument back = testing::write_and_read(*doc, doc->version, false);
    for (Handle h : mine) {
      ASSERT_NE(stub_at(back, h), nullptr) << entry.path() << " " << h;
      EXPECT_EQ(*stub_at(back, h), *stub_at(*doc, h)) << entry.path();
    }
  }
  // As ezdxf counts them in the shared drawings: 51 SUN, 13 MENTALRAYRENDERSETTINGS and
  // 14 RAPIDRTRENDERSETTINGS objects; of its 3 DATATABLE objects the one of
  // example_2004.dxf has columns of value type 6 and is kept whole, and example_2000.dxf
  // has one more under the name ACDBDATATABLE; of its 8
  // ACDBPERSSUBENTMANAGER objects one is in example_2000.dxfb, which the walk leaves out.
  EXPECT_EQ(counts[StubObjectKind::Sun], 51);
  // The totals are exact, so adding or removing a shared drawing with one of these kinds changes
  // them. A kind that was not met at all reads as 0 from the map and fails too.
  EXPECT_EQ(counts[StubObjectKind::MentalRayRenderSettings], 13);
  EXPECT_EQ(counts[StubObjectKind::RapidRtRenderSettings], 14);
  EXPECT_EQ(counts[StubObjectKind::DataTable], 3);
  EXPECT_EQ(counts[StubObjectKind::PersSubentManager], 7);
  // 31 detail and 31 section view styles in the .dxf files (two more in .dxfb files).
  EXPECT_EQ(counts[StubObjectKind::DetailViewStyle], 31);
  EXPECT_EQ(counts[StubObjectKind::SectionViewStyle], 31);
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// A copy of the document whose stub objects with a form of their own have lost the
// pairs they were read as, as those made by a program or read from elsewhere have none.
bool has_own_form(StubObjectKind k) { return stub_head_marker(k).has_value(); }

// What a stub written from its fields for `version` reads back as: a spatial index
// keeps only its update time, and a view style's display name and flags word exist
// from AC1032 (an empty display name is written as the description).
StubObjectData as_written(StubObjectData data, DwgVersion version) {
  // The same rule serves the detail and the section view style, as both hold the display name and
  // flags word in their common base.
  auto base = [&](ViewStyleBase& b) {
    if (version >= DwgVersion::AC1032) {
      b.display_name = b.display_name_to_write();
    } else {
      // An older file has no place for either value, so a reader of it can give back just the
      // defaults. Comparing with the unchanged fields would report a loss that the format makes
      // necessary.
      b.display_name.clear();
      b.view_style_flags = 0;
    }
  };
  if (auto* x = std::get_if<SpatialIndex>(&data)) {
    // The body written for a spatial index stops at its second marker, so the six values and the
    // entries read back empty.
    x->values = {};
    x->entries.clear();
  } else if (auto* d = std::get_if<DetailViewStyle>(&data)) {
    base(d->base);
  } else if (auto* v = std::get_if<SectionViewStyle>(&data)) {
    base(v->base);
  }
  return data;
}

CadDocument without_stub_pairs(const CadDocument& d) {
  CadDocument copy = d;
  for (const auto& [h, o] : d.objects()) {
    const StubObject* s = o.get_if<StubObject>();
    // Kinds without a form of their own keep their pairs. The loop runs over the original and
    // changes the copy, so the container being walked is not touched.
    if (s != nullptr && has_own_form(s->kind)) copy.object_mut(h)->get_if<StubObject>()->raw_dxf_codes.reset();
  }
  return copy;
}

// Each kind with a form of its own comes back with the same fields when written from
// them: the rendering kinds of the shared drawings (suns, mental ray and RapidRT
// settings) in their own versions, and every such kind of a small drawing in R2004,
// R2013 and R2018 (the render settings' class versions follow the version).
TEST(DxfStubObjects, StubsWithoutTheirPairsAreWrittenFromTheirFields) {
  // One record for each of eleven kinds, and each names an owner so that the owner can be compared
  // as well. The sun study has output type 0 and thus the sheet-set groups, which the sun study of
  // the first stub test, with type 1, does not have.
  const std::string body =
      "0\nSUN\n5\n761\n330\n25A\n100\nAcDbSun\n90\n1\n290\n1\n63\n7\n421\n16711680\n40\n1.5\n291\n1\n91\n2458383\n"
      "92\n54000000\n292\n1\n70\n2\n71\n256\n280\n3\n"
      "0\nSUNSTUDY\n5\n770\n330\nC\n100\nAcDbSunStudy\n90\n3\n1\nsetup\n2\nwhat\n70\n0\n290\n1\n3\nsheets\n4\nsub\n291\n1\n"
      "91\n1\n90\n2458000\n90\n3600\n292\n1\n93\n10\n94\n20\n95\n5\n91\n2\n290\n1\n290\n0\n74\n4\n75\n5\n76\n6\n77\n7\n"
      "40\n2.5\n293\n1\n294\n0\n340\nA1\n341\nA2\n342\nA3\n343\nA4\n"
      "0\nLIGHTLIST\n5\n780\n330\nC\n100\nAcDbLightList\n90\n1\n90\n2\n5\nB1\n1\nOne\n5\nB2\n1\nTwo\n"
      "0\nRENDERSETTINGS\n5\n800\n330\nC\n100\nAcDbRenderSettings\n90\n2\n1\nDraft\n290\n1\n290\n0\n290\n1\n290\n0\n"
      "1\npreview.png\n1\nabout\n90\n4\n290\n1\n"
      "0\nRAPIDRTRENDERSETTINGS\n5\n801\n330\nC\n100\nAcDbRenderSettings\n90\n2\n100\nAcDbRapidRTRenderSettings\n90\n1\n"
      "70\n2\n90\n3\n90\n4\n70\n5\n70\n6\n40\n0.5\n40\n0.75\n290\n1\n"
      "0\nRENDERENVIRONMENT\n5\n810\n330\nC\n100\nAcDbRenderEnvironment\n90\n1\n290\n1\n290\n0\n280\n30\n280\n2\n280\n3\n"
      "40\n0.1\n40\n0.2\n40\n0.3\n40\n0.4\n290\n1\n1\nsky.hdr\n"
      "0\nRENDERGLOBAL\n5\n814\n330\nC\n100\nAcDbRenderGlobal\n90\n1\n90\n2\n90\n3\n290\n1\n1\nout.png\n90\n640\n90\n480\n290\n1\n290\n0\n"
      "0\nIMAGE_BACKGROUND\n5\n811\n330\nC\n100\nAcDbImageBackground\n90\n1\n300\nback.jpg\n290\n1\n291\n0\n292\n1\n"
      "140\n0.5\n141\n0.25\n142\n2\n143\n3\n"
      "0\nGRADIENT_BACKGROUND\n5\n815\n330\nC\n100\nAcDbGradientBackground\n90\n1\n90\n-1\n91\n2\n92\n3\n140\n0.5\n141\n0.25\n142\n9\n"
      "0\nSOLID_BACKGROUND\n5\n812\n330\nC\n100\nAcDbSolidBackground\n90\n1\n90\n-16777216\n"
      "0\nRAPIDRTRENDERENVIRONMENT\n5\n813\n330\nC\n100\nAcDbIBLBackground\n90\n2\n290\n1\n1\nstudio\n40\n90\n290\n0\n340\n812\n";
  // In binary files too: a 32-bit value on a 16-bit code (the sun's shadow type, a
  // sun study's output type and viewport counts, the RapidRT settings) takes the width
  // its code calls for, or every group after it is read out of step.
  auto check_one = [](const CadDocument& d, DwgVersion version, bool binary) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const CadDocument bare = without_stub_pairs(d);
    const CadDocument back = testing::write_and_read(bare, version, binary);
    int seen = 0;
    for (const auto& [h, o] : bare.objects()) {
      const StubObject* s = o.get_if<StubObject>();
      // A stub that still has its pairs is of a kind without a form and says nothing about writing
      // from fields. It is left out of the comparison and of the count.
      if (s == nullptr || s->raw_dxf_codes) continue;
      ++seen;
      const StubObject* b = stub_at(back, h);
      if (b == nullptr) {
        // An ASSERT cannot be used here, since it returns without a value and this lambda returns
        // a number. The failure is recorded and the loop goes on to the next object.
        ADD_FAILURE() << h;
        continue;
      }
      EXPECT_EQ(b->kind, s->kind);
      // The fields are compared with what the format can hold at this version, and not with the
      // document's own fields, which may have a display name or index values that are not written.
      EXPECT_EQ(b->data, as_written(s->data, version)) << h;
      EXPECT_EQ(b->owner_handle, s->owner_handle);
    }
    return seen;
  };
  auto check = [&](const CadDocument& d, DwgVersion version) {
    const int text = check_one(d, version, false);
    // Text and binary have to compare the same number of objects. A kind that dropped out of one
    // of the two forms would otherwise go unnoticed.
    EXPECT_EQ(check_one(d, version, true), text);
    return text;
  };
  for (const char* v : {"AC1018", "AC1027", "AC1032"}) {
    SCOPED_TRACE(v);
    std::string text = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n" + std::string(v) +
                       "\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n" + body +
                       "0\nENDSEC\n0\nEOF\n";
    const CadDocument d = testing::read_bytes_ok(text);
    // The eleven records of the body must all take part. A kind that lost its form would keep its
    // pairs and be passed over silently without this number.
    EXPECT_EQ(check(d, d.version), 11);
  }
  const auto dir = lumetra::testing::SharedFile("data/dxf/libredwg");
  if (dir.empty()) GTEST_SKIP() << "shared drawings not found";
  for (const char* name : {"example_2007.dxf", "example_2013.dxf", "example_2018.dxf"}) {
    SCOPED_TRACE(name);
    const auto doc = testing::read_corpus_dxf(dir / name);
    ASSERT_TRUE(doc);
    // The number of such stubs in these drawings is left open, but at least one must be compared
    // or the check would prove nothing.
    EXPECT_GT(check(*doc, doc->version), 0);
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// The groups a stub body writes, as (code, value line) pairs, the value trimmed unless
// asked for as it stands.
Pairs body_pairs(StubObjectKind kind, const StubObjectData& data, DwgVersion version = DwgVersion::AC1032,
                 bool trimmed = true) {
  // The body is written into a writer of its own without the rest of a file. The record name, the
  // handle, the owner and the first subclass marker are not part of the body, so the lists
  // compared with it begin at the first field.
  PairWriter out(false, std::nullopt, false);
  write_stub_body(out, version, kind, data);
  Pairs pairs;
  for (auto& [code, value] : testing::text_dxf_pairs(out.data())) {
    // Only blanks in front are cut off, as text files align numbers with them. A value that is
    // empty or all blank has no first character to find and becomes an empty string.
    const auto b = trimmed ? value.find_first_not_of(' ') : 0;
    pairs.emplace_back(code, b == std::string::npos ? std::string() : value.substr(b));
  }
  return pairs;
}

bool has_pair(const Pairs& pairs, std::int32_t code, const std::string& value) {
  return std::find(pairs.begin(), pairs.end(), std::pair<std::int32_t, std::string>{code, value}) != pairs.end();
}

// The kinds of indexes, filters, paths, devices, point clouds, data tables and links,
// view styles and view representations, read, stripped of their pairs, written from
// their fields in text and binary and read again: the same fields.
TEST(DxfStubObjects, EveryKindWithAFormComesBackFromItsFields) {
  // The three parts cover the line (23), the arc (11) and the spline (42). The handle set says 1
  // for its two handles, a nonzero value stands before the optional 360, and the trailer flag is
  // 1, so the optional blocks are written and read as well.
  std::string view_rep = "0\nACDBVIEWREP\n5\nC00\n330\nC\n100\nAcDbViewRep\n90\n1\n90\n2\n90\n3\n90\n4\n90\n5\n1\nView\n"
                         "90\n6\n90\n7\n1\nSource\n160\n8\n290\n1\n90\n9\n160\n10\n90\n11\n70\n12\n70\n13\n"
                         "280\n1\n280\n2\n280\n0\n280\n0\n280\n0\n280\n0\n280\n0\n280\n0\n280\n3\n";
  for (int i = 0; i < 16; ++i) view_rep += "40\n" + std::to_string(i % 5 == 0 ? 1 : 0) + "\n";
  view_rep +=
      "90\n14\n160\n15\n90\n16\n90\n17\n90\n3\n"
      "90\n21\n90\n22\n90\n1\n330\nF1\n290\n1\n90\n23\n290\n0\n90\n23\n10\n1\n20\n2\n30\n3\n10\n4\n20\n5\n30\n6\n290\n1\n"
      "90\n31\n90\n32\n90\n0\n90\n33\n290\n1\n90\n11\n10\n1\n20\n0\n30\n0\n10\n0\n20\n1\n30\n0\n10\n0\n20\n0\n30\n1\n"
      "40\n1\n40\n2\n40\n3\n40\n4\n290\n0\n"
      "90\n41\n90\n42\n90\n0\n90\n43\n290\n0\n90\n42\n70\n1\n70\n0\n90\n3\n40\n0.5\n90\n2\n90\n0\n90\n0\n40\n0\n40\n1\n"
      "90\n0\n90\n0\n90\n0\n90\n1\n90\n0\n90\n0\n10\n7\n20\n8\n30\n9\n290\n1\n"
      "330\nA1\n330\nA2\n340\nA3\n360\nA4\n360\nA5\n330\nA6\n330\nA7\n10\n0.5\n20\n0.25\n40\n2\n"
      "340\nA8\n290\n1\n70\n3\n330\nA9\n330\nAA\n90\n1\n1\nset\n70\n1\n330\nB1\n330\nB2\n"
      "90\n4\n360\nB5\n290\n0\n330\nB6\n90\n1\n90\n2\n160\n3\n90\n4\n90\n5\n160\n6\n"
      "290\n1\n1\ncut\n90\n9\n91\n1\n281\n1\n280\n2\n332\nB7\n340\nB8\n";
  // The handles run without a gap from C00 to C1D, which is thirty records. A new kind added here
  // raises the number checked after the loop.
  const std::string body =
      view_rep +
      "0\nACDBVIEWREPMODELSPACESOURCE\n5\nC01\n330\nC\n100\nAcDbViewRepSource\n100\nAcDbViewRepModelSpaceSource\n"
      "290\n1\n90\n1\n90\n2\n90\n3\n90\n4\n90\n5\n90\n6\n40\n1\n40\n0\n40\n0\n40\n0\n40\n0\n40\n1\n40\n0\n40\n0\n"
      "40\n0\n40\n0\n40\n1\n40\n0\n40\n0\n40\n0\n40\n0\n40\n1\n90\n7\n90\n8\n5\nD1\n90\n9\n70\n1\n70\n2\n"
      "280\n5\n280\n0\n280\n0\n280\n0\n280\n0\n280\n0\n280\n0\n280\n0\n330\nD2\n330\nD3\n90\n10\n90\n11\n350\nD4\n"
      "0\nACDBVIEWREPSOURCEMGR\n5\nC02\n330\nC\n100\nAcDbViewRepSourceMgr\n290\n1\n350\nC01\n90\n2\n"
      "0\nACDBVIEWREPSTANDARD\n5\nC03\n330\nC\n100\nAcDbViewRepStandard\n90\n1\n90\n2\n90\n3\n90\n4\n90\n5\n90\n6\n"
      "0\nACDBVIEWREPORIENTATION\n5\nC04\n330\nC\n100\nAcDbViewRepOrientation\n10\n1\n20\n2\n30\n3\n10\n4\n20\n5\n30\n6\n"
      "210\n0\n220\n0\n230\n1\n"
      "0\nACDBVIEWREPSECTIONDEFINITION\n5\nC05\n330\nC\n100\nAcDbViewRepCutDefinition\n"
      "100\nAcDbViewRepSectionDefinition\n90\n1\n40\n2.5\n90\n3\n90\n4\n"
      "0\nACDBSYMODELSPACEVIEWSELSET\n5\nC06\n330\nC\n100\nAcDbViewRepModelSpaceViewSelSet\n90\n1\n90\n2\n330\nE1\n330\nE2\n"
      "0\nACDBDETAILVIEWSTYLE\n5\nC07\n330\nC\n100\nAcDbModelDocViewStyle\n70\n0\n3\nMetric50\n290\n1\n300\nShown\n90\n4\n"
      "100\nAcDbDetailViewStyle\n70\n0\n71\n0\n90\n1\n71\n1\n340\n11\n62\n256\n40\n5.0\n340\n0\n62\n3\n40\n7.5\n"
      "300\nI, O\n40\n10.0\n280\n2\n71\n2\n340\n12\n90\n25\n62\n1\n71\n3\n340\n13\n62\n2\n40\n3.5\n90\n4\n40\n5\n"
      "90\n6\n300\nlabel\n71\n4\n340\n14\n90\n30\n62\n4\n340\n15\n90\n35\n62\n5\n280\n1\n"
      "0\nACDBSECTIONVIEWSTYLE\n5\nC08\n330\nC\n100\nAcDbModelDocViewStyle\n70\n0\n3\nMetric50\n290\n0\n"
      "100\nAcDbSectionViewStyle\n70\n0\n71\n0\n90\n102\n71\n1\n340\n11\n62\n256\n40\n5.0\n340\n0\n340\n0\n"
      "62\n256\n40\n5.0\n300\nI, O, Q\n40\n10.0\n90\n0\n40\n2.5\n90\n0\n71\n2\n340\n16\n90\n25\n"
      "40\n1\n40\n2\n40\n3\n40\n4\n40\n5\n40\n6\n90\n2\n90\n3\n90\n4\n300\nlabel\n300\nANSI31\n90\n0\n90\n2\n"
      "40\n0.5\n40\n1.5\n40\n2.5\n290\n1\n290\n0\n"
      "0\nDATATABLE\n5\nC09\n330\nC\n100\nAcDbDataTable\n70\n2\n90\n5\n91\n2\n1\nnames\n"
      "92\n1\n2\nCount\n93\n5\n93\n6\n92\n2\n2\nReal\n40\n1.5\n40\n-2\n92\n3\n2\nLabel\n3\nfirst\n3\nsecond\n"
      "92\n4\n2\nWhere\n10\n1\n20\n2\n30\n3\n10\n4\n20\n5\n30\n6\n92\n5\n2\nWho\n331\nE1\n331\nE2\n"
      "0\nDATALINK\n5\nC0A\n330\nC\n100\nAcDbDataLink\n1\nAdapter\n300\ndesc\n301\ntip\n302\nconn\n90\n1\n91\n2\n92\n3\n"
      "170\n2020\n171\n5\n172\n6\n173\n7\n174\n8\n175\n9\n176\n10\n177\n11\n93\n4\n304\nstatus\n94\n2\n"
      "305\nCUSTOMDATA\n1\nDATAMAP_BEGIN\n330\nB1\n304\ncustom\n330\nB2\n304\nmore\n309\nDATAMAP_END\n360\nB3\n"
      "0\nACDBPERSSUBENTMANAGER\n5\nC0B\n330\nC\n100\nAcDbPersSubentManager\n"
      "90\n2\n90\n0\n90\n3\n90\n100\n90\n1\n90\n2\n90\n11\n90\n12\n90\n1\n90\n21\n"
      "0\nCONTEXTDATAMANAGER\n5\nC0C\n330\nC\n100\nAcDbContextDataManager\n340\nD1\n90\n2\n"
      "340\nD2\n91\n1\n350\nE1\n3\nACDB_ANNOTATIONSCALES\n340\nD3\n91\n0\n"
      "0\nACDBPOINTCLOUDDEF_EX\n5\nC0D\n330\nC\n100\nAcDbPointCloudDefEx\n90\n1\n1\nscan.rcp\n280\n1\n160\n8589934592\n"
      "10\n1\n20\n2\n30\n3\n11\n4\n21\n5\n31\n6\n"
      "0\nACDBPOINTCLOUDDEF_REACTOR\n5\nC0E\n330\nC0D\n100\nAcDbPointCloudDefReactor\n90\n2\n"
      "0\nACDBPOINTCLOUDCOLORMAP\n5\nC0F\n330\nC\n100\nAcDbPointCloudColorMap\n70\n1\n1\nI\n1\nE\n1\nC\n"
      "90\n1\n1\nfirst\n70\n1\n90\n2\n91\n11\n290\n1\n91\n-5\n290\n0\n1\nlabel1\n90\n1\n1\nclass\n70\n1\n90\n0\n1\nlabel3\n"
      "0\nNAVISWORKSMODELDEF\n5\nC10\n330\nC\n100\nAcDbNavisworksModelDef\n70\n3\n1\nplant.nwd\n290\n1\n"
      "10\n0\n20\n0\n30\n0\n11\n10\n21\n20\n31\n30\n290\n1\n"
      "0\nTVDEVICEPROPERTIES\n5\nC11\n330\nC\n100\nAcDbTvDeviceProperties\n90\n1\n70\n4\n91\n2\n160\n5\n161\n6\n162\n7\n"
      "92\n3\n40\n0.5\n41\n1.5\n"
      "0\nACDBMOTIONPATH\n5\nC12\n330\nC\n100\nAcDbMotionPath\n90\n1\n340\nA\n340\nB\n340\nD\n90\n300\n90\n30\n290\n1\n"
      "0\nACDBCURVEPATH\n5\nC13\n330\nC\n100\nAcDbCurvePath\n90\n1\n340\nE1\n"
      "0\nACDBPOINTPATH\n5\nC14\n330\nC\n100\nAcDbPointPath\n90\n-1\n10\n1\n20\n2\n30\n3\n"
      "0\nGEOMAPIMAGE\n5\nC15\n330\nC\n100\nAcDbGeomapImage\n90\n1\n10\n1\n20\n2\n30\n0\n13\n640\n23\n480\n70\n3\n280\n1\n"
      "281\n50\n282\n60\n283\n40\n"
      "0\nSPATIAL_INDEX\n5\nC16\n330\nC\n100\nAcDbIndex\n40\n2451545.5\n100\nAcDbSpatialIndex\n"
      "0\nLAYERFILTER\n5\nC17\n330\nC\n100\nAcDbIndex\n100\nAcDbFilter\n100\nAcDbLayerFilter\n90\n2\n8\nWalls\n8\nDoors\n"
      "0\nPARTIAL_VIEWING_INDEX\n5\nC18\n330\nC\n100\nOdDbPartialViewingIndex\n90\n1\n290\n1\n"
      "10\n1\n20\n1\n30\n1\n11\n2\n21\n2\n31\n2\n330\nA\n"
      "0\nSECTION_MANAGER\n5\nC19\n330\nC\n100\nAcDbSectionManager\n70\n1\n90\n2\n330\nE1\n330\nE2\n"
      "0\nSECTION_SETTINGS\n5\nC1A\n330\nC\n100\nAcDbSectionSettings\n90\n1\n91\n1\n1\nSectionTypeSettings\n90\n1\n91\n0\n"
      "92\n1\n330\nE0\n331\n0\n1\nfile0\n93\n1\n2\nSectionGeometrySettings\n90\n7\n91\n8\n92\n9\n62\n1\n8\nCut\n6\nDASHED\n"
      "40\n2\n1\nstyle\n370\n25\n70\n1\n71\n2\n72\n3\n2\nANSI31\n41\n0.5\n42\n3\n43\n4\n3\nSectionGeometrySettingsEnd\n"
      "3\nSectionTypeSettingsEnd\n"
      "0\nACMESTATEMGR\n5\nC1B\n330\nC\n100\nAcMeStateMgr\n"
      "0\nACDBVIEWREPORIENTATIONDEF\n5\nC1C\n330\nC\n100\nAcDbViewRepOrientationDef\n"
      "0\nCSACDOCUMENTOPTIONS\n5\nC1D\n330\nC\n";
  // The view styles are laid out differently in these two versions, so both layouts are written
  // and read. The binary form is tried for each, because there a value of the wrong width puts
  // everything behind it out of step.
  for (const char* v : {"AC1027", "AC1032"}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(v) + (binary ? " binary" : " text"));
      const std::string text = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n" + std::string(v) +
                               "\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n" +
                               body + "0\nENDSEC\n0\nEOF\n";
      const CadDocument d = testing::read_bytes_ok(text);
      const CadDocument bare = without_stub_pairs(d);
      const CadDocument back = testing::write_and_read(bare, d.version, binary);
      int seen = 0;
      for (const auto& [h, o] : bare.objects()) {
        const StubObject* s = o.get_if<StubObject>();
        if (s == nullptr) continue;
        ++seen;
        const StubObject* b = stub_at(back, h);
        // Stopping at once is possible here, as this is the test body itself and not a lambda with
        // a result.
        ASSERT_NE(b, nullptr) << h;
        EXPECT_EQ(b->kind, s->kind) << h;
        EXPECT_EQ(b->data, as_written(s->data, d.version)) << h;
        EXPECT_EQ(b->owner_handle, s->owner_handle) << h;
      }
      // All stubs are counted here, those that kept their pairs included, so the number is that of
      // the records in the body.
      EXPECT_EQ(seen, 30);
    }
  }
}

TEST(DxfStubObjects, BodiesWrittenFromFields) {
  using K = StubObjectKind;
  // The update time as one Julian date, then the second subclass marker.
  EXPECT_EQ(body_pairs(K::SpatialIndex, SpatialIndex{2451545, 43200000, {}, {}}),
            (Pairs{{40, "2451545.5"}, {100, "AcDbSpatialIndex"}}));
  // An empty filter still writes its count. Without the 0 a reader could not tell an empty list
  // from a cut-off record.
  EXPECT_EQ(body_pairs(K::LayerFilter, LayerFilter{}), (Pairs{{90, "0"}}));
  EXPECT_EQ(body_pairs(K::PartialViewingIndex, PartialViewingIndex{true, {}}), (Pairs{{90, "0"}, {290, "1"}}));
  // The class version is held as an unsigned 16-bit value and written as a signed one, so 0xFFFF
  // goes out as -1. The point path read from a file with -1 depends on the same conversion.
  EXPECT_EQ(body_pairs(K::PointPath, PointPath{0xFFFF, {1, 2, 3}}).front(), (std::pair<std::int32_t, std::string>{90, "-1"}));
  SectionSettings settings;
  settings.types.emplace_back();
  const Pairs section = body_pairs(K::SectionSettings, settings);
  ASSERT_GE(section.size(), 2u);
  // The type has no geometry settings, so its count of 0 is followed at once by the text that
  // closes the type; no opening or closing text of a geometry block stands between them.
  EXPECT_EQ(section[section.size() - 2], (std::pair<std::int32_t, std::string>{93, "0"}));
  EXPECT_EQ(section.back(), (std::pair<std::int32_t, std::string>{3, "SectionTypeSettingsEnd"}));
  // The three empty texts are written as empty values and not left out, because the reader tells
  // the texts of code 1 apart by order. The two zeros are the counts of the two ramp lists.
  EXPECT_EQ(body_pairs(K::PointCloudColorMap, PointCloudColorMap{}),
            (Pairs{{70, "0"}, {1, ""}, {1, ""}, {1, ""}, {90, "0"}, {90, "0"}}));
  // A data link without custom data still has its map brackets.
  const Pairs link = body_pairs(K::DataLink, DataLink{});
  // The tail is the last five pairs, so whatever stands before the custom data can change without
  // touching this check.
  const Pairs tail(link.end() - 5, link.end());
  EXPECT_EQ(tail, (Pairs{{94, "0"}, {305, "CUSTOMDATA"}, {1, "DATAMAP_BEGIN"}, {309, "DATAMAP_END"}, {360, "0"}}));
  DataTable table;
  table.columns = {{1, "A", {}}, {3, "B", {}}};
  // With no rows, each column is just its type and its name, and the next column follows directly.
  EXPECT_EQ(body_pairs(K::DataTable, table),
            (Pairs{{70, "0"}, {90, "2"}, {91, "0"}, {1, ""}, {92, "1"}, {2, "A"}, {92, "3"}, {2, "B"}}));
  // The display name and flags word from AC1032 only; an empty name repeats the description.
  DetailViewStyle detail;
  detail.base.description = "Metric";
  const Pairs old_style = body_pairs(K::DetailViewStyle, detail, DwgVersion::AC1027);
  // Comparing the first four pairs is enough: the marker of the second subclass comes right after
  // the 290, which leaves no room for a display name or a flags word.
  EXPECT_EQ(Pairs(old_style.begin(), old_style.begin() + 4),
            (Pairs{{70, "0"}, {3, "Metric"}, {290, "0"}, {100, "AcDbDetailViewStyle"}}));
  const Pairs new_style = body_pairs(K::DetailViewStyle, detail, DwgVersion::AC1032);
  EXPECT_EQ(Pairs(new_style.begin(), new_style.begin() + 6),
            (Pairs{{70, "0"}, {3, "Metric"}, {290, "0"}, {300, "Metric"}, {90, "0"}, {100, "AcDbDetailViewStyle"}}));
  // A default style ends on a code 90 of 0; neither an angle nor a hatch flag is written behind
  // it.
  EXPECT_EQ(body_pairs(K::SectionViewStyle, SectionViewStyle{}).back(), (std::pair<std::int32_t, std::string>{90, "0"}));
  // Two points on code 10 in a row.
  EXPECT_EQ(body_pairs(K::ViewRepOrientation, ViewRepOrientation{{1, 2, 3}, {4, 5, 6}, {0, 0, 1}})[3],
            (std::pair<std::int32_t, std::string>{10, "4.0"}));
  // A named handle list says one handle fewer than it holds; a part without a curve
  // writes 0 for it; no optional handle, no trailer block.
  ViewRep rep;
  rep.handle_sets = {{"three", {1, 2, 3}}, {"none", {}}};
  rep.geometry.emplace_back();
  const Pairs r = body_pairs(K::ViewRep, rep);
  const auto three = std::find(r.begin(), r.end(), std::pair<std::int32_t, std::string>{1, "three"});
  ASSERT_NE(three, r.end());
  // Three handles are announced as 2, the reverse of what the reader does when it adds one to the
  // number on code 70.
  EXPECT_EQ(Pairs(three + 1, three + 5), (Pairs{{70, "2"}, {330, "1"}, {330, "2"}, {330, "3"}}));
  const auto none = std::find(r.begin(), r.end(), std::pair<std::int32_t, std::string>{1, "none"});
  ASSERT_NE(none, r.end());
  EXPECT_EQ(*(none + 1), (std::pair<std::int32_t, std::string>{70, "0"}));
  EXPECT_EQ((*(none + 2)).first, 90);
  // The two 360 pairs are the owned handles that are written even when they are 0. The optional
  // third one would make it three.
  EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const auto& p) { return p.first == 360; }), 2);
  EXPECT_FALSE(has_pair(r, 91, "0"));
  // The last reference closes the record, right behind the trailer flag when there is no trailer.
  EXPECT_EQ(r.back().first, 340);
}

// The render-settings class version and predefined flag by output version; a sun
// study's sheet-set, date-range and date groups only where they apply; an empty
// light list.
TEST(DxfStubObjects, RenderBodiesByOutputVersion) {
  using K = StubObjectKind;
  using P = std::pair<std::int32_t, std::string>;
  RenderSettings plain;
  // The stored value is what the reader would give for these settings, and the writer turns it
  // back into the file's number: 1 goes out as 2 at AC1027 and AC1032 and as 1 at AC1024.
  plain.class_version = 1;
  for (auto [version, written, has_flag] : {std::tuple{DwgVersion::AC1024, "1", false},
                                            std::tuple{DwgVersion::AC1027, "2", true},
                                            std::tuple{DwgVersion::AC1032, "2", true}}) {
    SCOPED_TRACE(dwg_version_code(version));
    const Pairs b = body_pairs(K::RenderSettings, plain, version);
    // Nine pairs are the class version, the name, four flags, the preview file, the description
    // and the display index. The predefined flag is the tenth where the version has it.
    ASSERT_EQ(b.size(), has_flag ? 10u : 9u);
    EXPECT_EQ(b.front(), (P{90, written}));
    EXPECT_EQ(b[8].first, 90);
  }
  MentalRayRenderSettings mental;
  mental.base.class_version = 1;
  // The flag is set on purpose, so that its absence from the common part is due to the kind and
  // not to a false value.
  mental.base.has_predefined = true;
  const Pairs m = body_pairs(K::MentalRayRenderSettings, mental, DwgVersion::AC1027);
  ASSERT_GE(m.size(), 10u);
  EXPECT_EQ(m.front(), (P{90, "2"}));
  EXPECT_EQ(m[8].first, 90);  // the display index, then the subclass: no predefined flag
  EXPECT_EQ(m[9], (P{100, "AcDbMentalRayRenderSettings"}));
  RapidRtRenderSettings rapid;
  rapid.base.class_version = 2;
  rapid.base.has_predefined = true;
  // The stored 2 becomes 1 at AC1027 and stays 2 before and after it, which undoes the reader's
  // step from 2 to 3 in an AC1027 file.
  for (auto [version, written] : {std::pair{DwgVersion::AC1024, "2"}, std::pair{DwgVersion::AC1027, "1"},
                                  std::pair{DwgVersion::AC1032, "2"}}) {
    SCOPED_TRACE(dwg_version_code(version));
    const Pairs r = body_pairs(K::RapidRtRenderSettings, rapid, version);
    // Nine common pairs, the marker, eight values of its own and the predefined flag make 19. The
    // number is the same for all three versions, since this kind has its flag at the end in each
    // of them.
    ASSERT_EQ(r.size(), 19u);
    EXPECT_EQ(r.front(), (P{90, written}));
    EXPECT_EQ(r[9], (P{100, "AcDbRapidRTRenderSettings"}));
    EXPECT_EQ(r.back(), (P{290, "1"}));
  }

  // Looks at the neighbour of the first matching pair, which is how the checks below test both
  // that a group is there and that nothing was written between two groups. A pair that is absent
  // or last gives no value and so fails the comparison.
  auto after = [](const Pairs& pairs, const P& pair) -> std::optional<P> {
    const auto at = std::find(pairs.begin(), pairs.end(), pair);
    if (at == pairs.end() || at + 1 == pairs.end()) return std::nullopt;
    return *(at + 1);
  };
  SunStudy study;
  study.output_type = 1;
  study.sheet_set_name = "never written";
  study.range_start_time = 7;
  study.hours = {true, false};
  const Pairs s = body_pairs(K::SunStudy, study);
  // For output type 1 the subset flag, the sheet-set name and the subset name would stand between
  // these two pairs. The name set above must not appear anywhere in the body.
  EXPECT_EQ(after(s, P{70, "1"}), (P{291, "0"}));
  EXPECT_EQ(after(s, P{91, "0"}), (P{292, "0"}));        // no dates
  EXPECT_EQ(after(s, P{292, "0"}), (P{91, "2"}));        // no range: the hour flags next
  EXPECT_FALSE(has_pair(s, 3, "never written"));
  // The start time is set to 7 in the object, yet it is left out because no date range is
  // selected.
  EXPECT_FALSE(has_pair(s, 93, "7"));
  study.output_type = 0;
  study.select_range_of_dates = true;
  study.dates = {{2458000, 3600}};
  const Pairs sheets = body_pairs(K::SunStudy, study);
  // With output type 0 the same study writes the sheet-set groups, beginning with the subset flag
  // on code 290.
  EXPECT_EQ(after(sheets, P{70, "0"}), (P{290, "0"}));
  EXPECT_EQ(after(sheets, P{91, "1"}), (P{90, "2458000"}));
  // Once the range is selected, its start time follows the flag directly, so the value left out
  // before now appears.
  EXPECT_EQ(after(sheets, P{292, "1"}), (P{93, "7"}));

  LightList lights;
  lights.class_version = 1;
  EXPECT_EQ(body_pairs(K::LightList, lights), (Pairs{{90, "1"}, {90, "0"}}));
}

// A view style or render settings read from one version's file and written for a
// version that lays them out otherwise come from their fields (no display name or
// flags word before AC1032, the class version of the new version), not from the
// pairs read; at the version read the pairs stay as they were.
TEST(DxfStubObjects, KeptPairsOnlyWhereTheOutputVersionLaysTheRecordOutAlike) {
  const std::string body =
      "0\nACDBDETAILVIEWSTYLE\n5\nC07\n330\nC\n100\nAcDbModelDocViewStyle\n70\n0\n3\nMetric50\n290\n1\n"
      "300\nShown\n90\n4\n100\nAcDbDetailViewStyle\n70\n0\n71\n0\n90\n1\n71\n1\n340\n0\n62\n256\n40\n5.0\n"
      "340\n0\n62\n3\n40\n7.5\n300\nI, O\n40\n10.0\n280\n2\n71\n2\n340\n0\n90\n25\n62\n1\n71\n3\n340\n0\n"
      "62\n2\n40\n3.5\n90\n4\n40\n5\n90\n6\n300\nlabel\n71\n4\n340\n0\n90\n30\n62\n4\n340\n0\n90\n35\n62\n5\n"
      "280\n1\n"
      "0\nRENDERSETTINGS\n5\n800\n330\nC\n100\nAcDbRenderSettings\n90\n3\n1\nDraft\n290\n1\n290\n0\n290\n1\n290\n0\n"
      "1\npreview.png\n1\nabout\n90\n4\n290\n1\n";
  const CadDocument d = testing::read_bytes_ok(
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1032\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n5\nC\n330\n0\n"
      "100\nAcDbDictionary\n" + body + "0\nENDSEC\n0\nEOF\n");
  // Writes a copy of the document for the asked version and cuts one record out of the text. The
  // search includes the code-0 line, so the same name on another code does not match. The end is
  // the next code-0 line, and the 2 added keeps the line break that closes the last value.
  auto record = [&](DwgVersion version, const std::string& name) {
    CadDocument copy = d;
    copy.version = version;
    const auto bytes = write_dxf_bytes(copy, {false});
    const std::string& text = std::get<std::string>(bytes);
    const std::string head = "  0\r\n" + name + "\r\n";
    const std::size_t from = text.find(head);
    // A record that is not found gives an empty list, which is why the callers ask for a minimum
    // size before they index into the result.
    if (from == std::string::npos) return std::vector<std::string>{};
    return testing::groups_of(text.substr(from, text.find("\r\n  0\r\n", from + 1) + 2 - from));
  };
  // The first three groups are the record name, the handle and the owner, so the comparison starts
  // at the fourth.
  const std::vector<std::string> old_style = record(DwgVersion::AC1027, "ACDBDETAILVIEWSTYLE");
  ASSERT_GE(old_style.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(old_style.begin() + 3, old_style.begin() + 8),
            (std::vector<std::string>{"100 AcDbModelDocViewStyle", "70 0", "3 Metric50", "290 1",
                                      "100 AcDbDetailViewStyle"}));
  const std::vector<std::string> same = record(DwgVersion::AC1032, "ACDBDETAILVIEWSTYLE");
  // At the version the file was read as, the display name is still there, as the kept pairs were
  // used.
  EXPECT_NE(std::find(same.begin(), same.end(), "300 Shown"), same.end());
  // Stored class version 2 (3 in the AC1032 file): 2 at AC1024, with no predefined flag.
  const std::vector<std::string> settings = record(DwgVersion::AC1024, "RENDERSETTINGS");
  ASSERT_GE(settings.size(), 6u);
  EXPECT_EQ(settings[4], "90 2");
  // The display index is the last group, which shows that the 290 behind it in the file was not
  // carried over to a version without that flag.
  EXPECT_EQ(settings.back(), "90 4");
  // Both versions store the class version one higher and have the predefined flag, so the record
  // comes out alike whichever of them is asked for.
  EXPECT_EQ(record(DwgVersion::AC1027, "RENDERSETTINGS"), record(DwgVersion::AC1032, "RENDERSETTINGS"));
}

// The bytes of the sun, the render environment's fog colour, the view styles and the
// view representations are a byte's value line, not aligned.
TEST(DxfStubObjects, ByteGroupsAreUnaligned) {
  using K = StubObjectKind;
  ViewRep rep;
  // The trailer with one entry adds a 281 and a 280 to the nine bytes of the header, which gives
  // the eleven expected below.
  rep.section = ViewRepSection{"cut", 9, {{1, 2, 0xB7}}};
  const std::tuple<K, StubObjectData, std::size_t> cases[] = {
      {K::Sun, Sun{.shadow_softness = 3}, 1},
      {K::RenderEnvironment, RenderEnvironment{.fog_red = 30}, 3},
      {K::DetailViewStyle, DetailViewStyle{.identifier_placement = 2}, 2},
      {K::ViewRep, rep, 11},
      {K::ViewRepModelSpaceSource, ViewRepModelSpaceSource{}, 8},
  };
  for (const auto& [kind, data, count] : cases) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::size_t bytes = 0;
    // The values are asked for untrimmed, since the blanks in front are the very thing this test
    // looks for.
    for (const auto& [code, value] : body_pairs(kind, data, DwgVersion::AC1032, false)) {
      // Codes 280 to 289 are the range that holds byte values; groups on other codes may be
      // aligned and are passed over.
      if (code < 280 || code > 289) continue;
      ++bytes;
      EXPECT_FALSE(value.empty() || value[0] == ' ') << code << " '" << value << "'";
    }
    // The count makes sure that the check above ran. A body that left its bytes out would
    // otherwise pass without a single comparison.
    EXPECT_EQ(bytes, count);
  }
}

// A data table whose shape is broken is not written: the writer returns the error and
// no file.
TEST(DxfStubObjects, BrokenDataTablesStopTheWrite) {
  struct Case {
    std::int32_t rows;
    std::vector<DataTableColumn> columns;
    CadErrorKind kind;
    std::string text;
  };
  // The cases also fix the order of the checks. The columns are gone through in turn, and the
  // value type comes before the number of cells: type 6 with two cells for one row is reported as
  // a type, and a bad second column is reported before the third one's cells are looked at.
  const std::vector<Case> cases = {
      {-1, {}, CadErrorKind::InvalidFormat, "negative DATATABLE row count"},
      {1, {{6, "X", {{}, {}}}}, CadErrorKind::NotImplemented, "DATATABLE cell type 6"},
      {3, {{1, "A", {{}, {}, {}}}, {2, "B", {{}, {}}}}, CadErrorKind::InvalidFormat,
       "DATATABLE column B has 2 rows, expected 3"},
      {3, {{1, "A", {{}, {}, {}}}, {7, "B", {}}, {2, "C", {}}}, CadErrorKind::NotImplemented,
       "DATATABLE cell type 7"},
      {3, {{0, "A", {{}}}}, CadErrorKind::NotImplemented, "DATATABLE cell type 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DataTable t;
    // The count is unsigned in the table, so -1 is stored as 0xFFFFFFFF and has to be seen as
    // negative again by the check.
    t.row_count = static_cast<std::uint32_t>(c.rows);
    t.columns = c.columns;
    const auto error = validate_data_table(t);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, c.kind);
    EXPECT_EQ(error->text, c.text);
    // The table is then put into an otherwise valid document, to show that the same error comes
    // back from the whole write and not just from the check on its own.
    CadDocument d = testing::read_bytes_ok(objects_file(""));
    StubObject s = *StubObject::make(StubObjectKind::DataTable);
    s.handle = 0x900;
    s.owner_handle = 0xC;
    s.data = t;
    d.set_object(0x900, s);
    const auto bytes = write_dxf_bytes(d, {});
    // The result holds either the file or the error, so an error here also means that no part of a
    // file is handed out.
    ASSERT_TRUE(std::holds_alternative<CadError>(bytes));
    EXPECT_EQ(std::get<CadError>(bytes).text, c.text);
  }
  DataTable empty;
  // A table without columns and rows is well formed, so a new table that nobody has filled does
  // not stop a write.
  EXPECT_FALSE(validate_data_table(empty));
}

}  // namespace
}  // namespace dwgforge::io::dxf
