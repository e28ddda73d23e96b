#include "app/cadhost/project_drawing.h"

#include <gtest/gtest.h>

#include "app/cadhost/engine_location.h"
#include "app/cadhost/engine_test_path.h"
#include "tests/support/test_folder.h"

namespace {

TEST(ProjectDrawing, CreatesAnEmptyDrawingTheEngineCanOpenAndKeepsAUsableOne) {
  DrafcoreApi api = LoadEngineEntriesForTest();
  ASSERT_NE(api.module, nullptr);
  TestFolder folder;
  std::string error;
  ASSERT_TRUE(EnsureProjectDrawing(folder.path(), "cad/drawing.vec", &error, &api)) << error;
  const auto path = folder / "cad/drawing.vec";
  EXPECT_TRUE(IsUsableDrawingFile(path));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "cad"), {}), 1);  // no temporary left
  CadDwg d = api.CadCreate(0);
  EXPECT_EQ(api.CadFileOpen(d, nullptr, path.c_str(), 0), 1);
  api.CadDelete(d);

  // A usable file is kept as it is; a too small one is replaced.
  WriteWholeFile(folder / "keep.vec", std::string(64, 'k'));
  EXPECT_TRUE(EnsureProjectDrawing(folder.path(), "keep.vec", &error, &api));
  EXPECT_EQ(ReadWholeFile(folder / "keep.vec"), std::string(64, 'k'));
  WriteWholeFile(folder / "small.vec", "x");
  EXPECT_TRUE(EnsureProjectDrawing(folder.path(), "small.vec", &error, &api));
  EXPECT_TRUE(IsUsableDrawingFile(folder / "small.vec"));
  dlclose(api.module);
}

TEST(ProjectDrawing, Failures) {
  TestFolder folder;
  std::string error;
  EXPECT_FALSE(EnsureProjectDrawing(folder.path(), "", &error));
  EXPECT_EQ(error, "project has no CAD output path configured");
  ::setenv("QV3D_DRAFCORE", (folder / "missing.so").c_str(), 1);
  EXPECT_FALSE(EnsureProjectDrawing(folder.path(), "cad/drawing.vec", &error));
  ::unsetenv("QV3D_DRAFCORE");
  EXPECT_EQ(error, "libdrafcore.so not found");
  EXPECT_TRUE(std::filesystem::is_directory(folder / "cad"));  // the drawing's folder is there for the next try
  DrafcoreApi none;
  EXPECT_FALSE(EnsureProjectDrawing(folder.path(), "cad/drawing.vec", &error, &none));
  EXPECT_EQ(error, "drafcore create/save API unavailable (rebuild Drafcore)");
  // A table with the save but without the create is refused, not called.
  DrafcoreApi api = LoadEngineEntriesForTest();
  ASSERT_NE(api.module, nullptr);
  DrafcoreApi noCreate = api;
  noCreate.CadCreate = nullptr;
  EXPECT_FALSE(EnsureProjectDrawing(folder.path(), "cad/drawing.vec", &error, &noCreate));
  EXPECT_EQ(error, "drafcore create/save API unavailable (rebuild Drafcore)");
  dlclose(api.module);
}

TEST(ProjectDrawing, PathLengthAndAFolderInTheWay) {
  DrafcoreApi api = LoadEngineEntriesForTest();
  ASSERT_NE(api.module, nullptr);
  TestFolder folder;
  std::string error;
  const std::string base = std::filesystem::absolute(folder.path()).string() + "/";
  // An absolute path of 255 characters is made; one of 256 is refused and
  // nothing is written.
  const std::string fits = std::string(255 - base.size() - 4, 'a') + ".vec";
  ASSERT_TRUE(EnsureProjectDrawing(folder.path(), fits, &error, &api)) << error;
  EXPECT_TRUE(IsUsableDrawingFile(folder / fits));
  const std::string longer = std::string(256 - base.size() - 4, 'b') + ".vec";
  EXPECT_FALSE(EnsureProjectDrawing(folder.path(), longer, &error, &api));
  EXPECT_EQ(error, "CAD path too long for Drafcore (max 255 characters)");
  EXPECT_FALSE(std::filesystem::exists(folder / longer));
  // A folder at the drawing's path is no drawing and cannot be replaced.
  std::filesystem::create_directories(folder / "taken.vec");
  EXPECT_FALSE(EnsureProjectDrawing(folder.path(), "taken.vec", &error, &api));
  EXPECT_EQ(error, "CadFileSaveAs failed: " + base + "taken.vec");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);  // no temporary left
  dlclose(api.module);
}

}  // namespace
