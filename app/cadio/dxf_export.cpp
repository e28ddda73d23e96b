#include "app/cadio/dxf_export.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <tuple>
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
    // As "%.10g" in the C locale, without printf's parsing of the format for
    // each of the many coordinates a drawing leaves with.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10).ptr;
    Group(code, std::string(text, end));
  }
  void Point(int base, double x, double y, double z) {
    Real(base, x);
    Real(base + 10, y);
    Real(base + 20, z);
  }
  std::string& Text() { return out_; }
  // The next free handle in the DXF 2000 form (hexadecimal, from 100).
  std::string NextHandle() {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(seed_++));
    return text;
  }
  uint64_t Seed() const { return seed_; }

 private:
  void Line(int code, const std::string& value) {
    // The code right-aligned in three columns, as "%3d".
    char head[16];
    const char* end = std::to_chars(head, head + sizeof head, code).ptr;
    const size_t width = static_cast<size_t>(end - head);
    if (width < 3) out_.append(3 - width, ' ');
    out_.append(head, width);
    out_ += '\n';
    out_ += value;
    out_ += '\n';
  }

  std::string out_;
  XdataGroups current_, pending_;
  int xdataEntities_ = 0;
  uint64_t seed_ = 0x100;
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
  bool form2000 = false;
  std::string owner = "0";  // the 2000 form's owner of the entities being written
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

  // An entity's first groups: its type, in the 2000 form its handle, owner
  // and subclass markers, then layer and colour. The handle, or empty in R12.
  std::string Head(void* e, const char* type, const std::string& layer, const char* subclass) {
    g.Group(0, type);
    std::string handle;
    if (form2000) {
      handle = g.NextHandle();
      g.Group(5, handle);
      g.Group(330, owner);
      g.Group(100, "AcDbEntity");
    }
    if (e) {
      Common(e, layer);
    } else {
      g.Group(8, layer);
    }
    if (form2000 && subclass) g.Group(100, subclass);
    return handle;
  }

  void WritePolyline(void* e, const std::string& layer, const std::vector<std::array<double, 3>>& points,
                     bool closed) {
    const std::string handle = Head(e, "POLYLINE", layer, "AcDb3dPolyline");
    g.Group(66, 1);
    g.Point(10, 0, 0, 0);
    g.Group(70, (closed ? 1 : 0) | 8);
    const std::string parent = owner;
    if (form2000) owner = handle;
    for (const auto& p : points) {
      Head(nullptr, "VERTEX", layer, "AcDbVertex");
      if (form2000) g.Group(100, "AcDb3dPolylineVertex");
      g.Point(10, p[0], p[1], p[2]);
      g.Group(70, 32);
    }
    Head(nullptr, "SEQEND", layer, nullptr);
    owner = parent;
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
        Head(e, "POINT", layer, "AcDbPoint");
        g.Point(10, x, y, z);
        return true;
      case kLine: {
        if (!r.CadLineGetPoint1 || !r.CadLineGetPoint2) break;
        double b[3];
        r.CadLineGetPoint1(e, &x, &y, &z);
        r.CadLineGetPoint2(e, &b[0], &b[1], &b[2]);
        Head(e, "LINE", layer, "AcDbLine");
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
          Head(e, kind == 1 ? "CIRCLE" : "ARC", layer, "AcDbCircle");
          g.Point(10, x, y, z);
          g.Real(40, radius);
          if (kind == 2 && r.CadArcGetStartAngle && r.CadArcGetAngle) {
            double start = r.CadArcGetStartAngle(e), sweep = r.CadArcGetAngle(e);
            if (sweep < 0) {
              start += sweep;
              sweep = -sweep;
            }
            if (form2000) g.Group(100, "AcDbArc");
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
        Head(e, "TEXT", layer, "AcDbText");
        g.Point(10, r.CadTextGetX(e), r.CadTextGetY(e), r.CadTextGetZ(e));
        g.Real(40, r.CadTextGetHeight ? r.CadTextGetHeight(e) : 1.0);
        g.Group(1, DxfText(text));
        if (r.CadTextGetAngle) g.Real(50, r.CadTextGetAngle(e));
        if (form2000) g.Group(100, "AcDbText");
        return true;
      }
      case kInsert: {
        if (!r.CadInsBlockGetBlockID || !r.CadInsBlockGetPoint) break;
        auto it = blockNames.find(r.CadInsBlockGetBlockID(e));
        if (it == blockNames.end()) break;
        r.CadInsBlockGetPoint(e, &x, &y, &z);
        Head(e, "INSERT", layer, "AcDbBlockReference");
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

struct Block {
  void* handle;
  std::string name;
  std::vector<void*> members;
  std::string record;  // the block record's handle in the 2000 form
};

// The model-space entities of every layer, in the engine's order, with the
// progress count running on from the blocks.
void WriteModelSpace(Writer& w, const std::vector<void*>& layerHandles, const std::set<void*>& members, int& visits,
                     int total, const DxfProgress& progress) {
  const ReadApi& r = w.r;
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
}

// The header section's common opening: the comment, the version, the code page
// and the units; the caller adds its own variables and closes the section.
void HeaderStart(GroupWriter& g, const char* version, int insUnits) {
  g.Group(999, "Lumetra drawing export");
  g.Group(0, "SECTION");
  g.Group(2, "HEADER");
  g.Group(9, "$ACADVER");
  g.Group(1, version);
  g.Group(9, "$DWGCODEPAGE");
  g.Group(3, "ANSI_1252");
  g.Group(9, "$INSUNITS");
  g.Group(70, insUnits);
}

void Reals(GroupWriter& g, std::initializer_list<std::pair<int, double>> groups) {
  for (const auto& [code, value] : groups) g.Real(code, value);
}

// The groups of the text style "Standard" after its name and flags, in both forms.
void StandardStyleGroups(GroupWriter& g) {
  Reals(g, {{40, 0.0}, {41, 1.0}, {50, 0.0}});
  g.Group(71, 0);
  g.Real(42, 2.5);
  g.Group(3, "txt");
  g.Group(4, "");
}

void SymbolTable(GroupWriter& g, const char* name, const std::string& handle, int count) {
  g.Group(0, "TABLE");
  g.Group(2, name);
  g.Group(5, handle);
  g.Group(330, "0");
  g.Group(100, "AcDbSymbolTable");
  g.Group(70, count);
}

void SymbolRecord(GroupWriter& g, const char* type, const std::string& table, const char* subclass,
                  const std::string& name) {
  g.Group(0, type);
  g.Group(5, g.NextHandle());
  g.Group(330, table);
  g.Group(100, "AcDbSymbolTableRecord");
  g.Group(100, subclass);
  g.Group(2, name);
  g.Group(70, 0);
}

void Dictionary(GroupWriter& g, const std::string& handle, const std::string& owner,
                const std::vector<std::pair<std::string, std::string>>& entries) {
  g.Group(0, "DICTIONARY");
  g.Group(5, handle);
  g.Group(330, owner);
  g.Group(100, "AcDbDictionary");
  g.Group(281, 1);
  for (const auto& [name, item] : entries) {
    g.Group(3, name);
    g.Group(350, item);
  }
}

void Layout(GroupWriter& g, const std::string& handle, const std::string& dictionary, const char* name, int tab,
            const std::string& blockRecord) {
  g.Group(0, "LAYOUT");
  g.Group(5, handle);
  g.Group(102, "{ACAD_REACTORS");
  g.Group(330, dictionary);
  g.Group(102, "}");
  g.Group(330, dictionary);
  g.Group(100, "AcDbPlotSettings");
  g.Group(1, "");
  g.Group(4, "");
  g.Group(6, "");
  for (int code = 40; code <= 49; ++code) g.Real(code, 0.0);
  Reals(g, {{140, 0.0}, {141, 0.0}, {142, 1.0}, {143, 1.0}});
  g.Group(70, tab == 0 ? 1712 : 688);
  g.Group(72, 1);
  g.Group(73, 0);
  g.Group(74, 5);
  g.Group(7, "");
  g.Group(75, 16);
  Reals(g, {{147, 1.0}, {148, 0.0}, {149, 0.0}});
  g.Group(100, "AcDbLayout");
  g.Group(1, name);
  g.Group(70, 1);
  g.Group(71, tab);
  Reals(g, {{10, 0.0}, {20, 0.0}, {11, 420.0}, {21, 297.0}});
  g.Point(12, 0, 0, 0);
  g.Point(14, 0, 0, 0);
  g.Point(15, 0, 0, 0);
  g.Real(146, 0.0);
  g.Point(13, 0, 0, 0);
  g.Point(16, 1, 0, 0);
  g.Point(17, 0, 1, 0);
  g.Group(76, 0);
  g.Group(330, blockRecord);
}

// The DXF 2000 form: the body into the writer's text, then the header in front
// of it once the handle seed is known.
void WriteForm2000(Writer& w, std::vector<Block>& blocks, const std::vector<void*>& layerHandles,
                   const std::set<void*>& members, const DxfExportOptions& options, int total,
                   const DxfProgress& progress) {
  GroupWriter& g = w.g;
  const ReadApi& r = w.r;
  // Handles that are referred to before their objects are written.
  const std::string root = g.NextHandle(), groups = g.NextHandle(), layouts = g.NextHandle();
  const std::string modelRecord = g.NextHandle(), paperRecord = g.NextHandle();
  const std::string modelLayout = g.NextHandle(), paperLayout = g.NextHandle();
  for (Block& block : blocks) block.record = g.NextHandle();
  std::string imageDictionary, imageVariables;
  if (!options.images.empty()) imageDictionary = g.NextHandle(), imageVariables = g.NextHandle();
  struct ImageHandles {
    std::string entity, definition, reactor, name;
  };
  std::vector<ImageHandles> imageHandles;
  std::set<std::string> imageNames;
  for (const DxfImagePlacement& image : options.images) {
    ImageHandles h{g.NextHandle(), g.NextHandle(), g.NextHandle(), DxfName(image.name)};
    const std::string base = h.name;
    for (int k = 2; imageNames.count(h.name); ++k) h.name = base + "_" + std::to_string(k);
    imageNames.insert(h.name);
    imageHandles.push_back(h);
  }

  g.Group(0, "SECTION");
  g.Group(2, "CLASSES");
  if (!options.images.empty()) {
    const struct {
      const char* dxf;
      const char* cpp;
      int flags;
      int entity;
    } classes[] = {{"IMAGE", "AcDbRasterImage", 127, 1},
                   {"IMAGEDEF", "AcDbRasterImageDef", 0, 0},
                   {"IMAGEDEF_REACTOR", "AcDbRasterImageDefReactor", 1, 0},
                   {"RASTERVARIABLES", "AcDbRasterVariables", 0, 0}};
    for (const auto& c : classes) {
      g.Group(0, "CLASS");
      g.Group(1, c.dxf);
      g.Group(2, c.cpp);
      g.Group(3, "ISM");
      g.Group(90, c.flags);
      g.Group(280, 0);
      g.Group(281, c.entity);
    }
  }
  g.Group(0, "ENDSEC");

  g.Group(0, "SECTION");
  g.Group(2, "TABLES");
  std::string table = g.NextHandle();
  SymbolTable(g, "VPORT", table, 1);
  SymbolRecord(g, "VPORT", table, "AcDbViewportTableRecord", "*Active");
  Reals(g, {{10, 0.0}, {20, 0.0}, {11, 1.0}, {21, 1.0}, {12, 0.0}, {22, 0.0}, {40, 1000.0}, {41, 1.5}});
  g.Group(0, "ENDTAB");

  table = g.NextHandle();
  SymbolTable(g, "LTYPE", table, 3);
  for (const char* name : {"ByBlock", "ByLayer", "Continuous"}) {
    SymbolRecord(g, "LTYPE", table, "AcDbLinetypeTableRecord", name);
    g.Group(3, std::string(name) == "Continuous" ? "Solid line" : "");
    g.Group(72, 65);
    g.Group(73, 0);
    g.Real(40, 0.0);
  }
  g.Group(0, "ENDTAB");

  // Layers: "0" first when the drawing has none of that name, then the
  // engine's, then the images' layers that the drawing lacks.
  std::vector<std::tuple<std::string, int, bool>> rows;
  std::set<std::string> names;
  for (const auto& [id, rec] : w.layers) names.insert(rec.name);
  if (!names.count("0")) rows.emplace_back("0", 7, false);
  for (const auto& [id, rec] : w.layers) rows.emplace_back(rec.name, rec.colour, rec.off);
  names.insert("0");
  for (const DxfImagePlacement& image : options.images) {
    const std::string layer = image.layer.empty() ? std::string("0") : DxfName(image.layer);
    if (names.insert(layer).second) rows.emplace_back(layer, 7, false);
  }
  table = g.NextHandle();
  SymbolTable(g, "LAYER", table, static_cast<int>(rows.size()));
  for (const auto& [name, colour, off] : rows) {
    SymbolRecord(g, "LAYER", table, "AcDbLayerTableRecord", name);
    g.Group(62, off ? -colour : colour);
    g.Group(6, "Continuous");
    g.Group(370, -3);
  }
  g.Group(0, "ENDTAB");

  table = g.NextHandle();
  SymbolTable(g, "STYLE", table, 1);
  SymbolRecord(g, "STYLE", table, "AcDbTextStyleTableRecord", "Standard");
  StandardStyleGroups(g);
  g.Group(0, "ENDTAB");

  for (const char* name : {"VIEW", "UCS"}) {
    SymbolTable(g, name, g.NextHandle(), 0);
    g.Group(0, "ENDTAB");
  }

  table = g.NextHandle();
  std::vector<std::string> apps{"ACAD"};
  if (!w.application.empty()) apps.push_back(w.application);
  SymbolTable(g, "APPID", table, static_cast<int>(apps.size()));
  for (const std::string& app : apps) SymbolRecord(g, "APPID", table, "AcDbRegAppTableRecord", app);
  g.Group(0, "ENDTAB");

  table = g.NextHandle();
  SymbolTable(g, "DIMSTYLE", table, 1);
  g.Group(100, "AcDbDimStyleTable");
  g.Group(0, "DIMSTYLE");
  g.Group(105, g.NextHandle());
  g.Group(330, table);
  g.Group(100, "AcDbSymbolTableRecord");
  g.Group(100, "AcDbDimStyleTableRecord");
  g.Group(2, "Standard");
  g.Group(70, 0);
  g.Group(0, "ENDTAB");

  table = g.NextHandle();
  SymbolTable(g, "BLOCK_RECORD", table, static_cast<int>(blocks.size()) + 2);
  auto blockRecord = [&](const std::string& handle, const std::string& name, const std::string& layout) {
    g.Group(0, "BLOCK_RECORD");
    g.Group(5, handle);
    g.Group(330, table);
    g.Group(100, "AcDbSymbolTableRecord");
    g.Group(100, "AcDbBlockTableRecord");
    g.Group(2, name);
    g.Group(340, layout);
  };
  blockRecord(modelRecord, "*Model_Space", modelLayout);
  blockRecord(paperRecord, "*Paper_Space", paperLayout);
  for (const Block& block : blocks) blockRecord(block.record, block.name, "0");
  g.Group(0, "ENDTAB");
  g.Group(0, "ENDSEC");

  int visits = 0;
  g.Group(0, "SECTION");
  g.Group(2, "BLOCKS");
  // BLOCK and ENDBLK open alike: a new handle, the owning record, layer 0.
  auto blockHead = [&](const char* type, const std::string& record, bool paper) {
    g.Group(0, type);
    g.Group(5, g.NextHandle());
    g.Group(330, record);
    g.Group(100, "AcDbEntity");
    if (paper) g.Group(67, 1);
    g.Group(8, "0");
  };
  auto blockBegin = [&](const std::string& record, const std::string& name, double bx, double by, double bz,
                        bool paper) {
    blockHead("BLOCK", record, paper);
    g.Group(100, "AcDbBlockBegin");
    g.Group(2, name);
    g.Group(70, 0);
    g.Point(10, bx, by, bz);
    g.Group(3, name);
    g.Group(1, "");
  };
  auto blockEnd = [&](const std::string& record, bool paper) {
    blockHead("ENDBLK", record, paper);
    g.Group(100, "AcDbBlockEnd");
  };
  blockBegin(modelRecord, "*Model_Space", 0, 0, 0, false);
  blockEnd(modelRecord, false);
  blockBegin(paperRecord, "*Paper_Space", 0, 0, 0, true);
  blockEnd(paperRecord, true);
  for (const Block& block : blocks) {
    double bx = 0, by = 0, bz = 0;
    if (r.CadBlockGetBase) r.CadBlockGetBase(block.handle, &bx, &by, &bz);
    blockBegin(block.record, block.name, bx, by, bz, false);
    w.owner = block.record;
    for (void* e : block.members) {
      w.Entity(e);
      if (++visits % 256 == 0 && progress) progress(visits, total, "Writing blocks");
    }
    blockEnd(block.record, false);
  }
  g.Group(0, "ENDSEC");

  g.Group(0, "SECTION");
  g.Group(2, "ENTITIES");
  w.owner = modelRecord;
  WriteModelSpace(w, layerHandles, members, visits, total, progress);
  for (size_t i = 0; i < options.images.size(); ++i) {
    const DxfImagePlacement& image = options.images[i];
    const ImageHandles& h = imageHandles[i];
    g.Group(0, "IMAGE");
    g.Group(5, h.entity);
    g.Group(330, modelRecord);
    g.Group(100, "AcDbEntity");
    g.Group(8, image.layer.empty() ? std::string("0") : DxfName(image.layer));
    g.Group(100, "AcDbRasterImage");
    g.Group(90, 0);
    g.Point(10, image.insertX, image.insertY, 0);
    g.Point(11, image.pixelWidth, 0, 0);
    g.Point(12, 0, image.pixelHeight, 0);
    g.Real(13, image.width);
    g.Real(23, image.height);
    g.Group(340, h.definition);
    g.Group(70, image.clipped ? 7 : 3);
    g.Group(280, image.clipped ? 1 : 0);
    g.Group(281, 50);
    g.Group(282, 50);
    g.Group(283, 0);
    g.Group(360, h.reactor);
    g.Group(71, 1);
    g.Group(91, 2);
    if (image.clipped) {
      Reals(g, {{14, image.clipMinX}, {24, image.clipMinY}, {14, image.clipMaxX}, {24, image.clipMaxY}});
    } else {
      Reals(g, {{14, -0.5}, {24, -0.5}, {14, image.width - 0.5}, {24, image.height - 0.5}});
    }
    ++w.counts.written;
    ++w.counts.byLayer[base::DecodeCodePage(image.layer.empty() ? std::string("0") : DxfName(image.layer), 1252)];
  }
  g.Group(0, "ENDSEC");

  g.Group(0, "SECTION");
  g.Group(2, "OBJECTS");
  std::vector<std::pair<std::string, std::string>> rootEntries{{"ACAD_GROUP", groups}};
  if (!options.images.empty()) rootEntries.emplace_back("ACAD_IMAGE_DICT", imageDictionary);
  if (!options.images.empty()) rootEntries.emplace_back("ACAD_IMAGE_VARS", imageVariables);
  rootEntries.emplace_back("ACAD_LAYOUT", layouts);
  Dictionary(g, root, "0", rootEntries);
  Dictionary(g, groups, root, {});
  Dictionary(g, layouts, root, {{"Layout1", paperLayout}, {"Model", modelLayout}});
  Layout(g, modelLayout, layouts, "Model", 0, modelRecord);
  Layout(g, paperLayout, layouts, "Layout1", 1, paperRecord);
  if (!options.images.empty()) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const ImageHandles& h : imageHandles) entries.emplace_back(h.name, h.definition);
    Dictionary(g, imageDictionary, root, entries);
    g.Group(0, "RASTERVARIABLES");
    g.Group(5, imageVariables);
    g.Group(330, root);
    g.Group(100, "AcDbRasterVariables");
    g.Group(90, 0);
    g.Group(70, 0);
    g.Group(71, 1);
    g.Group(72, 3);
    for (size_t i = 0; i < options.images.size(); ++i) {
      const DxfImagePlacement& image = options.images[i];
      const ImageHandles& h = imageHandles[i];
      g.Group(0, "IMAGEDEF");
      g.Group(5, h.definition);
      g.Group(102, "{ACAD_REACTORS");
      g.Group(330, imageDictionary);
      g.Group(330, h.reactor);
      g.Group(102, "}");
      g.Group(330, imageDictionary);
      g.Group(100, "AcDbRasterImageDef");
      g.Group(90, 0);
      g.Group(1, DxfText(image.file));
      g.Real(10, image.width);
      g.Real(20, image.height);
      g.Real(11, image.pixelWidth);
      g.Real(21, image.pixelHeight);
      g.Group(280, 1);
      g.Group(281, 0);
      g.Group(0, "IMAGEDEF_REACTOR");
      g.Group(5, h.reactor);
      g.Group(330, h.entity);
      g.Group(100, "AcDbRasterImageDefReactor");
      g.Group(90, 2);
      g.Group(330, h.entity);
    }
  }
  g.Group(0, "ENDSEC");
  g.Group(0, "EOF");

  GroupWriter header;
  HeaderStart(header, "AC1015", options.insUnits);
  header.Group(9, "$HANDSEED");
  char seed[24];
  std::snprintf(seed, sizeof seed, "%llX", static_cast<unsigned long long>(g.Seed()));
  header.Group(5, seed);
  header.Group(0, "ENDSEC");
  g.Text().insert(0, header.Text());
}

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
  if (options.version != 1 && !options.images.empty())
    return fail("raster images need DXF 2000: R12 has no IMAGE entity");
  ReadApi r;
  r.Bind(api.module);
  if (!r.CadGetFirstLayer || !r.CadGetNextLayer || !r.CadLayerGetNameSized || !r.CadLayerGetFirstEntity ||
      !r.CadLayerGetNextEntity || !r.CadEntityGetType || !r.CadLineGetPoint1 || !r.CadLineGetPoint2 ||
      !r.CadPlineGetNumVers || !r.CadPlineGetVer || !r.CadArcGetCenter || !r.CadArcGetRadius ||
      !r.CadPointGetCoord || !r.CadTextGetText)
    return fail("drafcore lacks the entity read API (rebuild Drafcore)");
  Writer w{r, drawing, {}, {}, {}, {}, options.version == 1, "0", {}, {}};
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
      Block block{b, unique, {}, {}};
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
  if (w.form2000) {
    WriteForm2000(w, blocks, layerHandles, members, options, total, progress);
  } else {
    HeaderStart(g, "AC1009", options.insUnits);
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
    StandardStyleGroups(g);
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
    WriteModelSpace(w, layerHandles, members, visits, total, progress);
    g.Group(0, "ENDSEC");
    g.Group(0, "EOF");
  }

  const base::Status status = base::WriteFileAtomic(path, g.Text());
  if (!status.ok()) return fail("cannot write " + path.string() + ": " + status.message());
  if (progress) progress(total >= 1 ? total : w.counts.written, total, "Done");
  w.counts.xdata = g.XdataEntities();
  w.counts.application = w.application;
  if (counts) *counts = w.counts;
  return w.counts.written;
}

}  // namespace lumetra::cadio
