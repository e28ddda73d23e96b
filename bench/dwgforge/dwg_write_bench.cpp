// Writing DWG from the largest drawings of the shared data: MB/s of DWG written
// (bytes_per_second) per version. The drawings are read with the DWG and DXF readers
// and keep the entity kinds the writer encodes (the others would refuse the write).
// The drawings' objects are written with them. R12 (AC1009) is written from the entity
// kinds an R12 file holds. DWGFORGE_BENCH_FILE
// adds a drawing of one's own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "entities/entity.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dxf/reader/dxf_reader.h"
#include "tests/support/shared_data.h"

namespace {

namespace fs = std::filesystem;
using dwgforge::CadDocument;
using dwgforge::EntityKind;

std::optional<CadDocument> Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (path.extension() == ".dwg") {
    dwgforge::io::dwg::DwgReader reader;
    reader.data.assign(bytes.begin(), bytes.end());
    auto read = dwgforge::io::dwg::read_dwg_document(reader);
    if (read.index() != 0) return std::nullopt;
    return std::move(std::get<0>(read).first);
  }
  auto opened = dwgforge::io::dxf::open_dxf_stream(std::move(bytes));
  if (opened.index() != 0) return std::nullopt;
  auto read = dwgforge::io::dxf::read_dxf_file(std::move(std::get<0>(opened)));
  if (read.index() != 0) return std::nullopt;
  return std::move(std::get<CadDocument>(read));
}

bool HeldByR12(EntityKind kind) {
  switch (kind) {
    case EntityKind::Point: case EntityKind::Line: case EntityKind::Circle: case EntityKind::Arc:
    case EntityKind::Polyline2D: case EntityKind::Polyline3D: case EntityKind::LwPolyline: case EntityKind::Text:
    case EntityKind::Solid: case EntityKind::Face3D: case EntityKind::Insert: case EntityKind::Block:
    case EntityKind::BlockEnd: case EntityKind::AttributeDefinition:
      return true;
    default:
      return false;
  }
}

// The drawing without the entities kept whole (no DWG data for them); for R12 with
// only the entity kinds an R12 file holds.
CadDocument Writable(const CadDocument& doc, bool r12 = false) {
  CadDocument out;
  out.header = doc.header;
  out.layers = doc.layers;
  out.line_types = doc.line_types;
  out.text_styles = doc.text_styles;
  out.app_ids = doc.app_ids;
  out.dim_styles = doc.dim_styles;
  out.block_records = doc.block_records;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const auto& e = doc.entity_at(i);
    if (e.kind() != EntityKind::Unknown && (!r12 || HeldByR12(e.kind()))) out.add_entity(dwgforge::Entity(e));
  }
  // The drawing's own objects (dictionaries, extended records, styles ...) go with it.
  if (!r12) {
    for (const auto& [h, o] : doc.objects()) out.set_object(h, o);
  }
  return out;
}

void WriteDwg(benchmark::State& state, CadDocument doc, dwgforge::DwgVersion version) {
  doc.version = version;
  std::size_t bytes = 0;
  dwgforge::io::dwg::DwgWriteSummary summary;
  for (auto _ : state) {
    auto out = dwgforge::io::dwg::write_dwg_document(doc, &summary);
    if (out.index() != 0) {
      state.SkipWithError(dwgforge::format_error(std::get<dwgforge::CadError>(out)).c_str());
      return;
    }
    bytes = std::get<0>(out).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["dwg_mb"] = static_cast<double>(bytes) / 1e6;
  state.counters["entities"] = static_cast<double>(summary.entities);
  state.counters["records"] = static_cast<double>(summary.objects);
}

// The same write with a block's long runs of simple entities written one by one on
// the calling thread, or in chunks on every core (the default).
void WriteDwgRuns(benchmark::State& state, CadDocument doc, bool chunked) {
  dwgforge::io::dwg::set_dwg_entity_runs(chunked, 0);
  WriteDwg(state, std::move(doc), dwgforge::DwgVersion::AC1018);
  dwgforge::io::dwg::set_dwg_entity_runs(true, 0);
}

const bool kRegistered = [] {
  std::vector<fs::path> files;
  for (const char* relative : {"data/dwg/libredwg/2018/Dynblocks.dwg", "data/dwg/libredwg/example_2000.dwg",
                               "data/dxf/libredwg/example_2000.dxf", "data/dwg/ezdxf/807_1.dwg"}) {
    const fs::path p = lumetra::testing::SharedFile(relative);
    if (!p.empty()) files.push_back(p);
  }
  if (const char* own = std::getenv("DWGFORGE_BENCH_FILE"); own && *own) files.emplace_back(own);
  for (const fs::path& p : files) {
    std::optional<CadDocument> doc = Read(p);
    if (!doc) continue;
    CadDocument writable = Writable(*doc);
    for (auto v : {dwgforge::DwgVersion::AC1015, dwgforge::DwgVersion::AC1018, dwgforge::DwgVersion::AC1021,
                   dwgforge::DwgVersion::AC1024, dwgforge::DwgVersion::AC1027, dwgforge::DwgVersion::AC1032}) {
      const std::string name = "WriteDwg/" + p.filename().string() + "/" + std::string(dwgforge::dwg_version_code(v));
      // Real time: the page compression runs on the worker threads.
      benchmark::RegisterBenchmark(name.c_str(), WriteDwg, writable, v)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    for (bool chunked : {false, true}) {
      const std::string name = "WriteDwgEntityRuns/" + p.filename().string() + (chunked ? "/chunked" : "/one_by_one");
      benchmark::RegisterBenchmark(name.c_str(), WriteDwgRuns, writable, chunked)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    const std::string r12 = "WriteDwg/" + p.filename().string() + "/AC1009";
    benchmark::RegisterBenchmark(r12.c_str(), WriteDwg, Writable(*doc, true), dwgforge::DwgVersion::AC1009)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
