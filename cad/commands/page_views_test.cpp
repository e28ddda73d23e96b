// Each page keeps the view it was left with: switching pages shows the page's
// own view again.
#include <gtest/gtest.h>

#include "commands/test_editor.h"
#include "db/styles.h"
#include "platform/vwindow.h"

namespace {

TEST(PageViews, SwitchingPagesRestoresEachPagesView) {
  vdTestEditor ed;
  CPage* model = ed.d.GetCurPage();
  CPage* sheet = ed.d.AddPageNamed("Sheet", 255, 1, 420, 297);
  ASSERT_TRUE(model && sheet);
  const double model_view[4] = {10, 60, 60, 10};  // left, top, right, bottom
  vdViewRect(&ed.d, ed.wnd, model_view, 0);
  const double kept[4] = {ed.v->view[0], ed.v->view[1], ed.v->view[2], ed.v->view[3]};

  ASSERT_EQ(sheet, ed.d.SetCurPage(sheet));
  const double sheet_view[4] = {200, 400, 400, 200};
  vdViewRect(&ed.d, ed.wnd, sheet_view, 0);
  const double sheet_kept[4] = {ed.v->view[0], ed.v->view[1], ed.v->view[2], ed.v->view[3]};
  EXPECT_NE(sheet_kept[0], kept[0]);

  ed.wnd->invalid = false;
  ASSERT_EQ(model, ed.d.SetCurPage(model));
  EXPECT_TRUE(ed.wnd->invalid) << "the window paints the page it switched to";
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(kept[i], ed.v->view[i]) << "model page, edge " << i;
  ASSERT_EQ(sheet, ed.d.SetCurPageByName("SHEET"));
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(sheet_kept[i], ed.v->view[i]) << "sheet, edge " << i;
}

}  // namespace
