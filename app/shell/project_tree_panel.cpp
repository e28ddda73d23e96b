/*
 * Shows the project tree in an ImGui window while a worker thread reads the disk. Draw compares
 * what it is given with what the last build was started for, and StartRefresh hands copies of the
 * inputs to the worker. The finished tree comes back through pending_ under the mutex, and
 * TakePending moves it into tree_, which the worker never touches. Deleting runs from a row's
 * context menu through AskDelete and the dialog to ConfirmDelete, which marks the tree dirty so
 * that a later Draw rebuilds it.
 */
#include "app/shell/project_tree_panel.h"

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/shell/shell_clock.h"
#include "app/support/desktop_open.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;
namespace layout = project::ProjectLayout;

namespace {

// ImVec4 takes channels from 0 to 1, hence the division: 240 becomes about 0.94.
const ImVec4 kMissing(240 / 255.f, 106 / 255.f, 94 / 255.f, 1);
const ImVec4 kWarning(240 / 255.f, 192 / 255.f, 94 / 255.f, 1);
const ImVec4 kDetail(154 / 255.f, 168 / 255.f, 184 / 255.f, 1);

// Multiplying before adding makes the result depend on the order of the paths. A path whose time
// cannot be read leaves the hash as it was.
void Mix(uint64_t& h, const fs::path& path) {
  std::error_code ec;
  const auto t = fs::last_write_time(path, ec);
  if (!ec) h = h * 1315423911ULL + uint64_t(t.time_since_epoch().count());
}

}  // namespace

// The job holds `this`, so it must end before the members it writes to are destroyed.
ProjectTreePanel::~ProjectTreePanel() {
  worker_.Join();
}

// Hashes write times only, down to the direct entries of each products folder. A new dense2 beside
// dense1 shows in the time of the products folder; a change deeper than those entries that leaves
// their own times alone goes unnoticed.
uint64_t ProjectTreePanel::FolderSignature(const fs::path& folder) {
  uint64_t h = 0;
  std::error_code ec;
  const auto t = fs::last_write_time(folder, ec);
  if (!ec) h = uint64_t(t.time_since_epoch().count());
  Mix(h, folder / "cad");
  Mix(h, layout::DatasetFolder(folder));
  Mix(h, layout::OrientationsFolder(folder));
  for (const std::string& name : layout::OrientationNames(folder)) {
    const fs::path o = layout::OrientationFolder(folder, name);
    const fs::path products = layout::ProductsFolder(o);
    Mix(h, o);
    Mix(h, products);
    if (!fs::is_directory(products, ec)) continue;
    for (fs::directory_iterator it(products, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      Mix(h, it->path());
  }
  return h;
}

bool ProjectTreePanel::StartRefresh(const fs::path& folder, const pg::PhotoBlock* block, const fs::path& shownFolder) {
  if (busy_.load()) return false;
  // The previous job has cleared busy_ but its thread may not be joined yet; the worker is used
  // again only after that.
  worker_.Join();
  std::shared_ptr<const ProjectTreeBlockCopy> copy = MakeBlockCopy(block);
  // Set before the start, because a quick job could otherwise clear the flag first and leave it
  // stuck at true.
  busy_ = true;
  const lumetra::base::Status started = worker_.Start("project tree", [this, folder, copy, shownFolder] {
    auto built = std::make_unique<ProjectTreeNode>(BuildProjectTree(folder, *copy, shownFolder));
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = std::move(built);
    busy_ = false;
  });
  if (started) {
    refusedAt_.reset();
    return true;
  }
  // The tree stays as it was; the window says why and reads again later.
  busy_ = false;
  // Only the first refusal in a row is logged; refusedAt_ stays set until a start succeeds.
  if (!refusedAt_) LogThreadRefused("ptree", "the reading of the project folder", started.message());
  refusedAt_ = SteadySeconds();
  dirty_ = true;
  return false;
}

// Replacing tree_ ends the life of its old child rows, so Draw calls this before it walks the tree
// and references stay good for the rest of the frame.
void ProjectTreePanel::TakePending() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pending_) return;
  tree_ = std::move(*pending_);
  pending_.reset();
  hasTree_ = true;
}

void ProjectTreePanel::WaitForBuild() {
  worker_.Join();
  TakePending();
}

