/*
 * Drives the running application frame by frame through a check of stereo navigation: the mark
 * must lie at ground depth in the first view, at points across the block and on the dense cloud.
 * Step runs once per frame, and a phase number picks the method that continues the work; true ends
 * the run, false asks for another frame. Inside a phase, sub_ separates doing something from
 * judging it a few seconds later, so the views have time to follow. The surface found in phase 2
 * supplies the far points that phases 3 and 5 visit. Failures clear the shared verdict, which
 * nothing here sets back to true after construction.
 */
#include "app/selftest/smoke_navsurf_scenario.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_view_geometry.h"
#include "base/text.h"
#include "pg/ground/coarse_surface.h"
#include "pg/stereo_pair.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

// The log formats below spell this tag out themselves, so a change here has to be made in them
// too.
constexpr const char* kNavSurfTag = "smoke-navsurf";

std::string FixedOr(const std::optional<double>& value, const char* none) {
  return value ? base::FormatString("%f", *value) : std::string(none);
}

}  // namespace

// Gives either no points or exactly four, in the order low-low, high-low, high-high, low-high of x
// and y. Each is a valid node of the surface, so a height is known there. On a small surface the
// same node can be returned for several targets.
std::vector<pg::Vec2> NavigationFarPoints(const surface::CoarseSurface& s) {
  std::vector<pg::Vec2> points;
  // A flags array shorter than the grid is refused here, because valid() indexes it without a
  // bounds check.
  if (s.cols <= 0 || s.rows <= 0 || s.flags.size() < size_t(s.cols) * size_t(s.rows)) return points;
  const auto valid = [&](int row, int col) { return s.flags[size_t(row) * size_t(s.cols) + size_t(col)] == 1; };
  const auto at = [&](int row, int col) { return pg::Vec2{s.x0 + s.step * col, s.y0 + s.step * row}; };
  // The box is taken round the valid nodes only, so empty margins of the grid do not pull the
  // targets outwards.
  double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300;
  bool any = false;
  for (int row = 0; row < s.rows; ++row) {
    for (int col = 0; col < s.cols; ++col) {
      if (!valid(row, col)) continue;
      const pg::Vec2 p = at(row, col);
      xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
      ymin = std::min(ymin, p.y), ymax = std::max(ymax, p.y);
      any = true;
    }
  }
  if (!any) return points;
  // Fractions of the valid box: with x from 100 to 200 the targets lie at x 120 and 180, away from
  // the edges of the surface.
  static constexpr double kTargets[4][2] = {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}};
  for (const auto& f : kTargets) {
    const pg::Vec2 target{xmin + f[0] * (xmax - xmin), ymin + f[1] * (ymax - ymin)};
    double best = std::numeric_limits<double>::infinity();
    pg::Vec2 nearest;
    for (int row = 0; row < s.rows; ++row) {
      for (int col = 0; col < s.cols; ++col) {
        if (!valid(row, col)) continue;
        const pg::Vec2 p = at(row, col);
        const double d = std::hypot(p.x - target.x, p.y - target.y);
        // The strict comparison keeps the first of equally near nodes in row order, so the choice
        // is repeatable. At least one valid node exists by now, so nearest gets set.
        if (d < best) best = d, nearest = p;
      }
    }
    points.push_back(nearest);
  }
  return points;
}

// Compares the x parallax of the point with that of the ground straight below or above it. If the
// point falls at x 500 and 420 in the two photographs and the ground at 498 and 421, the
// parallaxes are 80 and 77 and the result is 3 pixels. Being absolute, it does not tell above from
// below.
std::optional<double> OutOfDepthPixels(const pg::StereoPair& pair, pg::Vec3 point, double groundZ) {
  const pg::Vec3 ground{point.x, point.y, groundZ};
  const std::optional<pg::Vec2> m0 = pair.ProjectGround(0, point), m1 = pair.ProjectGround(1, point);
  const std::optional<pg::Vec2> g0 = pair.ProjectGround(0, ground), g1 = pair.ProjectGround(1, ground);
  // One failed projection leaves the parallax undefined, so the answer is empty rather than zero,
  // which would read as perfect depth.
  if (!m0 || !m1 || !g0 || !g1) return std::nullopt;
  return std::fabs((m0->x - m1->x) - (g0->x - g1->x));
}

