/*
 * Reads a DXF file into a DxfModel in two passes over the file. ParseDxf first lets ScanDxfLayout
 * keep the pairs of the sections it needs as a whole and note just the offset and pair count of
 * each ENTITIES section. Header, tables, ACIS data and blocks are read from the kept pairs, then
 * the entities stream from the file through a DxfEntityLoop. Names and texts stay in the file's
 * own bytes until ConvertTexts turns them into UTF-8 near the end. Section and table ranges are
 * half-open indexes into a pair list, with {0, 0} for an absent one.
 */
#include "tools/cartex/dxf_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "io/dxf/reader/raw_pair_reader.h"

#include "tools/cartex/dxf_entities.h"
#include "tools/cartex/dxf_text.h"

namespace lumetra::cartex {
namespace {

using dwgforge::io::dxf::RawPairReader;

bool NextPair(RawPairReader& reader, DxfPair& pair, std::string& error) {
  return reader.next(pair.code, pair.value, error);
}

// The reader's position over the file is the "read" fraction.
void ReportReadProgress(RawPairReader& reader, const DxfProgressFn& progress) {
  if (progress) reader.set_progress([&progress](double fraction) { progress("read", fraction); });
}

// A usable arrow size and overall scale: an overall scale of 0 (fitted to a layout)
// or less counts as 1, and without an arrow size the drawing's units choose one.
DxfHeader::DimArrow UsableArrow(double size, double scale, bool metric) {
  // The negated comparison also catches NaN. A size of 0 is kept; the callers' -1 for "not given"
  // becomes 2.5 or 0.18.
  if (!(size >= 0) || !std::isfinite(size)) size = metric ? 2.5 : 0.18;
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  return {size, scale};
}

// Value of the first pair with `code` after index i and before the next code-0 pair.
const std::string* ValueInObject(const DxfPairs& pairs, size_t i, size_t end, int32_t code, bool last) {
  // With `last` the search runs on and the last match wins. The result points into `pairs`, so it
  // holds only while that list is unchanged; it is null when the object lacks the code.
  const std::string* found = nullptr;
  for (size_t k = i + 1; k < end && pairs[k].code != 0; ++k) {
    if (pairs[k].code == code) {
      found = &pairs[k].value;
      if (!last) break;
    }
  }
  return found;
}

// `images` holds the IMAGE entities of the entity sections, `pairs` the OBJECTS section.
void ReadImages(const DxfPairs& images, const DxfPairs& pairs, DxfRange objects, const DxfHeader& header,
                DxfModel& model) {
  // File names of the image definitions by handle. The keys are upper-cased, as the handles looked
  // up below are, so that a reference to 1a3 finds the definition 1A3.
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
  // Counts the images dealt with here, placed or rejected as non-finite. Those in paper space are
  // not among them and so stay counted as skipped.
  int32_t taken = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    if (images[i].code != 0 || images[i].value != "IMAGE") continue;
    DxfImage image;
    std::string handle, own;
    bool paper = false;
    for (size_t k = i + 1; k < images.size() && images[k].code != 0; ++k) {
      const std::string& v = images[k].value;
      switch (images[k].code) {
        case 8: image.layer = UnescapeDxfXdata(DecodeDxfText(v, header.codePage)); break;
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
        case 5: own = v; break;
        case 340: handle = v; break;
        case 67: paper = ParseDxfInt(v, 0) != 0; break;
        default: break;
      }
    }
    if (paper) continue;
    const DxfXyz corners[3] = {image.insertion, image.u, image.v};
    bool finite = std::isfinite(image.size[0]) && std::isfinite(image.size[1]);
    for (const DxfXyz& c : corners) finite = finite && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z);
    if (!finite) {  // its placement would make the images side file unreadable
      NoticeNonFiniteDxfEntity("IMAGE", own, image.layer);
      ++model.skipped[kDxfNonFiniteCode];
      ++taken;
      continue;
    }
    UpperCaseInPlace(handle);
    // An image without a matching definition is still placed, with an empty file name.
    auto it = defs.find(handle);
    image.file = it == defs.end() ? std::string() : it->second;
    model.images.push_back(std::move(image));
    ++taken;
  }
  auto it = model.skipped.find("IMAGE");
  if (it != model.skipped.end()) {
    // The images taken here no longer count as left out: 5 skipped and 3 taken leave 2. The
    // minimum keeps the count from going below zero, and an entry that reaches 0 is removed.
    it->second -= std::min(it->second, taken);
    if (it->second == 0) model.skipped.erase(it);
  }
}

