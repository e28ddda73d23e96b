#include "io/dwg/dwg_reader.h"

#include "io/dwg/read_repairs.h"
#include "base/text.h"
#include "io/dwg/starting_document.h"
#include "io/dxf/reader/layout_completion.h"
#include "io/dwg/root_dictionary_repair.h"
#include "io/loft_surface_curves.h"
#include "xdata/style_extended_data.h"
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "base/parallel_for.h"
#include "entities/entity.h"
#include "io/dwg/ac21_container.h"
#include "io/dwg/acds_modeler.h"
#include "io/dwg/data_storage_writer.h"
#include "io/dwg/asm_body_param_record.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/build_timing.h"
#include "io/dwg/compression.h"
#include "io/dwg/dwg_checksums.h"
#include "io/dwg/extension_records.h"
#include "io/dwg/referenced_names.h"
#include "io/dwg/header_section.h"
#include "io/dwg/material_records.h"
#include "io/dwg/preview.h"
#include "io/dwg/summary_info.h"
#include "io/dwg/object_builder.h"
#include "io/dwg/r12/r12_road.h"
#include "io/dxf/code_page.h"

namespace dwgforge::io::dwg {
namespace {

constexpr std::int64_t kMaxPageBytes = 10'000'000;
constexpr std::uint8_t kClassesSentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                               0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

CadError io_short() { return CadError::make(CadErrorKind::Io, "failed to fill whole buffer"); }
CadError parse(std::string text) { return CadError::make(CadErrorKind::Parse, std::move(text)); }
CadError invalid(std::string text) { return CadError::make(CadErrorKind::InvalidFormat, std::move(text)); }

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

bool perf_enabled() { return std::getenv("PERF") != nullptr; }

// A step that failed while the read went on: its message as a read failure, and its
// diagnostic (with the section, when the step had one).
void step_failed(DwgReader& reader, std::string_view code, std::uint8_t stage, const char* section,
                 std::string message) {
  reader.notify(3, message);
  ReaderDiagnostic d = ReaderDiagnostic::make(code, stage, std::move(message));
  if (section != nullptr) d.section = section;
  reader.diagnostics.push(std::move(d));
}

// The 256 bytes of the header sequence: a linear congruential generator from 1.

// The failure of a read whose object records could not be built, where no record
// gave a more precise reason.
std::string invalid_object_records_text() { return "Invalid DWG object records"; }

// The container family of a version text: the version it names (either spelling),
// then the family that version's files are laid out in.
std::optional<DwgFileFormat> format_of(const std::string& text) {
  switch (dwg_version_from_code(text)) {
    case DwgVersion::AC1009: return DwgFileFormat::AC9;
    case DwgVersion::AC1012: case DwgVersion::AC1014: return DwgFileFormat::AC12;
    case DwgVersion::AC1015: return DwgFileFormat::AC15;
    case DwgVersion::AC1018: return DwgFileFormat::AC18;
    case DwgVersion::AC1021: return DwgFileFormat::AC21;
    case DwgVersion::AC1024: case DwgVersion::AC1027: case DwgVersion::AC1032: return DwgFileFormat::AC24;
    case DwgVersion::Unknown: break;
  }
  return std::nullopt;
}

const char* format_name(DwgFileFormat f) {
  switch (f) {
    case DwgFileFormat::AC9: return "AC9";
    case DwgFileFormat::AC12: return "AC12";
    case DwgFileFormat::AC15: return "AC15";
    case DwgFileFormat::AC18: return "AC18";
    case DwgFileFormat::AC21: return "AC21";
    case DwgFileFormat::AC24: return "AC24";
  }
  return "?";
}

struct SystemPage {
  std::vector<std::uint8_t> data;
};

// bad_size begins the message of a compressed size out of range, before the value.
std::variant<SystemPage, CadError> read_system_page(DwgReader& reader, std::uint64_t at, const char* bad_size) {
  const auto& d = reader.data;
  if (at > d.size() || d.size() - at < 20) {
    reader.position = d.size();
    return io_short();
  }
  const std::uint8_t* p = d.data() + at;
  const auto decompressed = static_cast<std::int32_t>(le32(p + 4));
  const std::uint32_t compressed = le32(p + 8);
  const std::uint32_t type = le32(p + 12);
  if (compressed < 1 || compressed > kMaxPageBytes) {
    return invalid(bad_size +
                   std::to_string(static_cast<std::int32_t>(compressed)));
  }
  if (d.size() - at - 20 < compressed) {
    reader.position = d.size();
    return io_short();
  }
  reader.position = at + 20 + compressed;
  SystemPage page;
  if (type == 2) {
    // A negative expected size decodes nothing; the decompressor bounds a large one
    // by what the compressed bytes can produce.
    const std::size_t expected = decompressed <= 0 ? 0 : static_cast<std::size_t>(decompressed);
    page.data = decompress_ac18(p + 20, compressed, expected);
  } else {
    page.data.assign(p + 20, p + 20 + compressed);
  }
  return page;
}

// The header keeps the current styles and linetype as handles; the names follow
// from the records the objects gave. A handle no record holds keeps the name the
// header had; the current layer is named once the records' handles are settled.
// The seed stays above every handle in use.
void name_header_references(CadDocument& doc) {
  HeaderVariables& h = doc.header;
  auto name_in = [](const auto& table, Handle handle, std::string& name) {
    if (handle == kNoHandle) return;
    for (const auto& entry : table) {
      if (entry.record.handle == handle) {
        name = entry.record.name;
        return;
      }
    }
  };
  name_in(doc.text_styles, h.current_text_style_handle, h.textstyle);
  name_in(doc.line_types, h.current_linetype_handle, h.celtype);
  name_in(doc.dim_styles, h.current_dim_style_handle, h.dimstyle);
  name_in(doc.ucss, h.pucs_name_handle, h.pucsname);
  name_in(doc.ucss, h.ucs_name_handle, h.ucsname);
  if (h.handseed < doc.next_handle) h.handseed = doc.next_handle;
}

// What a summary says of the document itself.
void complete_summary(const CadDocument& doc, DwgReadSummary& summary) {
  summary.version = std::string(dwg_version_code(doc.version));
  summary.entities = entities_without_block_markers(doc);
  summary.objects = doc.objects().size();
  summary.table_records = table_record_count(doc);
  summary.error_notifications = doc.notifications.error_count();
  summary.maintenance_version = doc.maintenance_version;
}

// The end of a read: the reader's messages and diagnostics move to the document and
// the summary, which then counts what the document holds.
void hand_over(DwgReader& reader, CadDocument& doc, DwgReadSummary& summary) {
  doc.notifications.append(std::move(reader.notifications));
  summary.diagnostics = std::move(reader.diagnostics);
  reader.diagnostics = ReaderDiagnostics{};
  summary.checksum_failures = reader.checksum_failures;
  complete_summary(doc, summary);
}

// The file header and the container's maps: the version by its six bytes, then the
// R2000 locator or the paged container's head, page map and section map.
std::optional<CadError> read_file_header(DwgReader& reader, DwgFileHeader& header) {
  const auto& d = reader.data;
  reader.position = 6;
  const std::optional<DwgFileFormat> format = format_of(header.version_text);
  if (!format) return CadError::make(CadErrorKind::UnsupportedVersion, header.version_text);
  header.format = *format;
  reader.notify(2, "Reading DWG file version: " + header.version_text + " (" + format_name(header.format) + ")");
  if (header.format == DwgFileFormat::AC12 || header.format == DwgFileFormat::AC15) {
    if (auto e = read_r2000_file_header(reader, header)) return e;
  } else if (header.format == DwgFileFormat::AC21) {
    if (auto e = read_common_file_head(reader, header)) return e;
    if (auto e = read_ac21_file_header(reader, header)) return e;
  } else {
    if (auto e = read_common_file_head(reader, header)) return e;
    if (d.size() < 0xEC) {
      reader.position = d.size();
      return io_short();
    }
    std::uint8_t block[kAc18FileHeaderSize];
    std::memcpy(block, &d[0x80], sizeof block);
    mask_ac18_file_header(block);
    reader.position = 0xEC;
    if (std::memcmp(block, "AcFssFcAJMB\0", 12) != 0) return invalid("Invalid AC18 inner file header identifier");
    const std::uint64_t page_map = le64(block + 0x54) + 0x100;
    // The id is stored unsigned and reported so; the section map takes it as a page
    // number, which is signed.
    const std::uint32_t section_map_id = le32(block + 0x5C);
    const auto section_map = static_cast<std::int32_t>(section_map_id);
    header.ac18 = true;
    char note[128];
    std::snprintf(note, sizeof note, "AC18 inner header: page_map_address=0x%llX, section_map_id=%u",
                  static_cast<unsigned long long>(page_map), section_map_id);
    reader.notify(2, note);
    if (auto e = read_ac18_page_map(reader, header, page_map)) return e;
    if (auto e = read_ac18_section_map(reader, header, section_map)) return e;
  }
  return std::nullopt;
}

}  // namespace

// Classes: framing, then entries until the data end or a number out of range.
std::variant<ClassTable, CadError> read_classes_section(const std::vector<std::uint8_t>& s, DwgVersion version,
                                                       std::uint8_t maintenance, io::dxf::code_page::CodePage code_page) {
  ClassTable classes;
  if (s.size() < 34) return parse("Classes section too short");
  if (std::memcmp(s.data(), kClassesSentinel, 16) != 0) {
    return CadError::make(CadErrorKind::InvalidSentinel, "Classes section start sentinel mismatch");
  }
  const std::uint32_t size = le32(s.data() + 16);
  std::size_t framing = 20;
  if (version >= DwgVersion::AC1032 || (version >= DwgVersion::AC1024 && maintenance > 3)) framing = 24;
  if ((size & 0x80000000u) != 0 || framing + static_cast<std::uint64_t>(size) + 18 > s.size()) {
    return parse("Classes section data truncated");
  }
  BitReader r(s.data() + framing, size, version);
  r.set_code_page(code_page);
  std::uint64_t end = static_cast<std::uint64_t>(size) * 8;
  std::int32_t highest = 0x7FFF;
  if (version >= DwgVersion::AC1018) {
    if (version >= DwgVersion::AC1021) {
      // The entries end where the string data begin, or at the flag bit of the
      // string stream when there is none.
      const std::uint32_t bits = r.read_raw_long();
      const std::uint64_t after = r.position();
      // A string stream that does not fit would give every class an empty name.
      if (!r.set_string_stream(bits)) return parse("Invalid DWG text-stream size");
      end = bits > 0 ? bits - 1 : 0;
      r.seek_bit(after);
      if (const std::optional<std::uint64_t> strings = r.string_stream_start()) end = std::min(end, *strings);
    }
    highest = r.read_bitshort();
    r.read_byte();
    r.read_byte();
    r.read_bit();
  }
  while (r.position() < end && !r.failed()) {
    const std::int16_t number = r.read_bitshort();
    if (number < 500 || number > highest) break;
    ClassDefinition c;
    c.class_number = number;
    c.proxy_flags = static_cast<std::uint16_t>(r.read_bitshort());
    c.application_name = r.read_text();
    c.cpp_class_name = r.read_text();
    c.dxf_name = r.read_text();
    c.was_a_proxy = r.read_bit();
    c.item_class_id = static_cast<std::uint16_t>(r.read_bitshort());
    if (version >= DwgVersion::AC1018) {
      c.instance_count = r.read_bitlong();
      c.dwg_version = r.read_bitlong();
      c.maintenance_version = r.read_bitlong();
      c.unknown_1 = r.read_bitlong();
      c.unknown_2 = r.read_bitlong();
    }
    // Fields past the end of the data read as zeros and the entry stays; the next
    // number then reads as 0 and ends the list.
    classes.push(std::move(c));
  }
  return classes;
}

// The fixed fields of the 0x80-byte head that the paged containers share; the whole
// head must be there.
std::optional<CadError> read_common_file_head(DwgReader& reader, DwgFileHeader& header) {
  const auto& d = reader.data;
  if (d.size() < 0x80) {
    reader.position = d.size();
    return io_short();
  }
  header.maintenance_version = d[0x0B];
  header.preview_address = static_cast<std::int32_t>(le32(&d[0x0D]));
  header.application_version = d[0x11];
  header.application_maintenance_version = d[0x12];
  header.code_page = static_cast<std::int16_t>(le16(&d[0x13]));
  header.security_flags = static_cast<std::int32_t>(le32(&d[0x18]));
  header.summary_info_address = static_cast<std::int32_t>(le32(&d[0x20]));
  header.vba_project_address = static_cast<std::int32_t>(le32(&d[0x24]));
  reader.position = 0x80;
  return std::nullopt;
}

std::optional<CadError> read_r2000_file_header(DwgReader& reader, DwgFileHeader& header) {
  const auto& d = reader.data;
  if (d.size() < 25) {
    reader.position = d.size();
    return io_short();
  }
  header.maintenance_version = d[0x0B];
  header.preview_address = static_cast<std::int32_t>(le32(&d[0x0D]));
  header.code_page = static_cast<std::int16_t>(le16(&d[0x13]));
  const auto count = static_cast<std::int32_t>(le32(&d[0x15]));
  std::int64_t handles_start = 0, classes_end = 0, aux_end = 0;
  static const char* const kNames[] = {"AcDb:Header",      "AcDb:Classes",  "AcDb:Handles",
                                       "AcDb:ObjFreeSpace", "AcDb:Template", "AcDb:AuxHeader"};
  const int records = count < 1 ? 0 : std::min(count, 6);
  for (int i = 0; i < records; ++i) {
    const std::size_t at = 0x19 + static_cast<std::size_t>(i) * 9;
    if (at + 9 > d.size()) {
      reader.position = d.size();
      return io_short();
    }
    const std::uint8_t number = d[at];
    const std::int64_t seeker = static_cast<std::int32_t>(le32(&d[at + 1]));
    const std::int64_t size = static_cast<std::int32_t>(le32(&d[at + 5]));
    header.ac15_locators[number <= 5 ? kNames[number] : "Unknown"] = {seeker, size};
    if (number == 2) handles_start = seeker;
    if (number == 1) classes_end = seeker + size;
    if (number == 5) aux_end = seeker + size;
    reader.position = at + 9;
  }
  const std::size_t crc_at = 0x19 + static_cast<std::size_t>(records) * 9;
  if (count == records && crc_at + 2 <= d.size() && crc16_dwg(d.data(), crc_at) != le16(&d[crc_at])) {
    ++reader.checksum_failures;
    reader.notify(3, "file header fails its CRC");
  }
  std::int64_t objects_start = 0;
  if (classes_end > 0 && classes_end < handles_start) {
    objects_start = classes_end;
  } else if (aux_end != 0) {
    objects_start = aux_end;
  } else {
    objects_start = 97;
    for (const char* n : {"AcDb:Header", "AcDb:Classes", "AcDb:ObjFreeSpace", "AcDb:Template", "AcDb:AuxHeader"}) {
      auto it = header.ac15_locators.find(n);
      if (it != header.ac15_locators.end()) objects_start += it->second.second;
    }
  }
  const std::int64_t objects_size = handles_start - objects_start;
  if (objects_size > 0) {
    header.ac15_locators["AcDb:AcDbObjects"] = {objects_start, objects_size};
    header.objects_start = objects_start;
  }
  reader.notify(2, "AC15 file header: " + std::to_string(count) + " locator records, objects at offset " +
                       std::to_string(objects_start) + ", size " + std::to_string(objects_size));
  return std::nullopt;
}

std::optional<CadError> read_ac18_page_map(DwgReader& reader, DwgFileHeader& header, std::uint64_t address) {
  auto page = read_system_page(reader, address, "Invalid AC18 page map compressed size: ");
  if (auto* e = std::get_if<CadError>(&page)) return *e;
  const auto& data = std::get<SystemPage>(page).data;
  std::uint64_t offset = 0x100;
  for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
    const auto number = static_cast<std::int32_t>(le32(&data[at]));
    const auto size = static_cast<std::int32_t>(le32(&data[at + 4]));
    if (size <= 0) continue;
    if (number > 0) header.pages[static_cast<std::uint32_t>(number)] = {offset, static_cast<std::uint64_t>(size)};
    offset += static_cast<std::uint64_t>(size);
  }
  reader.notify(2, "AC18: Read " + std::to_string(header.pages.size()) + " page records from page map");
  return std::nullopt;
}

