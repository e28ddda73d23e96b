// The non-graphical objects of a DWG (dictionaries, xrecords) against the same
// drawings saved as DXF, and through a DXF written from the DWG.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document/default_document.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/polyline_order.h"
#include "io/dwg/record_test_support.h"
#include "io/dwg/solid_history_pairs.h"
#include "io/dxf/reader/auxiliary_reader.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/writer/dxf_writer.h"
#include "tables/name_key.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<CadDocument> read_dxf_text(std::string text) {
  auto opened = io::dxf::open_dxf_stream(std::move(text));
  if (!std::holds_alternative<io::dxf::DxfStream>(opened)) return std::nullopt;
  auto doc = io::dxf::read_dxf_file(std::move(std::get<io::dxf::DxfStream>(opened)));
  if (!std::holds_alternative<CadDocument>(doc)) return std::nullopt;
  return std::move(std::get<CadDocument>(doc));
}

// The names of the table records a DXF text holds, by record type, upper-cased.
std::set<std::pair<std::string, std::string>> record_names_of(const std::string& text) {
  std::set<std::pair<std::string, std::string>> names;
  std::istringstream in(text);
  std::string code, value, type;
  bool named = true;
  while (std::getline(in, code) && std::getline(in, value)) {
    if (!value.empty() && value.back() == '\r') value.pop_back();
    const int c = std::atoi(code.c_str());
    if (c == 0) {
      type = value;
      named = false;
    } else if (c == 2 && !named) {
      names.emplace(type, ascii_upper(value));
      named = true;
    }
  }
  return names;
}

std::string kind_of(const CadObject& o) {
  if (o.get_if<Dictionary>() != nullptr) return "DICTIONARY";
  if (o.get_if<XRecord>() != nullptr) return "XRECORD";
  if (const auto* u = o.get_if<UnknownObject>()) return u->dxf_name;
  if (o.get_if<MLineStyle>() != nullptr) return "MLINESTYLE";
  // Kinds the DXF side reads into records of their own, under their record name.
  if (std::string name = o.record_name(); !name.empty()) return name;
  return "other";
}

// Names of the root dictionary's entries, and the count of dictionaries and xrecords.
struct Objects {
  std::set<std::string> root_names;
  std::size_t dictionaries = 0, xrecords = 0;
};

Objects objects_of(const CadDocument& doc) {
  Objects out;
  if (const CadObject* root = doc.object(doc.header.named_objects_dictionary_handle)) {
    if (const auto* d = root->get_if<Dictionary>()) {
      for (const auto& [name, h] : d->entries) out.root_names.insert(name);
    }
  }
  for (const auto& [h, o] : doc.objects()) {
    const std::string k = kind_of(o);
    out.dictionaries += k == "DICTIONARY";
    out.xrecords += k == "XRECORD";
  }
  return out;
}

// The example drawings of R13 to 2018 and their DXF twins (see data/dwg/SOURCES.md,
// item 3): the DWG keeps the twin's root dictionary entries; a DXF written from the
// DWG reads back with the dictionaries and xrecords whose objects it holds.
TEST(DwgObjects, DictionariesAndXrecordsMatchTheDxfTwins) {
  for (const char* version : {"r13", "r14", "2000", "2004", "2007", "2010", "2013", "2018"}) {
    const auto dwg = lumetra::testing::SharedFile(std::string("data/dwg/libredwg/example_") + version + ".dwg");
    const auto dxf = lumetra::testing::SharedFile(std::string("data/dxf/libredwg/example_") + version + ".dxf");
    if (dwg.empty() || dxf.empty()) GTEST_SKIP() << "shared example drawings not found";
    const std::string bytes = file_text(dwg);
    DwgReader reader;
    reader.data.assign(bytes.begin(), bytes.end());
    auto read = read_dwg_document(reader);
    ASSERT_TRUE((std::holds_alternative<std::pair<CadDocument, DwgReadSummary>>(read))) << version;
    const CadDocument& doc = std::get<0>(read).first;
    auto twin = read_dxf_text(file_text(dxf));
    ASSERT_TRUE(twin) << version;
    const Objects a = objects_of(doc), b = objects_of(*twin);
    EXPECT_FALSE(a.root_names.empty()) << version;
    // The twins were saved by another program, which leaves out some standard
    // entries (ACAD_PLOTSTYLENAME, ACAD_TABLESTYLE, ...) and objects: every name of
    // the twin's root dictionary is in the DWG's.
    for (const std::string& name : b.root_names) EXPECT_EQ(a.root_names.count(name), 1u) << version << " " << name;
    EXPECT_GT(a.xrecords, 0u) << version;

    io::dxf::DxfWriteOptions options;
    options.leave_out_unwritten = true;
    auto written = io::dxf::write_dxf_bytes(doc, options);
    ASSERT_TRUE(std::holds_alternative<std::string>(written)) << version;
    auto back = read_dxf_text(std::get<std::string>(written));
    ASSERT_TRUE(back) << version;
    // Entries whose object is not decoded (layouts, groups, styles, ...) are left out of
    // the written file, and so are objects owned by such objects; the rest reads back,
    // and no dictionary entry names an object the file does not hold.
    const Objects c = objects_of(*back);
    for (const std::string& name : c.root_names) EXPECT_EQ(a.root_names.count(name), 1u) << version << " " << name;
    for (const char* kept : {"ACAD_CIP_PREVIOUS_PRODUCT_INFO", "DWGPROPS", "ACDB_RECOMPOSE_DATA"})
      EXPECT_EQ(c.root_names.count(kept), a.root_names.count(kept)) << version << " " << kept;
    EXPECT_GT(c.dictionaries, 0u) << version;
    // A table style with named cell styles and no extension dictionary gets one, for
    // the cell style map the DXF carries them in (as the twins do).
    std::size_t made = 0;
    for (const auto& [h, o] : doc.objects())
      if (const auto* t = o.get_if<TableStyle>(); t != nullptr && !t->cell_styles.empty() && !doc.xdictionary_of(h)) ++made;
    EXPECT_LE(c.dictionaries, a.dictionaries + made) << version;
    EXPECT_GT(c.xrecords, 0u) << version;
    EXPECT_LE(c.xrecords, a.xrecords) << version;
    // The 2000 and 2004 drawings keep 180 xrecords in a data table (each owned through
    // a column of owned objects): written with their table, none of the twin's is lost.
    EXPECT_GE(c.xrecords, b.xrecords) << version;
    for (const auto& [h, o] : back->objects()) {
      if (const auto* d = o.get_if<Dictionary>()) {
        for (const auto& [name, target] : d->entries)
          EXPECT_NE(back->object(target), nullptr) << version << " " << name << " in dictionary " << h;
      }
    }
  }
}

std::optional<CadDocument> read_dwg_file(const std::filesystem::path& path,
                                         std::function<void(std::uint16_t)> progress = {}) {
  const std::string bytes = file_text(path);
  DwgReader reader;
  reader.data.assign(bytes.begin(), bytes.end());
  reader.progress = std::move(progress);
  auto read = read_dwg_document(reader);
  if (!std::holds_alternative<std::pair<CadDocument, DwgReadSummary>>(read)) return std::nullopt;
  return std::move(std::get<0>(read).first);
}

std::map<std::string, std::size_t> kinds_of(const CadDocument& doc) {
  std::map<std::string, std::size_t> out;
  for (const auto& [h, o] : doc.objects()) ++out[kind_of(o)];
  return out;
}

// The first object of a kind whose pairs hold `code` with `text`; its pairs.
std::vector<std::pair<std::int32_t, std::string>> pairs_with(const CadDocument& doc, const std::string& kind,
                                                             std::int32_t code, const std::string& text) {
  for (const auto& [h, o] : doc.objects()) {
    const auto* u = o.get_if<UnknownObject>();
    if (u == nullptr || u->dxf_name != kind || !u->raw_dxf_codes) continue;
    for (const auto& p : *u->raw_dxf_codes)
      if (p.first == code && p.second == text) return *u->raw_dxf_codes;
  }
  return {};
}

std::string first_value(const std::vector<std::pair<std::int32_t, std::string>>& pairs, std::int32_t code) {
  for (const auto& p : pairs)
    if (p.first == code) return p.second;
  return {};
}

