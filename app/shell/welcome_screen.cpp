/*
 * Draws the start window with Dear ImGui: a header, the main buttons and a list of recent projects
 * with thumbnails, notes and delete controls. Each Draw first runs Refresh, which rebuilds the
 * cards from disk only when a signature of paths and file times has changed; clearing that
 * signature is how the other methods ask for a rebuild. The list records a click as pending state
 * or as a chosen card, and the matching popup or callback runs after the loop over the cards.
 * Projects are opened, deleted and protected by the caller through WelcomeActions, while notes are
 * written here.
 */
#include "app/shell/welcome_screen.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/shell/program_main.h"
#include "app/shell/project_preview.h"
#include "app/support/project_notes.h"
#include "base/program_path.h"
#include "project/storage.h"

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// Counts bytes of text without the terminator, so the edit buffer is allocated one byte larger.
constexpr size_t kNotesBytes = 8000;
constexpr size_t kSummaryChars = 90;
// The aspect is 168 / 96 = 1.75; previews of another shape are cropped to it, not stretched.
constexpr float kThumbWidth = 168.0f, kThumbHeight = 96.0f, kThumbAspect = kThumbWidth / kThumbHeight;

const ImVec4 kInfo(0.72f, 0.76f, 0.80f, 1.0f);
const ImVec4 kMuted(0.55f, 0.59f, 0.64f, 1.0f);
const ImVec4 kAlert(1.00f, 0.45f, 0.42f, 1.0f);
const ImVec4 kWelcomeWarning(1.00f, 0.78f, 0.30f, 1.0f);
const ImVec4 kNotes(0.95f, 0.86f, 0.55f, 1.0f);
const ImVec4 kProduct(111 / 255.0f, 245 / 255.0f, 228 / 255.0f, 1.0f);
const ImVec4 kMaker(1.0f, 0.55f, 0.0f, 1.0f);
const ImVec4 kVersion(1.0f, 0.85f, 0.2f, 1.0f);
const ImVec4 kDelete(0.55f, 0.18f, 0.16f, 1.0f);
const ImVec4 kDeleteHovered(0.75f, 0.22f, 0.20f, 1.0f);
const ImVec4 kDeleteActive(0.85f, 0.25f, 0.22f, 1.0f);

// Pushes three colours and leaves them on the stack, so each caller must follow its button with
// PopStyleColor(3).
void PushDeleteColours() {
  ImGui::PushStyleColor(ImGuiCol_Button, kDelete);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kDeleteHovered);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, kDeleteActive);
}

// The wrap width is given in multiples of the font size, so it grows with the font: 24 at a 13
// pixel font wraps at 312 pixels.
void TooltipWrapped(const char* text, float fontSizes) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * fontSizes);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Gathers what one list entry shows, going as far as the project allows. A missing folder yields a
// name and a message, an unreadable one also clears readable, and only an opened project gets its
// manifest data, notes and preview texture. Loading happens here and not while drawing, because it
// is too slow to repeat each frame.
WelcomeCard BuildCard(const std::string& entry) {
  WelcomeCard card;
  try {
    card.path = PathFromUtf8(entry);
  } catch (const std::exception&) {
    card.path = fs::path(entry);
  }
  std::error_code ec;
  card.exists = fs::exists(card.path, ec) && !ec;
  card.name = PathText(card.path.filename());
  // A path with a trailing slash has an empty filename: "/data/scan/" gives "" at first, then
  // "scan" through its parent.
  if (card.name.empty()) card.name = PathText(card.path.parent_path().filename());
  if (!card.exists) {
    card.info = Translate("lmtr.welcome.card_missing");
    return card;
  }
  std::optional<project::Qv3dProject> opened;
  try {
    // A package that throws leaves the optional empty, so one damaged project becomes an
    // unreadable card and does not stop the rest of the list.
    opened = project::OpenProjectPackage(card.path);
  } catch (const std::exception&) {
  }
  if (!opened) {
    card.readable = false;
    card.info = Translate("lmtr.welcome.card_unreadable");
    return card;
  }
  const project::ProjectManifest& manifest = opened->manifest;
  if (!manifest.name.empty()) card.name = manifest.name;
  // Keeps just the first line of the description. Without a line break find returns npos, and
  // substr then takes the whole text.
  card.info = manifest.description.substr(0, manifest.description.find('\n'));
  if (card.info.empty()) card.info = Translate("lmtr.welcome.card_no_dataset");
  card.operatorName = manifest.job.operatorName;
  card.locked = manifest.security.Protected();
  card.notes = ReadProjectNotes(card.path);
  const fs::path preview = ProjectPreviewPath(card.path);
  if (fs::is_regular_file(preview, ec)) LoadImageTexture(preview, card.preview);
  return card;
}

}  // namespace