std::optional<CadError> read_ac18_section_map(DwgReader& reader, DwgFileHeader& header, std::int32_t page_number) {
  auto found = header.pages.find(static_cast<std::uint32_t>(page_number));
  if (found == header.pages.end()) {
    return invalid("AC18 section map page " + std::to_string(page_number) + " not found in page records");
  }
  auto page = read_system_page(reader, found->second.offset, "Invalid AC18 section map compressed size: ");
  if (auto* e = std::get_if<CadError>(&page)) return *e;
  const auto& data = std::get<SystemPage>(page).data;
  if (data.size() < 20) return io_short();
  const auto count = static_cast<std::int32_t>(le32(data.data()));
  std::size_t at = 20;
  for (std::int32_t i = 0; i < count; ++i) {
    if (data.size() - at < 96) return io_short();
    const std::uint8_t* p = &data[at];
    SectionDescriptor s;
    s.data_size = static_cast<std::int64_t>(le64(p));
    const std::uint32_t page_count = le32(p + 8);
    s.page_size = static_cast<std::int32_t>(le32(p + 12));
    s.page_count = page_count;
    s.compression = static_cast<std::int32_t>(le32(p + 20));
    s.encryption = static_cast<std::int32_t>(le32(p + 28));
    const char* name = reinterpret_cast<const char*>(p + 32);
    s.name = lumetra::base::SanitizeUtf8(std::string_view(name, strnlen(name, 64)));
    at += 96;
    if ((data.size() - at) / 16 < page_count) return io_short();
    s.pages.reserve(page_count);
    for (std::uint32_t k = 0; k < page_count; ++k, at += 16) {
      SectionPage sp;
      sp.page_number = static_cast<std::int32_t>(le32(&data[at]));
      sp.compressed_size = le32(&data[at + 4]);
      sp.start_offset = le64(&data[at + 8]);
      sp.decompressed_size = static_cast<std::uint64_t>(std::max<std::int64_t>(s.page_size, 0));
      s.pages.push_back(sp);
    }
    if (!s.name.empty()) header.sections.push_back(std::move(s));
  }
  reader.notify(2, "AC18: Read " + std::to_string(header.sections.size()) + " section descriptors from section map");
  return std::nullopt;
}

