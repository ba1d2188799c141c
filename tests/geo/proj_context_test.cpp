// A PROJ context of the geo layer finds PROJ's database where the platform keeps it (beside
// the program on Windows) and tells what went wrong in PROJ's own words.
#include "geo/proj_context.h"

#include <gtest/gtest.h>

namespace karvelo {
namespace {

TEST(ProjContextTest, TransformsUtmToGeographicDegrees) {
  ProjContext context;
  const ProjObject transform(
      proj_create_crs_to_crs(context.get(), "EPSG:32632", "EPSG:4326", nullptr));
  ASSERT_NE(transform, nullptr) << context.LastError();
  // WGS 84 / UTM zone 32N; EPSG:4326 gives latitude first.
  const PJ_COORD utm = proj_coord(691000, 5335000, 0, 0);
  const PJ_COORD degrees = proj_trans(transform.get(), PJ_FWD, utm);
  EXPECT_NEAR(degrees.v[0], 48.1395583, 1e-6);
  EXPECT_NEAR(degrees.v[1], 11.5675012, 1e-6);
  // The central meridian on the equator.
  const PJ_COORD origin = proj_trans(transform.get(), PJ_FWD, proj_coord(500000, 0, 0, 0));
  EXPECT_NEAR(origin.v[0], 0, 1e-9);
  EXPECT_NEAR(origin.v[1], 9, 1e-9);
  EXPECT_EQ(context.LastError(), "");
}

TEST(ProjContextTest, UnknownCodeFailsWithPrintedReason) {
  ProjContext context;
  const ProjObject crs(proj_create(context.get(), "EPSG:999999"));
  EXPECT_EQ(crs, nullptr);
  // PROJ's reason, without the name of its function.
  const std::string error = context.LastError();
  EXPECT_TRUE(error.starts_with("crs not found")) << error;
}

// Contexts are independent: one's failure is not another's.
TEST(ProjContextTest, ContextsKeepTheirOwnErrors) {
  ProjContext failing;
  ProjContext working;
  const ProjObject bad(proj_create(failing.get(), "EPSG:999999"));
  const ProjObject good(proj_create(working.get(), "EPSG:4326"));
  EXPECT_EQ(bad, nullptr);
  EXPECT_NE(good, nullptr);
  EXPECT_NE(failing.LastError(), "");
  EXPECT_EQ(working.LastError(), "");
}

}  // namespace
}  // namespace karvelo
