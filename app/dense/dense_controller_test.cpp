// The dense controller with stand-in densor and octor scripts. Sections:
//   runs            a dense run followed, water zones, octor, failures, cancel,
//                   the solid progress, stopped runs, the job window, areas
//   programs        command lines and the area, missing programs, the orthophoto
//   the shown cloud octor's cloud, the stereo eyes
//   estimate        run time per level, object kind, the proposal
//   layers          DSM import, the roof mask, the draped photo
//   light clouds    the base cloud, the navigation cloud, the product summary
//   appearance      sample status texts, the confidence range, the point appearance
#include "app/foundation/gl_test_context.h"
#include "app/dense/dense_controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include <gdal_priv.h>
#include <imgui_internal.h>

#include "app/platform/imgui_test_frame.h"
#include "app/foundation/settings.h"
#include "base/log.h"
#include "app/foundation/translate.h"
#include "app/assistant/scripted_transport_test.h"
#include "app/stereo/stereo_view_geometry.h"
#include "pg/ground/coarse_surface.h"
#include "pg/las_file.h"
#include "pg/mapupdate/report_charts.h"
#include "pg/photo_block.h"
#include "pg/stereo_pair.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"
#include "tools/octor/test_las.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The shell's start of a fake program: the options it is given are in $out,
// $cancel and $enough, wait_for waits up to 5 minutes (a busy machine's bound)
// for a file, and it records its arguments in args.txt of its output folder.
// Its files appear whole, as densor writes them: made beside and moved in.
const char* const kPrologue = R"(#!/bin/sh
out=""; cancel=""; enough=""; prev=""
for a in "$@"; do
  case "$prev" in --out|--output) out="$a";; --cancel-file) cancel="$a";; --enough-file) enough="$a";; esac
  prev="$a"
done
wait_for() { i=0; while [ ! -f "$1" ] && [ $i -lt 6000 ]; do sleep 0.05; i=$((i+1)); done; }
[ -n "$out" ] && printf '%s\n' "$@" > "$out/args-$(basename "$0").txt"
)";

// A project whose current block has the active orientation "o1", with the
// fake densor and octor in a program folder beside it.
class DenseControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiLanguage("en");
    // The raster drivers registered before any reader thread, as the program does at its start.
    GDALAllRegister();
    project = root / "project";
    fs::create_directories(project / "dataset" / "orientamenti" / "o1");
    WriteWholeFile(project / "dataset" / "attivo.txt", "o1\n");
    products = project / "dataset" / "orientamenti" / "o1" / "prodotti";
    bin = root / "bin";
    fs::create_directories(bin);
    // octor: the octree folder's metadata once the cloud is read.
    Program("octor", "mkdir -p \"$out/octree\" && echo '  [Sorting] 50.0%  1/2 elapsed=0s eta=0s' && "
                     "echo '{}' > \"$out/octree/octree_metadata.json\"\n");
    controller.SetProgramFolder(bin);
    controller.OpenProject(project, settings);
  }

  void Program(const std::string& name, const std::string& body) {
    const fs::path path = bin / name;
    WriteWholeFile(path, std::string(kPrologue) + body);
    ::chmod(path.c_str(), 0755);
  }

  // A 2.5D run with roofs rebuilt and water recognised by Velmo, which is
  // reached through `transport` and looks at `mosaic`.
  void AskVelmo(const std::shared_ptr<PhotoMosaic>& mosaic, const std::shared_ptr<IAssistantTransport>& transport) {
    controller.Water().hooks.mosaic = [mosaic] { return mosaic; };
    controller.Water().hooks.route = [](AssistantRoute& r) {
      r.kind = 1, r.url = "https://service.example/chat", r.bearerToken = "t";
      return true;
    };
    controller.Water().hooks.transport = [transport] { return transport; };
    settings.denseObjectMode = 1;
    settings.denseRoofFill = settings.denseWaterAi = true;
  }

  // Polls like the frame loop until done says so (or a busy machine's bound).
  void PollUntil(const std::function<bool()>& done) {
    lumetra::testing::WaitUntil(done, [&] { controller.Poll(settings, nullptr); });
  }

  // Another controller on the project, as at a reopening, with the block
  // on a ground 20 m high.
  void OpenOnGround(DenseCloudController& other, const pg::PhotoBlock& block) {
    other.SetProgramFolder(bin);
    other.OpenProject(project, settings);
    other.SetBlock(&block);
    other.Estimate().groundHeight = 20;
  }

  // Polls like the frame loop until no job runs.
  void RunToEnd() {
    lumetra::testing::WaitUntil([&] { return !controller.JobRunning(); }, [&] {
      controller.Poll(settings, [this](const char* reason) { saves.push_back(reason); });
    });
    controller.Poll(settings, nullptr);
    ASSERT_FALSE(controller.JobRunning());
  }

  // A dense run whose densor hands over these points (LAS point format
  // `format`, with a report of 0.5 m spacing when `report`), polled to its
  // end with its layer shown.
  void GenerateCloudOf(const std::vector<pg::LasPoint>& points, int format, bool report) {
    octree::testing::WriteTestLas(root / "source.las", format, points);
    Program("densor", "cp \"" + (root / "source.las").string() + "\" \"$out/cloud.las\"; echo \"LASREADY $out/cloud.las\"\n" +
                          std::string(report ? "echo '{\"gsd\": 0.5}' > \"$out/report.json\"; " : "") +
                          "echo x > \"$out/cloud.laz\"\n");
    settings.denseObjectMode = 1;
    controller.StartGenerate(nullptr, settings);
    RunToEnd();
    ASSERT_NE(controller.ShownOctree(), nullptr) << controller.StatusMessage();
  }

  // Nine red points 8 m apart around (1012, 2010), rising by `slope` m each.
  static std::vector<pg::LasPoint> NineRedPoints(double slope) {
    std::vector<pg::LasPoint> points;
    for (int i = 0; i < 9; ++i) {
      pg::LasPoint p;
      p.x = 1004 + (i % 3) * 8;
      p.y = 2002 + (i / 3) * 8;
      p.z = 100 + i * slope;
      p.red = 65535;
      points.push_back(p);
    }
    return points;
  }

  // The panel in a test interface context: its title, one frame of it, and
  // its window after a first frame.
  static std::string PanelTitle() { return std::string(Translate("lmtr.dense.panel")) + "##DenseCloudPanel"; }
  ImGuiWindow* FirstPanelFrame(ImGuiTestContext& ui) {
    ui.Frame(drawPanel);
    return ImGui::FindWindowByName(PanelTitle().c_str());
  }

  TestFolder root;
  fs::path project, products, bin;
  AppSettings settings;
  DenseCloudController controller;
  std::vector<std::string> saves;
  bool panelOpen = true;
  const std::function<void()> drawPanel = [this] { controller.DrawPanel(&panelOpen, settings, nullptr); };
};

TEST_F(DenseControllerTest, ADenseRunIsFollowedShownEarlyAndRegistered) {
  Program("densor",
          "echo 'PROGRESS depth 3 10'\n"
          "echo 'Soglia: 0.3'\n"
          "echo x > \"$out/cloud.las\"; echo \"LASREADY $out/cloud.las\"\n"
          "echo 'PROGRESS output 1 3 LAZ'\n"
          "sleep 1; echo x > \"$out/cloud.laz\"; echo x > \"$out/dsm.tif\"\n"
          "echo '{\"points\": 2500000, \"dsmCell\": 0.1, \"gsd\": 0.05, \"matchedMpx\": 20, "
          "\"seconds\": {\"total\": 40}, \"sgmDevice\": \"CPU\", \"unmeasured\": {\"areaM2\": 12}, "
          "\"coverage\": {\"coveredShare\": 0.79, \"largeEmpty\": true, \"setting\": \"--pair-overlap 0.2\"}}' > "
          "\"$out/report.json\"\n");
  settings.denseObjectMode = 1;
  settings.denseChainOrtho = false;
  controller.StartGenerate(nullptr, settings);
  const fs::path run = products / "densa";
  ASSERT_EQ(controller.RunFolder(), run);
  EXPECT_EQ(ReadWholeFile(run / "resume.txt"), "level 1\nmode 2.5d\ncoarse 1\n");
  RunToEnd();

  EXPECT_TRUE(controller.StatusIsNotice());
  EXPECT_EQ(controller.StatusMessage().rfind("Done in ", 0), 0u) << controller.StatusMessage();
  EXPECT_NE(controller.StatusMessage().find("2.5 million points, DSM at 10 cm"), std::string::npos);
  EXPECT_NE(controller.StatusNotes().find("12 m"), std::string::npos);
  // The setting densor names is the panel's control, as a window user finds it.
  EXPECT_NE(controller.StatusNotes().find("21% of the ground seen by two or more photos has no height: Pair overlap "
                                          "0.20 (Dense cloud panel, New dense cloud) also pairs"),
            std::string::npos)
      << controller.StatusNotes();
  EXPECT_EQ(controller.StatusNotes().find("--pair-overlap"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(run / "args-densor.txt").find("--pair-overlap"), std::string::npos)
      << "densor's own default is not passed";
  // octor ran on the announced LAS beside densor; the LAS went once the LAZ was there.
  EXPECT_EQ(ReadWholeFile(run / "args-octor.txt"),
            "--input\n" + (run / "cloud.las").string() + "\n--output\n" + run.string() + "\n--no-outlier-filter\n");
  EXPECT_FALSE(fs::exists(run / "cloud.las"));
  EXPECT_FALSE(fs::exists(run / "resume.txt"));
  EXPECT_EQ(ReadWholeFile(products / "shown.txt"), "densa\n");
  EXPECT_EQ(controller.ShownFolder(), run);
  EXPECT_DOUBLE_EQ(controller.CloudSpacing(), 0.05);
  ASSERT_EQ(controller.Layers().size(), 1u);
  EXPECT_TRUE(controller.Layers()[0].hasOctree);
  EXPECT_TRUE(controller.Layers()[0].hasDsm);
  // The time model learned from the report: 40 s over 20 matched megapixels.
  EXPECT_DOUBLE_EQ(settings.denseSecondsPerMpx, 2.0);
  EXPECT_EQ(saves, std::vector<std::string>{"dense time model"});
  // A project opened again finds its shown product.
  DenseCloudController again;
  again.SetProgramFolder(bin);
  again.OpenProject(project, settings);
  EXPECT_EQ(again.ShownFolder(), run);

  // The overlap the note names, set in the panel, goes to densor and into the
  // run's settings (a stopped run with another overlap is not resumed).
  settings.densePairOverlap = 0.2;
  controller.StartGenerate(nullptr, settings);
  const fs::path paired = controller.RunFolder();
  EXPECT_EQ(ReadWholeFile(paired / "resume.txt"), "level 1\nmode 2.5d\ncoarse 1\npairs 0.20\n");
  RunToEnd();
  EXPECT_NE(ReadWholeFile(paired / "args-densor.txt").find("--pair-overlap\n0.20\n"), std::string::npos)
      << ReadWholeFile(paired / "args-densor.txt");
}

// The run waits for the assistant's water zones, starts with them, and a
// second run on the same mosaic asks nothing and uses the kept answer.
TEST_F(DenseControllerTest, WaterZonesAreAskedOncePerMosaicAndHandedToDensor) {
  Program("densor", "echo x > \"$out/cloud.laz\"\n");
  auto mosaic = std::make_shared<PhotoMosaic>();
  mosaic->originX = 1000, mosaic->originY = 2000, mosaic->metresPerPixel = 0.5;
  mosaic->width = 40, mosaic->height = 30;
  mosaic->pixels.assign(40 * 30 * 4, 120);
  mosaic->stamp = "block-7";
  std::vector<ScriptedTransport::Seen> seen;
  auto transport = std::make_shared<ScriptedTransport>(
      std::deque<PostResult>{Answered(R"({"content": [{"type": "tool_use", "id": "a", "name": "report_water_zones",
          "input": {"water": true, "note": "a pond", "zones": [{"kind": "pond", "polygon": [{"x": 0, "y": 0},
          {"x": 10, "y": 0}, {"x": 10, "y": 10}]}]}}], "stop_reason": "tool_use"})")},
      &seen);
  AskVelmo(mosaic, transport);
  // A shown product that could have its orthophoto made, but not while the
  // dense run waits for the answer.
  fs::create_directories(products / "shown_layer");
  WriteWholeFile(products / "shown_layer" / "dsm.tif", "x");
  WriteWholeFile(project / "dataset" / "orientamenti" / "o1" / "block.json", "{}");
  controller.ScanLayers();
  controller.ShowLayer(products / "shown_layer");
  ASSERT_TRUE(controller.CanStartOrtho());
  controller.StartGenerate(nullptr, settings);
  EXPECT_TRUE(controller.JobRunning());
  EXPECT_EQ(controller.PhaseKey(), "water");
  EXPECT_FALSE(controller.CanStartOrtho());
  const fs::path run = controller.RunFolder();
  RunToEnd();
  ASSERT_EQ(seen.size(), 1u);
  const fs::path file = products / "water_zones.txt";
  EXPECT_EQ(ReadWaterZonesStamp(file).value_or(""), "block-7");
  const std::string args = ReadWholeFile(run / "args-densor.txt");
  EXPECT_NE(args.find("--water-zones\n" + file.string() + "\n"), std::string::npos) << args;
  EXPECT_EQ(controller.WaterNote(), "Velmo saw water in 1 zones: a pond");

  controller.StartGenerate(nullptr, settings);
  EXPECT_NE(controller.PhaseKey(), "water");
  const fs::path second = controller.RunFolder();
  RunToEnd();
  EXPECT_EQ(seen.size(), 1u);  // not asked again
  EXPECT_NE(ReadWholeFile(second / "args-densor.txt").find("--water-zones"), std::string::npos);

  // Another mosaic and a service that cannot be reached: the geometry alone.
  mosaic->stamp = "block-8";
  controller.StartGenerate(nullptr, settings);
  const fs::path third = controller.RunFolder();
  RunToEnd();
  EXPECT_EQ(ReadWholeFile(third / "args-densor.txt").find("--water-zones"), std::string::npos);
  EXPECT_EQ(controller.WaterNote(),
            "Velmo could not say where the water is (Velmo could not be reached: timed out): the geometry alone.");
}

// A cancel while the assistant is asked drops the run: the answer that comes
// is still kept for the mosaic, and densor never starts.
TEST_F(DenseControllerTest, ACancelWhileVelmoIsAskedKeepsTheAnswerAndStartsNothing) {
  Program("densor", "echo x > \"$out/cloud.laz\"\n");
  auto mosaic = std::make_shared<PhotoMosaic>();
  mosaic->metresPerPixel = 1, mosaic->width = 20, mosaic->height = 10;
  mosaic->pixels.assign(20 * 10 * 4, 90);
  mosaic->stamp = "block-9";
  auto transport = std::make_shared<ScriptedTransport>(std::deque<PostResult>{
      Answered(R"({"content": [{"type": "tool_use", "id": "a", "name": "report_water_zones",
          "input": {"water": false, "note": "dry", "zones": []}}], "stop_reason": "tool_use"})")});
  AskVelmo(mosaic, transport);
  controller.StartGenerate(nullptr, settings);
  ASSERT_EQ(controller.PhaseKey(), "water");
  const fs::path run = controller.RunFolder();
  controller.Cancel();
  EXPECT_TRUE(controller.JobRunning());  // the request ends on its own
  RunToEnd();
  EXPECT_EQ(ReadWaterZonesStamp(products / "water_zones.txt").value_or(""), "block-9");
  EXPECT_FALSE(fs::exists(run / "args-densor.txt"));
  EXPECT_EQ(controller.WaterNote(), "Velmo saw no water: nothing is made flat. dry");
}

// Without a photo mosaic the run starts at once with the geometry alone; the
// log says so only where the host keeps mosaics and has none yet.
TEST_F(DenseControllerTest, WaterZonesWithoutAMosaicStartDensorAtOnce) {
  Program("densor", "echo x > \"$out/cloud.laz\"\n");
  settings.denseObjectMode = 1;
  settings.denseRoofFill = settings.denseWaterAi = true;
  const std::string noMosaic = "water zones: no photo mosaic yet, the geometry alone";
  struct Case {
    bool hostKeepsMosaics;
    bool logged;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.hostKeepsMosaics ? "host without a mosaic yet" : "host that keeps no mosaic");
    controller.Water().hooks.mosaic = nullptr;
    if (c.hostKeepsMosaics) controller.Water().hooks.mosaic = [] { return std::shared_ptr<PhotoMosaic>(); };
    const fs::path log = root / (c.hostKeepsMosaics ? "with.log" : "without.log");
    ASSERT_TRUE(lumetra::base::OpenLogSinkFile(log));
    controller.StartGenerate(nullptr, settings);
    EXPECT_EQ(controller.PhaseKey(), "start");
    const fs::path run = controller.RunFolder();
    RunToEnd();
    lumetra::base::CloseLogSinkFile();
    EXPECT_EQ(ReadWholeFile(log).find(noMosaic) != std::string::npos, c.logged) << ReadWholeFile(log);
    EXPECT_EQ(ReadWholeFile(run / "args-densor.txt").find("--water-zones"), std::string::npos);
  }
}