// Layouts, groups, multiline styles, scales, visual styles, multileader styles and
// the other kinds decoded from the DWG come in the numbers the DXF twins hold (data/
// dwg/SOURCES.md, item 3), with the twins' values.
TEST(DwgObjects, ObjectKindsMatchTheDxfTwins) {
  for (const char* version : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    const auto [doc, twin, found] = testing::example_twins(version);
    if (!found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(doc) << version;
    ASSERT_TRUE(twin) << version;
    const auto mine = kinds_of(*doc), theirs = kinds_of(*twin);
    for (const char* kind : {"LAYOUT", "GROUP", "MLINESTYLE", "SCALE", "WIPEOUTVARIABLES", "ACDBPLACEHOLDER",
                             "VISUALSTYLE", "MLEADERSTYLE", "MATERIAL", "ACDBDETAILVIEWSTYLE"}) {
      EXPECT_EQ(mine.count(kind) ? mine.at(kind) : 0, theirs.count(kind) ? theirs.at(kind) : 0) << version << " " << kind;
    }
    for (const std::string name : {"Model", "Layout1", "Layout2"})
      EXPECT_FALSE(pairs_with(*doc, "LAYOUT", 1, name).empty()) << version << " " << name;
    const auto standard = pairs_with(*doc, "MLINESTYLE", 2, "STANDARD");
    EXPECT_EQ(first_value(standard, 51), "90") << version;
    const auto scale = pairs_with(*doc, "SCALE", 300, "1:100");
    EXPECT_EQ(first_value(scale, 141), "100") << version;
    // The material with advanced values in its extension records is read as the model's.
    const Material* material = nullptr;
    for (const auto& [h, o] : doc->objects()) {
      if (const auto* m = o.get_if<Material>(); m != nullptr && m->name == "Golden Sand") material = m;
    }
    ASSERT_NE(material, nullptr) << version;
    EXPECT_EQ(material->description, "Has a beige tint") << version;
    EXPECT_NEAR(material->opacity, 1.0, 1e-9) << version;
    // Visual styles hold every property their version stores: 28 in 2010, 58 from
    // 2013; up to R2007 the 24 stored ones with the later ones their round-trip record
    // gives, 58 in all.
    const VisualStyle* conceptual = nullptr;
    for (const auto& [h, o] : doc->objects()) {
      if (const auto* s = o.get_if<VisualStyle>(); s != nullptr && s->description == "Conceptual") conceptual = s;
    }
    ASSERT_NE(conceptual, nullptr) << version;
    const std::string v(version);
    EXPECT_EQ(conceptual->properties.size(), v == "2010" ? 28u : 58u) << version;
    // The twins of 2000 and 2004 were saved without the sun; the others hold this one.
    const auto sun = pairs_with(*doc, "SUN", 100, "AcDbSun");
    EXPECT_EQ(first_value(sun, 91), "2458383") << version;
    EXPECT_EQ(first_value(sun, 92), "54000000") << version;
    EXPECT_EQ(first_value(sun, 71), "256") << version;
    const auto detail = pairs_with(*doc, "ACDBDETAILVIEWSTYLE", 3, "Metric50");
    EXPECT_EQ(first_value(detail, 280), "1") << version;  // identifier placement
    EXPECT_NE(std::find(detail.begin(), detail.end(),
                        std::pair<std::int32_t, std::string>(300, "%<\\AcVar ViewDetailId>% (%<\\AcVar ViewScale \\f \"%sn\">%)")),
              detail.end())
        << version;
  }
}

// The pairs of an object from its first subclass marker on, with reals compared as
// numbers (the twins write fewer digits).
// A reference of ours written as none where the twin names an object we do not hold
// counts as the same.
bool same_body(std::vector<std::pair<std::int32_t, std::string>> a,
               std::vector<std::pair<std::int32_t, std::string>> b, std::string& why, const CadDocument& ours) {
  auto body = [](std::vector<std::pair<std::int32_t, std::string>>& pairs) {
    auto it = std::find_if(pairs.begin(), pairs.end(), [](const auto& p) { return p.first == 100; });
    pairs.erase(pairs.begin(), it);
  };
  body(a);
  body(b);
  if (a.size() != b.size()) {
    why = std::to_string(a.size()) + " pairs, not " + std::to_string(b.size());
    return false;
  }
  auto trimmed = [](const std::string& t) {
    const auto first = t.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : t.substr(first, t.find_last_not_of(' ') - first + 1);
  };
  auto number = [](const std::string& t) -> std::optional<double> {
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (t.empty() || end != t.c_str() + t.size()) return std::nullopt;
    return v;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string x = trimmed(a[i].second), y = trimmed(b[i].second);
    const auto nx = number(x), ny = number(y);
    const Handle theirs = std::strtoull(y.c_str(), nullptr, 16);
    const bool unheld = (a[i].first == 330 || a[i].first == 360) && x == "0" && ours.object(theirs) == nullptr &&
                        ours.entity(theirs) == nullptr;
    // The twins' program writes a filler byte after the bits of a sweep's curves.
    const bool filler = a[i].first == 310 && y.size() == x.size() + 2 && y.compare(0, x.size(), x) == 0;
    const bool same = a[i].first == b[i].first &&
                      (unheld || filler || (nx && ny ? std::abs(*nx - *ny) <= 1e-9 * std::max(1.0, std::abs(*ny)) : x == y));
    if (!same) {
      why = "pair " + std::to_string(i) + ": " + std::to_string(a[i].first) + " " + a[i].second + ", not " +
            std::to_string(b[i].first) + " " + b[i].second;
      return false;
    }
  }
  return true;
}

// Dimension associations, the associative network, action, dependency, vertex and
// point-reference parameters, the sub-entity manager, the cell style map and the
// evaluation graph pair for pair as the DXF twins hold them, a reference to a kind
// not kept written as none (data/dwg/SOURCES.md, item 3): eight associations each,
// one of them with the four point references of a dimension's four points; and the
// section view style with the twins' values.
// The later visual style properties that the 2000, 2004 and 2007 saves park in their
// round-trip records are those the 2013 save of the same drawing stores (data/dwg/
// SOURCES.md, item 3).
TEST(DwgObjects, VisualStylesFromRoundTripRecordsMatchTheLaterSave) {
  auto styles_of = [](const char* version) {
    std::map<std::string, std::vector<VisualStyleProperty>> out;
    const auto dwg = lumetra::testing::SharedFile(std::string("data/dwg/libredwg/example_") + version + ".dwg");
    if (dwg.empty()) return out;
    const auto doc = read_dwg_file(dwg);
    if (!doc) return out;
    for (const auto& [h, o] : doc->objects()) {
      if (const auto* s = o.get_if<VisualStyle>()) out[s->description] = s->properties;
    }
    return out;
  };
  const auto later = styles_of("2013");
  if (later.empty()) GTEST_SKIP() << "shared example drawings not found";
  for (const char* version : {"2000", "2004", "2007"}) {
    const auto styles = styles_of(version);
    ASSERT_EQ(styles.size(), later.size()) << version;
    for (const auto& [name, properties] : styles) {
      ASSERT_EQ(properties.size(), 58u) << version << " " << name;
      const auto& theirs = later.at(name);
      for (std::size_t i = 28; i < 58; ++i) {
        EXPECT_EQ(properties[i], theirs[i]) << version << " " << name << " property " << i;
      }
    }
  }
}

// The cell styles that the 2000 and 2004 saves keep in the round-trip cell style map
// of their table style are those the 2013 save holds in the style itself.
TEST(DwgObjects, TableStyleCellStylesFromRoundTripRecordsMatchTheLaterSave) {
  auto names_of = [](const char* version) {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    const auto dwg = lumetra::testing::SharedFile(std::string("data/dwg/libredwg/example_") + version + ".dwg");
    const auto doc = dwg.empty() ? std::nullopt : read_dwg_file(dwg);
    if (!doc) return out;
    for (const auto& [h, o] : doc->objects()) {
      if (const auto* t = o.get_if<TableStyle>(); t != nullptr && t->description == "Standard") {
        for (const TableStyleEntry& e : t->cell_styles) out.emplace_back(e.id, e.style.name);
      }
    }
    return out;
  };
  const auto later = names_of("2013");
  if (later.empty()) GTEST_SKIP() << "shared example drawings not found";
  for (const char* version : {"2000", "2004"}) EXPECT_EQ(names_of(version), later) << version;
}

TEST(DwgObjects, AssociationsAndSectionViewStylesMatchTheTwins) {
  for (const char* version : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    SCOPED_TRACE(version);
    const auto [doc, twin, found] = testing::example_twins(version);
    if (!found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(doc && twin);
    int compared = 0;
    // The cell style map is in the drawings up to 2007; later ones keep the cell
    // styles in the table style, and the twins' program made the map anew.
    const bool cell_style_map = std::string(version) <= "2007";
    for (const auto& [h, o] : twin->objects()) {
      // The twins' cell style map is read into a record of its own: the DWG reader's
      // pairs give the same cell styles by the DXF reader's rules.
      if (const auto* map = o.get_if<Auxiliary>(); map != nullptr && map->kind == AuxiliaryKind::CellStyleMap) {
        if (!cell_style_map) continue;
        const UnknownObject* kept = nullptr;
        for (const auto& [k, other] : doc->objects()) {
          const auto* candidate = other.get_if<UnknownObject>();
          if (candidate != nullptr && candidate->dxf_name == "CELLSTYLEMAP" && candidate->raw_dxf_codes) kept = candidate;
        }
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(io::dxf::auxiliary_of_pairs(AuxiliaryKind::CellStyleMap, *kept->raw_dxf_codes).data, map->data);
        ++compared;
        continue;
      }
      // The associative objects and solid-history nodes the DXF read types keep their
      // pairs as well.
      std::optional<UnknownObject> assoc_pairs;
      if (const auto* a = o.get_if<AssocObject>(); a != nullptr && a->raw_dxf_codes) {
        assoc_pairs.emplace();
        assoc_pairs->dxf_name = a->dxf_name;
        assoc_pairs->raw_dxf_codes = a->raw_dxf_codes;
      }
      if (const auto* n = o.get_if<DynamicBlockObject>(); n != nullptr && n->raw_dxf_codes) {
        assoc_pairs.emplace();
        assoc_pairs->dxf_name = n->dxf_name;
        assoc_pairs->raw_dxf_codes = n->raw_dxf_codes;
      }
      const auto* theirs = assoc_pairs ? &*assoc_pairs : o.get_if<UnknownObject>();
      static const std::set<std::string> kinds = {
          "DIMASSOC",           "ACDBASSOCNETWORK",           "ACDBASSOCACTION",
          "ACDBASSOCDEPENDENCY", "ACDBASSOCPERSSUBENTMANAGER", "ACDBASSOCVERTEXACTIONPARAM",
          "ACDBASSOCGEOMDEPENDENCY", "ACSH_HISTORY_CLASS", "ACSH_SWEEP_CLASS", "ACDBASSOCALIGNEDDIMACTIONBODY",
          "ACDBASSOCOSNAPPOINTREFACTIONPARAM", "CELLSTYLEMAP", "ACAD_EVALUATION_GRAPH"};
      if (theirs == nullptr || !theirs->raw_dxf_codes || kinds.count(theirs->dxf_name) == 0) continue;
      if (theirs->dxf_name == "CELLSTYLEMAP" && !cell_style_map) continue;
      const CadObject* mine = doc->object(h);
      const auto* u = mine != nullptr ? mine->get_if<UnknownObject>() : nullptr;
      // The twins' program gave the cell style map a handle of its own.
      for (const auto& [k, other] : doc->objects()) {
        const auto* candidate = other.get_if<UnknownObject>();
        if (theirs->dxf_name == "CELLSTYLEMAP" && candidate != nullptr && candidate->dxf_name == "CELLSTYLEMAP") u = candidate;
      }
      ASSERT_TRUE(u && u->raw_dxf_codes) << theirs->dxf_name << " " << handle_hex(h);
      EXPECT_EQ(u->dxf_name, theirs->dxf_name);
      std::string why;
      EXPECT_TRUE(same_body(*u->raw_dxf_codes, *theirs->raw_dxf_codes, why, *doc)) << theirs->dxf_name << " " << handle_hex(h) << ": " << why;
      ++compared;
    }
    // The twins' plain sub-entity manager is read into a record of its own.
    // The solid's history (its record, evaluation graph and sweep node) is in the
    // drawings from 2007.
    // The geometry dependency names its sub-entity's class up to 2010, its kind from
    // 2013; the aligned dimension's action body opens with its parameter-based part up
    // to 2010, with a version and a handle from 2013.
    EXPECT_EQ(compared, 17 + (cell_style_map ? 1 : 0) + (std::string(version) >= "2007" ? 3 : 0));
    // The twins' section view style "Metric50" (their DXF reader keeps it as a record
    // of its own): the lines' three values, the hatch colours ByLayer and None, and
    // the six hatch angles.
    auto style = pairs_with(*doc, "ACDBSECTIONVIEWSTYLE", 3, "Metric50");
    ASSERT_FALSE(style.empty());
    const auto lines = std::find(style.begin(), style.end(), std::pair<std::int32_t, std::string>(71, "2"));
    ASSERT_NE(lines, style.end());
    std::vector<std::string> reals, colors;
    for (auto it = lines; it != style.end() && !(it->first == 71 && it->second == "3"); ++it)
      if (it->first == 40) reals.push_back(it->second);
    EXPECT_EQ(reals, (std::vector<std::string>{"5", "2.5", "5"}));
    const auto hatch = std::find(style.begin(), style.end(), std::pair<std::int32_t, std::string>(71, "4"));
    ASSERT_NE(hatch, style.end());
    for (auto it = hatch; it != style.end(); ++it)
      if (it->first == 62) colors.push_back(it->second);
    EXPECT_EQ(colors, (std::vector<std::string>{"256", "257"}));
    EXPECT_EQ(style.back().first, 40);
    EXPECT_NEAR(std::stod(style.back().second), 1.832595714594046, 1e-12);
  }
}

// The symbol tables beside layers and blocks against DXF saves of the same drawings
// (data/dwg/SOURCES.md, item 3). The companions beside 2018/Leader, 2018/LiveSection1
// and 2000/entities-2d/3d come from the same save: every record the DXF holds is in
// the DWG under its handle with its values, the active viewport's view included. The
// example twins were saved again by another program (a "Standard" dimension style
// and application ids added, the view moved): there the records both hold agree.
TEST(DwgObjects, SymbolTablesMatchTheDxfSaves) {
  struct Pair {
    std::string dwg, dxf;
    bool same_save;
  };
  std::vector<Pair> pairs;
  for (const char* f : {"2018/Leader", "2018/LiveSection1", "2000/entities-2d", "2000/entities-3d"})
    pairs.push_back({std::string("data/dwg/libredwg/") + f + ".dwg", std::string("data/dwg/libredwg/") + f + ".dxf", true});
  for (const char* v : {"r13", "r14", "2000", "2004", "2007", "2010", "2013", "2018"})
    pairs.push_back({std::string("data/dwg/libredwg/example_") + v + ".dwg",
                     std::string("data/dxf/libredwg/example_") + v + ".dxf", false});
  const CadDocument defaults = new_default_document();
  for (const Pair& p : pairs) {
    const auto dwg = lumetra::testing::SharedFile(p.dwg), dxf = lumetra::testing::SharedFile(p.dxf);
    if (dwg.empty() || dxf.empty()) GTEST_SKIP() << "shared drawings not found";
    const auto doc = read_dwg_file(dwg);
    ASSERT_TRUE(doc) << p.dwg;
    const std::string twin_text = file_text(dxf);
    const auto twin = read_dxf_text(twin_text);
    ASSERT_TRUE(twin) << p.dxf;
    const std::set<std::pair<std::string, std::string>> in_file = record_names_of(twin_text);
    std::size_t compared = 0;
    // Each record of the DXF (not one the DXF reader adds itself) against the DWG's.
    auto each = [&](const auto& mine, const auto& theirs, const auto& defaults_table, const char* table, auto&& same) {
      for (const auto& e : theirs) {
        const auto* d = defaults_table.get(e.record.name);
        if (d != nullptr && d->handle == e.record.handle && mine.get(e.record.name) == nullptr) continue;
        // A standard record the file does not hold: both readers add it, each on a
        // handle of its own.
        if (d != nullptr && in_file.count({table, ascii_upper(e.record.name)}) == 0) continue;
        const std::string what = p.dwg + " " + table + " '" + e.record.name + "'";
        const auto* found = mine.get(e.record.name);
        // Saving adds application ids and makes the active viewport anew.
        const bool appid = std::string_view(table) == "APPID", vport = std::string_view(table) == "VPORT";
        if (found == nullptr) {
          EXPECT_FALSE(p.same_save && !appid) << what << " missing";
          continue;
        }
        if (p.same_save && !vport) EXPECT_EQ(found->handle, e.record.handle) << what;
        same(*found, e.record, what);
        ++compared;
      }
    };
    each(doc->text_styles, twin->text_styles, defaults.text_styles, "STYLE",
         [](const TextStyleRecord& a, const TextStyleRecord& b, const std::string& what) {
           EXPECT_EQ(a.flags, b.flags) << what;
           EXPECT_EQ(a.font_file, b.font_file) << what;
           EXPECT_EQ(a.big_font_file, b.big_font_file) << what;
           EXPECT_DOUBLE_EQ(a.height, b.height) << what;
           EXPECT_DOUBLE_EQ(a.width_factor, b.width_factor) << what;
           EXPECT_NEAR(a.last_height, b.last_height, 1e-9) << what;
         });
    each(doc->line_types, twin->line_types, defaults.line_types, "LTYPE",
         [](const LineTypeRecord& a, const LineTypeRecord& b, const std::string& what) {
           EXPECT_EQ(a.description, b.description) << what;
           EXPECT_DOUBLE_EQ(a.pattern_length, b.pattern_length) << what;
           ASSERT_EQ(a.elements.size(), b.elements.size()) << what;
           for (std::size_t i = 0; i < a.elements.size(); ++i)
             EXPECT_DOUBLE_EQ(a.elements[i].length, b.elements[i].length) << what << " dash " << i;
         });
    each(doc->dim_styles, twin->dim_styles, defaults.dim_styles, "DIMSTYLE",
         [](const DimStyleRecord& a, const DimStyleRecord& b, const std::string& what) {
           EXPECT_EQ(a.text_style_name, b.text_style_name) << what;
         });
    each(doc->app_ids, twin->app_ids, defaults.app_ids, "APPID", [](const auto&, const auto&, const std::string&) {});
    each(doc->vports, twin->vports, defaults.vports, "VPORT",
         [&](const VPortRecord& a, const VPortRecord& b, const std::string& what) {
           EXPECT_EQ(a.grid_spacing, b.grid_spacing) << what;
           EXPECT_EQ(a.circle_zoom, b.circle_zoom) << what;
           if (!p.same_save) return;
           EXPECT_NEAR(a.view_height, b.view_height, 1e-9 * b.view_height) << what;
           EXPECT_NEAR(a.aspect_ratio, b.aspect_ratio, 1e-12) << what;
           EXPECT_NEAR(a.view_center.x, b.view_center.x, 1e-9 * (1 + std::abs(b.view_center.x))) << what;
           EXPECT_EQ(a.view_mode, b.view_mode) << what;
         });
    EXPECT_GE(compared, 6u) << p.dwg;
    // The dimension values: the example twins write them all.
    if (const DimStyleRecord* iso = doc->dim_styles.get("ISO-25"); iso != nullptr && !p.same_save) {
      const DimStyleRecord& b = *twin->dim_styles.get("ISO-25");
      EXPECT_DOUBLE_EQ(iso->dimtxt, b.dimtxt) << p.dwg;
      EXPECT_DOUBLE_EQ(iso->dimasz, b.dimasz) << p.dwg;
      EXPECT_DOUBLE_EQ(iso->dimgap, b.dimgap) << p.dwg;
      EXPECT_DOUBLE_EQ(iso->dimexo, b.dimexo) << p.dwg;
      EXPECT_EQ(iso->dimdec, b.dimdec) << p.dwg;
      EXPECT_EQ(iso->dimtad, b.dimtad) << p.dwg;
      EXPECT_EQ(iso->dimzin, b.dimzin) << p.dwg;
      EXPECT_EQ(iso->dimdsep, b.dimdsep) << p.dwg;
    }
    // The header's current styles and line type name records the drawing holds.
    EXPECT_TRUE(doc->text_styles.has_name(doc->header.textstyle)) << p.dwg << " " << doc->header.textstyle;
    EXPECT_TRUE(doc->dim_styles.has_name(doc->header.dimstyle)) << p.dwg << " " << doc->header.dimstyle;
    EXPECT_TRUE(doc->line_types.has_name(doc->header.celtype)) << p.dwg << " " << doc->header.celtype;
  }
}

// A complex line type of an AC1027 drawing (gdal_cad/attribs.dwg): "ISO tiret long
// trois points" draws its three points as three text dashes "*", whose offsets into
// the strings area count characters.
TEST(DwgObjects, LineTypeTextDashesOfAWideDrawing) {
  LUMETRA_REQUIRE_SHARED(dwg, "data/dwg/gdal_cad/attribs.dwg");
  const auto doc = read_dwg_file(dwg);
  ASSERT_TRUE(doc);
  const LineTypeRecord* lt = doc->line_types.get("ECL_TRI_SOUT");
  ASSERT_NE(lt, nullptr);
  EXPECT_EQ(lt->description, "ISO tiret long trois points ____ ... ____ ... _");
  std::vector<std::string> texts;
  for (const LineTypeElement& e : lt->elements)
    if (e.complex && e.complex->is_text) texts.push_back(e.complex->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"*", "*", "*"}));
}

