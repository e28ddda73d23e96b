// The group pairs of a text or binary DXF file as the file holds them, read one at a
// time through a buffer, for readers that keep the bytes of the values and decode
// them later (by the code page the header names) and that read drawings larger than
// they would hold whole. The document reader's stream (dxf_stream.h) decodes every
// value as it reads and needs the whole file in memory; this one does neither.
//
// Text DXF: a line is read up to its line feed; trailing carriage returns, line
// feeds and spaces, then every leading white-space character, are trimmed. An empty
// line where a group code belongs is skipped; a code is a decimal integer read as
// strtol reads it (digits up to the first other character). Binary DXF (told by its
// sentinel): values come out as the text a text DXF would hold, reals with every
// digit ("%.17g") and binary chunks as upper-case hexadecimal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dwgforge::io::dxf {

// Trailing CR, LF and spaces (a trailing tab stays), then every leading white-space
// character.
void trim_dxf_line_in_place(std::string& line);

// A decimal integer as strtol reads it: leading white space, an optional sign,
// digits up to the first other character. False without digits or beyond 32 bits.
bool read_dxf_int32_prefix(const std::string& text, std::int32_t& out);

class RawPairReader {
 public:
  static constexpr std::size_t kDefaultBuffer = 1 << 20;

  RawPairReader() = default;
  RawPairReader(const RawPairReader&) = delete;
  RawPairReader& operator=(const RawPairReader&) = delete;
  ~RawPairReader();

  // Opens the file and tells binary from text DXF by the binary sentinel. False
  // with "cannot open DXF: <path>" (also for a directory or a file whose first
  // bytes cannot be read) or "damaged binary DXF sentinel". An empty file opens
  // and has no pair.
  bool open(const std::filesystem::path& path, std::string& error, std::size_t buffer_bytes = kDefaultBuffer);
  // The next pair: true with code and value; false at the end of the file (error
  // empty) or on a malformed pair ("invalid DXF group code", "truncated DXF pair").
  bool next(std::int32_t& code, std::string& value, std::string& error);
  // Byte offset of the next pair, and a jump back to one such offset.
  std::uint64_t offset() const { return buffer_start_ + pos_; }
  bool seek(std::uint64_t offset);
  std::uint64_t size() const { return size_; }
  bool binary() const { return binary_; }
  // Called with the file position over its size every 65,536 code lines or pairs
  // (not on value lines); none when empty or when the size is unknown.
  void set_progress(std::function<void(double fraction)> progress) { progress_ = std::move(progress); }

  // How the lines of a text DXF are taken. By default a value is trimmed as a code
  // line is and a blank line where a code belongs is skipped. With `exact_values` a
  // value keeps its bytes less the line feed and one carriage return before it (for
  // readers that write the values back); with `blank_code_is_error` a blank code
  // line is an invalid group code.
  struct TextRules {
    bool exact_values = false;
    bool blank_code_is_error = false;
  };
  void set_text_rules(TextRules rules) { rules_ = rules; }
  // After next() failed on a text DXF: the trimmed line that was not a group code,
  // or the code whose value line is missing.
  const std::string& failed_code_line() const { return line_; }
  std::int32_t last_code() const { return last_code_; }

 private:
  bool fill();
  bool read_line(std::string& line);
  bool read_bytes(void* out, std::size_t count);
  bool read_text_pair(std::int32_t& code, std::string& value, std::string& error);
  bool read_binary_pair(std::int32_t& code, std::string& value, std::string& error);
  void count_for_progress();

  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, length_ = 0;
  std::uint64_t buffer_start_ = 0, size_ = 0;
  bool binary_ = false, one_byte_codes_ = false;
  std::uint64_t counted_ = 0;
  std::function<void(double)> progress_;
  TextRules rules_;
  std::int32_t last_code_ = 0;
  std::string line_;
};

}  // namespace dwgforge::io::dxf
