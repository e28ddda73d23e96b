/*
 * Runs outside converter programs as child processes and turns what they print into log lines,
 * stage reports and one error message. The cartex and gisvex conversions share a path:
 * FindConverter picks the executable, RunConverter starts it and feeds its lines to a
 * ConverterStatus, and the caller maps the exit code or signal to a text and checks the output's
 * size. The dwgsmith conversions report no progress: they wait for the end of a time-limited run
 * and then search its collected output for the last matching line. ConverterStatus holds the state
 * of a single run and is given the time by its caller, so calls must come in the order of their
 * times.
 */
#include "app/cadio/converter_runs.h"
#include "app/cadio/dxf_recovery.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "app/cadhost/engine_location.h"
#include "app/foundation/paths.h"
#include "base/atomic_file.h"
#include "base/process.h"
#include "base/text.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

namespace {

std::string Trim(const std::string& s) { return std::string(lumetra::base::TrimChars(s, "\r\n ")); }

// Both conversions that call this take 0 as the sign that the run ended well but left no drawing.
uint64_t NonEmptyFileSize(const fs::path& path) {
  const uint64_t size = RegularFileSize(path);
  return size;
}

// The folder of the running program; empty when the system cannot tell.
fs::path ProgramFolderOrNone() {
  // Only a filesystem error becomes an empty path; another exception passes on to the caller. The
  // lookups read the empty path as an unknown folder and search nothing beside the program.
  try {
    return ExecutableFolder();
  } catch (const fs::filesystem_error&) {
    return {};
  }
}

// Runs a converter: when it cannot be started, error names it with the
// system's error number; an ending the system cannot tell (no exit code and
// no signal) counts as a failure with code 1.
base::ProcessResult RunConverterProcess(const fs::path& exe, const base::ProcessOptions& options) {
  base::ProcessResult r = base::RunProcess(options);
  if (!r.started) {
    r.error = (r.pipeFailed ? "cannot create the pipe for " : "cannot start ") + exe.string() + " (error " +
              std::to_string(r.startErrno) + ")";
  } else if (!r.timedOut && !r.cancelled && r.signal == 0 && r.exitCode < 0) {
    // This is the case of a lost exit status, as when SIGCHLD is ignored and the system reaps the
    // child itself. Code 1 sends it through the ordinary failure texts, which would otherwise show
    // a negative number.
    r.exitCode = 1;
  }
  return r;
}

// One converter run: every line to the log with the prefix, the progress lines
// to the stage callback, the last three plain lines kept for messages (with
// an unfinished last line after them).
struct ConverterRun {
  // To be looked at before tail: when the program did not start, result.error holds the message
  // and tail is empty.
  base::ProcessResult result;
  std::string tail;
};

// The program argument that runs exe itself: a bare name (a converter named
// by its variable relative to the working folder) is given as ./name, which
// the system would otherwise look for along PATH and so run another program.
std::string RunnablePath(const fs::path& exe) {
  const std::string text = exe.string();
  return text.find('/') == std::string::npos ? "./" + text : text;
}

// The callbacks below capture pending, tailLines and status by reference, and they run while
// RunConverterProcess is waiting for the child. The status clock is read before the start, so the
// seconds it shows include the time the program needs to come up.
ConverterRun RunConverter(const fs::path& exe, const std::vector<std::string>& args, uint64_t inputBytes,
                          const LogCallback& log, const StageCallback& stage) {
  base::ProcessOptions options;
  options.argv.push_back(RunnablePath(exe));
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.workingFolder = exe.parent_path();
  options.stdoutMode = base::ChildStream::kCollect;
  // With both streams in one sequence, a progress line written to stderr moves the percentage too,
  // and onOutput can ignore its second argument.
  options.stderrMode = base::ChildStream::kToStdout;
  options.keepTail = 64 * 1024;
  // Bytes received since the last line feed. A piece may stop in the middle of a line, whose rest
  // is joined on here before the line is handled.
  std::string pending;
  std::vector<std::string> tailLines;
  ConverterStatus status(stage, inputBytes, ConverterStatus::Clock::now());
  // Handles one whole line. Trimming comes first, so a line of spaces and a carriage return counts
  // as blank and reaches neither the log nor the tail.
  auto takeLine = [&](std::string line) {
    line = Trim(line);
    if (line.empty()) return;
    if (log) log("[cad-import] dxf_to_vec> " + line);
    status.ParseLine(line, ConverterStatus::Clock::now());
    // The status gets plain lines as well, because "entities=1520" moves the progress just as a
    // PROGRESS line does. Only the tail leaves the progress lines out: they would push the
    // converter's last messages out of its three places.
    if (!(line.size() >= 9 && line.compare(0, 9, "PROGRESS ") == 0)) {
      tailLines.push_back(line);
      if (tailLines.size() > 3) tailLines.erase(tailLines.begin());
    }
  };
  options.onOutput = [&](std::string_view piece, bool) {
    pending.append(piece.data(), piece.size());
    size_t at;
    // One piece can hold several lines: "a\nb\nc" hands a and b to takeLine and leaves "c" in
    // pending for the next piece.
    while ((at = pending.find('\n')) != std::string::npos) {
      takeLine(pending.substr(0, at));
      pending.erase(0, at + 1);
    }
  };
  // Called between the reads, at least every tenth of a second.
  options.cancelled = [&]() {
    // One time serves both calls. TickRead goes first because a report from it sets lastEmit_, and
    // the heartbeat then keeps quiet instead of sending a second report at once.
    const auto now = ConverterStatus::Clock::now();
    status.TickRead(now);
    status.Heartbeat(now);
    // The hook serves as a timer here and does not end the run.
    return false;
  };
  ConverterRun run;
  run.result = RunConverterProcess(exe, options);
  // Nothing was printed, so there is no tail to build; the caller reports result.error.
  if (!run.result.started) return run;
  // Output after the last line feed is logged and ends the tail, but moves no progress.
  const std::string fragment = Trim(pending);
  for (size_t i = 0; i < tailLines.size(); ++i) run.tail += (i ? " | " : "") + tailLines[i];
  if (!fragment.empty()) {
    // The fragment comes on top of the three kept lines and is not tested for the progress prefix.
    // After c, d and e, an unfinished "PROGRESS step=done" gives "c | d | e | PROGRESS step=done".
    run.tail += (run.tail.empty() ? "" : " | ") + fragment;
    if (log) log("[cad-import] dxf_to_vec> " + fragment);
  }
  return run;
}

}  // namespace