// A dictionary entry's name ends at its first control character: a writer that left a
// NUL and garbage behind the name gives the name alone.
TEST(DwgObjects, DictionaryNamesEndAtTheirFirstControlCharacter) {
  for (const DwgVersion v : testing::kWrittenVersions) {
    CadDocument doc = new_default_document();
    const std::optional<Handle> own = testing::add_test_dictionary(doc, std::string("NOTES\0junk", 10));
    ASSERT_TRUE(own);
    const auto back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    const auto* root = back->object(testing::root_dictionary(*back))->get_if<Dictionary>();
    ASSERT_NE(root, nullptr);
    const auto entry = std::find_if(root->entries.begin(), root->entries.end(),
                                    [&](const auto& e) { return e.second == *own; });
    ASSERT_NE(entry, root->entries.end()) << dwg_version_code(v);
    EXPECT_EQ(entry->first, "NOTES") << dwg_version_code(v);
  }
}

// An R14 layer record under `handle`, framed: its name, frozen, off, frozen in new
// viewports and locked bits and colour 3, with no line type.
std::vector<std::uint8_t> r14_layer(Handle handle, const std::string& name, bool frozen = false, bool off = false,
                                    bool frozen_new = false, bool locked = false, bool xref_dependent = false) {
  BitWriter w(DwgVersion::AC1014);
  w.write_object_type(51);
  w.write_handle(0, handle);
  w.write_bit_short(0);  // no extended data
  const std::uint64_t size_at = w.position_in_bits();
  w.write_raw_long(0);  // the data size in bits, set below
  w.write_bit_long(0);  // reactors
  w.write_text(name);
  w.write_bit(false);    // not referenced
  w.write_bit_short(0);  // no external reference
  w.write_bit(xref_dependent);
  w.write_bit(frozen);
  w.write_bit(off);
  w.write_bit(frozen_new);
  w.write_bit(locked);
  w.write_bit_short(3);  // colour
  const std::uint64_t data_bits = w.position_in_bits();
  w.write_handle(4, 0x2);  // owner: the layer control
  w.write_handle(3, 0);    // extension dictionary
  w.write_handle(5, 0);    // external reference block
  w.write_handle(5, 0);    // line type
  return testing::framed_record(w, size_at, data_bits, DwgVersion::AC1014);
}

// The viewport entity header table holds only what the file gives: a build empties
// it and takes the control handle the header variables name, also when no control
// record comes.
TEST(DwgObjects, BuildStartsTheViewportEntityHeadersFromTheHeader) {
  CadDocument doc = new_default_document();
  VxRecord stale;
  stale.name = "STALE";
  stale.handle = 0x99;
  doc.vx_table.insert(stale);
  doc.header.vx_table_handle = 0x77;
  NotificationLog log;
  const BuildOutcome outcome =
      build_document(r14_layer(0x2A, "WALLS"), {{Handle{0x2A}, 0}}, DwgVersion::AC1014, 0, {}, doc, log);
  EXPECT_EQ(outcome.failed, 0u);
  EXPECT_TRUE(doc.vx_table.empty());
  EXPECT_EQ(doc.vx_table.handle, Handle{0x77});
}

// An R14 layer keeps its frozen, frozen-in-new-viewports and locked bits, each
// alone and together, as the DXF group 70 bits 1, 2 and 4, its off bit, and the
// common flag of a layer that comes from an external reference as bit 16; it is
// plotted, with line weight 0.
TEST(DwgObjects, R14LayerFlags) {
  struct Case {
    bool frozen, off, frozen_new, locked;
    std::int16_t flags;
    bool xref_dependent = false;
  };
  for (const Case c : {Case{false, false, false, false, 0}, Case{true, false, false, false, 1},
                       Case{false, false, true, false, 2}, Case{false, false, false, true, 4},
                       Case{true, false, true, true, 7}, Case{true, true, false, true, 5},
                       Case{false, true, false, false, 0}, Case{false, false, false, false, 16, true},
                       Case{true, true, false, true, 21, true}}) {
    CadDocument doc = new_default_document();
    NotificationLog log;
    const BuildOutcome outcome =
        build_document(r14_layer(0x2A, "WALLS", c.frozen, c.off, c.frozen_new, c.locked, c.xref_dependent),
                       {{Handle{0x2A}, 0}}, DwgVersion::AC1014, 0, {}, doc, log);
    EXPECT_EQ(outcome.failed, 0u) << c.flags;
    const LayerRecord* layer = doc.layers.get("WALLS");
    ASSERT_NE(layer, nullptr) << c.flags;
    EXPECT_EQ(layer->flags, c.flags);
    EXPECT_EQ(layer->off, c.off) << c.flags;
    EXPECT_TRUE(layer->plot) << c.flags;
    EXPECT_EQ(layer->line_weight, LineWeight::width(0)) << c.flags;
    EXPECT_EQ(layer->color, Color::from_index(3)) << c.flags;
  }
}

