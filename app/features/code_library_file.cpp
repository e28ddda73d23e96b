/*
 * Turns a file on disk into a CodeLibrary. LoadCodeLibrary picks the reader, first by the .shc
 * extension and then by content, and a JSON document with a codes list goes to
 * ReadCodeLibraryDocument. Its entries are used twice: ApplyClientPack merges codes, names and
 * layers into a catalogue, and once the library has its groups and codes, ApplyCodeDefinition adds
 * geometry, style, attributes and rules. JSON type errors pass up through the helpers to
 * LoadCodeLibrary, which refuses the file; a refused dressing, attribute or key only adds a
 * warning.
 */
#include "app/features/code_library_file.h"

#include <fstream>
#include <set>

#include "app/features/code_catalogue.h"
#include "app/features/json_read.h"
#include "app/features/legacy_import.h"
#include "base/text.h"

namespace lumetra::features {
namespace fs = std::filesystem;
namespace {

int32_t Int32(const nlohmann::json& v) { return v.get<int32_t>(); }

void ReadStyle(const nlohmann::json& s, CodeStyle& style) {
  if (s.contains("color")) style.color = Int32(s["color"]);
  if (s.contains("linetype")) {
    std::string lt = s["linetype"].get<std::string>();
    style.linetype = EqualsIgnoreCase(lt, "bylayer") ? std::string() : lt;
  }
  if (s.contains("lineweight")) style.lineweight = Int32(s["lineweight"]);
  if (s.contains("pointStyle")) style.pointStyle = s["pointStyle"].get<std::string>();
  if (s.contains("layerColor")) style.layerColor = Int32(s["layerColor"]);
}

// A whole number is taken as the id itself and a name is looked up in lower case, so the table
// must hold lower-case names: 212 stays 212 and "Polygon" gives 296. Everything else gives 0, also
// 212.0 and true.
int32_t ReadCommand(const nlohmann::json& v) {
  if (v.is_number_integer()) return Int32(v);
  if (!v.is_string()) return 0;
  const std::string name = base::AsciiLower(v.get<std::string>());
  for (const auto& c : DrawCommandNames())
    if (name == c.name) return c.id;
  return 0;
}

void ReadRules(const nlohmann::json& r, CodeRules& rules) {
  if (r.contains("closed")) rules.closed = r["closed"].get<bool>();
  if (r.contains("constantZ")) rules.constantZ = r["constantZ"].get<bool>();
  if (r.contains("zTolerance")) rules.zTolerance = r["zTolerance"].get<double>();
  if (r.contains("minVertices")) rules.minVertices = Int32(r["minVertices"]);
  // An empty snap names no snap mode: it is left out like a value of another type.
  for (const std::string& s : NonEmptyStrings(Member(r, "snaps"))) rules.snaps.push_back(base::AsciiLower(s));
  if (r.contains("command")) rules.command = ReadCommand(r["command"]);
}

}  // namespace

bool ReadJsonFile(const fs::path& path, nlohmann::json& value, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path.string();
    return false;
  }
  try {
    in >> value;
  } catch (const nlohmann::json::exception& e) {
    error = "not valid JSON: " + std::string(e.what());
    return false;
  }
  return true;
}

AttributeDef ReadAttributeDef(const nlohmann::json& e) {
  AttributeDef a;
  a.name = e.value("name", "");
  a.labels = ReadNames(Member(e, "labels"));
  a.type = ParseAttributeType(e.value("type", "text"));
  for (const auto& v : e.value("values", nlohmann::json::array())) {
    EnumValue ev;
    if (v.is_string()) {
      ev.value = v.get<std::string>();
    } else if (v.is_object()) {
      ev.value = v.value("value", "");
      ev.labels = ReadNames(Member(v, "labels"));
    } else {
      continue;
    }
    if (!ev.value.empty()) a.values.push_back(std::move(ev));
  }
  // Listing values makes an attribute an enumeration when its type is text or not given; another
  // type, such as real, is kept along with the values.
  if (!a.values.empty() && a.type == AttributeType::Text) a.type = AttributeType::Enum;
  if (e.contains("default")) {
    // Defaults are kept as text: 2.5 becomes "2.5" and true becomes "1". Null, lists and objects
    // set no default.
    const auto& d = e["default"];
    if (d.is_string()) a.defaultValue = d.get<std::string>();
    else if (d.is_boolean()) a.defaultValue = d.get<bool>() ? "1" : "0";
    else if (d.is_number()) a.defaultValue = d.dump();
  }
  a.required = e.value("required", false);
  a.width = e.value("width", 0);
  a.precision = e.value("precision", 0);
  // A limit that is not a number is ignored, as with "min":"3", while a width of the wrong type
  // throws. The flag tells a limit of 0 from no limit.
  if (e.contains("min") && e["min"].is_number()) {
    a.hasMin = true;
    a.min = e["min"].get<double>();
  }
  if (e.contains("max") && e["max"].is_number()) {
    a.hasMax = true;
    a.max = e["max"].get<double>();
  }
  return a;
}

