#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "api/api_common.h"
#include "db/events.h"
#include "api/print_exports.h"
#include "db/ent_custom.h"
#include "db/ent_polyline.h"
#include "db/layer.h"
#include "db/table.h"
#include "editor/cmd_line.h"
#include "editor/dwg_edit.h"
#include "platform/handles.h"
#include "platform/host_provider.h"

namespace {

std::vector<std::pair<int, int>> g_loads;
std::vector<std::string> g_texts;
void* g_dwg = nullptr;
void* g_ent = nullptr;

void OnLoadSave(CadDwg dwg, int zero, int stage, int percent) {
  g_dwg = dwg;
  EXPECT_EQ(zero, 0);
  g_loads.emplace_back(stage, percent);
}
void OnText(CadDwg dwg, const char* text) {
  g_dwg = dwg;
  g_texts.emplace_back(text);
}
int OnHelp(CadDwg dwg, const char* topic) {
  g_dwg = dwg;
  g_texts.emplace_back(topic);
  return 7;
}
void OnEntity(CadDwg dwg, CadEnt ent) {
  g_dwg = dwg;
  g_ent = ent;
}
void OnSaveDib(CadDwg dwg, const char*, const void* header, const void*, const void*) {
  g_dwg = dwg;
  g_texts.emplace_back(static_cast<const char*>(header), 2);
  CadSetReturnInt(1);
}

// Clears what the callbacks saw, and the event table afterwards.
struct Events {
  Events() {
    g_loads.clear();
    g_texts.clear();
    g_dwg = g_ent = nullptr;
  }
  ~Events() { vdClearEvents(); }
};

TEST(HostEvents, ReadingADrawingReportsStartProgressAndEnd) {
  Events ev;
  CDwgEdit src(0);
  for (int i = 0; i < 50; ++i) src.AddLine({double(i), 0, 0}, {double(i), 1, 0});
  const std::vector<uint8_t> image = src.FileSaveMem();
  CadOnEventLoadSave(OnLoadSave);
  CDwgEdit d(0);
  ASSERT_EQ(1, d.FileOpenMem(image.data(), image.size()));
  ASSERT_GE(g_loads.size(), 2u);
  EXPECT_EQ(g_loads.front(), std::make_pair(0, 0));
  EXPECT_EQ(g_loads.back(), std::make_pair(2, 100));
  EXPECT_EQ(g_dwg, &d);
  CadOnEventLoadSave(nullptr);
  g_loads.clear();
  ASSERT_EQ(1, d.FileOpenMem(image.data(), image.size()));
  EXPECT_TRUE(g_loads.empty());
}

// The reader works the percentage out only near the next report: the reports of a
// drawing of several layers are those of a percentage taken after every entity.
TEST(HostEvents, ReadingReportsEachPercentageStepOfEveryLayer) {
  Events ev;
  CDwgEdit src(0);
  const int per_layer[] = {3001, 0, 7013, 1};
  for (int l = 0; l < 4; ++l) {
    if (l > 0) src.SetCurLayerByID(src.AddLayerNamed(("L" + std::to_string(l)).c_str(), 3, kVdIdContinuous, 35)->GetID());
    for (int i = 0; i < per_layer[l]; ++i) src.AddLine({double(i), 0, 0}, {double(i), 1, 0});
  }
  const std::vector<uint8_t> image = src.FileSaveMem();
  CadOnEventLoadSave(OnLoadSave);
  CDwgEdit d(0);
  ASSERT_EQ(1, d.FileOpenMem(image.data(), image.size()));
  CadOnEventLoadSave(nullptr);
  std::vector<int> seen;
  for (const auto& [stage, percent] : g_loads)
    if (stage == 1) seen.push_back(percent);
  // Layers are read in the drawing's layer order; the standard layer is empty here
  // only if the drawing put its lines elsewhere, so count what each layer holds.
  std::vector<int> expected;
  const double total = d.read_entity_total;
  ASSERT_GT(total, 0);
  uint32_t counter = 0;
  for (CTableRec* r = d.layers()->First(); r; r = CTable::Next(r)) {
    int last = -10;
    for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next) {
      ++counter;
      const int p = static_cast<int>(counter * 100.0 / total + 0.5);
      if (p > last || p >= 100) {
        expected.push_back(p);
        last = p + 2;
      }
    }
  }
  EXPECT_EQ(10015u, counter);
  EXPECT_EQ(expected, seen);
}

