#include "pg/stereo_images.h"

#include <fcntl.h>
#include <gdal.h>
#include <gdal_priv.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/atomic_file.h"
#include "base/parallel_for.h"
#include "pg/image_pyramid.h"
#include "pg/rectify.h"
#include "base/read_file.h"

namespace lumetra::pg {

namespace fs = std::filesystem;

namespace {

std::string SystemText(int error) { return std::generic_category().message(error); }

// Byte path of a UTF-8 text; on Linux file names are UTF-8 bytes already.
fs::path PathFromText(const std::string& text) { return fs::path(text); }
std::string TextFromPath(const fs::path& path) { return path.string(); }

bool HasDistortion(const FrameCamera& c) {
  // A NaN term counts as distortion: "!= 0" is true for NaN.
  return c.k1 != 0 || c.k2 != 0 || c.k3 != 0 || c.k4 != 0 || c.p1 != 0 || c.p2 != 0 ||
         c.radialStep != 0;
}

std::string FormatNumber(double v) {
  char text[40];
  std::snprintf(text, sizeof(text), "%.17g", v);
  return text;
}

// ---- Reuse records ---------------------------------------------------------
//
// A prepared file is trusted on a later run only when the record written next
// to it after it was completed still describes its source. The record names
// the source file, its size and modification time, and for rectified files the
// camera and rolling-shutter model it was resampled with.

fs::path StampPath(const fs::path& prepared) { return prepared.string() + ".stamp"; }

std::optional<std::string> SourceStamp(const fs::path& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return std::nullopt;
  std::ostringstream out;
  std::error_code ec;
  out << "source=" << fs::absolute(source, ec).lexically_normal().string() << "\n"
      << "size=" << static_cast<long long>(st.st_size) << "\n"
      << "mtime=" << static_cast<long long>(st.st_mtim.tv_sec) << "."
      << static_cast<long long>(st.st_mtim.tv_nsec) << "\n";
  return out.str();
}

std::string GeometryStamp(const FrameCamera& c, const BlockImage& image) {
  std::ostringstream out;
  out << "camera=" << c.widthPx << " " << c.heightPx;
  for (double v : {c.fxPx, c.fyPx, c.skewPx, c.cxPx, c.cyPx, c.k1, c.k2, c.k3, c.k4, c.p1, c.p2,
                   c.radialStep}) {
    out << " " << FormatNumber(v);
  }
  for (double v : c.radialNodes) out << " " << FormatNumber(v);
  out << "\nrollingShutter=" << (image.hasRollingShutter ? 1 : 0);
  if (image.hasRollingShutter) {
    for (double v : {image.rsTranslation.x, image.rsTranslation.y, image.rsTranslation.z,
                     image.rsRotation.x, image.rsRotation.y, image.rsRotation.z}) {
      out << " " << FormatNumber(v);
    }
    out << "\ngrid=" << image.gridW << " " << image.gridH;
    for (float v : image.inverseDepth) out << " " << FormatNumber(v);
  }
  out << "\n";
  return out.str();
}

bool StampMatches(const fs::path& prepared, const std::string& expected) {
  std::string text;
  return lumetra::base::ReadFile(StampPath(prepared), text) && text == expected;
}

void WriteStamp(const fs::path& prepared, const std::string& text) {
  // A stamp that cannot be written only costs a rebuild next time.
  (void)base::WriteFileAtomic(StampPath(prepared), text);
}

void RemoveStamp(const fs::path& prepared) {
  std::error_code ec;
  fs::remove(StampPath(prepared), ec);
}

// ---- Removable drives ------------------------------------------------------

bool ReadFlag(const fs::path& file) {
  std::ifstream in(file);
  int value = 0;
  return in >> value && value == 1;
}

bool DeviceIsRemovableOrUsb(dev_t device) {
  char link[64];
  std::snprintf(link, sizeof(link), "/sys/dev/block/%u:%u", major(device), minor(device));
  std::error_code ec;
  const fs::path real = fs::canonical(link, ec);
  if (ec) return false;
  if (real.string().find("/usb") != std::string::npos) return true;
  // A partition's own folder has no "removable"; its disk is the parent.
  return ReadFlag(real / "removable") || ReadFlag(real.parent_path() / "removable");
}

// ---- Copies ----------------------------------------------------------------

// Copies in large chunks without keeping the data in the page cache, so that a
// copy of many gigabytes does not push everything else out of memory.
bool ChunkedCopy(const fs::path& source, const fs::path& target, int& error) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = errno;
    return false;
  }
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    error = errno;
    ::close(in);
    return false;
  }
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr std::size_t kChunk = 8u << 20;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
  bool ok = buffer != nullptr;
  if (!ok) error = ENOMEM;
  off_t done = 0;
  while (ok) {
    const ssize_t n = ::read(in, buffer.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      ok = false;
      break;
    }
    if (n == 0) break;
    ssize_t written = 0;
    while (written < n) {
      const ssize_t w = ::write(out, buffer.get() + written, static_cast<std::size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        error = errno;
        ok = false;
        break;
      }
      written += w;
    }
    ::posix_fadvise(in, done, n, POSIX_FADV_DONTNEED);
    done += n;
  }
  if (ok && ::fsync(out) != 0) {
    error = errno;
    ok = false;
  }
  ::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
  if (::close(out) != 0 && ok) {
    error = errno;
    ok = false;
  }
  ::close(in);
  return ok;
}

