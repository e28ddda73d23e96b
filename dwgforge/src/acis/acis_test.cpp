// Modeler documents: the SAT parser and writer, the SAB reader and writer, the
// write normalisation and the transform, on small hand-made data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "acis/acis.h"
#include "acis/own_sab.h"

namespace dwgforge::acis {
namespace {

using Kind = AcisValue::Kind;
using Bytes = std::vector<std::uint8_t>;

AcisDocument sat(std::string_view text) {
  auto r = parser::parse_sat(text);
  if (auto* e = std::get_if<SatParseError>(&r)) ADD_FAILURE() << e->message;
  return std::holds_alternative<AcisDocument>(r) ? std::get<AcisDocument>(r) : AcisDocument{};
}

// The record's modeler-data version is its number in the drawing: 1 or 2.
static_assert(static_cast<int>(AcisDataVersion::Version1) == 1 && static_cast<int>(AcisDataVersion::Version2) == 2);

using NamesAndIndices = std::vector<std::pair<std::string, std::uint32_t>>;
NamesAndIndices names_and_indices(const AcisDocument& d) {
  NamesAndIndices out;
  for (const AcisRecord& r : d.records) out.emplace_back(r.type_name, r.index);
  return out;
}

// SAB tokens by hand.
struct Sab {
  Bytes b;
  Sab& raw(std::initializer_list<std::uint8_t> x) { b.insert(b.end(), x); return *this; }
  Sab& i32(std::int32_t v) { Bytes t(4); std::memcpy(t.data(), &v, 4); b.insert(b.end(), t.begin(), t.end()); return *this; }
  Sab& f64(double v) { Bytes t(8); std::memcpy(t.data(), &v, 8); b.insert(b.end(), t.begin(), t.end()); return *this; }
  Sab& str(std::uint8_t tag, std::string_view s) {
    b.push_back(tag);
    b.push_back(static_cast<std::uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Sab& header(std::int32_t version = 700) {
    const std::string_view magic = "ACIS BinaryFile";
    b.insert(b.end(), magic.begin(), magic.end());
    i32(version).i32(0).i32(1).i32(0);
    str(7, "p").str(7, "v").str(7, "d");
    raw({6}).f64(1e-6).raw({6}).f64(1e-10);
    return *this;
  }
  Sab& name(std::string_view n) {
    for (std::size_t at = 0;;) {
      const std::size_t dash = n.find('-', at);
      if (dash == std::string_view::npos) return str(13, n.substr(at));
      str(14, n.substr(at, dash - at));
      at = dash + 1;
    }
  }
  Sab& end() { return str(14, "End").str(14, "of").str(14, "ACIS").str(13, "data"); }
};

const std::string kBlock =
    "700 0 1 0\n"
    "@7 unknown @11 ACIS 7.0 NT @24 Mon Apr 09 16:44:18 2001\n"
    "25.4 9.9999999999999995e-007 1e-010\n"
    "body $-1 -1 $-1 $1 $-1 $-1 #\n"
    "lump $-1 -1 $-1 $-1 $2 $0 #\n"
    "End-of-ACIS-data\n";

TEST(AcisSat, HeaderFormsAndWordKinds) {
  const AcisDocument d = sat(kBlock);
  EXPECT_EQ(d.version_number(), 700u);
  EXPECT_EQ(d.product, "unknown");
  EXPECT_EQ(d.acis_version, "ACIS 7.0 NT");
  EXPECT_EQ(d.date, "Mon Apr 09 16:44:18 2001");
  EXPECT_EQ(d.header_number_1, 25.4);
  ASSERT_TRUE(d.header_number_3);
  ASSERT_EQ(d.records.size(), 2u);
  EXPECT_EQ(d.record_count, 2u);
  EXPECT_EQ(d.records[0].lead_int, -1);
  EXPECT_EQ(d.records[1].values[3].integer, 0);

  // No second and third header lines: the records start at once.
  const AcisDocument bare = sat("700 0 1 0\nbody $-1 -1 $1 #\n");
  EXPECT_TRUE(bare.product.empty());
  EXPECT_EQ(bare.header_number_1, 1e-6);
  EXPECT_EQ(bare.header_number_2, 1e-10);
  EXPECT_FALSE(bare.header_number_3);
  ASSERT_EQ(bare.records.size(), 1u);

  // Unicode white space (no-break space, ideographic space) trims the text and
  // splits the header words like a blank.
  const AcisDocument spaced = sat("\u3000700\u00A00 3 1\n4 Prod 3 7.0 4 date\n1\u20000.5\nbody $-1 -1 $1 #\n\u00A0");
  EXPECT_EQ(spaced.version_number(), 700u);
  EXPECT_EQ(spaced.body_count, 3u);
  EXPECT_TRUE(spaced.has_history);
  EXPECT_EQ(spaced.header_number_1, 1.0);
  EXPECT_EQ(spaced.header_number_2, 0.5);
  ASSERT_EQ(spaced.records.size(), 1u);

  const AcisDocument words = sat("700 0 1 0\nx $-1 -1 -0 0 1e3 FORWARD f T False @3 a#b #\n");
  const auto& v = words.records.at(0).values;
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[0].kind, Kind::Double);
  EXPECT_TRUE(std::signbit(v[0].number));
  EXPECT_EQ(v[1].kind, Kind::Integer);
  EXPECT_EQ(v[2].number, 1000.0);
  EXPECT_EQ(v[3], AcisValue::keyword("forward"));
  EXPECT_EQ(v[4], AcisValue::word("f"));
  EXPECT_EQ(v[5].kind, Kind::True);
  EXPECT_EQ(v[6].kind, Kind::False);
  EXPECT_EQ(v[7], AcisValue::text_value("a#b"));  // the "#" of a counted string is no terminator
}

TEST(AcisSat, RecordsAcrossLinesNumbersAndMarkers) {
  // A record cut inside a word joins without a blank; a numbered record sets the
  // count the next one goes on from; a record before "End-of-ASM-data" is kept.
  const AcisDocument d = sat("700 0 1 0\nstraight-curve $-1 -1 $-1 0 0 0 1 0 0 I I #\n-12 po\nint $-1 -1 $-1 1 2 3 #"
                             " point $-1 -1 $-1 4 5 6 # body $-1 -1 $1 End-of-ASM-data trailing #\n");
  EXPECT_EQ(names_and_indices(d), (NamesAndIndices{{"straight-curve", 0}, {"point", 12}, {"point", 13}, {"body", 14}}));

  const struct {
    std::string_view text;
    SatParseError::Kind kind;
    std::string message;
  } bad[] = {
      {"  \n ", SatParseError::Kind::EmptyInput, ""},
      {"ACIS 0 1\nbody $-1 #", SatParseError::Kind::BadHeader, "invalid version: ACIS"},
      {"700 0 1 0\n0 0 0\n", SatParseError::Kind::MissingThirdLine, "missing"},
  };
  for (const auto& c : bad) {
    auto r = parser::parse_sat(c.text);
    ASSERT_TRUE(std::holds_alternative<SatParseError>(r)) << c.text;
    EXPECT_EQ(std::get<SatParseError>(r).kind, c.kind) << c.text;
    EXPECT_EQ(std::get<SatParseError>(r).message, c.message) << c.text;
  }
}

TEST(AcisSat, FormatSixRecordsUpgradeAndWriteBack) {
  // An old edge (start, end, coedge, curve, sense) gains the null pointer and both
  // parameters; writing format 6 leaves them out again.
  const std::string text = "400 3 1 0\n8 TestProd 8 ACIS 4.0 0 \n1 1e-06 1e-10\n"
                           "edge $-1 $1 $2 $3 $4 forward #\nshell $-1 $5 #\nshell $-1 $5 $6 $7 #\nlump $-1 $6 $7 #\n";
  const AcisDocument d = sat(text);
  ASSERT_EQ(d.records.size(), 4u);
  const auto& edge = d.records[0].values;
  ASSERT_EQ(edge.size(), 8u);
  EXPECT_EQ(edge[0], AcisValue::pointer(-1));
  EXPECT_EQ(edge[2], AcisValue::real(0.0));
  EXPECT_EQ(edge[4], AcisValue::real(0.0));
  EXPECT_EQ(d.records[1].values.back(), AcisValue::pointer(-1));  // a shell with one value
  EXPECT_EQ(d.records[2].values[2], AcisValue::pointer(-1));
  EXPECT_EQ(d.records[3].values[1], AcisValue::pointer(-1));
  const std::string out = writer::write_sat(d);
  EXPECT_NE(out.find("\nedge $-1 $1 $2 $3 $4 forward #\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nshell $-1 $5 $6 $7 #\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nlump $-1 $6 $7 #\n"), std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("400 4 1 0\n")) << out;  // format 6 keeps the count
}

TEST(AcisSat, NumberForms) {
  const std::pair<double, std::string_view> cases[] = {
      {1.0, "1"}, {0.5, "0.5"}, {-0.0, "-0"}, {0.0, "0"}, {1e-6, "1e-006"}, {2e15, "2e+015"}, {0.001, "0.001"},
      {-123.25, "-123.25"}, {1.5e-7, "1.5e-007"},
      {INFINITY, "inf"}, {NAN, "NaN"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(writer::format_number(x), text) << x;
  EXPECT_EQ(AcisValue::raw(21, {2, 0, 0, 0}).to_text(), "2");
  EXPECT_EQ(AcisValue::raw(1, {7}).to_text(), "<sab:01:1>");
  double quarter = 0.25;
  Bytes b(8);
  std::memcpy(b.data(), &quarter, 8);
  EXPECT_EQ(AcisValue::raw(6, b).to_text(), "0.25");
  EXPECT_FALSE(AcisValue::raw(6, {1, 2, 3}).numeric_value());
  std::string out;
  writer::write_value(out, AcisValue::text_value("unknown"), 6);
  EXPECT_EQ(out, "7 unknown");
}

// The first header line's record count: 0 for format 7, the records held from format
// 8 on, the stored count for format 6 and older; a document without records is its
// three header lines and the end marker, the third line without a third number when
// the document has none.
TEST(AcisSat, HeaderCountsAndAnEmptyDocument) {
  const struct {
    std::uint32_t version;
    std::uint64_t stored;
    const char* first_line;
  } cases[] = {{700, 7, "700 0 1 0\n"}, {21800, 7, "21800 40 1 0\n"}, {600, 7, "600 7 1 0\n"}};
  for (const auto& c : cases) {
    AcisDocument d;
    d.set_version_number(c.version);
    d.body_count = 1;
    d.record_count = c.stored;
    for (int i = 0; i < 40; ++i) d.records.push_back(AcisRecord{.type_name = "point", .values = {AcisValue::real(0.5)}});
    EXPECT_TRUE(writer::write_sat(d).starts_with(c.first_line)) << c.version;
  }
  AcisDocument empty;
  empty.product = "p";
  EXPECT_EQ(writer::write_sat(empty), "700 0 0 0\n1 p 0  0 \n1e-006 1e-010\nEnd-of-ACIS-data\n");
}

// Where an old record takes its null pointer: the last part of the type name decides,
// and an edge gains its two parameters only when its vertices are pointers.
TEST(AcisSat, FormatSixUpgradeByBaseName) {
  const AcisValue n = AcisValue::pointer(-1), p1 = AcisValue::pointer(1), p2 = AcisValue::pointer(2);
  const AcisValue zero = AcisValue::real(0.0), one = AcisValue::integer_value_of(1);
  const struct {
    std::string_view type;
    std::vector<AcisValue> in, out;
  } cases[] = {
      {"tcoedge-coedge", {p1, p2}, {n, p1, p2}},
      {"lump", {}, {n}},
      {"lump", {p1, p2}, {p1, n, p2}},
      {"shell", {p1}, {p1, n}},
      {"shell", {p1, p2, one}, {p1, p2, n, one}},
      {"edge", {one, p2, p1}, {n, one, p2, p1}},
      {"edge", {p1}, {n, p1}},
      {"edge", {p1, p2}, {n, p1, zero, p2}},
      {"edge", {p1, p2, p1}, {n, p1, zero, p2, zero, p1}},
      {"straight-curve", {one}, {n, one}},
      {"attrib", {p1}, {p1}},
      {"curve-extra", {p1}, {p1}},
  };
  for (const auto& c : cases) {
    std::vector<AcisValue> v = c.in;
    AcisRecord::upgrade_legacy(c.type, v);
    EXPECT_EQ(v, c.out) << c.type << " of " << c.in.size();
  }
  EXPECT_EQ(base_name("body"), "body");
  EXPECT_EQ(base_name("tcoedge-coedge"), "coedge");
}

// Record numbers in front of records count on from themselves in format 7 only; a
// lone "-" takes the running count; a format 7 transform's integer after its
// attribute is its lead integer, its numbers and words follow a null pointer.
TEST(AcisSat, RecordNumbersAndTheTransformRecord) {
  const AcisDocument d = sat("700 0 1 0\n- body $-1 -1 $1 #\n-5 lump $-1 -1 $0 #\n"
                             "transform $-1 4 1 0 0 0 1 0 0 0 1 5 6 7 2 rotate no_reflect no_shear #\n");
  ASSERT_EQ(names_and_indices(d), (NamesAndIndices{{"body", 0}, {"lump", 5}, {"transform", 6}}));
  const AcisRecord& t = d.records[2];
  EXPECT_EQ(t.lead_int, 4);
  ASSERT_EQ(t.values.size(), 17u);
  EXPECT_EQ(t.values[0], AcisValue::pointer(-1));
  EXPECT_EQ(t.values[1], AcisValue::integer_value_of(1));
  EXPECT_EQ(t.values[13], AcisValue::integer_value_of(2));
  EXPECT_EQ(t.values[14], AcisValue::word("rotate"));
  const AcisTransform m = AcisDocument::first_transform(d.records);
  EXPECT_EQ(m.translation, (std::array<double, 3>{5, 6, 7}));
  EXPECT_EQ(m.scale, 2.0);

  // Format 6 takes the number as the type name; a record of only a number has none.
  const AcisDocument old = sat("400 0 1 0\n-5 body $-1 $1 #\n");
  ASSERT_EQ(old.records.size(), 1u);
  EXPECT_EQ(old.records[0].type_name, "-5");
  std::uint32_t counter = 3;
  auto r = parser::parse_record("-7 ", 7, counter);
  ASSERT_TRUE(std::holds_alternative<SatParseError>(r));
  EXPECT_EQ(std::get<SatParseError>(r).kind, SatParseError::Kind::BadRecord);
  EXPECT_EQ(std::get<SatParseError>(r).message, "missing entity type in: -7 ");

  // A piece whose number runs into the name is no record start: it joins the one before.
  const AcisDocument joined = sat("700 0 1 0\nbody $-1 -1 @5 a#-5x $1 #\n");
  ASSERT_EQ(joined.records.size(), 1u);
  EXPECT_EQ(joined.records[0].values, (std::vector<AcisValue>{AcisValue::text_value("a#-5x"), AcisValue::pointer(1)}));
}

TEST(AcisSab, HeaderRecordsAndLogicalWords) {
  Sab s;
  s.header().name("transform").raw({12}).i32(-1).raw({4}).i32(-1);
  for (int i = 0; i < 13; ++i) s.raw({6}).f64(i == 0 || i == 4 || i == 8 || i == 12 ? 1.0 : 0.0);
  s.raw({11, 10, 11, 17});
  s.name("face").raw({12}).i32(-1).raw({4}).i32(-1).raw({12}).i32(-1).raw({11, 10, 11, 17});
  s.name("cone-surface").raw({12}).i32(-1).raw({4}).i32(-1).raw({11, 11, 10, 10, 17});
  s.end();
  s.raw({0xAA});  // after the end record: not read
  auto r = sab::parse_sab(s.b);
  ASSERT_TRUE(std::holds_alternative<sab::Parsed>(r)) << std::get<SabParseError>(r).describe();
  const auto& p = std::get<sab::Parsed>(r);
  EXPECT_EQ(p.end_offset, s.b.size() - 1);
  ASSERT_EQ(p.document.records.size(), 3u);
  const auto& t = p.document.records[0].values;
  EXPECT_EQ(t[13], AcisValue::word("no_rotate"));
  EXPECT_EQ(t[14], AcisValue::word("reflect"));
  EXPECT_EQ(t[15], AcisValue::word("no_shear"));
  const auto& f = p.document.records[1].values;
  EXPECT_EQ(f[1], AcisValue::keyword("forward"));
  EXPECT_EQ(f[2], AcisValue::keyword("double"));
  EXPECT_EQ(f[3], AcisValue::keyword("out"));
  const auto& c = p.document.records[2].values;
  EXPECT_EQ(c[0], AcisValue::keyword("I"));
  EXPECT_EQ(c[1], AcisValue::keyword("I"));
  EXPECT_EQ(c[2], AcisValue::keyword("reversed"));
  EXPECT_EQ(c[3], AcisValue::keyword("F"));
  EXPECT_EQ(AcisDocument::first_transform(p.document.records), AcisTransform{});

  // Written back: every token as it was read, the end mark included.
  const Bytes again = sab::write_sab(p.document);
  const Bytes want(s.b.begin(), s.b.end() - 1);
  EXPECT_EQ(again.size(), want.size());
  for (std::size_t i = 0; i < std::min(again.size(), want.size()); ++i) {
    if (again[i] != want[i]) {
      ADD_FAILURE() << "first difference at " << i;
      break;
    }
  }
}

// The integer after the attribute pointer is the record's own, also in a record that
// has no pointer before it.
TEST(AcisSab, LeadIntegerWithoutAttribute) {
  Sab s;
  s.header().name("point").raw({4}).i32(7).raw({6}).f64(1.0).raw({17});
  s.name("point").raw({12}).i32(3).raw({6}).f64(2.0).raw({17});
  s.end();
  auto r = sab::parse_sab(s.b);
  ASSERT_TRUE(std::holds_alternative<sab::Parsed>(r)) << std::get<SabParseError>(r).describe();
  const auto& records = std::get<sab::Parsed>(r).document.records;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].attribute, -1);
  EXPECT_EQ(records[0].lead_int, 7);
  EXPECT_EQ(records[0].values.size(), 1u);
  EXPECT_EQ(records[1].attribute, 3);
  EXPECT_EQ(records[1].lead_int, -1);
  EXPECT_EQ(records[1].values.size(), 1u);
}

TEST(AcisSab, DamagedData) {
  Sab ok;
  ok.header().name("point").raw({12}).i32(-1).raw({4}).i32(-1).raw({6}).f64(1.0);
  // Cut at a token boundary before the terminator: the record is complete.
  auto whole = sab::parse_sab(ok.b);
  ASSERT_TRUE(std::holds_alternative<sab::Parsed>(whole));
  EXPECT_EQ(std::get<sab::Parsed>(whole).document.records.size(), 1u);

  const Bytes cut(ok.b.begin(), ok.b.end() - 3);
  Sab bad_tag = ok;
  bad_tag.raw({30});
  Sab asm_head;
  asm_head.header();
  asm_head.b.erase(asm_head.b.begin(), asm_head.b.begin() + 15);
  const std::string_view asm_magic = "ASM BinaryFile?";
  asm_head.b.insert(asm_head.b.begin(), asm_magic.begin(), asm_magic.end());
  Sab huge_string;
  huge_string.header().name("x").raw({12}).i32(-1).raw({9}).i32(0x7FFFFFFF);
  const struct {
    Bytes data;
    std::optional<SabParseError::Kind> kind;
    std::size_t offset;
  } cases[] = {
      {cut, SabParseError::Kind::Truncated, 0},
      {bad_tag.b, SabParseError::Kind::UnexpectedTag, ok.b.size()},
      {Bytes{'A', 'S', 'M', ' ', 'B', 'i', 'n', 'a', 'r', 'y', 'F', 'i', 'l', 'e'}, SabParseError::Kind::Truncated, 0},
      {Bytes{'S', 'A', 'T'}, SabParseError::Kind::NotBinary, 0},
      {huge_string.b, SabParseError::Kind::Truncated, 0},
      {asm_head.b, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto r = sab::parse_sab(c.data);
    if (!c.kind) {
      EXPECT_TRUE(std::holds_alternative<sab::Parsed>(r));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<SabParseError>(r));
    EXPECT_EQ(std::get<SabParseError>(r).kind, *c.kind);
    if (*c.kind == SabParseError::Kind::UnexpectedTag) {
      EXPECT_EQ(std::get<SabParseError>(r).offset, c.offset);
    }
  }
}

// The header items and a record read one at a time, each from where the last one
// stopped: the lengths of tags 8, 9 and 18 are wider than the one byte of tag 7; a
// text of another tag, a double of another tag and the end of the data are refused
// and leave the position where it was.
TEST(AcisSab, HeaderItemsAndRecordsReadOneAtATime) {
  Sab s;
  s.i32(21800).raw({8, 2, 0}).raw({'A', 'B'}).raw({9, 1, 0, 0, 0, 'C'}).raw({18, 0, 0, 0, 0});
  s.raw({6}).f64(25.4);
  const std::size_t record_at = s.b.size();
  s.name("straight-curve").raw({12}).i32(-1).raw({4}).i32(5).raw({11, 17});
  std::size_t pos = 0;
  EXPECT_EQ(std::get<std::uint32_t>(sab::read_int(s.b, pos)), 21800u);
  EXPECT_EQ(std::get<std::string>(sab::read_string(s.b, pos)), "AB");
  EXPECT_EQ(std::get<std::string>(sab::read_string(s.b, pos)), "C");
  EXPECT_EQ(std::get<std::string>(sab::read_string(s.b, pos)), "");
  EXPECT_EQ(std::get<double>(sab::read_double(s.b, pos)), 25.4);
  ASSERT_EQ(pos, record_at);
  // Where a record begins, neither a text nor a double stands.
  for (auto* read : {+[](std::span<const std::uint8_t> d, std::size_t& p) { return sab::read_string(d, p).index(); },
                     +[](std::span<const std::uint8_t> d, std::size_t& p) { return sab::read_double(d, p).index(); }}) {
    std::size_t at = record_at;
    EXPECT_EQ(read(s.b, at), 1u);
    EXPECT_EQ(at, record_at);
  }
  std::size_t at = record_at;
  const auto refused = sab::read_string(s.b, at);
  EXPECT_EQ(std::get<SabParseError>(refused).kind, SabParseError::Kind::UnexpectedTag);
  EXPECT_EQ(std::get<SabParseError>(refused).tag, 14);
  EXPECT_EQ(std::get<SabParseError>(refused).offset, record_at);
  const auto rec = sab::read_record(s.b, record_at, 3);
  ASSERT_EQ(rec.index(), 0u);
  const auto& [record, next] = std::get<0>(rec);
  EXPECT_EQ(record.type_name, "straight-curve");
  EXPECT_EQ(record.name_prefix, "straight");
  EXPECT_EQ(record.index, 3u);
  EXPECT_EQ(record.lead_int, 5);
  EXPECT_EQ(next, s.b.size());
  std::size_t end = s.b.size();
  EXPECT_EQ(std::get<SabParseError>(sab::read_string(s.b, end)).tag, 0);
  EXPECT_EQ(std::get<SabParseError>(sab::read_int(s.b, end)).kind, SabParseError::Kind::Truncated);
  EXPECT_EQ(end, s.b.size());
}

TEST(AcisSab, SubtypeEnumerations) {
  // { exactcur <full> nubs 3 <open> ... }: the first enumeration after the name is
  // "full", the one after the degree "open", "closed" or "periodic".
  Sab s;
  s.header().name("intcurve-curve").raw({12}).i32(-1).raw({4}).i32(-1).raw({11, 15}).str(7, "exactcur");
  s.raw({21}).i32(0).str(7, "nubs").raw({4}).i32(3).raw({21}).i32(1).raw({16, 17}).end();
  auto r = sab::parse_sab(s.b);
  ASSERT_TRUE(std::holds_alternative<sab::Parsed>(r));
  const auto& v = std::get<sab::Parsed>(r).document.records.at(0).values;
  EXPECT_EQ(v[0], AcisValue::keyword("forward"));
  EXPECT_EQ(v[3], AcisValue::keyword("full"));
  EXPECT_EQ(v[6], AcisValue::keyword("closed"));
}

// The words of the enumerations and senses inside subtypes, by record: a parcur's last
// logical before its end names its surface; positions past the closure are extensions;
// the subtypes of B-spline records count their enumerations from "nubs"; a cone skips
// two logicals before its sense; a pcurve's other logicals become letters.
TEST(AcisSab, SubtypeWordsByRecord) {
  using K = AcisValue;
  const auto e = [](Sab& s, std::int32_t v) -> Sab& { return s.raw({21}).i32(v); };
  struct Case {
    const char* type;
    std::function<void(Sab&)> values;
    std::vector<std::pair<std::size_t, AcisValue>> want;
  } cases[] = {
      {"par-curve",
       [&](Sab& s) { e(s.raw({11, 15}).str(7, "parcur"), 0).raw({4}).i32(2).raw({10, 16}); },
       {{0, K::keyword("forward")}, {3, K::keyword("full")}, {5, K::word("surf1")}}},
      {"exact-curve",
       [&](Sab& s) { e(e(e(s.raw({15}).str(7, "exactcur"), 0).str(7, "nubs").raw({4}).i32(3), 1), 0).raw({16}); },
       {{2, K::keyword("full")}, {5, K::keyword("closed")}, {6, K::keyword("UNEXTENDED")}}},
      {"spline-surface",
       [&](Sab& s) {
         e(e(e(e(e(s.raw({11, 15}).str(7, "exactsur"), 0).str(7, "nubs"), 1), 2), 0), 0).raw({16});
       },
       {{0, K::keyword("forward")}, {3, K::keyword("full")}, {5, K::keyword("closed")},
        {6, K::keyword("periodic")}, {7, K::keyword("none")}, {8, K::keyword("none")}}},
      {"spline-surface",
       [&](Sab& s) { s.raw({15}).str(7, "exactsur").str(7, "cone").raw({11, 10, 11, 16}); },
       {{3, K::keyword("forward_v")}, {4, K::keyword("F")}, {5, K::keyword("forward")}}},
      {"pcurve",
       [&](Sab& s) { e(s.raw({11, 15}).str(7, "exppc").str(7, "nubs"), 2).raw({16, 10, 11}); },
       {{0, K::keyword("forward")}, {4, K::keyword("periodic")}, {6, K::keyword("F")}, {7, K::keyword("I")}}},
  };
  for (const Case& c : cases) {
    Sab s;
    s.header().name(c.type).raw({12}).i32(-1).raw({4}).i32(-1);
    c.values(s);
    s.raw({17}).end();
    auto r = sab::parse_sab(s.b);
    ASSERT_TRUE(std::holds_alternative<sab::Parsed>(r)) << c.type;
    const auto& v = std::get<sab::Parsed>(r).document.records.at(0).values;
    for (const auto& [at, want] : c.want) {
      ASSERT_LT(at, v.size()) << c.type;
      EXPECT_EQ(v[at], want) << c.type << " value " << at << " reads " << v[at].to_text();
    }
  }
}

TEST(AcisSabWriter, TextDocumentsTyped) {
  auto as_fixture = [](AcisDocument d) {
    d.product = "p", d.acis_version = "v", d.date = "d";
    d.body_count = 1;
    return d;
  };
  AcisDocument d = as_fixture({});
  EXPECT_EQ(sab::write_sab(d), Sab().header().end().b);

  // Leading triples of analytic kinds become positions and vectors; a transform
  // writes its matrix as vectors, its scale and its three flags.
  d = as_fixture(sat("700 0 1 0\nstraight-curve $-1 -1 $-1 0 0 0 1 0 0 I I #\n"
                     "transform $-1 -1 1 0 0 0 1 0 0 0 1 5 6 7 2 no_rotate no_reflect no_shear #\n"));
  const Bytes out = sab::write_sab(d);
  Sab want;
  want.header().name("straight-curve").raw({12}).i32(-1).raw({4}).i32(-1).raw({12}).i32(-1);
  want.raw({19}).f64(0).f64(0).f64(0).raw({20}).f64(1).f64(0).f64(0).raw({11, 11, 17});
  want.name("transform").raw({12}).i32(-1).raw({4}).i32(-1);
  want.raw({20}).f64(1).f64(0).f64(0).raw({20}).f64(0).f64(1).f64(0).raw({20}).f64(0).f64(0).f64(1);
  want.raw({20}).f64(5).f64(6).f64(7).raw({6}).f64(2).raw({11, 11, 11, 17}).end();
  EXPECT_EQ(out, want.b);

  // And back: the numbers read from the binary form come out as the text had them.
  auto back = sab::parse_sab(out);
  ASSERT_TRUE(std::holds_alternative<sab::Parsed>(back));
  const AcisTransform t = AcisDocument::first_transform(std::get<sab::Parsed>(back).document.records);
  EXPECT_EQ(t.translation, (std::array<double, 3>{5, 6, 7}));
  EXPECT_EQ(t.scale, 2.0);
}

// A document read without a header date takes the drawing's last update, written the
// way modeler files write dates; one that has a date keeps it, and no update leaves it
// empty.
TEST(AcisSabWriter, HeaderDateFromTheDrawingsUpdate) {
  const struct {
    double day;
    const char* text;
  } dates[] = {{2451545.5, "Sat Jan  1 12:00:00 2000"},
               {2440588.0, "Thu Jan  1 00:00:00 1970"},
               {2440588.75, "Thu Jan  1 18:00:00 1970"},
               {0.25, "Mon Jan  1 00:00:00 0"},
               {2460000.25, "Fri Feb 24 06:00:00 2023"},
               // Near the end of the 64-bit seconds the moment still holds; past it, it
               // stays at the last second.
               {1.0659722e14, "Wed May 24 00:08:32 291853270851"},
               {1.1e14, "Sun Dec  4 15:30:07 292277026596"},
               // Long before the count: the first moment of year 0, on the weekday of the
               // lowest moment's day.
               {-2e14, "Sun Jan  1 00:00:00 0"},
               // No number of days at all counts as the first moment of 1970.
               {std::numeric_limits<double>::quiet_NaN(), "Thu Jan  1 00:00:00 1970"}};
  for (const auto& d : dates) EXPECT_EQ(sab::header_date_text(d.day), d.text) << d.day;

  AcisDocument undated = sat("700 0 1 0\n@7 unknown @11 ACIS 7.0 NT @0 \n1 9.9999999999999995e-007 1e-010\n"
                             "body $-1 -1 $-1 $-1 $-1 $-1 #\nEnd-of-ACIS-data\n");
  ASSERT_TRUE(undated.date.empty());
  auto date_of = [](const Bytes& b) {
    auto parsed = sab::parse_sab(b);
    return std::holds_alternative<sab::Parsed>(parsed) ? std::get<sab::Parsed>(parsed).document.date : "?";
  };
  EXPECT_EQ(date_of(sab::sab_from_sat_document(2451545.5, undated)), "Sat Jan  1 12:00:00 2000");
  EXPECT_TRUE(undated.date.empty());
  EXPECT_EQ(sab::sab_from_sat_document(0.0, undated), sab::write_sab(undated));
  const AcisDocument dated = sat(kBlock);
  EXPECT_EQ(sab::sab_from_sat_document(2451545.5, dated), sab::write_sab(dated));
}

// SAB this library wrote is written again in the writer's current form (here the
// bytes after the end marker drop out); SAB of any other product, short data and own
// data that does not parse pass byte for byte.
TEST(AcisSabWriter, OwnSabIsWrittenAgainOtherSabPasses) {
  auto with_product = [](std::string_view product) {
    Sab s;
    const std::string_view magic = "ACIS BinaryFile";
    s.b.insert(s.b.end(), magic.begin(), magic.end());
    s.i32(700).i32(0).i32(1).i32(0);
    s.str(7, product).str(7, "v").str(7, "d");
    s.raw({6}).f64(1e-6).raw({6}).f64(1e-10);
    s.name("body").raw({12}).i32(-1).raw({4}).i32(-1).raw({12}).i32(-1).raw({17});
    return s.end().raw({0xAA, 0xBB});
  };
  const Bytes own = with_product("dwgforge").b;
  auto parsed = sab::parse_sab(own);
  ASSERT_TRUE(std::holds_alternative<sab::Parsed>(parsed));
  const Bytes again = sab::write_sab(std::get<sab::Parsed>(parsed).document);
  ASSERT_NE(again, own);
  EXPECT_EQ(sab::normalize_own_sab(own), again);

  const Bytes other = with_product("dwgforgf").b;
  EXPECT_EQ(sab::normalize_own_sab(other), other);
  const Bytes shorter = with_product("dwgforg").b;
  EXPECT_EQ(sab::normalize_own_sab(shorter), shorter);
  const Bytes head(own.begin(), own.begin() + 40);
  EXPECT_EQ(sab::normalize_own_sab(head), head);
  Bytes damaged(own.begin(), own.begin() + 60);
  damaged.push_back(0xFF);
  EXPECT_EQ(sab::normalize_own_sab(damaged), damaged);

  // The same product id in a text of a wider length field is not this library's.
  for (const Bytes& field : {Bytes{8, 8, 0}, Bytes{9, 8, 0, 0, 0}}) {
    Bytes wide(own.begin(), own.begin() + 31);
    wide.insert(wide.end(), field.begin(), field.end());
    wide.insert(wide.end(), own.begin() + 33, own.end());
    ASSERT_TRUE(std::holds_alternative<sab::Parsed>(sab::parse_sab(wide))) << int(field[0]);
    EXPECT_EQ(sab::normalize_own_sab(wide), wide) << int(field[0]);
  }
}

// Records written one by one: the leading numbers of analytic kinds as positions,
// vectors and scalars, too few of them as single doubles; integers of other kinds in
// their low 32 bits; the face's last three logical words by their place, a loop's by
// the word alone; a transform's matrix as complete vectors, its scale from 13 values.
TEST(AcisSabWriter, RecordsOfEachKind) {
  auto record = [](std::string name, std::vector<AcisValue> values) {
    AcisRecord r;
    r.type_name = std::move(name);
    r.values = std::move(values);
    return r;
  };
  using V = AcisValue;
  auto ints = [](std::initializer_list<std::int64_t> xs) {
    std::vector<AcisValue> out{V::pointer(-1)};
    for (std::int64_t x : xs) out.push_back(V::integer_value_of(x));
    return out;
  };
  auto words = [](std::initializer_list<const char*> ws) {
    std::vector<AcisValue> out{V::pointer(-1)};
    for (const char* w : ws) out.push_back(V::word(w));
    return out;
  };
  auto head = [](std::string_view name) {
    Sab s;
    s.name(name).raw({12}).i32(-1).raw({4}).i32(-1).raw({12}).i32(-1);
    return s;
  };
  auto vec = [](Sab& s, std::uint8_t tag, double x, double y, double z) { s.raw({tag}).f64(x).f64(y).f64(z); };
  struct Case {
    const char* what;
    AcisRecord r;
    Sab want;
  };
  std::vector<Case> cases;
  {
    Sab w = head("sphere-surface");
    vec(w, 19, 1, 2, 3);
    w.raw({6}).f64(5);
    vec(w, 20, 0, 0, 1);
    vec(w, 20, 1, 0, 0);
    cases.push_back({"sphere", record("sphere-surface", ints({1, 2, 3, 5, 0, 0, 1, 1, 0, 0})), w.raw({17})});
  }
  {
    Sab w = head("plane-surface");
    w.raw({6}).f64(4).raw({6}).f64(7);
    cases.push_back({"plane of two numbers", record("plane-surface", ints({4, 7})), w.raw({17})});
  }
  {
    Sab w = head("body");
    w.raw({4}).i32(1);
    cases.push_back({"integer above 32 bits", record("body", ints({4294967297})), w.raw({17})});
  }
  {
    Sab w = head("face");
    w.raw({11, 10, 10, 17});
    cases.push_back({"face", record("face", words({"forward", "double", "in"})), w});
    Sab l = head("loop");
    l.raw({11, 10, 11, 17});
    cases.push_back({"loop", record("loop", words({"forward", "double", "in"})), l});
    Sab c = head("coedge");
    c.raw({11, 10, 17});
    cases.push_back({"coedge", record("coedge", words({"forward", "reversed"})), c});
  }
  for (int count : {9, 10}) {
    std::vector<AcisValue> v{V::pointer(-1)};
    for (int i = 0; i < count; ++i) v.push_back(V::integer_value_of(i));
    Sab w;
    w.name("transform").raw({12}).i32(-1).raw({4}).i32(-1);
    for (int g = 0; g < 9; g += 3) vec(w, 20, g, g + 1, g + 2);
    cases.push_back({count == 9 ? "transform of 9" : "transform of 10", record("transform", v), w.raw({17})});
  }
  {
    // Thirteen numbers are four vectors and the scale; the words after them are logicals.
    std::vector<AcisValue> v{V::pointer(-1)};
    for (int i = 0; i < 13; ++i) v.push_back(V::integer_value_of(i));
    for (const char* word : {"no_rotate", "no_reflect", "no_shear"}) v.push_back(V::word(word));
    Sab w;
    w.name("transform").raw({12}).i32(-1).raw({4}).i32(-1);
    for (int g = 0; g < 12; g += 3) vec(w, 20, g, g + 1, g + 2);
    w.raw({6}).f64(12).raw({11, 11, 11, 17});
    cases.push_back({"transform of 13 and its words", record("transform", v), w});
  }
  {
    Sab w;
    w.name("point").raw({12}).i32(-1).raw({4}).i32(-1).raw({12}).i32(-1);
    vec(w, 19, 0, 0, 0);
    cases.push_back({"point", record("point", ints({0, 0, 0})), w.raw({17})});
  }
  for (const Case& c : cases) {
    Bytes out;
    sab::write_record(out, c.r);
    EXPECT_EQ(out, c.want.b) << c.what;
  }

  // From version 21800 the fourth header number adds 12 and the end mark names ASM.
  AcisDocument asm_doc;
  asm_doc.set_version_number(21800);
  asm_doc.product = "p", asm_doc.acis_version = "v", asm_doc.date = "d";
  asm_doc.body_count = 1;
  Sab want;
  want.header(21800);
  want.b[15 + 12] = 12;  // has_history 0, plus 12
  want.str(14, "End").str(14, "of").str(14, "ASM").str(13, "data");
  EXPECT_EQ(sab::write_sab(asm_doc), want.b);
}

TEST(AcisSabWriter, BsplineBlocksTyped) {
  // A curve of degree 3 with knots 0 1 2 3 (multiplicities 3 1 1 3): six control
  // points of three coordinates and one more value. The knots and control values are
  // doubles even when the text writes them as integers; the counts stay integers.
  std::string text = "700 0 1 0\nintcurve-curve $-1 -1 $-1 forward { exactcur full nubs 3 open 4 0 3 1 1 2 1 3 3";
  for (int i = 0; i < 19; ++i) text += " " + std::to_string(i);
  text += " } #\n";
  Sab want;
  want.header().name("intcurve-curve").raw({12}).i32(-1).raw({4}).i32(-1).raw({12}).i32(-1).raw({11, 15});
  want.str(13, "exactcur").raw({21}).i32(0).str(13, "nubs").raw({4}).i32(3).raw({21}).i32(0).raw({4}).i32(4);
  for (int k = 0; k < 4; ++k) want.raw({6}).f64(k).raw({4}).i32(k == 0 || k == 3 ? 3 : 1);
  for (int i = 0; i < 19; ++i) want.raw({6}).f64(i);
  want.raw({16, 17}).end();
  Bytes expected = want.b;
  // The fixture header's strings and body count.
  AcisDocument plain = sat(text);
  plain.product = "p", plain.acis_version = "v", plain.date = "d", plain.body_count = 1;
  EXPECT_EQ(sab::write_sab(plain), expected);

  // Counts that do not add up leave the block as the text had it: no doubles.
  auto back = sab::parse_sab(
      sab::write_sab(sat("700 0 1 0\nintcurve-curve $-1 -1 $-1 forward { exactcur full nubs 3 open 9 0 3 } #\n")));
  ASSERT_TRUE(std::holds_alternative<sab::Parsed>(back));
  for (const AcisValue& v : std::get<sab::Parsed>(back).document.records.at(0).values) EXPECT_NE(v.tag, 6);
}

TEST(AcisNormalisation, BodiesFirstAndTrailingValues) {
  AcisDocument d = sat("700 0 0 0\nface $-1 -1 $1 #\nbody $-1 -1 $0 #\nlump $-1 -1 $3 #\nbody $-1 -1 $7 #\n");
  const auto n = d.normalized_for_write();
  ASSERT_TRUE(n);
  ASSERT_EQ(n->records.size(), 4u);
  EXPECT_EQ(n->records[0].type_name, "body");
  EXPECT_EQ(n->records[0].values[0], AcisValue::pointer(2));  // the face moved to 2
  EXPECT_EQ(n->records[2].values[0], AcisValue::pointer(0));  // the first body
  EXPECT_EQ(n->records[1].values[0], AcisValue::pointer(7));  // outside the records: kept
  EXPECT_EQ(n->body_count, 2u);
  EXPECT_FALSE(sat("400 0 0 0\n0 0 0\n1 1\nbody $-1 $0 #\n").normalized_for_write());

  const AcisDocument plane = sat("700 0 1 0\nplane-surface $-1 -1 $-1 0 0 0 0 0 1 1 0 0 #\n");
  const auto filled = plane.normalized_for_write();
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->records[0].values.size(), 15u);
  EXPECT_EQ(filled->records[0].values[10], AcisValue::word("forward_v"));
  EXPECT_FALSE(filled->normalized_for_write());  // filled once, nothing more to add
}

TEST(AcisOperations, TransformComposedIntoTheBody) {
  // No transform record: one is appended before the end and the body points to it.
  AcisData a;
  a.sat_data = "700 0 1 0\nbody $-1 -1 $-1 $1 $-1 $-1 #\nlump $-1 -1 $-1 $-1 $-1 $0 #\nEnd-of-ACIS-data\n";
  apply_transform(a, Transform3x4{{{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}}});
  AcisDocument d = sat(a.sat_data);
  ASSERT_EQ(d.records.size(), 3u);
  EXPECT_EQ(d.records[0].values[3], AcisValue::pointer(2));
  EXPECT_EQ(d.records[2].type_name, "transform");
  EXPECT_EQ(a.sat_data.find("End-of-"), std::string::npos);
  EXPECT_EQ(AcisDocument::first_transform(d.records).translation, (std::array<double, 3>{10, 20, 30}));

  // A transform of scale 2 moved: A' = 2A, u + t, scale 1; a mirror sets "reflect".
  a.sat_data = "700 0 1 0\nbody $-1 -1 $-1 $-1 $-1 $1 #\ntransform $-1 -1 1 0 0 0 1 0 0 0 1 1 1 1 2 no_rotate no_reflect no_shear #\n";
  apply_transform(a, Transform3x4{{{1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}}});
  d = sat(a.sat_data);
  AcisTransform t = AcisDocument::first_transform(d.records);
  EXPECT_EQ(t.matrix, (std::array<double, 9>{2, 0, 0, 0, 2, 0, 0, 0, 2}));
  EXPECT_EQ(t.translation, (std::array<double, 3>{2, 1, 1}));
  EXPECT_EQ(t.scale, 1.0);
  EXPECT_EQ(d.records[0].values[3], AcisValue::pointer(1));
  apply_transform(a, Transform3x4{{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 3, 0}}});
  EXPECT_NE(a.sat_data.find(" no_rotate reflect no_shear #"), std::string::npos) << a.sat_data;

