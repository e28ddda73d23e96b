#include "pg/mapupdate/map_update.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include "base/atomic_file.h"
#include "base/json.h"
#include <set>
#include <sstream>

#include "pg/mapupdate/report_language.h"
#include "pg/output_stamp.h"
#include "pg/terrain/contours.h"
#include "pg/terrain/test_dtm.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::mapupdate {
namespace {

constexpr double kX0 = 400000, kY0 = 4500000;

double Truth(double x, double y) {
  x -= kX0, y -= kY0;
  return 150 + 0.04 * x + 0.03 * y + 6 * std::sin(x / 90) * std::cos(y / 70);
}
// The map's systematic height error: 0.8 m plus a tilt of 0.6 m/km towards east.
double MapError(double x, double /*y*/) { return 0.8 + 0.0006 * (x - kX0 - 300); }

void WriteDsm(const std::string& path) {
  GDALAllRegister();
  const int w = 600, h = 500;
  GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), w, h, 1, GDT_Float32,
                                                                             nullptr);
  double gt[6] = {kX0, 1, 0, kY0 + h, 0, -1};
  ds->SetGeoTransform(gt);
  std::vector<float> v(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) v[static_cast<size_t>(r) * w + c] = static_cast<float>(Truth(kX0 + c + 0.5, kY0 + h - r - 0.5));
  EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, w, h, v.data(), w, h, GDT_Float32, 0, 0), CE_None);
  GDALClose(ds);
}

// Drawing noise of the map: a fixed sequence, the sum of three uniform draws
// in [-a, a] (bell-shaped, standard deviation a, never beyond 3a).
struct Jitter {
  uint32_t state = 12345;
  double operator()(double a) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
      state = state * 1664525u + 1013904223u;
      sum += a * ((state >> 8) / 8388608.0 - 1.0);
    }
    return sum;
  }
};

// Moves a contour vertex across the slope so that its height misses by e.
std::array<double, 2> AcrossSlope(double x, double y, double e) {
  const double u = x - kX0, v = y - kY0;
  const double gx = 0.04 + 6 * std::cos(u / 90) / 90 * std::cos(v / 70);
  const double gy = 0.03 - 6 * std::sin(u / 90) * std::sin(v / 70) / 70;
  const double g2 = gx * gx + gy * gy;
  return {x - e * gx / g2, y - e * gy / g2};
}

struct SyntheticMap {
  std::string dxf;
  int contours = 0;
  std::set<int> displacedFeatures;  // 1-based over the measured entities
};

// Contours and spot heights of the surface as the map drew them (with its
// systematic error), three features displaced further by known amounts, and a
// layer of boundaries without heights.
// The contours of the ground as a map drew it, over the model's 600 x 500 m.
std::vector<terrain::ContourLine> DrawnContours(double (*drawnAt)(double x, double y), double interval) {
  const terrain::GroundDtmRaster drawn = terrain::testfx::DtmOf(
      600, 500, 1, kX0, kY0, [&](int c, int r) { return drawnAt(kX0 + c + 0.5, kY0 + r + 0.5); });
  terrain::ContourParams p;
  p.interval = interval;
  p.minLength = 60;
  p.simplifyTolerance = 0;
  std::vector<terrain::ContourLine> lines;
  terrain::ContourStats stats;
  std::string error;
  EXPECT_TRUE(terrain::TraceContours(drawn, p, lines, stats, error)) << error;
  return lines;
}

SyntheticMap MakeMap() {
  const std::vector<terrain::ContourLine> lines =
      DrawnContours([](double x, double y) { return Truth(x, y) - MapError(x, y); }, 5);
  SyntheticMap map;
  Jitter jitter;
  std::string& s = map.dxf;
  char b[160];
  s += "0\nSECTION\n2\nENTITIES\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    // One contour carries the wrong level: 5 m too high.
    const bool wrong = i == lines.size() / 2;
    std::snprintf(b, sizeof b, "0\nLWPOLYLINE\n8\nCURVE_LIVELLO\n70\n%d\n38\n%.3f\n", lines[i].closed ? 1 : 0,
                  lines[i].level + (wrong ? 5.0 : 0.0));
    s += b;
    for (const auto& v : lines[i].points) {
      // Interior vertices drawn some centimetres of height off their place (rings stay closed).
      const bool end = &v == &lines[i].points.front() || &v == &lines[i].points.back();
      const auto q = end ? std::array<double, 2>{v[0], v[1]} : AcrossSlope(v[0], v[1], jitter(0.05));
      std::snprintf(b, sizeof b, "10\n%.3f\n20\n%.3f\n", q[0], q[1]);
      s += b;
    }
    if (wrong) map.displacedFeatures.insert(static_cast<int>(i) + 1);
  }
  map.contours = static_cast<int>(lines.size());
  int spot = 0;
  for (double y = 30; y < 480; y += 40)
    for (double x = 30; x < 580; x += 40) {
      ++spot;
      double extra = 0;
      if (spot == 17) extra = 3.0;
      if (spot == 60) extra = -2.5;
      if (extra != 0) map.displacedFeatures.insert(map.contours + spot);
      const double X = kX0 + x, Y = kY0 + y;
      std::snprintf(b, sizeof b, "0\nPOINT\n8\nPUNTI_QUOTATI\n10\n%.3f\n20\n%.3f\n30\n%.3f\n", X, Y,
                    Truth(X, Y) - MapError(X, Y) + extra + jitter(0.05));
      s += b;
    }
  for (int k = 0; k < 5; ++k) {
    std::snprintf(b, sizeof b, "0\nLINE\n8\nCONFINI\n10\n%.3f\n20\n%.3f\n30\n0.0\n11\n%.3f\n21\n%.3f\n31\n0.0\n",
                  kX0 + 10 + 100 * k, kY0 + 10.0, kX0 + 60 + 100 * k, kY0 + 490.0);
    s += b;
  }
  s += "0\nTEXT\n8\nSCRITTE\n1\nPodere\n0\nENDSEC\n0\nEOF\n";
  return map;
}

// The text of each entity of a DXF written by the corrected-map writer, keyed by
// its position among the entities.
std::vector<std::string> EntityChunks(const std::string& dxf) {
  std::vector<std::string> out;
  const size_t start = dxf.find("ENTITIES\n");
  size_t at = dxf.find("\n0\n", start);
  while (at != std::string::npos) {
    const size_t next = dxf.find("\n0\n", at + 3);
    const std::string chunk = dxf.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (chunk.rfind("\n0\nVERTEX", 0) == 0 || chunk.rfind("\n0\nSEQEND", 0) == 0) {
      out.back() += chunk;
    } else if (chunk.rfind("\n0\nENDSEC", 0) != 0) {
      out.push_back(chunk);
    } else {
      break;
    }
    at = next;
  }
  return out;
}

