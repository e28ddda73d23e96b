#include "io/loft_surface_curves.h"

#include <gtest/gtest.h>

#include <string>

#include "entities/entity.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/writer/dxf_writer.h"
#include "objects/cad_object.h"
#include "objects/dynamic_block.h"
#include "objects/layout.h"
#include "objects/underlay_definition.h"

namespace dwgforge::io {
namespace {

std::vector<std::int16_t> codes_of(const XRecord& r) {
  std::vector<std::int16_t> out;
  for (const XRecordValue& v : r.values) out.push_back(v.code);
  return out;
}

std::vector<std::size_t> chunk_sizes(const XRecord& r) {
  std::vector<std::size_t> out;
  for (const XRecordValue& v : r.values) {
    if (v.code == 310) out.push_back(v.bytes.size());
  }
  return out;
}

XRecordValue value(std::int16_t code, std::int64_t i) { return XRecordValue::of_integer(code, i); }
XRecordValue real_value(std::int16_t code, double d) { return XRecordValue::of_real(code, d); }
XRecordValue handle_of(std::int16_t code, Handle h) { return XRecordValue::of_handle(code, h); }
XRecordValue chunk(std::size_t n) { return XRecordValue::of_bytes(310, std::vector<std::uint8_t>(n, 0)); }

// A record of the solid-history family under its handle and owner.
DynamicBlockObject history_record(Handle handle, Handle owner, const char* dxf_name, const char* class_name,
                                  DynamicBlockKind kind) {
  DynamicBlockObject o;
  o.handle = handle;
  o.owner_handle = owner;
  o.dxf_name = dxf_name;
  o.class_name = class_name;
  o.data.kind = kind;
  return o;
}

// A solid history under its handle and owner.
void add_history(CadDocument& doc, Handle h, Handle owner) {
  DynamicBlockObject o =
      history_record(h, owner, "ACSH_HISTORY_CLASS", "AcDbShHistory", DynamicBlockKind::SolidHistory);
  o.data.payload = SolidHistory{};
  doc.set_object(h, CadObject(o));
}

void add_surface(CadDocument& doc, Handle h, SurfaceData data, std::optional<Handle> xdictionary,
                 std::optional<Handle> history) {
  Surface s;
  s.common.handle = h;
  s.common.xdictionary_handle = xdictionary;
  s.surface_data = std::move(data);
  s.history_handle = history;
  doc.add_entity(Entity(Boxed<Surface>(std::move(s))));
}

TEST(LoftSurfaceCodec, LoftOptionsRecordLayout) {
  SolidHistoryLoftParameters p;
  p.normals = 65537;  // kept as its low 16 bits
  p.closed = true;
  XRecord r = encode_loft_options(p);
  EXPECT_EQ(r.name, "VUZIZOVE_LOFT_OPTIONS_V1");
  EXPECT_EQ(r.cloning_flag, 0);
  EXPECT_EQ(codes_of(r), (std::vector<std::int16_t>{90, 70, 40, 41, 42, 43, 71, 72, 44, 45, 290, 291, 292, 293}));
  EXPECT_EQ(r.values[1].integer, 1);
  // Each flag alone sets its own code: closed 290, surface 291, align direction 292,
  // periodic 293, which is not the order of the parameters' fields.
  const struct {
    bool SolidHistoryLoftParameters::*flag;
    std::int16_t code;
  } flags[] = {{&SolidHistoryLoftParameters::closed, 290},
               {&SolidHistoryLoftParameters::surface, 291},
               {&SolidHistoryLoftParameters::align_direction, 292},
               {&SolidHistoryLoftParameters::periodic, 293}};
  for (const auto& f : flags) {
    SolidHistoryLoftParameters one;
    one.*f.flag = true;
    const XRecord set = encode_loft_options(one);
    for (std::size_t i = 10; i < 14; ++i) {
      EXPECT_EQ(set.values[i].integer, set.values[i].code == f.code ? 1 : 0) << f.code << " at " << set.values[i].code;
    }
  }
  p.section_counts = {2, 2, 3};
  for (std::size_t bytes : {300u, 127u, 128u}) {
    EmbeddedUnknown path;
    path.type_code = 20;
    path.bit_count = bytes * 8;
    path.bytes.assign(bytes, 0x5A);
    p.path_entity = EmbeddedEntity(path);
    r = encode_loft_options(p);
    ASSERT_EQ(r.values.size(), 14u + 3u + 2u + chunk_sizes(r).size());
    for (std::size_t i = 14; i < 17; ++i) EXPECT_EQ(r.values[i].code, 91);
    EXPECT_EQ(r.values[17].code, 92);
    EXPECT_EQ(r.values[17].integer, 20);
    EXPECT_EQ(r.values[18].integer, static_cast<std::int64_t>(bytes * 8));
    const std::vector<std::size_t> want = bytes == 300   ? std::vector<std::size_t>{127, 127, 46}
                                          : bytes == 127 ? std::vector<std::size_t>{127}
                                                         : std::vector<std::size_t>{127, 1};
    EXPECT_EQ(chunk_sizes(r), want) << bytes;
    // The reader takes the record back whole.
    const std::optional<SolidHistoryLoftParameters> back = decode_loft_options(r.values);
    ASSERT_TRUE(back) << bytes;
    EXPECT_EQ(back->section_counts, p.section_counts);
    EXPECT_TRUE(back->path_entity == p.path_entity);
    EXPECT_EQ(back->normals, 1);
  }
}

// The reader's rules: defaults for the optional codes, and a record that breaks a
// rule is refused whole.
TEST(LoftSurfaceCodec, LoftOptionsRecordRules) {
  std::vector<XRecordValue> base{value(90, 1), value(70, 2), real_value(40, 0.5), real_value(41, 0.25),
                                 real_value(42, 1), real_value(43, 2), value(290, 0), value(291, 1), value(292, 0)};
  const std::optional<SolidHistoryLoftParameters> p = decode_loft_options(base);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->start_continuity, 1);
  EXPECT_EQ(p->end_continuity, 1);
  EXPECT_EQ(p->start_bulge, 0.5);
  EXPECT_EQ(p->end_bulge, 0.5);
  EXPECT_TRUE(p->periodic);
  EXPECT_TRUE(p->surface);
  EXPECT_FALSE(p->path_entity);
  auto with = [&](XRecordValue v) {
    std::vector<XRecordValue> out = base;
    for (XRecordValue& x : out) {
      if (x.code == v.code) {
        x = v;
        return out;
      }
    }
    out.push_back(v);
    return out;
  };
  for (const auto& bad : {with(value(70, 7)), with(real_value(42, -1.0)), with(value(91, 0)), with(value(92, 19)),
                          with(value(290, 2)), with(real_value(90, 1.0)), with(value(71, 2)),
                          // a path's bit count or chunk of another kind, with no path type given
                          with(real_value(93, 8.0)), with(value(310, 0))}) {
    EXPECT_FALSE(decode_loft_options(bad));
  }
}

TEST(LoftSurfaceCodec, LoftOptionsSectionCountsAtMostAHundredThousand) {
  std::vector<XRecordValue> v{value(90, 1), value(70, 0), real_value(40, 0), real_value(41, 0),
                              real_value(42, 0), real_value(43, 0), value(290, 0), value(291, 0), value(292, 0)};
  v.insert(v.end(), 100000, value(91, 100000));
  const std::optional<SolidHistoryLoftParameters> p = decode_loft_options(v);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->section_counts.size(), 100000u);
  v.push_back(value(91, 1));
  EXPECT_FALSE(decode_loft_options(v));
}

