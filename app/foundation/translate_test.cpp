/*
 * Exercises lookups, language choice, formatting, the translation of console lines and the table
 * parser. The tests on the TranslateTest fixture change the process-wide language and rely on its
 * TearDown to put English back; those of TranslationTable parse text directly and leave the
 * language alone. Many expected strings are quoted from the built-in table, so rewording a row
 * there means changing the case here. Format tests pass the format itself as the key, which works
 * because an unknown key comes back unchanged.
 */
#include "app/foundation/translate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/foundation/translation_table.h"

extern const char kTranslationTableText[];

namespace {

// Restores English after each test, whatever the test switched to.
class TranslateTest : public ::testing::Test {
 protected:
  void TearDown() override { SetUiLanguage("en"); }
};

TEST_F(TranslateTest, LooksUpActiveLanguageThenEnglishThenKey) {
  EXPECT_STREQ(Translate(nullptr), "");
  EXPECT_STREQ(Translate("no.such.key"), "no.such.key");
  SetUiLanguage("de");
  EXPECT_EQ(ActiveLanguage(), "de");
  EXPECT_STREQ(Translate("lang.fr"), "Französisch");
  SetUiLanguage("EN");
  EXPECT_EQ(ActiveLanguage(), "en");
  EXPECT_EQ(UiLanguagePreference(), "en");
  EXPECT_STREQ(Translate("lang.fr"), "French");
  EXPECT_EQ(TranslateToString("lang.it"), "Italian");
  // A text shown as it stands: the table's "%%" is one percent sign.
  EXPECT_EQ(TranslatePlain("cad.point_style.unit_screen"), "% of the view");
  EXPECT_NE(TranslatePlain("lmtr.dense.color_tip").find("(its lowest and highest 2% left out)"), std::string::npos);
  EXPECT_EQ(TranslatePlain("no.such.key"), "no.such.key");
}

TEST_F(TranslateTest, NormalizeAndResolve) {
  EXPECT_EQ(NormalizeLanguageCode("IT"), "it");
  // Blanks are not trimmed and a region is not cut off here; only LanguageOfLocaleName does the
  // latter.
  EXPECT_EQ(NormalizeLanguageCode(" it"), "auto");
  EXPECT_EQ(NormalizeLanguageCode("pt-BR"), "auto");
  EXPECT_EQ(NormalizeLanguageCode(""), "auto");
  struct Case {
    const char* locale;
    const char* code;
  };
  // The primary language has to equal a code, so "italian" is not taken for "it"; "C", "POSIX", an
  // untranslated language and an empty name give English.
  const Case cases[] = {{"pt_BR.UTF-8", "pt"}, {"pt_PT", "pt"},    {"ja_JP.UTF-8", "en"}, {"de:en", "de"},
                        {"C", "en"},           {"POSIX", "en"},    {"fr_CA@euro", "fr"},  {"", "en"},
                        {"ES_es", "es"},       {"italian", "en"}};
  for (const Case& c : cases) EXPECT_EQ(LanguageOfLocaleName(c.locale), c.code) << c.locale;
}

TEST_F(TranslateTest, AutoFollowsTheSessionLocale) {
  const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  // The flag tells an unset variable from one set to an empty text, so that the loop at the end
  // restores the same state.
  std::vector<std::pair<std::string, bool>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    saved.emplace_back(v ? v : "", v != nullptr);
    ::unsetenv(n);
  }
  ::setenv("LANG", "pt_BR.UTF-8", 1);
  SetUiLanguage("auto");
  EXPECT_EQ(UiLanguagePreference(), "auto");
  EXPECT_EQ(ActiveLanguage(), "pt");
  ::setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
  // LC_MESSAGES ranks before LANG and settles the matter although Japanese has no translation: the
  // result is "en", not the "pt" of LANG.
  EXPECT_EQ(ResolveLanguage("auto"), "en");
  ::setenv("LANGUAGE", "it:en", 1);
  // An unknown preference counts as "auto", and of "it:en" only the first entry is read.
  EXPECT_EQ(ResolveLanguage("xx"), "it");
  // A known code is returned without a look at the environment.
  EXPECT_EQ(ResolveLanguage("de"), "de");
  for (size_t i = 0; i < saved.size(); ++i) {
    if (saved[i].second) ::setenv(names[i], saved[i].first.c_str(), 1);
    else ::unsetenv(names[i]);
  }
}

