// Both DXF readers (dwgforge's document reader and cartex's primitive reader)
// on DXF files of ezdxf, LibreDWG and the generated drawings of the shared data.
// Figures from shared/data/dxf/SOURCES.md: the generated_<version>.json
// inventories, libredwg/example_inventory_by_ezdxf.json, and the ezdxf
// integration-test facts it quotes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/process.h"
#include "cad/include/drafcore.h"

#include "entities/entity.h"
#include "entities/extended_entity.h"
#include "entities/simple_entities.h"
#include "io/dxf/reader/dxf_reader.h"
#include "tests/support/shared_data.h"
#include "tools/cartex/cartex_run.h"
#include "tools/cartex/cartex_writer.h"
#include "tools/cartex/dxf_reader.h"

namespace lumetra::realfiles {
namespace {

namespace fs = std::filesystem;
using Counts = std::map<std::string, std::map<std::string, int>>;  // layer -> type -> count

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

nlohmann::json ReadJson(const fs::path& path) { return nlohmann::json::parse(Slurp(path)); }

std::optional<dwgforge::CadDocument> ReadDocument(const fs::path& path) {
  auto opened = dwgforge::io::dxf::open_dxf_stream(Slurp(path));
  if (auto* error = std::get_if<dwgforge::CadError>(&opened)) {
    ADD_FAILURE() << path << ": " << error->text;
    return std::nullopt;
  }
  auto read = dwgforge::io::dxf::read_dxf_file(std::move(std::get<dwgforge::io::dxf::DxfStream>(opened)));
  if (auto* error = std::get_if<dwgforge::CadError>(&read)) {
    ADD_FAILURE() << path << ": " << error->text;
    return std::nullopt;
  }
  return std::move(std::get<dwgforge::CadDocument>(read));
}

// The entities a block record owns (model or paper space), by layer and type.
Counts BlockCounts(const dwgforge::CadDocument& doc, const std::string& block) {
  Counts counts;
  const dwgforge::BlockRecord* record = doc.block_records.get(block);
  if (!record) return counts;
  for (dwgforge::Handle h : record->entity_handles) {
    const dwgforge::Entity* e = doc.entity(h);
    if (!e) continue;
    ++counts[e->common().layer][std::string(dwgforge::dxf_record_name(*e))];
  }
  return counts;
}

Counts JsonCounts(const nlohmann::json& byLayerAndType) {
  Counts counts;
  for (const auto& [layer, types] : byLayerAndType.items())
    for (const auto& [type, n] : types.items()) counts[layer][type] = n.get<int>();
  return counts;
}

int Total(const Counts& counts) {
  int n = 0;
  for (const auto& [layer, types] : counts)
    for (const auto& [type, count] : types) n += count;
  return n;
}

const char* const kGenerated[] = {"R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"};

// One generated drawing and the inventory ezdxf wrote beside it.
struct Generated {
  fs::path dxf;
  nlohmann::json expected;
};

std::optional<Generated> LoadGenerated(const char* version) {
  const std::string stem = std::string("data/dxf/generated/generated_") + version;
  const fs::path dxf = testing::SharedFile(stem + ".dxf");
  const fs::path json = testing::SharedFile(stem + ".json");
  if (dxf.empty() || json.empty()) return std::nullopt;
  return Generated{dxf, ReadJson(json)};
}

// generated_<version>.json: model-space counts by layer and type and the
// Layout1 contents, as ezdxf read them back.
TEST(RealDxf, DwgforgeModelSpaceOfTheGeneratedDrawings) {
  for (const char* version : kGenerated) {
    SCOPED_TRACE(version);
    const std::optional<Generated> generated = LoadGenerated(version);
    if (!generated) GTEST_SKIP() << "shared file not found: generated_" << version;
    const fs::path& dxf = generated->dxf;
    const nlohmann::json& expected = generated->expected;
    const auto doc = ReadDocument(dxf);
    ASSERT_TRUE(doc);
    const Counts model = BlockCounts(*doc, "*Model_Space");
    EXPECT_EQ(Total(model), expected["modelspace_entity_count"].get<int>());
    EXPECT_EQ(model, JsonCounts(expected["modelspace_counts_by_layer_and_type"]));
    int paper = 0;
    for (const auto& [type, n] : expected["paperspace_layout_counts_by_type"]["Layout1"].items()) paper += n.get<int>();
    EXPECT_EQ(Total(BlockCounts(*doc, "*Paper_Space")), paper);
  }
}

// example_inventory_by_ezdxf.json: the same LibreDWG drawing saved in nine
// versions, its model-space counts by type. (example_r14.dxf is left out: its
// model-space record is named "*U", the true name only in extended data, so
// its entities belong to that block.)
TEST(RealDxf, DwgforgeModelSpaceOfTheLibredwgExample) {
  LUMETRA_REQUIRE_SHARED(inventoryPath, "data/dxf/libredwg/example_inventory_by_ezdxf.json");
  const nlohmann::json inventory = ReadJson(inventoryPath);
  for (const char* file : {"example_2000.dxf", "example_2004.dxf", "example_2018.dxf"}) {
    SCOPED_TRACE(file);
    const auto doc = ReadDocument(inventoryPath.parent_path() / file);
    ASSERT_TRUE(doc);
    std::map<std::string, int> byType;
    for (const auto& [layer, types] : BlockCounts(*doc, "*Model_Space"))
      for (const auto& [type, n] : types) byType[type] += n;
    std::map<std::string, int> expected;
    for (const auto& [type, n] : inventory[file]["modelspace_by_type"].items()) expected[type] = n.get<int>();
    EXPECT_EQ(byType, expected);
  }
}

// ezdxf integration tests: ASCII_R12.dxf has a layer named ΛΑΓΕΡÄÜÖ (written
// with \U+ and \M+ escapes) with exactly 2 LINEs; AC1003_LINE_Example.dxf's
// first LINE starts at (1.5, 0, 0) despite its unusual group-code order.
TEST(RealDxf, EzdxfIntegrationFactsInBothReaders) {
  LUMETRA_REQUIRE_SHARED(r12, "data/dxf/ezdxf/ASCII_R12.dxf");
  LUMETRA_REQUIRE_SHARED(ac1003, "data/dxf/ezdxf/AC1003_LINE_Example.dxf");
  const std::string greek = "ΛΑΓΕΡÄÜÖ";

  const auto doc = ReadDocument(r12);
  ASSERT_TRUE(doc);
  EXPECT_EQ(BlockCounts(*doc, "*Model_Space")[greek]["LINE"], 2);

  const auto early = ReadDocument(ac1003);
  ASSERT_TRUE(early);
  const dwgforge::Line* first = nullptr;
  for (dwgforge::Handle h : early->block_records.get("*Model_Space")->entity_handles)
    if (const auto* e = early->entity(h); e && (first = e->get_if<dwgforge::Line>())) break;
  ASSERT_TRUE(first);
  EXPECT_DOUBLE_EQ(first->start.x, 1.5);
  EXPECT_DOUBLE_EQ(first->start.y, 0);
  EXPECT_DOUBLE_EQ(first->start.z, 0);

  cartex::DxfModel lines;
  std::string error;
  ASSERT_EQ(cartex::ParseDxf(ac1003, lines, error, {}), 0) << error;
  ASSERT_FALSE(lines.lines.empty());
  EXPECT_DOUBLE_EQ(lines.lines[0].start.x, 1.5);
  EXPECT_DOUBLE_EQ(lines.lines[0].start.y, 0);
  EXPECT_DOUBLE_EQ(lines.lines[0].start.z, 0);
}

// The ΛΑΓΕΡÄÜÖ layer of ASCII_R12.dxf in cartex's reader: the name is
// written with \U+ escapes, and both LINEs land on it (ezdxf reads 2).
TEST(RealDxf, CartexDecodesEscapedLayerNames) {
  LUMETRA_REQUIRE_SHARED(r12, "data/dxf/ezdxf/ASCII_R12.dxf");
  cartex::DxfModel model;
  std::string error;
  ASSERT_EQ(cartex::ParseDxf(r12, model, error, {}), 0) << error;
  int greekLines = 0;
  for (const auto& line : model.lines) greekLines += line.layer == "ΛΑΓΕΡÄÜÖ";
  EXPECT_EQ(greekLines, 2);
}

// cartex flattens blocks, dimensions and hatches into primitives, so only
// the layers that hold plain entities compare with the generated inventory:
// LINE 3 and POINT 1 on GEOM_LINES, LINE 1 on CUSTOM_LT, CIRCLE 2 and ARC 1
// on GEOM_CURVES, and the non-ASCII TEXT on its own layer with the intended
// string of the JSON.
TEST(RealDxf, CartexPrimitivesOfTheGeneratedDrawings) {
  for (const char* version : kGenerated) {
    SCOPED_TRACE(version);
    const std::optional<Generated> generated = LoadGenerated(version);
    if (!generated) GTEST_SKIP() << "shared file not found: generated_" << version;
    const fs::path& dxf = generated->dxf;
    const nlohmann::json& expected = generated->expected;
    const auto& byLayer = expected["modelspace_counts_by_layer_and_type"];
    cartex::DxfModel model;
    std::string error;
    ASSERT_EQ(cartex::ParseDxf(dxf, model, error, {}), 0) << error;
    std::map<std::string, int> lines, circles, arcs, points;
    for (const auto& e : model.lines) ++lines[e.layer];
    for (const auto& e : model.circles) ++circles[e.layer];
    for (const auto& e : model.arcs) ++arcs[e.layer];
    for (const auto& e : model.points) ++points[e.layer];
    EXPECT_EQ(lines["GEOM_LINES"], byLayer["GEOM_LINES"]["LINE"].get<int>());
    EXPECT_EQ(points["GEOM_LINES"], byLayer["GEOM_LINES"]["POINT"].get<int>());
    EXPECT_EQ(lines["CUSTOM_LT"], byLayer["CUSTOM_LT"]["LINE"].get<int>());
    EXPECT_EQ(circles["GEOM_CURVES"], byLayer["GEOM_CURVES"]["CIRCLE"].get<int>());
    EXPECT_EQ(arcs["GEOM_CURVES"], byLayer["GEOM_CURVES"]["ARC"].get<int>());
    const std::string unicodeLayer = "Ünïcødé_Layer";
    std::vector<std::string> texts;
    for (const auto& t : model.texts)
      if (t.layer == unicodeLayer) texts.push_back(t.text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], expected["intended_non_ascii_text"].get<std::string>());
  }
}

// The generated drawings converted by cartex into the engine's drawing file,
// opened from that file, saved again in the current version and opened once more:
// each time the lines (with their heights), the circles and the non-ASCII text on
// its non-ASCII layer are those of the inventory ezdxf wrote beside the drawing.
TEST(RealDxf, GeneratedDrawingsSurviveTheEnginesDrawingFile) {
  const fs::path dir = fs::temp_directory_path() / ("lumetra-vec-road-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* version : kGenerated) {
    SCOPED_TRACE(version);
    const std::optional<Generated> generated = LoadGenerated(version);
    if (!generated) GTEST_SKIP() << "shared file not found: generated_" << version;
    const nlohmann::json& samples = generated->expected["samples"];
    const fs::path vec = dir / (std::string(version) + ".vec"), again = dir / (std::string(version) + "_again.vec");
    ASSERT_EQ(cartex::RunCartex({generated->dxf.string(), vec.string()}), 0);
    for (const fs::path& file : {vec, again}) {
      SCOPED_TRACE(file.filename().string());
      CadSetAngleUnit(0);
      CadDwg dwg = CadCreate(0);
      ASSERT_NE(dwg, nullptr);
      ASSERT_TRUE(CadFileOpen(dwg, nullptr, file.string().c_str(), 1));
      // Every line of the inventory, on its layer, end points and heights exact.
      for (const nlohmann::json& line : samples["LINE"]) {
        CadLayer layer = CadGetLayerByName(dwg, line["layer"].get<std::string>().c_str());
        ASSERT_NE(layer, nullptr) << line["layer"];
        bool found = false;
        for (CadEnt e = CadLayerGetFirstEntity(layer); e && !found; e = CadLayerGetNextEntity(layer, e)) {
          if (CadEntityGetType(e) != 2) continue;
          double a[3], b[3];
          CadLineGetPoint1(e, &a[0], &a[1], &a[2]);
          CadLineGetPoint2(e, &b[0], &b[1], &b[2]);
          found = true;
          for (int i = 0; i < 3; ++i)
            found = found && a[i] == line["start"][i].get<double>() && b[i] == line["end"][i].get<double>();
        }
        EXPECT_TRUE(found) << line.dump();
      }
      CadLayer curves = CadGetLayerByName(dwg, "GEOM_CURVES");
      ASSERT_NE(curves, nullptr);
      for (const nlohmann::json& circle : samples["CIRCLE"]) {
        bool found = false;
        for (CadEnt e = CadLayerGetFirstEntity(curves); e && !found; e = CadLayerGetNextEntity(curves, e)) {
          if (CadEntityGetType(e) != 4) continue;
          double c[3];
          CadArcGetCenter(e, &c[0], &c[1], &c[2]);
          found = c[0] == circle["center"][0].get<double>() && c[1] == circle["center"][1].get<double>() &&
                  c[2] == circle["center"][2].get<double>() && CadArcGetRadius(e) == circle["radius"].get<double>();
        }
        EXPECT_TRUE(found) << circle.dump();
      }
      CadLayer unicode = CadGetLayerByName(dwg, "Ünïcødé_Layer");
      ASSERT_NE(unicode, nullptr);
      std::vector<std::string> texts;
      for (CadEnt e = CadLayerGetFirstEntity(unicode); e; e = CadLayerGetNextEntity(unicode, e)) {
        if (CadEntityGetType(e) != 5) continue;
        std::string text(size_t(std::max(CadTextGetText(e, nullptr, 0), 1)), '\0');
        CadTextGetText(e, text.data(), int(text.size()));
        texts.push_back(text.c_str());
      }
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0], generated->expected["intended_non_ascii_text"].get<std::string>());
      if (file == vec) ASSERT_TRUE(CadFileSaveAs(dwg, nullptr, again.string().c_str()));
      CadDelete(dwg);
    }
  }
  fs::remove_all(dir);
}

