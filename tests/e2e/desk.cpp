#include "desk.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <zlib.h>

#include "base/process.h"

namespace {

// The step pictures' compression: zlib's fastest level, several times faster
// than the image writer's own and a smaller file. No data when it fails (the
// picture is then not written).
unsigned char* CompressPictureData(unsigned char* data, int length, int* outLength, int /*quality*/) {
  uLongf size = compressBound(static_cast<uLong>(length));
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (!out || compress2(out, &size, data, static_cast<uLong>(length), Z_BEST_SPEED) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *outLength = static_cast<int>(size);
  return out;
}

}  // namespace

#define STBIW_ZLIB_COMPRESS CompressPictureData
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

extern char** environ;

namespace lumetra::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using FakeKeyFn = int (*)(Display*, unsigned, Bool, unsigned long);
using FakeButtonFn = int (*)(Display*, unsigned, Bool, unsigned long);
using FakeMotionFn = int (*)(Display*, int, int, int, unsigned long);

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The bounds of the waits for what a case waits for: the frames of the
// watched window, a line of the log, the window, the program's end. The
// event ends each wait; the bound only says when to give up, and is meant for
// a busy machine, where one frame of the software renderer may take seconds
// and a step that takes 5 s on a quiet machine takes a minute. A bound that a
// case gives is raised to these.
constexpr std::chrono::milliseconds kFrameBound{20000};
constexpr std::chrono::seconds kEventBound{180};

// The Damage extension's client side, loaded at run time like the test
// extension (its header is not part of the X11 development files here).
using DamageQueryFn = Bool (*)(Display*, int*, int*);
using DamageCreateFn = unsigned long (*)(Display*, Drawable, int);
using DamageDestroyFn = void (*)(Display*, unsigned long);
constexpr int kDamageReportRawRectangles = 0;
constexpr int kDamageNotify = 0;
// XDamageNotifyEvent: one per rectangle drawn, `more` set while further
// rectangles of the same request follow.
struct DamageNotifyEvent {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Drawable drawable;
  unsigned long damage;
  int level;
  Bool more;
  Time timestamp;
  XRectangle area;
  XRectangle geometry;
};

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& errors) {
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

std::vector<std::string> Environment(const std::vector<std::string>& replace) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& r : replace) {
      const std::string name = r.substr(0, r.find('=') + 1);
      if (std::strncmp(*e, name.c_str(), name.size()) == 0) replaced = true;
    }
    if (!replaced) env.push_back(*e);
  }
  env.insert(env.end(), replace.begin(), replace.end());
  return env;
}

}  // namespace

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<std::array<double, 3>> LoggedPoint(const std::string& log, const std::string& marker,
                                                 const char* format) {
  const size_t at = log.rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  std::array<double, 3> p{};
  if (std::sscanf(log.c_str() + at + marker.size(), format, &p[0], &p[1], &p[2]) != 3) return std::nullopt;
  return p;
}

double ShareDrawnAlong(const Picture& before, const Picture& after, std::array<int, 2> a, std::array<int, 2> b) {
  int drawn = 0, samples = 0;
  for (int i = 2; i <= 8; ++i, ++samples) {
    const int x = a[0] + (b[0] - a[0]) * i / 10, y = a[1] + (b[1] - a[1]) * i / 10;
    bool found = false;
    for (int dy = -2; dy <= 2 && !found; ++dy) {
      for (int dx = -2; dx <= 2 && !found; ++dx) {
        const unsigned char *p = before.At(x + dx, y + dy), *q = after.At(x + dx, y + dy);
        found = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 90;
      }
    }
    drawn += found;
  }
  return double(drawn) / samples;
}

DrawingContent ReadWithEzdxf(const fs::path& dxf, std::string& said) {
  const char* script =
      "import sys, ezdxf\n"
      "doc = ezdxf.readfile(sys.argv[1])\n"
      "for e in doc.modelspace():\n"
      "    t = e.dxftype()\n"
      "    if t == 'POLYLINE':\n"
      "        for v in e.vertices: print('L %.4f %.4f %.4f' % tuple(v.dxf.location))\n"
      "        print('E')\n"
      "    elif t == 'LWPOLYLINE':\n"
      "        z = e.dxf.elevation\n"
      "        for x, y in e.vertices(): print('L %.4f %.4f %.4f' % (x, y, z))\n"
      "        print('E')\n"
      "    elif t == 'POINT':\n"
      "        print('P %.4f %.4f %.4f' % tuple(e.dxf.location))\n";
  const base::ProcessResult r = base::RunProcess({"/usr/bin/python3", "-c", script, dxf.string()});
  said = r.output + r.errors;
  DrawingContent out;
  std::vector<std::array<double, 3>> line;
  std::istringstream lines(r.output);
  for (std::string text; std::getline(lines, text);) {
    std::array<double, 3> p{};
    if (text == "E") {
      out.polylines.push_back(line);
      line.clear();
    } else if (std::sscanf(text.c_str(), "L %lf %lf %lf", &p[0], &p[1], &p[2]) == 3) {
      line.push_back(p);
    } else if (std::sscanf(text.c_str(), "P %lf %lf %lf", &p[0], &p[1], &p[2]) == 3) {
      out.points.push_back(p);
    }
  }
  return out;
}

