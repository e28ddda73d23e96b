// The error value of the DWG/DXF library: a kind with its message. Readers and
// writers return it; format_error renders it as one line for the converter.
#pragma once
#include <cstdint>
#include <string>

namespace dwgforge {

enum class CadErrorKind : std::uint8_t {
  Io,
  UnsupportedVersion,
  Compression,
  Parse,
  InvalidDxfCode,    // value: the group code, signed 32-bit
  InvalidHandle,     // value: the handle
  ObjectNotFound,    // value: the handle
  InvalidEntityType,
  ChecksumMismatch,  // value: expected, value2: found
  InvalidHeader,
  InvalidFormat,
  InvalidSentinel,
  Decompression,
  Decryption,
  Encoding,
  NotImplemented,
  Custom,
};

struct CadError {
  CadErrorKind kind = CadErrorKind::Custom;
  std::string text;          // the message of the text-carrying kinds
  std::uint64_t value = 0;   // handle or expected checksum
  std::uint64_t value2 = 0;  // found checksum

  static CadError make(CadErrorKind kind, std::string text) { return {kind, std::move(text), 0, 0}; }
  static CadError invalid_dxf_code(std::int32_t code) {
    return {CadErrorKind::InvalidDxfCode, {}, static_cast<std::uint64_t>(static_cast<std::int64_t>(code)), 0};
  }
  static CadError invalid_handle(std::uint64_t handle) { return {CadErrorKind::InvalidHandle, {}, handle, 0}; }
  static CadError object_not_found(std::uint64_t handle) { return {CadErrorKind::ObjectNotFound, {}, handle, 0}; }
  static CadError checksum_mismatch(std::uint64_t expected, std::uint64_t found) {
    return {CadErrorKind::ChecksumMismatch, {}, expected, found};
  }

  bool operator==(const CadError&) const = default;
};

// One line, e.g. "Parse error: bad group" or "Invalid handle: 0x1F".
std::string format_error(const CadError& error);

}  // namespace dwgforge
