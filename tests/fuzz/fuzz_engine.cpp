/*
 * Makes broken variants of seed inputs and feeds each to a reader in a forked child, so that a
 * crash, hang or runaway allocation there leaves the test program running. RunCampaign first feeds
 * the unchanged seeds, then the mutants that MakeMutant derives from the campaign's seed number
 * and an index. RunInChild sets limits in the child, runs the reader, and turns the exit code or
 * signal into an outcome. The child's stderr goes to a log file, whose tail becomes part of a
 * finding. Inputs that do not pass are kept under FindingsRoot with a description.
 */
#include "tests/fuzz/fuzz_engine.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The two branches are for compilers that announce AddressSanitizer by a macro and for those that
// answer __has_feature. The feature test is nested because a preprocessor without __has_feature
// could not parse the call in the same condition.
#define LUMETRA_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMETRA_FUZZ_ASAN 1
#endif
#endif
#ifdef LUMETRA_FUZZ_ASAN
// The sanitizer runtime's count of the heap bytes in use.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace lumetra::fuzz {

namespace {

// Exit codes by which the child tells RunInChild why it ended. Any other non-zero code counts as a
// crash.
constexpr int kExitException = 71;
constexpr int kExitMemory = 72;

// The clock's bound of a child that may use `cpuSeconds` of processor time:
// far above it, so that only a child that stopped working reaches it.
unsigned WallBound(unsigned cpuSeconds) { return std::max(600u, 60u * cpuSeconds); }

// ---- byte mutations --------------------------------------------------------

constexpr std::array<uint8_t, 6> kInterestingBytes{0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};

// An offset that favours the first bytes, where headers and counts live.
size_t PickOffset(const std::string& bytes, Rng& rng) {
  // Zero is no valid index into an empty string. OneBinaryMutation sends empty input to the
  // insertion case, which does not call this.
  if (bytes.empty()) return 0;
  if (rng.Chance(50)) return rng.Below(std::min<size_t>(bytes.size(), 512));
  return rng.Below(bytes.size());
}

// Values that tend to break counts and offsets: zero, the limits of integer types, and the
// neighbours of the input's own length. For 100 bytes the latter are 99, 100 and 101, which catch
// a bounds check that is off by one.
uint64_t LargeValue(const std::string& bytes, Rng& rng) {
  const uint64_t size = bytes.size();
  const std::array<uint64_t, 10> values{0xFFFFFFFFull, 0x7FFFFFFFull, 0x80000000ull, size - 1, size, size + 1,
                                        0,             0xFFFFull,    0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};
  return values[rng.Below(values.size())];
}

// Overwrites in place and stops at the end of the input, so the size stays as it was and a field
// near the end is written in part. With width 4 just the low 32 bits count: 0x7FFFFFFF becomes FF
// FF FF 7F in little-endian order and 7F FF FF FF in big-endian order.
void PatchInteger(std::string& bytes, size_t at, uint64_t value, int width, bool bigEndian) {
  for (int i = 0; i < width && at + i < bytes.size(); ++i) {
    const int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
    bytes[at + i] = static_cast<char>((value >> shift) & 0xFF);
  }
}

void OneBinaryMutation(std::string& bytes, Rng& rng, std::ostringstream& log) {
  // Empty input can take just the insertion, as the other cases index a byte or subtract from the
  // size. It comes up when an earlier mutation of the same mutant cut everything away. Cases 2 and
  // 3 share a body, which gives large counts twice the weight of the others.
  const uint64_t kind = bytes.empty() ? 7 : rng.Below(9);
  switch (kind) {
    case 0: {  // bit flips
      // Flips are drawn independently, so two may hit the same bit and cancel out; the log then
      // lists both.
      const uint64_t flips = 1 + rng.Below(8);
      for (uint64_t i = 0; i < flips; ++i) {
        const size_t at = PickOffset(bytes, rng);
        const int bit = static_cast<int>(rng.Below(8));
        bytes[at] = static_cast<char>(static_cast<uint8_t>(bytes[at]) ^ (1u << bit));
        log << "flip bit " << bit << " at " << at << "; ";
      }
      break;
    }
    case 1: {  // interesting byte
      const size_t at = PickOffset(bytes, rng);
      const uint8_t value = kInterestingBytes[rng.Below(kInterestingBytes.size())];
      bytes[at] = static_cast<char>(value);
      // The stream keeps its number base, so it is set back to decimal for the offsets logged
      // after this one.
      log << "byte " << at << " = 0x" << std::hex << int(value) << std::dec << "; ";
      break;
    }
    case 2:
    case 3: {  // large count, 32 or 64 bits, either byte order
      const int width = rng.Chance(60) ? 4 : 8;
      const bool big = rng.Chance(30);
      size_t at = PickOffset(bytes, rng);
      // Clearing the low bits rounds down: 13 becomes 12 for a 4-byte field and 8 for an 8-byte
      // one. Rounding down also keeps the offset inside the input.
      if (rng.Chance(60)) at &= ~size_t(width == 4 ? 3 : 7);  // fields are usually aligned
      const uint64_t value = LargeValue(bytes, rng);
      PatchInteger(bytes, at, value, width, big);
      log << "u" << width * 8 << (big ? "be" : "le") << " at " << at << " = " << value << "; ";
      break;
    }
    case 4: {  // truncation, at random or at a header-like boundary
      size_t at = rng.Below(bytes.size());
      if (rng.Chance(40)) {
        const std::array<size_t, 8> marks{0, 1, 4, 8, 16, 32, 64, 128};
        // The cap at size - 1 makes sure that at least one byte goes, even when the mark lies
        // beyond the end of a short input.
        at = std::min(bytes.size() - 1, marks[rng.Below(marks.size())] + (rng.Chance(50) ? 0 : 227));
      }
      bytes.resize(at);
      log << "truncate at " << at << "; ";
      break;
    }
    case 5: {  // chunk duplication
      const size_t from = rng.Below(bytes.size());
      // As from is below the size, at least one byte is left after it and the length is at least
      // 1. The chunk is copied out before the insertion, which may land inside its own source
      // range, and to may equal the size, which appends.
      const size_t length = 1 + rng.Below(std::min<size_t>(bytes.size() - from, 4096));
      const size_t to = rng.Below(bytes.size() + 1);
      const std::string chunk = bytes.substr(from, length);
      bytes.insert(to, chunk);
      log << "duplicate " << length << " bytes from " << from << " to " << to << "; ";
      break;
    }
    case 6: {  // chunk removal
      const size_t from = rng.Below(bytes.size());
      // With from at 0 and a short input this can remove everything; the next mutation then meets
      // an empty string.
      const size_t length = 1 + rng.Below(std::min<size_t>(bytes.size() - from, 4096));
      bytes.erase(from, length);
      log << "remove " << length << " bytes at " << from << "; ";
      break;
    }
    case 7: {  // random bytes appended or inserted
      const size_t length = 1 + rng.Below(64);
      std::string noise(length, '\0');
      for (char& c : noise) c = static_cast<char>(rng.Below(256));
      const size_t to = rng.Below(bytes.size() + 1);
      bytes.insert(to, noise);
      log << "insert " << length << " random bytes at " << to << "; ";
      break;
    }
    default: {  // a byte run overwritten with one value
      const size_t from = PickOffset(bytes, rng);
      // The run is cut to what is left after from, so this case changes contents but not the size.
      const size_t length = 1 + rng.Below(std::min<size_t>(bytes.size() - from, 64));
      const uint8_t value = kInterestingBytes[rng.Below(kInterestingBytes.size())];
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), length, static_cast<char>(value));
      log << "fill " << length << " bytes at " << from << " with 0x" << std::hex << int(value) << std::dec << "; ";
      break;
    }
  }
}

