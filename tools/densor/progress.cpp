/*
 * Tells the parent process how far the run is, and turns signals and flag files into two atomic
 * flags that the work can poll. Signals set the process-wide cancel flag directly, while the
 * watcher thread sets whichever flags it was given by reference. Both ways only ever raise a flag,
 * so they may overlap in any order. The printers work in the calling thread and share nothing with
 * the watcher but the output stream it may be given.
 */
#include "tools/densor/progress.h"

#include <csignal>
#include <system_error>

namespace lumetra::dense {

namespace {

std::atomic<bool> g_cancel{false};
std::atomic<bool> g_enough{false};
std::atomic<bool> g_enoughNoticePrinted{false};

// Runs inside a signal handler, where printing, locking or allocating is not allowed; storing to a
// lock-free atomic is.
void OnConsoleControl(int) { g_cancel.store(true); }

bool FlagFileExists(const std::filesystem::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  // Any error (a missing folder included) counts as absent: the next poll asks again.
  return std::filesystem::exists(path, ec) && !ec;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

std::atomic<bool>& CancelRequested() { return g_cancel; }
std::atomic<bool>& EnoughRequested() { return g_enough; }

void InstallConsoleControlHandler() {
  struct sigaction action {};
  action.sa_handler = OnConsoleControl;
  sigemptyset(&action.sa_mask);
  // The flags in action stay zero, so without SA_RESTART a blocking system call may return early
  // with EINTR when one of these signals arrives.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

// The matcher matters for "depth" alone, where values other than 1 and 2 are named SGM. An unknown
// key falls through to "scrittura", so a new phase needs its own line here.
std::string PhaseName(const std::string& key, int matcher) {
  if (key == "plan") return "piano delle coppie";
  if (key == "depth") {
    if (matcher == 1) return "mappe di profondità (PatchMatch)";
    if (matcher == 2) return "mappe di profondità (rete stereo)";
    return "mappe di profondità (SGM)";
  }
  if (key == "fusion") return "fusione multi-vista e pulizia (punti nascosti e isolati)";
  if (key == "merge") return "nuvola unica su griglia comune";
  if (key == "solid") return "superficie solida";
  if (key == "roofedges") return "bordi dei tetti dalle immagini (SAM)";
  return "scrittura";
}

DenseProgressPrinter::DenseProgressPrinter(std::FILE* out, int matcher, Clock clock)
    : out_(out), matcher_(matcher), clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {
  runStart_ = phaseStart_ = lastItalian_ = clock_();
}

void DenseProgressPrinter::operator()(const DenseProgress& p) {
  const auto now = clock_();
  if (p.key != key_) {
    key_ = p.key;
    phaseStart_ = now;
  }
  std::fprintf(out_, "PROGRESS %s %d %d %s\n", p.key.c_str(), p.done, p.total, p.text.c_str());
  // Steps 0 and 1 and the last step pass whatever the time; a step between them waits until a
  // second has gone by since the last Italian line. The PROGRESS line above is already out by
  // then.
  if (p.done < p.total && p.done > 1 && Seconds(now - lastItalian_) < 1.0) return;
  char suffix[48] = "";
  const double phaseSeconds = Seconds(now - phaseStart_);
  // The time left assumes steps of equal cost: 3 of 10 done after 12 s gives 12 / 3 * 7 = 28 s.
  // Below half a second the sample is too short to extrapolate, and done > 0 keeps the division
  // valid.
  if (p.done > 0 && p.done < p.total && phaseSeconds > 0.5) {
    std::snprintf(suffix, sizeof suffix, ", fine fase fra ~%.0f s", phaseSeconds / p.done * (p.total - p.done));
  }
  std::fprintf(out_, "avanzamento: %s %d/%d %s (%.0f s%s)\n", PhaseName(p.key, matcher_).c_str(), p.done, p.total,
               p.text.c_str(), Seconds(now - runStart_), suffix);
  lastItalian_ = now;
}

void PrintOrthoProgress(std::FILE* out, int done, int total, const char* text) {
  std::fprintf(out, "PROGRESS ortho %d %d %s\n", done, total, text ? text : "");
  std::fflush(out);
}

void PrintSamProgress(std::FILE* out, int done, int total) {
  if (done % 10 != 0 && done != total) return;
  std::fprintf(out, "PROGRESS sam %d %d\n", done, total);
  std::fflush(out);
}

void AnnounceLasReady(std::FILE* out, const std::filesystem::path& path) {
  std::fprintf(out, "LASREADY %s\n", path.string().c_str());
  std::fflush(out);
}

FlagWatcher::FlagWatcher(std::FILE* out, std::filesystem::path cancelFile, std::filesystem::path enoughFile,
                         std::atomic<bool>& cancel, std::atomic<bool>& enough)
    : out_(out), cancelFile_(std::move(cancelFile)), enoughFile_(std::move(enoughFile)), cancel_(cancel),
      enough_(enough) {}

FlagWatcher::~FlagWatcher() { Stop(); }

bool FlagWatcher::Start() {
  stop_.store(false);
  // A cancel file already there stops the run before its build starts,
  // however the thread is scheduled.
  if (FlagFileExists(cancelFile_)) cancel_.store(true);
  return thread_.Start("flag watcher", [this] { Run(); }).ok();
}

// The flag has to be set before the join, or the join would wait for a cancel that may never come.
// The call can take about 300 ms, until the thread wakes from its sleep.
void FlagWatcher::Stop() {
  stop_.store(true);
  thread_.Join();
}

void FlagWatcher::Run() {
  if (stop_.load()) return;
  // Ends as soon as the shared cancel flag is up, whoever raised it; the enough file is no longer
  // looked at after that.
  while (!cancel_.load()) {
    if (FlagFileExists(cancelFile_)) cancel_.store(true);
    if (!enoughFile_.empty() && !enough_.load() && FlagFileExists(enoughFile_)) {
      enough_.store(true);
      // The exchange lets one watcher print the notice and keeps later ones in the same process
      // silent.
      if (!g_enoughNoticePrinted.exchange(true)) {
        std::fprintf(out_, "BASTA la superficie solida si chiude con lo stato attuale\n");
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (stop_.load()) break;
  }
}

}  // namespace lumetra::dense
