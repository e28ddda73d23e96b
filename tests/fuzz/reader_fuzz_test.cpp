// Mutation runs over every reader of outside files. Each case seeds its reader
// with real files from the shared data and small fixtures, then feeds it a
// fixed, deterministic set of mutants in isolated children. A reader that
// refuses a mutant with its error value passes; a crash, an escaped exception,
// a timeout or running out of memory fails the case and leaves the mutant in
// fuzz-findings/<reader>/ of the build folder.
//
// Sections, in order:
//   - seeds: repro files, octree folders, DXF, GIS and DWG record seeds
//   - DXF and GIS readers (cartex, dwgforge, gisvex)
//   - DWG files, records, modeler data and compound files
//   - engine vectors, ECW, LAS and E57
//   - octrees, bundle views, COLMAP models, block JSON, project manifests and archives
//   - ground control, camera files, photo EXIF and RPC sidecars
//   - shape fonts
#include <gdal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"

#include "pg/import/ground_point_files.h"
#include "pg/import/camera_passport.h"
#include "pg/import/exif_date.h"
#include "pg/import/rpc_formats.h"
#include "pg/import/rpc_sidecar.h"
#include "project/archive.h"
#include "project/manifest.h"
#include "drafcore.h"
#include "acis/acis.h"
#include "compound_file/ole2frame_payload.h"
#include "entities/entity.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/project_storage_records.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/sample_records_test_support.h"
#include "io/dwg/view_rep_records.h"
#include "io/dxf/writer/dxf_writer.h"
#include "io/dxf/reader/dxf_reader.h"
#include "render/shape_font.h"
#include "pg/bundle_view.h"
#include "pg/camera_file.h"
#include "pg/colmap_model.h"
#include "pg/e57_file.h"
#include "pg/las_file.h"
#include "pg/octree_reader.h"
#include "pg/photo_block.h"
#include "src/codec/header.h"
#include "src/codec/window_reader.h"
#include "tests/fuzz/fuzz_case.h"
#include "tests/fuzz/fuzz_engine.h"
#include "tests/support/octree_fuzz_input.h"
#include "tests/support/shared_data.h"
#include "tools/cartex/cartex_run.h"
#include "tools/cartex/dxf_reader.h"
#include "tools/gisvex/gisvex_run.h"
#include "tools/octor/octor_run.h"
#include "tools/trianor/control_files.h"
#include "tools/trianor/image_metadata.h"
#include "tools/trianor/output/bundle_view_file.h"

namespace lumetra::fuzz {
namespace {

namespace fs = std::filesystem;

// GDAL's drivers, registered once in this process before any campaign: every
// forked child inherits them, where each would otherwise register them all
// again (a fifth of a GDAL reader's mutant). The readers still make their own
// calls; with the drivers there they find them.
class GdalDrivers : public ::testing::Environment {
 public:
  void SetUp() override { GDALAllRegister(); }
};
[[maybe_unused]] ::testing::Environment* const kGdalDrivers = ::testing::AddGlobalTestEnvironment(new GdalDrivers);

// A folder of ../shared/repro: the files that made a reader misbehave before.
fs::path Repro(const std::string& folder) {
  const fs::path root = testing::SharedDir();
  return root.empty() ? fs::path{} : root / "repro" / folder;
}

// One seed of the files of an octree folder (the metadata as text).
Seed OctreeFolderSeed(const std::string& label, const fs::path& folder) {
  Seed s;
  s.label = label;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files)
    s.parts.push_back({file.filename().string(), ReadWholeFile(file), file.extension() == ".json"});
  return s;
}

// The single file of a one-part input.
fs::path OnlyFile(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) return entry.path();
  return {};
}

Seed TextSeed(const std::string& label, std::vector<std::pair<std::string, std::string>> files) {
  Seed s;
  s.label = label;
  for (auto& [name, text] : files) s.parts.push_back({name, text, true});
  return s;
}

// One seed of the single file `name` that `write` makes at the path it is
// given (a temporary, removed again); nothing when it fails.
std::optional<Seed> WrittenSeed(const std::string& label, const std::string& name, bool text,
                                const std::function<bool(const fs::path&)>& write) {
  const fs::path made = fs::temp_directory_path() / ("lumetra-fuzz-" + std::to_string(getpid()) + "-" + name);
  std::optional<Seed> s;
  if (write(made)) s = Seed{label, {{name, ReadWholeFile(made), text}}};
  std::error_code ec;
  fs::remove(made, ec);
  return s;
}

// ---- DXF --------------------------------------------------------------------

std::vector<Seed> DxfSeeds() {
  // Small files only: the mutants' cost grows with the seed, and the small
  // ones cover every version and the binary form.
  return SeedsFromFolder(SharedData("dxf"), {".dxf"}, 96 * 1024, 14, true);
}

TEST(Fuzz, CartexDxf) {
  Campaign c;
  c.reader = "cartex_dxf";
  c.seed = 11;
  c.mutants = 240;
  c.seeds = DxfSeeds();
  c.feed = [](const fs::path& folder) {
    cartex::DxfModel model;
    std::string error;
    cartex::ParseDxf(OnlyFile(folder), model, error, {});
  };
  Expect(c);
}

TEST(Fuzz, DwgforgeDxf) {
  Campaign c;
  c.reader = "dwgforge_dxf";
  c.seed = 12;
  c.mutants = 240;
  c.seeds = DxfSeeds();
  for (Seed& s : SeedsFromFolder(Repro("dwgsmith_dxf"), {".dxf"}, 256 * 1024, 2, true)) c.seeds.push_back(std::move(s));
  c.feed = [](const fs::path& folder) {
    const std::string bytes = ReadWholeFile(OnlyFile(folder));
    for (bool tolerant : {false, true}) {
      auto opened = dwgforge::io::dxf::open_dxf_stream(bytes);
      auto* stream = std::get_if<dwgforge::io::dxf::DxfStream>(&opened);
      if (!stream) return;
      stream->tolerant = tolerant;
      (void)dwgforge::io::dxf::read_dxf_document(std::move(*stream));
    }
  };
  Expect(c);
}

