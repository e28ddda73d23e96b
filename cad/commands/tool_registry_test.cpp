// The built-in tools as the editor makes them: each command id's prompt, its
// flags and whether snap markers follow the cursor while it runs.
#include <gtest/gtest.h>

#include <vector>

#include "commands/test_editor.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"

namespace {

// The editing tools offset (336, 337), vertex addition, closing and reversing
// (5057, 5059, 5061), break (5060) and fillet (5085) change the drawing: a
// read-only drawing refuses them like every other edit.
struct ToolRow {
  // Used only to label failures; it is not compared with anything in the tool.
  const char* name;
  // The id is the key for vdFindTool. Prompts need not be unique: 953 and 963 share 29107, and 290
  // and 5027 share 29143.
  int id, prompt;
  // The first two are compared with the tool's flags converted to int, so a row must hold exactly
  // 0 or 1 there.
  int modifies, selection, snap;  // snap 2: only while the step is 1 or 2
};

// Looks up each row's tool by command id in one editor, compares its prompt, flags and snap
// answer, and notes its place in the editor's tool list. No tool is started, so they are examined
// as the editor made them. The noted places must not decrease from row to row.
TEST(ToolRegistry, EveryBuiltInToolHasItsPromptFlagsAndSnapMarkers) {
  // The order of the rows is part of the test: a new tool's row belongs where the editor makes the
  // tool, not where its id would sort. The ids 106, 112 and 107 stand in that order for this
  // reason. The flags are independent of each other: copying to the clipboard (304) needs a
  // selection but changes nothing, while the line tool (205) changes the drawing and needs no
  // selection.
  static const ToolRow kRows[] = {
      {"CToolZoomWin", 106, 29101, 0, 0, 0},
      {"CToolPanPoint", 112, 29102, 0, 0, 0},
      {"CToolZoomRTime", 107, 29103, 0, 0, 0},
      {"CToolPanRTime", 111, 29104, 0, 0, 0},
      {"CToolPrint", 901, 29105, 0, 0, 0},
      {"CToolExportBmp", 942, 29109, 0, 0, 0},
      {"CToolDist", 952, 29106, 0, 0, 1},
      {"CToolArea", 953, 29107, 0, 0, 1},
      {"CToolArea2", 963, 29107, 0, 0, 1},
      {"CToolCalibrate", 954, 29108, 0, 0, 1},
      {"CToolSelPoint", 501, 29171, 0, 0, 0},
      {"CToolSelRect", 502, 29172, 0, 0, 0},
      {"CToolSelPolygon", 503, 29173, 0, 0, 0},
      {"CToolSelPolyline", 504, 29174, 0, 0, 0},
      {"CToolSelDist", 505, 29175, 0, 0, 0},
      {"CToolEntProp", 306, 29157, 1, 1, 0},
      {"CToolPickPoint", 5000, 29176, 0, 0, 1},
      {"CToolPickRect", 5001, 29177, 0, 0, 0},
      {"CToolPickPoly", 5002, 29183, 0, 0, 1},
      {"CToolGetSamePoints", 5008, 29189, 0, 0, 1},
      {"CToolGetPickedSquare", 5051, 30028, 0, 0, 0},
      {"CToolErase", 311, 29151, 1, 1, 0},
      {"CToolAngle", 5064, 30152, 0, 0, 1},
      {"CToolArrangeRect", 5066, 30154, 0, 0, 1},
      {"CToolGetPickedLine", 5067, 30155, 0, 0, 1},
      {"CToolPoint", 201, 29134, 1, 0, 1},
      {"CToolLine", 205, 29111, 1, 0, 1},
      {"CToolRay", 206, 29135, 1, 0, 1},
      {"CToolXLine", 207, 29136, 1, 0, 1},
      {"CToolMline", 208, 29137, 1, 0, 1},
      {"CToolCircle", 220, 29112, 1, 0, 1},
      {"CToolArc", 228, 29117, 1, 0, 1},
      {"CToolEllipse", 211, 29123, 1, 0, 1},
      {"CToolPolyline", 209, 29125, 1, 0, 1},
      {"CToolPolygon", 210, 29138, 1, 0, 1},
      {"CToolRect", 212, 29139, 1, 0, 1},
      {"CToolSpline", 242, 29128, 1, 0, 1},
      {"CToolText", 245, 29131, 1, 0, 1},
      {"CToolCreBlock", 257, 29132, 1, 0, 1},
      {"CToolInsBlock", 252, 29133, 1, 0, 1},
      {"CToolAttdef", 258, 29118, 1, 0, 1},
      {"CToolAttEdit", 321, 29119, 1, 0, 1},
      {"CToolAttMan", 322, 29120, 1, 0, 1},
      {"CToolHatch", 246, 29142, 1, 0, 0},
      {"CToolDimLin", 290, 29143, 1, 0, 1},
      {"CToolDimAli", 291, 29144, 1, 0, 1},
      {"CToolDimOrd", 292, 29145, 1, 0, 1},
      {"CToolDimRad", 293, 29146, 1, 0, 1},
      {"CToolDimDia", 294, 29147, 1, 0, 1},
      {"CToolDimAng", 295, 29148, 1, 0, 1},
      {"CToolDimExLin", 5027, 29143, 1, 0, 1},
      {"CToolDimExAli", 5028, 29144, 1, 0, 1},
      {"CToolDimExOrd", 5029, 29145, 1, 0, 1},
      {"CToolDimExRad", 5030, 29146, 1, 0, 1},
      {"CToolDimExDia", 5031, 29147, 1, 0, 1},
      {"CToolDimExAng", 5032, 29148, 1, 0, 1},
      {"CToolCenMark", 248, 29149, 1, 0, 1},
      {"CToolLeader", 247, 29150, 1, 0, 1},
      {"CToolCbCut", 303, 29164, 1, 1, 0},
      {"CToolCbCopy", 304, 29165, 0, 1, 0},
      {"CToolCbPaste", 305, 29166, 1, 0, 0},
      {"CToolCopy", 312, 29152, 1, 1, 1},
      {"CToolMove", 313, 29153, 1, 1, 1},
      {"CToolRotate", 314, 29154, 1, 1, 1},
      {"CToolScale", 315, 29155, 1, 1, 1},
      {"CToolMirror", 316, 29156, 1, 1, 1},
      {"CToolExplode", 317, 29162, 1, 1, 0},
      {"CToolJoin", 318, 29163, 1, 1, 1},
      {"CToolTrim", 319, 29181, 1, 0, 0},
      {"CToolExtend", 320, 29182, 1, 0, 0},
      {"CToolLatLong", 11, 29161, 1, 0, 0},
      {"CToolOffset", 336, 29198, 1, 0, 1},
      {"CToolOffset3d", 337, 30271, 1, 0, 1},
      {"CToolAddVertices", 5057, 30145, 1, 0, 1},
      {"CToolClosePolylines", 5059, 30147, 1, 0, 1},
      {"CToolAutoSquaring", 5019, 30002, 1, 0, 0},
      {"CToolBreak", 5060, 30148, 1, 0, 1},
      {"CToolInvertWay", 5061, 30149, 1, 0, 1},
      {"CToolMatchProperties", 5080, 30168, 0, 0, 0},
      {"CToolPickUCSHorzVert", 5090, 30179, 0, 0, 1},
      {"CToolSketch", 5089, 30178, 1, 0, 1},
      {"CToolResumePolyline", 5097, 30185, 0, 0, 0},
      {"CToolXRefEntInfo", 5098, 30186, 0, 0, 0},
      {"CToolFillet", 5085, 30174, 1, 0, 0},
      {"CToolStretch", 5088, 30177, 1, 0, 2},
      {"CToolDivide", 5094, 30183, 0, 0, 0},
      {"CToolNote", 5175, 30272, 1, 0, 1},
  };
  // One editor serves the whole table, so whatever a row changes in a tool stays changed until the
  // end of the test.
  CDwgEdit d(0);
  // The editor owns the tools through this list; the pointers used below are borrowed from it and
  // valid while d lives.
  const auto& tools = vdCmdOf(&d)->tools;
  // Receives the list index of each row's tool, in row order. Only these indices are compared with
  // each other, so tools between them in the list do not disturb the check.
  std::vector<int> order;
  for (const ToolRow& r : kRows) {
    SCOPED_TRACE(r.name);
    CCmdTool* t = vdFindTool(&d, r.id);
    // An assertion and not an expectation, because the lines below read through t. An unknown id
    // therefore ends the test at its row and the later rows are not checked.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->prompt_id, r.prompt);
    EXPECT_EQ(int(t->changes_drawing), r.modifies);
    EXPECT_EQ(int(t->needs_selection), r.selection);
    // Only the stretch tool (5088) has this value. Its answer follows the step, so it is asked at
    // four of them: no at 0, yes at 1 and 2, no at 3.
    if (r.snap == 2) {
      for (int step : {0, 1, 2, 3}) {
        // The step is written straight into the tool, without the clicks that would lead there.
        t->step = step;
        EXPECT_EQ(t->UsesSnap() != 0, step == 1 || step == 2) << step;
      }
      // Puts the tool back to its starting step after the loop left it at 3.
      t->step = 0;
    } else {
      // Both sides are reduced to a yes or no, so any nonzero answer of UsesSnap counts as 1.
      // These tools are asked only at the step they are in.
      EXPECT_EQ(t->UsesSnap() != 0, r.snap == 1);
    }
    // The tool is found in the list by its address. Two rows that led to the same tool would add
    // the same index twice, which still counts as sorted.
    for (size_t i = 0; i < tools.size(); ++i)
      if (tools[i].get() == t) order.push_back(int(i));
  }
  // Made in the order of the table.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

}  // namespace
