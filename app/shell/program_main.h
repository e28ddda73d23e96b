#pragma once
// The process entry of the main program: start-up in a fixed order, the frame
// loop, shut-down in a fixed order, all on the calling thread.
//
// Exit codes: 0 the frame loop ended; 1 the windowing library or an OpenGL 3.3
// core window could not be started; 3 a self-test run was asked for (this
// program refuses it with "smoke runs need a development build" on stderr,
// before any log, window or settings).
#include <string>

int ProgramMain(int argc, char** argv);

// "Lumetra v<version>".
std::string MainWindowTitle();

// The version and the build identifier shown in the banner and the title.
const char* ProgramVersion();
const char* ProgramBuildId();
