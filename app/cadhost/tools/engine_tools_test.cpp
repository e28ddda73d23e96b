// The host tools' engine access, the parallel line and the drawing levels
// against this build's engine library, loaded as the program loads it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/cadhost/engine_test_path.h"
#include "app/cadhost/tools/drawing_levels.h"
#include "app/cadhost/tools/drawing_style.h"
#include "app/cadhost/tools/engine_access.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/parallel_tool.h"
#include "app/cadhost/tools/cutting_tools.h"
#include "app/cadhost/tools/polyline_tools.h"
#include "tests/support/test_folder.h"

namespace lumetra::cadtools {
namespace {

using testing::Contains;
using testing::HasSubstr;

// Gives each test its own function table and an empty drawing. The table is a plain member, so a
// test can copy it and null an entry to act as an engine that lacks it.
class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    api_ = LoadEngineEntriesForTest();
    ASSERT_NE(api_.module, nullptr) << TestEngineLibrary();
    dwg_ = api_.CadCreate(0);
    ASSERT_NE(dwg_, nullptr);
  }
  // Also runs after a failed assertion in SetUp, hence the two tests. The drawing goes first,
  // because CadDelete is code inside the library that dlclose releases.
  void TearDown() override {
    if (dwg_) api_.CadDelete(dwg_);
    if (api_.module) dlclose(api_.module);
  }
  // Built without a view, so edits reach the drawing while repaint requests do nothing.
  EngineAccess Access() { return EngineAccess(&api_, dwg_); }
  std::string LayerName(CadLayer layer) {
    char name[256] = {};
    api_.CadLayerGetName(layer, name);
    return name;
  }
  // Calls the engine directly and not EngineAccess::AddPolyline, so the polyline goes on the
  // current layer and a short vertex list is not stopped beforehand.
  uint32_t AddPolyline(const std::vector<Point3>& pts, bool closed) {
    api_.CadClearVertices();
    for (const Point3& p : pts) api_.CadAddVertex(p.x, p.y, p.z, 0);
    return api_.CadEntityGetID(api_.CadAddPolyline(dwg_, 0, closed ? 1 : 0));
  }

  DrafcoreApi api_;
  CadDwg dwg_ = nullptr;
};

TEST_F(EngineTest, ReadsLinesAndPolylines) {
  const uint32_t line = api_.CadEntityGetID(api_.CadAddLine(dwg_, 0, 0, 1, 10, 0, 2));
  const uint32_t ring = AddPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true);
  const uint32_t twoClosed = AddPolyline({{0, 0, 0}, {1, 0, 0}}, true);
  const uint32_t point = api_.CadEntityGetID(api_.CadAddPoint(dwg_, 1, 2, 3));
  EntityPath path;
  ASSERT_TRUE(Access().ReadPath(line, path));
  EXPECT_EQ(path.points, (std::vector<Point3>{{0, 0, 1}, {10, 0, 2}}));
  ASSERT_TRUE(Access().ReadPath(ring, path));
  EXPECT_TRUE(path.closed);
  EXPECT_EQ(path.points.size(), 3u);
  // Two vertices are enough for an open path but not for a closed one.
  EXPECT_FALSE(Access().ReadPath(twoClosed, path));
  EXPECT_FALSE(Access().ReadPath(point, path));
  // The type is stored before the entity is rejected, so it can be read after a failed call. The 1
  // also shows that the values of the ring read earlier are gone.
  EXPECT_EQ(path.type, 1);
}

