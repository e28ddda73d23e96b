#pragma once
// A desk of its own for the window program: a virtual X server with one
// 1920 x 1080 monitor and no window manager, the program started on it with a
// fresh per-user folder, the user's input as X test events (the same events a
// mouse and a keyboard make), and a picture of the screen for every step.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/virtual_display.h"

namespace lumetra::e2e {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  // Pixels of the rectangle that are "reddish" (r > 180, g < 90, b < 90).
  int CountRed(int x0, int y0, int x1, int y1) const;
  // The standard deviation of the grey values in the rectangle.
  double GreySpread(int x0, int y0, int x1, int y1) const;
  // Distinct colours in the rectangle (quantised to 4 bits a channel).
  int Colours(int x0, int y0, int x1, int y1) const;
  // Pixels of the rectangle whose colour differs from the other picture's.
  int Differing(const Picture& other, int x0, int y0, int x1, int y1) const;
};

// The close button of the project analysis window, which shows itself for every
// project opened (at the interface library's first place for a new window).
constexpr int kAnalysisCloseX = 981, kAnalysisCloseY = 71;

// The main menu bar's File and Cloud menus, where the first frame puts them on
// a 1920 x 1080 work area.
constexpr int kFileMenuX = 22, kFileMenuY = 10;
constexpr int kCloudMenuX = 601, kCloudMenuY = 12;
// File > Export drawing... on the open File menu.
constexpr int kExportCadX = 75, kExportCadY = 265;
// The command line's input, right of the longest prompt, and the image
// window, where the first frame puts them.
constexpr int kCommandInputX = 900, kCommandInputY = 1015;
constexpr int kImageLeft = 1510, kImageTop = 60, kImageRight = 1900, kImageBottom = 470;
// The drawing toolbar's automatic elevation button (continuous / on request).
constexpr int kAutoZButtonX = 1000, kAutoZButtonY = 80;

class VirtualDesk {
 public:
  VirtualDesk();
  ~VirtualDesk();
  VirtualDesk(const VirtualDesk&) = delete;
  VirtualDesk& operator=(const VirtualDesk&) = delete;

  // Empty when the desk is up; otherwise why not (the test then skips).
  const std::string& problem() const { return problem_; }
  std::string displayName() const { return server_.name(); }
  Display* display() const { return display_; }

  // How long one frame of the program may take. A software renderer drawing a
  // dense cloud needs more than a second; a press and its release in the same
  // frame are lost, so each input step waits this long.
  void SetFrameAllowance(std::chrono::milliseconds allowance) { frame_ = allowance; }
  // Paces the input steps by the frames the program draws into `window`
  // rather than by the allowance alone: each step waits until the window has
  // been drawn twice after it (the frame under way when the event came, then
  // one begun after it), however long that takes on a loaded machine (up to
  // a bound of 20 s). False when the X server cannot report drawing (no
  // Damage extension): the allowance alone paces the steps then. The
  // program's window is watched so from the start of each run.
  bool PaceByFrames(Window window);
  // Waits until the watched window has been drawn `frames` times after the
  // call, up to `atMost` or 20 s, whichever is longer (all of `atMost` when
  // no window is watched). True when the frames came. Windows the interface library opens
  // take their place and size within a frame or two of being asked for.
  bool WaitFrames(int frames, std::chrono::milliseconds atMost);

  void Move(int x, int y);
  void Click(int x, int y, int button = 1);
  // Types ASCII text; '\n' is Return.
  void Type(const std::string& text);
  // A key with Control held (keysym of a lower-case letter).
  void CtrlKey(char letter);
  // A key with a modifier held ("Control_L", "Alt_L", "Shift_L").
  void ModifiedKey(const char* modifier, unsigned long keysym);
  // A key with two modifiers held (Control_L and Shift_L: Ctrl+Shift+key).
  void ModifiedKey(const char* first, const char* second, unsigned long keysym);
  void Key(unsigned long keysym);
  void HeldKey(unsigned long keysym);
  // A key pressed and kept down until LetGo ("Control_L", "Shift_L").
  void PressAndKeep(const char* keyName);
  void LetGo(const char* keyName);
  // What the window manager sends when the close button is clicked.
  void RequestClose(Window window);
  Window FindWindow(const std::string& title);
  std::optional<Picture> Grab();
  // Pictures of the screen, each after a frame drawn since the last, until
  // one shows what is waited for or the time is up (`atMost` or three
  // minutes, whichever is longer); the last one taken (what is drawn from
  // threads, tiles and cloud nodes, comes a few frames late).
  std::optional<Picture> GrabWhen(const std::function<bool(const Picture&)>& shows,
                                  std::chrono::milliseconds atMost);

