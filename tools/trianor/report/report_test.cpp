// The report's number formats, document rendering, charts and writer.
#include "tools/trianor/report/report.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tools/trianor/camera_model.h"
#include "tools/trianor/report/report_charts.h"
#include "tools/trianor/report/report_document.h"
#include "tools/trianor/report/report_text.h"
#include "tools/trianor/report/svg_canvas.h"
#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

namespace fs = std::filesystem;

struct LanguageScope {
  explicit LanguageScope(int language) { SetReportLanguage(language); }
  ~LanguageScope() { SetReportLanguage(0); }
};

TEST(ReportText, NumbersFollowTheLanguage) {
  struct Case {
    int language;
    const char* decimal;   // FormatDecimal(1234.5, 1)
    const char* count;     // FormatCount(1234567)
    const char* sigma;     // FormatValueSigma(0.0123, 0.004)
  };
  const Case cases[] = {
      {0, "1234,5", "1.234.567", "1,2 \xC2\xB1 0,4"},
      {1, "1234.5", "1,234,567", "1.2 \xC2\xB1 0.4"},
      {2, "1234,5", "1\xE2\x80\xAF" "234\xE2\x80\xAF" "567", "1,2 \xC2\xB1 0,4"},
      {3, "1234,5", "1.234.567", "1,2 \xC2\xB1 0,4"},
  };
  for (const Case& c : cases) {
    LanguageScope scope(c.language);
    EXPECT_EQ(FormatDecimal(1234.5, 1), c.decimal) << c.language;
    EXPECT_EQ(FormatCount(1234567), c.count) << c.language;
    EXPECT_EQ(FormatValueSigma(0.0123, 0.004), c.sigma) << c.language;
  }
  EXPECT_EQ(FormatCount(999), "999");
  EXPECT_EQ(FormatCount(-1234), "-1.234");
  EXPECT_EQ(FormatValueSigma(0.0123, 0), "1,2");
  EXPECT_EQ(ReportLanguageFromCode("pt"), 5);
  for (const char* code : {"pt-BR", "EN", "it", ""}) EXPECT_EQ(ReportLanguageFromCode(code), 0) << code;
  {
    LanguageScope scope(5);
    EXPECT_STREQ(ReportHtmlLanguage(), "pt-BR");
    EXPECT_STREQ(ReportTranslate("Quota"), "Altura");
  }
  // Italian, a language out of range and a text without a row give the
  // argument itself back; a language given names the row's text whatever the
  // report's language.
  const char* quota = "Quota";
  const char* unknown = "a text without a row";
  EXPECT_EQ(ReportTranslate(quota), quota);
  for (const int language : {0, 1, 5, 6, -1}) EXPECT_EQ(ReportTranslate(unknown, language), unknown) << language;
  EXPECT_EQ(ReportTranslate(quota, 6), quota);
  EXPECT_STREQ(ReportTranslate(quota, 3), "H\xC3\xB6he");
  EXPECT_STREQ(ReportTranslate("Sintesi", 1), "Summary");
  EXPECT_EQ(EscapeXml("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c'");
  EXPECT_EQ(RampColour(-1), "#440154");
  EXPECT_EQ(RampColour(0.5), "#21908d");
  EXPECT_EQ(RampColour(5), "#fde725");
  EXPECT_DOUBLE_EQ(NiceStep(1, 6), 0.2);
}

// The conversions of a printf format in order ("%s", "%.2f", "%%", ...).
std::vector<std::string> Conversions(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 1)) {
    const size_t end = text.find_first_of("%dsfzu", i + 1);
    const size_t last = end == std::string::npos ? text.size() - 1 : (text[end] == 'z' ? end + 1 : end);
    out.push_back(text.substr(i, last - i + 1));
    i = last;
  }
  return out;
}