TEST(LoftSurfaceCodec, ReferencesAndCurvesRecords) {
  LoftedSurfaceData l;
  l.path_curve = 0x44;
  XRecord refs = encode_loft_references(l);
  EXPECT_EQ(codes_of(refs), (std::vector<std::int16_t>{90, 91, 92, 93, 330}));
  EXPECT_EQ(refs.values[3].integer, 1);
  // Two sections and a path: three handles; a fourth makes the record invalid.
  std::vector<XRecordValue> v{value(90, 1), value(91, 2), value(92, 0), value(93, 1),
                              handle_of(330, 0x40), handle_of(330, 0x41), handle_of(330, 0x42)};
  const std::optional<LoftReferences> r = decode_loft_references(v);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cross_sections, (std::vector<Handle>{0x40, 0x41}));
  EXPECT_EQ(r->path_curve, std::optional<Handle>(0x42));
  v.push_back(handle_of(330, 0x43));
  EXPECT_FALSE(decode_loft_references(v));
  v.pop_back();
  v[3].integer = 2;
  EXPECT_FALSE(decode_loft_references(v));

  Line line;
  line.start = {1, 2, 3};
  line.end = {4, 5, 6};
  Circle circle;
  circle.center = {1, 1, 0};
  circle.radius = 2;
  l.cross_section_entities = {EmbeddedEntity(line), EmbeddedEntity(circle)};
  l.path_entity = EmbeddedEntity(line);
  const XRecord curves = encode_loft_curves(l);
  const std::optional<LoftCurves> c = decode_loft_curves(curves.values);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->cross_sections.size(), 2u);
  EXPECT_TRUE(c->cross_sections[0] == EmbeddedEntity(line));
  EXPECT_TRUE(std::holds_alternative<Circle>(c->cross_sections[1]));
  EXPECT_TRUE(c->path == EmbeddedEntity(line));
  // A chunk one byte too long, a second path, or a trailing value: refused.
  std::vector<XRecordValue> longer = curves.values;
  longer[4].bytes.push_back(0);
  EXPECT_FALSE(decode_loft_curves(longer));
  std::vector<XRecordValue> trailing = curves.values;
  trailing.push_back(value(71, 0));
  EXPECT_FALSE(decode_loft_curves(trailing));
  std::vector<XRecordValue> second_path{value(90, 1), value(70, 2), value(91, 20), value(92, 8), chunk(1),
                                        value(70, 2), value(91, 20), value(92, 8), chunk(1)};
  EXPECT_FALSE(decode_loft_curves(second_path));
  second_path.resize(5);
  const std::optional<LoftCurves> kept = decode_loft_curves(second_path);
  ASSERT_TRUE(kept);  // a kind not decoded is kept as its bits
  EXPECT_TRUE(kept->path && std::holds_alternative<EmbeddedUnknown>(*kept->path));
}

// A small drawing: a line, a circle, a lofted surface lofted from them with a
// history of one loft node that has parameters.
CadDocument lofted_drawing() {
  CadDocument doc;
  doc.header.handseed = 0x100;
  Line line;
  line.common.handle = 0x40;
  line.end = {10, 0, 0};
  doc.add_entity(Entity(line));
  Circle circle;
  circle.common.handle = 0x41;
  circle.radius = 3;
  doc.add_entity(Entity(circle));
  Surface s;
  s.common.handle = 0x42;
  s.kind = SurfaceKind::Lofted;
  LoftedSurfaceData l;
  l.cross_sections = {0x41};
  l.guide_curves = {0x99};  // names nothing: the guides stay unresolved
  l.path_curve = 0x40;
  s.surface_data = l;
  s.history_handle = 0x50;
  doc.add_entity(Entity(Boxed<Surface>(std::move(s))));
  BlockRecord model;
  model.name = "*Model_Space";
  model.entity_handles = {0x40, 0x41, 0x42};
  doc.block_records.insert(model);
  DynamicBlockObject h =
      history_record(0x50, 0x42, "ACSH_HISTORY_CLASS", "AcDbShHistory", DynamicBlockKind::SolidHistory);
  SolidHistory history;
  history.history_node_id = 7;
  h.data.payload = history;
  doc.set_object(0x50, CadObject(h));
  DynamicBlockObject n =
      history_record(0x51, 0x50, "ACSH_LOFT_CLASS", "AcDbShLoft", DynamicBlockKind::SolidHistoryNode);
  SolidHistoryNode node;
  node.kind = SolidHistoryKind::Loft;
  SolidHistoryLoft loft;
  loft.head.base.step_id = 7;
  loft.head.base.eval.parent_id = -1;
  SolidHistoryLoftParameters params;
  params.normals = 3;
  params.start_magnitude = 2;
  params.start_continuity = 1;
  params.section_counts = {2};
  loft.parameters = params;
  node.record = loft;
  n.data.payload = node;
  doc.set_object(0x51, CadObject(n));
  return doc;
}

