#include "tools/cartex/cartex_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/atomic_file.h"
#include "base/console.h"
#include "cad/include/drafcore.h"
#include "tools/cartex/converter_output.h"
#include "tools/cartex/dxf_reader.h"
#include "tools/cartex/dxf_text.h"

namespace lumetra::cartex {
namespace {

constexpr double kUp[3] = {0, 0, 1};

// Fewer records than this still to write stay where they are.
constexpr size_t kMoveAtLeast = 512;
// The records still to write move to the front once an eighth of the records held
// is written: the records of a kind that is written first stay beside at most an
// eighth of its entities in the drawing (moving at halves kept half of a million
// lines' entities beside all of their records, some 35 MiB above the finished drawing),
// for about seven moves of each record.
constexpr size_t kMoveEvery = 8;

// Gives the whole pages of a list's storage past its last record back to the
// system; the capacity stays, holding no records.
template <typename T>
void DropUnusedPages(std::vector<T>& list) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(list.data() + list.size()) + page - 1) / page * page;
  const uintptr_t to = reinterpret_cast<uintptr_t>(list.data() + list.capacity()) / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// Hands every record of one kind to write, in order, and frees the records as they
// go into the drawing, giving the freed pages back to the system (the engine takes
// memory of its own, so what the records leave free in the heap would otherwise stay
// resident beside the drawing). Once an eighth of the records held are written, the
// rest move to the front and the pages behind them go: the records held shrink
// with what is still to write while the drawing grows, so the two together stay
// near the finished drawing's size, whichever kind comes last.
template <typename T, typename Write>
void WriteKind(std::vector<T>& list, Write write) {
  size_t at = 0;
  while (at < list.size()) {
    write(list[at]);
    ++at;
    if (at * kMoveEvery >= list.size() && list.size() - at >= kMoveAtLeast) {
      const auto written = static_cast<std::ptrdiff_t>(at);
      std::move(list.begin() + written, list.end(), list.begin());
      list.erase(list.end() - written, list.end());
      DropUnusedPages(list);
      malloc_trim(0);
      at = 0;
    }
  }
  ReleaseStorage(list);
  malloc_trim(0);
}

std::string UpperCopy(std::string s) { return UpperCaseInPlace(s); }

std::string FileName(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

void AppendTriple(std::string& out, const DxfXyz& p) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "[%.17g,%.17g,%.17g]", p.x, p.y, p.z);
  out += buf;
}

enum class SideFile { kImages, kXdata };

// Pieces of a side file's text are written once they reach this size, so that the
// list of a large drawing is never held twice (as records and as one text).
constexpr size_t kSideFilePiece = 1 << 20;

// Removes the old side file; when there is something to list, writes the new one
// (`fill` appends its text to the string it is given and calls `flush` between
// records) and prints its line. A file that cannot be made names its path; one that
// fails while written prints its summary and fails.
template <typename Fill>
bool WriteSideFile(const std::filesystem::path& path, SideFile kind, size_t count, Fill fill) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (count == 0) return true;
  base::AtomicFile file;
  bool written = static_cast<bool>(file.Open(path));
  if (!written && file.failure().step == base::AtomicWriteStep::kCreateTemp) {
    lumetra::base::PrintStepError(kind == SideFile::kImages ? "images" : "xdata",
                                  "cannot write " + path.string() + ": " + file.failure().systemMessage);
    return false;
  }
  std::string out;
  auto write = [&](size_t atLeast) {
    if (out.size() < atLeast) return;
    if (written) written = static_cast<bool>(file.Write(out));
    out.clear();
  };
  fill(out, [&] { write(kSideFilePiece); });
  write(0);
  if (written) written = static_cast<bool>(file.Commit());
  const std::string name = FileName(path.string());
  if (kind == SideFile::kImages)
    std::fprintf(stderr, "images=%zu sidecar=%s\n", count, name.c_str());
  else
    std::fprintf(stderr, "xdata_entities=%zu sidecar=%s\n", count, name.c_str());
  return written;
}

}  // namespace

// The engine keeps text as given in UTF-8, so names and texts pass unchanged.
CadLayer DrawingWriter::ResolveLayer(const std::string& name, int color) {
  if (CadLayer layer = CadGetLayerByName(drawing_, name.c_str())) return layer;
  return CadAddLayer(drawing_, name.c_str(), color, 0, -1);
}