// ---- GIS layers (gisvex) ----------------------------------------------------

// One seed per GIS source of ../shared/data/gis: a shapefile with the files
// beside it (index, table, projection, code page), or a single file. Each
// part keeps its extension, which is how GDAL picks the driver.
std::vector<Seed> GisSeeds(uint64_t maxBytes) {
  const fs::path root = SharedData("gis");
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) return {};
  const std::vector<std::string> mains = {".shp", ".geojson", ".json", ".gpkg", ".gml", ".gpx", ".topojson", ".csv"};
  const std::vector<std::string> besides = {".shx", ".dbf", ".prj", ".cpg", ".xsd"};
  const std::vector<std::string> texts = {".geojson", ".json", ".gml", ".gpx", ".topojson", ".csv", ".prj", ".cpg", ".xsd"};
  auto has = [](const std::vector<std::string>& list, const std::string& ext) {
    return std::find(list.begin(), list.end(), ext) != list.end();
  };
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  std::vector<Seed> seeds;
  for (const fs::path& main : files) {
    const std::string ext = main.extension().string();
    // A CSV beside a shapefile of the same name is that layer's attribute dump.
    if (!has(mains, ext) || (ext == ".csv" && fs::exists(fs::path(main).replace_extension(".shp")))) continue;
    Seed s;
    s.label = fs::relative(main, root, ec).string();
    uint64_t bytes = 0;
    s.parts.push_back({"input" + ext, ReadWholeFile(main), has(texts, ext)});
    bytes += s.parts.back().bytes.size();
    for (const std::string& other : besides) {
      const fs::path side = fs::path(main).replace_extension(other);
      if (other == ext || !fs::is_regular_file(side, ec)) continue;
      s.parts.push_back({"input" + other, ReadWholeFile(side), has(texts, other)});
      bytes += s.parts.back().bytes.size();
    }
    if (bytes <= maxBytes) seeds.push_back(std::move(s));
  }
  return seeds;
}

TEST(Fuzz, GisvexLayers) {
  Campaign c;
  c.reader = "gisvex_layers";
  c.seed = 27;
  c.mutants = 240;
  c.seeds = GisSeeds(128 * 1024);
  c.feed = [](const fs::path& folder) {
    fs::path input;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string ext = entry.path().extension().string();
      if (entry.path().stem() == "input" && ext != ".shx" && ext != ".dbf" && ext != ".prj" && ext != ".cpg" &&
          ext != ".xsd")
        input = entry.path();
    }
    if (input.empty()) return;
    gisvex::RunGisvex({"--list", input.string()});
    gisvex::RunGisvex({input.string(), (folder / "out.vec").string()});
  };
  Expect(c);
}

// ---- DWG --------------------------------------------------------------------

TEST(Fuzz, DwgforgeDwg) {
  Campaign c;
  c.reader = "dwgforge_dwg";
  c.seed = 13;
  c.mutants = 240;
  // The smaller drawings of every container: R2000 locator files and the paged
  // 2004 to 2018 ones.
  c.seeds = SeedsFromFolder(SharedData("dwg"), {".dwg"}, 180 * 1024, 12, false);
  // The R11/R12 road and the R13/R14 locator files as well.
  for (const char* older : {"dwg/libredwg/r11", "dwg/libredwg/r14"}) {
    for (Seed& s : SeedsFromFolder(SharedData(older), {".dwg"}, 64 * 1024, 2, false)) c.seeds.push_back(std::move(s));
  }
  c.feed = [](const fs::path& folder) {
    const std::string bytes = ReadWholeFile(OnlyFile(folder));
    dwgforge::io::dwg::DwgReader reader;
    reader.data.assign(bytes.begin(), bytes.end());
    (void)dwgforge::io::dwg::read_dwg_document(reader);
  };
  Expect(c);
}

// Records no drawing of the shared data holds (drawing views with their companions,
// a VBA project's storage, a spatial index) added to a small drawing (libredwg's
// 2018/Point.dwg) and written by our writer as DWG of 2000, 2004 and 2018 and as DXF,
// with a drawing that holds document options (libredwg's 2000/PolyLine2D.dwg); and
// the view and storage bodies alone, as their data and handle streams, where every
// mutant lands in the record reader.
std::vector<Seed> DwgRecordSeeds() {
  namespace dwg = dwgforge::io::dwg;
  std::vector<Seed> seeds;
  const fs::path base = SharedData("dwg") / "libredwg" / "2018" / "Point.dwg";
  // The drawings are made from a shared corpus file; without the shared data only the
  // bodies below are fed.
  std::optional<dwgforge::CadDocument> doc;
  if (fs::exists(base)) doc = dwg::testing::read_dwg_file(base);
  if (doc && !dwg::testing::add_sample_views(*doc).empty() && !dwg::testing::add_sample_project(*doc).empty()) {
    for (dwgforge::DwgVersion v : {dwgforge::DwgVersion::AC1015, dwgforge::DwgVersion::AC1018, dwgforge::DwgVersion::AC1032}) {
      doc->version = v;
      auto written = dwg::write_dwg_document(*doc, nullptr);
      if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&written))
        seeds.push_back({std::string("Point.dwg with views and a VBA project, ") + std::string(dwgforge::dwg_version_code(v)),
                         {{"drawing.dwg", std::string(bytes->begin(), bytes->end()), false}}});
    }
    dwgforge::io::dxf::DxfWriteOptions options;
    options.leave_out_unwritten = true;
    auto dxf = dwgforge::io::dxf::write_dxf_bytes(*doc, options);
    if (const auto* text = std::get_if<std::string>(&dxf))
      seeds.push_back({"Point.dwg with views and a VBA project as DXF", {{"drawing.dxf", *text, true}}});
  }
  const fs::path options_file = SharedData("dwg") / "libredwg" / "2000" / "PolyLine2D.dwg";
  if (fs::exists(options_file))
    seeds.push_back({"PolyLine2D.dwg (document options)", {{"drawing.dwg", ReadWholeFile(options_file), false}}});
  // The bodies, in the 2004 form (texts among the values).
  const auto kept = [](dwgforge::Handle h) { return h; };
  auto body = [&](const std::string& kind, const std::function<void(dwg::testing::SplitStreams&)>& write) {
    dwg::testing::SplitStreams streams(dwgforge::DwgVersion::AC1018);
    write(streams);
    streams.read();
    seeds.push_back({kind + " body",
                     {{kind + ".data", std::string(streams.data_bytes.begin(), streams.data_bytes.end()), false},
                      {kind + ".handles", std::string(streams.handle_bytes.begin(), streams.handle_bytes.end()), false}}});
  };
  body("view", [&](dwg::testing::SplitStreams& s) { dwg::write_view_rep_body(s.data, s.handles, dwg::testing::full_view(0x1F), kept); });
  body("project", [&](dwg::testing::SplitStreams& s) {
    dwgforge::StubObject project;
    project.kind = dwgforge::StubObjectKind::VbaProject;
    project.data = dwgforge::VbaProject{dwg::testing::project_payload()};
    dwg::write_project_storage_record_body(s.data, project, kept);
  });
  return seeds;
}

