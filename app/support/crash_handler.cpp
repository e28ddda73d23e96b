#include "app/support/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

// Everything the signal handler touches is prepared here, at installation:
// at crash time only async-signal-safe calls run (open, write, read, lseek,
// mkdir, getpid, clock_gettime, backtrace into a preloaded unwinder).
namespace {

constexpr size_t kPathMax = 4096;
constexpr off_t kLogTail = 0x18000;  // 98,304 bytes
constexpr int kMaxFrames = 48;

struct CrashPaths {
  char crashFolder[kPathMax] = {};
  char pendingFolder[kPathMax] = {};
  char logPath[kPathMax] = {};
  char version[64] = {};
  char os[256] = {};
};
CrashPaths g_paths;
char g_copyBuffer[0x4000];
char g_altStack[64 * 1024];

// A small fixed buffer written piece by piece without allocating.
class Text {
 public:
  void Add(const char* s) {
    while (*s && size_ < sizeof(data_) - 1) data_[size_++] = *s++;
    data_[size_] = '\0';
  }
  void AddUnsigned(unsigned long long v, int width = 0, int base = 10) {
    char digits[32];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[v % base];
      v /= base;
    } while (v && n < 32);
    while (n < width && n < 32) digits[n++] = '0';
    char out[33];
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = '\0';
    Add(out);
  }
  const char* c_str() const { return data_; }
  size_t size() const { return size_; }
  void WriteTo(int fd) const {
    size_t done = 0;
    while (done < size_) {
      const ssize_t n = ::write(fd, data_ + done, size_ - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

 private:
  char data_[1024] = {};
  size_t size_ = 0;
};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// The UTC calendar date of a day count since 1970-01-01 (H. Hinnant's algorithm).
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

void CopyLogTail(int out) {
  const int log = ::open(g_paths.logPath, O_RDONLY | O_CLOEXEC);
  if (log < 0) return;
  const off_t size = ::lseek(log, 0, SEEK_END);
  ::lseek(log, size > kLogTail ? size - kLogTail : 0, SEEK_SET);
  for (;;) {
    const ssize_t n = ::read(log, g_copyBuffer, sizeof(g_copyBuffer));
    if (n <= 0) break;
    if (::write(out, g_copyBuffer, static_cast<size_t>(n)) != n) break;
  }
  ::close(log);
}

void WriteReport(int sig, const void* address) {
  if (!g_paths.pendingFolder[0]) return;
  ::mkdir(g_paths.crashFolder, 0700);
  ::mkdir(g_paths.pendingFolder, 0700);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long year;
  unsigned month, day;
  CivilFromDays(now.tv_sec / 86400, year, month, day);
  const long long secs = now.tv_sec % 86400;
  Text id;
  id.Add("lmtr-");
  id.AddUnsigned(static_cast<unsigned long long>(year), 4);
  id.AddUnsigned(month, 2);
  id.AddUnsigned(day, 2);
  id.Add("-");
  id.AddUnsigned(static_cast<unsigned long long>(secs / 3600), 2);
  id.AddUnsigned(static_cast<unsigned long long>(secs / 60 % 60), 2);
  id.AddUnsigned(static_cast<unsigned long long>(secs % 60), 2);
  id.Add("-");
  id.AddUnsigned(static_cast<unsigned long long>(::getpid()));

  Text path;
  path.Add(g_paths.pendingFolder);
  path.Add("/");
  path.Add(id.c_str());
  path.Add(".txt");
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return;
  Text head;
  head.Add("reportId=");
  head.Add(id.c_str());
  head.Add("\nkind=lumetra-crash\nsoftwareVersion=Lumetra ");
  head.Add(g_paths.version);
  head.Add("\ntimestampUtc=");
  head.AddUnsigned(static_cast<unsigned long long>(year), 4);
  head.Add("-");
  head.AddUnsigned(month, 2);
  head.Add("-");
  head.AddUnsigned(day, 2);
  head.Add("T");
  head.AddUnsigned(static_cast<unsigned long long>(secs / 3600), 2);
  head.Add(":");
  head.AddUnsigned(static_cast<unsigned long long>(secs / 60 % 60), 2);
  head.Add(":");
  head.AddUnsigned(static_cast<unsigned long long>(secs % 60), 2);
  head.Add("Z\nexceptionName=");
  head.Add(SignalName(sig));
  head.Add(" at ");
  head.AddUnsigned(reinterpret_cast<uintptr_t>(address), 16, 16);
  head.Add("\nos=");
  head.Add(g_paths.os);
  head.Add("\n--- log (end) ---\n");
  head.WriteTo(out);
  CopyLogTail(out);
  ::close(out);
}

// The signal and the stack, to standard error and appended to the run's log.
void WriteStack(int sig, const void* address) {
  Text line;
  line.Add("ERROR [crash] ");
  line.Add(SignalName(sig));
  line.Add(" (");
  line.AddUnsigned(static_cast<unsigned>(sig));
  line.Add(") at 0x");
  line.AddUnsigned(reinterpret_cast<uintptr_t>(address), 0, 16);
  line.Add(", stack:\n");
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  line.WriteTo(STDERR_FILENO);
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  const int log = g_paths.logPath[0] ? ::open(g_paths.logPath, O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
  if (log >= 0) {
    line.WriteTo(log);
    ::backtrace_symbols_fd(frames, count, log);
    ::close(log);
  }
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  const void* address = info ? info->si_addr : nullptr;
  WriteStack(sig, address);
  WriteReport(sig, address);
  // The handler was installed with SA_RESETHAND: the default action ends the
  // process now (for a fault, when the instruction runs again).
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void CopyInto(char* target, size_t size, const std::string& text) {
  std::memset(target, 0, size);
  std::strncpy(target, text.c_str(), size - 1);
}

}  // namespace

void InstallCrashHandler(const std::filesystem::path& folder, const std::string& version) {
  CopyInto(g_paths.crashFolder, kPathMax, (folder / "crash").string());
  CopyInto(g_paths.pendingFolder, kPathMax, (folder / "crash" / "pending").string());
  CopyInto(g_paths.logPath, kPathMax, (folder / "Lumetra.log").string());
  CopyInto(g_paths.version, sizeof(g_paths.version), version);
  utsname name{};
  std::string os = "Linux";
  if (::uname(&name) == 0) os = std::string(name.sysname) + " " + name.release + " " + name.machine;
  CopyInto(g_paths.os, sizeof(g_paths.os), os);

  // The unwinder loads its library on first use, which must not happen inside
  // the handler.
  void* warmUp[2];
  ::backtrace(warmUp, 2);

  // A stack of its own, so that a stack overflow can still be reported.
  stack_t altStack{};
  altStack.ss_sp = g_altStack;
  altStack.ss_size = sizeof(g_altStack);
  ::sigaltstack(&altStack, nullptr);

  struct sigaction action{};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &action, nullptr);
}

std::string ReadReportField(const std::string& reportText, const std::string& key) {
  std::istringstream in(reportText);
  const std::string prefix = key + "=";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 3, "---") == 0) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  }
  return "";
}
