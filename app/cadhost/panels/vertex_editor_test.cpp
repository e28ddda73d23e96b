/*
 * Tests the vertex actions without an engine: Polyline builds the inspected entity, RecordingHost
 * keeps what the callbacks receive, and the tests compare the recorded vertices, indices and
 * texts. The recording callbacks do not change the inspected entity, so successive edits in a test
 * start from the same vertices. The window tests further down draw DrawVerticesWindow in ImGui
 * test frames and feed it clicks and typed characters.
 */
#include "app/cadhost/panels/vertex_editor.h"

#include <gtest/gtest.h>

namespace qv3d::ui {
namespace {

CadEntityInspectInfo Polyline(std::vector<std::array<double, 3>> v, bool closed) {
  CadEntityInspectInfo info;
  info.valid = true;
  info.entityId = 5;
  info.typeName = "Polyline";
  info.vertices = std::move(v);
  // InspectIsClosed compares this text with "yes"; it decides how many vertices a deletion must
  // leave and where an insertion after the last vertex goes.
  info.properties = {{"Closed", closed ? "yes" : "no"}};
  return info;
}

// A host whose vertex writer keeps what it receives.
struct RecordingHost {
  CadEntityEditHost host;
  std::vector<std::array<double, 3>> written;
  std::vector<int> deleted;
  int current = 0;
  std::string status;
  // The callbacks capture this and currentVertex points at a member, so the object must stay where
  // it was built; a copy would still write into the first one.
  RecordingHost() {
    host.currentVertex = &current;
    host.replaceVertices = [this](const CadEntityInspectInfo&, const std::vector<std::array<double, 3>>& v,
                                  const char*, std::string*) {
      written = v;
      return true;
    };
    host.deleteVertices = [this](const CadEntityInspectInfo&, const std::vector<int>& list, std::string*) {
      deleted = list;
      // Reports the whole list as removed, which DeleteVertices takes as full success.
      return static_cast<int>(list.size());
    };
    host.insertVertex = [this](const CadEntityInspectInfo& info, unsigned at, const std::array<double, 3>& p,
                               std::string*) {
      written = info.vertices;
      // The index is that of the new vertex, so one equal to the size appends it.
      written.insert(written.begin() + at, p);
      return true;
    };
    host.setStatus = [this](const std::string& s) { status = s; };
  }
};

TEST(VertexEditor, InterpolationAlongTheLineKeepsTheEnds) {
  RecordingHost h;
  const auto info = Polyline({{0, 0, 10}, {10, 0, 99}, {20, 0, 99}, {40, 0, 30}}, false);
  // The unsorted list has 0 and 3 as its ends. Vertex 2 lies 20 along a length of 40, so its
  // elevation becomes 10 + (30 - 10) * 20 / 40 = 20.
  ASSERT_TRUE(ApplyVertexZ(h.host, info, {3, 0, 2}, VertexZOp::Interpolate, 0));
  EXPECT_DOUBLE_EQ(h.written[0][2], 10);
  EXPECT_DOUBLE_EQ(h.written[1][2], 99);  // not listed
  EXPECT_DOUBLE_EQ(h.written[2][2], 20);
  EXPECT_DOUBLE_EQ(h.written[3][2], 30);
  // Both listed vertices are ends, so nothing lies between them to change.
  EXPECT_FALSE(ApplyVertexZ(h.host, info, {0, 3}, VertexZOp::Interpolate, 0));
  EXPECT_FALSE(ApplyVertexZ(h.host, info, {}, VertexZOp::Set, 1));
  // The shift starts from the 99 still held by info: 99 - 9 = 90.
  ASSERT_TRUE(ApplyVertexZ(h.host, info, {1}, VertexZOp::Shift, -9));
  EXPECT_DOUBLE_EQ(h.written[1][2], 90);

  // Indices past the line name no vertex: the last real one bounds the interpolation.
  ASSERT_TRUE(ApplyVertexZ(h.host, info, {0, 2, 3, 7, 40}, VertexZOp::Interpolate, 0));
  ASSERT_EQ(h.written.size(), 4u);
  EXPECT_DOUBLE_EQ(h.written[2][2], 20);
  EXPECT_DOUBLE_EQ(h.written[3][2], 30);
  // Indices 7 and 40 are dropped and the ends 0 and 3 are not counted, which leaves one vertex.
  EXPECT_EQ(h.status, "Elevation changed on 1 vertices");
  ASSERT_TRUE(ApplyVertexZ(h.host, info, {-1, 2, 6}, VertexZOp::Set, 5));
  EXPECT_EQ(h.status, "Elevation changed on 1 vertices");
  EXPECT_DOUBLE_EQ(h.written[2][2], 5);
  // Both indices are dropped, so the list ends up empty and gets the same text as an empty
  // selection.
  EXPECT_FALSE(ApplyVertexZ(h.host, info, {4, 9}, VertexZOp::Set, 5));
  EXPECT_EQ(h.status, "Vertices: no vertex selected.");
}

TEST(VertexEditor, DeletionHighestFirstAndKeepsEnoughVertices) {
  RecordingHost h;
  const auto info = Polyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, true);
  EXPECT_FALSE(DeleteVertices(h.host, info, {0, 1}));  // a closed polyline keeps 3
  EXPECT_TRUE(DeleteVertices(h.host, info, {0}));
  EXPECT_EQ(h.deleted, std::vector<int>{0});
  const auto open = Polyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, false);
  // Four vertices less two leaves 2, just enough for an open polyline.
  EXPECT_TRUE(DeleteVertices(h.host, open, {1, 2}));
  EXPECT_EQ(h.deleted, (std::vector<int>{2, 1}));
  // The lowest removed index is 1 and the last remaining one is 4 - 2 - 1 = 1, so the former
  // vertex 3 is now current.
  EXPECT_EQ(h.current, 1);
}

