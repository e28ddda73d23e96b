/*
 * Turns the DXF records of associative objects and dimension associations into typed AssocObject
 * values. read_assoc_object gathers a record's pairs, files them under their subclass markers and
 * passes them to assoc_object_of, which picks a reader by the object's name. Most readers open a
 * cursor on one subclass and take its fields strictly in file order, so a field's meaning depends
 * on the reads before it. Derived objects read their base part through a separate cursor on the
 * base's marker. The raw pairs travel alongside and are attached to the finished object.
 */
#include "io/dxf/reader/assoc_object_reader.h"

#include <string>

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/section_reader.h"
#include "tables/name_key.h"

namespace dwgforge::io::dxf {
namespace {

constexpr std::string_view kAssocActionMarker = "AcDbAssocAction";
constexpr std::string_view kAssocDependencyMarker = "AcDbAssocDependency";
constexpr std::string_view kAssocGeomDependencyMarker = "AcDbAssocGeomDependency";
constexpr std::string_view kAssocPersSubentIdMarker = "AcDbAssocPersSubentId";

bool assoc_flag(PairCursor& c, std::int32_t code) { return c.next_int(code) != 0; }

bool assoc_code_in(std::int32_t code, std::int32_t low, std::int32_t high) { return code >= low && code <= high; }

// The range 32768 to 65535 holds negative codes seen as unsigned 16-bit numbers: 65531 stands for
// -5. Both forms count as handles, and the cast to int16 in read_eval_value gives them the same
// stored code.
bool assoc_handle_code(std::int32_t code) {
  return code == 5 || code == 105 || assoc_code_in(code, 320, 369) || assoc_code_in(code, 390, 399) || code < 0 ||
         assoc_code_in(code, 32768, 65535);
}

// Code 360 marks an owned reference and 330 one that isn't. When neither is found the reference
// keeps its defaults.
AssocDependencyRef assoc_dependency_ref(PairCursor& c) {
  AssocDependencyRef ref;
  if (const auto p = c.next_of(330, 360)) {
    ref.handle = pair_handle(p->second);
    ref.is_owned = p->first == 360;
  }
  return ref;
}

}  // namespace

// Separates what every object has (handle, owner, reactors, extension dictionary) from its
// subclass data. Two pieces of state decide where a pair goes: the last 100 marker and the open
// 102 group.
GatheredSubclassObject gather_subclass_object(const SubclassPairList& pairs, Handle handle) {
  GatheredSubclassObject g;
  g.handle = handle;
  std::string marker;
  std::string group;
  bool owner_taken = false;
  bool marker_seen = false;
  g.raw.reserve(pairs.size());
  for (const auto& [code, text] : pairs) {
    if (code == 5) {
      g.handle = pair_handle(text);
    } else if (code == 100) {
      marker = text;
      marker_seen = true;
    } else if (code == 102) {
      // A closing brace empties the group name; any other 102 text opens a group under that text.
      group = text == "}" ? std::string() : text;
    } else if (code == 330 && group == "{ACAD_REACTORS") {
      g.reactors.push_back(pair_handle(text));
    } else if (code == 330 && group.empty() && !owner_taken && !marker_seen) {
      g.owner = pair_handle(text);
      owner_taken = true;
    } else if (code == 360 && group == "{ACAD_XDICTIONARY") {
      g.xdictionary = pair_handle(text);
    } else {
      // Pairs that stand before the first marker are filed under an empty marker name.
      g.pairs.add(marker, code, text);
    }
    // The raw list takes every pair, including the 100 and 102 pairs that are left out of the
    // subclass data.
    g.raw.emplace_back(code, text);
  }
  return g;
}

// Reads pairs up to the end of the record. A read error is returned at once and the pairs
// collected so far are dropped.
std::variant<GatheredSubclassObject, CadError> gather_subclass_pairs(DxfStreamReader& reader) {
  SubclassPairList pairs;
  Handle handle = kNoHandle;
  bool first_handle = true;
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    // The first 5 is the object's handle and is kept out of the list, so it doesn't appear among
    // the raw pairs either.
    if (p.code == 5 && first_handle) {
      first_handle = false;
      handle = pair_handle(p.text);
      continue;
    }
    pairs.emplace_back(p.code, std::move(p.text));
  }
  return gather_subclass_object(pairs, handle);
}

