// The DWG writer's non-graphical objects: every kind written keeps its handle and kind,
// dictionaries keep their entries, extended records their values, and each record
// comes back from our reader with the values it was given, in every version written.
//
// Sections, in order:
//   - fixtures: corpus drawings and records read back
//   - corpus objects, multiline styles, dictionaries
//   - associative records and data tables
//   - layouts, extended records and line-type text dashes
//   - image, raster and underlay definitions; sort tables, scales and book colours
//   - visual styles, materials, spatial filters and geographic data
//   - objects from their pairs and cell style maps
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document/default_document.h"
#include "entities/entity.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/objects_writer.h"
#include "io/dwg/xrecord_codes.h"
#include "io/dwg/xrecord_data.h"
#include "io/dxf/reader/assoc_object_reader.h"
#include "io/dxf/reader/auxiliary_reader.h"
#include "io/dwg/record_test_support.h"
#include "io/dwg/roundtrip_records.h"
#include "io/dwg/table_content_pairs.h"
#include "io/dwg/table_readers.h"
#include "io/dwg/view_style_records.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/reader/material_reader.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tables/name_key.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct WrittenRecord {
  std::uint16_t type = 0;
  Bytes body;  // the record after its size
  std::int64_t offset = 0;  // in the object section
};

// Every record of a written AC1015 file by handle, found through its own handle map.
std::map<Handle, WrittenRecord> records_of(const Bytes& file) {
  std::map<Handle, WrittenRecord> out;
  DwgReader reader;
  reader.data = file;
  DwgFileHeader header;
  if (read_r2000_file_header(reader, header)) return out;
  auto handles = read_section_bytes(reader, "AcDb:Handles", header);
  auto objects = read_section_bytes(reader, "AcDb:AcDbObjects", header);
  if (handles.index() != 0 || objects.index() != 0) return out;
  const Bytes& obj = std::get<0>(objects);
  for (auto [h, offset] : read_handle_map(std::get<0>(handles))) {
    offset -= header.objects_start;
    if (offset < 0 || static_cast<std::size_t>(offset) >= obj.size()) continue;
    BitReader size(obj.data() + offset, obj.size() - offset, DwgVersion::AC1015);
    const std::uint64_t n = size.read_modular_short();
    const std::size_t start = static_cast<std::size_t>(offset) + size.position() / 8;
    if (size.failed() || start + n > obj.size()) continue;
    WrittenRecord r;
    r.body.assign(obj.begin() + static_cast<std::ptrdiff_t>(start), obj.begin() + static_cast<std::ptrdiff_t>(start + n));
    BitReader t(r.body.data(), r.body.size(), DwgVersion::AC1015);
    r.type = t.read_object_type();
    r.offset = offset;
    out[h] = std::move(r);
  }
  return out;
}

// Every record of the drawing written as an AC1015 file, by handle; none (and a
// failure) when the write fails.
std::map<Handle, WrittenRecord> written_records(const CadDocument& doc) {
  auto out = write_dwg_document(doc, nullptr);
  if (out.index() != 0) {
    ADD_FAILURE() << format_error(std::get<CadError>(out));
    return {};
  }
  return records_of(std::get<Bytes>(out));
}

// A written AC1015 record read past its common head (type, size, handle, no extended
// data, no reactors), at the first field of its own.
std::unique_ptr<BitReader> record_fields(const WrittenRecord& w, Handle h) {
  auto r = std::make_unique<BitReader>(w.body.data(), w.body.size(), DwgVersion::AC1015);
  r->read_object_type();
  r->read_raw_long();  // size in bits
  EXPECT_EQ(r->read_handle().value, h);
  EXPECT_EQ(r->read_bitshort(), 0);  // no extended data
  EXPECT_EQ(r->read_bitlong(), 0);   // reactors
  return r;
}

void name_object(CadDocument& doc, const std::string& name, Handle h);

// The object added to the drawing under that handle, named in its named-object
// dictionary and written into an AC1015 file, read past its common head; none when
// the file does not hold it.
std::unique_ptr<BitReader> written_record_fields(CadDocument& doc, CadObject o, Handle h,
                                                 std::map<Handle, WrittenRecord>& records) {
  doc.set_object(h, std::move(o));
  name_object(doc, "OBJECT", h);
  doc.version = DwgVersion::AC1015;
  auto out = write_dwg_document(doc, nullptr);
  EXPECT_EQ(out.index(), 0u);
  if (out.index() != 0) return nullptr;
  records = records_of(std::get<Bytes>(out));
  if (records.count(h) == 0) return nullptr;
  return record_fields(records.at(h), h);
}

// The record type a written object gets: its fixed code, or its class name for the
// kinds numbered through the class table.
std::string written_type(const CadObject& o) {
  static const std::map<std::string, std::string> kFixed = {
      {"MLINESTYLE", "73"}, {"GROUP", "72"}, {"ACDBPLACEHOLDER", "80"}, {"XRECORD", "79"}};
  static const std::set<std::string> kClassed = {
      "LAYOUT",           "PLOTSETTINGS",     "DICTIONARYVAR", "ACDBDICTIONARYWDFLT", "MLEADERSTYLE",  "IMAGEDEF",
      "IMAGEDEF_REACTOR", "RASTERVARIABLES", "WIPEOUTVARIABLES",  "PDFDEFINITION", "DWFDEFINITION",
      "DGNDEFINITION",    "SORTENTSTABLE", "SCALE",               "DBCOLOR",       "VISUALSTYLE",     "MATERIAL",      "SPATIAL_FILTER", "GEODATA"};
  auto by_name = [&](const std::string& name) -> std::string {
    if (auto it = kFixed.find(name); it != kFixed.end()) return it->second;
    return kClassed.count(name) != 0 ? name : "";
  };
  if (const auto* u = o.get_if<UnknownObject>()) return u->raw_dxf_codes ? by_name(u->dxf_name) : "";
  if (o.get_if<Dictionary>() != nullptr) return "42";
  if (o.get_if<Layout>() != nullptr) return "LAYOUT";
  if (o.get_if<PlotSettings>() != nullptr) return "PLOTSETTINGS";
  if (o.get_if<MLineStyle>() != nullptr) return "73";
  if (o.get_if<Group>() != nullptr) return "72";
  if (o.get_if<PlaceHolder>() != nullptr) return "80";
  if (o.get_if<XRecord>() != nullptr) return "79";
  if (const auto* u = o.get_if<UnderlayDefinition>()) {
    return u->kind == UnderlayType::Dwf ? "DWFDEFINITION" : u->kind == UnderlayType::Dgn ? "DGNDEFINITION" : "PDFDEFINITION";
  }
  if (o.get_if<DictionaryVariable>() != nullptr) return "DICTIONARYVAR";
  if (o.get_if<MultiLeaderStyle>() != nullptr) return "MLEADERSTYLE";
  if (o.get_if<ImageDefinition>() != nullptr) return "IMAGEDEF";
  if (o.get_if<ImageDefinitionReactor>() != nullptr) return "IMAGEDEF_REACTOR";
  if (o.get_if<RasterVariables>() != nullptr) return "RASTERVARIABLES";
  if (o.get_if<WipeoutVariables>() != nullptr) return "WIPEOUTVARIABLES";
  if (o.get_if<SortEntitiesTable>() != nullptr) return "SORTENTSTABLE";
  if (o.get_if<Scale>() != nullptr) return "SCALE";
  if (o.get_if<DbColor>() != nullptr) return "DBCOLOR";
  if (o.get_if<DictionaryWithDefault>() != nullptr) return "ACDBDICTIONARYWDFLT";
  return "";
}

std::string value_of(const UnknownObject& u, std::int32_t code) {
  if (u.raw_dxf_codes) {
    for (const auto& [c, text] : *u.raw_dxf_codes) {
      if (c == code) return text;
    }
  }
  return "";
}

// The values of an extended record read back: its pairs after the subclass marker and
// the cloning flag.
std::vector<std::pair<std::int32_t, std::string>> xrecord_values(const UnknownObject& u) {
  std::vector<std::pair<std::int32_t, std::string>> out;
  if (!u.raw_dxf_codes) return out;
  const auto& pairs = *u.raw_dxf_codes;
  std::size_t i = 0;
  while (i < pairs.size() && pairs[i] != std::pair<std::int32_t, std::string>{100, "AcDbXrecord"}) ++i;
  i += 2;
  if (i <= pairs.size()) out.assign(pairs.begin() + static_cast<std::ptrdiff_t>(i), pairs.end());
  return out;
}

// A DXF drawing read from its text; a file that does not read gives no document.
std::optional<CadDocument> dxf_document(const std::string& text) {
  auto opened = io::dxf::open_dxf_stream(text);
  if (!std::holds_alternative<io::dxf::DxfStream>(opened)) return std::nullopt;
  auto read = io::dxf::read_dxf_file(std::move(std::get<io::dxf::DxfStream>(opened)));
  if (!std::holds_alternative<CadDocument>(read)) return std::nullopt;
  return std::move(std::get<CadDocument>(read));
}

// Writes the document in that version and reads it back; no record may fail.
CadDocument written_and_read(CadDocument doc, DwgVersion v) {
  doc.version = v;
  auto out = write_dwg_document(doc, nullptr);
  EXPECT_EQ(out.index(), 0u) << (out.index() != 0 ? format_error(std::get<CadError>(out)) : "");
  if (out.index() != 0) return {};
  DwgReader reader;
  reader.data = std::get<Bytes>(out);
  auto back = read_dwg_document(reader);
  EXPECT_EQ(back.index(), 0u);
  if (back.index() != 0) return {};
  EXPECT_EQ(std::get<0>(back).second.checksum_failures, 0u);
  EXPECT_EQ(std::get<0>(back).second.records_failed, 0u);
  return std::move(std::get<0>(back).first);
}

const UnknownObject* kept_object(const CadDocument& doc, Handle h) {
  const CadObject* o = doc.object(h);
  return o != nullptr ? o->get_if<UnknownObject>() : nullptr;
}

using testing::body_of;

// Adds an entry to the drawing's named-object dictionary.
void name_object(CadDocument& doc, const std::string& name, Handle h) {
  const Handle nod = doc.header.named_objects_dictionary_handle;
  Dictionary root;
  if (const CadObject* o = doc.object(nod); o != nullptr && o->get_if<Dictionary>() != nullptr) {
    root = *o->get_if<Dictionary>();
  }
  root.handle = nod;
  root.entries.emplace_back(name, h);
  doc.set_object(nod, root);
}

// Entries naming objects of the written kinds, in order.
std::vector<std::pair<std::string, Handle>> object_entries(const Dictionary& d, const CadDocument& source) {
  std::vector<std::pair<std::string, Handle>> out;
  for (const auto& e : d.entries) {
    const CadObject* o = source.object(e.second);
    if (o != nullptr && !written_type(*o).empty()) out.push_back(e);
  }
  return out;
}

// Every DXF of the shared data: its dictionaries, layouts and multiline styles come
// back from the written file under the same handles and kinds (AC1015 record types),
// and the dictionaries the reader decodes hold the same entries in every version.
// The extension dictionary of a table style with named cell styles or of a visual
// style with the later property list: from AC1024 the style holds what its round-trip
// records keep, and the writer leaves those out.
bool round_trip_dictionary(const CadDocument& doc, const Dictionary& dictionary) {
  const CadObject* style = doc.object(dictionary.owner_handle);
  const auto* t = style != nullptr ? style->get_if<TableStyle>() : nullptr;
  const auto* v = style != nullptr ? style->get_if<VisualStyle>() : nullptr;
  return (t != nullptr && !t->cell_styles.empty()) || (v != nullptr && v->properties.size() >= 58);
}

// That dictionary's "ACAD_XREC_ROUNDTRIP" record.
bool style_round_trip_record(const CadDocument& doc, const XRecord& x) {
  const CadObject* d = doc.object(x.owner_handle);
  const Dictionary* dictionary = d != nullptr ? d->get_if<Dictionary>() : nullptr;
  return dictionary != nullptr && Dictionary::find_entry(dictionary->entries, "ACAD_XREC_ROUNDTRIP") == x.handle &&
         round_trip_dictionary(doc, *dictionary);
}

// A record of that name added to a table of the drawing under a new handle; its handle.
template <typename Table>
Handle add_named_record(CadDocument& doc, Table& table, const std::string& name) {
  std::decay_t<decltype(table.begin()->record)> record;
  record.name = name;
  record.handle = doc.allocate_handle();
  table.insert(record);
  return record.handle;
}

// The control objects come first; the table records follow them table by table:
// layers, text styles, line types, views, UCSs, viewports, application ids, dimension
// styles, then the viewport entity headers; then the blocks with their entities, and
// the dictionaries after them all.
TEST(DwgObjectWriter, TableRecordsInTheirTablesOrder) {
  CadDocument doc = new_default_document();
  add_named_record(doc, doc.views, "Plan");
  add_named_record(doc, doc.ucss, "Site");
  add_named_record(doc, doc.vx_table, "VX1");
  doc.version = DwgVersion::AC1015;
  auto out = write_dwg_document(doc);
  ASSERT_EQ(out.index(), 0u) << format_error(std::get<CadError>(out));
  // Layer, text style, line type, view, UCS, viewport, application id, dimension
  // style and viewport entity header records.
  const std::uint16_t order[] = {51, 53, 57, 61, 63, 65, 67, 69, 71};
  std::map<std::uint16_t, std::pair<std::int64_t, std::int64_t>> span;  // first and last offset
  for (const auto& [h, r] : records_of(std::get<Bytes>(out))) {
    auto [it, fresh] = span.try_emplace(r.type, r.offset, r.offset);
    it->second.first = std::min(it->second.first, r.offset);
    it->second.second = std::max(it->second.second, r.offset);
  }
  for (std::size_t i = 0; i < std::size(order); ++i) {
    ASSERT_EQ(span.count(order[i]), 1u) << "type " << order[i];
    if (i > 0) EXPECT_LT(span[order[i - 1]].second, span[order[i]].first) << "type " << order[i];
  }
  for (std::uint16_t control : {48, 50, 52, 56, 60, 62, 64, 66, 68, 70}) {
    ASSERT_EQ(span.count(control), 1u) << "control " << control;
    EXPECT_LT(span[control].second, span[order[0]].first) << "control " << control;
  }
  constexpr std::uint16_t kBlock = 4, kEndBlock = 5, kDictionary = 42;
  ASSERT_EQ(span.count(kBlock), 1u);
  ASSERT_EQ(span.count(kDictionary), 1u);
  EXPECT_LT(span[order[std::size(order) - 1]].second, span[kBlock].first);
  EXPECT_LT(span[kEndBlock].second, span[kDictionary].first);
}

TEST(DwgObjectWriter, CorpusObjectsKeepHandlesKindsAndEntries) {
  LUMETRA_REQUIRE_SHARED(root, "data/dxf");
  std::size_t drawings = 0, objects = 0, xrecords = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
    std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(file.path());
    if (!read) continue;
    CadDocument doc = std::move(*read);
    std::map<Handle, std::string> expected;
    for (const auto& [h, o] : doc.objects()) {
      // An entity under the same handle keeps it and the object is left out (the DXF
      // reader hands handleless entities handles that objects read later may hold).
      if (!written_type(o).empty() && doc.entity(h) == nullptr) expected[h] = written_type(o);
    }
    if (expected.empty()) continue;
    // Up to AC1018 each table style with named cell styles may gain a round-trip record
    // (and its extension dictionary) for its rows.
    std::size_t cell_styled = 0;
    for (const auto& [h, o] : doc.objects()) {
      if (const auto* t = o.get_if<TableStyle>(); t != nullptr && !t->cell_styles.empty()) ++cell_styled;
    }
    for (DwgVersion v : testing::kWrittenVersions) {
      doc.version = v;
      // The styles an older version has no records for leave with their dictionaries.
      CadDocument kept = doc;
      prune_style_dictionaries(kept, v);
      std::map<Handle, std::string> expected_here;
      for (const auto& [h, type] : expected) {
        if (kept.object(h) != nullptr) expected_here[h] = type;
      }
      auto out = write_dwg_document(doc, nullptr);
      if (std::holds_alternative<CadError>(out)) continue;  // refused for its entities

      const std::string what = file.path().filename().string() + " as " + std::string(dwg_version_code(v));
      const Bytes& bytes = std::get<Bytes>(out);
      DwgReader reader;
      reader.data = bytes;
      auto back = read_dwg_document(reader);
      ASSERT_EQ(back.index(), 0u) << what;
      const auto& [again, summary] = std::get<0>(back);
      EXPECT_EQ(summary.checksum_failures, 0u) << what;
      EXPECT_EQ(summary.records_failed, 0u) << what;
      if (v == DwgVersion::AC1015) {
        const auto records = records_of(bytes);
        ASSERT_FALSE(records.empty()) << what;
        auto kind = [&](std::uint16_t type) {
          for (const auto& c : again.classes) {
            if (c.class_number == static_cast<std::int16_t>(type)) return c.dxf_name;
          }
          return std::to_string(type);
        };
        std::map<std::string, std::size_t> want, got;
        for (const auto& [h, type] : expected_here) {
          ++want[type];
          const auto it = records.find(h);
          EXPECT_TRUE(it != records.end() && kind(it->second.type) == type)
              << what << " object " << std::hex << h << " of type " << type << " found " << (it == records.end() ? std::string("none") : kind(it->second.type));
        }
        for (const auto& [h, r] : records) ++got[kind(r.type)];
        for (const auto& [type, count] : want) {
          if (type == "79") {
            EXPECT_GE(got[type], count) << what << " type " << type;
            EXPECT_LE(got[type], count + cell_styled) << what << " type " << type;
          } else if (type != "42") {
            EXPECT_EQ(got[type], count) << what << " type " << type;
          }
        }
        // The dictionaries the header names are made when the drawing lacks them: the
        // named-object one, then the group and multiline style ones.
        const CadObject* root = doc.object(doc.header.named_objects_dictionary_handle);
        const bool own_root = root != nullptr && root->get_if<Dictionary>() != nullptr;
        EXPECT_GE(got["42"], want["42"] + (own_root ? 0 : 3)) << what;
        EXPECT_LE(got["42"], want["42"] + (own_root ? 2 : 3) + cell_styled) << what;
        ++drawings;
        objects += expected_here.size();
      }
      for (const auto& [h, o] : kept.objects()) {
        if (const auto* d = o.get_if<DictionaryWithDefault>(); d != nullptr && expected_here.count(h) != 0) {
          const CadObject* other = again.object(h);
          const UnknownObject* ou = other != nullptr ? other->get_if<UnknownObject>() : nullptr;
          ASSERT_NE(ou, nullptr) << what << " ACDBDICTIONARYWDFLT " << std::hex << h;
          EXPECT_EQ(ou->dxf_name, "ACDBDICTIONARYWDFLT") << what;
          EXPECT_EQ(ou->owner_handle, d->owner_handle) << what;
          continue;
        }
        const auto* u = o.get_if<UnknownObject>();
        if (u == nullptr || (u->dxf_name != "DICTIONARYVAR" && u->dxf_name != "ACDBDICTIONARYWDFLT")) continue;
        if (expected_here.count(h) == 0) continue;
        const CadObject* other = again.object(h);
        const UnknownObject* ou = other != nullptr ? other->get_if<UnknownObject>() : nullptr;
        ASSERT_NE(ou, nullptr) << what << " " << u->dxf_name << " " << std::hex << h;
        EXPECT_EQ(ou->dxf_name, u->dxf_name) << what;
        EXPECT_EQ(ou->owner_handle, u->owner_handle) << what;
        if (u->dxf_name == "DICTIONARYVAR") EXPECT_EQ(value_of(*ou, 1), value_of(*u, 1)) << what;
      }
      // Every extended record comes back with its values under the same codes; texts,
      // reals and integers keep their values (a point's three pairs count one each). A
      // style's round-trip record is made afresh in the writer's order: its keys come
      // back (to AC1021), among those of every property slot.
      for (const auto& [h, o] : doc.objects()) {
        const auto* x = o.get_if<XRecord>();
        if (x == nullptr || expected_here.count(h) == 0) continue;
        const bool round_trip = style_round_trip_record(doc, *x);
        if (v >= DwgVersion::AC1024 && round_trip) continue;
        const CadObject* other = again.object(h);
        // A material's records are typed by the read: the same codes and values.
        if (const XRecord* typed = other != nullptr ? other->get_if<XRecord>() : nullptr) {
          ASSERT_EQ(typed->values.size(), x->values.size()) << what << " xrecord " << std::hex << h;
          for (std::size_t i = 0; i < x->values.size(); ++i) {
            EXPECT_EQ(typed->values[i].code, x->values[i].code) << what;
            EXPECT_EQ(typed->values[i].type, x->values[i].type) << what;
            if (x->values[i].type == XRecordValue::Type::Real) EXPECT_EQ(typed->values[i].real, x->values[i].real) << what;
            if (x->values[i].type == XRecordValue::Type::Integer) EXPECT_EQ(typed->values[i].integer, x->values[i].integer) << what;
          }
          ++xrecords;
          continue;
        }
        const UnknownObject* ou = other != nullptr ? other->get_if<UnknownObject>() : nullptr;
        ASSERT_NE(ou, nullptr) << what << " xrecord " << std::hex << h;
        const auto back_values = xrecord_values(*ou);
        if (round_trip) {
          std::multiset<std::string> keys, back_keys;
          for (const XRecordValue& value : x->values) {
            if (value.code == 102 && value.text.rfind("{", 0) != 0 && value.text != "}") keys.insert(value.text);
          }
          for (const auto& [code, text] : back_values) {
            if (code == 102) back_keys.insert(text);
          }
          EXPECT_TRUE(std::includes(back_keys.begin(), back_keys.end(), keys.begin(), keys.end()))
              << what << " xrecord " << std::hex << h;
          ++xrecords;
          continue;
        }
        std::size_t at = 0;
        for (const XRecordValue& value : x->values) {
          if (xvalue_kind(static_cast<std::uint16_t>(value.code)) == XValue::None) continue;
          ASSERT_LT(at, back_values.size()) << what << " xrecord " << std::hex << h;
          EXPECT_EQ(back_values[at].first, value.code) << what << " xrecord " << std::hex << h;
          const std::string& text = back_values[at].second;
          if (value.type == XRecordValue::Type::Real) EXPECT_EQ(std::stod(text), value.real) << what;
          if (value.type == XRecordValue::Type::Integer && value.code != 290) EXPECT_EQ(std::stoll(text), value.integer) << what;
          const bool ascii = std::all_of(value.text.begin(), value.text.end(), [](char c) { return c > 0 && c < 127; });
          if (value.type == XRecordValue::Type::Text && ascii && xvalue_kind(static_cast<std::uint16_t>(value.code)) == XValue::Text) {
            EXPECT_EQ(text, value.text) << what;
          }
          at += value.type == XRecordValue::Type::Point ? 3 : 1;
        }
        EXPECT_EQ(at, back_values.size()) << what << " xrecord " << std::hex << h;
        ++xrecords;
      }
      for (const auto& [h, o] : kept.objects()) {
        const auto* d = o.get_if<Dictionary>();
        if (d == nullptr || expected_here.count(h) == 0) continue;
        if (v >= DwgVersion::AC1024 && round_trip_dictionary(kept, *d)) continue;
        const CadObject* other = again.object(h);
        const Dictionary* od = other != nullptr ? other->get_if<Dictionary>() : nullptr;
        ASSERT_NE(od, nullptr) << what << " dictionary " << std::hex << h;
        EXPECT_EQ(object_entries(*od, kept), object_entries(*d, kept)) << what << " dictionary " << std::hex << h;
        EXPECT_EQ(od->owner_handle, d->owner_handle) << what;
        EXPECT_EQ(od->hard_owner_flag, d->hard_owner_flag) << what;
      }
    }
  }
  EXPECT_GT(drawings, 20u);
  EXPECT_GT(objects, 200u);
  EXPECT_GT(xrecords, 100u);
}

void add_line_type(CadDocument& doc, const char* name, Handle h) {
  LineTypeRecord record;
  record.name = name;
  record.handle = h;
  doc.line_types.insert(record);
}

// A multiline style kept as DXF pairs that name no angles has square ends, as the DXF
// read of the same pairs gives it: the DWG written from it and read back holds 90
// degrees at both ends, not 0.
TEST(DwgObjectWriter, KeptMultilineStyleWithoutAnglesHasSquareEnds) {
  CadDocument doc = new_default_document();
  UnknownObject u;
  u.handle = 0x71;
  u.owner_handle = 0x0C;
  u.dxf_name = "MLINESTYLE";
  u.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{
      {330, "C"}, {100, "AcDbMlineStyle"}, {2, "PLAIN"}, {70, "0"}, {71, "1"}, {49, "0.0"}, {62, "256"}, {6, "BYLAYER"}};
  doc.set_object(u.handle, u);
  const CadDocument back = written_and_read(std::move(doc), DwgVersion::AC1015);
  const CadObject* o = back.object(0x71);
  ASSERT_NE(o, nullptr);
  // The read keeps the style as its DXF pairs, angles in degrees.
  const auto* kept = o->get_if<UnknownObject>();
  ASSERT_TRUE(kept != nullptr && kept->raw_dxf_codes) << o->record_name();
  std::map<std::int32_t, double> angles;
  for (const auto& [code, value] : *kept->raw_dxf_codes) {
    if (code == 51 || code == 52) angles[code] = std::stod(value);
  }
  ASSERT_EQ(angles.size(), 2u);
  EXPECT_NEAR(angles[51], 90.0, 1e-9);
  EXPECT_NEAR(angles[52], 90.0, 1e-9);
}

// The multiline style record: its flags renumbered (fill and miters, round and
// inner-arc caps swap), colours as indexes, and each element's line type as its place
// in the table with ByLayer and ByBlock not counted (32767 when there is none).
TEST(DwgObjectWriter, MultilineStyleRecord) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1015;
  add_line_type(doc, "DASHED", 0x60);
  add_line_type(doc, "CENTER", 0x61);
  MLineStyle s;
  s.handle = 0x70;
  s.owner_handle = 0x0C;
  s.name = "TWIN";
  s.description = "two rails";
  s.flags = 1 | 32 | 1024;  // fill on, start inner arcs, end round
  s.fill_color = Color::from_aci(3);
  s.start_angle = 1.25;
  s.end_angle = 1.5;
  s.reactors = {0x0C};  // a written dictionary: the record keeps it
  const std::vector<std::pair<std::string, std::int16_t>> linetypes = {
      {"Continuous", 0}, {"center", 2}, {"DASHED", 1}, {"BYLAYER", 32767}, {"ByBlock", 32767}, {"", 32767}, {"HIDDEN", 32767}};
  for (std::size_t i = 0; i < linetypes.size(); ++i) {
    MLineStyleElement e;
    e.offset = 0.5 * static_cast<double>(i);
    e.color = Color::from_aci(static_cast<std::int16_t>(i + 1));
    e.linetype = linetypes[i].first;
    s.elements.push_back(e);
  }
  doc.set_object(s.handle, s);
  // The same style as a DXF read keeps it (angles in degrees).
  UnknownObject u;
  u.handle = 0x71;
  u.owner_handle = 0x0C;
  u.dxf_name = "MLINESTYLE";
  u.reactors = {0x0C};
  u.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{
      {330, "C"}, {100, "AcDbMlineStyle"}, {2, "TWIN"}, {70, "1057"}, {3, "two rails"}, {62, "3"},
      {51, "71.61972439135292"}, {52, "85.94366926962348"}, {71, "7"}};
  for (std::size_t i = 0; i < linetypes.size(); ++i) {
    u.raw_dxf_codes->emplace_back(49, std::to_string(0.5 * static_cast<double>(i)));
    u.raw_dxf_codes->emplace_back(62, std::to_string(i + 1));
    u.raw_dxf_codes->emplace_back(6, linetypes[i].first);
  }
  doc.set_object(u.handle, u);
  auto out = write_dwg_document(doc, nullptr);
  ASSERT_EQ(out.index(), 0u) << format_error(std::get<CadError>(out));
  const auto records = records_of(std::get<Bytes>(out));
  for (Handle handle : {Handle{0x70}, Handle{0x71}}) {
  SCOPED_TRACE(handle == 0x70 ? "from the record" : "from DXF pairs");
  const auto it = records.find(handle);
  ASSERT_NE(it, records.end());
  ASSERT_EQ(it->second.type, 73);
  BitReader r(it->second.body.data(), it->second.body.size(), DwgVersion::AC1015);
  r.read_object_type();
  r.read_raw_long();  // size in bits
  EXPECT_EQ(r.read_handle().value, handle);
  EXPECT_EQ(r.read_bitshort(), 0);  // no extended data
  EXPECT_EQ(r.read_bitlong(), 1);   // reactors
  EXPECT_EQ(r.read_text(), "TWIN");
  EXPECT_EQ(r.read_text(), "two rails");
  EXPECT_EQ(r.read_bitshort(), 2 | 64 | 512);
  EXPECT_EQ(r.read_bitshort(), 3);
  EXPECT_NEAR(r.read_bitdouble(), 1.25, 1e-12);
  EXPECT_NEAR(r.read_bitdouble(), 1.5, 1e-12);
  ASSERT_EQ(r.read_byte(), linetypes.size());
  for (std::size_t i = 0; i < linetypes.size(); ++i) {
    EXPECT_DOUBLE_EQ(r.read_bitdouble(), 0.5 * static_cast<double>(i));
    EXPECT_EQ(r.read_bitshort(), static_cast<std::int16_t>(i + 1));
    EXPECT_EQ(r.read_bitshort(), linetypes[i].second) << "line type " << linetypes[i].first;
  }
  EXPECT_FALSE(r.failed());
  }
  // Read back, each index names the line type it was written for: the table's records
  // but ByLayer and ByBlock counted, 32767 ByLayer.
  DwgReader reader;
  reader.data = std::get<Bytes>(out);
  auto back = read_dwg_document(reader);
  ASSERT_EQ(back.index(), 0u);
  const CadDocument& again = std::get<0>(back).first;
  const std::vector<std::string> named = {"Continuous", "CENTER", "DASHED", "ByLayer", "ByLayer", "ByLayer", "ByLayer"};
  for (Handle handle : {Handle{0x70}, Handle{0x71}}) {
    const CadObject* o = again.object(handle);
    ASSERT_NE(o, nullptr);
    std::vector<std::string> got;
    if (const auto* style = o->get_if<MLineStyle>()) {
      for (const MLineStyleElement& e : style->elements) got.push_back(e.linetype);
    } else if (const auto* kept = o->get_if<UnknownObject>(); kept != nullptr && kept->raw_dxf_codes) {
      for (const auto& [code, value] : *kept->raw_dxf_codes) {
        if (code == 6) got.push_back(value);
      }
    }
    EXPECT_EQ(got, named) << handle;
  }
}

