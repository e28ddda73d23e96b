#pragma once
// The fixture of the drawing import and export tests: the engine and the
// converters of this build, a project folder of the test's own, and ezdxf
// reading exported DXF files back.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_test_path.h"
#include "app/cadio/drawing_files.h"
#include "app/cadio/dxf_export.h"
#include "app/cadio/dxf_test_reading.h"
#include "app/cadio/import_front_end.h"
#include "base/process.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

class CadIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path engine = TestEngineLibrary();
    bin_ = engine.parent_path();
    setenv("QV3D_DRAFCORE", engine.c_str(), 1);
    setenv("QV3D_CARTEX", (bin_ / "cartex").c_str(), 1);
    setenv("QV3D_GISVEX", (bin_ / "gisvex").c_str(), 1);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    folder_ = fs::temp_directory_path() / ("cadio_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (!std::getenv("CADIO_KEEP_FILES")) fs::remove_all(folder_);
  }

  bool Import(const fs::path& input, std::string* error, std::vector<std::string>* lines = nullptr) {
    return ImportDrawingIntoProject(
        folder_, "cad/drawing.vec", input, error,
        [lines](const std::string& l) {
          if (lines) lines->push_back(l);
        },
        nullptr, nullptr, {});
  }
  fs::path Drawing() const { return folder_ / "cad" / "drawing.vec"; }

  // Imports the file into the project drawing and opens that drawing in the
  // engine; the drawing (CadDelete it), or null with the reason.
  CadDwg ImportAndOpen(const fs::path& input, DrafcoreApi& api, std::string* error) {
    if (!Import(input, error)) return nullptr;
    api = LoadEngineEntriesForTest();
    CadDwg d = api.module ? api.CadCreate(0) : nullptr;
    if (d && !api.CadFileOpen(d, nullptr, Drawing().c_str(), 1)) {
      api.CadDelete(d);
      d = nullptr;
    }
    if (!d && error) *error = "the engine cannot open " + Drawing().string();
    return d;
  }

  // Exports a drawing file through the engine; the writer's counts.
  DxfExportCounts Export(const fs::path& vec, const fs::path& dxf) {
    DrafcoreApi api = LoadEngineEntriesForTest();
    EXPECT_NE(api.module, nullptr);
    CadDwg d = api.CadCreate(0);
    EXPECT_TRUE(api.CadFileOpen(d, nullptr, vec.c_str(), 1));
    DxfExportCounts counts;
    std::string error;
    EXPECT_GE(WriteDrawingDxf(api, d, dxf, {}, nullptr, &error, &counts), 0) << error;
    api.CadDelete(d);
    return counts;
  }

  // The live entities of a drawing file by layer (see EngineLayerCounts).
  std::map<std::string, int> LayerCounts(const fs::path& vec) { return Counts(vec, EngineLayerCounts); }
  // The same by the DXF type of the R12 export (see EngineR12TypeCounts).
  std::map<std::string, int> TypeCounts(const fs::path& vec) { return Counts(vec, EngineR12TypeCounts); }
  // The strings of the drawing's texts (see EngineTextCounts).
  std::map<std::string, int> TextCounts(const fs::path& vec) { return Counts(vec, EngineTextCounts); }
  std::map<std::string, int> Counts(const fs::path& vec, std::map<std::string, int> (*count)(const DrafcoreApi&, CadDwg)) {
    DrafcoreApi api = LoadEngineEntriesForTest();
    if (!api.module) {
      ADD_FAILURE() << "no engine";
      return {};
    }
    CadDwg d = api.CadCreate(0);
    EXPECT_TRUE(api.CadFileOpen(d, nullptr, vec.c_str(), 1)) << vec;
    std::map<std::string, int> out = count(api, d);
    api.CadDelete(d);
    return out;
  }

  nlohmann::json Ezdxf(const std::vector<fs::path>& files) { return ReadWithEzdxf(files, folder_); }
  nlohmann::json Python(const std::string& code, const std::vector<fs::path>& files) {
    return RunPythonJson(code, files, folder_);
  }

  fs::path bin_, folder_;
};

}  // namespace lumetra::cadio
