// The tool runs on the selection, against the in-memory stand-in of the engine's
// batch edits: what is written, counted and reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/cadhost/tools/cutting_tools.h"
#include "app/cadhost/tools/engine_access.h"
#include "app/cadhost/tools/fake_engine_for_test.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/polyline_tools.h"

namespace lumetra::cadtools {
namespace {

using testing::HasSubstr;
using testing_fake::FakeDrawing;
using testing_fake::FakeEntity;

// Runs the host tools and the engine access layer against a fake engine, then checks the drawing,
// the selection and the exact text reported. A test adds entities to dwg_, selects some, adjusts
// ToolSettings() and calls a Run function with env_ and Access(). Edits reach dwg_ through the
// function table api_, and the report comes back through env_.onMessage into messages_, where
// Last() reads it. Tool settings, the chosen fence and the reshape target live outside the
// fixture, so they are reset around each test. Within a test the steps build on one another: later
// expectations depend on the geometry, selection and settings left by earlier ones.
class ToolRunTest : public testing::Test {
 protected:
  void SetUp() override {
    // Both resets run again in TearDown, so a fence, a reshape target or an altered setting cannot
    // leak into whichever test runs next in this process.
    ResetToolState();
    ToolSettings() = HostToolSettings{};
    env_.onMessage = [this](const std::string& m) { messages_.push_back(m); };
  }
  void TearDown() override {
    ResetToolState();
    ToolSettings() = HostToolSettings{};
  }
  // Builds a new access object over api_ and dwg_ at each call, so a test can null an entry of
  // api_ and have the next call work with the reduced engine.
  EngineAccess Access() { return EngineAccess(&api_, FakeHandle<CadDwg>(&dwg_)); }
  // Needs at least one earlier report, because back() on an empty vector is undefined. It gives
  // only the newest message, so a run that reported nothing would leave the previous text here.
  const std::string& Last() { return messages_.back(); }
  // Erased entities stay in ents with their flag set, so the size of ents would overcount. This
  // also lets tests read the erased flag through their pointers after a replacement.
  size_t Live() const {
    size_t n = 0;
    for (const auto& e : dwg_.ents) n += !e->erased;
    return n;
  }