std::variant<std::vector<std::uint8_t>, CadError> read_section_bytes(DwgReader& reader, const std::string& name,
                                                                     const DwgFileHeader& header) {
  const auto start = std::chrono::steady_clock::now();
  const auto& d = reader.data;
  if (!header.ac15_locators.empty()) {
    auto it = header.ac15_locators.find(name);
    if (it == header.ac15_locators.end()) return parse("Section '" + name + "' not found in AC15 locator records");
    const auto [offset, size] = it->second;
    if (size <= 0) return parse("Section '" + name + "' has zero size");
    if (offset < 0 || static_cast<std::uint64_t>(offset) > d.size() ||
        d.size() - static_cast<std::uint64_t>(offset) < static_cast<std::uint64_t>(size)) {
      reader.position = d.size();
      return io_short();
    }
    if (perf_enabled()) {
      std::fprintf(stderr, "[perf] dwg-section name=%s format=ac15 time=%.1fms bytes=%lld\n", name.c_str(),
                   ms_since(start), static_cast<long long>(size));
    }
    return std::vector<std::uint8_t>(d.begin() + offset, d.begin() + offset + size);
  }
  // Without locator records and without the paged head of AC1018 the section list of
  // the AC1021 container is asked; an R2000 file whose head lists no records has none,
  // so each section is then simply not found.
  if (!header.ac18) {
    for (const auto& candidate : header.sections) {
      if (candidate.name != name) continue;
      auto result = read_ac21_section(reader, candidate, header);
      if (perf_enabled() && std::holds_alternative<std::vector<std::uint8_t>>(result)) {
        std::fprintf(stderr, "[perf] dwg-section name=%s format=ac21 time=%.1fms bytes=%zu pages=%zu\n", name.c_str(),
                     ms_since(start), std::get<std::vector<std::uint8_t>>(result).size(), candidate.pages.size());
      }
      return result;
    }
    return parse("Section '" + name + "' not found in file");
  }
  auto done = [&](std::variant<std::vector<std::uint8_t>, CadError> result, std::int64_t bytes) {
    if (perf_enabled()) {
      std::fprintf(stderr, "[perf] dwg-section name=%s format=ac18 time=%.1fms bytes=%lld\n", name.c_str(),
                   ms_since(start), static_cast<long long>(bytes));
    }
    return result;
  };
  const SectionDescriptor* s = nullptr;
  for (const auto& candidate : header.sections) {
    if (candidate.name == name) {
      s = &candidate;
      break;
    }
  }
  if (s == nullptr) return done(parse("Section '" + name + "' not found in AC18 file"), 0);
  // No page decodes to more than 256 bytes per stored byte, and the ranges no page
  // covers read as zeros: a section of more than twice what its pages can decode to is
  // damage. Both bound the buffer before it exists.
  const std::uint64_t page_size = static_cast<std::uint64_t>(std::max<std::int64_t>(s->page_size, 0));
  const std::uint64_t file_bound = static_cast<std::uint64_t>(d.size()) * 256 + (1u << 20);
  if (s->data_size < 0 || static_cast<std::uint64_t>(s->data_size) > file_bound ||
      (page_size > 0 && static_cast<std::uint64_t>(s->data_size) / page_size > 2 * (s->pages.size() + 1))) {
    return done(invalid("AC18 section '" + name + "' claims " + std::to_string(s->data_size) +
                        " bytes, more than its pages hold"),
                0);
  }
  std::vector<std::uint8_t> result(static_cast<std::size_t>(s->data_size), 0);
  struct Task {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::uint64_t start = 0;
    std::vector<std::uint8_t> out;
    std::uint32_t checksum = 0;
    bool bad = false;
  };
  const std::size_t batch = 2 * std::max<std::size_t>(1, lumetra::base::ResolveThreadCount(0));
  for (std::size_t first = 0; first < s->pages.size(); first += batch) {
    std::vector<Task> tasks;
    for (std::size_t i = first; i < std::min(first + batch, s->pages.size()); ++i) {
      const SectionPage& sp = s->pages[i];
      auto loc = header.pages.find(static_cast<std::uint32_t>(sp.page_number));
      if (loc == header.pages.end()) {
        return done(parse("AC18 page " + std::to_string(sp.page_number) + " not found in page records for section '" +
                          name + "'"),
                    0);
      }
      const std::uint64_t at = loc->second.offset;
      if (at > d.size() || d.size() - at < 32) {
        reader.position = d.size();
        return done(io_short(), 0);
      }
      const std::uint32_t mask = 0x4164536Bu ^ static_cast<std::uint32_t>(at);
      const std::uint32_t compressed = le32(&d[at + 8]) ^ mask;
      const std::uint64_t start_offset =
          (le32(&d[at + 16]) ^ mask) | (static_cast<std::uint64_t>(le32(&d[at + 20]) ^ mask) << 32);
      if (compressed < 1 || compressed > kMaxPageBytes) {
        reader.notify(2, "AC18: Invalid compressed size " + std::to_string(static_cast<std::int32_t>(compressed)) +
                             " for page " + std::to_string(sp.page_number) + " in section '" + name + "'");
        continue;
      }
      if (d.size() - at - 32 < compressed) {
        reader.position = d.size();
        return done(io_short(), 0);
      }
      reader.position = at + 32 + compressed;
      tasks.push_back(Task{d.data() + at + 32, compressed, start_offset, {}, le32(&d[at + 28]) ^ mask});
    }
    const bool compressed_pages = s->compression == 2;
    lumetra::base::ParallelFor(tasks.size(), 0, [&](std::size_t i) {
      Task& t = tasks[i];
      t.bad = page_checksum(0, t.bytes, t.size) != t.checksum;
      if (compressed_pages) {
        // A page decodes no further than the section keeps of it: a page size the
        // file overstates costs no more memory than the section itself.
        const std::uint64_t kept = t.start < result.size() ? result.size() - t.start : 0;
        t.out = decompress_ac18(t.bytes, t.size, static_cast<std::size_t>(std::min(page_size, kept)));
      } else {
        t.out.assign(t.bytes, t.bytes + t.size);
      }
    });
    for (const Task& t : tasks) {
      if (t.bad) {
        ++reader.checksum_failures;
        reader.notify(3, "AC18: a page of section '" + name + "' fails its checksum");
      }
      if (t.start >= result.size()) continue;
      const std::size_t n = std::min<std::size_t>(result.size() - t.start, t.out.size());
      std::memcpy(result.data() + t.start, t.out.data(), n);
    }
  }
  const auto bytes = static_cast<std::int64_t>(result.size());
  return done(std::move(result), bytes);
}

