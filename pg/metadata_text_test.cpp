#include "pg/metadata_text.h"

#include <gtest/gtest.h>
#include "base/json.h"

#include <sstream>

#include "pg/exif_source.h"

namespace lumetra::pg {
namespace {

TEST(EpsgFromWkt, TakesOnlyTheOuterNodesAuthority) {
  struct Case {
    const char* wkt;
    std::optional<std::int32_t> code;
  } cases[] = {
      // WKT1 projected system: the inner GEOGCS authority is not taken.
      {R"(PROJCS["WGS 84 / UTM zone 32N",GEOGCS["WGS 84",DATUM["WGS_1984",)"
       R"(AUTHORITY["EPSG","6326"]],AUTHORITY["EPSG","4326"]],UNIT["metre",1],)"
       R"(AUTHORITY["EPSG","32632"]])",
       32632},
      // WKT2 with an identifier node at the end, on its own line.
      {"PROJCRS[\"ETRS89 / UTM 33N\",\n    BASEGEOGCRS[\"ETRS89\",ID[\"EPSG\",4258]],\n"
       "    ID[\"EPSG\",25833]]",
       25833},
      {R"(PROJCRS["x",BASEGEOGCRS["y",ID["EPSG",4258]],ID["ESRI",102100]])", std::nullopt},
      {R"(PROJCS["x",GEOGCS["y",AUTHORITY["EPSG","4326"]]])", std::nullopt},
      // Brackets inside a quoted name do not change the depth.
      {R"(PROJCS["odd ]] [[name",GEOGCS["g"],AUTHORITY["epsg","3004"]])", 3004},
      {R"(LOCAL_CS["plain"])", std::nullopt},
      {R"(PROJCS["x",AUTHORITY["EPSG","0"]])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(EpsgFromWkt(c.wkt), c.code) << c.wkt;
}

TEST(WktName, FirstQuotedText) {
  EXPECT_EQ(WktName(R"(PROJCS["Monte Mario / Italy zone 1",GEOGCS["x"]])"),
            "Monte Mario / Italy zone 1");
  EXPECT_EQ(WktName("PROJCS[no quotes]"), "");
  EXPECT_EQ(WktName("PROJCS[\"unterminated"), "");
}

TEST(PlanBounds, SmallestAndLargest) {
  const PlanBox box = PlanBounds({{3, -1}, {-2, 5}, {7, 0}});
  EXPECT_EQ(box.minX, -2);
  EXPECT_EQ(box.minY, -1);
  EXPECT_EQ(box.maxX, 7);
  EXPECT_EQ(box.maxY, 5);
}

TEST(JsonOptionalNumber, PresentNullAndWrongKind) {
  const auto j = nlohmann::json::parse(R"({"a": 3, "b": 2.5, "c": null, "d": "x"})");
  EXPECT_EQ(JsonOptionalNumber(j, "a"), 3.0);
  EXPECT_EQ(JsonOptionalNumber(j, "b"), 2.5);
  EXPECT_EQ(JsonOptionalNumber(j, "c"), std::nullopt);
  EXPECT_EQ(JsonOptionalNumber(j, "zz"), std::nullopt);
  EXPECT_THROW(JsonOptionalNumber(j, "d"), nlohmann::json::type_error);
}

TEST(ExifReader, DateTimeValues) {
  // A TIFF header at byte 8; values at offsets 16 (good), 48 (zeros), 80 (short).
  std::string file(200, '\0');
  file.replace(8 + 16, 20, std::string("2023:06:01 10:20:30\0", 20));
  file.replace(8 + 48, 20, std::string("0000:00:00 00:00:00\0", 20));
  file.replace(8 + 80, 19, std::string("2023:06:01 10:20:3\0", 19));
  file.replace(8 + 120, 20, std::string("2023-06-01 10:20:30\0", 20));
  std::istringstream stream(file);
  photoimport::ExifReader reader;
  reader.source.stream = &stream;
  reader.source.prefix.assign(file.begin(), file.begin() + 40);  // the first value straddles it
  reader.tiffBase = 8;
  EXPECT_EQ(reader.ReadDateTime({2, 20, 16}), "2023:06:01 10:20:30");
  EXPECT_EQ(reader.ReadDateTime({2, 20, 48}), "");
  EXPECT_EQ(reader.ReadDateTime({2, 19, 80}), "");   // 18 characters before the zero
  EXPECT_EQ(reader.ReadDateTime({2, 20, 120}), "");  // wrong separators
  EXPECT_EQ(reader.ReadDateTime({7, 20, 16}), "");   // not ASCII
  EXPECT_EQ(reader.ReadDateTime({2, 18, 16}), "");
  EXPECT_EQ(reader.ReadDateTime({2, 20, 190}), "");  // beyond the end of the file
}

TEST(ExifSource, ReadsFromThePrefixOrTheStream) {
  std::istringstream stream("abcdefghij");
  photoimport::ExifSource source{&stream, {'A', 'B', 'C'}};
  char buf[4] = {};
  ASSERT_TRUE(source.ReadAt(1, buf, 2));
  EXPECT_EQ(std::string(buf, 2), "BC");  // wholly inside the prefix
  ASSERT_TRUE(source.ReadAt(2, buf, 3));
  EXPECT_EQ(std::string(buf, 3), "cde");
  EXPECT_FALSE(source.ReadAt(-1, buf, 1));
  EXPECT_FALSE(source.ReadAt(8, buf, 4));
  ASSERT_TRUE(source.ReadAt(0, buf, 1));  // the stream recovers after a short read
}

}  // namespace
}  // namespace lumetra::pg