// Several entries may define one code: scalars of the later entry win, while attributes and snaps
// are appended. An attributes list or a key marks the code as defined even when its content is
// refused; a refused dressing does not, nor does an alias.
void ApplyCodeDefinition(const nlohmann::json& e, FeatureCode& code, std::vector<std::string>& warnings) {
  if (e.contains("geometry")) {
    code.geometry = ParseGeometryKind(e["geometry"].get<std::string>());
    code.defined = true;
  }
  if (e.contains("style") && e["style"].is_object()) {
    ReadStyle(e["style"], code.style);
    code.defined = true;
  }
  if (e.contains("dressing") && e["dressing"].is_object()) {
    // The reader takes the whole entry, not just its dressing member. A refusal also clears the
    // dressing that an earlier entry gave this code.
    auto outcome = alventokits::dressing::ReadPointDressing(e);
    if (auto* d = std::get_if<PointDressing>(&outcome)) {
      code.dressing = std::move(*d);
      code.defined = true;
    } else if (auto* r = std::get_if<alventokits::dressing::DressingRefused>(&outcome)) {
      code.dressing.reset();
      warnings.push_back(code.code + ": point dressing not used, " + r->reason);
    }
  }
  if (e.contains("attributes") && e["attributes"].is_array()) {
    // Repeats are found within one entry only, and without ASCII case: Height followed by height
    // gives a warning, but the same name in another entry is added again.
    std::set<std::string> seen;
    for (const auto& a : e["attributes"]) {
      AttributeDef def = ReadAttributeDef(a);
      std::string upper = def.name;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!def.name.empty() && seen.insert(upper).second) {
        code.attributes.push_back(std::move(def));
      } else {
        warnings.push_back(code.code + ": attribute without a name, or repeated (" + def.name + ")");
      }
    }
    code.defined = true;
  }
  if (e.contains("rules") && e["rules"].is_object()) {
    ReadRules(e["rules"], code.rules);
    code.defined = true;
  }
  if (e.contains("key") && e["key"].is_string()) {
    const std::string text = e["key"].get<std::string>();
    KeyShortcut k;
    // A usable key is stored in its uniform spelling, ctrl+f3 as Ctrl+F3; an unusable one leaves
    // the earlier key in place.
    if (ParseKeyShortcut(text, k))
      code.key = KeyShortcutText(k);
    else
      warnings.push_back(code.code + ": key '" + text + "' not usable (bare letters go to the command line)");
    code.defined = true;
  }
  if (e.contains("alias") && e["alias"].is_string()) code.alias = e["alias"].get<std::string>();
}

