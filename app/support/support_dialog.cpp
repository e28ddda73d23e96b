/*
 * Runs the support dialog and the package build it asks for, both through the one g_support state.
 * The create button, or RequestSupportPackage without the dialog, closes the dialog and starts a
 * countdown; SupportPackageFrameStep counts it down, builds the package, stores the path or the
 * failure and reopens the dialog. The state has no lock, so these functions belong on the one
 * thread that draws the interface and owns the GL context.
 */
#include "app/support/support_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/platform/gl_entries.h"
#include "app/support/desktop_open.h"
#include "app/support/support_package.h"

namespace fs = std::filesystem;

namespace {

struct SupportDialogState {
  // ImGui edits this buffer in place; it holds at most 2047 bytes and the closing zero.
  char comment[2048] = {};
  bool includePicture = true;
  // Negative means nothing is requested, 1 lets one more pass go by, and 0 builds in the coming
  // step.
  int32_t countdown = -1;
  bool open = false;
  bool failed = false;
  std::string packagePath;
  fs::path projectFolder;
};
SupportDialogState g_support;

std::string RendererString() {
  const auto getString = lumetra::platform::CurrentGl().getString;
  // Without a context or a loaded entry the result is empty, and DescribeComputer then leaves out
  // its Graphics line.
  if (!GlContextCurrent() || !getString) return {};
  const unsigned char* text = getString(0x1F01);  // GL_RENDERER
  return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

// Only the last outcome is forgotten; a comment typed earlier and the picture choice stay.
void OpenSupportDialog() {
  g_support.packagePath.clear();
  g_support.failed = false;
  g_support.open = true;
}

void CloseSupportDialog() { g_support.open = false; }

bool SupportDialogOpen() { return g_support.open; }

void RequestSupportPackage(const std::string& comment) {
  std::memset(g_support.comment, 0, sizeof g_support.comment);
  // A longer comment is cut to 2047 bytes; the zero fill before it supplies the terminator.
  std::memcpy(g_support.comment, comment.data(), std::min(comment.size(), sizeof g_support.comment - 1));
  g_support.packagePath.clear();
  g_support.countdown = 1;
  g_support.open = false;
  g_support.failed = false;
}

std::string SupportPackagePath() { return g_support.packagePath; }
bool SupportPackageFailed() { return g_support.failed; }

void DrawSupportDialog(const fs::path& projectFolder) {
  // Stored even while the dialog is closed, because SupportPackageFrameStep reads it later, when
  // the dialog is no longer open.
  g_support.projectFolder = projectFolder;
  const char* id = "##lmtr_support";
  if (!g_support.open) {
    // The flag can be cleared from outside the popup while ImGui still holds it open.
    // CloseCurrentPopup acts only between Begin and End, so the popup is begun once more just to
    // close it.
    if (ImGui::IsPopupOpen(id) && ImGui::BeginPopupModal(id)) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return;
  }
  const float em = ImGui::GetFontSize();
  // Opened only on the first frame. The size applies to the next window begun, so it is set right
  // before BeginPopupModal; height 0 leaves the height to the content.
  if (!ImGui::IsPopupOpen(id)) {
    ImGui::OpenPopup(id);
    ImGui::SetNextWindowSize(ImVec2(34 * em, 0));
  }
  if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(Translate("dialog.support.title"));
  ImGui::Separator();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 33 * em);
  ImGui::TextWrapped("%s", Translate("dialog.support.intro"));
  ImGui::Spacing();
  ImGui::Checkbox(Translate("dialog.support.window"), &g_support.includePicture);
  ImGui::Spacing();
  ImGui::TextUnformatted(Translate("dialog.support.comment"));
  ImGui::InputTextMultiline("##support_comment", g_support.comment, sizeof g_support.comment, ImVec2(32 * em, 6 * em));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", Translate("dialog.support.comment_hint"));
  ImGui::Spacing();
  ImGui::TextWrapped("%s", Translate("lmtr.support.privacy"));
  ImGui::PopStyleColor();
  // A failure hides any path; after a fresh opening neither is set and nothing is shown here.
  if (g_support.failed) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.4f, 1.0f));
    ImGui::TextWrapped("%s", Translate("dialog.support.failed"));
    ImGui::PopStyleColor();
  } else if (!g_support.packagePath.empty()) {
    ImGui::Spacing();
    ImGui::TextUnformatted(Translate("dialog.support.created"));
    ImGui::TextWrapped("%s", g_support.packagePath.c_str());
    ImGui::TextWrapped("%s", Translate("lmtr.support.send_to"));
    if (ImGui::Button(Translate("dialog.support.open_folder"))) {
      // The desktop's file manager on the package's folder, the package selected.
      ShowFileInFolder(PathFromUtf8(g_support.packagePath), nullptr);
    }
  }
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  if (ImGui::Button(Translate("dialog.support.create"))) {
    g_support.countdown = 1;
    g_support.open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  // Keys are indexed by the platform's key codes: the Escape slot comes from the key map.
  if (ImGui::Button(Translate("dialog.support.close")) ||
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
    g_support.open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void SupportPackageFrameStep(int32_t width, int32_t height) {
  if (g_support.countdown < 0) return;
  // The value is tested before it drops: 1 returns and leaves 0, so a frame without the dialog
  // gets drawn; the next pass finds 0, leaves -1 and builds exactly once.
  if (g_support.countdown-- > 0) return;
  SupportPackageRequest request;
  request.packageFolder = SupportPackageFolder(g_support.projectFolder);
  request.comment = g_support.comment;
  request.project = g_support.projectFolder.empty() ? std::string() : PathText(g_support.projectFolder);
  request.renderer = RendererString();
  // A minimised window can have a size of zero; the package is then built without a picture.
  if (g_support.includePicture && width > 0 && height > 0) {
    request.width = width;
    request.height = height;
    CaptureWindowPicture(width, height, request.pixels);
  }
  fs::path zip;
  std::string error;
  const bool built = BuildSupportPackage(request, zip, error);
  g_support.failed = !built;
  g_support.packagePath = built ? PathText(zip) : std::string();
  // After a failure the comment stays, so the operator can try again without retyping it.
  if (built) std::memset(g_support.comment, 0, sizeof g_support.comment);
  g_support.open = true;
}