TEST(Fuzz, DwgforgeDwgRecords) {
  Campaign c;
  c.reader = "dwgforge_dwg_records";
  c.seed = 15;
  c.mutants = 240;
  c.seeds = DwgRecordSeeds();
  const bool corpus = fs::exists(SharedData("dwg") / "libredwg" / "2018" / "Point.dwg");
  // Two bodies always; with the shared data also the drawing in three DWG versions and DXF.
  ASSERT_GE(c.seeds.size(), corpus ? 6u : 2u) << "the sample drawing could not be made";
  // The written drawings must reach the record readers: each reads back with its views
  // and its project.
  for (const Seed& s : c.seeds) {
    if (s.parts[0].name != "drawing.dwg" || s.label.find("views") == std::string::npos) continue;
    dwgforge::io::dwg::DwgReader reader;
    reader.data.assign(s.parts[0].bytes.begin(), s.parts[0].bytes.end());
    auto read = dwgforge::io::dwg::read_dwg_document(reader);
    auto* ok = std::get_if<std::pair<dwgforge::CadDocument, dwgforge::io::dwg::DwgReadSummary>>(&read);
    ASSERT_NE(ok, nullptr) << s.label;
    std::set<dwgforge::StubObjectKind> kinds;
    for (const auto& [h, o] : ok->first.objects())
      if (const auto* st = o.get_if<dwgforge::StubObject>()) kinds.insert(st->kind);
    EXPECT_TRUE(kinds.count(dwgforge::StubObjectKind::ViewRep) && kinds.count(dwgforge::StubObjectKind::VbaProject)) << s.label;
  }
  c.feed = [](const fs::path& folder) {
    namespace dwg = dwgforge::io::dwg;
    for (const char* kind : {"view", "project"}) {
      if (!fs::exists(folder / (std::string(kind) + ".data"))) continue;
      const std::string data = ReadWholeFile(folder / (std::string(kind) + ".data"));
      const std::string handles = ReadWholeFile(folder / (std::string(kind) + ".handles"));
      dwg::BitReader d(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), dwgforge::DwgVersion::AC1018);
      dwg::BitReader h(reinterpret_cast<const std::uint8_t*>(handles.data()), handles.size(), dwgforge::DwgVersion::AC1018);
      dwg::ObjectBody in{d, h, dwgforge::DwgVersion::AC1018, 0x40};
      if (std::string(kind) == "view") (void)dwg::read_view_rep(in);
      else (void)dwg::read_project_storage_record(in, dwgforge::StubObjectKind::VbaProject, {}, 0);
      return;
    }
    const fs::path file = OnlyFile(folder);
    const std::string bytes = ReadWholeFile(file);
    if (file.extension() == ".dxf") {
      auto opened = dwgforge::io::dxf::open_dxf_stream(bytes);
      if (auto* stream = std::get_if<dwgforge::io::dxf::DxfStream>(&opened))
        (void)dwgforge::io::dxf::read_dxf_document(std::move(*stream));
      return;
    }
    dwg::DwgReader reader;
    reader.data.assign(bytes.begin(), bytes.end());
    (void)dwg::read_dwg_document(reader);
  };
  Expect(c);
}

// The modeler data of the example drawings' solids: SAT text from the R2000
// drawing, SAB bytes from the 2004 one and from the 2018 one's data-storage section,
// each parsed, written and transformed.
TEST(Fuzz, DwgforgeModelerData) {
  Campaign c;
  c.reader = "dwgforge_acis";
  c.seed = 14;
  c.mutants = 240;
  for (const char* version : {"2000", "2004", "2018"}) {
    const fs::path file = SharedData("dwg") / "libredwg" / (std::string("example_") + version + ".dwg");
    if (!fs::exists(file)) continue;
    const std::string bytes = ReadWholeFile(file);
    dwgforge::io::dwg::DwgReader reader;
    reader.data.assign(bytes.begin(), bytes.end());
    auto read = dwgforge::io::dwg::read_dwg_document(reader);
    auto* ok = std::get_if<std::pair<dwgforge::CadDocument, dwgforge::io::dwg::DwgReadSummary>>(&read);
    if (ok == nullptr) continue;
    for (std::size_t i = 0; i < ok->first.entity_count() && c.seeds.size() < 6; ++i) {
      const auto* s = ok->first.entity_at(i).get_if<dwgforge::Solid3D>();
      if (s == nullptr) continue;
      const auto& a = s->acis_data;
      if (a.sat_data.empty() && a.sab_data.empty()) continue;
      Seed seed;
      seed.label = std::string("example_") + version + " solid";
      if (a.is_binary) seed.parts.push_back({"body.sab", std::string(a.sab_data.begin(), a.sab_data.end()), false});
      else seed.parts.push_back({"body.sat", a.sat_data, true});
      c.seeds.push_back(std::move(seed));
    }
  }
  c.feed = [](const fs::path& folder) {
    const fs::path file = OnlyFile(folder);
    const std::string bytes = ReadWholeFile(file);
    dwgforge::AcisData data;
    data.is_binary = file.extension() == ".sab";
    if (data.is_binary) data.sab_data.assign(bytes.begin(), bytes.end());
    else data.sat_data = bytes;
    if (data.is_binary) {
      auto parsed = dwgforge::acis::sab::parse_sab(data.sab_data);
      if (auto* p = std::get_if<dwgforge::acis::sab::Parsed>(&parsed)) (void)dwgforge::acis::writer::write_sat(p->document);
    } else {
      auto parsed = dwgforge::acis::parser::parse_sat(data.sat_data);
      if (auto* d = std::get_if<dwgforge::acis::AcisDocument>(&parsed)) (void)dwgforge::acis::sab::write_sab(*d);
    }
    dwgforge::acis::apply_transform(data, {{{0, -1, 0, 5}, {1, 0, 0, 6}, {0, 0, 2, 7}}});
  };
  Expect(c);
}

