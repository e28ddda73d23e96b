// The learning section of the sensor library window: a scene opened with its
// documents, a learning whose checked description is kept in the library, a
// web search whose documents are downloaded from a loopback server and join
// the documents, a delivery sample, and every state of the section drawn.
#include <gdal.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/assistant/delivery_files.h"
#include "app/assistant/scripted_transport_test.h"
#include "app/assistant/sensor_library_dialog.h"
#include "app/foundation/translate.h"
#include "app/platform/frame_wake.h"
#include "app/platform/imgui_test_frame.h"
#include "pg/import/sensor_library.h"
#include "app/assistant/rpc_fixture_test.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;


json ToolAnswer(const std::string& name, json input) {
  return {{"content", {{{"type", "tool_use"}, {"id", "c"}, {"name", name}, {"input", input}}}},
          {"stop_reason", "tool_use"},
          {"usage", {{"input_tokens", 1}, {"output_tokens", 1}}}};
}

class SensorLibraryLearnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GDALAllRegister();
    const fs::path images = dir_ / "DELIVERY" / "PRODUCT" / "IMAGES";
    fs::create_directories(images);
    scene_ = images / "scene.tif";
    const char* options[] = {"SPARSE_OK=TRUE", nullptr};
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), scene_.c_str(), 12000, 10000, 1, GDT_Byte,
                                 const_cast<char**>(options));
    ASSERT_NE(ds, nullptr);
    GDALClose(ds);
    WriteWholeFile(images / "scene_GEOM.DAT", CubicRpcText());
    WriteWholeFile(images / "scene_preview.jpg", "jpeg");
    WriteWholeFile(dir_ / "DELIVERY" / "Product guide.pdf", "%PDF-1.4 guide");
    ASSERT_TRUE(library_.ChooseLibrary((dir_ / "library").string()));
  }
  void TearDown() override { importers::InstallSensorLibrary(nullptr); }

  // A dialog whose Velmo answers from the script.
  void Script(std::deque<PostResult> answers) {
    auto shared = std::make_shared<std::deque<PostResult>>(std::move(answers));
    hooks_.routeProvider = [] {
      AssistantRoute r;
      r.kind = 1;
      r.url = "https://velmo.example/v1";
      return r;
    };
    hooks_.transportFactory = [shared] {
      std::deque<PostResult> mine;
      mine.swap(*shared);
      return std::unique_ptr<IAssistantTransport>(std::make_unique<ScriptedTransport>(std::move(mine)));
    };
  }
  static void WaitFor(const std::function<bool()>& done) { lumetra::testing::WaitUntil(done); }

  TestFolder dir_;
  fs::path scene_;
  SensorLibraryDialog::Hooks hooks_{nullptr, "1.5.11", nullptr, nullptr};
  SensorLibraryDialog library_{hooks_};
};

TEST_F(SensorLibraryLearnTest, ASceneLearntWithVelmoIsKeptWithItsDocumentsAndItsCheck) {
  Script({Answered(ToolAnswer("propose_rpc_format",
                              {{"id", "odd-rpc"}, {"title", "Odd RPC"}, {"sensors", json::array()},
                               {"files", {"{stem}_GEOM.DAT"}}, {"section", ""}, {"names", json::array()},
                               {"order", "B"}, {"firstPixel", "center0"}, {"heights", "ellipsoid"},
                               {"provenance", "Product guide"}, {"explanation", "section 4"}})
                       .dump())});
  SensorLibraryDialog dialog(hooks_);

  // Not an image: refused, nothing of the section changes.
  EXPECT_FALSE(dialog.OpenScene((dir_ / "DELIVERY" / "Product guide.pdf").string()));
  EXPECT_NE(dialog.errorLine.find("Product guide.pdf"), std::string::npos) << dialog.errorLine;
  EXPECT_TRUE(dialog.scenePath.empty());

  ASSERT_TRUE(dialog.OpenScene(scene_.string())) << dialog.errorLine;
  EXPECT_EQ(dialog.sceneWidth, 12000);
  EXPECT_EQ(dialog.sceneHeight, 10000);
  EXPECT_FALSE(dialog.orbitOnly);
  ASSERT_EQ(dialog.documents.size(), 2u);  // the preview is never offered
  EXPECT_EQ(dialog.documents[0].path.filename(), "scene_GEOM.DAT");
  EXPECT_EQ(dialog.documents[0].origin, 0);
  EXPECT_EQ(dialog.documents[1].path.filename(), "Product guide.pdf");
  EXPECT_EQ(dialog.documents[1].origin, 2);
  EXPECT_EQ(dialog.documents[1].kind, 0);
  for (const std::string& line : dialog.recognitionLines) EXPECT_EQ(line.find(dir_.path().string()), std::string::npos);

  dialog.StartLearning();
  WaitFor([&] { return !dialog.learnJob.running.load(); });
  dialog.TakeFinishedLearning();
  ASSERT_TRUE(dialog.learnOutcome);
  ASSERT_TRUE(dialog.learnOutcome->ok) << dialog.learnOutcome->message;

  ASSERT_TRUE(dialog.KeepLearntDescription()) << dialog.errorLine;
  const auto library = importers::CurrentSensorLibrary();
  ASSERT_TRUE(library->HasFormat("odd-rpc"));
  const auto formats = library->Formats();
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].checks, 1);
  const auto kept = library->Documents();
  ASSERT_EQ(kept.size(), 1u);  // only the delivery's own document
  EXPECT_EQ(kept[0].origin, "delivery folder");
  EXPECT_TRUE(dialog.scenePath.empty());
  EXPECT_FALSE(dialog.learnOutcome);
  EXPECT_EQ(dialog.infoLine, "Kept in the library: Odd RPC");
  // Keeping again without an outcome changes nothing.
  EXPECT_FALSE(dialog.KeepLearntDescription());
}

