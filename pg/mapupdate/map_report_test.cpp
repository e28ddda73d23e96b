#include "pg/mapupdate/map_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>

#include "base/atomic_file.h"
#include "base/json.h"
#include "pg/mapupdate/report_language.h"
#include "pg/mapupdate/report_language_table.h"
#include "tests/support/test_folder.h"

namespace lumetra::mapupdate {
namespace {

// A diagnosis of a map against a model, made by hand: 40 contour measures on a
// slope, a height scale of -0.5 % with a constant of -40 m as the chosen
// explanation (the 14th of 15 valid ones), two failed runs of the same known
// cause, and a model block with its cameras 1200 m up.
struct ReportFixture {
  MapDrawing drawing;
  LayerSurvey survey;
  std::vector<MapMeasure> measures;
  std::vector<KnownCause> known{{"modello sull'ellissoide (EGM2008)", std::vector<double>(40, 45.0)}};
  HeightDiagnosis d;
  ReportInput in;

  ReportFixture() {
    drawing.entities.resize(7);
    survey.xMin = 1000, survey.yMin = 2000, survey.xMax = 1400, survey.yMax = 2300;
    survey.contourInterval = 0.5;
    survey.contourLevels = 12;
    survey.scale = 0;
    survey.layers.push_back({"CURVE_LIVELLO", Contours, true, "curve di livello", 6, 480, 180, 220});
    survey.layers.push_back({"SCRITTE", Other, false, "senza quote", 1, 1, 0, 0});
    for (int i = 0; i < 40; ++i) {
      MapMeasure m;
      m.x = 1010 + 9 * i, m.y = 2010 + 7 * i, m.mapZ = 180 + i;
      m.dz = -40 + 0.005 * (m.mapZ - 200) + 0.01 * ((i % 5) - 2);
      m.gx = 0.1, m.gy = 0.05, m.curv = 0.001 * ((i % 7) - 3);
      measures.push_back(m);
      d.residuals.push_back(0.01 * ((i % 5) - 2));
      d.outliers.push_back(i == 39 ? 1 : 0);
    }
    for (int k = 0; k < 15; ++k) {
      CauseCandidate c;
      c.label = "candidata " + std::to_string(k);
      c.valid = true;
      c.params = k % 4;
      c.criterion = 10 + k;
      c.residualSigma = 0.1 + 0.01 * k;
      d.candidates.push_back(c);
    }
    CauseCandidate& chosen = d.candidates[13];
    chosen.label = "costante + focale";
    chosen.terms = Constant | Focal;
    chosen.termValues = {{"costante (m)", -40, 0.2}, {"proporzionale alla quota (m ogni 100 m di dislivello)", -0.5, 0}};
    d.chosen = 13;
    for (int k = 0; k < 2; ++k) {
      CauseCandidate failed;
      failed.label = "modello sull'ellissoide (EGM2008)";
      failed.knownIndex = 0;
      d.candidates.push_back(failed);
    }
    d.classCount = {39, 0, 0};
    d.classSigma = {0.12, 0, 0};
    d.tolerance = 0.5;
    d.withinTolerance = true;
    d.medianBefore = -40, d.spreadBefore = 0.3;
    d.zMean = 200;
    d.halfSize = 2500;
    d.heightText = "scala 0.5 e costante";
    d.planText = "spostamento 1.5 m";
    in.mapPath = "/archivio/vecchie/carta.dxf";
    in.modelPath = "modelli/dsm.tif";
    in.modelCrs = "EPSG:6708";
    in.drawing = &drawing;
    in.survey = &survey;
    in.measures = &measures;
    in.knownCauses = &known;
    in.diagnosis = &d;
    in.cameraHeightM = 1200;
    in.focalMm = 100;
  }

