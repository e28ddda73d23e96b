// The program's DXF writer on a drawing made through the engine's own entry
// points, both forms read back by ezdxf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/cadhost/engine_text.h"
#include "app/cadio/cad_io_jobs.h"
#include "app/cadio/cad_io_test_support.h"
#include "app/cadio/dxf_export.h"
#include "app/cadio/gis_export.h"

namespace lumetra::cadio {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The engine's creation entries, bound by name from the loaded module.
#define DXF_TEST_ENTRIES(X)                                                                                   \
  X(CadSetAngleUnit) X(CadGetAngleUnit) X(CadAddLayer) X(CadSetCurLayer) X(CadAddLinetype) X(CadLinetypeGetID) \
  X(CadAddArcA) X(CadAddCircleA) X(CadAddEllipseA) X(CadClearVertices) X(CadAddVertex2) X(CadAddPolyline)      \
  X(CadAddTextA) X(CadTextPutAngle) X(CadTextPutAlign) X(CadSetTextHeight) X(CadAddLine)                       \
  X(CadEntityPutLinetypeID) X(CadEntityPutLineweight) X(CadEntityPutColor) X(CadAddInsBlockM) X(CadAddLeader)  \
  X(CadInsBlockPutBlockID)

struct Make {
#define DXF_TEST_FIELD(name) decltype(&::name) name = nullptr;
  DXF_TEST_ENTRIES(DXF_TEST_FIELD)
#undef DXF_TEST_FIELD
  bool Bind(void* module) {
    bool all = true;
#define DXF_TEST_BIND(name)                                                     \
  name = reinterpret_cast<decltype(&::name)>(dlsym(module, #name));             \
  if (!name) ADD_FAILURE() << "the engine lacks " #name;                        \
  all = all && name;
    DXF_TEST_ENTRIES(DXF_TEST_BIND)
#undef DXF_TEST_BIND
    return all;
  }
};

struct ArcCase {
  double start, sweep;    // as made, degrees (a negative sweep runs clockwise)
  double from, to;        // the DXF arc, counter-clockwise
};

// Every quadrant, across 0 degrees, and clockwise.
const std::vector<ArcCase> kArcs = {{10, 70, 10, 80},     {100, 70, 100, 170}, {200, 140, 200, 340},
                                    {280, 70, 280, 350},  {300, 120, 300, 60}, {90, -90, 0, 90}};

// ezdxf's reading of the written file: layers, linetypes and the model space
// in file order, every number as read.
constexpr const char* kRead = R"(import sys, json, ezdxf
doc = ezdxf.readfile(sys.argv[1])
out = {'errors': [str(e.message) for e in doc.audit().errors], 'layers': {}, 'linetypes': {}, 'entities': []}
for l in doc.layers:
    out['layers'][l.dxf.name] = [l.dxf.color, l.dxf.linetype, l.dxf.get('lineweight', -3), l.is_locked()]
for lt in doc.linetypes:
    tags = lt.pattern_tags.tags if lt.pattern_tags else []
    out['linetypes'][lt.dxf.name] = [t.value for t in tags if t.code == 49]
for e in doc.modelspace():
    t = e.dxftype()
    d = {'type': t, 'layer': e.dxf.layer, 'linetype': e.dxf.get('linetype', 'BYLAYER'),
         'lineweight': e.dxf.get('lineweight', -1), 'ltscale': e.dxf.get('ltscale', 1.0),
         'extrusion': list(e.dxf.get('extrusion', (0, 0, 1)))}
    if t in ('ARC', 'CIRCLE'):
        d['center'] = list(e.dxf.center); d['radius'] = e.dxf.radius
        if t == 'ARC': d['angles'] = [e.dxf.start_angle, e.dxf.end_angle]
    elif t == 'ELLIPSE':
        d['center'] = list(e.dxf.center); d['major'] = list(e.dxf.major_axis); d['ratio'] = e.dxf.ratio
        d['params'] = [e.dxf.start_param, e.dxf.end_param]
    elif t == 'POLYLINE':
        d['mode'] = e.get_mode(); d['closed'] = e.is_closed
        d['vertices'] = [list(v.dxf.location) + [v.dxf.get('bulge', 0.0)] for v in e.vertices]
    elif t == 'TEXT':
        d['insert'] = list(e.dxf.insert); d['rotation'] = e.dxf.get('rotation', 0.0); d['text'] = e.dxf.text
        d['height'] = e.dxf.height; d['align'] = [e.dxf.get('halign', 0), e.dxf.get('valign', 0)]
    elif t == 'LINE':
        d['points'] = list(e.dxf.start) + list(e.dxf.end)
    out['entities'].append(d)
print(json.dumps(out))
)";

void ExpectNear(const nlohmann::json& got, const std::vector<double>& want, const std::string& what) {
  ASSERT_TRUE(got.is_array()) << what;
  ASSERT_EQ(got.size(), want.size()) << what << ": " << got.dump();
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i].get<double>(), want[i], 1e-9) << what << " [" << i << "]";
}

class DxfExportTest : public CadIoTest {
 protected:
  void SetUp() override {
    CadIoTest::SetUp();
    api_ = LoadEngineEntriesForTest();
    ASSERT_NE(api_.module, nullptr);
    // The program's binding names the standard records (ByLayer, ByBlock,
    // Continuous) that a new drawing holds, once per process.
    std::string why;
    ASSERT_TRUE(BindCadEngine(TestEngineLibrary(), &why).has_value()) << why;
    ASSERT_TRUE(make_.Bind(api_.module));
    d_ = api_.CadCreate(0);
    ASSERT_NE(d_, nullptr);
  }
  void TearDown() override {
    if (d_) api_.CadDelete(d_);
    CadIoTest::TearDown();
  }
  // The drawing written in the R12 (0) or the 2000 (1) form.
  int32_t WriteForm(int version, const fs::path& out, DxfExportCounts& counts, std::string& error) {
    DxfExportOptions options;
    options.version = version;
    return WriteDrawingDxf(api_, d_, out, options, nullptr, &error, &counts);
  }
  // One field of every feature of a GIS layer, as GDAL reads it.
  nlohmann::json GisFieldValues(const fs::path& file, const std::string& layer, const std::string& field) {
    return Python("import sys, json\n"
                  "from osgeo import ogr\n"
                  "ds = ogr.Open(sys.argv[1])\n"
                  "print(json.dumps([f.GetField('" + field + "') for f in ds.GetLayerByName('" + layer + "')]))\n",
                  {file});
  }
  // ezdxf's reading of each file, by path: the fields that `fields` (Python
  // dictionary entries over `doc` and `msp`) names, once its audit found
  // nothing to mend.
  std::map<fs::path, nlohmann::json> ReadEachInEzdxf(const std::string& fields, const std::vector<fs::path>& files) {
    const nlohmann::json read = Python("import sys, json, ezdxf\nout = {}\nfor f in sys.argv[1:]:\n"
                                       "    doc = ezdxf.readfile(f)\n    msp = doc.modelspace()\n"
                                       "    out[f] = {'errors': [str(e.message) for e in doc.audit().errors], " +
                                           fields + "}\nprint(json.dumps(out))\n",
                                       files);
    std::map<fs::path, nlohmann::json> out;
    if (!read.is_object()) {
      ADD_FAILURE() << "ezdxf did not answer";
      return out;
    }
    for (const fs::path& file : files) {
      out[file] = read[file.string()];
      EXPECT_TRUE(out[file]["errors"].empty()) << file << ": " << out[file]["errors"].dump();
    }
    return out;
  }
  DrafcoreApi api_;
  Make make_;
  CadDwg d_ = nullptr;
};

