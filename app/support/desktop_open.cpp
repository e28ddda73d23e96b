/*
 * Runs small desktop programs with a time limit and their output discarded, and judges by how they
 * end whether the target was taken. Showing a file selected goes first to the file manager over
 * the session bus and, without a good answer, falls back to opening the folder through
 * OpenWithDesktop. The calling thread is held until the program ends or its limit passes.
 */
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
  // Both failures above come here: the log tells them apart, the operator gets one message. On
  // success error is left untouched.
  if (error) *error = TranslateFormat("lmtr.open.nothing_opens", target.c_str());
  return false;
}

std::string FileUri(const std::filesystem::path& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // The bytes are taken as unsigned: a negative char would give a negative index into kHex below.
  for (const unsigned char c : path.string()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri.push_back(char(c));
    } else {
      uri.push_back('%');
      // High half first, then the low one: byte 0xC3 gives 12 and 3, so "%C3".
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri;
}

bool ShowFileInFolder(const std::filesystem::path& file, std::string* error) {
  lumetra::base::ProcessOptions call;
  // The address is percent-encoded, so no quote or comma of a file name can
  // end the list literal it stands in.
  call.argv = {"gdbus",
               "call",
               "--session",
               "--dest",
               "org.freedesktop.FileManager1",
               "--object-path",
               "/org/freedesktop/FileManager1",
               "--method",
               "org.freedesktop.FileManager1.ShowItems",
               "['" + FileUri(std::filesystem::absolute(file)) + "']",
               ""};
  call.stdoutMode = lumetra::base::ChildStream::kDiscard;
  call.stderrMode = lumetra::base::ChildStream::kDiscard;
  call.timeLimit = std::chrono::seconds(5);
  const lumetra::base::ProcessResult run = lumetra::base::RunProcess(call);
  // A timeout is not accepted by itself here, unlike with the opener: a file manager that took the
  // call would have answered.
  if (run.started && run.Succeeded()) return true;
  LogInfo("[open] no file manager shows %s selected (%s): its folder is opened",
          file.string().c_str(), run.started ? "no answer on the session bus" : run.error.c_str());
  // error can be filled only by this second try, and then names the folder, not the file.
  return OpenWithDesktop(file.parent_path().string(), error);
}
