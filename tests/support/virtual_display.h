#pragma once
// A virtual X server of the test's own: one 1920 x 1080 monitor on a free
// display number, stopped with the object. Windows of tests running at the
// same time then never cover one another, and no test shares its input focus.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) {
      problem_ = "no pipe for the X server";
      return;
    }
    // The server's complaints, kept for the message when it gives no display.
    std::string errors = (std::filesystem::temp_directory_path() / "lumetra-xvfb-XXXXXX").string();
    const int errorFd = ::mkstemp(errors.data());
    if (errorFd >= 0) errors_ = errors;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    const int rc = ::posix_spawnp(&server_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (errorFd >= 0) ::close(errorFd);
    ::close(fds[1]);
    if (rc != 0) {
      server_ = -1;
      ::close(fds[0]);
      problem_ = "Xvfb cannot be started";
      return;
    }
    // The server writes its display number on the pipe once it listens.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
      std::ifstream in(errors_);
      std::stringstream text;
      text << in.rdbuf();
      problem_ = "Xvfb gave no display: " + text.str();
      return;
    }
    name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      // A server that has not gone within five seconds of the request (one was seen
      // to stay in its event wait) is stopped outright, so no test waits for it.
      // It is looked for often: it usually ends within a few milliseconds, and
      // every test process of the shell tests stops one.
      bool gone = false;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!(gone = ::waitpid(server_, nullptr, WNOHANG) == server_) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (!gone) {
        ::kill(server_, SIGKILL);
        ::waitpid(server_, nullptr, 0);
      }
    }
    std::error_code ec;
    if (!errors_.empty()) std::filesystem::remove(errors_, ec);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Empty when the server is up; otherwise why not.
  const std::string& problem() const { return problem_; }
  // ":N", the value for DISPLAY; empty when the server is not up.
  const std::string& name() const { return name_; }

 private:
  pid_t server_ = -1;
  std::string name_;
  std::string problem_;
  std::string errors_;
};

// Points DISPLAY at an X server of this test process's own, started at the
// first call and stopped when the process ends; without Xvfb the display the
// suite runs under stays. The display's name, empty when there is none.
inline std::string UseOwnDisplay() {
  static VirtualDisplay own;
  if (!own.name().empty()) ::setenv("DISPLAY", own.name().c_str(), 1);
  const char* display = std::getenv("DISPLAY");
  return display ? display : "";
}

// The software renderer starts a drawing thread for every core; the tests run
// beside one another, so the programs they start draw with `fallback` threads
// unless the caller chose otherwise: the value for LP_NUM_THREADS. With a
// project open one thread draws about a third fewer frames than two, at a
// third less processor time over a run (six window runs on two cores: 186
// against 241 CPU-s, in about the same time). Runs that count
// the frames of a move keep two: beside a full suite on every core one thread
// once drew 27 frames in the 8 s sweep that asks for 30.
inline std::string SoftwareRendererThreads(const char* fallback = "2") {
  const char* chosen = std::getenv("LP_NUM_THREADS");
  return chosen && *chosen ? chosen : fallback;
}