// Compound files as OLE frames and the VBA project carry them: an OLE frame's data
// (its corner header and a VBA project's storage, with a stream in the mini stream
// and one in sectors) and a bare compound file, read, written and read again.
TEST(Fuzz, DwgforgeCompoundFile) {
  using dwgforge::CompoundFile;
  dwgforge::StructuredStoragePayload tree;
  tree.compound_file = CompoundFile{};
  dwgforge::CompoundStorage inner;
  inner.name = "VBA";
  // A project's "dir" records (code page, module name, stream name, offset 0, module
  // end) and the module's compressed source.
  const std::vector<std::uint8_t> records{3, 0, 2, 0, 0, 0, 0xE4, 4, 25, 0, 1, 0, 0, 0, 'M', 26, 0, 1, 0, 0, 0,
                                          'M', 49, 0, 4, 0, 0, 0, 0, 0, 0, 0, 43, 0, 0, 0, 0, 0};
  const std::string source(5000, 'x');
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::vector<std::uint8_t>>>{
           {"dir", dwgforge::vba::compress_ovba_raw(records)},
           {"M", dwgforge::vba::compress_ovba_raw(std::vector<std::uint8_t>(source.begin(), source.end()))}}) {
    dwgforge::CompoundStream stream;
    stream.name = name;
    stream.content = dwgforge::binary_records_from_bytes(bytes);
    inner.entries.push_back({stream});
  }
  tree.compound_file->root.entries.push_back({inner});
  const std::vector<std::uint8_t> file = CompoundFile::to_bytes(tree);
  // The seed must reach the module reader.
  const dwgforge::StructuredStoragePayload check = CompoundFile::from_bytes(file);
  ASSERT_TRUE(check.compound_file);
  const auto& project = std::get<dwgforge::CompoundStorage>(check.compound_file->root.entries.at(0).value);
  ASSERT_TRUE(std::any_of(project.entries.begin(), project.entries.end(), [](const dwgforge::CompoundEntry& e) {
    const auto* s = std::get_if<dwgforge::CompoundStream>(&e.value);
    return s != nullptr && std::holds_alternative<dwgforge::VbaModuleStream>(s->content);
  }));
  dwgforge::Ole2FramePayload frame;
  frame.storage = CompoundFile::from_bytes(file);
  frame.envelope = dwgforge::Ole2FrameEnvelope{};
  frame.upper_left_corner = {1, 8, 0};
  frame.lower_right_corner = {6, 2, 0};
  const std::vector<std::uint8_t> ole = dwgforge::ole2frame_data_bytes(frame);
  Campaign c;
  c.reader = "dwgforge_compound_file";
  c.seed = 21;
  c.mutants = 240;
  c.seeds = {{"storage tree", {{"storage.bin", std::string(file.begin(), file.end()), false}}},
             {"OLE frame data", {{"frame.bin", std::string(ole.begin(), ole.end()), false}}}};
  c.feed = [](const fs::path& folder) {
    const std::string bytes = ReadWholeFile(OnlyFile(folder));
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    const dwgforge::Ole2FramePayload payload = dwgforge::parse_ole2frame_payload(data);
    (void)CompoundFile::from_bytes(dwgforge::ole2frame_data_bytes(payload));
  };
  Expect(c);
}

// ---- the engine's drawing ---------------------------------------------------

TEST(Fuzz, EngineVec) {
  // Drawings written by cartex from a few real DXF files, made in a child so
  // the engine's state stays out of the parent that forks every mutant.
  const fs::path made = fs::temp_directory_path() / ("lumetra-fuzz-vec-seeds-" + std::to_string(getpid()));
  fs::create_directories(made);
  std::vector<Seed> dxf = SeedsFromFolder(SharedData("dxf"), {".dxf"}, 48 * 1024, 6, false);
  std::vector<Seed> seeds;
  for (size_t i = 0; i < dxf.size(); ++i) {
    const fs::path in = made / ("in" + std::to_string(i) + ".dxf");
    const fs::path out = made / ("out" + std::to_string(i) + ".vec");
    WriteWholeFile(in, dxf[i].parts[0].bytes);
    RunInChild([&] { cartex::RunCartex({in.string(), out.string()}); }, ChildLimits{}, made / "log.txt");
    if (fs::exists(out) && fs::file_size(out) > 0)
      seeds.push_back({dxf[i].label + " via cartex", {{"input.vec", ReadWholeFile(out), false}}});
  }
  fs::remove_all(made);
  for (Seed& s : SeedsFromFolder(Repro("drafcore_vec"), {".vec"}, 256 * 1024, 4, false))
    seeds.push_back({s.label, {{"input.vec", std::move(s.parts[0].bytes), false}}});

  Campaign c;
  c.reader = "engine_vec";
  c.seed = 13;
  c.mutants = 200;
  c.seeds = seeds;
  c.feed = [](const fs::path& folder) {
    CadSetAngleUnit(0);
    CadDwg dwg = CadCreate(0);
    if (!dwg) return;
    CadFileOpen(dwg, nullptr, (folder / "input.vec").c_str(), 1);
    CadDelete(dwg);
  };
  Expect(c);
}

