#include "base/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace lumetra::base {
namespace {

namespace fs = std::filesystem;

std::string SystemText(int error) { return std::strerror(error); }

// A folder (not a link) that belongs to this user and that no other account
// may enter or write into.
bool IsPrivateFolder(const fs::path& folder, std::string* why) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (why) *why = folder.string() + ": " + SystemText(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (why) *why = folder.string() + " is not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    if (why) *why = folder.string() + " belongs to another account";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    if (why) *why = folder.string() + " is open to other accounts";
    return false;
  }
  return true;
}

// Makes `folder` (mode 0700) or takes the one there when it is ours; a folder
// of ours left open to others is closed first.
Status EnsurePrivateFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return Status::Fail("cannot make the folder " + folder.string() + ": " + SystemText(errno));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077))
    ::chmod(folder.c_str(), 0700);
  std::string why;
  if (!IsPrivateFolder(folder, &why)) return Status::Fail("refusing the temporary folder: " + why);
  return {};
}

fs::path SharedTempBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir && *tmpdir == '/') return tmpdir;
  return "/tmp";
}

// The run folders made so far, each removed with what it holds when the
// process that made them ends normally (not a forked child that calls exit).
struct RunFolder {
  fs::path path;
  pid_t maker = 0;
};
struct RunFolders {
  std::mutex mutex;
  std::map<std::string, RunFolder> made;  // by base
  bool removedAtExit = false;
};

RunFolders& Runs() {
  static RunFolders* runs = new RunFolders;  // left to the end: the exit handler reads it
  return *runs;
}

void RemoveRunFolders() {
  RunFolders& runs = Runs();
  std::lock_guard<std::mutex> lock(runs.mutex);
  for (const auto& [base, folder] : runs.made) {
    std::error_code ec;
    if (folder.maker == ::getpid() && IsPrivateFolder(folder.path, nullptr)) fs::remove_all(folder.path, ec);
  }
  runs.made.clear();
}

// The folder of this run below the shared temporary folder, made once for each
// base (tests change $TMPDIR) and made again when it has gone.
Result<fs::path> RunFolderIn(const fs::path& base) {
  RunFolders& runs = Runs();
  std::lock_guard<std::mutex> lock(runs.mutex);
  auto it = runs.made.find(base.string());
  if (it != runs.made.end() && IsPrivateFolder(it->second.path, nullptr)) return it->second.path;
  std::string pattern = (base / "lumetra-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    return Result<fs::path>::Fail("cannot make a temporary folder in " + base.string() + ": " + SystemText(errno));
  if (!runs.removedAtExit) runs.removedAtExit = std::atexit(RemoveRunFolders) == 0;
  runs.made[base.string()] = RunFolder{pattern, ::getpid()};
  return fs::path(pattern);
}

Result<fs::path> RootFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' &&
                                                              IsPrivateFolder(runtime, nullptr)) {
    const fs::path root = fs::path(runtime) / "lumetra";
    if (EnsurePrivateFolder(root)) return root;
  }
  return RunFolderIn(SharedTempBase());
}

// Opens `path` as a new file of ours, after removing what has that name.
Result<int> OpenFresh(const fs::path& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt > 0) break;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) break;
  }
  return Result<int>::Fail("cannot create " + path.string() + ": " + SystemText(errno));
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t w = ::write(fd, data, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

Status Finish(int fd, bool ok, const fs::path& path) {
  const int error = ok ? 0 : errno;
  const bool closed = ::close(fd) == 0;
  if (ok && closed) return {};
  ::unlink(path.c_str());
  return Status::Fail("cannot write " + path.string() + ": " + SystemText(ok ? errno : error));
}

}  // namespace

Result<fs::path> PrivateTempFolder(const std::string& sub) {
  Result<fs::path> root = RootFolder();
  if (!root) return root;
  fs::path folder = *root;
  for (const fs::path& part : fs::path(sub).relative_path()) {
    if (part.empty() || part == "." || part == "..")
      return Result<fs::path>::Fail("not a temporary sub-folder: " + sub);
    folder /= part;
    if (Status made = EnsurePrivateFolder(folder); !made) return made;
  }
  return folder;
}

Status WritePrivateFile(const fs::path& path, std::string_view bytes) {
  Result<int> fd = OpenFresh(path);
  if (!fd) return fd.status();
  return Finish(*fd, WriteAll(*fd, bytes.data(), bytes.size()), path);
}

Status CopyToPrivateFile(const fs::path& from, const fs::path& path) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Status::Fail("cannot read " + from.string() + ": " + SystemText(errno));
  Result<int> fd = OpenFresh(path);
  if (!fd) {
    ::close(in);
    return fd.status();
  }
  bool ok = true;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(in);
      ::close(*fd);
      ::unlink(path.c_str());
      return Status::Fail("cannot read " + from.string() + ": " + SystemText(error));
    }
    if (n == 0) break;
    if (!WriteAll(*fd, buffer, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  return Finish(*fd, ok, path);
}

}  // namespace lumetra::base
