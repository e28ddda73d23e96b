/*
 * Plays two runs of ground point work on an opened project, frame by frame, and judges them by
 * PASS and FAIL lines in the log. Step counts the frame, waits in Opened until the project, its
 * block and the points panel are there, and then hands over to Run, where numbered phases follow
 * each other: false asks for another frame, true ends the run. One scenario writes the point files
 * behind the panel's back, the other works through the panel's own methods. Both compare with
 * points from MakePoints, whose true position and pixels are known, and one failed check decides
 * the verdict.
 */
#include "app/selftest/smoke_gcp_scenarios.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/foundation/log.h"
#include "base/atomic_file.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/triangulation/ground_points_panel.h"
#include "pg/frame_camera.h"
#include "pg/rays.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

// The borders count as inside: in an image 4000 pixels wide x = 4000 passes and x = 4000.1 does
// not.
bool InsideImage(const pg::FrameCamera& camera, pg::Vec2 pixel) {
  return pixel.x >= 0 && pixel.y >= 0 && pixel.x <= camera.widthPx && pixel.y <= camera.heightPx;
}

// Lines of a file that are neither empty nor comments.
int DataLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    // The file is read in binary, so a line ended by a carriage return and a line feed still
    // carries the first of them; it is skipped here, or an empty line would count as data. A file
    // that cannot be opened gives 0.
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] != '#') ++count;
  }
  return count;
}

