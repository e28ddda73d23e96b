#include "tools/dwgsmith/converter.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <unordered_set>

#include "entities/entity.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/writer/dxf_writer.h"
#include "objects/cad_object.h"
#include "model/utf8.h"
#include "tables/name_key.h"
#include "base/atomic_file.h"
#include "tools/dwgsmith/polyline_order_check.h"
#include "tools/dwgsmith/shape_fonts.h"

namespace dwgsmith {
namespace {

using dwgforge::CadDocument;
using dwgforge::CadError;
using dwgforge::CadErrorKind;
using dwgforge::DwgVersion;

constexpr std::string_view kUsage =
    "usage: dwgsmith dxf2dwg <input.dxf> <output.dwg> [--ver AC1015|AC1018|AC1021|AC1024|AC1027|AC1032] | "
    "dwgsmith info <file.dxf|file.dwg> | dwgsmith dwg2dxf <input.dwg> <output.dxf>";
constexpr std::string_view kDxfUsage =
    "usage: dwgsmith dxf2dxf <input.dxf> <output.dxf> [--ver AC1012|AC1014|AC1015|AC1018|AC1021|AC1024|AC1027|AC1032] "
    "[--binary]";
constexpr std::string_view kVersion = "dwgsmith 1.0.0 dwgforge 0.6.4";


ConversionFailure fail(std::string reason, const char* phase, int code) { return {std::move(reason), phase, code}; }
ConversionFailure usage() { return fail(std::string(kUsage), "usage", 2); }

std::string os_error_text(int err) { return std::strerror(err); }

// Up to n bytes into buf, fewer only at the end of the file or on an error (then
// *err is its errno, else 0). A read a signal interrupts is repeated: an input on a
// pipe or a network file system is not refused for it.
std::size_t read_fully(std::FILE* f, char* buf, std::size_t n, int* err) {
  std::size_t got = 0;
  *err = 0;
  while (got < n) {
    errno = 0;
    got += std::fread(buf + got, 1, n - got, f);
    if (got == n || !std::ferror(f)) break;
    if (errno != EINTR) {
      *err = errno != 0 ? errno : EIO;
      break;
    }
    std::clearerr(f);
  }
  return got;
}

// The whole file, or the operating system's error text.
std::variant<std::string, std::string> read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::variant<std::string, std::string>(std::in_place_index<1>, os_error_text(errno));
  std::string bytes;
  char buf[65536];
  int err = 0;
  for (;;) {
    const std::size_t n = read_fully(f, buf, sizeof buf, &err);
    bytes.append(buf, n);
    if (n < sizeof buf) break;
  }
  std::fclose(f);
  if (err != 0) return std::variant<std::string, std::string>(std::in_place_index<1>, os_error_text(err));
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(bytes));
}

std::string_view version_text(DwgVersion v) {
  return v == DwgVersion::Unknown ? std::string_view("Unknown") : dwgforge::dwg_version_code(v);
}

// The code of a written version after "--ver"; none for anything else.
std::optional<DwgVersion> written_version(std::string_view text) {
  const std::string code = dwgforge::ascii_upper(dwgforge::io::dxf::str_trim(text));
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1024,
                       DwgVersion::AC1027, DwgVersion::AC1032}) {
    if (!code.empty() && code == dwgforge::dwg_version_code(v)) return v;
  }
  return std::nullopt;
}

std::variant<DwgVersion, ConversionFailure> parse_target_version(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--ver") continue;
    if (i + 1 == args.size()) return usage();
    if (auto v = written_version(args[i + 1])) return *v;
    return fail("DWG version " + args[i + 1] + " is not written; " + std::string(kUsage), "usage", 2);
  }
  return DwgVersion::AC1018;
}

// The DXF reader behind the fault barrier: anything that escapes it is a fault.
std::variant<CadDocument, ConversionFailure> read_dxf_guarded(std::string bytes, const char* phase,
                                                              const char* fault_reason) {
  try {
    auto r = read_dxf_bytes(bytes);
    if (auto* e = std::get_if<CadError>(&r)) return fail(dwgforge::format_error(*e), phase, 3);
    return std::move(std::get<CadDocument>(r));
  } catch (...) {
    return fail(fault_reason, phase, 6);
  }
}