const std::array<double, 3>* Near(const std::vector<std::array<double, 3>>& all, const std::array<double, 3>& p,
                                  double tolerance) {
  for (const auto& q : all) {
    if (std::abs(q[0] - p[0]) <= tolerance && std::abs(q[1] - p[1]) <= tolerance &&
        std::abs(q[2] - p[2]) <= tolerance) {
      return &q;
    }
  }
  return nullptr;
}

void Pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

int Picture::CountRed(int x0, int y0, int x1, int y1) const {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
      const unsigned char* p = At(x, y);
      if (p[0] > 180 && p[1] < 90 && p[2] < 90) ++n;
    }
  }
  return n;
}

int Picture::Differing(const Picture& other, int x0, int y0, int x1, int y1) const {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min({height, other.height, y1}); ++y) {
    for (int x = std::max(0, x0); x < std::min({width, other.width, x1}); ++x) {
      const unsigned char* p = At(x, y);
      const unsigned char* q = other.At(x, y);
      n += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
    }
  }
  return n;
}

double Picture::GreySpread(int x0, int y0, int x1, int y1) const {
  double sum = 0, sum2 = 0;
  long n = 0;
  for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
      const unsigned char* p = At(x, y);
      const double g = (p[0] + p[1] + p[2]) / 3.0;
      sum += g;
      sum2 += g * g;
      ++n;
    }
  }
  if (n == 0) return 0;
  const double mean = sum / n;
  return std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

int Picture::Colours(int x0, int y0, int x1, int y1) const {
  std::set<int> seen;
  for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
      const unsigned char* p = At(x, y);
      seen.insert((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4));
    }
  }
  return static_cast<int>(seen.size());
}

VirtualDesk::VirtualDesk() {
  if (!server_.problem().empty()) {
    problem_ = server_.problem();
    return;
  }
  display_ = XOpenDisplay(displayName().c_str());
  if (!display_) {
    problem_ = "cannot open " + displayName();
    return;
  }
  XSetErrorHandler(IgnoreXError);
  xtest_ = ::dlopen("libXtst.so.6", RTLD_NOW);
  if (!xtest_) problem_ = "libXtst.so.6 is missing: no input can be injected";
}

VirtualDesk::~VirtualDesk() {
  if (waits_ > 0)
    std::printf("[desk] %d frame waits, %d ran out their time, the longest took %.0f %% of its time\n", waits_,
                waitsOut_, 100 * greatestShare_);
  if (display_ && damage_)
    if (auto destroy = reinterpret_cast<DamageDestroyFn>(::dlsym(xdamage_, "XDamageDestroy")))
      destroy(display_, damage_);
  if (display_) XCloseDisplay(display_);
  if (xdamage_) ::dlclose(xdamage_);
  if (xtest_) ::dlclose(xtest_);
}

bool VirtualDesk::PaceByFrames(Window window) {
  if (!display_ || !window) return false;
  if (!xdamage_) xdamage_ = ::dlopen("libXdamage.so.1", RTLD_NOW);
  if (!xdamage_) return false;
  auto query = reinterpret_cast<DamageQueryFn>(::dlsym(xdamage_, "XDamageQueryExtension"));
  auto create = reinterpret_cast<DamageCreateFn>(::dlsym(xdamage_, "XDamageCreate"));
  auto destroy = reinterpret_cast<DamageDestroyFn>(::dlsym(xdamage_, "XDamageDestroy"));
  int errorBase = 0;
  if (!query || !create || !destroy || !query(display_, &damageEvent_, &errorBase)) return false;
  // A window of an earlier run of the program is watched no more.
  if (damage_) destroy(display_, damage_);
  damage_ = create(display_, window, kDamageReportRawRectangles);
  XSync(display_, False);
  TakeFramesDrawn();
  return damage_ != 0;
}