// The two scans over the entity list: lofted surfaces with curves, or with a curves
// record for curves that are gone; surfaces of any kind that own their history, or
// whose dictionary holds a history record. Curve copies come from the kinds a loft takes.
TEST(LoftSurfaceCodec, ScansPickTheSurfacesToTreat) {
  CadDocument doc;
  Circle circle;
  circle.common.handle = 0x10;
  circle.radius = 2;
  doc.add_entity(Entity(circle));
  Text text;
  text.common.handle = 0x11;
  doc.add_entity(Entity(text));
  Insert insert;
  insert.common.handle = 0x12;
  doc.add_entity(Entity(insert));
  auto dictionary = [&](Handle h, std::string_view entry) {
    Dictionary d;
    d.handle = h;
    d.entries = {{std::string(entry), h + 1}};
    doc.set_object(h, CadObject(d));
    return h;
  };
  LoftedSurfaceData two;
  two.cross_section_entities = {EmbeddedEntity(circle), EmbeddedEntity(circle)};
  add_surface(doc, 0x20, two, std::nullopt, std::nullopt);  // curves: taken
  add_surface(doc, 0x21, LoftedSurfaceData{}, std::nullopt, std::nullopt);  // nothing: skipped
  add_surface(doc, 0x22, LoftedSurfaceData{}, dictionary(0x40, kLoftCurvesRecord), std::nullopt);  // gone curves: taken
  add_history(doc, 0x50, 0x23);
  add_surface(doc, 0x23, ExtrudedSurfaceData{}, std::nullopt, 0x50);  // own history: valid
  add_history(doc, 0x51, 0x10);
  add_surface(doc, 0x24, RevolvedSurfaceData{}, std::nullopt, 0x51);  // another's: skipped
  add_surface(doc, 0x25, RevolvedSurfaceData{}, dictionary(0x42, kSurfaceHistoryRecord), 0x51);  // another's, record: invalid

  LoftCurveSurfaces curves(doc);
  std::optional<LoftCurvesItem> a = curves.next();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->surface, 0x20u);
  ASSERT_EQ(a->cross_sections.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Circle>(a->cross_sections[1]));
  EXPECT_TRUE(a->guides.empty());
  EXPECT_FALSE(a->path);
  std::optional<LoftCurvesItem> b = curves.next();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->surface, 0x22u);
  EXPECT_EQ(b->xdictionary, std::optional<Handle>(0x40));
  EXPECT_TRUE(b->cross_sections.empty() && b->guides.empty() && !b->path);
  EXPECT_FALSE(curves.next());

  HistorySurfaces histories(doc);
  std::vector<std::tuple<Handle, bool, Handle>> got;
  while (std::optional<SurfaceHistoryItem> item = histories.next()) got.emplace_back(item->surface, item->valid, item->history);
  EXPECT_EQ(got, (std::vector<std::tuple<Handle, bool, Handle>>{{0x23, true, 0x50}, {0x25, false, 0x51}}));

  const std::optional<EmbeddedEntity> copy = embedded_curve_of_entity(doc, 0x10);
  ASSERT_TRUE(copy && std::holds_alternative<Circle>(*copy));
  EXPECT_EQ(std::get<Circle>(*copy).radius, 2.0);
  for (Handle none : {Handle{0x11}, Handle{0x12}, Handle{0x99}}) EXPECT_FALSE(embedded_curve_of_entity(doc, none)) << none;
}

// After a read, the records fill only what the file left empty: curves the file gave
// stay, a history record naming another surface's history is ignored, and a surface
// with a history keeps it.
TEST(LoftSurfaceCodec, RestoreFillsOnlyWhatTheFileLeftEmpty) {
  CadDocument doc;
  Circle circle;
  circle.common.handle = 0x10;
  circle.radius = 2;
  doc.add_entity(Entity(circle));
  auto records = [&](Handle dictionary, Handle owner, std::vector<std::pair<std::string_view, XRecord>> named) {
    Dictionary d;
    d.handle = dictionary;
    d.owner_handle = owner;
    Handle h = dictionary;
    for (auto& [name, x] : named) {
      x.handle = ++h;
      x.owner_handle = dictionary;
      d.entries.emplace_back(std::string(name), h);
      doc.set_object(h, CadObject(x));
    }
    doc.set_object(dictionary, CadObject(d));
  };
  auto history_record_to = [](Handle history) {
    XRecord x;
    x.values = {value(90, 1), handle_of(330, history)};
    return x;
  };
  Circle given = circle;
  given.radius = 7;
  LoftedSurfaceData from_file;
  from_file.cross_section_entities = {EmbeddedEntity(given)};
  LoftedSurfaceData line_loft;
  Line line;
  line.end = {1, 0, 0};
  line_loft.cross_section_entities = {EmbeddedEntity(line)};
  XRecord references;
  references.values = {value(90, 1), value(91, 1), value(92, 0), value(93, 0), handle_of(330, 0x10)};

  add_history(doc, 0x50, 0x21);
  add_history(doc, 0x51, 0x21);
  add_history(doc, 0x52, 0x22);
  add_surface(doc, 0x20, from_file, 0x30, std::nullopt);
  records(0x30, 0x20, {{kLoftReferencesRecord, references}, {kLoftCurvesRecord, encode_loft_curves(line_loft)},
                       {kSurfaceHistoryRecord, history_record_to(0x50)}});
  add_surface(doc, 0x21, LoftedSurfaceData{}, 0x38, 0x51);
  records(0x38, 0x21, {{kSurfaceHistoryRecord, history_record_to(0x50)}});
  add_surface(doc, 0x22, LoftedSurfaceData{}, 0x40, std::nullopt);
  records(0x40, 0x22, {{kLoftCurvesRecord, encode_loft_curves(line_loft)}, {kSurfaceHistoryRecord, history_record_to(0x52)}});

  restore_loft_surface_codecs(doc);
  auto surface_at = [&](Handle h) { return doc.entity(h)->get_if<Boxed<Surface>>()->get(); };
  auto loft_at = [&](Handle h) { return std::get<LoftedSurfaceData>(surface_at(h)->surface_data); };
  EXPECT_EQ(loft_at(0x20).cross_sections, std::vector<Handle>{0x10});
  ASSERT_EQ(loft_at(0x20).cross_section_entities.size(), 1u);
  EXPECT_EQ(std::get<Circle>(loft_at(0x20).cross_section_entities[0]).radius, 7.0);
  EXPECT_FALSE(surface_at(0x20)->history_handle);  // the history is another surface's
  EXPECT_EQ(surface_at(0x21)->history_handle, std::optional<Handle>(0x51));
  ASSERT_EQ(loft_at(0x22).cross_section_entities.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Line>(loft_at(0x22).cross_section_entities[0]));
  EXPECT_EQ(surface_at(0x22)->history_handle, std::optional<Handle>(0x52));
}

TEST(LoftSurfaceCodec, PrepareLeavesPlainDrawingsAlone) {
  CadDocument doc;
  Line line;
  line.common.handle = 0x40;
  doc.add_entity(Entity(line));
  EXPECT_FALSE(prepare_loft_surface_records(doc));
}

const Dictionary* dictionary_named(const CadDocument& doc, std::optional<Handle> h) {
  if (!h) return nullptr;
  const CadObject* o = doc.object(*h);
  return o != nullptr ? o->get_if<Dictionary>() : nullptr;
}