// The surface sampler: cell centres half a cell inside the corner, a bilinear
// blend, and no height beside a cell that is no-data (within 0.001), not a
// number or below -1000, nor within half a cell of the edge.
TEST(DsmGridSample, CentresBlendAndRefusals) {
  DsmGrid grid;
  grid.width = 3;
  grid.height = 3;
  grid.originX = 100;
  grid.originY = 200;
  grid.pixelWidth = 2;
  grid.pixelHeight = -2;
  grid.noData = 0;
  grid.hasNoData = true;
  auto with = [&](float centre) {
    grid.values = {10, 12, 14, 20, centre, 24, 30, 32, 34};
    return grid;
  };
  double z = 0;
  DsmGrid plain = with(22);
  ASSERT_TRUE(plain.Sample(101, 199, &z));  // the centre of cell (0, 0)
  EXPECT_DOUBLE_EQ(z, 10);
  ASSERT_TRUE(plain.Sample(102, 198, &z));  // halfway to cell (1, 1)
  EXPECT_DOUBLE_EQ(z, (10 + 12 + 20 + 22) / 4.0);
  EXPECT_FALSE(plain.Sample(100.9, 199, &z));  // within half a cell of the west edge
  EXPECT_FALSE(plain.Sample(101, 194.9, &z));  // within half a cell of the south edge
  const struct {
    float centre;
    bool sampled;
  } cases[] = {{0.0005f, false}, {0.002f, true}, {-999, true}, {-1000.5f, false}, {std::nanf(""), false}};
  for (const auto& c : cases) {
    DsmGrid g = with(c.centre);
    EXPECT_EQ(g.Sample(102, 198, &z), c.sampled) << c.centre;
  }
  DsmGrid free = with(0.0005f);
  free.hasNoData = false;
  EXPECT_TRUE(free.Sample(102, 198, &z));
}

TEST(MapUpdate, DiagnosesDisplacedFeaturesAndTheCorrectionBringsTheMapBack) {
  TestFolder dir;
  const std::string dsm = (dir / "dsm.tif").string();
  WriteDsm(dsm);
  const SyntheticMap map = MakeMap();
  ASSERT_GT(map.contours, 5);
  WriteWholeFile(dir / "carta.dxf", map.dxf);

  DiagnoseInput in;
  in.mapPath = (dir / "carta.dxf").string();
  in.dsmPath = dsm;
  in.crs = "EPSG:32633";
  in.outDir = (dir / "diagnosi").string();
  in.language = "it";
  const DiagnoseResult r = RunDiagnose(in);
  ASSERT_EQ(r.status, Ok) << r.error;
  EXPECT_EQ(r.layers.contourInterval, 5.0);
  EXPECT_EQ(r.chosenLabel, "costante + basculamento");
  // Every displaced feature is set aside, and nothing else.
  std::set<int> found;
  for (const auto& f : r.changedFeatures) found.insert(f.feature);
  EXPECT_EQ(found, map.displacedFeatures);
  EXPECT_TRUE(std::filesystem::exists(r.reportHtmlPath));
  // The table of measures: its header, eleven fields a line, and the flags of
  // the measures set aside in the line of their measure.
  {
    std::istringstream obs(ReadWholeFile(std::filesystem::path(in.outDir) / "obs.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(obs, line));
    EXPECT_EQ(line, "x,y,mapZ,dz,gx,gy,curv,class,feature,residual,outlier");
    int lines = 0, flagged = 0;
    while (std::getline(obs, line)) {
      ++lines;
      EXPECT_EQ(std::count(line.begin(), line.end(), ','), 10) << line;
      EXPECT_EQ(line.find(' '), std::string::npos) << line;
      flagged += line.back() == '1';
    }
    EXPECT_GT(lines, 100);
    EXPECT_EQ(flagged, r.outliers);
  }
  const auto facts = nlohmann::json::parse(ReadWholeFile(r.factsPath));
  EXPECT_EQ(facts["format"], "lumetra-map-update-facts");
  // The measures of the wrong contour (the middle one in tracing order) and of
  // the two displaced spot heights.
  EXPECT_EQ(facts["diagnosis"]["outliers"], 90);
  EXPECT_EQ(facts["budget"]["changed_measures"], 90);
  EXPECT_TRUE(r.systematicErrors);
  const std::string md = ReadWholeFile(r.reportMdPath);
  EXPECT_NE(md.find("costante + basculamento"), std::string::npos);
  EXPECT_NE(md.find("## In sintesi"), std::string::npos);
  EXPECT_NE(md.find("- Applicare la correzione con Correggi e rifare la diagnosi sulla carta corretta."),
            std::string::npos);
  EXPECT_NE(md.find("- Aggiornare le 90 misure in zone cambiate"), std::string::npos) << md;
  // The plates: dz about its median, dz against height, residuals, discarded measures; and the tolerance chart.
  for (int n = 1; n <= 4; ++n)
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(r.reportMdPath).parent_path() /
                                        ("tavola_" + std::to_string(n) + ".png")))
        << n;
  EXPECT_NE(md.find("![Tavola 4](tavola_4.png)"), std::string::npos);
  EXPECT_NE(ReadWholeFile(r.reportHtmlPath).find("tolleranza della carta"), std::string::npos);
  // The fitted terms are the injected error: 0.8 m and 0.6 m/km towards east.
  MapCorrection c;
  std::string error;
  ASSERT_TRUE(ReadMapCorrection(r.correctionPath, c, &error)) << error;
  EXPECT_NEAR(HeightCorrectionAt(c.height, kX0 + 300, kY0 + 250, 150, 0), 0.8, 0.02);
  EXPECT_NEAR(HeightCorrectionAt(c.height, kX0 + 550, kY0 + 250, 150, 0), 0.8 + 0.15, 0.02);

  ApplyInput ap;
  ap.correctionPath = r.correctionPath;
  ap.drawingPath = in.mapPath;
  ap.outputPath = (dir / "out" / "carta_corretta.dxf").string();
  ap.checkDsmPath = dsm;
  const ApplyResult a = RunApply(ap);
  ASSERT_EQ(a.status, Ok) << a.error;
  EXPECT_EQ(a.written, map.contours + 12 * 14 + 5);
  EXPECT_TRUE(a.checked);
  EXPECT_TRUE(a.confirmed) << "left " << a.correctionLeft << " residual " << a.residual;

  // Off by 0.6 to 1 m before; back on the surface within the map's own drawing
  // noise (never above 0.15 m) after, but for the displaced features.
  const MapDrawing out = ReadMapDxf(ap.outputPath);
  const MapDrawing original = ReadMapDxf(in.mapPath);
  ASSERT_TRUE(out.error.empty()) << out.error;
  ASSERT_EQ(out.entities.size(), original.entities.size());
  DsmGrid grid;
  ASSERT_TRUE(LoadDsmGrid(grid, dsm));
  auto worstOff = [&](const MapEntity& e) {
    double worst = 0;
    for (const auto& p : e.points) {
      double z;
      if (grid.Sample(p.x, p.y, &z)) worst = std::max(worst, std::abs(z - p.z));
    }
    return worst;
  };
  int feature = 0;
  for (size_t i = 0; i < out.entities.size(); ++i) {
    if (out.entities[i].layer == "CONFINI") continue;
    ++feature;
    const double before = worstOff(original.entities[i]), after = worstOff(out.entities[i]);
    if (map.displacedFeatures.count(feature)) {
      EXPECT_GT(after, 2.0) << "feature " << feature;
    } else {
      EXPECT_GT(before, 0.5) << "feature " << feature;
      EXPECT_LT(after, 0.2) << "feature " << feature;
    }
  }
  // Entities without heights come out as they went in.
  ASSERT_TRUE(WriteCorrectedMapDxf((dir / "as_read.dxf").string(), original));
  const auto before = EntityChunks(ReadWholeFile(dir / "as_read.dxf"));
  const auto after = EntityChunks(ReadWholeFile(ap.outputPath));
  ASSERT_EQ(before.size(), after.size());
  int untouched = 0;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i].find("\n8\nCONFINI\n") != std::string::npos) {
      EXPECT_EQ(before[i], after[i]);
      ++untouched;
    }
  EXPECT_EQ(untouched, 5);
}

