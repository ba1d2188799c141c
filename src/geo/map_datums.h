// The datums that .map files name, by the geographic CRS (EPSG code) PROJ knows them as.
#pragma once

#include <optional>
#include <string_view>

namespace karvelo {

// The EPSG code of the geographic CRS of `datum` as a .map file names it ("WGS 84",
// "Ord Srvy Grt Britn", "Pulkovo 1942 (2)"): case and runs of spaces do not matter. Nothing
// for a datum that is not in the table.
std::optional<int> DatumCrsCode(std::string_view datum);

}  // namespace karvelo
