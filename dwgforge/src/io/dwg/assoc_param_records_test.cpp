// The action parameters of the associative framework through DWG: kept as the pairs
// a DXF file holds, written in each version and read back; the cached curve of an
// edge parameter read bit by bit; and the parameters of real drawings.
#include "io/dwg/assoc_param_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "document/default_document.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/assoc_object_reader.h"

namespace dwgforge::io::dwg {
namespace {

using Pairs = std::vector<std::pair<std::int32_t, std::string>>;

Pairs cat(std::initializer_list<Pairs> parts) {
  Pairs out;
  for (const Pairs& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The head of every parameter as an AC1032 file holds it (the long after the version
// is there from AC1027 on).
Pairs head(const char* name) { return {{100, "AcDbAssocActionParam"}, {90, "1"}, {90, "5"}, {1, name}}; }

Pairs single(const char* name, const char* own, const char* dependency) {
  return cat({head(name),
              {{100, "AcDbAssocSingleDependencyActionParam"}, {90, "2"}, {330, dependency}, {100, own}, {90, "3"}}});
}

Pairs compound(const char* name, Pairs owned) {
  Pairs out = cat({head(name), {{100, "AcDbAssocCompoundActionParam"}, {90, "0"}, {90, "1"}}});
  out.emplace_back(90, std::to_string(owned.size()));
  out.insert(out.end(), owned.begin(), owned.end());
  return out;
}

Pairs point(std::int32_t code, const char* x, const char* y, const char* z) {
  return {{code, x}, {code + 10, y}, {code + 20, z}};
}

// The pairs as read from a file of that version: before AC1027 no parameter long.
Pairs for_version(Pairs pairs, DwgVersion v) {
  if (v >= DwgVersion::AC1027) return pairs;
  for (std::size_t i = 0; i + 2 < pairs.size(); ++i) {
    if (pairs[i] == Pairs::value_type{100, "AcDbAssocActionParam"} && pairs[i + 1].first == 90 &&
        pairs[i + 2].first == 90)
      pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i + 2));
  }
  return pairs;
}

using testing::body_of;
using testing::object_of_pairs;

struct Case {
  Handle handle;
  const char* name;
  Pairs pairs;
};

// One drawing holding every parameter class, the references among them naming
// records of the drawing: a compound parameter owning an object parameter, a path
// parameter owning an edge parameter, and edges of each kind of cached curve.
std::vector<Case> parameter_cases() {
  const Pairs line = cat({{{90, "23"}}, point(10, "1", "2", "3"), point(10, "4", "5", "6")});
  const Pairs arc = cat({{{90, "11"}}, point(10, "1", "2", "0"), point(10, "1", "0", "0"), point(10, "0", "0", "1"),
                         {{40, "2.5"}, {40, "0"}, {40, "1"}, {40, "3.1415926535897931"}}});
  const Pairs ellipse = cat({{{90, "17"}}, point(10, "0", "0", "0"), point(10, "1", "0", "0"), point(10, "0", "0", "1"),
                             {{40, "0.5"}, {40, "2"}, {40, "0"}, {40, "1"}, {40, "6.2831853071795862"}}});
  // Knots 4, weights none, control points 2.
  const Pairs nurbs = cat({{{90, "42"}, {70, "1"}, {70, "0"}, {90, "3"}, {40, "0.5"}},
                           {{90, "4"}, {90, "0"}, {90, "0"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}},
                           {{90, "0"}, {90, "0"}, {90, "0"}},
                           {{90, "2"}, {90, "0"}, {90, "0"}},
                           point(10, "0", "0", "0"), point(10, "7", "8", "9")});
  // Two pieces: a line and an arc.
  const Pairs composite = cat({{{90, "47"}, {90, "2"}, {90, "23"}}, point(10, "0", "0", "0"), point(10, "1", "1", "0"),
                               {{90, "11"}}, point(10, "1", "2", "0"), point(10, "1", "0", "0"), point(10, "0", "0", "1"),
                               {{40, "1"}, {40, "0"}, {40, "0"}, {40, "1.5"}}});
  auto edge = [](const char* name, const Pairs& curve) {
    return cat({single(name, "AcDbAssocEdgeActionParam", "0"), {{330, "A1"}, {290, "1"}}, curve});
  };
  auto view = [](const char* marker) {
    return cat({single("View", "AcDbAssocObjectActionParam", "0"), {{100, marker}, {70, "2"}}});
  };
  const Pairs reference_none = {{90, "0"}, {90, "0"}, {330, "A2"}};
  const Pairs reference_full = {{90, "1"}, {90, "2"}, {330, "A2"}, {330, "A3"}, {90, "7"}, {330, "0"}};
  return {
      {0xA0, "ACDBASSOCACTIONPARAM", head("Plain")},
      {0xA1, "ACDBASSOCOBJECTACTIONPARAM", single("Object", "AcDbAssocObjectActionParam", "0")},
      {0xA2, "ACDBASSOCCOMPOUNDACTIONPARAM", compound("Compound", {{360, "A1"}})},
      {0xA3, "ACDBASSOCPOINTREFACTIONPARAM", cat({compound("PointRef", {}), reference_full})},
      {0xA4, "ACDBASSOCPOINTREFACTIONPARAM", cat({compound("PointRef0", {}), reference_none})},
      {0xA5, "ACDBASSOCOSNAPPOINTREFACTIONPARAM",
       cat({compound("Osnap", {}), reference_none,
            {{100, "ACDBASSOCOSNAPPOINTREFACTIONPARAM"}, {90, "0"}, {90, "5"}, {40, "0.25"}}})},
      {0xA6, "ACDBASSOCFACEACTIONPARAM", cat({single("Face", "AcDbAssocFaceActionParam", "A1"), {{90, "-4"}}})},
      {0xA7, "ACDBASSOCVERTEXACTIONPARAM",
       cat({single("Vertex", "AcDbAssocVertexActionParam", "0"), point(10, "1.5", "-2", "1e+20")})},
      {0xA8, "ACDBASSOCPATHACTIONPARAM",
       cat({compound("Path", {{360, "A9"}, {360, "AA"}}), {{100, "AcDbAssocPathActionParam"}, {90, "0"}}})},
      {0xA9, "ACDBASSOCEDGEACTIONPARAM", edge("Line", line)},
      {0xAA, "ACDBASSOCEDGEACTIONPARAM", edge("Arc", arc)},
      {0xAB, "ACDBASSOCEDGEACTIONPARAM", edge("Ellipse", ellipse)},
      {0xAC, "ACDBASSOCEDGEACTIONPARAM", edge("Nurbs", nurbs)},
      {0xAD, "ACDBASSOCEDGEACTIONPARAM", edge("Composite", composite)},
      {0xAE, "ACDBASSOCEDGEACTIONPARAM", edge("None", {{90, "0"}})},
      {0xB0, "ACDBASSOCVIEWBORDERACTIONPARAM", view("AcDbAssocViewBorderActionParam")},
      {0xB1, "ACDBASSOCVIEWREPACTIONPARAM", view("AcDbAssocViewRepActionParam")},
      {0xB2, "ACDBASSOCVIEWSYMBOLACTIONPARAM", view("AcDbAssocViewSymbolActionParam")},
      {0xB3, "ACDBASSOCVIEWSTYLEACTIONPARAM", view("AcDbAssocViewStyleActionParam")},
      {0xB4, "ACDBASSOCVIEWREPHATCHACTIONPARAM",
       cat({single("Hatch", "AcDbAssocObjectActionParam", "0"), {{100, "AcDbAssocViewRepHatchActionParam"}, {70, "1"}},
            point(210, "0", "0", "1"), {{90, "3"}, {90, "-1"}}})},
      {0xB5, "ACDBASSOCVIEWREPHATCHMANAGER",
       cat({compound("Hatches", {{360, "B4"}}),
            {{100, "AcDbAssocViewRepHatchManager"}, {70, "1"}, {90, "2"}, {160, "12345678901"}, {160, "72057594037927935"}, {90, "4"},
             {330, "B4"}, {160, "0"}, {160, "1"}, {90, "0"}, {330, "0"}}})},
      {0xB6, "ACDBASSOCVIEWLABELACTIONPARAM",
       cat({single("Label", "AcDbAssocObjectActionParam", "0"),
            {{100, "AcDbAssocViewLabelActionParam"}, {70, "1"}, {70, "6"}, {210, "0.5"}, {220, "-1.25"}, {280, "3"}}})},
  };
}

// Every parameter class, kept as its pairs, goes to DWG and back with the same pairs
// (the parameter long only from AC1027 on), and again from that read.
TEST(DwgAssocParams, EveryClassThroughDwgAndBack) {
  const std::vector<Case> cases = parameter_cases();
  for (DwgVersion v : testing::kWrittenVersions) {
    SCOPED_TRACE(dwg_version_code(v));
    CadDocument doc = new_default_document();
    doc.version = v;
    const Handle nod = doc.header.named_objects_dictionary_handle;
    for (const Case& c : cases) doc.set_object(c.handle, object_of_pairs(c.handle, nod, c.name, c.pairs));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back);
    const std::optional<CadDocument> again = testing::dwg_written_and_read(*back, v);
    ASSERT_TRUE(again);
    for (const Case& c : cases) {
      for (const CadDocument* d : {&*back, &*again}) {
        const CadObject* o = d->object(c.handle);
        const UnknownObject* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
        ASSERT_TRUE(u != nullptr && u->raw_dxf_codes) << c.name << " " << handle_hex(c.handle);
        EXPECT_EQ(u->dxf_name, c.name);
        EXPECT_EQ(u->owner_handle, nod);
        EXPECT_EQ(body_of(*u), for_version(c.pairs, v)) << c.name << " " << handle_hex(c.handle);
      }
    }
  }
}

// The class names of the parameters in any spelling a file uses (the class table's
// DXF name, the AcDb name, any letter case) give the one canonical AcDb name; the
// subclass names that are no class of their own give none.
TEST(DwgAssocParams, ClassNamesAreCanonical) {
  const struct {
    const char* name;
    const char* canonical;
  } cases[] = {
      {"ACDBASSOCASMBODYACTIONPARAM", "AcDbAssocAsmbodyActionParam"},
      {"AcDbAssocAsmBodyActionParam", "AcDbAssocAsmbodyActionParam"},
      {"ASSOCEDGEACTIONPARAM", "AcDbAssocEdgeActionParam"},
      {"acdbassocpathactionparam", "AcDbAssocPathActionParam"},
      {"ACDBASSOCVIEWREPHATCHMANAGER", "AcDbAssocViewRepHatchManager"},
      {"AcDbAssocOsnapPointRefActionParam", "AcDbAssocOsnapPointRefActionParam"},
      {"ACDBASSOCPERSSUBENTMANAGER", "AcDbAssocPersSubentManager"},
      {"AcDbPersSubentManager", "AcDbPersSubentManager"},
      {"PERSUBENTMGR", "AcDbPersSubentManager"},
      {"dimassoc", "AcDbDimAssoc"},
      {"ACDBCENTERMARKACTIONBODY", "AcDbCenterMarkActionBody"},
      {"ASSOCALIGNEDIMACTIONBODY", "AcDbAssocAlignedDimActionBody"},
      {"ASSOCCENTERMARKACTIONBODY", nullptr},
      {"AcDbAssocSingleDependencyActionParam", nullptr},
      {"AcDbAssocActionBody", nullptr},
      {"ACDBASSOC", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string_view> got = classes::assoc_class_name(c.name);
    if (c.canonical == nullptr) {
      EXPECT_FALSE(got) << c.name;
    } else {
      EXPECT_EQ(got.value_or(""), c.canonical) << c.name;
    }
  }
}

// A cached curve that is not one of its code would read back as another: the record
// is written without it, under code 0.
TEST(DwgAssocParams, EdgeWhoseCurveDoesNotFitItsCode) {
  const Pairs short_line = cat({single("Edge", "AcDbAssocEdgeActionParam", "0"), {{330, "0"}, {290, "1"}, {90, "23"}},
                                point(10, "1", "2", "3")});
  CadDocument doc = new_default_document();
  const DwgVersion v = DwgVersion::AC1032;
  doc.version = v;
  const Handle nod = doc.header.named_objects_dictionary_handle;
  doc.set_object(0xA0, object_of_pairs(0xA0, nod, "ACDBASSOCEDGEACTIONPARAM", short_line));
  const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
  ASSERT_TRUE(back);
  const CadObject* o = back->object(0xA0);
  ASSERT_TRUE(o != nullptr && o->get_if<UnknownObject>() != nullptr);
  const Pairs got = body_of(*o->get_if<UnknownObject>());
  Pairs want(short_line.begin(), short_line.end() - 3);
  want.back() = {90, "0"};
  EXPECT_EQ(got, want);

  // The curves of the edge cases above fit; one value more or less does not.
  const std::vector<EdgeGeometryValue> segment = {Vector3{}, Vector3{1, 1, 1}};
  EXPECT_TRUE(edge_geometry_fits(23, segment));
  EXPECT_FALSE(edge_geometry_fits(23, {Vector3{}}));
  EXPECT_FALSE(edge_geometry_fits(23, {Vector3{}, Vector3{}, 1.0}));
  EXPECT_FALSE(edge_geometry_fits(11, segment));
  EXPECT_TRUE(edge_geometry_fits(19, {}));
  EXPECT_FALSE(edge_geometry_fits(19, segment));
}

// The curve reader bit by bit: values in order, counts and codes included; the
// nesting of composite curves bounded; a count the record cannot hold refused.
TEST(DwgAssocParams, EdgeGeometryBits) {
  const DwgVersion v = DwgVersion::AC1032;
  auto read = [v](const std::function<void(BitWriter&)>& write, std::int32_t code, bool* failed = nullptr) {
    testing::SplitStreams s(v);
    write(s.data);
    s.read();
    ObjectBody body{*s.d, *s.h, v, 0x100, s.data_bits, nullptr};
    DxfPairs pairs;
    read_assoc_edge_geometry(body, code, pairs);
    if (failed != nullptr) *failed = s.d->failed();
    return pairs;
  };
  // NURBS: its four values, then the groups of 4 knots, no weights and 2 points.
  const DxfPairs nurbs = read(
      [](BitWriter& w) {
        w.write_bit(true), w.write_bit(false), w.write_bit_long(3), w.write_bit_double(0.5);
        w.write_bit_long(4), w.write_bit_long(0), w.write_bit_long(0);
        for (double k : {0.0, 0.0, 1.0, 1.0}) w.write_bit_double(k);
        w.write_bit_long(0), w.write_bit_long(0), w.write_bit_long(0);
        w.write_bit_long(2), w.write_bit_long(0), w.write_bit_long(0);
        w.write_3bit_double({1, 2, 3}), w.write_3bit_double({4, 5, 6});
      },
      42);
  std::vector<std::int32_t> codes;
  for (const auto& [code, text] : nurbs) codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<std::int32_t>{70, 70, 90, 40, 90, 90, 90, 40, 40, 40, 40, 90, 90, 90, 90, 90, 90,
                                              10, 20, 30, 10, 20, 30}));
  EXPECT_EQ(nurbs.back().second, "6");