TEST_F(SensorLibraryLearnTest, DocumentsFoundOnTheWebAreDownloadedIntoTheLibraryAndJoinTheDocuments) {
  testing::LoopbackHttpServer server([](const testing::HttpRequestSeen& r) {
    if (r.path == "/spec.pdf") return testing::HttpAnswer{200, "%PDF-1.7 spec", "Content-Type: application/pdf\r\n"};
    return testing::HttpAnswer{404, "", ""};
  });
  const std::string good = server.BaseUrl() + "/spec.pdf";
  const std::string gone = server.BaseUrl() + "/gone.pdf";
  json searched = {{"content", {{{"type", "web_search_tool_result"}, {"tool_use_id", "s"},
                                  {"content", {{{"type", "web_search_result"}, {"url", good}},
                                               {{"type", "web_search_result"}, {"url", gone}}}}}}},
                   {"stop_reason", "pause_turn"}};
  json proposed = ToolAnswer("propose_documents",
                             {{"documents", {{{"url", good}, {"title", "Spec"}, {"publisher", "Maker"}, {"why", "RPC"}},
                                             {{"url", gone}, {"title", "Gone"}, {"publisher", ""}, {"why", "x"}}}},
                              {"explanation", ""}});
  Script({Answered(searched.dump()), Answered(proposed.dump())});
  SensorLibraryDialog dialog(hooks_);
  ASSERT_TRUE(dialog.OpenScene(scene_.string()));
  const size_t before = dialog.documents.size();
  dialog.StartWebSearch();
  WaitFor([&] { return !dialog.webSearchJob.running.load(); });
  dialog.TakeFinishedWebSearch();
  ASSERT_TRUE(dialog.webOutcome);
  ASSERT_TRUE(dialog.webOutcome->ok) << dialog.webOutcome->message;
  ASSERT_EQ(dialog.webOutcome->documents.size(), 2u);

  // The idle frame loop is woken for each document's step of the counter and
  // for the end of the batch, whose results the next frame takes.
  const std::uint64_t wakes = platform::FrameWakeCount();
  dialog.StartDownloads();
  EXPECT_FALSE(dialog.webOutcome);
  WaitFor([&] { return !dialog.downloads.Downloading(); });
  EXPECT_GE(platform::FrameWakeCount(), wakes + 2);
  EXPECT_TRUE(lumetra::testing::WaitUntil([&] { return platform::FrameWakeCount() >= wakes + 3; }));
  dialog.TakeDownloadResults();
  ASSERT_EQ(dialog.documents.size(), before + 1);
  const DeliveryDocument& added = dialog.documents.back();
  EXPECT_EQ(added.origin, 2);
  EXPECT_EQ(added.kind, 0);
  EXPECT_TRUE(added.ticked);
  EXPECT_EQ(ReadWholeFile(added.path), "%PDF-1.7 spec");
  EXPECT_EQ(added.path.parent_path().parent_path(), dir_ / "library");  // stored in the library
  const auto kept = importers::CurrentSensorLibrary()->Documents();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].origin, good);
  EXPECT_EQ(dialog.downloadStatus,
            "Documents downloaded and kept in the library: 1. They are now among the documents to send. Not downloaded: "
            "Gone: the address answered 404");
  EXPECT_FALSE(fs::exists(DocumentDownloadFolder() / "spec.pdf"));
}

