#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <gdal_priv.h>

#include "app/clouds/test_cloud.h"
#include "app/platform/imgui_test_frame.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/terrain/accuracy_controller.h"
#include "app/terrain/map_update_dialog.h"
#include "app/terrain/terrain_check_tool.h"
#include "app/dense/area_polygon_tool.h"
#include "app/dense/dense_controller.h"
#include "base/json.h"
#include "base/read_file.h"
#include "app/terrain/terrain_contours.h"
#include "app/terrain/terrain_folder.h"
#include "app/terrain/terrain_windows.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

using namespace std::chrono_literals;

// A drawing that keeps what it is given.
class RecordingDrawing : public ContourDrawing {
 public:
  bool IsReady() const override { return ready; }
  bool CreatePolyline(const std::vector<cadtools::Point3>& points, bool closed, const std::string& layer, int,
                      uint32_t* id, std::string*) override {
    polylines.push_back({points, closed, layer});
    *id = ++next;
    live.push_back(*id);
    ++createdThisFrame;
    return true;
  }
  bool CreatePoint(const cadtools::Point3& p, const std::string& text, const std::string& layer, int, uint32_t,
                   const std::array<double, 2>&, uint32_t* id, std::string*) override {
    labels.push_back({p, text, layer});
    *id = ++next;
    live.push_back(*id);
    return true;
  }
  uint32_t EnsureContourLabelStyle(double, std::string*) override { return 7; }
  unsigned EraseEntities(const std::vector<uint32_t>& ids) override {
    unsigned n = 0;
    for (uint32_t id : ids) n += static_cast<unsigned>(std::erase(live, id));
    return n;
  }
  void Commit() override { ++commits; }

  struct Line {
    std::vector<cadtools::Point3> points;
    bool closed;
    std::string layer;
  };
  struct Label {
    cadtools::Point3 at;
    std::string text, layer;
  };
  bool ready = true;
  std::vector<Line> polylines;
  std::vector<Label> labels;
  std::vector<uint32_t> live;
  uint32_t next = 0;
  int commits = 0;
  int createdThisFrame = 0;
};

// A hill 60 m high on a 300 x 300 m terrain saved as the cloud's terrain.
std::filesystem::path SaveHill(const TestFolder& dir) {
  terrain::GroundDtmRaster r;
  r.valid = true;
  r.originX = 1000;
  r.originY = 2000;
  r.cellSize = 1;
  r.width = r.height = 300;
  r.heights.resize(300 * 300);
  r.provenance.assign(300 * 300, static_cast<uint8_t>(terrain::DtmProvenance::Measured));
  for (int j = 0; j < 300; ++j)
    for (int i = 0; i < 300; ++i)
      r.heights[j * 300 + i] = static_cast<float>(100.3 + 60 * std::exp(-(std::pow(i - 150, 2) + std::pow(j - 150, 2)) / 8000.0));
  std::string error;
  EXPECT_TRUE(terrain::SaveTerrain(dir.path(), r, {}, nullptr, error)) << error;
  return dir.path();
}

template <class Pred>
void RunUntil(TerrainContours& c, RecordingDrawing& d, Pred pred, std::vector<int>* perFrame = nullptr) {
  lumetra::testing::WaitUntil(
      pred,
      [&] {
        d.createdThisFrame = 0;
        c.Advance(&d, nullptr);
        if (perFrame && d.createdThisFrame) perFrame->push_back(d.createdThisFrame);
      },
      2ms);
}

// Opens the panel on the hill saved as the cloud's terrain and waits until it is read.
std::filesystem::path OpenOnSavedHill(const TestFolder& dir, TerrainContours& c, RecordingDrawing& d) {
  const auto folder = SaveHill(dir);
  c.Open(folder);
  RunUntil(c, d, [&] { return !c.job; });
  return folder;
}

TEST(ContourPanel, ReadsTheSavedTerrainDrawsIntoTheDrawingAndUndoes) {
  TestFolder dir;
  TerrainContours c;
  RecordingDrawing d;
  OpenOnSavedHill(dir, c, d);
  ASSERT_TRUE(c.terrain) << c.message;
  EXPECT_EQ(c.interval, 2.0);  // 60 m of relief: about thirty levels
  EXPECT_EQ(c.indexEvery, 5);
  double x0, y0, x1, y1;
  ASSERT_TRUE(c.TerrainExtent(x0, y0, x1, y1));
  EXPECT_EQ(x1, 1300);

  c.interval = 0;
  c.StartTrace({});
  EXPECT_FALSE(c.job);
  EXPECT_EQ(c.message, "The interval must be greater than zero.");

  // Many short lines: the writing goes 128 lines per frame.
  c.interval = 0.1;
  c.labelIndex = true;
  c.labelHeight = 2;
  c.labelSpacing = 60;
  c.StartTrace({});
  ASSERT_TRUE(c.job);
  std::vector<int> perFrame;
  RunUntil(c, d, [&] { return !c.job; }, &perFrame);
  ASSERT_GT(d.polylines.size(), 300u) << c.message;
  for (int n : perFrame) EXPECT_LE(n, 128 * 8);  // a labelled line is written in pieces
  EXPECT_GE(perFrame.size(), 3u);
  EXPECT_EQ(d.commits, 1);
  EXPECT_FALSE(d.labels.empty());
  for (const auto& l : d.labels) EXPECT_EQ(l.layer, "CURVE_QUOTE");
  int index = 0, ordinary = 0;
  for (const auto& p : d.polylines) (p.layer == "CURVE_DIRETTRICI" ? index : ordinary)++;
  EXPECT_GT(index, 0);
  EXPECT_GT(ordinary, 0);
  // Every vertex lies at its level on the ground model within the smoothing's reach.
  for (const auto& p : d.polylines)
    for (const auto& v : p.points) EXPECT_EQ(v.z, p.points.front().z);
  const int lines = c.drawnLines;
  EXPECT_NE(c.message.find("Drawn: " + std::to_string(lines) + " contour lines"), std::string::npos) << c.message;

  c.Undo(&d, nullptr);
  EXPECT_TRUE(d.live.empty());
  EXPECT_EQ(c.message, "Removed " + std::to_string(lines) + " contour lines from the drawing.");
  c.Undo(&d, nullptr);
  EXPECT_EQ(c.message, "There is nothing to undo: no contour lines were drawn in this session.");

  // The panel and the progress window draw without a window system.
  ImGuiTestContext ui;
  c.StartTrace({});
  ui.Frame([&] { c.Update(&d, {}, nullptr); });
  c.RequestStop();
  RunUntil(c, d, [&] { return !c.job; });
  EXPECT_NE(c.message.find("Stopped"), std::string::npos) << c.message;
  ui.Frame([&] { c.Update(&d, {}, nullptr); });

  // Without a drawing nothing is written.
  d.ready = false;
  c.interval = 5;
  c.StartTrace({});
  RunUntil(c, d, [&] { return !c.job; });
  EXPECT_EQ(c.message, "No drawing is open: the contour lines have nowhere to go.");
}

// The terrain belongs to its cloud: opening the panel again for it keeps the
// terrain, another cloud gets its own ground phase and the extent is not the
// first cloud's. Undo after entities were removed by hand counts what it erased.
TEST(ContourPanel, TheTerrainFollowsItsCloudAndUndoCountsWhatItErased) {
  TestFolder dir, other;
  TerrainContours c;
  RecordingDrawing d;
  const auto folder = OpenOnSavedHill(dir, c, d);
  ASSERT_TRUE(c.terrain) << c.message;
  const auto first = c.terrain;
  c.Open(folder);
  EXPECT_FALSE(c.job);
  EXPECT_EQ(c.terrain, first);

  c.interval = 5;
  c.StartTrace({});
  RunUntil(c, d, [&] { return !c.job; });
  ASSERT_GT(c.drawnLines, 1) << c.message;
  ASSERT_GT(d.live.size(), 1u);
  d.live.erase(d.live.begin());  // one entity erased in the drawing meanwhile
  const size_t left = d.live.size();
  c.Undo(&d, nullptr);
  EXPECT_EQ(c.message, "Removed " + std::to_string(left) + " contour lines from the drawing.");

  c.Open(other.path());
  ASSERT_TRUE(c.job);
  double x0, y0, x1, y1;
  EXPECT_FALSE(c.TerrainExtent(x0, y0, x1, y1));
  RunUntil(c, d, [&] { return !c.job; });
  EXPECT_FALSE(c.TerrainExtent(x0, y0, x1, y1));
  EXPECT_EQ(c.message.rfind("Ground filter failed: ", 0), 0u) << c.message;
}

// A modal job of the program (an export reading the drawing, say) leaves the
// panel, its terrain and what can be undone as they are, and a run in its
// writing phase waits for the job instead of writing into the drawing;
// closing the drawing closes the panel.
TEST(ContourPanel, AModalJobLetsThePanelAndItsRunWaitAndClosingTheDrawingClosesIt) {
  TestFolder dir;
  TerrainContours c;
  RecordingDrawing d;
  OpenOnSavedHill(dir, c, d);
  ASSERT_TRUE(c.terrain) << c.message;
  c.interval = 5;
  c.StartTrace({});
  RunUntil(c, d, [&] { return !c.job; });
  ASSERT_FALSE(c.drawnIds.empty()) << c.message;
  const auto terrain = c.terrain;
  const std::vector<uint32_t> drawn = c.drawnIds;

  ImGuiTestContext ui;
  c.StartTrace({});
  lumetra::testing::WaitUntil([&] { return c.job->done.load(); }, [] {});
  const size_t before = d.polylines.size();
  for (int frame = 0; frame < 3; ++frame)
    ui.Frame([&] { EXPECT_FALSE(c.Follow(true, true, &d, {}, nullptr)); });
  EXPECT_TRUE(c.open);
  EXPECT_EQ(c.terrain, terrain);
  EXPECT_EQ(c.drawnIds, drawn);
  ASSERT_TRUE(c.job);
  EXPECT_EQ(d.polylines.size(), before);  // nothing written while the job runs
  // The job over, the run goes on and its lines become the ones to undo.
  lumetra::testing::WaitUntil([&] { return !c.job; },
                              [&] { ui.Frame([&] { EXPECT_TRUE(c.Follow(true, false, &d, {}, nullptr)); }); });
  EXPECT_GT(d.polylines.size(), before);
  EXPECT_NE(c.drawnIds, drawn);

  ui.Frame([&] { EXPECT_FALSE(c.Follow(false, false, nullptr, {}, nullptr)); });
  EXPECT_FALSE(c.open);
  EXPECT_FALSE(c.terrain);
  EXPECT_TRUE(c.drawnIds.empty());
}

TEST(ContourPanel, ACloudWithoutSavedTerrainSaysWhy) {
  TestFolder dir;
  TerrainContours c;
  RecordingDrawing d;
  c.Open(dir.path());
  RunUntil(c, d, [&] { return !c.job; });
  EXPECT_FALSE(c.terrain);
  // No saved terrain and no cloud to filter: the ground filter's reason.
  EXPECT_EQ(c.message.rfind("Ground filter failed: ", 0), 0u) << c.message;
  c.StartTrace({});
  EXPECT_EQ(c.message, "There is no terrain yet: it is filtered from the points of the dense cloud shown.");
}

TEST(ContourPanel, TerrainFolderOfTheProject) {
  TestFolder dir;
  namespace fs = std::filesystem;
  EXPECT_TRUE(FindTerrainFolder(dir.path()).empty());
  const fs::path block = dir / "dataset" / "blocchi" / "b1";
  fs::create_directories(block / "orientamenti" / "o1" / "prodotti" / "dense_a");
  fs::create_directories(block / "orientamenti" / "o1" / "prodotti" / "dense_b");
  std::ofstream(dir / "dataset" / "blocco_corrente.txt") << "b1\n";
  std::ofstream(block / "attivo.txt") << "o1\n";
  const fs::path products = block / "orientamenti" / "o1" / "prodotti";
  std::ofstream(products / "dense_a" / "dsm.tif") << "x";
  EXPECT_EQ(FindTerrainFolder(dir.path()), products / "dense_a");
  std::ofstream(products / "dense_b" / "dtm.tif") << "x";
  EXPECT_EQ(FindTerrainFolder(dir.path()), products / "dense_b");  // a saved terrain first
}

double Model(double x, double y) { return 50 + 0.05 * x + 0.02 * y + 3 * std::sin(x / 30) * std::cos(y / 40); }

// The facts of a project in the folder, with its coordinate system.
MapUpdateProjectInfo MapUpdateInfoIn(const std::filesystem::path& folder) {
  MapUpdateProjectInfo info;
  info.projectFolder = folder;
  info.crs = "EPSG:32632";
  return info;
}

