// The window "Satellite sensor library" and the opening of the library at
// start-up.
#include "app/assistant/sensor_library_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/assistant/ask_buttons.h"
#include "app/assistant/sensor_library_style.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "pg/import/sensor_library.h"
#include "app/support/desktop_open.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

using namespace senslib;

void SeparatorTitled(const char* key) {
  ImGui::Separator();
  ImGui::TextUnformatted(Translate(key));
}

// The path chosen in a dialog, into the pending path; nothing when cancelled.
FileDialogCallback StorePath(std::string* pending) {
  // The callback keeps the raw pointer and may run in a later frame, so the string must outlive
  // the dialog; every caller here passes the member pendingPath. A cancelled dialog leaves it
  // empty, and Draw then does nothing.
  return [pending](const Win32FileDialogDeferredResult& r) {
    if (std::string path = ChosenPathUtf8(r); !path.empty()) *pending = std::move(path);
  };
}

// The whole file, at most kMaxDescriptionFileBytes; empty with the reason when it
// cannot be read.
std::string ReadBounded(const std::string& path, std::string* reason) {
  // With the error code, a missing or unreadable file comes back as an error here instead of an
  // exception.
  std::error_code ec;
  const fs::path p = PathFromUtf8(path);
  const std::uintmax_t size = fs::file_size(p, ec);
  // No reason is set on this path. AddDescriptionFromFile then parses the empty text and supplies
  // its own wording if the reader gives none.
  if (ec) return {};
  // Checked before any byte is read, so an oversized file costs no memory. The shift turns bytes
  // into whole MiB for the message: 4194304 >> 20 is 4.
  if (size > kMaxDescriptionFileBytes) {
    *reason = "file larger than " + std::to_string(kMaxDescriptionFileBytes >> 20) + " MiB";
    return {};
  }
  std::ifstream in(p, std::ios::binary);
  std::string bytes;
  bytes.reserve(static_cast<size_t>(size));
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The file may have grown since its size was taken, so the limit is applied again to what was
  // really read.
  if (bytes.size() > kMaxDescriptionFileBytes) bytes.clear();
  return bytes;
}

// One row of the formats table, for both kinds of format: a built-in one comes without a
// FormatRow, one from the library brings its check count and last check.
void DrawFormatRow(const importers::RpcFormatDescription& d, bool builtin, const FormatRow* row) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  // The built-in "generic" format takes a translated name; any other shows its title, or its id
  // when the title is empty. A library format with the id "generic" is not translated.
  const std::string name = builtin && d.id == "generic" ? std::string(Translate("lmtr.senslib.generic"))
                           : d.title.empty()            ? d.id
                                                        : d.title;
  ImGui::TextWrapped("%s", name.c_str());
  if (ImGui::IsItemHovered()) ShowWrappedTooltip("%s", d.id.c_str());
  ImGui::TableSetColumnIndex(1);
  const std::string sensors = d.sensors.empty() ? std::string(Translate("lmtr.senslib.any_sensor")) : JoinWithCommas(d.sensors);
  ImGui::TextWrapped("%s", sensors.c_str());
  ImGui::TableSetColumnIndex(2);
  ImGui::TextColored(builtin ? kGrey : kWhite, "%s",
                     Translate(builtin ? "lmtr.senslib.origin_program" : "lmtr.senslib.origin_library"));
  ImGui::TableSetColumnIndex(3);
  // Built-in formats carry no check record, so their last cell stays empty; this also keeps the
  // null row from being read below.
  if (builtin || !row) return;
  // Only the first ten characters of the last check are shown; a shorter or empty text is taken as
  // it is.
  if (row->checks > 0)
    ImGui::TextUnformatted(
        TranslateFormat("lmtr.senslib.checks", static_cast<int>(row->checks), row->lastCheck.substr(0, 10).c_str()));
  else
    ImGui::TextUnformatted(Translate("lmtr.senslib.checks_none"));
}

}  // namespace

