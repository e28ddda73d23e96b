#include "tools/cartex/dxf_reader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "tools/cartex/dxf_entities.h"
#include "tools/cartex/dxf_text.h"

namespace lumetra::cartex {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Decimal integer as strtol reads it; false without digits or beyond 32 bits.
bool ReadInt32(const std::string& s, int32_t& out) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return false;
  }
  v = neg ? -v : v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Value of the first pair with `code` after index i and before the next code-0 pair.
const std::string* ValueInObject(const DxfPairs& pairs, size_t i, size_t end, int32_t code, bool last) {
  const std::string* found = nullptr;
  for (size_t k = i + 1; k < end && pairs[k].code != 0; ++k) {
    if (pairs[k].code == code) {
      found = &pairs[k].value;
      if (!last) break;
    }
  }
  return found;
}

void ReadImages(const DxfPairs& pairs, DxfRange entities, DxfRange objects, const DxfHeader& header,
                DxfModel& model) {
  std::unordered_map<std::string, std::string> defs;
  for (size_t i = objects.first; i < objects.second; ++i) {
    if (pairs[i].code != 0 || pairs[i].value != "IMAGEDEF") continue;
    const std::string* handle = ValueInObject(pairs, i, objects.second, 5, true);
    const std::string* file = ValueInObject(pairs, i, objects.second, 1, false);
    if (!handle) continue;
    std::string key = *handle;
    UpperCaseInPlace(key);
    if (!key.empty()) defs[key] = file ? DecodeDxfText(*file, header.codePage) : std::string();
  }
  int32_t taken = 0;
  for (size_t i = entities.first; i < entities.second; ++i) {
    if (pairs[i].code != 0 || pairs[i].value != "IMAGE") continue;
    DxfImage image;
    std::string handle;
    bool paper = false;
    for (size_t k = i + 1; k < entities.second && pairs[k].code != 0; ++k) {
      const std::string& v = pairs[k].value;
      switch (pairs[k].code) {
        case 8: image.layer = DecodeDxfText(v, header.codePage); break;
        case 10: image.insertion.x = ParseDxfReal(v); break;
        case 20: image.insertion.y = ParseDxfReal(v); break;
        case 30: image.insertion.z = ParseDxfReal(v); break;
        case 11: image.u.x = ParseDxfReal(v); break;
        case 21: image.u.y = ParseDxfReal(v); break;
        case 31: image.u.z = ParseDxfReal(v); break;
        case 12: image.v.x = ParseDxfReal(v); break;
        case 22: image.v.y = ParseDxfReal(v); break;
        case 32: image.v.z = ParseDxfReal(v); break;
        case 13: image.size[0] = ParseDxfReal(v); break;
        case 23: image.size[1] = ParseDxfReal(v); break;
        case 340: handle = v; break;
        case 67: paper = ParseDxfInt(v, 0) != 0; break;
        default: break;
      }
    }
    if (paper) continue;
    UpperCaseInPlace(handle);
    auto it = defs.find(handle);
    image.file = it == defs.end() ? std::string() : it->second;
    model.images.push_back(std::move(image));
    ++taken;
  }
  auto it = model.skipped.find("IMAGE");
  if (it != model.skipped.end()) {
    it->second -= std::min(it->second, taken);
    if (it->second == 0) model.skipped.erase(it);
  }
}

template <typename Prim>
void DecodeCommon(std::vector<Prim>& prims, int cp) {
  for (auto& p : prims) {
    for (auto& app : p.xdata) {
      app.app = DecodeDxfText(app.app, cp);
      for (auto& g : app.groups) g.value = UnescapeDxfXdata(DecodeDxfText(g.value, cp));
    }
  }
}

template <typename Prim>
void DecodeLayers(std::vector<Prim>& prims, int cp) {
  for (auto& p : prims) p.layer = DecodeDxfText(p.layer, cp);
}