const XRecord* record_in(const CadDocument& doc, std::optional<Handle> dictionary, std::string_view name) {
  const Dictionary* d = dictionary_named(doc, dictionary);
  if (d == nullptr) return nullptr;
  for (const auto& [n, h] : d->entries) {
    if (n == name) {
      const CadObject* o = doc.object(h);
      return o != nullptr ? o->get_if<XRecord>() : nullptr;
    }
  }
  return nullptr;
}

TEST(LoftSurfaceCodec, PrepareStoresRecordsAndGraph) {
  const CadDocument given = lofted_drawing();
  std::optional<CadDocument> prepared = prepare_loft_surface_records(given);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(given.objects().size(), 2u);  // the caller's document is untouched
  const CadDocument& doc = *prepared;
  // One node: a graph of one node whose data are all -1, no edges, the history now
  // at node 1 and owned by the graph.
  const auto* h = doc.object(0x50)->get_if<DynamicBlockObject>();
  ASSERT_NE(h, nullptr);
  const SolidHistory& history = std::get<SolidHistory>(h->data.payload);
  EXPECT_EQ(history.history_node_id, 1);
  const auto* g = doc.object(history.owner)->get_if<DynamicBlockObject>();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->dxf_name, "ACAD_EVALUATION_GRAPH");
  EXPECT_EQ(g->owner_handle, 0x50u);
  const BlockEvaluationGraph& graph = std::get<BlockEvaluationGraph>(g->data.payload);
  ASSERT_EQ(graph.nodes.size(), 1u);
  EXPECT_TRUE(graph.edges.empty());
  EXPECT_EQ(graph.nodes[0].node_data, (std::array<std::int32_t, 4>{-1, -1, -1, -1}));
  EXPECT_EQ(graph.nodes[0].expression, 0x51u);
  EXPECT_TRUE(doc.classes.contains("ACAD_EVALUATION_GRAPH"));
  // The loft node's parameters in its dictionary.
  const auto* node = doc.object(0x51)->get_if<DynamicBlockObject>();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->owner_handle, history.owner);
  const XRecord* options = record_in(doc, node->xdictionary_handle, kLoftOptionsRecord);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->owner_handle, *node->xdictionary_handle);
  // The surface: its references, its embedded curves (the guide list, naming a
  // missing entity, resolves to nothing) and its history link.
  const Entity* s = doc.entity(0x42);
  const auto& l = std::get<LoftedSurfaceData>(s->get_if<Boxed<Surface>>()->get()->surface_data);
  ASSERT_EQ(l.cross_section_entities.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Circle>(l.cross_section_entities[0]));
  EXPECT_TRUE(l.guide_entities.empty());
  EXPECT_TRUE(l.path_entity && std::holds_alternative<Line>(*l.path_entity));
  for (std::string_view name : {kLoftReferencesRecord, kLoftCurvesRecord, kSurfaceHistoryRecord}) {
    EXPECT_NE(record_in(doc, s->common().xdictionary_handle, name), nullptr) << name;
  }
  // A second pass over the prepared document reuses every record's handle.
  std::optional<CadDocument> again = prepare_loft_surface_records(doc);
  ASSERT_TRUE(again);
  for (std::string_view name : {kLoftReferencesRecord, kLoftCurvesRecord, kSurfaceHistoryRecord}) {
    EXPECT_EQ(record_in(*again, s->common().xdictionary_handle, name)->handle,
              record_in(doc, s->common().xdictionary_handle, name)->handle)
        << name;
  }
}

// The write pass fills from the document only the lists a surface holds empty and a
// missing path: curves the surface already carries stay, although its handles name
// other entities (the circle and the line of the drawing).
TEST(LoftSurfaceCodec, PrepareKeepsTheCurvesASurfaceCarries) {
  CadDocument given = lofted_drawing();
  Ellipse section;
  section.minor_axis_ratio = 0.25;
  Spline path;
  path.degree = 3;
  auto& l = std::get<LoftedSurfaceData>(given.entity_mut(0x42)->get_if<Boxed<Surface>>()->get()->surface_data);
  l.cross_section_entities = {EmbeddedEntity(section)};
  l.path_entity = EmbeddedEntity(path);
  std::optional<CadDocument> prepared = prepare_loft_surface_records(given);
  ASSERT_TRUE(prepared);
  const auto& kept = std::get<LoftedSurfaceData>(prepared->entity(0x42)->get_if<Boxed<Surface>>()->get()->surface_data);
  ASSERT_EQ(kept.cross_section_entities.size(), 1u);
  EXPECT_EQ(std::get<Ellipse>(kept.cross_section_entities[0]).minor_axis_ratio, 0.25);
  ASSERT_TRUE(kept.path_entity);
  EXPECT_EQ(std::get<Spline>(*kept.path_entity).degree, 3);
  EXPECT_EQ(kept.cross_sections, std::vector<Handle>{0x41});
}

// A seed left behind by the caller (an object stored at it) gives no new record that
// object's handle: the handles in use are counted before any is given out.
TEST(LoftSurfaceCodec, PrepareGivesOutNoHandleInUse) {
  CadDocument given = lofted_drawing();
  XRecord stored;
  stored.handle = given.header.handseed;
  stored.values = {value(90, 5)};
  given.set_object(stored.handle, CadObject(stored));
  std::optional<CadDocument> prepared = prepare_loft_surface_records(given);
  ASSERT_TRUE(prepared);
  const CadObject* o = prepared->object(stored.handle);
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->get_if<XRecord>(), nullptr);
  EXPECT_EQ(o->get_if<XRecord>()->values, stored.values);
  EXPECT_GT(prepared->header.handseed, stored.handle);
}

// Parameters removed from a loft node take their record, its entry and its mark
// with them; an entry differing only in letter case is replaced by the exact name.
TEST(LoftSurfaceCodec, StaleRecordsRemovedAndNamesMended) {
  CadDocument doc = *prepare_loft_surface_records(lofted_drawing());
  auto* node = doc.object_mut(0x51)->get_if<DynamicBlockObject>();
  const Handle dict = *node->xdictionary_handle;
  const Handle record = record_in(doc, dict, kLoftOptionsRecord)->handle;
  std::get<SolidHistoryLoft>(std::get<SolidHistoryNode>(node->data.payload).record).parameters.reset();
  // The node's entry is found whatever its letter case.
  for (auto& [n, h] : doc.object_mut(dict)->get_if<Dictionary>()->entries) {
    if (n == kLoftOptionsRecord) n = "Vuzizove_Loft_Options_V1";
  }
  const Handle surface_dict = *doc.entity(0x42)->common().xdictionary_handle;
  auto* sd = doc.object_mut(surface_dict)->get_if<Dictionary>();
  for (auto& [n, h] : sd->entries) {
    if (n == kLoftCurvesRecord) n = "vuzizove_loft_curves_v1";
  }
  std::optional<CadDocument> prepared = prepare_loft_surface_records(doc);
  ASSERT_TRUE(prepared);
  const Dictionary* d = dictionary_named(*prepared, dict);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->entries.empty());
  EXPECT_FALSE(Dictionary::is_listed_hard_owned(d->hard_owned_names, kLoftOptionsRecord));
  EXPECT_EQ(prepared->object(record), nullptr);
  const Dictionary* s = dictionary_named(*prepared, surface_dict);
  std::size_t curves = 0;
  for (const auto& [n, h] : s->entries) {
    EXPECT_NE(n, "vuzizove_loft_curves_v1");
    curves += n == kLoftCurvesRecord ? 1 : 0;
  }
  EXPECT_EQ(curves, 1u);
}

