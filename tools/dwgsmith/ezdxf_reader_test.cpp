// dwgsmith's written DXF files checked by an independent reader, ezdxf (Debian's
// python3-ezdxf): each drawing of the shared collection goes through "dwgsmith
// dxf2dxf" in its own version, and ezdxf must find in the written file what it
// finds in the original, with no audit error of its own.
#include <cmath>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "base/process.h"
#include "tools/dwgsmith/shape_fonts.h"
#include "tests/support/shared_data.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kPython = "/usr/bin/python3";

// Found without importing it (a quarter of a second each time): a copy that is
// there but cannot be imported fails the case that runs it instead.
bool ezdxf_installed() {
  if (!fs::exists(kPython)) return false;
  return lumetra::base::RunProcess(
             {kPython, "-c", "import importlib.util, sys; sys.exit(importlib.util.find_spec('ezdxf') is None)"})
      .Succeeded();
}

fs::path program() {
  const char* dir = std::getenv("LUMETRA_BIN_DIR");
  return fs::path(dir != nullptr ? dir : "bin") / "dwgsmith";
}

// A folder for the written files, removed whatever way the test ends.
struct ScratchDir {
  fs::path dir;
  explicit ScratchDir(const std::string& prefix)
      : dir(fs::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
    fs::create_directories(dir);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::map<std::string, nlohmann::json> inventories(const std::vector<std::string>& files) {
  std::vector<std::string> argv{kPython, "tests/ezdxf_inventory.py"};
  argv.insert(argv.end(), files.begin(), files.end());
  const auto r = lumetra::base::RunProcess(argv);
  EXPECT_TRUE(r.Succeeded()) << r.errors;
  std::map<std::string, nlohmann::json> out;
  std::size_t at = 0;
  while (at < r.output.size()) {
    const std::size_t nl = r.output.find('\n', at);
    const std::string line = r.output.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? r.output.size() : nl + 1;
    if (line.empty()) continue;
    auto j = nlohmann::json::parse(line);
    out[j["file"].get<std::string>()] = j;
  }
  return out;
}

// The JSON line a Python script prints for each file named on its command line.
std::vector<nlohmann::json> json_lines(const char* script, const std::vector<std::string>& files) {
  std::vector<std::string> argv{kPython, "-c", script};
  argv.insert(argv.end(), files.begin(), files.end());
  const auto r = lumetra::base::RunProcess(argv);
  EXPECT_TRUE(r.Succeeded()) << r.errors;
  std::vector<nlohmann::json> out;
  for (std::size_t at = 0; r.Succeeded() && at < r.output.size();) {
    const std::size_t nl = r.output.find('\n', at);
    out.push_back(nlohmann::json::parse(r.output.substr(at, nl - at)));
    at = nl == std::string::npos ? r.output.size() : nl + 1;
  }
  return out;
}

TEST(DwgsmithEzdxf, WrittenDrawingsReadTheSameInEzdxf) {
  if (!ezdxf_installed()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const fs::path root = lumetra::testing::SharedDir();
  if (root.empty()) GTEST_SKIP() << "shared folder not found";
  const ScratchDir scratch("dwgsmith_ezdxf_");
  const fs::path& out_dir = scratch.dir;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::map<std::string, std::string> through_dwg;  // original -> its DXF after a DWG round
  std::vector<std::string> files;
  int n = 0;
  for (const auto& item : fs::recursive_directory_iterator(root / "data" / "dxf")) {
    const std::string ext = item.path().extension().string();
    if (ext != ".dxf" && ext != ".DXF" && ext != ".dxfb") continue;
    const std::string stem = (out_dir / std::to_string(n++)).string();
    const std::string written = stem + ".dxf";
    const auto r = lumetra::base::RunProcess({program().string(), "dxf2dxf", item.path().string(), written});
    if (!r.Succeeded()) continue;  // the damaged drawings of the collection stop at reading
    pairs.emplace_back(item.path().string(), written);
    files.push_back(item.path().string());
    files.push_back(written);
    // The same drawing through DWG (2004) and back.
    const std::string through = stem + "_dwg.dxf";
    if (lumetra::base::RunProcess({program().string(), "dxf2dwg", item.path().string(), stem + ".dwg"}).Succeeded() &&
        lumetra::base::RunProcess({program().string(), "dwg2dxf", stem + ".dwg", through}).Succeeded()) {
      through_dwg[item.path().string()] = through;
      files.push_back(through);
    }
  }
  ASSERT_GE(pairs.size(), 110u);
  const auto seen = inventories(files);
  ASSERT_EQ(seen.size(), files.size()) << "ezdxf described only some of the files";
  // Where ezdxf and dwgsmith read a damaged original differently, ezdxf's view of the
  // original is no reference: both recover entities that share a handle or lie in no
  // space, and dwgsmith keeps all of them.
  // cc_dxflib.dxf's layouts name block records the file does not hold; dwgsmith
  // links them again, and ezdxf then finds the model space of the written file empty.
  const std::set<std::string> recovered_differently = {"duplicate_handles.dxf", "block-insert-order.dxf",
                                                       "cc_dxflib.dxf"};
  // ezdxf 0.18 keeps the \U+ escapes of an R12-2004 layer name undecoded and then
  // rejects the name on the SEQEND it makes for a polyline on that layer: it refuses
  // ASCII_R12.dxf itself, whose layer in Greek letters of a cp1252 drawing is stored
  // so, and a file of its own with such a polyline, as it refuses the written file.
  const std::set<std::string> escaped_layer_names = {"ASCII_R12.dxf"};
  int compared = 0, through = 0;
  for (const auto& [original, written] : pairs) {
    SCOPED_TRACE(original);
    const nlohmann::json& a = seen.at(original);
    const nlohmann::json& b = seen.at(written);
    if (escaped_layer_names.count(fs::path(original).filename().string()) != 0) {
      EXPECT_FALSE(a["ok"].get<bool>()) << "ezdxf now reads the original: compare it";
      continue;
    }
    EXPECT_TRUE(b["ok"].get<bool>()) << b.dump();
    if (!b["ok"].get<bool>()) continue;
    if (!a["ok"].get<bool>()) continue;  // ezdxf cannot read the original
    EXPECT_LE(b["errors"].size(), a["errors"].size()) << b["errors"].dump();
    if (recovered_differently.count(fs::path(original).filename().string()) != 0) continue;
    // Without $ACADVER ezdxf reads the original as R12: it drops the kinds R12 does
    // not have and takes no layer from a subclassed entity. Such originals are no
    // reference for the counts.
    if (!a["has_version"].get<bool>()) continue;
    ++compared;
    // From R2000 on a plain 2D polyline is written as a lightweight one.
    EXPECT_EQ(b["types"], b["file_version"].get<std::string>() >= "AC1015" ? a["types_from_r2000"] : a["types"]);
    EXPECT_EQ(b["layers"], a["layers"]);
    EXPECT_EQ(b["layer_colors"], a["layer_colors"]);
    // Every object is written back, so ezdxf finds the same records by type (and makes
    // the same ones of its own where the original lacks them). A drawing without
    // objects of its own is written with those of a new document, whose "Standard"
    // table style ezdxf does not make; one that lists a standard style it does not
    // hold (ezdxf's bin_dxf_r2000.dxf names multileader style 2C) gets the standard one.
    nlohmann::json written_objects = b["objects"];
    for (const char* standard : {"TABLESTYLE", "MLEADERSTYLE"}) {
      if (!a["objects"].contains(standard) && written_objects.value(standard, 0) == 1) written_objects.erase(standard);
    }
    EXPECT_EQ(written_objects, a["objects"]);
    // Splines, dimensions, hatches, leaders, multilines, viewports, tolerances,
    // lights, images, wipeouts, ACIS bodies, multileaders, meshes, proxy entities and tables
    // are written field by field: ezdxf
    // must find the same geometry in them under the same handles.
    EXPECT_EQ(b["shapes"], a["shapes"]);
    // Through DWG: the same entities by type and layer, and the drawing's
    // layers with their colours (DWG names every layer an entity is on, so
    // the round adds the ones the original left out of its table).
    auto dwg = through_dwg.find(original);
    if (dwg == through_dwg.end()) continue;
    const nlohmann::json& c = seen.at(dwg->second);
    SCOPED_TRACE(dwg->second);
    ASSERT_TRUE(c["ok"].get<bool>()) << c.dump();
    // The DWG (2004) is written back as an R2004 DXF, where a plain 2D polyline is a
    // lightweight one.
    EXPECT_EQ(c["types"], a["types_from_r2000"]);
    EXPECT_EQ(c["layers"], a["layers"]);
    // Layer names compare without regard to case, as the drawing's own do.
    auto upper = [](std::string t) {
      for (char& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return t;
    };
    std::map<std::string, nlohmann::json> colours;
    for (const auto& [layer, colour] : c["layer_colors"].items()) colours[upper(layer)] = colour;
    for (const auto& [layer, colour] : a["layer_colors"].items()) {
      auto got = colours.find(upper(layer));
      EXPECT_TRUE(got != colours.end() && got->second == colour) << layer;
    }
    ++through;
  }
  EXPECT_GE(compared, 70);
  EXPECT_GE(through, 70);
}

// LibreCAD's solid polygon fill (mpolygon_solid.dwg) reaches ezdxf as a solid
// MPOLYGON of version 1, read by dwg2dxf, again after dxf2dxf, and after a
// written DWG: the polygon's 70 is its version and its 71 the solid-fill flag.
TEST(DwgsmithEzdxf, PolygonFillsKeepTheirSolidFill) {
  if (!ezdxf_installed()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const fs::path root = lumetra::testing::SharedDir();
  if (root.empty()) GTEST_SKIP() << "shared folder not found";
  const fs::path dwg = root / "data" / "dwg" / "librecad" / "mpolygon_solid.dwg";
  if (!fs::exists(dwg)) GTEST_SKIP() << "mpolygon_solid.dwg not in the shared folder";
  const ScratchDir scratch("dwgsmith_mpolygon_");
  const std::string read = (scratch.dir / "read.dxf").string(), again = (scratch.dir / "again.dxf").string(),
                    through = (scratch.dir / "through.dwg").string(), back = (scratch.dir / "back.dxf").string();
  ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dwg2dxf", dwg.string(), read}).Succeeded());
  ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dxf2dxf", read, again}).Succeeded());
  ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dxf2dwg", read, through, "--ver", "AC1018"}).Succeeded());
  ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dwg2dxf", through, back}).Succeeded());
  const char* kPolygons =
      "import sys, json, ezdxf\n"
      "for name in sys.argv[1:]:\n"
      "    doc = ezdxf.readfile(name)\n"
      "    print(json.dumps([[e.dxf.version, e.dxf.solid_fill, e.dxf.pattern_name, len(e.paths)]\n"
      "                      for e in doc.modelspace().query('MPOLYGON')]))\n";
  const std::vector<nlohmann::json> lines = json_lines(kPolygons, {read, again, back});
  ASSERT_EQ(lines.size(), 3u);
  for (const nlohmann::json& polygons : lines) {
    ASSERT_EQ(polygons.size(), 1u) << polygons.dump();
    EXPECT_EQ(polygons[0], nlohmann::json::parse(R"([1, 1, "SOLID", 1])")) << polygons.dump();
  }
}

// A spline that AutoCAD keeps in the DWG by its fit points alone is written
// to DXF with the control points and knots AutoCAD lists for it (its own DXF of
// the same drawing) beside the fit points, read by dwg2dxf and again after that
// DXF went to DWG in every version and back; one that only approximates its fit
// points (tolerance 1) keeps the form it has.
TEST(DwgsmithEzdxf, SplineControlPointsFollowTheFitPoints) {
  if (!ezdxf_installed()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const fs::path root = lumetra::testing::SharedDir();
  if (root.empty()) GTEST_SKIP() << "shared folder not found";
  const fs::path dwg = root / "data" / "dwg" / "libredwg" / "example_2000.dwg";
  const fs::path twin = root / "data" / "dxf" / "libredwg" / "example_2000.dxf";
  if (!fs::exists(dwg) || !fs::exists(twin)) GTEST_SKIP() << "example_2000 not in the shared folder";
  const ScratchDir scratch("dwgsmith_splines_");
  std::vector<std::string> files{twin.string()};
  const std::string read = (scratch.dir / "read.dxf").string();
  ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dwg2dxf", dwg.string(), read}).Succeeded());
  files.push_back(read);
  // Through DWG from what dwgsmith read and from AutoCAD's own DXF: the record holds
  // the fit points, and the control points come back as AutoCAD gave them.
  for (const std::string& from : {read, twin.string()}) {
    for (const char* version : {"AC1015", "AC1018", "AC1021", "AC1024", "AC1027", "AC1032"}) {
      const std::string stem = (scratch.dir / (std::string(version) + "_" + std::to_string(files.size()))).string();
      ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dxf2dwg", from, stem + ".dwg", "--ver", version})
                      .Succeeded())
          << version;
      ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dwg2dxf", stem + ".dwg", stem + ".dxf"}).Succeeded())
          << version;
      files.push_back(stem + ".dxf");
    }
  }
  const char* kSplines =
      "import sys, json, ezdxf\n"
      "for name in sys.argv[1:]:\n"
      "    doc = ezdxf.readfile(name)\n"
      "    out = {e.dxf.handle: [[list(p) for p in e.control_points], list(e.knots), [list(p) for p in e.fit_points],\n"
      "                          e.dxf.flags] for e in doc.modelspace().query('SPLINE')}\n"
      "    print(json.dumps(out))\n";
  const std::vector<nlohmann::json> seen = json_lines(kSplines, files);
  ASSERT_EQ(seen.size(), files.size());
  const nlohmann::json& autocad = seen.front().at("16E");
  for (std::size_t f = 1; f < files.size(); ++f) {
    SCOPED_TRACE(files[f]);
    ASSERT_TRUE(seen[f].contains("16E")) << seen[f].dump();
    const nlohmann::json& got = seen[f]["16E"];
    // Planar, drawn by its fit points: the flags AutoCAD gives it.
    EXPECT_EQ(got[3], autocad[3]);
    for (int part : {0, 1, 2}) {
      const std::string flat_a = autocad[part].dump(), flat_b = got[part].dump();
      ASSERT_EQ(got[part].size(), autocad[part].size()) << part << ": " << flat_b;
      for (std::size_t i = 0; i < autocad[part].size(); ++i) {
        if (part == 1) {
          EXPECT_NEAR(got[part][i].get<double>(), autocad[part][i].get<double>(), 1e-9) << "knot " << i;
          continue;
        }
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(got[part][i][c].get<double>(), autocad[part][i][c].get<double>(), 1e-9) << part << " " << i;
      }
    }
  }
  // The approximating spline (fit tolerance 1): its fit points read from the DWG and
  // the control points of the curve through them, as many as AutoCAD lists, so that
  // readers that draw control points only (GDAL) keep it; that curve lies within the
  // tolerance of AutoCAD's own (sampled, each point's distance to the other curve).
  const nlohmann::json& approximated = seen.front().at("894");
  const nlohmann::json& got = seen[1]["894"];
  EXPECT_EQ(got[2].size(), 5u);
  ASSERT_EQ(got[0].size(), approximated[0].size()) << got.dump();
  EXPECT_EQ(got[1].size(), approximated[1].size());
  const char* kApart =
      "import sys, json, ezdxf\n"
      "from ezdxf.math import BSpline\n"
      "def samples(name):\n"
      "    e = [s for s in ezdxf.readfile(name).modelspace().query('SPLINE') if s.dxf.handle == '894'][0]\n"
      "    return list(BSpline(e.control_points, order=e.dxf.degree + 1, knots=e.knots).approximate(800))\n"
      "def to_segment(x, p, q):\n"
      "    d = q - p\n"
      "    t = 0.0 if d.magnitude == 0 else max(0.0, min(1.0, (x - p).dot(d) / d.dot(d)))\n"
      "    return (x - (p + d * t)).magnitude\n"
      "a, b = samples(sys.argv[1]), samples(sys.argv[2])\n"
      "far = lambda p, q: max(min(to_segment(x, q[i], q[i + 1]) for i in range(len(q) - 1)) for x in p)\n"
      "print(json.dumps(max(far(a, b), far(b, a))))\n";
  const std::vector<nlohmann::json> apart = json_lines(kApart, {files[0], files[1]});
  ASSERT_EQ(apart.size(), 1u);
  EXPECT_LT(apart[0].get<double>(), 1.0);
}

// The paged container of every written AC1018 to AC1032 file, checked by a reader of
// its own written from the published layout (tests/check_ac18_container.py): file
// header CRC-32 and masking, map pages and their checksums, every data page, the
// header and classes envelopes and the handle map. The same script passes the files
// other producers wrote, so that it is no copy of this writer's view.
TEST(DwgsmithContainer, WrittenPagedFilesPassAnIndependentCheck) {
  if (!fs::exists(kPython)) GTEST_SKIP() << "python3 is not installed";
  const fs::path root = lumetra::testing::SharedDir();
  if (root.empty()) GTEST_SKIP() << "shared folder not found";
  std::vector<std::string> theirs;
  for (const char* name : {"dwg/libredwg/example_2004.dwg", "dwg/libredwg/example_2013.dwg",
                           "dwg/librecad/dynblock_r2018.dwg"}) {
    if (fs::exists(root / "data" / name)) theirs.push_back((root / "data" / name).string());
  }
  std::vector<std::string> sources;
  for (const char* name : {"dxf/libredwg/example_2018.dxf", "dxf/ezdxf/hatches_1.dxf", "dxf/ezdxf/acad_table_simple.dxf"}) {
    if (fs::exists(root / "data" / name)) sources.push_back((root / "data" / name).string());
  }
  if (sources.empty()) GTEST_SKIP() << "no source drawings in the shared folder";
  const ScratchDir scratch("dwgsmith_container_");
  std::vector<std::string> ours;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    for (const char* version : {"AC1018", "AC1024", "AC1027", "AC1032"}) {
      const std::string out = (scratch.dir / (std::to_string(i) + "_" + version + ".dwg")).string();
      ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dxf2dwg", sources[i], out, "--ver", version}).Succeeded())
          << sources[i] << " " << version;
      ours.push_back(out);
    }
  }
  auto check = [](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {kPython, "tests/check_ac18_container.py"});
    return lumetra::base::RunProcess(argv);
  };
  std::vector<std::string> strict{"--strict"};
  strict.insert(strict.end(), ours.begin(), ours.end());
  const auto mine = check(strict);
  EXPECT_TRUE(mine.Succeeded()) << mine.output << mine.errors;
  if (!theirs.empty()) {
    const auto other = check(theirs);
    EXPECT_TRUE(other.Succeeded()) << other.output << other.errors;
  }
}

// Through DWG in every version and back: the current dimension style of the
// header and the text a dimension was given ("<> (2C)": the measurement and a
// remark) stay as they were.
TEST(DwgsmithEzdxf, DimensionTextsAndTheCurrentStyleThroughDwg) {
  if (!ezdxf_installed()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const fs::path root = lumetra::testing::SharedDir();
  if (root.empty()) GTEST_SKIP() << "shared folder not found";
  const ScratchDir scratch("dwgsmith_dimtext_");
  std::vector<std::string> files;
  for (const char* name : {"gdal/byblock-bylayer.dxf", "ezdxf/text.dxf", "ezdxf/viewports.dxf"}) {
    const fs::path source = root / "data" / "dxf" / name;
    if (!fs::exists(source)) continue;
    files.push_back(source.string());
    for (const char* version : {"AC1015", "AC1018", "AC1021", "AC1024", "AC1027", "AC1032"}) {
      const std::string stem = (scratch.dir / (source.stem().string() + "_" + version)).string();
      ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dxf2dwg", source.string(), stem + ".dwg", "--ver",
                                             version})
                      .Succeeded())
          << name << " " << version;
      ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dwg2dxf", stem + ".dwg", stem + ".dxf"}).Succeeded())
          << name << " " << version;
      files.push_back(stem + ".dxf");
    }
  }
  ASSERT_FALSE(files.empty());
  const char* kRead =
      "import sys, json, ezdxf\n"
      "for name in sys.argv[1:]:\n"
      "    doc = ezdxf.readfile(name)\n"
      "    texts = {e.dxf.handle: e.dxf.get('text', '') for e in doc.modelspace().query('DIMENSION')}\n"
      "    print(json.dumps({'style': doc.header.get('$DIMSTYLE', 'Standard'), 'texts': texts}))\n";
  const std::vector<nlohmann::json> seen = json_lines(kRead, files);
  ASSERT_EQ(seen.size(), files.size());
  const nlohmann::json* source = nullptr;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i % 7 == 0) {
      source = &seen[i];
      continue;
    }
    SCOPED_TRACE(files[i]);
    auto lower = [](std::string t) {
      for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return t;
    };
    EXPECT_EQ(lower(seen[i]["style"].get<std::string>()), lower((*source)["style"].get<std::string>()));
    EXPECT_EQ(seen[i]["texts"], (*source)["texts"]);
  }
}

