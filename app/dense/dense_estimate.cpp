// How long a dense run takes on this computer at each level, what kind of
// object the run treats the block as, and the run proposed when a project
// opens without any dense product.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

#include "app/dense/dense_estimate.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "pg/ground/coarse_surface.h"
#include "pg/photo_block.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// An image a dense run can match: enabled, prepared for the stereo view and with a camera.
const pg::FrameCamera* UsableCamera(const pg::PhotoBlock& block, const pg::BlockImage& image) {
  // The index is checked at both ends before the cast, since a negative camera would turn into a
  // huge size_t. The pointer returned points into block.cameras, so it holds only as long as that
  // vector is left alone.
  if (!image.enabled || image.stereoPath.empty() || image.camera < 0 ||
      image.camera >= static_cast<int>(block.cameras.size()))
    return nullptr;
  return &block.cameras[static_cast<size_t>(image.camera)];
}

// The cosine of the angle between the viewing axis and the vertical, without its sign: 1 for a
// nadir image, 0 for a horizontal view.
double AbsR33(const pg::BlockImage& image) { return std::fabs(image.pose.rotation.m[2][2]); }

// The image looks within 30 degrees of the nadir: its viewing direction (the
// camera's -z axis in the world) points down.
bool LooksDown(const pg::BlockImage& image) { return -image.pose.rotation.m[2][2] < -0.866; }

// A modal popup is up, or a popup was opened in this frame and not begun yet
// (it may be a modal the proposal would replace). A menu or a combo left open
// does not hold the proposal back.
bool ModalPopupOpen() {
  if (ImGui::GetTopMostPopupModal()) return true;
  // A popup opened in this frame has no window yet, so the modal lookup above cannot see it; the
  // open stack can.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const ImGuiPopupData& popup : g.OpenPopupStack)
    if (!popup.Window && popup.OpenFrameCount == g.FrameCount) return true;
  return false;
}

}  // namespace

// Both tallies are made before the mode setting is looked at, so a caller gets the counts even
// when the setting forces the answer. Without a block both counts are 0.
bool DenseEstimate::ObjectIs3d(const AppSettings& settings, int* oblique, int* usable) const {
  int used = 0, leaning = 0, steep = 0;
  if (block) {
    // The limit never falls below 0.7, so each image counted as steep is also counted as leaning.
    const double limit = std::max(block->NadirCosine(), 0.7);
    for (const pg::BlockImage& image : block->images) {
      if (!UsableCamera(*block, image)) continue;
      ++used;
      if (AbsR33(image) <= limit) ++leaning;
      // 0.7 is the cosine of about 45.6 degrees. Only this stricter tally decides the automatic
      // mode; the leaning one is just reported.
      if (AbsR33(image) <= 0.7) ++steep;
    }
  }
  if (oblique) *oblique = leaning;
  if (usable) *usable = used;
  if (settings.denseObjectMode == 1) return false;
  if (settings.denseObjectMode == 2) return true;
  // A strict majority is needed: with 10 usable images, 5 steep ones still give terrain and 6 give
  // a 3D object.
  return used > 0 && 2 * steep > used;
}

double DenseEstimate::LearnedSecondsPerMpx(const AppSettings& settings) const {
  const bool gpu = device.State() == 2 && settings.denseDevice == 0;
  return gpu ? settings.denseSecondsPerMpxGpu : settings.denseSecondsPerMpx;
}

