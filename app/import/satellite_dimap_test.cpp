/*
 * Checks the readers of satellite metadata: finding the DIM file of an image, listing the tiles of
 * a product, testing an RPC model against the corners in the XML, and building a model from raster
 * metadata. Small XML files in a temporary folder and 4 by 4 rasters in memory supply the input.
 * Pixel counting runs through both halves: the model puts the centre of the first pixel at 0.5, so
 * the corner check and the metadata reader each bring a half-pixel offset to that convention.
 */
#include "app/import/satellite_dimap.h"

#include <cmath>

#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include "app/import/rpc_checks.h"
#include "pg/rpc_eval.h"
#include "pg/rpc_test_models.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

// Builds the smallest document that lists data files. The paths go in unescaped, so they must not
// hold characters that XML reserves.
std::string DimWithFiles(const std::vector<std::string>& hrefs) {
  std::string xml = "<Dimap_Document><Raster_Data><Data_Access><Data_Files>";
  for (const std::string& h : hrefs) xml += "<Data_File><DATA_FILE_PATH href=\"" + h + "\"/></Data_File>";
  return xml + "</Data_Files></Data_Access></Raster_Data></Dimap_Document>";
}

TEST(Dimap, DimFileAndDataFiles) {
  TestFolder dir;
  const std::string product = "PHR1A_P_201901011000_SEN_123";
  // The image and its DIM file share the product name; they differ in the prefix and in the tile
  // suffix _R1C2.
  WriteWholeFile(dir / ("DIM_" + product + ".XML"), DimWithFiles({"IMG_" + product + "_R1C1.JP2", "IMG_" + product + "_R1C2.JP2"}));
  EXPECT_EQ(FindDimFile(dir / ("IMG_" + product + "_R1C2.JP2")), dir / ("DIM_" + product + ".XML"));
  // Agreeing in OTHER is not enough: for an image without the IMG_ prefix the answer stays an
  // empty path.
  WriteWholeFile(dir / "DIM_OTHER.XML", "x");
  EXPECT_TRUE(FindDimFile(dir / "OTHER.TIF").empty());
  EXPECT_EQ(DimDataFiles(dir / ("DIM_" + product + ".XML")).size(), 2u);

  // Products that point outside their folder, one data file, and broken XML
  // are not tiled products.
  const std::vector<std::vector<std::string>> refused = {
      {"../a.JP2", "b.JP2"}, {"/etc/passwd", "b.JP2"}, {"x/../../a.JP2", "b.JP2"}, {"a.JP2"}};
  // A list is refused as a whole, although b.JP2 alone lies in the folder; x/../../a.JP2 starts
  // inside it and climbs one level above.
  for (const auto& hrefs : refused) {
    WriteWholeFile(dir / "DIM_T.XML", DimWithFiles(hrefs));
    EXPECT_TRUE(DimDataFiles(dir / "DIM_T.XML").empty()) << hrefs[0];
  }
  const std::string good = DimWithFiles({"a.JP2", "b.JP2"});
  // The last cut takes only the "ment>" off the closing root tag, and even then no list may come
  // back, or a half-written file could pass for a smaller product.
  for (std::size_t cut : {good.size() / 3, good.size() / 2, good.size() - 5}) {
    WriteWholeFile(dir / "DIM_T.XML", good.substr(0, cut));
    EXPECT_TRUE(DimDataFiles(dir / "DIM_T.XML").empty()) << cut;
  }
  std::string message;
  WriteWholeFile(dir / "DIM_T.XML", DimWithFiles({"a.JP2"}));
  EXPECT_FALSE(ReadTiledDimap(dir / "DIM_T.XML", &message));
  EXPECT_EQ(message, "DIM_T.XML: not a tiled DIMAP product");
  // Two tiles make the product tiled, but neither file exists in the folder, so the message names
  // the first of them.
  WriteWholeFile(dir / "DIM_T.XML", good);
  EXPECT_FALSE(ReadTiledDimap(dir / "DIM_T.XML", &message));
  EXPECT_EQ(message, "DIM_T.XML: tile a.JP2 missing");
}

