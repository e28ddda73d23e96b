#include "objects/object_records.h"

#include <gtest/gtest.h>

namespace dwgforge {
namespace {

TEST(ObjectRecords, PlotLayoutFlagsKeepTwoRawBits) {
  const PlotLayoutFlags f = PlotLayoutFlags::from_raw(256 | 32768 | 1 | 1024 | 65536);
  EXPECT_TRUE(f.plot_viewport_borders);
  EXPECT_TRUE(f.model_type);
  EXPECT_FALSE(f.plot_centered);
  EXPECT_EQ(f.compose(), 256 | 32768 | 1 | 1024);  // bits without a flag are not kept
  PlotLayoutFlags g = f;
  g.raw_value = 0;
  EXPECT_NE(f, g);
  g.plot_centered = true;
  EXPECT_EQ(g.compose(), 1 | 4 | 1024);
}

TEST(ObjectRecords, CellStyleBordersCompareInFull) {
  TableStyleCellStyle six;
  six.borders.resize(6);
  TableStyleCellStyle seven = six;
  seven.borders.push_back(TableStyleBorder{});
  EXPECT_NE(six, seven);
  LineStyleComponentData a = LineStyleShape1{{{1, 2.0}}};
  LineStyleComponentData b = LineStyleShape1{{{1, 2.0}}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, LineStyleComponentData(LineStyleShape0{}));
}

}  // namespace
}  // namespace dwgforge