TEST(VertexEditor, InsertionAtTheMidpointAndBeforeTheLastOfAnOpenLine) {
  RecordingHost h;
  const auto open = Polyline({{0, 0, 0}, {10, 0, 2}, {20, 0, 4}}, false);
  // The midpoint averages the elevation too: 0 and 2 give 1.
  ASSERT_TRUE(InsertVertexAfter(h.host, open, 0));
  EXPECT_EQ(h.written[1], (std::array<double, 3>{5, 0, 1}));
  // No side follows the last vertex, so the side from 10 to 20 is halved and the new vertex takes
  // index 2.
  ASSERT_TRUE(InsertVertexAfter(h.host, open, 2));
  EXPECT_EQ(h.written[2], (std::array<double, 3>{15, 0, 3}));
  EXPECT_EQ(h.current, 2);
  const auto closed = Polyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, true);
  // The closing side from (10, 10) back to (0, 0) is halved, and the new vertex goes past the old
  // end, at index 3.
  ASSERT_TRUE(InsertVertexAfter(h.host, closed, 2));
  EXPECT_EQ(h.written[3], (std::array<double, 3>{5, 5, 0}));
}

TEST(VertexEditor, CurrentVertexFollowsTheEntityAndMeasures) {
  int current = 7;
  unsigned long entity = 1;
  auto info = Polyline({{0, 0, 0}, {3, 4, 0}, {3, 0, 2}}, true);
  info.pickedVertex = 2;
  // The entity changes from 1 to 5, so the old 7 is dropped and the picked vertex is taken
  // although preferPicked is false.
  EXPECT_EQ(TrackCurrentVertex(&current, &entity, info, false), 2);
  current = 9;
  // The entity is the same now, so 9 is merely out of range and falls back to 0, not to the picked
  // vertex.
  EXPECT_EQ(TrackCurrentVertex(&current, &entity, info, false), 0);
  EXPECT_EQ(TrackCurrentVertex(nullptr, &entity, info, false), -1);
  const VertexMeasures m = MeasureVertices(info, true);
  // The rise to elevation 2 does not count in plan, where the sides are 5, 4 and 3.
  EXPECT_DOUBLE_EQ(m.planLength, 5 + 4 + 3);
  // The shoelace terms are 0, -12 and 0; half of their sum without its sign is 6.
  EXPECT_DOUBLE_EQ(m.planArea, 6);
  EXPECT_DOUBLE_EQ(m.zMax, 2);
  EXPECT_EQ(VertexCoordinatesText(info, {1}), "N;X;Y;Z\n2;3.000;4.000;0.000\n");
}

