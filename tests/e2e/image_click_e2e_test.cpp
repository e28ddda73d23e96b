// The point clicked in the image window is the ground point shown under the
// pointer. The window shows the left photograph of the pair; where a tie point
// is seen in that photograph is found on the screen independently of the
// program: the photograph's features are matched into a picture of the
// screen (OpenCV's SIFT and a RANSAC homography), which maps the tie point's
// observation to the screen pixel that shows it. A click there gives, in the
// log's "[stereo] point", a ground point that must lie within 0.5 m of the tie
// point in X, Y and Z, with the automatic elevation continuous (the images
// measure the mark) and on request (nothing is measured at the click: the
// ground surface along the pixel's ray gives the point).
//
// A rendered block flown at a heading of 55 degrees, with its true tie points,
// runs in the suite; the seventeen drone photographs of seneca_repeat
// oriented by trianor from the new-project window, with the tie points of its
// points3D.txt, run with LUMETRA_DESK_REAL_TRIANOR (minutes of orientation,
// made once into the build folder and kept).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "base/json.h"
#include "desk.h"
#include "new_project_steps.h"
#include "project/layout.h"
#include "project/storage.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"
#include "tests/support/text_count.h"

namespace lumetra::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;

constexpr double kTolerance = 0.5;  // metres, on each axis
// Tie points closer than this to the window's edge are not clicked.
constexpr int kEdge = 40;
constexpr seconds kWait{60};
// A tie point and where the left photograph sees it (source pixels).
struct ObservedTie {
  std::array<double, 3> ground{};
  double x = 0, y = 0;
};

// The photograph's features, found once.
struct PhotoFeatures {
  double scale = 1;  // the features' pixels per photograph pixel
  std::vector<cv::KeyPoint> points;
  cv::Mat descriptors;
};

PhotoFeatures FeaturesOf(const fs::path& photo) {
  PhotoFeatures f;
  cv::Mat grey = cv::imread(photo.string(), cv::IMREAD_GRAYSCALE);
  if (grey.empty()) return f;
  // About the size the window shows it at, so that the features meet.
  const int side = std::max(grey.cols, grey.rows);
  if (side > 1600) {
    f.scale = 1600.0 / side;
    cv::resize(grey, grey, cv::Size(), f.scale, f.scale, cv::INTER_AREA);
  } else if (side < 1000) {
    f.scale = 2;
    cv::resize(grey, grey, cv::Size(), f.scale, f.scale, cv::INTER_CUBIC);
  }
  cv::SIFT::create(8000)->detectAndCompute(grey, cv::noArray(), f.points, f.descriptors);
  return f;
}

