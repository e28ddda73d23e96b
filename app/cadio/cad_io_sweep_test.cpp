// Every DXF and GIS file of the shared data through the import and the export
// again, one case per folder of the shared data.
#include <algorithm>
#include <cstdio>
#include <map>

#include "app/cadio/cad_io_test_support.h"
#include "tests/support/shared_data.h"

namespace lumetra::cadio {
namespace {

std::vector<std::string> SharedFolders() {
  std::vector<std::string> out;
  for (const char* kind : {"data/dxf", "data/gis"}) {
    const fs::path root = ::lumetra::testing::SharedFile(kind);
    if (root.empty()) continue;
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.is_directory()) out.push_back(std::string(kind) + "/" + entry.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  if (out.empty()) out.push_back("none");
  return out;
}

class CadIoSweep : public CadIoTest, public ::testing::WithParamInterface<std::string> {};

// Each file either comes into a new project drawing or fails with a reason the
// operator is shown (and no drawing); each drawing that came in is exported
// again with every entity the converter put in, and ezdxf reads the export
// without audit errors and with the written entities on the same layers, of
// the types their kinds are written as, and with every text whole.
TEST_P(CadIoSweep, ImportsAndExportsAgain) {
  LUMETRA_REQUIRE_SHARED(root, GetParam());
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && IsImportableDrawing(entry.path()) && LowerExtension(entry.path()) != ".json")
      inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  std::vector<fs::path> exports;
  std::map<std::string, std::map<std::string, int>> written, types, texts;
  int imported = 0, refused = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const fs::path project = folder_ / std::to_string(i);
    std::string error;
    const bool ok = ImportDrawingIntoProject(project, "cad/drawing.vec", inputs[i], &error, nullptr, nullptr,
                                             nullptr, {});
    if (!ok) {
      ++refused;
      EXPECT_STRNE(ImportFailureReasonKey(error), "cad.file_fail.why.other") << inputs[i] << ": " << error;
      EXPECT_FALSE(fs::exists(project / "cad" / "drawing.vec")) << inputs[i];
      continue;
    }
    ++imported;
    const fs::path out = project / "export.dxf";
    const DxfExportCounts counts = Export(project / "cad" / "drawing.vec", out);
    EXPECT_EQ(counts.unsupported, 0) << inputs[i];
    // Every entity the converter put in leaves on its layer (named as a layer
    // name can be: the characters DXF forbids in names as underscores).
    std::map<std::string, int> put;
    for (const auto& [name, n] : LayerCounts(project / "cad" / "drawing.vec")) put[DxfNameUtf8(name)] += n;
    EXPECT_EQ(put, (std::map<std::string, int>(counts.byLayer.begin(), counts.byLayer.end()))) << inputs[i];
    exports.push_back(out);
    written[out.string()] = std::map<std::string, int>(counts.byLayer.begin(), counts.byLayer.end());
    types[out.string()] = TypeCounts(project / "cad" / "drawing.vec");
    texts[out.string()] = TextCounts(project / "cad" / "drawing.vec");
  }
  std::printf("%s: imported %d, refused %d of %zu files\n", GetParam().c_str(), imported, refused, inputs.size());
  if (exports.empty()) return;
  const nlohmann::json read = Ezdxf(exports);
  for (const fs::path& out : exports) {
    ASSERT_TRUE(read.contains(out.string())) << out;
    EXPECT_EQ(read[out.string()]["errors"], 0) << out;
    const auto layers = read[out.string()]["layers"].get<std::map<std::string, int>>();
    EXPECT_EQ(layers, written[out.string()]) << out;
    // Each entity as the DXF type of its kind.
    const auto kinds = read[out.string()]["types"].get<std::map<std::string, int>>();
    EXPECT_EQ(kinds, types[out.string()]) << out;
    // Each text whole, in whatever script.
    EXPECT_EQ(read[out.string()]["texts"], nlohmann::json(texts[out.string()])) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(SharedData, CadIoSweep, ::testing::ValuesIn(SharedFolders()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace lumetra::cadio