// A run that stops before its report writes nothing: a cancel after the map
// was read keeps the layer survey, and a map that the model does not cover
// ends with the cause search's text and no output folder.
TEST(MapUpdate, AStoppedDiagnosisWritesNothing) {
  TestFolder dir;
  const std::string dsm = (dir / "dsm.tif").string();
  WriteDsm(dsm);
  WriteWholeFile(dir / "carta.dxf", MakeMap().dxf);
  DiagnoseInput in;
  in.mapPath = (dir / "carta.dxf").string();
  in.dsmPath = (dir / "no_model.tif").string();
  in.outDir = (dir / "diagnosi").string();
  const std::atomic<bool> cancel{true};
  in.cancel = &cancel;
  const DiagnoseResult cancelled = RunDiagnose(in);
  EXPECT_EQ(cancelled.status, Cancelled);
  EXPECT_TRUE(cancelled.error.empty());
  EXPECT_FALSE(cancelled.layers.layers.empty());
  for (const std::string* path : {&cancelled.reportHtmlPath, &cancelled.reportMdPath, &cancelled.correctionPath,
                                  &cancelled.factsPath})
    EXPECT_TRUE(path->empty()) << *path;

  WriteWholeFile(dir / "altrove.dxf",
                 "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\nQUOTE\n10\n10\n20\n20\n30\n150\n0\nENDSEC\n0\nEOF\n");
  in.mapPath = (dir / "altrove.dxf").string();
  in.dsmPath = dsm;
  in.cancel = nullptr;
  const DiagnoseResult few = RunDiagnose(in);
  EXPECT_EQ(few.status, TooFewMeasures);
  EXPECT_EQ(few.error, "troppo poche misure per una diagnosi");
  EXPECT_FALSE(std::filesystem::exists(in.outDir));
}

// The report in every language but Italian carries no Italian text: every
// heading, table header, paragraph and caption comes from the report's table.
TEST(MapUpdate, ReportIsWrittenInEachLanguage) {
  TestFolder dir;
  const std::string dsm = (dir / "dsm.tif").string();
  WriteDsm(dsm);
  const SyntheticMap map = MakeMap();
  WriteWholeFile(dir / "carta.dxf", map.dxf);
  struct Case {
    const char* code;
    const char* title;
    const char* todo;
    const char* summary;
  };
  const Case cases[] = {{"en", "# Map update: carta.dxf", "## What remains to be done", "## In short"},
                        {"fr", "# Mise à jour de la carte : carta.dxf", "## Ce qui reste à faire", "## En bref"},
                        {"de", "# Kartenaktualisierung: carta.dxf", "## Was noch zu tun ist", "## Kurz gefasst"},
                        {"es", "# Actualización del mapa: carta.dxf", "## Lo que queda por hacer", "## En resumen"},
                        {"pt", "# Atualização do mapa: carta.dxf", "## O que falta fazer", "## Em resumo"}};
  for (const Case& c : cases) {
    DiagnoseInput in;
    in.mapPath = (dir / "carta.dxf").string();
    in.dsmPath = dsm;
    in.crs = "EPSG:32633";
    in.outDir = (dir / (std::string("diagnosi_") + c.code)).string();
    in.language = c.code;
    const DiagnoseResult r = RunDiagnose(in);
    ASSERT_EQ(r.status, Ok) << r.error;
    const std::string md = ReadWholeFile(r.reportMdPath);
    EXPECT_NE(md.find(c.title), std::string::npos) << c.code;
    EXPECT_NE(md.find(c.todo), std::string::npos) << c.code;
    // The summary stands before the first section.
    EXPECT_LT(md.find(c.summary), md.find("## 1. ")) << c.code;
    for (const char* italian : {"Carta ", "carta ", " della ", " delle ", " dei ", " degli ", "misure", "quota",
                                "strato", "Da fare", "Fatto con", "scarto", "elementi", "Nessun", "spiegazione",
                                "residui ", "scelta"})
      EXPECT_EQ(md.find(italian), std::string::npos) << c.code << ": " << italian << "\n" << md;
  }
}

// An old map as R12 programs wrote it: no header, 2D polylines at their
// elevation with VERTEX and SEQEND, spot heights as points.
// Heights scaled about the mean, 0.8 m every 100 m, and 0.3 m low.
double ScaledMapError(double z) { return 0.3 + 0.008 * (z - 170); }

std::string OldScaledMapDxf() {
  const std::vector<terrain::ContourLine> lines = DrawnContours(
      [](double x, double y) { return Truth(x, y) - ScaledMapError(Truth(x, y)); }, 2);
  Jitter jitter;
  std::string s = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
  char b[200];
  for (const auto& line : lines) {
    std::snprintf(b, sizeof b, "  0\r\nPOLYLINE\r\n  8\r\nCURVE\r\n 66\r\n1\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n 30\r\n%.2f\r\n 70\r\n%d\r\n",
                  line.level, line.closed ? 1 : 0);
    s += b;
    for (const auto& v : line.points) {
      const auto q = AcrossSlope(v[0], v[1], jitter(0.04));
      std::snprintf(b, sizeof b, "  0\r\nVERTEX\r\n  8\r\nCURVE\r\n 10\r\n%.2f\r\n 20\r\n%.2f\r\n 30\r\n%.2f\r\n", q[0], q[1],
                    line.level);
      s += b;
    }
    s += "  0\r\nSEQEND\r\n  8\r\nCURVE\r\n";
  }
  for (double y = 25; y < 480; y += 50)
    for (double x = 25; x < 580; x += 50) {
      const double X = kX0 + x, Y = kY0 + y, z = Truth(X, Y);
      std::snprintf(b, sizeof b, "  0\r\nPOINT\r\n  8\r\nQUOTE\r\n 10\r\n%.2f\r\n 20\r\n%.2f\r\n 30\r\n%.2f\r\n", X, Y,
                    z - ScaledMapError(z) + jitter(0.04));
      s += b;
    }
  return s + "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
}

