#pragma once
// The binary shortcut file (".shc") of the program's older versions: categories
// of named shortcuts, each with the layer, command and style of a feature.
// Read only, and strictly: any defect refuses the whole file with one message.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumetra::features {

struct LegacyShortcut {
  std::string name;
  std::string keyboardAlias;
  std::string layer;
  int32_t command = 0;
  std::string pointStyle;
  std::string linetype;
  int32_t lineweight = -1;
  std::string textStyle;
  int32_t colour = 256;
  std::string description;
  std::string multilineStyle;  // version 101 only
};

struct LegacyCategory {
  std::string name;
  std::string description;
  std::vector<LegacyShortcut> shortcuts;
};

// Cursor over the file bytes with a sticky first error; never reads outside them.
class LegacyReader {
 public:
  explicit LegacyReader(const std::string& bytes) : bytes_(bytes) {}
  bool Need(size_t count, const char* what);
  uint16_t ReadU16(const char* what);
  uint32_t ReadU32(const char* what);
  // An MFC archive string (8-bit Windows-1252 or UTF-16LE) as UTF-8.
  std::string ReadString(const char* what);
  size_t position() const { return pos_; }
  size_t size() const { return bytes_.size(); }
  const std::string& error() const { return error_; }
  void Fail(std::string message);

 private:
  uint8_t ReadU8(const char* what);
  size_t ReadLength(const char* what, bool& utf16);
  const std::string& bytes_;
  size_t pos_ = 0;
  std::string error_;
};

// The categories of a shortcut file's bytes (the list is emptied first).
bool ParseLegacyShortcutFile(const std::string& bytes, std::vector<LegacyCategory>& categories,
                             std::string& message);
// Reads and parses a file; messages are "cannot open <path>" or "<file name>: <reason>".
bool ReadLegacyShortcutFile(const std::filesystem::path& path, std::vector<LegacyCategory>& categories,
                            std::string& message);

}  // namespace lumetra::features