// Each of a multiline style's eight flags, and all of them at once, read back from the
// record it was written to as the flag it was: the record numbers fill and miters, and
// the round and inner-arc caps, the other way round from the drawing.
TEST(DwgObjectWriter, MultilineStyleFlagsReadBackAsWritten) {
  const std::int16_t cases[] = {1, 2, 16, 32, 64, 256, 512, 1024, 1 | 2 | 16 | 32 | 64 | 256 | 512 | 1024, 1 | 1024};
  for (const std::int16_t flags : cases) {
    SCOPED_TRACE(flags);
    CadDocument doc = new_default_document();
    MLineStyle s = MLineStyle::standard();
    s.handle = 0x70;
    s.owner_handle = 0x0C;
    s.name = "FLAGGED";
    s.flags = flags;
    doc.set_object(s.handle, s);
    const std::optional<CadDocument> back = testing::dwg_written_and_read_checked(doc, DwgVersion::AC1018);
    ASSERT_TRUE(back.has_value());
    const CadObject* o = back->object(0x70);
    ASSERT_NE(o, nullptr);
    std::optional<std::string> read;
    if (const auto* style = o->get_if<MLineStyle>()) read = std::to_string(style->flags);
    if (const auto* kept = o->get_if<UnknownObject>(); kept != nullptr && kept->raw_dxf_codes) {
      for (const auto& [code, value] : *kept->raw_dxf_codes) {
        if (code == 70 && !read) read = value;
      }
    }
    EXPECT_EQ(read, std::to_string(flags));
  }
}

// A multiline style names line types whose records stand after its own in the file
// (loaded after the style was made): read back, each element still names its line
// type, by index before AC1032 and by handle from it.
TEST(DwgObjectWriter, MultilineStyleNamesLineTypesThatFollowIt) {
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    CadDocument doc = new_default_document();
    add_line_type(doc, "DASHED", 0x90);
    add_line_type(doc, "CENTER", 0x91);
    doc.next_handle = std::max<Handle>(doc.next_handle, 0x92);
    MLineStyle s;
    s.handle = 0x70;
    s.owner_handle = 0x0C;
    s.name = "TWIN";
    for (const char* linetype : {"CENTER", "DASHED", "Continuous"}) {
      MLineStyleElement e;
      e.linetype = linetype;
      s.elements.push_back(e);
    }
    doc.set_object(s.handle, s);
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back);
    std::vector<std::string> got;
    for (const auto& [h, o] : back->objects()) {
      const auto* kept = o.get_if<UnknownObject>();
      if (kept == nullptr || kept->dxf_name != "MLINESTYLE" || !kept->raw_dxf_codes) continue;
      const auto name = std::find_if(kept->raw_dxf_codes->begin(), kept->raw_dxf_codes->end(),
                                     [](const auto& c) { return c.first == 2; });
      if (name == kept->raw_dxf_codes->end() || name->second != "TWIN") continue;
      for (const auto& [code, value] : *kept->raw_dxf_codes) {
        if (code == 6) got.push_back(ascii_upper(value));
      }
    }
    EXPECT_EQ(got, (std::vector<std::string>{"CENTER", "DASHED", "CONTINUOUS"}));
  }
}

// A multiline style's true colours (its fill and an element's) are read back and
// kept under 420 after their index 256, and written again from what the read kept.
TEST(DwgObjectWriter, MultilineStyleKeepsTrueColours) {
  CadDocument doc = new_default_document();
  MLineStyle s;
  s.handle = 0x70;
  s.owner_handle = 0x0C;
  s.name = "TINTED";
  s.fill_color = Color::rgb(0xFF, 0x80, 0x00);
  s.elements = {{"BYLAYER", 0.5, Color::rgb(0x10, 0x20, 0x30), std::nullopt},
                {"BYLAYER", -0.5, Color::from_index(3), std::nullopt}};
  doc.next_handle = std::max<Handle>(doc.next_handle, 0x71);
  doc.set_object(s.handle, s);
  const std::optional<CadDocument> once = testing::dwg_written_and_read(doc, DwgVersion::AC1018);
  ASSERT_TRUE(once);
  // Read, written again and read: the second read holds what the first kept.
  const std::optional<CadDocument> twice = testing::dwg_written_and_read(*once, DwgVersion::AC1018);
  ASSERT_TRUE(twice);
  for (const CadDocument* back : {&*once, &*twice}) {
    std::vector<std::pair<std::int32_t, std::string>> colours;
    for (const auto& [h, o] : back->objects()) {
      const auto* kept = o.get_if<UnknownObject>();
      if (kept == nullptr || kept->dxf_name != "MLINESTYLE" || value_of(*kept, 2) != "TINTED") continue;
      for (const auto& [code, value] : *kept->raw_dxf_codes) {
        if (code == 62 || code == 420) colours.emplace_back(code, value);
      }
    }
    EXPECT_EQ(colours, (std::vector<std::pair<std::int32_t, std::string>>{
                           {62, "256"}, {420, "16744448"}, {62, "256"}, {420, "1056816"}, {62, "3"}}));
  }
}

// A multileader style's fields by version: the style version and the three attachment
// fields from AC1024 only, the last flag from AC1027 only; a ByBlock leader weight goes
// out as -2. Each field read back lands where it was written.
TEST(DwgObjectWriter, MultileaderStyleFieldsByVersion) {
  MultiLeaderStyle m;
  m.handle = 0x70;
  m.owner_handle = 0x0C;
  m.leader_line_weight = -2;
  m.description = "callouts";
  m.default_text = "NOTE";
  m.text_height = 2.5;
  m.break_gap_size = 0.375;
  m.annotative = true;
  m.text_attachment_direction = 1;
  m.text_bottom_attachment = 3;
  m.text_top_attachment = 7;
  m.unknown_298 = true;
  for (const DwgVersion v : {DwgVersion::AC1021, DwgVersion::AC1024, DwgVersion::AC1027}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    CadDocument doc = new_default_document();
    doc.set_object(m.handle, m);
    name_object(doc, "CALLOUTS", m.handle);
    const CadDocument back = written_and_read(doc, v);
    const UnknownObject* u = kept_object(back, m.handle);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(value_of(*u, 92), "-2");
    EXPECT_EQ(value_of(*u, 3), "callouts");
    EXPECT_EQ(value_of(*u, 300), "NOTE");
    EXPECT_EQ(std::stod(value_of(*u, 45)), 2.5);
    EXPECT_EQ(std::stod(value_of(*u, 143)), 0.375);
    EXPECT_EQ(value_of(*u, 296), "1");
    const bool attachments = v >= DwgVersion::AC1024;
    EXPECT_EQ(value_of(*u, 271), attachments ? "1" : "");
    EXPECT_EQ(value_of(*u, 272), attachments ? "3" : "");
    EXPECT_EQ(value_of(*u, 273), attachments ? "7" : "");
    EXPECT_EQ(value_of(*u, 298), v >= DwgVersion::AC1027 ? "1" : "");
  }
}

// The id buffer, index, layer index and break data objects keep their bodies (a
// handle of an object the file does not hold is written as none, the count stays); a
// dummy and a long transaction go out under their fixed types with their header
// alone, a break point reference, a partial viewing filter, the AcDs records and
// schemas and the object pointers under their classes.
TEST(DwgObjectWriter, SmallIndexAndMarkerObjects) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1015;
  const Handle layer = doc.layers.get("0")->handle;
  Auxiliary ids = new_auxiliary(AuxiliaryKind::IdBuffer);
  ids.handle = 0x90;
  std::get<IdBufferData>(ids.data).ids = {layer, 0x999};
  std::get<IdBufferData>(ids.data).class_version = 3;
  Auxiliary layers = new_auxiliary(AuxiliaryKind::LayerIndex);
  layers.handle = 0x91;
  std::get<LayerIndexData>(layers.data).stamp = {2460000, 43200000};
  std::get<LayerIndexData>(layers.data).entries = {{"0", 0x90, 7}};
  Auxiliary dummy = new_auxiliary(AuxiliaryKind::Dummy);
  dummy.handle = 0x92;
  Auxiliary transaction = new_auxiliary(AuxiliaryKind::LongTransaction);
  transaction.handle = 0x93;
  Auxiliary breaks = new_auxiliary(AuxiliaryKind::BreakData);
  breaks.handle = 0x94;
  BreakData& b = std::get<BreakData>(breaks.data);
  b.value_70 = 2;
  b.references = {{{1, 2, 3}, {4, 5, 6}, 7, 90000, 8, true, 70000, 9}, {{-1, 0, 0.5}, {}, -3, 0, 0, false, -1, -2}};
  b.associated_handle = layer;
  b.second_handle = 0x90;
  Auxiliary point_ref = new_auxiliary(AuxiliaryKind::BreakPointRef);
  point_ref.handle = 0x95;
  Auxiliary filter = new_auxiliary(AuxiliaryKind::PartialViewingFilter);
  filter.handle = 0x96;
  Auxiliary record = new_auxiliary(AuxiliaryKind::AcdsRecord);
  record.handle = 0x97;
  Auxiliary schema = new_auxiliary(AuxiliaryKind::AcdsSchema);
  schema.handle = 0x98;
  Auxiliary pointer = new_auxiliary(AuxiliaryKind::ObjectPtr);
  pointer.handle = 0x99;
  for (const Auxiliary& a : {ids, layers, dummy, transaction, breaks, point_ref, filter, record, schema, pointer})
    doc.set_object(a.handle, CadObject(a));
  auto out = write_dwg_document(doc, nullptr);
  ASSERT_EQ(out.index(), 0u) << format_error(std::get<CadError>(out));
  const auto records = records_of(std::get<Bytes>(out));
  ASSERT_EQ(records.count(0x92), 1u);
  EXPECT_EQ(records.at(0x92).type, 75);
  ASSERT_EQ(records.count(0x93), 1u);
  EXPECT_EQ(records.at(0x93).type, 76);
  for (Handle h : {0x94, 0x95, 0x96, 0x97, 0x98, 0x99}) {
    ASSERT_EQ(records.count(h), 1u) << h;
    EXPECT_GE(records.at(h).type, 500) << h;
  }
  // The marker kinds are their header alone: the data ends where the head does.
  for (Handle h : {0x95, 0x96, 0x97, 0x98, 0x99}) {
    auto marker = record_fields(records.at(h), h);
    BitReader size(records.at(h).body.data(), records.at(h).body.size(), DwgVersion::AC1015);
    size.read_object_type();
    EXPECT_EQ(marker->position(), size.read_raw_long()) << h;
  }
  auto body = [&](Handle h) {
    EXPECT_GE(records.at(h).type, 500);
    return record_fields(records.at(h), h);
  };
  ASSERT_EQ(records.count(0x90), 1u);
  auto r = body(0x90);
  EXPECT_EQ(r->read_byte(), 3);  // class version
  EXPECT_EQ(r->read_bitlong(), 2);
  EXPECT_FALSE(r->failed());
  ASSERT_EQ(records.count(0x91), 1u);
  r = body(0x91);
  EXPECT_EQ(r->read_bitlong(), 2460000);
  EXPECT_EQ(r->read_bitlong(), 43200000);
  EXPECT_EQ(r->read_bitlong(), 1);
  EXPECT_EQ(r->read_bitlong(), 7);
  EXPECT_EQ(r->read_text(), "0");
  EXPECT_FALSE(r->failed());

  // Read again, the three bodies and the long transaction come back as the same kinds
  // of object; the handle of an object the file does not hold reads as none.
  DwgReader reader;
  reader.data = std::get<Bytes>(out);
  auto read = read_dwg_document(reader);
  ASSERT_EQ(read.index(), 0u);
  const CadDocument& back = std::get<0>(read).first;
  auto small = [&back](Handle h) {
    const CadObject* o = back.object(h);
    const Auxiliary* a = o != nullptr ? o->get_if<Auxiliary>() : nullptr;
    return a != nullptr ? std::optional<Auxiliary>(*a) : std::nullopt;
  };
  std::get<IdBufferData>(ids.data).ids = {layer, kNoHandle};
  for (const Auxiliary& a : {ids, layers, transaction, breaks, point_ref, filter}) {
    SCOPED_TRACE(a.handle);
    const std::optional<Auxiliary> got = small(a.handle);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->kind, a.kind);
    EXPECT_EQ(got->data, a.data);
  }
}

// A small object put together field by field names its kind and holds no data (or data
// of another kind): it is still written, as its kind's empty record, so that the file
// holds what the references to it name and each body reads whole.
TEST(DwgObjectWriter, SmallObjectWithoutItsKindsDataIsItsKindsEmptyRecord) {
  struct Case {
    AuxiliaryKind kind;
    Handle handle;
    std::vector<int> longs;  // the body's fields after the leading byte, when it has one
    bool leading_byte;
    bool leading_short;
  };
  const Case cases[] = {
      {AuxiliaryKind::CellStyleMap, 0xA0, {0}, false, false},      // the style count
      {AuxiliaryKind::TableGeometry, 0xA1, {0, 0, 0}, false, false},  // rows, columns, cells
      {AuxiliaryKind::IdBuffer, 0xA2, {0}, true, false},           // class version, id count
      {AuxiliaryKind::BreakData, 0xA3, {0}, false, true},          // its value, the break points
      {AuxiliaryKind::Index, 0xA4, {0, 0}, false, false},          // day, time of day
  };
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1015;
  for (const Case& c : cases) {
    Auxiliary a;
    a.kind = c.kind;
    a.handle = c.handle;
    if (c.kind == AuxiliaryKind::Index) a.data = IdBufferData{3, {0x10}};  // another kind's data
    doc.set_object(a.handle, CadObject(a));
  }
  const auto records = written_records(doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    ASSERT_EQ(records.count(c.handle), 1u);
    auto r = record_fields(records.at(c.handle), c.handle);
    if (c.leading_byte) EXPECT_EQ(r->read_byte(), 0);
    if (c.leading_short) EXPECT_EQ(r->read_bitshort(), 0);
    for (int v : c.longs) EXPECT_EQ(r->read_bitlong(), v);
    EXPECT_FALSE(r->failed());
    // The body ends there: the data is as long as the record says.
    BitReader size(records.at(c.handle).body.data(), records.at(c.handle).body.size(), DwgVersion::AC1015);
    size.read_object_type();
    EXPECT_EQ(r->position(), size.read_raw_long());
  }
}

// The data-store records and schemas are header-only records of their classes: read
// again, each comes back as the same kind of object, not as a record kept unread.
TEST(DwgObjectWriter, DataStoreRecordsReadBackAsTheirKinds) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1024}) {
    SCOPED_TRACE(static_cast<int>(v));
    CadDocument doc = new_default_document();
    Auxiliary record = new_auxiliary(AuxiliaryKind::AcdsRecord);
    record.handle = 0x97;
    Auxiliary schema = new_auxiliary(AuxiliaryKind::AcdsSchema);
    schema.handle = 0x98;
    for (const Auxiliary& a : {record, schema}) doc.set_object(a.handle, CadObject(a));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back);
    for (const Auxiliary& a : {record, schema}) {
      const CadObject* o = back->object(a.handle);
      const Auxiliary* got = o != nullptr ? o->get_if<Auxiliary>() : nullptr;
      ASSERT_NE(got, nullptr) << a.handle;
      EXPECT_EQ(got->kind, a.kind);
    }
  }
}

// A break data record names its owner as an offset below its own handle (0xC, the
// byte count, the difference), an owner above it as a soft pointer; its body is the
// value, the break points in their record order, then its two references.
TEST(DwgObjectWriter, BreakDataOwnerOffsetAndBody) {
  struct Case {
    Handle owner;
    Bytes head;  // the first bytes of the handle stream
  };
  for (const Case& c : {Case{0x29F, {0xC1, 0x01}}, Case{0x2B0, {0x42, 0x02, 0xB0}}}) {
    SCOPED_TRACE(c.owner);
    CadDocument doc = new_default_document();
    doc.version = DwgVersion::AC1015;
    Auxiliary breaks = new_auxiliary(AuxiliaryKind::BreakData);
    breaks.handle = 0x2A0;
    breaks.owner_handle = c.owner;
    BreakData& b = std::get<BreakData>(breaks.data);
    b.value_70 = 5;
    b.references = {{{1, 2, 3}, {4, 5, 6}, 7, 90000, 8, true, 70000, 9}};
    doc.set_object(breaks.handle, CadObject(breaks));
    auto out = write_dwg_document(doc, nullptr);
    ASSERT_EQ(out.index(), 0u) << format_error(std::get<CadError>(out));
    const auto records = records_of(std::get<Bytes>(out));
    ASSERT_EQ(records.count(0x2A0), 1u);
    const WrittenRecord& w = records.at(0x2A0);
    auto r = record_fields(w, 0x2A0);
    EXPECT_EQ(r->read_bitshort(), 5);
    EXPECT_EQ(r->read_bitlong(), 1);
    EXPECT_EQ(r->read_bitshort(), 7);
    EXPECT_TRUE(r->read_bit());
    EXPECT_EQ(r->read_bitlong(), 90000);
    EXPECT_EQ(r->read_bitshort(), 8);
    EXPECT_EQ(r->read_bitlong(), 70000);
    EXPECT_EQ(r->read_3bd(), (Vector3{1, 2, 3}));
    EXPECT_EQ(r->read_3bd(), (Vector3{4, 5, 6}));
    EXPECT_EQ(r->read_bitshort(), 9);
    EXPECT_FALSE(r->failed());
    // The handle stream begins where the record's data ends.
    BitReader size(w.body.data(), w.body.size(), DwgVersion::AC1015);
    size.read_object_type();
    const std::uint64_t data_end = size.read_raw_long();
    EXPECT_EQ(r->position(), data_end);
    ASSERT_GE(w.body.size() * 8, data_end + 8 * c.head.size());
    BitReader h(w.body.data(), w.body.size(), DwgVersion::AC1015);
    h.seek_bit(data_end);
    Bytes head;
    for (std::size_t i = 0; i < c.head.size(); ++i) head.push_back(h.read_byte());
    EXPECT_EQ(head, c.head);
    // Then no reactors, the null extension dictionary of an AC1015 record and the two
    // references, none here.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.read_handle().value, 0u) << i;
    EXPECT_FALSE(h.failed());
  }
}

// A solid's history names the object it hangs off as a hard owner when that is an
// evaluation graph, and as a hard pointer when it is another object or names none
// (a reference to nothing written goes out as none).
TEST(DwgObjectWriter, SolidHistoryOwnerCodeFollowsTheOwnersKind) {
  struct Case {
    Handle history;
    Handle owner;
    std::uint8_t code;
    Handle written;
  };
  const Case cases[] = {
      {0x2B0, 0x2A0, 3, 0x2A0},  // the evaluation graph
      {0x2B1, 0x2B0, 4, 0x2B0},  // another history: a dynamic-block object of another kind
      {0x2B2, 0x2FF, 4, 0},      // no object
  };
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1015;
  DynamicBlockObject graph;
  graph.handle = 0x2A0;
  graph.dxf_name = "ACAD_EVALUATION_GRAPH";
  graph.class_name = "AcDbEvalGraph";
  graph.data.kind = DynamicBlockKind::EvaluationGraph;
  graph.data.payload = BlockEvaluationGraph{};
  doc.set_object(graph.handle, CadObject(graph));
  for (const Case& c : cases) {
    DynamicBlockObject o;
    o.handle = c.history;
    o.owner_handle = c.owner;
    o.dxf_name = "ACSH_HISTORY_CLASS";
    o.class_name = "AcDbShHistory";
    o.data.kind = DynamicBlockKind::SolidHistory;
    SolidHistory h;
    h.major = 1;
    h.minor = 2;
    h.owner = c.owner;
    h.history_node_id = 9;
    h.record_history = true;
    o.data.payload = h;
    doc.set_object(o.handle, CadObject(o));
  }
  const auto records = written_records(doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.history);
    ASSERT_EQ(records.count(c.history), 1u);
    const WrittenRecord& w = records.at(c.history);
    auto r = record_fields(w, c.history);
    EXPECT_EQ(r->read_bitlong(), 1);
    EXPECT_EQ(r->read_bitlong(), 2);
    EXPECT_EQ(r->read_bitlong(), 9);
    EXPECT_FALSE(r->read_bit());
    EXPECT_TRUE(r->read_bit());
    EXPECT_FALSE(r->failed());
    // The handle stream: the record's owner, the null extension dictionary of an
    // AC1015 record, then the history's owner.
    BitReader size(w.body.data(), w.body.size(), DwgVersion::AC1015);
    size.read_object_type();
    BitReader h(w.body.data(), w.body.size(), DwgVersion::AC1015);
    h.seek_bit(size.read_raw_long());
    h.read_handle();
    EXPECT_EQ(h.read_handle().value, 0u);
    const HandleRef owner = h.read_handle();
    EXPECT_EQ(owner.code, c.code);
    EXPECT_EQ(owner.value, c.written);
    EXPECT_FALSE(h.failed());
  }
}

// A break data record without reactors or an extension dictionary of its own is
// written with those the drawing files for its handle.
TEST(DwgObjectWriter, BreakDataTakesTheReactorsAndDictionaryFiledForIt) {
  CadDocument doc = new_default_document();
  Auxiliary breaks = new_auxiliary(AuxiliaryKind::BreakData);
  breaks.handle = 0x2A0;
  breaks.owner_handle = doc.header.named_objects_dictionary_handle;
  doc.set_object(breaks.handle, CadObject(breaks));
  Dictionary own;
  own.handle = 0x2A1;
  own.owner_handle = breaks.handle;
  doc.set_object(own.handle, CadObject(own));
  doc.reactors[breaks.handle] = {own.handle};
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018}) {
    auto back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    const CadObject* o = back->object(0x2A0);
    const Auxiliary* a = o != nullptr ? o->get_if<Auxiliary>() : nullptr;
    ASSERT_NE(a, nullptr) << dwg_version_code(v);
    EXPECT_EQ(a->kind, AuxiliaryKind::BreakData);
    EXPECT_EQ(a->reactors, std::vector<Handle>{0x2A1}) << dwg_version_code(v);
    EXPECT_EQ(a->xdictionary_handle, std::optional<Handle>(0x2A1)) << dwg_version_code(v);
  }
}

// A record whose writer gives no extension dictionary of its own has the one the
// drawing files for its handle, else the dictionary an object that is not a
// dictionary owns (the lowest-numbered of two); a dictionary owned by a dictionary
// is an entry, never an extension dictionary. A record without reactors of its own
// has those the drawing files for it; one with its own keeps them.
TEST(DwgObjectWriter, RecordsWithoutTheirOwnHeaderReferencesTakeThoseTheDrawingFiles) {
  CadDocument doc = new_default_document();
  const Handle nod = doc.header.named_objects_dictionary_handle;
  auto add_xrecord = [&](Handle h, std::vector<Handle> reactors) {
    XRecord x;
    x.handle = h;
    x.owner_handle = nod;
    x.reactors = std::move(reactors);
    doc.set_object(h, CadObject(x));
  };
  auto add_dictionary = [&](Handle h, Handle owner) {
    Dictionary d;
    d.handle = h;
    d.owner_handle = owner;
    doc.set_object(h, CadObject(d));
  };
  add_xrecord(0x2B0, {});  // filed in the map
  add_dictionary(0x2B1, 0x2B0);
  doc.xdictionary_map[0x2B0] = 0x2B1;
  doc.reactors[0x2B0] = {0x2B1};
  add_xrecord(0x2C0, {nod});  // owns two dictionaries, files none
  add_dictionary(0x2C3, 0x2C0);
  add_dictionary(0x2C2, 0x2C0);
  doc.reactors[0x2C0] = {0x2C3};
  add_dictionary(0x2D0, nod);  // owns one, under a dictionary
  add_dictionary(0x2D1, 0x2D0);
  struct Case {
    Handle record;
    std::optional<Handle> xdictionary;
    std::vector<Handle> reactors;
  };
  const Case cases[] = {{0x2B0, 0x2B1, {0x2B1}}, {0x2C0, 0x2C2, {nod}}, {0x2D0, std::nullopt, {}}};
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    auto back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    for (const Case& c : cases) {
      const CadObject* o = back->object(c.record);
      ASSERT_NE(o, nullptr) << dwg_version_code(v) << " " << c.record;
      const auto filed = back->xdictionary_map.find(c.record);
      const std::optional<Handle> read =
          o->own_xdictionary() ? o->own_xdictionary()
          : filed != back->xdictionary_map.end() ? std::optional<Handle>(filed->second)
                                                 : std::nullopt;
      EXPECT_EQ(read, c.xdictionary) << dwg_version_code(v) << " " << c.record;
      const auto reactors = back->reactors.find(c.record);
      std::vector<Handle> got = std::visit([](const auto& x) { return x.reactors; }, o->value());
      if (got.empty() && reactors != back->reactors.end()) got = reactors->second;
      EXPECT_EQ(got, c.reactors) << dwg_version_code(v) << " " << c.record;
    }
  }
}

// Extended data a read kept only as bytes (no item understood) go back with their
// object, on the side of AC1021 the drawing was read from; bytes kept for an
// application the writer writes values of itself (a layer's description under
// "AcAecLayerStandard") give way to those values.
TEST(DwgObjectWriter, ExtendedDataKeptOnlyAsBytes) {
  CadDocument doc = new_default_document();
  AppIdRecord kept_app, standard;
  kept_app.name = "KEPT";
  kept_app.handle = 0x2E0;
  standard.name = "AcAecLayerStandard";
  standard.handle = 0x2F0;
  doc.app_ids.insert(kept_app);
  doc.app_ids.insert(standard);
  Dictionary d;
  d.handle = 0x2E1;
  d.owner_handle = doc.header.named_objects_dictionary_handle;
  doc.set_object(d.handle, CadObject(d));
  doc.extended_data[d.handle].raw_dwg_eed.push_back({kept_app.handle, {99, 7}});
  LayerRecord layer;
  layer.name = "WALLS";
  layer.handle = 0x2F1;
  layer.description = "Murs porteurs";
  doc.layers.insert(layer);
  doc.extended_data[layer.handle].raw_dwg_eed.push_back({standard.handle, {99, 7}});
  doc.source_version = DwgVersion::AC1018;
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    auto back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back);
    const AppIdRecord* kept = back->app_ids.get("KEPT");
    ASSERT_NE(kept, nullptr);
    const auto x = back->extended_data.find(d.handle);
    ASSERT_NE(x, back->extended_data.end());
    ASSERT_EQ(x->second.raw_dwg_eed.size(), 1u);
    EXPECT_EQ(x->second.raw_dwg_eed[0].first, kept->handle);
    EXPECT_EQ(x->second.raw_dwg_eed[0].second, (std::vector<std::uint8_t>{99, 7}));
    const LayerRecord* walls = back->layers.get("WALLS");
    ASSERT_NE(walls, nullptr);
    EXPECT_EQ(walls->description, "Murs porteurs");
    const auto lx = back->extended_data.find(walls->handle);
    if (lx != back->extended_data.end()) EXPECT_TRUE(lx->second.raw_dwg_eed.empty());
  }
}

// Dictionary entries naming objects that are not written drop out, so the count
// always matches what follows; entries naming written objects are queued and
// written after their dictionary.
TEST(DwgObjectWriter, DictionaryKeepsOnlyWrittenEntries) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1015;
  const Handle nod = doc.header.named_objects_dictionary_handle;
  Dictionary root;
  root.handle = nod;
  root.entries = {{"ACAD_MLINESTYLE", 0x80}, {"NOTHING", 0}, {"MY_RECORD", 0x81}, {"DANGLING", 0x999}};
  if (const CadObject* existing = doc.object(nod)) {
    if (const auto* d = existing->get_if<Dictionary>()) {
      for (const auto& e : d->entries) {
        if (e.first != "ACAD_MLINESTYLE") root.entries.push_back(e);
      }
    }
  }
  doc.set_object(nod, root);
  Dictionary styles;
  styles.handle = 0x80;
  styles.owner_handle = nod;
  styles.entries = {{"Standard", 0x82}};
  styles.hard_owner_flag = 1;
  doc.set_object(styles.handle, styles);
  UnknownObject network;  // a kind the writer leaves out
  network.handle = 0x81;
  network.owner_handle = nod;
  network.dxf_name = "ACME_CUSTOM_OBJECT";  // a registered class without a writer
  network.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{{330, handle_hex(nod)}};
  doc.set_object(network.handle, network);
  MLineStyle standard = MLineStyle::standard();
  standard.handle = 0x82;
  standard.owner_handle = 0x80;
  doc.set_object(standard.handle, standard);
  auto out = write_dwg_document(doc, nullptr);
  ASSERT_EQ(out.index(), 0u) << format_error(std::get<CadError>(out));
  const auto records = records_of(std::get<Bytes>(out));
  ASSERT_TRUE(records.count(0x82) != 0 && records.at(0x82).type == 73);
  EXPECT_EQ(records.count(0x81), 0u);  // the object is not written
  DwgReader reader;
  reader.data = std::get<Bytes>(out);
  auto back = read_dwg_document(reader);
  ASSERT_EQ(back.index(), 0u);
  const CadDocument& again = std::get<0>(back).first;
  ASSERT_NE(again.object(nod), nullptr);
  const auto& entries = again.object(nod)->get_if<Dictionary>()->entries;
  EXPECT_TRUE(Dictionary::find_entry(entries, "ACAD_MLINESTYLE") == std::optional<Handle>(0x80));
  EXPECT_FALSE(Dictionary::find_entry(entries, "NOTHING").has_value());
  EXPECT_FALSE(Dictionary::find_entry(entries, "MY_RECORD").has_value());
  EXPECT_FALSE(Dictionary::find_entry(entries, "DANGLING").has_value());
  EXPECT_TRUE(Dictionary::find_entry(entries, "ACAD_GROUP").has_value());  // made for the header
  ASSERT_NE(again.object(0x80), nullptr);
  const auto* back_styles = again.object(0x80)->get_if<Dictionary>();
  ASSERT_NE(back_styles, nullptr);
  EXPECT_EQ(back_styles->entries, styles.entries);
  EXPECT_EQ(back_styles->hard_owner_flag, 1);
}

