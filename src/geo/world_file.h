// World files: six numbers beside an image that place its pixels in a coordinate system (the
// one of a .prj file of the same base name, or the one the user names).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fsutil/error.h"
#include "imagekit/georeference.h"

namespace karvelo {

// The world file beside `source`: the same folder and base name, with the extension tools
// give one for the source's format (".tfw", ".tifw" or ".tiffw" for TIFF, ".pgw"/".pngw",
// ".jgw"/".jpgw"/".jpegw", ".gfw"/".gifw", ".bpw"/".bmpw") or ".wld", in any letter case;
// nothing when there is none.
std::optional<std::string> FindWorldFile(const std::string& source);

// The file `extension` ("prj") beside `source` with its base name, in any letter case.
std::optional<std::string> FindBesideSource(const std::string& source, std::string_view extension);

// The six numbers A, D, B, E, C, F of a world file (C and F: the centre of the top-left
// pixel) as a transform of georeference.h. Fails (kFormat) naming what is wrong: not six
// numbers, or one that is not a finite number.
Result<PixelToModel> ParseWorldFile(std::string_view text);

}  // namespace karvelo