TEST(MapUpdateWindow, DiagnosisRunsOnItsWorkerAndOpensTheReport) {
  TestFolder dir;
  // A rolling model and a map of spot heights 0.5 m too low, one 4 m off.
  {
    GDALAllRegister();
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        (dir / "dsm.tif").c_str(), 200, 200, 1, GDT_Float32, nullptr);
    double gt[6] = {0, 1, 0, 200, 0, -1};
    ds->SetGeoTransform(gt);
    std::vector<float> v(200 * 200);
    for (int r = 0; r < 200; ++r)
      for (int c = 0; c < 200; ++c) v[r * 200 + c] = static_cast<float>(Model(c + 0.5, 200 - r - 0.5));
    ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 200, 200, v.data(), 200, 200, GDT_Float32, 0, 0), CE_None);
    GDALClose(ds);
    std::ofstream map(dir / "carta.dxf");
    map << "0\nSECTION\n2\nENTITIES\n";
    int k = 0;
    for (int y = 20; y < 190; y += 15)
      for (int x = 20; x < 190; x += 15) {
        ++k;
        const double z = Model(x, y) - 0.5 + (k == 30 ? 4.0 : 0.0) + 0.01 * ((k * 7) % 5 - 2);
        map << "0\nPOINT\n8\nQUOTE\n10\n" << x << "\n20\n" << y << "\n30\n" << z << "\n";
      }
    map << "0\nENDSEC\n0\nEOF\n";
  }
  MapUpdateDialog dlg;
  std::filesystem::path opened;
  dlg.opener = [&](const std::filesystem::path& p) {
    opened = p;
    return true;
  };
  std::vector<std::string> notes;
  const auto note = [&notes](const std::string& text) { notes.push_back(text); };
  MapUpdateProjectInfo info = MapUpdateInfoIn(dir.path());
  info.dsmLayers = {{"densa_a", dir / "other.tif"}, {"densa", dir / "dsm.tif"}};
  info.preferredDsm = dir / "dsm.tif";
  dlg.Open(info);
  EXPECT_EQ(dlg.selectedDsm, 1);  // the model shown in the project
  EXPECT_EQ(dlg.OutputFolder(), dir / "aggiornamento_cartografia" / "carta");
  dlg.mapPath = dir / "carta.dxf";
  EXPECT_TRUE(dlg.CorrectionFile().empty());
  dlg.StartDiagnose();
  ASSERT_TRUE(dlg.job);
  ImGuiTestContext ui;
  lumetra::testing::WaitUntil([&] { return !dlg.job; },
                              [&] { ui.Frame([&] { EXPECT_TRUE(dlg.Frame(nullptr, note).empty()); }); }, 2ms);
  ASSERT_TRUE(dlg.analysed) << dlg.status;
  EXPECT_FALSE(dlg.statusIsError);
  EXPECT_EQ(dlg.status.rfind("Analysis done in ", 0), 0u) << dlg.status;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], dlg.status);
  EXPECT_EQ(dlg.diagnosis.chosenLabel, "costante");
  ASSERT_EQ(dlg.diagnosis.changedFeatures.size(), 1u);
  EXPECT_EQ(dlg.diagnosis.changedFeatures[0].feature, 30);
  EXPECT_EQ(dlg.mapDxf, dlg.mapPath);  // a DXF map is read in place
  ASSERT_TRUE(dlg.OpenReport());
  EXPECT_EQ(opened, std::filesystem::path(dlg.diagnosis.reportHtmlPath));
  EXPECT_EQ(std::filesystem::path(dlg.diagnosis.reportHtmlPath).parent_path(), dlg.OutputFolder());
  // The map's system of this map is offered from its correction.
  EXPECT_EQ(dlg.CorrectionFile(), dlg.OutputFolder() / "correction.json");

  dlg.StartApply();
  lumetra::testing::WaitUntil([&] { return !dlg.job; }, [&] { dlg.Poll(note); }, 2ms);
  ASSERT_TRUE(dlg.applied) << dlg.status;
  EXPECT_TRUE(dlg.analysed);  // the diagnosis stays on screen
  EXPECT_EQ(dlg.outputFile, dlg.OutputFolder() / "carta_corretta.dxf");
  EXPECT_TRUE(std::filesystem::exists(dlg.outputFile));
  EXPECT_NE(dlg.status.find("features corrected"), std::string::npos) << dlg.status;

  // A map, drawing or points file whose name is not UTF-8 (a Latin-1 "\xe9"
  // copied from another system) is shown in its row, and refused with its
  // name before anything runs: the report and the correction name it as UTF-8.
  namespace fs = std::filesystem;
  const fs::path odd = dir / "carta_\xe9.dxf";
  fs::copy_file(dir / "carta.dxf", odd);
  const auto refused = [&](const fs::path& named) {
    EXPECT_FALSE(dlg.job);
    EXPECT_TRUE(dlg.statusIsError);
    EXPECT_EQ(dlg.status, TranslateFormat("lmtr.mapupd.err_name", named.c_str()));
  };
  dlg.pointsPath = dir / "punti_\xe9.csv";
  dlg.StartApply();
  refused(dlg.pointsPath);
  dlg.pointsPath.clear();
  dlg.toTrueSystem = false;
  dlg.drawingPath = odd;
  ui.Frame([&] { dlg.Frame(nullptr, note); });
  dlg.StartApply();
  refused(odd);
  EXPECT_EQ(dlg.outputFile, dlg.OutputFolder() / "carta_corretta.dxf");  // the last run's file stays
  dlg.toTrueSystem = true;
  dlg.drawingPath.clear();
  dlg.mapPath = odd;
  ui.Frame([&] { dlg.Frame(nullptr, note); });
  EXPECT_EQ(dlg.OutputFolder(), dir / "aggiornamento_cartografia" / "carta_\xe9");
  dlg.StartDiagnose();
  refused(odd);
  EXPECT_FALSE(fs::exists(dlg.OutputFolder()));
  ui.Frame([&] { dlg.Frame(nullptr, note); });
  // A correction left in such a folder (a project copied from another
  // system) is not offered as the map's system.
  fs::create_directories(dlg.OutputFolder());
  fs::copy_file(dir / "aggiornamento_cartografia" / "carta" / "correction.json", dlg.OutputFolder() / "correction.json");
  EXPECT_TRUE(dlg.CorrectionFile().empty());

  const auto diagnoseToTheEnd = [&] {
    dlg.StartDiagnose();
    lumetra::testing::WaitUntil([&] { return !dlg.job; }, [&] { dlg.Poll(note); }, 1ms);
  };
  // An unreadable map ends with its reason in the status line.
  dlg.mapPath = dir / "nothing.dxf";
  diagnoseToTheEnd();
  EXPECT_TRUE(dlg.statusIsError);
  EXPECT_FALSE(dlg.analysed);
  EXPECT_EQ(dlg.status.rfind("The map cannot be read: ", 0), 0u) << dlg.status;

  // Without any surface model the project's own would be made first, in the
  // active orientation's products: this project has none, so nothing is
  // written anywhere and no model is listed.
  info.dsmLayers.clear();
  dlg.Open(info);
  dlg.mapPath = dir / "carta.dxf";
  diagnoseToTheEnd();
  EXPECT_TRUE(dlg.statusIsError);
  EXPECT_EQ(dlg.status, "The DSM could not be made: the project has no active orientation");
  EXPECT_TRUE(dlg.dsmLayers.empty());
  EXPECT_FALSE(dlg.dsmAdded);
  EXPECT_FALSE(std::filesystem::exists("densa_carta_L0"));

  // Another project forgets the map and the results; Reset closes.
  info.projectFolder = dir / "other";
  dlg.Open(info);
  EXPECT_TRUE(dlg.mapPath.empty());
  EXPECT_TRUE(dlg.status.empty());
  dlg.Reset();
  EXPECT_FALSE(dlg.open);
}

// The correction in force: the applied one only while it is not older.
TEST(MapUpdateWindow, CorrectionFileAndErrorKeys) {
  TestFolder dir;
  namespace fs = std::filesystem;
  MapUpdateDialog dlg;
  dlg.Open(MapUpdateInfoIn(dir.path()));
  EXPECT_TRUE(dlg.CorrectionFile().empty());  // no map
  dlg.mapPath = dir / "Sheet.DWG";
  const fs::path out = dir / "aggiornamento_cartografia" / "Sheet";
  EXPECT_EQ(dlg.OutputFolder(), out);
  EXPECT_TRUE(dlg.CorrectionFile().empty());
  fs::create_directories(out);
  std::ofstream(out / "correction_applied.json") << "{}";
  EXPECT_TRUE(dlg.CorrectionFile().empty());  // the applied one alone does not count
  std::ofstream(out / "correction.json") << "{}";
  const auto now = fs::last_write_time(out / "correction.json");
  fs::last_write_time(out / "correction_applied.json", now - std::chrono::hours(1));
  EXPECT_EQ(dlg.CorrectionFile(), out / "correction.json");
  fs::last_write_time(out / "correction_applied.json", now);
  EXPECT_EQ(dlg.CorrectionFile(), out / "correction_applied.json");

  const std::pair<mapupdate::JobStatus, const char*> keys[] = {
      {mapupdate::Cancelled, "lmtr.mapupd.err_cancelled"},      {mapupdate::MapUnreadable, "lmtr.mapupd.err_map"},
      {mapupdate::ModelUnreadable, "lmtr.mapupd.err_dsm"},      {mapupdate::TooFewMeasures, "lmtr.mapupd.err_few"},
      {mapupdate::CorrectionUnreadable, "lmtr.mapupd.err_correction"},
      {mapupdate::CorrectionNotComputable, "lmtr.mapupd.err_known"}, {mapupdate::WriteFailed, "lmtr.mapupd.err_write"},
  };
  for (const auto& [status, key] : keys) EXPECT_STREQ(MapUpdateErrorKey(status), key);
}

// A finished job ends in exactly one message, tested in a fixed order; the
// host hears the message and, when there is one, the line to look at.
TEST(MapUpdateWindow, EachFinishedJobEndsInOneMessage) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(MapUpdateJob&)> finish;
    const char* status;
    const char* detail;
    bool error, analysed, applied;
  };
  const Case cases[] = {
      {"the model could not be made",
       [](MapUpdateJob& j) {
         j.denseError = "densor exit 3";
         j.convertError = "also this";
       },
       "The DSM could not be made: densor exit 3", "", true, false, false},
      {"cancelled while the model was made",
       [](MapUpdateJob& j) {
         j.phase = -2;
         j.diagnosis.status = mapupdate::Cancelled;
       },
       "Cancelled: nothing was written.", "", true, false, false},
      {"the drawing could not be converted", [](MapUpdateJob& j) { j.convertError = "no converter"; },
       "The DWG cannot be converted: no converter", "", true, false, false},
      {"the analysis was cancelled in the pipeline",
       [](MapUpdateJob& j) {
         j.phase = 3;
         j.diagnosis.status = mapupdate::Cancelled;
       },
       "Cancelled: nothing was written.", "", true, false, false},
      {"the analysis found too little",
       [](MapUpdateJob& j) {
         j.diagnosis.status = mapupdate::TooFewMeasures;
         j.diagnosis.error = "3 points";
       },
       "Too few measures: the map does not overlap the survey, or it has no heights (3 points).", "", true, false,
       false},
      {"the application could not write",
       [](MapUpdateJob& j) {
         j.kind = 1;
         j.applyResult.status = mapupdate::WriteFailed;
         j.applyResult.error = "disk full";
       },
       "Writing failed: disk full", "", true, true, false},
      {"the application without its check",
       [](MapUpdateJob& j) {
         j.kind = 1;
         j.applyResult.written = 12;
       },
       "Done: 12 features written in Sheet_corretta.dxf.", "", false, true, true},
      {"the application whose check confirmed the prediction",
       [](MapUpdateJob& j) {
         j.kind = 1;
         j.applyResult.written = 12;
         j.applyResult.checked = j.applyResult.confirmed = true;
         j.applyResult.residual = 0.041;
         j.applyResult.predictedResidual = 0.05;
         j.applyResult.correctionLeft = 0.012;
       },
       "Done: 12 features corrected. Check: prediction confirmed (difference 0.04 m, predicted 0.05 m; correction "
       "left 0.01 m).",
       "", false, true, true},
      {"the application whose check did not confirm it",
       [](MapUpdateJob& j) {
         j.kind = 1;
         j.applyResult.written = 12;
         j.applyResult.checked = true;
         j.applyResult.residual = 0.4;
         j.applyResult.predictedResidual = 0.05;
       },
       "12 features corrected and written.",
       "To look at: difference 0.40 m against 0.05 m predicted; open the report, Check section.", false, true, true},
  };
  for (const Case& c : cases) {
    MapUpdateDialog dlg;
    dlg.analysed = true;  // as an application leaves it; an analysis clears it when it starts
    dlg.mapPath = "/maps/Sheet.dwg";
    dlg.outputFile = fs::path("/out") / "Sheet_corretta.dxf";
    auto job = std::make_unique<MapUpdateJob>();
    c.finish(*job);
    if (job->kind == 0) dlg.analysed = false;
    job->done = true;
    dlg.job = std::move(job);
    std::vector<std::string> heard;
    dlg.Poll([&](const std::string& text) { heard.push_back(text); });
    EXPECT_FALSE(dlg.job) << c.what;
    EXPECT_EQ(dlg.status, c.status) << c.what;
    EXPECT_EQ(dlg.detail, c.detail) << c.what;
    EXPECT_EQ(dlg.statusIsError, c.error) << c.what;
    EXPECT_EQ(dlg.analysed, c.analysed) << c.what;
    EXPECT_EQ(dlg.applied, c.applied) << c.what;
    ASSERT_EQ(heard.size(), 1u) << c.what;
    EXPECT_EQ(heard[0], *c.detail ? std::string(c.status) + " " + c.detail : std::string(c.status)) << c.what;
  }

  // A finished analysis of a DWG map reads the drawing converted beside its facts;
  // the model it made is listed and chosen even so.
  MapUpdateDialog dlg;
  dlg.mapPath = "/maps/Sheet.Dwg";
  dlg.dsmLayers = {{"densa", "/p/densa/dsm.tif"}};
  auto job = std::make_unique<MapUpdateJob>();
  job->diagnosis.factsPath = "/out/Sheet/facts.json";
  job->denseFolder = "/p/products/densa_carta_L3";
  job->done = true;
  dlg.job = std::move(job);
  dlg.Poll({});
  EXPECT_TRUE(dlg.analysed);
  EXPECT_EQ(dlg.mapDxf, fs::path("/out/Sheet/carta_originale.dxf"));
  ASSERT_EQ(dlg.dsmLayers.size(), 2u);
  EXPECT_EQ(dlg.dsmLayers[1].name, "densa_carta_L3");
  EXPECT_EQ(dlg.dsmLayers[1].path, fs::path("/p/products/densa_carta_L3/dsm.tif"));
  EXPECT_EQ(dlg.selectedDsm, 1);
  EXPECT_TRUE(dlg.dsmAdded);
  EXPECT_EQ(dlg.status.rfind("Analysis done in ", 0), 0u) << dlg.status;
}

