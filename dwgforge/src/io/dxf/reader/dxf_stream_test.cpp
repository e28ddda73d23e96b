/*
 * Checks, on small streams built in memory, how DXF data is split into pairs of group code and
 * typed value. The value parsers are tested alone first; then text and binary readers are driven
 * pair by pair, and last a recording reader wrapped round a text one. The tests rest on one
 * contract: a read gives a pair, an error or neither, and neither means the end of the data.
 * Positions are checked through context(), which follows the pair just read or just failed.
 */
#include "io/dxf/reader/dxf_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace dwgforge::io::dxf {
namespace {

// An error is a non-fatal failure here, so the caller still gets the pairs read up to then.
std::vector<DxfPair> all_pairs(DxfStreamReader& r) {
  std::vector<DxfPair> out;
  for (;;) {
    PairRead p = r.read_pair();
    EXPECT_FALSE(p.error) << (p.error ? p.error->text : "");
    if (!p.pair) return out;
    out.push_back(std::move(*p.pair));
  }
}

// Passes over good pairs to the first error; data that ends without one gives a default CadError
// instead of looping on.
CadError first_error(std::string text) {
  auto r = make_text_reader(text);
  for (;;) {
    PairRead p = r->read_pair();
    if (p.error) return *p.error;
    if (!p.pair) return {};
  }
}

TEST(DxfGroupValue, ParsesByValueType) {
  EXPECT_EQ(parse_group_value(70, " 5 ").integer, 5);
  EXPECT_EQ(parse_group_value(70, "5.0").kind, DxfValueKind::Text);
  EXPECT_TRUE(parse_group_value(290, "-3").boolean);
  // 4294967296 is 2^32, too wide for 32 bits: it stays text rather than wrapping to 0, which would
  // read as false.
  EXPECT_EQ(parse_group_value(290, "4294967296").kind, DxfValueKind::Text);
  EXPECT_EQ(parse_group_value(290, "yes").kind, DxfValueKind::Text);
  EXPECT_DOUBLE_EQ(parse_group_value(40, "1e3").real, 1000.0);
  EXPECT_TRUE(std::isnan(parse_group_value(40, "NaN").real));
  EXPECT_EQ(parse_group_value(40, "1e").kind, DxfValueKind::Text);
  EXPECT_EQ(parse_group_value(40, "").kind, DxfValueKind::Text);
  EXPECT_EQ(parse_group_value(1, "42").kind, DxfValueKind::Text);
  // 300 is past the range of a byte, yet the value is kept whole.
  EXPECT_EQ(parse_group_value(280, "300").integer, 300);
}

TEST(DxfGroupValue, HandlesAndCoordinateCodes) {
  EXPECT_EQ(parse_handle_text("1F"), 31u);
  EXPECT_EQ(parse_handle_text("+1f"), 31u);
  EXPECT_EQ(parse_handle_text(" 0 "), 0u);
  EXPECT_FALSE(parse_handle_text("-1"));
  EXPECT_FALSE(parse_handle_text("G1"));
  EXPECT_FALSE(parse_handle_text(""));
  // The limit is on the value, not on the number of digits: this text and the next both have 17,
  // but this one is 1 while the next is 2^64, one more than 64 bits can hold.
  EXPECT_EQ(parse_handle_text("00000000000000001"), 1u);
  EXPECT_FALSE(parse_handle_text("10000000000000000"));
  EXPECT_EQ(point_index_of_code(213), 24u);
  EXPECT_FALSE(point_index_of_code(1014));
  EXPECT_EQ(point_index_of_code(1022), 102u);
  // Axes count from zero, so 2 is the third coordinate.
  EXPECT_EQ(coordinate_axis_of_code(233), 2);
  EXPECT_FALSE(coordinate_axis_of_code(39));
}

TEST(DxfGroupValue, RealTextIsShortestRoundTrip) {
  EXPECT_EQ(format_real(0.0), "0.0");
  // A whole number gets ".0" so that its text still shows a real; with an exponent, as in 1e16,
  // none is added.
  EXPECT_EQ(format_real(1.0), "1.0");
  EXPECT_EQ(format_real(1e16), "1e16");
  EXPECT_EQ(format_real(1.5e-7), "1.5e-7");
  EXPECT_EQ(format_real(0.1), "0.1");
  EXPECT_EQ(format_real(-1234.5), "-1234.5");
  EXPECT_EQ(format_real(NAN), "NaN");
  EXPECT_EQ(format_real(-INFINITY), "-inf");
}

TEST(DxfTextReader, LineEndsGiveTheSamePairs) {
  // The third text has no line end after its last value, which must still make a full pair.
  for (std::string text : {"0\r\nLINE\r\n 10 \r\n 1.5 \r\n", "0\nLINE\n 10 \n 1.5 \n", "0\nLINE\n 10 \n 1.5 "}) {
    auto r = make_text_reader(text);
    auto pairs = all_pairs(*r);
    ASSERT_EQ(pairs.size(), 2u) << text;
    EXPECT_EQ(pairs[1].code, 10);
    // The text keeps its spaces, while the number is parsed without them.
    EXPECT_EQ(pairs[1].text, " 1.5 ");
    EXPECT_DOUBLE_EQ(pairs[1].real, 1.5);
  }
}

TEST(DxfTextReader, MalformedCodesAndTruncation) {
  EXPECT_EQ(first_error("\nX\n").text, "Invalid DXF code at line 1: ''");
  EXPECT_EQ(first_error("0\nA\n+\nX\n").text, "Invalid DXF code at line 3: '+'");
  // All digits, but too large for a 32-bit code.
  EXPECT_EQ(first_error("99999999999\nX\n").text, "Invalid DXF code at line 1: '99999999999'");
  // The message shows the code as it was read, its spaces trimmed.
  EXPECT_EQ(first_error("0\nA\n  5.0 \r\nX\n").text, "Invalid DXF code at line 3: '5.0'");
  EXPECT_EQ(first_error("\t5x\nX\n").text, "Invalid DXF code at line 1: '5x'");
  // The code itself is good, so the error names it and its own line, 3, not the line where the
  // value is missing.
  EXPECT_EQ(first_error("0\nA\n8\n").text, "Unexpected EOF after code 8 at line 3");
  // Byte FF cannot occur in UTF-8. In a code line that is an error, while value text falls back to
  // Latin-1, as the next test shows.
  EXPECT_EQ(first_error("\xff\nA\n").text, "Invalid UTF-8 in code at line 1");
}

TEST(DxfTextReader, CaretsEscapesAndLatin1) {
  // In text, ^J becomes a line feed and a caret with a space becomes a plain caret. A lone E9 byte
  // is not valid UTF-8 and is taken as Latin-1, and the \U+ escape gives the same letter.
  auto r = make_text_reader("1\nA^JB^ C\n1\n\xe9t\xe9\n1\n\\U+00E9\n");
  auto pairs = all_pairs(*r);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].text, "A\nB^C");
  EXPECT_EQ(pairs[1].text, "\u00e9t\u00e9");
  EXPECT_EQ(pairs[2].text, "\u00e9");
}