// Order matters, since FindMakerLogo takes the first file that exists: the copy beside the program
// wins over the shared one.
std::vector<fs::path> MakerLogoCandidates() {
  std::vector<fs::path> candidates;
  // Only the program's own folder: not the current one when the program's
  // file cannot be read.
  const fs::path program = base::ProgramPath();
  if (!program.empty()) candidates.push_back(program.parent_path() / "pictures" / "quorvane_logo.png");
  candidates.emplace_back("/usr/local/share/lumetra/pictures/quorvane_logo.png");
  return candidates;
}

std::optional<fs::path> FindMakerLogo(const std::vector<fs::path>& candidates) {
  for (const fs::path& candidate : candidates) {
    // The error_code overload turns a file system error into "not found", so an unreadable folder
    // moves the search on to the next candidate and does not throw.
    std::error_code ec;
    if (!candidate.empty() && fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

// Gives the modification time as text for comparison in the signature. A file that is missing or
// can't be queried gives "-", so its later appearance or removal also changes the signature.
std::string FileStamp(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type time = fs::last_write_time(path, ec);
  if (ec) return "-";
  const auto system = std::chrono::file_clock::to_sys(time);
  // 100 ns ticks between 1601-01-01 and 1970-01-01.
  constexpr long long kEpochOffset = 116444736000000000LL;
  // Nanoseconds are divided by 100 to get ticks before the offset is added: one second after
  // 1970-01-01 is 10000000 ticks, giving 116444736010000000.
  const long long ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count() / 100 + kEpochOffset;
  return std::to_string(ticks);
}

// Size factor for the whole window, 1.0 at 780 by 640. The tighter direction decides: 1560 by 960
// gives min(1.5, 2.0) = 1.5. The clamp keeps text legible in a tiny window and bounded in a huge
// one, and an empty area falls back to 1.0.
float WelcomeScale(float width, float height) {
  if (width <= 0 || height <= 0) return 1.0f;
  return std::clamp(std::min(height / 640.0f, width / 780.0f), 0.55f, 2.5f);
}

// Runs each frame, so it touches only file times, three per entry, until something differs. An
// entry with none of its files adds "path|-|-|-;". Order is part of the signature, so a reordered
// list is rebuilt too.
void WelcomeScreen::Refresh(const std::vector<std::string>& recent) {
  // Never empty, so that a cleared signature always rebuilds, an empty list too.
  std::string next = "recent:";
  for (const std::string& entry : recent) {
    fs::path path;
    try {
      path = PathFromUtf8(entry);
    } catch (const std::exception&) {
      path = fs::path(entry);
    }
    // If either path can't be formed it stays empty, and FileStamp turns an empty path into "-".
    fs::path preview, notes;
    try {
      preview = ProjectPreviewPath(path);
      notes = ProjectNotesPath(path);
    } catch (const std::exception&) {
    }
    next += entry + "|" + FileStamp(path / "manifest.json") + "|" + FileStamp(preview) + "|" + FileStamp(notes) + ";";
  }
  if (next == signature) return;
  signature = next;
  // Textures are released before clear() drops the cards that hold their ids.
  for (WelcomeCard& card : cards) card.preview.Release();
  cards.clear();
  for (const std::string& entry : recent) cards.push_back(BuildCard(entry));
}

// Frees the textures and forgets the signature, so a later Refresh rebuilds the cards even if the
// recent list is unchanged.
void WelcomeScreen::Release() {
  for (WelcomeCard& card : cards) card.preview.Release();
  cards.clear();
  logo.Release();
  signature.clear();
}

// Copies what the editor needs out of the card, because the cards may be rebuilt while the popup
// is open. The popup itself is opened later by DrawNotesEditor.
void WelcomeScreen::OpenNotesEditor(const WelcomeCard& card) {
  notesPath = card.path;
  notesName = card.name;
  notesStatus.clear();
  notesBuffer.assign(kNotesBytes + 1, '\0');
  // The copy must leave the final zero byte in place, so it relies on Utf8CutPosition returning no
  // more than the limit it is given.
  const size_t size = std::min(card.notes.size(), Utf8CutPosition(card.notes, kNotesBytes));
  std::memcpy(notesBuffer.data(), card.notes.data(), size);
  openNotesEditor = true;
}

// Returns true only when the notes were written. On failure the path and buffer are kept and the
// reason goes into notesStatus, so the popup can stay open for another try.
bool WelcomeScreen::SaveNotes() {
  if (notesBuffer.empty()) notesBuffer.assign(kNotesBytes + 1, '\0');
  // Forces a terminator, since the string below is built by reading up to the first zero byte.
  notesBuffer.back() = '\0';
  const std::string text(notesBuffer.data());
  const std::string where = PathText(notesPath);
  std::string reason;
  if (!WriteProjectNotes(notesPath, text, &reason)) {
    LogError("welcome-notes", "not saved %s: %s", where.c_str(), reason.c_str());
    notesStatus = TranslateFormat("lmtr.welcome.notes_save_failed", reason.c_str());
    return false;
  }
  LogInfo("[welcome-notes] saved %zu bytes for %s", text.size(), where.c_str());
  notesPath.clear();
  notesStatus.clear();
  // Makes the next Refresh reload the cards, so the list shows the new notes.
  signature.clear();
  return true;
}

void WelcomeScreen::Draw(AppSettings& settings, const std::function<void()>& settingsChanged,
                         const WelcomeActions& actions) {
  Refresh(settings.recentProjects);
  if (!logoTried) {
    // Set before the search, so a missing logo is looked for once and not on each frame.
    logoTried = true;
    if (const std::optional<fs::path> found = FindMakerLogo()) LoadImageTexture(*found, logo);
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The work area ends above the status bar, so both bars stay in sight.
  const ImVec2 work(viewport->WorkSize.x, viewport->WorkSize.y - ImGui::GetFrameHeight());
  // The pivot of 0.5 centres the window. ImGuiCond_Appearing applies position and size only when
  // it appears, so the user can move and resize it afterwards.
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + work.x * 0.5f, viewport->WorkPos.y + work.y * 0.5f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // The stored size is raised to at least 860 by 720 on opening: 1000 by 600 becomes 1000 by 720,
  // before the constraints below limit it to the work area.
  ImGui::SetNextWindowSize(ImVec2(float(std::max(settings.welcomeWidth, 860)), float(std::max(settings.welcomeHeight, 720))),
                           ImGuiCond_Appearing);
  // The minimum shrinks with the work area so that it can't exceed the maximum: a 500 pixel wide
  // area gives 500 for both.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(640.0f, work.x), std::min(480.0f, work.y)),
                                      ImVec2(std::max(1.0f, work.x), std::max(1.0f, work.y)));
  // ImGui takes the window's identity from the part after "###", so it stays the same window when
  // the translated title changes.
  const std::string title = std::string(Translate("panel.welcome")) + "###StartScreen";
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;  // this interface library has no docking
  if (!ImGui::Begin(title.c_str(), nullptr, flags)) {
    // End is required even when Begin returns false, unlike the popups below, where EndPopup
    // belongs only to a successful begin.
    ImGui::End();
    return;
  }
  const ImVec2 size = ImGui::GetWindowSize();
  // Waits for the mouse button to be up, so dragging an edge reports one change at the end and not
  // one per frame. Both sides are compared as whole pixels, else a fractional size would count as
  // changed each time.
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
      (int(size.x) != settings.welcomeWidth || int(size.y) != settings.welcomeHeight)) {
    settings.welcomeWidth = int(size.x);
    settings.welcomeHeight = int(size.y);
    if (settingsChanged) settingsChanged();
  }
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float s = WelcomeScale(avail.x, avail.y);
  // Takes 35 % of the width, held between 120 and 280 scaled pixels. With 780 available, a spacing
  // of 8 and a scale of 1 this is 772 * 0.35 = 270.2.
  const float buttonWidth = std::max(std::min((avail.x - ImGui::GetStyle().ItemSpacing.x) * 0.35f, 280 * s), 120 * s);
  const float buttonHeight = 36 * s;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * s, 6 * s));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6 * s, 4 * s));

  if (logo.id != 0 && logo.width > 0 && logo.height > 0) {
    const float aspect = float(logo.width) / float(logo.height);
    // Aims at a height of 44 scaled pixels but caps the width at three quarters of the window; a
    // 4:1 logo at scale 1 is 176 by 44. Dividing by the aspect keeps the proportions when the cap
    // applies.
    const float width = std::min(avail.x * 0.75f, 44 * s * aspect);
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(logo.id)), ImVec2(width, width / aspect));
  } else {
    ImGui::SetWindowFontScale(1.3f * s);
    ImGui::TextColored(kMaker, "Quorvane Engineering");
    ImGui::SetWindowFontScale(1.0f);
  }
  ImGui::SetWindowFontScale(1.8f * s);
  ImGui::TextColored(kProduct, "Lumetra");
  // The font scale belongs to the window and has no stack, so it must be set back by hand after
  // each heading.
  ImGui::SetWindowFontScale(1.0f);
  ImGui::Spacing();
  ImGui::TextColored(kInfo, "%s", Translate("lmtr.welcome.tagline"));
  ImGui::SetWindowFontScale(1.4f * s);
  ImGui::TextColored(kVersion, "%s", TranslateFormat("lmtr.welcome.version", ProgramVersion()));
  ImGui::SetWindowFontScale(1.0f);

  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  if (ImGui::Button(Translate("welcome.open_project"), ImVec2(buttonWidth, buttonHeight)) && actions.openProject) {
    actions.openProject();
  }
  ImGui::SameLine();
  if (ImGui::Button(Translate("welcome.new_project"), ImVec2(buttonWidth, buttonHeight)) && actions.newProject) {
    actions.newProject();
  }
  ImGui::SameLine();
  if (ImGui::Button(Translate("menu.file.exit"), ImVec2(buttonWidth / 2, buttonHeight)) && actions.exit) actions.exit();
  ImGui::BeginDisabled(!actions.openLegacy);
  if (ImGui::Button(Translate("lmtr.welcome.open_legacy"), ImVec2(buttonWidth, 28.8f * s)) && actions.openLegacy) {
    actions.openLegacy();
  }
  ImGui::EndDisabled();
  // A disabled item normally reports no hover; the flag lets the tip explain the button even when
  // there is no callback for it.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    TooltipWrapped(Translate("lmtr.menu.file.open_legacy_tip"), 24);
  }

  ImGui::Spacing();
  // Leaves 34 scaled pixels below the list, but never gives it less than 48.
  DrawRecentList(actions, s, std::max(ImGui::GetContentRegionAvail().y - 34 * s, 48 * s));
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::PopStyleVar(2);
  ImGui::End();
}