// Arcs in every quadrant, bulged polylines flat and raised, an ellipse, a
// circle seen from below, rotated and aligned texts, linetypes (one at a
// scale of its own) and lineweights: what ezdxf reads in both forms is what
// the drawing holds, within 1e-9, whatever angle unit the caller had chosen.
TEST_F(DxfExportTest, DrawingReadsBackTheSameInEzdxf) {
  Make& m = make_;
  m.CadSetAngleUnit(0);
  CadLinetype dashed = m.CadAddLinetype(d_, "DASHED", "", "A,.5,-.25,0");
  CadLinetype doubled = m.CadAddLinetype(d_, "DASHED@2", "", "A,1,-.5,0");
  ASSERT_TRUE(dashed && doubled);
  CadLayer survey = m.CadAddLayer(d_, "Survey", 3, m.CadLinetypeGetID(dashed), 50);
  ASSERT_NE(survey, nullptr);
  m.CadSetCurLayer(d_, survey);
  const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  for (const ArcCase& a : kArcs) ASSERT_NE(m.CadAddArcA(d_, 1.25, -2.5, 0.75, 3.5, a.start, a.sweep, up), nullptr);
  ASSERT_NE(m.CadAddCircleA(d_, 5, 6, 7, 2, down), nullptr);
  ASSERT_NE(m.CadAddEllipseA(d_, 100.125, 200.25, 3, 10, 20, 15, up), nullptr);
  m.CadClearVertices();
  const std::vector<std::array<double, 4>> flat = {{0, 0, 2, 0}, {10, 0, 2, 1}, {10, 10, 2, 0}, {0, 10, 2, -0.5}};
  for (const auto& v : flat) m.CadAddVertex2(v[0], v[1], v[2], v[3], 0, 0);
  CadEnt bulged = m.CadAddPolyline(d_, 0, 1);
  ASSERT_NE(bulged, nullptr);
  m.CadEntityPutLinetypeID(bulged, m.CadLinetypeGetID(doubled));
  m.CadEntityPutLineweight(bulged, 35);
  m.CadClearVertices();
  const std::vector<std::array<double, 4>> raised = {{0, 0, 0, 0}, {10, 0, 0, 1}, {10, 10, 5, 0}, {0, 10, 0, 0}};
  for (const auto& v : raised) m.CadAddVertex2(v[0], v[1], v[2], v[3], 0, 0);
  ASSERT_NE(m.CadAddPolyline(d_, 0, 1), nullptr);
  m.CadSetTextHeight(d_, 2.5);
  const double at[3] = {12.5, -7.25, 0}, x[3] = {1, 0, 0};
  CadEnt turned = m.CadAddTextA(d_, "thirty", at, up, x);
  ASSERT_NE(turned, nullptr);
  m.CadTextPutAngle(turned, 30);
  CadEnt centred = m.CadAddTextA(d_, "centred", at, up, x);
  ASSERT_NE(centred, nullptr);
  m.CadTextPutAngle(centred, 135.5);
  m.CadTextPutAlign(centred, 4);
  ASSERT_NE(m.CadAddLine(d_, 123456.789012345, 4567890.12345678, 12.3456789, 1e-7, -0.1, 0), nullptr);
  // The caller works in radians: the writer reads degrees and gives the unit back.
  m.CadSetAngleUnit(3);

  for (const int version : {0, 1}) {
    SCOPED_TRACE(version == 1 ? "DXF 2000" : "R12");
    DxfExportCounts counts;
    std::string error;
    const fs::path out = folder_ / ("drawing" + std::to_string(version) + ".dxf");
    ASSERT_EQ(WriteForm(version, out, counts, error), 13) << error;
    EXPECT_EQ(m.CadGetAngleUnit(), 3);
    EXPECT_EQ(counts.approximated.at("POLYLINE_3D_ARCS_AS_SEGMENTS"), 1);
    EXPECT_EQ(counts.approximated.count("ELLIPSE_R12_AS_POLYLINE"), version == 1 ? 0u : 1u);
    EXPECT_NE(counts.summary.find("written=13 blocks=0"), std::string::npos) << counts.summary;

    const nlohmann::json read = Python(kRead, {out});
    ASSERT_TRUE(read.is_object());
    EXPECT_TRUE(read["errors"].empty()) << read["errors"].dump();
    const nlohmann::json& layer = read["layers"]["Survey"];
    EXPECT_EQ(layer[0], 3);
    EXPECT_EQ(layer[1], "DASHED");
    if (version == 1) EXPECT_EQ(layer[2], 50);
    ExpectNear(read["linetypes"]["DASHED"], {0.5, -0.25, 0}, "DASHED pattern");
    EXPECT_FALSE(read["linetypes"].contains("DASHED@2"));

    const nlohmann::json& e = read["entities"];
    ASSERT_EQ(e.size(), 13u) << e.dump();
    size_t i = 0;
    for (const ArcCase& a : kArcs) {
      SCOPED_TRACE("arc from " + std::to_string(a.start));
      EXPECT_EQ(e[i]["type"], "ARC");
      EXPECT_EQ(e[i]["layer"], "Survey");
      ExpectNear(e[i]["center"], {1.25, -2.5, 0.75}, "centre");
      EXPECT_NEAR(e[i]["radius"].get<double>(), 3.5, 1e-9);
      ExpectNear(e[i]["angles"], {a.from, a.to}, "angles");
      ++i;
    }
    // Seen from below: the centre in the frame of the normal (0, 0, -1).
    EXPECT_EQ(e[i]["type"], "CIRCLE");
    ExpectNear(e[i]["center"], {-5, 6, -7}, "circle centre");
    ExpectNear(e[i]["extrusion"], {0, 0, -1}, "circle extrusion");
    ++i;
    if (version == 1) {
      EXPECT_EQ(e[i]["type"], "ELLIPSE");
      ExpectNear(e[i]["center"], {100.125, 200.25, 3}, "ellipse centre");
      const double t = 105 * kPi / 180;
      ExpectNear(e[i]["major"], {20 * std::cos(t), 20 * std::sin(t), 0}, "major axis");
      EXPECT_NEAR(e[i]["ratio"].get<double>(), 0.5, 1e-12);
      ExpectNear(e[i]["params"], {0, 2 * kPi}, "ellipse parameters");
    } else {
      EXPECT_EQ(e[i]["type"], "POLYLINE");
      EXPECT_EQ(e[i]["vertices"].size(), 72u);
      EXPECT_TRUE(e[i]["closed"].get<bool>());
    }
    ++i;
    EXPECT_EQ(e[i]["type"], "POLYLINE");
    EXPECT_EQ(e[i]["mode"], "AcDb2dPolyline");
    EXPECT_TRUE(e[i]["closed"].get<bool>());
    EXPECT_EQ(e[i]["linetype"], "DASHED");
    EXPECT_NEAR(e[i]["ltscale"].get<double>(), 2.0, 1e-12);
    if (version == 1) EXPECT_EQ(e[i]["lineweight"], 35);
    ASSERT_EQ(e[i]["vertices"].size(), flat.size());
    for (size_t k = 0; k < flat.size(); ++k)
      ExpectNear(e[i]["vertices"][k], {flat[k][0], flat[k][1], flat[k][2], flat[k][3]}, "bulged vertex");
    ++i;
    // Raised: the half circle as 36 chords, the first vertex not repeated.
    EXPECT_EQ(e[i]["type"], "POLYLINE");
    EXPECT_EQ(e[i]["mode"], "AcDb3dPolyline");
    EXPECT_TRUE(e[i]["closed"].get<bool>());
    ASSERT_EQ(e[i]["vertices"].size(), 4u + 35u);
    ExpectNear(e[i]["vertices"][19], {15, 5, 2.5, 0}, "top of the half circle");
    ++i;
    EXPECT_EQ(e[i]["type"], "TEXT");
    EXPECT_EQ(e[i]["text"], "thirty");
    EXPECT_NEAR(e[i]["rotation"].get<double>(), 30, 1e-9);
    EXPECT_NEAR(e[i]["height"].get<double>(), 2.5, 1e-12);
    ExpectNear(e[i]["insert"], {12.5, -7.25, 0}, "text position");
    ++i;
    EXPECT_EQ(e[i]["type"], "TEXT");
    EXPECT_NEAR(e[i]["rotation"].get<double>(), 135.5, 1e-9);
    EXPECT_EQ(e[i]["align"], (nlohmann::json{1, 2}));
    ++i;
    EXPECT_EQ(e[i]["type"], "LINE");
    ExpectNear(e[i]["points"], {123456.789012345, 4567890.12345678, 12.3456789, 1e-7, -0.1, 0}, "line");
  }
}

// A rotated text comes in through cartex at its angle, the drawing gives the
// angle back, and the export writes it again.
TEST_F(CadIoTest, RotatedTextKeepsItsAngleThroughTheDrawing) {
  const fs::path source = folder_ / "turned.dxf";
  std::ofstream(source) << "0\nSECTION\n2\nENTITIES\n"
                           "0\nTEXT\n8\nNotes\n10\n5.0\n20\n6.0\n30\n0.0\n40\n2.0\n1\nthirty\n50\n30.0\n"
                           "0\nTEXT\n8\nNotes\n10\n1.0\n20\n1.0\n30\n0.0\n40\n1.0\n1\nlevel\n"
                           "0\nENDSEC\n0\nEOF\n";
  std::string error;
  DrafcoreApi api;
  CadDwg d = ImportAndOpen(source, api, &error);
  ASSERT_NE(d, nullptr) << error;
  auto textAngle = reinterpret_cast<decltype(&::CadTextGetAngle)>(dlsym(api.module, "CadTextGetAngle"));
  auto setUnit = reinterpret_cast<decltype(&::CadSetAngleUnit)>(dlsym(api.module, "CadSetAngleUnit"));
  ASSERT_TRUE(textAngle && setUnit);
  setUnit(0);
  std::vector<double> angles;
  for (CadLayer l = api.CadGetFirstLayer(d); l; l = api.CadGetNextLayer(d, l))
    for (CadEnt e = api.CadLayerGetFirstEntity(l); e; e = api.CadLayerGetNextEntity(l, e))
      if (api.CadEntityGetType(e) == 5) angles.push_back(textAngle(e));
  std::sort(angles.begin(), angles.end());
  ASSERT_EQ(angles.size(), 2u);
  EXPECT_NEAR(angles[0], 0, 1e-9);
  EXPECT_NEAR(angles[1], 30, 1e-9);
  const fs::path out = folder_ / "again.dxf";
  ASSERT_EQ(WriteDrawingDxf(api, d, out, {}, nullptr, &error), 2) << error;
  api.CadDelete(d);
  const nlohmann::json read = Python("import sys, json, ezdxf\n"
                                     "doc = ezdxf.readfile(sys.argv[1])\n"
                                     "print(json.dumps({e.dxf.text: e.dxf.get('rotation', 0.0)\n"
                                     "                  for e in doc.modelspace().query('TEXT')}))\n",
                                     {out});
  EXPECT_NEAR(read.value("thirty", -1.0), 30, 1e-9);
  EXPECT_NEAR(read.value("level", -1.0), 0, 1e-9);
}

