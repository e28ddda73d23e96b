#include "app/triangulation/georef_offer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/json.h"

#include "app/foundation/translate.h"
#include "tests/support/test_folder.h"

namespace lumetra::triangulation {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::int64_t kSecond = 1'000'000'000;

TEST(GeorefOffer, ResidualLineInCentimetresOrMetres) {
  const struct {
    const char* georef;
    const char* text;
  } cases[] = {
      {R"({"residuals": {"rmsCalcoloM": {"e": 0.03, "n": 0.04}}})", "5.0 cm"},
      {R"({"residuals": {"rmsCalcoloM": {"e": 1.2, "n": 0.5}}})", "1.30 m"},
      {R"({"residuals": {"rmsCalcoloM": {"e": 0.6, "n": 0.8}}})", "1.00 m"},
      {R"({"residuals": {"rmsCalcoloM": {"e": "0.1", "n": 0.1}}})", ""},
      {R"({"residuals": {"rmsMedio": 0.2}})", ""},
      {R"({"residuals": 3})", ""},
      {R"({})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GeorefResidualText(json::parse(c.georef)), c.text) << c.georef;
}

TEST(GeorefOffer, OperationLineFillsTheFormat) {
  EXPECT_EQ(FormatGeorefOperation("%s to %s, computed on %s by %s.", "System assignment", "EPSG:32633", "2025-06-01",
                                  "-"),
            "System assignment to EPSG:32633, computed on 2025-06-01 by -.");
  const std::string longLabel(3000, 'x');
  EXPECT_EQ(FormatGeorefOperation("%s%s%s%s", longLabel.c_str(), "", "", "").size(), 1023u);
}

class GeorefOfferPoll : public ::testing::Test {
 protected:
  void Write(const std::string& computedAt, const json& extra = json::object(), int touch = 0) {
    json root{{"id", "p"},
              {"revision", 1},
              {"georef",
               {{"status", "calcolata"},
                {"operation", "assegnazione"},
                {"computedAt", computedAt},
                {"computedBy", ""},
                {"targetCrs", {{"horizontal", "EPSG:32633"}}},
                {"residuals", {{"rmsCalcoloM", {{"e", 0.03}, {"n", 0.04}}}}}}}};
    root.update(extra);
    WriteWholeFile(file(), root.dump());
    // Each writing gets its own time, as the operator's writings would.
    fs::last_write_time(file(), fs::file_time_type::clock::now() + std::chrono::seconds(++writes + touch));
  }
  fs::path file() const { return dir / "stereo-project.json"; }
  bool Poll() { return PollGeorefOffer(offer, dir.path(), now += 2 * kSecond); }

  TestFolder dir;
  GeorefOffer offer;
  std::int64_t now = 100 * kSecond;
  int writes = 0;
};

TEST_F(GeorefOfferPoll, OfferedOnceWithItsLinesAndPutOffUntilANewComputation) {
  EXPECT_FALSE(Poll());  // no metafile: nothing, and the empty key
  EXPECT_TRUE(offer.fileKey.empty());
  Write("2025-06-01T10:20:00Z");
  // Within 2 s of the last poll the file is not looked at.
  EXPECT_FALSE(PollGeorefOffer(offer, dir.path(), now + kSecond));
  ASSERT_TRUE(Poll());
  EXPECT_TRUE(offer.offered);
  EXPECT_EQ(offer.operationLine,
            FormatGeorefOperation(Translate("lmtr.georef.op_fmt"), Translate("lmtr.georef.op.assegnazione"),
                                  "EPSG:32633", "2025-06-01", "-"));
  EXPECT_NE(offer.operationLine.find("2025-06-01 "), std::string::npos);
  EXPECT_NE(offer.residualLine.find("5.0 cm"), std::string::npos);
  // The same file: the offer stays as it is.
  EXPECT_FALSE(Poll());
  EXPECT_TRUE(offer.offered);

  PutOffGeorefOffer(offer);
  EXPECT_FALSE(offer.offered);
  Write("2025-06-01T10:20:00Z");  // written again, the same computation
  EXPECT_FALSE(Poll());
  EXPECT_FALSE(offer.offered);
  Write("2025-06-02T08:00:00Z");
  EXPECT_TRUE(Poll());
  EXPECT_TRUE(offer.offered);
}

// A project folder whose name is not UTF-8 (a Latin-1 "\xe9" copied from
// another system) is watched like any other.
TEST_F(GeorefOfferPoll, AProjectFolderWhoseNameIsNotUtf8IsWatched) {
  Write("2025-06-01T10:20:00Z");
  const fs::path odd = dir / "progetto_\xe9";
  fs::create_directories(odd);
  fs::copy_file(file(), odd / "stereo-project.json");
  EXPECT_TRUE(PollGeorefOffer(offer, odd, now += 2 * kSecond));
  EXPECT_TRUE(offer.offered);
  EXPECT_EQ(offer.fileKey.rfind((odd / "stereo-project.json").native() + "|", 0), 0u) << offer.fileKey;
  EXPECT_FALSE(PollGeorefOffer(offer, odd, now += 2 * kSecond));  // the same file
  EXPECT_TRUE(offer.offered);
}

TEST_F(GeorefOfferPoll, PutOffWithoutComputedAtStaysPutOff) {
  Write("");
  ASSERT_TRUE(Poll());
  PutOffGeorefOffer(offer);
  Write("");  // the companion writes the file again, the computation unchanged
  EXPECT_FALSE(Poll());
  EXPECT_FALSE(offer.offered);
}

TEST_F(GeorefOfferPoll, NothingOfferedWhenAppliedOrNotComputedOrUnreadable) {
  Write("2025-06-01T10:20:00Z", {{"extensions", {{"lumetra", {{"georefApplied", {{"computedAt", "2025-06-01T10:20:00Z"}}}}}}}});
  EXPECT_FALSE(Poll());
  // Applied elsewhere only: still this program's to apply.
  Write("2025-06-01T10:20:00Z", {{"extensions", {{"other", {{"georefApplied", {{"computedAt", "2025-06-01T10:20:00Z"}}}}}}}});
  EXPECT_TRUE(Poll());
  WriteWholeFile(file(), R"({"georef": {"status": "bozza", "computedAt": "x"}})");
  fs::last_write_time(file(), fs::file_time_type::clock::now() + std::chrono::seconds(60));
  EXPECT_FALSE(Poll());
  EXPECT_FALSE(offer.offered);  // a changed file hides the offer on screen
  WriteWholeFile(file(), "{\"georef\": {\"status\": \"calcolata\"");
  fs::last_write_time(file(), fs::file_time_type::clock::now() + std::chrono::seconds(70));
  EXPECT_FALSE(Poll());
  // After an application the key is forgotten and the file read again.
  Write("2025-07-01T00:00:00Z", json::object(), 80);
  EXPECT_TRUE(Poll());
  ForgetGeorefOffer(offer);
  EXPECT_TRUE(offer.fileKey.empty());
  EXPECT_TRUE(Poll());
}

}  // namespace
}  // namespace lumetra::triangulation