bool is_assoc_object_name(std::string_view name) { return assoc_variant_for_name(name).has_value(); }

// Reads one value whose type follows from its group code. With no pair left it returns a default
// value. In value_param_mode a 330 may belong to the caller instead, and extra_handles says how
// many handles can be spared as values.
AssocValue read_eval_value(PairCursor& c, bool value_param_mode, std::size_t extra_handles) {
  AssocValue v;
  const auto at = c.code_at();
  if (!at) return v;
  std::int32_t code = *at;
  if (code == 70) {
    // A 70 can be a value or can announce the code of the value after it. It is an announcement
    // only if its number equals the next pair's code: 70 with "40" before a 40 is skipped and the
    // real is read, while 70 with "3" before a 90 is itself the value 3.
    const auto marked = parse_decimal(str_trim(c.text_at()), 16);
    const auto following = c.code_at(1);
    if (marked && following && *marked == *following) {
      c.next_int(70);
      code = static_cast<std::int32_t>(*marked);
    }
  }
  v.code = static_cast<std::int16_t>(code);
  if (value_param_mode && code == 330) {
    // A value's 330 has to be followed by the 330 of its input. If it isn't, or no handle can be
    // spared, the value is empty with code 0 and the 330 stays unread for the caller.
    if (c.code_at(1) != 330 || extra_handles == 0) {
      v.code = 0;
      return v;
    }
    v.value = c.next_handle(code);
    return v;
  }
  // Handles are tested first because code 5 also lies in the text range 0 to 9. A code in none of
  // the ranges, such as 10 or 290, is recorded in v.code, but its pair stays unread and the value
  // keeps its default.
  if (assoc_handle_code(code)) {
    v.value = c.next_handle(code);
  } else if (assoc_code_in(code, 0, 9) || assoc_code_in(code, 100, 102) || assoc_code_in(code, 300, 309) ||
             assoc_code_in(code, 410, 419) || assoc_code_in(code, 430, 439) || assoc_code_in(code, 470, 479) ||
             assoc_code_in(code, 999, 1009)) {
    v.value = c.next_text(code);
  } else if (assoc_code_in(code, 38, 59) || assoc_code_in(code, 140, 149) || assoc_code_in(code, 460, 469) ||
             assoc_code_in(code, 1040, 1042)) {
    v.value = c.next_real(code);
  } else if (assoc_code_in(code, 60, 79) || assoc_code_in(code, 170, 179) || assoc_code_in(code, 270, 279) ||
             assoc_code_in(code, 370, 389) || assoc_code_in(code, 400, 409) || code == 1070) {
    v.value = static_cast<std::int16_t>(c.next_int(code));
  } else if (assoc_code_in(code, 80, 99) || assoc_code_in(code, 420, 429) || assoc_code_in(code, 440, 459) || code == 1071) {
    v.value = c.next_int(code);
  } else if (assoc_code_in(code, 280, 289)) {
    v.value = static_cast<std::uint8_t>(c.next_int(code));
  }
  return v;
}

