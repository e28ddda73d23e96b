#include "app/platform/display_outputs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(DisplayOutputs, RefreshRate) {
  EXPECT_EQ(RefreshRateHz(148500000, 2200, 1125, false, false), 60);
  EXPECT_EQ(RefreshRateHz(148500000, 2200, 1125, false, true), 120);
  EXPECT_EQ(RefreshRateHz(148500000, 2200, 1125, true, false), 30);
  EXPECT_EQ(RefreshRateHz(148500000, 0, 1125, false, false), 0);
}

TEST(DisplayOutputs, NoDisplayGivesNoOutputs) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  setenv("DISPLAY", ":9999", 1);  // no server there
  EXPECT_TRUE(ReadDisplayOutputs().empty());
  if (old) setenv("DISPLAY", saved.c_str(), 1); else unsetenv("DISPLAY");
  // With a real display, every output read has a name and a size.
  for (const DisplayOutput& o : ReadDisplayOutputs()) {
    EXPECT_FALSE(o.name.empty());
    EXPECT_GT(o.width, 0);
  }
}

}  // namespace
