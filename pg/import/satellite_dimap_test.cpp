/*
 * Tests the DIMAP import on descriptions written into a temporary folder, with expected values
 * taken from synthetic models. DimWithFiles builds minimal DIMs for the file lookup, while
 * RefinedDim writes a whole pushbroom model as XML, which the reader must turn back into the same
 * geometry. Other forms of a DIM are made by replacing pieces of that text with Swapped and
 * reading the result through ReadDimText. MemRaster supplies RPC metadata without a file. The last
 * tests run a two-tile product through GDAL and check the parsing of times and numbers.
 */
#include "pg/import/satellite_dimap.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <tuple>

#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "pg/import/dimap_rigorous.h"
#include "pg/import/metashape.h"
#include "pg/import/rpc_checks.h"
#include "pg/import/satellite_fields.h"
#include "pg/rpc_eval.h"
#include "pg/rpc_test_models.h"
#include "pg/satellite_synthetic.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

// The names go into the attribute unescaped, so they must not contain quotes, ampersands or angle
// brackets. The DIM has no raster dimensions and no model; it serves the file list alone.
std::string DimWithFiles(const std::vector<std::string>& hrefs) {
  std::string xml = "<Dimap_Document><Raster_Data><Data_Access><Data_Files>";
  for (const std::string& h : hrefs) xml += "<Data_File><DATA_FILE_PATH href=\"" + h + "\"/></Data_File>";
  return xml + "</Data_Files></Data_Access></Raster_Data></Dimap_Document>";
}

// Each step leaves its files in the same folder, so the order matters: a DIM written early can be
// found by a later lookup unless it is removed or overwritten.
TEST(Dimap, DimFileAndDataFiles) {
  TestFolder dir;
  const std::string product = "PHR1A_P_201901011000_SEN_123";
  WriteWholeFile(dir / ("DIM_" + product + ".XML"), DimWithFiles({"IMG_" + product + "_R1C1.JP2", "IMG_" + product + "_R1C2.JP2"}));
  // No DIM carries the tile's own name yet, so this hit comes from the second name, with "_R1C2"
  // cut off.
  EXPECT_EQ(FindDimFile(dir / ("IMG_" + product + "_R1C2.JP2")), dir / ("DIM_" + product + ".XML"));
  // The product name without the tile suffix is tried only when the stem ends
  // with a whole "_R<row>C<column>"; the image's own name comes first.
  EXPECT_TRUE(FindDimFile(dir / ("IMG_" + product + "_R1C2_QL.JP2")).empty());
  // Row digits and a "C" are there but no column digits, so the suffix is not whole.
  EXPECT_TRUE(FindDimFile(dir / ("IMG_" + product + "_R1C.JP2")).empty());
  // Without row digits the scan stops before it looks for the "C".
  EXPECT_TRUE(FindDimFile(dir / ("IMG_" + product + "_RC2.JP2")).empty());
  // The content need not be XML, because the lookup asks only whether the file exists. The
  // lower-case extension also exercises the second spelling tried.
  WriteWholeFile(dir / ("DIM_" + product + "_R1C2.xml"), "x");
  EXPECT_EQ(FindDimFile(dir / ("IMG_" + product + "_R1C2.JP2")), dir / ("DIM_" + product + "_R1C2.xml"));
  // Removed so that the product's DIM is again the one that matches its tiles.
  fs::remove(dir / ("DIM_" + product + "_R1C2.xml"));
  WriteWholeFile(dir / "DIM_OTHER.XML", "x");
  // DIM_OTHER.XML exists, but an image whose stem lacks "IMG_" is not matched with a DIM.
  EXPECT_TRUE(FindDimFile(dir / "OTHER.TIF").empty());
  EXPECT_EQ(DimDataFiles(dir / ("DIM_" + product + ".XML")).size(), 2u);
  // Backslashes of a product written on Windows separate folders.
  WriteWholeFile(dir / "DIM_T.XML", DimWithFiles({"tiles\\a.JP2", "tiles\\b.JP2"}));
  // The paths come back joined to the DIM's folder, with the backslash turned into a folder
  // separator on every platform.
  const std::vector<fs::path> below = DimDataFiles(dir / "DIM_T.XML");
  ASSERT_EQ(below.size(), 2u);
  EXPECT_EQ(below[0], dir / "tiles" / "a.JP2");

  // Products that point outside their folder, one data file, and broken XML
  // are not tiled products.
  const std::vector<std::vector<std::string>> refused = {
      {"../a.JP2", "b.JP2"}, {"/etc/passwd", "b.JP2"}, {"x/../../a.JP2", "b.JP2"}, {"a.JP2"},
      {"C:\\tiles\\a.JP2", "b.JP2"}, {"d:a.JP2", "b.JP2"}, {"\\\\server\\share\\a.JP2", "b.JP2"},
      {"..\\a.JP2", "b.JP2"}};
  // Most lists pair a refused path with the good "b.JP2", to show that one bad entry empties the
  // result. "x/../../a.JP2" starts harmlessly and is caught only by the walk over its parts;
  // "d:a.JP2" is caught by the drive test; the single "a.JP2" fails the minimum of two.
  for (const auto& hrefs : refused) {
    WriteWholeFile(dir / "DIM_T.XML", DimWithFiles(hrefs));
    EXPECT_TRUE(DimDataFiles(dir / "DIM_T.XML").empty()) << hrefs[0];
  }
  const std::string good = DimWithFiles({"a.JP2", "b.JP2"});
  // The last cut leaves all data files readable and damages just the closing root tag, so the
  // parse result itself must refuse the file.
  for (std::size_t cut : {good.size() / 3, good.size() / 2, good.size() - 5}) {
    WriteWholeFile(dir / "DIM_T.XML", good.substr(0, cut));
    EXPECT_TRUE(DimDataFiles(dir / "DIM_T.XML").empty()) << cut;
  }
  std::string message;
  WriteWholeFile(dir / "DIM_T.XML", DimWithFiles({"a.JP2"}));
  // A single data file is not a tiled product, and the message starts with the DIM's file name.
  EXPECT_FALSE(ReadTiledDimap(dir / "DIM_T.XML", &message));
  EXPECT_EQ(message, "DIM_T.XML: not a tiled DIMAP product");
  WriteWholeFile(dir / "DIM_T.XML", good);
  // Now two tiles are listed and neither exists; the first in the list is the one reported. This
  // is decided before GDAL opens anything.
  EXPECT_FALSE(ReadTiledDimap(dir / "DIM_T.XML", &message));
  EXPECT_EQ(message, "DIM_T.XML: tile a.JP2 missing");
}

