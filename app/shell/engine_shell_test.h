#pragma once
// Test helper: a shell on a hidden OpenGL window with the real CAD engine of
// the build (skipped when the engine is not built), its settings in a fresh
// folder and a stand-in stereo. Tests derive from it and open their project.
#include <gdal.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/gl_test_context.h"
#include "app/platform/imgui_test_frame.h"
#include "app/shell/app_shell.h"
#include "app/shell/fake_stereo_link.h"
#include "pg/ground/coarse_surface.h"
#include "pg/mapupdate/map_correction.h"
#include "pg/ground/surface_texture.h"
#include "pg/photo_block.h"
#include "project/layout.h"
#include "project/storage.h"
#include "synthetic_project.h"
#include "tests/support/test_folder.h"

namespace lumetra {

// The mosaic of WriteSurfaceAndMosaic: kMosaicSide texels a side.
inline constexpr int kMosaicSide = 10;

class EngineShellTest : public GlTest {
 protected:
  void SetUp() override {
    // As the program does at its start, before any worker reads a raster: the
    // drivers' registration is not safe from two threads at once.
    GDALAllRegister();
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const char* bin = std::getenv("LUMETRA_BIN_DIR");
    const std::filesystem::path engine = std::filesystem::path(bin ? bin : "bin") / "libdrafcore.so";
    if (!std::filesystem::exists(engine)) GTEST_SKIP() << "no engine at " << engine;
    ::setenv("QV3D_DRAFCORE", engine.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
    shell_.stereo.link = &stereo_;
    shell_.stereo.outputLink = &stereo_;
  }
  void TearDown() override {
    shell_.CloseProject();
    ::unsetenv("QV3D_DRAFCORE");
    GlTest::TearDown();
  }
  // True when SetUp skipped or failed: the derived SetUp returns at once.
  bool NotSetUp() const { return IsSkipped() || HasFatalFailure(); }
  void Frame() {
    ui_.Frame([&] { shell_.DrawFrame(); });
  }
  // Draw commands of the plan's window in the last frame that sample the texture.
  int PlanCommandsWith(unsigned texture) {
    ImGuiWindow* plan = ImGui::FindWindowByName("###Drawing");
    if (!plan || !plan->DrawList || texture == 0) return 0;
    int n = 0;
    for (const ImDrawCmd& cmd : plan->DrawList->CmdBuffer)
      if (cmd.ElemCount > 0 && cmd.GetTexID() == reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture))) ++n;
    return n;
  }
  // A map correction whose heights are the true ones plus shift and whose
  // plan is the true one unless a plan transform is given.
  static mapupdate::MapCorrection ShiftingCorrection(double shift, const mapupdate::PlanCorrection& plan = {}) {
    mapupdate::MapCorrection c;
    c.height.valid = true;
    c.height.label = "costante";
    c.height.terms = mapupdate::Constant;
    c.height.raw = {shift};
    c.plan = plan;
    return c;
  }
  // A map system on the open project whose heights are the true ones plus
  // shift, its plan the true one or the one given (call through ASSERT_NO_FATAL_FAILURE).
  void MapSystemShiftingHeights(double shift, const mapupdate::PlanCorrection& plan = {}) {
    const mapupdate::MapCorrection c = ShiftingCorrection(shift, plan);
    const std::filesystem::path correction = shell_.ProjectFolder() / "aggiornamento_carta" / "correction.json";
    std::filesystem::create_directories(correction.parent_path());
    ASSERT_TRUE(mapupdate::WriteMapCorrection(correction.string(), c));
    ASSERT_TRUE(shell_.terrainWindows.SetMapSystem(correction.string()));
  }
  // A project "job" in the projects folder with an empty block file, enough
  // for the shell to open it with its drawing (call through ASSERT_NO_FATAL_FAILURE).
  void MakeJobProject(std::filesystem::path& folder) {
    folder = projects_ / "job";
    std::filesystem::create_directories(folder / "dataset");
    ASSERT_TRUE(project::Qv3dProject::Create(folder, "job"));
    std::ofstream(folder / "dataset" / "block.json") << "{}";
  }
  // The job project of MakeJobProject opened, with its drawing ready (call
  // through ASSERT_NO_FATAL_FAILURE).
  void OpenJobProject(std::filesystem::path& folder) {
    ASSERT_NO_FATAL_FAILURE(MakeJobProject(folder));
    shell_.projectWindows.FinishOpenProject(folder, "");
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  }