// Every row has its five languages, with the key's conversions and its
// Markdown marks, so a translated format takes the same arguments.
TEST(ReportText, EveryRowHasFiveLanguagesWithTheSameConversions) {
  const std::vector<std::string> keys = ReportTranslationKeys();
  ASSERT_EQ(keys.size(), 170u);
  // The rows keep the report's order: the figures' labels first, the summary
  // heading after the title sentence, and last the title prefix, the run's
  // phases and its adjustment stages.
  EXPECT_EQ(keys.front(), "Est - %.0f [m]");
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 22, keys.begin() + 25),
            (std::vector<std::string>{"Sintesi", "Immagini orientate", "%d su %zu"}));
  EXPECT_EQ(std::vector<std::string>(keys.end() - 13, keys.end()),
            (std::vector<std::string>{"Aerotriangolazione - ", "Lettura immagini ed EXIF",
                                      "Estrazione dei punti (SIFT)", "Corrispondenze e verifica geometrica",
                                      "Tracce dei punti di legame", "Orientamento iniziale", "Compensazione a fasci",
                                      "Scrittura dei risultati", "Rapporto",
                                      "Compensazione robusta, calibrazione principale", "Compensazione robusta",
                                      "Compensazione robusta con autocalibrazione completa",
                                      "Compensazione finale (minimi quadrati)"}));
  for (const std::string& key : keys) {
    for (int language = 1; language <= 5; ++language) {
      LanguageScope scope(language);
      const std::string text = ReportTranslate(key.c_str());
      EXPECT_FALSE(text.empty()) << key << " " << language;
      EXPECT_EQ(Conversions(text), Conversions(key)) << key << " " << language;
      EXPECT_EQ(std::count(text.begin(), text.end(), '`'), std::count(key.begin(), key.end(), '`')) << key;
      EXPECT_EQ(text.find("**") == std::string::npos, key.find("**") == std::string::npos) << key;
      // Long sentences are Italian only in Italian.
      if (key.size() > 40) EXPECT_NE(text, key) << key << " " << language;
    }
  }
  const char* summary[] = {"Summary", "Synth\xC3\xA8se", "Zusammenfassung", "Resumen", "Resumo"};
  for (int language = 1; language <= 5; ++language) {
    LanguageScope scope(language);
    EXPECT_STREQ(ReportTranslate("Sintesi"), summary[language - 1]);
    EXPECT_STREQ(ReportTranslate("sintesi"), "sintesi");
    EXPECT_STREQ(ReportTranslate("Aerotriangolazione -"), "Aerotriangolazione -");
  }
  // The Italian texts write their accents: "più", "è", not an apostrophe.
  for (const std::string& key : keys) {
    EXPECT_EQ(key.find("vavizizi"), std::string::npos) << key;
    EXPECT_EQ(key.find("piu'"), std::string::npos) << key;
    EXPECT_EQ(key.find(" e' "), std::string::npos) << key;
    EXPECT_EQ(key.find("c'e'"), std::string::npos) << key;
  }
}

TEST(ReportText, ArrowHeadsAndAxes) {
  SvgCanvas shortArrow(10, 10);
  shortArrow.Arrow(0, 0, 3, 0, "#000", 1);
  EXPECT_EQ(shortArrow.Finish().find("<path"), std::string::npos);
  SvgCanvas arrow(10, 10);
  arrow.Arrow(0, 0, 3.75, 0, "#000", 1);
  EXPECT_NE(arrow.Finish().find("<path d=\"M3.75 0.00 L"), std::string::npos);
  SvgCanvas axes(100, 100);
  PlotFrame{10, 10, 80, 80, 0, 1, 0, 1}.DrawAxes(axes, "", "", -1, -1);
  const std::string svg = axes.Finish();
  for (const char* tick : {">0,0</text>", ">0,2</text>", ">1,0</text>"}) EXPECT_NE(svg.find(tick), std::string::npos);
  EXPECT_EQ(svg.find("rotate("), std::string::npos);  // no titles
}

TEST(ReportDocument, RendersMarkdownAndHtml) {
  ReportDocument doc;
  doc.AddHeading(2, "A **b**");
  doc.AddParagraph("x **bold** `code` * <&>");
  std::vector<std::string> header{"h1", "h2", "h3"};
  std::vector<std::vector<std::string>> rows{{"a|b", "2", "3"}};
  std::string align = "lr";
  doc.AddTable(header, rows, align, false, "cap|tion");
  EXPECT_TRUE(header.empty());
  std::vector<std::string> h2;
  std::vector<std::vector<std::string>> r2;
  std::string a2;
  doc.AddTable(h2, r2, a2, true, "");
  std::string svg = "<svg></svg>";
  doc.AddFigure("f.svg", svg, "Fig");
  std::vector<std::string> items{"one **open"};
  doc.AddList(items);

  const std::string md = doc.RenderMarkdown("T");
  EXPECT_EQ(md,
            "# T\n\n## A **b**\n\nx **bold** `code` * <&>\n\n*cap|tion*\n\n| h1 | h2 | h3 |\n| :--- | ---: | :--- |\n"
            "| a\\|b | 2 | 3 |\n\n|\n|\n\n![Fig](report_files/f.svg)\n\n*Fig*\n\n- one **open\n\n");
  const std::string html = doc.RenderHtml("T & U");
  EXPECT_EQ(html.rfind("<!doctype html>\n<html lang=\"it\"><head><meta charset=\"utf-8\">", 0), 0u);
  for (const char* part :
       {"<title>T &amp; U</title>", "<h2>A **b**</h2>\n",
        "<p>x <strong>bold</strong> <code>code</code> * &lt;&amp;&gt;</p>\n",
        "<p><em>cap|tion</em></p><div class=\"scroll\"><table><thead><tr><th>h1</th><th class=\"r\">h2</th><th>h3</th>"
        "</tr></thead><tbody><tr><td>a|b</td><td class=\"r\">2</td><td>3</td></tr></tbody></table></div>\n",
        "<details><summary></summary><div class=\"scroll\"><table><thead><tr></tr></thead><tbody></tbody></table></div>"
        "</details>\n",
        "<figure><svg></svg><figcaption>Fig</figcaption></figure>\n", "<ul><li>one <strong>open</li></ul>\n",
        "</main></body></html>\n"})
    EXPECT_NE(html.find(part), std::string::npos) << part;
}

