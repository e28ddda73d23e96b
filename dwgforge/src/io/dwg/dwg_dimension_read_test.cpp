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

// Calls f(ours, twin, kind of ours) for each dimension of kind K in the DXF twin of
// libredwg's example drawing of `version` (data/dwg/SOURCES.md, item 3), with the
// dimension our DWG read gives under its handle; returns how many, -1 without the
// shared files.
template <typename K, typename F>
int for_each_twin_dimension(const char* version, F f) {
  const testing::Twins twins = testing::example_twins(version);
  if (!twins.found) return -1;
  EXPECT_TRUE(twins.dwg && twins.dxf) << version;
  if (!twins.dwg || !twins.dxf) return 0;
  int seen = 0;
  for (std::size_t i = 0; i < twins.dxf->entity_count(); ++i) {
    const auto* theirs = twins.dxf->entity_at(i).get_if<Dimension>();
    const auto* twin = theirs != nullptr ? std::get_if<K>(&theirs->kind) : nullptr;
    if (twin == nullptr) continue;
    const Entity* e = twins.dwg->entity(theirs->base().common.handle);
    const auto* ours = e != nullptr ? e->get_if<Dimension>() : nullptr;
    const auto* kind = ours != nullptr ? std::get_if<K>(&ours->kind) : nullptr;
    EXPECT_NE(kind, nullptr) << version << " " << theirs->base().common.handle;
    if (kind == nullptr) continue;
    f(*ours, *twin, *kind);
    ++seen;
  }
  return seen;
}

// Before R2000 a dimension record holds neither a measurement nor its text layout:
// the linear dimensions of libredwg's R13 and R14 example drawings keep no measurement
// (their rotated ones measure far less than the distance of their points, as the R2000
// drawing shows), the middle-centre attachment and single line spacing, while their
// points are those of the DXF twins.
TEST(DwgDimensionRead, R13AndR14LinearDimensionsKeepNoMeasurement) {
  for (const char* version : {"r13", "r14"}) {
    const int seen = for_each_twin_dimension<DimensionLinear>(
        version, [version](const Dimension& ours, const DimensionLinear& twin, const DimensionLinear& linear) {
          EXPECT_LT(distance(linear.first_point, twin.first_point), 1e-9) << version;
          EXPECT_LT(distance(linear.second_point, twin.second_point), 1e-9) << version;
          EXPECT_EQ(ours.base().actual_measurement, 0.0) << version;
          EXPECT_EQ(ours.base().attachment_point, AttachmentPoint::MiddleCenter) << version;
          EXPECT_EQ(ours.base().line_spacing_style, 1) << version;
          EXPECT_EQ(ours.base().line_spacing_factor, 1.0) << version;
        });
    if (seen < 0) GTEST_SKIP() << "shared data not found";
    EXPECT_GE(seen, 4) << version;
  }
}

// An aligned dimension of R13 and R14 has no measurement in its record either: it
// measures the distance of its two points, those of the DXF twins (the example
// drawings hold one each).
TEST(DwgDimensionRead, R13AndR14AlignedDimensionsMeasureTheirPoints) {
  for (const char* version : {"r13", "r14"}) {
    const int seen = for_each_twin_dimension<DimensionAligned>(
        version, [version](const Dimension& ours, const DimensionAligned& twin, const DimensionAligned&) {
          const double expected = distance(twin.first_point, twin.second_point);
          EXPECT_GT(expected, 1.0) << version;
          EXPECT_NEAR(ours.base().actual_measurement, expected, 1e-9 * expected) << version;
        });
    if (seen < 0) GTEST_SKIP() << "shared data not found";
    EXPECT_GE(seen, 1) << version;
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
