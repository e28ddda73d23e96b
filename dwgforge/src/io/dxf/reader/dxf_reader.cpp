#include "io/dxf/reader/dxf_reader.h"

#include "io/loft_surface_curves.h"
#include "document/default_document.h"
#include "document/read_consistency.h"
#include "entities/entity.h"
#include "io/dwg/extension_records.h"
#include "io/dxf/reader/layout_completion.h"
#include "io/dxf/reader/default_objects.h"
#include "io/dxf/reader/read_completion.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// A diagnostic where the stream stands: the pair's byte offset, its line (text DXF)
// and the record it belongs to.
ReaderDiagnostic make_diagnostic(const DxfStreamReader& reader, std::string_view code, std::uint8_t stage,
                                 std::string message, std::optional<std::string> section = std::nullopt) {
  ReaderDiagnostic d = ReaderDiagnostic::make(code, stage, std::move(message));
  const ReadContext ctx = reader.context();
  d.offset = ctx.offset;
  d.second_position = ctx.line;
  d.handle = ctx.handle;
  d.record_type = ctx.object_name;
  d.section = std::move(section);
  d.offset_unit = "file-byte";
  return d;
}

}  // namespace

ReadSummary ReadSummary::from_document(const CadDocument& document, std::uint64_t sections_read,
                                       std::uint64_t items_attempted, std::uint64_t items_read,
                                       std::uint64_t failed_sections, bool data_section_seen, bool tolerant,
                                       bool eof_marker_seen, ReaderDiagnostics diagnostics) {
  ReadSummary s;
  s.version_text =
      document.version == DwgVersion::Unknown ? "Unknown" : std::string(dwg_version_code(document.version));
  s.diagnostics = std::move(diagnostics);
  s.sections_read = sections_read;
  s.items_attempted = items_attempted;
  s.items_read = items_read;
  s.failed_sections = failed_sections;
  s.entity_count = entities_without_block_markers(document);
  s.object_count = document.objects().size();
  s.table_record_count = dwgforge::table_record_count(document);
  s.error_notifications = document.notifications.error_count();
  s.tolerant = tolerant;
  s.eof_marker_seen = eof_marker_seen;
  s.data_section_seen = data_section_seen;
  s.from_dxf = false;
  s.maintenance_version = document.maintenance_version;
  return s;
}