  // The contour generalisation alone as the chosen explanation, g metres per
  // 0.01 1/m of curvature.
  void ChooseGeneralisationAlone(double g) {
    CauseCandidate& ch = d.candidates[static_cast<size_t>(d.chosen)];
    ch.label = "generalizzazione delle curve";
    ch.terms = Generalisation;
    ch.termValues = {{"generalizzazione delle curve (m ogni 0,01 1/m di curvatura)", g, 0.05}};
  }
};

size_t CountOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(MapReport, FullReportAndItsFacts) {
  SetReportLanguage("it");
  TestFolder dir;
  ReportFixture f;
  ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), f.in));
  const std::string md = ReadWholeFile(dir / "report.md"), html = ReadWholeFile(dir / "report.html");
  const auto facts = nlohmann::json::parse(ReadWholeFile(dir / "facts.json"));

  // The order of the whole report, the same in both forms.
  for (const std::string& text : {md, html}) {
    size_t at = 0;
    for (const char* piece : {"Carta carta.dxf contro il modello dsm.tif (EPSG:6708).", "In sintesi",
                              "1. Studio del dataset", "2. Diagnosi", "3. Soluzione con il risultato previsto",
                              "Cosa resta da fare"}) {
      const size_t next = text.find(piece, at);
      ASSERT_NE(next, std::string::npos) << piece;
      at = next;
    }
  }
  EXPECT_EQ(md.rfind("# Aggiornamento cartografia: carta.dxf\n\n", 0), 0u);
  EXPECT_EQ(html.rfind("<!doctype html>\n<html lang=\"it\"><head><meta charset=\"utf-8\"><meta name=\"generator\"", 0),
            0u);
  EXPECT_NE(html.find("<style>\n:root{--bg:#ffffff;"), std::string::npos);
  EXPECT_NE(html.find("ul{margin:6px 0 12px 20px;padding:0}li{margin:2px 0}\n</style></head><body><main>\n<h1>"
                      "Aggiornamento cartografia: carta.dxf</h1>\n"),
            std::string::npos);
  EXPECT_NE(md.find("Equidistanza 0,50 m"), std::string::npos);
  EXPECT_NE(md.find("Scala presunta non presumibile"), std::string::npos);

  // The tried causes: 12 rows and the chosen one as the 13th, marked best.
  EXPECT_NE(md.find("| scelta: costante + focale | 1 | 0,23 | 23,0 |"), std::string::npos) << md;
  EXPECT_EQ(CountOf(html.substr(html.find("<th>spiegazione</th>")), "<tr class=\"best\">"), 1u);
  EXPECT_EQ(CountOf(md, "| candidata "), 12u);
  EXPECT_EQ(CountOf(md, "Cause note escluse:"), 1u);
  EXPECT_EQ(CountOf(md, "modello sull'ellissoide (EGM2008)."), 1u);
  EXPECT_NE(md.find("| proporzionale alla quota (m ogni 100 m di dislivello) | -0,500 | - |"), std::string::npos);

  // The relief-scale check (D 1000 m, implied constant 5 m) and the ellipsoid
  // signature (N 45 m: from the constant (45 - 40) / 1000, from the relief 0.5 %).
  const auto& relief = facts["relief_scale_check"];
  EXPECT_DOUBLE_EQ(relief["distance_m"].get<double>(), 1000);
  EXPECT_DOUBLE_EQ(relief["implied_constant_m"].get<double>(), 5);
  EXPECT_DOUBLE_EQ(relief["estimated_constant_m"].get<double>(), -40);
  EXPECT_FALSE(relief["fits_model_focal"].get<bool>());
  EXPECT_NE(md.find("una costante di circa 5,0 m; la costante stimata è -40,00 m: non torna"), std::string::npos);
  const auto& ell = facts["ellipsoid_block"];
  EXPECT_TRUE(ell["found"].get<bool>());
  EXPECT_DOUBLE_EQ(ell["geoid_n_m"].get<double>(), 45);
  EXPECT_NEAR(ell["scale_from_relief_pct"].get<double>(), 0.5, 1e-12);
  EXPECT_NEAR(ell["map_focal_mm_low"].get<double>(), 100.5, 1e-9);
  EXPECT_NE(md.find("(focale 100,50 - 100,50 mm contro 100,00 mm)"), std::string::npos);

  // The solution blocks, in the facts as the report shows them.
  ASSERT_TRUE(facts["solution"].is_array());
  std::vector<std::string> titles;
  for (const auto& block : facts["solution"]) titles.push_back(block["title"].get<std::string>());
  EXPECT_EQ(titles, (std::vector<std::string>{"Costante e basculamento", "Quote in scala"}));
  EXPECT_EQ(facts["solution"][0]["Cosa"], "costante -40,00 m");
  EXPECT_NE(facts["solution"][1]["Cosa"].get<std::string>().find("Viene dalla carta"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"sol\"><h3>Quote in scala</h3><dl><dt>Cosa</dt>"), std::string::npos);

  // The facts' own fields.
  EXPECT_EQ(facts["format"], "lumetra-map-update-facts");
  EXPECT_EQ(facts["version"], 1);
  EXPECT_DOUBLE_EQ(facts["before"]["median_dz_m"].get<double>(), -40);
  EXPECT_EQ(facts["map"]["file"], "carta.dxf");
  EXPECT_EQ(facts["map"]["features"], 7);
  EXPECT_DOUBLE_EQ(facts["map"]["width_m"].get<double>(), 400);
  EXPECT_EQ(facts["map"]["layers"][0]["role"], "curve di livello");
  EXPECT_EQ(facts["model"]["crs"], "EPSG:6708");
  EXPECT_EQ(facts["diagnosis"]["candidates"].size(), 12u);
  for (const auto& c : facts["diagnosis"]["candidates"]) EXPECT_FALSE(c["chosen"].get<bool>());
  EXPECT_EQ(facts["diagnosis"]["chosen"]["label"], "costante + focale");
  EXPECT_EQ(facts["diagnosis"]["verdict"], "scala 0,5 e costante");
  EXPECT_EQ(facts["diagnosis"]["outliers"], 1);
  const auto& budget = facts["budget"];
  EXPECT_EQ(budget["class"], "curve di livello");
  EXPECT_TRUE(budget["systematic_errors"].get<bool>());
  EXPECT_EQ(budget["changed_measures"], 1);
  EXPECT_EQ(budget["generalisation_percentile"], 98);
  // Members in byte order of their names, written as UTF-8 with a final line feed.
  const std::string raw = ReadWholeFile(dir / "facts.json");
  EXPECT_LT(raw.find("\"before\""), raw.find("\"budget\""));
  EXPECT_LT(raw.find("\"contour_interval_m\""), raw.find("\"width_m\""));
  EXPECT_EQ(raw.back(), '\n');

  // The summary and the to-do list come from the budget.
  EXPECT_NE(md.find("- Correzione individuata (costante + focale)"), std::string::npos);
  EXPECT_NE(md.find("- Applicare la correzione con Correggi"), std::string::npos);
  EXPECT_NE(md.find("- Aggiornare le 1 misure in zone cambiate"), std::string::npos);
  // Plates of section 1 and 2 (dz, dz against height, residuals, discarded,
  // height term), each with its file.
  for (int n = 1; n <= 5; ++n) EXPECT_TRUE(std::filesystem::exists(dir / ("tavola_" + std::to_string(n) + ".png")));
  EXPECT_FALSE(std::filesystem::exists(dir / "tavola_6.png"));
}

