/*
 * Pins the values that the default record builders give, so that a field missing from a file reads
 * as the format's default and not as zero. The tests share no state: they build records, then
 * compare fields with literal numbers.
 */
#include "entities/entity_defaults.h"

#include <gtest/gtest.h>

namespace dwgforge {
namespace {

TEST(EntityDefaults, RecordsStartFromTheFormatDefaults) {
  EXPECT_EQ(default_polygon_mesh().flags.bits, 16);
  const Leader leader = default_leader();
  EXPECT_EQ(leader.dimension_style, "Standard");
  EXPECT_DOUBLE_EQ(leader.text_height, 2.5);
  EXPECT_TRUE(leader.arrow_enabled);
  EXPECT_EQ(leader.horizontal_direction, (Vector3{1, 0, 0}));
  const Underlay underlay = default_underlay(UnderlayType::Pdf);
  EXPECT_EQ(underlay.flags.bits, 2);
  EXPECT_EQ(underlay.contrast, 100);
  EXPECT_DOUBLE_EQ(underlay.z_scale, 1.0);
  const Viewport vp = default_viewport();
  EXPECT_DOUBLE_EQ(vp.width, 297.0);
  EXPECT_DOUBLE_EQ(vp.height, 210.0);
  EXPECT_EQ(vp.circle_sides, 1000);
  EXPECT_TRUE(vp.status.is_on);
  EXPECT_EQ(vp.ambient_color, Color::by_block());
  EXPECT_TRUE(vp.ucs_icon_visible && vp.default_lighting);
}

TEST(EntityDefaults, ARasterImageIsClippedRoundItsPixels) {
  const RasterImage image = default_raster_image({3, 4, 0}, 640, 480);
  EXPECT_EQ(image.insertion_point, (Vector3{3, 4, 0}));
  EXPECT_EQ(image.u_vector, (Vector3{1, 0, 0}));
  EXPECT_EQ(image.v_vector, (Vector3{0, 1, 0}));
  EXPECT_EQ(image.size, (Vector2{640, 480}));
  EXPECT_EQ(image.flags.bits, 5);
  // Clipping is off although the boundary below is filled in, so a filled boundary does not mean
  // that the image is clipped.
  EXPECT_FALSE(image.clipping_enabled);
  EXPECT_EQ(image.brightness, 50);
  EXPECT_EQ(image.contrast, 50);
  EXPECT_EQ(image.fade, 0);
  EXPECT_EQ(image.clip_boundary.clip_type, ClipType::Rectangular);
  EXPECT_EQ(image.clip_boundary.clip_mode, ClipMode::Outside);
  // Two opposite corners stand for the whole rectangle: 640 - 0.5 = 639.5 and 480 - 0.5 = 479.5.
  EXPECT_EQ(image.clip_boundary.vertices, (std::vector<Vector2>{{-0.5, -0.5}, {639.5, 479.5}}));
  EXPECT_FALSE(image.definition_handle || image.definition_reactor_handle);
  EXPECT_TRUE(image.file_path.empty());
}

}  // namespace
}  // namespace dwgforge
