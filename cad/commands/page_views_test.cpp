// Each page keeps the view it was left with: switching pages shows the page's
// own view again.
#include <gtest/gtest.h>

#include "commands/test_editor.h"
#include "db/ent_line.h"
#include "db/styles.h"
#include "editor/cmd_state.h"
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

// The window taking the focus puts the editor on the table's current page again,
// as a switch to that page does, but keeps the selection and the running tool.
TEST(PageViews, TakingTheFocusPutsTheEditorOnTheCurrentPage) {
  vdTestEditor ed;
  CPage* sheet = ed.d.AddPageNamed("Sheet", 255, 1, 420, 297);
  ASSERT_EQ(sheet, ed.d.SetCurPage(sheet));
  const double sheet_view[4] = {200, 400, 400, 200};
  vdViewRect(&ed.d, ed.wnd, sheet_view, 0);
  CPage* model = ed.d.GetFirstPage();
  ASSERT_EQ(model, ed.d.SetCurPage(model));
  ASSERT_EQ(sheet, ed.d.SetCurPage(sheet));
  const double switched[4] = {ed.d.view_window[0], ed.d.view_window[1], ed.d.view_window[2], ed.d.view_window[3]};

  ASSERT_EQ(nullptr, ed.d.SetCurPageByID(987654));  // no such page: the editor is on no page
  ASSERT_EQ(0u, ed.d.cur_page_id);
  for (double& w : ed.d.view_window) w = -1;
  CEntLine* line = ed.d.AddLine({0, 0, 0}, {1, 0, 0});
  auto& sel = vdCmdOf(&ed.d)->selection;
  sel = {line};
  vdOnSetFocus(&ed.d, ed.wnd);
  EXPECT_EQ(sheet->GetID(), ed.d.cur_page_id);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(switched[i], ed.d.view_window[i]) << "edge " << i;
  EXPECT_EQ(1u, sel.size()) << "the focus ends nothing and clears nothing";
  vdOnKillFocus(&ed.d, ed.wnd);
}

}  // namespace