// ---- ECW --------------------------------------------------------------------

TEST(Fuzz, TilewaveEcw) {
  Campaign c;
  c.reader = "tilewave_ecw";
  c.seed = 14;
  c.mutants = 300;
  c.seeds = SeedsFromFolder(SharedData("ecw"), {".ecw"}, 1 << 20, 8, false);
  c.feed = [](const fs::path& folder) {
    using namespace tilewave;
    auto source = FileSource::Open(OnlyFile(folder).string());
    if (!source) return;
    auto header = ReadCodestreamHeader(*source);
    if (!header) return;
    // The whole image at most 128 pixels across: every level down to the
    // chosen one is decoded, as a conversion would.
    const uint32_t w = header->width, h = header->height;
    if (w == 0 || h == 0) return;
    const uint32_t ow = std::min<uint32_t>(w, 128), oh = std::min<uint32_t>(h, 128);
    auto reader = OpenWindowReader(*header, 0, 0, w, h, ow, oh, 0, oh);
    if (!reader) return;
    std::vector<uint8_t> row(static_cast<size_t>(ow) * SamplesPerPixel(header->colour_model, header->band_count));
    for (uint32_t r = 0; r < oh; ++r)
      if (!ReadOutputRow(*reader, row.data(), row.size())) return;
  };
  Expect(c);
}

// ---- point clouds -----------------------------------------------------------

TEST(Fuzz, LasFile) {
  Campaign c;
  c.reader = "las_file";
  c.seed = 15;
  c.mutants = 400;
  c.seeds = SeedsFromFolder(SharedData("las"), {".las"}, 64 * 1024, 16, false);
  // The headers that once sized gigabytes from their counts.
  for (Seed& s : SeedsFromFolder(Repro("las_file"), {".las"}, 64 * 1024, 4, false)) c.seeds.push_back(std::move(s));
  c.feed = [](const fs::path& folder) {
    pg::LasFileReader reader;
    std::string error;
    if (!reader.Open(OnlyFile(folder), &error)) return;
    std::vector<pg::LasPoint> points;
    reader.Read(0, std::min<uint64_t>(reader.info().pointCount, 5000), points, &error);
  };
  Expect(c);
}

TEST(Fuzz, E57File) {
  Campaign c;
  c.reader = "e57_file";
  c.seed = 17;
  c.mutants = 400;
  c.seeds = SeedsFromFolder(SharedData("e57"), {".e57"}, 64 * 1024, 16, false);
  for (Seed& s : SeedsFromFolder(Repro("e57"), {".e57"}, 64 * 1024, 4, false)) c.seeds.push_back(std::move(s));
  c.feed = [](const fs::path& folder) {
    const fs::path file = OnlyFile(folder);
    pg::e57src::Probe probe;
    std::string error;
    pg::e57src::ProbeFile(file, probe, &error);
    // Most mutants fail their page checksum; with the checksums made right
    // again the same bytes reach the XML and packet decoders.
    std::string bytes = ReadWholeFile(file);
    for (size_t at = 0; at + 1024 <= bytes.size(); at += 1024) {
      const uint32_t crc = pg::e57src::PageChecksum(reinterpret_cast<const uint8_t*>(&bytes[at]), 1020);
      for (int b = 0; b < 4; ++b) bytes[at + 1020 + b] = static_cast<char>(crc >> (24 - 8 * b));
    }
    WriteWholeFile(file, bytes);
    pg::e57src::Probe fixed;
    pg::e57src::ProbeFile(file, fixed, &error);
  };
  Expect(c);
}

TEST(Fuzz, OctreeReader) {
  // Octrees built by octor from small real LAS files, in a child.
  const fs::path made = fs::temp_directory_path() / ("lumetra-fuzz-octree-seeds-" + std::to_string(getpid()));
  fs::create_directories(made);
  std::vector<Seed> seeds;
  const fs::path las = SharedData("las");
  if (las.empty()) GTEST_SKIP() << "shared data not found: the octree seeds are built from its LAS files";
  for (const char* name : {"liblas/srs_utm17.las", "laspy/autzen.las", "pdal/las_1.2-empty-geotiff-vlrs.las"}) {
    const fs::path out = made / fs::path(name).stem();
    RunInChild([&] { octree::RunOctor({"--input", (las / name).string(), "--output", out.string(), "--threads", "1", "--in-memory"}); },
               ChildLimits{}, made / "log.txt");
    const fs::path tree = out / "octree";
    if (!fs::exists(tree / "hierarchy.bin")) {
      ADD_FAILURE() << "octor made no octree from " << name << ": " << ReadWholeFile(made / "log.txt");
      continue;
    }
    seeds.push_back(OctreeFolderSeed(std::string(name) + " via octor", tree));
  }
  fs::remove_all(made);
  // The folders that once allocated 4 GiB for one blob or overflowed a
  // float-to-int conversion, and the inputs of the earlier fuzzing (u32
  // length + metadata, u32 length + hierarchy, then the blob file).
  if (const fs::path repro = Repro("octree_reader"); !repro.empty()) {
    for (const char* folder : {"blobsize-4GiB-octree", "ubsan-gridResolution-octree"}) {
      if (fs::is_directory(repro / folder)) seeds.push_back(OctreeFolderSeed(folder, repro / folder));
    }
    std::vector<fs::path> inputs{repro / "ubsan-gridResolution-libfuzzer-input.bin"};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(repro / "timeouts-libfuzzer", ec)) inputs.push_back(entry.path());
    for (const fs::path& input : inputs) {
      if (!fs::is_regular_file(input)) continue;
      const auto split = testing::SplitOctreeFuzzInput(ReadWholeFile(input));
      Seed s;
      s.label = input.filename().string();
      s.parts = {{"octree_metadata.json", split.metadata, true}, {"hierarchy.bin", split.hierarchy, false},
                 {"octree.bin", split.blob, false}};
      seeds.push_back(std::move(s));
    }
  }

  Campaign c;
  c.reader = "octree_reader";
  c.seed = 16;
  c.mutants = 300;
  c.seeds = seeds;
  c.feed = [](const fs::path& folder) {
    pg::OctreeReader reader;
    std::string error;
    if (!reader.Open(folder, &error)) return;
    reader.ReadAllNodes([](int32_t, const pg::TilePointData&) { return true; }, &error, 1);
  };
  Expect(c);
}