// Opening the window again for the same project keeps the paths, the results
// and the messages; of the entries equal to the shown model the last is
// chosen. The map-system area offers the chosen map's correction while the
// map system is off, and while it is on offers switching only to another
// map's correction than the active one.
TEST(MapUpdateWindow, ReopeningTheSameProjectAndTheMapSystemButtons) {
  TestFolder dir;
  namespace fs = std::filesystem;
  MapUpdateDialog dlg;
  MapUpdateProjectInfo info = MapUpdateInfoIn(dir.path());
  info.dsmLayers = {{"a", dir / "a" / "dsm.tif"}, {"b", dir / "b" / "dsm.tif"}, {"a again", dir / "a" / "dsm.tif"}};
  info.preferredDsm = dir / "a" / "dsm.tif";
  dlg.Open(info);
  EXPECT_EQ(dlg.selectedDsm, 2);
  dlg.mapPath = dir / "maps" / "Sheet 12.dxf";
  dlg.pointsPath = dir / "points.txt";
  dlg.analysed = true;
  dlg.status = "Analysis done";
  EXPECT_EQ(dlg.OutputFolder(), dir / "aggiornamento_cartografia" / "Sheet 12");
  info.preferredDsm.clear();
  dlg.Open(info);
  EXPECT_EQ(dlg.selectedDsm, 0);
  EXPECT_EQ(dlg.mapPath, dir / "maps" / "Sheet 12.dxf");
  EXPECT_EQ(dlg.pointsPath, dir / "points.txt");
  EXPECT_TRUE(dlg.analysed);
  EXPECT_EQ(dlg.status, "Analysis done");

  dlg.analysed = false;
  fs::create_directories(dlg.OutputFolder());
  std::ofstream(dlg.OutputFolder() / "correction.json") << "{}";
  const fs::path correction = dlg.OutputFolder() / "correction.json";
  struct Case {
    const char* what;
    fs::path active;
    const char* absentKey;  // a button the area must not show
    const char* pressedKey;
    fs::path request;
  };
  const Case cases[] = {
      {"off", {}, "lmtr.mapupd.mapsys_stop", "lmtr.mapupd.mapsys_use", correction},
      {"on with this map's correction", correction, "lmtr.mapupd.mapsys_switch", "lmtr.mapupd.mapsys_stop", {}},
      {"on with another map's", dir / "aggiornamento_cartografia" / "other" / "correction.json",
       "lmtr.mapupd.mapsys_use", "lmtr.mapupd.mapsys_switch", correction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImGuiTestContext ui;
    dlg.activeMapSystem = c.active;
    dlg.mapSystemRequest.reset();
    const auto draw = [&] { EXPECT_TRUE(dlg.Frame(nullptr, nullptr).empty()); };
    for (int i = 0; i < 2; ++i) ui.Frame(draw);  // the window takes the size of its contents
    EXPECT_LT(ui.FindItem("###MapUpdate", Translate(c.absentKey), draw).x, 0);
    EXPECT_FALSE(dlg.mapSystemRequest);
    const ImVec2 at = ui.FindItem("###MapUpdate", Translate(c.pressedKey), draw);
    ASSERT_GE(at.x, 0);
    ui.Click(at, draw);
    ASSERT_TRUE(dlg.mapSystemRequest);
    EXPECT_EQ(*dlg.mapSystemRequest, c.request);
  }
}

// Choosing a surface model in the list, even the one already chosen, or
// clearing the map with its "x" forgets the results on screen.
TEST(MapUpdateWindow, ChoosingTheModelOrClearingTheMapForgetsTheResults) {
  TestFolder dir;
  struct Case {
    const char* what;
    int item;  // the list entry clicked; -1: the map row's clear button
    int selectedAfter;
  };
  const Case cases[] = {{"the model already chosen", 1, 1}, {"another model", 0, 0}, {"the map's clear button", -1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImGuiTestContext ui;
    MapUpdateDialog dlg;
    MapUpdateProjectInfo info = MapUpdateInfoIn(dir.path());
    info.dsmLayers = {{"densa_a", dir / "a" / "dsm.tif"}, {"densa_b", dir / "b" / "dsm.tif"}};
    info.preferredDsm = dir / "b" / "dsm.tif";
    dlg.Open(info);
    dlg.mapPath = dir / "carta.dxf";
    dlg.analysed = dlg.applied = true;
    const auto draw = [&] { EXPECT_TRUE(dlg.Frame(nullptr, nullptr).empty()); };
    for (int i = 0; i < 2; ++i) ui.Frame(draw);  // the window takes the size of its contents
    ImGuiWindow* window = ImGui::FindWindowByName("###MapUpdate");
    ASSERT_NE(window, nullptr);
    if (c.item < 0) {
      const ImGuiID clear = ImHashStr("x", 0, ImHashStr("lmtr.mapupd.map", 0, window->ID));
      const ImVec2 at = ui.HoverScan(window, clear, draw);
      ASSERT_GE(at.x, 0);
      ui.Click(at, draw);
      EXPECT_TRUE(dlg.mapPath.empty());
    } else {
      const ImVec2 combo = ui.FindItem("###MapUpdate", "##dsm", draw);
      ASSERT_GE(combo.x, 0);
      ui.Click(combo, draw);
      for (int i = 0; i < 2; ++i) ui.Frame(draw);  // the list takes its place below the box
      ImGuiContext& g = *ImGui::GetCurrentContext();
      ASSERT_FALSE(g.OpenPopupStack.empty());
      ImGuiWindow* popup = g.OpenPopupStack.back().Window;
      ASSERT_NE(popup, nullptr);
      const char* name = info.dsmLayers[static_cast<size_t>(c.item)].name.c_str();
      const ImGuiID entry = ImHashStr(name, 0, ImHashData(&c.item, sizeof c.item, popup->ID));
      const ImVec2 at = ui.HoverScan(popup, entry, draw);
      ASSERT_GE(at.x, 0);
      ui.Click(at, draw);
    }
    EXPECT_EQ(dlg.selectedDsm, c.selectedAfter);
    EXPECT_FALSE(dlg.analysed);
    EXPECT_FALSE(dlg.applied);
  }
}

// A terrain of 1 m cells rising gently east and north from 40 m.
terrain::GroundDtmRaster GentleSlope(int width, int height) {
  terrain::GroundDtmRaster r;
  r.valid = true;
  r.cellSize = 1;
  r.width = width;
  r.height = height;
  r.provenance.assign(static_cast<size_t>(width) * height, 1);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) r.heights.push_back(static_cast<float>(40 + 0.02 * i + 0.01 * j));
  return r;
}

// Raises (or with a negative dz sinks) a block of w x h cells from column i0, row j0.
void Raise(terrain::GroundDtmRaster& r, int i0, int j0, int w, int h, float dz) {
  for (int j = j0; j < j0 + h; ++j)
    for (int i = i0; i < i0 + w; ++i) r.heights[static_cast<size_t>(j) * r.width + i] += dz;
}

TEST(TerrainCheckWindow, CorrectsOneIslandKeepsTheOtherAndRemembersBoth) {
  TestFolder dir;
  namespace fs = std::filesystem;
  terrain::GroundDtmRaster r = GentleSlope(80, 60);
  Raise(r, 10, 10, 4, 4, 4);  // a car left in the terrain
  Raise(r, 50, 30, 3, 3, -2);  // a pit
  std::string error;
  ASSERT_TRUE(terrain::SaveTerrain(dir.path(), r, {}, nullptr, error)) << error;

  TerrainCheckTool tool;
  tool.SetFolder(dir.path(), false);
  tool.OpenWindow();
  std::vector<std::string> notes;
  auto notify = [&](const std::string& t) { notes.push_back(t); };
  auto settle = [&] {
    lumetra::testing::WaitUntil([&] { return !tool.job && !tool.analysisJob; },
                                [&] {
                                  tool.Poll(notify);
                                  tool.PollAnalysis(notify);
                                },
                                2ms);
  };
  settle();
  ASSERT_EQ(tool.OpenIslands().size(), 2u);
  const terrain::TerrainIsland car = *tool.OpenIslands()[0];
  const terrain::TerrainIsland pit = *tool.OpenIslands()[1];
  EXPECT_EQ(car.name, "12.0_12.0");
  tool.KeepIsland(pit, notify);
  EXPECT_EQ(tool.OpenIslands().size(), 1u);
  // On the car's square: the correction marks the square being looked at.
  tool.NextTile(notify);
  EXPECT_EQ(tool.checkState.current, "0,0");
  tool.CorrectIsland(car, notify);
  settle();
  settle();
  EXPECT_TRUE(tool.OpenIslands().empty()) << tool.message;
  EXPECT_TRUE(fs::exists(dir / "dtm_uncorrected.tif"));
  EXPECT_TRUE(fs::exists(dir / "dtm_mask_uncorrected.tif"));
  terrain::GroundDtmRaster back;
  ASSERT_TRUE(terrain::LoadSavedTerrain(dir.path(), back, {}, nullptr, error)) << error;
  EXPECT_NEAR(back.heights[12 * 80 + 12], 40 + 0.02 * 12 + 0.01 * 12, 0.05);
  EXPECT_EQ(back.provenance[12 * 80 + 12], static_cast<uint8_t>(terrain::DtmProvenance::Filled));
  // The same folder again, as every frame gives it, keeps everything.
  tool.SetFolder(dir.path(), true);
  EXPECT_TRUE(tool.baseCloudLoaded);
  EXPECT_TRUE(tool.terrain);
  EXPECT_EQ(tool.fences.size(), 1u);
  EXPECT_TRUE(tool.windowOpen);

  // A new tool on the same folder remembers the correction and the kept pit.
  TerrainCheckTool again;
  again.SetFolder(dir.path(), false);
  EXPECT_EQ(again.fences.size(), 1u);
  EXPECT_EQ(again.fences[0].origin, "island");
  EXPECT_EQ(again.checkState.kept.count(pit.name), 1u);
  EXPECT_EQ(again.checkState.tiles.at("0,0"), 2);
  // A fences file that does not parse blocks corrections and is never overwritten.
  WriteWholeFile(dir / "dtm_fences.json", "{ not json");
  TerrainCheckTool broken;
  broken.SetFolder(dir.path(), false);
  EXPECT_TRUE(broken.fencesUnreadable);
  ImGuiTestContext ui;
  ui.Frame([&] { again.Update(notify); });
  // The search runs only on a stale result.
  tool.StartAnalysis();
  EXPECT_FALSE(tool.analysisJob);
  // No cloud shown any more: the running job is stopped, the state dropped
  // and the window closed.
  tool.StartLoad();
  ASSERT_TRUE(tool.job);
  tool.SetFolder({}, false);
  EXPECT_FALSE(tool.job);
  EXPECT_FALSE(tool.terrain);
  EXPECT_TRUE(tool.fences.empty());
  EXPECT_FALSE(tool.windowOpen);
}

// At shut-down the terrain check's job stops and is waited for before the
// project closes; its fences go with it.
TEST(TerrainCheckWindow, ShutDownStopsTheRunningJob) {
  TestFolder dir;
  std::string error;
  ASSERT_TRUE(terrain::SaveTerrain(dir.path(), GentleSlope(80, 60), {}, nullptr, error)) << error;
  AppSettings settings;
  TerrainWindows::Host host;
  host.settings = &settings;
  host.projectOpen = [] { return true; };
  host.drawingReady = [] { return true; };
  TerrainWindows windows(host);
  windows.OpenTerrainCheck();
  ASSERT_NE(windows.Check(), nullptr);
  windows.Check()->SetFolder(dir.path(), false);
  windows.Check()->StartLoad();
  ASSERT_TRUE(windows.Check()->job);
  windows.Shutdown();
  EXPECT_FALSE(windows.Check()->job);
  EXPECT_TRUE(windows.Check()->folder.empty());
}

// A terrain job's progress window stands on its own: it never collapses or
// resizes, is not kept in the layout and, in a docking build, never docks.
TEST(TerrainCheckWindow, TheJobWindowStandsOnItsOwn) {
  ImGuiTestContext ui;
  TerrainCheckTool tool;
  tool.job = std::make_unique<TerrainCheckJob>();
  tool.job->kind = TerrainCheckJob::Filter;
  tool.job->progress = 0.5f;
  ui.Frame([&] { tool.Update({}); });
  ImGuiWindow* window = ImGui::FindWindowByName("###TerrainJob");
  ASSERT_NE(window, nullptr);
  std::vector<ImGuiWindowFlags> flags = {ImGuiWindowFlags_NoCollapse, ImGuiWindowFlags_NoResize,
                                         ImGuiWindowFlags_NoSavedSettings};
#ifdef IMGUI_HAS_DOCK
  flags.push_back(ImGuiWindowFlags_NoDocking);
#endif
  for (const ImGuiWindowFlags flag : flags) EXPECT_NE(window->Flags & flag, 0) << flag;
  tool.job.reset();
}

// The terrain windows' host of a project without a folder, whose drawing is
// open while *drawing holds and which runs a modal job while *modal holds.
TerrainWindows::Host DrawingHost(AppSettings& settings, const bool* drawing, const bool* modal) {
  TerrainWindows::Host host;
  host.settings = &settings;
  host.projectOpen = [drawing] { return *drawing; };
  host.drawingReady = [drawing] { return *drawing; };
  host.projectFolder = [] { return std::filesystem::path(); };
  host.modalJobRunning = [modal] { return *modal; };
  host.setStatus = [](const std::string&) {};
  host.mapSystemChanged = [](const ProjectMapSystem&) {};
  return host;
}

// Closing the drawing leaves nothing of the check behind, a fence trace armed
// with the window closed included.
TEST(TerrainCheckWindow, ClosingTheDrawingStopsAnArmedFenceTrace) {
  TestFolder dir;
  std::string error;
  ASSERT_TRUE(terrain::SaveTerrain(dir.path(), GentleSlope(80, 60), {}, nullptr, error)) << error;
  AppSettings settings;
  bool drawing = true;
  const bool modal = false;
  TerrainWindows windows(DrawingHost(settings, &drawing, &modal));
  windows.OpenTerrainCheck();
  ASSERT_NE(windows.Check(), nullptr);
  TerrainCheckTool& tool = *windows.Check();
  tool.SetFolder(dir.path(), false);
  tool.windowOpen = false;
  tool.fenceTrace.tracing = true;
  drawing = false;
  ImGuiTestContext ui;
  ui.Frame([&] { windows.Draw(); });
  EXPECT_FALSE(tool.fenceTrace.tracing);
  EXPECT_TRUE(tool.folder.empty());
}

terrain::DtmFence Square(double x, double y, double side) {
  terrain::DtmFence f;
  f.ring = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
  return f;
}

// A modal job (an export of the drawing, say) with the drawing open holds
// the check where it is: the window stays, the terrain being read goes on and
// the correction asked for meanwhile is applied once the modal job is over.
TEST(TerrainCheckWindow, AModalJobHoldsTheCheckItsJobAndTheQueuedCorrection) {
  TestFolder dir;
  std::string error;
  ASSERT_TRUE(terrain::SaveTerrain(dir.path(), GentleSlope(80, 60), {}, nullptr, error)) << error;
  AppSettings settings;
  DenseCloudController dense;
  dense.ShowLayer(dir.path());
  ASSERT_EQ(dense.ShownFolder(), dir.path());
  const bool drawing = true;
  bool modal = false;
  TerrainWindows::Host host = DrawingHost(settings, &drawing, &modal);
  host.dense = [&] { return &dense; };
  host.window = []() -> GLFWwindow* { return nullptr; };
  host.heightsAboveSea = [] { return true; };
  host.saveSettings = [](const char*) {};
  TerrainWindows windows(host);
  windows.OpenTerrainCheck();
  ASSERT_NE(windows.Check(), nullptr);
  TerrainCheckTool& tool = *windows.Check();
  ASSERT_EQ(tool.folder, dir.path());
  ASSERT_TRUE(tool.job);  // the terrain is being read
  tool.AddFence(Square(20, 20, 6), nullptr);
  ASSERT_EQ(tool.pendingFences.size(), 1u);

  modal = true;
  ImGuiTestContext ui;
  for (int frame = 0; frame < 3; ++frame) ui.Frame([&] { windows.Draw(); });
  EXPECT_TRUE(tool.windowOpen);
  EXPECT_EQ(tool.folder, dir.path());
  ASSERT_TRUE(tool.job);
  EXPECT_FALSE(tool.job->stop.load());
  EXPECT_EQ(tool.pendingFences.size(), 1u);

  modal = false;
  lumetra::testing::WaitUntil(
      [&] { return !tool.job && !tool.analysisJob && tool.pendingFences.empty() && !tool.fences.empty(); },
                              [&] { ui.Frame([&] { windows.Draw(); }); }, 2ms);
  ASSERT_EQ(tool.fences.size(), 1u);
  EXPECT_TRUE(tool.windowOpen);
  terrain::DtmFencesFile file;
  ASSERT_TRUE(terrain::ReadDtmFences(dir / "dtm_fences.json", file, error)) << error;
  EXPECT_EQ(file.fences.size(), 1u);
}

// A stamp is the file's last write in 100-nanosecond ticks since 1601-01-01.
// A fences file whose stamp counts the library's file clock in nanoseconds
// (negative) still names the dtm.tif it was written with.
TEST(TerrainCheckWindow, StampsCountTicksSince1601AndClockStampsStillNameTheirTerrain) {
  namespace fs = std::filesystem;
  TestFolder dir;
  std::string error;
  ASSERT_TRUE(terrain::SaveTerrain(dir.path(), GentleSlope(80, 60), {}, nullptr, error)) << error;
  const fs::path dtm = terrain::DtmTifPath(dir.path());
  const std::chrono::sys_days day = std::chrono::year{2024} / 1 / 1;
  fs::last_write_time(dtm, std::chrono::file_clock::from_sys(day + 7s));
  EXPECT_EQ(LastWriteStamp(dtm), 133485408070000000);  // 2024-01-01 00:00:07 UTC
  EXPECT_EQ(LastWriteStamp(dir / "none.tif"), 0);

  const int64_t clockStamp = fs::last_write_time(dtm).time_since_epoch().count();
  ASSERT_LT(clockStamp, 0);
  ASSERT_TRUE(terrain::WriteDtmFences(dir / "dtm_fences.json", {{Square(10, 10, 4)}, dtm.string(), clockStamp},
                                      error))
      << error;
  TerrainCheckTool tool;
  tool.SetFolder(dir.path(), false);
  ASSERT_EQ(tool.fences.size(), 1u);
  EXPECT_EQ(tool.fencesStamp, LastWriteStamp(dtm));
}

// A check tool on a gentle slope with a block raised 4 m at column 10, row
// 10, saved as its terrain; it keeps what the tool says, and Settle polls the
// tool until no job is left.
struct CheckOnSavedSlope {
  CheckOnSavedSlope(int width, int height) : raster(GentleSlope(width, height)) {
    Raise(raster, 10, 10, 4, 4, 4);
    std::string error;
    EXPECT_TRUE(terrain::SaveTerrain(dir.path(), raster, {}, nullptr, error)) << error;
    tool.SetFolder(dir.path(), false);
  }
  void Settle() {
    lumetra::testing::WaitUntil([&] { return !tool.job && !tool.analysisJob; },
                                [&] {
                                  tool.Poll(notify);
                                  tool.PollAnalysis(notify);
                                },
                                2ms);
  }
  TestFolder dir;
  terrain::GroundDtmRaster raster;
  TerrainCheckTool tool;
  std::vector<std::string> notes;
  TerrainCheckTool::Notify notify = [this](const std::string& t) { notes.push_back(t); };
};

TEST(TerrainCheckWindow, CorrectionsRefuseFencesOutsideQueueTogetherAndFollowATerrainMadeAgain) {
  CheckOnSavedSlope check(80, 60);
  namespace fs = std::filesystem;
  const TestFolder& dir = check.dir;
  const terrain::GroundDtmRaster& r = check.raster;
  std::string error;
  EXPECT_EQ(r.CountCellsInside(Square(10, 10, 4)), 16u);
  EXPECT_EQ(r.CountCellsInside(Square(500, 500, 10)), 0u);
  EXPECT_EQ(r.CountCellsInside(terrain::DtmFence{}), 0u);

  TerrainCheckTool& tool = check.tool;
  std::vector<std::string>& notes = check.notes;
  const TerrainCheckTool::Notify& notify = check.notify;
  auto settle = [&] { check.Settle(); };
  // Outside the terrain only: refused, dtm.tif written with the old fences (none).
  tool.AddFences({Square(500, 500, 10)}, notify);
  ASSERT_TRUE(tool.job);
  EXPECT_TRUE(tool.job->copyOriginalFirst);
  settle();
  EXPECT_EQ(tool.fences.size(), 0u);
  EXPECT_EQ(notes.back(), Translate("dtmfence.outside"));
  // One inside and one outside: only the outside one is dropped.
  tool.AddFences({Square(9, 9, 6), Square(-300, -300, 5)}, notify);
  settle();
  ASSERT_EQ(tool.fences.size(), 1u);
  EXPECT_EQ(notes.back(), TranslateFormat("lmtr.terrain.applied_fmt", 1, 1, static_cast<int>(36)));
  // Two asked while a job runs are applied by one job after it, together.
  tool.AddFences({Square(30, 30, 3)}, notify);
  ASSERT_TRUE(tool.job);
  tool.AddFences({Square(40, 30, 3)}, notify);
  tool.AddFences({Square(50, 30, 3)}, notify);
  EXPECT_EQ(tool.pendingFences.size(), 2u);
  lumetra::testing::WaitUntil([&] { return tool.fences.size() >= 2; }, [&] { tool.Poll(notify); }, 2ms);
  ASSERT_TRUE(tool.job);
  EXPECT_EQ(tool.job->newCount, 2);
  EXPECT_TRUE(tool.pendingFences.empty());
  settle();
  ASSERT_EQ(tool.fences.size(), 4u);
  EXPECT_EQ(tool.fencesFile, terrain::DtmTifPath(dir.path()).string());
  EXPECT_EQ(tool.fencesStamp, LastWriteStamp(terrain::DtmTifPath(dir.path())));
  // Another program makes the terrain again: the next look reads it and the
  // four corrections are applied to it, the new file copied aside first.
  terrain::GroundDtmRaster again = GentleSlope(80, 60);
  Raise(again, 10, 10, 4, 4, 7);
  const int64_t before = tool.fencesStamp;
  for (int i = 0; i < 200 && LastWriteStamp(terrain::DtmTifPath(dir.path())) == before; ++i) {
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(terrain::SaveTerrain(dir.path(), again, {}, nullptr, error)) << error;
  }
  tool.nextFileCheck = {};
  ImGuiTestContext ui;
  ui.Frame([&] { tool.Update(notify); });
  ASSERT_TRUE(tool.job);
  EXPECT_EQ(tool.job->kind, TerrainCheckJob::Read);
  lumetra::testing::WaitUntil([&] { return tool.job && tool.job->kind == TerrainCheckJob::Correct; },
                              [&] { tool.Poll(notify); }, 2ms);
  ASSERT_TRUE(tool.job);
  EXPECT_TRUE(tool.job->copyOriginalFirst);
  EXPECT_EQ(notes.back(), TranslateFormat("lmtr.terrain.reapplied_fmt", 4));
  settle();
  terrain::GroundDtmRaster original;
  ASSERT_TRUE(terrain::ReadTerrainFiles(terrain::UncorrectedCopyPath(terrain::DtmTifPath(dir.path())),
                                        terrain::UncorrectedCopyPath(terrain::DtmMaskTifPath(dir.path())), original, {},
                                        nullptr, error))
      << error;
  EXPECT_NEAR(original.heights[12 * 80 + 12], again.heights[12 * 80 + 12], 1e-4) << "the new original kept aside";
  terrain::GroundDtmRaster corrected;
  ASSERT_TRUE(terrain::LoadSavedTerrain(dir.path(), corrected, {}, nullptr, error)) << error;
  EXPECT_NEAR(corrected.heights[12 * 80 + 12], 40 + 0.02 * 12 + 0.01 * 12, 0.05);
  // Undo down to one, then the last undo puts the original back.
  for (int k = 0; k < 3; ++k) {
    tool.UndoLastFence(notify);
    settle();
  }
  ASSERT_EQ(tool.fences.size(), 1u);
  tool.UndoLastFence(notify);
  ASSERT_TRUE(tool.job);
  EXPECT_EQ(tool.job->kind, TerrainCheckJob::Restore);
  settle();
  EXPECT_TRUE(tool.fences.empty());
  EXPECT_TRUE(tool.fencesFile.empty());
  EXPECT_EQ(notes.back(), Translate("dtmfence.all_removed"));
}

// The island search reads the terrain it was given and writes no file: a
// correction asked meanwhile starts at once, and so does an undo, instead of
// waiting in the queue or being refused as if the terrain were being written.
TEST(TerrainCheckWindow, ASearchUnderWayHoldsUpNeitherACorrectionNorAnUndo) {
  CheckOnSavedSlope check(80, 60);
  TerrainCheckTool& tool = check.tool;
  const auto takeJob = [&] {
    lumetra::testing::WaitUntil([&] { return !tool.job; }, [&] { tool.Poll(check.notify); }, 2ms);
  };
  tool.StartLoad();
  check.Settle();
  ASSERT_TRUE(tool.IsIdle());
  tool.analysisJob = std::make_unique<TerrainCheckJob>();  // a search still running
  tool.analysisJob->kind = TerrainCheckJob::Analyse;
  EXPECT_FALSE(tool.IsIdle());
  tool.AddFences({Square(9, 9, 6)}, check.notify);
  ASSERT_TRUE(tool.job);
  EXPECT_EQ(tool.job->kind, TerrainCheckJob::Correct);
  EXPECT_TRUE(tool.pendingFences.empty());
  takeJob();
  ASSERT_EQ(tool.fences.size(), 1u) << tool.message;
  tool.UndoLastFence(check.notify);
  ASSERT_TRUE(tool.job);
  EXPECT_EQ(tool.job->kind, TerrainCheckJob::Restore);
  EXPECT_NE(check.notes.back(), Translate("dtmfence.busy_writing"));
  takeJob();
  EXPECT_TRUE(tool.fences.empty());
  EXPECT_EQ(check.notes.back(), Translate("dtmfence.all_removed"));
  // The search of the terrain before both jobs ends: one of the terrain put
  // back follows it.
  const int generation = tool.terrainGeneration;
  tool.analysisJob->analysis.ok = true;
  tool.analysisJob->generation = generation - 2;
  tool.analysisJob->params = {tool.checkState.tileM, tool.checkState.stepM, tool.checkState.maxAreaM2};
  tool.analysisJob->done = true;
  tool.PollAnalysis(check.notify);
  ASSERT_TRUE(tool.analysisJob);
  EXPECT_EQ(tool.analysisJob->generation, generation);
  check.Settle();
  EXPECT_TRUE(tool.IsIdle());

  // dtm.tif removed while a search runs: the terrain is dropped at the next
  // look, and the search's late result with it.
  tool.analysisJob = std::make_unique<TerrainCheckJob>();
  tool.analysisJob->kind = TerrainCheckJob::Analyse;
  std::filesystem::remove(terrain::DtmTifPath(check.dir.path()));
  tool.nextFileCheck = {};
  ImGuiTestContext ui;
  ui.Frame([&] { tool.Update(check.notify); });
  EXPECT_FALSE(tool.terrain);
  tool.analysisJob->analysis.ok = true;
  tool.analysisJob->analysis.tiles = {{0, 0, 0}};
  tool.analysisJob->generation = tool.terrainGeneration;
  tool.analysisJob->done = true;
  tool.PollAnalysis(check.notify);
  EXPECT_FALSE(tool.analysisJob);
  EXPECT_FALSE(tool.analysisDone);
  EXPECT_TRUE(tool.analysis.tiles.empty());
}

// A job that fails or is stopped leaves dtm.tif, the terrain held and the
// recorded corrections as they were, and drops the corrections queued behind
// it; putting the original back without its copy only reads dtm.tif again.
TEST(TerrainCheckWindow, AFailedOrStoppedJobChangesNothingAndDropsTheQueue) {
  CheckOnSavedSlope check(400, 300);
  namespace fs = std::filesystem;
  const TestFolder& dir = check.dir;
  std::string error;
  const fs::path dtm = terrain::DtmTifPath(dir.path());
  const fs::path dtmCopy = terrain::UncorrectedCopyPath(dtm);
  std::string before;
  ASSERT_TRUE(base::ReadFile(dtm, before));
  const auto unchanged = [&] {
    std::string now;
    return base::ReadFile(dtm, now) && now == before;
  };
  TerrainCheckTool& tool = check.tool;
  std::vector<std::string>& notes = check.notes;
  const TerrainCheckTool::Notify& notify = check.notify;
  auto settle = [&] { check.Settle(); };
  tool.StartLoad();
  settle();
  ASSERT_TRUE(tool.terrain);
  const std::shared_ptr<terrain::GroundDtmRaster> held = tool.terrain;

  // The original cannot be copied aside (a folder holds the copy's name).
  fs::create_directories(dtmCopy / "kept");
  tool.AddFences({Square(10, 10, 4)}, notify);
  ASSERT_TRUE(tool.job);
  EXPECT_EQ(tool.job->kind, TerrainCheckJob::Correct);
  tool.AddFences({Square(30, 30, 3)}, notify);
  EXPECT_EQ(tool.pendingFences.size(), 1u);
  settle();
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes.back().find("copy of the original terrain failed: "), std::string::npos) << notes.back();
  EXPECT_TRUE(tool.pendingFences.empty());
  EXPECT_TRUE(tool.fences.empty());
  EXPECT_EQ(tool.terrain, held);
  EXPECT_TRUE(unchanged());
  fs::remove_all(dtmCopy);

  // Stopped on request: reported as stopped, dtm.tif not written.
  tool.AddFences({Square(10, 10, 4)}, notify);
  ASSERT_TRUE(tool.job);
  tool.job->stop = true;
  settle();
  EXPECT_EQ(notes.back(), Translate("dtmfence.cancelled"));
  EXPECT_TRUE(tool.fences.empty());
  EXPECT_EQ(tool.terrain, held);
  EXPECT_TRUE(unchanged());

  // Recorded corrections without the copies of the original: removing them
  // all reads dtm.tif as it is and forgets them.
  fs::remove(dtmCopy);
  fs::remove(terrain::UncorrectedCopyPath(terrain::DtmMaskTifPath(dir.path())));
  tool.fences = {Square(10, 10, 4)};
  tool.fencesFile = dtm.string();
  tool.RemoveAllFences(notify);
  ASSERT_TRUE(tool.job);
  EXPECT_EQ(tool.job->kind, TerrainCheckJob::Restore);
  settle();
  EXPECT_EQ(notes.back(), Translate("dtmfence.all_removed"));
  EXPECT_TRUE(tool.fences.empty());
  EXPECT_TRUE(tool.fencesFile.empty());
  ASSERT_TRUE(tool.terrain);
  EXPECT_NE(tool.terrain, held);
  EXPECT_TRUE(unchanged());
  terrain::DtmFencesFile file;
  ASSERT_TRUE(terrain::ReadDtmFences(dir / "dtm_fences.json", file, error)) << error;
  EXPECT_TRUE(file.fences.empty());
}

