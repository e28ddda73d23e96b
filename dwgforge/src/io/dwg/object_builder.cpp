#include "io/dwg/object_builder.h"

#include "base/text.h"
#include "io/dwg/legacy_viewport.h"
#include "io/dwg/objects_writer.h"
#include "io/dwg/record_decoder.h"
#include "objects/assoc_object.h"
#include "tables/name_key.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <type_traits>

namespace dwgforge::io::dwg {
namespace decoding {


// A multiline style's elements name their line types by index among the file's own
// line types but ByLayer and ByBlock (`in_order`, as the file holds them) or by handle.
void name_linetypes(CadObject& object, const std::vector<LinetypeReference>& refs,
                    const std::vector<std::string>& in_order, const CadDocument& doc) {
  auto* u = object.get_if<UnknownObject>();
  if (u == nullptr || !u->raw_dxf_codes) return;
  std::vector<std::pair<Handle, std::string>> by_handle;
  for (const auto& e : doc.line_types) by_handle.emplace_back(e.record.handle, e.record.name);
  for (const LinetypeReference& ref : refs) {
    if (ref.pair < u->raw_dxf_codes->size()) {
      (*u->raw_dxf_codes)[ref.pair].second = linetype_reference_name(ref, in_order, by_handle);
    }
  }
}

// The records that decoded, found by handle. The section's list of records is sorted
// by handle and each record decodes to its place in it, so a search of the list takes
// the place of a map of the drawing's million records at the read's peak.
class DecodedIndex {
 public:
  DecodedIndex(const std::vector<std::pair<Handle, std::int64_t>>& records, const std::vector<Decoded>& decoded)
      : records_(records), decoded_(decoded) {}
  // The record at the list's place i decoded: found from now on under its handle.
  void add(std::size_t i) {
    if (held_.size() < decoded_.size()) held_.resize(decoded_.size());
    if (!held_[i]) ++count_;
    held_[i] = true;
  }
  // The decoded record under the handle; nullptr when none.
  const Decoded* find(Handle h) const {
    auto at = std::lower_bound(records_.begin(), records_.end(), h,
                               [](const std::pair<Handle, std::int64_t>& r, Handle key) { return r.first < key; });
    if (at == records_.end() || at->first != h) return nullptr;
    const auto i = static_cast<std::size_t>(at - records_.begin());
    return i < held_.size() && held_[i] ? &decoded_[i] : nullptr;
  }
  std::size_t size() const { return count_; }

 private:
  const std::vector<std::pair<Handle, std::int64_t>>& records_;
  const std::vector<Decoded>& decoded_;
  std::vector<bool> held_;
  std::size_t count_ = 0;
};

// Optional references of the kept objects that name a record the document does not
// hold (a text style or line type of the tables not read, an entity that did not
// decode) are left out, so the written drawing names no missing handle; a sort-table
// entry goes with its entity.
void drop_unheld_references(CadDocument& doc, const DecodedIndex& decoded) {
  auto held = [&](const std::string& text) {
    const Handle h = std::strtoull(text.c_str(), nullptr, 16);
    if (h == kNoHandle) return true;
    const Decoded* d = decoded.find(h);
    return d != nullptr && d->what != Decoded::What::None;
  };
  for (const auto& [h, object] : doc.objects()) {
    const auto* u = object.get_if<UnknownObject>();
    if (u == nullptr || !u->raw_dxf_codes) continue;
    std::vector<std::int32_t> optional;
    if (u->dxf_name == "MLEADERSTYLE") optional = {340, 341, 342, 343};
    if (u->dxf_name == "LAYOUT" || u->dxf_name == "PLOTSETTINGS") optional = {331, 332, 333, 345, 346};
    if (u->dxf_name == "GROUP" || u->dxf_name == "SORTENTSTABLE") optional = {340, 331};
    // The view style's references stand by place: one not held is written as none;
    // so do those of the associative records' bodies (actions, parameters and
    // dependencies of kinds not kept).
    const bool associative = u->dxf_name.starts_with("ACDBASSOC") && u->dxf_name != "ACDBASSOCPERSSUBENTMANAGER";
    const bool by_place = u->dxf_name == "ACDBDETAILVIEWSTYLE" || u->dxf_name == "ACDBSECTIONVIEWSTYLE" || associative;
    if (by_place) optional = {340};
    if (associative) optional = {330, 360};
    if (optional.empty()) continue;
    const auto& pairs = *u->raw_dxf_codes;
    std::vector<std::pair<std::int32_t, std::string>> kept;
    bool dropped = false;
    bool in_body = !associative;  // the owner and reactors ahead of the body stay
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const auto& [code, text] = pairs[i];
      if (code == 100) in_body = true;
      if (in_body && std::find(optional.begin(), optional.end(), code) != optional.end() && !held(text)) {
        dropped = true;
        if (by_place) {
          kept.emplace_back(code, "0");
          continue;
        }
        if (u->dxf_name == "SORTENTSTABLE" && i + 1 < pairs.size() && pairs[i + 1].first == 5) ++i;
        continue;
      }
      kept.push_back(pairs[i]);
    }
    if (dropped) doc.object_mut(h)->get_if<UnknownObject>()->raw_dxf_codes = std::move(kept);
  }
}

// Up to AC1018 a block record keeps its insertion units in its ACAD extended data:
// "DesignCenter Data", "{", a version and the units. The group gives the record its
// units when it has none. An ACAD item that opens with the group has said all it
// holds and goes; a group further among an item's values (where writers that merge
// their own values into ACAD leave it) gives the units and stays with those values.
void block_units_from(CadDocument& doc, Handle block, ExtendedData& data) {
  BlockRecord* record = nullptr;
  for (auto& entry : doc.block_records) {
    if (entry.record.handle == block) record = &entry.record;
  }
  if (record == nullptr) return;
  auto group_at = [](const std::vector<ExtendedDataValue>& v, std::size_t i) {
    return i + 3 < v.size() && v[i].kind == ExtendedDataKind::String && v[i].text == "DesignCenter Data" &&
           v[i + 1].kind == ExtendedDataKind::ControlString && v[i + 2].kind == ExtendedDataKind::Integer16 &&
           v[i + 3].kind == ExtendedDataKind::Integer16;
  };
  for (auto r = data.records.begin(); r != data.records.end();) {
    if (r->application_name != "ACAD") {
      ++r;
      continue;
    }
    const auto& v = r->values;
    bool leading = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!group_at(v, i)) continue;
      if (record->insert_units == 0) record->insert_units = static_cast<std::int16_t>(v[i + 3].integer);
      leading = i == 0;
      break;
    }
    r = leading ? data.records.erase(r) : r + 1;
  }
}

// A layer's transparency stands in its extended data under "AcCmTransparency": a
// 32-bit item, 0 opaque, high byte 1 ByBlock, 2 or 3 an alpha in the low byte. Its
// description is the second text under "AcAecLayerStandard". The applications are
// the file's own: a standard one the file lacks may sit on a handle the file gives
// another application.
void layer_extended_properties(CadDocument& doc, const std::vector<Decoded>& decoded,
                               const std::vector<std::pair<Handle, std::string>>& file_app_ids, bool wide) {
  auto application = [&](std::string_view name) {
    for (const auto& [handle, app] : file_app_ids) {
      if (eq_ignore_ascii_case(app, name)) return handle;
    }
    return kNoHandle;
  };
  const Handle app = application("AcCmTransparency");
  const Handle standard = application("AcAecLayerStandard");
  if (app == kNoHandle && standard == kNoHandle) return;
  std::unordered_map<Handle, Transparency> found;
  std::unordered_map<Handle, std::string> descriptions;
  const std::unordered_map<Handle, std::string> no_layers;
  for (const Decoded& d : decoded) {
    if (!d.failure().empty() || d.what != Decoded::What::Layer) continue;
    if (standard != kNoHandle) {
      auto it = std::find_if(d.eed().begin(), d.eed().end(), [&](const RawEedBlock& b) { return b.first == standard; });
      if (it != d.eed().end()) {
        if (auto record = decode_eed_block(it->second, "AcAecLayerStandard", wide, no_layers)) {
          int texts = 0;
          for (const ExtendedDataValue& v : record->values) {
            if (v.kind == ExtendedDataKind::String && ++texts == 2) {
              descriptions[d.handle] = v.text;
              break;
            }
          }
        }
      }
    }
    for (const RawEedBlock& block : d.eed()) {
      if (app == kNoHandle) break;
      if (block.first != app) continue;
      const auto& b = block.second;
      if (b.size() >= 5 && b[0] == 71) {
        const std::uint32_t v = static_cast<std::uint32_t>(b[1]) | (static_cast<std::uint32_t>(b[2]) << 8) |
                                (static_cast<std::uint32_t>(b[3]) << 16) | (static_cast<std::uint32_t>(b[4]) << 24);
        const std::uint32_t kind = v >> 24;
        if (v == 0) {
          found[d.handle] = {TransparencyKind::Explicit, 0};
        } else if (kind == 1) {
          found[d.handle] = {TransparencyKind::ByBlock, 0};
        } else if (kind == 2 || kind == 3) {
          found[d.handle] = {TransparencyKind::Explicit, static_cast<std::uint8_t>(255 - (v & 0xFF))};
        }
      }
      break;
    }
  }
  for (auto& e : doc.layers) {
    if (auto it = found.find(e.record.handle); it != found.end()) e.record.transparency = it->second;
    if (auto it = descriptions.find(e.record.handle); it != descriptions.end()) e.record.description = it->second;
  }
}

// From R2004 a layout or page setup names its plot view by handle alone: it takes
// the name of that view, when the drawing has it.
void name_plot_views(CadDocument& doc, const std::vector<Decoded>& decoded) {
  std::unordered_map<Handle, const std::string*> views;
  for (const auto& e : doc.views) views[e.record.handle] = &e.record.name;
  if (views.empty()) return;
  for (const Decoded& d : decoded) {
    if (!d.failure().empty() || d.what != Decoded::What::Object) continue;
    CadObject* o = doc.object_mut(d.handle);
    UnknownObject* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
    if (u == nullptr || !u->raw_dxf_codes || (u->dxf_name != "LAYOUT" && u->dxf_name != "PLOTSETTINGS")) continue;
    auto& pairs = *u->raw_dxf_codes;
    auto name = std::find_if(pairs.begin(), pairs.end(), [](const auto& c) { return c.first == 6; });
    auto view = std::find_if(pairs.begin(), pairs.end(), [](const auto& c) { return c.first == 332; });
    if (name == pairs.end() || !name->second.empty() || view == pairs.end()) continue;
    auto it = views.find(std::strtoull(view->second.c_str(), nullptr, 16));
    if (it != views.end()) name->second = *it->second;
  }
}

}  // namespace decoding

