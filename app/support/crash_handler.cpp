#include "app/support/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

// Everything the signal handler touches is prepared here, at installation:
// at crash time only async-signal-safe calls run (open, write, read, lseek,
// mkdir, getpid, clock_gettime, backtrace into a preloaded unwinder, vfork
// and execve of addr2line for the names of the stack's functions).
namespace {

constexpr size_t kPathMax = 4096;
constexpr off_t kLogTail = 0x18000;  // 98,304 bytes
constexpr int kMaxFrames = 48;

constexpr int kMaxStackWords = 4096;
constexpr int kMaxStackLines = 24;
constexpr size_t kDumpStackBytes = 256 * 1024;

struct CrashPaths {
  char crashFolder[kPathMax] = {};
  char pendingFolder[kPathMax] = {};
  char logPath[kPathMax] = {};
  char dumpPath[kPathMax] = {};
  char addr2line[kPathMax] = {};
  char version[64] = {};
  char os[256] = {};
};
CrashPaths g_paths;
char g_copyBuffer[0x4000];
char g_altStack[256 * 1024];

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
  char data_[2048] = {};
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

// A time of day in seconds as hours, minutes and seconds of two digits each,
// with the separator between them.
void AddTimeOfDay(Text& text, long long secs, const char* separator) {
  text.AddUnsigned(static_cast<unsigned long long>(secs / 3600), 2);
  text.Add(separator);
  text.AddUnsigned(static_cast<unsigned long long>(secs / 60 % 60), 2);
  text.Add(separator);
  text.AddUnsigned(static_cast<unsigned long long>(secs % 60), 2);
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

void CopyDump(const Text& target);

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
  AddTimeOfDay(id, secs, "");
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
  AddTimeOfDay(head, secs, ":");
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
  Text dump;
  dump.Add(g_paths.pendingFolder);
  dump.Add("/");
  dump.Add(id.c_str());
  dump.Add(".dmp");
  CopyDump(dump);
}

// The process's mappings as /proc/self/maps gives them, read at crash time
// into fixed storage.
char g_maps[256 * 1024];
size_t g_mapsSize = 0;

struct Module {
  uintptr_t start = 0, end = 0;  // an executable mapping
  uintptr_t base = 0;            // where its file is mapped from offset 0
  const char* path = nullptr;    // into g_maps, ended by its line feed
  size_t pathLength = 0;
};
constexpr int kMaxModules = 1024;
Module g_modules[kMaxModules];
int g_moduleCount = 0;

uintptr_t ParseHex(const char*& p, const char* end) {
  uintptr_t v = 0;
  for (; p < end; ++p) {
    const char c = *p;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    v = v * 16 + static_cast<uintptr_t>(digit);
  }
  return v;
}

void ReadModules() {
  g_mapsSize = 0;
  g_moduleCount = 0;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  for (;;) {
    const ssize_t n = ::read(fd, g_maps + g_mapsSize, sizeof(g_maps) - g_mapsSize);
    if (n <= 0) break;
    g_mapsSize += static_cast<size_t>(n);
  }
  ::close(fd);
  // "start-end perms offset dev inode   path"
  uintptr_t fileBase = 0;
  const char* fileName = nullptr;
  size_t fileNameLength = 0;
  for (const char *line = g_maps, *all = g_maps + g_mapsSize; line < all;) {
    const char* eol = line;
    while (eol < all && *eol != '\n') ++eol;
    const char* p = line;
    const uintptr_t start = ParseHex(p, eol);
    ++p;
    const uintptr_t end = ParseHex(p, eol);
    ++p;
    const bool executable = p + 2 < eol && p[2] == 'x';
    p += 5;
    const uintptr_t offset = ParseHex(p, eol);
    int field = 0;
    while (p < eol && field < 3) {  // past the offset's end, the device and the inode
      while (p < eol && *p == ' ') ++p;
      if (field < 2)
        while (p < eol && *p != ' ') ++p;
      ++field;
    }
    const char* path = p < eol && *p == '/' ? p : nullptr;
    const size_t length = path ? static_cast<size_t>(eol - path) : 0;
    if (path && offset == 0) {
      fileBase = start;
      fileName = path;
      fileNameLength = length;
    }
    if (executable && g_moduleCount < kMaxModules) {
      Module& m = g_modules[g_moduleCount++];
      m.start = start;
      m.end = end;
      const bool sameFile = path && fileName && length == fileNameLength && std::memcmp(path, fileName, length) == 0;
      m.base = sameFile ? fileBase : start - offset;
      m.path = path;
      m.pathLength = length;
    }
    line = eol + 1;
  }
}

const Module* ModuleOf(uintptr_t address) {
  for (int i = 0; i < g_moduleCount; ++i)
    if (address >= g_modules[i].start && address < g_modules[i].end) return &g_modules[i];
  return nullptr;
}

// One line of the stack: where it is and, from addr2line, what it is.
struct Frame {
  uintptr_t address = 0;
  int stackOffset = -1;  // a return address found on the stack: its offset from the stack pointer
  const Module* module = nullptr;
  char symbol[512] = {};
  char source[512] = {};
};
Frame g_frames[kMaxFrames > kMaxStackLines ? kMaxFrames : kMaxStackLines];
int g_frameCount = 0;
char g_toolOutput[64 * 1024];

// Names the frames of one module with one run of addr2line: the function
// (demangled) and its source line for every address, in the order given.
void NameFramesOf(const Module* module) {
  if (!g_paths.addr2line[0] || !module->path) return;
  char modulePath[kPathMax];
  const size_t length = module->pathLength < kPathMax - 1 ? module->pathLength : kPathMax - 1;
  std::memcpy(modulePath, module->path, length);
  modulePath[length] = '\0';
  static char offsets[kMaxFrames][24];
  const char* argv[8 + kMaxFrames] = {g_paths.addr2line, "-C", "-f", "-e", modulePath};
  int argc = 5;
  int members[kMaxFrames];
  int count = 0;
  for (int i = 0; i < g_frameCount && count < kMaxFrames; ++i) {
    if (g_frames[i].module != module) continue;
    // A return address points after its call: the call's line is the one before it.
    const uintptr_t at = g_frames[i].address - module->base - (i > 0 || g_frames[i].stackOffset >= 0 ? 1 : 0);
    Text hex;
    hex.Add("0x");
    hex.AddUnsigned(at, 0, 16);
    std::memcpy(offsets[count], hex.c_str(), hex.size() + 1);
    argv[argc++] = offsets[count];
    members[count++] = i;
  }
  argv[argc] = nullptr;
  int out[2];
  if (count == 0 || ::pipe(out) != 0) return;
  const pid_t child = ::vfork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDERR_FILENO);
    ::execve(argv[0], const_cast<char* const*>(argv), environ);
    ::_exit(127);
  }
  ::close(out[1]);
  size_t size = 0;
  if (child > 0) {
    for (;;) {
      const ssize_t n = ::read(out[0], g_toolOutput + size, sizeof(g_toolOutput) - 1 - size);
      if (n <= 0) break;
      size += static_cast<size_t>(n);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  ::close(out[0]);
  g_toolOutput[size] = '\0';
  // Two lines an address: the function, then "file:line" ("??" and "??:0" when unknown).
  const char* p = g_toolOutput;
  for (int k = 0; k < count && *p; ++k) {
    Frame& f = g_frames[members[k]];
    for (char* target : {f.symbol, f.source}) {
      size_t n = 0;
      while (*p && *p != '\n') {
        if (n < sizeof(f.symbol) - 1) target[n++] = *p;
        ++p;
      }
      target[n] = '\0';
      if (*p) ++p;
    }
    if (std::strcmp(f.symbol, "??") == 0) f.symbol[0] = '\0';
    if (std::strncmp(f.source, "??", 2) == 0) f.source[0] = '\0';
  }
}

void NameFrames() {
  for (int i = 0; i < g_frameCount; ++i) {
    const Module* m = g_frames[i].module;
    if (!m) continue;
    bool done = false;
    for (int j = 0; j < i && !done; ++j) done = g_frames[j].module == m;
    if (!done) NameFramesOf(m);
  }
}

void AddFileName(Text& line, const Module* module) {
  if (!module || !module->path) {
    line.Add("?");
    return;
  }
  size_t from = 0;
  for (size_t i = 0; i < module->pathLength; ++i)
    if (module->path[i] == '/') from = i + 1;
  char name[256];
  size_t n = 0;
  for (size_t i = from; i < module->pathLength && n < sizeof(name) - 1; ++i) name[n++] = module->path[i];
  name[n] = '\0';
  line.Add(name);
}

// "module+0xOFFSET function  file:line": the offset in the module's file as
// addr2line takes it, then what addr2line made of it ("?" without a name).
void AddFramePlace(Text& line, const Frame& f) {
  AddFileName(line, f.module);
  line.Add("+0x");
  line.AddUnsigned(f.module ? f.address - f.module->base : f.address, 0, 16);
  line.Add(" ");
  line.Add(f.symbol[0] ? f.symbol : "?");
  if (f.source[0]) {
    line.Add("  ");
    line.Add(f.source);
  }
}

// The stack of the crashing thread: the frames the unwinder finds from the
// faulting instruction on or, when that lies in no module (a call through a
// bad pointer), the return addresses found on the stack.
void CollectFrames(uintptr_t pc, uintptr_t sp, bool& pcInNoModule) {
  g_frameCount = 0;
  // A call through a null pointer lies in no module as well: the unwinder
  // cannot go on from address 0, the stack still holds the caller.
  pcInNoModule = sp != 0 && !ModuleOf(pc);
  if (pcInNoModule) {
    // write() reports an unreadable word as an error instead of faulting.
    const int probe = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int w = 0; w < kMaxStackWords && g_frameCount < kMaxStackLines && probe >= 0; ++w) {
      const uintptr_t* word = reinterpret_cast<const uintptr_t*>(sp) + w;
      if (::write(probe, word, sizeof *word) != static_cast<ssize_t>(sizeof *word)) break;
      const Module* m = ModuleOf(*word);
      if (!m) continue;
      Frame& f = g_frames[g_frameCount++];
      f = Frame{};
      f.address = *word;
      f.stackOffset = w * 8;
      f.module = m;
    }
    if (probe >= 0) ::close(probe);
    return;
  }
  void* raw[kMaxFrames];
  const int count = ::backtrace(raw, kMaxFrames);
  // The handler's own frames and the signal's return come first: the stack
  // of the crash starts at the faulting instruction.
  int first = 0;
  for (int i = 0; i < count; ++i) {
    if (reinterpret_cast<uintptr_t>(raw[i]) == pc) {
      first = i;
      break;
    }
  }
  for (int i = first; i < count && g_frameCount < kMaxFrames; ++i) {
    Frame& f = g_frames[g_frameCount++];
    f = Frame{};
    f.address = reinterpret_cast<uintptr_t>(raw[i]);
    f.module = ModuleOf(f.address);
  }
}

