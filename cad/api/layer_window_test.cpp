#include "api/layer_window.h"

#include <gtest/gtest.h>

#include "drafcore.h"
#include "editor/dwg_edit.h"

namespace {

TEST(LayerWindow, CreatedOnceListsLayersAndCloses) {
  CadDwg d = CadCreate(0);
  CadAddLayer(d, "Roads", 3, 0, 35);
  CLayerWnd& w = vdLayerWnd();
  ASSERT_TRUE(w.Create(nullptr, static_cast<CDwgEdit*>(d)));
  HWND first = w.Window();
  ASSERT_TRUE(w.Create(nullptr, static_cast<CDwgEdit*>(d)));
  EXPECT_EQ(w.Window(), first);
  EXPECT_EQ(CadGetLayerWndVisible(), 1);
  EXPECT_EQ(int(w.Rows().size()), CadCountLayers(d));
  w.Close();
  EXPECT_EQ(CadGetLayerWndVisible(), 0);
  CadDelete(d);
}

}  // namespace
