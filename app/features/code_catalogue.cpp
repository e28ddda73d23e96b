/*
 * Builds the code catalogue from a base JSON file, lays packs over it in a fixed order and keeps
 * one result for the whole process. The base must load first, because packs are refused on a
 * catalogue that is not marked as loaded. Each pack is applied to a copy that replaces the
 * catalogue only on success. Adding a studio code writes it to the user's pack file and then
 * rebuilds the process-wide catalogue, so the new code passes through the same pack rules as the
 * others.
 */
#include "app/features/code_catalogue.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/features/feature_code.h"
#include "app/features/json_read.h"
#include "base/atomic_file.h"
#include "base/program_path.h"
#include "base/read_file.h"
#include "base/text.h"

namespace lumetra::features {
namespace fs = std::filesystem;
namespace {

// The value calls throw when the group is not an object or a member has another type than string.
// ReadCodeCatalogue catches that, so one malformed group rejects the whole base file.
CatalogueGroup ReadCatalogueGroup(const nlohmann::json& o) {
  CatalogueGroup g;
  g.code = o.value("code", "");
  g.strato = o.value("strato", "");
  g.names = ReadNames(Member(o, "names"));
  return g;
}

// An empty text counts as missing. The result is empty when neither language has a name, which
// leaves the last fallback to the caller.
std::string FirstName(const std::map<std::string, std::string>& names, const std::string& language) {
  for (const std::string& lang : {language, std::string("it")}) {
    auto it = names.find(lang);
    if (it != names.end() && !it->second.empty()) return it->second;
  }
  return {};
}

// A reload assigns into this same object, so a reference to the catalogue stays valid, but
// pointers to its codes do not.
CodeCatalogue& ProcessCatalogue() {
  static CodeCatalogue catalogue;
  return catalogue;
}
bool& ProcessCatalogueLoaded() {
  static bool loaded = false;
  return loaded;
}

}  // namespace

std::string CatalogueGroup::DisplayName(const std::string& language) const {
  std::string n = FirstName(names, language);
  return n.empty() ? code : n;
}

std::string CatalogueCode::DisplayName(const std::string& language) const {
  return LookupName(names, language, code);
}

// Returns the first match, ignoring case. The pointer leads into the codes vector and holds only
// until that vector changes or the catalogue is reloaded.
const CatalogueCode* CodeCatalogue::FindCode(const std::string& code) const {
  if (!loaded || code.empty()) return nullptr;
  for (const auto& c : codes)
    if (EqualsIgnoreCase(c.code, code)) return &c;
  return nullptr;
}

// Each code is tried by layer and then by aliases before the next code is looked at. An alias
// "WALLS" on an earlier code therefore wins over a later code whose own layer is "WALLS".
const CatalogueCode* CodeCatalogue::FindCodeByLayer(const std::string& layer) const {
  if (!loaded || layer.empty()) return nullptr;
  for (const auto& c : codes) {
    if (!c.layer.empty() && EqualsIgnoreCase(c.layer, layer)) return &c;
    for (const auto& a : c.aliases)
      if (EqualsIgnoreCase(a, layer)) return &c;
  }
  return nullptr;
}

// The error_code form does not throw on file system errors: a path that cannot be examined counts
// as no regular file.
bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool ReadWholeFile(const fs::path& path, std::string& bytes) {
  return lumetra::base::ReadFile(path, bytes);
}

// The loaded flag is set only at the very end, so after any failure lookups find nothing and packs
// are refused, even if some header members or groups were already read.
bool ReadCodeCatalogue(const fs::path& path, CodeCatalogue& catalogue, std::string& error) {
  catalogue = CodeCatalogue{};
  error.clear();
  if (!IsRegularFile(path)) {
    error = "code library not found: " + path.string();
    return false;
  }
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    error = "cannot open code library: " + path.string();
    return false;
  }
  try {
    const nlohmann::json root = nlohmann::json::parse(bytes);
    // A top level of another kind is as unusable as broken JSON.
    if (!root.is_object()) throw nlohmann::json::type_error::create(302, "the top level is not an object", nullptr);
    catalogue.country = root.value("country", "");
    catalogue.version = root.value("version", "");
    catalogue.standard = root.value("standard", "");
    catalogue.names = ReadNames(Member(root, "names"));
    // The first letter picks the target list: "strati" fills the strata, "temi" the themes. A
    // missing key reads as an empty array.
    for (const char* key : {"strati", "temi"}) {
      auto& list = key[0] == 's' ? catalogue.strati : catalogue.temi;
      for (const auto& g : root.value(key, nlohmann::json::array())) list.push_back(ReadCatalogueGroup(g));
    }
    for (const auto& e : root.value("codes", nlohmann::json::array())) {
      CatalogueCode c;
      c.code = e.value("code", "");
      c.classCode = e.value("class", "");
      c.strato = e.value("strato", "");
      c.tema = e.value("tema", "");
      c.names = ReadNames(Member(e, "names"));
      c.layer = e.value("layer", "");
      c.bim = ReadBimMapping(e);
      c.aliases = NonEmptyStrings(Member(e, "aliases"));
      // Entries without a code are dropped, since codes are looked up and matched with packs by
      // that text.
      if (!c.code.empty()) catalogue.codes.push_back(std::move(c));
    }
  } catch (const nlohmann::json::exception& e) {
    // The exception may come halfway through the list, so the codes read up to then are removed.
    catalogue.codes.clear();
    error = "code library is not valid JSON: " + std::string(e.what());
    return false;
  }
  if (catalogue.codes.empty()) {
    error = "code library carries no codes: " + path.string();
    return false;
  }
  catalogue.loaded = true;
  return true;
}