void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void AddRegister(Text& text, const char* name, unsigned long long value) {
  text.Add(name);
  text.Add("=0x");
  text.AddUnsigned(value, 16, 16);
  text.Add("\n");
}

// The dump of the crash: what a debugger needs to look at it afterwards with
// the program's files at hand: the signal, the crashing thread's registers,
// the process's mappings (where every module lay) and the top of its stack.
//   LMTRDUMP 1 / signal= / code= / address= / thread= / registers (name=0x...)
//   "--- maps ---" and the text of /proc/self/maps
//   "--- stack 0x<sp> <bytes> ---" and the stack's bytes from the stack pointer on
void WriteDump(int sig, const siginfo_t* info, const ucontext_t* uc, long thread) {
  const int fd = ::open(g_paths.dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  Text head;
  head.Add("LMTRDUMP 1\nsignal=");
  head.AddUnsigned(static_cast<unsigned>(sig));
  head.Add("\ncode=");
  head.AddUnsigned(static_cast<unsigned>(info ? info->si_code : 0));
  head.Add("\naddress=0x");
  head.AddUnsigned(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16, 16);
  head.Add("\nthread=");
  head.AddUnsigned(static_cast<unsigned long long>(thread));
  head.Add("\n");
  uintptr_t sp = 0;
#if defined(__x86_64__)
  if (uc) {
    const greg_t* r = uc->uc_mcontext.gregs;
    static const struct {
      const char* name;
      int index;
    } kRegisters[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                      {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
                      {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
                      {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}, {"err", REG_ERR}};
    for (const auto& reg : kRegisters) AddRegister(head, reg.name, static_cast<unsigned long long>(r[reg.index]));
    sp = static_cast<uintptr_t>(r[REG_RSP]);
  }
#endif
  head.Add("--- maps ---\n");
  head.WriteTo(fd);
  WriteAll(fd, g_maps, g_mapsSize);
  if (sp) {
    // As much of the stack as can be read from the stack pointer up, to the
    // limit: a page that cannot be read ends it (write reports it, no fault).
    static char page[4096];
    size_t bytes = 0;
    const int probe = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const uintptr_t pageEnd = (sp | (sizeof(page) - 1)) + 1;
    for (uintptr_t at = sp; bytes < kDumpStackBytes && probe >= 0;) {
      const size_t n = static_cast<size_t>((at == sp ? pageEnd : at + sizeof(page)) - at);
      if (::write(probe, reinterpret_cast<const void*>(at), n) != static_cast<ssize_t>(n)) break;
      bytes += n;
      at += n;
    }
    if (probe >= 0) ::close(probe);
    Text mark;
    mark.Add("--- stack 0x");
    mark.AddUnsigned(sp, 16, 16);
    mark.Add(" ");
    mark.AddUnsigned(bytes);
    mark.Add(" ---\n");
    mark.WriteTo(fd);
    WriteAll(fd, reinterpret_cast<const void*>(sp), bytes);
  }
  ::close(fd);
}

// The local time of day as the log's lines begin with it, "HH:MM:SS.mmm":
// from the clock and the offset from UTC taken at installation (the time
// zone functions are not safe inside a signal handler).
long g_utcOffsetSeconds = 0;

void AddLogTime(Text& line) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long local = now.tv_sec + g_utcOffsetSeconds;
  AddTimeOfDay(line, (local % 86400 + 86400) % 86400, ":");
  line.Add(".");
  line.AddUnsigned(static_cast<unsigned long long>(now.tv_nsec / 1000000), 3);
  line.Add(" ");
}

// One line to standard error and to the run's log, with the time in front as
// every line of the log has it.
void Say(const Text& text) {
  Text line;
  AddLogTime(line);
  line.Add(text.c_str());
  line.WriteTo(STDERR_FILENO);
  const int log = g_paths.logPath[0] ? ::open(g_paths.logPath, O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
  if (log >= 0) {
    line.WriteTo(log);
    ::close(log);
  }
}

// The signal, where it happened and the stack, named, to standard error and
// the run's log.
void WriteStack(int sig, const siginfo_t* info, const ucontext_t* uc, long thread) {
  uintptr_t pc = 0, sp = 0;
  long long err = 0;
#if defined(__x86_64__)
  if (uc) {
    pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    err = uc->uc_mcontext.gregs[REG_ERR];
  }
#endif
  Text line;
  line.Add("ERROR [crash] exception ");
  line.Add(SignalName(sig));
  line.Add(" (");
  line.AddUnsigned(static_cast<unsigned>(sig));
  line.Add(") at 0x");
  line.AddUnsigned(pc, 16, 16);
  line.Add(" (");
  // A memory fault names the access (the page-fault error bits: 2 a write,
  // 16 an instruction fetch) and the address it reached for.
  if (sig == SIGSEGV || sig == SIGBUS) line.Add(err & 16 ? "execute " : err & 2 ? "write " : "read ");
  line.Add("0x");
  line.AddUnsigned(reinterpret_cast<uintptr_t>(sig == SIGSEGV || sig == SIGBUS ? info->si_addr : nullptr), 0, 16);
  line.Add("), thread ");
  line.AddUnsigned(static_cast<unsigned long long>(thread));
  line.Add("; dump ");
  line.Add(g_paths.dumpPath);
  line.Add("\n");
  Say(line);

  bool pcInNoModule = false;
  CollectFrames(pc, sp, pcInNoModule);
  NameFrames();
  if (pcInNoModule) {
    Text note;
    note.Add("ERROR [crash]   the PC is in no module: return addresses found on the stack\n");
    Say(note);
  }
  for (int i = 0; i < g_frameCount; ++i) {
    const Frame& f = g_frames[i];
    Text frame;
    if (f.stackOffset >= 0) {
      frame.Add("ERROR [crash]   [sp+");
      frame.AddUnsigned(static_cast<unsigned>(f.stackOffset));
      frame.Add("] ");
    } else {
      frame.Add("ERROR [crash]   #");
      frame.AddUnsigned(static_cast<unsigned>(i), 2);
      frame.Add(" ");
    }
    AddFramePlace(frame, f);
    frame.Add("\n");
    Say(frame);
  }
}

// The dump's copy beside the report text.
void CopyDump(const Text& target) {
  const int in = ::open(g_paths.dumpPath, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out >= 0) {
    for (;;) {
      const ssize_t n = ::read(in, g_copyBuffer, sizeof(g_copyBuffer));
      if (n <= 0) break;
      if (::write(out, g_copyBuffer, static_cast<size_t>(n)) != n) break;
    }
    ::close(out);
  }
  ::close(in);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  const long thread = ::syscall(SYS_gettid);
  const auto* uc = static_cast<const ucontext_t*>(context);
  ReadModules();
  WriteDump(sig, info, uc, thread);
  WriteStack(sig, info, uc, thread);
  // The report names where the crash happened: the faulting instruction,
  // not the address a memory fault reached for.
  const void* pc = nullptr;
#if defined(__x86_64__)
  if (uc) pc = reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#endif
  WriteReport(sig, pc);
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
  CopyInto(g_paths.dumpPath, kPathMax, (folder / "Lumetra-crash.dmp").string());
  // The names of the stack's functions come from binutils' addr2line when it
  // is installed; without it the lines give each frame's module and offset,
  // for addr2line afterwards.
  std::string tool;
  for (const char* candidate : {"/usr/bin/addr2line", "/bin/addr2line"})
    if (tool.empty() && ::access(candidate, X_OK) == 0) tool = candidate;
  CopyInto(g_paths.addr2line, kPathMax, tool);
  CopyInto(g_paths.version, sizeof(g_paths.version), version);
  utsname name{};
  std::string os = "Linux";
  if (::uname(&name) == 0) os = std::string(name.sysname) + " " + name.release + " " + name.machine;
  CopyInto(g_paths.os, sizeof(g_paths.os), os);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local)) g_utcOffsetSeconds = local.tm_gmtoff;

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
