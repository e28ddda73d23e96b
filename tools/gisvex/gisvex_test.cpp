// Runs of the gisvex program on GIS sources made with OGR in the test; the
// drawing it writes is opened again through the engine.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "cad/include/drafcore.h"
#include "tools/gisvex/gis_reader.h"
#include "tests/support/shared_data.h"
#include "tools/cartex/converter_test_support.h"

namespace lumetra::gisvex {
namespace {

namespace fs = std::filesystem;
using cartex::testing::RunProgram;
using cartex::testing::Slurp;

// Keeps only the height of a vertex, not its x and y. ReadDrawing pushes one height for each
// vertex, so z and vertices always agree in number.
struct Polyline {
  std::vector<double> z;
  int vertices = 0;
  bool closed = false;
};

// What the engine finds in a drawing, layer by layer.
struct DrawingContent {
  // Keyed by the layer name the engine returns. Deleted entities are not counted, and a layer
  // without live entities has no entry. Tests read it with the index operator, so a wrong name
  // shows up as a count of 0, not as an exception.
  std::map<std::string, int> entitiesByLayer;
  std::map<std::string, int> colourByLayer;
  std::vector<uint32_t> tags;
  std::vector<Polyline> polylines;
  std::vector<std::array<double, 3>> points;
};

// Walks the layers and, inside each, the entities. A drawing that cannot be opened records a test
// failure and gives back empty content instead of stopping the test, so callers check the size of
// a list before they index it.
DrawingContent ReadDrawing(const fs::path& vec) {
  DrawingContent c;
  CadSetAngleUnit(0);
  CadDwg dwg = CadCreate(0);
  if (!dwg || !CadFileOpen(dwg, nullptr, vec.string().c_str(), 1)) {
    ADD_FAILURE() << "cannot open " << vec;
    if (dwg) CadDelete(dwg);
    return c;
  }
  char name[256];
  for (CadLayer l = CadGetFirstLayer(dwg); l; l = CadGetNextLayer(dwg, l)) {
    CadLayerGetName(l, name);
    for (CadEnt e = CadLayerGetFirstEntity(l); e; e = CadLayerGetNextEntity(l, e)) {
      if (CadEntityGetDeleted(e)) continue;
      ++c.entitiesByLayer[name];
      c.colourByLayer[name] = CadLayerGetColor(l);
      // The cast lets the tag be compared with unsigned constants such as 0xA5000003u, whose top
      // bit is set.
      c.tags.push_back(static_cast<uint32_t>(CadEntityGetUserData(e)));
      // Type 3 is read with the polyline calls and type 1 with the point calls. An entity of
      // another type still counts for its layer and leaves its tag, but no coordinates.
      if (CadEntityGetType(e) == 3) {
        Polyline p;
        p.vertices = CadPlineGetNumVers(e);
        p.closed = CadPlineGetClosed(e) != 0;
        for (int i = 0; i < p.vertices; ++i) {
          double x, y, z;
          CadPlineGetVer(e, i, &x, &y, &z, nullptr);
          p.z.push_back(z);
        }
        c.polylines.push_back(p);
      } else if (CadEntityGetType(e) == 1) {
        std::array<double, 3> p;
        CadPointGetCoord(e, &p[0], &p[1], &p[2]);
        c.points.push_back(p);
      }
    }
  }
  CadDelete(dwg);
  return c;
}

// Gives each test a folder named after the process and the test, so test processes running side by
// side do not share files. Sources, drawings and side files go below it, and Run leaves the
// program's two output streams in out_ and err_ for the checks that follow.
class Gisvex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GDALAllRegister(); }
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("gisvex_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process number may have left, since a stale
    // drawing could satisfy a check.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  int Run(const std::vector<std::string>& args) { return RunProgram("gisvex", args, dir_, out_, err_); }

  // A vector dataset with one layer, filled by `fill`.
  fs::path MakeVector(const std::string& file, const char* driver, const char* layerName, int epsg,
                      OGRwkbGeometryType type, const std::function<void(OGRLayer*)>& fill) {
    fs::path path = dir_ / file;
    GDALDriver* d = GetGDALDriverManager()->GetDriverByName(driver);
    // No columns, rows or bands and an unknown pixel type is how GDAL is asked for a dataset that
    // will hold vector layers.
    GDALDataset* ds = d->Create(path.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReference srs;
    OGRSpatialReference* sp = nullptr;
    // An epsg of 0 creates the layer without declaring a reference system.
    if (epsg > 0) {
      srs.importFromEPSG(epsg);
      // Makes x the longitude for EPSG:4326. With the authority's axis order, which GDAL 3 uses by
      // default, the first number of "POINT (9 45)" would be the latitude.
      srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      sp = &srs;
    }
    OGRLayer* layer = ds->CreateLayer(layerName, sp, type, nullptr);
    fill(layer);
    // Closing writes out what the driver still buffers, so it has to come before the program opens
    // the file.
    GDALClose(ds);
    return path;
  }
  static void AddFeature(OGRLayer* layer, const char* wkt, const std::function<void(OGRFeature&)>& fields = {}) {
    OGRFeature f(layer->GetLayerDefn());
    // A null text makes a feature that has no geometry at all, which is a different case from an
    // empty one such as POINT EMPTY.
    if (wkt) {
      OGRGeometry* g = nullptr;
      OGRGeometryFactory::createFromWkt(wkt, nullptr, &g);
      // The feature takes ownership of the geometry here, so it must not be freed separately.
      f.SetGeometryDirectly(g);
    }
    if (fields) fields(f);
    EXPECT_EQ(layer->CreateFeature(&f), OGRERR_NONE);
  }

  fs::path dir_;
  std::string out_, err_;
};

TEST_F(Gisvex, CommandLineErrors) {
  EXPECT_EQ(Run({}), 1);
  EXPECT_NE(err_.find("usage: gisvex <input> <output.vec> [options]"), std::string::npos);
  EXPECT_EQ(Run({"in.geojson"}), 1);
  // An option at the end of the line with no value after it is reported as unknown, the same as a
  // misspelt one.
  EXPECT_EQ(Run({"in.geojson", "o.vec", "--z-const"}), 1);
  EXPECT_NE(err_.find("ERROR step=args reason=unknown option --z-const\nusage:"), std::string::npos);
  EXPECT_EQ(Run({"in.geojson", "o.vec", "--frobnicate", "1"}), 1);
  // The WKT file is read even when a usable EPSG code is given too, so an unreadable file fails
  // the run in either case.
  EXPECT_EQ(Run({"in.geojson", "o.vec", "--target-epsg", "32633", "--target-wkt-file", (dir_ / "no.wkt").string()}), 1);
  EXPECT_NE(err_.find("ERROR step=args reason=cannot read "), std::string::npos);
  // A folder in place of the WKT file is as unreadable, not "no system".
  EXPECT_EQ(Run({"in.geojson", "o.vec", "--target-wkt-file", dir_.string()}), 1);
  EXPECT_NE(err_.find("ERROR step=args reason=cannot read " + dir_.string()), std::string::npos) << err_;
  EXPECT_EQ(Run({(dir_ / "missing.gpkg").string(), "o.vec"}), 2);
  EXPECT_NE(err_.find("ERROR step=open reason=not a readable GIS source: "), std::string::npos);
  EXPECT_EQ(Run({"--list", (dir_ / "missing.gpkg").string()}), 2);
  // A number the option cannot take names the option, before anything is read.
  for (const std::vector<std::string> option : std::vector<std::vector<std::string>>{
           {"--target-epsg", "-99999999999"}, {"--target-epsg", "99999999999"}, {"--target-epsg", "32633x"},
           {"--z-const", "nan"}, {"--z-const", "1e400"}, {"--densify", "-1e9"}, {"--densify", "5m"}}) {
    // Opening the missing source would end in code 2, so code 1 shows that the number was checked
    // first. The cases cover a value outside 32 bits, text after the number, a value that is not
    // finite and one beyond the range of a double. A step of -1e9 is refused here, although -5 is
    // accepted elsewhere as no densifying.
    EXPECT_EQ(Run({(dir_ / "missing.gpkg").string(), "o.vec", option[0], option[1]}), 1) << option[1];
    EXPECT_NE(err_.find("ERROR step=args reason=" + option[0] + " must be a "), std::string::npos) << err_;
    EXPECT_EQ(err_.find("not a readable GIS source"), std::string::npos) << err_;
  }
}

// The Shapefile the user gives is only read: its files keep their bytes and
// times, and one whose index (.shx) is missing still converts, with the index
// made elsewhere, also by several runs at once.
TEST_F(Gisvex, ReadsAShapefileWithoutWritingIt) {
  LUMETRA_REQUIRE_SHARED(shp, "data/gis/fiona/gre.shp");
  const fs::path in = dir_ / "in";
  fs::create_directories(in);
  for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
    fs::copy_file(fs::path(shp).replace_extension(ext), in / (std::string("gre") + ext));
  // Puts the files a year back, so that a rewrite with identical bytes still shows in the time.
  // With fresh copies the two times could fall within the same clock tick.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  // Maps each file name to its bytes and time, so comparing two snapshots finds a changed, added
  // or removed file in one check.
  auto snapshot = [&] {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const fs::directory_entry& e : fs::directory_iterator(in))
      files[e.path().filename().string()] = {Slurp(e.path()), fs::last_write_time(e.path())};
    return files;
  };
  for (const fs::directory_entry& e : fs::directory_iterator(in)) fs::last_write_time(e.path(), old);
  const auto before = snapshot();
  const fs::path withIndex = dir_ / "with_index.vec";
  ASSERT_EQ(Run({(in / "gre.shp").string(), withIndex.string()}), 0) << err_;
  EXPECT_EQ(snapshot(), before);

  fs::remove(in / "gre.shx");
  // The new baseline, taken after the index is removed. An index rebuilt beside the input would
  // add an entry and fail the later comparisons.
  const auto unindexed = snapshot();
  const fs::path without = dir_ / "without_index.vec";
  ASSERT_EQ(Run({(in / "gre.shp").string(), without.string()}), 0) << err_;
  EXPECT_EQ(snapshot(), unindexed) << "nothing is written beside the input";
  // Equal bytes show that the rebuilt index gives the same features in the same order, and that
  // the drawing does not depend on the path it was read from.
  EXPECT_EQ(Slurp(without), Slurp(withIndex));
  EXPECT_EQ(Run({"--list", (in / "gre.shp").string()}), 0) << err_;
  // The layer keeps the name of the user's file even when the data is opened from the run's own
  // folder, because the links there keep the file names.
  EXPECT_NE(out_.find("\"name\":\"gre\""), std::string::npos) << out_;
  ASSERT_EQ(Run({in.string(), (dir_ / "folder.vec").string()}), 0) << err_;  // the folder as the source
  EXPECT_EQ(snapshot(), unindexed);

  // Four at once, each to its own output.
  std::vector<int> codes(4, -1);
  std::vector<std::thread> runs;
  for (int k = 0; k < 4; ++k) {
    // The loop variable is captured by value because it changes while the threads run. Each thread
    // writes only its own element of codes and has its own log folder and output strings; the
    // fixture's out_ and err_ would be shared between them.
    runs.emplace_back([&, k] {
      const fs::path log = dir_ / ("run" + std::to_string(k));
      fs::create_directories(log);
      std::string out, err;
      codes[k] = RunProgram("gisvex", {(in / "gre.shp").string(), (log / "o.vec").string()}, log, out, err);
    });
  }
  for (std::thread& t : runs) t.join();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(codes[k], 0) << k;
    EXPECT_EQ(Slurp(dir_ / ("run" + std::to_string(k)) / "o.vec"), Slurp(withIndex)) << k;
  }
  EXPECT_EQ(snapshot(), unindexed);
}

