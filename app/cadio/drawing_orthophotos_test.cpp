#include "app/cadio/drawing_orthophotos.h"

#include <dlfcn.h>
#include <gdal.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fstream>
#include <iterator>

#include "app/cadio/cad_io_test_support.h"

namespace lumetra::cadio {

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small GeoTIFF: the bands given, and the geotransform when given.
void WriteTiff(const fs::path& path, int bands, const double* gt, int width = 40, int height = 30) {
  GDALAllRegister();
  fs::create_directories(path.parent_path());
  GDALDatasetH ds =
      GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), width, height, bands, GDT_Byte, nullptr);
  ASSERT_NE(ds, nullptr);
  if (gt) GDALSetGeoTransform(ds, const_cast<double*>(gt));
  std::vector<uint8_t> row(static_cast<size_t>(width), 200);
  for (int b = 1; b <= bands; ++b)
    for (int y = 0; y < height; ++y)
      ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, b), GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Byte, 0,
                             0),
                CE_None);
  GDALClose(ds);
}

constexpr double kGt[6] = {652300.0, 0.25, 0, 4501200.0, 0, -0.25};

}  // namespace

class DrawingOrthophotosTest : public CadIoTest {
 protected:
  void SetUp() override {
    CadIoTest::SetUp();
    api_ = LoadEngineEntriesForTest();
    ASSERT_NE(api_.module, nullptr);
    drawing_ = api_.CadCreate(0);
    ASSERT_NE(drawing_, nullptr);
    view_.api = &api_;
    view_.drawing = drawing_;
    view_.repaint = [this] { ++repaints_; };
  }
  void TearDown() override {
    if (drawing_) api_.CadDelete(drawing_);
    CadIoTest::TearDown();
  }
  std::vector<CadEnt> Images() const {
    std::vector<CadEnt> out;
    for (CadEnt e = api_.CadGetFirstEntity(drawing_); e; e = api_.CadGetNextEntity(drawing_, e))
      if (api_.CadEntityGetType(e) == 10 && !api_.CadEntityGetDeleted(e)) out.push_back(e);
    return out;
  }
  template <typename Fn>
  Fn Engine(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(api_.module, name));
  }

  DrafcoreApi api_;
  CadDwg drawing_ = nullptr;
  OrthoDrawing view_;
  int repaints_ = 0;
};

TEST_F(DrawingOrthophotosTest, PlacedAtTheLowerLeftCornerWithItsPixelSizeOnTheOrthophotoLayerOnce) {
  const fs::path tif = folder_ / "products" / "densa" / "ortho.tif";
  WriteTiff(tif, 3, kGt);
  DrawingOrthophotos orthos;
  orthos.OpenDrawingOrthophotos(folder_, view_);
  void* layer0 = api_.CadGetCurLayer(drawing_);

  bool already = true;
  std::string reason;
  ASSERT_TRUE(orthos.PlaceOrthophotoInDrawing(view_, tif, &already, &reason)) << reason;
  EXPECT_FALSE(already);
  EXPECT_GE(repaints_, 1);
  ASSERT_EQ(Images().size(), 1u);
  double x = 0, y = 0, z = 1;
  api_.CadImageGetPoint(Images()[0], &x, &y, &z);
  EXPECT_DOUBLE_EQ(x, 652300.0);
  EXPECT_DOUBLE_EQ(y, 4501200.0 - 30 * 0.25);  // the lower edge of the north-up raster
  EXPECT_DOUBLE_EQ(z, 0);
  auto scaleX = Engine<double (*)(CadEnt)>("CadImageGetScaleX");
  auto scaleY = Engine<double (*)(CadEnt)>("CadImageGetScaleY");
  ASSERT_TRUE(scaleX && scaleY);
  // Pixels per drawing unit: 0.25 m pixels in a drawing in metres.
  EXPECT_DOUBLE_EQ(scaleX(Images()[0]), 4);
  EXPECT_DOUBLE_EQ(scaleY(Images()[0]), 4);
  EXPECT_EQ(Engine<double (*)(CadEnt)>("CadImageGetPixWidth")(Images()[0]), 40);
  // On its own layer, switched off in the engine; the current layer is kept.
  CadLayer layer = api_.CadGetLayerByName(drawing_, "Ortofoto");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(api_.CadEntityGetLayerID(Images()[0]), api_.CadLayerGetID(layer));
  EXPECT_EQ(api_.CadLayerGetVisible(layer), 0);
  EXPECT_EQ(api_.CadGetCurLayer(drawing_), layer0);

  const fs::path json = folder_ / "cad" / "images.json";
  EXPECT_EQ(Slurp(json), "[\r\n  {\r\n    \"file\": \"products/densa/ortho.tif\",\r\n    \"id\": 1\r\n  }\r\n]");
  ASSERT_EQ(orthos.ListDrawingOrthophotos().size(), 1u);
  EXPECT_EQ(orthos.ListDrawingOrthophotos()[0].width, 40);
  EXPECT_EQ(orthos.ListDrawingOrthophotos()[0].geoTransform[5], -0.25);

  // The same file again, spelt another way: already there, nothing added and
  // the registry file not written again.
  fs::remove(json);
  ASSERT_TRUE(orthos.PlaceOrthophotoInDrawing(view_, folder_ / "products" / "." / "densa" / "ortho.tif", &already,
                                              &reason));
  EXPECT_TRUE(already);
  EXPECT_EQ(Images().size(), 1u);
  EXPECT_FALSE(fs::exists(json));
  EXPECT_TRUE(orthos.HasDrawingOrthophotos());
}

