#include "dialog/dialog_texts.h"

#include <utility>

namespace karvelo::dialog {

FileFilter SourceFilter(Metafiles metafiles) {
  FilterEntry decoded{"Map images",
                      {"*.bmp", "*.dib", "*.jpg", "*.jpeg", "*.jpe", "*.jfif", "*.png", "*.tif",
                       "*.tiff", "*.gif", "*.ico", "*.cur", "*.tga", "*.pcx", "*.wbmp", "*.wmf"}};
  if (metafiles == Metafiles::kWmfAndEmf) decoded.patterns.emplace_back("*.emf");
  // Then the classic list, holding only what the image layer decodes.
  std::vector<std::pair<std::string, std::string>> onePattern = {
      {"PCX", "*.pcx"},   {"GIF", "*.gif"}, {"TIFF", "*.tif"}, {"BMP", "*.bmp"},
      {"ICO", "*.ico"},   {"TGA", "*.tga"}, {"JPEG", "*.jpg"}, {"PNG", "*.png"},
      {"WBMP", "*.wbmp"}, {"WMF", "*.wmf"}};
  if (metafiles == Metafiles::kWmfAndEmf) onePattern.emplace_back("EMF", "*.emf");
  FilterEntry bitmaps{"Bitmap files", {}};
  for (const auto& entry : onePattern) bitmaps.patterns.push_back(entry.second);
  FileFilter filter{std::move(decoded), std::move(bitmaps)};
  for (const auto& [name, pattern] : onePattern) filter.push_back({name, {pattern}});
  filter.push_back({"All files", {"*"}});
  return filter;
}

FileFilter CalibrationFilter() {
  return {{"Calibration file", {"*.map", "*.gmi"}}, {"MAP", {"*.map"}}, {"GMI", {"*.gmi"}}};
}

FileFilter JarFilter() {
  return {{"JAR file", {"*.jar"}}};
}

std::string Guide(Metafiles metafiles) {
  const std::string formats = metafiles == Metafiles::kWmfAndEmf
                                  ? "PCX, WBMP, WMF or EMF"
                                  : "PCX, WBMP or WMF";
  return "Source bitmap: the map image to cut into tiles (BMP, JPEG, PNG, TIFF, GIF, ICO, TGA, " +
         formats +
         "). Choosing or dropping it suggests the folder \"output\" beside it.\n\n"
         "Calibration file: the map's .map or .gmi file, copied unchanged into the output "
         "folder.\n\n"
         "Output path: the folder that receives the tile list, the calibration file and the "
         "tiles (in its sub-folder \"set\").\n\n"
         "Width, Height: the tile size in pixels. Color depth: the tiles' bits per pixel; "
         "\"Original\" keeps the source's depth.\n\n"
         "Maps in JAR: also rebuild the viewer JAR named by JAR path with the new map inside, "
         "under the MIDlet name when one is given.\n\n"
         "Start (Enter) cuts the map; Stop ends the run before its next tile; Exit (Esc) saves "
         "these choices for the next start and closes.";
}

}  // namespace karvelo::dialog
