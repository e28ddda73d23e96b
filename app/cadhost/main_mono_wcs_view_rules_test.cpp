// The view's rules over a small in-memory engine: layers, selection edits and
// the purge of stray entities.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/fake_handle_for_test.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"

namespace {

using qv3d::cadviews::MainMonoWcsView;

// Runs the view against an in-memory engine: a function table whose entries read and change one
// global FakeEngine. The fixture resets that engine and installs the table, then a test adds
// layers and entities, opens a drawing and checks the engine's state, the recorded calls and the
// log lines. Tests that need other engine behaviour change a copy of the table and install it
// before Open. The last test checks LineweightScope on its own, with a table of four entries.
struct FakeLayer {
  std::string name;
  uint32_t id = 0;
  int color = 0;
  bool deleted = false, visible = true, locked = false;
};

// The flags stand in for engine state: selected is the whole selection set, and refusesLayer makes
// a layer change fail. The default layer 1 is the id AddLayer gives to the first layer.
struct FakeEntity {
  double x = 0, y = 0;
  uint32_t layer = 1;
  bool deleted = false, selected = false, refusesLayer = false;
};

// One drawing at a time; handles are pointers into stable containers.
struct FakeUcs {
  bool world = false;
};

struct FakeEngine {
  // A deque keeps its elements in place on push_back, so current and handles already given out
  // stay valid while layers are added.
  std::deque<FakeLayer> layers;
  std::deque<FakeEntity> entities;
  FakeLayer* current = nullptr;
  int windows = 0;
  std::deque<FakeUcs> systems;
  FakeUcs* currentUcs = nullptr;
  // Drawings made and deleted, file opens with their mode, keys, cursor
  // positions and saves, in the order the view asked for them.
  std::vector<std::string> calls;
  // Makes file opens with mode 1 fail while other modes still succeed.
  bool extendedOpenFails = false;
} g;

// Its address serves as the drawing handle; the value is not used.
int g_drawing = 0;

FakeLayer* L(void* p) { return static_cast<FakeLayer*>(p); }
// Entity and node handles both point to a FakeEntity, so this one cast serves the entity walks and
// the selection walks.
FakeEntity* E(void* p) { return static_cast<FakeEntity*>(p); }

// Finds the item by address and returns its follower. The last item, or one that is not in the
// container, gives null, which ends the caller's walk.
template <class C, class T>
void* Next(C& items, T* item) {
  auto it = std::find_if(items.begin(), items.end(), [&](const T& x) { return &x == item; });
  if (it == items.end() || ++it == items.end()) return nullptr;
  return &*it;
}

CadLayer AddLayer(CadDwg, const char* name, int color, uint32_t, int) {
  // Ids start at 1 and follow the order of adding. Names are not checked, so tests can set up
  // duplicates and empty names, and the current layer stays as it was.
  g.layers.push_back({name, uint32_t(g.layers.size() + 1), color});
  return FakeHandle<CadLayer>(&g.layers.back());
}

// Builds the table from lambdas without captures that work on the global g. Entries not set here
// are the ones the view must manage without, and a test can add or clear entries on the returned
// copy.
DrafcoreApi FakeApi() {
  DrafcoreApi a;
  a.module = &g;
  a.CadCreate = [](int) -> CadDwg {
    g.calls.push_back("create");
    return FakeHandle<CadDwg>(&g_drawing);
  };
  a.CadDelete = [](CadDwg) { g.calls.push_back("delete"); };
  a.CadFileOpen = [](CadDwg, CadHwnd, const char*, int mode) {
    g.calls.push_back("open mode=" + std::to_string(mode));
    // The condition covers both parts before the question mark: 0 is returned for mode 1 with the
    // failure switched on, and 1 otherwise.
    return mode == 1 && g.extendedOpenFails ? 0 : 1;
  };
  a.CadRegen = [](CadDwg) { return 1; };
  a.CadWndCreate = [](CadDwg, CadHwnd, int, int, int, int, int) -> CadHwnd { return FakeHandle<CadHwnd>(&g.windows); };
  a.CadWndResize = [](CadHwnd, int, int, int, int) { return 1; };
  a.CadWinSize = [](CadDwg, CadHwnd, int, int, int) {};
  a.CadViewRect = [](CadDwg, CadHwnd, double, double, double, double) { return 1; };
  a.CadExecute = [](CadDwg, CadHwnd, int command) {
    // The one command with an effect marks the selected entities as deleted. They stay in the
    // container, so a test can count them afterwards.
    if (command == 311) {
      for (FakeEntity& e : g.entities) {
        if (e.selected) e.deleted = true;
      }
    }
    return 1;
  };
  a.CadStereoIsEnabled = [](CadDwg) { return 0; };
  a.CadStereoEnable = [](CadDwg, int, int) { return 0; };
  a.CadPlatWindowCreate = [](int, int) -> CadHwnd { return FakeHandle<CadHwnd>(&g.windows); };
  a.CadGetFirstLayer = [](CadDwg) -> CadLayer { return FakeHandle<CadLayer>(g.layers.empty() ? nullptr : &g.layers.front()); };
  a.CadGetNextLayer = [](CadDwg, CadLayer l) -> CadLayer { return FakeHandle<CadLayer>(Next(g.layers, L(l))); };
  a.CadLayerGetName = [](CadLayer l, char* buf) {
    // Cuts a name to 127 characters plus the terminator; the caller's buffer must hold 128 bytes.
    std::snprintf(buf, 128, "%s", L(l)->name.c_str());
    return buf;
  };
  a.CadLayerGetDeleted = [](CadLayer l) { return int(L(l)->deleted); };
  a.CadLayerGetVisible = [](CadLayer l) { return int(L(l)->visible); };
  a.CadLayerPutVisible = [](CadLayer l, int v) {
    const int old = L(l)->visible;
    L(l)->visible = v;
    return old;
  };
  a.CadLayerPutLock = [](CadLayer l, int v) { L(l)->locked = v; };
  a.CadLayerGetID = [](CadLayer l) { return L(l)->id; };
  a.CadGetLayerByName = [](CadDwg, const char* name) -> CadLayer {
    for (FakeLayer& l : g.layers) {
      // Ignores case and returns the first match, so with both \"A\" and \"a\" present the one
      // added earlier is found.
      if (strcasecmp(l.name.c_str(), name) == 0) return FakeHandle<CadLayer>(&l);
    }
    return nullptr;
  };
  a.CadAddLayer = &AddLayer;
  a.CadGetCurLayer = [](CadDwg) -> CadLayer { return FakeHandle<CadLayer>(g.current); };
  a.CadSetCurLayer = [](CadDwg, CadLayer l) -> CadLayer { return FakeHandle<CadLayer>(g.current = L(l)); };
  // The layer walks compare ids and include deleted entities, so a caller that wants live ones
  // must ask CadEntityGetDeleted.
  a.CadLayerGetFirstEntity = [](CadLayer l) -> CadEnt {
    for (FakeEntity& e : g.entities) {
      if (e.layer == L(l)->id) return FakeHandle<CadEnt>(&e);
    }
    return nullptr;
  };
  a.CadLayerGetNextEntity = [](CadLayer l, CadEnt e) -> CadEnt {
    for (void* n = Next(g.entities, E(e)); n; n = Next(g.entities, E(n))) {
      if (E(n)->layer == L(l)->id) return FakeHandle<CadEnt>(n);
    }
    return nullptr;
  };
  a.CadGetFirstEntity = [](CadDwg) -> CadEnt { return FakeHandle<CadEnt>(g.entities.empty() ? nullptr : &g.entities.front()); };
  a.CadGetNextEntity = [](CadDwg, CadEnt e) -> CadEnt { return FakeHandle<CadEnt>(Next(g.entities, E(e))); };
  a.CadEntityGetDeleted = [](CadEnt e) { return int(E(e)->deleted); };
  a.CadEntityGetType = [](CadEnt) { return 1; };
  a.CadPointGetCoord = [](CadEnt e, double* x, double* y, double* z) { *x = E(e)->x, *y = E(e)->y, *z = 0; };
  a.CadSelClear = [](CadDwg) {
    for (FakeEntity& e : g.entities) e.selected = false;
  };
  a.CadSelectEntity = [](CadDwg, CadEnt e, int on) {
    E(e)->selected = on;
    return 1;
  };
  a.CadSelCount = [](CadDwg) { return int(std::count_if(g.entities.begin(), g.entities.end(), [](auto& e) { return e.selected; })); };
  // Walks the same entities as the plain walk but stops at selected ones. The node is the entity's
  // own pointer, which is why CadGetEntityByPtr can hand it straight back.
  a.CadSelGetFirstPtr = [](CadDwg) -> CadNode {
    for (FakeEntity& e : g.entities) {
      if (e.selected) return FakeHandle<CadNode>(&e);
    }
    return nullptr;
  };
  a.CadSelGetNextPtr = [](CadDwg, CadNode e) -> CadNode {
    for (void* n = Next(g.entities, E(e)); n; n = Next(g.entities, E(n))) {
      if (E(n)->selected) return FakeHandle<CadNode>(n);
    }
    return nullptr;
  };
  a.CadEntityPutLayerID = [](CadEnt e, CadDwg, uint32_t id) {
    // A refusal returns 0 and leaves the layer unchanged, so a caller can count the entities that
    // really moved.
    if (E(e)->refusesLayer) return 0;
    E(e)->layer = id;
    return 1;
  };
  // No blocks in these drawings.
  a.CadGetFirstBlock = [](CadDwg) -> CadBlock { return nullptr; };
  a.CadGetNextBlock = [](CadDwg, CadBlock) -> CadBlock { return nullptr; };
  a.CadBlockGetFirstPtr = [](CadBlock) -> CadNode { return nullptr; };
  a.CadBlockGetNextPtr = [](CadBlock, CadNode) -> CadNode { return nullptr; };
  a.CadGetEntityByPtr = [](CadNode p) -> CadEnt { return FakeHandle<CadEnt>(p); };
  return a;
}

class ViewRules : public testing::Test {
 protected:
  // Some tests call this again inside a loop to start from an empty engine. It does not close the
  // view or clear lines_, so such a loop has to do that where it matters.
  void SetUp() override {
    g = FakeEngine{};
    view_.SetLogSink([this](const std::string& l) { lines_.push_back(l); });
    view_.UseEngineTable(FakeApi());
  }
  // Matches part of a line, over all lines since the last clear.
  bool Logged(const std::string& text) const {
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  MainMonoWcsView::OpenOptions Options() const {
    MainMonoWcsView::OpenOptions o;
    o.path = "drawing.vec";
    o.width = 64, o.height = 64;
    // The fake table has no extent entries and no cloud bounds are given, so the first framing
    // uses this host rectangle.
    o.hostRectValid = true;
    o.hostXmax = o.hostYmax = 100;
    return o;
  }
  MainMonoWcsView view_;
  std::vector<std::string> lines_;
};

// The reserved layer stays at index 0 and the replacement is appended behind it, visible, unlocked
// and with colour 7.
TEST_F(ViewRules, CloudBoundsCurrentLayerIsReplacedByANewLayerZero) {
  AddLayer(nullptr, "qv3d_cloud_bounds", 1, 0, 0);
  g.current = &g.layers.front();
  ASSERT_TRUE(view_.Open(Options()));
  ASSERT_EQ(g.layers.size(), 2u);
  EXPECT_EQ(g.current, &g.layers[1]);
  EXPECT_EQ(g.layers[1].name, "0");
  EXPECT_EQ(g.layers[1].color, 7);
  EXPECT_TRUE(g.layers[1].visible);
  EXPECT_FALSE(g.layers[1].locked);
  EXPECT_EQ(view_.CurrentLayerName(), "0");
}

TEST_F(ViewRules, SwitchedOffLayersStayOffAndAreReported) {
  for (int i = 0; i < 4; ++i) {
    AddLayer(nullptr, ("L" + std::to_string(i)).c_str(), 1, 0, 0);
    // L0 alone is visible. The other three layers hold one entity each, which gives the 3 in the
    // expected line; the entity on L0 is not counted.
    g.layers.back().visible = i == 0;
    g.entities.push_back({1, 1, g.layers.back().id});
  }
  g.current = &g.layers.front();
  ASSERT_TRUE(view_.Open(Options()));
  EXPECT_TRUE(Logged("[mmw] layers off with entities=3 (operator choice: left as saved)"));
  EXPECT_FALSE(g.layers[3].visible);
}

TEST_F(ViewRules, LayersAddedListedAndGivenToTheSelection) {
  AddLayer(nullptr, "b", 1, 0, 0);
  AddLayer(nullptr, "A", 1, 0, 0);
  AddLayer(nullptr, "a", 1, 0, 0);
  AddLayer(nullptr, "", 1, 0, 0);
  g.current = &g.layers.front();
  ASSERT_TRUE(view_.Open(Options()));
  // The unnamed layer is left out. \"A\" comes before \"a\" because it was added first and the two
  // compare equal.
  EXPECT_EQ(view_.LayerNames(), (std::vector<std::string>{"A", "a", "b"}));  // stable, case ignored
  std::string error;
  // Clashes with the existing \"b\", as names are compared without regard to case.
  EXPECT_FALSE(view_.AddLayer("B", 3, &error));
  EXPECT_EQ(error, "already_exists");
  EXPECT_TRUE(Logged("[mmw] ERROR step=add_layer reason=already_exists name=B"));
  EXPECT_TRUE(view_.AddLayer("roads", 3, &error));
  EXPECT_EQ(view_.CurrentLayerName(), "roads");
  EXPECT_TRUE(Logged("[mmw] layer added name=roads aci=3"));

  // Three selected entities on layer 1, the second of which refuses a new layer, so the next call
  // reports 2. They are added after Open, so nothing done while opening touches them.
  for (int i = 0; i < 3; ++i) g.entities.push_back({1, 1, 1, false, true, i == 1});
  EXPECT_EQ(view_.SetSelectionLayer("roads"), 2u);
  EXPECT_EQ(view_.SetSelectionLayer("missing"), 0u);
  EXPECT_TRUE(Logged("[mmw] ERROR step=apply_layer reason=not_in_drawing name=missing"));
  EXPECT_FALSE(view_.SetCurrentLayer("missing"));
  EXPECT_TRUE(Logged("[mmw] ERROR step=set_layer reason=not_in_drawing name=missing"));
}

TEST_F(ViewRules, LayerListIsBounded) {
  for (int i = 0; i < 40000; ++i) AddLayer(nullptr, ("L" + std::to_string(i)).c_str(), 1, 0, 0);
  g.current = &g.layers.front();
  ASSERT_TRUE(view_.Open(Options()));
  // Of the 40000 layers the list returns 16384; the walk stops at that bound rather than failing.
  EXPECT_EQ(view_.LayerNames().size(), 16384u);
}

// The log line shows a limit of 5 strays for 100 entities: 5 are erased and 6 stop the purge with
// nothing erased. With 1200 entities 12 are still erased, so the limit grows with the drawing.
TEST_F(ViewRules, PurgeErasesAFewStraysButNeverAWholeDrawingElsewhere) {
  struct Case {
    int live, strays;
    bool erased;
  };
  for (const Case c : {Case{100, 5, true}, Case{100, 6, false}, Case{1200, 12, true}}) {
    SetUp();
    AddLayer(nullptr, "0", 7, 0, 0);
    g.current = &g.layers.front();
    // live counts the strays too, so the first case has 95 entities here and 5 beyond. The two
    // distances show that 5000 itself is kept and 5000.001 is a stray.
    for (int i = 0; i < c.live - c.strays; ++i) g.entities.push_back({5000, 0});  // exactly at the keep radius
    for (int i = 0; i < c.strays; ++i) g.entities.push_back({5000.001, 0});
    MainMonoWcsView::OpenOptions o = Options();
    // Needed for the purge to run, since a drawing not in survey coordinates skips it.
    o.surveyCoordinates = true;
    ASSERT_TRUE(view_.Open(o));
    const auto erased = std::count_if(g.entities.begin(), g.entities.end(), [](auto& e) { return e.deleted; });
    EXPECT_EQ(erased, c.erased ? c.strays : 0) << c.live << " " << c.strays;
    // The numbers in the text are those of the one refused case, so the line must appear there and
    // be absent in the other two.
    EXPECT_EQ(Logged("ERROR step=purge_aborted reason=crs_mismatch_would_erase strays=6 alive=100 maxAllowed=5"),
              !c.erased);
    view_.Close();
    lines_.clear();
  }
}

// A drawing the engine opens only in its plain mode, whose current user
// coordinate system is not the world's, opened twice and closed twice.
TEST_F(ViewRules, OpeningFallsBackToThePlainModeAndMakesTheWorldSystemCurrent) {
  AddLayer(nullptr, "0", 7, 0, 0);
  g.current = &g.layers.front();
  g.extendedOpenFails = true;
  // The third system is the world one and the first is current, so the view has to walk the list
  // to find it.
  g.systems = {{false}, {false}, {true}};
  g.currentUcs = &g.systems[0];
  DrafcoreApi a = FakeApi();
  a.CadGetCurUCS = [](CadDwg) -> CadUCS { return FakeHandle<CadUCS>(g.currentUcs); };
  a.CadUCSIsWCS = [](CadUCS u) { return int(FakeObject<FakeUcs>(u)->world); };
  a.CadGetFirstUCS = [](CadDwg) -> CadUCS { return FakeHandle<CadUCS>(&g.systems.front()); };
  a.CadGetNextUCS = [](CadDwg, CadUCS u) -> CadUCS { return FakeHandle<CadUCS>(Next(g.systems, FakeObject<FakeUcs>(u))); };
  a.CadSetCurUCS = [](CadDwg, CadUCS u) -> CadUCS { return FakeHandle<CadUCS>(g.currentUcs = FakeObject<FakeUcs>(u)); };
  a.CadSetCurUCSByName = [](CadDwg, const char*) -> CadUCS {
    // Recorded so that the exact call list below also proves that the world system was found by
    // the walk and not asked for by name.
    g.calls.push_back("ucs by name");
    return nullptr;
  };
  view_.UseEngineTable(a);

  std::string error;
  ASSERT_TRUE(view_.Open(Options(), &error)) << error;
  EXPECT_EQ(g.currentUcs, &g.systems[2]);
  EXPECT_TRUE(Logged("[mmw] ucs=world"));
  const auto cost = std::find_if(lines_.begin(), lines_.end(), [](auto& l) { return l.rfind("[mmw] cost open", 0) == 0; });
  ASSERT_NE(cost, lines_.end());
  EXPECT_NE(cost->find(" fileOpenExtFAIL="), std::string::npos) << *cost;
  EXPECT_NE(cost->find(" fileOpenPlain="), std::string::npos) << *cost;
  // The equals sign matters: the failed attempt is logged under a longer name, which this text
  // does not match.
  EXPECT_EQ(cost->find(" fileOpenExt="), std::string::npos) << *cost;
  EXPECT_TRUE(view_.CanUndo()) << "an engine without the undo query is assumed able to undo";

  ASSERT_TRUE(view_.Open(Options(), &error)) << error;
  // Opening again deletes the first drawing before creating the second, and both openings try mode
  // 1 before mode 0.
  EXPECT_EQ(g.calls, (std::vector<std::string>{"create", "open mode=1", "open mode=0", "delete", "create",
                                               "open mode=1", "open mode=0"}));
  view_.Close();
  lines_.clear();
  g.calls.clear();
  // A second Close finds nothing open: it logs nothing and calls nothing in the engine.
  view_.Close();
  EXPECT_TRUE(lines_.empty());
  EXPECT_TRUE(g.calls.empty());
  EXPECT_EQ(view_.Api(), nullptr);
}

// Keys act at the last cursor pixel once the mouse was in the panel; a
// drawing path of 255 bytes is saved, one of 256 is refused.
TEST_F(ViewRules, KeysActAtTheCursorAndPathsUpTo255BytesAreSaved) {
  AddLayer(nullptr, "0", 7, 0, 0);
  g.current = &g.layers.front();
  DrafcoreApi a = FakeApi();
  a.CadSetCursorPwin = [](CadDwg, long long packed) { g.calls.push_back("cursor " + std::to_string(packed)); };
  a.CadWinKeyDown = [](CadDwg, CadHwnd, int key, int) { g.calls.push_back("key " + std::to_string(key)); };
  a.CadFileSaveAs = [](CadDwg, CadHwnd, const char* path) {
    g.calls.push_back("save " + std::to_string(std::strlen(path)));
    return 1;
  };
  view_.UseEngineTable(a);
  ASSERT_TRUE(view_.Open(Options()));
  g.calls.clear();
  view_.SendKey('A', true);
  view_.SendMouseMove(10, 20);
  view_.SendKey('A', true);
  // The first key comes before any mouse position and goes out alone. After the move the cursor,
  // packed as y = 20 in the high half and x = 10 in the low, is sent just ahead of the key.
  EXPECT_EQ(g.calls, (std::vector<std::string>{"key 65", "cursor " + std::to_string((20LL << 32) | 10), "key 65"}));

  g.calls.clear();
  std::string error;
  view_.SetDrawingPath(std::string(255, 'd'));
  EXPECT_TRUE(view_.Save(&error)) << error;
  EXPECT_TRUE(Logged("[mmw] saved path=" + std::string(255, 'd')));
  view_.SetDrawingPath(std::string(256, 'd'));
  EXPECT_FALSE(view_.Save(&error));
  EXPECT_EQ(error, "CAD path too long for Drafcore (max 255 characters)");
  // The list holds one save, so the path of 256 bytes was refused before the engine was called.
  EXPECT_EQ(g.calls, std::vector<std::string>{"save 255"});
}

// A key reaches the engine with the modifiers held (Shift 1, Ctrl 2, Alt 4) as
// its flags, on the press and on the release.
TEST_F(ViewRules, KeysCarryTheirModifiersToTheEngine) {
  AddLayer(nullptr, "0", 7, 0, 0);
  g.current = &g.layers.front();
  DrafcoreApi a = FakeApi();
  a.CadWinKeyDown = [](CadDwg, CadHwnd, int key, int flags) {
    g.calls.push_back("down " + std::to_string(key) + " " + std::to_string(flags));
  };
  a.CadWinKeyUp = [](CadDwg, CadHwnd, int key, int flags) {
    g.calls.push_back("up " + std::to_string(key) + " " + std::to_string(flags));
  };
  view_.UseEngineTable(a);
  ASSERT_TRUE(view_.Open(Options()));
  g.calls.clear();
  view_.SendKey(9, true, 1);
  view_.SendKey(9, false, 1);
  // The flags combine by bits, 2 | 4 = 6. The call after it leaves them out and sends 0.
  view_.SendKey(37, true, 2 | 4);
  view_.SendKey(46, true);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"down 9 1", "up 9 1", "down 37 6", "down 46 0"}));
}