std::variant<std::uint16_t, CadError> read_template_section(const std::vector<std::uint8_t>& b, DwgVersion version) {
  if (b.size() < 2) return invalid("Truncated Template length");
  const auto n = static_cast<std::int16_t>(le16(b.data()));
  if (n < 0) return invalid("Negative Template description length");
  const std::size_t description = static_cast<std::size_t>(n) * (version > DwgVersion::AC1018 ? 2 : 1);
  if (b.size() < 2 + description + 2) return invalid("Truncated Template payload");
  const std::uint16_t measurement = le16(b.data() + 2 + description);
  if (measurement >= 2) return invalid("Invalid MEASUREMENT value: " + std::to_string(measurement));
  return measurement;
}

std::map<Handle, std::int64_t> read_handle_map(const std::vector<std::uint8_t>& b, std::uint64_t* bad_pages) {
  std::map<Handle, std::int64_t> map;
  std::size_t p = 0;
  const std::size_t n = b.size();
  while (n - p >= 2) {
    const std::size_t size = (static_cast<std::size_t>(b[p]) << 8) | b[p + 1];
    if (size < 3 || size > 2048) break;
    const std::size_t end = std::min(p + size, n);
    std::size_t q = p + 2;
    std::uint64_t handle = 0;
    std::int64_t offset = 0;
    while (q < end) {
      // Seven bits a byte, the shifts taken modulo 64, up to a byte without 0x80 or
      // the end of the bytes; the offset's last byte gives six bits and the sign.
      std::uint64_t dh = 0;
      for (unsigned shift = 0; q < n; shift = (shift + 7) % 64) {
        const std::uint8_t c = b[q++];
        dh |= static_cast<std::uint64_t>(c & 0x7F) << shift;
        if ((c & 0x80) == 0) break;
      }
      std::uint64_t mag = 0;
      bool negative = false;
      for (unsigned shift = 0; q < n; shift = (shift + 7) % 64) {
        const std::uint8_t c = b[q++];
        negative = (c & 0x40) != 0;
        if ((c & 0x80) == 0) {
          mag |= static_cast<std::uint64_t>(c & 0x3F) << shift;
          break;
        }
        mag |= static_cast<std::uint64_t>(c & 0x7F) << shift;
      }
      handle += dh;
      // A damaged map may sum past the range; the offsets are checked against the file
      // where they are used, so they wrap here rather than overflow.
      offset = static_cast<std::int64_t>(static_cast<std::uint64_t>(offset) + (negative ? 0 - mag : mag));
      map[handle] = offset;
    }
    if (bad_pages != nullptr && end + 2 <= n && q == end &&
        crc16_dwg(b.data() + p, size) != ((static_cast<std::uint16_t>(b[end]) << 8) | b[end + 1])) {
      ++*bad_pages;
    }
    p = n - q >= 2 ? q + 2 : q;
  }
  return map;
}