// Reads one named parameter with its values, each followed by an input handle, and a last handle
// for the controlled object. The handles ahead are counted first, without moving the cursor,
// because a 330 alone doesn't show which role it has.
AssocValueParam read_value_param(PairCursor& c) {
  AssocValueParam p;
  p.class_version = c.next_int(90);
  p.name = c.next_text();
  p.flags = c.next_int(90);
  const std::size_t count = list_count(c.next_int(90), c);
  // A handle at a value's place is the value only while handles remain for the
  // values' inputs and the controlled object; the window ends where the next value
  // parameter starts (a 90 directly followed by a 1). No more than `count` of the
  // spare handles can ever be taken, so the count stops there: the scan stays within
  // the pairs this parameter and the next ones read, however the file runs on.
  const std::size_t enough = 2 * count + 1;
  std::size_t handles = 0;
  for (std::size_t k = 0; c.code_at(k) && handles < enough; ++k) {
    const std::int32_t code = *c.code_at(k);
    if (code == 90 && c.code_at(k + 1) == 1) break;
    if (assoc_code_in(code, 330, 369)) ++handles;
  }
  // Each value needs one handle and the controlled object one more. With two values and four
  // handles, 4 - 3 leaves one that can be a value; with three or fewer none is left, and the test
  // keeps the unsigned subtraction from wrapping.
  std::size_t extra = handles >= count + 1 ? handles - (count + 1) : 0;
  p.values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    AssocValueEntry entry;
    entry.value = read_eval_value(c, true, extra);
    // A handle taken as a value uses up one spare. Only codes 330 to 369 are deducted, since only
    // those were counted above.
    if (std::holds_alternative<Handle>(entry.value.value) && assoc_code_in(entry.value.code, 330, 369) && extra > 0) --extra;
    entry.handle = c.next_handle(330);
    p.values.push_back(std::move(entry));
  }
  p.handle = c.next_handle(330);
  return p;
}

// Reads the action part for the network, variable and constraint group readers as well as for
// plain actions. A change to the sequence of fields has to be repeated in skip_assoc_action, which
// walks the same pairs.
AssocAction read_assoc_action(const DxfSubclassPairs& pairs) {
  PairCursor c = subclass_cursor(pairs, kAssocActionMarker);
  AssocAction a;
  const std::int32_t version = c.next_int(90);
  a.class_version = static_cast<std::uint16_t>(version);
  a.status = c.next_int(90);
  a.owning_network_handle = c.next_handle(330);
  a.action_body_handle = c.next_handle(360);
  a.action_index = c.next_int(90);
  a.max_dependency_index = c.next_int(90);
  const std::size_t dependencies = list_count(c.next_int(90), c);
  for (std::size_t i = 0; i < dependencies; ++i) a.dependencies.push_back(assoc_dependency_ref(c));
  // Versions 0 and 1 end after the dependencies. The 90s read without being stored in this block
  // keep the cursor in step: the next 90 after each is a count.
  if (static_cast<std::int16_t>(version) > 1) {
    c.next_int(90);
    const std::size_t owned = list_count(c.next_int(90), c);
    for (std::size_t i = 0; i < owned; ++i) a.owned_param_handles.push_back(c.next_handle(360));
    c.next_int(90);
    const std::size_t params = list_count(c.next_int(90), c);
    for (std::size_t i = 0; i < params; ++i) a.value_params.push_back(read_value_param(c));
  }
  return a;
}

AssocDependency read_assoc_dependency(const DxfSubclassPairs& pairs) {
  PairCursor c = subclass_cursor(pairs, kAssocDependencyMarker);
  AssocDependency d;
  d.class_version = static_cast<std::uint16_t>(c.next_int(90));
  d.status = c.next_int(90);
  d.flag_1 = assoc_flag(c, 290);
  d.flag_2 = assoc_flag(c, 290);
  d.flag_3 = assoc_flag(c, 290);
  d.flag_4 = assoc_flag(c, 290);
  d.order = c.next_int(90);
  d.dependent_on_handle = c.next_handle(330);
  // The name is present only after a set flag. Reading a text regardless would look for one where
  // the handles follow.
  if (assoc_flag(c, 290)) d.name = c.next_text();
  d.handle_2 = c.next_handle(330);
  d.handle_3 = c.next_handle(330);
  d.body_handle = c.next_handle(360);
  d.trailing_value = c.next_int(90);
  return d;
}