// An R14 layer whose handle stream stops early. Cut before its own references (its
// external reference block and line type) the layer is a corrupt record: it is left
// out with its type code, but what its common data gave (its reactor and extension
// dictionary) stays with its handle; cut before its owner, its common data is invalid.
// With raw records asked for, even by an empty value, its bytes are kept either way.
TEST(DwgObjects, LayerWhoseHandleStreamStopsEarly) {
  struct Case {
    int handles;  // of owner, reactor, extension dictionary, xref block, line type
    const char* message;
    bool common_kept;
  } cases[] = {
      {3, "Skipped corrupt table record at handle 0x2A, type_code=51", true},
      {4, "Skipped corrupt table record at handle 0x2A, type_code=51", true},
      {0, "Invalid table common data at handle 0x2A: Parse error: ", false},
      {5, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handles);
    BitWriter w(DwgVersion::AC1014);
    w.write_object_type(51);
    w.write_handle(0, 0x2A);
    w.write_bit_short(0);  // no extended data
    const std::uint64_t size_at = w.position_in_bits();
    w.write_raw_long(0);  // the data size in bits, set below
    w.write_bit_long(1);  // one reactor
    w.write_text("WALLS");
    w.write_bit(false);
    w.write_bit_short(0);
    w.write_bit(false);
    for (int i = 0; i < 4; ++i) w.write_bit(false);  // frozen, off, frozen in new viewports, locked
    w.write_bit_short(3);
    const std::uint64_t data_bits = w.position_in_bits();
    const std::pair<std::uint8_t, Handle> handles[] = {{4, 0x2}, {4, 0x51}, {3, 0x50}, {5, 0}, {5, 0x16}};
    for (int i = 0; i < c.handles; ++i) w.write_handle(handles[i].first, handles[i].second);
    const std::vector<std::uint8_t> record = testing::framed_record(w, size_at, data_bits, DwgVersion::AC1014);
    CadDocument doc = new_default_document();
    NotificationLog log;
    setenv("DWGFORGE_RAW_ALL", "", 1);
    const BuildOutcome out = build_document(record, {{Handle{0x2A}, 0}}, DwgVersion::AC1014, 0, {}, doc, log);
    unsetenv("DWGFORGE_RAW_ALL");
    EXPECT_EQ(doc.raw_records.count(0x2A), 1u);
    EXPECT_EQ(doc.xdictionary_map.count(0x2A), c.common_kept ? 1u : 0u);
    EXPECT_EQ(doc.reactors.count(0x2A), c.common_kept ? 1u : 0u);
    if (*c.message == '\0') {
      EXPECT_EQ(out.failed, 0u);
      EXPECT_NE(doc.layers.get("WALLS"), nullptr);
      continue;
    }
    EXPECT_EQ(out.failed, 1u);
    EXPECT_EQ(doc.layers.get("WALLS"), nullptr);
    ASSERT_EQ(out.diagnostics.entries().size(), 1u);
    const ReaderDiagnostic& d = out.diagnostics.entries()[0];
    EXPECT_EQ(d.code, "record-decode-failed");
    EXPECT_EQ(d.record_type, "51");
    EXPECT_EQ(d.message.rfind(c.message, 0), 0u) << d.message;
  }
}

// Without raw records asked for, a record of the class DIMASSOC keeps its bytes for
// the write back; one that fails (its stored handle is not the map's) leaves none,
// and is reported as an invalid record.
TEST(DwgObjects, DimAssocRecordKeptRawUnlessItFails) {
  struct Case {
    const char* what;
    Handle mapped;
    bool raw;
  } cases[] = {
      {"read", 0x2A, true},
      {"under another handle", 0x2B, false},
  };
  unsetenv("DWGFORGE_RAW_ALL");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc = testing::drawing_with_class_500("DIMASSOC", "AcDbDimAssoc");
    const std::vector<std::uint8_t> record = testing::r2000_object_record(
        500, 0x2A, 0x0C, {}, false,
        [](BitWriter& w) {
          w.write_bit_long(0);  // no point references
          w.write_bit(false);
          w.write_byte(0);
        },
        [](BitWriter& w) { w.write_handle(5, 0x40); });
    NotificationLog log;
    const BuildOutcome out = build_document(record, {{c.mapped, 0}}, DwgVersion::AC1015, 0, {}, doc, log);
    EXPECT_EQ(doc.raw_records.count(c.mapped), c.raw ? 1u : 0u);
    if (c.raw) {
      EXPECT_EQ(out.failed, 0u);
      continue;
    }
    EXPECT_EQ(out.failed, 1u);
    ASSERT_EQ(out.diagnostics.entries().size(), 1u);
    const ReaderDiagnostic& d = out.diagnostics.entries()[0];
    EXPECT_EQ(d.code, "record-decode-failed");
    EXPECT_EQ(d.message.rfind("Invalid record at handle 0x2B, type_code=500: Parse error: ", 0), 0u) << d.message;
  }
}