TEST_F(Gisvex, ConvertsFeaturesWithAttributes) {
  auto src = MakeVector("roads.gpkg", "GPKG", "roads", 32632, wkbUnknown, [](OGRLayer* l) {
    OGRFieldDefn name("NAME", OFTString), lanes("LANES", OFTInteger), width("W", OFTReal), ok("OK", OFTInteger),
        when("WHEN", OFTDateTime), kind("kind", OFTString);
    ok.SetSubType(OFSTBoolean);
    for (OGRFieldDefn* f : {&name, &lanes, &width, &ok, &when, &kind}) l->CreateField(f);
    AddFeature(l, "LINESTRING (500000 5000000,500100 5000000)", [](OGRFeature& f) {
      // The quotes in the value check the escaping in the side file, where they must appear as \".
      f.SetField("NAME", "Main \"Street\"");
      f.SetField("LANES", 2);
      f.SetField("W", 0.1);
      f.SetField("OK", 1);
      // The side file gives this time as 07:08:09, so the fraction of 9.75 seconds is dropped, not
      // rounded up. The last argument, 0, leaves the time zone unknown, and no zone is written.
      f.SetField("WHEN", 2024, 3, 5, 7, 8, 9.75f, 0);
      f.SetField("kind", "Road");
    });
    // One outer ring and two holes, drawn as three separate entities. The code differs from the
    // first feature's only in case, to see how the engine treats such layer names.
    AddFeature(l, "POLYGON ((0 0,10 0,10 10,0 10,0 0),(1 1,2 1,2 2,1 1),(5 5,6 5,6 6,5 5))",
               [](OGRFeature& f) { f.SetField("kind", "ROAD"); });
    // An empty layer field counts as no value: the three points go to the layer named after the
    // source layer, like the features whose field was never set.
    AddFeature(l, "MULTIPOINT ((1 1),(2 2),(3 3))", [](OGRFeature& f) { f.SetField("kind", ""); });
    // A line of a single vertex cannot be drawn. The feature is among the five parsed, but it adds
    // nothing to the lines and is not reported as empty geometry.
    AddFeature(l, "LINESTRING (0 0)");
    AddFeature(l, "CIRCULARSTRING (0 0,1 1,2 0)");
  });
  fs::path out = dir_ / "o" / "roads.vec";
  ASSERT_EQ(Run({src.string(), out.string(), "--layer-field", "kind", "--target-epsg", "32632"}), 0) << err_;
  EXPECT_EQ(out_, "converted: " + src.string() + " -> " + out.string() + "\n");
  EXPECT_NE(err_.find("crs=EPSG:32632 crs_action=same"), std::string::npos);
  EXPECT_NE(err_.find("parsed features=5 points=3 lines=2 polygons_rings=3 empty_geometry=0"), std::string::npos)
      << err_;
  // Eight entities are three points, two lines and three rings. The three layers are the names
  // Road, ROAD and roads as the program counts them; the engine keeps the first two as one.
  EXPECT_NE(err_.find("layers=3 entities_written=8 attributes=4"), std::string::npos) << err_;
  std::string side = Slurp(dir_ / "o" / "roads.vec.xdata.json");
  // Searching backwards from position 0 can match only at the start, so this compares a prefix.
  // The tagBase is 0xA5000000 in decimal, and an entity in the drawing carries that base plus the
  // tag of its feature.
  EXPECT_EQ(side.rfind("{\"version\":1,\"tagBase\":2768240640,\"entities\":[{\"tag\":1,\"xdata\":[{\"app\":\"LUMETRA\","
                       "\"groups\":[[1000,\"FEATURE_CODE=Road\"],[1000,\"NAME=Main \\\"Street\\\"\"],[1000,\"LANES=2\"],"
                       "[1000,\"W=0.1\"],[1000,\"OK=1\"],[1000,\"WHEN=2024-03-05T07:08:09\"],[1000,\"kind=Road\"]]}]},"
                       "{\"tag\":2,",
                       0),
            0u)
      << side;
  DrawingContent c = ReadDrawing(out);
  EXPECT_EQ(c.entitiesByLayer["Road"], 4);  // the line and the three rings (ROAD is the same layer)
  EXPECT_EQ(c.colourByLayer["Road"], 2);
  EXPECT_EQ(c.entitiesByLayer["roads"], 4);  // three points and the circular string
  EXPECT_EQ(c.colourByLayer["roads"], 3);  // third name of the cycle: Road, ROAD, roads
  int tagged3 = 0;
  // Base plus 3 is the third feature, the multipoint. Its three points share one tag, so they lead
  // to the same entry in the side file.
  for (uint32_t t : c.tags) tagged3 += t == 0xA5000003u;
  EXPECT_EQ(tagged3, 3);
}

