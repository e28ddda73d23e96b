#pragma once
// The once-per-run question about the crash reports that an earlier run left:
// send them (and perhaps from now on without asking) or keep them on this
// computer. With the setting to send without asking, no question is shown.
#include <functional>

namespace lumetra {
struct AppSettings;
}

class CrashReportPrompt {
 public:
  // Called every frame inside the interface frame. persistent: the run keeps
  // its settings (a self-test run does not, and is not asked unless forced).
  // saveSettings stores the settings with the reason it is given.
  void Draw(lumetra::AppSettings& settings, bool persistent, const std::function<void(const char*)>& saveSettings);
  // A self-test shows the question whatever the run's settings, also after the
  // run's own look at the pending reports (which is then made again).
  void Force() {
    forced_ = true;
    checked_ = false;
  }
  // A self-test takes the question away unanswered: the reports stay pending.
  void Dismiss() { dismiss_ = true; }
  bool Shown() const { return asked_; }

 private:
  bool checked_ = false;
  bool asked_ = false;
  bool forced_ = false;
  bool dismiss_ = false;
  bool always_ = false;
  unsigned count_ = 0;
};