// One pass over the images sums their megapixels and collects their ground steps; the rows are
// then scaled from these totals, coarsest first. RecommendedLevel relies on that order.
std::vector<DenseEstimate::LevelEstimate> DenseEstimate::EstimateLevels(const AppSettings& settings) const {
  std::vector<LevelEstimate> rows;
  if (!block) return rows;
  const bool object3d = ObjectIs3d(settings);
  // For a 3D object the threshold of 0 switches the nadir filter below off, so oblique images
  // count in full.
  const double threshold = object3d ? 0 : block->NadirCosine();
  int counted = 0;
  double megapixels = 0;
  std::vector<double> steps;
  for (const pg::BlockImage& image : block->images) {
    const pg::FrameCamera* camera = UsableCamera(*block, image);
    if (!camera) continue;
    // A terrain run on a block that mixes oblique and nadir images matches only the nadir ones.
    if (threshold > 0.9 && AbsR33(image) <= threshold) continue;
    ++counted;
    megapixels += static_cast<double>(camera->widthPx) * camera->heightPx / 1e6;
    // Height above ground over focal length in pixels is the ground size of one pixel: 100 m with
    // 5000 px gives 0.02 m. An image that fails this test still counts towards the matching time.
    if (groundHeight && camera->fxPx > 0 && LooksDown(image) && image.pose.center.z > *groundHeight)
      steps.push_back((image.pose.center.z - *groundHeight) / camera->fxPx);
  }
  // Matching needs at least two images; the empty result means that there is no estimate.
  if (counted < 2) return rows;
  double median = 0;
  if (!steps.empty()) {
    std::sort(steps.begin(), steps.end());
    // With an even count this is the upper of the two middle values: index 2 of 4.
    median = steps[steps.size() / 2];
  }
  const bool gpu = device.State() == 2 && settings.denseDevice == 0;
  double secondsPerMpx = LearnedSecondsPerMpx(settings);
  // Written as a negation so that a NaN rate falls back to the default too.
  if (!(secondsPerMpx > 0)) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const unsigned counted = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    // The processor default is shared among all threads but one: 8 threads give 6.2 / 7, about
    // 0.89 s per megapixel, while 1 or 2 threads both give 6.2 s.
    secondsPerMpx = gpu ? 0.1 : 6.2 / std::max(static_cast<double>(counted) - 1, 1.0);
  }
  const bool solid = object3d || settings.denseSolid;
  for (int level = 3; level >= 0; --level) {
    LevelEstimate row;
    row.level = level;
    row.stepPx = std::ldexp(1.0, level);
    row.stepM = row.stepPx * median;
    // Each level halves both image sides, so the work falls by four. 100 images of 20 Mpx give
    // 4000 matched Mpx at level 0 and 250 at level 2, which at 0.1 s each take 25 s.
    row.matchedMpx = 2 * megapixels / std::ldexp(1.0, 2 * level);
    row.minutes = row.matchedMpx * secondsPerMpx / 60;
    if (solid) {
      // The solid adds time by its point count: 250 matched Mpx give 2.175 million points, or
      // about 3.6 minutes more. For a 3D object the cap of 5 million points holds this share to
      // about 8.3 minutes.
      double points = row.matchedMpx * 8700;
      if (object3d) points = std::min(points, 5000000.0);
      row.minutes += points * 0.0001 / 60;
    }
    rows.push_back(row);
  }
  return rows;
}

// Unlike EstimateLevels, this takes the ground step from each usable image that looks down,
// without the nadir filter or a minimum of two images. The choice stays invalid when the surface,
// the ground height or such an image is lacking.
NavigationLevelChoice DenseEstimate::NavigationLevel(const surface::CoarseSurface& surface) const {
  NavigationLevelChoice choice;
  if (!block || !groundHeight || surface.cols <= 0 || surface.rows <= 0 || surface.z.empty() || !(surface.step > 0))
    return choice;
  std::vector<double> steps;
  for (const pg::BlockImage& image : block->images) {
    const pg::FrameCamera* camera = UsableCamera(*block, image);
    if (camera && camera->fxPx > 0 && LooksDown(image) && image.pose.center.z > *groundHeight)
      steps.push_back((image.pose.center.z - *groundHeight) / camera->fxPx);
  }
  if (steps.empty()) return choice;
  std::sort(steps.begin(), steps.end());
  const double median = steps[steps.size() / 2];
  double cells = 0;
  // Cells without a finite height cover no ground and add no points.
  for (const float z : surface.z)
    if (std::isfinite(z)) cells += 1;
  for (int level = 0; level <= 4; ++level) {
    const double spacing = std::ldexp(1.0, level) * median;
    choice.level = level;
    // Covered area over the area of one point. A million 1 m cells with a 0.1 m median give 100
    // million points at level 0, 25 million at level 1 and 6.25 million at level 2, which is
    // chosen.
    choice.points = cells * surface.step * surface.step / (spacing * spacing);
    // If level 4 is still above the limit, the loop runs out and keeps level 4 with its larger
    // count, and the choice is valid all the same.
    if (choice.points <= 20000000.0) break;
  }
  choice.valid = true;
  return choice;
}

