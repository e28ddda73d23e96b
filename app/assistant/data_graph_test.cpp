#include "app/assistant/data_graph.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <set>
#include <thread>

#include "app/platform/frame_wake.h"
#include "tests/support/imgui_test_context.h"
#include "tests/support/test_folder.h"

namespace {

const DataGraphNode& Node(const std::vector<DataGraphNode>& nodes, const std::string& id) {
  for (const DataGraphNode& n : nodes) {
    if (n.id == id) return n;
  }
  static DataGraphNode none;
  return none;
}

TEST(DataGraph, StatesFollowTheProjectFacts) {
  // An open project with an empty drawing, no block and images in its folder.
  DataGraphFacts f;
  f.imageCount = 12;
  f.entityCount = 0;
  EXPECT_EQ(DataGraphText(BuildDataGraphNodes(f)),
            "images=have camera=missing(aerial_triangulation) gcp=optional(aerial_triangulation) "
            "orientation=missing(aerial_triangulation) surface=blocked cloud=blocked dsm=blocked ortho=blocked "
            "stereo=blocked drawing=optional(import_cad)");

  // An oriented block of 120 images and 2 cameras from Metashape in EPSG:32633.
  DataGraphFacts o;
  o.oriented = o.imagesInBlock = true;
  o.imageCount = 120;
  o.cameraCount = 2;
  o.orientationSource = OrientationSourceLabel("photoscan-bundler");
  o.orientationNote = "EPSG:32633";
  auto nodes = BuildDataGraphNodes(o);
  EXPECT_EQ(Node(nodes, "images").detail, "120 in the block");
  EXPECT_EQ(Node(nodes, "orientation").detail, "120 images, from Metashape\nEPSG:32633");
  EXPECT_EQ(Node(nodes, "surface").detail, "Made by itself at the opening");
  EXPECT_EQ(Node(nodes, "cloud").action, "dense_dsm_ortho");
  EXPECT_EQ(Node(nodes, "cloud").actionLabel, "Dense cloud");
  EXPECT_EQ(Node(nodes, "drawing").detail, "Not open yet");

  o.satellite = true;
  o.cloudCount = 1;
  o.navigationOnly = true;
  o.orientationSource = OrientationSourceLabel("something new");
  nodes = BuildDataGraphNodes(o);
  EXPECT_EQ(Node(nodes, "images").label, "Satellite scenes");
  EXPECT_EQ(Node(nodes, "surface").state, NodeState::Optional);
  EXPECT_EQ(Node(nodes, "cloud").detail, "Light navigation cloud only");
  EXPECT_EQ(Node(nodes, "cloud").action, "dense_dsm_ortho");
  EXPECT_EQ(Node(nodes, "orientation").detail, "120 images oriented\nEPSG:32633");

  o.triangulationRunning = true;
  EXPECT_EQ(Node(BuildDataGraphNodes(o), "orientation").state, NodeState::Running);
}

TEST(DataGraph, CountsImageFilesOfTheFolderOnly) {
  TestFolder t;
  for (const char* name : {"a.JPG", "b.tiff", "c.Ecw", "d.txt", "e"}) WriteWholeFile(t / name, "x");
  std::filesystem::create_directories(t / "sub");
  WriteWholeFile(t / "sub" / "f.jpg", "x");
  EXPECT_EQ(CountImageFiles(t.path()), 3);
  EXPECT_EQ(CountImageFiles({}), 0);
  EXPECT_EQ(CountImageFiles(t / "missing"), 0);
}

// The running box and the legend pulse in steps: the picture changes a few
// times a second, each frame that draws the graph asks for the next step as
// a timed frame, and nothing more is asked once the graph is not drawn.
TEST(DataGraph, TheRunningPulseAsksForItsStepsOnly) {
  lumetra::testing::ImGuiTestContext context;
  DataGraphFacts f;
  f.imageCount = 12;
  f.triangulationRunning = true;
  const std::vector<DataGraphNode> nodes = BuildDataGraphNodes(f);
  ASSERT_EQ(Node(nodes, "orientation").state, NodeState::Running);
  // One interface frame with the graph of `shown` in a window, or without it (null).
  const auto frame = [&](const std::vector<DataGraphNode>* shown) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 800));
    ImGui::Begin("graph");
    if (shown) DrawDataGraph(*shown, {});
    ImGui::End();
    ImGui::Render();
    return lumetra::platform::DrawDataDigest(ImGui::GetDrawData());
  };
  frame(&nodes);
  lumetra::platform::TakeTimedPicture();
  while (lumetra::platform::TakeWantedFrameDelay() >= 0) {
  }
  // Two seconds of frames at 60 a second.
  std::set<uint64_t> pictures;
  uint64_t last = frame(&nodes);
  int changes = 0;
  for (int i = 0; i < 120; ++i) {
    const uint64_t picture = frame(&nodes);
    EXPECT_TRUE(lumetra::platform::TakeTimedPicture()) << "frame " << i;
    const double wanted = lumetra::platform::TakeWantedFrameDelay();
    EXPECT_GE(wanted, 0) << "frame " << i;
    EXPECT_LE(wanted, 0.25) << "frame " << i;
    changes += picture != last;
    pictures.insert(picture);
    last = picture;
  }
  EXPECT_GE(changes, 4) << "the running box does not pulse";
  EXPECT_LE(changes, 20) << "the pulse changes the picture in nearly every frame";
  EXPECT_GE(pictures.size(), 3u);
  // With nothing being made nothing pulses, the legend neither: the picture
  // stands still and asks for no frame.
  DataGraphFacts still = f;
  still.triangulationRunning = false;
  const std::vector<DataGraphNode> idle = BuildDataGraphNodes(still);
  frame(&idle);
  const uint64_t idlePicture = frame(&idle);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(frame(&idle), idlePicture) << "frame " << i;
    EXPECT_FALSE(lumetra::platform::TakeTimedPicture()) << "frame " << i;
  }
  frame(nullptr);
  EXPECT_FALSE(lumetra::platform::TakeTimedPicture());
  // The step asked for by the last frame with the graph comes due; none after it.
  for (int i = 0; i < 100 && lumetra::platform::TakeWantedFrameDelay() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LT(lumetra::platform::TakeWantedFrameDelay(), 0);
}

}  // namespace

