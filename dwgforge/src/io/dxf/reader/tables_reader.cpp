/*
 * Turns the TABLES section of a DXF file into the symbol table records of a CadDocument, such as
 * layers, line types and block records. The section loop picks a table by name, the table loop
 * reads its handle and records, and a function for the record's kind maps group codes to fields
 * through one shared pair loop. That loop stops at the next code 0 and pushes it back, which is
 * how the table loop gets to see the next record or the ENDTAB. A stream error ends the reading
 * and is returned, while records stored before it stay in the document. A value that does not
 * parse mostly leaves the field at its default.
 */
#include <array>
#include <tuple>

#include "document/book_colors.h"
#include "document/cad_document.h"
#include "document/default_document.h"
#include "xdata/style_extended_data.h"
#include "tables/name_key.h"
#include "io/dxf/reader/section_reader.h"
#include "model/angles.h"

namespace dwgforge::io::dxf {
namespace {


// Coordinates gathered by point index (codes 10..18, 110..112, 210..213); a point is
// taken only when its x and y both arrived.
class Points {
 public:
  // Files one coordinate under its point and axis: code 20 is the y of point 0, code 111 the x of
  // point 11. Other codes and unreadable numbers are passed over, so a caller may hand on whatever
  // its own switch did not match.
  void offer(const DxfPair& p) {
    const auto idx = point_index_of_code(p.code);
    const auto v = p.as_real();
    if (!idx || *idx >= slots_.size() || !v) return;
    // The axis is dereferenced unchecked, which relies on both lookups accepting the same codes:
    // once a code has a point index it must have an axis too.
    slots_[*idx][static_cast<std::size_t>(*coordinate_axis_of_code(p.code))] = *v;
  }
  // A missing z counts as 0: x 1 and y 0 alone give (1, 0, 0). With x or y missing, out keeps what
  // it held, so the record's default survives.
  void take3(unsigned idx, Vector3& out) const {
    const auto& s = slots_[idx];
    if (s[0] && s[1]) out = {*s[0], *s[1], s[2].value_or(0.0)};
  }
  void take2(unsigned idx, Vector2& out) const {
    const auto& s = slots_[idx];
    if (s[0] && s[1]) out = {*s[0], *s[1]};
  }
  // Each coordinate that arrived replaces its own, the others keep their defaults: a
  // viewport's view direction without its 36 still looks down the z axis.
  void take_each(unsigned idx, Vector2& out) const {
    const auto& s = slots_[idx];
    out = {s[0].value_or(out.x), s[1].value_or(out.y)};
  }
  // Unlike take3, half a point is used here: if just the x of a direction arrives, y and z stay as
  // the caller's defaults set them.
  void take_each(unsigned idx, Vector3& out) const {
    const auto& s = slots_[idx];
    out = {s[0].value_or(out.x), s[1].value_or(out.y), s[2].value_or(out.z)};
  }

