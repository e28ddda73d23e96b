#include "app/cadhost/drafcore_api.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/cadhost/engine_test_path.h"

namespace {

namespace fs = std::filesystem;

// Counts the non-null entries of a table.
int BoundEntries(const DrafcoreApi& api) {
  int n = 0;
#define COUNT_ENTRY(name, kind) n += api.name != nullptr;
  DRAFCORE_API_ENTRIES(COUNT_ENTRY)
#undef COUNT_ENTRY
  return n;
}

bool Loaded(const char* path) {
  void* module = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (module) dlclose(module);
  return module != nullptr;
}

TEST(DrafcoreApi, TableHasEveryEntry) {
  int entries = 0, required = 0;
#define COUNT_KIND(name, kind) \
  ++entries;                   \
  required += #kind[0] == 'R';
  DRAFCORE_API_ENTRIES(COUNT_KIND)
#undef COUNT_KIND
  EXPECT_EQ(entries, kDrafcoreApiEntryCount);
  int core = 0;
#define COUNT_CORE(name, kind) core += #kind[0] != 'P';
  DRAFCORE_API_ENTRIES(COUNT_CORE)
#undef COUNT_CORE
  EXPECT_EQ(core, kDrafcoreApiCoreEntryCount);
  EXPECT_EQ(required, 17);
}

std::vector<std::pair<int, uint32_t>> g_setColours;

// A colour of the index goes into the engine's colour table; an index outside
// the table's 256 entries, or an engine without the entry, changes nothing.
TEST(DrafcoreApi, AnAciColourGoesIntoTheEnginesColourTable) {
  DrafcoreApi api;
  api.SetAciColour(11);  // no entry: nothing to call
  api.CadSetColor = [](int index, uint32_t rgb) -> uint32_t {
    g_setColours.emplace_back(index, rgb);
    return 0;
  };
  g_setColours.clear();
  for (int index : {11, 250, 0, 255, 256, -1, 300}) api.SetAciColour(index);
  const std::vector<std::pair<int, uint32_t>> want = {{11, 0x7F7FFF}, {250, 0x545454}, {0, 0x000000}, {255, 0xF4F4F4}};
  EXPECT_EQ(g_setColours, want);
}

TEST(DrafcoreApi, NoPathOrNoFileBindsNothing) {
  EXPECT_FALSE(BindCadEngine(std::nullopt));
  EXPECT_FALSE(BindCadEngine(fs::path("/nowhere/libdrafcore.so")));
  EXPECT_FALSE(BindCadEngine(fs::temp_directory_path()));
}

TEST(DrafcoreApi, MissingRequiredExportRefusesTheLibraryAndUnloadsIt) {
  EXPECT_FALSE(BindCadEngine(fs::path(CADHOST_STUB_ENGINE_INCOMPLETE)));
  EXPECT_FALSE(Loaded(CADHOST_STUB_ENGINE_INCOMPLETE));
  EXPECT_EQ(MissingRequiredCadExports(CADHOST_STUB_ENGINE_INCOMPLETE), "CadStereoIsEnabled");
}

TEST(DrafcoreApi, AnEngineOfAnotherMajorVersionIsRefusedWithTheReason) {
  std::string why;
  EXPECT_FALSE(BindCadEngine(fs::path(CADHOST_STUB_ENGINE_V5), &why));
  EXPECT_FALSE(Loaded(CADHOST_STUB_ENGINE_V5));
  EXPECT_NE(why.find("the CAD engine is version 5.0.10; this program needs version 6"), std::string::npos) << why;
  why.clear();
  EXPECT_FALSE(BindCadEngine(fs::path(CADHOST_STUB_ENGINE_INCOMPLETE), &why));
  EXPECT_NE(why.find("lacks CadStereoIsEnabled"), std::string::npos) << why;
  struct Case {
    int reported;
    bool accepted;
  };
  for (const Case& c : {Case{600061, true}, Case{699999, true}, Case{600000, true}, Case{599999, false},
                        Case{700000, false}, Case{0, false}, Case{-1, false}}) {
    EXPECT_EQ(CadEngineVersionProblem(c.reported).empty(), c.accepted) << c.reported;
  }
}

TEST(DrafcoreApi, IncompleteGroupsAreLeftOutWholeAndSetupRunsOncePerLibrary) {
  std::optional<DrafcoreApi> first = BindCadEngine(fs::path(CADHOST_STUB_ENGINE));
  ASSERT_TRUE(first);
  EXPECT_NE(first->CadStereoIsEnabled, nullptr);
  EXPECT_NE(first->CadUpdate, nullptr);
  EXPECT_EQ(first->CadFileSaveAs, nullptr);  // group A lacks CadMergeDrawingFile
  EXPECT_EQ(first->CadMergeDrawingFile, nullptr);
  EXPECT_EQ(first->CadGetExtentXmin, nullptr);  // group D lacks one side
  EXPECT_EQ(first->CadGetExtentYmax, nullptr);
  EXPECT_NE(first->CadSetHostEyeProjection, nullptr);  // group E is complete
  EXPECT_NE(first->CadSetHostEyeView, nullptr);
  EXPECT_EQ(first->CadGetFirstLayer, nullptr);
  EXPECT_EQ(BoundEntries(*first), 17 + 2 + 1 + 1);  // required, group E, CadUpdate, CadSetString

  std::optional<DrafcoreApi> second = BindCadEngine(fs::path(CADHOST_STUB_ENGINE));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->module, first->module);
  auto calls = reinterpret_cast<int (*)()>(dlsym(first->module, "StubSetStringCalls"));
  ASSERT_NE(calls, nullptr);
  // ByLayer, ByBlock, Continuous, the standard record names, the 29 message
  // texts (the font question's and the undo and redo notes among them) and the
  // 8 of the properties window: once for the library.
  EXPECT_EQ(calls(), 7 + 29 + 8);