  DrafcoreApi api_ = testing_fake::FakeApi();
  FakeDrawing dwg_;
  HostToolEnv env_;
  std::vector<std::string> messages_;
};

TEST_F(ToolRunTest, BatchEditsKeepPlanOrderAndCount) {
  FakeEntity* a = dwg_.Add(3, {{0, 0, 0}, {10, 0, 0}});
  FakeEntity* arcs = dwg_.Add(3, {{0, 5, 0}, {10, 5, 0}}, false, true, true);
  ReplacePlan plan;
  // Three kinds of source in one plan: a usable polyline, an id that no entity has, and a polyline
  // with arcs.
  plan.sources = {a->id, 999, arcs->id};
  plan.erase = {1, 1, 1};
  // The first number of a piece is an index into sources, not an entity id. Source 0 owns the
  // first and the last piece, with pieces of unusable sources between them, so ids collected by
  // source or without gaps would land in the wrong places.
  plan.pieces = {{0, {{0, 0, 0}, {5, 0, 0}}, false}, {1, {{1, 1, 1}, {2, 2, 2}}, false}, {2, {{0, 5, 0}, {5, 5, 0}}, false},
                 {0, {{5, 0, 0}, {10, 0, 0}}, false}};
  std::vector<uint32_t> ids;
  int skipped = 0;
  // The result counts the polylines created, here the pieces 0 and 3 of source 0, while skipped
  // counts sources.
  EXPECT_EQ(Access().ReplaceWithPolylines(plan, &ids, skipped), 2);
  EXPECT_EQ(skipped, 2);  // the missing source and the polyline with arcs
  // The id list has one entry per piece, in plan order, and 0 marks a piece that was not made.
  // Callers can therefore match ids to pieces by index.
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_NE(ids[0], 0u);
  EXPECT_EQ(ids[1], 0u);
  EXPECT_EQ(ids[2], 0u);
  EXPECT_NE(ids[3], 0u);
  EXPECT_TRUE(a->erased);
  // Its erase flag was set too, but a skipped source must survive: its replacement was never
  // drawn, so erasing it would lose geometry.
  EXPECT_FALSE(arcs->erased);

  // All sources gone: nothing is called, the id list stays as it was.
  ids = {7};
  const int edits = dwg_.edits;
  // The first call erased this entity, so the plan now has no live source.
  plan.sources = {a->id};
  plan.erase = {1};
  EXPECT_EQ(Access().ReplaceWithPolylines(plan, &ids, skipped), 0);
  EXPECT_EQ(ids, std::vector<uint32_t>{7});
  EXPECT_EQ(dwg_.edits, edits);
  // The erase list must have one entry per source. The same plan gave 0 just above, so -1 comes
  // from the mismatch alone and tells a malformed plan from one with nothing to do.
  plan.erase.clear();
  EXPECT_EQ(Access().ReplaceWithPolylines(plan, &ids, skipped), -1);

  // Erasing only still counts as a change of the drawing.
  FakeEntity* b = dwg_.Add(2, {{0, 0, 0}, {1, 0, 0}});
  const int regens = dwg_.regens;
  // No pieces means a count of 0 even though b is erased, so the result alone does not tell
  // whether the drawing changed. The id list is optional and may be null.
  EXPECT_EQ(Access().ReplaceWithPolylines(ReplacePlan{{b->id}, {1}, {}}, nullptr, skipped), 0);
  EXPECT_TRUE(b->erased);
  EXPECT_EQ(dwg_.regens, regens + 1);
}

// An engine without regeneration or the modified flag still takes the batch
// edits and the new polylines; only the two follow-up calls are left out.
TEST_F(ToolRunTest, EditsCommitWithoutRegenOrDirtyEntries) {
  api_.CadRegen = nullptr;
  api_.CadPutDirty = nullptr;
  FakeEntity* a = dwg_.Add(3, {{0, 0, 0}, {10, 0, 0}});
  int skipped = 0;
  EXPECT_EQ(Access().SetPolylineVertices({a->id}, {{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}}, skipped), 1);
  EXPECT_EQ(a->pts.size(), 3u);
  // Vertex 1 is the one inserted by the call before. The move is given as old and new position,
  // here 1 up in y.
  EXPECT_EQ(Access().MoveVertices({VertexMove{a->id, 1, {5, 0, 0}, {5, 1, 0}}}, skipped), 1);
  EXPECT_EQ(Access().ReplaceWithPolylines(ReplacePlan{{a->id}, {1}, {{0, {{0, 0, 0}, {1, 0, 0}}, false}}}, nullptr,
                                          skipped),
            1);
  EXPECT_EQ(dwg_.regens, 0);
}

TEST_F(ToolRunTest, ReadingPathsAndTheSelection) {
  FakeEntity* single = dwg_.Add(3, {{0, 0, 0}});
  FakeEntity* closed2 = dwg_.Add(3, {{0, 0, 0}, {1, 0, 0}}, true);
  FakeEntity* text = dwg_.Add(5, {{0, 0, 0}});
  FakeEntity* line = dwg_.Add(2, {{0, 0, 0}, {1, 1, 1}});
  FakeEntity* erased = dwg_.Add(2, {{0, 0, 0}, {1, 1, 1}});
  erased->erased = true;
  EntityPath path;
  // One point is too few for an open path, and two are too few for a closed one, which needs
  // three.
  EXPECT_FALSE(Access().ReadPath(single->id, path));
  EXPECT_FALSE(Access().ReadPath(closed2->id, path));
  EXPECT_TRUE(Access().ReadPath(line->id, path));
  EXPECT_EQ(path.type, 2);
  dwg_.Select({line, erased, text});
  // An erased entity can still be in the selection and is filtered out here. The text stays in the
  // list, since this step does not look at types.
  EXPECT_EQ(SelectedEntityIds(Access()), (std::vector<uint32_t>{line->id, text->id}));
  unsigned unreadable = 0;
  EXPECT_EQ(ReadSelectedPaths(Access(), 0, unreadable).size(), 1u);
  // Only the text counts as unreadable; the erased line is dropped before any reading.
  EXPECT_EQ(unreadable, 1u);

  std::string error;
  // Writing the vertices a line already has succeeds without touching the engine, as the edit
  // count of 0 shows.
  EXPECT_TRUE(SetEntityVertices(Access(), line->id, true, {{0, 0, 0}, {1, 1, 1}}, &error));
  EXPECT_EQ(dwg_.edits, 0);
  // A line has exactly two ends, so three points are refused and the reason goes into error.
  EXPECT_FALSE(SetEntityVertices(Access(), line->id, true, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, &error));
  EXPECT_EQ(error, "not a line");
  EXPECT_TRUE(SetEntityVertices(Access(), line->id, true, {{0, 0, 0}, {3, 1, 1}}, &error));
  EXPECT_EQ(line->pts[1], (Point3{3, 1, 1}));
}

TEST_F(ToolRunTest, FenceClip) {
  FakeEntity* fence = dwg_.Add(3, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true);
  FakeEntity* inside = dwg_.Add(2, {{2, 2, 0}, {8, 2, 0}});
  FakeEntity* crossing = dwg_.Add(3, {{-5, 5, 0}, {15, 5, 0}});
  FakeEntity* text = dwg_.Add(5, {{1, 1, 0}});

  RunFenceClip(env_, Access());
  EXPECT_EQ(Last(), "No fence chosen: select a closed polyline and press Use selection as fence.");
  dwg_.Select({inside});
  SetFenceFromSelection(env_, Access());
  EXPECT_EQ(Last(), "Select exactly one closed polyline to use as fence.");
  dwg_.Select({fence});
  SetFenceFromSelection(env_, Access());
  EXPECT_EQ(FenceId(), fence->id);
  // Taking the fence clears the selection, so the fence is not left selected as an object to cut.
  EXPECT_TRUE(dwg_.selection.empty());

  dwg_.Select({fence});
  RunFenceClip(env_, Access());
  // The fence itself does not count as something to clip, so a selection holding only the fence is
  // treated as empty.
  EXPECT_EQ(Last(), "Select the lines or polylines first.");
  dwg_.Select({inside});
  RunFenceClip(env_, Access());
  // With the default keep setting a line wholly within the fence already fits, so nothing is
  // written.
  EXPECT_EQ(Last(), "Nothing to change with these values.");
  dwg_.Select({inside, crossing, text});
  // Keeping the outside deletes the line within the square. The crossing one runs from x -5 to 15
  // over a fence from 0 to 10, so it leaves two pieces, -5 to 0 and 10 to 15.
  ToolSettings().FenceKeep = "OUTSIDE";
  RunFenceClip(env_, Access());
  EXPECT_EQ(Last(), "1 lines cut, 1 deleted, 0 left whole. Ctrl+Z undoes it. 1 objects of other kinds left alone.");
  EXPECT_TRUE(inside->erased);
  EXPECT_TRUE(crossing->erased);
  EXPECT_EQ(Live(), 4u);  // fence, text and the two outer pieces
  EXPECT_EQ(FenceId(), fence->id);

  fence->erased = true;
  RunFenceClip(env_, Access());
  EXPECT_EQ(Last(), "The fence no longer exists or is no longer closed: choose it again.");
  // The failed run also drops the stale id, so the user has to choose a fence again.
  EXPECT_EQ(FenceId(), 0u);
}

TEST_F(ToolRunTest, SplitSelectsThePieces) {
  FakeEntity* a = dwg_.Add(2, {{0, 0, 10}, {10, 0, 10}});
  FakeEntity* b = dwg_.Add(2, {{5, -5, 10}, {5, 5, 10}});
  // In plan this line crosses the first one at (7, 0), but it passes 5 higher, so the crossing is
  // taken as an overpass.
  FakeEntity* bridge = dwg_.Add(2, {{7, -5, 15}, {7, 5, 15}});
  dwg_.Select({a});
  RunSplit(env_, Access());
  EXPECT_EQ(Last(), "Select at least two lines that cross.");
  dwg_.Select({a, bridge});
  RunSplit(env_, Access());
  EXPECT_EQ(Last(), "The selected lines do not cross. 1 crossings skipped as overpasses.");
  dwg_.Select({a, b, bridge});
  RunSplit(env_, Access());
  // Only the crossing at (5, 0) cuts, giving two pieces for each of two lines. The bridge runs
  // parallel to b, so the single overpass is the one over a.
  EXPECT_EQ(Last(), "2 lines split into 4 pieces, now selected. Ctrl+Z undoes it. 1 crossings skipped as overpasses.");
  EXPECT_EQ(dwg_.selection.size(), 4u);
  EXPECT_FALSE(bridge->erased);
}

TEST_F(ToolRunTest, LengthenAndReshape) {
  FakeEntity* line = dwg_.Add(3, {{0, 0, 0}, {10, 0, 1}});
  FakeEntity* ring = dwg_.Add(3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true);
  dwg_.Select({line, ring});
  // A tiny distance counts as zero, so the check uses a tolerance rather than exact equality.
  ToolSettings().LenDist = 0.0000005;
  RunLengthen(env_, Access());
  EXPECT_EQ(Last(), "The distance is zero: nothing to do.");
  ToolSettings().LenDist = 5;
  RunLengthen(env_, Access());
  EXPECT_EQ(Last(), "1 ends moved. Ctrl+Z undoes it. 1 closed polylines skipped: they have no ends.");
  EXPECT_NEAR(line->pts[1].x, 15, 1e-12);
  // The distance is measured in plan and the slope is carried on: 5 further at a rise of 1 in 10
  // takes z from 1 to 1.5. Measured along the slope, x would stop short of 15.
  EXPECT_NEAR(line->pts[1].z, 1.5, 1e-12);

  RunReshape(env_, Access());
  EXPECT_EQ(Last(), "No line to reshape: select it and press Use selection as line to reshape.");
  dwg_.Select({line});
  SetReshapeTargetFromSelection(env_, Access());
  EXPECT_EQ(ReshapeTargetId(), line->id);
  // This stretch crosses the target, which lies on y = 0, at x = 3 and at x = 6.
  FakeEntity* s1 = dwg_.Add(3, {{3, -1, 5}, {3, 1, 5}, {6, 1, 5}, {6, -1, 5}});
  FakeEntity* s2 = dwg_.Add(2, {{8, -1, 5}, {8, 1, 5}});
  dwg_.Select({line, s1, s2});
  RunReshape(env_, Access());
  // The target is ignored when the selection is read, so it is s1 and s2 together that make one
  // stretch too many.
  EXPECT_EQ(Last(), "Select only the new stretch: one open line or polyline.");
  dwg_.Select({line, s1});
  ToolSettings().ReshapeEraseStretch = false;
  RunReshape(env_, Access());
  EXPECT_EQ(Last(), "Line reshaped. Ctrl+Z puts it back.");
  EXPECT_TRUE(line->erased);
  EXPECT_FALSE(s1->erased);
  // The old line is erased, so the target moves on to its replacement and a further reshape can
  // follow without choosing again.
  const uint32_t reshaped = ReshapeTargetId();
  ASSERT_NE(reshaped, line->id);
  // The two outer ends, the two crossings at x = 3 and 6, and the two stretch corners at y = 1
  // make six vertices.
  EXPECT_EQ(dwg_.Find(reshaped)->pts.size(), 6u);
  EXPECT_EQ(dwg_.selection.size(), 1u);

  // The drawing changes: the chosen targets are forgotten.
  ResetToolState();
  RunReshape(env_, Access());
  EXPECT_EQ(Last(), "No line to reshape: select it and press Use selection as line to reshape.");
}

TEST_F(ToolRunTest, PolylineOperations) {
  FakeEntity* l1 = dwg_.Add(2, {{0, 0, 0}, {1, 0, 0}});
  FakeEntity* l2 = dwg_.Add(2, {{0, 1, 0}, {1, 1, 0}});
  dwg_.Select({l1, l2});
  RunPolylineOp(env_, Access(), kToolDensify);
  EXPECT_EQ(Last(), "Nothing to change with these values. 2 simple lines left alone: join them into a polyline first.");

  FakeEntity* p = dwg_.Add(3, {{0, 0, 0}, {5, 0, 0}});
  FakeEntity* arcs = dwg_.Add(3, {{0, 5, 0}, {5, 5, 0}}, false, true, true);
  FakeEntity* point = dwg_.Add(1, {{0, 0, 0}});
  dwg_.Select({p, arcs, point});
  RunPolylineOp(env_, Access(), kToolDensify);
  EXPECT_EQ(Last(),
            "1 polylines changed: vertices from 4 to 8. Ctrl+Z undoes it. 1 polylines left alone: they have arcs, "
            "fitted curves or pen-up gaps. 1 objects of other kinds left alone.");
  EXPECT_EQ(p->pts.size(), 4u);

  // Dedupe down to one vertex: unchanged, not written.
  FakeEntity* dot = dwg_.Add(3, {{1, 1, 0}, {1, 1, 0}});
  dwg_.Select({dot});
  RunPolylineOp(env_, Access(), kToolDedupe);
  EXPECT_EQ(Last(), "Nothing to change with these values.");
  dwg_.selection.clear();
  RunPolylineOp(env_, Access(), kToolSmooth);
  EXPECT_EQ(Last(), "Select the polylines first.");
  DrafcoreApi old = api_;
  api_.CadEditPolylineSetVertices = nullptr;
  // The selection is still empty here, yet the report is about the engine: the missing entry is
  // checked before the selection.
  RunPolylineOp(env_, Access(), kToolSmooth);
  EXPECT_EQ(Last(), "The CAD engine of this installation cannot set heights: it is older than the program.");
  api_ = old;
}

TEST_F(ToolRunTest, VertexHeights) {
  FakeEntity* point = dwg_.Add(1, {{0, 0, 3}});
  FakeEntity* line = dwg_.Add(2, {{0, 0, 3}, {1, 0, 7}});
  FakeEntity* p3 = dwg_.Add(3, {{0, 0, 1}, {1, 0, 7}, {2, 0, 7}});
  FakeEntity* p2 = dwg_.Add(3, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}, false, false);
  FakeEntity* text = dwg_.Add(5, {{0, 0, 0}});
  dwg_.Select({point, line, p3, p2, text});
  // Only vertices whose height differs are counted: the point, the start of the line and the first
  // vertex of p3. The other three of these kinds are at 7 already.
  ToolSettings().ZConstValue = 7;
  RunZHeights(env_, Access(), kToolZConst);
  EXPECT_EQ(Last(),
            "3 vertices set in height. Ctrl+Z undoes them. 1 2D polylines skipped: they have one height for all "
            "vertices. 1 objects of other kinds left alone.");
  RunZHeights(env_, Access(), kToolZConst);
  EXPECT_THAT(Last(), HasSubstr("No vertex changed height."));

