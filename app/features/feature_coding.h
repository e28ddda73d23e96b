#pragma once
// The feature coding of the running program: the loaded code library, the
// active code, the operator's recent codes and keys, and the preferences file
// "feature_coding.json" that keeps them across runs. User-interface thread only.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/features/feature_code.h"

namespace lumetra::features {

class FeatureCoding {
 public:
  using FileChosen = std::function<void(const std::filesystem::path&)>;
  std::function<void(const std::string&)> notify;
  // save flag, title, filter, initial folder, callback with the chosen path.
  std::function<void(bool, const std::string&, const std::string&, const std::filesystem::path&, FileChosen)>
      requestFileDialog;
  std::filesystem::path preferencesFolder;
  // Where the example library and shipped catalogues live ("<folder>/codes").
  std::filesystem::path programFolder;
  bool persistent = false;

  CodeLibrary library;
  std::string libraryError;
  std::string activeCode;
  std::vector<std::string> recentCodes;  // newest first, at most 12
  std::map<std::string, std::string> keyBindings;  // upper-cased code -> key text; "" hides the library's key
  bool askAttributes = true;
  bool panelOpen = true;
  std::string classFilter;
  bool libraryModified = false;

  void AddRecentCode(const std::string& code);
  // Binds a key to one code (taking it from any other); an empty key removes it.
  void SetCodeKey(const std::string& code, const std::string& key);
  // The operator's binding, else the library's shortcut; empty when none.
  std::string KeyLabel(const std::string& code) const;

  void LoadPreferences();
  void SavePreferences() const;
  bool LoadCodeLibrary(const std::filesystem::path& path, std::string& reason);
  void LoadExampleLibrary();
  std::vector<std::filesystem::path> LibrarySearchFolders() const;
  void RequestLoadLibrary();
  void SaveLibrary(bool saveAs);
  void SaveLibraryTo(std::filesystem::path path);
};

}  // namespace lumetra::features