void WelcomeScreen::DrawRecentList(const WelcomeActions& actions, float s, float height) {
  ImGui::TextUnformatted(Translate("welcome.recent_projects"));
  ImGui::Spacing();
  if (cards.empty()) {
    ImGui::TextDisabled("%s", Translate("welcome.no_recent"));
    return;
  }
  // Opening waits until the loop and the child window have ended, as the callback may change the
  // very list being walked.
  const WelcomeCard* chosen = nullptr;
  ImGui::BeginChild("WelcomeRecentList", ImVec2(0, height), true);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  for (WelcomeCard& card : cards) {
    const std::string id = PathText(card.path);
    // The buttons have the same labels on every card, so the path is pushed to tell their ImGui
    // ids apart.
    ImGui::PushID(id.c_str());
    const bool openable = card.openable();
    const ImVec2 box(kThumbWidth * s, kThumbHeight * s);
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    const ImVec2 far(corner.x + box.x, corner.y + box.y);
    if (card.preview.id != 0 && card.preview.width > 0 && card.preview.height > 0) {
      const float a = float(card.preview.width) / float(card.preview.height);
      ImVec2 uv0(0, 0), uv1(1, 1);
      // Fills the box by cropping the centre of the preview. A wide one loses its sides: aspect
      // 3.5 gives half = 0.5 * 1.75 / 3.5 = 0.25, so u runs from 0.25 to 0.75. A tall one loses
      // top and bottom in the same way.
      if (a > kThumbAspect) {
        const float half = 0.5f * kThumbAspect / a;
        uv0.x = 0.5f - half;
        uv1.x = 0.5f + half;
      } else if (a < kThumbAspect) {
        const float half = 0.5f * a / kThumbAspect;
        uv0.y = 0.5f - half;
        uv1.y = 0.5f + half;
      }
      ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(card.preview.id)), box, uv0, uv1);
      draw->AddRect(corner, far, IM_COL32(70, 80, 95, 255), 3.0f, 0, 1.0f);
    } else {
      draw->AddRectFilled(corner, far, IM_COL32(28, 32, 40, 255), 4.0f);
      draw->AddRect(corner, far, IM_COL32(55, 62, 74, 255), 4.0f, 0, 1.0f);
      const char* none = Translate("welcome.no_preview");
      const ImVec2 textSize = ImGui::CalcTextSize(none);
      draw->AddText(ImVec2(corner.x + (box.x - textSize.x) * 0.5f, corner.y + (box.y - textSize.y) * 0.5f),
                    ImGui::GetColorU32(kMuted), none);
      // Draw list calls take no layout space. The dummy reserves the box and becomes the item that
      // the hover test and SameLine below refer to.
      ImGui::Dummy(box);
    }
    if (openable && ImGui::IsItemHovered()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      draw->AddRect(corner, far, ImGui::GetColorU32(ImGuiCol_ButtonHovered), 3.0f, 0, 2.0f);
      ImGui::SetTooltip("%s", Translate("welcome.open"));
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) chosen = &card;
    }
    ImGui::SameLine(0, 8 * s);
    ImGui::BeginGroup();
    if (openable) {
      ImGui::TextUnformatted(card.name.c_str());
    } else {
      ImGui::TextColored(kAlert, "%s", card.name.c_str());
    }
    if (card.locked) {
      ImGui::SameLine();
      ImGui::TextColored(kWelcomeWarning, "%s", Translate("welcome.locked"));
    }
    ImGui::PushTextWrapPos(0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, kInfo);
    // Project text is drawn unformatted or through "%s", so a percent sign in it is not read as a
    // format.
    ImGui::TextUnformatted(card.info.c_str());
    ImGui::PopStyleColor();
    if (!card.operatorName.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, kMuted);
      ImGui::TextUnformatted(TranslateFormat("lmtr.welcome.card_operator", card.operatorName.c_str()));
      ImGui::PopStyleColor();
    }
    if (!card.notes.empty()) {
      const std::string line =
          std::string(Translate("lmtr.welcome.notes_label")) + " " + NotesSummary(card.notes, kSummaryChars);
      ImGui::PushStyleColor(ImGuiCol_Text, kNotes);
      ImGui::TextUnformatted(line.c_str());
      ImGui::PopStyleColor();
      if (ImGui::IsItemHovered()) TooltipWrapped(card.notes.c_str(), 32);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, kMuted);
    ImGui::TextUnformatted(id.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    // Open, protect and notes need a usable project; the delete button comes after EndDisabled so
    // that a missing entry can still be taken off the list.
    ImGui::BeginDisabled(!openable);
    if (ImGui::Button(Translate("welcome.open"), ImVec2(96 * s, 0))) chosen = &card;
    if (actions.protect) {
      ImGui::SameLine();
      if (ImGui::SmallButton(Translate(card.locked ? "welcome.password" : "welcome.protect"))) {
        actions.protect(card.path);
      }
    }
    ImGui::SameLine();
    if (ImGui::SmallButton(Translate("lmtr.welcome.notes"))) OpenNotesEditor(card);
    if (ImGui::IsItemHovered()) TooltipWrapped(Translate("lmtr.welcome.notes_tip"), 24);
    ImGui::EndDisabled();
    ImGui::SameLine();
    PushDeleteColours();
    if (ImGui::SmallButton(Translate(openable ? "welcome.delete" : "welcome.remove_from_list"))) {
      // Stores a copy of the path, since the card may be gone by the time the user confirms. An
      // entry that can't be opened is only removed from the list, not from disk.
      pendingDeletePath = card.path;
      pendingDeleteFromDisk = openable;
      openDeleteConfirm = true;
    }
    ImGui::PopStyleColor(3);
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y;
    // Pads a text column shorter than the thumbnail, so the separator doesn't cut through the
    // picture: 80 pixels of text beside a 96 pixel box get 16 more.
    if (bottom < far.y) ImGui::Dummy(ImVec2(1, far.y - bottom));
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::PopID();
  }
  // Drawn after the last PopID, so both popups have one id for the whole list and not one per
  // card.
  DrawDeleteConfirm(actions, s);
  DrawNotesEditor(s);
  ImGui::EndChild();
  if (chosen && actions.openRecent) {
    // A copy, because the callback may lead to the cards being rebuilt, which would leave a
    // reference into them dangling.
    const fs::path path = chosen->path;
    actions.openRecent(path);
  }
}

