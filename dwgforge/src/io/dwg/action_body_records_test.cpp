// Action bodies and array records written from their model, read back into the pairs
// a DXF file holds, and those pairs read as the model again, in a file of each form;
// and the aligned dimension bodies of the example drawings through a whole file.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "io/dwg/action_body_records.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/assoc_object_reader.h"

namespace dwgforge::io::dwg {
// Named: the helpers meet those of the other test files in a unity batch.
namespace action_body_test {

constexpr DwgVersion kVersions[] = {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032};

bool old_form(DwgVersion v) { return v <= DwgVersion::AC1024; }

// The parameter-based part a file up to AC1024 holds: two owned parameters, no values.
AssocParamBasedActionBody head_for(DwgVersion v) {
  AssocParamBasedActionBody h;
  if (!old_form(v)) return h;
  h.head_version = 0;
  h.head_value_1 = 3;
  h.owned_param_handles = {0x51, 0x52};
  h.head_value_2 = 4;
  h.head_value_3 = 5;
  h.head_handle = 0x53;
  return h;
}

AssocObject object(std::string name, AssocObjectData data) {
  AssocObject o;
  o.dxf_name = std::move(name);
  o.data = std::move(data);
  return o;
}

AssocSurfaceActionBody surface(DwgVersion v, std::uint8_t kind) {
  AssocSurfaceActionBody b;
  b.surface_kind = kind;
  b.body_version = old_form(v) ? 1 : 2;
  b.head = head_for(v);
  b.surface = {old_form(v) ? 0 : 3, old_form(v) ? kNoHandle : Handle{0x60}, true, 7, false, 256};
  b.path_version = 1;
  if (kind == 4 || kind == 9 || kind == 12 || kind == 13) return b;
  b.kind_version = 2;
  switch (kind) {
    case 1: b.kind_byte = 200; break;
    case 5: b.flag_1 = true; break;
    case 6: b.flag_1 = true; break;
    case 7: b.flag_2 = true, b.kind_real = 1.0; break;
    case 8:
      b.flag_1 = b.flag_3 = b.flag_5 = true;
      b.kind_short_1 = 2, b.kind_short_2 = -3;
      break;
    case 10:
      b.kind_short_1 = 1;
      b.point_1 = {1.5, -2.25};
      b.point_2 = {1e-300, 4.0};
      break;
    default: break;
  }
  return b;
}

AssocActionBody annotation(DwgVersion v, std::uint8_t kind) {
  AssocActionBody b;
  b.body_kind = kind;
  b.kind_version = kind == 5 ? -2 : 9;
  if (kind == 0) {
    b.restore_body_version = 1;
    b.restore_handle = 0x70;
    return b;
  }
  b.body_version = old_form(v) ? 1 : 2;
  b.head = head_for(v);
  if (!old_form(v)) b.body_short = 6, b.anchor_handle = 0x71;
  if (kind == 1) {
    b.leader_entries = {{0x72, 0}, {0x73, 1}, {0x74, 2}};
    return b;
  }
  b.handle_1 = 0x75;
  b.handle_2 = 0x76;
  if (kind == 3) b.handle_3 = 0x77;
  return b;
}

std::array<double, 16> matrix(double base) {
  std::array<double, 16> m{};
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = i % 5 == 0 ? 1.0 : base + static_cast<double>(i);
  return m;
}

// Items with flags 0 (an offset), 4 (a transform) and 0x16 (a transform, a second
// transform and a second reference).
std::vector<AssocArrayItem> items(bool action_body) {
  std::vector<AssocArrayItem> out;
  for (std::int32_t flags : {0, 4, 0x16}) {
    AssocArrayItem item;
    item.class_version = 1;
    item.locator = {flags, 1, 2};
    item.flags = flags;
    if (action_body && (flags & 4) == 0) {
      item.has_position = true;
      item.position = {10.0, -20.0, 0.5};
    } else {
      item.transform = matrix(flags);
    }
    if ((flags & 2) != 0) item.transform_override = matrix(100.0);
    if (action_body) item.handle_1 = Handle{0x80u + static_cast<unsigned>(flags)};
    if ((flags & 0x10) != 0) item.handle_2 = Handle{0x90};
    out.push_back(item);
  }
  return out;
}

AssocArrayActionBody array_body(DwgVersion v) {
  AssocArrayActionBody b;
  b.body_version = old_form(v) ? 1 : 2;
  b.head = head_for(v);
  b.array_version = 1;
  b.text_1 = "AcDbAssocArrayPolarParameters";
  b.array_value = 6;
  b.items = items(true);
  b.text_2 = "Items";
  b.transform = matrix(0.25);
  return b;
}

std::vector<AssocObject> records(DwgVersion v) {
  std::vector<AssocObject> out;
  const char* surfaces[] = {"ACDBASSOCPLANESURFACEACTIONBODY",  "ACDBASSOCEXTENDSURFACEACTIONBODY",
                            "ACDBASSOCEXTRUDEDSURFACEACTIONBODY", "ACDBASSOCLOFTEDSURFACEACTIONBODY",
                            "ACDBASSOCNETWORKSURFACEACTIONBODY",  "ACDBASSOCOFFSETSURFACEACTIONBODY",
                            "ACDBASSOCREVOLVEDSURFACEACTIONBODY", "ACDBASSOCTRIMSURFACEACTIONBODY",
                            "ACDBASSOCBLENDSURFACEACTIONBODY",    "ACDBASSOCPATCHSURFACEACTIONBODY",
                            "ACDBASSOCFILLETSURFACEACTIONBODY",   "ACDBASSOCSWEPTSURFACEACTIONBODY",
                            "ACDBASSOCEDGECHAMFERACTIONBODY",     "ACDBASSOCEDGEFILLETACTIONBODY"};
  for (std::uint8_t k = 0; k < 14; ++k) out.push_back(object(surfaces[k], surface(v, k)));
  const char* annotations[] = {"ACDBASSOCRESTOREENTITYSTATEACTIONBODY", "ACDBASSOCMLEADERACTIONBODY",
                               "ACDBASSOCALIGNEDDIMACTIONBODY",         "ACDBASSOC3POINTANGULARDIMACTIONBODY",
                               "ACDBASSOCORDINATEDIMACTIONBODY",        "ACDBASSOCROTATEDDIMACTIONBODY"};
  for (std::uint8_t k = 0; k < 6; ++k) out.push_back(object(annotations[k], annotation(v, k)));
  out.push_back(object("ACDBASSOCARRAYACTIONBODY", array_body(v)));
  AssocArrayModifyActionBody modify;
  modify.body = array_body(v);
  modify.modify_version = 1;
  modify.modified_items = {{0, 1, 2}, {3, 4, 5}};
  out.push_back(object("ACDBASSOCARRAYMODIFYACTIONBODY", modify));
  AssocArrayParameters params;
  params.params_version = 1;
  params.items = items(false);
  params.name = "ItemCount";
  params.params_value_1 = 1, params.params_value_2 = -1, params.params_value_3 = 2;
  out.push_back(object("ACDBASSOCARRAYPOLARPARAMETERS", params));
  out.push_back(object("ACDBASSOCVIEWREPACTIONBODY", AssocViewRepActionBody{1, 2, 0xA0, 3, 0.75}));
  AssocSmartCenterActionBody center;
  center.body_version = 1;
  center.head = head_for(v);
  center.center_version = 4;
  out.push_back(object("ACDBCENTERLINEACTIONBODY", center));
  out.push_back(object("ACDBCENTERMARKACTIONBODY", center));
  return out;
}

struct ReadBack {
  DxfPairs pairs;
  bool not_kept = false;
  bool failed = false;
  std::uint64_t data_left = 0, handles_left = 0;
};

ReadBack write_and_read(const AssocObject& o, DwgVersion v) {
  testing::SplitStreams s(v);
  BlockRecordStreams out{s.data, s.handles, [](Handle h) { return h; }};
  write_action_body_record(out, v, o);
  s.read();
  ObjectBody body{*s.d, *s.h, v, 0x40, s.data_bits};
  ReadBack back;
  read_action_body_record(action_body_record_name(o.dxf_name), body, back.pairs);
  back.not_kept = body.not_kept;
  back.failed = s.d->failed() || s.h->failed();
  back.data_left = s.data_bits - s.d->position();
  back.handles_left = s.handle_bits - s.h->position();
  return back;
}

TEST(ActionBodyRecords, EveryKindReadsBackAsWrittenInEachForm) {
  for (DwgVersion v : kVersions) {
    for (const AssocObject& o : records(v)) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + " " + o.dxf_name);
      const ReadBack back = write_and_read(o, v);
      ASSERT_FALSE(back.failed);
      ASSERT_FALSE(back.not_kept);
      EXPECT_EQ(back.data_left, 0u);
      EXPECT_LT(back.handles_left, 8u);
      const AssocObject model = action_body_model(o.dxf_name, 0x40, back.pairs, v);
      EXPECT_EQ(model.data, o.data);
    }
  }
}