// The screen pixel that shows each photograph pixel, from the picture of the
// image window's canvas. The window shows the image without its lens
// distortion: a pixel is mapped by the affine fit of the agreeing features
// nearest to it, not by one map of the whole picture.
struct ScreenMap {
  std::vector<cv::Point2f> photo, screen;  // the features that agree with one homography
  std::optional<std::array<double, 2>> Map(double x, double y) const {
    std::vector<size_t> order(photo.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto distance = [&](size_t i) { return std::hypot(photo[i].x - x, photo[i].y - y); };
    const size_t n = std::min<size_t>(order.size(), 40);
    std::partial_sort(order.begin(), order.begin() + n, order.end(),
                      [&](size_t a, size_t b) { return distance(a) < distance(b); });
    std::vector<cv::Point2f> from, to;
    for (size_t i = 0; i < n; ++i) from.push_back(photo[order[i]]), to.push_back(screen[order[i]]);
    const cv::Mat a = cv::estimateAffine2D(from, to, cv::noArray(), cv::RANSAC, 1.0);
    if (a.empty()) return std::nullopt;
    return std::array<double, 2>{a.at<double>(0, 0) * x + a.at<double>(0, 1) * y + a.at<double>(0, 2),
                                 a.at<double>(1, 0) * x + a.at<double>(1, 1) * y + a.at<double>(1, 2)};
  }
  int inliers() const { return static_cast<int>(photo.size()); }
};

std::optional<ScreenMap> PhotoOnScreen(const PhotoFeatures& photo, const Picture& shot) {
  if (photo.points.size() < 20) return std::nullopt;
  const int x0 = kImageLeft + 4, y0 = kImageTop + 30, x1 = kImageRight - 4, y1 = kImageBottom - 4;
  cv::Mat rgb(shot.height, shot.width, CV_8UC3, const_cast<unsigned char*>(shot.rgb.data()));
  cv::Mat grey;
  cv::cvtColor(rgb(cv::Rect(x0, y0, x1 - x0, y1 - y0)), grey, cv::COLOR_RGB2GRAY);
  const double up = 2;  // the window's picture enlarged for the features
  cv::resize(grey, grey, cv::Size(), up, up, cv::INTER_CUBIC);
  std::vector<cv::KeyPoint> points;
  cv::Mat descriptors;
  cv::SIFT::create(4000)->detectAndCompute(grey, cv::noArray(), points, descriptors);
  if (points.size() < 20) return std::nullopt;
  std::vector<std::vector<cv::DMatch>> knn;
  cv::BFMatcher(cv::NORM_L2).knnMatch(photo.descriptors, descriptors, knn, 2);
  std::vector<cv::Point2f> from, to;
  for (const auto& m : knn) {
    if (m.size() < 2 || m[0].distance > 0.75f * m[1].distance) continue;
    const cv::Point2f a = photo.points[static_cast<size_t>(m[0].queryIdx)].pt;
    const cv::Point2f b = points[static_cast<size_t>(m[0].trainIdx)].pt;
    from.emplace_back(a.x / static_cast<float>(photo.scale), a.y / static_cast<float>(photo.scale));
    to.emplace_back(static_cast<float>(b.x / up + x0), static_cast<float>(b.y / up + y0));
  }
  if (from.size() < 20) return std::nullopt;
  cv::Mat mask;
  if (cv::findHomography(from, to, cv::RANSAC, 3.0, mask, 4000, 0.999).empty()) return std::nullopt;
  ScreenMap map;
  for (size_t i = 0; i < from.size(); ++i) {
    if (mask.at<unsigned char>(static_cast<int>(i))) map.photo.push_back(from[i]), map.screen.push_back(to[i]);
  }
  if (map.inliers() < 40) return std::nullopt;
  return map;
}

// The left eye's image of the pair the program opened last.
std::string LeftImageLabel(const std::string& log) {
  std::smatch m;
  std::string left;
  const std::regex pair(R"(\[image-stereo\] pair (\S+) - (\S+), base [^\n]*)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), pair); it != std::sregex_iterator(); ++it) {
    const std::string line = (*it)[0];
    left = line.find("(swapped)") != std::string::npos ? (*it)[2].str() : (*it)[1].str();
  }
  return left;
}

// Up to `count` of the ties, spread over the photograph: each next one the
// farthest from those already taken.
std::vector<ObservedTie> Spread(std::vector<ObservedTie> ties, size_t count) {
  std::vector<ObservedTie> taken;
  if (ties.empty()) return taken;
  double cx = 0, cy = 0;
  for (const auto& t : ties) cx += t.x / ties.size(), cy += t.y / ties.size();
  auto first = std::min_element(ties.begin(), ties.end(), [&](const auto& a, const auto& b) {
    return std::hypot(a.x - cx, a.y - cy) < std::hypot(b.x - cx, b.y - cy);
  });
  taken.push_back(*first);
  while (taken.size() < count) {
    double best = -1;
    const ObservedTie* next = nullptr;
    for (const auto& t : ties) {
      double nearest = 1e300;
      for (const auto& k : taken) nearest = std::min(nearest, std::hypot(t.x - k.x, t.y - k.y));
      if (nearest > best) best = nearest, next = &t;
    }
    if (!next || best < 1) break;
    taken.push_back(*next);
  }
  return taken;
}

struct Clicked {
  ObservedTie tie;
  std::array<double, 3> point{};
  bool fromSurface = false;  // the ground surface along the ray gave it at the click
  bool refused = false;      // the images' last measurement before the click was refused
};

// Each tie point clicked where the window shows it: the pointer is brought
// onto it (the picture moves as the mark's height changes, so the place is
// found again after each move), then clicked. Call under
// ASSERT_NO_FATAL_FAILURE.
void ClickTies(VirtualDesk& desk, ProgramRun& run, StepPictures& pictures, const PhotoFeatures& photo,
               const std::vector<ObservedTie>& candidates, size_t wanted, const std::string& step,
               std::vector<Clicked>* clicked) {
  std::optional<Picture> shot = pictures.Take(desk, step + "-window");
  ASSERT_TRUE(shot.has_value());
  std::optional<ScreenMap> map = PhotoOnScreen(photo, *shot);
  ASSERT_TRUE(map.has_value()) << "the photograph is not found in the image window";
  std::vector<ObservedTie> visible;
  for (const ObservedTie& t : candidates) {
    const auto s = map->Map(t.x, t.y);
    if (s && (*s)[0] > kImageLeft + kEdge && (*s)[0] < kImageRight - kEdge && (*s)[1] > kImageTop + kEdge + 30 &&
        (*s)[1] < kImageBottom - kEdge) {
      visible.push_back(t);
    }
  }
  const std::vector<ObservedTie> chosen = Spread(visible, wanted);
  ASSERT_GE(chosen.size(), std::min<size_t>(wanted, 4)) << visible.size() << " tie points in the window";
  for (const ObservedTie& tie : chosen) {
    std::array<int, 2> at{-1, -1};
    for (int round = 0; round < 4; ++round) {
      const auto s = map->Map(tie.x, tie.y);
      ASSERT_TRUE(s.has_value());
      const std::array<int, 2> next{static_cast<int>(std::lround((*s)[0])), static_cast<int>(std::lround((*s)[1]))};
      if (next == at) break;
      at = next;
      desk.Move(at[0], at[1]);
      // The mark comes to rest there and the automatic elevation answers.
      desk.WaitFrames(8, milliseconds(1500));
      shot = desk.Grab();
      ASSERT_TRUE(shot.has_value());
      map = PhotoOnScreen(photo, *shot);
      ASSERT_TRUE(map.has_value()) << "the photograph is lost from the image window";
    }
    const size_t points = Occurrences(run.Log(), "[stereo] point ");
    const size_t surface = Occurrences(run.Log(), "[autoz] click: the ground surface along");
    desk.Click(at[0], at[1]);
    for (int i = 0; i < 100 && Occurrences(run.Log(), "[stereo] point ") <= points; ++i)
      desk.WaitFrames(2, milliseconds(200));
    const std::optional<std::array<double, 3>> p = LoggedPoint(run.Log(), "[stereo] point ");
    ASSERT_TRUE(p.has_value() && Occurrences(run.Log(), "[stereo] point ") > points) << run.Log();
    const std::string log = run.Log();
    const size_t last = log.rfind("[autoz] continuous ");
    const std::string verdict = last == std::string::npos ? "" : log.substr(last, log.find('\n', last) - last);
    const bool refused = verdict.find("images refused") != std::string::npos ||
                         verdict.find("elevation kept") != std::string::npos;
    clicked->push_back({tie, *p, Occurrences(log, "[autoz] click: the ground surface along") > surface, refused});
    std::printf("[image-click] %s tie %.3f %.3f %.3f at photo %.1f %.1f, screen %d %d (%d inliers): "
                "%.3f %.3f %.3f (%+.3f %+.3f %+.3f)%s\n",
                step.c_str(), tie.ground[0], tie.ground[1], tie.ground[2], tie.x, tie.y, at[0], at[1], map->inliers(),
                (*p)[0], (*p)[1], (*p)[2], (*p)[0] - tie.ground[0], (*p)[1] - tie.ground[1], (*p)[2] - tie.ground[2],
                clicked->back().fromSurface ? " from the surface at the click"
                : clicked->back().refused   ? " refused by the images"
                                            : "");
  }
  pictures.Take(desk, step + "-clicked");
}

void ExpectOnTheTies(const std::vector<Clicked>& clicked) {
  for (const Clicked& c : clicked) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(c.point[k], c.tie.ground[k], kTolerance)
          << "axis " << k << " of the tie point " << c.tie.ground[0] << " " << c.tie.ground[1] << " "
          << c.tie.ground[2] << " seen at " << c.tie.x << " " << c.tie.y << (c.fromSurface ? " (surface)" : "");
    }
  }
}

