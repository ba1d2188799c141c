#include "geo/calibration_area.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "geo/proj_context.h"

// The CRS builders (projected CRS of a conversion) are in PROJ's "experimental" API, stable
// since PROJ 6.
#include <proj_experimental.h>

namespace karvelo {
namespace {

constexpr double kDegree = 0.017453292519943295;

bool ContainsNoCase(std::string_view text, std::string_view part) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < part.size() && lower(text[at + i]) == lower(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

// Converts positions of one CRS to WGS 84, longitude first on both sides.
class ToWgs84 {
 public:
  ToWgs84(const ProjContext& context, PJ* from) {
    if (!from) return;
    const ProjObject wgs84(proj_create(context.get(), "EPSG:4326"));
    if (!wgs84) return;
    const ProjObject operation(
        proj_create_crs_to_crs_from_pj(context.get(), from, wgs84.get(), nullptr, nullptr));
    if (!operation) return;
    operation_.reset(proj_normalize_for_visualization(context.get(), operation.get()));
  }

  // `x` and `y`: longitude and latitude in degrees, or easting and northing in metres.
  std::optional<LatLon> operator()(double x, double y) const {
    if (!operation_) return std::nullopt;
    proj_errno_reset(operation_.get());
    const PJ_COORD out = proj_trans(operation_.get(), PJ_FWD, proj_coord(x, y, 0, 0));
    if (proj_errno(operation_.get()) != 0 || !std::isfinite(out.v[0]) || !std::isfinite(out.v[1])) {
      return std::nullopt;
    }
    return LatLon{out.v[1], out.v[0]};
  }

 private:
  ProjObject operation_;
};

// A projected CRS on `geographic` by `conversion`, in metres east and north.
ProjObject GridCrs(const ProjContext& context, PJ* geographic, PJ* conversion) {
  if (!geographic || !conversion) return {};
  const ProjObject axes(
      proj_create_cartesian_2D_cs(context.get(), PJ_CART2D_EASTING_NORTHING, "metre", 1.0));
  return ProjObject(proj_create_projected_crs(context.get(), "calibration grid", geographic,
                                              conversion, axes.get()));
}

// The transverse Mercator grid of the projection setup; nothing when it is incomplete.
ProjObject SetupConversion(const ProjContext& context, const ProjectionSetup& setup) {
  if (!setup.latitudeOrigin || !setup.longitudeOrigin || !setup.scale || !setup.falseEasting ||
      !setup.falseNorthing || *setup.scale <= 0) {
    return {};
  }
  return ProjObject(proj_create_conversion_transverse_mercator(
      context.get(), *setup.latitudeOrigin, *setup.longitudeOrigin, *setup.scale,
      *setup.falseEasting, *setup.falseNorthing, "Degree", kDegree, "Metre", 1.0));
}

// The conversions of one map, each made when a point first needs it.
class PointConverter {
 public:
  PointConverter(const OziMap& map, int datumCode)
      : map_(map),
        geographic_(proj_create(context_.get(), ("EPSG:" + std::to_string(datumCode)).c_str())),
        fromDegrees_(context_, geographic_.get()) {}

  std::optional<LatLon> operator()(const CalibrationPoint& point) {
    if (point.position) return fromDegrees_(point.position->lon, point.position->lat);
    const GridPosition& grid = *point.grid;
    const ToWgs84* from = nullptr;
    if (ContainsNoCase(map_.projection, "UTM") && grid.zone != 0) {
      from = &Grid(grid.zone * 2 + (grid.south ? 1 : 0), [&] {
        return ProjObject(proj_create_conversion_utm(context_.get(), grid.zone, !grid.south));
      });
    } else if (ContainsNoCase(map_.projection, "Transverse Mercator")) {
      from = &Grid(0, [&] { return SetupConversion(context_, map_.setup); });
    }
    if (!from) return std::nullopt;
    return (*from)(grid.easting, grid.northing);
  }

 private:
  template <class MakeConversion>
  const ToWgs84& Grid(int key, MakeConversion makeConversion) {
    auto found = grids_.find(key);
    if (found == grids_.end()) {
      const ProjObject conversion = makeConversion();
      const ProjObject crs = GridCrs(context_, geographic_.get(), conversion.get());
      found = grids_.try_emplace(key, context_, crs.get()).first;
    }
    return found->second;
  }

  const OziMap& map_;
  ProjContext context_;
  ProjObject geographic_;
  ToWgs84 fromDegrees_;
  std::map<int, ToWgs84> grids_;  // by UTM zone and side; 0: the projection setup's grid
};

}  // namespace

std::optional<GeoArea> CalibrationArea(const OziMap& map, int datumCode) {
  PointConverter convert(map, datumCode);
  std::vector<LatLon> positions;
  for (const CalibrationPoint& point : map.points) {
    if (!point.Usable()) continue;
    if (const std::optional<LatLon> position = convert(point)) positions.push_back(*position);
  }
  return AreaOf(positions);
}

}  // namespace karvelo
