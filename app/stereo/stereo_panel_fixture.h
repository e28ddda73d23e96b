// Test fixture of the stereo panel tests: one synthetic project (a strip of
// prepared frame images over a known terrain) laid out as a Lumetra project
// whose active orientation holds the block, made once per test program.
#pragma once

#include <gtest/gtest.h>

#include <cpl_conv.h>

#include <chrono>
#include <thread>

#include "app/stereo/image_stereo_panel.h"
#include "pg/image_test_rasters.h"
#include "pg/stereo_images.h"
#include "project/layout.h"
#include "synthetic_project.h"
#include "tests/support/wait_until.h"

namespace lumetra::imagestereo::testing {

class SyntheticPanelProject {
 public:
  static const SyntheticPanelProject& Get() {
    static SyntheticPanelProject project;
    return project;
  }
  std::filesystem::path folder;
  synthetic::SyntheticProject synthetic;
  std::string error;

 private:
  SyntheticPanelProject() {
    folder = dir_.path() / "project";
    namespace layout = project::ProjectLayout;
    std::filesystem::create_directories(folder);
    const std::string orientation = layout::CreateOrientation(folder, "synthetic", &error);
    if (orientation.empty() || !layout::SetActiveOrientation(folder, orientation, &error)) return;
    synthetic::SyntheticOptions o;
    o.imageCount = 4;
    o.widthPx = 480;
    o.heightPx = 360;
    o.focalPx = 450;
    auto made = synthetic::MakeSyntheticProject(layout::OrientationFolder(folder, orientation), o, &error);
    if (!made) return;
    synthetic = std::move(*made);
    pg::StereoImageOptions options;
    options.cacheFolder = synthetic.folder / "cache";
    const pg::StereoImageReport r = pg::PrepareStereoImages(synthetic.block, options, {}, nullptr);
    // The preparation leaves its overview options set for the whole process;
    // later tests build plain overviews.
    for (const char* key : {"COMPRESS_OVERVIEW", "PHOTOMETRIC_OVERVIEW", "INTERLEAVE_OVERVIEW", "JPEG_QUALITY_OVERVIEW"}) {
      CPLSetConfigOption(key, nullptr);
    }
    if (r.failed > 0) {
      error = r.messages.empty() ? "prepare failed" : r.messages[0];
      return;
    }
    if (!synthetic::WriteSyntheticBlockFile(synthetic, &error)) return;
    ready_ = true;
  }

 public:
  bool Ready() const { return ready_; }

 private:
  pg::testfx::TempFolder dir_;
  bool ready_ = false;
};

// Waits until the condition holds (within a busy machine's bound).
template <class Condition>
bool WaitFor(Condition&& condition) {
  return lumetra::testing::WaitUntil(std::forward<Condition>(condition), lumetra::testing::NoStep{},
                                     std::chrono::milliseconds(20));
}

// Loads the project into the panel and waits until the first pair is open
// and the ground and parallax jobs have ended.
inline void LoadAndOpen(ImageStereoPanel& panel, const std::filesystem::path& folder) {
  panel.LoadBlock(folder);
  ASSERT_TRUE(panel.block) << panel.loadError;
  ASSERT_TRUE(WaitFor([&] { return panel.groundJob->done.load(); }));
  ASSERT_TRUE(WaitFor([&] {
    panel.TakeFirstPairOpen();
    return panel.firstPairJob == nullptr;
  }));
  ASSERT_TRUE(panel.HasPair()) << panel.pairError;
  if (panel.parallaxJob) {
    ASSERT_TRUE(WaitFor([&] { return panel.parallaxJob->done.load(); }));
  }
  panel.groundKnown = true;
}

// Every test that starts panel jobs ends with them: no worker may outlive
// the test program's files.
class PanelJobsEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { WaitFor([] { return RunningPairJobs() == 0; }); }
};
inline ::testing::Environment* const kPanelJobsEnvironment =
    ::testing::AddGlobalTestEnvironment(new PanelJobsEnvironment);

// The shared project opened in the panel with an 800 x 600 view fitted.
inline void OpenAndFit(ImageStereoPanel& panel) {
  const SyntheticPanelProject& project = SyntheticPanelProject::Get();
  ASSERT_TRUE(project.Ready()) << project.error;
  LoadAndOpen(panel, project.folder);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(panel.FitView(800, 600));
  ASSERT_TRUE(panel.GeometrySetUp());
}

}  // namespace lumetra::imagestereo::testing