// The facts keep what the report's own tables leave out or reword: a quarter
// with too few measures for the quadrant table, a layer's name with its
// accented letters as they are, the map's members in byte order of their names.
TEST(MapReport, FactsKeepSmallQuadrantsAndNamesAsTheyAre) {
  SetReportLanguage("it");
  TestFolder dir;
  ReportFixture f;
  f.survey.layers[1].name = "Quote_città";
  f.d.planEstimated = true;
  f.d.quadrants = {{1000, 2000, 1200, 2150, 0.4, -0.2, 0.3, 0.1, 10}, {1200, 2000, 1400, 2150, 0.5, -0.1, 0.2, 0.1, 30}};
  ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), f.in));
  const std::string raw = ReadWholeFile(dir / "facts.json");
  const auto facts = nlohmann::json::parse(raw);
  const auto& tiles = facts["diagnosis"]["plan"]["tiles"];
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0]["measures"], 10);
  EXPECT_EQ(tiles[0]["e_max"].get<double>(), 1200);
  EXPECT_EQ(tiles[0]["north_m"].get<double>(), -0.2);
  EXPECT_NE(raw.find("\"Quote_città\""), std::string::npos);
  EXPECT_EQ(raw.find("\\u"), std::string::npos);
  const std::vector<std::string> order{"contour_interval_m", "contour_levels", "features", "file", "height_m",
                                       "layers", "level_offset_m", "levels", "master_layer", "prior_sigma_contour_m",
                                       "prior_sigma_plan_m", "prior_sigma_spot_m", "scale_basis",
                                       "scale_denominator", "width_m"};
  size_t at = 0;
  for (const std::string& name : order) {
    const size_t next = raw.find("\"" + name + "\"", at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }
}

TEST(MapReport, MissingInputsAndUnusableDiagnoses) {
  SetReportLanguage("it");
  ReportFixture f;
  struct Case {
    const char* what;
    void (*apply)(ReportFixture&);
  };
  const Case missing[] = {{"drawing", [](ReportFixture& x) { x.in.drawing = nullptr; }},
                          {"survey", [](ReportFixture& x) { x.in.survey = nullptr; }},
                          {"measures", [](ReportFixture& x) { x.in.measures = nullptr; }},
                          {"diagnosis", [](ReportFixture& x) { x.in.diagnosis = nullptr; }}};
  for (const Case& c : missing) {
    TestFolder dir;
    ReportFixture x;
    c.apply(x);
    std::string error;
    EXPECT_FALSE(WriteMapUpdateReport(dir.path().string(), x.in, &error)) << c.what;
    EXPECT_EQ(error, "rapporto: dati mancanti");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.what;
  }

  // An error, or no chosen explanation: the report is still written, the facts
  // hold the error alone and the to-do list asks to repeat the analysis.
  for (const char* error : {"troppe poche misure", ""}) {
    TestFolder dir;
    ReportFixture x;
    x.d.error = error;
    x.d.chosen = -1;
    ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), x.in));
    const auto facts = nlohmann::json::parse(ReadWholeFile(dir / "facts.json"));
    EXPECT_EQ(facts["diagnosis"], nlohmann::json({{"error", error}}));
    for (const char* absent : {"before", "budget", "relief_scale_check", "ellipsoid_block", "solution"})
      EXPECT_FALSE(facts.contains(absent)) << absent;
    const std::string md = ReadWholeFile(dir / "report.md");
    EXPECT_NE(md.find(std::string("Diagnosi non possibile: ") + error), std::string::npos);
    EXPECT_NE(md.find(std::string("- Rifare l'analisi con più misure o controllare i dati: ") + error + ".\n"),
              std::string::npos);
    EXPECT_NE(md.find("## 3. Soluzione con il risultato previsto\n\n\n## Cosa resta da fare"), std::string::npos) << md;
    EXPECT_FALSE(std::filesystem::exists(dir / "tavola_1.png"));
  }
}

// A file the disk refuses makes the report fail and names that file; the
// others are still written, and a good run afterwards writes them all.
TEST(MapReport, WriteFailureOfAnyFileIsReported) {
  SetReportLanguage("it");
  for (const char* name : {"facts.json", "report.html", "report.md", "tavola_1.png"}) {
    SCOPED_TRACE(name);
    TestFolder dir;
    ReportFixture x;
    base::InjectAtomicWriteFailure(base::AtomicWriteStep::kWriteTemp, ENOSPC, 1, name);
    std::string error;
    EXPECT_FALSE(WriteMapUpdateReport(dir.path().string(), x.in, &error));
    EXPECT_EQ(error.rfind("non scrivibile: " + (dir / name).string() + " (", 0), 0u) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / name));
    for (const char* other : {"facts.json", "report.html", "report.md"})
      if (std::string(other) != name) EXPECT_TRUE(std::filesystem::exists(dir / other)) << other;
    error.clear();
    EXPECT_TRUE(WriteMapUpdateReport(dir.path().string(), x.in, &error)) << error;
    EXPECT_TRUE(std::filesystem::exists(dir / name));
  }
}

