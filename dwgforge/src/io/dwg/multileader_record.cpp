/*
 * Decodes one MULTILEADER body front to back. Fields carry no tags, so each read starts where the
 * last one stopped, and a read added, dropped or swapped shifts everything after it. The
 * annotation context comes first and brings the leader roots and lines; the entity's own
 * properties follow and, in older versions, are copied back into those lines. Handles pass through
 * one helper and numeric codes are mapped to known enumerators, so odd codes do not stop the read.
 */
#include "io/dwg/multileader_record.h"

#include "io/dwg/annotation_records.h"

namespace dwgforge::io::dwg {
namespace {

// Takes one reference from the body even when it is null, so later references stay in step; a null
// one becomes nullopt.
std::optional<Handle> mleader_reference(ObjectBody& in) {
  const Handle h = read_reference(in);
  return h == kNoHandle ? std::nullopt : std::optional<Handle>(h);
}

// The unsigned cast lets one comparison cover both ends: 10 is kept, 11 falls back, and -1 becomes
// 65535 and falls back too.
TextAttachment mleader_attachment(std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  return u <= 10 ? static_cast<TextAttachment>(u) : TextAttachment::MiddleOfText;
}

}  // namespace

// Returns what was gathered even if the stream failed on the way, so the caller has to look at the
// stream's state.
MultiLeader read_multileader_body(ObjectBody& in) {
  BitReader& r = in.data;
  const bool r2010 = in.version >= DwgVersion::AC1024;
  MultiLeader m;
  // Only R2010 and later store this number; for older files 2 is filled in and no bits are
  // consumed.
  m.dwg_version = r2010 ? static_cast<std::uint16_t>(r.read_bitshort()) : 2;
  m.context = read_multileader_context(in, true);
  m.style_handle = mleader_reference(in);
  m.property_override_flags.bits = static_cast<std::uint32_t>(r.read_bitlong());
  const auto path = static_cast<std::uint16_t>(r.read_bitshort());
  m.path_type = path == 0   ? MultiLeaderPathType::Invisible
                : path == 2 ? MultiLeaderPathType::Spline
                            : MultiLeaderPathType::StraightLineSegments;
  m.line_color = read_cmc(in);
  m.line_type_handle = mleader_reference(in);
  // Only the low 16 bits count, taken as signed: 0xFFFF gives -1.
  const auto weight = static_cast<std::int16_t>(r.read_bitlong() & 0xFFFF);
  m.line_weight = LineWeight::from_code(weight);
  m.enable_landing = r.read_bit();
  m.enable_dogleg = r.read_bit();
  m.dogleg_length = r.read_bitdouble();
  m.arrowhead_handle = mleader_reference(in);
  m.arrowhead_size = r.read_bitdouble();
  const auto content = static_cast<std::uint16_t>(r.read_bitshort());
  m.content_type = content <= 3 ? static_cast<MultiLeaderContentType>(content) : MultiLeaderContentType::None;
  m.text_style_handle = mleader_reference(in);
  m.text_left_attachment = mleader_attachment(r.read_bitshort());
  m.text_right_attachment = mleader_attachment(r.read_bitshort());
  const auto angle = static_cast<std::uint16_t>(r.read_bitshort());
  m.text_angle_type = angle == 0   ? TextAngleType::ParallelToLastLeaderLine
                      : angle == 2 ? TextAngleType::Optimized
                                   : TextAngleType::Horizontal;
  const auto align = static_cast<std::uint16_t>(r.read_bitshort());
  m.text_alignment = align == 1 ? TextAlignment::Center : align == 2 ? TextAlignment::Right : TextAlignment::Left;
  m.text_color = read_cmc(in);
  m.text_frame = r.read_bit();
  m.block_content_handle = mleader_reference(in);
  m.block_content_color = read_cmc(in);
  m.block_scale = r.read_3bd();
  m.block_rotation = r.read_bitdouble();
  m.block_connection_type =
      r.read_bitshort() == 1 ? BlockConnectionType::BasePoint : BlockConnectionType::BlockExtents;
  m.enable_annotation_scale = r.read_bit();
  if (!r2010) {
    // The lines of these files carry no properties of their own.
    for (LeaderRoot& root : m.context.leader_roots) {
      // Has to come after the arrowhead size is read, since all six values copied here are then
      // known.
      for (LeaderLine& line : root.lines) {
        line.path_type = m.path_type;
        line.line_color = m.line_color;
        line.line_type_handle = m.line_type_handle;
        line.line_weight = m.line_weight;
        line.arrowhead_handle = m.arrowhead_handle;
        line.arrowhead_size = m.arrowhead_size;
      }
    }
    const std::int64_t overrides = count_or_note(in, r, r.read_bitlong(), 1);
    for (std::int64_t i = 0; i < overrides && !r.failed(); ++i) {
      MultiLeaderArrowheadOverride o;
      // The index is not stored; an override's position in the list supplies it.
      o.index = static_cast<std::int32_t>(i);
      o.is_default = r.read_bit();
      o.arrowhead_handle = mleader_reference(in);
      m.arrowhead_overrides.push_back(o);
    }
  }
  const std::int64_t attributes = count_or_note(in, r, r.read_bitlong(), 4);
  for (std::int64_t i = 0; i < attributes && !r.failed(); ++i) {
    BlockAttribute a;
    a.attribute_definition_handle = mleader_reference(in);
    a.text = r.read_text();
    // Stored explicitly, and the list keeps record order rather than sorting by it.
    a.index = r.read_bitshort();
    a.width = r.read_bitdouble();
    m.block_attributes.push_back(std::move(a));
  }
  m.text_direction_negative = r.read_bit();
  m.text_align_in_ipe = static_cast<std::uint16_t>(r.read_bitshort());
  const auto point = static_cast<std::uint16_t>(r.read_bitshort());
  m.text_attachment_point = point == 1   ? TextAttachmentPoint::Left
                            : point == 3 ? TextAttachmentPoint::Right
                                         : TextAttachmentPoint::Center;
  m.scale_factor = r.read_bitdouble();
  // These values stand for files before R2010; later ones overwrite them below.
  m.text_attachment_direction = TextAttachmentDirection::Horizontal;
  m.text_top_attachment = m.text_bottom_attachment = TextAttachment::CenterOfText;
  if (r2010) {
    if (r.read_bitshort() == 1) m.text_attachment_direction = TextAttachmentDirection::Vertical;
    // Bottom precedes top in the record; swapping these reads would exchange the values without
    // any failure.
    m.text_bottom_attachment = mleader_attachment(r.read_bitshort());
    m.text_top_attachment = mleader_attachment(r.read_bitshort());
  }
  if (in.version >= DwgVersion::AC1027) m.extend_leader_to_text = r.read_bit();
  // Sets the entity's own field only; the height inside the context is left as read.
  m.text_height = 0.18;  // not in the record
  return m;
}

}  // namespace dwgforge::io::dwg