TEST(ActionBodyRecords, ClassNamesOfTheFilesAreKnown) {
  EXPECT_EQ(action_body_record_name("AcDbCenterLineActionBody"), "ACDBCENTERLINEACTIONBODY");
  EXPECT_EQ(action_body_record_name("ACDBASSOCALIGNEDIMACTIONBODY"), "ACDBASSOCALIGNEDDIMACTIONBODY");
  EXPECT_EQ(action_body_record_name("AcDbAssocRotatedDimActionBody"), "ACDBASSOCROTATEDDIMACTIONBODY");
  EXPECT_EQ(action_body_record_name("ASSOCARRAYPATHPARAMETERS"), "ACDBASSOCARRAYPATHPARAMETERS");
  EXPECT_TRUE(action_body_record_name("ACDBASSOCACTION").empty());
  EXPECT_TRUE(action_body_record_name("").empty());
}

// The layouts the example drawings hold (the DXF twins give the values): from AC1027
// a dimension body opens with a short, a long and a reference; the rotated body's
// version is a short.
TEST(ActionBodyRecords, DimensionBodyLayoutFromAc1027) {
  AssocActionBody b = annotation(DwgVersion::AC1032, 5);
  b.kind_version = 300;  // a short takes 2 + 16 bits, a long 2 + 32
  const ReadBack back = write_and_read(object("ACDBASSOCROTATEDDIMACTIONBODY", b), DwgVersion::AC1032);
  const DxfPairs expected = {{100, "AcDbAssocActionBody"}, {90, "2"},   {90, "6"},   {330, "71"},
                             {100, "AssocRotatedDimActionBody"}, {90, "300"}, {330, "75"}, {330, "76"}};
  EXPECT_EQ(back.pairs, expected);
  testing::SplitStreams s(DwgVersion::AC1032);
  BlockRecordStreams out{s.data, s.handles, [](Handle h) { return h; }};
  write_action_body_record(out, DwgVersion::AC1032, object("ACDBASSOCROTATEDDIMACTIONBODY", b));
  EXPECT_EQ(s.data.position_in_bits(), 10u + 10u + 18u);  // BS 2, BL 6, BS 300
}

