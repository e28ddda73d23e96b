/*
 * Copies a project folder to a new place and gives the copy its own name. CopyProjectFolder first
 * walks the source to list folders and files and add up sizes, then checks the free space, makes
 * the folders, copies file by file and at last rewrites the name in the copied manifest.json. One
 * CopyState goes through the whole copy, so that CopyOneFile can report progress against the
 * total. The first file that fails ends the run, and what was written by then stays in the target.
 * CopyTargetInsideOrAround is a separate test that CopyProjectFolder does not make itself.
 */
#include "app/shell/project_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include "base/json.h"
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/shell_text.h"
#include "base/atomic_file.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

struct CopyState {
  const CopyProgress* progress = nullptr;
  uint64_t bytesDone = 0, totalBytes = 0;
  int fileNumber = 0, fileCount = 0;
  std::chrono::steady_clock::time_point lastTick{};
  bool ticked = false;
};

// Reported at most every 200 ms.
void CopyProgressStep(CopyState& c, uint64_t transferred) {
  const auto now = std::chrono::steady_clock::now();
  if (c.ticked && now - c.lastTick < std::chrono::milliseconds(200)) return;
  c.ticked = true;
  c.lastTick = now;
  const uint64_t done = c.bytesDone + transferred;
  // A total of zero bytes gives -1, the value also used while counting, and avoids a division by
  // zero.
  const float fraction = c.totalBytes == 0 ? -1.0f : float(double(done) / double(c.totalBytes));
  (*c.progress)(FormatTranslated("lmtr.saveas.progress", c.fileNumber, c.fileCount, double(done) / kGiB,
                                double(c.totalBytes) / kGiB),
                fraction);
}

// Copies one file; fails when the target exists. 0 or the errno.
int CopyOneFile(const fs::path& from, const fs::path& to, CopyState& state) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat info {};
  // Keeps the permission bits and drops the file type: st_mode 0100755 gives 0755, which the
  // process umask may narrow when the file is created.
  const mode_t mode = ::fstat(in, &info) == 0 ? (info.st_mode & 07777) : 0644;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(in);
    return e;
  }
  std::vector<char> buffer(1 << 20);
  uint64_t transferred = 0;
  int failure = 0;
  // Each file is announced as it starts, so that a run of empty files still
  // shows which file is being copied.
  CopyProgressStep(state, 0);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (n == 0) break;
    // write may take less than asked: with n 1000 and w 600 the next turn writes the remaining 400
    // from offset 600.
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out, buffer.data() + off, size_t(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      off += w;
    }
    if (failure) break;
    transferred += uint64_t(n);
    CopyProgressStep(state, transferred);
  }
  ::close(in);
  // close can be the first to report a failed write, so its result counts unless an earlier error
  // is already held.
  if (::close(out) != 0 && !failure) failure = errno;
  return failure;
}

BackgroundJob::Result Failed(std::string message) {
  BackgroundJob::Result r;
  r.ok = false;
  r.message = std::move(message);
  return r;
}

}  // namespace

bool PathLeadsDown(const fs::path& relative) {
  // "a/b" leads down; "..", "." and the empty path that lexically_relative gives when it finds no
  // relation do not.
  if (relative.empty()) return false;
  const fs::path first = *relative.begin();
  return first != "." && first != "..";
}

std::optional<uint64_t> FreeSpaceOf(const fs::path& folder) {
  std::error_code ec;
  const fs::space_info space = fs::space(folder, ec);
  if (ec) return std::nullopt;
  return uint64_t(space.available);
}

bool CopyTargetInsideOrAround(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // Links are resolved in the part of the path that exists, so a target not yet made can still be
  // compared.
  fs::path s = fs::weakly_canonical(source, ec);
  if (ec) s = source;
  fs::path t = fs::weakly_canonical(target, ec);
  if (ec) t = target;
  return PathLeadsDown(t.lexically_relative(s)) || PathLeadsDown(s.lexically_relative(t));
}