// Through DWG and back a paper-space viewport keeps its status word: the grid's
// display flags (beyond the limits, adaptive) live in it beside the view's, and a
// viewport of a layout that is not the current one (stacking order 0) is not
// made a viewport that is off.
TEST(DwgsmithEzdxf, ViewportFlagsThroughDwg) {
  if (!ezdxf_installed()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const fs::path root = lumetra::testing::SharedDir();
  if (root.empty()) GTEST_SKIP() << "shared folder not found";
  const ScratchDir scratch("dwgsmith_viewport_flags_");
  std::vector<std::string> files;
  for (const char* name : {"ezdxf/VP4.dxf", "ezdxf/viewports.dxf", "libredwg/example_2000.dxf"}) {
    const fs::path source = root / "data" / "dxf" / name;
    if (!fs::exists(source)) continue;
    files.push_back(source.string());
    for (const char* version : {"AC1015", "AC1032"}) {
      const std::string stem = (scratch.dir / (source.stem().string() + "_" + version)).string();
      ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dxf2dwg", source.string(), stem + ".dwg", "--ver",
                                             version})
                      .Succeeded());
      ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dwg2dxf", stem + ".dwg", stem + ".dxf"}).Succeeded());
      files.push_back(stem + ".dxf");
    }
  }
  if (files.empty()) GTEST_SKIP() << "the viewport drawings are not in the shared folder";
  const char* kRead =
      "import sys, json, ezdxf\n"
      "for name in sys.argv[1:]:\n"
      "    doc = ezdxf.readfile(name)\n"
      "    print(json.dumps({e.dxf.handle: e.dxf.flags for l in doc.layouts for e in l.query('VIEWPORT')}))\n";
  const std::vector<nlohmann::json> seen = json_lines(kRead, files);
  ASSERT_EQ(seen.size(), files.size());
  bool grid_flags = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const nlohmann::json& source = seen[i - i % 3];
    for (const auto& [handle, flags] : source.items()) grid_flags = grid_flags || (flags.get<int>() & 0xC0000) != 0;
    EXPECT_EQ(seen[i], source) << files[i];
  }
  EXPECT_TRUE(grid_flags) << "no viewport of the drawings sets a grid flag";
}

