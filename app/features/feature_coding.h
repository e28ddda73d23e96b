#pragma once
// The feature coding of the running program: the loaded code library, the
// active code, the operator's recent codes and keys, and the preferences file
// "feature_coding.json" that keeps them across runs. User-interface thread only.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/features/feature_attribute_source.h"
#include "app/features/feature_code.h"
#include "app/features/feature_store.h"
#include "app/features/point_dressing_editor.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra::features {

// What the coding works on: the open project's drawing view and the feature
// store of its drawing. Both may be null while no project is open.
struct CodingProject {
  qv3d::cadviews::MainMonoWcsView* view = nullptr;
  FeatureStore* store = nullptr;
  bool DrawingOpen() const;
};

// The ids of the selected entities, in selection order (at most 5,000,000).
std::vector<uint32_t> SelectedEntityIds(const CodingProject& project);
bool SameCodeName(const std::string& a, const std::string& b);
// The window system's key (GLFW) of a code key: F1-F12, A-Z, 0-9; -1 for others.
int GlfwKeyOfShortcut(const KeyShortcut& key);
// The combinations kept for the program's own commands (Ctrl+C/S/V/X/Y/Z,
// Ctrl+Shift+Z, F1, F2, F6, F7, F8).
bool ReservedShortcut(const KeyShortcut& key);
// The code list's class filter: "" keeps the codes without a class, else the
// codes of that class. The label of a filter value ("" all classes, "-" none).
bool ClassFilterRejects(const CodeLibrary& library, const std::string& filter, const FeatureCode& code);
std::string ClassFilterLabel(const CodeLibrary& library, const std::string& filter);
// The picker's list: with a search text the best matches (at most 400);
// without one the recent codes first, then the library in its order. A class
// filter ("-": the codes without a class) keeps only its codes. recentRows is
// the number of leading rows that are recent codes (0 while searching).
struct PickerList {
  std::vector<const FeatureCode*> rows;
  int recentRows = 0;
};
PickerList PickerRows(const CodeLibrary& library, const std::vector<std::string>& recentCodes,
                      const std::string& search, const std::string& classFilter, const std::string& language);
// The operator's message for a failed attribute check (CheckAttributeValue).
std::string AttributeCheckMessage(const std::string& failed);

// The point dressing that the active code applied, and the point style that
// was current before the first dressing.
struct AppliedPointDressing {
  bool saved = false;
  std::string code;
  PointDressing dressing;
  uint32_t styleId = 0;
  uint32_t previousStyleId = 0;  // 0: none
  void Reset() { *this = AppliedPointDressing(); }
};

class FeatureCoding {
 public:
  using FileChosen = std::function<void(const std::filesystem::path&)>;
  // Starts a drawing command of the engine by number.
  std::function<void(int)> runCommand;
  std::function<void(const std::string&)> notify;
  // save flag, title, filter, initial folder, callback with the chosen path.
  std::function<void(bool, const std::string&, const std::string&, const std::filesystem::path&, FileChosen)>
      requestFileDialog;
  // The key bound to an action ("features.pick"), as the menus show it; ""
  // when the action has no key. Without it the menus show no key.
  std::function<std::string(const char* actionId)> keyLabel;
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

  AppliedPointDressing appliedDressing;
  // The snap settings that the active code replaced.
  bool snapOverridden = false;
  bool savedSnapOn = false;
  uint32_t savedSnapMode = 0;

  // The watcher of new entities.
  void* watchedDrawing = nullptr;
  uint32_t highestEntityId = 0;
  int32_t lastEntityCount = 0;
  bool watchPrimed = false;
  std::vector<std::string> brokenRules;  // of the last coded entity

  // Attribute groups waiting for the attributes window, and the open one.
  std::deque<std::vector<uint32_t>> pendingAttributeGroups;
  bool attributeGroupOpen = false;
  std::vector<uint32_t> groupEntityIds;
  std::string groupCode;
  AttributeValues groupOriginalValues;
  AttributeValues groupValues;
  std::set<std::string> groupMixedAttributes;
  bool attributesFocusRequest = false;