// Drops a document the run no longer needs and gives its pages back to the system:
// the next document is built on worker threads, whose heaps would not reuse what
// this one leaves free, so it would stay resident beside the new one.
void release(CadDocument& doc) {
  doc = CadDocument();
  malloc_trim(0);
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// The DXF writer behind the fault barrier.
std::variant<std::string, ConversionFailure> write_dxf_guarded(const CadDocument& doc, bool binary,
                                                             KindCounts* skipped = nullptr, bool from_dwg = false,
                                                             KindCounts* joined = nullptr) {
  try {
    auto r = dwgforge::io::dxf::write_dxf_bytes(doc, {binary, skipped, from_dwg, joined});
    if (auto* e = std::get_if<CadError>(&r)) return fail(dwgforge::format_error(*e), "write_dxf", 4);
    return std::move(std::get<std::string>(r));
  } catch (...) {
    return fail("the DXF writer panicked", "write_dxf", 6);
  }
}

// The source's counts less the kinds the writer left out.
KindCounts less(KindCounts counts, const KindCounts& skipped) {
  for (const auto& [kind, n] : skipped) {
    auto it = counts.find(kind);
    if (it == counts.end()) continue;
    it->second -= std::min(it->second, n);
    if (it->second == 0) counts.erase(it);
  }
  return counts;
}

// The written DXF read back in memory must hold the same entities by kind as the
// source (its counts less those the writer left out). The caller drops the source
// document first: two documents of a large drawing need not be held at once.
std::optional<ConversionFailure> verify_dxf(const std::string& bytes, const KindCounts& source, const char* from) {
  try {
    auto r = read_dxf_bytes(bytes);
    if (auto* e = std::get_if<CadError>(&r)) {
      return fail("the written DXF does not read back: " + dwgforge::format_error(*e), "verify", 5);
    }
    const KindCounts again = count_dxf_records(std::get<CadDocument>(r));
    if (again != source) {
      return fail("entities in " + std::string(from) + " [" + format_kind_counts(source) + "] but in DXF [" +
                      format_kind_counts(again) + "]",
                  "verify", 5);
    }
    return std::nullopt;
  } catch (...) {
    return fail("reading the written DXF back panicked", "verify", 6);
  }
}

// One warning line on standard error for each record the DWG does not hold; past
// the first 50 of a kind, one line counts the rest of that kind.
void report_left_out(const std::vector<dwgforge::io::dwg::DwgLeftOut>& left_out) {
  constexpr std::uint64_t kNamedPerKind = 50;
  std::map<std::pair<bool, std::string>, std::uint64_t> seen;
  for (const auto& l : left_out) {
    const std::uint64_t n = ++seen[{l.entity, l.kind}];
    if (n > kNamedPerKind) continue;
    std::fprintf(stderr, "WARNING %s=%s handle=%s reason=%s: left out of the DWG\n", l.entity ? "entity" : "object",
                 l.kind.c_str(), dwgforge::handle_hex(l.handle).c_str(), l.reason.c_str());
  }
  for (const auto& [key, n] : seen) {
    if (n <= kNamedPerKind) continue;
    std::fprintf(stderr, "WARNING %s=%s reason=%llu more left out of the DWG, not named\n",
                 key.first ? "entity" : "object", key.second.c_str(),
                 static_cast<unsigned long long>(n - kNamedPerKind));
  }
}

// The model-space entities among those left out, by kind.
KindCounts left_out_of_model_space(const CadDocument& doc, const std::vector<dwgforge::io::dwg::DwgLeftOut>& left_out) {
  std::unordered_set<dwgforge::Handle> model;
  if (const auto* rec = doc.block_records.get("*Model_Space")) {
    model.insert(rec->entity_handles.begin(), rec->entity_handles.end());
  }
  KindCounts out;
  for (const auto& l : left_out) {
    if (!l.entity || (!model.empty() && model.count(l.handle) == 0)) continue;
    if (const dwgforge::Entity* e = doc.entity(l.handle)) ++out[std::string(dwgforge::entity_kind_name(e->kind()))];
  }
  return out;
}

Outcome dxf2dwg(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  auto target = parse_target_version(args);
  if (auto* f = std::get_if<ConversionFailure>(&target)) return *f;
  const std::string& input = args[2];
  auto bytes = read_file(input);
  if (bytes.index() == 1) return fail(input + ": " + std::get<1>(bytes), "read_dxf", 3);
  const std::optional<std::string> stamp = find_provenance_stamp(std::get<0>(bytes));
  auto read = read_dxf_guarded(std::move(std::get<0>(bytes)), "read_dxf", "the DXF reader panicked");
  if (auto* f = std::get_if<ConversionFailure>(&read)) return *f;
  CadDocument& doc = std::get<CadDocument>(read);
  if (total(count_entity_kinds(doc)) == 0) return fail("the DXF has no model-space entities", "read_dxf", 3);
  doc.version = std::get<DwgVersion>(target);
  if (stamp) {
    doc.properties.emplace_back(std::string(kProvenanceProperty), *stamp);
    // A DWG keeps it among the custom drawing properties, in place of one of that name.
    auto& custom = doc.summary_info.custom_properties;
    std::erase_if(custom, [](const auto& p) { return p.first == kProvenanceProperty; });
    custom.emplace_back(std::string(kProvenanceProperty), *stamp);
  }
  // DWG holds a shape by its number in its font.
  const int unnumbered = resolve_shapes_from_fonts(doc, input);
  const KindCounts counts = count_entity_kinds(doc);
  dwgforge::io::dwg::DwgWriteSummary summary;
  std::vector<std::uint8_t> written;
  try {
    auto r = dwgforge::io::dwg::write_dwg_document(doc, &summary);
    if (auto* e = std::get_if<CadError>(&r)) return fail(dwgforge::format_error(*e), "write_dwg", 4);
    written = std::move(std::get<std::vector<std::uint8_t>>(r));
  } catch (const std::bad_alloc&) {
    return fail("the DWG writer ran out of memory", "write_dwg", 6);
  } catch (...) {
    return fail("the DWG writer panicked", "write_dwg", 6);
  }
  // What reads back must be what was written: the source's counts less the
  // model-space entities the writer left out (named in the result line).
  report_left_out(summary.left_out);
  const KindCounts expected = less(counts, left_out_of_model_space(doc, summary.left_out));
  const DwgVersion version = doc.version;
  // The source document goes before the read-back builds the second one.
  release(doc);
  std::uint64_t bad_checks = 0;
  auto back = read_dwg_data(written, &bad_checks);
  if (auto* f = std::get_if<ConversionFailure>(&back)) {
    if (f->exit_code == 6) return fail("reading the written DWG back panicked", "verify", 6);
    return fail("the written DWG does not read back: " + f->reason, "verify", 5);
  }
  if (bad_checks != 0) {
    return fail("the written DWG fails " + std::to_string(bad_checks) + " of its CRCs or page checksums", "verify", 5);
  }
  const KindCounts again = count_entity_kinds(std::get<CadDocument>(back));
  if (again != expected) {
    return fail("entities in DXF [" + format_kind_counts(expected) + "] but in DWG [" + format_kind_counts(again) + "]",
                "verify", 5);
  }
  // R2000 files have no drawing properties to carry it.
  const bool carried = stamp && version >= DwgVersion::AC1018;
  if (carried &&
      !has_provenance_property(std::get<CadDocument>(back).summary_info.custom_properties, *stamp))
    return fail("the provenance mark did not survive into the DWG properties", "verify", 5);
  back = CadDocument();
  const std::string_view out(reinterpret_cast<const char*>(written.data()), written.size());
  if (auto f = replace_target(args[3], out, "write_dwg")) return *f;
  std::string line = "dwgsmith ok version=" + std::string(version_text(version)) +
                     " entities=" + std::to_string(total(expected)) + " bytes=" + std::to_string(out.size()) +
                     " ms=" + std::to_string(elapsed_ms(start)) + " types=" + format_kind_counts(expected) +
                     " provenance=" + (carried ? "true" : "false");
  if (!summary.skipped.empty()) line += " skipped=" + format_kind_counts(summary.skipped);
  if (!summary.skipped_objects.empty()) line += " skipped_objects=" + format_kind_counts(summary.skipped_objects);
  if (unnumbered != 0) line += " shapes_without_font=" + std::to_string(unnumbered);
  return line;
}

Outcome dwg2dxf(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  const std::string& input = args[2];
  std::FILE* f = std::fopen(input.c_str(), "rb");
  if (f == nullptr) return fail(input + ": " + os_error_text(errno), "read", 3);
  char head[6];
  int err = 0;
  const std::size_t n = read_fully(f, head, sizeof head, &err);
  std::fclose(f);
  if (err != 0) return fail(input + ": " + os_error_text(err), "read", 3);
  if (n < sizeof head) return fail(input + ": failed to fill whole buffer", "read", 3);
  std::string code;
  for (char32_t cp : dwgforge::utf8_to_code_points(std::string_view(head, n))) dwgforge::append_utf8(code, cp);
  const std::optional<DwgVersion> version = written_version(code);
  if (!version || code != dwgforge::dwg_version_code(*version)) {
    return fail("DWG version " + code + " is not read: AutoCAD 2000 or later (save it as 2004 and import again)",
                "version", 7);
  }
  auto read = read_drawing_file(input);
  if (auto* fl = std::get_if<ConversionFailure>(&read)) return *fl;
  CadDocument& doc = std::get<CadDocument>(read);
  // The version the document was read as is judged before its entities are counted:
  // AC1018 on passes, AC1015 only with its polyline vertex order confirmed.
  const DwgVersion source = doc.version;
  std::optional<std::uint64_t> confirmed;
  if (source == DwgVersion::AC1015) {
    auto order = check_r2000_polyline_order(doc.notifications);
    if (auto* f = std::get_if<ConversionFailure>(&order)) return *f;
    confirmed = std::get<std::uint64_t>(order);
  } else if (!dwgforge::dwg_version_is_known(source) || source < DwgVersion::AC1018) {
    return fail("DWG version " + std::string(version_text(source)) + " is not read: AutoCAD 2000 or later", "version",
                7);
  }
  const KindCounts counts = count_entity_kinds(doc);
  if (total(counts) == 0) return fail("the DWG has no model-space entities", "read", 3);
  const int unnamed = resolve_shapes_from_fonts(doc, input);
  doc.version = DwgVersion::AC1018;
  KindCounts skipped;
  auto written = write_dxf_guarded(doc, false, &skipped, true);
  if (auto* f = std::get_if<ConversionFailure>(&written)) return *f;
  const std::string& bytes = std::get<std::string>(written);
  const KindCounts source_records = less(count_dxf_records(doc), skipped);
  release(doc);
  if (auto f = verify_dxf(bytes, source_records, "DWG")) return *f;
  if (auto f = replace_target(args[3], bytes, "write_dxf")) return *f;
  std::string line = "dwgsmith ok dwg2dxf source=" + std::string(version_text(source)) +
                     " entities=" + std::to_string(total(counts)) + " bytes=" + std::to_string(bytes.size()) +
                     " ms=" + std::to_string(elapsed_ms(start)) + " types=" + format_kind_counts(counts);
  // Kinds read from the DWG that have no DXF form in this build are named, never
  // dropped in silence.
  if (!skipped.empty()) line += " skipped=" + format_kind_counts(skipped);
  if (confirmed) line += " r2000_polylines_confirmed=" + std::to_string(*confirmed);
  // A shape is drawn by its name, which only its font knows.
  if (unnamed != 0) line += " shapes_without_font=" + std::to_string(unnamed);
  return line;
}

// DXF to DXF in any version from AC1012 on (AC1009 asks for AC1012: R12 cannot hold
// handles, classes and objects), text or binary, verified before the target is replaced.
Outcome dxf2dxf(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<DwgVersion> target;
  bool binary = false;
  for (std::size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--binary") {
      binary = true;
    } else if (args[i] == "--ver" && i + 1 < args.size()) {
      const std::string code = dwgforge::ascii_upper(dwgforge::io::dxf::str_trim(args[++i]));
      const DwgVersion v = dwgforge::dwg_version_from_code(code);
      if (!dwgforge::dwg_version_is_known(v) || code != dwgforge::dwg_version_code(v)) {
        return fail("DXF version " + args[i] + " is not written; " + std::string(kDxfUsage), "usage", 2);
      }
      target = v;
    } else {
      return fail(std::string(kDxfUsage), "usage", 2);
    }
  }
  const std::string& input = args[2];
  auto bytes = read_file(input);
  if (bytes.index() == 1) return fail(input + ": " + std::get<1>(bytes), "read_dxf", 3);
  auto read = read_dxf_guarded(std::move(std::get<0>(bytes)), "read_dxf", "the DXF reader panicked");
  if (auto* f = std::get_if<ConversionFailure>(&read)) return *f;
  CadDocument& doc = std::get<CadDocument>(read);
  const KindCounts counts = count_entity_kinds(doc);
  if (target) doc.version = *target;
  // Linked MTEXT columns joined into their first column (R2018 output) are not lost.
  KindCounts joined;
  auto written = write_dxf_guarded(doc, binary, nullptr, false, &joined);
  if (auto* f = std::get_if<ConversionFailure>(&written)) return *f;
  const std::string& out = std::get<std::string>(written);
  const KindCounts source_records = less(count_dxf_records(doc), joined);
  const DwgVersion version = doc.version;
  release(doc);
  if (auto f = verify_dxf(out, source_records, "source DXF")) return *f;
  if (auto f = replace_target(args[3], out, "write_dxf")) return *f;
  return "dwgsmith ok dxf2dxf version=" + std::string(version_text(dwgforge::io::dxf::dxf_output_version(version))) +
         " entities=" + std::to_string(total(counts)) + " bytes=" + std::to_string(out.size()) +
         " ms=" + std::to_string(elapsed_ms(start)) + " types=" + format_kind_counts(counts);
}

