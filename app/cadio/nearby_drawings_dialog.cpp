/*
 * Shows the nearby drawings in a modal window and returns the ones the user picks, while a
 * detached worker reads their extents. Open builds the rows and starts a Scan over the same files
 * in the same order, so one index fits both. Draw runs once a frame and calls Poll, which moves
 * finished results from the scan into the rows. The two threads share only the Scan, held by
 * shared pointers, and its atomic flags take the place of a lock.
 */
#include "app/cadio/nearby_drawings_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "base/worker.h"

namespace lumetra::cadio {
namespace fs = std::filesystem;
namespace {

const ImVec4 kWarningColour(1.0f, 0.62f, 0.25f, 1.0f);
// ImGui takes the window's identity only from "###" onwards, so the translated title in front may
// change without making it a different popup.
constexpr const char* kPopupId = "###NearbyDrawings";

}  // namespace

std::string NearbyDrawingSizeText(const fs::path& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return "?";
  char text[32];
  // 500,000 bytes read "488 KB" and 5,242,880 read "5.0 MB"; the unit changes at 1,048,576 bytes.
  if (size < 1048576) {
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(size) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(size) / 1048576.0);
  }
  return text;
}

// The other members are sized from files.size(), not from paths, which has been moved from by
// then. Members are initialised in the order of their declaration, so files has to be declared
// ahead of them.
NearbyDrawingsDialog::Scan::Scan(std::vector<fs::path> paths)
    : files(std::move(paths)),
      extents(files.size()),
      reasons(files.size()),
      done(new std::atomic<bool>[files.size()]) {
  for (size_t i = 0; i < files.size(); ++i) done[i].store(false);
}

void NearbyDrawingsDialog::Scan::Run() {
  // The stop flag is looked at between files only, so a conversion already under way runs to its
  // end first.
  for (size_t i = 0; i < files.size() && !stop.load(); ++i) {
    extents[i] = ReadDrawingExtent(files[i], &reasons[i]);
    const HeaderExtent& e = extents[i];
    if (e.valid) {
      LogInfo("[nearby-drawings] %s: extent %.3f %.3f .. %.3f %.3f", PathText(files[i]).c_str(), e.minX, e.minY,
              e.maxX, e.maxY);
    } else {
      LogInfo("[nearby-drawings] %s: no extent (%s)", PathText(files[i]).c_str(), reasons[i].c_str());
    }
    // Set last, after the extent and the reason are written. Poll reads those two only once it has
    // seen this flag, which makes them visible to its thread without a lock; setting the flag
    // earlier would let it read half-written data.
    done[i].store(true);
  }
}

void NearbyDrawingsDialog::Open(const fs::path& projectFolder, std::vector<fs::path> searchedFolders,
                                const std::vector<fs::path>& files, bool automatic, const Footprint& block) {
  // The old worker is only told to stop, not waited for. It writes into its own Scan, which its
  // own reference keeps alive, so it cannot disturb the new rows.
  if (scan) scan->stop.store(true);
  std::vector<std::string> imported;
  for (const fs::path& p : ReadImportedDrawings(projectFolder)) imported.push_back(DrawingPathKey(p));
  rows.clear();
  rows.reserve(files.size());
  for (const fs::path& file : files) {
    Entry e;
    e.path = file;
    const std::string key = DrawingPathKey(file);
    for (const std::string& k : imported) e.alreadyImported = e.alreadyImported || k == key;
    e.sizeText = NearbyDrawingSizeText(file);
    rows.push_back(std::move(e));
  }
  folders = std::move(searchedFolders);
  createMode = automatic;
  footprint = block;
  // The popup is only requested here; Draw opens it, inside the ImGui frame and under the same
  // title it is then drawn with.
  openRequest = true;
  auto fresh = std::make_shared<Scan>(files);
  scan = fresh;
  // The worker keeps its own reference: a DWG conversion may outlive the window.
  const lumetra::base::Status started =
      lumetra::base::Worker::StartDetached("nearby drawings", [fresh] { fresh->Run(); });
  if (!started) {
    // The drawings are listed without their extents, each saying why.
    LogThreadRefused("cadio", "the reading of the nearby drawings' extents", started.message());
    for (Entry& row : rows) {
      row.state = kNearbyUnknown;
      row.reason = Translate("lmtr.thread.refused");
    }
    scan.reset();
  }
}

void NearbyDrawingsDialog::Poll() {
  if (!scan) return;
  bool unfinished = false;
  for (size_t i = 0; i < rows.size() && i < scan->files.size(); ++i) {
    Entry& row = rows[i];
    // A settled row is not visited again, so a tick the user has changed is not set back in the
    // next frame.
    if (row.state != kNearbyReading) continue;
    if (!scan->done[i].load()) {
      unfinished = true;
      continue;
    }
    const HeaderExtent& e = scan->extents[i];
    if (!e.valid) {
      row.state = kNearbyUnknown;
      row.reason = scan->reasons[i];
      continue;
    }
    if (footprint.valid) {
      // The gap along each axis is 0 when the ranges overlap or touch. For a block from 0 to 100
      // on both axes and a drawing that starts at x 3100 and y 4100, the gaps are 3000 and 4000,
      // hypot gives 5000, and the row shows 5 km.
      const double dx = std::max({0.0, e.minX - footprint.maxX, footprint.minX - e.maxX});
      const double dy = std::max({0.0, e.minY - footprint.maxY, footprint.minY - e.maxY});
      row.distanceKm = std::hypot(dx, dy) / 1000.0;
      row.state = row.distanceKm > 0 ? kNearbyOutside : kNearbyUsable;
      row.ticked = row.state == kNearbyOutside ? false : !row.alreadyImported;
    } else {
      row.state = kNearbyUsable;
      // Without a footprint there is nothing to measure against, so a readable drawing counts as
      // usable and is ticked unless it was imported before.
      row.ticked = !row.alreadyImported;
    }
  }
  // Dropping the scan makes later calls return at once. A worker still leaving Run holds its own
  // reference.
  if (!unfinished) scan.reset();
}

