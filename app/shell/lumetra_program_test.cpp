// The built program, end to end: started on a project folder under the X
// display, it opens its window, draws its frames and ends cleanly when its
// window is closed or it is asked to terminate; a self-test run is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/foundation/settings.h"
#include "lumetra_version.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// How long a wait for the program (its window, its end) may last: the event
// ends the wait, and the bound is for a busy machine, where these cases run
// below the other work (at idle priority, which a busy machine leaves a few
// per cent of a processor) and the program with them.
constexpr std::chrono::seconds kBusyMachineBound{600};

fs::path ProgramPath() {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  return fs::path(bin ? bin : "bin") / "Lumetra";
}

// A run of the program with its per-user folder in a fresh temporary folder
// and its standard error in a file there.
class ProgramRun {
 public:
  explicit ProgramRun(const TestFolder& home) : home_(home) {}
  ~ProgramRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0 && std::strncmp(*e, "HOME=", 5) != 0) env.push_back(*e);
    }
    env.push_back("XDG_CONFIG_HOME=" + home_.path().string());
    env.push_back("HOME=" + home_.path().string());
    env.push_back("LUMETRA_SERVICE_URL=");  // no web service from a test run
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> argvText{ProgramPath().string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, StderrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }

  // The exit code once the program has ended by itself within the time; none
  // when it was still running (it is then killed) or died of a signal.
  std::optional<int> Wait(std::chrono::seconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return std::nullopt;
      }
      if (Clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  pid_t pid() const { return pid_; }
  fs::path StderrPath() const { return home_ / "stderr.txt"; }
  fs::path DataFolder() const { return home_ / "Lumetra"; }

 private:
  const TestFolder& home_;
  pid_t pid_ = -1;
};

TEST(LumetraProgram, SelfTestRunIsRefusedBeforeAnythingElse) {
  // A smoke budget, and a scenario option that a later "--smoke 0" does not take back.
  const std::vector<std::string> commandLines[] = {
      {"--smoke", "3", "/some/project"},
      {"--smoke-cad", "never-made", "--smoke", "0"},
  };
  for (const std::vector<std::string>& args : commandLines) {
    SCOPED_TRACE(args.front());
    TestFolder home;
    ProgramRun run(home);
    ASSERT_TRUE(run.Start(args));
    EXPECT_EQ(run.Wait(kBusyMachineBound), 3);
    EXPECT_EQ(ReadWholeFile(run.StderrPath()), "smoke runs need a development build\n");
    EXPECT_FALSE(fs::exists(run.DataFolder() / "Lumetra.log"));
    EXPECT_FALSE(fs::exists(run.DataFolder() / "settings.json"));
  }
}

// ---- under the X display -----------------------------------------------------

struct RgbImage {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Other tests create and destroy windows on the same display while this one
// walks the window tree, so a window may vanish between listing and asking:
// such X errors are expected and must not end the test process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class XClient {
 public:
  XClient() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(IgnoreXError); }
  ~XClient() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // The window with this title that the given process made, anywhere below
  // the root, or 0. Other tests run the program (or its development build,
  // whose windows bear the same title) on the same display at the same time:
  // the title alone may name their window.
  Window Find(const std::string& title, pid_t pid) { return Find(DefaultRootWindow(display_), title, pid); }

  // What the window shows. Without a window manager a window of another test
  // may lie over this one, and the screen's pixels there are that window's:
  // the window is raised above the others first.
  std::optional<RgbImage> Grab(Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) {
      return std::nullopt;
    }
    XRaiseWindow(display_, window);
    XSync(display_, False);
    XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    RgbImage out;
    out.width = attributes.width;
    out.height = attributes.height;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        unsigned char* o = &out.rgb[(static_cast<size_t>(y) * out.width + x) * 3];
        o[0] = static_cast<unsigned char>((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
        o[1] = static_cast<unsigned char>((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
        o[2] = static_cast<unsigned char>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
      }
    }
    XDestroyImage(image);
    return out;
  }

  // What the window manager sends when the operator clicks the close button.
  void RequestClose(Window window) {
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

 private:
  // The process that made a window, from the _NET_WM_PID property that GLFW
  // sets on every window it creates; -1 when the window has none.
  pid_t OwnerOf(Window window) {
    const Atom property = XInternAtom(display_, "_NET_WM_PID", True);
    if (property == None) return -1;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t owner = -1;
    if (XGetWindowProperty(display_, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
      if (type == XA_CARDINAL && format == 32 && items == 1) owner = static_cast<pid_t>(*reinterpret_cast<long*>(data));
      XFree(data);
    }
    return owner;
  }

  Window Find(Window parent, const std::string& title, pid_t pid) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) && name) {
        if (title == name && OwnerOf(children[i]) == pid) found = children[i];
        XFree(name);
      }
      if (!found) found = Find(children[i], title, pid);
    }
    if (children) XFree(children);
    return found;
  }

  Display* display_;
};

// The menu bar and the status bar are drawn: the top-left and bottom-left
// corners carry the same colour, and it is not the black of an empty window.
bool BarsDrawn(const RgbImage& shot) {
  const unsigned char* top = shot.At(2, 2);
  const unsigned char* bottom = shot.At(2, shot.height - 3);
  const bool same = top[0] == bottom[0] && top[1] == bottom[1] && top[2] == bottom[2];
  return same && (top[0] | top[1] | top[2]) != 0;
}