// The walk on an open project whose pair shows: the clicks with the automatic
// elevation continuous, then on request (the drawing toolbar's button).
void ClickTheTiesInBothModes(VirtualDesk& desk, ProgramRun& run, StepPictures& pictures, const fs::path& photo,
                             const std::vector<ObservedTie>& ties, size_t wanted) {
  const PhotoFeatures features = FeaturesOf(photo);
  ASSERT_GE(features.points.size(), 100u) << photo;
  std::vector<Clicked> continuous, onRequest;
  ASSERT_NO_FATAL_FAILURE(ClickTies(desk, run, pictures, features, ties, wanted, "continuous", &continuous));
  desk.Move((kImageLeft + kImageRight) / 2, (kImageTop + kImageBottom) / 2);
  desk.WaitFrames(4, milliseconds(800));
  desk.Click(kAutoZButtonX, kAutoZButtonY);
  ASSERT_TRUE(run.WaitForLog("[autoz] mode on request", kWait)) << run.Log();
  ASSERT_NO_FATAL_FAILURE(ClickTies(desk, run, pictures, features, ties, wanted, "on-request", &onRequest));
  ExpectOnTheTies(continuous);
  ExpectOnTheTies(onRequest);
  // On request nothing is measured at a click without a command: each point
  // comes from the ground surface along its pixel's ray.
  for (const Clicked& c : onRequest) EXPECT_TRUE(c.fromSurface);
  // Continuous: the images measured some of the points and refused others.
  const auto refused = std::count_if(continuous.begin(), continuous.end(), [](const Clicked& c) { return c.refused; });
  std::printf("[image-click] continuous: %ld of %zu refused by the images\n", static_cast<long>(refused),
              continuous.size());
  EXPECT_LT(refused, static_cast<long>(continuous.size()));
}

