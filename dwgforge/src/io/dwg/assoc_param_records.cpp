/*
 * Turns action parameter records into DXF pairs and back into DWG bits. The read half picks a
 * shared head by kind, then appends the fields of the class, pulling values from the data stream
 * and references from the handle stream in record order. The write half goes the other way: kept
 * pairs are parsed by the DXF reader into a model struct, which is then encoded with the same
 * heads and the same version test. Each layout thus stands twice, once as reads and once as
 * writes, and the two must change together or a written record no longer reads back. Edge curves
 * are checked against the reader's layout before they are written.
 */
#include "io/dwg/assoc_param_records.h"

#include <algorithm>
#include <string>
#include <utility>

#include "io/dwg/record_pairs.h"
#include "io/dxf/reader/assoc_object_reader.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {
namespace {

// Composite curves hold pieces that may be composite curves again; deeper ones are
// not followed.
constexpr unsigned kEdgeGeometryDepth = 8;

// The fewest bits of one element of a counted list.
constexpr std::uint64_t kBitDoubleBits = 2;
// Three bit-doubles at two prefix bits each make 6 bits, so a count of 10 points needs at least 60
// bits left. These are lower bounds: a larger figure would turn down valid lists of short values
// such as 0.0 and 1.0, which take the prefix alone.
constexpr std::uint64_t kPointBits = 3 * kBitDoubleBits;
constexpr std::uint64_t kBitLongBits = 2;
// A null handle still takes one byte, for its code and length.
constexpr std::uint64_t kHandleBits = 8;
// A hatch entry's main-stream part: two long-longs and a long (its handle is on the
// handle stream).
constexpr std::uint64_t kHatchEntryBits = 3 + 3 + kBitLongBits;

// The pairs of one parameter record as they are read.
using ParamPairs = RecordPairs;

// The head of every action parameter: its version, from AC1027 a long, its name.
void param_head(ParamPairs& p) {
  p.marker("AcDbAssocActionParam");
  p.bs();
  // The same version test stands in write_param_head; if one changes alone, the name is read from
  // the wrong bits.
  if (p.in.version >= DwgVersion::AC1027) p.bl();
  p.text(1, p.r().read_text());
}

// A parameter of one dependency; the long after the dependency stands in the DXF
// form after the subclass marker of the parameter's own class.
void single_dependency_head(ParamPairs& p, std::string_view own) {
  param_head(p);
  p.marker("AcDbAssocSingleDependencyActionParam");
  p.bl();
  p.handle(330);
  // Read before the marker goes out because the record has the long right after the dependency,
  // while the pairs need it behind the marker. Markers are pairs alone and have no counterpart
  // among the writes.
  const std::int32_t variant = p.r().read_bitlong();
  p.marker(own);
  p.integer(90, variant);
}

// A parameter owning further parameters, with the point reference where the class
// has one. A list count the record cannot hold is an empty list with a note, and the
// fields after it are read all the same.
void compound_head(ParamPairs& p, bool point_reference) {
  param_head(p);
  p.marker("AcDbAssocCompoundActionParam");
  p.bs();
  p.bs();
  // The owned handles lie on the handle stream, so the count is measured against that stream and
  // not the data: 10 parameters need at least 80 bits there.
  const std::int64_t owned = count_or_note(p.in, p.in.handles, p.r().read_bitlong(), kHandleBits);
  p.integer(90, owned);
  for (std::int64_t i = 0; i < owned && !p.failed(); ++i) p.handle(360);
  if (!point_reference) return;
  p.bs();
  const std::int32_t references = p.bl();
  p.handle(330);
  // The first reference is present even for a count of zero; the other two and the long between
  // them exist just for a nonzero count. write_compound stops at the same place.
  if (references != 0) {
    p.handle(330);
    p.bl();
    p.handle(330);
  }
}

// Appends the values of one curve and calls itself for the pieces of a composite one. The layout
// must match geometry_fits value for value, since that check decides whether a curve may be
// written.
void edge_geometry(ParamPairs& p, std::int32_t code, unsigned depth) {
  switch (code) {
    case 11:
    case 17:
      // The comma operator runs its operands from left to right, so the reads keep the record's
      // order.
      p.pt(), p.pt(), p.pt();
      // Code 11 is three points and four doubles, 10 pairs of values in all; code 17 has one
      // double more.
      for (int i = 0; i < (code == 11 ? 4 : 5); ++i) p.bd();
      return;
    case 23: p.pt(), p.pt(); return;
    case 42: {
      p.bit(70), p.bit(70), p.bl(), p.bd();
      // Knots and weights (doubles), then control points: each group its count and
      // two longs, then the elements.
      for (int group = 0; group < 3 && !p.failed(); ++group) {
        const std::int32_t raw = p.bl();
        p.bl(), p.bl();
        // The count is checked by the smallest size of its elements, so a damaged one cannot drive
        // a huge loop. With 8 knots the check asks for 16 bits, with 4 control points for 24.
        const std::int64_t n = checked_count(p.r(), raw, group < 2 ? kBitDoubleBits : kPointBits);
        for (std::int64_t i = 0; i < n && !p.failed(); ++i) group < 2 ? p.bd() : p.pt();
      }
      return;
    }
    case 47: {
      // Depths 0 to 7 are read. At depth 8 not even the piece count is taken, which bounds the
      // recursion on a damaged record.
      if (depth >= kEdgeGeometryDepth) return;
      const std::int64_t pieces = checked_count(p.r(), p.bl(), kBitLongBits);
      // The inner read takes the piece's own code and emits it before the piece's values, so each
      // piece carries its code in the pairs.
      for (std::int64_t i = 0; i < pieces && !p.failed(); ++i) edge_geometry(p, p.bl(), depth + 1);
      return;
    }
    default: return;
  }
}

void view_label(ParamPairs& p) {
  single_dependency_head(p, "AcDbAssocObjectActionParam");
  p.marker("AcDbAssocViewLabelActionParam");
  p.bs(70), p.bs(70);
  // The offset is two raw doubles, not bit-doubles, and is split over two group codes; the writer
  // uses raw doubles for it too.
  const Vector2 offset = p.r().read_2rd();
  p.real(210, offset.x);
  p.real(220, offset.y);
  p.integer(280, p.r().read_byte());
}

void view_rep_hatch_manager(ParamPairs& p) {
  compound_head(p, false);
  p.marker("AcDbAssocViewRepHatchManager");
  p.bs(70);
  // An entry takes at least 3 + 3 + 2 = 8 bits of the data stream, so 5 entries need 40 bits
  // there. The handles are not part of this check.
  const std::int64_t n = checked_count(p.r(), p.r().read_bitlong(), kHatchEntryBits);
  p.integer(90, n);
  for (std::int64_t i = 0; i < n && !p.failed(); ++i) {
    p.integer(160, static_cast<std::int64_t>(p.r().read_bitlonglong()));
    p.integer(160, static_cast<std::int64_t>(p.r().read_bitlonglong()));
    p.bl();
    p.handle(330);
  }
}

std::string_view view_param_marker(std::string_view kind) {
  AssocViewActionParam v;
  // The marker comes from the model's own class, so both sides share one spelling. A name that is
  // not found falls back to the default selection's sub-kind.
  v.view_param_kind = static_cast<std::uint8_t>(assoc_variant_for_name(kind).value_or(AssocSelection{}).sub_kind);
  return v.subclass_marker();
}

// Whether the values from `at` on are one curve of that code as the reader takes it;
// `at` ends past it.
bool geometry_fits(std::int32_t code, const std::vector<EdgeGeometryValue>& v, std::size_t& at, unsigned depth) {
  // The argument matters by its type alone: its value is ignored. On a mismatch or at the end of
  // the list the position stays where it is.
  auto take = [&](auto tag) {
    using T = decltype(tag);
    if (at >= v.size() || !std::holds_alternative<T>(v[at])) return false;
    ++at;
    return true;
  };
  auto points = [&](std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i)
      if (!take(Vector3{})) return false;
    return true;
  };
  auto reals = [&](std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i)
      if (!take(0.0)) return false;
    return true;
  };
  switch (code) {
    case 11: return points(3) && reals(4);
    case 17: return points(3) && reals(5);
    case 23: return points(2);
    case 42: {
      if (!take(std::uint8_t{}) || !take(std::uint8_t{}) || !take(std::int32_t{}) || !take(0.0)) return false;
      for (int group = 0; group < 3; ++group) {
        if (at >= v.size() || !std::holds_alternative<std::int32_t>(v[at])) return false;
        // The count is looked at before the three longs are taken, as taking them moves the
        // position. A negative count stands for no elements. A knot group of 3, 0, 0 and three
        // doubles moves the position by 6.
        const std::int64_t n = std::max<std::int32_t>(0, std::get<std::int32_t>(v[at]));
        if (!take(std::int32_t{}) || !take(std::int32_t{}) || !take(std::int32_t{})) return false;
        if (group < 2 ? !reals(n) : !points(n)) return false;
      }
      return true;
    }
    case 47: {
      // Accepts without moving the position, just as edge_geometry reads nothing this deep; both
      // limits must stay the same.
      if (depth >= kEdgeGeometryDepth) return true;
      if (at >= v.size() || !std::holds_alternative<std::int32_t>(v[at])) return false;
      // A composite of a line and an arc is 2, then 23 with two points, then 11 with three points
      // and four reals: 12 values. A missing piece code or value makes the whole curve unfit.
      const std::int64_t pieces = std::max<std::int32_t>(0, std::get<std::int32_t>(v[at++]));
      for (std::int64_t i = 0; i < pieces; ++i) {
        if (at >= v.size() || !std::holds_alternative<std::int32_t>(v[at])) return false;
        const std::int32_t piece = std::get<std::int32_t>(v[at++]);
        if (!geometry_fits(piece, v, at, depth + 1)) return false;
      }
      return true;
    }
    // A code without a layout takes no values, so edge_geometry_fits accepts it just with an empty
    // list.
    default: return true;
  }
}