  // Too few numbers read as the identity; data that does not parse stays as it is.
  EXPECT_EQ(AcisDocument::first_transform(sat("700 0 1 0\ntransform $-1 -1 1 0 0 0 1 0 0 0 1 0 0 #\n").records),
            AcisTransform{});
  AcisData broken;
  broken.sat_data = "not modeler data";
  apply_transform(broken, Transform3x4{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}});
  EXPECT_EQ(broken.sat_data, "not modeler data");

  // Binary data stays binary, and its text form is emptied.
  AcisData b;
  b.is_binary = true;
  b.sat_data = "stale";
  b.sab_data = Sab().header().name("body").raw({12}).i32(-1).raw({4}).i32(-1).raw({12}).i32(-1).raw({12}).i32(-1)
                   .raw({12}).i32(-1).raw({12}).i32(-1).raw({17}).end().b;
  apply_transform(b, Transform3x4{{{1, 0, 0, 4}, {0, 1, 0, 0}, {0, 0, 1, 0}}});
  EXPECT_TRUE(b.sat_data.empty());
  auto parsed = sab::parse_sab(b.sab_data);
  ASSERT_TRUE(std::holds_alternative<sab::Parsed>(parsed));
  EXPECT_EQ(AcisDocument::first_transform(std::get<sab::Parsed>(parsed).document.records).translation[0], 4.0);
}

TEST(AcisOperations, BodyPointsCentreAndTransformPoint) {
  // World points are 2p + (1, 0, 0): (1, 0, 0) and (9, 4, -4).
  AcisData a;
  a.sat_data = "700 0 1 0\nbody $-1 -1 $-1 $-1 $-1 $1 #\n"
               "transform $-1 -1 1 0 0 0 1 0 0 0 1 1 0 0 2 no_rotate no_reflect no_shear #\n"
               "point $-1 -1 $-1 0 0 0 #\npoint $-1 -1 $-1 4 2 -2 #\n"
               "mark-point $-1 -1 $-1 100 100 100 #\n";
  EXPECT_EQ(body_points_centre(a), (Vector3{5, 2, -2}));
  EXPECT_EQ(body_transform_point(a), (Vector3{1, 0, 0}));
  // The same body in binary form.
  AcisData b;
  b.is_binary = true;
  b.sab_data = sab::write_sab(sat(a.sat_data));
  EXPECT_EQ(body_points_centre(b), (Vector3{5, 2, -2}));

  AcisData pointless;
  pointless.sat_data = "700 0 1 0\nbody $-1 -1 $-1 $-1 $-1 $-1 #\n";
  EXPECT_FALSE(body_points_centre(pointless));
  EXPECT_FALSE(body_transform_point(pointless));
  EXPECT_FALSE(body_points_centre(AcisData{}));
  AcisData broken;
  broken.sat_data = "not modeler data";
  EXPECT_FALSE(body_transform_point(broken));
}

TEST(AcisOperations, NormalizedText) {
  EXPECT_EQ(normalize_sat_text("a\r\nb\r\n  End-of-ACIS-data\r\nEnd-of-ACIS-data\r\nafter\n"),
            "a\nb\n  End-of-ACIS-data\n");
  EXPECT_EQ(normalize_sat_text("a\nEnd-of-ASM-data"), "a\n");
  EXPECT_EQ(normalize_sat_text("a"), "a\n");
  EXPECT_EQ(normalize_sat_text(""), "");
  EXPECT_EQ(without_end_marker("a\nb\nEnd-of-ACIS-data\nc"), "a\nb");
  EXPECT_EQ(without_end_marker("a\nb"), "a\nb");
}

}  // namespace
}  // namespace dwgforge::acis

