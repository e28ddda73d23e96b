/*
 * Turns the gathered pairs of one context data record into a ContextData. The pairs go into a
 * DxfRawObject, and the part functions then draw values out of it by marker and code. Drawing uses
 * a value up, so all these functions share one shrinking record and the order of their calls
 * matters: base version and scale come first, then the part chosen by the kind. Several parts look
 * under their own marker first and fall back to the scale marker.
 */
#include "io/dxf/reader/context_data_reader.h"

#include <algorithm>
#include <string_view>

#include "io/dxf/reader/hatch_context_reader.h"
#include "io/dxf/reader/raw_object.h"

namespace dwgforge::io::dxf {
namespace {

// Each name is the text of a code 100 pair. Looking values up under a marker keeps equal codes
// apart, such as the 70 of the base class and the 70 of the text part.
constexpr std::string_view kObject = "AcDbObjectContextData";
constexpr std::string_view kScale = "AcDbAnnotScaleObjectContextData";
constexpr std::string_view kText = "AcDbTextObjectContextData";
constexpr std::string_view kMText = "AcDbMTextObjectContextData";
constexpr std::string_view kDimension = "AcDbDimensionObjectContextData";
// Bounds loops whose count comes from the file, so a huge count with no values behind it cannot
// grow a list without limit.
constexpr std::int32_t kMaxItems = 100000;

bool flag(DxfRawObject& m, std::string_view marker, std::int32_t code) { return m.take_i32(marker, code) != 0; }

// The marker is a parameter because a multiline attribute may carry these values under the scale
// marker instead. The rotation is kept as read, with no change of unit: 0.5 stays 0.5.
TextContext text_part(DxfRawObject& m, std::string_view t) {
  TextContext c;
  c.value_70 = m.take_i16(t, 70);
  c.rotation = m.take_real(t, 50);
  c.first_point = m.take_point2(t, 10);
  c.second_point = m.take_point2(t, 11);
  return c;
}

MTextContext mtext_part(DxfRawObject& m, std::string_view s) {
  MTextContext c;
  c.attachment = m.take_i32(s, 70);
  c.insertion_point = m.take_point3(s, 10);
  c.direction = m.take_point3(s, 11);
  c.value_40 = m.take_real(s, 40);
  c.value_41 = m.take_real(s, 41);
  c.value_42 = m.take_real(s, 42);
  c.value_43 = m.take_real(s, 43);
  c.column_type = m.take_i32(s, 71);
  // Without columns the rest is left untaken and columns stays empty, even if the record holds a
  // 72.
  if (c.column_type == 0) return c;
  MTextContextColumns& k = c.columns.emplace();
  k.count = m.take_i32(s, 72);
  k.width = m.take_real(s, 44);
  k.gutter = m.take_real(s, 45);
  k.auto_height = flag(m, s, 73);
  k.flow_reversed = flag(m, s, 74);
  // Heights are read for column type 2 with automatic height off. A count of 3 followed by five 46
  // values takes the first three; a count above the values present pads the list with 0.
  if (k.count >= 1 && !k.auto_height && c.column_type == 2) {
    const std::int32_t n = std::min(k.count, kMaxItems);
    for (std::int32_t i = 0; i < n; ++i) k.heights.push_back(m.take_real(s, 46));
  }
  return c;
}

DimensionContext dimension_part(DxfRawObject& m, ContextDataClass kind) {
  DimensionContext d;
  // Text that does not parse as a handle gives kNoHandle, so "*D12G" yields no block while "1F"
  // yields 0x1F.
  d.block_handle = parse_handle_text(m.take_text(kDimension, 2)).value_or(kNoHandle);
  d.flag_293 = flag(m, kDimension, 293);
  d.text_point = m.take_point2(kDimension, 10);
  d.flag_294 = flag(m, kDimension, 294);
  d.value_140 = m.take_real(kDimension, 140);
  d.flag_298 = flag(m, kDimension, 298);
  d.flag_291 = flag(m, kDimension, 291);
  d.flag_70 = flag(m, kDimension, 70);
  d.flag_292 = flag(m, kDimension, 292);
  d.flag_71 = flag(m, kDimension, 71);
  // The cast keeps the low eight bits, so 256 would become 0.
  d.value_280 = static_cast<std::uint8_t>(m.take_i16(kDimension, 280));
  d.flag_295 = flag(m, kDimension, 295);
  d.flag_296 = flag(m, kDimension, 296);
  d.flag_297 = flag(m, kDimension, 297);
  // The extra points sit under a marker of the specific dimension class. Aligned, angular and
  // radial kinds fill point_a alone; the large radial kind uses codes 12 and 13 where the other
  // two-point kinds use 11 and 12.
  switch (kind) {
    case ContextDataClass::AlignedDimension: d.point_a = m.take_point3("AcDbAlignedDimensionObjectContextData", 11); break;
    case ContextDataClass::AngularDimension: d.point_a = m.take_point3("AcDbAngularDimensionObjectContextData", 11); break;
    case ContextDataClass::DiametricDimension:
      d.point_a = m.take_point3("AcDbDiametricDimensionObjectContextData", 11);
      d.point_b = m.take_point3("AcDbDiametricDimensionObjectContextData", 12);
      break;
    case ContextDataClass::RadialDimension: d.point_a = m.take_point3("AcDbRadialDimensionObjectContextData", 11); break;
    case ContextDataClass::LargeRadialDimension:
      d.point_a = m.take_point3("AcDbRadialDimensionLargeObjectContextData", 12);
      d.point_b = m.take_point3("AcDbRadialDimensionLargeObjectContextData", 13);
      break;
    case ContextDataClass::OrdinateDimension:
      d.point_a = m.take_point3("AcDbOrdinateDimensionObjectContextData", 11);
      d.point_b = m.take_point3("AcDbOrdinateDimensionObjectContextData", 12);
      break;
    default: break;
  }
  return d;
}

MTextAttributeContext attribute_part(DxfRawObject& m) {
  MTextAttributeContext a;
  // The text must be taken before the embedded part below: when both lie under the scale marker
  // they share codes 70, 10 and 11, and the first values belong to the text.
  a.text = text_part(m, m.has_value(kText, 70) ? kText : kScale);
  constexpr std::string_view kAttribute = "AcDbMTextAttributeObjectContextData";
  a.is_multiline = flag(m, m.has_value(kAttribute, 290) ? kAttribute : kScale, 290);
  // The caller has already taken the record's own 70 as the version, so one found here belongs to
  // the embedded object. With 70 values of 4 and then 5 under this marker, 4 is the outer version
  // and 5 the embedded one.
  if (a.is_multiline && m.has_value(kObject, 70)) {
    EmbeddedMTextContext& e = a.embedded.emplace();
    e.version = m.take_i16(kObject, 70);
    e.is_default = flag(m, kObject, 290);
    e.scale_handle = m.take_handle(kScale, 340);
    e.mtext = mtext_part(m, kScale);
  }
  return a;
}

LeaderContext leader_part(DxfRawObject& m) {
  constexpr std::string_view kLeader = "AcDbLeaderObjectContextData";
  const std::string_view l = m.has_value(kLeader, 70) ? kLeader : kScale;
  LeaderContext c;
  // A count of -5 becomes 0 and 200000 becomes 100000.
  const std::int32_t count = std::clamp(m.take_i32(l, 70), 0, kMaxItems);
  for (std::int32_t i = 0; i < count; ++i) c.vertices.push_back(m.take_point3(l, 10));
  c.point_11 = m.take_point3(l, 11);
  c.flag_290 = flag(m, l, 290);
  c.point_12 = m.take_point3(l, 12);
  c.point_13 = m.take_point3(l, 13);
  return c;
}

}  // namespace

ContextData context_data_of_pairs(ContextDataClass kind, const std::vector<std::pair<std::int32_t, std::string>>& pairs) {
  ContextData c;
  c.kind = kind;
  RawObjectGatherer gather(true);
  for (const auto& [code, text] : pairs) gather.add(code, text);
  c.reactors = std::move(gather.header.reactors);
  c.owner_handle = gather.header.owner.value_or(kNoHandle);
  c.xdictionary_handle = gather.header.xdictionary;
  // A reference, not a copy: what is taken here is gone for the part functions called below.
  DxfRawObject& m = gather.record;
  c.version = m.take_i16(kObject, 70);
  c.is_default = flag(m, kObject, 290);
  // The base class carries its scale under its own marker; every other class under
  // the scale marker only.
  const std::string_view scale_marker =
      kind == ContextDataClass::Generic && !m.has_value(kScale, 340) ? kObject : kScale;
  // This must run before the part is read, because an embedded text takes the next 340 under the
  // same marker as its own scale.
  c.scale_handle = parse_handle_text(m.take_text(scale_marker, 340)).value_or(kNoHandle);
  switch (kind) {
    // These kinds have no values of their own, so part keeps its empty std::monostate.
    case ContextDataClass::AnnotationScale: case ContextDataClass::Generic: break;
    case ContextDataClass::BlockReference: {
      constexpr std::string_view kBlock = "AcDbBlkRefObjectContextData";
      BlockReferenceContext b;
      b.rotation = m.take_real(kBlock, 50);
      b.insertion_point = m.take_point3(kBlock, 10);
      b.scale_factors = {m.take_real(kBlock, 41), m.take_real(kBlock, 42), m.take_real(kBlock, 43)};
      c.part = b;
      break;
    }
    case ContextDataClass::Text: c.part = text_part(m, kText); break;
    case ContextDataClass::MText: c.part = mtext_part(m, m.has_value(kMText, 70) ? kMText : kScale); break;
    case ContextDataClass::AlignedDimension: case ContextDataClass::AngularDimension:
    case ContextDataClass::DiametricDimension: case ContextDataClass::RadialDimension:
    case ContextDataClass::LargeRadialDimension: case ContextDataClass::OrdinateDimension:
      c.part = dimension_part(m, kind);
      break;
    case ContextDataClass::MTextAttribute: c.part = attribute_part(m); break;
    case ContextDataClass::Leader: c.part = leader_part(m); break;
    case ContextDataClass::Tolerance: {
      constexpr std::string_view kTolerance = "AcDbFcfObjectContextData";
      c.part = ToleranceContext{m.take_point3(kTolerance, 10), m.take_point3(kTolerance, 11)};
      break;
    }
    case ContextDataClass::HatchScale: c.part = read_hatch_context_data(m); break;
    case ContextDataClass::MultiLeader: break;  // its context block is read from the stream
    case ContextDataClass::HatchView: {
      constexpr std::string_view kView = "AcDbHatchViewContextData";
      HatchViewContext v;
      v.hatch = read_hatch_context_data(m);
      v.view_handle = m.take_handle(kView, 330);
      v.view_point = m.take_point3(kView, 10);
      // The factor is pi / 180: the file's degrees become radians, 90 giving about 1.5708.
      v.view_angle = m.take_real(kView, 51) * 0.017453292519943295;
      v.view_flag = flag(m, kView, 290);
      c.part = std::move(v);
      break;
    }
  }
  return c;
}

}  // namespace dwgforge::io::dxf
