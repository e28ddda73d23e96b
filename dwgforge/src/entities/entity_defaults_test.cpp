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

}  // namespace
}  // namespace dwgforge