TEST_F(DrawingOrthophotosTest, FilesThatAreNotGeoreferencedRastersAndMissingDrawingsAreRefused) {
  const fs::path twoBands = folder_ / "two.tif", plain = folder_ / "plain.tif", text = folder_ / "notes.tif";
  WriteTiff(twoBands, 2, kGt);
  WriteTiff(plain, 3, nullptr);
  std::ofstream(text) << "not a raster";
  DrawingOrthophotos orthos;
  std::string reason;
  EXPECT_FALSE(orthos.PlaceOrthophotoInDrawing(view_, plain, nullptr, &reason));
  EXPECT_EQ(reason, "progetto non impostato per le ortofoto del disegno");
  orthos.OpenDrawingOrthophotos(folder_, view_);
  for (const fs::path& file : {twoBands, plain, text, folder_ / "missing.tif"}) {
    bool already = true;
    EXPECT_FALSE(orthos.PlaceOrthophotoInDrawing(view_, file, &already, &reason)) << file;
    EXPECT_FALSE(already);
    EXPECT_EQ(reason, "GeoTIFF non leggibile o senza georiferimento: " + file.string());
  }
  EXPECT_TRUE(Images().empty());
  EXPECT_FALSE(orthos.HasDrawingOrthophotos());
  EXPECT_FALSE(fs::exists(folder_ / "cad" / "images.json"));
  OrthoDrawing closed;
  EXPECT_FALSE(orthos.PlaceOrthophotoInDrawing(closed, plain, nullptr, &reason));
  EXPECT_EQ(reason, "disegno non aperto");
}