TEST_F(EngineTest, AddPolylineCreatesTheLayerAndRestoresTheCurrentStyle) {
  void* current = api_.CadGetCurLayer(dwg_);
  // Colour 3 and lineweight 25 are set beforehand so that the checks below can tell a restored
  // style from one left by the draw layer.
  api_.CadSetCurColor(dwg_, 3);
  api_.CadSetCurLweight(dwg_, 25);
  std::string error;
  uint32_t id = 0;
  EXPECT_FALSE(Access().AddPolyline({{0, 0, 0}}, false, "Strade", 0, &error, &id));
  EXPECT_EQ(error, "polyline needs at least 2 vertices");
  // The failed call must stop before it creates its layer.
  EXPECT_EQ(api_.CadGetLayerByName(dwg_, "Strade"), nullptr);

  ASSERT_TRUE(Access().AddPolyline({{0, 0, 0}, {5, 5, 5}}, false, "Città", 0, &error, &id)) << error;
  CadLayer layer = api_.CadGetLayerByName(dwg_, "Città");
  ASSERT_NE(layer, nullptr);
  // The colour was passed as 0, and the new layer comes out with colour 7.
  EXPECT_EQ(api_.CadLayerGetColor(layer), 7);
  EXPECT_EQ(LayerName(layer), "Città");
  EXPECT_EQ(api_.CadGetCurLayer(dwg_), current);
  EXPECT_EQ(api_.CadGetCurColor(dwg_), 3);
  EXPECT_EQ(api_.CadGetCurLweight(dwg_), 25);
  EntityPath path;
  ASSERT_TRUE(Access().ReadPath(id, path));
  EXPECT_EQ(path.points.back(), (Point3{5, 5, 5}));
  CadEnt e = api_.CadGetEntityByID(dwg_, id);
  // Finding the layer is not enough; the new entity itself must lie on it, although the current
  // layer is back to the old one.
  EXPECT_EQ(api_.CadGetLayerByID(dwg_, api_.CadEntityGetLayerID(e)), layer);
}

TEST_F(EngineTest, HiddenLayersShowExceptTheCloudBounds) {
  CadLayer bounds = api_.CadAddLayer(dwg_, "QV3D_CLOUD_BOUNDS", 1, 0, -1);
  CadLayer hidden = api_.CadAddLayer(dwg_, "Nascosto", 2, 0, -1);
  api_.CadLayerPutVisible(bounds, 0);
  api_.CadLayerPutVisible(hidden, 0);
  std::string error;
  // Drawing under the lower-case spelling must leave the bounds layer hidden, while the same call
  // for the other hidden layer below makes it visible.
  ASSERT_TRUE(Access().AddPolyline({{0, 0, 0}, {1, 0, 0}}, false, "qv3d_cloud_bounds", 5, &error, nullptr));
  EXPECT_EQ(api_.CadLayerGetVisible(bounds), 0);
  ASSERT_TRUE(Access().AddPolyline({{0, 0, 0}, {1, 0, 0}}, false, "Nascosto", 5, &error, nullptr));
  EXPECT_NE(api_.CadLayerGetVisible(hidden), 0);

  // The drawing style: ByLayer, the hidden current layer shown.
  api_.CadLayerPutVisible(hidden, 0);
  api_.CadSetCurLayer(dwg_, hidden);
  api_.CadSetCurColor(dwg_, 4);
  // A copy of the table with one entry missing; api_ keeps its entry for the second call.
  DrafcoreApi noLayer = api_;
  noLayer.CadGetCurLayer = nullptr;
  PrepareDrawStyle(noLayer, dwg_);
  // The colour becomes 256 (ByLayer) even without CadGetCurLayer. The layer stays hidden, because
  // the current one cannot be asked for.
  EXPECT_EQ(api_.CadGetCurColor(dwg_), 256);
  EXPECT_EQ(api_.CadLayerGetVisible(hidden), 0);
  PrepareDrawStyle(api_, dwg_);
  EXPECT_NE(api_.CadLayerGetVisible(hidden), 0);
}