SmokeNavSurfScenario::SmokeNavSurfScenario(fs::path shots, fs::path project)
    : shots_(std::move(shots)), project_(std::move(project)) {
  verdict = true;
}

void SmokeNavSurfScenario::Enter(int phase) {
  phase_.Enter(phase);
  sub_ = 0;
}

// Entering the same phase number again restarts the phase clock, so the waits in each sub-step
// count from the end of the previous one. Enter() would not do here, as it puts sub_ back to 0.
void SmokeNavSurfScenario::NextSub() {
  phase_.Enter(phase_.number);
  ++sub_;
}

// Uses the time taken at the start of Step, so all lines logged in one step agree. It has a
// meaning only once phase 0 has set opening_.
double SmokeNavSurfScenario::SinceOpening() const { return std::chrono::duration<double>(now_ - opening_).count(); }

void SmokeNavSurfScenario::MouseToPlanCentre(AppShell& shell) {
  const std::array<float, 2> centre = shell.plan.panel.CanvasCentre();
  shell.simulated.mouse = true;
  shell.simulated.mouseX = centre[0];
  shell.simulated.mouseY = centre[1];
}

// Frames a square of the given side, in drawing units, round a world point, then puts the mouse at
// the canvas centre, where that point is expected. A side of 120 reaches 60 units each way.
void SmokeNavSurfScenario::ZoomOnPoint(AppShell& shell, pg::Vec2 point, double side) {
  const PlanPoint c = shell.plan.WorldToDrawing(point.x, point.y);
  ZoomSmokeBox(shell, c.x - side / 2, c.y - side / 2, c.x + side / 2, c.y + side / 2);
  MouseToPlanCentre(shell);
}

bool SmokeNavSurfScenario::Step(AppShell& shell) {
  // A screenshot request lasts for one step; without this the same shot would be asked for again
  // on the next frame.
  screenshotRequest.clear();
  ++steps_;
  now_ = Clock::now();
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (phase_.number >= 1 && shell.ProjectOpen() && view && view->IsOpen() && shell.stereo.panel->HasPair())
    PrepareStereoViewForShot(shell, 1200, 800);
  DismissOpeningWindows(shell, phase_.number >= 1);

  // The navigation cloud that the opening starts by itself, watched in every phase.
  const bool cloudRunning = shell.denseWindows.Controller() && shell.denseWindows.Controller()->MakingNavigationCloud();
  if (phase_.number >= 1 && cloudRunning && !cloudSeen_) {
    cloudSeen_ = true;
    cloudStart_ = now_;
    LogInfo("[smoke-navsurf] the navigation cloud started by itself %.1f s after opening", SinceOpening());
  }
  // The job window gets two seconds to show itself before its shot. The early return keeps the
  // phase method from replacing the request in the same step; the phase simply continues on the
  // next frame.
  if (cloudSeen_ && cloudRunning && !jobShotTaken_ &&
      std::chrono::duration<double>(now_ - cloudStart_).count() > 2) {
    jobShotTaken_ = true;
    screenshotRequest = PathToUtf8(shots_ / "08_job_window.bmp");
    return false;
  }
  // Read once before the phase method runs, so after an Enter or NextSub inside that method it
  // still holds the old time until the next step.
  seconds_ = phase_.Seconds();

  switch (phase_.number) {
    case 0: {
      // steps_ is already counted up, so the first two steps pass idle and the project is opened
      // on the third.
      if (steps_ < 3) return false;
      if (!StartOnCopy(shell, kNavSurfTag, project_, shots_)) {
        verdict = false;
        return true;
      }
      // now_ was read before StartOnCopy, so the times logged since opening include the opening
      // call itself.
      opening_ = now_;
      Enter(1);
      return false;
    }
    case 1:
      return FirstStereoView(shell);
    case 2:
      return GroundAndSurface(shell);
    case 3:
      return FarPoints(shell);
    case 4:
      return CloudNavigation(shell);
    case 5:
      return NavigationCloud(shell);
    // Phase 6 is the common end, reached by finishing phase 5 or by giving up in phase 4 or 5. A
    // failed opening or a missing first stereo view ends the run without passing here.
    default:
      LogInfo("[smoke-navsurf] %s", verdict ? "PASS" : "FAIL");
      return true;
  }
}