TEST_F(Gisvex, EmptyMembersOfACollectionDrawNothing) {
  // Empty points inside collections have no coordinates: nothing is drawn for
  // them (no point at the origin), and the other members are.
  auto src = MakeVector("e.gpkg", "GPKG", "e", 0, wkbUnknown, [](OGRLayer* l) {
    AddFeature(l, "GEOMETRYCOLLECTION (POINT EMPTY,POINT (5 6),LINESTRING EMPTY)");
    AddFeature(l, "MULTIPOINT (EMPTY,(7 8))");
  });
  fs::path out = dir_ / "e.vec";
  ASSERT_EQ(Run({src.string(), out.string()}), 0) << err_;
  // The empty count is for whole features. Both collections hold something that can be drawn, so
  // it stays 0 in spite of their empty members.
  EXPECT_NE(err_.find("parsed features=2 points=2 lines=0 polygons_rings=0 empty_geometry=0"), std::string::npos)
      << err_;
  // A point drawn at the origin for an empty member would pull the lower corner down to
  // (0.000,0.000).
  EXPECT_NE(err_.find("ext=(5.000,6.000)-(7.000,8.000)"), std::string::npos) << err_;
  DrawingContent c = ReadDrawing(out);
  ASSERT_EQ(c.points.size(), 2u);
  EXPECT_EQ(c.points[0], (std::array<double, 3>{5, 6, 0}));
  EXPECT_EQ(c.points[1], (std::array<double, 3>{7, 8, 0}));
}

