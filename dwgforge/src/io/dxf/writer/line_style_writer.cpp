/*
 * Turns a line style object into group pairs in a fixed order, each kind of component with its own
 * tail after a common head. The object body picks the definition or component form and then hands
 * the kept pairs to the semantic property writer, which also adds subclass markers where they
 * change. All output goes through the one PairWriter passed down, so the order of calls is the
 * order in the file.
 */
#include "io/dxf/writer/line_style_writer.h"

#include <algorithm>
#include <string>
#include <utility>

namespace dwgforge::io::dxf {
namespace {

// Sixteen bytes fit one chunk, so this gives a single 310 pair: 32 hex digits in a text file, a
// length byte of 16 and the raw bytes in a binary one.
void write_ls_bytes16(PairWriter& out, const std::array<std::uint8_t, 16>& bytes) {
  out.bytes(310, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Shared by stroke pattern components and internal components; the latter add their own groups
// after it.
void write_ls_stroke_pattern(PairWriter& out, const LsStrokePattern& p) {
  out.boolean(290, p.flag_290);
  out.boolean(291, p.flag_291);
  out.i32(92, p.value_92);
  out.real(41, p.real_41);
  out.real(42, p.real_42);
  out.integer(281, p.value_281);
  // The count has to precede the strokes: each repeats the same codes from 292 to 95, with no
  // marker between them.
  out.i32(93, static_cast<std::int64_t>(p.strokes.size()));
  for (const LsStroke& k : p.strokes) {
    out.boolean(292, k.flag_292);
    out.boolean(293, k.flag_293);
    out.boolean(294, k.flag_294);
    out.boolean(295, k.flag_295);
    out.boolean(296, k.flag_296);
    out.real(43, k.real_43);
    out.real(44, k.real_44);
    out.real(45, k.real_45);
    out.i32(94, k.value_94);
    out.i32(95, k.value_95);
  }
}

void write_ls_component(PairWriter& out, const LsComponent& c) {
  out.text(100, ls_component_subclass(c.kind));
  out.text(1, c.text_1);
  out.i32(90, c.value_90);
  // The number comes from the kind, as the marker above does, so the two agree; the tail below is
  // chosen by what `data` holds instead.
  out.i32(91, ls_component_type_number(c.kind));
  write_ls_bytes16(out, c.bytes_310);
  out.real(40, c.real_40);
  out.integer(280, c.value_280);
  if (const auto* s = std::get_if<LsSymbolData>(&c.data)) {
    out.real(41, s->real_41);
    out.real(42, s->real_42);
    out.boolean(290, s->flag_290);
    out.boolean(291, s->flag_291);
    out.handle(340, s->handle_340);
  } else if (const auto* k = std::get_if<LsCompoundData>(&c.data)) {
    // No count goes out here: each entry is a 41 followed by its 340, and an empty list writes
    // nothing.
    for (const LsCompoundEntry& e : k->entries) {
      out.real(41, e.real_41);
      out.handle(340, e.handle_340);
    }
  } else if (const auto* p = std::get_if<LsStrokePatternData>(&c.data)) {
    write_ls_stroke_pattern(out, p->pattern);
  } else if (const auto* pt = std::get_if<LsPointData>(&c.data)) {
    // The symbol count stands before the 340 of the component itself; the 341 then opens each
    // symbol.
    out.i32(93, static_cast<std::int64_t>(pt->symbols.size()));
    out.handle(340, pt->handle_340);
    for (const LsPointSymbol& s : pt->symbols) {
      out.handle(341, s.handle_341);
      for (const auto& [code, flag] : {std::pair{290, s.flag_290}, std::pair{291, s.flag_291}, std::pair{292, s.flag_292},
                                       std::pair{293, s.flag_293}, std::pair{294, s.flag_294}, std::pair{295, s.flag_295}})
        out.boolean(code, flag);
      out.i32(92, s.value_92);
      out.i32(94, s.value_94);
      out.i32(95, s.value_95);
      out.real(41, s.real_41);
      out.real(42, s.real_42);
      out.real(43, s.real_43);
      out.i32(96, s.value_96);
    }
  } else if (const auto* in = std::get_if<LsInternalData>(&c.data)) {
    write_ls_stroke_pattern(out, in->pattern);
    out.i32(96, in->value_96);
    out.i32(97, in->value_97);
    out.boolean(297, in->flag_297);
    out.i32(98, in->value_98);
  }
}

}  // namespace

void write_semantic_properties(PairWriter& out, const std::vector<SemanticProperty>& properties, std::string_view open) {
  std::string marker(open);
  for (const SemanticProperty& p : properties) {
    // With `open` empty and subclasses A, A, empty, A, a 100 goes out before the first and the
    // last pair only: the empty one resets the marker silently.
    if (p.subclass != marker) {
      marker = p.subclass;
      if (!marker.empty()) out.text(100, marker);
    }
    const SemanticValue& v = p.value;
    switch (v.kind) {
      case SemanticValue::Kind::Text: out.text(p.code, v.text); break;
      // 0 or 1 in the width of its code: a boolean code (290 to 299) takes one byte in a
      // binary file, an integer code the integer it reads.
      case SemanticValue::Kind::Bool: out.integer(p.code, v.integer != 0 ? 1 : 0); break;
      case SemanticValue::Kind::Double: out.real(p.code, v.real); break;
      case SemanticValue::Kind::Handle: out.handle(p.code, v.handle); break;
      // One pair as it was read, however long: two pairs would read back as two values.
      case SemanticValue::Kind::Binary: out.bytes(p.code, v.bytes, std::max<std::size_t>(v.bytes.size(), 1)); break;
      default: out.integer(p.code, v.integer); break;
    }
  }
}

void write_ls_object_body(PairWriter& out, const LsObject& o) {
  if (const auto* d = std::get_if<LsDefinition>(&o.body)) {
    out.text(100, "AcDbLSDefinition");
    out.text(1, d->text_1);
    out.i32(90, d->value_90);
    out.i32(91, d->value_91);
    write_ls_bytes16(out, d->bytes_310);
    out.boolean(290, d->flag_290);
    out.real(40, d->real_40);
    out.real(41, d->real_41);
    out.i32(92, d->value_92);
    out.boolean(291, d->flag_291);
    out.boolean(292, d->flag_292);
    out.boolean(293, d->flag_293);
    out.boolean(294, d->flag_294);
    out.handle(340, d->handle_340);
  } else if (const auto* c = std::get_if<LsComponent>(&o.body)) {
    write_ls_component(out, *c);
  }
  // No `open` is passed, so pairs without a subclass follow the body directly and the first one
  // with a subclass brings its own 100. A body of neither type writes these pairs alone.
  write_semantic_properties(out, o.remaining_pairs);
}

}  // namespace dwgforge::io::dxf