// A patch body ends after its path-based version; a fillet body's pick points are raw
// doubles (a bit-double would give 1e-300 in 66 bits too, but 4.0 would not take 64).
TEST(ActionBodyRecords, SurfaceBodyEndsAndRawPoints) {
  const DwgVersion v = DwgVersion::AC1032;
  auto bits = [&](std::uint8_t kind) {
    testing::SplitStreams s(v);
    BlockRecordStreams out{s.data, s.handles, [](Handle h) { return h; }};
    write_action_body_record(out, v, object("", surface(v, kind)));
    return s.data.position_in_bits();
  };
  const std::uint64_t patch = bits(9), plane = bits(0), fillet = bits(10);
  EXPECT_EQ(plane - patch, 10u);                  // the plane's own version, BL 2
  EXPECT_EQ(fillet - plane, 10u + 4u * 64u);      // BS 1, four raw doubles
}

// The surface's dependency closes the parameter-based part up to AC1024 and stands in
// the surface part from AC1027: a body of one form written in the other keeps it.
TEST(ActionBodyRecords, SurfaceReferenceCrossesBetweenForms) {
  struct Case {
    DwgVersion from, to;
  };
  for (const Case c : {Case{DwgVersion::AC1018, DwgVersion::AC1032}, Case{DwgVersion::AC1032, DwgVersion::AC1024}}) {
    SCOPED_TRACE(std::string(dwg_version_code(c.from)) + " to " + std::string(dwg_version_code(c.to)));
    const AssocSurfaceActionBody given = surface(c.from, 2);
    const ReadBack back = write_and_read(object("ACDBASSOCEXTRUDEDSURFACEACTIONBODY", given), c.to);
    ASSERT_FALSE(back.failed);
    const AssocObject model = action_body_model("ACDBASSOCEXTRUDEDSURFACEACTIONBODY", 0x40, back.pairs, c.to);
    const auto* b = std::get_if<AssocSurfaceActionBody>(&model.data);
    ASSERT_NE(b, nullptr);
    if (old_form(c.to)) {
      EXPECT_EQ(b->head.head_value_3, given.surface.surface_version);
      EXPECT_EQ(b->head.head_handle, given.surface.surface_handle);
    } else {
      EXPECT_EQ(b->surface.surface_version, given.head.head_value_3);
      EXPECT_EQ(b->surface.surface_handle, given.head.head_handle);
    }
  }
}

