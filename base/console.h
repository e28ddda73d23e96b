#pragma once
// The command-line conventions every program of the suite shares:
//   --help      (first argument) the usage text on standard output, exit 0
//   --version   (first argument) one line "<program> <version>", exit 0
//   a usage error: what was wrong, then the usage text, on standard error, exit 2
// and the programs' one-line failure reports, "ERROR phase=<phase> reason=<reason>"
// and "ERROR step=<step> reason=<reason>", on standard error.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::base {

inline constexpr int kExitUsage = 2;

struct ProgramText {
  std::string_view name;     // "densor"
  std::string_view version;  // "1.5.11"
  std::string_view usage;    // the whole usage text
};

enum class StandardOption { kNone, kHelp, kVersion };

// "--help" or "-h" as the first argument is kHelp, "--version" kVersion; the
// comparison is exact. Anything else, and no argument, is kNone.
StandardOption FindStandardOption(const std::vector<std::string>& args);

// The usage text, ending with a line feed (one is added when it lacks it).
void PrintUsage(std::string_view usage, std::FILE* to);

// Answers --help and --version given as the first argument: prints the answer
// on `out` and returns the exit code 0. Nothing (and nothing printed) for any
// other command line.
std::optional<int> AnswerStandardOption(const ProgramText& program, const std::vector<std::string>& args,
                                        std::FILE* out = stdout);

// "<program> <version>" and a line feed on `out`; returns 0.
int PrintVersion(const ProgramText& program, std::FILE* out = stdout);

// A usage error: "<program>: <message>" when there is a message, then the
// usage text, on `err`; returns `exitCode`.
int UsageError(const ProgramText& program, std::string_view message = {}, std::FILE* err = stderr,
               int exitCode = kExitUsage);

// "ERROR phase=<phase> reason=<reason>" and a line feed, flushed.
void PrintPhaseError(std::string_view phase, std::string_view reason, std::FILE* err = stderr);

// "ERROR step=<step> reason=<reason>" and a line feed, flushed.
void PrintStepError(std::string_view step, std::string_view reason, std::FILE* err = stderr);

}  // namespace lumetra::base