TEST(Dimap, CornerCheckCorrectsTheFirstPixel) {
  const pg::RpcModel model = pg::testing::CubicTestRpc();
  const int W = 12000, H = 10000;
  // Vertices at the centres of the corner pixels counted from 1, with heights.
  std::string xml = "<Dimap_Document><Dataset_Content><Dataset_Extent>";
  // The vertices go round the image from the first pixel. Counted from 1, pixel n has its centre
  // at n - 0.5: column 1 lies at 0.5 and column 12000 at 11999.5.
  for (const auto& [col, row] : {std::pair{1, 1}, std::pair{W, 1}, std::pair{W, H}, std::pair{1, H}}) {
    // The ground points come from the very model that is checked later, which is why the residuals
    // can be expected to print as 0.00.
    const auto g = pg::RpcImageToGround(model, {col - 0.5, row - 0.5}, 250, 1e-9);
    ASSERT_TRUE(g);
    char vertex[256];
    // Twelve decimals of a degree are about a tenth of a micrometre on the ground, so the text
    // adds no visible residual.
    std::snprintf(vertex, sizeof vertex, "<Vertex><LON>%.12f</LON><LAT>%.12f</LAT><H>250</H><ROW>%d</ROW><COL>%d</COL></Vertex>",
                  g->longitude, g->latitude, row, col);
    xml += vertex;
  }
  xml += "</Dataset_Extent></Dataset_Content></Dimap_Document>";
  TestFolder dir;
  WriteWholeFile(dir / "DIM_X.XML", xml);
  // Both offsets are half a pixel short, as in a model that puts the centre of the first pixel at
  // 0. The check finds the constant difference and corrects the model passed to it in place.
  pg::RpcModel shifted = model;
  shifted.lineOff -= 0.5;
  shifted.sampOff -= 0.5;
  EXPECT_EQ(CheckDimapCorners(dir / "DIM_X.XML", W, H, shifted),
            "corners: first-pixel convention corrected by 0.50 line, 0.50 sample; residual 0.00, 0.00 px");
  EXPECT_DOUBLE_EQ(shifted.lineOff, model.lineOff);
  pg::RpcModel same = model;
  EXPECT_EQ(CheckDimapCorners(dir / "DIM_X.XML", W, H, same), "corners match within 0.00, 0.00 px");
  // The vertices end at row 10000 while the image is said to have 10010, so the corners cannot be
  // compared and the check declines.
  EXPECT_EQ(CheckDimapCorners(dir / "DIM_X.XML", W, H + 10, same),
            "corners not checked (vertex rows/cols do not span the image)");
  // The same extent read as scene corners: exact, shifted by -0.5 on both axes.
  const SceneCorners corners = ReadSceneCorners(dir / "IMG_X.TIF", W, H);
  // IMG_X.TIF is never written; its name is enough to find DIM_X.XML beside it. Vertex row 1
  // becomes 0.5.
  ASSERT_EQ(corners.corners.size(), 4u);
  EXPECT_TRUE(corners.exact);
  EXPECT_EQ(corners.corners[0].row, 0.5);
  EXPECT_EQ(corners.source, "DIM_X.XML Dataset_Extent");
}

// A raster in memory with the given RPC metadata.
struct MemRaster {
  GDALDatasetH ds = nullptr;
  explicit MemRaster(const std::vector<std::pair<std::string, std::string>>& rpc) {
    // GDAL keeps its drivers for the whole process, so they are registered only by the first
    // raster.
    if (GDALGetDriverCount() == 0) GDALAllRegister();
    ds = GDALCreate(GDALGetDriverByName("MEM"), "", 4, 4, 1, GDT_Byte, nullptr);
    char** list = nullptr;
    for (const auto& [k, v] : rpc) list = CSLSetNameValue(list, k.c_str(), v.c_str());
    // Without fields the RPC domain is not set at all, which is the case of a raster that has no
    // RPC metadata.
    if (list) GDALSetMetadata(ds, list, "RPC");
    // GDALSetMetadata keeps its own copy, so the list is freed here; CSLDestroy accepts null.
    CSLDestroy(list);
  }
  ~MemRaster() { GDALClose(ds); }
};

// A complete set of fields as text. The coefficients come from the test model, while the offsets
// and scales are numbers of their own that the test can recognise.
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

TEST(RasterRpc, MetadataDomainToModel) {
  std::string error;
  // The temporary raster lives until the end of the full expression, so its dataset stays open
  // during the call.
  EXPECT_FALSE(RpcFromRasterMetadata(MemRaster({}).ds, &error));
  EXPECT_EQ(error, "no RPC metadata");
  const auto read = RpcFromRasterMetadata(MemRaster(RpcMetadata()).ds, &error);
  ASSERT_TRUE(read) << error;
  // GDAL's RPC offsets count the centre of the first pixel as 0, so the reader adds half a pixel:
  // 1000.0 becomes 1000.5.
  EXPECT_EQ(read->lineOff, 1000.5);
  EXPECT_EQ(read->sampOff, 2000.5);
  EXPECT_EQ(read->latScale, 0.05);
  // The metadata has no error bias, and -1 marks it as not given.
  EXPECT_EQ(read->errBias, -1);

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
  std::string nineteen, twentyOne, broken;
  for (int i = 0; i < 19; ++i) nineteen += "1 ";
  twentyOne = nineteen + "1 1";
  // Twenty words, but the eleventh is no number, so the count stops at 10.
  broken = "1 2 3 4 5 6 7 8 9 10 x 12 13 14 15 16 17 18 19 20";
  const struct {
    std::vector<std::pair<std::string, std::string>> metadata;
    const char* error;
  } cases[] = {
      {with("LINE_NUM_COEFF", nineteen), "RPC field LINE_NUM_COEFF has 19 coefficients instead of 20"},
      {with("LINE_NUM_COEFF", twentyOne), "RPC field LINE_NUM_COEFF has 21 coefficients instead of 20"},
      {with("SAMP_DEN_COEFF", broken), "RPC field SAMP_DEN_COEFF has 10 coefficients instead of 20"},
      {[&] {
         // Two fields are missing at once; the message must name the scale, not the coefficients.
         auto m = without("HEIGHT_SCALE");
         m.erase(std::remove_if(m.begin(), m.end(), [](const auto& kv) { return kv.first == "LINE_NUM_COEFF"; }),
                 m.end());
         return m;
       }(),
       "RPC field HEIGHT_SCALE missing"},
      {with("LINE_SCALE", "0"), "RPC: a zero normalisation scale"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(RpcFromRasterMetadata(MemRaster(c.metadata).ds, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace lumetra::importers