std::variant<DxfReadResult, CadError> read_dxf_document(DxfStream stream) {
  DxfStreamReader& reader = *stream.reader;
  if (stream.code_page_name) {
    if (auto page = code_page::code_page_from_name(*stream.code_page_name)) reader.set_encoding(TextEncoding::of(*page));
  }
  CadDocument doc = new_default_document();
  doc.reserve_entities(stream.capacity_hint);
  const RecordHandleMap defaults = default_record_handles(doc);
  const DefaultObjects default_objects = doc.objects();
  // A drawing whose header names no version ($ACADVER missing, or older than R12) is
  // read as the R12 drawing it is laid out as.
  doc.version = DwgVersion::Unknown;
  ReadSummary summary;
  summary.tolerant = stream.tolerant;
  const bool tolerant = stream.tolerant;
  std::uint64_t items_read = 0, items_attempted = 0, sections_read = 0, failed_sections = 0;
  std::vector<Handle> section_objects;  // what the last OBJECTS section stored

  // A tolerated stream problem: logged, diagnosed, and the loop stops.
  auto tolerate = [&](const char* code, std::uint8_t stage, std::string message) {
    doc.notifications.push(3, message);
    summary.diagnostics.push(make_diagnostic(reader, code, stage, std::move(message)));
  };

  for (bool running = true; running;) {
    PairRead r = reader.read_pair();
    if (r.error) {
      if (tolerant && items_read != 0) {
        tolerate("stream-read-failed", kStageRecords, "Error reading drawing stream: " + format_error(*r.error));
        break;
      }
      return *r.error;
    }
    if (!r.pair) {
      if (tolerant && items_read != 0) {
        tolerate("stream-ended-early", kStageRecords, "Drawing stream ended before the EOF marker");
        break;
      }
      return CadError::make(CadErrorKind::Parse, "drawing stream ended before the EOF marker");
    }
    if (r.pair->is(0, "EOF")) {
      summary.eof_marker_seen = true;
      break;
    }
    if (!r.pair->is(0, "SECTION")) continue;
    PairRead n = reader.read_pair();
    if (n.error) {
      if (tolerant && items_read != 0) {
        tolerate("section-name-read-failed", kStageSections, "Error reading section name: " + format_error(*n.error));
        break;
      }
      return *n.error;
    }
    if (!n.pair) {
      if (tolerant && items_read != 0) {
        tolerate("section-name-missing", kStageSections, "Drawing stream ended before the section name");
        break;
      }
      return CadError::make(CadErrorKind::Parse, "drawing stream ended before the section name");
    }
    if (n.pair->code != 2) continue;
    const std::string name = n.pair->text;

    DxfStatus status;
    std::uint64_t added = 0;
    bool data_section = true;
    if (name == "HEADER") {
      status = read_dxf_header(reader, doc);
      data_section = false;
    } else if (name == "CLASSES") {
      status = read_dxf_classes(reader, doc);
      data_section = false;
    } else if (name == "TABLES" || name == "ENTITIES") {
      SectionReadContext ctx{reader};
      status = name == "TABLES" ? read_dxf_tables(ctx, doc) : read_dxf_entities(doc, ctx);
      added = ctx.items;
    } else if (name == "BLOCKS") {
      for (;;) {
        PairRead b = reader.read_pair();
        if (b.error) {
          status = b.error;
          break;
        }
        if (!b.pair || b.pair->is(0, "ENDSEC")) break;
        if (!b.pair->is(0, "BLOCK")) continue;
        auto stored = read_dxf_blocks(reader, doc);
        if (auto* e = std::get_if<CadError>(&stored)) {
          status = *e;
          break;
        }
        if (std::get<bool>(stored)) added = add_sat(added, 1);
      }
    } else if (name == "OBJECTS") {
      // A second OBJECTS section replaces the objects of the first.
      for (Handle h : section_objects) (void)doc.take_object(h);
      SectionReadContext ctx{reader};
      status = read_dxf_objects(ctx, doc);
      added = ctx.items;
      section_objects = std::move(ctx.objects);
    } else if (name == "ACDSDATA") {
      // The modeler data goes to bodies the ENTITIES section counted already: the
      // section is read, but adds no items.
      SectionReadContext ctx{reader};
      status = read_acds_data_section(ctx, doc);
    } else {
      if (name == "THUMBNAILIMAGE") doc.notifications.push(0, "THUMBNAILIMAGE section skipped");
      status = skip_section(reader);
      data_section = false;
    }
    items_read = add_sat(items_read, added);
    if (data_section) {
      sections_read = add_sat(sections_read, 1);
      items_attempted = add_sat(items_attempted, added);
      summary.data_section_seen = true;
    }
    if (status) {
      if (!tolerant) return *status;
      std::string message = "Error reading " + name + " section: " + format_error(*status);
      doc.notifications.push(3, message);
      summary.diagnostics.push(make_diagnostic(reader, "section-read-failed", kStageSections, std::move(message), name));
      failed_sections = add_sat(failed_sections, 1);
      (void)skip_section(reader);
    }
    running = true;
  }

  if (doc.version == DwgVersion::Unknown) doc.version = DwgVersion::AC1009;
  // The counters first rise above every handle the file used, so that a default record
  // or object given a fresh handle below takes none of them.
  doc.compute_handle_seed();
  // Default records that share a handle with something the file holds move first, so
  // that the consistency pass finds the file's own objects where the file put them.
  const std::vector<Handle> standard_objects = settle_default_objects(doc, default_objects);
  reconcile_default_records(doc, defaults);
  normalize_document_after_read(doc);
  link_standard_object_records(doc, standard_objects);
  link_style_text_styles(doc);
  link_layouts_to_block_records(doc);
  complete_layouts(doc);
  // Gradients and text backgrounds that drawings of R2000 and before keep in extension
  // records, then the visual style and table style properties that newer programs
  // park for older files.
  if (doc.version <= DwgVersion::AC1015) {
    io::dwg::restore_hatch_gradients(doc);
    io::dwg::restore_mtext_backgrounds(doc);
  }
  io::dwg::restore_visual_style_properties(doc);
  io::dwg::restore_table_style_cell_styles(doc);
  io::restore_loft_surface_codecs(doc);
  summary = ReadSummary::from_document(doc, sections_read, items_attempted, items_read, failed_sections,
                                       summary.data_section_seen, tolerant, summary.eof_marker_seen,
                                       std::move(summary.diagnostics));
  summary.from_dxf = true;
  doc.source_text = std::move(stream.source_text);
  return DxfReadResult{std::move(doc), std::move(summary)};
}

std::variant<CadDocument, CadError> read_dxf_file(DxfStream stream) {
  auto r = read_dxf_document(std::move(stream));
  if (auto* e = std::get_if<CadError>(&r)) return *e;
  return std::move(std::get<DxfReadResult>(r).document);
}

}  // namespace dwgforge::io::dxf
