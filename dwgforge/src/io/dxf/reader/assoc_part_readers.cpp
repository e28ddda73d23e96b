// The action parameters, action bodies and arrays of the associative framework.
#include <array>
#include <optional>
#include <string>

#include "io/dxf/reader/assoc_object_reader.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/shape_entity_readers.h"
#include "acis/acis.h"

namespace dwgforge::io::dxf {
namespace {

// Turns the DXF pairs of associative objects into typed records. Two dispatchers are the way in:
// assoc_param_data handles parameters and assoc_body_data handles action bodies and arrays, each
// choosing by AssocKind and answering AssocNone for a kind it does not handle. Fixed fields are
// looked up by subclass marker, group code and occurrence, so their order in the code is free.
// Counted lists and optional parts go through a PairCursor, where each read moves on from the last
// and the calls must follow file order. Shared base sections are read by read_action_param,
// read_compound_param and read_param_based_body, which start from the whole pair set.
constexpr std::string_view kAssocActionParamMarker = "AcDbAssocActionParam";
constexpr std::string_view kAssocSingleDependencyMarker = "AcDbAssocSingleDependencyActionParam";
constexpr std::string_view kAssocCompoundMarker = "AcDbAssocCompoundActionParam";
constexpr std::string_view kAssocObjectParamMarker = "AcDbAssocObjectActionParam";
constexpr std::string_view kAssocEdgeParamMarker = "AcDbAssocEdgeActionParam";
constexpr std::string_view kAssocActionBodyMarker = "AcDbAssocActionBody";
constexpr std::string_view kAssocParamBodyMarker = "AcDbAssocParamBasedActionBody";
constexpr std::string_view kAssocModelerMarker = "AcDbModelerGeometry";

// Reads the head shared by parameters that hang on one dependency. The two 90s come from different
// sections: dependency_version from the common marker, variant_version from the first 90 under
// own. A caller wanting another 90 of its own section therefore asks for occurrence 1.
AssocSingleDependencyParam assoc_single_dependency(const DxfSubclassPairs& p, std::string_view own) {
  AssocSingleDependencyParam s;
  s.param = read_action_param(p);
  s.dependency_version = subclass_int_at(p, kAssocSingleDependencyMarker, 90, 0);
  s.dependency_handle = subclass_handle_at(p, kAssocSingleDependencyMarker, 330, 0);
  s.variant_version = subclass_int_at(p, own, 90, 0);
  return s;
}

// Reduces an edge's curve type to the small code stored in edge_extra_flag, for example 19 to 3
// and 42 to 5. A type outside the list gives 0.
std::uint8_t assoc_curve_kind(std::int32_t curve_type) {
  switch (curve_type) {
    case 11: return 1;
    case 17: return 2;
    case 19: return 3;
    case 23: return 4;
    case 42: return 5;
    case 27: return 6;
    default: return 0;
  }
}

// The body's SAT text: its lines (1 and 3) joined by line feeds, deciphered when the
// format flag 70 says 1, and cut after the end-of-data line.
std::string read_modeler_text(const DxfSubclassPairs& p) {
  std::string text;
  // A separate flag is needed because the first line may be empty: testing text.empty() instead
  // would lose its line feed, and the lines "" and "a" would join as "a" rather than as a line
  // feed and "a".
  bool first = true;
  if (const SubclassPairList* list = p.find(kAssocModelerMarker)) {
    for (const auto& [code, line] : *list) {
      if (code != 1 && code != 3) continue;
      if (!first) text += '\n';
      text += line;
      first = false;
    }
  }
  // Deciphering has to come before normalize_sat_text, which works on the plain text. Empty text
  // skips the decoder but is still normalized.
  if (static_cast<std::int16_t>(subclass_int_at(p, kAssocModelerMarker, 70, 0)) == 1 && !text.empty()) {
    text = acis::decode_dxf_sat_text(text);
  }
  return acis::normalize_sat_text(text);
}

// The cursor is taken by reference, so the caller resumes after the sixteen 40s. Values are stored
// in file order.
std::array<double, 16> assoc_sixteen_reals(PairCursor& c) {
  std::array<double, 16> m{};
  for (double& v : m) v = c.next_real(40);
  return m;
}

// Gathers one surface body from several sections: the common body, the parameter-based head, the
// surface part, the path-based part and the section of the particular kind. Repeated codes are
// told apart by occurrence, so the first 90 of the surface section is its version and the second
// its value.
AssocSurfaceActionBody assoc_surface_body(std::int32_t kind, const DxfSubclassPairs& p) {
  constexpr std::string_view kSurface = "AcDbAssocSurfaceActionBody";
  AssocSurfaceActionBody b;
  b.surface_kind = static_cast<std::uint8_t>(kind);
  b.body_version = subclass_int_at(p, kAssocActionBodyMarker, 90, 0);
  b.head = read_param_based_body(p);
  b.surface.surface_version = subclass_int_at(p, kSurface, 90, 0);
  b.surface.surface_handle = subclass_handle_at(p, kSurface, 330, 0);
  b.surface.surface_flag_1 = subclass_int_at(p, kSurface, 290, 0) != 0;
  b.surface.surface_value = subclass_int_at(p, kSurface, 90, 1);
  b.surface.surface_flag_2 = subclass_int_at(p, kSurface, 290, 1) != 0;
  b.surface.surface_short = static_cast<std::int16_t>(subclass_int_at(p, kSurface, 70, 0));
  b.path_version = subclass_int_at(p, "AcDbAssocPathBasedSurfaceActionBody", 90, 0);
  // The marker is asked of the body itself, so surface_kind must already be set at this point.
  const std::string_view own = b.kind_marker();
  b.kind_version = subclass_int_at(p, own, 90, 0);
  auto on = [&](std::int32_t code, std::size_t n) { return subclass_int_at(p, own, code, n) != 0; };
  // Only the listed kinds have fields beyond kind_version; for the others the remaining members
  // keep their initial values.
  switch (kind) {
    case 1: b.kind_byte = static_cast<std::uint8_t>(subclass_int_at(p, own, 280, 0)); break;
    case 5:
    case 6: b.flag_1 = on(290, 0); break;
    case 7:
      b.flag_1 = on(290, 0);
      b.flag_2 = on(290, 1);
      b.kind_real = subclass_real_at(p, own, 40, 0);
      break;
    case 8:
      b.flag_1 = on(290, 0);
      b.flag_2 = on(291, 0);
      b.flag_3 = on(292, 0);
      b.flag_4 = on(293, 0);
      b.flag_5 = on(294, 0);
      b.kind_short_1 = static_cast<std::int16_t>(subclass_int_at(p, own, 72, 0));
      b.kind_short_2 = static_cast<std::int16_t>(subclass_int_at(p, own, 73, 0));
      break;
    case 10:
      b.kind_short_1 = static_cast<std::int16_t>(subclass_int_at(p, own, 70, 0));
      // Both points use codes 10 and 20 in one section, so the occurrence number is what separates
      // them: 0 for the first point, 1 for the second.
      b.point_1 = {subclass_real_at(p, own, 10, 0), subclass_real_at(p, own, 20, 0)};
      b.point_2 = {subclass_real_at(p, own, 10, 1), subclass_real_at(p, own, 20, 1)};
      break;
    default: break;
  }
  return b;
}

// Kind 0 is a short form, kind 1 carries a counted list of leader entries, and the remaining kinds
// carry three handles. As with surface bodies, the kind is stored before kind_marker() is called.
AssocActionBody assoc_annotation_body(std::int32_t kind, const DxfSubclassPairs& p) {
  AssocActionBody b;
  b.body_kind = static_cast<std::uint8_t>(kind);
  const std::string_view own = b.kind_marker();
  b.kind_version = subclass_int_at(p, own, 90, 0);
  // Here the common section's version goes to restore_body_version, and the function returns
  // before the parameter-based head is read, so body_version and head keep their initial values.
  if (kind == 0) {
    b.restore_body_version = subclass_int_at(p, kAssocActionBodyMarker, 90, 0);
    b.restore_handle = subclass_handle_at(p, own, 330, 0);
    return b;
  }
  b.body_version = subclass_int_at(p, kAssocActionBodyMarker, 90, 0);
  b.head = read_param_based_body(p);
  b.body_short = static_cast<std::int16_t>(subclass_int_at(p, kAssocActionBodyMarker, 90, 1));
  b.anchor_handle = subclass_handle_at(p, kAssocActionBodyMarker, 330, 0);
  if (kind == 1) {
    // The own section's 90s hold the version, the count and then one index per entry. With 90s of
    // 1, 2, 5, 9 and two 330s, the count is 2 and the entries pair the first handle with 5 and the
    // second with 9.
    const auto numbers = subclass_values(p, own, 90);
    const auto handles = subclass_values(p, own, 330);
    const std::size_t count = list_count(subclass_int_at(p, own, 90, 1), p.find(own));
    for (std::size_t j = 0; j < count; ++j) {
      AssocLeaderEntry e;
      // The two lists are checked separately, so an entry short of a handle or an index is still
      // added, with that member left at its initial value.
      if (j < handles.size()) e.handle = pair_handle(handles[j]);
      if (j + 2 < numbers.size()) e.index = pair_int(numbers[j + 2]);
      b.leader_entries.push_back(e);
    }
    return b;
  }
  b.handle_1 = subclass_handle_at(p, own, 330, 0);
  b.handle_2 = subclass_handle_at(p, own, 330, 1);
  b.handle_3 = subclass_handle_at(p, own, 330, 2);
  return b;
}

// Uses two cursors because the array's own fields and its items sit under different markers. Also
// serves as the first half of a modified array's body.
AssocArrayActionBody assoc_array_body(const DxfSubclassPairs& p) {
  AssocArrayActionBody b;
  PairCursor a = subclass_cursor(p, "AcDbAssocArrayActionBody");
  b.array_version = a.next_int(90);
  b.text_1 = a.next_text();
  std::int32_t count = 0;
  // The value, count and second text are present only if a 90 follows the first text. Otherwise
  // count stays 0 and no item is read.
  if (a.code_at() == 90) {
    b.array_value = a.next_int(90);
    count = a.next_int(90);
    b.text_2 = a.next_text();
  }
  PairCursor items = subclass_cursor(p, "AcDbAssocArrayItem");
  const std::size_t n = list_count(count, items);
  for (std::size_t i = 0; i < n; ++i) b.items.push_back(read_array_item(items));
  // The array's transform follows whatever was read last. With items it comes after the final
  // item, so the items cursor continues; with a count of 0 it is taken from the array section. It
  // must stay after the item loop, or the first item's pairs would be consumed here.
  b.transform = assoc_sixteen_reals(list_count(count) != 0 ? items : a);
  b.body_version = subclass_int_at(p, kAssocActionBodyMarker, 90, 0);
  b.head = read_param_based_body(p);
  return b;
}

}  // namespace

AssocActionParam read_action_param(const DxfSubclassPairs& pairs) {
  PairCursor c = subclass_cursor(pairs, kAssocActionParamMarker);
  AssocActionParam a;
  a.class_version = static_cast<std::uint16_t>(c.next_int(90));
  // The flags are optional: with one 90 before the name, that 90 is the version and param_flags
  // keeps its initial value.
  if (c.code_at() == 90) a.param_flags = c.next_int(90);
  a.name = c.next_text();
  return a;
}

// The section holds a version, flags, a count and that many 360 handles, then possibly a
// reference. The base parameter is read from its own section, independently of this cursor.
AssocCompoundActionParam read_compound_param(const DxfSubclassPairs& pairs) {
  PairCursor c = subclass_cursor(pairs, kAssocCompoundMarker);
  AssocCompoundActionParam a;
  a.compound_version = static_cast<std::uint16_t>(c.next_int(90));
  a.compound_flags = static_cast<std::uint16_t>(c.next_int(90));
  const std::size_t owned = list_count(c.next_int(90));
  for (std::size_t i = 0; i < owned; ++i) a.owned_params.push_back(c.next_handle(360));
  // Pairs left after the owned handles mean a reference is present; otherwise a.reference stays
  // empty, which differs from a reference whose count is 0.
  if (!c.at_end()) {
    AssocParamReference& r = a.reference.emplace();
    r.reference_version = static_cast<std::uint16_t>(c.next_int(90));
    r.reference_count = c.next_int(90);
    r.handle_1 = c.next_handle(330);
    // A reference with count 0 ends after its first handle, so the further handles and the value
    // are read only for a nonzero count.
    if (r.reference_count != 0) {
      r.handle_2 = c.next_handle(330);
      r.reference_value = c.next_int(90);
      PairCursor ahead = c;
      r.handle_3 = ahead.next_handle(330);
    }
  }
  a.param = read_action_param(pairs);
  return a;
}

// Collects the edge's geometry as a flat list in file order, where the type of each element tells
// which code it came from. Gives an empty list when the section is absent or has fewer than two
// 90s.
std::vector<EdgeGeometryValue> read_edge_geometry(const DxfSubclassPairs& pairs) {
  std::vector<EdgeGeometryValue> out;
  const SubclassPairList* list = pairs.find(kAssocEdgeParamMarker);
  if (list == nullptr) return out;
  std::size_t i = 0;
  // The first two 90s are the variant version and the curve type, already read by the caller, so
  // geometry starts after the second. For codes 90, 90, 330, 290, 10 the loop stops at index 1 and
  // reading begins at index 2, where the 330 and 290 fall to the default case.
  for (int seen = 0; i < list->size() && seen < 2; ++i) {
    if ((*list)[i].first == 90) ++seen;
    if (seen == 2) break;
  }
  if (i >= list->size()) return out;
  ++i;
  // Answers -1 past the end, which matches no group code, so a point cut short at the end of the
  // list can be probed without a bounds check.
  auto code_at = [&](std::size_t k) { return k < list->size() ? (*list)[k].first : -1; };
  while (i < list->size()) {
    const auto& [code, text] = (*list)[i];
    switch (code) {
      case 10: {
        Vector3 point;
        point.x = pair_real(text);
        std::size_t next = i + 1;
        if (code_at(i + 1) == 20) {
          point.y = pair_real((*list)[i + 1].second);
          next = i + 2;
        }
        if (code_at(i + 2) == 30) {
          point.z = pair_real((*list)[i + 2].second);
          next = i + 3;
        }
        out.emplace_back(point);
        i = next;
        // Continues the while loop and so bypasses the ++i below; next already points past the
        // coordinates. A full 10, 20, 30 at index 5 resumes at 8, a flat 10, 20 at 7.
        continue;
      }
      case 40: out.emplace_back(pair_real(text)); break;
      // Parsed as a real so that "1" and "1.0" both give 1. Text that does not parse counts as 0.
      case 70: out.emplace_back(static_cast<std::uint8_t>(parse_real(str_trim(text)).value_or(0.0) != 0.0 ? 1 : 0)); break;
      case 90: out.emplace_back(pair_int(text)); break;
      default: break;
    }
    ++i;
  }
  return out;
}

AssocParamBasedActionBody read_param_based_body(const DxfSubclassPairs& pairs) {
  // Without value parameters the part closes with a value and a reference. With them
  // it ends on the last parameter's reference, though a file may still close with the
  // value and reference after it: a 90 and a 330 that follow a reference are those, and
  // the parameters are read from the pairs before them, so that a parameter does not
  // take them. (A last parameter without values ends on 90, 90, 330 instead.)
  SubclassPairList part;
  // A copy is taken because the closing pairs may be cut off below while the caller's pairs stay
  // unchanged. An absent section leaves part empty.
  if (const SubclassPairList* list = pairs.find(kAssocParamBodyMarker)) part = *list;
  std::optional<SubclassPair> closing_value, closing_reference;
  // With 12 pairs, indexes 9, 10 and 11 are tested; if their codes are 330, 90, 330, the last two
  // are set aside and 10 pairs remain for the cursor. A body without value parameters normally
  // ends on its zero count, a 90 and a 330, so it fails the test and is handled further down.
  if (part.size() >= 3 && part[part.size() - 3].first == 330 && part[part.size() - 2].first == 90 &&
      part.back().first == 330) {
    closing_reference = part.back();
    closing_value = part[part.size() - 2];
    part.resize(part.size() - 2);
  }
  PairCursor c(&part);
  AssocParamBasedActionBody b;
  b.head_version = c.next_int(90);
  b.head_value_1 = c.next_int(90);
  const std::size_t owned = list_count(c.next_int(90), c);
  for (std::size_t i = 0; i < owned; ++i) b.owned_param_handles.push_back(c.next_handle(360));
  b.head_value_2 = c.next_int(90);
  const std::size_t n = list_count(c.next_int(90), c);
  for (std::size_t i = 0; i < n; ++i) b.value_params.push_back(read_value_param(c));
  // Both optionals are set together, so testing one is enough. If there are value parameters but
  // nothing was cut off, neither branch runs and head_value_3 and head_handle keep their initial
  // values.
  if (closing_value) {
    b.head_value_3 = pair_int(closing_value->second);
    b.head_handle = pair_handle(closing_reference->second);
  } else if (n == 0) {
    // Without value parameters the closing value and reference are simply the next
    // ones, wherever the part ends.
    b.head_value_3 = c.next_int(90);
    b.head_handle = c.next_handle(330);
  }
  return b;
}

// Reads one item and leaves the cursor at the start of the next, so items can be read back to
// back. The flags decide which optional parts follow: 0x02 a second set of sixteen reals, 0x10 a
// second handle.
AssocArrayItem read_array_item(PairCursor& c) {
  AssocArrayItem item;
  item.class_version = c.next_int(90);
  for (std::int32_t& v : item.locator) v = c.next_int(90);
  item.flags = c.next_int(90);
  // An item stores either a plain position or a full transform, told apart only by the next code;
  // has_position records which one was found.
  if (c.code_at() == 11) {
    item.has_position = true;
    item.position.x = c.next_real(11);
    item.position.y = c.next_real(21);
    item.position.z = c.next_real(31);
  } else {
    item.transform = assoc_sixteen_reals(c);
  }
  if ((item.flags & 0x02) != 0) item.transform_override = assoc_sixteen_reals(c);
  // Counts the 330s ahead without consuming them. The count stops at the first other code, so it
  // cannot run into the next item, which begins with a 90.
  std::size_t run = 0;
  while (c.code_at(run) == 330) ++run;
  const bool second = (item.flags & 0x10) != 0;
  // When 0x10 is set, a lone 330 belongs to handle_2 and handle_1 keeps its initial value; two
  // 330s fill both in order. Without 0x10 a single 330 goes to handle_1.
  if (second ? run > 1 : run > 0) item.handle_1 = c.next_handle(330);
  if (second) item.handle_2 = c.next_handle(330);
  return item;
}

// Selects the reader for a parameter object. The name matters only for ViewActionParam, where it
// settles the sub-kind; other kinds are fully decided by kind.
AssocObjectData assoc_param_data(AssocKind kind, std::string_view name, const DxfSubclassPairs& p) {
  switch (kind) {
    case AssocKind::ActionParam: return read_action_param(p);
    case AssocKind::CompoundActionParam:
    case AssocKind::PointRefActionParam: return read_compound_param(p);
    case AssocKind::ObjectActionParam: return AssocObjectActionParam{assoc_single_dependency(p, kAssocObjectParamMarker)};
    case AssocKind::FaceActionParam: {
      constexpr std::string_view own = "AcDbAssocFaceActionParam";
      // Occurrence 1, because the first 90 of this section is already the head's variant_version.
      return AssocFaceActionParam{assoc_single_dependency(p, own), subclass_int_at(p, own, 90, 1)};
    }
    case AssocKind::VertexActionParam: {
      constexpr std::string_view own = "AcDbAssocVertexActionParam";
      return AssocVertexActionParam{assoc_single_dependency(p, own), subclass_point_at(p, own, 10)};
    }
    case AssocKind::AsmBodyActionParam: {
      AssocAsmBodyActionParam a;
      a.head = assoc_single_dependency(p, "AcDbAssocAsmbodyActionParam");
      a.acis_data.sat_data = read_modeler_text(p);
      a.extra_value = subclass_handle_at(p, kAssocModelerMarker, 330, 0);
      return a;
    }
    case AssocKind::EdgeActionParam: {
      AssocEdgeActionParam e;
      e.head = assoc_single_dependency(p, kAssocEdgeParamMarker);
      e.edge_value = subclass_int_at(p, kAssocEdgeParamMarker, 90, 1);
      e.edge_handle = subclass_handle_at(p, kAssocEdgeParamMarker, 330, 0);
      e.edge_flag = subclass_int_at(p, kAssocEdgeParamMarker, 290, 0) != 0;
      // Derived from the curve type just read and not from a pair of its own, so edge_value must
      // be set first.
      e.edge_extra_flag = assoc_curve_kind(e.edge_value);
      e.geometry = read_edge_geometry(p);
      return e;
    }
    case AssocKind::ViewActionParam: {
      AssocViewActionParam v;
      // An unrecognised name falls back to the sub-kind of a default AssocSelection. The result is
      // stored before subclass_marker() is asked of v below.
      v.view_param_kind = static_cast<std::uint8_t>(assoc_variant_for_name(name).value_or(AssocSelection{}).sub_kind);
      v.head = assoc_single_dependency(p, kAssocObjectParamMarker);
      v.view_version = static_cast<std::uint16_t>(subclass_int_at(p, v.subclass_marker(), 70, 0));
      return v;
    }
    case AssocKind::ViewLabelActionParam: {
      constexpr std::string_view own = "AcDbAssocViewLabelActionParam";
      AssocViewLabelActionParam v;
      v.head = assoc_single_dependency(p, kAssocObjectParamMarker);
      v.label_version = static_cast<std::uint16_t>(subclass_int_at(p, own, 70, 0));
      v.label_flags = static_cast<std::uint16_t>(subclass_int_at(p, own, 70, 1));
      v.offset_x = subclass_real_at(p, own, 210, 0);
      v.offset_y = subclass_real_at(p, own, 220, 0);
      v.label_kind = static_cast<std::uint8_t>(subclass_int_at(p, own, 280, 0));
      return v;
    }
    case AssocKind::ViewRepHatchActionParam: {
      constexpr std::string_view own = "AcDbAssocViewRepHatchActionParam";
      AssocViewRepHatchActionParam v;
      v.head = assoc_single_dependency(p, kAssocObjectParamMarker);
      v.hatch_version = static_cast<std::uint16_t>(subclass_int_at(p, own, 70, 0));
      v.direction = subclass_point_at(p, own, 210);
      v.hatch_value_1 = subclass_int_at(p, own, 90, 0);
      v.hatch_value_2 = subclass_int_at(p, own, 90, 1);
      return v;
    }
    case AssocKind::PathActionParam:
      return AssocPathActionParam{read_compound_param(p), subclass_int_at(p, "AcDbAssocPathActionParam", 90, 0)};
    case AssocKind::OsnapPointRefActionParam: {
      constexpr std::string_view own = "ACDBASSOCOSNAPPOINTREFACTIONPARAM";
      AssocOsnapPointRefActionParam o;
      o.head = read_compound_param(p);
      o.osnap_version = static_cast<std::uint16_t>(subclass_int_at(p, own, 90, 0));
      o.osnap_mode = static_cast<std::uint8_t>(subclass_int_at(p, own, 90, 1));
      o.near_param = subclass_real_at(p, own, 40, 0);
      return o;
    }
    case AssocKind::ViewRepHatchManager: {
      AssocViewRepHatchManager m;
      PairCursor c = subclass_cursor(p, "AcDbAssocViewRepHatchManager");
      m.manager_version = static_cast<std::uint16_t>(c.next_int(70));
      const std::size_t count = list_count(c.next_int(90));
      for (std::size_t i = 0; i < count; ++i) {
        HatchManagerEntry e;
        // The casts keep the bit pattern, so an id written as -1 becomes the largest unsigned
        // 64-bit value. Each entry is two ids, a 90 and a 330, and the four reads must keep that
        // order.
        e.id_1 = static_cast<std::uint64_t>(c.next_int64());
        e.id_2 = static_cast<std::uint64_t>(c.next_int64());
        e.entry_value = c.next_int(90);
        e.hatch_handle = c.next_handle(330);
        m.hatches.push_back(e);
      }
      m.head = read_compound_param(p);
      return m;
    }
    default: return AssocNone{};
  }
}

// Selects the reader for bodies and array objects. sub_kind is used only by the surface and
// annotation bodies, which cover several variants with one record type.
AssocObjectData assoc_body_data(AssocKind kind, std::int32_t sub_kind, const DxfSubclassPairs& p) {
  switch (kind) {
    case AssocKind::SurfaceActionBody: return assoc_surface_body(sub_kind, p);
    case AssocKind::ActionBody: return assoc_annotation_body(sub_kind, p);
    case AssocKind::SmartCenterActionBody: {
      AssocSmartCenterActionBody b;
      b.body_version = subclass_int_at(p, kAssocActionBodyMarker, 90, 0);
      b.head = read_param_based_body(p);
      b.center_version = subclass_int_at(p, "AcDbSmartCenterActionBody", 90, 0);
      return b;
    }
    case AssocKind::ViewRepActionBody: {
      constexpr std::string_view own = "AcDbAssocViewRepActionBody";
      AssocViewRepActionBody b;
      // This body takes only the version from the common section and has no parameter-based head.
      b.body_version = subclass_int_at(p, kAssocActionBodyMarker, 90, 0);
      b.view_version = static_cast<std::uint16_t>(subclass_int_at(p, own, 70, 0));
      b.view_rep_handle = subclass_handle_at(p, own, 360, 0);
      b.view_value = subclass_int_at(p, own, 90, 0);
      b.view_real = subclass_real_at(p, own, 40, 0);
      return b;
    }
    case AssocKind::ArrayParameters: {
      AssocArrayParameters a;
      PairCursor c = subclass_cursor(p, "AcDbAssocArrayCommonParameters");
      a.params_version = c.next_int(90);
      // The count stands before the name and the items after it, so it is held until the name has
      // been read. The three closing values follow the last item directly and depend on every item
      // having consumed exactly its own pairs.
      const std::size_t count = list_count(c.next_int(90), c);
      a.name = c.next_text();
      for (std::size_t i = 0; i < count; ++i) a.items.push_back(read_array_item(c));
      a.params_value_1 = c.next_int(90);
      a.params_value_2 = c.next_int(90);
      a.params_value_3 = c.next_int(90);
      return a;
    }
    case AssocKind::ArrayActionBody: return assoc_array_body(p);
    case AssocKind::ArrayModifyActionBody: {
      AssocArrayModifyActionBody m;
      // A modified array is a complete array body plus a section of its own, so the shared reader
      // runs first and a fresh cursor then reads the changes.
      m.body = assoc_array_body(p);
      PairCursor c = subclass_cursor(p, "AcDbAssocArrayModifyActionBody");
      m.modify_version = static_cast<std::uint16_t>(c.next_int(70));
      const std::size_t count = list_count(c.next_int(90), c);
      for (std::size_t i = 0; i < count; ++i) {
        // Each modified item is three consecutive 90s, so a count of 2 consumes six of them.
        std::array<std::int32_t, 3> item{};
        for (std::int32_t& v : item) v = c.next_int(90);
        m.modified_items.push_back(item);
      }
      return m;
    }
    default: return AssocNone{};
  }
}

}  // namespace dwgforge::io::dxf