TEST(DxfExportRules, BulgedPolylinesAndLinetypePatterns) {
  // A half circle over the chord (0,0)-(10,0), bulge 1 (clockwise below it
  // would be -1): 36 pieces, the centre (5, 0), the heights interpolated.
  const auto half = SegmentBulgedPolyline({{0, 0, 0}, {10, 0, 10}}, {1}, false);
  ASSERT_EQ(half.size(), 37u);
  EXPECT_NEAR(half[18][0], 5, 1e-12);
  EXPECT_NEAR(half[18][1], -5, 1e-12);
  EXPECT_NEAR(half[18][2], 5, 1e-12);
  EXPECT_EQ(half.back(), (std::array<double, 3>{10, 0, 10}));
  // A small arc still gets two pieces; a closed square does not repeat its start.
  EXPECT_EQ(SegmentBulgedPolyline({{0, 0, 0}, {10, 0, 0}}, {0.01}, false).size(), 3u);
  EXPECT_EQ(SegmentBulgedPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {}, true).size(), 4u);
  EXPECT_TRUE(SegmentBulgedPolyline({}, {}, false).empty());

  EXPECT_EQ(ParseLinetypePattern("A,.5,-.25,[X],0"), (std::vector<double>{0.5, -0.25, 0}));
  EXPECT_EQ(ParseLinetypePattern("1.5, -0.5, [\"GAS\",STANDARD,S=.1,X=-.1], -.5"),
            (std::vector<double>{1.5, -0.5, -0.5}));
  EXPECT_TRUE(ParseLinetypePattern("A").empty());
}

// Circles and arcs leave the GIS export as segments, and the summary counts
// each of them among the approximations.
TEST_F(DxfExportTest, GisExportCountsCurvesDrawnAsSegments) {
  Make& m = make_;
  const double up[3] = {0, 0, 1};
  ASSERT_NE(m.CadAddArcA(d_, 0, 0, 0, 3, 0, 90, up), nullptr);
  ASSERT_NE(m.CadAddCircleA(d_, 5, 6, 7, 2, up), nullptr);
  GisExportResult result;
  std::string error;
  ASSERT_GT(ExportDrawingGis(api_, d_, folder_ / "curves.gpkg", 32633, "", nullptr, nullptr, nullptr, &result, &error),
            0)
      << error;
  EXPECT_EQ(result.lines + result.polygons, 2);
  EXPECT_NE(result.summary.find("approximated=ARC_AS_SEGMENTS=2"), std::string::npos) << result.summary;
}

// The GIS export reads angles in degrees whatever unit the caller works in:
// a quarter arc leaves as 18 parts of 5 degrees (19 points from its start to
// its end), a circle as a ring of 72 distinct points, a turned text with its
// angle in degrees; the caller's unit comes back.
TEST_F(DxfExportTest, GisExportSegmentsCurvesInDegrees) {
  Make& m = make_;
  m.CadSetAngleUnit(0);
  const double up[3] = {0, 0, 1}, x[3] = {1, 0, 0}, at[3] = {1, 1, 0};
  ASSERT_NE(m.CadAddArcA(d_, 10, 20, 1, 3, 0, 90, up), nullptr);
  ASSERT_NE(m.CadAddCircleA(d_, 5, 6, 7, 2, up), nullptr);
  CadEnt text = m.CadAddTextA(d_, "turned", at, up, x);
  ASSERT_NE(text, nullptr);
  m.CadTextPutAngle(text, 30);
  m.CadSetAngleUnit(3);
  const fs::path out = folder_ / "degrees.gpkg";
  std::string error;
  ASSERT_EQ(ExportDrawingGis(api_, d_, out, 32633, "", nullptr, nullptr, nullptr, nullptr, &error), 3) << error;
  EXPECT_EQ(m.CadGetAngleUnit(), 3);
  const nlohmann::json read = Python("import sys, json\n"
                                     "from osgeo import ogr\n"
                                     "ds = ogr.Open(sys.argv[1])\n"
                                     "out = {}\n"
                                     "for f in ds.GetLayerByName('lines'):\n"
                                     "    out['arc'] = [list(p) for p in f.GetGeometryRef().GetPoints()]\n"
                                     "for f in ds.GetLayerByName('polygons'):\n"
                                     "    out['ring'] = [list(p) for p in f.GetGeometryRef().GetGeometryRef(0).GetPoints()]\n"
                                     "for f in ds.GetLayerByName('points'):\n"
                                     "    out['angle'] = f.GetField('angle')\n"
                                     "print(json.dumps(out))\n",
                                     {out});
  ASSERT_TRUE(read.contains("arc") && read.contains("ring") && read.contains("angle")) << read.dump();
  ASSERT_EQ(read["arc"].size(), 19u);
  ExpectNear(read["arc"][0], {13, 20, 1}, "arc start");
  ExpectNear(read["arc"][9], {10 + 3 * std::cos(kPi / 4), 20 + 3 * std::sin(kPi / 4), 1}, "arc middle");
  ExpectNear(read["arc"][18], {10, 23, 1}, "arc end");
  ASSERT_EQ(read["ring"].size(), 73u);  // GDAL closes the ring on its first point
  ExpectNear(read["ring"][18], {5, 8, 7}, "a quarter round the circle");
  EXPECT_NEAR(read["angle"].get<double>(), 30, 1e-9);
}

// The GIS export draws a bulged polyline's arcs as the DXF writer does, and a
// polyface mesh as one polygon per face; GDAL reads what the export counted.
TEST_F(DxfExportTest, GisExportFollowsArcsAndFaces) {
  Make& m = make_;
  auto addFace = reinterpret_cast<decltype(&::CadAddFace)>(dlsym(api_.module, "CadAddFace"));
  auto clearFaces = reinterpret_cast<decltype(&::CadClearFaces)>(dlsym(api_.module, "CadClearFaces"));
  auto addPolyface = reinterpret_cast<decltype(&::CadAddPolyface)>(dlsym(api_.module, "CadAddPolyface"));
  ASSERT_TRUE(addFace && clearFaces && addPolyface);
  CadLayer layer = m.CadAddLayer(d_, "Plots", 1, 0, -1);
  m.CadSetCurLayer(d_, layer);
  m.CadClearVertices();
  for (const auto& v : std::vector<std::array<double, 4>>{{0, 0, 0, 0}, {10, 0, 0, 1}, {10, 10, 0, 0}, {0, 10, 0, 0}})
    m.CadAddVertex2(v[0], v[1], v[2], v[3], 0, 0);
  ASSERT_NE(m.CadAddPolyline(d_, 0, 1), nullptr);
  m.CadClearVertices();
  for (const auto& v : std::vector<std::array<double, 3>>{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}})
    m.CadAddVertex2(v[0], v[1], v[2], 0, 0, 0);
  clearFaces();
  addFace(1, 2, 3, 0, 3);
  addFace(1, 3, 4, 0, 3);
  ASSERT_NE(addPolyface(d_), nullptr);
  GisExportResult result;
  std::string error;
  const fs::path out = folder_ / "plots.gpkg";
  ASSERT_GT(ExportDrawingGis(api_, d_, out, 32633, "", nullptr, nullptr, nullptr, &result, &error), 0) << error;
  EXPECT_EQ(result.polygons, 3);
  EXPECT_NE(result.summary.find("approximated=POLYLINE_ARCS_AS_SEGMENTS=1"), std::string::npos) << result.summary;
  const nlohmann::json read = Python("import sys, json\n"
                                     "from osgeo import ogr\n"
                                     "ds = ogr.Open(sys.argv[1])\n"
                                     "rings = [list(f.GetGeometryRef().GetGeometryRef(0).GetPoints())\n"
                                     "         for f in ds.GetLayerByName('polygons')]\n"
                                     "print(json.dumps(sorted(rings, key=len)))\n",
                                     {out});
  ASSERT_EQ(read.size(), 3u) << read.dump();
  // The faces: three corners and the closing point.
  EXPECT_EQ(read[0].size(), 4u);
  EXPECT_EQ(read[1].size(), 4u);
  // The square with its half circle to the right: 4 corners, 35 points on the
  // arc, the closing point; the arc's far side at x = 15.
  const nlohmann::json& plot = read[2];
  ASSERT_EQ(plot.size(), 4u + 35u + 1u);
  double right = 0;
  for (const auto& p : plot) right = std::max(right, p[0].get<double>());
  EXPECT_NEAR(right, 15, 1e-9);
}

