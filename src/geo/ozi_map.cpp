/*
 * Reads the text of a .map file into an OziMap, strict about the head and lenient about the lines
 * after it. ParseOziMap checks the header, takes title, image and datum by line position, then
 * passes the later lines to ReadLine, which picks a reader by the first field. Lines and fields
 * are views into the caller's bytes, copied into strings where the result keeps them. A value that
 * cannot be read becomes an empty optional, so the readers need no error path.
 */
#include "geo/ozi_map.h"

#include <charconv>
#include <cmath>

namespace karvelo {
namespace {

constexpr std::string_view kFormatName = "OziExplorer Map Data File";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// A file names at most 30 points; more are read but bounded, so that a hostile file cannot
// make the area's conversion run long.
constexpr size_t kMostPoints = 100;
constexpr size_t kMostCorners = 100;
// The widest image a calibration can name: beyond it IWH is taken as nonsense.
constexpr double kWidestImage = 1 << 30;

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

// Lines ended by CR LF, LF or a lone CR.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Blank lines are kept, since the head is read by position, but a break at the very end adds no
  // line: "a\r\n\r\nb\n" gives "a", "" and "b". Non-empty text gives at least one line.
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    const size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    text.remove_prefix(next);
  }
  return lines;
}

// The comma-separated fields of a line, each without its surrounding spaces.
std::vector<std::string_view> SplitFields(std::string_view line) {
  // There is no quoting: "a,,b" is three fields, the middle one empty. An empty line still gives
  // one empty field, so front() on the result is valid.
  std::vector<std::string_view> fields;
  while (true) {
    const size_t comma = line.find(',');
    fields.push_back(Trim(line.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

// A field past the end reads as empty, so short lines need no check of their own.
std::string_view Field(const std::vector<std::string_view>& fields, size_t index) {
  return index < fields.size() ? fields[index] : std::string_view();
}

// A finite decimal number that fills the field ("12", "-0.5", "+7.25"); nothing otherwise.
std::optional<double> Number(std::string_view field) {
  // std::from_chars takes a leading minus but not a plus.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // Text left after the number, as in "12m", rejects the field; from_chars also accepts "inf" and
  // "nan", hence the finiteness test.
  if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Degrees and decimal minutes with a hemisphere letter; `negative` is the letter of the
// southern or western side. Nothing unless it is a position within `limit` degrees.
std::optional<double> Angle(std::string_view degrees, std::string_view minutes,
                            std::string_view hemisphere, char negative, double limit) {
  const std::optional<double> whole = Number(degrees);
  const std::optional<double> part = minutes.empty() ? std::optional<double>(0) : Number(minutes);
  if (!whole || !part || *part < 0 || *part >= 60) return std::nullopt;
  // Minutes count away from zero, so the sign is put on last: "-7" and "30" give -7.5, not -6.5,
  // and so do "7", "30" and W. A minus together with W does not flip back.
  const double magnitude = std::fabs(*whole) + *part / 60;
  if (magnitude > limit) return std::nullopt;
  const bool south = !hemisphere.empty() && LowerAscii(hemisphere.front()) == LowerAscii(negative);
  return *whole < 0 || south ? -magnitude : magnitude;
}

// "Point01,xy, x, y,in, deg, latDeg, latMin,N, lonDeg, lonMin,E, grid, zone, easting,
// northing,N": fields 2-3 the pixel, 6-11 the position, 13-16 the grid position.
std::optional<CalibrationPoint> ParsePoint(const std::vector<std::string_view>& fields,
                                           int number) {
  CalibrationPoint point;
  point.number = number;
  point.x = Number(Field(fields, 2));
  point.y = Number(Field(fields, 3));
  const std::optional<double> lat =
      Angle(Field(fields, 6), Field(fields, 7), Field(fields, 8), 'S', 90);
  const std::optional<double> lon =
      Angle(Field(fields, 9), Field(fields, 10), Field(fields, 11), 'W', 180);
  // Latitude and longitude count only as a pair, like easting and northing below. A point may
  // still lack its pixel or its place, which Usable() tells.
  if (lat && lon) point.position = LatLon{*lat, *lon};
  const std::optional<double> easting = Number(Field(fields, 14));
  const std::optional<double> northing = Number(Field(fields, 15));
  if (easting && northing) {
    GridPosition grid{0, false, *easting, *northing};
    int zone = 0;
    const std::string_view zoneField = Field(fields, 13);
    // "33" or "33U": the zone's number; the band letter is not needed.
    const auto parsed =
        std::from_chars(zoneField.data(), zoneField.data() + zoneField.size(), zone);
    // from_chars stops at the band letter, so "33U" gives 33. A blank or a zone outside 1..60
    // leaves 0, and the grid position is kept.
    if (parsed.ec == std::errc() && zone >= 1 && zone <= 60) grid.zone = zone;
    const std::string_view side = Field(fields, 16);
    grid.south = !side.empty() && LowerAscii(side.front()) == 's';
    point.grid = grid;
  }
  // A point line with nothing readable in it is dropped, so `points` can be shorter than the
  // file's list.
  if (!point.x && !point.y && !point.position && !point.grid) return std::nullopt;
  return point;
}

// "PointNN" with NN its number; nothing for other lines.
std::optional<int> PointNumber(std::string_view name) {
  // Leaves one to three characters after the word: "Point01" is 1, while "Point" and "Point0001"
  // are no points.
  if (!StartsWithNoCase(name, "Point") || name.size() == 5 || name.size() > 8) {
    return std::nullopt;
  }
  int number = 0;
  const auto digits = name.substr(5);
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return number;
}

std::optional<PixelSize> ImageSize(const std::vector<std::string_view>& fields) {
  const std::optional<double> width = Number(Field(fields, 2));
  const std::optional<double> height = Number(Field(fields, 3));
  // Range and wholeness are tested before the casts to int64_t, which are then exact: 5000 passes,
  // 5000.5 and 0 do not. One bad side drops both.
  const auto whole = [](std::optional<double> v) {
    return v && *v >= 1 && *v <= kWidestImage && std::floor(*v) == *v;
  };
  if (!whole(width) || !whole(height)) return std::nullopt;
  return PixelSize{static_cast<int64_t>(*width), static_cast<int64_t>(*height)};
}

// Sets all five values, so a later setup line replaces an earlier one, its blanks included.
void ReadSetup(const std::vector<std::string_view>& fields, ProjectionSetup& setup) {
  setup.latitudeOrigin = Number(Field(fields, 1));
  setup.longitudeOrigin = Number(Field(fields, 2));
  setup.scale = Number(Field(fields, 3));
  setup.falseEasting = Number(Field(fields, 4));
  setup.falseNorthing = Number(Field(fields, 5));
}

// One line after the datum line, by its first field.
void ReadLine(std::string_view line, OziMap& map) {
  const std::vector<std::string_view> fields = SplitFields(line);
  const std::string_view key = fields.front();
  // The two projection keys match by prefix; the MM and IWH keys also check the length, which
  // makes theirs a whole-word match. Repeated single values overwrite, while points and corners
  // append.
  if (StartsWithNoCase(key, "Map Projection")) {
    map.projection = std::string(Field(fields, 1));
  } else if (StartsWithNoCase(key, "Projection Setup")) {
    ReadSetup(fields, map.setup);
  } else if (const std::optional<int> number = PointNumber(key)) {
    if (map.points.size() >= kMostPoints) return;
    if (auto point = ParsePoint(fields, *number)) map.points.push_back(*point);
  } else if (StartsWithNoCase(key, "MMPXY") && key.size() == 5) {
    const std::optional<double> x = Number(Field(fields, 2));
    const std::optional<double> y = Number(Field(fields, 3));
    // MMPXY and MMPLL fill separate lists, and an unreadable line is left out of its own, so the
    // lists can differ in length.
    if (x && y && map.corners.size() < kMostCorners) map.corners.push_back({*x, *y});
  } else if (StartsWithNoCase(key, "MMPLL") && key.size() == 5) {
    const std::optional<double> lon = Number(Field(fields, 2));
    const std::optional<double> lat = Number(Field(fields, 3));
    if (lon && lat && map.cornerPositions.size() < kMostCorners) {
      // The file gives longitude first, LatLon takes latitude first.
      map.cornerPositions.push_back({*lat, *lon});
    }
  } else if (StartsWithNoCase(key, "MM1B") && key.size() == 4) {
    map.metresPerPixel = Number(Field(fields, 1));
  } else if (StartsWithNoCase(key, "IWH") && key.size() == 3) {
    map.imageSize = ImageSize(fields);
  }
}

Error NotAMap(std::string detail) {
  return MakeError(ErrorCode::kFormat, {}, std::move(detail));
}

}  // namespace

// Looks at the first line alone and accepts any version, so ParseOziMap can still refuse what this
// claims.
bool ClaimsOziMap(std::string_view bytes) {
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  return StartsWithNoCase(Trim(bytes.substr(0, bytes.find_first_of("\r\n"))), kFormatName);
}

Result<OziMap> ParseOziMap(std::string_view bytes) {
  if (bytes.empty()) return NotAMap("the file is empty");
  // UTF-16 text is refused here too, as its ASCII characters carry zero bytes.
  if (bytes.find('\0') != std::string_view::npos) return NotAMap("it holds binary data");
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  // A file of nothing but the mark is empty after all, and lines.front() below needs at least one
  // line.
  if (bytes.empty()) return NotAMap("the file is empty");
  const std::vector<std::string_view> lines = SplitLines(bytes);
  const std::string_view header = Trim(lines.front());
  if (!StartsWithNoCase(header, kFormatName)) {
    return NotAMap("its first line does not name the format");
  }
  OziMap map;
  std::string_view version = Trim(header.substr(kFormatName.size()));
  if (StartsWithNoCase(version, "Version")) version = Trim(version.substr(7));
  if (!version.starts_with("2.")) {
    // The version is shown to the user: only a short, plain one is quoted.
    const bool plain = !version.empty() && version.size() <= 8 &&
                       version.find_first_not_of("0123456789.") == std::string_view::npos;
    return NotAMap(plain ? "version " + std::string(version) + ", not 2.x"
                         : std::string("its version is not 2.x"));
  }
  map.version = std::string(version);
  if (lines.size() < 5) return NotAMap("it ends before its datum line");
  // The title keeps its spaces, the image name does not; the fourth line is not read.
  map.title = std::string(lines[1]);
  map.imageFile = std::string(Trim(lines[2]));
  map.datum = std::string(SplitFields(lines[4]).front());
  for (size_t i = 5; i < lines.size(); ++i) ReadLine(lines[i], map);
  return map;
}

}  // namespace karvelo