// ---- blocks and orientations ------------------------------------------------

TEST(Fuzz, BundleView) {
  pg::BundleView view;
  view.crs = "EPSG:32632";
  view.gsd = 0.031;
  view.sigma0 = 0.9;
  view.verdict = 1;
  pg::BundleViewImage image;
  image.name = "IMG 0001";
  image.oriented = true;
  image.centre = {500000.5, 5000000.25, 312.5};
  image.widthPx = 6000;
  image.heightPx = 4000;
  image.fxPx = 8000;
  image.hasSigma = true;
  image.hasGnss = true;
  image.observations = 1234;
  view.images = {image, pg::BundleViewImage{}, image};
  view.tiePoints = {{1, 2, 3, 0.5f, 7}, {4, 5, 6, 0, 65535}, {7, 8, 9, 1, 2}};
  pg::BundleViewGroundPoint ground;
  ground.name = "GCP 12";
  ground.estimated = true;
  ground.imageCount = 5;
  view.groundPoints = {ground, ground};
  std::string error;
  const std::optional<Seed> s =
      WrittenSeed("written block summary", "bundle_view.bin", false,
                  [&](const fs::path& made) { return at::WriteBundleView(made, view, &error); });
  ASSERT_TRUE(s) << error;

  Campaign c;
  c.reader = "bundle_view";
  c.seed = 17;
  c.mutants = 400;
  c.seeds = {*s};
  c.feed = [](const fs::path& folder) {
    pg::BundleView back;
    std::string message;
    pg::ReadBundleView(folder / "bundle_view.bin", back, &message);
  };
  Expect(c);
}

TEST(Fuzz, ColmapModel) {
  Campaign c;
  c.reader = "colmap_model";
  c.seed = 18;
  c.mutants = 400;
  c.seeds = {TextSeed(
      "text model",
      {{"cameras.txt",
        "# Camera list\n\n"
        "1 FULL_OPENCV 4000 3000 3000 3001 2000 1500 0.1 0.2 0.01 0.02 0.3 0 0 0\n"
        "2 PINHOLE 100 80 50 50 50 40 99\n"
        "3 SIMPLE_RADIAL 640 480 500 320 240 0.01\n"},
       {"images.txt",
        "# Image list\n"
        "1 1 0 0 0 0 0 -10 1 flight 2/IMG 0001.JPG\n"
        "10 20 1 -1 30 40 7\n"
        "2 1 0 0 0 1 0 -10 2 b.jpg\n"
        "5 6 1 7 8 1\n"
        "3 0.7071 0 0.7071 0 2 1 -9 3 c.jpg\n"
        "12 13 7 14 15 -1\n"},
       {"points3D.txt",
        "7 1 2 3 255 0 0 0.5 1 0 2 0 3 0\n"
        "1 4 5 6 0 255 0 0.25 1 1 2 1\n"},
       {"crs.txt", "EPSG:32632\n"}})};
  c.feed = [](const fs::path& folder) {
    importers::ColmapReadOptions options;
    options.sparseFolder = folder;
    options.imagesFolder = "/images";
    std::string error;
    importers::ReadColmapModel(options, &error);
  };
  Expect(c);
}

TEST(Fuzz, BlockJson) {
  pg::PhotoBlock block;
  block.sourceFormat = "fuzz";
  block.epsg = 32632;
  pg::FrameCamera camera;
  camera.name = "cam";
  camera.widthPx = 4000;
  camera.heightPx = 3000;
  camera.fxPx = camera.fyPx = 5000;
  camera.cxPx = 2000.5;
  camera.cyPx = 1500.25;
  camera.k1 = -0.0123;
  camera.radialStep = 0.05;
  camera.radialNodes[0] = 0.001;
  block.cameras = {camera, camera};
  for (int i = 0; i < 3; ++i) {
    pg::BlockImage image;
    image.label = "IMG_" + std::to_string(i);
    image.sourcePath = "images/IMG_" + std::to_string(i) + ".jpg";
    image.camera = i % 2;
    image.pose.center = {500000.0 + i * 50, 5000000, 300};
    image.hasRollingShutter = i == 1;
    if (i == 2) {
      image.gridW = 2;
      image.gridH = 2;
      image.inverseDepth = {0.001f, 0.002f, 0.003f, 0.004f};
    }
    block.images.push_back(image);
  }
  std::string error;
  const std::optional<Seed> s = WrittenSeed("written block", "block.json", true,
                                            [&](const fs::path& made) { return block.Write(made, &error); });
  ASSERT_TRUE(s) << error;

  Campaign c;
  c.reader = "block_json";
  c.seed = 19;
  c.mutants = 400;
  c.seeds = {*s};
  c.feed = [](const fs::path& folder) {
    std::string message;
    pg::ReadPhotoBlock(folder / "block.json", &message);
  };
  Expect(c);
}

// ---- the project ------------------------------------------------------------

