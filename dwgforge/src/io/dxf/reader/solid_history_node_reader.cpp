/*
 * Builds solid history objects, their operation nodes and block evaluation graphs from the pairs
 * of a record already grouped by subclass marker. A record name is looked up in one table, whose
 * kind then selects the code that reads the node under its own marker. Simple solids take single
 * values by code, while B-reps, lofts, revolves and graphs depend on the order of repeated codes.
 * Nothing here reports an error: the numbers parsed here fall back to 0, and a name without a
 * match gives an empty result or a null pointer.
 */
#include "io/dxf/reader/solid_history_node_reader.h"

#include <initializer_list>
#include <numbers>
#include <string>
#include <vector>

#include "acis/acis.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/shape_entity_readers.h"
#include "io/dxf/reader/solid_history_reader.h"
#include "io/dxf/reader/surface_readers.h"
#include "tables/name_key.h"

namespace dwgforge::io::dxf {
namespace {

struct ShHistoryName {
  std::string_view name;
  std::string_view class_name;
  SolidHistoryKind kind;  // Unknown for the history object
};

// Names must be written in upper case here, since the lookup compares them with an upper-cased
// name. The history object's row has the kind Unknown, which keeps it recognised as a record but
// not as a node.
constexpr ShHistoryName kShHistoryNames[] = {
    {"ACSH_HISTORY_CLASS", "AcDbShHistory", SolidHistoryKind::Unknown},
    {"ACSH_BOX_CLASS", "AcDbShBox", SolidHistoryKind::Box},
    {"ACSH_WEDGE_CLASS", "AcDbShWedge", SolidHistoryKind::Wedge},
    {"ACSH_SPHERE_CLASS", "AcDbShSphere", SolidHistoryKind::Sphere},
    {"ACSH_CYLINDER_CLASS", "AcDbShCylinder", SolidHistoryKind::Cylinder},
    {"ACSH_CONE_CLASS", "AcDbShCone", SolidHistoryKind::Cone},
    {"ACSH_PYRAMID_CLASS", "AcDbShPyramid", SolidHistoryKind::Pyramid},
    {"ACSH_TORUS_CLASS", "AcDbShTorus", SolidHistoryKind::Torus},
    {"ACSH_BOOLEAN_CLASS", "AcDbShBoolean", SolidHistoryKind::Boolean},
    {"ACSH_BREP_CLASS", "AcDbShBrep", SolidHistoryKind::Brep},
    {"ACSH_FILLET_CLASS", "AcDbShFillet", SolidHistoryKind::Fillet},
    {"ACSH_CHAMFER_CLASS", "AcDbShChamfer", SolidHistoryKind::Chamfer},
    {"ACSH_SWEEP_CLASS", "AcDbShSweep", SolidHistoryKind::Sweep},
    {"ACSH_EXTRUSION_CLASS", "AcDbShExtrusion", SolidHistoryKind::Extrusion},
    {"ACSH_LOFT_CLASS", "AcDbShLoft", SolidHistoryKind::Loft},
    {"ACSH_REVOLVE_CLASS", "AcDbShRevolve", SolidHistoryKind::Revolve},
};

// Matches without regard to ASCII case, so "acsh_box_class" finds the box row. The pointer refers
// to the constant table and stays valid; it is null when no row matches.
const ShHistoryName* sh_history_name(std::string_view name) {
  const std::string upper = ascii_upper(name);
  for (const ShHistoryName& n : kShHistoryNames) {
    if (n.name == upper) return &n;
  }
  return nullptr;
}

constexpr std::string_view kShHistory = "AcDbShHistory";
constexpr std::string_view kShCone = "AcDbShCone";
constexpr std::string_view kShCylinder = "AcDbShCylinder";
constexpr std::string_view kShBrep = "AcDbShBrep";
constexpr std::string_view kShModelerGeometry = "AcDbModelerGeometry";
constexpr std::string_view kShRevolve = "AcDbShRevolve";
constexpr double kShHalfPi = std::numbers::pi / 2;

bool sh_flag(const DxfSubclassPairs& p, std::string_view marker, std::int32_t code) {
  return subclass_int(p, marker, code) != 0;
}

// Reads the node base and the two version numbers that sit under the operation's own marker. It
// suits operations whose 90 has one meaning; the revolve repeats that code and fills its head
// itself.
SolidHistoryOperation sh_head(const DxfSubclassPairs& p, std::string_view marker) {
  SolidHistoryOperation h;
  h.base = read_solid_history_node_base(p);
  h.operation_major = subclass_int(p, marker, 90);
  h.operation_minor = subclass_int(p, marker, 91);
  return h;
}

// Every value of the code, in file order; one that does not parse is 0 and keeps its
// place, so the edge, radius and setback lists of a fillet stay parallel.
std::vector<std::int32_t> sh_ints(const DxfSubclassPairs& p, std::string_view marker, std::int32_t code) {
  std::vector<std::int32_t> out;
  for (std::string_view v : subclass_values(p, marker, code)) out.push_back(pair_int(v));
  return out;
}
std::vector<double> sh_reals(const DxfSubclassPairs& p, std::string_view marker, std::int32_t code) {
  std::vector<double> out;
  for (std::string_view v : subclass_values(p, marker, code)) out.push_back(pair_real(v));
  return out;
}

SolidHistoryBrep sh_brep(const DxfSubclassPairs& p) {
  SolidHistoryBrep b;
  b.head = sh_head(p, kShBrep);
  // The ACIS lines are taken from the modeler geometry subclass when there is one, otherwise from
  // the B-rep's own. The encoding code 70 is read from the same place, so text and flag belong
  // together.
  const std::string_view source = has_subclass(p, kShModelerGeometry) ? kShModelerGeometry : kShBrep;
  // Each 1 starts a line of the ACIS text; a 3 carries on the line before it.
  std::string text;
  bool first = true;
  if (const SubclassPairList* list = p.find(source)) {
    for (const auto& [code, line] : *list) {
      if (code != 1 && code != 3) continue;
      // The pairs 1 "a", 3 "b", 1 "c" give "ab", a line break, then "c". Testing first rather than
      // an empty text keeps the break after a first line that is itself empty.
      if (code == 1 && !first) text += '\n';
      text += line;
      first = false;
    }
  }
  // Decoding waits for the joined text and happens only when 70 is 1; normalizing follows in
  // either case.
  if (subclass_int(p, source, 70) == 1) text = acis::decode_dxf_sat_text(text);
  b.acis_data.sat_data = acis::normalize_sat_text(text);
  b.acis_data.is_binary = false;
  return b;
}

// Collects the loft's embedded entities first, then its options. The entities can't be looked up
// by code alone, because the 310 chunks of all of them share one code and only their position
// tells whose they are.
SolidHistoryLoft sh_loft(const DxfSubclassPairs& p, DwgVersion version) {
  constexpr std::string_view m = "AcDbShLoft";
  SolidHistoryLoft l;
  l.head = sh_head(p, m);
  struct Item {
    std::int32_t kind = 0, type = 0;
    std::uint64_t bits = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Item> items;
  if (const SubclassPairList* list = loft_subclass_pairs(p)) {
    for (const auto& [code, text] : *list) {
      switch (code) {
        // One of these codes opens an item and gives its entity type: 93 a cross section, 96 a
        // guide, 98 the path. The bit count and the 310 chunks that follow belong to the latest
        // item. So 93, 94, 310, 310, 96, 97, 310 makes a cross section of two chunks and a guide
        // of one.
        case 93: case 96: case 98: items.push_back(Item{code, pair_int(text), 0, {}}); break;
        case 94: case 97: case 99:
          // A count or chunk that comes before the first item has no owner and is dropped.
          if (!items.empty()) items.back().bits = parse_unsigned_text(text).value_or(0);
          break;
        case 310:
          if (!items.empty()) append_hex_bytes(text, items.back().bytes);
          break;
        default: break;
      }
    }
  }
  for (Item& item : items) {
    // The item's bytes are moved out, so each item can be turned into an entity only once.
    std::optional<EmbeddedEntity> e = held_entity(item.type, item.bits, std::move(item.bytes), version);
    // The path is a single slot, so a later 98 replaces an earlier one, even with nothing. Cross
    // sections and guides that yield no entity are left out, so their lists can be shorter than
    // the number of items.
    if (item.kind == 98) {
      l.path_entity = std::move(e);
    } else if (e) {
      (item.kind == 93 ? l.cross_sections : l.guides).push_back(std::move(*e));
    }
  }
  SolidHistoryLoftOptions& o = l.options;
  // Code 41 stands for the whole option group: if it is absent, the other option codes are not
  // read and the defaults below apply.
  if (!subclass_values(p, m, 41).empty()) {
    o.surface_option = subclass_int(p, m, 70);
    o.start_draft_angle = subclass_real(p, m, 41);
    o.end_draft_angle = subclass_real(p, m, 42);
    o.start_magnitude = subclass_real(p, m, 43);
    o.end_magnitude = subclass_real(p, m, 44);
    // Flag k has the code 290 + k, so flag 3 is read from 293.
    for (std::size_t k = 0; k < o.flags.size(); ++k) o.flags[k] = sh_flag(p, m, 290 + static_cast<std::int32_t>(k));
  } else {
    // Without options both draft angles are a right angle in radians. The surface option and the
    // magnitudes keep the values their type gives them.
    o.start_draft_angle = o.end_draft_angle = kShHalfPi;
    o.flags = {false, true, true, true, false, true, false, true};
  }
  // The parameters have no DXF form. A DWG record carries their draft angles and
  // magnitudes in place of the options', so they take the options' values: a loft
  // written as DWG keeps the file's angles.
  SolidHistoryLoftParameters& params = l.parameters.emplace();
  params.start_draft_angle = o.start_draft_angle;
  params.end_draft_angle = o.end_draft_angle;
  params.start_magnitude = o.start_magnitude;
  params.end_magnitude = o.end_magnitude;
  return l;
}

// Fills the head by hand instead of through the shared head reader, because code 90 occurs twice
// under this marker and only its order separates the two meanings.
SolidHistoryRevolve sh_revolve(const DxfSubclassPairs& p, DwgVersion version) {
  constexpr std::string_view m = kShRevolve;
  SolidHistoryRevolve r;
  r.head.base = read_solid_history_node_base(p);
  // The first 90 is the operation's version, the second the profile's bit count.
  const std::vector<std::string_view> nineties = subclass_values(p, m, 90);
  // With 90s of 33 and 512, the major version is 33 and the profile has 512 bits. A missing or
  // unparsable one counts as 0.
  r.head.operation_major = nineties.empty() ? 0 : parse_signed_text(nineties[0]).value_or(0);
  const std::uint64_t bits = nineties.size() < 2 ? 0 : parse_unsigned_text(nineties[1]).value_or(0);
  std::vector<std::uint8_t> bytes;
  // The profile's binary data is split over several 310 pairs, which are joined in file order
  // before the entity is decoded.
  for (std::string_view chunk : subclass_values(p, m, 310)) append_hex_bytes(chunk, bytes);
  r.sweep_entity = held_entity(subclass_int(p, m, 92), bits, std::move(bytes), version);
  r.head.operation_minor = subclass_int(p, m, 91);
  r.axis_point = subclass_point(p, m, 10);
  r.direction = subclass_point(p, m, 11);
  r.revolve_angle = subclass_real(p, m, 40);
  r.start_angle = subclass_real(p, m, 41);
  r.draft_angle = subclass_real(p, m, 43);
  r.field_44 = subclass_real(p, m, 44);
  r.field_45 = subclass_real(p, m, 45);
  r.twist_angle = subclass_real(p, m, 46);
  r.flag_290 = sh_flag(p, m, 290);
  r.close_to_axis = sh_flag(p, m, 291);
  return r;
}

}  // namespace

// Gives no kind both for a name outside the table and for the history object itself, which is a
// record but not an operation node.
std::optional<SolidHistoryKind> solid_history_node_kind(std::string_view name) {
  const ShHistoryName* n = sh_history_name(name);
  if (n == nullptr || n->kind == SolidHistoryKind::Unknown) return std::nullopt;
  return n->kind;
}

// Unlike the kind lookup, this also accepts the history object.
bool is_solid_history_record(std::string_view name) { return sh_history_name(name) != nullptr; }

// An unmatched name gives an empty view. Otherwise the view refers to a string literal, so it
// outlives the call.
std::string_view solid_history_class_name(std::string_view name) {
  const ShHistoryName* n = sh_history_name(name);
  return n != nullptr ? n->class_name : std::string_view();
}

SolidHistory read_solid_history(const DxfSubclassPairs& p) {
  SolidHistory h;
  h.major = subclass_int(p, kShHistory, 90);
  h.minor = subclass_int(p, kShHistory, 91);
  h.owner = subclass_handle(p, kShHistory, 360);
  h.history_node_id = subclass_int(p, kShHistory, 92);
  h.show_history = sh_flag(p, kShHistory, 280);
  h.record_history = sh_flag(p, kShHistory, 281);
  return h;
}

// The kind is set first and the record holds the matching type. Unknown leaves the record as it
// was constructed.
SolidHistoryNode read_solid_history_node(SolidHistoryKind kind, const DxfSubclassPairs& p, DwgVersion version) {
  SolidHistoryNode node;
  node.kind = kind;
  using K = SolidHistoryKind;
  switch (kind) {
    case K::Box: case K::Wedge: {
      // Boxes and wedges share one record type and the same codes; only the marker differs, and
      // the node's kind tells them apart afterwards.
      const std::string_view m = kind == K::Box ? "AcDbShBox" : "AcDbShWedge";
      SolidHistoryBox b{sh_head(p, m)};
      b.length = subclass_real(p, m, 40);
      b.width = subclass_real(p, m, 41);
      b.height = subclass_real(p, m, 42);
      node.record = b;
      break;
    }
    case K::Sphere: {
      constexpr std::string_view m = "AcDbShSphere";
      SolidHistorySphere s{sh_head(p, m)};
      s.radius = subclass_real(p, m, 40);
      node.record = s;
      break;
    }
    case K::Cylinder: {
      constexpr std::string_view m = kShCylinder;
      SolidHistoryCylinder c{sh_head(p, m)};
      c.height = subclass_real(p, m, 40);
      c.major_radius = subclass_real(p, m, 41);
      c.minor_radius = subclass_real(p, m, 42);
      c.x_radius = subclass_real(p, m, 43);
      node.record = c;
      break;
    }
    case K::Cone: {
      // Some writers leave the cone's values under the cylinder's marker.
      const std::string_view m = subclass_values(p, kShCone, 40).empty() ? kShCylinder : kShCone;
      // The marker is chosen once, by whether the cone has a 40 of its own, and then serves the
      // versions and all dimensions, so values of the two subclasses are never mixed.
      SolidHistoryCone c{sh_head(p, m)};
      c.height = subclass_real(p, m, 40);
      c.base_x_radius = subclass_real(p, m, 41);
      c.base_y_radius = subclass_real(p, m, 42);
      c.top_radius = subclass_real(p, m, 43);
      node.record = c;
      break;
    }
    case K::Pyramid: {
      constexpr std::string_view m = "AcDbShPyramid";
      SolidHistoryPyramid s{sh_head(p, m)};
      s.height = subclass_real(p, m, 40);
      s.sides = subclass_int(p, m, 92);
      s.radius = subclass_real(p, m, 41);
      s.top_radius = subclass_real(p, m, 42);
      node.record = s;
      break;
    }
    case K::Torus: {
      constexpr std::string_view m = "AcDbShTorus";
      SolidHistoryTorus t{sh_head(p, m)};
      t.major_radius = subclass_real(p, m, 40);
      t.minor_radius = subclass_real(p, m, 41);
      node.record = t;
      break;
    }
    case K::Boolean: {
      constexpr std::string_view m = "AcDbShBoolean";
      SolidHistoryBoolean b{sh_head(p, m)};
      // The cast keeps the low eight bits, so a value of 257 would be stored as 1.
      b.operation = static_cast<std::uint8_t>(subclass_int(p, m, 280));
      b.first_operand = subclass_int(p, m, 92);
      b.second_operand = subclass_int(p, m, 93);
      node.record = b;
      break;
    }
    case K::Brep: node.record = sh_brep(p); break;
    case K::Fillet: {
      constexpr std::string_view m = "AcDbShFillet";
      SolidHistoryFillet f{sh_head(p, m)};
      f.method = subclass_int(p, m, 92);
      // The lists are matched by position: the radius and setbacks at index 2 go with the edge at
      // index 2.
      f.edges = sh_ints(p, m, 94);
      f.radii = sh_reals(p, m, 41);
      f.start_setbacks = sh_reals(p, m, 42);
      f.end_setbacks = sh_reals(p, m, 43);
      node.record = f;
      break;
    }
    case K::Chamfer: {
      constexpr std::string_view m = "AcDbShChamfer";
      SolidHistoryChamfer c{sh_head(p, m)};
      c.method = subclass_int(p, m, 92);
      c.base_distance = subclass_real(p, m, 41);
      c.other_distance = subclass_real(p, m, 42);
      c.edges = sh_ints(p, m, 94);
      c.base_face = subclass_int(p, m, 95);
      node.record = c;
      break;
    }
    case K::Sweep: case K::Extrusion: node.record = read_solid_history_sweep(p, version); break;
    case K::Loft: node.record = sh_loft(p, version); break;
    case K::Revolve: node.record = sh_revolve(p, version); break;
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added without a case.
    case K::Unknown: break;
  }
  return node;
}

// A name that is no operation node is read as the history object, and that includes names outside
// the table; callers should check the name with is_solid_history_record first.
SolidHistoryRecord read_solid_history_record(std::string_view name, const DxfSubclassPairs& pairs,
                                             DwgVersion version) {
  if (const std::optional<SolidHistoryKind> kind = solid_history_node_kind(name))
    return read_solid_history_node(*kind, pairs, version);
  return read_solid_history(pairs);
}

// Nodes and edges lie in one flat run of pairs and reuse the same codes, so they are recognised by
// the sequence of codes that opens them rather than by a single code.
BlockEvaluationGraph read_block_evaluation_graph(const DxfSubclassPairs& p) {
  constexpr std::string_view m = "AcDbEvalGraph";
  BlockEvaluationGraph g;
  static const SubclassPairList kNone;
  const SubclassPairList* found = p.find(m);
  // If the subclass is absent, the list is the shared empty one, so the loop does not run and the
  // graph has no nodes or edges.
  const SubclassPairList& list = found != nullptr ? *found : kNone;
  const std::size_t n = list.size();
  // Does not check the end of the list. The length test must stand before it in each condition, so
  // that && skips the call near the end.
  auto codes_are = [&](std::size_t at, std::initializer_list<std::int32_t> codes) {
    for (std::int32_t code : codes) {
      if (list[at++].first != code) return false;
    }
    return true;
  };
  auto value = [&](std::size_t at) { return pair_int(list[at].second); };
  for (std::size_t i = 0; i < n;) {
    // A node takes eight pairs: four with the codes tested here and then its data, whose codes are
    // not tested. The bound, the step of 8 and the size of node_data have to agree.
    if (i + 7 < n && codes_are(i, {91, 93, 95, 360})) {
      BlockEvaluationNode node;
      node.id = value(i);
      node.edge_flags = value(i + 1);
      node.next_id = value(i + 2);
      node.expression = parse_handle(list[i + 3].second);
      for (std::size_t k = 0; k < node.node_data.size(); ++k) node.node_data[k] = value(i + 4 + k);
      g.nodes.push_back(node);
      i += 8;
    } else if (i + 9 < n && codes_are(i, {92, 93, 94, 91, 91})) {
      BlockEvaluationEdge edge;
      edge.id = value(i);
      edge.next_id = value(i + 1);
      edge.incoming_edge = value(i + 2);
      edge.source_node = value(i + 3);
      edge.destination_node = value(i + 4);
      for (std::size_t k = 0; k < edge.outgoing_edges.size(); ++k) edge.outgoing_edges[k] = value(i + 5 + k);
      g.edges.push_back(edge);
      i += 10;
    } else {
      // A pair that opens neither is passed over singly, so the search picks up again at the next
      // full sequence. The 96 and 97 read after the loop are skipped this way.
      ++i;
    }
  }
  g.first_node_id = subclass_int(p, m, 96);
  g.first_node_id_copy = subclass_int(p, m, 97);
  return g;
}

}  // namespace dwgforge::io::dxf