// A compiled shape font of the given shapes: each definition its name and
// the two bytes of an empty outline.
std::string shape_font(const std::map<int, std::string>& shapes) {
  std::string out = "AutoCAD-86 shapes 1.0\r\n\x1a";
  auto u16 = [&](unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
  };
  u16(shapes.empty() ? 0 : static_cast<unsigned>(shapes.begin()->first));
  u16(shapes.empty() ? 0 : static_cast<unsigned>(shapes.rbegin()->first));
  u16(static_cast<unsigned>(shapes.size()));
  for (const auto& [number, name] : shapes) {
    u16(static_cast<unsigned>(number));
    u16(static_cast<unsigned>(name.size() + 3));
  }
  for (const auto& [number, name] : shapes) out += name + std::string("\0\x01\0", 3);
  return out;
}

TEST(ShapeFonts, NamesOfACompiledFont) {
  const std::string font = shape_font({{131, "DIODE"}, {132, "RES"}});
  const auto names = dwgsmith::read_shape_font_names(font);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::map<int, std::string>{{131, "DIODE"}, {132, "RES"}}));
  // Cut short, another kind of file, a definition without its name's end: nothing.
  EXPECT_FALSE(dwgsmith::read_shape_font_names(font.substr(0, font.size() - 4)).has_value());
  EXPECT_FALSE(dwgsmith::read_shape_font_names("AutoCAD-86 unifont 1.0\r\n\x1a").has_value());
  std::string nameless = font;
  nameless.replace(nameless.size() - 3, 3, "XYZ");
  EXPECT_FALSE(dwgsmith::read_shape_font_names(nameless).has_value());
}

