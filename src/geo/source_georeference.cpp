#include "geo/source_georeference.h"

#include "geo/small_file.h"
#include "geo/world_file.h"

namespace karvelo {
namespace {

bool NamesEpsgCode(const std::string& choice) {
  if (choice.size() < 5) return false;
  std::string prefix = choice.substr(0, 5);
  for (char& c : prefix) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return prefix == "EPSG:";
}

// The text of a file that names a coordinate system, its failure naming the file.
Result<std::string> CrsFileText(const std::string& path) {
  Result<std::string> text = ReadSmallFile(path);
  if (!text) {
    Error error = std::move(text).error();
    if (error.path.empty()) error.path = path;
    return error;
  }
  return text;
}

// The coordinate system for georeferencing whose file names none: the user's choice, else the
// source's .prj; empty when neither is there.
Result<std::string> ChosenCrs(const std::string& source, const std::string& crsChoice) {
  if (!crsChoice.empty()) {
    if (NamesEpsgCode(crsChoice)) return crsChoice;
    return CrsFileText(crsChoice);
  }
  if (std::optional<std::string> prj = FindBesideSource(source, "prj")) return CrsFileText(*prj);
  return std::string();
}

}  // namespace

Result<std::optional<SourceGeoreference>> FindSourceGeoreference(
    const std::string& source, const std::optional<GeoReference>& own,
    const std::string& crsChoice) {
  SourceGeoreference found;
  if (own) {
    found = {*own, source};
  } else if (std::optional<std::string> worldFile = FindWorldFile(source)) {
    Result<std::string> text = ReadSmallFile(*worldFile);
    if (!text) return std::move(text).error();
    Result<PixelToModel> transform = ParseWorldFile(*text);
    if (!transform) return MakeError(ErrorCode::kFormat, *worldFile, transform.error().detail);
    found = {{*transform, {}, {}}, *worldFile};
  } else {
    return std::optional<SourceGeoreference>();
  }
  if (found.geo.crs.empty()) {
    Result<std::string> crs = ChosenCrs(source, crsChoice);
    if (!crs) return std::move(crs).error();
    found.geo.crs = std::move(*crs);
  }
  return std::optional<SourceGeoreference>(std::move(found));
}

}  // namespace karvelo
