/*
 * Keeps the library, the recent codes and the key bindings in step with the preferences file.
 * LoadPreferences first reads the file into the members and then loads the library named there, or
 * the example library when none is named or it fails. Loads go through the member LoadCodeLibrary,
 * which replaces the library only on success and then writes the preferences, so the members must
 * be filled before it runs. Changes to recent codes and keys are written at once. File dialogs
 * answer through callbacks, and their outcome reaches the operator through notify when it is set.
 */
#include "app/features/feature_coding.h"

#include <algorithm>
#include <fstream>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/text.h"

#include "app/features/code_library_file.h"
#include "app/features/code_library_writer.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"

namespace lumetra::features {
namespace fs = std::filesystem;
namespace {

constexpr const char* kPreferencesFile = "feature_coding.json";
constexpr size_t kRecentCodes = 12;

}  // namespace

// Erasing before inserting moves a code already listed to the front instead of listing it twice. A
// thirteenth code pushes out the oldest.
void FeatureCoding::AddRecentCode(const std::string& code) {
  std::erase_if(recentCodes, [&](const std::string& c) { return SameCodeName(c, code); });
  recentCodes.insert(recentCodes.begin(), code);
  if (recentCodes.size() > kRecentCodes) recentCodes.resize(kRecentCodes);
  SavePreferences();
}

std::string FeatureCoding::KeyLabel(const std::string& code) const {
  // An empty binding is returned as it is and does not fall through to the library's key; that is
  // how a library key is hidden.
  if (auto it = keyBindings.find(base::AsciiUpper(code)); it != keyBindings.end()) return it->second;
  const FeatureCode* c = library.FindCode(code);
  return c ? c->key : std::string();
}

// Key texts are compared exactly, so the key should be in the form KeyShortcutText makes. If code
// B has "Ctrl+A" from the library, giving "Ctrl+A" to code A stores "" for B and "Ctrl+A" for A.
void FeatureCoding::SetCodeKey(const std::string& code, const std::string& key) {
  if (!key.empty())
    for (const auto& c : library.codes)
      if (!SameCodeName(c.code, code) && KeyLabel(c.code) == key) keyBindings[base::AsciiUpper(c.code)] = "";
  // Removing a key stores an empty text rather than erasing the entry, since without an entry
  // KeyLabel would show the library's key again.
  keyBindings[base::AsciiUpper(code)] = key;
  SavePreferences();
}

void FeatureCoding::LoadPreferences() {
  std::string libraryText;
  if (persistent && !preferencesFolder.empty()) {
    std::ifstream in(preferencesFolder / kPreferencesFile, std::ios::binary);
    // A file that cannot be opened, as on a first run, is no error: the defaults stay and the
    // example library loads.
    if (in) {
      // With exceptions turned off, a syntax error gives a discarded value, which fails the object
      // test below just as a valid array or number would.
      const nlohmann::json root = nlohmann::json::parse(in, nullptr, false);
      if (!root.is_object()) {
        LogError("features", "%s is not valid JSON: preferences not read", kPreferencesFile);
      } else {
        // Values of another type than expected are skipped one by one.
        if (auto l = root.find("library"); l != root.end() && l->is_string()) libraryText = l->get<std::string>();
        if (auto r = root.find("recent"); r != root.end() && r->is_array())
          for (const auto& e : *r)
            if (e.is_string()) recentCodes.push_back(e.get<std::string>());
        if (auto k = root.find("keys"); k != root.end() && k->is_object())
          for (auto it = k->begin(); it != k->end(); ++it)
            if (it->is_string()) keyBindings[base::AsciiUpper(it.key())] = it->get<std::string>();
        if (auto a = root.find("askAttributes"); a != root.end() && a->is_boolean()) askAttributes = a->get<bool>();
        if (auto p = root.find("panelOpen"); p != root.end() && p->is_boolean()) panelOpen = p->get<bool>();
      }
    }
  }
  // This must come after the reading above: a successful load saves the preferences, and would
  // write out empty recent codes and keys if they were not yet in the members.
  if (libraryText.empty()) {
    LoadExampleLibrary();
    return;
  }
  std::string reason;
  fs::path path;
  try {
    path = PathFromUtf8(libraryText);
  } catch (const std::exception&) {
    reason = "the path is not valid UTF-8";
  }
  // A reason set by the failed path conversion skips the load, so the log gives that reason.
  if (!reason.empty() || !LoadCodeLibrary(path, reason)) {
    LogError("features", "library %s not loaded: %s - the example library is used", libraryText.c_str(),
             reason.c_str());
    LoadExampleLibrary();
  }
}

void FeatureCoding::SavePreferences() const {
  // A run that is not persistent, or has no folder, writes nothing; callers need not test for it.
  if (!persistent || preferencesFolder.empty()) return;
  nlohmann::json root;
  // Made an object explicitly, because a default JSON value would be written as null when there
  // are no bindings.
  nlohmann::json keys = nlohmann::json::object();
  for (const auto& [code, key] : keyBindings) keys[code] = key;
  root["keys"] = std::move(keys);
  root["library"] = library.path.empty() ? std::string() : library.path.string();
  root["recent"] = recentCodes;
  root["askAttributes"] = askAttributes;
  root["panelOpen"] = panelOpen;
  // Bytes that are not UTF-8 (a library path named in another code page)
  // become U+FFFD rather than failing the whole file; the file is replaced
  // whole (its folder made when missing), so a failed write leaves the
  // previous preferences readable.
  const std::string text = root.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
  if (!base::WriteFileAtomic(preferencesFolder / kPreferencesFile, text))
    LogError("features", "cannot write %s", kPreferencesFile);
}

bool FeatureCoding::LoadCodeLibrary(const fs::path& path, std::string& reason) {
  // Loading into a local keeps the current library, its flags and the active code untouched when
  // the file fails.
  CodeLibrary loaded;
  // The qualifier is needed: inside the class the plain name means this member, not the free
  // function that reads the file.
  if (!features::LoadCodeLibrary(path, LibrarySearchFolders(), loaded, reason)) return false;
  // Replaces the whole code list, so FeatureCode pointers taken from the old library must not be
  // used after this.
  library = std::move(loaded);
  libraryModified = false;
  libraryError.clear();
  const size_t defined =
      std::count_if(library.codes.begin(), library.codes.end(), [](const FeatureCode& c) { return c.defined; });
  LogInfo("[features] library %s (%s): %zu codes, %zu with definitions, %zu warnings", path.string().c_str(),
          library.origin.c_str(), library.codes.size(), defined, library.warnings.size());
  for (const auto& w : library.warnings) LogInfo("[features] library warning: %s", w.c_str());
  // The active code survives a change of library if the new one has a code of that name.
  if (!activeCode.empty() && !library.FindCode(activeCode)) activeCode.clear();
  SavePreferences();
  return true;
}

// The last resort: on failure nothing else is tried, the library stays as it was and libraryError
// keeps the reason.
void FeatureCoding::LoadExampleLibrary() {
  std::string reason;
  const fs::path folder = programFolder.empty() ? ExecutableFolder() : programFolder;
  if (!LoadCodeLibrary(folder / "codes" / "lumetra_dbgt_esempio.json", reason)) {
    libraryError = reason;
    LogError("features", "example library not loaded: %s", reason.c_str());
  }
}

// The operator's folder, when set, comes before the program's, and the loader receives them in
// that order.
std::vector<fs::path> FeatureCoding::LibrarySearchFolders() const {
  std::vector<fs::path> folders;
  if (!preferencesFolder.empty()) folders.push_back(preferencesFolder / "codes");
  folders.push_back((programFolder.empty() ? ExecutableFolder() : programFolder) / "codes");
  return folders;
}

void FeatureCoding::RequestLoadLibrary() {
  if (!requestFileDialog) return;
  // The callback holds this, so the object must live until the dialog has answered. Without a
  // library path the dialog gets an empty initial folder.
  requestFileDialog(false, "", "", library.path.empty() ? fs::path() : library.path.parent_path(),
                    [this](const fs::path& chosen) {
                      std::string reason;
                      if (LoadCodeLibrary(chosen, reason)) {
                        if (notify)
                          notify(TranslateFormat("lmtr.features.msg.library_loaded", chosen.filename().string().c_str(),
                                                 static_cast<int>(library.codes.size())));
                      } else if (notify) {
                        notify(TranslateFormat("lmtr.features.msg.library_failed", reason.c_str()));
                      }
                    });
}

void FeatureCoding::SaveLibrary(bool saveAs) {
  // Saving in place needs both the program's own origin and a ".json" path; a library from another
  // format goes through the dialog, so its source file is not overwritten.
  if (!saveAs && library.origin == "lumetra" && library.path.extension() == ".json") {
    SaveLibraryTo(library.path);
    return;
  }
  if (!requestFileDialog) return;
  requestFileDialog(true, "", "", preferencesFolder.empty() ? fs::path() : preferencesFolder / "codes",
                    [this](const fs::path& chosen) { SaveLibraryTo(chosen); });
}

void FeatureCoding::SaveLibraryTo(fs::path path) {
  // The extension is appended, not replaced, and compared with its case: "roads.v2" becomes
  // "roads.v2.json" and "roads.JSON" becomes "roads.JSON.json".
  if (path.extension() != ".json") path += ".json";
  std::error_code ec;
  // The error code keeps a folder that cannot be made from throwing; the write below is then what
  // fails.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  const std::string filter = classFilter;
  std::string reason;
  // The written file is read back at once, so the library in memory takes its path from the new
  // file and the preferences name it for the next run. If either step fails, its reason is shown.
  if (WriteCodeLibrary(library, path, reason) && LoadCodeLibrary(path, reason)) {
    libraryModified = false;
    classFilter = filter;
    if (notify) notify(TranslateFormat("lmtr.features.msg.library_saved", path.string().c_str()));
  } else if (notify) {
    notify(TranslateFormat("lmtr.features.msg.library_failed", reason.c_str()));
  }
}

}  // namespace lumetra::features