// The LIGHTINGUNITS variable a dictionary names holds "2", white space around it
// aside.
bool lighting_units_are_2(const std::vector<decoding::Decoded>& decoded) {
  using namespace decoding;
  std::unordered_map<Handle, const DictionaryVariable*> variables;
  std::vector<Handle> named;
  for (const Decoded& d : decoded) {
    if (!d.failure().empty() || !d.object) continue;
    if (const auto* v = d.object->get_if<DictionaryVariable>()) {
      variables.emplace(d.handle, v);
    } else if (const auto* dict = d.object->get_if<Dictionary>()) {
      for (const auto& [name, h] : dict->entries) {
        if (eq_ignore_ascii_case(name, "LIGHTINGUNITS")) named.push_back(h);
      }
    }
  }
  for (Handle h : named) {
    auto it = variables.find(h);
    if (it != variables.end() && lumetra::base::TrimUnicodeSpace(it->second->value) == "2") return true;
  }
  return false;
}

namespace decoding {

// The symbol-table records and their control objects.
bool is_table_type(std::uint16_t type) { return type >= 48 && type <= 71; }

// A table record that failed in its own fields after its common data (its handle,
// the map's, extended data, owner, reactors and extension dictionary) had read.
bool table_common_read(const Decoded& d, Handle entry) {
  return is_table_type(d.type) && d.failed() && d.head_read && !d.common_failed && !d.panicked && d.handle == entry;
}

// Records the handle of a table's control object (types 48 to 70, even) for its table
// and in the header; other types change nothing.
void control_handle_of_type(CadDocument& doc, std::uint16_t type, Handle handle) {
  HeaderVariables& h = doc.header;
  auto set = [handle](auto& table, Handle& mirror) { table.handle = mirror = handle; };
  switch (type) {
    case 48: set(doc.block_records, h.block_record_table_handle); break;
    case 50: set(doc.layers, h.layer_table_handle); break;
    case 52: set(doc.text_styles, h.text_style_table_handle); break;
    case 56: set(doc.line_types, h.line_type_table_handle); break;
    case 60: set(doc.views, h.view_table_handle); break;
    case 62: set(doc.ucss, h.ucs_table_handle); break;
    case 64: set(doc.vports, h.vport_table_handle); break;
    case 66: set(doc.app_ids, h.app_id_table_handle); break;
    case 68: set(doc.dim_styles, h.dim_style_table_handle); break;
    case 70: set(doc.vx_table, h.vx_table_handle); break;
    default: break;
  }
}

// The type code a report gives a record: its stored type, or for a class number the
// builder's code of the class's kind (negative for entities without a fixed number,
// the fixed number where the format has one, 105 to 142 for objects without one);
// a class of no listed kind keeps its number. Of two classes under one number the
// later one holds.
std::int16_t record_type_code(std::uint16_t type, const ClassTable& classes) {
  static const std::unordered_map<std::string_view, std::int16_t> kinds = {
      {"IMAGE", -1}, {"MESH", -2}, {"MULTILEADER", -3}, {"WIPEOUT", -4}, {"SURFACE", -5}, {"PLANESURFACE", -6},
      {"EXTRUDEDSURFACE", -7}, {"LOFTEDSURFACE", -8}, {"REVOLVEDSURFACE", -9}, {"SWEPTSURFACE", -10},
      {"NURBSURFACE", -11}, {"PDFUNDERLAY", -12}, {"DWFUNDERLAY", -13}, {"DGNUNDERLAY", -14}, {"HELIX", -15},
      {"ACAD_TABLE", -16}, {"LIGHT", -17}, {"ARC_DIMENSION", -18}, {"LARGE_RADIAL_DIMENSION", -19}, {"CAMERA", -20},
      {"SECTIONOBJECT", -21}, {"ARCALIGNEDTEXT", -22}, {"RTEXT", -23}, {"POSITIONMARKER", -24},
      {"GEOPOSITIONMARKER", -24}, {"NAVISWORKSMODEL", -25}, {"COORDINATION_MODEL", -25}, {"POINTCLOUD", -26},
      {"ACDBPOINTCLOUD", -26}, {"POINTCLOUDEX", -27}, {"ACDBPOINTCLOUDEX", -27}, {"MPOLYGON", -28},
      {"ACDBVIEWREPBLOCKREFERENCE", 7}, {"ACIDBLOCKREFERENCE", 7}, {"OLE2FRAME", 74}, {"LONG_TRANSACTION", 76},
      {"LWPOLYLINE", 77}, {"HATCH", 78}, {"XRECORD", 79}, {"ACDBPLACEHOLDER", 80}, {"LAYOUT", 82},
      {"TABLECONTENT", 105}, {"TABLESTYLE", 106}, {"ACDBDICTIONARYWDFLT", 120}, {"DICTIONARYVAR", 121},
      {"PLOTSETTINGS", 122}, {"MLEADERSTYLE", 123}, {"IMAGEDEF", 124}, {"IMAGEDEF_REACTOR", 125}, {"SCALE", 126},
      {"SORTENTSTABLE", 127}, {"RASTERVARIABLES", 128}, {"DBCOLOR", 129}, {"WIPEOUTVARIABLES", 130},
      {"GEODATA", 131}, {"ACDBGEODATA", 131}, {"BLOCKVISIBILITYPARAMETER", 132}, {"BLOCKREPRESENTATION", 133},
      {"ACDB_BLOCKREPRESENTATION_DATA", 133}, {"SPATIAL_FILTER", 134}, {"SPATIALFILTER", 134},
      {"PDFDEFINITION", 135}, {"DWFDEFINITION", 136}, {"DGNDEFINITION", 137}, {"FIELD", 138}, {"ACDBFIELD", 138},
      {"FIELDLIST", 139}, {"ACDBFIELDLIST", 139}, {"VISUALSTYLE", 140}, {"MATERIAL", 141}, {"OBJECT_PTR", 142},
      {"ACAD_PROXY_ENTITY", 498}, {"ACAD_PROXY_OBJECT", 499},
  };
  std::int16_t code = static_cast<std::int16_t>(type);
  if (type < 500) return code;
  for (const ClassDefinition& c : classes) {
    if (c.class_number != static_cast<std::int16_t>(type)) continue;
    auto it = kinds.find(upper_key(c.dxf_name));
    if (it != kinds.end()) code = it->second;
  }
  return code;
}

// A record that did not read, as a notification of kind 3 and a diagnostic: a record
// whose offset lies outside the section has no readable type, one whose frame does
// not fit is not read, one whose data does not decode is invalid.
void report_record_failure(const Decoded& d, Handle h, std::int64_t offset, const ClassTable& classes,
                           NotificationLog& log, ReaderDiagnostics& out) {
  const std::string handle = "0x" + handle_hex(h);
  const std::string type = std::to_string(record_type_code(d.type, classes));
  const std::string failure = d.panicked ? d.failure() : "Parse error: " + d.failure();
  std::string message;
  std::string_view code;
  if (d.unframed == 1) {
    code = "record-catalog-failed";
    message = offset < 0 ? "Negative source offset " + std::to_string(offset) + " for handle " + handle
                         : "Could not read record type at handle " + handle;
  } else if (d.unframed == 2) {
    code = "record-read-failed";
    message = is_table_type(d.type) ? "Could not read table record at handle " + handle + ": " + failure
                                    : "Could not read record at handle " + handle + ", type_code=" + type + ": " + failure;
  } else {
    code = "record-decode-failed";
    if (!is_table_type(d.type)) {
      message = "Invalid record at handle " + handle + ", type_code=" + type + ": " + failure;
    } else if (d.common_failed) {
      message = "Invalid table common data at handle " + handle + ": " + failure;
    } else {
      message = "Skipped corrupt table record at handle " + handle + ", type_code=" + type;
    }
  }
  log.push(3, message);
  ReaderDiagnostic diagnostic = ReaderDiagnostic::make(code, kStageRecords, std::move(message));
  if (offset >= 0) diagnostic.offset = static_cast<std::uint64_t>(offset);
  diagnostic.handle = h;
  diagnostic.section = "AcDb:AcDbObjects";
  diagnostic.offset_unit = "object-section-byte";
  if (d.unframed != 1) diagnostic.record_type = type;
  out.push(std::move(diagnostic));
}


// One build of a document from the objects section: what it was given, and what each
// stage hands to the later ones.
struct DocumentBuild {
  DocumentBuild(const std::vector<std::uint8_t>& objects, const std::map<Handle, std::int64_t>& handle_map,
                DwgVersion version, io::dxf::code_page::CodePage code_page, CadDocument& doc, NotificationLog& log,
                const std::function<void(std::uint16_t)>& progress)
      : objects(objects), handle_map(handle_map), version(version), code_page(code_page), doc(doc), log(log),
        progress(progress) {}
  const std::vector<std::uint8_t>& objects;
  const std::map<Handle, std::int64_t>& handle_map;
  DwgVersion version;
  io::dxf::code_page::CodePage code_page;
  CadDocument& doc;
  NotificationLog& log;
  const std::function<void(std::uint16_t)>& progress;
  // The section and the map when the build may free them after the decode.
  std::vector<std::uint8_t>* spent_objects = nullptr;
  std::map<Handle, std::int64_t>* spent_handle_map = nullptr;
  std::size_t handle_count = 0;
  BuildOutcome outcome;
  std::vector<std::pair<Handle, std::int64_t>> records;
  std::vector<Decoded> decoded;
  bool raw_all = false;
  std::chrono::steady_clock::time_point commit_start;
  double table_decode_ms = 0;
  std::unordered_map<Handle, std::string> layer_names, block_names;
  DecodedIndex by_handle{records, decoded};
  std::vector<const Decoded*> block_headers;
  std::vector<Handle> control_entries;
  // The viewport entity headers as their control object lists them.
  std::vector<Handle> vx_order;
  std::pair<Handle, Handle> control_spaces{kNoHandle, kNoHandle};
  std::uint64_t skipped_tables = 0, skipped_others = 0;
  std::unordered_map<Handle, std::string> style_names, linetype_names, dimstyle_names;
  // The file's application ids (handle, name) in record order.
  std::vector<std::pair<Handle, std::string>> file_app_ids;
  void report(std::uint16_t thousandths) const {
    if (progress) progress(thousandths);
  }
};

// A name by the handle of the record that holds it; a handle no record holds leaves
// the name as it is.
template <typename Name>
void name_from(const std::unordered_map<Handle, std::string>& names, Handle h, Name& name) {
  if (h == kNoHandle) return;
  auto it = names.find(h);
  if (it != names.end()) name = it->second;
}

// A record's stored type, as the catalogue reads it; none when the section does not
// hold the record whole or its size is 0.
std::optional<std::uint16_t> stored_type_at(const std::vector<std::uint8_t>& objects, std::int64_t at,
                                            DwgVersion version) {
  std::string failure;
  return read_record_type(objects, at, version, failure);
}

// Every record of the map decoded from its frame, in parallel: the symbol tables and
// the records whose type does not read first, then the others a batch at a time.
void decode_records(DocumentBuild& p) {
  const std::vector<std::uint8_t>& objects = p.objects;
  const std::map<Handle, std::int64_t>& handle_map = p.handle_map;
  const DwgVersion version = p.version;
  const io::dxf::code_page::CodePage code_page = p.code_page;
  CadDocument& doc = p.doc;
  auto& records = p.records;
  records.assign(handle_map.begin(), handle_map.end());
  auto& decoded = p.decoded;
  decoded.resize(records.size());
  std::vector<std::uint8_t> bad_crc(records.size(), 0);
  bool photometric = false;
  BuildOutcome& outcome = p.outcome;
  BuildTimes& times = outcome.times;
  const auto catalog_start = std::chrono::steady_clock::now();
  p.raw_all = raw_all_requested();
  const bool raw_all = p.raw_all;
  // Records of these two classes are always kept raw: their data is written back as read.
  std::unordered_set<std::uint16_t> always_raw;
  for (const ClassDefinition& c : doc.classes) {
    if (c.dxf_name == "DIMASSOC" || c.dxf_name == "ACSH_EXTRUSION_CLASS") {
      always_raw.insert(static_cast<std::uint16_t>(c.class_number));
    }
  }
  auto decode = [&](std::size_t i) {
    std::string failure;
    const auto frame = frame_at(objects, records[i].second, version, failure);
    Decoded& d = decoded[i];
    if (!frame) {
      d.handle = records[i].first;
      d.set_failure(failure);
      const std::int64_t at = records[i].second;
      d.unframed = at < 0 || static_cast<std::uint64_t>(at) >= objects.size() ? 1 : 2;
      if (d.unframed == 2) {
        // The type, for the report, when the catalogue reads it; a record whose type
        // does not read fails as its catalogue entry.
        if (const std::optional<std::uint16_t> type = stored_type_at(objects, at, version)) {
          d.type = *type;
        } else {
          d.unframed = 1;
        }
      }
      return;
    }
    const std::size_t end = frame->start + frame->size;
    if (end + 2 <= objects.size()) {
      const auto offset = static_cast<std::size_t>(records[i].second);
      const std::uint16_t stored = static_cast<std::uint16_t>(objects[end] | (objects[end + 1] << 8));
      bad_crc[i] = crc16_dwg(objects.data() + offset, end - offset) != stored;
    }
    // A decoder that stops abnormally costs its record only; a stream that failed
    // before it stopped tells why.
    std::optional<RecordDecoder> decoder;
    try {
      decoder.emplace(objects, *frame, version, code_page, doc.classes);
      decoder->set_photometric(photometric);
      d = decoder->run();
    } catch (...) {
      d = Decoded{};
      d.handle = records[i].first;
      d.type = decoder ? decoder->record_type() : 0;
      if (std::optional<std::string> stream = decoder ? decoder->stream_failure() : std::nullopt) {
        d.set_failure(std::move(*stream));
      } else {
        d.set_failure("Record decoder panicked");
        d.panicked = true;
      }
    }
    decoder.reset();
    // A stored handle other than the map's ends the record once its head has read,
    // whatever its own fields would have done.
    if (d.handle != records[i].first && (d.failure().empty() || d.head_read)) {
      d.left_out = false;
      d.set_failure(d.entity || d.entity_record ? "DWG entity handle disagrees with handle map"
                                                : "DWG object handle disagrees with handle map");
      d.what = Decoded::What::None;
    }
    // Table records are kept raw also when they fail to decode; other records only
    // when they decoded (or were left out on purpose).
    const bool table = d.type >= 48 && d.type <= 71;
    // The record's bytes between its size fields and its checksum.
    const std::uint8_t* body = objects.data() + frame->start + frame->mc_bytes;
    const std::size_t body_size = frame->size - frame->mc_bytes;
    // A dynamic-block, solid-history or associative object keeps its bytes too: written
    // into a file of this version unchanged, it goes back as it came.
    const UnknownObject* kept = d.what == Decoded::What::Object && d.object ? d.object->get_if<UnknownObject>() : nullptr;
    const bool block_object = (d.what == Decoded::What::Object && d.object && d.object->get_if<DynamicBlockObject>()) ||
                              (kept != nullptr && kept->raw_dxf_codes && assoc_variant_for_name(kept->dxf_name));
    if (d.unframed == 0 && (raw_all || always_raw.count(d.type) != 0 || d.stored_only || block_object) &&
        (d.handle == records[i].first || table) &&
        (d.failure().empty() || d.left_out || table)) {
      d.set_raw(stored_record_of(body, body_size, frame->handle_stream_bits, version));
    }
    // An entity of a kind a write to the same version can copy keeps its record's bytes,
    // unless their checksum failed.
    if (d.unframed == 0 && bad_crc[i] == 0 && d.what == Decoded::What::Entity && d.entity && d.failure().empty() &&
        d.handle == records[i].first && entity_record_copyable(*d.entity, version)) {
      d.entity->common().set_raw_record(d.raw() ? d.raw()
                                                : stored_record_of(body, body_size, frame->handle_stream_bits, version));
    }
    // An entity of a class or a fixed code no reader knows keeps its record's bytes, to
    // be written back.
    if (UnknownEntity* ue = d.entity && d.failure().empty() ? d.entity->get_if<UnknownEntity>() : nullptr;
        ue != nullptr && !ue->raw_dxf_codes && !ue->raw_dwg_data) {
      ue->raw_dwg_data.emplace(body, body + body_size);
      ue->dwg_handle_bits = static_cast<std::int64_t>(frame->handle_stream_bits);
    }
    // A format entity and a layout's print settings keep their record's bytes too.
    if (ExtendedEntity* x = d.entity && d.failure().empty() ? d.entity->get_if<ExtendedEntity>() : nullptr) {
      auto keep = [&](auto& data) {
        data.raw_dwg_data.emplace(body, body + body_size);
        data.raw_dwg_handle_bits = frame->handle_stream_bits;
        data.raw_dwg_version = version;
      };
      if (auto* f = std::get_if<FormatData>(&x->data)) keep(*f);
      if (auto* c = std::get_if<LayoutPrintConfigData>(&x->data)) keep(*c);
    }
    if (d.stored_only && d.raw()) {
      // A record whose head does not read stays out, as records of unread kinds do.
      std::string unread;
      std::optional<UnknownObject> kept = unknown_object_of_record(d.raw(), doc.classes, unread);
      if (kept) {
        d.what = Decoded::What::Object;
        d.object = std::make_shared<CadObject>(std::move(*kept));
      }
      if (!raw_all) d.set_raw(nullptr);
    }
  };
  // The catalogue: each record by its stored type, a table's (0), one after the tables
  // (1) or none that reads (2); the progress of the records after the tables is told
  // after each of their batches.
  std::vector<std::uint8_t> kinds(records.size(), 0);
  lumetra::base::ParallelForRuns(records.size(), 0, 4096, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::optional<std::uint16_t> type = stored_type_at(objects, records[i].second, version);
      kinds[i] = !type ? 2 : is_table_type(*type) ? 0 : 1;
    }
  });
  std::vector<std::size_t> first_pass, second_pass;
  for (std::size_t i = 0; i < records.size(); ++i) (kinds[i] == 1 ? second_pass : first_pass).push_back(i);
  times.records = static_cast<std::uint64_t>(
      std::count_if(kinds.begin(), kinds.end(), [](std::uint8_t k) { return k != 2; }));
  std::vector<std::uint8_t>().swap(kinds);
  times.pass2_records = second_pass.size();
  doc.reserve_entities(second_pass.size());
  times.catalog_ms = ms_since(catalog_start);
  p.report(75);
  print_catalog_perf_line(times);
  p.report(110);
  // The symbol tables' records are read as part of the first pass: their time is
  // told with it, and the decode time is that of the records after the tables.
  const auto tables_start = std::chrono::steady_clock::now();
  lumetra::base::ParallelFor(first_pass.size(), 0, [&](std::size_t k) { decode(first_pass[k]); });
  p.table_decode_ms = ms_since(tables_start);
  const auto decode_start = std::chrono::steady_clock::now();
  times.threads = lumetra::base::ResolveThreadCount(0);
  const std::size_t batch = records_per_batch(static_cast<unsigned>(times.threads));
  for (std::size_t first = 0; first < second_pass.size(); first += batch) {
    const std::size_t count = std::min(batch, second_pass.size() - first);
    lumetra::base::ParallelFor(count, 0, [&](std::size_t k) { decode(second_pass[first + k]); });
    p.report(batch_progress(first + count, second_pass.size()));
  }
  // Lights read again with their photometric block when the drawing's lighting units
  // (its LIGHTINGUNITS variable) are 2.
  if (lighting_units_are_2(decoded)) {
    photometric = true;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      if (decoded[i].entity && decoded[i].entity->get_if<Light>() != nullptr) decode(i);
    }
  }
  times.decode_ms = ms_since(decode_start);
  p.commit_start = std::chrono::steady_clock::now();

  for (std::uint8_t b : bad_crc) outcome.crc_failures += b;
  p.handle_count = handle_map.size();
  if (p.spent_objects != nullptr) std::vector<std::uint8_t>().swap(*p.spent_objects);
  if (p.spent_handle_map != nullptr) p.spent_handle_map->clear();
}

