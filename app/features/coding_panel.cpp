// The coding's doors in the main window: the Coding menu, the coding panel,
// the picker, the key window, the attributes window, the code keys and the
// command words.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/features/code_classes.h"
#include "app/features/code_search.h"
#include "app/features/feature_coding.h"
#include "app/features/symbol_blocks.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/panel_places.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"

namespace lumetra::features {
namespace fs = std::filesystem;

namespace {

// Marks what the operator still has to put right: a changed layer and broken drawing rules in the
// panel, a refused value in the attributes window.
const ImVec4 kWarning(1.0f, 0.55f, 0.35f, 1.0f);

// The coding's tooltips show after the short hover delay.
void Tip(const char* text) {
  if (ItemHoveredForShortDelay()) ShowTextTooltip(text);
}

// The text goes through "%s" so that a percent sign in a translation or a file name is printed and
// not read as a format.
void Dim(const char* text) { ImGui::TextDisabled("%s", text); }

const char* GeometryWord(GeometryKind g) {
  switch (g) {
    case GeometryKind::Point: return Translate("lmtr.features.geom.point");
    case GeometryKind::Line: return Translate("lmtr.features.geom.line");
    case GeometryKind::Area: return Translate("lmtr.features.geom.area");
    default: return Translate("lmtr.features.geom.any");
  }
}

std::string LibraryName(const CodeLibrary& library) {
  return LookupName(library.names, ActiveLanguage(), library.path.filename().string());
}

}  // namespace

// Tells whether a code falls outside the filter. An empty filter here means the codes without a
// class, so a code that has one is rejected. The picker writes that case as "-" and uses the empty
// string for all classes; PickerRows converts between the two before calling.
bool ClassFilterRejects(const CodeLibrary& library, const std::string& filter, const FeatureCode& code) {
  const CodeGroup* group = library.StratumOf(code);
  if (filter.empty()) return group != nullptr;
  return !group || group->code != filter;
}

// Takes the picker's notation: "" reads as all classes and "-" as no class. A code that matches no
// class of the library comes back as it is, so the label is still readable.
std::string ClassFilterLabel(const CodeLibrary& library, const std::string& filter) {
  if (filter.empty()) return Translate("lmtr.features.classes.all");
  if (filter == "-") return Translate("lmtr.features.classes.none");
  for (const CodeGroup& g : library.groups)
    if (g.IsStratum() && g.code == filter) return LookupName(g.names, ActiveLanguage(), g.code);
  return filter;
}

// Builds the picker's rows afresh on each call. Without a search the recent codes come first, in
// their own order, then the rest as SearchCodes lists them; with a search the order is the
// search's alone. The rows point to codes held by the library, so they must not outlive a change
// to its list of codes.
PickerList PickerRows(const CodeLibrary& library, const std::vector<std::string>& recentCodes,
                      const std::string& search, const std::string& classFilter, const std::string& language) {
  constexpr size_t kSearchRows = 400, kAllRows = 100000;
  PickerList list;
  std::vector<const FeatureCode*>& rows = list.rows;
  if (search.empty()) {
    // A recent code that the library does not hold is passed over, and one listed twice is taken
    // once. The test compares pointers, which is enough because both sources point into the same
    // library.
    for (const std::string& r : recentCodes)
      if (const FeatureCode* c = library.FindCode(r); c && std::find(rows.begin(), rows.end(), c) == rows.end())
        rows.push_back(c);
    for (const FeatureCode* c : SearchCodes(library, "", language, kAllRows))
      if (std::find(rows.begin(), rows.end(), c) == rows.end()) rows.push_back(c);
  } else {
    // With a class filter the search asks for the large limit, because the 400 row limit must
    // count the rows left after filtering. If 600 codes match and the first 400 belong to other
    // classes, an early cut would leave the list empty though 200 rows fit.
    rows = SearchCodes(library, search, language, classFilter.empty() ? kSearchRows : kAllRows);
  }
  if (!classFilter.empty()) {
    // Turns the picker's "-" into the empty filter by which ClassFilterRejects means codes without
    // a class.
    const std::string filter = classFilter == "-" ? std::string() : classFilter;
    std::erase_if(rows, [&](const FeatureCode* c) { return ClassFilterRejects(library, filter, *c); });
    if (!search.empty() && rows.size() > kSearchRows) rows.resize(kSearchRows);
  }
  // The recent rows are counted after the filter, which may have dropped some. With recent codes
  // A, B and C and a filter that rejects B, the rows begin A, C and the count is 2. Counting from
  // the front is enough since the recent codes were put there first.
  if (search.empty()) {
    auto recent = [&](const FeatureCode* c) {
      return std::any_of(recentCodes.begin(), recentCodes.end(),
                         [&](const std::string& r) { return SameCodeName(r, c->code); });
    };
    while (list.recentRows < static_cast<int>(rows.size()) && recent(rows[list.recentRows])) ++list.recentRows;
  }
  return list;
}

// The name of the failed check, as CheckAttributeValue returns it, is the last part of the
// translation key. An empty name means the value passed, so callers test for that first.
std::string AttributeCheckMessage(const std::string& failed) {
  return Translate(("lmtr.features.value." + failed).c_str());
}

// The window system's key of a code key (F1-F12, A-Z, 0-9); -1 for any other.
int GlfwKeyOfShortcut(const KeyShortcut& key) {
  // Letters and digits are held as their character codes and F1 to F12 as 1001 to 1012. GLFW
  // numbers each of these runs without gaps, so an offset is enough: 1005 gives GLFW_KEY_F1 + 4,
  // which is F5. Small letters map to the same keys as capitals.
  if (key.key >= '0' && key.key <= '9') return GLFW_KEY_0 + (key.key - '0');
  if (key.key >= 'A' && key.key <= 'Z') return GLFW_KEY_A + (key.key - 'A');
  if (key.key >= 'a' && key.key <= 'z') return GLFW_KEY_A + (key.key - 'a');
  if (key.key >= 1001 && key.key <= 1012) return GLFW_KEY_F1 + (key.key - 1001);
  return -1;
}

// The combinations that belong to the program's own commands.
bool ReservedShortcut(const KeyShortcut& k) {
  // Small letters are folded to capitals first, so Ctrl+c and Ctrl+C are the same combination in
  // the tests below.
  const int c = k.key >= 'a' && k.key <= 'z' ? k.key - 'a' + 'A' : k.key;
  // strchr also finds the terminating zero of the string, so a shortcut without a key (0) would
  // count as a match; the test for c != 0 rules that out.
  if (k.ctrl && !k.alt && !k.shift && std::strchr("CSVXYZ", c) && c != 0) return true;
  if (k.ctrl && k.shift && !k.alt && c == 'Z') return true;
  // Shift is left out of this test on purpose of the rule: F1, F2, F6, F7 and F8 are reserved with
  // and without it, so Shift+F2 is refused as well. With Ctrl or Alt the same keys are free for
  // codes.
  if (!k.ctrl && !k.alt && (c == 1001 || c == 1002 || c == 1006 || c == 1007 || c == 1008)) return true;
  return false;
}

// Must run before the windows are drawn, as it hands over the callbacks they use. The message and
// file dialog callbacks may be empty: the code here tests them before each call.
void FeatureCoding::Setup(const fs::path& folder, bool persist, std::function<void(int)> run,
                          std::function<void(const std::string&)> message,
                          std::function<void(bool, const std::string&, const std::string&, const fs::path&, FileChosen)>
                              fileDialog) {
  preferencesFolder = folder;
  // Without a folder there is nowhere to keep preferences, so an empty path turns persistence off
  // even when the caller asks for it.
  persistent = persist && !folder.empty();
  runCommand = std::move(run);
  notify = std::move(message);
  requestFileDialog = std::move(fileDialog);
  // Comes last, when the folder, the persistence flag and the callbacks are already in place.
  LoadPreferences();
}

void FeatureCoding::DrawMenu(const CodingProject& project) {
  // EndMenu may be called only when BeginMenu returned true, hence the early return.
  if (!ImGui::BeginMenu(Translate("lmtr.features.menu"))) return;
  const bool open = project.DrawingOpen();
  // The keys the operator bound to the two actions; their defaults when the
  // host tells no bindings.
  const std::string pickKey = keyLabel ? keyLabel("features.pick") : std::string("F2");
  const std::string editKey = keyLabel ? keyLabel("features.attributes") : std::string("Shift+F2");
  // An empty label means that the action has no key, and the null pointer then leaves the shortcut
  // column blank. The click just raises pickerRequest: ImGui derives a popup's id from the window
  // it is opened in, so DrawWindows opens the picker at the level where it also draws it.
  if (ImGui::MenuItem(Translate("lmtr.features.menu.pick"), pickKey.empty() ? nullptr : pickKey.c_str(), false, open))
    pickerRequest = true;
  Tip(Translate("lmtr.features.panel.pick_tip"));
  if (ImGui::MenuItem(Translate("lmtr.features.menu.edit"), editKey.empty() ? nullptr : editKey.c_str(), false, open))
    EditSelection(project);
  Tip(Translate("lmtr.features.panel.edit_tip"));
  ImGui::Separator();
  if (ImGui::MenuItem(Translate("lmtr.features.menu.panel"), nullptr, panelOpen)) {
    panelOpen = !panelOpen;
    SavePreferences();
  }
  if (ImGui::MenuItem(Translate("lmtr.features.panel.load"))) RequestLoadLibrary();
  Tip(Translate("lmtr.features.panel.load_tip"));
  if (ImGui::MenuItem(Translate("lmtr.features.classes.menu"), nullptr, false, !library.codes.empty()))
    classesWindowOpen = true;
  Tip(Translate("lmtr.features.classes.button_tip"));
  ImGui::EndMenu();
}

void FeatureCoding::DrawPanel(const CodingProject& project, unsigned) {
  if (!panelOpen) return;
  // On first use: the project panels' place beside the Project window, in
  // the right column, clear of the plan.
  const PanelPlace place = ProjectPanelPlace(CurrentWorkArea());
  ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(place.w, place.h), ImGuiCond_FirstUseEver);
  bool keep = true;
  // ImGui takes the window's identity from the part after ###, so its place and size survive a
  // change of language in the visible title.
  const std::string title = std::string(Translate("lmtr.features.panel.title")) + "###Features";
  const bool shown = ImGui::Begin(title.c_str(), &keep);
  if (!keep) {
    panelOpen = false;
    SavePreferences();
  }
  // Begin returns false for a collapsed or hidden window, but End is still due, unlike with menus
  // and popups.
  if (!shown) {
    ImGui::End();
    return;
  }
  Dim(Translate("lmtr.features.panel.library"));
  ImGui::SameLine();
  if (library.codes.empty()) {
    ImGui::TextUnformatted(Translate("lmtr.features.no_library"));
  } else {
    ImGui::TextUnformatted(LibraryName(library).c_str());
    std::string tip = library.path.string() + "\n" +
                      TranslateFormat("lmtr.features.panel.library_tip", static_cast<int>(library.codes.size()),
                                      static_cast<int>(library.warnings.size()));
    // The tooltip lists at most the first five warnings; the count in the line above it covers
    // them all.
    for (size_t i = 0; i < library.warnings.size() && i < 5; ++i) tip += "\n- " + library.warnings[i];
    Tip(tip.c_str());
  }
  if (ImGui::SmallButton(Translate("lmtr.features.panel.load"))) RequestLoadLibrary();
  Tip(Translate("lmtr.features.panel.load_tip"));
  ImGui::SameLine();
  ImGui::BeginDisabled(library.codes.empty());
  if (ImGui::SmallButton(Translate("lmtr.features.panel.save_as"))) SaveLibrary(true);
  Tip(Translate("lmtr.features.panel.save_as_tip"));
  ImGui::SameLine();
  if (ImGui::SmallButton(Translate("lmtr.features.classes.button"))) classesWindowOpen = true;
  Tip(Translate("lmtr.features.classes.button_tip"));
  ImGui::EndDisabled();
  if (libraryModified) {
    ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.35f, 1.0f), "%s", Translate("lmtr.features.classes.unsaved"));
    ImGui::SameLine();
    if (ImGui::SmallButton(Translate("lmtr.features.classes.save"))) SaveLibrary(false);
  }
  ImGui::Separator();

  // Null both when no code is active and when the active name is not in the library now loaded.
  // Either way the panel shows no active code and the buttons that need one are disabled.
  const FeatureCode* active = activeCode.empty() ? nullptr : library.FindCode(activeCode);
  if (active) {
    Dim(Translate("lmtr.features.panel.active"));
    ImGui::SameLine();
    ImGui::Text("%s  %s", active->code.c_str(), active->DisplayName(ActiveLanguage()).c_str());
    std::string line = std::string(GeometryWord(active->geometry)) + " - " +
                       TranslateFormat("lmtr.features.panel.on_layer", active->layer.c_str());
    // An area is shown as closed even if its rule flag is not set, since its geometry already
    // implies it.
    if (active->rules.closed || active->geometry == GeometryKind::Area)
      line += std::string(" - ") + Translate("lmtr.features.rule_short.closed");
    if (active->rules.constantZ) line += std::string(" - ") + Translate("lmtr.features.rule_short.z_constant");
    if (!active->rules.snaps.empty()) line += std::string(" - ") + Translate("lmtr.features.rule_short.snaps");
    Dim(line.c_str());
    if (project.DrawingOpen()) {
      const std::string current = project.view->CurrentLayerName();
      // The warning appears when the drawing's current layer no longer is the code's own, for
      // instance after the operator switched layers with the code still active.
      if (!SameCodeName(current, active->layer))
        ImGui::TextColored(kWarning, "%s", TranslateFormat("lmtr.features.panel.layer_changed", current.c_str()));
    }
    for (const std::string& rule : brokenRules)
      ImGui::TextColored(kWarning, "%s", Translate(("lmtr.features.rule." + rule).c_str()));
  } else {
    Dim(Translate("lmtr.features.panel.no_active"));
  }
  if (ImGui::Button(Translate("lmtr.features.panel.pick"))) pickerRequest = true;
  Tip(Translate("lmtr.features.panel.pick_tip"));
  ImGui::SameLine();
  ImGui::BeginDisabled(!active);
  if (ImGui::Button(Translate("lmtr.features.panel.draw"))) ActivateCode(project, activeCode, true);
  Tip(Translate("lmtr.features.panel.draw_tip"));
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.features.panel.deactivate"))) DeactivateCode(project);
  ImGui::EndDisabled();
  if (ImGui::Checkbox(Translate("lmtr.features.ask"), &askAttributes)) SavePreferences();
  Tip(Translate("lmtr.features.ask_tip"));

  if (!recentCodes.empty()) {
    ImGui::Separator();
    Dim(Translate("lmtr.features.panel.recent"));
    // The choice is kept and carried out after the loop, so whatever activation does to
    // recentCodes cannot disturb the iteration over it.
    std::string activate;
    for (const std::string& name : recentCodes) {
      const FeatureCode* code = library.FindCode(name);
      // The recent list may name codes of another library. They are hidden here but stay in the
      // list.
      if (!code) continue;
      std::string label = code->code;
      const std::string key = KeyLabel(code->code);
      if (!key.empty()) label += "  [" + key + "]";
      ImGui::PushID(code->code.c_str());
      if (ImGui::Selectable(label.c_str(), SameCodeName(code->code, activeCode))) activate = code->code;
      Tip(code->DisplayName(ActiveLanguage()).c_str());
      if (ImGui::BeginPopupContextItem("##ctx")) {
        if (ImGui::MenuItem(Translate("lmtr.features.key.assign"))) {
          // DrawKeyWindow reads both fields: the flag opens the window and the target says which
          // code receives the key.
          keyTarget = code->code;
          keyWindowOpen = true;
        }
        if (!key.empty() && ImGui::MenuItem(Translate("lmtr.features.key.remove"))) SetCodeKey(code->code, "");
        // Only a request: DrawDressingWindow picks it up, opens the editor and clears it.
        if (ImGui::MenuItem(PointDressingMenuLabel(ActiveLanguage()))) dressingRequest = code->code;
        ImGui::EndPopup();
      }
      ImGui::PopID();
    }
    if (!activate.empty()) ActivateCode(project, activate, true);
  }

  ImGui::Separator();
  const std::vector<uint32_t> selected = SelectedEntityIds(project);
  Dim(TranslateFormat("lmtr.features.panel.selection", static_cast<int>(selected.size())));
  if (selected.size() == 1) {
    // CodeOfEntity sets this when the code is recorded for the entity itself. Otherwise the code
    // was derived from the layer, and there is no store entry to read attribute values from.
    bool stored = false;
    const FeatureCode* code = CodeOfEntity(project, selected[0], &stored);
    if (!code) {
      Dim(Translate("lmtr.features.panel.uncoded"));
    } else {
      ImGui::Text("%s  %s", code->code.c_str(), code->DisplayName(ActiveLanguage()).c_str());
      if (!stored) {
        Dim(Translate("lmtr.features.panel.by_layer"));
      } else if (const FeatureEntry* entry = project.store ? project.store->Find(selected[0]) : nullptr) {
        // Goes by the code's definitions and not by the stored values, so an attribute without a
        // stored value still gets its line, with nothing after the colon.
        for (const AttributeDef& a : code->attributes) {
          std::string value = FindAttributeValue(entry->values, a.name).value_or("");
          // An enumerated value is shown with its label behind it: a stored "2" labelled Asphalt
          // becomes "2  Asphalt". This changes the local copy, not the store.
          if (a.type == AttributeType::Enum)
            for (const EnumValue& item : a.values)
              if (item.value == value) value += "  " + LookupName(item.labels, ActiveLanguage(), item.value);
          ImGui::BulletText("%s: %s", LookupName(a.labels, ActiveLanguage(), a.name).c_str(), value.c_str());
        }
      }
    }
  }
  ImGui::BeginDisabled(selected.empty());
  if (ImGui::Button(Translate("lmtr.features.panel.edit"))) EditSelection(project);
  Tip(Translate("lmtr.features.panel.edit_tip"));
  ImGui::SameLine();
  ImGui::BeginDisabled(!active);
  if (ImGui::Button(Translate("lmtr.features.panel.assign"))) {
    const FeatureCode* code = library.FindCode(activeCode);
    // Whether to ask for attributes is settled before AssignCode runs, so the code pointer is not
    // read after the call. A code without attributes has nothing to ask and is not queued.
    const bool queue = code && askAttributes && !code->attributes.empty();
    // The selection is queued as one group when the assignment succeeded; DrawAttributesWindow
    // later shows one form for the whole group.
    if (AssignCode(project, selected, activeCode) && queue) pendingAttributeGroups.push_back(selected);
  }
  Tip(Translate("lmtr.features.panel.assign_tip"));
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.features.panel.remove")) && project.store) {
    int removed = 0;
    // Counts the entries that were really erased. With five entities selected of which three are
    // in the store, the message says 3.
    for (uint32_t id : selected) removed += project.store->Erase(id) ? 1 : 0;
    if (notify) notify(TranslateFormat("lmtr.features.msg.removed", removed));
  }
  Tip(Translate("lmtr.features.panel.remove_tip"));
  ImGui::EndDisabled();
  ImGui::Separator();
  Dim(TranslateFormat("lmtr.features.panel.coded", static_cast<int>(project.store ? project.store->size() : 0)));
  ImGui::End();
}

