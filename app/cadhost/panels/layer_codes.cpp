/*
 * Draws the layer manager's Description cells and two modal dialogs, and turns a picked code into
 * a layer of the drawing. Cells and buttons only set flags and texts in one shared state;
 * DrawLayerCodeDialogs, called later in the frame, opens the dialogs from them. New codes of the
 * operator go to the catalogue through AddOwnCode, while a picked row goes through
 * CreateLayerForCode, which changes the drawing and clears the flag that keeps the code dialog
 * open.
 */
#include "app/cadhost/panels/layer_codes.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/cad_layers.h"
#include "app/foundation/translate.h"
#include "base/text.h"

namespace {

// Names from the catalogue take this colour and the operator's own codes keep the normal text
// colour, so the two can be told apart in the cells and in the lists.
const ImVec4 kCatalogueColour(0.78f, 0.68f, 0.30f, 1);
const ImVec4 kBimColour(0.48f, 0.74f, 1.0f, 1);
const ImVec4 kDescribeColour(0.42f, 0.44f, 0.48f, 1);
const ImVec4 kErrorColour(1.0f, 0.5f, 0.42f, 1);
const ImVec4 kHintColour(0.58f, 0.61f, 0.66f, 1);
const ImVec4 kLayerNameColour(0.72f, 0.75f, 0.80f, 1);

// The dialogs' memory for the whole run (not saved).
struct LayerCodesState {
  // Both the request to open the dialog and the flag ImGui clears when the title bar's close
  // button is used.
  bool describeOpen = false;
  // The text fields are fixed arrays because ImGui edits them in place; each size includes the
  // closing zero.
  char describeLayer[128] = {};
  char describeCode[32] = {};
  char describeName[160] = {};
  std::string describeMessage;
  bool codeDialogOpen = false;
  // False from the opening of the dialog until its first drawn frame, so the start size is set
  // once and the operator can resize afterwards.
  bool codeDialogSized = false;
  char search[128] = {};
  char ownCode[32] = {};
  char ownName[160] = {};
  char ownLayer[96] = {};
  // Index into the role combo: 0 is no role, i stands for BimRoles()[i - 1].
  int ownRole = 0;
  std::string ownMessage;
  // Set by the form's Create button and consumed at the end of DrawLayerCodeDialogs.
  bool ownCreateRequested = false;
};

LayerCodesState& CodesState() {
  static LayerCodesState state;
  return state;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && lumetra::base::AsciiLower(a) == lumetra::base::AsciiLower(b); }

// An empty text counts as missing at each step. With names {de: "Mauer", it: ""} and language
// "en", a code (firstNonEmpty true) gives "Mauer", while a group goes straight to the fallback.
// The last search follows the map's key order, so its result is stable.
std::string NameOf(const std::map<std::string, std::string>& names, const std::string& language, bool firstNonEmpty,
                   const std::string& fallback) {
  auto it = names.find(language);
  if (it != names.end() && !it->second.empty()) return it->second;
  it = names.find("it");
  if (it != names.end() && !it->second.empty()) return it->second;
  if (firstNonEmpty) {
    for (const auto& [lang, text] : names) {
      if (!text.empty()) return text;
    }
  }
  return fallback;
}

// Only "duplicate" has a text of its own; any other error gets the general failure message.
const char* AddErrorText(const std::string& error) {
  return Translate(error == "duplicate" ? "panel.codes.new_duplicate" : "panel.codes.new_failed");
}

// Tests the item submitted last, so it must be called directly after the item it explains.
void CodeTooltip(const LayerCode& code) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::SetTooltip("%s", CodeTooltipText(code).c_str());
}

// The error of the last Create, else the form's hint.
void MessageOrHint(const std::string& message, const char* hintKey) {
  if (!message.empty()) {
    ImGui::TextColored(kErrorColour, "%s", message.c_str());
    return;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, kHintColour);
  ImGui::TextWrapped("%s", Translate(hintKey));
  ImGui::PopStyleColor();
}