std::string JoinWithCommas(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) {
    // The separator depends on the text so far, not on the position: {"A", "B"} gives "A, B",
    // while {"", "A"} gives just "A".
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

// Library formats only, built-in ones are not included; the result is empty when no library is
// installed. Files that could not be read are reported through notRead.
std::vector<FormatRow> ListLibraryFormats(std::vector<std::string>* notRead) {
  std::vector<FormatRow> rows;
  const auto library = importers::CurrentSensorLibrary();
  if (!library) return rows;
  for (importers::LibraryFormat& f : library->Formats(notRead))
    rows.push_back(FormatRow{std::move(f.description), f.checks, std::move(f.lastCheck)});
  return rows;
}

SensorLibraryDialog::SensorLibraryDialog(Hooks hooks) : hooks_(std::move(hooks)) {}

// Opens the folder and makes it the current library. The one in use before is replaced only after
// a successful opening, so a failed choice leaves it working.
bool SensorLibraryDialog::ChooseLibrary(const std::string& folder) {
  errorLine.clear();
  std::string error;
  std::shared_ptr<importers::SensorLibrary> library;
  try {
    library = importers::SensorLibrary::Open(PathFromUtf8(folder), hooks_.programVersion, &error);
  } catch (const std::exception& e) {
    // Open can fail by returning null or by throwing; both end in the same error text and the same
    // test below.
    error = e.what();
  }
  if (!library) {
    // The folder stands in when Open gave no reason, so that the window still has something to
    // show.
    errorLine = error.empty() ? folder : error;
    return false;
  }
  importers::InstallSensorLibrary(library);
  // Draw counts this down and forces the window to the centre meanwhile, because its height
  // changes when the sections that need a library appear.
  recentreFrames = 4;
  if (hooks_.libraryChosen) hooks_.libraryChosen(folder);
  infoLine = Translate("lmtr.senslib.now_using");
  LogInfo("[sensor-library] library chosen: %s", folder.c_str());
  return true;
}

// Reads, parses and then saves the description; each step runs only if the one before succeeded,
// so a file that does not parse never reaches the library. Without a library it returns with no
// message.
void SensorLibraryDialog::AddDescriptionFromFile(const std::string& path) {
  errorLine.clear();
  const auto library = importers::CurrentSensorLibrary();
  if (!library) return;
  std::string reason;
  const std::string text = ReadBounded(path, &reason);
  std::optional<importers::RpcFormatDescription> description;
  // A reason at this point means the file was over the size limit, and parsing is skipped to keep
  // that message.
  if (reason.empty()) {
    try {
      description = importers::ReadRpcFormatDescription(text, &reason);
    } catch (const std::exception& e) {
      reason = e.what();
    }
    if (!description && reason.empty()) reason = "empty or unreadable file";
  }
  if (!description) {
    errorLine = TranslateFormat("lmtr.senslib.add_bad", reason.c_str());
    return;
  }
  std::string error;
  if (!library->SaveFormat(*description, &error)) {
    errorLine = error;
    return;
  }
  importers::InstallSensorLibrary(library);  // the import uses the new description at once
  const std::string& name = description->title.empty() ? description->id : description->title;
  infoLine = TranslateFormat("lmtr.senslib.added", name.c_str());
  LogInfo("[sensor-library] description added: %s", description->id.c_str());
}

// Only asks for the folder: the path arrives through pendingPath and Draw passes it to
// ChooseLibrary in a later frame.
void SensorLibraryDialog::PickFolder(GLFWwindow* owner, const std::string& initial) {
  FileDialogRequest request;
  request.kind = FileDialogKind::PickFolder;
  request.title = Translate("lmtr.senslib.pick_title");
  request.initialFolder = PathFromUtf8(initial);
  // The action is recorded before the request, so a path coming back already has its purpose.
  pendingAction = kChooseLibrary;
  RequestFileDialog(std::move(request), owner, StorePath(&pendingPath));
}

void SensorLibraryDialog::PickScene(GLFWwindow* owner) {
  FileDialogRequest request;
  request.kind = FileDialogKind::OpenFile;
  request.title = Translate("lmtr.senslib.learn_pick");
  request.filters =
      FileDialogFilterText({{"Images", "*.tif;*.tiff;*.jp2;*.ntf;*.nitf;*.til;*.img;*.hdf;*.dim"}, {"*.*", "*.*"}});
  pendingAction = kOpenScene;
  RequestFileDialog(std::move(request), owner, StorePath(&pendingPath));
}

void SensorLibraryDialog::Draw(GLFWwindow* owner) {
  // Handled before the test of open, so a choice confirmed after the window was closed is still
  // carried out. Both the action and a path are needed: the action alone means the dialog is still
  // up or was cancelled.
  if (pendingAction != kNone && !pendingPath.empty()) {
    // Both values are taken and cleared before the call, so the choice runs once, and a handler
    // that asks for another dialog does not have its new request wiped afterwards.
    const std::string path = pendingPath;
    const std::int32_t action = pendingAction;
    pendingAction = kNone;
    pendingPath.clear();
    if (action == kChooseLibrary)
      ChooseLibrary(path);
    else if (action == kOpenScene)
      OpenScene(path);
    else
      AddDescriptionFromFile(path);
  }
  if (!open) return;

  const float font = ImGui::GetFontSize();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // Equal minimum and maximum fix the width, which gives wrapped text a stable line length while
  // the height follows the content. With a font size of 16 the width is 736; a work area 1000 high
  // allows at most 920.
  ImGui::SetNextWindowSizeConstraints(ImVec2(46 * font, 0), ImVec2(46 * font, 0.92f * viewport->WorkSize.y));
  const ImVec2 centre(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f);
  // The pivot of one half puts the window's middle on the centre. Outside the counted frames this
  // applies only when the window appears, so the user can drag it.
  ImGui::SetNextWindowPos(centre, recentreFrames > 0 ? ImGuiCond_Always : ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (recentreFrames > 0) --recentreFrames;
  // ImGui takes the identity from the part after "###", so the window stays the same one when the
  // translated title changes.
  const std::string title = std::string(Translate("lmtr.senslib.title")) + "###SensorLibrary";
  if (!ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    // End is due even when Begin returns false.
    ImGui::End();
    return;
  }
  ImGui::Dummy(ImVec2(0, 0));
  DrawAskAssistantButton(AskTopic::Satellite, false, false);
  ImGui::TextWrapped("%s", Translate("lmtr.senslib.intro"));
  DrawFolder(owner);
  // Asked after DrawFolder, whose proposal button may have installed a library in this very frame.
  if (importers::CurrentSensorLibrary()) {
    DrawFormats(owner);
    // The section's buttons carry labels of the window's own ("Close"): in a
    // scope of their own, the window's button is not taken for one of them.
    ImGui::PushID("learn");
    DrawLearn(owner);
    ImGui::PopID();
    DrawOutbox();
  }
  // Drawn after the sections, so a message set by one of their buttons shows in the same frame.
  // Both lines can show together: a new attempt clears the error but leaves the last information.
  if (!infoLine.empty()) WrappedColoured(kGrey, infoLine);
  if (!errorLine.empty()) WrappedColoured(kRed, errorLine);
  ImGui::Separator();
  if (ImGui::Button(Translate("lmtr.senslib.close"))) open = false;
  ImGui::End();
}

void SensorLibraryDialog::DrawFolder(GLFWwindow* owner) {
  SeparatorTitled("lmtr.senslib.folder");
  const auto library = importers::CurrentSensorLibrary();
  if (library) {
    const std::string folder = PathText(library->Root());
    ImGui::TextWrapped("%s", folder.c_str());
    if (ImGui::Button(Translate("lmtr.senslib.open_folder"))) {
      std::string error;
      if (!OpenWithDesktop(folder, &error)) errorLine = error;
    }
    ShowKeyTooltip("lmtr.senslib.open_folder_tip");
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.senslib.change"))) PickFolder(owner, folder);
    ShowKeyTooltip("lmtr.senslib.change_tip");
    if (library->ReadOnly()) WrappedColoured(kAmber, Translate("lmtr.senslib.read_only"));
    return;
  }
  WrappedColoured(kAmber, Translate("lmtr.senslib.none"));
  // The proposal is only text until a button is pressed: one opens it directly, the other uses it
  // as the starting folder of the dialog.
  const std::string proposed = PathToUtf8(importers::SensorLibrary::DefaultFolder());
  ImGui::TextWrapped("%s", TranslateFormat("lmtr.senslib.proposal", proposed.c_str()));
  if (ImGui::Button(Translate("lmtr.senslib.use_proposal"))) ChooseLibrary(proposed);
  ShowKeyTooltip("lmtr.senslib.use_proposal_tip");
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.senslib.choose"))) PickFolder(owner, proposed);
  ShowKeyTooltip("lmtr.senslib.choose_tip");
  WrappedColoured(kGrey, Translate("lmtr.senslib.folder_rules"));
}

void SensorLibraryDialog::DrawFormats(GLFWwindow* owner) {
  SeparatorTitled("lmtr.senslib.formats");
  const auto library = importers::CurrentSensorLibrary();
  std::vector<std::string> notRead;
  // Listed anew each time the section is drawn; no rows are kept between frames.
  const std::vector<FormatRow> rows = ListLibraryFormats(&notRead);
  const float font = ImGui::GetFontSize();
  if (ImGui::BeginTable("##formats", 4,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuter | ImGuiTableFlags_ScrollY,
                        ImVec2(0, 11 * font))) {
    // Keeps the header row in view while the rows scroll.
    ImGui::TableSetupScrollFreeze(0, 1);
    // The two stretched columns share what the fixed ones leave, 3 to 2: of 500 pixels, 300 go to
    // the format and 200 to the sensors.
    ImGui::TableSetupColumn(Translate("lmtr.senslib.col_format"), ImGuiTableColumnFlags_WidthStretch, 3);
    ImGui::TableSetupColumn(Translate("lmtr.senslib.col_sensors"), ImGuiTableColumnFlags_WidthStretch, 2);
    ImGui::TableSetupColumn(Translate("lmtr.senslib.col_origin"), ImGuiTableColumnFlags_WidthFixed, 7 * font);
    ImGui::TableSetupColumn(Translate("lmtr.senslib.col_checks"), ImGuiTableColumnFlags_WidthFixed, 9 * font);
    ImGui::TableHeadersRow();
    for (const FormatRow& row : rows) DrawFormatRow(row.description, false, &row);
    for (const importers::RpcFormatDescription& d : importers::BuiltinRpcFormats()) DrawFormatRow(d, true, nullptr);
    ImGui::EndTable();
  }
  for (const std::string& file : notRead) WrappedColoured(kAmber, TranslateFormat("lmtr.senslib.not_read", file.c_str()));
  const bool readOnly = library && library->ReadOnly();
  // A read-only library cannot take a new description. The matching EndDisabled is called in
  // either case, as ImGui requires the pair.
  ImGui::BeginDisabled(readOnly);
  if (ImGui::Button(Translate("lmtr.senslib.add"))) {
    FileDialogRequest request;
    request.kind = FileDialogKind::OpenFile;
    request.title = Translate("lmtr.senslib.add");
    request.defaultExtension = "json";
    request.filters = FileDialogFilterText({{"JSON", "*.json"}, {"*.*", "*.*"}});
    pendingAction = kAddDescription;
    RequestFileDialog(std::move(request), owner, StorePath(&pendingPath));
  }
  ImGui::EndDisabled();
  ShowKeyTooltip("lmtr.senslib.add_tip");
  ImGui::SameLine();
  const int documents = library ? static_cast<int>(library->Documents().size()) : 0;
  ImGui::TextColored(kGrey, "%s", TranslateFormat("lmtr.senslib.documents", documents));
}

// Shows the counts of waiting and sent packages; nothing is sent from here.
void SensorLibraryDialog::DrawOutbox() {
  SeparatorTitled("lmtr.senslib.to_quorvane");
  ImGui::TextWrapped("%s", Translate("lmtr.senslib.to_quorvane_text"));
  const auto library = importers::CurrentSensorLibrary();
  const int waiting = library ? static_cast<int>(library->Outbox().size()) : 0;
  const int sent = library ? static_cast<int>(library->Sent().size()) : 0;
  ImGui::TextUnformatted(TranslateFormat("lmtr.senslib.outbox", waiting, sent));
  WrappedColoured(kGrey, Translate("lmtr.senslib.to_quorvane_samples"));
  WrappedColoured(kGrey, Translate("lmtr.senslib.sending_not_active"));
}

// Returns an empty string on success and also when no folder is set; any other text is the reason
// of the failure.
std::string OpenSensorLibraryAtStart(const std::string& folder, const std::string& programVersion) {
  if (folder.empty()) return {};
  std::string error;
  std::shared_ptr<importers::SensorLibrary> library;
  try {
    library = importers::SensorLibrary::Open(PathFromUtf8(folder), programVersion, &error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!library) {
    LogError("sensor-library", "%s: %s", folder.c_str(), error.c_str());
    // The folder is not empty here, so a failure without a reason still returns text and cannot
    // pass for success.
    return error.empty() ? folder : error;
  }
  importers::InstallSensorLibrary(library);
  std::vector<std::string> notRead;
  // Descriptions that cannot be read do not undo the opening: the library is already installed,
  // and they are only logged below.
  const size_t descriptions = library->Formats(&notRead).size();
  LogInfo("[sensor-library] %s: %zu description(s), %zu package(s) waiting for Quorvane Engineering%s", folder.c_str(),
          descriptions, library->Outbox().size(), library->ReadOnly() ? " (read only: a newer Lumetra wrote it)" : "");
  for (const std::string& file : notRead) LogError("sensor-library", "not read: %s", file.c_str());
  return {};
}

}  // namespace lumetra