// Runs once per frame and turns the requests raised by the menu, the panel and the command words
// into windows. The class and dressing windows also work without a drawing; the picker, key and
// attributes windows need one, so a picker request made without a drawing stays set until one is
// open. The order matters: a picker that gives way to the key window closes first, and the key
// window then opens in the same frame.
void FeatureCoding::DrawWindows(const CodingProject& project) {
  DrawClassesWindow();
  DrawDressingWindow(project);
  if (!project.DrawingOpen()) return;
  // The picker.
  if (pickerRequest) {
    // Each opening starts with an empty search and the first row. The class filter is not reset
    // and carries over from the last use.
    pickerRequest = false;
    pickerSearch.clear();
    pickerRow = 0;
    pickerOpen = true;
    // The id after ### must equal the one at the end of pickerTitle below, or the popup that is
    // opened is not the one that is drawn.
    ImGui::OpenPopup("###FeaturePicker");
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float font = ImGui::GetFontSize();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                                 viewport->WorkPos.y + viewport->WorkSize.y * 0.25f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(font * 36, font * 26), ImGuiCond_Appearing);
  const std::string pickerTitle = std::string(Translate("lmtr.features.picker.title")) + "###FeaturePicker";
  if (ImGui::BeginPopupModal(pickerTitle.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings)) {
    // Holds the picked code by name until the popup has ended; activation then no longer depends
    // on the row pointers.
    std::string chosen;
    bool close = false;
    if (library.codes.empty()) {
      ImGui::TextWrapped("%s", libraryError.empty() ? Translate("lmtr.features.no_library") : libraryError.c_str());
    } else {
      // The class entries: all classes, each class, then the codes without one.
      std::vector<std::string> classes{""};
      for (const CodeGroup& g : library.groups)
        if (g.IsStratum()) classes.push_back(g.code);
      const bool anyUnclassed = std::any_of(library.codes.begin(), library.codes.end(),
                                            [&](const FeatureCode& c) { return !library.StratumOf(c); });
      // The entry for codes without a class is offered when there is at least one class to set it
      // against and at least one code that lacks one.
      if (classes.size() > 1 && anyUnclassed) classes.push_back("-");
      // A class that left the library is no filter any more.
      if (!classFilter.empty() && classFilter != "-" &&
          std::find(classes.begin(), classes.end(), classFilter) == classes.end())
        classFilter.clear();
      char buffer[128] = {};
      // The zeroed buffer and the limit of one byte less than its size keep the text terminated,
      // so a search holds at most 127 bytes.
      std::strncpy(buffer, pickerSearch.c_str(), sizeof buffer - 1);
      // Besides the first frame, the focus returns to the search field after a class was picked
      // from the list, so that typing can go on at once.
      if (ImGui::IsWindowAppearing() || pickerFocus) ImGui::SetKeyboardFocusHere();
      pickerFocus = false;
      ImGui::SetNextItemWidth(classes.size() > 1 ? -(font * 12 + ImGui::GetStyle().ItemSpacing.x) : -1);
      if (ImGui::InputTextWithHint("##q", Translate("lmtr.features.picker.hint"), buffer, sizeof buffer)) {
        pickerSearch = buffer;
        pickerRow = 0;
      }
      if (classes.size() > 1) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(font * 12);
        if (ImGui::BeginCombo("##class", ClassFilterLabel(library, classFilter).c_str())) {
          for (size_t i = 0; i < classes.size(); ++i) {
            std::string label = ClassFilterLabel(library, classes[i]);
            if (i > 0) {
              // A default CodeGroup stands for "no class" when counting. The other names come from
              // library.groups in this same frame, so FindGroup has a group to return. The first
              // entry, all classes, has no group and gets no count.
              CodeGroup unclassed;
              const CodeGroup* g = classes[i] == "-" ? &unclassed : library.FindGroup(classes[i]);
              label += "  (" + std::to_string(library.CountCodesInStratum(*g)) + ")";
            }
            if (ImGui::Selectable(label.c_str(), classes[i] == classFilter)) {
              classFilter = classes[i];
              pickerRow = 0;
              pickerFocus = true;
            }
          }
          ImGui::EndCombo();
        }
        Tip(Translate("lmtr.features.classes.filter_tip"));
        // Left and right step through the classes while nothing is searched.
        const auto at = std::find(classes.begin(), classes.end(), classFilter);
        // The arrow keys serve the text cursor as soon as something is typed. The filter can also
        // be missing from the list: "-" stays set after the last unclassed code got a class, and
        // stepping then has no position to start from.
        if (pickerSearch.empty() && at != classes.end()) {
          const long n = static_cast<long>(classes.size()), i = at - classes.begin();
          if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow), true)) {
            // Both directions wrap around. With 4 entries, right from index 3 gives (3 + 1) % 4 =
            // 0, and left from index 0 gives (0 + 4 - 1) % 4 = 3; adding n first keeps the left
            // step from going negative.
            classFilter = classes[(i + 1) % n];
            pickerRow = 0;
          } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow), true)) {
            classFilter = classes[(i + n - 1) % n];
            pickerRow = 0;
          }
        }
      }
      // Built after the search field and the class keys were handled, so that the row numbers used
      // below belong to the list shown in this frame.
      const PickerList list = PickerRows(library, recentCodes, pickerSearch, classFilter, ActiveLanguage());
      const std::vector<const FeatureCode*>& rows = list.rows;
      // An empty list gives -1, so the row loop does not run and Enter picks nothing.
      const int last = static_cast<int>(rows.size()) - 1;
      bool moved = false;
      auto step = [&](ImGuiKey key, int delta) {
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true)) {
          // The upper bound is held at 0 or more, because std::clamp requires that the low bound
          // not exceed the high one and last is -1 for an empty list.
          pickerRow = std::clamp(pickerRow + delta, 0, std::max(last, 0));
          moved = true;
        }
      };
      step(ImGuiKey_DownArrow, 1);
      step(ImGuiKey_UpArrow, -1);
      step(ImGuiKey_PageDown, 10);
      step(ImGuiKey_PageUp, -10);
      // Leaves a little over two rows of height below the list for the footer and the buttons.
      ImGui::BeginChild("##codes", ImVec2(0, -ImGui::GetFrameHeightWithSpacing() * 2.2f));
      if (ImGui::BeginTable("##list", 4)) {
        ImGui::TableSetupColumn("##c", ImGuiTableColumnFlags_WidthFixed, font * 6);
        ImGui::TableSetupColumn("##n", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("##g", ImGuiTableColumnFlags_WidthFixed, font * 4.5f);
        ImGui::TableSetupColumn("##k", ImGuiTableColumnFlags_WidthFixed, font * 5.5f);
        for (int i = 0; i <= last; ++i) {
          const FeatureCode* c = rows[i];
          ImGui::TableNextRow();
          // The first row after the recent codes is marked: there the library's order begins.
          if (list.recentRows > 0 && i == list.recentRows)
            ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, IM_COL32(255, 255, 255, 0x12));
          ImGui::TableNextColumn();
          ImGui::PushID(i);
          // The selectable is empty and covers the whole row; the texts are then drawn over it, so
          // a click in any column counts. One click moves the current row and a double click picks
          // the code.
          if (ImGui::Selectable("##row", i == pickerRow,
                                ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
            pickerRow = i;
            if (ImGui::IsMouseDoubleClicked(0)) chosen = c->code;
          }
          // Scrolls only when a key moved the row. Doing it in every frame would pull the list
          // back whenever the operator turns the mouse wheel.
          if (i == pickerRow && moved) ImGui::SetScrollHereY(0.5f);
          if (ImGui::BeginPopupContextItem("##ctx")) {
            if (ImGui::MenuItem(Translate("lmtr.features.key.assign"))) {
              keyTarget = c->code;
              keyWindowOpen = true;
            }
            if (!KeyLabel(c->code).empty() && ImGui::MenuItem(Translate("lmtr.features.key.remove")))
              SetCodeKey(c->code, "");
            // A class made from the code here is named in the classes window, which the
            // modal picker would keep out of reach.
            const size_t classCount = library.groups.size();
            DrawClassMenu(c->code);
            if (library.groups.size() != classCount) close = true;
            if (ImGui::MenuItem(PointDressingMenuLabel(ActiveLanguage()))) dressingRequest = c->code;
            ImGui::EndPopup();
          }
          ImGui::PopID();
          ImGui::SameLine();
          ImGui::TextUnformatted(c->code.c_str());
          ImGui::TableNextColumn();
          std::string description = c->DisplayName(ActiveLanguage());
          if (i < list.recentRows) description += std::string("  ") + Translate("lmtr.features.picker.recent_mark");
          ImGui::TextUnformatted(description.c_str());
          ImGui::TableNextColumn();
          // Codes that are not defined leave this column blank. The star marks a code that has
          // attributes to fill in.
          if (c->defined)
            ImGui::TextDisabled("%s%s", GeometryWord(c->geometry), c->attributes.empty() ? "" : " *");
          ImGui::TableNextColumn();
          ImGui::TextDisabled("%s", KeyLabel(c->code).c_str());
        }
        ImGui::EndTable();
      }
      ImGui::EndChild();
      // The Enter that ran a command word to open the picker may still read as pressed in the
      // first frame and would pick the first row at once. The range test also covers a current row
      // that lies beyond a list that has become shorter.
      if (!ImGui::IsWindowAppearing() &&
          (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)) &&
          pickerRow >= 0 && pickerRow <= last)
        chosen = rows[pickerRow]->code;
      Dim(TranslateFormat("lmtr.features.picker.footer", static_cast<int>(rows.size()), LibraryName(library).c_str()));
    }
    if (ImGui::Button(Translate("lmtr.features.close")) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
      close = true;
    if (!library.codes.empty()) {
      ImGui::SameLine();
      Dim(Translate("lmtr.features.picker.keys"));
    }
    // The point dressing window takes the screen from the picker.
    if (!chosen.empty() || close || keyWindowOpen || !dressingRequest.empty()) {
      // CloseCurrentPopup works on the popup being drawn, so it has to come before EndPopup.
      pickerOpen = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    // Activation waits until the popup has ended, so anything it draws or opens does not land
    // inside the picker.
    if (!chosen.empty()) ActivateCode(project, chosen, true);
  } else {
    // Also reached when ImGui closed the popup by itself; without this HoldsKeyboard would keep
    // reporting an open picker.
    pickerOpen = false;
  }
  DrawKeyWindow();
  DrawAttributesWindow(project);
}