TEST(TerrainCheckWindow, ACloudWithoutSavedTerrainIsFilteredAndTheTerrainSaved) {
  namespace fs = std::filesystem;
  // A gentle slope with a 15 m x 15 m block raised by 3 m, no terrain beside it:
  // the check reads the filtered terrain, and it is saved for the next time.
  const fs::path folder = clouds::testing::FieldWithABlock("terrain_check_unsaved", 50, 0.02, 3);
  fs::remove(terrain::DtmTifPath(folder));
  fs::remove(terrain::DtmMaskTifPath(folder));
  TerrainCheckTool tool;
  tool.SetFolder(folder, false);
  tool.OpenWindow();
  std::vector<std::string> notes;
  auto notify = [&](const std::string& t) { notes.push_back(t); };
  // Without a terrain nothing is read; the terrain is made from the base cloud only.
  EXPECT_FALSE(tool.job);
  tool.MakeDtm(notify);
  EXPECT_FALSE(tool.job);
  tool.SetFolder(folder, true);
  tool.MakeDtm(notify);
  ASSERT_TRUE(tool.job);
  EXPECT_EQ(tool.job->kind, TerrainCheckJob::Filter);
  lumetra::testing::WaitUntil(
      [&] {
        tool.Poll(notify);
        return !tool.job;
      },
      lumetra::testing::NoStep{}, 1ms);
  ASSERT_TRUE(tool.terrain) << tool.message;
  EXPECT_TRUE(tool.terrain->Usable());
  EXPECT_TRUE(fs::exists(terrain::DtmTifPath(folder)));
  EXPECT_TRUE(terrain::SavedTerrainIsCurrent(folder));
  EXPECT_NE(std::find(notes.begin(), notes.end(), Translate("lmtr.terrain.dtm_made")), notes.end());
}

