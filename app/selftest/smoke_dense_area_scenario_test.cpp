#include "app/selftest/smoke_dense_area_scenario.h"

#include <gtest/gtest.h>

namespace lumetra::selftest {
namespace {

// Each vertex aims at the image 0.3, 0.5 and 0.7 of the way through the
// block, truncated; a block of one image gives every vertex the same one.
TEST(DenseAreaScenario, TargetImages) {
  struct Case {
    unsigned images;
    unsigned expected[3];
  };
  const Case cases[] = {{1, {0, 0, 0}}, {2, {0, 0, 0}}, {4, {0, 1, 2}}, {11, {3, 5, 7}}, {0, {0, 0, 0}}};
  for (const Case& c : cases)
    for (int vertex = 0; vertex < 3; ++vertex)
      EXPECT_EQ(DenseAreaTargetImage(vertex, c.images), c.expected[vertex]) << c.images << " images, vertex " << vertex;
}

}  // namespace
}  // namespace lumetra::selftest