// ---- text mutations --------------------------------------------------------

struct Span {
  // Half-open range: begin is the first byte, end the one after the last.
  size_t begin = 0, end = 0;
};

// Finds digit runs with an optional sign, also inside names, so the 7 of "L7" counts. A sign
// within a number ends the span: "1e-5" gives "1e" and "-5", which may then be replaced
// separately.
std::vector<Span> NumberSpans(const std::string& text) {
  std::vector<Span> spans;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isdigit(c) || ((c == '-' || c == '+') && i + 1 < text.size() &&
                            std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      size_t j = i + 1;
      while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.' ||
                                 text[j] == 'e' || text[j] == 'E'))
        ++j;
      spans.push_back({i, j});
      i = j;
    } else {
      ++i;
    }
  }
  return spans;
}

// Each span includes its newline, so dropping or copying one moves a whole line. "a\nbc" gives
// [0,2) and [2,4); the last line needs no newline, and empty text gives no spans.
std::vector<Span> LineSpans(const std::string& text) {
  std::vector<Span> lines;
  size_t begin = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.push_back({begin, i + 1});
      begin = i + 1;
    }
  }
  if (begin < text.size()) lines.push_back({begin, text.size()});
  return lines;
}

void OneTextMutation(std::string& text, Rng& rng, std::ostringstream& log) {
  // Overflow and underflow of doubles, non-finite words, and integers at or just past the limits:
  // 2147483648 is one above the signed 32-bit maximum, 18446744073709551616 one above the unsigned
  // 64-bit one.
  static const std::array<const char*, 16> kNumbers{
      "1e308",      "-1e308",     "nan",        "inf",        "-inf",          "2147483648",
      "-2147483649", "4294967296", "-1",         "0",          "1e-320",        "18446744073709551616",
      "999999999",  "65536",      "9223372036854775807", "1e999"};
  const uint64_t kind = rng.Below(8);
  // When the text holds no number, kinds 0 to 2 fall through to the line mutations and end in the
  // default case of the switch.
  if (kind <= 2) {  // a number replaced
    const auto spans = NumberSpans(text);
    if (!spans.empty()) {
      const Span s = spans[rng.Below(spans.size())];
      const char* value = kNumbers[rng.Below(kNumbers.size())];
      log << "number at " << s.begin << " '" << text.substr(s.begin, s.end - s.begin) << "' -> " << value << "; ";
      text.replace(s.begin, s.end - s.begin, value);
      return;
    }
  }
  const auto lines = LineSpans(text);
  if (lines.empty()) {
    OneBinaryMutation(text, rng, log);
    return;
  }
  const Span line = lines[rng.Below(lines.size())];
  switch (kind) {
    case 3:  // line dropped
      log << "drop line at " << line.begin << "; ";
      text.erase(line.begin, line.end - line.begin);
      break;
    case 4: {  // line duplicated, sometimes many times
      const uint64_t copies = rng.Chance(20) ? 200 : 1;
      const std::string copy = text.substr(line.begin, line.end - line.begin);
      std::string repeated;
      for (uint64_t i = 0; i < copies; ++i) repeated += copy;
      // Inserting at line.end puts the copies right behind the original, before the following
      // line.
      text.insert(line.end, repeated);
      log << "duplicate line at " << line.begin << " x" << copies << "; ";
      break;
    }
    case 5: {  // two lines swapped
      const Span other = lines[rng.Below(lines.size())];
      // Picking the same line twice leaves the text unchanged and adds nothing to the log.
      if (other.begin == line.begin) break;
      const Span first = line.begin < other.begin ? line : other;
      const Span second = line.begin < other.begin ? other : line;
      const std::string a = text.substr(first.begin, first.end - first.begin);
      const std::string b = text.substr(second.begin, second.end - second.begin);
      // The later line is replaced first, because lines differ in length and a change at the front
      // would shift its offset. For "a\nbcd\n" the text becomes "a\na\n" and then "bcd\na\n".
      text.replace(second.begin, b.size(), a);
      text.replace(first.begin, a.size(), b);
      log << "swap lines at " << first.begin << " and " << second.begin << "; ";
      break;
    }
    case 6: {  // a block of lines repeated
      const size_t first = rng.Below(lines.size());
      // The count is at most 40 and stays within the lines left after first, so lines[first +
      // count - 1] exists.
      const size_t count = 1 + rng.Below(std::min<size_t>(lines.size() - first, 40));
      const size_t begin = lines[first].begin;
      const size_t end = lines[first + count - 1].end;
      const std::string block = text.substr(begin, end - begin);
      const uint64_t copies = 1 + rng.Below(20);
      std::string repeated;
      for (uint64_t i = 0; i < copies; ++i) repeated += block;
      text.insert(end, repeated);
      log << "repeat " << count << " lines at " << begin << " x" << copies << "; ";
      break;
    }
    default: {  // deep nesting or a long line
      if (rng.Chance(50)) {
        const char open = rng.Chance(50) ? '[' : '{';
        // Brackets are opened without being closed, which drives a recursive parser deep into its
        // stack.
        text.insert(line.begin, std::string(20000, open));
        log << "insert 20000 '" << open << "' at " << line.begin << "; ";
      } else {
        text.insert(line.begin, std::string(70000, 'A'));
        log << "insert a 70000-character run at " << line.begin << "; ";
      }
      break;
    }
  }
}