// The index of the first point with exactly this name, or -1. It holds only until the list
// changes, so the phases look their points up again.
int FindPoint(const GroundPointsPanel& panel, const std::string& name) {
  for (size_t i = 0; i < panel.points.size(); ++i) {
    if (panel.points[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Counts by the point's name alone, so measurements on images that are no longer in the block are
// included.
int MeasuresOf(const GroundPointsPanel& panel, const std::string& name) {
  int count = 0;
  for (const GcpMeasure& m : panel.measures) count += m.point == name ? 1 : 0;
  return count;
}

std::string Fixed(double value, int decimals = 3) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The distance of the position the panel makes of a point from where it was put.
double PositionError(const GroundPointsPanel& panel, const pg::PhotoBlock& block, const SmokeGroundPoint& p) {
  const int index = FindPoint(panel, p.name);
  // A point that is missing or cannot be placed counts as 1e9 m off, so the callers' tests against
  // 0.05 fail without a case of their own.
  if (index < 0) return 1e9;
  const std::optional<pg::Vec3> at = panel.EstimatePosition(block, index, false);
  return at ? pg::Length(*at - p.position) : 1e9;
}

}  // namespace

// Cuts the block file down to its first images and has the panel load it again. The end is cut
// off, so the indices of the images that stay remain valid. The count must be below the present
// one: of 10 images 9 can be kept, while 10 is refused and nothing is written. The old file is
// overwritten, so a caller that wants it back reads it first.
bool KeepFirstImages(AppShell& shell, int count) {
  ImageStereoPanel& stereo = *shell.stereo.panel;
  if (!shell.ProjectOpen() || !stereo.block || count < 0) return false;
  if (count >= static_cast<int>(stereo.block->images.size())) return false;
  // The cut is made on a copy; the panel's own block changes only through the loading below, and
  // stays whole when the writing fails.
  pg::PhotoBlock shorter = *stereo.block;
  shorter.images.resize(static_cast<size_t>(count));
  std::string error;
  if (stereo.blockFile.empty() || !shorter.Write(stereo.blockFile, &error)) {
    LogError("smoke", "gcp-reload: %s", error.empty() ? "the stereo panel has no block file" : error.c_str());
    return false;
  }
  stereo.LoadBlock(shell.ProjectFolder());
  return true;
}

SmokeGcpScenarioBase::SmokeGcpScenarioBase(std::string tag, fs::path projectFolder)
    : tag_(std::move(tag)), projectFolder_(std::move(projectFolder)) {}

// A failure is remembered for the whole run but does not stop it; a phase that cannot go on
// returns Finish itself.
void SmokeGcpScenarioBase::Check(bool pass, const std::string& label) {
  LogInfo("[%s] %s: %s", tag_.c_str(), label.c_str(), pass ? "PASS" : "FAIL");
  if (!pass) ok_ = false;
}

void SmokeGcpScenarioBase::Log(const std::string& text) const { LogInfo("[%s] %s", tag_.c_str(), text.c_str()); }

// Starts both clocks of a phase: frames for letting the window draw, seconds for waiting on files.
// Step counts the frame before it calls Run, so the first call in a new phase sees 1: entered at
// frame 100, called again at 101.
void SmokeGcpScenarioBase::EnterPhase(int phase) {
  phase_ = phase;
  phaseStartFrame_ = frameCount_;
  phaseStart_ = Clock::now();
}

bool SmokeGcpScenarioBase::Finish() {
  verdict = ok_;
  Log(std::string("end: ") + (ok_ ? "PASS" : "FAIL"));
  return true;
}

double SmokeGcpScenarioBase::PhaseSeconds() const {
  return std::chrono::duration<double>(Clock::now() - phaseStart_).count();
}

// Only makes the path. The picture is asked for by putting it into screenshotRequest, which Step
// empties at the start of the next frame.
std::string SmokeGcpScenarioBase::Shot(const std::string& name) const {
  return PathToUtf8(projectFolder_ / "shots" / (name + ".bmp"));
}

// True when Run may work. On false the caller looks at "ended": still waiting, or the run is over
// with a failed check. Phase 0 checks the folder and asks for the project, phase 1 waits for it,
// and later phases pass straight through.
bool SmokeGcpScenarioBase::Opened(AppShell& shell, bool* ended) {
  *ended = false;
  if (phase_ == 0) {
    if (frameCount_ < 3) return false;
    // The scenarios write the ground point files and may shorten the block:
    // a project with ground points of its own is not theirs to change.
    std::error_code ec;
    if (!fs::is_regular_file(projectFolder_ / "manifest.json", ec)) {
      Check(false, "a project at " + PathToUtf8(projectFolder_));
      *ended = Finish();
      return false;
    }
    if (fs::exists(GroundPointsPath(projectFolder_), ec) || fs::exists(GroundMeasuresPath(projectFolder_), ec)) {
      Check(false, "a project without ground points of its own (the run writes them): " +
                       PathToUtf8(GroundPointsPath(projectFolder_)));
      *ended = Finish();
      return false;
    }
    fs::create_directories(projectFolder_ / "shots", ec);
    shell.settings.denseAskOnOpen = false;
    shell.commandLineProject.Set(projectFolder_);
    EnterPhase(1);
    return false;
  }
  if (phase_ != 1) return true;
  // Tested before the readiness, so a project that is ready only after 120 seconds fails as well.
  if (PhaseSeconds() > 120) {
    Check(false, "the project open with its block and ground points within 2 minutes");
    *ended = Finish();
    return false;
  }
  const ImageStereoPanel& stereo = *shell.stereo.panel;
  // Being open is not enough: the session and the points panel must both be on this folder, or the
  // checks would run on the lists of another project. A wait still shown by the opening progress
  // holds the run back too.
  const bool open = shell.ProjectOpen() && shell.session.FolderIfOpen() == projectFolder_ && stereo.block &&
                    shell.triangulationWindows.GroundPoints() && shell.triangulationWindows.GroundPoints()->projectFolder == projectFolder_ &&
                    !(shell.projectWindows.openProgress.active && shell.projectWindows.openProgress.waitStartedAt >= 0);
  if (!open || frameCount_ - phaseStartFrame_ < 30) return false;
  // The ground estimate gives the height the points are put at.
  if (!stereo.EstimatedGround().done && PhaseSeconds() < 30) return false;
  return true;
}

bool SmokeGcpScenarioBase::Step(AppShell& shell) {
  // Emptied first, so that a request made in one frame is not repeated in the next.
  screenshotRequest.clear();
  ++frameCount_;
  bool ended = false;
  if (!Opened(shell, &ended)) return ended;
  // The panel is dereferenced only here, after Opened has found it. The block is passed as a
  // pointer and is null when the stereo panel has none.
  return Run(shell, *shell.triangulationWindows.GroundPoints(), shell.stereo.panel->block ? &*shell.stereo.panel->block : nullptr,
             frameCount_ - phaseStartFrame_);
}

// Makes points whose truth is known. From each enabled image in turn a ray near the centre is cut
// with the reference height, and the ground position is projected into all enabled images to find
// who sees it and at which pixel. An image gives one point at most, so fewer than wanted may come
// back.
std::vector<SmokeGroundPoint> SmokeGcpScenarioBase::MakePoints(AppShell& shell, int wanted,
                                                               const std::string& prefix) const {
  std::vector<SmokeGroundPoint> out;
  const ImageStereoPanel& stereo = *shell.stereo.panel;
  if (!stereo.block) return out;
  const pg::PhotoBlock& block = *stereo.block;
  const double height = stereo.ReferenceHeight();
  const int n = static_cast<int>(block.images.size());
  for (int i = 0; i < n && static_cast<int>(out.size()) < wanted; ++i) {
    const pg::FrameCamera* camera = block.CameraOf(i);
    if (!camera || !block.images[i].enabled) continue;
    // A little off the centre, so that no two points share a spot.
    const pg::Vec2 centre{camera->widthPx * (0.45 + 0.03 * static_cast<double>(out.size())),
                          camera->heightPx * (0.5 - 0.02 * static_cast<double>(out.size()))};
    // The start moves with the number of points already kept. In an image of 4000 by 3000 pixels
    // the first point starts at (1800, 1500) and the second at (1920, 1440).
    const std::optional<pg::CurvedRay> ray = pg::PixelToCurvedRay(*camera, block.images[i].pose, centre, true);
    const std::optional<pg::Vec3> ground = ray ? pg::RayAtHeight(*ray, height) : std::nullopt;
    if (!ground) continue;
    SmokeGroundPoint p;
    // Numbered by the points kept and not by the images, so the names run on without gaps even
    // when images are passed over.
    p.name = prefix + std::to_string(out.size() + 1);
    p.position = *ground;
    for (int j = 0; j < n; ++j) {
      const pg::FrameCamera* other = block.CameraOf(j);
      if (!other || !block.images[j].enabled) continue;
      const std::optional<pg::Vec2> pixel = pg::WorldToPixel(*other, block.images[j].pose, p.position, true);
      if (pixel && InsideImage(*other, *pixel)) p.seen.push_back({j, *pixel});
    }
    // One image gives only a direction, so a position needs two. A point dropped here leaves its
    // name to the next image's try.
    if (p.seen.size() >= 2) out.push_back(std::move(p));
  }
  return out;
}

// --- Reload ---

SmokeGcpReloadScenario::SmokeGcpReloadScenario(fs::path projectFolder)
    : SmokeGcpScenarioBase("smoke-gcp-reload", std::move(projectFolder)) {}

// Phases 1 and 3 write the point files and the phases after them wait until the panel has noticed.
// Phase 4 shortens the block file and only phase 6 puts it back, so nothing in between may end the
// run early.
bool SmokeGcpReloadScenario::Run(AppShell& shell, GroundPointsPanel& panel, const pg::PhotoBlock* block,
                                 int inPhase) {
  switch (phase_) {
    case 1: {
      points_ = MakePoints(shell, 3, "R");
      Check(points_.size() >= 2, "ground points seen by two images or more: " + std::to_string(points_.size()));
      if (points_.size() < 2) return Finish();
      // Written as another program would: plain text, line feeds, comments.
      std::error_code ec;
      fs::create_directories(GroundPointsPath(projectFolder_).parent_path(), ec);
      {
        // The inner blocks close each stream at their end, so both files are complete on disk
        // before the panel is looked at again.
        std::ofstream out(GroundPointsPath(projectFolder_), std::ios::binary);
        out << "# from the survey\n";
        for (size_t k = 0; k < points_.size(); ++k) {
          const SmokeGroundPoint& p = points_[k];
          // The last point becomes a check point and the others control points, which phase 2
          // tells apart by first and last. Four decimals keep the rounding at 0.00005 m, far below
          // the 0.05 m allowed later.
          out << p.name << ' ' << Fixed(p.position.x, 4) << ' ' << Fixed(p.position.y, 4) << ' '
              << Fixed(p.position.z, 4) << (k + 1 == points_.size() ? " check" : " gcp") << '\n';
        }
      }
      {
        std::ofstream out(GroundMeasuresPath(projectFolder_), std::ios::binary);
        for (const SmokeGroundPoint& p : points_) {
          for (const SmokeGroundPoint::Seen& s : p.seen) {
            // The file names an image by its label, while the points made here hold its index in
            // the block.
            out << p.name << ' ' << block->images[s.image].label << ' ' << Fixed(s.pixel.x) << ' '
                << Fixed(s.pixel.y) << '\n';
            ++measuresWritten_;
          }
        }
      }
      Log(std::to_string(points_.size()) + " points and " + std::to_string(measuresWritten_) +
          " measurements written beside the open project");
      shell.triangulationWindows.SetGroundPointsOpen(true);
      EnterPhase(2);
      return false;
    }
    case 2: {
      // Two files are read, so both counts must agree before the phase goes on. After 5 seconds
      // the check is made anyway and records the failure.
      const bool read = panel.points.size() == points_.size() &&
                        static_cast<int>(panel.measures.size()) == measuresWritten_;
      if (!read && PhaseSeconds() < 5) return false;
      Check(read, "the points written by another program read in " + Fixed(PhaseSeconds(), 1) + " s (" +
                      std::to_string(panel.points.size()) + " points, " + std::to_string(panel.measures.size()) +
                      " measurements)");
      if (!read) return Finish();
      const int usable = panel.UsableCount();
      // The count is asked twice, from the panel's lists and from the project folder, because both
      // have to come to the same answer.
      Check(usable == static_cast<int>(points_.size()) && CountUsableGroundPoints(projectFolder_) == usable,
            "usable points in the window and in the files: " + std::to_string(usable));
      // Relies on the panel keeping the order of the file.
      Check(panel.points.back().isCheck && !panel.points.front().isCheck, "control and check points told apart");
      double worst = 0;
      for (const SmokeGroundPoint& p : points_) worst = std::max(worst, PositionError(panel, *block, p));
      Check(worst < 0.05, "the measurements meet where the points were put (worst " + Fixed(worst) + " m)");
      EnterPhase(3);
      return false;
    }
    case 3: {
      if (inPhase < 20) return false;
      screenshotRequest = Shot("gcp_reload_01_points");
      // Another program takes the first point's measurements away, its list kept.
      const std::string gone = points_.front().name;
      // Opening the file this way empties it. Tabs and carriage returns replace the blanks and
      // bare line feeds of the first writing, so both forms are tried.
      std::ofstream out(GroundMeasuresPath(projectFolder_), std::ios::binary);
      out << "# edited elsewhere\n";
      measuresAfterEdit_ = 0;
      for (const SmokeGroundPoint& p : points_) {
        if (p.name == gone) continue;
        for (const SmokeGroundPoint::Seen& s : p.seen) {
          out << p.name << '\t' << block->images[s.image].label << '\t' << Fixed(s.pixel.x) << '\t'
              << Fixed(s.pixel.y) << "\r\n";
          ++measuresAfterEdit_;
        }
      }
      EnterPhase(4);
      return false;
    }
    case 4: {
      // The first point was seen by at least two images, so the new count is smaller than the old
      // one. An equal count therefore proves that the file was read again.
      const bool read = static_cast<int>(panel.measures.size()) == measuresAfterEdit_;
      if (!read && PhaseSeconds() < 5) return false;
      Check(read && panel.points.size() == points_.size() && MeasuresOf(panel, points_.front().name) == 0,
            "the measurements alone changed elsewhere, read again in " + Fixed(PhaseSeconds(), 1) + " s");
      // The number of images, the last label and the generation are taken now, because the
      // shortening below replaces the block they come from.
      imagesBefore_ = static_cast<int>(block->images.size());
      droppedLabel_ = block->images.back().label;
      const int generation = shell.stereo.panel->blockGeneration;
      // The block file is put back as it was at the end.
      {
        // Read as raw bytes, and before KeepFirstImages overwrites the same file.
        std::ifstream in(shell.stereo.panel->blockFile, std::ios::binary);
        blockBefore_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      Check(!KeepFirstImages(shell, imagesBefore_), "a block not shortened to as many images as it has");
      const bool shortened = KeepFirstImages(shell, imagesBefore_ - 1);
      // Fetched again: the pointer handed to Run was taken before the block was loaded anew.
      const pg::PhotoBlock* now = shell.stereo.panel->block ? &*shell.stereo.panel->block : nullptr;
      Check(shortened && now && static_cast<int>(now->images.size()) == imagesBefore_ - 1 &&
                shell.stereo.panel->blockGeneration != generation,
            "the block shortened to its first " + std::to_string(imagesBefore_ - 1) + " images and loaded again");
      EnterPhase(5);
      return false;
    }
    case 5: {
      if (inPhase < 20) return false;
      // Measurements on the image that left the block stay in the list and in
      // the file: they come back with the image.
      int written = 0, kept = 0;
      // Starts at the second point, since phase 3 removed the first one's measurements. The image
      // that left had the last index: of 8 images, index 7.
      for (size_t k = 1; k < points_.size(); ++k) {
        for (const SmokeGroundPoint::Seen& s : points_[k].seen) written += s.image == imagesBefore_ - 1 ? 1 : 0;
      }
      for (const GcpMeasure& m : panel.measures) kept += m.image == droppedLabel_ ? 1 : 0;
      // Asking for more than none makes the comparison mean something: without a measurement on
      // the lost image, 0 kept of 0 would prove nothing.
      Check(static_cast<int>(panel.measures.size()) == measuresAfterEdit_ &&
                DataLines(GroundMeasuresPath(projectFolder_)) == measuresAfterEdit_ && written > 0 && kept == written,
            "every measurement kept with the shorter block (" + std::to_string(panel.measures.size()) + ", " +
                std::to_string(kept) + " of them on " + droppedLabel_ + ", left out)");
      int placed = 0, near = 0;
      for (size_t k = 1; k < points_.size(); ++k) {
        int onBlock = 0;
        for (const SmokeGroundPoint::Seen& s : points_[k].seen) onBlock += s.image < imagesBefore_ - 1 ? 1 : 0;
        // A point left with fewer than two images cannot be placed, so it is not counted among
        // those that should be.
        if (onBlock < 2 || !block) continue;
        ++placed;
        near += PositionError(panel, *block, points_[k]) < 0.05 ? 1 : 0;
      }
      Check(placed == near, "points still on two images placed from them alone: " + std::to_string(near) + " of " +
                                std::to_string(placed));
      EnterPhase(6);
      return false;
    }
    case 6: {
      // The picture is asked for at frame 10 and the full block comes back at frame 13, so that
      // the picture still shows the shorter one.
      if (inPhase == 10) screenshotRequest = Shot("gcp_reload_02_shorter_block");
      if (inPhase <= 12) return false;
      const base::Status restored = base::WriteFileAtomic(shell.stereo.panel->blockFile, blockBefore_);
      Check(!blockBefore_.empty() && restored.ok(), "the block file put back as it was");
      // Loaded after the writing, so that the panel ends on the full block again and not on the
      // shortened one.
      shell.stereo.panel->LoadBlock(shell.ProjectFolder());
      return Finish();
    }
    default:
      return Finish();
  }
}

// --- Edit ---

SmokeGcpEditScenario::SmokeGcpEditScenario(fs::path projectFolder)
    : SmokeGcpScenarioBase("smoke-gcp-edit", std::move(projectFolder)) {}

// Each phase changes the points through the panel and then looks at them twice, in the panel's
// lists and in the project's files: import, clicks, switching off and deleting, and at last
// reading everything again.
bool SmokeGcpEditScenario::Run(AppShell& shell, GroundPointsPanel& panel, const pg::PhotoBlock* block,
                               int inPhase) {
  // A second panel, made anew for each call, reads the project's files, so it cannot repeat what
  // the first one merely holds in memory. The pair holds copies: points first, measurements
  // second.
  auto readBack = [&] {
    GroundPointsPanel files;
    files.SetProject(projectFolder_);
    return std::make_pair(files.points, files.measures);
  };
  switch (phase_) {
    case 1: {
      points_ = MakePoints(shell, 2, "E");
      Check(points_.size() == 2, "two ground points seen by two images or more");
      // Both points are needed, because the list and the checks below use the names E1 and E2 as
      // they stand.
      if (points_.size() != 2) return Finish();
      shell.triangulationWindows.SetGroundPointsOpen(true);
      // A survey list as it comes: a header, decimal commas, semicolons, a
      // point without a name and a check point.
      const fs::path list = projectFolder_ / "shots" / "gcp_edit_list.txt";
      {
        // Turns 1234.5 into "1234,500".
        auto comma = [](double v) {
          std::string t = Fixed(v, 3);
          for (char& c : t) c = c == '.' ? ',' : c;
          return t;
        };
        std::ofstream out(list, std::ios::binary);
        const pg::Vec3 a = points_[0].position, b = points_[1].position;
        out << "Name East North Height\r\n";
        out << "E1;" << comma(a.x) << ';' << comma(a.y) << ';' << comma(a.z) << "\r\n";
        // The row without a name; the check below expects to find it as P1. Three metres to the
        // east and north keep it apart from E2.
        out << Fixed(b.x + 3) << ' ' << Fixed(b.y + 3) << ' ' << Fixed(b.z) << "\r\n";
        out << "E2 " << Fixed(b.x) << ' ' << Fixed(b.y) << ' ' << Fixed(b.z) << " check\r\n";
      }
      panel.Import(list, block);
      const int e1 = FindPoint(panel, "E1"), e2 = FindPoint(panel, "E2"), p1 = FindPoint(panel, "P1");
      // The indices are tested before they are used, so a name that was not imported fails the
      // check and is never looked up. Three decimals in the list round by 0.0005 m at most, within
      // the 0.001 m allowed.
      Check(panel.importError.empty() && panel.points.size() == 3 && e1 >= 0 && e2 >= 0 && p1 >= 0 &&
                !panel.points[e1].isCheck && panel.points[e2].isCheck &&
                std::abs(panel.points[e1].x - points_[0].position.x) < 0.001,
            "a survey list imported: " + std::to_string(panel.points.size()) + " points (" + panel.importResult +
                panel.importError + ")");
      // Nothing was saved explicitly, so the import itself must have written the file.
      Check(readBack().first.size() == panel.points.size(), "the imported points in the project's file");
      EnterPhase(2);
      return false;
    }
    case 2: {
      if (inPhase < 10) return false;
      // The operator picks E1 and clicks it on the two images nearest their centre.
      panel.selectedPoint = FindPoint(panel, "E1");
      panel.SelectPoint(*block);
      Check(panel.imageList.size() >= 2, "E1 listed on " + std::to_string(panel.imageList.size()) + " images");
      if (panel.imageList.size() < 2) return Finish();
      // The clicks land exactly where the surveyed position projects, so any distance found
      // afterwards comes from the panel's own way of placing the point.
      for (int k = 0; k < 2; ++k) {
        const int image = panel.imageList[k].imageIndex;
        const auto truth =
            pg::WorldToPixel(*block->CameraOf(image), block->images[image].pose, points_[0].position, true);
        if (truth) panel.MeasureAt(*block, image, truth->x, truth->y);
      }
      Check(MeasuresOf(panel, "E1") == 2 && panel.UsableCount() == 1 && CountUsableGroundPoints(projectFolder_) == 1,
            "E1 measured by two clicks, usable in the window and in the files");
      const double error = PositionError(panel, *block, points_[0]);
      Check(error < 0.05, "E1 placed from its clicks " + Fixed(error) + " m from its survey");
      // A second click on the same image replaces the measurement.
      const int first = panel.imageList[0].imageIndex;
      const auto truth =
          pg::WorldToPixel(*block->CameraOf(first), block->images[first].pose, points_[0].position, true);
      if (!truth) return Finish();
      // Half a pixel is far more than the 0.002 allowed below, so the old value cannot pass for
      // the new one. The rows are counted too, as a second row beside the first would be an
      // addition and not a replacement.
      panel.MeasureAt(*block, first, truth->x + 0.5, truth->y);
      const auto files = readBack();
      int onFirst = 0;
      double x = 0;
      for (const GcpMeasure& m : files.second) {
        if (m.point == "E1" && m.image == block->images[first].label) {
          ++onFirst;
          x = m.x;
        }
      }
      Check(MeasuresOf(panel, "E1") == 2 && onFirst == 1 && std::abs(x - (truth->x + 0.5)) < 0.002,
            "a second click on the same image replaces the measurement, in the file too");
      // And a third puts it back where the point is.
      panel.MeasureAt(*block, first, truth->x, truth->y);
      EnterPhase(3);
      return false;
    }
    case 3: {
      if (inPhase < 10) return false;
      screenshotRequest = Shot("gcp_edit_01_measured");
      // The window's on/off switch: the point stays, out of the orientation.
      const int e1 = FindPoint(panel, "E1");
      panel.points[e1].off = true;
      // The flag is set directly in the list, so it reaches the file only through this call.
      panel.Save();
      auto files = readBack();
      // The panel's index is used on the list read back as well, which holds because the file
      // keeps the panel's order.
      Check(panel.UsableCount() == 0 && CountUsableGroundPoints(projectFolder_) == 0 && files.first.size() == 3 &&
                files.first[e1].off && files.second.size() == panel.measures.size(),
            "E1 switched off: listed and measured, not usable");
      panel.points[e1].off = false;
      panel.Save();
      Check(CountUsableGroundPoints(projectFolder_) == 1, "E1 switched on again");
      // Deleting may move the points behind it, so the index of E1 is not used after this and the
      // next phase searches again.
      panel.DeletePoint("P1");
      files = readBack();
      bool p1Left = false;
      for (const GcpPoint& p : files.first) p1Left = p1Left || p.name == "P1";
      Check(!p1Left && files.first.size() == 2 && MeasuresOf(panel, "E1") == 2,
            "P1 deleted from the list and the file, E1 and its measurements kept");
      EnterPhase(4);
      return false;
    }
    case 4: {
      // The panel forgets the project; the shell gives it back on the next
      // frame and the lists are read from the files.
      if (inPhase == 1) {
        // Frame 1 comes once per phase, so the project is taken away a single time; the frames up
        // to 9 leave time for it to come back.
        panel.SetProject({});
        return false;
      }
      if (inPhase < 10) return false;
      const int e1 = FindPoint(panel, "E1"), e2 = FindPoint(panel, "E2");
      Check(panel.points.size() == 2 && e1 >= 0 && e2 >= 0 && panel.points[e2].isCheck && !panel.points[e1].off &&
                MeasuresOf(panel, "E1") == 2 && PositionError(panel, *block, points_[0]) < 0.05,
            "the edits read back when the project's points are read again");
      EnterPhase(5);
      return false;
    }
    case 5:
      if (inPhase == 10) {
        panel.selectedPoint = FindPoint(panel, "E1");
        screenshotRequest = Shot("gcp_edit_02_read_again");
      }
      // Ends at frame 13, three frames after the picture was asked for.
      return inPhase > 12 ? Finish() : false;
    default:
      return Finish();
  }
}

}  // namespace lumetra::selftest
