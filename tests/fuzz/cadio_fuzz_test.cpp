// Mutation run over the window program's DXF recovery reader: the text DXF
// read as group-code/value pairs, analysed and, for oversized layer tables and
// web-converter exports, written again. Seeded with real DXF files and two
// small drawings that take each of the recovery paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/cadio/dxf_recovery.h"
#include "tests/fuzz/fuzz_case.h"
#include "tests/fuzz/fuzz_engine.h"

namespace lumetra::fuzz {
namespace {

namespace fs = std::filesystem;

std::string Pair(int code, const std::string& value) { return std::to_string(code) + "\n" + value + "\n"; }

// A drawing whose LAYER table names more layers than the recovery limit, few of
// them used by the entities and the block.
std::string OversizedLayerTable() {
  std::string d = Pair(0, "SECTION") + Pair(2, "HEADER") + Pair(9, "$ACADVER") + Pair(1, "AC1015") +
                  Pair(0, "ENDSEC") + Pair(0, "SECTION") + Pair(2, "TABLES") + Pair(0, "TABLE") + Pair(2, "LAYER") +
                  Pair(70, "140");
  for (int i = 0; i < 140; ++i)
    d += Pair(0, "LAYER") + Pair(5, std::to_string(0x30 + i)) + Pair(100, "AcDbSymbolTableRecord") +
         Pair(100, "AcDbLayerTableRecord") + Pair(2, i == 0 ? "0" : "L" + std::to_string(i)) + Pair(70, "0") +
         Pair(62, "7");
  d += Pair(0, "ENDTAB") + Pair(0, "ENDSEC") + Pair(0, "SECTION") + Pair(2, "BLOCKS") + Pair(0, "BLOCK") +
       Pair(8, "0") + Pair(2, "B1") + Pair(0, "LINE") + Pair(8, "L7") + Pair(0, "ENDBLK") + Pair(0, "ENDSEC") +
       Pair(0, "SECTION") + Pair(2, "ENTITIES");
  for (const char* layer : {"L1", "L2", "L99"})
    d += Pair(0, "LINE") + Pair(8, layer) + Pair(10, "0") + Pair(20, "0") + Pair(30, "0") + Pair(11, "1.5") +
         Pair(21, "-2") + Pair(31, "0");
  return d + Pair(0, "ENDSEC") + Pair(0, "EOF");
}

// A web-converter export: 3D polylines with their vertices, a point, a text
// and one polyline left without its SEQEND.
std::string WebConverterExport() {
  std::string d = Pair(0, "SECTION") + Pair(2, "HEADER") + Pair(9, "$LASTSAVEDBY") + Pair(1, "cloudconvert") +
                  Pair(0, "ENDSEC") + Pair(0, "SECTION") + Pair(2, "TABLES") + Pair(0, "TABLE") + Pair(2, "LAYER") +
                  Pair(70, "300");
  for (const char* name : {"0", "P", "Q"})
    d += Pair(0, "LAYER") + Pair(100, "AcDbLayerTableRecord") + Pair(2, name);
  d += Pair(0, "ENDTAB") + Pair(0, "ENDSEC") + Pair(0, "SECTION") + Pair(2, "ENTITIES") + Pair(0, "POINT") +
       Pair(8, "Q") + Pair(10, "9") + Pair(20, "9") + Pair(0, "TEXT") + Pair(8, "T") + Pair(1, "text");
  for (int k = 0; k < 4; ++k) {
    const std::string layer = k % 2 ? "P" : "Q";
    d += Pair(0, "POLYLINE") + Pair(5, "A" + std::to_string(k)) + Pair(330, "1F") + Pair(100, "AcDbEntity") +
         Pair(8, layer) + Pair(6, "DASHED") + Pair(370, "25") + Pair(100, "AcDb3dPolyline") + Pair(66, "1") +
         Pair(70, "8");
    for (int v = 0; v < 3; ++v)
      d += Pair(0, "VERTEX") + Pair(8, layer) + Pair(10, std::to_string(k * 10 + v)) + Pair(20, "2.5") +
           Pair(30, std::to_string(-v)) + Pair(70, "32");
    if (k != 2) d += Pair(0, "SEQEND") + Pair(8, layer);
  }
  return d + Pair(0, "ENDSEC") + Pair(0, "EOF");
}

TEST(Fuzz, CadioDxfRecovery) {
  Campaign c;
  c.reader = "cadio_dxf_recovery";
  c.seed = 28;
  c.mutants = 300;
  // Text DXF only: the recovery reads group-code lines, and a binary DXF is
  // refused at its first line.
  for (Seed& s : SeedsFromFolder(SharedData("dxf"), {".dxf"}, 64 * 1024, 10, true))
    if (s.parts[0].bytes.rfind("AutoCAD Binary DXF", 0) != 0) c.seeds.push_back(std::move(s));
  c.seeds.push_back({"oversized layer table", {{"input.dxf", OversizedLayerTable(), true}}});
  c.seeds.push_back({"web-converter export", {{"input.dxf", WebConverterExport(), true}}});
  c.feed = [](const fs::path& folder) {
    fs::path input;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().stem() == "input") input = entry.path();
    cadio::DxfRecoveryAnalysis analysis;
    std::string error;
    cadio::RecoverConvertedDxf(input, folder / "recovered.dxf", &analysis, &error,
                               [](const std::string&) {}, [](cadio::CadImportStage, int, int, const std::string&) {});
  };
  Expect(c);
}

}  // namespace
}  // namespace lumetra::fuzz