// The root's entries of the dictionaries that R13 and R14 lack stay in a file of
// AC1015 or later whatever the drawing came from: an R14 file, a newer one or DXF.
TEST(DwgObjectWriter, NewerDictionaryNamesStayFromAC1015) {
  const struct {
    DwgVersion target;
    DwgVersion source;
  } cases[] = {{DwgVersion::AC1015, DwgVersion::AC1014},
               {DwgVersion::AC1015, DwgVersion::Unknown},
               {DwgVersion::AC1018, DwgVersion::AC1014},
               {DwgVersion::AC1032, DwgVersion::AC1018}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(dwg_version_code(c.target)) + " from " + std::string(dwg_version_code(c.source)));
    CadDocument doc = new_default_document();
    doc.source_version = c.source;
    const Handle nod = doc.header.named_objects_dictionary_handle;
    Dictionary root = *doc.object(nod)->get_if<Dictionary>();
    std::erase_if(root.entries, [](const auto& e) { return e.first == "ACAD_VISUALSTYLE"; });
    root.entries.push_back({"ACAD_VISUALSTYLE", 0x90});
    root.entries.push_back({"Acad_VisualStyle", 0x91});
    doc.set_object(nod, root);
    for (const Handle h : {Handle{0x90}, Handle{0x91}}) {
      Dictionary own;
      own.handle = h;
      own.owner_handle = nod;
      doc.set_object(h, own);
    }
    const CadDocument again = written_and_read(doc, c.target);
    ASSERT_NE(again.object(nod), nullptr);
    const auto& entries = again.object(nod)->get_if<Dictionary>()->entries;
    const auto has = [&](const char* name, Handle h) {
      return std::find(entries.begin(), entries.end(), std::pair<std::string, Handle>{name, h}) != entries.end();
    };
    EXPECT_TRUE(has("ACAD_VISUALSTYLE", 0x90));
    EXPECT_TRUE(has("Acad_VisualStyle", 0x91));
  }
}

using testing::object_of_pairs;

// A dimension's dependency body and a dependency on geometry kept as pairs go to DWG
// and back with every value, under the names a DXF read gives them (the body also
// under the class table's spelling). From AC1027 a sub-entity class stands as a kind.
TEST(DwgObjectWriter, AssociativeRecordsFromPairs) {
  using Pairs = std::vector<std::pair<std::int32_t, std::string>>;
  const Pairs body = {{100, "AcDbAssocDependencyBody"}, {90, "1"}, {100, "AcDbImpAssocDimDependencyBodyBase"},
                      {90, "2"}, {1, "d1"}, {100, "AcDbAssocDimDependencyBody"}, {90, "3"}};
  const Pairs geometry = {{100, "AcDbAssocDependency"}, {90, "2"}, {90, "1"}, {290, "1"}, {290, "0"}, {290, "1"},
                          {290, "1"}, {90, "2147483647"}, {330, "0"}, {290, "0"}, {330, "0"}, {330, "0"},
                          {360, "0"}, {90, "1"}, {100, "AcDbAssocGeomDependency"}, {90, "0"}, {290, "1"},
                          {1, "AcDbAssocSingleEdgePersSubentId"}, {90, "0"}, {90, "-1003"}, {90, "3"}, {290, "1"}};
  struct Case {
    const char* name;
    const char* read_as;
    const Pairs* pairs;
  };
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (const Case& c : {Case{"ACDBASSOCDIMDEPENDENCYBODY", "ACDBASSOCDIMDEPENDENCYBODY", &body},
                          Case{"ASSOCDIMDEPENDENCYBODY", "ACDBASSOCDIMDEPENDENCYBODY", &body},
                          Case{"ACDBASSOCGEOMDEPENDENCY", "ACDBASSOCGEOMDEPENDENCY", &geometry}}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + " " + c.name);
      CadDocument doc = new_default_document();
      doc.version = v;
      const Handle nod = doc.header.named_objects_dictionary_handle;
      doc.set_object(0x91, object_of_pairs(0x91, nod, c.name, *c.pairs));
      const CadDocument again = written_and_read(doc, v);
      const UnknownObject* back = kept_object(again, 0x91);
      ASSERT_TRUE(back != nullptr && back->raw_dxf_codes);
      EXPECT_EQ(back->dxf_name, c.read_as);
      EXPECT_EQ(back->owner_handle, nod);
      EXPECT_EQ(body_of(*back), *c.pairs);
    }
  }
}

// Table content pairs kept as an object of a drawing of version v, written and read
// back: the content its pairs then give.
TableContentData table_content_written_as(const DxfPairs& pairs, DwgVersion v) {
  CadDocument doc = new_default_document();
  doc.version = v;
  doc.set_object(0x91, object_of_pairs(0x91, doc.header.named_objects_dictionary_handle, "TABLECONTENT", pairs));
  const CadDocument again = written_and_read(doc, v);
  const UnknownObject* back = kept_object(again, 0x91);
  EXPECT_TRUE(back != nullptr && back->raw_dxf_codes);
  if (back == nullptr || !back->raw_dxf_codes) return {};
  return table_content_of_pairs(body_of(*back), v >= DwgVersion::AC1021 ? DwgVersion::AC1021 : DwgVersion::AC1018);
}

// A table content kept as pairs in either layout of its values (before AC1021 and
// from it, both closing each value with its end marker) is written with the values
// of its cells and custom data.
TEST(DwgObjectWriter, TableContentValuesInEitherLayout) {
  const TableContentData content = testing::one_cell_with_values("abc");
  for (const DwgVersion layout : {DwgVersion::AC1018, DwgVersion::AC1021}) {
    DxfPairs pairs;
    append_table_content_pairs(content, layout, pairs);
    for (const DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
      SCOPED_TRACE(std::string(dwg_version_code(layout)) + " pairs written as " + std::string(dwg_version_code(v)));
      const TableContentData read = table_content_written_as(pairs, v);
      ASSERT_EQ(read.rows.size(), 1u);
      ASSERT_EQ(read.rows[0].cells.size(), 1u);
      const TableCell& c = read.rows[0].cells[0];
      ASSERT_EQ(c.contents.size(), 1u);
      EXPECT_EQ(c.contents[0].value.text, "abc");
      ASSERT_EQ(c.custom_data_items.size(), 1u);
      EXPECT_EQ(c.custom_data_items[0].name, "k");
      EXPECT_EQ(c.custom_data_items[0].value.numeric_value, 7.0);
    }
  }
}

// A table content kept as pairs is written with its merged ranges held to the grid:
// a range past the last row is cut to it; a single cell, a range outside the grid or
// a repeated range is no merge.
TEST(DwgObjectWriter, TableContentMergedRangesHeldToTheGrid) {
  TableContentData content;
  content.columns.resize(2);
  content.rows.resize(2);
  for (TableRow& row : content.rows) row.cells.resize(2);
  content.merged_ranges = {{0, 0, 5, 1}, {1, 1, 1, 1}, {0, 0, 5, 1}, {3, 0, 3, 1}};
  DxfPairs pairs;
  append_table_content_pairs(content, DwgVersion::AC1021, pairs);
  for (const DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    const TableContentData read = table_content_written_as(pairs, v);
    EXPECT_EQ(read.merged_ranges, (std::vector<CellRange>{{0, 0, 1, 1}}));
  }
}

// An associative network whose pairs count more references than they hold (a damaged
// or hostile DXF) is written with the counts of the references that are there: the
// record reads back whole instead of failing on its counts.
TEST(DwgObjectWriter, AssociativeListCountsFollowTheReferencesPresent) {
  using Pairs = std::vector<std::pair<std::int32_t, std::string>>;
  auto network = [](const char* dependencies, const char* params, const char* actions, const char* handles) {
    return Pairs{{100, "AcDbAssocAction"}, {90, "2"}, {90, "0"}, {330, "0"}, {360, "0"}, {90, "0"}, {90, "0"},
                 {90, dependencies}, {360, "0"}, {330, "0"}, {90, "0"}, {90, params}, {360, "0"}, {90, "0"},
                 {90, "0"}, {100, "AcDbAssocNetwork"}, {90, "0"}, {90, "0"}, {90, actions}, {360, "0"},
                 {90, handles}};
  };
  const Pairs damaged = network("5", "1000000", "2147483647", "-1");
  const Pairs whole = network("2", "1", "1", "0");
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    CadDocument doc = new_default_document();
    doc.version = v;
    const Handle nod = doc.header.named_objects_dictionary_handle;
    doc.set_object(0x91, object_of_pairs(0x91, nod, "ACDBASSOCNETWORK", damaged));
    const CadDocument again = written_and_read(doc, v);
    const UnknownObject* back = kept_object(again, 0x91);
    ASSERT_TRUE(back != nullptr && back->raw_dxf_codes);
    EXPECT_EQ(body_of(*back), whole);
  }
}

// A table of typed values kept as pairs goes to DWG and back column by column, one
// column of each type; the xrecord a row owns is written with it.
TEST(DwgObjectWriter, DataTableFromPairs) {
  using Pairs = std::vector<std::pair<std::int32_t, std::string>>;
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    CadDocument doc = new_default_document();
    doc.version = v;
    const Handle nod = doc.header.named_objects_dictionary_handle;
    const Pairs body = {{100, "AcDbDataTable"}, {70, "2"}, {90, "6"}, {91, "2"}, {1, "cells"},
                        {92, "1"}, {2, "n"}, {93, "7"}, {93, "4294967295"},
                        {92, "2"}, {2, "x"}, {40, "1127"}, {40, "0.5"},
                        {92, "3"}, {2, "t"}, {3, "a"}, {3, ""},
                        {92, "4"}, {2, "p"}, {10, "1"}, {20, "2"}, {30, "3"}, {10, "0"}, {20, "0"}, {30, "0"},
                        {92, "5"}, {2, "s"}, {331, handle_hex(nod)}, {331, "0"},
                        {92, "6"}, {2, "o"}, {360, "93"}, {360, "0"}};
    doc.set_object(0x92, object_of_pairs(0x92, nod, "ACDBDATATABLE", body));
    XRecord row;
    row.handle = 0x93;
    row.owner_handle = 0x92;
    doc.set_object(row.handle, row);
    const CadDocument again = written_and_read(doc, v);
    EXPECT_NE(again.object(0x93), nullptr);
    const UnknownObject* back = kept_object(again, 0x92);
    ASSERT_TRUE(back != nullptr && back->raw_dxf_codes);
    EXPECT_EQ(body_of(*back), body);
  }
}

// The body that a data table of the model, named in the drawing's dictionary, comes
// back with from a DWG file of version v (none when the table is not kept).
std::vector<std::pair<std::int32_t, std::string>> data_table_written_and_read(CadDocument doc, const DataTable& t,
                                                                               DwgVersion v) {
  StubObject st;
  st.kind = StubObjectKind::DataTable;
  st.handle = 0x92;
  st.owner_handle = doc.header.named_objects_dictionary_handle;
  st.data = t;
  doc.set_object(st.handle, st);
  name_object(doc, "TABLE", st.handle);
  const CadDocument again = written_and_read(doc, v);
  const UnknownObject* back = kept_object(again, 0x92);
  if (back == nullptr || !back->raw_dxf_codes) return {};
  EXPECT_EQ(back->dxf_name, "DATATABLE");
  return body_of(*back);
}

// A typed table as a DXF read makes it (columns of types 1 to 5) goes to DWG and
// comes back with every cell; a reference to a record not written comes back as none.
TEST(DwgObjectWriter, DataTableFromModel) {
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    const CadDocument doc = new_default_document();
    const Handle nod = doc.header.named_objects_dictionary_handle;
    DataTable t;
    t.flags = 2;
    t.row_count = 2;
    t.name = "cells";
    auto column = [&](std::uint32_t type, const char* name, std::vector<DataTableCell> cells) {
      t.columns.push_back(DataTableColumn{type, name, std::move(cells)});
    };
    DataTableCell a, b;
    a.integer = 7;
    b.integer = 0xFFFFFFFFu;
    column(1, "n", {a, b});
    a = b = {};
    a.real = 1127.0;
    b.real = 0.5;
    column(2, "x", {a, b});
    a = b = {};
    a.text = "eins";
    column(3, "t", {a, b});
    a = b = {};
    a.point = {1, 2, 3};
    column(4, "p", {a, b});
    a = b = {};
    a.handle = nod;
    b.handle = 0x7777;
    column(5, "s", {a, b});
    using Pairs = std::vector<std::pair<std::int32_t, std::string>>;
    EXPECT_EQ(data_table_written_and_read(doc, t, v), (Pairs{{100, "AcDbDataTable"}, {70, "2"}, {90, "5"}, {91, "2"}, {1, "cells"},
                                     {92, "1"}, {2, "n"}, {93, "7"}, {93, "4294967295"},
                                     {92, "2"}, {2, "x"}, {40, "1127"}, {40, "0.5"},
                                     {92, "3"}, {2, "t"}, {3, "eins"}, {3, ""},
                                     {92, "4"}, {2, "p"}, {10, "1"}, {20, "2"}, {30, "3"}, {10, "0"}, {20, "0"}, {30, "0"},
                                     {92, "5"}, {2, "s"}, {331, handle_hex(nod)}, {331, "0"}}));
  }
}

// A table without rows may hold columns of the types 7 to 11, which have no cells:
// written to DWG and read back, it keeps each column with its own type.
TEST(DwgObjectWriter, DataTableWithoutRowsKeepsEveryColumnType) {
  for (const DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    DataTable t;
    t.name = "empty";
    t.columns = {DataTableColumn{3, "t", {}}, DataTableColumn{7, "seven", {}}, DataTableColumn{11, "eleven", {}}};
    using Pairs = std::vector<std::pair<std::int32_t, std::string>>;
    EXPECT_EQ(data_table_written_and_read(new_default_document(), t, v), (Pairs{{100, "AcDbDataTable"}, {70, "0"}, {90, "3"}, {91, "0"}, {1, "empty"},
                                     {92, "3"}, {2, "t"}, {92, "7"}, {2, "seven"}, {92, "11"}, {2, "eleven"}}));
  }
}

// A data table of a broken shape ends the write before any object goes out, with
// the error of the first table in handle order; a sound table beside it is no excuse.
TEST(DwgObjectWriter, BrokenDataTableEndsTheWrite) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1032;
  const Handle nod = doc.header.named_objects_dictionary_handle;
  auto table = [&](Handle h, std::uint32_t rows, std::vector<DataTableColumn> columns) {
    StubObject st;
    st.kind = StubObjectKind::DataTable;
    st.handle = h;
    st.owner_handle = nod;
    DataTable t;
    t.row_count = rows;
    t.name = "prices";
    t.columns = std::move(columns);
    st.data = t;
    doc.set_object(h, st);
  };
  table(0x90, 1, {DataTableColumn{1, "n", {DataTableCell{}}}});
  table(0x93, 3, {DataTableColumn{2, "Price", {DataTableCell{}, DataTableCell{}}}});
  table(0x95, 1, {DataTableColumn{7, "odd", {DataTableCell{}}}});
  table(0x97, 0, {DataTableColumn{7, "empty", {}}});  // a type without cells is written
  auto out = write_dwg_document(doc, nullptr);
  ASSERT_EQ(out.index(), 1u);
  EXPECT_EQ(format_error(std::get<CadError>(out)), "Invalid file format: DATATABLE column Price has 2 rows, expected 3");
  doc.take_object(0x93);
  out = write_dwg_document(doc, nullptr);
  ASSERT_EQ(out.index(), 1u);
  EXPECT_EQ(format_error(std::get<CadError>(out)), "Not implemented: DATATABLE cell type 7");
  doc.take_object(0x95);
  EXPECT_EQ(write_dwg_document(doc, nullptr).index(), 0u);
}

// libredwg's example_2004.dxf holds a table of 4 columns by 180 rows whose last
// column owns one xrecord a row: DXF to DWG keeps the table, its cells and every
// xrecord it owns.
TEST(DwgObjectWriter, DataTableOfExample2004Survives) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/libredwg/example_2004.dxf");
  std::ifstream in(path, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const std::optional<CadDocument> read = dxf_document(text);
  ASSERT_TRUE(read.has_value());
  for (const DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    const CadDocument again = written_and_read(*read, v);
    const UnknownObject* back = kept_object(again, 0xF48);
    ASSERT_TRUE(back != nullptr && back->raw_dxf_codes);
    EXPECT_EQ(back->dxf_name, "DATATABLE");
    const auto body = body_of(*back);
    std::vector<std::string> types;
    std::size_t owned = 0, found = 0;
    for (const auto& [code, value] : body) {
      if (code == 92) types.push_back(value);
      if (code != 360) continue;
      ++owned;
      const CadObject* o = again.object(std::stoull(value, nullptr, 16));
      const UnknownObject* kept = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
      if (o != nullptr && (o->get_if<XRecord>() != nullptr || (kept != nullptr && kept->dxf_name == "XRECORD"))) ++found;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"2", "1", "1", "6"}));
    EXPECT_EQ(owned, 180u);
    EXPECT_EQ(found, 180u);
  }
}

// A detail and a section view style: an AC1032 file holds their display name and
// flags after the recompute bit, an AC1027 file neither, and the fields after them
// read back in both.
TEST(DwgObjectWriter, ViewStyleDisplayNameAndFlagsOnlyInAC1032) {
  for (const DwgVersion v : {DwgVersion::AC1027, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    CadDocument doc = new_default_document();
    auto add = [&doc](const char* name, StubObjectKind kind, Handle h, StubObjectData data) {
      StubObject st;
      st.kind = kind;
      st.handle = h;
      st.owner_handle = doc.header.named_objects_dictionary_handle;
      st.data = std::move(data);
      doc.set_object(h, st);
      name_object(doc, name, h);
    };
    DetailViewStyle d;
    d.base.description = "Détail A";
    d.base.view_style_flags = 5;
    d.identifier_height = 0.3;
    d.model_edge = 2;
    add("DETAIL", StubObjectKind::DetailViewStyle, 0x93, d);
    SectionViewStyle s;
    s.base.description = "Section B";
    s.base.view_style_flags = 1;
    s.end_line_overshoot = 0.7;
    s.hatch_angles = {0.5, 1.0};
    add("SECTION", StubObjectKind::SectionViewStyle, 0x94, s);
    const CadDocument again = written_and_read(doc, v);
    const bool named = v >= DwgVersion::AC1032;
    // The style read back from the pairs the DWG read keeps.
    auto back = [&again](Handle h) {
      const UnknownObject* kept = kept_object(again, h);
      return kept != nullptr ? view_style_of_pairs(*kept) : std::nullopt;
    };
    const std::optional<StubObject> back_detail = back(0x93), back_section = back(0x94);
    ASSERT_TRUE(back_detail && back_section);
    const auto* bd = std::get_if<DetailViewStyle>(&back_detail->data);
    const auto* bs = std::get_if<SectionViewStyle>(&back_section->data);
    ASSERT_TRUE(bd != nullptr && bs != nullptr);
    EXPECT_EQ(bd->base.description, "Détail A");
    EXPECT_EQ(bd->base.view_style_flags, named ? 5u : 0u);
    EXPECT_DOUBLE_EQ(bd->identifier_height, 0.3);
    EXPECT_EQ(bd->model_edge, 2);
    EXPECT_EQ(bs->base.view_style_flags, named ? 1u : 0u);
    EXPECT_DOUBLE_EQ(bs->end_line_overshoot, 0.7);
    EXPECT_EQ(bs->hatch_angles, (std::vector<double>{0.5, 1.0}));
  }
}

// A layout's flags word is made from its flags whoever made it: one with every flag
// clear writes 0 (a sheet named "Model" 1024), one with print lineweights set 128.
TEST(DwgObjectWriter, LayoutFlagsWordFromItsFlags) {
  struct Case {
    const char* name;
    bool print_lineweights;
    int flags_written;
  };
  for (const Case& c : {Case{"Layout2", false, 0}, Case{"Model", false, 1024}, Case{"Layout2", true, 128}}) {
    SCOPED_TRACE(std::string(c.name) + (c.print_lineweights ? " lineweights" : ""));
    CadDocument doc = new_default_document();
    Layout l;
    l.handle = 0x9A;
    l.owner_handle = doc.header.named_objects_dictionary_handle;
    l.name = c.name;
    l.flags.print_lineweights = c.print_lineweights;
    std::map<Handle, WrittenRecord> records;
    auto fields = written_record_fields(doc, CadObject(l), l.handle, records);
    ASSERT_NE(fields, nullptr);
    BitReader& r = *fields;
    r.read_text();  // page setup name
    r.read_text();  // printer
    EXPECT_EQ(r.read_bitshort(), c.flags_written);
    EXPECT_FALSE(r.failed());
  }
}

// A layout as a DXF read keeps it: the page setup and the sheet in the record's
// order; the plot view name only up to AC1015, the shading fields from AC1018; a
// sheet named "Model" is marked as the model's whatever its flags say.
TEST(DwgObjectWriter, LayoutRecordFromDxfPairs) {
  struct Case {
    DwgVersion version;
    const char* name;
    int flags_written;
  };
  for (const Case& c : {Case{DwgVersion::AC1015, "Model", 0x8100 | 1024 | 16},
                        Case{DwgVersion::AC1018, "Model", 0x8100 | 1024 | 16},
                        Case{DwgVersion::AC1018, "MODEL", 0x8100 | 16}}) {
    SCOPED_TRACE(std::string(dwg_version_code(c.version)) + " " + c.name);
    CadDocument doc = new_default_document();
    doc.version = c.version;
    UnknownObject u;
    u.handle = 0x90;
    u.owner_handle = 0x0C;
    u.dxf_name = "LAYOUT";
    u.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{
        {330, "C"},          {100, "AcDbPlotSettings"}, {1, "setup"}, {2, "plotter.pc3"}, {4, "A4"},
        {6, "front"},        {40, "1.5"},  {41, "2.5"},  {42, "3.5"}, {43, "4.5"},  {44, "210"}, {45, "297"},
        {46, "0"},           {47, "0"},    {48, "0"},    {49, "0"},   {140, "0"},   {141, "0"}, {142, "1"},
        {143, "2"},          {70, "-32496"}, {72, "1"},  {73, "0"},   {74, "5"},    {7, "mono.ctb"}, {75, "16"},
        {147, "0.5"},        {76, "0"},    {77, "2"},    {78, "150"}, {148, "0"},   {149, "0"},
        {100, "AcDbLayout"}, {1, c.name},  {70, "1"},    {71, "3"},   {10, "0"},    {20, "0"},  {11, "420"},
        {21, "297"},         {12, "0"},    {22, "0"},    {32, "0"},   {14, "1"},    {24, "2"},  {34, "3"},
        {15, "4"},           {25, "5"},    {35, "6"},    {146, "0"},  {13, "0"},    {23, "0"},  {33, "0"},
        {16, "1"},           {26, "0"},    {36, "0"},    {17, "0"},   {27, "1"},    {37, "0"},  {76, "0"},
        {330, "1F"}};
    doc.set_object(u.handle, u);
    auto out = write_dwg_document(doc, nullptr);
    ASSERT_EQ(out.index(), 0u) << format_error(std::get<CadError>(out));
    const Bytes& bytes = std::get<Bytes>(out);
    if (c.version != DwgVersion::AC1015) {
      // Only the AC1015 container is walked here; the later one is checked by the reader.
      DwgReader reader;
      reader.data = bytes;
      auto back = read_dwg_document(reader);
      ASSERT_EQ(back.index(), 0u);
      EXPECT_EQ(std::get<0>(back).second.checksum_failures, 0u);
      EXPECT_EQ(std::get<0>(back).second.records_failed, 0u);
      continue;
    }
    const auto records = records_of(bytes);
    const auto it = records.find(0x90);
    ASSERT_NE(it, records.end());
    // An AC1015 layout is numbered through the file's LAYOUT class, as files of that
    // version number it (libredwg's example_2000.dwg, GDAL's line_r2000.dwg), not 82.
    DwgReader reader;
    reader.data = bytes;
    auto back = read_dwg_document(reader);
    ASSERT_EQ(back.index(), 0u);
    const ClassDefinition* layout_class = std::get<0>(back).first.classes.get_by_name("LAYOUT");
    ASSERT_NE(layout_class, nullptr);
    EXPECT_GE(it->second.type, 500);
    EXPECT_EQ(it->second.type, static_cast<std::uint16_t>(layout_class->class_number));
    BitReader r(it->second.body.data(), it->second.body.size(), c.version);
    r.read_object_type();
    r.read_raw_long();
    EXPECT_EQ(r.read_handle().value, 0x90u);
    EXPECT_EQ(r.read_bitshort(), 0);
    EXPECT_EQ(r.read_bitlong(), 0);
    EXPECT_EQ(r.read_text(), "setup");
    EXPECT_EQ(r.read_text(), "plotter.pc3");
    EXPECT_EQ(static_cast<std::uint16_t>(r.read_bitshort()), c.flags_written);
    for (double m : {1.5, 2.5, 3.5, 4.5, 210.0, 297.0}) EXPECT_DOUBLE_EQ(r.read_bitdouble(), m);
    EXPECT_EQ(r.read_text(), "A4");
    for (int i = 0; i < 2; ++i) r.read_bitdouble();
    EXPECT_EQ(r.read_bitshort(), 1);
    EXPECT_EQ(r.read_bitshort(), 0);
    EXPECT_EQ(r.read_bitshort(), 5);
    for (int i = 0; i < 4; ++i) r.read_bitdouble();
    EXPECT_EQ(r.read_text(), "front");
    EXPECT_DOUBLE_EQ(r.read_bitdouble(), 1.0);
    EXPECT_DOUBLE_EQ(r.read_bitdouble(), 2.0);
    EXPECT_EQ(r.read_text(), "mono.ctb");
    EXPECT_EQ(r.read_bitshort(), 16);
    EXPECT_DOUBLE_EQ(r.read_bitdouble(), 0.5);
    r.read_bitdouble();
    r.read_bitdouble();
    EXPECT_EQ(r.read_text(), c.name);
    EXPECT_EQ(r.read_bitshort(), 3);
    EXPECT_EQ(r.read_bitshort(), 1);
    r.read_3bd();
    r.read_2rd();
    const Vector2 lim = r.read_2rd();
    EXPECT_DOUBLE_EQ(lim.x, 420.0);
    EXPECT_DOUBLE_EQ(lim.y, 297.0);
    for (int i = 0; i < 3; ++i) r.read_3bd();
    r.read_bitdouble();
    r.read_bitshort();
    const Vector3 emin = r.read_3bd();
    const Vector3 emax = r.read_3bd();
    EXPECT_DOUBLE_EQ(emin.z, 3.0);
    EXPECT_DOUBLE_EQ(emax.x, 4.0);
    EXPECT_FALSE(r.failed());
  }
}


constexpr DwgVersion kObjectVersions[] = {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021,
                                          DwgVersion::AC1024, DwgVersion::AC1027, DwgVersion::AC1032};

// Writes the document in every version and reads it back, then writes and reads what
// came back; `check` sees both reads with their version.
template <class Check>
void check_read_backs(const CadDocument& doc, Check check) {
  for (DwgVersion v : kObjectVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const CadDocument twice = written_and_read(again, v);
    for (const CadDocument* back : {&again, &twice}) check(*back, v);
  }
}

// An extended record's values in every version: each laid out as its group code says,
// texts in the code page before AC1021 and in UTF-16 after, a binary value cut to 255
// bytes, an owner reference to an object the drawing does not hold written as none,
// codes a reader cannot walk past left out. Written again from what was read, the
// record stays the same.
TEST(DwgObjectWriter, ExtendedRecordValuesInEveryVersion) {
  CadDocument doc = new_default_document();
  const Handle layer0 = doc.layers.get("0")->handle;
  XRecord x;
  x.handle = 0x81;
  x.owner_handle = doc.header.named_objects_dictionary_handle;
  x.cloning_flag = 3;
  auto value = [&](std::int16_t code, XRecordValue::Type type) -> XRecordValue& {
    XRecordValue v;
    v.code = code;
    v.type = type;
    x.values.push_back(v);
    return x.values.back();
  };
  value(1, XRecordValue::Type::Text).text = "caf\xC3\xA9";
  value(40, XRecordValue::Type::Real).real = 2.5;
  value(70, XRecordValue::Type::Integer).integer = -7;
  value(90, XRecordValue::Type::Integer).integer = 70000;
  value(160, XRecordValue::Type::Integer).integer = std::int64_t{1} << 40;
  value(280, XRecordValue::Type::Integer).integer = 200;
  value(290, XRecordValue::Type::Integer).integer = 1;
  value(10, XRecordValue::Type::Point).point = {1, 2, 3};
  value(1100, XRecordValue::Type::Text).text = "no layout for this code";
  value(340, XRecordValue::Type::Handle).handle = layer0;
  value(360, XRecordValue::Type::Handle).handle = 0x999;
  value(41, XRecordValue::Type::Text).text = "0.125";  // a number kept as text
  value(310, XRecordValue::Type::Bytes).bytes.assign(300, 0xAB);
  doc.set_object(x.handle, x);
  name_object(doc, "MY_DATA", x.handle);
  const std::vector<std::pair<std::int32_t, std::string>> expected = {
      {1, "caf\xC3\xA9"}, {40, "2.5"}, {70, "-7"}, {90, "70000"}, {160, "1099511627776"}, {280, "200"},
      {290, "1"}, {10, "1"}, {20, "2"}, {30, "3"}, {340, handle_hex(layer0)}, {360, "0"}, {41, "0.125"},
      {310, ""}};
  std::string hex;  // the binary value cut to its first 255 bytes
  for (int i = 0; i < 255; ++i) hex += "AB";
  for (DwgVersion v : kObjectVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const UnknownObject* u = kept_object(again, x.handle);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->dxf_name, "XRECORD");
    EXPECT_EQ(u->owner_handle, x.owner_handle);
    EXPECT_TRUE(std::find(u->raw_dxf_codes->begin(), u->raw_dxf_codes->end(),
                          std::pair<std::int32_t, std::string>{280, "3"}) != u->raw_dxf_codes->end());
    const auto values = xrecord_values(*u);
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) EXPECT_EQ(values[i], expected[i]) << i;
    EXPECT_EQ(values.back(), (std::pair<std::int32_t, std::string>{310, hex}));
    // From the pairs it was read as, in the same version.
    const CadDocument twice = written_and_read(again, v);
    const UnknownObject* w = kept_object(twice, x.handle);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(xrecord_values(*w), xrecord_values(*u));
  }
}