// A history of two nodes, the second the child of the first, gets a graph with one
// edge from the first to the second; a history whose chain misses a node gets none.
// The nodes a history owns, directly or through a chain of nodes no longer than 16
// links, ordered by step then handle with unknown nodes last; and whether the
// history names an evaluation graph.
TEST(LoftSurfaceCodec, HistoryNodesOrderedByStep) {
  CadDocument doc = lofted_drawing();
  doc.take_object(0x51);
  auto node_object = [&](Handle handle, Handle owner, std::optional<std::int32_t> step) {
    DynamicBlockObject n =
        history_record(handle, owner, "ACSH_BOX_CLASS", "AcDbShBox", DynamicBlockKind::SolidHistoryNode);
    SolidHistoryNode node;
    if (step) {
      node.kind = SolidHistoryKind::Box;
      SolidHistoryBox box;
      box.head.base.step_id = *step;
      node.record = box;
    }
    n.data.payload = node;
    doc.set_object(handle, CadObject(n));
  };
  node_object(0x30, 0x50, 3);
  node_object(0x31, 0x50, 1);
  node_object(0x32, 0x50, 2);
  node_object(0x33, 0x50, std::nullopt);  // an unknown node
  node_object(0x29, 0x30, 2);             // below another node, same step as 0x32
  // A chain of 18 nodes below the history: the owner of the last one needs 17 owner
  // links to reach the history, one too many.
  for (Handle h = 0x60; h <= 0x71; ++h) node_object(h, h == 0x60 ? 0x50 : h - 1, 20);
  Line line;
  line.common.handle = 0x44;
  doc.add_entity(Entity(line));

  const std::optional<HistoryNodes> owned = history_nodes_of(doc, 0x42);
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->history, 0x50u);
  EXPECT_FALSE(owned->graph_present);
  EXPECT_EQ(owned->graph, kNoHandle);
  std::vector<Handle> want = {0x31, 0x29, 0x32, 0x30};
  for (Handle h = 0x60; h <= 0x70; ++h) want.push_back(h);
  want.push_back(0x33);
  EXPECT_EQ(owned->nodes, want);
  EXPECT_FALSE(history_nodes_of(doc, 0x44));  // a line has no history

  DynamicBlockObject graph =
      history_record(0x80, 0x50, "ACAD_EVALUATION_GRAPH", "AcDbEvalGraph", DynamicBlockKind::EvaluationGraph);
  graph.data.payload = BlockEvaluationGraph{};
  doc.set_object(0x80, CadObject(graph));
  auto* h = doc.object_mut(0x50)->get_if<DynamicBlockObject>();
  std::get<SolidHistory>(h->data.payload).owner = 0x80;
  const std::optional<HistoryNodes> anchored = history_nodes_of(doc, 0x42);
  ASSERT_TRUE(anchored);
  EXPECT_TRUE(anchored->graph_present);
  EXPECT_EQ(anchored->graph, 0x80u);
  std::get<SolidHistory>(h->data.payload).owner = 0x31;  // a node, not a graph
  EXPECT_FALSE(history_nodes_of(doc, 0x42)->graph_present);
}