void WriteGrid(const std::filesystem::path& path, double offset) {
  GDALAllRegister();
  std::filesystem::create_directories(path.parent_path());
  GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), 120, 100, 1, GDT_Float32,
                                                                             nullptr);
  double gt[6] = {500, 1, 0, 700, 0, -1};
  ds->SetGeoTransform(gt);
  std::vector<float> v(120 * 100);
  for (int r = 0; r < 100; ++r)
    for (int c = 0; c < 120; ++c) v[r * 120 + c] = static_cast<float>(offset + Model(c + 0.5, 100 - r - 0.5));
  EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 120, 100, v.data(), 120, 100, GDT_Float32, 0, 0), CE_None);
  GDALClose(ds);
}

// A project whose active orientation holds one product with a surface model.
void WriteProduct(const std::filesystem::path& project, const std::string& name, double offset) {
  const std::filesystem::path block = project / "dataset" / "blocchi" / "b1";
  std::filesystem::create_directories(block / "orientamenti" / "o1");
  std::ofstream(project / "dataset" / "blocco_corrente.txt") << "b1\n";
  std::ofstream(block / "attivo.txt") << "o1\n";
  WriteGrid(block / "orientamenti" / "o1" / "prodotti" / name / "dsm.tif", offset);
}

TEST(AccuracyWindow, ImportsAReferenceAndComparesTheProductWithIt) {
  EXPECT_EQ(SanitizeName(std::string(50, 'a')), std::string(40, 'a'));
  EXPECT_EQ(SanitizeName("\xc3\xa8 x"), "___x");
  EXPECT_EQ(SanitizeName(""), "x");

  TestFolder dir;
  namespace fs = std::filesystem;
  WriteProduct(dir.path(), "dense_1", 0.4);
  WriteGrid(dir / "lidar.tif", 0.0);

  AccuracyController acc;
  acc.SetProject(dir.path(), false);
  acc.SetProducts(ProjectSurfaceProducts(dir.path()));
  ASSERT_EQ(acc.products.size(), 1u);
  EXPECT_EQ(acc.products[0].name, "dense_1");
  acc.referencePathText = (dir / "lidar.tif").string();
  acc.StartImport();
  ASSERT_TRUE(acc.job);
  lumetra::testing::WaitUntil([&] { return !acc.job; }, [&] { acc.Poll(); }, 2ms);
  ASSERT_EQ(acc.references.size(), 1u) << acc.statusText;
  EXPECT_EQ(acc.statusText, "Reference imported: lidar.tif");
  EXPECT_EQ(acc.references[0].label, "lidar.tif");
  EXPECT_TRUE(fs::exists(dir / "riferimento" / "lidar" / "meta.json"));

  acc.againstIndex = 0;
  acc.StartCompare();
  ASSERT_TRUE(acc.job);
  EXPECT_NE(acc.JobStatusLine().find("Reference and accuracy: "), std::string::npos);
  lumetra::testing::WaitUntil([&] { return !acc.job; }, [&] { acc.Poll(); }, 2ms);
  ASSERT_TRUE(acc.statusOk) << acc.statusText;
  ASSERT_EQ(acc.runs.size(), 1u);
  double nmad, median, flat;
  fs::path report;
  ASSERT_TRUE(acc.LatestRunSummary(nmad, median, flat, report));
  EXPECT_NEAR(median, 0.4, 1e-3);
  EXPECT_LT(nmad, 0.01);
  EXPECT_TRUE(fs::exists(report));

  // Only inside the drawn area: a quarter of the grid is compared; without a
  // closed area the option leaves the whole overlap.
  const auto cellsOf = [&](const fs::path& folder) {
    const nlohmann::json j = nlohmann::json::parse(ReadWholeFile(folder / "report.json"));
    return j["all"]["cells"].get<int64_t>();
  };
  const int64_t whole = cellsOf(acc.runs[0].folder);
  AreaPolygonTool area;
  area.BeginTrace();
  for (auto [x, y] : {std::pair{500.0, 600.0}, {560.0, 600.0}, {560.0, 650.0}, {500.0, 650.0}})
    ASSERT_TRUE(area.AddVertex({x, y, 0}));
  ASSERT_TRUE(area.Close());
  acc.insideArea = true;
  acc.StartCompare(&area);
  lumetra::testing::WaitUntil([&] { return !acc.job; }, [&] { acc.Poll(); }, 2ms);
  ASSERT_TRUE(acc.statusOk) << acc.statusText;
  ASSERT_EQ(acc.runs.size(), 2u);
  // A second run in the same second keeps the first one's folder.
  ASSERT_NE(acc.runs[0].folder, acc.runs[1].folder);
  const int64_t a = cellsOf(acc.runs[0].folder), b = cellsOf(acc.runs[1].folder);
  const int64_t inside = std::min(a, b);
  EXPECT_EQ(std::max(a, b), whole);
  EXPECT_GT(inside, 0);
  EXPECT_LT(inside, whole / 3) << "a quarter of the grid";

  ImGuiTestContext ui;
  bool open = true;
  ui.Frame([&] { acc.DrawPanel(&open, nullptr, &area); });
}