TEST(Fuzz, ProjectManifest) {
  project::ProjectManifest manifest;
  manifest.author = "surveyor";
  manifest.name = "Fuzz";
  manifest.description = "two clouds";
  project::ProjectManifest::Normalize(manifest);
  Seed s{"default manifest",
         {{"project.json", project::ProjectManifest::Dump(manifest, true), true}}};

  Campaign c;
  c.reader = "manifest";
  c.seed = 20;
  c.mutants = 400;
  c.seeds = {s};
  c.feed = [](const fs::path& folder) {
    try {
      const auto m = project::ProjectManifest::Parse(ReadWholeFile(folder / "project.json"));
      (void)project::ProjectManifest::Validate(m);
      (void)project::ProjectManifest::Dump(m, false);
    } catch (const nlohmann::json::exception&) {
      // the documented refusal
    }
  };
  Expect(c);
}

TEST(Fuzz, ProjectArchive) {
  const fs::path made = fs::temp_directory_path() / ("lumetra-fuzz-archive-" + std::to_string(getpid()));
  fs::create_directories(made / "project" / "cad");
  WriteWholeFile(made / "project" / "project.json", "{\"name\": \"Fuzz\"}\n");
  WriteWholeFile(made / "project" / "cad" / "drawing.vec", std::string(3000, 'v'));
  WriteWholeFile(made / "project" / "notes.txt", "survey notes\n");
  ASSERT_TRUE(project::CreateArchive(made / "project", made / "a.qv3d"));
  Seed s{"written archive", {{"a.qv3d", ReadWholeFile(made / "a.qv3d"), false}}};
  fs::remove_all(made);

  Campaign c;
  c.reader = "project_archive";
  c.seed = 21;
  c.mutants = 400;
  c.seeds = {s};
  c.feed = [](const fs::path& folder) {
    std::string entry;
    project::ReadArchiveEntry(folder / "a.qv3d", "project.json", entry);
    project::ExtractArchive(folder / "a.qv3d", folder / "out");
  };
  Expect(c);
}

// ---- ground control and cameras ----------------------------------------------

TEST(Fuzz, GroundControlFiles) {
  Campaign c;
  c.reader = "ground_control";
  c.seed = 22;
  c.mutants = 400;
  c.seeds = {TextSeed("point and measure lists",
                      {{"gcp_points.txt",
                        "# name x y h sx sy sh kind\n"
                        "G1 500000.5 5000000.25 312.5 0.02 0.02 0.03 gcp\n"
                        "G2\t500100\t5000100\t315\t0.02\t0.02\t0.03\tcheck off\n"
                        "C3;500200;5000050;310;0.01;0.01;0.02;CP\n"},
                       {"gcp_measures.txt",
                        "G1 IMG_0001 2000.5 1500.25\n"
                        "G1 IMG_0002 1800 1400 auto\n"
                        "G2,IMG_0002,100,200\n"}})};
  c.feed = [](const fs::path& folder) {
    for (const char* name : {"gcp_points.txt", "gcp_measures.txt"}) {
      const std::string text = ReadWholeFile(folder / name);
      size_t begin = 0;
      while (begin <= text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        (void)photoimport::ReadGroundPointLine(line, true);
        (void)photoimport::ReadGroundPointLine(line, false);
        (void)photoimport::ReadMeasureLine(line);
        begin = end + 1;
      }
    }
    std::vector<at::AtImage> images(2);
    images[0].name = "IMG_0001";
    images[1].name = "IMG_0002";
    std::vector<at::GroundPoint> points;
    std::string error;
    at::ReadGroundPoints(folder / "gcp_points.txt", folder / "gcp_measures.txt", images, points, &error);
  };
  Expect(c);
}

TEST(Fuzz, CameraFiles) {
  Campaign c;
  c.reader = "camera_files";
  c.seed = 23;
  c.mutants = 400;
  auto key = [](const std::string& k, const std::string& v) { return k + std::string(17 - k.size(), ' ') + v + "\n"; };
  c.seeds = {TextSeed("calibration files",
                      {{"camera.bcc",
                        "camera name  Fuzz cam\nw  4000\nh  3000\nps  0.005\nc  50\nppx  2000\nppy  1500\nk1  0\n"},
                       {"camera.cvc", key("v", "101") + key("w", "4000") + key("h", "3000") + key("ps", "0.005") +
                                          key("cx", "10000") + key("cy", "10000.5") + key("ppx", "2000") +
                                          key("ppy", "1500") + key("k1", "0.001") + key("k2", "0") +
                                          key("k3", "0") + key("t1", "0") + key("t2", "0") +
                                          key("camera name", "Fuzz cvc")}})};
  c.feed = [](const fs::path& folder) {
    std::string error;
    importers::ReadCameraFile(folder / "camera.bcc", &error);
    importers::ReadCameraPassport(folder / "camera.bcc", &error);
    importers::ReadCameraPassport(folder / "camera.cvc", &error);
  };
  Expect(c);
}

// ---- photos, satellite sidecars and shape fonts -----------------------------

// The head of each photo: the capture date reader looks no further than its
// first 64 KiB, and the metadata read only needs the header segments.
TEST(Fuzz, PhotoExif) {
  std::vector<Seed> seeds;
  for (const char* folder : {"photos/opensfm_berlin/images", "photos/seneca_repeat"}) {
    const fs::path dir = SharedData(folder);
    if (dir.empty() || !fs::is_directory(dir)) continue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".jpg") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (size_t i = 0; i < files.size() && i < 3; ++i) {
      std::string bytes = ReadWholeFile(files[i]);
      bytes.resize(std::min<size_t>(bytes.size(), 64 * 1024));
      seeds.push_back({files[i].filename().string(), {{"photo.jpg", bytes, false}}});
    }
  }
  Campaign c;
  c.reader = "photo_exif";
  c.seed = 24;
  c.mutants = 300;
  c.seeds = seeds;
  c.feed = [](const fs::path& folder) {
    (void)photoimport::ReadExifCaptureDate(folder / "photo.jpg");
    const at::ImageMetadata m = at::ReadImageMetadata((folder / "photo.jpg").string());
    (void)at::ParseCaptureTime(m.dateTimeOriginal, m.subSecTimeOriginal);
    // The XMP packet sits in the head as plain text.
    at::DroneXmp drone;
    (void)at::ParseDroneXmp(ReadWholeFile(folder / "photo.jpg"), drone);
  };
  Expect(c);
}