TEST(LoftSurfaceCodec, NodeFoundByItsId) {
  CadDocument doc;
  // (handle, kind known, evaluation id, step)
  auto node_object = [&](Handle handle, bool known, std::int32_t eval_id, std::int32_t step) {
    DynamicBlockObject n =
        history_record(handle, 0x50, "ACSH_BOX_CLASS", "AcDbShBox", DynamicBlockKind::SolidHistoryNode);
    SolidHistoryNode node;
    SolidHistoryBox box;
    box.head.base.eval.node_id = eval_id;
    box.head.base.step_id = step;
    node.record = box;
    if (known) node.kind = SolidHistoryKind::Box;
    n.data.payload = node;
    doc.set_object(handle, CadObject(n));
  };
  node_object(0x30, false, 4, 4);  // unknown: no id
  node_object(0x31, true, 0, 4);   // no evaluation id: its step
  node_object(0x32, true, 4, 9);   // the evaluation id stands
  node_object(0x33, true, 7, 4);
  add_history(doc, 0x50, 0x42);    // not a node
  const std::vector<Handle> nodes = {0x50, 0x77, 0x30, 0x33, 0x31, 0x32};
  const struct {
    std::int32_t id;
    std::optional<Handle> want;
  } cases[] = {{4, 0x31}, {7, 0x33}, {9, std::nullopt}, {0, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(find_node_handle_by_id(doc, nodes, c.id), c.want) << c.id;
  EXPECT_FALSE(find_node_handle_by_id(doc, {}, 4));
}

TEST(LoftSurfaceCodec, GraphFollowsTheNodeChain) {
  CadDocument doc = lofted_drawing();
  auto node = *doc.object(0x51)->get_if<DynamicBlockObject>();
  auto& first = std::get<SolidHistoryLoft>(std::get<SolidHistoryNode>(node.data.payload).record);
  first.head.base.step_id = 3;
  node.handle = 0x52;
  doc.set_object(0x52, CadObject(node));
  auto& second = std::get<SolidHistoryLoft>(
      std::get<SolidHistoryNode>(doc.object_mut(0x51)->get_if<DynamicBlockObject>()->data.payload).record);
  second.head.base.eval.parent_id = 3;  // the history's current node 7 follows node 3
  std::optional<CadDocument> p = prepare_loft_surface_records(doc);
  ASSERT_TRUE(p);
  const SolidHistory& h = std::get<SolidHistory>(p->object(0x50)->get_if<DynamicBlockObject>()->data.payload);
  EXPECT_EQ(h.history_node_id, 2);
  const auto& g = std::get<BlockEvaluationGraph>(p->object(h.owner)->get_if<DynamicBlockObject>()->data.payload);
  ASSERT_EQ(g.nodes.size(), 2u);
  EXPECT_EQ(g.nodes[0].expression, 0x52u);
  EXPECT_EQ(g.nodes[1].expression, 0x51u);
  EXPECT_EQ(g.nodes[0].node_data, (std::array<std::int32_t, 4>{-1, -1, 0, 0}));
  EXPECT_EQ(g.nodes[1].node_data, (std::array<std::int32_t, 4>{0, 0, -1, -1}));
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0].source_node, 0);
  EXPECT_EQ(g.edges[0].destination_node, 1);
  EXPECT_EQ(g.first_node_id, 2);
  // A solid of the same history, after the surface: the chain is read from the graph
  // just made, and the graph made again under a new handle, the first one left.
  Solid3D solid;
  solid.common.handle = 0x43;
  solid.history_handle = 0x50;
  CadDocument both = doc;
  both.add_entity(Entity(solid));
  std::optional<CadDocument> shared = prepare_loft_surface_records(both);
  ASSERT_TRUE(shared);
  const SolidHistory& hh = std::get<SolidHistory>(shared->object(0x50)->get_if<DynamicBlockObject>()->data.payload);
  EXPECT_EQ(hh.history_node_id, 2);
  const auto* remade = shared->object(hh.owner)->get_if<DynamicBlockObject>();
  ASSERT_NE(remade, nullptr);
  const auto& g2 = std::get<BlockEvaluationGraph>(remade->data.payload);
  ASSERT_EQ(g2.nodes.size(), 2u);
  EXPECT_EQ(g2.nodes[0].expression, 0x52u);
  EXPECT_EQ(g2.nodes[1].expression, 0x51u);
  EXPECT_EQ(g2.edges.size(), 1u);
  EXPECT_EQ(remade->owner_handle, 0x50u);
  std::size_t graphs = 0;
  for (const auto& [handle, o] : shared->objects()) {
    const auto* d = o.get_if<DynamicBlockObject>();
    if (d != nullptr && std::holds_alternative<BlockEvaluationGraph>(d->data.payload)) {
      ++graphs;
      EXPECT_TRUE(handle == hh.owner || handle < hh.owner) << handle;
    }
  }
  EXPECT_EQ(graphs, 2u);
  for (Handle n : {Handle{0x51}, Handle{0x52}}) {
    EXPECT_EQ(shared->object(n)->get_if<DynamicBlockObject>()->owner_handle, hh.owner) << n;
  }
  // Node 3 gone: the chain from node 7 names nothing, and no graph is made.
  doc.take_object(0x52);
  p = prepare_loft_surface_records(doc);
  ASSERT_TRUE(p);
  EXPECT_EQ(std::get<SolidHistory>(p->object(0x50)->get_if<DynamicBlockObject>()->data.payload).owner, kNoHandle);
}

// A surface whose extension dictionary another entity names too, or that another
// owns, gets a dictionary of its own under a new handle; the other entity's stays as
// it was.
TEST(LoftSurfaceCodec, SharedDictionaryCopiedBeforeRecordsAreAdded) {
  CadDocument doc = lofted_drawing();
  Dictionary shared;
  shared.handle = 0x60;
  shared.owner_handle = 0x40;
  doc.set_object(0x60, CadObject(shared));
  doc.entity_mut(0x40)->common().xdictionary_handle = 0x60;
  doc.entity_mut(0x42)->common().xdictionary_handle = 0x60;
  std::optional<CadDocument> p = prepare_loft_surface_records(doc);
  ASSERT_TRUE(p);
  const std::optional<Handle> own = p->entity(0x42)->common().xdictionary_handle;
  ASSERT_TRUE(own);
  EXPECT_NE(*own, 0x60u);
  EXPECT_EQ(dictionary_named(*p, own)->owner_handle, 0x42u);
  EXPECT_EQ(p->entity(0x40)->common().xdictionary_handle, std::optional<Handle>(0x60));
  EXPECT_TRUE(dictionary_named(*p, Handle{0x60})->entries.empty());

  // Named by the surface alone but recorded as another's: copied all the same.
  doc.entity_mut(0x40)->common().xdictionary_handle.reset();
  p = prepare_loft_surface_records(doc);
  ASSERT_TRUE(p);
  const std::optional<Handle> copied = p->entity(0x42)->common().xdictionary_handle;
  ASSERT_TRUE(copied);
  EXPECT_NE(*copied, 0x60u);
  EXPECT_EQ(dictionary_named(*p, copied)->owner_handle, 0x42u);
  EXPECT_TRUE(dictionary_named(*p, Handle{0x60})->entries.empty());
}