  DrafcoreApi copy = *second;
  second->Release();
  EXPECT_EQ(second->module, nullptr);
  EXPECT_EQ(BoundEntries(*second), 0);
  EXPECT_EQ(copy.CadCreate, first->CadCreate);  // a copy owns nothing and keeps its pointers
  first->Release();
  EXPECT_FALSE(Loaded(CADHOST_STUB_ENGINE));
}

TEST(DrafcoreApi, PinnedLibraryStaysLoaded) {
  const std::string path = std::string(CADHOST_STUB_ENGINE);
  std::optional<DrafcoreApi> api = BindCadEngine(fs::path(path));
  ASSERT_TRUE(api);
  EXPECT_TRUE(PinCadEngine(*api));
  api->Release();
  EXPECT_TRUE(Loaded(path.c_str()));
  EXPECT_FALSE(PinCadEngine(*api));  // a released table has nothing to pin
}

TEST(DrafcoreApi, BindsTheEngineLibrary) {
  const fs::path library = TestEngineLibrary();
  ASSERT_TRUE(fs::is_regular_file(library)) << library;
  std::optional<DrafcoreApi> api = BindCadEngine(library);
  if (!api) GTEST_SKIP() << "the engine lacks required exports: " << MissingRequiredCadExports(library);
  EXPECT_NE(api->CadWinDrawEye, nullptr);
  EXPECT_NE(api->CadSetHostEyeView, nullptr);
  api->Release();
}

// A style that names a font the engine does not hold (as the contour
// elevations' "Courier New") takes the engine's own font: no question stops
// the work, the log says it once. The name is one no other test of this
// process uses, since each font is told once per process.
TEST(DrafcoreApi, AMissingFontIsDrawnWithTheEnginesFontWithoutAsking) {
  std::optional<DrafcoreApi> api = BindCadEngine(TestEngineLibrary());
  if (!api) GTEST_SKIP() << "the engine lacks required exports";
  ASSERT_NE(api->CadOnEventFontReplace, nullptr);
  ASSERT_NE(api->CadAddPntStyle, nullptr);
  CadDwg d = api->CadCreate(0);
  ASSERT_NE(d, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_NE(api->CadAddPntStyle(d, "Elevations", 0, 0.1, "Missing Face Of This Test", 1.0, 1.0), nullptr);
  EXPECT_NE(api->CadAddPntStyle(d, "Elevations 2", 0, 0.1, "Missing Face Of This Test", 1.0, 1.0), nullptr);
  const std::string said = ::testing::internal::GetCapturedStderr();
  api->CadDelete(d);
  api->Release();
  EXPECT_EQ(said.find("dialog 1996"), std::string::npos) << said;
  EXPECT_EQ(said.find("DejaVu Sans"), std::string::npos) << said;
  const std::string told = "[cad-font] Missing Face Of This Test is not among the drawing engine's fonts: drawn with romans";
  const size_t first = said.find(told);
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find(told, first + 1), std::string::npos) << said;
}

}  // namespace
