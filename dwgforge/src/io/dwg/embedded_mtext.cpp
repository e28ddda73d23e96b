/*
 * Stores a multiline text inside another record and reads it back. The data stream carries no
 * field names, so writer and reader must go through header, body, background and columns in the
 * same order, with each optional part under the same condition. Handles travel in a second stream
 * in step with the flags in the first: owner, layer, style and, for a text that is not annotative,
 * an application. Background and columns have a reader of their own, whose result tells the
 * embedded reader whether that last handle is there.
 */
#include "io/dwg/embedded_mtext.h"

#include <cmath>

#include "io/dwg/object_readers.h"

namespace dwgforge::io::dwg {

// Sets no X direction, extents or columns; those keep what a new MText starts with.
MText embedded_mtext_default(const std::string& value, const Vector3& insertion_point, const Vector3& normal,
                             double rotation, double height, const std::string& style) {
  MText m;
  m.value = value;
  m.insertion_point = insertion_point;
  m.normal = normal;
  m.rotation = rotation;
  m.height = height;
  m.style = style;
  return m;
}

Vector3 embedded_mtext_x_direction(const MText& text) {
  // Exact comparison works because the reader gets the rotation from the same atan2 call, so an
  // unedited text writes back its vector unchanged, length included. A stored (0, 2, 0) with
  // rotation atan2(2, 0) is returned as it is; set the rotation to 0 and the result is (1, 0, 0).
  if (text.dwg_x_direction && std::atan2(text.dwg_x_direction->y, text.dwg_x_direction->x) == text.rotation) {
    return *text.dwg_x_direction;
  }
  return {std::cos(text.rotation), std::sin(text.rotation), 0.0};
}

void write_embedded_mtext(BitWriter& d, BitWriter& h, const MText& m, Handle layer, Handle style) {
  const EntityCommon& c = m.common;
  // The entity header, with fixed values where an embedded text has none.
  d.write_2bits(0);  // entity mode: owned by the record
  // Entity mode 0 makes the reader take an owner handle, so one is written even though it is null.
  h.write_handle(4, 0);
  d.write_bit_long(0);  // reactors
  d.write_bit(true);    // no extension dictionary
  d.write_bit(false);   // no data-storage data
  d.write_en_color(c.color, c.transparency, false);
  d.write_bit_double(c.linetype_scale);
  h.write_handle(5, layer);
  // A 3 in this or the other two-bit fields below would make the reader take one more handle, so a
  // change here needs a matching write to `h`.
  d.write_2bits(0);  // line type by layer
  d.write_2bits(0);  // material by layer
  d.write_byte(c.shadow_flags);
  d.write_2bits(0);  // plot style by layer
  for (int i = 0; i < 3; ++i) d.write_bit(false);  // no visual styles
  d.write_bit_short(c.invisible ? 1 : 0);
  d.write_byte(c.line_weight.to_dwg_index());

  const Vector3 x_direction = embedded_mtext_x_direction(m);
  // An absent height is stored as 0.0, which the reader turns back into absent.
  const double reference_height = m.rectangle_height.value_or(0.0);
  d.write_3bit_double(m.insertion_point);
  d.write_3bit_double(m.normal);
  d.write_3bit_double(x_direction);
  d.write_bit_double(m.rectangle_width);
  d.write_bit_double(reference_height);
  d.write_bit_double(m.height);
  d.write_bit_short(static_cast<std::int16_t>(m.attachment_point));
  d.write_bit_short(static_cast<std::int16_t>(m.drawing_direction));
  d.write_bit_double(m.extents_width);
  d.write_bit_double(m.extents_height);
  d.write_text(m.value);
  h.write_handle(5, style);
  d.write_bit_short(static_cast<std::int16_t>(m.line_spacing_style));
  d.write_bit_double(m.line_spacing_factor);
  d.write_bit(false);
  d.write_bit_long(m.background_fill_flags);
  // Must stay the same test as in read_mtext_background_and_columns. With flags 16, AC1027 gets
  // the flags alone and AC1032 gets scale, colour and transparency too.
  if ((m.background_fill_flags & 0x01) != 0 ||
      ((m.background_fill_flags & 0x10) != 0 && d.version() == DwgVersion::AC1032)) {
    d.write_bit_double(m.background_scale);
    d.write_color(m.background_color);
    d.write_bit_long(m.background_transparency);
  }
  // The bit is inverted: an annotative text writes 0 and ends here, without its columns or
  // application handle.
  d.write_bit(!m.is_annotative);
  if (m.is_annotative) return;

  // Annotation and column data.
  d.write_bit_short(4);
  d.write_bit(true);
  h.write_handle(5, 0);  // application
  // Repeats values from the body, the attachment now as a long; the reader skips these copies.
  d.write_bit_long(static_cast<std::int32_t>(m.attachment_point));
  d.write_3bit_double(x_direction);
  d.write_3bit_double(m.insertion_point);
  d.write_bit_double(m.rectangle_width);
  d.write_bit_double(reference_height);
  d.write_bit_double(m.extents_width);
  d.write_bit_double(m.extents_height);
  write_mtext_columns(d, m.column_data);
}

void write_mtext_columns(BitWriter& d, const MTextColumnData& col) {
  d.write_bit_short(static_cast<std::int16_t>(col.column_type));
  if (col.column_type == 0) return;
  // Listed heights supply their own count, so `column_count` is ignored then: three heights write
  // 3 and the three values. With automatic height and a `column_count` of 4, 4 is written and no
  // heights follow.
  const bool listed = col.column_type == 2 && !col.auto_height;
  d.write_bit_long(listed ? static_cast<std::int32_t>(col.heights.size()) : col.column_count);
  d.write_bit_double(col.width);
  d.write_bit_double(col.gutter);
  d.write_bit(col.auto_height);
  d.write_bit(col.flow_reversed);
  if (listed) {
    for (double height : col.heights) d.write_bit_double(height);
  }
}

bool read_mtext_background_and_columns(BitReader& r, MText& m, bool annotation_data,
                                       std::vector<std::string>* notes) {
  m.background_fill_flags = r.read_bitlong();
  if ((m.background_fill_flags & 0x01) != 0 ||
      ((m.background_fill_flags & 0x10) != 0 && r.version() == DwgVersion::AC1032)) {
    m.background_scale = r.read_bitdouble();
    ObjectBody colour{r, r, r.version()};  // a colour reads no handles
    m.background_color = read_cmc(colour);
    m.background_transparency = r.read_bitlong();
  }
  if (!annotation_data) return false;
  m.is_annotative = !r.read_bit();
  // False tells the caller to take no application handle, also when the data ran out.
  if (m.is_annotative || r.failed()) return false;

  r.read_bitshort();  // version
  r.read_bit();       // default flag
  r.read_bitlong();
  r.read_3bd();
  r.read_3bd();
  for (int i = 0; i < 4; ++i) r.read_bitdouble();
  MTextColumnData& col = m.column_data;
  col.column_type = static_cast<std::uint16_t>(r.read_bitshort());
  // A text without columns still had its frame, so its application handle must still be passed
  // over.
  if (col.column_type == 0) return true;
  // The count is bounded as every array count of a record is: at least one bit per
  // item of what is left of the record, its text and handle streams included.
  const std::int32_t count = r.read_bitlong();
  const std::uint64_t left = r.data_remaining();
  const bool fits = count >= 0 && static_cast<std::uint64_t>(count) <= left;
  if (!fits && notes != nullptr && !r.failed()) notes->push_back(array_count_note(count, left));
  // A zero count skips the heights below, while width, gutter and flags are still read from their
  // places.
  col.column_count = fits ? count : 0;
  col.width = r.read_bitdouble();
  col.gutter = r.read_bitdouble();
  col.auto_height = r.read_bit();
  col.flow_reversed = r.read_bit();
  // Heights are appended to those `m` already holds, and the loop stops once the stream fails.
  if (col.column_type == 2 && col.column_count >= 1 && !col.auto_height) {
    for (std::int32_t i = 0; i < col.column_count && !r.failed(); ++i) col.heights.push_back(r.read_bitdouble());
  }
  return true;
}

EmbeddedMText read_embedded_mtext(BitReader& r, BitReader* handles, Handle self, std::vector<std::string>* notes) {
  EmbeddedMText out;
  MText& m = out.text;
  // Counts references even when `handles` is null, so a caller reading them later knows how many
  // precede the style. A text from write_embedded_mtext gives 2: owner and layer.
  std::uint32_t handles_seen = 0;
  auto next_handle = [&](BitReader* h, Handle base) {
    ++handles_seen;
    return h != nullptr ? h->read_handle().absolute(base) : kNoHandle;
  };
  // The embedded entity's header, read to keep the stream position: the text takes
  // the default entity data.
  if (r.read_2bits() == 0) next_handle(handles, self);
  const auto reactors = static_cast<std::int32_t>(count_or_note(notes, r, r.read_bitlong(), 1));
  // Without `notes`, an impossible count has already failed `r`, so no handle is taken here.
  for (std::int32_t i = 0; i < reactors && !r.failed(); ++i) next_handle(handles, self);
  if (!r.read_bit() || r.failed()) next_handle(handles, self);  // extension dictionary
  r.read_bit();
  if (read_entity_color(r).book) next_handle(handles, self);
  r.read_bitdouble();
  next_handle(handles, self);  // layer
  if (r.read_2bits() == 3) next_handle(handles, self);
  if (r.read_2bits() == 3) next_handle(handles, self);
  r.read_byte();
  if (r.read_2bits() == 3) next_handle(handles, self);
  for (int i = 0; i < 3; ++i) {
    if (r.read_bit()) next_handle(handles, self);
  }
  r.read_bitshort();
  r.read_byte();

  m.insertion_point = r.read_3bd();
  m.normal = r.read_3bd();
  const Vector3 x_direction = r.read_3bd();
  // Vector and rotation are set together so that embedded_mtext_x_direction finds them equal on
  // the next write.
  m.dwg_x_direction = x_direction;
  m.rotation = std::atan2(x_direction.y, x_direction.x);
  m.rectangle_width = r.read_bitdouble();
  if (const double height = r.read_bitdouble(); height != 0.0) m.rectangle_height = height;
  m.height = r.read_bitdouble();
  const std::int16_t attachment = r.read_bitshort();
  // Numbers outside 2 to 9 are not cast; the default attachment stays. Direction and spacing style
  // below likewise change only for the values tested.
  if (attachment >= 2 && attachment <= 9) m.attachment_point = static_cast<AttachmentPoint>(attachment);
  const std::int16_t direction = r.read_bitshort();
  if (direction == 3 || direction == 5) m.drawing_direction = static_cast<DrawingDirection>(direction);
  m.extents_width = r.read_bitdouble();
  m.extents_height = r.read_bitdouble();
  m.value = r.read_text();
  // The handles after the style (the annotative context's) are not counted.
  out.handles_before_style = handles_seen;
  out.style = next_handle(handles, self);
  if (r.read_bitshort() == 2) m.line_spacing_style = LineSpacingStyle::Exactly;
  m.line_spacing_factor = r.read_bitdouble();
  r.read_bit();
  // The frame block names its registered application after the style.
  if (read_mtext_background_and_columns(r, m, true, notes)) next_handle(handles, self);
  return out;
}

}  // namespace dwgforge::io::dwg
