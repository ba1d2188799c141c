/*
 * The stop flag starts clear and the list path empty.
 */
#include "run/tiling_globals.h"

namespace karvelo {

std::atomic<bool> g_stopRequested{false};
std::string g_tileListPath;

}  // namespace karvelo