TEST(DxfTextReader, ContextKeepsDimstyleHandleFrom105) {
  auto r = make_text_reader("0\nDIMSTYLE\n105\n2A\n5\nFF\n");
  // The third pair, 5 with FF, must be read too: the checks below show that it does not replace
  // the handle 2A given by 105.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(r->read_pair().pair);
  EXPECT_EQ(r->context().handle, 0x2Au);
  EXPECT_EQ(r->context().object_name, "DIMSTYLE");
  EXPECT_EQ(r->context().line, 5u);
}

// A pair that fails is reported where it stands: its code line and the offset of its
// first byte, not those of the pair before it; a binary stream read again from the
// start checks its head as the opening does.
TEST(DxfPairReaders, FailingPairKeepsItsOwnPosition) {
  auto r = make_text_reader("0\r\nLINE\r\n8\r\nA\r\n5.0\r\nX\r\n");
  ASSERT_TRUE(r->read_pair().pair);
  ASSERT_TRUE(r->read_pair().pair);
  const PairRead failed = r->read_pair();
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->text, "Invalid DXF code at line 5: '5.0'");
  EXPECT_EQ(r->context().line, 5u);
  // The two pairs before it take 3 + 6 and 3 + 3 bytes, line ends included, so the failing code
  // starts at 15.
  EXPECT_EQ(r->context().offset, 15u);

  std::string cut(kBinaryDxfSentinel);
  // The length is passed because the first zero byte would otherwise end the string.
  cut += std::string("\0\0\0\x28\0\x01\x02", 7);
  auto b = make_binary_reader(cut, false);
  ASSERT_TRUE(b->read_pair().pair);
  // The first pair starts right after the 22-byte sentinel; its 2-byte code and empty string take
  // 3 bytes, so the cut pair starts at 25.
  EXPECT_EQ(b->context().offset, 22u);
  EXPECT_EQ(b->read_pair().error->kind, CadErrorKind::Io);
  EXPECT_EQ(b->context().offset, 25u);

  const std::string head(kBinaryDxfSentinel);
  auto head_only = make_binary_reader(head, true);
  // Nothing follows the sentinel, so rewind must report the failure itself rather than leave it to
  // the next read.
  const DxfStatus rewound = head_only->rewind();
  ASSERT_TRUE(rewound);
  EXPECT_EQ(rewound->text, "failed to fill whole buffer");
}