// An engine table that lacks entries opens the drawing without those steps
// and turns their operations down; a sheet drawing is never purged; only the
// left and right buttons reach the engine or move the cursor.
TEST_F(ViewRules, MissingEntriesSheetDrawingsAndOtherButtonsLeaveTheDrawingAlone) {
  AddLayer(nullptr, "0", 7, 0, 0);
  g.current = &g.layers.front();
  // Three of the four entities lie far out, yet Options leaves survey coordinates unset, so all of
  // them must survive.
  for (int i = 0; i < 3; ++i) g.entities.push_back({1e7, 0});  // far from everything else
  g.entities.push_back({0, 0});
  DrafcoreApi a = FakeApi();
  a.CadExecute = nullptr;
  a.CadStereoIsEnabled = nullptr;
  a.CadSetAutoPanActive = [](CadDwg, int) { g.calls.push_back("autopan"); };
  a.CadSetCursorPwin = [](CadDwg, long long packed) { g.calls.push_back("cursor " + std::to_string(packed)); };
  a.CadWinKeyDown = [](CadDwg, CadHwnd, int key, int) { g.calls.push_back("key " + std::to_string(key)); };
  a.CadWinLButtonDown = [](CadDwg, CadHwnd, unsigned, int, int) { g.calls.push_back("left"); };
  view_.UseEngineTable(a);
  std::string error;
  ASSERT_TRUE(view_.Open(Options(), &error)) << error;
  EXPECT_TRUE(Logged("[mmw] georef plan: VIEW_TOP + regen"));
  EXPECT_TRUE(Logged("[mmw] purge: skipped (sheet drawing, not in survey coordinates)"));
  EXPECT_TRUE(std::none_of(g.entities.begin(), g.entities.end(), [](auto& e) { return e.deleted; }));
  EXPECT_FALSE(view_.ExecuteCommand(102));

  g.calls.clear();
  // Button 2 reaches no engine entry and sets no cursor, so the next key is sent alone. Button 0
  // turns auto-pan off, then presses, and its position goes out before the following key.
  view_.SendMouseButton(2, true, 10, 20);
  view_.SendKey('A', true);
  view_.SendMouseButton(0, true, 10, 20);
  view_.SendKey('A', true);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"key 65", "autopan", "left", "cursor " + std::to_string((20LL << 32) | 10),
                                               "key 65"}));
}

