// The companion program's georeferencing through the shell: offered in its
// window over an open project, refused with its reason, and applied as a new
// active orientation that the stereo panel loads.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/json.h"

#include "app/foundation/translate.h"
#include "app/shell/engine_shell_test.h"
#include "app/stereo/image_stereo_panel.h"
#include "project/layout.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

class GeorefOfferShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    folder_ = projects_ / "georef";
    ASSERT_NO_FATAL_FAILURE(MakeTwoImageProject(folder_, "Georef", blockJson_));
    shell_.projectWindows.FinishOpenProject(folder_, "");
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  }
  void WriteMeta(const std::string& operation, const std::string& computedAt) {
    const nlohmann::json meta{{"id", "g"},
                              {"georef",
                               {{"status", "calcolata"},
                                {"operation", operation},
                                {"computedAt", computedAt},
                                {"computedBy", "rilievo"},
                                {"targetCrs", {{"horizontal", "EPSG:32633"}}}}}};
    WriteWholeFile(folder_ / "stereo-project.json", meta.dump());
    fs::last_write_time(folder_ / "stereo-project.json",
                        fs::file_time_type::clock::now() + std::chrono::seconds(++writes_));
  }
  // Frames until the poll (every 2 s) has looked at the file.
  void FramesUntilPolled() {
    shell_.projectWindows.georef.PollNow();
    Frame();
  }
  fs::path folder_, blockJson_;
  int writes_ = 0;
};

TEST_F(GeorefOfferShellTest, OfferedRefusedWithItsReasonThenAppliedAsTheActiveOrientation) {
  if (IsSkipped()) return;
  Frame();
  EXPECT_FALSE(shell_.projectWindows.georef.Offer().offered);
  EXPECT_EQ(shell_.drawingWindows.DrawingEntityCount(), 0);

  // A conversion between systems is offered but not applied.
  WriteMeta("conversione", "2025-06-01T10:20:00Z");
  FramesUntilPolled();
  ASSERT_TRUE(shell_.projectWindows.georef.Offer().offered);
  EXPECT_NE(shell_.projectWindows.georef.Offer().operationLine.find("by rilievo"), std::string::npos);
  shell_.projectWindows.georef.Apply();
  EXPECT_FALSE(shell_.projectWindows.georef.Offer().offered);
  EXPECT_NE(shell_.statusText.find(Translate("lmtr.georef.err.conversion-not-supported")), std::string::npos)
      << shell_.statusText;
  EXPECT_EQ(Layout::CurrentActiveOrientation(folder_), "o1");

  // A system assignment: a new orientation, active, loaded by the stereo panel.
  WriteMeta("assegnazione", "2025-06-02T08:00:00Z");
  FramesUntilPolled();
  ASSERT_TRUE(shell_.projectWindows.georef.Offer().offered);
  shell_.projectWindows.georef.Apply();
  const std::string active = Layout::CurrentActiveOrientation(folder_);
  EXPECT_NE(active, "o1");
  EXPECT_EQ(shell_.statusText, TranslateFormat("lmtr.georef.applied_fmt", active.c_str()));
  Frame();
  ASSERT_TRUE(shell_.stereo.panel->block);
  EXPECT_EQ(shell_.stereo.panel->block->epsg, 32633);
  // Recorded as applied: the file, read again, offers nothing.
  FramesUntilPolled();
  EXPECT_FALSE(shell_.projectWindows.georef.Offer().offered);
}

}  // namespace
}  // namespace lumetra