TEST_F(DenseControllerTest, OctorRunsAfterDensorAndItsFailureKeepsTheCloud) {
  Program("densor", "echo x > \"$out/cloud.laz\"\n");
  Program("octor", "echo 'cannot read the cloud'; exit 1\n");
  controller.StartGenerate(nullptr, settings);
  const fs::path run = controller.RunFolder();
  RunToEnd();
  EXPECT_TRUE(fs::exists(run / "args-octor.txt"));
  EXPECT_TRUE(controller.StatusIsNotice());
  EXPECT_EQ(controller.StatusMessage(), "Point cloud made and saved.");
  EXPECT_NE(controller.StatusNotes().find("generate again"), std::string::npos);
  EXPECT_TRUE(fs::exists(run / "resume.txt"));  // a stopped run: Generate goes on in it
  EXPECT_EQ(controller.StatusNotes().find("ended by the system"), std::string::npos);

  // octor ended by the system: the note says so before what to do.
  Program("octor", "kill -9 $$\n");
  controller.StartGenerate(nullptr, settings);
  RunToEnd();
  EXPECT_EQ(controller.StatusMessage(), "Point cloud made and saved.");
  EXPECT_NE(controller.StatusNotes().find("octor was ended by the system (SIGKILL)"), std::string::npos)
      << controller.StatusNotes();
}

TEST_F(DenseControllerTest, AFailedRunShowsTheErrorLineAndIsResumedWithTheSameSettings) {
  Program("densor", "echo 'PROGRESS depth 1 4'\necho '== ERRORE =='\necho 'disk full'\necho 'bye'\nexit 1\n");
  controller.StartGenerate(nullptr, settings);
  RunToEnd();
  EXPECT_FALSE(controller.StatusIsNotice());
  EXPECT_EQ(controller.StatusMessage(), "Failed (exit code 1).\ndisk full");

  controller.StartGenerate(nullptr, settings);
  EXPECT_EQ(controller.RunFolder(), products / "densa");
  RunToEnd();
  settings.denseLevel = 2;
  controller.StartGenerate(nullptr, settings);
  EXPECT_EQ(controller.RunFolder(), products / "densa_2");
  RunToEnd();
}

// densor ended by the system (the kernel's SIGKILL when memory runs out) and
// a failure without an error block: the operator reads the cause, never a
// progress line as the error.
TEST_F(DenseControllerTest, ARunEndedByTheSystemSaysSoWithItsMemory) {
  Program("densor", "echo 'PROGRESS depth 1 4'\necho 'avanzamento: profondità 1/4 (3 s)'\nkill -9 $$\n");
  controller.StartGenerate(nullptr, settings);
  RunToEnd();
  EXPECT_FALSE(controller.StatusIsNotice());
  const std::string killed = controller.StatusMessage();
  EXPECT_EQ(killed.rfind("densor was ended by the system (SIGKILL) after using ", 0), 0u) << killed;
  EXPECT_NE(killed.find(" MB of memory: the computer most likely ran out of memory."), std::string::npos) << killed;
  EXPECT_NE(killed.find("choose a lower level"), std::string::npos) << killed;
  EXPECT_EQ(killed.find("avanzamento"), std::string::npos) << killed;

  Program("densor", "echo 'PROGRESS depth 1 4'\necho 'no stereo partner for 3 images'\n"
                    "echo 'avanzamento: profondità 1/4 (3 s)'\nexit 2\n");
  controller.StartGenerate(nullptr, settings);
  RunToEnd();
  EXPECT_EQ(controller.StatusMessage(), "Failed (exit code 2).\nno stereo partner for 3 images");
}

TEST_F(DenseControllerTest, CancelWritesTheCancelFileAndTheRunEndsCancelled) {
  Program("densor",
          "echo 'PROGRESS depth 3 10'\n"
          "wait_for \"$cancel\"\n"
          "cat \"$cancel\" > \"$out/seen.txt\"; exit 3\n");
  controller.StartGenerate(nullptr, settings);
  const fs::path run = controller.RunFolder();
  PollUntil([&] { return !controller.ProgressText().empty(); });
  EXPECT_EQ(controller.ProgressText(), "3/10");
  EXPECT_FLOAT_EQ(controller.ProgressFraction(), 0.3f);
  EXPECT_EQ(controller.PhaseKey(), "depth");
  EXPECT_EQ(controller.StatusText().rfind("Dense cloud: Matching the images (depth maps) 3/10 (", 0), 0u);
  controller.Cancel();
  EXPECT_TRUE(controller.CancelRequested());
  RunToEnd();
  EXPECT_EQ(ReadWholeFile(run / "seen.txt"), "cancel\n");
  EXPECT_EQ(controller.StatusMessage(), "Cancelled.");
}

// A second cancel writes the file again but keeps the grace time of the
// first; in the octree phase a cancel ends densor and octor at once, with no
// cancel file, as neither would read it there.
TEST_F(DenseControllerTest, ASecondCancelKeepsTheGraceTimeAndTheOctreePhaseEndsAtOnce) {
  Program("densor",
          "echo 'PROGRESS depth 3 10'\n"
          "wait_for \"$cancel\"; wait_for \"$out/go\"; exit 3\n");
  controller.StartGenerate(nullptr, settings);
  const fs::path run = controller.RunFolder();
  PollUntil([&] { return controller.PhaseKey() == "depth"; });
  controller.Cancel();
  double graceBefore = 0;
  lumetra::testing::WaitUntil([&] { return graceBefore > 0.2; },
                              [&] { graceBefore = controller.Poll(settings, nullptr); });
  fs::remove(run / "cancel.flag");
  controller.Cancel();
  EXPECT_EQ(ReadWholeFile(run / "cancel.flag"), "cancel\n");
  EXPECT_GE(controller.Poll(settings, nullptr), graceBefore);
  WriteWholeFile(run / "go", "");
  RunToEnd();
  EXPECT_EQ(controller.StatusMessage(), "Cancelled.");

  Program("densor", "echo x > \"$out/cloud.las\"; echo \"LASREADY $out/cloud.las\"; sleep 1000\n");
  Program("octor", "sleep 1000\n");
  settings.denseObjectMode = 1;
  controller.StartGenerate(nullptr, settings);
  const fs::path second = controller.RunFolder();
  PollUntil([&] { return controller.PhaseKey() == "octree"; });
  const auto start = Clock::now();
  controller.Cancel();
  RunToEnd();
  EXPECT_LT(Clock::now() - start, lumetra::testing::kBusyMachineBound);
  EXPECT_FALSE(fs::exists(second / "cancel.flag"));
}

// The solid surface's progress file of the running job: tiles, the image
// agreement of the steps that measured it and the last step's line; "Enough"
// writes the enough file densor watches, once, and densor ends as it is.
TEST_F(DenseControllerTest, TheSolidProgressIsFollowedAndEnoughEndsItAsItIs) {
  Program("densor",
          "echo 'PROGRESS solid 1 4'\n"
          "printf '%s' '{\"tilesDone\":1,\"tiles\":4,\"steps\":[{\"label\":\"level 1, iteration 1/6\",\"zncc\":0.81,"
          "\"moveMm\":12.5},{\"label\":\"smoothing\",\"zncc\":0},{\"label\":\"level 1, iteration 2/6\","
          "\"zncc\":0.856,\"moveMm\":4.25}]}' > \"$out/part\" && mv \"$out/part\" \"$out/solid_progress.json\"\n"
          "wait_for \"$enough\"\n"
          "cat \"$enough\" > \"$out/enough-seen.txt\"; exit 1\n");
  controller.StartGenerate(nullptr, settings);
  const fs::path run = controller.RunFolder();
  PollUntil([&] { return controller.PhaseKey() == "solid" && fs::exists(run / "solid_progress.json"); });
  controller.PollSolidProgress();
  const SolidProgressView& solid = controller.SolidProgress();
  EXPECT_EQ(solid.tilesDone, 1);
  EXPECT_EQ(solid.tiles, 4);
  EXPECT_EQ(solid.zncc, (std::vector<float>{0.81f, 0.856f}));
  EXPECT_EQ(solid.label, "level 1, iteration 2/6  ZNCC 0.856  4.25 mm");
  controller.SendSolidEnough();
  controller.SendSolidEnough();
  EXPECT_TRUE(controller.SolidProgress().enoughSent);
  RunToEnd();
  EXPECT_EQ(ReadWholeFile(run / "enough-seen.txt"), "enough\n");
  EXPECT_EQ(controller.SolidProgress().tiles, 0);  // emptied when the run ended
  EXPECT_FALSE(controller.SolidProgress().enoughSent);
}

// The picture of the solid surface that densor draws while it builds it:
// loaded as a texture when the file changes and shown in the job window; a
// damaged picture keeps the one shown; the run's end frees it.
TEST_F(DenseControllerTest, TheJobWindowShowsTheSolidSurfaceAsItForms) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: run under xvfb-run";
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  GLFWwindow* context = CreateHiddenGlWindow(16, 16);
  ASSERT_NE(context, nullptr) << "no OpenGL 3.3 core context on display " << display;
  glfwMakeContextCurrent(context);
  mapupdate::RgbaImage image;
  image.width = 20;
  image.height = 10;
  image.pixels.assign(20 * 10 * 4, 200);
  const std::vector<uint8_t> png = mapupdate::EncodePngRgba(image);
  WriteWholeFile(root / "picture.png", std::string(png.begin(), png.end()));
  Program("densor",
          "echo 'PROGRESS solid 1 4'\n"
          "printf '%s' '{\"tilesDone\":1,\"tiles\":4,\"steps\":[]}' > \"$out/part\" && "
          "mv \"$out/part\" \"$out/solid_progress.json\"\n"
          "cp \"" + (root / "picture.png").string() + "\" \"$out/part\" && mv \"$out/part\" \"$out/solid_preview.png\"\n"
          "wait_for \"$enough\"; exit 1\n");
  controller.StartGenerate(nullptr, settings);
  const fs::path run = controller.RunFolder();
  PollUntil([&] { return controller.PhaseKey() == "solid" && fs::exists(run / "solid_preview.png"); });
  controller.PollSolidProgress();
  const ImageTexture& preview = controller.SolidProgress().preview;
  ASSERT_NE(preview.id, 0u);
  EXPECT_EQ(preview.width, 20);
  EXPECT_EQ(preview.height, 10);
  const uint32_t shown = preview.id;

  ImGuiTestContext ui;
  for (int frame = 0; frame < 2; ++frame) ui.Frame([&] { controller.DrawJobWindow(); });  // the first one sizes it
  const ImGuiWindow* window = ImGui::FindWindowByName("Dense point cloud##DenseJobWindow");
  ASSERT_TRUE(window && window->Active);
  bool drawn = false;
  for (const ImDrawCmd& cmd : window->DrawList->CmdBuffer)
    drawn = drawn || cmd.TextureId == reinterpret_cast<ImTextureID>(static_cast<intptr_t>(shown));
  EXPECT_TRUE(drawn);

  // A newer file that is no picture: the one shown stays.
  WriteWholeFile(run / "solid_preview.png", "not a picture");
  fs::last_write_time(run / "solid_preview.png", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  controller.PollSolidProgress();
  EXPECT_EQ(controller.SolidProgress().preview.id, shown);
  EXPECT_EQ(controller.SolidProgress().preview.width, 20);

  controller.SendSolidEnough();
  RunToEnd();
  EXPECT_EQ(controller.SolidProgress().preview.id, 0u);
  glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(context);
}

TEST_F(DenseControllerTest, AStoppedRunPutsItsSettingsBackAndGenerateResumesIt) {
  Program("densor", "exit 0\n");
  fs::create_directories(products / "densa");
  WriteWholeFile(products / "densa" / "resume.txt", "level 3\nmode 3d\ncoarse 0\n");
  const pg::PhotoBlock block;
  controller.RestoreStoppedRun(settings);  // no block yet: not looked at
  EXPECT_TRUE(controller.StoppedRunMessage().empty());
  controller.SetBlock(&block);
  controller.RestoreStoppedRun(settings);
  EXPECT_EQ(settings.denseLevel, 3);
  EXPECT_FALSE(settings.denseCoarseFill);
  EXPECT_EQ(settings.denseObjectMode, 2);
  EXPECT_EQ(controller.StoppedRunMessage(),
            "Stopped run found: Generate resumes it (Overview (very quick), 3D object, area of 0 vertices; 0 = the "
            "whole block)");
  controller.StartGenerate(nullptr, settings);
  EXPECT_EQ(controller.RunFolder(), products / "densa");
  RunToEnd();
}

// Generate resumes only a stopped run whose resume.txt holds its settings byte
// for byte; the same settings with more after them, or a carriage return, start
// a new folder.
TEST_F(DenseControllerTest, GenerateResumesOnlyTheRunOfTheSameSettings) {
  Program("densor", "exit 0\n");
  settings.denseObjectMode = 1;
  const std::string same = "level 1\nmode 2.5d\ncoarse 1\n";
  struct Case {
    const char* what;
    std::string left;
    bool resumed;
  } cases[] = {{"the same settings", same, true},
               {"more after them", same + "area 1 2\n", false},
               {"carriage returns", "level 1\r\nmode 2.5d\r\ncoarse 1\r\n", false},
               {"a large file", same + std::string(1 << 20, 'x'), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(products);
    fs::create_directories(products / "densa");
    WriteWholeFile(products / "densa" / "resume.txt", c.left);
    controller.StartGenerate(nullptr, settings);
    EXPECT_EQ(controller.RunFolder(), c.resumed ? products / "densa" : products / "densa_2");
    RunToEnd();
  }
}

// Of two stopped runs the one whose resume.txt was written last comes back;
// a 3D run leaves the stereo network as it was, and the object mode changes
// only when the block would otherwise be taken the other way.
TEST_F(DenseControllerTest, TheNewestStoppedRunComesBackWithWhatItsModeKeeps) {
  const pg::PhotoBlock block;  // no images: terrain unless the settings say 3D
  controller.SetBlock(&block);
  const fs::path older = products / "densa", newer = products / "densa_2";
  fs::create_directories(older);
  fs::create_directories(newer);
  WriteWholeFile(older / "resume.txt", "level 1\nmode 2.5d\ncoarse 1\nnetwork 1\n");
  WriteWholeFile(newer / "resume.txt", "level 7\nmode 3d\ncoarse 0\nnetwork 1\npairs 0.20\n");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(older / "resume.txt", now - std::chrono::hours(1));
  fs::last_write_time(newer / "resume.txt", now);
  settings.denseStereoNetwork = false;
  settings.denseCoarseFill = true;
  settings.denseObjectMode = 0;
  controller.RestoreStoppedRun(settings);
  EXPECT_EQ(settings.denseLevel, 3);  // 7 clamped
  EXPECT_FALSE(settings.denseCoarseFill);
  EXPECT_FALSE(settings.denseStereoNetwork);
  EXPECT_EQ(settings.denseObjectMode, 2);
  EXPECT_NE(controller.StoppedRunMessage().find("3D object"), std::string::npos) << controller.StoppedRunMessage();

  fs::last_write_time(older / "resume.txt", now + std::chrono::hours(1));
  settings.denseObjectMode = 0;
  controller.OpenProject(root / "other", settings);
  controller.OpenProject(project, settings);
  controller.RestoreStoppedRun(settings);
  EXPECT_EQ(settings.denseLevel, 1);
  EXPECT_TRUE(settings.denseCoarseFill);
  EXPECT_TRUE(settings.denseStereoNetwork);
  EXPECT_EQ(settings.denseObjectMode, 0);  // terrain already: the automatic choice stays
}

// The pair overlap a run seen from above was started with comes back with its
// other settings (the default one when its settings name none), so that
// Generate goes on in the stopped run instead of starting a new folder.
TEST_F(DenseControllerTest, AStoppedRunPutsItsPairOverlapBackAndGenerateResumesIt) {
  Program("densor", "exit 0\n");
  const pg::PhotoBlock block;
  settings.denseObjectMode = 1;
  struct Case {
    const char* what;
    std::string left;
    double before, after;
  } cases[] = {{"an overlap of its own", "level 1\nmode 2.5d\ncoarse 1\npairs 0.20\n", 0.4, 0.2},
               {"the default overlap", "level 1\nmode 2.5d\ncoarse 1\n", 0.7, 0.4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(products);
    fs::create_directories(products / "densa");
    WriteWholeFile(products / "densa" / "resume.txt", c.left);
    settings.densePairOverlap = c.before;
    controller.OpenProject(root / "other", settings);
    controller.OpenProject(project, settings);
    controller.SetBlock(&block);
    controller.RestoreStoppedRun(settings);
    EXPECT_DOUBLE_EQ(settings.densePairOverlap, c.after);
    controller.StartGenerate(nullptr, settings);
    EXPECT_EQ(controller.RunFolder(), products / "densa");
    RunToEnd();
  }
  // A 3D run's settings carry no overlap: the panel's stays.
  fs::remove_all(products);
  fs::create_directories(products / "densa");
  WriteWholeFile(products / "densa" / "resume.txt", "level 1\nmode 3d\ncoarse 1\n");
  settings.densePairOverlap = 0.7;
  controller.OpenProject(root / "other", settings);
  controller.OpenProject(project, settings);
  controller.RestoreStoppedRun(settings);
  EXPECT_DOUBLE_EQ(settings.densePairOverlap, 0.7);
}

// densor --gpu-info answers "GPU <device>" or "CPU <reason> <description>";
// the line under the device combo says what was found, for the device chosen.
TEST_F(DenseControllerTest, TheGpuProbeAnswerGivesTheDeviceOrTheReason) {
  struct Case {
    const char* output;
    int state;
    const char* device;
    const char* reason;
    int chosen;  // denseDevice
    const char* line;
  };
  const Case cases[] = {
      {"CPU nogpu\\n", 3, "", "nogpu", 0, "CPU only: no NVIDIA graphics card was found."},
      {"CPU nocuda CUDA runtime missing\\n", 3, "CUDA runtime missing", "nocuda", 0, "CPU only:"},
      {"CPU oldgpu Quadro K600\\n", 3, "Quadro K600", "oldgpu", 0,
       "CPU only: the graphics card is too old for the matching."},
      {"CPU \\n", 3, "", "", 0, "CPU only: no NVIDIA graphics card was found."},  // no reason given
      {"probing\\nGPU NVIDIA GeForce RTX 3060 (12 GB)\\n", 2, "NVIDIA GeForce RTX 3060 (12 GB)", "", 0,
       "GPU: NVIDIA GeForce RTX 3060 (12 GB)"},
      {"GPU NVIDIA T400\\n", 2, "NVIDIA T400", "", 1, "GPU present, not used: NVIDIA T400"},
      // A name with a per cent sign is shown as the driver gave it.
      {"GPU Card 100%%%% %%d\\n", 2, "Card 100%% %d", "", 0, "GPU: Card 100%% %d"},
  };
  ImGuiTestContext ui;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    Program("densor", std::string("printf '") + c.output + "'\n");
    MatchingDevice device;
    device.ProbeGpu(bin / "densor");
    ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return device.State() != 1; }, [&] { device.TakeGpuProbe(); }));
    EXPECT_EQ(device.State(), c.state);
    EXPECT_EQ(device.DeviceName(), c.device);
    EXPECT_EQ(device.Reason(), c.reason);
    settings.denseDevice = c.chosen;
    std::string shown;
    ui.Frame([&] {
      ImGui::SetNextWindowSize(ImVec2(900, 200));
      ImGui::Begin("device");
      ImGui::LogToBuffer();
      device.DrawDeviceChoice(settings, nullptr);
      shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
      ImGui::LogFinish();
      ImGui::End();
    });
    EXPECT_NE(shown.find(c.line), std::string::npos) << shown;
  }
}

