#pragma once
// Test helper: a file whose reading stalls, to show whether a caller waits for
// a read under way. A named pipe without a writer stands at the path: a reader
// that opens it waits in the open itself, before it can look at anything.
// Release() lets the reader go (a writer comes and goes, so it reads an end of
// file, and from then on the path is an empty file), and so does a watchdog once
// the bound has passed, so that a caller that waits for the reader ends its test
// with a failure instead of hanging it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace lumetra::testing {

class StalledFile {
 public:
  StalledFile(std::filesystem::path path, std::chrono::steady_clock::duration bound) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    watchdog_ = std::thread([this, bound] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!wake_.wait_for(lock, bound, [this] { return released_; })) timedOut_ = true;
      LetGo();
    });
  }
  ~StalledFile() {
    Release();
    watchdog_.join();
  }
  StalledFile(const StalledFile&) = delete;
  StalledFile& operator=(const StalledFile&) = delete;

  bool Made() const { return made_; }
  // Lets the reader go; false when the bound had passed and the watchdog had
  // let it go already.
  bool Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    wake_.notify_all();
    return !timedOut_;
  }

 private:
  // Under the lock, once. The readers waiting in their open are given a
  // writer; an empty file takes the pipe's place before the writer goes, so
  // that no later reader comes to the pipe.
  void LetGo() {
    if (!made_ || gone_) return;
    gone_ = true;
    const int writer = ::open(path_.c_str(), O_RDWR);
    const std::filesystem::path plain = path_.string() + ".plain";
    std::ofstream(plain).close();
    std::error_code ec;
    std::filesystem::rename(plain, path_, ec);
    if (writer >= 0) ::close(writer);
  }

  std::filesystem::path path_;
  bool made_ = false, gone_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool released_ = false, timedOut_ = false;
  std::thread watchdog_;
};

}  // namespace lumetra::testing