  // A project in folder with the active orientation "o1", whose block holds
  // the images a.tif and b.tif of the projects folder; the block file in
  // blockJson (call through ASSERT_NO_FATAL_FAILURE).
  void MakeTwoImageProject(const std::filesystem::path& folder, const char* name, std::filesystem::path& blockJson) {
    namespace Layout = project::ProjectLayout;
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(project::Qv3dProject::Create(folder, name));
    std::filesystem::create_directories(Layout::OrientationFolder(folder, "o1"));
    ASSERT_TRUE(Layout::SetActiveOrientation(folder, "o1"));
    blockJson = Layout::ActiveBlockJsonPath(folder);
    ASSERT_FALSE(blockJson.empty());
    std::filesystem::create_directories(blockJson.parent_path());
    WriteTwoImageBlock(blockJson);
  }
  // The block of a.tif and b.tif written (again) into blockJson.
  void WriteTwoImageBlock(const std::filesystem::path& blockJson) {
    pg::PhotoBlock block;
    for (const char* image : {"a.tif", "b.tif"}) {
      pg::BlockImage b;
      b.label = image;
      b.stereoPath = (projects_ / image).string();
      block.images.push_back(b);
    }
    ASSERT_TRUE(block.Write(blockJson));
  }

  // surface.json beside the block file, made for it as it is now (or for
  // another block), and its photo mosaic over x 1000..1100, y 2000..2100 in
  // 10 m texels: the west half red, the east half blue; its pixels into
  // mosaic when given (call through ASSERT_NO_FATAL_FAILURE).
  void WriteSurfaceAndMosaic(const std::filesystem::path& blockJson, bool forThisBlock,
                             std::vector<uint8_t>* mosaic = nullptr) {
    constexpr double x0 = 1000, top = 2100, texel = 10;
    const std::filesystem::path surfaceJson = project::ProjectLayout::SurfaceJsonPath(blockJson.parent_path());
    surface::CoarseSurface s;
    s.x0 = x0, s.y0 = top - kMosaicSide * texel, s.step = texel;
    s.cols = s.rows = kMosaicSide + 1;
    s.nodes = s.covered = s.measured = s.cols * s.rows;
    s.z.assign(static_cast<size_t>(s.nodes), 100.0f);
    s.flags.assign(static_cast<size_t>(s.nodes), 1);
    s.groundZ = s.groundMin = s.groundMax = 100;
    s.blockStamp = forThisBlock ? surface::BlockStamp(blockJson) : "another block";
    std::string error;
    ASSERT_TRUE(surface::WriteCoarseSurface(s, surfaceJson, &error)) << error;
    surface::SurfaceTexture t;
    t.x0 = x0, t.top = top, t.texel = texel, t.width = t.height = kMosaicSide;
    for (int r = 0; r < kMosaicSide; ++r)
      for (int c = 0; c < kMosaicSide; ++c) {
        const bool west = c < kMosaicSide / 2;
        t.rgba.insert(t.rgba.end(), {uint8_t(west ? 220 : 10), 20, uint8_t(west ? 30 : 230), 255});
      }
    t.stamp = surface::TextureStamp(s);
    if (mosaic) *mosaic = t.rgba;
    ASSERT_TRUE(surface::WriteSurfaceTexture(t, surface::SurfaceTexturePath(surfaceJson), &error)) << error;
  }

  // A synthetic block of that many images, made in the projects folder and
  // held by the stand-in stereo; null when it cannot be made (the reason in error).
  const synthetic::SyntheticProject* HoldSyntheticBlock(int images, std::string* error) {
    synthetic::SyntheticOptions options;
    options.imageCount = images;
    scene_ = synthetic::MakeSyntheticProject(projects_ / "scene", options, error);
    if (!scene_) return nullptr;
    stereo_.block = true;
    stereo_.blockPtr = &scene_->block;
    return &*scene_;
  }

  TestFolder home_, projects_;
  std::optional<synthetic::SyntheticProject> scene_;
  ImGuiTestContext ui_;
  FakeStereoLink stereo_;
  AppShell shell_;
};

}  // namespace lumetra
