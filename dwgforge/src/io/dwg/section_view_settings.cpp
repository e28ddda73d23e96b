#include "io/dwg/section_view_settings.h"

#include <cmath>

#include "io/dwg/object_readers.h"

namespace dwgforge::io::dwg {
namespace {

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

void set_flag_bits(SectionViewStyleSettings& s, std::uint32_t flags) {
  s.flag_bit_1 = (flags & 2u) != 0;
  s.flag_bit_3 = (flags & 8u) != 0;
  s.flag_bit_5 = (flags & 32u) != 0;
  s.handles_absent = s.handle_1 == kNoHandle && s.handle_2 == kNoHandle;
}

}  // namespace

std::optional<SectionViewStyleSettings> read_section_view_style_settings(ObjectBody& in, bool ac1032) {
  BitReader& r = in.data;
  SectionViewStyleSettings s;
  // The style head.
  r.read_bitshort();
  r.read_text();
  r.read_bit();
  if (ac1032) {
    r.read_text();
    r.read_bitlong();
  }
  // Identifier and arrows.
  r.read_bitshort();
  const auto flags = static_cast<std::uint32_t>(r.read_bitlong());
  read_cmc(in);
  s.value_1 = r.read_bitdouble();
  read_reference(in);  // identifier text style
  s.handle_1 = read_reference(in);
  s.handle_2 = read_reference(in);
  read_cmc(in);
  s.value_2 = r.read_bitdouble();
  r.read_text();
  s.value_3 = r.read_bitdouble();
  // Plane and bend lines (their line types stand in the handle stream and are not
  // needed), the bend line length and the end line length.
  r.read_bitlong();
  read_cmc(in);
  r.read_bitlong();
  read_cmc(in);
  r.read_bitdouble();
  s.value_4 = r.read_bitdouble();
  // View label: colour, height, attachment, offset, alignment and its pattern text.
  // The texts are read where they stand so that a record of a release before the
  // string stream, whose texts lie among its values, reads on at the right bit.
  read_cmc(in);
  r.read_bitdouble();
  r.read_bitlong();
  r.read_bitdouble();
  r.read_bitlong();
  r.read_text();
  // Hatch: colour, background colour, pattern, scale, transparency and two flags.
  read_cmc(in);
  read_cmc(in);
  r.read_text();
  r.read_bitdouble();
  r.read_bitlong();
  r.read_bit();
  r.read_bit();
  s.number_1 = static_cast<std::uint32_t>(r.read_bitlong());
  s.value_5 = r.read_bitdouble();
  s.number_2 = static_cast<std::uint32_t>(r.read_bitlong());
  s.value_6 = r.read_bitdouble();
  if (!std::isfinite(s.value_1) || !std::isfinite(s.value_2) || !std::isfinite(s.value_3)) return std::nullopt;
  s.value_4 = finite_or_zero(s.value_4);
  s.value_5 = finite_or_zero(s.value_5);
  s.value_6 = finite_or_zero(s.value_6);
  set_flag_bits(s, flags);
  return s;
}

std::optional<SectionViewStyleSettings> probe_section_view_style_settings(const ObjectBody& in) {
  BitReader data = in.data;
  BitReader handles = in.handles;
  ObjectBody copy{data, handles, in.version, in.self, in.data_end, nullptr};
  std::optional<SectionViewStyleSettings> s = read_section_view_style_settings(copy, in.version == DwgVersion::AC1032);
  if (data.failed() || handles.failed()) return std::nullopt;
  return s;
}

SectionViewStyleSettings section_view_style_settings(const SectionViewStyle& style) {
  SectionViewStyleSettings s;
  s.value_1 = style.identifier_height;
  s.value_2 = style.arrow_symbol_size;
  s.value_3 = style.arrow_symbol_extension_length;
  s.value_4 = style.end_line_length;
  s.value_5 = style.identifier_offset;
  s.value_6 = style.end_line_overshoot;
  s.handle_1 = style.arrow_start_symbol;
  s.handle_2 = style.arrow_end_symbol;
  s.number_1 = style.identifier_position;
  s.number_2 = style.arrow_position;
  set_flag_bits(s, style.flags);
  return s;
}

}  // namespace dwgforge::io::dwg