// The update of an old map against a surface: the report and its facts file
// read back, with the figures of each part of the report where they belong.
TEST(MapUpdate, OldMapReportAndFactsReadBack) {
  TestFolder dir;
  const std::string dsm = (dir / "dsm.tif").string();
  WriteDsm(dsm);
  WriteWholeFile(dir / "vecchia.dxf", OldScaledMapDxf());
  DiagnoseInput in;
  in.mapPath = (dir / "vecchia.dxf").string();
  in.dsmPath = dsm;
  in.crs = "EPSG:32633";
  in.outDir = (dir / "diagnosi").string();
  in.language = "it";
  in.cameraHeightM = 1400;
  in.focalMm = 120;
  in.tieRmsPx = 0.35;
  const DiagnoseResult r = RunDiagnose(in);
  ASSERT_EQ(r.status, Ok) << r.error;
  EXPECT_NE(r.chosenLabel.find("focale"), std::string::npos) << r.chosenLabel;
  const std::string raw = ReadWholeFile(r.factsPath);
  const auto facts = nlohmann::json::parse(raw);
  EXPECT_EQ(facts["format"], "lumetra-map-update-facts");
  EXPECT_EQ(facts["version"], 1);
  EXPECT_EQ(facts["map"]["file"], "vecchia.dxf");
  EXPECT_EQ(facts["map"]["contour_interval_m"], 2.0);
  EXPECT_EQ(facts["model"]["file"], "dsm.tif");
  EXPECT_EQ(facts["model"]["camera_height_m"], 1400.0);
  // dz = model - map: the map is 0.3 m low at 170 m, so dz is positive there.
  ASSERT_TRUE(facts["before"].is_object());
  EXPECT_GT(facts["before"]["median_dz_m"].get<double>(), 0.1);
  // The chosen scale: 0.8 m every 100 m, the relief check over 1400 m less the mean terrain.
  double p = 0;
  for (const auto& c : facts["diagnosis"]["chosen"]["coefficients"])
    if (c["name"].get<std::string>().rfind("proporzionale", 0) == 0) p = c["value"].get<double>();
  EXPECT_NEAR(p, 0.8, 0.15);
  const auto& relief = facts["relief_scale_check"];
  ASSERT_TRUE(relief.is_object());
  EXPECT_EQ(relief["camera_height_m"], 1400.0);
  EXPECT_NEAR(relief["distance_m"].get<double>(), 1400 - relief["terrain_mean_m"].get<double>(), 1e-9);
  EXPECT_NEAR(relief["implied_constant_m"].get<double>(), -p / 100 * relief["distance_m"].get<double>(), 1e-9);
  EXPECT_TRUE(relief["fits_model_focal"].is_boolean());
  // Without a known datum cause there is no ellipsoid signature to recognise.
  EXPECT_FALSE(facts.contains("ellipsoid_block"));
  ASSERT_TRUE(facts["solution"].is_array());
  bool scaleBlock = false;
  for (const auto& block : facts["solution"]) {
    for (const char* key : {"title", "Cosa", "Dove", "Risultato previsto", "Parallasse", "Come si verifica"})
      EXPECT_TRUE(block.contains(key)) << key;
    if (block["title"] == "Quote in scala") {
      scaleBlock = true;
      EXPECT_NE(block["Parallasse"].get<std::string>().find("0,35 px"), std::string::npos);
    }
  }
  EXPECT_TRUE(scaleBlock);
  EXPECT_TRUE(facts["budget"]["systematic_errors"].get<bool>());
  EXPECT_LT(facts["budget"]["after_plan_typical_m"].get<double>(), facts["budget"]["before_typical_m"].get<double>());
  const std::string md = ReadWholeFile(r.reportMdPath), html = ReadWholeFile(r.reportHtmlPath);
  EXPECT_NE(md.find("Le quote sono in scala del "), std::string::npos);
  EXPECT_NE(html.find("<div class=\"sol\"><h3>Quote in scala</h3>"), std::string::npos);
  EXPECT_NE(html.find("<meta name=\"generator\" content=\""), std::string::npos);
}

TEST(MapUpdate, ReaderRulesAndFailures) {
  TestFolder dir;
  WriteWholeFile(dir / "a.dxf",
                 "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nPOLYLINE\r\n8\r\n L \r\n30\r\n120.5\r\n70\r\n0\r\n"
                 "0\r\nVERTEX\r\n10\r\n1\r\n20\r\n2\r\n30\r\n9\r\n0\r\nVERTEX\r\n10\r\n3\r\n20\r\n4\r\n"
                 "0\r\nSEQEND\r\n0\r\nPOLYLINE\r\n70\r\n16\r\n0\r\nVERTEX\r\n0\r\nSEQEND\r\n"
                 "0\r\nCIRCLE\r\n0\r\nLWPOLYLINE\r\n38\r\n50\r\n70\r\n1\r\n10\r\n0\r\n20\r\n0\r\n10\r\n1\r\n"
                 "20\r\n0\r\n10\r\n1\r\n20\r\n1\r\n0\r\nLINE\r\n");
  const MapDrawing d = ReadMapDxf((dir / "a.dxf").string());
  ASSERT_TRUE(d.error.empty()) << d.error;
  ASSERT_EQ(d.entities.size(), 3u);
  EXPECT_EQ(d.entities[0].layer, "L");
  EXPECT_EQ(d.entities[0].points[0].z, 120.5);  // a 2D polyline takes its elevation
  EXPECT_EQ(d.skipped, 2);                       // the mesh and the circle
  EXPECT_TRUE(d.entities[1].closed);
  EXPECT_EQ(d.entities[1].points.size(), 3u);
  EXPECT_EQ(d.entities[1].points[2].z, 50.0);
  EXPECT_EQ(d.entities[2].points.size(), 2u);  // a LINE without coordinates, at the end of the file
  WriteWholeFile(dir / "b.dxf", "0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nEOF\n");
  EXPECT_EQ(ReadMapDxf((dir / "b.dxf").string()).error, "no usable entities in " + (dir / "b.dxf").string());
  EXPECT_EQ(ReadMapDxf((dir / "none.dxf").string()).error, "cannot open " + (dir / "none.dxf").string());
  // A point between a POLYLINE and its vertices is kept beside it; a POLYLINE
  // that the end of the file interrupts is dropped without being counted.
  WriteWholeFile(dir / "c.dxf",
                 "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n8\nP\n70\n8\n0\nPOINT\n10\n5\n"
                 "0\nVERTEX\n10\n1\n30\n7\n0\nVERTEX\n10\n2\n0\nSEQEND\n0\nPOLYLINE\n0\nVERTEX\n10\n3\n");
  const MapDrawing c = ReadMapDxf((dir / "c.dxf").string());
  ASSERT_EQ(c.entities.size(), 2u);
  EXPECT_EQ(c.entities[0].kind, "POINT");
  EXPECT_EQ(c.entities[1].kind, "POLYLINE");
  EXPECT_EQ(c.entities[1].points.size(), 2u);
  EXPECT_EQ(c.entities[1].points[0].z, 7);
  EXPECT_EQ(c.skipped, 0);
  // Groups between a SECTION and the group 2 that names it are no entity, even
  // where the entity section was not ended; the BLOCKS section is never read.
  WriteWholeFile(dir / "s.dxf",
                 "0\nSECTION\n2\nBLOCKS\n0\nLINE\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nPOINT\n10\n1\n"
                 "0\nSECTION\n0\nLINE\n8\nX\n2\nENTITIES\n0\nPOINT\n10\n2\n0\nENDSEC\n0\nEOF\n");
  const MapDrawing sd = ReadMapDxf((dir / "s.dxf").string());
  std::vector<std::pair<std::string, double>> kept;
  for (const MapEntity& e : sd.entities) kept.emplace_back(e.kind, e.points.at(0).x);
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, double>>{{"POINT", 1}, {"POINT", 2}}));
  EXPECT_EQ(sd.skipped, 0);

  DiagnoseInput in;
  in.mapPath = (dir / "b.dxf").string();
  EXPECT_EQ(RunDiagnose(in).status, MapUnreadable);
  in.mapPath = (dir / "a.dxf").string();
  in.dsmPath = (dir / "none.tif").string();
  EXPECT_EQ(RunDiagnose(in).status, ModelUnreadable);
  ApplyInput ap;
  ap.correctionPath = (dir / "a.dxf").string();
  const ApplyResult a = RunApply(ap);
  EXPECT_EQ(a.status, CorrectionUnreadable);

  // A corrected drawing whose write fails leaves the one already at the path
  // whole, and says so.
  WriteWholeFile(dir / "old.dxf", "earlier drawing\n");
  base::InjectAtomicWriteFailure(base::AtomicWriteStep::kWriteTemp, ENOSPC, 1, "old.dxf");
  std::string err;
  EXPECT_FALSE(WriteCorrectedMapDxf((dir / "old.dxf").string(), d, &err));
  EXPECT_EQ(err.rfind("non scrivibile: " + (dir / "old.dxf").string(), 0), 0u) << err;
  EXPECT_EQ(ReadWholeFile(dir / "old.dxf"), "earlier drawing\n");
  ASSERT_TRUE(WriteCorrectedMapDxf((dir / "old.dxf").string(), d, &err)) << err;
  EXPECT_EQ(ReadMapDxf((dir / "old.dxf").string()).entities.size(), d.entities.size());
}