TEST_F(DrawingOrthophotosTest, ReopeningReadsTheRegistryAndKeepsTheImagesOnTheLayerSwitchedOff) {
  const fs::path a = folder_ / "a.tif", c = folder_ / "c.tif", outside = folder_.parent_path() /
                                                                          (folder_.filename().string() + "_out.tif");
  WriteTiff(a, 3, kGt);
  WriteTiff(c, 4, kGt);
  WriteTiff(outside, 3, kGt);
  // An image entity left on layer 0 by an earlier drawing; elements without
  // an id, with a file that is not text or that does not open are skipped;
  // of two with the same id the later counts.
  const double at[3] = {1, 2, 0};
  ASSERT_NE(api_.CadAddImagePlaceA(drawing_, 1, 40, 30, at, 4, 4, 0, nullptr, nullptr, 0, 0), nullptr);
  fs::create_directories(folder_ / "cad");
  std::ofstream(folder_ / "cad" / "images.json")
      << R"([{"file": "missing.tif", "id": 1}, {"file": "a.tif", "id": 1}, {"file": 7, "id": 2},)"
      << R"( {"file": "a.tif"}, 5, {"file": ")" << c.string() << R"(", "id": 3.0}])";
  DrawingOrthophotos orthos;
  orthos.OpenDrawingOrthophotos(folder_, view_);
  ASSERT_EQ(orthos.ListDrawingOrthophotos().size(), 2u);
  EXPECT_EQ(orthos.ListDrawingOrthophotos()[0].path, folder_ / "a.tif");
  EXPECT_EQ(orthos.ListDrawingOrthophotos()[1].path, c);
  CadLayer layer = api_.CadGetLayerByName(drawing_, "Ortofoto");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(api_.CadLayerGetVisible(layer), 0);
  ASSERT_EQ(Images().size(), 1u);
  EXPECT_EQ(api_.CadEntityGetLayerID(Images()[0]), api_.CadLayerGetID(layer));
  EXPECT_EQ(repaints_, 1);

  // The next new id fills the gap; a file outside the project is written
  // relative to it.
  std::string reason;
  ASSERT_TRUE(orthos.PlaceOrthophotoInDrawing(view_, outside, nullptr, &reason)) << reason;
  const nlohmann::json written = nlohmann::json::parse(Slurp(folder_ / "cad" / "images.json"));
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[1]["id"], 2);
  EXPECT_EQ(written[1]["file"], "../" + outside.filename().string());
  EXPECT_EQ(written[2]["file"], "c.tif");

  // Closing the project empties the registry.
  orthos.OpenDrawingOrthophotos({}, view_);
  EXPECT_FALSE(orthos.HasDrawingOrthophotos());
  fs::remove(outside);
}

// An engine table without CadRegen still places and gathers the images (the
// step is skipped); a file name that is not UTF-8 still goes into the
// registry file, with replacement characters.
TEST_F(DrawingOrthophotosTest, AnEngineWithoutRegenAndANameThatIsNotUtf8) {
  const fs::path tif = folder_ / "ortho_\xe8.tif";
  WriteTiff(tif, 3, kGt);
  const double at[3] = {1, 2, 0};
  ASSERT_NE(api_.CadAddImagePlaceA(drawing_, 7, 40, 30, at, 4, 4, 0, nullptr, nullptr, 0, 0), nullptr);
  DrafcoreApi bare = api_;
  bare.CadRegen = nullptr;
  OrthoDrawing view = view_;
  view.api = &bare;
  DrawingOrthophotos orthos;
  orthos.OpenDrawingOrthophotos(folder_, view);
  std::string reason;
  ASSERT_TRUE(orthos.PlaceOrthophotoInDrawing(view, tif, nullptr, &reason)) << reason;
  EXPECT_EQ(Images().size(), 2u);
  const nlohmann::json written = nlohmann::json::parse(Slurp(folder_ / "cad" / "images.json"));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0]["file"], "ortho_\xef\xbf\xbd.tif");

  // Opened again: the images are gathered on the layer, the unreadable name
  // is skipped.
  DrawingOrthophotos again;
  again.OpenDrawingOrthophotos(folder_, view);
  EXPECT_FALSE(again.HasDrawingOrthophotos());
  fs::remove(folder_ / "cad" / "images.json");
  std::ofstream(folder_ / "cad" / "images.json") << R"([{"file": "a.tif", "id": 1}])";
  WriteTiff(folder_ / "a.tif", 3, kGt);
  DrawingOrthophotos third;
  third.OpenDrawingOrthophotos(folder_, view);
  ASSERT_TRUE(third.HasDrawingOrthophotos());
  CadLayer layer = api_.CadGetLayerByName(drawing_, "Ortofoto");
  ASSERT_NE(layer, nullptr);
  for (CadEnt e : Images()) EXPECT_EQ(api_.CadEntityGetLayerID(e), api_.CadLayerGetID(layer));
}