Outcome info(const std::string& path) {
  auto read = read_drawing_file(path);
  if (auto* f = std::get_if<ConversionFailure>(&read)) return *f;
  return summarize(std::get<CadDocument>(read));
}

std::string shortest(double v) {
  std::string s = dwgforge::io::dxf::format_real(v);
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

}  // namespace

namespace {

// The model space's entities in their order, block boundaries left out; a document
// without a model-space record gives all its entities.
template <typename Visit>
void for_each_model_space_entity(const CadDocument& document, Visit visit) {
  auto take = [&](const dwgforge::Entity& e) {
    const auto kind = e.kind();
    if (kind == dwgforge::EntityKind::Block || kind == dwgforge::EntityKind::BlockEnd) return;
    visit(e);
  };
  if (const auto* model = document.block_records.get("*Model_Space")) {
    for (dwgforge::Handle h : model->entity_handles) {
      if (const dwgforge::Entity* e = document.entity(h)) take(*e);
    }
    return;
  }
  for (std::size_t i = 0; i < document.entity_count(); ++i) take(document.entity_at(i));
}

// The model space's entities counted under the name that `name` gives.
template <typename Name>
KindCounts count_model_space(const CadDocument& document, Name name) {
  KindCounts counts;
  for_each_model_space_entity(document, [&](const dwgforge::Entity& e) { ++counts[std::string(name(e))]; });
  return counts;
}

}  // namespace