TEST(ReportCharts, BinsAndEmptyInputs) {
  // A value at xMax, one beyond it and a negative one: last and first bins.
  const std::string histogram = HistogramChart({1.0, 50.0, -3.0}, 1.0, 2, "x", "y", "#0b8a8f", 1);
  EXPECT_NE(histogram.find("</svg>"), std::string::npos);
  AtRun empty;
  std::array<long, 12> cells{};
  EXPECT_EQ(CoverageChart(empty, cells), "");
  double scale = 0;
  BlockPlanChart(empty, &scale);
  EXPECT_EQ(scale, 1);
  AtCamera camera;
  camera.widthPx = 6000;
  camera.heightPx = 4000;
  camera.params.f = 5000;
  double largest = -1;
  const std::string sensor = CellResidualChart(camera, {}, {}, 0, &largest);
  EXPECT_NE(sensor.find(">0,000 px</text>"), std::string::npos);
  // 16 x 11 cells, each a grey dot without residuals.
  size_t dots = 0;
  for (size_t at = sensor.find("<circle"); at != std::string::npos; at = sensor.find("<circle", at + 1)) ++dots;
  EXPECT_EQ(dots, 16u * 11u);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string PolylinePoints(const std::string& svg, size_t which) {
  size_t at = svg.find("<polyline");
  for (size_t i = 0; i < which && at != std::string::npos; ++i) at = svg.find("<polyline", at + 1);
  if (at == std::string::npos) return "(none)";
  const size_t from = svg.find("points=\"", at) + 8;
  return svg.substr(from, svg.find('"', from) - from);
}

TEST(ReportCharts, ScalesTicksAndBarsFollowTheirData) {
  // Values of at most 1: the axis tops at 1.1 with a tick every 0.2, labelled
  // with the truncated integers; with no bars the grid, frame and titles stay.
  const char* tick = "text-anchor=\"end\" fill=\"#5f6b73\" font-size=\"11.0\" >";
  for (const std::vector<BarItem>& items : {std::vector<BarItem>{{"a", 1}, {"b", 0.5}}, std::vector<BarItem>{}}) {
    const std::string bars = BarChart(items, "classe", "punti", "#123456");
    EXPECT_EQ(Occurrences(bars, "stroke=\"#e3e7ea\""), 6u);
    EXPECT_EQ(Occurrences(bars, std::string(tick) + "0</text>"), 5u);
    EXPECT_EQ(Occurrences(bars, std::string(tick) + "1</text>"), 1u);
    EXPECT_EQ(Occurrences(bars, "fill=\"#123456\""), items.size());
    EXPECT_NE(bars.find(">classe</text>"), std::string::npos);
    EXPECT_NE(bars.find(">punti</text>"), std::string::npos);
  }

  // A value at xMax and one far beyond it share the last bin, a negative one
  // takes the first: heights 1 and 2 on an axis that tops at 2.16.
  const std::string histogram = HistogramChart({1.0, 50.0, -3.0}, 1.0, 2, "x", "y", "#123456", 1);
  EXPECT_NE(histogram.find("<rect x=\"70.50\" y=\"159.63\" width=\"319.00\" height=\"120.37\" fill=\"#123456\""),
            std::string::npos);
  EXPECT_NE(histogram.find("<rect x=\"390.50\" y=\"39.26\" width=\"319.00\" height=\"240.74\" fill=\"#123456\""),
            std::string::npos);

  // A camera without distortion: a flat curve at 0, in the middle of -0.08..0.08.
  AtCamera flat;
  flat.widthPx = 6000;
  flat.heightPx = 4000;
  flat.params.f = 5000;
  EXPECT_EQ(Occurrences(PolylinePoints(RadialDistortionChart(flat), 0), ",150.00 "), 101u);

  // Symmetric series from -3 to 1 span -3.3..3.3; empty series keep a polyline
  // without points and their legend entries.
  EXPECT_EQ(PolylinePoints(ImageSeriesChart({{-3, 1}}, {"#111111"}, {"s"}, "y", true), 0), "80.00,268.18 700.00,110.61 ");
  const std::string empty = ImageSeriesChart({{}, {}}, {"#111111", "#222222"}, {"Est", "Nord"}, "y", false);
  EXPECT_EQ(Occurrences(empty, "points=\"\""), 2u);
  EXPECT_NE(empty.find(">Est</text>"), std::string::npos);
  EXPECT_NE(empty.find(">Nord</text>"), std::string::npos);
}

TEST(ReportCharts, SensorZonesOfEachCamera) {
  // Rows of the sensor grid from its aspect, 16 columns, at least 4 rows.
  const struct {
    int width, height;
    size_t rows;
  } grids[] = {{6000, 4000, 11}, {4000, 3000, 12}, {8000, 1000, 4}};
  for (const auto& g : grids) {
    AtCamera camera;
    camera.widthPx = g.width;
    camera.heightPx = g.height;
    EXPECT_EQ(Occurrences(CellResidualChart(camera, {}, {}, 0, nullptr), "<circle"), 16 * g.rows) << g.width;
  }

  // 1600 x 1200: cells of 100 px, 12 rows, drawn 45 px apart. A cell with 19
  // residuals stays a dot and is not the largest mean; one with 20 draws its
  // mean arrow 40.5 px long; residuals of another camera's image do not count.
  AtCamera camera;
  camera.widthPx = 1600;
  camera.heightPx = 1200;
  std::vector<AtImage> images(2);
  images[0].cameraIndex = 0;
  images[1].cameraIndex = 1;
  std::vector<ImageResidual> residuals;
  for (int i = 0; i < 19; ++i) residuals.push_back({0, 50, 50, 3, 0});
  for (int i = 0; i < 30; ++i) residuals.push_back({1, 250, 50, 9, 0});
  double largest = -1;
  std::string sensor = CellResidualChart(camera, residuals, images, 0, &largest);
  EXPECT_EQ(Occurrences(sensor, "<circle"), 192u);
  EXPECT_NE(sensor.find(">0,000 px</text>"), std::string::npos);
  for (int i = 0; i < 20; ++i) residuals.push_back({0, 150, 50, 0.5, 0});
  sensor = CellResidualChart(camera, residuals, images, 0, &largest);
  EXPECT_DOUBLE_EQ(largest, 0.5);
  EXPECT_EQ(Occurrences(sensor, "<circle"), 191u);
  EXPECT_NE(sensor.find("x1=\"87.50\" y1=\"42.50\" x2=\"128.00\" y2=\"42.50\" stroke=\"#0b8a8f\""), std::string::npos);
  EXPECT_NE(sensor.find(">0,500 px</text>"), std::string::npos);
}

AtRun SmallRun() {
  AtRun run;
  AtCamera camera;
  camera.name = "cam";
  camera.widthPx = 400;
  camera.heightPx = 300;
  camera.params.f = camera.prior.f = 400;
  camera.params.cx = camera.prior.cx = 200;
  camera.params.cy = camera.prior.cy = 150;
  camera.imageCount = 2;
  run.cameras.push_back(camera);
  for (int i = 0; i < 2; ++i) {
    AtImage image;
    image.name = "img" + std::to_string(i);
    image.cameraIndex = 0;
    image.oriented = true;
    image.rotation = {1, 0, 0, 0, -1, 0, 0, 0, -1};  // looking down
    image.centre = {i * 20.0, 0, 100};
    image.hasGnss = true;
    image.rmsPx = 0.3;
    run.images.push_back(image);
    ProjectedImage pose;
    pose.imageIndex = i;
    pose.centre = image.centre;
    pose.hasGnssResidual = true;
    pose.gnssResidual = {0.3, -0.4, 0.1};
    run.output.images.push_back(pose);
  }
  for (int k = 0; k < 30; ++k) {
    Track track;
    track.valid = true;
    track.position = {k % 6 * 4.0, k / 6 * 4.0 - 8, 0};
    for (int i = 0; i < 2; ++i) {
      const auto pixel = ProjectPoint(run.cameras[0], run.images[static_cast<size_t>(i)], track.position);
      if (pixel) track.observations.push_back(TrackObservation{i, k, pixel->u + 0.2, pixel->v});
    }
    run.tracks.push_back(track);
  }
  GroundPoint control;
  control.name = "GCP1";
  control.solved = true;
  control.measurements.resize(2);
  control.residual = {0.01, 0.02, -0.03};
  run.groundPoints.push_back(control);
  GroundPoint check = control;
  check.name = "CHK1";
  check.isCheck = true;
  check.measurements.resize(1);
  run.groundPoints.push_back(check);
  AdjustStageResult stage{57, 3, true, 0.3, 0};
  stage.name = "Compensazione robusta";
  stage.rejected = 1234;
  stage.thresholdPx = 2.5;
  run.adjustStages.push_back(stage);
  AdjustStageResult last{9, 1, false, 0.31, 1.02};
  last.name = "Compensazione finale (minimi quadrati)";
  run.adjustStages.push_back(last);

  run.stageTimes = {{"Orientamento iniziale", 30}, {"Compensazione a fasci", 60}};
  run.verdict.reasons.push_back({"rms_high", 1, 1.25, 1.0, ""});
  run.verdict.reasons.push_back({"a_new_code", 0, 0, 0, ""});
  run.crs = "EPSG:32632";
  return run;
}

// 25 nadir images over the middle of a 200 x 20 m strip of tie points: 120
// columns of 1.67 m by 12 rows; the cells they see take the top of the ramp
// and the legend tops at 20. Of 120,000 tracks every second one is sampled,
// so the odd ones, far to the north, leave the extent alone.
TEST(ReportCharts, CoverageCountsTheImagesOverEachCell) {
  AtRun run = SmallRun();
  const AtImage nadir = run.images[0];
  run.images.assign(25, nadir);
  for (AtImage& image : run.images) image.centre = {0, 0, 100};
  run.tracks.assign(120'000, Track{});
  for (size_t t = 0; t < run.tracks.size(); ++t) {
    run.tracks[t].valid = true;
    run.tracks[t].position = t % 2 ? Vec3d{0, 5000, 40} : Vec3d{t % 4 ? 100.0 : -100.0, t % 8 < 4 ? 10.0 : -10.0, 0};
  }
  std::array<long, 12> histogram{};
  histogram.fill(-1);
  const std::string coverage = CoverageChart(run, histogram);
  long cells = 0;
  for (const long c : histogram) cells += c;
  EXPECT_EQ(cells, 12 * 120);
  for (int n = 1; n < 11; ++n) EXPECT_EQ(histogram[static_cast<size_t>(n)], 0) << n;
  EXPECT_GT(histogram[11], 0);
  EXPECT_GT(histogram[0], 0);
  const std::string top = "fill=\"" + RampColour(1) + "\"";
  // The seen cells, and the top swatch of the legend's 40.
  EXPECT_EQ(static_cast<long>(Occurrences(coverage, top)), histogram[11] + 1);
  EXPECT_NE(coverage.find(">20</text>"), std::string::npos);
}

TEST(ReportWriter, WritesTheSectionsInTheLanguageAsked) {
  testing::TempFolder folder("report_writer");
  AtRun run = SmallRun();
  // A stage that summed no iterations shows those of its last solve; a stage
  // name without a row stays Italian.
  AdjustStageResult again{0, 1, true, 0, 0};
  again.lastIterations = 4;
  again.name = "Compensazione finale (minimi quadrati), GNSS allargato";
  run.adjustStages.push_back(again);
  std::string error;
  ASSERT_TRUE(WriteReport(folder.path(), run, {"Volo 12", "/data/volo", "en"}, &error)) << error;
  const std::string md = testing::ReadText(folder.path() / "report.md");
  for (const char* part : {"# Aerial triangulation - Volo 12\n", "| Oriented images | 2 of 2 |",
                           "| Tie points | 30 |", "| Total time | 1.5 min |", "| Control / check points | 1 / 1 |",
                           "RMS of the image residuals 1.25 px (above 1.0 px)", "## To improve further\n\n- a_new_code",
                           "| Robust adjustment | 0 | 0 | 57 (3\xC3\x97) | 0.300 | - | 1,234 (> 2.50 px) |",
                           "| Final adjustment (least squares) | 0 | 0 | 9 | 0.310 | 1.020 | - |",
                           "| Compensazione finale (minimi quadrati), GNSS allargato | 0 | 0 | 4 | 0.000 | 0.000 | - |",
                           "| GCP1 | control | 2 | 1.0 | 2.0 | -3.0 |", "| CHK1 | check | 1 | - | - | - |",
                           "lat 0.0000000"})
    EXPECT_NE(md.find(part), std::string::npos) << part;
  EXPECT_NE(testing::ReadText(folder.path() / "report.html").find("<html lang=\"en\">"), std::string::npos);
  for (const char* figure : {"blocco.svg", "copertura.svg", "molteplicita.svg", "residui.svg", "rms_immagini.svg",
                             "gnss.svg", "sensore_1.svg", "distorsione_1.svg"})
    EXPECT_TRUE(fs::exists(folder.path() / "report_files" / figure)) << figure;

  // Italian by default; a figure folder that cannot be made stops before the texts.
  testing::TempFolder blocked("report_blocked");
  testing::WriteText(blocked.path() / "report_files", "a file");
  EXPECT_FALSE(WriteReport(blocked.path(), run, {"Volo 12", "/data/volo", ""}, &error));
  EXPECT_EQ(error, "cannot write the report figures in " + (blocked.path() / "report_files").string());
  EXPECT_FALSE(fs::exists(blocked.path() / "report.md"));
  ASSERT_TRUE(WriteReport(folder.path(), run, {"Volo 12", "/data/volo", "it"}, &error)) << error;
  EXPECT_NE(testing::ReadText(folder.path() / "report.md").find("| Tempo totale | 1,5 min |"), std::string::npos);

  // Under the ground control rules the paragraph says how the GNSS took part:
  // kept at its weight to shape the block (its strips take the shift), or
  // loosened to 10 m.
  const std::string shape = "Punti d'appoggio vincolanti: i punti d'appoggio decidono dove sta il blocco e come "
                            "\xC3\xA8 inclinato;";
  const std::string loose = "Punti d'appoggio vincolanti: nella compensazione finale i punti d'appoggio pesano 5 mm";
  struct Rules {
    bool shapeOnly, strips;
    const std::string* paragraph;
  };
  for (const Rules& r : {Rules{true, true, &shape}, Rules{true, false, &loose}, Rules{false, true, &loose}}) {
    AtRun ruled = run;
    ruled.controlRulesApplied = true;
    ruled.gnssShapeOnly = r.shapeOnly;
    if (r.strips) ruled.strips.resize(1);
    if (r.strips) ruled.strips[0].images = {0, 1};
    ASSERT_TRUE(WriteReport(folder.path(), ruled, {"Volo 12", "/data/volo", ""}, &error)) << error;
    const std::string text = testing::ReadText(folder.path() / "report.md");
    EXPECT_NE(text.find(*r.paragraph), std::string::npos) << r.shapeOnly << r.strips;
    EXPECT_EQ(text.find(r.paragraph == &shape ? loose : shape), std::string::npos) << r.shapeOnly << r.strips;
  }
}

// The systematic models, the cameras and the exterior orientations show a
// value's sigma only where it was estimated, bold correlations above 0.9, a
// millimetre focal length only with a pixel size, one pair of figures per
// camera; the origin keeps its point in every language.
TEST(ReportWriter, SystematicsCamerasAndPosesShowWhatWasEstimated) {
  testing::TempFolder folder("report_models");
  AtRun run = SmallRun();
  AtCamera& lever = run.cameras[0];
  lever.lever = {0.1, -0.25, 0.05};
  lever.leverEstimated = true;
  lever.leverSigma = {0.004, 0.004, 0.01};
  lever.boresight = {0.01, 0, 0};
  lever.boresightEstimated = true;
  lever.pixelSizeMm = 0.0039;
  lever.hasCovariance = true;
  lever.sigmas = {1, 0.25, 0.25};
  for (int i = 0; i < 9; ++i) lever.correlation[static_cast<size_t>(10 * i)] = 1;
  lever.correlation[1] = lever.correlation[9] = -0.93;
  lever.correlation[2] = lever.correlation[18] = 0.9;
  AtCamera plain;
  plain.name = "plain";
  plain.widthPx = 6000;
  plain.heightPx = 4000;
  plain.imageCount = 120;
  plain.boresight = {0.02, 0, 0};  // not adjusted: not shown
  run.cameras.push_back(plain);
  plain.name = "third";
  run.cameras.push_back(plain);
  Strip strip;
  strip.images = {0, 1};
  strip.offset = {0.123, 0.123, 0};
  strip.sigmas = {0, 0.004};
  run.strips.push_back(strip);
  run.output.images[1].hasSigmas = true;
  run.output.images[1].sigmas = {0.012, 0.015, 0.03, 0.0021, 0.0034, 0.0105};
  run.output.images[1].hasGnssResidual = false;
  run.localFrame.originGeodetic = {45.1234567, 9.5, 120.25};

  std::string error;
  ASSERT_TRUE(WriteReport(folder.path(), run, {"Volo 12", "/data/volo", "it"}, &error)) << error;
  const std::string it = testing::ReadText(folder.path() / "report.md");
  for (const char* part : {"| cam | x | 10,0 | 0,4 | 0,5730 | 0,0000 |", "| plain | x | 0,0 | - | - | - |",
                           "| plain | z | 0,0 | - | - | - |", "| 1 | 2 | img0 - img1 | 12,3 | 12,3 \xC2\xB1 0,4 | 0,0 |",
                           "120 immagini, 6000 x 4000 px.", "| f [mm] | 1,5600 | 1,5600 | 0,0039 | mm |",
                           "| f | 400,000 | 400,000 | 1,000 | px |", "| k1 | 0,0000000 | 0,0000000 | - |",
                           "| f | 1 | **-0,93** | 0,90 |", "| img1 | 20,000 | 0,000 | 100,000 |",
                           "| 1,2 | 1,5 | 3,0 | 2,10 | 3,40 | 10,50 |", "| img0 | 0,000 | 0,000 | 100,000 |",
                           "| 0,0000 | - | - | - | - | - | - |", "| 0,300 | - | - | - |",
                           "lat 45.1234567°, lon 9.5000000°, h 120.25 m."})
    EXPECT_NE(it.find(part), std::string::npos) << part;
  EXPECT_EQ(it.find("| plain | x | 0,0 | - | 1,1459"), std::string::npos);
  // Only the first camera has a covariance: one correlation table.
  EXPECT_EQ(it.find("Correlazioni tra i parametri"), it.rfind("Correlazioni tra i parametri"));
  EXPECT_TRUE(fs::exists(folder.path() / "report_files" / "sensore_3.svg"));
  EXPECT_TRUE(fs::exists(folder.path() / "report_files" / "distorsione_3.svg"));

  ASSERT_TRUE(WriteReport(folder.path(), run, {"Volo 12", "/data/volo", "fr"}, &error)) << error;
  const std::string fr = testing::ReadText(folder.path() / "report.md");
  EXPECT_NE(fr.find("45.1234567\xC2\xB0"), std::string::npos);

  // Without any systematic model there is no such section.
  AtRun bare = SmallRun();
  ASSERT_TRUE(WriteReport(folder.path(), bare, {"Volo 12", "/data/volo", "it"}, &error)) << error;
  EXPECT_EQ(testing::ReadText(folder.path() / "report.md").find("Modelli sistematici"), std::string::npos);
}

// Each language writes its own texts, findings included: no Italian sentence
// is left in another language's report.
TEST(ReportWriter, EachLanguageWritesItsOwnFindings) {
  AtRun run = SmallRun();
  run.verdict.reasons.push_back({"correlation", 0, 0.95, 0.9, "k2-k3"});
  struct Case {
    const char* code;
    const char* heading;
    const char* correlation;
  };
  const Case cases[] = {
      {"it", "## Sintesi", "parametri della camera k2-k3 legati fra loro (0,950)"},
      {"en", "## Summary", "camera parameters k2-k3 tied to each other (0.950)"},
      {"fr", "## Synth\xC3\xA8se", "param\xC3\xA8tres de la cam\xC3\xA9ra k2-k3 li\xC3\xA9s entre eux (0,950)"},
      {"de", "## Zusammenfassung", "Kameraparameter k2-k3 miteinander gekoppelt (0,950)"},
      {"es", "## Resumen", "par\xC3\xA1metros de la c\xC3\xA1mara k2-k3 ligados entre s\xC3\xAD (0,950)"},
      {"pt", "## Resumo", "par\xC3\xA2metros da c\xC3\xA2mera k2-k3 ligados entre si (0,950)"},
  };
  for (const Case& c : cases) {
    testing::TempFolder folder(std::string("report_lang_") + c.code);
    std::string error;
    ASSERT_TRUE(WriteReport(folder.path(), run, {"Volo 12", "/data/volo", c.code}, &error)) << error;
    const std::string md = testing::ReadText(folder.path() / "report.md");
    EXPECT_NE(md.find(c.heading), std::string::npos) << c.code;
    EXPECT_NE(md.find(c.correlation), std::string::npos) << c.code << "\n" << md;
    if (std::string(c.code) == "it") continue;
    for (const char* italian : {"legati fra loro", "Compensazione", "Molteplicit", "punti di legame", "Orientamento"})
      EXPECT_EQ(md.find(italian), std::string::npos) << c.code << ": " << italian;
  }
}

// Every finding the verdict raises reads in the report's language, in the
// list its code and severity choose; a code the report does not know is
// listed as it is.
TEST(ReportWriter, FindingsReadInTheLanguageUnderTheirHeadings) {
  struct Case {
    VerdictReason finding;
    const char* italian;  // the start of the Italian sentence
    const char* heading;  // empty: the notes list, with no heading
  };
  const Case cases[] = {
      {{"free_datum", 1, 0, 0, ""}, "blocco libero", "## To address"},
      {{"not_oriented", 1, 5, 100, "a, b"}, "immagini su", "## To address"},
      {{"not_oriented", 0, 1, 100, "a"}, "immagini su", "## To improve further"},
      {{"rms_high", 1, 1.25, 1.0, ""}, "RMS dei residui immagine", "## To address"},
      {{"sigma0", 1, 0.55, 0.6, ""}, "fuori dall'intervallo", "## To address"},
      {{"weak_images", 0, 2, 100, "a, b"}, "immagini con meno", "## To improve further"},
      {{"rtk_inconsistent", 1, 0.12, 0.1, ""}, "posizioni RTK fisse", "## To address"},
      {{"gnss_large", 1, 12, 10, ""}, "residui GNSS planimetrici", "## To address"},
      {{"check_points", 0, 0.02, 0.03, ""}, "RMS dei punti di controllo", "## To improve further"},
      {{"control_points", 1, 0.04, 0.03, ""}, "RMS dei punti d'appoggio", "## To address"},
      {{"ground_unmeasured", 1, 1, 4, "P1"}, "senza almeno due misure", "## To address"},
      {{"no_ground_points", 0, 0, 0, ""}, "con punti d'appoggio o di controllo", "## To improve further"},
      {{"nadir_lens_held", 0, 0, 0, "cam"}, "con sole foto nadirali la focale", ""},
      {{"factory_held", 0, 0, 0, "cam"}, "focale e centro dalla calibrazione", ""},
      {{"nadir_no_lens", 1, 0, 0, "cam"}, "con sole foto nadirali e senza", "## To address"},
      {{"calibration_held", 0, 0, 0, "cam, f 35.000 mm"}, "calibrata: focale e punto", ""},
      {{"focal_drift", 2, 0.8, 0.5, "cam, 35.000 -> 35.280 mm"}, "focale della camera calibrata", "## To address"},
      {{"focal_far_exif", 2, 12, 10, "cam, 8.80 -> 9.90 mm"}, "lontana dagli EXIF", "## To address"},
  };
  for (const Case& c : cases) {
    AtRun run = SmallRun();
    run.verdict.reasons = {c.finding};
    testing::TempFolder folder("report_finding");
    std::string error;
    ASSERT_TRUE(WriteReport(folder.path(), run, {"Volo 12", "/data/volo", "en"}, &error)) << error;
    const std::string md = testing::ReadText(folder.path() / "report.md");
    EXPECT_EQ(md.find(c.italian), std::string::npos) << c.finding.code << " left in Italian";
    const bool note = *c.heading == 0;
    EXPECT_EQ(md.find("The block meets every threshold.") != std::string::npos, note) << c.finding.code;
    if (!note) EXPECT_NE(md.find(c.heading), std::string::npos) << c.finding.code;
  }
  AtRun run = SmallRun();
  run.verdict.reasons = {{"new_check", 1, 0, 0, ""}};
  testing::TempFolder folder("report_finding_unknown");
  std::string error;
  ASSERT_TRUE(WriteReport(folder.path(), run, {"Volo 12", "/data/volo", "en"}, &error)) << error;
  const std::string md = testing::ReadText(folder.path() / "report.md");
  const size_t heading = md.find("## To address");
  ASSERT_NE(heading, std::string::npos);
  EXPECT_NE(md.find("new_check", heading), std::string::npos);
}

// The summary counts every image's GNSS class, oriented or not, and a track
// only by its observations in oriented images; the adjustment section tells
// how the block was first oriented and which left-out images came back.
TEST(ReportWriter, SummaryFirstOrientationAndRecovery) {
  AtRun run = SmallRun();
  run.images[0].gnssClass = 3;
  run.images[1].gnssClass = 2;
  AtImage left = run.images[1];
  left.name = "img2";
  left.oriented = false;
  left.gnssClass = 5;
  run.images.push_back(left);
  Track half;  // one observation in an image left out: no tie point
  half.valid = true;
  half.observations = {TrackObservation{0, 0, 10, 10}, TrackObservation{2, 0, 10, 10}};
  run.tracks.push_back(half);
  run.init.method = 2;
  run.init.images = 2;
  run.init.seedA = -1;
  run.init.seedB = 1;
  run.init.intermediateAdjustments = 3;
  run.init.georeference = Georeference::None;
  run.init.note = "too few GNSS positions";
  run.recovery.tried = 6;
  run.recovery.recovered = {{0, 1}, {1, 1}, {7, 1}, {2, 2}, {2, 3}};

  testing::TempFolder folder("report_recovery");
  std::string error;
  ASSERT_TRUE(WriteReport(folder.path(), run, {"Volo 12", "/data/volo", "it"}, &error)) << error;
  std::string md = testing::ReadText(folder.path() / "report.md");
  for (const char* part :
       {"**Orientate 2 immagini su 3.**", "| Immagini orientate | 2 su 3 |", "| Punti di legame | 30 |",
        "| Osservazioni immagine | 60 |", "| Molteplicità media | 2,00 |",
        "| Posizioni GNSS | 1 RTK fisso, 1 RTK float, 0 GNSS singolo, 0 da file, 0 senza indicazione, 1 dalla "
        "georeferenziazione delle immagini |",
        "| RMS residui GNSS (Est, Nord, Quota) | 30,0 / 40,0 / 10,0 cm |",
        "Orientamento iniziale incrementale: 2 immagini dalla coppia -, 3 compensazioni intermedie.",
        "Riferimento: nessuno (blocco libero, datum minimo sulla coppia di partenza).",
        "si \xC3\xA8 passati all'incrementale. (too few GNSS positions)",
        "Recupero delle immagini lasciate fuori dal primo orientamento: 5 recuperate su 6 provate (1 in gruppi "
        "orientati da soli e messi sul loro GNSS, 1 dal GNSS e 0 dai punti d'appoggio",
        "3 sui soli punti d'appoggio).",
        "Orientate sui soli punti d'appoggio, senza punti di legame (da controllare nello stereo): img0, img1.",
        "Recupero approfondito non usato: 1 immagini con GNSS restano fuori."})
    EXPECT_NE(md.find(part), std::string::npos) << part;
  EXPECT_EQ(md.find("GSD mediana"), std::string::npos);  // a free block has none

  // A georeferenced block started from its pair rotations; the deep
  // recovery was used.
  run.init.method = 1;
  run.init.pairs = 4;
  run.init.rejectedPairs = 1;
  run.init.rotationRmsDeg = 0.1234;
  run.init.alignmentPairs = 3;
  run.init.alignmentRmsDeg = 0.456;
  run.recovery.onCalibratedCopy = true;
  run.verdict.gsdM = 0.015;
  ASSERT_TRUE(WriteReport(folder.path(), run, {"Volo 12", "/data/volo", "en"}, &error)) << error;
  md = testing::ReadText(folder.path() / "report.md");
  for (const char* part : {"| Median GSD | 1.50 cm |",
                           "First orientation: 2 images from 4 pairs (1 rejected), RMS error of the relative rotations "
                           "0.123\xC2\xB0, alignment to the GNSS on 3 bases with RMS error 0.46\xC2\xB0.",
                           "Deep recovery: "})
    EXPECT_NE(md.find(part), std::string::npos) << part;
  EXPECT_EQ(md.find("Deep recovery not used"), std::string::npos);
}

}  // namespace
}  // namespace lumetra::at