// Opens the editor on one code and offers it the dressings of the library's codes that carry a
// studio symbol, the code's own included. They are copied into the list, so it does not point back
// into the library. An unknown name opens nothing.
void FeatureCoding::OpenDressingEditor(const std::string& code) {
  const FeatureCode* target = library.FindCode(code);
  if (!target) return;
  std::vector<alventokits::dressing::PointDressing> offered;
  for (const FeatureCode& c : library.codes) {
    if (c.dressing && c.dressing->HasStudioSymbol()) offered.push_back(*c.dressing);
  }
  dressingEditor.Open(target->code, target->dressing, offered);
  LogInfo("[features] point dressing window for %s", target->code.c_str());
}

// Replaces both the dressing and the snaps of a code, so a caller that wants to keep the present
// snaps has to pass them in again. It neither sets libraryModified nor saves, unlike a change
// confirmed in the dressing window. Returns false when the library does not hold the code.
bool FeatureCoding::SetCodeDressing(const std::string& codeName, const PointDressing& dressing,
                                    const std::vector<std::string>& snaps) {
  FeatureCode* code = library.FindCode(codeName);
  if (!code) return false;
  code->dressing = dressing;
  code->rules.snaps = snaps;
  return true;
}

// Takes up a pending request, draws the editor and, when it is confirmed, writes the result to the
// code and saves the library. It can run without a drawing, but then the editor gets no access to
// drawing blocks.
void FeatureCoding::DrawDressingWindow(const CodingProject& project) {
  if (!dressingRequest.empty()) {
    OpenDressingEditor(dressingRequest);
    dressingRequest.clear();
  }
  if (!dressingEditor.open) return;
  // The host is built anew in each frame, so the callbacks that capture the api pointer and the
  // drawing are not kept beyond the frame they were made in.
  PointDressingEditorHost host;
  host.language = ActiveLanguage();
  const DrafcoreApi* api = project.DrawingOpen() ? project.view->Api() : nullptr;
  CadDwg drawing = project.DrawingOpen() ? project.view->Drawing() : nullptr;
  // Without an api and a drawing these two callbacks stay empty.
  if (api && drawing) {
    host.listDrawingBlocks = [api, drawing] { return ListSymbolBlockNames(*api, drawing); };
    host.readDrawingBlock = [api, drawing](const std::string& name, alventokits::dressing::SymbolGeometry& g,
                                           std::string& reason) { return ReadBlockGeometry(*api, drawing, name, g, reason); };
  }
  host.readFileBlocks = [this, api](std::vector<alventokits::dressing::StudioBlock>&, std::string&,
                                    std::string& reason) {
    if (!requestFileDialog || !api) {
      reason = "no file picker";
      return false;
    }
    // The blocks arrive on a later frame, when the operator has chosen.
    const DrafcoreApi table = *api;
    requestFileDialog(false, PointDressingMenuLabel(ActiveLanguage()), FileDialogFilterText({{"DWG, DXF, VEC", "*.dwg;*.dxf;*.vec"}}),
                      library.path.parent_path(), [this, table](const fs::path& picked) {
                        // The operator may have closed the editor while the file dialog was open;
                        // the answer is then dropped.
                        if (!dressingEditor.open) return;
                        fs::path vec;
                        std::string why;
                        std::vector<alventokits::dressing::StudioBlock> blocks;
                        // The first call turns the picked file into the drawing that the second
                        // one reads, so the second runs only if the first succeeded. Whichever
                        // fails leaves its reason in why, and the blocks already in the editor
                        // stay as they were.
                        if (PrepareSymbolDrawing(picked, vec, why) && ReadSymbolBlocksFromFile(table, vec, blocks, why)) {
                          dressingEditor.fileBlocks = std::move(blocks);
                          dressingEditor.filePath = picked.filename().string();
                          dressingEditor.pickMode = 2;
                          dressingEditor.message.clear();
                          LogInfo("[features] %d block(s) read from %s", static_cast<int>(dressingEditor.fileBlocks.size()),
                                  picked.string().c_str());
                        } else {
                          dressingEditor.message = why;
                          LogInfo("[features] ERROR blocks of %s not read: %s", picked.string().c_str(), why.c_str());
                        }
                      });
    // False also when the dialog was opened: there are no blocks to return in this call, as the
    // dialog's answer puts them into the editor directly.
    return false;
  };
  if (dressingEditor.Draw(host) != 1) return;
  // Looked up again by name, because the library can have changed while the editor was open. If
  // the code is gone, the result is discarded.
  FeatureCode* code = library.FindCode(dressingEditor.code);
  if (!code) return;
  code->dressing = dressingEditor.Result();
  // A code that was merely listed becomes a defined one through its dressing, and the picker then
  // shows its geometry.
  code->defined = true;
  libraryModified = true;
  const std::string what = !code->dressing                    ? std::string("none")
                           : code->dressing->HasStudioSymbol() ? code->dressing->block
                                                               : alventokits::dressing::StudioSymbolName(code->dressing->symbol);
  LogInfo("[features] point dressing of %s: %s", code->code.c_str(), what.c_str());
  // The name is copied so that nothing after the save depends on the code pointer.
  const std::string name = code->code;
  SaveLibrary(false);
  // If the edited code is the active one it is activated again, so that the activation goes by the
  // new dressing.
  if (project.DrawingOpen() && SameCodeName(name, activeCode)) ActivateCode(project, name, false);
}