TEST(HostEvents, PageChangesAndPolylineVertexListsReachTheHost) {
  Events ev;
  CDwgEdit d(0);
  d.AddPageNamed("Sheet A3", 0, 0, 420, 297);
  CadOnEventSelPage(OnText);
  ASSERT_NE(d.SetCurPageByName("Sheet A3"), nullptr);
  ASSERT_EQ(g_texts.size(), 1u);
  EXPECT_EQ(g_texts[0], "Sheet A3");
  EXPECT_EQ(g_dwg, &d);

  vdVertex v[2] = {{0, 0, 0}, {5, 0, 0}};
  CEntPolyline* pl = d.AddPolyline(v, 2, 0);
  CadOnEventPolylineVerticesList(OnEntity);
  pl->SetProp(&d, 505, "");
  EXPECT_EQ(g_ent, pl);
}

// A typed text that only the host knows runs the command it names and makes
// current what it filled in; what it left alone (here the lineweight) stays.
TEST(HostEvents, AShortcutOfTheHostKeepsWhatItDoesNotName) {
  Events events;
  CadDwg h = CadCreate(0);
  CDwgEdit* d = vdDwg(h);
  d->cur_lweight = 35;
  d->cur_color = 3;
  CadOnEventGetShortcut([](CadDwg, const char* text, CadLayer*, int* color, CadLinetype*, void**, int* lweight,
                           CadPntStyle*) {
    if (std::strcmp(text, "red") == 0) {
      *color = 1;
      return 912;
    }
    // A lineweight is taken only when it is one of its own: 0 or more.
    if (std::strcmp(text, "bylayer") == 0) *lweight = -1;
    else if (std::strcmp(text, "thin") == 0) *lweight = 0;
    else return 0;
    return 913;
  });
  EXPECT_EQ(vdAskShortcut(d, "red"), 912);
  EXPECT_EQ(d->cur_color, 1);
  EXPECT_EQ(d->cur_lweight, 35);
  EXPECT_EQ(vdAskShortcut(d, "blue"), 0);
  EXPECT_EQ(d->cur_color, 1);
  EXPECT_EQ(vdAskShortcut(d, "bylayer"), 913);
  EXPECT_EQ(d->cur_lweight, 35);
  EXPECT_EQ(vdAskShortcut(d, "thin"), 913);
  EXPECT_EQ(d->cur_lweight, 0);
  CadOnEventGetShortcut(nullptr);
  CadDelete(h);
}

// The host answers through the return text: cut to 510 bytes; a custom
// entity whose host names nothing is listed under the engine's own name.
TEST(HostEvents, TheReturnTextKeepsAtMost510BytesAndAnUnnamedCustomEntityHasTheEnginesName) {
  Events events;
  const std::string long_text(600, 'n');
  EXPECT_EQ(std::string(CadSetReturnStr(long_text.c_str())), long_text.substr(0, 510));
  EXPECT_EQ(std::string(vdGetReturnStr()), long_text.substr(0, 510));
  CadDwg h = CadCreate(0);
  CDwgEdit* d = vdDwg(h);
  CEntity* e = d->GetCurLayer()->NewCustom(d->NextEntityID(), 1);
  ASSERT_NE(e, nullptr);
  static const char* answer;
  CadOnEventCEntGetName([](CadDwg, CadEnt) {
    if (answer) CadSetReturnStr(answer);
  });
  struct Case {
    const char* answer;
    std::string name;
  } cases[] = {{nullptr, vdLoadString(28529)}, {"", vdLoadString(28529)}, {"Manhole", "Manhole"}};
  for (const Case& c : cases) {
    CadSetReturnStr("left from an earlier event");
    answer = c.answer;
    char name[320] = {};
    vdCustomEntityTypeName(e, name);
    EXPECT_EQ(std::string(name), c.name) << (c.answer ? c.answer : "(no answer)");
  }
  CadOnEventCEntGetName(nullptr);
  CadDelete(h);
}

// What a custom entity asked of the host, and the drawing it gave.
void NoteCustomCall(CadDwg dwg, const std::string& what) {
  g_dwg = dwg;
  g_texts.push_back(what);
}