// The shape of AutoCAD's entity drawing (shape 131 of es.shx, DIODE): named
// from its font beside the drawing by dwg2dxf, numbered from it by dxf2dwg so
// that the name comes back; without the font the result line says so.
TEST(DwgsmithEzdxf, ShapesNamedAndNumberedFromTheirFont) {
  if (!ezdxf_installed()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const fs::path root = lumetra::testing::SharedDir();
  if (root.empty()) GTEST_SKIP() << "shared folder not found";
  const fs::path folder = root / "data" / "dwg" / "libredwg" / "2000";
  if (!fs::exists(folder / "entities-2d.dwg")) GTEST_SKIP() << "entities-2d not in the shared folder";
  const ScratchDir scratch("dwgsmith_shapes_");
  const fs::path with = scratch.dir / "with", without = scratch.dir / "without";
  for (const fs::path& dir : {with, without}) {
    fs::create_directories(dir);
    fs::copy_file(folder / "entities-2d.dwg", dir / "entities-2d.dwg");
    fs::copy_file(folder / "entities-2d.dxf", dir / "entities-2d.dxf");
  }
  std::ofstream(with / "ES.SHX", std::ios::binary) << shape_font({{130, "LAMP"}, {131, "DIODE"}});
  std::vector<std::string> files;
  for (const fs::path& dir : {with, without}) {
    const auto read = lumetra::base::RunProcess(
        {program().string(), "dwg2dxf", (dir / "entities-2d.dwg").string(), (dir / "read.dxf").string()});
    ASSERT_TRUE(read.Succeeded()) << read.errors;
    const auto written = lumetra::base::RunProcess(
        {program().string(), "dxf2dwg", (dir / "entities-2d.dxf").string(), (dir / "again.dwg").string()});
    ASSERT_TRUE(written.Succeeded()) << written.errors;
    const auto back = lumetra::base::RunProcess(
        {program().string(), "dwg2dxf", (dir / "again.dwg").string(), (dir / "back.dxf").string()});
    ASSERT_TRUE(back.Succeeded()) << back.errors;
    const bool found = dir == with;
    for (const std::string* line : {&read.output, &written.output, &back.output})
      EXPECT_EQ(line->find("shapes_without_font=1") == std::string::npos, found) << *line;
    files.push_back((dir / "read.dxf").string());
    files.push_back((dir / "back.dxf").string());
  }
  const std::vector<nlohmann::json> seen =
      json_lines("import sys, json, ezdxf\n"
                 "for name in sys.argv[1:]:\n"
                 "    doc = ezdxf.readfile(name)\n"
                 "    print(json.dumps([e.dxf.get('name', '') for e in doc.modelspace().query('SHAPE')]))\n",
                 files);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (nlohmann::json{"DIODE"}));
  EXPECT_EQ(seen[1], (nlohmann::json{"DIODE"}));
  EXPECT_EQ(seen[2], (nlohmann::json{""}));
}