// Builds corners that agree exactly with a known RPC, then checks three outcomes: an RPC half a
// pixel off is corrected, a matching one is left alone, and an image of another size is not
// checked.
TEST(Dimap, CornerCheckCorrectsTheFirstPixel) {
  const pg::RpcModel model = pg::testing::CubicTestRpc();
  const int W = 12000, H = 10000;
  // Vertices at the centres of the corner pixels counted from 1, with heights.
  std::string xml = "<Dimap_Document><Dataset_Content><Dataset_Extent>";
  for (const auto& [col, row] : {std::pair{1, 1}, std::pair{W, 1}, std::pair{W, H}, std::pair{1, H}}) {
    // Pixel 1 has its centre at 0.5 when positions are measured from the image's edge, and pixel
    // 12000 at 11999.5. The height of 250 must equal the H written below, or the projection back
    // would land elsewhere.
    const auto g = pg::RpcImageToGround(model, {col - 0.5, row - 0.5}, 250, 1e-9);
    ASSERT_TRUE(g);
    // Twelve decimals of a degree are far below a millimetre on the ground, so rounding cannot
    // show in the two decimals of the report.
    char vertex[256];
    std::snprintf(vertex, sizeof vertex, "<Vertex><LON>%.12f</LON><LAT>%.12f</LAT><H>250</H><ROW>%d</ROW><COL>%d</COL></Vertex>",
                  g->longitude, g->latitude, row, col);
    xml += vertex;
  }
  xml += "</Dataset_Extent></Dataset_Content></Dimap_Document>";
  TestFolder dir;
  WriteWholeFile(dir / "DIM_X.XML", xml);
  pg::RpcModel shifted = model;
  shifted.lineOff -= 0.5;
  shifted.sampOff -= 0.5;
  EXPECT_EQ(CheckDimapCorners(dir / "DIM_X.XML", W, H, shifted),
            "corners: first-pixel convention corrected by 0.50 line, 0.50 sample; residual 0.00, 0.00 px");
  // The argument itself is corrected, not a copy.
  EXPECT_DOUBLE_EQ(shifted.lineOff, model.lineOff);
  // Here the difference rounds to 0 half pixels, which selects the "match" text and leaves the
  // offsets as they are.
  pg::RpcModel same = model;
  EXPECT_EQ(CheckDimapCorners(dir / "DIM_X.XML", W, H, same), "corners match within 0.00, 0.00 px");
  // The rows run to 10000 while the image is said to have 10010 lines, so no numbering convention
  // fits.
  EXPECT_EQ(CheckDimapCorners(dir / "DIM_X.XML", W, H + 10, same),
            "corners not checked (vertex rows/cols do not span the image)");
  // The same extent read as scene corners: exact, shifted by -0.5 on both axes.
  const SceneCorners corners = ReadSceneCorners(dir / "IMG_X.TIF", W, H);
  // IMG_X.TIF is not written by this test; its name is enough to lead to DIM_X.XML. The first
  // vertex has row 1, which becomes 0.5.
  ASSERT_EQ(corners.corners.size(), 4u);
  EXPECT_TRUE(corners.exact);
  EXPECT_EQ(corners.corners[0].row, 0.5);
  EXPECT_EQ(corners.source, "DIM_X.XML Dataset_Extent");
}

// A raster in memory with the given RPC metadata.
struct MemRaster {
  // Owned by this object and closed in the destructor, so a MemRaster must not be copied.
  GDALDatasetH ds = nullptr;
  explicit MemRaster(const std::vector<std::pair<std::string, std::string>>& rpc) {
    // Without registered drivers the lookup of "MEM" would return null.
    if (GDALGetDriverCount() == 0) GDALAllRegister();
    ds = GDALCreate(GDALGetDriverByName("MEM"), "", 4, 4, 1, GDT_Byte, nullptr);
    // CSLSetNameValue starts a list from null and may move it as it grows, so its result is
    // assigned each time. The dataset keeps its own copy, and the list is freed here.
    char** list = nullptr;
    for (const auto& [k, v] : rpc) list = CSLSetNameValue(list, k.c_str(), v.c_str());
    if (list) GDALSetMetadata(ds, list, "RPC");
    CSLDestroy(list);
  }
  // In calls such as RpcFromRasterMetadata(MemRaster(...).ds, ...) the temporary lives until the
  // full expression ends, so the handle stays open during the read.
  ~MemRaster() { GDALClose(ds); }
};

// A complete set of fields as GDAL names them. The coefficients come from the test model, but
// std::to_string keeps six decimals, so they are rounded; the checks therefore look at offsets and
// scales, which are plain literals.
std::vector<std::pair<std::string, std::string>> RpcMetadata() {
  const pg::RpcModel m = pg::testing::CubicTestRpc();
  const auto list = [](const std::array<double, 20>& c) {
    std::string s;
    for (double v : c) s += std::to_string(v) + " ";
    return s;
  };
  return {{"LINE_OFF", "1000.0"},     {"SAMP_OFF", "2000.0"},   {"LAT_OFF", "45.1"},    {"LONG_OFF", "15.2"},
          {"HEIGHT_OFF", "300"},      {"LINE_SCALE", "5000"},   {"SAMP_SCALE", "6000"}, {"LAT_SCALE", "0.05"},
          {"LONG_SCALE", "0.07"},     {"HEIGHT_SCALE", "500"},  {"LINE_NUM_COEFF", list(m.lineNum)},
          {"LINE_DEN_COEFF", list(m.lineDen)}, {"SAMP_NUM_COEFF", list(m.sampNum)}, {"SAMP_DEN_COEFF", list(m.sampDen)}};
}