TEST_F(EngineTest, ParallelFromASourceLine) {
  // Tool state and settings outlive a single test, so they are reset before and after. The reset
  // at the start also covers a test that stopped at a failed assertion and never reached its own
  // last lines.
  ResetToolState();
  ToolSettings() = HostToolSettings{};
  CadLayer roads = api_.CadAddLayer(dwg_, "Strade", 3, 0, -1);
  api_.CadSetCurLayer(dwg_, roads);
  const uint32_t source = AddPolyline({{0, 0, 10}, {10, 0, 12}}, false);
  const uint32_t point = api_.CadEntityGetID(api_.CadAddPoint(dwg_, 1, 2, 3));
  HostToolEnv env;

  PickParallelSource(env, Access(), point);
  EXPECT_TRUE(ParallelState().statusIsError);
  EXPECT_EQ(ParallelState().status, "This object is not a line or a polyline: the parallel is made from those only.");

  ToolSettings().ParallelDistance = 2;
  ToolSettings().ParallelDeltaZ = 0.5;
  // In the default mode picking the source already creates the parallel, with the distance and
  // height difference from the settings.
  PickParallelSource(env, Access(), source);
  EXPECT_FALSE(ParallelState().statusIsError) << ParallelState().status;
  EXPECT_EQ(ParallelState().done, "Parallel created: distance 2.000 m, height difference 0.500 m, layer Strade");
  // Counted after the first parallel, so the later comparison covers just the parallels made
  // through a point.
  const int before = api_.CadCountValidEntities(dwg_);

  // Through a point: the source is kept and the distance comes from the click.
  ToolSettings().ParallelMode = 1;
  // In mode 1 the pick only stores the source and moves to step 1; CreateParallel then finishes
  // the job with the distance it is given.
  PickParallelSource(env, Access(), source);
  EXPECT_EQ(ParallelState().step, 1);
  // 0.00005 is not exactly zero but is still treated as distance 0.
  CreateParallel(Access(), 0.00005, 0);
  EXPECT_EQ(ParallelState().status,
            "Distance 0: the parallel would lie on the line. Write a distance or click away from the line.");
  ToolSettings().ParallelSourceLayer = false;
  // The distance -3 is not what is refused here: the same call succeeds below once a layer is
  // named.
  CreateParallel(Access(), -3, 0);
  EXPECT_EQ(ParallelState().status, "No layer chosen: tick 'On the layer of the source line' or choose a layer.");
  ToolSettings().ParallelLayer = "Fossi";
  CreateParallel(Access(), -3, 0);
  EXPECT_EQ(ParallelState().step, 0);
  // Exactly one more entity: the two refused calls added nothing and the source was not replaced.
  EXPECT_EQ(api_.CadCountValidEntities(dwg_), before + 1);
  CadLayer ditches = api_.CadGetLayerByName(dwg_, "Fossi");
  ASSERT_NE(ditches, nullptr);
  EXPECT_EQ(api_.CadLayerGetColor(ditches), 7);
  ResetToolState();
  ToolSettings() = HostToolSettings{};
}

TEST_F(EngineTest, ToolRunsThroughTheEngineBatchEdits) {
  // Split, densify and the height run depend on these optional entries, so the test is skipped
  // when the engine does not have them.
  if (!api_.CadEditReplaceWithPolylines || !api_.CadSelGetFirstPtr || !api_.CadEditVerticesDeltaZ) {
    GTEST_SKIP() << "the engine lacks the batch edits";
  }
  ResetToolState();
  ToolSettings() = HostToolSettings{};
  HostToolEnv env;
  std::vector<std::string> messages;
  env.onMessage = [&messages](const std::string& m) { messages.push_back(m); };
  // The line from (0,0) to (10,0) and the polyline from (5,-5) to (5,5) cross at (5,0), both at
  // height 10. Each is cut once, which makes 4 pieces of length 5.
  CadEnt a = api_.CadAddLine(dwg_, 0, 0, 10, 10, 0, 10);
  const uint32_t b = AddPolyline({{5, -5, 10}, {5, 5, 10}}, false);
  // A point despite its name. It is the one object of another kind in the message below.
  CadEnt text = api_.CadAddPoint(dwg_, 50, 50, 0);
  api_.CadSelectEntity(dwg_, a, 1);
  api_.CadSelectEntity(dwg_, api_.CadGetEntityByID(dwg_, b), 1);
  api_.CadSelectEntity(dwg_, text, 1);
  EXPECT_EQ(SelectedEntityIds(Access()).size(), 3u);
  RunSplit(env, Access());
  EXPECT_EQ(messages.back(), "2 lines split into 4 pieces, now selected. Ctrl+Z undoes it. 1 objects of other kinds left alone.");
  const std::vector<uint32_t> pieces = SelectedEntityIds(Access());
  ASSERT_EQ(pieces.size(), 4u);
  // The sources are erased by the split, so the old id no longer finds an entity.
  EXPECT_EQ(api_.CadGetEntityByID(dwg_, b), nullptr);

  // Densify the pieces, then give them one height, each run one engine call.
  RunPolylineOp(env, Access(), kToolDensify);
  // Four pieces of 2 vertices make the 8, and the added vertices bring the total to 16.
  EXPECT_THAT(messages.back(), HasSubstr("4 polylines changed: vertices from 8 to 16."));
  ToolSettings().ZConstValue = 12;
  // The ids taken after the split still work here, because densifying changes the polylines in
  // place and does not replace them.
  Access().SelectOnly(pieces);
  RunZHeights(env, Access(), kToolZConst);
  EXPECT_THAT(messages.back(), HasSubstr("vertices set in height."));
  EntityPath path;
  ASSERT_TRUE(Access().ReadPath(pieces[0], path));
  for (const Point3& p : path.points) EXPECT_EQ(p.z, 12);
  ToolSettings() = HostToolSettings{};
}

