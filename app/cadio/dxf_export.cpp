#include "app/cadio/dxf_export.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "base/atomic_file.h"
#include "base/text.h"

namespace lumetra::cadio {

namespace {

// The entries the writer reads, typed by the engine's own header and bound by
// name from the engine module.
#define DXF_READ_ENTRIES(X)                                                                                     \
  X(CadGetFirstLayer) X(CadGetNextLayer) X(CadLayerGetNameSized) X(CadLayerGetColor) X(CadLayerGetVisible)     \
  X(CadLayerGetDeleted) X(CadLayerGetID) X(CadLayerGetFirstEntity) X(CadLayerGetNextEntity)                    \
  X(CadLayerCountEntities) X(CadEntityGetType) X(CadEntityGetDeleted) X(CadEntityGetColor)                     \
  X(CadLineGetPoint1) X(CadLineGetPoint2) X(CadPlineGetNumVers) X(CadPlineGetVer) X(CadPlineGetClosed)         \
  X(CadArcGetCenter) X(CadArcGetRadius) X(CadArcGetType) X(CadArcGetStartAngle) X(CadArcGetAngle) X(CadArcGen) \
  X(CadPointGetCoord) X(CadTextGetText) X(CadTextGetLen) X(CadTextGetX) X(CadTextGetY) X(CadTextGetZ)           \
  X(CadTextGetHeight) X(CadTextGetAngle) X(CadInsBlockGetBlockID) X(CadInsBlockGetPoint)                      \
  X(CadInsBlockGetScaleX) X(CadInsBlockGetScaleY) X(CadInsBlockGetScaleZ) X(CadInsBlockGetAngle)              \
  X(CadGetFirstBlock) X(CadGetNextBlock) X(CadBlockGetName) X(CadBlockGetID) X(CadBlockGetBase)                \
  X(CadBlockGetFirstPtr) X(CadBlockGetNextPtr) X(CadGetEntityByPtr) X(CadEntityGetLayerID) X(CadEntityGetID)

struct ReadApi {
#define DXF_READ_FIELD(name) decltype(&::name) name = nullptr;
  DXF_READ_ENTRIES(DXF_READ_FIELD)
#undef DXF_READ_FIELD
  void Bind(void* module) {
#define DXF_READ_BIND(name) name = module ? reinterpret_cast<decltype(&::name)>(dlsym(module, #name)) : nullptr;
    DXF_READ_ENTRIES(DXF_READ_BIND)
#undef DXF_READ_BIND
  }
};

constexpr int kPoint = 1, kLine = 2, kPolyline = 3, kArc = 4, kText = 5, kInsert = 6;

using XdataGroups = std::vector<std::pair<int, std::string>>;

class GroupWriter {
 public:
  // The extended data of the entity being written: the entity's head (its
  // first group 0) takes it over, and it goes out before the next group 0, so
  // that it ends the entity's own groups.
  void SetEntityXdata(XdataGroups groups) { current_ = std::move(groups); }
  int XdataEntities() const { return xdataEntities_; }

  void Group(int code, const std::string& value) {
    if (code == 0) {
      XdataGroups pending = std::move(pending_);
      pending_.clear();
      for (const auto& [c, text] : pending) Line(c, text);
      Line(code, value);
      if (!current_.empty()) {
        pending_ = std::move(current_);
        current_.clear();
        ++xdataEntities_;
      }
      return;
    }
    Line(code, value);
  }
  void Group(int code, int value) { Group(code, std::to_string(value)); }
  void Real(int code, double value) {
    if (!std::isfinite(value)) value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    Group(code, text);
  }
  void Point(int base, double x, double y, double z) {
    Real(base, x);
    Real(base + 10, y);
    Real(base + 20, z);
  }
  std::string& Text() { return out_; }

 private:
  void Line(int code, const std::string& value) {
    char head[16];
    std::snprintf(head, sizeof head, "%3d\n", code);
    out_ += head;
    out_ += value;
    out_ += '\n';
  }

  std::string out_;
  XdataGroups current_, pending_;
  int xdataEntities_ = 0;
};

}  // namespace

std::string DxfName(const std::string& name) {
  const std::string text = DxfText(name);
  // Names take no escapes: a character the code page lacks becomes '_'.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\\U+") == 0) {
      i += 2;
      while (i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))) ++i;
      out += '_';
    } else {
      out += text[i];
    }
  }
  for (char& c : out)
    if (std::string_view("<>/\":;?*|=`").find(c) != std::string_view::npos) c = '_';
  return out.empty() ? std::string("0") : out;
}

