#include "app/foundation/paths.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace {

// Decodes one UTF-8 sequence at data[0..size). Returns the number of bytes
// taken; on a malformed sequence *cp is -1 and the count is the maximal
// subpart to replace (at least one byte), as Unicode recommends.
size_t DecodeUtf8(const unsigned char* data, size_t size, int32_t* cp) {
  const unsigned char b0 = data[0];
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t need;
  int32_t value;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;       // no overlongs
    else if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;       // no overlongs
    else if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *cp = -1;
    return 1;
  }
  size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= size) break;
    const unsigned char b = data[i];
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
    value = (value << 6) | (b & 0x3F);
  }
  if (i <= need) {
    *cp = -1;
    return i;
  }
  *cp = value;
  return need + 1;
}

[[noreturn]] void ThrowInvalidText(const char* what) {
  throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), what);
}

std::wstring WideFromBytes(const char* data, size_t size) {
  std::wstring out;
  out.reserve(size);
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size;) {
    int32_t cp;
    i += DecodeUtf8(p + i, size - i, &cp);
    out.push_back(cp < 0 ? wchar_t(0xFFFD) : static_cast<wchar_t>(cp));
  }
  return out;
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
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size;) {
    int32_t cp;
    i += DecodeUtf8(p + i, size - i, &cp);
    if (cp < 0) return false;
  }
  return true;
}

std::filesystem::path ExecutableFolder() {
  // A name that fills the buffer may have been cut: fall back, as when the
  // link cannot be read at all.
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::filesystem::current_path();
  return std::filesystem::path(std::string(buffer, static_cast<size_t>(n))).parent_path();
}

std::filesystem::path AppDataFolder() {
  std::filesystem::path base = FolderFromEnv("XDG_CONFIG_HOME");
  if (base.empty()) {
    const std::filesystem::path home = FolderFromEnv("HOME");
    if (!home.empty()) base = home / ".config";
  }
  if (base.empty()) base = std::filesystem::temp_directory_path();  // throws naming temp_directory_path
  std::filesystem::path folder = base / "Lumetra";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::string& s = path.native();
  if (!IsValidUtf8(s.data(), s.size())) ThrowInvalidText("PathToUtf8: the path is not valid UTF-8");
  return s;
}

std::filesystem::path PathFromUtf8(const std::string& utf8) {
  if (utf8.size() > static_cast<size_t>(INT_MAX)) ThrowInvalidText("PathFromUtf8: text too long");
  if (!IsValidUtf8(utf8.data(), utf8.size())) ThrowInvalidText("PathFromUtf8: the text is not valid UTF-8");
  return std::filesystem::path(utf8);
}

std::wstring WideFromUtf8(const std::string& utf8) { return WideFromBytes(utf8.data(), utf8.size()); }

std::wstring WideFromUtf8(const char* utf8) {
  if (!utf8) return {};
  return WideFromBytes(utf8, std::char_traits<char>::length(utf8));
}