// --- writing --------------------------------------------------------------------

void write_param_head(AssocParamStreams& out, const AssocActionParam& a) {
  out.data.write_bit_short(static_cast<std::int16_t>(a.class_version));
  if (out.version >= DwgVersion::AC1027) out.data.write_bit_long(a.param_flags);
  out.data.write_text(a.name);
}

// The reference goes to its own stream, so its place among the data writes is free, but its order
// among the other handles must follow the reads.
void write_single_dependency(AssocParamStreams& out, const AssocSingleDependencyParam& s) {
  write_param_head(out, s.param);
  out.data.write_bit_long(s.dependency_version);
  out.handles.write_handle(4, out.reference(s.dependency_handle));
  out.data.write_bit_long(s.variant_version);
}

void write_compound(AssocParamStreams& out, const AssocCompoundActionParam& c) {
  write_param_head(out, c.param);
  out.data.write_bit_short(static_cast<std::int16_t>(c.compound_version));
  out.data.write_bit_short(static_cast<std::int16_t>(c.compound_flags));
  out.data.write_bit_long(static_cast<std::int32_t>(c.owned_params.size()));
  // A reference the file cannot hold goes out as 0 instead of being skipped, because the count
  // already written includes it.
  for (Handle h : c.owned_params) out.handles.write_handle(4, out.reference(h));
  if (!c.reference) return;
  const AssocParamReference& r = *c.reference;
  out.data.write_bit_short(static_cast<std::int16_t>(r.reference_version));
  out.data.write_bit_long(r.reference_count);
  out.handles.write_handle(3, out.reference(r.handle_1));
  if (r.reference_count == 0) return;
  out.handles.write_handle(3, out.reference(r.handle_2));
  out.data.write_bit_long(r.reference_value);
  out.handles.write_handle(3, out.reference(r.handle_3));
}

