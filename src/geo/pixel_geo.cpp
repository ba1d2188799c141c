/*
 * Turns pixels of a georeferenced image into WGS 84 positions and back with PROJ. A pixel goes
 * through the affine transform to model coordinates and on through toWgs84; the way back runs
 * toWgs84 in reverse and then the inverted transform. Make builds the operations once and refuses
 * what it cannot convert, so the query methods find them ready in State. MakeOperations also works
 * out which projection a calibration file can name. PROJ objects are not meant for two threads at
 * once, which goes for the const methods here too.
 */
#include "geo/pixel_geo.h"

#include <cmath>
#include <string_view>

#include "geo/proj_context.h"

namespace karvelo {

// Members are destroyed in reverse order of declaration, so `context` must stay first.
struct PixelGeo::State {
  ProjContext context;  // outlives the objects below, made in it
  ProjObject toWgs84;   // source CRS to WGS 84, longitude first
  ProjObject toUtm;     // WGS 84 to the UTM zone's grid (kUtm only)
  ProjObject ellipsoid;
  PixelToModel transform;
  PixelToModel inverse;  // model position to pixel position
  MapProjection projection;
};

namespace {

constexpr double kPi = 3.14159265358979323846;

// The first 60 characters of a CRS text, for a message.
std::string Shortened(std::string_view text) {
  constexpr size_t kShown = 60;
  if (text.size() <= kShown) return std::string(text);
  return std::string(text.substr(0, kShown)) + "...";
}

Error Refused(std::string detail) {
  return MakeError(ErrorCode::kRefused, {}, std::move(detail));
}

// The value of the conversion's parameter with EPSG code `code`, in degrees for angles and
// metres for lengths; nothing when the conversion has none.
std::optional<double> Parameter(PJ_CONTEXT* context, PJ* conversion, std::string_view code) {
  const int count = proj_coordoperation_get_param_count(context, conversion);
  for (int i = 0; i < count; ++i) {
    const char* paramCode = nullptr;
    const char* category = nullptr;
    double value = 0;
    double factor = 1;
    if (!proj_coordoperation_get_param(context, conversion, i, nullptr, nullptr, &paramCode,
                                       &value, nullptr, &factor, nullptr, nullptr, nullptr,
                                       &category) ||
        paramCode == nullptr || code != paramCode) {
      continue;
    }
    const bool angle = category != nullptr && std::string_view(category) == "angular";
    // The factor leads to SI units, radians for angles: 9 degrees times 0.0174533 is 0.15708,
    // turned back into 9. A length of 1000 with factor 0.3048 gives 304.8 metres.
    return angle ? value * factor * 180 / kPi : value * factor;
  }
  return std::nullopt;
}

// UTM is Transverse Mercator with the UTM zone's fixed setup.
void MarkUtm(MapProjection& projection) {
  // Zone 1 is centred on -177 degrees and the next ones follow 6 degrees apart: 9 gives (9 + 183)
  // / 6 = 32, while 10 gives 32.17 and stays Transverse Mercator. The tolerance absorbs rounding
  // from the trip through radians.
  const double zone = (projection.longitudeOrigin + 183) / 6;
  const bool whole = std::fabs(zone - std::round(zone)) < 1e-9 && zone >= 1 && zone <= 60;
  const bool northing = projection.falseNorthing == 0 || projection.falseNorthing == 10000000;
  if (whole && northing && projection.latitudeOrigin == 0 &&
      std::fabs(projection.scale - 0.9996) < 1e-12 && projection.falseEasting == 500000) {
    projection.kind = MapProjection::Kind::kUtm;
    projection.utmZone = static_cast<int>(std::round(zone));
    projection.south = projection.falseNorthing != 0;
  }
}

// The projection of a projected CRS: Transverse Mercator (and UTM), Mercator with one standard
// parallel at the equator, and the spherical Mercator of web maps, which the file can only
// call Mercator; everything else is kNone.
MapProjection ProjectionOfConversion(PJ_CONTEXT* context, PJ* conversion) {
  MapProjection projection;
  const char* code = nullptr;
  if (!proj_coordoperation_get_method_info(context, conversion, nullptr, nullptr, &code) ||
      code == nullptr) {
    return projection;
  }
  const std::string_view method(code);
  // EPSG method codes: 9807 is Transverse Mercator, 9804 Mercator with one standard parallel, 1024
  // the web maps' Mercator.
  const bool transverse = method == "9807";
  if (!transverse && method != "9804" && method != "1024") return projection;
  const std::optional<double> lon0 = Parameter(context, conversion, "8802");
  const std::optional<double> easting = Parameter(context, conversion, "8806");
  const std::optional<double> northing = Parameter(context, conversion, "8807");
  if (!lon0 || !easting || !northing) return projection;
  // Latitude origin and scale get neutral defaults, as a method need not list them. The kind is
  // set after the required values are in, so the returns above leave it at its default.
  projection.latitudeOrigin = Parameter(context, conversion, "8801").value_or(0);
  projection.longitudeOrigin = *lon0;
  projection.scale = Parameter(context, conversion, "8805").value_or(1);
  projection.falseEasting = *easting;
  projection.falseNorthing = *northing;
  projection.kind = transverse ? MapProjection::Kind::kTransverseMercator
                               : MapProjection::Kind::kMercator;
  if (transverse) MarkUtm(projection);
  return projection;
}

MapProjection ProjectionOf(PJ_CONTEXT* context, PJ* crs) {
  switch (proj_get_type(crs)) {
    // A bound CRS wraps another one together with a transformation to a hub CRS; the projection is
    // that of the one inside.
    case PJ_TYPE_BOUND_CRS: {
      ProjObject base(proj_get_source_crs(context, crs));
      return base ? ProjectionOf(context, base.get()) : MapProjection{};
    }
    case PJ_TYPE_GEOGRAPHIC_2D_CRS:
    case PJ_TYPE_GEOGRAPHIC_3D_CRS:
      return {MapProjection::Kind::kLatLon};
    case PJ_TYPE_PROJECTED_CRS: {
      ProjObject conversion(proj_crs_get_coordoperation(context, crs));
      return conversion ? ProjectionOfConversion(context, conversion.get()) : MapProjection{};
    }
    default:
      return {};
  }
}

// WGS 84 degrees to `target`, longitude and easting first.
ProjObject OperationBetween(PJ_CONTEXT* context, PJ* source, PJ* target) {
  ProjObject operation(proj_create_crs_to_crs_from_pj(context, source, target, nullptr, nullptr));
  if (!operation) return nullptr;
  // EPSG:4326 itself puts latitude first. The normalised copy swaps axes where needed, so that x
  // is longitude or easting on both sides.
  return ProjObject(proj_normalize_for_visualization(context, operation.get()));
}

std::optional<PixelToModel> Inverse(const PixelToModel& t) {
  // A zero determinant means the pixel axes fall on one line or a point, so there is no way back.
  const double det = t.a * t.e - t.b * t.d;
  if (!std::isfinite(det) || det == 0) return std::nullopt;
  PixelToModel inverse{t.e / det, -t.b / det, 0, -t.d / det, t.a / det, 0};
  // The shift is worked out once the 2x2 part is inverted. With a = 2, e = -2, c = 100, f = 500
  // and no turn, the inverse has a = 0.5, e = -0.5, c = -50, f = 250, and (100, 500) returns to
  // pixel (0, 0).
  inverse.c = -(inverse.a * t.c + inverse.b * t.f);
  inverse.f = -(inverse.d * t.c + inverse.e * t.f);
  return inverse;
}

PJ_COORD Apply(const PixelToModel& t, double x, double y) {
  return proj_coord(t.a * x + t.b * y + t.c, t.d * x + t.e * y + t.f, 0, 0);
}

// PROJ marks a failed conversion with HUGE_VAL coordinates, which this catches.
bool Finite(const PJ_COORD& c) {
  return std::isfinite(c.xy.x) && std::isfinite(c.xy.y);
}

Result<void> MakeOperations(PixelGeo::State& state, const std::string& crsText) {
  PJ_CONTEXT* context = state.context.get();
  ProjObject crs(proj_create(context, crsText.c_str()));
  if (!crs) {
    return Refused("the coordinate system '" + Shortened(crsText) + "' is unknown (" +
                   state.context.LastError() + ")");
  }
  // proj_create also accepts pipelines and other objects that are no CRS.
  if (!proj_is_crs(crs.get())) {
    std::string text = "'";
    text += Shortened(crsText);
    text += "' is not a coordinate system";
    return Refused(text);
  }
  ProjObject wgs84(proj_create(context, "EPSG:4326"));
  if (wgs84) state.toWgs84 = OperationBetween(context, crs.get(), wgs84.get());
  state.ellipsoid.reset(proj_create(context, "+proj=longlat +ellps=WGS84"));
  if (!state.toWgs84 || !state.ellipsoid) {
    return Refused("the coordinate system '" + Shortened(crsText) +
                   "' cannot be turned into WGS 84 (" + state.context.LastError() + ")");
  }
  state.projection = ProjectionOf(context, crs.get());
  if (state.projection.kind == MapProjection::Kind::kUtm && wgs84) {
    // The grid is that of WGS 84 even when the source's UTM uses another datum, since the file's
    // positions are WGS 84. Zone 32 north is EPSG:32632, south EPSG:32732.
    const int code = (state.projection.south ? 32700 : 32600) + state.projection.utmZone;
    ProjObject utm(proj_create(context, ("EPSG:" + std::to_string(code)).c_str()));
    if (utm) state.toUtm = OperationBetween(context, wgs84.get(), utm.get());
    // Without the operation no grid positions can be given, so the projection is not called UTM
    // either.
    if (!state.toUtm) state.projection = {};
  }
  return Ok();
}

}  // namespace

PixelGeo::PixelGeo(std::unique_ptr<State> state) : state_(std::move(state)) {}
PixelGeo::PixelGeo(PixelGeo&&) noexcept = default;
PixelGeo& PixelGeo::operator=(PixelGeo&&) noexcept = default;
PixelGeo::~PixelGeo() = default;

// An object is returned only once the inverse, toWgs84 and the ellipsoid exist, so the methods
// below use them unchecked; toUtm may be missing.
Result<PixelGeo> PixelGeo::Make(const GeoReference& geo) {
  if (geo.crs.empty()) return Refused("the source names no coordinate system");
  auto state = std::make_unique<State>();
  state->transform = geo.transform;
  const std::optional<PixelToModel> inverse = Inverse(geo.transform);
  if (!inverse) return Refused("the georeference maps the image onto a line");
  state->inverse = *inverse;
  if (Result<void> made = MakeOperations(*state, geo.crs); !made) return std::move(made).error();
  return PixelGeo(std::move(state));
}

std::optional<LatLon> PixelGeo::LatLonOf(PixelPoint pixel) const {
  const PJ_COORD out = proj_trans(state_->toWgs84.get(), PJ_FWD,
                                  Apply(state_->transform, pixel.x, pixel.y));
  if (!Finite(out) || std::fabs(out.xy.y) > 90 || std::fabs(out.xy.x) > 180) return std::nullopt;
  // x is longitude and y latitude, the reverse of LatLon's order.
  return LatLon{out.xy.y, out.xy.x};
}

std::optional<PixelPoint> PixelGeo::PixelOf(LatLon position) const {
  const PJ_COORD model = proj_trans(state_->toWgs84.get(), PJ_INV,
                                    proj_coord(position.lon, position.lat, 0, 0));
  if (!Finite(model)) return std::nullopt;
  // The result is not limited to the image: a position outside it gives negative or too large
  // pixels.
  const PJ_COORD pixel = Apply(state_->inverse, model.xy.x, model.xy.y);
  return PixelPoint{pixel.xy.x, pixel.xy.y};
}

double PixelGeo::Distance(LatLon a, LatLon b) const {
  // proj_lp_dist wants radians and returns metres along the geodesic.
  const double toRadians = kPi / 180;
  return proj_lp_dist(state_->ellipsoid.get(),
                      proj_coord(a.lon * toRadians, a.lat * toRadians, 0, 0),
                      proj_coord(b.lon * toRadians, b.lat * toRadians, 0, 0));
}

const MapProjection& PixelGeo::Projection() const {
  return state_->projection;
}

// Gives nothing unless the projection is kUtm, the case in which toUtm is made.
std::optional<UtmGridPoint> PixelGeo::UtmGridOf(LatLon position) const {
  if (!state_->toUtm) return std::nullopt;
  const PJ_COORD out =
      proj_trans(state_->toUtm.get(), PJ_FWD, proj_coord(position.lon, position.lat, 0, 0));
  if (!Finite(out)) return std::nullopt;
  return UtmGridPoint{out.xy.x, out.xy.y};
}

}  // namespace karvelo