std::vector<fs::path> NearbyDrawingsDialog::Draw() {
  std::vector<fs::path> chosen;
  const std::string title = std::string(Translate("lmtr.nearby.title")) + kPopupId;
  if (openRequest) {
    ImGui::OpenPopup(title.c_str());
    open = true;
    openRequest = false;
  }
  if (!open) return chosen;
  Poll();
  const float font = ImGui::GetFontSize();
  ImGui::SetNextWindowSizeConstraints(ImVec2(30 * font, 0), ImVec2(60 * font, 40 * font));
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // ImGui no longer shows the popup, so the dialog's own flag follows it. EndPopup must not be
    // called on this path, only after a Begin that returned true.
    open = false;
    return chosen;
  }
  const float wrap = 40 * font;
  auto wrapped = [wrap](const char* key) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(Translate(key));
    ImGui::PopTextWrapPos();
  };
  wrapped(rows.empty() ? "lmtr.nearby.none" : createMode ? "lmtr.nearby.intro_create" : "lmtr.nearby.intro");
  ImGui::Spacing();

  bool anyOutside = false;
  bool anyTicked = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    Entry& row = rows[i];
    // The checkboxes all carry the label "##tick", so the row index is what gives each its own
    // identity.
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginDisabled(row.state == kNearbyReading);
    ImGui::Checkbox("##tick", &row.ticked);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::TextUnformatted(PathText(row.path.filename()).c_str());
    ImGui::SameLine();
    ImGui::TextDisabled("%s", row.sizeText.c_str());
    if (row.alreadyImported) {
      ImGui::SameLine();
      ImGui::TextUnformatted(Translate("lmtr.nearby.already"));
    }
    ImGui::SameLine();
    switch (row.state) {
      case kNearbyReading:
        ImGui::TextUnformatted(Translate("lmtr.nearby.reading"));
        break;
      case kNearbyUsable:
        ImGui::TextUnformatted(Translate(footprint.valid ? "lmtr.nearby.on_block" : "lmtr.nearby.own_coords"));
        break;
      case kNearbyOutside:
        ImGui::TextColored(kWarningColour, "%s", TranslateFormat("lmtr.nearby.outside", row.distanceKm));
        anyOutside = true;
        break;
      default:
        ImGui::TextColored(kWarningColour, "%s", Translate("lmtr.nearby.unknown"));
        break;
    }
    // This asks about the item drawn last, the state text; a widget added between the switch and
    // this line would take over the tooltip.
    if (ImGui::IsItemHovered()) {
      const std::string tip = PathText(row.path) + (row.reason.empty() ? "" : "\n" + row.reason);
      ImGui::SetTooltip("%s", tip.c_str());
    }
    // Gathered after the checkbox, so the import button below follows a click in the same frame.
    anyTicked = anyTicked || row.ticked;
    ImGui::PopID();
  }
  if (anyOutside) {
    ImGui::Spacing();
    wrapped("lmtr.nearby.outside_note");
  }
  ImGui::Spacing();
  ImGui::TextUnformatted(Translate("lmtr.nearby.folders"));
  for (const fs::path& folder : folders) ImGui::Text("  %s", PathText(folder).c_str());
  ImGui::Spacing();
  wrapped("lmtr.nearby.later");
  ImGui::Separator();

  // A pending action is taken once and cleared. The value 1 acts like the import button; any other
  // value from 0 up closes the window, and so does 1 when nothing is ticked.
  const int32_t action = pendingAction;
  pendingAction = -1;
  const ImVec2 button(8 * font, 0);
  ImGui::BeginDisabled(!anyTicked);
  const bool import = ImGui::Button(Translate("lmtr.nearby.import"), button);
  ImGui::EndDisabled();
  // ImGui reports no hovering over disabled items by default; the flag lets the tip appear while
  // the button is still greyed out.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", Translate("lmtr.nearby.import_tip"));
  }
  ImGui::SameLine();
  const bool close = ImGui::Button(Translate(rows.empty() ? "lmtr.nearby.close" : "lmtr.nearby.not_now"), button);
  if ((import || action == 1) && anyTicked) {
    // The list is filled only in the frame of the confirmation. In other frames the caller gets an
    // empty one, which therefore also means that nothing was chosen.
    for (const Entry& row : rows) {
      if (row.ticked) chosen.push_back(row.path);
    }
    open = false;
    ImGui::CloseCurrentPopup();
  } else if (close || action >= 0 || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  return chosen;
}

}  // namespace lumetra::cadio