TEST_F(TranslateTest, LanguageDisplayNames) {
  EXPECT_STREQ(LanguageDisplayName("xx"), "Auto (system)");
  // Unlike the unknown code above, an empty one does not count as "auto".
  EXPECT_STREQ(LanguageDisplayName(""), "English");
  EXPECT_STREQ(LanguageDisplayName(nullptr), "English");
  SetUiLanguage("it");
  EXPECT_STREQ(LanguageDisplayName("PT"), "Portoghese (Brasile)");
}

TEST_F(TranslateTest, FormatUsesEightBuffersPerThread) {
  const char* first = TranslateFormat("%s and %d", "x", 1);
  EXPECT_STREQ(first, "x and 1");
  // These seven calls take the other buffers, wherever the ring stood at the start, and the next
  // call comes round to the first.
  for (int i = 0; i < 7; ++i) EXPECT_NE(TranslateFormat("n%d", i), first);
  EXPECT_EQ(TranslateFormat("ninth"), first);
  const char* other = nullptr;
  // Only the address is compared, as the buffer ends with its thread; the buffer behind first is
  // still alive, so the two cannot coincide.
  std::thread([&] { other = TranslateFormat("other thread"); }).join();
  EXPECT_NE(other, first);
  const std::string longText(600, 'a');
  EXPECT_EQ(std::string(TranslateFormat("%s", longText.c_str())).size(), 511u);
}

TEST_F(TranslateTest, FormatTranslatedKeepsLongMessagesUpTo2047Bytes) {
  const std::string path(600, 'p');
  // The result is longer than 600 bytes, so a 512-byte buffer of TranslateFormat would have cut
  // it.
  EXPECT_EQ(FormatTranslated("%s could not be copied (%s).", path.c_str(), "File exists"),
            path + " could not be copied (File exists).");
  const std::string huge(3000, 'h');
  EXPECT_EQ(FormatTranslated("%s", huge.c_str()), huge.substr(0, 2047));
}

TEST_F(TranslateTest, SwitchingLanguageWhileWorkersLookUpIsSafe) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  std::atomic<int> unexpected{0};
  // The name of German in the six languages. A lookup during a switch may give the old or the new
  // one, so each of them is accepted and anything else is counted.
  const std::set<std::string> names = {"German", "Tedesco", "Allemand", "Deutsch", "Alemán", "Alemão"};
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&] {
      while (!stop.load()) {
        if (!names.count(Translate("lang.de"))) ++unexpected;
        TranslateFormat("lang.de");
      }
    });
  }
  const char* codes[] = {"it", "fr", "de", "es", "pt", "en", "auto"};
  // 2000 steps over seven codes set each of them at least 285 times.
  for (int i = 0; i < 2000; ++i) SetUiLanguage(codes[i % 7]);
  // Has to come before the joins, or the workers would loop on.
  stop = true;
  for (auto& t : workers) t.join();
  EXPECT_EQ(unexpected.load(), 0);
}

