/*
 * Gathers the window picture, a description of the computer, the comment, logs, settings and crash
 * files in a private staging folder, zips it into the package folder and removes it. Only the
 * staging folder and the ZIP decide success; other files that are missing or cannot be copied are
 * left out. CaptureWindowPicture has to fill the request's pixels beforehand, with the GL context
 * current, and WriteRgbaPng turns their rows over. A data folder override, guarded by a mutex,
 * redirects both the sources and the default destination.
 */
#include "app/support/support_package.h"

#include <GLFW/glfw3.h>
#include <stb/stb_image_write.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>

#include "base/private_folder.h"
#include "base/resource_usage.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/platform/gl_entries.h"
#include "app/support/crash_reports.h"
#include "project/archive.h"

#include "lumetra_version.h"

namespace fs = std::filesystem;

namespace {

// Applies to the minidump alone; the other copies pass 0, which means no limit. A file of exactly
// this size is still taken.
constexpr uint64_t kMinidumpLimit = 64ull * 1024 * 1024;

std::mutex g_overrideMutex;
fs::path g_dataOverride;

// Returns a copy, so callers can use the path after the lock is released.
fs::path DataOverride() {
  std::lock_guard lock(g_overrideMutex);
  return g_dataOverride;
}

std::string Stamp(const char* format, bool utc) {
  // The _r functions fill the local tm instead of a static one shared between threads.
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  if (utc)
    gmtime_r(&now, &t);
  else
    localtime_r(&now, &t);
  char text[64];
  std::strftime(text, sizeof text, format, &t);
  return text;
}

bool WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Flushing before the test brings out errors of data still in the buffer; otherwise they would
  // surface only in the destructor, unseen.
  return bool(out.flush());
}

std::string Utf8(const fs::path& p) { return p.string(); }

// The desktop's Documents folder: XDG_DOCUMENTS_DIR, the user-dirs file, or
// ~/Documents when it exists; empty when there is none.
fs::path DocumentsFolder() {
  if (const char* dir = std::getenv("XDG_DOCUMENTS_DIR"); dir && *dir && fs::path(dir).is_absolute()) return dir;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const fs::path dirs = (config && *config ? fs::path(config) : fs::path(home) / ".config") / "user-dirs.dirs";
  std::ifstream in(dirs);
  for (std::string line; std::getline(in, line);) {
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    // The key includes the opening quote and the line must end with the closing one, so only the
    // text between them is kept. With HOME=/home/u, the entry "$HOME/Documenti" becomes
    // /home/u/Documenti.
    if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) value = std::string(home) + value.substr(5);
    // An entry equal to the home folder is how user-dirs marks a folder as disabled, so it is
    // passed over.
    if (fs::path(value).is_absolute() && fs::path(value) != fs::path(home)) return value;
  }
  std::error_code ec;
  const fs::path documents = fs::path(home) / "Documents";
  return fs::is_directory(documents, ec) ? documents : fs::path();
}

std::string SystemLine() {
  // The distribution's name from os-release and the kernel's release.
  std::string pretty;
  std::ifstream in("/etc/os-release");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    // 12 is the length of "PRETTY_NAME=". The quotes are optional in os-release, so they are
    // removed only as a pair.
    pretty = line.substr(12);
    if (pretty.size() >= 2 && pretty.front() == '"' && pretty.back() == '"') pretty = pretty.substr(1, pretty.size() - 2);
  }
  utsname name{};
  const std::string kernel = ::uname(&name) == 0 ? std::string(name.release) : std::string();
  return "Linux: " + pretty + ", kernel " + kernel + "\n";
}

}  // namespace

void SetSupportDataFolderOverride(const fs::path& folder) {
  std::lock_guard lock(g_overrideMutex);
  g_dataOverride = folder;
}

fs::path SupportPackageFolder(const fs::path& projectFolder) {
  // The override wins even over an open project: for /tmp/t/data the package goes to
  // /tmp/t/pacchetto. That folder is not created here but by BuildSupportPackage.
  if (const fs::path over = DataOverride(); !over.empty()) return over.parent_path() / "pacchetto";
  std::error_code ec;
  // A project folder that no longer exists falls through to Documents, and without Documents to
  // the application's data folder.
  if (!projectFolder.empty() && fs::is_directory(projectFolder, ec)) return projectFolder;
  fs::path folder = DocumentsFolder();
  folder = folder.empty() ? AppDataFolder() : folder / "Lumetra";
  fs::create_directories(folder, ec);
  return folder;
}