// Everything a custom entity is depends on the host: its extents, its grips and
// the effect of each edit reach the host's callbacks with the entity's drawing
// first; without them it has no grips and the caller's corners stay as they were.
TEST(HostEvents, ACustomEntityAsksTheHostForExtentsGripsAndEdits) {
  Events events;
  CadDwg h = CadCreate(0);
  auto* e = static_cast<CEntity*>(static_cast<void*>(CadAddCustom(h, 3, "ab", 2)));
  ASSERT_NE(e, nullptr);
  MPOINT lo{-1, -2, -3}, hi{4, 5, 6}, g;
  EXPECT_EQ(e->GetExtents(nullptr, &lo, &hi), 1);
  EXPECT_EQ(lo.x, -1);
  EXPECT_EQ(hi.z, 6);
  EXPECT_EQ(e->GetNumGrips(), 0);
  for (int i : {-1, 0, 1}) EXPECT_EQ(e->GetGrip(i, &g, nullptr), 0) << i;

  g_dwg = nullptr;
  CadOnEventCEntGetExts([](CadDwg, CadEnt, double* x0, double* y0, double* z0, double* x1, double* y1, double* z1) {
    *x0 = 10, *y0 = 20, *z0 = 0, *x1 = 30, *y1 = 40, *z1 = 1;
  });
  CadOnEventCEntNumGrips([](CadDwg, CadEnt, int* n) { *n = 2; });
  CadOnEventCEntGetGrip([](CadDwg, CadEnt, int i, double* x, double* y, double* z) { *x = i, *y = 10 * i, *z = 0; });
  CadOnEventCEntMoveGrip([](CadDwg d, CadEnt, int i, double dx, double dy, double dz) {
    NoteCustomCall(d, "grip " + std::to_string(i) + " " + std::to_string(int(dx)) + std::to_string(int(dy)) +
                  std::to_string(int(dz)));
  });
  CadOnEventCEntRotate([](CadDwg d, CadEnt, double cx, double cy, double cz, double a, double ax, double ay,
                          double az) {
    NoteCustomCall(d, "rotate " + std::to_string(int(cx)) + std::to_string(int(cy)) + std::to_string(int(cz)) + " " +
                  std::to_string(int(a * 100)) + " " + std::to_string(int(ax)) + std::to_string(int(ay)) +
                  std::to_string(int(az)));
  });
  CadOnEventCEntScale([](CadDwg d, CadEnt, double bx, double by, double bz, double fx, double fy, double fz) {
    NoteCustomCall(d, "scale " + std::to_string(int(bx)) + std::to_string(int(by)) + std::to_string(int(bz)) + " " +
                  std::to_string(int(fx)) + std::to_string(int(fy)) + std::to_string(int(fz)));
  });
  CadOnEventCEntMirror([](CadDwg d, CadEnt, double slope, double intercept, double* n) {
    NoteCustomCall(d, "mirror " + std::to_string(int(slope)) + " " + std::to_string(int(intercept)) + " " +
                  std::to_string(int(n[0])) + std::to_string(int(n[1])) + std::to_string(int(n[2])));
    n[0] = n[1] = n[2] = 7;  // the host's copy, not the caller's plane
  });

  EXPECT_EQ(e->GetExtents(nullptr, &lo, &hi), 1);
  EXPECT_EQ(lo.y, 20);
  EXPECT_EQ(hi.x, 30);
  ASSERT_EQ(e->GetNumGrips(), 2);
  MPOINT grips[2];
  e->GetGrips(grips);
  EXPECT_EQ(grips[1].y, 10);
  int kind = 0;
  EXPECT_EQ(e->GetGrip(1, &g, &kind), 1);
  EXPECT_EQ(g.x, 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(e->GetGrip(2, &g, &kind), 0);

  const int picked[] = {1, 0};
  e->SetModified(0);
  e->MoveGrips(nullptr, picked, 2, 1, 2, 3);
  EXPECT_TRUE(e->IsModified()) << "an edit marks the entity modified";
  const MPOINT centre{1, 2, 0}, axis{0, 0, 1}, base{4, 5, 6}, factors{2, 3, 1}, plane{0, 1, 0};
  e->Rotate(nullptr, &centre, 0.5, &axis);
  e->Scale(nullptr, &base, factors);
  e->Mirror(nullptr, 2, 9, &plane);
  EXPECT_EQ(plane.x, 0);
  EXPECT_EQ(plane.y, 1);
  EXPECT_EQ(g_dwg, h) << "the callbacks get the drawing the entity was made in";
  EXPECT_EQ(g_texts, (std::vector<std::string>{"grip 1 123", "grip 0 123", "rotate 120 50 001", "scale 456 231",
                                             "mirror 2 9 010"}));
  CadDelete(h);
}

// A custom entity read from a drawing image or a file names the drawing that
// holds it once the open is done, not the reader that built it on the way; a
// copy names the drawing it was copied into.
TEST(HostEvents, ACustomEntityOpenedFromAnImageNamesTheDrawingThatHoldsIt) {
  Events events;
  CadDwg src = CadCreate(0), dst = CadCreate(0);
  ASSERT_NE(CadAddCustom(src, 4, "xyz", 3), nullptr);
  const int size = CadFileSaveMem(src, nullptr, nullptr, 0);
  ASSERT_GT(size, 0);
  std::vector<char> image(size_t(size), 0);
  ASSERT_GT(CadFileSaveMem(src, nullptr, image.data(), size), 0);
  ASSERT_EQ(CadFileOpenMem(dst, nullptr, image.data(), size), 1);
  CadEnt opened = CadGetFirstEntity(dst);
  ASSERT_EQ(CadCustomGetType(opened), 4);
  auto* e = static_cast<CEntity*>(static_cast<void*>(opened));
  CadOnEventCEntMove([](CadDwg d, CadEnt, double, double, double) { NoteCustomCall(d, "move"); });
  e->Move(nullptr, 1, 0, 0);
  EXPECT_EQ(g_dwg, dst) << "opened from an image";
  // A copy taken into another drawing (a paste, a merged file) is that drawing's.
  CEntity* copy = vdDwg(src)->GetCurLayer()->AddEntityCopy(vdDwg(src)->NextEntityID(), e);
  ASSERT_NE(copy, nullptr);
  copy->Move(nullptr, 1, 0, 0);
  EXPECT_EQ(g_dwg, src) << "copied into the drawing it came from";
  CadDelete(src);
  CadDelete(dst);
}

// The kit's device and photogrammetry events are taken and kept, though nothing
// raises them; setting none removes one.
TEST(HostEvents, TheKitsOtherEventsAreKept) {
  Events events;
  void* fn = reinterpret_cast<void*>(&OnText);
  CadOnEventTrackBallUp(fn);
  CadOnEventMosaic(fn);
  CadOnEventVtkProcessListenerDestroy(fn);
  EXPECT_EQ(vdGetEventFn("TrackBallUp"), fn);
  EXPECT_EQ(vdGetEventFn("Mosaic"), fn);
  EXPECT_EQ(vdGetEventFn("VtkProcessListenerDestroy"), fn);
  CadOnEventMosaic(nullptr);
  EXPECT_EQ(vdGetEventFn("Mosaic"), nullptr);
}

TEST(HostEvents, HelpCommandAsksForTheIntroductionPage) {
  Events ev;
  CDwgEdit* d = vdDwg(CadCreate(0));
  EXPECT_EQ(CadExecute(vdToHandle(d), nullptr, 918), 0) << "no callback: nothing";
  CadOnEventGetHelp(OnHelp);
  EXPECT_EQ(CadExecute(vdToHandle(d), nullptr, 918), 7);
  ASSERT_EQ(g_texts.size(), 1u);
  EXPECT_EQ(g_texts[0], "intro.htm");
  EXPECT_EQ(g_dwg, d);
  CadDelete(vdToHandle(d));
}

TEST(HostEvents, AHostThatSavesTheBitmapItselfKeepsTheFileFromBeingWritten) {
  Events ev;
  const std::string path = (std::filesystem::temp_directory_path() / "lumetra_savedib_test.bmp").string();
  std::filesystem::remove(path);
  const uint32_t px[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  CDwgEdit* d = vdDwg(CadCreate(0));
  CadOnEventSaveDib(OnSaveDib);
  EXPECT_TRUE(vdWriteBmp(path, px, 2, 2, d));
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(g_texts.size(), 1u);
  EXPECT_EQ(g_texts[0], "BM");
  EXPECT_EQ(g_dwg, d) << "the host hears which drawing the picture is of";
  // Without a drawing as context the host is not asked: the file is written.
  EXPECT_TRUE(vdWriteBmp(path, px, 2, 2));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(g_texts.size(), 1u);
  std::filesystem::remove(path);
  CadOnEventSaveDib(nullptr);
  EXPECT_TRUE(vdWriteBmp(path, px, 2, 2, d));
  EXPECT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove(path);
  CadDelete(vdToHandle(d));
}

}  // namespace
