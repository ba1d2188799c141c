// What the user chose for one run, and nothing else: where the map comes from, where its tiles
// go, how they are cut and whether a viewer JAR is rebuilt with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace karvelo {

// The JAR step: the viewer JAR to carry over and the MIDlet name its manifest gets (empty:
// the manifest is kept as it is).
struct JarPart {
  std::string viewerJar;
  std::string midletName;
};

struct MapJob {
  std::string source;
  std::string outputFolder;
  std::string calibration;  // empty: none
  // The coordinate system of a georeferenced source whose files name none, or of its world
  // file: "EPSG:<code>" or the path of a file holding WKT. Empty: the .prj beside the source.
  std::string crs;
  int32_t tileWidth = 300;
  int32_t tileHeight = 400;
  int32_t colourDepth = 8;  // a depth choice of tiling/tile_choices.h
  std::optional<JarPart> jar;
};

}  // namespace karvelo