template <typename Prim>
void AddUsedLayers(const std::vector<Prim>& prims, DxfModel& model) {
  for (const auto& p : prims)
    if (!p.layer.empty() && !model.layerColors.contains(p.layer)) model.layerColors[p.layer] = 7;
}

void ConvertTexts(DxfModel& model, int cp) {
  for (auto& t : model.texts) t.text = UnescapeDxfText(DecodeDxfText(t.text, cp));
  DecodeCommon(model.lines, cp);
  DecodeCommon(model.polylines, cp);
  DecodeCommon(model.circles, cp);
  DecodeCommon(model.arcs, cp);
  DecodeCommon(model.points, cp);
  DecodeCommon(model.texts, cp);
  model.codePage = cp;
  DecodeLayers(model.lines, cp);
  DecodeLayers(model.polylines, cp);
  DecodeLayers(model.circles, cp);
  DecodeLayers(model.arcs, cp);
  DecodeLayers(model.points, cp);
  DecodeLayers(model.texts, cp);
  OrderedNameMap<DxfLayer> layers;
  for (const auto& [name, layer] : model.layers) layers[DecodeDxfText(name, cp)] = layer;
  model.layers = std::move(layers);
  OrderedNameMap<int32_t> colors;
  for (const auto& [name, color] : model.layerColors) colors[DecodeDxfText(name, cp)] = color;
  model.layerColors = std::move(colors);
}

}  // namespace

std::string UpperCaseInPlace(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

int ParseDxfInt(const std::string& value, int def) {
  int32_t v;
  return ReadInt32(value, v) ? v : def;
}

double ParseDxfReal(const std::string& value) {
  const char* s = value.c_str();
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s, &end);
  if (end == s || errno == ERANGE) return 0.0;
  return v;
}

std::string TrimDxfLine(const std::string& line) {
  size_t e = line.size();
  while (e > 0 && (line[e - 1] == '\r' || line[e - 1] == '\n' || line[e - 1] == ' ')) --e;
  size_t b = 0;
  while (b < e && IsSpace(line[b])) ++b;
  return line.substr(b, e - b);
}

bool LoadDxfPairs(const std::filesystem::path& path, DxfPairs& pairs, std::string& error,
                  const DxfProgressFn& progress) {
  pairs.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open DXF: " + path.string();
    return false;
  }
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  double total = ec ? 0.0 : static_cast<double>(size);
  uint64_t counted = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (progress && total > 0 && (++counted % 65536) == 0) {
      auto pos = in.tellg();
      progress("read", pos < 0 ? 0.0 : static_cast<double>(pos) / total);
    }
    std::string codeText = TrimDxfLine(line);
    if (codeText.empty()) continue;
    int32_t code;
    if (!ReadInt32(codeText, code)) {
      error = "invalid DXF group code";
      return false;
    }
    if (!std::getline(in, line)) {
      error = "truncated DXF pair";
      return false;
    }
    pairs.push_back({code, TrimDxfLine(line)});
  }
  return true;
}

DxfRange FindDxfSection(const DxfPairs& pairs, const std::string& name) {
  for (size_t j = 0; j + 2 < pairs.size(); ++j) {
    if (pairs[j].code == 0 && pairs[j].value == "SECTION" && pairs[j + 1].code == 2 && pairs[j + 1].value == name) {
      for (size_t k = j + 2; k < pairs.size(); ++k)
        if (pairs[k].code == 0 && pairs[k].value == "ENDSEC") return {j + 2, k};
      return {0, 0};
    }
  }
  return {0, 0};
}

DxfRange FindDxfTable(const DxfPairs& pairs, DxfRange section, const std::string& name) {
  for (size_t i = section.first; i + 2 < section.second; ++i) {
    if (pairs[i].code == 0 && pairs[i].value == "TABLE" && pairs[i + 1].code == 2 && pairs[i + 1].value == name) {
      for (size_t k = i + 2; k < section.second; ++k)
        if (pairs[k].code == 0 && pairs[k].value == "ENDTAB") return {i + 2, k};
      return {0, 0};
    }
  }
  return {0, 0};
}