uint32_t DrawingWriter::ResolveLinetype(const std::string& name, double scale) {
  std::string upper = UpperCopy(name);
  if (name.empty() || upper == "BYLAYER" || upper == "BYBLOCK") return 0;
  std::string key = name;
  if (std::fabs(scale - 1.0) > 1e-9) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "@%g", scale);
    key += buf;
  }
  auto cached = linetypeIds_.find(key);
  if (cached != linetypeIds_.end()) return cached->second;
  CadLinetype linetype = nullptr;
  auto it = model_.linetypes.find(name);
  if (it == model_.linetypes.end() || it->second.dashes.empty() || upper == "CONTINUOUS") {
    linetype = CadGetLinetypeByName(drawing_, "Continuous");
  } else {
    std::string def = "A";
    size_t n = 0;
    for (double d : it->second.dashes) {
      if (n++ == 15) break;
      char buf[64];
      std::snprintf(buf, sizeof buf, ",%.10g", d * scale);
      def += buf;
    }
    linetype = CadGetLinetypeByName(drawing_, key.c_str());
    if (!linetype) linetype = CadAddLinetype(drawing_, key.c_str(), "", def.c_str());
    if (!linetype)
      lumetra::base::PrintStepError("linetype", "drafcore_refused name=" + key + " format=" + def);
  }
  uint32_t id = linetype ? CadLinetypeGetID(linetype) : 0;
  linetypeIds_[key] = id;
  return id;
}

int DrawingWriter::PrepareAndCreateLayers() {
  CadSetAngleUnit(0);
  CadPutPointMode(drawing_, 34);
  CadPutPointSize(drawing_, 0.5);
  for (const auto& [name, color] : model_.layerColors) ResolveLayer(name, color);
  int hidden = 0;
  for (const auto& [name, rec] : model_.layers) {
    CadLayer layer = ResolveLayer(name, rec.color);
    if (!layer) continue;
    if (!rec.linetype.empty()) {
      if (uint32_t id = ResolveLinetype(rec.linetype, 1.0)) CadLayerPutLinetypeID(layer, id);
    }
    if (rec.lineweight >= 0) CadLayerPutLineweight(layer, rec.lineweight);
    if (rec.off || rec.frozen) {
      CadLayerPutVisible(layer, 0);
      ++hidden;
    }
    if (rec.locked) CadLayerPutLock(layer, 1);
  }
  return hidden;
}

void DrawingWriter::ApplyEntityProperties(CadEnt e, DxfEntityCommon& p) {
  if (!e) return;
  if (p.color >= 1 && p.color <= 255) CadEntityPutColor(e, p.color);
  if (!p.linetype.empty()) {
    if (uint32_t id = ResolveLinetype(p.linetype, p.linetypeScale)) CadEntityPutLinetypeID(e, id);
  } else if (std::fabs(p.linetypeScale - 1.0) > 1e-9) {
    const DxfLayer* layer = model_.layers.find(p.layer);
    if (layer && !layer->linetype.empty()) {
      if (uint32_t id = ResolveLinetype(layer->linetype, p.linetypeScale)) CadEntityPutLinetypeID(e, id);
    }
  }
  if (p.lineweight >= 0) CadEntityPutLineweight(e, p.lineweight);
  if (p.invisible) CadEntityPutVisible(e, 0);
  if (!p.xdata.empty() && xdata_.size() < kMaxXdataEntries) {
    xdata_.push_back(std::move(p.xdata));  // the record is freed once it is in the drawing
    CadEntityPutUserData(e, static_cast<int32_t>(kXdataTagBase | static_cast<uint32_t>(xdata_.size())));
  }
}

