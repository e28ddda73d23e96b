#include "base/text.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <utility>
#include <vector>

using namespace lumetra::base;

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8, EncodesEveryLengthAndReplacesWhatIsNoCharacter) {
  std::string s;
  for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) AppendUtf8(s, cp);
  EXPECT_EQ(s, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  std::string bad;
  AppendUtf8(bad, 0xD800);
  AppendUtf8(bad, 0x110000);
  EXPECT_EQ(bad, kFffd + kFffd);
}

TEST(Utf8, MalformedInputGivesOneReplacementPerBrokenSequence) {
  struct Case {
    const char* name;
    std::string in;
    std::string sanitized;
  };
  const Case cases[] = {
      {"valid", "a\xC3\xA9z", "a\xC3\xA9z"},
      {"lone continuation", "a\x80z", "a" + kFffd + "z"},
      {"truncated at end", "a\xE2\x82", "a" + kFffd},
      {"truncated before ASCII", "\xE2\x82z", kFffd + "z"},
      {"overlong", "\xC0\xAF", kFffd + kFffd},
      {"overlong three bytes", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"bad lead", "\xFF", kFffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SanitizeUtf8(c.in), c.sanitized);
    EXPECT_EQ(IsValidUtf8(c.in), c.in == c.sanitized);
  }
}

