// Selection by input: the id, text and user value asked in a text dialog, the
// current layer's entities, each with its count message and its zoom.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/sel_search.h"
#include "commands/tool_dialogs.h"
#include "db/ent_line.h"
#include "db/ent_text.h"
#include "db/layer.h"
#include "editor/cmd_state.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"

namespace {

std::string g_answer, g_offered;
std::vector<std::string> g_boxes;
int g_dialogsAsked = 0;

int Answer(vdDialogRequest* r) {
  if (r->id != kVdDlgInputString) return kVdIdCancel;
  ++g_dialogsAsked;
  g_offered = r->text;
  if (g_answer.empty()) return kVdIdCancel;
  std::snprintf(r->text, size_t(r->text_len), "%s", g_answer.c_str());
  return kVdIdOk;
}

int Box(CadHwnd, const char* text, const char*, uint32_t) {
  g_boxes.push_back(text);
  return 1;
}

struct Searched {
  CDwgEdit d{0};
  HWND wnd = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 100, 100, nullptr, nullptr);
  HostProvider saved = vdGetHostProvider();
  Searched() {
    vdViewOf(&d)->wnd = wnd;
    const double r[4] = {0, 100, 100, 0};
    vdViewRect(&d, wnd, r, 0);
    HostProvider p = saved;
    p.message_box = Box;
    vdSetHostProvider(p);
    vdSetToolDialogHandler(Answer);
    vdSetHostString(124, "%d selected");
    g_boxes.clear();
    g_dialogsAsked = 0;
  }
  ~Searched() {
    vdSetToolDialogHandler(nullptr);
    vdSetHostProvider(saved);
    vdReleaseView(&d);
    DestroyWindow(wnd);
  }
  int Run(int command) { return vdExecute(&d, wnd, command); }
  const std::vector<CEntity*>& Sel() { return vdCmdOf(&d)->selection; }
};

TEST(SelectionByInput, AnIdSelectsItsEntityAndZoomsToItAnErasedOneNothing) {
  Searched s;
  CEntLine* far = s.d.AddLine({400, 400, 0}, {410, 410, 0});
  CEntLine* gone = s.d.AddLine({0, 0, 0}, {1, 1, 0});
  gone->Erase();
  g_answer = std::to_string(far->GetID());
  EXPECT_EQ(s.Run(507), 1);
  ASSERT_EQ(s.Sel().size(), 1u);
  EXPECT_EQ(s.Sel()[0], far);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "1 selected");
  const double* v = vdViewOf(&s.d)->view;
  EXPECT_TRUE(v[0] < 400 && v[2] > 410 && v[3] < 400 && v[1] > 410) << "zoomed to the entity";
  // The erased id: found, nothing selected, the count message still shown.
  vdSelClear(&s.d, 0);
  g_answer = std::to_string(gone->GetID());
  EXPECT_EQ(s.Run(507), 1);
  EXPECT_TRUE(s.Sel().empty());
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[1], "0 selected");
  EXPECT_EQ(g_offered, std::to_string(far->GetID()));  // the last answer offered again
  // Cancelled: nothing at all.
  g_answer.clear();
  EXPECT_EQ(s.Run(507), 0);
  EXPECT_EQ(g_boxes.size(), 2u);
}

TEST(SelectionByInput, ATextSelectsTheTextsHoldingItWhateverTheirCase) {
  Searched s;
  CLayer* l = s.d.GetCurLayer();
  auto text = [&](const char16_t* t) {
    CEntText* e = l->NewText(s.d.NextEntityID(), 0);
    e->PutTextW(t);
    return e;
  };
  CEntText* hit = text(u"north wall");
  text(u"south");
  CEntText* erased = text(u"NORTH gate");
  erased->Erase();
  g_answer = "NORTH";
  EXPECT_EQ(s.Run(509), 1);
  ASSERT_EQ(s.Sel().size(), 1u);
  EXPECT_EQ(s.Sel()[0], hit);
  EXPECT_EQ(g_boxes.back(), "1 selected");
  // The searched text counts up to its 59th character, whatever its encoded
  // length: what follows is not looked for.
  vdSelClear(&s.d, 0);
  CEntText* longText = text((std::u16string(59, u'\u00e9') + u"X").c_str());
  std::string searched;
  for (int i = 0; i < 59; ++i) searched += "\xC3\x89";  // capital E acute
  searched += "Y";
  EXPECT_EQ(vdSelectByText(&s.d, searched.c_str(), 1), 1);
  ASSERT_EQ(s.Sel().size(), 1u);
  EXPECT_EQ(s.Sel()[0], longText);
}

TEST(SelectionByInput, AUserValueSelectsEveryEntityCarryingItAndTheLayerCommandItsEntities) {
  Searched s;
  CEntLine* a = s.d.AddLine({0, 0, 0}, {1, 1, 0});
  CEntLine* b = s.d.AddLine({2, 0, 0}, {3, 1, 0});
  CEntLine* c = s.d.AddLine({4, 0, 0}, {5, 1, 0});
  a->StoreUserData(77);
  c->StoreUserData(77);
  g_answer = "77";
  EXPECT_EQ(s.Run(510), 1);
  EXPECT_EQ(s.Sel().size(), 2u);
  EXPECT_EQ(g_boxes.back(), "2 selected");
  vdSelClear(&s.d, 0);
  EXPECT_EQ(s.Run(508), 3);  // the current layer's three lines
  EXPECT_EQ(s.Sel().size(), 3u);
  EXPECT_EQ(g_boxes.back(), "3 selected");
  EXPECT_EQ(g_dialogsAsked, 1);  // the layer command asks for nothing
  (void)b;
}

}  // namespace
