// The photo relink window: offered once per block whose stereo images are
// not where the block says, it searches a chosen folder on a thread of its
// own, rewrites the block's paths and has the stereo panel load the block again.
#include <imgui.h>

#include <thread>

#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/shell/app_shell.h"
#include "app/shell/photo_relink.h"
#include "app/shell/shell_text.h"
#include "app/stereo/image_stereo_panel.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;

void AppShell::StartPhotoRelinkSearch(const fs::path& folder) {
  if (!imageStereo || !imageStereo->block || relinkJob) return;
  auto job = std::make_shared<PhotoRelinkJob>();
  job->root = folder;
  job->projectFolder = ProjectFolder();
  job->wanted = MissingPhotoKeys(*imageStereo->block);
  relinkJob = job;
  LogInfo("[relink] looking for %zu photographs in %s", job->wanted.size(), PathText(folder).c_str());
  std::thread([job] { RunPhotoRelinkSearch(*job); }).detach();
}

void AppShell::FinishPhotoRelink() {
  const std::shared_ptr<PhotoRelinkJob> job = std::move(relinkJob);
  relinkJob.reset();
  if (!project || ProjectFolder() != job->projectFolder) return;
  const int found = int(job->matches.size()), wanted = int(job->wanted.size());
  LogInfo("[relink] %d of %d photographs found in %s (%d folders)%s", found, wanted, PathText(job->root).c_str(),
          job->foldersSeen.load(), job->stop.load() ? ", stopped" : "");
  if (found == 0) {
    relinkMessage = TranslateFormat("lmtr.relink.none", PathText(job->root).c_str());
    return;
  }
  const fs::path blockJson = project::ProjectLayout::ActiveBlockJsonPath(ProjectFolder());
  int rewritten = 0;
  std::string reason;
  if (!RelinkBlockFile(blockJson, job->matches, &rewritten, &reason)) {
    LogError("relink", "%s: %s", PathText(blockJson).c_str(), reason.c_str());
    relinkMessage = TranslateFormat("lmtr.relink.not_saved", reason.c_str());
    return;
  }
  LogInfo("[relink] %d image paths rewritten in %s", rewritten, PathText(blockJson).c_str());
  // The stereo, its mosaic and surface start again from the block on disk.
  stereoBlockFolder = ProjectFolder();
  imageStereo->LoadBlock(stereoBlockFolder);
  relinkCheckKey.clear();
  relinkMessage = found < wanted ? TranslateFormat("lmtr.relink.some", found, wanted, wanted - found)
                                 : TranslateFormat("lmtr.relink.all", found);
  SetStatus(relinkMessage);
}

void AppShell::DrawPhotoRelink() {
  if (!project) {
    relinkOpen = false;
    relinkMessage.clear();
    if (relinkJob) relinkJob->stop = true;
    return;
  }
  if (relinkJob && relinkJob->done.load()) FinishPhotoRelink();
  if (relinkPickedFolder && !relinkPickedFolder->empty()) {
    const fs::path folder = *relinkPickedFolder;
    relinkPickedFolder->clear();
    StartPhotoRelinkSearch(folder);
  }
  // The check of the block shown: once per block key.
  const bool hasBlock = imageStereo && imageStereo->block;
  const std::string blockKey =
      hasBlock ? PathText(project::ProjectLayout::ActiveBlockJsonPath(ProjectFolder())) : std::string();
  if (hasBlock && blockKey != relinkCheckKey) {
    relinkCheckKey = blockKey;
    const PhotoCheckSummary check = CheckBlockPhotos(*imageStereo->block);
    relinkMissing = check.missing;
    relinkTotal = check.total;
    relinkFirstMissingFolder = check.firstMissingFolder;
  }
  if (hasBlock && relinkMissing > 0 && !modalJob && relinkAskedKey != blockKey) {
    relinkAskedKey = blockKey;
    relinkOpen = true;
    LogInfo("[relink] asked: %d of %d photographs not found", relinkMissing, relinkTotal);
  }
  if (!relinkOpen && !relinkJob && relinkMessage.empty()) return;

  const float em = ImGui::GetFontSize();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + 0.5f * viewport->Size.x, viewport->Pos.y + 0.4f * viewport->Size.y),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(28 * em, 0), ImVec2(40 * em, FLT_MAX));
  bool open = true;
  const std::string title = std::string(Translate("lmtr.relink.title")) + "###PhotoRelink";
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::PushTextWrapPos(38 * em);
    if (relinkJob) {
      ImGui::TextWrapped("%s", TranslateFormat("lmtr.relink.searching", PathText(relinkJob->root).c_str()));
      ImGui::TextWrapped("%s", TranslateFormat("lmtr.relink.progress", relinkJob->foldersSeen.load(),
                                               relinkJob->foundCount.load(), int(relinkJob->wanted.size())));
      ImGui::ProgressBar(-1.0f * float(ImGui::GetTime()), ImVec2(-1, 0), "");
      if (ImGui::Button(Translate("lmtr.relink.stop"))) relinkJob->stop = true;
    } else if (!relinkMessage.empty()) {
      ImGui::TextWrapped("%s", relinkMessage.c_str());
      ImGui::Spacing();
      if (ImGui::Button(Translate("lmtr.relink.another"))) relinkMessage.clear();
      ImGui::SameLine();
      if (ImGui::Button("OK")) {
        relinkMessage.clear();
        relinkOpen = false;
      }
    } else {
      const std::string first = PathText(relinkFirstMissingFolder);
      if (relinkMissing >= relinkTotal) {
        ImGui::TextWrapped("%s", TranslateFormat("lmtr.relink.ask_all", first.c_str()));
      } else {
        ImGui::TextWrapped("%s", TranslateFormat("lmtr.relink.ask_some", relinkMissing, relinkTotal, first.c_str()));
      }
      ImGui::Spacing();
      ImGui::TextWrapped("%s", Translate("lmtr.relink.how"));
      ImGui::Spacing();
      if (ImGui::Button(Translate("lmtr.relink.pick"))) {
        FileDialogRequest request;
        request.kind = FileDialogKind::PickFolder;
        request.title = Translate("lmtr.relink.pick_title");
        request.initialFolder = ProjectFolder().parent_path();
        std::shared_ptr<fs::path> slot = relinkPickedFolder;
        RequestFileDialog(request, window, [slot](const Win32FileDialogDeferredResult& result) {
          if (result.kind == 1 && result.path) *slot = *result.path;
        });
      }
      ShowKeyTooltip("lmtr.relink.pick_tip");
      ImGui::SameLine();
      if (ImGui::Button(Translate("lmtr.relink.later"))) relinkOpen = false;
    }
    ImGui::PopTextWrapPos();
  }
  ImGui::End();
  if (!open) {
    if (relinkJob) relinkJob->stop = true;
    relinkOpen = false;
    relinkMessage.clear();
  }
}

}  // namespace lumetra
