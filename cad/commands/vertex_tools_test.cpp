// The polyline vertex tools.
#include <gtest/gtest.h>

#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "commands/entity_offset.h"
#include "commands/squaring.h"
#include "commands/test_editor.h"
#include "commands/vertex_edit.h"
#include "db/ent_line.h"
#include "platform/handles.h"
#include "render/display.h"

namespace {

using Editor = vdTestEditor;

TEST(VertexTools, AddAVertexAndPlaceIt) {
  Editor ed;
  CEntPolyline* p = ed.Pline({{10, 10, 0}, {50, 10, 4}, {50, 50, 6}});
  vdExecute(&ed.d, ed.wnd, 5057);
  ed.Click(30, 10);
  ed.RightClick(30, 10);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5057), 2);
  ed.Click(50, 11);  // on a vertex: refused
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5057), 2);
  ed.Click(30, 10);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5057), 1);
  ASSERT_EQ(p->GetNumVers(), 4);
  vdExpectPt(vdVertexPt(p, 1), 30, 10, 2);  // the middle, z interpolated
  ed.Click(30, 20);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5057), 2);
  EXPECT_NEAR(vdVertexPt(p, 1).y, 20, 1e-9);
  // Typed end insertion.
  EXPECT_EQ(ed.Put("start"), 0);
  p->Erase();  // an erased polyline takes no vertex
  EXPECT_EQ(ed.Put("E"), 0);
  EXPECT_EQ(p->GetNumVers(), 4);
  p->Unerase();
  EXPECT_EQ(ed.Put("E"), 1);
  ASSERT_EQ(p->GetNumVers(), 5);
  vdExpectPt(vdVertexPt(p, 4), 50, 50, 6);
  ed.Click(60, 60);
  // Placed on the click, at the height of the end it was dragged from.
  vdExpectPt(vdVertexPt(p, 4), 60, 60, 6);
  ed.RightClick(0, 0);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  ASSERT_EQ(ed.Undo(), 1);  // the placing move of the last vertex
  vdExpectPt(vdVertexPt(p, 4), 50, 50, 6);
}

// The vertices of a polyline read from a drawing file are edited as those of one
// drawn: a vertex added by the tool, placed and undone, then vertices inserted,
// moved and deleted on the entity, each array growing and shrinking from the one
// the reader filled. Every step leaves the two polylines alike.
TEST(VertexTools, VerticesOfAnOpenedDrawingEditAsDrawnOnes) {
  auto edit = [](Editor& ed, CEntPolyline* p) {
    std::vector<std::vector<vdVertex>> steps;
    vdExecute(&ed.d, ed.wnd, 5057);
    ed.Click(30, 10);
    ed.RightClick(30, 10);
    ed.Click(30, 10);
    steps.push_back(p->CopyVertices());
    ed.Click(30, 20);
    ed.RightClick(0, 0);
    steps.push_back(p->CopyVertices());
    ed.Undo();
    steps.push_back(p->CopyVertices());
    p->GripCommand(nullptr, 331, 0);  // insert after the first
    steps.push_back(p->CopyVertices());
    p->MoveGrip(nullptr, p->GetNumVers() - 1, 5, -5, 0);  // the last vertex
    steps.push_back(p->CopyVertices());
    p->GripCommand(nullptr, 332, 2);  // delete the third
    steps.push_back(p->CopyVertices());
    return steps;
  };
  auto same = [](const std::vector<vdVertex>& a, const std::vector<vdVertex>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z || a[i].bulge != b[i].bulge) return false;
    return true;
  };
  Editor drawn;
  CEntPolyline* dp = drawn.Pline({{10, 10, 0}, {50, 10, 4}, {50, 50, 0}});
  const std::vector<uint8_t> image = drawn.d.FileSaveMem();

  Editor opened;
  ASSERT_EQ(1, opened.d.FileOpenMem(image.data(), image.size()));
  vdRegen(&opened.d, nullptr, true);
  const double r[4] = {0, 100, 100, 0};
  vdViewRect(&opened.d, opened.wnd, r, 0);
  CEntPolyline* op = nullptr;
  for (CEntity* e : opened.Live())
    if (e->GetRawType() == kEntPolyline) op = static_cast<CEntPolyline*>(e);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(opened.d.FileSaveMem(), image) << "opened and saved again, the drawing keeps its bytes";

  const auto want = edit(drawn, dp), got = edit(opened, op);
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(same(want[i], got[i])) << "step " << i;
  // The steps did something: a vertex added, moved back by the undo, then the
  // entity's own insert, move and delete.
  EXPECT_EQ(want[0].size(), 4u);
  EXPECT_EQ(want[3].size(), want[2].size() + 1);
  EXPECT_EQ(want[5].size(), want[4].size() - 1);
  EXPECT_NEAR(want[4].back().x, want[3].back().x + 5, 1e-9);
}

