// The history of solids written to DWG: the node records bit for bit, and whole
// drawings with history read, written and read again.
#include "io/dwg/solid_history_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "acis/acis.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/record_test_support.h"
#include "io/dwg/solid_history_pairs.h"
#include "io/dwg/solid_history_readers.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/writer/dxf_writer.h"
#include "objects/dynamic_block.h"
#include "objects/unknown_object.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using Pairs = std::vector<std::pair<std::int32_t, std::string>>;

struct Written {
  std::vector<std::uint8_t> data, handles;
  std::uint64_t bits = 0;
};

Written write_node(const SolidHistoryNode& node, DwgVersion v) {
  BitWriter d(v), h(v);
  SolidHistoryStreams out{d, h, [](Handle x) { return x; }, {}, 0.0};
  write_solid_history_node(out, node);
  Written w;
  w.bits = d.position_in_bits();
  w.data = d.take();
  w.handles = h.take();
  return w;
}

std::string codes(BitReader& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(r.read_2bits());
  return s;
}

TEST(DwgSolidHistory, NodeFieldsInTheirOrder) {
  // A box: the base (parent 0 as -1, no value as -9999, the transform transposed),
  // then its version and its three sizes.
  SolidHistoryBox box;
  box.head.base.eval.node_id = 4;
  box.head.base.major = 33;
  for (int k = 0; k < 16; ++k) box.head.base.transform[static_cast<std::size_t>(k)] = k + 1;
  box.head.operation_major = 33;
  box.head.operation_minor = 4;
  box.length = 1.0;
  box.height = 2.5;
  for (SolidHistoryKind kind : {SolidHistoryKind::Box, SolidHistoryKind::Wedge}) {
    const Written w = write_node({kind, box}, DwgVersion::AC1018);
    BitReader r(w.data.data(), w.data.size(), DwgVersion::AC1018);
    EXPECT_EQ(r.read_bitlong(), -1);
    EXPECT_EQ(r.read_bitlong(), 0);
    EXPECT_EQ(r.read_bitlong(), 0);
    EXPECT_EQ(r.read_bitshort(), -9999);
    EXPECT_EQ(r.read_bitlong(), 4);
    EXPECT_EQ(r.read_bitlong(), 33);
    EXPECT_EQ(r.read_bitlong(), 0);
    std::vector<double> t;
    for (int k = 0; k < 16; ++k) t.push_back(r.read_bitdouble());
    EXPECT_EQ((std::vector<double>(t.begin(), t.begin() + 4)), (std::vector<double>{1, 5, 9, 13}));
    r.read_bitshort();
    r.read_bitlong();
    r.read_byte();  // the colour
    EXPECT_EQ(r.read_bitlong(), 0);  // the step
    EXPECT_EQ(r.read_bitlong(), 33);
    EXPECT_EQ(r.read_bitlong(), 4);
    EXPECT_EQ(codes(r, 2), "12");
    EXPECT_EQ(r.read_bitdouble(), 2.5);
    EXPECT_FALSE(r.failed());
  }
  // A sweep without entities ends with two BL 0; twist comes before scale.
  SolidHistorySweep sweep;
  sweep.twist_angle = 0.25;
  sweep.scale_factor = 3.0;
  sweep.align_option = 255;
  const Written s = write_node({SolidHistoryKind::Sweep, sweep}, DwgVersion::AC1032);
  BitReader r(s.data.data(), s.data.size(), DwgVersion::AC1032);
  r.seek_bit(s.bits - 4);
  EXPECT_EQ(codes(r, 2), "22");
  // A loft or body writes no operation numbers; a fillet with empty lists four BL 0.
  SolidHistoryFillet fillet;
  fillet.head.operation_major = 7;
  const Written f = write_node({SolidHistoryKind::Fillet, fillet}, DwgVersion::AC1024);
  BitReader fr(f.data.data(), f.data.size(), DwgVersion::AC1024);
  fr.seek_bit(f.bits - 8);
  EXPECT_EQ(codes(fr, 4), "2222");
  SolidHistoryLoft loft;
  loft.head.operation_major = 99;
  const Written l = write_node({SolidHistoryKind::Loft, loft}, DwgVersion::AC1024);
  const Written base = write_node({SolidHistoryKind::Loft, SolidHistoryLoft{}}, DwgVersion::AC1024);
  EXPECT_EQ(l.data, base.data);
  // An unknown node writes nothing.
  EXPECT_EQ(write_node({}, DwgVersion::AC1032).bits, 0u);
}