int VirtualDesk::TakeFramesDrawn() {
  // One drawing request (its last rectangle) is one frame.
  int frames = 0;
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    if (damage_ && event.type == damageEvent_ + kDamageNotify &&
        !reinterpret_cast<DamageNotifyEvent*>(&event)->more)
      ++frames;
  }
  return frames;
}

bool VirtualDesk::WaitFrames(int frames, std::chrono::milliseconds atMost) {
  XSync(display_, False);
  if (!damage_) {
    Pause(atMost);
    return false;
  }
  // Drawing reported up to here began before the call.
  TakeFramesDrawn();
  atMost = std::max(atMost, kFrameBound);
  const Clock::time_point start = Clock::now(), end = start + atMost;
  int drawn = 0;
  while (drawn < frames && Clock::now() < end) {
    Pause(std::chrono::milliseconds(5));
    drawn += TakeFramesDrawn();
  }
  ++waits_;
  if (drawn < frames) ++waitsOut_;
  if (atMost.count() > 0)
    greatestShare_ = std::max(greatestShare_, std::chrono::duration<double>(Clock::now() - start) / atMost);
  return drawn >= frames;
}

void VirtualDesk::Settle() {
  // One frame or two of the program (it draws at up to 60 per second) with
  // the allowance alone; else the frame under way when the event came and
  // one begun after it, however long a loaded machine takes to draw them.
  WaitFrames(2, frame_);
}

void VirtualDesk::Move(int x, int y) {
  auto motion = reinterpret_cast<FakeMotionFn>(::dlsym(xtest_, "XTestFakeMotionEvent"));
  motion(display_, 0, x, y, CurrentTime);
  Settle();
}

void VirtualDesk::Click(int x, int y, int button) {
  auto press = reinterpret_cast<FakeButtonFn>(::dlsym(xtest_, "XTestFakeButtonEvent"));
  Move(x, y);
  press(display_, button, True, CurrentTime);
  Settle();
  press(display_, button, False, CurrentTime);
  Settle();
}

void VirtualDesk::Fake(int keycode, bool down) {
  auto key = reinterpret_cast<FakeKeyFn>(::dlsym(xtest_, "XTestFakeKeyEvent"));
  key(display_, keycode, down ? True : False, CurrentTime);
  XSync(display_, False);
  // The interface queues the window system's key and character events and
  // takes them in their order over the frames that follow, so a typed key
  // need not stay down for a whole frame (one frame is some 60 ms here, and
  // seconds on a loaded machine): a short gap between events is enough.
  // Keys read as held go through HeldKey.
  Pause(std::chrono::milliseconds(15));
}

void VirtualDesk::Key(unsigned long keysym) {
  const int code = XKeysymToKeycode(display_, keysym);
  Fake(code, true);
  Fake(code, false);
}

// Keys that the program reads as held (Return, Tab, shortcuts) rather than as
// typed characters must stay down across a whole frame, which a software
// renderer may take a good part of a second to draw.
void VirtualDesk::HeldKey(unsigned long keysym) {
  const int code = XKeysymToKeycode(display_, keysym);
  Fake(code, true);
  // Under the interface's key-repeat delay (0.25 s), so one press stays one.
  Pause(std::chrono::milliseconds(160));
  Fake(code, false);
  Pause(std::chrono::milliseconds(100));
}

void VirtualDesk::Type(const std::string& text) {
  const int shift = XKeysymToKeycode(display_, XStringToKeysym("Shift_L"));
  for (char c : text) {
    if (c == '\n') {
      HeldKey(XStringToKeysym("Return"));
      continue;
    }
    const bool upper = c >= 'A' && c <= 'Z';
    const unsigned long keysym = upper ? static_cast<unsigned long>(c - 'A' + 'a') : static_cast<unsigned char>(c);
    if (upper) Fake(shift, true);
    Key(keysym);
    if (upper) Fake(shift, false);
  }
  Settle();
}

void VirtualDesk::PressAndKeep(const char* keyName) { Fake(XKeysymToKeycode(display_, XStringToKeysym(keyName)), true); }

void VirtualDesk::LetGo(const char* keyName) { Fake(XKeysymToKeycode(display_, XStringToKeysym(keyName)), false); }

void VirtualDesk::CtrlKey(char letter) { ModifiedKey("Control_L", static_cast<unsigned char>(letter)); }

void VirtualDesk::ModifiedKey(const char* modifier, unsigned long keysym) {
  const int held = XKeysymToKeycode(display_, XStringToKeysym(modifier));
  Fake(held, true);
  HeldKey(keysym);
  Fake(held, false);
  Settle();
}

