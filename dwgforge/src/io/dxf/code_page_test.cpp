#include "io/dxf/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <thread>
#include <vector>

namespace dwgforge::io::dxf::code_page {
namespace {

using SE = StandardEncoding;

TEST(CodePage, NumbersToCodePages) {
  const std::pair<std::uint16_t, CodePage> cases[] = {
      {0, CodePage{}},
      {45, CodePage{}},
      {65535, CodePage{}},
      {1, CodePage{}},   // "ASCII" names no conversion
      {43, CodePage{}},  // "UTF-8" likewise
      {22, CodePage::of(SE::ShiftJis)},
      {38, CodePage::of(SE::ShiftJis)},
      {39, CodePage::of(SE::Gbk)},
      {40, CodePage::of(SE::EucKr)},
      {41, CodePage::of(SE::Big5)},
      {42, CodePage::johab()},
      {10, CodePage::of(SE::Windows1254)},
      {11, CodePage::dos_page(437)},
      {27, CodePage::of(SE::Ibm866)},
      {44, CodePage::of(SE::Windows1258)},
  };
  for (const auto& [number, page] : cases) EXPECT_EQ(code_page_from_number(number), page) << number;
  EXPECT_EQ(canonical_name(41), "BIG5");
  EXPECT_EQ(canonical_name(39), "GB2312");
  EXPECT_EQ(canonical_name(0), "ANSI_1252");
}

TEST(CodePage, NameParsersAgreeAndDifferWhereTheyShould) {
  struct Case {
    const char* name;
    std::optional<CodePage> page;
    std::uint16_t number;
  };
  const Case cases[] = {
      {"", CodePage{}, 30},
      {"AnSi_1251", CodePage::of(SE::Windows1251), 29},
      {" ANSI_1251", CodePage{}, 30},
      {"UTF-8", std::nullopt, 43},
      {"utf8", std::nullopt, 43},
      {"Unicode", std::nullopt, 43},
      {"ASCII", std::nullopt, 1},
      {"ISO8859-1", CodePage::of(SE::Windows1252), 2},
      {"iso_8859-1", CodePage::of(SE::Windows1252), 2},
      {"ISO8859-9", CodePage::of(SE::Windows1254), 10},
      {"DOS866", CodePage::of(SE::Ibm866), 27},
      {"DOS437", CodePage::dos_page(437), 11},
      {"koi8-r", CodePage::of(SE::Koi8R), 30},
      {"ansi1251", CodePage{}, 29},
      {"ANSI_932", CodePage::of(SE::ShiftJis), 22},
      {"GB2312", CodePage::of(SE::Gbk), 31},
      {"KOREAN", CodePage::of(SE::EucKr), 25},
      {"BIG5", CodePage::of(SE::Big5), 24},
      {"JOHAB", CodePage::johab(), 26},
      {"ANSI_936", CodePage::of(SE::Gbk), 31},
      {"ANSI_949", CodePage::of(SE::EucKr), 25},
      {"ANSI_950", CodePage::of(SE::Big5), 24},
      {"ANSI_1361", CodePage::johab(), 26},
      {"ISO8859-15", CodePage::of(SE::Iso8859_15), 30},
      {"something-longer-than-eleven", CodePage{}, 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_page_from_name(c.name), c.page) << c.name;
    EXPECT_EQ(number_from_name(c.name), c.number) << c.name;
  }
  // Rows 38 to 42 repeat the names of lower rows, so a drawing whose name came from
  // one of them is written with the lower row's number.
  const std::pair<std::uint16_t, std::uint16_t> repeats[] = {{38, 22}, {39, 31}, {40, 25}, {41, 24}, {42, 26}};
  for (auto [row, number] : repeats) EXPECT_EQ(number_from_name(canonical_name(row)), number);
}

TEST(CodePage, EncodeTextEscapesWhatThePageCannotHold) {
  const CodePage w1252 = CodePage{};
  EXPECT_EQ(encode_text("", w1252), "");
  EXPECT_EQ(encode_text("A\u20AC", w1252), "\x41\x80");
  EXPECT_EQ(encode_text("x\u4E2Dy", w1252), "x\\U+4E2Dy");
  EXPECT_EQ(encode_text("\U0001F600", w1252), "\\U+D83D\\U+DE00");
  EXPECT_EQ(encode_text("\u00E9", CodePage::dos_page(437)), "\x82");
  EXPECT_EQ(encode_text("\u00E9", CodePage::of(SE::ShiftJis)), "\\U+00E9");
  EXPECT_EQ(encode_text(std::string("a\0b", 3), w1252), std::string("a\0b", 3));
  EXPECT_EQ(encode_text("\u4E2D", CodePage::of(SE::Gbk)), "\xD6\xD0");
  EXPECT_EQ(encode_text("\uAC00", CodePage::johab()), "\x88\x61");
  // A language tag has no byte in any page: a "?" in the bytes, escaped in a text.
  for (CodePage page : {CodePage::johab(), CodePage::of(SE::ShiftJis), CodePage::of(SE::Gbk)}) {
    const Encoded tagged = encode_bytes(page, "a\U000E0001b\U000E007F");
    EXPECT_TRUE(tagged.had_errors);
    EXPECT_EQ(tagged.bytes, "a?b?");
    EXPECT_EQ(encode_text("x\U000E0041", page), "x\\U+DB40\\U+DC41");
  }
  EXPECT_EQ(encode_text("5%", CodePage::dos_page(864)), "5\\U+0025");
  EXPECT_EQ(encode_text("\u066A", CodePage::dos_page(864)), "\x25");
  EXPECT_EQ(encode_text("\u0394", CodePage::of(SE::Macintosh)), "\\U+0394");  // C6 is the increment sign
  // An existing backslash is not escaped again.
  EXPECT_EQ(encode_text("\\U+0041", w1252), "\\U+0041");
}

// Shift_JIS and Big5 where the platform's converters and the encoding standard differ.
// The standard's encoders refuse what the platform writes as a look-alike or as a Hong
// Kong extension: such characters are escaped, each text reads back as it was written,
// and the standard's own mappings stay bytes. Big5 reads and writes the euro sign.
TEST(CodePage, DoubleBytePagesFollowTheStandardWhereThePlatformDiffers) {
  const CodePage sjis = CodePage::of(SE::ShiftJis), big5 = CodePage::of(SE::Big5);
  const struct {
    CodePage page;
    const char* text;
    const char* written;
  } cases[] = {
      {sjis, "\u00A2\u00A3\u00AC", "\\U+00A2\\U+00A3\\U+00AC"},
      {sjis, "a\u2014b\u2016c\u301C", "a\\U+2014b\\U+2016c\\U+301C"},
      {sjis, "\uFFE0\u2015\uFF5E\u65E5", "\x81\x91\x81\x5C\x81\x60\x93\xFA"},
      {sjis, "\u00A5\u203E\u2212", "\x5C\x7E\x81\x7C"},  // the standard's own one-way mappings
      {big5, "Caf\u00E9 \u00CA", "Caf\\U+00E9 \\U+00CA"},
      {big5, "\u4E00\u2550\u5341", "\xA4\x40\xF9\xF9\xA4\x51"},
      {big5, "5\u20AC", "5\xA3\xE1"},
  };
  for (const auto& c : cases) {
    const std::string bytes = encode_text(c.text, c.page);
    EXPECT_EQ(bytes, c.written) << c.text;
    if (std::string_view(c.text).find("\u00A5") != std::string_view::npos) continue;
    EXPECT_EQ(decode_unicode_escapes(decode_bytes(c.page, bytes).text), c.text) << c.text;
  }
  // Big5 pairs the platform lacks: the euro sign and the second codes of U+5341, U+5345.
  const Decoded extra = decode_bytes(big5, "\xA3\xE1" "A\xA2\xCC\xA2\xCE");
  EXPECT_FALSE(extra.had_errors);
  EXPECT_EQ(extra.text, "\u20AC" "A\u5341\u5345");
  EXPECT_TRUE(encode_bytes(big5, "\u00E8").had_errors);
  EXPECT_TRUE(encode_bytes(sjis, "\u301C").had_errors);
  EXPECT_FALSE(encode_bytes(sjis, "\u00A5").had_errors);
}

TEST(CodePage, DecodeBytes) {
  EXPECT_EQ(decode_bytes(CodePage{}, "\xEF\xBB\xBF\x41").text, "A");
  EXPECT_EQ(decode_bytes(CodePage{}, std::string("\xFF\xFE\x41\x00", 4)).text, "A");
  EXPECT_EQ(decode_bytes(CodePage{}, std::string("\xFE\xFF\x00\x41", 4)).text, "A");
  EXPECT_EQ(decode_bytes(CodePage{}, "\x80\x81").text, "\u20AC\u0081");
  EXPECT_EQ(decode_bytes(CodePage::dos_page(864), "\x25").text, "\u066A");
  EXPECT_EQ(decode_bytes(CodePage::of(SE::Windows1251), "\xC0").text, "\u0410");
  EXPECT_EQ(decode_bytes(CodePage::of(SE::ShiftJis), "\x93\xFA\x5C").text, "\u65E5\\");
  // A lone 80 is U+0080 in Shift_JIS (where it may also trail a lead) and no character in Big5.
  const Decoded sjis80 = decode_bytes(CodePage::of(SE::ShiftJis), "\x80" "A\x81\x80");
  EXPECT_FALSE(sjis80.had_errors);
  EXPECT_EQ(sjis80.text, "\u0080A\u00F7");
  const Decoded big5_80 = decode_bytes(CodePage::of(SE::Big5), "\xA4\x40\x80" "A");
  EXPECT_TRUE(big5_80.had_errors);
  EXPECT_EQ(big5_80.text, "\u4E00\uFFFDA");
  // GBK reads as GB18030: the euro at 80 and at A2 E3, and four-byte sequences.
  const Decoded gbk = decode_bytes(CodePage::of(SE::Gbk), "\x80\xA2\xE3\x81\x30\x81\x30\xD6\xD0\x81\x80");
  EXPECT_FALSE(gbk.had_errors);
  EXPECT_EQ(gbk.text, "\u20AC\u20AC\u0080\u4E2D\u4E90");
  const Decoded johab_tail = decode_bytes(CodePage::johab(), "A\x88");
  EXPECT_EQ(johab_tail.text, "A\uFFFD");
  EXPECT_TRUE(johab_tail.had_errors);
  const Decoded bad_lead = decode_bytes(CodePage::of(SE::ShiftJis), "\xFF" "A");
  EXPECT_TRUE(bad_lead.had_errors);
  EXPECT_EQ(bad_lead.text, "\uFFFDA");
  // A lead byte and a non-ASCII byte after it that make no character are one U+FFFD;
  // an ASCII byte after a lead is read again on its own.
  const struct {
    SE page;
    const char* bytes;
    const char* text;
  } bad_pairs[] = {
      {SE::ShiftJis, "\x85\x80" "A", "\uFFFD" "A"},  // no character at 85 80
      {SE::ShiftJis, "\x81\xFD" "A", "\uFFFD" "A"},
      {SE::ShiftJis, "\xEF\x40", "\uFFFD@"},
      {SE::Big5, "\x85\xA4\x40", "\uFFFD@"},  // not the pair A4 40
      {SE::Big5, "\xA4\x80" "A", "\uFFFD" "A"},
      {SE::EucKr, "\xC9\xA1" "A", "\uFFFD" "A"},  // user-defined, in no table
      {SE::EucKr, "\xA1\x20", "\uFFFD "},
  };
  for (const auto& c : bad_pairs) {
    const Decoded d = decode_bytes(CodePage::of(c.page), c.bytes);
    EXPECT_TRUE(d.had_errors) << c.text;
    EXPECT_EQ(d.text, c.text);
  }
  const Decoded iso = decode_bytes(CodePage::of(SE::Iso8859_7), "\xAE");  // unassigned in ISO 8859-7
  EXPECT_TRUE(iso.had_errors);
  EXPECT_FALSE(decode_bytes(CodePage{}, "plain").had_errors);
}

// Letters that the platform's Vietnamese and Hebrew converters hold back for a
// combining mark, and the bytes where the encoding standard's tables differ from the
// platform's: each byte decodes to its character and the character encodes back to
// the byte, with no escape. No mark is composed with the letter before it.
// Johab pairs: composed syllables and lone jamo of the Hangul area, symbols and
// Hanja through their KS X 1001 rows; fill-only, short-lead, bad-trail and repeated
// jamo positions are not characters.
TEST(CodePage, JohabPairsOfBothAreas) {
  const std::pair<const char*, const char*> good[] = {
      {"\x88\x61", "\uAC00"}, {"\xD3\xBD", "\uD7A3"}, {"\x88\x41", "\u3131"}, {"\x84\x61", "\u314F"},
      {"\x84\x44", "\u3133"}, {"\xD9\x31", "\u3000"}, {"\xD9\xA1", "\u21D2"}, {"\xE0\x31", "\u4F3D"},
      {"\xF9\xFE", "\u8A70"}, {"\xDA\xD4", "\u3164"},
  };
  for (const auto& [bytes, text] : good) {
    const Decoded d = decode_bytes(CodePage::johab(), bytes);
    EXPECT_FALSE(d.had_errors) << text;
    EXPECT_EQ(d.text, text);
    EXPECT_EQ(encode_text(text, CodePage::johab()), bytes) << text;
  }
  for (const char* bytes : {"\x84\x41", "\x83\x41", "\x88\x80", "\x88\xFF", "\xDA\xA1", "\xDA\xD3", "\xD8\x31",
                            "\xDF\x31", "\xFA\x31", "\x84\x42", "\x88\x5A"}) {
    const auto lead = static_cast<unsigned char>(bytes[0]), trail = static_cast<unsigned char>(bytes[1]);
    EXPECT_EQ(decode_johab(lead, trail), std::nullopt) << std::hex << int(lead) << ' ' << int(trail);
    EXPECT_TRUE(decode_bytes(CodePage::johab(), bytes).had_errors) << std::hex << int(lead) << ' ' << int(trail);
  }
  // ASCII stands for itself both ways, the reverse solidus of MTEXT codes and paths
  // included; the won sign has no Johab code.
  const Decoded ascii = decode_bytes(CodePage::johab(), "a\\P~\x88\x61");
  EXPECT_FALSE(ascii.had_errors);
  EXPECT_EQ(ascii.text, "a\\P~\uAC00");
  EXPECT_EQ(encode_bytes(CodePage::johab(), "a\\P~").bytes, "a\\P~");
  const Encoded won = encode_bytes(CodePage::johab(), "\u20A9");
  EXPECT_TRUE(won.had_errors);
  EXPECT_EQ(won.bytes, "?");
}

// Every pair decodes as the platform's own Johab converter decodes it, but for the
// postal mark (D9 E8, KS X 1001 A2 E8), which the platform's Johab holds and the
// code page 949 that symbols and Hanja are read through does not.
TEST(CodePage, JohabPairsAgreeWithThePlatformConverter) {
  iconv_t cd = iconv_open("UTF-32BE", "JOHAB");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no JOHAB converter";
  int valid = 0;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      unsigned char out[8];
      char* ip = in;
      char* op = reinterpret_cast<char*>(out);
      std::size_t il = 2, ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      std::optional<char32_t> platform;
      if (iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && il == 0 && sizeof out - ol == 4)
        platform = char32_t(out[0]) << 24 | char32_t(out[1]) << 16 | char32_t(out[2]) << 8 | out[3];
      const std::optional<char32_t> ours = decode_johab(static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail));
      if (lead == 0xD9 && trail == 0xE8) {
        EXPECT_EQ(ours, std::nullopt);
        continue;
      }
      EXPECT_EQ(ours, platform) << std::hex << lead << ' ' << trail;
      valid += ours.has_value();
    }
  }
  iconv_close(cd);
  EXPECT_EQ(valid, 17048);  // the 11,172 syllables among them
}