uint64_t ConverterInputBytes(const fs::path& input) {
  std::error_code ec;
  // Asked before the size, since file_size reports an error for a missing path or a folder, and
  // that error would come out as the largest value below.
  if (!fs::is_regular_file(input, ec)) return 0;
  const uint64_t size = fs::file_size(input, ec);
  // The largest value leads to the longest estimate: ConverterStatus cuts it to 600 s, while 0
  // leaves its default of 180 s.
  return ec ? std::numeric_limits<uint64_t>::max() : size;
}

std::optional<fs::path> FindConverter(const char* name, const char* environmentVariable) {
  // A program folder the system cannot tell leaves the variable alone to name it.
  const fs::path folder = ProgramFolderOrNone();
  return FindConverter(name, environmentVariable, folder);
}

std::optional<fs::path> FindConverter(const char* name, const char* environmentVariable,
                                      const fs::path& programFolder) {
  std::error_code ec;
  // An unset variable and an empty one are treated alike: the search goes on beside the program.
  if (const char* named = std::getenv(environmentVariable); named && *named) {
    // The path is returned just as the variable gives it, even a relative one. Whether it can be
    // executed is not asked here; that shows when the run is started. A variable that names a
    // folder or a missing file is passed over without a message.
    if (fs::is_regular_file(named, ec)) return fs::path(named);
  }
  // An empty folder has to end the search: programFolder / name would be the bare name and match a
  // file in the working folder.
  if (programFolder.empty()) return std::nullopt;
  // Beside the program, then in the programs' folder of a build seen from
  // its tests' folder; each made canonical as far as it exists.
  for (const fs::path& built : {programFolder / name, programFolder / ".." / "bin" / name}) {
    // This resolves the ".." and follows links, so a link beside the program yields its target.
    // RunConverter then takes the target's folder, not the link's, as the working folder.
    fs::path candidate = fs::weakly_canonical(built, ec);
    if (ec) candidate = built;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::string ConverterExitText(int code, int signal) {
  // A crash ends the converter by a signal here, where the other platform
  // gives a negative exit code: the same texts, with the signal's name.
  switch (signal) {
    case 0:
      // The code matters only in this case; with a signal it has no effect on the text.
      return "exit code " + std::to_string(code);
    case SIGSEGV:
    case SIGBUS:
      // sigabbrev_np gives the name without its prefix, SEGV or BUS, so SIG is put before it. Both
      // of these signals have a name, so the result is not tested for null as it is in the default
      // case.
      return std::string("converter crash during read (access violation, SIG") + sigabbrev_np(signal) +
             ") — try DXF export from the source CAD";
    case SIGILL:
      return "converter crash during read (illegal instruction, SIGILL)";
    case SIGABRT:
      return "converter crash during read (aborted, SIGABRT) — try DXF export from the source CAD or another DWG "
             "revision";
    case SIGKILL:
      return "ended by the system (SIGKILL): most often the memory ran out";
    default: {
      // Null for a number without an abbreviation, such as a real-time signal; the text then ends
      // in "SIG?".
      const char* name = sigabbrev_np(signal);
      return "process crash (signal " + std::to_string(signal) + ", SIG" + (name ? name : "?") + ")";
    }
  }
}

// lastEmit_ starts at the beginning of the run, although nothing was sent, so the first heartbeat
// waits its full half second.
ConverterStatus::ConverterStatus(StageCallback progress, uint64_t inputBytes, Clock::time_point now)
    : progress_(std::move(progress)), runStart_(now), lastEmit_(now) {
  // The estimate takes 12288 bytes a second and keeps the result between 90 and 600 s: 1228800
  // bytes give 100 s, 100 bytes are raised to 90 s. A size of 0 says nothing about the input and
  // leaves the field's 180 s.
  if (inputBytes > 0) expectedReadSeconds_ = std::clamp(static_cast<double>(inputBytes) / 12288.0, 90.0, 600.0);
}

void ConverterStatus::SetProgress(int value, const std::string& text, Clock::time_point now) {
  value = std::clamp(value, 0, 100);
  // A lower value drops the whole report, text included, and leaves lastEmit_ alone so that the
  // heartbeat still comes on time. After read_fraction=0.8 has set 30, read_fraction=-2 would give
  // 10 and is dropped. An equal value passes, which lets the text change while the percentage
  // stands still.
  if (value < percent_) return;
  percent_ = value;
  lastText_ = text;
  lastEmit_ = now;
  if (progress_) progress_(CadImportStage::Convert, value, 100, text);
}

void ConverterStatus::ParseLine(const std::string& line, Clock::time_point now) {
  // Without a callback the line is not read at all, so percent(), reading() and loaded() keep
  // their starting values.
  if (!progress_) return;
  if (line.size() < 9 || line.compare(0, 9, "PROGRESS ") != 0) {
    // The word is found anywhere in a plain line, so "xdata_entities=12 sidecar=x" also marks the
    // drawing as loaded and reports 12 entities.
    const size_t at = line.find("entities=");
    if (at != std::string::npos) {
      // Nothing sets loaded_ back to false, so from here on TickRead stays silent for the rest of
      // the run.
      loaded_ = true;
      reading_ = false;
      // strtoll tells an overflow through errno and does not clear it on success, so an old value
      // would spoil the test below.
      errno = 0;
      char* end = nullptr;
      const char* from = line.c_str() + at + 9;
      const long long n = std::strtoll(from, &end, 10);
      // Without digits, with an overflow or with a count below 1 the text names no number; the
      // percentage is 88 either way. "entities=0" thus gives "Finalizing VEC...".
      const bool read = end != from && errno != ERANGE && n >= 1;
      SetProgress(88, read ? "Loaded " + std::to_string(n) + " entities, saving VEC..." : "Finalizing VEC...", now);
    } else if (line.find("CadFileSaveAs") != std::string::npos) {
      SetProgress(92, "Writing VEC file...", now);
    }
    return;
  }
  const std::string r = line.substr(9);
  // Compares the beginning only, so a longer word matches too: "step=done_x" counts as step=done.
  auto starts = [&](const char* p) { return r.compare(0, std::strlen(p), p) == 0; };
  // A converter reports each step from 0 to 1; base and span place that step on the scale of the
  // whole run. DXF reading covers 10 to 35, parsing 35 to 55 and writing 55 to 75, while GIS
  // reading covers 10 to 60 and writing 60 to 80.
  struct Fraction {
    const char* key;
    int base, span;
    const char* label;
  };
  // The order of the rows does not matter: keys are compared from the start of the text, so
  // "gis_read_fraction=" is not taken for "read_fraction=".
  static const Fraction fractions[] = {
      {"read_fraction=", 10, 25, "Reading DXF"},
      {"parse_fraction=", 35, 20, "Parsing DXF entities"},
      {"write_fraction=", 55, 20, "Writing CAD entities to VEC"},
      {"gis_read_fraction=", 10, 50, "Reading GIS data"},
      {"gis_write_fraction=", 60, 20, "Writing CAD entities to VEC"},
  };
  if (starts("step=parse_begin")) return SetProgress(10, "Parsing DXF (cartographic fast path)...", now);
  if (starts("step=write_begin")) return SetProgress(55, "Writing CAD entities to VEC...", now);
  for (const Fraction& f : fractions) {
    if (!starts(f.key)) continue;
    char* end = nullptr;
    const char* from = r.c_str() + std::strlen(f.key);
    errno = 0;
    double v = std::strtod(from, &end);
    // A value that cannot be read drops the line and leaves percentage and text as they were.
    // "abc" stops at end == from, a number out of range sets ERANGE, and "inf" or "nan" is caught
    // by isfinite, before the casts below would have to turn it into an int.
    if (end == from || errno == ERANGE || !std::isfinite(v)) return;
    v = std::clamp(v, 0.0, 1.0);
    // The percentage is that of the whole run, the text shows the fraction of this step, and both
    // casts cut off rather than round. For read_fraction=0.5 the span gives 12.5, so 10 + 12 = 22
    // is sent with "Reading DXF (50%)...".
    SetProgress(f.base + static_cast<int>(f.span * v),
                std::string(f.label) + " (" + std::to_string(static_cast<int>(v * 100)) + "%)...", now);
    return;
  }
  if (starts("step=create")) return SetProgress(5, "Starting cartographic converter...", now);
  if (starts("step=open_begin")) {
    // Opening sends no report; it starts the clock that TickRead measures by. With lastSecond_ at
    // -1, second 0 counts as new, so the first tick can already send 8 with "Reading DXF (0
    // s)...".
    reading_ = true;
    readStart_ = now;
    lastSecond_ = -1;
    return;
  }
  if (starts("step=regen")) return SetProgress(75, "Regenerating CAD view...", now);
  if (starts("step=entities_loaded")) {
    loaded_ = true;
    reading_ = false;
    return SetProgress(88, "DXF loaded, finalizing...", now);
  }
  if (starts("step=save_begin")) return SetProgress(92, "Writing VEC file...", now);
  // A step that matches none of the tests ends here without a report, and the heartbeat goes on
  // with the last text.
  if (starts("step=done")) return SetProgress(100, "Conversion complete", now);
}

void ConverterStatus::TickRead(Clock::time_point now) {
  if (!progress_ || !reading_ || loaded_) return;
  // readTicked_ lets the first tick through whatever the clock's value is, since lastReadTick_
  // holds no real time until then.
  if (readTicked_ && now - lastReadTick_ < std::chrono::milliseconds(400)) return;
  readTicked_ = true;
  lastReadTick_ = now;
  const int64_t s = std::chrono::duration_cast<std::chrono::seconds>(now - readStart_).count();
  // Ticks come several times a second, but the text shows whole seconds, so a second already
  // reported is skipped.
  if (s <= lastSecond_) return;
  lastSecond_ = s;
  // The share stops at 1, so the estimate ends at 8 + 77 = 85 and stays below the 88 of a loaded
  // drawing however long the reading lasts. With 100 s expected, second 50 gives 38.5, cut to 38,
  // and so 46.
  const double share = std::min(static_cast<double>(s) / expectedReadSeconds_, 1.0);
  SetProgress(8 + static_cast<int>(share * 77), "Reading DXF (" + std::to_string(s) + " s)...", now);
}

void ConverterStatus::Heartbeat(Clock::time_point now) {
  if (!progress_ || now - lastEmit_ < std::chrono::milliseconds(500)) return;
  lastEmit_ = now;
  // Works on a copy and calls progress_ itself: through SetProgress the seconds would be stored in
  // lastText_ and each heartbeat would add another count to them.
  std::string text = lastText_.empty() ? "Starting converter..." : lastText_;
  const int64_t n = std::chrono::duration_cast<std::chrono::seconds>(now - runStart_).count();
  if (n > 0) text += " (" + std::to_string(n) + " s)";
  progress_(CadImportStage::Convert, percent_, 100, text);
}

// A binary DXF opens with its sentinel line, whatever the file is named.
static bool IsBinaryDxf(const fs::path& path) {
  static constexpr char kSentinel[] = "AutoCAD Binary DXF\r\n\x1a";
  // sizeof counts the literal's closing zero, so one is taken off: 21 bytes are read and compared.
  char head[sizeof kSentinel - 1] = {};
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened or is shorter than the sentinel fails the read and counts as a
  // text DXF.
  return in.read(head, sizeof head) && std::memcmp(head, kSentinel, sizeof head) == 0;
}

bool ConvertDxfWithCartex(const fs::path& input, const fs::path& output, std::string* error, const LogCallback& log,
                          const StageCallback& stage, bool keepBlocks) {
  std::error_code ec;
  if (!fs::is_regular_file(input, ec)) {
    SetError(error, "input DXF not found: " + input.string());
    return false;
  }
  // The names cartex accepts, in these letters only: a mixed-case one would
  // only come back from it as a bad input.
  const std::string ext = input.extension().string();
  if (ext != ".dxf" && ext != ".DXF" && ext != ".dxfb" && ext != ".DXFB") {
    SetError(error,
         "Direct DWG import is disabled. Export DXF R2013/R2018 ASCII from the source CAD, then import the .dxf "
         "file.");
    return false;
  }
  // Looked up before the output folder is made and the recovery runs, so a missing converter
  // leaves nothing behind on disk.
  const std::optional<fs::path> exe = FindConverter("cartex", "QV3D_CARTEX");
  if (!exe) {
    SetError(error, "cartex was not found next to the application (set QV3D_CARTEX to name it)");
    return false;
  }
  if (log) log("[cad-import] step=convert_begin input=" + input.filename().string() + " carto=" + exe->string());
  fs::create_directories(output.parent_path(), ec);
  // A damaged or web-converted DXF is recovered into a copy beside the
  // drawing; a failed recovery leaves the input to be converted as it is.
  const fs::path recovered = output.parent_path() / (input.stem().string() + "_sanitized.dxf");
  DxfRecoveryAnalysis analysis;
  // The recovery reads text DXF; a binary one goes to cartex as it is.
  const bool useRecovered = !IsBinaryDxf(input) && RecoverConvertedDxf(input, recovered, &analysis, error, log, stage);
  const fs::path source = useRecovered ? recovered : input;
  if (stage) stage(CadImportStage::Convert, 0, 100, "Converting DXF to VEC (fast cartographic path)...");
  if (stage) stage(CadImportStage::Convert, 1, 100, "Running cartex...");
  if (log) log("[cad-import] step=convert_run exe=" + exe->string() + " label=cartex");
  std::vector<std::string> args{source.string(), output.string()};
  if (keepBlocks) args.push_back("--blocks");
  // The size comes from source, not input: when a recovered copy exists, that is the file cartex
  // reads and the one the estimate has to follow.
  const ConverterRun run = RunConverter(*exe, args, ConverterInputBytes(source), log, stage);
  // Done before the returns below, so the copy goes whether the run fails to start, fails or
  // succeeds.
  if (useRecovered) fs::remove(recovered, ec);
  if (!run.result.started) {
    SetError(error, run.result.error);
    return false;
  }
  const std::string tail = Trim(run.tail);
  const std::string after = tail.empty() ? "" : " — " + tail;
  // Code 10 has its own message and must be tested before the general failure, which would show it
  // as "exit code 10". The signal is checked as well because the code counts only for an ordinary
  // exit.
  if (run.result.signal == 0 && run.result.exitCode == 10) {
    if (log) log("[cad-import] ERROR step=convert reason=no_supported_entities");
    SetError(error, "the DXF contains no entity the importer can draw" + after);
    return false;
  }
  if (!run.result.Succeeded()) {
    const std::string why = ConverterExitText(run.result.exitCode, run.result.signal);
    SetError(error, "cartex failed: " + why + " (" + exe->string() + ")" + after);
    if (log) log("[cad-import] ERROR step=convert_crash reason=" + why);
    return false;
  }
  // An exit code of success is not enough: an output of 0 bytes fails the conversion too.
  const uint64_t size = NonEmptyFileSize(output);
  if (size == 0) {
    SetError(error, "conversion produced no output: " + output.string());
    return false;
  }
  if (log) log("[cad-import] step=convert_ok path=carto outputBytes=" + std::to_string(size));
  if (stage) stage(CadImportStage::Convert, 100, 100, "Conversion complete");
  return true;
}

std::vector<std::string> GisvexArguments(const fs::path& input, const fs::path& output,
                                         const qv3d::cad::CadGisCrs& crs, std::string* note) {
  std::vector<std::string> args{input.string(), output.string()};
  std::string n = "crs=as_is";
  // The EPSG code takes precedence: with a code above 0 a WKT text is left unused and no file is
  // written for it.
  if (crs.epsg > 0) {
    args.insert(args.end(), {"--target-epsg", std::to_string(crs.epsg)});
    n = "crs=EPSG:" + std::to_string(crs.epsg);
  } else if (!crs.wkt.empty()) {
    // The text travels in a file beside the output, which ConvertGisWithGisvex removes after the
    // run. It decides by the same test, epsg not above 0 and wkt not empty, so a change to this
    // branch has to be made there as well.
    const fs::path wktFile = output.string() + ".crs.wkt";
    (void)base::WriteFileAtomic(wktFile, crs.wkt);
    args.insert(args.end(), {"--target-wkt-file", wktFile.string()});
    n = "crs=wkt";
  }
  if (!crs.layerField.empty()) args.insert(args.end(), {"--layer-field", crs.layerField});
  std::error_code ec;
  // Heights come from one source: a field name wins over a surface. A surface path that is not a
  // regular file is left out, and the note then has no z part. The densify step goes along only
  // with a surface.
  if (!crs.heightField.empty()) {
    args.insert(args.end(), {"--z-field", crs.heightField});
    n += " z=field";
  } else if (!crs.surfacePath.empty() && fs::is_regular_file(crs.surfacePath, ec)) {
    args.insert(args.end(), {"--dsm", crs.surfacePath.string()});
    if (crs.densifyStep > 0) {
      char step[64];
      // "%f" writes six decimals, so a step of 2.5 is passed as "2.500000".
      std::snprintf(step, sizeof step, "%f", crs.densifyStep);
      args.insert(args.end(), {"--densify", step});
    }
    n += " z=surface:" + crs.surfacePath.filename().string();
  }
  if (note) *note = n;
  return args;
}

bool ConvertGisWithGisvex(const fs::path& input, const fs::path& output, const qv3d::cad::CadGisCrs& crs,
                          std::string* error, const LogCallback& log, const StageCallback& stage) {
  const std::optional<fs::path> exe = FindConverter("gisvex", "QV3D_GISVEX");
  if (!exe) {
    SetError(error, "gisvex not found next to the application (or set QV3D_GISVEX)");
    return false;
  }
  std::error_code ec;
  // Has to come before GisvexArguments, which may write its WKT file into this folder.
  fs::create_directories(output.parent_path(), ec);
  std::string note;
  const std::vector<std::string> args = GisvexArguments(input, output, crs, &note);
  if (log) log("[cad-import] step=gis_convert_begin input=" + input.filename().string() + " " + note +
               " exe=" + exe->string());
  if (stage) stage(CadImportStage::Convert, 1, 100, "Reading GIS data...");
  const ConverterRun run = RunConverter(*exe, args, ConverterInputBytes(input), log, stage);
  // Only the file written for this run goes: one of that name left by the
  // user stays when the run named its system by EPSG code or not at all.
  if (crs.epsg <= 0 && !crs.wkt.empty()) fs::remove(output.string() + ".crs.wkt", ec);
  if (!run.result.started) {
    SetError(error, run.result.error);
    return false;
  }
  const std::string tail = Trim(run.tail);
  const std::string after = tail.empty() ? "" : " - " + tail;
  if (!run.result.Succeeded()) {
    // A run ended by a signal gets -1, so that 10 and 11 are matched only as real exit codes; the
    // last branch then names the signal.
    const int code = run.result.signal ? -1 : run.result.exitCode;
    if (code == 10) {
      SetError(error, "the GIS source has no geometry to draw" + after);
    } else if (code == 11) {
      SetError(error, "the GIS coordinate system cannot be brought into the project's" + after);
    } else {
      SetError(error, "gisvex failed: " + ConverterExitText(run.result.exitCode, run.result.signal) + after);
    }
    return false;
  }
  if (NonEmptyFileSize(output) == 0) {
    SetError(error, "conversion produced no output: " + output.string());
    return false;
  }
  if (stage) stage(CadImportStage::Convert, 100, 100, "Conversion complete");
  return true;
}

namespace {

// dwgsmith is given five minutes; a run that takes longer is ended.
constexpr int kDwgsmithSeconds = 300;

}  // namespace

std::optional<fs::path> FindDwgsmith(const fs::path& programFolder) {
  if (programFolder.empty()) return std::nullopt;
  // The path is returned as built, without following a link as FindConverter does, so the run's
  // working folder stays programFolder.
  const fs::path exe = programFolder / "dwgsmith";
  std::error_code ec;
  if (!fs::is_regular_file(exe, ec)) return std::nullopt;
  return exe;
}

std::optional<fs::path> FindDwgsmith() { return FindDwgsmith(ProgramFolderOrNone()); }

bool ConvertWithDwgsmith(bool toDxf, const fs::path& programFolder, const fs::path& input, const fs::path& output,
                         std::string* error, std::string* success) {
  std::error_code ec;
  if (!fs::is_regular_file(input, ec)) {
    SetError(error, (toDxf ? "DWG to convert does not exist: " : "DXF to convert does not exist: ") + input.string());
    return false;
  }
  const std::optional<fs::path> exe = FindDwgsmith(programFolder);
  if (!exe) {
    SetError(error, toDxf ? "dwgsmith is not installed next to the application - DWG import needs it"
                          : "dwgsmith is not installed next to the application - DWG export needs it");
    return false;
  }
  // A bare output name has no parent path, and there is no folder to make for it.
  if (output.has_parent_path()) fs::create_directories(output.parent_path(), ec);
  // A file already at the output (the drawing an export replaces) stays as it
  // is unless this run writes it: it neither passes for this run's output nor
  // goes when the run fails.
  const auto stamp = [&output]() -> std::optional<std::pair<fs::file_time_type, uintmax_t>> {
    std::error_code e;
    if (!fs::is_regular_file(output, e)) return std::nullopt;
    const fs::file_time_type when = fs::last_write_time(output, e);
    const uintmax_t size = fs::file_size(output, e);
    if (e) return std::nullopt;
    return std::make_pair(when, size);
  };
  // Taken before the start. An empty stamp means no file, so one comparison covers three outcomes:
  // a new file differs from the empty stamp, a rewritten one differs in time or size, and an
  // untouched one is equal.
  const auto before = stamp();
  // Takes a fresh stamp when called, so a file partly written by this run is removed while one
  // that still matches the earlier stamp stays.
  const auto removeWritten = [&]() {
    const auto after = stamp();
    if (after && after != before) fs::remove(output, ec);
  };
  base::ProcessOptions options;
  // dwgsmith runs in its own folder, so it is given whole paths.
  options.argv = {RunnablePath(*exe), toDxf ? "dwg2dxf" : "dxf2dwg", fs::absolute(input, ec).string(),
                  fs::absolute(output, ec).string()};
  // The export always writes the 2004 form.
  if (!toDxf) options.argv.insert(options.argv.end(), {"--ver", "AC1018"});
  options.workingFolder = exe->parent_path();
  // Puts what dwgsmith prints to stderr into r.output as well, where the ERROR line is looked for.
  options.stderrMode = base::ChildStream::kToStdout;
  options.timeLimit = std::chrono::seconds(kDwgsmithSeconds);
  const base::ProcessResult r = RunConverterProcess(*exe, options);
  if (!r.started) {
    SetError(error, r.error);
    return false;
  }
  // Tested before Succeeded(), so that a stopped run is reported by its time limit and not by the
  // way it was ended.
  if (r.timedOut || r.cancelled) {
    SetError(error, "dwgsmith did not finish within " + std::to_string(kDwgsmithSeconds) + " s and was stopped");
    removeWritten();
    return false;
  }
  if (!r.Succeeded()) {
    // A crash has no exit code here: it is named by the text of its signal.
    const std::string ending = r.signal ? "dwgsmith " + ConverterExitText(r.exitCode, r.signal)
                                        : "dwgsmith exit code " + std::to_string(r.exitCode);
    const std::string line = LastLineWithPrefix(r.output, "ERROR ");
    SetError(error, ending + (line.empty() ? " (no message)" : ": " + line));
    removeWritten();
    return false;
  }
  const auto after = stamp();
  // A usable output exists, has changed since the start and holds more than 32 bytes: 32 still
  // fails, 33 passes.
  if (!after || after == before || after->second <= 32) {
    SetError(error, toDxf ? "dwgsmith reported success but produced no usable DXF"
                          : "dwgsmith reported success but produced no usable DWG");
    removeWritten();
    return false;
  }
  // The text is empty when dwgsmith succeeded without printing such a line; the conversion still
  // counts as done.
  if (success) *success = LastLineWithPrefix(r.output, "dwgsmith ok");
  return true;
}

std::string LastLineWithPrefix(const std::string& text, const std::string& prefix) {
  std::string last;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a line feed runs to the end of the text; at then goes past the size and
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Later matches replace earlier ones, and the prefix must stand at the very start of the line.
    // From "dwgsmith ok first\ndwgsmith ok last  \r\n" the result is "dwgsmith ok last".
    if (line.compare(0, prefix.size(), prefix) == 0) last = std::move(line);
    at = end + 1;
  }
  return last;
}

bool ConvertDwgToDxf(const fs::path& input, const fs::path& output, std::string* error, std::string* success) {
  // An unknown program folder arrives as an empty path, for which FindDwgsmith finds nothing, so
  // the caller gets the "not installed" message.
  return ConvertWithDwgsmith(true, ProgramFolderOrNone(), input, output, error, success);
}

bool ConvertDxfToDwg(const fs::path& input, const fs::path& output, std::string* error, std::string* success) {
  return ConvertWithDwgsmith(false, ProgramFolderOrNone(), input, output, error, success);
}

}  // namespace lumetra::cadio