TEST(DensePhaseKey, KnownPhasesOnlyByTheirWholeName) {
  const std::pair<const char*, const char*> cases[] = {
      {"roofedges", "lmtr.dense.phase.roofedges"}, {"roofedge", "lmtr.dense.phase.start"},
      {"ortho", "lmtr.dense.phase.ortho"},         {"water", "lmtr.dense.phase.water"},
      {"", "lmtr.dense.phase.start"},              {"Depth", "lmtr.dense.phase.start"},
  };
  for (const auto& [phase, key] : cases) EXPECT_EQ(DensePhaseKey(phase), key) << phase;
}

TEST_F(DenseControllerTest, TheAreaOfAStoppedRunOrOfTheLastRunComesBack) {
  const pg::PhotoBlock block;
  controller.SetBlock(&block);
  auto again = [&] {
    controller.OpenProject(root / "other", settings);
    controller.OpenProject(project, settings);
    controller.RestoreStoppedRun(settings);
  };
  fs::create_directories(products);
  WriteWholeFile(products / "zona.txt", "# Lumetra dense reconstruction area\n10 20\n30 40\n");
  controller.RestoreStoppedRun(settings);
  EXPECT_FALSE(controller.area.closed);  // two vertices are no area
  WriteWholeFile(products / "zona.txt", "# area\n\n10 20\n30 40\nnot a vertex\n30 60\n");
  again();
  EXPECT_TRUE(controller.area.Usable());
  EXPECT_EQ(controller.area.vertices.size(), 3u);
  // A stopped run's own area wins over the last run's.
  fs::create_directories(products / "densa");
  WriteWholeFile(products / "densa" / "resume.txt", "level 1\nmode 2.5d\ncoarse 1\narea 1 2\narea 3 4\narea 5 6\narea 7 8\n");
  again();
  ASSERT_EQ(controller.area.vertices.size(), 4u);
  EXPECT_EQ(controller.area.vertices[3].x, 7);
  EXPECT_EQ(controller.area.vertices[3].z, 0);  // no ground height known
  EXPECT_NE(controller.StoppedRunMessage().find("area of 4 vertices"), std::string::npos);
  // Two vertices are no area: none comes back, and the message says 0.
  WriteWholeFile(products / "densa" / "resume.txt", "level 1\nmode 2.5d\ncoarse 1\narea 1 2\narea 3 4\n");
  again();
  EXPECT_FALSE(controller.area.closed);
  EXPECT_TRUE(controller.area.vertices.empty());
  EXPECT_NE(controller.StoppedRunMessage().find("area of 0 vertices"), std::string::npos)
      << controller.StoppedRunMessage();
  // With the ground height known the vertices stand on it, as when traced.
  controller.Estimate().groundHeight = 120.5;
  fs::remove(products / "densa" / "resume.txt");
  again();
  ASSERT_EQ(controller.area.vertices.size(), 3u);
  EXPECT_EQ(controller.area.vertices[0].z, 120.5);
}

TEST_F(DenseControllerTest, TheJobWindowShowsWhileAJobRuns) {
  ImGuiTestContext ui;
  auto shown = [&] {
    ui.Frame([&] { controller.DrawJobWindow(); });
    const ImGuiWindow* w = ImGui::FindWindowByName("Dense point cloud##DenseJobWindow");
    return w && w->Active;
  };
  EXPECT_FALSE(shown());
  Program("densor", "echo 'PROGRESS depth 1 4 tile 1 of 4'; sleep 30\n");
  controller.StartGenerate(nullptr, settings);
  ASSERT_TRUE(controller.JobRunning());
  PollUntil([&] { return !controller.ProgressText().empty(); });
  EXPECT_EQ(controller.ProgressText(), "tile 1 of 4");
  EXPECT_TRUE(shown());
  // Its lower right corner 16 pixels left of and 48 above the main window's,
  // 380 pixels wide outside the solid surface, as high as its content.
  ASSERT_TRUE(shown());
  const ImGuiWindow* window = ImGui::FindWindowByName("Dense point cloud##DenseJobWindow");
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  EXPECT_NEAR(window->Pos.x + window->Size.x, screen->Pos.x + screen->Size.x - 16, 1);
  EXPECT_NEAR(window->Pos.y + window->Size.y, screen->Pos.y + screen->Size.y - 48, 1);
  EXPECT_FLOAT_EQ(window->Size.x, 380);
  EXPECT_GT(window->Size.y, 3 * ImGui::GetTextLineHeightWithSpacing());
  EXPECT_LT(window->Size.y, screen->Size.y / 2);
  EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoMove);
  EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoResize);
  controller.OpenProject(root / "other", settings);  // ends the job
  EXPECT_FALSE(shown());
}

// The octree built while densor still runs is a phase of its own in the job
// window: none of the matching's text, steps or step time carried into it.
TEST_F(DenseControllerTest, TheOctreePhaseStartsWithoutTheMatchingsProgress) {
  Program("densor", "echo 'PROGRESS depth 3 8 tile 3 of 8'; wait_for \"$out/go\"; echo x > \"$out/cloud.las\"; "
                    "echo \"LASREADY $out/cloud.las\"; sleep 1000\n");
  Program("octor", "sleep 1000\n");
  settings.denseObjectMode = 1;
  controller.StartGenerate(nullptr, settings);
  const fs::path run = controller.RunFolder();
  PollUntil([&] { return controller.ProgressText() == "tile 3 of 8"; });
  WriteWholeFile(run / "go", "");
  PollUntil([&] { return controller.PhaseKey() == "octree"; });
  EXPECT_EQ(controller.ProgressText(), "");
  EXPECT_LT(controller.ProgressFraction(), 0);
  controller.Cancel();
  RunToEnd();
}

TEST_F(DenseControllerTest, AnotherProjectEndsTheRunningJobWithoutACancelFile) {
  // Far longer than the bound below: a job waited for to its end fails it.
  Program("densor", "sleep 1000\n");
  fs::create_directories(products / "densa" / "octree");
  controller.ScanLayers();
  controller.ShowLayer(products / "densa");
  controller.StartGenerate(nullptr, settings);
  const fs::path run = controller.RunFolder();
  ASSERT_TRUE(controller.JobRunning());
  // The shell calls it every frame: the same project and orientation change nothing.
  for (int frame = 0; frame < 3; ++frame) controller.OpenProject(project, settings);
  EXPECT_TRUE(controller.DensorRunning());
  EXPECT_EQ(controller.RunFolder(), run);
  EXPECT_EQ(controller.ShownFolder(), products / "densa");

  // Another orientation of the same project is another products folder: the
  // job ends, nothing of the old folder stays shown.
  fs::create_directories(project / "dataset" / "orientamenti" / "o2");
  WriteWholeFile(project / "dataset" / "attivo.txt", "o2\n");
  auto start = Clock::now();
  controller.OpenProject(project, settings);
  EXPECT_FALSE(controller.JobRunning());
  EXPECT_LT(Clock::now() - start, lumetra::testing::kBusyMachineBound);
  EXPECT_FALSE(fs::exists(run / "cancel.flag"));
  EXPECT_TRUE(controller.ShownFolder().empty());
  EXPECT_EQ(controller.ProductsFolder(), project / "dataset" / "orientamenti" / "o2" / "prodotti");

  // Back to o1: the product named in its shown.txt comes back.
  WriteWholeFile(project / "dataset" / "attivo.txt", "o1\n");
  controller.OpenProject(project, settings);
  EXPECT_EQ(controller.ShownFolder(), products / "densa");

  controller.StartGenerate(nullptr, settings);
  const fs::path second = controller.RunFolder();
  ASSERT_TRUE(controller.JobRunning());
  start = Clock::now();
  controller.OpenProject(root / "other", settings);
  EXPECT_FALSE(controller.JobRunning());
  EXPECT_LT(Clock::now() - start, lumetra::testing::kBusyMachineBound);
  EXPECT_FALSE(fs::exists(second / "cancel.flag"));
}

// The product shown last comes back at the reopening under its whole name,
// accents and a last space included; a name that is no product of the folder
// leaves nothing shown.
TEST_F(DenseControllerTest, TheProductShownLastComesBackUnderItsWholeName) {
  const struct {
    const char* line;
    const char* folder;  // the product shown again, none when empty
  } cases[] = {
      {"rilievo città \n", "rilievo città "},
      {"rilievo città \r\n", "rilievo città "},
      {"rilievo città\n", ""},
      {"..\n", ""},
      {"\n", ""},
  };
  fs::create_directories(products / "rilievo città " / "octree");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    controller.OpenProject(root / "other", settings);
    WriteWholeFile(products / "shown.txt", c.line);
    controller.OpenProject(project, settings);
    const fs::path expected = *c.folder ? products / fs::path(std::u8string(reinterpret_cast<const char8_t*>(c.folder)))
                                        : fs::path();
    EXPECT_EQ(controller.ShownFolder(), expected);
  }
}

// The toolbar's dense button follows this: usable with a project, not without.
TEST_F(DenseControllerTest, AvailableWhileAProjectIsOpen) {
  EXPECT_TRUE(controller.Available());
  controller.OpenProject({}, settings);
  EXPECT_FALSE(controller.Available());
  EXPECT_FALSE(DenseCloudController().Available());
}

TEST_F(DenseControllerTest, CommandLinesFollowTheSettings) {
  Program("densor", "exit 0\n");
  struct Case {
    int level;
    int objectMode;
    bool roofFill;
    int regularize;
    bool solid;
    std::vector<std::string> present, absent;
  } cases[] = {
      {7, 1, false, 1, true, {"--level\n3\n", "--no-roof-fill\n", "--regularize\non\n", "--no-ortho\n", "--mesh\n"},
       {"--mode\n"}},
      {-2, 1, true, -1, false, {"--level\n0\n", "--no-ortho\n", "--las-ready\n"}, {"--regularize\n", "--mesh\n"}},
      {1, 2, false, 0, true, {"--mode\n3d\n"},
       {"--no-roof-fill\n", "--regularize\n", "--no-ortho\n", "--mesh\n", "--matcher\n"}},
  };
  for (const Case& c : cases) {
    settings.denseLevel = c.level;
    settings.denseObjectMode = c.objectMode;
    settings.denseRoofFill = c.roofFill;
    settings.denseRegularize = c.regularize;
    settings.denseSolid = c.solid;
    controller.StartGenerate(nullptr, settings);
    const fs::path run = controller.RunFolder();
    ASSERT_FALSE(run.empty());
    RunToEnd();
    const std::string args = ReadWholeFile(run / "args-densor.txt");
    EXPECT_EQ(args.rfind(project.string() + "\n--out\n" + run.string() + "\n", 0), 0u) << args;
    EXPECT_NE(args.find("--cancel-file\n" + (run / "cancel.flag").string() + "\n"), std::string::npos);
    EXPECT_NE(args.find("--enough-file\n" + (run / "enough.flag").string() + "\n"), std::string::npos);
    for (const std::string& p : c.present) EXPECT_NE(args.find(p), std::string::npos) << p << " in\n" << args;
    for (const std::string& a : c.absent) EXPECT_EQ(args.find(a), std::string::npos) << a << " in\n" << args;
  }
}

TEST_F(DenseControllerTest, TheAreaGoesToDensorOnlyWhenItIsAPolygon) {
  Program("densor", "exit 0\n");
  settings.denseObjectMode = 1;
  DenseArea line;
  line.vertices = {{10, 20, 0}, {30, 40, 0}};
  line.closed = true;
  controller.StartGenerate(&line, settings);
  fs::path run = controller.RunFolder();
  RunToEnd();
  EXPECT_EQ(ReadWholeFile(run / "args-densor.txt").find("--area-file"), std::string::npos);

  DenseArea area;
  area.SetPolygon({{10, 20, 0}, {30.5, 20, 0}, {30, 40.25, 0}});
  controller.StartGenerate(&area, settings);
  run = controller.RunFolder();
  EXPECT_EQ(ReadWholeFile(run / "resume.txt"),
            "level 1\nmode 2.5d\ncoarse 1\narea 10 20\narea 30.5 20\narea 30 40.25\n");
  RunToEnd();
  EXPECT_NE(ReadWholeFile(run / "args-densor.txt").find("--area-file\n" + (run / "area.txt").string()),
            std::string::npos);
  const std::string file = "# Lumetra dense reconstruction area: world X Y per vertex\n"
                           "10.0000 20.0000\n30.5000 20.0000\n30.0000 40.2500\n";
  EXPECT_EQ(ReadWholeFile(run / "area.txt"), file);
  EXPECT_EQ(ReadWholeFile(products / "zona.txt"), file);
}

TEST_F(DenseControllerTest, MissingProgramsAndForeignFoldersAreRefused) {
  controller.SetProgramFolder(root / "nowhere");
  controller.StartGenerate(nullptr, settings);
  EXPECT_FALSE(controller.JobRunning());
  EXPECT_FALSE(controller.StatusIsNotice());
  EXPECT_EQ(controller.StatusMessage(), "Missing next to Lumetra: densor");
  EXPECT_FALSE(fs::exists(products / "densa"));

  fs::create_directories(root / "elsewhere");
  std::string error;
  EXPECT_FALSE(controller.DeleteLayer(root / "elsewhere", &error));
  EXPECT_EQ(error, "not a layer of this project");
  EXPECT_TRUE(fs::exists(root / "elsewhere"));
  EXPECT_FALSE(controller.DeleteLayer(products / ".." / "prodotti", &error));

  fs::create_directories(products / "densa" / "octree");
  WriteWholeFile(products / "densa" / "dsm.tif", "x");
  controller.ScanLayers();
  controller.ShowLayer(products / "densa");
  ASSERT_EQ(controller.Layers().size(), 1u);
  EXPECT_TRUE(controller.DeleteLayer(products / "densa", &error)) << error;
  EXPECT_TRUE(controller.Layers().empty());
  EXPECT_TRUE(controller.ShownFolder().empty());
  EXPECT_FALSE(fs::exists(products / "shown.txt"));
}

// octor beside densor: a second announced LAS only replaces the path, the
// octor percentage is held at 100 %, and an octor that fails ends densor at
// once with the cloud kept.
TEST_F(DenseControllerTest, AnOctorFailingBesideDensorEndsTheRunAtOnce) {
  Program("densor", "echo x > \"$out/cloud.las\"; echo \"LASREADY $out/cloud.las\"\n"
                    "wait_for \"$out/again\"; echo \"LASREADY $out/cloud.las\"; echo 'PROGRESS depth 9 10 late'\n"
                    "echo 'both said'; sleep 1000\n");
  Program("octor", "echo start >> \"$out/octor-starts\"; echo ' [Sorting] 150%'; wait_for \"$out/fail\"; exit 1\n");
  settings.denseObjectMode = 1;
  controller.StartGenerate(nullptr, settings);
  const fs::path run = controller.RunFolder();
  PollUntil([&] { return controller.ProgressText() == "Sorting"; });
  EXPECT_FLOAT_EQ(controller.ProgressFraction(), 1.0f);
  WriteWholeFile(run / "again", "");
  PollUntil([&] {
    const auto& lines = controller.LastOutputLines();
    return std::find(lines.begin(), lines.end(), "both said") != lines.end();
  });
  EXPECT_EQ(controller.PhaseKey(), "octree");
  EXPECT_EQ(controller.ProgressText(), "Sorting") << "densor's progress is not shown while octor runs";
  EXPECT_EQ(ReadWholeFile(run / "octor-starts"), "start\n");
  const auto start = Clock::now();
  WriteWholeFile(run / "fail", "");
  RunToEnd();
  EXPECT_LT(Clock::now() - start, lumetra::testing::kBusyMachineBound);
  EXPECT_TRUE(controller.StatusIsNotice());
  EXPECT_EQ(controller.StatusMessage(), "Point cloud made and saved.");
  EXPECT_NE(controller.StatusNotes().find("generate again"), std::string::npos) << controller.StatusNotes();
}

