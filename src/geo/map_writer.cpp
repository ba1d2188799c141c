/*
 * Turns a MapFileContent into the text of a calibration file. MapFileText writes the lines from
 * top to bottom and leaves the point, projection and corner lines to helpers that read the same
 * content. The order counts, since ParseOziMap finds the title, image and datum by the position of
 * their lines. Decimals come from std::to_chars or integer arithmetic, so no locale can change the
 * point.
 */
#include "geo/map_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace karvelo {
namespace {

constexpr const char* kEndOfLine = "\r\n";
// Minutes of arc are written with 7 decimals (0.2 mm on the ground), degrees with 8 (1 mm):
// far below a pixel, and coarse enough that the last bit of PROJ's arithmetic, which may differ
// between systems' maths libraries, almost never changes a digit.
constexpr int kMinuteDecimals = 7;
constexpr int64_t kMinuteUnits = 10000000;  // 10^kMinuteDecimals
constexpr int kDegreeDecimals = 8;

// `value` with `decimals` decimals and a point; never "-0.00".
std::string Fixed(double value, int decimals) {
  char text[64];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  // A value too long for the buffer, such as 1e70 with its 71 digits, is written as a plain 0
  // rather than cut off.
  if (error != std::errc()) return "0";
  std::string written(text, end);
  // -0.0004 with 3 decimals comes out as "-0.000": nothing but minus, zeros and point, so the sign
  // goes. "-0.500" holds a 5 and keeps it.
  if (written.front() == '-' && written.find_first_not_of("-0.") == std::string::npos) {
    written.erase(0, 1);
  }
  return written;
}

// "45,30.1234567,N": whole degrees, minutes and the hemisphere letter of `value`.
std::string DegreesMinutes(double value, char positive, char negative) {
  // Rounding once, in ten-millionths of a minute, lets a carry run on into minutes and degrees, so
  // 60.0000000 minutes cannot appear. 61.31 gives 36786000000 units: 61 degrees with 186000000
  // left, which is 18 minutes and the fraction 6000000.
  const int64_t units = std::llround(std::fabs(value) * 60 * kMinuteUnits);
  const int64_t perDegree = 60 * kMinuteUnits;
  std::string fraction = std::to_string(units % kMinuteUnits);
  // The remainder is below 10^7, so it has at most 7 digits; 500000 becomes "0500000", without
  // which .05 would read as .5.
  fraction.insert(0, kMinuteDecimals - fraction.size(), '0');
  return std::to_string(units / perDegree) + "," +
         std::to_string(units % perDegree / kMinuteUnits) + "." + fraction + "," +
         (value < 0 && units != 0 ? negative : positive);
}

std::string TwoDigits(size_t n) {
  std::string text = n < 10 ? "0" : "";
  text += std::to_string(n);
  return text;
}

std::string ProjectionName(const MapProjection& projection) {
  switch (projection.kind) {
    case MapProjection::Kind::kMercator:
      return "Mercator";
    case MapProjection::Kind::kTransverseMercator:
      return "Transverse Mercator";
    case MapProjection::Kind::kUtm:
      return "(UTM) Universal Transverse Mercator";
    default:
      return "Latitude/Longitude";
  }
}

// Latitude origin, longitude origin, scale factor, false easting and northing, then the
// fields of projections this file never names.
std::string ProjectionSetup(const MapProjection& projection) {
  const bool setup = projection.kind == MapProjection::Kind::kMercator ||
                     projection.kind == MapProjection::Kind::kTransverseMercator;
  // UTM's setup follows from its name and zone, so its fields stay blank like those of
  // latitude/longitude; the commas hold their places.
  if (!setup) return "Projection Setup,,,,,,,,,,";
  return "Projection Setup," + Fixed(projection.latitudeOrigin, 9) + "," +
         Fixed(projection.longitudeOrigin, 9) + "," + Fixed(projection.scale, 10) + "," +
         Fixed(projection.falseEasting, 3) + "," + Fixed(projection.falseNorthing, 3) + ",,,,,";
}

// `node` indexes utmGrid just as it does grid.nodes, so the two must run in step. A node past the
// end gets blank grid fields.
std::string GridFields(const MapFileContent& content, size_t node) {
  if (content.projection.kind != MapProjection::Kind::kUtm || node >= content.utmGrid.size()) {
    return " grid, , , ,N";
  }
  const UtmGridPoint& point = content.utmGrid[node];
  return " grid," + std::to_string(content.projection.utmZone) + "," +
         Fixed(point.easting, 3) + "," + Fixed(point.northing, 3) + "," +
         (content.projection.south ? "S" : "N");
}

// Nodes are taken row by row: column i of row j is nodes[j * xs.size() + i], and the point numbers
// start at 1.
void AddPoints(const MapFileContent& content, std::string& text) {
  const CalibrationGrid& grid = content.grid;
  size_t node = 0;
  for (uint32_t y : grid.ys) {
    for (uint32_t x : grid.xs) {
      const LatLon& position = grid.nodes[node];
      text += "Point" + TwoDigits(node + 1) + ",xy," + std::to_string(x) + "," +
              std::to_string(y) + ",in, deg," + DegreesMinutes(position.lat, 'N', 'S') + "," +
              DegreesMinutes(position.lon, 'E', 'W') + "," + GridFields(content, node) +
              kEndOfLine;
      ++node;
    }
  }
}

// The moving-map corners: top left, top right, bottom right, bottom left.
void AddCorners(const MapFileContent& content, std::string& text) {
  const CalibrationGrid& grid = content.grid;
  // Both axes must hold at least one value: size() - 1 on an empty one wraps round.
  const size_t right = grid.xs.size() - 1;
  const size_t bottom = grid.ys.size() - 1;
  const size_t corners[4][2] = {{0, 0}, {right, 0}, {right, bottom}, {0, bottom}};
  text += std::string("MM0,Yes") + kEndOfLine + "MMPNUM,4" + kEndOfLine;
  for (size_t i = 0; i < 4; ++i) {
    text += "MMPXY," + std::to_string(i + 1) + "," + std::to_string(grid.xs[corners[i][0]]) +
            "," + std::to_string(grid.ys[corners[i][1]]) + kEndOfLine;
  }
  // The corners run in the same order as for MMPXY, which is what pairs them; longitude comes
  // first here, unlike in the point lines.
  for (size_t i = 0; i < 4; ++i) {
    const LatLon& corner = grid.At(corners[i][0], corners[i][1]);
    text += "MMPLL," + std::to_string(i + 1) + "," + Fixed(corner.lon, kDegreeDecimals) + "," +
            Fixed(corner.lat, kDegreeDecimals) + kEndOfLine;
  }
}

}  // namespace