  // Contour levels: the line that moves more than half the interval is flagged.
  FakeEntity* calm = dwg_.Add(3, {{0, 0, 99}, {1, 0, 101}});
  FakeEntity* wild = dwg_.Add(3, {{0, 0, 96}, {1, 0, 104}});
  dwg_.Select({calm, wild});
  RunZHeights(env_, Access(), kToolZContour);
  // Rounding each vertex by itself could not move it by more than half the interval, so the
  // warning relies on one level being chosen for the whole line. Here wild moves by 4 and calm by
  // 1.
  EXPECT_EQ(Last(),
            "4 vertices set in height. Ctrl+Z undoes them. 1 lines moved more than half the interval: they are now "
            "selected, check them.");
  EXPECT_EQ(dwg_.selection, std::vector<FakeEntity*>{wild});
  EXPECT_EQ(wild->pts[0].z, 100);

  // With an invalid interval and an empty selection together, the selection is reported first; the
  // interval message appears only once something is selected.
  ToolSettings().ZContourInterval = 0;
  dwg_.selection.clear();
  RunZHeights(env_, Access(), kToolZContour);
  EXPECT_EQ(Last(), "Select the lines, 3D polylines or points first.");
  dwg_.Select({calm});
  RunZHeights(env_, Access(), kToolZContour);
  EXPECT_EQ(Last(), "The contour interval must be greater than zero.");