// The handle of a layer or symbol-table record that read, under its table, and of an
// object that read.
void note_file_record(FileRecordHandles& file, const Decoded& d) {
  if (d.what == Decoded::What::Object && d.object) {
    file.objects.insert(d.handle);
    return;
  }
  if (d.what == Decoded::What::Layer) {
    file.layers.insert(d.handle);
    return;
  }
  if (d.what != Decoded::What::TableRecord || !d.table) return;
  std::visit(
      [&](const auto& record) {
        using R = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<R, LineTypeRecord>) file.line_types.insert(d.handle);
        if constexpr (std::is_same_v<R, TextStyleRecord>) file.text_styles.insert(d.handle);
        if constexpr (std::is_same_v<R, DimStyleRecord>) file.dim_styles.insert(d.handle);
        if constexpr (std::is_same_v<R, ViewRecord>) file.views.insert(d.handle);
        if constexpr (std::is_same_v<R, UcsRecord>) file.ucss.insert(d.handle);
        if constexpr (std::is_same_v<R, VPortRecord>) file.vports.insert(d.handle);
        if constexpr (std::is_same_v<R, AppIdRecord>) file.app_ids.insert(d.handle);
      },
      *d.table);
}

// The viewport entity headers in the order their control object lists them; those it
// does not list follow in the order they were read. A handle listed twice counts once.
void order_viewport_entity_headers(SymbolTable<VxRecord>& table, const std::vector<Handle>& order) {
  if (order.empty()) return;
  std::unordered_map<Handle, std::size_t> place;
  for (Handle h : order) place.emplace(h, place.size());
  std::vector<const SymbolTable<VxRecord>::Entry*> entries;
  for (const auto& e : table) entries.push_back(&e);
  std::stable_sort(entries.begin(), entries.end(), [&](const auto* a, const auto* b) {
    auto at = [&](const auto* e) {
      auto it = place.find(e->record.handle);
      return it != place.end() ? it->second : place.size();
    };
    return at(a) < at(b);
  });
  SymbolTable<VxRecord> ordered;
  ordered.handle = table.handle;
  for (const auto* e : entries) ordered.insert_with_key(e->key, e->record);
  table = std::move(ordered);
}