void ProjectTreePanel::Draw(bool* open, const fs::path& folder, const pg::PhotoBlock* block, const fs::path& shownFolder,
                            unsigned) {
  if (!open || !*open) return;
  char title[128];
  // ImGui takes the window's identity from the part after ###, so a translated title keeps its
  // position and size.
  std::snprintf(title, sizeof title, "%s###ProjectTree", Translate("lmtr.ptree.title"));
  const bool visible = ImGui::Begin(title, open);
  if (visible) {
    TakePending();
    if (!folder.empty()) {
      bool needsRefresh = !(folder == folder_ && block == block_ && shownFolder == shownFolder_ && hasTree_ &&
                            !dirty_ && language_ == ActiveLanguage());
      const double now = SteadySeconds();
      // The signature touches the disk, so it is not computed at every frame. If a change is found
      // while a build runs, signature_ stays old and a later check finds it again.
      if (!needsRefresh && now - lastCheck_ > 2.0) {
        lastCheck_ = now;
        needsRefresh = FolderSignature(folder) != signature_;
      }
      const bool pressed = ImGui::Button(Translate("lmtr.ptree.refresh"));
      ShowKeyTooltip("lmtr.ptree.refresh_tip");
      // After a refused start the next try waits a few seconds, or the button.
      const bool waiting = refusedAt_ && now - *refusedAt_ < kRetryAfterRefusal;
      if ((pressed || (needsRefresh && !waiting)) && !busy_.load()) {
        // Cleared before StartRefresh, which sets it again when the thread is refused.
        dirty_ = false;
        folder_ = folder;
        block_ = block;
        shownFolder_ = shownFolder;
        language_ = ActiveLanguage();
        // Taken before the worker reads, so a change made during the build differs from it and
        // leads to another one.
        signature_ = FolderSignature(folder);
        lastCheck_ = now;
        StartRefresh(folder, block, shownFolder);
      }
      if (busy_.load()) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", Translate("lmtr.ptree.reading"));
      } else if (refusedAt_) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextDisabled("%s", Translate("lmtr.thread.refused"));
        ImGui::PopTextWrapPos();
      }
      ImGui::Separator();
      ImGui::BeginChild("##ptree", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
      if (hasTree_) DrawNode(tree_, 0);
      ImGui::EndChild();
      DrawDeleteDialog();
    } else {
      ImGui::TextDisabled("%s", Translate("lmtr.ptree.no_project"));
      // Dropping the tree makes a project opened later read anew, even from the same folder.
      hasTree_ = false;
      folder_.clear();
    }
  }
  ImGui::End();
}

void ProjectTreePanel::DrawNode(const ProjectTreeNode& node, int depth) {
  // Every row uses the ID "##n", so the node's address tells them apart, even with equal labels.
  ImGui::PushID(&node);
  const bool coloured = node.missing || node.warning;
  if (coloured) ImGui::PushStyleColor(ImGuiCol_Text, node.missing ? kMissing : kWarning);
  ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_SpanAvailWidth | ImGuiTreeNodeFlags_OpenOnArrow |
                             ImGuiTreeNodeFlags_OpenOnDoubleClick;
  if (node.openByDefault) flags |= ImGuiTreeNodeFlags_DefaultOpen;
  // A leaf pushes nothing on the ID stack, which is why TreePop below runs only for nodes with
  // children.
  if (node.children.empty()) flags |= ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen;
  const bool opened = ImGui::TreeNodeEx("##n", flags, "%s", node.label.c_str());
  if (coloured) ImGui::PopStyleColor();
  // The tooltip and the context menu refer to the last item drawn, so both come before the detail
  // text.
  if (ImGui::IsItemHovered() && !node.path.empty()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(36 * ImGui::GetFontSize());
    ImGui::TextUnformatted(PathText(node.path).c_str());
    ImGui::TextUnformatted(Translate(node.missing ? "lmtr.ptree.missing_tip" : "lmtr.ptree.node_tip"));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  if (!node.path.empty() && ImGui::BeginPopupContextItem("##ctx")) {
    if (ImGui::MenuItem(Translate("lmtr.ptree.reveal"), nullptr, false, !node.missing))
      RevealInExplorer(node.path, node.isFolder);
    if (ImGui::MenuItem(Translate("lmtr.ptree.copy_path"))) ImGui::SetClipboardText(PathText(node.path).c_str());
    if (node.deletable) {
      ImGui::Separator();
      if (ImGui::MenuItem(Translate("lmtr.ptree.or.delete"))) AskDelete(node);
    }
    ImGui::EndPopup();
  }
  if (!node.detail.empty()) {
    ImGui::SameLine();
    ImGui::TextColored(node.missing ? kMissing : node.warning ? kWarning : kDetail, "%s", node.detail.c_str());
  }
  if (opened && !node.children.empty()) {
    const int count = int(node.children.size());
    // 200 children are all submitted; from 201 on the clipper submits just the rows in view.
    if (count <= 200) {
      for (const ProjectTreeNode& child : node.children) DrawNode(child, depth + 1);
    } else {
      ImGuiListClipper clipper;
      clipper.Begin(count);
      while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) DrawNode(node.children[size_t(i)], depth + 1);
    }
    ImGui::TreePop();
  }
  ImGui::PopID();
}