// The tool dialog of the program's own tools needs the engine's entity
// lookups as a tool run does: an engine without them counts as no drawing.
TEST_F(ViewRules, ToolDialogOpensOnlyWithTheEntityLookups) {
  using namespace lumetra::cadtools;
  for (const bool lookups : {false, true}) {
    SetUp();
    // Runs after SetUp has installed the plain table and before Open. The added lookup finds no
    // entity: having the entry is enough for the dialog to open.
    if (lookups) view_.UseEngineTable([] {
      DrafcoreApi a = FakeApi();
      a.CadGetEntityByID = [](CadDwg, uint32_t) -> CadEnt { return nullptr; };
      return a;
    }());
    AddLayer(nullptr, "0", 7, 0, 0);
    g.current = &g.layers.front();
    ASSERT_TRUE(view_.Open(Options()));
    std::vector<std::string> messages;
    HostToolEnv env;
    env.view = &view_;
    env.onMessage = [&messages](const std::string& m) { messages.push_back(m); };
    // The dialog state lives outside the view, so it is reset before and after the check to keep
    // one pass from affecting the other.
    ResetToolState();
    OpenHostToolDialog(kToolDensify, env);
    EXPECT_EQ(IsHostToolDialogOpen(), lookups);
    EXPECT_EQ(messages, lookups ? std::vector<std::string>{} : std::vector<std::string>{"No CAD drawing is open."});
    ResetToolState();
    view_.Close();
  }
}

}  // namespace

