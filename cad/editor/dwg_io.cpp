#include "editor/dwg_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/atomic_file.h"
#include "db/vec_stream.h"
#include "editor/file_utils.h"
#include "platform/host_provider.h"
#include "base/read_file.h"

namespace fs = std::filesystem;

int vdWriteFileAtomically(const std::string& path, const std::function<int(CVecStream*)>& writer) {
  lumetra::base::AtomicFile file;
  if (!file.Open(path)) {
    vdHostLog("cannot create a temporary file beside %s: %s", path.c_str(), file.failure().systemMessage.c_str());
    return 0;
  }
  // The engine's stream fills the temporary through its own handle; the
  // atomic file then syncs it to disk and renames it over the drawing.
  CVecStream s;
  const int ok = s.Open(file.temp_path().c_str(), true) && writer(&s) && s.Flush();
  s.Close();
  if (!ok) return 0;  // the temporary goes with the atomic file
  if (!file.Commit()) {
    vdHostLog("cannot move the written drawing to %s: %s", path.c_str(), file.failure().systemMessage.c_str());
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