  // Composite curves nested nine deep: the one reached at depth 8 reads nothing.
  const DxfPairs nested = read(
      [](BitWriter& w) {
        for (int i = 0; i < 9; ++i) w.write_bit_long(1), w.write_bit_long(47);
        w.write_bit_long(1), w.write_bit_long(23);
      },
      47);
  ASSERT_EQ(nested.size(), 16u);
  for (std::size_t i = 0; i < nested.size(); ++i) EXPECT_EQ(nested[i].second, i % 2 == 0 ? "1" : "47") << i;

  // Codes without a curve read no bit.
  EXPECT_TRUE(read([](BitWriter& w) { w.write_bit_long(5); }, 19).empty());
  // A piece count of -1 or one the record cannot hold is refused with a stream
  // failure; the raw count is all that is kept.
  for (std::int32_t count : {-1, 1000000}) {
    bool failed = false;
    const DxfPairs bad = read([count](BitWriter& w) { w.write_bit_long(count), w.write_bit_long(23); }, 47, &failed);
    EXPECT_TRUE(failed) << count;
    EXPECT_EQ(bad, (DxfPairs{{90, std::to_string(count)}})) << count;
  }
}

// A count or curve code that the record cannot hold fails the stream and the record
// is not kept, whatever its class.
TEST(DwgAssocParams, OversizedCountsFail) {
  const DwgVersion v = DwgVersion::AC1018;
  const std::int32_t huge = 2000000;
  auto compound_head = [](BitWriter& w) {
    w.write_bit_short(1), w.write_text("P");
    w.write_bit_short(0), w.write_bit_short(0);
  };
  const struct {
    const char* kind;
    std::function<void(BitWriter&, BitWriter&)> write;
  } cases[] = {
      {"ACDBASSOCPATHACTIONPARAM", [&](BitWriter& w, BitWriter&) { compound_head(w), w.write_bit_long(huge); }},
      {"ACDBASSOCVIEWREPHATCHMANAGER",
       [&](BitWriter& w, BitWriter&) { compound_head(w), w.write_bit_long(0), w.write_bit_short(1), w.write_bit_long(huge); }},
      {"ACDBASSOCEDGEACTIONPARAM",
       [&](BitWriter& w, BitWriter& h) {
         w.write_bit_short(1), w.write_text("E");
         w.write_bit_long(0), h.write_handle(4, 0), w.write_bit_long(0);
         h.write_handle(3, 0), w.write_bit(true), w.write_bit_long(47), w.write_bit_long(huge);
       }},
  };
  for (const auto& c : cases) {
    BitWriter w(v), h(v);
    c.write(w, h);
    std::vector<std::uint8_t> d = w.take(), hd = h.take();
    BitReader r(d.data(), d.size(), v), hr(hd.data(), hd.size(), v);
    ObjectBody body{r, hr, v, 0x100, 8 * d.size(), nullptr};
    DxfPairs pairs;
    read_object_body(c.kind, body, pairs);
    EXPECT_TRUE(r.failed() || hr.failed()) << c.kind;
  }
}

// A drawing's compound parameter whose list count the record cannot hold: no handle is
// read, the load log has one note of the count, and the point reference after the list
// is read all the same (before AC1027 the head has no long, so its name comes at once).
TEST(DwgAssocParams, CompoundListCountTheRecordCannotHoldReadsOn) {
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    for (std::int32_t count : {-1, 1000000}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + " count " + std::to_string(count));
      testing::SplitStreams s(v);
      s.data.write_bit_short(1);
      if (v >= DwgVersion::AC1027) s.data.write_bit_long(5);
      s.data.write_text("P");
      s.data.write_bit_short(0), s.data.write_bit_short(1);
      s.data.write_bit_long(count);
      s.data.write_bit_short(2);  // the point reference: its version, no second group
      s.data.write_bit_long(0);
      s.handles.write_handle(3, 0x2A);
      s.read();
      const auto [notes, pairs, not_kept] = testing::read_noted_body(s, "ACDBASSOCPOINTREFACTIONPARAM");
      ASSERT_FALSE(s.d->failed() || s.h->failed() || not_kept) << s.d->first_error().value_or("");
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_TRUE(notes[0].starts_with("Invalid DWG array count " + std::to_string(count) + ": ")) << notes[0];
      const Pairs tail = {{100, "AcDbAssocCompoundActionParam"}, {90, "0"}, {90, "1"}, {90, "0"},
                          {90, "2"}, {90, "0"}, {330, "2A"}};
      ASSERT_GE(pairs.size(), tail.size());
      EXPECT_EQ(Pairs(pairs.end() - static_cast<std::ptrdiff_t>(tail.size()), pairs.end()), tail);
      EXPECT_EQ(pairs[v >= DwgVersion::AC1027 ? 3 : 2], (Pairs::value_type{1, "P"}));
    }
  }
}