// Decodes the extended data in place. It must run once per list: a second run would take the UTF-8
// text for bytes of the code page.
template <typename Prim>
void DecodeCommon(std::vector<Prim>& prims, int cp) {
  for (auto& p : prims) {
    for (auto& app : p.xdata) {
      app.app = DecodeDxfText(app.app, cp);
      // The code page is converted first and the escapes are resolved after it, so the characters
      // they yield are not converted again.
      for (auto& g : app.groups) g.value = UnescapeDxfXdata(DecodeDxfText(g.value, cp));
    }
  }
}

// Names may carry \U+XXXX escapes (R12 files from programs that write
// Unicode that way), which are decoded like those of extended data.
std::string DecodeDxfName(const std::string& name, int cp) {
  return UnescapeDxfXdata(DecodeDxfText(name, cp));
}

// A primitive's layer and linetype names, each distinct name decoded once.
template <typename Prim>
void DecodeNames(std::vector<Prim>& prims, int cp, std::unordered_map<std::string, DxfName>& decoded) {
  // `decoded` maps a name in the file's bytes to its UTF-8 form, so a million primitives on one
  // layer cost one decoding and then lookups. An empty name passes through unchanged, since it
  // means "by layer" for a linetype.
  auto once = [&](const DxfName& name) -> DxfName {
    if (name.empty()) return name;
    auto it = decoded.find(name.str());
    if (it == decoded.end()) it = decoded.emplace(name.str(), DxfName(DecodeDxfName(name, cp))).first;
    return it->second;
  };
  for (auto& p : prims) {
    p.layer = once(p.layer);
    p.linetype = once(p.linetype);
  }
}

// Gives color 7 to the layers that primitives name but the layer table lacks. Both sides of the
// comparison must already be decoded, or a non-ASCII layer would be entered twice.
template <typename Prim>
void AddUsedLayers(const std::vector<Prim>& prims, DxfModel& model) {
  for (const auto& p : prims)
    if (!p.layer.empty() && !model.layerColors.contains(p.layer)) model.layerColors[p.layer] = 7;
}

// Linetype names are decoded as layer names are: the engine holds its names as
// UTF-8, where the file's own bytes in another code page would be no text at all.
void DecodePrimitives(DxfPrimitives& prims, int cp, std::unordered_map<std::string, DxfName>& decoded) {
  // Text content has its own unescape function; names and extended data share the other one.
  for (auto& t : prims.texts) t.text = UnescapeDxfText(DecodeDxfText(t.text, cp));
  prims.ForEachKind([cp](auto& list) { DecodeCommon(list, cp); });
  prims.ForEachKind([cp, &decoded](auto& list) { DecodeNames(list, cp, decoded); });
}