// The check dump of both twins of LibreDWG's example, ASCII and binary, read by
// ezdxf: every primitive of the model comes back, one entity each. The binary
// twin holds a table text with a real line feed, which the dump must not let
// end its pair.
TEST(RealDxf, CartexCheckDumpOfBothTwinsReadsBackInEzdxf) {
  LUMETRA_REQUIRE_SHARED(ascii, "data/dxf/libredwg/example_2000.dxf");
  LUMETRA_REQUIRE_SHARED(binary, "data/dxf/libredwg/example_2000.dxfb");
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 for ezdxf";
  const std::string script =
      "import sys, collections, ezdxf\n"
      "d = ezdxf.readfile(sys.argv[1])\n"
      "c = collections.Counter(e.dxftype() for e in d.modelspace())\n"
      "print(' '.join('%s=%d' % (k, c[k]) for k in ('LINE','POLYLINE','CIRCLE','ARC','POINT','TEXT')))\n";
  for (const fs::path& dxf : {ascii, binary}) {
    SCOPED_TRACE(dxf.string());
    cartex::DxfModel model;
    std::string error;
    ASSERT_EQ(cartex::ParseDxf(dxf, model, error, {}), 0) << error;
    const fs::path dump = fs::temp_directory_path() / ("cartex_twin_" + std::to_string(::getpid()) + ".dxf");
    ASSERT_TRUE(cartex::WriteR12Dump(model, dump));
    const base::ProcessResult r = base::RunProcess({"/usr/bin/python3", "-c", script, dump.string()});
    fs::remove(dump);
    ASSERT_TRUE(r.Succeeded()) << r.errors;
    const std::string expected = "LINE=" + std::to_string(model.lines.size()) +
                                 " POLYLINE=" + std::to_string(model.polylines.size()) +
                                 " CIRCLE=" + std::to_string(model.circles.size()) +
                                 " ARC=" + std::to_string(model.arcs.size()) +
                                 " POINT=" + std::to_string(model.points.size()) +
                                 " TEXT=" + std::to_string(model.texts.size()) + "\n";
    EXPECT_EQ(r.output, expected);
  }
}