void write_edge(AssocParamStreams& out, const AssocEdgeActionParam& e) {
  write_single_dependency(out, e.head);
  out.handles.write_handle(3, out.reference(e.edge_handle));
  out.data.write_bit(e.edge_flag);
  // A cached curve that is not one of its code would read back as something else:
  // the record then holds no curve.
  const bool fits = edge_geometry_fits(e.edge_value, e.geometry);
  // Code 0 has no layout, so the reader takes no values after it and the record stays readable.
  out.data.write_bit_long(fits ? e.edge_value : 0);
  if (!fits) return;
  // The held type picks the encoding. The fit check has already shown that types and counts follow
  // the layout, and counts and piece codes are themselves among the values.
  for (const EdgeGeometryValue& v : e.geometry) {
    if (const auto* b = std::get_if<std::uint8_t>(&v)) out.data.write_bit(*b != 0);
    else if (const auto* i = std::get_if<std::int32_t>(&v)) out.data.write_bit_long(*i);
    else if (const auto* d = std::get_if<double>(&v)) out.data.write_bit_double(*d);
    else if (const auto* p = std::get_if<Vector3>(&v)) out.data.write_3bit_double(*p);
  }
}

}  // namespace

bool is_assoc_param_kind(std::string_view kind) {
  // Names lacking this prefix are refused before the lookup; write_assoc_param_pairs adds it to
  // the short form first.
  if (!kind.starts_with("ACDBASSOC")) return false;
  const std::optional<AssocSelection> s = assoc_variant_for_name(kind);
  if (!s) return false;
  switch (s->kind) {
    case AssocKind::ActionParam:
    case AssocKind::CompoundActionParam:
    case AssocKind::PointRefActionParam:
    case AssocKind::OsnapPointRefActionParam:
    case AssocKind::ObjectActionParam:
    case AssocKind::EdgeActionParam:
    case AssocKind::FaceActionParam:
    case AssocKind::VertexActionParam:
    case AssocKind::AsmBodyActionParam:
    case AssocKind::PathActionParam:
    case AssocKind::ViewActionParam:
    case AssocKind::ViewRepHatchManager:
    case AssocKind::ViewRepHatchActionParam:
    case AssocKind::ViewLabelActionParam: return true;
    // Other associative objects are known to the lookup but are not parameters. A new parameter
    // kind needs its case here as well as in the read and write functions.
    default: return false;
  }
}

