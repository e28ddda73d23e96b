#pragma once
// The process entry of the main program: start-up in a fixed order, the frame
// loop, shut-down in a fixed order, all on the calling thread.
//
// Exit codes: 0 the frame loop ended; 1 the windowing library or an OpenGL 3.3
// core window could not be started; 3 a self-test run was asked for in an
// operator's build (refused with "smoke runs need a development build" on
// stderr, before any log, window or settings). A development build runs the
// self-test scenarios instead and ends with the exit code of the run.
#include <memory>
#include <string>

struct CommandLineOptions;
namespace lumetra {
class AppShell;
}

// The self-test scenarios of a development build, as the frame loop drives
// them: built after the start-up and before the first frame, destroyed after
// the shut-down.
class SmokeRun {
 public:
  virtual ~SmokeRun() = default;
  // Once per pass, after the frame was rendered into the back buffer and
  // before the swap; true when the loop is to stop after this pass.
  virtual bool AfterRender(lumetra::AppShell& shell, int framebufferWidth, int framebufferHeight) = 0;
  // The exit code the run has reached so far.
  virtual int ExitCode() const = 0;
};
using SmokeRunFactory = std::unique_ptr<SmokeRun> (*)(const CommandLineOptions& options);

// developmentScenarios is null in an operator's build, which refuses every
// self-test run.
int ProgramMain(int argc, char** argv, SmokeRunFactory developmentScenarios = nullptr);

// "Lumetra v<version>".
std::string MainWindowTitle();

// The version and the build identifier shown in the banner and the title.
const char* ProgramVersion();
const char* ProgramBuildId();