// Typing the current vertex's coordinates moves it; the copied elevation is
// pasted on the selection; reversing clears the marks and runs the engine's
// command; inverting the selection takes the unmarked vertices.
TEST(VertexEditor, TypedMoveCopyPasteReverseAndInvert) {
  RecordingHost h;
  const auto info = Polyline({{0, 0, 1}, {10, 0, 2}, {20, 0, 3}}, false);
  ASSERT_TRUE(MoveCurrentVertex(h.host, info, 1, {11, 5, 7.25}));
  EXPECT_EQ(h.written, (std::vector<std::array<double, 3>>{{0, 0, 1}, {11, 5, 7.25}, {20, 0, 3}}));
  // Index 1 is shown as vertex 2, since texts count from 1.
  EXPECT_EQ(h.status, "Vertex 2 moved");
  EXPECT_FALSE(MoveCurrentVertex(h.host, info, 3, {0, 0, 0}));  // no such vertex

  double pending = 0;
  bool hasPending = false;
  h.host.setPendingZ = [&](double z) { pending = z, hasPending = true; };
  CopyVertexZ(h.host, info, 2);
  EXPECT_TRUE(hasPending);
  EXPECT_DOUBLE_EQ(pending, 3);
  EXPECT_EQ(h.status, "Elevation of V3 copied: 3.000");
  // Pasting is a plain Set with the kept value. Vertex 2 is not listed and has 3 already.
  ASSERT_TRUE(ApplyVertexZ(h.host, info, {0, 1}, VertexZOp::Set, pending));
  EXPECT_DOUBLE_EQ(h.written[0][2], 3);
  EXPECT_DOUBLE_EQ(h.written[1][2], 3);
  EXPECT_DOUBLE_EQ(h.written[2][2], 3);

  bool cleared = false;
  int ran = 0;
  std::string name;
  h.host.clearMarkedVertices = [&] { cleared = true; };
  h.host.runCommand = [&](int id, const char* n) {
    ran = id;
    // A std::string must not be assigned from a null pointer, hence the fallback.
    name = n ? n : "";
    return true;
  };
  EXPECT_TRUE(ReverseVertexDirection(h.host));
  EXPECT_TRUE(cleared);
  EXPECT_EQ(ran, 5061);
  EXPECT_EQ(name, "Reverse direction");

  EXPECT_EQ(InvertedVertices(5, {1, 3}), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(InvertedVertices(3, {}), (std::vector<int>{0, 1, 2}));
}

// A click marks the row alone, a range from the current row with Shift, or
// toggles it with Ctrl; the row becomes current. Without the toggle callback
// a Ctrl-click marks nothing.
TEST(VertexEditor, RowClicksMarkAndMakeCurrent) {
  const auto info = Polyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, false);
  struct Case {
    int row, current;
    bool ctrl, shift, withToggle;
    // An empty list means that setMarkedVertices was not called, and a toggled of -1 that no
    // toggle came.
    std::vector<int> marked;
    int toggled;
  } cases[] = {
      {3, 1, false, false, true, {3}, -1},
      {3, 1, false, true, true, {1, 2, 3}, -1},
      {0, 2, false, true, true, {0, 1, 2}, -1},
      {3, -1, false, true, true, {3}, -1},  // no current vertex: the row alone
      {3, 1, true, false, true, {}, 3},
      {3, 1, true, false, false, {}, -1},
  };
  for (const Case& c : cases) {
    RecordingHost h;
    std::vector<int> marked;
    int toggled = -1;
    h.host.setMarkedVertices = [&](unsigned long id, const std::vector<int>& list, const std::string&) {
      EXPECT_EQ(id, 5u);
      marked = list;
    };
    // Left unset, a Ctrl-click must not fall back to setMarkedVertices.
    if (c.withToggle) h.host.toggleMarkedVertex = [&](unsigned long, int i, const std::string&) { toggled = i; };
    ClickVertexRow(h.host, info, c.row, c.current, c.ctrl, c.shift);
    EXPECT_EQ(marked, c.marked) << "row " << c.row << " current " << c.current;
    EXPECT_EQ(toggled, c.toggled) << "row " << c.row;
    // Holds for the last case too, where no mark changes.
    EXPECT_EQ(h.current, c.row);
  }
}