bool SameSizeAndTime(const struct stat& a, const fs::path& b) {
  struct stat st {};
  if (::stat(b.c_str(), &st) != 0) return false;
  return st.st_size == a.st_size && st.st_mtim.tv_sec == a.st_mtim.tv_sec &&
         st.st_mtim.tv_nsec == a.st_mtim.tv_nsec;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// ---- The workers -----------------------------------------------------------

struct SharedState {
  PhotoBlock& block;
  const StereoImageOptions& options;
  const StereoProgress& progress;
  const std::atomic<bool>* cancel;
  std::vector<int> eligible;
  std::vector<std::string> stems;  // cache file stem of each eligible image
  std::atomic<int> done{0};
  std::mutex copyLock;
  std::mutex loadLock;
  std::mutex reportLock;
  StereoImageReport report;
};

bool IsTiledPyramid(GDALDataset& ds) {
  GDALRasterBand* band = ds.GetRasterBand(1);
  if (!band) return false;
  int bx = 0, by = 0;
  band->GetBlockSize(&bx, &by);
  if (!(bx < ds.GetRasterXSize() && by > 1)) return false;
  const int count = band->GetOverviewCount();
  if (count < 1) return false;
  GDALRasterBand* last = band->GetOverview(count - 1);
  return last && std::max(last->GetXSize(), last->GetYSize()) <= 1024;
}

void PrepareOne(SharedState& s, int index, const std::string& stem) {
  BlockImage& image = s.block.images[index];
  const StereoImageOptions& o = s.options;
  std::string message, status;
  fs::path output;
  fs::path working = PathFromText(image.sourcePath);
  bool sizeMismatch = false;
  std::array<std::int32_t, 4> mismatch{};
  bool freshlyCopied = false;
  std::optional<fs::path> localCopy;  // file or dataset folder to clean up
  bool copyFailed = false;

  const FrameCamera* camera =
      image.camera >= 0 && image.camera < static_cast<int>(s.block.cameras.size())
          ? &s.block.cameras[image.camera]
          : nullptr;

  // 2. Local copy of sources on removable drives (or of every source).
  if (o.copySources && (o.copyAlways || IsRemovableOrUsbDrive(working))) {
    bool reused = false;
    bool ok = false;
    if (IsMultiFileDataset(working)) {
      const fs::path folder = o.cacheFolder / (stem + ".src");
      fs::path cachedMain;
      ok = CopyDatasetToCache(working, folder, cachedMain, s.copyLock, reused, message);
      // A dataset copy that failed part-way stays where it is.
      if (ok) {
        localCopy = folder;
        working = cachedMain;
      }
    } else {
      const fs::path target = o.cacheFolder / (stem + ".src" + working.extension().string());
      ok = CopyFileToCache(working, target, s.copyLock, reused, message);
      localCopy = target;
      if (ok) working = target;
    }
    if (ok) {
      freshlyCopied = !reused;
    } else {
      copyFailed = true;
    }
  }

  GdalDatasetPtr ds;
  if (!copyFailed && !camera) {
    message = "image without a camera";
  } else if (!copyFailed) {
    ds.reset(GDALDataset::Open(working.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds) message = "cannot open " + TextFromPath(working);
  }
  if (ds) {
    const int w = ds->GetRasterXSize();
    const int h = ds->GetRasterYSize();
    if (camera->widthPx > 0 && camera->heightPx > 0 &&
        (w != camera->widthPx || h != camera->heightPx)) {
      message = "image size " + std::to_string(w) + "x" + std::to_string(h) +
                " differs from its camera " + std::to_string(camera->widthPx) + "x" +
                std::to_string(camera->heightPx);
      sizeMismatch = true;
      mismatch = {w, h, camera->widthPx, camera->heightPx};
    } else if (HasDistortion(*camera) || image.hasRollingShutter) {
      const std::string name = stem + (image.hasRollingShutter ? ".rsrect" : ".rect");
      const fs::path finalPath = o.cacheFolder / (name + ".tif");
      const std::optional<std::string> sourceStamp = SourceStamp(working);
      const std::string stamp = sourceStamp.value_or("") + GeometryStamp(*camera, image);
      std::error_code ec;
      const bool current =
          sourceStamp && fs::exists(finalPath, ec) && StampMatches(finalPath, stamp);
      if (!o.rebuild && current) {
        status = "reused";
      } else {
        RemoveStamp(finalPath);
        // A file made from another source or geometry must not stay on view
        // should its replacement fail.
        if (!current) fs::remove(finalPath, ec);
        const fs::path temporary = o.cacheFolder / (name + ".tmp.tif");
        if (RectifyFrameImage(*ds, *camera, image, temporary, o, message)) {
          // The record goes first: its flush to disk then waits for nothing
          // but itself, where after the rename it would wait for the whole
          // image that the rename sends to disk. It is true of whatever lies
          // under the final name at every moment: the file made before from
          // the same source and geometry, none, or the new one.
          if (sourceStamp) WriteStamp(finalPath, stamp);
          fs::rename(temporary, finalPath, ec);
          if (ec) {
            message = "cannot finalise " + TextFromPath(finalPath) + ": " + ec.message();
            RemoveStamp(finalPath);
            fs::remove(temporary, ec);
          } else {
            status = "rectified";
          }
        } else {
          fs::remove(temporary, ec);
        }
      }
      if (!status.empty()) output = finalPath;
    } else if (IsTiledPyramid(*ds)) {
      status = "in-place";
      output = working;
    } else {
      const fs::path vrt = o.cacheFolder / (stem + ".vrt");
      const std::optional<std::string> stamp = SourceStamp(working);
      std::error_code ec;
      if (!o.rebuild && stamp && fs::exists(vrt, ec) &&
          fs::exists(vrt.string() + ".ovr", ec) && StampMatches(vrt, *stamp)) {
        status = "reused";
      } else {
        RemoveStamp(vrt);
        if (BuildStretchedVrt(*ds, vrt, s.loadLock, message)) {
          status = "vrt";
          if (stamp) WriteStamp(vrt, *stamp);
        }
      }
      if (!status.empty()) output = vrt;
    }
  }
  ds.reset();

  // 8. A local copy stays only while a stereo image refers to it.
  if (localCopy) {
    const bool keep = !status.empty() &&
                      (output == working || status == "vrt" ||
                       (status == "reused" && EndsWith(output.string(), ".vrt")));
    if (!keep) {
      std::error_code ec;
      fs::remove_all(*localCopy, ec);
    }
  }

  {
    std::lock_guard<std::mutex> lock(s.reportLock);
    StereoImageReport& r = s.report;
    if (!status.empty()) {
      image.stereoPath = TextFromPath(output);
      if (freshlyCopied) ++r.copied;
      if (status == "in-place") ++r.inPlace;
      if (status == "vrt") ++r.vrt;
      if (status == "rectified") ++r.rectified;
      if (status == "reused") ++r.reused;
    } else {
      ++r.failed;
      r.messages.push_back(image.label + ": " + message);
      if (sizeMismatch) {
        if (r.sizeMismatches == 0) r.firstMismatch = mismatch;
        ++r.sizeMismatches;
      }
    }
  }
  const int done = ++s.done;
  if (s.progress) s.progress(done, static_cast<int>(s.eligible.size()), image.label);
}

}  // namespace

std::string CacheFileStem(const std::string& label) {
  if (label.empty()) return "%";
  static const std::string kKept = "._-+ ,()@=#&!'[]{}";
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const auto c = static_cast<unsigned char>(label[i]);
    const bool kept = c < 0x80 && (std::isalnum(c) || kKept.find(static_cast<char>(c)) !=
                                                          std::string::npos);
    if (kept && !(i == 0 && c == '.')) {
      out += static_cast<char>(c);
    } else {
      char code[4];
      std::snprintf(code, sizeof(code), "%%%02X", c);
      out += code;
    }
  }
  if (out.size() > 160) {
    // FNV-1a of the whole label keeps cut names apart; "~" never appears in an
    // uncut stem, so cut and uncut stems cannot meet.
    std::uint64_t hash = 1469598103934665603ull;
    for (const char c : label) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
    std::size_t cut = 160;
    while (cut > 0 && out[cut - 1] == '%') --cut;  // never split an escape
    if (cut >= 2 && out[cut - 2] == '%') cut -= 2;
    char tail[24];
    std::snprintf(tail, sizeof(tail), "~%016llx", static_cast<unsigned long long>(hash));
    out = out.substr(0, cut) + tail;
  }
  return out;
}