bool SmokeNavSurfScenario::FirstStereoView(AppShell& shell) {
  if (SinceOpening() > 180) {
    LogInfo("[smoke-navsurf] FAIL: no stereo view %.0f s after opening", SinceOpening());
    verdict = false;
    return true;
  }
  AskStereoAgainOnce(shell, stereoAskedAgain_);
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  if (!g || !g->pair || !g->ready) return false;
  // The mark's height and position are kept as they are at first sight, since the navigation
  // surface may not exist yet. GroundAndSurface judges them once there is a surface to compare
  // with.
  if (sub_ == 0) {
    const ImageStereoPanel::GroundAnswer ground = shell.stereo.panel->EstimatedGround();
    MouseToPlanCentre(shell);
    firstMarkHeight_ = g->MarkHeight();
    firstPoint_ = g->CursorWorldPoint();
    LogInfo("[smoke-navsurf] first stereo view %.2f s after opening: cursor z %.2f, block ground %s, "
            "navigation surface %s, dense cloud or DSM %s",
            SinceOpening(), firstMarkHeight_, ground.done && ground.valid ? "measured" : "NOT yet measured",
            shell.stereo.surfaces.NavigationCoarseSurface() ? "ready" : "NOT ready", shell.stereo.surfaces.CloudNavigationAvailable() ? "yes" : "no");
    NextSub();
    return false;
  }
  if (seconds_ < 3) return false;
  NavigationCheck(shell, "01_start");
  Enter(2);
  return false;
}

// Waits for the ground and the surface, judges the first view afterwards, then checks the current
// view and picks the far points. A missing surface fails the verdict but does not stop the later
// phases.
bool SmokeNavSurfScenario::GroundAndSurface(AppShell& shell) {
  const surface::CoarseSurface* surface = shell.stereo.surfaces.NavigationCoarseSurface();
  const ImageStereoPanel::GroundAnswer ground = shell.stereo.panel->EstimatedGround();
  const bool groundReady = ground.done && ground.valid;
  if (sub_ == 0) {
    // A measurement that ended this frame still has its surface to hand over.
    if (!(groundReady && (surface || !shell.stereo.surfaces.SurfaceJobHeld())) && seconds_ < 300) return false;
    LogInfo("[smoke-navsurf] %.1f s after opening: block ground %s, navigation surface %s%s", SinceOpening(),
            groundReady ? "measured" : "NOT measured", surface ? "ready" : "NONE",
            surface ? base::FormatString(", step %f m", surface->step).c_str() : "");
    if (!surface) verdict = false;
    std::optional<double> depth;
    const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
    // The height is looked up under the first point, not under the present cursor, but the
    // projection uses the pair shown now.
    if (surface && firstPoint_ && g && g->pair && shell.stereo.panel->HasPair()) {
      if (const std::optional<double> z = surface->HeightAt(firstPoint_->x, firstPoint_->y))
        depth = OutOfDepthPixels(*g->pair, *firstPoint_, *z);
    }
    const bool pass = InDepth(depth);
    LogInfo("[smoke-navsurf] the first view at z %.2f was out of depth by %s px: %s", firstMarkHeight_,
            FixedOr(depth, "unknown").c_str(), pass ? "PASS" : "FAIL");
    if (!pass) verdict = false;
    NextSub();
    return false;
  }
  if (seconds_ < 2) return false;
  NavigationCheck(shell, "02_ready");
  // Without a surface the list stays empty: phase 3 then ends on its first step, and phase 5
  // leaves out its zooms and mouse moves.
  farPoints_ = surface ? NavigationFarPoints(*surface) : std::vector<pg::Vec2>{};
  farIndex_ = 0;
  Enter(3);
  return false;
}