// Generalisation alone, no plan estimate, no structure: nothing to correct.
TEST(MapReport, ConsistentMapNeedsNothing) {
  SetReportLanguage("it");
  TestFolder dir;
  ReportFixture x;
  x.ChooseGeneralisationAlone(-0.4);
  std::fill(x.d.outliers.begin(), x.d.outliers.end(), 0);
  x.in.modelCrs.clear();
  ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), x.in));
  const std::string md = ReadWholeFile(dir / "report.md");
  const auto facts = nlohmann::json::parse(ReadWholeFile(dir / "facts.json"));
  EXPECT_NE(md.find("Carta carta.dxf contro il modello dsm.tif."), std::string::npos);
  EXPECT_NE(md.find("### Generalizzazione delle curve\n\n"), std::string::npos);
  EXPECT_NE(md.find("Nessuna correzione: carta e modello concordano entro la precisione della carta."),
            std::string::npos);
  EXPECT_NE(md.find("Cosa aspettarsi: la carta è già coerente con il rilievo"), std::string::npos);
  EXPECT_NE(md.find("| Oggi |"), std::string::npos);
  EXPECT_EQ(md.find("Dopo la correzione delle quote (prevista)"), std::string::npos);
  EXPECT_EQ(md.find("Cosa garantisce la correzione"), std::string::npos);
  EXPECT_FALSE(facts["budget"]["systematic_errors"].get<bool>());
  EXPECT_FALSE(facts.contains("relief_scale_check"));
  EXPECT_NE(md.find("- Carta e rilievo sono coerenti"), std::string::npos);
  EXPECT_NE(md.find("## Cosa resta da fare\n\nNiente: la carta si può usare così com'è."), std::string::npos);
}

// The words high and low that the contour generalisation puts into its
// sentences read as a sentence in every language: an English comparison and
// the Spanish and Portuguese map (masculine) agreeing with them.
TEST(MapReport, GeneralisationHighAndLowReadInEveryLanguage) {
  struct Case {
    const char* language;
    const char* budgetRow;  // the valley floors first
    const char* plate;      // the ridges first
  };
  const Case cases[] = {
      {"it", "nei fondovalle la carta è più alta del terreno, sui crinali più bassa.",
       "la carta è bassa sui crinali e alta nei fondovalle."},
      {"en", "in the valley floors the map is high compared with the ground, on the ridges low.",
       "the map is low on the ridges and high in the valley floors."},
      {"es", "el mapa está más alto que el terreno, en las crestas más bajo.",
       "el mapa está bajo en las crestas y alto en los fondos de valle."},
      {"pt", "o mapa está mais alto do que o terreno, nas cumeadas mais baixo.",
       "o mapa está baixo nas cumeadas e alto nos fundos de vale."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetReportLanguage(c.language);
    TestFolder dir;
    ReportFixture x;
    x.ChooseGeneralisationAlone(-0.4);  // lower than the ground on the ridges
    ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), x.in));
    const std::string md = ReadWholeFile(dir / "report.md");
    EXPECT_NE(md.find(c.budgetRow), std::string::npos) << md;
    EXPECT_NE(md.find(c.plate), std::string::npos);
  }
  SetReportLanguage("it");
}

// The budget's words follow the measures: the sign of the median difference
// says which of map and survey is higher, and with spot heights as the
// reference class the contour generalisation adds nothing to the budget while
// its row still explains it.
TEST(MapReport, BudgetWordsFollowTheMeasures) {
  SetReportLanguage("it");
  struct Case {
    double median;
    int cls;
    const char* row;
    const char* source;
  };
  const Case cases[] = {
      {-0.4, 0, "| Oggi | 0,6 m (in media la carta è 0,4 m più alta) | Nessun errore sistematico. |", nullptr},
      {0.4, 0, "| Oggi | 0,6 m (in media la carta è 0,4 m più bassa) | Nessun errore sistematico. |", nullptr},
      {0.4, 1, "| Oggi | 0,6 m (in media la carta è 0,4 m più bassa) | Nessun errore sistematico. |",
       "| Generalizzazione delle curve | circa 0,0 m, fino a 0,0 m su creste e valli strette |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    TestFolder dir;
    ReportFixture x;
    x.ChooseGeneralisationAlone(-4);
    for (size_t i = 0; i < x.measures.size(); ++i) {
      x.measures[i].dz = c.median + 0.01 * (static_cast<int>(i % 5) - 2);
      x.measures[i].cls = c.cls;
    }
    x.d.classCount = {0, 0, 0};
    x.d.classCount[c.cls] = 39;
    x.d.classSigma = {0, 0, 0};
    x.d.classSigma[c.cls] = 0.12;
    ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), x.in));
    const std::string md = ReadWholeFile(dir / "report.md");
    const auto budget = nlohmann::json::parse(ReadWholeFile(dir / "facts.json"))["budget"];
    EXPECT_NE(md.find(c.row), std::string::npos) << md;
    EXPECT_NEAR(budget["before_median_m"].get<double>(), c.median, 1e-12);
    if (c.source) {
      EXPECT_NE(md.find(c.source), std::string::npos);
      EXPECT_NE(md.find("(differenza tipica, sui punti quotati)"), std::string::npos);
      EXPECT_EQ(budget["generalisation_typical_m"].get<double>(), 0);
      EXPECT_EQ(budget["generalisation_p98_m"].get<double>(), 0);
    } else {
      // A curvature of up to 0.003 1/m at 4 m per 0.01 1/m: up to 1.2 m on the contours.
      EXPECT_GT(budget["generalisation_p98_m"].get<double>(), 1);
    }
  }
}