// A polyline with an arc side reads as the chain of its vertices; the engine
// refuses a new vertex list for it and its replacement, counted as skipped,
// and still moves one of its vertices.
TEST_F(EngineTest, PolylineWithArcsReadsButOnlyItsVerticesMove) {
  using AddVertex2 = void (*)(double, double, double, double, double, double);
  // Looked up by name in the loaded library and cast to the signature declared above, which must
  // match the engine's for the call to work.
  const auto addVertex2 = reinterpret_cast<AddVertex2>(dlsym(api_.module, "CadAddVertex2"));
  if (!addVertex2 || !api_.CadEditPolylineSetVertices || !api_.CadEditReplaceWithPolylines ||
      !api_.CadEditVerticesDelta) {
    GTEST_SKIP() << "the engine lacks the vertex with a bulge or the batch edits";
  }
  api_.CadClearVertices();
  // The fourth argument is the bulge. 0.5 makes the side from the first vertex to the second an
  // arc; the value is read back at the end.
  addVertex2(0, 0, 0, 0.5, 0, 0);
  addVertex2(10, 0, 0, 0, 0, 0);
  addVertex2(10, 10, 0, 0, 0, 0);
  const uint32_t id = api_.CadEntityGetID(api_.CadAddPolyline(dwg_, 0, 0));
  ASSERT_NE(id, 0u);
  EntityPath path;
  ASSERT_TRUE(Access().ReadPath(id, path));
  // The arc adds no points of its own: three vertices in, three points out.
  EXPECT_EQ(path.points, (std::vector<Point3>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));

  int skipped = 0;
  // The result is 0 and not -1, since the entry exists and the entity was found. The 1 in skipped
  // therefore comes from the engine's own count.
  EXPECT_EQ(Access().SetPolylineVertices({id}, {{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}}}, skipped), 0);
  EXPECT_EQ(skipped, 1);
  // The plan asks for source 0 to be erased and replaced by one open piece. As the engine refuses
  // the source, the erase flag must not take effect either, which the next checks confirm.
  EXPECT_EQ(Access().ReplaceWithPolylines(ReplacePlan{{id}, {1}, {{0, {{0, 0, 0}, {10, 10, 0}}, false}}}, nullptr,
                                          skipped),
            0);
  EXPECT_EQ(skipped, 1);
  ASSERT_NE(api_.CadGetEntityByID(dwg_, id), nullptr);
  EXPECT_FALSE(api_.CadEntityGetDeleted && api_.CadEntityGetDeleted(api_.CadGetEntityByID(dwg_, id)));

  // Vertex 1 goes from (10,0,0) to (10,2,0), sent as the difference (0,2,0).
  EXPECT_EQ(Access().MoveVertices({VertexMove{id, 1, {10, 0, 0}, {10, 2, 0}}}, skipped), 1);
  EXPECT_EQ(skipped, 0);
  ASSERT_TRUE(Access().ReadPath(id, path));
  EXPECT_EQ(path.points, (std::vector<Point3>{{0, 0, 0}, {10, 2, 0}, {10, 10, 0}}));
  ASSERT_NE(api_.CadPlineGetPrm, nullptr);
  // Moving an end of the arc side keeps its bulge at 0.5.
  EXPECT_EQ(api_.CadPlineGetPrm(api_.CadGetEntityByID(dwg_, id), 0), 0.5);
}

// A project folder: the active drawing, two level drawings and a tree file.
class LevelsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only. Without this test the
    // lines below would call through a table that failed to load.
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(project_ / "cad/disegni");
    WriteDrawing("cad/drawing.vec", {"BASE", "QV3D_CLOUD_BOUNDS"});
    WriteDrawing("cad/disegni/a.vec", {"EDIFICI", "QV3D_CLOUD_BOUNDS"});
    WriteDrawing("cad/disegni/b.vec", {"STRADE"});
    log_ = [this](const std::string& line) { lines_.push_back(line); };
  }
  void WriteDrawing(const std::string& file, const std::vector<std::string>& layers) {
    CadDwg d = api_.CadCreate(0);
    double y = 0;
    for (const std::string& name : layers) {
      // A new line goes on the current layer, so the layer must be made current before CadAddLine.
      api_.CadSetCurLayer(d, api_.CadAddLayer(d, name.c_str(), 1, 0, -1));
      api_.CadAddLine(d, 0, y, 0, 10, y, 0);
      y += 1;
    }
    ASSERT_NE(api_.CadFileSaveAs(d, nullptr, (project_ / file).c_str()), 0);
    api_.CadDelete(d);
  }
  void OpenActive() { ASSERT_EQ(api_.CadFileOpen(dwg_, nullptr, (project_ / "cad/drawing.vec").c_str(), 1), 1); }

  TestFolder project_;
  std::vector<std::string> lines_;
  alventokits::drawingstack::LevelsLogFn log_;
};

