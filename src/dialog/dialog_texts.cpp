/*
 * Supplies the dialog's fixed wording: the file choosers' filters, the names and descriptions of
 * controls, the message for settings that were not saved, and the help text. The functions keep no
 * state between calls and build their results from their arguments or from constants. The
 * Metafiles choice must reach both SourceFilter and Guide with the same value, or the help would
 * name other formats than the chooser offers.
 */
#include "dialog/dialog_texts.h"

#include <utility>

#include "dialog/control_ids.h"

namespace karvelo::dialog {

// The order of the result is fixed: all decoded patterns together, the joint bitmap entry, one
// entry per format, then all files. That makes 13 entries, or 14 with EMF. The first entry is the
// widest of the picture entries: it also takes spellings such as *.jpeg and *.tiff, which the
// later ones leave out.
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
  // EMF has to join the list before the two loops below, which give it a place in the joint entry
  // and then an entry of its own.
  if (metafiles == Metafiles::kWmfAndEmf) onePattern.emplace_back("EMF", "*.emf");
  FilterEntry bitmaps{"Bitmap files", {}};
  // Copied, not moved: the loop that adds the single entries still needs each pattern.
  for (const auto& entry : onePattern) bitmaps.patterns.push_back(entry.second);
  FileFilter filter{std::move(decoded), std::move(bitmaps)};
  for (const auto& [name, pattern] : onePattern) filter.push_back({name, {pattern}});
  filter.push_back({"All files", {"*"}});
  return filter;
}

// The joint entry comes first, so either kind of calibration file is matched without changing the
// filter.
FileFilter CalibrationFilter() {
  return {{"Calibration file", {"*.map", "*.gmi"}}, {"MAP", {"*.map"}}, {"GMI", {"*.gmi"}}};
}

FileFilter JarFilter() {
  return {{"JAR file", {"*.jar"}}};
}

// The span points into a static table, so it stays valid after the return and callers need not
// copy it.
std::span<const ControlText> ControlTexts() {
  // Four buttons read "Browse" and the JAR group's caption lies under its check box: only
  // their names say what they are.
  static constexpr ControlText kTexts[] = {
      {IDC_SOURCE_EDIT, "Source bitmap", "The map image to cut into tiles"},
      {IDC_BROWSE_SOURCE, "Browse for the source bitmap", "Choose the map image to cut into tiles"},
      {IDC_CALIBRATION_EDIT, "Calibration file",
       "The map's calibration file, copied into the output folder"},
      {IDC_BROWSE_CALIBRATION, "Browse for the calibration file",
       "Choose the map's .map or .gmi file"},
      {IDC_OUTPUT_EDIT, "Output path",
       "The folder that receives the tiles, the tile list and the calibration file"},
      {IDC_BROWSE_OUTPUT, "Browse for the output folder",
       "Choose the folder that receives the tiles"},
      {IDC_WIDTH_EDIT, "Tile width", "Tile width in pixels"},
      {IDC_HEIGHT_EDIT, "Tile height", "Tile height in pixels"},
      {IDC_DEPTH_LIST, "Color depth", "The tiles' bits per pixel; Original keeps the source's depth"},
      {IDC_JAR_GROUP, "JAR options", "Rebuild the viewer JAR with the new map inside"},
      {IDC_MAPS_IN_JAR, "", "Also rebuild the viewer JAR with the new map inside"},
      {IDC_JAR_EDIT, "JAR path", "The viewer JAR to rebuild"},
      {IDC_BROWSE_JAR, "Browse for the JAR", "Choose the viewer JAR to rebuild"},
      {IDC_MIDLET_EDIT, "MIDlet name",
       "A new MIDlet name for the rebuilt JAR; empty keeps the JAR's own"},
      {IDC_STATUS, "", "How the last run ended"},
      {IDC_PROGRESS, "Progress", "Tiles cut so far in the running job"},
      {IDC_STOP, "", "End the run before its next tile"},
      {IDC_EXIT, "", "Save these choices and close"},
      {IDC_START, "", "Cut the map into tiles"},
  };
  return kTexts;
}

// Gives "The settings could not be saved: <path>: <detail>"; an error without a path goes straight
// to its detail, with no stray colon.
std::string SettingsNotSaved(const Error& error) {
  std::string text = "The settings could not be saved: ";
  if (!error.path.empty()) text += error.path + ": ";
  return text + error.detail;
}

std::string Guide(Metafiles metafiles) {
  // The end of the list is chosen as a whole because the "or" moves: it stands before EMF in one
  // case and before WMF in the other.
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