// Constant, tilt and dome with a significant plan shift of (3, 4) m: every
// correction block, the plan block and the expectations that include the plan.
TEST(MapReport, PlanShiftAndHeightCorrections) {
  SetReportLanguage("it");
  TestFolder dir;
  ReportFixture x;
  CauseCandidate& ch = x.d.candidates[x.d.chosen];
  ch.label = "costante + basculamento + cupola";
  ch.terms = Constant | Tilt | Dome;
  ch.termValues = {{"costante (m)", 0.8, 0.1},
                   {"basculamento verso est (m/km)", 0.12, 0.02},
                   {"basculamento verso nord (m/km)", -0.05, 0.02}};
  x.d.classSigma = {0.5, 0, 0};
  x.d.planEstimated = true, x.d.shiftSignificant = true;
  x.d.shiftX = 3, x.d.shiftY = 4, x.d.shiftSigmaMax = 0.6, x.d.shiftSigmaMin = 0.3;
  x.survey.sigmaPlan = 2;
  ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), x.in));
  const std::string md = ReadWholeFile(dir / "report.md"), html = ReadWholeFile(dir / "report.html");
  const auto facts = nlohmann::json::parse(ReadWholeFile(dir / "facts.json"));

  std::vector<std::string> titles;
  for (const auto& block : facts["solution"]) titles.push_back(block["title"].get<std::string>());
  EXPECT_EQ(titles, (std::vector<std::string>{"Costante e basculamento", "Cupola", "Planimetria"}));
  const auto& tilt = facts["solution"][0];
  EXPECT_EQ(tilt["Cosa"], "costante 0,80 m, basculamento 0,12 m/km verso est e -0,05 m/km verso nord");
  // 0.1 x 0.5 m over half a block of 2.5 km.
  EXPECT_NE(tilt["Risultato previsto"].get<std::string>().find("(basculamento < 0,02 m/km); residuo 0,50 m."),
            std::string::npos);
  EXPECT_EQ(facts["solution"][1]["Cosa"], "? m al bordo del blocco.");
  const auto& plan = facts["solution"][2];
  EXPECT_EQ(plan["Cosa"], "spostamento di 5,0 m verso nord-est, incertezza 0,6 m.");
  // The residuals spread 0.01 m about the plan part 0.3 + 0.2 m, so their NMAD is 0.01 m.
  EXPECT_EQ(plan["Risultato previsto"],
            "i punti collimati danno 5,0 +- 1,2 m verso nord-est; applicandolo, il residuo delle quote scende da "
            "0,50 a circa 0,01 m.");
  EXPECT_NE(plan["Come si verifica"].get<std::string>().find("meno di 2,0 m"), std::string::npos);
  EXPECT_EQ(md.find("Nessuna correzione: carta e modello"), std::string::npos);

  EXPECT_TRUE(facts["budget"]["plan_open"].get<bool>());
  EXPECT_NE(md.find("Cosa aspettarsi: perché le differenze non vanno a zero"), std::string::npos);
  EXPECT_NE(md.find("| Prima della correzione |"), std::string::npos);
  EXPECT_NE(md.find("| Dopo la correzione planimetrica (prevista) |"), std::string::npos);
  EXPECT_NE(md.find("| Spostamento in pianta non ancora corretto |"), std::string::npos);
  EXPECT_NE(md.find("La carta è spostata di circa 5,0 m"), std::string::npos);
  EXPECT_NE(html.find("dopo la correzione (prevista, con la planimetria)"), std::string::npos);
  EXPECT_NE(md.find("Differenze fra carta e nuovo rilievo, prima e dopo."), std::string::npos);
  EXPECT_NE(md.find("Cosa garantisce la correzione"), std::string::npos);
  EXPECT_NE(md.find("- Spostamento stimato 5,0 m verso nord-est: collimare punti per confermarlo e correggerlo."),
            std::string::npos);
  EXPECT_EQ(md.find("- Planimetria congruente"), std::string::npos);
  EXPECT_NE(md.find("- Per la conferma finale: punti collimati"), std::string::npos);
}