// The table records into their tables, beside the drawing's standard ones, and the
// names the records refer to by handle.
void commit_table_records(DocumentBuild& p) {
  CadDocument& doc = p.doc;
  NotificationLog& log = p.log;
  auto& outcome = p.outcome;
  auto& records = p.records;
  auto& decoded = p.decoded;
  BuildTimes& times = p.outcome.times;
  outcome.file_records.listed.reserve(records.size());
  for (const auto& record : records) outcome.file_records.listed.push_back(record.first);
  // The records the document started with (a new document's standard ones) give way
  // to the file's first record of the same name; a later one of that name is kept beside.
  std::unordered_set<Handle> standard_records;
  auto note_standard = [&](const auto& table) {
    for (const auto& e : table) standard_records.insert(e.record.handle);
  };
  note_standard(doc.layers), note_standard(doc.text_styles), note_standard(doc.line_types);
  note_standard(doc.views), note_standard(doc.ucss), note_standard(doc.vports), note_standard(doc.app_ids);
  note_standard(doc.dim_styles);
  auto place = [&](auto& table, auto record) {
    const auto* held = table.get(record.name);
    if (held != nullptr && standard_records.erase(held->handle) != 0) {
      table.insert(std::move(record));
    } else if constexpr (std::is_same_v<decltype(record), TextStyleRecord> ||
                         std::is_same_v<decltype(record), VPortRecord>) {
      table.insert_keeping_duplicates(std::move(record));
    } else {
      table.insert_unique(std::move(record));
    }
  };
  // A drawing with layers of its own has no layer 0 but its own.
  if (std::any_of(decoded.begin(), decoded.end(),
                  [](const Decoded& d) { return d.failure().empty() && d.what == Decoded::What::Layer; })) {
    if (std::optional<LayerRecord> standard = doc.layers.take_entry_by_name("0")) standard_records.erase(standard->handle);
  }
  auto& layer_names = p.layer_names;
  auto& block_names = p.block_names;
  auto& by_handle = p.by_handle;
  auto& block_headers = p.block_headers;
  auto& control_entries = p.control_entries;
  auto& control_spaces = p.control_spaces;
  auto& skipped_tables = p.skipped_tables;
  auto& skipped_others = p.skipped_others;
  // The records whose type does not read are told first, in handle order, as the
  // catalogue of the section finds them; the failures of the records it holds are
  // told after it.
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i].unframed == 1) {
      report_record_failure(decoded[i], records[i].first, records[i].second, doc.classes, log, outcome.diagnostics);
    }
  }
  // The symbol tables are read before the records after them: their records' failures
  // are told next, in handle order, and those of the other records after them.
  auto failed_in_place = [](const Decoded& d) { return !d.left_out && !d.failure().empty() && d.unframed != 1; };
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (failed_in_place(decoded[i]) && is_table_type(decoded[i].type)) {
      report_record_failure(decoded[i], records[i].first, records[i].second, doc.classes, log, outcome.diagnostics);
    }
  }
  // The records after the tables (those whose type reads and is no table's) in shares
  // of 512, in handle order: the section view settings come from the first share that
  // holds a section view style.
  constexpr std::size_t kSettingsShare = 512;
  std::size_t after_tables = 0;
  std::size_t settings_share = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const Decoded& d = decoded[i];
    const std::size_t share = after_tables / kSettingsShare;
    if (d.unframed != 1 && !is_table_type(d.type)) ++after_tables;
    if (d.raw()) doc.raw_records[records[i].first] = {static_cast<std::int16_t>(d.type), d.raw()};
    if (d.left_out) {
      log.push(0, "object " + handle_hex(d.handle) + " (type " + std::to_string(d.type) + "): its data did not read (" +
                      d.failure() + "): left out");
      continue;
    }
    // A table record's or control object's extension dictionary and reactors, also of
    // one whose own fields did not read once its common data did. A control object's
    // own handle is its table's, in the document and in the header, from its common
    // data too: files whose writers numbered them apart from the usual ones keep them,
    // and a control whose list did not read leaves no standard handle of the starting
    // document beside the file's records.
    if (is_table_type(d.type) && (d.failure().empty() || table_common_read(d, records[i].first))) {
      if (d.extras().xdictionary) doc.xdictionary_map[d.handle] = *d.extras().xdictionary;
      if (!d.extras().reactors.empty()) doc.reactors[d.handle] = d.extras().reactors;
      control_handle_of_type(doc, d.type, d.handle);
    }
    if (!d.failure().empty()) {
      ++outcome.failed;
      if (d.unframed == 1) continue;
      ++(is_table_type(d.type) ? skipped_tables : skipped_others);
      if (!is_table_type(d.type)) {
        report_record_failure(d, records[i].first, records[i].second, doc.classes, log, outcome.diagnostics);
      }
      continue;
    }
    ++outcome.decoded;
    note_file_record(outcome.file_records, d);
    for (const std::string& note : d.extras().notes) log.push(0, note);
    if (d.ds_body) outcome.ds_bodies.push_back(d.handle);
    by_handle.add(i);
    if (d.what == Decoded::What::Layer || d.what == Decoded::What::BlockHeader ||
        (d.what == Decoded::What::TableRecord && d.table)) {
      ++times.tables;
    }
    if (d.what == Decoded::What::Layer) {
      LayerRecord layer;
      layer.name = d.table_record().name;
      layer.handle = d.handle;
      layer.color = d.table_record().color;
      layer.off = d.table_record().off;
      layer.flags = d.table_record().flags;
      layer.plot = d.table_record().plot;
      layer.line_weight = d.table_record().line_weight;
      layer.color_name = d.table_record().color_name;
      layer.book_name = d.table_record().book_name;
      layer.plot_style_handle = d.table_record().plot_style;
      layer.material_handle = d.table_record().material;
      layer_names[d.handle] = d.table_record().name;
      place(doc.layers, std::move(layer));  // a repeated name keeps its record
    } else if (d.what == Decoded::What::BlockHeader) {
      block_headers.push_back(&d);
      block_names[d.handle] = d.table_record().name;
    } else if (d.what == Decoded::What::TableRecord && d.table) {
      doc.next_handle = std::max(doc.next_handle, handle_next(d.handle));
      // A repeated name keeps every record beside the first.
      std::visit(
          [&](auto& record) {
            using R = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<R, TextStyleRecord>) place(doc.text_styles, std::move(record));
            if constexpr (std::is_same_v<R, LineTypeRecord>) place(doc.line_types, std::move(record));
            if constexpr (std::is_same_v<R, ViewRecord>) place(doc.views, std::move(record));
            if constexpr (std::is_same_v<R, UcsRecord>) place(doc.ucss, std::move(record));
            if constexpr (std::is_same_v<R, VPortRecord>) place(doc.vports, std::move(record));
            if constexpr (std::is_same_v<R, AppIdRecord>) {
              p.file_app_ids.emplace_back(d.handle, record.name);
              place(doc.app_ids, std::move(record));
            }
            if constexpr (std::is_same_v<R, DimStyleRecord>) place(doc.dim_styles, std::move(record));
            if constexpr (std::is_same_v<R, VxRecord>) place(doc.vx_table, std::move(record));
          },
          *d.table);
    } else if (d.what == Decoded::What::VxControl) {
      p.vx_order = d.links().owned;  // a later control object's list replaces an earlier one
    } else if (d.what == Decoded::What::BlockControl) {
      control_entries = d.links().owned;
      control_spaces = {d.links().block, d.links().seqend};
    } else if (d.what == Decoded::What::Object && d.object) {
      std::optional<Handle> xdictionary;
      if (const auto* dict = d.object->get_if<Dictionary>()) xdictionary = dict->xdictionary_handle;
      if (const auto* u = d.object->get_if<UnknownObject>()) xdictionary = u->xdictionary_handle;
      if (const auto* t = d.object->get_if<TableStyle>()) xdictionary = t->xdictionary_handle;
      if (const auto* v = d.object->get_if<VisualStyle>()) xdictionary = v->xdictionary_handle;
      if (const auto* p = d.object->get_if<ProxyObject>()) xdictionary = p->xdictionary_handle;
      if (const auto* rc = d.object->get_if<RegisteredClassObject>()) xdictionary = rc->xdictionary_handle;
      if (const auto* s = d.object->get_if<StubObject>()) xdictionary = s->xdictionary_handle;
      if (xdictionary) doc.xdictionary_map[d.handle] = *xdictionary;
      if (const auto* f = d.object->get_if<Field>()) doc.fields[d.handle] = FieldSummary::of(*f);
      if (const auto* ls = d.object->get_if<LsObject>()) {
        if (auto def = ls_definition_summary(*ls, d.handle)) doc.line_style_definitions[d.handle] = std::move(*def);
        if (auto part = ls_component_summary(*ls, d.handle)) doc.line_style_components[d.handle] = std::move(*part);
      }
      // A context names its annotation scale; one of a class no context layout takes
      // names it by the first reference after its head.
      if (const auto* c = d.object->get_if<ContextData>(); c != nullptr && c->scale_handle != kNoHandle)
        doc.context_data_scales[d.handle] = c->scale_handle;
      if (const auto* u = d.object->get_if<UnknownObject>();
          u != nullptr && u->stored_record && is_context_data_class_name(upper_key(u->dxf_name))) {
        std::string unread;
        const std::optional<StoredRecordHead> head = read_stored_record_head(*u->stored_record, unread);
        if (head && head->first_reference.value_or(kNoHandle) != kNoHandle)
          doc.context_data_scales[d.handle] = *head->first_reference;
      }
      if (auto* block = d.object->get_if<DynamicBlockObject>()) {
        if (auto* v = std::get_if<BlockVisibilityParameter>(&block->data.payload)) {
          v->handle = block->handle;
          v->owner = block->owner_handle;
          doc.visibility_parameters[d.handle] = *v;
        }
      }
      // A section view style that decoded gives the document's section view settings,
      // a later one of the same share replacing them; the leading fields of one whose
      // record the style reader refuses fill them while none are set. A later share
      // leaves them as they are.
      if (const auto* u = d.object->get_if<UnknownObject>(); u != nullptr && u->dxf_name == "ACDBSECTIONVIEWSTYLE") {
        const std::optional<StubObject> style = view_style_of_pairs(*u);
        const bool open = !outcome.section_view_settings || settings_share == share;
        if (const auto* sv = style ? std::get_if<SectionViewStyle>(&style->data) : nullptr; sv != nullptr && open) {
          outcome.section_view_settings = section_view_style_settings(*sv);
          settings_share = share;
        } else if (!outcome.section_view_settings && d.extras().section_view_settings) {
          outcome.section_view_settings = *d.extras().section_view_settings;
          settings_share = share;
        }
      }
      doc.next_handle = std::max(doc.next_handle, handle_next(d.handle));
      doc.set_object(d.handle, std::move(*d.object));
    }
  }
  order_viewport_entity_headers(doc.vx_table, p.vx_order);
  // The multiline styles name their line types once every line type has been read: a
  // style may name one whose record follows its own.
  std::vector<std::string> custom_linetypes;
  for (const Decoded& d : decoded) {
    if (d.failure().empty() && d.what == Decoded::What::TableRecord && d.type == kLtype &&
        !eq_ignore_ascii_case(d.table_record().name, "BYLAYER") &&
        !eq_ignore_ascii_case(d.table_record().name, "BYBLOCK")) {
      custom_linetypes.push_back(d.table_record().name);
    }
  }
  for (const Decoded& d : decoded) {
    if (!d.failure().empty() || d.what != Decoded::What::Object || d.extras().linetypes.empty()) continue;
    if (CadObject* o = doc.object_mut(d.handle)) name_linetypes(*o, d.extras().linetypes, custom_linetypes, doc);
  }
  // What refers to a numbered copy of a layer ("WALLS @ 12") names its base layer,
  // when the drawing has one; the copy's own record keeps its name.
  for (auto& [handle, name] : layer_names) {
    if (std::optional<std::string> base = names::strip_numbered_suffix(name); base && doc.layers.get(*base) != nullptr) {
      name = std::move(*base);
    }
  }
  // Names of the text styles, line types and dimension styles the records refer to
  // by handle; a handle no record holds leaves the name as it is.
  auto& style_names = p.style_names;
  auto& linetype_names = p.linetype_names;
  auto& dimstyle_names = p.dimstyle_names;
  for (const auto& e : doc.text_styles) style_names[e.record.handle] = e.record.name;
  for (const auto& e : doc.line_types) linetype_names[e.record.handle] = e.record.name;
  for (const auto& e : doc.dim_styles) dimstyle_names[e.record.handle] = e.record.name;
  // A dimension style whose text style is none the drawing holds uses Standard.
  for (auto& e : doc.dim_styles) {
    name_from(style_names, e.record.dimtxsty, e.record.text_style_name);
    if (e.record.text_style_name.empty()) e.record.text_style_name = "Standard";
  }
  for (const Decoded& d : decoded) {
    if (!d.failure().empty() || d.what != Decoded::What::Object) continue;
    CadObject* o = doc.object_mut(d.handle);
    TableStyle* t = o != nullptr ? o->get_if<TableStyle>() : nullptr;
    if (t == nullptr) continue;
    for (TableRowStyle* row : {&t->data_row, &t->header_row, &t->title_row}) {
      if (row->text_style_handle) name_from(style_names, *row->text_style_handle, row->text_style_name);
    }
  }
  name_plot_views(doc, decoded);
  {
    std::unordered_map<Handle, Handle> layer_linetypes;
    for (const Decoded& d : decoded) {
      if (d.failure().empty() && d.what == Decoded::What::Layer && d.style != kNoHandle) layer_linetypes[d.handle] = d.style;
    }
    for (auto& e : doc.layers) {
      auto it = layer_linetypes.find(e.record.handle);
      if (it != layer_linetypes.end()) name_from(linetype_names, it->second, e.record.linetype);
    }
  }
  p.report(875);
}

