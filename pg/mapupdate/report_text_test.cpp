/*
 * Checks the report language, its table, the two-form writer and the small text functions against
 * literal results. The expected strings depend on rows of the real table, so rewording such a row
 * means changing them here too. Tests that switch language end by setting "it" again, the code the
 * process starts with, so later tests find the default.
 */
#include "pg/mapupdate/report_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <vector>

#include "pg/mapupdate/report_language.h"
#include "pg/mapupdate/report_language_table.h"

namespace lumetra::mapupdate {
namespace {

// The report language is process-wide: each test sets the one it needs.
TEST(ReportLanguage, CodesNumbersAndPieces) {
  // Codes are compared with case, so "EN" is not recognised; it gives "en" through the same
  // fallback as "xx".
  SetReportLanguage("EN");
  EXPECT_EQ(ReportLanguage(), "en");
  SetReportLanguage("xx");
  EXPECT_EQ(ReportLanguage(), "en");
  // The value rounds to "-0.00" and loses its sign, while -0.5 below has a non-zero digit and
  // keeps it.
  EXPECT_EQ(FormatReportNumber(-0.004, 2), "0.00");
  EXPECT_EQ(FormatReportNumber(-0.5, 1), "-0.5");
  EXPECT_EQ(FormatReportNumber(-0.4, 0), "0");
  // Only a zero loses its sign: an infinite value keeps it.
  EXPECT_EQ(FormatReportNumber(-HUGE_VAL, 2), "-inf");
  // The whole text need not be a key: both pieces around " + " are found, so the joined
  // translation is complete.
  EXPECT_EQ(LocalizeReportText("costante + basculamento"), "constant + tilt");
  // Only the first piece is a key: a partial translation, not remembered.
  EXPECT_EQ(LocalizeReportText("costante; carta del 1987"), "constant; carta del 1987");
  EXPECT_EQ(LocalizeReportText("carta del 1987"), "carta del 1987");
  // A formatted text comes back unchanged even when a piece equals a key.
  const std::string made = LocalizeReportFormat("Quote: %s", "nessuna");
  // The format is translated and the argument "nessuna" is printed as given.
  EXPECT_EQ(made, "Heights: nessuna");
  EXPECT_EQ(LocalizeReportText(made), made);
  // The "%%" of the key must survive translation and print as a single "%" after 1.2. rfind with
  // position 0 tests that the text starts with the given words.
  EXPECT_EQ(LocalizeReportFormat("Le quote sono in scala del %s%%. Se fosse la focale del modello, con le prese a %s m "
                                 "e il terreno a %s m la stessa scala porterebbe anche una costante di circa %s m; la "
                                 "costante stimata è %s m: %s",
                                 "1.2", "1500", "300", "18", "17.5", "ok")
                .rfind("The heights are scaled by 1.2%. ", 0),
            0u);

  SetReportLanguage("it");
  EXPECT_EQ(FormatReportNumber(-0.004, 2), "0,00");
  SetReportLanguage("de");
  // The separator replaces the decimal point and nothing groups the thousands.
  EXPECT_EQ(FormatReportNumber(1234.5, 1), "1234,5");
  EXPECT_EQ(LocalizeReportText("Tavola"), "Tafel");
  SetReportLanguage("it");
}

// Layer, file and block names pass through as they are, even when they read
// like report words; only the report's own texts are translated.
TEST(ReportLanguage, NamesOutsideTheTablePassUnchanged) {
  SetReportLanguage("en");
  // The last two names contain the separators, so they also go through the piecewise path and must
  // come out joined exactly as they went in.
  for (const char* name : {"posizione", "elemento", "termine", "misure usate", "misure scartate",
                           "differenza mediana (m)", "posizione; elemento", "termine + elemento"})
    EXPECT_EQ(LocalizeReportText(name), name);
  // Here "strato" is a key and "posizione" is not, so one piece changes and the other passes.
  EXPECT_EQ(LocalizeReportText("strato; posizione"), "layer; posizione");
  SetReportLanguage("it");
}

// Every text is given in every language, and a translated format takes the
// same arguments in the same order as its Italian key: a conversion too many
// or out of order would print from the wrong argument.
TEST(ReportLanguage, EveryRowIsCompleteWithTheConversionsOfItsKey) {
  // "%%" stands first so that an escaped percent sign followed by an s is not taken for "%s".
  // Other conversions, such as "%.2f", are not matched, so a row using one would not be compared
  // on it.
  const std::regex conversion("%%|%[sd]");
  const auto conversions = [&](const char* text) {
    std::vector<std::string> found;
    const std::string s = text;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), conversion); it != std::sregex_iterator(); ++it)
      found.push_back(it->str());
    return found;
  };
  std::set<std::string> keys;
  for (size_t i = 0; i < kReportTextRowCount; ++i) {
    const ReportTextRow& r = kReportTextRows[i];
    // insert reports false for a key seen before. The lookup index keeps the first row of a
    // repeated key, so the translations of a second one could not be reached.
    EXPECT_TRUE(keys.insert(r.italian).second) << "repeated key: " << r.italian;
    for (const char* text : {r.english, r.french, r.german, r.spanish, r.portuguese}) {
      // This one is an ASSERT because a null pointer must not reach the std::string built inside
      // conversions.
      ASSERT_NE(text, nullptr) << r.italian;
      EXPECT_STRNE(text, "") << r.italian;
      // Comparing the lists in order catches swapped conversions as well as a missing one.
      EXPECT_EQ(conversions(text), conversions(r.italian)) << r.italian << " -> " << text;
    }
  }
}

