// OziExplorer map calibration files (.map, version 2.x): what Karvelo reads of them to check a
// calibration against its source and to tell where the map lies. The file itself is never
// rewritten; this is for checking only.
//
// Supported subset: the header line, the title, image and datum lines (lines 2, 3 and 5), the
// "Map Projection" and "Projection Setup" lines, up to 30 "PointNN" lines (pixel position and
// latitude/longitude in degrees and minutes, or a grid position with its zone), the moving
// map corners ("MMPXY", "MMPLL"), "MM1B" and "IWH". Other lines are skipped. Line ends may be
// CR LF, LF or CR; fields may carry spaces; the title may be UTF-8 or a Windows code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsutil/error.h"
#include "geo/geo_area.h"

namespace karvelo {

// A position on a grid (UTM or another transverse Mercator grid).
struct GridPosition {
  int zone = 0;  // 1..60; 0: the file gives none (a grid of the projection setup)
  bool south = false;
  double easting = 0;
  double northing = 0;
};

// One "PointNN" line that gives anything at all.
struct CalibrationPoint {
  int number = 0;                  // NN
  std::optional<double> x;         // pixels from the image's left edge
  std::optional<double> y;         // pixels from the image's top edge
  std::optional<LatLon> position;  // degrees in the file's datum (not necessarily WGS 84)
  std::optional<GridPosition> grid;

  // A point that ties a pixel to the earth.
  bool Usable() const { return x && y && (position || grid); }
};

// The parameters of a projection setup line that a transverse Mercator grid needs.
struct ProjectionSetup {
  std::optional<double> latitudeOrigin;
  std::optional<double> longitudeOrigin;
  std::optional<double> scale;
  std::optional<double> falseEasting;
  std::optional<double> falseNorthing;
};

struct PixelPoint {
  double x = 0;
  double y = 0;
};

struct PixelSize {
  int64_t width = 0;
  int64_t height = 0;
};

struct OziMap {
  std::string version;     // "2.2"
  std::string title;       // as the file has it: UTF-8 or a Windows code page
  std::string imageFile;   // likewise
  std::string datum;       // "WGS 84"; empty when the datum line names none
  std::string projection;  // "Latitude/Longitude", "UTM (Universal Transverse Mercator)"
  ProjectionSetup setup;
  std::vector<CalibrationPoint> points;  // in the file's order; blank point lines left out
  std::vector<PixelPoint> corners;       // MMPXY: the map's border in pixels
  std::vector<LatLon> cornerPositions;   // MMPLL: the same in WGS 84
  std::optional<double> metresPerPixel;  // MM1B
  std::optional<PixelSize> imageSize;    // IWH: the image the calibration was made for
};

// True when the first line says the text is a .map file of any version (a cheap sniff).
bool ClaimsOziMap(std::string_view bytes);

// Reads `bytes` as a .map file. A text that is not one (another format, another version,
// binary content, no datum line) is a kFormat error whose detail says why; an odd line inside
// a map is skipped, never fatal. The caller bounds `bytes` (the calibration limit, 1 MiB).
Result<OziMap> ParseOziMap(std::string_view bytes);

}  // namespace karvelo