void read_assoc_edge_geometry(ObjectBody& in, std::int32_t code, DxfPairs& out, unsigned depth) {
  ParamPairs p{in, out};
  edge_geometry(p, code, depth);
}

bool edge_geometry_fits(std::int32_t code, const std::vector<EdgeGeometryValue>& values) {
  std::size_t at = 0;
  // The curve must use up the list: code 23 with two points fits, but with three the position ends
  // at 2 of 3 and the answer is false.
  return geometry_fits(code, values, at, 0) && at == values.size();
}

void read_assoc_param(std::string_view kind, ObjectBody& in, DxfPairs& out) {
  const std::optional<AssocSelection> s = assoc_variant_for_name(kind);
  if (!s) return;
  ParamPairs p{in, out};
  switch (s->kind) {
    case AssocKind::ActionParam: param_head(p); return;
    case AssocKind::CompoundActionParam: compound_head(p, false); return;
    case AssocKind::PointRefActionParam: compound_head(p, true); return;
    case AssocKind::OsnapPointRefActionParam:
      compound_head(p, true);
      p.marker("ACDBASSOCOSNAPPOINTREFACTIONPARAM");
      p.bs();
      // Stored as one byte in the record but given as a long in the pairs; the writer puts it back
      // as a byte.
      p.integer(90, p.r().read_byte());
      p.bd();
      return;
    case AssocKind::ObjectActionParam: single_dependency_head(p, "AcDbAssocObjectActionParam"); return;
    case AssocKind::EdgeActionParam: {
      single_dependency_head(p, "AcDbAssocEdgeActionParam");
      p.handle(330);
      p.bit(290);
      // The code is emitted ahead of the curve it selects, and an unknown one leaves the parameter
      // with no curve values.
      const std::int32_t code = p.bl();
      edge_geometry(p, code, 0);
      return;
    }
    case AssocKind::FaceActionParam:
      single_dependency_head(p, "AcDbAssocFaceActionParam");
      p.bl();
      return;
    case AssocKind::VertexActionParam:
      single_dependency_head(p, "AcDbAssocVertexActionParam");
      p.pt();
      return;
    case AssocKind::AsmBodyActionParam:
      // The modeler body that follows is read with the solids' reader.
      single_dependency_head(p, "AcDbAssocAsmbodyActionParam");
      return;
    case AssocKind::PathActionParam:
      compound_head(p, false);
      p.marker("AcDbAssocPathActionParam");
      p.bl();
      return;
    case AssocKind::ViewActionParam:
      // The view parameters build on the object parameter, so its marker comes first and their own
      // follows, with no object fields in between.
      single_dependency_head(p, "AcDbAssocObjectActionParam");
      p.marker(view_param_marker(kind));
      p.bs(70);
      return;
    case AssocKind::ViewRepHatchManager: view_rep_hatch_manager(p); return;
    case AssocKind::ViewRepHatchActionParam:
      single_dependency_head(p, "AcDbAssocObjectActionParam");
      p.marker("AcDbAssocViewRepHatchActionParam");
      p.bs(70);
      p.pt(210);
      p.bl(), p.bl();
      return;
    case AssocKind::ViewLabelActionParam: view_label(p); return;
    default: return;
  }
}

