#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "compound_file/compound_file.h"
#include "compound_file/property_set.h"

namespace dwgforge {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = CompoundPropertyValue::Kind;
using property_set::parse_property_set_stream;
using property_set::write_property_set_stream;

void put16(Bytes& b, std::uint16_t v) { append_le(b, v); }
void put32(Bytes& b, std::uint32_t v) { append_le(b, v); }
void pad4(Bytes& b) { b.resize((b.size() + 3) & ~std::size_t{3}, 0); }

struct Value {
  std::uint32_t id;
  Bytes bytes;  // type code and value
};

Bytes typed(std::uint32_t type, const Bytes& value) {
  Bytes b;
  put32(b, type);
  b.insert(b.end(), value.begin(), value.end());
  return b;
}

Bytes ansi(const std::string& s) {
  Bytes b;
  put32(b, static_cast<std::uint32_t>(s.size() + 1));
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
  return b;
}

// A stream of one set laid out as the writer lays it out: the values stored in the
// order given, each at the next multiple of 4.
Bytes stream_of(const std::vector<Value>& values, std::uint32_t sets = 1) {
  Bytes b;
  put16(b, 0xFFFE);
  put16(b, 0);
  put32(b, 0x00020006);
  b.resize(24, 0);
  put32(b, sets);
  for (std::uint32_t i = 0; i < sets; ++i) {
    b.resize(b.size() + 16, static_cast<std::uint8_t>(0xE0 + i));
    put32(b, 28 + 20 * sets);
  }
  Bytes section(8 + 8 * values.size(), 0);
  for (std::size_t k = 0; k < values.size(); ++k) {
    pad4(section);
    lumetra::base::StoreLE(section.data() + 8 + 8 * k, values[k].id);
    lumetra::base::StoreLE(section.data() + 12 + 8 * k, static_cast<std::uint32_t>(section.size()));
    section.insert(section.end(), values[k].bytes.begin(), values[k].bytes.end());
  }
  pad4(section);
  lumetra::base::StoreLE(section.data(), static_cast<std::uint32_t>(section.size()));
  lumetra::base::StoreLE(section.data() + 4, static_cast<std::uint32_t>(values.size()));
  b.insert(b.end(), section.begin(), section.end());
  return b;
}

TEST(PropertySetStream, SummaryInformationComesBackByteForByte) {
  Bytes yes, page;
  put16(yes, 0xFFFF);
  put16(page, 1252);
  const Bytes stream = stream_of({{1, typed(2, page)}, {2, typed(30, ansi("Caf\xE9"))}, {10, typed(11, yes)}});
  const auto parsed = parse_property_set_stream(stream);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->sets.size(), 1u);
  const auto& props = parsed->sets[0].properties;
  ASSERT_EQ(props.size(), 3u);
  EXPECT_EQ(props[1].value.kind, Kind::AnsiString);
  EXPECT_EQ(props[1].value.text, "Caf\xC3\xA9");
  EXPECT_TRUE(props[2].value.boolean);
  EXPECT_EQ(write_property_set_stream(*parsed), stream);

  // Through a compound file the stream is a property set and comes back unchanged.
  StructuredStoragePayload p;
  p.compound_file = CompoundFile{};
  CompoundStream s;
  s.name = "\x05SummaryInformation";
  s.content = binary_records_from_bytes(stream);
  p.compound_file->root.entries.push_back({s});
  const StructuredStoragePayload back = CompoundFile::from_bytes(CompoundFile::to_bytes(p));
  const auto& read = std::get<CompoundStream>(back.compound_file->root.entries.at(0).value);
  EXPECT_NE(std::get_if<CompoundPropertySetStream>(&read.content), nullptr);
  EXPECT_EQ(compound_file::stream_bytes(read), stream);

  // A changed text is encoded again in the set's code page.
  CompoundPropertySetStream changed = *parsed;
  changed.sets[0].properties[1].value.text = "Th\xC3\xA9";
  const auto again = parse_property_set_stream(write_property_set_stream(changed));
  EXPECT_EQ(again->sets[0].properties[1].value.bytes, (Bytes{'T', 'h', 0xE9, 0}));
}

