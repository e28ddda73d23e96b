/*
 * Checks the water zones from picture to file without a network: scripted replies stand in for the
 * service, and GDAL decodes the JPEG again to look at its pixels. The cases follow the order of
 * the work, with reduction and averaging first, then the tool's input and schema, the file, and
 * finally a whole request with its failures. Most of them share a synthetic mosaic with origin
 * (1000, 2000) and 0.5 m per pixel, which makes the expected world coordinates easy to work out by
 * hand.
 */
#include "app/dense/water_zones.h"

#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/assistant/scripted_transport_test.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

// Filling every byte with 200 also sets alpha to 200, so all pixels count as photographed.
std::shared_ptr<PhotoMosaic> Mosaic(int w, int h) {
  auto m = std::make_shared<PhotoMosaic>();
  m->originX = 1000, m->originY = 2000, m->metresPerPixel = 0.5, m->width = w, m->height = h;
  m->pixels.assign(static_cast<size_t>(w) * h * 4, 200);
  m->stamp = "mosaic-1";
  return m;
}

// Binary mode keeps line endings as they are on disk, which the exact comparisons below depend on.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The three sizes cover a real reduction (k = 3), a side exactly at the limit (k = 1, nothing
// lost) and a mosaic far below it, which must not be enlarged.
TEST(WaterZones, ThePictureIsReducedToTheLongestSide) {
  struct Case {
    int w, h, pw, ph;
    double m;
  } cases[] = {{4000, 3000, 1334, 1000, 1.5}, {1568, 900, 1568, 900, 0.5}, {10, 7, 10, 7, 0.5}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    double m = 0;
    const auto jpeg = EncodeWaterZonesPicture(*Mosaic(c.w, c.h), 1568, w, h, m);
    ASSERT_GT(jpeg.size(), 100u) << c.w;
    // FF D8 is the marker a JPEG stream begins with.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);  // a JPEG
    EXPECT_EQ(w, c.pw);
    EXPECT_EQ(h, c.ph);
    EXPECT_DOUBLE_EQ(m, c.m);
  }
  int w = 0, h = 0;
  double m = 0;
  // A default mosaic has zero width and height, so Usable() turns it down before any encoding.
  EXPECT_TRUE(EncodeWaterZonesPicture(PhotoMosaic{}, 1568, w, h, m).empty());
}

// A block of the picture is the mean of its photo pixels only: those without
// a photo (alpha 0) do not darken it, and a block without any stays black.
TEST(WaterZones, ThePictureAveragesThePhotoPixelsOnly) {
  PhotoMosaic m;
  m.metresPerPixel = 1, m.width = 64, m.height = 32;
  m.pixels.assign(static_cast<size_t>(m.width) * m.height * 4, 0);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      uint8_t* p = &m.pixels[(static_cast<size_t>(y) * m.width + x) * 4];
      if (x >= 32) continue;            // the right half has no photo
      // A checkerboard: in the left half every second pixel is photographed. The others keep alpha
      // 0 and colour 0, so wrongly counting them would halve the mean.
      if ((x + y) % 2) p[0] = p[1] = p[2] = 200, p[3] = 255;  // half of each block, the rest without photo
    }
  int w = 0, h = 0;
  double mpp = 0;
  const auto jpeg = EncodeWaterZonesPicture(m, 16, w, h, mpp);  // k = 4
  ASSERT_FALSE(jpeg.empty());
  ASSERT_EQ(w, 16);
  ASSERT_EQ(h, 8);
  const char* name = "/vsimem/water_zones_test_decode.jpg";
  // FALSE leaves the bytes owned by jpeg, which therefore has to outlive the memory file. Closing
  // the handle does not remove the file; VSIUnlink does that after decoding.
  VSIFCloseL(VSIFileFromMemBuffer(name, const_cast<GByte*>(jpeg.data()), jpeg.size(), FALSE));
  GDALDatasetH ds = GDALOpen(name, GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  std::vector<uint8_t> red(static_cast<size_t>(w) * h);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, w, h, red.data(), w, h, GDT_Byte, 0, 0), CE_None);
  GDALClose(ds);
  VSIUnlink(name);
  // Picture pixel (2, 2) averages mosaic columns and rows 8 to 11, where 8 of the 16 pixels have a
  // photo. The tolerance of 8 allows for JPEG loss.
  EXPECT_NEAR(red[2 * w + 2], 200, 8);   // photo half: 200, not 100
  // Column 13 covers mosaic columns 52 to 55, well inside the half without photos. The border lies
  // at picture column 8, on the edge of a JPEG block, so it does not bleed into either sample.
  EXPECT_NEAR(red[2 * w + 13], 0, 8);    // no photo: black
}