// The block records with their names and the control object's entries.
void name_blocks(DocumentBuild& p) {
  CadDocument& doc = p.doc;
  auto& decoded = p.decoded;
  auto& block_names = p.block_names;
  auto& block_headers = p.block_headers;
  auto& control_entries = p.control_entries;
  auto& control_spaces = p.control_spaces;
  // Block names: anonymous records often hold only "*U" or "*D"; their BLOCK entity
  // may carry the full name, else they are numbered by their place in the block
  // table; names still repeated get a counter so each record keeps its own name.
  {
    // The BLOCK entity the record names; a record whose handles did not read names
    // none and takes the BLOCK entity that names it as its owner.
    std::unordered_map<Handle, const std::string*> by_owner;
    for (const Decoded& d : decoded) {
      if (d.failure().empty() && d.what == Decoded::What::Entity && d.entity) {
        if (const auto* b = d.entity->get_if<Block>()) by_owner[d.owner] = &b->name;
      }
    }
    auto block_entity_name = [&](const Decoded& header) -> const std::string* {
      const Handle named = header.table_record().block_entity;
      if (named == kNoHandle) {
        auto it = by_owner.find(header.handle);
        return it != by_owner.end() ? it->second : nullptr;
      }
      const Decoded* found = p.by_handle.find(named);
      if (found == nullptr || !found->entity) return nullptr;
      const auto* b = found->entity->get_if<Block>();
      return b != nullptr ? &b->name : nullptr;
    };
    for (const Decoded* d : block_headers) {
      const std::string& name = block_names[d->handle];
      if (name.empty() || name[0] != '*') continue;
      const std::string* named = block_entity_name(*d);
      if (named == nullptr) continue;
      const std::string& full = *named;
      const std::size_t m = name.size();
      if (m >= full.size() || !eq_ignore_ascii_case(std::string_view(full).substr(0, m), name)) continue;
      if (!std::all_of(full.begin() + static_cast<std::ptrdiff_t>(m), full.end(),
                       [](char ch) { return ch >= '0' && ch <= '9'; }))
        continue;
      block_names[d->handle] = full;
    }
    std::size_t counter = 0;
    std::unordered_map<Handle, std::string> numbered;
    for (Handle h : control_entries) {
      auto it = block_names.find(h);
      if (it == block_names.end()) continue;
      if (it->second.size() == 2 && it->second[0] == '*') numbered[h] = it->second + std::to_string(counter);
      ++counter;
    }
    for (const auto& [h, name] : numbered) block_names[h] = name;
    std::unordered_set<std::string> used;
    std::unordered_map<std::string, std::vector<const Decoded*>> groups;
    std::vector<std::string> group_order;
    for (const Decoded* d : block_headers) {
      std::string key = upper_key(block_names[d->handle]);
      used.insert(key);
      auto& members = groups[key];
      if (members.empty()) group_order.push_back(key);
      members.push_back(d);
    }
    for (const std::string& key : group_order) {
      auto& members = groups[key];
      if (members.size() < 2) continue;
      std::size_t keep = 0;
      Handle space = key == "*MODEL_SPACE" ? doc.header.model_space_block_handle
                     : key == "*PAPER_SPACE" ? doc.header.paper_space_block_handle
                                             : kNoHandle;
      if (space == kNoHandle && key == "*MODEL_SPACE") space = control_spaces.first;
      if (space == kNoHandle && key == "*PAPER_SPACE") space = control_spaces.second;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (space != kNoHandle && members[i]->handle == space) keep = i;
      }
      std::size_t k = 0;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i == keep) continue;
        std::string& name = block_names[members[i]->handle];
        std::string candidate;
        do {
          candidate = name + std::to_string(k++);
        } while (used.count(upper_key(candidate)) != 0);
        used.insert(upper_key(candidate));
        name = candidate;
      }
    }
    for (const Decoded* d : block_headers) {
      BlockRecord block;
      block.name = block_names[d->handle];
      block.handle = d->handle;
      block.is_anonymous = (d->table_record().flags & 1) != 0;
      block.has_attributes = (d->table_record().flags & 2) != 0;
      block.is_xref = (d->table_record().flags & 4) != 0;
      block.is_xref_overlay = (d->table_record().flags & 8) != 0;
      block.xref_loaded = d->table_record().xref_loaded;
      block.base_point = d->table_record().base_point;
      block.xref_path = d->table_record().xref_path;
      block.description = d->table_record().description;
      block.preview = d->table_record().preview;
      block.insert_units = d->table_record().insert_units;
      block.explodable = d->table_record().explodable;
      block.scalable = d->table_record().scalable;
      block.insert_handles = d->table_record().inserts;
      block.insert_count_bytes = d->table_record().insert_bytes;
      block.layout_handle = d->table_record().layout;
      // The spaces' records are the header's, whatever handles the header gave.
      if (eq_ignore_ascii_case(block.name, "*Model_Space")) doc.header.model_space_block_handle = block.handle;
      if (eq_ignore_ascii_case(block.name, "*Paper_Space")) doc.header.paper_space_block_handle = block.handle;
      doc.block_records.insert(std::move(block));
    }
  }
}

