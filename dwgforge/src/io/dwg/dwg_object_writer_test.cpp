// The DWG writer's non-graphical objects: dictionaries, layouts and multiline styles
// keep their handles and kinds, dictionaries keep their entries, and the multiline
// style record carries the record's own flag numbering and line type indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "document/default_document.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dxf/reader/dxf_reader.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct RawRecord {
  std::uint16_t type = 0;
  Bytes body;  // the record after its size
};

// Every record of a written AC1015 file by handle, found through its own handle map.
std::map<Handle, RawRecord> records_of(const Bytes& file) {
  std::map<Handle, RawRecord> out;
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
    RawRecord r;
    r.body.assign(obj.begin() + static_cast<std::ptrdiff_t>(start), obj.begin() + static_cast<std::ptrdiff_t>(start + n));
    BitReader t(r.body.data(), r.body.size(), DwgVersion::AC1015);
    r.type = t.read_object_type();
    out[h] = std::move(r);
  }
  return out;
}

// The record type a written object gets: its fixed code, or its class name for the
// kinds numbered through the class table.
std::string written_type(const CadObject& o) {
  if (const auto* u = o.get_if<UnknownObject>()) {
    if (!u->raw_dxf_codes) return "";
    if (u->dxf_name == "LAYOUT") return "82";
    if (u->dxf_name == "MLINESTYLE") return "73";
    if (u->dxf_name == "GROUP") return "72";
    if (u->dxf_name == "ACDBPLACEHOLDER") return "80";
    if (u->dxf_name == "PLOTSETTINGS" || u->dxf_name == "DICTIONARYVAR" || u->dxf_name == "ACDBDICTIONARYWDFLT" ||
        u->dxf_name == "MLEADERSTYLE") {
      return u->dxf_name;
    }
    return "";
  }
  if (o.get_if<Dictionary>() != nullptr) return "42";
  if (o.get_if<Layout>() != nullptr) return "82";
  if (o.get_if<MLineStyle>() != nullptr) return "73";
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
TEST(DwgObjectWriter, CorpusObjectsKeepHandlesKindsAndEntries) {
  LUMETRA_REQUIRE_SHARED(root, "data/dxf");
  std::size_t drawings = 0, objects = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
    std::string ext = file.path().extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".dxf") continue;
    std::ifstream in(file.path(), std::ios::binary);
    auto opened = io::dxf::open_dxf_stream(std::string(std::istreambuf_iterator<char>(in), {}));
    if (!std::holds_alternative<io::dxf::DxfStream>(opened)) continue;
    auto read = io::dxf::read_dxf_file(std::move(std::get<io::dxf::DxfStream>(opened)));
    if (!std::holds_alternative<CadDocument>(read)) continue;
    CadDocument doc = std::move(std::get<CadDocument>(read));
    std::map<Handle, std::string> expected;
    for (const auto& [h, o] : doc.objects()) {
      // An entity under the same handle keeps it and the object is left out (the DXF
      // reader hands handleless entities handles that objects read later may hold).
      if (!written_type(o).empty() && doc.entity(h) == nullptr) expected[h] = written_type(o);
    }
    if (expected.empty()) continue;
    for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
      doc.version = v;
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
        for (const auto& [h, type] : expected) {
          ++want[type];
          const auto it = records.find(h);
          EXPECT_TRUE(it != records.end() && kind(it->second.type) == type)
              << what << " object " << std::hex << h << " of type " << type << " found " << (it == records.end() ? std::string("none") : kind(it->second.type));
        }
        for (const auto& [h, r] : records) ++got[kind(r.type)];
        for (const char* type : {"72", "73", "80", "82", "PLOTSETTINGS", "DICTIONARYVAR", "ACDBDICTIONARYWDFLT", "MLEADERSTYLE"}) {
          EXPECT_EQ(got[type], want[type]) << what << " type " << type;
        }
        // The dictionaries the header names are made when the drawing lacks them: the
        // named-object one, then the group and multiline style ones.
        const CadObject* root = doc.object(doc.header.named_objects_dictionary_handle);
        const bool own_root = root != nullptr && root->get_if<Dictionary>() != nullptr;
        EXPECT_GE(got["42"], want["42"] + (own_root ? 0 : 3)) << what;
        EXPECT_LE(got["42"], want["42"] + (own_root ? 2 : 3)) << what;
        ++drawings;
        objects += expected.size();
      }
      for (const auto& [h, o] : doc.objects()) {
        const auto* u = o.get_if<UnknownObject>();
        if (u == nullptr || (u->dxf_name != "DICTIONARYVAR" && u->dxf_name != "ACDBDICTIONARYWDFLT")) continue;
        if (expected.count(h) == 0) continue;
        const CadObject* other = again.object(h);
        const UnknownObject* ou = other != nullptr ? other->get_if<UnknownObject>() : nullptr;
        ASSERT_NE(ou, nullptr) << what << " " << u->dxf_name << " " << std::hex << h;
        EXPECT_EQ(ou->dxf_name, u->dxf_name) << what;
        EXPECT_EQ(ou->owner_handle, u->owner_handle) << what;
        if (u->dxf_name == "DICTIONARYVAR") EXPECT_EQ(value_of(*ou, 1), value_of(*u, 1)) << what;
      }
      for (const auto& [h, o] : doc.objects()) {
        const auto* d = o.get_if<Dictionary>();
        if (d == nullptr || expected.count(h) == 0) continue;
        const CadObject* other = again.object(h);
        const Dictionary* od = other != nullptr ? other->get_if<Dictionary>() : nullptr;
        ASSERT_NE(od, nullptr) << what << " dictionary " << std::hex << h;
        EXPECT_EQ(object_entries(*od, doc), object_entries(*d, doc)) << what << " dictionary " << std::hex << h;
        EXPECT_EQ(od->owner_handle, d->owner_handle) << what;
        EXPECT_EQ(od->hard_owner_flag, d->hard_owner_flag) << what;
      }
    }
  }
  EXPECT_GT(drawings, 20u);
  EXPECT_GT(objects, 200u);
}