// Value parameters of the parameter-based part: each value in the form its code names
// (a real, a long, a short, a text, a byte, a handle, and a value of no form); the
// part's value and reference follow them.
TEST(ActionBodyRecords, ValueParametersReadBack) {
  AssocSurfaceActionBody b = surface(DwgVersion::AC1018, 2);
  AssocValueParam scalars;
  scalars.class_version = 1;
  scalars.name = "Height";
  scalars.flags = 2;
  scalars.values = {{AssocValue{2.5, 40}, 0x91}, {AssocValue{std::int32_t{-7}, 90}, 0x92},
                    {AssocValue{std::int16_t{3}, 70}, 0x93}, {AssocValue{std::string("d1"), 1}, 0x94},
                    {AssocValue{std::uint8_t{9}, 280}, 0x95}};
  scalars.handle = 0x96;
  AssocValueParam reference;
  reference.name = "Edge";
  reference.values = {{AssocValue{Handle{0xA1}, 330}, 0xA2}};
  reference.handle = 0xA3;
  AssocValueParam empty;
  empty.name = "Unset";
  empty.values = {{AssocValue{}, 0xB1}};
  empty.handle = 0xB2;
  b.head.value_params = {scalars, reference, empty};
  const ReadBack back = write_and_read(object("ACDBASSOCEXTRUDEDSURFACEACTIONBODY", b), DwgVersion::AC1018);
  ASSERT_FALSE(back.failed || back.not_kept);
  EXPECT_EQ(back.data_left, 0u);
  const AssocObject model = action_body_model("ACDBASSOCEXTRUDEDSURFACEACTIONBODY", 0x40, back.pairs, DwgVersion::AC1018);
  EXPECT_EQ(model.data, AssocObjectData(b));
}

// A truncated record ends with a stream failure, never a read past its data.
TEST(ActionBodyRecords, TruncatedRecordFails) {
  testing::SplitStreams s(DwgVersion::AC1018);
  BlockRecordStreams out{s.data, s.handles, [](Handle h) { return h; }};
  write_action_body_record(out, DwgVersion::AC1018, object("ACDBASSOCARRAYACTIONBODY", array_body(DwgVersion::AC1018)));
  s.read();
  BitReader cut(s.data_bytes.data(), s.data_bytes.size() / 2, DwgVersion::AC1018);
  ObjectBody short_body{cut, *s.h, DwgVersion::AC1018, 0x40, s.data_bits / 2};
  DxfPairs pairs;
  read_action_body_record("ACDBASSOCARRAYACTIONBODY", short_body, pairs);
  EXPECT_TRUE(cut.failed());
}

std::vector<std::pair<std::int32_t, std::string>> body_pairs(const CadDocument& doc, std::string_view name) {
  for (const auto& [h, o] : doc.objects()) {
    const auto* u = o.get_if<UnknownObject>();
    if (u != nullptr && u->dxf_name == name && u->raw_dxf_codes) {
      std::vector<std::pair<std::int32_t, std::string>> out;
      bool body = false;
      for (const auto& p : *u->raw_dxf_codes) {
        body = body || p.first == 100;
        if (body) out.push_back(p);
      }
      return out;
    }
  }
  return {};
}

