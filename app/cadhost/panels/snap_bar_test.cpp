#include "app/cadhost/panels/snap_bar.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/fake_handle_for_test.h"
#include "app/foundation/settings.h"

using lumetra::AppSettings;

namespace {

// A table whose point-style entries record what they receive.
struct PointStyleCalls {
  std::vector<int> modes;
  std::vector<double> sizes;
  int regens = 0;
};
PointStyleCalls g_calls;

void PutMode(CadDwg, int mode) { g_calls.modes.push_back(mode); }
void PutSize(CadDwg, double size) { g_calls.sizes.push_back(size); }
int Regen(CadDwg) { return ++g_calls.regens; }

DrafcoreApi PointStyleTable() {
  DrafcoreApi api;
  api.CadPutPointMode = &PutMode;
  api.CadPutPointSize = &PutSize;
  api.CadRegen = &Regen;
  return api;
}

TEST(PointStyle, PercentSizesGoNegativeAndMetresAsTheyAre) {
  g_calls = {};
  const DrafcoreApi api = PointStyleTable();
  int drawing = 0;
  AppSettings settings;
  settings.cadPointMode = 35;
  settings.cadPointSize = 5;
  settings.cadPointSizeMetres = false;
  int repaints = 0;
  EXPECT_TRUE(ApplyCadPointStyleTo(&api, FakeHandle<CadDwg>(&drawing), settings, [&] { ++repaints; }));
  settings.cadPointSizeMetres = true;
  EXPECT_TRUE(ApplyCadPointStyleTo(&api, FakeHandle<CadDwg>(&drawing), settings, {}));
  EXPECT_EQ(g_calls.modes, (std::vector<int>{35, 35}));
  EXPECT_EQ(g_calls.sizes, (std::vector<double>{-5, 5}));
  EXPECT_EQ(g_calls.regens, 2);
  EXPECT_EQ(repaints, 1);
}

TEST(PointStyle, OffIsNothingToDoAndMissingEntriesFail) {
  g_calls = {};
  AppSettings settings;
  settings.cadPointStyleOn = false;
  EXPECT_TRUE(ApplyCadPointStyleTo(nullptr, nullptr, settings, {}));
  settings.cadPointStyleOn = true;
  int drawing = 0;
  EXPECT_FALSE(ApplyCadPointStyleTo(nullptr, FakeHandle<CadDwg>(&drawing), settings, {}));
  DrafcoreApi api = PointStyleTable();
  EXPECT_FALSE(ApplyCadPointStyleTo(&api, nullptr, settings, {}));
  api.CadPutPointSize = nullptr;
  EXPECT_FALSE(ApplyCadPointStyleTo(&api, FakeHandle<CadDwg>(&drawing), settings, {}));
  EXPECT_TRUE(g_calls.modes.empty());
}

TEST(SnapBar, UnknownEdgeVertexValuesShowAsOff) {
  EXPECT_EQ(EdgeVertexChoice(5), 0);
  EXPECT_EQ(EdgeVertexChoice(-1), 0);
  EXPECT_EQ(EdgeVertexChoice(2), 2);
}

}  // namespace