// A point that shows a text through its point style (a contour's elevation,
// a spot height's label) leaves as its POINT and a TEXT where the text is
// drawn, in both DXF forms, and its GIS point carries the text; a point whose
// text no style shows, and a plain point, stay POINTs alone.
TEST_F(DxfExportTest, APointsShownTextLeavesAsATextBesideIt) {
  auto putAngle = reinterpret_cast<decltype(&::CadPointPutTextAngle)>(dlsym(api_.module, "CadPointPutTextAngle"));
  ASSERT_TRUE(putAngle && api_.CadAddPoint && api_.CadAddPntStyle);
  make_.CadSetAngleUnit(0);
  CadPntStyle style = api_.CadAddPntStyle(d_, "Elevation", 0, 0.15, "", 1.5, 1.0);
  ASSERT_NE(style, nullptr);
  CadEnt labelled = api_.CadAddPoint(d_, 100, 200, 101.25);
  api_.CadPointPutStyleID(labelled, api_.CadPntStyleGetID(style));
  api_.CadPointPutText(labelled, "Q 101.25");
  api_.CadPointPutTextOffset(labelled, 1, -0.5, 0);
  putAngle(labelled, 30);
  api_.CadSetCurPntStyleByID(d_, 0);
  api_.CadPointPutText(api_.CadAddPoint(d_, 110, 200, 99), "no style shows it");
  api_.CadAddPoint(d_, 120, 200, 98);
  for (int version : {0, 1}) {
    SCOPED_TRACE(version ? "2000" : "R12");
    const fs::path out = folder_ / (version ? "label_2000.dxf" : "label_r12.dxf");
    DxfExportOptions options;
    options.version = version;
    std::string error;
    ASSERT_EQ(WriteDrawingDxf(api_, d_, out, options, {}, &error), 3) << error;
    const nlohmann::json read = Python(kRead, {out});
    int points = 0;
    std::vector<nlohmann::json> texts;
    for (const nlohmann::json& e : read["entities"]) {
      points += e["type"] == "POINT";
      if (e["type"] == "TEXT") texts.push_back(e);
    }
    EXPECT_EQ(points, 3);
    ASSERT_EQ(texts.size(), 1u) << read.dump();
    EXPECT_EQ(texts[0]["text"], "Q 101.25");
    ExpectNear(texts[0]["insert"], {101, 199.5, 101.25}, "insert");
    EXPECT_NEAR(texts[0]["height"].get<double>(), 1.5, 1e-9);
    EXPECT_NEAR(texts[0]["rotation"].get<double>(), 30, 1e-6);
  }
  GisExportResult result;
  std::string error;
  const fs::path gpkg = folder_ / "label.gpkg";
  ASSERT_GT(ExportDrawingGis(api_, d_, gpkg, 32633, "", nullptr, nullptr, nullptr, &result, &error), 0) << error;
  const nlohmann::json read = Python("import sys, json\n"
                                     "from osgeo import ogr\n"
                                     "ds = ogr.Open(sys.argv[1])\n"
                                     "layer = ds.GetLayerByName('points')\n"
                                     "print(json.dumps(sorted([[f.GetGeometryRef().GetX(), f.GetField('text') or '']\n"
                                     "                         for f in layer])))\n",
                                     {gpkg});
  EXPECT_EQ(read.dump(), R"([[100.0,"Q 101.25"],[110.0,""],[120.0,""]])");
}

// The groups of a written file, each code with its value, in file order.
std::vector<std::pair<int, std::string>> ReadGroups(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::pair<int, std::string>> out;
  std::string code, value;
  while (std::getline(in, code) && std::getline(in, value)) out.emplace_back(std::stoi(code), value);
  return out;
}

// The value of the first group `code` after the group (after, afterValue)
// and before the next group 0; empty when there is none.
std::string ValueAfter(const std::vector<std::pair<int, std::string>>& groups, int after, const std::string& afterValue,
                       int code, size_t skip = 0) {
  for (size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].first != after || groups[i].second != afterValue || skip-- > 0) continue;
    for (size_t k = i + 1; k < groups.size() && groups[k].first != 0; ++k)
      if (groups[k].first == code) return groups[k].second;
    return {};
  }
  return {};
}

struct GroupCase {
  int after;
  const char* afterValue;
  int code;
  size_t skip;  // matches of (after, afterValue) passed over
  const char* want;
};

void ExpectValues(const std::vector<std::pair<int, std::string>>& groups, const std::vector<GroupCase>& cases) {
  for (const GroupCase& c : cases)
    EXPECT_EQ(ValueAfter(groups, c.after, c.afterValue, c.code, c.skip), c.want)
        << "group " << c.code << " after " << c.after << "=" << c.afterValue << " #" << c.skip;
}

// A drawing of one line on layer "0": the R12 form holds nothing beyond the
// header, the two tables it needs and the line; the 2000 form gives the
// first free handle to that layer, the next to the line, and names the one
// after as the seed, every table and fixed object at its own handle. Both
// read back without an audit error in ezdxf.
TEST_F(DxfExportTest, BothFormsLayOutTheirSectionsAndHandles) {
  ASSERT_NE(make_.CadAddLine(d_, 1, 2, 0, 3, 4, 0), nullptr);
  const fs::path r12 = folder_ / "one_line_r12.dxf", r2000 = folder_ / "one_line_2000.dxf";
  DxfExportOptions options;
  std::string error;
  ASSERT_EQ(WriteDrawingDxf(api_, d_, r12, options, nullptr, &error), 1) << error;
  options.version = 1;
  ASSERT_EQ(WriteDrawingDxf(api_, d_, r2000, options, nullptr, &error), 1) << error;

  const std::vector<std::pair<int, std::string>> want = {
      {0, "SECTION"}, {2, "HEADER"},   {9, "$ACADVER"}, {1, "AC1009"}, {9, "$DWGCODEPAGE"}, {3, "ANSI_1252"},
      {9, "$INSUNITS"}, {70, "6"},     {0, "ENDSEC"},   {0, "SECTION"}, {2, "TABLES"},
      {0, "TABLE"},   {2, "LTYPE"},    {70, "0"},       {0, "ENDTAB"},
      {0, "TABLE"},   {2, "LAYER"},    {70, "1"},       {0, "LAYER"},  {2, "0"}, {70, "0"}, {62, "7"},
      {6, "CONTINUOUS"}, {0, "ENDTAB"}, {0, "ENDSEC"},
      {0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"},     {8, "0"},      {10, "1.0"}, {20, "2.0"}, {30, "0.0"},
      {11, "3.0"},    {21, "4.0"},     {31, "0.0"},     {0, "ENDSEC"}, {0, "EOF"}};
  EXPECT_EQ(ReadGroups(r12), want);
  // Each code stands alone on its line, without leading blanks.
  std::ifstream head(r12, std::ios::binary);
  std::string start(22, '\0');
  head.read(start.data(), 22);
  EXPECT_EQ(start, "0\nSECTION\n2\nHEADER\n9\n$");

  const auto g = ReadGroups(r2000);
  ASSERT_FALSE(g.empty());
  ExpectValues(g, {
      {9, "$ACADVER", 1, 0, "AC1015"},
      {9, "$ACADMAINTVER", 70, 0, "6"},
      {9, "$EXTMIN", 10, 0, "1.0E+20"},
      {9, "$LIMMAX", 20, 0, "9.0"},
      {9, "$MEASUREMENT", 70, 0, "1"},
      {9, "$HANDSEED", 5, 0, "102"},
  });
  // The four image classes are there with or without an image.
  std::vector<std::string> classes;
  for (size_t i = 0; i + 1 < g.size(); ++i)
    if (g[i] == std::pair<int, std::string>{0, "CLASS"}) classes.push_back(g[i + 1].second);
  EXPECT_EQ(classes, (std::vector<std::string>{"IMAGEDEF", "IMAGEDEF_REACTOR", "RASTERVARIABLES", "IMAGE"}));
  const struct {
    const char* table;
    const char* handle;
    const char* count;
  } tables[] = {{"VPORT", "8", "1"}, {"LTYPE", "5", "3"}, {"LAYER", "2", "1"}, {"STYLE", "3", "1"},
                {"VIEW", "6", "0"},  {"UCS", "7", "0"},   {"APPID", "9", "1"}, {"DIMSTYLE", "A", "1"},
                {"BLOCK_RECORD", "1", "2"}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.table);
    EXPECT_EQ(ValueAfter(g, 2, t.table, 5), t.handle);
    EXPECT_EQ(ValueAfter(g, 2, t.table, 70), t.count);
  }
  ExpectValues(g, {
      {0, "LAYER", 5, 0, "100"},
      {0, "LAYER", 2, 0, "0"},
      {0, "LAYER", 390, 0, "F"},
      {0, "LAYER", 370, 0, ""},
      {0, "LINE", 5, 0, "101"},
      {0, "LINE", 330, 0, "1D"},
      {0, "STYLE", 42, 0, "0.2"},
      {0, "BLOCK", 5, 1, "37"},
      {0, "ACDBDICTIONARYWDFLT", 5, 0, "E"},
      {0, "MLINESTYLE", 5, 0, "18"},
      {0, "LAYOUT", 1, 0, ""},
      {0, "LAYOUT", 331, 1, "21"},
      {0, "DICTIONARY", 350, 0, "D"},
  });

  const nlohmann::json read = Python(R"(import sys, json, ezdxf
out = {}
for f in sys.argv[1:]:
    doc = ezdxf.readfile(f)
    out[f] = {'errors': [str(e.message) for e in doc.audit().errors],
              'layouts': sorted(l.name for l in doc.layouts),
              'lines': [list(e.dxf.start) + list(e.dxf.end) for e in doc.modelspace().query('LINE')]}
print(json.dumps(out))
)",
                                     {r12, r2000});
  for (const fs::path& file : {r12, r2000}) {
    SCOPED_TRACE(file.filename().string());
    const nlohmann::json& f = read[file.string()];
    EXPECT_TRUE(f["errors"].empty()) << f["errors"].dump();
    ExpectNear(f["lines"][0], {1, 2, 0, 3, 4, 0}, "line");
  }
  EXPECT_EQ(read[r2000.string()]["layouts"], (nlohmann::json{"Layout1", "Model"}));
}