// A dynamic block's evaluation graph whose record cannot hold its node count keeps
// the graph with no nodes and reads its edges from the next bits; one whose data end
// in the middle of a node keeps that node and the ones after it, zero past the end,
// with null expressions. Either way the load log says why.
TEST(DwgObjects, EvaluationGraphCutShortIsKept) {
  struct Case {
    const char* what;
    std::function<void(BitWriter&)> data;
    std::function<void(BitWriter&)> handles;
    std::size_t nodes;
    std::size_t edges;
    const char* note;
  };
  const Case cases[] = {
      {"node count beyond the record",
       [](BitWriter& w) {
         w.write_bit_long(7);
         w.write_bit_long(7);
         w.write_bit_long(100000);  // nodes
         w.write_bit_long(1);       // edges
         for (std::int32_t v : {1, 2, -1, 3, 4, -1, -1, 5, -1, 6}) w.write_bit_long(v);
       },
       [](BitWriter&) {}, 0, 1, "Invalid DWG array count 100000"},
      {"data end in a node",
       [](BitWriter& w) {
         w.write_bit_long(7);
         w.write_bit_long(7);
         w.write_bit_long(3);  // nodes
         for (std::int32_t v : {7, 32, 8, 1, 2, 3, 4}) w.write_bit_long(v);
         w.write_bit_long(8);  // the second node's id, then the data end
       },
       [](BitWriter& w) { w.write_handle(3, 0x40); }, 3, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc = testing::drawing_with_class_500("ACAD_EVALUATION_GRAPH", "AcDbEvalGraph");
    const std::vector<std::uint8_t> record = testing::r2000_object_record(500, 0x2A, 0x0C, {}, false, c.data, c.handles);
    NotificationLog log;
    const BuildOutcome out = build_document(record, {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, {}, doc, log);
    EXPECT_EQ(out.failed, 0u);
    const CadObject* o = doc.object(0x2A);
    const auto* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
    ASSERT_TRUE(u != nullptr && u->raw_dxf_codes);
    EXPECT_EQ(u->dxf_name, "ACAD_EVALUATION_GRAPH");
    DxfPairs body;
    bool started = false;
    for (const auto& pair : *u->raw_dxf_codes) {
      started = started || pair.first == 100;
      if (started) body.push_back(pair);
    }
    const std::optional<BlockEvaluationGraph> g = evaluation_graph_from_pairs(body);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->first_node_id, 7);
    ASSERT_EQ(g->nodes.size(), c.nodes);
    ASSERT_EQ(g->edges.size(), c.edges);
    if (c.edges == 1) {
      EXPECT_EQ(g->edges[0].source_node, 3);
      EXPECT_EQ(g->edges[0].outgoing_edges, (std::array<std::int32_t, 5>{-1, -1, 5, -1, 6}));
    }
    if (c.nodes == 3) {
      EXPECT_EQ(g->nodes[0].edge_flags, 32);
      EXPECT_EQ(g->nodes[0].expression, 0x40u);
      EXPECT_EQ(g->nodes[0].node_data, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
      EXPECT_EQ(g->nodes[1].id, 8);
      EXPECT_EQ(g->nodes[1].next_id, 0);
      EXPECT_EQ(g->nodes[1].expression, kNoHandle);
      EXPECT_EQ(g->nodes[2].id, 0);
    }
    EXPECT_FALSE(log.entries().empty());
    if (*c.note != 0) EXPECT_TRUE(testing::log_tells(log, c.note));
  }
}

// An R14 record of type `type` under `handle`, framed: `data` writes its data after
// the common part (no reactors), `handles` its handles after owner and extension
// dictionary.
std::vector<std::uint8_t> r14_object(std::uint16_t type, Handle handle, const std::function<void(BitWriter&)>& data,
                                     const std::function<void(BitWriter&)>& handles) {
  BitWriter w(DwgVersion::AC1014);
  w.write_object_type(type);
  w.write_handle(0, handle);
  w.write_bit_short(0);  // no extended data
  const std::uint64_t size_at = w.position_in_bits();
  w.write_raw_long(0);
  w.write_bit_long(0);  // reactors
  data(w);
  const std::uint64_t data_bits = w.position_in_bits();
  w.write_handle(4, 0);  // owner
  w.write_handle(3, 0);  // extension dictionary
  handles(w);
  return testing::framed_record(w, size_at, data_bits, DwgVersion::AC1014);
}

// An R14 block header record named `name` under `handle`: no flags, no BLOCK entity
// and no entities.
std::vector<std::uint8_t> r14_block_header(Handle handle, const std::string& name) {
  return r14_object(49, handle, [&](BitWriter& w) {
    w.write_text(name);
    w.write_bit(false);
    w.write_bit_short(0);
    w.write_bit(false);
    for (int i = 0; i < 4; ++i) w.write_bit(false);  // anonymous, attributes, xref, overlay
    w.write_3bit_double({0, 0, 0});
    w.write_text("");
  }, [](BitWriter& w) {
    for (int i = 0; i < 4; ++i) w.write_handle(5, 0);  // xref block, BLOCK, first and last entity
  });
}

// Two block records named *MODEL_SPACE: the one the block control names keeps the
// name, also when the control's entry count is more than its record holds.
TEST(DwgObjects, BlockControlNamesModelSpacePastABadCount) {
  auto header = [](Handle h) { return r14_block_header(h, "*MODEL_SPACE"); };
  for (const std::int32_t count : {0, 1000000}) {
    std::vector<std::uint8_t> objects;
    std::map<Handle, std::int64_t> map;
    auto add = [&](Handle h, const std::vector<std::uint8_t>& record) {
      map[h] = static_cast<std::int64_t>(objects.size());
      objects.insert(objects.end(), record.begin(), record.end());
    };
    add(0x30, header(0x30));
    add(0x31, header(0x31));
    add(0x1, r14_object(48, 0x1, [&](BitWriter& w) { w.write_bit_long(count); }, [](BitWriter& w) {
      w.write_handle(5, 0x31);  // model space
      w.write_handle(5, 0);     // paper space
    }));
    CadDocument doc = new_default_document();
    doc.header.model_space_block_handle = kNoHandle;
    NotificationLog log;
    build_document(objects, map, DwgVersion::AC1014, 0, {}, doc, log);
    const BlockRecord* model = doc.block_records.get("*MODEL_SPACE");
    ASSERT_NE(model, nullptr) << count;
    EXPECT_EQ(model->handle, Handle{0x31}) << count;
  }
}

// Short anonymous names are numbered by their place among the block control's known
// entries, and names still repeated (letter case aside) get the lowest free counter;
// of two space blocks the one the header names keeps the name, over the control's.
TEST(DwgObjects, BlockRecordNamesAreCompletedAndMadeUnique) {
  struct Case {
    const char* what;
    std::vector<std::string> names;  // records 0x30, 0x31, ... in table order
    bool control;                    // the control lists every record
    Handle header_model;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"numbered by place", {"*Model_Space", "*Paper_Space", "*U", "*U"}, true, kNoHandle,
       {"*Model_Space", "*Paper_Space", "*U2", "*U3"}},
      {"letter case", {"Door", "DOOR"}, true, kNoHandle, {"Door", "DOOR0"}},
      {"counter skips a used name", {"Door", "DOOR0", "DOOR"}, true, kNoHandle, {"Door", "DOOR0", "DOOR1"}},
      {"no control entries", {"*U", "*U", "*U"}, false, kNoHandle, {"*U", "*U0", "*U1"}},
      {"header's model space", {"*Model_Space", "*Model_Space"}, true, Handle{0x31},
       {"*Model_Space0", "*Model_Space"}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> objects;
    std::map<Handle, std::int64_t> map;
    auto add = [&](Handle h, const std::vector<std::uint8_t>& record) {
      map[h] = static_cast<std::int64_t>(objects.size());
      objects.insert(objects.end(), record.begin(), record.end());
    };
    std::vector<Handle> handles;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const Handle h = 0x30 + i;
      handles.push_back(h);
      add(h, r14_block_header(h, c.names[i]));
    }
    const std::vector<Handle> listed = c.control ? handles : std::vector<Handle>{};
    add(0x1, r14_object(48, 0x1, [&](BitWriter& w) { w.write_bit_long(static_cast<std::int32_t>(listed.size())); },
                        [&](BitWriter& w) {
                          for (Handle h : listed) w.write_handle(2, h);
                          w.write_handle(5, 0x30);  // model space
                          w.write_handle(5, 0);     // paper space
                        }));
    CadDocument doc = new_default_document();
    doc.header.model_space_block_handle = c.header_model;
    NotificationLog log;
    build_document(objects, map, DwgVersion::AC1014, 0, {}, doc, log);
    std::vector<std::string> got;
    for (Handle h : handles) {
      std::string name = "(none)";
      for (const auto& entry : doc.block_records) {
        if (entry.record.handle == h) name = entry.record.name;
      }
      got.push_back(name);
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// A block control under a handle of its writer's own whose handle stream stops after
// its common data: it is skipped as a corrupt table record, and its handle is still
// the block records' table handle, in the table and in the header, rather than the
// starting document's 0x1, which a record of the file holds here.
TEST(DwgObjects, BlockControlCutShortKeepsItsTableHandle) {
  std::vector<std::uint8_t> objects;
  std::map<Handle, std::int64_t> map;
  auto add = [&](Handle h, const std::vector<std::uint8_t>& record) {
    map[h] = static_cast<std::int64_t>(objects.size());
    objects.insert(objects.end(), record.begin(), record.end());
  };
  add(0x1, r14_layer(0x1, "WALLS"));
  add(0x40, r14_object(48, 0x40, [](BitWriter& w) { w.write_bit_long(0); }, [](BitWriter&) {}));
  CadDocument doc = new_default_document();
  NotificationLog log;
  const BuildOutcome out = build_document(objects, map, DwgVersion::AC1014, 0, {}, doc, log);
  EXPECT_EQ(out.failed, 1u);
  ASSERT_EQ(out.diagnostics.entries().size(), 1u);
  EXPECT_EQ(out.diagnostics.entries()[0].code, "record-decode-failed");
  EXPECT_EQ(out.diagnostics.entries()[0].message, "Skipped corrupt table record at handle 0x40, type_code=48");
  EXPECT_EQ(doc.block_records.handle, Handle{0x40});
  EXPECT_EQ(doc.header.block_record_table_handle, Handle{0x40});
  ASSERT_NE(doc.layers.get("WALLS"), nullptr);
  EXPECT_EQ(doc.layers.get("WALLS")->handle, Handle{0x1});
}

// An R14 xrecord: no cloning flag ("not applicable", 0), a true of any non-zero byte
// read as 1, a text in the code page its byte names, and of two owner items the first
// takes the one reference of the handle stream while the second keeps its data.
TEST(DwgObjects, R14XrecordValues) {
  std::vector<std::uint8_t> data;
  auto u16 = [&](std::uint16_t v) {
    data.push_back(static_cast<std::uint8_t>(v));
    data.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u64 = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  u16(290);
  data.push_back(2);
  u16(1);
  u16(4);
  data.push_back(30);  // ANSI 1252
  for (const char c : std::string("caf\xE9")) data.push_back(static_cast<std::uint8_t>(c));
  u16(330);
  u64(0x10);
  u16(330);
  u64(0x11);
  const std::vector<std::uint8_t> record = r14_object(79, 0x2A, [&](BitWriter& w) {
    w.write_bit_long(static_cast<std::int32_t>(data.size()));
    w.write_bytes(data.data(), data.size());
  }, [](BitWriter& w) { w.write_handle(5, 0x77); });
  CadDocument doc = new_default_document();
  NotificationLog log;
  build_document(record, {{Handle{0x2A}, 0}}, DwgVersion::AC1014, 0, {}, doc, log);
  const CadObject* o = doc.object(0x2A);
  ASSERT_NE(o, nullptr);
  const auto* u = o->get_if<UnknownObject>();
  ASSERT_TRUE(u != nullptr && u->raw_dxf_codes);
  const DxfPairs& pairs = *u->raw_dxf_codes;
  const auto at = std::find(pairs.begin(), pairs.end(), std::pair<std::int32_t, std::string>{100, "AcDbXrecord"});
  ASSERT_NE(at, pairs.end());
  const DxfPairs values(at + 1, pairs.end());
  EXPECT_EQ(values, (DxfPairs{{280, "0"}, {290, "1"}, {1, "caf\xC3\xA9"}, {330, "77"}, {330, "11"}}));
}

// An R2000 object record owned by 0x0C.
std::vector<std::uint8_t> r2000_object(std::uint16_t type, Handle handle, const std::vector<Handle>& reactors,
                                       bool xdictionary, const std::function<void(BitWriter&)>& data,
                                       const std::function<void(BitWriter&)>& handles) {
  return testing::r2000_object_record(type, handle, 0x0C, reactors, xdictionary, data, handles);
}

// The small objects that hold no data of their own, the fixed type 75 and a class
// OBJECT_PTR, are kept as those kinds with their owner, reactors and extension
// dictionary, not left out; a DXF or a DWG written from the drawing holds them.
TEST(DwgObjects, SmallObjectsWithoutDataKeepTheirKind) {
  struct Case {
    std::uint16_t type;
    const char* class_name;
    AuxiliaryKind kind;
    const char* dxf_name;
  };
  for (const Case& c : {Case{75, "", AuxiliaryKind::Dummy, "DUMMY"},
                        Case{500, "OBJECT_PTR", AuxiliaryKind::ObjectPtr, "OBJECT_PTR"}}) {
    SCOPED_TRACE(c.dxf_name);
    CadDocument doc = *c.class_name != 0 ? testing::drawing_with_class_500(c.class_name, "CAseDLPNTableRecord")
                                         : new_default_document();
    NotificationLog log;
    const BuildOutcome outcome =
        build_document(r2000_object(c.type, 0x4A0, {0x31, 0x32}, true, [](BitWriter&) {}, [](BitWriter&) {}),
                       {{Handle{0x4A0}, 0}}, DwgVersion::AC1015, 0, {}, doc, log);
    EXPECT_EQ(outcome.failed, 0u);
    const CadObject* o = doc.object(0x4A0);
    ASSERT_NE(o, nullptr);
    const Auxiliary* a = o->get_if<Auxiliary>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, c.kind);
    EXPECT_EQ(a->owner_handle, Handle{0x0C});
    EXPECT_EQ(a->reactors, (std::vector<Handle>{0x31, 0x32}));
    EXPECT_EQ(a->xdictionary_handle, std::optional<Handle>(0x5A));
    auto text = io::dxf::write_dxf_bytes(doc);
    ASSERT_TRUE(std::holds_alternative<std::string>(text));
    const std::string& t = std::get<std::string>(text);
    ASSERT_NE(t.find("\r\nOBJECTS\r\n"), std::string::npos);
    EXPECT_NE(t.find(std::string("\r\n") + c.dxf_name + "\r\n", t.find("\r\nOBJECTS\r\n")), std::string::npos);
    // And a DWG written from it reads back the same kind under the same handle.
    const std::optional<CadDocument> back = testing::dwg_written_and_read_checked(doc, DwgVersion::AC1018);
    ASSERT_TRUE(back.has_value());
    const CadObject* again = back->object(0x4A0);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->get_if<Auxiliary>(), nullptr);
    EXPECT_EQ(again->get_if<Auxiliary>()->kind, c.kind);
  }
}

// An object record of a code no reader takes (100) is kept whole as an unknown object
// named for its code, with its owner and reactors; a table code no reader takes (55)
// is not an object.
TEST(DwgObjects, ObjectOfAnUnreadCodeIsKeptWhole) {
  std::vector<std::uint8_t> objects;
  std::map<Handle, std::int64_t> map;
  for (const auto& [type, handle] : {std::pair<std::uint16_t, Handle>{100, 0x4A0}, {55, 0x4A1}}) {
    map[handle] = static_cast<std::int64_t>(objects.size());
    const std::vector<std::uint8_t> record =
        r2000_object(type, handle, {0x31}, false, [](BitWriter& w) { w.write_bit_long(7); }, [](BitWriter&) {});
    objects.insert(objects.end(), record.begin(), record.end());
  }
  CadDocument doc = new_default_document();
  NotificationLog log;
  const BuildOutcome outcome = build_document(objects, map, DwgVersion::AC1015, 0, {}, doc, log);
  EXPECT_EQ(outcome.failed, 0u);
  const CadObject* o = doc.object(0x4A0);
  ASSERT_NE(o, nullptr);
  const auto* u = o->get_if<UnknownObject>();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->dxf_name, "DWG_OBJ_100");
  EXPECT_EQ(u->owner_handle, Handle{0x0C});
  EXPECT_EQ(u->reactors, (std::vector<Handle>{0x31}));
  EXPECT_TRUE(u->stored_record != nullptr);
  EXPECT_EQ(doc.object(0x4A1), nullptr);
}

// An object of an application's wrapper class (named in any case) is a registered-class
// object whose payload is the rest of its record bit for bit, the first bit in the
// high bit of the first byte, in records of at most 127 bytes; its references follow
// with their kinds (a reference by offset has none and resolves against the object).
TEST(DwgObjects, WrapperClassObjectsKeepTheirRecordAsPayload) {
  struct Case {
    const char* dxf_name;
    const char* cpp_name;
    std::uint32_t bits;
    std::vector<std::uint32_t> record_bytes;
  };
  const Case cases[] = {
      {"McDbContainer2", "McDbContainer2", 300, {38}},
      {"NPOCOLLECTION", "AcDbImpNonPersistentObjectsCollection", 2000, {127, 123}},
      {"ACAD_PROXY_OBJECT_WRAPPER", "AcDbProxyObjectWrapper", 0, {}},
  };
  for (const Case& c : cases) {
    CadDocument doc = testing::drawing_with_class_500(c.dxf_name, c.cpp_name);
    NotificationLog log;
    const auto data = [&](BitWriter& w) {
      for (std::uint32_t i = 0; i < c.bits; ++i) w.write_bit(i % 3 == 0);
    };
    const auto handles = [](BitWriter& w) {
      w.write_handle(3, 0x31);
      w.write_handle(5, 0x32);
      w.write_handle(6, 0);
    };
    const BuildOutcome outcome = build_document(r2000_object(500, 0x4A0, {}, false, data, handles),
                                                {{Handle{0x4A0}, 0}}, DwgVersion::AC1015, 0, {}, doc, log);
    EXPECT_EQ(outcome.failed, 0u) << c.dxf_name;
    const CadObject* o = doc.object(0x4A0);
    ASSERT_NE(o, nullptr) << c.dxf_name;
    const auto* r = o->get_if<RegisteredClassObject>();
    ASSERT_NE(r, nullptr) << c.dxf_name;
    EXPECT_EQ(r->dxf_name, c.dxf_name);
    EXPECT_EQ(r->cpp_class_name, c.cpp_name);
    EXPECT_EQ(r->owner_handle, Handle{0x0C});
    EXPECT_EQ(r->payload.encoding, ProxyEncoding::Bits);
    EXPECT_EQ(r->payload.bit_count, c.bits) << c.dxf_name;
    std::vector<std::uint32_t> sizes;
    std::uint32_t offset = 0;
    for (const ProxyPayloadRecord& p : r->payload.records) {
      sizes.push_back(static_cast<std::uint32_t>(p.data.size()));
      EXPECT_EQ(p.bit_offset, offset) << c.dxf_name;
      offset += p.bit_count;
    }
    EXPECT_EQ(sizes, c.record_bytes) << c.dxf_name;
    EXPECT_EQ(offset, c.bits) << c.dxf_name;
    const std::vector<std::uint8_t> held = ProxyPayload::to_bytes(r->payload);
    ASSERT_EQ(held.size(), (c.bits + 7) / 8) << c.dxf_name;
    for (std::uint32_t i = 0; i < c.bits; ++i) {
      ASSERT_EQ((held[i / 8] >> (7 - i % 8)) & 1, i % 3 == 0 ? 1 : 0) << c.dxf_name << " bit " << i;
    }
    EXPECT_EQ(r->object_ids, (std::vector<ProxyObjectReference>{{0x31, ProxyReferenceKind::HardOwnership},
                                                                {0x32, ProxyReferenceKind::HardPointer},
                                                                {0x4A1, ProxyReferenceKind::Undefined}}))
        << c.dxf_name;
  }
}

// A null reference ends a wrapper class's references, for its objects and its
// entities alike: the references after it are not read as the class's.
TEST(DwgObjects, WrapperClassReferencesEndAtANullOne) {
  const auto handles = [](BitWriter& w) {
    w.write_handle(3, 0x31);
    w.write_handle(2, 0);
    w.write_handle(5, 0x32);
  };
  const std::vector<ProxyObjectReference> kept{{0x31, ProxyReferenceKind::HardOwnership}};
  {
    CadDocument doc = testing::drawing_with_class_500("NPOCOLLECTION", "AcDbImpNonPersistentObjectsCollection");
    NotificationLog log;
    build_document(r2000_object(500, 0x4A0, {}, false, [](BitWriter& w) { w.write_bit_long(7); }, handles),
                   {{Handle{0x4A0}, 0}}, DwgVersion::AC1015, 0, {}, doc, log);
    const CadObject* o = doc.object(0x4A0);
    ASSERT_NE(o, nullptr);
    const auto* r = o->get_if<RegisteredClassObject>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->object_ids, kept);
  }
  CadDocument doc = new_default_document();
  ClassDefinition wall = ClassDefinition::make("Wall", "PtDbWall");
  wall.item_class_id = kEntityClassId;
  wall.class_number = 500;
  doc.classes = ClassTable{};
  doc.classes.add(wall);
  // The entity's own references follow its layer.
  NotificationLog log;
  const std::vector<std::uint8_t> bytes = testing::r2000_entity_record_at(
      Handle{0x2A}, kNoHandle, 500, [](BitWriter& b) { b.write_bit_long(7); }, {0x31, 0, 0x32});
  build_document(bytes, {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, {}, doc, log);
  const Entity* e = doc.entity(Handle{0x2A});
  ASSERT_NE(e, nullptr);
  const auto* x = e->get_if<ExtendedEntity>();
  ASSERT_NE(x, nullptr);
  const auto* d = std::get_if<RegisteredClassEntityData>(&x->data);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->object_ids, (std::vector<ProxyObjectReference>{{0x31, ProxyReferenceKind::HardPointer}}));
}

// An R2000 xrecord keeps a cloning flag of 0..5 as read; any other is "not
// applicable" (0).
TEST(DwgObjects, XrecordCloningFlagOutsideItsValuesIsZero) {
  for (const auto& [stored, kept] : {std::pair<std::int16_t, const char*>{3, "3"}, {5, "5"}, {6, "0"}, {-1, "0"}}) {
    const std::vector<std::uint8_t> record = r2000_object(79, 0x2A, {}, false, [&](BitWriter& w) {
      w.write_bit_long(0);  // no values
      w.write_bit_short(stored);
    }, [](BitWriter&) {});
    CadDocument doc = new_default_document();
    NotificationLog log;
    build_document(record, {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, {}, doc, log);
    const CadObject* o = doc.object(0x2A);
    ASSERT_NE(o, nullptr) << stored;
    const auto* u = o->get_if<UnknownObject>();
    ASSERT_TRUE(u != nullptr && u->raw_dxf_codes) << stored;
    const DxfPairs& pairs = *u->raw_dxf_codes;
    const auto at = std::find(pairs.begin(), pairs.end(), std::pair<std::int32_t, std::string>{100, "AcDbXrecord"});
    ASSERT_NE(at, pairs.end()) << stored;
    EXPECT_EQ(DxfPairs(at + 1, pairs.end()), (DxfPairs{{280, kept}})) << stored;
  }
}

// A data table whose counts its record cannot hold, or with a column of no known
// type, is kept whole as its stored record, as an object of a class no reader knows.
// A table whose handle stream runs short keeps its three columns: the column of
// references whose rows the bits left no longer hold has no cells, with a note, and
// the columns around it keep theirs.
TEST(DwgObjects, DataTableKeptWholeOrReadColumnByColumn) {
  auto head = [](BitWriter& w, std::int32_t columns, std::int32_t rows) {
    w.write_bit_short(0);
    w.write_bit_long(columns);
    w.write_bit_long(rows);
    w.write_text("t");
  };
  auto read = [](const std::function<void(BitWriter&)>& data, const std::function<void(BitWriter&)>& handles,
                 NotificationLog& log) {
    CadDocument doc = testing::drawing_with_class_500("DATATABLE", "AcDbDataTable");
    const BuildOutcome outcome =
        build_document(r2000_object(500, 0x4A0, {}, false, data, handles), {{Handle{0x4A0}, 0}}, DwgVersion::AC1015,
                       0, {}, doc, log);
    EXPECT_EQ(outcome.failed, 0u);
    return doc;
  };
  struct Whole {
    const char* what;
    std::function<void(BitWriter&)> data;
  };
  const Whole whole[] = {
      {"a column of type 7",
       [&](BitWriter& w) {
         head(w, 2, 1);
         w.write_bit_long(1);
         w.write_text("n");
         w.write_bit_long(9);
         w.write_bit_long(7);
         w.write_text("odd");
         w.write_bit_long(9);
       }},
      {"more cells than the record's bits", [&](BitWriter& w) { head(w, 1000, 1000); }},
      {"a negative row count", [&](BitWriter& w) { head(w, 1, -1); }},
  };
  for (const Whole& c : whole) {
    SCOPED_TRACE(c.what);
    NotificationLog log;
    const CadDocument doc = read(c.data, [](BitWriter&) {}, log);
    const CadObject* o = doc.object(0x4A0);
    ASSERT_NE(o, nullptr);
    const auto* u = o->get_if<UnknownObject>();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->dxf_name, "DATATABLE");
    EXPECT_FALSE(u->raw_dxf_codes.has_value());
    EXPECT_TRUE(u->stored_record != nullptr);
  }

  NotificationLog log;
  const CadDocument doc = read(
      [&](BitWriter& w) {
        head(w, 3, 4);
        w.write_bit_long(2);
        w.write_text("x");
        for (double x : {0.5, 1.5, 2.5, 3.5}) w.write_bit_double(x);
        w.write_bit_long(5);
        w.write_text("r");
        w.write_bit_long(1);
        w.write_text("n");
        for (std::int32_t n : {7, 8, 9, 10}) w.write_bit_long(n);
      },
      [](BitWriter& h) { h.write_handle(5, 0xC3); }, log);
  const CadObject* o = doc.object(0x4A0);
  ASSERT_NE(o, nullptr);
  const auto* u = o->get_if<UnknownObject>();
  ASSERT_TRUE(u != nullptr && u->raw_dxf_codes);
  DxfPairs columns, cells;
  for (const auto& p : *u->raw_dxf_codes) {
    if (p.first == 90 || p.first == 91 || p.first == 92 || p.first == 2) columns.push_back(p);
    if (p.first == 40 || p.first == 93 || p.first == 331) cells.push_back(p);
  }
  EXPECT_EQ(columns, (DxfPairs{{90, "3"}, {91, "4"}, {92, "2"}, {2, "x"}, {92, "5"}, {2, "r"}, {92, "1"}, {2, "n"}}));
  EXPECT_EQ(cells, (DxfPairs{{40, "0.5"}, {40, "1.5"}, {40, "2.5"}, {40, "3.5"}, {93, "7"}, {93, "8"}, {93, "9"},
                             {93, "10"}}));
  bool told = false;
  for (const auto& n : log.entries()) told = told || n.message.starts_with("Invalid DWG array count 4: ");
  EXPECT_TRUE(told);
}

// libredwg's R14 and R2000 example drawings (data/dwg/SOURCES.md): their DXF exports
// show every layer on, none from an external reference, and ADSK_SYSTEM_LIGHTS frozen
// and locked.
TEST(DwgObjects, RealLayersOnAsTheirDxfShows) {
  for (const char* name : {"example_r14", "example_2000"}) {
    LUMETRA_REQUIRE_SHARED(file, std::string("data/dwg/libredwg/") + name + ".dwg");
    const std::optional<CadDocument> doc = testing::read_dwg_file(file);
    ASSERT_TRUE(doc) << name;
    std::size_t layers = 0;
    for (const auto& e : doc->layers) {
      ++layers;
      EXPECT_FALSE(e.record.off) << name << " " << e.record.name;
      const bool lights = e.record.name == "ADSK_SYSTEM_LIGHTS";
      EXPECT_EQ(e.record.flags & (5 | 16), lights ? 5 : 0) << name << " " << e.record.name;
    }
    EXPECT_EQ(layers, 5u) << name;
  }
}

// A layer that comes from an external reference is named "<reference>|<layer>" and
// carries flag 16; the drawing's own layers do not.
TEST(DwgObjects, RealExternalReferenceLayerKeepsItsFlag) {
  LUMETRA_REQUIRE_SHARED(file, "data/dwg/librecad/dynblock_r2018.dwg");
  const std::optional<CadDocument> doc = testing::read_dwg_file(file);
  ASSERT_TRUE(doc);
  std::vector<std::string> dependent;
  for (const auto& e : doc->layers) {
    if ((e.record.flags & 16) != 0) dependent.push_back(e.record.name);
  }
  EXPECT_EQ(dependent, std::vector<std::string>{"xref_bl|MAKEDWG-blocks"});
}

// The nameless style that loads a line type's shapes: its twin DXF gives it flag 1
// (a shape file) and not 4 (vertical), so the first of the style's two bits after the
// common data is the shape-file bit.
TEST(DwgObjects, RealShapeStyleAsItsDxfShows) {
  for (const auto& [name, font] : {std::pair<const char*, const char*>{"2000/entities-2d", "es.shx"},
                                   {"2018/Leader", "ltypeshp.shx"}}) {
    LUMETRA_REQUIRE_SHARED(file, std::string("data/dwg/libredwg/") + name + ".dwg");
    const std::optional<CadDocument> doc = testing::read_dwg_file(file);
    ASSERT_TRUE(doc) << name;
    std::size_t shapes = 0;
    for (const auto& e : doc->text_styles) {
      const bool shape = e.record.name.empty();
      shapes += shape;
      EXPECT_EQ(e.record.flags & 5, shape ? 1 : 0) << name << " '" << e.record.name << "'";
      if (shape) EXPECT_EQ(e.record.font_file, font) << name;
    }
    EXPECT_EQ(shapes, 1u) << name;
  }
}

// The layers of a drawing are its own: the new document's layer 0 goes as soon as
// the drawing has a layer, and comes back only as the drawing's; two layers of one
// name are both kept under their name.
TEST(DwgObjects, DrawingLayersReplaceTheStandardOne) {
  struct Case {
    std::vector<std::pair<Handle, std::string>> layers;
    std::vector<std::pair<std::string, Handle>> names;  // each name's records, in table order
  };
  const Case cases[] = {
      {{{0x2A, "Layer1"}}, {{"Layer1", 0x2A}}},
      {{{0x2A, "0"}, {0x2B, "Walls"}}, {{"0", 0x2A}, {"Walls", 0x2B}}},
      {{{0x2A, "Walls"}, {0x2B, "Walls"}}, {{"Walls", 0x2A}, {"Walls", 0x2B}}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> objects;
    std::map<Handle, std::int64_t> map;
    for (const auto& [h, name] : c.layers) {
      map[h] = static_cast<std::int64_t>(objects.size());
      const std::vector<std::uint8_t> record = r14_layer(h, name);
      objects.insert(objects.end(), record.begin(), record.end());
    }
    CadDocument doc = new_default_document();
    NotificationLog log;
    const BuildOutcome outcome = build_document(objects, map, DwgVersion::AC1014, 0, {}, doc, log);
    EXPECT_EQ(outcome.failed, 0u);
    std::vector<std::pair<std::string, Handle>> names;
    for (const auto& e : doc.layers) names.emplace_back(e.record.name, e.record.handle);
    EXPECT_EQ(names, c.names) << c.layers.front().second;
  }
}

// The read reports its progress in thousandths from 0 to 1000, never going back, with
// the object phase in between.
TEST(DwgObjects, ReadReportsProgress) {
  LUMETRA_REQUIRE_SHARED(dwg, "data/dwg/libredwg/example_2018.dwg");
  std::vector<std::uint16_t> seen;
  ASSERT_TRUE(read_dwg_file(dwg, [&](std::uint16_t v) { seen.push_back(v); }));
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 1000);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  for (const std::uint16_t step : {55, 75, 110, 870, 875, 925}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), step), seen.end()) << step;
  }
}

