/*
 * Checks the pair reader against small files written to the temporary directory. ReadAll writes
 * the bytes, reads pairs until next() returns false and hands back the pairs with the last error,
 * so one comparison covers both the values and the way reading ended. The text and binary cases
 * run with the default buffer and with a tiny one, and the last test drives the reader directly to
 * check offset, seek and progress.
 */
#include "io/dxf/reader/raw_pair_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>

#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {
namespace {

struct Read {
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  std::string error;
};

std::filesystem::path Write(const std::string& bytes) {
  // The counter separates files within one run, and the process id separates test processes
  // running at the same time.
  static int n = 0;
  auto path = std::filesystem::temp_directory_path() /
              ("raw_pairs_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + ".dxf");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // reader opens the path.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

Read ReadAll(const std::string& bytes, std::size_t buffer = RawPairReader::kDefaultBuffer) {
  Read out;
  const auto path = Write(bytes);
  RawPairReader reader;
  if (reader.open(path, out.error, buffer)) {
    std::int32_t code = 0;
    std::string value;
    while (reader.next(code, value, out.error)) out.pairs.emplace_back(code, value);
  }
  // The reader still has the file open here; POSIX lets the name be removed while the open handle
  // stays valid.
  std::filesystem::remove(path);
  return out;
}

using Pairs = std::vector<std::pair<std::int32_t, std::string>>;

TEST(RawPairReader, TextLinesAreTrimmedAndCodesReadAsTheirLeadingNumber) {
  // In the case with lone carriage returns the whole text is a single line, because lines end at a
  // line feed. Its leading 0 is read as a code, and then there is no line left for the value.
  struct Case {
    const char* name;
    std::string text;
    Pairs pairs;
    std::string error;
  } cases[] = {
      {"CR LF and LF", "0\r\nSECTION\r\n2\nHEADER\n", {{0, "SECTION"}, {2, "HEADER"}}, ""},
      {"blank code lines skipped, blank value kept", "\n  \n8\n\n62\n 7 \n", {{8, ""}, {62, "7"}}, ""},
      {"value keeps inner spaces and a trailing tab", "1\n  a  b\t \n", {{1, "a  b\t"}}, ""},
      {"code with letters after its digits", " 10 abc\n1.5\n-1\nx\n", {{10, "1.5"}, {-1, "x"}}, ""},
      {"no digits", "x\ny\n", {}, "invalid DXF group code"},
      {"beyond 32 bits", "2147483648\ny\n", {}, "invalid DXF group code"},
      {"a byte-order mark", "\xEF\xBB\xBF" "0\nSECTION\n", {}, "invalid DXF group code"},
      {"ends after a code", "0\nSECTION\n2", {{0, "SECTION"}}, "truncated DXF pair"},
      {"lone carriage returns", "0\rSECTION\r2\rHEADER\r", {}, "truncated DXF pair"},
      {"empty file", "", {}, ""},
  };
  for (const Case& c : cases) {
    // open() raises a size of 3 to the sentinel length plus 2, the smallest buffer it uses. The
    // result must not depend on the size.
    for (std::size_t buffer : {RawPairReader::kDefaultBuffer, std::size_t{3}}) {
      Read r = ReadAll(c.text, buffer);
      EXPECT_EQ(r.pairs, c.pairs) << c.name << " buffer " << buffer;
      EXPECT_EQ(r.error, c.error) << c.name << " buffer " << buffer;
    }
  }
}

std::string BinaryDxf(const std::string& body) { return std::string(kBinaryDxfSentinel) + body; }

TEST(RawPairReader, BinaryValuesComeOutAsTextDxfWouldHoldThem) {
  std::string body;
  // Copies the number in the byte order of the host, so the expected pairs hold on a little-endian
  // machine.
  auto code = [&](std::uint16_t c) { body.append(reinterpret_cast<const char*>(&c), 2); };
  code(0);
  // The explicit length keeps the closing zero byte, which a plain C string would lose.
  body += std::string("SECTION\0", 8);
  code(40);
  const double real = 0.1;
  body.append(reinterpret_cast<const char*>(&real), 8);
  code(70);
  const std::int16_t small = -3;
  body.append(reinterpret_cast<const char*>(&small), 2);
  code(290);
  // Any nonzero byte counts as true, so 2 is expected to come out as "1".
  body += '\x02';
  code(310);
  body += std::string("\x03\x00\xAB\x7F", 4);
  const Pairs expected = {{0, "SECTION"}, {40, "0.10000000000000001"}, {70, "-3"}, {290, "1"}, {310, "00AB7F"}};
  // The 55 bytes arrive in fills of 24, 24 and 7 when the small buffer is asked for.
  for (std::size_t buffer : {RawPairReader::kDefaultBuffer, std::size_t{5}}) {
    Read r = ReadAll(BinaryDxf(body), buffer);
    EXPECT_EQ(r.pairs, expected) << "buffer " << buffer;
    EXPECT_EQ(r.error, "") << "buffer " << buffer;
  }
  // Every cut inside a pair is a truncated pair, never a read past the end (the
  // sentinel needs the first code's two bytes after it).
  EXPECT_EQ(ReadAll(BinaryDxf(body.substr(0, 1))).error, "damaged binary DXF sentinel");
  for (std::size_t cut = 2; cut < body.size(); ++cut) {
    Read r = ReadAll(BinaryDxf(body.substr(0, cut)));
    // A cut between pairs is a clean end: the first 10 bytes hold one whole pair and give no
    // error, while 11 bytes end inside the next code.
    EXPECT_TRUE(r.error.empty() || r.error == "truncated DXF pair") << cut << ": " << r.error;
    EXPECT_LE(r.pairs.size(), expected.size());
  }
  // These 21 bytes have the full title but lack the closing zero byte of the sentinel.
  EXPECT_EQ(ReadAll(std::string("AutoCAD Binary DXF\r\n\x1a", 21)).error, "damaged binary DXF sentinel");
  // R12's one-byte codes, 255 announcing a two-byte one.
  Read r12 = ReadAll(BinaryDxf(std::string("\0SECTION\0\xFF\xE8\x03x\0", 14)));
  EXPECT_EQ(r12.pairs, (Pairs{{0, "SECTION"}, {1000, "x"}}));
}

TEST(RawPairReader, SeekReturnsToAPairAndProgressFollowsTheFile) {
  std::string text;
  // Each value is its own index, so after five reads the next value has to be "5".
  for (int i = 0; i < 70000; ++i) text += "10\n" + std::to_string(i) + "\n";
  const auto path = Write(text);
  RawPairReader reader;
  std::string error, value;
  ASSERT_TRUE(reader.open(path, error, 4096));
  std::vector<double> fractions;
  reader.set_progress([&](double f) { fractions.push_back(f); });
  std::int32_t code = 0;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(reader.next(code, value, error));
  const std::uint64_t at = reader.offset();
  ASSERT_TRUE(reader.next(code, value, error));
  EXPECT_EQ(value, "5");
  while (reader.next(code, value, error)) {
  }
  EXPECT_EQ(error, "");
  ASSERT_EQ(fractions.size(), 1u);  // 65,536 code lines of 70,000
  EXPECT_GT(fractions[0], 0.9);
  EXPECT_LT(fractions[0], 1.0);
  // The reader has reached the end of the file by now, so this also checks that seek() makes it
  // readable again.
  ASSERT_TRUE(reader.seek(at));
  ASSERT_TRUE(reader.next(code, value, error));
  EXPECT_EQ(value, "5");
  std::filesystem::remove(path);
  RawPairReader missing;
  EXPECT_FALSE(missing.open("/nonexistent/raw.dxf", error));
  EXPECT_EQ(error, "cannot open DXF: /nonexistent/raw.dxf");
}

}  // namespace
}  // namespace dwgforge::io::dxf
