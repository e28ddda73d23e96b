#include "io/dwg/context_data_records.h"

#include <algorithm>
#include <numbers>
#include <utility>

namespace dwgforge::io::dwg {
namespace {

constexpr std::uint64_t kContextHandleBits = 8;
constexpr std::uint64_t kContextPointBits = 3 * 2;

bool is_dimension_context(ContextDataClass kind) {
  return kind >= ContextDataClass::AlignedDimension && kind <= ContextDataClass::OrdinateDimension;
}

// The dimension kinds whose record carries a second point.
bool dimension_has_second_point(ContextDataClass kind) {
  return kind == ContextDataClass::DiametricDimension || kind == ContextDataClass::LargeRadialDimension ||
         kind == ContextDataClass::OrdinateDimension;
}


void write_text_context_fields(BitWriter& d, const TextContext& t, double rotation) {
  d.write_bit_short(t.value_70);
  d.write_bit_double(rotation);
  d.write_2raw_double(t.first_point);
  d.write_2raw_double(t.second_point);
}

TextContext read_text_context_fields(BitReader& r) {
  TextContext t;
  t.value_70 = r.read_bitshort();
  t.rotation = r.read_bitdouble();
  t.first_point = r.read_2rd();
  t.second_point = r.read_2rd();
  return t;
}

// The column heights follow the column values with no count of their own: the column
// count says how many there are, so the count written is the number of heights held
// (a negative count with no heights stays, and reads as none).
void write_mtext_context_fields(BitWriter& d, const MTextContext& t) {
  d.write_bit_long(t.attachment);
  d.write_3bit_double(t.insertion_point);
  d.write_3bit_double(t.direction);
  for (double v : {t.value_40, t.value_41, t.value_42, t.value_43}) d.write_bit_double(v);
  d.write_bit_long(t.column_type);
  if (t.column_type == 0) return;
  const MTextContextColumns k = t.columns.value_or(MTextContextColumns{});
  const bool heights = t.column_type == 2 && !k.auto_height;
  std::int32_t count = k.count;
  if (heights && !(count < 0 && k.heights.empty())) count = static_cast<std::int32_t>(k.heights.size());
  d.write_bit_long(count);
  d.write_bit_double(k.width);
  d.write_bit_double(k.gutter);
  d.write_bit(k.auto_height);
  d.write_bit(k.flow_reversed);
  if (heights)
    for (double h : k.heights) d.write_bit_double(h);
}

MTextContext read_mtext_context_fields(BitReader& r) {
  MTextContext t;
  t.attachment = r.read_bitlong();
  t.insertion_point = r.read_3bd();
  t.direction = r.read_3bd();
  for (double* v : {&t.value_40, &t.value_41, &t.value_42, &t.value_43}) *v = r.read_bitdouble();
  t.column_type = r.read_bitlong();
  if (t.column_type == 0) return t;
  MTextContextColumns& k = t.columns.emplace();
  k.count = r.read_bitlong();
  k.width = r.read_bitdouble();
  k.gutter = r.read_bitdouble();
  k.auto_height = r.read_bit();
  k.flow_reversed = r.read_bit();
  if (t.column_type == 2 && !k.auto_height) {
    const std::int64_t n = checked_count(r, std::max(0, k.count), 2);
    for (std::int64_t i = 0; i < n && !r.failed(); ++i) k.heights.push_back(r.read_bitdouble());
  }
  return t;
}

void write_dimension_context_fields(BitWriter& d, const DimensionContext& c, ContextDataClass kind) {
  d.write_2raw_double(c.text_point);
  d.write_bit(c.flag_294);
  d.write_bit_double(c.value_140);
  for (bool f : {c.flag_293, c.flag_298, c.flag_291, c.flag_70, c.flag_292, c.flag_71}) d.write_bit(f);
  d.write_byte(c.value_280);
  for (bool f : {c.flag_295, c.flag_296, c.flag_297}) d.write_bit(f);
  d.write_3bit_double(c.point_a);
  if (dimension_has_second_point(kind)) d.write_3bit_double(c.point_b);
}

DimensionContext read_dimension_context_fields(BitReader& r, ContextDataClass kind) {
  DimensionContext c;
  c.text_point = r.read_2rd();
  c.flag_294 = r.read_bit();
  c.value_140 = r.read_bitdouble();
  for (bool* f : {&c.flag_293, &c.flag_298, &c.flag_291, &c.flag_70, &c.flag_292, &c.flag_71}) *f = r.read_bit();
  c.value_280 = r.read_byte();
  for (bool* f : {&c.flag_295, &c.flag_296, &c.flag_297}) *f = r.read_bit();
  c.point_a = r.read_3bd();
  if (dimension_has_second_point(kind)) c.point_b = r.read_3bd();
  return c;
}

// The attribute's rotation is held in degrees, as its DXF form has it; the record
// holds radians.
constexpr double kAttributeDegreesPerRadian = 180.0 / std::numbers::pi;

// The embedded multiline-text context has the shape of a small object record: its
// reactor count, extension-dictionary-missing bit and (from AC1027) data-storage bit,
// then its data; its owner, reactors, extension dictionary and scale on the handle
// stream. The model holds none of its owner, reactors or dictionary: an empty list
// and no dictionary go out, and a read passes over them.
void write_attribute_context_fields(BlockRecordStreams& out, const MTextAttributeContext& a) {
  BitWriter& d = out.data;
  write_text_context_fields(d, a.text, a.text.rotation / kAttributeDegreesPerRadian);
  const bool embedded = a.is_multiline && a.embedded.has_value();
  d.write_bit(embedded);
  if (!embedded) return;
  d.write_bit_long(0);
  d.write_bit(true);
  if (d.version() >= DwgVersion::AC1027) d.write_bit(false);
  d.write_bit_short(a.embedded->version);
  d.write_bit(a.embedded->is_default);
  write_mtext_context_fields(d, a.embedded->mtext);
  out.handles.write_handle(4, kNoHandle);
  out.handles.write_handle(5, out.reference(a.embedded->scale_handle));
}

MTextAttributeContext read_attribute_context_fields(ObjectBody& in) {
  BitReader& r = in.data;
  MTextAttributeContext a;
  a.text = read_text_context_fields(r);
  a.text.rotation *= kAttributeDegreesPerRadian;
  a.is_multiline = r.read_bit();
  if (!a.is_multiline) return a;
  const std::int64_t reactors = checked_count(in.handles, r.read_bitlong(), kContextHandleBits);
  const bool no_dictionary = r.read_bit();
  if (in.version >= DwgVersion::AC1027) r.read_bit();
  EmbeddedMTextContext& e = a.embedded.emplace();
  e.version = r.read_bitshort();
  e.is_default = r.read_bit();
  e.mtext = read_mtext_context_fields(r);
  read_reference(in);  // owner
  for (std::int64_t i = 0; i < reactors && !in.handles.failed(); ++i) read_reference(in);
  if (!no_dictionary) read_reference(in);
  e.scale_handle = read_reference(in);
  return a;
}

}  // namespace

bool simple_context_written(const ContextData& c) {
  switch (c.kind) {
    case ContextDataClass::AnnotationScale: case ContextDataClass::Generic:
      return std::holds_alternative<std::monostate>(c.part);
    case ContextDataClass::BlockReference: return std::holds_alternative<BlockReferenceContext>(c.part);
    case ContextDataClass::Text: return std::holds_alternative<TextContext>(c.part);
    case ContextDataClass::MText: return std::holds_alternative<MTextContext>(c.part);
    case ContextDataClass::MTextAttribute: return std::holds_alternative<MTextAttributeContext>(c.part);
    case ContextDataClass::Leader: return std::holds_alternative<LeaderContext>(c.part);
    case ContextDataClass::Tolerance: return std::holds_alternative<ToleranceContext>(c.part);
    default: return is_dimension_context(c.kind) && std::holds_alternative<DimensionContext>(c.part);
  }
}

void write_simple_context_body(BlockRecordStreams& out, const ContextData& c) {
  BitWriter& d = out.data;
  if (const auto* b = std::get_if<BlockReferenceContext>(&c.part)) {
    d.write_bit_double(b->rotation);
    d.write_3bit_double(b->insertion_point);
    d.write_3bit_double(b->scale_factors);
  } else if (const auto* t = std::get_if<TextContext>(&c.part)) {
    write_text_context_fields(d, *t, t->rotation);
  } else if (const auto* m = std::get_if<MTextContext>(&c.part)) {
    write_mtext_context_fields(d, *m);
  } else if (const auto* dim = std::get_if<DimensionContext>(&c.part)) {
    write_dimension_context_fields(d, *dim, c.kind);
    out.handles.write_handle(5, out.reference(dim->block_handle));
  } else if (const auto* a = std::get_if<MTextAttributeContext>(&c.part)) {
    write_attribute_context_fields(out, *a);
  } else if (const auto* l = std::get_if<LeaderContext>(&c.part)) {
    d.write_bit_long(static_cast<std::int32_t>(l->vertices.size()));
    for (const Vector3& v : l->vertices) d.write_3bit_double(v);
    d.write_3bit_double(l->point_11);
    d.write_bit(l->flag_290);
    d.write_3bit_double(l->point_12);
    d.write_3bit_double(l->point_13);
  } else if (const auto* f = std::get_if<ToleranceContext>(&c.part)) {
    d.write_3bit_double(f->first_point);
    d.write_3bit_double(f->second_point);
  }
}

bool read_simple_context_body(ObjectBody& in, ContextData& c) {
  BitReader& r = in.data;
  switch (c.kind) {
    case ContextDataClass::AnnotationScale: case ContextDataClass::Generic: c.part = std::monostate{}; return true;
    case ContextDataClass::BlockReference: {
      BlockReferenceContext b;
      b.rotation = r.read_bitdouble();
      b.insertion_point = r.read_3bd();
      b.scale_factors = r.read_3bd();
      c.part = b;
      return true;
    }
    case ContextDataClass::Text: c.part = read_text_context_fields(r); return true;
    case ContextDataClass::MText: c.part = read_mtext_context_fields(r); return true;
    case ContextDataClass::MTextAttribute: c.part = read_attribute_context_fields(in); return true;
    case ContextDataClass::Leader: {
      LeaderContext l;
      const std::int64_t n = checked_count(r, r.read_bitlong(), kContextPointBits);
      for (std::int64_t i = 0; i < n && !r.failed(); ++i) l.vertices.push_back(r.read_3bd());
      l.point_11 = r.read_3bd();
      l.flag_290 = r.read_bit();
      l.point_12 = r.read_3bd();
      l.point_13 = r.read_3bd();
      c.part = std::move(l);
      return true;
    }
    case ContextDataClass::Tolerance: {
      ToleranceContext f;
      f.first_point = r.read_3bd();
      f.second_point = r.read_3bd();
      c.part = f;
      return true;
    }
    default: break;
  }
  if (!is_dimension_context(c.kind)) return false;
  DimensionContext dim = read_dimension_context_fields(r, c.kind);
  dim.block_handle = read_reference(in);
  c.part = dim;
  return true;
}

}  // namespace dwgforge::io::dwg