// A run on the stereo network teaches the time model nothing; the report's
// notes name the images off their orientation (its string items only), the
// solid surface refused and the pairs matched without the network.
TEST_F(DenseControllerTest, AStereoNetworkRunLeavesTheTimeModelAndNotesItsPairs) {
  Program("densor", "echo x > \"$out/cloud.laz\"\n"
                    "echo '{\"points\": 1000000, \"matchedMpx\": 20, \"seconds\": {\"total\": 40}, \"sgmDevice\": \"GPU 0\", "
                    "\"orientationCheck\": {\"misoriented\": [\"a.tif\", 3, \"b.tif\"]}, "
                    "\"solid\": {\"tooLarge\": true, \"estimatedPoints\": 90000000}, "
                    "\"stereoNetwork\": {\"pairs\": 3, \"sgmPairs\": 1}}' > \"$out/report.json\"\n");
  settings.denseSecondsPerMpx = 1.5;
  settings.denseSecondsPerMpxGpu = 0.5;
  controller.StartGenerate(nullptr, settings);
  RunToEnd();
  EXPECT_DOUBLE_EQ(settings.denseSecondsPerMpx, 1.5);
  EXPECT_DOUBLE_EQ(settings.denseSecondsPerMpxGpu, 0.5);
  EXPECT_TRUE(saves.empty());
  const std::string notes = controller.StatusNotes();
  EXPECT_NE(notes.find("2 images do not fit their orientation: a.tif, b.tif."), std::string::npos) << notes;
  EXPECT_NE(notes.find("1 of 4 pairs were matched without the stereo network."), std::string::npos) << notes;
  EXPECT_NE(notes.find("about 90 million points are too many"), std::string::npos) << notes;
}

// The orthophoto chained to a finished run starts on the next frame; when it
// fails the run's done message stays and the orthophoto is left to do.
TEST_F(DenseControllerTest, AChainedOrthophotoThatFailsKeepsTheDoneMessage) {
  WriteWholeFile(project / "dataset" / "orientamenti" / "o1" / "block.json", "{}");
  Program("densor", "if [ \"$1\" = --ortho ]; then echo x > \"$3/ortho-tried\"; echo 'no memory'; exit 1; fi\n"
                    "echo x > \"$out/cloud.laz\"; echo x > \"$out/dsm.tif\"\n"
                    "echo '{\"points\": 2500000, \"dsmCell\": 0.1}' > \"$out/report.json\"\n");
  settings.denseChainOrtho = true;
  controller.StartGenerate(nullptr, settings);
  const fs::path run = controller.RunFolder();
  // The cloud's run hands over to the orthophoto in a later poll: polled until that one has ended too.
  lumetra::testing::WaitUntil([&] { return fs::exists(run / "ortho-tried") && !controller.JobRunning(); },
                              [&] { controller.Poll(settings, nullptr); });
  ASSERT_TRUE(fs::exists(run / "ortho-tried"));
  EXPECT_FALSE(fs::exists(run / "ortho.tif"));
  EXPECT_TRUE(controller.StatusIsNotice());
  EXPECT_EQ(controller.StatusMessage().rfind("Done in ", 0), 0u) << controller.StatusMessage();
  EXPECT_NE(controller.StatusMessage().find("2.5 million points, DSM at 10 cm"), std::string::npos);
  EXPECT_EQ(controller.StatusMessage().find("no memory"), std::string::npos);
  EXPECT_NE(controller.StatusNotes().find("The orthophoto is not made yet"), std::string::npos) << controller.StatusNotes();
}

TEST_F(DenseControllerTest, OrthophotoOfTheShownProduct) {
  Program("densor", "echo 'PROGRESS ortho 1 2'; layer=\"$3\"; echo x > \"$layer/ortho.tif\"\n");
  fs::create_directories(products / "densa");
  WriteWholeFile(products / "densa" / "dsm.tif", "x");
  EXPECT_FALSE(controller.CanStartOrtho());  // no block.json yet
  WriteWholeFile(project / "dataset" / "orientamenti" / "o1" / "block.json", "{}");
  controller.ScanLayers();
  controller.ShowLayer(products / "densa");
  ASSERT_TRUE(controller.CanStartOrtho());
  controller.StartOrtho(0, true);
  EXPECT_EQ(controller.LastArguments(),
            (std::vector<std::string>{"--ortho", project.string(), (products / "densa").string(), "--full",
                                      "--cancel-file", (products / "densa" / "cancel.flag").string()}));
  RunToEnd();
  EXPECT_TRUE(controller.StatusIsNotice());
  EXPECT_EQ(controller.StatusMessage().rfind("Orthophoto done in ", 0), 0u) << controller.StatusMessage();
  EXPECT_EQ(controller.ShownOrthoPath(), products / "densa" / "ortho.tif");
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// The build's own octor in place of the fake; false when it is not built.
bool UseTheBuildsOctor(const fs::path& bin) {
  const char* binDir = std::getenv("LUMETRA_BIN_DIR");
  if (!binDir || !fs::exists(fs::path(binDir) / "octor")) return false;
  fs::remove(bin / "octor");
  fs::create_symlink(fs::path(binDir) / "octor", bin / "octor");
  return true;
}

// Loads the nodes of a selection (the cache reads them in the background):
// the points loaded, and how many of them carry a confidence.
struct Loaded {
  size_t points = 0, withConfidence = 0;
};
Loaded LoadNodes(NodeCache& cache, const std::vector<int32_t>& nodes) {
  cache.Request(nodes);
  Loaded loaded;
  size_t i = 0;
  lumetra::testing::WaitUntil(
      [&] {
        for (; i < nodes.size(); ++i) {
          const auto p = cache.Points(nodes[i]);
          if (!p) return false;
          loaded.points += p->Count();
          loaded.withConfidence += p->confidence.size();
        }
        return true;
      },
      lumetra::testing::NoStep{}, std::chrono::milliseconds(2));
  return loaded;
}

// The build's own octor on the cloud that a fake densor announces: the octree
// it writes is opened, and the plan's node selection loads every point.
TEST_F(DenseControllerTest, TheBuildsOctorMakesTheAnnouncedCloudShowable) {
  if (!UseTheBuildsOctor(bin)) GTEST_SKIP() << "octor is not built";
  std::vector<pg::LasPoint> points;
  for (int i = 0; i < 2000; ++i) {
    pg::LasPoint p;
    p.x = 1000 + (i % 50) * 0.5;
    p.y = 2000 + (i / 50) * 0.5;
    p.z = 100 + (i % 7) * 0.1;
    p.red = static_cast<uint16_t>(i * 30);
    p.intensity = static_cast<uint16_t>(i % 9);  // the agreeing rays of a dense cloud
    points.push_back(p);
  }
  octree::testing::WriteTestLas(root / "source.las", 2, points);
  Program("densor", "cp \"" + (root / "source.las").string() +
                        "\" \"$out/cloud.las\"; echo \"LASREADY $out/cloud.las\"; sleep 0.5\n"
                        "echo '{\"gsd\": 0.5}' > \"$out/report.json\"; echo x > \"$out/cloud.laz\"\n");
  settings.denseObjectMode = 1;
  controller.StartGenerate(nullptr, settings);
  RunToEnd();
  ASSERT_NE(controller.ShownOctree(), nullptr) << controller.StatusMessage();
  NodeCache& cache = const_cast<NodeCache&>(*controller.ShownOctree());
  EXPECT_EQ(cache.Reader().pointCount, 2000u);
  const std::vector<int32_t> nodes = cache.SelectNodes(900, 1900, 1100, 2100, 0.0, 1000000);
  ASSERT_FALSE(nodes.empty());
  const Loaded loaded = LoadNodes(cache, nodes);
  EXPECT_EQ(loaded.points, 2000u);
  // The points' confidence comes with them; the layer has a report, so the
  // panel offers the confidence filter up to the largest value met.
  EXPECT_EQ(loaded.withConfidence, 2000u);
  EXPECT_TRUE(cache.HasConfidence());
  EXPECT_EQ(cache.MaxConfidence(), 8);
  EXPECT_TRUE(controller.LayerHasConfidence());

  // A nadir pair 300 m above the cloud: the stereo view's nodes are chosen
  // where eye 0 looks, and none with the cloud not shown in stereo.
  const auto pair = pg::MakeVirtualPair({1012, 2010, 100}, {1, 0}, 300, 0.3, 1000, 40, pg::MetricFrame{});
  ASSERT_TRUE(pair.has_value());
  imagestereo::EyeWindow window;
  window.width = 400, window.height = 300;
  const pg::Vec2 seen = pair->ProjectGround(0, {1012, 2010, 100}).value_or(pg::Vec2{});
  window.imageX = seen.x, window.imageY = seen.y;
  settings.denseShowStereo = true;
  controller.SelectNodesForStereoView(*pair, window, 400, 300, 100, settings);
  EXPECT_FALSE(controller.StereoSelection().empty());
  const cloudview::EyeView eye = DenseCloudController::EyeViewOf(*pair, 1, window);
  EXPECT_EQ(eye.centre[0], pair->eyes[1].pose.center.x);
  EXPECT_EQ(eye.focal, pair->focalPx);
  EXPECT_EQ(eye.rnt[1], pair->epipolarRotation.m[1][0]);  // the transpose
  settings.denseShowStereo = false;
  controller.SelectNodesForStereoView(*pair, window, 400, 300, 100, settings);
  EXPECT_TRUE(controller.StereoSelection().empty());
  // Outside the cloud nothing is chosen.
  EXPECT_TRUE(cache.SelectNodes(5000, 5000, 5100, 5100, 0.0, 1000000).empty());
  // A triangle beside the cloud's south-east corner: its bounding box takes
  // in part of the cloud, the triangle itself meets no node.
  EXPECT_FALSE(cache.SelectNodes(1015, 1960, 1060, 2005, 0.0, 1000000).empty());
  EXPECT_TRUE(cache.SelectNodes({{1015, 1960}, {1060, 1960}, {1060, 2005}}, 0.0, 1000000).empty());
  // A polygon of fewer than three points meets everything.
  EXPECT_EQ(LoadNodes(cache, cache.SelectNodes(std::vector<pg::Vec2>{}, 0.0, 1000000)).points, 2000u);
}

// A hidden 16 x 16 window with its own 3.3 core context, made current, and the
// test's GL calls loaded.
void MakeCurrentGlContext(const char* display, GLFWwindow*& context, GlTestCalls& gl) {
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  context = CreateHiddenGlWindow(16, 16);
  ASSERT_NE(context, nullptr) << "no OpenGL 3.3 core context on display " << display;
  glfwMakeContextCurrent(context);
  ASSERT_TRUE(gl.Load());
}

// The cloud in a stereo eye, drawn by the graphics card: every point lands on
// the screen pixel where the pair projects it, the Earth's curvature of the
// block's metric frame included (without the bend each would be pixels off).
TEST_F(DenseControllerTest, TheStereoEyeDrawsEachPointWhereThePairSeesIt) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: run under xvfb-run";
  if (!UseTheBuildsOctor(bin)) GTEST_SKIP() << "octor is not built";
  // Nine red points 8 m apart on a slope.
  const std::vector<pg::LasPoint> points = NineRedPoints(0.5);
  ASSERT_NO_FATAL_FAILURE(GenerateCloudOf(points, 2, true));

  // A low nadir pair over a strongly curved frame, so the bend shows in pixels.
  pg::MetricFrame frame;
  frame.active = true;
  frame.k = 1;
  frame.curvature = 4e-3;
  frame.groundZ = 100;
  const auto pair = pg::MakeVirtualPair({1012, 2010, 100}, {1, 0}, 60, 0.3, 1000, 40, frame);
  ASSERT_TRUE(pair.has_value());
  constexpr int kW = 320, kH = 240;
  imagestereo::EyeWindow window;
  window.width = kW, window.height = kH;
  window.scale = 2;  // 0.12 m a screen pixel: the whole cloud in view
  settings.denseShowStereo = true;
  settings.densePointSize = 1;
  settings.denseColorMode = 0;

  GLFWwindow* context = nullptr;
  GlTestCalls gl;
  ASSERT_NO_FATAL_FAILURE(MakeCurrentGlContext(display, context, gl));
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  ASSERT_TRUE(LoadGlProc(genFramebuffers, "glGenFramebuffers") &&
              LoadGlProc(framebufferTexture2D, "glFramebufferTexture2D") &&
              LoadGlProc(deleteFramebuffers, "glDeleteFramebuffers"));
  GLuint texture = 0, framebuffer = 0;
  gl.genTextures(1, &texture);
  gl.bindTexture(GL_TEXTURE_2D, texture);
  gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  genFramebuffers(1, &framebuffer);
  gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);

  int missed = 0, bendShows = 0, checked = 0;
  for (int eye = 0; eye < 2; ++eye) {
    const pg::Vec2 centre = pair->ProjectGround(eye, {1012, 2010, 102}).value_or(pg::Vec2{});
    window.imageX = centre.x, window.imageY = centre.y;
    controller.SelectNodesForStereoView(*pair, window, kW, kH, 102, settings);
    ASSERT_FALSE(controller.StereoSelection().empty());
    ASSERT_EQ(LoadNodes(const_cast<NodeCache&>(*controller.ShownOctree()), controller.StereoSelection()).points, 9u);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(GL_COLOR_BUFFER_BIT);
    controller.DrawCloudInEye(*pair, eye, window, kW, kH, 0, 0, kW, kH, kH, settings);
    std::vector<Rgba8> pixels(static_cast<size_t>(kW) * kH);
    gl.finish();
    gl.readPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int lit = 0;
    for (const Rgba8& p : pixels) lit += p.r > 128;
    EXPECT_GE(lit, 9) << "eye " << eye;
    EXPECT_LE(lit, 9 * 4) << "eye " << eye;
    for (const pg::LasPoint& p : points) {
      const pg::Vec2 e = pair->ProjectGround(eye, {p.x, p.y, p.z}).value();
      const pg::Vec2 s = imagestereo::ImageToScreen(window, e);
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) {
          const int x = static_cast<int>(std::floor(s.x)) + dx, y = static_cast<int>(std::floor(s.y)) + dy;
          if (x >= 0 && y >= 0 && x < kW && y < kH) found = pixels[static_cast<size_t>(kH - 1 - y) * kW + x].r > 128;
        }
      missed += !found;
      ++checked;
      EXPECT_TRUE(found) << "eye " << eye << " point " << p.x << " " << p.y << " at " << s.x << " " << s.y;
      // Where a flat Earth would have put it.
      pg::Vec3 d{p.x - pair->eyes[eye].pose.center.x, p.y - pair->eyes[eye].pose.center.y,
                 p.z - pair->eyes[eye].pose.center.z};
      const pg::Vec3 v = pg::Mat3::Transpose(pair->epipolarRotation) * d;
      const pg::Vec2 flat = imagestereo::ImageToScreen(window, {pair->focalPx * v.x / -v.z, -pair->focalPx * v.y / -v.z});
      bendShows += std::hypot(flat.x - s.x, flat.y - s.y) > 3;
    }
  }
  EXPECT_EQ(checked, 18);
  EXPECT_EQ(missed, 0);
  EXPECT_GE(bendShows, 4);
  controller.ReleaseGl();
  deleteFramebuffers(1, &framebuffer);
  gl.deleteTextures(1, &texture);
  glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(context);
}

// The cloud in the oblique 3D view, drawn by the graphics card with the
// layer's appearance: a point the confidence filter leaves out is not drawn,
// the photo of image mode colours the points it sees, and the view's depth
// holds the cloud whatever the camera's own.
TEST_F(DenseControllerTest, The3dViewDrawsTheCloudWithTheLayersAppearance) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: run under xvfb-run";
  if (!UseTheBuildsOctor(bin)) GTEST_SKIP() << "octor is not built";
  // Nine red points 8 m apart; the middle one agreed by 2 rays, the others by 8.
  std::vector<pg::LasPoint> points = NineRedPoints(0);
  for (size_t i = 0; i < points.size(); ++i) points[i].intensity = i == 4 ? 2 : 8;
  ASSERT_NO_FATAL_FAILURE(GenerateCloudOf(points, 2, true));

  GLFWwindow* context = nullptr;
  GlTestCalls gl;
  ASSERT_NO_FATAL_FAILURE(MakeCurrentGlContext(display, context, gl));

  // Straight down from 100 m over the middle point, 32 m across 64 pixels;
  // the camera's own depth of 10 m would cut the cloud away.
  constexpr int kSide = 64;
  cloudview::ViewCamera camera;
  camera.focal[0] = 1012, camera.focal[1] = 2010, camera.focal[2] = 200;
  camera.halfHeight = 16;
  camera.halfDepth = 10;
  settings.densePointSize = 1;
  settings.denseShowPlan = true;
  auto draw = [&] {
    unsigned texture = 0;
    // The nodes arrive from the loader thread over the frames.
    lumetra::testing::WaitUntil([&] {
      texture = controller.DrawView3d(camera, kSide, kSide, 100, settings);
      return texture != 0 && controller.Points().DrawnPoints() > 0;
    });
    return TexturePixels(gl, texture, kSide, kSide);
  };
  // The pixel of a point, its first row the south edge: the brightest of the 3 x 3 around it.
  auto at = [&](const std::vector<Rgba8>& px, const pg::LasPoint& p) {
    const int c = static_cast<int>((p.x - 996) / 0.5), r = static_cast<int>((p.y - 1994) / 0.5);
    Rgba8 best;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const Rgba8 v = px[static_cast<size_t>(r + dy) * kSide + c + dx];
        if (v.a > best.a || v.r + v.g + v.b > best.r + best.g + best.b) best = v;
      }
    return best;
  };
  std::vector<Rgba8> px = draw();
  for (const pg::LasPoint& p : points) EXPECT_GT(at(px, p).r, 200) << p.x << " " << p.y;

  settings.denseConfFilter = true;
  settings.denseConfMin = 3;
  settings.denseConfMax = 255;
  px = draw();
  for (size_t i = 0; i < points.size(); ++i)
    EXPECT_EQ(at(px, points[i]).a > 0, i != 4) << "point " << i;
  settings.denseConfFilter = false;

  // A green photo taken from 200 m above the middle point, looking down.
  const std::vector<uint8_t> green = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  CloudPhoto photo;
  photo.centre[0] = 1012, photo.centre[1] = 2010, photo.centre[2] = 300;
  photo.fx = photo.fy = 100, photo.cx = photo.cy = 100;
  photo.fullWidth = photo.fullHeight = 200;
  photo.pixels = green.data();
  photo.width = photo.height = 2;
  controller.SetCloudPhoto(photo);
  settings.denseColorMode = 2;
  px = draw();
  for (const pg::LasPoint& p : points) {
    EXPECT_GT(at(px, p).g, 200) << p.x << " " << p.y;
    EXPECT_LT(at(px, p).r, 60) << p.x << " " << p.y;
  }
  controller.SetCloudPhoto(std::nullopt);
  controller.ReleaseGl();
  glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(context);
}