// The example drawings of each release hold one aligned dimension body; it is written
// back with the same pairs (the DXF twins hold those values, see the data's SOURCES.md),
// in the file's own version and in the other form.
TEST(ActionBodyRecords, ExampleDrawingsKeepTheirAlignedDimensionBody) {
  for (const char* release : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    SCOPED_TRACE(release);
    LUMETRA_REQUIRE_SHARED(path, std::string("data/dwg/libredwg/example_") + release + ".dwg");
    const std::optional<CadDocument> read = testing::read_dwg_file(path);
    ASSERT_TRUE(read);
    const CadDocument& doc = *read;
    const auto pairs = body_pairs(doc, "ACDBASSOCALIGNEDDIMACTIONBODY");
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(pairs.back(), (std::pair<std::int32_t, std::string>{330, "393"}));
    for (DwgVersion v : {doc.version, DwgVersion::AC1018, DwgVersion::AC1032}) {
      if (!dwg_version_written(v)) continue;
      const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
      ASSERT_TRUE(back) << dwg_version_code(v);
      const auto again = body_pairs(*back, "ACDBASSOCALIGNEDDIMACTIONBODY");
      if (v == doc.version || old_form(v) == old_form(doc.version)) {
        EXPECT_EQ(again, pairs) << dwg_version_code(v);
      } else {
        // In the other form the body keeps its reference and its dimension's handles.
        ASSERT_FALSE(again.empty()) << dwg_version_code(v);
        EXPECT_NE(std::find(again.begin(), again.end(), std::pair<std::int32_t, std::string>{330, "397"}), again.end());
        EXPECT_TRUE(std::equal(pairs.end() - 4, pairs.end(), again.end() - 4));
      }
    }
  }
}

// The aligned dimension body of each example drawing from R2007 reads as the model its
// DXF twin gives: up to R2010 with the parameter-based part (the twin's owned parameter
// and dependency), from R2013 with a version, a value and the dependency only.
TEST(ActionBodyRecords, ExampleDimensionBodyMatchesItsDxfTwin) {
  constexpr std::string_view kName = "ACDBASSOCALIGNEDDIMACTIONBODY";
  for (const char* release : {"2007", "2010", "2013", "2018"}) {
    SCOPED_TRACE(release);
    const testing::Twins twins = testing::example_twins(release);
    if (!twins.found) GTEST_SKIP() << "the example drawings are not in the shared data";
    ASSERT_TRUE(twins.dwg && twins.dxf);
    const AssocObject from_dwg = action_body_model(kName, 0x392, body_pairs(*twins.dwg, kName), twins.dwg->version);
    const CadObject* twin = twins.dxf->object(0x392);
    ASSERT_NE(twin, nullptr);
    AssocObject from_dxf;
    if (const auto* a = twin->get_if<AssocObject>()) from_dxf = *a;
    else from_dxf = action_body_model(kName, 0x392, body_pairs(*twins.dxf, kName), twins.dxf->version);
    const auto* got = std::get_if<AssocActionBody>(&from_dwg.data);
    const auto* want = std::get_if<AssocActionBody>(&from_dxf.data);
    ASSERT_TRUE(got && want);
    EXPECT_EQ(*got, *want);
    EXPECT_EQ(got->head.is_written(), twins.dwg->version <= DwgVersion::AC1024);
  }
}