// One input mixes good and bad parts: a vertex without usable coordinates, a polygon too short to
// keep and a zone that is a bare number. Only the pond must survive, with three of its four
// vertices.
TEST(WaterZones, ToolInputBecomesWorldZones) {
  const WaterZonesAnswer a = ParseWaterZones(
      R"({"water": true, "note": "a pond", "zones": [
            {"kind": "pond", "polygon": [{"x": 10, "y": 20}, {"x": 30, "y": 20}, {"x": "bad"}, {"x": 30, "y": 40.5}]},
            {"kind": "river", "polygon": [{"x": 1, "y": 1}, {"x": 2, "y": 2}]}, 7]})",
      1000, 2000, 0.5);
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(a.water);
  EXPECT_EQ(a.note, "a pond");
  ASSERT_EQ(a.zones.size(), 1u);  // the two-vertex polygon is left out
  ASSERT_EQ(a.zones[0].size(), 3u);
  EXPECT_DOUBLE_EQ(a.zones[0][0][0], 1005);
  EXPECT_DOUBLE_EQ(a.zones[0][0][1], 1990);
  // The third vertex kept is the fourth one sent, because the bad one before it is dropped: 40.5
  // pixels at 0.5 m are 20.25 m below the origin.
  EXPECT_DOUBLE_EQ(a.zones[0][2][1], 2000 - 20.25);
  // Water said without a usable zone is no water.
  const WaterZonesAnswer none =
      ParseWaterZones(R"({"water": true, "note": "", "zones": [{"polygon": [{"x": 1, "y": 1}, {"x": 2, "y": 2}]}]})",
                      0, 0, 1);
  // The answer was readable, so ok holds even though the claim of water is withdrawn.
  EXPECT_TRUE(none.ok);
  EXPECT_FALSE(none.water);
  // Valid JSON that is not an object fails just as broken JSON does.
  const WaterZonesAnswer bad = ParseWaterZones("[1, 2]", 0, 0, 1);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.code, "answer");
  EXPECT_EQ(bad.message, "the answer could not be read");
  // Parsing into plain json checks content only, since that type sorts its keys; order has to be
  // checked on the raw text.
  const auto tool = nlohmann::json::parse(WaterZonesTool());
  EXPECT_EQ(tool["name"], "report_water_zones");
  EXPECT_EQ(tool["input_schema"]["properties"]["zones"]["items"]["properties"]["polygon"]["items"]["required"],
            nlohmann::json::array({"x", "y"}));
  // The members keep their documented order.
  const std::string text = WaterZonesTool();
  // rfind with position 0 can match only at the start, so this tests that the text begins with the
  // given members.
  EXPECT_EQ(text.rfind(R"({"name":"report_water_zones","description":)", 0), 0u) << text;
  EXPECT_NE(text.find(R"("strict":true,"input_schema":{"type":"object","additionalProperties":false,"required":)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("properties":{"water":{"type":"boolean"},"zones":{"type":"array","items":{"type":"object")"),
            std::string::npos);
  EXPECT_NE(text.find(R"("properties":{"kind":{"type":"string","enum":["lake",)"), std::string::npos);
  EXPECT_NE(text.find(R"("polygon":{"type":"array","items":{"type":"object","additionalProperties":false,)"
                      R"("required":["x","y"],"properties":{"x":{"type":"number"},"y":{"type":"number"}}}}}}},)"
                      R"("note":{"type":"string"}}}})"),
            std::string::npos);
}

