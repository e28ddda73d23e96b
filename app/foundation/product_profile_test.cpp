#include "app/foundation/product_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ProductProfile, MainProgram) {
  // The test runs with the service switched off in the environment; the
  // build's own address shows without it.
  const char* outer = std::getenv("LUMETRA_SERVICE_URL");
  const std::string saved = outer ? outer : "";
  ::unsetenv("LUMETRA_SERVICE_URL");
  const ProductProfile p = MainProductProfile();
  EXPECT_EQ(p, MainProductProfile());
  EXPECT_EQ(p.brandId, "lumetra");
  EXPECT_EQ(p.displayName, "Lumetra");
  EXPECT_FALSE(p.userAgent.empty());
  EXPECT_EQ(p.serviceAddress.rfind("https://", 0), 0u);
  // The environment names another service, or none.
  ::setenv("LUMETRA_SERVICE_URL", "http://127.0.0.1:8080", 1);
  EXPECT_EQ(MainProductProfile().serviceAddress, "http://127.0.0.1:8080");
  ::setenv("LUMETRA_SERVICE_URL", "", 1);
  EXPECT_EQ(MainProductProfile().serviceAddress, "");
  if (outer)
    ::setenv("LUMETRA_SERVICE_URL", saved.c_str(), 1);
  else
    ::unsetenv("LUMETRA_SERVICE_URL");
}

}  // namespace