  // Draping: no surface at all, then a surface with a hole.
  RunZHeights(env_, Access(), kToolZDrape);
  EXPECT_EQ(Last(), "Drape: no surface is available in this project yet (DSM or photogrammetric cloud).");
  env_.surfaceHeight = [](double x, double) -> std::optional<double> {
    // The surface ends just past x = 0.5, so calm has terrain under its start but none under its
    // end at x = 1.
    if (x > 0.5) return std::nullopt;
    return 50.0;
  };
  RunZHeights(env_, Access(), kToolZDrape);
  EXPECT_EQ(Last(), "1 vertices set in height. Ctrl+Z undoes them. 1 vertices without terrain below: left as they were.");
  ToolSettings().ZDrapeDensify = true;
  ToolSettings().ZDrapeDensInterval = 0.25;
  RunZHeights(env_, Access(), kToolZDrape);
  // A length of 1 at steps of 0.25 gives vertices at 0, 0.25, 0.5, 0.75 and 1. Densifying writes
  // the whole polyline, so the report counts five, including the two past 0.5 that have no
  // terrain.
  EXPECT_EQ(calm->pts.size(), 5u);
  EXPECT_EQ(Last(), "5 vertices set in height. Ctrl+Z undoes them. 2 vertices without terrain below: left as they were.");
}

// Interpolation needs two ends: a closed polyline, a two-vertex polyline, a
// line and a point keep their heights, and the closed one is named. A drape
// with densification writes its polylines again on every run.
TEST_F(ToolRunTest, VertexHeightInterpolationAndRepeatedDrapes) {
  FakeEntity* open = dwg_.Add(3, {{0, 0, 0}, {1, 0, 5}, {4, 0, 8}});
  FakeEntity* ring = dwg_.Add(3, {{0, 0, 0}, {1, 0, 5}, {1, 1, 8}}, true);
  FakeEntity* two = dwg_.Add(3, {{0, 0, 0}, {1, 0, 5}});
  FakeEntity* line = dwg_.Add(2, {{0, 0, 0}, {1, 0, 5}});
  FakeEntity* point = dwg_.Add(1, {{0, 0, 3}});
  dwg_.Select({open, ring, two, line, point});
  RunZHeights(env_, Access(), kToolZInterp);
  EXPECT_EQ(Last(),
            "1 vertices set in height. Ctrl+Z undoes them. 1 closed polylines skipped: they have no two ends.");
  // A quarter of the plan length from the start: a quarter of the way up.
  EXPECT_DOUBLE_EQ(open->pts[1].z, 2);
  EXPECT_EQ(ring->pts[1].z, 5);
  EXPECT_EQ(two->pts[1].z, 5);
  EXPECT_EQ(line->pts[1].z, 5);
  EXPECT_EQ(point->pts[0].z, 3);
  RunZHeights(env_, Access(), kToolZInterp);
  EXPECT_THAT(Last(), HasSubstr("No vertex changed height."));

  env_.surfaceHeight = [](double, double) -> std::optional<double> { return 50.0; };
  ToolSettings().ZDrapeDensify = true;
  ToolSettings().ZDrapeDensInterval = 0.5;
  dwg_.Select({two});
  // The first run turns two vertices into three, 0.5 apart. The second finds spacing and heights
  // already right, yet still reports three, and the vertex count must not grow.
  for (int run = 0; run < 2; ++run) {
    RunZHeights(env_, Access(), kToolZDrape);
    EXPECT_EQ(Last(), "3 vertices set in height. Ctrl+Z undoes them.") << "run " << run;
  }
  EXPECT_EQ(two->pts.size(), 3u);
  EXPECT_EQ(two->pts[1].z, 50);
}

}  // namespace
}  // namespace lumetra::cadtools