// Draws the submenu that moves one code to a class; it must be called inside an open menu or
// popup. The choice is applied after the menu has ended and marks the library as modified, while
// writing it to disk is left to the save buttons.
void FeatureCoding::DrawClassMenu(const std::string& codeName) {
  FeatureCode* code = library.FindCode(codeName);
  if (!code || !ImGui::BeginMenu(Translate("lmtr.features.classes.move"))) return;
  const std::string& language = ActiveLanguage();
  const CodeGroup* current = library.StratumOf(*code);
  std::string target;
  // Needed beside target because an empty target is a valid choice: it takes the code out of its
  // class.
  bool chosen = false;
  for (const CodeGroup& group : library.groups) {
    if (!group.IsStratum()) continue;
    if (ImGui::MenuItem(LookupName(group.names, language, group.code).c_str(), nullptr, current == &group)) {
      target = group.code;
      chosen = true;
    }
  }
  ImGui::Separator();
  if (ImGui::MenuItem(Translate("lmtr.features.classes.none"), nullptr, current == nullptr)) chosen = true;
  if (ImGui::MenuItem(Translate("lmtr.features.classes.new_with_code"))) {
    // Adding a class changes library.groups, so it happens after the loop over the groups, and
    // current, which points into them, is not used from here on. AddGroup returns the code of the
    // new class, and the classes window is opened so that it can be given a name.
    target = library.AddGroup(language, Translate("lmtr.features.classes.new_name"));
    chosen = true;
    classesWindowOpen = true;
  }
  ImGui::EndMenu();
  if (!chosen) return;
  // An empty target leaves the code without a class. The lookup finds the code again, as it was
  // there above and only groups may have been added since.
  library.FindCode(codeName)->SetStratum(target);
  libraryModified = true;
}