// The multiline style record: its flags renumbered (fill and miters, round and
// inner-arc caps swap), colours as indexes, and each element's line type as its place
// in the table with ByLayer and ByBlock not counted (32767 when there is none).
TEST(DwgObjectWriter, MultilineStyleRecord) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1015;
  LineTypeRecord dashed;
  dashed.name = "DASHED";
  dashed.handle = 0x60;
  doc.line_types.insert(dashed);
  LineTypeRecord center;
  center.name = "CENTER";
  center.handle = 0x61;
  doc.line_types.insert(center);
  MLineStyle s;
  s.handle = 0x70;
  s.owner_handle = 0x0C;
  s.name = "TWIN";
  s.description = "two rails";
  s.flags = 1 | 32 | 1024;  // fill on, start inner arcs, end round
  s.fill_color = Color::from_aci(3);
  s.start_angle = 1.25;
  s.end_angle = 1.5;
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
  EXPECT_EQ(r.read_bitlong(), 0);   // reactors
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
  XRecord xr;
  xr.handle = 0x81;
  xr.owner_handle = nod;
  doc.set_object(xr.handle, xr);
  MLineStyle standard = MLineStyle::standard();
  standard.handle = 0x82;
  standard.owner_handle = 0x80;
  doc.set_object(standard.handle, standard);
  auto out = write_dwg_document(doc, nullptr);
  ASSERT_EQ(out.index(), 0u) << format_error(std::get<CadError>(out));
  const auto records = records_of(std::get<Bytes>(out));
  ASSERT_TRUE(records.count(0x82) != 0 && records.at(0x82).type == 73);
  EXPECT_EQ(records.count(0x81), 0u);  // the extended record is not written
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
    ASSERT_EQ(it->second.type, 82);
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

}  // namespace
}  // namespace dwgforge::io::dwg
