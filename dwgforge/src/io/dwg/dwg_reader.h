// Reading a DWG file into the document: the version, the container (the R2000
// section locator or the paged AC1018-family container), the classes, the handle map
// and the objects. Nothing here trusts a size from the file before checking it
// against the bytes there are.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "document/cad_document.h"
#include "document/notification_log.h"
#include "document/reader_diagnostics.h"
#include "io/dwg/section_view_settings.h"
#include "io/dxf/code_page.h"
#include "model/cad_error.h"

namespace dwgforge::io::dwg {

enum class DwgFileFormat : std::uint8_t { AC9, AC12, AC15, AC18, AC21, AC24 };

struct PageLocation {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

struct SectionPage {
  std::int64_t page_number = 0;
  std::uint64_t start_offset = 0;
  std::uint64_t decompressed_size = 0;
  std::uint64_t compressed_size = 0;
  // AC1021: the section's page size and the page's two check values, as the
  // sections map gives them (not verified).
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  std::uint64_t crc = 0;
};

struct SectionDescriptor {
  std::string name;
  std::vector<SectionPage> pages;
  std::int64_t data_size = 0;
  std::int64_t page_size = 0;
  std::int64_t encryption = 0;
  std::int64_t compression = 0;
  std::int64_t encoding = 0;  // AC1021: 1 plain pages, 4 coded and maybe compressed
  std::int64_t hash_code = 0;   // AC1021: the hash of the section name
  std::int64_t page_count = 0;  // the count the map states; `pages` holds those read
};

// The 34 fields of the AC1021 file header data, in file order.
struct Ac21HeaderData {
  std::uint64_t header_size = 0, file_size = 0, pages_map_crc_compressed = 0, pages_map_factor = 0,
                pages_map_crc_seed = 0, pages_map2_offset = 0, pages_map2_id = 0, pages_map_offset = 0,
                pages_map_id = 0, header2_offset = 0, pages_map_size_compressed = 0,
                pages_map_size_uncompressed = 0, page_count = 0, max_page_id = 0, fixed_20 = 0, fixed_40 = 0,
                pages_map_crc_uncompressed = 0, fixed_f800 = 0, fixed_4 = 0, fixed_1 = 0, section_count = 0,
                sections_map_crc_uncompressed = 0, sections_map_size_compressed = 0, sections_map2_id = 0,
                sections_map_id = 0, sections_map_size_uncompressed = 0, sections_map_crc_compressed = 0,
                sections_map_factor = 0, sections_map_crc_seed = 0, stream_version = 0, crc_seed = 0,
                crc_seed_encoded = 0, random_seed = 0, header_crc64 = 0;
};

struct DwgFileHeader {
  std::string version_text;
  DwgFileFormat format = DwgFileFormat::AC15;
  std::uint8_t maintenance_version = 0;
  std::int32_t preview_address = 0;
  std::int16_t code_page = 0;
  // The rest of the head the paged containers share (not used by the read).
  std::uint8_t application_version = 0;
  std::uint8_t application_maintenance_version = 0;
  std::int32_t security_flags = 0;
  std::int32_t summary_info_address = 0;
  std::int32_t vba_project_address = 0;
  // AC1021: the check values of the file header block, set once it is decoded, and
  // the header data.
  std::optional<std::uint64_t> ac21_crc, ac21_unknown_key, ac21_compressed_data_crc;
  std::optional<Ac21HeaderData> ac21_header_data;
  std::vector<SectionDescriptor> sections;
  std::unordered_map<std::uint32_t, PageLocation> pages;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> ac15_locators;
  std::int64_t objects_start = 0;
  bool ac18 = false;
  bool ac21 = false;  // page offsets count from 0x480
};

// The input of one read: the whole file and the messages of the read.
struct DwgReader {
  std::vector<std::uint8_t> data;
  // Bytes the caller keeps with the document, copied into it unchanged; optional.
  std::optional<std::vector<std::uint8_t>> retained_bytes;
  std::uint64_t position = 0;
  NotificationLog notifications;
  // The problems the read survived, structured; moved into the summary at the end.
  ReaderDiagnostics diagnostics;
  // Check values (CRCs of the file header, object map pages and object records, page
  // checksums of the paged containers) that did not match their bytes.
  std::uint64_t checksum_failures = 0;
  // Off, a file header, a header or template section that does not decode ends the
  // read with its error; on, the read goes on with the defaults and a message, and a
  // file header that does not read gives an empty document.
  bool failsafe = false;
  // Called with the read's progress in thousandths (0 to 1000, never decreasing), on
  // the reading thread; optional.
  std::function<void(std::uint16_t)> progress;
  void report(std::uint16_t thousandths) const {
    if (progress) progress(thousandths);
  }
  void notify(std::uint8_t kind, std::string message) { notifications.push(kind, std::move(message)); }
};

// What a read did besides the document.
struct DwgReadSummary {
  std::string version;
  std::uint64_t sections_read = 0;  // the handle map and the objects section, each when extracted
  std::uint64_t records_total = 0;
  std::uint64_t records_decoded = 0;
  std::uint64_t records_failed = 0;
  std::uint64_t entities = 0;  // without the begin and end markers of blocks
  std::uint64_t objects = 0;
  std::uint64_t table_records = 0;
  std::uint64_t error_notifications = 0;  // kind 3, stored and dropped
  std::uint64_t checksum_failures = 0;
  std::uint8_t maintenance_version = 0;
  bool failsafe = false;
  bool object_reader_ready = true;
  std::uint64_t file_classes = 0;  // the classes the file's class section gave
  ReaderDiagnostics diagnostics;
  // The document-level section view settings its section view styles give.
  std::optional<SectionViewStyleSettings> section_view_settings;
};

std::variant<std::pair<CadDocument, DwgReadSummary>, CadError> read_dwg_document(DwgReader& reader);

// The classes section: its framing, then the entries in file order until the data
// (from AC1021 the string data) end or a number falls outside 500 to the highest.
std::variant<ClassTable, CadError> read_classes_section(const std::vector<std::uint8_t>& bytes, DwgVersion version,
                                                       std::uint8_t maintenance, io::dxf::code_page::CodePage code_page);

// The container steps, each filling the header or failing. The paged containers
// share the fixed fields of their 0x80-byte head, which must be there whole.
std::optional<CadError> read_common_file_head(DwgReader& reader, DwgFileHeader& header);
std::optional<CadError> read_r2000_file_header(DwgReader& reader, DwgFileHeader& header);
std::optional<CadError> read_ac18_page_map(DwgReader& reader, DwgFileHeader& header, std::uint64_t address);
std::optional<CadError> read_ac18_section_map(DwgReader& reader, DwgFileHeader& header, std::int32_t page_number);
std::variant<std::vector<std::uint8_t>, CadError> read_section_bytes(DwgReader& reader, const std::string& name,
                                                                     const DwgFileHeader& header);

// The measurement system (0 imperial, 1 metric) from the "AcDb:Template" section.
std::variant<std::uint16_t, CadError> read_template_section(const std::vector<std::uint8_t>& bytes,
                                                            DwgVersion version);

// Handle -> offset of the object record, from the "AcDb:Handles" section.
// Pages whose CRC does not match are still read and counted in bad_pages.
std::map<Handle, std::int64_t> read_handle_map(const std::vector<std::uint8_t>& bytes,
                                               std::uint64_t* bad_pages = nullptr);

}  // namespace dwgforge::io::dwg
