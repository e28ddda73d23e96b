/*
 * Starts a ground classification from an ImGui window and follows it frame by frame. Start hands
 * the settings to a job, Update polls it, and FinishJob turns its result into a log line and a
 * message before dropping it. The job pointer is the shared state: while it is set, the cloud
 * folder stays fixed, the settings are greyed out and Start does nothing.
 */
#include "app/clouds/ground_tool.h"

#include <imgui.h>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "pg/ground/smrf.h"
#include "pg/octree_reader.h"

namespace lumetra::clouds {

void GroundClassifyTool::Open(const std::filesystem::path& folder) {
  // Opening another cloud during a run just shows the window; the new folder is not remembered for
  // later.
  if (!job) cloudFolder = folder;
  open = true;
}

bool GroundClassifyTool::CanRun(std::string* why) const {
  std::error_code ec;
  // The error_code overload does not throw, so a path that cannot be queried counts as no cloud.
  if (cloudFolder.empty() ||
      !std::filesystem::exists(pg::ResolveOctreeFolder(cloudFolder) / "octree_metadata.json", ec)) {
    if (why) *why = Translate("lmtr.ground.no_cloud");
    return false;
  }
  return true;
}

void GroundClassifyTool::Start() {
  // Checked here as well as by the button, since Start can be called directly.
  if (job || !CanRun(nullptr)) return;
  GroundClassifyParams params;
  params.engine = engine;
  params.sensor = sensor;
  params.dryRun = dryRun;
  params.raisedIslands = raisedIslands;
  params.membraneFill = membraneFill;
  LogInfo("[ground] classification started on %s (%s, sensor %s%s)", cloudFolder.string().c_str(),
          engine == 1 ? "smrf" : "cloth", SensorName(sensor), dryRun ? ", dry run" : "");
  message.clear();
  job = std::make_unique<GroundClassifyJob>(cloudFolder, params);
}

void GroundClassifyTool::FinishJob(const std::function<void(const std::string&)>& status) {
  job->Finish();
  lastOk = job->result.ok;
  // Success is tested first, so a cancel that came too late to stop the run is still reported as
  // done.
  if (lastOk) {
    LogInfo("[ground] %s; saved %s", job->result.message.c_str(), terrain::DtmTifPath(job->folder).string().c_str());
    message = TranslateFormat("lmtr.ground.done", static_cast<unsigned long long>(job->result.groundPoints),
                              static_cast<unsigned long long>(job->result.points), job->result.gridWidth,
                              job->result.gridHeight);
  } else if (job->Cancelling()) {
    LogInfo("[ground] %s", job->result.message.c_str());
    message = Translate("lmtr.ground.cancelled");
  } else {
    LogError("ground", "%s", job->result.message.c_str());
    message = TranslateFormat("lmtr.ground.failed", job->result.message.c_str());
  }
  if (status) status(message);
  // Reset comes last because the lines above read the job's result.
  job.reset();
}

void GroundClassifyTool::Close() {
  if (job) {
    // Cancel goes before Finish so the wait need not last the whole run. The outcome is dropped:
    // message and status stay as they were.
    job->Cancel();
    job->Finish();
    job.reset();
  }
  open = false;
}

void GroundClassifyTool::Update(const std::function<void(const std::string&)>& status) {
  // Comes before the open check, so a run still ends and reports after the user has closed the
  // window.
  if (job && job->Done()) FinishJob(status);
  if (!open) return;
  ImGui::SetNextWindowSize(ImVec2(32 * ImGui::GetFontSize(), 0), ImGuiCond_FirstUseEver);
  // ImGui takes the window's identity from the part after ###, so position and size survive a
  // change of language.
  const std::string title = std::string(Translate("lmtr.ground.title")) + "###GroundClassify";
  if (!ImGui::Begin(title.c_str(), &open)) {
    // ImGui requires End even when Begin returns false.
    ImGui::End();
    return;
  }
  ImGui::TextWrapped("%s", cloudFolder.empty() ? "-" : cloudFolder.string().c_str());
  std::string why;
  // Evaluated on each drawn frame, so the run button follows the octree appearing or vanishing on
  // disk.
  const bool runnable = CanRun(&why);
  ImGui::BeginDisabled(job != nullptr);
  ImGui::RadioButton(Translate("lmtr.ground.engine_smrf"), &engine, 1);
  ImGui::SameLine();
  ImGui::RadioButton(Translate("lmtr.ground.engine_cloth"), &engine, 2);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.ground.engine_cloth_tip"));
  // Both engines build the ground model only on a dry run; the sensor and the
  // model steps below are SMRF's.
  ImGui::Checkbox(Translate("lmtr.ground.dry_run"), &dryRun);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.ground.dry_run_tip"));
  ImGui::BeginDisabled(engine != 1);
  ImGui::RadioButton(Translate("lmtr.ground.sensor_photo"), &sensor, 2);
  ImGui::SameLine();
  ImGui::RadioButton(Translate("lmtr.ground.sensor_lidar"), &sensor, 1);
  ImGui::BeginDisabled(sensor != 2);
  ImGui::Checkbox(Translate("lmtr.ground.islands"), &raisedIslands);
  ImGui::EndDisabled();
  // The flag lets the tooltip show while the checkbox is greyed out.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", Translate("lmtr.ground.islands_tip"));
  ImGui::Checkbox(Translate("lmtr.ground.membrane"), &membraneFill);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.ground.membrane_tip"));
  ImGui::EndDisabled();
  ImGui::EndDisabled();
  if (job) {
    ImGui::ProgressBar(job->Fraction(), ImVec2(-1, 0));
    ImGui::TextUnformatted(job->Stage().c_str());
    ImGui::BeginDisabled(job->Cancelling());
    if (ImGui::Button(Translate("lmtr.ground.cancel"))) job->Cancel();
    ImGui::EndDisabled();
  } else {
    ImGui::BeginDisabled(!runnable);
    if (ImGui::Button(Translate("lmtr.ground.run"))) Start();
    ImGui::EndDisabled();
    if (!runnable) ImGui::TextWrapped("%s", why.c_str());
  }
  if (!message.empty()) {
    ImGui::Separator();
    ImGui::TextWrapped("%s", message.c_str());
  }
  ImGui::End();
}

}  // namespace lumetra::clouds