// An orthophoto placed by the export: its IMAGE, its definition and the
// raster variables read back in ezdxf as placed; R12 refuses it before any
// file is made.
TEST_F(DxfExportTest, PlacedImagesLeaveWithTheirDefinitions) {
  ASSERT_NE(make_.CadAddLine(d_, 0, 0, 0, 10, 0, 0), nullptr);
  DxfImagePlacement image;
  image.name = "ortho";
  image.file = "ortho/ortho.tif";
  image.layer = "Photo";
  image.width = 640;
  image.height = 480;
  image.insertX = 455000.25;
  image.insertY = 5400000.5;
  image.pixelWidth = 0.125;
  image.pixelHeight = 0.125;
  DxfExportOptions options;
  options.images = {image};
  std::string error;
  const fs::path refused = folder_ / "refused.dxf";
  EXPECT_EQ(WriteDrawingDxf(api_, d_, refused, options, nullptr, &error), -1);
  EXPECT_EQ(error, "raster images need DXF 2000: R12 has no IMAGE entity");
  EXPECT_FALSE(fs::exists(refused));

  options.version = 1;
  const fs::path out = folder_ / "with_image.dxf";
  ASSERT_EQ(WriteDrawingDxf(api_, d_, out, options, nullptr, &error), 2) << error;
  const auto g = ReadGroups(out);
  // Layers 0 and Photo take 100 and 101, the line 102, the image 103 to 105,
  // the image dictionary and the raster variables 106 and 107.
  ExpectValues(g, {
      {0, "IMAGE", 5, 0, "103"},
      {0, "IMAGE", 70, 0, "11"},
      {0, "IMAGE", 30, 0, "0"},
      {0, "IMAGE", 10, 0, "455000.25"},
      {3, "ACAD_IMAGE_DICT", 350, 0, "106"},
      {3, "ACAD_IMAGE_VARS", 350, 0, "107"},
      {0, "RASTERVARIABLES", 72, 0, "3"},
      {9, "$HANDSEED", 5, 0, "108"},
  });

  const nlohmann::json read = Python(R"(import sys, json, ezdxf
doc = ezdxf.readfile(sys.argv[1])
img = doc.modelspace().query('IMAGE')[0]
print(json.dumps({'errors': [str(e.message) for e in doc.audit().errors],
                  'layer': img.dxf.layer, 'insert': list(img.dxf.insert), 'u': list(img.dxf.u_pixel),
                  'v': list(img.dxf.v_pixel), 'size': list(img.dxf.image_size)[:2],
                  'file': img.image_def.dxf.filename, 'names': list(doc.rootdict['ACAD_IMAGE_DICT'].keys()),
                  'units': doc.rootdict['ACAD_IMAGE_VARS'].dxf.units}))
)",
                                     {out});
  EXPECT_TRUE(read["errors"].empty()) << read["errors"].dump();
  EXPECT_EQ(read["layer"], "Photo");
  ExpectNear(read["insert"], {455000.25, 5400000.5, 0}, "image corner");
  ExpectNear(read["u"], {0.125, 0, 0}, "pixel along X");
  ExpectNear(read["v"], {0, 0.125, 0}, "pixel along Y");
  ExpectNear(read["size"], {640, 480}, "pixels");
  EXPECT_EQ(read["file"], "ortho/ortho.tif");
  EXPECT_EQ(read["names"], (nlohmann::json{"ortho"}));
  EXPECT_EQ(read["units"], 3);

  // The same file goes to DWG through dwgsmith and comes back with its image.
  const fs::path dwg = folder_ / "with_image.dwg", back = folder_ / "with_image_back.dxf";
  for (const auto& [verb, from, to] : {std::tuple{"dxf2dwg", out, dwg}, {"dwg2dxf", dwg, back}}) {
    const base::ProcessResult run = base::RunProcess({(bin_ / "dwgsmith").string(), verb, from.string(), to.string()});
    ASSERT_TRUE(run.Succeeded()) << verb << ": " << run.output << run.errors;
  }
  const nlohmann::json again = Python(R"(import sys, json, ezdxf
doc = ezdxf.readfile(sys.argv[1])
img = doc.modelspace().query('IMAGE')[0]
print(json.dumps({'insert': list(img.dxf.insert), 'file': img.image_def.dxf.filename}))
)",
                                      {back});
  ExpectNear(again["insert"], {455000.25, 5400000.5, 0}, "image corner through DWG");
  EXPECT_EQ(again["file"], "ortho/ortho.tif");
}

// An export asked to shift the drawing's origin moves every model-space
// entity by it, in both forms: a circle seen from below keeps its frame (its
// first centre coordinate, in the frame of (0, 0, -1), comes out lower by the
// shift along X), a block insert moves but its block's own geometry does not.
// The block's member is written too, and counted with the rest.
TEST_F(DxfExportTest, TheOriginShiftMovesTheModelSpaceOnly) {
  const double down[3] = {0, 0, -1};
  ASSERT_NE(make_.CadAddLine(d_, 1, 2, 3, 4, 5, 6), nullptr);
  ASSERT_NE(make_.CadAddCircleA(d_, 5, 6, 7, 2, down), nullptr);
  make_.CadClearVertices();
  for (const auto& v : std::vector<std::array<double, 3>>{{0, 0, 1}, {10, 0, 1}, {10, 10, 1}})
    make_.CadAddVertex2(v[0], v[1], v[2], 0, 0, 0);
  ASSERT_NE(make_.CadAddPolyline(d_, 0, 0), nullptr);
  CadBlock tree = api_.CadAddBlock(d_, "TREE", 0, 0, 0);
  ASSERT_NE(tree, nullptr);
  CadEnt trunk = make_.CadAddLine(d_, 0, 0, 0, 0, 3, 0);
  ASSERT_NE(trunk, nullptr);
  api_.CadBlockAddEntity(tree, trunk);
  ASSERT_NE(api_.CadAddInsBlock(d_, api_.CadBlockGetID(tree), 20, 30, 0, 1, 0), nullptr);

  const nlohmann::json read = [&] {
    std::vector<fs::path> files;
    for (const int version : {0, 1}) {
      qv3d::cad::CadIoExportRequest request;
      request.api = &api_;
      request.drawing = d_;
      request.output = folder_ / ("shifted" + std::to_string(version) + ".dxf");
      request.originX = 100;
      request.originY = -50;
      request.originZ = 2;
      request.noOriginShift = false;
      request.options.version = version;
      std::string error;
      EXPECT_EQ(CadIoExport(request, nullptr, nullptr, &error), 5) << error;
      files.push_back(request.output);
    }
    return Python(R"(import sys, json, ezdxf
out = {}
for f in sys.argv[1:]:
    doc = ezdxf.readfile(f)
    msp = doc.modelspace()
    out[f] = {'errors': [str(e.message) for e in doc.audit().errors],
              'line': list(msp.query('LINE')[0].dxf.start) + list(msp.query('LINE')[0].dxf.end),
              'circle': list(msp.query('CIRCLE')[0].dxf.center),
              'vertices': [list(v.dxf.location) for v in msp.query('POLYLINE')[0].vertices],
              'insert': list(msp.query('INSERT')[0].dxf.insert),
              'trunk': [list(e.dxf.end) for e in doc.blocks.get('TREE') if e.dxftype() == 'LINE']}
print(json.dumps(out))
)",
                  files);
  }();
  ASSERT_TRUE(read.is_object());
  for (const auto& [file, f] : read.items()) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(f["errors"].empty()) << f["errors"].dump();
    ExpectNear(f["line"], {101, -48, 5, 104, -45, 8}, "line");
    ExpectNear(f["circle"], {-105, -44, -9}, "circle centre in its frame");
    ASSERT_EQ(f["vertices"].size(), 3u);
    ExpectNear(f["vertices"][2], {110, -40, 3}, "polyline vertex");
    ExpectNear(f["insert"], {120, -20, 2}, "insert");
    ASSERT_EQ(f["trunk"].size(), 1u);
    ExpectNear(f["trunk"][0], {0, 3, 0}, "block member");
  }
}

