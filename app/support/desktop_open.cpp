#include "app/support/desktop_open.h"

#include <chrono>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "base/process.h"

bool OpenWithDesktop(const std::string& target, std::string* error) {
  lumetra::base::ProcessOptions opener;
  opener.argv = {"xdg-open", target};
  opener.stdoutMode = lumetra::base::ChildStream::kDiscard;
  opener.stderrMode = lumetra::base::ChildStream::kDiscard;
  opener.timeLimit = std::chrono::seconds(20);  // the opener hands over and returns
  const lumetra::base::ProcessResult run = lumetra::base::RunProcess(opener);
  if (!run.started) {
    LogError("open", "%s", run.error.c_str());
  } else if (run.Succeeded() || run.timedOut) {
    return true;
  } else {
    LogError("open", "xdg-open %s ended with status %d", target.c_str(), run.ShellStatus());
  }
  if (error) *error = TranslateFormat("lmtr.open.nothing_opens", target.c_str());
  return false;
}