void WelcomeScreen::DrawDeleteConfirm(const WelcomeActions& actions, float s) {
  // OpenPopup must run under the same id stack as BeginPopupModal. The button sits inside a card's
  // PushID, so it only sets a flag that is used up here.
  if (openDeleteConfirm) {
    ImGui::OpenPopup("ConfirmDeleteProject");
    openDeleteConfirm = false;
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                                 viewport->WorkPos.y + viewport->WorkSize.y * 0.5f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal("ConfirmDeleteProject", nullptr,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    return;
  }
  if (pendingDeleteFromDisk) {
    ImGui::TextUnformatted(Translate("welcome.delete_confirm_disk"));
    ImGui::Spacing();
    ImGui::TextColored(kAlert, "%s", Translate("welcome.delete_warning_folder"));
    ImGui::TextColored(kAlert, "%s", Translate("welcome.delete_warning_undo"));
  } else {
    ImGui::TextUnformatted(Translate("welcome.remove_missing"));
  }
  ImGui::Spacing();
  ImGui::TextColored(kInfo, "%s", PathText(pendingDeletePath).c_str());
  ImGui::Separator();
  ImGui::Spacing();
  PushDeleteColours();
  const bool confirmed =
      ImGui::Button(Translate(pendingDeleteFromDisk ? "welcome.delete" : "common.remove"), ImVec2(140 * s, 0));
  ImGui::PopStyleColor(3);
  if (confirmed) {
    // The pending state is copied and reset before the callback runs, so nothing is left over from
    // this request whatever the callback does. The cleared signature makes the next Refresh
    // rebuild the list.
    const fs::path path = pendingDeletePath;
    const bool fromDisk = pendingDeleteFromDisk;
    pendingDeletePath.clear();
    signature.clear();
    ImGui::CloseCurrentPopup();
    if (actions.deleteOrRemove && !path.empty()) actions.deleteOrRemove(path, fromDisk);
  }
  ImGui::SameLine();
  if (ImGui::Button(Translate("common.cancel"), ImVec2(120 * s, 0))) {
    pendingDeletePath.clear();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void WelcomeScreen::DrawNotesEditor(float s) {
  bool focus = false;
  if (openNotesEditor) {
    // The id after "###" must match the one in the title below; the translated part before it
    // doesn't count.
    ImGui::OpenPopup("###ProjectNotes");
    openNotesEditor = false;
    focus = true;
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                                 viewport->WorkPos.y + viewport->WorkSize.y * 0.5f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  const std::string title = std::string(Translate("lmtr.welcome.notes_title")) + "###ProjectNotes";
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (notesBuffer.empty()) notesBuffer.assign(kNotesBytes + 1, '\0');
  ImGui::TextUnformatted(notesName.c_str());
  ImGui::TextColored(kMuted, "%s", PathText(notesPath).c_str());
  ImGui::Spacing();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520 * s);
  ImGui::TextColored(kInfo, "%s", Translate("lmtr.welcome.notes_hint"));
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  if (focus || ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  // The size passed includes the terminator, so the user can type up to kNotesBytes bytes, and
  // fewer characters where they take several bytes in UTF-8.
  ImGui::InputTextMultiline("##notes", notesBuffer.data(), notesBuffer.size(), ImVec2(520 * s, 180 * s));
  if (!notesStatus.empty()) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520 * s);
    ImGui::TextColored(kWelcomeWarning, "%s", notesStatus.c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();
  // The popup closes only if SaveNotes succeeds; otherwise it stays open with the typed text and
  // shows notesStatus.
  if (ImGui::Button(Translate("common.save"), ImVec2(140 * s, 0)) && SaveNotes()) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  // Escape acts as Cancel. The typed text is not written, and OpenNotesEditor refills the buffer
  // from the card next time.
  if (ImGui::Button(Translate("common.cancel"), ImVec2(120 * s, 0)) ||
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
    notesPath.clear();
    notesStatus.clear();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace lumetra