TEST(VertexEditor, ARefusedClosingIsShownAndLogged) {
  RecordingHost h;
  std::vector<std::string> logged;
  h.host.log = [&](const std::string& line) { logged.push_back(line); };
  h.host.setClosed = [](bool) { return false; };
  EXPECT_FALSE(SetVerticesClosed(h.host, true));
  EXPECT_EQ(h.status, "The CAD engine refused the change to the vertices.");
  EXPECT_EQ(logged, std::vector<std::string>{"[vertices] ERROR step=closed reason=engine refused"});
  bool asked = false;
  // The assignment yields the value passed in, so true is both recorded and returned as success.
  h.host.setClosed = [&](bool closed) { return asked = closed; };
  h.status.clear();
  EXPECT_TRUE(SetVerticesClosed(h.host, true));
  EXPECT_TRUE(asked);
  // Success adds no text of its own; only a refusal speaks.
  EXPECT_TRUE(h.status.empty());
}

TEST(VertexEditor, WritingOtherEntitiesIsRefused) {
  RecordingHost h;
  auto info = Polyline({{0, 0, 0}, {1, 1, 1}}, false);
  info.typeName = "Circle";
  // The recording host would accept the write, so the refusal comes from the type check.
  EXPECT_FALSE(WriteVertices(h.host, info, info.vertices, "x"));
  EXPECT_FALSE(h.status.empty());
}

}  // namespace
}  // namespace qv3d::ui

#include "app/platform/imgui_test_frame.h"