// The plan's picture of the cloud has the plan's pixels, not its screen
// units: on a display that scales by 2 a 64-unit square is drawn through a
// 128-pixel picture, its nodes chosen down to those pixels.
TEST_F(DenseControllerTest, ThePlanDrawsTheCloudAtItsPixelsOnAScaledDisplay) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: run under xvfb-run";
  if (!UseTheBuildsOctor(bin)) GTEST_SKIP() << "octor is not built";
  ASSERT_NO_FATAL_FAILURE(GenerateCloudOf(NineRedPoints(0), 2, true));
  GLFWwindow* context = nullptr;
  GlTestCalls gl;
  ASSERT_NO_FATAL_FAILURE(MakeCurrentGlContext(display, context, gl));
  using GetTexLevelParameteriv = void (*)(GLenum, GLint, GLenum, GLint*);
  GetTexLevelParameteriv getTexLevelParameteriv = nullptr;
  ASSERT_TRUE(LoadGlProc(getTexLevelParameteriv, "glGetTexLevelParameteriv"));
  settings.denseShowPlan = true;
  ImGuiTestContext ui;
  // The texture of the picture the plan was given, 0 while none.
  const auto drawn = [&](int pixels) {
    unsigned texture = 0;
    lumetra::testing::WaitUntil([&] {
      ui.Frame([&] {
        // The background list of a fresh frame holds only the plan's picture.
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        controller.DrawPlan(list, 0, 0, 64, 64, 996, 1994, 1028, 2026, pixels, pixels, settings);
        texture = 0;
        for (int i = 0; i < list->CmdBuffer.Size; ++i)
          if (list->CmdBuffer[i].TextureId)
            texture = static_cast<unsigned>(reinterpret_cast<intptr_t>(list->CmdBuffer[i].TextureId));
      });
      return texture != 0 && controller.Points().DrawnPoints() > 0;
    });
    return texture;
  };
  for (const int pixels : {64, 128}) {
    const unsigned texture = drawn(pixels);
    ASSERT_NE(texture, 0u) << pixels;
    GLint width = 0, height = 0;
    gl.bindTexture(GL_TEXTURE_2D, texture);
    getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    gl.bindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(width, pixels);
    EXPECT_EQ(height, pixels);
  }
  controller.ReleaseGl();
  glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(context);
}

// A cloud without colours (LAS point format 0) is shown in grey 200.
TEST_F(DenseControllerTest, ACloudWithoutColoursIsShownGrey) {
  if (!UseTheBuildsOctor(bin)) GTEST_SKIP() << "octor is not built";
  std::vector<pg::LasPoint> points(50);
  for (int i = 0; i < 50; ++i) points[static_cast<size_t>(i)].x = 1000 + i, points[static_cast<size_t>(i)].y = 2000;
  ASSERT_NO_FATAL_FAILURE(GenerateCloudOf(points, 0, false));
  NodeCache& cache = const_cast<NodeCache&>(*controller.ShownOctree());
  EXPECT_FALSE(cache.HasRgb());
  EXPECT_EQ(cache.PointCount(), 50u);
  const std::vector<int32_t> nodes = cache.SelectNodes(900, 1900, 1100, 2100, 0.0, 1000000);
  ASSERT_EQ(LoadNodes(cache, nodes).points, 50u);
  for (const int32_t n : nodes)
    for (const uint8_t c : cache.Points(n)->rgb) ASSERT_EQ(c, 200);
}

// A block of nadir images of 20 megapixels (5000 x 4000, focal 5000 px) flown
// 520 m above the ground at 20 m; `tilted` of them look 50 degrees off the nadir.
pg::PhotoBlock NadirBlock(int images, int tilted = 0) {
  pg::PhotoBlock block;
  pg::FrameCamera camera;
  camera.widthPx = 5000, camera.heightPx = 4000, camera.fxPx = camera.fyPx = 5000;
  block.cameras.push_back(camera);
  for (int i = 0; i < images; ++i) {
    pg::BlockImage image;
    image.camera = 0;
    image.stereoPath = "prepared/" + std::to_string(i) + ".tif";
    image.pose.center = {100.0 * (i % 10), 100.0 * (i / 10), 520};
    if (i < tilted) {
      const double a = 50 * M_PI / 180;
      image.pose.rotation.m[1][1] = image.pose.rotation.m[2][2] = std::cos(a);
      image.pose.rotation.m[1][2] = -std::sin(a), image.pose.rotation.m[2][1] = std::sin(a);
    }
    block.images.push_back(image);
  }
  return block;
}

TEST_F(DenseControllerTest, TheRunTimeIsEstimatedPerLevelAndTheFinestWithinTheBudgetProposed) {
  controller.SetEstimateThreads(8);  // 6.2 / 7 seconds per matched megapixel, nothing learned yet
  settings.denseObjectMode = 0;
  settings.denseSolid = false;
  EXPECT_TRUE(controller.EstimateLevels(settings).empty());  // no block
  EXPECT_FALSE(controller.Estimate().RecommendedLevel(settings));
  const pg::PhotoBlock block = NadirBlock(100);
  controller.SetBlock(&block);
  std::vector<DenseCloudController::LevelEstimate> rows = controller.EstimateLevels(settings);
  ASSERT_EQ(rows.size(), 4u);
  const double minutes[4] = {59.05, 14.76, 3.69, 0.92}, mpx[4] = {4000, 1000, 250, 62.5};
  for (const auto& r : rows) {
    EXPECT_NEAR(r.minutes, minutes[r.level], 0.01) << r.level;
    EXPECT_DOUBLE_EQ(r.matchedMpx, mpx[r.level]);
    EXPECT_EQ(r.stepM, 0);  // no ground height known
  }
  EXPECT_EQ(rows.front().level, 3);
  // The quarter takes under 5 minutes: no overview row; a learned rate and a
  // ground height change the times and give the ground steps.
  EXPECT_EQ(controller.ProposalLevels(settings).size(), 3u);
  controller.Estimate().groundHeight = 20;
  settings.denseSecondsPerMpx = 1.2;
  rows = controller.EstimateLevels(settings);
  EXPECT_NEAR(rows[3].stepM, 0.1, 1e-12);
  EXPECT_NEAR(rows[3].minutes, 80, 1e-9);
  EXPECT_NEAR(rows[1].stepM, 0.4, 1e-12);
  settings.denseSecondsPerMpx = 0;

  // 400 images: even the quarter is over 5 minutes, the overview is offered and proposed.
  const pg::PhotoBlock large = NadirBlock(400);
  controller.SetBlock(&large);
  ASSERT_EQ(controller.ProposalLevels(settings).size(), 4u);
  settings.denseProposeMaxMinutes = 10;
  {
    ImGuiTestContext ui;
    ui.Frame([&] { controller.DrawProposal(controller.area, settings, nullptr); });
    EXPECT_TRUE(controller.ProposalOpen());
    EXPECT_EQ(controller.ProposedLevel(), 3);
    ui.Frame([&] { controller.DrawProposal(controller.area, settings, nullptr); });
    EXPECT_TRUE(controller.ProposalOpen());  // only its buttons close it
  }
  {
    ImGuiTestContext ui;
    // Decided once per project; a flag or a product keeps it away.
    controller.OpenProject(root / "other", settings);
    controller.OpenProject(project, settings);
    controller.SetBlock(&block);
    ui.Frame([&] { controller.DrawProposal(controller.area, settings, nullptr); });
    EXPECT_EQ(controller.ProposedLevel(), 2);
    // One rule for the proposal and the panel: the level this computer makes
    // within the budget is the recommended one, named so; the half level is
    // not recommended by its name.
    EXPECT_EQ(controller.Estimate().RecommendedLevel(settings), 2);
    EXPECT_EQ(ProposalLevelName(2, 2), "Quarter (quick) - recommended for this computer");
    EXPECT_EQ(ProposalLevelName(1, 2), "Half");
    EXPECT_EQ(ProposalLevelName(0, 0), "Full - recommended for this computer");
    EXPECT_EQ(ProposalLevelName(1, -1), "Half");
    // A budget of an hour recommends the full level.
    settings.denseProposeMaxMinutes = 60;
    EXPECT_EQ(controller.Estimate().RecommendedLevel(settings), 0);
    settings.denseProposeMaxMinutes = 10;
  }
  fs::create_directories(products);
  WriteWholeFile(products / "no_proposal.flag", "x\n");
  controller.OpenProject(root / "other", settings);
  controller.OpenProject(project, settings);
  ImGuiTestContext ui;  // one context at a time: the earlier popup went with its own
  ui.Frame([&] { controller.DrawProposal(controller.area, settings, nullptr); });
  EXPECT_TRUE(controller.ProposalDecided());
  EXPECT_FALSE(controller.ProposalOpen());
}

// A project whose only run was stopped before it made anything: the proposal
// puts the run's settings back and stays away, with the panel never opened.
TEST_F(DenseControllerTest, AStoppedRunKeepsTheProposalAwayWithThePanelClosed) {
  const pg::PhotoBlock block = NadirBlock(100);
  controller.SetEstimateThreads(8);
  fs::create_directories(products / "densa");
  WriteWholeFile(products / "densa" / "resume.txt", "level 2\nmode 2.5d\ncoarse 1\n");
  controller.SetBlock(&block);
  settings.denseLevel = 0;
  ImGuiTestContext ui;
  ui.Frame([&] { controller.DrawProposal(controller.area, settings, nullptr); });
  EXPECT_TRUE(controller.ProposalDecided());
  EXPECT_FALSE(controller.ProposalOpen());
  EXPECT_EQ(settings.denseLevel, 2);
  EXPECT_NE(controller.StoppedRunMessage().find("Stopped run found"), std::string::npos);
}

// The proposal's buttons: Generate stores the proposed level, empties the
// traced area and starts the run; "Never for this project" leaves its flag;
// "Draw an area first" sends the operator to trace it.
TEST_F(DenseControllerTest, TheProposalButtonsGenerateOrKeepTheProposalAwayForGood) {
  controller.SetEstimateThreads(8);
  settings.denseObjectMode = 0;
  settings.denseSolid = false;
  settings.denseProposeMaxMinutes = 10;
  const pg::PhotoBlock block = NadirBlock(100);
  controller.SetBlock(&block);
  std::vector<std::string> saved;
  const SaveSettingsFn save = [&](const char* why) { saved.push_back(why); };
  const auto draw = [&] { controller.DrawProposal(controller.area, settings, save); };
  const auto click = [&](ImGuiTestContext& ui, const char* key) {
    const ImVec2 at = ui.FindItem("##DenseProposal", Translate(key), draw);
    ASSERT_GE(at.x, 0) << key;
    ui.Click(at, draw);
  };
  {
    ImGuiTestContext ui;
    ui.Frame(draw);
    ASSERT_TRUE(controller.ProposalOpen());
    ASSERT_NO_FATAL_FAILURE(click(ui, "lmtr.dense.proposal_never"));
    EXPECT_FALSE(controller.ProposalOpen());
    EXPECT_EQ(ReadWholeFile(products / "no_proposal.flag"), "the operator declined the dense cloud proposal\n");
    EXPECT_TRUE(saved.empty());
  }
  fs::remove(products / "no_proposal.flag");
  controller.OpenProject(root / "other", settings);
  controller.OpenProject(project, settings);
  controller.SetBlock(&block);
  controller.area.BeginTrace();
  controller.area.AddVertex({1, 2, 3});
  settings.denseLevel = 0;
  ImGuiTestContext ui;
  ui.Frame(draw);
  ASSERT_TRUE(controller.ProposalOpen());
  ASSERT_EQ(controller.ProposedLevel(), 2);
  ASSERT_NO_FATAL_FAILURE(click(ui, "lmtr.dense.generate"));
  EXPECT_FALSE(controller.ProposalOpen());
  EXPECT_EQ(settings.denseLevel, 2);
  EXPECT_EQ(saved, std::vector<std::string>{"dense level (proposal)"});
  EXPECT_TRUE(controller.area.vertices.empty());
  EXPECT_FALSE(controller.area.tracing || controller.area.closed);
  // The run was started: without densor next to the program it says so.
  EXPECT_NE(controller.StatusMessage().find("densor"), std::string::npos);

  // "Draw an area first" hands the operator to the plan's tracing.
  bool tracing = false;
  controller.Panel().hooks.traceArea = [&] { tracing = true; };
  controller.OpenProject(root / "other", settings);
  controller.OpenProject(project, settings);
  controller.SetBlock(&block);
  ui.Frame(draw);
  ASSERT_TRUE(controller.ProposalOpen());
  ASSERT_NO_FATAL_FAILURE(click(ui, "lmtr.dense.proposal_area"));
  EXPECT_FALSE(controller.ProposalOpen());
  EXPECT_TRUE(tracing);
}