// Reads a complete set first, then sets with one defect, and compares the whole error text.
TEST(RasterRpc, MetadataDomainToModel) {
  std::string error;
  // An empty list sets no metadata at all, which differs from a set with a field missing.
  EXPECT_FALSE(RpcFromRasterMetadata(MemRaster({}).ds, &error));
  EXPECT_EQ(error, "no RPC metadata");
  const auto read = RpcFromRasterMetadata(MemRaster(RpcMetadata()).ds, &error);
  ASSERT_TRUE(read) << error;
  // The metadata puts the centre of the first pixel at 0, the model puts it at 0.5, so 1000.0 is
  // read as 1000.5.
  EXPECT_EQ(read->lineOff, 1000.5);
  EXPECT_EQ(read->sampOff, 2000.5);
  EXPECT_EQ(read->latScale, 0.05);
  // The set holds no error bias; -1 marks the value as not given.
  EXPECT_EQ(read->errBias, -1);

  // Changes the value of a key that is present; a key not in the set leaves it unchanged.
  const auto with = [](const std::string& key, const std::string& value) {
    auto m = RpcMetadata();
    for (auto& [k, v] : m)
      if (k == key) v = value;
    return m;
  };
  const auto without = [](const std::string& key) {
    auto m = RpcMetadata();
    m.erase(std::remove_if(m.begin(), m.end(), [&key](const auto& kv) { return kv.first == key; }), m.end());
    return m;
  };
  // Each entry ends in a space, so appending "1 1" to nineteen values makes twenty-one.
  std::string nineteen, twentyOne, broken;
  for (int i = 0; i < 19; ++i) nineteen += "1 ";
  twentyOne = nineteen + "1 1";
  broken = "1 2 3 4 5 6 7 8 9 10 x 12 13 14 15 16 17 18 19 20";
  // A damaged list whose sixth value does not fit a double.
  const std::string outOfRange = "1 2 3 4 5 1e999 7 8 9 10 11 12 13 14 15 16 17 18 19 20";
  // The count in a message is the number of values read before the first unusable one: "x" in
  // eleventh place gives 10, and 1e999 in sixth place gives 5. Values after it are not counted.
  const struct {
    std::vector<std::pair<std::string, std::string>> metadata;
    const char* error;
  } cases[] = {
      {with("LINE_NUM_COEFF", nineteen), "RPC field LINE_NUM_COEFF has 19 coefficients instead of 20"},
      {with("LINE_NUM_COEFF", twentyOne), "RPC field LINE_NUM_COEFF has 21 coefficients instead of 20"},
      {with("SAMP_DEN_COEFF", broken), "RPC field SAMP_DEN_COEFF has 10 coefficients instead of 20"},
      {with("SAMP_NUM_COEFF", outOfRange), "RPC field SAMP_NUM_COEFF has 5 coefficients instead of 20"},
      {[&] {
         // Two fields are missing here, and the height scale is the one that must be reported.
         auto m = without("HEIGHT_SCALE");
         m.erase(std::remove_if(m.begin(), m.end(), [](const auto& kv) { return kv.first == "LINE_NUM_COEFF"; }),
                 m.end());
         return m;
       }(),
       "RPC field HEIGHT_SCALE missing"},
      {with("LINE_SCALE", "0"), "RPC: a zero normalisation scale"},
  };
  // The same `error` string serves all cases, so comparing it exactly also proves that it was
  // replaced.
  for (const auto& c : cases) {
    EXPECT_FALSE(RpcFromRasterMetadata(MemRaster(c.metadata).ds, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace lumetra::importers

namespace lumetra::importers {
namespace {

// Splits seconds of the day into hours, minutes and seconds: 3725.5 becomes 01:02:05.500000000.
// The argument must lie within one day. The width of 12 with nine decimals keeps the text at 30
// characters, and later tests cut it by position.
std::string DayTimeText(double secondsOfDay) {
  const int h = static_cast<int>(secondsOfDay / 3600), m = static_cast<int>((secondsOfDay - h * 3600) / 60);
  char b[64];
  std::snprintf(b, sizeof b, "2023-02-24T%02d:%02d:%012.9fZ", h, m, secondsOfDay - h * 3600 - m * 60);
  return b;
}

// A DIM carrying the refined model of a synthetic pushbroom scene (its epoch is
// 2023-02-24 00:00; its times are written 100 s later in the day).
std::string RefinedDim(const pg::PushbroomModel& s, const std::string& periodUnit, bool scalarLast, bool corners) {
  // Added alike to the start time, the orbit points and the attitude samples, so the differences
  // between them stay those of the model.
  const double shift = 100;
  std::string x = "<Dimap_Document><Metadata_Identification><METADATA_PROFILE>ST1_SENSOR</METADATA_PROFILE>"
                  "</Metadata_Identification><Raster_Data><Raster_Dimensions><NCOLS>" +
                  std::to_string(s.widthPx) + "</NCOLS><NROWS>" + std::to_string(s.heightPx) +
                  "</NROWS></Raster_Dimensions></Raster_Data>";
  // The corners are the image's outer edges, numbered from 0 to the size, at a height of 120 m.
  // Callers that expect a height range or a corner error rely on these values.
  if (corners) {
    x += "<Dataset_Content><Dataset_Extent>";
    for (const auto& [col, row] : {std::pair{0, 0}, std::pair{s.widthPx, 0}, std::pair{s.widthPx, s.heightPx},
                                   std::pair{0, s.heightPx}}) {
      const auto g = s.ImageToGround(col, row, 120);
      char v[256];
      std::snprintf(v, sizeof v, "<Vertex><LON>%.10f</LON><LAT>%.10f</LAT><H>120</H><ROW>%d</ROW><COL>%d</COL></Vertex>",
                    g->longitude, g->latitude, row, col);
      x += v;
    }
    x += "</Dataset_Extent></Dataset_Content>";
  }
  const double start = shift + s.lineTime0 - s.lineOrigin * s.linePeriod;
  // Anything other than "ms" is written as microseconds, so a caller must pass a unit that means
  // one of the two.
  const double factor = periodUnit == "ms" ? 1e3 : 1e6;
  x += "<Geometric_Data><Refined_Model><Time><Time_Range><START>" + DayTimeText(start) + "</START></Time_Range>"
       "<Time_Stamp><LINE_PERIOD unit=\"" + periodUnit + "\">" + [&] {
         // Seventeen significant digits bring a double back unchanged; std::to_string would keep
         // only six decimals of a very small period.
         char v[40];
         std::snprintf(v, sizeof v, "%.17g", s.linePeriod * factor);
         return std::string(v);
       }() +
       "</LINE_PERIOD></Time_Stamp></Time><Ephemeris><Point_List>";
  char b[256];
  for (const pg::OrbitPoint& p : s.orbit) {
    std::snprintf(b, sizeof b, "<Point><TIME>%s</TIME><LOCATION_XYZ>%.6f %.6f %.6f</LOCATION_XYZ></Point>",
                  DayTimeText(p.t + shift).c_str(), p.x, p.y, p.z);
    x += b;
  }
  x += "</Point_List></Ephemeris><Attitudes><Quaternion_List>";
  for (const pg::AttitudeSample& a : s.attitudes) {
    const double q[4] = {a.q0, a.q1, a.q2, a.q3};
    // Gives the component written in each place. With the scalar last, Q0 to Q3 carry q1, q2, q3
    // and q0; otherwise they keep their order.
    const int o[4] = {scalarLast ? 1 : 0, scalarLast ? 2 : 1, scalarLast ? 3 : 2, scalarLast ? 0 : 3};
    std::snprintf(b, sizeof b, "<Quaternion><TIME>%s</TIME><Q0>%.15f</Q0><Q1>%.15f</Q1><Q2>%.15f</Q2><Q3>%.15f</Q3></Quaternion>",
                  DayTimeText(a.t + shift).c_str(), q[o[0]], q[o[1]], q[o[2]], q[o[3]]);
    x += b;
  }
  x += "</Quaternion_List></Attitudes><Geometric_Calibration><Instrument_Calibration><Swath_Range><FIRST_COL>" +
       std::to_string(s.detectorOffset) + "</FIRST_COL></Swath_Range><Polynomial_Look_Angles>";
  // The number in the tag is the index of the coefficient, so the reader can tell the terms apart
  // by name.
  for (int i = 0; i < 4; ++i) {
    std::snprintf(b, sizeof b, "<XLOS_%d>%.17g</XLOS_%d><YLOS_%d>%.17g</YLOS_%d>", i, s.xlos[static_cast<std::size_t>(i)],
                  i, i, s.ylos[static_cast<std::size_t>(i)], i);
    x += b;
  }
  return x + "</Polynomial_Look_Angles></Instrument_Calibration></Geometric_Calibration></Refined_Model>"
             "</Geometric_Data></Dimap_Document>";
}

// Writes one scene with both quaternion orders and both period units, reads it back, and then uses
// the second file for the fitted RPC and the comparison texts. Damaged versions of the description
// follow at the end.
TEST(DimapRigorous, RefinedModelReadsBackTheScene) {
  pg::SyntheticSceneSpec spec;
  spec.alongTrackTiltDeg = 15;
  spec.widthPx = 1000;
  spec.heightPx = 800;
  const pg::PushbroomModel truth = pg::MakeSyntheticPushbroom(spec);
  TestFolder dir;
  // The model is compared by where it puts pixels on the ground, not field by field, since the
  // epoch and the quaternion order may differ. The flag says whether the DIM has corners, without
  // which there is no corner error to test.
  const auto check = [&](const std::string& dim, bool corners) {
    std::string error;
    const auto read = ReadDimapRigorousModel(dim, &error);
    EXPECT_TRUE(read) << error;
    if (!read) return;
    EXPECT_EQ(read->model.widthPx, 1000);
    EXPECT_NEAR(read->model.linePeriod, truth.linePeriod, 1e-12);
    for (const auto& [s, l] : {std::pair{10.0, 20.0}, std::pair{990.0, 400.0}, std::pair{500.0, 790.0}}) {
      const auto a = truth.ImageToGround(s, l, 50), b = read->model.ImageToGround(s, l, 50);
      ASSERT_TRUE(a && b);
      // 1e-7 degrees of latitude is about a centimetre on the ground.
      EXPECT_NEAR(a->latitude, b->latitude, 1e-7);
      EXPECT_NEAR(a->longitude, b->longitude, 1e-7);
    }
    if (corners) EXPECT_LT(read->cornerErrorM, 1.0);
  };
  WriteWholeFile(dir / "DIM_A.XML", RefinedDim(truth, "ms", false, false));
  check((dir / "DIM_A.XML").string(), false);
  // Scalar-last quaternions are told from the corners.
  WriteWholeFile(dir / "DIM_B.XML", RefinedDim(truth, "Microseconds", true, true));
  check((dir / "DIM_B.XML").string(), true);
  std::string text, error;
  // Uses the DIM with corner heights of 120 m, which is what makes the height range in the text
  // -880..1120 m.
  const auto rpc = DimapEquivalentRpc(dir / "DIM_B.XML", 1000, 800, &text, &error);
  ASSERT_TRUE(rpc) << error;
  EXPECT_EQ(text.rfind("DIMAP rigorous model DIM_B.XML (ST1_SENSOR; equivalent RPC over -880..1120 m, max ", 0), 0u)
      << text;
  EXPECT_NE(text.find("attitude ECEF, scalar last"), std::string::npos) << text;
  // One column more than the DIM states is enough to refuse the model.
  EXPECT_FALSE(DimapEquivalentRpc(dir / "DIM_B.XML", 1001, 800, &text, &error));
  // The supplier's RPC against the rigorous model: three decimals below a
  // pixel, one above it, and the remark only past a pixel.
  const struct {
    double shift;
    const char* pattern;
  } moves[] = {
      {0.4, R"(rigorous model vs RPC: max 0\.4[0-9]{2} px)"},
      {2.5, R"(rigorous model vs RPC: max 2\.5 px \(the supplier's RPC is refined beyond its orbit and attitude\))"},
      {-7.25, R"(rigorous model vs RPC: max 7\.[23] px \(the supplier's RPC is refined beyond its orbit and attitude\))"},
  };
  // Raising sampOff moves each projected sample by the same amount, so the largest error is close
  // to the shift's size. The patterns leave room for the small misfit of the fitted RPC: -7.25 may
  // print as 7.2 or 7.3.
  for (const auto& m : moves) {
    pg::RpcModel moved = *rpc;
    moved.sampOff += m.shift;
    const std::string compared = CompareDimapRigorousWithRpc(dir / "DIM_B.XML", moved);
    EXPECT_TRUE(std::regex_match(compared, std::regex(m.pattern))) << m.shift << ": " << compared;
  }

  // Truncated and broken descriptions give a reason, never a model.
  const std::string whole = RefinedDim(truth, "ms", false, true);
  // The cuts range from an empty file to one that lacks only the end of its closing tags.
  for (std::size_t cut : {std::size_t{0}, whole.size() / 4, whole.size() / 2, whole.size() - 20}) {
    WriteWholeFile(dir / "DIM_C.XML", whole.substr(0, cut));
    EXPECT_FALSE(ReadDimapRigorousModel(dir / "DIM_C.XML", &error)) << cut;
    EXPECT_FALSE(error.empty());
  }
  // Every ephemeris point written twice: the orbit cannot be interpolated, and
  // the scene's corners are not met.
  const std::size_t list = whole.find("<Point_List>") + 12, end = whole.find("</Point_List>");
  // The second copy of the points follows the first, so the times run through once and then jump
  // back to the start. The XML stays well-formed, and the failure has to come from the geometry.
  WriteWholeFile(dir / "DIM_C.XML", whole.substr(0, end) + whole.substr(list, end - list) + whole.substr(end));
  EXPECT_FALSE(ReadDimapRigorousModel(dir / "DIM_C.XML", &error));
  // Only the beginning is compared, because the distance that follows depends on the broken orbit.
  EXPECT_EQ(error.rfind("the rigorous model misses the scene's corners by ", 0), 0u) << error;
  // This parses without error, so the reason must be the absent model and not the XML.
  WriteWholeFile(dir / "DIM_C.XML", "<Dimap_Document/>");
  EXPECT_FALSE(ReadDimapRigorousModel(dir / "DIM_C.XML", &error));
  EXPECT_EQ(error, "the DIM has no rigorous model (Geometric_Data/Refined_Model)");
}

// Replaces the first occurrence of `what` in `text`.
std::string Swapped(std::string text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  // EXPECT is used because ASSERT would need a function that returns void. Text that is not found
  // fails the test, and the guard below keeps replace from throwing on a position of npos.
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// The whole text of the note must match, not a part of it.
bool HasNote(const DimapRigorousModel& m, const std::string& note) {
  return std::find(m.notes.begin(), m.notes.end(), note) != m.notes.end();
}

// The rigorous model of a DIM written with the given text; a failed read fails the test.
std::optional<DimapRigorousModel> ReadDimText(const std::filesystem::path& file, const std::string& xml) {
  WriteWholeFile(file, xml);
  std::string error;
  // Returned even when empty, since the expectation does not end the test; callers test the result
  // before using it.
  auto model = ReadDimapRigorousModel(file, &error);
  EXPECT_TRUE(model) << error;
  return model;
}

// A synthetic pushbroom scene of the given size.
pg::PushbroomModel SceneOfSize(int width, int height) {
  // What is not set here keeps the defaults of the spec, so two scenes of one size are described
  // alike.
  pg::SyntheticSceneSpec spec;
  spec.widthPx = width;
  spec.heightPx = height;
  return pg::MakeSyntheticPushbroom(spec);
}

// Works from one DIM without corners and without an end time, and changes one statement at a time,
// so that each result can be put down to that change.
TEST(DimapRigorous, ConventionsTheDimDoesNotState) {
  const pg::PushbroomModel truth = SceneOfSize(600, 400);
  TestFolder dir;
  const std::string base = RefinedDim(truth, "ms", false, false);
  const std::string startTag = "<START>", periodOpen = "<LINE_PERIOD unit=\"ms\">";
  // The period is taken back out of the written text, so the expected values start from the same
  // digits that the reader sees.
  const std::size_t periodAt = base.find(periodOpen) + periodOpen.size();
  const std::string period = base.substr(periodAt, base.find('<', periodAt) - periodAt);
  const auto read = [&](const std::string& xml) { return ReadDimText(dir / "DIM_P.XML", xml); };

  // The line period's unit: named, or told from the time range, or milliseconds.
  const std::string noUnit = Swapped(base, periodOpen, "<LINE_PERIOD>");
  // Relies on the fixed 30 characters of DayTimeText: 17 for the date, hour and minute, then 12
  // for the seconds and a Z.
  const std::string start = base.substr(base.find(startTag) + startTag.size(), 30);
  // The period is in milliseconds, so 1e-3 times the number of lines gives the duration of the
  // image in seconds.
  const double seconds = std::stod(period) * 1e-3 * truth.heightPx;
  const double startSeconds = std::stod(start.substr(17, 12));
  char end[64];
  // The end time is a thousandth too late, so the unit has to be told from the rough size and not
  // from an exact match. The date, hour and minute are copied, which requires the end to fall
  // within the same minute.
  std::snprintf(end, sizeof end, "%s%012.9fZ", start.substr(0, 17).c_str(), startSeconds + seconds * 1.001);
  const struct {
    std::string xml;
    double factor;
    bool milliNote;
  } periods[] = {
      {base, 1e-3, false},
      {Swapped(base, periodOpen, "<LINE_PERIOD unit=\"Microseconds\">"), 1e-6, false},
      {Swapped(base, periodOpen, "<LINE_PERIOD unit=\"us\">"), 1e-6, false},
      {Swapped(base, periodOpen, "<LINE_PERIOD unit=\"s\">"), 1, false},
      {noUnit, 1e-3, true},
      {Swapped(noUnit, "</Time_Range>", std::string("<END>") + end + "</END></Time_Range>"), 1e-3, false},
  };
  // The factor turns the written number into seconds. The note is expected solely where neither a
  // unit nor an end time is given; the last case has the end time and must do without it.
  for (const auto& c : periods) {
    const auto m = read(c.xml);
    if (!m) continue;
    EXPECT_DOUBLE_EQ(m->model.linePeriod, std::stod(period) * c.factor) << c.factor;
    EXPECT_EQ(HasNote(*m, "line period without unit and without an end time: taken as milliseconds"), c.milliNote);
  }

  // Where the first line and first detector sit, by the metadata profile.
  const struct {
    const char* profile;
    double lineOffset, columnOffset;
    bool verified;
    const char* note;
  } profiles[] = {
      {"S7_SENSOR", -0.5, -0.5, true, nullptr},
      {"S6_SENSOR", -0.5, -0.5, false, "profile S6_SENSOR: first line and first detector taken as its twin's, not verified"},
      {"PHR_SENSOR", 0.5, -1.5, true, nullptr},
      {"ST1_SENSOR", 0, 0, true, nullptr},
      {"KOMPSAT", 0.5, -1.5, true,
       "profile KOMPSAT: first line and first detector taken as Pleiades', not verified (a pixel or two)"},
      {"", 0.5, -1.5, true, "profile unknown: first line and first detector taken as Pleiades', not verified (a pixel or two)"},
  };
  // RefinedDim writes the scene's own detector offset, so the profile's column offset must appear
  // as the difference from it. S7_SENSOR, for example, gives a line origin of -0.5 and a detector
  // offset 0.5 below the scene's.
  for (const auto& c : profiles) {
    const auto m = read(Swapped(base, "ST1_SENSOR", c.profile));
    if (!m) continue;
    EXPECT_EQ(m->model.lineOrigin, c.lineOffset) << c.profile;
    EXPECT_EQ(m->model.detectorOffset, truth.detectorOffset + c.columnOffset) << c.profile;
    EXPECT_EQ(m->profileVerified, c.verified) << c.profile;
    // Notes on other subjects may be present, so only those that begin with "profile " are
    // counted.
    const bool anyProfileNote = std::any_of(m->notes.begin(), m->notes.end(),
                                            [](const std::string& n) { return n.rfind("profile ", 0) == 0; });
    EXPECT_EQ(anyProfileNote, c.note != nullptr) << c.profile;
    if (c.note) EXPECT_TRUE(HasNote(*m, c.note)) << c.profile;
  }

  // Two corners do not choose the attitude convention: the first stays, said so.
  const auto g0 = truth.ImageToGround(0, 0, 0), g1 = truth.ImageToGround(truth.widthPx, truth.heightPx, 0);
  ASSERT_TRUE(g0 && g1);
  char corners[512];
  // Two opposite corners, written without heights. The text ends with the tag it replaces, so the
  // model still follows after it.
  std::snprintf(corners, sizeof corners,
                "<Dataset_Content><Dataset_Extent><Vertex><LON>%.10f</LON><LAT>%.10f</LAT><ROW>0</ROW><COL>0</COL>"
                "</Vertex><Vertex><LON>%.10f</LON><LAT>%.10f</LAT><ROW>%d</ROW><COL>%d</COL></Vertex>"
                "</Dataset_Extent></Dataset_Content><Geometric_Data>",
                g0->longitude, g0->latitude, g1->longitude, g1->latitude, truth.heightPx, truth.widthPx);
  if (const auto m = read(Swapped(base, "<Geometric_Data>", corners))) {
    EXPECT_TRUE(HasNote(*m, "no corners in the DIM: the attitude taken as Airbus writes it (ECEF, scalar first)"));
    // -1 says that no corner error was measured, which keeps it apart from a perfect fit of 0.
    EXPECT_EQ(m->cornerErrorM, -1);
    EXPECT_FALSE(m->cornersHaveHeights);
    EXPECT_EQ(m->model.attitudeFrame, 0);
  }

  // Neither quaternions nor their polynomials: the validation's reason.
  const std::size_t q0 = base.find("<Quaternion_List>"), q1 = base.find("</Quaternion_List>");
  std::string error;
  // Cuts from the opening tag to just past the closing one, so the XML stays well-formed and the
  // model's own validation has to refuse it.
  WriteWholeFile(dir / "DIM_P.XML", base.substr(0, q0) + base.substr(q1 + std::string("</Quaternion_List>").size()));
  EXPECT_FALSE(ReadDimapRigorousModel(dir / "DIM_P.XML", &error));
  EXPECT_EQ(error, "rigorous model: fewer than two attitude samples");
}

// The same scene described in the DIM's other forms reads back as the same
// model: corners numbered in each pixel convention, the attitude as
// polynomials, the look angles in metres on the focal plane.
TEST(DimapRigorous, OtherFormsOfTheSameScene) {
  // The image is small to keep the test quick to describe; its size returns below as the corner
  // numbers 600 and 400.
  const pg::PushbroomModel truth = SceneOfSize(600, 400);
  TestFolder dir;
  const auto read = [&](const std::string& xml) { return ReadDimText(dir / "DIM_F.XML", xml); };
  // Compares three spread positions at a height of 80 m. The tolerance of 1e-8 degrees is about a
  // millimetre, far less than a pixel's shift would cause.
  const auto sameScene = [&](const pg::PushbroomModel& m, const pg::PushbroomModel& scene, const char* what) {
    for (const auto& [c, l] : {std::pair{3.0, 5.0}, std::pair{597.0, 200.0}, std::pair{300.0, 396.0}}) {
      const auto a = scene.ImageToGround(c, l, 80), b = m.ImageToGround(c, l, 80);
      ASSERT_TRUE(a && b) << what;
      EXPECT_NEAR(a->latitude, b->latitude, 1e-8) << what;
      EXPECT_NEAR(a->longitude, b->longitude, 1e-8) << what;
    }
  };
  const std::string base = RefinedDim(truth, "ms", false, false);

  // The corners are the centres of the corner pixels (or their outer edges),
  // numbered from 1, from 0, or as edges from 0 to the size.
  const struct {
    const char* what;
    double inset, numberShift;  // position of a corner from the image's edge; number minus position
  } numberings[] = {{"1-based centres", 0.5, 0.5}, {"0-based centres", 0.5, -0.5}, {"edges", 0, 0}};
  // For the 600 columns, 1-based centres give the numbers 1 and 600, 0-based centres 0 and 599,
  // and edges 0 and 600. The ground points differ too, as the inset moves the position by half a
  // pixel.
  for (const auto& n : numberings) {
    std::string corners = "<Dataset_Content><Dataset_Extent>";
    const double w = truth.widthPx, h = truth.heightPx;
    for (const auto& [col, row] : {std::pair{n.inset, n.inset}, std::pair{w - n.inset, n.inset},
                                   std::pair{w - n.inset, h - n.inset}, std::pair{n.inset, h - n.inset}}) {
      // Projected at height 0 because the vertices carry no H.
      const auto g = truth.ImageToGround(col, row, 0);
      ASSERT_TRUE(g);
      char v[256];
      std::snprintf(v, sizeof v, "<Vertex><LON>%.11f</LON><LAT>%.11f</LAT><ROW>%g</ROW><COL>%g</COL></Vertex>",
                    g->longitude, g->latitude, row + n.numberShift, col + n.numberShift);
      corners += v;
    }
    corners += "</Dataset_Extent></Dataset_Content><Geometric_Data>";
    const auto m = read(Swapped(base, "<Geometric_Data>", corners));
    if (!m) continue;
    EXPECT_LT(m->cornerErrorM, 0.01) << n.what;  // half a pixel would be metres
    EXPECT_FALSE(m->cornersHaveHeights) << n.what;
  }

  // Polynomial quaternions in place of the samples.
  const pg::AttitudeSample& q = truth.attitudes.front();
  char poly[512];
  std::snprintf(poly, sizeof poly,
                "<Polynomial_Quaternions><OFFSET>100</OFFSET><SCALE>10</SCALE><Q0><COEFFICIENTS>%.15f 0</COEFFICIENTS>"
                "</Q0><Q1><COEFFICIENTS>%.15f 0</COEFFICIENTS></Q1><Q2><COEFFICIENTS>%.15f 0</COEFFICIENTS></Q2>"
                "<Q3><COEFFICIENTS>%.15f 0</COEFFICIENTS></Q3></Polynomial_Quaternions>",
                q.q0, q.q1, q.q2, q.q3);
  const std::size_t q0 = base.find("<Quaternion_List>"), q1 = base.find("</Quaternion_List>");
  const std::string polynomial =
      base.substr(0, q0) + poly + base.substr(q1 + std::string("</Quaternion_List>").size());
  if (const auto m = read(polynomial)) {
    EXPECT_TRUE(m->model.attitudeIsPolynomial);
    EXPECT_EQ(m->model.attitudeOffset, 100);
    EXPECT_EQ(m->model.attitudeScale, 10);
    sameScene(m->model, truth, "polynomial attitude");
  }

  // Look angles in metres on a focal plane of 1.3 m with detectors of 13
  // micrometres, the detectors numbered the way their angles grow.
  pg::PushbroomModel mirrored = truth;
  // Makes the look angle grow with the detector number, which keeps the detector size derived from
  // xlos[1] positive.
  for (double& v : mirrored.xlos) v = -v;
  pg::PushbroomModel metres = mirrored;
  const double focal = 1.3;
  // An angle's tangent times the focal length is a distance on the focal plane. A step of 13
  // micrometres over 1.3 m is thus 1e-5 per detector.
  for (double& v : metres.xlos) v *= focal;
  for (double& v : metres.ylos) v *= focal;
  char configuration[256];
  std::snprintf(configuration, sizeof configuration,
                "<Instrument_Configuration><FOCAL_LENGTH>%.17g</FOCAL_LENGTH><DETECTOR_SIZE_COL unit=\"micrometer\">"
                "%.17g</DETECTOR_SIZE_COL></Instrument_Configuration>",
                focal, metres.xlos[1] * 1e6);
  const std::string inMetres = RefinedDim(metres, "ms", false, false);
  // The configuration in the refined model, and with the band's calibration.
  for (const std::string& where : {std::string("<Geometric_Calibration>"), std::string("</Instrument_Calibration>")}) {
    // The first place puts the configuration beside the calibration, the second inside it, just
    // before its closing tag.
    const std::string xml = Swapped(inMetres, where, configuration + where);
    if (const auto m = read(xml)) {
      const char* note = "look angles written in metres on the focal plane: divided by the focal length";
      EXPECT_TRUE(HasNote(*m, note)) << where;
      // The reader must undo the scaling, so the result is compared with the mirrored scene in
      // angles and not with the one in metres.
      sameScene(m->model, mirrored, where.c_str());
    }
  }
}

// A product delivered in two tiles, mosaicked by GDAL's own DIMAP driver: one
// scene of the mosaic's size, its RPC fitted to the refined model.
TEST(Dimap, TiledProductIsOneSceneOfGdalsMosaic) {
  // The size must equal two tiles of 32 x 32 side by side, and it is also what RefinedDim writes
  // as NCOLS and NROWS.
  const pg::PushbroomModel truth = SceneOfSize(64, 32);
  TestFolder dir;
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  for (const char* tile : {"IMG_P_R1C1.TIF", "IMG_P_R1C2.TIF"}) {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), (dir / tile).c_str(), 32, 32, 1, GDT_Byte, nullptr);
    ASSERT_TRUE(ds);
    // Closing writes the file out, so the tile is complete on disk before the mosaic is opened.
    GDALClose(ds);
  }
  // Written with corners, whose height of 120 m also sets the range of the fit.
  std::string xml = RefinedDim(truth, "ms", false, true);
  // The replacements add what a tiled product states for GDAL's driver: the format version, the
  // file of each tile, and the tile grid. They extend the one DIM, so the model and the tiling
  // share their raster size.
  xml = Swapped(xml, "<Metadata_Identification>",
                "<Metadata_Identification><METADATA_FORMAT version=\"2.0\">DIMAP</METADATA_FORMAT>");
  xml = Swapped(xml, "<Raster_Data>",
                "<Raster_Data><Data_Access><DATA_FILE_FORMAT>image/tiff</DATA_FILE_FORMAT>"
                "<DATA_FILE_TILES>true</DATA_FILE_TILES><Data_Files>"
                "<Data_File tile_R=\"1\" tile_C=\"1\"><DATA_FILE_PATH href=\"IMG_P_R1C1.TIF\"/></Data_File>"
                "<Data_File tile_R=\"1\" tile_C=\"2\"><DATA_FILE_PATH href=\"IMG_P_R1C2.TIF\"/></Data_File>"
                "</Data_Files></Data_Access>");
  xml = Swapped(xml, "</Raster_Dimensions>",
                "<NBANDS>1</NBANDS><Tile_Set><NTILES>2</NTILES><Regular_Tiling><NTILES_SIZE nrows=\"32\" "
                "ncols=\"32\"/><NTILES_COUNT ntiles_R=\"1\" ntiles_C=\"2\"/></Regular_Tiling></Tile_Set>"
                "</Raster_Dimensions>");
  WriteWholeFile(dir / "DIM_P.XML", xml);
  EXPECT_EQ(FindDimFile(dir / "IMG_P_R1C2.TIF"), dir / "DIM_P.XML");

  std::string message;
  const auto scene = ReadTiledDimap(dir / "DIM_P.XML", &message);
  ASSERT_TRUE(scene) << message;
  EXPECT_EQ(scene->image, dir / "DIM_P.XML");
  EXPECT_EQ(scene->tiles, (std::vector<fs::path>{dir / "IMG_P_R1C1.TIF", dir / "IMG_P_R1C2.TIF"}));
  EXPECT_EQ(std::make_tuple(scene->width, scene->height, scene->bands), std::make_tuple(64, 32, 1));
  // The DIM gives no RPC metadata, so the source text must be that of the fitted RPC.
  EXPECT_EQ(scene->rpcSource.rfind("DIMAP rigorous model DIM_P.XML (ST1_SENSOR; equivalent RPC over ", 0), 0u)
      << scene->rpcSource;
  // The text "; 2 tiles" is nine characters long and closes the source.
  EXPECT_EQ(scene->rpcSource.substr(scene->rpcSource.size() - 9), "; 2 tiles") << scene->rpcSource;
  // Half a pixel of tolerance matches the largest misfit that the fit accepts. The points are
  // taken at 120 m, the middle of the fitted height range.
  for (const auto& [column, line] : {std::pair{0.5, 0.5}, std::pair{63.5, 16.0}, std::pair{32.0, 31.5}}) {
    const auto g = truth.ImageToGround(column, line, 120);
    ASSERT_TRUE(g);
    const pg::Vec2 p = pg::RpcGroundToImage(scene->rpc, g->latitude, g->longitude, 120);
    EXPECT_NEAR(p.x, column, 0.5);
    EXPECT_NEAR(p.y, line, 0.5);
  }

  // A tile gone from the folder: the product is not read.
  fs::remove(dir / "IMG_P_R1C2.TIF");
  EXPECT_FALSE(ReadTiledDimap(dir / "DIM_P.XML", &message));
  // The missing tile is named by the check on the files, so the message does not depend on what
  // GDAL makes of an incomplete mosaic.
  EXPECT_EQ(message, "DIM_P.XML: tile IMG_P_R1C2.TIF missing");
}

// Covers the small parsers that the readers build on, including text that must be refused instead
// of half read.
TEST(SatelliteFields, DayTimesAndNumbers) {
  const auto a = ParseDayTime(" 2000-01-01T00:00:00Z\n");
  ASSERT_TRUE(a);
  // Midnight falls on a half, because Julian days begin at noon.
  EXPECT_EQ(a->julianDay, 2451544.5);
  const auto b = ParseDayTime("2000-03-01 12:30:15.25");
  ASSERT_TRUE(b);
  // 60 days after the first date, 31 in January and 29 in February, as 2000 is a leap year.
  EXPECT_EQ(b->julianDay, 2451604.5);
  // 12 hours, 30 minutes and 15.25 seconds are 43200 + 1800 + 15.25.
  EXPECT_EQ(b->secondsOfDay, 45015.25);
  EXPECT_FALSE(ParseDayTime("2000-01-01"));
  EXPECT_FALSE(ParseDayTime("2000-01-01X00:00:00"));
  EXPECT_EQ(TrimWhitespace("\t 12.5 m\r\n"), "12.5 m");
  pugi::xml_document doc;
  doc.load_string("<r><a>1e999</a><b>nan</b><c> 12.5 m</c><d unit=\"Micro-Seconds\">1</d></r>");
  // Both a number too large for a double and "nan" count as absent, so a result that is present is
  // finite.
  EXPECT_FALSE(XmlNumber(doc, "r/a"));
  EXPECT_FALSE(XmlNumber(doc, "r/b"));
  // The unit after the number is ignored, and so is the space before it.
  EXPECT_EQ(XmlNumber(doc, "r/c"), 12.5);
  // Lower-cased but otherwise unchanged: the hyphen stays, and a comparison with a unit name has
  // to allow for it.
  EXPECT_EQ(XmlUnit(doc, "r/d"), "micro-seconds");
  // Stops at the first word that is no number and drops the 3 after it, as in the coefficient
  // counts above.
  EXPECT_EQ(ParseNumberList("1 2 x 3"), (std::vector<double>{1, 2}));
}

}  // namespace
}  // namespace lumetra::importers
