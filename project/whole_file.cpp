#include "project/whole_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/atomic_file.h"

namespace lumetra::project {

WholeFileWrite WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  WholeFileWrite result;
  result.tempPath = base::TempPathFor(path);
  auto failed = [&](WriteStep step, std::string reason) {
    result.failedStep = step;
    result.reason = std::move(reason);
    return result;
  };
  base::AtomicFile file;
  if (base::Status s = file.Open(path); !s) return failed(WriteStep::kCreateTemp, s.message());
  // The data reaches the disk here, before Commit, so that a failure of
  // Commit is the rename's alone (the writer's own flush and sync then find
  // nothing left to do).
  if (base::Status s = file.Write(bytes); !s) return failed(WriteStep::kWriteTemp, s.message());
  if (std::fflush(file.stream()) != 0 || std::ferror(file.stream()) || ::fsync(fileno(file.stream())) != 0) {
    return failed(WriteStep::kWriteTemp, std::strerror(errno));
  }
  if (base::Status s = file.Commit(); !s) {
    // "cannot replace <path>: <system message>"
    std::string reason = s.message();
    const std::string prefix = "cannot replace " + path.string() + ": ";
    if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
    return failed(WriteStep::kReplace, reason);
  }
  return result;
}

}  // namespace lumetra::project