  // The windows' own state.
  bool pickerRequest = false;
  bool pickerOpen = false;
  std::string pickerSearch;
  int pickerRow = 0;
  bool pickerFocus = false;
  bool attributeComboWasOpen = false;
  std::string keyTarget;
  bool keyWindowOpen = false;
  bool classesWindowOpen = false;
  std::string dressingRequest;  // a code whose point dressing window is wanted
  PointDressingEditor dressingEditor;
  bool classFieldActive = false;  // a name or prefix field of the classes window is being edited

  // Stores the folder, the flag and the host callbacks, then reads the preferences.
  void Setup(const std::filesystem::path& folder, bool persist, std::function<void(int)> run,
             std::function<void(const std::string&)> message,
             std::function<void(bool, const std::string&, const std::string&, const std::filesystem::path&, FileChosen)>
                 fileDialog);

  // Makes the code active: its layer current (created when missing), its
  // colour, lineweight, linetype and snaps; with startCommand its drawing
  // command starts. False without an open drawing or for an unknown code.
  bool ActivateCode(const CodingProject& project, const std::string& code, bool startCommand);
  void DeactivateCode(const CodingProject& project);
  void RestoreSnap(const CodingProject& project);
  void PutBackPointStyle(const CodingProject& project);
  // Makes the code's dressing style current, remembering the style current
  // before the first dressing; on failure that style comes back.
  bool ApplyDressing(const DrafcoreApi& api, CadDwg drawing, const std::string& code, const PointDressing& dressing,
                     std::string& reason);
  // Gives a new point the applied style and label.
  bool DressPoint(const DrafcoreApi& api, CadEnt point, double z) const;
  // Gives the code to the entities: layer, style and a feature-store record.
  bool AssignCode(const CodingProject& project, const std::vector<uint32_t>& ids, const std::string& code);

  // Once per frame: codes the entities added since the last look that lie on
  // the active code's layer.
  void WatchNewEntities(const CodingProject& project);
  void ResetEntityWatch();
  void CodeNewEntity(const CodingProject& project, uint32_t id);
  EntityShape EntityShapeOf(const CodingProject& project, uint32_t id) const;
  // The stored code, else the code of the entity's layer; none when neither.
  const FeatureCode* CodeOfEntity(const CodingProject& project, uint32_t id, bool* stored = nullptr) const;

  void OpenNextAttributeGroup(FeatureStore& store);
  void ApplyAttributeValues(FeatureStore& store);
  void CommitAttributesNow(FeatureStore& store);
  bool SetGroupAttribute(const std::string& name, const std::string& value);
  // Queues the selected entities, grouped by their stored code, for the attributes window.
  void EditSelection(const CodingProject& project);
  // What a drawing export writes as codes and attributes: the stored records,
  // and the code of its layer for every entity without one.
  std::shared_ptr<FeatureAttributeSource> MakeExportAttributeSource(const CodingProject& project) const;

  // The windows and doors of the coding (user-interface thread, inside a frame).
  void DrawMenu(const CodingProject& project);
  void DrawPanel(const CodingProject& project, unsigned dockId);
  void DrawWindows(const CodingProject& project);
  void HandleCodeKeys(const CodingProject& project);
  // One of the coding's windows that take the keyboard is open: the code
  // list, the key window, the attributes window or the classes window.
  bool HoldsKeyboard() const;
  bool RunCommandWord(const CodingProject& project, const std::string& word);
  void DrawKeyWindow();
  // The operator's classes of the loaded library.
  void DrawClassesWindow();
  // The "Move to the class" submenu of a code's context menu.
  void DrawClassMenu(const std::string& code);
  // Opens the point dressing window on a code of the library.
  void OpenDressingEditor(const std::string& code);
  // Gives a library code a point dressing and its snap names, without marking
  // the library as changed; false for a code the library lacks.
  bool SetCodeDressing(const std::string& code, const PointDressing& dressing, const std::vector<std::string>& snaps);
  // The point dressing window; a saved dressing goes into the library, which is saved.
  void DrawDressingWindow(const CodingProject& project);

 private:
  const FeatureCode* KnownCode(const std::string& text);
  std::optional<std::string> CodeLayer(qv3d::cadviews::MainMonoWcsView& view, const FeatureCode& code);

 public:
  void DrawAttributesWindow(const CodingProject& project);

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