// The corrected drawing is a release 12 DXF with the stamp as its first
// comment, every layer used listed once in byte order, and each entity written
// by its number of points, heights always carried.
TEST(MapUpdate, CorrectedDrawingListsItsLayersAndWritesEachEntityByItsPoints) {
  TestFolder dir;
  MapDrawing d;
  d.entities = {{"B", "LINE", {{1, 2, 3}, {4, 5, 6}}, false},
                {"A", "LWPOLYLINE", {{123.45678, 0, 0}, {1, 1, 0}, {0, 1, 0.5}}, true},
                {"", "POLYLINE", {{7, 8, 9}}, false},
                {"", "LWPOLYLINE", {{1, 0, 2}, {2, 0, 3}}, false},
                {"B", "LINE", {}, false}};
  const std::string path = (dir / "out.dxf").string();
  ASSERT_TRUE(WriteCorrectedMapDxf(path, d));
  const std::string text = ReadWholeFile(dir / "out.dxf");
  // The file opens with its provenance stamp, made at the time of the write.
  ASSERT_EQ(text.rfind("999\n", 0), 0u) << text.substr(0, 200);
  const std::size_t stampEnd = text.find('\n', 4);
  ASSERT_NE(stampEnd, std::string::npos);
  const std::optional<::pg::ProvenanceStamp> written = ::pg::DecodeProvenanceStamp(text.substr(4, stampEnd - 4));
  ASSERT_TRUE(written.has_value()) << text.substr(0, 200);
  EXPECT_EQ(written->prod, "map-correction");
  const std::string stamp = text.substr(0, stampEnd + 1);
  std::string want =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n3\n";
  for (const char* layer : {"0", "A", "B"})
    want += std::string("0\nLAYER\n2\n") + layer + "\n70\n0\n62\n7\n6\nCONTINUOUS\n";
  want +=
      "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n8\nB\n10\n1.0000\n20\n2.0000\n30\n3.0000\n11\n4.0000\n21\n5.0000\n31\n6.0000\n"
      "0\nPOLYLINE\n8\nA\n66\n1\n10\n0.0\n20\n0.0\n30\n0.0\n70\n9\n"
      "0\nVERTEX\n8\nA\n10\n123.4568\n20\n0.0000\n30\n0.0000\n70\n32\n"
      "0\nVERTEX\n8\nA\n10\n1.0000\n20\n1.0000\n30\n0.0000\n70\n32\n"
      "0\nVERTEX\n8\nA\n10\n0.0000\n20\n1.0000\n30\n0.5000\n70\n32\n"
      "0\nSEQEND\n8\nA\n"
      "0\nPOINT\n8\n0\n10\n7.0000\n20\n8.0000\n30\n9.0000\n"
      "0\nPOLYLINE\n8\n0\n66\n1\n10\n0.0\n20\n0.0\n30\n0.0\n70\n8\n"
      "0\nVERTEX\n8\n0\n10\n1.0000\n20\n0.0000\n30\n2.0000\n70\n32\n"
      "0\nVERTEX\n8\n0\n10\n2.0000\n20\n0.0000\n30\n3.0000\n70\n32\n"
      "0\nSEQEND\n8\n0\n"
      "0\nENDSEC\n0\nEOF\n";
  EXPECT_EQ(text.substr(stamp.size()), want);

  // GDAL's DXF driver reads it back: the point, the line and both polylines
  // with their heights, the closed one as a closed ring.
  GDALAllRegister();
  GDALDataset* ds = static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
  ASSERT_NE(ds, nullptr);
  OGRLayer* layer = ds->GetLayer(0);
  std::multiset<std::string> read;
  for (auto& feature : *layer)
    read.insert(std::string(feature->GetFieldAsString("Layer")) + " " +
                OGRGeometryTypeToName(wkbFlatten(feature->GetGeometryRef()->getGeometryType())) +
                (OGR_GT_HasZ(feature->GetGeometryRef()->getGeometryType()) ? " Z" : "") +
                (wkbFlatten(feature->GetGeometryRef()->getGeometryType()) == wkbLineString &&
                         feature->GetGeometryRef()->toLineString()->get_IsClosed()
                     ? " closed"
                     : ""));
  GDALClose(ds);
  EXPECT_EQ(read,
            (std::multiset<std::string>{"B Line String Z", "A Line String Z closed", "0 Point Z", "0 Line String Z"}));
}