// The console programs' Italian progress texts come out in the interface
// language, their names and counts copied; other texts stay as they are.
TEST_F(TranslateTest, ChildProgressTextsFollowTheInterfaceLanguage) {
  struct Case {
    const char* language;
    const char* child;
    const char* shown;
  };
  // Besides plain rows the cases cover parts that no row knows ("rete assente", "mosaico 40%") and
  // so are copied as they are, and lines that stay whole, such as "several images", where the
  // count is not made of digits. Some accented letters are spelled as their UTF-8 bytes: \xC3\xB4
  // is the o with a circumflex.
  const Case cases[] = {
      {"en", "IMG_0551: lettura", "IMG_0551: reading"},
      {"de", "IMG_0551: letti 12 di 40 MB", "IMG_0551: 12 von 40 MB gelesen"},
      {"en", "Compensazione robusta con autocalibrazione completa", "Robust adjustment with full self-calibration"},
      {"en", "Compensazione robusta", "Robust adjustment"},
      {"fr", "controllo dell'orientamento: i raggi dei punti omologhi si incontrano?",
       "contr\xC3\xB4le de l'orientation : les rayons des points homologues se rencontrent-ils ?"},
      {"en", "controllo dell'orientamento: coppia 3 di 17", "orientation check: pair 3 of 17"},
      {"en", "IMG_7: riserva grossolana, livello +2 (con IMG_9)", "IMG_7: coarse fallback, level +2 (with IMG_9)"},
      {"es", "DSM: acqua e riflessi spianati al loro livello", "MDS: agua y reflejos aplanados a su nivel"},
      {"en", "correlazione su GPU 0, gerarchica - rete assente", "matching on GPU 0, hierarchical - rete assente"},
      {"en", "correlazione su CPU", "matching on CPU"},
      {"en", "nuvola unica: superfici rivolte lungo y", "single cloud: surfaces facing along y"},
      {"en", "pulizia: punti sparsi tolti, DSM", "cleaning: stray points removed, DSM"},
      {"de", "PatchMatch non disponibile: correlazione a coppie", "PatchMatch nicht verf\xC3\xBCgbar: paarweise Zuordnung"},
      {"pt", "ortofoto: mosaico 40%", "ortofoto: mosaico 40%"},
      {"en", "ortofoto: mosaico 40%", "orthophoto: mosaico 40%"},
      {"de", "ortofoto: piramide 40%", "Orthofoto: Pyramide 40%"},
      {"it", "IMG_0551: lettura", "IMG_0551: lettura"},
      {"fr", "indexing", "indexation"},
      {"en", "indexing", "indexing"},
      {"en", "GCP12", "GCP12"},
      // trianor's message lines: a count's singular and plural, digits only.
      {"fr", "17 images, 1 camera, 17 with GNSS", "17 images, 1 cam\xC3\xA9ra, 17 avec GNSS"},
      {"it", "1 image, 2 cameras, 0 with GNSS", "1 immagine, 2 camere, 0 con GNSS"},
      {"de", "output CRS EPSG:32617", "Ausgabe-Bezugssystem EPSG:32617"},
      {"fr", "local origin 41.0369612 -83.3056826 282.77", "origine locale 41.0369612 -83.3056826 282.77"},
      {"es", "tracks: 9354", "trazas: 9354"},
      {"es", "tracks: 9491, 213 of them new", "tracks: 9491, 213 of them new"},
      {"pt", "verdict: check, GSD 0.0259 m", "veredito: a verificar, GSD 0.0259 m"},
      {"it", "several images", "several images"},
      {"de", "Compensazione robusta, calibrazione principale (round 1): 17 images, 9152 points, 19337 observations, "
             "15 iterations, rms 9.294 px, robust sigma 0.141 px, sigma0 0.723, 0.5 s",
       "Robuste Ausgleichung, Hauptkalibrierung (Runde 1): 17 Bilder, 9152 Punkte, 19337 Beobachtungen, "
       "15 Iterationen, RMS 9.294 px, robustes Sigma 0.141 px, Sigma0 0.723, 0.5 s"},
      {"en", "fatto bene", "fatto bene"},
      {"en", "", ""},
  };
  for (const Case& c : cases) {
    SetUiLanguage(c.language);
    EXPECT_EQ(TranslateChildText(c.child), c.shown) << c.language << " " << c.child;
  }
}