// A changed text is encoded in the set's code page and always closed by a zero byte
// of its own, so that reading it back, which drops one trailing zero, gives the text
// again: a text ending in U+0000, and a UTF-16 text, whose last unit ends in zero.
TEST(PropertySetStream, ChangedTextsReadBackAsWritten) {
  const struct {
    std::uint16_t page;
    std::string text;
    Bytes bytes;  // the string bytes written, terminator included
  } cases[] = {
      {1252, "Th\xC3\xA9", {'T', 'h', 0xE9, 0}},
      {1252, std::string("ab") + '\0', {'a', 'b', 0, 0}},
      {1200, "a\xC3\xA9", {'a', 0, 0xE9, 0, 0}},
  };
  for (const auto& c : cases) {
    Bytes page;
    put16(page, c.page);
    const auto parsed = parse_property_set_stream(stream_of({{1, typed(2, page)}, {2, typed(30, ansi(""))}}));
    ASSERT_TRUE(parsed) << c.page;
    CompoundPropertySetStream changed = *parsed;
    changed.sets[0].properties[1].value.text = c.text;
    const auto again = parse_property_set_stream(write_property_set_stream(changed));
    ASSERT_TRUE(again) << c.page;
    const CompoundPropertyValue& v = again->sets[0].properties[1].value;
    EXPECT_EQ(v.bytes, c.bytes) << c.page;
    EXPECT_EQ(v.text, c.text) << c.page;
    EXPECT_EQ(v.code_page, c.page);
  }
}

TEST(PropertySetStream, OrderTypesAndCodePages) {
  Bytes one, two, three;
  put32(one, 1);
  put32(two, 2);
  put32(three, 3);
  // Stored 3, 1, 2: written 1, 2, 3.
  const auto order = parse_property_set_stream(stream_of({{3, typed(3, three)}, {1, typed(3, one)}, {2, typed(3, two)}}));
  ASSERT_TRUE(order);
  EXPECT_EQ(order->sets[0].properties[0].id, 1u);
  EXPECT_EQ(write_property_set_stream(*order), stream_of({{1, typed(3, one)}, {2, typed(3, two)}, {3, typed(3, three)}}));

  // -535 is no code page: texts read in 1252, their bytes still written as read.
  Bytes negative;
  put16(negative, static_cast<std::uint16_t>(-535));
  const Bytes with_text = stream_of({{1, typed(2, negative)}, {2, typed(30, ansi("\xE9"))}});
  const auto cp = parse_property_set_stream(with_text);
  EXPECT_EQ(cp->sets[0].properties[1].value.code_page, 1252);
  EXPECT_EQ(write_property_set_stream(*cp), with_text);

  // A date comes back as a double, an error as a 32-bit integer, with the same bytes;
  // an array type stays unsupported with its bytes.
  Bytes eight(8, 0x11), four(4, 0x22);
  const auto kinds = parse_property_set_stream(stream_of({{2, typed(7, eight)}, {3, typed(10, four)}, {4, typed(0x2003, four)}}));
  ASSERT_TRUE(kinds);
  EXPECT_EQ(write_property_set_stream(*kinds),
            stream_of({{2, typed(5, eight)}, {3, typed(3, four)}, {4, typed(0x2003, four)}}));
  EXPECT_EQ(kinds->sets[0].properties[2].value.kind, Kind::Unsupported);

  // A vector of three strings keeps each element's count and bytes, padded to 4.
  Bytes vector;
  put32(vector, 3);
  for (const char* s : {"a", "bcd", "efghi"}) {
    const Bytes e = ansi(s);
    vector.insert(vector.end(), e.begin(), e.end());
    pad4(vector);
  }
  const Bytes vs = stream_of({{5, typed(0x101E, vector)}});
  const auto vec = parse_property_set_stream(vs);
  ASSERT_TRUE(vec);
  ASSERT_EQ(vec->sets[0].properties[0].value.values.size(), 3u);
  EXPECT_EQ(vec->sets[0].properties[0].value.values[2].text, "efghi");
  EXPECT_EQ(write_property_set_stream(*vec), vs);
}

TEST(PropertySetStream, DamagedStreamsAreNotPropertySets) {
  Bytes one;
  put32(one, 1);
  EXPECT_FALSE(parse_property_set_stream(stream_of({{1, typed(3, one)}}, 65)));
  Bytes twenty(20, 0);
  twenty[0] = 0xFE;
  twenty[1] = 0xFF;
  EXPECT_FALSE(parse_property_set_stream(twenty));
  // A property count the section cannot hold.
  Bytes big = stream_of({{1, typed(3, one)}});
  lumetra::base::StoreLE(big.data() + 48 + 4, std::uint32_t{500});
  EXPECT_FALSE(parse_property_set_stream(big));
  // A vector claiming a million empty elements holds only as many as it has bytes.
  Bytes huge;
  put32(huge, 1000000);
  const auto v = parse_property_set_stream(stream_of({{2, typed(0x1000, huge)}}));
  ASSERT_TRUE(v);
  EXPECT_LE(v->sets[0].properties[0].value.values.size(), 16u);
}

}  // namespace
}  // namespace dwgforge
