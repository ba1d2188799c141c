// The user's choices for one run, and the program's one record of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace karvelo {

class DialogPort;

struct JobSettings {
  std::string SrcPath;
  std::string OutPath;
  std::string CalibrPath;
  int32_t TileHeight = 400;
  int32_t TileWidth = 300;
  int32_t TileColorDepth = 8;
  int32_t MapsInJAR = 0;
  std::string JARPath;
  std::string MidletName;
  // The dialog whose Start, Exit and Stop buttons the run drives; may be null.
  DialogPort* dialog = nullptr;
};

extern JobSettings g_jobSettings;

}  // namespace karvelo
