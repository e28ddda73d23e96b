/*
 * Pins the numeric format ids and phase keys of dataset requests. One test walks a table whose row
 * order is the expected numbering and checks both name lookups for each id; the other checks the
 * text keys of three import phases. Both also feed numbers outside the known range and expect a
 * fixed fallback.
 */
#include "pg/import/dataset_request.h"

#include <gtest/gtest.h>

namespace lumetra::photoimport {
namespace {

// Format ids are stored in requests and compared by the recognition: each id
// keeps its log name and the origin name of the orientation it makes.
TEST(DatasetRequest, FormatIdsNameTheirFormatAndOrigin) {
  const struct {
    int id;
    const char* name;
    const char* origin;
  } cases[] = {
      {kFormatTervo, "tervo", "tervo"},          {kFormatColmap, "colmap", "colmap"},
      {kFormatPix4d, "pix4d", "pix4d"},          {kFormatGeneric, "generic", "opk"},
      {kFormatMetashape, "metashape", "metashape"}, {kFormatOpals, "opals", "opals"},
      {kFormatLmtr, "lmtr", "lmtr"},             {kFormatQ3xt, "q3xt", "q3xt"},
      {kFormatOriva, "oriva", "oriva"},          {kFormatOrvs, "orvs", "orvs"},
      {kFormatVistel, "vistel", "vistel"},       {kFormatPardex, "pardex", "pardex"},
      {kFormatPhotoscan, "photoscan", "photoscan"}, {kFormatSatellite, "satellite", "satellite"},
      {kFormatImageStation, "imagestation", "imagestation"},
  };
  // The counter starts at 0 and steps once per row, so kFormatTervo must be 0 and
  // kFormatImageStation 14. A new format belongs at the end, and 15 below then stops being an
  // unknown id.
  for (int expected = 0; const auto& c : cases) {
    EXPECT_EQ(c.id, expected++) << c.name;
    EXPECT_EQ(DatasetFormatName(c.id), c.name);
    EXPECT_EQ(OrientationOrigin(c.id), c.origin);
  }
  for (int id : {-1, 15, 1000}) EXPECT_EQ(DatasetFormatName(id), "?") << id;
}

TEST(DatasetRequest, PhasesShowUnderTheirKeys) {
  EXPECT_STREQ(ImportPhaseKey(static_cast<int>(ImportPhase::Reading)), "lmtr.photo.phase.reading");
  EXPECT_STREQ(ImportPhaseKey(static_cast<int>(ImportPhase::Pairs)), "lmtr.photo.phase.pairs");
  EXPECT_STREQ(ImportPhaseKey(static_cast<int>(ImportPhase::CheckingPrepared)), "lmtr.photo.phase.checking_prepared");
  // Numbers below and above the known phases fall back to the general busy key.
  for (int phase : {-1, 6, 99}) EXPECT_STREQ(ImportPhaseKey(phase), "lmtr.photo.busy") << phase;
}

}  // namespace
}  // namespace lumetra::photoimport
