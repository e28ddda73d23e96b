// Dimensions read from real DWG files keep their points where the DXF form has them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

double distance(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// A radius dimension's centre (DXF 10, the model's angle vertex) is the centre of
// the circle or arc it measures, and its definition point (DXF 15) lies on that curve:
// in libredwg's TS1.dwg (R2000, one radius dimension of a circle) and in LibreCAD's
// dynblock_r2018.dwg (three, of circles and an arc).
TEST(DwgDimensionRead, RadiusDimensionsKeepTheirCentre) {
  const struct {
    const char* file;
    int radius_dimensions;
  } cases[] = {{"data/dwg/libredwg/2000/TS1.dwg", 1}, {"data/dwg/librecad/dynblock_r2018.dwg", 3}};
  for (const auto& c : cases) {
    LUMETRA_REQUIRE_SHARED(path, c.file);
    const auto doc = testing::read_dwg_file(path);
    ASSERT_TRUE(doc) << c.file;
    int seen = 0;
    for (std::size_t i = 0; i < doc->entity_count(); ++i) {
      const auto* d = doc->entity_at(i).get_if<Dimension>();
      const auto* r = d != nullptr ? std::get_if<DimensionRadius>(&d->kind) : nullptr;
      if (r == nullptr) continue;
      ++seen;
      bool centred = false;
      for (std::size_t k = 0; k < doc->entity_count() && !centred; ++k) {
        const Entity& e = doc->entity_at(k);
        if (const auto* ci = e.get_if<Circle>()) {
          centred = distance(ci->center, r->angle_vertex) < 1e-9 &&
                    std::abs(distance(ci->center, r->definition_point) - ci->radius) < 1e-9;
        } else if (const auto* a = e.get_if<Arc>()) {
          centred = distance(a->center, r->angle_vertex) < 1e-9 &&
                    std::abs(distance(a->center, r->definition_point) - a->radius) < 1e-9;
        }
      }
      EXPECT_TRUE(centred) << c.file << " dimension " << d->base().common.handle;
    }
    EXPECT_EQ(seen, c.radius_dimensions) << c.file;
  }
}

// Before R2000 a dimension record holds neither a measurement nor its text layout:
// the linear dimensions of libredwg's R13 and R14 example drawings (data/dwg/SOURCES.md,
// item 3) keep no measurement (their rotated ones measure far less than the distance of
// their points, as the R2000 drawing shows), the middle-centre attachment and single
// line spacing, while their points are those of the DXF twins.
TEST(DwgDimensionRead, R13AndR14LinearDimensionsKeepNoMeasurement) {
  for (const char* version : {"r13", "r14"}) {
    const testing::Twins twins = testing::example_twins(version);
    if (!twins.found) GTEST_SKIP() << "shared data not found";
    ASSERT_TRUE(twins.dwg && twins.dxf) << version;
    int seen = 0;
    for (std::size_t i = 0; i < twins.dxf->entity_count(); ++i) {
      const auto* theirs = twins.dxf->entity_at(i).get_if<Dimension>();
      const auto* twin = theirs != nullptr ? std::get_if<DimensionLinear>(&theirs->kind) : nullptr;
      if (twin == nullptr) continue;
      const Entity* e = twins.dwg->entity(theirs->base().common.handle);
      const auto* ours = e != nullptr ? e->get_if<Dimension>() : nullptr;
      ASSERT_NE(ours, nullptr) << version;
      const auto* linear = std::get_if<DimensionLinear>(&ours->kind);
      ASSERT_NE(linear, nullptr) << version;
      EXPECT_LT(distance(linear->first_point, twin->first_point), 1e-9) << version;
      EXPECT_LT(distance(linear->second_point, twin->second_point), 1e-9) << version;
      EXPECT_EQ(ours->base().actual_measurement, 0.0) << version;
      EXPECT_EQ(ours->base().attachment_point, AttachmentPoint::MiddleCenter) << version;
      EXPECT_EQ(ours->base().line_spacing_style, 1) << version;
      EXPECT_EQ(ours->base().line_spacing_factor, 1.0) << version;
      ++seen;
    }
    EXPECT_GE(seen, 4) << version;
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