// Progress 925 is told once the deferred records are complete: by then an R2000
// build has checked its polylines' vertex order and told the result.
TEST(DwgObjects, ProgressAfterTheDeferredRecords) {
  CadDocument doc = new_default_document();
  NotificationLog log;
  std::optional<bool> told_at_925;
  auto told = [&log] {
    return std::any_of(log.entries().begin(), log.entries().end(),
                       [](const auto& n) { return n.message.starts_with(kPolylineOrderMarker); });
  };
  build_document(r2000_object(75, 0x2A, {}, false, [](BitWriter&) {}, [](BitWriter&) {}), {{Handle{0x2A}, 0}},
                 DwgVersion::AC1015, 0, {}, doc, log, [&](std::uint16_t v) {
                   if (v == 925) told_at_925 = told();
                 });
  ASSERT_TRUE(told_at_925.has_value());
  EXPECT_TRUE(*told_at_925);
}

// A table's control object keeps the handle the file gives it. libredwg's gh209_1.dwg
// numbers its control objects apart from the usual 1 to 0x0B and gives those numbers to
// its model space, layer 0 and dimension styles: a default control handle would be
// written twice into the DXF.
TEST(DwgObjects, TableControlObjectsKeepTheFilesHandles) {
  LUMETRA_REQUIRE_SHARED(dwg, "data/dwg/libredwg/2010/gh209_1.dwg");
  const auto doc = read_dwg_file(dwg);
  ASSERT_TRUE(doc);
  const HeaderVariables& h = doc->header;
  const std::pair<Handle, Handle> controls[] = {
      {doc->layers.handle, h.layer_table_handle},       {doc->vports.handle, h.vport_table_handle},
      {doc->text_styles.handle, h.text_style_table_handle}, {doc->dim_styles.handle, h.dim_style_table_handle},
      {doc->app_ids.handle, h.app_id_table_handle},     {doc->block_records.handle, h.block_record_table_handle},
      {doc->line_types.handle, h.line_type_table_handle}, {doc->views.handle, h.view_table_handle},
      {doc->ucss.handle, h.ucs_table_handle}};
  EXPECT_EQ(doc->layers.handle, 0x1Fu);
  EXPECT_EQ(doc->vports.handle, 0x2Au);
  std::set<Handle> used;
  for (const auto& e : doc->layers) used.insert(e.record.handle);
  for (const auto& e : doc->block_records) used.insert(e.record.handle);
  for (const auto& e : doc->dim_styles) used.insert(e.record.handle);
  for (const auto& e : doc->text_styles) used.insert(e.record.handle);
  for (const auto& [handle, object] : doc->objects()) used.insert(handle);
  for (const auto& [table, header] : controls) {
    EXPECT_EQ(table, header);
    EXPECT_EQ(used.count(table), 0u) << handle_hex(table);
  }
}