bool SmokeNavSurfScenario::FarPoints(AppShell& shell) {
  if (farIndex_ >= farPoints_.size()) {
    Enter(4);
    return false;
  }
  const pg::Vec2 far = farPoints_[farIndex_];
  if (sub_ == 0) {
    ZoomOnPoint(shell, far, 120);
    NextSub();
    return false;
  }
  // Repeated every frame of the wait so that the simulated mouse stays on the point even if the
  // canvas centre shifts.
  MouseToPlanCentre(shell);
  if (seconds_ < 3) return false;
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  const std::optional<pg::Vec3> cursor = g ? g->CursorWorldPoint() : std::nullopt;
  // A distance of -1 in the log means that there was no cursor position at all. Being more than 5
  // m off is only logged; the verdict comes from NavigationCheck.
  const double away = cursor ? std::hypot(cursor->x - far.x, cursor->y - far.y) : -1.0;
  if (!cursor || away > 5)
    LogInfo("[smoke-navsurf] point %d: the stereo is not there (%.1f m away)", int(farIndex_) + 1, away);
  // The four points give 03_far to 06_far, which fits between 02_ready and 07_cloud.
  NavigationCheck(shell, "0" + std::to_string(farIndex_ + 3) + "_far");
  ++farIndex_;
  // Entering phase 3 again sets sub_ to 0 and restarts the clock, so the next point begins with
  // its own zoom.
  Enter(3);
  return false;
}

bool SmokeNavSurfScenario::CloudNavigation(AppShell& shell) {
  if (sub_ == 0) {
    if (!shell.stereo.surfaces.CloudNavigationAvailable()) {
      const int second = int(seconds_);
      if (NotYetLineDue(second, lastNotYet_)) {
        lastNotYet_ = second;
        LogInfo("[smoke-navsurf] navigation on the cloud not available yet (%.0f s)", double(second));
      }
      // The 900 s count from entering this phase, not from the opening. Giving up jumps to phase
      // 6, because phase 5 builds on cloud navigation being switched on.
      if (seconds_ >= 900) {
        LogInfo("[smoke-navsurf] navigation on the cloud NOT available after %.0f s: FAIL", seconds_);
        verdict = false;
        Enter(6);
      }
      return false;
    }
    const bool switched = shell.stereo.panel->SetNavigationMode(ImageStereoPanel::kOnCloud);
    LogInfo("[smoke-navsurf] navigation on the cloud available after %.0f s, started: %s", seconds_,
            switched ? "PASS" : "FAIL");
    if (!switched) {
      verdict = false;
      Enter(6);
      return false;
    }
    NextSub();
    return false;
  }
  if (seconds_ < 3) return false;
  NavigationCheck(shell, "07_cloud");
  Enter(5);
  return false;
}

bool SmokeNavSurfScenario::NavigationCloud(AppShell& shell) {
  switch (sub_) {
    case 0: {
      const DenseCloudController* dense = shell.denseWindows.Controller();
      const fs::path ortho = dense ? dense->NavigationOrthoPath() : fs::path();
      std::error_code ec;
      const bool orthoThere = !ortho.empty() && fs::exists(ortho, ec) && !ec;
      // The orthophoto file alone is not enough: running or waiting jobs also hold the phase back.
      // A missing controller counts as busy, so that case ends in the timeout.
      const bool busy = !dense || dense->DensorRunning() || dense->OctorRunning() || dense->FollowUpWaiting();
      if (!orthoThere || busy) {
        if (seconds_ > 900) {
          LogInfo("[smoke-navsurf] the navigation cloud and its orthophoto not made in %.0f s: FAIL", seconds_);
          verdict = false;
          Enter(6);
        }
        return false;
      }
      LogInfo(
          "[smoke-navsurf] the navigation cloud started by itself: %s; its orthophoto ready %.1f s after opening: PASS",
          cloudSeen_ ? "PASS" : "FAIL", SinceOpening());
      // An orthophoto on disk does not prove that the job started by itself; the run must also
      // have seen it running in some earlier step.
      if (!cloudSeen_) verdict = false;
      AppSettings& s = shell.settings;
      // The surface model layers are switched off so that the plan shot shows the orthophoto with
      // the drawing.
      s.planShowOrtho = s.planShowCad = true;
      s.planShowDsm = s.planShowDtm = false;
      s.denseShowPlan = true;
      shell.plan.panel.FrameBlock(true);
      NextSub();
      return false;
    }
    case 1:
      if (seconds_ < 3) return false;
      screenshotRequest = PathToUtf8(shots_ / "08_plan_navortho.bmp");
      LogInfo("[smoke-navsurf] the navigation orthophoto under the plan: %s",
              shell.plan.NavOrthoDrawn() ? "PASS" : "FAIL");
      if (!shell.plan.NavOrthoDrawn()) verdict = false;
      NextSub();
      return false;
    case 2:
      if (seconds_ < 3) return false;
      if (!farPoints_.empty()) ZoomOnPoint(shell, farPoints_.front(), 300);
      NextSub();
      return false;
    case 3:
      if (!farPoints_.empty()) MouseToPlanCentre(shell);
      if (seconds_ < 3) return false;
      NavigationCheck(shell, "09_navigation_cloud");
      LogInfo("[smoke-navsurf] 09_navigation_cloud: the navigation cloud's points on the stereo: %s",
              shell.stereo.reliefShaded ? "FAIL" : "PASS");
      if (shell.stereo.reliefShaded) verdict = false;
      // The eye pictures carry the cloud's points wherever its relief does not stand for them.
      EyePicturesCloudCheck(shell, "09_navigation_cloud", !shell.stereo.denseUnder.cloud);
      // Goes from a box of 300 units to one of 3000, so the next check looks at the cloud's points
      // from much farther out.
      if (!farPoints_.empty()) ZoomOnPoint(shell, farPoints_.front(), 3000);
      NextSub();
      return false;
    case 4:
      if (!farPoints_.empty()) MouseToPlanCentre(shell);
      if (seconds_ < 3) return false;
      EyePicturesCloudCheck(shell, "10_cloud_points", true);
      // Switched only after the cloud check, which needs the points drawn; the last sub-step then
      // expects none on the photographs.
      shell.stereo.panel->SetNavigationMode(ImageStereoPanel::kOnImages);
      NextSub();
      return false;
    default:
      if (!farPoints_.empty()) MouseToPlanCentre(shell);
      if (seconds_ < 3) return false;
      EyePicturesCloudCheck(shell, "11_photographs", false);
      Enter(6);
      return false;
  }
}

