#include "editor/dwg_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "db/vec_stream.h"
#include "editor/file_utils.h"
#include "platform/host_provider.h"

namespace fs = std::filesystem;

namespace {
std::string TempTemplate(const std::string& path) {
  fs::path p(path);
  std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
  return dir + "/." + p.filename().string() + ".XXXXXX";
}
}  // namespace

int vdWriteFileAtomically(const std::string& path, const std::function<int(CVecStream*)>& writer) {
  std::string tmpl = TempTemplate(path);
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    vdHostLog("cannot create a temporary file beside %s: %s", path.c_str(), std::strerror(errno));
    return 0;
  }
  // mkstemp makes the file private; a drawing gets the permissions of any new file.
  mode_t mask = umask(022);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  CVecStream s;
  int ok = s.Open(name.data(), true) && writer(&s) && s.Flush();
  s.Close();
  if (ok && std::rename(name.data(), path.c_str()) == 0) return 1;
  if (ok) vdHostLog("cannot move the written drawing to %s: %s", path.c_str(), std::strerror(errno));
  std::remove(name.data());
  return 0;
}

int vdCopyFileAtomically(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return 0;
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return vdWriteFileAtomically(to, [&](CVecStream* s) { return s->Write(data.data(), static_cast<int32_t>(data.size())); });
}

std::string vdResolvePathForRead(const std::string& path) { return vdResolvePath(path); }