TEST_F(Gisvex, CoordinateSystems) {
  auto geo = MakeVector("geo.geojson", "GeoJSON", "geo", 4326, wkbPoint,
                        [](OGRLayer* l) { AddFeature(l, "POINT (9 45)"); });
  fs::path out = dir_ / "geo.vec";
  ASSERT_EQ(Run({geo.string(), out.string(), "--target-epsg", "32632"}), 0) << err_;
  EXPECT_NE(err_.find("crs_action=transformed"), std::string::npos);
  DrawingContent c = ReadDrawing(out);
  ASSERT_EQ(c.points.size(), 1u);
  // Longitude 9 is the central meridian of UTM zone 32, where the easting is exactly 500000.
  // Swapped axes would put the point far from here.
  EXPECT_NEAR(c.points[0][0], 500000, 1);
  EXPECT_NEAR(c.points[0][1], 4982950, 100);

  // Declared in degrees, but 500000 and 4000000 cannot be a longitude and a latitude. With a
  // target system the numbers are taken as already in it, with a warning; without one they pass
  // through unchanged.
  auto metres = MakeVector("m.geojson", "GeoJSON", "m", 4326, wkbPoint,
                           [](OGRLayer* l) { AddFeature(l, "POINT (500000 4000000)"); });
  ASSERT_EQ(Run({metres.string(), out.string(), "--target-epsg", "32632"}), 0) << err_;
  EXPECT_NE(err_.find("WARNING layer=m reason=declared in degrees"), std::string::npos);
  EXPECT_NE(err_.find("crs_action=assumed_project"), std::string::npos);
  ASSERT_EQ(Run({metres.string(), out.string()}), 0) << err_;
  EXPECT_NE(err_.find("crs_action=as_is"), std::string::npos);
  EXPECT_EQ(Run({metres.string(), out.string(), "--target-epsg", "999999"}), 11);
  EXPECT_NE(err_.find("ERROR step=crs reason=EPSG:999999 not known to PROJ"), std::string::npos);
  // A code below 1 is no code: the WKT is the project's system.
  std::ofstream(dir_ / "bad.wkt") << "NOT WKT";
  for (const char* none : {"0", "-1"}) {
    // The file can be read but its text is no reference system, hence code 11. A file that cannot
    // be read is an argument error with code 1.
    EXPECT_EQ(Run({metres.string(), out.string(), "--target-epsg", none, "--target-wkt-file", (dir_ / "bad.wkt").string()}),
              11)
        << none << err_;
    EXPECT_NE(err_.find("ERROR step=crs reason=the project WKT is not readable by GDAL"), std::string::npos) << err_;
  }
}