std::string MapFileText(const MapFileContent& content) {
  std::string text;
  const auto line = [&text](const std::string& words) { text += words + kEndOfLine; };
  line("OziExplorer Map Data File Version 2.2");
  // Title and image name go in as given; a line break in either would push the datum off the fifth
  // line.
  line(content.title);
  line(content.imageName);
  line("1 ,Map Code,");
  // Fixed, because the points are WGS 84 positions whatever the source's own datum.
  line("WGS 84,WGS 84,   0.0000,   0.0000,WGS 84");
  line("Reserved 1");
  line("Reserved 2");
  line("Magnetic Variation,,,E");
  line("Map Projection," + ProjectionName(content.projection) +
       ",PolyCal,No,AutoCalOnly,No,BSBUseWPX,No");
  AddPoints(content, text);
  line(ProjectionSetup(content.projection));
  line("Map Feature = MF ; Map Comment = MC     These follow if they exist");
  line("Track File = TF      These follow if they exist");
  line("Moving Map Parameters = MM?    These follow if they exist");
  AddCorners(content, text);
  line("MM1B," + Fixed(content.metresPerPixel, 6));
  line("MOP,Map Open Position,0,0");
  line("IWH,Map Image Width/Height," + std::to_string(content.width) + "," +
       std::to_string(content.height));
  return text;
}

}  // namespace karvelo