TEST(DwgSolidHistory, EmbeddedEntities) {
  // A line from the origin to (1, 0, 0): nine codes in 18 bits, three bytes.
  Line line;
  line.end = {1, 0, 0};
  const EncodedEmbeddedEntity e = write_embedded_entity(line, DwgVersion::AC1032);
  EXPECT_EQ(e.type_code, 19);
  EXPECT_EQ(e.bit_count, 18u);
  ASSERT_EQ(e.bytes.size(), 3u);
  BitReader r(e.bytes.data(), e.bytes.size(), DwgVersion::AC1032);
  EXPECT_EQ(codes(r, 9), "222122221");
  // An arc on the negative normal holds its centre in world coordinates.
  Arc arc;
  arc.center = {2, 3, 4};
  arc.normal = {0, 0, -1};
  const EncodedEmbeddedEntity a = write_embedded_entity(arc, DwgVersion::AC1032);
  BitReader ar(a.bytes.data(), a.bytes.size(), DwgVersion::AC1032);
  const Vector3 c = ar.read_3bd();
  EXPECT_EQ(c.x, -2.0);
  EXPECT_EQ(c.y, 3.0);
  EXPECT_EQ(c.z, -4.0);
  // A control spline of degree 3 with three points and no knots is of degree 2.
  Spline spline;
  spline.degree = 3;
  spline.control_points = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  const EncodedEmbeddedEntity sp = write_embedded_entity(spline, DwgVersion::AC1024);
  BitReader sr(sp.bytes.data(), sp.bytes.size(), DwgVersion::AC1024);
  EXPECT_EQ(sr.read_bitlong(), 1);
  EXPECT_EQ(sr.read_bitlong(), 2);
  // An entity kept as bits goes as its type, its padded size and its bits.
  EmbeddedUnknown u{501, 13, {0xAB, 0xC8}};
  BitWriter d(DwgVersion::AC1032), h(DwgVersion::AC1032);
  SolidHistoryStreams out{d, h, [](Handle x) { return x; }, {}, 0.0};
  write_history_entity(out, u);
  const std::vector<std::uint8_t> bytes = d.take();
  BitReader ur(bytes.data(), bytes.size(), DwgVersion::AC1032);
  EXPECT_EQ(ur.read_bitlong(), 501);
  EXPECT_EQ(ur.read_bitlong(), 16);
  EXPECT_EQ(ur.read_byte(), 0xAB);
  EXPECT_EQ(ur.read_byte(), 0xC8);
  // A body without modeler data: its type and the bit 1.
  BitWriter bd(DwgVersion::AC1032), bh(DwgVersion::AC1032);
  SolidHistoryStreams body_out{bd, bh, [](Handle x) { return x; }, {}, 0.0};
  write_history_entity(body_out, EmbeddedBody{38, {}});
  EXPECT_EQ(bd.position_in_bits(), 10u + 1u);
  // A region in a node is its type and its modeler block, with no size before it and
  // no wireframe after it, as drawings hold the region profiles of their sweeps.
  Region profile;
  profile.acis_data.is_binary = true;
  profile.acis_data.sab_data = {'A', 'C', 'I', 'S', 7, 8};
  profile.point_of_reference = {1, 2, 3};
  BitWriter rd(DwgVersion::AC1021), rh(DwgVersion::AC1021);
  SolidHistoryStreams region_out{rd, rh, [](Handle x) { return x; }, {}, 0.0};
  write_history_entity(region_out, profile);
  const std::uint64_t region_bits = rd.position_in_bits();
  const std::vector<std::uint8_t> region_data = rd.take();
  BitReader rr(region_data.data(), region_data.size(), DwgVersion::AC1021);
  EXPECT_EQ(rr.read_bitlong(), 37);
  EXPECT_FALSE(rr.read_bit());  // not empty
  EXPECT_FALSE(rr.read_bit());
  EXPECT_EQ(rr.read_bitshort(), 2);
  std::vector<std::uint8_t> profile_sab(profile.acis_data.sab_data.size());
  rr.read_bytes(profile_sab.data(), profile_sab.size());
  EXPECT_EQ(profile_sab, profile.acis_data.sab_data);
  EXPECT_EQ(rr.position(), region_bits);
  // A region is its modeler data: with none, the empty bit, no wireframe and no next
  // block (and from AC1021 no materials).
  for (const auto& [version, bits] : {std::pair{DwgVersion::AC1018, 3u}, std::pair{DwgVersion::AC1021, 5u}}) {
    const EncodedEmbeddedEntity g = write_embedded_entity(Region{}, version);
    EXPECT_EQ(g.type_code, 37);
    EXPECT_EQ(g.bit_count, bits) << static_cast<int>(version);
    ASSERT_FALSE(g.bytes.empty());
    EXPECT_EQ(g.bytes[0] & 0xE0, 0xA0);  // bits 1, 0, 1
  }
  // With materials from AC1021, each handle follows its two numbers among the bits.
  Region shaded;
  shaded.acis_data.is_binary = true;
  shaded.acis_data.sab_data = {'A', 'C', 'I', 'S'};
  shaded.acis_data.materials.push_back({3, 4, Handle{0x2A}});
  const EncodedEmbeddedEntity m = write_embedded_entity(shaded, DwgVersion::AC1021);
  BitReader mr(m.bytes.data(), m.bytes.size(), DwgVersion::AC1021);
  EXPECT_FALSE(mr.read_bit());
  EXPECT_FALSE(mr.read_bit());
  EXPECT_EQ(mr.read_bitshort(), 2);
  std::uint8_t sab[4];
  mr.read_bytes(sab, 4);
  EXPECT_TRUE(mr.read_bit());  // the wireframe, for data that is not empty
  EXPECT_FALSE(mr.read_bit());
  EXPECT_EQ(mr.read_bitlong(), 0);
  EXPECT_FALSE(mr.read_bit());
  EXPECT_EQ(mr.read_bitlong(), 0);
  EXPECT_TRUE(mr.read_bit());  // no next block
  EXPECT_EQ(mr.read_bitlong(), 1);
  EXPECT_EQ(mr.read_bitlong(), 3);
  EXPECT_EQ(mr.read_bitlong(), 4);
  EXPECT_EQ(mr.read_handle().value, 0x2Au);
  EXPECT_FALSE(mr.failed());
  // From AC1027 the same data writes no wireframe: its presence bit 0 and nothing of it.
  const EncodedEmbeddedEntity late = write_embedded_entity(shaded, DwgVersion::AC1032);
  BitReader lr(late.bytes.data(), late.bytes.size(), DwgVersion::AC1032);
  lr.skip_bits(2);
  EXPECT_EQ(lr.read_bitshort(), 2);
  lr.read_bytes(sab, 4);
  EXPECT_FALSE(lr.read_bit());
  EXPECT_TRUE(lr.read_bit());  // no next block
  EXPECT_EQ(lr.read_bitlong(), 1);
}