TEST_F(Gisvex, NothingToDrawAndSaveFailure) {
  auto empty = MakeVector("e.geojson", "GeoJSON", "e", 0, wkbPoint, [](OGRLayer* l) {
    AddFeature(l, nullptr);
    AddFeature(l, nullptr);
  });
  EXPECT_EQ(Run({empty.string(), (dir_ / "e.vec").string()}), 10);
  EXPECT_NE(err_.find("empty_geometry=2"), std::string::npos);
  EXPECT_NE(err_.find("NO_SUPPORTED_ENTITIES"), std::string::npos);
  // Neither name matches the layer "e", and the empty piece between the commas must not select it
  // either. No layer is reported, and the run ends as one with nothing to draw.
  EXPECT_EQ(Run({empty.string(), (dir_ / "e.vec").string(), "--layers", "x,,y"}), 10);
  EXPECT_EQ(err_.find("layer name="), std::string::npos);
  auto pt = MakeVector("p.geojson", "GeoJSON", "p", 0, wkbPoint, [](OGRLayer* l) { AddFeature(l, "POINT (1 2)"); });
  EXPECT_EQ(Run({pt.string(), (dir_ / "p.dxf").string()}), 5);
  EXPECT_NE(err_.find("CadFileSaveAs failed: "), std::string::npos);
  // The drawing is saved but its side file cannot take the place of a folder
  // of that name: the failure is said once and is the run's outcome.
  const fs::path sideBlocked = dir_ / "p.vec.xdata.json";
  // The subfolder keeps the blocking folder from being empty, so it cannot simply be removed or
  // replaced. Its survival is checked below.
  fs::create_directories(sideBlocked / "kept");
  EXPECT_EQ(Run({pt.string(), (dir_ / "p.vec").string()}), 4);
  EXPECT_NE(err_.find("ERROR step=xdata reason=cannot write " + sideBlocked.string()), std::string::npos) << err_;
  // The first and the last occurrence are at the same place, so the message was printed exactly
  // once.
  EXPECT_EQ(err_.find("ERROR step=xdata"), err_.rfind("ERROR step=xdata"));
  EXPECT_EQ(err_.find("step=done"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "p.vec"));
  EXPECT_TRUE(fs::is_directory(sideBlocked / "kept"));
  EXPECT_EQ(Run({"--list", pt.string()}), 0);
  // The layer was made without a reference system, yet EPSG:4326 is listed: GeoJSON coordinates
  // are WGS 84 unless the file says otherwise.
  EXPECT_EQ(out_,
            "{\"layers\":[{\"name\":\"p\",\"features\":1,\"geometry\":\"Point\",\"is3d\":false,\"crs\":\"EPSG:4326\","
            "\"fields\":[]}]}\n");
}

