/*
 * Builds, caps and prints the reports of a read. The cap lives in push alone: append copies past
 * it, so a joined list can hold more than kLimit entries, and a later push onto such a list adds
 * nothing.
 */
#include "document/reader_diagnostics.h"

#include "document/notification_log.h"

namespace dwgforge {

ReaderDiagnostic ReaderDiagnostic::make(std::string_view code, std::uint8_t stage, std::string message) {
  ReaderDiagnostic d;
  d.code = std::string(code);
  d.stage = stage;
  d.message = truncate_message(std::move(message));
  return d;
}

void ReaderDiagnostics::push(ReaderDiagnostic diagnostic) {
  const std::size_t n = entries_.size();
  // With kLimit at 1000, n from 0 to 998 stores the report, n = 999 stores the marker in the last
  // slot, and from n = 1000 on neither branch runs.
  if (n + 1 < kLimit) {
    entries_.push_back(std::move(diagnostic));
  } else if (n + 1 == kLimit) {
    ReaderDiagnostic marker;
    marker.code = "diagnostic-limit-reached";
    marker.stage = kStageRecords;
    marker.message = "Additional reader diagnostics were omitted after the safety limit";
    entries_.push_back(std::move(marker));
  }
}

void ReaderDiagnostics::append(const ReaderDiagnostics& other) {
  entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
}

std::string describe_diagnostic(const ReaderDiagnostic& d) {
  std::string line = d.code + " stage=" + std::to_string(d.stage);
  if (d.section) line += " section=" + *d.section;
  if (d.offset) {
    line += " offset=" + std::to_string(*d.offset);
    // The unit is printed only behind an offset.
    if (d.offset_unit) line += " (" + *d.offset_unit + ")";
  }
  if (d.second_position) line += " line=" + std::to_string(*d.second_position);
  if (d.handle) line += " handle=0x" + handle_hex(*d.handle);
  if (d.record_type) line += " type=" + *d.record_type;
  return line + ": " + d.message;
}

}  // namespace dwgforge
