#include "app/shell/program_main.h"

#define GLFW_INCLUDE_NONE
#include <GL/glcorearb.h>
#include <GLFW/glfw3.h>
#include <gdal.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <malloc.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/assistant/sensor_library_dialog.h"
#include "app/cadhost/cad_eye_baker.h"
#include "app/cadhost/dialogs/engine_dialogs.h"
#include "app/cadhost/engine_clipboard.h"
#include "app/display/key_taps.h"
#include "app/display/layout_availability.h"
#include "app/display/stereo_output_controller.h"
#include "app/foundation/file_dialog.h"
#include "app/platform/gl_entries.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/ui_style.h"
#include "app/platform/frame_wake.h"
#include "app/platform/interface_frame.h"
#include "app/platform/swap_pace.h"
#include "app/platform/ui_hidden_pixels.h"
#include "base/private_folder.h"
#include "base/worker.h"
#include "pg/import/satellite_services.h"
#include "app/shell/app_shell.h"
#include "app/shell/command_line.h"
#include "app/support/crash_handler.h"
#include "app/support/crash_report_sender.h"
#include "app/support/installer_launch.h"
#include "app/support/support_dialog.h"
#include "app/shell/engine_description.h"
#include "app/shell/frame_pacer.h"
#include "app/shell/glfw_errors.h"
#include "app/shell/splash.h"
#include "app/shell/window_icon.h"
#include "base/console.h"
#include "lumetra_version.h"
#include "pg/opencv_threads.h"
#include "pg/proj_data.h"
#include "project/manifest.h"

#ifndef LUMETRA_BUILD_ID
#define LUMETRA_BUILD_ID "unknown"
#endif