// An OLE frame kept as its DXF pairs (as a DWG read keeps one) counts as the frame.
KindCounts count_entity_kinds(const CadDocument& document) {
  return count_model_space(document, [](const dwgforge::Entity& e) -> std::string_view {
    if (const auto* u = e.get_if<dwgforge::UnknownEntity>(); u != nullptr && u->dxf_name == "OLE2FRAME") {
      return dwgforge::entity_kind_name(dwgforge::EntityKind::Ole2Frame);
    }
    // An application's entity known by nothing but its class goes to DWG as a record
    // of that class, which a DWG read keeps whole.
    if (const auto* x = e.get_if<dwgforge::ExtendedEntity>()) {
      const auto* r = std::get_if<dwgforge::RegisteredClassEntityData>(&x->data);
      if (r != nullptr && r->properties.empty()) return dwgforge::entity_kind_name(dwgforge::EntityKind::Unknown);
    }
    return dwgforge::entity_kind_name(e.kind());
  });
}

// By the names the records have in a DXF file: an entity that a reader keeps whole
// (a DWG record no reader decodes) counts the same as the decoded one of its name.
KindCounts count_dxf_records(const CadDocument& document) {
  const DwgVersion version = dwgforge::io::dxf::dxf_output_version(document.version);
  return count_model_space(document, [version](const dwgforge::Entity& e) -> std::string_view {
    // An entity of a class no reader knows goes to DXF as the proxy its record holds.
    if (const auto* u = e.get_if<dwgforge::UnknownEntity>(); u != nullptr && !u->raw_dxf_codes && u->proxy_form) {
      return "ACAD_PROXY_ENTITY";
    }
    // A plain 2D polyline goes out as a lightweight one from R2000 on.
    if (const auto* p = e.get_if<dwgforge::Polyline2D>();
        p != nullptr && dwgforge::io::dxf::written_as_lightweight(*p, version)) {
      return "LWPOLYLINE";
    }
    return dwgforge::dxf_record_name(e);
  });
}