// The form of an embedded spline follows the version: fit form with its flags from
// AC1027, control form for a fit spline whose parameterisation is 15 there; weights
// short of the control points are 1.0. An embedded polyline counts only what it holds,
// and vertex ids only from AC1024.
TEST(DwgSolidHistory, EmbeddedSplineAndPolylineForms) {
  Spline fit;
  fit.degree = 3;
  fit.fit_points = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  fit.control_points = {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}};
  fit.knots = {0, 0, 0, 1, 1, 1};
  const struct {
    DwgVersion version;
    std::int32_t parameterization;
    std::int32_t scenario;
  } forms[] = {
      {DwgVersion::AC1024, 0, 2}, {DwgVersion::AC1024, 15, 2}, {DwgVersion::AC1032, 0, 2}, {DwgVersion::AC1032, 15, 1}};
  for (const auto& f : forms) {
    Spline s = fit;
    s.knot_parameterization = f.parameterization;
    const EncodedEmbeddedEntity e = write_embedded_entity(s, f.version);
    EXPECT_EQ(e.type_code, 36);
    BitReader r(e.bytes.data(), e.bytes.size(), f.version);
    const std::string what = std::string(dwg_version_code(f.version)) + " parameterisation " +
                             std::to_string(f.parameterization);
    EXPECT_EQ(r.read_bitlong(), f.scenario) << what;
    if (f.version >= DwgVersion::AC1027) {
      const std::int32_t flags = r.read_bitlong();
      EXPECT_EQ(flags & 9, f.scenario == 2 ? 9 : 0) << what;
      EXPECT_EQ(r.read_bitlong(), f.parameterization) << what;
    }
    EXPECT_EQ(r.read_bitlong(), 3) << what;
    EXPECT_FALSE(r.failed()) << what;
  }
  Spline weighted;
  weighted.degree = 2;
  weighted.flags.rational = true;
  weighted.control_points = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  weighted.knots = {0, 0, 0, 1, 1, 1};
  weighted.weights = {2.0};
  const EncodedEmbeddedEntity w = write_embedded_entity(weighted, DwgVersion::AC1018);
  BitReader wr(w.bytes.data(), w.bytes.size(), DwgVersion::AC1018);
  EXPECT_EQ(wr.read_bitlong(), 1);
  EXPECT_EQ(wr.read_bitlong(), 2);
  EXPECT_TRUE(wr.read_bit());
  EXPECT_FALSE(wr.read_bit());
  EXPECT_FALSE(wr.read_bit());
  wr.read_bitdouble();
  wr.read_bitdouble();
  EXPECT_EQ(wr.read_bitlong(), 6);
  EXPECT_EQ(wr.read_bitlong(), 3);
  EXPECT_TRUE(wr.read_bit());
  for (int k = 0; k < 6; ++k) wr.read_bitdouble();
  std::vector<double> weights;
  for (int k = 0; k < 3; ++k) {
    wr.read_3bd();
    weights.push_back(wr.read_bitdouble());
  }
  EXPECT_EQ(weights, (std::vector<double>{2.0, 1.0, 1.0}));
  EXPECT_EQ(wr.position(), w.bit_count);
  LwPolyline plain;
  plain.vertices = {{{1.5, 2.5}, 0, 0, 0, 7}, {{-3, 4}, 0, 0, 0, 8}};
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024}) {
    const bool ids = v >= DwgVersion::AC1024;
    const EncodedEmbeddedEntity p = write_embedded_entity(plain, v);
    EXPECT_EQ(p.type_code, 77);
    BitReader pr(p.bytes.data(), p.bytes.size(), v);
    const std::string what(dwg_version_code(v));
    EXPECT_EQ(pr.read_bitshort(), ids ? 1024 : 0) << what;
    EXPECT_EQ(pr.read_bitlong(), 2) << what;
    if (ids) EXPECT_EQ(pr.read_bitlong(), 2) << what;
    // Every location as two raw doubles, the second not relative to the first.
    EXPECT_EQ(pr.read_raw_double(), 1.5) << what;
    EXPECT_EQ(pr.read_raw_double(), 2.5) << what;
    EXPECT_EQ(pr.read_raw_double(), -3.0) << what;
    EXPECT_EQ(pr.read_raw_double(), 4.0) << what;
    if (ids) {
      EXPECT_EQ(pr.read_bitlong(), 7) << what;
      EXPECT_EQ(pr.read_bitlong(), 8) << what;
    }
    EXPECT_EQ(pr.position(), p.bit_count) << what;
  }
}

// The body pairs of every solid-history object of a document, by handle.
std::map<Handle, Pairs> history_pairs(const CadDocument& doc) {
  std::map<Handle, Pairs> out;
  for (const auto& [handle, object] : doc.objects()) {
    const auto* u = object.get_if<UnknownObject>();
    if (u == nullptr || !u->raw_dxf_codes ||
        !(is_solid_history_name(u->dxf_name) || u->dxf_name == "ACAD_EVALUATION_GRAPH")) {
      continue;
    }
    Pairs body;
    bool started = false;
    for (const auto& pair : *u->raw_dxf_codes) {
      started = started || pair.first == 100;
      // A reference to a record the read did not keep (a graph with edges, a body
      // node) is not written.
      const bool lost_graph = pair.first == 360 && doc.object(io::dxf::parse_handle_text(pair.second).value_or(kNoHandle)) == nullptr;
      if (started && !lost_graph) body.push_back(pair);
    }
    out[handle] = body;
  }
  return out;
}

// Equal pairs, reals to the last bits (angles are kept in degrees).
bool same_pairs(const Pairs& a, const Pairs& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first) return false;
    if (a[i].second == b[i].second) continue;
    char* end_a = nullptr;
    char* end_b = nullptr;
    const double x = std::strtod(a[i].second.c_str(), &end_a), y = std::strtod(b[i].second.c_str(), &end_b);
    if (*end_a != 0 || *end_b != 0 || std::fabs(x - y) > 1e-12 * std::max(1.0, std::fabs(x))) return false;
  }
  return true;
}