// The diagnosis section's own judgements: the relief-scale check with a
// constant that fits the model's focal length, the signature's focal note in
// pixels, the check left out without a camera height (the height-term plate
// stays), a chosen explanation without a row, and the plan paragraph and
// quadrant table by case.
TEST(MapReport, DiagnosisSectionCases) {
  SetReportLanguage("it");
  const auto section2 = [](const std::string& md) {
    const size_t from = md.find("## 2. Diagnosi"), to = md.find("## 3. Soluzione");
    return from == std::string::npos || to == std::string::npos ? std::string() : md.substr(from, to - from);
  };
  {
    // p = -0.5 %, cameras at 1200 m, terrain at 200 m: an implied constant of
    // 5 m against an estimated 4.2 m (0.3 x 5 = 1.5 > 0.8).
    TestFolder dir;
    ReportFixture x;
    x.d.candidates[x.d.chosen].termValues[0].value = 4.2;
    ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), x.in));
    const std::string md = section2(ReadWholeFile(dir / "report.md"));
    const auto facts = nlohmann::json::parse(ReadWholeFile(dir / "facts.json"));
    EXPECT_NE(md.find("una costante di circa 5,0 m; la costante stimata è 4,20 m: torna, la scala è compatibile con "
                      "la focale del modello."),
              std::string::npos)
        << md;
    EXPECT_TRUE(facts["relief_scale_check"]["fits_model_focal"].get<bool>());
    EXPECT_FALSE(facts.contains("ellipsoid_block"));  // (45 + 4.2) / 1000 is far from 0.5 %
  }
  {
    // The signature without a focal length in millimetres speaks in pixels.
    TestFolder dir;
    ReportFixture x;
    x.in.focalMm = 0, x.in.focalPx = 4000;
    ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), x.in));
    const std::string md = section2(ReadWholeFile(dir / "report.md"));
    const auto facts = nlohmann::json::parse(ReadWholeFile(dir / "facts.json"));
    EXPECT_NE(md.find("dalla scala delle quote 0,50% (focale 4020 - 4020 px contro 4000 px)."), std::string::npos) << md;
    EXPECT_EQ(facts["ellipsoid_block"]["map_focal_mm_low"].get<double>(), 0);
    EXPECT_EQ(facts["ellipsoid_block"]["map_focal_mm_high"].get<double>(), 0);
  }
  {
    // No camera height: no check, no signature, the height-term plate all the same;
    // a chosen explanation that is not valid has no row and the table no best row.
    TestFolder dir;
    ReportFixture x;
    x.in.cameraHeightM = 0;
    x.d.candidates[x.d.chosen].valid = false;
    ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), x.in));
    const std::string full = ReadWholeFile(dir / "report.md"), md = section2(full);
    const std::string html = ReadWholeFile(dir / "report.html");
    const auto facts = nlohmann::json::parse(ReadWholeFile(dir / "facts.json"));
    EXPECT_EQ(md.find("Le quote sono in scala"), std::string::npos);
    EXPECT_FALSE(facts.contains("relief_scale_check"));
    EXPECT_FALSE(facts.contains("ellipsoid_block"));
    EXPECT_NE(md.find("Il solo termine di quota, separato da costante"), std::string::npos);
    EXPECT_EQ(md.find("| scelta: "), std::string::npos);
    EXPECT_EQ(CountOf(md, "| candidata "), 12u);
    const size_t table = html.find("<th>spiegazione</th>");
    ASSERT_NE(table, std::string::npos);
    EXPECT_EQ(CountOf(html.substr(table, html.find("</table>", table) - table), "<tr class=\"best\">"), 0u);
  }
  struct Plan {
    const char* what;
    void (*apply)(HeightDiagnosis&);
    const char* paragraph;
    int quadrantRows;  // -1: no quadrant table
  };
  const Plan plans[] = {
      {"not estimated", [](HeightDiagnosis&) {}, "Planimetria non diagnosticata.", -1},
      {"flat terrain",
       [](HeightDiagnosis& d) {
         d.planEstimated = true, d.flatTerrain = true, d.medianSlope = 0.012;
         d.quadrants = {{1000, 2000, 1200, 2150, 0.5, 0.2, 0, 0, 29}};
       },
       "Il terreno è pianeggiante (pendenza mediana 1,2%): le curve non dicono se la pianta è spostata.", 0},
      {"significant shift",
       [](HeightDiagnosis& d) {
         d.planEstimated = true, d.shiftSignificant = true;
         d.shiftX = 3, d.shiftY = 4, d.shiftSigmaMax = 0.6, d.shiftSigmaMin = 0.3, d.shiftSigmaAngle = 180;
         d.quadrants = {{1000, 2000, 1200, 2150, 2.96, 4.04, 0, 0, 30}, {1200, 2000, 1400, 2150, 3, 4, 0, 0, 29}};
       },
       "Spostamento stimato 5,0 m verso nord-est (incertezza 0,6 m verso ovest, 0,3 m nella direzione meglio "
       "determinata).",
       1},
      {"congruent",
       [](HeightDiagnosis& d) {
         d.planEstimated = true;
         d.shiftX = 0.3, d.shiftY = 0.4, d.shiftSigmaMax = 0.6;
       },
       "Planimetria congruente entro la precisione della carta (spostamento stimato 0,5 m, incertezza fino a 0,6 m).",
       -1},
  };
  for (const Plan& p : plans) {
    SCOPED_TRACE(p.what);
    TestFolder dir;
    ReportFixture x;
    p.apply(x.d);
    ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), x.in));
    const std::string md = section2(ReadWholeFile(dir / "report.md"));
    EXPECT_NE(md.find(p.paragraph), std::string::npos) << md;
    const size_t head = md.find("| quadrante | est (m) | nord (m) | misure |");
    const bool chart = md.find("Spostamento planimetrico stimato dalla morfologia, per quadrante.") != std::string::npos;
    if (p.quadrantRows < 0) {
      EXPECT_EQ(head, std::string::npos);
      EXPECT_FALSE(chart);
      continue;
    }
    ASSERT_NE(head, std::string::npos);
    EXPECT_TRUE(chart);
    EXPECT_EQ(CountOf(md, "| E "), static_cast<size_t>(p.quadrantRows));
    if (p.quadrantRows > 0) EXPECT_NE(md.find("| E 1000..1200, N 2000..2150 | 3,0 | 4,0 | 30 |"), std::string::npos);
  }
}

