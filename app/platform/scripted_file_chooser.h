#pragma once
// Test helper: a file chooser program that answers by script. While the object
// lives, LUMETRA_FILE_CHOOSER names a small shell script that records its
// arguments and prints a canned answer with a canned exit status.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_folder.h"

class ScriptedFileChooser {
 public:
  ScriptedFileChooser() {
    WriteWholeFile(Script(),
                   "#!/bin/sh\n"
                   "n=$(cat \"$0.count\" 2>/dev/null || echo 0)\n"
                   "echo $((n + 1)) > \"$0.count\"\n"
                   "printf '%s\\n' \"$@\" > \"$0.args.$n\"\n"
                   "if [ -f \"$0.answer.$n\" ]; then cat \"$0.answer.$n\"; exit $(cat \"$0.status.$n\"); fi\n"
                   "cat \"$0.answer\" 2>/dev/null; exit $(cat \"$0.status\" 2>/dev/null || echo 1)\n");
    ::chmod(Script().c_str(), 0755);
    ::setenv("LUMETRA_FILE_CHOOSER", Script().c_str(), 1);
  }
  ~ScriptedFileChooser() { ::unsetenv("LUMETRA_FILE_CHOOSER"); }
  ScriptedFileChooser(const ScriptedFileChooser&) = delete;
  ScriptedFileChooser& operator=(const ScriptedFileChooser&) = delete;

  // The answer of every run without its own; status 1 with no output is a cancel.
  void Answer(const std::string& output, int status = 0) {
    WriteWholeFile(Script().string() + ".answer", output);
    WriteWholeFile(Script().string() + ".status", std::to_string(status));
  }
  // The answer of run number run (counted from 0).
  void AnswerRun(int run, const std::string& output, int status = 0) {
    WriteWholeFile(Script().string() + ".answer." + std::to_string(run), output);
    WriteWholeFile(Script().string() + ".status." + std::to_string(run), std::to_string(status));
  }
  int Runs() const {
    const std::string count = ReadWholeFile(Script().string() + ".count");
    return count.empty() ? 0 : std::atoi(count.c_str());
  }
  // The arguments of run number run, one per entry.
  std::vector<std::string> Arguments(int run) const {
    std::vector<std::string> args;
    const std::string text = ReadWholeFile(Script().string() + ".args." + std::to_string(run));
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      args.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return args;
  }
  const TestFolder& folder() const { return folder_; }

 private:
  std::filesystem::path Script() const { return folder_ / "chooser"; }
  TestFolder folder_;
};
