#pragma once
// What the host tools see of the application: the main CAD view and four
// callbacks, rebuilt by the application for every frame and call, and the one
// path every tool status takes to the operator.
#include <array>
#include <functional>
#include <optional>
#include <string>

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra::cadtools {

struct HostToolEnv {
  // The main CAD view of the open drawing; null when no drawing is open.
  qv3d::cadviews::MainMonoWcsView* view = nullptr;
  // A status text (UTF-8) for the operator.
  std::function<void(const std::string&)> onMessage;
  // Height of the project's reference surface at a plan point; empty: no surface.
  std::function<std::optional<double>(double x, double y)> surfaceHeight;
  // The world point under the stereo cursor; empty when the stereo view shows no pair.
  std::function<std::optional<std::array<double, 3>>()> cursorPoint;
  // Busy indicator (on, text, fraction; fraction -1 when unknown); optional.
  std::function<void(bool on, const std::string& text, double fraction)> onBusy;
};

// Logs "[cadtools] <text>" and hands the text to onMessage when set.
void ReportStatus(const HostToolEnv& env, const std::string& text);

// onBusy(true, translated key, -1) on entry and onBusy(false, "", 0) on exit,
// also when the scope is left by an exception.
class BusyScope {
 public:
  BusyScope(const HostToolEnv& env, const char* key);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  const HostToolEnv& env_;
};

// The message, then " " and the key formatted with the count when the count is above 0.
std::string MessageWithCount(const std::string& message, const char* key, long long count);

}  // namespace lumetra::cadtools
