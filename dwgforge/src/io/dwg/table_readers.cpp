/*
 * Decodes symbol-table records from a DWG object body field by field, in stored order. Scalars and
 * texts are read through the body's data reader, while references are taken from its handle stream
 * in a second sequence after the data fields. Nothing is seekable by name, so each read moves the
 * position for the next one, and a field a release lacks must be skipped by a version test rather
 * than read and ignored. Views and viewports share one frame decoder and interpret its values
 * themselves. Failures are not returned: they stay in the readers for the caller to inspect.
 */
#include "io/dwg/table_readers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/text.h"

namespace dwgforge::io::dwg::tables {
namespace {

// Relies on the DwgVersion enumerators comparing in release order, so "from AC1015" covers that
// release and the later ones.
bool from(const ObjectBody& in, DwgVersion v) { return in.version >= v; }


Vector3 point_of(const Vector2& p) { return {p.x, p.y, 0.0}; }

// A UCS's orthographic type as stored: 0 (not orthographic) to 6; anything else is 0.
std::int16_t ortho_type_of(std::int16_t stored) { return stored >= 0 && stored <= 6 ? stored : 0; }

// The record flags of an entry that keeps all three common flags: an external
// reference index of 256 is a resolved reference (32), as the writer stores it.
std::int16_t entry_flags(const CommonEntry& e) {
  // Example: a dependent entry with index 256 gives 16 | 32 = 48. An entry of AC1021 or later can
  // give only 0 or 48, because read_common_entry sets both external reference flags from one
  // number there and leaves referenced false.
  return static_cast<std::int16_t>((e.xref_dependent ? 16 : 0) | (e.xref_index ? 32 : 0) | (e.referenced ? 64 : 0));
}

// The view description a view and a viewport share. The second value is the view
// width of a view; a viewport keeps it as it stands and turns it into its aspect
// ratio itself.
struct ViewFrame {
  double height = 0, second = 0;
  Vector2 center;
  Vector3 target, direction;
  double twist = 0, lens = 0, front = 0, back = 0;
  std::int16_t mode = 0;
  std::int16_t render_mode = 0;
  // The lighting defaults matter before AC1021: nothing overwrites them then, and both callers
  // copy them into their record unconditionally.
  bool default_lighting = true;
  std::int16_t lighting_type = 1;
  double brightness = 0, contrast = 0;
  Color ambient = Color::from_index(250);
};

// Must run directly after the common entry data, since the frame has no marker of its own. It
// stops after the last value the release stores, and the caller goes on from there with the fields
// only a view or only a viewport has.
ViewFrame read_view_frame(ObjectBody& in) {
  // An alias rather than a copy: read_cmc works on the whole body, and the caller continues on the
  // same reader, so they must share one position.
  BitReader& r = in.data;
  ViewFrame f;
  f.height = r.read_bitdouble();
  f.second = r.read_bitdouble();
  f.center = r.read_2rd();
  f.target = r.read_3bd();
  f.direction = r.read_3bd();
  f.twist = r.read_bitdouble();
  f.lens = r.read_bitdouble();
  f.front = r.read_bitdouble();
  f.back = r.read_bitdouble();
  // Perspective, front clip, back clip, then front clip at the eye: set in
  // AutoCAD's files where the DXF view mode has no 16 (front clip not at the eye).
  for (int bit : {1, 2, 4}) {
    if (r.read_bit()) f.mode = static_cast<std::int16_t>(f.mode | bit);
  }
  // This bit is stored inverted. Stored bits 1, 0, 0, 0 give mode 1 from the loop and then 16 from
  // here, 17 in all. The viewport's 8 is not among them; read_vport adds it later.
  if (!r.read_bit()) f.mode = static_cast<std::int16_t>(f.mode | 16);
  if (from(in, DwgVersion::AC1015)) f.render_mode = r.read_byte();
  if (from(in, DwgVersion::AC1021)) {
    f.default_lighting = r.read_bit();
    f.lighting_type = r.read_byte();
    f.brightness = r.read_bitdouble();
    f.contrast = r.read_bitdouble();
    f.ambient = read_cmc(in);
  }
  return f;
}

}  // namespace

CommonEntry read_common_entry(BitReader& r) {
  CommonEntry e;
  if (r.version() >= DwgVersion::AC1021) {
    // One number carries both flags from AC1021 on: 256 sets the two together, any other value
    // clears them. No referenced bit is stored, so that flag keeps its false.
    e.xref_index = e.xref_dependent = r.read_bitshort() == 256;
    return e;
  }
  e.referenced = r.read_bit();
  // The index lies between the two bits in the older layout, so these three reads cannot be
  // regrouped.
  e.xref_index = r.read_bitshort() == 256;
  e.xref_dependent = r.read_bit();
  return e;
}

void read_text_style(TextStyleRecord& out, ObjectBody& in) {
  BitReader& r = in.data;
  out.name = r.read_text();
  const CommonEntry e = read_common_entry(r);
  // The shape-file flag comes first: AutoCAD's files set the first bit on the
  // nameless records that load a line type's shapes (DXF flag 1).
  const bool shape_file = r.read_bit();
  const bool vertical = r.read_bit();
  // Only the dependent flag survives from the common entry data. A vertical style that is
  // referenced and dependent, with index 256, gives 4 | 16 = 20, without 32 or 64.
  out.flags = static_cast<std::int16_t>((shape_file ? 1 : 0) | (vertical ? 4 : 0) | (e.xref_dependent ? 16 : 0));
  out.height = r.read_bitdouble();
  out.width_factor = r.read_bitdouble();
  out.oblique_angle = r.read_bitdouble();
  // Bits other than 2 and 4 are dropped: a stored 10 (2 | 8) becomes 2.
  out.generation_flags = static_cast<std::int16_t>(r.read_byte() & (2 | 4));
  out.last_height = r.read_bitdouble();
  out.font_file = r.read_text();
  out.big_font_file = r.read_text();
  // The handle is not kept, but it has to be read: it comes first in the handle stream, and the
  // references after it would otherwise shift by one. The same holds for the other readers.
  read_reference(in);  // external reference block
}

void read_line_type(LineTypeRecord& out, ObjectBody& in) {
  BitReader& r = in.data;
  out.name = r.read_text();
  out.flags = static_cast<std::int16_t>(read_common_entry(r).xref_dependent ? 16 : 0);
  out.description = r.read_text();
  out.pattern_length = r.read_bitdouble();
  out.alignment = r.read_byte();
  const std::size_t dashes = r.read_byte();
  // Each dash takes well over 128 bits; a count the record cannot hold reads none.
  if (dashes > r.remaining() / 128) {
    // The two raw doubles of a dash alone fill 128 bits, so the limit never refuses a count that
    // fits. It also bounds the allocations below by the record's real size. Returning here leaves
    // the elements untouched and the handle stream unread, with the failure set in the data
    // reader.
    r.fail("dash count " + std::to_string(dashes) + " exceeds the record");
    return;
  }
  // Kept outside the elements because the texts are resolved only after the last dash, once the
  // strings area has been read.
  std::vector<std::uint16_t> offsets(dashes, 0);
  out.elements.clear();
  out.elements.reserve(dashes);
  bool text_dash = false;
  for (std::size_t i = 0; i < dashes; ++i) {
    LineTypeElement el;
    el.length = r.read_bitdouble();
    LineTypeComplex cx;
    // Taken as unsigned so that it can serve as an index: a stored -1 becomes 65535, which the
    // lookups below treat as past the area instead of before it.
    offsets[i] = static_cast<std::uint16_t>(r.read_bitshort());
    cx.offset.x = r.read_raw_double();
    cx.offset.y = r.read_raw_double();
    cx.scale = r.read_bitdouble();
    cx.rotation = r.read_bitdouble();
    cx.type_flags = r.read_bitshort();
    cx.absolute_rotation = (cx.type_flags & 1) != 0;
    cx.is_text = (cx.type_flags & 2) != 0;
    // The same number has two meanings: a position in the strings area for a text dash, a shape
    // number otherwise. With flags 4 and number 5 the dash gets shape number 5 and no text.
    if (!cx.is_text) cx.shape_number = static_cast<std::int16_t>(offsets[i]);
    text_dash = text_dash || cx.is_text;
    // The complex fields are stored for plain dashes too, so they are read in any case and
    // attached only when some flag is set.
    if (cx.type_flags != 0) el.complex = cx;
    out.elements.push_back(std::move(el));
  }
  // The texts of the text dashes sit in one fixed area, each at its offset.
  const bool wide = from(in, DwgVersion::AC1021);
  const std::size_t area_size = wide ? 512 : 256;
  std::vector<std::uint8_t> area(area_size, 0);
  // Before AC1021 the area is present even with no dashes at all; from AC1021 on it exists only if
  // at least one dash has a text. Reading it under the wrong condition would misplace the position
  // by 256 or 512 bytes.
  if (!wide || text_dash) {
    // If the record is too short for the area, the buffer keeps its zeros and the text dashes end
    // up with empty texts.
    if (r.ensure_bits(area_size * 8)) r.read_bytes(area.data(), area_size);
  }
  for (std::size_t i = 0; i < dashes; ++i) {
    auto& cx = out.elements[i].complex;
    if (!cx || !cx->is_text) continue;
    if (wide) {
      // The offset counts 16-bit characters here (texts "*" at offsets 0, 2 and 4
      // stand at bytes 0, 4 and 8), as it counted bytes in the 8-bit area.
      std::u16string units;
      // Offset 5 starts at byte 10. Offset 300 would start at byte 600, beyond the 512, so the
      // loop does not run and the text is empty. A text without a terminating zero ends with the
      // area.
      for (std::size_t j = 2 * static_cast<std::size_t>(offsets[i]); j + 1 < area_size && j < 511; j += 2) {
        const auto u = static_cast<char16_t>(area[j] | (area[j + 1] << 8));
        if (u == 0) break;
        units.push_back(u);
      }
      cx->text = lumetra::base::Utf16ToUtf8(units);
    } else {
      // Clamped to the last byte, so offset 300 reads from byte 255. This keeps both iterators
      // inside the area, and the text is at most one byte long then.
      const std::size_t start = std::min<std::size_t>(offsets[i], area_size - 1);
      std::size_t end = start;
      while (end < area_size && area[end] != 0) ++end;
      cx->text = r.decode_text_bytes(std::string(area.begin() + static_cast<std::ptrdiff_t>(start),
                                                 area.begin() + static_cast<std::ptrdiff_t>(end)));
    }
  }
  read_reference(in);  // external reference block
  // Each dash has a style handle, plain ones included, so the read comes before the test for a
  // complex part; skipping it would give later dashes the wrong style. The loop ends early once
  // the handle stream has failed.
  for (std::size_t i = 0; i < dashes && !in.handles.failed(); ++i) {
    const Handle style = read_reference(in);
    if (out.elements[i].complex) out.elements[i].complex->style_handle = style;
  }
}

void read_view(ViewRecord& out, ObjectBody& in) {
  BitReader& r = in.data;
  out.name = r.read_text();
  const CommonEntry e = read_common_entry(r);
  const ViewFrame f = read_view_frame(in);
  out.height = f.height;
  // A view keeps the frame's second value as its width, where read_vport divides it by the height.
  out.width = f.second;
  out.center = point_of(f.center);
  out.target = f.target;
  out.direction = f.direction;
  out.twist = f.twist;
  out.lens_length = f.lens;
  out.front_clip = f.front;
  out.back_clip = f.back;
  out.view_mode = f.mode;
  out.render_mode = f.render_mode;
  out.flag_292 = f.default_lighting;
  out.short_282 = f.lighting_type;
  out.real_141 = f.brightness;
  out.real_142 = f.contrast;
  out.color = f.ambient;
  const bool paper = r.read_bit();
  out.flags = static_cast<std::int16_t>(entry_flags(e) | (paper ? 1 : 0));
  // The short circuit matters: before AC1015 the bit is not stored and must not be consumed. The
  // result also decides further down whether the two UCS handles are read.
  out.flag_72 = from(in, DwgVersion::AC1015) && r.read_bit();
  if (out.flag_72) {
    out.ucs_origin = r.read_3bd();
    out.ucs_x_axis = r.read_3bd();
    out.ucs_y_axis = r.read_3bd();
    out.elevation = r.read_bitdouble();
    out.short_79 = ortho_type_of(r.read_bitshort());
  }
  if (from(in, DwgVersion::AC1021)) out.flag_73 = r.read_bit();
  read_reference(in);  // external reference block
  // The handle order is fixed: these three, then the two UCS handles if the view has an associated
  // UCS, then the live section. The last one therefore cannot be merged into this block, although
  // its version test is the same.
  if (from(in, DwgVersion::AC1021)) {
    out.handle_332 = read_reference(in);  // background
    out.handle_348 = read_reference(in);  // visual style
    out.handle_361 = read_reference(in);  // sun
  }
  if (out.flag_72) {
    out.handle_346 = read_reference(in);
    out.handle_345 = read_reference(in);
  }
  if (from(in, DwgVersion::AC1021)) out.handle_334 = read_reference(in);  // live section
}

void read_ucs(UcsRecord& out, ObjectBody& in) {
  BitReader& r = in.data;
  out.name = r.read_text();
  out.flags = entry_flags(read_common_entry(r));
  out.origin = r.read_3bd();
  out.x_axis = r.read_3bd();
  out.y_axis = r.read_3bd();
  if (from(in, DwgVersion::AC1015)) {
    out.elevation = r.read_bitdouble();
    out.short_79 = r.read_bitshort();
    out.short_71 = r.read_bitshort();
  }
  // Data fields and handles are separate streams, which is why the version test is made twice
  // instead of joining the two blocks.
  read_reference(in);  // external reference block
  if (from(in, DwgVersion::AC1015)) {
    out.handle_346 = read_reference(in);
    out.handle_345 = read_reference(in);
  }
}

void read_vport(VPortRecord& out, ObjectBody& in) {
  BitReader& r = in.data;
  out.name = r.read_text();
  out.flags = entry_flags(read_common_entry(r));
  const ViewFrame f = read_view_frame(in);
  out.view_height = f.height;
  // Stored as the view width: the ratio follows from the height (1 for a view of no height).
  out.aspect_ratio = std::abs(f.height) > 1e-10 ? f.second / f.height : 1.0;
  out.view_center = f.center;
  out.view_target = f.target;
  out.view_direction = f.direction;
  out.view_twist = f.twist;
  out.lens_length = f.lens;
  out.front_clip = f.front;
  out.back_clip = f.back;
  out.render_mode = f.render_mode;
  out.default_lighting = f.default_lighting;
  out.default_lighting_type = f.lighting_type;
  out.brightness = f.brightness;
  out.contrast = f.contrast;
  out.ambient_color = f.ambient;
  out.lower_left = r.read_2rd();
  out.upper_right = r.read_2rd();
  const bool ucs_follow = r.read_bit();
  // The UCS follow bit is stored after the corners, not with the other mode bits, so the mode is
  // completed only here. A frame mode of 17 with the bit set becomes 25.
  out.view_mode = static_cast<std::int16_t>(f.mode | (ucs_follow ? 8 : 0));
  out.circle_zoom = r.read_bitshort();
  out.fast_zoom = r.read_bit();
  out.ucs_icon_on = r.read_bit();
  out.ucs_icon_at_origin = r.read_bit();
  out.grid_on = r.read_bit();
  out.grid_spacing = r.read_2rd();
  out.snap_on = r.read_bit();
  out.snap_style = r.read_bit();
  out.snap_isopair = r.read_bitshort();
  out.snap_rotation = r.read_bitdouble();
  out.snap_base = r.read_2rd();
  out.snap_spacing = r.read_2rd();
  if (from(in, DwgVersion::AC1015)) {
    r.read_bit();  // unnamed
    out.ucs_per_viewport = r.read_bit();
    out.ucs_origin = r.read_3bd();
    out.ucs_x_axis = r.read_3bd();
    out.ucs_y_axis = r.read_3bd();
    out.elevation = r.read_bitdouble();
    out.ortho_type = ortho_type_of(r.read_bitshort());
  }
  if (from(in, DwgVersion::AC1021)) {
    // Older releases store neither value, and the record's own defaults stay in place.
    out.grid_flags = r.read_bitshort();
    out.grid_major = r.read_bitshort();
  }
  read_reference(in);  // external reference block
  if (from(in, DwgVersion::AC1021)) {
    out.background_handle = read_reference(in);
    out.visual_style_handle = read_reference(in);
    out.sun_handle = read_reference(in);
  }
  // Unlike in a view, no flag governs these two handles: from AC1015 on they are always read,
  // after the lighting handles where those exist.
  if (from(in, DwgVersion::AC1015)) {
    out.named_ucs_handle = read_reference(in);
    out.base_ucs_handle = read_reference(in);
  }
}

void read_app_id(AppIdRecord& out, ObjectBody& in) {
  BitReader& r = in.data;
  out.name = r.read_text();
  out.flags = static_cast<std::int16_t>(read_common_entry(r).xref_dependent ? 16 : 0);
  r.read_byte();
  read_reference(in);  // external reference block
}

void read_vx(VxRecord& out, ObjectBody& in) {
  BitReader& r = in.data;
  out.name = r.read_text();
  // The three entry flags in the layout of R13 to R2004, whatever the release.
  const bool referenced = r.read_bit();
  r.read_bitshort();  // external reference index
  const bool xref_dependent = r.read_bit();
  out.flags = static_cast<std::int16_t>((referenced ? 64 : 0) | (xref_dependent ? 16 : 0));
  out.on = r.read_bit();
  read_reference(in);  // external reference block
  out.viewport_entity_handle = read_reference(in);
  read_reference(in);  // the next header of the table
}

void read_dim_style(DimStyleRecord& d, ObjectBody& in) {
  BitReader& r = in.data;
  // What a release does not store keeps these values.
  d = DimStyleRecord{};
  d.dimscale = 1.0, d.dimasz = 0.18, d.dimexo = 0.0625, d.dimdli = 0.38, d.dimexe = 0.18;
  d.dimtxt = 0.18, d.dimcen = 0.09, d.dimaltf = 25.4, d.dimlfac = 1.0, d.dimtfac = 1.0, d.dimgap = 0.09;
  d.dimaltd = 2, d.dimdec = 4, d.dimtdec = 4, d.dimaltu = 2, d.dimalttd = 2, d.dimlunit = 2, d.dimdsep = '.';
  d.dimtolj = 1, d.dimatfit = 3, d.dimunit = 2;
  d.dimtih = 1, d.dimtoh = 1;
  d.dimfxl = 1.0, d.dimjogang = 0.7853981633974483;  // stored from R2007 on
  d.name = r.read_text();
  d.flags = entry_flags(read_common_entry(r));
  // The reference captures let these helpers advance the same reader as the direct reads, so
  // helper calls and plain reads can be mixed as long as the stored order is kept.
  auto flag = [&](std::int16_t& f) { f = r.read_bit() ? 1 : 0; };
  auto small = [&](std::int16_t& f) { f = r.read_byte(); };
  // A true colour is kept beside the nearest index, which older releases are given.
  auto color = [&](std::int16_t& f, std::optional<Color>& true_color) {
    const Color c = read_cmc(in);
    // The index is filled for every colour, so code that knows only indexes still has a value; the
    // true colour is set for RGB colours alone.
    f = c.to_aci();
    if (c.kind == ColorKind::Rgb) true_color = c;
  };
  const bool r2007 = from(in, DwgVersion::AC1021);
  if (in.version == DwgVersion::AC1012 || in.version == DwgVersion::AC1014) {
    // The order in these pointer lists is the stored order, not a grouping by meaning. Moving an
    // entry sends values to the wrong fields without any read failing.
    for (std::int16_t* f : {&d.dimtol, &d.dimlim, &d.dimtih, &d.dimtoh, &d.dimse1, &d.dimse2, &d.dimalt, &d.dimtofl,
                            &d.dimsah, &d.dimtix, &d.dimsoxd}) {
      flag(*f);
    }
    small(d.dimaltd);
    small(d.dimzin);
    flag(d.dimsd1);
    flag(d.dimsd2);
    small(d.dimtolj);
    small(d.dimjust);
    // Only this layout stores dimfit and dimunit. The later one has dimatfit and dimlunit among
    // its fields, which keep their defaults of 3 and 2 here.
    small(d.dimfit);
    flag(d.dimupt);
    for (std::int16_t* f : {&d.dimtzin, &d.dimaltz, &d.dimalttz, &d.dimtad}) small(*f);
    for (std::int16_t* f : {&d.dimunit, &d.dimaunit, &d.dimdec, &d.dimtdec, &d.dimaltu, &d.dimalttd}) {
      *f = r.read_bitshort();
    }
    // Seventeen doubles in a row; the tenth, for example, is the text height dimtxt.
    for (double* f : {&d.dimscale, &d.dimasz, &d.dimexo, &d.dimdli, &d.dimexe, &d.dimrnd, &d.dimdle, &d.dimtp,
                      &d.dimtm, &d.dimtxt, &d.dimcen, &d.dimtsz, &d.dimaltf, &d.dimlfac, &d.dimtvp, &d.dimtfac,
                      &d.dimgap}) {
      *f = r.read_bitdouble();
    }
    // Arrow blocks are given by name in this layout. From AC1015 on they are handles, read at the
    // end.
    for (std::string* f : {&d.dimpost, &d.dimapost, &d.dimblk, &d.dimblk1, &d.dimblk2}) *f = r.read_text();
    color(d.dimclrd, d.dimclrd_true);
    color(d.dimclre, d.dimclre_true);
    color(d.dimclrt, d.dimclrt_true);
  } else if (from(in, DwgVersion::AC1015)) {
    // The later layout puts the two texts first and stores as bit shorts several numbers that were
    // bytes before, such as dimaltd and dimzin, so the branches cannot share those reads.
    d.dimpost = r.read_text();
    d.dimapost = r.read_text();
    for (double* f : {&d.dimscale, &d.dimasz, &d.dimexo, &d.dimdli, &d.dimexe, &d.dimrnd, &d.dimdle, &d.dimtp,
                      &d.dimtm}) {
      *f = r.read_bitdouble();
    }
    // Fields added by later releases sit in the middle of the layout, here and at dimarcsym,
    // dimfxlon and the AC1024 block, so each needs its test at exactly this point.
    if (r2007) {
      d.dimfxl = r.read_bitdouble();
      d.dimjogang = r.read_bitdouble();
      d.dimtfill = r.read_bitshort();
      color(d.dimtfillclr, d.dimtfillclr_true);
    }
    for (std::int16_t* f : {&d.dimtol, &d.dimlim, &d.dimtih, &d.dimtoh, &d.dimse1, &d.dimse2}) flag(*f);
    for (std::int16_t* f : {&d.dimtad, &d.dimzin, &d.dimazin}) *f = r.read_bitshort();
    if (r2007) d.dimarcsym = r.read_bitshort();
    for (double* f : {&d.dimtxt, &d.dimcen, &d.dimtsz, &d.dimaltf, &d.dimlfac, &d.dimtvp, &d.dimtfac, &d.dimgap,
                      &d.dimaltrnd}) {
      *f = r.read_bitdouble();
    }
    flag(d.dimalt);
    d.dimaltd = r.read_bitshort();
    for (std::int16_t* f : {&d.dimtofl, &d.dimsah, &d.dimtix, &d.dimsoxd}) flag(*f);
    color(d.dimclrd, d.dimclrd_true);
    color(d.dimclre, d.dimclre_true);
    color(d.dimclrt, d.dimclrt_true);
    for (std::int16_t* f : {&d.dimadec, &d.dimdec, &d.dimtdec, &d.dimaltu, &d.dimalttd, &d.dimaunit, &d.dimfrac,
                            &d.dimlunit, &d.dimdsep, &d.dimtmove, &d.dimjust}) {
      *f = r.read_bitshort();
    }
    flag(d.dimsd1);
    flag(d.dimsd2);
    for (std::int16_t* f : {&d.dimtolj, &d.dimtzin, &d.dimaltz, &d.dimalttz}) *f = r.read_bitshort();
    flag(d.dimupt);
    d.dimatfit = r.read_bitshort();
    if (r2007) flag(d.dimfxlon);
    if (from(in, DwgVersion::AC1024)) {
      flag(d.dimtxtdirection);
      d.dimaltmzf = r.read_bitdouble();
      d.dimaltmzs = r.read_text();
      d.dimmzf = r.read_bitdouble();
      d.dimmzs = r.read_text();
    }
    // Signed values: a stored -2 is kept as -2.
    d.dimlwd = r.read_bitshort();
    d.dimlwe = r.read_bitshort();
  }
  // Both layouts end with one bit that no field takes.
  r.read_bit();
  read_reference(in);  // external reference block
  d.dimtxsty = read_reference(in);
  // Counting the external reference block, a style has two handles before AC1015, six from AC1015
  // and nine from AC1021.
  if (from(in, DwgVersion::AC1015)) {
    d.dimldrblk = read_reference(in);
    d.dimblk_handle = read_reference(in);
    d.dimblk1_handle = read_reference(in);
    d.dimblk2_handle = read_reference(in);
  }
  if (r2007) {
    d.dimltype = read_reference(in);
    d.dimltex1 = read_reference(in);
    d.dimltex2 = read_reference(in);
  }
}

}  // namespace dwgforge::io::dwg::tables
