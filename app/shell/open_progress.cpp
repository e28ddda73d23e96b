/*
 * Follows the opening of a project stage by stage and shows it in a small window, or in a modal
 * popup while the program must wait for the navigation surface. OpenStages turns the raw inputs
 * into rows, WaitForSurface judges from such rows whether to wait, and Update takes rows and wait
 * flag each frame. Begin must come first, since Update does nothing until it has set active. Times
 * are seconds since Begin, with -1 for not yet, and a row's id ties it to its timing from frame to
 * frame.
 */
#include "app/shell/open_progress.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/shell_clock.h"
#include "app/shell/shell_text.h"

namespace lumetra {

// Background counts as finished, so a stage that goes on by itself neither holds the window open
// nor blocks the wait's end.
bool StageFinished(OpenStageState s) {
  return s == OpenStageState::Done || s == OpenStageState::Absent || s == OpenStageState::Background;
}

// A clock that is set replaces the steady one. Only differences from startedAt_ are used, so its
// zero point does not matter.
double OpenProgress::Now() const {
  return clock ? clock() : SteadySeconds();
}

// Everything the previous opening left behind is reset here, including the operator's choices to
// hide the window and to skip the wait.
void OpenProgress::Begin(const std::filesystem::path& projectPath, const std::string& displayName, bool isHeavy,
                         const char* title) {
  titleKey = title;
  waitStartedAt = -1;
  skipSurfaceWait = false;
  active = true;
  heavy = isHeavy;
  hiddenByOperator = false;
  path = projectPath;
  name = displayName;
  startedAt_ = Now();
  timings.clear();
  allDoneAt = -1;
  LogInfo("[open-project] %s: opening%s", PathText(path).c_str(), heavy ? " (heavy drawing)" : "");
}

// An id seen for the first time gets an entry with no start and no end, so Update and the table
// can ask in any order.
OpenProgress::PhaseTiming& OpenProgress::TimingFor(const char* id) {
  for (PhaseTiming& t : timings) {
    if (t.id == id) return t;
  }
  timings.push_back({id, -1, -1, OpenStageState::Waiting});
  return timings.back();
}

void OpenProgress::Update(const std::vector<OpenPhase>& rows, bool wait) {
  shownLastFrame = false;
  if (!active) return;
  const double now = Now() - startedAt_;
  int finished = 0;
  float sum = 0;
  bool allFinished = true;
  for (const OpenPhase& row : rows) {
    PhaseTiming& t = TimingFor(row.id);
    // The start is set once and survives a stage going back to running, so its time then counts
    // from the first start.
    if (row.state == OpenStageState::Running && t.start < 0) t.start = now;
    if (StageFinished(row.state)) {
      // The end time doubles as the mark that this finish was logged; otherwise the line would
      // repeat every frame.
      if (t.end < 0) {
        // A stage that finished before it was seen running gets equal start and end, hence 0.00 s.
        if (t.start < 0) t.start = now;
        t.end = now;
        const char* sep = row.detail.empty() ? "" : " - ";
        if (row.state == OpenStageState::Done) {
          LogInfo("[open-project] %s: %.2f s%s%s", row.id, t.end - t.start, sep, row.detail.c_str());
        } else if (row.state == OpenStageState::Background) {
          LogInfo("[open-project] %s: goes on in the background%s%s", row.id, sep, row.detail.c_str());
        } else {
          LogInfo("[open-project] %s: none%s%s", row.id, sep, row.detail.c_str());
        }
      }
      ++finished;
      sum += 1;
    } else {
      // Clearing the end lets a stage that starts again be timed and logged anew.
      t.end = -1;
      allFinished = false;
      // A running stage adds at most 0.9, so the bar fills up only when stages really finish. With
      // 8 rows, 3 finished and one half done, the sum is 3.45 and the bar stands at about 43 %. A
      // negative fraction means unknown and adds nothing.
      if (row.state == OpenStageState::Running && row.fraction >= 0) sum += 0.9f * std::min(1.0f, row.fraction);
    }
    t.state = row.state;
  }
  if (allFinished) {
    // The finished list stays up for 1.2 s, and a stage that starts again in that time resets the
    // count. The time logged is when the last stage finished, without this delay.
    if (allDoneAt < 0) allDoneAt = now;
    if (now - allDoneAt >= 1.2) {
      LogInfo("[open-project] %s: open in %.2f s", PathText(path).c_str(), allDoneAt);
      active = false;
      return;
    }
  } else {
    allDoneAt = -1;
  }
  // The operator's skip overrides the caller's wait until the next Begin.
  if (skipSurfaceWait) {
    waitStartedAt = -1;
    wait = false;
  } else if (!wait) {
    waitStartedAt = -1;
  } else if (waitStartedAt < 0) {
    // Noted only on the first waiting frame, as the skip button counts its 30 s from here.
    waitStartedAt = now;
    LogInfo("[open-project] the program waits for the navigation surface");
  }
  // The place of the window's top centre when it first shows; set right before
  // the window begins, so that a frame without the window does not hand it to
  // the next window drawn.
  const auto place = [] {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + 0.5f * viewport->WorkSize.x,
                                   viewport->WorkPos.y + 0.18f * viewport->WorkSize.y),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0));
  };
  const std::string title = TranslateFormat(titleKey, name.c_str());
  ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoSavedSettings;
