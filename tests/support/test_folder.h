/*
 * Gives a test its own folder under the system's temporary directory, and helpers that read and
 * write whole files there byte for byte.
 */
#pragma once
// Test helper: a fresh temporary folder, removed with the object.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TestFolder {
 public:
  TestFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumetra-test-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl itself; when it fails, path_ stays empty and the
    // destructor removes nothing.
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TestFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadWholeFile(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty string, just like an empty file.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteWholeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// WriteWholeFile after making the file's folders.
inline void PutFile(const std::filesystem::path& p, const std::string& bytes = "x") {
  std::filesystem::create_directories(p.parent_path());
  WriteWholeFile(p, bytes);
}