void VirtualDesk::ModifiedKey(const char* first, const char* second, unsigned long keysym) {
  const int a = XKeysymToKeycode(display_, XStringToKeysym(first));
  const int b = XKeysymToKeycode(display_, XStringToKeysym(second));
  Fake(a, true);
  Fake(b, true);
  HeldKey(keysym);
  Fake(b, false);
  Fake(a, false);
  Settle();
}

void VirtualDesk::RequestClose(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

Window VirtualDesk::FindWindow(const std::string& title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes a{};
    if (XFetchName(display_, children[i], &name) && name) {
      if (title == name && XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

std::optional<Picture> VirtualDesk::GrabWhen(const std::function<bool(const Picture&)>& shows,
                                             std::chrono::milliseconds atMost) {
  const Clock::time_point end = Clock::now() + std::max<std::chrono::milliseconds>(atMost, kEventBound);
  for (;;) {
    // A frame begun after the call, then the screen.
    WaitFrames(2, frame_);
    std::optional<Picture> shot = Grab();
    if (!shot || shows(*shot) || Clock::now() >= end) return shot;
  }
}

std::optional<Picture> VirtualDesk::Grab() {
  const Window root = DefaultRootWindow(display_);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display_, root, &a)) return std::nullopt;
  XImage* image = XGetImage(display_, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  Picture out;
  out.width = a.width;
  out.height = a.height;
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  const int redShift = __builtin_ctzl(image->red_mask), greenShift = __builtin_ctzl(image->green_mask),
            blueShift = __builtin_ctzl(image->blue_mask);
  // The desk's 24-bit screen comes as 32-bit pixels in the client's byte
  // order: read straight from the rows. Any other layout goes through XGetPixel.
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst) &&
                      image->bytes_per_line >= out.width * 4;
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
    for (int x = 0; x < out.width; ++x) {
      const unsigned long p = direct ? row[x] : XGetPixel(image, x, y);
      unsigned char* o = &out.rgb[(static_cast<size_t>(y) * out.width + x) * 3];
      o[0] = static_cast<unsigned char>((p & image->red_mask) >> redShift);
      o[1] = static_cast<unsigned char>((p & image->green_mask) >> greenShift);
      o[2] = static_cast<unsigned char>((p & image->blue_mask) >> blueShift);
    }
  }
  XDestroyImage(image);
  return out;
}

ProgramRun::~ProgramRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool ProgramRun::Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> argv{((programFolder.empty() ? ProgramFolder() : programFolder) / "Lumetra").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  fs::create_directories(home_);
  // A fresh home starts without the dense cloud proposal: its modal window
  // would cover what the scenarios click on in a project without a dense cloud.
  const fs::path settings = home_ / "Lumetra" / "settings.json";
  if (!fs::exists(settings)) {
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << "{\"denseAskOnOpen\": false}\n";
  }
  std::vector<std::string> env{"DISPLAY=" + desk_.displayName(), "HOME=" + home_.string(),
                               "XDG_CONFIG_HOME=" + home_.string(), "LUMETRA_SERVICE_URL=",
                               // One drawing thread: the desk cases count no frames of a move,
                               // and on two cores a second one only takes the processor from the
                               // programs the cases wait for (the 13 cases: about 175 against
                               // 220 CPU-s, 205 against 240 s).
                               "LP_NUM_THREADS=" + SoftwareRendererThreads("1")};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  pid_ = Spawn(argv, Environment(env), home_ / "stderr.txt");
  if (pid_ < 0) return false;
  const std::string title = "Lumetra v";
  for (const Clock::time_point end = Clock::now() + kEventBound; Clock::now() < end && !window;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(desk_.display(), DefaultRootWindow(desk_.display()), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !window; ++i) {
        char* name = nullptr;
        XWindowAttributes a{};
        if (XFetchName(desk_.display(), children[i], &name) && name) {
          if (std::strncmp(name, title.c_str(), title.size()) == 0 &&
              XGetWindowAttributes(desk_.display(), children[i], &a) && a.map_state == IsViewable) {
            window = children[i];
          }
          XFree(name);
        }
      }
      if (children) XFree(children);
    }
    if (!window) Pause(std::chrono::milliseconds(20));
  }
  if (window) desk_.PaceByFrames(window);  // else the allowance alone paces the steps
  // The start-up picture floats over the window for its first seconds: the
  // clicks that follow are meant for the window.
  if (window) WaitForLog("[splash] ", kEventBound);
  return window != 0;
}