int DrawingWriter::WriteEntities(CadBlock block) {
  DxfModel& m = model_;
  size_t total = m.PrimitiveCount();
  int count = 0;
  auto begin = [&](const DxfEntityCommon& p) {
    const int32_t* color = m.layerColors.find(p.layer);
    if (CadLayer layer = ResolveLayer(p.layer, color ? *color : 7)) CadSetCurLayer(drawing_, layer);
  };
  auto done = [&](CadEnt e, DxfEntityCommon& p) {
    if (block && e) CadBlockAddEntity(block, e);
    ApplyEntityProperties(e, p);
    ++count;
    if (total > 0 && count % 1024 == 0) ReportFraction("write", static_cast<double>(count) / total);
  };
  WriteKind(m.lines, [&](DxfLine& l) {
    begin(l);
    done(CadAddLine(drawing_, l.start.x, l.start.y, l.start.z, l.end.x, l.end.y, l.end.z), l);
  });
  WriteKind(m.polylines, [&](DxfPolyline& p) {
    begin(p);
    CadClearVertices();
    for (const auto& v : p.vertices) CadAddVertex(v.x, v.y, v.z, 0);
    done(CadAddPolyline(drawing_, 0, p.closed ? 1 : 0), p);
    ReleaseStorage(p.vertices);  // in the drawing now
  });
  WriteKind(m.circles, [&](DxfCircle& c) {
    begin(c);
    done(CadAddCircleA(drawing_, c.center.x, c.center.y, c.center.z, c.radius, kUp), c);
  });
  WriteKind(m.arcs, [&](DxfArc& a) {
    begin(a);
    double sweep = a.endAngle - a.startAngle;
    if (std::isfinite(sweep)) {
      sweep = std::fmod(sweep, 360.0);
      if (sweep <= 0) sweep += 360.0;
    }
    done(CadAddArcA(drawing_, a.center.x, a.center.y, a.center.z, a.radius, a.startAngle, sweep, kUp), a);
  });
  WriteKind(m.points, [&](DxfPoint& p) {
    begin(p);
    done(CadAddPoint(drawing_, p.position.x, p.position.y, p.position.z), p);
  });
  WriteKind(m.texts, [&](DxfText& t) {
    begin(t);
    if (t.height > 0) CadSetTextHeight(drawing_, t.height);
    const std::string& text = t.text;
    double pos[3] = {t.position.x, t.position.y, t.position.z};
    // The text's frame is the plane's own; the turn in that plane is the
    // text's rotation, which the drawing keeps and gives back.
    const double dir[3] = {1, 0, 0};
    CadEnt e = CadAddTextA(drawing_, text.c_str(), pos, kUp, dir);
    if (e && std::isfinite(t.rotation) && t.rotation != 0) CadTextPutAngle(e, t.rotation);
    if (e && t.alignment != 0) CadTextPutAlign(e, t.alignment);
    done(e, t);
  });
  return count;
}

int DrawingWriter::WriteBlocks() {
  std::vector<std::pair<std::string, DxfPrimitives>> blocks = std::move(model_.blocks);
  model_.blocks.clear();
  int count = 0;
  for (auto& [name, content] : blocks) {
    CadBlock block = CadAddBlock(drawing_, name.c_str(), 0, 0, 0);
    if (!block) continue;
    static_cast<DxfPrimitives&>(model_) = std::move(content);
    count += WriteEntities(block);
  }
  return count;
}

bool WriteImagesSideFile(const std::filesystem::path& drawing, const DxfModel& model) {
  std::filesystem::path path = drawing;
  path += ".images.json";
  return WriteSideFile(path, SideFile::kImages, model.images.size(), [&](std::string& out, auto flush) {
    out = "{\"version\":1,\"images\":[";
    bool first = true;
    for (const auto& im : model.images) {
      if (!first) out += ",";
      first = false;
      out += "{\"file\":";
      AppendJsonString(out, im.file);
      out += ",\"layer\":";
      AppendJsonString(out, im.layer);
      out += ",\"ins\":";
      AppendTriple(out, im.insertion);
      out += ",\"u\":";
      AppendTriple(out, im.u);
      out += ",\"v\":";
      AppendTriple(out, im.v);
      char buf[64];
      std::snprintf(buf, sizeof buf, ",\"size\":[%.17g,%.17g]}", im.size[0], im.size[1]);
      out += buf;
      flush();
    }
    out += "]}\n";
  });
}

bool WriteXdataSideFile(const std::filesystem::path& drawing, const std::vector<std::vector<DxfXdataApp>>& xdata) {
  std::filesystem::path path = drawing;
  path += ".xdata.json";
  return WriteSideFile(path, SideFile::kXdata, xdata.size(), [&](std::string& out, auto flush) {
    out = "{\"version\":1,\"tagBase\":2768240640,\"entities\":[";
    for (size_t i = 0; i < xdata.size(); ++i) {
      if (i) out += ",";
      out += "{\"tag\":" + std::to_string(i + 1) + ",\"xdata\":[";
      for (size_t a = 0; a < xdata[i].size(); ++a) {
        if (a) out += ",";
        out += "{\"app\":";
        AppendJsonString(out, xdata[i][a].app);
        out += ",\"groups\":[";
        for (size_t g = 0; g < xdata[i][a].groups.size(); ++g) {
          if (g) out += ",";
          out += "[" + std::to_string(xdata[i][a].groups[g].code) + ",";
          AppendJsonString(out, xdata[i][a].groups[g].value);
          out += "]";
        }
        out += "]}";
      }
      out += "]}";
      flush();
    }
    out += "]}\n";
  });
}

}  // namespace lumetra::cartex