// The long sentences come out in each language, numbers with its separator.
TEST(ReportLanguage, LongSentencesInEachLanguage) {
  const struct {
    const char* code;
    const char* start;
  } cases[] = {
      {"fr", "Après la correction, la carte et le nouveau levé différeront encore d'environ 0,42 m"},
      {"de", "Nach der Korrektur werden Karte und neue Vermessung noch um etwa 0,42 m abweichen"},
      {"es", "Tras la corrección el mapa y el nuevo levantamiento seguirán difiriendo unos 0,42 m"},
      {"pt", "Após a correção o mapa e o novo levantamento ainda vão diferir cerca de 0,42 m"},
      {"en", "After the correction the map and the new survey will still differ by about 0.42 m"},
  };
  for (const auto& c : cases) {
    // The language is set before FormatReportNumber runs in the call below, so 0.42 becomes "0,42"
    // in French and stays "0.42" in English.
    SetReportLanguage(c.code);
    const std::string text =
        LocalizeReportFormat("Dopo la correzione la carta e il nuovo rilievo differiranno ancora di circa %s m "
                             "(differenza tipica, %s). %s Ecco da dove vengono.",
                             FormatReportNumber(0.42, 2).c_str(), "RMS", "");
    // Only the opening is compared; the code and the full text are printed on failure to show
    // which language differs.
    EXPECT_EQ(text.rfind(c.start, 0), 0u) << c.code << ": " << text;
  }
  SetReportLanguage("it");
}

TEST(ReportWriter, BlocksInBothForms) {
  SetReportLanguage("en");
  // The streams accumulate, so exact comparisons and searches for an absent word each use a new
  // writer.
  ReportWriter w;
  w.Heading(3, "Le misure");
  EXPECT_EQ(w.html.str(), "<h3>The measures</h3>\n");
  EXPECT_EQ(w.markdown.str(), "\n### The measures\n\n");

  ReportWriter t;
  t.Table({"classe", "misure"}, {{"a", "1"}, {"b", "2"}}, 1);
  EXPECT_NE(t.markdown.str().find("\n|---|---|\n"), std::string::npos) << t.markdown.str();
  // Index 1 is the second row, counted without the header.
  EXPECT_NE(t.html.str().find("<tr><td>a</td><td>1</td></tr><tr class=\"best\"><td>b</td>"), std::string::npos)
      << t.html.str();
  ReportWriter none;
  none.Table({"x"}, {{"1"}, {"2"}}, -1);
  EXPECT_EQ(none.html.str().find("best"), std::string::npos);

  SetReportLanguage("it");
  ReportWriter p;
  ReportFigure f;
  f.svg = "<svg/>";
  // AddPlate takes the figure by value, so f is unchanged and can be passed twice, each copy
  // getting its own file name.
  p.AddPlate(f, "uno");
  p.AddPlate(f, "a < b & c");
  ASSERT_EQ(p.figures.size(), 2u);
  EXPECT_EQ(p.figures[1].fileName, "tavola_2.png");
  // The same caption is escaped in the HTML and left as typed in the Markdown.
  EXPECT_NE(p.html.str().find("<figcaption>Tavola 2. a &lt; b &amp; c</figcaption>"), std::string::npos);
  EXPECT_NE(p.markdown.str().find("*Tavola 2. a < b & c*"), std::string::npos);

  // "Cosa" appears twice on purpose: the JSON block keeps the later value, "tre".
  p.SolutionBlock("Cupola", {{"Cosa", "uno"}, {"Dove", "due"}, {"Cosa", "tre"}});
  ASSERT_TRUE(p.facts["solution"].is_array());
  EXPECT_EQ(p.facts["solution"][0]["title"], "Cupola");
  EXPECT_EQ(p.facts["solution"][0]["Cosa"], "tre");
}

TEST(ReportText, SmallFunctions) {
  EXPECT_EQ(JoinWithSemicolons({}), "");
  // The leading empty item disappears, the one between "a" and "b" leaves an empty piece.
  EXPECT_EQ(JoinWithSemicolons({"", "a", "", "b"}), "a; ; b");
  EXPECT_EQ(RemoveGeneralisationCause("generalizzazione delle curve"), "nessuna");
  EXPECT_EQ(RemoveGeneralisationCause("costante + basculamento + generalizzazione delle curve"),
            "costante + basculamento");
  // The limits of the sectors: 22.5 already belongs to "nord-est" while 22.4 is still "est", and
  // 337.5 belongs to "est" again. Negative angles are accepted.
  const std::pair<double, const char*> compass[] = {
      {90, "nord"}, {-90, "sud"}, {22.5, "nord-est"}, {22.4, "est"}, {337.5, "est"}};
  for (const auto& [a, name] : compass) EXPECT_EQ(CompassDirectionName(a), name) << a;
  // A kind without a case of its own takes the default verdict.
  EXPECT_EQ(ContourLevelsVerdict(7), "nessuna curva di livello");
  EXPECT_EQ(DecimalCommasInText("1.5 m. Poi 2.25"), "1,5 m. Poi 2,25");
  CauseCandidate c;
  c.termValues = {{"costante (m)", 0.4, 0.01}};
  EXPECT_FALSE(FindCoefficientByPrefix(c, "proporzionale"));
  c.termValues.push_back({"proporzionale alla quota (m ogni 100 m di dislivello)", 0.3, 0.02});
  ASSERT_TRUE(FindCoefficientByPrefix(c, "proporzionale"));
  EXPECT_EQ(FindCoefficientByPrefix(c, "proporzionale")->value, 0.3);
  // An empty prefix matches every name, so the first term comes back.
  EXPECT_EQ(FindCoefficientByPrefix(c, "")->name, "costante (m)");
}

}  // namespace
}  // namespace lumetra::mapupdate