// LibreDWG's example drawing saved by AutoCAD in each version: every version's
// dwg2dxf gives the layers the colours of the R2000 file (from 2004 on the
// colour is held in the colour value, not the index), and the shapes of the
// R2000 entity drawing keep their place.
TEST(DwgsmithEzdxf, LayerColoursOfEveryDwgVersion) {
  if (!ezdxf_installed()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const fs::path root = lumetra::testing::SharedDir();
  if (root.empty()) GTEST_SKIP() << "shared folder not found";
  const ScratchDir scratch("dwgsmith_layer_colours_");
  std::vector<std::string> files;
  for (const char* version : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    const fs::path source = root / "data" / "dwg" / "libredwg" / (std::string("example_") + version + ".dwg");
    if (!fs::exists(source)) continue;
    const std::string written = (scratch.dir / (std::string(version) + ".dxf")).string();
    const auto r = lumetra::base::RunProcess({program().string(), "dwg2dxf", source.string(), written});
    ASSERT_TRUE(r.Succeeded()) << source << ": " << r.errors;
    files.push_back(written);
  }
  ASSERT_GE(files.size(), 2u);
  const auto seen = inventories(files);
  const nlohmann::json& reference = seen.at(files.front())["layer_colors"];
  EXPECT_EQ(reference.value("Tavolo 2", 0), 2);
  EXPECT_EQ(reference.value("Tavolo 3", 0), 4);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const nlohmann::json& colours = seen.at(file)["layer_colors"];
    for (const char* layer : {"0", "Tavolo 2", "Tavolo 3", "Defpoints"})
      EXPECT_EQ(colours.value(layer, -1), reference.value(layer, -2)) << layer;
  }
}

}  // namespace

namespace {

// A hand-made drawing of the surface kinds, an underlay, a section line, a drawing
// view, the extended kinds, point clouds and an angular constraint, written back in
// several versions: ezdxf finds the same entities by type and layer, with no audit
// error, and in the drawing's own version the same underlay and surface data.
TEST(DwgsmithEzdxf, EntityKindsWrittenBackReadTheSame) {
  if (!ezdxf_installed()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const fs::path fixture = fs::path("tests") / "entity_kinds.dxf";
  ASSERT_TRUE(fs::exists(fixture));
  const ScratchDir scratch("dwgsmith_kinds_");
  const fs::path& out_dir = scratch.dir;
  const std::vector<std::vector<std::string>> runs = {
      {"--ver", "AC1015"}, {"--ver", "AC1018"}, {"--ver", "AC1024"}, {"--ver", "AC1032"}, {"--binary"}};
  std::vector<std::string> files{fixture.string()};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string written = (out_dir / ("kinds" + std::to_string(i) + ".dxf")).string();
    std::vector<std::string> argv{program().string(), "dxf2dxf", fixture.string(), written};
    argv.insert(argv.end(), runs[i].begin(), runs[i].end());
    const auto r = lumetra::base::RunProcess(argv);
    ASSERT_TRUE(r.Succeeded()) << r.errors;
    files.push_back(written);
  }
  const auto seen = inventories(files);
  ASSERT_EQ(seen.size(), files.size());
  const nlohmann::json& original = seen.at(fixture.string());
  ASSERT_TRUE(original["ok"].get<bool>());
  EXPECT_EQ(original["types"].size(), 18u);
  for (std::size_t i = 1; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const nlohmann::json& b = seen.at(files[i]);
    ASSERT_TRUE(b["ok"].get<bool>()) << b.dump();
    EXPECT_TRUE(b["errors"].empty()) << b["errors"].dump();
    EXPECT_EQ(b["types"], original["types"]);
    EXPECT_EQ(b["layers"], original["layers"]);
  }
  // AC1024 is the drawing's own version: the data ezdxf reads are the same too.
  EXPECT_EQ(seen.at(files[3])["shapes"], original["shapes"]);
  EXPECT_EQ(seen.at(files[5])["shapes"], original["shapes"]);
}

}  // namespace