// Turns the model's remaining raw strings into UTF-8, once. Image and reference strings are left
// alone because they were decoded when they were stored.
void ConvertTexts(DxfModel& model, int cp) {
  model.codePage = cp;
  // Shared by the drawing and all blocks, which tend to name the same layers.
  std::unordered_map<std::string, DxfName> decoded;
  DecodePrimitives(model, cp, decoded);
  for (auto& [name, content] : model.blocks) {
    name = DecodeDxfName(name, cp);
    DecodePrimitives(content, cp, decoded);
  }
  // The maps are rebuilt because their keys change. If two raw names decode to the same one, the
  // later record wins but keeps the place of the first.
  OrderedNameMap<DxfLayer> layers;
  for (const auto& [name, layer] : model.layers) {
    DxfLayer& kept = layers[DecodeDxfName(name, cp)];
    kept = layer;
    kept.linetype = DecodeDxfName(layer.linetype, cp);
  }
  model.layers = std::move(layers);
  std::map<std::string, DxfLinetype> linetypes;
  for (auto& [name, linetype] : model.linetypes) linetypes[DecodeDxfName(name, cp)] = std::move(linetype);
  model.linetypes = std::move(linetypes);
  OrderedNameMap<int32_t> colors;
  for (const auto& [name, color] : model.layerColors) colors[DecodeDxfName(name, cp)] = color;
  model.layerColors = std::move(colors);
}

}  // namespace

// Changes ASCII letters only, whatever the locale, so bytes of a multi-byte character stay intact.
// The argument itself is changed; the return value is a copy for use as a key.
std::string UpperCaseInPlace(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Gives `def` when no number can be read from the value.
int ParseDxfInt(const std::string& value, int def) {
  int32_t v;
  return dwgforge::io::dxf::read_dxf_int32_prefix(value, v) ? v : def;
}

// Text after the number is ignored, so "2.5 mm" gives 2.5; no number at all, or one out of range,
// gives 0. Spelled-out "inf" and "nan" do come through, which is why callers test with isfinite.
double ParseDxfReal(const std::string& value) {
  const char* s = value.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // pass for a failure.
  errno = 0;
  double v = std::strtod(s, &end);
  if (end == s || errno == ERANGE) return 0.0;
  return v;
}

std::string TrimDxfLine(const std::string& line) {
  std::string trimmed = line;
  dwgforge::io::dxf::trim_dxf_line_in_place(trimmed);
  return trimmed;
}

// Loads the whole file into memory. After a failure `pairs` may hold what was read up to that
// point.
bool LoadDxfPairs(const std::filesystem::path& path, DxfPairs& pairs, std::string& error,
                  const DxfProgressFn& progress) {
  pairs.clear();
  RawPairReader reader;
  if (!reader.open(path, error)) return false;
  ReportReadProgress(reader, progress);
  DxfPair pair;
  while (NextPair(reader, pair, error)) pairs.push_back(pair);
  // The loop ends in the same way at the end of the file and on a read error; the error text tells
  // them apart.
  return error.empty();
}

// The range runs from the pair after the section name up to ENDSEC, which it excludes: SECTION at
// 0, its name at 1 and ENDSEC at 9 give {2, 9}. The first section of that name decides, and
// without an ENDSEC it counts as absent.
DxfRange FindDxfSection(const DxfPairs& pairs, const std::string& name) {
  // Written as a sum because size() - 2 would wrap around for a list of fewer than two pairs.
  for (size_t j = 0; j + 2 < pairs.size(); ++j) {
    if (pairs[j].code == 0 && pairs[j].value == "SECTION" && pairs[j + 1].code == 2 && pairs[j + 1].value == name) {
      for (size_t k = j + 2; k < pairs.size(); ++k)
        if (pairs[k].code == 0 && pairs[k].value == "ENDSEC") return {j + 2, k};
      return {0, 0};
    }
  }
  return {0, 0};
}

// Same search as FindDxfSection, one level down and confined to `section`. The table's own head
// pairs, between its name and the first record, are part of the range, so the table readers have
// to cope with them.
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
  // Collected here and combined after the loop, as the variables may come in any order.
  double arrowSize = -1, dimScale = 1;
  bool metric = false;
  // A variable is a code-9 pair with its name followed by a pair with its value, so the loop stops
  // one short to keep pairs[i + 1] inside the range.
  for (size_t i = range.first; i + 1 < range.second; ++i) {
    if (pairs[i].code != 9) continue;
    const std::string& var = pairs[i].value;
    const DxfPair& next = pairs[i + 1];
    if (var == "$ACADVER") {
      // "AC1027" gives 1027; a value without a number leaves the default version.
      if (next.value.size() >= 3 && (next.value[0] == 'A' || next.value[0] == 'a'))
        h.version = ParseDxfInt(next.value.substr(2), h.version);
    } else if (var == "$LTSCALE") {
      if (next.code == 40) {
        double v = ParseDxfReal(next.value);
        if (v > 0) h.ltscale = v;
      }
    } else if (var == "$DIMASZ") {
      arrowSize = ParseDxfReal(next.value);
    } else if (var == "$DIMSCALE") {
      dimScale = ParseDxfReal(next.value);
    } else if (var == "$MEASUREMENT") {
      metric = ParseDxfInt(next.value, 0) == 1;
    } else if (var == "$DWGCODEPAGE") {
      std::string v = next.value;
      UpperCaseInPlace(v);
      // "ANSI_1252" gives 1252. A name of neither form leaves the default code page.
      if (v.size() > 4 && v.compare(0, 5, "ANSI_") == 0) h.codePage = ParseDxfInt(v.substr(5), 1252);
      else if (v == "UTF8" || v == "UTF-8") h.codePage = 65001;
    }
  }
  // From AC1021 on DXF text is UTF-8 whatever $DWGCODEPAGE says. Done after the loop so that it
  // overrides that variable wherever it stands.
  if (h.version > 1020) h.codePage = 65001;
  h.dimArrow = UsableArrow(arrowSize, dimScale, metric);
  return h;
}