// The solution blocks of the causes the other cases leave out: a known cause
// (only when the known causes were offered), the local deformation with and
// without its term, the generalisation beside a correction, and the forecast
// of the height scale by what the relief-scale check found, with the tie
// residual of the adjustment when it is known.
TEST(MapReport, SolutionBlocksByCause) {
  SetReportLanguage("it");
  using Pair = std::array<const char*, 3>;  // block title, key, value
  struct Case {
    const char* what;
    void (*apply)(ReportFixture&);
    std::vector<std::string> titles;
    std::vector<Pair> pairs;
    bool nothingToCorrect;
  };
  const char* const kUnchanged = "invariata per costruzione: immagini e orientamenti non cambiano.";
  const Case cases[] = {
      {"known cause",
       [](ReportFixture& x) {
         CauseCandidate& ch = x.d.candidates[x.d.chosen];
         ch.label = "modello sull'ellissoide (EGM2008)", ch.terms = 0, ch.termValues.clear(), ch.knownIndex = 0;
       },
       {"Riferimento delle quote: modello sull'ellissoide (EGM2008)"},
       {Pair{"Riferimento delle quote: modello sull'ellissoide (EGM2008)", "Cosa",
             "la differenza è una causa nota (geoide), esatta, senza parametri."},
        Pair{"Riferimento delle quote: modello sull'ellissoide (EGM2008)", "Risultato previsto",
             "dz medio a 0, residuo 0,12 m."},
        Pair{"Riferimento delle quote: modello sull'ellissoide (EGM2008)", "Parallasse", kUnchanged}},
       false},
      {"known cause not offered",
       [](ReportFixture& x) {
         CauseCandidate& ch = x.d.candidates[x.d.chosen];
         ch.label = "modello sull'ellissoide (EGM2008)", ch.terms = 0, ch.termValues.clear(), ch.knownIndex = 0;
         x.in.knownCauses = nullptr;
       },
       {},
       {},
       true},
      {"local deformation and generalisation",
       [](ReportFixture& x) {
         CauseCandidate& ch = x.d.candidates[x.d.chosen];
         ch.terms = LocalDeformation | Generalisation;
         ch.termValues = {{"deformazione locale (m)", 0.3, 0},
                          {"generalizzazione delle curve (m ogni 0,01 1/m di curvatura)", -0.4, 0.05}};
       },
       {"Deformazione locale", "Generalizzazione delle curve"},
       {Pair{"Deformazione locale", "Cosa", "ampiezza 0,30 m, senza una forma fisica nota."},
        Pair{"Deformazione locale", "Risultato previsto", "residuo 0,12 m."},
        Pair{"Deformazione locale", "Parallasse", kUnchanged},
        Pair{"Generalizzazione delle curve", "Cosa", "-40,0 m per 1/m di curvatura."},
        Pair{"Generalizzazione delle curve", "Risultato previsto", "nessuno."},
        Pair{"Generalizzazione delle curve", "Come si verifica", "-"}},
       false},
      {"local deformation without its term",
       [](ReportFixture& x) {
         CauseCandidate& ch = x.d.candidates[x.d.chosen];
         ch.terms = LocalDeformation, ch.termValues.clear();
       },
       {"Deformazione locale"},
       {Pair{"Deformazione locale", "Cosa", "ampiezza ? m, senza una forma fisica nota."}},
       false},
      // p = -0.5 %, cameras 1000 m above the terrain: a constant of -40 m does
      // not fit the model's focal length.
      {"scale, focal does not fit",
       [](ReportFixture&) {},
       {"Costante e basculamento", "Quote in scala"},
       {Pair{"Quote in scala", "Risultato previsto",
             "la costante non torna con una focale sbagliata: lasciata libera, la focale cambia di meno dello 0,05% e "
             "la scala resta; è della carta (o una deformazione del blocco) e si corregge in uscita."},
        Pair{"Quote in scala", "Parallasse",
             "con la focale nella compensazione: da verificare: il residuo dei punti di legame deve restare quello "
             "della compensazione; se cresce, la carta forza il blocco e la correzione va in uscita. In uscita: "
             "invariata per costruzione: immagini e orientamenti non cambiano."}},
       false},
      {"scale, focal fits, tie residual known",
       [](ReportFixture& x) {
         x.d.candidates[x.d.chosen].termValues[0].value = 4.2;
         x.in.tieRmsPx = 0.45;
       },
       {"Costante e basculamento", "Quote in scala"},
       {Pair{"Quote in scala", "Cosa", "-0,50 m ogni 100 m di dislivello (scala delle quote del -0,50%)."},
        Pair{"Quote in scala", "Risultato previsto",
             "è compatibile con la focale del modello: lasciata libera, cambia del 0,50% e la scala sparisce."},
        Pair{"Quote in scala", "Parallasse",
             "con la focale nella compensazione: da verificare: il residuo dei punti di legame deve restare 0,45 px; "
             "se cresce, la carta forza il blocco e la correzione va in uscita. In uscita: invariata per costruzione: "
             "immagini e orientamenti non cambiano."},
        Pair{"Costante e basculamento", "Parallasse",
             "se si ricompensa, da verificare: il residuo dei punti di legame deve restare 0,45 px; se cresce, la "
             "carta forza il blocco e la correzione va in uscita. Se in uscita, invariata: tutto il blocco si muove "
             "insieme (similitudine)."}},
       false},
      {"scale, no camera height",
       [](ReportFixture& x) { x.in.cameraHeightM = 0; },
       {"Costante e basculamento", "Quote in scala"},
       {Pair{"Quote in scala", "Risultato previsto",
             "se è la focale del modello, cambia di circa il 0,50%; se cambia di meno di un decimo di quel valore, "
             "la scala è della carta e si corregge in uscita."}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder dir;
    ReportFixture x;
    c.apply(x);
    ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), x.in));
    const std::string md = ReadWholeFile(dir / "report.md");
    const auto facts = nlohmann::json::parse(ReadWholeFile(dir / "facts.json"));
    std::vector<std::string> titles;
    if (facts.contains("solution"))
      for (const auto& block : facts["solution"]) titles.push_back(block["title"].get<std::string>());
    EXPECT_EQ(titles, c.titles);
    for (const Pair& p : c.pairs) {
      const auto block = std::find(titles.begin(), titles.end(), p[0]);
      ASSERT_NE(block, titles.end()) << p[0];
      EXPECT_EQ(facts["solution"][static_cast<size_t>(block - titles.begin())][p[1]], p[2]) << p[0] << " / " << p[1];
    }
    EXPECT_EQ(md.find("Nessuna correzione: carta e modello concordano entro la precisione della carta.") !=
                  std::string::npos,
              c.nothingToCorrect);
  }
}