// cartex's drawing regenerated for its extents alone (no record per entity) measures
// its page and saves as one regenerated with a record per entity, on every DXF of
// the shared data that cartex can draw: hatches, inserts, dimensions, leaders,
// texts, off layers and degenerate entities among them.
TEST(RealDxf, CartexExtentsOnlyRegenerationMeasuresAndSavesAsOneWithRecordsPerEntity) {
  LUMETRA_REQUIRE_SHARED(root, "data/dxf");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (entry.is_regular_file() && ext == ".dxf") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  int compared = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    cartex::DxfModel model;
    std::string error;
    if (cartex::ParseDxf(file, model, error, {}) != 0 || model.PrimitiveCount() == 0) continue;
    double ext[2][4] = {};
    std::vector<uint8_t> saved[2];
    for (int k = 0; k < 2; ++k) {
      cartex::DxfModel records = model;  // the writer frees the records it wrote
      CadDwg drawing = CadCreate(0);
      ASSERT_NE(drawing, nullptr);
      cartex::DrawingWriter writer(drawing, records);
      writer.PrepareAndCreateLayers();
      writer.WriteEntities();
      if (k == 1) CadPutExtentsOnly(drawing, 1);
      CadExecute(drawing, nullptr, 912);
      CadGetExtentRect(drawing, &ext[k][0], &ext[k][1], &ext[k][2], &ext[k][3]);
      saved[k].resize(size_t(std::max(CadFileSaveMem(drawing, nullptr, nullptr, 0), 0)));
      const int size = CadFileSaveMem(drawing, nullptr, saved[k].data(), int(saved[k].size()));
      saved[k].resize(size_t(std::max(size, 0)));
      CadDelete(drawing);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ext[0][i], ext[1][i]) << i;
    EXPECT_FALSE(saved[0].empty());
    EXPECT_TRUE(saved[0] == saved[1]);
    ++compared;
  }
  EXPECT_GT(compared, 50);
}