TEST_F(SensorLibraryLearnTest, LongRefusalListsAndPathsAreShownWhole) {
  SensorLibraryDialog dialog(hooks_);
  // Ten refused documents with long titles: every one is named in the status.
  std::vector<ProposedDocument> documents;
  for (int i = 0; i < 10; ++i)
    documents.push_back({"ftp://docs.example/" + std::to_string(i) + ".pdf",
                         "Imagery user guide, volume " + std::to_string(i) + std::string(60, 'x'), "", "", true});
  ASSERT_TRUE(dialog.downloads.Start(documents, dir_ / "downloads"));
  WaitFor([&] { return !dialog.downloads.Downloading(); });
  dialog.TakeDownloadResults();
  for (const ProposedDocument& d : documents)
    EXPECT_NE(dialog.downloadStatus.find(d.title + ": "), std::string::npos) << d.title;

  // A scene path longer than a short message buffer comes back whole.
  const std::string path =
      (dir_ / std::string(200, 'a') / std::string(200, 'b') / (std::string(200, 'c') + ".pdf")).string();
  EXPECT_FALSE(dialog.OpenScene(path));
  EXPECT_NE(dialog.errorLine.find(path), std::string::npos) << dialog.errorLine;
}

TEST_F(SensorLibraryLearnTest, ADeliverySampleGoesToTheOutboxOnlyWithConsent) {
  SensorLibraryDialog dialog(hooks_);
  // An orbit-only delivery whose image GDAL cannot open is still taken, with a
  // size of 0 by 0, for its sample; opening it clears an earlier consent.
  const fs::path dimap = dir_ / "DIMAP1";
  fs::create_directories(dimap);
  // The image's name has blanks and an extension of its own: neither shows
  // in the recognition lines that travel with the sample.
  WriteWholeFile(dimap / "Anna Rossi scene.img", "");
  WriteWholeFile(dimap / "METADATA.DIM", "<Dimap_Document><Ephemeris/><Attitude/></Dimap_Document>");
  dialog.sampleConsent = true;
  ASSERT_TRUE(dialog.OpenScene((dimap / "Anna Rossi scene.img").string())) << dialog.errorLine;
  ASSERT_FALSE(dialog.recognitionLines.empty());
  for (const std::string& line : dialog.recognitionLines) {
    EXPECT_EQ(line.find("Anna"), std::string::npos) << line;
    EXPECT_EQ(line.find("scene.img"), std::string::npos) << line;
  }
  EXPECT_TRUE(dialog.orbitOnly);
  EXPECT_EQ(dialog.sceneWidth, 0);
  EXPECT_EQ(dialog.sceneHeight, 0);
  EXPECT_EQ(dialog.rigorousForm, "DIMAP v1 Ephemeris + Attitudes");
  EXPECT_FALSE(dialog.sampleConsent);
  ASSERT_FALSE(dialog.sampleFiles.empty());
  EXPECT_EQ(dialog.sampleFiles[0].path.filename(), "METADATA.DIM");

  dialog.scenePath = scene_.string();
  dialog.orbitOnly = true;
  dialog.satelliteKey = "K3A";
  // The orbit and attitude of the delivery in its metadata XML beside the scene.
  WriteWholeFile(scene_.parent_path() / "scene_Aux.xml", "<Auxiliary><Ephemeris/></Auxiliary>");
  dialog.sampleFiles = CollectSampleFiles(scene_);
  // The metadata XML alone: the image, the preview and the .DAT (a raw data
  // extension, never a delivery document) stay home.
  ASSERT_EQ(dialog.sampleFiles.size(), 1u);
  EXPECT_EQ(dialog.sampleFiles[0].path.filename(), "scene_Aux.xml");
  EXPECT_EQ(dialog.sampleFiles[0].kind, 2);
  EXPECT_FALSE(dialog.QueueDeliverySample());
  dialog.sampleConsent = true;
  ASSERT_TRUE(dialog.QueueDeliverySample()) << dialog.errorLine;
  EXPECT_EQ(importers::CurrentSensorLibrary()->Outbox().size(), 1u);
  EXPECT_TRUE(dialog.scenePath.empty());
  EXPECT_FALSE(dialog.orbitOnly);

  EXPECT_EQ(importers::MaskPathsAndFileNames("scene /home/me/data/IMG_1.TIF read (rpc /home/me/RPC.XML)"),
            "scene <path> read (rpc <path>)");
  EXPECT_EQ(importers::MaskPathsAndFileNames("metadata DIM_X.XML beside"), "metadata <file> beside");
}