// Gives codes without a usable stratum and theme a place to go. Existing groups are left alone, so
// repeated calls add nothing. The names are empty, so DisplayName shows the bare code.
void EnsurePlaceholderGroups(CodeCatalogue& catalogue) {
  auto has = [](const std::vector<CatalogueGroup>& list, const char* code) {
    return std::any_of(list.begin(), list.end(), [&](const CatalogueGroup& g) { return g.code == code; });
  };
  if (!has(catalogue.strati, "ZZ")) catalogue.strati.push_back({"ZZ", "", {}});
  if (!has(catalogue.temi, "ZZZZ")) catalogue.temi.push_back({"ZZZZ", "ZZ", {}});
}

fs::path ProgramCodesFolder() {
  // Never the current folder: a catalogue found there is not the program's.
  const fs::path exe = base::ProgramPath();
  return exe.empty() ? fs::path() : exe.parent_path() / "codes";
}

fs::path UserCodesFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A variable set to an empty text counts as unset; otherwise the result would be a path relative
  // to the current folder.
  if (xdg && *xdg) return fs::path(xdg) / "Nuvora3D" / "codes";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".config" / "Nuvora3D" / "codes";
  return {};
}

// Extends known codes and adds new ones. On failure the catalogue is unchanged and skipped stays
// 0.
bool ApplyClientPack(CodeCatalogue& catalogue, const fs::path& path, int& skipped, std::string& error) {
  skipped = 0;
  error.clear();
  if (!catalogue.loaded) {
    error = "no base code library to apply a client pack to";
    return false;
  }
  std::error_code ec;
  // The link itself is examined, not its target: a dangling link counts as present and fails below
  // with an error, while a missing path is success without change.
  if (!fs::exists(fs::symlink_status(path, ec)) || ec) return true;
  std::ifstream in(path, std::ios::binary);
  // On some platforms a directory opens as a stream without complaint, so it is ruled out
  // separately.
  if (!in || fs::is_directory(path, ec)) {
    error = "cannot open client pack: " + path.string();
    return false;
  }
  // Work on a copy so a malformed pack leaves the catalogue as it was.
  CodeCatalogue work = catalogue;
  int count = 0;
  try {
    nlohmann::json root;
    in >> root;
    if (!root.is_object()) throw nlohmann::json::type_error::create(302, "the top level is not an object", nullptr);
    for (const auto& e : root.value("codes", nlohmann::json::array())) {
      const std::string code = e.value("code", "");
      if (code.empty()) continue;
      // The search runs on the working copy, so a code listed twice in one pack is added the first
      // time and updated the second.
      auto known = std::find_if(work.codes.begin(), work.codes.end(),
                                [&](const CatalogueCode& c) { return EqualsIgnoreCase(c.code, code); });
      const std::string layer = e.value("layer", "");
      // For a known code only aliases, layer and BIM mapping are taken from the pack; its names,
      // class, stratum and theme stay as they were.
      if (known != work.codes.end()) {
        for (const auto& alias : NonEmptyStrings(Member(e, "aliases"))) {
          bool present = EqualsIgnoreCase(alias, known->layer);
          for (const auto& a : known->aliases) present = present || EqualsIgnoreCase(alias, a);
          if (!present) known->aliases.push_back(alias);
        }
        if (!layer.empty()) known->layer = layer;
        BimMapping bim = ReadBimMapping(e);
        // The mapping is replaced as a whole, not merged: a pack giving only a role also drops the
        // earlier properties. Without a role or IFC entity the earlier mapping stays.
        if (bim.HasMapping()) known->bim = std::move(bim);
        continue;
      }
      const nlohmann::json& names = Member(e, "names");
      // A new code without names is counted and passed over; the rest of the pack still applies.
      if (!names.is_object() || names.empty()) {
        ++count;
        continue;
      }
      CatalogueCode c;
      c.code = code;
      c.classCode = e.value("class", "");
      c.names = ReadNames(names);
      c.layer = layer;
      c.bim = ReadBimMapping(e);
      c.addedByPack = true;
      const std::string s = e.value("strato", ""), t = e.value("tema", "");
      const bool stratumExists = std::any_of(work.strati.begin(), work.strati.end(),
                                             [&](const CatalogueGroup& g) { return g.code == s; });
      const bool themeExists = std::any_of(work.temi.begin(), work.temi.end(), [&](const CatalogueGroup& g) {
        return g.code == t && g.strato == s;
      });
      // The theme must exist under the very stratum given. With stratum "A" and a theme that
      // belongs to "B", both values are replaced by the placeholders, so a code never carries a
      // mismatched pair.
      if (!s.empty() && stratumExists && !t.empty() && themeExists) {
        c.strato = s;
        c.tema = t;
      } else {
        EnsurePlaceholderGroups(work);
        c.strato = "ZZ";
        c.tema = "ZZZZ";
      }
      c.aliases = NonEmptyStrings(Member(e, "aliases"));
      // Falling back to the code as layer lets FindCodeByLayer find the new entry.
      if (c.layer.empty()) c.layer = c.code;
      work.codes.push_back(std::move(c));
    }
  } catch (const nlohmann::json::exception& e) {
    error = "client pack is not valid JSON: " + std::string(e.what());
    return false;
  }
  catalogue = std::move(work);
  skipped = count;
  return true;
}

