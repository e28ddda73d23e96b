#include "app/cadhost/tools/file_replace.h"

#include <fstream>

namespace lumetra::cadtools {

bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  std::filesystem::rename(from, to, ec);
  if (ec != std::errc::cross_device_link) return !ec;
  ec.clear();
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  std::error_code ignored;
  std::filesystem::remove(from, ignored);
  return true;
}

bool WriteFileReplacing(const std::filesystem::path& target, const std::filesystem::path& tmp, const std::string& bytes,
                        std::string* error) {
  auto fail = [error](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("non si scrive: " + tmp.string());
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(tmp, ignored);
      return fail("scrittura interrotta: " + tmp.string());
    }
  }
  std::error_code ec;
  if (!MoveReplacing(tmp, target, ec)) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return fail("non si sostituisce " + target.string() + ": " + ec.message());
  }
  return true;
}

}  // namespace lumetra::cadtools