// The job line of the status bar names the phase in the operator's words.
TEST(AccuracyWindow, TheStatusLineNamesTheJobsPhase) {
  AccuracyController acc;
  EXPECT_EQ(acc.JobStatusLine(), "");
  acc.job = std::make_unique<AccuracyJob>();
  EXPECT_EQ(acc.JobStatusLine(), "Reference and accuracy: Reading 0%");
  const struct {
    const char* phase;
    double fraction;
    const char* line;
  } cases[] = {{"cloud", 0.2, "Reference and accuracy: Gridding the point cloud 20%"},
               {"grid", 0.5, "Reference and accuracy: Common grid 50%"},
               {"statistics", 0.72, "Reference and accuracy: Statistics 72%"},
               {"shift", 0.8, "Reference and accuracy: Horizontal shift 80%"},
               {"write", 0.95, "Reference and accuracy: Writing 95%"},
               {"done", 1.0, "Reference and accuracy: Reading 100%"}};
  for (const auto& c : cases) {
    acc.job->phase = c.phase;
    acc.job->fraction = c.fraction;
    EXPECT_EQ(acc.JobStatusLine(), c.line) << c.phase;
  }
  acc.job.reset();
}

// A project opened shows its first reference and its newest comparison over
// the plan at once, without waiting for a draw; an import then shows the new
// reference, wherever the listing puts it.
TEST(AccuracyWindow, OpeningAProjectLoadsTheOverlaysAndAnImportShowsTheNewReference) {
  namespace fs = std::filesystem;
  TestFolder dir;
  WriteGrid(dir / "riferimento" / "old" / "reference.tif", 0.0);
  const fs::path older = dir / "accuratezza" / "20250101-120000_dense_lidar";
  const fs::path newer = dir / "accuratezza" / "20260101-120000_dense_lidar";
  for (const auto& [folder, median] : {std::pair{older, 0.1}, {newer, 0.3}}) {
    WriteGrid(folder / "difference.tif", median);
    std::ofstream(folder / "report.json") << nlohmann::json{{"all", {{"median", median}, {"nmad", 0.05}}},
                                                            {"differenceScale", 2.0}}
                                                 .dump();
  }
  AccuracyController acc;
  acc.SetProject(dir.path(), true);
  ASSERT_EQ(acc.references.size(), 1u);
  EXPECT_EQ(acc.selectedReference, 0);
  EXPECT_EQ(acc.referenceOverlay.path, dir / "riferimento" / "old" / "reference.tif");
  EXPECT_LT(acc.referenceLow, acc.referenceHigh - 0.5);
  const double oldLow = acc.referenceLow;
  ASSERT_EQ(acc.runs.size(), 2u);
  EXPECT_EQ(acc.selectedRun, 0);
  EXPECT_EQ(acc.differenceOverlay.path, newer / "difference.tif");
  EXPECT_GT(acc.differenceOverlay.cols, 0);
  EXPECT_DOUBLE_EQ(acc.differenceCentre, 0.3);
  EXPECT_DOUBLE_EQ(acc.differenceScale, 2.0);

  // An import that finished: its folder holds the new raster.
  const fs::path added = dir / "riferimento" / "added";
  WriteGrid(added / "reference.tif", 5.0);
  acc.job = std::make_unique<AccuracyJob>();
  acc.job->isImport = true;
  acc.job->ok = true;
  acc.job->message = "Reference imported: added.tif";
  acc.job->resultFolder = added;
  acc.job->done = true;
  acc.Poll();
  ASSERT_FALSE(acc.job);
  ASSERT_EQ(acc.references.size(), 2u);
  ASSERT_GE(acc.selectedReference, 0);
  EXPECT_EQ(acc.references[acc.selectedReference].folder, added);
  EXPECT_EQ(acc.againstIndex, acc.selectedReference);
  EXPECT_EQ(acc.referenceOverlay.path, added / "reference.tif");
  EXPECT_NEAR(acc.referenceLow, oldLow + 5, 1e-3) << "the colour ends follow the new heights";
  EXPECT_TRUE(acc.referenceImported);
}

// What the two libraries list: a reference folder is one that holds anything
// named reference.tif (a link that leads nowhere or to itself too), a
// comparison one whose report.json holds "all", newest first.
TEST(AccuracyWindow, TheLibrariesListWhatTheirFoldersHold) {
  namespace fs = std::filesystem;
  TestFolder dir;
  const fs::path refs = dir / "riferimento";
  for (const char* name : {"alpha", "beta", "gamma"}) WriteGrid(refs / name / "reference.tif", 0.0);
  std::ofstream(refs / "beta" / "meta.json") << "[\"not an object\"]";
  std::ofstream(refs / "gamma" / "meta.json")
      << nlohmann::json{{"label", "Città 2019.tif"}, {"source", "/dati/Città 2019.tif"}, {"crs", "EPSG:6708"},
                        {"heightsAboveSea", true}}
             .dump();
  fs::create_directories(refs / "meta_only");
  std::ofstream(refs / "meta_only" / "meta.json") << nlohmann::json{{"label", "left by a failed import"}}.dump();
  std::ofstream(refs / "a_file") << "not a folder";
  fs::create_symlink(dir / "nowhere", refs / "broken_link");
  fs::create_directories(refs / "dangling");
  fs::create_symlink(dir / "nowhere.tif", refs / "dangling" / "reference.tif");
  fs::create_directories(refs / "loop");
  fs::create_symlink(refs / "loop" / "reference.tif", refs / "loop" / "reference.tif");

  const fs::path runs = dir / "accuratezza";
  const auto report = [](const fs::path& folder, const nlohmann::json& json) {
    fs::create_directories(folder);
    std::ofstream(folder / "report.json") << json.dump();
  };
  report(runs / "20260105-080000_dense_lidar", {{"all", {{"median", 0.2}, {"nmad", 0.05}}}, {"product", "dense"}});
  report(runs / "20270101-090000_dense_lidar", {{"all", {{"median", 0.1}}}, {"flat", {{"nmad", 0.03}}}});
  report(runs / "20261231-235959_dense_lidar", {{"product", "no statistics"}});
  report(runs / "20250101-000000_dense_lidar", {{"all", {{"nmad", 0.4}}}, {"shift", {{"x", 0.25}, {"y", -0.5}}}});
  fs::create_symlink(dir / "nowhere", runs / "broken_link");

  AccuracyController acc;
  acc.SetProject(dir.path(), true);
  std::map<std::string, ReferenceEntry> listed;
  for (const ReferenceEntry& r : acc.references) listed[r.folderName] = r;
  EXPECT_EQ(listed.size(), 5u);
  for (const char* name : {"alpha", "beta", "gamma", "dangling", "loop"}) EXPECT_TRUE(listed.count(name)) << name;
  EXPECT_EQ(listed["alpha"].label, "alpha");
  EXPECT_EQ(listed["beta"].label, "beta");
  EXPECT_EQ(listed["beta"].crs, "");
  EXPECT_FALSE(listed["beta"].heightsAboveSea);
  EXPECT_EQ(listed["gamma"].label, "Città 2019.tif");
  EXPECT_EQ(listed["gamma"].source, "/dati/Città 2019.tif");
  EXPECT_EQ(listed["gamma"].crs, "EPSG:6708");
  EXPECT_TRUE(listed["gamma"].heightsAboveSea);
  EXPECT_EQ(listed["loop"].rasterPath, refs / "loop" / "reference.tif");
  EXPECT_EQ(acc.selectedReference, 0);

  ASSERT_EQ(acc.runs.size(), 3u);
  EXPECT_EQ(acc.runs[0].folder, runs / "20270101-090000_dense_lidar");
  EXPECT_EQ(acc.runs[1].folder, runs / "20260105-080000_dense_lidar");
  EXPECT_EQ(acc.runs[2].folder, runs / "20250101-000000_dense_lidar");
  EXPECT_DOUBLE_EQ(acc.runs[0].flatNmad, 0.03);
  EXPECT_EQ(acc.runs[1].product, "dense");
  EXPECT_DOUBLE_EQ(acc.runs[2].shiftY, -0.5);
  EXPECT_EQ(acc.selectedRun, 0);
}

// The self-tests' roads: a file with an accented name and a space beside a
// folder of the same name, then a product index beyond the list.
TEST(AccuracyWindow, TheAutomationEntriesImportAndCompare) {
  namespace fs = std::filesystem;
  TestFolder dir;
  WriteProduct(dir.path(), "dense-1", 0.25);
  const fs::path file = dir / "Citt\xc3\xa0 2019.tif";
  WriteGrid(file, 0.0);
  fs::create_directories(dir / "riferimento" / "Citt___2019");

  AccuracyController acc;
  acc.SetProject(dir.path(), false);
  acc.SetProducts(ProjectSurfaceProducts(dir.path()));
  ASSERT_EQ(acc.products.size(), 1u);
  // Without a reference the first "against" entry is the product itself.
  ASSERT_TRUE(acc.CompareProduct(0));
  lumetra::testing::WaitUntil([&] { return !acc.job; }, [&] { acc.Poll(); }, 2ms);
  ASSERT_TRUE(acc.statusOk) << acc.statusText;
  ASSERT_EQ(acc.runs.size(), 1u);
  EXPECT_EQ(acc.runs[0].product, "dense-1");
  EXPECT_EQ(acc.runs[0].reference, "dense-1");
  EXPECT_NEAR(acc.runs[0].allNmad, 0, 1e-6);

  ASSERT_TRUE(acc.ImportReferenceFrom(file, "", 1));
  EXPECT_EQ(acc.referencePathText, file.string());
  EXPECT_EQ(acc.heightsMode, 1);
  EXPECT_EQ(acc.job->resultFolder, dir / "riferimento" / "Citt___2019_2");
  lumetra::testing::WaitUntil([&] { return !acc.job; }, [&] { acc.Poll(); }, 2ms);
  ASSERT_TRUE(acc.statusOk) << acc.statusText;
  EXPECT_EQ(acc.statusText, "Reference imported: Citt\xc3\xa0 2019.tif");
  ASSERT_EQ(acc.references.size(), 1u);
  EXPECT_EQ(acc.references[0].label, "Citt\xc3\xa0 2019.tif");
  EXPECT_TRUE(acc.references[0].heightsAboveSea);

  acc.againstIndex = 1;
  ASSERT_TRUE(acc.CompareProduct(7));
  EXPECT_EQ(acc.againstIndex, 0);
  const std::string name = acc.job->resultFolder.filename().string();
  EXPECT_EQ(name.substr(15), "_dense-1_Citt___2019_tif") << name;
  // Heights above the sea need the geoid, and so the product's system.
  lumetra::testing::WaitUntil([&] { return !acc.job; }, [&] { acc.Poll(); }, 2ms);
  EXPECT_FALSE(acc.statusOk);
  EXPECT_EQ(acc.statusText, "heights above the sea need the product's system, to find the geoid");
  EXPECT_EQ(acc.runs.size(), 1u);
  // A link that leads nowhere takes its name as well.
  fs::create_directory_symlink(dir / "nowhere", dir / "riferimento" / "Citt___2019_3");
  ASSERT_TRUE(acc.ImportReferenceFrom(file, "", 0));
  EXPECT_EQ(acc.job->resultFolder, dir / "riferimento" / "Citt___2019_4");
  lumetra::testing::WaitUntil([&] { return !acc.job; }, [&] { acc.Poll(); }, 2ms);
  EXPECT_TRUE(acc.statusOk) << acc.statusText;
}

// Another project stops the running job and clears the status and both
// selections, then selects its own first reference and newest comparison;
// the same folder given again, as every frame does, changes nothing but the
// products' heights flag.
TEST(AccuracyWindow, AnotherProjectStartsAfreshTheSameOneChangesNothing) {
  namespace fs = std::filesystem;
  TestFolder first, second;
  for (const char* name : {"one", "two"}) WriteGrid(first / "riferimento" / name / "reference.tif", 0.0);
  WriteGrid(second / "riferimento" / "only" / "reference.tif", 3.0);
  for (const char* name : {"20260301-100000_d_r", "20260302-100000_d_r"}) {
    WriteGrid(second / "accuratezza" / name / "difference.tif", 0.0);
    std::ofstream(second / "accuratezza" / name / "report.json") << R"({"all":{"median":0.5}})";
  }

  AccuracyController acc;
  acc.SetProject(first.path(), true);
  ASSERT_EQ(acc.references.size(), 2u);
  acc.SelectReference(1);
  acc.statusText = "Reference imported: two.tif";
  // The same folder again, with the heights flag changed.
  WriteGrid(first / "riferimento" / "three" / "reference.tif", 0.0);
  acc.SetProject(first.path(), false);
  EXPECT_FALSE(acc.projectHeightsAboveSea);
  EXPECT_EQ(acc.references.size(), 2u) << "the folder is read again only for another project";
  EXPECT_EQ(acc.selectedReference, 1);
  EXPECT_EQ(acc.statusText, "Reference imported: two.tif");

  acc.job = std::make_unique<AccuracyJob>();
  std::atomic<bool> stopped{false};
  ASSERT_TRUE(acc.job->thread.Start("accuracy-test", [j = acc.job.get(), &stopped] {
    while (!j->cancel) std::this_thread::sleep_for(1ms);
    stopped = true;
  }));
  acc.SetProject(second.path(), true);
  EXPECT_FALSE(acc.job);
  EXPECT_TRUE(stopped) << "the job is cancelled and joined before the project changes";
  EXPECT_EQ(acc.statusText, "");
  ASSERT_EQ(acc.references.size(), 1u);
  EXPECT_EQ(acc.selectedReference, 0);
  EXPECT_EQ(acc.referenceOverlay.path, second / "riferimento" / "only" / "reference.tif");
  ASSERT_EQ(acc.runs.size(), 2u);
  EXPECT_EQ(acc.selectedRun, 0);
  EXPECT_EQ(acc.differenceOverlay.path, second / "accuratezza" / "20260302-100000_d_r" / "difference.tif");

  // No project: both lists and both overlays empty, and no job starts.
  acc.SetProject({}, true);
  EXPECT_TRUE(acc.references.empty());
  EXPECT_TRUE(acc.runs.empty());
  EXPECT_EQ(acc.referenceOverlay.cols, 0);
  EXPECT_EQ(acc.differenceOverlay.cols, 0);
  EXPECT_EQ(acc.selectedReference, -1);
  EXPECT_EQ(acc.selectedRun, -1);
  EXPECT_FALSE(acc.ImportReferenceFrom(second / "riferimento" / "only" / "reference.tif", "", 0));
}