// Block members count among the written entities; an insert of a deleted
// block is tallied and left out, one of a block the writer holds with three
// rows is a multiple insert; a leader of three vertices without a text leaves
// as an open 3D polyline; an ellipse's end parameter is 2 pi in twelve digits. ezdxf reads as many entities as the writer counts.
TEST_F(DxfExportTest, BlocksInsertsLeadersAndEllipsesInBothForms) {
  const double up[3] = {0, 0, 1};
  CadBlock tree = api_.CadAddBlock(d_, "TREE", 0, 0, 0);
  CadBlock gone = api_.CadAddBlock(d_, "GONE", 0, 0, 0);
  ASSERT_TRUE(tree && gone);
  CadEnt trunk = make_.CadAddLine(d_, 0, 0, 0, 0, 3, 0);
  ASSERT_NE(trunk, nullptr);
  api_.CadBlockAddEntity(tree, trunk);
  ASSERT_NE(make_.CadAddInsBlockM(d_, api_.CadBlockGetID(tree), 20, 30, 0, 1, 0, 1, 3, 0, 4), nullptr);
  // The engine deletes only a block no insert uses: the insert turns to it afterwards.
  const uint32_t goneId = api_.CadBlockGetID(gone);
  ASSERT_NE(api_.CadBlockPutDeleted(d_, gone, 1), 0);
  ASSERT_TRUE(api_.CadBlockGetDeleted(gone));
  CadEnt orphan = api_.CadAddInsBlock(d_, api_.CadBlockGetID(tree), 50, 50, 0, 1, 0);
  ASSERT_NE(orphan, nullptr);
  make_.CadInsBlockPutBlockID(orphan, goneId);
  ASSERT_EQ(api_.CadInsBlockGetBlockID(orphan), goneId);
  make_.CadClearVertices();
  for (const auto& v : std::vector<std::array<double, 3>>{{0, 0, 0}, {5, 5, 1}, {9, 5, 1}})
    make_.CadAddVertex2(v[0], v[1], v[2], 0, 0, 0);
  ASSERT_NE(make_.CadAddLeader(d_, ""), nullptr);
  ASSERT_NE(make_.CadAddEllipseA(d_, 0, 0, 0, 10, 20, 0, up), nullptr);

  std::vector<fs::path> files;
  for (const int version : {0, 1}) {
    SCOPED_TRACE(version == 1 ? "DXF 2000" : "R12");
    DxfExportCounts counts;
    std::string error;
    files.push_back(folder_ / ("blocks" + std::to_string(version) + ".dxf"));
    // The trunk, the multiple insert, the leader and the ellipse.
    EXPECT_EQ(WriteForm(version, files.back(), counts, error), 4) << error;
    EXPECT_EQ(counts.skipped, (std::map<std::string, int32_t>{{"INSERT_WITHOUT_BLOCK", 1}}));
    EXPECT_EQ(counts.unsupported, 1);
    EXPECT_EQ(counts.approximated.at("LEADER_AS_POLYLINE_AND_TEXT"), 1);
    const auto g = ReadGroups(files.back());
    const bool multiple = std::find(g.begin(), g.end(), std::pair<int, std::string>{100, "AcDbMInsertBlock"}) != g.end();
    EXPECT_EQ(multiple, version == 1);
    ExpectValues(g, {{0, "INSERT", 2, 0, "TREE"}, {0, "INSERT", 70, 0, "1"}, {0, "INSERT", 71, 0, "3"}});
    if (version == 1)
      ExpectValues(g, {{0, "ELLIPSE", 21, 0, "20.0"}, {0, "ELLIPSE", 40, 0, "0.5"},
                       {0, "ELLIPSE", 42, 0, "6.28318530718"}});
  }
  const nlohmann::json read = Python(R"(import sys, json, ezdxf
out = {}
for f in sys.argv[1:]:
    doc = ezdxf.readfile(f)
    msp = doc.modelspace()
    members = sum(len(b) for b in doc.blocks if not b.name.startswith('*'))
    out[f] = {'errors': [str(e.message) for e in doc.audit().errors], 'written': len(msp) + members,
              'blocks': sorted(b.name for b in doc.blocks if not b.name.startswith('*')),
              'inserts': [[i.dxf.name, i.dxf.get('row_count', 1), i.dxf.get('column_count', 1)]
                          for i in msp.query('INSERT')],
              'polylines': [[p.get_mode(), p.is_closed, len(p.vertices)] for p in msp.query('POLYLINE')],
              'texts': len(msp.query('TEXT'))}
print(json.dumps(out))
)",
                                     files);
  ASSERT_TRUE(read.is_object());
  for (size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(files[k].filename().string());
    const nlohmann::json& f = read[files[k].string()];
    EXPECT_TRUE(f["errors"].empty()) << f["errors"].dump();
    EXPECT_EQ(f["written"], 4);
    EXPECT_EQ(f["blocks"], nlohmann::json({"TREE"}));
    EXPECT_EQ(f["inserts"], nlohmann::json::parse(R"([["TREE", 3, 1]])"));
    // The leader, then in R12 the ellipse's closed outline of 72 points.
    nlohmann::json polylines = nlohmann::json::parse(R"([["AcDb3dPolyline", false, 3]])");
    if (k == 0) polylines.push_back({"AcDb3dPolyline", true, 72});
    EXPECT_EQ(f["polylines"], polylines);
    EXPECT_EQ(f["texts"], 0);
  }
}

// An insert turned a quarter turn turns its attributes with it: both leave
// with group 50 in degrees, whatever angle unit the caller had chosen.
TEST_F(DxfExportTest, AttributesKeepTheirTurnInDegrees) {
  const auto addAttrib = reinterpret_cast<decltype(&::CadAddAttrib)>(dlsym(api_.module, "CadAddAttrib"));
  ASSERT_NE(addAttrib, nullptr);
  make_.CadSetAngleUnit(0);
  CadBlock well = api_.CadAddBlock(d_, "WELL", 0, 0, 0);
  ASSERT_NE(well, nullptr);
  api_.CadBlockAddEntity(well, make_.CadAddLine(d_, 0, 0, 0, 1, 0, 0));
  api_.CadBlockAddEntity(well, addAttrib(d_, "NR", "12", 1, 0, 0));
  CadEnt insert = api_.CadAddInsBlock(d_, api_.CadBlockGetID(well), 10, 5, 0, 1, 90);
  ASSERT_NE(insert, nullptr);
  ASSERT_NE(api_.CadInsBlockGetFirstAtt(insert), nullptr);
  make_.CadSetAngleUnit(3);

  std::vector<fs::path> files;
  for (const int version : {0, 1}) {
    DxfExportCounts counts;
    std::string error;
    files.push_back(folder_ / ("turned" + std::to_string(version) + ".dxf"));
    EXPECT_EQ(WriteForm(version, files.back(), counts, error), 2) << error;
  }
  for (auto& [file, f] : ReadEachInEzdxf("'inserts': [[i.dxf.name, i.dxf.get('rotation', 0.0), [[a.dxf.tag, "
                                          "a.dxf.text, a.dxf.get('rotation', 0.0), list(a.dxf.insert)] for a in "
                                          "i.attribs]] for i in msp.query('INSERT')]",
                                          files)) {
    SCOPED_TRACE(file.filename().string());
    ASSERT_EQ(f["inserts"].size(), 1u) << f.dump();
    const nlohmann::json& i = f["inserts"][0];
    EXPECT_EQ(i[0], "WELL");
    EXPECT_NEAR(i[1].get<double>(), 90, 1e-9);
    ASSERT_EQ(i[2].size(), 1u) << i.dump();
    EXPECT_EQ(i[2][0][0], "NR");
    EXPECT_EQ(i[2][0][1], "12");
    EXPECT_NEAR(i[2][0][2].get<double>(), 90, 1e-9);
    // The definition one unit along the block's X axis, turned onto the insert's Y axis.
    ExpectNear(i[2][0][3], {10, 6, 0}, "attribute point");
  }
}

// The GIS export moves every coordinate by the same origin, z included.
TEST_F(DxfExportTest, TheOriginShiftMovesTheGisFeatures) {
  ASSERT_NE(make_.CadAddLine(d_, 1, 2, 3, 4, 5, 6), nullptr);
  qv3d::cad::CadIoExportRequest request;
  request.api = &api_;
  request.drawing = d_;
  request.output = folder_ / "shifted.gpkg";
  request.originX = 100;
  request.originY = -50;
  request.originZ = 2;
  request.noOriginShift = false;
  request.epsg = 32633;
  std::string error;
  ASSERT_EQ(CadIoExport(request, nullptr, nullptr, &error), 1) << error;
  const nlohmann::json read = Python("import sys, json\n"
                                     "from osgeo import ogr\n"
                                     "ds = ogr.Open(sys.argv[1])\n"
                                     "f = next(iter(ds.GetLayerByName('lines')))\n"
                                     "g = f.GetGeometryRef()\n"
                                     "print(json.dumps([list(g.GetPoint(i)) for i in range(g.GetPointCount())]))\n",
                                     {request.output});
  ASSERT_EQ(read.size(), 2u) << read.dump();
  ExpectNear(read[0], {101, -48, 5}, "start");
  ExpectNear(read[1], {104, -45, 8}, "end");
}

// Nothing written says why, and the file is complete all the same.
TEST_F(DxfExportTest, NothingWrittenSaysWhy) {
  DxfExportOptions options;
  std::string error;
  const fs::path out = folder_ / "empty.dxf";
  EXPECT_EQ(WriteDrawingDxf(api_, d_, out, options, nullptr, &error), -1);
  EXPECT_EQ(error, "drawing has no entities in model space (finish/close draw tools before export - check CAD -> "
                   "Layer Manager)");
  EXPECT_TRUE(fs::exists(out));
  options.provenance = "two\nlines";
  EXPECT_EQ(WriteDrawingDxf(api_, d_, out, options, nullptr, &error), -1);
  EXPECT_EQ(error, "provenance mark spans more than one line");
  // A target whose folder is a file cannot be created.
  options.provenance.clear();
  ASSERT_NE(make_.CadAddLine(d_, 0, 0, 0, 1, 1, 0), nullptr);
  const fs::path blocked = out / "plan.dxf";
  EXPECT_EQ(WriteDrawingDxf(api_, d_, blocked, options, nullptr, &error), -1);
  EXPECT_EQ(error.rfind("cannot open output file: " + blocked.string(), 0), 0u) << error;
  // Its name is given by its bytes when they are not UTF-8 (a Latin-1 "\xe9"
  // copied from another system).
  fs::copy_file(out, folder_ / "carta_\xe9.dxf");
  const fs::path oddBlocked = folder_ / "carta_\xe9.dxf" / "plan.dxf";
  EXPECT_EQ(WriteDrawingDxf(api_, d_, oddBlocked, options, nullptr, &error), -1);
  EXPECT_EQ(error.rfind("cannot open output file: " + oddBlocked.native(), 0), 0u) << error;
}