TEST(DwgSolidHistory, DrawingsWithHistoryComeBack) {
  // Boxes, wedges, cylinders, a torus, booleans, chamfers, fillets and extrusions of
  // regions (ATMOS-DC22S), a
  // box (TS1): every history, node and evaluation graph read from the drawing is
  // written and reads back the same.
  for (const char* name : {"data/dwg/libredwg/2007/ATMOS-DC22S.dwg", "data/dwg/libredwg/2000/TS1.dwg"}) {
    const auto path = lumetra::testing::SharedFile(name);
    if (path.empty()) GTEST_SKIP() << name << " not in the shared data";
    std::ifstream in(path, std::ios::binary);
    DwgReader reader;
    reader.data.assign(std::istreambuf_iterator<char>(in), {});
    auto first = read_dwg_document(reader);
    ASSERT_EQ(first.index(), 0u) << name;
    CadDocument& doc = std::get<0>(first).first;
    const std::map<Handle, Pairs> before = history_pairs(doc);
    // ATMOS-DC22S extrudes five regions and sweeps four: each profile is its modeler
    // data.
    std::size_t swept = 0;
    for (const auto& [h, object] : doc.objects()) {
      const auto* u = object.get_if<UnknownObject>();
      const auto* d = object.get_if<DynamicBlockObject>();
      const std::string kind = u != nullptr ? u->dxf_name : d != nullptr ? d->dxf_name : "";
      swept += kind == "ACSH_EXTRUSION_CLASS" || kind == "ACSH_SWEEP_CLASS";
    }
    if (std::string(name).find("ATMOS") != std::string::npos) EXPECT_EQ(swept, 9u);
    for (const auto& n : doc.notifications.entries()) {
      EXPECT_FALSE(n.kind == 3 && n.message.rfind("object ", 0) == 0) << name << ": " << n.message;
    }
    ASSERT_FALSE(before.empty()) << name;
    for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
      doc.version = v;
      auto bytes = write_dwg_document(doc);
      ASSERT_EQ(bytes.index(), 0u) << name << ": " << format_error(std::get<CadError>(bytes));
      DwgReader again;
      again.data = std::get<0>(bytes);
      auto second = read_dwg_document(again);
      ASSERT_EQ(second.index(), 0u) << name;
      const CadDocument& back = std::get<0>(second).first;
      for (const auto& n : back.notifications.entries()) {
        EXPECT_EQ(n.message.find("ACSH"), std::string::npos) << n.message;
      }
      const std::map<Handle, Pairs> after = history_pairs(back);
      // Body nodes are kept in the model with their SAB data, and so are the nodes
      // whose transform holds a value the degrees of the pair form do not give back:
      // those come back value for value.
      std::size_t bodies = 0;
      for (const auto& [h, object] : doc.objects()) {
        const auto* d = object.get_if<DynamicBlockObject>();
        const auto* node = d != nullptr ? std::get_if<SolidHistoryNode>(&d->data.payload) : nullptr;
        if (node == nullptr) continue;
        const CadObject* again = back.object(h);
        ASSERT_NE(again, nullptr) << name << " " << dwg_version_code(v) << " node " << h;
        const auto* d2 = again->get_if<DynamicBlockObject>();
        ASSERT_NE(d2, nullptr) << name << " " << dwg_version_code(v) << " node " << h;
        const auto* brep = std::get_if<SolidHistoryBrep>(&node->record);
        if (brep == nullptr) {
          EXPECT_TRUE(d2->data == d->data) << name << " " << dwg_version_code(v) << " " << d->dxf_name << " " << h;
          continue;
        }
        ++bodies;
        EXPECT_FALSE(brep->acis_data.sab_data.empty());
        if (v >= DwgVersion::AC1021) EXPECT_TRUE(d2->data == d->data) << name << " " << dwg_version_code(v) << " " << h;
        // Before AC1021 the node holds a solid's modeler block: the same data come back.
        const auto* node2 = std::get_if<SolidHistoryNode>(&d2->data.payload);
        ASSERT_NE(node2, nullptr);
        const auto* brep2 = std::get_if<SolidHistoryBrep>(&node2->record);
        ASSERT_NE(brep2, nullptr);
        EXPECT_EQ(brep2->acis_data.sab_data, brep->acis_data.sab_data) << name << " " << dwg_version_code(v);
        EXPECT_EQ(brep2->head, brep->head) << name << " " << dwg_version_code(v);
      }
      (void)bodies;
      std::size_t kept = 0;
      for (const auto& [h, pairs] : before) {
        const auto* u = doc.object(h)->get_if<UnknownObject>();
        if (u->dxf_name == "ACSH_REVOLVE_CLASS") continue;
        ++kept;
        const auto it = after.find(h);
        ASSERT_NE(it, after.end()) << name << " " << dwg_version_code(v) << " " << u->dxf_name << " " << h;
        std::string first_difference;
        for (std::size_t k = 0; k < std::min(pairs.size(), it->second.size()); ++k) {
          if (pairs[k] != it->second[k]) {
            first_difference = std::to_string(pairs[k].first) + " " + pairs[k].second + " / " + it->second[k].second;
            break;
          }
        }
        EXPECT_TRUE(same_pairs(it->second, pairs))
            << name << " " << dwg_version_code(v) << " " << u->dxf_name << " " << h << ": " << first_difference;
      }
      EXPECT_GT(kept, 0u);
    }
  }
}

// The drawings' sweeps hold the vector (1, 1, 1) after their flags; one given another
// vector (ATMOS-DC22S's first sweep) keeps it, with the rest of the node, through a
// DWG written in each version and read again.
TEST(DwgSolidHistory, SweepKeepsItsVector) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/2007/ATMOS-DC22S.dwg");
  std::optional<CadDocument> doc = testing::read_dwg_file(path);
  ASSERT_TRUE(doc);
  std::optional<DynamicBlockObject> sweep;
  for (const auto& [h, object] : doc->objects()) {
    const auto* u = object.get_if<UnknownObject>();
    if (u == nullptr || u->dxf_name != "ACSH_SWEEP_CLASS") continue;
    sweep = solid_history_object(object, doc->version);
    break;
  }
  ASSERT_TRUE(sweep);
  auto& node = std::get<SolidHistorySweep>(std::get<SolidHistoryNode>(sweep->data.payload).record);
  EXPECT_EQ(node.dwg_vector, (Vector3{1, 1, 1}));
  node.dwg_vector = {2.0, 0.5, -3.0};
  doc->set_object(sweep->handle, CadObject(*sweep));
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    const std::optional<CadDocument> back = testing::dwg_written_and_read(*doc, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    const CadObject* again = back->object(sweep->handle);
    ASSERT_NE(again, nullptr) << dwg_version_code(v);
    const std::optional<DynamicBlockObject> read = solid_history_object(*again, v);
    ASSERT_TRUE(read) << dwg_version_code(v);
    EXPECT_EQ(read->data, sweep->data) << dwg_version_code(v);
    // The DXF form, which has no place for the vector, still holds the node.
    auto dxf = io::dxf::write_dxf_bytes(*back);
    ASSERT_EQ(dxf.index(), 0u) << dwg_version_code(v);
    const std::string record = "  0\r\nACSH_SWEEP_CLASS\r\n  5\r\n" + handle_hex(sweep->handle) + "\r\n";
    EXPECT_NE(std::get<std::string>(dxf).find(record), std::string::npos) << dwg_version_code(v);
  }
}

TEST(DwgSolidHistory, BodyNodeReadsBack) {
  // A body node from AC1021 on: its base, B 0, BS 2 and the SAB bytes to the end of
  // the data; no data at all is the bit 1.
  for (const bool with_data : {true, false}) {
    SolidHistoryBrep brep;
    brep.head.base.major = 3;
    brep.head.base.minor = 7;
    brep.head.base.eval.node_id = 2;
    brep.head.base.material = 0x2A;
    if (with_data) {
      brep.acis_data.is_binary = true;
      brep.acis_data.version = AcisDataVersion::Version2;
      brep.acis_data.sab_data = {'A', 'C', 'I', 'S', 1, 2, 3};
    }
    const Written w = write_node({SolidHistoryKind::Brep, brep}, DwgVersion::AC1024);
    std::vector<std::uint8_t> data = w.data, handles = w.handles;
    data.push_back(0);  // room for the string-stream flag
    BitReader r(data.data(), data.size(), DwgVersion::AC1024), h(handles.data(), handles.size(), DwgVersion::AC1024);
    ObjectBody body{r, h, DwgVersion::AC1024, 0x10, w.bits + 1, nullptr};
    const std::optional<SolidHistoryNode> node = read_history_brep(body);
    ASSERT_TRUE(node);
    const auto* back = std::get_if<SolidHistoryBrep>(&node->record);
    ASSERT_NE(back, nullptr);
    // Its operation version is the base's; no parent and no value are written as -1
    // and -9999.
    brep.head.operation_major = 3;
    brep.head.operation_minor = 7;
    brep.head.base.eval.parent_id = -1;
    brep.head.base.eval.value_code = -9999;
    EXPECT_TRUE(*back == brep);
  }
}