// The vertex records of 3D polylines, polyface and polygon meshes alike: a point
// with its flags (the 2D vertex and the face records are of their own kinds).
bool is_point_vertex(std::uint16_t type) { return type == kVertex3D || type == kVertexMesh || type == kVertexPface; }

// Each record to its owner: the blocks' entities, the polylines' vertices and the
// inserts' attributes, then the objects.
void take_ownership(DocumentBuild& p) {
  const DwgVersion version = p.version;
  CadDocument& doc = p.doc;
  NotificationLog& log = p.log;
  auto& decoded = p.decoded;
  const bool raw_all = p.raw_all;
  const auto commit_start = p.commit_start;
  auto& layer_names = p.layer_names;
  auto& block_names = p.block_names;
  auto& by_handle = p.by_handle;
  auto& style_names = p.style_names;
  auto& linetype_names = p.linetype_names;
  auto& dimstyle_names = p.dimstyle_names;
  BuildTimes& times = p.outcome.times;
  times.pass1_ms = p.table_decode_ms + ms_since(commit_start);
  times.blocks = doc.block_records.size();
  const BlockRecord* model = doc.block_records.get("*Model_Space");
  const BlockRecord* paper = doc.block_records.get("*Paper_Space");
  // Without its record a space keeps the header's handle: the read gives the record
  // again afterwards, with what it owns.
  const Handle model_handle = model != nullptr ? model->handle : doc.header.model_space_block_handle;
  const Handle paper_handle = paper != nullptr ? paper->handle : doc.header.paper_space_block_handle;
  std::unordered_map<Handle, BlockRecord*> blocks;
  for (auto& entry : doc.block_records) blocks[entry.record.handle] = &entry.record;
  // The name of the block a reference names; one the drawing does not name is an
  // anonymous block numbered by its handle.
  auto block_name_for_handle = [&block_names](Handle h) {
    auto name = block_names.find(h);
    return name != block_names.end() ? name->second : "*U" + std::to_string(h);
  };

  // The attributes an insert lists: its owned list, or from the first to the last
  // along the next links (a walk that comes back to an attribute stops there).
  auto is_attribute = [](const Decoded& r) {
    return r.what == Decoded::What::Entity && r.entity && r.entity->get_if<AttributeEntity>() != nullptr;
  };
  auto listed_attributes = [&](const Decoded& owner) {
    std::vector<const Decoded*> out;
    auto attribute = [&](Handle h) -> const Decoded* {
      const Decoded* r = by_handle.find(h);
      return r != nullptr && is_attribute(*r) ? r : nullptr;
    };
    if (version >= DwgVersion::AC1018) {
      for (Handle h : owner.links().owned) {
        if (const Decoded* v = attribute(h)) out.push_back(v);
      }
      return out;
    }
    if (owner.links().owned.size() < 2) return out;
    Handle h = owner.links().owned[0];
    const Handle last = owner.links().owned[1];
    std::unordered_set<Handle> seen;
    while (seen.insert(h).second) {
      const Decoded* v = attribute(h);
      if (v == nullptr) break;
      out.push_back(v);
      if (h == last) break;
      h = v->next;
    }
    return out;
  };
  // An attribute no insert lists still belongs to the insert its record names as
  // owner: those come after the listed ones, in the order of their records.
  std::unordered_set<Handle> listed;
  std::unordered_map<Handle, std::vector<const Decoded*>> unlisted_attributes;
  for (const Decoded& d : decoded) {
    if (d.what != Decoded::What::Entity || !d.entity || d.entity->get_if<Insert>() == nullptr) continue;
    for (const Decoded* a : listed_attributes(d)) listed.insert(a->handle);
  }
  for (const Decoded& d : decoded) {
    if (is_attribute(d) && d.owner != kNoHandle && listed.count(d.handle) == 0) unlisted_attributes[d.owner].push_back(&d);
  }
  listed.clear();
  auto attributes_of = [&](const Decoded& owner) {
    std::vector<const Decoded*> out = listed_attributes(owner);
    if (auto more = unlisted_attributes.find(owner.handle); more != unlisted_attributes.end()) {
      out.insert(out.end(), more->second.begin(), more->second.end());
    }
    return out;
  };

  // The vertex and face records of each polyline, in the order they were read. From
  // AC1018 the polyline lists them; up to AC1015 a chain from its first to its last
  // record gives the order when it passes every record exactly once. Records the
  // order does not place, or a chain that breaks, loops or misses one, keep the
  // order they were read in.
  std::unordered_map<Handle, std::vector<const Decoded*>> vertex_records;
  // The end marker of each polyline is the SEQEND record it owns, a later record
  // replacing an earlier one; the header's own reference stands in only when no
  // record names the polyline.
  std::unordered_map<Handle, Handle> seqend_records;
  for (const Decoded& d : decoded) {
    if (d.what == Decoded::What::Vertex) vertex_records[d.owner].push_back(&d);
    if (d.what == Decoded::What::Entity && d.owner != kNoHandle && d.entity && d.entity->kind() == EntityKind::Seqend)
      seqend_records[d.owner] = d.handle;
  }
  auto seqend_of = [&](const Decoded& owner) {
    auto record = seqend_records.find(owner.handle);
    return record != seqend_records.end() ? record->second : owner.links().seqend;
  };
  std::unordered_map<Handle, std::vector<Handle>> chain_order;
  auto vertices_of = [&](const Decoded& owner) {
    auto records = vertex_records.find(owner.handle);
    if (records == vertex_records.end()) return std::vector<const Decoded*>{};
    const std::vector<const Decoded*>& out = records->second;
    const std::vector<Handle>* order = nullptr;
    if (version >= DwgVersion::AC1018) {
      order = &owner.links().owned;
    } else if (auto chain = chain_order.find(owner.handle); chain != chain_order.end()) {
      order = &chain->second;
    }
    if (order == nullptr) return out;
    std::vector<Handle> handles;
    handles.reserve(out.size());
    for (const Decoded* v : out) handles.push_back(v->handle);
    std::vector<const Decoded*> placed;
    placed.reserve(out.size());
    for (std::size_t i : placed_vertex_order(handles, *order)) placed.push_back(out[i]);
    return placed;
  };

  // The blocks' own lists of their entities: from AC1018 the block header lists them,
  // up to AC1015 it names the first and the last and each entity links to the next (a
  // walk that ends at a missing link or comes back to an entity stops there). An
  // entity a block lists belongs to it, a later block winning, whatever owner its own
  // record names; the list also gives the order of the block's entities.
  // The owners are a list sorted by entity handle, a later block's entry after an
  // earlier one's, and the walks mark the records they pass by their place in the
  // section's list: a model space lists the drawing's million entities, and maps of
  // them would stand at the read's peak.
  std::vector<std::pair<Handle, Handle>> listed_owner;
  std::unordered_map<Handle, std::vector<Handle>> block_order;
  std::vector<bool> visited;
  std::vector<std::size_t> marked;
  for (const Decoded* b : p.block_headers) {
    const std::vector<Handle>& owned = b->links().owned;
    std::vector<Handle> list;
    if (version >= DwgVersion::AC1018) {
      list = owned;
    } else if (owned.size() == 2 && owned[0] != kNoHandle && owned[1] != kNoHandle) {
      visited.resize(decoded.size());
      for (Handle h = owned[0]; h != kNoHandle;) {
        const Decoded* it = by_handle.find(h);
        if (it == nullptr || it->what != Decoded::What::Entity) break;
        const auto at = static_cast<std::size_t>(it - decoded.data());
        if (visited[at]) break;
        visited[at] = true;
        marked.push_back(at);
        list.push_back(h);
        if (h == owned[1]) break;
        h = it->next;
      }
      for (std::size_t at : marked) visited[at] = false;
      marked.clear();
    }
    for (Handle h : list) listed_owner.emplace_back(h, b->handle);
    block_order[b->handle] = std::move(list);
  }
  std::stable_sort(listed_owner.begin(), listed_owner.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  listed_owner.shrink_to_fit();
  // The block that lists the entity last, as the blocks came.
  auto listed_owner_of = [&](Handle h) -> std::optional<Handle> {
    auto it = std::upper_bound(listed_owner.begin(), listed_owner.end(), h,
                               [](Handle k, const auto& e) { return k < e.first; });
    if (it == listed_owner.begin() || std::prev(it)->first != h) return std::nullopt;
    return std::prev(it)->second;
  };

  // R13 to R2000: each polyline's vertex records against its chain, reported in one
  // notification (the converter reads it back).
  const auto post_start = std::chrono::steady_clock::now();
  if (version < DwgVersion::AC1018) {
    auto next_of = [&](Handle h) -> std::optional<Handle> {
      const Decoded* r = by_handle.find(h);
      if (r == nullptr) return std::nullopt;
      return r->next;
    };
    PolylineOrderTally tally;
    for (const Decoded& d : decoded) {
      if (d.what != Decoded::What::Entity || !d.entity) continue;
      const Entity& e = *d.entity;
      if (!e.get_if<Polyline2D>() && !e.get_if<Polyline3D>() && !e.get_if<PolyfaceMesh>() && !e.get_if<PolygonMesh>())
        continue;
      // A polyline without vertex records has no order to check.
      auto records = vertex_records.find(d.handle);
      if (records == vertex_records.end()) continue;
      std::vector<Handle> handles;
      handles.reserve(records->second.size());
      for (const Decoded* v : records->second) handles.push_back(v->handle);
      // A header that names no first and last vertex has a chain of neither.
      const std::vector<Handle>& chain = d.links().owned;
      const bool named = chain.size() >= 2;
      std::vector<Handle> walk;
      const PolylineOrderVerdict verdict = polyline_order_verdict(handles, named ? chain[0] : kNoHandle,
                                                                  named ? chain[1] : kNoHandle, next_of, &walk);
      if (verdict != PolylineOrderVerdict::NoChain) chain_order[d.handle] = std::move(walk);
      tally.add(d.handle, verdict);
    }
    log.push(2, polyline_order_notification(tally));
  }
  times.post_ms = ms_since(post_start);
  p.report(925);
  const auto ownership_start = std::chrono::steady_clock::now();
  // Raw round trips: what each vertex, attribute and sequence end belongs to, by the
  // owner its own record names (an attribute by the insert it travels with).
  auto own = [&](Handle owned, Handle owner) {
    if (raw_all && owned != kNoHandle) doc.raw_owners[owned] = owner;
  };
  if (raw_all) {
    for (const auto& [owner, records] : vertex_records) {
      for (const Decoded* v : records) own(v->handle, owner);
    }
    for (const auto& [owner, end] : seqend_records) own(end, owner);
  }

  // An entity that arrived without a handle gets one above every handle of the map
  // before anything lists it, so that its block names the handle it is held under.
  const Handle above_map = p.records.empty() ? Handle{1} : handle_next(p.records.back().first);
  for (Decoded& d : decoded) {
    if (d.what != Decoded::What::Entity || !d.entity) continue;
    Entity& e = *d.entity;
    EntityCommon& c = e.common();
    if (c.handle == kNoHandle) {
      doc.next_handle = std::max(doc.next_handle, above_map);
      c.handle = doc.allocate_handle();
    }
    const DecodedLinks& links = std::as_const(d).links();
    auto layer = layer_names.find(d.layer);
    if (layer != layer_names.end()) c.layer = layer->second;
    if (c.linetype_handle) name_from(linetype_names, *c.linetype_handle, c.linetype);
    if (auto* t = e.get_if<Text>()) name_from(style_names, d.style, t->style);
    if (auto* t = e.get_if<MText>()) name_from(style_names, d.style, t->style);
    if (auto* t = e.get_if<AttributeDefinition>()) {
      name_from(style_names, d.style, t->text_style);
      if (t->embedded_mtext) name_from(style_names, std::as_const(d).extras().embedded_style, t->embedded_mtext->style);
    }
    if (auto* t = e.get_if<AttributeEntity>()) {
      name_from(style_names, d.style, t->text_style);
      if (t->embedded_mtext) name_from(style_names, std::as_const(d).extras().embedded_style, t->embedded_mtext->style);
    }
    if (auto* l = e.get_if<Leader>()) name_from(dimstyle_names, d.style, l->dimension_style);
    if (auto* t = e.get_if<Tolerance>(); t && t->dimension_style_handle) {
      name_from(dimstyle_names, *t->dimension_style_handle, t->dimension_style_name);
    }
    if (auto* sh = e.get_if<Shape>(); sh && sh->style_handle) name_from(style_names, *sh->style_handle, sh->style_name);
    if (auto* x = e.get_if<ExtendedEntity>()) {
      // A remote text whose style handle names no text style is in "Standard".
      if (auto* rt = std::get_if<RemoteTextData>(&x->data)) {
        rt->style_name = "Standard";
        name_from(style_names, rt->style_handle, rt->style_name);
      }
      if (auto* m = std::get_if<GeoPositionMarkerData>(&x->data); m && m->embedded_mtext) {
        name_from(style_names, d.style, m->embedded_mtext->style);
      }
    }
    if (d.entity_mode == 2) {
      c.owner_handle = model_handle;
    } else if (d.entity_mode == 1) {
      c.owner_handle = paper_handle;
    }
    // A vertex's layer by its own reference; one that names no layer is on the polyline's.
    auto vertex_layer = [&](const Decoded& v) {
      auto vl = layer_names.find(v.layer);
      return vl != layer_names.end() ? vl->second : c.layer.str();
    };
    if (auto* ins = e.get_if<Insert>()) {
      ins->block_name = block_name_for_handle(links.block);
      if (links.seqend != kNoHandle) ins->seqend_handle = links.seqend;
      // The insert's attributes travel with it, each named by its own layer and style.
      for (const Decoded* a : attributes_of(d)) {
        AttributeEntity attribute = *a->entity->get_if<AttributeEntity>();
        auto attribute_layer = layer_names.find(a->layer);
        if (attribute_layer != layer_names.end()) attribute.common.layer = attribute_layer->second;
        if (attribute.common.linetype_handle) name_from(linetype_names, *attribute.common.linetype_handle, attribute.common.linetype);
        name_from(style_names, a->style, attribute.text_style);
        if (attribute.embedded_mtext) {
          name_from(style_names, a->extras().embedded_style, attribute.embedded_mtext->style);
        }
        attribute.common.owner_handle = c.handle;
        own(a->handle, d.handle);
        ins->attributes.push_back(std::move(attribute));
      }
    } else if (auto* dim = e.get_if<Dimension>()) {
      // A dimension without a block reference draws from no block and names none.
      if (links.block != kNoHandle) dim->base().block_name = block_name_for_handle(links.block);
      name_from(dimstyle_names, d.style, dim->base().style_name);
    } else if (auto* p2 = e.get_if<Polyline2D>()) {
      for (const Decoded* v : vertices_of(d)) {
        if (v->type != kVertex2D) continue;
        Vertex2D vx;
        vx.location = v->vertex().location;
        vx.flags.bits = v->vertex().flags;
        vx.start_width = v->vertex().start_width;
        vx.end_width = v->vertex().end_width;
        vx.bulge = v->vertex().bulge;
        vx.curve_tangent = v->vertex().tangent;
        vx.id = v->vertex().id;
        vx.handle = v->handle;
        p2->vertices.push_back(vx);
      }
      if (const Handle end = seqend_of(d); end != kNoHandle) p2->seqend_handle = end;
    } else if (auto* p3 = e.get_if<Polyline3D>()) {
      for (const Decoded* v : vertices_of(d)) {
        if (!is_point_vertex(v->type)) continue;
        Vertex3DPolyline vx;
        vx.handle = v->handle;
        vx.position = v->vertex().location;
        vx.flags = v->vertex().flags;
        vx.layer = vertex_layer(*v);
        p3->vertices.push_back(vx);
      }
      if (const Handle end = seqend_of(d); end != kNoHandle) p3->seqend_handle = end;
    } else if (auto* pf = e.get_if<PolyfaceMesh>()) {
      // A polyface vertex or face keeps its own record's entity data, its line type
      // named like any entity's.
      auto own_common = [&](const Decoded& v) {
        EntityCommon own = v.vertex().common.value_or(EntityCommon{});
        if (own.linetype_handle) name_from(linetype_names, *own.linetype_handle, own.linetype);
        own.handle = v.handle;
        own.layer = vertex_layer(v);
        return own;
      };
      for (const Decoded* v : vertices_of(d)) {
        if (is_point_vertex(v->type)) {
          PolyfaceVertex vx;
          vx.common = own_common(*v);
          vx.location = v->vertex().location;
          // The bit of value 4 has no meaning for a polyface vertex: it is cleared.
          vx.flags.bits = static_cast<decltype(vx.flags.bits)>(v->vertex().flags & ~4);
          pf->vertices.push_back(std::move(vx));
        } else if (v->type == kVertexPfaceFace) {
          PolyfaceFace f;
          f.common = own_common(*v);
          f.index1 = v->vertex().face[0];
          f.index2 = v->vertex().face[1];
          f.index3 = v->vertex().face[2];
          f.index4 = v->vertex().face[3];
          f.color = v->vertex().face_color;
          pf->faces.push_back(std::move(f));
        }
      }
      if (const Handle end = seqend_of(d); end != kNoHandle) pf->seqend_handle = end;
    } else if (auto* pm = e.get_if<PolygonMesh>()) {
      for (const Decoded* v : vertices_of(d)) {
        if (!is_point_vertex(v->type)) continue;
        PolygonMeshVertex vx;
        vx.common.handle = v->handle;
        vx.location = v->vertex().location;
        vx.flags = v->vertex().flags;
        vx.common.layer = vertex_layer(*v);
        pm->vertices.push_back(vx);
      }
      if (const Handle end = seqend_of(d); end != kNoHandle) pm->seqend_handle = end;
    } else if (auto* b = e.get_if<Block>()) {
      auto owner = blocks.find(c.owner_handle);
      if (owner != blocks.end()) {
        owner->second->block_entity_handle = c.handle;
        b->name = owner->second->name;
      }
    } else if (e.kind() == EntityKind::BlockEnd) {
      auto owner = blocks.find(c.owner_handle);
      if (owner != blocks.end()) owner->second->block_end_handle = c.handle;
    }
    const EntityKind kind = e.kind();
    if (kind != EntityKind::Block && kind != EntityKind::BlockEnd && kind != EntityKind::AttributeEntity &&
        kind != EntityKind::Seqend) {
      if (auto listed = listed_owner_of(c.handle)) c.owner_handle = *listed;
      // An entity owned by anything but a block record lands in model space (a paper
      // space one without owner on the paper space).
      if (blocks.count(c.owner_handle) == 0 && model_handle != kNoHandle) {
        c.owner_handle = c.owner_handle == kNoHandle && d.entity_mode == 1 && paper_handle != kNoHandle ? paper_handle
                                                                                                       : model_handle;
      }
      auto owner = blocks.find(c.owner_handle);
      if (owner != blocks.end()) {
        owner->second->entity_handles.push_back(c.handle);
        ++times.owner_links;
      }
    }
    doc.next_handle = std::max(doc.next_handle, handle_next(c.handle));
    if (kind == EntityKind::Seqend || kind == EntityKind::AttributeEntity) continue;
    doc.add_entity(std::move(d.entity));
    ++times.entities;
  }
  // Each block's entities in the order they are drawn when its sort table lists any,
  // otherwise in the order its own list gives; those the list does not name come after
  // them. A block of a file up to AC1015 that names no first and last entity keeps its
  // entities in the order of their records in the section. The ranks are sorted lists
  // rather than maps, and each entity's rank is looked up once: a model space holds
  // the drawing's million entities, and this runs at the read's peak.
  // The sort tables by the block they order, each read once; a later table for the
  // same block wins.
  struct HeldSortTable {
    Handle block, handle;
    std::vector<Handle> drawn;
  };
  std::vector<HeldSortTable> sort_tables;
  for (const auto& [h, object] : doc.objects()) {
    const auto* u = object.get_if<UnknownObject>();
    if (u != nullptr && u->dxf_name != "SORTENTSTABLE") continue;
    const auto* typed = object.get_if<SortEntitiesTable>();
    if (typed == nullptr && u == nullptr) continue;
    const SortEntitiesTable table = typed != nullptr ? *typed : dwg_out::sort_table_of(*u);
    sort_tables.push_back({table.block_owner_handle, h, table.drawing_order()});
  }
  std::sort(sort_tables.begin(), sort_tables.end(), [](const HeldSortTable& a, const HeldSortTable& b) {
    return a.block != b.block ? a.block < b.block : a.handle < b.handle;
  });
  static const std::vector<Handle> kNotDrawn;
  auto drawing_order_of = [&](Handle block) -> const std::vector<Handle>& {
    auto it = std::upper_bound(sort_tables.begin(), sort_tables.end(), block,
                               [](Handle k, const HeldSortTable& e) { return k < e.block; });
    return it == sort_tables.begin() || std::prev(it)->block != block ? kNotDrawn : std::prev(it)->drawn;
  };
  using Rank = std::pair<Handle, std::uint64_t>;
  auto by_handle_only = [](const Rank& a, const Rank& b) { return a.first < b.first; };
  std::vector<Rank> ranks;
  std::vector<std::pair<std::uint64_t, Handle>> keyed;
  for (auto& entry : doc.block_records) {
    std::vector<Handle>& held = entry.record.entity_handles;
    ranks.clear();
    auto order = block_order.find(entry.record.handle);
    const std::vector<Handle>& drawn = drawing_order_of(entry.record.handle);
    const std::vector<Handle>* listed = !drawn.empty() ? &drawn
                                        : order != block_order.end() && !order->second.empty() ? &order->second
                                                                                                : nullptr;
    if (listed != nullptr) {
      // A handle the list names twice takes its last place.
      for (std::size_t i = 0; i < listed->size(); ++i) ranks.emplace_back((*listed)[i], i);
      std::stable_sort(ranks.begin(), ranks.end(), by_handle_only);
    } else if (version <= DwgVersion::AC1015) {
      // The records are listed by handle, each once.
      for (Handle h : held) {
        auto at = std::lower_bound(p.records.begin(), p.records.end(), h,
                                   [](const auto& r, Handle k) { return r.first < k; });
        if (at != p.records.end() && at->first == h) ranks.emplace_back(h, static_cast<std::uint64_t>(at->second));
      }
      std::stable_sort(ranks.begin(), ranks.end(), by_handle_only);
    } else {
      continue;
    }
    auto rank_of = [&](Handle h) {
      auto it = std::upper_bound(ranks.begin(), ranks.end(), Rank{h, 0}, by_handle_only);
      return it != ranks.begin() && std::prev(it)->first == h ? std::prev(it)->second
                                                              : std::numeric_limits<std::uint64_t>::max();
    };
    keyed.clear();
    keyed.reserve(held.size());
    for (Handle h : held) keyed.emplace_back(rank_of(h), h);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < held.size(); ++i) held[i] = keyed[i].second;
    // The file's own list of a block drawn in another order stays with the document,
    // so that a write lists the block's entities as the file did.
    if (listed == &drawn && order != block_order.end() && !order->second.empty() && order->second != held) {
      doc.block_entity_order[entry.record.handle] = order->second;
    }
  }
  drop_unheld_references(doc, by_handle);
  // Entities naming a colour-book colour point at its DBCOLOR record and take its colour.
  link_entity_book_colors(doc);
  times.ownership_ms = ms_since(ownership_start);
  times.after_ownership = std::chrono::steady_clock::now();
  times.commit_ms = times.ownership_ms;
  times.pass2_ms = times.decode_ms + times.commit_ms;
}

