#pragma once
// Test helpers for drawings that leave as DXF: what the engine holds by layer,
// and what ezdxf reads back from the files.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json.h"

#include "base/process.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

// The live entities of an open drawing by layer (UTF-8 names), walked through
// the engine's own lists, block members left out: what the converters put in.
inline std::map<std::string, int> EngineLayerCounts(void* module, void* d) {
  std::map<std::string, int> out;
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(module, name));
    if (!fn) ADD_FAILURE() << "the engine lacks " << name;
    return fn != nullptr;
  };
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
  const bool all = bind(firstLayer, "CadGetFirstLayer") & bind(nextLayer, "CadGetNextLayer") &
                   bind(layerDeleted, "CadLayerGetDeleted") & bind(layerName, "CadLayerGetNameSized") &
                   bind(firstEntity, "CadLayerGetFirstEntity") & bind(nextEntity, "CadLayerGetNextEntity") &
                   bind(entityDeleted, "CadEntityGetDeleted") & bind(firstBlock, "CadGetFirstBlock") &
                   bind(nextBlock, "CadGetNextBlock") & bind(blockFirst, "CadBlockGetFirstPtr") &
                   bind(blockNext, "CadBlockGetNextPtr") & bind(byPtr, "CadGetEntityByPtr");
  if (!all || !d) return out;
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
  return out;
}

// The same entities by the DXF type the writer's R12 form gives each kind:
// a circle, an arc, an ellipse (a polyline in R12) by the arc's subtype.
inline std::map<std::string, int> EngineR12TypeCounts(void* module, void* d) {
  std::map<std::string, int> out;
  auto sym = [&](const char* name) { return dlsym(module, name); };
  auto firstLayer = reinterpret_cast<void* (*)(void*)>(sym("CadGetFirstLayer"));
  auto nextLayer = reinterpret_cast<void* (*)(void*, void*)>(sym("CadGetNextLayer"));
  auto layerDeleted = reinterpret_cast<int (*)(void*)>(sym("CadLayerGetDeleted"));
  auto firstEntity = reinterpret_cast<void* (*)(void*)>(sym("CadLayerGetFirstEntity"));
  auto nextEntity = reinterpret_cast<void* (*)(void*, void*)>(sym("CadLayerGetNextEntity"));
  auto entityDeleted = reinterpret_cast<int (*)(void*)>(sym("CadEntityGetDeleted"));
  auto type = reinterpret_cast<int (*)(void*)>(sym("CadEntityGetType"));
  auto arcType = reinterpret_cast<int (*)(void*)>(sym("CadArcGetType"));
  auto firstBlock = reinterpret_cast<void* (*)(void*)>(sym("CadGetFirstBlock"));
  auto nextBlock = reinterpret_cast<void* (*)(void*, void*)>(sym("CadGetNextBlock"));
  auto blockFirst = reinterpret_cast<void* (*)(void*)>(sym("CadBlockGetFirstPtr"));
  auto blockNext = reinterpret_cast<void* (*)(void*, void*)>(sym("CadBlockGetNextPtr"));
  auto byPtr = reinterpret_cast<void* (*)(void*)>(sym("CadGetEntityByPtr"));
  if (!firstLayer || !nextLayer || !layerDeleted || !firstEntity || !nextEntity || !entityDeleted || !type ||
      !arcType || !firstBlock || !nextBlock || !blockFirst || !blockNext || !byPtr || !d) {
    ADD_FAILURE() << "the engine lacks an entry of the entity walk";
    return out;
  }
  std::set<void*> members;
  for (void* b = firstBlock(d); b; b = nextBlock(d, b))
    for (void* n = blockFirst(b); n; n = blockNext(b, n))
      if (void* e = byPtr(n)) members.insert(e);
  static const std::map<int, std::string> kNames = {{1, "POINT"}, {2, "LINE"}, {3, "POLYLINE"}, {5, "TEXT"},
                                                   {6, "INSERT"}};
  for (void* l = firstLayer(d); l; l = nextLayer(d, l)) {
    if (layerDeleted(l)) continue;
    for (void* e = firstEntity(l); e; e = nextEntity(l, e)) {
      if (entityDeleted(e) || members.count(e)) continue;
      const int kind = type(e);
      if (kind == 4) {
        const int sub = arcType(e);
        ++out[sub == 2 ? "ARC" : sub == 3 ? "POLYLINE" : "CIRCLE"];
      } else if (kNames.count(kind)) {
        ++out[kNames.at(kind)];
      } else {
        ++out["kind " + std::to_string(kind)];
      }
    }
  }
  return out;
}

// A Python script given the files as arguments (written into the scratch
// folder); the JSON it prints. Debian's ezdxf lives with the system's interpreter.
inline nlohmann::json RunPythonJson(const std::string& code, const std::vector<fs::path>& files,
                                    const fs::path& scratch) {
  const fs::path script = scratch / "read.py";
  std::ofstream(script) << code;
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

// ezdxf's reading of the files: audit errors and model-space counts by layer and by type.
// A document is a web of cycles: each is let go before the next is read, or
// the collector walks all of them again and again while the next one loads;
// the interpreter's own objects are frozen out of those walks. Files of the
// same bytes (a drawing exported alike from several versions) are read once.
inline nlohmann::json ReadWithEzdxf(const std::vector<fs::path>& files, const fs::path& scratch) {
  return RunPythonJson("import sys, json, collections, gc, hashlib, ezdxf\n"
                       "gc.freeze()\n"
                       "gc.disable()\n"
                       "out = {}\n"
                       "by_bytes = {}\n"
                       "for p in sys.argv[1:]:\n"
                       "    with open(p, 'rb') as f:\n"
                       "        key = hashlib.sha256(f.read()).digest()\n"
                       "    if key not in by_bytes:\n"
                       "        doc = ezdxf.readfile(p)\n"
                       "        a = doc.audit()\n"
                       "        c = collections.Counter(e.dxf.layer for e in doc.modelspace())\n"
                       "        t = collections.Counter(e.dxftype() for e in doc.modelspace())\n"
                       "        by_bytes[key] = {'errors': len(a.errors), 'layers': c, 'types': t}\n"
                       "        del doc, a\n"
                       "        gc.collect()\n"
                       "    out[p] = by_bytes[key]\n"
                       "print(json.dumps(out))\n",
                       files, scratch);
}

}  // namespace lumetra::cadio