// The tie points of the synthetic truth seen in the labelled image.
std::vector<ObservedTie> SyntheticTies(const fs::path& file, const std::string& label) {
  std::vector<ObservedTie> ties;
  const nlohmann::json root = nlohmann::json::parse(ReadText(file), nullptr, false);
  if (!root.is_object() || !root.contains("points")) return ties;
  for (const auto& p : root["points"]) {
    for (const auto& o : p["observations"]) {
      if (o.value("label", "") != label) continue;
      ties.push_back({{p["x"].get<double>(), p["y"].get<double>(), p["z"].get<double>()}, o["x"].get<double>(),
                      o["y"].get<double>()});
    }
  }
  return ties;
}

// The tie points of a COLMAP model (cameras.txt, images.txt, points3D.txt in
// `folder`) observed in the image whose file is named after the label.
std::vector<ObservedTie> ColmapTies(const fs::path& folder, const std::string& label) {
  std::map<long, std::array<double, 3>> points;
  std::ifstream in(folder / "points3D.txt");
  for (std::string line; std::getline(in, line);) {
    long id = 0;
    std::array<double, 3> p{};
    if (!line.empty() && line[0] != '#' && std::sscanf(line.c_str(), "%ld %lf %lf %lf", &id, &p[0], &p[1], &p[2]) == 4)
      points[id] = p;
  }
  std::vector<ObservedTie> ties;
  std::ifstream images(folder / "images.txt");
  for (std::string line; std::getline(images, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream head(line);
    std::string field, name;
    for (int i = 0; i < 9; ++i) head >> field;
    head >> name;
    std::string observations;
    std::getline(images, observations);
    if (fs::path(name).stem().string() != label) continue;
    std::istringstream obs(observations);
    double x = 0, y = 0;
    long id = 0;
    while (obs >> x >> y >> id) {
      const auto p = points.find(id);
      if (id >= 0 && p != points.end()) ties.push_back({p->second, x, y});
    }
  }
  return ties;
}

// The file in the folder (or below it) whose name without its extension is the label.
fs::path FileNamed(const fs::path& folder, const std::string& label) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file() && it->path().stem().string() == label) return it->path();
  }
  return {};
}

void WriteSettings(const fs::path& home) {
  fs::create_directories(home / "Lumetra");
  std::ofstream(home / "Lumetra" / "settings.json") << "{\"denseAskOnOpen\": false, \"stereoAutoZMode\": 2}\n";
}

// The program on the project, until its pair shows in the image window.
void OpenUntilThePairShows(VirtualDesk& desk, ProgramRun& run, StepPictures& pictures, const fs::path& project) {
  ASSERT_TRUE(run.Start({project.string()})) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[open-project] " + project.string() + ": open in", seconds(120))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[image-stereo] pair ", seconds(120))) << run.Log();
  // The navigation surface, which the points the images do not measure
  // follow, and its photo mosaic after it (made, or read when made before).
  ASSERT_TRUE(run.WaitForLog("[surface-texture] ", seconds(300))) << run.Log();
  desk.WaitFrames(6, milliseconds(1500));
  desk.Click(kAnalysisCloseX, kAnalysisCloseY);
  const std::optional<Picture> shown = pictures.TakeWhen(
      desk, "pair-shown",
      [](const Picture& p) { return p.GreySpread(kImageLeft, kImageTop, kImageRight, kImageBottom) > 20.0; },
      milliseconds(60000));
  ASSERT_TRUE(shown.has_value());
}

class ImageClickDesk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk_.problem().empty()) GTEST_SKIP() << desk_.problem();
    project::SetManifestEngineName("Lumetra");
  }
  VirtualDesk desk_;
  TestFolder tmp_;
};

