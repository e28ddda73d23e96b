/*
 * Pins down the table rewriter from its text helpers up to whole runs: refused settings, row and
 * name counters, and the exact text of the headed table. Tables are passed as strings, and an
 * empty images folder path is accepted, so several tests need no image files. One test writes both
 * output forms to a temporary folder and imports them again, so rewriter and importer must agree
 * on column order, angle unit and rotation order.
 */
#include "pg/import/table_rewrite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "pg/import/orientation_table.h"
#include "pg/rotation.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

TEST(TableRewrite, NumbersAndLines) {
  // The literal is split after the BOM because a hex escape takes all hex digits that follow: \xBF
  // directly before "a" would be read as \xBFa.
  EXPECT_EQ(SplitTextLines("\xEF\xBB\xBF" "a\r\nb\r\n"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(TokenizeTableLine("a 1.234,56\t;x", true),
            (std::vector<std::string>{"a", "1.234,56", "x"}));
  EXPECT_EQ(TokenizeTableLine("a 1.234,56", false),
            (std::vector<std::string>{"a", "1.234", "56"}));
  double v = 0;
  EXPECT_EQ(NormaliseTableNumber("1.234,56", true, v), "1234.56");
  // Without a comma in the field the point is the decimal point and stays; dropping it as a
  // thousands mark would give 125.
  EXPECT_EQ(NormaliseTableNumber("12.5", true, v), "12.5");
  EXPECT_EQ(NormaliseTableNumber("+12.5", false, v), "12.5");
  EXPECT_EQ(NormaliseTableNumber("-1e3", false, v), "-1e3");
  EXPECT_DOUBLE_EQ(v, -1000);
  // Apart from the empty field, strtod would take each of these at least in part; the whole field
  // has to be a plain decimal number.
  for (const char* bad : {"12.5m", "inf", "0x1A", "", " 1"})
    EXPECT_EQ(NormaliseTableNumber(bad, false, v), "") << bad;
  EXPECT_EQ(FormatFixed10(100), "100.0000000000");
}

TEST(TableRewrite, SettingErrors) {
  TableRewriteResult result;
  TableRewriteSettings settings;
  // One settings object is changed step by step, so each wrong value is put right before the next
  // is tried. The table is empty here, which shows that the settings are judged before the rows.
  settings.rotationOrder = 1;
  EXPECT_EQ(RewriteOrientationTable(result, "", settings, {}).error,
            "rotation order not read by the import: only omega-phi-kappa and phi-omega-kappa "
            "(BINGO)");
  settings.rotationOrder = 0;
  // Collides with omegaColumn, which is 5 by default.
  settings.phiColumn = 5;
  EXPECT_EQ(RewriteOrientationTable(result, "", settings, {}).error,
            "two quantities in the same column");
  settings.phiColumn = 0;
  EXPECT_EQ(RewriteOrientationTable(result, "", settings, {}).error, "column numbers start at 1");
  settings.phiColumn = 6;
  // The message quotes DATA without the blanks, so the setting is trimmed before the search.
  settings.firstRowStartsWith = "  DATA ";
  EXPECT_EQ(RewriteOrientationTable(result, "a 1 2 3 4 5 6\n", settings, {}).error,
            "no line starts with \"DATA\"");
  settings.firstRowStartsWith.clear();
  EXPECT_EQ(RewriteOrientationTable(result, "title only\n", settings, {}).error,
            "no row with numbers in the given columns");
  // The row itself is good, which leaves the folder as the cause of the failure.
  EXPECT_FALSE(RewriteOrientationTable(result, "a 1 2 3 4 5 6\n", settings, "/no/such/dir").ok);
  EXPECT_EQ(result.error, "images folder not found");
}

TEST(TableRewrite, RowsNamesAndCounters) {
  TestFolder dir;
  WriteWholeFile(dir / "IMG_1.JPG", "");
  WriteWholeFile(dir / "IMG_9.tif", "");
  WriteWholeFile(dir / "ortho.ecw", "");
  std::string table = "Title of the table\n";
  // Matches IMG_1.JPG although the case differs and the extension is missing; the row written
  // below carries the file's own name.
  table += "img_1 1000 2000 300 0 0 90\n";
  // Counts as a duplicate of img_1 although the extension differs from the file's. The first row
  // wins: its 1000 and 2000 are the values expected in the output.
  table += "img_1.tif 1 1 1 1 1 1\n";
  table += "ortho 1 2 3 0 0 0\n";
  table += "lost 1 2 3 0 0 0\n";
  // Six bad rows and the short one make 7 skipped, two more than the examples kept.
  for (int i = 0; i < 6; ++i) table += "bad" + std::to_string(i) + " x 2 3 4 5 6\n";
  table += "short 1\n";
  TableRewriteResult result;
  TableRewriteSettings settings;
  settings.rotationOrder = 2;
  RewriteOrientationTable(result, table, settings, dir.path());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.rowsRead, 3);
  EXPECT_EQ(result.duplicateRows, 1);
  EXPECT_EQ(result.rowsSkipped, 7);
  ASSERT_EQ(result.skippedExamples.size(), 5u);
  // Lines are counted from 1 with the title included: title 1, the four good rows 2 to 5, bad0 6.
  // The title is not among the skipped rows.
  EXPECT_EQ(result.skippedExamples[0],
            "line 6: not a number in the columns of the coordinates or angles (bad0 x 2 3 4 5 6)");
  EXPECT_EQ(result.namesFound, 1);
  EXPECT_EQ(result.namesOnlyAsEcw, 1);
  EXPECT_EQ(result.namesMissing, 1);
  EXPECT_EQ(result.missingExamples, std::vector<std::string>{"lost"});
  // Only IMG_9.tif is left over; ortho.ecw is not counted here.
  EXPECT_EQ(result.imagesNotInTable, 1);
  EXPECT_EQ(result.anglesWrittenIn, "gon");
  // Coordinates keep the spelling of the table, while the converted angles get ten decimals: 90
  // degrees become 100 gon.
  EXPECT_EQ(result.firstRows[0],
            "ORIA  IMG_1.JPG  1000  2000  300  0.0000000000  0.0000000000  100.0000000000  CAM");
  EXPECT_DOUBLE_EQ(result.ranges[5].second, 100);
}

TEST(TableRewrite, GonTableReadsBackLikeTheBingoFile) {
  TestFolder dir;
  WriteWholeFile(dir / "cam.bcc", "w  100\nh  100\nps  0.01\nc  10\nppx  50\nppy  50\n");
  const std::string rows = "a;1000,5;2000;300;12,3456789;-3,21;150,5\nb;1010;2000;300;1;2;3\n";
  TableRewriteResult result;
  TableRewriteSettings settings;
  settings.decimalComma = true;
  settings.angleUnit = 2;
  for (const int order : {0, 2}) {
    settings.rotationOrder = order;
    RewriteOrientationTable(result, "\xEF\xBB\xBF" + rows, settings, {});
    ASSERT_TRUE(result.ok) << result.error;
    // The result object is shared by both runs, so its text goes to disk before the next run.
    const std::string file = order == 0 ? "t.csv" : "t.ori";
    WriteWholeFile(dir / file, result.text);
  }
  // The BINGO file gives phi before omega: columns swapped back.
  const auto read = [&](const char* file) {
    const OrientationTableSpec spec =
        DetectOrientationTableLayout(dir / "cam.bcc", dir / file, dir.path(), nullptr);
    return ImportOrientationTable(spec, nullptr, nullptr);
  };
  const auto headed = read("t.csv");
  const auto bingo = read("t.ori");
  ASSERT_TRUE(headed && bingo);
  ASSERT_EQ(headed->images.size(), 2u);
  EXPECT_EQ(headed->images[0].pose.center, (pg::Vec3{1000.5, 2000, 300}));
  EXPECT_EQ(bingo->images[0].pose.center, headed->images[0].pose.center);
  // Both files give back the table's angles, each in the order it is written for.
  const double gon = M_PI / 200;
  const double omega = 12.3456789 * gon, phi = -3.21 * gon, kappa = 150.5 * gon;
  for (const auto& [block, order] : {std::pair{&*headed, 0}, std::pair{&*bingo, 2}}) {
    const pg::Mat3 expected = pg::RotationFromAngles(omega, phi, kappa, order);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(block->images[0].pose.rotation.m[i][k], expected.m[i][k], 1e-12) << order;
  }
}

TEST(TableRewrite, HeaderAndAnglesOfTheHeadedTable) {
  struct Case {
    int unit;
    const char* header;
    const char* row;
    const char* writtenIn;
  } cases[] = {
      {0, "id;X;Y;Z;Omega;Phi;Kappa", "a;1;2;3;57.2957795131;-28.6478897565;0.0000000000", "degrees"},
      {1, "id;X;Y;Z;Omega;Phi;Kappa", "a;1;2;3;1;-0.5;0", "degrees"},
      {2, "id;X;Y;Z;Omega[gon];Phi[gon];Kappa[gon]", "a;1;2;3;1;-0.5;0", "gon"},
  };
  for (const Case& c : cases) {
    TableRewriteResult result;
    TableRewriteSettings settings;
    settings.angleUnit = c.unit;
    RewriteOrientationTable(result, "a 1 2 3 1 -0.5 0\n", settings, {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.text, std::string("# Lumetra: exterior orientations rewritten from the customer's table "
                                       "(Velmo), 1 images\n") +
                               c.header + "\n" + c.row + "\n")
        << c.unit;
    EXPECT_EQ(result.anglesWrittenIn, c.writtenIn) << c.unit;
  }
}

}  // namespace
}  // namespace lumetra::importers