// Fewer than 20 usable measures of the reference class: no expectations and
// no budget, so the summary and the to-do list treat the correction as absent.
TEST(MapReport, TooFewMeasuresForTheBudget) {
  SetReportLanguage("it");
  TestFolder dir;
  ReportFixture x;
  for (size_t i = 19; i < x.d.outliers.size(); ++i) x.d.outliers[i] = 1;
  ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), x.in));
  const std::string md = ReadWholeFile(dir / "report.md");
  const auto facts = nlohmann::json::parse(ReadWholeFile(dir / "facts.json"));
  EXPECT_FALSE(facts.contains("budget"));
  const size_t last = md.find("Per la conferma finale: punti collimati o noti al cliente stabiliscono quale prodotto "
                              "seguire; le previsioni sopra servono a riconoscerlo.");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(md.find("Cosa aspettarsi"), std::string::npos);
  EXPECT_LT(last, md.find("## Cosa resta da fare"));
  EXPECT_EQ(md.find("- Correzione individuata"), std::string::npos);
  EXPECT_EQ(md.find("- Applicare la correzione"), std::string::npos);
  EXPECT_EQ(md.find("- Per la conferma finale"), std::string::npos);
}

// The Italian report writes its accented letters ("è", "più", "perché"), not
// a vowel and an apostrophe; the English report of the same cases finds every
// one of its texts in the table, so no Italian accent or word is left in it.
// An elision ("l'ellissoide", "c'è") keeps its apostrophe.
TEST(MapReport, ItalianWritesItsAccentsAndEveryTextHasItsEnglish) {
  // A word ending in a vowel and an apostrophe, other than the truncated "po'".
  const std::regex apostropheAccent("(^|[^A-Za-z])(?!po')[A-Za-z]*[aeiouAEIOU]'(?![A-Za-z])");
  for (size_t i = 0; i < kReportTextRowCount; ++i)
    EXPECT_FALSE(std::regex_search(kReportTextRows[i].italian, apostropheAccent)) << kReportTextRows[i].italian;

  struct Case {
    const char* what;
    void (*apply)(ReportFixture&);
  };
  const Case cases[] = {
      {"scale and constant", [](ReportFixture&) {}},
      {"plan shift, tilt and dome",
       [](ReportFixture& x) {
         CauseCandidate& ch = x.d.candidates[x.d.chosen];
         ch.label = "costante + basculamento + cupola";
         ch.terms = Constant | Tilt | Dome;
         ch.termValues = {{"costante (m)", 0.8, 0.1}, {"basculamento verso est (m/km)", 0.12, 0.02}};
         x.d.classSigma = {0.5, 0, 0};
         x.d.withinTolerance = false;
         x.d.planEstimated = true, x.d.shiftSignificant = true;
         x.d.shiftX = 3, x.d.shiftY = 4, x.d.shiftSigmaMax = 0.6, x.d.shiftSigmaMin = 0.3;
         x.survey.sigmaPlan = 2;
       }},
      {"consistent map",
       [](ReportFixture& x) {
         x.ChooseGeneralisationAlone(-0.4);
         std::fill(x.d.outliers.begin(), x.d.outliers.end(), 0);
       }},
      {"flat terrain, known cause",
       [](ReportFixture& x) {
         CauseCandidate& ch = x.d.candidates[x.d.chosen];
         ch.label = "modello sull'ellissoide (EGM2008)", ch.terms = 0, ch.termValues.clear(), ch.knownIndex = 0;
         x.d.planEstimated = true, x.d.flatTerrain = true, x.d.medianSlope = 0.012;
       }},
      {"no camera height, local deformation",
       [](ReportFixture& x) {
         x.in.cameraHeightM = 0;
         CauseCandidate& ch = x.d.candidates[x.d.chosen];
         ch.terms = LocalDeformation | Focal;
         ch.termValues = {{"deformazione locale (m)", 0.3, 0},
                          {"proporzionale alla quota (m ogni 100 m di dislivello)", -0.5, 0}};
       }},
  };
  // The Italian accented vowels in UTF-8 and a few Italian words: none belongs
  // in an English text, and none is in the fixture's names.
  const char* const kItalianInEnglish[] = {"\xC3\xA0", "\xC3\xA8", "\xC3\xA9", "\xC3\xAC", "\xC3\xB2",
                                           "\xC3\xB9", "\xC3\x88", " della ", " delle ", " che ", " non ",
                                           " il ", " di ", " la ", " con "};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* language : {"it", "en"}) {
      SetReportLanguage(language);
      TestFolder dir;
      ReportFixture x;
      c.apply(x);
      ASSERT_TRUE(WriteMapUpdateReport(dir.path().string(), x.in));
      for (const char* name : {"report.html", "report.md"}) {
        const std::string text = ReadWholeFile(dir / name);
        std::smatch found;
        EXPECT_FALSE(std::regex_search(text, found, apostropheAccent))
            << language << " " << name << ": " << found.str() << " in ..."
            << text.substr(static_cast<size_t>(std::max<std::ptrdiff_t>(0, found.position() - 80)), 160);
        if (std::string(language) == "it") {
          EXPECT_NE(text.find("\xC3\xA8"), std::string::npos) << name;  // è
          continue;
        }
        for (const char* italian : kItalianInEnglish) {
          const size_t at = text.find(italian);
          EXPECT_EQ(at, std::string::npos)
              << name << ": an Italian text without its English: ..." << text.substr(at < 80 ? 0 : at - 80, 160);
        }
      }
    }
  }
  SetReportLanguage("it");
}

}  // namespace
}  // namespace lumetra::mapupdate