// From R2000 a block record lists the block references that use it: each listed
// handle is an insert (or a table) of that block, and every reference to the block
// is listed (the drawings' own inserts and tables are the ground truth).
TEST(DwgObjects, BlockRecordsListTheInsertsThatUseThem) {
  std::size_t listed = 0;
  for (const char* path : {"data/dwg/libredwg/example_2000.dwg", "data/dwg/libredwg/example_2007.dwg",
                           "data/dwg/libredwg/example_2018.dwg", "data/dwg/gdal_cad/attribs.dwg"}) {
    LUMETRA_REQUIRE_SHARED(dwg, path);
    const auto doc = read_dwg_file(dwg);
    ASSERT_TRUE(doc) << path;
    std::map<std::string, std::set<Handle>> inserts;  // by the upper-cased block name
    for (std::size_t i = 0; i < doc->entity_count(); ++i) {
      const Entity& e = doc->entity_at(i);
      if (const auto* ins = e.get_if<Insert>()) inserts[upper_key(ins->block_name)].insert(e.handle());
      if (const auto* table = e.get_if<Table>()) {
        std::string name = table->block_name;
        for (const auto& b : doc->block_records)
          if (table->block_record_handle == b.record.handle) name = b.record.name;
        inserts[upper_key(name)].insert(e.handle());
      }
    }
    for (const auto& e : doc->block_records) {
      const std::set<Handle> got(e.record.insert_handles.begin(), e.record.insert_handles.end());
      if (e.record.name.starts_with("*Model") || e.record.name.starts_with("*Paper")) continue;
      EXPECT_EQ(got, inserts[upper_key(e.record.name)]) << path << " " << e.record.name;
      listed += got.size();
    }
  }
  EXPECT_GT(listed, 0u);
}

// What a drawing's table entries hold where their stored values say nothing: a
// viewport of no view height has the aspect ratio 1, an orthographic type outside 0
// to 6 is none (0), and a dimension style whose text style the drawing lacks uses
// Standard.
TEST(DwgObjects, TableEntriesWhoseValuesSayNothing) {
  for (const DwgVersion v : testing::kWrittenVersions) {
    CadDocument doc = new_default_document();
    auto vport = [&](const char* name, double height, double aspect, std::int16_t ortho) {
      VPortRecord r;
      r.name = name;
      r.handle = doc.allocate_handle();
      r.view_height = height;
      r.aspect_ratio = aspect;
      r.ortho_type = ortho;
      doc.vports.insert_unique(r);
    };
    vport("Flat", 0.0, 3.0, 9);
    vport("Wide", 2.0, 1.5, 4);
    ViewRecord view;
    view.name = "Side";
    view.handle = doc.allocate_handle();
    view.flag_72 = true;
    view.short_79 = 7;
    doc.views.insert(view);
    DimStyleRecord loose = DimStyleRecord::standard();
    loose.name = "Loose";
    loose.handle = doc.allocate_handle();
    loose.dimtxsty = 0x7777;  // no record of the drawing
    doc.dim_styles.insert(loose);
    const auto back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    const VPortRecord* f = back->vports.get("Flat");
    const VPortRecord* w = back->vports.get("Wide");
    ASSERT_TRUE(f != nullptr && w != nullptr) << dwg_version_code(v);
    EXPECT_EQ(f->aspect_ratio, 1.0) << dwg_version_code(v);
    EXPECT_EQ(f->ortho_type, 0) << dwg_version_code(v);
    EXPECT_DOUBLE_EQ(w->aspect_ratio, 1.5) << dwg_version_code(v);
    EXPECT_EQ(w->ortho_type, 4) << dwg_version_code(v);
    const ViewRecord* side = back->views.get("Side");
    ASSERT_NE(side, nullptr) << dwg_version_code(v);
    EXPECT_EQ(side->short_79, 0) << dwg_version_code(v);
    const DimStyleRecord* d = back->dim_styles.get("Loose");
    ASSERT_NE(d, nullptr) << dwg_version_code(v);
    EXPECT_EQ(d->text_style_name, "Standard") << dwg_version_code(v);
  }
}

// An R2000 block header record at 0x30 named `name` whose BLOCK entity is 0x2A, with
// the given insert handles (one count byte each) and layout, and a preview of
// `preview` bytes as its size says (none stored), framed.
std::vector<std::uint8_t> r2000_block_header(const std::string& name, const std::vector<Handle>& inserts,
                                             Handle layout, std::int32_t preview = 0) {
  const DwgVersion v = DwgVersion::AC1015;
  BitWriter w(v);
  w.write_object_type(49);
  const std::uint64_t size_at = w.position_in_bits();
  w.write_raw_long(0);  // the data size in bits, set below
  w.write_handle(0, 0x30);
  w.write_bit_short(0);  // no extended data
  w.write_bit_long(0);   // reactors
  w.write_text(name);
  w.write_bit(false);    // not referenced
  w.write_bit_short(0);  // no external reference
  w.write_bit(false);
  w.write_bit(true);   // anonymous
  w.write_bit(false);  // no attributes
  w.write_bit(false);  // no external reference
  w.write_bit(false);  // not overlaid
  w.write_bit(true);   // loaded
  w.write_3bit_double({});
  w.write_text("");  // no external reference path
  for (std::size_t i = 0; i < inserts.size(); ++i) w.write_byte(1);
  w.write_byte(0);
  w.write_text("Kerb stones");
  w.write_bit_long(preview);
  const std::uint64_t data_bits = w.position_in_bits();
  w.write_handle(4, 0x1);   // owner: the block control
  w.write_handle(3, 0);     // extension dictionary
  w.write_handle(5, 0);     // external reference block
  w.write_handle(3, 0x2A);  // BLOCK entity
  w.write_handle(4, 0);     // first entity
  w.write_handle(4, 0);     // last entity
  w.write_handle(3, 0x2B);  // ENDBLK entity
  for (const Handle h : inserts) w.write_handle(4, h);
  w.write_handle(5, layout);
  return testing::framed_record(w, size_at, data_bits, v);
}