TEST(MapUpdate, FactsBudgetOfTheWrongTypeGivesAMessage) {
  TestFolder dir;
  const std::string path = (dir / "facts.json").string();
  const struct {
    const char* text;
    bool ok;
    double before;
    bool systematic;
    const char* message;
  } cases[] = {
      {R"({"budget":{"before_typical_m":0.5,"systematic_errors":true}})", true, 0.5, true, ""},
      {R"({"budget":{"before_typical_m":null}})", true, 0, false, ""},
      {R"({"format":"x"})", true, 0, false, ""},
      {"not json", true, 0, false, ""},
      {R"({"budget":{"before_typical_m":"0.5"}})", false, 0, false, "budget member \"before_typical_m\" is not a number"},
      {R"({"budget":{"systematic_errors":"yes"}})", false, 0, false, "budget member \"systematic_errors\" is not true or false"},
      {R"({"budget":{"before_typical_m":"0.5","systematic_errors":true}})", false, 0, true,
       "budget member \"before_typical_m\" is not a number"},
      {R"({"budget":[1]})", false, 0, false, "budget member \"budget\" is not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteWholeFile(dir / "facts.json", c.text);
    DiagnoseResult r;
    std::string error;
    EXPECT_EQ(ReadFactsBudget(path, r, &error), c.ok);
    EXPECT_EQ(r.beforeTypical, c.before);
    EXPECT_EQ(r.systematicErrors, c.systematic);
    EXPECT_EQ(error, c.ok ? "" : path + ": " + c.message);
  }
}

// The apply report speaks the report language, sums up the plan part that
// was fitted from the collimated points, lists each point's misfit, and,
// carried into the map's system, runs no check even with a model given.
TEST(MapUpdate, ApplyReportInTheReportLanguageWithThePlanFit) {
  TestFolder dir;
  WriteWholeFile(dir / "d.dxf",
                 "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nQ\n10\n0\n20\n0\n30\n10\n11\n5\n21\n5\n31\n12\n"
                 "0\nCIRCLE\n8\nQ\n10\n1\n20\n1\n40\n2\n0\nENDSEC\n0\nEOF\n");
  MapCorrection c;
  c.map = (dir / "d.dxf").string();
  c.height.valid = true;
  c.height.terms = Constant;
  c.height.raw = {0.5};
  c.height.label = "costante";
  ASSERT_TRUE(WriteMapCorrection((dir / "c.json").string(), c));
  // Three fitted points (misfit 0 to a pure shift) and one check point 0.25 m off.
  WriteWholeFile(dir / "points.txt",
                 "# id xMap yMap xTrue yTrue\n"
                 "p1 0 0 1 2\np2 100 0 101 2\np3 0 100 1 102\np4 100 100 101.25 102 check\n");
  struct Case {
    const char* language;
    std::vector<std::string> lines;
  } cases[] = {
      {"en",
       {"# Correction applied", "", "- Direction: drawing brought into the map's system", "- Heights: constant",
        "- Plan: affine from 3 points (misfit 0.00 m), 1 for checking (misfit 0.25 m)", "  - p1: misfit 0.00 m",
        "  - p2: misfit 0.00 m", "  - p3: misfit 0.00 m", "  - p4 (check): misfit 0.25 m",
        "- Parallax: unchanged by construction (only the coordinates change, not images or orientations)",
        "- 1 features written to " + (dir / "out" / "d_sistema_carta.dxf").string() +
            " (1 non-geometric not carried over: texts, hatches, blocks)"}},
      {"it",
       {"# Correzione applicata", "", "- Verso: disegno portato nel sistema della carta", "- Quote: costante",
        "- Planimetria: affine da 3 punti (scarto 0,00 m), 1 di controllo (scarto 0,25 m)", "  - p1: scarto 0,00 m",
        "  - p2: scarto 0,00 m", "  - p3: scarto 0,00 m", "  - p4 (controllo): scarto 0,25 m",
        "- Parallasse: invariata per costruzione (cambiano solo le coordinate, non immagini né orientamenti)",
        "- 1 elementi scritti in " + (dir / "out" / "d_sistema_carta.dxf").string() +
            " (1 non geometrici non riportati: testi, retini, blocchi)"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.language);
    ApplyInput ap;
    ap.correctionPath = (dir / "c.json").string();
    ap.drawingPath = (dir / "d.dxf").string();
    ap.outputPath = (dir / "out" / "d_sistema_carta.dxf").string();
    ap.toTrueSystem = false;
    ap.pointsPath = (dir / "points.txt").string();
    ap.checkDsmPath = (dir / "no_model.tif").string();  // not read: no check towards the map's system
    ap.language = k.language;
    const ApplyResult a = RunApply(ap);
    ASSERT_EQ(a.status, Ok) << a.error;
    EXPECT_FALSE(a.checked);
    EXPECT_EQ(a.reportPath, (dir / "out" / "apply_report.md").string());
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "correction_applied.json"));
    std::string expected;
    for (const auto& l : k.lines) expected += l + "\n";
    EXPECT_EQ(ReadWholeFile(dir / "out" / "apply_report.md"), expected);
  }
  // Carried into the true system the check runs; a check model that does not
  // cover the drawing fails the re-run diagnosis, whose reason stands between
  // the quotes, and the prediction is not confirmed.
  WriteDsm((dir / "elsewhere.tif").string());
  ApplyInput ap;
  ap.correctionPath = (dir / "c.json").string();
  ap.drawingPath = (dir / "d.dxf").string();
  ap.outputPath = (dir / "out" / "d_corretta.dxf").string();
  ap.pointsPath = (dir / "points.txt").string();
  ap.checkDsmPath = (dir / "elsewhere.tif").string();
  ap.language = "en";
  const ApplyResult a = RunApply(ap);
  ASSERT_EQ(a.status, Ok) << a.error;
  EXPECT_TRUE(a.checked);
  EXPECT_FALSE(a.confirmed);
  const std::string report = ReadWholeFile(dir / "out" / "apply_report.md");
  EXPECT_EQ(report.rfind("# Correction applied\n\n", 0), 0u) << report;
  EXPECT_NE(report.find("- Direction: map brought into the right system\n"), std::string::npos) << report;
  const std::string check =
      "\n## Check after the correction\n\n"
      "- Predicted: no systematic correction beyond 0.00 m, residual 0.00 m.\n"
      "- Measured: the diagnosis run again chooses \"too few measures for a diagnosis\"; correction left 0.00 m (root "
      "mean square); residual 0.00 m on 0 measures.\n"
      "- Outcome: 1 features corrected. To do: compare the residual 0.00 m with 0.00 m in the diagnosis run again.\n";
  ASSERT_GE(report.size(), check.size());
  EXPECT_EQ(report.substr(report.size() - check.size()), check) << report;

  // A report folder that refuses the report leaves the correction applied and
  // still names the report the run tried to write.
  std::filesystem::create_directories(dir / "refused" / "apply_report.md");
  ap.outDir = (dir / "refused").string();
  ap.checkDsmPath.clear();
  const ApplyResult refused = RunApply(ap);
  ASSERT_EQ(refused.status, Ok) << refused.error;
  EXPECT_EQ(refused.reportPath, (dir / "refused" / "apply_report.md").string());
  EXPECT_TRUE(std::filesystem::exists(dir / "refused" / "correction_applied.json"));

  // Without a fitted plan part the summary says the plan was not corrected.
  SetReportLanguage("en");
  EXPECT_EQ(PlanSummaryText(PlanCorrection{}), LocalizeReportText("nessun punto collimato: planimetria non corretta"));
  EXPECT_EQ(FormatFixed(-0.001, 2), "-0.00");
}

// What a correction file must hold: the format, a height and a plan part, and
// a plan transform of exactly six coefficients; the stamp, sign and version
// are not needed.
TEST(MapUpdate, CorrectionFileMembersThatMustBeThere) {
  TestFolder dir;
  const std::string path = (dir / "c.json").string();
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"format":"lumetra-map-correction","height":{"valid":true},"plan":{}})", true},
      {R"({"format":"lumetra-map-correction","height":{},"plan":{"a":[1,1,0,2,0,1]}})", true},
      {R"({"format":"lumetra-map-correction","height":{}})", false},
      {R"({"format":"lumetra-map-correction","height":{},"plan":{"a":[1,1,0,2,0]}})", false},
      {R"({"format":"lumetra-map-correction","height":{},"plan":{"a":[1,1,0,2,0,1,7]}})", false},
      {R"({"format":"lumetra-map-correction","height":{"halfSize":"big"},"plan":{}})", false},
      {R"({"format":"lumetra-map-correction","height":{"halfSize":0},"plan":{}})", false},
      {R"({"format":"lumetra-map-correction","height":{"halfSize":-250},"plan":{}})", false},
      {R"({"format":"other","height":{},"plan":{}})", false},
      {R"({"format":"lumetra-map-correction","height":{},"plan":{"points":[{"id":"a","xMap":1}]}})", true},
      {R"({"format":"lumetra-map-correction","height":{},"plan":{"points":{"a":{"id":"a","xMap":1}}}})", false},
      {R"({"format":"lumetra-map-correction","height":{},"plan":{"points":"a"}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteWholeFile(dir / "c.json", c.text);
    MapCorrection out;
    std::string error;
    EXPECT_EQ(ReadMapCorrection(path, out, &error), c.ok) << error;
    EXPECT_EQ(error.empty(), c.ok);
    if (c.ok) EXPECT_EQ(out.height.halfSize, 1.0);
  }
}