namespace {

// Global because the table's lambdas have no captures. The starting values differ from the 7 and 1
// set by the scope, so both the change and the restore can be seen.
int g_lwScale = 3, g_lwDisplay = 0;

TEST(LineweightScope, ShowsLineweightsAtTheScaleAndRestoresTheEngine) {
  DrafcoreApi a;
  a.CadGetLwScale = [](CadDwg) { return g_lwScale; };
  a.CadPutLwScale = [](CadDwg, int s) { return g_lwScale = s; };
  a.CadGetLwDisplay = [](CadDwg) { return g_lwDisplay; };
  a.CadPutLwDisplay = [](CadDwg, int d) { g_lwDisplay = d; };
  int drawing = 0;
  {
    // Lives until the closing brace, where its destructor puts back scale 3 and display 0.
    MainMonoWcsView::LineweightScope scope(a, FakeHandle<CadDwg>(&drawing), 7);
    EXPECT_EQ(g_lwScale, 7);
    EXPECT_EQ(g_lwDisplay, 1);
  }
  EXPECT_EQ(g_lwScale, 3);
  EXPECT_EQ(g_lwDisplay, 0);
  {
    // One above the highest accepted scale of 20, so the scope changes nothing.
    MainMonoWcsView::LineweightScope scope(a, FakeHandle<CadDwg>(&drawing), 21);
    EXPECT_EQ(g_lwScale, 3);
    EXPECT_EQ(g_lwDisplay, 0);
  }
}

}  // namespace