// A record a read kept unchanged goes back with its block as read: the items after one
// no reader can walk stay, its texts move to the version's form, and its references
// keep the codes they were stored with, one beyond the pointer items included. Once its
// pairs change, it is written from them, its references still as they were read.
TEST(DwgObjectWriter, AnUnchangedExtendedRecordKeepsItsBlockAsRead) {
  CadDocument doc = new_default_document();
  const Handle layer0 = doc.layers.get("0")->handle;
  const Handle h = 0x81;
  using Block = std::vector<std::uint8_t>;
  auto handle_bytes = [](Handle v) {
    Block b;
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    return b;
  };
  auto joined = [](std::initializer_list<Block> parts) {
    Block out;
    for (const Block& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::string escaped = "caf\\U+00E9";
  const Block tail = {0x4C, 0x04, 0xDE, 0xAD, 0xBE, 0xEF};  // code 1100, then bytes no reader knows
  const Block as_1018 = joined({{1, 0, static_cast<std::uint8_t>(escaped.size()), 0, 30},
                                Block(escaped.begin(), escaped.end()),
                                {70, 0, 7, 0},
                                {0x54, 0x01},
                                handle_bytes(layer0),
                                tail});
  UnknownObject u = testing::object_of_pairs(h, doc.header.named_objects_dictionary_handle, "XRECORD",
                                             {{100, "AcDbXrecord"}, {280, "1"}, {1, "caf\xC3\xA9"}, {70, "7"},
                                              {340, handle_hex(layer0)}});
  auto as_read = std::make_shared<XRecordAsRead>();
  as_read->data = as_1018;
  as_read->references = {{layer0, 4}, {layer0, 3}};
  as_read->values_hash = xrecord_values_hash(*u.raw_dxf_codes);
  u.xrecord_as_read = as_read;
  doc.set_object(h, CadObject(u));
  name_object(doc, "MY_DATA", h);

  const CadDocument later = written_and_read(doc, DwgVersion::AC1024);
  const UnknownObject* read = kept_object(later, h);
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->xrecord_as_read, nullptr);
  const Block as_1024 = joined({{1, 0, 4, 0, 'c', 0, 'a', 0, 'f', 0, 0xE9, 0},
                                {70, 0, 7, 0},
                                {0x54, 0x01},
                                handle_bytes(layer0),
                                tail});
  EXPECT_EQ(read->xrecord_as_read->data, as_1024);
  EXPECT_EQ(read->xrecord_as_read->references, (std::vector<std::pair<Handle, std::uint8_t>>{{layer0, 4}, {layer0, 3}}));
  EXPECT_EQ(xrecord_values(*read), (std::vector<std::pair<std::int32_t, std::string>>{
                                       {1, "caf\xC3\xA9"}, {70, "7"}, {340, handle_hex(layer0)}}));

  // Back before AC1021 the text is in the drawing's code page again, the character
  // it holds written as itself.
  const CadDocument earlier = written_and_read(later, DwgVersion::AC1018);
  const UnknownObject* back = kept_object(earlier, h);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->xrecord_as_read, nullptr);
  EXPECT_EQ(back->xrecord_as_read->data,
            joined({{1, 0, 4, 0, 30, 'c', 'a', 'f', 0xE9}, {70, 0, 7, 0}, {0x54, 0x01}, handle_bytes(layer0), tail}));

  // A changed value: the record comes from its pairs, its references with the codes
  // they were read with.
  CadDocument changed = later;
  UnknownObject edited = *read;
  (*edited.raw_dxf_codes)[xrecord_values_begin(*edited.raw_dxf_codes) + 1].second = "8";
  changed.set_object(h, CadObject(edited));
  const CadDocument rewritten = written_and_read(changed, DwgVersion::AC1024);
  const UnknownObject* from_pairs = kept_object(rewritten, h);
  ASSERT_NE(from_pairs, nullptr);
  ASSERT_NE(from_pairs->xrecord_as_read, nullptr);
  EXPECT_EQ(from_pairs->xrecord_as_read->data,
            joined({{1, 0, 4, 0, 'c', 0, 'a', 0, 'f', 0, 0xE9, 0}, {70, 0, 8, 0}, {0x54, 0x01}, handle_bytes(layer0)}));
  EXPECT_EQ(from_pairs->xrecord_as_read->references,
            (std::vector<std::pair<Handle, std::uint8_t>>{{layer0, 4}, {layer0, 3}}));
}

// An extended record kept with its block as read queues its extension dictionary
// after what it references: the dictionary is written next, before the objects that
// no dictionary reaches. One whose stored record the raw exclusions name is written
// from its pairs, without the bytes only the block held.
TEST(DwgObjectWriter, AnExtendedRecordAsReadQueuesItsDictionaryAndYieldsToRawExclusions) {
  CadDocument doc = new_default_document();
  const Handle nod = doc.header.named_objects_dictionary_handle;
  const Handle h = 0x81, xdic = 0x90, loose = 0x85;
  const Bytes tail = {0x4C, 0x04, 0xDE, 0xAD, 0xBE, 0xEF};  // code 1100, then bytes no pair holds
  Bytes block = {70, 0, 7, 0};
  block.insert(block.end(), tail.begin(), tail.end());
  UnknownObject u = testing::object_of_pairs(h, nod, "XRECORD", {{100, "AcDbXrecord"}, {280, "1"}, {70, "7"}});
  u.xdictionary_handle = xdic;
  auto as_read = std::make_shared<XRecordAsRead>();
  as_read->data = block;
  as_read->values_hash = xrecord_values_hash(*u.raw_dxf_codes);
  u.xrecord_as_read = as_read;
  doc.set_object(h, CadObject(u));
  name_object(doc, "MY_DATA", h);
  Dictionary d;
  d.handle = xdic;
  d.owner_handle = h;
  d.hard_owner_flag = 1;
  doc.set_object(xdic, d);
  XRecord other;
  other.handle = loose;
  other.owner_handle = nod;
  doc.set_object(loose, other);
  doc.version = DwgVersion::AC1015;

  auto out = write_dwg_document(doc, nullptr);
  ASSERT_EQ(out.index(), 0u);
  const std::map<Handle, WrittenRecord> records = records_of(std::get<Bytes>(out));
  ASSERT_EQ(records.count(h) + records.count(xdic) + records.count(loose), 3u);
  EXPECT_LT(records.at(h).offset, records.at(xdic).offset);
  EXPECT_LT(records.at(xdic).offset, records.at(loose).offset);
  const CadDocument back = written_and_read(doc, DwgVersion::AC1015);
  const UnknownObject* kept = kept_object(back, h);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(kept->xrecord_as_read, nullptr);
  EXPECT_EQ(kept->xrecord_as_read->data, block);

  doc.raw_records[h] = {79, std::make_shared<RawRecord>(RawRecord{{1, 2}, 0, DwgVersion::AC1015})};
  setenv("DWGFORGE_RAW_ALL", "1", 1);
  setenv("DWGFORGE_RAW_EXCLUDE", "79", 1);
  const CadDocument excluded = written_and_read(doc, DwgVersion::AC1015);
  unsetenv("DWGFORGE_RAW_EXCLUDE");
  unsetenv("DWGFORGE_RAW_ALL");
  const UnknownObject* encoded = kept_object(excluded, h);
  ASSERT_NE(encoded, nullptr);
  ASSERT_NE(encoded->xrecord_as_read, nullptr);
  EXPECT_EQ(encoded->xrecord_as_read->data, (Bytes{70, 0, 7, 0}));
}

// Only the pointer and owner items (330 to 369) take references of the handle stream;
// a soft pointer item (390) before them keeps the handle of its data.
TEST(DwgObjectWriter, ExtendedRecordHandleItemsOutsideTheHandleStream) {
  CadDocument doc = new_default_document();
  const Handle layer0 = doc.layers.get("0")->handle;
  const Handle nod = doc.header.named_objects_dictionary_handle;
  XRecord x;
  x.handle = 0x81;
  x.owner_handle = nod;
  for (const auto& [code, h] : {std::pair<std::int16_t, Handle>{390, nod}, {340, layer0}, {1005, nod}, {330, nod}}) {
    XRecordValue v;
    v.code = code;
    v.type = XRecordValue::Type::Handle;
    v.handle = h;
    x.values.push_back(v);
  }
  doc.set_object(x.handle, x);
  name_object(doc, "REFS", x.handle);
  const std::vector<std::pair<std::int32_t, std::string>> expected = {
      {390, handle_hex(nod)}, {340, handle_hex(layer0)}, {1005, handle_hex(nod)}, {330, handle_hex(nod)}};
  for (DwgVersion v : kObjectVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const UnknownObject* u = kept_object(again, x.handle);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(xrecord_values(*u), expected);
  }
}

// The texts of a line type's text dashes, from DXF files of other projects, come back
// from the written file in every version, each at its dash.
TEST(DwgObjectWriter, LineTypeTextDashesInEveryVersion) {
  LUMETRA_REQUIRE_SHARED(root, "data/dxf");
  using Texts = std::map<std::string, std::vector<std::string>>;
  auto texts_of = [](const CadDocument& d) {
    Texts out;
    for (const auto& entry : d.line_types) {
      for (const LineTypeElement& el : entry.record.elements) {
        if (el.complex && (el.complex->type_flags & 2) != 0) out[ascii_upper(entry.record.name)].push_back(el.complex->text);
      }
    }
    return out;
  };
  for (const char* name : {"gdal/linetypes.dxf", "dxf-parser/extendeddata.dxf"}) {
    SCOPED_TRACE(name);
    std::ifstream in(root / name, std::ios::binary);
    std::optional<CadDocument> read = dxf_document(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(read.has_value());
    CadDocument doc = std::move(*read);
    // A second line type with a non-ASCII text and two texts in one pattern.
    LineTypeRecord extra;
    extra.name = "TWO_TEXTS";
    extra.handle = 0x7FF0;
    for (const char* text : {"GAS", "\xC3\x98 40"}) {
      LineTypeElement dash;
      dash.length = 0.5;
      extra.elements.push_back(dash);
      LineTypeElement gap;
      gap.length = -0.25;
      LineTypeComplex cx;
      cx.is_text = true;
      cx.type_flags = 2;
      cx.text = text;
      cx.style_handle = doc.text_styles.get("Standard") != nullptr ? doc.text_styles.get("Standard")->handle : kNoHandle;
      gap.complex = cx;
      extra.elements.push_back(gap);
    }
    extra.pattern_length = 1.5;
    doc.line_types.insert(extra);
    const Texts want = texts_of(doc);
    ASSERT_EQ(want.count("TWO_TEXTS"), 1u);
    ASSERT_GE(want.size(), 2u);
    for (DwgVersion v : testing::kWrittenVersions) {
      SCOPED_TRACE(std::string(dwg_version_code(v)));
      EXPECT_EQ(texts_of(written_and_read(doc, v)), want);
    }
  }
}

// A dash's kind is what the dash holds, not stale bits of its flags: a shape dash whose
// flags still say text (a DXF dash given 74 = 2 and then a shape number 75), one whose
// flags name neither kind, and a text dash without the text bit come back as they are,
// their flags naming their kind and rotation mode and keeping the bits above those.
TEST(DwgObjectWriter, LineTypeDashKindsFollowTheirContent) {
  CadDocument doc = new_default_document();
  const Handle standard = doc.text_styles.get("Standard")->handle;
  struct Case {
    LineTypeComplex given;
    std::int16_t flags;  // as read back
  };
  auto shape = [&](std::int16_t number, std::int16_t flags, bool absolute) {
    LineTypeComplex c;
    c.shape_number = number;
    c.type_flags = flags;
    c.absolute_rotation = absolute;
    c.style_handle = standard;
    return c;
  };
  LineTypeComplex text;
  text.is_text = true;
  text.text = "GAS";
  text.type_flags = 0x10;
  text.style_handle = standard;
  const std::vector<Case> cases = {{shape(132, 2, false), 4}, {shape(7, 1, true), 5}, {text, 0x12}};
  LineTypeRecord rec;
  rec.name = "KINDS";
  rec.handle = 0x7FF0;
  for (const Case& c : cases) {
    rec.elements.push_back({0.5, std::nullopt});
    rec.elements.push_back({-0.25, c.given});
  }
  rec.pattern_length = 0.75 * static_cast<double>(cases.size());
  doc.line_types.insert(rec);
  for (DwgVersion v : testing::kWrittenVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const LineTypeRecord* back = again.line_types.get("KINDS");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->elements.size(), 2 * cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(back->elements[2 * i].complex.has_value());
      const auto& got = back->elements[2 * i + 1].complex;
      ASSERT_TRUE(got.has_value());
      const LineTypeComplex& want = cases[i].given;
      EXPECT_EQ(got->type_flags, cases[i].flags);
      EXPECT_EQ(got->is_text, want.is_text);
      EXPECT_EQ(got->absolute_rotation, want.absolute_rotation);
      EXPECT_EQ(got->shape_number, want.shape_number);
      EXPECT_EQ(got->text, want.text);
    }
  }
}

// The limits of an extended record's values: a text keeps its first 65535 bytes (code
// page) or units (UTF-16); a record with no values writes an empty block.
TEST(DwgObjectWriter, ExtendedRecordLimits) {
  CadDocument doc = new_default_document();
  XRecord empty;
  empty.handle = 0x81;
  empty.owner_handle = doc.header.named_objects_dictionary_handle;
  doc.set_object(empty.handle, empty);
  name_object(doc, "EMPTY", empty.handle);
  XRecord longer = empty;
  longer.handle = 0x82;
  XRecordValue text;
  text.code = 300;
  text.text = std::string(70000, 'x');
  longer.values.push_back(text);
  doc.set_object(longer.handle, longer);
  name_object(doc, "LONG", longer.handle);
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    ASSERT_NE(kept_object(again, 0x81), nullptr);
    EXPECT_TRUE(xrecord_values(*kept_object(again, 0x81)).empty());
    ASSERT_NE(kept_object(again, 0x82), nullptr);
    EXPECT_EQ(xrecord_values(*kept_object(again, 0x82)),
              (std::vector<std::pair<std::int32_t, std::string>>{{300, std::string(65535, 'x')}}));
  }
}

// Image definitions and their reactors, raster and wipeout variables and underlay
// definitions, from their records and from the pairs a read keeps, in every version.
// A reactor's class version is always written as 0.
TEST(DwgObjectWriter, ImageRasterAndUnderlayDefinitions) {
  CadDocument doc = new_default_document();
  const Handle nod = doc.header.named_objects_dictionary_handle;
  ImageDefinition image;
  image.handle = 0x90;
  image.owner_handle = nod;
  image.file_name = "photos/ortho.tif";
  image.width_pixels = 4000;
  image.height_pixels = 3000;
  image.pixel_width = 0.25;
  image.pixel_height = 0.5;
  image.loaded = true;
  image.resolution_units = 5;
  image.reactors = {0x91};
  doc.set_object(image.handle, image);
  name_object(doc, "ORTHO", image.handle);
  ImageDefinitionReactor reactor;
  reactor.handle = 0x91;
  reactor.owner_handle = image.handle;
  reactor.class_version = 2;
  doc.set_object(reactor.handle, reactor);
  RasterVariables raster;
  raster.handle = 0x92;
  raster.owner_handle = nod;
  raster.frame_display = 0;
  raster.image_quality = 1;
  raster.units = 3;
  doc.set_object(raster.handle, raster);
  name_object(doc, "ACAD_IMAGE_VARS", raster.handle);
  WipeoutVariables wipeout;
  wipeout.handle = 0x93;
  wipeout.owner_handle = nod;
  wipeout.frame_display = 0;
  doc.set_object(wipeout.handle, wipeout);
  name_object(doc, "ACAD_WIPEOUT_VARS", wipeout.handle);
  UnderlayDefinition sheet;
  sheet.handle = 0x94;
  sheet.owner_handle = nod;
  sheet.kind = UnderlayType::Dwf;
  sheet.file = "plans/site.dwf";
  sheet.name = "Sheet 2";
  sheet.not_loaded = true;
  doc.set_object(sheet.handle, sheet);
  name_object(doc, "SHEET", sheet.handle);
  using Pairs = std::vector<std::pair<std::int32_t, std::string>>;
  const std::map<Handle, std::pair<std::string, Pairs>> expected = {
      {0x90, {"IMAGEDEF", {{100, "AcDbRasterImageDef"}, {90, "0"}, {1, "photos/ortho.tif"}, {10, "4000"}, {20, "3000"},
                           {11, "0.25"}, {21, "0.5"}, {280, "1"}, {281, "5"}}}},
      {0x91, {"IMAGEDEF_REACTOR", {{100, "AcDbRasterImageDefReactor"}, {90, "0"}}}},
      {0x92, {"RASTERVARIABLES", {{100, "AcDbRasterVariables"}, {90, "0"}, {70, "0"}, {71, "1"}, {72, "3"}}}},
      {0x93, {"WIPEOUTVARIABLES", {{100, "AcDbWipeoutVariables"}, {70, "0"}}}},
  };
  for (DwgVersion v : kObjectVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const CadDocument twice = written_and_read(again, v);
    for (const CadDocument* back : {&again, &twice}) {
      for (const auto& [h, want] : expected) {
        const UnknownObject* u = kept_object(*back, h);
        ASSERT_NE(u, nullptr) << std::hex << h;
        EXPECT_EQ(u->dxf_name, want.first);
        EXPECT_EQ(body_of(*u), want.second) << want.first;
      }
      EXPECT_EQ(kept_object(*back, 0x90)->reactors, std::vector<Handle>{0x91});
      EXPECT_EQ(kept_object(*back, 0x91)->owner_handle, Handle{0x90});
      // The underlay definition comes back as a definition, its mark in the flag alone.
      const CadObject* o = back->object(0x94);
      const UnderlayDefinition* u = o != nullptr ? o->get_if<UnderlayDefinition>() : nullptr;
      ASSERT_NE(u, nullptr);
      EXPECT_EQ(u->kind, UnderlayType::Dwf);
      EXPECT_EQ(u->file, "plans/site.dwf");
      EXPECT_EQ(u->name, "Sheet 2");
      EXPECT_TRUE(u->not_loaded);
      EXPECT_EQ(u->owner_handle, nod);
      EXPECT_EQ(back->extended_data.count(0x94), 0u);
    }
  }
}

// The unloaded underlay's marker: extended data of "ACAD" holding the text "NOLOAD",
// the code page as a zero byte and its number before AC1021, UTF-16 from AC1021. Read
// back in every version the definition is unloaded again, and a loaded one beside it
// stays loaded.
TEST(DwgObjectWriter, UnloadedUnderlayCarriesItsMarker) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    CadDocument doc = new_default_document();
    doc.version = v;
    UnderlayDefinition pdf;
    pdf.handle = 0x94;
    pdf.owner_handle = doc.header.named_objects_dictionary_handle;
    pdf.file = "a.pdf";
    pdf.name = "1";
    pdf.not_loaded = true;
    doc.set_object(pdf.handle, pdf);
    name_object(doc, "PDF", pdf.handle);
    UnderlayDefinition dgn;
    dgn.kind = UnderlayType::Dgn;
    dgn.handle = 0x95;
    dgn.owner_handle = doc.header.named_objects_dictionary_handle;
    dgn.file = "b.dgn";
    dgn.name = "Default";
    doc.set_object(dgn.handle, dgn);
    name_object(doc, "DGN", dgn.handle);
    auto out = write_dwg_document(doc, nullptr);
    ASSERT_EQ(out.index(), 0u);
    const Bytes& file = std::get<Bytes>(out);
    std::vector<std::uint8_t> marker = {0x00, 0x06, 0x00};
    const std::string noload = "NOLOAD";
    if (v < DwgVersion::AC1021) {
      marker.push_back(30);  // ANSI_1252
      marker.insert(marker.end(), noload.begin(), noload.end());
    } else {
      for (char c : noload) {
        marker.push_back(static_cast<std::uint8_t>(c));
        marker.push_back(0);
      }
    }
    if (v == DwgVersion::AC1015) {
      const auto records = records_of(file);
      ASSERT_EQ(records.count(0x94), 1u);
      const Bytes& body = records.at(0x94).body;
      // The record's data are bit-packed: look for the marker at every bit offset.
      bool found = false;
      for (std::size_t bit = 0; bit < 8 && !found; ++bit) {
        BitReader r(body.data(), body.size(), v);
        for (std::size_t k = 0; k < bit; ++k) r.read_bit();
        Bytes shifted;
        while (r.remaining() >= 8) shifted.push_back(r.read_byte());
        found = std::search(shifted.begin(), shifted.end(), marker.begin(), marker.end()) != shifted.end();
      }
      EXPECT_TRUE(found);
    }
    DwgReader reader;
    reader.data = file;
    auto back = read_dwg_document(reader);
    ASSERT_EQ(back.index(), 0u);
    EXPECT_EQ(std::get<0>(back).second.records_failed, 0u);
    const CadDocument& again = std::get<0>(back).first;
    const CadObject* pdf_back = again.object(pdf.handle);
    const CadObject* dgn_back = again.object(dgn.handle);
    ASSERT_TRUE(pdf_back != nullptr && pdf_back->get_if<UnderlayDefinition>() != nullptr);
    ASSERT_TRUE(dgn_back != nullptr && dgn_back->get_if<UnderlayDefinition>() != nullptr);
    EXPECT_TRUE(pdf_back->get_if<UnderlayDefinition>()->not_loaded);
    EXPECT_FALSE(dgn_back->get_if<UnderlayDefinition>()->not_loaded);
    EXPECT_EQ(dgn_back->get_if<UnderlayDefinition>()->kind, UnderlayType::Dgn);
  }
}

// A colour-book record under the handle, named in the drawing's named-object
// dictionary.
void add_book_colour(CadDocument& doc, Handle h, Color color, std::optional<std::string> book,
                     std::optional<std::string> name, const std::string& entry) {
  DbColor c;
  c.handle = h;
  c.owner_handle = doc.header.named_objects_dictionary_handle;
  c.color = color;
  c.book_name = std::move(book);
  c.color_name = std::move(name);
  doc.set_object(c.handle, c);
  name_object(doc, entry, c.handle);
}

// Sort tables (sort handles in the data stream, entities on the handle stream, in
// the table's order), scales and book colours, in every version.
TEST(DwgObjectWriter, SortTablesScalesAndBookColours) {
  CadDocument doc = new_default_document();
  const Handle nod = doc.header.named_objects_dictionary_handle;
  Line a, b;
  a.common.handle = 0xA0;
  b.common.handle = 0xA1;
  b.end = {1, 1, 0};
  doc.add_entity(Entity(a));
  doc.add_entity(Entity(b));
  BlockRecord* model_record = doc.block_records.get("*Model_Space");
  ASSERT_NE(model_record, nullptr);
  model_record->entity_handles = {0xA0, 0xA1};
  const Handle model = model_record->handle;
  SortEntitiesTable table;
  table.handle = 0xB0;
  table.owner_handle = nod;
  table.block_owner_handle = model;
  table.entries = {{0xA1, 0xC5}, {0xA0, 0xC6}, {0x777, 0xC7}};  // the last names no entity
  doc.set_object(table.handle, table);
  name_object(doc, "ORDER", table.handle);
  Scale scale = Scale::make("1:50", 1.0, 50.0);
  scale.handle = 0xB1;
  scale.owner_handle = nod;
  doc.set_object(scale.handle, scale);
  name_object(doc, "SCALE_1_50", scale.handle);
  add_book_colour(doc, 0xB2, Color::rgb(255, 128, 0), "BOOK", "ORANGE", "ORANGE");
  add_book_colour(doc, 0xB3, Color::from_index(5), "BOOK", std::nullopt, "BLUE");
  using Pairs = std::vector<std::pair<std::int32_t, std::string>>;
  for (DwgVersion v : kObjectVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const CadDocument twice = written_and_read(again, v);
    for (const CadDocument* back : {&again, &twice}) {
      const UnknownObject* t = kept_object(*back, 0xB0);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(body_of(*t), (Pairs{{100, "AcDbSortentsTable"}, {330, handle_hex(model)}, {331, "A1"}, {5, "C5"},
                                    {331, "A0"}, {5, "C6"}}));
      const UnknownObject* s = kept_object(*back, 0xB1);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(body_of(*s), (Pairs{{100, "AcDbScale"}, {70, "0"}, {300, "1:50"}, {140, "1"}, {141, "50"}, {290, "0"}}));
      const UnknownObject* c = kept_object(*back, 0xB2);
      const UnknownObject* p = kept_object(*back, 0xB3);
      ASSERT_NE(c, nullptr);
      ASSERT_NE(p, nullptr);
      if (v >= DwgVersion::AC1018) {
        EXPECT_EQ(body_of(*c), (Pairs{{100, "AcDbColor"}, {62, std::to_string(Color::rgb(255, 128, 0).to_aci())},
                                      {420, std::to_string(0xFF8000)}, {430, "BOOK$ORANGE"}}));
        EXPECT_EQ(body_of(*p), (Pairs{{100, "AcDbColor"}, {62, "5"}, {430, "BOOK$"}}));
      } else {
        // Up to AC1015 only the nearest palette index.
        EXPECT_EQ(body_of(*c), (Pairs{{100, "AcDbColor"}, {62, std::to_string(Color::rgb(255, 128, 0).to_aci())}}));
      }
    }
  }
}

// Lines of the block record `owner` under these handles, ending at (x, handle, 0).
void add_lines(CadDocument& doc, Handle owner, std::initializer_list<Handle> handles, double x) {
  for (Handle h : handles) {
    Line l;
    l.common.handle = h;
    l.common.owner_handle = owner;
    l.end = {x, static_cast<double>(h), 0};
    doc.add_entity(Entity(l));
  }
}

// A block whose sort table lists some of its entities holds them in the order they are
// drawn, by their sort handles (not the table's own order), and then those the table
// leaves out in the block's order; a block without a table keeps its order, and the
// table itself is written back as it was.
TEST(DwgObjectWriter, SortTableGivesItsBlocksEntityOrder) {
  CadDocument doc = new_default_document();
  const Handle nod = doc.header.named_objects_dictionary_handle;
  BlockRecord* model_record = doc.block_records.get("*Model_Space");
  BlockRecord* paper_record = doc.block_records.get("*Paper_Space");
  ASSERT_TRUE(model_record != nullptr && paper_record != nullptr);
  const Handle model = model_record->handle;
  add_lines(doc, model, {0xA0, 0xA1, 0xA2}, 1);
  add_lines(doc, paper_record->handle, {0xA3, 0xA4}, 2);
  model_record->entity_handles = {0xA0, 0xA1, 0xA2};
  paper_record->entity_handles = {0xA3, 0xA4};
  SortEntitiesTable table;
  table.handle = 0xB0;
  table.owner_handle = nod;
  table.block_owner_handle = model;
  table.entries = {{0xA0, 0xC9}, {0xA2, 0xC8}};  // A2 is drawn first, then A0
  doc.set_object(table.handle, table);
  name_object(doc, "ORDER", table.handle);
  using Pairs = std::vector<std::pair<std::int32_t, std::string>>;
  check_read_backs(doc, [&](const CadDocument& back, DwgVersion) {
    const BlockRecord* m = back.block_records.get("*Model_Space");
    const BlockRecord* ps = back.block_records.get("*Paper_Space");
    ASSERT_TRUE(m != nullptr && ps != nullptr);
    EXPECT_EQ(m->entity_handles, (std::vector<Handle>{0xA2, 0xA0, 0xA1}));
    EXPECT_EQ(ps->entity_handles, (std::vector<Handle>{0xA3, 0xA4}));
    const UnknownObject* t = kept_object(back, 0xB0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(body_of(*t), (Pairs{{100, "AcDbSortentsTable"}, {330, handle_hex(model)}, {331, "A0"}, {5, "C9"},
                                  {331, "A2"}, {5, "C8"}}));
  });
}


// A block whose sort table draws its entities in another order than its file listed
// them keeps the file's list beside the drawing order; written again from AC1018 on,
// the record lists them as the file did, while the entity records follow the drawing
// order. A kept list that no longer names every entity of the block gives way to the
// block's own order.
TEST(DwgObjectWriter, BlockListsItsEntitiesInTheOrderItsFileGave) {
  CadDocument doc = new_default_document();
  BlockRecord* model_record = doc.block_records.get("*Model_Space");
  ASSERT_NE(model_record, nullptr);
  const Handle model = model_record->handle;
  add_lines(doc, model, {0xA0, 0xA1, 0xA2}, 1);
  model_record->entity_handles = {0xA2, 0xA0, 0xA1};  // as drawn
  struct Case {
    std::vector<Handle> kept;
    std::vector<Handle> listed;  // as the file written lists them
  };
  const std::vector<Case> cases = {{{0xA0, 0xA1, 0xA2}, {0xA0, 0xA1, 0xA2}},
                                   {{0xA1, 0xA0, 0x7FFF0, 0xA2}, {0xA1, 0xA0, 0xA2}},  // an unknown handle passed
                                   {{0xA0, 0xA1}, {0xA2, 0xA0, 0xA1}},                 // one missing: the block's own
                                   {{}, {0xA2, 0xA0, 0xA1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.kept));
    CadDocument d = doc;
    if (!c.kept.empty()) d.block_entity_order[model] = c.kept;
    for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)));
      // Without a sort table the read takes the entities in the order the record lists them.
      const CadDocument back = written_and_read(d, v);
      const BlockRecord* m = back.block_records.get("*Model_Space");
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->entity_handles, c.listed);
    }
  }

  // Read from a file whose sort table draws 0xA2 first, the block keeps the file's list,
  // and every later write lists the entities so again.
  model_record = doc.block_records.get("*Model_Space");
  model_record->entity_handles = {0xA0, 0xA1, 0xA2};
  SortEntitiesTable table;
  table.handle = 0xB0;
  table.owner_handle = doc.header.named_objects_dictionary_handle;
  table.block_owner_handle = model;
  table.entries = {{0xA0, 0xC9}, {0xA2, 0xC8}};
  doc.set_object(table.handle, table);
  name_object(doc, "ORDER", table.handle);
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const CadDocument twice = written_and_read(again, v);
    for (const CadDocument* back : {&again, &twice}) {
      const BlockRecord* m = back->block_records.get("*Model_Space");
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->entity_handles, (std::vector<Handle>{0xA2, 0xA0, 0xA1}));
      const auto kept = back->block_entity_order.find(m->handle);
      ASSERT_NE(kept, back->block_entity_order.end());
      EXPECT_EQ(kept->second, (std::vector<Handle>{0xA0, 0xA1, 0xA2}));
    }
  }
}