// LibreCAD's dynblock_r2018.dwg (AC1032) holds five surface bodies, a centre line body
// and a polar array's body of six items (the first at an offset, the others rotated by
// a transform each); Surface.dwg (AC1018) the same five surface bodies, whose surface
// part has no version and no reference there, four of them with value parameters. Each comes back unchanged through a DWG of the same version.
TEST(ActionBodyRecords, RealBodiesReadAndComeBack) {
  LUMETRA_REQUIRE_SHARED(dynblock, "data/dwg/librecad/dynblock_r2018.dwg");
  LUMETRA_REQUIRE_SHARED(surfaces, "data/dwg/libredwg/2004/Surface.dwg");
  const char* names[] = {"ACDBASSOCPLANESURFACEACTIONBODY", "ACDBASSOCEXTRUDEDSURFACEACTIONBODY",
                         "ACDBASSOCLOFTEDSURFACEACTIONBODY", "ACDBASSOCREVOLVEDSURFACEACTIONBODY",
                         "ACDBASSOCSWEPTSURFACEACTIONBODY", "ACDBCENTERLINEACTIONBODY", "ACDBASSOCARRAYACTIONBODY"};
  const std::optional<CadDocument> doc = testing::read_dwg_file(dynblock);
  ASSERT_TRUE(doc);
  const std::optional<CadDocument> back = testing::dwg_written_and_read(*doc, doc->version);
  ASSERT_TRUE(back);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const auto pairs = body_pairs(*doc, name);
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(body_pairs(*back, name), pairs);
  }
  const AssocObject array = action_body_model("ACDBASSOCARRAYACTIONBODY", 0, body_pairs(*doc, "ACDBASSOCARRAYACTIONBODY"),
                                              DwgVersion::AC1032);
  const auto& body = std::get<AssocArrayActionBody>(array.data);
  EXPECT_EQ(body.text_1, "AcDbAssocArrayPolarParameters");
  ASSERT_EQ(body.items.size(), 6u);
  EXPECT_TRUE(body.items[0].has_position);
  EXPECT_NEAR(body.items[1].transform[0], 0.5, 1e-12);  // cos 60 degrees
  EXPECT_NEAR(body.items[1].transform[1], -0.8660254037844386, 1e-12);

  const std::optional<CadDocument> older = testing::read_dwg_file(surfaces);
  ASSERT_TRUE(older);
  const std::optional<CadDocument> again = testing::dwg_written_and_read(*older, DwgVersion::AC1018);
  ASSERT_TRUE(again);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[i]);
    const auto pairs = body_pairs(*older, names[i]);
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(body_pairs(*again, names[i]), pairs);
  }
  const AssocObject plane = action_body_model(names[0], 0, body_pairs(*older, names[0]), DwgVersion::AC1018);
  EXPECT_EQ(std::get<AssocSurfaceActionBody>(plane.data).surface.surface_value, 7);
  // The extruded body's height stands in its parameter-based part as a value parameter.
  const AssocObject extruded = action_body_model(names[1], 0, body_pairs(*older, names[1]), DwgVersion::AC1018);
  const auto& params = std::get<AssocSurfaceActionBody>(extruded.data).head.value_params;
  ASSERT_FALSE(params.empty());
  ASSERT_FALSE(params[0].values.empty());
  EXPECT_EQ(params[0].values[0].value.value, (decltype(params[0].values[0].value.value){200.0}));
}

// Surface.dwg (AC1018) names each surface's dependency at the end of the bodies'
// parameter-based part, LibreCAD's dynblock_r2018.dwg (AC1032) in their surface part:
// written in the other form, the plane body still names it (0x50D, 0x7BD).
TEST(ActionBodyRecords, RealSurfaceBodiesKeepTheirDependencyInTheOtherForm) {
  LUMETRA_REQUIRE_SHARED(surfaces, "data/dwg/libredwg/2004/Surface.dwg");
  LUMETRA_REQUIRE_SHARED(dynblock, "data/dwg/librecad/dynblock_r2018.dwg");
  constexpr std::string_view kPlane = "ACDBASSOCPLANESURFACEACTIONBODY";
  const struct {
    const char* path;
    DwgVersion to;
    Handle dependency;
  } cases[] = {{surfaces.c_str(), DwgVersion::AC1032, 0x50D}, {dynblock.c_str(), DwgVersion::AC1024, 0x7BD}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<CadDocument> doc = testing::read_dwg_file(c.path);
    ASSERT_TRUE(doc);
    const std::optional<CadDocument> back = testing::dwg_written_and_read(*doc, c.to);
    ASSERT_TRUE(back);
    const AssocObject plane = action_body_model(kPlane, 0, body_pairs(*back, kPlane), c.to);
    const auto* b = std::get_if<AssocSurfaceActionBody>(&plane.data);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(old_form(c.to) ? b->head.head_handle : b->surface.surface_handle, c.dependency);
  }
}