namespace {

// A DWG's own dictionaries, layouts, groups and styles go into the written DXF; entries whose object
// the reader keeps no record of are left out, so ezdxf's audit finds no entry or
// object naming a handle the file does not hold, and no error (files and the audit
// figures of the unconverted writer: shared data/dwg, SOURCES.md).
TEST(DwgsmithEzdxf, DwgObjectsWrittenWithoutDanglingHandles) {
  if (!ezdxf_installed()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const fs::path root = lumetra::testing::SharedDir();
  if (root.empty()) GTEST_SKIP() << "shared folder not found";
  const ScratchDir scratch("dwgsmith_dwgobjects_");
  // One ezdxf run for every written file; each file's lines end with a line "-- end --".
  const char* kAudit =
      "import sys, ezdxf\n"
      "for name in sys.argv[1:]:\n"
      "    doc = ezdxf.readfile(name)\n"
      "    print('ROOT', ' '.join(sorted(doc.rootdict.keys())))\n"
      "    kinds = ['LAYOUT', 'GROUP', 'MLINESTYLE', 'MLEADERSTYLE', 'SCALE', 'VISUALSTYLE', 'MATERIAL']\n"
      "    print('COUNTS', ' '.join('%s=%d' % (k, len(doc.objects.query(k))) for k in kinds))\n"
      "    print('LAYOUTS', ' '.join(sorted(doc.layout_names())))\n"
      "    a = doc.audit()\n"
      "    print('ERRORS', len(a.errors))\n"
      "    for f in a.fixes: print('FIX', f.message)\n"
      "    print('-- end --')\n";
  struct Case {
    const char* file;
    std::vector<std::string> kept_root_names;  // names only the drawing's own root holds
    std::string counts;  // the objects ezdxf reads from the twin (data/dxf/libredwg), empty: not checked
  };
  const std::vector<Case> cases = {
      {"libredwg/example_2018.dwg", {"ACAD_CIP_PREVIOUS_PRODUCT_INFO", "AcDbVariableDictionary"},
       "COUNTS LAYOUT=3 GROUP=1 MLINESTYLE=1 MLEADERSTYLE=1 SCALE=17 VISUALSTYLE=24 MATERIAL=4\n"
       "LAYOUTS Layout1 Layout2 Model\n"},
      {"ezdxf/807_1.dwg", {"AcDbVariableDictionary", "DWGPROPS", "ACDB_RECOMPOSE_DATA"}, ""},
  };
  std::vector<std::string> argv{kPython, "-c", kAudit};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path source = root / "data" / "dwg" / c.file;
    const std::string written = (scratch.dir / (fs::path(c.file).stem().string() + ".dxf")).string();
    const auto conv = lumetra::base::RunProcess({program().string(), "dwg2dxf", source.string(), written});
    ASSERT_TRUE(conv.Succeeded()) << conv.errors;
    argv.push_back(written);
  }
  const auto run = lumetra::base::RunProcess(argv);
  ASSERT_TRUE(run.Succeeded()) << run.errors;  // the audit itself must not fail
  std::size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::size_t end = run.output.find("-- end --\n", at);
    ASSERT_NE(end, std::string::npos) << run.output;
    const std::string output = run.output.substr(at, end - at);
    at = end + 10;
    EXPECT_NE(output.find("ERRORS 0\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("invalid handle"), std::string::npos) << output;
    EXPECT_EQ(output.find("invalid owner handle"), std::string::npos) << output;
    EXPECT_EQ(output.find("missing default object"), std::string::npos) << output;
    // The layouts, groups and styles are the drawing's own: ezdxf has nothing to repair.
    EXPECT_EQ(output.find("FIX "), std::string::npos) << output;
    if (!c.counts.empty()) {
      EXPECT_NE(output.find(c.counts), std::string::npos) << output;
    }
    const std::string root_line = output.substr(0, output.find('\n')) + " ";
    for (const std::string& name : c.kept_root_names)
      EXPECT_NE(root_line.find(" " + name + " "), std::string::npos) << root_line;
  }
}

}  // namespace

namespace {

// Objects of a dynamic block, a line style built from parts and the hatch and
// multileader annotation contexts, added to a drawing of the collection
// (libredwg/example_2018.dxf, whose root dictionary is C): dwgsmith dxf2dxf writes
// them back, "dwgsmith info" names them, and ezdxf finds the same objects by type in
// the written file as in the input, with no more audit errors.
TEST(DwgsmithEzdxf, DynamicBlockLineStyleAndContextObjectsWrittenBack) {
  if (!ezdxf_installed()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const fs::path root = lumetra::testing::SharedDir();
  if (root.empty()) GTEST_SKIP() << "shared folder not found";
  std::ifstream in(root / "data" / "dxf" / "libredwg" / "example_2018.dxf", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(text.empty());
  const std::vector<std::pair<int, std::string>> added = {
      {0, "BLOCKLINEARPARAMETER"}, {5, "FFF40"}, {330, "C"}, {100, "AcDbEvalExpr"}, {90, "1"}, {98, "33"},
      {99, "1"}, {100, "AcDbBlockElement"}, {300, "Distance1"}, {98, "33"}, {99, "1"}, {1071, "0"},
      {100, "AcDbBlockParameter"}, {280, "1"}, {281, "0"}, {100, "AcDbBlock2PtParameter"}, {1010, "0.0"},
      {1020, "0.0"}, {1030, "0.0"}, {1011, "10.0"}, {1021, "0.0"}, {1031, "0.0"}, {92, "2"}, {301, "UpdatedBase"},
      {177, "0"}, {100, "AcDbBlockLinearParameter"}, {305, "Distance1"}, {140, "10.0"}, {96, "0"},
      {0, "BLOCKLINEARGRIP"}, {5, "FFF41"}, {330, "C"}, {100, "AcDbEvalExpr"}, {90, "2"},
      {100, "AcDbBlockElement"}, {300, "Grip"}, {100, "AcDbBlockGrip"}, {91, "1"}, {1010, "10.0"},
      {1020, "0.0"}, {1030, "0.0"}, {100, "AcDbBlockLinearGrip"}, {140, "1.0"}, {141, "0.0"}, {142, "0.0"},
      {0, "LSDEFINITION"}, {5, "FFF42"}, {330, "C"}, {100, "AcDbLSDefinition"}, {1, "Fence"}, {90, "1"},
      {91, "2"}, {310, "000102030405060708090A0B0C0D0E0F"}, {290, "1"}, {40, "2.5"}, {41, "0.5"}, {92, "3"},
      {340, "FFF43"},
      {0, "LSSTROKEPATTERNCOMPONENT"}, {5, "FFF43"}, {330, "FFF42"}, {100, "AcDbLSStrokePatternComponent"},
      {1, "Strokes"}, {90, "0"}, {91, "3"}, {40, "1.0"}, {280, "0"}, {93, "1"}, {43, "0.5"}, {94, "0"},
      {0, "ACDB_HATCHSCALECONTEXTDATA_CLASS"}, {5, "FFF44"}, {330, "C"}, {100, "AcDbObjectContextData"},
      {70, "4"}, {290, "1"}, {100, "AcDbAnnotScaleObjectContextData"}, {340, "C"},
      {100, "AcDbHatchObjectContextData"}, {78, "0"}, {40, "1.0"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
      {90, "1"}, {90, "1"}, {290, "0"}, {93, "1"}, {72, "1"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"},
  };
  std::string objects;
  for (const auto& [code, value] : added) objects += std::to_string(code) + "\n" + value + "\n";
  // Before the 0 ENDSEC that closes the OBJECTS section.
  const std::size_t section = text.find("OBJECTS");
  ASSERT_NE(section, std::string::npos);
  std::size_t end = text.find("\nENDSEC", section);
  ASSERT_NE(end, std::string::npos);
  end = text.rfind('\n', end - 1);  // the start of the "0" line before it
  const bool crlf = text.find("\r\n") != std::string::npos;
  if (crlf) {
    std::string with_cr;
    for (char c : objects) with_cr += c == '\n' ? std::string("\r\n") : std::string(1, c);
    objects = with_cr;
  }
  text.insert(end + 1, objects);
  const ScratchDir scratch("dwgsmith_blockobjects_");
  const fs::path input = scratch.dir / "in.dxf", written = scratch.dir / "out.dxf";
  std::ofstream(input, std::ios::binary) << text;
  const auto r = lumetra::base::RunProcess({program().string(), "dxf2dxf", input.string(), written.string()});
  ASSERT_TRUE(r.Succeeded()) << r.errors;
  const auto seen = inventories({input.string(), written.string()});
  ASSERT_EQ(seen.size(), 2u);
  const nlohmann::json& a = seen.at(input.string());
  const nlohmann::json& b = seen.at(written.string());
  ASSERT_TRUE(a["ok"].get<bool>()) << a.dump();
  ASSERT_TRUE(b["ok"].get<bool>()) << b.dump();
  for (const char* kind : {"BLOCKLINEARPARAMETER", "BLOCKLINEARGRIP", "LSDEFINITION", "LSSTROKEPATTERNCOMPONENT",
                           "ACDB_HATCHSCALECONTEXTDATA_CLASS"})
    EXPECT_EQ(b["objects"].value(kind, 0), 1) << kind << "\n" << b["objects"].dump();
  EXPECT_LE(b["errors"].size(), a["errors"].size()) << b["errors"].dump();
  EXPECT_EQ(b["objects"], a["objects"]);
  EXPECT_EQ(b["objects"]["LSDEFINITION"], 1);
  // Through DWG and back the line style and the hatch context stay.
  for (const char* version : {"AC1018", "AC1032"}) {
    SCOPED_TRACE(version);
    const fs::path dwg = scratch.dir / (std::string(version) + ".dwg"), back = scratch.dir / (std::string(version) + ".dxf");
    const auto to_dwg = lumetra::base::RunProcess(
        {program().string(), "dxf2dwg", input.string(), dwg.string(), "--ver", version});
    ASSERT_TRUE(to_dwg.Succeeded()) << to_dwg.errors;
    for (const char* kind : {"LSDEFINITION", "LSSTROKEPATTERNCOMPONENT", "ACDB_HATCHSCALECONTEXTDATA_CLASS"})
      EXPECT_EQ(to_dwg.errors.find(std::string("object=") + kind), std::string::npos) << to_dwg.errors;
    const auto to_dxf = lumetra::base::RunProcess({program().string(), "dwg2dxf", dwg.string(), back.string()});
    ASSERT_TRUE(to_dxf.Succeeded()) << to_dxf.errors;
    const nlohmann::json again = inventories({back.string()}).at(back.string());
    ASSERT_TRUE(again["ok"].get<bool>()) << again.dump();
    for (const char* kind : {"LSDEFINITION", "LSSTROKEPATTERNCOMPONENT", "ACDB_HATCHSCALECONTEXTDATA_CLASS"})
      EXPECT_EQ(again["objects"].value(kind, 0), 1) << kind << "\n" << again["objects"].dump();
  }
}

// The group pairs of a text DXF, both lines trimmed.
std::vector<std::pair<std::string, std::string>> text_pairs(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    const auto b = line.find_first_not_of(" \t");
    const auto e = line.find_last_not_of(" \t\r");
    lines.push_back(b == std::string::npos ? std::string() : line.substr(b, e - b + 1));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) out.emplace_back(lines[i], lines[i + 1]);
  return out;
}

bool reference_code(const std::string& code) {
  const int c = std::atoi(code.c_str());
  return (c >= 320 && c <= 369) || (c >= 390 && c <= 399) || c == 480 || c == 481;
}

// The handle of the first object of that name, and how many reference pairs name a handle.
std::string handle_of(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& name) {
  for (std::size_t i = 0; i + 1 < pairs.size(); ++i)
    if (pairs[i].first == "0" && pairs[i].second == name && pairs[i + 1].first == "5") return pairs[i + 1].second;
  return {};
}
int references_to(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& handle) {
  int n = 0;
  for (const auto& [code, value] : pairs) n += reference_code(code) && value == handle ? 1 : 0;
  return n;
}

// LibreDWG's example_2018.dxf with its evaluation graph (2E3) given the handle of a
// LINE (18B), and the two references to the graph (the solid history's 360 and the
// sweep node's owner, both objects kept as their pairs) naming 18B too: the read moves
// the graph to a fresh handle, both references follow it, and none names the line's
// handle after dxf2dxf or after dxf2dwg and dwg2dxf; ezdxf finds no more audit errors.
TEST(DwgsmithEzdxf, ReferencesFollowAnObjectMovedOffAnEntityHandle) {
  const fs::path root = lumetra::testing::SharedDir();
  if (root.empty()) GTEST_SKIP() << "shared folder not found";
  std::ifstream in(root / "data" / "dxf" / "libredwg" / "example_2018.dxf", std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(original.empty());
  auto pairs = text_pairs(original);
  ASSERT_EQ(handle_of(pairs, "ACAD_EVALUATION_GRAPH"), "2E3");
  ASSERT_EQ(handle_of(pairs, "LINE"), "18B");
  ASSERT_EQ(references_to(pairs, "2E3"), 2);
  ASSERT_EQ(references_to(pairs, "18B"), 0);
  std::string text;
  for (auto& [code, value] : pairs) {
    if (value == "2E3" && (code == "5" || reference_code(code))) value = "18B";
    text += code + "\n" + value + "\n";
  }
  const ScratchDir scratch("dwgsmith_moved_");
  const fs::path input = scratch.dir / "in.dxf", written = scratch.dir / "out.dxf";
  const fs::path dwg = scratch.dir / "out.dwg", back = scratch.dir / "back.dxf";
  std::ofstream(input, std::ios::binary) << text;
  const auto r = lumetra::base::RunProcess({program().string(), "dxf2dxf", input.string(), written.string()});
  ASSERT_TRUE(r.Succeeded()) << r.errors;
  ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dxf2dwg", input.string(), dwg.string()}).Succeeded());
  ASSERT_TRUE(lumetra::base::RunProcess({program().string(), "dwg2dxf", dwg.string(), back.string()}).Succeeded());
  for (const fs::path& file : {written, back}) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream w(file, std::ios::binary);
    const auto out = text_pairs(std::string((std::istreambuf_iterator<char>(w)), {}));
    const std::string graph = handle_of(out, "ACAD_EVALUATION_GRAPH");
    ASSERT_FALSE(graph.empty());
    EXPECT_NE(graph, "18B");
    EXPECT_EQ(references_to(out, graph), 2);
    EXPECT_EQ(references_to(out, "18B"), 0) << "a reference still names the old handle";
    EXPECT_EQ(handle_of(out, "LINE"), "18B");
  }
  const auto before = lumetra::base::RunProcess({program().string(), "info", input.string()});
  const auto after = lumetra::base::RunProcess({program().string(), "info", written.string()});
  ASSERT_TRUE(before.Succeeded() && after.Succeeded());
  EXPECT_EQ(after.output, before.output);
  if (!ezdxf_installed()) return;
  const auto seen = inventories({input.string(), written.string(), back.string()});
  ASSERT_EQ(seen.size(), 3u);
  for (const fs::path& file : {written, back}) {
    const nlohmann::json& b = seen.at(file.string());
    ASSERT_TRUE(b["ok"].get<bool>()) << b.dump();
    EXPECT_LE(b["errors"].size(), seen.at(input.string())["errors"].size()) << b["errors"].dump();
  }
}

}  // namespace

namespace {

// The annotation contexts of texts, multiline texts, block references, dimensions,
// attributes and leaders of real drawings through DWG and back: LibreCAD's
// dynblock_r2018.dwg (read to DXF first) and LibreDWG's 2018/Leader.dxf (the DXF twin
// of Leader.dwg). No context is left out of the DWG, and ezdxf finds the same
// contexts by type in the file read back as in the DXF written from, with no more
// audit errors.
TEST(DwgsmithEzdxf, AnnotationContextsThroughDwg) {
  if (!ezdxf_installed()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const fs::path root = lumetra::testing::SharedDir();
  if (root.empty()) GTEST_SKIP() << "shared folder not found";
  const ScratchDir scratch("dwgsmith_contexts_");
  const fs::path dynblock = scratch.dir / "dynblock.dxf";
  const auto first = lumetra::base::RunProcess({program().string(), "dwg2dxf",
                                                (root / "data/dwg/librecad/dynblock_r2018.dwg").string(),
                                                dynblock.string()});
  ASSERT_TRUE(first.Succeeded()) << first.errors;
  auto contexts = [](const nlohmann::json& inventory) {
    std::map<std::string, int> out;
    for (const auto& [kind, count] : inventory["objects"].items())
      if (kind.find("CONTEXTDATA_CLASS") != std::string::npos) out[kind] = count.get<int>();
    return out;
  };
  // Both drawings' files go to one ezdxf run.
  std::vector<std::vector<std::string>> rounds;
  std::vector<std::string> all;
  for (const fs::path& input : {dynblock, root / "data/dwg/libredwg/2018/Leader.dxf"}) {
    SCOPED_TRACE(input.string());
    std::vector<std::string>& files = rounds.emplace_back(std::vector<std::string>{input.string()});
    for (const char* version : {"AC1015", "AC1018", "AC1024", "AC1032"}) {
      SCOPED_TRACE(version);
      const std::string stem = input.stem().string() + "_" + version;
      const fs::path dwg = scratch.dir / (stem + ".dwg"), back = scratch.dir / (stem + ".dxf");
      const auto to_dwg =
          lumetra::base::RunProcess({program().string(), "dxf2dwg", input.string(), dwg.string(), "--ver", version});
      if (input == dynblock && std::string(version) == "AC1015") {
        // Its entities carry book colours, which R2000 cannot hold.
        EXPECT_FALSE(to_dwg.Succeeded());
        EXPECT_NE(to_dwg.errors.find("requires DWG R2004 or later"), std::string::npos) << to_dwg.errors;
        continue;
      }
      ASSERT_TRUE(to_dwg.Succeeded()) << to_dwg.errors;
      EXPECT_EQ(to_dwg.errors.find("CONTEXTDATA_CLASS"), std::string::npos) << to_dwg.errors;
      const auto to_dxf = lumetra::base::RunProcess({program().string(), "dwg2dxf", dwg.string(), back.string()});
      ASSERT_TRUE(to_dxf.Succeeded()) << to_dxf.errors;
      files.push_back(back.string());
    }
    all.insert(all.end(), files.begin(), files.end());
  }
  const auto seen = inventories(all);
  ASSERT_EQ(seen.size(), all.size());
  for (const std::vector<std::string>& files : rounds) {
    SCOPED_TRACE(files.front());
    const nlohmann::json& a = seen.at(files.front());
    ASSERT_TRUE(a["ok"].get<bool>()) << a.dump();
    EXPECT_FALSE(contexts(a).empty());
    for (std::size_t i = 1; i < files.size(); ++i) {
      const nlohmann::json& b = seen.at(files[i]);
      ASSERT_TRUE(b["ok"].get<bool>()) << b.dump();
      EXPECT_LE(b["errors"].size(), a["errors"].size()) << files[i] << b["errors"].dump();
      EXPECT_EQ(contexts(b), contexts(a)) << files[i];
    }
  }
}

}  // namespace

namespace {

// The custom entities of a drawing whose application is not there (a TArch plan:
// walls, windows, columns, axes, a stair) go to DXF as proxy entities with their
// drawings: ezdxf finds every entity of the source on its layer, and each proxy's
// drawing is whole (its size, and the chain of its records up to that size with the
// count it declares), before and after a round through DWG.
TEST(DwgsmithEzdxf, CustomEntitiesKeepTheirDrawingsAsProxies) {
  if (!ezdxf_installed()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const fs::path source = lumetra::testing::SharedFile("data/dwg/libredwg/2013/gh109_1.dwg");
  if (source.empty() || !fs::exists(source)) GTEST_SKIP() << "shared folder not found";
  const ScratchDir scratch("dwgsmith_proxies_");
  const std::string first = (scratch.dir / "first.dxf").string();
  const std::string dwg = (scratch.dir / "again.dwg").string();
  const std::string again = (scratch.dir / "again.dxf").string();
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{program().string(), "dwg2dxf", source.string(), first},
        std::vector<std::string>{program().string(), "dxf2dwg", first, dwg, "--ver", "AC1027"},
        std::vector<std::string>{program().string(), "dwg2dxf", dwg, again}}) {
    const auto r = lumetra::base::RunProcess(argv);
    ASSERT_TRUE(r.Succeeded()) << argv[1] << ": " << r.errors;
  }
  const char* script = R"(
import sys, json, struct, collections, ezdxf
for path in sys.argv[1:]:
    doc = ezdxf.readfile(path)
    kinds = collections.Counter()
    proxies = collections.Counter()
    broken = 0
    for e in doc.modelspace():
        kinds[e.dxftype()] += 1
        if e.dxftype() != 'ACAD_PROXY_ENTITY':
            continue
        proxies[e.dxf.layer] += 1
        g = e.proxy_graphic or b''
        if len(g) < 8:
            broken += 1
            continue
        size, count = struct.unpack_from('<2L', g, 0)
        at, seen = 8, 0
        while at + 8 <= len(g) and seen < count:
            n = struct.unpack_from('<L', g, at)[0]
            if n < 8:
                break
            at, seen = at + n, seen + 1
        if size != len(g) or at != len(g) or seen != count:
            broken += 1
    print(json.dumps({'kinds': kinds, 'proxies': proxies, 'broken': broken, 'audit': len(doc.audit().errors)}))
)";
  const auto lines = json_lines(script, {first, again});
  ASSERT_EQ(lines.size(), 2u);
  const nlohmann::json proxies = {{"0", 2}, {"AXIS", 3}, {"COLUMN", 3}, {"STAIR", 1}, {"WALL", 9}, {"WINDOW", 7}};
  for (const nlohmann::json& seen : lines) {
    EXPECT_EQ(seen["proxies"], proxies);
    EXPECT_EQ(seen["broken"], 0);
    EXPECT_EQ(seen["audit"], 0);
    int total = 0;
    for (const auto& [kind, n] : seen["kinds"].items()) total += n.get<int>();
    EXPECT_EQ(total, 49) << seen["kinds"].dump();
  }
  EXPECT_EQ(lines[0]["kinds"], lines[1]["kinds"]);
}

}  // namespace

namespace {

// Lines of `text` that hold `needle`.
std::size_t count_lines_with(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace

// Records of kinds the DXF reader does not know (a vendor's entity, an ENDBLK
// outside any block) have no DWG form: the conversion leaves each out with a warning
// naming it and its handle, and writes the rest, which GDAL's CAD driver then reads
// with its geometry.
TEST(DwgsmithEzdxf, UnknownEntityKindsAreLeftOutByName) {
  const std::string dxf =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1018\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n5\n"
      "0\nACME_THING\n5\nABC\n8\n0\n"
      "0\nENDBLK\n5\n85\n8\n0\n"
      "0\nCIRCLE\n8\n0\n10\n3\n20\n4\n40\n2\n"
      "0\nENDSEC\n0\nEOF\n";
  const ScratchDir scratch("dwgsmith_unknown_kinds_");
  const std::string source = (scratch.dir / "source.dxf").string();
  std::ofstream(source, std::ios::binary) << dxf;
  for (const char* version : {"AC1015", "AC1018", "AC1032"}) {
    SCOPED_TRACE(version);
    const std::string out = (scratch.dir / (std::string(version) + ".dwg")).string();
    const auto r = lumetra::base::RunProcess({program().string(), "dxf2dwg", source, out, "--ver", version});
    ASSERT_TRUE(r.Succeeded()) << r.output << r.errors;
    EXPECT_NE(r.output.find("entities=2 "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("skipped=Unknown=2"), std::string::npos) << r.output;
    EXPECT_EQ(count_lines_with(r.errors, "WARNING entity=ACME_THING handle=ABC "), 1u) << r.errors;
    EXPECT_EQ(count_lines_with(r.errors, "WARNING entity=ENDBLK handle=85 "), 1u) << r.errors;
    if (std::string(version) != "AC1015" || !fs::exists("/usr/bin/ogrinfo")) continue;
    // GDAL's CAD driver reads R2000 files.
    const auto gdal = lumetra::base::RunProcess({"/usr/bin/ogrinfo", "-ro", "-al", out});
    ASSERT_TRUE(gdal.Succeeded()) << gdal.errors;
    EXPECT_NE(gdal.output.find("Feature Count: 2"), std::string::npos) << gdal.output;
    EXPECT_NE(gdal.output.find("LINESTRING Z (0 0 0,10 5 0)"), std::string::npos) << gdal.output;
    EXPECT_NE(gdal.output.find("CIRCULARSTRING Z (1 4 0,3 6 0,5 4 0,3 2 0,1 4 0)"), std::string::npos) << gdal.output;
  }
}
