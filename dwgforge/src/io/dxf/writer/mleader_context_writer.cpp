/*
 * Writes a multileader's context as nested brace blocks: the context holds leader roots, and each
 * root holds its leader lines. Text and block contents are written only when their flags are set,
 * and a few groups depend on the drawing version. Many codes recur at different levels with
 * different meanings, so the order of the calls and the closing pairs are what keep the values
 * apart.
 */
#include "io/dxf/writer/mleader_context_writer.h"

namespace dwgforge::io::dxf {

// The cast gives the signed view of the word, which is what a 32-bit group holds: C8000000 becomes
// -939524096.
std::int64_t multileader_color_word(const Color& col) { return static_cast<std::int32_t>(col.color_word()); }

void write_mleader_context_block(PairWriter& out, DwgVersion version, const MultiLeaderAnnotContext& c,
                                 bool zero_absent_line_handles) {
  const bool r2010 = static_cast<int>(version) >= static_cast<int>(DwgVersion::AC1024);
  const bool r2013 = static_cast<int>(version) >= static_cast<int>(DwgVersion::AC1027);
  // Enumerations do not convert to integers by themselves when scoped; this makes them the number
  // that i16 takes.
  auto code16 = [](auto v) { return static_cast<std::int64_t>(v); };
  // Closed by the 301 at the end, as 302 is by 303 and the 304 of a leader line by 305. An early
  // return in between would leave a block open.
  out.text(300, "CONTEXT_DATA{");
  out.real(40, c.scale_factor);
  out.point(10, c.content_base_point);
  out.real(41, c.text_height);
  out.real(140, c.arrowhead_size);
  out.real(145, c.landing_gap);
  out.i16(174, code16(c.text_left_attachment));
  out.i16(175, code16(c.text_right_attachment));
  out.i16(176, code16(c.text_alignment));
  out.i16(177, code16(c.block_connection_type));
  out.boolean(290, c.has_text_contents);
  if (c.has_text_contents) {
    out.text(304, c.text_string);
    out.point(11, c.text_normal);
    // An absent style leaves the pair out; `zero_absent_line_handles` has no say here, only in the
    // leader lines.
    if (c.text_style_handle) out.handle(340, *c.text_style_handle);
    out.point(12, c.text_location);
    out.point(13, c.text_direction);
    out.real(42, c.text_rotation);
    out.real(43, c.text_width);
    out.real(44, c.text_boundary_height);
    out.real(45, c.line_spacing_factor);
    out.i16(170, code16(c.line_spacing_style));
    out.i32(90, multileader_color_word(c.text_color));
    out.i16(171, code16(c.text_attachment_point));
    out.i16(172, code16(c.text_flow_direction));
    out.i32(91, multileader_color_word(c.background_fill_color));
    out.real(141, c.background_scale_factor);
    out.i32(92, c.background_transparency);
    out.boolean(291, c.background_fill_enabled);
    out.boolean(292, c.background_mask_fill_on);
    out.i16(173, c.column_type);
    out.boolean(293, c.text_height_automatic);
    out.real(142, c.column_width);
    out.real(143, c.column_gutter);
    out.boolean(294, c.column_flow_reversed);
    // One 144 for each column and no count, so an empty list leaves no trace.
    for (double size : c.column_sizes) out.real(144, size);
    if (r2013) out.boolean(295, c.word_break);
  }
  out.boolean(296, c.has_block_contents);
  if (c.has_block_contents) {
    if (c.block_content_handle) out.handle(341, *c.block_content_handle);
    out.point(14, c.block_content_normal);
    out.point(15, c.block_content_location);
    out.point(16, c.block_content_scale);
    out.real(46, c.block_rotation);
    out.i32(93, multileader_color_word(c.block_content_color));
    // The matrix goes out one element to a 47, in stored order; position alone tells the elements
    // apart.
    for (double v : c.transform_matrix) out.real(47, v);
  }
  out.point(110, c.base_point);
  out.point(111, c.base_direction);
  out.point(112, c.base_vertical);
  out.boolean(297, c.normal_reversed);
  for (const LeaderRoot& root : c.leader_roots) {
    out.text(302, "LEADER{");
    out.boolean(290, root.content_valid);
    out.boolean(291, root.unknown);
    out.point(10, root.connection_point);
    out.point(11, root.direction);
    out.i32(90, root.leader_index);
    // Start and end alternate as 12 and 13 here, while a leader line uses 11 and 12 for its
    // breaks, since 10 holds its vertices.
    for (const StartEndPointPair& b : root.break_points) {
      out.point(12, b.start_point);
      out.point(13, b.end_point);
    }
    out.real(40, root.landing_distance);
    for (const LeaderLine& line : root.lines) {
      out.text(304, "LEADER_LINE{");
      for (const Vector3& v : line.points) out.point(10, v);
      // Each break group as a 90 with its segment index and its breaks; a line that
      // holds no groups writes its own breaks as one.
      auto breaks = [&](std::int32_t segment_index, const std::vector<StartEndPointPair>& pairs) {
        out.i32(90, segment_index);
        for (const StartEndPointPair& b : pairs) {
          out.point(11, b.start_point);
          out.point(12, b.end_point);
        }
      };
      // Groups win over the line's own breaks, which are ignored when there are any groups. Two
      // breaks on segment 2 give 90 with 2, then 11, 12, 11, 12; with neither list filled no 90 is
      // written.
      if (!line.break_infos.empty()) {
        for (const LeaderLineBreakInfo& info : line.break_infos) breaks(info.segment_index, info.break_points);
      } else if (!line.break_points.empty()) {
        breaks(line.segment_index, line.break_points);
      }
      out.i32(91, line.index);
      out.i16(170, code16(line.path_type));
      out.i32(92, multileader_color_word(line.line_color));
      // A handle that is present goes out either way; the flag only decides whether an absent one
      // becomes a zero handle or no pair.
      if (line.line_type_handle || zero_absent_line_handles) out.handle(340, line.line_type_handle.value_or(kNoHandle));
      out.i16(171, line.line_weight.to_code());
      out.real(40, line.arrowhead_size);
      if (line.arrowhead_handle || zero_absent_line_handles) out.handle(341, line.arrowhead_handle.value_or(kNoHandle));
      out.i32(93, line.override_flags.bits);
      out.text(305, "}");
    }
    // Belongs to the root, so it has to come after the last line's 305 and before the root's own
    // 303.
    if (r2010) out.i16(271, code16(root.text_attachment_direction));
    out.text(303, "}");
  }
  if (r2010) {
    out.i16(272, code16(c.text_bottom_attachment));
    out.i16(273, code16(c.text_top_attachment));
  }
  out.text(301, "}");
}

}  // namespace dwgforge::io::dxf