TEST(WaterZones, TheFileKeepsTheStampTheNoteOnOneLineAndTheZones) {
  TestFolder dir;
  const auto file = WaterZonesFilePath(dir / "prodotti");
  EXPECT_EQ(file.filename(), "water_zones.txt");
  // Nothing has been written yet, and a missing file reads as no stamp rather than as an error.
  EXPECT_FALSE(ReadWaterZonesStamp(file).has_value());
  WaterZonesAnswer a;
  a.ok = a.water = true;
  a.note = "a lake\nand a canal";
  a.zones = {{{1005.25, 1990}, {1015, 1990}, {1015, 1980.123456789012}}};
  ASSERT_TRUE(WriteWaterZonesFile(file, a, "mosaic-1"));
  // Compares the whole text, which fixes the line order, the note's line break turned into a
  // space, and 1980.123456789012 cut to twelve significant digits.
  EXPECT_EQ(ReadAll(file),
            "# stamp mosaic-1\n# Lumetra: the zones Velmo saw water in (densor --water-zones)\n# a lake and a canal\n"
            "water 1\nzone\n1005.25 1990\n1015 1990\n1015 1980.12345679\n");
  EXPECT_EQ(ReadWaterZonesStamp(file).value_or(""), "mosaic-1");
  // An answer without water is written as well, so its stamp still records which mosaic it belongs
  // to.
  WaterZonesAnswer dry;
  dry.ok = true;
  ASSERT_TRUE(WriteWaterZonesFile(file, dry, "mosaic-2"));
  EXPECT_EQ(ReadAll(file).find("zone"), ReadAll(file).find("zones Velmo"));  // no "zone" line
  EXPECT_NE(ReadAll(file).find("\nwater 0\n"), std::string::npos);
}

// Runs the full request first with a good reply, checking what was sent, and then once per kind of
// failure, checking the code and message a caller sees.
TEST(WaterZones, TheRequestAndItsAnswers) {
  AssistantRoute route;
  route.kind = 1;
  route.url = "https://service.example/v1/messages";
  route.bearerToken = "token";
  route.timeoutMs = 1000;
  const auto mosaic = Mosaic(64, 48);
  const std::string toolAnswer =
      R"({"content": [{"type": "tool_use", "id": "t1", "name": "report_water_zones", "input": {"water": true,
          "note": "un lago", "zones": [{"kind": "lake", "polygon": [{"x": 0, "y": 0}, {"x": 10, "y": 0},
          {"x": 10, "y": 10}]}]}}], "stop_reason": "tool_use"})";
  std::vector<ScriptedTransport::Seen> seen;
  auto transport = std::make_shared<ScriptedTransport>(std::deque<PostResult>{Answered(toolAnswer)}, &seen);
  const WaterZonesAnswer a = RequestWaterZones(route, transport, mosaic, "it_IT");
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_TRUE(a.water);
  ASSERT_EQ(a.zones.size(), 1u);
  // The second vertex is at pixel x = 10, so 1000 + 10 * 0.5. A mosaic of 64 x 48 is sent
  // unreduced, and the scale stays at 0.5.
  EXPECT_DOUBLE_EQ(a.zones[0][1][0], 1005);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].timeoutMs, 120000);  // never less
  EXPECT_EQ(seen[0].body["max_tokens"], 4000);
  const auto& content = seen[0].body["messages"][0]["content"];
  EXPECT_EQ(content[0]["source"]["media_type"], "image/jpeg");
  EXPECT_EQ(content[1]["text"], "The mosaic: 64 x 48 pixels, 0.5 m per pixel, north up. Write the note in Italian. "
                                "Call report_water_zones.");

  // In order: no reply at all, an error with its own code, an error body without one, a refusal,
  // and an ordinary text reply that skips the tool.
  struct Case {
    PostResult post;
    std::string code, message;
  } cases[] = {
      {PostResult{false, 0, {}, "timed out"}, "transport", "Velmo could not be reached: timed out"},
      {PostResult{true, 529, R"({"error": {"type": "overloaded_error", "message": "busy"}})", {}}, "overloaded_error",
       "Velmo answered 529: busy"},
      {PostResult{true, 500, R"({"nothing": 1})", {}}, "http", "Velmo answered 500"},
      {Answered(R"({"content": [{"type": "text", "text": "no"}], "stop_reason": "refusal"})"), "no_tool",
       "Velmo declined to answer"},
      {Answered(R"({"content": [{"type": "text", "text": "hm"}], "stop_reason": "end_turn"})"), "no_tool",
       "Velmo answered without the zones"},
  };
  for (const Case& c : cases) {
    // Each case gets its own transport, so its reply cannot be mixed up with another's.
    auto t = std::make_shared<ScriptedTransport>(std::deque<PostResult>{c.post});
    const WaterZonesAnswer f = RequestWaterZones(route, t, mosaic, "en");
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.code, c.code);
    EXPECT_EQ(f.message, c.message);
  }
  // An unusable mosaic must end the request before the transport is used, so the earlier transport
  // can be passed again.
  const WaterZonesAnswer noPicture = RequestWaterZones(route, transport, std::make_shared<PhotoMosaic>(), "en");
  EXPECT_EQ(noPicture.code, "picture");
}

}  // namespace
}  // namespace lumetra