TEST_F(TranslateTest, ACountOfOneTakesTheSingularRow) {
  SetUiLanguage("en");
  EXPECT_EQ(CountKey("lmtr.overview.info", 1), "lmtr.overview.info.one");
  EXPECT_EQ(CountKey("lmtr.overview.info", 2), "lmtr.overview.info");
  EXPECT_EQ(CountKey("lmtr.overview.info", 0), "lmtr.overview.info");
  // Three values fill the text, and the count of strips, 1, is the one that chose the row; the 4
  // images keep their plural in it.
  EXPECT_STREQ(TranslateFormat(CountKey("lmtr.overview.info", 1).c_str(), 4, 1, 101.0), "4 images, 1 strip, ground 101.0 m");
  SetUiLanguage("fr");
  // Zero is singular in French but, as checked next, plural in German.
  EXPECT_EQ(CountKey("lmtr.overview.info", 0), "lmtr.overview.info.one");
  SetUiLanguage("de");
  EXPECT_EQ(CountKey("lmtr.overview.info", 0), "lmtr.overview.info");
  // A key without a singular row stays itself.
  EXPECT_EQ(CountKey("lmtr.status.project", 1), "lmtr.status.project");
  SetUiLanguage("en");
}

TEST(TranslationTable, ParsesRowsEscapesAndReportsBadLines) {
  std::vector<std::string> problems;
  const auto rows = ParseTranslationTable(
      "# comment\n\nk.a\tA\\nB\tI\tF\tD\tE\tP\r\nk.b\tonly two\nk.c\tx\\ty\t\\\\\t3\t4\t5\t6", &problems);
  // The comment, the blank line and the two-cell k.b give no rows; k.a and k.c remain.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].key, "k.a");
  EXPECT_EQ(rows[0].text[0], "A\nB");
  // The carriage return before the line feed is not part of the last cell.
  EXPECT_EQ(rows[0].text[5], "P");
  // Escapes are decoded after the line is split at real tabs, so this tab does not start a new
  // cell.
  EXPECT_EQ(rows[1].text[0], "x\ty");
  EXPECT_EQ(rows[1].text[1], "\\");
  ASSERT_EQ(problems.size(), 1u);
  // The number counts the comment and the blank line too.
  EXPECT_NE(problems[0].find("line 4"), std::string::npos);
  const auto same = ParseTranslationTable("k.m\tmm\t=\tmm\t=\t=\t==", nullptr);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].text[1], "mm");
  EXPECT_EQ(same[0].text[5], "==");
  // Columns 1, 3 and 4 hold "=", giving 2 + 8 + 16 = 26. Column 2 spells out "mm" and column 5
  // holds "==", so neither is flagged.
  EXPECT_EQ(same[0].sameAsEnglish, (1u << 1) | (1u << 3) | (1u << 4));
  EXPECT_EQ(PrintfConversions("%s of %d (100%%) %.2f %-5s"),
            (std::vector<std::string>{"%s", "%d", "%.2f", "%-5s"}));
}

// The shipped table itself: unique keys, six non-empty texts, the same
// placeholders in every language, and no language left in English unless the
// cell says so with "=".
TEST(TranslationTable, ShippedTableIsConsistent) {
  std::vector<std::string> problems;
  // Parses the raw text instead of taking BuiltInTranslationRows(), where empty and mismatched
  // cells have already been replaced by English and would go unseen.
  const auto rows = ParseTranslationTable(kTranslationTableText, &problems);
  // front() is evaluated only when the check fails, that is when an entry exists.
  EXPECT_TRUE(problems.empty()) << problems.front();
  std::set<std::string> keys;
  for (const auto& row : rows) {
    EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key " << row.key;
    const auto english = PrintfConversions(row.text[0]);
    for (int c = 0; c < kTranslationLanguages; ++c) {
      EXPECT_FALSE(row.text[c].empty()) << row.key << " " << kTranslationLanguageCodes[c];
      EXPECT_EQ(PrintfConversions(row.text[c]), english) << row.key << " " << kTranslationLanguageCodes[c];
      if (c > 0 && row.text[c] == row.text[0])
        EXPECT_TRUE(row.sameAsEnglish & (1u << c))
            << row.key << " " << kTranslationLanguageCodes[c] << " is English: translate it or write \"=\"";
    }
  }
  // An empty table would pass the loop above; a known key shows that rows were read.
  EXPECT_TRUE(keys.count("lang.auto"));
}

}  // namespace