// The extended data, once the application ids and layers are known, and the
// summary of the records skipped.
void attach_extended_data(DocumentBuild& p) {
  const DwgVersion version = p.version;
  CadDocument& doc = p.doc;
  NotificationLog& log = p.log;
  auto& outcome = p.outcome;
  auto& decoded = p.decoded;
  auto& layer_names = p.layer_names;
  auto& skipped_tables = p.skipped_tables;
  auto& skipped_others = p.skipped_others;
  BuildTimes& times = p.outcome.times;
  const auto eed_start = std::chrono::steady_clock::now();
  // Extended data, now that the application ids and layers are known: an entity's
  // with the entity, every other record's in the document's map.
  std::unordered_map<Handle, std::string> application_names;
  for (const auto& e : doc.app_ids) application_names[e.record.handle] = e.record.name;
  layer_extended_properties(doc, decoded, p.file_app_ids, version >= DwgVersion::AC1021);
  // The styles' annotative flags and TrueType fonts come from their blocks before the
  // blocks are decoded: only the first block of each application counts, and the block
  // that gave a font is not kept beside the fields. This is the annotative phase.
  std::unordered_map<Handle, TextStyleRecord*> text_styles;
  std::unordered_map<Handle, DimStyleRecord*> dim_styles;
  for (auto& e : doc.text_styles) text_styles.emplace(e.record.handle, &e.record);
  for (auto& e : doc.dim_styles) dim_styles.emplace(e.record.handle, &e.record);
  const AppIdRecord* acad = doc.app_ids.get("ACAD");
  const AppIdRecord* annotative = doc.app_ids.get("AcadAnnotative");
  const Handle acad_app = acad != nullptr ? acad->handle : kNoHandle;
  const Handle annotative_app = annotative != nullptr ? annotative->handle : kNoHandle;
  double annotative_ms = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    Decoded& d = decoded[i];
    if (d.eed().empty() || (d.failed() && !table_common_read(d, p.records[i].first))) continue;
    if (d.what == Decoded::What::TableRecord && d.failure().empty()) {
      const auto style = text_styles.find(d.handle);
      const auto dim_style = dim_styles.find(d.handle);
      if (style != text_styles.end() || dim_style != dim_styles.end()) {
        const auto start = std::chrono::steady_clock::now();
        StyleFields f = take_style_fields(d.eed(), acad_app, annotative_app, style != text_styles.end(),
                                          version >= DwgVersion::AC1021);
        if (style != text_styles.end()) {
          if (f.annotative) style->second->annotative = *f.annotative;
          if (f.font) {
            style->second->font_family = std::move(f.font->family);
            style->second->font_style_flags = f.font->flags;
          }
        } else if (f.annotative) {
          dim_style->second->annotative = *f.annotative;
        }
        annotative_ms += ms_since(start);
        if (d.eed().empty()) continue;
      }
    }
    Entity* e = d.what == Decoded::What::Entity ? doc.entity_mut(d.handle) : nullptr;
    ExtendedData x =
        decode_extended_data(d.eed(), version >= DwgVersion::AC1021, application_names, layer_names, e != nullptr);
    if (e != nullptr) {
      // The decoded records follow the entity's own; an application it already
      // holds a record of adds none.
      ExtendedData& held = e->common().edit_extras().extended_data;
      for (ExtendedDataRecord& r : x.records) {
        const bool known = std::any_of(held.records.begin(), held.records.end(), [&](const ExtendedDataRecord& h) {
          return h.application_name == r.application_name;
        });
        if (!known) held.records.push_back(std::move(r));
      }
      for (auto& block : x.raw_dwg_eed) held.raw_dwg_eed.push_back(std::move(block));
    } else if (d.what != Decoded::What::Entity) {
      if (d.what == Decoded::What::BlockHeader && version <= DwgVersion::AC1018) block_units_from(doc, d.handle, x);
      if (x.records.empty() && x.raw_dwg_eed.empty()) continue;
      doc.extended_data[d.handle] = std::move(x);
    }
  }
  // R13 and R14 viewports: the view from their MVIEW group, the number and the on
  // flag from their viewport entity headers.
  if (version == DwgVersion::AC1012 || version == DwgVersion::AC1014) {
    const auto places = legacy_viewport::header_places(p.vx_order, doc.vx_table);
    std::unordered_map<std::string, Handle> layer_by_name;
    for (const auto& e : doc.layers) layer_by_name.emplace(ascii_upper(e.record.name), e.record.handle);
    for (const Decoded& d : decoded) {
      if (!d.failure().empty() || d.what != Decoded::What::Entity) continue;
      const Entity* seen = doc.entity(d.handle);
      if (seen == nullptr || seen->get_if<Viewport>() == nullptr) continue;
      legacy_viewport::finish(*doc.entity_mut(d.handle)->get_if<Viewport>(), d.handle, places, layer_by_name);
    }
  }
  times.annotative_ms = annotative_ms;
  times.eed_ms = std::max(0.0, ms_since(eed_start) - annotative_ms);
  // The records skipped, when there are any: those whose type did not read count in the
  // total only.
  if (outcome.failed != 0) {
    const std::uint64_t total = p.handle_count;
    log.push(2, "DWG build summary: " + std::to_string(total - std::min<std::uint64_t>(total, outcome.failed)) +
                    " of " + std::to_string(total) + " handles processed, " + std::to_string(outcome.failed) +
                    " records skipped (" + std::to_string(skipped_tables) + " table, " +
                    std::to_string(skipped_others) + " entity/object)");
  }
}

}  // namespace decoding