namespace {

// The network's own fields and its action stand under different markers, so each part gets its own
// cursor and neither depends on how far the other has read.
AssocNetwork read_assoc_network(const DxfSubclassPairs& pairs) {
  AssocNetwork n;
  PairCursor c = subclass_cursor(pairs, "AcDbAssocNetwork");
  n.network_version = static_cast<std::uint16_t>(c.next_int(90));
  n.network_status = c.next_int(90);
  const std::size_t actions = list_count(c.next_int(90), c);
  for (std::size_t i = 0; i < actions; ++i) n.actions.push_back(assoc_dependency_ref(c));
  const std::size_t owned = list_count(c.next_int(90), c);
  for (std::size_t i = 0; i < owned; ++i) n.evaluation_handles.push_back(c.next_handle(330));
  n.action = read_assoc_action(pairs);
  return n;
}

AssocVariable read_assoc_variable(const DxfSubclassPairs& pairs) {
  AssocVariable v;
  v.action = read_assoc_action(pairs);
  PairCursor c = subclass_cursor(pairs, "AcDbAssocVariable");
  v.variable_version = c.next_int(90);
  v.name = c.next_text();
  v.expression = c.next_text();
  v.evaluator_id = c.next_text();
  v.description = c.next_text();
  // Outside value parameters there are no input handles to keep apart, so a 330 here is read as
  // the value straight away.
  v.value = read_eval_value(c, false, 0);
  v.has_extra_text = assoc_flag(c, 290);
  if (v.has_extra_text) v.extra_text = c.next_text();
  v.extra_flag = assoc_flag(c, 290);
  v.extra_value = c.next_int(90);
  return v;
}

AssocValueDependency read_assoc_value_dependency(const DxfSubclassPairs& pairs) {
  AssocValueDependency d;
  d.dependency = read_assoc_dependency(pairs);
  PairCursor c = subclass_cursor(pairs, "AcDbAssocValueDependency");
  d.value_version = c.next_int(90);
  d.value_name = c.next_text();
  d.value = read_eval_value(c, false, 0);
  return d;
}

// The sub-entity's class name and ids are searched for under their own marker if the object has
// it, otherwise among the pairs of the geometry dependency.
AssocGeomDependency read_assoc_geom_dependency(const DxfSubclassPairs& pairs) {
  AssocGeomDependency d;
  const std::string_view sub = has_subclass(pairs, kAssocPersSubentIdMarker) ? kAssocPersSubentIdMarker : kAssocGeomDependencyMarker;
  if (const SubclassPairList* list = pairs.find(sub)) {
    std::size_t i = 0;
    while (i < list->size() && (*list)[i].first != 1) ++i;
    if (i < list->size()) {
      d.subent_class_name = (*list)[i].second;
      std::size_t k = i + 1;
      // The ids are the unbroken run of 90s right after the class name; the first other code ends
      // it. The flag is then the next 290, whatever stands between.
      for (; k < list->size() && (*list)[k].first == 90; ++k) d.subent_ids.push_back(pair_int((*list)[k].second));
      for (; k < list->size(); ++k) {
        if ((*list)[k].first != 290) continue;
        // Any text but "0" after trimming counts as set.
        d.flag_after_ids = str_trim((*list)[k].second) != "0";
        break;
      }
    }
  }
  d.dependency = read_assoc_dependency(pairs);
  d.geom_version = static_cast<std::uint16_t>(subclass_int_at(pairs, kAssocGeomDependencyMarker, 90, 0));
  d.geom_flag = subclass_int_at(pairs, kAssocGeomDependencyMarker, 290, 0) != 0;
  const std::string upper = ascii_upper(d.subent_class_name);
  // The comparison uses the upper-case name, so case doesn't matter. An empty or different name
  // gives kind 0.
  d.subent_kind = upper == "ACDBASSOCSINGLEEDGEPERSSUBENTID"       ? 1
                  : upper == "ACDBASSOCASMBASEDENTITYPERSSUBENTID" ? 5
                                                                    : 0;
  return d;
}

// Fields are looked up by marker, code and position instead of with a cursor, so a missing
// subclass leaves zeros and an empty name without disturbing the others. The first text in the
// base subclass is the name.
AssocDimDependencyBody read_assoc_dim_dependency_body(const DxfSubclassPairs& pairs) {
  AssocDimDependencyBody b;
  constexpr std::string_view kBase = "AcDbImpAssocDimDependencyBodyBase";
  b.dependency_body_version = static_cast<std::uint16_t>(subclass_int_at(pairs, "AcDbAssocDependencyBody", 90, 0));
  b.dim_base_version = static_cast<std::uint16_t>(subclass_int_at(pairs, kBase, 90, 0));
  if (const SubclassPairList* list = pairs.find(kBase)) {
    for (const auto& [code, text] : *list) {
      if (code != 1) continue;
      b.name = text;
      break;
    }
  }
  b.dim_body_version = static_cast<std::uint16_t>(subclass_int_at(pairs, "AcDbAssocDimDependencyBody", 90, 0));
  return b;
}

PersSubentManagerData read_assoc_subent_manager_data(const DxfSubclassPairs& pairs) {
  PersSubentManagerData m;
  PairCursor c = subclass_cursor(pairs, "AcDbPersSubentManager");
  m.value_1 = c.next_int(90);
  m.value_2 = c.next_int(90);
  m.value_3 = c.next_int(90);
  m.value_4 = c.next_int(90);
  m.value_5 = c.next_int(90);
  while (c.code_at() == 90) m.values.push_back(c.next_int(90));
  return m;
}

AssocPersSubentManager read_assoc_subent_manager(const DxfSubclassPairs& pairs) {
  constexpr std::string_view kManager = "AcDbAssocPersSubentManager";
  AssocPersSubentManager m;
  const auto values = subclass_values(pairs, kManager, 90);
  // Places past the end give 0, so a short list needs no special case. With seven 90s, places 0 to
  // 3 fill the named fields and 4 to 6 go to values.
  auto at = [&](std::size_t i) { return i < values.size() ? pair_int(values[i]) : 0; };
  m.class_version = at(0);
  m.value_1 = at(1);
  m.value_2 = at(2);
  m.value_3 = at(3);
  for (std::size_t i = 4; i < values.size(); ++i) m.values.push_back(pair_int(values[i]));
  m.flag = subclass_int_at(pairs, kManager, 290, 0) != 0;
  return m;
}

// Reads up to four points, each with a chain of references. The low four bits of associativity say
// which points are present: 5 has bits 0 and 2, so the references go to slots 0 and 2 and the
// other slots stay empty.
DimAssociation read_assoc_dim_assoc(const DxfSubclassPairs& pairs) {
  constexpr std::string_view kDimAssoc = "AcDbDimAssoc";
  // A file never carries more references than the four points and two chained ones.
  constexpr std::size_t kMaxReferences = 6;
  DimAssociation d;
  d.dimension_handle = subclass_handle_at(pairs, kDimAssoc, 330, 0);
  PairCursor c = subclass_cursor(pairs, kDimAssoc);
  d.associativity = static_cast<std::uint32_t>(c.next_int(90));
  d.trans_space = assoc_flag(c, 70) ? 1 : 0;
  d.rotated_dim_type = static_cast<std::uint8_t>(c.next_int(71));
  std::size_t total = 0;
  for (std::size_t bit = 0; bit < 4; ++bit) {
    if ((d.associativity & (1u << bit)) == 0) continue;
    for (;;) {
      // Every reference starts with its class name under code 1. If something else follows, or the
      // limit is reached, the references read so far are returned as they are.
      if (total >= kMaxReferences || c.code_at() != 1) return d;
      OsnapPointRef ref = read_dimassoc_point_ref(c);
      // A set extra_flag means that the next reference belongs to the same point, so the loop
      // stays on this bit.
      const bool another = ref.extra_flag != 0;
      d.point_refs[bit].push_back(std::move(ref));
      ++total;
      if (!another) break;
    }
  }
  return d;
}

}  // namespace