std::vector<DenseEstimate::LevelEstimate> DenseEstimate::ProposalLevels(const AppSettings& settings) const {
  std::vector<LevelEstimate> rows = EstimateLevels(settings);
  const auto quarter = std::find_if(rows.begin(), rows.end(), [](const LevelEstimate& r) { return r.level == 2; });
  // The quarter's time is read before the erase, which invalidates the iterator. With no quarter
  // row the list is left as it is.
  if (quarter != rows.end() && quarter->minutes <= 5)
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const LevelEstimate& r) { return r.level == 3; }),
               rows.end());
  return rows;
}

std::optional<int32_t> DenseEstimate::RecommendedLevel(const AppSettings& settings) const {
  const std::vector<LevelEstimate> rows = ProposalLevels(settings);
  if (rows.empty()) return std::nullopt;
  // The clamp keeps a budget of 0 or less from ruling out each level.
  const double budget = std::clamp(static_cast<double>(settings.denseProposeMaxMinutes), 1.0, 600.0);
  // The rows run from coarse to fine, so the last one that fits is the finest. With 3, 12 and 48
  // minutes for levels 2, 1 and 0, a budget of 15 gives level 1; if none fits, the first row
  // stands.
  int32_t level = rows.front().level;
  for (const LevelEstimate& r : rows)
    if (r.minutes <= budget) level = r.level;
  return level;
}

std::string ProposalLevelName(int level, int recommended) {
  // The recommendation is this computer's (the time budget): no level is
  // recommended by its name alone.
  static const char* const kNames[] = {"lmtr.dense.level_full", "lmtr.dense.level_half_plain",
                                       "lmtr.dense.level_quarter", "lmtr.dense.level_overview"};
  // The clamp protects only the table lookup; the comparison with the recommendation uses the
  // level as given.
  const std::string name = Translate(kNames[std::clamp(level, 0, 3)]);
  if (level != recommended) return name;
  return TranslateFormat("lmtr.dense.level_proposed_fmt", name.c_str());
}