std::size_t records_per_batch(unsigned threads) { return static_cast<std::size_t>(std::max(threads, 1u)) * 2048; }

std::uint16_t batch_progress(std::uint64_t done, std::uint64_t records) {
  const std::uint64_t total = std::max<std::uint64_t>(records, 1);
  const std::uint64_t share = done >= total ? 760 : 760 * done / total;
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(110 + share, 870));
}

void reset_viewport_entity_headers(CadDocument& doc) {
  doc.vx_table = SymbolTable<VxRecord>{};
  doc.vx_table.handle = doc.header.vx_table_handle;
}

namespace {

BuildOutcome build(decoding::DocumentBuild& p) {
  using namespace decoding;
  // PERF is read and the total time taken before anything of the build is done.
  p.outcome.times = BuildTimes::begin();
  reset_viewport_entity_headers(p.doc);
  p.report(55);
  decode_records(p);
  commit_table_records(p);
  name_blocks(p);
  // The records are read: what is left is giving them to their owners (925 is told
  // once the deferred records are complete, before the owners are decided).
  take_ownership(p);
  attach_extended_data(p);
  return std::move(p.outcome);
}

}  // namespace

BuildOutcome build_document(const std::vector<std::uint8_t>& objects, const std::map<Handle, std::int64_t>& handle_map,
                            DwgVersion version, std::uint8_t /*maintenance*/, io::dxf::code_page::CodePage code_page,
                            CadDocument& doc, NotificationLog& log,
                            const std::function<void(std::uint16_t)>& progress) {
  decoding::DocumentBuild p(objects, handle_map, version, code_page, doc, log, progress);
  return build(p);
}

BuildOutcome build_document(std::vector<std::uint8_t>&& objects, std::map<Handle, std::int64_t>&& handle_map,
                            DwgVersion version, std::uint8_t /*maintenance*/, io::dxf::code_page::CodePage code_page,
                            CadDocument& doc, NotificationLog& log,
                            const std::function<void(std::uint16_t)>& progress) {
  decoding::DocumentBuild p(objects, handle_map, version, code_page, doc, log, progress);
  p.spent_objects = &objects;
  p.spent_handle_map = &handle_map;
  return build(p);
}

}  // namespace dwgforge::io::dwg

