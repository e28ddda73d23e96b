#include "app/support/desktop_open.h"

#include <chrono>

#include "base/process.h"

bool OpenWithDesktop(const std::string& target, std::string* error) {
  lumetra::base::ProcessOptions opener;
  opener.argv = {"xdg-open", target};
  opener.stdoutMode = lumetra::base::ChildStream::kDiscard;
  opener.stderrMode = lumetra::base::ChildStream::kDiscard;
  opener.timeLimit = std::chrono::seconds(20);  // the opener hands over and returns
  const lumetra::base::ProcessResult run = lumetra::base::RunProcess(opener);
  if (!run.started && error) *error = run.error;
  return run.started;
}