// AutoCAD drawings of ezdxf's set (shared/data/dxf/SOURCES.md) whose model space draws
// its entities in another order than the file lists them: once written as DWG and read
// back, the model space lists first the entities its sort table names, by their sort
// handles (the order ezdxf's reorder.ascending gives), then the others.
TEST(DwgObjectWriter, RealSortTablesOrderTheModelSpace) {
  for (const char* file : {"data/dxf/ezdxf/wipeout_door.dxf", "data/dxf/ezdxf/hatches_1.dxf"}) {
    SCOPED_TRACE(file);
    LUMETRA_REQUIRE_SHARED(path, file);
    std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
    ASSERT_TRUE(read);
    const BlockRecord* model = read->block_records.get("*Model_Space");
    ASSERT_NE(model, nullptr);
    std::vector<std::pair<Handle, Handle>> by_sort;  // (sort handle, entity)
    for (const auto& [h, o] : read->objects()) {
      const auto* t = o.get_if<SortEntitiesTable>();
      if (t == nullptr || t->block_owner_handle != model->handle) continue;
      for (const auto& [entity, sort] : t->entries) by_sort.emplace_back(sort, entity);
    }
    ASSERT_FALSE(by_sort.empty());
    std::stable_sort(by_sort.begin(), by_sort.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Handle> drawn;
    for (const auto& e : by_sort) drawn.push_back(e.second);
    const std::set<Handle> listed(drawn.begin(), drawn.end());
    auto listed_in = [&listed](const std::vector<Handle>& all) {
      std::vector<Handle> out;
      for (Handle h : all) {
        if (listed.count(h) != 0) out.push_back(h);
      }
      return out;
    };
    ASSERT_NE(listed_in(model->entity_handles), drawn);  // the file lists them otherwise
    for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)));
      const CadDocument back = written_and_read(*read, v);
      const BlockRecord* m = back.block_records.get("*Model_Space");
      ASSERT_NE(m, nullptr);
      ASSERT_GE(m->entity_handles.size(), drawn.size());
      EXPECT_EQ(std::vector<Handle>(m->entity_handles.begin(), m->entity_handles.begin() + drawn.size()), drawn);
    }
  }
}


// An entity whose colour name is its colour-book record's book and colour names
// joined by a dollar sign (letter case aside) keeps that record, also when the
// record has a book name only ("BOOK$"); a name of another record gets one made.
TEST(DwgObjectWriter, EntityBookColourKeepsItsMatchingRecord) {
  CadDocument doc = new_default_document();
  add_book_colour(doc, 0xB3, Color::from_index(5), "BOOK", std::nullopt, "BLUE");
  struct Case {
    Handle line;
    const char* name;
    bool own_record;  // refers to 0xB3 when written back
  };
  const std::vector<Case> cases = {{0xA0, "BOOK$", true}, {0xA1, "book$", true}, {0xA2, "BOOK$BLUE", false}};
  for (const Case& c : cases) {
    Line line;
    line.common.handle = c.line;
    line.common.color = Color::from_index(5);
    line.common.edit_extras().color_name = c.name;
    line.common.edit_extras().color_book_handle = 0xB3;
    doc.add_entity(Entity(line));
  }
  BlockRecord* model = doc.block_records.get("*Model_Space");
  ASSERT_NE(model, nullptr);
  model->entity_handles = {0xA0, 0xA1, 0xA2};
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument back = written_and_read(doc, v);
    std::size_t records = 0;
    for (const auto& [h, o] : back.objects()) {
      const auto* u = o.get_if<UnknownObject>();
      if (o.get_if<DbColor>() != nullptr || (u != nullptr && u->dxf_name == "DBCOLOR")) ++records;
    }
    EXPECT_EQ(records, 2u);  // the one held and the one made for BOOK$BLUE
    for (const Case& c : cases) {
      const Entity* e = back.entity(c.line);
      ASSERT_NE(e, nullptr) << c.name;
      const std::optional<Handle> book = e->common().extras().color_book_handle;
      ASSERT_TRUE(book.has_value()) << c.name;
      EXPECT_EQ(*book == 0xB3, c.own_record) << c.name;
    }
  }
}

// A layer names its plot style (from R2000) and its material (from R2007) in the file;
// a reference to an object of another kind goes as none.
TEST(DwgObjectWriter, LayerPlotStyleAndMaterial) {
  CadDocument doc = new_default_document();
  Handle placeholder = kNoHandle;
  Handle materials = kNoHandle;
  for (const auto& [h, o] : doc.objects()) {
    if (o.get_if<PlaceHolder>() != nullptr) placeholder = h;
    if (const Dictionary* d = o.get_if<Dictionary>()) {
      for (const auto& [name, target] : d->entries) {
        if (name == "ACAD_MATERIAL") materials = target;
      }
    }
  }
  ASSERT_NE(placeholder, kNoHandle);
  ASSERT_NE(materials, kNoHandle);
  Material global;
  global.handle = 0x95;
  global.owner_handle = materials;
  global.name = "Global";
  doc.set_object(global.handle, global);
  doc.object_mut(materials)->get_if<Dictionary>()->entries.emplace_back("Global", global.handle);
  LayerRecord walls;
  walls.name = "WALLS";
  walls.handle = 0x96;
  walls.plot_style_handle = placeholder;
  walls.material_handle = global.handle;
  doc.layers.insert(walls);
  LayerRecord crossed = walls;
  crossed.name = "CROSSED";
  crossed.handle = 0x97;
  crossed.plot_style_handle = global.handle;
  crossed.material_handle = placeholder;
  doc.layers.insert(crossed);
  for (DwgVersion v : testing::kWrittenVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const LayerRecord* w = again.layers.get("WALLS");
    const LayerRecord* c = again.layers.get("CROSSED");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(w->plot_style_handle, placeholder);
    EXPECT_EQ(w->material_handle, v >= DwgVersion::AC1021 ? global.handle : kNoHandle);
    EXPECT_EQ(c->plot_style_handle, kNoHandle);
    EXPECT_EQ(c->material_handle, kNoHandle);
  }
  // A DXF layer's groups 390 and 347 name them.
  const std::optional<CadDocument> read = dxf_document(
      "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n  5\n96\n100\nAcDbSymbolTableRecord\n"
      "100\nAcDbLayerTableRecord\n  2\nWALLS\n 70\n0\n 62\n7\n  6\nContinuous\n390\nF\n347\n95\n  0\nENDTAB\n"
      "  0\nENDSEC\n  0\nEOF\n");
  ASSERT_TRUE(read.has_value());
  const LayerRecord* dxf = read->layers.get("WALLS");
  ASSERT_NE(dxf, nullptr);
  EXPECT_EQ(dxf->plot_style_handle, 0xFu);
  EXPECT_EQ(dxf->material_handle, 0x95u);
}

// The vertices and the end marker of a polyline take its layer and colour, but the
// line type ByLayer and the scale 1 whatever the polyline's own; the polyline keeps
// its line type.
TEST(DwgObjectWriter, PolylineVerticesAndEndMarkerAreByLayer) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1015;
  add_line_type(doc, "DASHED", 0x60);
  Polyline2D p;
  p.common.handle = 0x80;
  p.common.linetype = "DASHED";
  p.common.linetype_scale = 2.0;
  p.common.color = Color::from_index(3);
  for (const Vector3& at : {Vector3{0, 0, 0}, Vector3{4, 1, 0}}) {
    Vertex2D v;
    v.location = at;
    p.vertices.push_back(v);
  }
  testing::add_to_model_space(doc, Entity(p));
  auto out = write_dwg_document(doc, nullptr);
  ASSERT_EQ(out.index(), 0u);
  const std::map<Handle, WrittenRecord> records = records_of(std::get<Bytes>(out));
  // The colour, the line type scale and the line type flags of a record's entity head.
  struct Head {
    std::int16_t color;
    double scale;
    std::uint8_t linetype;
  };
  auto head = [](const WrittenRecord& w) {
    BitReader r(w.body.data(), w.body.size(), DwgVersion::AC1015);
    r.read_object_type();
    r.read_raw_long();
    r.read_handle();
    EXPECT_EQ(r.read_bitshort(), 0);  // no extended data
    EXPECT_FALSE(r.read_bit());       // no graphic
    r.read_2bits();
    EXPECT_EQ(r.read_bitlong(), 0);  // reactors
    r.read_bit();
    Head h;
    h.color = r.read_bitshort();
    h.scale = r.read_bitdouble();
    h.linetype = r.read_2bits();
    return h;
  };
  ASSERT_EQ(records.count(0x80), 1u);
  EXPECT_EQ(head(records.at(0x80)).linetype, 3);  // its own line type, by handle
  std::size_t members = 0;
  for (const auto& [h, w] : records) {
    if (w.type != kVertex2D && w.type != kSeqend) continue;
    ++members;
    const Head got = head(w);
    EXPECT_EQ(got.color, 3) << h;
    EXPECT_EQ(got.scale, 1.0) << h;
    EXPECT_EQ(got.linetype, 0) << h;  // ByLayer
  }
  EXPECT_EQ(members, 3u);
}

// The first value under a code among the pairs, empty when there is none.
std::string first_of(const std::vector<std::pair<std::int32_t, std::string>>& pairs, std::int32_t code) {
  for (const auto& [c, t] : pairs) {
    if (c == code) return t;
  }
  return "";
}

// A visual style given in the value-typed form (each property followed by its flags
// word) comes back the same in every version: the 24-entry form up to AC1021 and the
// 28 or 58 properties after it carry the same values. Written again from what was
// read, it stays the same.
TEST(DwgObjectWriter, VisualStyleInEveryVersion) {
  CadDocument doc = new_default_document();
  UnknownObject u;
  u.handle = 0xC0;
  u.owner_handle = doc.header.named_objects_dictionary_handle;
  u.dxf_name = "VISUALSTYLE";
  std::vector<std::pair<std::int32_t, std::string>> pairs = {{330, handle_hex(u.owner_handle)},
                                                             {100, "AcDbVisualStyle"}, {2, "Shaded"}, {70, "7"},
                                                             {177, "3"}, {291, "1"}, {70, "58"}};
  const std::string kinds = "LLLLRRCLLCCLLRLCRLLLCLLLFLRLFFFFFFFFFLRRLCLLCFLLLFLCRLTFRR";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const char k = kinds[i];
    if (k == 'L') pairs.emplace_back(90, std::to_string(i == 3 ? 3 : i % 4));
    // The 27th property stands in the 24-entry form as a whole number.
    if (k == 'R') pairs.emplace_back(40, std::to_string(i) + (i == 26 ? "" : ".5"));
    if (k == 'C') pairs.emplace_back(62, std::to_string(i + 1));
    if (k == 'F') pairs.emplace_back(290, std::to_string(i % 2));
    if (k == 'T') pairs.emplace_back(1, "strokes.tif");
    pairs.emplace_back(176, "1");
  }
  u.raw_dxf_codes = pairs;
  doc.set_object(u.handle, u);
  name_object(doc, "SHADED", u.handle);
  auto style_of = [](const CadDocument& d, Handle h) -> const VisualStyle* {
    const CadObject* o = d.object(h);
    return o != nullptr ? o->get_if<VisualStyle>() : nullptr;
  };
  std::optional<std::vector<VisualStyleProperty>> first;
  for (DwgVersion v : kObjectVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const VisualStyle* back = style_of(again, u.handle);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->description, "Shaded");
    EXPECT_EQ(back->style_type, 7);
    EXPECT_EQ(back->face_modifiers, 3);    // the fourth property
    EXPECT_EQ(back->edge_style_model, 3);  // the eighth
    EXPECT_TRUE(back->internal_only);
    const std::vector<VisualStyleProperty> full = back->properties_28();
    EXPECT_EQ(full[4].value, PropertyValue::of_double(4.5));  // face opacity: the fifth
    EXPECT_EQ(full[6].value, PropertyValue::of_color(Color::from_index(7)));  // face colour: the seventh
    EXPECT_EQ(back->properties.size(), v >= DwgVersion::AC1027 ? 58u : v == DwgVersion::AC1024 ? 28u : 24u);
    // Entry 23 of the 24-entry form exists only in AC1021 files; the operations only
    // from AC1024.
    std::vector<VisualStyleProperty> legacy = back->properties_24();
    legacy[23].value = PropertyValue::of_double(0.0);
    for (VisualStyleProperty& p : legacy) p.operation = 1;
    if (!first) first = legacy;
    // The same numbers, though the 24-entry form holds some in other kinds (16-bit
    // whole numbers, the 27th property as a whole number).
    auto number = [](const PropertyValue& p) -> std::optional<double> {
      using K = PropertyValue::Kind;
      if (p.kind == K::Int16 || p.kind == K::Int32) return p.integer;
      if (p.kind == K::Double) return p.real;
      if (p.kind == K::Bool) return p.boolean ? 1.0 : 0.0;
      return std::nullopt;
    };
    for (std::size_t i = 0; i < legacy.size(); ++i) {
      const PropertyValue &a = legacy[i].value, &b = (*first)[i].value;
      if (number(a) && number(b)) {
        EXPECT_EQ(*number(a), *number(b)) << "entry " << i;
      } else {
        EXPECT_EQ(a, b) << "entry " << i;
      }
    }
    const CadDocument twice = written_and_read(again, v);
    ASSERT_NE(style_of(twice, u.handle), nullptr);
    EXPECT_EQ(*style_of(twice, u.handle), *back);
  }
}

// A material given in the drawing program's order (the specular method after the
// gloss, under 73): its colours, maps and factors come back in every version, the
// illumination settings from AC1021 on; written again from what was read, it stays
// the same.
TEST(DwgObjectWriter, MaterialInEveryVersion) {
  CadDocument doc = new_default_document();
  UnknownObject u;
  u.handle = 0xC1;
  u.owner_handle = doc.header.named_objects_dictionary_handle;
  u.dxf_name = "MATERIAL";
  std::vector<std::pair<std::int32_t, std::string>> pairs = {
      {330, handle_hex(u.owner_handle)}, {100, "AcDbMaterial"}, {1, "Brick"}, {2, "red brick"}, {70, "1"},
      {40, "0.5"}, {90, "16711680"}, {71, "1"}, {41, "0.75"}, {91, "255"}, {42, "0.875"}, {72, "1"}, {3, "brick.jpg"},
      {73, "2"}, {74, "2"}, {75, "1"}};
  for (int k = 0; k < 16; ++k) pairs.emplace_back(43, k % 5 == 0 ? "2" : "0");
  for (const std::pair<std::int32_t, std::string>& p : std::vector<std::pair<std::int32_t, std::string>>{
           {44, "0.375"}, {73, "1"}, {45, "0.625"}, {92, "65280"}, {46, "1"}, {77, "1"}, {4, ""}, {48, "1"}, {171, "1"},
           {140, "0.8125"}, {141, "1"}, {175, "1"}, {143, "0.4375"}, {179, "1"}, {8, "bump.png"}, {270, "3"}, {145, "1.5"},
           {146, "1"}, {273, "1"}, {460, "1"}, {290, "0"}, {270, "0"}, {42, "1"}, {72, "1"}, {3, "normal.png"},
           {148, "0.0625"}, {90, "0"}, {468, "0.1875"}, {93, "1"}, {94, "63"}, {282, "0"}}) {
    pairs.push_back(p);
  }
  u.raw_dxf_codes = pairs;
  doc.set_object(u.handle, u);
  name_object(doc, "BRICK", u.handle);
  for (DwgVersion v : kObjectVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const UnknownObject* back = kept_object(again, u.handle);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->dxf_name, "MATERIAL");
    const auto body = body_of(*back);
    const bool ac1021 = v >= DwgVersion::AC1021;
    const std::vector<std::pair<std::int32_t, std::string>> want = {
        {1, "Brick"}, {2, "red brick"}, {90, "16711680"}, {91, "255"}, {42, "0.875"}, {3, "brick.jpg"}, {73, "2"},
        {43, "2"},    {76, "1"},        {45, "0.625"},      {92, "65280"}, {44, "0.375"}, {140, "0.8125"}, {143, "0.4375"},
        {8, "bump.png"}, {270, "3"},    {145, "1.5"},     {148, ac1021 ? "0.0625" : "0"},
        {468, ac1021 ? "0.1875" : "0"}, {93, ac1021 ? "1" : "0"}, {94, ac1021 ? "63" : "127"}};
    for (const auto& [code, text] : want) EXPECT_EQ(first_of(body, code), text) << "code " << code;
    EXPECT_TRUE(std::none_of(body.begin(), body.end(), [](const auto& p) { return p.second == "normal.png"; }));
    const CadDocument twice = written_and_read(again, v);
    ASSERT_NE(kept_object(twice, u.handle), nullptr);
    EXPECT_EQ(body_of(*kept_object(twice, u.handle)), body);
  }
}

// Procedural maps keep their textures: colour kinds with their colours, a table of
// named values (a colour, a real, a nested table) with its closing flag; a table nine
// levels deep is cut at the ninth, which comes back as a value-less texture. Written
// again from what was read, the textures stay the same.
// A material's advanced values go into the ADVMATERIAL record its extension
// dictionary files: a value the record holds is replaced, one it lacks appended, and
// the read gives the material its values back. Without advanced values of its own the
// material leaves the record as it is.
// The material "Glass" (C1) with the record C3 filed under `entry` in its extension
// dictionary C2.
void add_glass(CadDocument& doc, Material m, const std::string& entry, CadObject record) {
  m.handle = 0xC1;
  m.owner_handle = doc.header.named_objects_dictionary_handle;
  m.name = "Glass";
  m.xdictionary_handle = 0xC2;
  Dictionary d;
  d.handle = 0xC2;
  d.owner_handle = m.handle;
  d.entries = {{entry, 0xC3}};
  doc.set_object(m.handle, CadObject(m));
  doc.set_object(d.handle, CadObject(d));
  doc.set_object(0xC3, std::move(record));
  name_object(doc, "GLASS", m.handle);
}

TEST(DwgObjectWriter, AdvancedMaterialRecordCarriesTheMaterialsValues) {
  for (const bool advanced : {true, false}) {
    SCOPED_TRACE(advanced ? "advanced" : "defaults");
    CadDocument doc = new_default_document();
    Material m;
    if (advanced) {
      m.advanced_present = true;
      m.color_bleed_scale = 1.25;
      m.two_sided = true;
      m.luminance = 3.5;
    }
    XRecord x;
    x.handle = 0xC3;
    x.owner_handle = 0xC2;
    x.values = {XRecordValue::of_real(460, 100.0), XRecordValue::of_integer(290, 0)};
    add_glass(doc, m, "AdvMaterial", CadObject(x));
    for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)));
      const CadDocument back = written_and_read(doc, v);
      const CadObject* o = back.object(0xC1);
      const Material* got = o != nullptr ? o->get_if<Material>() : nullptr;
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->color_bleed_scale, advanced ? 1.25 : 1.0);
      EXPECT_EQ(got->two_sided, advanced);
      EXPECT_EQ(got->luminance, advanced ? 3.5 : 0.0);
      const CadObject* r = back.object(x.handle);
      const XRecord* record = r != nullptr ? r->get_if<XRecord>() : nullptr;
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->values.size(), advanced ? 10u : 2u);
    }
  }
}

// An ADVMATERIAL record a read kept with its block takes the values of its material
// when the material changed since: the block as read would give back the old ones.
TEST(DwgObjectWriter, AdvancedMaterialRecordAsReadFollowsAChangedMaterial) {
  CadDocument doc = new_default_document();
  Material m;
  m.advanced_present = true;
  m.color_bleed_scale = 1.25;  // changed from the 100 % the record was read with
  UnknownObject x = testing::object_of_pairs(0xC3, 0xC2, "XRECORD", {{100, "AcDbXrecord"}, {280, "1"}, {460, "100.0"}});
  auto as_read = std::make_shared<XRecordAsRead>();
  as_read->data = {0xCC, 0x01};
  const double percent = 100.0;
  std::uint64_t bits;
  std::memcpy(&bits, &percent, sizeof bits);
  for (int k = 0; k < 8; ++k) as_read->data.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
  as_read->values_hash = xrecord_values_hash(*x.raw_dxf_codes);
  x.xrecord_as_read = as_read;
  add_glass(doc, m, "ADVMATERIAL", CadObject(x));
  const CadDocument back = written_and_read(doc, DwgVersion::AC1018);
  const CadObject* o = back.object(0xC1);
  const Material* got = o != nullptr ? o->get_if<Material>() : nullptr;
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->color_bleed_scale, 1.25);
}

TEST(DwgObjectWriter, MaterialProceduralTexturesRoundTrip) {
  auto colours = [](std::int16_t kind, std::uint32_t rgb) {
    MaterialProcedure t;
    t.kind = kind;
    t.first_color = {1, 0.5, rgb};
    t.second_color = {0, 1.0, std::nullopt};
    return t;
  };
  auto value = [](MaterialProcedureValue v) {
    MaterialProcedure t;
    t.kind = 2;
    t.value = std::move(v);
    return t;
  };
  MaterialProcedureTable inner;
  inner.entries.push_back({"scale", value(2.5)});
  inner.entries.push_back({"noise", value(std::int16_t{3})});
  MaterialProcedureTable outer;
  outer.entries.push_back({"grain", colours(1, 0xFF0000)});
  outer.entries.push_back({"tint", value(Color::from_index(5))});
  outer.entries.push_back({"name", value(std::string("oak"))});
  outer.entries.push_back({"detail", value(inner)});
  MaterialProcedure wood = value(outer);
  wood.table_end_flag = true;
  // Nine nested tables: the innermost is below the cut.
  MaterialProcedure deep = value(true);
  for (int level = 0; level < 9; ++level) {
    MaterialProcedureTable t;
    t.entries.push_back({"level", deep});
    deep = value(t);
  }
  CadDocument doc = new_default_document();
  Material m;
  m.handle = 0xC3;
  m.owner_handle = doc.header.named_objects_dictionary_handle;
  m.name = "Wood";
  m.diffuse_map.source = 2;
  m.diffuse_map.procedure = wood;
  m.bump_map.source = 2;
  m.bump_map.procedure = colours(0, 0x00FF00);
  m.reflection_map.source = 2;
  m.reflection_map.procedure = deep;
  doc.set_object(m.handle, CadObject(m));
  name_object(doc, "WOOD", m.handle);
  auto procedures = [](const UnknownObject& u) {
    std::vector<io::dxf::DxfPair> parsed;
    for (const auto& [code, t] : body_of(u)) parsed.push_back(io::dxf::parse_group_value(code, t));
    std::vector<const io::dxf::DxfPair*> body;
    for (const auto& p : parsed) body.push_back(&p);
    return io::dxf::material_of_pairs(body);
  };
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const UnknownObject* back = kept_object(again, m.handle);
    ASSERT_NE(back, nullptr);
    const Material read = procedures(*back);
    EXPECT_EQ(read.diffuse_map.procedure, wood);
    EXPECT_EQ(read.bump_map.procedure, m.bump_map.procedure);
    // Eight tables come back; the ninth level is a texture without a value.
    const MaterialProcedure* level = read.reflection_map.procedure ? &*read.reflection_map.procedure : nullptr;
    int tables = 0;
    while (level != nullptr && level->value && std::holds_alternative<MaterialProcedureTable>(*level->value)) {
      const auto& t = std::get<MaterialProcedureTable>(*level->value);
      ASSERT_EQ(t.entries.size(), 1u);
      level = &t.entries[0].procedure;
      ++tables;
    }
    EXPECT_EQ(tables, 8);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->kind, 2);
    EXPECT_FALSE(level->value.has_value());
    const CadDocument twice = written_and_read(again, v);
    ASSERT_NE(kept_object(twice, m.handle), nullptr);
    EXPECT_EQ(body_of(*kept_object(twice, m.handle)), body_of(*back));
  }
}

// A clipping boundary with a back clip and no front clip: the matrices, given row by
// row in the pairs, go into the record column by column and come back row by row.
TEST(DwgObjectWriter, SpatialFilterMatricesRoundTrip) {
  CadDocument doc = new_default_document();
  UnknownObject u;
  u.handle = 0xC2;
  u.owner_handle = doc.header.named_objects_dictionary_handle;
  u.dxf_name = "SPATIAL_FILTER";
  std::vector<std::pair<std::int32_t, std::string>> pairs = {
      {330, handle_hex(u.owner_handle)}, {100, "AcDbFilter"}, {100, "AcDbSpatialFilter"}, {70, "2"}, {10, "1"},
      {20, "2"}, {10, "3"}, {20, "4"}, {210, "0"}, {220, "0"}, {230, "1"}, {11, "0"}, {21, "0"}, {31, "0"},
      {71, "1"}, {72, "0"}, {73, "1"}, {41, "2.5"}};
  for (int m = 0; m < 2; ++m) {
    for (int k = 1; k <= 12; ++k) pairs.emplace_back(40, std::to_string(m * 100 + k));
  }
  u.raw_dxf_codes = pairs;
  doc.set_object(u.handle, u);
  name_object(doc, "CLIP", u.handle);
  std::vector<std::pair<std::int32_t, std::string>> want = {
      {100, "AcDbFilter"}, {100, "AcDbSpatialFilter"}, {70, "2"}, {10, "1"}, {20, "2"}, {10, "3"}, {20, "4"},
      {210, "0"}, {220, "0"}, {230, "1"}, {11, "0"}, {21, "0"}, {31, "0"}, {71, "1"}, {72, "0"}, {73, "1"},
      {41, "2.5"}};
  for (int m = 0; m < 2; ++m) {
    for (int k = 1; k <= 12; ++k) want.emplace_back(40, std::to_string(m * 100 + k));
  }
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1024}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const UnknownObject* back = kept_object(again, u.handle);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(body_of(*back), want);
  }
}


// The clipping boundaries of ezdxf's xclip.dxf, read from DXF and written as DWG, come
// back with the twelve values of each matrix in the file's order.
TEST(DwgObjectWriter, SpatialFiltersFromDxfKeepTheirMatrices) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/xclip.dxf");
  std::ifstream in(path, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  // The 40 values of each SPATIAL_FILTER in the file, by handle.
  std::map<Handle, std::vector<double>> want;
  {
    std::istringstream lines(text);
    std::string code, value;
    bool inside = false;
    Handle h = kNoHandle;
    while (std::getline(lines, code) && std::getline(lines, value)) {
      const int c = std::stoi(code);
      if (!value.empty() && value.back() == '\r') value.pop_back();
      if (c == 0) inside = value == "SPATIAL_FILTER";
      if (inside && c == 5) h = std::stoull(value, nullptr, 16);
      if (inside && c == 40) want[h].push_back(std::stod(value));
    }
  }
  ASSERT_FALSE(want.empty());
  const std::optional<CadDocument> read = dxf_document(text);
  ASSERT_TRUE(read.has_value());
  // In memory each filter's matrices are the transforms they stand for: the file's
  // rows (1 0 0 -5)(0 1 0 -5)(0 0 1 0) invert an insert at 5,5.
  for (const auto& [h, o] : read->objects()) {
    const SpatialFilter* f = o.get_if<SpatialFilter>();
    if (f == nullptr) continue;
    const std::vector<double>& values = want[f->handle];
    ASSERT_GE(values.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(f->inverse_block_transform.m[i], values[i]) << handle_hex(f->handle);
  }
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1024}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(*read, v);
    for (const auto& [h, values] : want) {
      const UnknownObject* back = kept_object(again, h);
      ASSERT_NE(back, nullptr) << handle_hex(h);
      std::vector<double> got;
      for (const auto& [code, t] : body_of(*back))
        if (code == 40) got.push_back(std::stod(t));
      EXPECT_EQ(got, values) << handle_hex(h);
    }
  }
}

// An object of a registered class goes out as a proxy object (type 499) whose data
// is the whole record while it has properties; without any, under its own class with
// its payload as its data: exactly its bits, not a byte more.
TEST(DwgObjectWriter, RegisteredClassObjectsByTheirProperties) {
  for (const bool with_property : {false, true}) {
    SCOPED_TRACE(with_property ? "with a property" : "without properties");
    CadDocument doc = new_default_document();
    RegisteredClassObject o;
    o.handle = 0xC6;
    o.owner_handle = doc.header.named_objects_dictionary_handle;
    o.dxf_name = "VENDOR_RECORD";
    o.cpp_class_name = "VendorRecord";
    const std::vector<std::uint8_t> data = {0xAB, 0xC8};
    o.payload = ProxyPayload::from_bytes(data, 13, ProxyEncoding::Bits);
    if (with_property) {
      SemanticValue seven;
      seven.kind = SemanticValue::Kind::Int32;
      seven.integer = 7;
      o.properties.push_back({"VendorRecord", 90, seven});
    }
    std::map<Handle, WrittenRecord> records;
    auto fields = written_record_fields(doc, CadObject(o), o.handle, records);
    ASSERT_NE(fields, nullptr);
    BitReader& r = *fields;
    if (with_property) {
      EXPECT_EQ(records.at(o.handle).type, 499);
      EXPECT_EQ(r.read_bitlong(), 499);  // the class id
      EXPECT_EQ(r.read_bitlong(), 0);    // the drawing format; no class name before AC1018
      EXPECT_TRUE(r.read_bit());         // the data-origin flag
      continue;
    }
    EXPECT_GE(records.at(o.handle).type, 500);
    std::uint32_t bits = 0;
    for (int i = 0; i < 13; ++i) bits = bits << 1 | (r.read_bit() ? 1u : 0u);
    EXPECT_EQ(bits, 0xAB << 5 | 0xC8 >> 3);
    EXPECT_FALSE(r.failed());
  }
}

using GeoPairs = std::vector<std::pair<std::int32_t, std::string>>;

// A coordinate system definition longer than one piece of 255 characters.
std::string long_geo_definition() {
  std::string definition;
  for (int i = 0; i < 30; ++i) definition += "<Axis n=\"" + std::to_string(i) + "\"/>\n";
  return definition;
}

