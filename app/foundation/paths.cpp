#include "app/foundation/paths.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "base/program_path.h"
#include "base/private_folder.h"
#include "base/text.h"

namespace {

std::wstring WideFromBytes(const char* data, size_t size) {
  const std::u32string cps = lumetra::base::Utf8ToUtf32(std::string_view(data, size));
  return std::wstring(cps.begin(), cps.end());
}

std::filesystem::path FolderFromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return {};
  std::filesystem::path p(value);
  // Relative values are invalid for the XDG variables and would depend on the
  // working directory; ignore them.
  return p.is_absolute() ? p : std::filesystem::path();
}

}  // namespace

bool IsValidUtf8(const char* data, size_t size) {
  return lumetra::base::IsValidUtf8(std::string_view(data, size));
}

std::filesystem::path ExecutableFolder() {
  // The current folder when the program's own file cannot be read.
  const std::filesystem::path exe = lumetra::base::ProgramPath();
  if (exe.empty()) return std::filesystem::current_path();
  return exe.parent_path();
}

std::filesystem::path AppDataFolder() {
  std::filesystem::path base = FolderFromEnv("XDG_CONFIG_HOME");
  if (base.empty()) {
    const std::filesystem::path home = FolderFromEnv("HOME");
    if (!home.empty()) base = home / ".config";
  }
  if (base.empty()) {
    // No home: this user's private temporary folder, never a fixed name in
    // the shared one, which another account could have made first.
    const lumetra::base::Result<std::filesystem::path> own = lumetra::base::PrivateTempFolder();
    if (!own) {
      throw std::filesystem::filesystem_error(own.message(), std::make_error_code(std::errc::permission_denied));
    }
    base = *own;
  }
  std::filesystem::path folder = base / "Lumetra";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

std::wstring WideFromUtf8(const std::string& utf8) { return WideFromBytes(utf8.data(), utf8.size()); }

std::wstring WideFromUtf8(const char* utf8) {
  if (!utf8) return {};
  return WideFromBytes(utf8, std::char_traits<char>::length(utf8));
}