TEST_F(DrawingOrthophotosTest, TheNavigationOrthophotoIsHeldWhileItsFolderIsRewritten) {
  const fs::path tif = folder_ / "products" / "densa_navigazione" / "ortho.tif";
  WriteTiff(tif, 3, kGt);
  DrawingOrthophotos orthos;
  orthos.OpenDrawingOrthophotos(folder_, view_);
  orthos.SetNavigationOrthophoto(tif);
  ASSERT_TRUE(orthos.HasNavigationOrthophoto());
  EXPECT_FALSE(orthos.HasDrawingOrthophotos());
  EXPECT_TRUE(orthos.ListDrawingOrthophotos().empty());
  // Held by a folder above it: no reading while densor writes, whatever the
  // view (nothing reaches the texture cache).
  orthos.ReleaseOrthophotosUnder(folder_ / "products", true);
  ImDrawListSharedData shared;
  ImDrawList list(&shared);
  EXPECT_FALSE(orthos.DrawNavigationOrthophoto(&list, 0, 0, 100, 100, 652300, 4501190, 652310, 4501200));
  EXPECT_EQ(orthos.CachedTexture(-1), nullptr);
  // Another project drops it.
  orthos.OpenDrawingOrthophotos(folder_ / "other", view_);
  EXPECT_FALSE(orthos.HasNavigationOrthophoto());
}

TEST(OrthoPlanWindow, OnlyTheVisiblePartAtTheScreensResolution) {
  struct Case {
    const char* what;
    double gt[6];
    int w, h;
    double screen, xmin, ymin, xmax, ymax;
    bool drawn;
    OrthoTexture expect;
  };
  const Case cases[] = {
      // 0.1 m pixels, 100 m over 500 screen pixels: 5 px/m, 200 columns -> 100 wide.
      {"reduced", {0, 0.1, 0, 20, 0, -0.1}, 200, 200, 500, -40, -80, 60, 20, true, {0, 0, 200, 200, 100, 100}},
      // A corner of a 40,000 px square at 1,000 screen pixels: a window of that
      // corner, never more texels than the screen.
      {"corner", {0, 0.1, 0, 4000, 0, -0.1}, 40000, 40000, 1000, -50, 3950, 50, 4050, true,
       {0, 0, 500, 500, 500, 500}},
      {"magnified", {0, 1, 0, 10, 0, -1}, 10, 10, 1000, 2, 2, 4, 4, true, {2, 6, 2, 2, 2, 2}},
      {"rotated", {0, 1, 0.5, 10, 0, -1}, 10, 10, 100, 0, 0, 10, 10, false, {}},
      {"outside", {0, 1, 0, 10, 0, -1}, 10, 10, 100, 20, 20, 30, 30, false, {}},
      {"empty view", {0, 1, 0, 10, 0, -1}, 10, 10, 100, 0, 0, 0, 10, false, {}},
  };
  for (const Case& c : cases) {
    OrthoTexture w;
    ASSERT_EQ(OrthoPlanWindow(c.gt, c.w, c.h, c.screen, c.xmin, c.ymin, c.xmax, c.ymax, &w), c.drawn) << c.what;
    if (!c.drawn) continue;
    EXPECT_EQ(w.firstColumn, c.expect.firstColumn) << c.what;
    EXPECT_EQ(w.firstRow, c.expect.firstRow) << c.what;
    EXPECT_EQ(w.columns, c.expect.columns) << c.what;
    EXPECT_EQ(w.rows, c.expect.rows) << c.what;
    EXPECT_EQ(w.textureWidth, c.expect.textureWidth) << c.what;
    EXPECT_EQ(w.textureHeight, c.expect.textureHeight) << c.what;
  }
}

}  // namespace lumetra::cadio