std::variant<std::pair<CadDocument, DwgReadSummary>, CadError> read_dwg_document(DwgReader& reader) {
  const bool perf = perf_enabled();
  reader.report(0);
  const auto start = std::chrono::steady_clock::now();
  reader.position = 0;
  const auto& d = reader.data;
  if (d.size() < 6) {
    reader.position = d.size();
    return io_short();
  }
  DwgFileHeader header;
  header.version_text = lumetra::base::SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(d.data()), 6));
  if (format_of(header.version_text) == DwgFileFormat::AC9) {
    reader.position = d.size();
    auto r12 = r12::read_r12_document(d);
    if (auto* e = std::get_if<CadError>(&r12)) return *e;
    CadDocument doc = std::move(std::get<CadDocument>(r12));
    DwgReadSummary summary;
    summary.sections_read = 1;
    summary.records_total = summary.records_decoded = entities_without_block_markers(doc);
    complete_summary(doc, summary);
    reader.report(1000);
    return std::pair<CadDocument, DwgReadSummary>(std::move(doc), std::move(summary));
  }
  const auto header_phase = std::chrono::steady_clock::now();
  if (auto e = read_file_header(reader, header)) {
    if (!reader.failsafe) return *e;
    // A fail-safe read of a file whose head does not read gives an empty drawing with
    // what the read noted.
    step_failed(reader, "file-header-read-failed", kStageFileHeader, nullptr,
                "Failsafe: file header read failed, returning partial document: " + format_error(*e));
    CadDocument doc;
    DwgReadSummary summary;
    summary.failsafe = true;
    hand_over(reader, doc, summary);
    reader.report(1000);
    return std::pair<CadDocument, DwgReadSummary>(std::move(doc), std::move(summary));
  }
  if (perf) {
    std::fprintf(stderr, "[perf] dwg-read header=%.1fms sections=%zu pages=%zu\n", ms_since(header_phase),
                 header.sections.size(), header.pages.size());
  }
  const DwgVersion version = dwg_version_from_code(header.version_text);
  reader.report(20);
  StartingDocument standard;
  CadDocument doc = start_dwg_document(standard);
  doc.version = version;
  doc.source_version = version;
  doc.maintenance_version = header.maintenance_version;
  const io::dxf::code_page::CodePage page = io::dxf::code_page::code_page_from_number(static_cast<std::uint16_t>(header.code_page));
  // Classes: a damaged table leaves the class-numbered records unknown, nothing more.
  auto classes = read_section_bytes(reader, "AcDb:Classes", header);
  if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&classes)) {
    auto table = read_classes_section(*bytes, version, header.maintenance_version, page);
    if (auto* e = std::get_if<CadError>(&table)) {
      step_failed(reader, "classes-decode-failed", kStageClasses, "AcDb:Classes", "Failed to read classes: " + format_error(*e));
    } else {
      doc.classes = std::move(std::get<ClassTable>(table));
    }
  } else {
    step_failed(reader, "classes-extract-failed", kStageClasses, "AcDb:Classes",
                "Failed to extract classes section: " + format_error(std::get<CadError>(classes)));
  }
  reader.report(30);
  // Header variables: a section that is missing or does not read leaves the defaults.
  auto header_bytes = read_section_bytes(reader, "AcDb:Header", header);
  if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&header_bytes)) {
    if (auto e = read_header_section(*bytes, version, header.maintenance_version, page, doc.header)) {
      if (!reader.failsafe) return *e;
      step_failed(reader, "header-decode-failed", kStageHeader, "AcDb:Header", "Failed to read header: " + format_error(*e));
    }
  } else {
    step_failed(reader, "header-extract-failed", kStageHeader, "AcDb:Header",
                "Failed to extract header section: " + format_error(std::get<CadError>(header_bytes)));
  }
  doc.header.dwgcodepage = std::string(
      header.code_page >= 1 && header.code_page <= 44 ? io::dxf::code_page::canonical_name(static_cast<std::uint16_t>(header.code_page))
                                                      : "ANSI_1252");
  // Template: only the measurement system; a file without the section keeps the default.
  auto template_bytes = read_section_bytes(reader, "AcDb:Template", header);
  if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&template_bytes)) {
    auto measurement = read_template_section(*bytes, version);
    if (auto* e = std::get_if<CadError>(&measurement)) {
      if (!reader.failsafe) return *e;
      step_failed(reader, "template-decode-failed", kStageHeader, "AcDb:Template", format_error(*e));
    } else {
      doc.header.measurement = static_cast<std::int16_t>(std::get<std::uint16_t>(measurement));
    }
  }
  reader.report(40);
  // Without its handle map or its objects nothing of the drawing can be read: the read
  // fails rather than give an empty drawing as if it were the file's. A fail-safe read
  // reports the step and goes on with the tables and header variables alone.
  auto handles = read_section_bytes(reader, "AcDb:Handles", header);
  const bool handles_extracted = std::holds_alternative<std::vector<std::uint8_t>>(handles);
  if (auto* e = std::get_if<CadError>(&handles)) {
    if (!reader.failsafe) return *e;
    step_failed(reader, "handles-extract-failed", kStageHandles, "AcDb:Handles",
                "Failed to extract handles section: " + format_error(*e));
    handles = std::vector<std::uint8_t>{};
  }
  DwgReadSummary summary;
  summary.failsafe = reader.failsafe;
  if (handles_extracted) ++summary.sections_read;
  std::uint64_t bad_map_pages = 0;
  std::map<Handle, std::int64_t> map = read_handle_map(std::get<std::vector<std::uint8_t>>(handles), &bad_map_pages);
  if (map.empty() && !std::get<std::vector<std::uint8_t>>(handles).empty()) {
    const CadError e = CadError::make(CadErrorKind::Parse, "the handle map of the drawing is empty");
    if (!reader.failsafe) return e;
    step_failed(reader, "handles-decode-failed", kStageHandles, "AcDb:Handles", "Failed to read handles: " + format_error(e));
  }
  if (bad_map_pages != 0) {
    reader.checksum_failures += bad_map_pages;
    reader.notify(3, "object map: " + std::to_string(bad_map_pages) + " page(s) fail their CRC");
  }
  if (header.objects_start != 0) {
    for (auto& [h, offset] : map) offset -= header.objects_start;
  }
  reader.report(50);
  summary.records_total = map.size();
  if (map.empty() && !reader.failsafe) return parse("the handle map of the drawing is empty");
  const auto objects_phase = std::chrono::steady_clock::now();
  auto objects = map.empty() ? std::variant<std::vector<std::uint8_t>, CadError>(std::vector<std::uint8_t>{})
                             : read_section_bytes(reader, "AcDb:AcDbObjects", header);
  if (auto* e = std::get_if<CadError>(&objects)) {
    if (!reader.failsafe) return *e;
    step_failed(reader, "objects-extract-failed", kStageObjects, "AcDb:AcDbObjects",
                "Failed to extract objects section: " + format_error(*e));
    // Without the section no record can be built: none is tried, so none fails.
    objects = std::vector<std::uint8_t>{};
    map.clear();
  } else if (!map.empty()) {
    ++summary.sections_read;
  }
  // The object reader takes only a version it knows.
  if (!map.empty() && !dwg_version_is_known(version)) {
    step_failed(reader, "objects-init-failed", kStageObjects, "AcDb:AcDbObjects",
                "Failed to init object reader: " +
                    format_error(CadError::make(CadErrorKind::UnsupportedVersion, "Unknown")));
    summary.object_reader_ready = false;
    map.clear();
  }
  // An empty handle map reads no object at all. The build frees the section and the
  // map once it has decoded them.
  const std::size_t handle_count = map.size();
  const Handle last_handle = map.empty() ? kNoHandle : map.rbegin()->first;
  BuildOutcome built =
      map.empty() ? BuildOutcome{}
                  : build_document(std::move(std::get<std::vector<std::uint8_t>>(objects)), std::move(map), version,
                                   header.maintenance_version, page, doc, reader.notifications, reader.progress);
  // Without records the build's lines still come, with nothing counted, and so do its
  // progress steps.
  if (handle_count == 0) {
    built.times = BuildTimes::begin();
    reset_viewport_entity_headers(doc);
    for (const std::uint16_t step : {55, 75, 110, 875, 925}) {
      reader.report(step);
      if (step == 75) print_catalog_perf_line(built.times);
    }
  }
  const BuildOutcome& outcome = built;
  // A strict read takes no record that did not decode: the file is refused with the
  // first record's message. A fail-safe read keeps what did decode.
  if (outcome.failed != 0 && !reader.failsafe) {
    // The build's lines still come: the phases ran whole before the read is refused.
    BuildTimes refused = outcome.times;
    refused.tail_ms = ms_since(refused.after_ownership);
    print_build_perf_lines(refused);
    return parse(outcome.diagnostics.empty() ? invalid_object_records_text()
                                             : outcome.diagnostics.entries().front().message);
  }
  reader.report(930);
  reader.diagnostics.append(outcome.diagnostics);
  BuildTimes times = outcome.times;
  summary.records_decoded = outcome.decoded;
  if (outcome.crc_failures != 0) {
    reader.checksum_failures += outcome.crc_failures;
    reader.notify(3, std::to_string(outcome.crc_failures) + " object record(s) fail their CRC");
  }
  summary.checksum_failures = reader.checksum_failures;
  summary.records_failed = outcome.failed;
  summary.section_view_settings = outcome.section_view_settings;
  doc.section_view_settings = outcome.section_view_settings;
  auto repair_start = std::chrono::steady_clock::now();
  name_header_references(doc);
  if (handle_count != 0) {
    raise_seed_above(doc, last_handle);
    repair_lost_root_dictionary(doc, standard, outcome.file_records);
  }
  summary.file_classes = doc.classes.size();
  settle_starting_document(doc, standard, outcome.file_records);
  built.file_records = FileRecordHandles{};  // the map's handles serve no later step
  separate_dim_styles_from_block_records(doc);
  name_current_layer(doc);
  mark_unloaded_underlay_definitions(doc);
  name_mline_styles(doc);
  // Gradients and text backgrounds that files before R2004 keep in extension records.
  if (version < DwgVersion::AC1018) {
    restore_hatch_gradients(doc);
    restore_mtext_backgrounds(doc);
  }
  // Visual style and table style properties that newer programs park for older files.
  restore_visual_style_properties(doc);
  restore_table_style_cell_styles(doc);
  // Group and extended record names from their dictionaries, image paths from their definitions.
  copy_referenced_names(doc);
  // Advanced settings and checker maps that materials keep in extension records.
  apply_dwg_material_data(doc);
  times.repair_ms = ms_since(repair_start);
  summary.entities = entities_without_block_markers(doc);
  if (perf) {
    // The handles are those the map gave, whether or not their records could be read.
    std::fprintf(stderr, "[perf] dwg-read objects=%.1fms handles=%llu entities=%llu objects=%zu\n",
                 ms_since(objects_phase), static_cast<unsigned long long>(summary.records_total),
                 static_cast<unsigned long long>(summary.entities),
                 doc.objects().size());
  }
  // The thumbnail the file header points at, when its block is whole.
  if (header.preview_address > 0) {
    const auto at = static_cast<std::uint64_t>(header.preview_address);
    if (at < d.size() && d.size() - at >= 20 && std::memcmp(d.data() + at, kPreviewSentinel, 16) == 0) {
      const std::uint32_t size = le32(d.data() + at + 16);
      if (size >= 1 && size <= 0x3FFFFFF && d.size() - at >= static_cast<std::uint64_t>(size) + 36) {
        const std::vector<std::uint8_t> block(d.begin() + static_cast<std::ptrdiff_t>(at),
                                              d.begin() + static_cast<std::ptrdiff_t>(at + size + 36));
        doc.preview = read_preview_image(block, at);
      }
    }
  }
  doc.retained_bytes = reader.retained_bytes;
  // Drawing properties (only the paged containers have them).
  if (header.ac18 || header.ac21) {
    auto info = read_section_bytes(reader, "AcDb:SummaryInfo", header);
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&info)) {
      doc.summary_info = read_summary_info(*bytes, version >= DwgVersion::AC1021, page);
    }
  }
  // The data-storage section is kept with its records' fingerprints, so that a write of
  // the same version with the same records gives it back as it was.
  std::variant<std::vector<std::uint8_t>, CadError> acds = std::vector<std::uint8_t>{};
  if (header.ac18 || header.ac21) {
    acds = read_section_bytes(reader, "AcDb:AcDsPrototype_1b", header);
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&acds); bytes != nullptr && !bytes->empty()) {
      doc.stored_data_storage = CadDocument::StoredDataStorage{
          std::make_shared<const std::vector<std::uint8_t>>(*bytes), version,
          data_storage_fingerprints(read_data_storage_records(*bytes))};
    }
  }
  // Modeler data held in the data-storage section rather than in the records.
  const auto acis_start = std::chrono::steady_clock::now();
  doc.acis_order = collect_external_modeler_handles(doc);
  if (version >= DwgVersion::AC1027 && (header.ac18 || header.ac21)) {
    const std::vector<Handle> targets = doc.acis_order;
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&acds)) {
      std::unordered_set<Handle> wanted(targets.begin(), targets.end());
      // Body action parameters take the blobs filed under their handles.
      wanted.insert(outcome.ds_bodies.begin(), outcome.ds_bodies.end());
      std::vector<SabAssignment> found = find_acds_sab_blobs(*bytes, wanted);
      const bool filed = !found.empty();
      std::size_t attached = attach_body_param_blobs(doc, found, outcome.ds_bodies);
      if (filed) {
        attached += attach_sab_by_handle(doc, std::move(found));
      } else if (auto blobs = collect_acis_blobs(*bytes); !blobs.empty()) {
        attached += outcome.ds_bodies.empty()
                        ? attach_sab_in_order(doc, std::move(blobs))
                        : attach_blobs_in_handle_order(doc, targets, outcome.ds_bodies, std::move(blobs));
      }
      if (attached != 0) reader.notify(2, "AcDs: attached " + std::to_string(attached) + " SAB blob(s) to modeler entities");
    }
  }
  times.acis_order_ms = ms_since(acis_start);
  repair_start = std::chrono::steady_clock::now();
  give_block_records_own_boundaries(doc);
  repair_named_object_dictionary(doc);
  restore_space_block_records(doc);
  take_current_annotation_scale(doc);
  number_paper_space_viewports(doc);
  times.repair_ms += ms_since(repair_start);
  take_block_entities_from_records(doc);
  io::dxf::complete_layouts(doc);
  io::restore_loft_surface_codecs(doc);
  // Raw round trips: the objects with raw bytes as they stand after the read.
  keep_baseline_objects(doc);
  reader.report(970);
  hand_over(reader, doc, summary);
  // An empty handle map builds nothing: the tail then starts where the objects did.
  times.tail_ms = ms_since(handle_count != 0 ? times.after_ownership : objects_phase);
  print_build_perf_lines(times);
  if (perf) {
    std::fprintf(stderr, "[perf] dwg-read total=%.1fms entities=%llu objects=%zu classes=%zu\n", ms_since(start),
                 static_cast<unsigned long long>(summary.entities), doc.objects().size(), doc.classes.size());
  }
  reader.report(1000);
  return std::pair<CadDocument, DwgReadSummary>(std::move(doc), std::move(summary));
}

}  // namespace dwgforge::io::dwg