OsnapPointRef read_dimassoc_point_ref(PairCursor& c) {
  OsnapPointRef r;
  r.class_name = c.next_text();
  r.osnap_type = static_cast<std::uint8_t>(c.next_int(72));
  r.object_handles = c.handle_run(331);
  // The main object's sub-entity type, marker and external names belong to a snap: a
  // reference without a snap mode has none, and pairs of those codes that stand there
  // are passed over by the reads that follow.
  if (r.osnap_type != 0) {
    r.subent_type = c.next_int(73);
    r.gs_marker = c.next_int(91);
    r.xref_names = c.text_run(301);
  }
  r.near_param = c.next_real(40);
  r.point.x = c.next_real(10);
  r.point.y = c.next_real(20);
  r.point.z = c.next_real(30);
  // Asked only after the fields above are filled in, since the answer comes from the reference
  // itself. The intersection fields repeat the main object's fields under codes 332, 74, 92 and
  // 302.
  if (r.writes_intersection()) {
    r.intersect_handles = c.handle_run(332);
    r.intersect_subent_type = c.next_int(74);
    r.intersect_gs_marker = c.next_int(92);
    r.intersect_xref_names = c.text_run(302);
  }
  r.extra_flag = assoc_flag(c, 75) ? 1 : 0;
  return r;
}