BackgroundJob::Result CopyProjectFolder(const fs::path& source, const fs::path& target, const CopyProgress& progress,
                                        const FreeSpaceProbe& freeSpace) {
  progress(Translate("lmtr.saveas.counting"), -1.0f);
  std::vector<fs::path> folders;
  std::vector<std::pair<fs::path, uint64_t>> files;
  uint64_t totalBytes = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(source, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path relative = it->path().lexically_relative(source);
    std::error_code kindError;
    // status follows links, so a link to a file is copied as that file's contents; sockets, pipes
    // and broken links go into neither list.
    const fs::file_status status = fs::status(it->path(), kindError);
    if (fs::is_directory(status)) {
      folders.push_back(relative);
    } else if (fs::is_regular_file(status)) {
      std::error_code sizeError;
      uintmax_t size = it->file_size(sizeError);
      if (sizeError) size = 0;
      files.emplace_back(relative, uint64_t(size));
      totalBytes += uint64_t(size);
    }
  }
  // Catches a failure to open the source as well as one part way through the walk, since ec ends
  // the loop in both cases.
  if (ec) return Failed(FormatTranslated("lmtr.saveas.read_failed", PathText(source).c_str(), ec.message().c_str()));

  // Made before the probe, which can then ask about a folder that exists.
  fs::create_directories(target, ec);
  // Two percent is kept in reserve: 10,000,000,000 bytes need 10,200,000,000 free. An unknown
  // amount skips the check.
  if (const std::optional<uint64_t> available = freeSpace(target);
      available && *available < totalBytes + totalBytes / 50) {
    return Failed(FormatTranslated("lmtr.saveas.no_room", double(totalBytes) / kGiB, double(*available) / kGiB,
                                  PathText(target.root_path()).c_str()));
  }
  for (const fs::path& folder : folders) {
    std::error_code ignored;
    fs::create_directories(target / folder, ignored);
  }
  CopyState state;
  state.progress = &progress;
  state.totalBytes = totalBytes;
  state.fileCount = int(files.size());
  for (const auto& [relative, size] : files) {
    ++state.fileNumber;
    const int failure = CopyOneFile(source / relative, target / relative, state);
    if (failure != 0) {
      LogError("save-as", "%s: system error %d", PathText(source / relative).c_str(), failure);
      return Failed(FormatTranslated("lmtr.saveas.copy_failed", PathText(relative).c_str(), std::strerror(failure)));
    }
    // Adds the size found in the walk, not the bytes just copied, so the sum still ends at
    // totalBytes when a file changed length meanwhile.
    state.bytesDone += size;
  }
  progress(FormatTranslated("lmtr.saveas.progress", state.fileCount, state.fileCount, double(totalBytes) / kGiB,
                           double(totalBytes) / kGiB),
           1.0f);

  // The copy carries the name of its own folder.
  const fs::path manifest = target / "manifest.json";
  nlohmann::json document;
  {
    std::ifstream in(manifest, std::ios::binary);
    if (!in) return Failed(FormatTranslated("lmtr.saveas.manifest_failed", "cannot open manifest.json"));
    try {
      document = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
      return Failed(FormatTranslated("lmtr.saveas.manifest_failed", e.what()));
    }
  }
  if (!document.is_object())
    return Failed(FormatTranslated("lmtr.saveas.manifest_failed", "manifest.json is not a JSON object"));
  // Assigning by key throws on an array or a plain value, hence the object check above.
  document["name"] = PathText(target.filename());
  const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (const base::Status written = base::WriteFileAtomic(manifest, text); !written.ok())
    return Failed(FormatTranslated("lmtr.saveas.manifest_failed", written.message().c_str()));

  BackgroundJob::Result done;
  done.ok = true;
  done.value = state.fileCount;
  LogInfo("[save-as] %d files, %.2f GB copied to %s", state.fileCount, double(totalBytes) / kGiB,
          PathText(target).c_str());
  return done;
}

}  // namespace lumetra
