/*
 * Keeps rendered pixels on disk, so that later runs of the same executable can read them instead
 * of rendering again. A request finds its file by a hash of its key, locks it against other
 * processes, and returns the stored pixels or renders and stores them. The folder is chosen once
 * per process and named after the executable file's identity, so a rebuilt program starts afresh.
 * Without a folder every request renders. An entry counts only if its key, sizes and checksum
 * agree; otherwise it is rendered again.
 */
#include "render_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/atomic_file.h"
#include "base/hash.h"
#include "base/read_file.h"

namespace lumetra::synthetic {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "lumetra rendered pixels 1\n";

// Leading zeros keep the length at 16 digits, on which RemoveOlderBuilds relies: 255 gives
// "00000000000000ff".
std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// "<name>-<identity>" of the running executable, or empty.
std::string ExecutableTag() {
  struct stat st {};
  if (::stat("/proc/self/exe", &st) != 0) return {};
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.filename().empty()) return {};
  std::string identity;
  // Device, inode, size and modification time stand for the build, which avoids reading the whole
  // executable.
  identity.append(reinterpret_cast<const char*>(&st.st_dev), sizeof st.st_dev);
  identity.append(reinterpret_cast<const char*>(&st.st_ino), sizeof st.st_ino);
  identity.append(reinterpret_cast<const char*>(&st.st_size), sizeof st.st_size);
  identity.append(reinterpret_cast<const char*>(&st.st_mtim.tv_sec), sizeof st.st_mtim.tv_sec);
  identity.append(reinterpret_cast<const char*>(&st.st_mtim.tv_nsec), sizeof st.st_mtim.tv_nsec);
  return exe.filename().string() + "-" + Hex(base::Fnv1a(identity));
}

// Removes the folders that older builds of this executable left.
void RemoveOlderBuilds(const fs::path& own) {
  const std::string name = own.filename().string();
  const std::string prefix = name.substr(0, name.size() - 16);  // "<executable>-"
  std::error_code ec;
  for (fs::directory_iterator it(own.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().filename().string();
    // Only names of the same length, with the same prefix and nothing but hex digits after it, are
    // removed; folders of other executables stay.
    if (other != name && other.size() == name.size() && other.compare(0, prefix.size(), prefix) == 0 &&
        other.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos) {
      // A separate error code, so that a folder that cannot be removed does not end the loop.
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

std::uint64_t PixelSum(const std::vector<std::uint8_t>& pixels) {
  return base::Fnv1a(pixels.data(), pixels.size());
}

// An entry: the magic line, the key's size and bytes, the pixels' size, their
// checksum and the pixels.
std::string Entry(const std::string& key, const std::vector<std::uint8_t>& pixels) {
  std::string bytes(kMagic);
  const std::uint64_t keySize = key.size(), pixelSize = pixels.size(), sum = PixelSum(pixels);
  bytes.append(reinterpret_cast<const char*>(&keySize), sizeof keySize);
  bytes.append(key);
  bytes.append(reinterpret_cast<const char*>(&pixelSize), sizeof pixelSize);
  bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
  bytes.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
  return bytes;
}

// The stored pixels of the key, when the file holds exactly that key, size and
// pixels (the file is read only up to the size the key asks for).
bool ReadEntry(const fs::path& file, const std::string& key, std::size_t size, std::vector<std::uint8_t>& pixels) {
  // For a 5-byte key and 100 pixels this is 26 + 8 + 5 + 16 + 100 = 155 bytes.
  const std::size_t whole = kMagic.size() + 8 + key.size() + 16 + size;
  std::string bytes;
  if (!base::ReadFile(file, bytes, whole) || bytes.size() != whole) return false;
  if (bytes.compare(0, kMagic.size(), kMagic) != 0) return false;
  std::size_t at = kMagic.size();
  std::uint64_t keySize = 0, pixelSize = 0, sum = 0;
  std::memcpy(&keySize, bytes.data() + at, 8);
  at += 8;
  // File names carry only a hash, so comparing the full key keeps two keys with the same hash
  // apart.
  if (keySize != key.size() || bytes.compare(at, key.size(), key) != 0) return false;
  at += key.size();
  std::memcpy(&pixelSize, bytes.data() + at, 8);
  std::memcpy(&sum, bytes.data() + at + 8, 8);
  at += 16;
  if (pixelSize != size) return false;
  pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  if (PixelSum(pixels) == sum) return true;
  pixels.clear();
  return false;
}

// Holds an exclusive lock on a file for its lifetime (none when it cannot be opened).
class FileLock {
 public:
  explicit FileLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) {
      // Waiting starts again after a signal; any other error goes on without the lock.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    // Closing the descriptor releases the lock; the lock file stays.
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace

fs::path RenderCacheFolder() {
  // Worked out on first use, so later changes to the environment have no effect.
  static const fs::path folder = [] {
    const char* bin = std::getenv("LUMETRA_BIN_DIR");
    if (!bin || !*bin) return fs::path();
    const char* off = std::getenv("LUMETRA_RENDER_CACHE");
    if (off && std::string_view(off) == "0") return fs::path();
    const std::string tag = ExecutableTag();
    if (tag.empty()) return fs::path();
    std::error_code ec;
    // The cache lies beside the binary folder: /b/bin gives /b/test-cache/synthetic/<tag>.
    const fs::path own = fs::absolute(fs::path(bin), ec).parent_path() / "test-cache" / "synthetic" / tag;
    if (ec) return fs::path();
    fs::create_directories(own, ec);
    if (ec || !fs::is_directory(own, ec)) return fs::path();
    RemoveOlderBuilds(own);
    return own;
  }();
  return folder;
}

fs::path RenderCacheEntry(const RenderKey& key) {
  const fs::path folder = RenderCacheFolder();
  return folder.empty() ? fs::path() : folder / (Hex(base::Fnv1a(key.Bytes())) + ".px");
}

std::vector<std::uint8_t> CachedRender(const RenderKey& key, std::size_t size,
                                       const std::function<void(std::vector<std::uint8_t>&)>& render) {
  std::vector<std::uint8_t> pixels;
  const fs::path folder = RenderCacheFolder();
  if (folder.empty()) {
    pixels.assign(size, 0);
    render(pixels);
    return pixels;
  }
  const fs::path file = RenderCacheEntry(key);
  // Taken before reading and held until the return, so a second process asking for the same key
  // waits and then finds the entry.
  const FileLock lock(fs::path(file).replace_extension(".lock"));
  if (ReadEntry(file, key.Bytes(), size, pixels)) return pixels;
  // The render function gets a zeroed buffer of the full size, as it does without a cache.
  pixels.assign(size, 0);
  render(pixels);
  // A cache that cannot be written only costs the next process the render.
  (void)base::WriteFileAtomic(file, Entry(key.Bytes(), pixels));
  return pixels;
}

}  // namespace lumetra::synthetic