// The collimated points' file: any of tab, comma, semicolon and blanks part
// the words, a sixth word "check" or "controllo" makes a check point, and a
// line short of its four numbers is passed over.
TEST(MapUpdate, PointsFileWordsAndCheckPoints) {
  TestFolder dir;
  WriteWholeFile(dir / "p.txt",
                 "# id xMap yMap xTrue yTrue\n"
                 "a,10.5;20\t 11 21\n"
                 "b 1 2 3 4 controllo\n"
                 "c 1 2 3 4 Check\n"
                 "d 1 2 3\n"
                 "\n"
                 "e 1,5 2 3 4 check\n");
  std::string error;
  const std::vector<PlanPoint> pts = ReadPlanPoints((dir / "p.txt").string(), &error);
  EXPECT_TRUE(error.empty()) << error;
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_EQ(pts[0].id, "a");
  EXPECT_EQ(pts[0].xMap, 10.5);
  EXPECT_EQ(pts[0].yTrue, 21);
  EXPECT_FALSE(pts[0].check);
  EXPECT_TRUE(pts[1].check);
  EXPECT_FALSE(pts[2].check);  // the word is matched exactly
  // A decimal comma parts the number in two: "1,5 2 3 4" reads 1, 5, 2, 3 and
  // the sixth word is the 4.
  EXPECT_EQ(pts[3].id, "e");
  EXPECT_EQ(pts[3].yMap, 5);
  EXPECT_FALSE(pts[3].check);
  EXPECT_TRUE(ReadPlanPoints((dir / "missing.txt").string(), &error).empty());
  EXPECT_EQ(error, "file dei punti non leggibile: " + (dir / "missing.txt").string());
}

TEST(MapUpdate, PlanFitRejectsTheGrossPointAndRoundTripsThroughTheFile) {
  std::vector<PlanPoint> pts;
  for (int i = 0; i < 7; ++i) {
    const double x = 100.0 * (i % 3), y = 80.0 * i;
    pts.push_back({"p" + std::to_string(i), x, y, x + 1.5 + (i == 4 ? 2.0 : 0.01 * (i % 2)), y - 0.7, false, 0});
  }
  const PlanCorrection pc = FitPlanCorrection(pts);
  ASSERT_TRUE(pc.valid);
  EXPECT_EQ(pc.kind, "affine");
  EXPECT_TRUE(pc.points[4].check);
  EXPECT_NE(pc.note.find("scartati"), std::string::npos);
  const auto f = pc.Forward(50, 60);
  const auto back = pc.Inverse(f[0], f[1]);
  EXPECT_NEAR(back[0], 50, 1e-9);
  EXPECT_NEAR(back[1], 60, 1e-9);

  TestFolder dir;
  MapCorrection c;
  c.map = "/x/carta.dxf";
  c.plan = pc;
  c.height.valid = true;
  c.height.terms = Constant;
  c.height.raw = {0.8};
  c.height.label = CorrectionLabel("costante + generalizzazione delle curve");
  EXPECT_EQ(c.height.label, "costante");
  ASSERT_TRUE(WriteMapCorrection((dir / "c.json").string(), c));
  MapCorrection back2;
  ASSERT_TRUE(ReadMapCorrection((dir / "c.json").string(), back2));
  EXPECT_EQ(back2.plan.points.size(), pc.points.size());
  EXPECT_EQ(back2.plan.points[4].check, true);
  EXPECT_EQ(back2.plan.a, pc.a);
  EXPECT_EQ(back2.height.raw, c.height.raw);

  // A write that cannot land, or a path that would not read back, is a failure
  // with its message, and leaves the earlier file as it was.
  std::string error;
  std::filesystem::create_directories(dir / "a_folder");
  EXPECT_FALSE(WriteMapCorrection((dir / "a_folder").string(), c, &error));
  EXPECT_EQ(error, "non scrivibile: " + (dir / "a_folder").string());
  MapCorrection latin = c;
  latin.map = "/x/carta_\xE9.dxf";
  EXPECT_FALSE(WriteMapCorrection((dir / "c.json").string(), latin, &error));
  EXPECT_EQ(error.rfind("non scrivibile: " + (dir / "c.json").string(), 0), 0u) << error;
  ASSERT_TRUE(ReadMapCorrection((dir / "c.json").string(), back2));
  EXPECT_EQ(back2.map, "/x/carta.dxf");
}

TEST(MapUpdate, PlanFitTranslationExactAffineAndWhatIsNeverRejected) {
  // Map positions on a rotated, slightly scaled grid; the true ones shifted.
  auto point = [](int i, double offX) {
    const double x = 1000.0 + 120.0 * (i % 3) + 7.0 * i, y = 5000.0 + 90.0 * (i / 3) - 3.0 * i;
    return PlanPoint{"p" + std::to_string(i), x, y, x * 1.0001 + 2.0 + offX + 0.01 * (i % 2), y - 1.2, false, 0};
  };
  // One and two points: a translation by the mean difference.
  for (int n : {1, 2}) {
    std::vector<PlanPoint> pts;
    double dx = 0, dy = 0;
    for (int i = 0; i < n; ++i) {
      pts.push_back(point(i, 0));
      dx += pts.back().xTrue - pts.back().xMap, dy += pts.back().yTrue - pts.back().yMap;
    }
    const PlanCorrection pc = FitPlanCorrection(pts);
    ASSERT_TRUE(pc.valid);
    EXPECT_EQ(pc.kind, "traslazione");
    const auto f = pc.Forward(pts[0].xMap, pts[0].yMap);
    EXPECT_NEAR(f[0] - pts[0].xMap, dx / n, 1e-9);
    EXPECT_NEAR(f[1] - pts[0].yMap, dy / n, 1e-9);
  }
  // Three points: an exact affine transform; a check point is fitted by it
  // but not used.
  std::vector<PlanPoint> three = {point(0, 0), point(1, 0), point(4, 0), point(2, 0.5)};
  three[3].check = true;
  const PlanCorrection exact = FitPlanCorrection(three);
  EXPECT_EQ(exact.kind, "affine");
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(exact.points[i].residual, 0, 1e-6);
  EXPECT_NEAR(exact.rms, 0, 1e-6);
  EXPECT_GT(exact.checkRms, 0.4);
  EXPECT_EQ(exact.note.rfind("affine da 3 punti (scarto 0.00 m), 1 di controllo", 0), 0u) << exact.note;

  // Five points never reject, however far one is off; among eight, a point
  // 0.25 m off stays (at most 0.3 m), one 2 m off is rejected.
  struct Case {
    int count;
    double off;
    bool rejected;
  };
  for (const Case& k : {Case{5, 2.0, false}, Case{8, 0.25, false}, Case{8, 2.0, true}}) {
    std::vector<PlanPoint> pts;
    for (int i = 0; i < k.count; ++i) pts.push_back(point(i, i == 3 ? k.off : 0));
    const PlanCorrection pc = FitPlanCorrection(pts);
    EXPECT_EQ(pc.points[3].check, k.rejected) << k.count << " " << k.off;
    EXPECT_EQ(pc.note.find("scartati") != std::string::npos, k.rejected) << pc.note;
    const std::string head = "affine da " + std::to_string(k.count - (k.rejected ? 1 : 0)) + " punti";
    EXPECT_EQ(pc.note.rfind(head, 0), 0u) << pc.note;
  }

  // Only check points: nothing fitted.
  std::vector<PlanPoint> checks = {point(0, 0), point(1, 0)};
  checks[0].check = checks[1].check = true;
  const PlanCorrection none = FitPlanCorrection(checks);
  EXPECT_FALSE(none.valid);
  EXPECT_EQ(none.note, "nessun punto collimato: planimetria non corretta");
  EXPECT_EQ(none.rms, 0);
  EXPECT_EQ(none.checkRms, 0);
}