// Order matters: the placeholders and packs need a loaded base, and a later pack overrides the
// layer and BIM mapping set by an earlier one. A pack that fails contributes nothing and the
// following ones still run.
void LoadBaseCatalogues(CodeCatalogue& catalogue, const fs::path& programFolder, const fs::path& userFolder) {
  std::string error;
  if (programFolder.empty() || !ReadCodeCatalogue(programFolder / "IT" / "dbgt_2011.json", catalogue, error)) {
    catalogue = CodeCatalogue{};
    return;
  }
  EnsurePlaceholderGroups(catalogue);
  int skipped = 0;
  ApplyClientPack(catalogue, programFolder / "IT" / "dbgt_2011_bim.json", skipped, error);
  ApplyClientPack(catalogue, programFolder / "qv3d_layers.json", skipped, error);
  std::error_code ec;
  if (userFolder.empty() || !fs::is_directory(userFolder, ec)) return;
  std::vector<fs::path> packs;
  // Iteration uses error codes instead of exceptions; an error ends the loop and the packs found
  // so far are still used.
  for (fs::directory_iterator it(userFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsRegularFile(it->path())) continue;
    if (base::AsciiLower(it->path().extension().string()) == ".json") packs.push_back(it->path());
  }
  // Directory order is unspecified, so sorting makes the result repeatable. If "a.json" and
  // "b.json" both set the layer of one code, "b.json" wins.
  std::sort(packs.begin(), packs.end());
  for (const auto& p : packs) ApplyClientPack(catalogue, p, skipped, error);
}

