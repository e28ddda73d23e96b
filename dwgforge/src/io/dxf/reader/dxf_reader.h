// Reading a whole DXF drawing: the section loop over an opened pair stream, the
// summary of what was read, and the entry that keeps only the document.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/cad_document.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

// A problem the section loop tolerated. Category 5 stream level, 6 section level.
struct ReadDiagnostic {
  std::optional<std::uint64_t> byte_offset;
  std::optional<std::uint64_t> line;
  std::optional<Handle> handle;
  std::string code;
  std::string message;  // at most 2000 characters
  std::optional<std::string> section;
  std::optional<std::string> location_kind;
  std::optional<std::string> object_type;
  std::uint8_t category = 5;
};

struct ReadSummary {
  std::string version_text;
  std::vector<ReadDiagnostic> diagnostics;  // at most 1000
  std::uint64_t sections_read = 0;
  std::uint64_t items_attempted = 0;
  std::uint64_t items_read = 0;
  std::uint64_t failed_sections = 0;
  std::uint64_t entity_count = 0;
  std::uint64_t object_count = 0;
  std::uint64_t table_record_count = 0;
  std::uint64_t error_notifications = 0;
  bool tolerant = false;
  bool eof_marker_seen = false;
  bool data_section_seen = false;
  bool from_dxf = true;
  std::uint8_t maintenance_version = 0;
};

struct DxfReadResult {
  CadDocument document;
  ReadSummary summary;
};

// Reads every section; not tolerant, the first failure ends the read. Tolerant, a
// failing section costs that section and a broken stream ends the read once items
// were read. The document is completed after the loop.
std::variant<DxfReadResult, CadError> read_dxf_document(DxfStream stream);

// The document alone.
std::variant<CadDocument, CadError> read_dxf_file(DxfStream stream);

// Appends the diagnostic; the 1000th becomes the "diagnostic-limit-reached" entry and
// later ones are dropped.
void push_diagnostic(std::vector<ReadDiagnostic>& list, ReadDiagnostic diagnostic);

}  // namespace dwgforge::io::dxf
