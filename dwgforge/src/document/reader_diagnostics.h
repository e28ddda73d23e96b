// Structured reports of the problems a read survived, beside the notification texts:
// where the problem lies (section, offset and its unit, handle, record type), a stable
// lower-case code and the reading stage. Reports pushed one at a time stop at 1000.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

struct ReaderDiagnostic {
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> second_position;  // DXF stream only: the text line
  std::optional<Handle> handle;
  std::string code;
  std::string message;
  std::optional<std::string> section;
  std::optional<std::string> offset_unit;  // "object-section-byte" or "file-byte"
  std::optional<std::string> record_type;  // the record's type code, signed decimal
  std::uint8_t stage = 0;

  // The code copied, the message taken over and cut like a notification's; every
  // optional field empty.
  static ReaderDiagnostic make(std::string_view code, std::uint8_t stage, std::string message);
  bool operator==(const ReaderDiagnostic&) const = default;
};

// Stage numbers of the codes.
inline constexpr std::uint8_t kStageFileHeader = 0;
inline constexpr std::uint8_t kStageClasses = 1;
inline constexpr std::uint8_t kStageHeader = 2;
inline constexpr std::uint8_t kStageHandles = 3;
inline constexpr std::uint8_t kStageObjects = 4;
inline constexpr std::uint8_t kStageRecords = 5;
inline constexpr std::uint8_t kStageSections = 6;

class ReaderDiagnostics {
 public:
  static constexpr std::size_t kLimit = 1000;

  // Appends under the limit: the 1000th report is replaced by one
  // "diagnostic-limit-reached" marker, later ones are dropped uncounted.
  void push(ReaderDiagnostic diagnostic);
  // Appends another list whole, after this one's entries: a build's list, bounded by
  // its own pushes, follows the few steps the read reported, none of it dropped.
  void append(const ReaderDiagnostics& other);
  const std::vector<ReaderDiagnostic>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

  bool operator==(const ReaderDiagnostics&) const = default;

 private:
  std::vector<ReaderDiagnostic> entries_;
};

// One line for a user: "code stage=N section=S offset=O (unit) line=L handle=0xH type=T:
// message", the fields a diagnostic lacks left out (only a DXF stream gives a line).
std::string describe_diagnostic(const ReaderDiagnostic& d);

}  // namespace dwgforge
