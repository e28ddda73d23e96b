#include "app/foundation/product_profile.h"

#include <gtest/gtest.h>

namespace {

TEST(ProductProfile, MainProgram) {
  const ProductProfile p = MainProductProfile();
  EXPECT_EQ(p, MainProductProfile());
  EXPECT_EQ(p.brandId, "lumetra");
  EXPECT_EQ(p.displayName, "Lumetra");
  EXPECT_EQ(p.serviceAddress.rfind("https://", 0), 0u);
}

}  // namespace