namespace {

// The pixels of a 24-bit BMP file, bottom row first; empty when unreadable.
std::vector<std::uint8_t> ReadBmp24(const fs::path& path, int& width, int& height) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // The lower bound covers the 54 header bytes, so the fixed offsets read below stay inside the
  // buffer. The upper bound of 2^28 bytes limits the allocation.
  if (ec || size < 54 || size > (std::uintmax_t{1} << 28)) return {};
  std::vector<std::uint8_t> file(static_cast<size_t>(size));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  const bool read = std::fread(file.data(), 1, file.size(), f) == file.size();
  std::fclose(f);
  const auto u32 = [&](size_t at) {
    return std::uint32_t(file[at]) | std::uint32_t(file[at + 1]) << 8 | std::uint32_t(file[at + 2]) << 16 |
           std::uint32_t(file[at + 3]) << 24;
  };
  if (!read || file[0] != 'B' || file[1] != 'M' || file[28] != 24) return {};
  width = static_cast<int>(u32(18));
  height = static_cast<int>(u32(22));
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16,
  // while 1200 needs 3600 and takes no padding.
  const size_t offset = u32(10), rowBytes = (size_t(std::max(width, 0)) * 3 + 3) & ~size_t{3};
  // The order of the tests matters: a positive width keeps rowBytes from being zero in the
  // division, and the offset test keeps the subtraction from wrapping. Dividing avoids an overflow
  // that multiplying rows by height could cause. A negative height, used for top-down files, is
  // refused.
  if (width <= 0 || height <= 0 || offset > file.size() || (file.size() - offset) / rowBytes < size_t(height))
    return {};
  return {file.begin() + ptrdiff_t(offset), file.begin() + ptrdiff_t(offset + rowBytes * size_t(height))};
}

}  // namespace