// The path must be that of the file root was parsed from, because the catalogue readers open it
// again.
bool ReadCodeLibraryDocument(const fs::path& path, const nlohmann::json& root,
                             const std::vector<fs::path>& codesFolders, CodeLibrary& library, std::string& error) {
  const std::string level = root.value("level", "client");
  library.basePack = root.value("basePack", "");
  CodeCatalogue catalogue;
  if (level == "base") {
    if (!ReadCodeCatalogue(path, catalogue, error)) return false;
    library.basePack.clear();
  } else {
    if (library.basePack.empty()) {
      // ApplyClientPack refuses a catalogue that is not loaded, so an empty one is marked loaded
      // for a library that stands alone. Its codes then all count as added by the pack, which
      // makes fromBase false.
      catalogue.loaded = true;
    } else {
      std::vector<fs::path> folders = {path.parent_path()};
      folders.insert(folders.end(), codesFolders.begin(), codesFolders.end());
      fs::path found;
      // The first match wins, so a base catalogue next to the library hides one of the same name
      // in the codes folders.
      for (const auto& f : folders) {
        const fs::path candidate = f / fs::path(library.basePack);
        if (IsRegularFile(candidate)) {
          found = candidate;
          break;
        }
      }
      if (found.empty()) {
        error = "base catalogue " + library.basePack + " not found next to the library nor in the codes folder";
        return false;
      }
      std::string reason;
      if (!ReadCodeCatalogue(found, catalogue, reason)) {
        error = "base catalogue " + library.basePack + ": " + reason;
        return false;
      }
    }
    int skipped = 0;
    if (!ApplyClientPack(catalogue, path, skipped, error)) return false;
    if (skipped > 0)
      library.warnings.push_back(std::to_string(skipped) +
                                 " entries name a code that is not in the catalogue and define no name: skipped");
  }
  const std::string format = root.value("format", "");
  // Only a format written in the file gives the origin lumetra. When it is missing, the format is
  // filled in below but the origin is still qv3d-pack.
  library.origin = format == "lumetra-features" ? "lumetra" : "qv3d-pack";
  library.format = format.empty() ? "lumetra-features" : format;
  library.version = root.value("version", catalogue.version.empty() ? std::string("1") : catalogue.version);
  library.standard = root.value("standard", catalogue.standard);
  library.country = root.value("country", catalogue.country);
  library.names = ReadNames(Member(root, "names"));
  if (library.names.empty()) library.names = catalogue.names;

  for (const auto& s : catalogue.strati) library.groups.push_back({s.code, "", s.names, {}, false});
  for (const auto& t : catalogue.temi) library.groups.push_back({t.code, t.strato, t.names, {}, false});
  for (const auto& g : root.value("groups", nlohmann::json::array())) {
    CodeGroup group;
    group.code = g.value("code", "");
    // A group of the catalogue keeps its names and parent: a library group with the same code is
    // dropped.
    if (group.code.empty() || library.FindGroup(group.code)) continue;
    group.parent = g.value("parent", "");
    group.names = ReadNames(Member(g, "names"));
    group.prefixes = NonEmptyStrings(Member(g, "prefixes"));
    group.local = true;
    library.groups.push_back(std::move(group));
  }
  for (const auto& c : catalogue.codes) {
    FeatureCode code;
    code.code = c.code;
    code.classCode = c.classCode;
    code.strato = c.strato;
    code.tema = c.tema;
    code.names = c.names;
    code.aliases = c.aliases;
    code.layer = c.layer.empty() ? c.code : c.layer;
    code.fromBase = !c.addedByPack;
    library.codes.push_back(std::move(code));
  }
  // This pass only amends, so library.codes must be filled first. Entries skipped by
  // ApplyClientPack find no code here and are passed over. The loop adds no codes, so the pointer
  // from FindCode stays valid.
  for (const auto& e : root["codes"]) {
    FeatureCode* code = library.FindCode(e.value("code", ""));
    if (!code) continue;
    ApplyCodeDefinition(e, *code, library.warnings);
    const std::string strato = e.value("strato", ""), tema = e.value("tema", "");
    // The pair is taken whole or not at all: 01 with an unknown tema changes nothing, while 01
    // with no tema also empties the tema.
    if (!strato.empty() && library.FindGroup(strato) && (tema.empty() || library.FindGroup(tema))) {
      code->strato = strato;
      code->tema = tema;
    }
  }
  // Runs after the entries, which can still move a code to another group.
  library.PruneUnusedPlaceholderGroups();
  library.AssignStrataByPrefix();
  return true;
}

bool LoadCodeLibrary(const fs::path& path, const std::vector<fs::path>& codesFolders, CodeLibrary& library,
                     std::string& error) {
  // Clears what the caller had, so nothing from a previous load mixes in; path is set only when
  // reading succeeds.
  library = CodeLibrary{};
  error.clear();
  if (!IsRegularFile(path)) {
    error = "library not found: " + path.string();
    return false;
  }
  const std::string stem = path.stem().string();
  if (base::AsciiLower(path.extension().string()) == ".shc") {
    std::vector<LegacyCategory> categories;
    if (!ReadLegacyShortcutFile(path, categories, error)) return false;
    ImportLegacyShc(categories, stem, library);
    library.path = path;
    return true;
  }
  std::string bytes;
  ReadWholeFile(path, bytes);
  bool ok = false;
  // Values of the wrong JSON type surface as type errors; they refuse the file.
  try {
    if (LooksLikeCodeTable(bytes)) {
      ok = ImportCodeTable(bytes, stem, library, error);
    } else {
      nlohmann::json root;
      if (!ReadJsonFile(path, root, error)) return false;
      // cadMacros is tested before codes, so a file with both is read as macros.
      if (root.is_object() && root.contains("cadMacros")) {
        ok = ImportFeatureMacros(root["cadMacros"], library, error);
      } else if (root.is_object() && root.contains("codes") && root["codes"].is_array()) {
        ok = ReadCodeLibraryDocument(path, root, codesFolders, library, error);
      } else {
        error = "not a code library (no \"codes\" list): " + path.string();
        return false;
      }
    }
  } catch (const nlohmann::json::exception& e) {
    error = "not valid JSON: " + std::string(e.what());
    return false;
  }
  if (ok) library.path = path;
  return ok;
}

}  // namespace lumetra::features