TEST(CodePage, SingleByteTablesFollowTheEncodingStandard) {
  struct Case {
    CodePage page;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {CodePage::of(SE::Windows1255), "\xE0\xF9", "\u05D0\u05E9"},  // alef, shin
      {CodePage::of(SE::Windows1255), "\xCA", "\u05BA"},
      {CodePage::of(SE::Windows1258), "\xC0\xE9", "\u00C0\u00E9"},
      {CodePage::of(SE::Windows1258), "a\xEC", "a\u0301"},
      {CodePage::of(SE::Koi8U), "\xA4\xAE\xBE", "\u0454\u045E\u040E"},
      {CodePage::of(SE::Macintosh), "\xC6\xF0\xDB", "\u2206\uF8FF\u20AC"},
  };
  for (const Case& c : cases) {
    const Decoded d = decode_bytes(c.page, c.bytes);
    EXPECT_FALSE(d.had_errors) << c.text;
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(encode_text(c.text, c.page), c.bytes) << c.text;
  }
}

TEST(CodePage, RoundTripsThroughEveryPage) {
  struct Case {
    CodePage page;
    const char* text;
  };
  const Case cases[] = {
      {CodePage::of(SE::Windows1250), "\u0141\u00F3d\u017A"},  {CodePage::of(SE::Windows1253), "\u0391\u03B2"},
      {CodePage::of(SE::Koi8R), "\u041F\u0440\u0438"},          {CodePage::of(SE::Macintosh), "\u00C4\u00E9"},
      {CodePage::of(SE::Big5), "\u4E00\u4E2D"},                 {CodePage::of(SE::EucKr), "\uAC00\uD7A3"},
      {CodePage::of(SE::ShiftJis), "\u3042\u30A2\u6F22"},       {CodePage::dos_page(850), "\u00C7\u00FC"},
      {CodePage::dos_page(869), "\u0386"},                      {CodePage::johab(), "\uAC01\u3131"},
  };
  for (const Case& c : cases) {
    const Encoded e = encode_bytes(c.page, c.text);
    EXPECT_FALSE(e.had_errors) << c.text;
    const Decoded d = decode_bytes(c.page, e.bytes);
    EXPECT_FALSE(d.had_errors) << c.text;
    EXPECT_EQ(d.text, c.text);
  }
}