namespace {

// A left click on a box returns its next step only while that step can be
// started now; a click elsewhere, or on a box whose step cannot start, nothing.
TEST(DataGraph, AClickOnAStartableBoxReturnsItsStep) {
  lumetra::testing::ImGuiTestContext context;
  DataGraphFacts f;  // no images: the images box asks for an import
  const std::vector<DataGraphNode> nodes = BuildDataGraphNodes(f);
  ASSERT_EQ(Node(nodes, "images").action, "import_orientation");
  ImVec2 origin;
  // One frame with the mouse at `at` (relative to the graph's corner),
  // pressed or not; what the graph returned.
  const auto frame = [&](const std::vector<std::string>& startable, ImVec2 at, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(origin.x + at.x, origin.y + at.y);
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 800));
    ImGui::Begin("graph", nullptr, ImGuiWindowFlags_NoMove);
    origin = ImGui::GetCursorScreenPos();
    const std::string clicked = DrawDataGraph(nodes, startable);
    ImGui::End();
    ImGui::Render();
    return clicked;
  };
  frame({}, ImVec2(-100, -100), false);
  const float s = ImGui::GetFontSize();
  ASSERT_GT(s, 0);
  const ImVec2 inImages(2 * s, 1.4f * s + 2 * s);
  struct Case {
    std::vector<std::string> startable;
    ImVec2 at;
    std::string expected;
  } cases[] = {
      {{"import_orientation"}, inImages, "import_orientation"},
      {{"aerial_triangulation"}, inImages, ""},  // the images box's step is not startable
      {{"import_orientation"}, ImVec2(2 * s, 0.5f * s), ""},  // the column heads are no box
  };
  for (const Case& c : cases) {
    frame(c.startable, c.at, false);
    EXPECT_EQ(frame(c.startable, c.at, true), c.expected) << c.expected;
    frame(c.startable, c.at, false);
  }
}

}  // namespace