namespace {

struct LayerRecord {
  std::string name;  // as written
  std::string utf8;  // the same name before the code page
  int colour = 7;
  bool off = false;
};

struct Writer {
  const ReadApi& r;
  void* drawing;
  GroupWriter g;
  std::map<uint32_t, LayerRecord> layers;
  std::map<uint32_t, std::string> blockNames;
  DxfExportCounts counts;
  std::string application;  // empty: no extended data
  std::shared_ptr<const qv3d::cad::CadEntityAttributeSource> featureSource;

  const LayerRecord& LayerOf(void* e) {
    static const LayerRecord zero{"0", "0"};
    if (!r.CadEntityGetLayerID) return zero;
    auto it = layers.find(r.CadEntityGetLayerID(e));
    return it == layers.end() ? zero : it->second;
  }

  void Common(void* e, const std::string& layer) {
    g.Group(8, layer);
    if (r.CadEntityGetColor) {
      const int colour = r.CadEntityGetColor(e);
      if (colour >= 0 && colour <= 255) g.Group(62, colour);  // 256 ByLayer is the default
    }
  }

  void WritePolyline(void* e, const std::string& layer, const std::vector<std::array<double, 3>>& points,
                     bool closed) {
    g.Group(0, "POLYLINE");
    Common(e, layer);
    g.Group(66, 1);
    g.Point(10, 0, 0, 0);
    g.Group(70, (closed ? 1 : 0) | 8);
    for (const auto& p : points) {
      g.Group(0, "VERTEX");
      g.Group(8, layer);
      g.Point(10, p[0], p[1], p[2]);
      g.Group(70, 32);
    }
    g.Group(0, "SEQEND");
    g.Group(8, layer);
  }

  // The extended data of an entity: its code and values as the feature
  // source gives them, none without a code.
  XdataGroups EntityXdata(void* e) const {
    if (application.empty() || !featureSource || !r.CadEntityGetID) return {};
    lumetra::features::FeatureEntry entry;
    if (!featureSource->EntityAttributes(r.CadEntityGetID(e), entry) || entry.code.empty()) return {};
    XdataGroups groups{{1001, application}, {1000, DxfXdataString("FEATURE_CODE", entry.code)}};
    for (const auto& [name, value] : entry.values)
      if (!name.empty()) groups.emplace_back(1000, DxfXdataString(name, value));
    return groups;
  }

  // One entity; true when it was written. An entity that is not written
  // leaves its extended data behind.
  bool Entity(void* e, const std::string& layerOverride = {}) {
    if (!e || (r.CadEntityGetDeleted && r.CadEntityGetDeleted(e))) return false;
    g.SetEntityXdata(EntityXdata(e));
    const bool written = EntityGroups(e, layerOverride);
    g.SetEntityXdata({});
    return written;
  }

