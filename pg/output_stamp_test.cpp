/*
 * Pins the stamp format byte for byte in both directions. Encoding is compared with literal lines,
 * decoding with single fields and by encoding the result again, and a stamp made now is matched by
 * pattern because its time changes.
 */
#include "pg/output_stamp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace pg {
namespace {

TEST(OutputStamp, EncodesRecordsByteForByte) {
  struct Case {
    ProvenanceStamp stamp;
    bool placeholder;
    std::string line;
  };
  // The values are positional: sw, ver, utc, build, prod, lic, sha, extra. Reordering the struct's
  // fields would silently move them, since most are strings.
  ProvenanceStamp full{"Lumetra", "1.5.11", "2024-05-06T07:08:09Z", "", "map-correction", "", "", {}};
  ProvenanceStamp withExtra = full;
  // Given out of order and with an empty "a", so the expected lines show b before c and no entry
  // for a.
  withExtra.extra = {{"c", "3"}, {"b", "two words"}, {"a", ""}};
  ProvenanceStamp withSha = withExtra;
  withSha.sha = "abc";
  const Case cases[] = {
      {{}, false, "AKP1"},
      {{}, true, "AKP1;sha=" + std::string(64, '0')},
      {{"", "", "", "", "map update", "", "", {}}, false, "AKP1;prod=map%20update"},
      {full, false, "AKP1;sw=Lumetra;ver=1.5.11;utc=2024-05-06T07:08:09Z;prod=map-correction"},
      {withExtra, true,
       "AKP1;sw=Lumetra;ver=1.5.11;utc=2024-05-06T07:08:09Z;prod=map-correction;sha=" + std::string(64, '0') +
           ";b=two%20words;c=3"},
      {withSha, true,
       "AKP1;sw=Lumetra;ver=1.5.11;utc=2024-05-06T07:08:09Z;prod=map-correction;sha=abc;b=two%20words;c=3"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeProvenanceStamp(c.stamp, c.placeholder), c.line);
}

TEST(OutputStamp, PercentEncoding) {
  EXPECT_EQ(PercentEncodeStampValue("a;b=c%"), "a%3Bb%3Dc%25");
  EXPECT_EQ(PercentEncodeStampValue("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(PercentEncodeStampValue("AZaz09+-./:_"), "AZaz09+-./:_");
  // The length is passed because the constructor from a plain literal would stop at the zero byte.
  EXPECT_EQ(PercentEncodeStampValue(std::string("\n\0", 2)), "%0A%00");
  std::string line = "x;";
  AppendStampField(line, "k", "");
  EXPECT_EQ(line, "x;");
}

TEST(OutputStamp, UtcTime) {
  EXPECT_EQ(FormatUtcTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatUtcTime(1714979289), "2024-05-06T07:08:09Z");
}

TEST(OutputStamp, MakeStampOfThisProgram) {
  const char* kTime = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z";
  EXPECT_THAT(MakeProvenanceStamp("map-correction"),
              ::testing::MatchesRegex(std::string("AKP1;sw=Lumetra;ver=[0-9]+\\.[0-9]+\\.[0-9]+;utc=") + kTime +
                                      ";prod=map-correction"));
  // MatchesRegex must match the entire text, so a pattern that ends with the time proves that no
  // prod entry follows.
  EXPECT_THAT(MakeProvenanceStamp(nullptr), ::testing::MatchesRegex(std::string(".*;utc=") + kTime));
  EXPECT_THAT(MakeProvenanceStamp(""), ::testing::MatchesRegex(std::string(".*;utc=") + kTime));
}

TEST(OutputStamp, DecodeTable) {
  const std::string base = "AKP1;sw=Lumetra;ver=1.5.11;utc=2026-12-16T02:44:32Z";
  // The newline ends the stamp, so "trailing text" is not read as part of the last value.
  const auto full = DecodeProvenanceStamp(base + ";prod=las;z=%41;sw=Again\ntrailing text");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->sw, "Again");  // a later item replaces an earlier one
  EXPECT_EQ(full->prod, "las");
  EXPECT_EQ(full->extra.at("z"), "A");
  // The encoder's own line decodes to the same record.
  EXPECT_EQ(EncodeProvenanceStamp(*DecodeProvenanceStamp(base + ";prod=las;;x=a%3Bb"), false),
            base + ";prod=las;x=a%3Bb");
  // The licence is a field of the record: it comes back between the product
  // and the digest, ahead of the further keys, whatever order it was read in.
  const auto licensed = DecodeProvenanceStamp(base + ";a=1;sha=f00;lic=CC-BY-4.0;prod=las");
  ASSERT_TRUE(licensed);
  EXPECT_EQ(licensed->lic, "CC-BY-4.0");
  EXPECT_EQ(licensed->extra.count("lic"), 0u);
  EXPECT_EQ(EncodeProvenanceStamp(*licensed, false), base + ";prod=las;lic=CC-BY-4.0;sha=f00;a=1");
  // In order: no ';' after the prefix, another prefix, no utc, an escape cut short, an item
  // without '=', an empty key, and an escape with digits that are not hex.
  for (const std::string& bad : std::vector<std::string>{"AKP1", "AKP2;sw=a;ver=b;utc=c", "AKP1;sw=Lumetra;ver=1.5.11", base + ";x=%4",
                                base + ";novalue", base + ";=v", base + ";x=%GG"}) {
    EXPECT_FALSE(DecodeProvenanceStamp(bad)) << bad;
  }
  // Lower-case hex is read although the encoder writes upper case, and '+' stays a plus instead of
  // becoming a space.
  EXPECT_EQ(PercentDecode("a+b%2f"), "a+b/");
  EXPECT_FALSE(PercentDecode("%"));
}

}  // namespace
}  // namespace pg
