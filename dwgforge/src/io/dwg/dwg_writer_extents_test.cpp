// The drawing extents that the DWG writer stores ($EXTMIN, $EXTMAX), for shared
// DXFs whose own header carries the extents that their producing program computed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

TEST(DwgWriterExtents, MatchTheSourceFilesOwnHeader) {
  // Each figure is the DXF file's own $EXTMIN / $EXTMAX header, as written by the
  // program that made it. The model spaces hold lines (groups.dxf: 13), 2D polylines
  // (small_r13.dxf: 16) and lines with block references inside them (frozen-off.dxf),
  // whose boxes are exact, so the extents written must agree.
  const struct {
    const char* file;
    Vector3 lo, hi;
  } cases[] = {
      {"data/dxf/gdal/frozen-off.dxf", {-153.0368033557784031, -93.3682766501970605, 0.0},
       {108.1587062067244034, 95.4947611198243749, 0.0}},
      {"data/dxf/ezdxf/groups.dxf", {115.536253636194, 175.298841059603, 0.0}, {317.879796682552, 233.567880794702, 0.0}},
      {"data/dxf/ezdxf/small_r13.dxf", {-0.1749972, -0.0108330000000001, 0.0},
       {1.424999599999999, 2.589161799999999, 0.0}},
  };
  for (const auto& c : cases) {
    LUMETRA_REQUIRE_SHARED(path, c.file);
    std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
    ASSERT_TRUE(read.has_value()) << c.file;
    for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
      read->version = v;
      read->header.extmin = {1e20, 1e20, 1e20};  // what was read must not decide
      read->header.extmax = {-1e20, -1e20, -1e20};
      auto out = write_dwg_document(*read);
      ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(out)) << c.file;
      DwgReader reader;
      reader.data = std::get<std::vector<std::uint8_t>>(out);
      auto back = read_dwg_document(reader);
      ASSERT_EQ(back.index(), 0u) << c.file;
      const HeaderVariables& h = std::get<0>(back).first.header;
      const std::string what = std::string(c.file) + " as " + std::string(dwg_version_code(v));
      for (int i = 0; i < 3; ++i) {
        const double tol = 1e-6 * (1.0 + std::abs((&c.hi.x)[i] - (&c.lo.x)[i]));
        EXPECT_NEAR((&h.extmin.x)[i], (&c.lo.x)[i], tol) << what << " min axis " << i;
        EXPECT_NEAR((&h.extmax.x)[i], (&c.hi.x)[i], tol) << what << " max axis " << i;
      }
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