// A body node read back from the AC1024 streams that hold `bits` bits of data, and
// where the data reader stopped.
struct BrepRead {
  std::optional<SolidHistoryNode> node;
  std::uint64_t stopped = 0;
};
BrepRead read_brep_streams(std::vector<std::uint8_t> data, std::vector<std::uint8_t> handles, std::uint64_t bits) {
  data.push_back(0);  // room for the string-stream flag
  BitReader r(data.data(), data.size(), DwgVersion::AC1024), h(handles.data(), handles.size(), DwgVersion::AC1024);
  ObjectBody body{r, h, DwgVersion::AC1024, 0x10, bits + 1, nullptr};
  BrepRead out;
  out.node = read_history_brep(body);
  out.stopped = r.position();
  return out;
}

// The modeler data that `write` puts after the base of a body node (operation version
// 3) whose empty flag is clear, read back: the node is kept with its version, and the
// record is read to its end.
AcisData brep_modeler_data(const std::function<void(BitWriter&)>& write) {
  SolidHistoryBrep brep;
  brep.head.base.major = 3;
  const Written empty = write_node({SolidHistoryKind::Brep, brep}, DwgVersion::AC1024);
  BitWriter d(DwgVersion::AC1024);
  d.append_bits(empty.data, empty.bits - 1);  // the base, then the empty flag clear
  d.write_bit(false);
  write(d);
  const std::uint64_t bits = d.position_in_bits();
  const BrepRead got = read_brep_streams(d.take(), empty.handles, bits);
  const auto* back = got.node ? std::get_if<SolidHistoryBrep>(&got.node->record) : nullptr;
  EXPECT_NE(back, nullptr);
  if (back == nullptr) return {};
  EXPECT_EQ(back->head.operation_major, 3);
  EXPECT_EQ(got.stopped, bits);
  return back->acis_data;
}

// A body node of another producer may hold its modeler data as SAT text (BS 1 and
// its blocks): the node is kept with that text.
TEST(DwgSolidHistory, BodyNodeReadsSatText) {
  constexpr std::string_view kSat = "700 0 1 0\n@7 unknown @11 ACIS 7.0 NT @0 \n1 9.9999999999999995e-007 1e-010\n"
                                    "body $-1 -1 $-1 $-1 $-1 $-1 #\nEnd-of-ACIS-data\n";
  const AcisData back = brep_modeler_data([&](BitWriter& d) {
    AcisData text;
    text.sat_data = std::string(kSat);
    write_modeler_block(d, text);
  });
  EXPECT_FALSE(back.is_binary);
  EXPECT_NE(back.sat_data.find("body $-1 -1 $-1 $-1 $-1 $-1 #"), std::string::npos) << back.sat_data;
}

// Modeler data of a format this reader does not know (BS 3) is kept as its bytes, as a
// solid keeps them: the node is not lost.
TEST(DwgSolidHistory, BodyNodeKeepsModelerDataOfAnotherFormat) {
  const std::vector<std::uint8_t> payload{0x10, 0x20, 0x30, 0x40, 0x50};
  const AcisData back = brep_modeler_data([&](BitWriter& d) {
    d.write_bit(false);
    d.write_bit_short(3);
    d.append_bits(payload, 8 * payload.size());
  });
  EXPECT_TRUE(back.is_binary);
  EXPECT_EQ(back.sab_data, payload);
}

// A body node whose modeler text has no date takes the drawing's last update as the
// date of the binary form it is written in.
TEST(DwgSolidHistory, UndatedBodyTextTakesTheDrawingsUpdate) {
  SolidHistoryBrep brep;
  brep.acis_data.sat_data = "700 0 1 0\n@7 unknown @11 ACIS 7.0 NT @0 \n1 9.9999999999999995e-007 1e-010\n"
                            "body $-1 -1 $-1 $-1 $-1 $-1 #\nEnd-of-ACIS-data\n";
  BitWriter d(DwgVersion::AC1024), h(DwgVersion::AC1024);
  SolidHistoryStreams out{d, h, [](Handle x) { return x; }, {}, 2451545.5};
  write_solid_history_node(out, {SolidHistoryKind::Brep, brep});
  const std::uint64_t bits = d.position_in_bits();
  const BrepRead got = read_brep_streams(d.take(), h.take(), bits);
  ASSERT_TRUE(got.node);
  const auto* back = std::get_if<SolidHistoryBrep>(&got.node->record);
  ASSERT_NE(back, nullptr);
  const auto parsed = acis::sab::parse_sab(back->acis_data.sab_data);
  ASSERT_TRUE(std::holds_alternative<acis::sab::Parsed>(parsed));
  EXPECT_EQ(std::get<acis::sab::Parsed>(parsed).document.date, "Sat Jan  1 12:00:00 2000");

  // A body a node holds as its profile: its type, the empty flag clear, then a block of
  // SAB (B 0, BS 2) dated the same way.
  BitWriter pd(DwgVersion::AC1024), ph(DwgVersion::AC1024);
  SolidHistoryStreams profile_out{pd, ph, [](Handle x) { return x; }, {}, 2451545.5};
  EmbeddedBody held{38, {}};
  held.acis_data.sat_data = brep.acis_data.sat_data;
  write_history_entity(profile_out, held);
  const std::vector<std::uint8_t> profile = pd.take();
  BitReader pr(profile.data(), profile.size(), DwgVersion::AC1024);
  EXPECT_EQ(pr.read_bitlong(), 38);
  EXPECT_FALSE(pr.read_bit());
  EXPECT_FALSE(pr.read_bit());
  EXPECT_EQ(pr.read_bitshort(), 2);
  std::vector<std::uint8_t> sab((profile.size() * 8 - pr.position()) / 8);
  pr.read_bytes(sab.data(), sab.size());
  const auto profile_parsed = acis::sab::parse_sab(sab);
  ASSERT_TRUE(std::holds_alternative<acis::sab::Parsed>(profile_parsed));
  EXPECT_EQ(std::get<acis::sab::Parsed>(profile_parsed).document.date, "Sat Jan  1 12:00:00 2000");
}