namespace qv3d::ui {
namespace {

TEST(VerticesWindow, DrawsEmptyAndFilled) {
  ImGuiTestContext ui;
  CadEntityEditHost host;
  int current = 0;
  host.currentVertex = &current;
  host.hasSelection = true;
  CadEntityInspectInfo info;
  info.valid = true;
  info.typeName = "Polyline";
  info.vertices = {{0, 0, 0}, {1, 0, 1}, {1, 1, 2}};
  bool open = true;
  FocusVerticesWindow();
  ui.Frame([&] {
    // Both calls fall in one frame, so the empty and the filled drawing run one after the other.
    DrawVerticesWindow(host, nullptr, &open, 10, 10, true);
    DrawVerticesWindow(host, &info, &open, 10, 10, true);
  });
  EXPECT_TRUE(open);

  // The coordinates of every vertex go to the clipboard when none is marked.
  std::string status;
  host.setStatus = [&](const std::string& text) { status = text; };
  // The host has no markedVertices callback, so the selection is empty and all three rows are
  // copied.
  ui.Frame([&] { CopyVertexCoordinates(host, info); });
  EXPECT_STREQ(ImGui::GetClipboardText(), "N;X;Y;Z\n1;0.000;0.000;0.000\n2;1.000;0.000;1.000\n3;1.000;1.000;2.000\n");
  EXPECT_EQ(status, "Coordinates of 3 vertices copied to the clipboard");
}

// Clicking the row of another vertex than the current one makes it current
// and leaves the interface's colour stack as it found it.
TEST(VerticesWindow, ClickingAnotherRowKeepsTheColourStackBalanced) {
  ImGuiTestContext ui;
  CadEntityEditHost host;
  int current = 2;
  host.currentVertex = &current;
  std::vector<int> marked;
  host.setMarkedVertices = [&](unsigned long, const std::vector<int>& list, const std::string&) { marked = list; };
  CadEntityInspectInfo info;
  info.valid = true;
  info.entityId = 9;
  info.typeName = "Polyline";
  info.vertices = {{0, 0, 0}, {1, 0, 1}, {1, 1, 2}};
  bool open = true;
  int stackAfter = 0;
  auto draw = [&] {
    // The difference in stack size shows a colour pushed without its pop. If a push and its pop
    // each tested the current vertex, they could disagree in the very frame whose click changes
    // it.
    const int before = ImGui::GetCurrentContext()->ColorStack.Size;
    DrawVerticesWindow(host, &info, &open, 10, 10, true);
    stackAfter = ImGui::GetCurrentContext()->ColorStack.Size - before;
  };
  // A window that sizes itself to its content lays it out unseen first.
  ui.Frame(draw);
  ui.Frame(draw);
  // The list is a child window of the vertices window; its first row lies
  // under the header: click down it until a row answers.
  ImGuiWindow* list = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if ((w->Flags & ImGuiWindowFlags_ChildWindow) && w->ParentWindow &&
        std::string(w->ParentWindow->Name) == "Vertices##EntitySelection")
      list = w;
  ASSERT_NE(list, nullptr);
  const ImVec2 at = list->Pos;
  // Goes down 3 pixels at a time and stops at the first mark, so the test needs no header or row
  // height.
  for (float y = at.y + 2; y < at.y + list->Size.y && marked.empty(); y += 3) {
    ui.Click(ImVec2(at.x + 8, y), draw);
    ASSERT_EQ(stackAfter, 0) << "at y " << y;
  }
  // The first row to answer is vertex 0, while vertex 2 was current, so the click did change the
  // current row.
  EXPECT_EQ(marked, std::vector<int>{0});
  EXPECT_EQ(current, 0);
  // Draws once more with vertex 0 current from the start of the frame.
  ui.Frame(draw);
  EXPECT_EQ(stackAfter, 0);
}

// The last '<' or '>' typed in a frame steps the current vertex once, wrapping
// at the ends.
TEST(VerticesWindow, TypedAnglesStepTheCurrentVertexOncePerFrame) {
  ImGuiTestContext ui;
  CadEntityEditHost host;
  int current = 2;
  host.currentVertex = &current;
  CadEntityInspectInfo info;
  info.valid = true;
  info.typeName = "Line";
  info.vertices = {{0, 0, 0}, {1, 0, 1}, {1, 1, 2}};
  bool open = true;
  auto draw = [&] { DrawVerticesWindow(host, &info, &open, 10, 10, true); };
  ui.Frame(draw);
  // Each step starts from the vertex the step before left. From 2, ">>>" moves once and wraps to
  // 0, "<" wraps back to 2, and "<>" obeys its last sign and gives 0. Then "x" changes nothing,
  // "><" wraps to 2 and "<" goes down to 1.
  const struct {
    const char* typed;
    int current;
  } steps[] = {{">>>", 0}, {"<", 2}, {"<>", 0}, {"x", 0}, {"><", 2}, {"<", 1}};
  for (const auto& step : steps) {
    // All characters are queued before the frame is drawn, so the window meets them together.
    for (const char* ch = step.typed; *ch; ++ch) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(*ch));
    ui.Frame(draw);
    EXPECT_EQ(current, step.current) << "after " << step.typed;
  }
}

}  // namespace
}  // namespace qv3d::ui