 private:
  void Fake(int keycode, bool down);
  void Settle();
  // The frames the watched window reported since the last call.
  int TakeFramesDrawn();
  std::chrono::milliseconds frame_{120};
  // The frame waits of the desk's life, printed when it ends: how many, how
  // many ran out their time, and the greatest share of its time one took.
  int waits_ = 0, waitsOut_ = 0;
  double greatestShare_ = 0;
  void* xdamage_ = nullptr;
  int damageEvent_ = -1;
  unsigned long damage_ = 0;  // the Damage object on the watched window, 0 for none
  VirtualDisplay server_;
  Display* display_ = nullptr;
  void* xtest_ = nullptr;
  std::string problem_;
};

// The program and its per-user folder.
class ProgramRun {
 public:
  ProgramRun(VirtualDesk& desk, const std::filesystem::path& home) : desk_(desk), home_(home) {}
  ~ProgramRun();
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {});
  // The exit code when it ended by itself within the time (`limit` or three
  // minutes, whichever is longer).
  std::optional<int> Wait(std::chrono::seconds limit);
  // The log once it holds the text (or the time is up: `limit` or three
  // minutes, whichever is longer); true when it did.
  bool WaitForLog(const std::string& text, std::chrono::seconds limit);
  // Whether the program is still running (it has not ended, by itself or not).
  bool Running();
  std::string Log() const;
  std::filesystem::path DataFolder() const { return home_ / "Lumetra"; }
  pid_t pid() const { return pid_; }
  Window window = 0;
  // The folder the program is started from; empty: the build's.
  std::filesystem::path programFolder;

 private:
  VirtualDesk& desk_;
  std::filesystem::path home_;
  pid_t pid_ = -1;
};

// The numbered pictures of one test: <build>/e2e-shots/<test>/<NN>-<step>.png.
class StepPictures {
 public:
  explicit StepPictures(std::string test) : test_(std::move(test)) {}
  // Grabs the screen and keeps it; the picture for further checks.
  std::optional<Picture> Take(VirtualDesk& desk, const std::string& step);
  // The same once the screen shows what is waited for (VirtualDesk::GrabWhen).
  std::optional<Picture> TakeWhen(VirtualDesk& desk, const std::string& step,
                                  const std::function<bool(const Picture&)>& shows,
                                  std::chrono::milliseconds atMost);
  // Keeps a picture taken otherwise under the next number.
  std::optional<Picture> Keep(std::optional<Picture> shot, const std::string& step);

 private:
  std::string test_;
  int count_ = 0;
};

std::filesystem::path ProgramFolder();
// A program folder of its own in `folder`: the program's files hard-linked
// (copied where links cannot be made) and its data folders linked, all but
// the entries named in `leaveOut`, which the caller puts there itself.
std::filesystem::path LinkProgramFolder(const std::filesystem::path& folder,
                                        const std::vector<std::string>& leaveOut);

// The whole file, empty when it cannot be read.
std::string ReadText(const std::filesystem::path& path);

// The place a control logged as "<label>x,y" last in `log`; false when it did not.
bool LoggedPlace(const std::string& log, const std::string& label, int* x, int* y);
// A synthetic sample project made by the sample maker; empty on failure.
std::filesystem::path MakeSampleProject(const std::filesystem::path& folder);
// One made with the sample maker's options (its heading, size, ...).
std::filesystem::path MakeSampleProject(const std::filesystem::path& folder, const std::vector<std::string>& options);
// A sample project of many images, made once into the folder and kept
// (the folder is complete when it holds "manifest.json" and ".complete").
std::filesystem::path MakeLargeSampleProject(const std::filesystem::path& folder, int images);
// The sample maker's block alone: rendered photographs with their EXIF.
std::filesystem::path MakeSamplePhotographs(const std::filesystem::path& folder);
// The lines and points of a drawing: polylines as their vertices, points
// as one vertex each.
struct DrawingContent {
  std::vector<std::vector<std::array<double, 3>>> polylines;
  std::vector<std::array<double, 3>> points;
};
// The lines and points of a DXF file as the independent reader (ezdxf)
// reads them; `said` gets what the reader printed.
DrawingContent ReadWithEzdxf(const std::filesystem::path& dxf, std::string& said);
// The entry of `all` within `tolerance` of `p` on every axis, or null.
const std::array<double, 3>* Near(const std::vector<std::array<double, 3>>& all, const std::array<double, 3>& p,
                                  double tolerance);
// The point after `marker` in the last log line that holds it, read by the
// format given (x, y, z).
std::optional<std::array<double, 3>> LoggedPoint(const std::string& log, const std::string& marker,
                                                 const char* format = "%lf %lf %lf");
// Pixels of the picture that differ clearly from the earlier one within two
// pixels of the points 20 % .. 80 % along the segment a-b, as a share of those
// points: the line drawn there since.
double ShareDrawnAlong(const Picture& before, const Picture& after, std::array<int, 2> a, std::array<int, 2> b);
void Pause(std::chrono::milliseconds time);

}  // namespace lumetra::e2e
