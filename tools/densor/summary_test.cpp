#include "tools/densor/summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

using ::testing::HasSubstr;

// The plane shares are of the cells the regularisation saw; the final DSM can hold more or fewer
// cells (filled or masked later), which once gave shares over 100 %.
TEST(DensorSummary, PlaneSharesAreOfTheRegularisedCells) {
  DenseReport report;
  report.regularizeRan = true;
  report.regularizeValidCells = 100;
  report.cellsWithValue = 95;
  report.cellsLargePlanes = 50;
  report.cellsMediumPlanes = 30;
  report.cellsSmallPlanes = 20;
  report.medianShare = 0.0;
  CapturedOutput out;
  PrintDenseSummary(out.file(), report, DenseOptions{}, nullptr);
  EXPECT_THAT(out.Text(), HasSubstr("celle su piani 100% (grandi 50%, medi 30%, piccoli 20%), mediana 0%"));
}

// The crowns' line gives the figures the crown step counted: the cells that
// took the classic height and the candidates left to the fused surface.
TEST(DensorSummary, CrownLineCountsTheCellsTheCrownStepTook) {
  DenseReport report;
  report.vegetationCells = 1234;
  report.vegetationFlatSkipped = 56;
  DenseOptions options;
  options.crownSurface = "work/vegetazione/dsm.tif";
  CapturedOutput out;
  PrintDenseSummary(out.file(), report, options, nullptr);
  EXPECT_THAT(out.Text(), HasSubstr("chiome dalla correlazione classica: 1234 celle alzate, 56 lasciate alla rete "
                                    "(tetto liscio)"));
}

// The warning on a largely empty surface model splits the empty ground among
// its three causes, in whole percents that add up to the whole.
TEST(DensorSummary, LargeEmptyWarningNamesAllThreeCausesAddingUpToTheWhole) {
  struct Case {
    int64_t paired, pairable, unpaired;
    const char* shares;
  };
  const Case cases[] = {
      {40, 24, 36, "(40% visto da una coppia ma non misurato, 24% visto da immagini che una sovrapposizione minore "
                   "accoppierebbe, 36% senza coppia possibile tra le immagini del piano)"},
      // Thirds: the largest remainder (the first on ties) takes the point rounding left.
      {1, 1, 1, "(34% visto da una coppia ma non misurato, 33% visto da immagini che una sovrapposizione minore "
                "accoppierebbe, 33% senza coppia possibile tra le immagini del piano)"},
      {0, 0, 7, "(0% visto da una coppia ma non misurato, 0% visto da immagini che una sovrapposizione minore "
                "accoppierebbe, 100% senza coppia possibile tra le immagini del piano)"},
  };
  for (const Case& c : cases) {
    DenseReport report;
    report.coverageMeasured = true;
    report.stereoArea = 1000;
    report.coveredShare = 0.8;
    report.emptyByCause[0] = c.paired;
    report.emptyByCause[1] = c.pairable;
    report.emptyByCause[2] = c.unpaired;
    CapturedOutput out;
    PrintDenseSummary(out.file(), report, DenseOptions{}, nullptr);
    EXPECT_THAT(out.Text(), HasSubstr(std::string("ATTENZIONE: 20% di quel terreno resta vuoto ") + c.shares))
        << c.paired << " " << c.pairable << " " << c.unpaired;
  }
}

// The satellite pairs' line is the satellite build's: an aerial run reports
// its matched megapixels too, without a device of its pairs.
TEST(DensorSummary, SatellitePairsLineOnlyForTheSatelliteBuild) {
  DenseReport aerial;
  aerial.matchedMpx = 12.5;
  CapturedOutput out;
  PrintDenseSummary(out.file(), aerial, DenseOptions{}, nullptr);
  EXPECT_EQ(out.Text().find("coppie satellitari"), std::string::npos) << out.Text();
  DenseReport satellite = aerial;
  satellite.sgmDevice = "CPU";
  CapturedOutput again;
  PrintDenseSummary(again.file(), satellite, DenseOptions{}, nullptr);
  EXPECT_THAT(again.Text(), HasSubstr("coppie satellitari: 0, 12.50 Mpx correlati"));
}