// The document queries around the payload records: entry lookup without regard to
// case, removal of an entry with the record only it owned, owners and owner chains.
TEST(LoftSurfaceCodec, DictionaryEntriesAndOwners) {
  CadDocument doc;
  auto xrecord = [&](Handle h, Handle owner) {
    XRecord r;
    r.handle = h;
    r.owner_handle = owner;
    doc.set_object(h, CadObject(r));
  };
  auto dictionary = [&](Handle h, std::vector<std::pair<std::string, Handle>> entries) {
    Dictionary d;
    d.handle = h;
    d.entries = std::move(entries);
    doc.set_object(h, CadObject(d));
    return d;
  };
  xrecord(0x21, 0x20);
  dictionary(0x20, {{"vuzizove_loft_curves_v1", 0x21}});
  EXPECT_TRUE(dictionary_has_entry(doc, Handle{0x20}, kLoftCurvesRecord));
  EXPECT_FALSE(dictionary_has_entry(doc, Handle{0x20}, kLoftCurvesRecord.substr(1)));
  EXPECT_FALSE(dictionary_has_entry(doc, Handle{0x21}, kLoftCurvesRecord));  // an XRECORD
  EXPECT_FALSE(dictionary_has_entry(doc, std::nullopt, kLoftCurvesRecord));

  // Two spellings of the name naming one record the dictionary owns: both go, and so
  // does the record.
  Dictionary d = dictionary(0x30, {{kSurfaceHistoryRecord.data(), 0x31}, {"Vuzizove_Surface_History_V1", 0x31}, {"X", 0x32}});
  d.set_hard_owned(kSurfaceHistoryRecord, true);
  xrecord(0x31, 0x30);
  remove_payload_entry(doc, d, kSurfaceHistoryRecord);
  EXPECT_EQ(d.entries, (std::vector<std::pair<std::string, Handle>>{{"X", 0x32}}));
  EXPECT_TRUE(d.hard_owned_names.empty());
  EXPECT_EQ(doc.object(0x31), nullptr);
  // Two spellings naming a record each: neither record is left behind.
  d = dictionary(0x34, {{"vuzizove_loft_curves_v1", 0x35}, {kLoftCurvesRecord.data(), 0x36}});
  xrecord(0x35, 0x34);
  xrecord(0x36, 0x34);
  remove_payload_entry(doc, d, kLoftCurvesRecord);
  EXPECT_TRUE(d.entries.empty());
  EXPECT_EQ(doc.object(0x35), nullptr);
  EXPECT_EQ(doc.object(0x36), nullptr);
  // Records that stay: owned by another dictionary, named by a second dictionary, not
  // an XRECORD.
  struct Case {
    const char* what;
    Handle owner;
    bool second_dictionary;
    bool layout;
  };
  for (const Case& c : {Case{"owned elsewhere", 0x99, false, false}, Case{"named twice", 0x40, true, false},
                        Case{"a layout", 0x40, false, true}}) {
    Dictionary own = dictionary(0x40, {{kLoftOptionsRecord.data(), 0x41}});
    if (c.layout) {
      Layout l;
      l.handle = 0x41;
      l.owner_handle = 0x40;
      doc.set_object(0x41, CadObject(l));
    } else {
      xrecord(0x41, c.owner);
    }
    if (c.second_dictionary) dictionary(0x42, {{"OTHER", 0x41}});
    remove_payload_entry(doc, own, kLoftOptionsRecord);
    EXPECT_TRUE(own.entries.empty()) << c.what;
    EXPECT_NE(doc.object(0x41), nullptr) << c.what;
    doc.take_object(0x42);
  }

  UnderlayDefinition pdf;
  pdf.handle = 0x50;
  pdf.owner_handle = 0x20;
  doc.set_object(0x50, CadObject(pdf));
  EXPECT_EQ(object_owner(doc, 0x50), std::nullopt);
  // Kept as its pairs, a definition of any of the three kinds records no owner either.
  UnknownObject dwf;
  dwf.handle = 0x51;
  dwf.owner_handle = 0x20;
  dwf.dxf_name = "DwfDefinition";
  doc.set_object(0x51, CadObject(dwf));
  EXPECT_EQ(object_owner(doc, 0x51), std::nullopt);
  EXPECT_EQ(object_owner(doc, 0x21), std::optional<Handle>(0x20));
  EXPECT_EQ(object_owner(doc, 0x777), std::nullopt);

  EXPECT_TRUE(is_owned_within(doc, 0x777, 0x777));  // no object needed
  xrecord(0x60, 0x60);
  EXPECT_FALSE(is_owned_within(doc, 0x60, 0x20));  // its own owner
  // A chain 0x100 -> 0x101 -> ... : 16 links reach, 17 do not.
  for (Handle h = 0x100; h < 0x100 + 17; ++h) xrecord(h, h + 1);
  EXPECT_TRUE(is_owned_within(doc, 0x100, 0x100 + 16));
  EXPECT_FALSE(is_owned_within(doc, 0x100, 0x100 + 17));
  EXPECT_TRUE(is_owned_within(doc, 0x21, 0x20));
}

// A shared dictionary is copied with the records it owns, under new handles: an
// owned XRECORD and the XRECORD that one owns in turn, its reference redirected to
// the copy. Entries owned elsewhere, of a kind that is not copied, or too deep keep
// their handles and lose their marks; the originals stay as they were.
TEST(LoftSurfaceCodec, SharedDictionaryCopiesWhatItOwns) {
  CadDocument doc = lofted_drawing();
  doc.header.handseed = 0x1000;  // past the records made here
  auto xrecord = [&](Handle h, Handle owner, std::optional<Handle> names) {
    XRecord r;
    r.handle = h;
    r.owner_handle = owner;
    r.values.push_back(value(90, 1));
    if (names) r.values.push_back(handle_of(330, *names));
    doc.set_object(h, CadObject(r));
  };
  xrecord(0x61, 0x60, Handle{0x62});
  xrecord(0x62, 0x61, std::nullopt);
  xrecord(0x63, 0x40, std::nullopt);
  Layout layout;
  layout.handle = 0x64;
  layout.owner_handle = 0x60;
  doc.set_object(0x64, CadObject(layout));
  // A chain of owned records deeper than a copy goes.
  for (Handle h = 0x100; h < 0x100 + 130; ++h) xrecord(h, h == 0x100 ? 0x60 : h - 1, h + 1);
  xrecord(0x100 + 130, 0x100 + 129, std::nullopt);
  Dictionary shared;
  shared.handle = 0x60;
  shared.owner_handle = 0x40;
  shared.entries = {{"OWNED", 0x61}, {"ELSEWHERE", 0x63}, {"LAYOUT", 0x64}, {"DEEP", 0x100}};
  shared.reactors = {0x40, 0x61, 0x63};
  doc.set_object(0x60, CadObject(shared));
  doc.entity_mut(0x40)->common().xdictionary_handle = 0x60;
  doc.entity_mut(0x42)->common().xdictionary_handle = 0x60;
  const std::optional<CadDocument> p = prepare_loft_surface_records(doc);
  ASSERT_TRUE(p);
  const Dictionary* own = dictionary_named(*p, p->entity(0x42)->common().xdictionary_handle);
  ASSERT_NE(own, nullptr);
  auto entry = [&](std::string_view name) { return *Dictionary::find_entry(own->entries, name); };
  auto marked = [&](std::string_view name) { return Dictionary::is_listed_hard_owned(own->hard_owned_names, name); };
  const Handle copy = entry("OWNED");
  ASSERT_NE(copy, 0x61u);
  EXPECT_TRUE(marked("OWNED"));
  const auto* first = p->object(copy)->get_if<XRecord>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->owner_handle, own->handle);
  const Handle inner = first->values.back().handle;
  ASSERT_NE(inner, 0x62u);
  ASSERT_NE(p->object(inner), nullptr);
  EXPECT_EQ(p->object(inner)->get_if<XRecord>()->owner_handle, copy);
  // Its reactors stay, those naming a record it copied redirected to the copy.
  EXPECT_EQ(own->reactors, (std::vector<Handle>{0x40, copy, 0x63}));
  for (const char* name : {"ELSEWHERE", "LAYOUT", "DEEP"}) EXPECT_FALSE(marked(name)) << name;
  EXPECT_EQ(entry("ELSEWHERE"), 0x63u);
  EXPECT_EQ(entry("LAYOUT"), 0x64u);
  EXPECT_EQ(entry("DEEP"), 0x100u);
  // The other entity's dictionary and its records are untouched.
  EXPECT_EQ(p->entity(0x40)->common().xdictionary_handle, std::optional<Handle>(0x60));
  EXPECT_EQ(p->object(0x61)->get_if<XRecord>()->values.back().handle, 0x62u);
  EXPECT_EQ(p->object(0x62)->get_if<XRecord>()->owner_handle, 0x61u);
  EXPECT_EQ(dictionary_named(*p, Handle{0x60})->entries.size(), 4u);

  // Written to DWG and read back, each copy is where its dictionary names it.
  doc.version = DwgVersion::AC1032;
  auto out = dwg::write_dwg_document(doc, nullptr);
  ASSERT_EQ(out.index(), 0u);
  dwg::DwgReader reader;
  reader.data = std::get<0>(out);
  auto read = dwg::read_dwg_document(reader);
  ASSERT_EQ(read.index(), 0u);
  const CadDocument& back = std::get<0>(read).first;
  const std::optional<Handle> mine = back.xdictionary_of(0x42);
  ASSERT_TRUE(mine);
  EXPECT_NE(*mine, 0x60u);
  EXPECT_EQ(back.xdictionary_of(0x40), std::optional<Handle>(0x60));
  const Dictionary* written = dictionary_named(back, mine);
  ASSERT_NE(written, nullptr);
  const std::optional<Handle> owned = Dictionary::find_entry(written->entries, "OWNED");
  ASSERT_TRUE(owned);
  ASSERT_NE(back.object(*owned), nullptr);
  EXPECT_EQ(back.object(*owned)->owner_handle(), *mine);
  EXPECT_TRUE(dictionary_has_entry(back, mine, kSurfaceHistoryRecord));
}

