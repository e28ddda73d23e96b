// The classes section's counts and proxy marks after the objects are written.
#include "io/dwg/written_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "classes/standard_classes.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {
namespace {

ClassDefinition row(const std::string& name, std::int32_t written, bool proxy, std::int32_t version = 0) {
  ClassDefinition c = ClassDefinition::make(name, "AcDb" + name);
  c.instance_count = written;
  c.was_a_proxy = proxy;
  c.dwg_version = version;
  return c;
}

// The class table of the document written as DWG and read again; none when either fails.
std::optional<ClassTable> classes_written(const CadDocument& doc) {
  auto written = write_dwg_document(doc, nullptr);
  if (written.index() != 0) return std::nullopt;
  DwgReader reader;
  reader.data = std::get<0>(written);
  auto back = read_dwg_document(reader);
  if (back.index() != 0) return std::nullopt;
  return std::get<0>(back).first.classes;
}

TEST(DwgWrittenClasses, CountsAndProxyMarksFollowWhatWasWritten) {
  struct Case {
    const char* what;
    ClassDefinition in;
    std::int32_t count;
    bool proxy;
  };
  const Case cases[] = {
      {"written, marked a proxy by its source", row("WIDGET", 3, true), 3, false},
      {"not written", row("WIDGET", 0, false), 0, true},
      {"not written, versions from its application", row("WIDGET", 0, false, 27), 0, false},
      {"not written, one of the drawing's own", row("Layout", 0, false), 0, false},
      {"not written, one of the drawing's own marked a proxy", row("SCALE", 0, true), 0, true},
  };
  for (const Case& c : cases) {
    std::vector<ClassDefinition> classes = {c.in};
    settle_written_classes(classes);
    EXPECT_EQ(classes[0].instance_count, c.count) << c.what;
    EXPECT_EQ(classes[0].was_a_proxy, c.proxy) << c.what;
  }
}

// Once some record went out as the stored bytes it was read with, a class without
// counted records keeps the drawing's count and mark: those bytes may be its records.
TEST(DwgWrittenClasses, StoredRecordsKeepTheDrawingsCounts) {
  ClassTable drawing;
  drawing.add(row("WIDGET", 4, false));
  std::vector<ClassDefinition> classes = {row("WIDGET", 0, true), row("GADGET", 0, false), row("LAYOUT", 2, true)};
  settle_written_classes(classes, &drawing);
  EXPECT_EQ(classes[0].instance_count, 4);
  EXPECT_FALSE(classes[0].was_a_proxy);
  // Not in the drawing's table: left as it is.
  EXPECT_EQ(classes[1].instance_count, 0);
  EXPECT_FALSE(classes[1].was_a_proxy);
  // Counted records settle the class as before.
  EXPECT_EQ(classes[2].instance_count, 2);
  EXPECT_FALSE(classes[2].was_a_proxy);
}

// A drawing's class with records in the file loses the proxy mark its source gave
// it; a class nothing in the file uses gets one.
TEST(DwgWrittenClasses, WrittenFileCarriesTheMarks) {
  CadDocument doc = io::dxf::testing::read_bytes_ok(io::dxf::testing::objects_text(
      {{0, "ACAD_PROXY_OBJECT"}, {5, "2DF"}, {330, "C"}, {100, "AcDbProxyObject"}, {90, "499"}, {91, "513"},
       {93, "8"}, {310, "40"}}));
  ClassDefinition unused = ClassDefinition::make("WIDGET", "AcDbWidget");
  doc.classes.add(unused);
  ClassDefinition* scale = doc.classes.get_by_name("SCALE");
  ASSERT_NE(scale, nullptr);
  scale->was_a_proxy = true;
  scale->instance_count = 9;
  doc.version = doc.source_version = DwgVersion::AC1018;  // same version: every class stays
  const std::optional<ClassTable> written = classes_written(doc);
  ASSERT_TRUE(written);
  const ClassTable& classes = *written;
  const ClassDefinition* widget = classes.get_by_name("WIDGET");
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->was_a_proxy);
  EXPECT_EQ(widget->instance_count, 0);
  const ClassDefinition* scales = classes.get_by_name("SCALE");
  ASSERT_NE(scales, nullptr);
  EXPECT_EQ(scales->was_a_proxy, scales->instance_count == 0);
}

