/*
 * Runs a work function on a worker thread and shows a modal window from the drawing thread until
 * it ends. The worker reports through Progress, whose texts sit behind a mutex and whose fraction
 * is atomic; Draw copies them out once per frame. The result needs no lock: it is written before
 * the release store to done_, and Draw reads it only after Done has seen true.
 */
#include "app/foundation/background_job.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/platform/frame_wake.h"

void BackgroundJob::Progress::Set(const std::string& status, float fraction) {
  // Stored outside the lock, so a frame may briefly pair the new fraction with the old status.
  fraction_.store(fraction, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
  }
  lumetra::platform::WakeFrameLoop();
}

void BackgroundJob::Progress::Detail(const std::string& text) {
  LogInfo("%s", text.c_str());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    detail_ = text;
  }
  lumetra::platform::WakeFrameLoop();
}

BackgroundJob::BackgroundJob(std::string title, Work work, Completion completion)
    : title_(std::move(title)), completion_(std::move(completion)) {
  {
    std::lock_guard<std::mutex> lock(progress_.mutex_);
    progress_.status_ = title_;
  }
  // The worker may enter Run before this constructor returns, so all that Run touches must be
  // initialised by now; worker_ is therefore declared last.
  const lumetra::base::Status started =
      worker_.Start("background job", [this, work = std::move(work)]() mutable { Run(std::move(work)); });
  if (!started) {
    // Nothing ran: the job is done at once, and its completion hears why.
    LogThreadRefused("job", title_.c_str(), started.message());
    result_.ok = false;
    result_.message = Translate("lmtr.thread.refused");
    done_.store(true, std::memory_order_release);
  }
}

BackgroundJob::~BackgroundJob() {
  if (worker_.Running()) worker_.Join();
}

void BackgroundJob::Run(Work work) {
  try {
    result_ = work(progress_);
  } catch (const std::exception& e) {
    // The assignment from work never happened, so value keeps its initial 0.
    result_.ok = false;
    result_.message = std::string("unexpected exception: ") + e.what();
  } catch (...) {
    result_.ok = false;
    result_.message = "unexpected exception: not a standard exception";
  }
  done_.store(true, std::memory_order_release);
  lumetra::platform::WakeFrameLoop();
}

bool BackgroundJob::Draw() {
  if (Done()) {
    // The worker may still be in its last wake call after setting done_, so it is joined before
    // the owner can destroy the job.
    if (worker_.Running()) worker_.Join();
    if (completion_) completion_(result_);
    return true;
  }
  std::string status, detail;
  {
    std::lock_guard<std::mutex> lock(progress_.mutex_);
    status = progress_.status_;
    detail = progress_.detail_;
  }
  const float fraction = progress_.fraction_.load(std::memory_order_relaxed);

  // ImGui hashes only from "###" on, so this bare name and the titled label below are the same
  // popup.
  if (!ImGui::IsPopupOpen("###BackgroundJob")) ImGui::OpenPopup("###BackgroundJob");
  ImGui::SetNextWindowSize(ImVec2(ImGui::GetFontSize() * 30.0f, 0.0f), ImGuiCond_Always);
  const std::string label = title_ + "###BackgroundJob";
  if (!ImGui::BeginPopupModal(label.c_str(), nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse))
    return false;
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(status.c_str());
  ImGui::PopTextWrapPos();
  const float width = ImGui::GetContentRegionAvail().x;
  if (fraction >= 0.0f)  // false for NaN as well
    ImGui::ProgressBar(fraction, ImVec2(width, 0.0f));
  else
    IndeterminateProgressBar(ImVec2(width, 0.0f), "");
  if (!detail.empty()) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(detail.c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::EndPopup();
  return false;
}