void ReadDxfLayerTable(const DxfPairs& pairs, DxfRange range, DxfModel& model) {
  std::string name;
  DxfLayer rec;
  // Pairs ahead of the first LAYER, such as the table's own group 70, land in this record too; the
  // reset at LAYER discards them, and store() skips a record without a name.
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
        // A negative color number marks the layer as off and its absolute value is the color: -3
        // is an off layer of color 3.
        rec.off = v < 0;
        // Widened before the negation, because the smallest int has no positive counterpart.
        long long a = v < 0 ? -static_cast<long long>(v) : v;
        // 0 and 256 mean "by block" and "by layer", which say nothing for a layer itself, so they
        // and all numbers outside 1..255 become 7.
        rec.color = (a <= 0 || a >= 256) ? 7 : static_cast<int32_t>(a);
        break;
      }
      case 70: {
        int v = ParseDxfInt(p.value, 0);
        // Bit flags: a value of 5 is both frozen and locked.
        rec.frozen = (v & 1) != 0;
        rec.locked = (v & 4) != 0;
        break;
      }
      case 370: rec.lineweight = ParseDxfInt(p.value, -3); break;
      default: break;
    }
  }
  // The last record has no LAYER after it to trigger its storing.
  store();
}

// Dashes are multiplied by `scale` as they are read, so the header must be read before this table:
// a dash of 0.5 with $LTSCALE 10 is stored as 5.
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
    // Skips the table's head pairs, which belong to no linetype.
    if (!open) continue;
    // The first group 2 names the linetype; a later one in the same record does not rename it.
    if (p.code == 2 && name.empty()) name = p.value;
    else if (p.code == 49) dashes.push_back(ParseDxfReal(p.value) * scale);
  }
  store();
}

// Needs header.dimArrow to be set already: a style without an arrow size takes the header's. The
// scale is not inherited and counts as 1 when missing. Styles are keyed by upper-cased name, so a
// lookup has to upper-case too.
void ReadDxfDimStyleTable(const DxfPairs& pairs, DxfRange range, DxfHeader& header) {
  std::string name;
  double arrowSize = -1, dimScale = 1;
  auto store = [&] {
    if (!name.empty())
      header.dimStyleArrows[UpperCaseInPlace(name)] =
          UsableArrow(arrowSize >= 0 ? arrowSize : header.dimArrow.size, dimScale, false);
    name.clear();
    arrowSize = -1;
    dimScale = 1;
  };
  for (size_t i = range.first; i < range.second; ++i) {
    const DxfPair& p = pairs[i];
    // Any code-0 pair closes the open record, and store() clears its values even when it has no
    // name, so nothing carries over into the next style.
    if (p.code == 0) store();
    else if (p.code == 2) name = p.value;
    else if (p.code == 41) arrowSize = ParseDxfReal(p.value);
    else if (p.code == 40) dimScale = ParseDxfReal(p.value);
  }
  store();
}