bool IsMultiFileDataset(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".XML" || ext == ".TIL" || ext == ".VRT";
}

bool IsRemovableOrUsbDrive(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return false;
  struct stat st {};
  if (::stat(absolute.c_str(), &st) != 0) return false;
  static std::mutex lock;
  static std::map<dev_t, bool> known;
  std::lock_guard<std::mutex> guard(lock);
  const auto it = known.find(st.st_dev);
  if (it != known.end()) return it->second;
  const bool answer = DeviceIsRemovableOrUsb(st.st_dev);
  known[st.st_dev] = answer;
  return answer;
}

bool CopyFileToCache(const fs::path& source, const fs::path& target, std::mutex& copyLock,
                     bool& reused, std::string& message) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) {
    message = "cannot read " + TextFromPath(source) + ": " + SystemText(errno);
    return false;
  }
  if (SameSizeAndTime(st, target)) {
    reused = true;
    return true;
  }
  reused = false;
  const fs::path temporary = target.parent_path() / (target.filename().string() + ".tmp");
  std::lock_guard<std::mutex> lock(copyLock);
  int error = 0;
  if (!ChunkedCopy(source, temporary, error)) {
    message = "cannot copy " + TextFromPath(source) + " into the cache (error " +
              std::to_string(error) + ")";
    std::error_code ec;
    fs::remove(temporary, ec);
    return false;
  }
  // The copy carries its source's time, which is what a later run compares.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, temporary.c_str(), times, 0);
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) {
    message = "cannot finalise the copy " + TextFromPath(target) + ": " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

bool CopyDatasetToCache(const fs::path& source, const fs::path& targetFolder,
                        fs::path& cachedMain, std::mutex& copyLock, bool& reused,
                        std::string& message) {
  EnsureRasterDrivers();
  std::vector<std::string> files;
  {
    GdalDatasetPtr ds(GDALDataset::Open(source.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds) {
      message = "cannot open " + TextFromPath(source);
      return false;
    }
    char** list = ds->GetFileList();
    for (char** p = list; p && *p; ++p) files.emplace_back(*p);
    CSLDestroy(list);
  }
  reused = true;
  // Compared in absolute form, whichever way the library spells the names.
  std::error_code aec;
  const fs::path folder = fs::absolute(source, aec).parent_path().lexically_normal();
  bool mainSeen = false;
  for (const std::string& listed : files) {
    const fs::path file = fs::absolute(fs::path(listed), aec).lexically_normal();
    const fs::path relative = file.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..") {
      message = listed + " is outside the folder of " + source.filename().string() +
                ": not copied into the cache";
      return false;
    }
    std::error_code ec;
    if (fs::equivalent(file, source, ec)) mainSeen = true;
    const fs::path target = targetFolder / relative;
    fs::create_directories(target.parent_path(), ec);
    bool fileReused = false;
    if (!CopyFileToCache(file, target, copyLock, fileReused, message)) return false;
    reused = reused && fileReused;
  }
  if (!mainSeen) {
    std::error_code ec;
    fs::create_directories(targetFolder, ec);
    bool fileReused = false;
    if (!CopyFileToCache(source, targetFolder / source.filename(), copyLock, fileReused,
                         message)) {
      return false;
    }
    reused = reused && fileReused;
  }
  cachedMain = targetFolder / source.filename();
  return true;
}

namespace {

// A GDAL configuration option set for a scope and put back as it was.
class ScopedConfigOption {
 public:
  ScopedConfigOption(const char* key, const char* value) : key_(key) {
    if (const char* old = CPLGetConfigOption(key, nullptr)) {
      had_ = true;
      old_ = old;
    }
    CPLSetConfigOption(key, value);
  }
  ~ScopedConfigOption() { CPLSetConfigOption(key_, had_ ? old_.c_str() : nullptr); }
  ScopedConfigOption(const ScopedConfigOption&) = delete;
  ScopedConfigOption& operator=(const ScopedConfigOption&) = delete;

 private:
  const char* key_;
  bool had_ = false;
  std::string old_;
};

}  // namespace

StereoImageReport PrepareStereoImages(PhotoBlock& block, const StereoImageOptions& options,
                                      const StereoProgress& progress,
                                      const std::atomic<bool>* cancel) {
  EnsureRasterDrivers();
  // The overview settings hold for this preparation only: left set, they would
  // make every later overview build of the process JPEG/YCbCr, which one-band
  // images refuse.
  const ScopedConfigOption compress("COMPRESS_OVERVIEW", "JPEG");
  const ScopedConfigOption photometric("PHOTOMETRIC_OVERVIEW", "YCBCR");
  const ScopedConfigOption interleave("INTERLEAVE_OVERVIEW", "PIXEL");
  const ScopedConfigOption quality("JPEG_QUALITY_OVERVIEW", std::to_string(options.jpegQuality).c_str());

  std::error_code ec;
  fs::create_directories(options.cacheFolder, ec);
  if (!ec && !fs::is_directory(options.cacheFolder, ec)) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  // An existing folder may still refuse new files.
  if (!ec && ::access(options.cacheFolder.c_str(), W_OK | X_OK) != 0) {
    ec = std::error_code(errno, std::generic_category());
  }
  if (ec) {
    StereoImageReport report;
    report.failed = static_cast<std::int32_t>(block.images.size());
    report.messages.push_back("cache folder: " + ec.message());
    return report;
  }

  SharedState s{block, options, progress, cancel, {}, {}, {}, {}, {}, {}, {}};
  // Images that share a label would otherwise write the same cache files at
  // the same time: the second and later ones get "~2", "~3" ... ("~" followed
  // by digits alone never ends a stem of CacheFileStem).
  std::map<std::string, int> seen;
  for (int i = 0; i < static_cast<int>(block.images.size()); ++i) {
    if (!block.images[i].enabled || block.images[i].sourcePath.empty()) continue;
    s.eligible.push_back(i);
    std::string stem = CacheFileStem(block.images[i].label);
    const int n = ++seen[stem];
    if (n > 1) stem += "~" + std::to_string(n);
    s.stems.push_back(std::move(stem));
  }
  const int total = static_cast<int>(s.eligible.size());
  int workers = options.threads > 0
                    ? options.threads
                    : std::max(1, static_cast<int>(std::thread::hardware_concurrency() / 2));
  workers = std::min(workers, std::max(1, total));
  base::ParallelFor(s.eligible.size(), static_cast<unsigned>(workers), [&s](size_t i) {
    if (s.cancel && s.cancel->load()) return;
    PrepareOne(s, s.eligible[i], s.stems[i]);
  });
  return std::move(s.report);
}

}  // namespace lumetra::pg