void CopyIntoPackage(const fs::path& source, const fs::path& target, uint64_t limitBytes) {
  std::error_code ec;
  // A missing file is normal, such as a minidump when nothing crashed, so it is skipped without a
  // log entry.
  if (!fs::is_regular_file(source, ec)) return;
  if (limitBytes != 0) {
    const uintmax_t size = fs::file_size(source, ec);
    // ec is tested as well because file_size reports an error as the largest possible number.
    if (ec || size > limitBytes) {
      LogInfo("[support] %s left out: larger than %llu MB", Utf8(source.filename()).c_str(),
              static_cast<unsigned long long>(limitBytes / 1048576));
      return;
    }
  }
  if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec))
    LogError("support", "copy of %s failed: %s", Utf8(source).c_str(), ec.message().c_str());
}

bool BuildSupportPackage(const SupportPackageRequest& request, fs::path& packagePath, std::string& error) {
  // Taken once, so the staging folder and the ZIP carry the same time even if the second changes
  // meanwhile.
  const std::string stamp = Stamp("%Y%m%d-%H%M%S", false);
  std::error_code ec;
  // A package of the same second before it is cleared, not added to.
  if (const lumetra::base::Result<fs::path> root = lumetra::base::PrivateTempFolder())
    fs::remove_all(*root / ("lumetra_support_" + stamp), ec);
  const lumetra::base::Result<fs::path> made = lumetra::base::PrivateTempFolder("lumetra_support_" + stamp);
  if (!made) {
    error = "staging folder: " + made.message();
    LogError("support", "%s", error.c_str());
    return false;
  }
  const fs::path staging = *made;
  // A picture that cannot be written is logged, and the package goes on without it.
  if (!request.pixels.empty() && !WriteRgbaPng(staging / "finestra.png", request.pixels, request.width, request.height))
    LogError("support", "the picture of the window could not be written");
  WriteBytes(staging / "computer.txt", DescribeComputer(request));
  WriteBytes(staging / "commento.txt", request.comment + "\n");
  // Only the comment's length goes into the log, not its text.
  LogInfo("[support] package: picture %s, comment %zu characters", request.pixels.empty() ? "no" : "yes",
          request.comment.size());

  const fs::path over = DataOverride();
  const fs::path data = over.empty() ? AppDataFolder() : over;
  const fs::path crash = over.empty() ? CrashFolder() : over / "crash";
  CopyIntoPackage(data / "Lumetra.log", staging / "Lumetra.log", 0);
  CopyIntoPackage(data / "Lumetra.prev.log", staging / "Lumetra.prev.log", 0);
  CopyIntoPackage(data / "settings.json", staging / "settings.json", 0);
  CopyIntoPackage(data / "Lumetra-crash.dmp", staging / "Lumetra-crash.dmp", kMinidumpLimit);
  for (const char* sub : {"pending", "sent"}) {
    std::vector<std::pair<fs::file_time_type, fs::path>> reports;
    // A missing folder sets ec instead of throwing, and the loop is skipped. Entries use their own
    // error code, so one that vanishes meanwhile is passed over without ending the walk.
    fs::directory_iterator it(crash / sub, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code entryError;
      if (!it->is_regular_file(entryError) || it->path().extension().string() != ".txt") continue;
      const auto written = it->last_write_time(entryError);
      if (!entryError) reports.emplace_back(written, it->path());
    }
    ec.clear();
    // Newest first, so the loop below keeps the three latest of each folder, at most six in all. A
    // report of the same name in both folders ends up as the one from "sent", which is copied
    // last.
    std::sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < reports.size() && i < 3; ++i) {
      fs::create_directories(staging / "crash", ec);
      CopyIntoPackage(reports[i].second, staging / "crash" / reports[i].second.filename(), 0);
    }
  }
  fs::create_directories(request.packageFolder, ec);
  // Set before the archive is written, so it holds the intended path even when the build then
  // fails; callers must go by the return value.
  packagePath = request.packageFolder / ("Lumetra_assistenza_" + stamp + ".zip");
  bool written = false;
  // A filesystem error thrown here counts as a failed write, so the staging folder is still
  // removed below.
  try {
    written = lumetra::project::CreateProjectArchive(staging, packagePath);
  } catch (const fs::filesystem_error&) {
    written = false;
  }
  fs::remove_all(staging, ec);
  if (written) {
    LogInfo("[support] package written: %s", Utf8(packagePath).c_str());
    return true;
  }
  error = "zip not written: " + Utf8(packagePath);
  LogError("support", "%s", error.c_str());
  return false;
}