// Collects binary data by upper-cased handle: group 320 gives the handle and successive 310 lines
// are joined into one byte string. A record lacking either is dropped.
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
      // Two hex digits make a byte: "1F0A" gives 31 and 10. An odd last digit is ignored, and a
      // character that is no hex digit ends the line but keeps the bytes before it.
      for (size_t k = 0; k + 1 < p.value.size(); k += 2) {
        int hi = hex(p.value[k]), lo = hex(p.value[k + 1]);
        if (hi < 0 || lo < 0) break;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
      }
    }
  }
  store();
}

namespace {

// Where the sections lie, from one pass over the file. The pairs of the sections
// that the entities depend on, or that follow them but are small, are kept; an
// entity section is only located, and read again from the file later.
struct DxfFileLayout {
  DxfPairs kept;  // the kept sections, each one contiguous
  std::unordered_map<std::string, DxfRange> sections;  // first section of each kept name
  // Enough to read the section again: ParseDxf seeks to `offset` and reads exactly `pairs` pairs,
  // so the two must be counted from the same spot.
  struct EntitySection {
    uint64_t offset = 0;  // of the pair after the section name
    size_t pairs = 0;
  };
  std::vector<EntitySection> entitySections;  // every closed ENTITIES section, in file order
  // Every pair the scan read, in any section or outside; 0 means an empty file, and the default
  // expansion limit grows with it.
  size_t pairCount = 0;
};

bool IsKeptSection(const std::string& name) {
  return name == "HEADER" || name == "TABLES" || name == "ACDSDATA" || name == "BLOCKS" || name == "OBJECTS";
}

// A section is open from the pair after its name to its ENDSEC; one without ENDSEC
// (the file ends, or the next section begins first) is absent. Of OBJECTS only
// the image definitions are kept. An EOF pair outside the sections ends the scan.
bool ScanDxfLayout(RawPairReader& reader, DxfFileLayout& layout, std::string& error) {
  // A code-0 SECTION is held back because only a code-2 pair right after it makes it the start of
  // a section.
  DxfPair pair, held;
  bool haveHeld = false;     // a code-0 SECTION waiting for its name
  std::string open;          // name of the open section; empty outside
  bool keep = false, objectKept = false;
  size_t keptBegin = 0, entityPairs = 0;
  uint64_t entityOffset = 0;
  auto keepPair = [&](const DxfPair& p) {
    if (open == "OBJECTS") {
      // Decided at each object's first pair and valid until the next code 0, so an image
      // definition is kept whole and other objects are dropped whole.
      if (p.code == 0) objectKept = p.value == "IMAGEDEF";
      if (!objectKept) return;
    }
    layout.kept.push_back(p);
  };
  auto inSection = [&](const DxfPair& p) {
    if (open == "ENTITIES") ++entityPairs;
    else if (keep) keepPair(p);
  };
  while (NextPair(reader, pair, error)) {
    ++layout.pairCount;
    if (haveHeld) {
      haveHeld = false;
      if (pair.code == 2) {
        // Takes back the pairs of the unclosed section, so that the kept list holds closed
        // sections only.
        if (!open.empty() && keep) layout.kept.resize(keptBegin);  // the open one never closed
        open = pair.value;
        // The first closed section of a name wins. `sections` is filled at ENDSEC, so a second one
        // is still accepted when the first never closed.
        keep = IsKeptSection(open) && !layout.sections.count(open);
        keptBegin = layout.kept.size();
        objectKept = false;
        entityPairs = 0;
        // The reader has just consumed the name, so its offset is that of the section's first
        // pair.
        entityOffset = reader.offset();
        continue;
      }
      // The held SECTION turned out to be an ordinary pair of the open section. It must be
      // counted, or the second pass would stop a pair early; the current pair is then handled as
      // usual below.
      if (!open.empty()) inSection(held);
    }
    if (pair.code == 0 && pair.value == "SECTION") {
      held = pair;
      haveHeld = true;
      continue;
    }
    if (open.empty()) {
      // The end-of-file marker ends the drawing: what some programs leave after
      // it is not read.
      if (pair.code == 0 && pair.value == "EOF") break;
      continue;
    }
    if (pair.code == 0 && pair.value == "ENDSEC") {
      if (open == "ENTITIES") layout.entitySections.push_back({entityOffset, entityPairs});
      else if (keep) layout.sections[open] = {keptBegin, layout.kept.size()};
      open.clear();
      keep = false;
      continue;
    }
    inSection(pair);
  }
  // The input ended inside a kept section, which is dropped like one cut off by the next SECTION.
  if (!open.empty() && keep) layout.kept.resize(keptBegin);
  return error.empty();
}

DxfRange KeptSection(const DxfFileLayout& layout, const std::string& name) {
  auto it = layout.sections.find(name);
  return it == layout.sections.end() ? DxfRange{0, 0} : it->second;
}

}  // namespace