// The proposal waits while a modal popup is up, not while a menu is open.
TEST_F(DenseControllerTest, TheProposalWaitsForAModalPopupButNotForAMenu) {
  controller.SetEstimateThreads(8);
  settings.denseObjectMode = 0;
  const pg::PhotoBlock block = NadirBlock(100);
  controller.SetBlock(&block);
  ImGuiTestContext ui;
  bool modal = true, menu = false;
  const auto draw = [&] {
    if (modal) ImGui::OpenPopup("question");
    if (ImGui::BeginPopupModal("question", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::TextUnformatted("?");
      if (!modal) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    if (menu) ImGui::OpenPopup("menu");
    if (ImGui::BeginPopup("menu")) {
      ImGui::TextUnformatted("item");
      ImGui::EndPopup();
    }
    controller.DrawProposal(controller.area, settings, nullptr);
  };
  // A modal opened in this frame, then shown in the next ones.
  ui.Frame(draw);
  ui.Frame(draw);
  EXPECT_FALSE(controller.ProposalDecided());
  modal = false;
  menu = true;  // the question closes and a menu opens in the same frame
  ui.Frame(draw);
  ui.Frame(draw);
  EXPECT_TRUE(controller.ProposalDecided());
  EXPECT_TRUE(controller.ProposalOpen());
  menu = false;
  ui.Frame(draw);
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  ASSERT_NE(g.OpenPopupStack[0].Window, nullptr);
  EXPECT_STREQ(g.OpenPopupStack[0].Window->Name, "##DenseProposal");
}

TEST_F(DenseControllerTest, TheObjectKindFollowsTheSteepImagesAndASolidSurfaceAddsItsTime) {
  controller.SetEstimateThreads(8);
  settings.denseObjectMode = 0;
  const pg::PhotoBlock five = NadirBlock(10, 5), six = NadirBlock(10, 6);
  int oblique = -1, usable = -1;
  controller.SetBlock(&five);
  EXPECT_FALSE(controller.ObjectIs3d(settings, &oblique, &usable));
  EXPECT_EQ(usable, 10);
  controller.SetBlock(&six);
  EXPECT_TRUE(controller.ObjectIs3d(settings, &oblique, &usable));
  EXPECT_EQ(oblique, 6);
  // A 3D run's solid surface adds at most 5,000,000 x 0.0001 / 60 minutes;
  // a terrain run with the solid surface asked for, matchedMpx x 0.87 / 60.
  const pg::PhotoBlock big = NadirBlock(100, 100);
  controller.SetBlock(&big);
  const auto rows3d = controller.EstimateLevels(settings);
  EXPECT_NEAR(rows3d[3].minutes, 4000 * 6.2 / 7 / 60 + 5000000 * 0.0001 / 60, 1e-9);
  settings.denseObjectMode = 1;
  settings.denseSolid = true;
  const pg::PhotoBlock nadir = NadirBlock(100);
  controller.SetBlock(&nadir);
  EXPECT_NEAR(controller.EstimateLevels(settings)[3].minutes, 4000 * 6.2 / 7 / 60 + 4000 * 0.87 / 60, 1e-9);
  // Images without a prepared stereo image are not usable.
  pg::PhotoBlock unprepared = NadirBlock(3);
  for (auto& image : unprepared.images) image.stereoPath.clear();
  controller.SetBlock(&unprepared);
  EXPECT_TRUE(controller.EstimateLevels(settings).empty());
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// A 2 x 2 photo taken straight down from 100 m above the origin, focal 100
// pixels on a 200 x 200 sensor: each quarter of the ground square of 200 m
// shows its own quadrant's colour; behind the camera and beyond the frame
// nothing.
// A surface model imported from a GeoTIFF: a layer of its own named after the
// file, the file named in its source.txt, shown and the plan's DSM switched
// on; a second import of the same name gets a folder of its own; a file that
// is no north-up raster, and one that cannot be copied, say so.
TEST_F(DenseControllerTest, ADsmImportedFromAGeoTiffIsALayerOfItsOwn) {
  GDALAllRegister();
  const fs::path tiff = root / "lidar.tif";
  GDALDataset* d = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(tiff.c_str(), 8, 6, 1, GDT_Float32, nullptr);
  ASSERT_NE(d, nullptr);
  double g[6] = {500000, 2, 0, 5000012, 0, -2};
  d->SetGeoTransform(g);
  std::vector<float> heights(48);
  for (int i = 0; i < 48; ++i) heights[static_cast<size_t>(i)] = 100.0f + static_cast<float>(i % 8);
  ASSERT_EQ(d->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 8, 6, heights.data(), 8, 6, GDT_Float32, 0, 0), CE_None);
  GDALClose(d);
  settings.planShowDsm = false;
  controller.ImportDsm(tiff, settings);
  EXPECT_TRUE(controller.StatusIsNotice()) << controller.StatusMessage();
  EXPECT_EQ(controller.StatusMessage(), "DSM imported.");
  EXPECT_TRUE(settings.planShowDsm);
  EXPECT_TRUE(fs::exists(products / "lidar" / "dsm.tif"));
  EXPECT_EQ(ReadWholeFile(products / "lidar" / "source.txt"), tiff.string() + "\n");
  EXPECT_EQ(controller.ShownFolder(), products / "lidar");
  ASSERT_EQ(controller.Layers().size(), 1u);
  EXPECT_TRUE(controller.Layers()[0].imported);
  EXPECT_TRUE(controller.Layers()[0].hasDsm);
  // Its heights set the colours by height, read in the background without the
  // plan showing the DSM.
  double low = 0, high = 0;
  lumetra::testing::WaitUntil([&] { return controller.LayerHeightRange(low, high); });
  EXPECT_NEAR(low, 100, 0.5);
  EXPECT_NEAR(high, 107, 0.5);

  controller.ImportDsm(tiff, settings);
  EXPECT_TRUE(fs::exists(products / "lidar_2" / "dsm.tif"));
  EXPECT_EQ(controller.Layers().size(), 2u);

  WriteWholeFile(root / "notes.tif", "not a raster\n");
  controller.ImportDsm(root / "notes.tif", settings);
  EXPECT_FALSE(controller.StatusIsNotice());
  EXPECT_EQ(controller.StatusMessage(), "The DSM cannot be read (a north-up GeoTIFF is needed).");

  controller.ImportDsm(root / "none.tif", settings);
  EXPECT_FALSE(controller.StatusIsNotice());
  EXPECT_EQ(controller.StatusMessage().rfind("Cannot copy the DSM: ", 0), 0u) << controller.StatusMessage();
  EXPECT_FALSE(fs::exists(products / "none" / "dsm.tif"));
}

// The imported surface models have their node beside the oriented images'
// products: it is there, and opens, also while those are folded.
TEST_F(DenseControllerTest, TheImportedNodeStaysReachableWithTheImagesFolded) {
  ImGuiTestContext ui;
  ImGuiWindow* window = FirstPanelFrame(ui);
  ASSERT_NE(window, nullptr);
  window->DC.StateStorage->SetInt(window->GetID("##images"), 0);
  const ImVec2 node = ui.FindItem(PanelTitle().c_str(), "##imported", drawPanel);
  ASSERT_GE(node.x, 0) << "no node for the imported models at the panel's top level";
  ui.Click(node, drawPanel);
  ui.Frame(drawPanel);
  EXPECT_NE(window->DC.StateStorage->GetInt(window->GetID("##imported"), 0), 0);
  // Its import button is drawn inside it.
  const ImGuiID importId = ImHashStr(Translate("lmtr.dense.import_dsm"), 0, window->GetID("##imported"));
  EXPECT_GE(ui.FindItemById(PanelTitle().c_str(), importId, drawPanel).x, 0);
}

// A cloud's Delete asks first, with the folder's size: Escape keeps it, as
// Cancel does; "Delete for good" removes it and empties the status.
TEST_F(DenseControllerTest, TheDeletePopupNamesTheSizeAndEscapeKeepsTheFolder) {
  fs::create_directories(products / "densa" / "octree");
  WriteWholeFile(products / "densa" / "dsm.tif", std::string(3 << 20, 'x'));
  WriteWholeFile(products / "densa" / "octree" / "octree.bin", std::string(1 << 20, 'y'));
  controller.ScanLayers();
  ImGuiTestContext ui;
  ImGuiWindow* window = FirstPanelFrame(ui);
  ASSERT_NE(window, nullptr);
  // On the row of the open cloud node, under the images' node.
  const ImGuiID row = ImHashStr("##cloud", 0, ImHashStr("densa", 0, window->GetID("##images")));
  const ImGuiID deleteId = ImHashStr(Translate("lmtr.dense.delete"), 0, row);
  const ImVec2 button = ui.FindItemById(PanelTitle().c_str(), deleteId, drawPanel);
  ASSERT_GE(button.x, 0) << "no Delete on the cloud's row";
  const auto popupOpen = [&] {
    bool shown = false;
    ui.Frame([&] {
      drawPanel();
      shown = ImGui::IsPopupOpen(window->GetID("##DenseDelete"), ImGuiPopupFlags_AnyPopupLevel);
    });
    return shown;
  };

  ui.Click(button, drawPanel);
  ASSERT_TRUE(popupOpen());
  EXPECT_EQ(controller.Panel().pendingDelete, products / "densa");
  EXPECT_DOUBLE_EQ(controller.Panel().pendingDeleteGiB, 4.0 / 1024.0);
  // Escape where the window system's back end maps it.
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = 256;
  io.KeysDown[256] = true;
  ui.Frame(drawPanel);
  io.KeysDown[256] = false;
  ui.Frame(drawPanel);
  EXPECT_FALSE(popupOpen());
  EXPECT_TRUE(controller.Panel().pendingDelete.empty());
  EXPECT_TRUE(fs::exists(products / "densa" / "dsm.tif"));

  ui.Click(button, drawPanel);
  ASSERT_TRUE(popupOpen());
  const ImVec2 ok = ui.FindItem("##DenseDelete", Translate("lmtr.dense.delete_ok"), drawPanel);
  ASSERT_GE(ok.x, 0) << "no Delete for good in the popup";
  ui.Click(ok, drawPanel);
  EXPECT_FALSE(popupOpen());
  EXPECT_FALSE(fs::exists(products / "densa"));
  EXPECT_TRUE(controller.Layers().empty());
  EXPECT_TRUE(controller.StatusMessage().empty());
  EXPECT_TRUE(controller.Panel().pendingDelete.empty());
}

// The text one frame of the panel shows, its tree nodes as the operator sees
// them (the log opens none).
std::string PanelText(ImGuiTestContext& ui, const std::function<void()>& drawPanel) {
  std::string text;
  ImGui::GetIO().MousePos = ImVec2(-100, -100);  // no tooltip ends the log early
  ui.Frame([&] {
    ImGui::GetCurrentContext()->LogDepthToExpandDefault = 0;
    text = ImGuiTestContext::LoggedText(drawPanel);
  });
  return text;
}

// How the panel lays out what a project holds: the options of a new cloud open
// only while no product exists (the base cloud counts), a cloud without a DSM
// has no orthophoto row, and the navigation cloud's orthophoto has no full
// resolution button. A run resolved to a 3D object shows the DSM options and the
// orthophoto chain unticked and the solid surface ticked, and clicking them
// stores nothing; a terrain run shows the stored settings again.
TEST_F(DenseControllerTest, ThePanelShowsTheProductsAndWhatARunOfThisKindDoes) {
  ImGuiTestContext ui;
  ASSERT_NE(FirstPanelFrame(ui), nullptr);
  const std::string level = Translate("lmtr.dense.level");
  EXPECT_NE(PanelText(ui, drawPanel).find(level), std::string::npos) << "no new cloud options without products";

  fs::create_directories(products / "nuvola_base" / "octree");
  WriteWholeFile(products / "nuvola_base" / "octree" / "octree_metadata.json", "{}");
  controller.ScanLayers();
  EXPECT_EQ(PanelText(ui, drawPanel).find(level), std::string::npos) << "options open beside the base cloud";

  for (const char* name : {"densa", "densa_navigazione"}) {
    fs::create_directories(products / name);
    WriteWholeFile(products / name / "dsm.tif", "x");
  }
  fs::create_directories(products / "densa_2" / "octree");
  WriteWholeFile(products / "densa_2" / "octree" / "octree_metadata.json", "{}");
  controller.ScanLayers();
  const std::string text = PanelText(ui, drawPanel);
  const auto section = [&text](const std::string& from, const std::string& to) {
    const size_t a = text.find(from), b = text.find(to, a == std::string::npos ? 0 : a);
    return a == std::string::npos ? std::string() : text.substr(a, b == std::string::npos ? std::string::npos : b - a);
  };
  const std::string cloud = std::string(Translate("lmtr.dense.node_cloud")) + " \"";
  const std::string densa = section(cloud + "densa\"", cloud + "densa_2\"");
  const std::string densa2 = section(cloud + "densa_2\"", cloud + "densa_navigazione\"");
  const std::string navigation = section(cloud + "densa_navigazione\"", Translate("lmtr.dense.node_new"));
  const std::string full = Translate("lmtr.dense.btn_ortho_full"), ortho = Translate("lmtr.dense.node_ortho");
  ASSERT_FALSE(densa.empty() || densa2.empty() || navigation.empty()) << text;
  EXPECT_NE(densa.find(full), std::string::npos) << densa;
  EXPECT_NE(navigation.find(ortho), std::string::npos) << navigation;
  EXPECT_EQ(navigation.find(full), std::string::npos) << navigation;
  EXPECT_NE(densa2.find(Translate("lmtr.dense.state_dsm_missing")), std::string::npos) << densa2;
  EXPECT_EQ(densa2.find(ortho), std::string::npos) << densa2;

  // The options of a new cloud, within the panel's first height once the
  // products are gone.
  for (const char* name : {"densa", "densa_2", "densa_navigazione", "nuvola_base"}) fs::remove_all(products / name);
  controller.ScanLayers();
  settings.denseRoofFill = settings.denseSamEdges = settings.denseChainOrtho = true;
  settings.denseSolid = false;
  const auto ticked = [](const std::string& shown, const char* key) {
    const size_t at = shown.find(Translate(key));
    if (at == std::string::npos || at < 4) return std::string("missing");
    return shown.substr(at - 4, 3);
  };
  ImVec2 roofs(-1, -1);
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    settings.denseObjectMode = mode;
    const AppSettings before = settings;
    const std::string shown = PanelText(ui, drawPanel);
    const bool object3d = mode == 2;
    EXPECT_EQ(ticked(shown, "lmtr.dense.roof_fill"), object3d ? "[ ]" : "[x]") << shown;
    EXPECT_EQ(ticked(shown, "lmtr.dense.sam_edges"), object3d ? "[ ]" : "[x]");
    EXPECT_EQ(ticked(shown, "lmtr.dense.chain_ortho"), object3d ? "[ ]" : "[x]");
    EXPECT_EQ(ticked(shown, "lmtr.dense.solid"), object3d ? "[x]" : "[ ]");
    if (!object3d) {
      ImGuiWindow* window = ImGui::FindWindowByName(PanelTitle().c_str());
      const ImGuiID dsm = ImHashStr("##newdsm", 0, ImHashStr("##new", 0, window->GetID("##images")));
      roofs = ui.FindItemById(PanelTitle().c_str(), ImHashStr(Translate("lmtr.dense.roof_fill"), 0, dsm), drawPanel);
      ASSERT_GE(roofs.x, 0) << "no roof checkbox under the new cloud's DSM";
    } else {
      // Greyed: the click where a terrain run has it changes nothing.
      ui.Click(roofs, drawPanel);
    }
    EXPECT_EQ(settings.denseRoofFill, before.denseRoofFill);
    EXPECT_EQ(settings.denseSamEdges, before.denseSamEdges);
    EXPECT_EQ(settings.denseChainOrtho, before.denseChainOrtho);
    EXPECT_EQ(settings.denseSolid, before.denseSolid);
  }
}

// A products folder that cannot be looked into (here a file in its place)
// refuses the import with the reason; nothing is written beside it.
TEST_F(DenseControllerTest, ADsmImportIntoAnUnreadableProductsFolderSaysWhy) {
  const fs::path tiff = root / "lidar.tif";
  WriteWholeFile(tiff, "any\n");
  fs::create_directories(products.parent_path());
  WriteWholeFile(products, "not a folder\n");
  controller.OpenProject(root / "other", settings);
  controller.OpenProject(project, settings);
  controller.ImportDsm(tiff, settings);
  EXPECT_FALSE(controller.StatusIsNotice());
  EXPECT_EQ(controller.StatusMessage().rfind("Cannot copy the DSM: ", 0), 0u) << controller.StatusMessage();
  EXPECT_EQ(ReadWholeFile(products), "not a folder\n");
  EXPECT_TRUE(controller.Layers().empty());
}

// A flat Float32 GeoTIFF of 8 x 6 cells of 2 m at `height`.
void WriteFlatTiff(const fs::path& path, float height) {
  GDALAllRegister();
  fs::create_directories(path.parent_path());
  GDALDataset* d =
      GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), 8, 6, 1, GDT_Float32, nullptr);
  ASSERT_NE(d, nullptr);
  double g[6] = {500000, 2, 0, 5000012, 0, -2};
  d->SetGeoTransform(g);
  std::vector<float> heights(48, height);
  ASSERT_EQ(d->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 8, 6, heights.data(), 8, 6, GDT_Float32, 0, 0), CE_None);
  GDALClose(d);
}

// Showing a layer reads its surface and ground models anew: a folder shown
// again after a run wrote its DSM again answers the new heights, and its
// terrain is read at once, before the plan asks for it.
TEST_F(DenseControllerTest, AShownLayerReadsItsModelsAnewAndItsTerrainAtOnce) {
  const fs::path layer = products / "densa";
  WriteFlatTiff(layer / "dsm.tif", 100);
  controller.ScanLayers();
  controller.ShowLayer(layer);
  std::optional<double> z;
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return (z = controller.DsmHeightAt(500005, 5000005)).has_value(); }));
  EXPECT_DOUBLE_EQ(*z, 100);
  EXPECT_FALSE(controller.SurfaceRequested(true));  // no terrain in the folder

  WriteFlatTiff(layer / "dsm.tif", 140);
  WriteFlatTiff(layer / "dtm.tif", 95);
  controller.ShowLayer(layer);
  EXPECT_TRUE(controller.SurfaceRequested(true));  // read without a view asking
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return (z = controller.DsmHeightAt(500005, 5000005)).has_value(); }));
  EXPECT_DOUBLE_EQ(*z, 140);
  const cloudview::DsmRaster* terrain = nullptr;
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return (terrain = controller.SurfaceLayer(true)) != nullptr; }));
  EXPECT_FLOAT_EQ(terrain->cells.front(), 95.0f);
}

// The plan calls the ground overlay without a draw list while its layer is
// hidden: the finished read is taken over then, not only once it is shown.
TEST_F(DenseControllerTest, AHiddenTerrainIsTakenOverWhenItsReadEnds) {
  const fs::path layer = products / "densa";
  WriteFlatTiff(layer / "dsm.tif", 100);
  WriteFlatTiff(layer / "dtm.tif", 95);
  controller.ScanLayers();
  const uint64_t generation = controller.ViewGeneration();
  controller.ShowLayer(layer);
  EXPECT_TRUE(controller.SurfaceRequested(true));
  // A read that ends before the show returns is taken over at once; a longer
  // one by the overlay call below, which draws nothing.
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] {
    controller.DrawDtmOverlay(nullptr, 0, 0, 100, 100, 500000, 5000000, 500080, 5000060, 100, 100);
    return controller.ShownDtm() != nullptr;
  }));
  EXPECT_FLOAT_EQ(controller.ShownDtm()->cells.front(), 95.0f);
  // The views learn that the shown data changed: once for the layer, once
  // more for its terrain.
  EXPECT_GE(controller.ViewGeneration(), generation + 2);
}

// A plan of no pixels draws nothing, but the ground model's read is taken
// over all the same.
TEST_F(DenseControllerTest, APlanOfNoPixelsStillTakesOverTheTerrain) {
  const fs::path layer = products / "densa";
  WriteFlatTiff(layer / "dtm.tif", 95);
  controller.ScanLayers();
  controller.ShowLayer(layer);
  ImDrawList list(nullptr);  // never drawn into at this size
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] {
    controller.DrawDtmOverlay(&list, 0, 0, 0, 0, 500000, 5000000, 500080, 5000060, 0, 0);
    return controller.ShownDtm() != nullptr;
  }));
  EXPECT_EQ(list.CmdBuffer.Size, 0);
}

// The ground model is coloured with the layer's height range, its surface
// model's, so both show a height in one colour: a ground model drawn before
// that range is known is drawn again once it is, and the surface model is
// taken over for it while its own layer is hidden.
TEST_F(DenseControllerTest, TheGroundModelTakesTheSurfaceModelsColours) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: run under xvfb-run";
  const fs::path layer = products / "densa";
  // Flat models: the surface's range is 100 .. 100, so the ground at 101 is
  // at its top (red); on its own range it would be at its bottom (blue).
  WriteFlatTiff(layer / "dsm.tif", 100);
  WriteFlatTiff(layer / "dtm.tif", 101);
  controller.ScanLayers();
  controller.ShowLayer(layer);
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] {
    controller.DrawDtmOverlay(nullptr, 0, 0, 16, 12, 500000, 5000000, 500016, 5000012, 16, 12);
    return controller.ShownDtm() != nullptr;
  }));
  GLFWwindow* context = nullptr;
  GlTestCalls gl;
  ASSERT_NO_FATAL_FAILURE(MakeCurrentGlContext(display, context, gl));
  ImGuiTestContext ui;
  // The centre pixel of the ground model's picture, as the plan draws it
  // each frame while the colours by height ask for the layer's range.
  const auto centre = [&] {
    Rgba8 pixel;
    ui.Frame([&] {
      ImDrawList* list = ImGui::GetBackgroundDrawList();
      controller.DrawDtmOverlay(list, 0, 0, 16, 12, 500000, 5000000, 500016, 5000012, 16, 12);
      double low = 0, high = 0;
      controller.LayerHeightRange(low, high);
      unsigned texture = 0;
      for (int i = 0; i < list->CmdBuffer.Size; ++i)
        if (list->CmdBuffer[i].TextureId)
          texture = static_cast<unsigned>(reinterpret_cast<intptr_t>(list->CmdBuffer[i].TextureId));
      if (texture != 0) pixel = TexturePixels(gl, texture, 16, 12)[6 * 16 + 8];
    });
    return pixel;
  };
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] {
    centre();
    return controller.ShownDsm() != nullptr;
  }));
  // The frame after the surface model arrived.
  const Rgba8 seen = centre();
  EXPECT_EQ(seen.a, 255) << seen;
  EXPECT_GT(int(seen.r), int(seen.b)) << seen;
  controller.ReleaseGl();
  glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(context);
}