// A second layer "0" (the engine's unnamed one) leaves as layer "0" beside
// the drawing's own, each record listed; a deleted block leaves its name to the block that
// is written; and an engine that cannot tell an entity's layer still writes
// each model-space entity on the layer whose list holds it. ezdxf reads the
// entities on those layers and the one block, in both forms.
TEST_F(DxfExportTest, LayerAndBlockNamesAsTheEngineHoldsThem) {
  Make& m = make_;
  // A layer named "?" (a drawing's layer without a name) is the engine's
  // second layer "0".
  CadLayer unnamed = m.CadAddLayer(d_, "Unnamed", 2, 0, -1);
  CadLayer survey = m.CadAddLayer(d_, "Survey", 4, 0, -1);
  ASSERT_TRUE(unnamed && survey && api_.CadLayerPutName);
  api_.CadLayerPutName(unnamed, "?");
  ASSERT_EQ(cadhost::EngineLayerName(api_, unnamed), "0");
  m.CadSetCurLayer(d_, unnamed);
  ASSERT_NE(m.CadAddLine(d_, 0, 0, 0, 1, 0, 0), nullptr);
  m.CadSetCurLayer(d_, survey);
  ASSERT_NE(m.CadAddLine(d_, 0, 0, 0, 0, 1, 0), nullptr);
  // "a:b" is written a_b: once deleted, the name is the live block's.
  CadBlock gone = api_.CadAddBlock(d_, "a:b", 0, 0, 0);
  CadBlock kept = api_.CadAddBlock(d_, "a_b", 0, 0, 0);
  ASSERT_TRUE(gone && kept);
  ASSERT_NE(api_.CadBlockPutDeleted(d_, gone, 1), 0);
  CadEnt member = m.CadAddLine(d_, 0, 0, 0, 2, 2, 0);
  ASSERT_NE(member, nullptr);
  api_.CadBlockAddEntity(kept, member);

  DrafcoreApi partial = api_;
  partial.CadEntityGetLayerID = nullptr;
  std::vector<fs::path> files;
  for (const DrafcoreApi* api : {&api_, &partial}) {
    for (const int version : {0, 1}) {
      files.push_back(folder_ / ("names" + std::to_string(files.size()) + ".dxf"));
      SCOPED_TRACE(files.back().filename().string());
      DxfExportOptions options;
      options.version = version;
      std::string error;
      ASSERT_EQ(WriteDrawingDxf(*api, d_, files.back(), options, nullptr, &error), 3) << error;
      const auto g = ReadGroups(files.back());
      std::vector<std::pair<std::string, std::string>> layers;
      for (size_t k = 0; !ValueAfter(g, 0, "LAYER", 2, k).empty(); ++k)
        layers.emplace_back(ValueAfter(g, 0, "LAYER", 2, k), ValueAfter(g, 0, "LAYER", 62, k));
      EXPECT_EQ(layers, (std::vector<std::pair<std::string, std::string>>{{"0", "7"}, {"0", "2"}, {"Survey", "4"}}));
      EXPECT_EQ(ValueAfter(g, 0, "BLOCK", 2, version == 1 ? 2 : 0), "a_b");
    }
  }
  for (auto& [file, f] : ReadEachInEzdxf("'blocks': sorted(b.name for b in doc.blocks if not b.name.startswith('*')), "
                                          "'lines': [[e.dxf.layer] + list(e.dxf.end) for e in msp.query('LINE')]",
                                          files)) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(f["blocks"], nlohmann::json({"a_b"}));
    EXPECT_EQ(f["lines"], nlohmann::json::parse(R"([["0", 1.0, 0.0, 0.0], ["Survey", 0.0, 1.0, 0.0]])"));
  }
}

// What the GIS export makes of the awkward cases: a closed polyline whose
// last vertex repeats its first is a triangle, a closed one of two vertices a
// line counted as such, colours by block or by layer take the layer's, a
// block's own entities leave only through their inserts, an insert whose
// block the engine cannot name is named "?", and a drawing without a
// coordinate system goes out without one, saying so. A drawing of texts alone makes the points layer
// only; one of a single-vertex polyline has nothing to export and says why.
TEST_F(DxfExportTest, GisExportAwkwardCases) {
  Make& m = make_;
  CadLayer survey = m.CadAddLayer(d_, "Survey", 3, 0, -1);
  ASSERT_NE(survey, nullptr);
  m.CadSetCurLayer(d_, survey);
  m.CadClearVertices();
  for (const auto& v : std::vector<std::array<double, 3>>{{0, 0, 1}, {5, 0, 1}, {5, 5, 1}, {0, 0, 1}})
    m.CadAddVertex2(v[0], v[1], v[2], 0, 0, 0);
  CadEnt triangle = m.CadAddPolyline(d_, 0, 1);
  ASSERT_NE(triangle, nullptr);
  m.CadEntityPutColor(triangle, 0);
  m.CadClearVertices();
  m.CadAddVertex2(10, 0, 2, 0, 0, 0);
  m.CadAddVertex2(12, 0, 2, 0, 0, 0);
  CadEnt pair = m.CadAddPolyline(d_, 0, 1);
  ASSERT_NE(pair, nullptr);
  m.CadEntityPutColor(pair, 256);
  CadBlock tree = api_.CadAddBlock(d_, "TREE", 0, 0, 0);
  ASSERT_NE(tree, nullptr);
  CadEnt trunk = m.CadAddLine(d_, 0, 0, 0, 0, 3, 0);
  ASSERT_NE(trunk, nullptr);
  api_.CadBlockAddEntity(tree, trunk);
  ASSERT_NE(api_.CadAddInsBlock(d_, api_.CadBlockGetID(tree), 20, 30, 0, 1, 0), nullptr);

  std::vector<std::string> lines;
  const auto log = [&lines](const std::string& l) { lines.push_back(l); };
  GisExportResult result;
  std::string error;
  const fs::path out = folder_ / "awkward.gpkg";
  ASSERT_EQ(ExportDrawingGis(api_, d_, out, 0, "", nullptr, nullptr, log, &result, &error), 3) << error;
  EXPECT_EQ(result.points, 1);
  EXPECT_EQ(result.lines, 1);
  EXPECT_EQ(result.polygons, 1);
  EXPECT_NE(result.summary.find("CLOSED_POLYLINE_UNDER_3_VERTICES_AS_LINE=1"), std::string::npos) << result.summary;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[cad-io] WARNING step=gis_crs reason=the project declares no coordinate system: the GIS "
                           "export goes out without one");
  EXPECT_EQ(lines.back().rfind("[cad-io] gis format=gpkg crs=none points=1 lines=1 polygons=1 skipped=0", 0), 0u)
      << lines.back();
  const nlohmann::json read = Python("import sys, json\n"
                                     "from osgeo import ogr\n"
                                     "ds = ogr.Open(sys.argv[1])\n"
                                     "def known(s):\n"
                                     "    return s is not None and s.GetAuthorityCode(None) is not None\n"
                                     "out = {'srs': [known(ds.GetLayer(i).GetSpatialRef()) for i in range(ds.GetLayerCount())]}\n"
                                     "for f in ds.GetLayerByName('polygons'):\n"
                                     "    out['ring'] = [list(p) for p in f.GetGeometryRef().GetGeometryRef(0).GetPoints()]\n"
                                     "    out['ringColour'] = f.GetField('color')\n"
                                     "out['lines'] = [[f.GetField('color'), f.GetGeometryRef().GetPointCount()]\n"
                                     "                for f in ds.GetLayerByName('lines')]\n"
                                     "out['blocks'] = sorted(f.GetField('block') for f in ds.GetLayerByName('points'))\n"
                                     "print(json.dumps(out))\n",
                                     {out});
  ASSERT_TRUE(read.contains("ring")) << read.dump();
  EXPECT_EQ(read["srs"], nlohmann::json::parse("[false, false, false]"));
  ASSERT_EQ(read["ring"].size(), 4u);  // three corners and GDAL's closing point
  ExpectNear(read["ring"][2], {5, 5, 1}, "third corner");
  EXPECT_EQ(read["ringColour"], 3);
  EXPECT_EQ(read["lines"], nlohmann::json::parse("[[3, 2]]"));  // the pair; the block's trunk stays out
  EXPECT_EQ(read["blocks"], nlohmann::json::parse(R"(["TREE"])"));
  DrafcoreApi unnamed = api_;
  unnamed.CadInsBlockGetBlockID = nullptr;
  const fs::path anonymous = folder_ / "anonymous.gpkg";
  ASSERT_EQ(ExportDrawingGis(unnamed, d_, anonymous, 0, "", nullptr, nullptr, nullptr, nullptr, &error), 3) << error;
  EXPECT_EQ(GisFieldValues(anonymous, "points", "block"), nlohmann::json::parse(R"(["?"])"));

  CadDwg texts = api_.CadCreate(0);
  ASSERT_NE(texts, nullptr);
  const double at[3] = {1, 2, 3}, up[3] = {0, 0, 1}, x[3] = {1, 0, 0};
  ASSERT_NE(m.CadAddTextA(texts, "Höhe", at, up, x), nullptr);
  const fs::path pointsOnly = folder_ / "texts.gpkg";
  EXPECT_EQ(ExportDrawingGis(api_, texts, pointsOnly, 32633, "", nullptr, nullptr, nullptr, nullptr, &error), 1)
      << error;
  const nlohmann::json layers = Python("import sys, json\n"
                                       "from osgeo import ogr\n"
                                       "ds = ogr.Open(sys.argv[1])\n"
                                       "print(json.dumps([ds.GetLayer(i).GetName() for i in range(ds.GetLayerCount())]\n"
                                       "                 + [f.GetField('text') for f in ds.GetLayerByName('points')]))\n",
                                       {pointsOnly});
  EXPECT_EQ(layers, nlohmann::json::parse(R"(["points", "Höhe"])"));
  api_.CadDelete(texts);

  CadDwg lone = api_.CadCreate(0);
  ASSERT_NE(lone, nullptr);
  m.CadClearVertices();
  m.CadAddVertex2(1, 1, 1, 0, 0, 0);
  m.CadAddVertex2(2, 1, 1, 0, 0, 0);
  ASSERT_NE(m.CadAddPolyline(lone, 0, 0), nullptr);
  // The engine keeps two vertices at the least; a drawing read from a file
  // may hold a polyline of one, as this reading shows it.
  DrafcoreApi single = api_;
  single.CadPlineGetNumVers = [](CadEnt) { return 1; };
  const fs::path nothing = folder_ / "nothing.gpkg";
  EXPECT_EQ(ExportDrawingGis(single, lone, nothing, 32633, "", nullptr, nullptr, nullptr, nullptr, &error), -1);
  EXPECT_EQ(error, "the drawing has no point, line, polygon or text to export (not exportable: POLYLINE_EMPTY=1)");
  EXPECT_FALSE(fs::exists(nothing));
  api_.CadDelete(lone);
}