// Copies all it needs out of the node, since a rebuild may replace the tree while the question is
// open.
void ProjectTreePanel::AskDelete(const ProjectTreeNode& node) {
  deleteFolder = node.path;
  deleteProducts = node.productFolders;
  deleteLabel = node.label;
  // Walks the whole folder on the calling thread, so the text is made once here and not at each
  // frame of the dialog.
  deleteSizeText = FormatSize(FolderStats(node.path).bytes);
  deleteError.clear();
  openDeletePopup_ = true;
}

bool ProjectTreePanel::ConfirmDelete() {
  std::error_code ec;
  if (!shownFolder_.empty()) {
    for (const fs::path& product : deleteProducts) {
      // Compares the folders on the disk, not their spelling; a product that cannot be compared
      // does not block the deletion.
      if (fs::equivalent(product, shownFolder_, ec) && !ec) {
        deleteError = Translate("lmtr.ptree.or.delete_shown");
        return false;
      }
    }
  }
  fs::remove_all(deleteFolder, ec);
  // Set before the error is looked at, because a removal that fails midway may already have taken
  // products away.
  if (!deleteProducts.empty()) productsRemoved = true;
  if (ec) {
    deleteError = TranslateFormat("lmtr.ptree.or.delete_failed", ec.message().c_str());
    return false;
  }
  deleteFolder.clear();
  deleteProducts.clear();
  dirty_ = true;
  return true;
}

void ProjectTreePanel::DrawDeleteDialog() {
  char title[160];
  std::snprintf(title, sizeof title, "%s###DeleteOrientation", Translate("lmtr.ptree.or.delete_title"));
  // The request comes from inside a row's menu, under other IDs. Opening the popup here gives
  // OpenPopup and BeginPopupModal the same ID stack, without which the dialog would not appear.
  if (openDeletePopup_) {
    ImGui::OpenPopup(title);
    openDeletePopup_ = false;
  }
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const float em = ImGui::GetFontSize();
  ImGui::PushTextWrapPos(34 * em);
  ImGui::TextWrapped("%s", TranslateFormat("lmtr.ptree.or.delete_ask", deleteLabel.c_str(),
                                           PathText(deleteFolder).c_str(), deleteSizeText.c_str()));
  if (!deleteProducts.empty()) {
    ImGui::TextWrapped("%s", TranslateFormat("lmtr.ptree.or.delete_products", int(deleteProducts.size())));
    for (const fs::path& p : deleteProducts) ImGui::BulletText("%s", PathText(p.filename()).c_str());
  }
  if (!deleteError.empty()) ImGui::TextColored(kMissing, "%s", deleteError.c_str());
  ImGui::PopTextWrapPos();
  ImGui::Separator();
  // The dialog closes only when the deletion succeeded; otherwise it stays open with deleteError
  // shown.
  if (ImGui::Button(Translate("lmtr.ptree.or.delete_yes"), ImVec2(7 * em, 0)) && ConfirmDelete())
    ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.ptree.or.cancel"), ImVec2(7 * em, 0))) {
    // The other delete fields may keep old values, as AskDelete overwrites them all.
    deleteFolder.clear();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void RevealInExplorer(const fs::path& path, bool isFolder) {
  // A folder opens; a file is shown selected in its folder.
  if (isFolder) {
    OpenWithDesktop(path.string(), nullptr);
  } else {
    ShowFileInFolder(path, nullptr);
  }
}

}  // namespace lumetra