// Called each frame. It first decides, once per project, whether to propose at all, then keeps the
// popup open and draws it until a button ends it.
void DenseProposal::DrawProposal(const DenseEstimate& estimate, AppSettings& settings, const SaveSettingsFn& save,
                         const Context& context) {
  using LevelEstimate = DenseEstimate::LevelEstimate;
  if (!decided) {
    // Returning before decided is set puts the decision off to a later frame instead of dropping
    // it.
    if (!context.projectReady || ModalPopupOpen()) return;
    // Set ahead of the checks, so that a "no" also stands until Reset and the flag file is not
    // looked up every frame.
    decided = true;
    std::error_code ec;
    if (!settings.denseAskOnOpen || fs::exists(context.productsFolder / "no_proposal.flag", ec) ||
        context.hasProducts)
      return;
    const std::optional<int32_t> recommended = estimate.RecommendedLevel(settings);
    if (!recommended) return;
    proposedLevel = recommendedLevel = *recommended;
    open = true;
    LogInfo("[dense] no dense cloud yet: level %d proposed", proposedLevel);
  }
  if (!open) return;
  // While open is true, a popup that ImGui has closed is opened again here. OpenPopup and
  // BeginPopupModal must use the same name.
  if (!ImGui::IsPopupOpen("##DenseProposal")) {
    ImGui::SetNextWindowSize(ImVec2(34 * ImGui::GetFontSize(), 0), ImGuiCond_Always);
    ImGui::OpenPopup("##DenseProposal");
  }
  if (!ImGui::BeginPopupModal("##DenseProposal", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const ImVec4 grey(0.65f, 0.65f, 0.65f, 1);
  const float wrap = 32 * ImGui::GetFontSize();
  ImGui::TextUnformatted(Translate("lmtr.dense.proposal_title"));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextColored(grey, "%s",
                     Translate(estimate.LearnedSecondsPerMpx(settings) > 0 ? "lmtr.dense.proposal_measured"
                                                                  : "lmtr.dense.proposal_default"));
  ImGui::PopTextWrapPos();
  estimate.Device().DrawDeviceChoice(settings, save);
  int oblique = 0, usable = 0;
  const bool object3d = estimate.ObjectIs3d(settings, &oblique, &usable);
  if (settings.denseObjectMode == 1 || settings.denseObjectMode == 2 || usable == 0)
    ImGui::TextColored(grey, "%s", Translate(object3d ? "lmtr.dense.object_3d" : "lmtr.dense.object_terrain"));
  else
    ImGui::TextColored(grey, "%s",
                       TranslateFormat(object3d ? "lmtr.dense.object_auto_3d" : "lmtr.dense.object_auto_terrain",
                                       oblique, usable));
  ImGui::Separator();
  // Worked out anew each frame, so the times follow a device chosen just above; the recommended
  // level stays the one found at the decision.
  const std::vector<LevelEstimate> rows = estimate.ProposalLevels(settings);
  if (ImGui::BeginTable("##denseEst", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders)) {
    ImGui::TableSetupColumn(Translate("lmtr.dense.level"));
    ImGui::TableSetupColumn(Translate("lmtr.dense.proposal_step_px"));
    ImGui::TableSetupColumn(Translate("lmtr.dense.proposal_step_m"));
    ImGui::TableSetupColumn(Translate("lmtr.dense.proposal_time"));
    ImGui::TableHeadersRow();
    for (const LevelEstimate& r : rows) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      // ImGui hides what follows "##" but includes it in the widget's ID, which keeps the rows
      // distinct.
      const std::string label = ProposalLevelName(r.level, recommendedLevel) + "##lv" + std::to_string(r.level);
      if (ImGui::Selectable(label.c_str(), r.level == proposedLevel)) proposedLevel = r.level;
      if (r.level == 3 && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.dense.level_overview_tip"));
      ImGui::TableNextColumn();
      ImGui::Text("%.0f px", r.stepPx);
      ImGui::TableNextColumn();
      if (r.stepM >= 1)
        ImGui::Text("%.2f m", r.stepM);
      else if (r.stepM > 0)
        ImGui::Text("%.1f cm", r.stepM * 100);
      else
        ImGui::TextUnformatted("-");
      ImGui::TableNextColumn();
      if (r.minutes < 1)
        ImGui::TextUnformatted(Translate("lmtr.dense.proposal_under_minute"));
      else
        ImGui::TextUnformatted(TranslateFormat("lmtr.dense.proposal_minutes", r.minutes));
    }
    ImGui::EndTable();
  }
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextColored(grey, "%s", Translate("lmtr.dense.proposal_background"));
  ImGui::PopTextWrapPos();
  if (ImGui::Checkbox(Translate("lmtr.dense.proposal_ask"), &settings.denseAskOnOpen) && save)
    save("dense proposal on open");
  ImGui::Separator();
  bool close = false;
  if (ImGui::Button(Translate("lmtr.dense.generate"))) {
    // The level is stored and saved before generate is called, as the run is to start with the row
    // picked here.
    settings.denseLevel = proposedLevel;
    if (save) save("dense level (proposal)");
    if (context.generate) context.generate();
    close = true;
  }
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.dense.proposal_area"))) {
    if (context.traceArea) context.traceArea();
    close = true;
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.dense.proposal_area_tip"));
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.dense.proposal_not_now"))) close = true;
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.dense.proposal_never"))) {
    std::error_code ec;
    fs::create_directories(context.productsFolder, ec);
    // Only the existence of this file is checked when the next decision is made; its text is not
    // read here.
    std::ofstream(context.productsFolder / "no_proposal.flag") << "the operator declined the dense cloud proposal\n";
    close = true;
  }
  if (close) {
    // Without this the popup would be opened again on the next frame. CloseCurrentPopup has to
    // come before EndPopup, while the popup is still the current window.
    open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace lumetra