struct CloseCase {
  const char* name;
  bool bySignal;  // SIGTERM instead of the window's close button
  std::vector<std::string> extraArgs;
  bool validProject = true;  // false: the folder holds no manifest.json
};

TEST(LumetraProgram, OpensItsWindowOnTheProjectDrawsAndEndsCleanly) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: run under xvfb-run";
  const CloseCase cases[] = {
      {"close button", false, {}},
      {"terminate signal", true, {"--simula-specchio-unico"}},
      {"folder that is no project", false, {}, false},
  };
  // Projects carry the engine name of the program that writes them.
  lumetra::project::SetManifestEngineName("Lumetra");
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder home;
    TestFolder projects;
    const fs::path project = projects / "sample";
    fs::create_directories(project);
    if (c.validProject) {
      ASSERT_TRUE(lumetra::project::Qv3dProject::Create(project, "Sample").has_value());
    }
    // A restored window of a known size: without a window manager nothing
    // would maximise it anyway.
    lumetra::AppSettings settings;
    settings.windowMaximized = false;
    settings.windowWidth = 800;
    settings.windowHeight = 600;
    fs::create_directories(home / "Lumetra");
    ASSERT_TRUE(lumetra::AppSettings::Write(settings, home / "Lumetra" / "settings.json", "test"));

    XClient x;
    ASSERT_TRUE(x.ok()) << "cannot open display " << display;
    ProgramRun run(home);
    std::vector<std::string> args{project.string()};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    ASSERT_TRUE(run.Start(args));

    // The window appears and shows the program's background colour.
    const std::string title = std::string("Lumetra v") + LUMETRA_VERSION;
    std::optional<RgbImage> shot;
    Window window = 0;
    for (const Clock::time_point end = Clock::now() + kBusyMachineBound; Clock::now() < end;) {
      if (!window) window = x.Find(title, run.pid());
      if (window) {
        shot = x.Grab(window);
        if (shot && BarsDrawn(*shot)) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(window, 0u) << ReadWholeFile(run.StderrPath());
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->width, 800);
    EXPECT_EQ(shot->height, 600);
    // The menu bar along the top and the status bar along the bottom share
    // their colour.
    EXPECT_TRUE(BarsDrawn(*shot));
    // The picture goes to the case's own folder, never to the working folder.
    const std::string png = (home.path() / ("lumetra-screenshot-" + std::to_string(&c - cases) + ".png")).string();
    EXPECT_NE(stbi_write_png(png.c_str(), shot->width, shot->height, 3, shot->rgb.data(), shot->width * 3), 0);

    if (c.bySignal) {
      ::kill(run.pid(), SIGTERM);
    } else {
      x.RequestClose(window);
    }
    EXPECT_EQ(run.Wait(kBusyMachineBound), 0);

    const std::string log = ReadWholeFile(run.DataFolder() / "Lumetra.log");
    EXPECT_THAT(log, HasSubstr("INFO  === Lumetra v" LUMETRA_VERSION " | platform Nuvora3D "));
    EXPECT_THAT(log, HasSubstr("| operator run\n"));
    EXPECT_THAT(log, HasSubstr("INFO  [gl] renderer="));
    EXPECT_THAT(log, HasSubstr("INFO  [open-project] from the command line: " + project.string() + "\n"));
    if (c.validProject) {
      EXPECT_THAT(log, HasSubstr("INFO  [project] opened " + project.string() + "\n"));
      EXPECT_THAT(log, HasSubstr("INFO  [project] closed " + project.string() + "\n"));
      EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    } else {
      // Reported in the status line and the log; the program runs on.
      EXPECT_THAT(log, HasSubstr("ERROR [ui] not a Lumetra project: could not read manifest.json"));
      EXPECT_THAT(log, ::testing::Not(HasSubstr("[project] opened")));
    }
    EXPECT_THAT(log, HasSubstr("window geometry at exit"));
    EXPECT_THAT(log, EndsWith("INFO  === Lumetra exit code 0\n"));
    const size_t mirrorLine = log.find("[pluraview] --simula-specchio-unico ignored: release build");
    EXPECT_EQ(mirrorLine != std::string::npos, c.bySignal);
    // An operator's build notes the option once its interface has started.
    if (c.bySignal) EXPECT_GT(mirrorLine, log.find("[ui-font] ")) << log;
    const lumetra::AppSettings saved = lumetra::AppSettings::Read(home / "Lumetra" / "settings.json");
    EXPECT_EQ(saved.windowWidth, 800);
    EXPECT_FALSE(saved.windowMaximized);
  }
}

TEST(LumetraProgram, WithoutOpenGl33CoreTheProgramEndsWithCode1) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  ProgramRun run(home);
  // Mesa then offers no context above 3.0.
  ASSERT_TRUE(run.Start({}, {"MESA_GL_VERSION_OVERRIDE=3.0"}));
  EXPECT_EQ(run.Wait(kBusyMachineBound), 1);
  const std::string log = ReadWholeFile(run.DataFolder() / "Lumetra.log");
  EXPECT_THAT(log, HasSubstr("ERROR [startup] glfwCreateWindow failed (OpenGL 3.3 core)\n"));
  // The application object was never shut down: nothing was saved.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("window geometry at exit")));
  EXPECT_FALSE(fs::exists(run.DataFolder() / "settings.json"));
}

}  // namespace