// Fills the common fields before choosing a reader, so a name without a known variant still gives
// an object with handle, owner and reactors, but without typed data. The raw pairs are not set
// here; read_assoc_object adds them.
AssocObject assoc_object_of(std::string_view name, const GatheredSubclassObject& g, DwgVersion version) {
  AssocObject o;
  o.handle = g.handle;
  o.owner_handle = g.owner;
  o.reactors = g.reactors;
  o.xdictionary_handle = g.xdictionary;
  o.dxf_name = std::string(name);
  o.class_name = std::string(classes::assoc_class_name(name).value_or("AcDbObject"));
  o.source_version = version;
  const auto selection = assoc_variant_for_name(name);
  if (!selection) return o;
  o.kind = selection->kind;
  const DxfSubclassPairs& p = g.pairs;
  switch (selection->kind) {
    case AssocKind::Empty: break;
    case AssocKind::Dependency: o.data = read_assoc_dependency(p); break;
    case AssocKind::ValueDependency: o.data = read_assoc_value_dependency(p); break;
    case AssocKind::GeomDependency: o.data = read_assoc_geom_dependency(p); break;
    case AssocKind::DimDependencyBody: o.data = read_assoc_dim_dependency_body(p); break;
    case AssocKind::Action: o.data = read_assoc_action(p); break;
    case AssocKind::Network: o.data = read_assoc_network(p); break;
    case AssocKind::Variable: o.data = read_assoc_variable(p); break;
    case AssocKind::PersSubentManager: o.data = read_assoc_subent_manager(p); break;
    case AssocKind::SubentManager: o.data = read_assoc_subent_manager_data(p); break;
    case AssocKind::DimAssoc: o.data = read_assoc_dim_assoc(p); break;
    case AssocKind::SurfaceActionBody:
    case AssocKind::ActionBody:
    case AssocKind::SmartCenterActionBody:
    case AssocKind::ViewRepActionBody:
    case AssocKind::ArrayParameters:
    case AssocKind::ArrayActionBody:
    case AssocKind::ArrayModifyActionBody:
      o.data = assoc_body_data(selection->kind, selection->sub_kind, p);
      break;
    case AssocKind::ConstraintGroup: o.data = read_constraint_group(p, version); break;
    // Kinds not listed above are parameter objects, and their reader gets the name as
    // assoc_dxf_name returns it.
    default: o.data = assoc_param_data(selection->kind, classes::assoc_dxf_name(name), p); break;
  }
  return o;
}

std::variant<AssocObject, CadError> read_assoc_object(DxfStreamReader& reader, std::string_view name,
                                                      DwgVersion version) {
  auto gathered = gather_subclass_pairs(reader);
  if (auto* e = std::get_if<CadError>(&gathered)) return *e;
  GatheredSubclassObject& g = std::get<GatheredSubclassObject>(gathered);
  AssocObject o = assoc_object_of(name, g, version);
  // The raw pairs are moved out only now, when assoc_object_of has finished with the gathered
  // object.
  o.raw_dxf_codes = std::move(g.raw);
  return o;
}

}  // namespace dwgforge::io::dxf
