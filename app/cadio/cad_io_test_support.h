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

#include <nlohmann/json.hpp>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_test_path.h"
#include "app/cadio/drawing_files.h"
#include "app/cadio/dxf_export.h"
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
    setenv("QV3D_DWGSMITH", (bin_ / "dwgsmith").c_str(), 1);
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
  void* ImportAndOpen(const fs::path& input, DrafcoreApi& api, std::string* error) {
    if (!Import(input, error)) return nullptr;
    api = LoadEngineEntriesForTest();
    void* d = api.module ? api.CadCreate(0) : nullptr;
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
    void* d = api.CadCreate(0);
    EXPECT_TRUE(api.CadFileOpen(d, nullptr, vec.c_str(), 1));
    DxfExportCounts counts;
    std::string error;
    EXPECT_GE(WriteDrawingDxf(api, d, dxf, {}, nullptr, &error, &counts), 0) << error;
    api.CadDelete(d);
    return counts;
  }

  // The live entities of a drawing file by layer (UTF-8 names), walked through
  // the engine's own lists: what the converters put into the drawing. Block
  // members are not counted.
  std::map<std::string, int> LayerCounts(const fs::path& vec) {
    DrafcoreApi api = LoadEngineEntriesForTest();
    std::map<std::string, int> out;
    if (!api.module) {
      ADD_FAILURE() << "no engine";
      return out;
    }
    auto bind = [&](auto& fn, const char* name) { fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(api.module, name)); };
    void* (*firstLayer)(void*) = nullptr;
    void* (*nextLayer)(void*, void*) = nullptr;
    int (*layerDeleted)(void*) = nullptr;
    int (*layerName)(void*, char*, int) = nullptr;
    void* (*firstEntity)(void*) = nullptr;
    void* (*nextEntity)(void*, void*) = nullptr;
    int (*entityDeleted)(void*) = nullptr;
    void* (*firstBlock)(void*) = nullptr;
    void* (*nextBlock)(void*, void*) = nullptr;
    void* (*blockFirst)(void*) = nullptr;
    void* (*blockNext)(void*, void*) = nullptr;
    void* (*byPtr)(void*) = nullptr;
    bind(firstLayer, "CadGetFirstLayer"), bind(nextLayer, "CadGetNextLayer"), bind(layerDeleted, "CadLayerGetDeleted");
    bind(layerName, "CadLayerGetNameSized"), bind(firstEntity, "CadLayerGetFirstEntity");
    bind(nextEntity, "CadLayerGetNextEntity"), bind(entityDeleted, "CadEntityGetDeleted");
    bind(firstBlock, "CadGetFirstBlock"), bind(nextBlock, "CadGetNextBlock"), bind(blockFirst, "CadBlockGetFirstPtr");
    bind(blockNext, "CadBlockGetNextPtr"), bind(byPtr, "CadGetEntityByPtr");
    void* d = api.CadCreate(0);
    EXPECT_TRUE(api.CadFileOpen(d, nullptr, vec.c_str(), 1)) << vec;
    std::set<void*> members;
    for (void* b = firstBlock(d); b; b = nextBlock(d, b))
      for (void* n = blockFirst(b); n; n = blockNext(b, n))
        if (void* e = byPtr(n)) members.insert(e);
    for (void* l = firstLayer(d); l; l = nextLayer(d, l)) {
      if (layerDeleted(l)) continue;
      char name[512] = {};
      layerName(l, name, sizeof name);
      for (void* e = firstEntity(l); e; e = nextEntity(l, e))
        if (!entityDeleted(e) && !members.count(e)) ++out[name];
    }
    api.CadDelete(d);
    return out;
  }

  // ezdxf's reading of the files: audit errors and model-space counts by layer.
  nlohmann::json Ezdxf(const std::vector<fs::path>& files) {
    return Python("import sys, json, collections, ezdxf\n"
                  "out = {}\n"
                  "for p in sys.argv[1:]:\n"
                  "    doc = ezdxf.readfile(p)\n"
                  "    a = doc.audit()\n"
                  "    c = collections.Counter(e.dxf.layer for e in doc.modelspace())\n"
                  "    out[p] = {'errors': len(a.errors), 'layers': c}\n"
                  "print(json.dumps(out))\n",
                  files);
  }

  // A Python script given the files as arguments; the JSON it prints.
  nlohmann::json Python(const std::string& code, const std::vector<fs::path>& files) {
    const fs::path script = folder_ / "read.py";
    std::ofstream(script) << code;
    // Debian's ezdxf lives with the system's interpreter.
    std::error_code ec;
    const std::string python = fs::exists("/usr/bin/python3", ec) ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv{python, script.string()};
    for (const fs::path& f : files) argv.push_back(f.string());
    const base::ProcessResult r = base::RunProcess(argv);
    if (!r.Succeeded()) {
      ADD_FAILURE() << "python: " << r.errors;
      return {};
    }
    return nlohmann::json::parse(r.output);
  }

  fs::path bin_, folder_;
};

}  // namespace lumetra::cadio
