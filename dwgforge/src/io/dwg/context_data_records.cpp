#include "io/dwg/context_data_records.h"

#include <algorithm>
#include <numbers>
#include <utility>
#include <variant>

#include "io/dwg/record_fields.h"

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


// Each context's layout is written once, in the field steps of record_fields.h, and
// serves both the writer and the reader.

template <typename Io>
void fields(Io& io, Of<Io, BlockReferenceContext> b, ContextDataClass) {
  io.bd(b.rotation);
  io.point(b.insertion_point);
  io.point(b.scale_factors);
}

template <typename Io>
void fields(Io& io, Of<Io, TextContext> t, ContextDataClass) {
  io.bs(t.value_70);
  io.bd(t.rotation);
  io.rd2(t.first_point);
  io.rd2(t.second_point);
}

// The column heights follow the column values with no count of their own: the column
// count says how many there are, so the count written is the number of heights held
// (a negative count with no heights stays, and reads as none).
template <typename Io, typename K>
void columns(Io& io, K& k, std::int32_t column_type) {
  if constexpr (Io::kReading) {
    io.bl(k.count);
  } else {
    std::int32_t count = k.count;
    if (column_type == 2 && !k.auto_height && !(count < 0 && k.heights.empty())) {
      count = static_cast<std::int32_t>(k.heights.size());
    }
    io.bl(count);
  }
  io.bd(k.width);
  io.bd(k.gutter);
  io.bit(k.auto_height);
  io.bit(k.flow_reversed);
  if (column_type != 2 || k.auto_height) return;
  std::int64_t heights = static_cast<std::int64_t>(k.heights.size());
  if constexpr (Io::kReading) heights = checked_count(io.in.data, std::max(0, k.count), 2);
  list_entries(io, k.heights, heights, Entries{2}, [](auto& io, auto& h) { io.bd(h); });
}

template <typename Io>
void fields(Io& io, Of<Io, MTextContext> t, ContextDataClass) {
  io.bl(t.attachment);
  io.point(t.insertion_point);
  io.point(t.direction);
  for (auto* v : {&t.value_40, &t.value_41, &t.value_42, &t.value_43}) io.bd(*v);
  io.bl(t.column_type);
  if (t.column_type == 0) return;
  if constexpr (Io::kReading) {
    columns(io, t.columns.emplace(), t.column_type);
  } else {
    const MTextContextColumns k = t.columns.value_or(MTextContextColumns{});
    columns(io, k, t.column_type);
  }
}

template <typename Io>
void fields(Io& io, Of<Io, DimensionContext> c, ContextDataClass kind) {
  io.rd2(c.text_point);
  io.bit(c.flag_294);
  io.bd(c.value_140);
  for (auto* f : {&c.flag_293, &c.flag_298, &c.flag_291, &c.flag_70, &c.flag_292, &c.flag_71}) io.bit(*f);
  io.byte(c.value_280);
  for (auto* f : {&c.flag_295, &c.flag_296, &c.flag_297}) io.bit(*f);
  io.point(c.point_a);
  if (dimension_has_second_point(kind)) io.point(c.point_b);
  io.reference(5, c.block_handle);
}

// The attribute's rotation is held in degrees, as its DXF form has it; the record
// holds radians.
constexpr double kAttributeDegreesPerRadian = 180.0 / std::numbers::pi;

// The embedded multiline-text context has the shape of a small object record: its
// reactor count, extension-dictionary-missing bit and (from AC1027) data-storage bit,
// then its data; its owner, reactors, extension dictionary and scale on the handle
// stream.
template <typename Io>
void fields(Io& io, Of<Io, MTextAttributeContext> a, ContextDataClass kind) {
  bool embedded = false;
  if constexpr (Io::kReading) {
    fields(io, a.text, kind);
    a.text.rotation *= kAttributeDegreesPerRadian;
    io.bit(a.is_multiline);
    embedded = a.is_multiline;
  } else {
    TextContext radians = a.text;
    radians.rotation = a.text.rotation / kAttributeDegreesPerRadian;
    fields(io, radians, kind);
    embedded = a.is_multiline && a.embedded.has_value();
    io.bit(embedded);
  }
  if (!embedded) return;
  std::int64_t reactors = 0;
  bool no_dictionary = true;
  if constexpr (Io::kReading) {
    // A count the handle stream cannot hold is none (with a note where notes are
    // kept); the handles after the list are read all the same.
    reactors = count_or_note(io.in, io.in.handles, io.in.data.read_bitlong(), kContextHandleBits);
    no_dictionary = io.in.data.read_bit();
    EmbeddedMTextContext& e = a.embedded.emplace();
    if (io.version() >= DwgVersion::AC1027) e.has_ds_data = io.in.data.read_bit();
  } else {
    const EmbeddedMTextContext& e = *a.embedded;
    reactors = static_cast<std::int64_t>(e.reactors.size());
    no_dictionary = !e.xdictionary_handle.has_value();
    io.bl(reactors);
    io.bit(no_dictionary);
    if (io.version() >= DwgVersion::AC1027) io.bit(e.has_ds_data);
  }
  auto& e = *a.embedded;
  io.bs(e.version);
  io.bit(e.is_default);
  fields(io, e.mtext, kind);
  io.reference(4, e.owner_handle);
  list_entries(io, e.reactors, reactors, kReferences, [](auto& io, auto& h) { io.reference(4, h); });
  if (!no_dictionary) {
    if constexpr (Io::kReading) {
      e.xdictionary_handle = read_reference(io.in);
    } else {
      io.reference(3, *e.xdictionary_handle);
    }
  }
  io.reference(5, e.scale_handle);
}

template <typename Io>
void fields(Io& io, Of<Io, LeaderContext> l, ContextDataClass) {
  list(io, l.vertices, Entries{kContextPointBits}, [](auto& io, auto& v) { io.point(v); });
  io.point(l.point_11);
  io.bit(l.flag_290);
  io.point(l.point_12);
  io.point(l.point_13);
}

template <typename Io>
void fields(Io& io, Of<Io, ToleranceContext> f, ContextDataClass) {
  io.point(f.first_point);
  io.point(f.second_point);
}

// The context of type T, read.
template <typename T>
bool take(Take& io, ContextData& c) {
  T v{};
  fields(io, v, c.kind);
  c.part = std::move(v);
  return true;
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
  Put io{out};
  std::visit(
      [&io, &c](const auto& x) {
        if constexpr (requires { fields(io, x, c.kind); }) fields(io, x, c.kind);
      },
      c.part);
}

bool read_simple_context_body(ObjectBody& in, ContextData& c) {
  Take io{in};
  switch (c.kind) {
    case ContextDataClass::AnnotationScale: case ContextDataClass::Generic: c.part = std::monostate{}; return true;
    case ContextDataClass::BlockReference: return take<BlockReferenceContext>(io, c);
    case ContextDataClass::Text: return take<TextContext>(io, c);
    case ContextDataClass::MText: return take<MTextContext>(io, c);
    case ContextDataClass::MTextAttribute: return take<MTextAttributeContext>(io, c);
    case ContextDataClass::Leader: return take<LeaderContext>(io, c);
    case ContextDataClass::Tolerance: return take<ToleranceContext>(io, c);
    default: break;
  }
  return is_dimension_context(c.kind) && take<DimensionContext>(io, c);
}

}  // namespace dwgforge::io::dwg