// A header's name that begins with '*' takes its BLOCK entity's name only when that
// name is the header's (ASCII letter case aside) followed by decimal digits alone; the
// BLOCK's letter case is taken.
TEST(DwgObjects, BlockEntityCompletesOnlyANumberedAnonymousName) {
  struct Case {
    const char* header;
    const char* block;
    const char* expected;
  } cases[] = {
      {"*D", "*D17", "*D17"},
      {"*u", "*U5", "*U5"},
      {"*Model_Space", "*Model_Space", "*Model_Space"},
      {"*D", "*D1x", "*D"},
      {"*U", "*X3", "*U"},
      {"Door", "Door2", "Door"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> objects = r2000_block_header(c.header, {}, 0);
    const auto entity_at = static_cast<std::int64_t>(objects.size());
    const std::string block_name = c.block;
    const std::vector<std::uint8_t> block =
        testing::r2000_entity_record(4, [&](BitWriter& w) { w.write_text(block_name); });
    objects.insert(objects.end(), block.begin(), block.end());
    CadDocument doc = new_default_document();
    NotificationLog log;
    build_document(objects, {{Handle{0x2A}, entity_at}, {Handle{0x30}, 0}}, DwgVersion::AC1015, 0, {}, doc, log);
    std::string got = "(none)";
    for (const auto& entry : doc.block_records) {
      if (entry.record.handle == Handle{0x30}) got = entry.record.name;
    }
    EXPECT_EQ(got, c.expected) << c.header << " / " << c.block;
  }
}

// A block header names its BLOCK entity, whose full name completes the header's
// short anonymous one even when the entity does not name the header as its owner;
// it lists the inserts that use it and its layout. A preview larger than the record
// is said in the notes, and the block stays with its name, description and handles.
TEST(DwgObjects, BlockHeaderNamesItsBlockInsertsAndLayout) {
  struct Case {
    std::int32_t preview;
    bool noted;
  };
  for (const Case c : {Case{0, false}, Case{10000, true}}) {
    std::vector<std::uint8_t> objects = r2000_block_header("*U", {0x50, 0x51}, 0x60, c.preview);
    const auto entity_at = static_cast<std::int64_t>(objects.size());
    const std::vector<std::uint8_t> block =
        testing::r2000_entity_record(4, [](BitWriter& w) { w.write_text("*U7"); });
    objects.insert(objects.end(), block.begin(), block.end());
    CadDocument doc = new_default_document();
    NotificationLog log;
    const BuildOutcome outcome =
        build_document(objects, {{Handle{0x2A}, entity_at}, {Handle{0x30}, 0}}, DwgVersion::AC1015, 0, {}, doc, log);
    EXPECT_EQ(outcome.failed, 0u) << c.preview;
    const BlockRecord* record = doc.block_records.get("*U7");
    ASSERT_NE(record, nullptr) << c.preview;
    EXPECT_EQ(record->handle, Handle{0x30});
    EXPECT_EQ(record->insert_handles, (std::vector<Handle>{0x50, 0x51})) << c.preview;
    EXPECT_EQ(record->layout_handle, Handle{0x60}) << c.preview;
    EXPECT_EQ(record->description, "Kerb stones") << c.preview;
    bool noted = false;
    for (const auto& n : log.entries()) noted = noted || n.message.find("preview of 10000 bytes exceeds") != std::string::npos;
    EXPECT_EQ(noted, c.noted) << c.preview;
  }
}

// AutoCAD's DWG and DXF twins of one drawing hold a light's cone angles as
// radians and as degrees: both read into the same angles, and a DXF written from
// the DWG gives the degrees the DXF twin holds.
TEST(DwgObjects, LightConeAnglesAgreeAcrossTheTwins) {
  for (const char* version : {"2000", "2018"}) {
    const auto twins = testing::example_twins(version);
    if (!twins.found) GTEST_SKIP() << "shared example drawings missing";
    ASSERT_TRUE(twins.dwg && twins.dxf) << version;
    auto first_light = [](const CadDocument& d) -> const Light* {
      for (std::size_t i = 0; i < d.entity_count(); ++i)
        if (const auto* l = d.entity_at(i).get_if<Light>()) return l;
      return nullptr;
    };
    const Light* a = first_light(*twins.dwg);
    const Light* b = first_light(*twins.dxf);
    ASSERT_TRUE(a && b) << version;
    EXPECT_NEAR(a->hotspot_angle, b->hotspot_angle, 1e-9) << version;
    EXPECT_NEAR(a->falloff_angle, b->falloff_angle, 1e-9) << version;
    EXPECT_NEAR(b->hotspot_angle, 45.0 * std::acos(-1.0) / 180.0, 1e-9) << version;
  }
}

// The tables' control objects and records keep their extension dictionaries (the
// layer table's holds its layer states) and reactors: each dictionary the drawing's
// DXF twin gives is there, and each names a dictionary of the drawing; the dimension
// style 0x27 lists the ten reactors its twin lists (group 330 under ACAD_REACTORS).
TEST(DwgObjects, TablesKeepTheirDictionariesAndReactors) {
  for (const char* version : {"2000", "2018"}) {
    const auto twins = testing::example_twins(version);
    if (!twins.found) GTEST_SKIP() << "shared example drawings missing";
    ASSERT_TRUE(twins.dwg && twins.dxf) << version;
    const CadDocument& dwg = *twins.dwg;
    const CadDocument& dxf = *twins.dxf;
    std::vector<Handle> handles = {dxf.layers.handle, dxf.vports.handle, dxf.views.handle, dxf.text_styles.handle,
                                   dxf.dim_styles.handle, dxf.block_records.handle, dxf.line_types.handle};
    for (const auto& e : dxf.layers) handles.push_back(e.record.handle);
    for (const auto& e : dxf.views) handles.push_back(e.record.handle);
    for (const auto& e : dxf.block_records) handles.push_back(e.record.handle);
    std::size_t held = 0;
    for (const Handle h : handles) {
      const std::optional<Handle> x = dwg.xdictionary_of(h);
      if (const std::optional<Handle> twin = dxf.xdictionary_of(h)) {
        EXPECT_EQ(x, twin) << version << " " << handle_hex(h);
        ++held;
      }
      if (x) {
        const CadObject* o = dwg.object(*x);
        EXPECT_TRUE(o != nullptr && o->get_if<Dictionary>() != nullptr) << version << " " << handle_hex(*x);
      }
    }
    EXPECT_GE(held, 4u) << version;
    const auto reactors = dwg.reactors.find(0x27);
    ASSERT_NE(reactors, dwg.reactors.end()) << version;
    EXPECT_EQ(reactors->second, (std::vector<Handle>{0x37E, 0x399, 0x420, 0x430, 0x43B, 0x453, 0x467, 0x47F, 0x497,
                                                     0x4AF}))
        << version;
  }
}

// A block record named *Model_Space or *Paper_Space (in any letter case) is the
// header's space, whatever handle the header gave it.
TEST(DwgObjects, SpaceBlockRecordsAreTheHeaders) {
  for (const char* name : {"*Model_Space", "*PAPER_SPACE"}) {
    CadDocument doc = new_default_document();
    NotificationLog log;
    const BuildOutcome outcome =
        build_document(r2000_block_header(name, {}, 0), {{Handle{0x30}, 0}}, DwgVersion::AC1015, 0, {}, doc, log);
    EXPECT_EQ(outcome.failed, 0u) << name;
    const bool model = std::string_view(name) == "*Model_Space";
    EXPECT_EQ(model ? doc.header.model_space_block_handle : doc.header.paper_space_block_handle, Handle{0x30}) << name;
    EXPECT_NE(model ? doc.header.paper_space_block_handle : doc.header.model_space_block_handle, Handle{0x30}) << name;
  }
}

// From R2010 a dimension style keeps the sub-unit factors and suffixes of its primary
// and alternate units; an older drawing stores none and reads them as 0 and empty.
TEST(DwgObjects, DimensionStyleSubUnits) {
  CadDocument doc = new_default_document();
  DimStyleRecord metric = DimStyleRecord::standard();
  metric.name = "Metric";
  metric.handle = doc.allocate_handle();
  metric.dimmzf = 100.0;
  metric.dimmzs = "cm";
  metric.dimaltmzf = 12.0;
  metric.dimaltmzs = "in";
  doc.dim_styles.insert(metric);
  for (const DwgVersion v : testing::kWrittenVersions) {
    const auto back = testing::dwg_written_and_read_checked(doc, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    const DimStyleRecord* d = back->dim_styles.get("Metric");
    ASSERT_NE(d, nullptr) << dwg_version_code(v);
    const bool r2010 = v >= DwgVersion::AC1024;
    EXPECT_EQ(d->dimmzf, r2010 ? 100.0 : 0.0) << dwg_version_code(v);
    EXPECT_EQ(d->dimmzs, r2010 ? "cm" : "") << dwg_version_code(v);
    EXPECT_EQ(d->dimaltmzf, r2010 ? 12.0 : 0.0) << dwg_version_code(v);
    EXPECT_EQ(d->dimaltmzs, r2010 ? "in" : "") << dwg_version_code(v);
  }
}

// The records of a drawing decode alike on one core and on every core the test may
// use: LibreDWG's Dynblocks.dwg (data/dwg/SOURCES.md), whose records after the tables
// fill several batches on one core, gives the same drawing, notifications and
// diagnostics, in the same order.
TEST(DwgObjects, OneCoreReadsAsEveryCore) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/2018/Dynblocks.dwg");
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "fewer than two cores available";
  struct Read {
    std::string dxf;
    std::vector<Notification> notifications;
    ReaderDiagnostics diagnostics;
    std::uint64_t records = 0;
  };
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto read = [&]() -> std::optional<Read> {
    DwgReader reader;
    reader.data = bytes;
    auto result = read_dwg_document(reader);
    auto* done = std::get_if<std::pair<CadDocument, DwgReadSummary>>(&result);
    if (done == nullptr) return std::nullopt;
    auto text = io::dxf::write_dxf_bytes(done->first);
    if (!std::holds_alternative<std::string>(text)) return std::nullopt;
    return Read{std::get<std::string>(std::move(text)), reader.notifications.entries(), done->second.diagnostics,
                done->second.records_total};
  };
  const std::optional<Read> every = read();
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::optional<Read> single = read();
  sched_setaffinity(0, sizeof saved, &saved);
  ASSERT_TRUE(every && single);
  EXPECT_GT(every->records, 2 * 2048u);
  EXPECT_EQ(single->records, every->records);
  EXPECT_TRUE(single->dxf == every->dxf);
  EXPECT_EQ(single->notifications, every->notifications);
  EXPECT_TRUE(single->diagnostics == every->diagnostics);
}

}  // namespace
}  // namespace dwgforge::io::dwg