namespace {

// The command line takes one project (a folder or a .qv3d archive) and
// nothing else of the operator's; anything else on it is ignored.
constexpr const char kUsage[] =
    "usage: Lumetra [<project folder> | <project.qv3d>]\n"
    "       Opens the project given on the command line, or starts without one.\n"
    "       Lumetra --help | --version\n";

constexpr long long kRasterCacheBytes = 268435456;  // 256 MiB
constexpr float kUiFontPx = 18.0f;
constexpr float kClearColour[4] = {0.105882354f, 0.17254902f, 0.23921569f, 1.0f};

// SIGINT and SIGTERM (Ctrl+C in the terminal, the session ending) count as the
// operator closing the main window: the program ends through the same road.
std::atomic<bool> g_closeRequested{false};
// The handler may only post the semaphore; a thread of its own wakes the
// frame loop, which may be waiting for the window system's events.
sem_t g_closeSignalled;

void OnCloseSignal(int) {
  g_closeRequested.store(true);
  ::sem_post(&g_closeSignalled);
}

void InstallCloseSignals() {
  ::sem_init(&g_closeSignalled, 0, 0);
  const lumetra::base::Status started = lumetra::base::Worker::StartDetached("close signals", [] {
    while (true) {
      if (::sem_wait(&g_closeSignalled) == 0) lumetra::platform::WakeFrameLoop();
    }
  });
  // Without it the signals still close the program, at the frame loop's next turn.
  if (!started) LogThreadRefused("app", "the waker of the close signals", started.message());
  struct sigaction action{};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

using GlCalls = lumetra::platform::GlEntries;

const char* GlText(const GlCalls& gl, GLenum name) {
  const GLubyte* text = gl.getString ? gl.getString(name) : nullptr;
  return text ? reinterpret_cast<const char*>(text) : "?";
}

void LogGlStrings(const GlCalls& gl) {
  const char* renderer = GlText(gl, GL_RENDERER);
  LogInfo("[gl] renderer=%s vendor=%s version=%s", renderer, GlText(gl, GL_VENDOR), GlText(gl, GL_VERSION));
  if (std::strlen(renderer) >= 5 && std::strstr(renderer, "Intel")) {
    LogInfo("[gl] integrated Intel graphics draws: with a dedicated card, plug the monitor into it and choose it for Lumetra (PRIME offload: DRI_PRIME=1 or the desktop's \"Launch using Discrete Graphics Card\")");
  }
}

// A frame allocates and frees large buffers (the OpenGL driver's among
// them). With the allocator's default limits the freed top of the heap goes
// back to the system after each frame and comes back page by page, zero
// filled, in the next one: with a software renderer several hundred page
// faults a frame on the start screen, and far more when every frame is also
// written to a picture. Blocks up to the default's own largest limit come
// from the heap, and up to twice that stays with the process.
constexpr int kLargestHeapBlock = 32 << 20;
constexpr int kKeptHeapTop = 64 << 20;

void KeepFrameMemory() {
  ::mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  ::mallopt(M_TRIM_THRESHOLD, kKeptHeapTop);
}

// One pass per displayed frame until the application object confirms the quit
// or the window's close flag survives a pass.
void RunFrameLoop(GLFWwindow* window, lumetra::AppShell& shell, FramePacer& pacer, const GlCalls& gl,
                  SmokeRun* smoke) {
  using Clock = std::chrono::steady_clock;
  namespace platform = lumetra::platform;
  SlowPassLog slowPasses;
  platform::SwapPace swapPace(platform::MonitorRefreshSeconds(window));
  // With nothing changing the loop waits for the window system's events
  // instead of drawing the same picture again (frame_wake.h).
  platform::FrameIdle idle;
  uint64_t lastPicture = 0;
  int lastWidth = -1, lastHeight = -1;
  double waitFor = 0;
  platform::MarkFrameLoopThread();
  if (glfwWindowShouldClose(window)) return;
  while (!shell.quit.Confirmed()) {
    const uint64_t wakesBefore = platform::FrameWakeCount();
    lumetra::ReleaseHeldKeyTaps();
    if (waitFor > 0 && !lumetra::KeyTapsWaiting()) {
      // A wake between the count above and the wait ends the wait at once.
      platform::SetFrameLoopWaiting(true);
      if (platform::FrameWakeCount() == wakesBefore && !g_closeRequested.load()) glfwWaitEventsTimeout(waitFor);
      platform::SetFrameLoopWaiting(false);
    }
    const Clock::time_point frameStart = Clock::now();
    glfwPollEvents();
    if (g_closeRequested.exchange(false)) glfwSetWindowShouldClose(window, GLFW_TRUE);
    // A failed check of the interface library drops this frame, not the
    // program (logged where it happened).
    Clock::time_point interfaceDone{};
    bool input = false;
    platform::RunInterfaceFrame([&] {
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      shell.simulated.Apply(ImGui::GetIO());
      ImGui::NewFrame();
      input = platform::FrameHasInput();
      RunDeferredFileDialogs();
      shell.DrawFrame();
      interfaceDone = Clock::now();
      lumetra::platform::KeepModifierFlagsInStep();
      ImGui::Render();
    });
    if (interfaceDone == Clock::time_point{}) interfaceDone = Clock::now();  // a dropped frame
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    gl.viewport(0, 0, width, height);
    gl.clearColor(kClearColour[0], kClearColour[1], kClearColour[2], kClearColour[3]);
    gl.clear(GL_COLOR_BUFFER_BIT);
    ImDrawData* drawData = ImGui::GetDrawData();
    lumetra::platform::RenderUiDrawData(drawData);
    // The pass is measured up to its drawing: a picture the support package
    // takes of the frame is not the frame's own time.
    const Clock::time_point frameEnd = Clock::now();
    slowPasses.Check(frameStart, interfaceDone, frameEnd, drawData ? drawData->TotalVtxCount : 0,
                     drawData ? drawData->CmdListsCount : 0);
    SupportPackageFrameStep(width, height);
    const bool smokeEnded = smoke && smoke->AfterRender(shell, width, height);

    // A stereo window that presented this frame already waited for its
    // monitor: the main window then swaps without waiting again.
    if (pacer.BeforeSwap(lumetra::StereoSwapCount(), glfwGetTime())) glfwSwapInterval(0);
    glfwSwapBuffers(window);
    const double afterSwap = glfwGetTime();
    if (pacer.noWaitThisSwap) glfwSwapInterval(1);
    // Both sums are taken in every pass, so that neither covers more than one.
    pacer.AfterSwap(afterSwap, lumetra::TakeStereoSwapMilliseconds(), lumetra::TakeCadEyeBakeMilliseconds());
    if (smokeEnded || glfwWindowShouldClose(window)) break;
    // Where the swap does not wait for the monitor, the loop waits itself.
    const double sleepUntil = swapPace.AfterSwap(afterSwap, !pacer.noWaitThisSwap);
    if (swapPace.JustStarted()) {
      LogInfo("[frame] the buffer swap does not wait for the monitor: frames paced to %.0f Hz",
              1.0 / swapPace.RefreshSeconds());
    }
    platform::SleepUntil(afterSwap, sleepUntil);

    // What changed in this pass: input, a wake from anywhere (a worker, a
    // loader, a device), a picture unlike the last one, a new window size, a
    // stereo presentation, or a scenario that acts in every frame. A picture
    // that a pulse alone changed brings its next step at its time, not the
    // settling frames of a change.
    const uint64_t picture = platform::DrawDataDigest(drawData);
    const bool timedPicture = platform::TakeTimedPicture();
    const bool resized = width != lastWidth || height != lastHeight;
    const bool changed = input || platform::FrameWakeCount() != wakesBefore ||
                         (picture != lastPicture && !timedPicture) || resized || pacer.stereoPresented || smoke ||
                         shell.simulated.mouse;
    lastPicture = picture;
    lastWidth = width;
    lastHeight = height;
    const double now = glfwGetTime();
    idle.AfterPass(now, changed);
    waitFor = idle.WaitSeconds(now, platform::TakeWantedFrameDelay());
  }
}

int Run(int argc, char** argv, SmokeRunFactory developmentScenarios) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto answered = lumetra::base::AnswerStandardOption({"Lumetra", LUMETRA_VERSION, kUsage}, args)) {
    return *answered;
  }
  KeepFrameMemory();
  lumetra::project::SetManifestEngineName("Lumetra");
  // A second instance is not refused, so no marker of a running instance is kept.