// Hatches against ezdxf's own hatching of the same files: the pattern lines of
// the ANSI31 hatch with a hole in the generated drawings (UTF-8 versions, which
// ezdxf 0.18 decodes), and the outlines of solid fills whose edge paths hold
// clockwise arcs, elliptic arcs and lines. ezdxf prints "S x1 y1 x2 y2" per
// pattern segment and "P x y ..." per boundary path, flattened finely.
struct EzdxfHatches {
  std::vector<std::array<double, 4>> segments;
  std::vector<std::vector<std::array<double, 2>>> boundaries;
};

std::optional<EzdxfHatches> EzdxfHatching(const fs::path& dxf) {
  const std::string script =
      "import sys, ezdxf\n"
      "from ezdxf import recover, path\n"
      "from ezdxf.render import hatching\n"
      "d, _ = recover.readfile(sys.argv[1])\n"
      "for h in d.modelspace().query('HATCH'):\n"
      "    if not h.dxf.solid_fill and h.pattern and h.pattern.lines:\n"
      "        for a, b in hatching.hatch_entity(h):\n"
      "            print('S %.12g %.12g %.12g %.12g' % (a.x, a.y, b.x, b.y))\n"
      "    else:\n"
      "        for p in path.from_hatch(h):\n"
      "            print('P ' + ' '.join('%.12g %.12g' % (v.x, v.y) for v in p.flattening(0.0005, segments=16)))\n";
  const base::ProcessResult r = base::RunProcess({"/usr/bin/python3", "-c", script, dxf.string()});
  if (!r.Succeeded()) {
    ADD_FAILURE() << r.errors;
    return std::nullopt;
  }
  EzdxfHatches out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line.substr(line.empty() ? 0 : 1));
    if (line.rfind("S ", 0) == 0) {
      std::array<double, 4> s{};
      in >> s[0] >> s[1] >> s[2] >> s[3];
      out.segments.push_back(s);
    } else if (line.rfind("P ", 0) == 0) {
      std::vector<std::array<double, 2>> pts;
      for (double x, y; in >> x >> y;) pts.push_back({x, y});
      out.boundaries.push_back(std::move(pts));
    }
  }
  return out;
}

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The largest distance from a vertex of `from` to the closed chain `to`.
template <typename A, typename B>
double Deviation(const A& from, const B& to) {
  double worst = 0;
  for (const auto& p : from) {
    double best = 1e300;
    for (size_t i = 0; i < to.size(); ++i) {
      const auto& a = to[i];
      const auto& b = to[(i + 1) % to.size()];
      best = std::min(best, DistanceToSegment(p[0], p[1], a[0], a[1], b[0], b[1]));
    }
    worst = std::max(worst, best);
  }
  return worst;
}