TEST(VertexTools, CloseAndReverse) {
  Editor ed;
  CEntPolyline* open3 = ed.Pline({{10, 10, 0}, {30, 10, 0}, {30, 30, 0}});
  CEntPolyline* open2 = ed.Pline({{60, 10, 0}, {80, 10, 0}});
  vdExecute(&ed.d, ed.wnd, 5059);
  ed.Click(20, 10);
  ed.Click(70, 10);  // two vertices: dropped, and the click opens a rectangle
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5059), 1);
  ed.Click(90, 5);
  ed.RightClick(0, 0);
  EXPECT_EQ(open3->m_closed, 1);
  EXPECT_EQ(open2->m_closed, 0);

  // An open polyline with an arc on its second segment keeps it; twice gives it back.
  CEntPolyline* arc = ed.Pline({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, false, {0, 0.5});
  ASSERT_EQ(vdReverseEntity(arc), 1);
  vdExpectPt(vdVertexPt(arc, 0), 20, 0);
  EXPECT_DOUBLE_EQ(arc->Vertices()[0].bulge, -0.5);
  EXPECT_DOUBLE_EQ(arc->Vertices()[1].bulge, 0);
  vdReverseEntity(arc);
  EXPECT_DOUBLE_EQ(arc->Vertices()[1].bulge, 0.5);
  vdExpectPt(vdVertexPt(arc, 0), 0, 0);
  // A closed polygon with an arc on its closing segment.
  CEntPolyline* sq = ed.Pline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true, {0, 0, 0, 0.3});
  vdReverseEntity(sq);
  vdExpectPt(vdVertexPt(sq, 0), 0, 0);
  vdExpectPt(vdVertexPt(sq, 1), 0, 10);
  EXPECT_DOUBLE_EQ(sq->Vertices()[0].bulge, -0.3);  // (0,0) -> (0,10): the old closing arc
  // The reverse tool by a pick; a line swaps its ends.
  CEntLine* l = ed.d.AddLine({10, 80, 0}, {40, 80, 0});
  vdExecute(&ed.d, ed.wnd, 5061);
  ed.Click(20, 80);
  ed.Put("", 1);
  vdExpectPt(l->m_p1, 40, 80);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
}

