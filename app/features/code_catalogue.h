#pragma once
// The standard catalogue: the codes of a national data standard with their
// strata, themes, layers, aliases and BIM mappings; the client packs layered
// over it; the process-wide catalogue and the user's studio pack.
// Everything here runs on the user-interface thread.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/features/bim_mapping.h"

namespace lumetra::features {

struct CatalogueGroup {
  std::string code;
  std::string strato;  // a theme's stratum; empty for a stratum
  std::map<std::string, std::string> names;
  // Language, then "it", then the code.
  std::string DisplayName(const std::string& language) const;
};

struct CatalogueCode {
  std::string code;
  std::string classCode;
  std::string strato;
  std::string tema;
  std::map<std::string, std::string> names;
  std::string layer;
  std::vector<std::string> aliases;
  bool addedByPack = false;
  BimMapping bim;
  // Language, then "it", then the first non-empty name, then the code.
  std::string DisplayName(const std::string& language) const;
};

struct CodeCatalogue {
  std::string country;
  std::string version;
  std::string standard;
  std::map<std::string, std::string> names;
  std::vector<CatalogueGroup> strati;
  std::vector<CatalogueGroup> temi;
  std::vector<CatalogueCode> codes;
  bool loaded = false;  // can take client packs

  // Both find nothing on a catalogue that is not loaded or for an empty text.
  const CatalogueCode* FindCode(const std::string& code) const;
  const CatalogueCode* FindCodeByLayer(const std::string& layer) const;
};

// Reads a base catalogue (strict JSON). The catalogue is emptied first.
bool ReadCodeCatalogue(const std::filesystem::path& path, CodeCatalogue& catalogue, std::string& error);
// Adds the stratum "ZZ" and the theme "ZZZZ" when missing.
void EnsurePlaceholderGroups(CodeCatalogue& catalogue);

// "codes" beside the executable; empty when the executable is unknown.
std::filesystem::path ProgramCodesFolder();
// The user's codes folder ($XDG_CONFIG_HOME or ~/.config, then Nuvora3D/codes);
// empty when no base folder is known. Not created here.
std::filesystem::path UserCodesFolder();

// Applies a client pack; a missing path is no change. `skipped` counts new
// codes that give no names.
bool ApplyClientPack(CodeCatalogue& catalogue, const std::filesystem::path& path, int& skipped,
                     std::string& error);
// Base file and shipped packs of `programFolder`, then every .json of `userFolder`.
void LoadBaseCatalogues(CodeCatalogue& catalogue, const std::filesystem::path& programFolder,
                        const std::filesystem::path& userFolder);
void LoadBaseCatalogues(CodeCatalogue& catalogue);

// The process-wide catalogue, loaded on first use.
CodeCatalogue& BaseCatalogue();
void ReloadBaseCatalogues();
// Counts the loads of the process-wide catalogue, so views of it know when to refresh.
int BaseCatalogueGeneration();

// Appends a code to the user's "studio.json" and reloads the process-wide
// catalogue. Errors: "empty code", "duplicate", "no user directory",
// "existing studio pack is not valid JSON", "cannot write <path>".
bool AddStudioCode(const std::string& code, const std::map<std::string, std::string>& names,
                   const std::string& layer, const std::string& strato, const std::string& tema,
                   std::string& error, const std::string& bimRole = {});
// The same on an explicit studio file (no reload); used by AddStudioCode.
bool WriteStudioCode(const std::filesystem::path& studioFile, const std::string& code,
                     const std::map<std::string, std::string>& names, const std::string& layer,
                     const std::string& strato, const std::string& tema, const std::string& bimRole,
                     std::string& error);

// Helpers shared by the JSON readers of this area.
bool IsRegularFile(const std::filesystem::path& path);
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes);

}  // namespace lumetra::features