  CommandLineOptions options;
  ParseCommandLine(options, argc, argv);
  if (!options.error.empty()) return lumetra::base::UsageError({"Lumetra", LUMETRA_VERSION, kUsage}, options.error);
  if (options.IsSelfTestRun() && !developmentScenarios) {
    std::fputs("smoke runs need a development build\n", stderr);
    return 3;
  }
  const bool smokeRun = developmentScenarios && options.IsSelfTestRun();

  std::filesystem::path dataFolder;
  try {
    dataFolder = AppDataFolder();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Lumetra: no folder for the settings and the log: %s\n", e.what());
    return 1;
  }
  OpenLogFile(dataFolder / "Lumetra.log");
  InstallCrashHandler(dataFolder, ProgramVersion());
  if (smokeRun) {
    // Nobody answers a form the engine raises by itself in a scripted run (a font
    // not found while texts are drawn): it is answered Cancel instead of waiting.
    lumetra::cadhost::SetEngineDialogScript([](CadDlgForm& form, int, void*) {
      LogInfo("[cad] dialog %d \"%s\" in a scripted run: answered cancel", form.id,
              form.caption ? form.caption : "");
      return 2;
    });
  }
  if (!smokeRun) {
    // What one instance copies of a drawing pastes in another one of this user.
    if (auto folder = lumetra::base::PrivateTempFolder("clipboard")) {
      lumetra::cadhost::ShareEngineClipboard(*folder);
    } else {
      LogError("cad", "clipboard kept in this instance only: %s", folder.status().message().c_str());
    }
  }
  LogInfo("=== Lumetra v%s | platform Nuvora3D %s | %s", ProgramVersion(), ProgramBuildId(),
          developmentScenarios ? (smokeRun ? "development build, smoke run" : "development build") : "operator run");
  LogInfo("[cad] %s", CadEngineDescription().c_str());
  // Before the settings and the stereo output exist: the simulation decides
  // what they see of the desk from the first frame on. An operator's build
  // only notes the option, once its window and interface have started.
  if (developmentScenarios) lumetra::ApplyMirrorSimulationOption(options.simulateSingleMirror, true);
  LogInfo("[proj] %s", lumetra::pg::ConfigureProjData().c_str());
  // Before any image work: a thread the system refuses then slows OpenCV's
  // loops instead of ending the program.
  lumetra::pg::RunOpenCvLoopsOnSuiteThreads();
  InstallCloseSignals();

  glfwSetErrorCallback(GlfwErrorCallback);
  if (!glfwInit()) {
    LogError("startup", "glfwInit failed");
    CloseLogFile();
    return 1;
  }