TEST_F(LevelsTest, ProjectWithoutTreeFile) {
  using namespace alventokits::drawingstack;
  OpenActive();
  DrawingTree tree = LoadDrawingTree(project_.path(), log_);
  const LevelsLoadResult r = LoadLevelsBesideActive(api_, dwg_, project_.path(), "cad/drawing.vec", tree, log_);
  // Without a tree file the active drawing becomes the single level, named after its file without
  // the extension. Nothing is written to disk for it.
  ASSERT_EQ(tree.levels.size(), 1u);
  EXPECT_EQ(tree.levels[0].name, "drawing");
  EXPECT_EQ(tree.levels[0].state, LevelState::Active);
  EXPECT_FALSE(std::filesystem::exists(DrawingTreePath(project_.path())));
  EXPECT_EQ(r.references + r.editables + r.missing, 0);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(LevelsTest, LoadsSavesAndMergesLevels) {
  using namespace alventokits::drawingstack;
  // The fields are id, parent id, state, file and name, separated by tabs. The rows cover a wrong
  // active level, a file that does not exist, a level that is off, and two ids, d2 and d02, with
  // the same number.
  WriteWholeFile(DrawingTreePath(project_.path()),
                 "level\td1\t\treference\tcad/drawing.vec\tBase\n"
                 "level\td2\td1\teditable\tcad/disegni/a.vec\tA\n"
                 "level\td3\td1\tactive\tcad/disegni/b.vec\tB\n"
                 "level\td4\td1\treference\tcad/disegni/c.vec\tC\n"
                 "level\td5\td1\toff\tcad/disegni/b.vec\tOff\n"
                 "level\td02\td1\teditable\tcad/disegni/b.vec\tSame source\n");
  OpenActive();
  DrawingTree tree = LoadDrawingTree(project_.path(), log_);
  LevelsLoadResult r = LoadLevelsBesideActive(api_, dwg_, project_.path(), "cad/drawing.vec", tree, log_);
  // The manifest's drawing became active and the file was rewritten.
  EXPECT_EQ(tree.Active()->id, "d1");
  // There is one active level, so d3 gives up that state to d1 and is loaded as a reference.
  EXPECT_EQ(tree.Find("d3")->state, LevelState::Reference);
  EXPECT_THAT(ReadWholeFile(DrawingTreePath(project_.path())), HasSubstr("level\td1\t\tactive"));
  EXPECT_EQ(r.editables, 1);
  EXPECT_EQ(r.references, 1);
  // d4 is missing because its file does not exist, and d02 because its number 2 is already taken
  // by d2. The level that is off, d5, is in none of the counts.
  EXPECT_EQ(r.missing, 2);
  EXPECT_THAT(lines_, Contains("[levels] manca cad/disegni/c.vec (C)"));
  EXPECT_THAT(lines_, Contains("[levels] sorgente doppia per d02 cad/disegni/b.vec: non caricato"));
  EXPECT_THAT(lines_, Contains("[levels] caricati accanto all'attivo: riferimenti=1 modificabili=1 mancanti=2"));
  // Layers of a loaded level carry its id as a prefix, which keeps them apart from layers of the
  // same name in the active drawing. The source number 2 comes from the id d2.
  CadLayer merged = api_.CadGetLayerByName(dwg_, "d2|EDIFICI");
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(api_.CadLayerGetSource(merged), 2);
  // The cloud bounds of a loaded level are hidden, while those of the active drawing stay visible.
  EXPECT_EQ(api_.CadLayerGetVisible(api_.CadGetLayerByName(dwg_, "d2|QV3D_CLOUD_BOUNDS")), 0);
  EXPECT_NE(api_.CadLayerGetVisible(api_.CadGetLayerByName(dwg_, "QV3D_CLOUD_BOUNDS")), 0);

  // Saving the editable level: written once, then left alone while unchanged.
  lines_.clear();
  std::string failed;
  // d02 is editable but was never loaded, so it is skipped with a message. Its file must not be
  // written from a drawing that does not hold its content.
  EXPECT_EQ(SaveEditableLevels(api_, dwg_, project_.path(), tree, log_, &failed), 0);
  EXPECT_THAT(lines_, Contains("[levels] salvato il modificabile cad/disegni/a.vec"));
  EXPECT_THAT(lines_, Contains("[levels] salto il modificabile cad/disegni/b.vec: non caricato"));
  const auto written = std::filesystem::last_write_time(project_ / "cad/disegni/a.vec");
  lines_.clear();
  EXPECT_EQ(SaveEditableLevels(api_, dwg_, project_.path(), tree, log_, &failed), 0);
  // Comparing the whole list shows that no second save was logged, and the file time below
  // confirms it.
  EXPECT_EQ(lines_, std::vector<std::string>{"[levels] salto il modificabile cad/disegni/b.vec: non caricato"});
  EXPECT_EQ(std::filesystem::last_write_time(project_ / "cad/disegni/a.vec"), written);
  EXPECT_FALSE(std::filesystem::exists(project_ / "cad/disegni/a.vec.salvataggio.vec"));
  // The level file holds its own layer names.
  CadDwg check = api_.CadCreate(0);
  ASSERT_EQ(api_.CadFileOpen(check, nullptr, (project_ / "cad/disegni/a.vec").c_str(), 1), 1);
  // Saved without the d2 prefix, so the file can be loaded again under any level id.
  EXPECT_NE(api_.CadGetLayerByName(check, "EDIFICI"), nullptr);
  api_.CadDelete(check);

  // Merging into one file: every level that is not off.
  lines_.clear();
  const auto out = project_ / "merged.vec";
  // Five of the six levels are not off and one of those has no file, which leaves 4. d02 counts
  // here although it was not loaded beside the active drawing, where its number clashed.
  EXPECT_EQ(MergeLevels(api_, project_.path(), tree, out, log_), 4);
  EXPECT_THAT(lines_, Contains("[levels] unione: manca cad/disegni/c.vec"));
  EXPECT_TRUE(std::filesystem::exists(out));

  // An engine without the merge-as-source entries.
  DrafcoreApi old = api_;
  // Without this entry levels cannot be loaded beside the active drawing, and the result reports
  // that through engineTooOld.
  old.CadMergeDrawingAsSource = nullptr;
  r = LoadLevelsBesideActive(old, dwg_, project_.path(), "cad/drawing.vec", tree, log_);
  EXPECT_TRUE(r.engineTooOld);
}

TEST_F(LevelsTest, LevelWithoutSourceNumberIsRefusedByTheEngine) {
  using namespace alventokits::drawingstack;
  // The id dx holds no digits to take a source number from. Its file exists, so the missing count
  // of 1 comes from the refused merge and not from the disk.
  WriteWholeFile(DrawingTreePath(project_.path()),
                 "level\td1\t\tactive\tcad/drawing.vec\tBase\n"
                 "level\tdx\td1\treference\tcad/disegni/a.vec\tNo number\n");
  OpenActive();
  DrawingTree tree = LoadDrawingTree(project_.path(), log_);
  const LevelsLoadResult r = LoadLevelsBesideActive(api_, dwg_, project_.path(), "cad/drawing.vec", tree, log_);
  EXPECT_EQ(r.references, 0);
  EXPECT_EQ(r.missing, 1);
  EXPECT_THAT(lines_, Contains("[levels] riferimento dx cad/disegni/a.vec entita'=-1"));
  // The refused level must leave no layers behind in the active drawing.
  EXPECT_EQ(api_.CadGetLayerByName(dwg_, "dx|EDIFICI"), nullptr);
}

TEST_F(LevelsTest, NothingToMerge) {
  using namespace alventokits::drawingstack;
  // The tree is built in memory, and neither of its files exists in the project folder.
  DrawingTree tree;
  tree.AddTop("X", "cad/x.vec", LevelState::Active);
  tree.AddTop("Y", "cad/y.vec", LevelState::Reference);
  const auto out = project_ / "merged.vec";
  EXPECT_EQ(MergeLevels(api_, project_.path(), tree, out, log_), 0);
  // Compared as a whole, so the order counts too: one line per missing file in tree order, then
  // the error.
  EXPECT_EQ(lines_, (std::vector<std::string>{"[levels] unione: manca cad/x.vec", "[levels] unione: manca cad/y.vec",
                                               "[levels] ERROR unione in " + out.string()}));
  // A merge with no input must not leave an empty drawing at the target path.
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace lumetra::cadtools
