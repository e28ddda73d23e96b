/*
 * Turns a code library held in memory into indented JSON text and puts that text at the target
 * path in one atomic replacement. WriteCodeLibrary builds the root object, decides which groups
 * and codes belong in it, and hands each kept code to CodeToJson, which uses AttributeDefToJson
 * and NamesToJson for the nested parts. Many empty or default fields are left out, so whoever
 * reads the file has to supply the same defaults. The whole text is finished before the disk is
 * touched.
 */
#include "app/features/code_library_writer.h"

#include "app/features/code_catalogue.h"
#include "base/atomic_file.h"
#include "base/json.h"

namespace lumetra::features {
namespace fs = std::filesystem;
namespace {

// An empty result marks a kind without a stored name; CodeToJson then leaves the geometry field
// out.
const char* GeometryName(GeometryKind g) {
  switch (g) {
    case GeometryKind::Point: return "point";
    case GeometryKind::Line: return "line";
    case GeometryKind::Area: return "area";
    default: return "";
  }
}

// True when the code's stratum exists in the library, is a stratum and is local. This keeps a base
// code whose only change is its move into the library's own stratum.
bool InOwnStratum(const CodeLibrary& library, const FeatureCode& code) {
  if (code.strato.empty()) return false;
  const CodeGroup* g = library.FindGroup(code.strato);
  return g && g->IsStratum() && g->local;
}

}  // namespace

// Starts from an explicit object, so an empty map is stored as {} and not as null.
nlohmann::json NamesToJson(const LanguageTexts& names) {
  nlohmann::json o = nlohmann::json::object();
  for (const auto& [lang, text] : names) o[lang] = text;
  return o;
}

nlohmann::json AttributeDefToJson(const AttributeDef& a) {
  nlohmann::json o;
  o["name"] = a.name;
  if (!a.labels.empty()) o["labels"] = NamesToJson(a.labels);
  o["type"] = AttributeTypeName(a.type);
  if (!a.values.empty()) {
    nlohmann::json values = nlohmann::json::array();
    for (const auto& v : a.values) {
      nlohmann::json e = {{"value", v.value}};
      if (!v.labels.empty()) e["labels"] = NamesToJson(v.labels);
      values.push_back(std::move(e));
    }
    o["values"] = std::move(values);
  }
  if (!a.defaultValue.empty()) o["default"] = a.defaultValue;
  if (a.required) o["required"] = true;
  // Zero means unset for width and precision. The bounds below carry their own flags instead, so a
  // minimum of 0 is still written when hasMin is set.
  if (a.width > 0) o["width"] = a.width;
  if (a.precision > 0) o["precision"] = a.precision;
  if (a.hasMin) o["min"] = a.min;
  if (a.hasMax) o["max"] = a.max;
  return o;
}

// The full form adds class, stratum, tema and names. The short form leaves them to the base
// catalogue, except that ownStratum still brings in the stratum. Everything else is written in
// both forms when it is set.
nlohmann::json CodeToJson(const FeatureCode& c, bool full, bool ownStratum) {
  nlohmann::json o;
  o["code"] = c.code;
  if (full && !c.classCode.empty()) o["class"] = c.classCode;
  if ((full && !c.strato.empty()) || ownStratum) o["strato"] = c.strato;
  if (full && !c.tema.empty()) o["tema"] = c.tema;
  // A code without names is stored under its own code: NEW gets {"it":"NEW"}.
  if (full) o["names"] = c.names.empty() ? nlohmann::json{{"it", c.code}} : NamesToJson(c.names);
  o["layer"] = c.layer;
  if (!c.aliases.empty()) o["aliases"] = c.aliases;
  if (!c.alias.empty()) o["alias"] = c.alias;
  if (c.geometry != GeometryKind::None && *GeometryName(c.geometry)) o["geometry"] = GeometryName(c.geometry);
  if (!c.style.IsDefault()) {
    // Once the style differs from the default, all three of these values are written together; the
    // two style names follow only when set.
    nlohmann::json s = {{"color", c.style.color}, {"lineweight", c.style.lineweight},
                        {"layerColor", c.style.layerColor}};
    if (!c.style.linetype.empty()) s["linetype"] = c.style.linetype;
    if (!c.style.pointStyle.empty()) s["pointStyle"] = c.style.pointStyle;
    o["style"] = std::move(s);
  }
  // dump() throws on text that is not valid UTF-8, so a direct caller of CodeToJson has to be
  // ready for that exception. WriteCodeLibrary catches it.
  if (c.dressing)
    o["dressing"] = nlohmann::json::parse(
        alventokits::dressing::PointDressingJson(alventokits::dressing::PointDressingSpec::FromDressing(*c.dressing)).dump());
  if (!c.attributes.empty()) {
    nlohmann::json attrs = nlohmann::json::array();
    for (const auto& a : c.attributes) attrs.push_back(AttributeDefToJson(a));
    o["attributes"] = std::move(attrs);
  }
  const CodeRules& r = c.rules;
  // zTolerance is missing from this test because it only counts together with constantZ; a changed
  // tolerance alone creates no rules object.
  if (r.closed || r.constantZ || r.minVertices > 0 || !r.snaps.empty() || r.command != 0) {
    nlohmann::json rules = nlohmann::json::object();
    if (r.closed) rules["closed"] = true;
    if (r.constantZ) {
      rules["constantZ"] = true;
      rules["zTolerance"] = r.zTolerance;
    }
    if (r.minVertices > 0) rules["minVertices"] = r.minVertices;
    if (!r.snaps.empty()) rules["snaps"] = r.snaps;
    if (r.command != 0) {
      // The number stands until a matching name replaces it: 5024 is stored as "elevation", while
      // 999 has no name and stays 999.
      rules["command"] = r.command;
      for (const auto& n : DrawCommandNames())
        if (n.id == r.command) rules["command"] = n.name;
    }
    o["rules"] = std::move(rules);
  }
  if (!c.key.empty()) o["key"] = c.key;
  return o;
}

bool WriteCodeLibrary(const CodeLibrary& library, const fs::path& target, std::string& error) {
  nlohmann::json root;
  root["format"] = "lumetra-features";
  root["version"] = library.version.empty() ? std::string("1") : library.version;
  root["level"] = "client";
  if (!library.basePack.empty()) root["basePack"] = library.basePack;
  if (!library.standard.empty()) root["standard"] = library.standard;
  if (!library.country.empty()) root["country"] = library.country;
  if (!library.names.empty()) root["names"] = NamesToJson(library.names);
  // With a base catalogue, groups are written only when local, and base codes only when something
  // about them was changed.
  const bool layered = !library.basePack.empty();
  nlohmann::json groups = nlohmann::json::array();
  for (const auto& g : library.groups) {
    if (g.code == "ZZ" || g.code == "ZZZZ" || (layered && !g.local)) continue;
    nlohmann::json o = {{"code", g.code}, {"names", NamesToJson(g.names)}};
    if (!g.parent.empty()) o["parent"] = g.parent;
    if (!g.prefixes.empty()) o["prefixes"] = g.prefixes;
    groups.push_back(std::move(o));
  }
  if (!groups.empty()) root["groups"] = std::move(groups);
  std::string text;
  try {
    // A code's point dressing is turned into text on its own, so its label
    // is checked here as well.
    nlohmann::json codes = nlohmann::json::array();
    for (const auto& c : library.codes) {
      const bool full = !layered || !c.fromBase;
      const bool own = InOwnStratum(library, c);
      // A base code needs one reason to be kept: it is defined here, has an alias of either sort,
      // or sits in an own stratum.
      if (!full && !(c.defined || !c.aliases.empty() || !c.alias.empty() || own)) continue;
      codes.push_back(CodeToJson(c, full, own));
    }
    // The codes array is written even when empty, unlike groups.
    root["codes"] = std::move(codes);
    // Names, layers and the other strings are checked for UTF-8 by this dump, which throws before
    // any file is opened.
    text = root.dump(1) + "\n";
  } catch (const nlohmann::json::exception&) {
    // Text that is not UTF-8 cannot be stored; nothing is written.
    error = "cannot write " + target.string() + ": a text of the library is not valid UTF-8";
    return false;
  }
  // The caller makes the folder: a library is never written into one that is
  // missing (a mistyped path would otherwise grow folders).
  if (target.has_parent_path() && !fs::is_directory(target.parent_path())) {
    error = "cannot write " + target.string() + ".tmp";
    return false;
  }
  base::AtomicWriteError failure;
  if (base::WriteFileAtomic(target, text, &failure)) return true;
  // Only a failure of the replace step names the target; the others name the temporary file.
  error = failure.step == base::AtomicWriteStep::kReplace ? "cannot replace " + target.string()
                                                          : "cannot write " + failure.tempPath.string();
  return false;
}

}  // namespace lumetra::features