std::uint64_t total(const KindCounts& counts) {
  std::uint64_t n = 0;
  for (const auto& [name, count] : counts) n += count;
  return n;
}

std::string format_kind_counts(const KindCounts& counts) {
  std::string out;
  for (const auto& [name, count] : counts) {
    if (!out.empty()) out += ',';
    out += name + "=" + std::to_string(count);
  }
  return out;
}

bool has_provenance_property(const std::vector<std::pair<std::string, std::string>>& properties,
                             std::string_view stamp) {
  for (const auto& [name, value] : properties)
    if (name == kProvenanceProperty && value == stamp) return true;
  return false;
}

std::optional<std::string> find_provenance_stamp(std::string_view bytes) {
  const std::size_t nl = bytes.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view first = bytes.substr(0, nl);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  auto ascii_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!first.empty() && ascii_space(first.front())) first.remove_prefix(1);
  while (!first.empty() && ascii_space(first.back())) first.remove_suffix(1);
  if (first != "999") return std::nullopt;
  std::string_view second = bytes.substr(nl + 1);
  second = second.substr(0, second.find('\n'));
  if (!second.empty() && second.back() == '\r') second.remove_suffix(1);
  bool errors = false;
  (void)dwgforge::utf8_to_code_points(second, &errors);
  if (errors) return std::nullopt;
  second = dwgforge::io::dxf::str_trim(second);
  if (second.size() < 5 || second.substr(0, 5) != "AKP1;") return std::nullopt;
  return std::string(second);
}