TEST(CodePage, UnicodeEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"\\U+0041", "A"},
      {"x\\U+00e9y", "x\u00E9y"},
      {"\\U+-0E9", "\\U+-0E9"},
      {"\\u+0041", "\\u+0041"},
      {"end \\U+004", "end \\U+004"},
      {"\\U+D83D\\U+DE00", "\U0001F600"},
      {"a\\U+D83Db", "ab"},
      {"a\\U+DE00b", "ab"},
      {"\\U+D83D\\U+0041", "A"},
      {"no escapes \xC3\xA9", "no escapes \xC3\xA9"},
      {"\u4E2D\\U+4E2D", "\u4E2D\u4E2D"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_unicode_escapes(in), out) << in;
  // The plus sign may stand in for the first digit.
  EXPECT_EQ(decode_unicode_escapes("\\U+" "+0E9"), "\u00E9");
}

TEST(CodePage, MultiByteEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"\\M+2A440", "\u4E00"},
      {"\\M+3B0A1", "\uAC00"},
      {"\\M+0B0A1", "\\M+0B0A1"},
      {"\\M+6B0A1", "\\M+6B0A1"},
      {"\\m+3B0A1", "\\m+3B0A1"},
      {"\\M+3FFFF", "\\M+3FFFF"},
      {std::string("\\M+30041"), std::string("\0A", 2)},
      {"\\M+193FA!", "\u65E5!"},
      {"\\M+5D6D0", "\u4E2D"},
      {"\\M+48861", "\uAC00"},
      {"\\M+3B0A", "\\M+3B0A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_mbcs_escapes(in), out) << in;
}

TEST(CodePage, SafeOnManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &ok] {
      for (int i = 0; i < 200; ++i) {
        if (decode_bytes(CodePage::of(SE::Big5), encode_text("\u4E2D", CodePage::of(SE::Big5))).text != "\u4E2D") return;
      }
      ok[t] = 1;
    });
  }
  for (auto& th : threads) th.join();
  for (int v : ok) EXPECT_EQ(v, 1);
}

}  // namespace
}  // namespace dwgforge::io::dxf::code_page