// Names written in another encoding than UTF-8 (a folder unpacked from an
// archive made elsewhere) are listed, imported and compared with U+FFFD in
// their place; the paths still lead to the files.
TEST(AccuracyWindow, NamesInAnotherEncodingAreShownAndReportedAsUtf8) {
  namespace fs = std::filesystem;
  TestFolder dir;
  WriteProduct(dir.path(), "volo_\xe0", 0.25);
  WriteGrid(dir / "riferimento" / "Citt\xe0" / "reference.tif", 0.0);
  WriteGrid(dir / "Rilievo \xe8.tif", 0.0);
  const std::string replaced = "\xef\xbf\xbd";

  AccuracyController acc;
  acc.SetProject(dir.path(), false);
  acc.SetProducts(ProjectSurfaceProducts(dir.path()));
  ASSERT_EQ(acc.products.size(), 1u);
  EXPECT_EQ(acc.products[0].name, "volo_" + replaced);
  ASSERT_EQ(acc.references.size(), 1u);
  EXPECT_EQ(acc.references[0].folderName, "Citt" + replaced);
  EXPECT_EQ(acc.references[0].label, "Citt" + replaced);
  EXPECT_EQ(acc.references[0].rasterPath, dir / "riferimento" / "Citt\xe0" / "reference.tif");
  EXPECT_GT(acc.referenceOverlay.cols, 0);

  ASSERT_TRUE(acc.CompareProduct(0));
  lumetra::testing::WaitUntil([&] { return !acc.job; }, [&] { acc.Poll(); }, 2ms);
  ASSERT_TRUE(acc.statusOk) << acc.statusText;
  ASSERT_EQ(acc.runs.size(), 1u);
  EXPECT_EQ(acc.runs[0].product, "volo_" + replaced);
  EXPECT_EQ(acc.runs[0].reference, "Citt" + replaced);
  EXPECT_NEAR(acc.runs[0].allMedian, 0.25, 1e-3);

  ASSERT_TRUE(acc.ImportReferenceFrom(dir / "Rilievo \xe8.tif", "", 0));
  lumetra::testing::WaitUntil([&] { return !acc.job; }, [&] { acc.Poll(); }, 2ms);
  ASSERT_TRUE(acc.statusOk) << acc.statusText;
  EXPECT_EQ(acc.statusText, "Reference imported: Rilievo " + replaced + ".tif");
  const nlohmann::json meta =
      nlohmann::json::parse(ReadWholeFile(dir / "riferimento" / "Rilievo__" / "meta.json"), nullptr, false);
  ASSERT_TRUE(meta.is_object());
  EXPECT_EQ(meta["label"], "Rilievo " + replaced + ".tif");
  EXPECT_EQ(meta["source"], (dir / ("Rilievo " + replaced + ".tif")).string());
}

// An island corrected while a job runs waits for it, like a traced fence;
// the host leaves its views only when a trace is really armed.
TEST(TerrainCheckWindow, AnIslandCorrectedDuringAJobIsQueuedAndTheTraceAsksTheHostFirst) {
  TestFolder dir;
  std::string error;
  ASSERT_TRUE(terrain::SaveTerrain(dir.path(), GentleSlope(40, 30), {}, nullptr, error)) << error;
  std::vector<std::string> notes;
  auto notify = [&](const std::string& t) { notes.push_back(t); };
  TerrainCheckTool tool;
  tool.SetFolder(dir.path(), false);
  int prepared = 0;
  tool.host.prepareTrace = [&] { ++prepared; };

  terrain::TerrainIsland island;
  island.minX = 10, island.minY = 12, island.maxX = 14, island.maxY = 15;
  island.name = "12.0_13.5";
  tool.job = std::make_unique<TerrainCheckJob>();  // a job still running
  tool.CorrectIsland(island, notify);
  ASSERT_EQ(tool.pendingFences.size(), 1u);
  EXPECT_EQ(tool.pendingFences[0].origin, "island");
  // No terrain held yet: the ring grows by half a metre.
  const std::vector<std::array<double, 2>> ring = {{9.5, 11.5}, {14.5, 11.5}, {14.5, 15.5}, {9.5, 15.5}};
  EXPECT_EQ(tool.pendingFences[0].ring, ring);
  tool.job.reset();

  tool.fencesUnreadable = true;
  tool.CorrectIsland(island, notify);
  EXPECT_EQ(notes.back(), Translate("dtmfence.read_failed"));
  EXPECT_EQ(tool.pendingFences.size(), 1u);
  tool.fencesUnreadable = false;
  tool.pendingFences.clear();

  // Selected closed polylines become fences without a trace.
  tool.host.selectedPolylines = [] {
    return std::vector<std::vector<std::array<double, 2>>>{{{1, 1}, {5, 1}, {5, 5}}};
  };
  tool.job = std::make_unique<TerrainCheckJob>();
  tool.BeginFence(notify);
  tool.job.reset();
  EXPECT_EQ(prepared, 0);
  EXPECT_FALSE(tool.fenceTrace.tracing);
  ASSERT_EQ(tool.pendingFences.size(), 1u);
  EXPECT_EQ(tool.pendingFences[0].origin, "cad");
  tool.pendingFences.clear();
  tool.host.selectedPolylines = {};
  tool.BeginFence(notify);
  EXPECT_EQ(prepared, 1);
  EXPECT_TRUE(tool.fenceTrace.tracing);
  tool.BeginFence(notify);  // stops it, without asking the host again
  EXPECT_EQ(prepared, 1);
  EXPECT_FALSE(tool.fenceTrace.tracing);
}

// The plan shows the check while its window is open: the fences, the squares
// by their marks, the current one, and the open islands by their sign.
TEST(TerrainCheckWindow, ThePlanShowsFencesSquaresAndIslands) {
  TerrainCheckTool tool;
  tool.checkState.tileM = 50;
  terrain::DtmFence fence, line;
  fence.ring = {{10, 10}, {40, 10}, {40, 40}};
  line.ring = {{1, 1}, {2, 2}};  // two points: no inside, not drawn
  tool.fences = {fence, line};
  tool.analysis.tiles = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  terrain::TerrainIsland up, down, kept;
  up.centreX = 20, up.centreY = 20, up.heightM = 3, up.name = "up";
  down.centreX = 70, down.centreY = 20, down.heightM = -2, down.name = "down";
  kept.centreX = 20, kept.centreY = 70, kept.heightM = 5, kept.name = "kept";
  tool.analysis.islands = {up, down, kept};
  tool.checkState.kept.insert("kept");
  tool.checkState.tiles["0,0"] = 1;
  tool.checkState.tiles["1,0"] = 2;
  tool.checkState.current = "0,1";
  // Plan metres to pixels: x to the right, y upwards on a 200-pixel canvas.
  const auto toScreen = [](double x, double y, float& sx, float& sy) {
    sx = static_cast<float>(x);
    sy = static_cast<float>(200 - y);
    return true;
  };
  const float rect[4] = {0, 0, 200, 200};
  // The colours of the vertices the overlay adds, and where the island rings sit.
  struct Drawn {
    std::set<ImU32> colours;
    std::vector<ImVec2> raisedRing, sunkenRing;
  };
  ImGuiTestContext ui;
  const auto draw = [&] {
    Drawn d;
    ui.Frame([&] {
      ImDrawList* list = ImGui::GetForegroundDrawList();
      const int before = list->VtxBuffer.Size;
      tool.DrawPlanOverlay(list, toScreen, rect);
      for (int i = before; i < list->VtxBuffer.Size; ++i) {
        const ImDrawVert& v = list->VtxBuffer[i];
        if (((v.col >> IM_COL32_A_SHIFT) & 0xFF) == 0) continue;  // the anti-aliasing fringe
        d.colours.insert(v.col);
        if (v.col == IM_COL32(255, 70, 60, 230)) d.raisedRing.push_back(v.pos);
        if (v.col == IM_COL32(80, 140, 255, 230)) d.sunkenRing.push_back(v.pos);
      }
    });
    return d;
  };
  EXPECT_TRUE(draw().colours.empty()) << "nothing while the window is closed";
  tool.windowOpen = true;
  Drawn d = draw();
  EXPECT_TRUE(d.colours.count(IM_COL32(60, 220, 255, 220))) << "the fence";
  EXPECT_EQ(d.colours.size(), 1u) << "without a search result only the fences";
  tool.analysisDone = true;
  d = draw();
  for (const ImU32 c : {IM_COL32(60, 220, 255, 220), IM_COL32(60, 200, 90, 55), IM_COL32(60, 220, 255, 60),
                        IM_COL32(230, 230, 230, 90), IM_COL32(255, 220, 40, 255)})
    EXPECT_TRUE(d.colours.count(c)) << std::hex << c;
  // One ring each for the raised and the sunken island; the kept one has none.
  ASSERT_FALSE(d.raisedRing.empty());
  ASSERT_FALSE(d.sunkenRing.empty());
  for (const ImVec2& p : d.raisedRing) EXPECT_LT(std::hypot(p.x - 20, p.y - 180), 6) << p.x << " " << p.y;
  for (const ImVec2& p : d.sunkenRing) EXPECT_LT(std::hypot(p.x - 70, p.y - 180), 6) << p.x << " " << p.y;
}

TEST(TerrainCheckWindow, AFenceTracedOnThePlanCorrectsTheTerrainAndIsRecorded) {
  TestFolder dir;
  namespace fs = std::filesystem;
  std::vector<std::string> notes;
  auto notify = [&](const std::string& t) { notes.push_back(t); };
  TerrainCheckTool tool;
  tool.SetFolder(dir.path(), false);
  tool.BeginFence(notify);  // no terrain yet: nothing armed
  EXPECT_FALSE(tool.fenceTrace.tracing);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], Translate("lmtr.terrain.need_dtm"));

  terrain::GroundDtmRaster r;
  r.valid = true;
  r.cellSize = 1;
  r.width = 40;
  r.height = 30;
  r.heights.resize(40 * 30);
  r.provenance.assign(40 * 30, 1);
  for (int j = 0; j < 30; ++j)
    for (int i = 0; i < 40; ++i)
      r.heights[j * 40 + i] = static_cast<float>(40 + 0.02 * i + ((i >= 10 && i < 14 && j >= 10 && j < 14) ? 4 : 0));
  std::string error;
  ASSERT_TRUE(terrain::SaveTerrain(dir.path(), r, {}, nullptr, error)) << error;

  // Armed, the operator clicks four corners around the car and closes with
  // the right button; the terrain is read, corrected and the fence recorded,
  // and the trace stays armed for the next area.
  tool.BeginFence(notify);
  EXPECT_TRUE(tool.fenceTrace.tracing);
  EXPECT_EQ(notes.back(), Translate("dtmfence.armed"));
  for (auto [x, y] : {std::pair{8.5, 8.5}, {15.5, 8.5}, {15.5, 15.5}, {8.5, 15.5}})
    ASSERT_TRUE(tool.fenceTrace.AddVertex({x, y, 0}));
  ASSERT_TRUE(tool.fenceTrace.Close());
  ImGuiTestContext ui;
  lumetra::testing::WaitUntil(
      [&] { return !tool.job && !tool.analysisJob && tool.pendingFences.empty() && !tool.fences.empty(); },
                              [&] { ui.Frame([&] { tool.Update(notify); }); }, 2ms);
  ASSERT_EQ(tool.fences.size(), 1u) << tool.message;
  EXPECT_TRUE(tool.fenceTrace.tracing);
  EXPECT_TRUE(tool.fenceTrace.vertices.empty());

  terrain::DtmFencesFile file;
  ASSERT_TRUE(terrain::ReadDtmFences(dir / "dtm_fences.json", file, error)) << error;
  ASSERT_EQ(file.fences.size(), 1u);
  EXPECT_EQ(file.fences[0].origin, "view");
  ASSERT_EQ(file.fences[0].ring.size(), 4u);
  EXPECT_EQ(file.fences[0].ring[1][0], 15.5);
  terrain::GroundDtmRaster back;
  ASSERT_TRUE(terrain::LoadSavedTerrain(dir.path(), back, {}, nullptr, error)) << error;
  float highest = 0;
  for (int j = 10; j < 14; ++j)
    for (int i = 10; i < 14; ++i) highest = std::max(highest, back.heights[j * 40 + i]);
  EXPECT_LT(highest, 41.0f);  // the car is gone: the plane is about 40.2 there
  // No square was being looked at: the correction marks none.
  EXPECT_TRUE(tool.checkState.tiles.empty());

  // The button again stops the trace.
  tool.BeginFence(notify);
  EXPECT_FALSE(tool.fenceTrace.tracing);
  EXPECT_EQ(notes.back(), Translate("dtmfence.stopped"));
}

