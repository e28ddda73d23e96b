/*
 * Moves a file or folder into the home trash by a rename, after writing a record of where it came
 * from. The record, created exclusively, claims a name in "info"; only then is the same name used
 * in "files". A failure after that claim removes the record again before returning or trying the
 * next name.
 */
#include "app/platform/trash.h"

#include "base/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

namespace lumetra::platform {

namespace fs = std::filesystem;

namespace {

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

void Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

fs::path HomeTrashFolder() {
  // A relative XDG_DATA_HOME is ignored and HOME is used instead.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return fs::path(data) / "Trash";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share" / "Trash";
  return {};
}

bool MoveToTrash(const fs::path& path, std::string* error) {
  std::error_code ec;
  const fs::path source = fs::absolute(path, ec).lexically_normal();
  // symlink_status looks at a link itself, so a dangling link counts as existing and can be moved.
  if (ec || !fs::exists(fs::symlink_status(source, ec))) {
    Fail(error, "it does not exist");
    return false;
  }
  const fs::path trash = HomeTrashFolder();
  if (trash.empty()) {
    Fail(error, "no home folder for the trash");
    return false;
  }
  fs::create_directories(trash / "files", ec);
  if (!ec) fs::create_directories(trash / "info", ec);
  if (ec) {
    Fail(error, "cannot make the trash " + trash.string() + ": " + ec.message());
    return false;
  }
  std::string base = source.filename().string();
  if (base.empty()) base = "folder";
  // The record is made first and exclusively: it reserves the name.
  for (int n = 1; n < 10000; ++n) {
    // For "a.txt" the names tried are "a.txt", "a.txt.2", "a.txt.3" and so on up to "a.txt.9999".
    const std::string name = n == 1 ? base : base + "." + std::to_string(n);
    const fs::path info = trash / "info" / (name + ".trashinfo");
    const fs::path target = trash / "files" / name;
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Fail(error, "cannot write " + info.string() + ": " + std::strerror(errno));
      return false;
    }
    // Something may lie in "files" without a record; the rename could replace it, so this name is
    // given up.
    if (fs::exists(fs::symlink_status(target, ec))) {
      ::close(fd);
      fs::remove(info, ec);
      continue;
    }
    const std::string text =
        "[Trash Info]\nPath=" + lumetra::base::PercentEncode(source.string(), "/-_.~") + "\nDeletionDate=" + LocalTimeText() + "\n";
    // A short write counts as a failure, and close runs either way, so the descriptor is not
    // leaked.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
      fs::remove(info, ec);
      Fail(error, "cannot write " + info.string());
      return false;
    }
    if (std::rename(source.c_str(), target.c_str()) != 0) {
      // Saved at once, since removing the record may change errno.
      const int code = errno;
      fs::remove(info, ec);
      Fail(error, code == EXDEV ? "it is on another file system than the trash " + trash.string()
                                : std::string(std::strerror(code)));
      return false;
    }
    return true;
  }
  Fail(error, "no free name in the trash for " + base);
  return false;
}

}  // namespace lumetra::platform