TEST(Utf8, FitKeepsWholeCharactersWithinTheLimit) {
  const std::string text = "ab\xC3\xA9\xE2\x82\xAC";  // a b e-acute euro: 2 + 2 + 3 bytes
  const struct { size_t limit, fit; } cases[] = {{0, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {6, 4}, {7, 7}, {50, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(Utf8Fit(text, c.limit), c.fit);
  }
  // A field of `size` bytes holds the fitting prefix of size - 1 bytes and its end.
  for (const auto& c : cases) {
    if (c.limit > 8) continue;
    SCOPED_TRACE(c.limit);
    char field[9];
    std::memset(field, 'x', sizeof field);
    CopyUtf8Field(field, c.limit + 1, text);
    EXPECT_EQ(std::string(field), text.substr(0, c.fit));
  }
}

TEST(Utf16, RoundTripsSurrogatePairsAndReplacesLoneSurrogates) {
  const std::string text = "x\xC3\xA9\xF0\x9F\x98\x80";
  const std::u16string units = Utf8ToUtf16(text);
  EXPECT_EQ(units, (std::u16string{u'x', 0x00E9, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(units), text);
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00, u'a', 0xD800}), kFffd + "a" + kFffd);
  EXPECT_EQ(Utf16BytesToUtf8(std::string("A\0\xAC\x20", 4), false), "A\xE2\x82\xAC");
  EXPECT_EQ(Utf16BytesToUtf8(std::string("\0A\x20", 3), true), "A" + kFffd);
}

TEST(Windows1252, MapsTheHighRangeBothWays) {
  EXPECT_EQ(Windows1252ToUtf8("\x80\x9F\xE9"), "\xE2\x82\xAC\xC5\xB8\xC3\xA9");
  // Undefined bytes: C1 controls by default, or the caller's replacement.
  EXPECT_EQ(Windows1252ToUtf8("\x81"), "\xC2\x81");
  EXPECT_EQ(Windows1252ToUtf8("\x81", kReplacementCharacter), kFffd);
  EXPECT_EQ(Utf8ToWindows1252("\xE2\x82\xAC\xC3\xA9\xE4\xB8\x80\xFF"), "\x80\xE9??");
}

TEST(CodePage, NamesFromFilesMapToNumbers) {
  const std::pair<const char*, int> cases[] = {
      {"ANSI_1251", 1251}, {"ansi_874", 874},     {"ANSI_932", 932},   {"DOS866", 866},
      {"CP1250", 1250},    {"Windows-1252", 1252}, {" 1253 ", 1253},   {"UTF-8", 65001},
      {"ISO8859-2", 28592}, {"ISO-8859-15", 28605}, {"BIG5", 950},      {"GB2312", 936},
      {"KSC5601", 949},    {"JOHAB", 1361},       {"Shift_JIS", 932},  {"MACINTOSH", 10000},
      {"ANSI_9999", 0},    {"", 0},                {"klingon", 0},
  };
  for (const auto& [name, cp] : cases) EXPECT_EQ(CodePageFromName(name), cp) << name;
}

TEST(CodePage, DecodesAndEncodesSingleAndDoubleByteTexts) {
  struct Case {
    int codePage;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},  // Привет
      {1250, "\x8A\xE8", "\xC5\xA0\xC4\x8D"},                                                  // Šč
      {1253, "\xC1", "\xCE\x91"},                                                              // Α
      {874, "\xA1", "\xE0\xB8\x81"},                                                           // ก
      {932, "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},                                   // 日本
      {936, "\xD6\xD0", "\xE4\xB8\xAD"},                                                       // 中
      {949, "\xC7\xD1", "\xED\x95\x9C"},                                                       // 한
      {950, "\xA4\xA4", "\xE4\xB8\xAD"},                                                       // 中
      {1252, "caf\xE9", "caf\xC3\xA9"},
      {65001, "ok", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_TRUE(IsSupportedCodePage(c.codePage));
    EXPECT_EQ(DecodeCodePage(c.bytes, c.codePage), c.utf8);
    EXPECT_EQ(EncodeCodePage(c.utf8, c.codePage), c.bytes);
  }
}

TEST(CodePage, UndefinedBytesAndMissingCharactersAreReplaced) {
  // A lead byte cut off at the end and a byte Windows-1253 does not define.
  EXPECT_EQ(DecodeCodePage("a\x93", 932), "a" + kFffd);
  EXPECT_EQ(DecodeCodePage("\xAA" "b", 1253), kFffd + "b");
  // Windows-1251 has no Greek capital alpha; invalid UTF-8 becomes '?' too.
  EXPECT_EQ(EncodeCodePage("\xCE\x91x\xFFy", 1251), "?x?y");
  // An unknown code page reads and writes as Windows-1252.
  EXPECT_FALSE(IsSupportedCodePage(4242));
  EXPECT_EQ(DecodeCodePage("\xE9", 4242), "\xC3\xA9");
  EXPECT_EQ(EncodeCodePage("\xC3\xA9", 4242), "\xE9");
}

}  // namespace

namespace lumetra::base {
namespace {

TEST(Base64, PadsThePartialGroupAndKeepsEveryByte) {
  // RFC 4648, section 10.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Base64Encode(in), out) << in;
  EXPECT_EQ(Base64Encode(std::string("\xFF\xFE\x00", 3)), "//4A");
}

}  // namespace
}  // namespace lumetra::base

TEST(PercentEncode, KeepsLettersDigitsAndTheGivenBytesOnly) {
  EXPECT_EQ(PercentEncode("/home/Zoë Rossi/a#b", "/-_.~"), "/home/Zo%C3%AB%20Rossi/a%23b");
  EXPECT_EQ(PercentEncode("C:/x y", "/:"), "C:/x%20y");
  EXPECT_EQ(PercentEncode("C:/x", "/"), "C%3A/x");
  EXPECT_EQ(PercentEncode(std::string_view("a\0b", 3), ""), "a%00b");
}

TEST(TextHelpers, CaseBlindEqualityAndTrimming) {
  EXPECT_TRUE(EqualsIgnoreCaseAscii("Section", "sECTION"));
  EXPECT_FALSE(EqualsIgnoreCaseAscii("Section", "Sections"));
  EXPECT_FALSE(EqualsIgnoreCaseAscii("\xC3\xA8", "\xC3\x88"));  // only ASCII letters fold
  EXPECT_EQ(AsciiLower("Foto_ÀB.JPG[z]@"), "foto_Àb.jpg[z]@");  // UTF-8 and punctuation stay
  EXPECT_EQ(AsciiLower(""), "");
  EXPECT_EQ(AsciiUpper("chiusini_àb.jpg[z]@\xff"), "CHIUSINI_àB.JPG[Z]@\xff");  // only a-z change
  EXPECT_EQ(AsciiUpper(""), "");
  const struct {
    const char* text;
    const char* lower;
  } letters[] = {
      {"\xC3\x89tages \xC3\x9C\xC3\x96", "\xC3\xA9tages \xC3\xBC\xC3\xB6"},  // Étages ÜÖ
      {"\xC3\x97\xC3\x9F", "\xC3\x97\xC3\x9F"},                                      // × and ß stay
      {"\xC5\x81\xC3\xB3d\xC5\xBA \xC5\xB9", "\xC5\x82\xC3\xB3d\xC5\xBA \xC5\xBA"},  // Łódź Ź
      {"\xC4\x8C\xC4\x8D\xC5\xB8", "\xC4\x8D\xC4\x8D\xC3\xBF"},                  // Čč Ÿ
      {"\xCE\xA3\xD0\x96\xD0\x81", "\xCF\x83\xD0\xB6\xD1\x91"},                  // Σ Ж Ё
      {"\xC3\x89\xC3", "\xC3\xA9\xC3"},                                                // cut sequence stays
      {"\xC1\x81\xE2\x82\xAC", "\xC1\x81\xE2\x82\xAC"},                            // overlong, three bytes
  };
  for (const auto& c : letters) EXPECT_EQ(Utf8Lower(c.text), c.lower) << c.text;
  EXPECT_EQ(TrimChars(" \t key = v \r", " \t\r"), "key = v");
  EXPECT_EQ(TrimChars(" \t\r", " \t\r"), "");
  EXPECT_EQ(TrimBlanks(" \t\r\n"), "");
  EXPECT_EQ(TrimBlanks(""), "");
  EXPECT_EQ(TrimBlanks("  a  b \r"), "a  b");
}

TEST(TextHelpers, TableLinesAndTheirFields) {
  using Fields = std::vector<std::string_view>;
  EXPECT_EQ(SplitFields("a\t\tb", '\t'), (Fields{"a", "", "b"}));
  EXPECT_EQ(SplitFields("", '\t'), (Fields{""}));
  EXPECT_EQ(SplitFields("a\t", '\t'), (Fields{"a", ""}));
  EXPECT_EQ(SplitFields("a,b", '\t'), (Fields{"a,b"}));

  // Numbers count the blank and comment lines passed over; CR LF and a last line
  // without its line end are read alike.
  std::vector<std::pair<size_t, std::string>> seen;
  ForEachTableLine("# head\r\nx\ty\r\n\n\r\n  # not a comment\n#z\nlast",
                   [&](size_t n, std::string_view line) { seen.emplace_back(n, std::string(line)); });
  const std::vector<std::pair<size_t, std::string>> want = {{2, "x\ty"}, {5, "  # not a comment"}, {7, "last"}};
  EXPECT_EQ(seen, want);
}

// Every character of Unicode's White_Space set goes from either end, in one to three
// bytes; a character that only shares a byte with one (U+00A1, U+200B) stays, and so
// does a white-space sequence cut short or a stray continuation byte.
TEST(UnicodeSpace, TrimsTheWhiteSpaceSetFromBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\u00a0 2 \u0085", "2"},
      {"\u1680\u2000\u200a2\u2028\u2029\u202f\u205f\u3000", "2"},
      {"\u00a12\u200b", "\u00a12\u200b"},
      {" a b ", "a b"},
      {" 2\xe3\x80", "2\xe3\x80"},
      {"\x80 2 ", "\x80 2"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(lumetra::base::TrimUnicodeSpace(text), want) << text;
  }
}
