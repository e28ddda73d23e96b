// Turns the object records of a DWG file into the document: the layer and block
// tables, the entities with their layers and owners, polylines with their vertices.
// Records are decoded in parallel and committed in handle order; a record that does
// not decode is counted and reported, and the others still come through. Progress
// goes to `progress` in thousandths of the whole read (55 to 925), from this thread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "document/cad_document.h"
#include "document/notification_log.h"
#include "document/reader_diagnostics.h"
#include "io/dwg/build_timing.h"
#include "io/dwg/read_repairs.h"
#include "io/dwg/section_view_settings.h"
#include "io/dxf/code_page.h"
#include "model/dwg_version.h"

namespace dwgforge::io::dwg {

struct BuildOutcome {
  std::uint64_t decoded = 0;
  std::uint64_t failed = 0;
  std::uint64_t crc_failures = 0;  // records whose CRC does not match (still decoded)
  // Objects whose modeler body is held in the data-storage section, in handle order.
  std::vector<Handle> ds_bodies;
  // One per record that did not read, in handle order (and the limit marker).
  ReaderDiagnostics diagnostics;
  // The phases' times; the reader adds the steps it runs after the build and prints them.
  BuildTimes times;
  // The document's section view settings, from its section view styles.
  std::optional<SectionViewStyleSettings> section_view_settings;
  // The handles the map lists and those of the table records the file gave.
  FileRecordHandles file_records;
};

BuildOutcome build_document(const std::vector<std::uint8_t>& objects, const std::map<Handle, std::int64_t>& handle_map,
                            DwgVersion version, std::uint8_t maintenance, io::dxf::code_page::CodePage code_page,
                            CadDocument& document, NotificationLog& log,
                            const std::function<void(std::uint16_t)>& progress = {});
// The same, handed the section and the map to free once every record is decoded: a
// large drawing's document then grows where they stood.
BuildOutcome build_document(std::vector<std::uint8_t>&& objects, std::map<Handle, std::int64_t>&& handle_map,
                            DwgVersion version, std::uint8_t maintenance, io::dxf::code_page::CodePage code_page,
                            CadDocument& document, NotificationLog& log,
                            const std::function<void(std::uint16_t)>& progress = {});

// The records after the symbol tables (every record whose type reads and is no table
// record or control object) are decoded in batches of 2048 per thread of the pool;
// after each batch the read has come to 110 + 760 x done / records (the division
// truncating, at most 870) thousandths. A drawing of tables alone tells nothing there.
std::size_t records_per_batch(unsigned threads);
std::uint16_t batch_progress(std::uint64_t done, std::uint64_t records);

// Empties the viewport entity header table and gives it the control handle the
// header variables name: its records come from the file alone. Every build starts
// with it, one of an empty handle map included.
void reset_viewport_entity_headers(CadDocument& doc);

}  // namespace dwgforge::io::dwg