 private:
  // Empty means the coordinate never arrived, which a plain 0.0 could not tell from a real zero.
  // If a code comes twice, the later value wins.
  std::array<std::array<std::optional<double>, 3>, 25> slots_{};
};

// Like the setters below, writes the field only when the text parses, so a bad value leaves the
// default or an earlier good value in place.
void set_handle(Handle& field, const DxfPair& p) {
  if (auto h = parse_handle_exact(p.text)) field = *h;
}
void set_short(std::int16_t& field, const DxfPair& p) {
  if (auto v = p.as_i16()) field = *v;
}
void set_flag(bool& field, const DxfPair& p) {
  if (auto v = p.as_i16()) field = *v != 0;
}
void set_real(double& field, const DxfPair& p) {
  if (auto v = p.as_real()) field = *v;
}
// DXF gives these angles in degrees and the model holds radians: 90 becomes about 1.5708.
void set_angle(double& field, const DxfPair& p) {
  if (auto v = p.as_real()) field = *v * kRadiansPerDegree;
}
void set_true_color(Color& field, const DxfPair& p) {
  if (auto c = true_color_of(p)) field = *c;
}
void set_color_index(Color& field, const DxfPair& p) {
  if (auto v = p.as_i16()) field = Color::from_aci(*v);
}

// The reactors and the extension dictionary of one table record, whatever its kind.
struct RecordGroups {
  // Gathered apart from the record because the document keeps reactors and dictionaries in maps
  // keyed by handle, and the handle is known only once the record has been read.
  std::vector<Handle> handles;
  std::optional<Handle> xdict;
};

// Reads the pairs of one record up to the next code 0 (pushed back) or the end of the
// data, handing each to `apply`, which may read further pairs itself. The record's
// reactor group and extension dictionary group are read here for every kind.
template <typename Apply>
DxfStatus read_record_pairs(DxfStreamReader& reader, RecordGroups& reactors, Apply&& apply) {
  // The two groups are taken out before apply sees the pair, so a record's switch never mistakes
  // the 330 or 360 inside them for a field of its own. Another 102 group, such as the block
  // references, does reach apply.
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return r.error;
    if (!r.pair) return std::nullopt;
    if (r.pair->code == 102 && str_trim(r.pair->text) == "{ACAD_REACTORS") {
      auto group = read_group_handles(reader, 330);
      if (auto* e = std::get_if<CadError>(&group)) return *e;
      auto& handles = std::get<std::vector<Handle>>(group);
      // Appended rather than assigned, so that a record with two reactor groups keeps the handles
      // of both, in file order.
      reactors.handles.insert(reactors.handles.end(), handles.begin(), handles.end());
      continue;
    }
    if (r.pair->code == 102 && str_trim(r.pair->text) == "{ACAD_XDICTIONARY") {
      auto x = read_xdictionary_group(reader);
      if (auto* e = std::get_if<CadError>(&x)) return *e;
      // A group that yields no handle leaves an earlier one standing.
      if (auto h = std::get<0>(x)) reactors.xdict = h;
      continue;
    }
    // An error from apply ends the record at once. It can come from a record that reads its
    // extended data itself, since that takes further pairs from the stream.
    if (auto e = apply(*r.pair)) return e;
  }
}

// --- records ------------------------------------------------------------------------

DxfStatus read_appid(DxfStreamReader& reader, RecordGroups& reactors, AppIdRecord& rec) {
  // The name a record keeps if it has no code 2; the other readers set a fallback name in the same
  // way.
  rec.name = "ACAD";
  return read_record_pairs(reader, reactors, [&](const DxfPair& p) -> DxfStatus {
    if (p.code == 2) rec.name = p.text;
    if (p.code == 5) set_handle(rec.handle, p);
    return std::nullopt;
  });
}

// Decodes the first 32-bit integer of the application's data; later ones are not looked at. The
// top byte gives the kind and the low byte an opacity, which is turned round into a transparency:
// 0x0200007F has top 2 and low byte 127, giving 255 - 127 = 128. No integer, or another top byte,
// gives nothing and the layer keeps its default.
std::optional<Transparency> transparency_of(const ExtendedDataRecord& rec) {
  for (const ExtendedDataValue& v : rec.values) {
    if (v.kind != ExtendedDataKind::Integer32) continue;
    // Made unsigned before the shift, so that a negative integer is split into plain bytes instead
    // of carrying its sign down into the top byte.
    const auto raw = static_cast<std::uint32_t>(v.integer);
    // Zero has a top byte of 0, which the tests below would refuse, so it is taken here as an
    // explicit transparency of 0.
    if (raw == 0) return Transparency{TransparencyKind::Explicit, 0};
    const std::uint32_t top = raw >> 24;
    if (top == 1) return Transparency{TransparencyKind::ByBlock, 0};
    if (top == 2 || top == 3) return Transparency{TransparencyKind::Explicit, static_cast<std::uint8_t>(255 - (raw & 0xFF))};
    return std::nullopt;
  }
  return std::nullopt;
}

DxfStatus read_layer(DxfStreamReader& reader, RecordGroups& reactors, CadDocument& doc, LayerRecord& rec) {
  return read_record_pairs(reader, reactors, [&](DxfPair& p) -> DxfStatus {
    switch (p.code) {
      case 2: rec.name = p.text; break;
      case 5: set_handle(rec.handle, p); break;
      case 6: rec.linetype = p.text; break;
      case 62:
        if (auto v = p.as_i16()) {
          std::int16_t n = *v;
          // The sign carries the off state and the magnitude the colour: -3 is a layer that is off
          // with colour 3. Off is kept in its own field, so the colour must be made positive
          // before it is stored.
          if (n < 0) {
            rec.off = true;
            // -32768 has no positive twin; as a colour number it is index 255.
            if (n != INT16_MIN) n = static_cast<std::int16_t>(-n);
          }
          rec.color = Color::from_aci(n);
        }
        break;
      case 70:
        // Keeps just the bits 1, 2, 4 and 16 and drops the rest: 69 (64 + 4 + 1) becomes 5.
        if (auto v = p.as_i16()) rec.flags = static_cast<std::int16_t>(*v & (1 | 2 | 4 | 16));
        break;
      case 290:
        if (p.kind == DxfValueKind::Bool) rec.plot = p.boolean;
        break;
      case 370:
        if (auto v = p.as_i16()) rec.line_weight = LineWeight::from_code(*v);
        break;
      case 390: set_handle(rec.plot_style_handle, p); break;
      case 347: set_handle(rec.material_handle, p); break;
      // Writes the same field as code 62, so whichever comes later in the record wins; a true
      // colour written after the index replaces it.
      case 420: set_true_color(rec.color, p); break;
      // One text holds both names, the book before the dollar sign and the colour after it, so the
      // two fields are replaced together.
      case 430: std::tie(rec.book_name, rec.color_name) = split_at_dollar(p.text); break;
      case 1001: {
        // Takes the layer's extended data in one go, starting from this pair. The pair is moved
        // from and must not be read afterwards.
        auto r = read_extended_data_from(reader, std::move(p));
        if (auto* e = std::get_if<CadError>(&r)) return *e;
        auto& data = std::get<ExtendedData>(r);
        bool got_transparency = false, got_description = false;
        // The first record of each of the two applications counts; the flags make a repeated one
        // be passed over, even when the first held no usable value.
        for (const ExtendedDataRecord& app : data.records) {
          if (!got_transparency && app.application_name == "AcCmTransparency") {
            got_transparency = true;
            if (auto t = transparency_of(app)) rec.transparency = *t;
          } else if (!got_description && app.application_name == "AcAecLayerStandard") {
            got_description = true;
            int texts = 0;
            rec.description.clear();
            for (const ExtendedDataValue& v : app.values) {
              // The description is the second string of the application's data. The count goes up
              // for strings only, so values of other kinds between them do not shift it; with
              // fewer than two strings the description stays empty.
              if (v.kind == ExtendedDataKind::String && ++texts == 2) rec.description = v.text;
            }
          }
        }
        break;
      }
      default: break;
    }
    (void)doc;
    return std::nullopt;
  });
}

DxfStatus read_ltype(DxfStreamReader& reader, RecordGroups& reactors, LineTypeRecord& rec) {
  rec.name = "Continuous";
  return read_record_pairs(reader, reactors, [&](const DxfPair& p) -> DxfStatus {
    // Looked up afresh for each pair, because adding an element may move the vector's storage and
    // leave an older pointer dangling. The codes for shapes and texts apply to the latest code 49,
    // and cx is null until a nonzero code 74 has made that element complex, so such codes are
    // ignored on a plain dash.
    LineTypeElement* last = rec.elements.empty() ? nullptr : &rec.elements.back();
    LineTypeComplex* cx = last != nullptr && last->complex ? &*last->complex : nullptr;
    switch (p.code) {
      case 2: rec.name = p.text; break;
      case 3: rec.description = p.text; break;
      case 5: set_handle(rec.handle, p); break;
      case 40: set_real(rec.pattern_length, p); break;
      case 70:
        if (auto v = p.as_i16()) rec.flags = static_cast<std::int16_t>(*v & 16);
        break;
      case 73:
        // The count is only a hint for reserving memory; the elements are those the 49 codes
        // bring. The cap keeps a wrong count from reserving more than 1024, and a zero or negative
        // count is passed over before the cast to an unsigned size.
        if (auto v = p.as_i16(); v && *v > 0) rec.elements.reserve(static_cast<std::size_t>(std::min<int>(*v, 1024)));
        break;
      case 49:
        if (auto v = p.as_real()) rec.elements.push_back({*v, std::nullopt});
        break;
      case 74:
        if (last == nullptr) break;
        // A value of 0 marks a plain dash and adds nothing. Otherwise bit 1 means absolute
        // rotation, bit 2 a text and bit 4 a shape, and the shape wins when both are set: 6 is a
        // shape, 3 a text with absolute rotation.
        if (auto v = p.as_i16(); v && *v != 0) {
          if (!last->complex) last->complex = LineTypeComplex{};
          LineTypeComplex& c = *last->complex;
          c.type_flags = *v;
          c.absolute_rotation = (*v & 1) != 0;
          if ((*v & 4) != 0) {
            // Turning a text into a shape clears the text and the shape number but carries over
            // style, scale, rotation, offset and flags, which may already have been read. The new
            // value is complete before it is assigned, so reading from c on the right is sound.
            if (c.is_text) c = LineTypeComplex{false, 0, {}, c.style_handle, c.scale, c.rotation, c.offset, c.type_flags, c.absolute_rotation};
          } else if ((*v & 2) != 0 && !c.is_text) {
            c.is_text = true;
            c.text.clear();
            c.shape_number = 0;
          }
        }
        break;
      case 75:
        if (cx != nullptr) {
          // The code itself decides the kind, whatever 74 said: a 75 makes the element a shape and
          // a 9 makes it a text, each clearing what belongs to the other. An unreadable number
          // becomes 0 here instead of keeping the earlier one.
          cx->shape_number = p.as_i16().value_or(0);
          cx->is_text = false;
          cx->text.clear();
        }
        break;
      case 9:
        if (cx != nullptr) {
          cx->text = p.text;
          cx->is_text = true;
          cx->shape_number = 0;
        }
        break;
      case 340: if (cx != nullptr) set_handle(cx->style_handle, p); break;
      case 44: if (cx != nullptr) set_real(cx->offset.x, p); break;
      case 45: if (cx != nullptr) set_real(cx->offset.y, p); break;
      // Scale, and rotation below, go back to their neutral values of 1 and 0 when the text does
      // not parse, unlike the offsets, which keep what they had.
      case 46: if (cx != nullptr) cx->scale = parse_real(str_trim(p.text)).value_or(1.0); break;
      case 50: if (cx != nullptr) cx->rotation = parse_real(str_trim(p.text)).value_or(0.0) * kRadiansPerDegree; break;
      default: break;
    }
    return std::nullopt;
  });
}

DxfStatus read_dimstyle(DxfStreamReader& reader, RecordGroups& reactors, CadDocument& doc, DimStyleRecord& d) {
  // Clears whatever the caller's record held, then sets the values that stand for codes the record
  // leaves out. This must come before the pairs are read, or it would overwrite them.
  d = DimStyleRecord::standard();
  d.dimdli = 0.38; d.dimgap = 0.09; d.dimexe = 0.18; d.dimexo = 0.0625;
  d.dimsah = 0; d.dimtih = 1; d.dimtoh = 1; d.dimtad = 0; d.dimdec = 4; d.dimzin = 0;
  d.dimaltd = 2; d.dimalttd = 2; d.dimtdec = 4; d.dimtolj = 1; d.dimtzin = 0;
  bool flags_seen = false;
  DxfStatus status = read_record_pairs(reader, reactors, [&](DxfPair& p) -> DxfStatus {
    // Any nonzero number becomes 1, so 5 is stored as 1; the fields are 16-bit integers, though
    // they are used as switches.
    auto flag = [&](std::int16_t& f) { if (auto v = p.as_i16()) f = *v != 0 ? 1 : 0; };
    auto sh = [&](std::int16_t& f) { set_short(f, p); };
    auto re = [&](double& f) { set_real(f, p); };
    auto hd = [&](Handle& f) { set_handle(f, p); };
    switch (p.code) {
      case 2: d.name = p.text; break;
      // A dimension style has its handle under 105, because code 5 is taken by the arrow block's
      // name just below.
      case 105: hd(d.handle); break;
      case 3: d.dimpost = p.text; break;
      case 4: d.dimapost = p.text; break;
      case 5: d.dimblk = p.text; break;
      case 6: d.dimblk1 = p.text; break;
      case 7: d.dimblk2 = p.text; break;
      case 40: re(d.dimscale); break; case 41: re(d.dimasz); break; case 42: re(d.dimexo); break;
      case 43: re(d.dimdli); break; case 44: re(d.dimexe); break; case 45: re(d.dimrnd); break;
      case 46: re(d.dimdle); break; case 47: re(d.dimtp); break; case 48: re(d.dimtm); break;
      case 49: re(d.dimfxl); break; case 50: set_angle(d.dimjogang, p); break;
      case 69: sh(d.dimtfill); break;
      case 70:
        // Code 70 has two meanings, told apart by order: the first holds the record's flags, a
        // later one the text fill colour. With 70 = 113 and then 70 = 3, the flags become 112 (64
        // + 32 + 16) and the fill colour 3. The first is marked as seen even if it does not parse,
        // so that the second is not taken for the flags.
        if (!flags_seen) {
          flags_seen = true;
          if (auto v = p.as_i16()) d.flags = static_cast<std::int16_t>(*v & (16 | 32 | 64));
        } else {
          sh(d.dimtfillclr);
        }
        break;
      case 71: flag(d.dimtol); break; case 72: flag(d.dimlim); break; case 73: flag(d.dimtih); break;
      case 74: flag(d.dimtoh); break; case 75: flag(d.dimse1); break; case 76: flag(d.dimse2); break;
      case 77: sh(d.dimtad); break; case 78: sh(d.dimzin); break; case 79: sh(d.dimazin); break;
      case 90:
        if (auto v = p.as_i32()) d.dimarcsym = *v;
        break;
      case 140: re(d.dimtxt); break; case 141: re(d.dimcen); break; case 142: re(d.dimtsz); break;
      case 143: re(d.dimaltf); break; case 144: re(d.dimlfac); break; case 145: re(d.dimtvp); break;
      case 146: re(d.dimtfac); break; case 147: re(d.dimgap); break; case 148: re(d.dimaltrnd); break;
      case 170: flag(d.dimalt); break; case 171: sh(d.dimaltd); break; case 172: flag(d.dimtofl); break;
      case 173: flag(d.dimsah); break; case 174: flag(d.dimtix); break; case 175: flag(d.dimsoxd); break;
      case 176: sh(d.dimclrd); break; case 177: sh(d.dimclre); break; case 178: sh(d.dimclrt); break;
      case 179: sh(d.dimadec); break; case 270: sh(d.dimunit); break; case 271: sh(d.dimdec); break;
      case 272: sh(d.dimtdec); break; case 273: sh(d.dimaltu); break; case 274: sh(d.dimalttd); break;
      case 275: sh(d.dimaunit); break; case 276: sh(d.dimfrac); break; case 277: sh(d.dimlunit); break;
      case 278: sh(d.dimdsep); break; case 279: sh(d.dimtmove); break; case 280: sh(d.dimjust); break;
      case 281: flag(d.dimsd1); break; case 282: flag(d.dimsd2); break; case 283: sh(d.dimtolj); break;
      case 284: sh(d.dimtzin); break; case 285: sh(d.dimaltz); break; case 286: sh(d.dimalttz); break;
      case 287: sh(d.dimfit); break; case 288: flag(d.dimupt); break; case 289: sh(d.dimatfit); break;
      case 290: flag(d.dimfxlon); break;
      case 294: case 295: flag(d.dimtxtdirection); break;
      case 340: hd(d.dimtxsty); break; case 341: hd(d.dimldrblk); break; case 342: hd(d.dimblk_handle); break;
      case 343: hd(d.dimblk1_handle); break; case 344: hd(d.dimblk2_handle); break; case 345: hd(d.dimltype); break;
      case 346: hd(d.dimltex1); break; case 347: hd(d.dimltex2); break;
      case 371: sh(d.dimlwd); break; case 372: sh(d.dimlwe); break;
      case 1001:
        // Extended data of other applications uses codes from 1000 up, which match no other case,
        // so it runs past pair by pair until this application's name turns up.
        if (p.text == "AcadAnnotative") {
          auto r = read_extended_data_from(reader, std::move(p));
          if (auto* e = std::get_if<CadError>(&r)) return *e;
          d.annotative = annotative_flag(std::get<ExtendedData>(r)).value_or(false);
        }
        break;
      default: break;
    }
    return std::nullopt;
  });
  if (status) return status;
  // The record names its text style by handle, and the name is looked up among the styles the
  // document holds at this moment. A style that is read later is not found, and the name then
  // stays as the defaults set it. Without the test for no handle, a style lacking one could match
  // by accident.
  if (d.dimtxsty != kNoHandle) {
    for (const auto& entry : doc.text_styles) {
      if (entry.record.handle == d.dimtxsty) {
        d.text_style_name = entry.record.name;
        break;
      }
    }
  }
  return std::nullopt;
}

DxfStatus read_view(DxfStreamReader& reader, RecordGroups& reactors, ViewRecord& v) {
  v.name = "*Active";
  Points pts;
  DxfStatus status = read_record_pairs(reader, reactors, [&](const DxfPair& p) -> DxfStatus {
    switch (p.code) {
      case 2: v.name = p.text; break;
      case 5: set_handle(v.handle, p); break;
      case 40: set_real(v.height, p); break;
      case 41: set_real(v.width, p); break;
      case 42: set_real(v.lens_length, p); break;
      case 43: set_real(v.front_clip, p); break;
      case 44: set_real(v.back_clip, p); break;
      case 50: set_angle(v.twist, p); break;
      case 141: set_real(v.real_141, p); break;
      case 142: set_real(v.real_142, p); break;
      case 146: set_real(v.elevation, p); break;
      case 63: set_color_index(v.color, p); break;
      case 421: set_true_color(v.color, p); break;
      case 70:
        if (auto f = p.as_i16()) v.flags = static_cast<std::int16_t>(*f & (1 | 16 | 32 | 64));
        break;
      case 71:
        if (auto f = p.as_i16()) v.view_mode = static_cast<std::int16_t>(*f & (1 | 2 | 4 | 16));
        break;
      case 72: set_flag(v.flag_72, p); break;
      case 73: set_flag(v.flag_73, p); break;
      case 79: set_short(v.short_79, p); break;
      case 281:
        // Only 1 to 6 are kept; any other number becomes 0, while text that does not parse leaves
        // the mode alone.
        if (auto f = p.as_i16()) v.render_mode = *f >= 1 && *f <= 6 ? *f : 0;
        break;
      case 282: set_short(v.short_282, p); break;
      case 292: set_flag(v.flag_292, p); break;
      case 332: set_handle(v.handle_332, p); break;
      case 334: set_handle(v.handle_334, p); break;
      case 348: set_handle(v.handle_348, p); break;
      case 361: set_handle(v.handle_361, p); break;
      case 345: set_handle(v.handle_345, p); break;
      case 346: set_handle(v.handle_346, p); break;
      // The coordinates come as separate pairs in whatever order the file has them, so they are
      // gathered here and made into points after the loop.
      default: pts.offer(p); break;
    }
    return std::nullopt;
  });
  pts.take3(0, v.center);
  pts.take3(1, v.direction);
  pts.take3(2, v.target);
  // Slots 10 to 12 hold codes 110 to 112 with their y and z, the view's own coordinate system.
  pts.take3(10, v.ucs_origin);
  pts.take3(11, v.ucs_x_axis);
  pts.take3(12, v.ucs_y_axis);
  return status;
}

DxfStatus read_ucs(DxfStreamReader& reader, RecordGroups& reactors, UcsRecord& u) {
  u.name = "World";
  Points pts;
  DxfStatus status = read_record_pairs(reader, reactors, [&](const DxfPair& p) -> DxfStatus {
    switch (p.code) {
      case 2: u.name = p.text; break;
      case 5: set_handle(u.handle, p); break;
      case 70:
        if (auto f = p.as_i16()) u.flags = static_cast<std::int16_t>(*f & (16 | 32 | 64));
        break;
      case 71: set_short(u.short_71, p); break;
      case 79: set_short(u.short_79, p); break;
      case 146: set_real(u.elevation, p); break;
      case 345: set_handle(u.handle_345, p); break;
      case 346: set_handle(u.handle_346, p); break;
      default: pts.offer(p); break;
    }
    return std::nullopt;
  });
  pts.take3(0, u.origin);
  pts.take3(1, u.x_axis);
  pts.take3(2, u.y_axis);
  return status;
}

DxfStatus read_block_record(DxfStreamReader& reader, RecordGroups& reactors, BlockRecord& b) {
  b.name = "*Model_Space";
  // The 102 group now open, empty outside one. Reactor and dictionary groups never show here,
  // since the pair loop has already consumed them.
  std::string group;
  bool units_from_70 = false, collecting = false;
  std::vector<std::int16_t> design_center;
  return read_record_pairs(reader, reactors, [&](const DxfPair& p) -> DxfStatus {
    switch (p.code) {
      case 2: b.name = p.text; break;
      case 5: set_handle(b.handle, p); break;
      case 70:
        if (auto v = p.as_i16()) b.insert_units = *v;
        // Set even when the value does not parse: a record with a code 70 never takes its units
        // from the extended data.
        units_from_70 = true;
        break;
      case 280: set_flag(b.explodable, p); break;
      case 281: set_flag(b.scalable, p); break;
      case 310: {
        const std::string_view t = str_trim(p.text);
        // Two hex digits make one byte, so "424D" adds 0x42 and 0x4D. An odd digit at the end is
        // dropped, and a pair that is not hex is skipped without losing the others. The search for
        // a plus keeps out a pair such as "+F", which a handle parser may take as a signed number.
        // Several 310 lines add to the same preview.
        for (std::size_t i = 0; i + 1 < t.size(); i += 2) {
          if (auto v = parse_handle_exact(t.substr(i, 2)); v && t.substr(i, 2).find('+') == std::string_view::npos)
            b.preview.push_back(static_cast<std::uint8_t>(*v));
        }
        break;
      }
      case 340: set_handle(b.layout_handle, p); break;
      case 102: group = !p.text.empty() && p.text[0] == '{' ? p.text : std::string(); break;
      case 331:
        if (group == "{BLKREFS") {
          if (auto h = parse_handle_text(p.text)) b.insert_handles.push_back(*h);
        }
        break;
      // The next application's name ends the block of numbers, so its own 1070 values are not
      // counted.
      case 1001: collecting = false; break;
      case 1000:
        if (p.text == "DesignCenter Data") {
          collecting = true;
          design_center.clear();
        }
        break;
      case 1070:
        if (collecting) {
          if (auto v = p.as_i16()) {
            design_center.push_back(*v);
            // The second number of the list is the insert unit: 1070 = 1 and then 1070 = 4 gives
            // 4. It serves as a fallback for records without a code 70.
            if (design_center.size() == 2 && !units_from_70) b.insert_units = *v;
          }
        }
        break;
      default: break;
    }
    return std::nullopt;
  });
}

// A block whose name the document already holds is updated in place, so the rest of the held
// record stays. A missing handle or layout does not erase the one held, while the insert list and
// units are replaced even when the new ones are empty.
void store_block_record(CadDocument& doc, BlockRecord b) {
  if (BlockRecord* held = doc.block_records.get(b.name)) {
    if (b.handle != kNoHandle) held->handle = b.handle;
    if (b.layout_handle != kNoHandle) held->layout_handle = b.layout_handle;
    held->insert_handles = std::move(b.insert_handles);
    held->insert_units = b.insert_units;
    return;
  }
  doc.block_records.insert(std::move(b));
}

// After the BLOCK_RECORD table: the header follows the model and paper space records.
void update_space_handles(CadDocument& doc, Handle old_model, Handle old_paper) {
  // The header changes only when the record has a handle, so a table without these blocks leaves
  // the header as it was.
  if (const BlockRecord* m = doc.block_records.get("*Model_Space"); m != nullptr && m->handle != kNoHandle)
    doc.header.model_space_block_handle = m->handle;
  if (const BlockRecord* p = doc.block_records.get("*Paper_Space"); p != nullptr && p->handle != kNoHandle)
    doc.header.paper_space_block_handle = p->handle;
  const Handle model = doc.header.model_space_block_handle, paper = doc.header.paper_space_block_handle;
  if (model == old_model && paper == old_paper) return;
  // The layout handles are collected first, so that no object is opened for change while the
  // object map is being walked.
  std::vector<Handle> layouts;
  for (const auto& [h, object] : doc.objects()) {
    if (object.get_if<Layout>() != nullptr) layouts.push_back(h);
  }
  for (Handle h : layouts) {
    Layout* layout = doc.object_mut(h)->get_if<Layout>();
    // Comparing with the old handles in an either-or moves each layout once. If the file swaps the
    // two, old model 1F and paper 1B becoming 1B and 1F, a layout at 1F goes to 1B and is not sent
    // back by the second test.
    if (layout->block_record_handle == old_model) {
      layout->block_record_handle = model;
    } else if (layout->block_record_handle == old_paper) {
      layout->block_record_handle = paper;
    }
  }
}

DxfStatus read_style(DxfStreamReader& reader, RecordGroups& reactors, TextStyleRecord& s) {
  s = TextStyleRecord{};
  s.name = "Standard";
  s.font_file = "txt";
  return read_record_pairs(reader, reactors, [&](DxfPair& p) -> DxfStatus {
    switch (p.code) {
      case 2: s.name = p.text; break;
      case 5: set_handle(s.handle, p); break;
      case 3: s.font_file = p.text; break;
      case 4: s.big_font_file = p.text; break;
      case 40: set_real(s.height, p); break;
      case 41: set_real(s.width_factor, p); break;
      case 42: set_real(s.last_height, p); break;
      case 50: set_angle(s.oblique_angle, p); break;
      case 70:
        if (auto v = p.as_i16()) s.flags = static_cast<std::int16_t>(*v & (1 | 4 | 16));
        break;
      case 71:
        if (auto v = p.as_i16()) s.generation_flags = static_cast<std::int16_t>(*v & (2 | 4));
        break;
      case 1001: {
        auto r = read_extended_data_from(reader, std::move(p));
        if (auto* e = std::get_if<CadError>(&r)) return *e;
        const ExtendedData& data = std::get<ExtendedData>(r);
        // Absent data leaves the field alone, so the defaults set at the top stand for a style
        // without it.
        if (const std::optional<bool> a = annotative_flag(data)) s.annotative = *a;
        if (std::optional<TrueTypeFont> f = truetype_font(data)) {
          s.font_family = std::move(f->family);
          s.font_style_flags = f->flags;
        }
        break;
      }
      default: break;
    }
    return std::nullopt;
  });
}

DxfStatus read_vport(DxfStreamReader& reader, RecordGroups& reactors, VPortRecord& v) {
  v = VPortRecord{};
  v.name = "*Active";
  Points pts;
  DxfStatus status = read_record_pairs(reader, reactors, [&](const DxfPair& p) -> DxfStatus {
    switch (p.code) {
      case 2: v.name = p.text; break;
      case 5: set_handle(v.handle, p); break;
      case 40: set_real(v.view_height, p); break;
      case 41: set_real(v.aspect_ratio, p); break;
      case 42: set_real(v.lens_length, p); break;
      case 43: set_real(v.front_clip, p); break;
      case 44: set_real(v.back_clip, p); break;
      case 50: set_angle(v.snap_rotation, p); break;
      case 51: set_angle(v.view_twist, p); break;
      case 60: if (auto f = p.as_i16()) v.grid_flags = static_cast<std::int16_t>(*f & 15); break;
      case 61: set_short(v.grid_major, p); break;
      case 63: set_color_index(v.ambient_color, p); break;
      case 421: set_true_color(v.ambient_color, p); break;
      case 65: set_flag(v.ucs_per_viewport, p); break;
      case 70: if (auto f = p.as_i16()) v.flags = static_cast<std::int16_t>(*f & (16 | 32 | 64)); break;
      case 71: if (auto f = p.as_i16()) v.view_mode = static_cast<std::int16_t>(*f & 31); break;
      case 72: set_short(v.circle_zoom, p); break;
      case 73: set_flag(v.fast_zoom, p); break;
      case 74:
        if (auto f = p.as_i16()) {
          // One number holds two switches: 3 turns the icon on and puts it at the origin, 1 only
          // turns it on.
          v.ucs_icon_on = (*f & 1) != 0;
          v.ucs_icon_at_origin = (*f & 2) != 0;
        }
        break;
      case 75: set_flag(v.snap_on, p); break;
      case 76: set_flag(v.grid_on, p); break;
      case 77: set_flag(v.snap_style, p); break;
      case 78: set_short(v.snap_isopair, p); break;
      case 79: set_short(v.ortho_type, p); break;
      case 141: set_real(v.brightness, p); break;
      case 142: set_real(v.contrast, p); break;
      case 146: set_real(v.elevation, p); break;
      case 281: if (auto f = p.as_i16()) v.render_mode = *f >= 1 && *f <= 6 ? *f : 0; break;
      case 282: set_short(v.default_lighting_type, p); break;
      case 292: set_flag(v.default_lighting, p); break;
      case 332: set_handle(v.background_handle, p); break;
      case 345: set_handle(v.named_ucs_handle, p); break;
      case 346: set_handle(v.base_ucs_handle, p); break;
      case 348: set_handle(v.visual_style_handle, p); break;
      case 361: set_handle(v.sun_handle, p); break;
      default: pts.offer(p); break;
    }
    return std::nullopt;
  });
  // The viewport's defaults are filled in coordinate by coordinate, unlike a view's points, which
  // need both x and y.
  pts.take_each(0, v.lower_left);
  pts.take_each(1, v.upper_right);
  pts.take_each(2, v.view_center);
  pts.take_each(3, v.snap_base);
  pts.take_each(4, v.snap_spacing);
  pts.take_each(5, v.grid_spacing);
  pts.take_each(6, v.view_direction);
  pts.take_each(7, v.view_target);
  pts.take_each(10, v.ucs_origin);
  pts.take_each(11, v.ucs_x_axis);
  pts.take_each(12, v.ucs_y_axis);
  return status;
}

// Adding a kind also needs a row in kTables and a case in both set_table_handle and
// read_table_record.
enum class TableKind { AppId, Ucs, Layer, LineType, DimStyle, View, BlockRecord, Style, VPort };

struct TableSpec {
  std::string_view name;
  TableKind kind;
  // A pointer to the header field that repeats this table's handle, so that one table loop can
  // serve all kinds.
  Handle HeaderVariables::*header_handle;
};

constexpr TableSpec kTables[] = {
    {"APPID", TableKind::AppId, &HeaderVariables::app_id_table_handle},
    {"UCS", TableKind::Ucs, &HeaderVariables::ucs_table_handle},
    {"LAYER", TableKind::Layer, &HeaderVariables::layer_table_handle},
    {"LTYPE", TableKind::LineType, &HeaderVariables::line_type_table_handle},
    {"DIMSTYLE", TableKind::DimStyle, &HeaderVariables::dim_style_table_handle},
    {"VIEW", TableKind::View, &HeaderVariables::view_table_handle},
    {"BLOCK_RECORD", TableKind::BlockRecord, &HeaderVariables::block_record_table_handle},
    {"STYLE", TableKind::Style, &HeaderVariables::text_style_table_handle},
    {"VPORT", TableKind::VPort, &HeaderVariables::vport_table_handle},
};

void set_table_handle(CadDocument& doc, TableKind kind, Handle h) {
  switch (kind) {
    case TableKind::AppId: doc.app_ids.handle = h; break;
    case TableKind::Ucs: doc.ucss.handle = h; break;
    case TableKind::Layer: doc.layers.handle = h; break;
    case TableKind::LineType: doc.line_types.handle = h; break;
    case TableKind::DimStyle: doc.dim_styles.handle = h; break;
    case TableKind::View: doc.views.handle = h; break;
    case TableKind::BlockRecord: doc.block_records.handle = h; break;
    case TableKind::Style: doc.text_styles.handle = h; break;
    case TableKind::VPort: doc.vports.handle = h; break;
  }
}

// One record: recording on, read, store, count, reactors and extended data attached.
DxfStatus read_table_record(SectionReadContext& ctx, CadDocument& doc, TableKind kind) {
  DxfStreamReader& reader = ctx.reader;
  // Recording must be on before the first pair is read, as the last step attaches the extended
  // data recorded on the way. That step comes after the record is stored.
  reader.set_recording(true);
  DxfStatus status;
  RecordGroups reactors;
  Handle handle = kNoHandle;
  switch (kind) {
    case TableKind::AppId: {
      AppIdRecord rec;
      if ((status = read_appid(reader, reactors, rec))) return status;
      // Copied out before the record is moved into the document, because the reactors and the
      // dictionary are filed under it further down.
      handle = rec.handle;
      doc.app_ids.insert(std::move(rec));
      break;
    }
    case TableKind::Ucs: {
      UcsRecord rec;
      if ((status = read_ucs(reader, reactors, rec))) return status;
      handle = rec.handle;
      doc.ucss.insert(std::move(rec));
      break;
    }
    case TableKind::Layer: {
      LayerRecord rec;
      rec.name = "0";
      if ((status = read_layer(reader, reactors, doc, rec))) return status;
      handle = rec.handle;
      doc.layers.insert(std::move(rec));
      break;
    }
    case TableKind::LineType: {
      LineTypeRecord rec;
      if ((status = read_ltype(reader, reactors, rec))) return status;
      handle = rec.handle;
      doc.line_types.insert(std::move(rec));
      break;
    }
    case TableKind::DimStyle: {
      DimStyleRecord rec;
      if ((status = read_dimstyle(reader, reactors, doc, rec))) return status;
      handle = rec.handle;
      doc.dim_styles.insert(std::move(rec));
      break;
    }
    case TableKind::View: {
      ViewRecord rec;
      if ((status = read_view(reader, reactors, rec))) return status;
      handle = rec.handle;
      doc.views.insert(std::move(rec));
      break;
    }
    case TableKind::BlockRecord: {
      BlockRecord rec;
      if ((status = read_block_record(reader, reactors, rec))) return status;
      handle = rec.handle;
      store_block_record(doc, std::move(rec));
      break;
    }
    case TableKind::Style: {
      TextStyleRecord rec;
      if ((status = read_style(reader, reactors, rec))) return status;
      handle = rec.handle;
      // Styles with an empty name, as shape files have, cannot be told apart by name. They are
      // kept side by side so that one does not replace another.
      if (rec.name.empty()) {
        doc.text_styles.insert_keeping_duplicates(std::move(rec));
      } else {
        doc.text_styles.insert(std::move(rec));
      }
      break;
    }
    case TableKind::VPort: {
      VPortRecord rec;
      if ((status = read_vport(reader, reactors, rec))) return status;
      handle = rec.handle;
      // The file's own viewport of a name replaces the one a new document starts
      // with; further viewports of the same name (several "*Active") are kept beside it.
      static const Handle default_active = [] {
        // Built once, when the first viewport is read, and used only for the handle, which is
        // copied out before the document goes away.
        const CadDocument fresh = new_default_document();  // the record lives in it
        const VPortRecord* d = fresh.vports.get("*Active");
        return d != nullptr ? d->handle : kNoHandle;
      }();
      // The handle tells the starting viewport from one read earlier: a second "*Active" finds the
      // file's first one, and if that has a handle of its own it stays.
      if (const VPortRecord* existing = doc.vports.get(rec.name);
          existing != nullptr && existing->handle == default_active) {
        doc.vports.take_entry_by_name(rec.name);
      }
      doc.vports.insert_keeping_duplicates(std::move(rec));
      break;
    }
  }
  // A record without a handle has no key to file these under, so they are dropped for it.
  if (!reactors.handles.empty() && handle != kNoHandle) doc.reactors[handle] = std::move(reactors.handles);
  if (reactors.xdict && handle != kNoHandle) doc.xdictionary_map[handle] = *reactors.xdict;
  ctx.count();
  return attach_recorded_extended_data(reader, doc);
}

DxfStatus read_table(SectionReadContext& ctx, CadDocument& doc, const TableSpec& spec) {
  DxfStreamReader& reader = ctx.reader;
  std::optional<Handle> table_xdict;
  // Taken before any record is read, since the layouts still point at these handles and are moved
  // by comparing with them.
  const Handle old_model = doc.header.model_space_block_handle, old_paper = doc.header.paper_space_block_handle;
  DxfStatus status;
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) {
      // Leaves the loop instead of returning, so that after a block record table cut short the
      // header and layouts still follow the records already stored.
      status = r.error;
      break;
    }
    if (!r.pair || r.pair->is(0, "ENDTAB")) break;
    const DxfPair& p = *r.pair;
    if (p.code == 5) {
      if (auto h = parse_handle_text(p.text)) {
        // The handle is kept in two places, the table and the header, and both are written
        // together so that they agree. The handles of this table's own records do not come by
        // here, because read_table_record consumes their pairs.
        set_table_handle(doc, spec.kind, *h);
        doc.header.*spec.header_handle = *h;
      }
    } else if (p.code == 102 && spec.kind == TableKind::Layer && str_trim(p.text) == "{ACAD_XDICTIONARY") {
      auto x = read_xdictionary_group(reader);
      if (auto* e = std::get_if<CadError>(&x)) {
        status = *e;
        break;
      }
      if (auto h = std::get<0>(x)) table_xdict = h;
    } else if (p.code == 0 && p.text == spec.name) {
      if ((status = read_table_record(ctx, doc, spec.kind))) break;
    }
  }
  if (spec.kind == TableKind::BlockRecord) update_space_handles(doc, old_model, old_paper);
  // Filed after the loop because the dictionary may come before the table's own handle. It is left
  // out after an error or when the table has no handle.
  if (!status && table_xdict && doc.layers.handle != kNoHandle) doc.xdictionary_map[doc.layers.handle] = *table_xdict;
  return status;
}

}  // namespace

DxfStatus read_dxf_tables(SectionReadContext& ctx, CadDocument& doc) {
  DxfStreamReader& reader = ctx.reader;
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    // Data that ends without an ENDSEC counts as a normal end, not as an error.
    if (!r.pair || r.pair->is(0, "ENDSEC")) return std::nullopt;
    if (!r.pair->is(0, "TABLE")) continue;
    PairRead n = reader.read_pair();
    if (n.error) return n.error;
    if (!n.pair) return std::nullopt;
    // A table without its name right after the opening pair cannot be matched, so the search goes
    // on to the next TABLE.
    if (n.pair->code != 2) continue;
    const TableSpec* spec = nullptr;
    for (const TableSpec& t : kTables) {
      // Names must match exactly, in case and spacing; otherwise the table is skipped below.
      if (t.name == n.pair->text) spec = &t;
    }
    if (spec != nullptr) {
      if (auto e = read_table(ctx, doc, *spec)) return e;
      continue;
    }
    // A table this reader does not keep (VX and others): skip to its ENDTAB.
    for (;;) {
      PairRead s = reader.read_pair();
      if (s.error) return s.error;
      if (!s.pair || s.pair->is(0, "ENDTAB")) break;
    }
  }
}

}  // namespace dwgforge::io::dxf