void DrawDescribeDialog(const LayerCodesHost& host, LayerCodesState& s) {
  // Only the part from "###" on forms the ImGui ID, so the popup keeps its identity when the
  // translated title changes.
  const std::string title = std::string(Translate("dialog.describe_layer")) + "###DescribeLayer";
  // The popup is opened here and not at the click, because OpenPopup and BeginPopupModal must run
  // under the same ID stack and the click happens inside a layer row.
  if (s.describeOpen && !ImGui::IsPopupOpen(title.c_str())) ImGui::OpenPopup(title.c_str());
  if (!ImGui::BeginPopupModal(title.c_str(), &s.describeOpen, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextColored(kLayerNameColour, "%s", s.describeLayer);
  ImGui::Spacing();
  ImGui::SetNextItemWidth(140);
  ImGui::InputTextWithHint("##dcode", Translate("panel.codes.new_code"), s.describeCode, sizeof s.describeCode);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(320);
  ImGui::InputTextWithHint("##dname", Translate("panel.codes.new_name"), s.describeName, sizeof s.describeName);
  MessageOrHint(s.describeMessage, "panel.layers.describe_hint");
  // Only the first byte is tested: an empty field blocks Create, a field of blanks does not.
  ImGui::BeginDisabled(s.describeCode[0] == '\0' || s.describeName[0] == '\0');
  const bool create = ImGui::Button(Translate("common.create"));
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button(Translate("common.cancel"))) {
    s.describeOpen = false;
    ImGui::CloseCurrentPopup();
  }
  if (create && host.catalogue) {
    std::string error;
    // The name is stored under the active language only; other languages reach it through the
    // fallbacks in NameOf.
    const std::map<std::string, std::string> names = {{ActiveLanguage(), s.describeName}};
    // Passing the layer's name ties the new code to that layer, so that the cell can find it by
    // FindCodeByLayer. Stratum, theme and role are left empty.
    if (host.catalogue->AddOwnCode(s.describeCode, names, s.describeLayer, "", "", error, "")) {
      s.describeMessage.clear();
      s.describeOpen = false;
      if (host.dirty) *host.dirty = true;
      ImGui::CloseCurrentPopup();
    } else {
      // The dialog stays open with the typed texts, so the operator can correct them and try
      // again.
      s.describeMessage = AddErrorText(error);
    }
  }
  ImGui::EndPopup();
}

void DrawOwnCodeForm(LayerCodesState& s) {
  ImGui::SetNextItemWidth(120);
  ImGui::InputTextWithHint("##ncode", Translate("panel.codes.new_code"), s.ownCode, sizeof s.ownCode);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(240);
  ImGui::InputTextWithHint("##nname", Translate("panel.codes.new_name"), s.ownName, sizeof s.ownName);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(160);
  ImGui::InputTextWithHint("##nlayer", Translate("panel.codes.new_layer"), s.ownLayer, sizeof s.ownLayer);
  ImGui::SameLine();
  const std::vector<std::string>& roles = LayerCodeCatalogue::BimRoles();
  ImGui::SetNextItemWidth(170);
  if (ImGui::BeginCombo("##nbim", BimRoleLabel(roles, s.ownRole).c_str())) {
    // The end is inclusive because entry 0 is the "none" choice: seven roles make eight entries.
    for (int i = 0; i <= static_cast<int>(roles.size()); ++i) {
      if (ImGui::Selectable(BimRoleLabel(roles, i).c_str(), i == s.ownRole)) s.ownRole = i;
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("panel.codes.bim_role_tip"));
  ImGui::BeginDisabled(s.ownCode[0] == '\0' || s.ownName[0] == '\0');
  // The code is not added here, because DrawCodeList is still walking through pointers into
  // Strata() while this form draws; a catalogue that changed its vectors now could leave them
  // dangling.
  if (ImGui::Button(Translate("common.create"))) s.ownCreateRequested = true;
  ImGui::EndDisabled();
  MessageOrHint(s.ownMessage, "panel.codes.new_hint");
  ImGui::Separator();
}

// The codes of one stratum's tab, theme by theme in catalogue order.
void DrawStratumCodes(const LayerCodesHost& host, const LayerCodeGroup& stratum, const std::string& language) {
  const LayerCodeCatalogue& catalogue = *host.catalogue;
  // Membership goes through the theme: code.theme picks the theme and theme.stratum the tab, while
  // code.stratum is not read. A code whose theme is not in Themes() therefore shows up only in a
  // search.
  for (const LayerCodeGroup& theme : catalogue.Themes()) {
    if (theme.stratum != stratum.code) continue;
    // The heading waits for the first matching code, so a theme without codes leaves no empty
    // heading.
    bool first = true;
    for (const LayerCode& code : catalogue.Codes()) {
      if (code.theme != theme.code) continue;
      if (first) {
        const std::string label = theme.code == "ZZZZ" ? Translate("panel.codes.studio_tab") : theme.Name(language);
        ImGui::Spacing();
        ImGui::TextDisabled("%s", label.c_str());
        ImGui::Separator();
        first = false;
      }
      DrawCodeRow(host, code, language);
    }
  }
}

void DrawCodeList(const LayerCodesHost& host, LayerCodesState& s, const std::string& language) {
  const LayerCodeCatalogue& catalogue = *host.catalogue;
  const std::string search = lumetra::base::Utf8Lower(s.search);
  // A search runs over the codes of every stratum and replaces the tabs, so the own-code form is
  // hidden until the field is empty again.
  if (!search.empty()) {
    bool any = false;
    for (const LayerCode& code : catalogue.Codes()) {
      if (!CodeMatchesSearch(code, language, search)) continue;
      DrawCodeRow(host, code, language);
      any = true;
    }
    if (!any) ImGui::TextDisabled("%s", Translate("panel.codes.no_match"));
    return;
  }
  // There is no return here: the tabs still follow, and with them the form for adding a first
  // code.
  if (catalogue.Codes().empty()) {
    ImGui::TextDisabled("%s", Translate("panel.codes.no_match"));
  }
  if (!ImGui::BeginTabBar("##strati", ImGuiTabBarFlags_FittingPolicyScroll)) return;
  // The operator's stratum "ZZ" goes first and the others keep catalogue order: A, ZZ, B becomes
  // ZZ, A, B. The pointers are valid only while Strata() stays unchanged.
  std::vector<const LayerCodeGroup*> order;
  for (const LayerCodeGroup& g : catalogue.Strata()) {
    if (g.code == "ZZ") order.insert(order.begin(), &g);
  }
  for (const LayerCodeGroup& g : catalogue.Strata()) {
    if (g.code != "ZZ") order.push_back(&g);
  }
  for (const LayerCodeGroup* stratum : order) {
    const bool own = stratum->code == "ZZ";
    const std::string label =
        (own ? std::string(Translate("panel.codes.studio_tab")) : stratum->Name(language)) + "###" + stratum->code;
    // True only for the selected tab, so the codes of one stratum are drawn per frame.
    if (!ImGui::BeginTabItem(label.c_str())) continue;
    if (own) DrawOwnCodeForm(s);
    DrawStratumCodes(host, *stratum, language);
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

void DrawNewLayerFromCodeDialog(const LayerCodesHost& host, LayerCodesState& s) {
  const std::string title = std::string(Translate("dialog.new_layer_from_code")) + "###NewLayerFromCode";
  if (s.codeDialogOpen && !ImGui::IsPopupOpen(title.c_str())) {
    ImGui::OpenPopup(title.c_str());
    s.codeDialogSized = false;
  }
  // Must come before BeginPopupModal, which applies the size to the popup or drops it while the
  // popup is closed.
  if (!s.codeDialogSized) ImGui::SetNextWindowSize(ImVec2(820, 620));
  if (!ImGui::BeginPopupModal(title.c_str(), &s.codeDialogOpen)) return;
  s.codeDialogSized = true;
  const std::string& language = ActiveLanguage();
  ImGui::SetNextItemWidth(-1);
  ImGui::InputTextWithHint("##codefilter", Translate("panel.codes.search_hint"), s.search, sizeof s.search);
  // The negative child height below leaves exactly this one row free for Cancel and the footer.
  const float rowHeight = ImGui::GetFrameHeightWithSpacing();
  if (ImGui::BeginChild("##codelist", ImVec2(0, -rowHeight), true)) DrawCodeList(host, s, language);
  // ImGui wants EndChild even when BeginChild returned false, unlike EndPopup and EndTabItem.
  ImGui::EndChild();
  if (ImGui::Button(Translate("common.cancel"))) {
    s.codeDialogOpen = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::TextDisabled("%s", Translate("panel.codes.footer"));
  // A picked code or the point dressing entry ends the dialog.
  if (!s.codeDialogOpen) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// The layer's code; none without a loaded catalogue.
const LayerCode* CodeOfLayer(const LayerCodesHost& host, const std::string& layer) {
  // LayerCodesOffered also covers a null catalogue, so the pointer is followed only when it is
  // set.
  return LayerCodesOffered(host) ? host.catalogue->FindCodeByLayer(layer) : nullptr;
}

}  // namespace

std::string LayerCodeGroup::Name(const std::string& language) const { return NameOf(names, language, false, code); }

std::string LayerCode::Name(const std::string& language) const { return NameOf(names, language, true, code); }

const std::vector<std::string>& LayerCodeCatalogue::BimRoles() {
  // The strings serve three purposes: combo order, the role handed to AddOwnCode, and the ending
  // of the translation key "bim.role.".
  static const std::vector<std::string> roles = {"building",  "buildingPart", "roof",   "wall",
                                                 "footprint", "installation", "chimney"};
  return roles;
}

std::string CodeTooltipText(const LayerCode& code) {
  std::string text = code.code + "  |  " + (code.ownCode ? Translate("panel.codes.studio_code") : code.classCode);
  if (code.BimText().empty()) return text;
  // The description is put in whole: a mapping may carry many property lines.
  std::string bim = Translate("panel.codes.bim_becomes");
  // The placeholder is replaced as plain text and not by a printf call, so neither the length of
  // the BIM text nor percent signs in it matter. A translation without "%s" gets the text appended
  // after a blank.
  const size_t at = bim.find("%s");
  if (at == std::string::npos) bim += " " + code.BimText();
  else bim.replace(at, 2, code.BimText());
  return text + "\n" + bim;
}

std::string BimRoleLabel(const std::vector<std::string>& roles, int index) {
  // Index 3 gives roles[2], "roof", and so the key "bim.role.roof"; a negative index or one past
  // the last role falls back to the "none" label.
  if (index <= 0 || index > static_cast<int>(roles.size())) return Translate("panel.codes.bim_none");
  return Translate(("bim.role." + roles[index - 1]).c_str());
}

bool CodeMatchesSearch(const LayerCode& code, const std::string& language, const std::string& loweredSearch) {
  // Code and name are searched as one string, so "01 wa" finds code "0101" named "Wall". The
  // search text must arrive already lowered, and an empty one matches everything.
  return lumetra::base::Utf8Lower(code.code + " " + code.Name(language)).find(loweredSearch) != std::string::npos;
}

float LayerDescriptionWidth(const LayerCodesHost& host, const std::vector<const CadLayerRow*>& listed) {
  float width = 0;
  if (!host.catalogue) return width;
  const std::string& language = ActiveLanguage();
  for (const CadLayerRow* row : listed) {
    // Has to mirror what DrawLayerDescriptionCell draws, either the code's name or the describe
    // button, or the column would come out too narrow.
    if (const LayerCode* code = CodeOfLayer(host, row->name)) {
      width = std::max(width, ImGui::CalcTextSize(code->Name(language).c_str()).x);
    } else {
      // A button is wider than its label by the frame padding on both sides.
      width = std::max(width, ImGui::CalcTextSize(Translate("panel.layers.describe")).x +
                                  2 * ImGui::GetStyle().FramePadding.x);
    }
  }
  return width;
}

void DrawLayerDescriptionCell(const LayerCodesHost& host, const CadLayerRow& row) {
  // Without a loaded catalogue no layer has a code: each row offers describe.
  if (!host.catalogue) return;
  LayerCodesState& s = CodesState();
  if (const LayerCode* code = CodeOfLayer(host, row.name)) {
    const std::string name = code->Name(ActiveLanguage());
    if (code->ownCode) {
      ImGui::TextUnformatted(name.c_str());
    } else {
      ImGui::TextColored(kCatalogueColour, "%s", name.c_str());
    }
    CodeTooltip(*code);
    return;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, kDescribeColour);
  // The label is the same in each row, so the caller must give each row its own ImGui ID scope.
  const bool clicked = ImGui::SmallButton(Translate("panel.layers.describe"));
  ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("panel.layers.describe_tip"));
  if (clicked) {
    lumetra::base::CopyUtf8Field(s.describeLayer, sizeof s.describeLayer, row.name);
    // The layer's name is proposed as the code. This buffer holds 32 bytes against 128 for the
    // layer, so a long name does not fit whole.
    lumetra::base::CopyUtf8Field(s.describeCode, sizeof s.describeCode, row.name);
    s.describeName[0] = '\0';
    s.describeMessage.clear();
    s.describeOpen = true;
  }
}

bool LayerCodesOffered(const LayerCodesHost& host) { return host.catalogue && host.catalogue->Loaded(); }

void OpenNewLayerFromCode() {
  LayerCodesState& s = CodesState();
  // Only the search is emptied; texts left in the own-code form are still there at the next
  // opening.
  s.search[0] = '\0';
  s.codeDialogOpen = true;
}

void DrawLayerCodeDialogs(const LayerCodesHost& host) {
  LayerCodesState& s = CodesState();
  if (!host.catalogue) {
    // Dropping both requests keeps a dialog from popping up by itself when a catalogue is set
    // again.
    s.describeOpen = false;
    s.codeDialogOpen = false;
    return;
  }
  DrawDescribeDialog(host, s);
  DrawNewLayerFromCodeDialog(host, s);
  // The own-code form's Create runs once the frame's dialogs are drawn.
  if (s.ownCreateRequested) {
    // Cleared before the attempt, so one click means one try, even when it fails.
    s.ownCreateRequested = false;
    const std::vector<std::string>& roles = LayerCodeCatalogue::BimRoles();
    // ownRole 2 gives roles[1], "buildingPart"; 0 gives an empty role.
    const std::string role =
        s.ownRole > 0 && s.ownRole <= static_cast<int>(roles.size()) ? roles[s.ownRole - 1] : std::string();
    std::string error;
    const std::map<std::string, std::string> names = {{ActiveLanguage(), s.ownName}};
    if (host.catalogue->AddOwnCode(s.ownCode, names, s.ownLayer, "", "", error, role)) {
      // The form is emptied only on success; after an error the fields stay as typed beside the
      // message.
      s.ownCode[0] = s.ownName[0] = s.ownLayer[0] = '\0';
      s.ownMessage.clear();
      s.ownRole = 0;
    } else {
      s.ownMessage = AddErrorText(error);
    }
  }
}

void DrawCodeRow(const LayerCodesHost& host, const LayerCode& code, const std::string& language) {
  // The code serves as ID because two codes may show the same name, and equal labels would clash.
  ImGui::PushID(code.code.c_str());
  const float start = ImGui::GetCursorPosX();
  ImGui::TextDisabled("%s", code.code.c_str());
  if (code.bim) {
    // Both offsets count from the row's start, so the names line up at 110 whether or not the BIM
    // mark is drawn.
    ImGui::SameLine(start + 78);
    ImGui::TextColored(kBimColour, "BIM");
  }
  ImGui::SameLine(start + 110);
  const std::string name = code.Name(language);
  if (!code.ownCode) ImGui::PushStyleColor(ImGuiCol_Text, kCatalogueColour);
  const bool clicked = ImGui::Selectable(name.c_str());
  // The condition must equal that of the push, or ImGui's colour stack gets out of balance.
  if (!code.ownCode) ImGui::PopStyleColor();
  CodeTooltip(code);
  // Attaches to the last item, the Selectable, so no other item may be submitted between the two.
  if (ImGui::BeginPopupContextItem("##codectx")) {
    if (host.catalogue && ImGui::MenuItem(host.catalogue->DressingMenuLabel(language).c_str())) {
      host.catalogue->RequestDressingEdit(code);
      // DrawNewLayerFromCodeDialog sees the cleared flag after the list and closes the popup in
      // the same frame.
      CodesState().codeDialogOpen = false;
    }
    ImGui::EndPopup();
  }
  // The result is not needed: on failure the open flag is untouched and the dialog stays for
  // another pick.
  if (clicked) CreateLayerForCode(host, code);
  ImGui::PopID();
}

bool CreateLayerForCode(const LayerCodesHost& host, const LayerCode& code) {
  if (!host.ref || !host.ref->IsOpen()) return false;
  const DrafcoreApi& api = *host.ref->api;
  const std::string name = code.layer.empty() ? code.code : code.layer;
  CadLayer layer = nullptr;
  if (host.rows) {
    for (const CadLayerRow& row : *host.rows) {
      // A match reuses the existing layer instead of adding a second one whose name differs only
      // in case. There is no break, so the last match wins; without rows the layer is always
      // added.
      if (EqualNoCase(row.name, name)) layer = row.layer;
    }
  }
  if (!layer) {
    if (!api.CadAddLayer) return false;
    layer = api.CadAddLayer(host.ref->drawing, name.c_str(), 7, 0, -1);
    // Up to this point nothing else has changed, so a failure leaves the current layer, the
    // selection and the dirty flag as they were.
    if (!layer) return false;
  }
  // Entry points of the API may be null. Without this one the layer is still selected and the call
  // succeeds, but the current layer does not change.
  if (api.CadSetCurLayer) {
    api.CadSetCurLayer(host.ref->drawing, layer);
    qv3d::cadviews::PrepareDrawStyle(api, host.ref->drawing);
  }
  if (host.selected) *host.selected = layer;
  host.ref->CallRegenerate();
  // Set for a reused layer too, since the current layer and the selection may have changed.
  if (host.dirty) *host.dirty = true;
  CodesState().codeDialogOpen = false;
  return true;
}