const std::string kAcis7Sat = "700 0 1 0\n@7 unknown @11 ACIS 7.0 NT @0 \n1 9.9999999999999995e-007 1e-010\n"
                              "body $-1 -1 $-1 $-1 $-1 $-1 #\nEnd-of-ACIS-data\n";
const std::string kAsmSat = "21800 0 1 0\n@8 unknown @12 ASM 221.0.0 @0 \n1 9.9999999999999995e-007 1e-010\n"
                            "body $-1 -1 $-1 $-1 $-1 $-1 #\nEnd-of-ASM-data\n";

// One SAT block as it reads: its length, its bytes deciphered (bytes above 126 too
// when `all_bytes`), then the closing zero length.
std::string read_sat_block(BitReader& r, bool all_bytes) {
  const std::int32_t n = r.read_bitlong();
  EXPECT_GT(n, 0);
  std::string text(static_cast<std::size_t>(std::max(n, 0)), '\0');
  r.read_bytes(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  for (char& ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b >= 33 && (all_bytes || b <= 126)) ch = static_cast<char>(static_cast<std::uint8_t>(159 - b));
  }
  EXPECT_EQ(r.read_bitlong(), 0);
  return text;
}

// The block that follows a body's wireframe in a chain keeps its data as they are: SAT
// text (parsing or not) as one block of text with its line feeds closed by the text's
// own end line, SAB as stored.
TEST(DwgSolidHistory, ChainedModelerBlockKeepsItsForm) {
  const std::string& sat = kAcis7Sat;
  const std::string& asm_text = kAsmSat;
  ASSERT_TRUE(std::holds_alternative<acis::AcisDocument>(acis::parser::parse_sat(sat)));
  const std::vector<std::uint8_t> stored = {'A', 'C', 'I', 'S', ' ', 'B', 'i', 'n', 'a', 'r', 'y', 1, 2, 3};
  struct Case {
    const char* what;
    AcisData next;
    const char* end_line = "";
  };
  auto text_case = [](const char* what, const std::string& text, const char* end_line) {
    Case c{what, {}, end_line};
    c.next.sat_data = text;
    return c;
  };
  std::vector<Case> cases = {text_case("text", sat, "End-of-ACIS-data\n"),
                             text_case("text kept without its end line", acis::without_end_marker(sat),
                                       "End-of-ACIS-data\n"),
                             text_case("ASM text", asm_text, "End-of-ASM-data\n"),
                             text_case("ASM text kept without its end line", acis::without_end_marker(asm_text),
                                       "End-of-ASM-data\n")};
  cases.push_back({"binary", {}, ""});
  cases.back().next.is_binary = true;
  cases.back().next.sab_data = stored;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelerBody m;
    m.point_of_reference = {1, 0, 0};  // a wireframe, after which a chain may follow
    m.acis_data.extra_acis_data = c.next;
    BitWriter d(DwgVersion::AC1018);
    write_modeler_geometry(d, m, 0.0, false);
    const std::vector<std::uint8_t> data = d.take();
    BitReader r(data.data(), data.size(), DwgVersion::AC1018);
    EXPECT_TRUE(r.read_bit());   // no data of its own
    EXPECT_TRUE(r.read_bit());   // a wireframe
    EXPECT_TRUE(r.read_bit());   // its point
    EXPECT_EQ(r.read_3bd(), (Vector3{1, 0, 0}));
    EXPECT_EQ(r.read_bitlong(), 0);
    EXPECT_FALSE(r.read_bit());  // no wires
    EXPECT_EQ(r.read_bitlong(), 0);
    EXPECT_FALSE(r.read_bit());  // a chained block follows
    EXPECT_FALSE(r.read_bit());
    if (c.next.is_binary) {
      EXPECT_EQ(r.read_bitshort(), 2);
      std::vector<std::uint8_t> bytes(stored.size());
      r.read_bytes(bytes.data(), bytes.size());
      EXPECT_EQ(bytes, stored);
      continue;
    }
    EXPECT_EQ(r.read_bitshort(), 1);
    const std::string text = read_sat_block(r, true);
    EXPECT_EQ(text, acis::normalize_sat_text(c.next.sat_data) + c.end_line);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_FALSE(r.failed());
  }
}

// Without a wireframe the bit that ends the chain stands before AC1027 and among
// inline bits, with the next block after it; from AC1027 a record's own bits hold
// neither and the material count follows the wireframe's bit.
TEST(DwgSolidHistory, ChainWithoutWireframe) {
  const std::vector<std::uint8_t> stored = {'A', 'C', 'I', 'S', ' ', 'B', 'i', 'n', 'a', 'r', 'y', 1, 2, 3};
  ModelerBody m;
  AcisData next;
  next.is_binary = true;
  next.sab_data = stored;
  m.acis_data.extra_acis_data = next;
  const struct {
    DwgVersion version;
    bool inline_handles;
    bool chain;
  } cases[] = {{DwgVersion::AC1018, false, true},
               {DwgVersion::AC1024, false, true},
               {DwgVersion::AC1032, true, true},
               {DwgVersion::AC1032, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(dwg_version_code(c.version)) + (c.inline_handles ? " inline" : ""));
    BitWriter d(c.version);
    write_modeler_geometry(d, m, 0.0, c.inline_handles);
    const std::vector<std::uint8_t> data = d.take();
    BitReader r(data.data(), data.size(), c.version);
    EXPECT_TRUE(r.read_bit());   // no data of its own
    EXPECT_FALSE(r.read_bit());  // no wireframe
    if (c.chain) {
      EXPECT_FALSE(r.read_bit());  // the next block follows
      EXPECT_FALSE(r.read_bit());
      EXPECT_EQ(r.read_bitshort(), 2);
      std::vector<std::uint8_t> bytes(stored.size());
      r.read_bytes(bytes.data(), bytes.size());
      EXPECT_EQ(bytes, stored);
    }
    if (c.version >= DwgVersion::AC1021) EXPECT_EQ(r.read_bitlong(), 0);  // no materials
    if (c.version >= DwgVersion::AC1027) {
      EXPECT_FALSE(r.read_bit());  // the revision's GUID flag
      EXPECT_EQ(r.read_bitlong(), 0);
    }
    EXPECT_FALSE(r.failed());
  }
}