#ifdef IMGUI_HAS_DOCK
  flags |= ImGuiWindowFlags_NoDocking;  // never docked into the panels of a docking build
#endif
  // ImGui builds the identity from the part starting at ###, so this finds the popup whatever
  // translated title stands before it. A popup still open goes on to the modal code below even
  // when the wait is over, because it has to be closed from inside.
  if (!ImGui::IsPopupOpen("###ProjectOpenWait")) {
    if (wait) {
      ImGui::OpenPopup("###ProjectOpenWait");
    } else {
      // A heavy drawing shows the window at once, a light one after 0.7 s. An opening that was
      // complete within 0.7 s stays hidden: one done at 0.5 s never flashes up during its last 1.2
      // s.
      if (hiddenByOperator || (!heavy && now < 0.7) || (allFinished && allDoneAt < 0.7)) return;
      bool open = true;
      place();
      if (ImGui::Begin((title + "###ProjectOpenProgress").c_str(), &open,
                       flags | ImGuiWindowFlags_NoFocusOnAppearing)) {
        DrawPhaseTable(rows, now, finished, sum, false);
        shownLastFrame = true;
      }
      // End is due whatever Begin returned, unlike EndPopup below, which belongs only to a popup
      // that did begin.
      ImGui::End();
      // Closing the window hides it for this opening while the timing goes on. The modal wait
      // ignores this choice.
      if (!open) {
        hiddenByOperator = true;
        LogInfo("[open-project] window hidden by the operator at %.1f s", now);
      }
      return;
    }
  }
  // The wait's popup keeps the title's translation with the window's identity.
  place();
  if (ImGui::BeginPopupModal((title + "###ProjectOpenWait").c_str(), nullptr, flags)) {
    DrawPhaseTable(rows, now, finished, sum, wait);
    shownLastFrame = true;
    // Closes the popup on the first frame without a wait, after drawing it one last time.
    if (!wait) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

void OpenProgress::DrawPhaseTable(const std::vector<OpenPhase>& rows, double now, int finished, float sum,
                                  bool wait) {
  const float font = ImGui::GetFontSize();
  char overlay[32];
  std::snprintf(overlay, sizeof overlay, "%d / %d", finished, static_cast<int>(rows.size()));
  // The bar follows the partial sum while its text counts whole stages. The minimum of 1 avoids
  // dividing by zero when there are no rows.
  ImGui::ProgressBar(sum / std::max<float>(1, float(rows.size())), ImVec2(30 * font, 0), overlay);
  ImGui::Spacing();
  const ImVec4 grey = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  const ImVec4 highlight = ImGui::GetStyleColorVec4(ImGuiCol_PlotHistogram);
  if (ImGui::BeginTable("##phases", 3, ImGuiTableFlags_SizingFixedFit)) {
    for (const OpenPhase& row : rows) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      const char* stateKey = "lmtr.openprogress.waiting";
      switch (row.state) {
        case OpenStageState::Running:
          stateKey = "lmtr.openprogress.running";
          break;
        case OpenStageState::Done:
          stateKey = "lmtr.openprogress.done";
          break;
        case OpenStageState::Absent:
          stateKey = "lmtr.openprogress.absent";
          break;
        case OpenStageState::Background:
          stateKey = "lmtr.openprogress.background";
          break;
        case OpenStageState::Waiting:
          break;
      }
      // Translated text goes through %s, so a percent sign in it is not read as a format.
      ImGui::TextColored(row.state == OpenStageState::Running ? highlight : grey, "%s", Translate(stateKey));
      ImGui::TableNextColumn();
      std::string label = Translate(row.labelKey);
      if (!row.detail.empty()) label += " - " + row.detail;
      if (row.state == OpenStageState::Running && row.fraction >= 0) {
        char percent[16];
        std::snprintf(percent, sizeof percent, " (%.0f%%)", std::min(1.0f, row.fraction) * 100);
        label += percent;
      }
      const bool plain = row.state == OpenStageState::Running || row.state == OpenStageState::Done ||
                         row.state == OpenStageState::Background;
      if (plain) {
        ImGui::TextUnformatted(label.c_str());
      } else {
        ImGui::TextColored(grey, "%s", label.c_str());
      }
      ImGui::TableNextColumn();
      const PhaseTiming& t = TimingFor(row.id);
      // A running stage counts up to now and a finished one keeps its final time. Absent and
      // background stages show none, as their end marks no completed work.
      if (t.start >= 0 && row.state != OpenStageState::Absent && row.state != OpenStageState::Background) {
        const double seconds = (t.end >= 0 ? t.end : now) - t.start;
        // One decimal below 10 s and whole seconds from there on: 7.34 gives 7.3 s, 42.6 gives 43
        // s.
        ImGui::TextColored(grey, seconds < 10 ? "%.1f s" : "%.0f s", seconds);
      }
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 30 * font);
  ImGui::TextColored(grey, "%s", Translate(wait ? "lmtr.openprogress.wait_surface_note" : "lmtr.openprogress.note"));
  ImGui::PopTextWrapPos();
  // The button only sets the flag. The next Update reads it, drops the wait and closes the popup.
  if (wait && waitStartedAt >= 0 && now - waitStartedAt >= 30) {
    ImGui::Spacing();
    if (ImGui::Button(Translate("lmtr.openprogress.skip_surface"))) {
      skipSurfaceWait = true;
      LogInfo("[open-project] the operator goes on without waiting for the navigation surface (%.0f s)",
              now - waitStartedAt);
    }
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(24 * font);
      ImGui::TextUnformatted(Translate("lmtr.openprogress.skip_surface_tip"));
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
}

// Works from the inputs alone and keeps no state, so it can be called every frame. The order of
// rows is the order shown, and the ids must stay stable because timings and WaitForSurface look
// rows up by them.
std::vector<OpenPhase> OpenStages(const OpenStageInputs& in) {
  using S = OpenStageState;
  // The three flags nest: B implies H, and H implies not P. Most stages below wait without H and
  // can be absent only once H is true.
  const bool P = in.pending, H = in.holds && !in.pending, B = H && in.blockLoaded;
  std::vector<OpenPhase> rows;
  rows.push_back({"drawing", "lmtr.openprogress.drawing", P ? S::Running : S::Done, "", -1});

  OpenPhase block{"block", "lmtr.openprogress.block", !H ? S::Waiting : (B ? S::Done : S::Absent), "", -1};
  if (B) block.detail = TranslateFormat("lmtr.openprogress.images", in.imageCount);
  rows.push_back(block);

  S pair = S::Absent;
  if (!H) {
    pair = S::Waiting;
  } else if (B && in.firstPairRunning) {
    pair = S::Running;
  } else if (B && in.pairOpen) {
    pair = S::Done;
  }
  // The pair's name is shown as soon as H is true, whatever the pair's state.
  rows.push_back({"pair", "lmtr.openprogress.pair", pair, H ? in.firstPairName : std::string(), -1});

  OpenPhase ground{"ground", "lmtr.openprogress.ground", S::Absent, "", -1};
  if (!H) {
    ground.state = S::Waiting;
  } else if (B && !in.groundFinished) {
    // Finished without a height falls through to the initial Absent.
    ground.state = S::Running;
  } else if (B && in.ground) {
    ground.state = S::Done;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f m", *in.ground);
    ground.detail = text;
  }
  rows.push_back(ground);

  OpenPhase surface{"surface", "lmtr.openprogress.surface", S::Waiting, "", -1};
  if (!H) {
    surface.state = S::Waiting;
  } else if (!B) {
    surface.state = S::Absent;
  } else if (in.surfaceReady) {
    surface.state = S::Done;
  } else if (in.surfaceRunning) {
    surface.state = S::Running;
    // 30 of 120 gives 0.25. A total below 1 leaves the fraction at -1, which also avoids a
    // division by zero.
    if (in.surfaceTotal >= 1) surface.fraction = float(double(in.surfaceDone) / double(in.surfaceTotal));
  } else if (in.groundFinished && (!in.ground || in.surfaceKeyKnown)) {
    // Absent only once nothing more can be expected: the ground has no height, or the key is known
    // and yet nothing is ready or running. Until then the stage stays waiting, so the wait does
    // not end too early.
    surface.state = S::Absent;
  }
  rows.push_back(surface);

  OpenPhase mosaic{"mosaic", "lmtr.openprogress.mosaic", S::Waiting, "", -1};
  if (!H) {
    mosaic.state = S::Waiting;
  } else if (!B || surface.state == S::Absent) {
    // The mosaic follows the surface, whose state must therefore be settled above. While the
    // surface is unfinished and no texture is ready or running, the mosaic waits as well.
    mosaic.state = S::Absent;
  } else if (in.textureReady) {
    mosaic.state = S::Done;
  } else if (in.textureRunning) {
    mosaic.state = S::Running;
    if (in.textureTotal >= 1) mosaic.fraction = float(double(in.textureDone) / double(in.textureTotal));
  } else if (surface.state == S::Done && in.textureKeyCurrent) {
    mosaic.state = S::Absent;
  }
  rows.push_back(mosaic);

  rows.push_back({"cloud", "lmtr.openprogress.cloud", P ? S::Waiting : (in.cloudShown ? S::Done : S::Absent), "", -1});

  OpenPhase mesh{"mesh", "lmtr.openprogress.mesh", S::Done, "", -1};
  if (P) {
    mesh.state = S::Waiting;
  } else if (in.meshLoading) {
    mesh.state = S::Running;
  } else if (in.meshIndices < 3) {
    mesh.state = S::Absent;
  } else {
    // Three indices make a triangle and the text takes millions: 4500000 indices are 1500000
    // triangles, passed as 1.5.
    mesh.detail = TranslateFormat("lmtr.openprogress.triangles", double(in.meshIndices / 3) / 1e6);
  }
  rows.push_back(mesh);
  return rows;
}

// Only the surface and the mosaic hold the program; other unfinished stages do not. Without a
// loaded block, during a modal job or after a skip there is no wait.
bool WaitForSurface(const std::vector<OpenPhase>& rows, bool blockLoaded, bool modalJob, bool skipped) {
  if (!blockLoaded || modalJob || skipped) return false;
  for (const OpenPhase& row : rows) {
    // The ids are C strings, so their text is compared, not their addresses.
    if ((std::strcmp(row.id, "surface") == 0 || std::strcmp(row.id, "mosaic") == 0) && !StageFinished(row.state)) {
      return true;
    }
  }
  return false;
}

}  // namespace lumetra