// The local form names no zone; DescribeComputer writes both forms, so the offset can be read from
// them.
std::string FormatNowStamp(bool utc) {
  return utc ? Stamp("%Y-%m-%dT%H:%M:%SZ", true) : Stamp("%Y-%m-%d %H:%M:%S", false);
}

std::string DescribeComputer(const SupportPackageRequest& request) {
  std::string text = std::string("Lumetra ") + LUMETRA_VERSION + "\n";
  text += "Created: " + FormatNowStamp(false) + " (UTC " + FormatNowStamp(true) + ")\n";
  text += SystemLine();
  // totalram counts units of mem_unit bytes and is multiplied as a double, which avoids integer
  // overflow. If the call fails, unit is 0 and the total reads 0.0 GB.
  struct sysinfo info {};
  const double unit = ::sysinfo(&info) == 0 ? double(info.mem_unit) : 0.0;
  char line[160];
  std::snprintf(line, sizeof line, "Processors: %ld, memory %.1f GB (%.1f GB free)\n", ::sysconf(_SC_NPROCESSORS_ONLN),
                double(info.totalram) * unit / 1073741824.0,
                double(lumetra::base::AvailableMemoryBytes()) / 1073741824.0);
  text += line;
  if (!request.renderer.empty()) text += "Graphics: " + request.renderer + "\n";
  int count = 0;
  // A current context implies that GLFW is initialised. Without one, as in a program with no
  // window, the monitor lines are left out.
  GLFWmonitor** monitors = glfwGetCurrentContext() ? glfwGetMonitors(&count) : nullptr;
  for (int i = 0; monitors && i < count; ++i) {
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    const char* name = glfwGetMonitorName(monitors[i]);
    std::snprintf(line, sizeof line, "Monitor %d: %s %dx%d %d Hz\n", i + 1, name ? name : "", mode ? mode->width : 0,
                  mode ? mode->height : 0, mode ? mode->refreshRate : 0);
    text += line;
  }
  text += "Project: " + (request.project.empty() ? std::string("(none open)") : request.project) + "\n";
  text += "Language: " + ActiveLanguage() + "\n";
  return text;
}

void CaptureWindowPicture(int32_t width, int32_t height, std::vector<uint8_t>& pixels) {
  // On each early return pixels is left as it was, so an empty vector stays empty and
  // BuildSupportPackage writes no picture.
  if (width <= 0 || height <= 0) return;
  const auto& gl = lumetra::platform::CurrentGl();
  const auto pixelStore = gl.pixelStorei;
  const auto readBuffer = gl.readBuffer;
  const auto readPixels = gl.readPixels;
  if (!pixelStore || !readBuffer || !readPixels) return;
  pixels.assign(size_t(width) * size_t(height) * 4, 0);
  constexpr unsigned kPackAlignment = 0x0D05, kBack = 0x0405, kRgba = 0x1908, kUnsignedByte = 0x1401;
  // Alignment 1 means rows without padding, which the size computed above relies on, whatever
  // value was set before.
  pixelStore(kPackAlignment, 1);
  // The frame just drawn is still in the back buffer; after a swap its content would be undefined.
  readBuffer(kBack);
  readPixels(0, 0, width, height, kRgba, kUnsignedByte, pixels.data());
}

bool WriteRgbaPng(const fs::path& path, const std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
  // Guarantees that the row offsets below stay inside the buffer; surplus bytes are ignored.
  if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height) * 4) return false;
  // Top row first, opaque.
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (int32_t k = 0; k < height; ++k) {
    // GL delivers the bottom row first, so the rows are taken from the end: with height 3, output
    // row 0 reads input row 2. Alpha is dropped because the framebuffer's alpha could make parts
    // of the PNG transparent.
    const uint8_t* in = pixels.data() + size_t(height - 1 - k) * size_t(width) * 4;
    uint8_t* out = rgb.data() + size_t(k) * size_t(width) * 3;
    for (int32_t x = 0; x < width; ++x) {
      out[3 * x] = in[4 * x];
      out[3 * x + 1] = in[4 * x + 1];
      out[3 * x + 2] = in[4 * x + 2];
    }
  }
  return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}
