#include "geo/map_datums.h"

#include <array>
#include <string>

namespace karvelo {
namespace {

struct DatumCode {
  std::string_view name;  // lower case, single spaces
  int code;
};

// The common datums of .map files, in the spellings the tools that write them use. Variants
// of one datum for different regions ("NAD27 Canada", "European 1950 (Mean France)") share
// its CRS: PROJ picks the transformation for the points' area itself.
constexpr std::array kDatums = {
    DatumCode{"wgs 84", 4326},
    DatumCode{"wgs84", 4326},
    DatumCode{"wgs 72", 4322},
    DatumCode{"nad27 conus", 4267},
    DatumCode{"nad27 canada", 4267},
    DatumCode{"nad27 alaska", 4267},
    DatumCode{"nad27 central", 4267},
    DatumCode{"nad27", 4267},
    DatumCode{"nad83", 4269},
    DatumCode{"european 1950", 4230},
    DatumCode{"european 1950 (mean france)", 4230},
    DatumCode{"european 1950 (spain and portugal)", 4230},
    DatumCode{"ed50", 4230},
    DatumCode{"european 1979", 4668},
    DatumCode{"etrs89", 4258},
    DatumCode{"ord srvy grt britn", 4277},
    DatumCode{"ordnance survey great britain 1936", 4277},
    DatumCode{"osgb36", 4277},
    DatumCode{"pulkovo 1942", 4284},
    DatumCode{"pulkovo 1942 (1)", 4284},
    DatumCode{"pulkovo 1942 (2)", 4284},
    DatumCode{"s42", 4284},
    DatumCode{"ch-1903", 4149},
    DatumCode{"ch1903", 4149},
    DatumCode{"potsdam rauenberg dhdn", 4314},
    DatumCode{"dhdn", 4314},
    DatumCode{"rome 1940", 4265},
    DatumCode{"tokyo", 4301},
    DatumCode{"australian geodetic 1984", 4203},
    DatumCode{"australian geod '84", 4203},
    DatumCode{"australian geodetic 1966", 4202},
    DatumCode{"australian geod '66", 4202},
    DatumCode{"gda94", 4283},
    DatumCode{"geocentric datum of australia 1994", 4283},
    DatumCode{"geodetic datum '49", 4272},
    DatumCode{"nzgd2000", 4167},
    DatumCode{"south american 1969", 4618},
    DatumCode{"rt 90", 4124},
    DatumCode{"finland hayford", 4123},
    DatumCode{"hermannskogel", 4312},
    DatumCode{"s-jtsk", 4156},
};

// Lower case with each run of spaces as one space and none at the ends.
std::string Folded(std::string_view text) {
  std::string folded;
  bool space = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      space = !folded.empty();
      continue;
    }
    if (space) folded += ' ';
    space = false;
    folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return folded;
}

}  // namespace

std::optional<int> DatumCrsCode(std::string_view datum) {
  // Longer than any name in the table: not worth folding.
  if (datum.size() > 80) return std::nullopt;
  const std::string folded = Folded(datum);
  for (const DatumCode& entry : kDatums) {
    if (entry.name == folded) return entry.code;
  }
  return std::nullopt;
}

}  // namespace karvelo