// The terrain the contour step comes from: a folder with a readable
// "dtm.tif" sets it (five cells a step); one without leaves it as it was.
TEST_F(DenseControllerTest, TheDtmFolderSetsTheContourStepFromItsCell) {
  EXPECT_FALSE(controller.Dtm().set);
  controller.SetDtmFolder(products / "none");
  EXPECT_FALSE(controller.Dtm().set);
  WriteFlatTiff(products / "densa" / "dtm.tif", 95);
  controller.SetDtmFolder(products / "densa");
  ASSERT_TRUE(controller.Dtm().set);
  EXPECT_EQ(controller.Dtm().folder, products / "densa");
  EXPECT_EQ(controller.Dtm().width, 8);
  EXPECT_EQ(controller.Dtm().height, 6);
  EXPECT_DOUBLE_EQ(controller.Dtm().cellSize, 2);
  EXPECT_FLOAT_EQ(controller.Dtm().contourStep, 10);
  fs::create_directories(products / "broken");
  WriteWholeFile(products / "broken" / "dtm.tif", "not a raster");
  controller.SetDtmFolder(products / "broken");
  EXPECT_EQ(controller.Dtm().folder, products / "densa");
}

// The rebuilt-roofs mask of a shown layer: the codes it shows in their
// colours over the file's ground extent, the others transparent; a mask whose
// cells change nothing, a rotated grid and a file that is no raster give none.
TEST_F(DenseControllerTest, TheRoofMaskOfTheShownLayerIsColouredByItsCodes) {
  GDALAllRegister();
  const fs::path layer = products / "densa";
  fs::create_directories(layer);
  auto writeMask = [&](std::vector<uint8_t> codes, double rotation, bool southUp = false) {
    GDALDataset* d =
        GetGDALDriverManager()->GetDriverByName("GTiff")->Create((layer / "dsm_fill.tif").c_str(), 4, 2, 1, GDT_Byte, nullptr);
    ASSERT_NE(d, nullptr);
    double g[6] = {1000, 0.5, rotation, southUp ? 2000.0 : 2001.0, 0, southUp ? 0.5 : -0.5};
    d->SetGeoTransform(g);
    ASSERT_EQ(d->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 4, 2, codes.data(), 4, 2, GDT_Byte, 0, 0), CE_None);
    GDALClose(d);
  };
  writeMask({0, 1, 2, 3, 4, 5, 6, 7}, 0);
  controller.ShowLayer(layer);
  const RoofMaskImage& mask = controller.RoofMask();
  ASSERT_TRUE(controller.HasRoofMask());
  EXPECT_EQ(mask.width, 4);
  EXPECT_EQ(mask.height, 2);
  EXPECT_DOUBLE_EQ(mask.minX, 1000);
  EXPECT_DOUBLE_EQ(mask.maxX, 1002);
  EXPECT_DOUBLE_EQ(mask.minY, 2000);
  EXPECT_DOUBLE_EQ(mask.maxY, 2001);
  auto pixel = [&](int i) {
    return std::vector<int>(mask.rgba.begin() + 4 * i, mask.rgba.begin() + 4 * i + 4);
  };
  EXPECT_EQ(pixel(0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(1), (std::vector<int>{48, 208, 240, 150}));
  EXPECT_EQ(pixel(2), (std::vector<int>{255, 154, 32, 150}));
  EXPECT_EQ(pixel(3), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(4), (std::vector<int>{42, 92, 255, 150}));
  EXPECT_EQ(pixel(5), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(6), (std::vector<int>{176, 80, 224, 150}));
  EXPECT_EQ(pixel(7), (std::vector<int>{0, 0, 0, 0}));

  // A grid whose rows run from the south is shown too: its first row lies at
  // the origin's height, and the extent runs from there by the cells' sizes.
  writeMask({0, 1, 2, 3, 4, 5, 6, 7}, 0, true);
  controller.LoadRoofMask(layer / "dsm_fill.tif");
  ASSERT_TRUE(controller.HasRoofMask());
  EXPECT_DOUBLE_EQ(mask.maxY, 2000);
  EXPECT_DOUBLE_EQ(mask.minY, 2001);
  EXPECT_EQ(pixel(4), (std::vector<int>{42, 92, 255, 150}));

  writeMask({0, 3, 5, 0, 0, 0, 7, 0}, 0);
  controller.LoadRoofMask(layer / "dsm_fill.tif");
  EXPECT_FALSE(controller.HasRoofMask());
  writeMask({1, 1, 1, 1, 1, 1, 1, 1}, 0.1);
  controller.LoadRoofMask(layer / "dsm_fill.tif");
  EXPECT_FALSE(controller.HasRoofMask());
  WriteWholeFile(layer / "dsm_fill.tif", "not a raster\n");
  controller.LoadRoofMask(layer / "dsm_fill.tif");
  EXPECT_FALSE(controller.HasRoofMask());
}

// A large mask is shown reduced so that its longer side stays within 4096
// cells, a reduced cell showing the highest code shown among those it covers;
// a very wide one is read in pieces along its rows.
TEST_F(DenseControllerTest, ALargeRoofMaskIsShownReducedWithItsStrongestCode) {
  GDALAllRegister();
  const fs::path file = products / "densa" / "dsm_fill.tif";
  fs::create_directories(file.parent_path());
  struct Mark {
    int column, row;
    uint8_t code;
  };
  struct Case {
    const char* what;
    int width, height, shownWidth, shownHeight;
    std::vector<Mark> marks;
    int column, row;   // the shown cell looked at
    uint8_t expected;  // its code: 0 none, 1 cyan, 4 blue
  } cases[] = {
      {"factor 2", 5000, 3000, 2500, 1500, {{4998, 2998, 1}, {4999, 2999, 4}}, 2499, 1499, 4},
      {"codes 3 and 5 alone", 5000, 3000, 2500, 1500, {{10, 10, 3}, {11, 11, 5}, {4999, 2999, 1}}, 5, 5, 0},
      {"full size", 4096, 4096, 4096, 4096, {{4095, 0, 1}}, 4095, 0, 1},
      {"a wide row read in pieces", 2100000, 1, 4094, 1, {{2000000, 0, 4}}, 2000000 / 513, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GDALDataset* d =
        GetGDALDriverManager()->GetDriverByName("GTiff")->Create(file.c_str(), c.width, c.height, 1, GDT_Byte, nullptr);
    ASSERT_NE(d, nullptr);
    double g[6] = {1000, 0.5, 0, 2000, 0, -0.5};
    d->SetGeoTransform(g);
    for (const Mark& m : c.marks) {
      uint8_t code = m.code;
      ASSERT_EQ(d->GetRasterBand(1)->RasterIO(GF_Write, m.column, m.row, 1, 1, &code, 1, 1, GDT_Byte, 0, 0), CE_None);
    }
    GDALClose(d);
    controller.LoadRoofMask(file);
    ASSERT_TRUE(controller.HasRoofMask());
    const RoofMaskImage& mask = controller.RoofMask();
    EXPECT_EQ(mask.width, c.shownWidth);
    EXPECT_EQ(mask.height, c.shownHeight);
    EXPECT_DOUBLE_EQ(mask.maxX, 1000 + c.width * 0.5);
    const size_t at = (static_cast<size_t>(c.row) * mask.width + c.column) * 4;
    ASSERT_LT(at + 3, mask.rgba.size());
    const int blue = mask.rgba[at + 2], alpha = mask.rgba[at + 3];
    EXPECT_EQ(alpha, c.expected ? 150 : 0);
    if (c.expected == 4) EXPECT_EQ(blue, 255);
    if (c.expected == 1) EXPECT_EQ(blue, 240);
  }
  // The widest grid a file can claim (a virtual raster without data): the
  // reduction is worked out without overflowing, so the mask is 4096 cells
  // wide and, with no code marked, empty.
  {
    SCOPED_TRACE("the widest grid");
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << "<VRTDataset rasterXSize=\"2147483647\" rasterYSize=\"1\"><GeoTransform>1000, 0.5, 0, 2000, 0, "
           "-0.5</GeoTransform><VRTRasterBand dataType=\"Byte\" band=\"1\"/></VRTDataset>\n";
    controller.LoadRoofMask(file);
    EXPECT_FALSE(controller.HasRoofMask());
    EXPECT_EQ(controller.RoofMask().width, 0);
  }
}

// A square navigation surface of n x n nodes, `step` metres apart, all at `z`.
surface::CoarseSurface FlatSurface(int n, double step, float z = 10) {
  surface::CoarseSurface s;
  s.x0 = 1000, s.y0 = 2000, s.step = step, s.cols = s.rows = n;
  s.z.assign(static_cast<size_t>(n) * n, z);
  s.covered = n * n;
  s.blockStamp = "42";
  s.groundZ = 20;
  return s;
}

std::vector<pg::LasPoint> ReadLas(const fs::path& path, pg::LasFileInfo* info = nullptr) {
  pg::LasFileReader reader;
  std::string error;
  std::vector<pg::LasPoint> points;
  EXPECT_TRUE(reader.Open(path, &error)) << error;
  if (info) *info = reader.info();
  EXPECT_TRUE(reader.Read(0, reader.info().pointCount, points, &error)) << error;
  return points;
}

TEST(BaseCloudTest, RampNodesTiePointsAndTheirLasFile) {
  struct Ramp {
    double t;
    uint8_t rgb[3];
  };
  for (const Ramp& r : {Ramp{0.5, {255, 255, 191}}, Ramp{1, {215, 25, 28}}, Ramp{0.125, {107, 176, 175}},
                        Ramp{-3, {43, 131, 186}}}) {
    uint8_t rgb[3];
    HeightRampColour(r.t, 1, rgb);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), std::vector<int>(r.rgb, r.rgb + 3)) << r.t;
  }

  TestFolder dir;
  // Equal heights and no tie point: every node in the middle of the ramp,
  // lit as flat ground; a missing node gives no point.
  surface::CoarseSurface flat = FlatSurface(3, 2);
  flat.z[4] = NAN;
  WriteWholeFile(dir / "comments.txt", "# 3D point list\n# id X Y Z\n\n");
  std::vector<BaseCloudPoint> points;
  int64_t ties = -1;
  std::string error;
  ASSERT_TRUE(BuildBaseCloudPoints(flat, dir / "comments.txt", points, ties, &error)) << error;
  EXPECT_EQ(ties, 0);
  ASSERT_EQ(points.size(), 8u);
  uint8_t lit[3];
  HeightRampColour(0.5, 0.35 + 0.65 * 0.7071, lit);
  for (const BaseCloudPoint& p : points) {
    EXPECT_EQ(std::vector<int>({p.red, p.green, p.blue}), std::vector<int>(lit, lit + 3));
    EXPECT_FALSE(p.tiePoint);
  }
  EXPECT_DOUBLE_EQ(points[4].x, 1000 + 2 * 2);  // row 1 column 2, after the missing centre
  EXPECT_DOUBLE_EQ(points[4].y, 2000 + 2 * 1);

  // Tie points follow the nodes; lines that do not hold an id and three numbers are skipped.
  WriteWholeFile(dir / "points3D.txt", "# comment\n7 1001.25 2001.5 14.0004 1 2 3\nnot a point\n8 1002 2003\n");
  ASSERT_TRUE(BuildBaseCloudPoints(FlatSurface(2, 2), dir / "points3D.txt", points, ties, &error));
  ASSERT_EQ(ties, 1);
  ASSERT_EQ(points.size(), 5u);
  EXPECT_TRUE(points[4].tiePoint);
  uint8_t top[3];
  HeightRampColour(1, 0.45, top);  // the highest value is the 98th percentile of five
  EXPECT_EQ(std::vector<int>({points[4].red, points[4].green, points[4].blue}), std::vector<int>(top, top + 3));

  ASSERT_TRUE(WriteTiePointLas(points, dir / "cloud.las", &error)) << error;
  pg::LasFileInfo info;
  const std::vector<pg::LasPoint> read = ReadLas(dir / "cloud.las", &info);
  EXPECT_EQ(info.pointFormat, 2);
  EXPECT_EQ(info.recordLength, 26);
  EXPECT_EQ(info.pointOffset, 227u);
  EXPECT_EQ(info.offset[0], 1000);
  EXPECT_EQ(info.offset[2], 10);
  EXPECT_DOUBLE_EQ(info.max[2], 14.0004);
  ASSERT_EQ(read.size(), 5u);
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].classification, i == 4 ? 1 : 0);
    EXPECT_EQ(read[i].red, points[i].red * 257);
    EXPECT_EQ(read[i].blue, points[i].blue * 257);
    EXPECT_NEAR(read[i].x, points[i].x, 0.0005);
  }
  EXPECT_NEAR(read[4].z, 14.0, 1e-9);  // millimetre steps
  const std::string bytes = ReadWholeFile(dir / "cloud.las");
  EXPECT_EQ(bytes.substr(26, 8), std::string("Lumetra\0", 8));
  EXPECT_EQ(bytes.substr(58, 19), std::string("Lumetra tie points\0", 19));
  EXPECT_EQ(bytes[227 + 14], 9);  // return 1 of 1

  surface::CoarseSurface empty = FlatSurface(2, 2);
  empty.z.assign(4, NAN);
  EXPECT_FALSE(BuildBaseCloudPoints(empty, {}, points, ties, &error));
  EXPECT_EQ(error, "no surface node and no tie point");
  EXPECT_FALSE(WriteTiePointLas({}, dir / "none.las", &error));
  EXPECT_EQ(error, "cannot write " + (dir / "none.las").string());
}

TEST_F(DenseControllerTest, TheBaseCloudIsBuiltOncePerSurfaceAndTiePoints) {
  const pg::PhotoBlock block = NadirBlock(4);
  const fs::path orientation = project / "dataset" / "orientamenti" / "o1";
  fs::create_directories(orientation / "at" / "colmap");
  WriteWholeFile(orientation / "at" / "colmap" / "points3D.txt", "1 1001 2001 12\n2 1003 2001 11\n");
  surface::CoarseSurface surface = FlatSurface(3, 10);
  const fs::path base = products / "nuvola_base";

  controller.UpdateBaseCloud(nullptr, &surface);  // no block: nothing
  EXPECT_FALSE(controller.JobRunning());
  // An imported orientation: its tie points are not used.
  controller.UpdateBaseCloud(&block, &surface);
  ASSERT_TRUE(controller.JobRunning());
  EXPECT_TRUE(controller.TieCloudJob());
  EXPECT_EQ(controller.LastArguments(),
            (std::vector<std::string>{"--input", (base / "cloud.las").string(), "--output", base.string()}));
  EXPECT_EQ(ReadLas(base / "cloud.las").size(), 9u);
  const std::string signature = ReadWholeFile(base / "tie.txt");
  EXPECT_EQ(signature.rfind("3:42|9|", 0), 0u) << signature;
  RunToEnd();
  EXPECT_FALSE(controller.TieCloudJob());
  EXPECT_EQ(controller.ShownFolder(), base);
  controller.UpdateBaseCloud(&block, &surface);
  EXPECT_FALSE(controller.JobRunning());

  // Measured again, now with the triangulation's tie points: rebuilt and shown again.
  WriteWholeFile(orientation / "at" / "summary.json", "{}");
  surface.covered = 8;
  controller.UpdateBaseCloud(&block, &surface);
  ASSERT_TRUE(controller.JobRunning());
  const std::vector<pg::LasPoint> rebuilt = ReadLas(base / "cloud.las");
  ASSERT_EQ(rebuilt.size(), 11u);
  EXPECT_EQ(rebuilt[10].classification, 1);
  RunToEnd();
  EXPECT_EQ(controller.ShownFolder(), base);

  // After a restart the complete base cloud is shown and not rebuilt.
  fs::remove(products / "shown.txt");
  DenseCloudController restarted;
  restarted.SetProgramFolder(bin);
  restarted.OpenProject(project, settings);
  EXPECT_TRUE(restarted.ShownFolder().empty());
  restarted.UpdateBaseCloud(&block, &surface);
  EXPECT_FALSE(restarted.JobRunning());
  EXPECT_EQ(restarted.ShownFolder(), base);
}