namespace dwgforge::acis {
namespace {

// The data storage of a drawing holds topology and geometry only: an attribute
// record goes, the records behind it move down and every reference follows.
TEST(AcisDocumentRecords, OnlyTopologyAndGeometryAreKept) {
  const std::string text =
      "700 0 1 0\n"
      "@7 unknown @11 ACIS 7.0 NT @24 Mon Apr 09 16:44:18 2001\n"
      "25.4 9.9999999999999995e-007 1e-010\n"
      "body $1 -1 $-1 $2 $-1 $-1 #\n"
      "name_attrib-gen-attrib $-1 -1 $-1 $-1 $0 @4 Wall #\n"
      "lump $-1 -1 $-1 $-1 $3 $0 #\n"
      "shell $-1 -1 $-1 $-1 $-1 $-1 $-1 $2 #\n"
      "End-of-ACIS-data\n";
  auto parsed = parser::parse_sat(text);
  ASSERT_TRUE(std::holds_alternative<AcisDocument>(parsed));
  AcisDocument d = std::get<AcisDocument>(parsed);
  ASSERT_EQ(d.records.size(), 4u);

  AcisDocument untouched = d;
  untouched.records.erase(untouched.records.begin() + 1);
  untouched.records[0].attribute = -1;
  const AcisDocument before = untouched;
  untouched.retain_geometry_records();  // geometry only: nothing changes, the scale neither
  EXPECT_EQ(untouched, before);
  EXPECT_EQ(untouched.header_number_1, 25.4);

  d.retain_geometry_records();
  ASSERT_EQ(d.records.size(), 3u);
  EXPECT_EQ(d.record_count, 3u);
  EXPECT_EQ(d.header_number_1, 1.0);
  const char* names[] = {"body", "lump", "shell"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d.records[i].type_name, names[i]);
    EXPECT_EQ(d.records[i].index, i);
  }
  EXPECT_EQ(d.records[0].attribute, -1);  // it was the dropped attribute
  auto pointers = [](const AcisRecord& r) {
    std::vector<std::int64_t> out;
    for (const AcisValue& v : r.values)
      if (v.kind == AcisValue::Kind::Pointer) out.push_back(v.integer);
    return out;
  };
  EXPECT_EQ(pointers(d.records[0]), (std::vector<std::int64_t>{-1, 1, -1, -1}));  // the lump moved to 1
  EXPECT_EQ(pointers(d.records[1]), (std::vector<std::int64_t>{-1, -1, 2, 0}));   // the shell to 2
  EXPECT_EQ(pointers(d.records[2]).back(), 1);
}

}  // namespace
}  // namespace dwgforge::acis