// Returns 0 on success, 1 when the file cannot be read or changes between the passes, and 2 when
// it is empty or has no closed ENTITIES section. On failure `error` says why and the model may be
// partly filled.
int ParseDxf(const std::filesystem::path& path, DxfModel& model, std::string& error, const DxfProgressFn& progress,
             const DxfReadLimits& limits) {
  model = DxfModel{};
  RawPairReader reader;
  if (!reader.open(path, error)) return 1;
  ReportReadProgress(reader, progress);
  DxfFileLayout layout;
  if (!ScanDxfLayout(reader, layout, error)) return 1;
  // The second pass uses the same reader and would otherwise report "read" again; it reports
  // "parse" itself.
  reader.set_progress(nullptr);
  if (progress) progress("read", 1.0);
  if (layout.pairCount == 0) {
    error = "empty DXF";
    return 2;
  }
  // The context and the parse state point to this list, so it must not change from here on.
  const DxfPairs& pairs = layout.kept;
  DxfHeader header;
  DxfRange hr = KeptSection(layout, "HEADER");
  if (hr.first < hr.second) header = ReadDxfHeader(pairs, hr);
  DxfRange tables = KeptSection(layout, "TABLES");
  if (tables.first < tables.second) {
    DxfRange lr = FindDxfTable(pairs, tables, "LAYER");
    if (lr.first < lr.second) ReadDxfLayerTable(pairs, lr, model);
    DxfRange tr = FindDxfTable(pairs, tables, "LTYPE");
    if (tr.first < tr.second) ReadDxfLinetypeTable(pairs, tr, header.ltscale, model);
    DxfRange dr = FindDxfTable(pairs, tables, "DIMSTYLE");
    if (dr.first < dr.second) ReadDxfDimStyleTable(pairs, dr, header);
  }
  DxfRange acis = KeptSection(layout, "ACDSDATA");
  if (acis.first < acis.second) ReadDxfAcisData(pairs, acis, header);

  DxfReadContext context;
  context.pairs = &pairs;
  context.header = &header;
  context.model = &model;
  context.limits = limits;
  // The default is 64 for each pair of the file but at least 2000000: 10000 pairs give 2000000,
  // 100000 pairs give 6400000.
  if (context.limits.placedThroughReferences <= 0)
    context.limits.placedThroughReferences = std::max<long long>(2000000, 64 * static_cast<long long>(layout.pairCount));
  DxfRange blocks = KeptSection(layout, "BLOCKS");
  if (blocks.first < blocks.second) {
    IndexDxfBlocks(pairs, blocks, context);
    for (const std::string& name : context.blockOrder) ExpandDxfBlock(context, name, 0);
    if (limits.keepBlocks)
      for (const std::string& name : context.blockOrder) {
        if (name.empty() || name[0] == '*') continue;
        const auto expanded = context.expandedBlocks.find(name);
        if (expanded != context.expandedBlocks.end() && expanded->second.PrimitiveCount() > 0)
          model.blocks.emplace_back(name, expanded->second);
      }
  }
  if (layout.entitySections.empty()) {
    error = "DXF has no ENTITIES section";
    return 2;
  }
  if (layout.entitySections.size() > 1)
    std::fprintf(stderr, "note: the DXF holds %zu ENTITIES sections; all of them are read\n",
                 layout.entitySections.size());

  // The entities stream from the file into the model; only the IMAGE entities are
  // kept as pairs, for the image definitions of OBJECTS.
  DxfPrimitives top;
  // One state serves all ENTITIES sections, so the primitives and the insert count add up across
  // them, while each section gets a loop of its own.
  DxfParseState state;
  state.pairs = &pairs;
  state.context = &context;
  state.header = &header;
  state.depth = 0;
  state.target = &top;
  state.insertCounter = &model.insertCount;
  size_t total = 0, done = 0;
  for (const auto& section : layout.entitySections) total += section.pairs;
  DxfPairs images;
  bool inImage = false;
  DxfPair pair;
  for (const auto& section : layout.entitySections) {
    if (!reader.seek(section.offset)) {
      error = "cannot read DXF: " + path.string();
      return 1;
    }
    DxfEntityLoop loop(state);
    for (size_t i = 0; i < section.pairs; ++i, ++done) {
      if (!NextPair(reader, pair, error)) {
        // The scan counted this many pairs here, so running out without a read error means that
        // the file is no longer the same.
        if (error.empty()) error = "DXF changed while it was read: " + path.string();
        return 1;
      }
      // Reported once in 16384 pairs. `total` cannot be 0 here, as this section has at least the
      // current pair.
      if (progress && (done % 16384) == 0) progress("parse", static_cast<double>(done) / static_cast<double>(total));
      if (pair.code == 0) inImage = pair.value == "IMAGE";
      if (inImage) images.push_back(pair);
      // IMAGE pairs go to the loop as well as into `images`.
      loop.Feed(pair.code, pair.value);
    }
    loop.Finish();
  }
  // Assigns the primitive lists alone; the layers, linetypes and counts already in the model stay.
  static_cast<DxfPrimitives&>(model) = std::move(top);
  if (progress) progress("parse", 1.0);

  DxfRange objects = KeptSection(layout, "OBJECTS");
  // Every image definition that names a file is listed, whether or not an image uses it.
  for (size_t i = objects.first; i < objects.second; ++i) {
    if (pairs[i].code != 0 || pairs[i].value != "IMAGEDEF") continue;
    if (const std::string* file = ValueInObject(pairs, i, objects.second, 1, false))
      model.references.push_back(DecodeDxfText(*file, header.codePage));
  }
  for (const auto& [name, xref] : context.xrefPaths) {
    model.references.push_back(DecodeDxfText(xref, header.codePage));
    ++model.skipped["XREF"];
  }
  // Runs after the entity sections because it needs their IMAGE pairs and lowers the "IMAGE" count
  // in model.skipped.
  ReadImages(images, pairs, objects, header, model);
  // Comes after the blocks and entities have been read with names in the file's bytes, and before
  // the used layers are added, which compares decoded names.
  ConvertTexts(model, header.codePage);
  model.ForEachKind([&model](const auto& list) { AddUsedLayers(list, model); });
  // A drawing without a layer table or primitives still gets layer "0".
  if (model.layerColors.empty()) model.layerColors["0"] = 7;
  return 0;
}

}  // namespace lumetra::cartex