// Through a DWG file and back: the records come back and restore the surface's
// references and history link into a surface that the file leaves without them.
TEST(LoftSurfaceCodec, RecordsRestoredAfterDwgRead) {
  CadDocument doc = lofted_drawing();
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    doc.version = v;
    dwg::DwgWriteSummary summary;
    auto out = dwg::write_dwg_document(doc, &summary);
    ASSERT_EQ(out.index(), 0u) << dwg_version_code(v);
    for (const auto& x : summary.left_out) ADD_FAILURE() << x.kind << " " << x.reason;
    dwg::DwgReader reader;
    reader.data = std::get<0>(out);
    auto read = dwg::read_dwg_document(reader);
    ASSERT_EQ(read.index(), 0u) << dwg_version_code(v);
    const CadDocument& back = std::get<0>(read).first;
    const Entity* s = back.entity(0x42);
    ASSERT_NE(s, nullptr);
    const Surface* surface = s->get_if<Boxed<Surface>>()->get();
    const auto& l = std::get<LoftedSurfaceData>(surface->surface_data);
    EXPECT_EQ(l.cross_sections, (std::vector<Handle>{0x41})) << dwg_version_code(v);
    // The guide names a record the file does not hold: the reference is written as none.
    EXPECT_EQ(l.guide_curves.size(), 1u) << dwg_version_code(v);
    EXPECT_EQ(l.path_curve, std::optional<Handle>(0x40)) << dwg_version_code(v);
    EXPECT_EQ(surface->history_handle, std::optional<Handle>(0x50)) << dwg_version_code(v);
    ASSERT_EQ(l.cross_section_entities.size(), 1u) << dwg_version_code(v);
    EXPECT_TRUE(std::holds_alternative<Circle>(l.cross_section_entities[0])) << dwg_version_code(v);
    // The loft node a DWG read holds as its pairs gets its parameters from the record,
    // and keeps them through a second DWG round.
    auto loft_parameters = [](const CadDocument& d) -> std::optional<SolidHistoryLoftParameters> {
      const CadObject* o = d.object(0x51);
      const auto* n = o != nullptr ? o->get_if<DynamicBlockObject>() : nullptr;
      const auto* node = n != nullptr ? std::get_if<SolidHistoryNode>(&n->data.payload) : nullptr;
      const auto* loft = node != nullptr ? std::get_if<SolidHistoryLoft>(&node->record) : nullptr;
      return loft != nullptr ? loft->parameters : std::nullopt;
    };
    const SolidHistoryLoft& given =
        std::get<SolidHistoryLoft>(std::get<SolidHistoryNode>(doc.object(0x51)->get_if<DynamicBlockObject>()->data.payload).record);
    EXPECT_EQ(loft_parameters(back), given.parameters) << dwg_version_code(v);
    const std::optional<CadDocument> again = dwg::testing::dwg_written_and_read(back, v);
    ASSERT_TRUE(again) << dwg_version_code(v);
    EXPECT_EQ(loft_parameters(*again), given.parameters) << dwg_version_code(v);
  }
}

// A DXF file that carries the loft references and the history link only in the
// surface's extension dictionary (as a drawing converted from DWG does) gets them back
// on the surface when it is read, from text and binary DXF.
TEST(LoftSurfaceCodec, RecordsRestoredAfterDxfRead) {
  std::optional<CadDocument> prepared = prepare_loft_surface_records(lofted_drawing());
  ASSERT_TRUE(prepared);
  CadDocument doc = std::move(*prepared);
  doc.version = DwgVersion::AC1032;
  Surface* given = doc.entity_mut(0x42)->get_if<Boxed<Surface>>()->get();
  given->history_handle.reset();
  auto& loft = std::get<LoftedSurfaceData>(given->surface_data);
  loft.cross_sections.clear();
  loft.guide_curves.clear();
  loft.path_curve.reset();
  for (bool binary : {false, true}) {
    io::dxf::DxfWriteOptions options;
    options.binary = binary;
    auto text = io::dxf::write_dxf_bytes(doc, options);
    ASSERT_EQ(text.index(), 0u);
    auto opened = io::dxf::open_dxf_stream(std::move(std::get<std::string>(text)));
    ASSERT_TRUE(std::holds_alternative<io::dxf::DxfStream>(opened));
    auto read = io::dxf::read_dxf_file(std::move(std::get<io::dxf::DxfStream>(opened)));
    ASSERT_TRUE(std::holds_alternative<CadDocument>(read)) << binary;
    const Entity* e = std::get<CadDocument>(read).entity(0x42);
    ASSERT_NE(e, nullptr);
    const Surface* s = e->get_if<Boxed<Surface>>()->get();
    const auto& l = std::get<LoftedSurfaceData>(s->surface_data);
    EXPECT_EQ(l.cross_sections, (std::vector<Handle>{0x41})) << binary;
    EXPECT_EQ(l.path_curve, std::optional<Handle>(0x40)) << binary;
    EXPECT_EQ(s->history_handle, std::optional<Handle>(0x50)) << binary;
  }
}

}  // namespace
}  // namespace dwgforge::io