// The parameters of libredwg's 2004/Surface.dwg and LibreCAD's dynblock_r2018.dwg
// (shared/data/dwg/SOURCES.md): every edge and path parameter of the files reads,
// with a cached curve that fits its code, and comes back the same from our DWG in
// AC1018 and AC1032.
TEST(DwgAssocParams, RealDrawingsKeepTheirParameters) {
  const struct {
    const char* file;
    std::size_t edges, paths;
  } files[] = {{"data/dwg/libredwg/2004/Surface.dwg", 7, 9}, {"data/dwg/librecad/dynblock_r2018.dwg", 9, 9}};
  for (const auto& f : files) {
    LUMETRA_REQUIRE_SHARED(path, f.file);
    SCOPED_TRACE(f.file);
    const std::optional<CadDocument> doc = testing::read_dwg_file(path);
    ASSERT_TRUE(doc);
    std::map<Handle, std::pair<std::string, Pairs>> params;
    std::size_t edges = 0, paths = 0;
    for (const auto& [h, o] : doc->objects()) {
      const auto* u = o.get_if<UnknownObject>();
      if (u == nullptr || !u->raw_dxf_codes || !is_assoc_param_kind(u->dxf_name)) continue;
      params[h] = {u->dxf_name, body_of(*u)};
      if (u->dxf_name == "ACDBASSOCEDGEACTIONPARAM") {
        ++edges;
        const AssocObject a = io::dxf::assoc_object_of(
            u->dxf_name, io::dxf::gather_subclass_object(*u->raw_dxf_codes, h), doc->version);
        const auto* e = std::get_if<AssocEdgeActionParam>(&a.data);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(edge_geometry_fits(e->edge_value, e->geometry)) << handle_hex(h) << " " << e->edge_value;
      }
      paths += u->dxf_name == "ACDBASSOCPATHACTIONPARAM" ? 1 : 0;
    }
    EXPECT_EQ(edges, f.edges);
    EXPECT_EQ(paths, f.paths);
    for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
      const std::optional<CadDocument> back = testing::dwg_written_and_read(*doc, v);
      ASSERT_TRUE(back) << dwg_version_code(v);
      for (const auto& [h, kept] : params) {
        const CadObject* o = back->object(h);
        const UnknownObject* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
        ASSERT_TRUE(u != nullptr && u->raw_dxf_codes) << dwg_version_code(v) << " " << handle_hex(h);
        EXPECT_EQ(u->dxf_name, kept.first);
        // The parameter long is there from AC1027 on, 0 when the source had none.
        EXPECT_EQ(for_version(body_of(*u), DwgVersion::AC1018), for_version(kept.second, DwgVersion::AC1018))
            << dwg_version_code(v) << " " << handle_hex(h);
      }
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
