#include "app/platform/glx_stereo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(GlxStereo, NoDisplayCountsNone) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  setenv("DISPLAY", ":9999", 1);
  EXPECT_EQ(CountStereoFrameBufferConfigs(), 0);
  if (old) setenv("DISPLAY", saved.c_str(), 1); else unsetenv("DISPLAY");
  EXPECT_GE(CountStereoFrameBufferConfigs(), 0);
}

}  // namespace