// ---- the child -------------------------------------------------------------

void CrashHandler(int signal) {
  // Runs in the child, where stderr is the error log. The frames go straight to the descriptor
  // with backtrace_symbols_fd, which does not allocate, since the heap may be what is broken.
  void* frames[64];
  const int n = backtrace(frames, 64);
  char line[64];
  const int length = std::snprintf(line, sizeof line, "fatal signal %d\n", signal);
  if (length > 0) (void)!write(STDERR_FILENO, line, static_cast<size_t>(length));
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
  ::signal(signal, SIG_DFL);
  // With the default action restored, the repeated signal ends the child, so the parent sees the
  // real signal number instead of an exit code.
  raise(signal);
}

void InstallCrashHandlers() {
  // A stack overflow leaves no room for a handler on the normal stack, so it gets one of its own.
  // The buffer is static because the kernel keeps using it after this function returns.
  static std::vector<char> altStack(1 << 16);
  stack_t ss{};
  ss.ss_sp = altStack.data();
  ss.ss_size = altStack.size();
  sigaltstack(&ss, nullptr);
  struct sigaction action {};
  action.sa_handler = CrashHandler;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &action, nullptr);
}

#ifdef LUMETRA_FUZZ_ASAN
// AddressSanitizer's address space cannot be limited, and its own RSS limit
// lives in a thread that a forked child does not have: the child watches what
// its heap holds itself.
void WatchHeap(uint64_t limitBytes) {
  // The thread is detached as nobody joins it: the child leaves through _exit, which ends all its
  // threads. RunInChild starts it after the fork, since fork carries over just the calling thread.
  std::thread([limitBytes] {
    for (;;) {
      if (__sanitizer_get_current_allocated_bytes() > limitBytes) {
        static const char message[] = "heap above the memory limit\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        _exit(kExitMemory);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }).detach();
}
#endif

std::string FileTail(const std::filesystem::path& path, size_t bytes) {
  const std::string all = ReadWholeFile(path);
  return all.size() <= bytes ? all : all.substr(all.size() - bytes);
}

// The whole text must be a positive decimal number. Unset, empty, "0" and "12x" give the fallback.
uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return (end && *end == '\0' && value > 0) ? value : fallback;
}

}  // namespace

// ---- public ----------------------------------------------------------------

uint64_t Rng::Next() {
  // A SplitMix64 step: the state advances by a fixed odd constant and the output is a mix of it.
  // Equal starting states give equal sequences on every platform, which repeatable mutants depend
  // on.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The result lies in [0, bound); a bound of 0 gives 0 instead of a division by zero.
uint64_t Rng::Below(uint64_t bound) { return bound == 0 ? 0 : Next() % bound; }

// Applies one to four mutations, each on the result of the one before, so an offset in the log
// refers to the bytes as they stood at that step.
void MutateBinary(std::string& bytes, Rng& rng, std::string& log) {
  std::ostringstream out;
  const uint64_t count = 1 + rng.Below(4);
  for (uint64_t i = 0; i < count; ++i) OneBinaryMutation(bytes, rng, out);
  log += out.str();
}

void MutateText(std::string& bytes, Rng& rng, std::string& log) {
  std::ostringstream out;
  const uint64_t count = 1 + rng.Below(3);
  for (uint64_t i = 0; i < count; ++i) {
    // Some byte mutations are mixed in so that text readers also meet stray bytes and cuts in the
    // middle of a line.
    if (rng.Chance(75))
      OneTextMutation(bytes, rng, out);
    else
      OneBinaryMutation(bytes, rng, out);
  }
  log += out.str();
}

Mutant MakeMutant(const std::vector<Seed>& seeds, uint64_t campaignSeed, uint64_t index) {
  // The generator depends on nothing but the campaign's seed number and the index, so one mutant
  // can be made again without running those before it. This holds as long as the seeds and their
  // order stay the same, because the seed is picked by position.
  Rng rng(campaignSeed * 0x100000001B3ull ^ (index + 1) * 0x9E3779B97F4A7C15ull);
  Mutant m;
  if (seeds.empty()) return m;
  m.seedIndex = rng.Below(seeds.size());
  m.parts = seeds[m.seedIndex].parts;
  if (m.parts.empty()) return m;
  // One part is changed and the others stay as in the seed, so a reader of several files gets one
  // damaged file among intact ones.
  m.partIndex = rng.Below(m.parts.size());
  Part& part = m.parts[m.partIndex];
  m.log = "seed " + seeds[m.seedIndex].label + ", part " + part.name + ": ";
  if (part.text)
    MutateText(part.bytes, rng, m.log);
  else
    MutateBinary(part.bytes, rng, m.log);
  return m;
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kPass: return "pass";
    case Outcome::kCrash: return "crash";
    case Outcome::kException: return "uncaught exception";
    case Outcome::kTimeout: return "timeout";
    case Outcome::kMemory: return "out of memory";
  }
  return "?";
}

ChildResult RunInChild(const std::function<void()>& body, const ChildLimits& limits,
                       const std::filesystem::path& errorLog) {
  // Output still waiting in the parent's stdio buffers would be copied by fork and could be
  // written a second time by the child.
  std::fflush(nullptr);
  const pid_t pid = fork();
  // A failed fork is reported as a crash, so an input that was not run does not count as passed.
  if (pid < 0) return {Outcome::kCrash, std::string("fork failed: ") + std::strerror(errno)};
  if (pid == 0) {
    // Truncating leaves just this child's messages in the log, which the parent reads afterwards.
    const int err = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
#ifdef LUMETRA_FUZZ_ASAN
    WatchHeap(limits.memoryBytes);
#else
    // Beyond this limit allocations fail and new throws std::bad_alloc, which the handler below
    // turns into the memory exit code.
    rlimit as{limits.memoryBytes, limits.memoryBytes};
    setrlimit(RLIMIT_AS, &as);
    InstallCrashHandlers();
#endif
    rlimit core{0, 0};
    setrlimit(RLIMIT_CORE, &core);
    // The limit counts the processor time of the child, not the clock: on a
    // busy machine a reader that is only waiting for its turn is no finding.
    // A child that stops without using its time (a lock never released) ends
    // at the clock's far bound.
    rlimit cpu{limits.seconds, limits.seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    // The bound is at least 600 s: a limit of 5 s gives 600 s, one of 20 s gives 1200 s.
    alarm(WallBound(limits.seconds));
    try {
      body();
    } catch (const std::bad_alloc&) {
      // bad_alloc must be caught before std::exception, its base class, or running out of memory
      // would be reported as an ordinary exception.
      std::fputs("std::bad_alloc escaped the reader\n", stderr);
      std::fflush(stderr);
      _exit(kExitMemory);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "exception escaped the reader: %s\n", e.what());
      std::fflush(stderr);
      _exit(kExitException);
    } catch (...) {
      std::fputs("unknown exception escaped the reader\n", stderr);
      std::fflush(stderr);
      _exit(kExitException);
    }
    std::fflush(stderr);
    // _exit skips the exit handlers and static destructors that the child inherited from the test
    // program. It does not flush stdio either, hence the explicit flush before it.
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  // A signal may interrupt the wait, which is then repeated. wait4 reports the processor time of
  // this one child, where getrusage would add up all children waited for so far.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const auto ChildCpuSeconds = [&usage] {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  ChildResult result;
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    // Returns before the log is read, so what a passing reader prints to stderr is dropped.
    if (code == 0) return result;
    result.outcome = code == kExitMemory ? Outcome::kMemory
                     : code == kExitException ? Outcome::kException
                                              : Outcome::kCrash;
    result.detail = "exit " + std::to_string(code);
  } else if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    // SIGXCPU at the processor-time limit, SIGKILL at its hard bound a second
    // later, SIGALRM at the clock's far bound.
    const bool overTime = sig == SIGXCPU || sig == SIGALRM || (sig == SIGKILL && ChildCpuSeconds() >= limits.seconds);
    // SIGKILL alone does not prove a timeout, as the kernel also sends it when memory runs short.
    // It counts as one if the child had used up its processor time, and as a crash otherwise.
    result.outcome = overTime ? Outcome::kTimeout : Outcome::kCrash;
    result.detail = std::string("signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")";
  }
  const std::string tail = FileTail(errorLog, 6000);
  if (!tail.empty()) result.detail += "\n" + tail;
  // AddressSanitizer ends the child with its own report on an oversized allocation, which looks
  // like a crash by exit code; the wording of the report moves it to the memory outcome. Timeouts
  // and exceptions keep theirs.
  if (result.outcome == Outcome::kCrash &&
      (tail.find("allocation-size-too-big") != std::string::npos ||
       tail.find("out of memory") != std::string::npos))
    result.outcome = Outcome::kMemory;
  return result;
}

CampaignReport RunCampaign(const Campaign& campaign) {
  namespace fs = std::filesystem;
  CampaignReport report;
  // The process number keeps test programs that run the same reader side by side out of each
  // other's folder.
  const fs::path work = fs::temp_directory_path() /
                        ("lumetra-fuzz-" + campaign.reader + "-" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path input = work / "input";
  const fs::path errorLog = work / "stderr.txt";
  const fs::path findings = FindingsRoot() / campaign.reader;

  auto feedParts = [&](const std::vector<Part>& parts) {
    std::error_code ec;
    // The folder is rebuilt for each input, because a reader may write its results there, and
    // leftovers would reach the next child.
    fs::remove_all(input, ec);
    fs::create_directories(input);
    for (const Part& p : parts) WriteWholeFile(input / p.name, p.bytes);
    return RunInChild([&] { campaign.feed(input); }, campaign.limits, errorLog);
  };
  auto keep = [&](const std::string& id, const std::vector<Part>& parts, const std::string& log,
                  const ChildResult& result) {
    const fs::path dir = findings / id;
    std::error_code ec;
    // A finding with the same id from an earlier run is replaced; those with other ids stay.
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    for (const Part& p : parts) WriteWholeFile(dir / p.name, p.bytes);
    const std::string line = id + ": " + OutcomeName(result.outcome) + "; " + log + "\n" + result.detail;
    WriteWholeFile(dir / "finding.txt", line + "\n");
    report.findings.push_back(line);
  };

  // Unchanged seeds go first, so a reader that already fails on a sound input shows up as "seed-N"
  // and not just through its mutants.
  for (size_t i = 0; i < campaign.seeds.size(); ++i) {
    const ChildResult r = feedParts(campaign.seeds[i].parts);
    ++report.seedsChecked;
    if (r.outcome != Outcome::kPass)
      keep("seed-" + std::to_string(i), campaign.seeds[i].parts, "unchanged seed " + campaign.seeds[i].label, r);
  }
  // A larger budget extends the run rather than changing it: with 300 mutants and a scale of 10,
  // the first 300 of the 3000 are the same as before.
  const uint64_t budget = ScaledBudget(campaign.mutants);
  for (uint64_t index = 0; index < budget && !campaign.seeds.empty(); ++index) {
    const Mutant m = MakeMutant(campaign.seeds, campaign.seed, index);
    const ChildResult r = feedParts(m.parts);
    ++report.run;
    // The id is the mutant's index, from which MakeMutant builds the same input again.
    if (r.outcome != Outcome::kPass) keep(std::to_string(index), m.parts, m.log, r);
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return report;
}

uint64_t ScaledBudget(uint64_t base) { return base * EnvNumber("LUMETRA_FUZZ_SCALE", 1); }

std::filesystem::path FindingsRoot() {
  if (const char* env = std::getenv("LUMETRA_FUZZ_FINDINGS"); env && *env) return env;
  return std::filesystem::current_path() / "fuzz-findings";
}

std::vector<Seed> SeedsFromFolder(const std::filesystem::path& folder, const std::vector<std::string>& extensions,
                                  uint64_t maxBytes, size_t maxFiles, bool text) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  // An empty or missing folder gives no seeds and no error; the caller decides whether to skip or
  // fail.
  if (folder.empty() || !fs::is_directory(folder, ec)) return {};
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    // The file's extension is lowered before the comparison, so the wanted ones must be given in
    // lower case and with their dot.
    if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
    // On an error file_size returns the largest possible value, so a file whose size cannot be
    // read is skipped here as well.
    if (it->file_size(ec) > maxBytes) continue;
    files.push_back(it->path());
  }
  // Directory order is unspecified. Sorting keeps the choice below and the seed positions the same
  // from run to run.
  std::sort(files.begin(), files.end());
  std::vector<fs::path> chosen;
  if (files.size() <= maxFiles) {
    chosen = files;
  } else {
    // Takes files evenly across the sorted list instead of the first ones: 25 files with a maximum
    // of 10 give positions 0, 2, 5, 7, 10, 12, 15, 17, 20 and 22.
    for (size_t i = 0; i < maxFiles; ++i) chosen.push_back(files[i * files.size() / maxFiles]);
  }
  std::vector<Seed> seeds;
  for (const fs::path& p : chosen) {
    Seed s;
    s.label = fs::relative(p, folder, ec).string();
    // The part is named "input" plus the extension as spelled on disk, so "A.DXF" becomes
    // "input.DXF"; a feed function should look for the stem.
    s.parts.push_back({"input" + p.extension().string(), ReadWholeFile(p), text});
    seeds.push_back(std::move(s));
  }
  return seeds;
}

// A file that cannot be opened reads as empty. FileTail relies on this when the child could not
// create its log.
std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace lumetra::fuzz

#ifdef LUMETRA_FUZZ_ASAN
// Under AddressSanitizer one allocation above the limit fails (new throws),
// which the child reports as out of memory; the child watches the total.
extern "C" const char* __asan_default_options() {
  // The size here is in megabytes and applies to a single allocation, apart from the memoryBytes
  // limit that WatchHeap compares with the total. Leak detection is off, so memory left over by a
  // reader is no finding.
  return "allocator_may_return_null=1:max_allocation_size_mb=2048:detect_leaks=0";
}
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(LUMETRA_FUZZ_ASAN)
// Without halt_on_error undefined behaviour could be printed while the child went on to exit with
// 0, and the input would count as passed.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
#endif