TEST_F(Gisvex, HeightsFromFieldSurfaceAndDensify) {
  // A 100 x 10 m surface of height 7 whose last column is no-data.
  fs::path dsm = dir_ / "dsm.tif";
  {
    GDALDataset* r = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(dsm.string().c_str(), 100, 10, 1,
                                                                              GDT_Float32, nullptr);
    // The upper left corner is (0,10) and cells are 1 m with rows going down, so the raster covers
    // x from 0 to 100 and y from 0 to 10. The test lines at y = 5 run through its middle.
    double gt[6] = {0, 1, 0, 10, 0, -1};
    r->SetGeoTransform(gt);
    std::vector<float> values(1000, 7.0f);
    // Column 99 covers x from 99 to 100, so a vertex at x = 99.5 finds no height while one at x =
    // 95 does.
    for (int row = 0; row < 10; ++row) values[row * 100 + 99] = -9999;
    r->GetRasterBand(1)->SetNoDataValue(-9999);
    if (r->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 100, 10, values.data(), 100, 10, GDT_Float32, 0, 0, nullptr) !=
        CE_None)
      ADD_FAILURE();
    GDALClose(r);
  }
  auto src = MakeVector("h.gpkg", "GPKG", "h", 0, wkbUnknown, [](OGRLayer* l) {
    OGRFieldDefn h("H", OFTReal);
    l->CreateField(&h);
    AddFeature(l, "LINESTRING (0 5,95 5)");
    AddFeature(l, "LINESTRING (0 5,99.5 5)", [](OGRFeature& f) { f.SetFieldNull(0); });
    AddFeature(l, "LINESTRING Z (0 5 1,95 5 2)");
  });
  fs::path out = dir_ / "h.vec";
  ASSERT_EQ(Run({src.string(), out.string(), "--dsm", dsm.string(), "--densify", "10", "--z-const", "3"}), 0) << err_;
  EXPECT_NE(err_.find("z_source=dsm"), std::string::npos);
  EXPECT_NE(err_.find("dsm_missed_vertices=1 "), std::string::npos) << err_;  // the end at x = 99.5
  DrawingContent c = ReadDrawing(out);
  ASSERT_EQ(c.polylines.size(), 3u);
  // 95 m at a step of 10 gives 9.5, cut down to 9 equal pieces of about 10.56 m, which makes ten
  // vertices with the two ends. A piece may therefore be longer than the step asked for.
  EXPECT_EQ(c.polylines[0].vertices, 10);  // k = 9: eight inner vertices
  for (double z : c.polylines[0].z) EXPECT_EQ(z, 7);
  // The end at x = 99.5 lies on no-data and takes the height of --z-const.
  EXPECT_EQ(c.polylines[1].z.back(), 3);
  EXPECT_EQ(c.polylines[2].vertices, 2);  // 3D lines keep their own vertices
  EXPECT_EQ(c.polylines[2].z[1], 2);
  // A step of 0 or less is no densifying: the heights still come from the surface.
  for (const char* off : {"0", "-5"}) {
    ASSERT_EQ(Run({src.string(), out.string(), "--dsm", dsm.string(), "--densify", off}), 0) << off << err_;
    c = ReadDrawing(out);
    ASSERT_EQ(c.polylines.size(), 3u) << off;
    EXPECT_EQ(c.polylines[0].vertices, 2) << off;
    EXPECT_EQ(c.polylines[0].z[1], 7) << off;
  }

  ASSERT_EQ(Run({src.string(), out.string(), "--z-field", "H", "--dsm", dsm.string()}), 0) << err_;
  // The first and third features never set H and the second sets it to null; both kinds count as
  // missing.
  EXPECT_NE(err_.find("z_field_missing=3"), std::string::npos) << err_;
  c = ReadDrawing(out);
  // No constant is given in this run, so a flat line without a field value lies at 0, while the 3D
  // line below keeps its own heights.
  EXPECT_EQ(c.polylines[0].z[0], 0);   // the surface is off with a z field
  EXPECT_EQ(c.polylines[2].z[0], 1);
}


