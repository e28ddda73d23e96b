// The defaults of multileaders: leader line, landing and dogleg, arrowhead, text or
// block content and their attachment.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/color.h"
#include "model/handle.h"

namespace dwgforge {

// The number beside a field is its DXF group code. Comparison covers every field, handle and owner
// included, so two styles with the same settings under different handles are unequal. The members
// with optional types start empty, which is distinct from holding zero or kNoHandle.
struct MultiLeaderStyle {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string description = "Standard";  // 3
  std::int16_t content_type = 2;          // 170: 0 none, 1 block, 2 text, 3 tolerance
  std::int16_t draw_multileader_order = 0;  // 171
  std::int16_t draw_leader_order = 0;       // 172
  std::int32_t max_leader_points = 2;       // 90
  double first_segment_angle = 0.0;         // 40
  double second_segment_angle = 0.0;        // 41
  std::int16_t leader_line_type = 1;        // 173: 0 invisible, 1 straight, 2 spline
  // The signed 32-bit reading of 0xC1000000; text_color and block_color start from the same value.
  std::int32_t leader_line_color = -1056964608;  // 91, packed colour (ByBlock)
  std::optional<Handle> leader_linetype;    // 340
  std::int32_t leader_line_weight = -2;     // 92
  // The switch and the gap are separate values: turning the landing off leaves landing_gap as it
  // was. The dogleg, block scale and block rotation are held the same way.
  bool landing_enabled = true;              // 290
  double landing_gap = 0.09;                // 42
  bool dogleg_enabled = true;               // 291
  double dogleg_length = 0.36;              // 43
  std::optional<Handle> arrowhead;          // 341
  double arrowhead_size = 0.18;             // 44
  std::string default_text;                 // 300
  std::optional<Handle> text_style;         // 342
  // The left side has code 174 and the right 178; the codes between them belong to the text angle,
  // text alignment and block connection.
  std::int16_t text_left_attachment = 1;    // 174
  std::int16_t text_right_attachment = 1;   // 178
  std::int16_t text_angle_type = 1;         // 175
  std::int16_t text_alignment_type = 0;     // 176
  std::int32_t text_color = -1056964608;    // 93, packed colour (ByBlock)
  double text_height = 0.18;                // 45
  bool frame_text = false;                  // 292
  bool text_always_left = false;            // 297
  double align_space = 0.0;                 // 46
  std::optional<Handle> block_content;      // 343
  std::int32_t block_color = -1056964608;   // 94, packed colour (ByBlock)
  // The codes for x, y and z are not consecutive: 48 is passed over and z is 140.
  double block_scale_x = 1.0, block_scale_y = 1.0, block_scale_z = 1.0;  // 47, 49, 140
  bool block_scale_enabled = false;         // 293
  double block_rotation = 0.0;              // 141
  bool block_rotation_enabled = false;      // 294
  std::int16_t block_connection_type = 0;   // 177
  double scale = 1.0;                       // 142
  bool overwrite_property = false;          // 295
  bool annotative = false;                  // 296
  double break_gap_size = 0.125;            // 143
  // Unlike the left and right attachments, these three can be absent: an empty value compares
  // unequal to a stored 0.
  std::optional<std::int16_t> text_attachment_direction;  // 271
  std::optional<std::int16_t> text_bottom_attachment;     // 272
  std::optional<std::int16_t> text_top_attachment;        // 273
  std::optional<bool> unknown_298;          // 298, kept as read
  std::optional<std::int16_t> unknown_179;  // 179, kept as read
  bool operator==(const MultiLeaderStyle&) const = default;
};

}  // namespace dwgforge
