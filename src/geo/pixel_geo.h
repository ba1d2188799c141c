// A source's pixels on the earth: its georeference turned, through PROJ, into WGS 84 degrees
// and back, and the projection its coordinate system is, as a calibration file names it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fsutil/error.h"
#include "geo/geo_area.h"
#include "imagekit/georeference.h"

namespace karvelo {

// A pixel position as georeference.h counts it: (0, 0) the top-left corner of the image.
struct PixelPoint {
  double x = 0;
  double y = 0;
};

// The source's projection where a calibration file has one; kNone is drawn as latitude and
// longitude.
struct MapProjection {
  enum class Kind { kNone, kLatLon, kMercator, kTransverseMercator, kUtm };
  Kind kind = Kind::kNone;
  // Degrees, the scale factor, and metres; what the file's setup line holds.
  double latitudeOrigin = 0;
  double longitudeOrigin = 0;
  double scale = 1;
  double falseEasting = 0;
  double falseNorthing = 0;
  int utmZone = 0;  // 1..60 for kUtm
  bool south = false;
};

// A position on a UTM zone's grid of WGS 84, in metres.
struct UtmGridPoint {
  double easting = 0;
  double northing = 0;
};

class PixelGeo {
 public:
  // Fails (kRefused) with the reason when the coordinate system is unknown to PROJ, names no
  // coordinate system, or cannot be turned into WGS 84.
  static Result<PixelGeo> Make(const GeoReference& geo);
  PixelGeo(PixelGeo&&) noexcept;
  PixelGeo& operator=(PixelGeo&&) noexcept;
  ~PixelGeo();

  // Nothing where the position lies outside what the coordinate system covers.
  std::optional<LatLon> LatLonOf(PixelPoint pixel) const;
  std::optional<PixelPoint> PixelOf(LatLon position) const;
  // Metres along the ellipsoid between two positions.
  double Distance(LatLon a, LatLon b) const;

  const MapProjection& Projection() const;
  // The position on the grid of the projection's UTM zone (kUtm only).
  std::optional<UtmGridPoint> UtmGridOf(LatLon position) const;

  struct State;  // PROJ's objects, kept out of this header

 private:
  explicit PixelGeo(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace karvelo