  bool EntityGroups(void* e, const std::string& layerOverride) {
    const std::string layer = layerOverride.empty() ? LayerOf(e).name : layerOverride;
    double x = 0, y = 0, z = 0;
    switch (r.CadEntityGetType(e)) {
      case kPoint:
        if (!r.CadPointGetCoord) break;
        r.CadPointGetCoord(e, &x, &y, &z);
        g.Group(0, "POINT");
        Common(e, layer);
        g.Point(10, x, y, z);
        return true;
      case kLine: {
        if (!r.CadLineGetPoint1 || !r.CadLineGetPoint2) break;
        double b[3];
        r.CadLineGetPoint1(e, &x, &y, &z);
        r.CadLineGetPoint2(e, &b[0], &b[1], &b[2]);
        g.Group(0, "LINE");
        Common(e, layer);
        g.Point(10, x, y, z);
        g.Point(11, b[0], b[1], b[2]);
        return true;
      }
      case kPolyline: {
        if (!r.CadPlineGetNumVers || !r.CadPlineGetVer) break;
        const int n = r.CadPlineGetNumVers(e);
        if (n < 2) {
          ++counts.skipped;
          return false;
        }
        std::vector<std::array<double, 3>> points(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
          int flag = 0;
          r.CadPlineGetVer(e, i, &points[i][0], &points[i][1], &points[i][2], &flag);
        }
        WritePolyline(e, layer, points, r.CadPlineGetClosed && r.CadPlineGetClosed(e));
        return true;
      }
      case kArc: {
        if (!r.CadArcGetCenter || !r.CadArcGetRadius || !r.CadArcGetType) break;
        const int kind = r.CadArcGetType(e);
        r.CadArcGetCenter(e, &x, &y, &z);
        const double radius = r.CadArcGetRadius(e);
        if (kind == 1 || kind == 2) {
          g.Group(0, kind == 1 ? "CIRCLE" : "ARC");
          Common(e, layer);
          g.Point(10, x, y, z);
          g.Real(40, radius);
          if (kind == 2 && r.CadArcGetStartAngle && r.CadArcGetAngle) {
            double start = r.CadArcGetStartAngle(e), sweep = r.CadArcGetAngle(e);
            if (sweep < 0) {
              start += sweep;
              sweep = -sweep;
            }
            g.Real(50, std::fmod(start, 360.0));
            g.Real(51, std::fmod(start + sweep, 360.0));
          }
          return true;
        }
        // An ellipse has no R12 form: its outline as a polyline.
        if (!r.CadArcGen) break;
        std::vector<double> buffer(3 * 721);
        int count = 0;
        r.CadArcGen(e, buffer.data(), &count, 721);
        if (count < 2) break;
        std::vector<std::array<double, 3>> points(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) points[i] = {buffer[3 * i], buffer[3 * i + 1], buffer[3 * i + 2]};
        WritePolyline(e, layer, points, false);
        return true;
      }
      case kText: {
        if (!r.CadTextGetText || !r.CadTextGetX) break;
        const int len = r.CadTextGetLen ? std::clamp(r.CadTextGetLen(e), 0, 1 << 20) : 4096;
        std::string text(static_cast<size_t>(len) + 1, '\0');
        r.CadTextGetText(e, text.data(), static_cast<int>(text.size()));
        text.resize(std::strlen(text.c_str()));
        g.Group(0, "TEXT");
        Common(e, layer);
        g.Point(10, r.CadTextGetX(e), r.CadTextGetY(e), r.CadTextGetZ(e));
        g.Real(40, r.CadTextGetHeight ? r.CadTextGetHeight(e) : 1.0);
        g.Group(1, DxfText(text));
        if (r.CadTextGetAngle) g.Real(50, r.CadTextGetAngle(e));
        return true;
      }
      case kInsert: {
        if (!r.CadInsBlockGetBlockID || !r.CadInsBlockGetPoint) break;
        auto it = blockNames.find(r.CadInsBlockGetBlockID(e));
        if (it == blockNames.end()) break;
        r.CadInsBlockGetPoint(e, &x, &y, &z);
        g.Group(0, "INSERT");
        Common(e, layer);
        g.Group(2, it->second);
        g.Point(10, x, y, z);
        if (r.CadInsBlockGetScaleX) g.Real(41, r.CadInsBlockGetScaleX(e));
        if (r.CadInsBlockGetScaleY) g.Real(42, r.CadInsBlockGetScaleY(e));
        if (r.CadInsBlockGetScaleZ) g.Real(43, r.CadInsBlockGetScaleZ(e));
        if (r.CadInsBlockGetAngle) g.Real(50, r.CadInsBlockGetAngle(e));
        return true;
      }
      default: break;
    }
    ++counts.unsupported;
    return false;
  }
};

}  // namespace

std::string DxfText(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      if (c >= 0x20) out += static_cast<char>(c);
      ++i;
      continue;
    }
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    uint32_t cp = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : c & 0x1F;
    bool ok = len > 1 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (!ok) {
      cp = 0xFFFD;
      len = 1;
    }
    // Windows-1252 where it has the character, else the escape.
    const std::string one = ok ? base::EncodeCodePage(utf8.substr(i, static_cast<size_t>(len)), 1252) : "?";
    if (one.size() == 1 && one != "?") {
      out += one;
    } else {
      char esc[16];
      std::snprintf(esc, sizeof esc, "\\U+%04X", cp);
      out += esc;
    }
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string DxfXdataString(const std::string& key, const std::string& original) {
  std::string value = original;
  for (char& c : value)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  std::string text = DxfText(key + "=" + value);
  while (text.size() >= 256 && !value.empty()) {
    size_t cut = value.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    value.resize(cut);
    text = DxfText(key + "=" + value);
  }
  return text;
}