// The state line opens every run's summary, the report's message under it;
// the cloud and the surface model close the summary of a run that made them,
// the LAS when no LAZ copy was made, and nothing names files after a failed or
// cancelled build.
TEST(DensorSummary, StateLineMessageAndTheFilesOfARunThatMadeThem) {
  struct Case {
    bool ok, cancelled;
    const char* message;
    const char* las;
    const char* laz;
    const char* opening;
    const char* closing;
  };
  const Case cases[] = {
      {false, false, "prima coppia non riuscita: 7", "", "", "\n== ERRORE\n  prima coppia non riuscita: 7\n  immagini 0,",
       "totale 0.0 s\n"},
      {false, true, "", "", "", "\n== ANNULLATO\n  immagini 0,", "totale 0.0 s\n"},
      {true, false, "", "/p/densa/cloud.las", "/p/densa/cloud.laz", "\n== FATTO\n  immagini 0,",
       "totale 0.0 s\n  /p/densa/cloud.laz\n  /p/densa/dsm.tif\n"},
      // --no-laz, or a LAZ copy that failed: the LAS is the cloud.
      {true, false, "", "/p/densa/cloud.las", "", "\n== FATTO\n  immagini 0,",
       "totale 0.0 s\n  /p/densa/cloud.las\n  /p/densa/dsm.tif\n"},
  };
  for (const Case& c : cases) {
    DenseReport report;
    report.ok = c.ok;
    report.cancelled = c.cancelled;
    report.message = c.message;
    report.cloudLas = c.las;
    report.cloudLaz = c.laz;
    DenseOptions options;
    options.outputFolder = "/p/densa";
    options.device = 1;
    CapturedOutput out;
    PrintDenseSummary(out.file(), report, options, nullptr);
    const std::string text = out.Text();
    // The peak memory lines stand between the message and the counts.
    const std::string opening = c.opening;
    const size_t counts = opening.find("  immagini");
    EXPECT_EQ(text.rfind(opening.substr(0, counts), 0), 0u) << text;
    EXPECT_NE(text.find(opening.substr(counts)), std::string::npos) << text;
    const std::string closing = c.closing;
    ASSERT_GE(text.size(), closing.size());
    EXPECT_EQ(text.substr(text.size() - closing.size()), closing) << text;
    for (const char* always : {"  correlazione: ", "  pixel con profondità ", "  punti sparsi tolti ", "  punti 0, GSD ",
                               "  profilo (secondi-thread) mappe: ", "  profilo (secondi-thread) fusione: "}) {
      EXPECT_NE(text.find(always), std::string::npos) << always;
    }
  }
}

}  // namespace
// The seam shares over 25 are fractions of the seam links, printed in per cent;
// the minimum-cut part follows the band part on its line, or stands alone.
TEST(DensorSummary, SeamSharesOverTwentyFiveInPerCent) {
  OrthoReport report;
  report.bandGrowth = 12;
  report.bandMeanDifference = 9.5;
  report.bandOver25 = 0.25;
  report.minCutCells = 3;
  report.minCutGrowth = 10;
  report.minCutMeanDifference = 7;
  report.minCutOver25 = 0.5;
  CapturedOutput both;
  PrintOrthoSummary(both.file(), report, "ortho.tif");
  EXPECT_THAT(both.Text(), HasSubstr("differenza media 9.5, 25.0% oltre 25; taglio minimo 10 m, differenza media 7.0, "
                                     "50.0% oltre 25 (3 celle, 0.0 s)\n"));
  report.bandGrowth = 0;
  CapturedOutput cutOnly;
  PrintOrthoSummary(cutOnly.file(), report, "ortho.tif");
  EXPECT_THAT(cutOnly.Text(), HasSubstr("; taglio minimo 10 m, differenza media 7.0, 50.0% oltre 25 (3 celle, 0.0 s)"));
  EXPECT_EQ(cutOnly.Text().back(), ')');
}

}  // namespace lumetra::dense