// A view representation's body names its owner as a step from its own handle; the
// step reads back as the owner, one below the record and far below it.
TEST(ActionBodyRecords, ViewRepresentationBodyKeepsItsOwner) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/example_2018.dwg");
  std::optional<CadDocument> doc = testing::read_dwg_file(path);
  ASSERT_TRUE(doc);
  const Handle nod = doc->header.named_objects_dictionary_handle;
  ASSERT_NE(nod, kNoHandle);
  Handle last = 0;
  for (const auto& [h, o] : doc->objects()) last = std::max(last, h);
  struct Case {
    Handle self, owner;
  };
  for (const Case c : {Case{0x7000, nod}, Case{last + 1, last}}) {
    ASSERT_TRUE(doc->object(c.self) == nullptr && doc->entity(c.self) == nullptr);
    SCOPED_TRACE(handle_hex(c.self));
    const Handle self = c.self, owner = c.owner;
    CadDocument with = *doc;
    UnknownObject u;
    u.handle = self;
    u.owner_handle = owner;
    u.dxf_name = "ACDBASSOCVIEWREPACTIONBODY";
    u.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{
        {330, handle_hex(owner)}, {100, "AcDbAssocActionBody"}, {90, "1"}, {100, "AcDbAssocViewRepActionBody"},
        {70, "2"}, {360, "0"}, {90, "3"}, {40, "0.75"}};
    with.set_object(self, u);
    const std::optional<CadDocument> back = testing::dwg_written_and_read(with, DwgVersion::AC1032);
    ASSERT_TRUE(back);
    const CadObject* o = back->object(self);
    ASSERT_NE(o, nullptr);
    const auto* got = o->get_if<UnknownObject>();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->owner_handle, owner);
    EXPECT_EQ(body_pairs(*back, "ACDBASSOCVIEWREPACTIONBODY"), body_pairs(with, "ACDBASSOCVIEWREPACTIONBODY"));
  }
}

// The action owning the first body of `name`, read from the pairs the DWG read kept.
std::optional<AssocAction> owning_action(const CadDocument& doc, std::string_view name) {
  for (const auto& [h, o] : doc.objects()) {
    const auto* u = o.get_if<UnknownObject>();
    if (u == nullptr || u->dxf_name != name) continue;
    const CadObject* owner = doc.object(u->owner_handle);
    const auto* a = owner != nullptr ? owner->get_if<UnknownObject>() : nullptr;
    if (a == nullptr || !a->raw_dxf_codes) return std::nullopt;
    return io::dxf::read_assoc_action(io::dxf::gather_subclass_object(*a->raw_dxf_codes, a->handle).pairs);
  }
  return std::nullopt;
}

// From AC1027 on a body holds no parameter-based part. The same drawing saved as
// AC1024 and as AC1027 (libredwg's example_2010 and example_2013) holds the aligned
// dimension body's owned parameter in the body's part, then in its action's list, the
// action going from version 1 to 2. Written at AC1032, an older drawing's action takes
// its body's parameters so: the example's as example_2013 holds them, and Surface.dwg's
// revolved body's "RevolveAngle" with its value. Written at AC1024 nothing moves.
TEST(ActionBodyRecords, BodyParametersMoveToTheActionFromAc1027) {
  LUMETRA_REQUIRE_SHARED(older, "data/dwg/libredwg/example_2010.dwg");
  LUMETRA_REQUIRE_SHARED(newer, "data/dwg/libredwg/example_2013.dwg");
  LUMETRA_REQUIRE_SHARED(surfaces, "data/dwg/libredwg/2004/Surface.dwg");
  constexpr std::string_view kAligned = "ACDBASSOCALIGNEDDIMACTIONBODY";
  const std::optional<CadDocument> a = testing::read_dwg_file(older), b = testing::read_dwg_file(newer);
  ASSERT_TRUE(a && b);
  const std::optional<AssocAction> expected = owning_action(*b, kAligned);
  ASSERT_TRUE(expected);
  ASSERT_EQ(expected->owned_param_handles, (std::vector<Handle>{0x393}));
  const std::optional<CadDocument> moved = testing::dwg_written_and_read(*a, DwgVersion::AC1032);
  ASSERT_TRUE(moved);
  const std::optional<AssocAction> got = owning_action(*moved, kAligned);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->class_version, expected->class_version);
  EXPECT_EQ(got->owned_param_handles, expected->owned_param_handles);
  EXPECT_EQ(got->value_params, expected->value_params);
  const std::optional<CadDocument> kept = testing::dwg_written_and_read(*a, DwgVersion::AC1024);
  ASSERT_TRUE(kept);
  const std::optional<AssocAction> unchanged = owning_action(*kept, kAligned);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->class_version, 1);
  EXPECT_TRUE(unchanged->owned_param_handles.empty());

  constexpr std::string_view kRevolved = "ACDBASSOCREVOLVEDSURFACEACTIONBODY";
  const std::optional<CadDocument> s = testing::read_dwg_file(surfaces);
  ASSERT_TRUE(s);
  const AssocObject source = action_body_model(kRevolved, 0, body_pairs(*s, kRevolved), DwgVersion::AC1018);
  const AssocParamBasedActionBody& head = std::get<AssocSurfaceActionBody>(source.data).head;
  ASSERT_EQ(head.value_params.size(), 1u);
  const std::optional<CadDocument> s32 = testing::dwg_written_and_read(*s, DwgVersion::AC1032);
  ASSERT_TRUE(s32);
  const std::optional<AssocAction> revolve = owning_action(*s32, kRevolved);
  ASSERT_TRUE(revolve);
  EXPECT_EQ(revolve->class_version, 2);
  EXPECT_EQ(revolve->owned_param_handles, head.owned_param_handles);
  ASSERT_EQ(revolve->value_params, head.value_params);
  EXPECT_EQ(revolve->value_params[0].name, "RevolveAngle");
}

