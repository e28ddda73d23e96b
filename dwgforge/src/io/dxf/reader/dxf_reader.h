// Reading a whole DXF drawing: the section loop over an opened pair stream, the
// summary of what was read, and the entry that keeps only the document.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/cad_document.h"
#include "document/reader_diagnostics.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

struct ReadSummary {
  std::string version_text;
  // The problems a tolerant read survived: stage 5 for the stream, 6 for a section;
  // offsets in file bytes, the text DXF line as the second position.
  ReaderDiagnostics diagnostics;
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

  // The summary of a read that built `document`: the version text, the counts of
  // entities (block markers aside), objects and table records, the error
  // notifications and the maintenance version from the document, the rest as given,
  // and from_dxf false (a DXF read sets it again).
  static ReadSummary from_document(const CadDocument& document, std::uint64_t sections_read,
                                   std::uint64_t items_attempted, std::uint64_t items_read,
                                   std::uint64_t failed_sections, bool data_section_seen, bool tolerant,
                                   bool eof_marker_seen, ReaderDiagnostics diagnostics);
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

}  // namespace dwgforge::io::dxf
