#include "io/dxf/writer/acis_text_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "acis/acis.h"
#include "io/dxf/reader/shape_entity_readers.h"
#include "io/dxf/writer/writer_test_support.h"

namespace dwgforge::io::dxf {
namespace {

using Groups = std::vector<std::pair<int, std::string>>;

// The groups written, values as the file holds them (leading spaces kept).
Groups written(const AcisData& data, AcisLines form = AcisLines::Enciphered) {
  PairWriter out(false, std::nullopt, false);
  write_acis_text_lines(out, data, form);
  Groups g;
  for (auto& [code, value] : testing::text_dxf_pairs(out.data())) g.emplace_back(code, std::move(value));
  return g;
}

// A value as the modeler text it stands for: carets unescaped, then deciphered.
std::string plain(std::string v) {
  for (std::size_t at = v.find("^ "); at != std::string::npos; at = v.find("^ ", at + 1)) v.erase(at + 1, 1);
  return acis::decode_dxf_sat_text(v);
}

// Modeler text as the file holds it: enciphered, every caret followed by a space.
std::string in_file(std::string_view text) {
  std::string out;
  for (const char c : acis::decode_dxf_sat_text(text)) out += c == '^' ? std::string("^ ") : std::string(1, c);
  return out;
}

AcisData sat(std::string text) {
  AcisData d;
  d.sat_data = std::move(text);
  d.version = AcisDataVersion::Version2;
  return d;
}

TEST(AcisTextLines, LinesEndWithOneMarkerAndAreEnciphered) {
  const std::string marker = in_file("End-of-ACIS-data");
  const std::string ab = in_file("ab"), cd = in_file("cd");
  struct Case {
    const char* what;
    AcisData data;
    Groups groups;
  };
  const std::vector<Case> cases = {
      {"one line", sat("A\n"), {{1, "^ "}, {1, marker}}},
      {"the other marker, and what follows it", sat("ab\nEnd-of-ASM-data\nzz\n"), {{1, ab}, {1, marker}}},
      {"no marker, CR LF line ends", sat("ab\r\n\r\ncd"), {{1, ab}, {1, ""}, {1, cd}, {1, marker}}},
      {"nothing", AcisData{}, {{1, ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.data), c.groups) << c.what;

  AcisData bad_binary;
  bad_binary.sab_data = {'n', 'o', 't', ' ', 'S', 'A', 'B'};
  EXPECT_EQ(written(bad_binary), (Groups{{1, ""}})) << "binary data that does not parse";

  // A body parameter's lines, which no format flag marks, are not enciphered; it
  // always holds a line.
  EXPECT_EQ(written(sat("ab\nEnd-of-ASM-data\n"), AcisLines::Plain), (Groups{{1, "ab"}, {1, "End-of-ACIS-data"}}));
  EXPECT_EQ(written(AcisData{}, AcisLines::Plain), (Groups{{1, ""}}));

  // Binary data goes out as its text form, enciphered like any other.
  auto doc = acis::parser::parse_sat("700 0 1 0\nbody $-1 -1 $-1 $-1 $-1 $-1 #\n");
  ASSERT_TRUE(std::holds_alternative<acis::AcisDocument>(doc));
  AcisData binary;
  binary.sab_data = acis::sab::write_sab(std::get<acis::AcisDocument>(doc));
  const Groups g = written(binary);
  ASSERT_GE(g.size(), 2u);
  std::string text;
  for (const auto& [code, value] : g) text += plain(value) + "\n";
  EXPECT_NE(text.find("body $-1"), std::string::npos) << text;
  EXPECT_EQ(g.back(), (std::pair<int, std::string>{1, marker}));
}

TEST(AcisTextLines, LongLinesAreWrappedAtSpacesOutsideStrings) {
  // 300 bytes of short words: pieces of at most 240 bytes, each after the first
  // beginning with the space it was cut at; together the line again.
  std::string words;
  while (words.size() < 300) words += "ab12 ";
  words.resize(300);
  const Groups g = written(sat(words + "\n"));
  ASSERT_GE(g.size(), 3u);
  std::string joined;
  for (std::size_t i = 0; i + 1 < g.size(); ++i) {
    EXPECT_EQ(g[i].first, 1);
    const std::string piece = plain(g[i].second);
    EXPECT_LE(piece.size(), 240u);
    if (i > 0) EXPECT_EQ(piece.front(), ' ');
    joined += piece;
  }
  EXPECT_EQ(joined, words);

  // The only spaces inside one string token: no cut at a space; past 2049 bytes the
  // line goes on in code-3 groups.
  const std::string token = "@2500 " + std::string(1200, 'x') + " " + std::string(1299, 'y');
  const Groups t = written(sat("name " + token + "\n"));
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].first, 1);
  EXPECT_EQ(t[1].first, 3);
  EXPECT_EQ(plain(t[0].second) + plain(t[1].second), "name " + token);
}

TEST(AcisTextLines, GroupsHoldAtMost2049BytesCutOnCharacters) {
  struct Case {
    std::string line;
    std::vector<std::size_t> pieces;  // bytes of the code-1 group, then of each code-3 group
  };
  const std::string e_acute = "\xC3\xA9";  // two bytes
  const std::vector<Case> cases = {
      {std::string(2049, 'q'), {2049}},
      {std::string(2050, 'q'), {2049, 1}},
      // The cut would split the character that spans bytes 2049 and 2050.
      {std::string(2048, 'q') + e_acute + "q", {2048, 3}},
  };
  for (const Case& c : cases) {
    const Groups g = written(sat(c.line + "\n"));
    ASSERT_EQ(g.size(), c.pieces.size() + 1) << c.line.size();
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(g[i].first, i == 0 ? 1 : 3);
      EXPECT_EQ(plain(g[i].second).size(), c.pieces[i]);
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
