#include "app/platform/interface_checks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/log.h"

namespace lumetra::platform {
namespace {

std::atomic<unsigned> g_failures{0};

// The same check failing frame after frame is written the first few times and
// then at every power of two, so the log stays readable.
[[maybe_unused]] bool WorthLogging(const std::string& text) {
  static std::mutex mutex;
  static std::string last;
  static unsigned repeats = 0;
  std::lock_guard<std::mutex> lock(mutex);
  if (text != last) {
    last = text;
    repeats = 1;
    return true;
  }
  ++repeats;
  return repeats <= 3 || (repeats & (repeats - 1)) == 0;
}

}  // namespace

unsigned InterfaceCheckFailures() { return g_failures.load(); }

}  // namespace lumetra::platform

extern "C" void lumetra_interface_check_failed(const char* expression, const char* file, unsigned line,
                                               const char* function) {
  using namespace lumetra::platform;
  g_failures.fetch_add(1);
  char text[1024];
  std::snprintf(text, sizeof text, "check failed: %s (%s:%u, %s)", expression ? expression : "?",
                file ? file : "?", line, function ? function : "?");
#ifdef NDEBUG
  if (WorthLogging(text)) {
    lumetra::base::WriteLogLine("ERROR", "interface", std::string(text) + ": the frame is dropped, the program goes on");
  }
  throw InterfaceCheckFailure(text);
#else
  lumetra::base::WriteLogLine("ERROR", "interface", text);
  std::abort();
#endif
}