// Written up to AC1024 from a drawing of another version, the drawing's unused classes
// stay only when they are standard ones; from the same version or to a newer one all stay.
TEST(DwgWrittenClasses, OlderTargetKeepsOnlyStandardUnusedClasses) {
  CadDocument doc = io::dxf::testing::read_bytes_ok(io::dxf::testing::objects_text(
      {{0, "ACAD_PROXY_OBJECT"}, {5, "2DF"}, {330, "C"}, {100, "AcDbProxyObject"}, {90, "499"}, {91, "513"},
       {93, "8"}, {310, "40"}}));
  for (const char* name : {"WIDGET", "GROUP", "DGNREFERENCE"}) doc.classes.add(ClassDefinition::make(name, "AcDb"));
  struct Case {
    DwgVersion source, target;
    bool widget;
  };
  for (const Case& c : {Case{DwgVersion::AC1032, DwgVersion::AC1018, false}, Case{DwgVersion::AC1032, DwgVersion::AC1024, false},
                        Case{DwgVersion::AC1018, DwgVersion::AC1018, true}, Case{DwgVersion::AC1018, DwgVersion::AC1032, true}}) {
    SCOPED_TRACE(std::string(dwg_version_code(c.source)) + " to " + std::string(dwg_version_code(c.target)));
    CadDocument d = doc;
    d.source_version = c.source;
    d.version = c.target;
    const std::optional<ClassTable> written = classes_written(d);
    ASSERT_TRUE(written);
    const ClassTable& classes = *written;
    EXPECT_EQ(classes.get_by_name("WIDGET") != nullptr, c.widget);
    EXPECT_NE(classes.get_by_name("GROUP"), nullptr);
    EXPECT_NE(classes.get_by_name("DGNREFERENCE"), nullptr);
  }
}

// The classes section lists the drawing's classes in the drawing's order, numbered
// from 500 without a gap, whether or not a written record uses them; the classes the
// written records need besides follow. From a drawing of another version, up to
// AC1024, the standard ones keep their order and close up.
TEST(DwgWrittenClasses, DrawingOrderNumbersTheClasses) {
  CadDocument doc = io::dxf::testing::read_bytes_ok(io::dxf::testing::objects_text(
      {{0, "ACAD_PROXY_OBJECT"}, {5, "2DF"}, {330, "C"}, {100, "AcDbProxyObject"}, {90, "499"}, {91, "513"},
       {93, "8"}, {310, "40"}}));
  ClassTable own;
  for (const char* name : {"WIDGET", "MLINESTYLE", "GADGET", "SCALE", "DICTIONARYVAR", "GROUP"}) {
    own.add(ClassDefinition::make(name, std::string("AcDb") + name));
  }
  doc.classes = own;
  for (const auto& [source, kept] :
       {std::pair{DwgVersion::AC1018, std::vector<std::string>{"WIDGET", "MLINESTYLE", "GADGET", "SCALE",
                                                               "DICTIONARYVAR", "GROUP"}},
        std::pair{DwgVersion::AC1032, std::vector<std::string>{"MLINESTYLE", "SCALE", "DICTIONARYVAR", "GROUP"}}}) {
    SCOPED_TRACE(std::string(dwg_version_code(source)));
    CadDocument d = doc;
    d.source_version = source;
    d.version = DwgVersion::AC1018;
    const std::optional<ClassTable> written = classes_written(d);
    ASSERT_TRUE(written);
    std::vector<std::string> names;
    std::int16_t number = 500;
    for (const ClassDefinition& c : *written) {
      EXPECT_EQ(c.class_number, number++) << c.dxf_name;
      names.push_back(c.dxf_name);
    }
    ASSERT_GE(names.size(), kept.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(kept.size())), kept);
    // Each name once.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  }
}

// LibreDWG's example_2018.dwg (data/dwg/SOURCES.md) written as R2004: after the
// standard classes of the drawing, in its order, come the classes its contents need in
// the order the drawing holds them (entities, then objects, then the field classes),
// not in the order the writer first reaches them.
TEST(DwgWrittenClasses, OlderTargetNumbersTheNeededClassesInDrawingOrder) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/example_2018.dwg");
  std::optional<CadDocument> doc = testing::read_dwg_file(path);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->source_version, DwgVersion::AC1032);
  doc->version = DwgVersion::AC1018;
  std::vector<std::string> expected;
  auto listed = [&](const std::string& name) {
    return std::any_of(expected.begin(), expected.end(), [&](const std::string& e) { return upper_key(e) == upper_key(name); });
  };
  for (const ClassDefinition& c : doc->classes) {
    if (is_standard_class_name(c.dxf_name)) expected.push_back(c.dxf_name);
  }
  const std::size_t standard = expected.size();
  for (const std::string& name : doc->class_names_in_use()) {
    if (classes::catalogued_class(name) != nullptr && !listed(name)) expected.push_back(name);
  }
  ASSERT_GT(expected.size(), standard + 2) << "the drawing needs classes beyond the standard ones";
  const std::optional<ClassTable> written = classes_written(*doc);
  ASSERT_TRUE(written);
  std::vector<std::string> names;
  for (const ClassDefinition& c : *written) names.push_back(upper_key(c.dxf_name));
  ASSERT_GE(names.size(), expected.size());
  for (std::string& e : expected) e = upper_key(e);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(expected.size())), expected);
}

}  // namespace
}  // namespace dwgforge::io::dwg