std::optional<int> ProgramRun::Wait(std::chrono::seconds limit) {
  const Clock::time_point end = Clock::now() + std::max(limit, kEventBound);
  while (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      window = 0;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (Clock::now() > end) return std::nullopt;
    Pause(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

bool ProgramRun::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  pid_ = -1;
  window = 0;
  return false;
}

std::string ProgramRun::Log() const { return ReadText(DataFolder() / "Lumetra.log"); }

bool ProgramRun::WaitForLog(const std::string& text, std::chrono::seconds limit) {
  // Looked for often: the step after a log line starts as soon as it is written.
  for (const Clock::time_point end = Clock::now() + std::max(limit, kEventBound); Clock::now() < end;) {
    if (Log().find(text) != std::string::npos) return true;
    Pause(std::chrono::milliseconds(10));
  }
  return Log().find(text) != std::string::npos;
}

std::optional<Picture> StepPictures::Take(VirtualDesk& desk, const std::string& step) {
  return Keep(desk.Grab(), step);
}

std::optional<Picture> StepPictures::TakeWhen(VirtualDesk& desk, const std::string& step,
                                              const std::function<bool(const Picture&)>& shows,
                                              std::chrono::milliseconds atMost) {
  return Keep(desk.GrabWhen(shows, atMost), step);
}

std::optional<Picture> StepPictures::Keep(std::optional<Picture> shot, const std::string& step) {
  if (!shot) return shot;
  const fs::path folder = fs::path(LUMETRA_E2E_SHOTS) / test_;
  std::error_code ec;
  if (count_ == 0) fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  char name[16];
  std::snprintf(name, sizeof name, "%02d-", ++count_);
  const fs::path file = folder / (name + step + ".png");
  // The pictures are for looking at after a run: written fast (one filter for
  // every row, the fastest compression), the same pixels.
  stbi_write_force_png_filter = 1;
  stbi_write_png(file.c_str(), shot->width, shot->height, 3, shot->rgb.data(), shot->width * 3);
  return shot;
}

fs::path ProgramFolder() {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  return fs::path(bin ? bin : "bin");
}

namespace {

fs::path RunSampleMaker(const std::vector<std::string>& args, const fs::path& folder) {
  const fs::path maker = ProgramFolder().parent_path() / "tests" / "make_synthetic_project";
  std::vector<std::string> argv{maker.string(), folder.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = Spawn(argv, Environment({}), folder.parent_path() / "maker.txt");
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return folder;
}

}  // namespace

fs::path MakeSampleProject(const fs::path& folder) {
  return RunSampleMaker({"--prepare", "--project", "Sample"}, folder);
}

fs::path MakeSampleProject(const fs::path& folder, const std::vector<std::string>& options) {
  return RunSampleMaker(options, folder);
}

bool LoggedPlace(const std::string& log, const std::string& label, int* x, int* y) {
  const size_t at = log.rfind(label);
  return at != std::string::npos && std::sscanf(log.c_str() + at + label.size(), "%d,%d", x, y) == 2;
}

fs::path LinkProgramFolder(const fs::path& folder, const std::vector<std::string>& leaveOut) {
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(ProgramFolder())) {
    const std::string name = entry.path().filename().string();
    if (std::find(leaveOut.begin(), leaveOut.end(), name) != leaveOut.end()) continue;
    std::error_code ec;
    if (entry.is_directory()) {  // the data folders beside the program (codes, manual, ...)
      // A relative target would be taken from the link's folder.
      fs::create_directory_symlink(fs::absolute(entry.path()), folder / name, ec);
      continue;
    }
    if (!entry.is_regular_file()) continue;
    fs::create_hard_link(entry.path(), folder / name, ec);
    if (ec) fs::copy_file(entry.path(), folder / name);
  }
  return folder;
}

fs::path MakeSamplePhotographs(const fs::path& folder) { return RunSampleMaker({}, folder); }

fs::path MakeLargeSampleProject(const fs::path& folder, int images) {
  std::error_code ec;
  if (fs::exists(folder / ".complete", ec)) return folder;
  fs::remove_all(folder, ec);
  fs::create_directories(folder.parent_path(), ec);
  if (RunSampleMaker({"--images", std::to_string(images), "--size", "160x120", "--prepare", "--project", "Large"},
                     folder)
          .empty()) {
    return {};
  }
  std::ofstream(folder / ".complete") << images << "\n";
  return folder;
}

}  // namespace lumetra::e2e