// Geographic data as the pairs a read kept, filed under "GEO".
UnknownObject kept_geodata(CadDocument& doc, Handle handle, const GeoPairs& body) {
  UnknownObject u;
  u.handle = handle;
  u.owner_handle = doc.header.named_objects_dictionary_handle;
  u.dxf_name = "GEODATA";
  u.raw_dxf_codes = GeoPairs{{330, handle_hex(u.owner_handle)}};
  u.raw_dxf_codes->insert(u.raw_dxf_codes->end(), body.begin(), body.end());
  doc.set_object(u.handle, u);
  name_object(doc, "GEO", u.handle);
  return u;
}

void expect_geodata_in_every_version(const CadDocument& doc, Handle handle, const GeoPairs& body) {
  for (DwgVersion v : kObjectVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const UnknownObject* back = kept_object(again, handle);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->dxf_name, "GEODATA");
    EXPECT_EQ(body_of(*back), body);
  }
}

// Geographic data in the current layout comes back field for field in every version,
// its long coordinate system definition in pieces of 255 characters; in the oldest
// layout (object version 1) the north direction travels as an angle.
TEST(DwgObjectWriter, GeographicDataInEveryVersion) {
  CadDocument doc = new_default_document();
  const Handle model = doc.block_records.get("*Model_Space")->handle;
  const std::string definition = long_geo_definition();
  ASSERT_GT(definition.size(), 255u);
  GeoPairs body = {{100, "AcDbGeoData"}, {90, "2"}, {330, handle_hex(model)}, {70, "1"}, {10, "100.5"}, {20, "200.25"},
                {30, "0"}, {11, "530207.5"}, {21, "179366.75"}, {31, "0"}, {40, "0.0625"}, {91, "1"}, {41, "0.0625"},
                {92, "1"}, {210, "0"}, {220, "0"}, {230, "1"}, {12, "-0.5"}, {22, "0.75"}, {95, "1"}, {141, "1"},
                {294, "1"}, {142, "12.5"}, {143, "6392485.5"}, {303, definition.substr(0, 255)},
                {301, definition.substr(255)}, {302, "rss"}, {305, "from"}, {306, "to"}, {307, "coverage"}, {93, "2"},
                {13, "1"}, {23, "2"}, {14, "3"}, {24, "4"}, {13, "5"}, {23, "6"}, {14, "7"}, {24, "8"}, {96, "1"},
                {97, "0"}, {98, "1"}, {99, "0"}};
  UnknownObject u = kept_geodata(doc, 0xC3, body);
  expect_geodata_in_every_version(doc, u.handle, body);
  // The oldest layout: a north direction along X is the angle of a quarter turn.
  (*u.raw_dxf_codes)[2].second = "1";
  for (auto& [code, text] : *u.raw_dxf_codes) {
    if (code == 12) text = "1";
    if (code == 22) text = "0";
  }
  doc.set_object(u.handle, u);
  const CadDocument again = written_and_read(doc, DwgVersion::AC1018);
  const UnknownObject* back = kept_object(again, u.handle);
  ASSERT_NE(back, nullptr);
  const GeoPairs got = body_of(*back);
  EXPECT_EQ(first_of(got, 90), "1");
  EXPECT_NEAR(std::stod(first_of(got, 12)), 1.0, 1e-12);
  EXPECT_NEAR(std::stod(first_of(got, 22)), 0.0, 1e-12);
  EXPECT_EQ(first_of(got, 11), "530207.5");
  EXPECT_EQ(first_of(got, 301), definition.substr(255));
  EXPECT_EQ(first_of(got, 93), "2");
}

// Geographic data of the oldest layout read from a DWG file keeps, through a DWG of
// every version, its two texts of its own (303, 304), its long definition whole under
// 301 and the closing block of the values after its mesh.
TEST(DwgObjectWriter, OldestGeographicDataReadFromDwgComesBackPairForPair) {
  CadDocument doc = new_default_document();
  const Handle model = doc.block_records.get("*Model_Space")->handle;
  const std::string definition = long_geo_definition();
  const GeoPairs body = {
      {100, "AcDbGeoData"}, {90, "1"}, {330, handle_hex(model)}, {70, "1"}, {10, "100.5"}, {20, "200.25"},
      {30, "0"}, {11, "530207.5"}, {21, "179366.75"}, {31, "0"}, {40, "0.0625"}, {91, "1"}, {41, "0.0625"},
      {92, "1"}, {210, "0"}, {220, "0"}, {230, "1"}, {12, "1"}, {22, "0"}, {95, "2"}, {141, "0.75"}, {294, "1"},
      {142, "12.5"}, {143, "6392485.5"}, {301, definition.substr(0, 255)}, {301, definition.substr(255)},
      {303, "first legacy"}, {302, "rss"}, {304, "second legacy"}, {305, "from"}, {306, "to"}, {307, "coverage"},
      {93, "1"}, {13, "1"}, {23, "2"}, {14, "3"}, {24, "4"}, {96, "1"}, {97, "0"}, {98, "0"}, {99, "0"},
      {3, "CIVIL3D_DATA_BEGIN"}, {292, "1"}, {14, "1.5"}, {24, "2.5"}, {15, "3.5"}, {25, "4.5"}, {93, "93"},
      {94, "94"}, {293, "1"}, {16, "5.5"}, {26, "6.5"}, {17, "7.5"}, {27, "8.5"}, {54, "54.25"},
      {140, "140.75"}, {95, "2"}, {141, "0.75"}, {294, "1"}, {142, "12.5"}, {143, "6392485.5"},
      {4, "CIVIL3D_DATA_END"}};
  const UnknownObject u = kept_geodata(doc, 0xC5, body);
  expect_geodata_in_every_version(doc, u.handle, body);
}

// The oldest layout of geographic data carries the two texts of its own and the civil
// block a DXF read keeps, where a record of that layout holds them.
TEST(DwgObjectWriter, OldestGeographicDataKeepsItsTextsAndCivilBlock) {
  CadDocument doc = new_default_document();
  GeoData g;
  g.handle = 0xC4;
  g.owner_handle = doc.header.named_objects_dictionary_handle;
  g.version = 1;
  g.coordinate_system = "LL84";
  g.geo_rss_tag = "rss";
  g.legacy_tag_1 = "first legacy";
  g.legacy_tag_2 = "second legacy";
  g.observation_from_tag = "from";
  GeoCivilBlock civil;
  civil.flags = {true, false};
  civil.reals = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 54.25, 140.75};
  civil.integers = {93, 94};
  g.civil_block = civil;
  g.scale_estimation = 3;
  std::map<Handle, WrittenRecord> records;
  auto fields = written_record_fields(doc, CadObject(g), g.handle, records);
  ASSERT_NE(fields, nullptr);
  BitReader& r = *fields;
  EXPECT_EQ(r.read_bitlong(), 1);   // the object's version
  r.read_bitshort();
  for (int i = 0; i < 4; ++i) {
    r.read_3bd();
    if (i == 0) r.read_bitlong();
  }
  r.read_bitdouble();  // the north angle
  r.read_3bd();
  EXPECT_EQ(r.read_text(), "LL84");
  EXPECT_EQ(r.read_text(), "rss");
  r.read_bitdouble();
  EXPECT_EQ(r.read_text(), "first legacy");
  EXPECT_EQ(r.read_text(), "second legacy");
  EXPECT_EQ(r.read_text(), "from");
  r.read_text();
  r.read_text();
  EXPECT_EQ(r.read_bitlong(), 0);  // mesh points
  EXPECT_EQ(r.read_bitlong(), 0);  // faces
  r.read_bit();
  EXPECT_TRUE(r.read_bit());  // 292
  EXPECT_EQ(r.read_2rd(), (Vector2{1.5, 2.5}));
  EXPECT_EQ(r.read_2rd(), (Vector2{3.5, 4.5}));
  EXPECT_EQ(r.read_bitlong(), 93);
  EXPECT_EQ(r.read_bitlong(), 94);
  EXPECT_FALSE(r.read_bit());  // 293
  EXPECT_EQ(r.read_2rd(), (Vector2{5.5, 6.5}));
  EXPECT_EQ(r.read_2rd(), (Vector2{7.5, 8.5}));
  r.read_bit();
  EXPECT_EQ(r.read_bitdouble(), 54.25);
  EXPECT_EQ(r.read_bitdouble(), 140.75);
  EXPECT_EQ(r.read_bitlong(), 3);  // the scale estimation follows the block
  EXPECT_FALSE(r.failed());
}

// The oldest layout's own two points and two flags, which its DXF form has no place
// for, come back from a DWG of every version with the rest of the record.
TEST(DwgObjectWriter, OldestGeographicDataKeepsItsOwnPointsAndFlagsThroughDwg) {
  CadDocument doc = new_default_document();
  GeoData g;
  g.handle = 0xC6;
  g.owner_handle = doc.header.named_objects_dictionary_handle;
  g.version = 1;
  g.coordinate_type = 1;
  g.design_point = {100.5, 200.25, 0};
  g.reference_point = {530207.5, 179366.75, 0};
  g.up_direction = {0, 0, 1};
  g.north_direction = {1, 0};
  g.coordinate_system = "LL84";
  g.legacy_tag_1 = "first legacy";
  g.observation_from_tag = "from";
  g.legacy_point_1 = {4.5, -5.25, 6};
  g.legacy_point_2 = {2, 2, 0.5};
  g.legacy_flag_1 = true;
  g.legacy_flag_2 = true;
  doc.set_object(g.handle, g);
  name_object(doc, "GEO", g.handle);
  for (DwgVersion v : kObjectVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument again = written_and_read(doc, v);
    const CadObject* o = again.object(g.handle);
    ASSERT_NE(o, nullptr);
    const GeoData* back = o->get_if<GeoData>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->legacy_point_1, g.legacy_point_1);
    EXPECT_EQ(back->legacy_point_2, g.legacy_point_2);
    EXPECT_TRUE(back->legacy_flag_1);
    EXPECT_TRUE(back->legacy_flag_2);
    EXPECT_EQ(back->version, 1);
    EXPECT_EQ(back->reference_point, g.reference_point);
    EXPECT_EQ(back->coordinate_system, "LL84");
    EXPECT_EQ(back->legacy_tag_1, "first legacy");
    EXPECT_EQ(back->observation_from_tag, "from");
    EXPECT_EQ(back->owner_handle, g.owner_handle);
  }
}

// The oldest layout writes its own two points and two flags as the object holds them:
// the point after the design point, the one after the north angle, the flag after the
// mesh and the one before the civil block's two reals. A record without them keeps the
// origin, a unit scale and clear flags.
TEST(DwgObjectWriter, OldestGeographicDataWritesItsOwnPointsAndFlags) {
  struct Case {
    const char* what;
    bool set;
    Vector3 point, second_point;
    bool flag, second_flag;
  };
  for (const Case& c : {Case{"set", true, {1.25, -2.5, 3.75}, {0.5, 0.25, 2}, true, true},
                        Case{"unset", false, {0, 0, 0}, {1, 1, 1}, false, false}}) {
    SCOPED_TRACE(c.what);
    CadDocument doc = new_default_document();
    GeoData g;
    g.handle = 0xC6;
    g.owner_handle = doc.header.named_objects_dictionary_handle;
    g.version = 1;
    g.design_point = {10, 20, 0};
    g.up_direction = {0, 0, 1};
    g.north_direction = {0, 1};
    if (c.set) {
      g.legacy_point_1 = c.point;
      g.legacy_point_2 = c.second_point;
      g.legacy_flag_1 = c.flag;
      g.legacy_flag_2 = c.second_flag;
    }
    std::map<Handle, WrittenRecord> records;
    auto fields = written_record_fields(doc, CadObject(g), g.handle, records);
    ASSERT_NE(fields, nullptr);
    BitReader& r = *fields;
    EXPECT_EQ(r.read_bitlong(), 1);
    r.read_bitshort();
    r.read_3bd();     // reference point
    r.read_bitlong();  // units
    EXPECT_EQ(r.read_3bd(), (Vector3{10, 20, 0}));
    EXPECT_EQ(r.read_3bd(), c.point);
    EXPECT_EQ(r.read_3bd(), (Vector3{0, 0, 1}));
    EXPECT_EQ(r.read_bitdouble(), 0.0);  // north along Y
    EXPECT_EQ(r.read_3bd(), c.second_point);
    for (int i = 0; i < 2; ++i) r.read_text();
    r.read_bitdouble();
    for (int i = 0; i < 5; ++i) r.read_text();
    EXPECT_EQ(r.read_bitlong(), 0);  // mesh points
    EXPECT_EQ(r.read_bitlong(), 0);  // faces
    EXPECT_EQ(r.read_bit(), c.flag);
    r.read_bit();
    r.read_2rd();
    r.read_2rd();
    r.read_bitlong();
    r.read_bitlong();
    r.read_bit();
    r.read_2rd();
    r.read_2rd();
    EXPECT_EQ(r.read_bit(), c.second_flag);
    EXPECT_FALSE(r.failed());
  }
}

// A cell style border naming more than one edge (a DXF may give one) keeps its
// properties; one naming no edge is its edge flags alone. Read back, the border of
// two edges is whole and the record stays in step.
TEST(DwgObjectWriter, CellStyleBordersOfSeveralEdgesKeepTheirProperties) {
  CadDocument doc = new_default_document();
  Auxiliary map = new_auxiliary(AuxiliaryKind::CellStyleMap);
  map.handle = 0x95;
  map.owner_handle = doc.header.named_objects_dictionary_handle;
  TableStyleCellStyle s;
  s.style_type = 1;
  s.data_flags = 1;
  TableStyleBorder none;  // edge flags 0
  TableStyleBorder both;
  both.edge_flags = 3;
  both.property_override_flags = 5;
  both.border_type = 2;
  both.color = Color::from_index(3);
  both.line_weight = LineWeight::width(35);
  both.invisible = true;
  both.double_line_spacing = 0.25;
  s.borders = {none, both};
  s.style_id = 7;
  s.style_class = 1;
  s.name = "Both";
  std::get<CellStyleMapData>(map.data).styles = {s};
  std::map<Handle, WrittenRecord> records;
  auto fields = written_record_fields(doc, CadObject(map), map.handle, records);
  ASSERT_NE(fields, nullptr);
  BitReader& r = *fields;
  EXPECT_EQ(r.read_bitlong(), 1);  // one style
  EXPECT_EQ(r.read_bitlong(), 1);
  EXPECT_EQ(r.read_bitshort(), 1);
  auto cmc = [&r] {
    r.read_bitshort();
    const std::int32_t value = r.read_bitlong();
    r.read_byte();
    return value;
  };
  r.read_bitlong();
  r.read_bitlong();
  cmc();
  for (int i = 0; i < 5; ++i) r.read_bitlong();
  r.read_text();
  r.read_bitdouble();
  r.read_bitdouble();
  r.read_bitlong();
  cmc();
  r.read_bitdouble();
  EXPECT_EQ(r.read_bitshort(), 0);  // no margins
  EXPECT_EQ(r.read_bitlong(), 2);
  EXPECT_EQ(r.read_bitlong(), 0);  // the absent border: nothing more
  EXPECT_EQ(r.read_bitlong(), 3);
  EXPECT_EQ(r.read_bitlong(), 5);
  EXPECT_EQ(r.read_bitlong(), 2);
  EXPECT_EQ(static_cast<std::uint32_t>(cmc()), color_value(Color::from_index(3)));
  EXPECT_EQ(r.read_bitlong(), 35);
  EXPECT_EQ(r.read_bitlong(), 1);  // invisible
  EXPECT_EQ(r.read_bitdouble(), 0.25);
  EXPECT_EQ(r.read_bitlong(), 7);
  EXPECT_EQ(r.read_bitlong(), 1);
  EXPECT_EQ(r.read_text(), "Both");
  EXPECT_FALSE(r.failed());

  const CadDocument back = written_and_read(doc, DwgVersion::AC1018);
  const UnknownObject* kept = kept_object(back, map.handle);
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(kept->raw_dxf_codes.has_value());
  const Auxiliary read = io::dxf::auxiliary_of_pairs(AuxiliaryKind::CellStyleMap, *kept->raw_dxf_codes);
  const auto* data = std::get_if<CellStyleMapData>(&read.data);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->styles.size(), 1u);
  const TableStyleCellStyle& got = data->styles[0];
  ASSERT_EQ(got.borders.size(), 2u);
  EXPECT_EQ(got.borders[1].edge_flags, 3);
  EXPECT_EQ(got.borders[1].property_override_flags, 5);
  EXPECT_EQ(got.borders[1].line_weight, LineWeight::width(35));
  EXPECT_TRUE(got.borders[1].invisible);
  EXPECT_EQ(got.borders[1].double_line_spacing, 0.25);
  EXPECT_EQ(got.name, "Both");
}

// Whether the drawing holds a record of that handle as its own.
bool holds(const CadDocument& doc, Handle h) {
  if (doc.object(h) != nullptr || doc.entity(h) != nullptr) return true;
  bool found = false;
  auto look = [&](const auto& table) {
    for (const auto& e : table) found = found || e.record.handle == h;
  };
  look(doc.layers), look(doc.text_styles), look(doc.line_types), look(doc.block_records), look(doc.dim_styles);
  // A polyline's vertex keeps its handle when the file gave it one.
  for (std::size_t i = 0; i < doc.entity_count() && !found; ++i) {
    const Entity& e = doc.entity_at(i);
    auto vertex = [&](const auto& vertices) {
      for (const auto& v : vertices) found = found || (h != kNoHandle && v.handle == h);
    };
    if (const auto* p = e.get_if<Polyline3D>()) vertex(p->vertices);
    if (const auto* p = e.get_if<Polyline2D>()) vertex(p->vertices);
  }
  return found;
}

// The pairs of an object as read from the source and as read back: reals compared
// as numbers, and a reference may come back as none when it names a record the
// source does not hold as its own (a vertex the model keeps without its handle) or
// one the file does not hold (a kind left out).
bool same_pairs(const std::vector<std::pair<std::int32_t, std::string>>& want,
                const std::vector<std::pair<std::int32_t, std::string>>& got, const CadDocument& source,
                const CadDocument& back) {
  if (want.size() != got.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::int32_t code = want[i].first;
    if (code != got[i].first) return false;
    const std::string x(io::dxf::str_trim(want[i].second)), y(io::dxf::str_trim(got[i].second));
    if (code >= 330 && code <= 369 && y == "0") {
      const Handle target = std::stoull(x, nullptr, 16);
      if (!holds(source, target) || !holds(back, target)) continue;
    }
    const bool real = (code >= 10 && code <= 59) || (code >= 140 && code <= 149);
    if (real ? std::abs(std::stod(x) - std::stod(y)) > 1e-12 * std::max(1.0, std::abs(std::stod(x))) : x != y) {
      return false;
    }
  }
  return true;
}

// An action parameter's head holds a long after its version from AC1027 on: the
// pairs without it, and whether they had it.
std::pair<std::vector<std::pair<std::int32_t, std::string>>, bool> without_parameter_long(
    std::vector<std::pair<std::int32_t, std::string>> pairs) {
  for (std::size_t i = 0; i + 2 < pairs.size(); ++i) {
    if (pairs[i] != std::pair<std::int32_t, std::string>{100, "AcDbAssocActionParam"}) continue;
    if (pairs[i + 1].first == 90 && pairs[i + 2].first == 90) {
      pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i + 2));
      return {pairs, true};
    }
  }
  return {pairs, false};
}

// Objects written from the pairs a read kept, which were left out of the file before:
// the dimension associations, associative objects and cell style maps of libredwg's
// example_2000.dxf and example_2018.dxf, and the cell style map of ezdxf's groups.dxf
// (shared/data/dxf/SOURCES.md), and the table contents of example_2018.dxf and ezdxf's
// acad_table_with_blk_ref.dxf, and the evaluation graphs of example_2007.dxf and
// example_2018.dxf, come back with the same pairs in every version (the cell style maps
// up to AC1021; the table contents before AC1021 with their values in that version's
// form). Written again from our own DWG read, they come back the same once more.
TEST(DwgObjectWriter, ObjectsFromTheirPairsComeBackTheSame) {
  const struct {
    const char* file;
    const char* kind;
    std::size_t count;
  } cases[] = {
      {"data/dxf/libredwg/example_2000.dxf", "DIMASSOC", 8},
      {"data/dxf/libredwg/example_2018.dxf", "DIMASSOC", 8},
      {"data/dxf/libredwg/example_2000.dxf", "ACDBASSOCDEPENDENCY", 1},
      {"data/dxf/libredwg/example_2018.dxf", "ACDBASSOCDEPENDENCY", 1},
      {"data/dxf/libredwg/example_2000.dxf", "ACDBASSOCACTION", 1},
      {"data/dxf/libredwg/example_2018.dxf", "ACDBASSOCNETWORK", 2},
      {"data/dxf/libredwg/example_2000.dxf", "ACDBASSOCVERTEXACTIONPARAM", 1},
      {"data/dxf/libredwg/example_2018.dxf", "ACDBASSOCVERTEXACTIONPARAM", 1},
      {"data/dxf/libredwg/example_2000.dxf", "ACDBASSOCOSNAPPOINTREFACTIONPARAM", 1},
      {"data/dxf/libredwg/example_2018.dxf", "ACDBASSOCOSNAPPOINTREFACTIONPARAM", 1},
      {"data/dxf/libredwg/example_2018.dxf", "ACDBASSOCPERSSUBENTMANAGER", 1},
      {"data/dxf/libredwg/example_2018.dxf", "ACDBPERSSUBENTMANAGER", 1},
      {"data/dxf/libredwg/example_2018.dxf", "TABLECONTENT", 1},
      {"data/dxf/ezdxf/acad_table_with_blk_ref.dxf", "TABLECONTENT", 1},
      {"data/dxf/libredwg/example_2007.dxf", "ACAD_EVALUATION_GRAPH", 1},
      {"data/dxf/libredwg/example_2018.dxf", "ACAD_EVALUATION_GRAPH", 1},
  };
  for (const auto& c : cases) {
    LUMETRA_REQUIRE_SHARED(path, c.file);
    const std::string what = std::string(c.file) + " " + c.kind;
    std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
    ASSERT_TRUE(read) << what;
    std::map<Handle, std::vector<std::pair<std::int32_t, std::string>>> want;
    for (const auto& [h, o] : read->objects()) {
      const auto* u = o.get_if<UnknownObject>();
      if (u != nullptr && u->dxf_name == c.kind && u->raw_dxf_codes) want[h] = body_of(*u);
      // A kind the DXF read types keeps its pairs as well.
      const auto* st = o.get_if<StubObject>();
      if (st != nullptr && st->raw_dxf_codes && o.dxf_name() == std::vector<std::string>{c.kind}) {
        UnknownObject pairs;
        pairs.raw_dxf_codes = st->raw_dxf_codes;
        want[h] = body_of(pairs);
      }
      const auto* assoc = o.get_if<AssocObject>();
      if (assoc != nullptr && assoc->raw_dxf_codes && assoc->dxf_name == c.kind) {
        UnknownObject pairs;
        pairs.raw_dxf_codes = assoc->raw_dxf_codes;
        want[h] = body_of(pairs);
      }
      // So does an evaluation graph, written from the graph its pairs give.
      const auto* block = o.get_if<DynamicBlockObject>();
      if (block != nullptr && block->raw_dxf_codes && block->dxf_name == c.kind) {
        UnknownObject pairs;
        pairs.raw_dxf_codes = block->raw_dxf_codes;
        want[h] = body_of(pairs);
      }
    }
    ASSERT_EQ(want.size(), c.count) << what;
    for (DwgVersion v : testing::kWrittenVersions) {
      const CadDocument back = written_and_read(*read, v);
      const CadDocument again = v == DwgVersion::AC1032 ? written_and_read(back, DwgVersion::AC1018) : CadDocument{};
      for (const auto& [h, pairs] : want) {
        const UnknownObject* got = kept_object(back, h);
        // From AC1024 the table style holds the styles of its map itself (the read took
        // them from the map), and the map is left out.
        if (c.kind == std::string("CELLSTYLEMAP") && v >= DwgVersion::AC1024) {
          EXPECT_EQ(got, nullptr) << what << " " << dwg_version_code(v) << " " << handle_hex(h);
          continue;
        }
        ASSERT_TRUE(got != nullptr && got->dxf_name == c.kind && got->raw_dxf_codes)
            << what << " " << dwg_version_code(v) << " " << handle_hex(h);
        if (c.kind == std::string("TABLECONTENT") && v < DwgVersion::AC1021) {
          // Before AC1021 a value is its type and data alone (no unit, format or
          // formatted text): the grid, the cells and their contents are the same.
          const TableContentData source = table_content_of_pairs(pairs, DwgVersion::AC1021);
          const TableContentData older = table_content_of_pairs(body_of(*got), DwgVersion::AC1018);
          ASSERT_EQ(older.columns.size(), source.columns.size()) << what << " " << dwg_version_code(v);
          ASSERT_EQ(older.rows.size(), source.rows.size()) << what << " " << dwg_version_code(v);
          EXPECT_EQ(older.merged_ranges, source.merged_ranges);
          for (std::size_t row = 0; row < source.rows.size(); ++row) {
            EXPECT_EQ(older.rows[row].height, source.rows[row].height);
            ASSERT_EQ(older.rows[row].cells.size(), source.rows[row].cells.size());
            for (std::size_t col = 0; col < source.rows[row].cells.size(); ++col) {
              const TableCell& a = source.rows[row].cells[col];
              const TableCell& b = older.rows[row].cells[col];
              ASSERT_EQ(b.contents.size(), a.contents.size()) << row << "," << col;
              for (std::size_t k = 0; k < a.contents.size(); ++k) {
                EXPECT_EQ(b.contents[k].content_type, a.contents[k].content_type) << row << "," << col;
                EXPECT_EQ(b.contents[k].value.text, a.contents[k].value.text) << row << "," << col;
                EXPECT_EQ(b.contents[k].value.numeric_value, a.contents[k].value.numeric_value) << row << "," << col;
              }
            }
          }
          continue;
        }
        const auto [got_pairs, with_long] = without_parameter_long(body_of(*got));
        auto expected = without_parameter_long(pairs).first;
        if (c.kind == std::string("ACDBASSOCACTION") && v >= DwgVersion::AC1027) {
          // From AC1027 the action holds its body's owned parameter, as libredwg's
          // example_2013.dwg does: version 2, and the lists after the dependencies.
          expected[1].second = "2";
          const auto end = std::find_if(expected.begin(), expected.end(), [](const auto& p) { return p.first >= 1000; });
          expected.insert(end, {{90, "0"}, {90, "1"}, {360, "393"}, {90, "0"}, {90, "0"}});
        }
        EXPECT_TRUE(same_pairs(expected, got_pairs, *read, back))
            << what << " " << dwg_version_code(v) << " " << handle_hex(h);
        if (c.kind == std::string("ACDBASSOCVERTEXACTIONPARAM")) {
          EXPECT_EQ(with_long, v >= DwgVersion::AC1027) << what << " " << dwg_version_code(v);
        }
        if (v == DwgVersion::AC1032 && c.kind != std::string("TABLECONTENT")) {
          const UnknownObject* twice = kept_object(again, h);
          ASSERT_NE(twice, nullptr) << what << " " << handle_hex(h);
          EXPECT_EQ(without_parameter_long(body_of(*twice)).first, got_pairs) << what << " " << handle_hex(h);
        }
      }
    }
  }
}

// A dimension's association with the flags 0b0101 holds the chains of its first and
// third points only. The third point's chain, which the pairs lack, is one reference
// with nothing in it; a reference without an osnap type holds neither a sub-entity nor
// external reference names. Read back, both references are as written.
TEST(DwgObjectWriter, DimensionAssociationWritesTheFlaggedChains) {
  CadDocument doc = new_default_document();
  UnknownObject u;
  u.handle = 0x7A0;
  u.owner_handle = 0x0C;
  u.dxf_name = "DIMASSOC";
  u.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{
      {330, "C"}, {100, "AcDbDimAssoc"}, {330, "0"},  {90, "5"},  {70, "0"},  {71, "1"},
      {1, "AcDbOsnapPointRef"},          {72, "1"},   {331, "0"}, {73, "2"},  {91, "7"},
      {40, "0.25"}, {10, "1"},           {20, "2"},   {30, "0"},  {75, "0"}};
  std::map<Handle, WrittenRecord> records;
  auto r = written_record_fields(doc, CadObject(u), u.handle, records);
  ASSERT_NE(r, nullptr);
  BitReader size(records.at(u.handle).body.data(), records.at(u.handle).body.size(), DwgVersion::AC1015);
  size.read_object_type();
  const std::uint32_t data_bits = size.read_raw_long();
  EXPECT_EQ(r->read_bitlong(), 5);
  EXPECT_FALSE(r->read_bit());
  EXPECT_EQ(r->read_byte(), 1);
  // The first point: its reference with osnap type 1.
  EXPECT_EQ(r->read_text(), "AcDbOsnapPointRef");
  EXPECT_EQ(r->read_byte(), 1);
  EXPECT_EQ(r->read_bitlong(), 1);  // one object
  EXPECT_EQ(r->read_bitlong(), 2);  // its sub-entity type
  EXPECT_EQ(r->read_bitlong(), 7);  // and marker
  EXPECT_EQ(r->read_bitlong(), 0);  // no external references
  EXPECT_EQ(r->read_bitdouble(), 0.25);
  const Vector3 p = r->read_3bd();
  EXPECT_EQ(p.x, 1.0);
  EXPECT_EQ(p.y, 2.0);
  EXPECT_FALSE(r->read_bit());
  // The third point: an empty reference.
  EXPECT_EQ(r->read_text(), "");
  EXPECT_EQ(r->read_byte(), 0);
  EXPECT_EQ(r->read_bitlong(), 0);
  EXPECT_EQ(r->read_bitdouble(), 0.0);
  const Vector3 zero = r->read_3bd();
  EXPECT_EQ(zero.x, 0.0);
  EXPECT_EQ(zero.y, 0.0);
  EXPECT_EQ(zero.z, 0.0);
  EXPECT_FALSE(r->read_bit());
  EXPECT_FALSE(r->failed());
  EXPECT_EQ(r->position(), data_bits);

  const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, DwgVersion::AC1015);
  ASSERT_TRUE(back);
  const CadObject* o = back->object(u.handle);
  ASSERT_NE(o, nullptr);
  const auto* got = o->get_if<UnknownObject>();
  ASSERT_NE(got, nullptr);
  ASSERT_TRUE(got->raw_dxf_codes);
  std::vector<std::pair<std::int32_t, std::string>> kept;
  for (const auto& pair : *got->raw_dxf_codes) {
    if (pair.first == 1 || pair.first == 72 || pair.first == 73 || pair.first == 91 || pair.first == 75) kept.push_back(pair);
  }
  EXPECT_EQ(kept, (std::vector<std::pair<std::int32_t, std::string>>{
                      {1, "AcDbOsnapPointRef"}, {72, "1"}, {73, "2"}, {91, "7"}, {75, "0"}, {1, ""}, {72, "0"}, {75, "0"}}));
}