// Saves the eye pictures twice, as they are and with denseUnder.cloud forced on, and counts the
// pixels that differ in the left eye. With wanted set there must be at least 100; otherwise not a
// single one may differ.
bool SmokeNavSurfScenario::EyePicturesCloudCheck(AppShell& shell, const std::string& name, bool wanted) {
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  const double metresPerPixel = g ? g->metresPerPixel : 0;
  const DenseCloudController* dense = shell.denseWindows.Controller();
  const double spacing = metresPerPixel > 0 && dense ? dense->CloudSpacing() / metresPerPixel : 0;
  const bool written = shell.drawingWindows.eyePictures.Save(PathToUtf8(shots_ / name), 1200, 800);
  // The same view once more with the cloud's relief standing for its points:
  // what differs between the two left eyes is the points drawn in.
  const DenseUnderStereo kept = shell.stereo.denseUnder;
  shell.stereo.denseUnder.cloud = true;
  const bool bareWritten = shell.drawingWindows.eyePictures.Save(PathToUtf8(shots_ / (name + "_bare")), 1200, 800);
  // Put back straight after the second save, so the forced setting does not leak into the frames
  // and checks that follow.
  shell.stereo.denseUnder = kept;
  int w = 0, h = 0, bw = 0, bh = 0;
  const std::vector<std::uint8_t> shot = ReadBmp24(shots_ / (name + "_L.bmp"), w, h);
  const std::vector<std::uint8_t> bare = ReadBmp24(shots_ / (name + "_bare_L.bmp"), bw, bh);
  // Stays at -1 when the pictures could not be written, read or matched in size, which fails the
  // check whether points are wanted or not.
  long differing = -1;
  if (written && bareWritten && !shot.empty() && shot.size() == bare.size() && w == bw && h == bh) {
    differing = 0;
    // Each group of three bytes counts once, however many channels differ. Groups match pixels
    // only while rows carry no padding, so the saved width should stay a multiple of four.
    for (size_t i = 0; i + 2 < shot.size(); i += 3)
      differing += shot[i] != bare[i] || shot[i + 1] != bare[i + 1] || shot[i + 2] != bare[i + 2];
  }
  const bool pass = differing >= 0 && (wanted ? differing >= 100 : differing == 0);
  LogInfo("[smoke-navsurf] %s: navigation %s, points %.1f px apart, the cloud's points in the eye pictures: %ld pixels "
          "(%s): %s",
          name.c_str(), shell.stereo.panel->OnCloud() ? "on the cloud" : "on the photographs", spacing,
          differing, wanted ? "wanted" : "none wanted", pass ? "PASS" : "FAIL");
  if (!pass) verdict = false;
  return pass;
}

// Saves the eye pictures under the given name and judges the depth of the mark where the cursor is
// now. It passes only if the pictures were written and InDepth accepts the depth.
bool SmokeNavSurfScenario::NavigationCheck(AppShell& shell, const std::string& name) {
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  const std::optional<pg::Vec3> cursor = g ? g->CursorWorldPoint() : std::nullopt;
  const surface::CoarseSurface* surface = shell.stereo.surfaces.NavigationCoarseSurface();
  const std::optional<double> surfaceZ = cursor && surface ? surface->HeightAt(cursor->x, cursor->y) : std::nullopt;
  const bool onCloud = shell.stereo.panel->OnCloud();
  std::optional<double> depth;
  // The navigation surface is required even when navigating on the cloud; without it the depth
  // stays unknown.
  if (g && g->pair && shell.stereo.panel->HasPair() && cursor && surface) {
    std::optional<double> ground;
    if (DenseCloudController* dense = shell.denseWindows.Controller(); onCloud && dense) {
      ground = dense->DsmHeightAt(cursor->x, cursor->y);
    }
    // On the cloud the height of its surface model comes first; where that has none, and in
    // navigation on the photographs, the navigation surface answers.
    if (!ground) ground = surfaceZ;
    if (ground) depth = OutOfDepthPixels(*g->pair, *cursor, *ground);
  }
  const bool written = shell.drawingWindows.eyePictures.Save(PathToUtf8(shots_ / name), 1200, 800);
  const double metresPerPixel = g ? g->metresPerPixel : 0;
  const DenseCloudController* dense = shell.denseWindows.Controller();
  const double spacing = metresPerPixel > 0 && dense ? dense->CloudSpacing() / metresPerPixel : 0;
  // Zeros stand in for a missing cursor in the log line only; the depth above was worked out from
  // the real one.
  const pg::Vec3 at = cursor.value_or(pg::Vec3{});
  const bool pass = written && InDepth(depth);
  LogInfo("[smoke-navsurf] %s: navigation %s (%s, points %.1f px apart, zoom %.3f), cursor %.2f %.2f z %.2f"
          ", navigation surface there %s, out of depth %s px: %s",
          name.c_str(), onCloud ? "on the cloud" : "on the photographs",
          shell.stereo.reliefShaded ? "shaded surface" : "points", spacing, g ? g->Magnification() : 0.0, at.x, at.y, at.z,
          FixedOr(surfaceZ, "none").c_str(), FixedOr(depth, "unknown").c_str(), pass ? "PASS" : "FAIL");
  if (!pass) verdict = false;
  return pass;
}

}  // namespace lumetra::selftest