// A leader or item count the record cannot hold is an empty list with a note in the
// load log; the body reads on from the bits after the count and stays in the drawing.
TEST(ActionBodyRecords, CountsTheRecordCannotHoldReadOn) {
  const DwgVersion v = DwgVersion::AC1032;
  constexpr std::int32_t kHuge = 1000000;
  struct Case {
    const char* record;
    void (*write)(testing::SplitStreams&);
    DxfPairs tail;
  };
  const Case cases[] = {
      {"ACDBASSOCMLEADERACTIONBODY",
       [](testing::SplitStreams& s) {
         s.data.write_bit_short(2), s.data.write_bit_long(6), s.handles.write_handle(5, 0x71);
         s.data.write_bit_long(9), s.data.write_bit_long(kHuge);
       },
       {{90, "9"}, {90, "0"}}},
      {"ACDBASSOCARRAYPATHPARAMETERS",
       [](testing::SplitStreams& s) {
         s.data.write_bit_long(1), s.data.write_bit_long(kHuge), s.data.write_text("items");
         s.data.write_bit_long(4), s.data.write_bit_long(5), s.data.write_bit_long(6);
       },
       {{90, "4"}, {90, "5"}, {90, "6"}, {100, "AcDbAssocArrayPathParameters"}}},
      {"ACDBASSOCARRAYACTIONBODY",
       [](testing::SplitStreams& s) {
         s.data.write_bit_long(2), s.data.write_bit_long(3), s.data.write_text("first");
         s.data.write_bit_long(4), s.data.write_bit_long(kHuge), s.data.write_text("second");
         for (int i = 0; i < 16; ++i) s.data.write_bit_double(i == 15 ? 7.5 : 0.0);
       },
       {{1, "second"}, {40, "0"}, {40, "7.5"}}},
      // The array body without items, then the modify part: its version and an item
      // count the record cannot hold.
      {"ACDBASSOCARRAYMODIFYACTIONBODY",
       [](testing::SplitStreams& s) {
         s.data.write_bit_long(2), s.data.write_bit_long(3), s.data.write_text("first");
         s.data.write_bit_long(4), s.data.write_bit_long(0), s.data.write_text("second");
         for (int i = 0; i < 16; ++i) s.data.write_bit_double(0.0);
         s.data.write_bit_short(1), s.data.write_bit_long(kHuge);
       },
       {{100, "AcDbAssocArrayModifyActionBody"}, {70, "1"}, {90, "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    testing::SplitStreams s(v);
    c.write(s);
    s.read();
    const auto [notes, pairs, not_kept] = testing::read_noted_body(s, c.record);
    ASSERT_FALSE(s.d->failed() || s.h->failed() || not_kept) << s.d->first_error().value_or("");
    EXPECT_EQ(s.d->position(), s.data_bits);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with("Invalid DWG array count 1000000: ")) << notes[0];
    ASSERT_GE(pairs.size(), c.tail.size());
    const DxfPairs got(pairs.end() - static_cast<std::ptrdiff_t>(c.tail.size()), pairs.end());
    if (c.tail.back().first == 40) {
      // The closing matrix: its first value after the text, and its last.
      EXPECT_NE(std::find(pairs.begin(), pairs.end(), c.tail[0]), pairs.end());
      EXPECT_EQ(pairs.back(), c.tail.back());
    } else {
      EXPECT_EQ(got, c.tail);
    }
  }
}

}  // namespace action_body_test
}  // namespace dwgforge::io::dwg