// A DXF file may name an associative object by its class's DXF name without the
// "ACDB" prefix: libredwg's example_2018.dxf with its two networks named
// "ASSOCNETWORK" and its associative sub-entity manager "ASSOCPERSSUBENTMANAGER"
// still gives those records in the DWG.
TEST(DwgObjectWriter, AssociativeObjectsNamedWithoutThePrefixAreWritten) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/libredwg/example_2018.dxf");
  std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(read);
  const std::map<std::string, std::string> renamed = {{"ACDBASSOCNETWORK", "ASSOCNETWORK"},
                                                      {"ACDBASSOCPERSSUBENTMANAGER", "ASSOCPERSSUBENTMANAGER"}};
  std::map<Handle, std::pair<std::string, std::vector<std::pair<std::int32_t, std::string>>>> want;
  std::vector<std::pair<Handle, AssocObject>> changed;
  for (const auto& [h, o] : read->objects()) {
    const auto* a = o.get_if<AssocObject>();
    if (a == nullptr || !a->raw_dxf_codes || renamed.count(a->dxf_name) == 0) continue;
    AssocObject copy = *a;
    copy.dxf_name = renamed.at(a->dxf_name);
    UnknownObject pairs;
    pairs.raw_dxf_codes = a->raw_dxf_codes;
    want[h] = {a->dxf_name, body_of(pairs)};
    changed.emplace_back(h, std::move(copy));
  }
  ASSERT_EQ(want.size(), 3u);
  for (auto& [h, a] : changed) read->set_object(h, std::move(a));
  const CadDocument back = written_and_read(*read, DwgVersion::AC1032);
  for (const auto& [h, expected] : want) {
    const UnknownObject* got = kept_object(back, h);
    ASSERT_TRUE(got != nullptr && got->raw_dxf_codes) << handle_hex(h);
    EXPECT_EQ(got->dxf_name, expected.first);
    EXPECT_TRUE(same_pairs(expected.second, body_of(*got), *read, back)) << handle_hex(h);
  }
}

// An associative object read from DXF and changed afterwards is written to DWG as it
// now stands, not as the pairs it was read from; one that holds no pairs at all
// (made by a program) is written from its fields too. libredwg's example_2018.dxf:
// its associative action takes a new status, its dependency a new order, and its
// sub-entity manager a new value and no pairs.
TEST(DwgObjectWriter, ChangedAssociativeObjectsAreWrittenAsTheyStand) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/libredwg/example_2018.dxf");
  std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(read);
  std::optional<Handle> action, dependency, pairless;
  for (const auto& [h, o] : read->objects()) {
    const auto* a = o.get_if<AssocObject>();
    if (a == nullptr || !a->raw_dxf_codes) continue;
    if (!action && std::holds_alternative<AssocAction>(a->data)) action = h;
    if (!dependency && std::holds_alternative<AssocDependency>(a->data)) dependency = h;
    if (!pairless && std::holds_alternative<AssocPersSubentManager>(a->data)) pairless = h;
  }
  ASSERT_TRUE(action && dependency && pairless);
  std::get<AssocAction>(read->object_mut(*action)->get_if<AssocObject>()->data).status = 4242;
  std::get<AssocDependency>(read->object_mut(*dependency)->get_if<AssocObject>()->data).order = -77;
  AssocObject* bare = read->object_mut(*pairless)->get_if<AssocObject>();
  bare->raw_dxf_codes.reset();
  std::get<AssocPersSubentManager>(bare->data).value_2 = 31;
  const AssocPersSubentManager bare_data = std::get<AssocPersSubentManager>(bare->data);

  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument back = written_and_read(*read, v);
    auto model = [&](Handle h) -> std::optional<AssocObject> {
      const UnknownObject* got = kept_object(back, h);
      if (got == nullptr || !got->raw_dxf_codes) return std::nullopt;
      return io::dxf::assoc_object_of(got->dxf_name, io::dxf::gather_subclass_object(*got->raw_dxf_codes, h), v);
    };
    const std::optional<AssocObject> a = model(*action);
    ASSERT_TRUE(a && std::holds_alternative<AssocAction>(a->data));
    EXPECT_EQ(std::get<AssocAction>(a->data).status, 4242);
    const std::optional<AssocObject> d = model(*dependency);
    ASSERT_TRUE(d && std::holds_alternative<AssocDependency>(d->data));
    EXPECT_EQ(std::get<AssocDependency>(d->data).order, -77);
    const std::optional<AssocObject> p = model(*pairless);
    ASSERT_TRUE(p && std::holds_alternative<AssocPersSubentManager>(p->data)) << handle_hex(*pairless);
    EXPECT_EQ(std::get<AssocPersSubentManager>(p->data), bare_data);
  }
}

// An associative record goes under the class the drawing registers for it, under its
// own name or under "ACDB" and its DXF name: the sub-entity manager of libredwg's
// example_2018.dxf, its class registered as "ACDBPERSUBENTMGR", is written under that
// class, not under a class of its own name.
TEST(DwgObjectWriter, AssociativeRecordTakesTheClassRegisteredUnderItsDxfName) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/libredwg/example_2018.dxf");
  std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(read);
  ASSERT_NE(read->classes.get_by_name("ACDBPERSSUBENTMANAGER"), nullptr);
  ClassTable renamed;
  for (ClassDefinition c : read->classes) {
    if (c.dxf_name == "ACDBPERSSUBENTMANAGER") c.dxf_name = "ACDBPERSUBENTMGR";
    renamed.push(c);
  }
  read->classes = renamed;
  const CadDocument back = written_and_read(*read, DwgVersion::AC1032);
  const ClassDefinition* registered = back.classes.get_by_name("ACDBPERSUBENTMGR");
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->instance_count, 1);
  if (const ClassDefinition* other = back.classes.get_by_name("ACDBPERSSUBENTMANAGER")) {
    EXPECT_EQ(other->instance_count, 0);
  }
}

// The cell style maps of libredwg's example_2000.dxf and example_2018.dxf and of
// ezdxf's groups.dxf (shared/data/dxf/SOURCES.md), read from DXF as records of their
// own, written in every version and read back as the DWG reader keeps them: the same
// cell styles by the DXF reader's rules, and the same again after a second write.
// From AC1024 on the map a table style files for older versions is left out: the
// style holds the same cell styles itself.
TEST(DwgObjectWriter, CellStyleMapsComeBackTheSame) {
  for (const char* file : {"data/dxf/libredwg/example_2000.dxf", "data/dxf/libredwg/example_2018.dxf",
                           "data/dxf/ezdxf/groups.dxf"}) {
    LUMETRA_REQUIRE_SHARED(path, file);
    std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
    ASSERT_TRUE(read) << file;
    std::map<Handle, CellStyleMapData> want;
    for (const auto& [h, o] : read->objects()) {
      if (const auto* a = o.get_if<Auxiliary>(); a != nullptr && a->kind == AuxiliaryKind::CellStyleMap)
        want[h] = std::get<CellStyleMapData>(a->data);
    }
    ASSERT_EQ(want.size(), 1u) << file;
    ASSERT_FALSE(want.begin()->second.styles.empty()) << file;
    // The table style each map is filed for, by its extension dictionary.
    std::map<Handle, Handle> filed_for;
    for (const auto& [h, o] : read->objects()) {
      const std::optional<Handle> x = o.get_if<TableStyle>() != nullptr ? read->xdictionary_of(h) : std::nullopt;
      const CadObject* d = x ? read->object(*x) : nullptr;
      if (d == nullptr || d->get_if<Dictionary>() == nullptr) continue;
      for (const auto& [name, target] : d->get_if<Dictionary>()->entries)
        if (name == kCellStyleMapEntry) filed_for[target] = h;
    }
    auto styles_of = [&filed_for](const CadDocument& doc, DwgVersion v, Handle h) {
      if (const auto style = filed_for.find(h); style != filed_for.end() && v >= DwgVersion::AC1024) {
        EXPECT_EQ(kept_object(doc, h), nullptr);
        const CadObject* o = doc.object(style->second);
        const TableStyle* t = o != nullptr ? o->get_if<TableStyle>() : nullptr;
        CellStyleMapData held;
        if (t != nullptr)
          for (const TableStyleEntry& e : t->cell_styles) held.styles.push_back(e.style);
        return held;
      }
      // A map rebuilt for an older version after a newer one left it out has a handle
      // of its own: it is found by the style it is filed for.
      if (const auto style = filed_for.find(h); style != filed_for.end() && doc.object(h) == nullptr) {
        const std::optional<Handle> x = doc.xdictionary_of(style->second);
        const CadObject* d = x ? doc.object(*x) : nullptr;
        for (const auto& [name, target] : d != nullptr && d->get_if<Dictionary>() != nullptr
                                              ? d->get_if<Dictionary>()->entries
                                              : decltype(Dictionary::entries){})
          if (name == kCellStyleMapEntry) h = target;
      }
      const UnknownObject* got = kept_object(doc, h);
      EXPECT_TRUE(got != nullptr && got->dxf_name == "CELLSTYLEMAP" && got->raw_dxf_codes);
      if (got == nullptr || !got->raw_dxf_codes) return CellStyleMapData{};
      return std::get<CellStyleMapData>(io::dxf::auxiliary_of_pairs(AuxiliaryKind::CellStyleMap, *got->raw_dxf_codes).data);
    };
    for (DwgVersion v : testing::kWrittenVersions) {
      SCOPED_TRACE(std::string(file) + " " + std::string(dwg_version_code(v)));
      const CadDocument back = written_and_read(*read, v);
      for (const auto& [h, styles] : want) EXPECT_EQ(styles_of(back, v, h), styles) << handle_hex(h);
      if (v == DwgVersion::AC1032) {
        const CadDocument again = written_and_read(back, DwgVersion::AC1018);
        for (const auto& [h, styles] : want) EXPECT_EQ(styles_of(again, DwgVersion::AC1018, h), styles) << handle_hex(h);
      }
    }
  }
}

// The fields of an AC1015 BLOCK_HEADER record and its references, read back from the
// record's bytes (our reader passes over the inserts' bytes and references).
struct BlockHeaderFields {
  std::string name;
  bool has_attributes = false;
  bool loaded = false;
  Vector3 base;
  std::string xref_path;
  std::size_t insert_bytes = 0;
  std::vector<std::uint8_t> insert_values;
  std::vector<std::uint8_t> preview;
  std::vector<Handle> references;  // after the owner, reactors and extension dictionary
};

BlockHeaderFields block_header_fields(const WrittenRecord& rec) {
  BlockHeaderFields out;
  BitReader r(rec.body.data(), rec.body.size(), DwgVersion::AC1015);
  r.read_object_type();
  const std::uint32_t size_bits = r.read_raw_long();
  const Handle own = r.read_handle().value;
  for (std::int16_t n = r.read_bitshort(); n != 0 && !r.failed(); n = r.read_bitshort()) {
    r.read_handle();
    for (std::int16_t i = 0; i < n; ++i) r.read_byte();
  }
  const std::int32_t reactors = r.read_bitlong();
  out.name = r.read_text();
  r.read_bit();
  r.read_bitshort();
  r.read_bit();
  r.read_bit();  // anonymous
  out.has_attributes = r.read_bit();
  r.read_bit();
  r.read_bit();
  out.loaded = r.read_bit();
  out.base = r.read_3bd();
  out.xref_path = r.read_text();
  for (std::uint8_t b = r.read_byte(); b != 0 && !r.failed(); b = r.read_byte()) out.insert_values.push_back(b);
  out.insert_bytes = out.insert_values.size();
  r.read_text();  // description
  out.preview.resize(static_cast<std::size_t>(r.read_bitlong()));
  for (std::uint8_t& b : out.preview) b = r.read_byte();
  EXPECT_FALSE(r.failed());
  BitReader h(rec.body.data(), rec.body.size(), DwgVersion::AC1015);
  h.seek_bit(size_bits);
  h.read_handle();  // owner
  for (std::int32_t i = 0; i < reactors; ++i) h.read_handle();
  h.read_handle();  // extension dictionary
  while (h.remaining() >= 8 && !h.failed()) {
    const HandleRef ref = h.read_handle();
    if (h.failed()) break;
    out.references.push_back(ref.absolute(own));
  }
  return out;
}

// A block record names its inserts (those it keeps first, each once), keeps its
// preview, holds the attribute definitions' mark, stores an anonymous or space name
// without its number, and an external reference holds no entities.
TEST(DwgObjectWriter, BlockRecordFields) {
  CadDocument doc = new_default_document();
  auto block = [&](const std::string& name) {
    BlockRecord b;
    b.name = name;
    b.handle = doc.allocate_handle();
    b.block_entity_handle = doc.allocate_handle();
    b.block_end_handle = doc.allocate_handle();
    return b;
  };
  auto line_in = [&](BlockRecord& b) {
    Line l;
    l.common.handle = doc.allocate_handle();
    l.end = {1, 1, 0};
    b.entity_handles.push_back(l.common.handle);
    doc.add_entity(Entity(l));
    return l.common.handle;
  };
  BlockRecord door = block("Door");
  door.preview = {1, 2, 3, 4};
  AttributeDefinition tag;
  tag.common.handle = doc.allocate_handle();
  tag.tag = "NO";
  door.entity_handles.push_back(tag.common.handle);
  doc.add_entity(Entity(tag));
  line_in(door);
  BlockRecord anonymous = block("*U12");
  anonymous.is_anonymous = true;
  anonymous.flags = 1;
  line_in(anonymous);
  BlockRecord xref = block("XR");
  xref.is_xref = true;
  xref.flags = 4;
  xref.xref_path = "other.dwg";
  xref.xref_loaded = true;
  xref.base_point = {1, 2, 3};
  const Handle inside = line_in(xref);
  BlockRecord layout = block("*Paper_Space7");
  std::vector<Handle> inserts;
  for (int i = 0; i < 2; ++i) {
    Insert ins;
    ins.common.handle = doc.allocate_handle();
    ins.block_name = "DOOR";  // names compare as table names do
    inserts.push_back(ins.common.handle);
    testing::add_to_model_space(doc, Entity(ins));
  }
  door.insert_handles = {inserts[1], 0x7FFF0, inserts[1]};  // kept first; an unknown one and a repeat dropped
  door.insert_count_bytes = {3};  // kept for the first insert; the second gets 1
  for (const BlockRecord& b : {door, anonymous, xref, layout}) doc.block_records.insert(b);
  doc.version = DwgVersion::AC1015;
  DwgWriteSummary summary;
  auto out = write_dwg_document(doc, &summary);
  ASSERT_EQ(out.index(), 0u) << format_error(std::get<CadError>(out));
  const auto records = records_of(std::get<Bytes>(out));
  auto fields = [&](const BlockRecord& b) {
    const auto it = records.find(b.handle);
    EXPECT_NE(it, records.end()) << b.name;
    EXPECT_EQ(it == records.end() ? 0 : it->second.type, 49) << b.name;
    return it == records.end() ? BlockHeaderFields{} : block_header_fields(it->second);
  };

  const BlockHeaderFields d = fields(door);
  EXPECT_EQ(d.name, "Door");
  EXPECT_TRUE(d.has_attributes);
  EXPECT_EQ(d.preview, door.preview);
  EXPECT_EQ(d.insert_values, (std::vector<std::uint8_t>{3, 1}));
  // External reference block, BLOCK, first and last entity, ENDBLK, the inserts, the layout.
  ASSERT_EQ(d.references.size(), 8u);
  EXPECT_EQ(d.references[1], door.block_entity_handle);
  EXPECT_EQ(d.references[2], tag.common.handle);
  EXPECT_EQ(d.references[4], door.block_end_handle);
  EXPECT_EQ(d.references[5], inserts[1]);
  EXPECT_EQ(d.references[6], inserts[0]);

  EXPECT_EQ(fields(anonymous).name, "*U");
  EXPECT_EQ(fields(layout).name, "*Paper_Space");
  const BlockHeaderFields x = fields(xref);
  EXPECT_EQ(x.xref_path, "other.dwg");
  EXPECT_TRUE(x.loaded);
  EXPECT_FALSE(d.loaded);
  EXPECT_EQ(x.base.z, 3.0);
  EXPECT_EQ(x.insert_bytes, 0u);
  // External reference block, BLOCK, ENDBLK, the layout: no entity links.
  ASSERT_EQ(x.references.size(), 4u);
  EXPECT_EQ(x.references[2], xref.block_end_handle);
  EXPECT_EQ(records.count(inside), 0u);
  const bool reported = std::any_of(summary.left_out.begin(), summary.left_out.end(),
                                    [&](const auto& l) { return l.handle == inside; });
  EXPECT_TRUE(reported);

  // Read back, the names are whole again and the external reference keeps its fields.
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    EXPECT_NE(back->block_records.get("*U12"), nullptr) << what;
    EXPECT_NE(back->block_records.get("*Paper_Space7"), nullptr) << what;
    const BlockRecord* door_back = back->block_records.get("Door");
    ASSERT_NE(door_back, nullptr) << what;
    EXPECT_EQ(door_back->preview, door.preview) << what;
    EXPECT_EQ(door_back->insert_count_bytes, (std::vector<std::uint8_t>{3, 1})) << what;
    const BlockRecord* xref_back = back->block_records.get("XR");
    ASSERT_NE(xref_back, nullptr) << what;
    EXPECT_EQ(xref_back->xref_path, "other.dwg") << what;
    EXPECT_EQ(xref_back->base_point, xref.base_point) << what;
    EXPECT_TRUE(xref_back->xref_loaded) << what;
    EXPECT_TRUE(xref_back->entity_handles.empty()) << what;
  }
}

BlockRecord door_record(CadDocument& doc);

// The records the object writer gives an R14 drawing, by handle, each after its size,
// with the data and handle streams of a record read to its first field of its own
// (type, size, handle, no extended data, no reactors; owner and extension dictionary).
struct R14Record {
  Bytes body;
  std::uint64_t handles_at = 0;  // the bit where its handle references begin
};
std::map<Handle, R14Record> r14_records(CadDocument doc) {
  doc.version = DwgVersion::AC1014;
  DwgWriteSummary summary;
  const auto page = io::dxf::code_page::code_page_from_number(
      io::dxf::code_page::number_from_name(doc.header.dwgcodepage));
  dwg_out::ObjectsWriter w(doc, DwgVersion::AC1014, page, summary);
  w.run();
  std::map<Handle, R14Record> out;
  for (const auto& [h, offset] : w.map_) {
    BitReader size(w.objects_.data() + offset, w.objects_.size() - offset, DwgVersion::AC1014);
    const std::uint64_t n = size.read_modular_short();
    const std::size_t start = offset + size.position() / 8;
    if (size.failed() || start + n > w.objects_.size()) continue;
    R14Record r;
    r.body.assign(w.objects_.begin() + static_cast<std::ptrdiff_t>(start),
                  w.objects_.begin() + static_cast<std::ptrdiff_t>(start + n));
    BitReader head(r.body.data(), r.body.size(), DwgVersion::AC1014);
    head.read_object_type();
    r.handles_at = head.read_raw_long();
    out[h] = std::move(r);
  }
  return out;
}
struct R14Streams {
  std::unique_ptr<BitReader> data, handles;
};
R14Streams r14_streams(const R14Record& rec, Handle h, std::uint16_t type) {
  R14Streams s{std::make_unique<BitReader>(rec.body.data(), rec.body.size(), DwgVersion::AC1014),
               std::make_unique<BitReader>(rec.body.data(), rec.body.size(), DwgVersion::AC1014)};
  EXPECT_EQ(s.data->read_object_type(), type);
  s.data->read_raw_long();
  EXPECT_EQ(s.data->read_handle().value, h);
  EXPECT_EQ(s.data->read_bitshort(), 0);  // no extended data
  EXPECT_EQ(s.data->read_bitlong(), 0);   // reactors
  s.handles->seek_bit(rec.handles_at);
  s.handles->read_handle();  // owner
  s.handles->read_handle();  // extension dictionary
  return s;
}

// R13 and R14 hold a dimension style in a layout of their own: the switches first,
// small values in one byte (their low byte), the arrow blocks by name, the colours as
// indexes (a true colour as its nearest index), and only two references. Our reader's
// R13/R14 form takes every value back, and the record ends where its size says.
TEST(DwgObjectWriter, DimensionStyleInTheR14Layout) {
  CadDocument doc = new_default_document();
  const BlockRecord door = door_record(doc);
  doc.block_records.insert(door);
  DimStyleRecord s = DimStyleRecord::standard();
  s.name = "Old";
  s.handle = doc.allocate_handle();
  s.dimse1 = s.dimsoxd = s.dimsd2 = s.dimupt = s.dimalt = 1;
  s.dimaltd = 0x0103;  // its low byte, 3
  s.dimzin = 8;
  s.dimtolj = 2;
  s.dimjust = 1;
  s.dimfit = 3;
  s.dimtzin = 4;
  s.dimaltz = 1;
  s.dimalttz = 2;
  s.dimtad = 1;
  s.dimunit = 6;
  s.dimaunit = 1;
  s.dimdec = 3;
  s.dimtm = 0.25;
  s.dimgap = 0.5;
  s.dimpost = "<> mm";
  s.dimblk = "ARCHTICK";
  s.dimblk1 = "DOT";
  s.dimblk2 = "OPEN";
  s.dimclrd_true = Color::rgb(1, 2, 3);  // nearest index 178 (0, 0, 38)
  s.dimclre = 256;
  s.dimclrt = 257;
  s.dimldrblk = door.handle;  // a reference of R2000 on
  doc.dim_styles.insert(s);
  const auto records = r14_records(doc);
  ASSERT_EQ(records.count(s.handle), 1u);
  const R14Record& rec = records.at(s.handle);
  R14Streams st = r14_streams(rec, s.handle, 69);
  ObjectBody in{*st.data, *st.handles, DwgVersion::AC1014};
  DimStyleRecord got;
  tables::read_dim_style(got, in);
  EXPECT_EQ(st.data->position(), rec.handles_at);
  EXPECT_FALSE(st.data->failed());
  EXPECT_LT(rec.body.size() * 8 - st.handles->position(), 8u);  // nothing after DIMTXSTY
  EXPECT_EQ(got.name, "Old");
  for (auto [field, want] : std::vector<std::pair<std::int16_t, std::int16_t>>{
           {got.dimse1, 1}, {got.dimsoxd, 1}, {got.dimsd2, 1}, {got.dimupt, 1}, {got.dimalt, 1}, {got.dimse2, 0},
           {got.dimaltd, 3}, {got.dimzin, 8}, {got.dimtolj, 2}, {got.dimjust, 1}, {got.dimfit, 3}, {got.dimtzin, 4},
           {got.dimaltz, 1}, {got.dimalttz, 2}, {got.dimtad, 1}, {got.dimunit, 6}, {got.dimaunit, 1}, {got.dimdec, 3},
           {got.dimclrd, 178}, {got.dimclre, 256}, {got.dimclrt, 257}}) {
    EXPECT_EQ(field, want);
  }
  EXPECT_EQ(got.dimtm, 0.25);
  EXPECT_EQ(got.dimgap, 0.5);
  EXPECT_EQ(got.dimscale, s.dimscale);
  EXPECT_EQ(got.dimpost, "<> mm");
  EXPECT_EQ(got.dimblk, "ARCHTICK");
  EXPECT_EQ(got.dimblk1, "DOT");
  EXPECT_EQ(got.dimblk2, "OPEN");
}

// An R13 or R14 block record holds no loaded bit, no insert bytes, description or
// preview, and no references to its inserts or layout: its entities are named by the
// first and last one only.
TEST(DwgObjectWriter, BlockRecordInTheR14Layout) {
  CadDocument doc = new_default_document();
  BlockRecord door = door_record(doc);
  door.description = "a door";
  door.preview = {1, 2, 3};
  door.base_point = {1, 2, 3};
  door.insert_count_bytes = {4};
  Line l;
  l.common.handle = doc.allocate_handle();
  l.end = {1, 1, 0};
  door.entity_handles.push_back(l.common.handle);
  doc.add_entity(Entity(l));
  Insert ins;
  ins.common.handle = doc.allocate_handle();
  ins.block_name = "Door";
  testing::add_to_model_space(doc, Entity(ins));
  doc.block_records.insert(door);
  const auto records = r14_records(doc);
  ASSERT_EQ(records.count(door.handle), 1u);
  const R14Record& rec = records.at(door.handle);
  R14Streams st = r14_streams(rec, door.handle, 49);
  BitReader& d = *st.data;
  EXPECT_EQ(d.read_text(), "Door");
  d.read_bit();
  d.read_bitshort();
  d.read_bit();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(d.read_bit());  // anonymous, attributes, external, overlay
  EXPECT_EQ(d.read_bitdouble(), 1.0);
  EXPECT_EQ(d.read_bitdouble(), 2.0);
  EXPECT_EQ(d.read_bitdouble(), 3.0);
  EXPECT_EQ(d.read_text(), "");  // external reference path
  EXPECT_FALSE(d.failed());
  EXPECT_EQ(d.position(), rec.handles_at);
  std::vector<Handle> refs;
  while (st.handles->remaining() >= 8 && !st.handles->failed()) refs.push_back(st.handles->read_handle().value);
  // External reference block, BLOCK, first and last entity, ENDBLK.
  EXPECT_EQ(refs, (std::vector<Handle>{0, door.block_entity_handle, l.common.handle, l.common.handle,
                                       door.block_end_handle}));
}

// A block record "Door" with its own handles for the record, BLOCK and ENDBLK.
BlockRecord door_record(CadDocument& doc) {
  BlockRecord door;
  door.name = "Door";
  door.handle = doc.allocate_handle();
  door.block_entity_handle = doc.allocate_handle();
  door.block_end_handle = doc.allocate_handle();
  return door;
}

// A record whose end handle names an entity of another kind (a line of the block)
// still closes with an ENDBLK of its own on layer "0"; the line keeps its layer.
TEST(DwgObjectWriter, BlockEndOfAnotherKindIsReplacedByTheDefault) {
  CadDocument doc = new_default_document();
  BlockRecord door = door_record(doc);
  Line l;
  l.common.handle = doc.allocate_handle();
  l.common.layer = "Walls";
  l.end = {1, 1, 0};
  door.entity_handles.push_back(l.common.handle);
  door.block_end_handle = l.common.handle;
  doc.add_entity(Entity(l));
  doc.block_records.insert(door);
  for (DwgVersion v : testing::kWrittenVersions) {
    SCOPED_TRACE(dwg_version_code(v));
    auto back = testing::dwg_written_and_read(doc, v);
    const BlockRecord* got = back ? back->block_records.get("Door") : nullptr;
    const Entity* end = got != nullptr ? back->entity(got->block_end_handle) : nullptr;
    const Entity* line = back ? back->entity(l.common.handle) : nullptr;
    ASSERT_TRUE(end != nullptr && line != nullptr);
    EXPECT_EQ(end->kind(), EntityKind::BlockEnd);
    EXPECT_EQ(std::string(end->common().layer), "0");
    EXPECT_EQ(std::string(line->common().layer), "Walls");
  }
}

// A block record lists the inserts of its block that the drawing holds in ascending
// handle order, whatever their order in the drawing.
TEST(DwgObjectWriter, BlockInsertsInAscendingHandleOrder) {
  CadDocument doc = new_default_document();
  doc.block_records.insert(door_record(doc));
  for (Handle h : {Handle{0x5050}, Handle{0x502A}, Handle{0x5031}}) {
    Insert ins;
    ins.common.handle = h;
    ins.block_name = "DOOR";
    testing::add_to_model_space(doc, Entity(ins));
  }
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    auto back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    const BlockRecord* got = back->block_records.get("Door");
    ASSERT_NE(got, nullptr) << dwg_version_code(v);
    EXPECT_EQ(got->insert_handles, (std::vector<Handle>{0x502A, 0x5031, 0x5050})) << dwg_version_code(v);
  }
}

// The viewport entity headers' control object counts its entries in a bit-short, and
// its data ends with that count (a bit-long of 256 or more would leave 16 bits more).
TEST(DwgObjectWriter, ViewportEntityHeaderControlCountsInABitShort) {
  for (int headers : {0, 2, 300}) {
    SCOPED_TRACE(headers);
    CadDocument doc = new_default_document();
    for (int i = 0; i < headers; ++i) {
      VxRecord vx;
      vx.name = "VX" + std::to_string(i);
      vx.handle = 0x7000 + static_cast<Handle>(i);
      doc.vx_table.insert(vx);
    }
    doc.version = DwgVersion::AC1015;
    auto out = write_dwg_document(doc, nullptr);
    ASSERT_EQ(out.index(), 0u) << format_error(std::get<CadError>(out));
    const auto records = records_of(std::get<Bytes>(out));
    int controls = 0;
    for (const auto& [h, record] : records) {
      if (record.type != 70) continue;
      ++controls;
      BitReader size(record.body.data(), record.body.size(), DwgVersion::AC1015);
      size.read_object_type();
      const std::uint32_t data_bits = size.read_raw_long();
      std::unique_ptr<BitReader> fields = record_fields(record, h);
      EXPECT_EQ(fields->read_bitshort(), headers);
      EXPECT_EQ(fields->position(), data_bits);
    }
    EXPECT_EQ(controls, 1);
  }
}