TEST_F(DenseControllerTest, TheNavigationLevelKeepsTheCloudUnderTwentyMillionPoints) {
  // Images 500 m above the ground with a focal of 5000 px: a ground step of 0.1 m.
  const pg::PhotoBlock block = NadirBlock(4), oblique = NadirBlock(4, 4);
  surface::CoarseSurface holed = FlatSurface(100, 10);
  std::fill(holed.z.begin(), holed.z.begin() + 5000, NAN);
  struct Case {
    const char* what;
    const pg::PhotoBlock* block;
    std::optional<double> ground;
    surface::CoarseSurface surface;
    bool valid;
    int level;
    double points;
  };
  const Case cases[] = {
      {"1 km2: 1e8, 2.5e7, then 6.25e6 points", &block, 20, FlatSurface(100, 10), true, 2, 6.25e6},
      {"half of it without heights", &block, 20, holed, true, 1, 1.25e7},
      {"a small surface at the full level", &block, 20, FlatSurface(2, 1), true, 0, 400},
      {"beyond the coarsest level", &block, 20, FlatSurface(1000, 10), true, 4, 1e10 / 256},
      {"no ground height", &block, std::nullopt, FlatSurface(100, 10), false, 0, 0},
      {"no image looks down", &oblique, 20, FlatSurface(100, 10), false, 0, 0},
      {"no block", nullptr, 20, FlatSurface(100, 10), false, 0, 0},
  };
  for (const Case& c : cases) {
    controller.SetBlock(c.block);
    controller.Estimate().groundHeight = c.ground;
    const NavigationLevelChoice choice = controller.NavigationLevel(c.surface);
    EXPECT_EQ(choice.valid, c.valid) << c.what;
    if (!c.valid) continue;
    EXPECT_EQ(choice.level, c.level) << c.what;
    EXPECT_NEAR(choice.points, c.points, c.points * 1e-9) << c.what;
  }
}

TEST_F(DenseControllerTest, TheNavigationCloudStartsOnlyInAProjectWithoutDenseProducts) {
  Program("densor", "sleep 0.2\n");
  Program("sleeper", "sleep 0.3\n");
  const pg::PhotoBlock block = NadirBlock(4);
  const surface::CoarseSurface surface = FlatSurface(100, 10);
  const auto layer = [&](const char* name, const char* file) {
    fs::create_directories(products / name / "octree");
    WriteWholeFile(products / name / file, "{}");
  };
  struct Case {
    const char* what;
    std::function<void()> prepare;
    bool started;
  };
  const Case cases[] = {
      {"no product at all", [] {}, true},
      {"only the base cloud", [&] { layer("nuvola_base", "octree/octree_metadata.json"); }, true},
      {"a dense product with a surface model", [&] { layer("densa", "dsm.tif"); }, false},
      {"a stopped run to resume", [&] { layer("densa", "resume.txt"); }, false},
      {"stopped by the operator",
       [&] { WriteWholeFile(products / "navigazione_fermata.flag", "the operator stopped the navigation cloud\n"); },
       false},
  };
  for (const Case& c : cases) {
    fs::remove_all(products);
    fs::create_directories(products);
    c.prepare();
    DenseCloudController navigation;
    OpenOnGround(navigation, block);
    navigation.UpdateNavigationCloud(&surface, settings);
    EXPECT_TRUE(navigation.NavigationTried()) << c.what;
    EXPECT_EQ(navigation.JobRunning(), c.started) << c.what;
    if (!c.started) continue;
    EXPECT_EQ(navigation.RunFolder(), products / "densa_navigazione") << c.what;
    EXPECT_EQ(navigation.NavigationNote(),
              "Light navigation cloud, made by itself because the project has none: level 2, about 6 million points.");
    const std::vector<std::string>& args = navigation.LastArguments();
    const auto level = std::find(args.begin(), args.end(), "--level");
    ASSERT_NE(level, args.end());
    EXPECT_EQ(*(level + 1), "2");
    EXPECT_FALSE(fs::exists(products / "densa_navigazione" / "resume.txt"));
  }

  // A busy controller waits; the decision is taken on the first idle frame, once.
  fs::remove_all(products);
  controller.SetBlock(&block);
  controller.Estimate().groundHeight = 20;
  ASSERT_TRUE(controller.StartProcess(bin / "sleeper", {}, "start"));
  controller.UpdateNavigationCloud(&surface, settings);
  EXPECT_FALSE(controller.NavigationTried());
  RunToEnd();
  controller.UpdateNavigationCloud(&surface, settings);
  EXPECT_TRUE(controller.NavigationTried());
  EXPECT_EQ(controller.RunFolder(), products / "densa_navigazione");
  RunToEnd();
  controller.UpdateNavigationCloud(&surface, settings);
  EXPECT_FALSE(controller.JobRunning());
}

// The operator's Cancel, from the job window as from the panel, marks a
// navigation cloud as stopped in this project; a dense run so stopped leaves
// the navigation cloud free to start.
TEST_F(DenseControllerTest, TheOperatorsCancelOfTheNavigationCloudKeepsItStoppedInThisProject) {
  Program("densor", "sleep 0.2\n");
  const pg::PhotoBlock block = NadirBlock(4);
  const surface::CoarseSurface surface = FlatSurface(100, 10);
  for (const bool navigation : {true, false}) {
    fs::remove_all(products);
    fs::create_directories(products);
    {
      DenseCloudController first;
      OpenOnGround(first, block);
      if (navigation) {
        first.UpdateNavigationCloud(&surface, settings);
      } else {
        settings.denseObjectMode = 1;
        first.StartGenerate(nullptr, settings);
      }
      ASSERT_TRUE(first.JobRunning()) << navigation;
      first.CancelByOperator();
      lumetra::testing::WaitUntil([&] { return !first.JobRunning(); }, [&] { first.Poll(settings, nullptr); });
    }
    EXPECT_EQ(fs::exists(products / "navigazione_fermata.flag"), navigation);
    if (!navigation) continue;
    DenseCloudController reopened;
    OpenOnGround(reopened, block);
    reopened.UpdateNavigationCloud(&surface, settings);
    EXPECT_TRUE(reopened.NavigationTried());
    EXPECT_FALSE(reopened.JobRunning());
  }
}

// The layer list: a folder with a cloud, a surface model or an orthophoto,
// sorted by the bytes of its name; a stopped run or a failed import alone is
// no layer; the cell of a solid surface made coarser than asked, in cm.
TEST_F(DenseControllerTest, TheLayerListHoldsTheProductFoldersSortedByName) {
  const auto product = [&](const char* name, const char* file, const std::string& text = "{}") {
    fs::create_directories((products / name / file).parent_path());
    WriteWholeFile(products / name / file, text);
  };
  product("a", "octree/octree_metadata.json");
  product("a", "report.json", R"({"gsd": 0.05, "solid": {"voxel": 0.05, "voxelGrowth": 2, "ok": true}})");
  product("Z", "dsm.tif");
  product("Z", "report.json", R"({"solid": {"voxel": 0.05, "voxelGrowth": 1.005, "ok": true}})");
  product("b", "ortho.tif");
  product("b", "report.json", R"({"solid": {"voxel": 0.05, "voxelGrowth": 2, "ok": false}})");
  product("stopped", "resume.txt", "level 1\n");
  product("import_failed", "source.txt", "/nowhere/dsm.tif\n");
  product("broken_report", "dsm.tif");
  product("broken_report", "report.json", "{ not json");
  controller.ScanLayers();
  // name, cloud, surface model, solid cell and the cell asked for (cm); the
  // solid of "Z" was made at the cell asked for, that of "b" failed.
  const std::vector<std::tuple<std::string, bool, bool, double, double>> expected = {
      {"Z", false, true, 0, 0}, {"a", true, false, 5, 2.5}, {"b", false, false, 0, 0}, {"broken_report", false, true, 0, 0}};
  std::vector<std::tuple<std::string, bool, bool, double, double>> listed;
  for (const DenseLayer& l : controller.Layers()) listed.emplace_back(l.name, l.hasOctree, l.hasDsm, l.solidCm, l.solidTargetCm);
  EXPECT_EQ(listed, expected);
}

TEST_F(DenseControllerTest, TheProductSummaryLeavesTheBaseCloudOutAndTellsTheNavigationCloudApart) {
  const auto product = [&](const char* name, std::initializer_list<const char*> files) {
    for (const char* file : files) {
      fs::create_directories((products / name / file).parent_path());
      WriteWholeFile(products / name / file, "{}");
    }
  };
  // clouds, dense clouds, surface models, only the navigation cloud, orthophoto
  const auto expect = [&](const char* what, int clouds, int denseClouds, int dsms, bool onlyNavigation, bool ortho) {
    controller.ScanLayers();
    const DenseProductSummary s = controller.ProductSummary();
    EXPECT_EQ(s.clouds, clouds) << what;
    EXPECT_EQ(s.denseClouds, denseClouds) << what;
    EXPECT_EQ(s.dsms, dsms) << what;
    EXPECT_EQ(s.onlyNavigation, onlyNavigation) << what;
    EXPECT_EQ(s.hasOrtho, ortho) << what;
  };
  fs::remove_all(products);
  expect("no products", 0, 0, 0, false, false);
  product("nuvola_base", {"octree/octree_metadata.json", "dsm.tif", "ortho.tif"});
  product("densa_navigazione", {"octree/octree_metadata.json", "ortho.tif"});
  // The navigation cloud's orthophoto is not a product; the base cloud is none at all.
  expect("base and navigation clouds", 1, 0, 0, true, false);
  product("densa", {"octree/octree_metadata.json", "dsm.tif"});
  product("dsm_importato", {"dsm.tif", "source.txt"});
  product("orto", {"ortho.tif"});
  expect("a dense run, an imported surface model and an orthophoto", 2, 1, 2, false, true);
}

// What a densor killed while it published its products leaves: the new
// orthophoto moved, the old DSM not yet. A layer whose set can be made whole
// is completed before any of it is read; one that cannot is listed with the
// reason, none of its products used, and never shown.
TEST_F(DenseControllerTest, ALayerLeftHalfPublishedIsCompletedOrRefused) {
  const auto halfPublished = [&](const char* name, const std::string& extraEntry) {
    const fs::path layer = products / name;
    fs::create_directories(layer / ".staging.Kd82Pq");
    WriteWholeFile(layer / "dsm.tif", "old dsm");
    WriteWholeFile(layer / "ortho.tif", "new ortho");
    WriteWholeFile(layer / ".staging.Kd82Pq" / "dsm.tif", "new dsm");
    WriteWholeFile(layer / ".publish", ".staging.Kd82Pq\n+ortho.tif\n+dsm.tif\n" + extraEntry);
    return layer;
  };
  const fs::path whole = halfPublished("densa", "");
  const fs::path broken = halfPublished("densa_rotta", "+report.json\n");
  controller.ScanLayers();
  ASSERT_EQ(controller.Layers().size(), 2u);
  const DenseLayer& completed = controller.Layers()[0];
  EXPECT_EQ(completed.path, whole);
  EXPECT_TRUE(completed.refused.empty()) << completed.refused;
  EXPECT_TRUE(completed.hasDsm && completed.hasOrtho);
  EXPECT_EQ(ReadWholeFile(whole / "dsm.tif"), "new dsm");
  EXPECT_FALSE(fs::exists(whole / ".publish"));

  const DenseLayer& refused = controller.Layers()[1];
  EXPECT_EQ(refused.path, broken);
  EXPECT_NE(refused.refused.find("report.json is neither published nor in"), std::string::npos) << refused.refused;
  EXPECT_FALSE(refused.hasDsm || refused.hasOrtho || refused.hasOctree);
  EXPECT_EQ(ReadWholeFile(broken / "dsm.tif"), "old dsm");
  EXPECT_EQ(controller.ProductSummary().dsms, 1);

  controller.ShowLayer(broken);
  EXPECT_TRUE(controller.ShownFolder().empty());
  EXPECT_FALSE(controller.StatusIsNotice());
  EXPECT_NE(controller.StatusMessage().find("densa_rotta: a stopped run left these products half written"),
            std::string::npos)
      << controller.StatusMessage();
  controller.ShowLayer(whole);
  EXPECT_EQ(controller.ShownOrthoPath(), whole / "ortho.tif");
}

TEST_F(DenseControllerTest, AShownNavigationCloudWithoutOrthophotoGetsOne) {
  Program("densor", "exit 0\n");
  const pg::PhotoBlock block = NadirBlock(4);
  const surface::CoarseSurface surface = FlatSurface(100, 10);
  WriteWholeFile(project / "dataset" / "orientamenti" / "o1" / "block.json", "{}");
  fs::create_directories(products / "densa_navigazione");
  WriteWholeFile(products / "densa_navigazione" / "dsm.tif", "x");
  WriteWholeFile(products / "shown.txt", "densa_navigazione\n");
  settings.denseObjectMode = 1;
  DenseCloudController navigation;
  navigation.SetProgramFolder(bin);
  navigation.OpenProject(project, settings);
  navigation.SetBlock(&block);
  navigation.Estimate().groundHeight = 20;
  ASSERT_TRUE(navigation.IsNavigationCloudShown());
  navigation.UpdateNavigationCloud(&surface, settings);
  ASSERT_TRUE(navigation.JobRunning());
  const std::vector<std::string>& args = navigation.LastArguments();
  ASSERT_GE(args.size(), 5u);
  EXPECT_EQ(args[0], "--ortho");
  EXPECT_EQ(args[3], "--level");
  EXPECT_EQ(args[4], "1");  // level 2 of the cloud, one finer for the images
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// The panel's sample status: the finished products in the status line and
// the products still to make as its notes.
TEST(DenseSampleResults, FinishedAndToDoTexts) {
  SetUiLanguage("en");
  DenseCloudController controller;
  controller.FillDemoResults();
  EXPECT_NE(controller.StatusMessage().find(TranslateFormat("lmtr.dense.done_points", 34.2)), std::string::npos)
      << controller.StatusMessage();
  EXPECT_NE(controller.StatusMessage().find(Translate("lmtr.dense.done_solid")), std::string::npos);
  EXPECT_NE(controller.StatusNotes().find(Translate("lmtr.dense.ortho_todo")), std::string::npos)
      << controller.StatusNotes();
  EXPECT_NE(controller.StatusNotes().find(TranslateFormat("lmtr.dense.solid_reduced", 2.5, 1.0)), std::string::npos);
  EXPECT_NE(controller.StatusNotes().find(Translate("lmtr.dense.water_todo")), std::string::npos);
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// The notes under the status message belong to the message they were added
// under: a note after the message changed starts a fresh list.
TEST(DenseStatusNotes, NotesFollowTheMessageTheyWereAddedUnder) {
  DenseStatus status;
  status.Set("Done in 5 s", true);
  status.AddNote("Orthophoto: generate it from the panel.");
  status.AddNote("Water zones: mark them in the plan.");
  EXPECT_EQ(status.notes, "Orthophoto: generate it from the panel.\nWater zones: mark them in the plan.");
  EXPECT_EQ(status.notesOf, "Done in 5 s");
  status.Set("Done in 9 s", true);
  status.AddNote("Octree: open the cloud.");
  EXPECT_EQ(status.notes, "Octree: open the cloud.");
  EXPECT_EQ(status.notesOf, "Done in 9 s");
  // The same text again is the same message: the list goes on.
  status.Set("Done in 9 s", true);
  status.AddNote("LAZ: written beside it.");
  EXPECT_EQ(status.notes, "Octree: open the cloud.\nLAZ: written beside it.");
}

TEST(DenseAppearance, ConfidenceRangeOfTheLayer) {
  AppSettings s;
  struct Case {
    int maxConfidence, confMin, confMax;
    int top, low, high;
  } cases[] = {
      {7, 4, 255, 7, 4, 7},  // no upper limit shows at the top
      {1, 4, 255, 2, 2, 2},  // a layer of confidence 1 still gets the range 1..2
      {9, 0, 5, 9, 1, 5},    // a stored minimum of 0 shows as 1
  };
  for (const Case& c : cases) {
    s.denseConfMin = c.confMin, s.denseConfMax = c.confMax;
    const auto r = DenseCloudController::ConfidenceRangeFor(s, c.maxConfidence);
    EXPECT_EQ(r.top, c.top) << c.maxConfidence;
    EXPECT_EQ(r.low, c.low) << c.maxConfidence;
    EXPECT_EQ(r.high, c.high) << c.maxConfidence;
  }
  // The high handle moved to the top stores "no upper limit".
  DenseCloudController::StoreConfidenceRange({7, 3, 7}, s);
  EXPECT_EQ(s.denseConfMin, 3);
  EXPECT_EQ(s.denseConfMax, 255);
  DenseCloudController::StoreConfidenceRange({7, 3, 6}, s);
  EXPECT_EQ(s.denseConfMax, 6);
}

TEST(DenseAppearance, SettingsBecomeThePointRenderersAppearance) {
  AppSettings s;
  cloudview::PointRenderer r;
  // Colour by confidence on a cloud without confidence draws its own colours,
  // and no filter applies.
  s.denseColorMode = 3, s.denseConfFilter = true, s.denseConfMin = 4, s.denseConfMax = 9;
  DenseCloudController::ApplyPointAppearance(s, false, 0, 100, 140, r);
  EXPECT_EQ(r.colorMode, 0);
  EXPECT_FALSE(r.confFilterOn);
  EXPECT_EQ(r.zMin, 100);
  EXPECT_EQ(r.zMax, 140);
  DenseCloudController::ApplyPointAppearance(s, true, 12, 100, 140, r);
  EXPECT_EQ(r.colorMode, 3);
  EXPECT_TRUE(r.confFilterOn);
  EXPECT_EQ(r.confMin, 4);
  EXPECT_EQ(r.confMax, 9);
  EXPECT_EQ(r.fillKeepFrom, 0);
  EXPECT_EQ(r.confRampLow, 3);
  EXPECT_EQ(r.confRampHigh, 12);
  // Hiding the synthetic points with the filter off hides confidence 0 only.
  s.denseConfFilter = false, s.denseHideSynthetic = true;
  DenseCloudController::ApplyPointAppearance(s, true, 3, 0, 1, r);
  EXPECT_TRUE(r.confFilterOn);
  EXPECT_EQ(r.confMin, 1);
  EXPECT_EQ(r.confMax, 255);
  EXPECT_EQ(r.fillKeepFrom, 1);
  EXPECT_EQ(r.confRampHigh, 4);  // a ramp of at least 3..4
}

}  // namespace
}  // namespace lumetra