void FeatureCoding::DrawClassesWindow() {
  // Cleared before the early returns, so the flag does not stay set when the window is closed or
  // collapsed while a field has the focus.
  classFieldActive = false;
  if (!classesWindowOpen) return;
  const float font = ImGui::GetFontSize();
  ImGui::SetNextWindowSize(ImVec2(40 * font, 26 * font), ImGuiCond_FirstUseEver);
  const std::string title = std::string(Translate("lmtr.features.classes.title")) + "###FeatureClasses";
  if (!ImGui::Begin(title.c_str(), &classesWindowOpen, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::End();
    return;
  }
  const std::string& language = ActiveLanguage();
  ImGui::TextWrapped("%s", Translate("lmtr.features.classes.intro"));
  ImGui::BeginDisabled(library.codes.empty());
  if (ImGui::Button(Translate("lmtr.features.classes.add"))) {
    library.AddGroup(language, Translate("lmtr.features.classes.new_name"));
    libraryModified = true;
  }
  Tip(Translate("lmtr.features.classes.add_tip"));
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.features.classes.by_first"))) {
    // Returns the number of classes made. With none made, the library is not marked as modified,
    // but the operator still gets the message.
    const int made = GroupCodesByInitial(library, language, Translate("lmtr.features.classes.first_name"));
    if (made > 0) libraryModified = true;
    if (notify) notify(TranslateFormat("lmtr.features.classes.made", made));
  }
  Tip(Translate("lmtr.features.classes.by_first_tip"));
  ImGui::EndDisabled();

  const float below = 2.4f * ImGui::GetFrameHeightWithSpacing();
  // Collected here and carried out after the table, because removing a class inside the loop would
  // change the list being walked.
  std::string toDelete;
  if (ImGui::BeginChild("##classes", ImVec2(0, -below), true)) {
    if (ImGui::BeginTable("##ct", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
      ImGui::TableSetupColumn(Translate("lmtr.features.classes.col_name"), ImGuiTableColumnFlags_WidthStretch, 3);
      ImGui::TableSetupColumn(Translate("lmtr.features.classes.col_prefixes"), ImGuiTableColumnFlags_WidthStretch,
                              1.6f);
      ImGui::TableSetupColumn(Translate("lmtr.features.classes.col_codes"), ImGuiTableColumnFlags_WidthFixed,
                              3.5f * font);
      ImGui::TableSetupColumn("##x", ImGuiTableColumnFlags_WidthFixed, 9 * font);
      ImGui::TableHeadersRow();
      for (CodeGroup& group : library.groups) {
        if (!group.IsStratum()) continue;
        // The id comes from the class code and not from its name, so the field keeps its identity,
        // and with it the focus, while the name is being typed.
        ImGui::PushID(group.code.c_str());
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        char name[160];
        // Shows the name that LookupName finds for the active language. An edit is written under
        // that language alone, so names in other languages stay as they are. The buffer limits a
        // name to 159 bytes.
        std::snprintf(name, sizeof name, "%s", LookupName(group.names, language, group.code).c_str());
        ImGui::SetNextItemWidth(-1);
        if (ImGui::InputText("##name", name, sizeof name)) {
          group.names[language] = name;
          libraryModified = true;
        }
        if (ImGui::IsItemActive()) classFieldActive = true;
        ImGui::TableSetColumnIndex(1);
        char prefixes[160];
        // The text is rebuilt from the parsed prefixes in each frame. ImGui keeps its own copy of
        // a field while it is being edited, so a separator just typed does not vanish when the
        // parsed list has no place for it.
        std::snprintf(prefixes, sizeof prefixes, "%s", JoinPrefixes(group.prefixes).c_str());
        ImGui::SetNextItemWidth(-1);
        if (ImGui::InputTextWithHint("##pre", Translate("lmtr.features.classes.prefix_hint"), prefixes,
                                     sizeof prefixes)) {
          group.prefixes = SplitPrefixText(prefixes);
          libraryModified = true;
        }
        if (ImGui::IsItemActive()) classFieldActive = true;
        // Runs when the field is left after a change, not at each keystroke, so a half-typed
        // prefix such as "R" on the way to "RD" takes no part in the assignment.
        if (ImGui::IsItemDeactivatedAfterEdit()) library.AssignStrataByPrefix();
        Tip(Translate("lmtr.features.classes.prefix_tip"));
        ImGui::TableSetColumnIndex(2);
        ImGui::Text("%d", library.CountCodesInStratum(group));
        ImGui::TableSetColumnIndex(3);
        // A class without prefixes has nothing to match codes against, so its button is disabled.
        ImGui::BeginDisabled(group.prefixes.empty());
        if (ImGui::SmallButton(Translate("lmtr.features.classes.apply"))) {
          // The count is the number of codes moved. If it is 0, the library is not marked as
          // modified.
          const int moved = MoveCodesByClassPrefixes(library, group.code);
          if (moved > 0) libraryModified = true;
          if (notify) notify(TranslateFormat("lmtr.features.classes.applied", moved));
        }
        ImGui::EndDisabled();
        Tip(Translate("lmtr.features.classes.apply_tip"));
        ImGui::SameLine();
        if (ImGui::SmallButton(Translate("lmtr.features.classes.remove"))) toDelete = group.code;
        Tip(Translate("lmtr.features.classes.remove_tip"));
        ImGui::PopID();
      }
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      Dim(Translate("lmtr.features.classes.none"));
      ImGui::TableSetColumnIndex(2);
      // The last row counts the codes without a class, which the empty CodeGroup stands for.
      ImGui::TextDisabled("%d", library.CountCodesInStratum(CodeGroup{}));
      ImGui::EndTable();
    }
  }
  ImGui::EndChild();
  // At most one class goes per frame; its codes stay without a class.
  if (!toDelete.empty()) {
    library.RemoveGroup(toDelete);
    libraryModified = true;
  }
  Dim(Translate("lmtr.features.classes.footer"));
  // Saving is possible only while there are changes that have not been saved.
  ImGui::BeginDisabled(!libraryModified);
  if (ImGui::Button(Translate("lmtr.features.classes.save"))) SaveLibrary(false);
  ImGui::EndDisabled();
  Tip(Translate("lmtr.features.classes.save_tip"));
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.features.close"))) classesWindowOpen = false;
  ImGui::End();
}

// Waits for the key to bind to keyTarget: F1-F12 with any modifiers, A-Z or
// 0-9 only with Ctrl or Alt (a plain key is the command line's and is not
// taken); Escape cancels. A code's key is removed from its menu, not here.
void FeatureCoding::DrawKeyWindow() {
  // keyWindowOpen acts as the request: it is set by the context menus of the panel and the picker,
  // and the popup opens on the next pass through here. The check for an open popup keeps it from
  // being opened again in each frame.
  if (keyWindowOpen && !ImGui::IsPopupOpen("###FeatureKey")) ImGui::OpenPopup("###FeatureKey");
  const std::string title = std::string(Translate("lmtr.features.key.title")) + "###FeatureKey";
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(TranslateFormat("lmtr.features.key.prompt", keyTarget.c_str()));
  Dim(Translate("lmtr.features.key.rules"));
  const std::string current = KeyLabel(keyTarget);
  Dim(current.empty() ? "-" : current.c_str());
  const ImGuiIO& io = ImGui::GetIO();
  // The keys are asked for by their GLFW numbers, the same ones that GlfwKeyOfShortcut gives to
  // HandleCodeKeys. Escape is read first and stops the loops below, so a key pressed together with
  // it is not bound.
  const bool cancel = ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false);
  bool done = cancel;
  KeyShortcut pressed;
  // The first key found wins, as each loop stops once pressed.key is set. Function keys are stored
  // as 1000 plus their number, so F5 becomes 1005, the coding that GlfwKeyOfShortcut expects.
  for (int n = 1; n <= 12 && !pressed.key && !cancel; ++n)
    if (ImGui::IsKeyPressed(GLFW_KEY_F1 + n - 1, false)) pressed.key = 1000 + n;
  // Shift alone is not enough for letters and digits, since Shift+A is ordinary typing.
  const bool chord = io.KeyCtrl || io.KeyAlt;
  for (int c = 'A'; c <= 'Z' && !pressed.key && !cancel && chord; ++c)
    if (ImGui::IsKeyPressed(GLFW_KEY_A + c - 'A', false)) pressed.key = c;
  for (int c = '0'; c <= '9' && !pressed.key && !cancel && chord; ++c)
    if (ImGui::IsKeyPressed(GLFW_KEY_0 + c - '0', false)) pressed.key = c;
  if (pressed.key) {
    pressed.ctrl = io.KeyCtrl;
    pressed.shift = io.KeyShift;
    pressed.alt = io.KeyAlt;
    // A reserved combination gives a message and leaves the window open, so the operator can try
    // another key right away.
    if (ReservedShortcut(pressed)) {
      if (notify) notify(TranslateFormat("lmtr.features.key.reserved", KeyShortcutText(pressed).c_str()));
    } else {
      // The key is handed over as text, which HandleCodeKeys turns back into a shortcut with
      // ParseKeyShortcut.
      SetCodeKey(keyTarget, KeyShortcutText(pressed));
      LogInfo("[features] key %s bound to %s", KeyShortcutText(pressed).c_str(), keyTarget.c_str());
      if (notify) notify(TranslateFormat("lmtr.features.key.done", KeyShortcutText(pressed).c_str(), keyTarget.c_str()));
      done = true;
    }
  }
  if (ImGui::Button(Translate("lmtr.features.close"))) done = true;
  if (done) {
    keyWindowOpen = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Shows one group of entities at a time. When no group is open, OpenNextAttributeGroup may open
// the next one; confirming or skipping closes it, and a later frame goes on with the queue. It
// needs the store but not a selection, because the group carries its own entity ids.
void FeatureCoding::DrawAttributesWindow(const CodingProject& project) {
  if (!project.store) return;
  if (!attributeGroupOpen) OpenNextAttributeGroup(*project.store);
  if (!attributeGroupOpen) return;
  const FeatureCode* code = library.FindCode(groupCode);
  // The code can have left the library while its group was waiting. The group is then dropped, as
  // there are no definitions to draw a form from.
  if (!code) {
    attributeGroupOpen = false;
    return;
  }
  if (!ImGui::IsPopupOpen("###FeatureAttributes")) ImGui::OpenPopup("###FeatureAttributes");
  const float font = ImGui::GetFontSize();
  ImGui::SetNextWindowSize(ImVec2(font * 30, 0), ImGuiCond_Appearing);
  const std::string title =
      std::string(TranslateFormat("lmtr.features.attr.title", code->code.c_str(),
                                  code->DisplayName(ActiveLanguage()).c_str())) +
      "###FeatureAttributes";
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The key that ended the drawing may still read as pressed in the frame the
  // window opens: keys count from the next frame on.
  const bool keysCount = !ImGui::IsWindowAppearing();
  if (groupEntityIds.size() > 1)
    Dim(TranslateFormat("lmtr.features.attr.many", static_cast<int>(groupEntityIds.size())));
  if (!pendingAttributeGroups.empty())
    Dim(TranslateFormat("lmtr.features.attr.queued", static_cast<int>(pendingAttributeGroups.size())));
  // The fields below write straight into groupValues. The copy keeps the values that the errors
  // were worked out from, so that the test for an empty mixed value looks at the same state as the
  // check.
  const AttributeValues shownValues = groupValues;
  std::vector<std::pair<std::string, std::string>> errors;
  // Definitions and values are matched by position, and the loop stops at the shorter list so that
  // neither is read past its end.
  for (size_t k = 0; k < code->attributes.size() && k < groupValues.size(); ++k) {
    const std::string failed = CheckAttributeValue(code->attributes[k], groupValues[k].second);
    if (!failed.empty()) errors.push_back({code->attributes[k].name, failed});
  }
  bool blocked = false;
  bool comboOpen = false;
  if (ImGui::BeginTable("##attrs", 2)) {
    ImGui::TableSetupColumn("##n", ImGuiTableColumnFlags_WidthFixed, font * 12);
    ImGui::TableSetupColumn("##v", ImGuiTableColumnFlags_WidthStretch);
    for (size_t k = 0; k < code->attributes.size() && k < groupValues.size(); ++k) {
      const AttributeDef& a = code->attributes[k];
      std::string& value = groupValues[k].second;
      const bool mixed = groupMixedAttributes.count(a.name) > 0;
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::Text("%s%s", LookupName(a.labels, ActiveLanguage(), a.name).c_str(), a.required ? " *" : "");
      Tip((a.name + " (" + Translate(("lmtr.features.type." + AttributeTypeName(a.type)).c_str()) + ")").c_str());
      ImGui::TableNextColumn();
      ImGui::PushID(static_cast<int>(k));
      // Not in the frame the window appears: it is measured there, not shown.
      if (k == 0 && attributesFocusRequest && keysCount) {
        ImGui::SetKeyboardFocusHere();
        attributesFocusRequest = false;
      }
      ImGui::SetNextItemWidth(-1);
      if (a.type == AttributeType::Boolean) {
        // The value is kept as text, "1" or "0". Anything else, empty included, shows as
        // unchecked, and an untouched box leaves the value as it was.
        bool on = value == "1";
        if (ImGui::Checkbox(mixed && value.empty() ? Translate("lmtr.features.attr.mixed") : "##v", &on))
          value = on ? "1" : "0";
      } else if (a.type == AttributeType::Enum) {
        std::string preview = mixed && value.empty() ? Translate("lmtr.features.attr.mixed") : value;
        for (const EnumValue& item : a.values)
          if (item.value == value) preview += "  " + LookupName(item.labels, ActiveLanguage(), item.value);
        if (ImGui::BeginCombo("##v", preview.c_str())) {
          comboOpen = true;
          // The empty choice is offered for optional attributes only, so a required one cannot be
          // emptied again from this list.
          if (!a.required && ImGui::Selectable(Translate("lmtr.features.attr.empty"), value.empty())) value.clear();
          for (const EnumValue& item : a.values) {
            const std::string label = item.value + "  " + LookupName(item.labels, ActiveLanguage(), item.value);
            if (ImGui::Selectable(label.c_str(), value == item.value)) value = item.value;
          }
          ImGui::EndCombo();
        }
      } else {
        char buffer[512] = {};
        // The last byte stays zero, so the field shows and takes at most 511 bytes.
        std::strncpy(buffer, value.c_str(), sizeof buffer - 1);
        const char* hint = mixed ? Translate("lmtr.features.attr.mixed") : a.type == AttributeType::Date ? "AAAA-MM-GG" : "";
        // This filter lets through signs, points and the arithmetic characters as well as digits,
        // so the text still has to pass CheckAttributeValue.
        const ImGuiInputTextFlags flags = a.type == AttributeType::Integer ? ImGuiInputTextFlags_CharsDecimal : 0;
        if (ImGui::InputTextWithHint("##v", hint, buffer, sizeof buffer, flags)) {
          value = buffer;
          // Accepts a decimal comma: "12,5" is stored as "12.5".
          if (a.type == AttributeType::Real) std::replace(value.begin(), value.end(), ',', '.');
        }
      }
      for (const auto& [name, failed] : errors)
        if (name == a.name && (!mixed || !shownValues[k].second.empty())) {
          ImGui::TextColored(kWarning, "%s", AttributeCheckMessage(failed).c_str());
          blocked = true;
        }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Separator();
  bool confirm = false, skip = false;
  const float width = font * 8;
  ImGui::BeginDisabled(blocked);
  if (ImGui::Button(Translate("lmtr.features.attr.ok"), ImVec2(width, 0))) confirm = true;
  ImGui::EndDisabled();
  if (blocked) Tip(Translate("lmtr.features.attr.fix_first"));
  // An Enter pressed while a list is open, in this frame or the last, is the
  // list's own (it picks the item), not the window's.
  if (keysCount && !blocked && !comboOpen && !attributeComboWasOpen &&
      (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)))
    confirm = true;
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.features.attr.skip"), ImVec2(width, 0))) skip = true;
  Tip(Translate("lmtr.features.attr.skip_tip"));
  // While a field is being edited, Escape belongs to that field, and while a list is open, to the
  // list. Otherwise it skips the group.
  if (keysCount && !attributeComboWasOpen && !ImGui::IsAnyItemActive() &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
    skip = true;
  // Updated after both key tests, which need the state of the previous frame: a list that closes
  // on Enter or Escape no longer counts as open in the frame that sees the key.
  attributeComboWasOpen = comboOpen;
  ImGui::SameLine();
  if (ImGui::Checkbox(Translate("lmtr.features.ask"), &askAttributes)) SavePreferences();
  Tip(Translate("lmtr.features.ask_tip"));
  // Has to run before the entity ids are cleared below. Skipping leaves it out and so writes no
  // values.
  if (confirm) ApplyAttributeValues(*project.store);
  if (confirm || skip) {
    attributeGroupOpen = false;
    groupEntityIds.clear();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// A picker request alone does not count yet: pickerOpen is set when DrawWindows opens the popup.
bool FeatureCoding::HoldsKeyboard() const { return pickerOpen || keyWindowOpen || attributeGroupOpen || classesWindowOpen; }

// Starts the code whose key was pressed in this frame. It walks the codes in the library's order
// and stops at the first match, so if two codes have the same key the earlier one wins.
void FeatureCoding::HandleCodeKeys(const CodingProject& project) {
  if (attributeGroupOpen || keyWindowOpen || pickerOpen) return;
  const ImGuiIO& io = ImGui::GetIO();
  for (const FeatureCode& code : library.codes) {
    KeyShortcut key;
    const std::string text = KeyLabel(code.code);
    // Reserved combinations are tested here as well as in the key window, so a binding that came
    // from elsewhere cannot take a program key either.
    if (text.empty() || !ParseKeyShortcut(text, key) || ReservedShortcut(key)) continue;
    const int glfwKey = GlfwKeyOfShortcut(key);
    if (glfwKey < 0) continue;
    // The modifiers must match exactly: a code on F3 does not answer to Ctrl+F3, which leaves that
    // free for another code.
    if (io.KeyCtrl == key.ctrl && io.KeyShift == key.shift && io.KeyAlt == key.alt &&
        ImGui::IsKeyPressed(glfwKey, false)) {
      LogInfo("[features] key %s: code %s", text.c_str(), code.code.c_str());
      ActivateCode(project, code.code, true);
      // Leaving at once allows a single code per frame and avoids walking the list further after
      // activation.
      return;
    }
  }
}

// Returns false when the word is not the coding's. The fixed words are tested first, so they win
// over a library code or alias of the same name. They are compared exactly, in capitals; other
// spellings go on to the library lookup.
bool FeatureCoding::RunCommandWord(const CodingProject& project, const std::string& word) {
  if (word == "CODICE" || word == "CODE" || word == "COD") {
    pickerRequest = true;
    return true;
  }
  if (word == "ATTR" || word == "ATTRIBUTI" || word == "ATTRIBUTES") {
    EditSelection(project);
    return true;
  }
  const FeatureCode* code = library.FindCodeOrAlias(word);
  if (!code) return false;
  // The word may be an alias, so the code's own name is passed on, as a copy that does not depend
  // on the library entry. The result is then that of the activation.
  const std::string name = code->code;
  return ActivateCode(project, name, true);
}

}  // namespace lumetra::features