// A header that names no named-object dictionary, one the drawing does not hold, or
// an object of another kind: the owner-less dictionary with the most entries is
// written as the root, with the entries it holds, and the object named keeps its
// record.
TEST(DwgObjectWriter, HeaderWithoutRootTakesTheOwnerlessDictionary) {
  constexpr Handle kRecord = 0x7B0;
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018}) {
    for (Handle named : {kNoHandle, Handle{0xFFFF0}, kRecord}) {
      SCOPED_TRACE(dwg_version_code(v));
      SCOPED_TRACE(named);
      CadDocument doc = new_default_document();
      const Handle root = doc.header.named_objects_dictionary_handle;
      ASSERT_TRUE(testing::add_test_dictionary(doc, "SURVEY_DATA"));
      XRecord record;
      record.handle = kRecord;
      record.values.push_back(XRecordValue::of_integer(90, 7));
      doc.set_object(kRecord, CadObject(record));
      doc.header.named_objects_dictionary_handle = named;
      const auto back = testing::dwg_written_and_read(doc, v);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->header.named_objects_dictionary_handle, root);
      const CadObject* written = back->object(back->header.named_objects_dictionary_handle);
      ASSERT_NE(written, nullptr);
      ASSERT_NE(written->get_if<Dictionary>(), nullptr);
      EXPECT_TRUE(Dictionary::find_entry(written->get_if<Dictionary>()->entries, "SURVEY_DATA"));
      const CadObject* kept = back->object(kRecord);
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(kept->get_if<Dictionary>(), nullptr);
    }
  }
}

// A record the write makes for the drawing (here the layer an entity names and the
// table lacks) takes a handle from the header's seed and above every handle in use,
// a viewport entity header record's too: none it held before, nor one below the seed.
TEST(DwgObjectWriter, MadeRecordsTakeHandlesAboveEveryHandleInUse) {
  struct Case {
    Handle vx;
    Handle seed;
    Handle lowest;  // the least handle the made layer may get
  };
  for (const Case& c : {Case{0x7000, 0, 0x7001}, Case{0x7000, 0x9000, 0x9000}}) {
    SCOPED_TRACE(c.seed);
    CadDocument doc = new_default_document();
    VxRecord vx;
    vx.name = "VX1";
    vx.handle = c.vx;
    doc.vx_table.insert(vx);
    doc.header.handseed = c.seed;
    Line line;
    line.common.handle = 0x6000;
    line.common.layer = "MADE";
    testing::add_to_model_space(doc, Entity(line));
    doc.version = DwgVersion::AC1015;
    auto out = write_dwg_document(doc, nullptr);
    ASSERT_EQ(out.index(), 0u) << format_error(std::get<CadError>(out));
    DwgReader reader;
    reader.data = std::get<Bytes>(out);
    auto read = read_dwg_document(reader);
    ASSERT_EQ(read.index(), 0u);
    const LayerRecord* made = std::get<0>(read).first.layers.get("MADE");
    ASSERT_NE(made, nullptr);
    EXPECT_GE(made->handle, c.lowest);
  }
}

// A table record's entry flags (referenced, the external reference index, 256 once
// the reference is resolved, and the dependence on an external reference) by
// table: a view keeps all three of its own; a layer, text style and line type only
// its dependence; an application id none.
TEST(DwgObjectWriter, TableEntryFlags) {
  struct Case {
    std::int16_t flags;
    bool referenced;
    std::int16_t index;
    bool dependent;
  };
  const Case cases[] = {{0, false, 0, false}, {64, true, 0, false}, {32, false, 256, false},
                        {16, false, 0, true}, {64 | 32 | 16, true, 256, true}};
  enum class Table { View, Layer, Style, Ltype, Appid };
  struct Written {
    Table table;
    std::string name;
    Handle handle;
    const Case* c;
  };
  CadDocument doc = new_default_document();
  std::vector<Written> written;
  for (const Case& c : cases) {
    const std::string n = std::to_string(c.flags);
    auto add = [&](auto record, Table t, const std::string& name, auto& table) {
      record.name = name;
      record.handle = doc.allocate_handle();
      record.flags = c.flags;
      written.push_back({t, name, record.handle, &c});
      table.insert(record);
    };
    add(ViewRecord{}, Table::View, "Ext|V" + n, doc.views);
    add(LayerRecord{}, Table::Layer, "Ext|L" + n, doc.layers);
    add(TextStyleRecord{}, Table::Style, "Ext|S" + n, doc.text_styles);
    add(LineTypeRecord{}, Table::Ltype, "Ext|T" + n, doc.line_types);
    add(AppIdRecord{}, Table::Appid, "APP" + n, doc.app_ids);
  }
  doc.version = DwgVersion::AC1015;
  auto out = write_dwg_document(doc, nullptr);
  ASSERT_EQ(out.index(), 0u) << format_error(std::get<CadError>(out));
  const auto records = records_of(std::get<Bytes>(out));
  for (const Written& w : written) {
    SCOPED_TRACE(w.name);
    const auto it = records.find(w.handle);
    ASSERT_NE(it, records.end());
    BitReader r(it->second.body.data(), it->second.body.size(), DwgVersion::AC1015);
    r.read_object_type();
    r.read_raw_long();
    r.read_handle();
    EXPECT_EQ(r.read_bitshort(), 0);  // no extended data
    r.read_bitlong();                 // reactors
    EXPECT_EQ(r.read_text(), w.name);
    const bool own = w.table == Table::View;
    const bool dependence = w.table != Table::Appid;
    EXPECT_EQ(r.read_bit(), own && w.c->referenced);
    EXPECT_EQ(r.read_bitshort(), own ? w.c->index : 0);
    EXPECT_EQ(r.read_bit(), dependence && w.c->dependent);
  }
}

// The block names a record's entry holds.
TEST(DwgObjectWriter, BlockNameForDwg) {
  const std::pair<const char*, const char*> cases[] = {
      {"*Paper_Space3", "*Paper_Space"}, {"*MODEL_SPACE", "*MODEL_SPACE"}, {"*model_space12", "*model_space"},
      {"*Model_Space0", "*Model_Space"}, {"*D12", "*D"}, {"*U", "*U"}, {"*123", "*"}, {"*A_B12", "*A_B12"},
      {"*Model_Space_2", "*Model_Space_2"}, {"*Paper_SpaceX", "*Paper_SpaceX"}, {"Wall12", "Wall12"},
      {"*", "*"}, {"", ""}};
  for (const auto& [name, stored] : cases) EXPECT_EQ(dwg_out::block_name_for_dwg(name), stored) << name;
}

// Up to AC1015 an entity whose neighbours in its block hold the handles just before
// and just after its own says so with one bit and writes no links.
TEST(DwgObjectWriter, EntityLinksImpliedByNeighbourHandles) {
  CadDocument doc = new_default_document();
  std::vector<Handle> lines;
  for (int i = 0; i < 4; ++i) {
    if (i == 3) doc.allocate_handle();  // the last one is not the next handle
    Line l;
    l.common.handle = doc.allocate_handle();
    l.end = {1.0 + i, 0, 0};
    lines.push_back(l.common.handle);
    testing::add_to_model_space(doc, Entity(l));
  }
  ASSERT_EQ(lines[1], lines[0] + 1);
  ASSERT_EQ(lines[2], lines[1] + 1);
  doc.version = DwgVersion::AC1015;
  auto out = write_dwg_document(doc, nullptr);
  ASSERT_EQ(out.index(), 0u) << format_error(std::get<CadError>(out));
  const auto records = records_of(std::get<Bytes>(out));
  // The no-links bit and the number of references of each line's record.
  auto links_of = [&](Handle h) -> std::pair<bool, int> {
    const auto it = records.find(h);
    EXPECT_NE(it, records.end());
    if (it == records.end()) return {false, -1};
    const Bytes& body = it->second.body;
    BitReader r(body.data(), body.size(), DwgVersion::AC1015);
    r.read_object_type();
    const std::uint32_t size_bits = r.read_raw_long();
    r.read_handle();
    EXPECT_EQ(r.read_bitshort(), 0);  // no extended data
    EXPECT_FALSE(r.read_bit());       // no graphic image
    const std::uint8_t mode = r.read_2bits();
    EXPECT_EQ(r.read_bitlong(), 0);   // reactors
    const bool implied = r.read_bit();
    BitReader hs(body.data(), body.size(), DwgVersion::AC1015);
    hs.seek_bit(size_bits);
    int refs = 0;
    while (hs.remaining() >= 8) {
      hs.read_handle();
      if (hs.failed()) break;
      ++refs;
    }
    // Owner (mode 0 only), extension dictionary, the links, the layer.
    return {implied, refs - (mode == 0 ? 1 : 0)};
  };
  struct Case {
    std::size_t at;
    bool implied;
    int references;
  };
  for (const Case& c : {Case{0, false, 4}, Case{1, true, 2}, Case{2, false, 4}, Case{3, false, 4}}) {
    const auto [implied, refs] = links_of(lines[c.at]);
    EXPECT_EQ(implied, c.implied) << c.at;
    EXPECT_EQ(refs, c.references) << c.at;
  }
  auto back = testing::dwg_written_and_read(doc, DwgVersion::AC1015);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->block_records.get("*Model_Space")->entity_handles, lines);
}

// An entity's line type: by name, or by the record it names by handle when the
// table no longer holds its name; a line type found neither way is by layer.
TEST(DwgObjectWriter, EntityLineTypeByNameThenByHandle) {
  CadDocument doc = new_default_document();
  const Handle dashed = add_named_record(doc, doc.line_types, "Dashed");
  struct Case {
    const char* name;
    std::optional<Handle> handle;
    const char* read;
  };
  const Case cases[] = {{"DASHED", std::nullopt, "Dashed"},
                        {"Gone", dashed, "Dashed"},
                        {"Gone", std::nullopt, "ByLayer"},
                        {"Gone", Handle{0x7FFF0}, "ByLayer"}};
  std::vector<Handle> lines;
  for (const Case& c : cases) {
    Line l;
    l.common.handle = doc.allocate_handle();
    l.common.linetype = c.name;
    l.common.linetype_handle = c.handle;
    l.end = {1, 0, 0};
    lines.push_back(l.common.handle);
    testing::add_to_model_space(doc, Entity(l));
  }
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Entity* e = back->entity(lines[i]);
      ASSERT_NE(e, nullptr) << what << " " << i;
      const std::string& got = e->common().linetype;
      const bool by_layer = got.empty() || eq_ignore_ascii_case(got, "ByLayer");  // read back as no name
      EXPECT_TRUE(eq_ignore_ascii_case(got, cases[i].read) || (by_layer && std::string(cases[i].read) == "ByLayer"))
          << what << " " << i << ": " << got;
    }
  }
}

// A dimension style names its arrow blocks and, from AC1021, its line types, and an
// annotative one carries the "AcadAnnotative" data.
TEST(DwgObjectWriter, DimensionStyleReferencesAndAnnotativeMark) {
  CadDocument doc = new_default_document();
  BlockRecord dot;
  dot.name = "_Dot";
  dot.handle = doc.allocate_handle();
  dot.block_entity_handle = doc.allocate_handle();
  dot.block_end_handle = doc.allocate_handle();
  doc.block_records.insert(dot);
  const Handle dashed = add_named_record(doc, doc.line_types, "Dashed");
  DimStyleRecord style = DimStyleRecord::standard();
  style.name = "Notes";
  style.handle = doc.allocate_handle();
  style.dimblk = "_Dot";
  style.dimblk_handle = dot.handle;
  style.dimldrblk = dot.handle;
  style.dimltype = dashed;
  style.dimltex2 = 0x7FFF0;  // names no record: none
  style.annotative = true;
  doc.dim_styles.insert(style);
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = testing::dwg_written_and_read_checked(doc, v);
    ASSERT_TRUE(back) << what;
    const DimStyleRecord* got = back->dim_styles.get("Notes");
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(got->dimblk_handle, dot.handle) << what;
    EXPECT_EQ(got->dimldrblk, dot.handle) << what;
    EXPECT_EQ(got->dimblk1_handle, kNoHandle) << what;
    EXPECT_EQ(got->dimltype, v >= DwgVersion::AC1021 ? dashed : kNoHandle) << what;
    EXPECT_EQ(got->dimltex2, kNoHandle) << what;
    const auto x = back->extended_data.find(got->handle);
    const bool marked = x != back->extended_data.end() &&
                        std::any_of(x->second.records.begin(), x->second.records.end(), [](const auto& r) {
                          return r.application_name == "AcadAnnotative" && !r.values.empty() &&
                                 r.values[0].text == "AnnotativeData";
                        });
    EXPECT_TRUE(marked || got->annotative) << what;
  }
}

// A style that carries the annotative mark but is annotative no more (its flag
// cleared after the read) is written with the mark's flag 0, and reads back as not
// annotative; the flag set comes back set.
TEST(DwgObjectWriter, DimensionStyleAnnotativeMarkFollowsItsFlag) {
  for (bool annotative : {false, true}) {
    CadDocument doc = new_default_document();
    if (!doc.app_ids.has_name("AcadAnnotative")) add_named_record(doc, doc.app_ids, "AcadAnnotative");
    DimStyleRecord style = DimStyleRecord::standard();
    style.name = "Notes";
    style.handle = doc.allocate_handle();
    style.annotative = annotative;
    doc.dim_styles.insert(style);
    doc.extended_data[style.handle].records.push_back({"AcadAnnotative", annotative_data(true)});
    for (DwgVersion v : testing::kWrittenVersions) {
      const std::string what = std::string(dwg_version_code(v)) + (annotative ? " set" : " cleared");
      auto back = testing::dwg_written_and_read_checked(doc, v);
      ASSERT_TRUE(back) << what;
      const DimStyleRecord* got = back->dim_styles.get("Notes");
      ASSERT_NE(got, nullptr) << what;
      EXPECT_EQ(got->annotative, annotative) << what;
      const auto x = back->extended_data.find(got->handle);
      ASSERT_NE(x, back->extended_data.end()) << what;
      EXPECT_EQ(annotative_flag(x->second), std::optional<bool>(annotative)) << what;
    }
  }
}

// A dimension style's colours keep their true colour from R2004 on; before that the
// nearest palette index is written ((1, 2, 3) is index 178, black index 18, white 7),
// and plain indexes (ByBlock, ByLayer, None) stay as they are.
TEST(DwgObjectWriter, DimensionStyleTrueColoursAndIndexes) {
  CadDocument doc = new_default_document();
  DimStyleRecord style = DimStyleRecord::standard();
  style.name = "Tinted";
  style.handle = doc.allocate_handle();
  style.dimclrd_true = Color::rgb(1, 2, 3);
  style.dimclre_true = Color::rgb(0, 0, 0);
  style.dimclrt_true = Color::rgb(255, 255, 255);
  style.dimtfillclr_true = Color::rgb(10, 200, 30);
  doc.dim_styles.insert(style);
  DimStyleRecord plain = DimStyleRecord::standard();
  plain.name = "Plain";
  plain.handle = doc.allocate_handle();
  plain.dimclrd = 0;
  plain.dimclre = 256;
  plain.dimclrt = 257;
  doc.dim_styles.insert(plain);
  for (DwgVersion v : testing::kWrittenVersions) {
    if (v < DwgVersion::AC1015) continue;
    SCOPED_TRACE(dwg_version_code(v));
    auto back = testing::dwg_written_and_read_checked(doc, v);
    ASSERT_TRUE(back);
    const DimStyleRecord* got = back->dim_styles.get("Tinted");
    ASSERT_NE(got, nullptr);
    if (v >= DwgVersion::AC1018) {
      EXPECT_EQ(got->dimclrd_true, Color::rgb(1, 2, 3));
      EXPECT_EQ(got->dimclre_true, Color::rgb(0, 0, 0));
      EXPECT_EQ(got->dimclrt_true, Color::rgb(255, 255, 255));
    } else {
      EXPECT_EQ(got->dimclrd, 178);
      EXPECT_EQ(got->dimclre, 18);
      EXPECT_EQ(got->dimclrt, 7);
      EXPECT_FALSE(got->dimclrd_true);
    }
    if (v >= DwgVersion::AC1021) {
      EXPECT_EQ(got->dimtfillclr_true, Color::rgb(10, 200, 30));
    }
    const DimStyleRecord* p = back->dim_styles.get("Plain");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->dimclrd, 0);
    EXPECT_EQ(p->dimclre, 256);
    EXPECT_EQ(p->dimclrt, 257);
    EXPECT_FALSE(p->dimclrd_true || p->dimclre_true || p->dimclrt_true);
  }
}

// A dimension style's jog angle goes into the file from R2007 on, held between 0.0873
// and 1.5708 radians (a little more than 5 and 90 degrees); older files have no place
// for it, and it reads back as the default 45 degrees.
TEST(DwgObjectWriter, DimensionStyleJogAngleIsHeldWithinItsLimits) {
  struct Case {
    const char* name;
    double jog, from_r2007;
  };
  const Case cases[] = {{"Flat", 0.0, 0.0873}, {"Steep", 3.0, 1.5708}, {"Within", 0.5, 0.5}, {"Negative", -1.0, 0.0873}};
  CadDocument doc = new_default_document();
  for (const Case& c : cases) {
    DimStyleRecord style = DimStyleRecord::standard();
    style.name = c.name;
    style.handle = doc.allocate_handle();
    style.dimjogang = c.jog;
    doc.dim_styles.insert(style);
  }
  for (DwgVersion v : testing::kWrittenVersions) {
    SCOPED_TRACE(dwg_version_code(v));
    auto back = testing::dwg_written_and_read_checked(doc, v);
    ASSERT_TRUE(back);
    for (const Case& c : cases) {
      const DimStyleRecord* got = back->dim_styles.get(c.name);
      ASSERT_NE(got, nullptr) << c.name;
      EXPECT_EQ(got->dimjogang, v >= DwgVersion::AC1021 ? c.from_r2007 : 0.7853981633974483) << c.name;
    }
  }
}

// A page setup read from R2004 on names its plot view by handle alone and takes that
// view's name; its values hold within their ranges: the window from its lower to its
// upper corner, paper units other than 1 and 2 as inches (0), a rotation above 3 as
// none, a plot type above 5 as the layout (4), a shade plot mode above 3 as displayed
// and a resolution level above 5 as normal (2).
TEST(DwgObjectWriter, PageSetupsReadWithTheirPlotViewAndValuesInRange) {
  for (const DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1027}) {
    SCOPED_TRACE(dwg_version_code(v));
    CadDocument doc = new_default_document();
    ViewRecord front;
    front.name = "Front";
    front.handle = doc.allocate_handle();
    doc.views.insert(front);
    const UnknownObject u = testing::object_of_pairs(
        0x90, doc.header.named_objects_dictionary_handle, "PLOTSETTINGS",
        {{100, "AcDbPlotSettings"}, {1, "setup"}, {2, "none_device"}, {4, "A4"}, {6, "Front"}, {48, "10"},
         {49, "5"}, {140, "2"}, {141, "8"}, {70, "0"}, {72, "5"}, {73, "7"}, {74, "9"}, {75, "0"}, {76, "6"},
         {77, "8"}, {78, "150"}});
    doc.set_object(u.handle, u);
    name_object(doc, "SETUP", u.handle);
    const CadDocument back = written_and_read(doc, v);
    const UnknownObject* setup = kept_object(back, 0x90);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(value_of(*setup, 6), "Front");
    EXPECT_EQ(value_of(*setup, 48), "2");
    EXPECT_EQ(value_of(*setup, 49), "5");
    EXPECT_EQ(value_of(*setup, 140), "10");
    EXPECT_EQ(value_of(*setup, 141), "8");
    EXPECT_EQ(value_of(*setup, 72), "0");
    EXPECT_EQ(value_of(*setup, 73), "0");
    EXPECT_EQ(value_of(*setup, 74), "4");
    EXPECT_EQ(value_of(*setup, 76), "0");
    EXPECT_EQ(value_of(*setup, 77), "2");
    EXPECT_EQ(value_of(*setup, 78), "150");
  }
}

// A page setup read from a file before AC1018 holds no shade plot values; written from
// AC1018 on it holds those of a page setup made new: shaded as displayed, at the normal
// resolution level (2) and 300 dots an inch.
TEST(DwgObjectWriter, PageSetupOfAnOlderFileTakesTheNewShadePlotValues) {
  CadDocument doc = new_default_document();
  const UnknownObject u = testing::object_of_pairs(
      0x90, doc.header.named_objects_dictionary_handle, "PLOTSETTINGS",
      {{100, "AcDbPlotSettings"}, {1, "setup"}, {2, "none_device"}, {4, "A4"}, {6, ""}, {70, "0"}, {74, "4"}});
  doc.set_object(u.handle, u);
  name_object(doc, "SETUP", u.handle);
  const CadDocument back = written_and_read(doc, DwgVersion::AC1018);
  const UnknownObject* setup = kept_object(back, 0x90);
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(value_of(*setup, 76), "0");
  EXPECT_EQ(value_of(*setup, 77), "2");
  EXPECT_EQ(value_of(*setup, 78), "300");
}

// A page setup names its plot view and the visual style it is shaded with by
// handle. Kept as a DWG read keeps it (the view under 332, the style under 333) or
// as a DXF gives it (the view by name, the shade plot style under 333), both come
// back in their own places; the style only from AC1021, as the record holds it.
// From AC1018 a sheet lists the viewports of its block: those a DXF read gave the
// layout, or for a layout kept as read, those its block holds. The reader takes as
// many handles as the count says, so a count without its handles fails the record.
TEST(DwgObjectWriter, LayoutsListTheirViewports) {
  for (const DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (const bool typed : {false, true}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + (typed ? " typed" : " kept"));
      CadDocument doc = new_default_document();
      const std::vector<Handle> viewports = dxf::testing::add_paper_space_viewports(doc, 2, false);
      const BlockRecord paper = *doc.block_records.get("*Paper_Space");
      Handle sheet = kNoHandle;
      for (const auto& [h, l] : dxf::testing::objects_of<Layout>(doc)) {
        if (l.block_record_handle != paper.handle) continue;
        sheet = h;
        Layout listed = l;
        listed.viewport_handles = viewports;
        if (typed) {
          doc.set_object(h, listed);
        } else {
          doc.set_object(h, testing::object_of_pairs(h, l.owner_handle, "LAYOUT",
                                                     {{100, "AcDbPlotSettings"}, {1, ""}, {100, "AcDbLayout"},
                                                      {1, l.name}, {70, "1"}, {71, "1"},
                                                      {330, handle_hex(paper.handle)}}));
        }
      }
      ASSERT_NE(sheet, kNoHandle);
      const CadDocument back = written_and_read(doc, v);
      const UnknownObject* read = kept_object(back, sheet);
      EXPECT_NE(read, nullptr);
      for (Handle h : viewports) EXPECT_NE(back.entity(h), nullptr) << h;
    }
  }
}

TEST(DwgObjectWriter, PageSetupKeepsItsPlotViewAndVisualStyle) {
  for (const DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    for (const bool from_dxf : {false, true}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + (from_dxf ? " typed" : " kept"));
      CadDocument doc = new_default_document();
      ViewRecord front;
      front.name = "Front";
      front.handle = doc.allocate_handle();
      doc.views.insert(front);
      VisualStyle style;
      style.handle = doc.allocate_handle();
      style.owner_handle = doc.header.visual_styles_dictionary_handle;
      style.description = "Shaded";
      doc.set_object(style.handle, style);
      Dictionary styles = *doc.object(doc.header.visual_styles_dictionary_handle)->get_if<Dictionary>();
      styles.entries.emplace_back("Shaded", style.handle);
      doc.set_object(styles.handle, styles);
      const Handle setup = 0x90;
      if (from_dxf) {
        PlotSettings s;
        s.handle = setup;
        s.owner_handle = doc.header.named_objects_dictionary_handle;
        s.page_setup_name = "setup";
        s.plot_view_name = "Front";
        s.shade_plot_mode = 2;
        s.shade_plot_handle = style.handle;
        doc.set_object(setup, s);
      } else {
        const UnknownObject u = testing::object_of_pairs(
            setup, doc.header.named_objects_dictionary_handle, "PLOTSETTINGS",
            {{100, "AcDbPlotSettings"}, {1, "setup"}, {2, "none_device"}, {4, "A4"}, {6, ""}, {70, "0"},
             {76, "2"}, {332, handle_hex(front.handle)}, {333, handle_hex(style.handle)}});
        doc.set_object(u.handle, u);
      }
      name_object(doc, "SETUP", setup);
      const CadDocument back = written_and_read(doc, v);
      const UnknownObject* read = kept_object(back, setup);
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(value_of(*read, 6), "Front");
      EXPECT_EQ(value_of(*read, 332), handle_hex(front.handle));
      EXPECT_EQ(value_of(*read, 333), v >= DwgVersion::AC1021 ? handle_hex(style.handle) : "");
    }
  }
}

// A multileader style read back holds each of its choices as one of its values: an
// unknown content type is multiline text (2), an unknown order, connection or
// direction 0, an unknown leader or text angle type 1, an unknown text alignment 0
// and a text attachment above 10 the top of the text (1).
TEST(DwgObjectWriter, MultileaderStylesReadWithTheirChoicesInRange) {
  CadDocument doc = new_default_document();
  const UnknownObject u = testing::object_of_pairs(
      0x90, doc.header.named_objects_dictionary_handle, "MLEADERSTYLE",
      {{100, "AcDbMLeaderStyle"}, {170, "9"}, {171, "3"}, {172, "1"}, {173, "7"}, {174, "12"}, {178, "4"},
       {175, "5"}, {176, "3"}, {177, "2"}, {271, "1"}, {272, "11"}, {273, "10"}});
  doc.set_object(u.handle, u);
  name_object(doc, "STYLE", u.handle);
  const CadDocument back = written_and_read(doc, DwgVersion::AC1024);
  const UnknownObject* style = kept_object(back, 0x90);
  ASSERT_NE(style, nullptr);
  const std::vector<std::pair<std::int32_t, const char*>> expected = {
      {170, "2"}, {171, "0"}, {172, "1"}, {173, "1"}, {174, "1"}, {178, "4"}, {175, "1"},
      {176, "0"}, {177, "0"}, {271, "1"}, {272, "1"}, {273, "10"}};
  for (const auto& [code, value] : expected) EXPECT_EQ(value_of(*style, code), value) << code;
}

// The annotative mark of an AC1015 style is the same 28 bytes in every drawing, its
// text in no code page: "AnnotativeData", "{", 1, the flag, "}".
TEST(DwgObjectWriter, AnnotativeMarkBytesBeforeAc1021) {
  CadDocument doc = new_default_document();
  doc.header.dwgcodepage = "ANSI_1252";
  DimStyleRecord style = DimStyleRecord::standard();
  style.name = "Notes";
  style.handle = doc.allocate_handle();
  style.annotative = true;
  doc.dim_styles.insert(style);
  doc.version = DwgVersion::AC1015;
  auto out = write_dwg_document(doc, nullptr);
  ASSERT_EQ(out.index(), 0u);
  const auto records = records_of(std::get<Bytes>(out));
  const auto it = records.find(style.handle);
  ASSERT_NE(it, records.end());
  BitReader r(it->second.body.data(), it->second.body.size(), DwgVersion::AC1015);
  r.read_object_type();
  r.read_raw_long();
  EXPECT_EQ(r.read_handle().value, style.handle);
  const std::int16_t size = r.read_bitshort();
  r.read_handle();  // the application
  Bytes got;
  for (std::int16_t i = 0; i < size && !r.failed(); ++i) got.push_back(r.read_byte());
  Bytes expected = {0x00, 0x0E, 0x00, 0x00};
  for (char c : std::string("AnnotativeData")) expected.push_back(static_cast<std::uint8_t>(c));
  expected.insert(expected.end(), {0x02, 0x00, 0x46, 0x01, 0x00, 0x46, 0x01, 0x00, 0x02, 0x01});
  EXPECT_EQ(got, expected);
}

// From AC1021 a view and a viewport record name their visual style, background, sun
// and live section: a reference to an object the file holds comes back, one to an
// object it does not hold is written as none.
TEST(DwgObjectWriter, ViewAndViewportRecordsKeepTheirVisualStyle) {
  CadDocument doc = new_default_document();
  VisualStyle style;
  style.handle = doc.allocate_handle();
  style.owner_handle = doc.header.named_objects_dictionary_handle;
  style.description = "Shaded";
  doc.set_object(style.handle, style);
  name_object(doc, "SHADED", style.handle);
  const Handle missing = 0x7FFF0;
  VPortRecord port;
  port.name = "Camera";
  port.handle = doc.allocate_handle();
  port.view_height = 10.0;
  port.aspect_ratio = 1.5;
  port.visual_style_handle = style.handle;
  port.sun_handle = missing;
  doc.vports.insert(port);
  ViewRecord view;
  view.name = "North";
  view.handle = doc.allocate_handle();
  view.handle_348 = style.handle;
  view.handle_332 = missing;
  doc.views.insert(view);
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument back = written_and_read(doc, v);
    const VPortRecord* p = back.vports.get("Camera");
    const ViewRecord* w = back.views.get("North");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(back.object(style.handle), nullptr);
    const Handle expected = v >= DwgVersion::AC1021 ? style.handle : kNoHandle;
    EXPECT_EQ(p->visual_style_handle, expected);
    EXPECT_EQ(p->sun_handle, kNoHandle);
    EXPECT_EQ(w->handle_348, expected);
    EXPECT_EQ(w->handle_332, kNoHandle);
  }
}

// A class the drawing names in another letter case than a record asks for it is the
// same class: the file lists it once, and the record goes under it.
TEST(DwgObjectWriter, ClassNamedInAnotherLetterCaseIsListedOnce) {
  CadDocument doc = new_default_document();
  ClassDefinition vendor = ClassDefinition::make("Vendor_Record", "VendorRecord");
  vendor.class_number = 600;
  doc.classes.push(vendor);
  RegisteredClassObject o;
  o.handle = 0xC6;
  o.owner_handle = doc.header.named_objects_dictionary_handle;
  o.dxf_name = "VENDOR_RECORD";
  o.cpp_class_name = "VendorRecord";
  const std::vector<std::uint8_t> data = {0xAB};
  o.payload = ProxyPayload::from_bytes(data, 8, ProxyEncoding::Bits);
  doc.set_object(o.handle, o);
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const CadDocument back = written_and_read(doc, v);
    std::vector<std::int16_t> numbers;
    for (const ClassDefinition& c : back.classes) {
      if (ascii_upper(c.dxf_name) == "VENDOR_RECORD") numbers.push_back(c.class_number);
    }
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(back.classes.get_by_name("VENDOR_RECORD")->instance_count, 1);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