DxfHeader ReadDxfHeader(const DxfPairs& pairs, DxfRange range) {
  DxfHeader h;
  for (size_t i = range.first; i + 1 < range.second; ++i) {
    if (pairs[i].code != 9) continue;
    const std::string& var = pairs[i].value;
    const DxfPair& next = pairs[i + 1];
    if (var == "$ACADVER") {
      if (next.value.size() >= 3 && (next.value[0] == 'A' || next.value[0] == 'a'))
        h.version = ParseDxfInt(next.value.substr(2), h.version);
    } else if (var == "$LTSCALE") {
      if (next.code == 40) {
        double v = ParseDxfReal(next.value);
        if (v > 0) h.ltscale = v;
      }
    } else if (var == "$DWGCODEPAGE") {
      std::string v = next.value;
      UpperCaseInPlace(v);
      if (v.size() > 4 && v.compare(0, 5, "ANSI_") == 0) h.codePage = ParseDxfInt(v.substr(5), 1252);
      else if (v == "UTF8" || v == "UTF-8") h.codePage = 65001;
    }
  }
  if (h.version > 1020) h.codePage = 65001;
  return h;
}

void ReadDxfLayerTable(const DxfPairs& pairs, DxfRange range, DxfModel& model) {
  std::string name;
  DxfLayer rec;
  auto store = [&] {
    if (name.empty()) return;
    model.layerColors[name] = rec.color;
    model.layers[name] = rec;
  };
  for (size_t i = range.first; i < range.second; ++i) {
    const DxfPair& p = pairs[i];
    switch (p.code) {
      case 0:
        if (p.value == "LAYER") {
          store();
          name.clear();
          rec = DxfLayer{};
        }
        break;
      case 2: name = p.value; break;
      case 6: rec.linetype = p.value; break;
      case 62: {
        int v = ParseDxfInt(p.value, 7);
        rec.off = v < 0;
        long long a = v < 0 ? -static_cast<long long>(v) : v;
        rec.color = (a <= 0 || a >= 256) ? 7 : static_cast<int32_t>(a);
        break;
      }
      case 70: {
        int v = ParseDxfInt(p.value, 0);
        rec.frozen = (v & 1) != 0;
        rec.locked = (v & 4) != 0;
        break;
      }
      case 370: rec.lineweight = ParseDxfInt(p.value, -3); break;
      default: break;
    }
  }
  store();
}

void ReadDxfLinetypeTable(const DxfPairs& pairs, DxfRange range, double scale, DxfModel& model) {
  bool open = false;
  std::string name;
  std::vector<double> dashes;
  auto store = [&] {
    if (open && !name.empty()) model.linetypes[name] = DxfLinetype{dashes};
  };
  for (size_t i = range.first; i < range.second; ++i) {
    const DxfPair& p = pairs[i];
    if (p.code == 0 && p.value == "LTYPE") {
      store();
      name.clear();
      dashes.clear();
      open = true;
      continue;
    }
    if (!open) continue;
    if (p.code == 2 && name.empty()) name = p.value;
    else if (p.code == 49) dashes.push_back(ParseDxfReal(p.value) * scale);
  }
  store();
}

void ReadDxfAcisData(const DxfPairs& pairs, DxfRange range, DxfHeader& header) {
  std::string handle;
  std::vector<uint8_t> bytes;
  auto store = [&] {
    if (!handle.empty() && !bytes.empty()) {
      std::string key = handle;
      header.acisData[UpperCaseInPlace(key)] = bytes;
    }
    handle.clear();
    bytes.clear();
  };
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = range.first; i < range.second; ++i) {
    const DxfPair& p = pairs[i];
    if (p.code == 0 || (p.code == 101 && p.value == "ACDSRECORD")) {
      store();
    } else if (p.code == 320) {
      handle = p.value;
    } else if (p.code == 310 && p.value.size() >= 2) {
      for (size_t k = 0; k + 1 < p.value.size(); k += 2) {
        int hi = hex(p.value[k]), lo = hex(p.value[k + 1]);
        if (hi < 0 || lo < 0) break;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
      }
    }
  }
  store();
}