namespace {

// The problems a read survived, one line each on standard error, where they lie.
void report_read_diagnostics(const dwgforge::ReaderDiagnostics& diagnostics) {
  for (const auto& d : diagnostics.entries()) {
    std::fprintf(stderr, "WARNING read %s\n", dwgforge::describe_diagnostic(d).c_str());
  }
}

}  // namespace

std::variant<CadDocument, CadError> read_dxf_bytes(std::string_view bytes) {
  auto opened = dwgforge::io::dxf::open_dxf_stream_over(bytes);
  if (auto* e = std::get_if<CadError>(&opened)) return *e;
  auto read = dwgforge::io::dxf::read_dxf_document(std::move(std::get<dwgforge::io::dxf::DxfStream>(opened)));
  if (auto* e = std::get_if<CadError>(&read)) return *e;
  auto& result = std::get<dwgforge::io::dxf::DxfReadResult>(read);
  report_read_diagnostics(result.summary.diagnostics);
  return std::move(result.document);
}

namespace {

// Progress of a long read on standard error: nothing for the first second, then a
// line each time another tenth is done.
class ReadProgress {
 public:
  void operator()(std::uint16_t thousandths) {
    const unsigned percent = thousandths / 10;
    if (percent < shown_ + 10 && !(percent == 100 && shown_ > 0 && shown_ < 100)) return;
    if (shown_ == 0 && std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
    std::fprintf(stderr, "dwgsmith progress read %u%%\n", percent);
    shown_ = percent;
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  unsigned shown_ = 0;
};

}  // namespace

std::variant<CadDocument, ConversionFailure> read_dwg_bytes(std::string bytes, std::uint64_t* checksum_failures) {
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  // Swapped out, not assigned: assigning an empty string keeps the text's buffer, which
  // would stay beside the copy for the whole read.
  std::string().swap(bytes);
  return read_dwg_data(data, checksum_failures);
}

std::variant<CadDocument, ConversionFailure> read_dwg_data(std::vector<std::uint8_t>& data,
                                                           std::uint64_t* checksum_failures) {
  dwgforge::io::dwg::DwgReader reader;
  reader.progress = ReadProgress();
  // The reader only reads its data: the caller's bytes are lent to it, not copied,
  // and handed back however the read ends.
  reader.data.swap(data);
  struct GiveBack {
    std::vector<std::uint8_t>& from;
    std::vector<std::uint8_t>& to;
    ~GiveBack() { to.swap(from); }
  } give_back{reader.data, data};
  try {
    auto read = dwgforge::io::dwg::read_dwg_document(reader);
    if (auto* e = std::get_if<CadError>(&read)) return fail(dwgforge::format_error(*e), "read", 3);
    if (checksum_failures != nullptr) *checksum_failures = std::get<0>(read).second.checksum_failures;
    report_read_diagnostics(std::get<0>(read).second.diagnostics);
    return std::move(std::get<0>(read).first);
  } catch (const std::bad_alloc&) {
    return fail("the DWG reader ran out of memory", "read", 6);
  } catch (...) {
    return fail("the reader panicked", "read", 6);
  }
}

std::variant<CadDocument, ConversionFailure> read_drawing_file(const std::string& path) {
  auto bytes = read_file(path);
  if (bytes.index() == 1) return fail(path + ": " + std::get<1>(bytes), "read", 3);
  const std::filesystem::path p(path);
  const std::string name = p.filename().string();
  const std::size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos || dot == 0 || name == ".." ? "" : name.substr(dot + 1);
  if (ext.size() == 3 && dwgforge::eq_ignore_ascii_case(ext, "dwg")) {
    return read_dwg_bytes(std::move(std::get<0>(bytes)));
  }
  return read_dxf_guarded(std::move(std::get<0>(bytes)), "read", "the reader panicked");
}

std::string summarize(const CadDocument& doc) {
  const KindCounts counts = count_entity_kinds(doc);
  std::string out = "version=" + std::string(version_text(doc.version));
  out += "\nentities=" + std::to_string(total(counts)) + " types=" + format_kind_counts(counts);
  out += "\nlayers=" + std::to_string(doc.layers.size()) + " names=";
  bool first = true;
  for (const auto& entry : doc.layers) {
    if (!first) out += '|';
    out += entry.record.name;
    first = false;
  }
  // One line for each stamp, in property order. A DWG keeps its properties among the
  // custom drawing properties: they count when the document's own list holds none.
  for (const auto* list : {&doc.properties, &doc.summary_info.custom_properties}) {
    bool any = false;
    for (const auto& [name, value] : *list) {
      if (name != kProvenanceProperty) continue;
      out += "\nprovenance " + value;
      any = true;
    }
    if (any) break;
  }
  struct ImageDefinitionView {
    std::string file;
    double width = 0.0, height = 0.0;
  };
  auto image_definition = [&doc](dwgforge::Handle h) -> std::optional<ImageDefinitionView> {
    const dwgforge::CadObject* o = doc.object(h);
    if (o == nullptr) return std::nullopt;
    if (const auto* d = o->get_if<dwgforge::ImageDefinition>())
      return ImageDefinitionView{d->file_name, static_cast<double>(d->width_pixels), static_cast<double>(d->height_pixels)};
    // A definition kept as the pairs it was read as: the file name (1) and the size in
    // pixels (10/20) come from its pairs.
    const auto* u = o->get_if<dwgforge::UnknownObject>();
    if (u == nullptr || u->dxf_name != "IMAGEDEF") return std::nullopt;
    ImageDefinitionView view;
    if (u->raw_dxf_codes) {
      for (const auto& [code, text] : *u->raw_dxf_codes) {
        if (code == 1) view.file = text;
        double v = 0.0;
        if ((code == 10 || code == 20) && std::sscanf(text.c_str(), "%lf", &v) == 1) (code == 10 ? view.width : view.height) = v;
      }
    }
    return view;
  };
  std::uint64_t image_definitions = 0;
  for (const auto& [handle, object] : doc.objects()) {
    const auto def = image_definition(handle);
    if (!def) continue;
    ++image_definitions;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(handle));
    auto pixels = [](double v) { return std::to_string(v >= 0 && v < 4294967296.0 ? static_cast<std::uint32_t>(v) : 0u); };
    out += std::string("\nimagedef handle=") + hex + " file=\"" + def->file + "\" pixels=" + pixels(def->width) + "x" +
           pixels(def->height);
  }
  // The images the model space places, as "entities=" counts them: one inside a block
  // definition or on a layout's paper is none of the drawing's own.
  std::uint64_t images = 0;
  for_each_model_space_entity(doc, [&](const dwgforge::Entity& e) {
    const auto* image = e.get_if<dwgforge::RasterImage>();
    if (image == nullptr) return;
    ++images;
    const auto& ip = image->insertion_point;
    out += "\nimage layer=\"" + image->common.layer + "\" ins=" + fixed(ip.x, 6) + "," + fixed(ip.y, 6) + "," +
           fixed(ip.z, 6) + " u=" + fixed(image->u_vector.x, 9) + "," + fixed(image->u_vector.y, 9) +
           " v=" + fixed(image->v_vector.x, 9) + "," + fixed(image->v_vector.y, 9) + " size=" + shortest(image->size.x) +
           "x" + shortest(image->size.y) + " file=\"";
    const auto def = image->definition_handle ? image_definition(*image->definition_handle) : std::nullopt;
    out += (def ? def->file : std::string("?")) + "\"";
  });
  out += "\nimages=" + std::to_string(images) + " imagedefs=" + std::to_string(image_definitions);
  return out;
}

std::optional<ConversionFailure> replace_target(const std::string& path, std::string_view bytes, const char* phase) {
  lumetra::base::AtomicWriteError failure;
  if (lumetra::base::WriteFileAtomic(path, bytes, &failure)) return std::nullopt;
  if (failure.step == lumetra::base::AtomicWriteStep::kReplace) return fail(path + " cannot be replaced: " + failure.systemMessage, phase, 4);
  return fail(failure.tempPath.string() + ": " + os_error_text(failure.systemCode), phase, 4);
}

std::string_view usage_text() { return kUsage; }
std::string_view dxf_usage_text() { return kDxfUsage; }

Outcome run_converter(const std::vector<std::string>& args) {
  const std::size_t n = args.size();
  // A fault outside the guarded reader and writer calls (memory running out while
  // the input is read or the shape fonts are resolved) ends the run as such a
  // fault does, never by aborting.
  try {
    if (n >= 2 && args[1] == "--version") return std::string(kVersion);
    if (n == 3 && args[1] == "info") return info(args[2]);
    if (n == 4 && args[1] == "dwg2dxf") return dwg2dxf(args);
    if (n >= 4 && args[1] == "dxf2dwg") return dxf2dwg(args);
    if (n >= 4 && args[1] == "dxf2dxf") return dxf2dxf(args);
  } catch (const std::bad_alloc&) {
    return fail("the conversion ran out of memory", "convert", 6);
  } catch (...) {
    return fail("the conversion panicked", "convert", 6);
  }
  return usage();
}

}  // namespace dwgsmith