// The check by squares: squares with open islands first, then a serpentine
// from the highest row down; a corrected square keeps its mark and is not
// proposed; each step marks the previous square seen and shows the next.
// A check tool on an empty folder that hears what it says, in English.
struct WalkedTool {
  TestFolder dir;
  TerrainCheckTool tool;
  std::vector<std::string> said;
  TerrainCheckTool::Notify notify = [this](const std::string& text) { said.push_back(text); };
  WalkedTool() {
    tool.SetFolder(dir.path(), false);
    SetUiLanguage("en");
  }
  // A terrain and an analysis of squares of 100 m: columns 0 and 1 of the rows given.
  void GiveSquares(int firstRow, int lastRow) {
    tool.terrain = std::make_shared<terrain::GroundDtmRaster>();
    tool.checkState.tileM = 100;
    for (int row = firstRow; row <= lastRow; ++row)
      for (int column = 0; column < 2; ++column) tool.analysis.tiles.push_back({column, row, 0});
    tool.analysis.ok = tool.analysisDone = true;
  }
};

TEST(TerrainCheckWindow, TheNextSquareWalksIslandsFirstThenASerpentine) {
  WalkedTool walk;
  TerrainCheckTool& tool = walk.tool;
  std::vector<std::string>& said = walk.said;
  const TerrainCheckTool::Notify& notify = walk.notify;

  // No terrain made: the step says so.
  tool.NextTile(notify);
  EXPECT_TRUE(tool.windowOpen);
  EXPECT_EQ(said.back(), Translate("lmtr.terrain.need_dtm"));

  walk.GiveSquares(0, 2);
  terrain::TerrainIsland island;
  island.centreX = 50, island.centreY = 150, island.name = "I1";  // in square 0,1
  tool.analysis.islands.push_back(island);
  tool.checkState.tiles["1,2"] = 2;  // corrected already

  EXPECT_EQ(tool.TileOrder(), (std::vector<std::string>{"0,1", "0,2", "1,2", "1,1", "0,0", "1,0"}));
  std::vector<std::array<double, 4>> focused;
  tool.host.focus = [&](double x0, double y0, double x1, double y1, const char* label) {
    focused.push_back({x0, y0, x1, y1});
    EXPECT_STREQ(label, "terrain tile");
  };
  std::vector<std::string> visited;
  for (int i = 0; i < 6 && (visited.empty() || !tool.checkState.current.empty()); ++i) {
    tool.NextTile(notify);
    visited.push_back(tool.checkState.current);
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"0,1", "0,2", "1,1", "0,0", "1,0", ""}));
  ASSERT_EQ(focused.size(), 5u);
  EXPECT_EQ(focused[0], (std::array<double, 4>{0, 100, 100, 200}));
  EXPECT_EQ(said[1], "Terrain check: square 2 of 6.") << "the corrected square counts as done";
  EXPECT_EQ(said.back(), Translate("lmtr.terrain.all_seen"));
  const TerrainCheckTool::TileCounts c = tool.CountTiles();
  EXPECT_EQ(c.total, 6);
  EXPECT_EQ(c.seen, 5);
  EXPECT_EQ(c.corrected, 1);

  // A correction running in the background does not hold up the walk; a search
  // still under way does.
  tool.checkState.tiles.clear();
  tool.checkState.current.clear();
  for (const auto kind : {TerrainCheckJob::Correct, TerrainCheckJob::Analyse}) {
    std::unique_ptr<TerrainCheckJob>& slot = kind == TerrainCheckJob::Analyse ? tool.analysisJob : tool.job;
    slot = std::make_unique<TerrainCheckJob>();
    slot->kind = kind;
    tool.NextTile(notify);
    EXPECT_EQ(tool.checkState.current, kind == TerrainCheckJob::Correct ? "0,1" : "") << kind;
    EXPECT_EQ(said.back(), kind == TerrainCheckJob::Correct ? "Terrain check: square 1 of 6."
                                                            : Translate("terraincheck.analysing"))
        << kind;
    slot.reset();
    tool.checkState.current.clear();
  }
}

// Negative rows keep the serpentine (an odd row walks west); an island kept
// no longer draws its square forward; once all is seen every further press
// says so again.
TEST(TerrainCheckWindow, KeptIslandsAndNegativeRowsInTheWalk) {
  WalkedTool walk;
  TerrainCheckTool& tool = walk.tool;
  std::vector<std::string>& said = walk.said;
  const TerrainCheckTool::Notify& notify = walk.notify;
  walk.GiveSquares(-2, -1);
  EXPECT_EQ(tool.TileOrder(), (std::vector<std::string>{"1,-1", "0,-1", "0,-2", "1,-2"}));

  terrain::TerrainIsland island;
  island.centreX = 50, island.centreY = -150, island.name = "a";  // square 0,-2
  tool.analysis.islands.push_back(island);
  island.centreX = 60, island.name = "b";
  tool.analysis.islands.push_back(island);
  island.centreX = 150, island.centreY = -50, island.name = "c";  // square 1,-1
  tool.analysis.islands.push_back(island);
  EXPECT_EQ(tool.TileOrder(), (std::vector<std::string>{"0,-2", "1,-1", "0,-1", "1,-2"}));
  tool.KeepIsland(tool.analysis.islands[1], notify);
  EXPECT_EQ(said.back(), Translate("terraincheck.island_kept"));
  EXPECT_EQ(tool.OpenIslands().size(), 2u);
  EXPECT_EQ(tool.TileOrder(), (std::vector<std::string>{"1,-1", "0,-2", "0,-1", "1,-2"}));

  for (const char* key : {"1,-1", "0,-1", "0,-2", "1,-2"}) tool.checkState.tiles[key] = 1;
  for (int press = 0; press < 2; ++press) {
    tool.NextTile(notify);
    EXPECT_TRUE(tool.checkState.current.empty()) << press;
    EXPECT_EQ(said.back(), Translate("lmtr.terrain.all_seen")) << press;
  }
}

// Every correction is rebuilt from the original kept aside: removing the last
// of two leaves the terrain exactly as the first alone made it, removing all
// puts the original back cell for cell (its empty cells too), and a selected
// closed polyline is corrected at once without arming the trace.
TEST(TerrainCheckWindow, CorrectionsComeOffAgainFromTheOriginal) {
  namespace fs = std::filesystem;
  TestFolder dir;
  terrain::GroundDtmRaster r = GentleSlope(60, 40);
  Raise(r, 10, 10, 4, 4, 4);  // a car
  Raise(r, 40, 20, 4, 4, 3);  // a shed
  r.heights[2 * 60 + 55] = std::nanf("");  // a cell without height
  std::string error;
  ASSERT_TRUE(terrain::SaveTerrain(dir.path(), r, {}, nullptr, error)) << error;
  std::vector<std::string> said;
  const auto notify = [&](const std::string& t) { said.push_back(t); };
  SetUiLanguage("en");
  TerrainCheckTool tool;
  tool.SetFolder(dir.path(), false);
  ImGuiTestContext ui;
  const auto settle = [&] {
    lumetra::testing::WaitUntil([&] { return !tool.job && !tool.analysisJob && tool.pendingFences.empty(); },
                                [&] { ui.Frame([&] { tool.Update(notify); }); }, 2ms);
  };
  tool.StartLoad();
  settle();
  ASSERT_TRUE(tool.IsIdle());
  tool.UndoLastFence(notify);
  EXPECT_EQ(said.back(), Translate("dtmfence.none"));

  const auto square = [](double x0, double y0, double x1, double y1) {
    return std::vector<std::array<double, 2>>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  };
  terrain::DtmFence car;
  car.ring = square(8.5, 8.5, 15.5, 15.5);
  tool.AddFence(car, notify);
  settle();
  ASSERT_EQ(tool.CorrectionCount(), 1u) << tool.message;
  const std::vector<float> carOnly = tool.terrain->heights;
  EXPECT_LT(carOnly[12 * 60 + 12], 41.0f);

  // The shed as a selected closed polyline of the drawing: F4 corrects it.
  tool.host.selectedPolylines = [&] { return std::vector<std::vector<std::array<double, 2>>>{square(38.5, 18.5, 45.5, 25.5)}; };
  tool.BeginFence(notify);
  EXPECT_FALSE(tool.fenceTrace.tracing);
  settle();
  ASSERT_EQ(tool.CorrectionCount(), 2u) << tool.message;
  EXPECT_EQ(tool.fences[1].origin, "cad");
  EXPECT_LT(tool.terrain->heights[22 * 60 + 42], 42.0f);  // 44.06 with the shed, 41.06 the slope

  // Busy: nothing is removed while a job runs.
  tool.StartLoad();
  ASSERT_TRUE(tool.job);
  tool.UndoLastFence(notify);
  EXPECT_EQ(said.back(), Translate("dtmfence.busy_writing"));
  settle();

  tool.UndoLastFence(notify);
  settle();
  ASSERT_EQ(tool.CorrectionCount(), 1u);
  terrain::GroundDtmRaster back;
  ASSERT_TRUE(terrain::LoadSavedTerrain(dir.path(), back, {}, nullptr, error)) << error;
  EXPECT_EQ(back.heights[22 * 60 + 42], r.heights[22 * 60 + 42]) << "the shed is back as it was";
  EXPECT_EQ(back.heights[12 * 60 + 12], carOnly[12 * 60 + 12]) << "the car stays corrected";
  terrain::DtmFencesFile file;
  ASSERT_TRUE(terrain::ReadDtmFences(dir / "dtm_fences.json", file, error)) << error;
  EXPECT_EQ(file.fences.size(), 1u);

  tool.RemoveAllFences(notify);
  settle();
  EXPECT_EQ(tool.CorrectionCount(), 0u);
  EXPECT_EQ(said.back(), Translate("dtmfence.all_removed"));
  ASSERT_TRUE(terrain::LoadSavedTerrain(dir.path(), back, {}, nullptr, error)) << error;
  ASSERT_EQ(back.heights.size(), r.heights.size());
  size_t differ = 0;
  for (size_t k = 0; k < r.heights.size(); ++k)
    differ += !(back.heights[k] == r.heights[k] || (std::isnan(back.heights[k]) && std::isnan(r.heights[k])));
  EXPECT_EQ(differ, 0u);
  EXPECT_FALSE(fs::exists(dir / "dtm.restore.tmp.tif"));
  ASSERT_TRUE(terrain::ReadDtmFences(dir / "dtm_fences.json", file, error)) << error;
  EXPECT_TRUE(file.fences.empty());
}

// "Check finished" records the counts beside the terrain; the record reads
// back, and a missing or broken record says which.
// The buttons of the check's actions name the key that does the same.
TEST(TerrainCheckWindow, ButtonsShowTheirActionsKeys) {
  AppSettings settings;
  const KeyBinding next = settings.EffectiveBinding("terrain.next");
  ASSERT_NE(next.key, kKeyNone);
  EXPECT_EQ(CheckButtonLabel(&settings, "terraincheck.next", "terrain.next"),
            std::string(Translate("terraincheck.next")) + " (" + BindingText(next) + ")");
  EXPECT_EQ(CheckButtonLabel(&settings, "terraincheck.fence", "no.such.action"), Translate("terraincheck.fence"));
  EXPECT_EQ(CheckButtonLabel(nullptr, "terraincheck.flicker", "terrain.flicker"), Translate("terraincheck.flicker"));
}

TEST(TerrainCheckWindow, TheFinishedCheckIsRecorded) {
  TestFolder dir;
  TerrainCheckTool tool;
  tool.SetFolder(dir.path(), false);
  for (int column = 0; column < 3; ++column) tool.analysis.tiles.push_back({column, 0, 0});
  tool.checkState.tiles = {{"0,0", 1}, {"1,0", 2}};
  terrain::TerrainIsland island;
  island.name = "I1";
  tool.analysis.islands.push_back(island);
  tool.fences.resize(2);
  std::vector<std::string> said;
  tool.CloseCheck([&](const std::string& t) { said.push_back(t); });
  terrain::CheckDoneRecord done;
  std::string error;
  ASSERT_TRUE(terrain::ReadCheckDone(dir / "terrain_check_done.json", done, error)) << error;
  EXPECT_EQ(done.tiles, 3);
  EXPECT_EQ(done.seen, 1);
  EXPECT_EQ(done.corrected, 1);
  EXPECT_EQ(done.islandsLeft, 1);
  EXPECT_EQ(done.corrections, 2);
  EXPECT_EQ(done.when.size(), 16u);  // "%Y-%m-%d %H:%M"
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], TranslateFormat("terraincheck.closed_fmt", 1, 1, 3, 2));

  EXPECT_FALSE(terrain::ReadCheckDone(dir / "none.json", done, error));
  EXPECT_EQ(error, "missing");
  WriteWholeFile(dir / "broken.json", "[1, 2");
  EXPECT_FALSE(terrain::ReadCheckDone(dir / "broken.json", done, error));
  EXPECT_EQ(error, "unreadable");
}

}  // namespace
}  // namespace lumetra