// The end of the data is reported where the data ends, every time it is asked again;
// a binary value cut short fails once, and its last bytes are never read as pairs.
TEST(DxfPairReaders, EndIsWhereTheDataEnds) {
  const std::string text = "0\r\nLINE\r\n8\r\nA";
  auto r = make_text_reader(text);
  ASSERT_EQ(all_pairs(*r).size(), 2u);
  for (int again = 0; again < 2; ++again) {
    const PairRead end = r->read_pair();
    EXPECT_FALSE(end.pair);
    EXPECT_FALSE(end.error);
    EXPECT_EQ(r->context().offset, text.size());
    EXPECT_EQ(r->context().line, 5u);
  }

  const std::string head = std::string(kBinaryDxfSentinel) + std::string("\0\0\0", 3);  // 2-byte codes: 0 ""
  // Each tail is a 2-byte code, low byte first, and a value cut short: 28 00 is 40, 36 01 is 310
  // with its length byte 5, and 5A 00 is 90.
  const struct {
    const char* what;
    std::string tail;
  } cuts[] = {
      {"a real after 2 of its 8 bytes", std::string("\x28\0\x01\x02", 4)},
      {"a chunk of 5 bytes after 2", std::string("\x36\x01\x05\xAA\xBB", 5)},
      {"a 32-bit integer after 3 bytes", std::string("\x5A\0\x00\x00\x00", 5)},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.what);
    const std::string data = head + c.tail;
    auto b = make_binary_reader(data, false);
    ASSERT_TRUE(b->read_pair().pair);
    const PairRead failed = b->read_pair();
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->kind, CadErrorKind::Io);
    // The failure is placed at the start of the cut pair; only the reads after it move on to the
    // end of the data.
    EXPECT_EQ(b->context().offset, head.size());
    for (int again = 0; again < 2; ++again) {
      const PairRead end = b->read_pair();
      // The streamed part runs only when the check fails, so an empty pair is not dereferenced.
      EXPECT_FALSE(end.pair) << end.pair->code;
      EXPECT_FALSE(end.error);
      EXPECT_EQ(b->context().offset, data.size());
    }
  }

  // A 2-byte code cut after its first byte ends the stream at that byte.
  const std::string cut_code = head + std::string("\x05", 1);
  auto b = make_binary_reader(cut_code, false);
  ASSERT_TRUE(b->read_pair().pair);
  const PairRead end = b->read_pair();
  EXPECT_FALSE(end.pair);
  EXPECT_FALSE(end.error);
  // The leftover byte is not consumed: the offset stays one short of the data's size, unlike after
  // a cut value.
  EXPECT_EQ(b->context().offset, head.size());
  EXPECT_FALSE(b->read_pair().pair);
}