// The layer's name comes through its sized getter when the engine has one,
// else through the plain getter, which the export cannot do without.
TEST_F(DxfExportTest, GisExportReadsLayerNamesWithoutTheSizedGetter) {
  Make& m = make_;
  CadLayer roads = m.CadAddLayer(d_, "Straßen", 2, 0, -1);
  ASSERT_NE(roads, nullptr);
  m.CadSetCurLayer(d_, roads);
  ASSERT_NE(m.CadAddLine(d_, 0, 0, 0, 4, 3, 0), nullptr);

  DrafcoreApi plain = api_;
  plain.CadLayerGetNameSized = nullptr;
  ASSERT_TRUE(HasEntityReadApi(plain));
  std::string error;
  const fs::path out = folder_ / "plain.gpkg";
  ASSERT_EQ(ExportDrawingGis(plain, d_, out, 0, "", nullptr, nullptr, nullptr, nullptr, &error), 1) << error;
  EXPECT_EQ(GisFieldValues(out, "lines", "layer"), nlohmann::json::parse(R"(["Straßen"])"));

  DrafcoreApi unnamed = api_;
  unnamed.CadLayerGetName = nullptr;
  EXPECT_FALSE(HasEntityReadApi(unnamed));
  const fs::path refused = folder_ / "refused.gpkg";
  EXPECT_EQ(ExportDrawingGis(unnamed, d_, refused, 0, "", nullptr, nullptr, nullptr, nullptr, &error), -1);
  EXPECT_NE(error.find("this Drafcore lacks the entity read API"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(refused));
}

// The progress of a write: the header once the drawing is gathered, every
// 256th block member and model-space entity on one running count, and the
// end with the tallies of the summary. Block members keep their layer, and
// fall back to "0" when the engine cannot tell the layers' ids.
TEST_F(DxfExportTest, ProgressRunsThroughBlocksAndEntities) {
  CadLayer survey = make_.CadAddLayer(d_, "Survey", 3, 0, -1);
  ASSERT_NE(survey, nullptr);
  make_.CadSetCurLayer(d_, survey);
  CadBlock tree = api_.CadAddBlock(d_, "TREE", 0, 0, 0);
  ASSERT_NE(tree, nullptr);
  for (int i = 0; i < 300; ++i) {
    CadEnt member = make_.CadAddLine(d_, 0, 0, 0, i + 1, 0, 0);
    ASSERT_NE(member, nullptr);
    api_.CadBlockAddEntity(tree, member);
  }
  for (int i = 0; i < 300; ++i) ASSERT_NE(make_.CadAddLine(d_, 0, i, 0, 1, i, 0), nullptr);

  DrafcoreApi noLayerIds = api_;
  noLayerIds.CadLayerGetID = nullptr;
  struct Run {
    const DrafcoreApi* api;
    int version;
    const char* memberLayer;
  };
  for (const Run& run : {Run{&api_, 0, "Survey"}, Run{&api_, 1, "Survey"}, Run{&noLayerIds, 0, "0"}}) {
    SCOPED_TRACE(std::to_string(run.version) + " " + run.memberLayer);
    std::vector<std::tuple<int, int, std::string>> calls;
    DxfExportOptions options;
    options.version = run.version;
    std::string error;
    const fs::path out = folder_ / ("progress" + std::to_string(calls.size()) + run.memberLayer +
                                    std::to_string(run.version) + ".dxf");
    ASSERT_EQ(WriteDrawingDxf(*run.api, d_, out, options,
                              [&](int done, int total, const char* text) { calls.emplace_back(done, total, text); },
                              &error),
              600)
        << error;
    ASSERT_FALSE(calls.empty());
    const int total = std::get<1>(calls.front());
    const std::vector<std::tuple<int, int, std::string>> want = {{0, total, "Writing header"},
                                                                 {256, total, "Writing blocks"},
                                                                 {512, total, "Writing entities"},
                                                                 {total >= 1 ? total : 600, total, "Done"}};
    EXPECT_EQ(calls, want);
    // The first member of the block, on its layer.
    const auto g = ReadGroups(out);
    size_t block = 0;
    while (block < g.size() && !(g[block].first == 2 && g[block].second == "TREE")) ++block;
    size_t line = block;
    while (line < g.size() && !(g[line].first == 0 && g[line].second == "LINE")) ++line;
    size_t layer = line;
    while (layer < g.size() && g[layer].first != 8) ++layer;
    ASSERT_LT(layer, g.size());
    EXPECT_EQ(g[layer].second, run.memberLayer);
  }
}

// An engine that offers the name and definition getters without a size (one
// built before the sized ones) exports the same file as one that has both:
// its layer, block and linetype names and its dash patterns; one without the
// layer name getter is refused before any file is made.
TEST_F(DxfExportTest, DxfExportReadsNamesAndPatternsWithoutTheSizedGetters) {
  Make& m = make_;
  CadLinetype dashed = m.CadAddLinetype(d_, "DASHED", "", "A,.5,-.25,0");
  ASSERT_NE(dashed, nullptr);
  CadLayer roads = m.CadAddLayer(d_, "Straßen", 2, m.CadLinetypeGetID(dashed), -1);
  ASSERT_NE(roads, nullptr);
  m.CadSetCurLayer(d_, roads);
  ASSERT_NE(m.CadAddLine(d_, 0, 0, 0, 4, 3, 0), nullptr);
  CadBlock tree = api_.CadAddBlock(d_, "TREE", 0, 0, 0);
  CadEnt trunk = m.CadAddLine(d_, 0, 0, 0, 0, 2, 0);
  ASSERT_TRUE(tree && trunk);
  api_.CadBlockAddEntity(tree, trunk);

  DrafcoreApi plain = api_;
  plain.CadLayerGetNameSized = nullptr;
  plain.CadBlockGetNameSized = nullptr;
  plain.CadLinetypeGetNameSized = nullptr;
  plain.CadLinetypeGetDataSized = nullptr;
  ASSERT_TRUE(plain.CadLayerGetName && plain.CadBlockGetName && plain.CadLinetypeGetName && plain.CadLinetypeGetData);
  for (const int version : {0, 1}) {
    SCOPED_TRACE(version == 1 ? "DXF 2000" : "R12");
    DxfExportOptions options;
    options.version = version;
    std::string error;
    const fs::path sized = folder_ / ("sized" + std::to_string(version) + ".dxf");
    const fs::path unsized = folder_ / ("unsized" + std::to_string(version) + ".dxf");
    ASSERT_EQ(WriteDrawingDxf(api_, d_, sized, options, nullptr, &error), 2) << error;
    ASSERT_EQ(WriteDrawingDxf(plain, d_, unsized, options, nullptr, &error), 2) << error;
    const auto g = ReadGroups(unsized);
    EXPECT_EQ(g, ReadGroups(sized));
    EXPECT_EQ(ValueAfter(g, 0, "LTYPE", 2, version == 1 ? 3 : 0), "DASHED");
    EXPECT_EQ(ValueAfter(g, 0, "LTYPE", 49, version == 1 ? 3 : 0), "0.5");
    EXPECT_EQ(ValueAfter(g, 0, "LINE", 8, 1), DxfName("Straßen"));
    EXPECT_EQ(ValueAfter(g, 0, "BLOCK", 2, version == 1 ? 2 : 0), "TREE");
  }
  for (auto& [file, f] : ReadEachInEzdxf("'layers': [[l.dxf.name, l.dxf.linetype] for l in doc.layers]",
                                          {folder_ / "unsized0.dxf", folder_ / "unsized1.dxf"})) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_NE(f["layers"].dump().find(R"(["Straßen","DASHED"])"), std::string::npos) << f["layers"].dump();
  }

  DrafcoreApi unnamed = api_;
  unnamed.CadLayerGetName = nullptr;
  std::string error;
  const fs::path refused = folder_ / "refused.dxf";
  EXPECT_EQ(WriteDrawingDxf(unnamed, d_, refused, DxfExportOptions{}, nullptr, &error), -1);
  EXPECT_EQ(error, "drafcore lacks the entity read API (rebuild Drafcore)");
  EXPECT_FALSE(fs::exists(refused));
}

}  // namespace
}  // namespace lumetra::cadio
