/*
 * Tests the preview's path and the written PNG directly, then the rendering through a whole
 * AppShell. The direct tests use small images made in memory and read the results back with stb.
 * The shell test builds a project on disk with a synthetic block and a fake stereo link, then
 * calls the preview's Update by hand, since no frame loop runs here.
 */
#include "app/shell/project_preview.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <chrono>
#include <thread>

#include "app/shell/app_shell.h"
#include "app/shell/fake_stereo_link.h"
#include "project/layout.h"
#include "project/storage.h"
#include "synthetic_project.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The configuration folder is redirected into the test folder first, because the archive's picture
// goes into the per-user cache. The archives named here are never created: the path is worked out
// without them.
TEST(ProjectPreviewTest, PathOfAFolderAndOfAnArchive) {
  TestFolder folder;
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  EXPECT_EQ(ProjectPreviewPath(folder.path()), folder / "preview.png");
  const fs::path cached = ProjectPreviewPath(folder / "site.qv3d");
  EXPECT_EQ(cached.parent_path(), folder / "config" / "Lumetra" / "thumbs");
  EXPECT_TRUE(fs::is_directory(cached.parent_path()));
  // 16 hexadecimal digits, padded with zeros, and the 4 characters of ".png".
  EXPECT_EQ(cached.filename().string().size(), 16u + 4u);
  EXPECT_EQ(ProjectPreviewPath(folder / "site.qv3d"), cached);
  // Another spelling of the same archive names the same picture.
  fs::create_directories(folder / "sub");
  EXPECT_EQ(ProjectPreviewPath(folder / "sub" / ".." / "." / "site.qv3d"), cached);
  EXPECT_NE(ProjectPreviewPath(folder / "other.qv3d"), cached);
}

TEST(ProjectPreviewTest, PictureSizeFollowsTheImage) {
  TestFolder folder;
  // One image that is halved, one under the limit that keeps its size, and one so flat that its
  // height would round to 0.
  const std::pair<std::pair<int, int>, std::pair<int, int>> cases[] = {
      {{1024, 576}, {512, 288}}, {{300, 200}, {300, 200}}, {{2000, 1}, {512, 1}}};
  for (const auto& [given, written] : cases) {
    const std::vector<uint8_t> rgba(static_cast<size_t>(given.first) * given.second * 4, 128);
    const fs::path file = folder / (std::to_string(given.first) + ".png");
    ASSERT_TRUE(SavePreviewPng(file, rgba.data(), given.first, given.second));
    int w = 0, h = 0, n = 0;
    ASSERT_TRUE(stbi_info(file.c_str(), &w, &h, &n)) << file;
    EXPECT_EQ(std::make_pair(w, h), written) << given.first << " x " << given.second;
  }
}

TEST(ProjectPreviewTest, PictureIsAtMost512WideAndTurnedUpright) {
  TestFolder folder;
  // 1024 x 2 pixels given bottom row first: the bottom row red, the top blue.
  std::vector<uint8_t> rgba(1024 * 2 * 4, 0);
  // Only one colour byte per pixel is set, so alpha stays 0. The writer drops alpha, so the
  // colours must still arrive.
  for (int x = 0; x < 1024; ++x) {
    rgba[x * 4] = 255;                  // bottom row: red
    rgba[(1024 + x) * 4 + 2] = 255;     // top row: blue
  }
  // Nothing in this test creates "sub", so a successful write also shows that the missing parent
  // folder is made.
  const fs::path file = folder / "sub" / "preview.png";
  ASSERT_TRUE(SavePreviewPng(file, rgba.data(), 1024, 2));
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  int w = 0, h = 0, n = 0;
  // Three channels are asked for, so byte 2 of the first pixel is its blue value.
  unsigned char* png = stbi_load(file.c_str(), &w, &h, &n, 3);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(w, 512);
  // Two rows shrink to 512 / 1024 * 2 = 1. That row reads source row 2 - 1 - 0 = 1, the last one
  // given.
  EXPECT_EQ(h, 1);
  EXPECT_EQ(png[2], 255);  // the picture's only row is the top: blue
  stbi_image_free(png);
  EXPECT_FALSE(SavePreviewPng(file, nullptr, 4, 4));
  // The buffer is valid here, so it is the zero width alone that is refused.
  EXPECT_FALSE(SavePreviewPng(file, rgba.data(), 0, 4));
}

TEST(ProjectPreviewTest, ShellRendersThePreviewOncePerBlockState) {
  TestFolder home, projects;
  ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  ::setenv("QV3D_DRAFCORE", (home / "no-engine.so").c_str(), 1);
  const fs::path folder = projects / "site";
  fs::create_directories(folder);
  ASSERT_TRUE(project::Qv3dProject::Create(folder, "Site"));
  namespace layout = project::ProjectLayout;
  fs::create_directories(layout::OrientationFolder(folder, "run1"));
  ASSERT_TRUE(layout::SetActiveOrientation(folder, "run1"));
  synthetic::SyntheticOptions options;
  options.imageCount = 3;
  std::string error;
  auto scene = synthetic::MakeSyntheticProject(projects / "scene", options, &error);
  ASSERT_TRUE(scene) << error;
  // The scene is generated in its own folder, but its block file is redirected into the active
  // orientation of the project under test. Without this the shell would open a project with no
  // block.
  scene->blockFile = layout::BlockJsonPath(layout::OrientationFolder(folder, "run1"));
  fs::create_directories(scene->blockFile.parent_path());
  ASSERT_TRUE(synthetic::WriteSyntheticBlockFile(*scene, &error)) << error;

  ASSERT_EQ(layout::ActiveBlockJsonPath(folder), scene->blockFile);
  AppShell shell;
  FakeStereoLink stereo;
  // The fake link hands out the scene's block by pointer, so scene has to outlive its use by the
  // shell.
  stereo.block = true;
  stereo.blockPtr = &scene->block;
  shell.stereo.link = &stereo;
  shell.projectWindows.FinishOpenProject(folder, "");
  ASSERT_TRUE(shell.ProjectOpen());
  // Without a height for the ground the preview waits.
  shell.projectWindows.preview.Update();
  EXPECT_FALSE(shell.projectWindows.preview.Rendering());
  // The ground height is the only thing changed since the refused Update, so it must be what lets
  // the rendering start.
  stereo.height = scene->terrain.baseZ;
  ::testing::internal::CaptureStderr();
  shell.projectWindows.preview.Update();
  ASSERT_TRUE(shell.projectWindows.preview.Rendering());
  // The second callable runs Update between the checks, as the frame loop would, so that a
  // finished rendering is noticed.
  lumetra::testing::WaitUntil([&] { return !shell.projectWindows.preview.Rendering(); },
                              [&] { shell.projectWindows.preview.Update(); }, std::chrono::milliseconds(10));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(shell.projectWindows.preview.Rendering());
  // The count of 3 matches options.imageCount above.
  EXPECT_THAT(log, HasSubstr("[preview] written " + (folder / "preview.png").string() + ": 3 images"));
  EXPECT_TRUE(fs::exists(folder / "preview.png"));
  // The same block state is not rendered again.
  shell.projectWindows.preview.ForgetJudged();
  shell.projectWindows.preview.Update();
  EXPECT_FALSE(shell.projectWindows.preview.Rendering());
  ::unsetenv("QV3D_DRAFCORE");
}

}  // namespace
}  // namespace lumetra