TEST_F(Gisvex, UndeclaredTableTextIsReadAsWindows1252) {
  // A shapefile whose table declares no code page (no .cpg, language driver
  // byte 0), as older Western tools write them: "Città" stored as one byte.
  const fs::path src = dir_ / "towns.shp";
  GDALDriver* d = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
  GDALDataset* ds = d->Create(src.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  char* options[] = {const_cast<char*>("ENCODING="), nullptr};
  OGRLayer* layer = ds->CreateLayer("towns", nullptr, wkbPoint, options);
  OGRFieldDefn name("NOME", OFTString);
  layer->CreateField(&name);
  // The byte E0 is an accented a in Windows-1252, but followed by a space it is not valid UTF-8.
  // It must reach the side file as the two bytes C3 A0.
  AddFeature(layer, "POINT (1 2)", [](OGRFeature& f) { f.SetField("NOME", "Citt\xE0 alta"); });
  // These bytes are valid UTF-8 and must pass unchanged. Decoding them as Windows-1252 would turn
  // the one letter into two, so the choice cannot be made once for the whole table.
  AddFeature(layer, "POINT (3 4)", [](OGRFeature& f) { f.SetField("NOME", "Perch\xC3\xA9"); });  // already UTF-8
  GDALClose(ds);
  fs::remove(dir_ / "towns.cpg");
  {
    // Opened for both reading and writing so that the table is not truncated. Byte 29 of a DBF
    // header is the language driver, and it is changed after the dataset is closed because the
    // driver writes the header itself.
    std::fstream dbf(dir_ / "towns.dbf", std::ios::in | std::ios::out | std::ios::binary);
    dbf.seekp(29);
    dbf.put('\0');  // no language driver
  }

  const fs::path out = dir_ / "towns.vec";
  ASSERT_EQ(Run({src.string(), out.string()}), 0) << err_;
  const std::string side = Slurp(dir_ / "towns.vec.xdata.json");
  EXPECT_NE(side.find("\"NOME=Citt\xC3\xA0 alta\""), std::string::npos) << side;
  EXPECT_NE(side.find("\"NOME=Perch\xC3\xA9\""), std::string::npos) << side;
}

TEST_F(Gisvex, LargeLayersAreCutIntoItemsReadOnceEach) {
  // 10000 points, point i at x = i: a shapefile seeks by index, GeoJSON is read whole.
  auto fill = [](OGRLayer* l) {
    l->StartTransaction();
    for (int i = 0; i < 10000; ++i) AddFeature(l, ("POINT (" + std::to_string(i) + " 1)").c_str());
    l->CommitTransaction();
  };
  const fs::path shp = MakeVector("big.shp", "ESRI Shapefile", "big", 0, wkbPoint, fill);
  const fs::path json = MakeVector("big.geojson", "GeoJSON", "big", 0, wkbPoint, fill);
  GisConvertOptions o;
  o.input = shp.string();
  DatasetPtr ds(static_cast<GDALDataset*>(
      GDALOpenEx(o.input.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  ASSERT_TRUE(ds);
  // The cut into items below depends on this ability of the driver, so the test stops here if it
  // is lacking.
  ASSERT_TRUE(ds->GetLayer(0)->TestCapability(OLCFastSetNextByIndex));
  LayerSurvey survey = SurveyLayers(ds.get(), o, nullptr);
  ASSERT_EQ(survey.items.size(), 3u);
  // Items hold at most 4096 features: 4096 + 4096 + 1808 = 10000. Each starts where the one before
  // it ends.
  const int64_t first[] = {0, 4096, 8192}, count[] = {4096, 4096, 1808};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(survey.items[i].firstFeature, first[i]);
    EXPECT_EQ(survey.items[i].featureCount, count[i]);
  }
  EXPECT_EQ(survey.expected, 10000);
  LayerReaderContext context(o, nullptr, survey.expected);
  std::vector<int> seen(10000, 0);
  for (const LayerReadResult& r : ReadAllItems(survey.items, context)) {
    EXPECT_TRUE(r.error.empty()) << r.error;
    // The x of a point is its index, so it names the slot to count in. Slots that all end at 1
    // mean that no feature was skipped at a boundary between items and none was read twice.
    for (const GisFeatureRecord& f : r.features) ++seen[static_cast<size_t>(f.parts.at(0).xyz.at(0))];
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 10000);

  o.input = json.string();
  ds.reset(static_cast<GDALDataset*>(
      GDALOpenEx(o.input.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  ASSERT_TRUE(ds);
  survey = SurveyLayers(ds.get(), o, nullptr);
  // Without fast seeking, starting in the middle would mean reading past all earlier features, so
  // the layer stays one item. Its count of -1 means no limit, while the expected total is still
  // known.
  if (!ds->GetLayer(0)->TestCapability(OLCFastSetNextByIndex)) {
    ASSERT_EQ(survey.items.size(), 1u);
    EXPECT_EQ(survey.items[0].firstFeature, 0);
    EXPECT_EQ(survey.items[0].featureCount, -1);
  }
  EXPECT_EQ(survey.expected, 10000);
}

TEST_F(Gisvex, SurfaceInAnotherSystemIsSampledInItsOwn) {
  // A UTM 32N surface of 100 m cells whose value is the column; the point in
  // degrees falls in column 5 (as gdallocationinfo finds it), whatever the
  // project's system.
  const fs::path dsm = dir_ / "utm.tif";
  {
    GDALDataset* r =
        GetGDALDriverManager()->GetDriverByName("GTiff")->Create(dsm.string().c_str(), 10, 10, 1, GDT_Float32, nullptr);
    // Column 5 begins at 499500 + 5 * 100 = 500000, the easting of longitude 9. The point lies on
    // that edge, so a height blended from neighbouring cell centres would be 4.5 and not the 5
    // expected.
    double gt[6] = {499500, 100, 0, 4999500, 0, -100};
    r->SetGeoTransform(gt);
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    r->SetSpatialRef(&utm);
    std::vector<float> values(100);
    for (int i = 0; i < 100; ++i) values[static_cast<size_t>(i)] = static_cast<float>(i % 10);
    if (r->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 10, 10, values.data(), 10, 10, GDT_Float32, 0, 0, nullptr) !=
        CE_None)
      ADD_FAILURE();
    GDALClose(r);
  }
  const fs::path src = MakeVector("pt.geojson", "GeoJSON", "pt", 4326, wkbPoint,
                                  [](OGRLayer* l) { AddFeature(l, "POINT (9.0 45.1422)"); });
  // The first target is the surface's own system and the second is another one. If project
  // coordinates were used on the surface directly, the second run would miss it or hit a wrong
  // cell.
  for (const char* target : {"32632", "3003"}) {
    SCOPED_TRACE(target);
    const fs::path out = dir_ / "pt.vec";
    ASSERT_EQ(Run({src.string(), out.string(), "--target-epsg", target, "--dsm", dsm.string()}), 0) << err_;
    EXPECT_NE(err_.find("dsm_missed_vertices=0 "), std::string::npos) << err_;
    const DrawingContent c = ReadDrawing(out);
    ASSERT_EQ(c.points.size(), 1u);
    EXPECT_EQ(c.points[0][2], 5);
  }
}

}  // namespace
}  // namespace lumetra::gisvex