// The alternative held by the data chooses the layout, not the kind. The kind matters where the
// plain compound and the point-reference parameter share one struct.
void write_assoc_param(AssocParamStreams& out, AssocKind kind, const AssocObjectData& data) {
  BitWriter& d = out.data;
  if (const auto* x = std::get_if<AssocActionParam>(&data)) {
    write_param_head(out, *x);
  } else if (const auto* x = std::get_if<AssocCompoundActionParam>(&data)) {
    // The point-reference parameter always holds its reference part.
    AssocCompoundActionParam c = *x;
    // The reader expects the reference part from the kind alone. Without a default one here it
    // would read those fields from bits that were never written; the next line drops a reference
    // the plain compound would not read back.
    if (kind == AssocKind::PointRefActionParam && !c.reference) c.reference.emplace();
    if (kind == AssocKind::CompoundActionParam) c.reference.reset();
    write_compound(out, c);
  } else if (const auto* x = std::get_if<AssocOsnapPointRefActionParam>(&data)) {
    AssocCompoundActionParam c = x->head;
    if (!c.reference) c.reference.emplace();
    write_compound(out, c);
    d.write_bit_short(static_cast<std::int16_t>(x->osnap_version));
    d.write_byte(x->osnap_mode);
    d.write_bit_double(x->near_param);
  } else if (const auto* x = std::get_if<AssocObjectActionParam>(&data)) {
    write_single_dependency(out, x->head);
  } else if (const auto* x = std::get_if<AssocEdgeActionParam>(&data)) {
    write_edge(out, *x);
  } else if (const auto* x = std::get_if<AssocFaceActionParam>(&data)) {
    write_single_dependency(out, x->head);
    d.write_bit_long(x->face_value);
  } else if (const auto* x = std::get_if<AssocVertexActionParam>(&data)) {
    write_single_dependency(out, x->head);
    d.write_3bit_double(x->point);
  } else if (const auto* x = std::get_if<AssocAsmBodyActionParam>(&data)) {
    write_single_dependency(out, x->head);
    ModelerBody m;
    m.acis_data = x->acis_data;
    m.point_of_reference = x->point_of_reference;
    m.wires = x->wires;
    m.silhouettes = x->silhouettes;
    // A binary body is followed by the body object's reference, none when unknown.
    if (out.modeler_geometry && out.modeler_geometry(m)) out.handles.write_handle(4, out.reference(x->extra_value));
  } else if (const auto* x = std::get_if<AssocPathActionParam>(&data)) {
    AssocCompoundActionParam c = x->head;
    // The reader takes no reference part for a path, so one left in the head would shift the field
    // after it.
    c.reference.reset();
    write_compound(out, c);
    d.write_bit_long(x->path_version);
  } else if (const auto* x = std::get_if<AssocViewActionParam>(&data)) {
    write_single_dependency(out, x->head);
    d.write_bit_short(static_cast<std::int16_t>(x->view_version));
  } else if (const auto* x = std::get_if<AssocViewRepHatchManager>(&data)) {
    AssocCompoundActionParam c = x->head;
    c.reference.reset();
    write_compound(out, c);
    d.write_bit_short(static_cast<std::int16_t>(x->manager_version));
    d.write_bit_long(static_cast<std::int32_t>(x->hatches.size()));
    for (const HatchManagerEntry& e : x->hatches) {
      d.write_bit_long_long(e.id_1);
      d.write_bit_long_long(e.id_2);
      d.write_bit_long(e.entry_value);
      // Each entry puts one handle on the handle stream, after those of the owned parameters,
      // which is the order in which the reader takes them.
      out.handles.write_handle(4, out.reference(e.hatch_handle));
    }
  } else if (const auto* x = std::get_if<AssocViewRepHatchActionParam>(&data)) {
    write_single_dependency(out, x->head);
    d.write_bit_short(static_cast<std::int16_t>(x->hatch_version));
    d.write_3bit_double(x->direction);
    d.write_bit_long(x->hatch_value_1);
    d.write_bit_long(x->hatch_value_2);
  } else if (const auto* x = std::get_if<AssocViewLabelActionParam>(&data)) {
    write_single_dependency(out, x->head);
    d.write_bit_short(static_cast<std::int16_t>(x->label_version));
    d.write_bit_short(static_cast<std::int16_t>(x->label_flags));
    d.write_raw_double(x->offset_x);
    d.write_raw_double(x->offset_y);
    d.write_byte(x->label_kind);
  }
}

bool write_assoc_param_pairs(AssocParamStreams& out, std::string_view name,
                             const std::vector<std::pair<std::int32_t, std::string>>& pairs, Handle handle) {
  const std::string upper = ascii_upper(name);
  // The short form gets the prefix the lookup uses: ASSOCFACEACTIONPARAM becomes
  // ACDBASSOCFACEACTIONPARAM, while a name that has it stays as it is.
  const std::string kind_name = upper.starts_with("ASSOC") ? "ACDB" + upper : upper;
  if (!is_assoc_param_kind(kind_name)) return false;
  // The lookup holds a value here, since the check above returns true just for names it finds.
  const AssocKind kind = assoc_variant_for_name(kind_name)->kind;
  // The pairs go through the DXF reader's own parsing, so a kept record and one read into the
  // model are encoded by the same code.
  const io::dxf::GatheredSubclassObject gathered = io::dxf::gather_subclass_object(pairs, handle);
  write_assoc_param(out, kind, io::dxf::assoc_param_data(kind, classes::assoc_dxf_name(kind_name), gathered.pairs));
  return true;
}

}  // namespace dwgforge::io::dwg
