/*
 * Turns the outcome of a command line into text on a stream the caller names. AnswerStandardOption
 * lets FindStandardOption classify the arguments and then prints the usage or the version, while
 * UsageError ends in the same PrintUsage. The two failure reports differ only in the key they pass
 * to PrintErrorLine. Each public printing path flushes its stream before it returns.
 */
#include "base/console.h"

namespace lumetra::base {
namespace {

// Goes by the length of the view, so the text needs no terminating null, and a percent sign in it
// is printed as it stands.
void Put(std::string_view text, std::FILE* to) { std::fwrite(text.data(), 1, text.size(), to); }

void PrintErrorLine(std::string_view key, std::string_view name, std::string_view reason, std::FILE* err) {
  Put("ERROR ", err);
  Put(key, err);
  Put("=", err);
  Put(name, err);
  Put(" reason=", err);
  Put(reason, err);
  Put("\n", err);
  std::fflush(err);
}

}  // namespace

StandardOption FindStandardOption(const std::vector<std::string>& args) {
  if (args.empty()) return StandardOption::kNone;
  if (args[0] == "--help" || args[0] == "-h") return StandardOption::kHelp;
  if (args[0] == "--version") return StandardOption::kVersion;
  return StandardOption::kNone;
}

void PrintUsage(std::string_view usage, std::FILE* to) {
  Put(usage, to);
  // The empty test must come first, because back() on an empty view is undefined. Empty usage text
  // prints a lone line feed.
  if (usage.empty() || usage.back() != '\n') Put("\n", to);
  std::fflush(to);
}

std::optional<int> AnswerStandardOption(const ProgramText& program, const std::vector<std::string>& args,
                                        std::FILE* out) {
  switch (FindStandardOption(args)) {
    case StandardOption::kHelp:
      PrintUsage(program.usage, out);
      return 0;
    case StandardOption::kVersion:
      return PrintVersion(program, out);
    case StandardOption::kNone:
      break;
  }
  // An empty result differs from the exit code 0: it leaves the arguments to the caller, and
  // nothing was written.
  return std::nullopt;
}

int PrintVersion(const ProgramText& program, std::FILE* out) {
  Put(program.name, out);
  Put(" ", out);
  Put(program.version, out);
  Put("\n", out);
  std::fflush(out);
  return 0;
}

int UsageError(const ProgramText& program, std::string_view message, std::FILE* err, int exitCode) {
  if (!message.empty()) {
    Put(program.name, err);
    Put(": ", err);
    Put(message, err);
    Put("\n", err);
  }
  PrintUsage(program.usage, err);
  return exitCode;
}

void PrintPhaseError(std::string_view phase, std::string_view reason, std::FILE* err) {
  PrintErrorLine("phase", phase, reason, err);
}

void PrintStepError(std::string_view step, std::string_view reason, std::FILE* err) {
  PrintErrorLine("step", step, reason, err);
}

}  // namespace lumetra::base