TEST(RealDxf, CartexHatchesMatchEzdxfHatching) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 for ezdxf";
  for (const char* version : {"R2007", "R2010", "R2013", "R2018"}) {
    SCOPED_TRACE(version);
    const fs::path dxf = testing::SharedFile(std::string("data/dxf/generated/generated_") + version + ".dxf");
    if (dxf.empty()) GTEST_SKIP() << "shared file not found: generated_" << version;
    const std::optional<EzdxfHatches> ez = EzdxfHatching(dxf);
    ASSERT_TRUE(ez);
    ASSERT_EQ(ez->segments.size(), 27u);  // ezdxf's count for this hatch
    cartex::DxfModel model;
    std::string error;
    ASSERT_EQ(cartex::ParseDxf(dxf, model, error, {}), 0) << error;
    std::vector<const cartex::DxfLine*> hatchLines;
    for (const auto& l : model.lines)
      if (l.layer == "HATCH") hatchLines.push_back(&l);
    EXPECT_EQ(hatchLines.size(), ez->segments.size());  // the layer holds no other line
    for (const auto& s : ez->segments) {
      bool found = false;
      for (const cartex::DxfLine* l : hatchLines) {
        auto near = [](double a, double b) { return std::fabs(a - b) < 1e-6; };
        found = found || (near(l->start.x, s[0]) && near(l->start.y, s[1]) && near(l->end.x, s[2]) && near(l->end.y, s[3])) ||
                (near(l->start.x, s[2]) && near(l->start.y, s[3]) && near(l->end.x, s[0]) && near(l->end.y, s[1]));
      }
      EXPECT_TRUE(found) << s[0] << " " << s[1] << " -> " << s[2] << " " << s[3];
    }
  }
  // Outlines: each boundary of ezdxf is matched by one closed polyline of cartex,
  // both ways within the sag of 5-degree chords (under two thousandths of the size);
  // an arc sampled the wrong way round misses by its radius.
  for (const char* name : {"data/dxf/ezdxf/clockwise_arcs_hatch.dxf", "data/dxf/ezdxf/hatches_1.dxf",
                           "data/dxf/gdal/elliptical-arc-hatch-min.dxf"}) {
    SCOPED_TRACE(name);
    const fs::path dxf = testing::SharedFile(name);
    if (dxf.empty()) GTEST_SKIP() << "shared file not found: " << name;
    const std::optional<EzdxfHatches> ez = EzdxfHatching(dxf);
    ASSERT_TRUE(ez);
    ASSERT_FALSE(ez->boundaries.empty());
    cartex::DxfModel model;
    std::string error;
    ASSERT_EQ(cartex::ParseDxf(dxf, model, error, {}), 0) << error;
    std::vector<std::vector<std::array<double, 2>>> outlines;
    for (const auto& pl : model.polylines) {
      if (!pl.closed) continue;
      std::vector<std::array<double, 2>> pts;
      for (const auto& v : pl.vertices) pts.push_back({v.x, v.y});
      outlines.push_back(std::move(pts));
    }
    for (const auto& boundary : ez->boundaries) {
      double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
      for (const auto& p : boundary)
        for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
      const double size = std::max(hi[0] - lo[0], hi[1] - lo[1]);
      double best = 1e300;
      for (const auto& outline : outlines)
        best = std::min(best, std::max(Deviation(outline, boundary), Deviation(boundary, outline)));
      EXPECT_LT(best, 2e-3 * size) << "boundary of " << boundary.size() << " points, size " << size;
    }
  }
}

}  // namespace
}  // namespace lumetra::realfiles
