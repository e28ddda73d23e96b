// Compound files (structured storage) carried as opaque bytes by OLE frames and the
// VBA project object. A payload splits the bytes into what lies in front of the
// compound file, the parsed storage tree and what lies behind it, so that nothing
// is lost: bytes that hold no readable compound file are kept whole. The container
// is written back in one layout (version 3, 512-byte sectors) with the same tree.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "compound_file/binary_record.h"
#include "compound_file/property_set.h"
#include "vba/vba_streams.h"

namespace dwgforge {

// The fields a storage and a stream take from their directory entry.
struct CompoundEntryInfo {
  std::string name;  // UTF-8
  ClassId class_id{};
  std::uint32_t state_bits = 0;
  std::uint64_t creation_time = 0;  // raw FILETIME
  std::uint64_t modified_time = 0;
  bool operator==(const CompoundEntryInfo&) const = default;
};

// A stream's content: property sets and the streams of a VBA project parsed, every
// other stream as its bytes in 4096-byte records.
using CompoundStreamContent =
    std::variant<std::vector<BinaryRecord>, CompoundPropertySetStream, VbaDirectoryStream, VbaModuleStream>;

struct CompoundStream : CompoundEntryInfo {
  CompoundStreamContent content;
  bool operator==(const CompoundStream&) const = default;
};

struct CompoundEntry;

struct CompoundStorage : CompoundEntryInfo {
  std::vector<CompoundEntry> entries;  // in the order the reader found them
  bool operator==(const CompoundStorage& o) const;
};

struct CompoundEntry {
  std::variant<CompoundStorage, CompoundStream> value;
  bool operator==(const CompoundEntry&) const = default;
};

struct StructuredStoragePayload;

struct CompoundFile {
  std::uint16_t minor_version = 0x3E;
  std::uint16_t major_version = 3;  // as read; always written as 3
  std::uint32_t transaction_signature = 0;
  CompoundStorage root;
  bool operator==(const CompoundFile&) const = default;

  // Never fails: input without a readable compound file is all leading records.
  static StructuredStoragePayload from_bytes(std::span<const std::uint8_t> bytes);
  static std::vector<std::uint8_t> to_bytes(const StructuredStoragePayload& payload);
};

struct StructuredStoragePayload {
  std::vector<BinaryRecord> leading_records;
  std::optional<CompoundFile> compound_file;
  std::vector<BinaryRecord> trailing_records;
  bool operator==(const StructuredStoragePayload&) const = default;
};

namespace compound_file {

// A stream's bytes as they are written: its records joined, or its VBA content
// written back.
std::vector<std::uint8_t> stream_bytes(const CompoundStream& stream);

// The directory's sibling order: fewer UTF-16 code units first, then the full
// Unicode upper case byte by byte in UTF-8. Negative, zero or positive.
int compare_entry_names(const std::string& a, const std::string& b);

// How deep storages may nest before the deeper ones are left out.
inline constexpr int kMaxStorageDepth = 64;

}  // namespace compound_file
}  // namespace dwgforge