// A mesh's vertex records are the corners its faces number, or its grid of rows
// and columns: the outline tools leave them as they are.
TEST(VertexTools, MeshesKeepTheirVertexRecords) {
  Editor ed;
  const vdVertex v[4] = {{10, 10, 0}, {40, 10.5, 0}, {40, 40, 0}, {10.5, 40, 0}};
  vdFace face;
  face.count = 4;
  face.idx[0] = 1, face.idx[1] = 2, face.idx[2] = 3, face.idx[3] = 4;
  CEntPolyline* polyface = ed.d.AddPolyface(&face, 1, v, 4);
  ASSERT_NE(polyface, nullptr);
  CEntPolyline* grid = ed.Pline({{60, 10, 0}, {90, 10.5, 0}, {60, 40, 0}, {90.5, 40, 0}});
  grid->m_subtype = 3;
  grid->EditExtra().mesh_m = 2;
  grid->EditExtra().mesh_n = 2;
  for (CEntPolyline* mesh : {polyface, grid}) {
    SCOPED_TRACE(mesh->m_subtype);
    const std::vector<vdVertex> before = mesh->CopyVertices();
    EXPECT_EQ(vdReverseEntity(mesh), 0);
    EXPECT_EQ(vdSquarePolyline(&ed.d, mesh), 0);
    EXPECT_EQ(vdOffsetEntity(&ed.d, mesh, {0, 0, 0}, 1), nullptr);
    // The vertex tool does not take it for a polyline to add to.
    vdExecute(&ed.d, ed.wnd, 5057);
    ed.Click(before[0].x + 15, before[0].y);
    ed.RightClick(0, 0);
    EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
    const std::vector<vdVertex> after = mesh->CopyVertices();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) vdExpectPt(vdVertexPt(mesh, int(i)), before[i].x, before[i].y);
  }
  EXPECT_EQ(polyface->Extra().faces[0].idx[1], 2);
}

// The place of a new vertex is found in the plain projection, whatever eye the
// display was last set to draw (an eye shifts every point across by its
// parallax).
TEST(VertexTools, ThePlaceOfANewVertexIsFoundInThePlainProjection) {
  Editor ed;
  CEntPolyline* p = ed.Pline({{10, 10, 0}, {50, 10, 0}, {50, 50, 0}});
  vdExecute(&ed.d, ed.wnd, 5057);
  ed.Click(30, 10);
  ed.RightClick(30, 10);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5057), 2);
  CView3D& view = ed.v->disp->view;
  view.stereoBase = 20;
  view.zeroParallaxZ = -1;  // height 0 lies 10 display units across in an eye
  view.eyeSign = 1;
  ed.Click(60, 10);  // beyond the corner, where the eye would show it: no vertex there
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5057), 2);
  ed.Click(30, 10);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5057), 1);
  ASSERT_EQ(p->GetNumVers(), 4);
  vdExpectPt(vdVertexPt(p, 1), 30, 10);
  EXPECT_EQ(view.eyeSign, 1) << "the display's eye is left as it was";
}

// Near the closing segment of a closed polyline the new vertex comes after the
// last one. It takes the flag byte of the vertex before it and, while dragged,
// the pen state becomes that flag; the pen state the host sets meanwhile is the
// placed vertex's flag, and the pen comes back as it was.
TEST(VertexTools, TheClosingSegmentAndThePenState) {
  Editor ed;
  CEntPolyline* sq = ed.Pline({{10, 10, 0}, {50, 10, 0}, {50, 50, 0}, {10, 50, 0}}, true);
  vdExecute(&ed.d, ed.wnd, 5057);
  ed.Click(30, 10);
  ed.RightClick(30, 10);
  ed.Click(10, 30);
  ASSERT_EQ(sq->GetNumVers(), 5);
  vdExpectPt(vdVertexPt(sq, 4), 10, 30);
  ed.RightClick(0, 0);
  sq->Erase();

  CadDwg h = vdToHandle(&ed.d);
  CEntPolyline* p = ed.Pline({{10, 10, 0}, {50, 10, 0}, {50, 50, 0}});
  p->PutVerFlag(1, 1);
  CadPenDown(h);
  vdExecute(&ed.d, ed.wnd, 5057);
  ed.Click(30, 10);
  ed.RightClick(30, 10);
  ed.Click(50, 30);  // on the segment that leaves vertex 1
  ASSERT_EQ(p->GetNumVers(), 4);
  EXPECT_EQ(p->GetVerFlag(2), 1);
  EXPECT_EQ(CadPenIsUp(h), 1);
  CadPenDown(h);  // the host lowers the pen while the vertex is dragged
  ed.Click(55, 30);
  EXPECT_EQ(p->GetVerFlag(2), 0);
  vdExpectPt(vdVertexPt(p, 2), 55, 30);
  EXPECT_EQ(CadPenIsUp(h), 0);
  ed.RightClick(0, 0);
}

}  // namespace