TEST(MapUpdate, HeightCorrectionLeavesTheGeneralisationOutAndNamesItsKnownCause) {
  HeightDiagnosis d;
  d.x0 = 10, d.y0 = 20, d.halfSize = 500, d.zMean = 80;
  d.classSigma = {0.9, 0.4, 0.3};
  d.classCount = {5, 10, 3};  // few contours, more spot heights than 3D lines
  d.tolerance = 2.0;
  CauseCandidate g;
  g.label = "generalizzazione delle curve";
  g.terms = Generalisation;
  g.raw = {0.4};
  g.knownIndex = 3;  // beyond the list
  CauseCandidate c;
  c.label = "costante + generalizzazione delle curve";
  c.terms = Constant | Generalisation;
  c.raw = {0.7, 0.4};
  c.knownIndex = 0;
  d.candidates = {g, c};
  d.chosen = 0;
  const std::vector<KnownCause> known = {{"geoide", {}}};
  const HeightCorrection h = MakeHeightCorrection(d, known, 0);
  EXPECT_TRUE(h.valid);
  EXPECT_EQ(h.label, "nessuna correzione");
  EXPECT_EQ(h.terms, 0u);
  EXPECT_TRUE(h.raw.empty());
  EXPECT_EQ(h.known, "");
  EXPECT_DOUBLE_EQ(h.predictedSigma, 0.4);
  EXPECT_DOUBLE_EQ(h.practical, 0.2);
  EXPECT_DOUBLE_EQ(h.halfSize, 500);
  d.chosen = 1;
  const HeightCorrection k = MakeHeightCorrection(d, known, 1.5);
  EXPECT_EQ(k.label, "costante");
  EXPECT_EQ(k.terms, static_cast<uint32_t>(Constant));
  EXPECT_EQ(k.raw, std::vector<double>{0.7});
  EXPECT_EQ(k.known, "geoide");
  EXPECT_DOUBLE_EQ(k.practical, 0.15);
  EXPECT_DOUBLE_EQ(HeightCorrectionAt(k, 0, 0, 100, 0.25), 0.95);
  d.error = "pochi punti";
  EXPECT_FALSE(MakeHeightCorrection(d, known, 1.5).valid);

  // Applying a correction with a known cause and no way to compute it fails
  // with the message that names the cause.
  MapCorrection mc;
  mc.height = k;
  MapDrawing drawing;
  drawing.entities.push_back({"CURVE", "LWPOLYLINE", {{0, 0, 100}, {10, 0, 100}}, false});
  std::string error;
  EXPECT_FALSE(ApplyMapCorrection(drawing, mc, false, {}, &error));
  EXPECT_EQ(error, "la correzione contiene una causa nota (geoide) che qui non si sa calcolare");
  // With it: to the true system and back returns the positions and heights.
  mc.plan = FitPlanCorrection({{"a", 0, 0, 1.0, 2.0, false, 0}, {"b", 100, 0, 101.1, 2.3, false, 0},
                               {"c", 0, 100, 0.7, 102.1, false, 0}});
  const KnownCauseFunction geoid = [](const std::vector<MapPoint>& p, std::vector<double>& v) {
    v.assign(p.size(), 0.25);
    return true;
  };
  const MapDrawing before = drawing;
  ASSERT_TRUE(ApplyMapCorrection(drawing, mc, false, geoid, &error)) << error;
  EXPECT_DOUBLE_EQ(drawing.entities[0].points[0].z, 100.95);
  ASSERT_TRUE(ApplyMapCorrection(drawing, mc, true, geoid, &error)) << error;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(drawing.entities[0].points[i].x, before.entities[0].points[i].x, 1e-9);
    EXPECT_NEAR(drawing.entities[0].points[i].y, before.entities[0].points[i].y, 1e-9);
    EXPECT_NEAR(drawing.entities[0].points[i].z, 100, 1e-9);
  }
}

// The reader on drawings written by another program: the generated drawings of
// ../shared/data/dxf/generated (written and re-read by ezdxf; the figures are
// those of generated_R12.json and generated_R2018.json).
struct RealCase {
  const char* file;
  int paperSpaceInEntities;  // entities of the active layout that also stand in ENTITIES
  const char* lastKind;
};

TEST(MapDrawingReal, GeneratedDrawingsKeepTheirLinesPointsAndPolylines) {
  // R12: 19 model-space entities (LINE 4, POINT 1, POLYLINE 2 kept); R2018: 24
  // (LINE 4, POINT 1, LWPOLYLINE 1, POLYLINE 1 kept). Layout1 holds 1 TEXT.
  for (const RealCase& c : {RealCase{"data/dxf/generated/generated_R12.dxf", 1, "POLYLINE"},
                            RealCase{"data/dxf/generated/generated_R2018.dxf", 1, "POLYLINE"}}) {
    SCOPED_TRACE(c.file);
    const auto path = ::lumetra::testing::SharedFile(c.file);
    if (path.empty()) GTEST_SKIP() << "shared file not found: " << c.file;
    const MapDrawing d = ReadMapDxf(path.string());
    ASSERT_TRUE(d.error.empty()) << d.error;
    ASSERT_EQ(d.entities.size(), 7u);
    const int modelSpace = std::string(c.file).find("R12") != std::string::npos ? 19 : 24;
    // Every other entity of the section counts as skipped, the sub-entities of
    // the three INSERTs included (two ATTRIBs, PT_ID and ELEV, and a SEQEND each).
    EXPECT_EQ(d.skipped + static_cast<int>(d.entities.size()), modelSpace + c.paperSpaceInEntities + 3 * 3);
    // LINE (10, 10, 5) -> (60, 40, 25.5) on GEOM_LINES.
    const MapEntity& line = d.entities[2];
    EXPECT_EQ(line.kind, "LINE");
    EXPECT_EQ(line.layer, "GEOM_LINES");
    EXPECT_DOUBLE_EQ(line.points[0].z, 5.0);
    EXPECT_DOUBLE_EQ(line.points[1].x, 60.0);
    EXPECT_DOUBLE_EQ(line.points[1].z, 25.5);
    EXPECT_EQ(d.entities[3].layer, "CUSTOM_LT");
    // POINT (5, 5, 1.25).
    EXPECT_EQ(d.entities[4].kind, "POINT");
    EXPECT_DOUBLE_EQ(d.entities[4].points[0].z, 1.25);
    // The closed outline (0,-20) (30,-20) (30,-5) (0,-5): bulges are not read.
    EXPECT_TRUE(d.entities[5].closed);
    ASSERT_EQ(d.entities[5].points.size(), 4u);
    EXPECT_DOUBLE_EQ(d.entities[5].points[2].y, -5.0);
    // The 3D polyline keeps its vertices' heights 0, 5, 10, 15.
    const MapEntity& p3 = d.entities[6];
    EXPECT_EQ(p3.kind, c.lastKind);
    ASSERT_EQ(p3.points.size(), 4u);
    EXPECT_DOUBLE_EQ(p3.points[3].z, 15.0);
  }
}

}  // namespace
}  // namespace lumetra::mapupdate