void LoadBaseCatalogues(CodeCatalogue& catalogue) {
  LoadBaseCatalogues(catalogue, ProgramCodesFolder(), UserCodesFolder());
}

int& ProcessCatalogueGeneration() {
  static int generation = 0;
  return generation;
}

int BaseCatalogueGeneration() { return ProcessCatalogueGeneration(); }

// Pointers obtained from FindCode or FindCodeByLayer before this call must not be used afterwards.
// The generation rises even when loading fails, because the former content is gone either way.
void ReloadBaseCatalogues() {
  ++ProcessCatalogueGeneration();
  ProcessCatalogue() = CodeCatalogue{};
  LoadBaseCatalogues(ProcessCatalogue());
  // Set after a failed load too, so BaseCatalogue does not read the files again on each call;
  // another attempt takes an explicit reload.
  ProcessCatalogueLoaded() = true;
}

// The first call moves the generation from 0 to 1. If the base file could not be read, the result
// is an empty catalogue with loaded false.
CodeCatalogue& BaseCatalogue() {
  if (!ProcessCatalogueLoaded()) ReloadBaseCatalogues();
  return ProcessCatalogue();
}

// Appends without looking for an existing entry of the same code; AddStudioCode makes that check
// beforehand.
bool WriteStudioCode(const fs::path& studioFile, const std::string& code,
                     const std::map<std::string, std::string>& names, const std::string& layer,
                     const std::string& strato, const std::string& tema, const std::string& bimRole,
                     std::string& error) {
  nlohmann::json root;
  if (std::ifstream in(studioFile, std::ios::binary); in) {
    try {
      in >> root;
    } catch (const nlohmann::json::exception&) {
      error = "existing studio pack is not valid JSON";
      return false;
    }
  }
  // With no file yet, root is still null here and becomes an object. In an existing object, other
  // members and earlier entries are kept.
  if (!root.is_object()) root = nlohmann::json::object();
  root["version"] = "1";
  root["level"] = "client";
  root["basePack"] = "IT/dbgt_2011.json";
  if (!root.contains("codes") || !root["codes"].is_array()) root["codes"] = nlohmann::json::array();
  nlohmann::json entry = {{"code", code}, {"names", nlohmann::json::object()}};
  for (const auto& [lang, text] : names)
    if (!text.empty()) entry["names"][lang] = text;
  entry["layer"] = layer.empty() ? code : layer;
  if (!strato.empty()) entry["strato"] = strato;
  if (!tema.empty()) entry["tema"] = tema;
  if (!bimRole.empty()) entry["bim"] = {{"role", bimRole}};
  root["codes"].push_back(std::move(entry));
  // Written beside the file and renamed, so a failed write never loses the earlier entries.
  std::string text;
  // Serialising throws when a text is not valid UTF-8; that is reported as a failed write and the
  // file is not touched.
  try {
    text = root.dump(1);
  } catch (const nlohmann::json::exception&) {
    error = "cannot write " + studioFile.string();
    return false;
  }
  if (!base::WriteFileAtomic(studioFile, text)) {
    error = "cannot write " + studioFile.string();
    return false;
  }
  return true;
}

bool AddStudioCode(const std::string& code, const std::map<std::string, std::string>& names,
                   const std::string& layer, const std::string& strato, const std::string& tema,
                   std::string& error, const std::string& bimRole) {
  error.clear();
  if (code.empty()) {
    error = "empty code";
    return false;
  }
  // The comparison ignores case, so "ab01" is refused when "AB01" exists.
  if (BaseCatalogue().FindCode(code)) {
    error = "duplicate";
    return false;
  }
  const fs::path folder = UserCodesFolder();
  if (folder.empty()) {
    error = "no user directory";
    return false;
  }
  std::error_code ec;
  // A failure here is not examined; it shows up as a failed write in the next step.
  fs::create_directories(folder, ec);
  if (!WriteStudioCode(folder / "studio.json", code, names, layer, strato, tema, bimRole, error)) return false;
  // Only the reload makes the code visible in this process, and it is there that an unknown
  // stratum or theme turns into the placeholders.
  ReloadBaseCatalogues();
  return true;
}

}  // namespace lumetra::features
