#include "editor/dwg_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/atomic_file.h"
#include "db/vec_stream.h"
#include "db/file_utils.h"
#include "platform/host_provider.h"
#include "base/read_file.h"

namespace fs = std::filesystem;

int vdWriteFileAtomically(const std::string& path, const std::function<int(CVecStream*)>& writer) {
  lumetra::base::AtomicFile file;
  if (!file.Open(path)) {
    vdHostLog("cannot create a temporary file beside %s: %s", path.c_str(), file.failure().systemMessage.c_str());
    errno = file.failure().systemCode;
    return 0;
  }
  // The engine's stream fills the temporary through its own handle; the
  // atomic file then syncs it to disk and renames it over the drawing.
  CVecStream s;
  errno = 0;
  const int ok = s.Open(file.temp_path().c_str(), true) && writer(&s) && s.Flush();
  // The system's reason of a failed write (a full disk) stays in errno for
  // the host, which names it in its message.
  const int reason = errno;
  s.Close();
  if (!ok) {
    file.Abandon();
    vdHostLog("cannot write %s: %s", path.c_str(), std::strerror(reason));
    errno = reason;
    return 0;
  }
  if (!file.Commit()) {
    const int code = file.failure().systemCode;
    vdHostLog("cannot move the written drawing to %s: %s", path.c_str(), file.failure().systemMessage.c_str());
    errno = code;
    return 0;
  }
  return 1;
}

int vdCopyFileAtomically(const std::string& from, const std::string& to) {
  std::string data;
  if (!lumetra::base::ReadFile(from, data)) return 0;
  return vdWriteFileAtomically(to, [&](CVecStream* s) { return s->Write(data.data(), static_cast<int32_t>(data.size())); });
}

std::string vdResolvePathForRead(const std::string& path) { return vdResolvePath(path); }
