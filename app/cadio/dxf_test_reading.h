#pragma once
// Test helpers for drawings that leave as DXF: what the engine holds by layer,
// and what ezdxf reads back from the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "base/json.h"

#include "base/process.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

// The live entities of an open drawing by layer (UTF-8 names), walked through
// the engine's own lists, block members left out: what the converters put in.
// The walk's entries come from a table bound with every entry.
inline bool HasEntityWalk(const DrafcoreApi& api) {
  const bool all = api.CadGetFirstLayer && api.CadGetNextLayer && api.CadLayerGetDeleted && api.CadLayerGetNameSized &&
                   api.CadLayerGetFirstEntity && api.CadLayerGetNextEntity && api.CadEntityGetDeleted &&
                   api.CadEntityGetType && api.CadArcGetType && api.CadGetFirstBlock && api.CadGetNextBlock &&
                   api.CadBlockGetFirstPtr && api.CadBlockGetNextPtr && api.CadGetEntityByPtr;
  if (!all) ADD_FAILURE() << "the engine lacks an entry of the entity walk";
  return all;
}

// Each live entity of the drawing outside blocks, with its layer.
template <class Fn>
void ForEachDrawnEntity(const DrafcoreApi& api, CadDwg d, Fn&& fn) {
  if (!d || !HasEntityWalk(api)) return;
  std::set<CadEnt> members;
  for (CadBlock b = api.CadGetFirstBlock(d); b; b = api.CadGetNextBlock(d, b))
    for (CadNode n = api.CadBlockGetFirstPtr(b); n; n = api.CadBlockGetNextPtr(b, n))
      if (CadEnt e = api.CadGetEntityByPtr(n)) members.insert(e);
  for (CadLayer l = api.CadGetFirstLayer(d); l; l = api.CadGetNextLayer(d, l)) {
    if (api.CadLayerGetDeleted(l)) continue;
    for (CadEnt e = api.CadLayerGetFirstEntity(l); e; e = api.CadLayerGetNextEntity(l, e))
      if (!api.CadEntityGetDeleted(e) && !members.count(e)) fn(l, e);
  }
}

inline std::map<std::string, int> EngineLayerCounts(const DrafcoreApi& api, CadDwg d) {
  std::map<std::string, int> out;
  ForEachDrawnEntity(api, d, [&](CadLayer l, CadEnt) {
    ++out[cadhost::EngineLayerName(api, l)];
  });
  return out;
}

// The same entities by the DXF type the writer's R12 form gives each kind:
// a circle, an arc, an ellipse (a polyline in R12) by the arc's subtype.
inline std::map<std::string, int> EngineR12TypeCounts(const DrafcoreApi& api, CadDwg d) {
  std::map<std::string, int> out;
  static const std::map<int, std::string> kNames = {{1, "POINT"}, {2, "LINE"}, {3, "POLYLINE"}, {5, "TEXT"},
                                                   {6, "INSERT"}};
  ForEachDrawnEntity(api, d, [&](CadLayer, CadEnt e) {
    const int kind = api.CadEntityGetType(e);
    if (kind == 4) {
      const int sub = api.CadArcGetType(e);
      ++out[sub == 2 ? "ARC" : sub == 3 ? "POLYLINE" : "CIRCLE"];
    } else if (kNames.count(kind)) {
      ++out[kNames.at(kind)];
    } else {
      ++out["kind " + std::to_string(kind)];
    }
  });
  return out;
}

// The strings of the drawn texts, each with its count, as a DXF group holds
// them: tabs and line ends as blanks, other control characters left out.
inline std::map<std::string, int> EngineTextCounts(const DrafcoreApi& api, CadDwg d) {
  std::map<std::string, int> out;
  ForEachDrawnEntity(api, d, [&](CadLayer, CadEnt e) {
    if (api.CadEntityGetType(e) != 5) return;
    std::string text;
    for (const char c : cadhost::EngineEntityText(api, e))
      if (c == '\t' || c == '\n' || c == '\r')
        text += ' ';
      else if (static_cast<unsigned char>(c) >= 0x20)
        text += c;
    ++out[text];
  });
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

// ezdxf's reading of the files: audit errors and model-space counts by layer,
// by type and of the strings of the TEXT entities. The forms before 2007 hold the characters their code page lacks
// as \U+ escapes, which ezdxf's recovering reader decodes: it reads the files
// that hold one (the plain reader does not decode them, and its audit then
// finds a reverse solidus in a name).
// A document is a web of cycles: each is let go before the next is read, or
// the collector walks all of them again and again while the next one loads;
// the interpreter's own objects are frozen out of those walks. Files of the
// same bytes (a drawing exported alike from several versions) are read once.
inline nlohmann::json ReadWithEzdxf(const std::vector<fs::path>& files, const fs::path& scratch) {
  return RunPythonJson("import sys, json, collections, gc, hashlib, ezdxf\n"
                       "from ezdxf import recover\n"
                       "gc.freeze()\n"
                       "gc.disable()\n"
                       "out = {}\n"
                       "by_bytes = {}\n"
                       "for p in sys.argv[1:]:\n"
                       "    with open(p, 'rb') as f:\n"
                       "        data = f.read()\n"
                       "    key = hashlib.sha256(data).digest()\n"
                       "    if key not in by_bytes:\n"
                       "        doc = recover.readfile(p)[0] if b'\\\\U+' in data else ezdxf.readfile(p)\n"
                       "        a = doc.audit()\n"
                       "        c = collections.Counter(e.dxf.layer for e in doc.modelspace())\n"
                       "        t = collections.Counter(e.dxftype() for e in doc.modelspace())\n"
                       "        x = collections.Counter(e.dxf.text for e in doc.modelspace().query('TEXT'))\n"
                       "        by_bytes[key] = {'errors': len(a.errors), 'layers': c, 'types': t, 'texts': x}\n"
                       "        del doc, a\n"
                       "        gc.collect()\n"
                       "    out[p] = by_bytes[key]\n"
                       "print(json.dumps(out))\n",
                       files, scratch);
}

}  // namespace lumetra::cadio