TEST(DxfBinaryReader, ValuesByType) {
  std::string data(kBinaryDxfSentinel);
  // Writes a code in the 1-byte form: below 255 as itself, else the byte FF and then two bytes,
  // low one first. 290 is 0x122 and becomes FF 22 01.
  auto code1 = [&](int c) {
    if (c < 255) {
      data += static_cast<char>(c);
    } else {
      data += '\xff';
      data += static_cast<char>(c & 0xff);
      data += static_cast<char>(c >> 8);
    }
  };
  code1(0);
  data += std::string("SECTION") + '\0';
  code1(290);
  data += '\x07';
  code1(40);
  double one = 1.0;
  data.append(reinterpret_cast<const char*>(&one), 8);
  // A length byte of 0 makes an empty chunk, which still counts as a pair.
  code1(310);
  data += '\0';
  code1(1001);
  data += std::string("A^JB") + '\0';
  auto opened = open_dxf_stream(data);
  ASSERT_TRUE(std::holds_alternative<DxfStream>(opened));
  auto pairs = all_pairs(*std::get<DxfStream>(opened).reader);
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0].text, "SECTION");
  // The stored byte is 7, but a boolean's text is normalised to "1".
  EXPECT_EQ(pairs[1].text, "1");
  EXPECT_TRUE(pairs[1].boolean);
  EXPECT_EQ(pairs[2].text, "1.0");
  EXPECT_EQ(pairs[3].text, "");
  EXPECT_EQ(pairs[4].code, 1001);
  // Carets stay as they are in binary strings; the text reader would turn ^J into a line feed.
  EXPECT_EQ(pairs[4].text, "A^JB");
}

TEST(DxfBinaryReader, BadSentinelAndTruncatedValue) {
  // Starts like the sentinel but ends it with byte 1 instead of 0. The stream is refused, not read
  // as text.
  std::string bad = "AutoCAD Binary DXF\r\n\x1a\x01xx";
  auto opened = open_dxf_stream(bad);
  ASSERT_TRUE(std::holds_alternative<CadError>(opened));
  EXPECT_EQ(std::get<CadError>(opened).text, "Invalid binary DXF sentinel");
  std::string cut(kBinaryDxfSentinel);
  cut += std::string("\0\0\0\x28\0\x01\x02", 7);  // 2-byte codes: 0 "" then 40 with 2 of 8 bytes
  auto s = open_dxf_stream(cut);
  // Opening succeeds although a value is cut: the code width is found without a flag, and the
  // damage shows only when the second pair is read.
  ASSERT_TRUE(std::holds_alternative<DxfStream>(s));
  auto& reader = *std::get<DxfStream>(s).reader;
  EXPECT_TRUE(reader.read_pair().pair);
  EXPECT_EQ(reader.read_pair().error->kind, CadErrorKind::Io);

  // 1-byte codes: a wide code (255) cut after one of its two bytes ends the stream
  // there, every time it is asked again, as the end before a code does.
  std::string wide_cut(kBinaryDxfSentinel);
  // The 11 bytes are code 0, SECTION with its closing zero, the FF mark and one byte of the wide
  // code.
  wide_cut += std::string("\0SECTION\0\xff\xe9", 11);
  auto w = open_dxf_stream(wide_cut);
  ASSERT_TRUE(std::holds_alternative<DxfStream>(w));
  auto& wide = *std::get<DxfStream>(w).reader;
  ASSERT_TRUE(wide.read_pair().pair);
  for (int again = 0; again < 2; ++again) {
    const PairRead end = wide.read_pair();
    EXPECT_FALSE(end.pair);
    EXPECT_FALSE(end.error) << end.error->text;
  }
}

TEST(DxfRecordingReader, PushBackStackAndRecording) {
  auto r = make_recording_reader(make_text_reader("5\n1A\n1001\nAPP\n1000\nx\n1040\n2.0\n5\n2B\n0\nEND\n"));
  r->set_recording(true);
  auto pairs = all_pairs(*r);
  ASSERT_EQ(pairs.size(), 6u);
  auto [handle, recorded] = r->take_recorded();
  // The handle is the 5 ahead of the extended data, not the 2B after it.
  EXPECT_EQ(handle, "1A");
  // Only the run from 1001 to 1040 is recorded; the 5 and 0 that follow are left out.
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[2].code, 1040);
  // Pushed-back pairs come out last in, first out: 1001, then 5. Peeking consumes nothing, and
  // after both the wrapped reader is still at its end.
  r->push_back(pairs[0]);
  r->push_back(pairs[1]);
  EXPECT_EQ(r->peek_code().code, 1001);
  EXPECT_EQ(r->read_pair().pair->code, 1001);
  EXPECT_EQ(r->read_pair().pair->code, 5);
  EXPECT_FALSE(r->read_pair().pair);
}

}  // namespace
}  // namespace dwgforge::io::dxf