  Splash splash;
  if (smokeRun) {
    // A scripted run has nobody to greet: it does not wait three seconds on the picture.
    LogInfo("[splash] scripted run: no splash");
  } else {
    try {
      splash.Show(ExecutableFolder() / "pictures");
    } catch (const std::exception&) {
      // No program folder, no picture: start without a splash.
      LogInfo("[splash] no program folder: no splash");
    }
  }
  lumetra::AppShell shell;
  GDALAllRegister();
  GDALSetCacheMax64(kRasterCacheBytes);
  lumetra::importers::InstallSatelliteServices();
  shell.Init(nullptr, true);
  splash.PumpMessages();
  lumetra::OpenSensorLibraryAtStart(shell.settings.sensorLibraryDir, ProgramVersion());
  if (!options.projectFolder.empty()) {
    try {
      shell.commandLineProject.Set(PathFromUtf8(options.projectFolder));
    } catch (const std::exception&) {
      LogError("startup", "the project folder of the command line is not UTF-8 text: ignored");
    }
  }

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  // A smoke run takes the window size of its command line, never maximised.
  const bool maximise = shell.settings.windowMaximized && !smokeRun;
  if (maximise) glfwWindowHint(GLFW_MAXIMIZED, GLFW_TRUE);
  const std::string title = MainWindowTitle();
  GLFWwindow* window = glfwCreateWindow(smokeRun ? options.smokeWidth : shell.settings.windowWidth,
                                        smokeRun ? options.smokeHeight : shell.settings.windowHeight, title.c_str(),
                                        nullptr, nullptr);
  if (!window) {
    LogError("startup", "glfwCreateWindow failed (OpenGL 3.3 core)");
    splash.Close();  // a window of the library: closed before the library goes
    glfwTerminate();
    CloseLogFile();
    return 1;
  }
  shell.window = window;
  // A desktop without a window manager (or one that ignores the hint) leaves
  // a window that should be maximised at its stored size: it then takes the
  // primary monitor's work area.
  if (maximise && glfwGetWindowAttrib(window, GLFW_MAXIMIZED) != GLFW_TRUE) {
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
      int x = 0, y = 0, w = 0, h = 0;
      glfwGetMonitorWorkarea(monitor, &x, &y, &w, &h);
      if (w > 0 && h > 0) {
        glfwSetWindowPos(window, x, y);
        glfwSetWindowSize(window, w, h);
        shell.screenFill.screenFilledAtStart = true;
        shell.screenFill.filledWidth = w;
        shell.screenFill.filledHeight = h;
        LogInfo("[ui] window not maximised by the desktop: sized to the work area %dx%d", w, h);
      }
    }
  }

  SetProgramWindowIcon(window);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  SetFileDialogOwner(window);
  const GlCalls& gl = lumetra::platform::CurrentGl();
  LogGlStrings(gl);
  if (!gl.viewport || !gl.clearColor || !gl.clear) {
    LogError("startup", "the OpenGL context lacks glViewport, glClearColor or glClear");
    splash.Close();
    glfwDestroyWindow(window);
    glfwTerminate();
    CloseLogFile();
    return 1;
  }

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
#ifdef IMGUI_HAS_DOCK
  // Panels dock where the interface library can dock them (its docking build).
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_DockingEnable;
#endif
  // Window positions are not kept by the interface library between runs.
  ImGui::GetIO().IniFilename = nullptr;
  ApplyUiStyle();
  const char* font = LoadSystemUiFont(kUiFontPx);
  if (font && *font) {
    LogInfo("[ui-font] loaded %s", font);
  } else {
    LogInfo("[ui-font] system TTF missing; using ImGui ProggyClean (ASCII-only)");
  }
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  lumetra::KeepQuickKeyTaps(window);
  // Files and folders dropped on the window start the new-project wizard.
  glfwSetDropCallback(window, lumetra::NewProjectDialog::OnFilesDropped);
  // A window uncovered or shown again (mapped late on a busy machine, restored
  // from an icon) asks for its picture: the idle loop draws it anew.
  glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { lumetra::platform::WakeFrameLoop(); });
  ImGui_ImplOpenGL3_Init("#version 330");
  if (!developmentScenarios) lumetra::ApplyMirrorSimulationOption(options.simulateSingleMirror, false);
  splash.Close();

  // The scenarios exist before the first frame and outlive the shut-down.
  std::unique_ptr<SmokeRun> smoke = smokeRun ? developmentScenarios(options) : nullptr;
  FramePacer pacer;
  RunFrameLoop(window, shell, pacer, gl, smoke.get());
  const int exitCode = smoke ? smoke->ExitCode() : 0;

  shell.Shutdown();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  StopCrashReportSender();
  LogInfo("=== Lumetra exit code %d", exitCode);
  if (IsUpdateInstallerPending()) {
    if (LaunchUpdateInstaller())
      LogInfo("[update] installer started: Lumetra reopens when it is done");
    else
      LogError("update", "the update installer could not be started (the reason is on stderr)");
  }
  CloseLogFile();
  // The shell is destroyed after this point, without window or log.
  return exitCode;
}

}  // namespace

const char* ProgramVersion() { return LUMETRA_VERSION; }
const char* ProgramBuildId() { return LUMETRA_BUILD_ID; }

std::string MainWindowTitle() { return std::string("Lumetra v") + ProgramVersion(); }

int ProgramMain(int argc, char** argv, SmokeRunFactory developmentScenarios) {
  return Run(argc, argv, developmentScenarios);
}
