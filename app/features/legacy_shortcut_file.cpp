/*
 * Decodes the shortcut file from memory in one forward pass. ParseLegacyShortcutFile asks a
 * LegacyReader for the fields in file order, and each read passes through Need, which checks the
 * remaining bytes before the cursor moves. After the first failure reads return zero or an empty
 * string, so the parser can read a whole record and look at error() afterwards.
 * ReadLegacyShortcutFile adds the loading and puts the file name before the reason.
 */
#include "app/features/legacy_shortcut_file.h"

#include <fstream>
#include <sstream>

#include "base/text.h"
#include "base/read_file.h"

namespace lumetra::features {

// Keeps the first message, since reads that follow a failure would otherwise hide where it
// happened.
void LegacyReader::Fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

bool LegacyReader::Need(size_t count, const char* what) {
  // Compares with the bytes left instead of adding to pos_, so a huge count cannot overflow; pos_
  // never passes the end, so the subtraction cannot wrap.
  if (error_.empty() && count <= bytes_.size() - pos_) return true;
  Fail(std::string("file ends inside ") + what + " at byte " + std::to_string(pos_));
  return false;
}

uint8_t LegacyReader::ReadU8(const char* what) {
  if (!Need(1, what)) return 0;
  return static_cast<uint8_t>(bytes_[pos_++]);
}

uint16_t LegacyReader::ReadU16(const char* what) {
  if (!Need(2, what)) return 0;
  // The casts to unsigned stop bytes from 0x80 up from being sign-extended into the high bits.
  uint16_t v = static_cast<uint8_t>(bytes_[pos_]) | (static_cast<uint8_t>(bytes_[pos_ + 1]) << 8);
  pos_ += 2;
  return v;
}

uint32_t LegacyReader::ReadU32(const char* what) {
  if (!Need(4, what)) return 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes_[pos_ + i]);
  pos_ += 4;
  return v;
}

// A first byte below FF is the length; FF puts it in the next 16 bits, and FFFF there in the next
// 32. Thus 300 is FF 2C 01. A 16-bit FFFE sets utf16 and the length is read again from the start;
// with the flag set, a second FFFE is a plain length, so this recurses once at most.
size_t LegacyReader::ReadLength(const char* what, bool& utf16) {
  const uint8_t n = ReadU8(what);
  if (n < 0xFF) return n;
  const uint16_t m = ReadU16(what);
  if (m == 0xFFFF) return ReadU32(what);
  if (m == 0xFFFE && !utf16) {
    utf16 = true;
    return ReadLength(what, utf16);
  }
  return m;
}

std::string LegacyReader::ReadString(const char* what) {
  if (!error_.empty()) return {};
  bool utf16 = false;
  const size_t length = ReadLength(what, utf16);
  if (!error_.empty()) return {};
  // A length past the end is caught by Need before any multiplication could matter.
  if (utf16 && length > (bytes_.size() - pos_) / 2) {
    // Asks for one byte more than is left, so that Need fails and records the position.
    Need(bytes_.size() - pos_ + 1, what);
    return {};
  }
  const size_t byteCount = utf16 ? 2 * length : length;
  if (!Need(byteCount, what)) return {};
  const std::string raw = bytes_.substr(pos_, byteCount);
  pos_ += byteCount;
  return utf16 ? base::Utf16BytesToUtf8(raw, false) : base::Windows1252ToUtf8(raw);
}

bool ParseLegacyShortcutFile(const std::string& bytes, std::vector<LegacyCategory>& categories,
                             std::string& message) {
  categories.clear();
  LegacyReader r(bytes);
  const uint32_t version = r.ReadU32("the version");
  // Error first: a file too short for the version yields 0 and must be reported as cut off, not as
  // version 0.
  if (r.error().empty() && version != 100 && version != 101) {
    message = "not a Lumetra shortcut file (version " + std::to_string(static_cast<int32_t>(version)) +
              ", expected 100 or 101)";
    return false;
  }
  const uint32_t count = r.ReadU32("the category count");
  if (r.error().empty() && count > 100000) {
    message = "implausible category count " + std::to_string(static_cast<int32_t>(count));
    return false;
  }
  // Testing the error in the loop ends it at the first defect, however large the count. On false
  // the list may already hold categories.
  for (uint32_t c = 0; c < count && r.error().empty(); ++c) {
    LegacyCategory cat;
    cat.name = r.ReadString("a category name");
    cat.description = r.ReadString("a category description");
    const uint32_t n = r.ReadU32("a shortcut count");
    if (r.error().empty() && n > 1000000) {
      message = "implausible shortcut count " + std::to_string(static_cast<int32_t>(n)) + " in category " +
                cat.name;
      return false;
    }
    for (uint32_t s = 0; s < n && r.error().empty(); ++s) {
      LegacyShortcut sc;
      sc.name = r.ReadString("a shortcut name");
      sc.keyboardAlias = r.ReadString("a keyboard alias");
      sc.layer = r.ReadString("a layer name");
      sc.command = static_cast<int32_t>(r.ReadU32("a command"));
      sc.pointStyle = r.ReadString("a point style");
      sc.linetype = r.ReadString("a linetype");
      sc.lineweight = static_cast<int32_t>(r.ReadU32("a lineweight"));
      sc.textStyle = r.ReadString("a text style");
      sc.colour = static_cast<int32_t>(r.ReadU32("a colour"));
      sc.description = r.ReadString("a description");
      if (version == 101) sc.multilineStyle = r.ReadString("a multiline style");
      cat.shortcuts.push_back(std::move(sc));
    }
    categories.push_back(std::move(cat));
  }
  if (!r.error().empty()) {
    message = r.error();
    return false;
  }
  // Bytes left over mean that the records did not have the assumed layout, so even a complete
  // parse is refused.
  if (r.position() != r.size()) {
    message = std::to_string(r.size() - r.position()) + " bytes after the last shortcut (offset " +
              std::to_string(r.position()) + "): not a shortcut file of version " + std::to_string(version);
    return false;
  }
  return true;
}

bool ReadLegacyShortcutFile(const std::filesystem::path& path, std::vector<LegacyCategory>& categories,
                            std::string& message) {
  std::string text;
  if (!lumetra::base::ReadFile(path, text)) {
    message = "cannot open " + path.string();
    return false;
  }
  std::string reason;
  if (!ParseLegacyShortcutFile(text, categories, reason)) {
    message = path.filename().string() + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace lumetra::features