// A body's own SAT block before AC1018 closes with the end line its text names, or
// that its header's version calls for when the text was kept without one, with CR LF.
TEST(DwgSolidHistory, ModelerTextClosesWithItsEndLine) {
  const std::string& acis7 = kAcis7Sat;
  const std::string& asm_text = kAsmSat;
  const struct {
    std::string sat;
    const char* end_line;
  } cases[] = {{acis7, "End-of-ACIS-data\r\n"},
               {acis::without_end_marker(acis7), "End-of-ACIS-data\r\n"},
               {asm_text, "End-of-ASM-data\r\n"},
               {acis::without_end_marker(asm_text), "End-of-ASM-data\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sat);
    ModelerBody m;
    m.acis_data.sat_data = c.sat;
    BitWriter d(DwgVersion::AC1015);
    write_modeler_geometry(d, m, 0.0, false);
    const std::vector<std::uint8_t> data = d.take();
    BitReader r(data.data(), data.size(), DwgVersion::AC1015);
    EXPECT_FALSE(r.read_bit());  // data of its own
    EXPECT_TRUE(r.read_bit());   // as text
    EXPECT_EQ(r.read_bitshort(), 1);
    const std::string text = read_sat_block(r, false);
    EXPECT_TRUE(text.ends_with(c.end_line)) << text;
    EXPECT_EQ(text.find(c.end_line), text.size() - std::string_view(c.end_line).size());
    EXPECT_FALSE(r.failed());
  }
}

// The form of a body's own data follows what the model holds: SAB data the model does
// not call binary goes as the text of its document (a 7.0 body under 4.0 before
// AC1018), and a SAT text of a model called binary as text, unconverted and without
// materials; neither is written as a body without data.
TEST(DwgSolidHistory, ModelerDataFormFollowsTheModel) {
  const auto parsed = acis::parser::parse_sat(kAcis7Sat);
  ASSERT_TRUE(std::holds_alternative<acis::AcisDocument>(parsed));
  const std::vector<std::uint8_t> acis7_sab = acis::sab::write_sab(std::get<acis::AcisDocument>(parsed));
  const struct {
    const char* what;
    DwgVersion version;
    bool is_binary;
    std::string sat;
    std::vector<std::uint8_t> sab;
    bool text_flag;
    const char* text_start;
  } cases[] = {
      {"SAB not called binary", DwgVersion::AC1015, false, "", acis7_sab, true, "400 "},
      {"SAB not called binary, later", DwgVersion::AC1024, false, "", acis7_sab, true, "700 "},
      {"text of a binary model", DwgVersion::AC1021, true, kAcis7Sat, {}, false, "700 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModelerBody m;
    m.acis_data.is_binary = c.is_binary;
    m.acis_data.sat_data = c.sat;
    m.acis_data.sab_data = c.sab;
    m.acis_data.materials = {{1, 2, std::nullopt}};
    BitWriter d(c.version);
    EXPECT_FALSE(write_modeler_geometry(d, m, 0.0, false));
    const std::vector<std::uint8_t> data = d.take();
    BitReader r(data.data(), data.size(), c.version);
    EXPECT_FALSE(r.read_bit());  // data of its own
    EXPECT_EQ(r.read_bit(), c.text_flag);
    EXPECT_EQ(r.read_bitshort(), 1);
    const std::string text = read_sat_block(r, false);
    EXPECT_TRUE(text.starts_with(c.text_start)) << text;
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    // Data of its own before AC1027 call for the wireframe block, empty here.
    EXPECT_TRUE(r.read_bit());
    EXPECT_FALSE(r.read_bit());
    EXPECT_EQ(r.read_bitlong(), 0);
    EXPECT_FALSE(r.read_bit());
    EXPECT_EQ(r.read_bitlong(), 0);
    EXPECT_TRUE(r.read_bit());  // no chained block
    if (c.version >= DwgVersion::AC1021) EXPECT_EQ(r.read_bitlong(), 0);  // no materials with text
    EXPECT_FALSE(r.failed());
  }
}

// Solids whose SAB data the model does not call binary come back from the drawing
// written: as the text of their document, or, when the data does not parse, as a
// solid without data whose record still reads whole.
TEST(DwgSolidHistory, SolidsWithUnmarkedSabComeBack) {
  const auto parsed = acis::parser::parse_sat(kAcis7Sat);
  ASSERT_TRUE(std::holds_alternative<acis::AcisDocument>(parsed));
  CadDocument doc = new_default_document();
  BlockRecord space = *doc.block_records.get("*Model_Space");
  const struct {
    Handle handle;
    std::vector<std::uint8_t> sab;
  } solids[] = {{Handle{0x9A}, acis::sab::write_sab(std::get<acis::AcisDocument>(parsed))},
                {Handle{0x9B}, {'n', 'o', 't', ' ', 'S', 'A', 'B'}}};
  for (const auto& s : solids) {
    Solid3D solid;
    solid.common.handle = s.handle;
    solid.acis_data.sab_data = s.sab;
    doc.add_entity(Entity(solid));
    space.entity_handles.push_back(s.handle);
  }
  doc.block_records.insert(space);
  for (const auto& [v, header] : {std::pair{DwgVersion::AC1015, "400 "}, {DwgVersion::AC1024, "700 "}}) {
    SCOPED_TRACE(dwg_version_code(v));
    const std::optional<CadDocument> back = testing::dwg_written_and_read_checked(doc, v);
    ASSERT_TRUE(back);
    const Entity* text = back->entity(Handle{0x9A});
    const Entity* none = back->entity(Handle{0x9B});
    ASSERT_TRUE(text != nullptr && text->get_if<Solid3D>() != nullptr);
    ASSERT_TRUE(none != nullptr && none->get_if<Solid3D>() != nullptr);
    EXPECT_TRUE(text->get_if<Solid3D>()->acis_data.sat_data.starts_with(header))
        << text->get_if<Solid3D>()->acis_data.sat_data;
    EXPECT_TRUE(none->get_if<Solid3D>()->acis_data.sat_data.empty());
    EXPECT_TRUE(none->get_if<Solid3D>()->acis_data.sab_data.empty());
  }
}

// An embedded region's modeler data from AC1027 close with the revision record, as
// a reader of those files takes it; before AC1027 no revision follows.
TEST(DwgSolidHistory, RegionModelerDataCloseWithTheRevision) {
  Region region;
  region.acis_data.revision = {true, 0x12345, 7, 9, {1, 2, 3, 4, 5, 6, 7, 8}, 0xABCD};
  for (const DwgVersion v : {DwgVersion::AC1024, DwgVersion::AC1027, DwgVersion::AC1032}) {
    SCOPED_TRACE(static_cast<int>(v));
    BitWriter d(v);
    write_modeler_geometry(d, region, 0.0, true);
    const std::uint64_t bits = d.position_in_bits();
    const std::vector<std::uint8_t> data = d.take();
    BitReader r(data.data(), data.size(), v);
    EXPECT_TRUE(r.read_bit());   // no ACIS data
    EXPECT_FALSE(r.read_bit());  // no wireframe
    EXPECT_TRUE(r.read_bit());   // no chained block
    EXPECT_EQ(r.read_bitlong(), 0);  // no materials
    if (v < DwgVersion::AC1027) {
      EXPECT_EQ(r.position(), bits);
      continue;
    }
    EXPECT_TRUE(r.read_bit());
    EXPECT_EQ(r.read_bitlong(), 0x12345);
    EXPECT_EQ(r.read_bitshort(), 7);
    EXPECT_EQ(r.read_bitshort(), 9);
    for (std::uint8_t b = 1; b <= 8; ++b) EXPECT_EQ(r.read_byte(), b);
    EXPECT_EQ(r.read_bitlong(), 0xABCD);
    EXPECT_EQ(r.position(), bits);
    EXPECT_FALSE(r.failed());
  }
}

std::optional<CadDocument> read_shared(const char* name) {
  const auto path = lumetra::testing::SharedFile(name);
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  DwgReader reader;
  reader.data.assign(std::istreambuf_iterator<char>(in), {});
  auto read = read_dwg_document(reader);
  if (read.index() != 0) return std::nullopt;
  return std::move(std::get<0>(read).first);
}

TEST(DwgSolidHistory, EveryKeptNodeEncodesBack) {
  // dynblock_r2018 holds primitives, a boolean, sweeps, extrusions with their profile
  // and path curves, a loft with two sections and revolutions: each node, from the
  // pairs its read kept, encodes to a record that reads back to the same pairs.
  const std::optional<CadDocument> doc = read_shared("data/dwg/librecad/dynblock_r2018.dwg");
  if (!doc) GTEST_SKIP() << "dynblock_r2018.dwg not in the shared data";
  std::map<std::string, int> kinds;
  for (const auto& [h, pairs] : history_pairs(*doc)) {
    const std::string name = doc->object(h)->get_if<UnknownObject>()->dxf_name;
    if (name == "ACAD_EVALUATION_GRAPH") {
      // The graphs of the histories and of the dynamic blocks, with their edges: each
      // is kept whole, references to records the read did not keep included.
      const auto& raw = *doc->object(h)->get_if<UnknownObject>()->raw_dxf_codes;
      const auto subclass = std::find_if(raw.begin(), raw.end(), [](const auto& p) { return p.first == 100; });
      const std::optional<BlockEvaluationGraph> graph = evaluation_graph_from_pairs(Pairs(subclass, raw.end()));
      ASSERT_TRUE(graph) << h;
      ASSERT_FALSE(graph->nodes.empty());
      EXPECT_EQ(graph->edges.empty(), graph->nodes.size() == 1) << h;
      ++kinds[name];
      kinds["edges"] += static_cast<int>(graph->edges.size());
      continue;
    }
    const std::optional<SolidHistoryRecord> record = solid_history_from_pairs(name, pairs);
    ASSERT_TRUE(record) << name;
    ++kinds[name];
    if (name == "ACSH_HISTORY_CLASS") continue;
    if (name == "ACSH_REVOLVE_CLASS") {
      // Without the profile's type (a DXF of another writer) the revolution keeps its
      // version and angles and has no profile.
      const auto& full = std::get<SolidHistoryRevolve>(std::get<SolidHistoryNode>(*record).record);
      ASSERT_TRUE(full.sweep_entity.has_value());
      // The profile's type follows the version's first number.
      auto without = pairs;
      std::size_t at = 0;
      for (std::size_t i = 1; i < without.size(); ++i)
        if (without[i].first == 92 && without[i - 1].first == 90) at = i;
      ASSERT_NE(at, 0u);
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(at));
      const std::optional<SolidHistoryRecord> bare = solid_history_from_pairs(name, without);
      ASSERT_TRUE(bare);
      const auto& r = std::get<SolidHistoryRevolve>(std::get<SolidHistoryNode>(*bare).record);
      EXPECT_FALSE(r.sweep_entity.has_value());
      EXPECT_EQ(r.head.operation_major, full.head.operation_major);
      EXPECT_EQ(r.revolve_angle, full.revolve_angle);
    }
    BitWriter d(DwgVersion::AC1018), hw(DwgVersion::AC1018);
    SolidHistoryStreams out{d, hw, [](Handle x) { return x; }, {}, 0.0};
    write_solid_history_node(out, std::get<SolidHistoryNode>(*record));
    const std::uint64_t end = d.position_in_bits();
    std::vector<std::uint8_t> data = d.take(), handles = hw.take();
    BitReader r(data.data(), data.size(), DwgVersion::AC1018), hr(handles.data(), handles.size(), DwgVersion::AC1018);
    ObjectBody body{r, hr, DwgVersion::AC1018, h, end, nullptr};
    DxfPairs back;
    read_object_body(name, body, back);
    EXPECT_FALSE(r.failed() || hr.failed() || body.not_kept) << name;
    EXPECT_EQ(r.position(), end) << name;
    EXPECT_TRUE(same_pairs(back, pairs)) << name << " " << h;
  }
  EXPECT_EQ(kinds["ACSH_LOFT_CLASS"], 1);
  EXPECT_EQ(kinds["ACSH_EXTRUSION_CLASS"], 2);
  EXPECT_EQ(kinds["ACSH_SWEEP_CLASS"], 1);
  EXPECT_EQ(kinds["ACSH_SPHERE_CLASS"], 4);
  EXPECT_EQ(kinds["ACAD_EVALUATION_GRAPH"], 27);
  EXPECT_EQ(kinds["edges"], 123);
}

}  // namespace
}  // namespace dwgforge::io::dwg
