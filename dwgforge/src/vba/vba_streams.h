// The streams of a VBA project's "VBA" storage: the compressed "dir" stream of
// project records and one stream per module (a performance cache, then the
// compressed source). Each keeps the bytes it was read from, and is written back
// from them while its decoded values are unchanged.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "compound_file/binary_record.h"

namespace dwgforge {

struct VbaProjectVersion {
  std::uint32_t major = 0;
  std::uint16_t minor = 0;
  bool operator==(const VbaProjectVersion&) const = default;
};

struct VbaAnsiString {
  std::string value;           // UTF-8
  std::string original_value;  // as read
  std::uint16_t original_code_page = 1252;
  std::vector<BinaryRecord> encoded;  // the record data as read
  bool operator==(const VbaAnsiString&) const = default;
};

struct VbaUnicodeString {
  std::string value;
  std::string original_value;
  std::vector<BinaryRecord> encoded;
  bool operator==(const VbaUnicodeString&) const = default;
};

struct VbaMarker {
  bool operator==(const VbaMarker&) const = default;
};

using VbaRecordValue = std::variant<VbaMarker, std::uint16_t, std::uint32_t, VbaProjectVersion, VbaAnsiString,
                                    VbaUnicodeString, std::vector<BinaryRecord>>;

struct VbaDirectoryRecord {
  std::uint16_t id = 0;
  VbaRecordValue value;
  bool operator==(const VbaDirectoryRecord&) const = default;
};

struct VbaDirectoryStream {
  std::uint16_t code_page = 1252;
  std::vector<VbaDirectoryRecord> records;
  std::uint16_t original_code_page = 1252;
  std::vector<VbaDirectoryRecord> original_records;
  std::vector<BinaryRecord> compressed;  // the stream as read
  bool operator==(const VbaDirectoryStream&) const = default;
};

struct VbaModuleStream {
  std::uint32_t source_offset = 0;
  std::uint16_t code_page = 1252;
  std::vector<BinaryRecord> performance_cache;
  std::string source;
  std::uint32_t original_source_offset = 0;
  std::uint16_t original_code_page = 1252;
  std::string original_source;
  std::vector<BinaryRecord> compressed_source;  // the stream from source_offset on, as read
  bool operator==(const VbaModuleStream&) const = default;
};

struct VbaModuleInfo {
  std::string name;
  std::string stream_name;
  std::uint32_t source_offset = 0;
  std::uint16_t code_page = 1252;
};

namespace vba {

// The project records of a "dir" stream; none when it does not decompress or a
// record runs past the data.
std::optional<VbaDirectoryStream> parse_vba_dir_stream(std::span<const std::uint8_t> bytes);
std::vector<VbaModuleInfo> collect_vba_modules(const VbaDirectoryStream& dir);
// A module stream; none when it is shorter than the module's offset or its source
// does not decompress.
std::optional<VbaModuleStream> parse_vba_module_stream(std::span<const std::uint8_t> bytes,
                                                       const VbaModuleInfo& module);

std::vector<std::uint8_t> write_vba_dir_stream(const VbaDirectoryStream& dir);
std::vector<std::uint8_t> write_vba_module_stream(const VbaModuleStream& module);

// The compressed container of the format: a signature byte and chunks of at most
// 4096 bytes. Decompression fails on a damaged container; compression writes
// uncompressed chunks only.
std::optional<std::vector<std::uint8_t>> decompress_ovba(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> compress_ovba_raw(std::span<const std::uint8_t> bytes);

// Text in a project's code page; a byte-order mark in front decides instead.
std::string decode_vba_text(std::span<const std::uint8_t> bytes, std::uint16_t code_page);
// Characters the code page lacks are written as "&#N;".
std::vector<std::uint8_t> encode_vba_text(const std::string& text, std::uint16_t code_page);

}  // namespace vba
}  // namespace dwgforge