// A rendered block whose strip runs at 55 degrees from east (the photographs
// turned on the ground as the drone's are), with its exact tie points.
TEST_F(ImageClickDesk, TiePointsOfATurnedBlockClickedInTheImageWindowGiveTheirGroundPoints) {
  StepPictures pictures("image-click-turned");
  const fs::path project =
      MakeSampleProject(tmp_ / "turned", {"--heading", "55", "--size", "960x720", "--prepare", "--project", "Turned"});
  ASSERT_FALSE(project.empty());
  const fs::path block = project::ProjectLayout::ActiveBlockJsonPath(project);
  const fs::path home = tmp_ / "home";
  WriteSettings(home);
  ProgramRun run(desk_, home);
  ASSERT_NO_FATAL_FAILURE(OpenUntilThePairShows(desk_, run, pictures, project));
  const std::string left = LeftImageLabel(run.Log());
  ASSERT_FALSE(left.empty()) << run.Log();
  const fs::path photo = FileNamed(block.parent_path() / "images", left);
  ASSERT_FALSE(photo.empty()) << left;
  const std::vector<ObservedTie> ties = SyntheticTies(block.parent_path() / "truth" / "tie_points.json", left);
  ASSERT_GT(ties.size(), 20u);
  ASSERT_NO_FATAL_FAILURE(ClickTheTiesInBothModes(desk_, run, pictures, photo, ties, 6));
  desk_.RequestClose(run.window);
  EXPECT_TRUE(run.Wait(seconds(60)).has_value()) << run.Log();
}

// The seventeen drone photographs of seneca_repeat (two strips at a heading
// of about 55 degrees), oriented by trianor from the new-project window; the
// oriented project is made once into <build>/e2e-cache and reopened after.
TEST_F(ImageClickDesk, SenecaTiePointsClickedInTheImageWindowGiveTheirGroundPoints) {
  if (!std::getenv("LUMETRA_DESK_REAL_TRIANOR")) GTEST_SKIP() << "the real orientation: set LUMETRA_DESK_REAL_TRIANOR";
  LUMETRA_REQUIRE_SHARED(photos, "data/photos/seneca_repeat");
  StepPictures pictures("image-click-seneca");
  const fs::path home = fs::absolute(ProgramFolder()).parent_path() / "e2e-cache" / "seneca-home";
  const fs::path project = home / "Documents" / "Lumetra" / "seneca_repeat";
  if (!fs::exists(home / ".complete")) {
    fs::remove_all(home);
    WriteSettings(home);
    ProgramRun orient(desk_, home);
    ASSERT_NO_FATAL_FAILURE(
        CreateProjectOfPhotographs(desk_, orient, pictures, photos, tmp_.path(), tmp_ / "unused", true, project));
    ASSERT_TRUE(orient.WaitForLog("[at] finished:", seconds(3600))) << orient.Log();
    ASSERT_THAT(orient.Log(), HasSubstr("[at] finished: exit 0, ok"));
    ASSERT_TRUE(orient.WaitForLog("[at] dataset imported into " + project.string(), seconds(600))) << orient.Log();
    ASSERT_TRUE(orient.WaitForLog("[surface-texture] made: ", seconds(600))) << orient.Log();
    orient.WaitForLog("[ortho] ortofoto di navigazione ", seconds(900));
    desk_.RequestClose(orient.window);
    ASSERT_TRUE(orient.Wait(seconds(120)).has_value()) << orient.Log();
    std::ofstream(home / ".complete") << "oriented\n";
  }
  WriteSettings(home);
  ProgramRun run(desk_, home);
  ASSERT_NO_FATAL_FAILURE(OpenUntilThePairShows(desk_, run, pictures, project));
  const std::string left = LeftImageLabel(run.Log());
  ASSERT_FALSE(left.empty()) << run.Log();
  const fs::path photo = FileNamed(photos, left);
  ASSERT_FALSE(photo.empty()) << left;
  std::vector<ObservedTie> ties;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(project / "dataset" / "orientamenti", ec)) {
    const std::vector<ObservedTie> found = ColmapTies(entry.path() / "at" / "colmap", left);
    ties.insert(ties.end(), found.begin(), found.end());
  }
  ASSERT_GT(ties.size(), 100u) << left;
  ASSERT_NO_FATAL_FAILURE(ClickTheTiesInBothModes(desk_, run, pictures, photo, ties, 8));
  desk_.RequestClose(run.window);
  EXPECT_TRUE(run.Wait(seconds(60)).has_value()) << run.Log();
}

}  // namespace
}  // namespace lumetra::e2e