TEST_F(SensorLibraryLearnTest, EveryStateOfTheSectionIsDrawn) {
  ImGuiTestContext ui;
  const auto frame = [&](SensorLibraryDialog& dialog) { ui.Frame([&] { dialog.Draw(nullptr); }); };
  Script({});
  SensorLibraryDialog dialog(hooks_);
  dialog.open = true;
  frame(dialog);  // no scene
  ASSERT_TRUE(dialog.OpenScene(scene_.string()));
  frame(dialog);  // scene chosen
  LearnOutcome passed;
  passed.ok = true;
  passed.description = importers::RpcFormatDescription{};
  passed.description->id = "x";
  dialog.learnOutcome = passed;
  frame(dialog);
  LearnOutcome noRpc;
  noRpc.noRpc = true;
  noRpc.askSupplier = "the RPC of order 7";
  dialog.learnOutcome = noRpc;
  frame(dialog);
  LearnOutcome failed;
  failed.status = "no_route";
  dialog.learnOutcome = failed;
  frame(dialog);
  dialog.learnOutcome.reset();
  WebSearchOutcome web;
  web.ok = true;
  web.documents = {ProposedDocument{"https://a.example/x.pdf", "X", "P", "W", true}};
  dialog.webOutcome = web;
  frame(dialog);
  dialog.webOutcome.reset();
  dialog.orbitOnly = true;
  dialog.sampleFiles = CollectSampleFiles(scene_);
  frame(dialog);
  dialog.StartLearning();  // the script is empty: the learning ends at once as a transport failure
  frame(dialog);
  WaitFor([&] { return !dialog.learnJob.running.load(); });
  frame(dialog);
  ASSERT_TRUE(dialog.learnOutcome);
  EXPECT_EQ(dialog.learnOutcome->status, "transport");
}

// The window's "Close" and the section's "Close" have the same label: each
// button does its own work, and the window's closes it whatever the section shows.
TEST_F(SensorLibraryLearnTest, TheWindowsCloseAndTheSectionsCloseEachDoTheirOwnWork) {
  ImGuiTestContext ui;
  Script({});
  SensorLibraryDialog dialog(hooks_);
  dialog.open = true;
  ASSERT_TRUE(dialog.OpenScene(scene_.string()));
  const auto draw = [&] { dialog.Draw(nullptr); };
  for (int i = 0; i < 4; ++i) ui.Frame(draw);
  ImGuiWindow* window = ImGui::FindWindowByName("###SensorLibrary");
  ASSERT_NE(window, nullptr);
  // The window's button is the last one: found scanning from the bottom.
  const ImGuiID windowClose = window->GetID(Translate("lmtr.senslib.close"));
  const auto bottomUp = [&](ImGuiID id) {
    ImGuiIO& io = ImGui::GetIO();
    for (float y = window->Pos.y + window->Size.y - 3; y > window->Pos.y; y -= 4) {
      for (float x = window->Pos.x + 3; x < window->Pos.x + window->Size.x; x += 6) {
        io.MousePos = ImVec2(x, y);
        ui.Frame(draw);
        if (ImGui::GetCurrentContext()->HoveredId == id) return io.MousePos;
      }
    }
    return ImVec2(-1, -1);
  };
  const ImVec2 at = bottomUp(windowClose);
  ASSERT_GE(at.x, 0);
  ui.Click(at, draw);
  EXPECT_FALSE(dialog.open);
  EXPECT_FALSE(dialog.scenePath.empty());

  dialog.open = true;
  for (int i = 0; i < 4; ++i) ui.Frame(draw);
  window = ImGui::FindWindowByName("###SensorLibrary");
  window->IDStack.push_back(window->GetID("learn"));
  const ImGuiID sectionClose = window->GetID(Translate("lmtr.senslib.learn_close"));
  window->IDStack.pop_back();
  const ImVec2 section = ui.HoverScan(window, sectionClose, draw);
  ASSERT_GE(section.x, 0);
  ui.Click(section, draw);
  EXPECT_TRUE(dialog.open);
  EXPECT_TRUE(dialog.scenePath.empty());
}

}  // namespace
}  // namespace lumetra