TEST(Fuzz, RpcSidecar) {
  std::vector<Seed> seeds;
  const fs::path dir = SharedData("satellite/s2p/input_triplet");
  if (!dir.empty() && fs::is_directory(dir))
    for (const char* name : {"img_01_RPC_from_tiff_tags.txt", "img_02_RPC_from_tiff_tags.txt"})
      if (fs::exists(dir / name)) seeds.push_back({name, {{"scene_RPC.TXT", ReadWholeFile(dir / name), true}}});
  // The same model as the XML leaves of a DigitalGlobe-style file.
  if (!seeds.empty()) {
    std::string xml = "<?xml version=\"1.0\"?>\n<isd><RPB><IMAGE>\n";
    const std::string& text = seeds[0].parts[0].bytes;
    size_t begin = 0;
    while (begin < text.size()) {
      size_t end = text.find('\n', begin);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(begin, end - begin);
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        const std::string key = line.substr(0, colon);
        xml += "<" + key + ">" + line.substr(colon + 1) + "</" + key + ">\n";
      }
      begin = end + 1;
    }
    xml += "</IMAGE></RPB></isd>\n";
    seeds.push_back({"xml leaves", {{"scene_RPC.TXT", xml, true}}});
  }
  Campaign c;
  c.reader = "rpc_sidecar";
  c.seed = 25;
  c.mutants = 300;
  c.seeds = seeds;
  c.feed = [](const fs::path& folder) {
    std::string error;
    const fs::path rpc = folder / "scene_RPC.TXT";
    (void)importers::ReadRpcSidecar(folder / "scene.tif", 37000, 36000, importers::BuiltinRpcFormats(), &error, rpc);
    (void)importers::FindRpcSidecar(folder / "scene.tif");
  };
  Expect(c);
}

namespace shapes {

void Put16(std::string& b, unsigned v) {
  b.push_back(char(v & 0xFF));
  b.push_back(char((v >> 8) & 0xFF));
}

// A compiled shapes file: header text, count, the (number, length) index and
// the definitions; one glyph of each kind of command.
std::string CompiledShapes() {
  const std::vector<std::pair<unsigned, std::string>> defs = {
      {0, std::string("tiny\0\x01\0\0\0", 8)},
      {65, std::string("A\0\x01\x14\x10\0", 6)},
      {67, std::string("\0\x02\x05\x10\x05\x10\x06\x06\x01\x14\0", 11)},
      {68, std::string("\0\x01\x0a\x01\x04\0", 6)},
      {69, std::string("\0\x01\x0c\x02\0\x7f\0", 7)},
      {70, std::string("\0\x07\x41\x02\x08\x03\0\x01\x14\0", 10)},
      {71, std::string("\0\x01\x0d\x02\0\x7f\x02\0\x7f\0\0\0", 12)},
  };
  std::string b = std::string("AutoCAD-86 shapes 1.0\r\n\x1a", 24) + std::string(4, '\0');
  Put16(b, unsigned(defs.size()));
  for (const auto& d : defs) {
    Put16(b, d.first);
    Put16(b, unsigned(d.second.size()));
  }
  for (const auto& d : defs) b += d.second;
  return b;
}

std::string Bigfont() {
  std::string b("AutoCAD-86 bigfont 1.0\r\n\x1a", 25);
  const unsigned infoAt = 27 + 6 + 8;
  Put16(b, 3);
  Put16(b, 6);
  Put16(b, infoAt & 0xFFFF);
  Put16(b, infoAt >> 16);
  Put16(b, 0x8141);
  Put16(b, 5);
  Put16(b, (infoAt + 6) & 0xFFFF);
  Put16(b, (infoAt + 6) >> 16);
  b += std::string("info\0\x01", 6);
  b += std::string("\0\x01\x14\x10\0", 5);
  return b;
}

std::string Unifont() {
  std::string b("AutoCAD-86 unifont 1.0\r\n\x1a", 25);
  Put16(b, 2);
  Put16(b, 0);
  Put16(b, 6);
  b += std::string("u\0\x02\0\0\0", 6);
  Put16(b, 0x41);
  Put16(b, 5);
  b += std::string("A\0\x01\x24\0", 5);
  return b;
}

}  // namespace shapes

TEST(Fuzz, ShapeFont) {
  Campaign c;
  c.reader = "shape_font";
  c.seed = 26;
  c.mutants = 400;
  c.seeds = {{"compiled shapes", {{"font.shx", shapes::CompiledShapes(), false}}},
             {"bigfont", {{"font.shx", shapes::Bigfont(), false}}},
             {"unifont", {{"font.shx", shapes::Unifont(), false}}},
             TextSeed("shape source",
                      {{"font.shp", "*UNIFONT,6,source font\n2,0,2,0,0,0\n"
                                    "*00041,6,UCA\n1,014,(2,-3),-012,0\n"
                                    "*66,4,bee\n1,0x14,0\n"
                                    "*67,9,arcs\n1,10,(1,-034),11,(0,100,0,2,012),0\n"
                                    "*68,8,sub\n7,041,2,8,(1,1),1,0\n"}})};
  c.feed = [](const fs::path& folder) {
    for (const char* name : {"font.shx", "font.shp"}) {
      const fs::path path = folder / name;
      if (!fs::exists(path)) continue;
      CShapeFont font;
      if (font.Load(path.string().c_str()) != 1) continue;
      (void)vdVcfFromShapeFont(font, &font, "fuzz");
    }
  };
  Expect(c);
}

}  // namespace
}  // namespace lumetra::fuzz