int ParseDxf(const std::filesystem::path& path, DxfModel& model, std::string& error, const DxfProgressFn& progress) {
  model = DxfModel{};
  DxfPairs pairs;
  if (!LoadDxfPairs(path, pairs, error, progress)) return 1;
  if (progress) progress("read", 1.0);
  if (pairs.empty()) {
    error = "empty DXF";
    return 2;
  }
  DxfHeader header;
  DxfRange hr = FindDxfSection(pairs, "HEADER");
  if (hr.first < hr.second) header = ReadDxfHeader(pairs, hr);
  DxfRange tables = FindDxfSection(pairs, "TABLES");
  if (tables.first < tables.second) {
    DxfRange lr = FindDxfTable(pairs, tables, "LAYER");
    if (lr.first < lr.second) ReadDxfLayerTable(pairs, lr, model);
    DxfRange tr = FindDxfTable(pairs, tables, "LTYPE");
    if (tr.first < tr.second) ReadDxfLinetypeTable(pairs, tr, header.ltscale, model);
  }
  DxfRange acis = FindDxfSection(pairs, "ACDSDATA");
  if (acis.first < acis.second) ReadDxfAcisData(pairs, acis, header);

  DxfReadContext context;
  context.pairs = &pairs;
  context.header = &header;
  context.model = &model;
  DxfRange blocks = FindDxfSection(pairs, "BLOCKS");
  if (blocks.first < blocks.second) {
    IndexDxfBlocks(pairs, blocks, context);
    for (const std::string& name : context.blockOrder) ExpandDxfBlock(context, name, 0);
  }
  DxfRange entities = FindDxfSection(pairs, "ENTITIES");
  if (!(entities.first < entities.second)) {
    error = "DXF has no ENTITIES section";
    return 2;
  }
  DxfPrimitives top;
  DxfParseState state;
  state.pairs = &pairs;
  state.context = &context;
  state.header = &header;
  state.depth = 0;
  state.target = &top;
  state.insertCounter = &model.insertCount;
  state.progress = progress ? &progress : nullptr;
  ReadDxfEntities(state, entities.first, entities.second);
  model.lines = std::move(top.lines);
  model.polylines = std::move(top.polylines);
  model.circles = std::move(top.circles);
  model.arcs = std::move(top.arcs);
  model.points = std::move(top.points);
  model.texts = std::move(top.texts);
  if (progress) progress("parse", 1.0);

  DxfRange objects = FindDxfSection(pairs, "OBJECTS");
  for (size_t i = objects.first; i < objects.second; ++i) {
    if (pairs[i].code != 0 || pairs[i].value != "IMAGEDEF") continue;
    if (const std::string* file = ValueInObject(pairs, i, objects.second, 1, false))
      model.references.push_back(DecodeDxfText(*file, header.codePage));
  }
  for (const auto& [name, xref] : context.xrefPaths) {
    model.references.push_back(DecodeDxfText(xref, header.codePage));
    ++model.skipped["XREF"];
  }
  ReadImages(pairs, entities, objects, header, model);
  ConvertTexts(model, header.codePage);
  AddUsedLayers(model.lines, model);
  AddUsedLayers(model.polylines, model);
  AddUsedLayers(model.circles, model);
  AddUsedLayers(model.arcs, model);
  AddUsedLayers(model.points, model);
  AddUsedLayers(model.texts, model);
  if (model.layerColors.empty()) model.layerColors["0"] = 7;
  return 0;
}

}  // namespace lumetra::cartex