int32_t WriteDrawingDxf(const DrafcoreApi& api, void* drawing, const std::filesystem::path& path,
                        const DxfExportOptions& options, const DxfProgress& progress, std::string* error,
                        DxfExportCounts* counts) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return -1;
  };
  if (!drawing) return fail("no CAD drawing loaded");
  ReadApi r;
  r.Bind(api.module);
  if (!r.CadGetFirstLayer || !r.CadGetNextLayer || !r.CadLayerGetNameSized || !r.CadLayerGetFirstEntity ||
      !r.CadLayerGetNextEntity || !r.CadEntityGetType || !r.CadLineGetPoint1 || !r.CadLineGetPoint2 ||
      !r.CadPlineGetNumVers || !r.CadPlineGetVer || !r.CadArcGetCenter || !r.CadArcGetRadius ||
      !r.CadPointGetCoord || !r.CadTextGetText)
    return fail("drafcore lacks the entity read API (rebuild Drafcore)");
  Writer w{r, drawing, {}, {}, {}, {}, {}, {}};
  if (options.featureSource && r.CadEntityGetID) {
    const std::string app = options.featureSource->ApplicationName();
    const bool valid = !app.empty() && app.size() <= 31 && std::all_of(app.begin(), app.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
    if (!valid) return fail("invalid XDATA application name '" + app + "'");
    w.application = app;
    w.featureSource = options.featureSource;
  }

  // Layers, in the engine's order; names made unique after sanitising.
  std::vector<void*> layerHandles;
  std::set<std::string> used;
  int total = 0;
  for (void* l = r.CadGetFirstLayer(drawing); l && layerHandles.size() <= 65536; l = r.CadGetNextLayer(drawing, l)) {
    if (r.CadLayerGetDeleted && r.CadLayerGetDeleted(l)) continue;
    char name[512] = {};
    r.CadLayerGetNameSized(l, name, sizeof name);
    LayerRecord rec;
    rec.name = DxfName(name);
    std::string suffix;
    for (int k = 2; used.count(rec.name); ++k) {
      suffix = "_" + std::to_string(k);
      rec.name = DxfName(name) + suffix;
    }
    used.insert(rec.name);
    rec.utf8 = base::DecodeCodePage(rec.name, 1252);
    if (r.CadLayerGetColor) {
      const int c = r.CadLayerGetColor(l);
      rec.colour = c >= 1 && c <= 255 ? c : 7;
    }
    rec.off = r.CadLayerGetVisible && !r.CadLayerGetVisible(l);
    w.layers[r.CadLayerGetID ? r.CadLayerGetID(l) : static_cast<uint32_t>(layerHandles.size())] = rec;
    layerHandles.push_back(l);
    if (r.CadLayerCountEntities) total += std::max(0, r.CadLayerCountEntities(l));
  }

  // Blocks and their members (members are written inside the block only).
  struct Block {
    void* handle;
    std::string name;
    std::vector<void*> members;
  };
  std::vector<Block> blocks;
  std::set<void*> members;
  if (r.CadGetFirstBlock && r.CadGetNextBlock && r.CadBlockGetName && r.CadBlockGetID && r.CadBlockGetFirstPtr &&
      r.CadBlockGetNextPtr && r.CadGetEntityByPtr) {
    std::set<std::string> blockUsed;
    for (void* b = r.CadGetFirstBlock(drawing); b && blocks.size() <= 65536; b = r.CadGetNextBlock(drawing, b)) {
      char name[512] = {};
      r.CadBlockGetName(b, name);
      std::string clean = DxfName(name);
      if (!clean.empty() && clean[0] == '*') clean = "_" + clean.substr(1);
      std::string unique = clean;
      for (int k = 2; blockUsed.count(unique) || unique == "$MODEL_SPACE" || unique == "$PAPER_SPACE"; ++k)
        unique = clean + "_" + std::to_string(k);
      blockUsed.insert(unique);
      Block block{b, unique, {}};
      size_t guard = 0;
      for (void* node = r.CadBlockGetFirstPtr(b); node && guard < 50000000; node = r.CadBlockGetNextPtr(b, node), ++guard) {
        void* e = r.CadGetEntityByPtr(node);
        if (e) {
          block.members.push_back(e);
          members.insert(e);
        }
      }
      w.blockNames[r.CadBlockGetID(b)] = unique;
      blocks.push_back(std::move(block));
    }
  }
  if (progress) progress(0, total, "Writing header");

  GroupWriter& g = w.g;
  g.Group(999, "Lumetra drawing export");
  g.Group(0, "SECTION");
  g.Group(2, "HEADER");
  g.Group(9, "$ACADVER");
  g.Group(1, "AC1009");
  g.Group(9, "$DWGCODEPAGE");
  g.Group(3, "ANSI_1252");
  g.Group(9, "$INSUNITS");
  g.Group(70, options.insUnits);
  g.Group(0, "ENDSEC");

  g.Group(0, "SECTION");
  g.Group(2, "TABLES");
  g.Group(0, "TABLE");
  g.Group(2, "LTYPE");
  g.Group(70, 1);
  g.Group(0, "LTYPE");
  g.Group(2, "CONTINUOUS");
  g.Group(70, 0);
  g.Group(3, "Solid line");
  g.Group(72, 65);
  g.Group(73, 0);
  g.Real(40, 0.0);
  g.Group(0, "ENDTAB");
  g.Group(0, "TABLE");
  g.Group(2, "LAYER");
  g.Group(70, static_cast<int>(w.layers.size()) + 1);
  bool hasZero = false;
  for (const auto& [id, rec] : w.layers) hasZero = hasZero || rec.name == "0";
  auto layerRow = [&](const std::string& name, int colour, bool off) {
    g.Group(0, "LAYER");
    g.Group(2, name);
    g.Group(70, 0);
    g.Group(62, off ? -colour : colour);
    g.Group(6, "CONTINUOUS");
  };
  if (!hasZero) layerRow("0", 7, false);
  for (const auto& [id, rec] : w.layers) layerRow(rec.name, rec.colour, rec.off);
  g.Group(0, "ENDTAB");
  g.Group(0, "TABLE");
  g.Group(2, "STYLE");
  g.Group(70, 1);
  g.Group(0, "STYLE");
  g.Group(2, "STANDARD");
  g.Group(70, 0);
  g.Real(40, 0.0);
  g.Real(41, 1.0);
  g.Real(50, 0.0);
  g.Group(71, 0);
  g.Real(42, 2.5);
  g.Group(3, "txt");
  g.Group(4, "");
  g.Group(0, "ENDTAB");
  if (!w.application.empty()) {
    g.Group(0, "TABLE");
    g.Group(2, "APPID");
    g.Group(70, 2);
    for (const std::string& app : {std::string("ACAD"), w.application}) {
      g.Group(0, "APPID");
      g.Group(2, app);
      g.Group(70, 0);
    }
    g.Group(0, "ENDTAB");
  }
  g.Group(0, "ENDSEC");

  int visits = 0;
  g.Group(0, "SECTION");
  g.Group(2, "BLOCKS");
  for (const Block& block : blocks) {
    double bx = 0, by = 0, bz = 0;
    if (r.CadBlockGetBase) r.CadBlockGetBase(block.handle, &bx, &by, &bz);
    g.Group(0, "BLOCK");
    g.Group(8, "0");
    g.Group(2, block.name);
    g.Group(70, 0);
    g.Point(10, bx, by, bz);
    g.Group(3, block.name);
    for (void* e : block.members) {
      w.Entity(e);
      if (++visits % 256 == 0 && progress) progress(visits, total, "Writing blocks");
    }
    g.Group(0, "ENDBLK");
    g.Group(8, "0");
  }
  g.Group(0, "ENDSEC");

  g.Group(0, "SECTION");
  g.Group(2, "ENTITIES");
  for (void* l : layerHandles) {
    size_t guard = 0;
    for (void* e = r.CadLayerGetFirstEntity(l); e && guard < 50000000; e = r.CadLayerGetNextEntity(l, e), ++guard) {
      if (members.count(e)) continue;
      const LayerRecord& layer = w.LayerOf(e);
      if (w.Entity(e, layer.name)) {
        ++w.counts.written;
        ++w.counts.byLayer[layer.utf8];
      }
      if (++visits % 256 == 0 && progress) progress(visits, total, "Writing entities");
    }
  }
  g.Group(0, "ENDSEC");
  g.Group(0, "EOF");

  const base::Status status = base::WriteFileAtomic(path, g.Text());
  if (!status.ok()) return fail("cannot write " + path.string() + ": " + status.message());
  if (progress) progress(total >= 1 ? total : w.counts.written, total, "Done");
  w.counts.xdata = g.XdataEntities();
  w.counts.application = w.application;
  if (counts) *counts = w.counts;
  return w.counts.written;
}

}  // namespace lumetra::cadio
